// Offload, IPsec and filter test packets, and the test frame of a block by
// its packet type, which leads to them.
#include "diaxpacket_offload.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "diax/diaxapi.h"
#include "diaxhlpr.h"
#include "diaxpacket.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "diaxpacket_fcoe.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_order.h"
#include "hwxdiax_i.h"

namespace {

using diax::Big16;
using diax::Big32;
using diax::Host16;
using diax::SetBig16;
using diax::SetHost16;
using diax::SetHost32;

// ---------------------------------------------------------------------------
// Fields of the header records (host integers at their wire offsets).

constexpr UINT32 kSourcePortOffset = 0;  // TCP, UDP and SCTP
constexpr UINT32 kDestinationPortOffset = 2;
constexpr UINT32 kTcpSequenceOffset = 4;
constexpr UINT32 kTcpAcknowledgementOffset = 8;
constexpr UINT32 kTcpWindowOffset = 14;
constexpr UINT16 kTcpAck = 0x10;
constexpr UINT32 kIpV4FlagsOffset = 6;
constexpr UINT32 kIpV4SourceOffset = 12;
constexpr UINT32 kIpV4DestinationOffset = 16;
constexpr UINT16 kDontFragment = 0x4000;
constexpr UINT32 kIpV6SourceOffset = 8;
constexpr UINT32 kIpV6DestinationOffset = 24;
constexpr UINT32 kEspSpiOffset = 0;
constexpr UINT32 kEspSequenceOffset = 4;
constexpr UINT32 kAhSpiOffset = 4;
constexpr UINT32 kAhSequenceOffset = 8;
constexpr UINT32 kMacBytes = 6;

// The test flow of the offload and IPsec frames.
constexpr UINT16 kTestSourcePort = 1025;
constexpr UINT16 kTestDestinationPort = 23;
constexpr UINT32 kTestSourceIp = 0xC0440001;       // 192.68.0.1
constexpr UINT32 kTestDestinationIp = 0xC0440002;  // 192.68.0.2
constexpr UINT16 kTestWindow = 0x8000;
constexpr UINT32 kIpSecAcknowledgement = 45;

// Offload-mode bits.
constexpr UINT32 kSegmentation = HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSC;

// TCP checksum modes of the record's options.
constexpr UINT32 kFullChecksum = 0;
constexpr UINT32 kPseudoHeaderWithLength = 1;
constexpr UINT32 kPseudoHeaderOnly = 2;

UINT32 OffloadMode(DIAX_ADAPTER_NODE* node) { return HwxGetOffloadMode(node->AdapterHandle); }
bool Has(UINT32 mode, UINT32 bits) { return (mode & bits) != 0; }
bool IsOneOf(UINT32 value, std::initializer_list<UINT32> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

UINT8 PacketTypeOf(const DIAX_TXRX_PARAMETERS* parameters) {
  return static_cast<UINT8>(parameters->PacketFormat >> 16);
}

UINT32 CountOf(DIAX_ADAPTER_NODE* node) {
  return _DiaxGetNumberOfProtocolHeadersAdded(node->PacketInfo);
}
DIAX_PROTOCOL_HEADER& RecordAt(DIAX_ADAPTER_NODE* node, UINT32 index) {
  return node->PacketInfo->ProtocolHeaders[index];
}

bool Usable(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters) {
  return node != nullptr && node->PacketInfo != nullptr && parameters != nullptr;
}

void SetPorts(DIAX_PROTOCOL_HEADER* record, UINT16 source, UINT16 destination) {
  SetHost16(record->Header + kSourcePortOffset, source);
  SetHost16(record->Header + kDestinationPortOffset, destination);
}

// A TCP header of an established flow: ACK, sequence and acknowledgement 1,
// window 0x8000, the node's sequence advanced with each frame.
void SetTcpFlow(DIAX_PROTOCOL_HEADER* record, UINT16 source, UINT16 destination,
                UINT32 checksumMode) {
  UINT8* header = record->Header;
  SetPorts(record, source, destination);
  SetHost32(header + kTcpSequenceOffset, 1);
  SetHost32(header + kTcpAcknowledgementOffset, 1);
  SetHost16(header + DIAX_TCP_OFFSET_FLAGS_OFFSET,
            static_cast<UINT16>(Host16(header + DIAX_TCP_OFFSET_FLAGS_OFFSET) | kTcpAck));
  SetHost16(header + kTcpWindowOffset, kTestWindow);
  record->Options.Tcp.ChecksumMode = checksumMode;
  record->Options.Tcp.AdvanceSequence = 1;
}

void SetIpV4Addresses(DIAX_PROTOCOL_HEADER* record, UINT32 source, UINT32 destination) {
  SetHost32(record->Header + kIpV4SourceOffset, source);
  SetHost32(record->Header + kIpV4DestinationOffset, destination);
}

void SetDontFragment(DIAX_PROTOCOL_HEADER* record) {
  SetHost16(record->Header + kIpV4FlagsOffset, kDontFragment);
}

// Where a layer-2 record holds its destination and its source MAC: the tag
// descriptions (SIA, CTS layer-2) hold the source first.
bool IsTag(UINT32 kind) { return IsOneOf(kind, {DIAX_PACKET_TYPE_SIA, DIAX_PACKET_TYPE_CTS_L2}); }
UINT8* DestinationOf(DIAX_PROTOCOL_HEADER* record) {
  return record->Header + (IsTag(record->HeaderType) ? kMacBytes : 0);
}
const UINT8* SourceOf(DIAX_PROTOCOL_HEADER* record) {
  return record->Header + (IsTag(record->HeaderType) ? 0 : kMacBytes);
}
bool IsLayer2(UINT32 kind) {
  return IsTag(kind) || IsOneOf(kind, {DIAX_PACKET_TYPE_ETH_II, DIAX_PACKET_TYPE_ETH_SNAP,
                                       DIAX_PACKET_TYPE_VLAN_ETH_II});
}

// Addresses a layer-2 record to mac, or to its own source without one.
void AddressTo(DIAX_PROTOCOL_HEADER* record, const UINT8* mac) {
  std::memmove(DestinationOf(record), mac != nullptr ? mac : SourceOf(record), kMacBytes);
}

// ---------------------------------------------------------------------------
// Trailers behind a built frame: the ESP trailer and the CTS layer-3
// trailer, each pad bytes and then 18 bytes: the pad length, one byte of its
// kind and a 16-byte integrity value of zeros.

constexpr UINT32 kTrailerBytes = 18;
constexpr UINT32 kAlignment = 4;

struct TrailerForm {
  std::array<UINT8, kAlignment - 1> PadBytes;
  UINT8 Kind;  // the next-header byte of ESP, the tag's byte of CTS
};

// The pad that brings `covered` bytes to a multiple of 4.
UINT32 PadFor(UINT32 covered) { return (kAlignment - covered % kAlignment) % kAlignment; }

// Tells the adapter that the frame it was last told of carries a trailer:
// its packet context with the IP header length grown and the trailer
// length set.
void CountTrailerInContext(DIAX_ADAPTER_NODE* node, UINT32 ipHeaderGrowth, UINT32 trailer) {
  const HWX_PACKET_CONTEXT_INFO* adapterContext = _DiaxAdapterPacketContext(node);
  if (adapterContext == nullptr) return;
  HWX_PACKET_CONTEXT_INFO context = *adapterContext;
  context.IpHeaderLength = static_cast<UINT16>(context.IpHeaderLength + ipHeaderGrowth);
  context.EspTrailerLength = static_cast<UINT8>(trailer);
  HwxUpdatePacketContextInfo(node->AdapterHandle, &context);
}

// The IPv4 header behind the outermost (Ethernet II) header of a frame in
// network order: its total length grows by `growth`, and a checksum the
// builder inserted is computed again.
void GrowOuterIpV4(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT32 growth) {
  constexpr UINT32 kIhlWords = 0x0F;
  const UINT32 count = CountOf(node);
  const UINT32 offset = RecordAt(node, count - 1).HeaderLength;
  UINT8* ip = frame + offset;
  SetBig16(ip + DIAX_IPV4_TOTAL_LENGTH_OFFSET,
           static_cast<UINT16>(Big16(ip + DIAX_IPV4_TOTAL_LENGTH_OFFSET) + growth));
  if (RecordAt(node, count - 2).Options.IpV4.InsertChecksum != 1) return;
  SetBig16(ip + DIAX_IPV4_CHECKSUM_OFFSET, 0);
  SetBig16(ip + DIAX_IPV4_CHECKSUM_OFFSET, _DiaxInternetChecksum(ip, (ip[0] & kIhlWords) * 4u));
}

// Writes `pad` pad bytes and the trailer behind a built frame of `length`
// bytes, counts it in the adapter's packet context (the IP header length
// grown by ipHeaderGrowth) and in the IPv4 header. Answers the frame length
// with the trailer; 0, nothing written, when it would pass `room`.
UINT32 AppendTrailer(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT32 length, UINT32 room, UINT32 pad,
                     const TrailerForm& form, UINT32 ipHeaderGrowth) {
  const UINT32 bytes = pad + kTrailerBytes;
  if (bytes > room || length > room - bytes) return 0;
  UINT8* at = frame + length;
  std::copy_n(form.PadBytes.begin(), pad, at);
  at[pad] = static_cast<UINT8>(pad);
  at[pad + 1] = form.Kind;
  std::memset(at + pad + 2, 0, kTrailerBytes - 2);
  CountTrailerInContext(node, ipHeaderGrowth, bytes);
  GrowOuterIpV4(node, frame, bytes);
  return length + bytes;
}

// The CTS layer-3 trailer behind a built frame of length bytes (types 20
// and 50): the pad covers the frame less the tag, the pad bytes are 0x0F and
// the kind byte is the low byte of the tag's high register value; the IP
// header length grows by the tag.
UINT32 AppendCtsL3Trailer(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT32 length, UINT32 room) {
  constexpr UINT8 kCtsPadByte = 0x0F;
  const UINT32 tag = _DiaxGetCtsSiaHeaderLength(node, HWX_OFFLOAD_CTS_L3);
  UINT32 tagLength = 0, highLowByte = 0, lowValue = 0;
  _DiaxGetCtsL3HeaderInfo(node->AdapterHandle, &tagLength, &highLowByte, &lowValue);
  const TrailerForm form{{kCtsPadByte, kCtsPadByte, kCtsPadByte}, static_cast<UINT8>(highLowByte)};
  return AppendTrailer(node, frame, length, room, PadFor(length - tag), form, tag);
}

// The ESP trailer of an IPsec frame of length bytes whose transport header
// is of transportKind: pad bytes 0, 1, 2 and the next-header byte; the IP
// header length grows by the trailer.
UINT32 AppendEspTrailer(DIAX_ADAPTER_NODE* node, UINT32 transportKind, UINT8* frame, UINT32 length,
                        UINT32 room) {
  constexpr UINT8 kNoNextHeader = 253;
  const UINT8 next = transportKind == DIAX_PACKET_TYPE_TCP   ? 6
                     : transportKind == DIAX_PACKET_TYPE_UDP ? 17
                                                             : kNoNextHeader;
  const TrailerForm form{{0, 1, 2}, next};
  const UINT32 pad = PadFor(length);
  return AppendTrailer(node, frame, length, room, pad, form, pad + kTrailerBytes);
}

// ---------------------------------------------------------------------------
// The offload frames: per packet type the headers, innermost first, and the
// settings each takes when the offload mode has any of its `When` bits.

struct Step {
  UINT8 Kind;
  UINT32 When = 0;
  UINT8 Value = 0;             // IPv4 InsertChecksum, UDP FullChecksum
  bool TestAddresses = false;  // IPv4: DF and 192.68.0.1 -> 192.68.0.2
};

constexpr UINT32 kTcpSettings = kSegmentation | HWX_OFFLOAD_TCP_TX_CHECKSUM;
constexpr UINT32 kIpV4Settings = kSegmentation | HWX_OFFLOAD_IPV4_TX_CHECKSUM;

constexpr Step Plain(UINT8 kind) { return {kind}; }
constexpr Step kTcp{DIAX_PACKET_TYPE_TCP, kTcpSettings};
constexpr Step kSctp{DIAX_PACKET_TYPE_SCTP, HWX_OFFLOAD_SCTP_TX_CHECKSUM};
constexpr Step kUdp{DIAX_PACKET_TYPE_UDP, HWX_OFFLOAD_UDP_TX_CHECKSUM, 0};
constexpr Step kTunnelUdp{DIAX_PACKET_TYPE_UDP, HWX_OFFLOAD_UDP_TX_CHECKSUM, 1};
// The IPv4 header of a TCP frame and the outer one of a TCP or SCTP tunnel.
constexpr Step kTcpIpV4{DIAX_PACKET_TYPE_IPV4, kIpV4Settings, 0, true};
constexpr Step kTunnelIpV4{DIAX_PACKET_TYPE_IPV4, kIpV4Settings, 1, true};
// The IPv4 header of an SCTP frame.
constexpr Step kSctpIpV4{DIAX_PACKET_TYPE_IPV4, HWX_OFFLOAD_IPV4_TX_CHECKSUM, 0, true};
// The IPv4 headers of a UDP frame and of its tunnel.
constexpr Step kUdpIpV4{DIAX_PACKET_TYPE_IPV4, HWX_OFFLOAD_IPV4_TX_CHECKSUM, 0};
constexpr Step kUdpTunnelIpV4{DIAX_PACKET_TYPE_IPV4, HWX_OFFLOAD_IPV4_TX_CHECKSUM, 1};
constexpr Step kEthII = Plain(DIAX_PACKET_TYPE_ETH_II);
constexpr Step kSnap = Plain(DIAX_PACKET_TYPE_ETH_SNAP);
constexpr Step kVlan = Plain(DIAX_PACKET_TYPE_VLAN_ETH_II);
constexpr Step kCtsL2 = Plain(DIAX_PACKET_TYPE_CTS_L2);
constexpr Step kCtsL3 = Plain(DIAX_PACKET_TYPE_CTS_L3);
constexpr Step kSia = Plain(DIAX_PACKET_TYPE_SIA);
constexpr Step kGre = Plain(DIAX_PACKET_TYPE_GRE);
constexpr Step kVxlan = Plain(DIAX_PACKET_TYPE_VXLAN);

struct OffloadRow {
  UINT8 Type;
  std::array<Step, DIAX_MAX_PROTOCOL_HEADERS> Steps;
  UINT8 Count;
};

constexpr OffloadRow Row(UINT8 type, std::initializer_list<Step> steps) {
  OffloadRow row{type, {}, static_cast<UINT8>(steps.size())};
  std::copy(steps.begin(), steps.end(), row.Steps.begin());
  return row;
}

constexpr std::array kOffloadRows{
    Row(6, {kTcp, kTcpIpV4, kEthII}),
    Row(7, {kTcp, kTcpIpV4, kSnap}),
    Row(19, {kTcp, kTcpIpV4, kCtsL2}),
    Row(20, {kTcp, kCtsL3, kTcpIpV4, kEthII}),
    Row(21, {kTcp, kTcpIpV4, kSia}),
    Row(13, {kTcp, kTcpIpV4, kVlan, kGre, kTunnelIpV4, kVlan}),
    Row(16, {kTcp, kTcpIpV4, kVlan, kVxlan, kTunnelUdp, kTunnelIpV4, kVlan}),
    Row(8, {kUdp, kUdpIpV4, kEthII}),
    Row(9, {kUdp, kUdpIpV4, kSnap}),
    Row(48, {kUdp, kUdpIpV4, kCtsL2}),
    Row(50, {kUdp, kCtsL3, kUdpIpV4, kEthII}),
    Row(51, {kUdp, kUdpIpV4, kSia}),
    Row(14, {kUdp, kUdpIpV4, kVlan, kGre, kUdpTunnelIpV4, kVlan}),
    Row(17, {kUdp, kUdpIpV4, kVlan, kVxlan, kTunnelUdp, kUdpTunnelIpV4, kVlan}),
    Row(15, {kSctp, kSctpIpV4, kVlan, kGre, kTunnelIpV4, kVlan}),
    Row(18, {kSctp, kSctpIpV4, kVlan, kVxlan, kTunnelUdp, kTunnelIpV4, kVlan}),
};

// The packet types that carry the CTS layer-3 trailer.
bool CarriesCtsL3Trailer(UINT8 type) {
  return IsOneOf(
      type, {DIAX_PACKET_TYPE_TCP_CTS_L3_IPV4_ETH_II, DIAX_PACKET_TYPE_UDP_CTS_L3_IPV4_ETH_II});
}

void Apply(DIAX_ADAPTER_NODE* node, const Step& step, DIAX_PROTOCOL_HEADER* record, UINT32 mode) {
  if (IsLayer2(record->HeaderType)) AddressTo(record, node->MacAddress);
  if (!Has(mode, step.When)) return;
  switch (record->HeaderType) {
    case DIAX_PACKET_TYPE_TCP:
      SetTcpFlow(record, kTestSourcePort, kTestDestinationPort,
                 Has(mode, kSegmentation) ? kPseudoHeaderOnly : kPseudoHeaderWithLength);
      break;
    case DIAX_PACKET_TYPE_SCTP:
      SetPorts(record, kTestSourcePort, kTestDestinationPort);
      break;
    case DIAX_PACKET_TYPE_UDP:
      record->Options.Udp.FullChecksum = step.Value;
      break;
    case DIAX_PACKET_TYPE_IPV4:
      if (step.TestAddresses) {
        SetDontFragment(record);
        SetIpV4Addresses(record, kTestSourceIp, kTestDestinationIp);
      }
      record->Options.IpV4.InsertChecksum = step.Value;
      break;
    default:
      break;
  }
}

// Fills the header list with the row's headers; false when one is refused.
bool DescribeOffloadFrame(DIAX_ADAPTER_NODE* node, const OffloadRow& row) {
  const UINT32 mode = OffloadMode(node);
  DiaxClearProtocolInfo(node);
  for (UINT32 at = 0; at < row.Count; ++at) {
    DIAX_PROTOCOL_HEADER* record = DiaxAddProtocol(node, row.Steps[at].Kind);
    if (record == nullptr) return false;
    Apply(node, row.Steps[at], record, mode);
  }
  return true;
}

}  // namespace

UINT16 _DiaxBuildPacketForOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  const UINT8* destination, UINT16 userDataLength,
                                  const void* userData, UINT8* buffer) {
  if (!Usable(node, parameters) || buffer == nullptr) return 0;
  const UINT8 type = PacketTypeOf(parameters);
  const auto* row = std::find_if(kOffloadRows.begin(), kOffloadRows.end(),
                                 [type](const OffloadRow& r) { return r.Type == type; });
  if (row == kOffloadRows.end())
    return _DiaxBuildPacket(node, parameters, destination, userDataLength, userData, buffer);
  if (!DescribeOffloadFrame(node, *row)) return 0;
  const UINT32 length = DiaxBuildProtocolPacket(node, parameters, userData, userDataLength, buffer);
  if (length == 0 || !CarriesCtsL3Trailer(type)) return static_cast<UINT16>(length);
  return static_cast<UINT16>(AppendCtsL3Trailer(node, buffer, length, DIAX_FRAME_BUFFER_BYTES));
}

