// The T312's offloads around its rings.
//
// Transmit: an advanced packet whose first data descriptor asks for them
// gets its IPv4 header checksum and its TCP or UDP checksum (or SCTP's
// CRC-32C) inserted where the queue's last context descriptor places the
// headers (an ESP packet's layer-4 checksum leaves out the ESP trailer the
// context names); with segmentation the packet leaves as MSS-sized TCP segments,
// each with its own IPv4 length, identification and checksum (or IPv6
// payload length), TCP sequence number and checksum. Flags 0x02 and 0x08 of
// the packet are cleared in the first segment and kept in the others.
//
// Tunnels (third generation): a VXLAN frame (to the UDP port the VXLAN
// control register names) or an NVGRE frame gets the inner headers'
// checksums inserted when its data descriptor asks for the tunnel, and has
// them checked on receive in place of the outer ones.
//
// Receive: with the receive checksum control's bits 8 (IPv4 header) and 9
// (TCP, UDP, SCTP) the checksums of a received frame are checked and a wrong
// one marked in its last descriptor. An ESP or AH frame whose destination
// address and SPI the IPsec receive tables hold (receive IPsec on), and a
// MACsec frame (EtherType 0x88E5) while the MACsec receive mode is on, are
// marked as taken by the security engine, with their packet type. No
// cryptography is modelled. Receive coalescing (t312coalescing.cpp) reads
// TCP segments and joins their payloads with ReadTcpSegment and
// AppendSegment of this file.
#include <algorithm>

#include "hwxsim/ippackets.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint16_t kVlanEtherType = 0x8100;
constexpr uint16_t kIpv4EtherType = 0x0800;
constexpr uint16_t kIpv6EtherType = 0x86DD;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kEsp = 50;
constexpr uint8_t kAh = 51;
constexpr uint8_t kSctp = 132;
constexpr size_t kIpv4ChecksumAt = 10;
constexpr size_t kTcpSequenceAt = 4;
constexpr size_t kTcpDataOffsetAt = 12;  // the header's length in words, bits 4-7
constexpr size_t kTcpMinimumHeader = 20;
constexpr size_t kIpv4SourceAt = 12;  // then the destination
constexpr size_t kAhSpiAt = 4;
// Tunnels: the VXLAN port register, the UDP, VXLAN and GRE headers, GRE's
// checksum, key and sequence-number fields (4 bytes each when present).
constexpr uint64_t kVxlanPort = 0x0507C;
constexpr uint8_t kGre = 47;
constexpr size_t kUdpHeader = 8;
constexpr size_t kUdpDestinationAt = 2;
constexpr size_t kVxlanHeader = 8;
constexpr size_t kGreHeader = 4;
constexpr size_t kGreProtocolAt = 2;
constexpr uint16_t kTransparentEthernet = 0x6558;
constexpr std::array<uint16_t, 3> kGreOptionalFields = {0x8000, 0x2000, 0x1000};
constexpr size_t kAhSequenceAt = 8;
constexpr size_t kEspSequenceAt = 4;
constexpr size_t kIpv4ProtocolAt = 9;
constexpr uint8_t kIpv4HeaderWords = 0x0F;
constexpr size_t kAhLengthAt = 1;  // in 32-bit words, less 2
constexpr size_t kAhIcvAt = 12;
constexpr size_t kIcvBytes = 16;
constexpr uint8_t kIcvRewrite = 0xA5;
constexpr size_t kSecTagBytes = 8;
constexpr size_t kSecTagTciAt = 2;
constexpr uint8_t kSecTagSci = 0x20;
constexpr size_t kSciBytes = 8;
// Context descriptor fields.
constexpr uint32_t kIpLengthField = 0x1FF;
constexpr unsigned kMacLengthShift = 9;
constexpr uint32_t kMacLengthField = 0x7F;
constexpr uint32_t kContextIpv4 = 0x400;
constexpr unsigned kLayer4TypeShift = 11;
constexpr uint32_t kLayer4TypeField = 0x3;
constexpr unsigned kTcpLengthShift = 8;
constexpr uint32_t kTcpLengthField = 0xFF;
constexpr unsigned kMssShift = 16;
// The layer-4 protocol by the context's type.
constexpr std::array<uint8_t, 4> kLayer4Protocols = {kUdp, kTcp, kSctp, 0};

using Layers = IpLayers;

