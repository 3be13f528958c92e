// The T103's register translation, below every file that reaches a register.
#include "module0/gorv_T103.h"

#include <algorithm>
#include <array>

#include "module0/gorv_regs.h"

UINT32 gorv_translate_register_T103(UINT32 offset) {
  const auto* moved =
      std::find_if(GORV_T103_MOVED_REGISTERS.begin(), GORV_T103_MOVED_REGISTERS.end(),
                   [&](const gorv_moved_register& r) { return r.offset == offset; });
  return moved != GORV_T103_MOVED_REGISTERS.end() ? moved->translated : offset;
}
