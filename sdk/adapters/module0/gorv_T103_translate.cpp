// The T103's register translation, below every file that reaches a register.
#include "module0/gorv_T103.h"

#include <algorithm>
#include <array>

namespace {

// The registers the T103 keeps elsewhere: the later offset and the T103's.
struct moved_register {
  UINT32 offset;
  UINT32 translated;
};

constexpr std::array<moved_register, 26> moved_registers = {{
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
}};

}  // namespace

UINT32 gorv_translate_register_T103(UINT32 offset) {
  const auto* moved = std::find_if(moved_registers.begin(), moved_registers.end(),
                                   [&](const moved_register& r) { return r.offset == offset; });
  return moved != moved_registers.end() ? moved->translated : offset;
}
