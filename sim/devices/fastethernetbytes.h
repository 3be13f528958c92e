// Little-endian fields of the 10/100 controller's blocks in host memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hwxsim::fastethernet {

inline uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
inline uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{Le16(bytes, at)} | uint32_t{Le16(bytes, at + 2)} << 16;
}
inline std::array<uint8_t, 2> Le16Bytes(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

}  // namespace hwxsim::fastethernet