// ---------------------------------------------------------------------------
// IPsec frames.

namespace {

// The adapter's SA table; NULL without an adapter or a table.
HWX_IPSEC_SA_INFO* SaTableOf(DIAX_ADAPTER_NODE* node) {
  return node->AdapterHandle == nullptr ? nullptr : node->AdapterHandle->IpSecInfo.SaInfo;
}

// The ESP protocol types that carry a trailer the library appends.
bool CarriesEspTrailer(UINT32 protocolType) { return protocolType == 1 || protocolType == 2; }

// Fills the header list of an IPsec frame for the SA (whose sequence number
// s is already advanced); false when a header is refused.
bool DescribeIpSecFrame(DIAX_ADAPTER_NODE* node, const HWX_IPSEC_SA_INFO& sa,
                        const UINT8* destination, UINT32 transportKind, UINT32 mode) {
  DiaxClearProtocolInfo(node);
  DIAX_PROTOCOL_HEADER* transport = DiaxAddProtocol(node, transportKind);
  if (transport == nullptr || transport->HeaderType != transportKind) return false;
  SetPorts(transport, kTestSourcePort, kTestDestinationPort);
  if (transport->HeaderType == DIAX_PACKET_TYPE_TCP) {
    SetHost32(transport->Header + kTcpSequenceOffset, sa.TcpSequenceNo);
    SetHost32(transport->Header + kTcpAcknowledgementOffset, kIpSecAcknowledgement);
    if (Has(mode, HWX_OFFLOAD_TSO)) transport->Options.Tcp.ChecksumMode = kPseudoHeaderOnly;
  }
  const bool esp = sa.ProtocolType != 0;
  DIAX_PROTOCOL_HEADER* security =
      DiaxAddProtocol(node, esp ? DIAX_PACKET_TYPE_IPSEC_ESP : DIAX_PACKET_TYPE_IPSEC_AH);
  if (security == nullptr) return false;
  SetHost32(security->Header + (esp ? kEspSpiOffset : kAhSpiOffset), sa.SpiValue);
  SetHost32(security->Header + (esp ? kEspSequenceOffset : kAhSequenceOffset), sa.SequenceNumber);
  DIAX_PROTOCOL_HEADER* ip = DiaxAddProtocol(node, DIAX_PACKET_TYPE_IPV4);
  if (ip == nullptr) return false;
  SetHost32(ip->Header + kIpV4DestinationOffset, sa.IpAddress[3]);
  if (Has(mode, HWX_OFFLOAD_TSO)) {
    SetHost32(ip->Header + kIpV4SourceOffset, kTestSourceIp);
    ip->Options.IpV4.InsertChecksum = 0;
  }
  DIAX_PROTOCOL_HEADER* ethernet = DiaxAddProtocol(node, DIAX_PACKET_TYPE_ETH_II);
  if (ethernet == nullptr) return false;
  if (destination != nullptr) AddressTo(ethernet, destination);
  return true;
}

// The TCP sequence number of a built IPsec frame (record 0 is its TCP
// header, behind the others); nullopt when there is none.
std::optional<UINT32> BuiltTcpSequence(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32 length) {
  if (RecordAt(node, 0).HeaderType != DIAX_PACKET_TYPE_TCP) return std::nullopt;
  UINT32 offset = 0;
  for (UINT32 index = 1; index < CountOf(node); ++index)
    offset += RecordAt(node, index).HeaderLength;
  if (offset + kTcpAcknowledgementOffset > length) return std::nullopt;
  return Big32(frame + offset + kTcpSequenceOffset);
}

}  // namespace