std::optional<Layers> ParseLayers(std::span<const uint8_t> frame,
                                  const std::optional<LinkLayer>& link) {
  return link ? ReadIpLayers(frame, *link) : std::nullopt;
}

// The layers of a frame without a tag header (behind a VLAN tag too): one
// the host sends, a tunnel's inner frame, a segment being coalesced.
std::optional<Layers> ParsePlain(std::span<const uint8_t> frame) { return ParsePlainIpLayers(frame); }

// The layers as the context descriptor places them; nothing when the
// headers pass the frame.
std::optional<Layers> ContextLayers(std::span<const uint8_t> frame, const TxOffloads& offloads) {
  const size_t ip = offloads.context[0] >> kMacLengthShift & kMacLengthField;
  std::optional<Layers> layers =
      PlacedIpLayers(frame, ip, ip + (offloads.context[0] & kIpLengthField),
                     (offloads.context[2] & kContextIpv4) != 0,
                     kLayer4Protocols[offloads.context[2] >> kLayer4TypeShift & kLayer4TypeField]);
  if (layers && (offloads.options & kTxIpsec) != 0 && (offloads.context[2] & kTxContextEsp) != 0)
    layers->end = std::max(layers->layer4,
                           layers->end - std::min<size_t>(layers->end - layers->layer4,
                                                          offloads.context[2] & kTxContextEspTrailer));
  return layers;
}

// The protocol of each checksum the fault knob can spoil.
constexpr std::array<uint8_t, 5> kSpoiledProtocols = {0, 0, kTcp, kUdp, kSctp};

// The fault knob: the last byte of the inserted checksum one too high.
void SpoilChecksum(std::span<uint8_t> frame, const Layers& layers, T312Checksum which) {
  if (which == T312Checksum::kIpv4 && layers.ipv4) {
    ++frame[layers.ip + kIpv4ChecksumAt + 1];
    return;
  }
  const uint8_t protocol = kSpoiledProtocols[static_cast<size_t>(which)];
  const size_t field = Layer4ChecksumField(layers.protocol);
  if (protocol == 0 || protocol != layers.protocol || !Layer4ChecksumFits(layers)) return;
  ++frame[layers.layer4 + field + (protocol == kSctp ? 3 : 1)];
}

void InsertChecksums(std::span<uint8_t> frame, const Layers& layers, bool ip, bool layer4,
                     T312Checksum spoiled) {
  if (ip && layers.ipv4) InsertIpv4Checksum(frame, layers);
  if (layer4) InsertLayer4Checksum(frame, layers);
  if ((spoiled == T312Checksum::kIpv4 && ip) || (spoiled != T312Checksum::kIpv4 && layer4))
    SpoilChecksum(frame, layers, spoiled);
}

// The IPsec header behind an IPv4 header counts segments: an AH header's
// sequence number and the 64 bits behind it grow by one from the second
// segment on, an ESP header's from the first.
void AdvanceIpSecSequence(std::vector<uint8_t>& segment, size_t ip, size_t k) {
  const uint8_t protocol = segment[ip + kIpv4ProtocolAt];
  if (protocol != kAh && protocol != kEsp) return;
  const size_t at = ip + (segment[ip] & kIpv4HeaderWords) * 4 +
                    (protocol == kAh ? kAhSequenceAt : kEspSequenceAt);
  const uint64_t step = protocol == kAh ? k : k + 1;
  if (step == 0 || at + 12 > segment.size()) return;
  SetBig32(segment, at, static_cast<uint32_t>(Big32(segment, at) + step));
  const uint64_t behind = (uint64_t{Big32(segment, at + 4)} << 32 | Big32(segment, at + 8)) + step;
  SetBig32(segment, at + 4, static_cast<uint32_t>(behind >> 32));
  SetBig32(segment, at + 8, static_cast<uint32_t>(behind));
}

// The segments of a TCP packet, each with its IPsec sequence number and
// its checksums.
void Segment(const Frame& frame, const Layers& layers, size_t tcpHeader, size_t mss,
             T312Checksum spoiled, std::vector<Frame>& segments, SpareBuffers& spare) {
  SegmentTcp(
      frame, layers, tcpHeader, mss,
      [spoiled](std::vector<uint8_t>& segment, const Layers& own, size_t k) {
        if (own.ipv4) AdvanceIpSecSequence(segment, own.ip, k);
        InsertChecksums(segment, own, true, true, spoiled);
      },
      segments, &spare);
}

