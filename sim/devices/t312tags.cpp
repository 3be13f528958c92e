// Where the T312's receive side finds a frame's network header: behind the
// addresses and the VLAN tags, and behind a CTS layer-2 or SIA tag header on
// the parts that read those (t312traffic.h lays the tag headers out).
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint16_t kIpv4 = 0x0800;
constexpr uint16_t kIpv6 = 0x86DD;
constexpr uint8_t kGre = 47;
constexpr size_t kIpv4MinimumHeader = 20;
constexpr size_t kIpv4ProtocolAt = 9;
constexpr size_t kIpv6Header = 40;
constexpr size_t kIpv6NextHeaderAt = 6;
constexpr size_t kGreHeader = 4;
constexpr size_t kGreProtocolAt = 2;
constexpr uint32_t kTypeField = 0xFFFF;

uint16_t Big16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool On(const RegisterFile& registers, uint64_t high) {
  return (registers.Peek(high) & kTagHeaderOn) != 0;
}

// The bytes of the 16-bit words a tag header's low word counts.
size_t TagWordBytes(uint32_t low) { return 2 * size_t{low >> kTagWordsShift & kTagWordsField}; }

// The inner EtherType at the frame's offset, and the network header behind
// it.
std::optional<LinkLayer> InnerType(std::span<const uint8_t> frame, size_t at) {
  if (frame.size() < at + 2) return std::nullopt;
  return LinkLayer{Big16(frame, at), at + 2};
}

// An IP header without an EtherType before it, told by its version.
std::optional<LinkLayer> ByVersion(std::span<const uint8_t> frame, size_t at) {
  if (frame.size() <= at) return std::nullopt;
  switch (frame[at] >> 4) {
    case 4:
      return LinkLayer{kIpv4, at};
    case 6:
      return LinkLayer{kIpv6, at};
    default:
      return std::nullopt;
  }
}

// Behind the SIA header's IP header (of the type word's kind, carrying GRE)
// and its GRE header of the protocol the low word names: where the tag words
// start.
std::optional<size_t> BehindSiaGre(std::span<const uint8_t> frame, size_t ip, uint16_t type,
                                   uint16_t protocol) {
  size_t header = 0;
  uint8_t carried = 0;
  if (type == kIpv4 && frame.size() >= ip + kIpv4MinimumHeader) {
    header = size_t{frame[ip] & 0xFu} * 4;
    carried = frame[ip + kIpv4ProtocolAt];
  } else if (type == kIpv6 && frame.size() >= ip + kIpv6Header) {
    header = kIpv6Header;
    carried = frame[ip + kIpv6NextHeaderAt];
  } else {
    return std::nullopt;
  }
  const size_t gre = ip + header;
  if (header < kIpv4MinimumHeader || carried != kGre || frame.size() < gre + kGreHeader ||
      Big16(frame, gre + kGreProtocolAt) != protocol)
    return std::nullopt;
  return gre + kGreHeader;
}

// Behind an SIA header whose type word (tag: the word and the offset behind
// it) the frame carries: its inner EtherType and network header.
std::optional<LinkLayer> BehindSia(const RegisterFile& registers, std::span<const uint8_t> frame,
                                   const LinkLayer& tag) {
  const uint32_t low = registers.Peek(kSiaLow);
  size_t words = tag.network;
  if ((low & kSiaGre) != 0) {
    const std::optional<size_t> behind =
        BehindSiaGre(frame, words, tag.etherType, static_cast<uint16_t>(low & kTypeField));
    if (!behind) return std::nullopt;
    words = *behind;
  }
  const size_t inner = words + TagWordBytes(low);
  return (low & kSiaNibble) != 0 ? ByVersion(frame, inner) : InnerType(frame, inner);
}

}  // namespace

std::optional<LinkLayer> ReadLinkLayer(const RegisterFile& registers,
                                       std::span<const uint8_t> frame, bool tagHeaders) {
  const auto vlan = static_cast<uint16_t>(registers.Peek(kVlanControl));
  const unsigned tags = (registers.Peek(kExtendedControl) & kDoubleVlan) != 0 ? 2 : 1;
  size_t at = kEtherTypeOffset;
  for (unsigned t = 0; t < tags && frame.size() >= at + 2 && Big16(frame, at) == vlan; ++t)
    at += kVlanTagBytes;
  const std::optional<LinkLayer> plain = InnerType(frame, at);
  if (!plain || !tagHeaders) return plain;
  std::optional<LinkLayer> tagged;
  if (On(registers, kCtsL2High) && plain->etherType == (registers.Peek(kCtsL2High) & kTypeField))
    tagged = InnerType(frame, plain->network + TagWordBytes(registers.Peek(kCtsL2Low)));
  else if (On(registers, kSiaHigh) && plain->etherType == (registers.Peek(kSiaHigh) & kTypeField))
    tagged = BehindSia(registers, frame, *plain);
  return tagged ? tagged : plain;
}

}  // namespace hwxsim::t312
