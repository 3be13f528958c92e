// The simulated 40G card's offloads (t401offload.h).
//
// Transmit, from the packet's first data descriptor (QW1): the IP header
// type in bits 10:9 (1 IPv6, 2 IPv4, 3 IPv4 with its header checksum
// inserted; 0 leaves the version to the header), the layer-4 type in bits
// 13:12 (1 TCP, 2 SCTP, 3 UDP: its checksum inserted, SCTP's CRC-32C), the
// MAC header in 2-byte units (22:16), the IP header (29:23) and the layer-4
// header (33:30) in 4-byte units. A context descriptor ahead of it may ask
// for segmentation (QW1 bit 4: the MSS in bits 63:50; every segment gets its
// IPv4 and TCP checksums) or describe a tunnel (QW0: the outer IP type in
// bits 1:0, 3 inserting the outer IPv4 header checksum; its length in 4-byte
// units in bits 8:2; the tunnel's length in 2-byte units in bits 18:12, from
// the outer IP header's end to the inner IP header). Behind a tunnel the
// data descriptor's lengths place the inner headers.
//
// Receive: the packet type (1 layer 2; IPv4 22, UDP 23, SCTP 24, TCP 26;
// IPv6 88, 89, 90, 92) and the checksums of IPv4 headers and TCP, UDP and
// SCTP packets checked. A GRE frame carrying Ethernet (0x6558) has its outer
// IPv4 header checked for error bit 5 and its inner frame for bits 3 and 4.
#include "t401offload.h"

#include <algorithm>

#include "hwxsim/ippackets.h"