// The CM tag: 0x88 0x86 0x00 and the inverted transmit queue, behind the
// addresses and one VLAN tag.
constexpr size_t kCmTagAt = 16;
void InsertCmTag(std::vector<uint8_t>& frame, unsigned queue) {
  if (frame.size() < kCmTagAt) return;
  const std::array<uint8_t, 4> tag = {0x88, 0x86, 0x00, static_cast<uint8_t>(~queue)};
  frame.insert(frame.begin() + kCmTagAt, tag.begin(), tag.end());
}

// The FC frame starts behind the Ethernet header (with any VLAN tags) and
// the 14-byte FCoE header.
constexpr size_t kFcoeHeader = 14;
constexpr uint8_t kEndOfFrameNormal = 0x41;
size_t FcFrameStart(std::span<const uint8_t> frame) {
  size_t type = 12;
  while (frame.size() >= type + 2 && Big16(frame, type) == kVlanEtherType) type += 4;
  return type + 2 + kFcoeHeader;
}

// The FC CRC of the FC frame (least significant byte first) and the
// end-of-frame trailer.
void AppendFcTrailer(std::vector<uint8_t>& frame, bool spoil) {
  const size_t start = std::min(FcFrameStart(frame), frame.size());
  const uint32_t crc = Crc32(std::span(frame).subspan(start)) + (spoil ? 1 : 0);
  for (unsigned shift = 0; shift < 32; shift += 8)
    frame.push_back(static_cast<uint8_t>(crc >> shift));
  frame.insert(frame.end(), {kEndOfFrameNormal, 0, 0, 0});
}

// Behind an FCoE context the FC CRC and trailer, when the descriptor asks;
// else the CM tag while its transmit control is on.
void ApplyTagOrTrailer(std::vector<uint8_t>& frame, const TxOffloads& offloads) {
  const bool fcoe = (offloads.context[2] & kTxContextFcoe) != 0;
  if (fcoe && (offloads.options & kTxCmTagOrFcCrc) != 0)
    AppendFcTrailer(frame, offloads.spoilFcCrc);
  else if (!fcoe && offloads.cmTagOn && !offloads.omitCmTag)
    InsertCmTag(frame, offloads.queue);
}

}  // namespace

void ApplyTxOffloads(std::vector<Frame>& frames, const TxOffloads& offloads, SpareBuffers& spare) {
  Frame& frame = frames.front();
  ApplyTagOrTrailer(frame.bytes, offloads);
  const bool segment = (offloads.command & kTxSegmentation) != 0;
  const bool ip = segment || (offloads.options & kTxIpv4Checksum) != 0;
  const bool layer4 = segment || (offloads.options & kTxLayer4Checksum) != 0;
  if (!ip && !layer4) return;
  if (offloads.inner) {
    // A tunnel: the inner headers' checksums, where the frame has them.
    const std::span<uint8_t> inner = std::span(frame.bytes).subspan(*offloads.inner);
    if (const std::optional<Layers> layers = ParsePlain(inner))
      InsertChecksums(inner, *layers, ip, layer4, offloads.spoiled);
    return;
  }
  const std::optional<Layers> layers = ContextLayers(frame.bytes, offloads);
  if (!layers) return;
  const size_t tcpHeader = offloads.context[3] >> kTcpLengthShift & kTcpLengthField;
  const size_t mss = offloads.context[3] >> kMssShift;
  if (segment && Segmentable(frame.bytes, *layers, tcpHeader, mss)) {
    Frame whole = std::move(frame);
    Segment(whole, *layers, tcpHeader, mss, offloads.spoiled, frames, spare);
    // The whole packet's buffer, the largest, serves the next packet.
    spare.Give(std::move(whole.bytes));
    return;
  }
  InsertChecksums(frame.bytes, *layers, ip, layer4, offloads.spoiled);
}