UINT16 _DiaxBuildIpSecPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             const UINT8* destination, UINT16 userDataLength, const void* userData,
                             UINT32 transportKind, UINT8* buffer) {
  return _DiaxBuildIpSecPacketIn(node, parameters, destination, userDataLength, userData,
                                 transportKind, buffer, DIAX_FRAME_BUFFER_BYTES);
}

UINT16 _DiaxBuildIpSecPacketIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const UINT8* destination, UINT16 userDataLength,
                               const void* userData, UINT32 transportKind, UINT8* buffer,
                               UINT32 room) {
  if (!Usable(node, parameters) || buffer == nullptr) return 0;
  HWX_IPSEC_SA_INFO* table = SaTableOf(node);
  if (table == nullptr) return 0;
  HWX_IPSEC_SA_INFO& sa = table[node->AdapterHandle->IpSecInfo.CurrentSa];
  ++sa.SequenceNumber;
  const UINT32 mode = OffloadMode(node);
  if (!DescribeIpSecFrame(node, sa, destination, transportKind, mode)) return 0;
  _DiaxChooseFrameLength(parameters, DiaxGetHeaderSize(node, DIAX_PACKET_TYPE_HEADER_LIST));
  const UINT32 length =
      _DiaxBuildProtocolPacketIn(node, parameters, userData, userDataLength, buffer, room);
  if (length == 0) return 0;
  if (const std::optional<UINT32> sequence = BuiltTcpSequence(node, buffer, length))
    sa.TcpSequenceNo = *sequence;
  if (!CarriesEspTrailer(sa.ProtocolType) || Has(mode, HWX_OFFLOAD_TSO))
    return static_cast<UINT16>(length);
  return static_cast<UINT16>(AppendEspTrailer(node, transportKind, buffer, length, room));
}

