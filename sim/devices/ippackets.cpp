// IP packets inside frames (hwxsim/ippackets.h).
#include "hwxsim/ippackets.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hwxsim {
namespace {

constexpr size_t kEtherTypeAt = 12;
constexpr size_t kVlanTagBytes = 4;
constexpr uint16_t kVlanEtherType = 0x8100;
constexpr uint16_t kIpv4EtherType = 0x0800;
constexpr uint16_t kIpv6EtherType = 0x86DD;
constexpr size_t kIpv4ChecksumAt = 10;
constexpr size_t kIpv4IdentificationAt = 4;
constexpr size_t kIpv4ProtocolAt = 9;
constexpr size_t kIpv6ProtocolAt = 6;
constexpr size_t kTcpSequenceAt = 4;
constexpr size_t kTcpFlagsAt = 13;
constexpr size_t kTcpChecksumAt = 16;
constexpr size_t kUdpChecksumAt = 6;
constexpr size_t kSctpChecksumAt = 8;
constexpr uint8_t kFlagsMovedToLastSegment = 0x02 | 0x08;
constexpr uint16_t kFragmentBits = 0x3FFF;  // more fragments and the offset

// The pseudo-header's sum of a TCP or UDP packet of length bytes.
uint64_t PseudoHeaderSum(std::span<const uint8_t> frame, const IpLayers& layers, size_t length) {
  // Both addresses are covered: IPv4 has two of 4 bytes from byte 12, IPv6 two of 16 bytes from
  // byte 8. Protocol and length are added as plain numbers, since the callers fold the sum only at
  // the end.
  const size_t addresses = layers.ipv4 ? 12 : 8;
  const size_t addressBytes = layers.ipv4 ? 8 : 32;
  return OnesComplementSum(frame.subspan(layers.ip + addresses, addressBytes)) + layers.protocol +
         length;
}

}  // namespace

// IPv4 stores the length of the whole packet, IPv6 only that of what follows its fixed header,
// which is therefore added. The result leaves out padding behind the packet and stays within the
// frame when the length field claims too much. The caller must make sure that the frame holds the
// length field.
size_t IpPacketEnd(std::span<const uint8_t> frame, size_t ip, bool ipv4) {
  const size_t length = ipv4 ? Big16(frame, ip + 2) : kIpv6Header + Big16(frame, ip + 4);
  return std::min(frame.size(), ip + length);
}

std::optional<IpLayers> ParseIpLayers(std::span<const uint8_t> frame, uint16_t etherType,
                                      size_t network) {
  IpLayers layers;
  layers.ip = network;
  if (etherType == kIpv4EtherType && frame.size() >= layers.ip + kIpv4MinimumHeader &&
      frame[layers.ip] >> 4 == 4) {
    layers.ipv4 = true;
    // The low four bits count 32-bit words, so a first byte of 0x45 gives 5 * 4 = 20 bytes.
    layers.ipHeader = size_t{frame[layers.ip] & 0xFu} * 4;
    if (layers.ipHeader < kIpv4MinimumHeader || frame.size() < layers.ip + layers.ipHeader)
      return std::nullopt;
    layers.protocol = frame[layers.ip + kIpv4ProtocolAt];
    layers.fragment = (Big16(frame, layers.ip + 6) & kFragmentBits) != 0;
    layers.layer4 = layers.ip + layers.ipHeader;
  } else if (etherType == kIpv6EtherType && frame.size() >= layers.ip + kIpv6Header) {
    // Extension headers are not walked: the next-header byte counts as the protocol, and layer 4
    // starts right behind the fixed header.
    layers.protocol = frame[layers.ip + kIpv6ProtocolAt];
    layers.layer4 = layers.ip + kIpv6Header;
  } else {
    return std::nullopt;
  }
  // A length field too small for the headers, such as zero, would put the end before layer 4; the
  // maximum keeps end - layer4 from wrapping below zero.
  layers.end = std::max(layers.layer4, IpPacketEnd(frame, layers.ip, layers.ipv4));
  return layers;
}

std::optional<IpLayers> ParsePlainIpLayers(std::span<const uint8_t> frame) {
  size_t at = kEtherTypeAt;
  // One VLAN tag is skipped, which moves the EtherType from 12 to 16 and the network header from
  // 14 to 18.
  if (frame.size() >= at + 2 && Big16(frame, at) == kVlanEtherType) at += kVlanTagBytes;
  if (frame.size() < at + 2) return std::nullopt;
  return ParseIpLayers(frame, Big16(frame, at), at + 2);
}

