// What the 1G cable tests share: a PHY register's value (0 when the read
// fails), a PHY register write, and lines in the test-progress area.
#pragma once

#include "diaxhlpr.h"

inline UINT16 _DiaxTaviReadPhy(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg) {
  UINT16 value = 0;
  HwxReadPhyRegister16(handle, reg, &value);
  return value;
}

inline void _DiaxTaviWritePhy(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT16 value) {
  HwxWritePhyRegister16(handle, reg, value);
}

template <typename... Values>
void _DiaxTaviProgress(const CHAR* format, Values... values) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, format, values...);
}
inline void _DiaxTaviProgress(const CHAR* line) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line);
}
