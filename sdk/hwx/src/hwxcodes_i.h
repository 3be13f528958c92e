// The run-time code table behind HwxMakeCode and HwxGetStatusCodeDescription.
#pragma once

#include <array>

#include "hwx/hwxcodes.h"

// One row of the code table.
struct HWX_CODE_STRUCT {
  UINT8 InUse;  // non-zero when the row holds a code
  HWX_STATUS Status;
  const CHAR* Text;  // static text of whoever registered the code
};

constexpr UINT32 HWX_CODE_TABLE_ROWS = 1000;
constexpr UINT32 HWX_PREFILLED_CODE_ROWS = 146;

// A code and its message, as the table holds them when the program starts.
struct HWX_CODE_TEXT {
  HWX_STATUS Status;
  const CHAR* Text;
};

// The library's own codes, in the row order of the table at program start.
extern const std::array<HWX_CODE_TEXT, HWX_PREFILLED_CODE_ROWS> Global_PrefilledCodes;

// Rows 0-145 hold Global_PrefilledCodes from the start; HwxMakeCode fills the
// rest in order of first use. Rows are never emptied.
extern std::array<HWX_CODE_STRUCT, HWX_CODE_TABLE_ROWS> Global_CodeStruct;
