// Frame arithmetic (frames.h).
#include "hwxsim/frames.h"

#include <algorithm>
#include <cstring>

namespace hwxsim {
namespace {

// A reflected CRC-32 of the polynomial (in its reflected form), with the
// initial value and the final complement all ones.
uint32_t ReflectedCrc32(std::span<const uint8_t> bytes, uint32_t polynomial) {
  // For empty input the loop does nothing and the result is the complement of all ones, 0.
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    // The subtraction turns the lowest bit into a mask without a branch: 1 gives 0xFFFFFFFF, which
    // lets the polynomial through, and 0 gives 0.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (polynomial & (0 - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

// The size is tested first, so a frame shorter than one address is not broadcast and is not read
// past its end.
bool IsBroadcast(std::span<const uint8_t> frame) {
  // The size is tested first, so a frame shorter than one address is not broadcast and is not read
  // past its end.
  return frame.size() >= kMacAddressBytes &&
         std::all_of(frame.begin(), frame.begin() + kMacAddressBytes,
                     [](uint8_t byte) { return byte == 0xFF; });
}

// Broadcast also has the group bit set and is excluded explicitly. A cut-off frame of three 0xFF
// bytes still counts as multicast, since IsBroadcast needs a whole address.
bool IsMulticast(std::span<const uint8_t> frame) {
  // Broadcast also has the group bit set and is excluded explicitly. A cut-off frame of three 0xFF
  // bytes still counts as multicast, since IsBroadcast needs a whole address.
  return !frame.empty() && (frame[0] & 1) != 0 && !IsBroadcast(frame);
}

VlanTags FrameVlanTags(std::span<const uint8_t> frame) {
  constexpr size_t kTypeOffset = 2 * kMacAddressBytes;
  constexpr size_t kTagBytes = 4;
  const auto word = [&](size_t at) { return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]); };
  // Either type is accepted at either position. The first tag needs a frame of 16 bytes and the
  // second one of 20.
  const auto tagged = [&](size_t at) {
    if (frame.size() < at + kTagBytes) return false;
    const uint16_t type = word(at);
    return type == 0x8100 || type == 0x88A8;
  };
  VlanTags tags;
  if (!tagged(kTypeOffset)) return tags;
  tags.first = word(kTypeOffset + 2);
  if (tagged(kTypeOffset + kTagBytes)) tags.second = word(kTypeOffset + kTagBytes + 2);
  return tags;
}

void InsertVlanTag(std::vector<uint8_t>& bytes, uint16_t type, uint16_t tag) {
  const uint8_t header[] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                            static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  // A frame shorter than two addresses gets the header at its end. Otherwise a tag already present
  // moves inward and the new one becomes the outer tag.
  const size_t at = std::min(bytes.size(), 2 * kMacAddressBytes);
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), std::begin(header), std::end(header));
}

std::optional<uint16_t> StripVlanTag(std::vector<uint8_t>& bytes, uint16_t type) {
  constexpr size_t kAt = 2 * kMacAddressBytes;
  constexpr size_t kHeaderBytes = 4;
  // Only the outermost tag is looked at; if its type differs, the bytes stay unchanged.
  if (bytes.size() < kAt + kHeaderBytes || (bytes[kAt] << 8 | bytes[kAt + 1]) != type)
    return std::nullopt;
  const auto tag = static_cast<uint16_t>(bytes[kAt + 2] << 8 | bytes[kAt + 3]);
  bytes.erase(bytes.begin() + kAt, bytes.begin() + kAt + kHeaderBytes);
  return tag;
}

uint32_t Crc32(std::span<const uint8_t> bytes) { return ReflectedCrc32(bytes, 0xEDB88320); }

uint32_t Crc32c(std::span<const uint8_t> bytes) { return ReflectedCrc32(bytes, 0x82F63B78); }

// The big-endian 16-bit words are added four at a time, from one 8-byte
// load each: a frame's payload is summed for each frame that carries a
// checksum, and a byte at a time each byte cost its own load and its checks
// under the sanitizer.
uint64_t OnesComplementSum(std::span<const uint8_t> bytes) {
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    word = __builtin_bswap64(word);
    // The 64-bit sum collects the carries, which FoldOnesComplement brings back in later.
    sum += (word >> 48) + (word >> 32 & 0xFFFF) + (word >> 16 & 0xFFFF) + (word & 0xFFFF);
  }
  for (; i + 1 < bytes.size(); i += 2) sum += uint64_t{bytes[i]} << 8 | bytes[i + 1];
  // An odd last byte is the high half of a word padded with zero: 01 02 03 sums to 0x0102 + 0x0300
  // = 0x0402.
  if (bytes.size() % 2 != 0) sum += uint64_t{bytes.back()} << 8;
  return sum;
}

// One pass may carry again: 0x1FFFF becomes 0x10000 and then 1. The result is not complemented.
uint16_t FoldOnesComplement(uint64_t sum) {
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// The key must be at least four bytes longer than the input, as each input byte reads the key byte
// four places on: 12 bytes of input need 16 of key.
uint32_t ToeplitzHash(std::span<const uint8_t> key, std::span<const uint8_t> input) {
  uint32_t hash = 0;
  // The 32 key bits from the current input bit on, the next key byte behind.
  uint32_t window = static_cast<uint32_t>(key[0]) << 24 | key[1] << 16 | key[2] << 8 | key[3];
  for (size_t byte = 0; byte < input.size(); ++byte) {
    const uint8_t next = key[byte + 4];
    for (int bit = 7; bit >= 0; --bit) {
      if ((input[byte] >> bit & 1) != 0) hash ^= window;
      window = window << 1 | (next >> bit & 1);
    }
  }
  return hash;
}

uint64_t FrameDigest(std::span<const uint8_t> bytes) {
  uint64_t digest = 0xCBF29CE484222325;
  for (const uint8_t byte : bytes) digest = (digest ^ byte) * 0x100000001B3;
  return digest;
}

std::vector<uint8_t> SpareBuffers::TakeLargest() {
  const auto largest = std::ranges::max_element(
      kept_, {}, [](const std::vector<uint8_t>& bytes) { return bytes.capacity(); });
  if (largest == kept_.end()) return {};
  // Moving the largest buffer to the back lets Take remove it without shifting the others; the
  // order of the buffers carries no meaning.
  std::swap(*largest, kept_.back());
  return Take();
}

std::vector<uint8_t> SpareBuffers::Take() {
  if (kept_.empty()) return {};
  std::vector<uint8_t> bytes = std::move(kept_.back());
  kept_.pop_back();
  // Clearing drops the old contents but keeps the capacity, which is the point of reusing the
  // buffer.
  bytes.clear();
  return bytes;
}

void SpareBuffers::Give(std::vector<uint8_t> bytes) {
  // A buffer without storage or beyond the limit is not kept and is freed on return.
  if (bytes.capacity() != 0 && kept_.size() < kKept) kept_.push_back(std::move(bytes));
}

}  // namespace hwxsim