std::optional<size_t> TunnelInnerFrame(const RegisterFile& registers,
                                       std::span<const uint8_t> frame) {
  const std::optional<Layers> outer = ParsePlain(frame);
  if (!outer) return std::nullopt;
  size_t inner = 0;
  if (outer->protocol == kUdp) {
    const auto port = static_cast<uint16_t>(registers.Peek(kVxlanPort));
    if (port == 0 || outer->layer4 + kUdpHeader > frame.size() ||
        Big16(frame, outer->layer4 + kUdpDestinationAt) != port)
      return std::nullopt;
    inner = outer->layer4 + kUdpHeader + kVxlanHeader;
  } else if (outer->protocol == kGre) {
    if (outer->layer4 + kGreHeader > frame.size() ||
        Big16(frame, outer->layer4 + kGreProtocolAt) != kTransparentEthernet)
      return std::nullopt;
    const uint16_t flags = Big16(frame, outer->layer4);
    inner = outer->layer4 + kGreHeader;
    for (const uint16_t field : kGreOptionalFields)
      if ((flags & field) != 0) inner += 4;
  } else {
    return std::nullopt;
  }
  if (inner + kEtherTypeOffset + 2 > frame.size()) return std::nullopt;
  return inner;
}

void CheckReceivedChecksums(const RegisterFile& registers, std::span<const uint8_t> frame,
                            const std::optional<LinkLayer>& link, ReceiveInfo& info, bool tunnels) {
  const uint32_t control = registers.Peek(kRxChecksumControl);
  if ((control & (kRxCheckIpv4Checksum | kRxCheckLayer4Checksum)) == 0) return;
  const std::optional<size_t> inner = tunnels ? TunnelInnerFrame(registers, frame) : std::nullopt;
  if (inner) frame = frame.subspan(*inner);
  const std::optional<Layers> layers = inner ? ParsePlain(frame) : ParseLayers(frame, link);
  if (!layers) return;
  if ((control & kRxCheckIpv4Checksum) && layers->ipv4) {
    info.ipv4Checked = true;
    info.ipChecksumError = Ipv4ChecksumWrong(frame, *layers);
  }
  if ((control & kRxCheckLayer4Checksum) == 0) return;
  info.layer4Checked = Layer4Checkable(*layers);
  // Behind an inner IPv4 header found wrong the inner layer 4 is not
  // trusted either.
  info.layer4ChecksumError = Layer4ChecksumWrong(frame, *layers) || (inner && info.ipChecksumError);
}

uint32_t ReceivedPacketType(const RegisterFile& registers, std::span<const uint8_t> frame,
                            const std::optional<LinkLayer>& link) {
  const std::optional<Layers> layers = ParseLayers(frame, link);
  if (!layers) return 0;
  if (layers->protocol == kSctp) return kRxPacketTypeSctp;
  const bool ports =
      (layers->protocol == kTcp || layers->protocol == kUdp) && layers->layer4 + 4 <= frame.size();
  if (!ports || (registers.Peek(kNfsControl) & kNfsIdentifyField) != kNfsIdentify) return 0;
  const bool nfs =
      Big16(frame, layers->layer4) == kNfsPort || Big16(frame, layers->layer4 + 2) == kNfsPort;
  return nfs ? kRxPacketTypeNfs : 0;
}

std::optional<TcpSegment> ReadTcpSegment(std::span<const uint8_t> frame) {
  const std::optional<Layers> layers = ParsePlain(frame);
  if (!layers || !layers->ipv4 || layers->fragment || layers->protocol != kTcp ||
      layers->layer4 + kTcpMinimumHeader > layers->end)
    return std::nullopt;
  const size_t header = (size_t{frame[layers->layer4 + kTcpDataOffsetAt]} >> 4) * 4;
  if (header < kTcpMinimumHeader || layers->layer4 + header > layers->end) return std::nullopt;
  TcpSegment segment;
  std::copy_n(frame.begin() + static_cast<ptrdiff_t>(layers->ip + kIpv4SourceAt), 8,
              segment.flow.begin());
  std::copy_n(frame.begin() + static_cast<ptrdiff_t>(layers->layer4), 4, segment.flow.begin() + 8);
  segment.sequence = Big32(frame, layers->layer4 + kTcpSequenceAt);
  segment.payloadAt = layers->layer4 + header;
  segment.payload = layers->end - segment.payloadAt;
  return segment;
}

void AppendSegment(std::vector<uint8_t>& coalesced, std::span<const uint8_t> segment,
                   const TcpSegment& parsed) {
  const std::optional<Layers> layers = ParsePlain(coalesced);
  if (!layers) return;
  const auto payload = segment.subspan(parsed.payloadAt, parsed.payload);
  coalesced.insert(coalesced.end(), payload.begin(), payload.end());
  SetBig16(coalesced, layers->ip + 2, static_cast<uint16_t>(coalesced.size() - layers->ip));
  InsertIpv4Checksum(coalesced, *layers);
}