std::optional<IpLayers> PlacedIpLayers(std::span<const uint8_t> frame, size_t ip, size_t layer4,
                                       bool ipv4, uint8_t protocol) {
  const size_t fixed = ipv4 ? kIpv4MinimumHeader : kIpv6Header;
  if (layer4 > frame.size() || ip + fixed > layer4) return std::nullopt;
  IpLayers layers{.ip = ip, .ipv4 = ipv4, .layer4 = layer4, .protocol = protocol};
  // The length read from the header is held between the fixed header and the room before layer 4.
  // With ip 14 and layer4 34 there are 20 bytes of room, so a length nibble of 0 or of 15 gives
  // 20.
  layers.ipHeader = ipv4 ? std::max(size_t{frame[ip] & 0xFu} * 4, fixed) : fixed;
  layers.ipHeader = std::min(layers.ipHeader, layer4 - ip);
  layers.end = std::max(layer4, IpPacketEnd(frame, ip, ipv4));
  return layers;
}

// Zero means that the protocol has no checksum field known here. It cannot be mistaken for an
// offset, as none of the three fields starts its header.
size_t Layer4ChecksumField(uint8_t protocol) {
  switch (protocol) {
    case kIpProtocolTcp:
      return kTcpChecksumAt;
    case kIpProtocolUdp:
      return kUdpChecksumAt;
    case kIpProtocolSctp:
      return kSctpChecksumAt;
    default:
      return 0;
  }
}

// A UDP packet without payload has its field in its last two bytes.
bool Layer4ChecksumFits(const IpLayers& layers) {
  const size_t field = Layer4ChecksumField(layers.protocol);
  const size_t width = layers.protocol == kIpProtocolSctp ? 4 : 2;
  return field != 0 && layers.layer4 + field + width <= layers.end;
}

void InsertIpv4Checksum(std::span<uint8_t> frame, const IpLayers& layers) {
  std::span<uint8_t> header = frame.subspan(layers.ip, layers.ipHeader);
  // The sum runs over the checksum field too, so an old value left there would spoil the new one.
  SetBig16(header, kIpv4ChecksumAt, 0);
  SetBig16(header, kIpv4ChecksumAt,
           static_cast<uint16_t>(~FoldOnesComplement(OnesComplementSum(header))));
}

// Leaves the frame as it is when the field does not fit. TCP and UDP sum the pseudo-header and the
// packet, while SCTP takes a CRC32c of the packet alone and stores it least significant byte
// first.
void InsertLayer4Checksum(std::span<uint8_t> frame, const IpLayers& layers) {
  if (!Layer4ChecksumFits(layers)) return;
  const size_t field = Layer4ChecksumField(layers.protocol);
  std::span<uint8_t> packet = frame.subspan(layers.layer4, layers.end - layers.layer4);
  if (layers.protocol == kIpProtocolSctp) {
    std::fill_n(packet.begin() + kSctpChecksumAt, 4, 0);
    const uint32_t crc = Crc32c(packet);
    for (unsigned k = 0; k < 4; ++k) packet[kSctpChecksumAt + k] = static_cast<uint8_t>(crc >> (8 * k));
    return;
  }
  SetBig16(packet, field, 0);
  auto checksum = static_cast<uint16_t>(~FoldOnesComplement(
      PseudoHeaderSum(frame, layers, packet.size()) + OnesComplementSum(packet)));
  // In UDP a zero field says that no checksum was computed, so a computed zero is sent as 0xFFFF,
  // its equal in ones' complement.
  if (layers.protocol == kIpProtocolUdp && checksum == 0) checksum = 0xFFFF;
  SetBig16(packet, field, checksum);
}

void InsertChecksums(std::span<uint8_t> frame, const IpLayers& layers, bool ip, bool layer4) {
  if (ip && layers.ipv4) InsertIpv4Checksum(frame, layers);
  if (layer4) InsertLayer4Checksum(frame, layers);
}

// The header is summed together with its stored checksum, which fills a correct sum up to 0xFFFF,
// so nothing has to be zeroed first.
bool Ipv4ChecksumWrong(std::span<const uint8_t> frame, const IpLayers& layers) {
  return FoldOnesComplement(OnesComplementSum(frame.subspan(layers.ip, layers.ipHeader))) != 0xFFFF;
}

bool Layer4Checkable(const IpLayers& layers) {
  const size_t field = Layer4ChecksumField(layers.protocol);
  return !layers.fragment && field != 0 && layers.layer4 + field + 4 <= layers.end;
}

