// What the T401 RDMA engine's files share of host memory's words: a
// little-endian qword of bytes read, and the valid bit of the queue entries
// the engine writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace hwxsim::t401rdma {

constexpr uint64_t kValid = uint64_t{1} << 63;

inline uint64_t Qword(std::span<const uint8_t> bytes, size_t index) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data() + 8 * index, sizeof value);
  return value;
}

}  // namespace hwxsim::t401rdma
