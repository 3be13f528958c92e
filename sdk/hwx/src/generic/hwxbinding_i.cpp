// The debug lines and traces of the families' bindings.
#include "hwxbinding_i.h"

#include <cstdio>

void _HwxDebugLineV(UINT32 Mask, const CHAR* format, va_list arguments) {
  CHAR line[500];
  // Cuts text past 499 characters, keeping the last byte for the terminator.
  vsnprintf(line, sizeof(line), format, arguments);
  // Goes through %s so that a percent sign in the expanded text isn't parsed again.
  HwxMaskedDebugPrint(Mask, "%s", line);
}

void _HwxDebugDetail(const CHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  _HwxDebugLineV(HWX_DEBUG_MASK_DETAIL, format, arguments);
  va_end(arguments);
}

// Adds the newline itself, unlike _HwxDebugDetail.
void _HwxTraceEntry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}
