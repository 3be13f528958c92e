// The 100G family's binding to the platform layer: the shared code's debug
// print (every area of the shared code prints under the library's area 0x40).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "hwx/hwxdebug.h"
#include "module7/fenu_type.h"

// The library's debug area of everything the shared code prints.
constexpr UINT32 FENU_LIBRARY_DEBUG_AREA = 0x40;
// The shared code's own areas.
constexpr UINT64 FENU_DBG_INIT = 0x1;

// Formats into 500 characters and prints them under the library's area,
// whatever the shared-code area.
inline void fenu_debug(const fenu_hw* hw, UINT64 mask, const CHAR* format, ...)
    __attribute__((format(printf, 3, 4)));
inline void fenu_debug(const fenu_hw*, UINT64, const CHAR* format, ...) {
  CHAR line[500];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  HwxMaskedDebugPrint(FENU_LIBRARY_DEBUG_AREA, "%s", line);
}