std::optional<uint32_t> DataPath::SecurityOf(std::span<const uint8_t> frame,
                                             const std::optional<LinkLayer>& link) const {
  if ((registers_.Peek(kMacSecRxControl) & kMacSecRxMode) != 0 && link &&
      link->etherType == kMacSecEtherType)
    return 0;
  if ((registers_.Peek(kIpSecRxIndex) & kIpSecRxEnable) == 0) return std::nullopt;
  const std::optional<Layers> layers = ParseLayers(frame, link);
  if (!layers || (layers->protocol != kEsp && layers->protocol != kAh)) return std::nullopt;
  const bool esp = layers->protocol == kEsp;
  const size_t spiAt = layers->layer4 + (esp ? 0 : kAhSpiAt);
  if (spiAt + 4 > frame.size()) return std::nullopt;
  // The tables hold each word as the frame carries it, read little-endian;
  // an IPv4 address in word 3, the others 0.
  std::array<uint32_t, 4> address{};
  const size_t destination = layers->ip + (layers->ipv4 ? 16 : 24);
  if (layers->ipv4)
    address[3] = Little32(frame, destination);
  else
    for (unsigned w = 0; w < 4; ++w) address[w] = Little32(frame, destination + 4 * w);
  if (!ipsec.Holds(address, Little32(frame, spiAt), esp)) return std::nullopt;
  return esp ? kRxPacketTypeEsp : kRxPacketTypeAh;
}

// MACsec (no cryptography): the SecTAG sits behind the addresses: its
// EtherType, the TCI (0x20: the 8-byte SCI follows the packet number), the
// short length (0) and the packet number; the ICV ends the frame.
void DataPath::AddSecTag(Frame& frame) const {
  const uint32_t control = registers_.Peek(kMacSecTxControl);
  if ((control & kMacSecTxMode) == 0 || frame.bytes.size() < kEtherTypeOffset) return;
  const bool sci = (control & kMacSecTxSci) != 0;
  const uint32_t number = registers_.Peek(kMacSecTxPacketNumber);
  std::vector<uint8_t> tag = {
      static_cast<uint8_t>(kMacSecEtherType >> 8), static_cast<uint8_t>(kMacSecEtherType & 0xFF),
      static_cast<uint8_t>(sci ? kSecTagSci : 0),  0,
      static_cast<uint8_t>(number >> 24),          static_cast<uint8_t>(number >> 16),
      static_cast<uint8_t>(number >> 8),           static_cast<uint8_t>(number)};
  if (sci) tag.resize(tag.size() + kSciBytes, 0);
  frame.bytes.insert(frame.bytes.begin() + kEtherTypeOffset, tag.begin(), tag.end());
  frame.bytes.resize(frame.bytes.size() + kIcvBytes, 0);
}

// An ESP frame ends with its integrity check value; an AH header holds it
// behind the sequence number.
void DataPath::TakeSecurity(std::vector<uint8_t>& frame, const std::optional<LinkLayer>& link,
                            ReceiveInfo& info) const {
  if (*info.security == 0) {
    // The SecTAG starts with its EtherType.
    const size_t at = link->network - 2;
    const size_t tag = kSecTagBytes + ((frame.at(at + kSecTagTciAt) & kSecTagSci) ? kSciBytes : 0);
    if (frame.size() >= at + tag + kIcvBytes) {
      frame.erase(frame.begin() + at, frame.begin() + at + tag);
      frame.resize(frame.size() - kIcvBytes);
    }
  } else if (securityFaults.rewriteIcv) {
    const std::optional<Layers> layers = ParseLayers(frame, link);
    size_t at = frame.size() >= kIcvBytes ? frame.size() - kIcvBytes : 0;
    size_t bytes = frame.size() - at;
    if (layers && layers->protocol == kAh && layers->layer4 + kAhIcvAt <= frame.size()) {
      at = layers->layer4 + kAhIcvAt;
      const size_t words = frame.at(layers->layer4 + kAhLengthAt) + 2u;
      bytes =
          std::min({kIcvBytes, words * 4 > kAhIcvAt ? words * 4 - kAhIcvAt : 0, frame.size() - at});
    }
    for (size_t k = at; k < at + bytes; ++k) frame[k] ^= kIcvRewrite;
  }
  if (securityFaults.unflagged) info.security.reset();
}

}  // namespace hwxsim::t312
