// Register and configuration accesses are 1, 2 or 4 bytes wide.
#pragma once

#include <cstdint>

namespace hwxsim {

// Every bit of an access of width bytes: what nothing answers with.
constexpr uint32_t AllOnes(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace hwxsim