// ---------------------------------------------------------------------------
// Receive-side-scaling frames.

namespace {

// The hash types of the flow table.
bool HashesIpV6(UINT8 hashType) { return IsOneOf(hashType, {3, 4, 5}); }
bool HashesPorts(UINT8 hashType) { return !IsOneOf(hashType, {2, 4, 5}); }

// An IPv6 address of four host words into the record's 16-bit fields, each
// word's high half first.
void SetIpV6Address(DIAX_PROTOCOL_HEADER* record, UINT32 offset, const UINT32 (&address)[4]) {
  for (UINT32 word = 0; word < 4; ++word) {
    SetHost16(record->Header + offset + 4 * word, static_cast<UINT16>(address[word] >> 16));
    SetHost16(record->Header + offset + 4 * word + 2, static_cast<UINT16>(address[word]));
  }
}

bool DescribeRssFrame(DIAX_ADAPTER_NODE* node, const DIAX_RSS_FLOW_ENTRY& flow, const UINT8* mac,
                      UINT32 mode) {
  DiaxClearProtocolInfo(node);
  if (HashesPorts(flow.HashType)) {
    DIAX_PROTOCOL_HEADER* tcp = DiaxAddProtocol(node, DIAX_PACKET_TYPE_TCP);
    if (tcp == nullptr) return false;
    SetTcpFlow(tcp, flow.PortA, flow.PortB, kFullChecksum);
  }
  if (Has(mode, HWX_OFFLOAD_CTS_L3) && DiaxAddProtocol(node, DIAX_PACKET_TYPE_CTS_L3) == nullptr)
    return false;
  if (HashesIpV6(flow.HashType)) {
    DIAX_PROTOCOL_HEADER* ip = DiaxAddProtocol(node, DIAX_PACKET_TYPE_IPV6);
    if (ip == nullptr) return false;
    SetIpV6Address(ip, kIpV6SourceOffset, flow.AddressA);
    SetIpV6Address(ip, kIpV6DestinationOffset, flow.AddressB);
  } else {
    DIAX_PROTOCOL_HEADER* ip = DiaxAddProtocol(node, DIAX_PACKET_TYPE_IPV4);
    if (ip == nullptr) return false;
    SetDontFragment(ip);
    SetIpV4Addresses(ip, flow.AddressA[3], flow.AddressB[3]);
    ip->Options.IpV4.InsertChecksum = 1;
  }
  const UINT32 layer2 = Has(mode, HWX_OFFLOAD_CTS_L2) ? DIAX_PACKET_TYPE_CTS_L2
                        : Has(mode, HWX_OFFLOAD_SIA)  ? DIAX_PACKET_TYPE_SIA
                                                      : DIAX_PACKET_TYPE_ETH_II;
  DIAX_PROTOCOL_HEADER* outer = DiaxAddProtocol(node, layer2);
  if (outer == nullptr) return false;
  AddressTo(outer, mac);
  return true;
}

}  // namespace

UINT16 _DiaxBuildCustomTcpIpPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   const DIAX_RSS_FLOW_ENTRY* table, UINT32 index, const UINT8* mac,
                                   UINT8* buffer) {
  constexpr UINT64 kTypeAndPattern = 0xFFFFFF;
  constexpr UINT64 kRandomPattern = 1;
  if (!Usable(node, parameters) || buffer == nullptr) return 0;
  const UINT32 mode = OffloadMode(node);
  DIAX_RSS_FLOW_ENTRY flow{};
  if (table != nullptr && Has(mode, HWX_OFFLOAD_RSS)) flow = table[index];
  if (!DescribeRssFrame(node, flow, mac, mode)) return 0;
  const UINT64 format = parameters->PacketFormat;
  parameters->PacketFormat =
      (format & ~kTypeAndPattern) | UINT64{DIAX_PACKET_TYPE_HEADER_LIST} << 16 | kRandomPattern;
  const UINT16 length = DiaxBuildProtocolPacket(node, parameters, nullptr, 0, buffer);
  parameters->PacketFormat = format;
  return length;
}

// ---------------------------------------------------------------------------
// Filter frames.

namespace {

// The flow a filter frame carries. Protocol 0 TCP, 1 UDP, 2 SCTP; others
// name no protocol the frames carry.
struct Flow {
  UINT32 Protocol = 0;
  UINT32 SourceIp = 0;
  UINT32 DestinationIp = 0;
  UINT16 SourcePort = 0;
  UINT16 DestinationPort = 0;
};
constexpr std::array<UINT32, 3> kFlowKinds{DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_UDP,
                                           DIAX_PACKET_TYPE_SCTP};
constexpr UINT32 kFlowTypeBits = 3;

Flow FlowOf(const HWX_PATHMARK_FILTER_INFO& filter) {
  const HWX_PSF_INPUT& id = filter.FlowId;
  return {id.FlowType & kFlowTypeBits, id.SourceIp[3], id.DestIp[3], id.SourcePort, id.DestPort};
}
Flow FlowOf(const HWX_5TUPLE_FILTER_INFO& filter) {
  return {filter.ProtocolType, filter.SourceIpaddress, filter.DestIpaddress, filter.SourcePort,
          filter.DestPort};
}

Flow RandomFlow(UINT32 protocol) {
  _DiaxSeedRandomNumberGenerator();
  Flow flow{protocol};
  flow.SourceIp = static_cast<UINT32>(std::rand());
  flow.DestinationIp = static_cast<UINT32>(std::rand());
  flow.SourcePort = static_cast<UINT16>(std::rand());
  flow.DestinationPort = static_cast<UINT16>(std::rand());
  return flow;
}

bool Enabled(UINT16 protocolMask, UINT32 protocol) {
  return protocol < kFlowKinds.size() && (protocolMask >> protocol & 1) != 0;
}
// The next protocol cyclically: TCP, UDP, SCTP, TCP ...
UINT32 NextProtocol(UINT32 protocol) { return protocol + 1 < kFlowKinds.size() ? protocol + 1 : 0; }

// A do-not-match or random flow whose protocol is masked out takes the next
// protocol, or the one after when that is masked out too.
Flow WithEnabledProtocol(Flow flow, UINT16 protocolMask) {
  if (Enabled(protocolMask, flow.Protocol)) return flow;
  flow.Protocol = NextProtocol(flow.Protocol);
  if (!Enabled(protocolMask, flow.Protocol)) flow.Protocol = NextProtocol(flow.Protocol);
  return flow;
}

// The programmed filter `number` of count, or when its protocol is masked
// out the next one cyclically whose protocol is enabled; nullopt when none
// is.
template <class Filter>
std::optional<Flow> ProgrammedFlow(const Filter* filters, UINT32 count, UINT32 number,
                                   UINT16 protocolMask) {
  for (UINT32 step = 0; step < count; ++step) {
    const Flow flow = FlowOf(filters[(number + step) % count]);
    if (Enabled(protocolMask, flow.Protocol)) return flow;
  }
  return std::nullopt;
}

// The header list of a filter frame: the flow's transport header (SCTP with
// a DATA chunk), IPv4 and Ethernet II to the node's own MAC.
void DescribeFilterFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         const Flow& flow) {
  constexpr UINT64 kLowWordBelowPattern = 0xFFFF0000;
  constexpr UINT64 kFormatMarker = 0xFF000000;
  constexpr UINT8 kDataChunkFlags = 7;
  constexpr UINT32 kDataChunkTypeCode = 0;
  parameters->PacketFormat = (parameters->PacketFormat & ~kLowWordBelowPattern) |
                             UINT64{DIAX_PACKET_TYPE_HEADER_LIST} << 16 | kFormatMarker;
  DiaxClearProtocolInfo(node);
  const UINT32 kind = kFlowKinds[flow.Protocol];
  DIAX_PROTOCOL_HEADER* transport = DiaxAddProtocol(node, kind);
  if (transport == nullptr) return;
  SetPorts(transport, flow.SourcePort, flow.DestinationPort);
  if (kind == DIAX_PACKET_TYPE_SCTP)
    DiaxAddSctpChunk(node, parameters, kDataChunkFlags, kDataChunkTypeCode, nullptr, 0);
  DIAX_PROTOCOL_HEADER* ip = DiaxAddProtocol(node, DIAX_PACKET_TYPE_IPV4);
  if (ip == nullptr) return;
  SetIpV4Addresses(ip, flow.SourceIp, flow.DestinationIp);
  DIAX_PROTOCOL_HEADER* ethernet = DiaxAddProtocol(node, DIAX_PACKET_TYPE_ETH_II);
  if (ethernet != nullptr) AddressTo(ethernet, node->MacAddress);
}

