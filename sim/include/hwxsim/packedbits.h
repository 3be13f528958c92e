// Fields of a packed little-endian bit string, as queue contexts hold them:
// bit n is bit n mod 8 of byte n / 8.
#pragma once

#include <cstdint>
#include <span>

namespace hwxsim {

// Bits [lsb, lsb + width) of bytes (width at most 64), zero-extended.
inline uint64_t PackedBits(std::span<const uint8_t> bytes, unsigned lsb, unsigned width) {
  uint64_t value = 0;
  for (unsigned bit = 0; bit < width; ++bit) {
    const unsigned at = lsb + bit;
    value |= uint64_t{(bytes[at / 8] >> (at % 8)) & 1u} << bit;
  }
  return value;
}

}  // namespace hwxsim
