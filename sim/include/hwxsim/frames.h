// Frame arithmetic that every simulated controller and its tests share: the
// frame as it crosses a wire, the Ethernet FCS (CRC-32), CRC-32C, the ones'
// complement sum of IP, TCP and UDP, the Toeplitz hash of receive-side
// scaling, and the digest the operation log keeps of a frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hwxsim {

// A frame as it crosses a wire: from the destination address on, without
// its FCS, which is good unless badFcs.
struct Frame {
  std::vector<uint8_t> bytes;
  bool badFcs = false;
};

// Byte buffers that frames left behind, kept for the frames that follow, so
// that a simulated frame costs no allocation: under the sanitizers an
// allocation costs far more than its bytes (its stack recorded, its memory
// filled, new memory while the freed waits in quarantine).
class SpareBuffers {
 public:
  // The kept buffer of the largest capacity, or an empty one; empty either way.
  std::vector<uint8_t> TakeLargest();
  // Any kept buffer, or an empty one; empty either way.
  std::vector<uint8_t> Take();
  // Kept while fewer than kKept are; a buffer without capacity is dropped.
  void Give(std::vector<uint8_t> bytes);

 private:
  static constexpr size_t kKept = 64;  // more than a TSO packet's segments
  std::vector<std::vector<uint8_t>> kept_;
};

constexpr uint64_t kFcsBytes = 4;
constexpr size_t kMacAddressBytes = 6;
using MacAddress = std::array<uint8_t, kMacAddressBytes>;

// Bytes on the wire with the FCS: what sizes and octet counts take.
inline uint64_t WireBytes(const Frame& frame) { return frame.bytes.size() + kFcsBytes; }
// By the destination address at the frame's start; broadcast is not
// multicast.
bool IsBroadcast(std::span<const uint8_t> frame);
bool IsMulticast(std::span<const uint8_t> frame);

// CRC-32 as the Ethernet FCS takes it (reflected 0x04C11DB7, initial value
// and final complement all ones).
uint32_t Crc32(std::span<const uint8_t> bytes);
// CRC-32C (Castagnoli, reflected, initial value and final complement all
// ones), as SCTP carries it.
uint32_t Crc32c(std::span<const uint8_t> bytes);

// The ones' complement sum of 16-bit big-endian words (an odd last byte
// padded with 0), not yet folded: sums of pieces add up before folding.
uint64_t OnesComplementSum(std::span<const uint8_t> bytes);
// A sum folded into 16 bits, its carries added back in.
uint16_t FoldOnesComplement(uint64_t sum);

// The Toeplitz hash of input under key: for every set bit of the input, the
// 32 key bits from that bit's position on, XORed. The key must hold at least
// four bytes more than the input.
uint32_t ToeplitzHash(std::span<const uint8_t> key, std::span<const uint8_t> input);

// A frame's 802.1Q or 802.1ad tags behind its addresses: the first (outer)
// one and an inner one right behind it.
struct VlanTags {
  std::optional<uint16_t> first;
  std::optional<uint16_t> second;
};
VlanTags FrameVlanTags(std::span<const uint8_t> frame);
// An 802.1Q header (the tag's EtherType, then the tag) inserted behind the
// addresses, or at the end of a frame shorter than them.
void InsertVlanTag(std::vector<uint8_t>& bytes, uint16_t type, uint16_t tag);
// The tag of the header of that EtherType behind the addresses, the header
// taken out of the frame; nothing (the frame as it was) without one.
std::optional<uint16_t> StripVlanTag(std::vector<uint8_t>& bytes, uint16_t type);

// FNV-1a, 64 bits: what the operation log keeps of a frame's bytes.
uint64_t FrameDigest(std::span<const uint8_t> bytes);

}  // namespace hwxsim
