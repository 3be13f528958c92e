// IP packets inside frames, as the simulated controllers' checksum and
// segmentation offloads see them: where an IPv4 or IPv6 packet's layers lie,
// its IPv4 header checksum and its TCP or UDP checksum (or SCTP's CRC-32C)
// inserted or checked, and a TCP packet cut into MSS-sized segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/frames.h"

namespace hwxsim {

constexpr uint8_t kIpProtocolTcp = 6;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint8_t kIpProtocolSctp = 132;
constexpr size_t kIpv4MinimumHeader = 20;
constexpr size_t kIpv6Header = 40;

// A frame's fields as the network carries them, most significant byte
// first, and a word least significant byte first.
inline uint16_t Big16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
inline void SetBig16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}
inline uint32_t Big32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{Big16(bytes, at)} << 16 | Big16(bytes, at + 2);
}
inline void SetBig32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  SetBig16(bytes, at, static_cast<uint16_t>(value >> 16));
  SetBig16(bytes, at + 2, static_cast<uint16_t>(value));
}
inline uint32_t Little32(std::span<const uint8_t> bytes, size_t at) {
  return bytes[at] | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// Where a frame's layers lie.
struct IpLayers {
  size_t ip = 0;  // the IP header
  bool ipv4 = false;
  size_t ipHeader = 0;  // IPv4: its header length (IHL)
  size_t layer4 = 0;    // the layer-4 header
  size_t end = 0;       // the IP packet's end, within the frame
  uint8_t protocol = 0;
  bool fragment = false;
};

// The end of the IP packet at ip by its length field, or the frame's end
// when the field says more.
size_t IpPacketEnd(std::span<const uint8_t> frame, size_t ip, bool ipv4);
// The IPv4 or IPv6 packet of the EtherType at network, and what follows its
// header; IPv6 extension headers are not walked.
std::optional<IpLayers> ParseIpLayers(std::span<const uint8_t> frame, uint16_t etherType,
                                      size_t network);
// The layers of a frame whose EtherType follows the addresses, or one VLAN
// tag behind them.
std::optional<IpLayers> ParsePlainIpLayers(std::span<const uint8_t> frame);

// The layers where a transmit context places them: the IP header at ip, the
// layer-4 header of the protocol at layer4 (the IPv4 header's length by its
// IHL, within that room); nothing when the headers pass the frame or leave
// no room for the fixed IP header.
std::optional<IpLayers> PlacedIpLayers(std::span<const uint8_t> frame, size_t ip, size_t layer4,
                                       bool ipv4, uint8_t protocol);

// The offset of the layer-4 checksum field in its header; 0 for protocols
// without one.
size_t Layer4ChecksumField(uint8_t protocol);
// Whether the packet holds the whole checksum field: two bytes for TCP and
// UDP, the CRC's four for SCTP.
bool Layer4ChecksumFits(const IpLayers& layers);

void InsertIpv4Checksum(std::span<uint8_t> frame, const IpLayers& layers);
// The TCP or UDP checksum over the pseudo-header and the packet, or SCTP's
// CRC-32C (its bytes least significant first, as SCTP places it).
void InsertLayer4Checksum(std::span<uint8_t> frame, const IpLayers& layers);
// The IPv4 header checksum (ip, on an IPv4 packet) and the layer-4 one
// (layer4), each when asked for.
void InsertChecksums(std::span<uint8_t> frame, const IpLayers& layers, bool ip, bool layer4);

// Receive checks: whether an IPv4 header's checksum is wrong; whether the
// packet has a layer-4 checksum the check reaches (not a fragment, the field
// inside the packet), and whether that checksum is wrong (a UDP checksum of
// 0 is none sent; false where none can be checked).
bool Ipv4ChecksumWrong(std::span<const uint8_t> frame, const IpLayers& layers);
bool Layer4Checkable(const IpLayers& layers);
bool Layer4ChecksumWrong(std::span<const uint8_t> frame, const IpLayers& layers);

// The segments of a TCP packet: the headers (through the TCP header of
// tcpHeader bytes) copied before each MSS-sized piece of the payload, each
// with its own IPv4 length and identification (or IPv6 payload length) and
// TCP sequence number; TCP flags 0x02 and 0x08 cleared in the first segment
// of several. finish then completes segment k (its checksums), given the
// segment's own layers.
// Whether a packet can be cut into segments: TCP with a header of
// tcpHeader bytes that holds its checksum field, a payload behind it and an
// MSS that is not 0.
bool Segmentable(std::span<const uint8_t> frame, const IpLayers& layers, size_t tcpHeader,
                 size_t mss);
using SegmentFinish = std::function<void(std::vector<uint8_t>& segment, const IpLayers& layers,
                                         size_t k)>;
// The segments go into segments (resized to their count); a segment without
// a buffer of its own takes one from spare when one is given.
void SegmentTcp(const Frame& frame, const IpLayers& layers, size_t tcpHeader, size_t mss,
                const SegmentFinish& finish, std::vector<Frame>& segments,
                SpareBuffers* spare = nullptr);
std::vector<Frame> SegmentTcp(const Frame& frame, const IpLayers& layers, size_t tcpHeader,
                              size_t mss, const SegmentFinish& finish);

}  // namespace hwxsim
