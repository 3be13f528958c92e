// Where the T312's receive side finds a frame's network header: behind the
// addresses and the VLAN tags, and behind a CTS layer-2 or SIA tag header on
// the parts that read those; and its layer-4 header behind a CTS layer-3 tag
// on the part that reads that (t312traffic.h lays the tag headers out).
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint16_t kIpv4 = 0x0800;
constexpr uint16_t kIpv6 = 0x86DD;
constexpr uint8_t kGre = 47;
constexpr uint8_t kEsp = 50;
constexpr size_t kIpv4ProtocolAt = 9;
constexpr size_t kIpv6NextHeaderAt = 6;
constexpr size_t kGreHeader = 4;
constexpr size_t kGreProtocolAt = 2;
constexpr uint32_t kTypeField = 0xFFFF;
constexpr uint16_t kVlanIdField = 0xFFF;
constexpr size_t kCtsL3WordBytes = 4;
// The trailer's pad count and its mark, counted from the packet's end.
constexpr size_t kCtsL3PadCountFromEnd = kCtsL3TrailerBytes;
constexpr size_t kCtsL3MarkFromEnd = kCtsL3TrailerBytes - 1;

bool On(const RegisterFile& registers, uint64_t high) {
  return (registers.Peek(high) & kTagHeaderOn) != 0;
}

// The bytes of the 16-bit words a tag header's low word counts.
size_t TagWordBytes(uint32_t low) { return 2 * size_t{low >> kTagWordsShift & kTagWordsField}; }

// The inner EtherType at the frame's offset, and the network header behind
// it.
std::optional<LinkLayer> InnerType(std::span<const uint8_t> frame, size_t at) {
  if (frame.size() < at + 2) return std::nullopt;
  return LinkLayer{Big16(frame, at), at + 2, std::nullopt};
}

// An IP header without an EtherType before it, told by its version.
std::optional<LinkLayer> ByVersion(std::span<const uint8_t> frame, size_t at) {
  if (frame.size() <= at) return std::nullopt;
  switch (frame[at] >> 4) {
    case 4:
      return LinkLayer{kIpv4, at, std::nullopt};
    case 6:
      return LinkLayer{kIpv6, at, std::nullopt};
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

// Whether the SIA header's VLAN identifier, when it names one, is the one
// the frame's last VLAN tag carries.
bool SiaVlanMatches(const RegisterFile& registers, std::optional<uint16_t> lastVlan) {
  const uint32_t id = registers.Peek(kSiaHigh) >> kSiaVlanShift & kSiaVlanField;
  return id == 0 || (lastVlan && (*lastVlan & kVlanIdField) == id);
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

// The CTS layer-3 tag the registers switch on.
std::optional<CtsL3Tag> CtsL3(const RegisterFile& registers) {
  if (!On(registers, kCtsL3High)) return std::nullopt;
  const size_t words = registers.Peek(kCtsL3High) >> kCtsL3WordsShift & kCtsL3WordsField;
  return CtsL3Tag{registers.Peek(kCtsL3Low), kCtsL3FixedBytes + kCtsL3WordBytes * words,
                  static_cast<uint8_t>(registers.Peek(kCtsL3High) & kCtsL3TrailerMarkField)};
}

// The bytes of the trailer that ends the packet behind a CTS layer-3 tag
// (its layer-4 header at layer4): 0 without one.
size_t CtsL3Trailer(std::span<const uint8_t> frame, const CtsL3Tag& tag, size_t layer4,
                    size_t end) {
  if (layer4 + kCtsL3TrailerBytes > end || frame[end - kCtsL3MarkFromEnd] != tag.trailerMark)
    return 0;
  const size_t trailer = kCtsL3TrailerBytes + frame[end - kCtsL3PadCountFromEnd];
  return layer4 + trailer <= end ? trailer : 0;
}

}  // namespace

std::optional<LinkLayer> ReadLinkLayer(const RegisterFile& registers,
                                       std::span<const uint8_t> frame, TagReading reads) {
  const auto vlan = static_cast<uint16_t>(registers.Peek(kVlanControl));
  const unsigned tags = (registers.Peek(kExtendedControl) & kDoubleVlan) != 0 ? 2 : 1;
  size_t at = kEtherTypeOffset;
  std::optional<uint16_t> lastVlan;
  for (unsigned t = 0; t < tags && frame.size() >= at + 2 && Big16(frame, at) == vlan; ++t) {
    if (frame.size() >= at + kVlanTagBytes) lastVlan = Big16(frame, at + 2);
    at += kVlanTagBytes;
  }
  std::optional<LinkLayer> link = InnerType(frame, at);
  if (!link) return link;
  if (reads.ctsL2AndSia) {
    std::optional<LinkLayer> tagged;
    if (On(registers, kCtsL2High) && link->etherType == (registers.Peek(kCtsL2High) & kTypeField))
      tagged = InnerType(frame, link->network + TagWordBytes(registers.Peek(kCtsL2Low)));
    else if (On(registers, kSiaHigh) &&
             link->etherType == (registers.Peek(kSiaHigh) & kTypeField) &&
             SiaVlanMatches(registers, lastVlan))
      tagged = BehindSia(registers, frame, *link);
    if (tagged) link = tagged;
  }
  if (reads.ctsL3) link->ctsL3 = CtsL3(registers);
  return link;
}

std::optional<IpLayers> BehindCtsL3Tag(std::span<const uint8_t> frame, const LinkLayer& link,
                                       const IpLayers& layers) {
  const std::optional<CtsL3Tag>& tag = link.ctsL3;
  // The first command-tag word names the protocol behind the tag.
  if (!tag || tag->bytes <= kCtsL3FixedBytes || layers.protocol != kEsp ||
      layers.layer4 + tag->bytes > layers.end || Big32(frame, layers.layer4) != tag->first)
    return std::nullopt;
  IpLayers behind = layers;
  behind.protocol = frame[layers.layer4 + kCtsL3FixedBytes];
  behind.layer4 = layers.layer4 + tag->bytes;
  behind.end = layers.end - CtsL3Trailer(frame, *tag, behind.layer4, layers.end);
  return behind;
}

std::optional<IpLayers> ReadIpLayers(std::span<const uint8_t> frame, const LinkLayer& link) {
  const std::optional<IpLayers> layers = ParseIpLayers(frame, link.etherType, link.network);
  if (!layers) return layers;
  const std::optional<IpLayers> behind = BehindCtsL3Tag(frame, link, *layers);
  return behind ? behind : layers;
}

}  // namespace hwxsim::t312

namespace hwxsim {

bool T312Model::ReadsTagHeaders() const {
  return (generation_ == T312Generation::kT315 && soc_ == T312Soc::kNone) || ReadsCtsL3Tag();
}

bool T312Model::ReadsCtsL3Tag() const {
  constexpr uint8_t kTaggingT312Revision = 2;
  return generation_ == T312Generation::kT312 && config_.revision == kTaggingT312Revision;
}

}  // namespace hwxsim