// The filter frame of a Pathmark or five-tuple record (Info: HWX_PATHMARK_INFO
// or HWX_5TUPLE_INFO).
template <class Info>
HWX_STATUS SetFilterPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 number,
                           HWX_HW_FILTER_TYPE type, UINT32 offload,
                           Info HWX_ADAPTER_STRUCTURE::*record) {
  if (!Usable(node, parameters) || node->AdapterHandle == nullptr) return HWX_STATUS_SUCCESS;
  Info& info = node->AdapterHandle->*record;
  if (!Has(OffloadMode(node), offload) || info.FilterInfo == nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 count = HwxGetFilterCount(node->AdapterHandle, type);
  number = count == 0 ? 0 : number % count;
  info.CurrentFilter = static_cast<UINT8>(number);
  const UINT16 mask = info.PacketType.ProtocolMask;
  Flow flow;
  switch (info.PacketType.MatchFilter) {
    case HWX_PACKETS_MATCH_FILTER: {
      // A frame already described stays when the filter's protocol is masked
      // out; so does everything when no programmed filter's protocol is
      // enabled.
      if (count == 0) return HWX_STATUS_SUCCESS;
      const Flow programmed = FlowOf(info.FilterInfo[number]);
      if (!Enabled(mask, programmed.Protocol) && CountOf(node) != 0) return HWX_STATUS_SUCCESS;
      const std::optional<Flow> found = ProgrammedFlow(info.FilterInfo, count, number, mask);
      if (!found) return HWX_STATUS_SUCCESS;
      flow = *found;
      break;
    }
    case HWX_PACKETS_DONOT_MATCH_FILTER:
      flow = WithEnabledProtocol(FlowOf(info.DoNotMatchFilter[number % HWX_DO_NOT_MATCH_FILTERS]),
                                 mask);
      break;
    case HWX_PACKETS_RANDOM:
      flow = WithEnabledProtocol(RandomFlow(number % kFlowKinds.size()), mask);
      break;
    default:
      break;  // TCP with zero ports and addresses
  }
  DescribeFilterFrame(node, parameters, flow);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _DiaxSetPMPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            UINT32 filterNumber) {
  return SetFilterPacket(node, parameters, filterNumber, HWX_HW_FILTER_TYPE_FLOW_DIRECTION,
                         HWX_OFFLOAD_PATHMARK, &HWX_ADAPTER_STRUCTURE::PMInfo);
}

HWX_STATUS _DiaxSetTuplePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               UINT32 filterNumber) {
  return SetFilterPacket(node, parameters, filterNumber, HWX_HW_FILTER_TYPE_TUPLE,
                         HWX_OFFLOAD_TUPLE, &HWX_ADAPTER_STRUCTURE::FiveTupleInfo);
}