bool Layer4ChecksumWrong(std::span<const uint8_t> frame, const IpLayers& layers) {
  if (!Layer4Checkable(layers)) return false;
  const std::span<const uint8_t> packet = frame.subspan(layers.layer4, layers.end - layers.layer4);
  if (layers.protocol == kIpProtocolSctp) {
    // The CRC covers the packet with its checksum field zeroed.
    const auto field = packet.begin() + kSctpChecksumAt;
    std::vector<uint8_t> zeroed(packet.begin(), field);
    // Growing the copy from 8 to 12 bytes appends the four zeros that stand in for the checksum;
    // the frame itself is const.
    zeroed.resize(kSctpChecksumAt + 4);
    zeroed.insert(zeroed.end(), field + 4, packet.end());
    return Crc32c(zeroed) != Little32(packet, kSctpChecksumAt);
  }
  // The sender computed no checksum, so there is nothing to be wrong.
  if (layers.protocol == kIpProtocolUdp && Big16(packet, kUdpChecksumAt) == 0) return false;
  return FoldOnesComplement(PseudoHeaderSum(frame, layers, packet.size()) +
                            OnesComplementSum(packet)) != 0xFFFF;
}

// Holds what SegmentTcp relies on: an mss it can divide by, at least one byte of payload so that
// its subtraction does not wrap, and a TCP header of 18 bytes or more, which contains the fields
// it changes.
bool Segmentable(std::span<const uint8_t> frame, const IpLayers& layers, size_t tcpHeader,
                 size_t mss) {
  return layers.protocol == kIpProtocolTcp && mss != 0 && frame.size() > layers.layer4 + tcpHeader &&
         kTcpChecksumAt + 2 <= tcpHeader;
}

// Gives each segment a copy of the headers and its own slice of the payload, then corrects the
// fields that differ. The frame must not be an element of segments, which are resized and
// overwritten while it is being read.
void SegmentTcp(const Frame& frame, const IpLayers& layers, size_t tcpHeader, size_t mss,
                const SegmentFinish& finish, std::vector<Frame>& segments, SpareBuffers* spare) {
  const size_t headers = layers.layer4 + tcpHeader;
  const std::span<const uint8_t> bytes = frame.bytes;
  const size_t payload = bytes.size() - headers;
  // Rounds up: a payload of 3000 with an mss of 1460 makes 3 segments, carrying 1460, 1460 and 80
  // bytes.
  const size_t count = (payload + mss - 1) / mss;
  const uint8_t flags = bytes[layers.layer4 + kTcpFlagsAt];
  segments.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t carried = std::min(mss, payload - k * mss);
    segments[k].badFcs = false;
    std::vector<uint8_t>& segment = segments[k].bytes;
    // Buffers left in segments from an earlier call are used again; a spare one is taken only
    // where there is none.
    if (segment.capacity() == 0 && spare != nullptr) segment = spare->Take();
    // memcpy: under the sanitizer a vector's assign and insert move bytes
    // one at a time.
    segment.resize(headers + carried);
    std::memcpy(segment.data(), bytes.data(), headers);
    std::memcpy(segment.data() + headers, bytes.data() + headers + k * mss, carried);
    const size_t ipLength = segment.size() - layers.ip;
    if (layers.ipv4) {
      SetBig16(segment, layers.ip + 2, static_cast<uint16_t>(ipLength));
      const size_t id = layers.ip + kIpv4IdentificationAt;
      // Each segment is a packet of its own, so the identification counts up from the frame's
      // value, wrapping at 16 bits.
      SetBig16(segment, id, static_cast<uint16_t>(Big16(segment, id) + k));
    } else {
      SetBig16(segment, layers.ip + 4, static_cast<uint16_t>(ipLength - kIpv6Header));
    }
    const size_t sequence = layers.layer4 + kTcpSequenceAt;
    SetBig32(segment, sequence, static_cast<uint32_t>(Big32(segment, sequence) + k * mss));
    if (k == 0 && count > 1)
      segment[layers.layer4 + kTcpFlagsAt] = flags & ~kFlagsMovedToLastSegment;
    // The end in layers belongs to the unsegmented packet. The finisher runs last, so a checksum
    // it inserts covers the final header fields.
    IpLayers own = layers;
    own.end = segment.size();
    finish(segment, own, k);
  }
}

std::vector<Frame> SegmentTcp(const Frame& frame, const IpLayers& layers, size_t tcpHeader,
                              size_t mss, const SegmentFinish& finish) {
  std::vector<Frame> segments;
  SegmentTcp(frame, layers, tcpHeader, mss, finish, segments);
  return segments;
}

}  // namespace hwxsim
