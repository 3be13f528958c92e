// Little-endian fields of the 10/100 controller's blocks in host memory, and
// what its command and receive units share of the blocks and the SCB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hwxsim::fastethernet {

// A block's header, a command block's or an RFD's: status, command, link;
// the status of a block done, the end-of-list bit of its command, and the
// byte count's field.
constexpr size_t kStatus = 0;
constexpr size_t kCommand = 2;
constexpr size_t kLink = 4;
constexpr uint16_t kCompleteOk = 0xA000;
constexpr uint16_t kEndOfList = 0x8000;
constexpr uint16_t kCountField = 0x3FFF;

// The SCB's status/acknowledge byte (byte 1), where causes are raised.
constexpr unsigned kAckShift = 8;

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