// ---------------------------------------------------------------------------
// _DiaxBuildPacket.

namespace {

constexpr UINT32 kDebugBuild = 0x20;

UINT16 PatternOf(const DIAX_TXRX_PARAMETERS* parameters) {
  return static_cast<UINT16>(parameters->PacketFormat);
}

constexpr UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr UINT16 kDiagnosticEtherType = 0x8887;
constexpr char kDiagnosticSignature[] = "ADAPTER DIAGNOSTIC";

// The diagnostic test frame's header, host order, then turned round.
void WriteTestFrameHeader(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 length,
                          UINT8* frame) {
  DIAX_NORMAL_PACKET_HEADER header{};
  std::memcpy(header.DestinationAddress, destination != nullptr ? destination : kBroadcast, 6);
  std::memcpy(header.SourceAddress, node->MacAddress, 6);
  header.EtherType = kDiagnosticEtherType;
  std::memcpy(header.Signature, kDiagnosticSignature, sizeof(header.Signature));
  header.Length = length - DIAX_VLAN_TAG_OFFSET;
  header.SequenceNumber = node->PacketInfo->PacketSequenceNumber++;
  std::memcpy(frame, &header, sizeof(header));
  _DiaxArrangeNormalPacketHeaderInNetworkByteOrder(frame);
}

// Packet types 0, 1 and 2.
UINT32 BuildSimple(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                   const UINT8* destination, UINT16 userDataLength, const UINT8* userData,
                   UINT8* frame, UINT32 room) {
  constexpr UINT32 kCrcOffset = offsetof(DIAX_NORMAL_PACKET_HEADER, Crc);
  const UINT8 type = PacketTypeOf(parameters);
  if (parameters->EnableCustomProtocolInfo != 1) DiaxClearProtocolInfo(node);
  const UINT32 headerSize = DiaxGetHeaderSize(node, type);
  const UINT32 length = std::min(_DiaxChooseFrameLength(parameters, headerSize), room);
  std::memset(frame, 0, length);
  UINT32 header = 0;
  if (type == DIAX_PACKET_TYPE_8023) {
    header = DIAX_VLAN_TAG_OFFSET;
    std::memcpy(frame, destination != nullptr ? destination : kBroadcast, 6);
    std::memcpy(frame + 6, node->MacAddress, 6);
    diax::SetBig16(frame + DIAX_ETH_TYPE_OFFSET, static_cast<UINT16>(length - header));
  } else if (type == DIAX_PACKET_TYPE_NORMAL) {
    header = sizeof(DIAX_NORMAL_PACKET_HEADER);
    WriteTestFrameHeader(node, destination, length, frame);
  }
  _DiaxBuildPacketData(node, PatternOf(parameters), frame + header,
                       static_cast<UINT16>(length - header), userData, userDataLength);
  if (type == DIAX_PACKET_TYPE_NORMAL && parameters->CalculatePacketDataCrc == 1) {
    const UINT32 crc = _DiaxCrc32Calculate(frame, static_cast<int>(length));
    for (UINT32 byte = 0; byte < 4; ++byte)
      frame[kCrcOffset + byte] = static_cast<UINT8>(crc >> (24 - 8 * byte));
  }
  return length;
}

UINT32 BuildFcoe(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                 const UINT8* destination, UINT8* frame, UINT32 room) {
  if (parameters->EnableCustomProtocolInfo != 1) DiaxClearProtocolInfo(node);
  DIAX_PROTOCOL_HEADER* record = DiaxAddProtocol(node, PacketTypeOf(parameters));
  if (record == nullptr || record->HeaderType != PacketTypeOf(parameters)) return 0;
  if (destination != nullptr) std::memcpy(record->Header, destination, 6);
  UINT32 crc = 0;
  const UINT32 length = _DiaxBuildFcoeFrameIn(node, parameters, &crc, frame, room);
  ++node->PacketInfo->PacketSequenceNumber;
  return length;
}

}  // namespace