namespace hwxsim::t401 {
namespace {

// Data descriptor QW1.
constexpr unsigned kIpTypeShift = 9;
constexpr unsigned kLayer4TypeShift = 12;
constexpr unsigned kMacLengthShift = 16;
constexpr unsigned kIpLengthShift = 23;
constexpr unsigned kLayer4LengthShift = 30;
constexpr uint64_t kTwoBits = 0x3;
constexpr uint64_t kSevenBits = 0x7F;
constexpr uint64_t kFourBits = 0xF;
constexpr uint64_t kIpv6Type = 1;
constexpr uint64_t kIpv4ChecksumType = 3;
// The protocol of each layer-4 type (0: none).
constexpr std::array<uint8_t, 4> kLayer4Protocols = {0, kIpProtocolTcp, kIpProtocolSctp,
                                                     kIpProtocolUdp};
// Context descriptor.
constexpr uint64_t kContextType = 0x1;
constexpr uint64_t kTypeMask = 0xF;
constexpr uint64_t kSegment = 1u << 4;
constexpr unsigned kMssShift = 50;
constexpr unsigned kOuterIpLengthShift = 2;
constexpr unsigned kTunnelLengthShift = 12;

constexpr size_t kEtherTypeAt = 12;
constexpr size_t kIpv4ChecksumAt = 10;
constexpr uint8_t kGre = 47;
constexpr size_t kGreHeader = 4;
constexpr uint16_t kTransparentEthernet = 0x6558;
constexpr std::array<uint16_t, 3> kGreOptionalFields = {0x8000, 0x2000, 0x1000};

// Receive error bits.
constexpr uint32_t kIpv4Error = 1u << 3;
constexpr uint32_t kLayer4Error = 1u << 4;
constexpr uint32_t kOuterIpError = 1u << 5;

uint64_t Field(uint64_t word, unsigned shift, uint64_t mask) { return word >> shift & mask; }

// Where the data descriptor places the headers, from ip on.
struct Placement {
  size_t ip = 0;
  size_t layer4 = 0;
  bool ipv4 = true;
  uint8_t protocol = 0;
  size_t layer4Header = 0;
  bool ipChecksum = false;
};

Placement Place(std::span<const uint8_t> frame, uint64_t command, size_t ip) {
  const uint64_t ipType = Field(command, kIpTypeShift, kTwoBits);
  Placement at{.ip = ip};
  at.layer4 = ip + Field(command, kIpLengthShift, kSevenBits) * 4;
  at.ipv4 = ipType == 0 ? ip < frame.size() && frame[ip] >> 4 == 4 : ipType != kIpv6Type;
  at.protocol = kLayer4Protocols[Field(command, kLayer4TypeShift, kTwoBits)];
  at.layer4Header = Field(command, kLayer4LengthShift, kFourBits) * 4;
  at.ipChecksum = ipType == kIpv4ChecksumType;
  return at;
}

// The outer IPv4 header of a tunnel, for its checksum.
void InsertOuterChecksum(std::span<uint8_t> frame, size_t ip, size_t length) {
  if (ip + kIpv4MinimumHeader > frame.size() || frame[ip] >> 4 != 4) return;
  const IpLayers outer{.ip = ip, .ipv4 = true, .ipHeader = std::min(length, frame.size() - ip)};
  InsertIpv4Checksum(frame, outer);
}

// The Ethernet frame a GRE packet carries; nothing for other frames.
std::optional<size_t> GreInnerFrame(std::span<const uint8_t> frame, const IpLayers& outer) {
  if (outer.protocol != kGre || outer.layer4 + kGreHeader > frame.size() ||
      Big16(frame, outer.layer4 + 2) != kTransparentEthernet)
    return std::nullopt;
  const uint16_t flags = Big16(frame, outer.layer4);
  size_t inner = outer.layer4 + kGreHeader;
  for (const uint16_t field : kGreOptionalFields)
    if ((flags & field) != 0) inner += 4;
  if (inner + kEtherTypeAt + 2 > frame.size()) return std::nullopt;
  return inner;
}

uint32_t ChecksumErrors(std::span<const uint8_t> frame, const IpLayers& layers) {
  uint32_t errors = 0;
  if (layers.ipv4 && Ipv4ChecksumWrong(frame, layers)) errors |= kIpv4Error;
  if (Layer4ChecksumWrong(frame, layers)) errors |= kLayer4Error;
  return errors;
}

struct TypeRow {
  uint8_t protocol;
  uint8_t ipv4;
  uint8_t ipv6;
};
constexpr TypeRow kPacketTypes[] = {
    {kIpProtocolUdp, 23, 89}, {kIpProtocolSctp, 24, 90}, {kIpProtocolTcp, 26, 92}};
constexpr uint8_t kIpv4Other = 22;
constexpr uint8_t kIpv6Other = 88;

uint8_t PacketType(const IpLayers& layers) {
  const auto* row = std::find_if(std::begin(kPacketTypes), std::end(kPacketTypes),
                                 [&](const TypeRow& each) { return each.protocol == layers.protocol; });
  if (row == std::end(kPacketTypes) || layers.fragment) return layers.ipv4 ? kIpv4Other : kIpv6Other;
  return layers.ipv4 ? row->ipv4 : row->ipv6;
}

constexpr size_t kUdpHeader = 8;
constexpr size_t kVxlanHeader = 8;
constexpr size_t kUdpDestinationPortAt = 2;

}  // namespace

std::vector<Frame> ApplyT401TxOffloads(Frame frame, const TxOffloadFields& fields) {
  const uint64_t command = fields.command;
  const bool context = fields.context && ((*fields.context)[1] & kTypeMask) == kContextType;
  const bool segment = context && ((*fields.context)[1] & kSegment) != 0;
  const uint64_t tunnel = context && !segment ? (*fields.context)[0] : 0;
  size_t ip = Field(command, kMacLengthShift, kSevenBits) * 2;
  if ((tunnel & kTwoBits) != 0) {
    const size_t outerLength = Field(tunnel, kOuterIpLengthShift, kSevenBits) * 4;
    if ((tunnel & kTwoBits) == kIpv4ChecksumType) InsertOuterChecksum(frame.bytes, ip, outerLength);
    ip += outerLength + Field(tunnel, kTunnelLengthShift, kSevenBits) * 2;
  }
  const Placement at = Place(frame.bytes, command, ip);
  const bool layer4 = at.protocol != 0;
  if (!segment && !at.ipChecksum && !layer4) return {std::move(frame)};
  const std::optional<IpLayers> layers =
      PlacedIpLayers(frame.bytes, at.ip, at.layer4, at.ipv4, at.protocol);
  if (!layers) return {std::move(frame)};
  const size_t mss = (*fields.context)[1] >> kMssShift;
  if (segment && Segmentable(frame.bytes, *layers, at.layer4Header, mss))
    return SegmentTcp(frame, *layers, at.layer4Header, mss,
                      [](std::vector<uint8_t>& piece, const IpLayers& own, size_t) {
                        InsertChecksums(piece, own, true, true);
                      });
  InsertChecksums(frame.bytes, *layers, at.ipChecksum, layer4);
  return {std::move(frame)};
}

bool SpoilT401Checksum(std::vector<uint8_t>& frame, T401Checksum which) {
  const std::optional<IpLayers> layers = ParsePlainIpLayers(frame);
  if (!layers) return false;
  if (which == T401Checksum::kIpv4) {
    if (!layers->ipv4) return false;
    ++frame[layers->ip + kIpv4ChecksumAt + 1];
    return true;
  }
  const size_t field = Layer4ChecksumField(layers->protocol);
  if (field == 0 || !Layer4ChecksumFits(*layers)) return false;
  ++frame[layers->layer4 + field + (layers->protocol == kIpProtocolSctp ? 3 : 1)];
  return true;
}

RxClassification ClassifyT401Frame(std::span<const uint8_t> frame) {
  const std::optional<IpLayers> layers = ParsePlainIpLayers(frame);
  if (!layers) return {};
  RxClassification found{.packetType = PacketType(*layers)};
  const std::optional<size_t> inner = GreInnerFrame(frame, *layers);
  if (!inner) {
    found.errors = ChecksumErrors(frame, *layers);
    return found;
  }
  if (layers->ipv4 && Ipv4ChecksumWrong(frame, *layers)) found.errors |= kOuterIpError;
  const std::span<const uint8_t> carried = frame.subspan(*inner);
  if (const std::optional<IpLayers> own = ParsePlainIpLayers(carried))
    found.errors |= ChecksumErrors(carried, *own);
  return found;
}

std::optional<size_t> T401TunnelInnerFrame(std::span<const uint8_t> frame,
                                           std::span<const uint16_t> udpTunnelPorts) {
  const std::optional<IpLayers> layers = ParsePlainIpLayers(frame);
  if (!layers) return std::nullopt;
  if (layers->protocol != kIpProtocolUdp) return GreInnerFrame(frame, *layers);
  const size_t inner = layers->layer4 + kUdpHeader + kVxlanHeader;
  if (inner + kEtherTypeAt + 2 > frame.size()) return std::nullopt;
  const uint16_t port = Big16(frame, layers->layer4 + kUdpDestinationPortAt);
  if (std::find(udpTunnelPorts.begin(), udpTunnelPorts.end(), port) == udpTunnelPorts.end())
    return std::nullopt;
  return inner;
}

}  // namespace hwxsim::t401
