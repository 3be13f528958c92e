// The server generations' receive steering (tavisteering.h).
#include "tavisteering.h"

#include <array>
#include <bit>
#include <vector>

#include "hwxsim/frames.h"

namespace hwxsim {
namespace {

// Decides from register contents whether a frame is accepted and which receive queue gets it.
// TaviFilterAddress runs first, and its match is handed to TaviSteerFrame, which needs the
// matching entry to find a pool. Steering tries the EtherType filters, then the 5-tuple filters,
// then either pools or RSS, and the first that yields a queue wins. Nothing is kept between
// frames: the registers are peeked each time, so a driver's change counts from the next frame.
constexpr uint64_t kEtherTypeFilters = 0x5CB0;
constexpr uint64_t kTupleControl = 0x59E0;
constexpr uint64_t kTuplePort = 0x5A80;
constexpr unsigned kFilters = 8;
constexpr uint32_t kEtherTypeOn = 1u << 31;
constexpr uint32_t kEtherTypeQueueEnable = 1u << 26;
constexpr uint32_t kTupleQueueEnable = 1u << 8;
constexpr uint32_t kTupleProtocolMasked = 1u << 28;
constexpr uint32_t kTuplePortMasked = 1u << 17;
constexpr unsigned kQueueShift = 16;
constexpr uint32_t kQueueField = 0x7;
constexpr size_t kTypeOffset = 12;
constexpr size_t kIpOffset = 14;
constexpr uint16_t kIpv4 = 0x0800;
constexpr uint8_t kTcp = 6;
constexpr uint64_t kMultipleQueues = 0x5818;
// Two bits are compared for RSS but three for pools, so mode values 2 and 6 both select RSS while
// only 3 selects pools.
constexpr uint32_t kRssModeField = 0x3;
constexpr uint32_t kRssMode = 0x2;
constexpr uint32_t kHashTcpIpv4 = 1u << 16;
constexpr uint32_t kHashIpv4 = 1u << 17;
constexpr uint64_t kRedirectionTable = 0x5C00;
constexpr uint64_t kRssKey = 0x5C80;
constexpr unsigned kRssKeyWords = 10;
constexpr uint32_t kRssTcpIpv4 = 1;
constexpr uint32_t kRssIpv4 = 2;

// The receive filter's RCTL bits.
constexpr uint64_t kRctl = 0x0100;
constexpr uint32_t kUnicastPromiscuous = 1u << 3;
constexpr uint32_t kMulticastPromiscuous = 1u << 4;
constexpr uint32_t kBroadcastAccept = 1u << 15;
constexpr unsigned kMulticastOffsetShift = 12;
constexpr uint32_t kMulticastOffsetField = 0x3;
// How much further the multicast table's index moves up the address, by
// RCTL bits 13:12.
constexpr std::array<unsigned, 4> kMulticastOffsets = {0, 1, 2, 4};
constexpr uint32_t kAddressValid = 1u << 31;
constexpr unsigned kAddressEntries = 32;
constexpr unsigned kFirstBlockEntries = 16;
constexpr unsigned kPoolShift = 18;
constexpr uint32_t kPoolField = 0xFF;
constexpr uint32_t kPoolQueueField = 0x7;
constexpr uint32_t kMultipleQueuesField = 0x7;
constexpr uint32_t kPoolsMode = 0x3;

// Does no bounds check: the frame must hold the bytes at and at + 1.
uint16_t BigEndian16(std::span<const uint8_t> frame, size_t at) {
  return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
}

// Entries lie in two blocks of 16, each entry a low and a high dword: entry 17 is at moreAddresses
// + 8, its high dword 4 further.
uint64_t EntryLow(const TaviFilterLayout& layout, unsigned entry) {
  return entry < kFirstBlockEntries ? layout.addresses + 8 * entry
                                    : layout.moreAddresses + 8 * (entry - kFirstBlockEntries);
}

// Returns the lowest entry that holds the address. The address's first byte is the lowest:
// 00:11:22:33:44:55 is sought as low 0x33221100 and high 0x80005544. As the sought value has the
// valid bit, an entry without it can't match.
std::optional<unsigned> MatchAddress(const RegisterFile& registers,
                                     const TaviFilterLayout& layout,
                                     std::span<const uint8_t> address) {
  // The last byte is widened before its shift, since 0x80 or more moved up by 24 would reach an
  // int's sign bit.
  const uint32_t low =
      address[0] | address[1] << 8 | address[2] << 16 | static_cast<uint32_t>(address[3]) << 24;
  const uint32_t high = address[4] | address[5] << 8 | kAddressValid;
  for (unsigned entry = 0; entry < kAddressEntries; ++entry) {
    const uint64_t at = EntryLow(layout, entry);
    // The mask drops bits 30:16, where the entry's pool lies, so that a pool assignment doesn't
    // spoil the comparison.
    if (registers.Peek(at) == low && (registers.Peek(at + 4) & (kAddressValid | 0xFFFF)) == high)
      return entry;
  }
  return std::nullopt;
}

// The table's bit for the address: the address's bits 47:40 and the top of
// bits 39:32, as many as the table has index bits, moved down by RCTL's
// offset.
bool MulticastTableHit(const RegisterFile& registers, const TaviFilterLayout& layout,
                       uint32_t rctl, std::span<const uint8_t> address) {
  // The table's size must be a power of two of at least 256 bits, and at most 4096, or the largest
  // offset would push shift past 8. With 128 registers and offset 0, shift is 4: last bytes 0x12,
  // 0x34 give 0x001 | 0x340 = 0x341, which is bit 1 of register 26.
  const unsigned bits = layout.multicastRegisters * 32;
  const unsigned shift = static_cast<unsigned>(std::countr_zero(bits)) - 8 +
                         kMulticastOffsets[rctl >> kMulticastOffsetShift & kMulticastOffsetField];
  const unsigned hash = (address[4] >> (8 - shift) | address[5] << shift) & (bits - 1);
  return (registers.Peek(layout.multicastTable + 4 * (hash >> 5)) >> (hash & 31) & 1) != 0;
}

// The queue of the pool of the entry that holds the frame's address (queue
// 0 without one).
unsigned PoolQueue(const RegisterFile& registers, const TaviFilterLayout& layout,
                   const TaviAddressMatch& match) {
  if (!match.entry) return 0;
  // The layout says how to read the field. For 0x0C, a pool number means pool 12, cut to queue 4
  // by the three-bit mask, while a bit map means its lowest set bit, pool 2. An empty map gives
  // queue 0.
  const uint32_t pools = registers.Peek(EntryLow(layout, *match.entry) + 4) >> kPoolShift & kPoolField;
  const auto pool = layout.poolNumber || pools == 0 ? pools : static_cast<uint32_t>(std::countr_zero(pools));
  return pool & kPoolQueueField;
}

// The RSS hash and queue of an IPv4 frame (l4 its transport header).
TaviSteering Rss(const RegisterFile& registers, std::span<const uint8_t> frame, size_t l4) {
  const uint32_t control = registers.Peek(kMultipleQueues);
  if ((control & kRssModeField) != kRssMode) return {};
  // A TCP frame cut off before its ports are complete can still be hashed by its addresses alone,
  // as can one whose TCP hash is switched off.
  const bool tcp = frame[kIpOffset + 9] == kTcp && frame.size() >= l4 + 4;
  TaviSteering steering;
  if (tcp && (control & kHashTcpIpv4) != 0)
    steering.rssType = kRssTcpIpv4;
  else if ((control & kHashIpv4) != 0)
    steering.rssType = kRssIpv4;
  else
    return {};
  // The input is the source and destination addresses, 8 bytes, then for TCP both ports, 12 bytes
  // in all, in wire order.
  std::vector<uint8_t> input(frame.begin() + kIpOffset + 12, frame.begin() + kIpOffset + 20);
  if (steering.rssType == kRssTcpIpv4)
    input.insert(input.end(), frame.begin() + l4, frame.begin() + l4 + 4);
  // Each key register gives its low byte first: 0x44332211 becomes 11, 22, 33, 44.
  std::array<uint8_t, 4 * kRssKeyWords> key{};
  for (unsigned i = 0; i < kRssKeyWords; ++i)
    for (unsigned j = 0; j < 4; ++j)
      key[4 * i + j] = static_cast<uint8_t>(registers.Peek(kRssKey + 4 * i) >> (8 * j));
  steering.hash = ToeplitzHash(key, input);
  // The hash's low seven bits pick one of 128 one-byte entries, four to a register: entry 70 is
  // byte 2 of register 17, at 0x5C44. The queue is that byte's low four bits.
  const unsigned entry = steering.hash & 0x7F;
  steering.queue = registers.Peek(kRedirectionTable + 4 * (entry / 4)) >> (8 * (entry % 4)) & 0xF;
  return steering;
}

// The lowest-numbered filter with both enable bits and an equal type wins: 0x84030800 sends type
// 0x0800 to queue 3.
std::optional<unsigned> EtherTypeQueue(const RegisterFile& registers, uint16_t type) {
  for (unsigned n = 0; n < kFilters; ++n) {
    const uint32_t filter = registers.Peek(kEtherTypeFilters + 4 * n);
    if ((filter & (kEtherTypeOn | kEtherTypeQueueEnable)) == (kEtherTypeOn | kEtherTypeQueueEnable) &&
        (filter & 0xFFFF) == type)
      return filter >> kQueueShift & kQueueField;
  }
  return std::nullopt;
}

// The queue of the first 5-tuple filter an IPv4 packet (l4 its transport
// header) meets.
std::optional<unsigned> TupleQueue(const RegisterFile& registers, std::span<const uint8_t> frame,
                                   size_t l4) {
  // The caller must have checked that the frame reaches l4 + 4, as the destination port is read
  // unchecked.
  const uint8_t protocol = frame[kIpOffset + 9];
  // The port register holds the port's bytes as they come on the wire.
  const uint32_t port = frame[l4 + 2] | frame[l4 + 3] << 8;
  // Port 443 comes as bytes 0x01, 0xBB and is compared as 0xBB01. A set mask bit skips its
  // comparison, so an enabled filter with both set takes every packet that gets to it.
  for (unsigned n = 0; n < kFilters; ++n) {
    const uint32_t control = registers.Peek(kTupleControl + 4 * n);
    const uint32_t ports = registers.Peek(kTuplePort + 4 * n);
    if ((control & kTupleQueueEnable) == 0) continue;
    if ((control & kTupleProtocolMasked) == 0 && (control & 0xFF) != protocol) continue;
    if ((ports & kTuplePortMasked) == 0 && (ports & 0xFFFF) != port) continue;
    return control >> kQueueShift & kQueueField;
  }
  return std::nullopt;
}

}  // namespace

TaviAddressMatch TaviFilterAddress(const RegisterFile& registers, const TaviFilterLayout& layout,
                                   std::span<const uint8_t> frame) {
  if (frame.size() < kMacAddressBytes) return {};
  const std::span<const uint8_t> address = frame.first(kMacAddressBytes);
  const uint32_t rctl = registers.Peek(kRctl);
  // An exact entry is sought before the address's class, so a listed address is accepted whatever
  // RCTL says. Broadcast is tested ahead of multicast because its address has the group bit too
  // and would otherwise fall under the multicast rules.
  TaviAddressMatch match{.entry = MatchAddress(registers, layout, address)};
  if (match.entry)
    match.accepted = true;
  else if (IsBroadcast(address))
    match.accepted = (rctl & kBroadcastAccept) != 0;
  else if (IsMulticast(address))
    match.accepted = (rctl & kMulticastPromiscuous) != 0 ||
                     MulticastTableHit(registers, layout, rctl, address);
  else
    match.accepted = (rctl & kUnicastPromiscuous) != 0;
  return match;
}

TaviSteering TaviSteerFrame(const RegisterFile& registers, const TaviFilterLayout& layout,
                            const TaviAddressMatch& match, std::span<const uint8_t> frame) {
  // The EtherType ends at byte 14; a shorter frame gets the default steering.
  if (frame.size() < kIpOffset) return {};
  const uint16_t type = BigEndian16(frame, kTypeOffset);
  // Comes before any look at the IP header, so a filter for 0x0800 takes IPv4 frames away from the
  // tuple filters and RSS.
  if (const std::optional<unsigned> queue = EtherTypeQueue(registers, type)) return {.queue = *queue};
  const bool ipv4 = type == kIpv4 && frame.size() >= kIpOffset + 20;
  // The header length counts 4-byte units: a first byte of 0x45 puts the transport header at 14 +
  // 20 = 34, and 0x46, with options, at 38.
  const size_t l4 = ipv4 ? kIpOffset + 4 * (frame[kIpOffset] & 0xF) : 0;
  const bool ports = ipv4 && frame.size() >= l4 + 4;
  if (ports)
    if (const std::optional<unsigned> queue = TupleQueue(registers, frame, l4)) return {.queue = *queue};
  // Pools replace RSS rather than combine with it, and take frames of every type, not only IPv4.
  if ((registers.Peek(kMultipleQueues) & kMultipleQueuesField) == kPoolsMode)
    return {.queue = PoolQueue(registers, layout, match)};
  return ipv4 ? Rss(registers, frame, l4) : TaviSteering{};
}

}  // namespace hwxsim