UINT16 _DiaxBuildPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        const UINT8* destination, UINT16 userDataLength, const void* userData,
                        UINT8* buffer) {
  if (node == nullptr || node->PacketInfo == nullptr || parameters == nullptr || buffer == nullptr)
    return 0;
  const bool tagged = parameters->AddFabricTag == 1;
  HWX_PACKET_CONTEXT_INFO* adapterContext = _DiaxAdapterPacketContext(node);
  HwxMaskedDebugPrint(kDebugBuild,
                      tagged ? "Enabling FTAG generation\n" : "DISABLING FTAG generation\n");
  if (adapterContext != nullptr) adapterContext->FabricTagEnabled = tagged ? 1 : 0;
  UINT8* frame = buffer;
  if (tagged) {
    for (UINT32 word = 0; word < 2; ++word)
      for (UINT32 byte = 0; byte < 4; ++byte)
        buffer[word * 4 + byte] =
            static_cast<UINT8>(node->PacketInfo->FabricTag[word] >> (24 - 8 * byte));
    frame += DIAX_FABRIC_TAG_BYTES;
  }
  const UINT32 room = DIAX_FRAME_BUFFER_BYTES - (tagged ? DIAX_FABRIC_TAG_BYTES : 0);
  const auto* data = static_cast<const UINT8*>(userData);
  UINT32 length = 0;
  switch (PacketTypeOf(parameters)) {
    case DIAX_PACKET_TYPE_RAW:
    case DIAX_PACKET_TYPE_8023:
    case DIAX_PACKET_TYPE_NORMAL:
      length = BuildSimple(node, parameters, destination, userDataLength, data, frame, room);
      break;
    case DIAX_PACKET_TYPE_FCOE_128:
    case DIAX_PACKET_TYPE_FCOE_64:
    case DIAX_PACKET_TYPE_FCOE_128_SECOND:
    case DIAX_PACKET_TYPE_FCOE_64_SECOND:
      length = BuildFcoe(node, parameters, destination, frame, room);
      break;
    case DIAX_PACKET_TYPE_IPSEC_AH:
    case DIAX_PACKET_TYPE_IPSEC_ESP:
      length = _DiaxBuildIpSecPacketIn(node, parameters, destination, userDataLength, userData,
                                       DIAX_PACKET_TYPE_TCP, frame, room);
      break;
    case DIAX_PACKET_TYPE_HEADER_LIST:
      length = _DiaxBuildProtocolPacketIn(node, parameters, userData, userDataLength, frame, room);
      break;
    default:
      _DiaxAddCompoundHeader(node, parameters, destination);
      length = _DiaxBuildProtocolPacketIn(node, parameters, userData, userDataLength, frame, room);
      break;
  }
  if (tagged && length != 0) {
    length += DIAX_FABRIC_TAG_BYTES;
    parameters->PacketSize = length;
  }
  return static_cast<UINT16>(length);
}

// ---------------------------------------------------------------------------
// A simple frame through a temporary block.

namespace {

// Byte 3 of a simple frame's packet format; the upper four bytes are 0.
constexpr UINT64 kSimplePacketFormatMarker = 0xFF000000;

}  // namespace

UINT16 _DiaxBuildSimplePacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT8 packetType,
                              UINT16 pattern, UINT32 frameSize, const void* userData,
                              UINT16 userDataLength, UINT8* buffer) {
  if (node == nullptr || buffer == nullptr) return 0;
  DIAX_TXRX_PARAMETERS* parameters = DiaxAllocateTxrxParametersStructure(TRUE);
  if (parameters == nullptr) return 0;
  parameters->PacketSize = frameSize;
  parameters->PacketFormat = pattern | UINT64{packetType} << 16 | kSimplePacketFormatMarker;
  const UINT16 length =
      DiaxBuildPacket(node, parameters, destination, userDataLength, userData, buffer);
  _HwxFreeMemory(parameters, __FILE__, __LINE__);
  return length;
}

// ---------------------------------------------------------------------------
// Test packets.

namespace {

// A destination of all ones: the broadcast address, read as two 32-bit words.
constexpr std::array<UINT8, 8> kBroadcastAddresses{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr const CHAR* kBroadcastText = "FFFFFFFFFFFF";
constexpr UINT32 kMacTextLength = 12;

UINT32 CutToPacketSize(UINT32 length) { return std::min(length, DIAX_FRAME_BUFFER_BYTES); }

int HexDigit(CHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 6-byte address written as exactly 12 hexadecimal characters; false
// for any other text.
bool ParseMacText(const CHAR* text, std::array<UINT8, 6>& mac) {
  if (std::strlen(text) != kMacTextLength) return false;
  for (UINT32 i = 0; i < mac.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    mac[i] = static_cast<UINT8>(high << 4 | low);
  }
  return true;
}

}  // namespace

UINT16 DiaxBuildPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       const UINT8* destination, UINT32 userDataLength, const void* userData,
                       UINT8* buffer) {
  if (node == nullptr || parameters == nullptr || buffer == nullptr) return 0;
  if (destination == nullptr) destination = kBroadcastAddresses.data();
  const UINT16 length =
      _DiaxBuildPacket(node, parameters, destination,
                       static_cast<UINT16>(CutToPacketSize(userDataLength)), userData, buffer);
  return static_cast<UINT16>(CutToPacketSize(length));
}

UINT16 DiaxBuildSimplePacket(DIAX_ADAPTER_NODE* node, const CHAR* destination, UINT8 packetType,
                             UINT16 pattern, UINT32 frameSize, const void* userData,
                             UINT16 userDataLength, UINT8* buffer) {
  if (node == nullptr || buffer == nullptr) return 0;
  std::array<UINT8, 6> mac{};
  if (!ParseMacText(destination != nullptr ? destination : kBroadcastText, mac)) return 0;
  return _DiaxBuildSimplePacket(node, mac.data(), packetType, pattern, frameSize, userData,
                                userDataLength, buffer);
}
