// The body of a PCI capability as a model builds it: little-endian fields at
// offsets from the capability's start, after its header of 2 bytes (a
// standard capability) or 4 (an extended one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hwxsim {

class CapabilityBody {
 public:
  explicit CapabilityBody(size_t size, size_t header = 2) : bytes_(size, 0), header_(header) {}
  // offset: from the start of the capability (its id at 0).
  CapabilityBody& Set(size_t offset, unsigned width, uint32_t value) {
    for (unsigned byte = 0; byte < width; ++byte)
      bytes_.at(offset - header_ + byte) = static_cast<uint8_t>(value >> (8 * byte));
    return *this;
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t header_;
};

}  // namespace hwxsim
