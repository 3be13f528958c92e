// The packet builder: the steps over a node's header list (lengths, length
// fields, checksums, byte order and the context record), the protocol
// packet built from the list. Its random lengths, payload patterns and frame
// lengths are diaxpacket_data.cpp, the layer-3 offsets of a built frame
// diaxpacket_layer3.cpp; the test frame of a block by its packet type, the
// simple frame and the public packet calls are diaxpacket_offload.cpp.
#include "diaxpacket_builder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxpacket.h"
#include "diaxpacket_checksum.h"
#include "diaxpacket_fcoe.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_order.h"
#include "diaxpacket_write.h"
#include "hwxdiax_i.h"

// ---------------------------------------------------------------------------
// The header list's steps.

namespace {

using diax::Host16;
using diax::Host32;
using diax::SetHost16;
using diax::SetHost32;

constexpr UINT32 kDebugBuild = 0x20;
constexpr UINT32 kDebugFailure = 0x800000;
// Both the 802.3 length step and the padding in BuildFromList work from this value, so a change
// here moves the two together.
constexpr UINT32 kMinimumFrame = 64;
constexpr UINT32 kFcsBytes = 4;

// The packet type sits in bits 16 to 23 of PacketFormat and the cast drops the byte above it:
// 0x01240003 gives 0x24, which is 36.
UINT8 PacketTypeOf(const DIAX_TXRX_PARAMETERS* parameters) {
  return static_cast<UINT8>(parameters->PacketFormat >> 16);
}
// The payload pattern is the low half of PacketFormat: 0x01240003 gives 3.
UINT16 PatternOf(const DIAX_TXRX_PARAMETERS* parameters) {
  return static_cast<UINT16>(parameters->PacketFormat);
}

bool IsOneOf(UINT32 value, std::initializer_list<UINT32> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}
// Kinds 10 and 22 have 128-byte headers, 11 and 23 have 64-byte ones. Test the kind before reading
// Options.Fcoe, since other kinds use other option members.
bool IsFcoeKind(UINT32 kind) { return IsOneOf(kind, {10, 11, 22, 23}); }
// Layer-2 kinds that may append an FCS.
bool HasFcsSwitch(UINT32 kind) { return IsOneOf(kind, {1, 3, 4, 25, 26, 29}); }

DIAX_PACKET_INFO* StoreOf(DIAX_ADAPTER_NODE* node) {
  return node == nullptr ? nullptr : node->PacketInfo;
}
UINT32 CountOf(DIAX_ADAPTER_NODE* node) {
  return _DiaxGetNumberOfProtocolHeadersAdded(StoreOf(node));
}
// Dereferences node and store without a test, so a caller must have checked both for NULL first.
DIAX_PROTOCOL_HEADER* Records(DIAX_ADAPTER_NODE* node) { return node->PacketInfo->ProtocolHeaders; }
// Record 0 is the innermost header, so index + 1 names the next header outwards. Behind the last
// used record the answer is 0, a value none of the tables here lists, which lets callers ask about
// the neighbour of the outermost record without a bounds test of their own.
UINT32 KindAt(DIAX_ADAPTER_NODE* node, UINT32 index) {
  return index < CountOf(node) ? Records(node)[index].HeaderType : 0;
}

// The bytes a frame may grow by behind its length: an FCS for each layer-2
// record that appends one, and the FCoE whole-frame CRC.
UINT32 TrailerReserve(DIAX_ADAPTER_NODE* node) {
  // BuildFromList takes this sum off the buffer room before it fixes the frame length. A tunnel
  // whose inner and outer Ethernet records both append an FCS reserves 8 bytes. The FCoE header
  // CRC is left out because it is stored inside the header.
  UINT32 reserve = 0;
  for (UINT32 index = 0; index < CountOf(node); ++index) {
    const DIAX_PROTOCOL_HEADER& record = Records(node)[index];
    if ((HasFcsSwitch(record.HeaderType) && record.Options.Layer2.AppendFcs == 1) ||
        (IsFcoeKind(record.HeaderType) && record.Options.Fcoe.AppendFrameCrc == 1))
      reserve += kFcsBytes;
  }
  return reserve;
}

// ---- Header lengths.

enum class LengthRule : UINT8 { Fixed, IpV4, IpV6, Ah, Tcp, Sctp, RpcCall, RpcReply, Stored };
// Length is the fixed part of the header and Rule tells HeaderLengthOf what to add to it. The Ah
// and Stored rules do not read Length, hence their zeros.
struct HeaderLengthRow {
  UINT8 Kind;
  LengthRule Rule;
  UINT16 Length;
};
using enum LengthRule;
// A kind without a row here makes _DiaxUpdateAllHeaderLengths stop with an error, so a new header
// kind needs a row before it can be sized.
constexpr std::array kHeaderLengths{
    HeaderLengthRow{1, Fixed, 14},    HeaderLengthRow{3, Fixed, 14},
    HeaderLengthRow{29, Fixed, 14},   HeaderLengthRow{4, Fixed, 22},
    HeaderLengthRow{10, Fixed, 128},  HeaderLengthRow{22, Fixed, 128},
    HeaderLengthRow{11, Fixed, 64},   HeaderLengthRow{23, Fixed, 64},
    HeaderLengthRow{25, Fixed, 18},   HeaderLengthRow{26, Fixed, 26},
    HeaderLengthRow{27, Fixed, 34},   HeaderLengthRow{31, IpV4, 20},
    HeaderLengthRow{32, IpV6, 40},    HeaderLengthRow{33, Ah, 0},
    HeaderLengthRow{34, Fixed, 16},   HeaderLengthRow{36, Tcp, 20},
    HeaderLengthRow{37, Fixed, 8},    HeaderLengthRow{53, Fixed, 8},
    HeaderLengthRow{54, Fixed, 8},    HeaderLengthRow{38, Sctp, 12},
    HeaderLengthRow{39, RpcCall, 24}, HeaderLengthRow{40, RpcReply, 12},
    HeaderLengthRow{41, Stored, 0},   HeaderLengthRow{42, Stored, 0},
    HeaderLengthRow{43, Stored, 0},
};

// Offloads that insert the IP options and extensions themselves.
constexpr UINT32 kOptionOffloads = 0x20000000 | 0x40000000;

// Either of the two offload bits is enough to leave IPv4 options and IPv6 extensions out of the
// header lengths. TCP options do not depend on it.
bool OptionsCounted(DIAX_ADAPTER_NODE* node) {
  return (HwxGetOffloadMode(node->AdapterHandle) & kOptionOffloads) == 0;
}

// Expects index to be a used record and row to be the row of its kind. Variable parts are measured
// from the record itself, so options and chunks must be in place before the lengths are updated.
UINT32 HeaderLengthOf(DIAX_ADAPTER_NODE* node, UINT32 index, const HeaderLengthRow& row) {
  DIAX_PROTOCOL_HEADER& record = Records(node)[index];
  switch (row.Rule) {
    case Fixed:
      return row.Length;
    case IpV4:
      return row.Length + (OptionsCounted(node)
                               ? _DiaxGetLengthOfOptionsAndPadding(
                                     record.Header + DIAX_IP_OPTIONS_OFFSET, nullptr, nullptr)
                               : 0);
    case IpV6:
      return row.Length + (record.Options.IpV6.ExtensionsPresent != 0 && OptionsCounted(node)
                               ? record.Options.IpV6.ExtensionLength
                               : 0);
    case Ah:
      // Depends on the outer neighbour: 36 bytes under IPv4, otherwise 40, which keeps the 8-byte
      // alignment IPv6 asks for. _DiaxUpdateLengthFieldValues writes the matching length byte,
      // counted in 32-bit words minus 2: 36 / 4 - 2 = 7 and 40 / 4 - 2 = 8. Change the two places
      // together.
      return KindAt(node, index + 1) == DIAX_PACKET_TYPE_IPV4 ? 36 : 40;
    case Tcp:
      // TCP shares the options offset constant with IPv4, as both fixed parts are 20 bytes long.
      // With 12 bytes of options and padding the header comes to 32.
      return row.Length + _DiaxGetLengthOfOptionsAndPadding(record.Header + DIAX_IP_OPTIONS_OFFSET,
                                                            nullptr, nullptr);
    case Sctp:
      // The chunks, and with them the user data, count as header. That is why BuildFromList gives
      // an SCTP packet a payload of 0.
      return row.Length + record.Options.Sctp.ChunkLength;
    case RpcCall:
    case RpcReply:
      return row.Length + _DiaxGetLengthOfRpcHeader(node, index);
    case Stored:
      return record.HeaderLength;
  }
  // Reached only by a Rule value outside the enumeration, as the cases above cover each named rule
  // and return.
  return record.HeaderLength;
}

// ---- Byte order.

enum class Towards : UINT8 { Network, Host };

// Converts the header of the record at `at`.
void ArrangeRecord(DIAX_ADAPTER_NODE* node, UINT32 index, UINT8* at, Towards towards) {
  using Arrange = void (*)(UINT8*);
  // One converter for each direction, both working in place on the first byte of the header.
  struct Pair {
    UINT8 Kind;
    Arrange Network, Host;
  };
  static constexpr std::array kPairs{
      Pair{1, _DiaxArrangeEth8023HeaderInNetworkByteOrder,
           _DiaxArrangeEth8023HeaderInHostByteOrder},
      Pair{3, _DiaxArrangeEthIIHeaderInNetworkByteOrder, _DiaxArrangeEthIIHeaderInHostByteOrder},
      Pair{4, _DiaxArrangeEth8023SnapHeaderInNetworkByteOrder,
           _DiaxArrangeEth8023SnapHeaderInHostByteOrder},
      Pair{25, _DiaxArrangeVLanTaggedEthIIHeaderInNetworkByteOrder,
           _DiaxArrangeVLanTaggedEthIIHeaderInHostByteOrder},
      Pair{26, _DiaxArrangeVLanTaggedEthSnapHeaderInNetworkByteOrder,
           _DiaxArrangeVLanTaggedEthSnapHeaderInHostByteOrder},
      Pair{27, _DiaxArrangePtpV2MessageHeaderInNetworkByteOrder,
           _DiaxArrangePtpV2MessageHeaderInHostByteOrder},
      Pair{29, _DiaxArrangeEth8023HeaderInNetworkByteOrder,
           _DiaxArrangeEth8023HeaderInHostByteOrder},
      Pair{30, _DiaxArrangeEth8023LlcHeaderInNetworkByteOrder,
           _DiaxArrangeEth8023LlcHeaderInHostByteOrder},
      Pair{31, _DiaxArrangeIpV4HeaderInNetworkByteOrder, _DiaxArrangeIpV4HeaderInHostByteOrder},
      Pair{32, _DiaxArrangeIpV6HeaderInNetworkByteOrder, _DiaxArrangeIpV6HeaderInHostByteOrder},
      Pair{33, _DiaxArrangeIpSecAhHeaderInNetworkByteOrder,
           _DiaxArrangeIpSecAhHeaderInHostByteOrder},
      Pair{34, _DiaxArrangeIpSecEspHeaderInNetworkByteOrder,
           _DiaxArrangeIpSecEspHeaderInHostByteOrder},
      Pair{35, _DiaxArrangeIcmpV4EchoHeaderInNetworkByteOrder,
           _DiaxArrangeIcmpV4EchoHeaderInHostByteOrder},
      Pair{36, _DiaxArrangeTcpHeaderInNetworkByteOrder, _DiaxArrangeTcpHeaderInHostByteOrder},
      Pair{37, _DiaxArrangeUdpHeaderInNetworkByteOrder, _DiaxArrangeUdpHeaderInHostByteOrder},
      // One swap each way.
      Pair{53, _DiaxArrangeGreHeaderInNetworkByteOrder, _DiaxArrangeGreHeaderInNetworkByteOrder},
      Pair{10, _DiaxArrangeFcoeFrameInNetworkByteOrder, _DiaxArrangeFcoeFrameInHostByteOrder},
      Pair{11, _DiaxArrangeFcoeFrameInNetworkByteOrder, _DiaxArrangeFcoeFrameInHostByteOrder},
      Pair{22, _DiaxArrangeFcoeFrameInNetworkByteOrder, _DiaxArrangeFcoeFrameInHostByteOrder},
      Pair{23, _DiaxArrangeFcoeFrameInNetworkByteOrder, _DiaxArrangeFcoeFrameInHostByteOrder},
  };
  const DIAX_PROTOCOL_HEADER& record = Records(node)[index];
  const UINT32 kind = record.HeaderType;
  const bool toNetwork = towards == Towards::Network;
  // RPC over TCP carries a record mark that RPC over UDP lacks, so the NFS converters have to be
  // told whether TCP is the next header outwards.
  const BOOLEAN recordMarked = KindAt(node, index + 1) == DIAX_PACKET_TYPE_TCP;
  switch (kind) {
    case DIAX_PACKET_TYPE_SCTP:
      // The length is passed along because the chunks inside the header are of varying number and
      // size. HeaderLength must therefore be current when the order is changed.
      return toNetwork ? _DiaxArrangeSctpHeaderInNetworkByteOrder(at, record.HeaderLength)
                       : _DiaxArrangeSctpHeaderInHostByteOrder(at, record.HeaderLength);
    case DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST:
      return toNetwork ? _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(at, recordMarked)
                       : _DiaxArrangeNfsV4WriteRequestHeaderInHostByteOrder(at, recordMarked);
    case DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE:
      return toNetwork ? _DiaxArrangeNfsV4ReadResponseHeaderInNetworkByteOrder(at, recordMarked)
                       : _DiaxArrangeNfsV4ReadResponseHeaderInHostByteOrder(at, recordMarked);
    case DIAX_PACKET_TYPE_CTS_L3:
      return _DiaxArrangeCtsL3HeaderInNetworkByteOrder(node->AdapterHandle, at);
    default:
      break;
  }
  // A kind found neither in the switch nor in the table, such as 54, keeps its bytes as they are.
  for (const Pair& pair : kPairs)
    if (pair.Kind == kind) return (toNetwork ? pair.Network : pair.Host)(at);
}

// Converts records last..first (outermost first) of a frame that starts with
// record `last`; answers the offset behind record `first`.
UINT32 Reorder(DIAX_ADAPTER_NODE* node, UINT32 first, UINT32 last, UINT8* frame, Towards towards) {
  // Positions come from the stored HeaderLength values, not from the frame, so the lengths must be
  // up to date. For Ethernet (14), IPv4 (20) and UDP (8) as records 2, 1 and 0, the headers are
  // converted at 0, 14 and 34 and the answer is 42.
  UINT32 offset = 0;
  // Counting down from last + 1 with the test before the decrement lets the unsigned index reach
  // record 0. It also makes an empty range harmless: with last one below first, or wrapped round
  // from 0 - 1, the loop body does not run and the answer is 0.
  for (UINT32 index = last + 1; index-- > first;) {
    ArrangeRecord(node, index, frame + offset, towards);
    offset += Records(node)[index].HeaderLength;
  }
  return offset;
}

// A count of 0 is refused because count - 1 would wrap. The frame has to begin with the header of
// record count - 1.
HWX_STATUS ReorderAll(DIAX_ADAPTER_NODE* node, UINT32 count, UINT8* frame, Towards towards) {
  if (node == nullptr || node->PacketInfo == nullptr || count < 1 ||
      count > DIAX_MAX_PROTOCOL_HEADERS || frame == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  Reorder(node, 0, count - 1, frame, towards);
  return HWX_STATUS_SUCCESS;
}

// ---- Checksums.

// Stores a 16-bit checksum in the record and the frame.
HWX_STATUS Store16(DIAX_PROTOCOL_HEADER& record, UINT32 fieldOffset, UINT8* frame, UINT16 offset,
                   UINT16 value) {
  // The checksum routines report the place of the field through offset, and 0 means they gave
  // none. It cannot be a real place, since a checksum field does not start a frame. The caller
  // turns this status into a failed build.
  if (offset == 0) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // The record and the frame both receive the value, which keeps the stored header equal to the
  // one in the frame. Both are still in host order at this point; the final Reorder converts the
  // frame.
  SetHost16(record.Header + fieldOffset, value);
  SetHost16(frame + offset, value);
  return HWX_STATUS_SUCCESS;
}

// The SCTP CRC of records start..end-1 with the SCTP record at `index`: the
// frame in network order for it, then back.
HWX_STATUS StoreSctpCrc(DIAX_ADAPTER_NODE* node, UINT32 end, UINT32 start, UINT32 index,
                        UINT8* frame, UINT32 length) {
  constexpr UINT32 kChecksumOffset = 8;
  // The first call converts the headers around SCTP and so yields the offset of the SCTP header,
  // 34 behind Ethernet and a plain IPv4 header. The second converts SCTP and whatever lies inside
  // it. Together they cover start to end - 1 once, and with SCTP outermost the first call converts
  // nothing and gives 0.
  const UINT32 sctp = Reorder(node, index + 1, end - 1, frame, Towards::Network);
  Reorder(node, start, index, frame + sctp, Towards::Network);
  const UINT32 crc = _DiaxGetSctpChecksumAt(frame, sctp, length);
  // The headers go back to host order because the remaining checksum steps and the final
  // conversion expect it. The CRC is stored after this, so it is not swapped by the way back.
  Reorder(node, start, end - 1, frame, Towards::Host);
  SetHost32(Records(node)[index].Header + kChecksumOffset, crc);
  SetHost32(frame + sctp + kChecksumOffset, crc);
  return HWX_STATUS_SUCCESS;
}

// The CRC of the FCoE headers (88 bytes of the 128-byte form, 24 of the
// 64-byte form from offset 32) at 120 or 56.
void StoreFcoeHeaderCrc(const DIAX_PROTOCOL_HEADER& record, UINT8* frame) {
  constexpr UINT32 kFcStart = 32;
  const bool longForm = IsOneOf(record.HeaderType, {10, 22});
  const UINT32 covered = longForm ? 88 : 24;
  // Unlike the 16-bit checksums, this value goes into the frame alone and the record is not
  // updated. The frame must start with the FCoE header, as the offsets count from its first byte.
  SetHost32(frame + kFcStart + covered,
            _DiaxCrc32Calculate(frame + kFcStart, static_cast<int>(covered)));
}

// ---- The context record.

void CountContext(DIAX_ADAPTER_NODE* node, UINT32 index, HWX_PACKET_CONTEXT_INFO& context,
                  UINT32& s, UINT32& t, bool& tunnel) {
  // Adds one record to the context; the caller runs from the outermost header inwards. s collects
  // the header bytes that PayLength leaves out, t the offset at which a TCP header would start.
  // For Ethernet 14, IPv4 20 and TCP 20 in a 1,514-byte frame, t is 34 at TCP, s ends at 54 and
  // PayLength is 1,460.
  const DIAX_PROTOCOL_HEADER& record = Records(node)[index];
  const UINT32 length = record.HeaderLength;
  const auto mac = [&] {
    context.MacLength = static_cast<UINT16>(context.MacLength + length);
    s += length;
    t += length;
  };
  const auto ip = [&] {
    context.IpHeaderLength = static_cast<UINT16>(context.IpHeaderLength + length);
    s += length;
    t += length;
  };
  // Moves neither s nor t. TCP adds its length to s itself, while UDP and SCTP headers stay part
  // of PayLength: 1,514 bytes with 34 in front of UDP give 1,480.
  const auto l4 = [&](UINT16 flags, UINT16 type) {
    context.PacketType |= flags;
    context.L4PacketType = type;
    context.L4HeaderLength = static_cast<UINT16>(context.L4HeaderLength + length);
  };
  switch (record.HeaderType) {
    case 3:
      context.PacketType |= 0x40;
      mac();
      break;
    case 4:
    case 26:
      context.SnapIndication = 1;
      mac();
      break;
    case 25:
    case 29:
    case 30:
      mac();
      // Once a GRE or VXLAN header has been passed, the inner layer-2 header also counts as
      // tunnel. With VXLAN 8, UDP 8 and an inner tagged Ethernet header of 18 bytes, TunnelLength
      // is 34.
      if (tunnel) context.TunnelLength = static_cast<UINT8>(context.TunnelLength + length);
      break;
    case 27:
      context.IpHeaderLength = static_cast<UINT16>(context.IpHeaderLength + length);
      s += length;
      t += 2 * length;
      break;
    case 31:
      context.PacketType |= 0x02;
      // OuterIpLength is taken from the first IP header only, which is why the test comes before
      // the assignment below. IpHeaderLength is then replaced, not added to: an outer header of 20
      // and an inner one of 24 leave 20 and 24. An AH or ESP header further in adds to the 24.
      if (context.IpHeaderLength == 0) context.OuterIpLength = static_cast<UINT8>(length);
      context.IpHeaderLength = static_cast<UINT16>(length);
      context.IpPacketType = 1;
      s += length;
      t += length;
      break;
    case 32:
      context.PacketType |= 0x04;
      context.IpPacketType = 0;
      ip();
      break;
    case 33:
    case 34:
      ip();
      break;
    case 36:
      l4(0x10, 1);
      // t still holds the bytes in front of the TCP header here, so the start is the header's own
      // offset and the second value points at the checksum field inside it.
      context.TcpChecksumStart = static_cast<UINT16>(t);
      context.TcpChecksumOffset = static_cast<UINT16>(t + DIAX_TCP_CHECKSUM_OFFSET);
      context.Mss = record.Options.Tcp.Mss;
      s += length;
      break;
    case 37:
      l4(0x20, 0);
      break;
    case 12:
    case 38:
    case 49:
    case 52:
      l4(0x30, 2);
      break;
    case 41:
      context.PacketType |= 0x400;
      mac();
      break;
    case 42:
      context.PacketType |= 0x100;
      mac();
      break;
    case 43:
      context.PacketType |= 0x200;
      s += length;
      t += length;
      break;
    case 53:
      context.PacketType |= 0x800;
      context.TunnelLength = static_cast<UINT8>(context.TunnelLength + length);
      tunnel = true;
      break;
    case 54:
      // The record at index + 1 is the UDP header carrying VXLAN. Its length is added here because
      // the UDP case does not touch TunnelLength; a VXLAN record at the outer end of the list adds
      // 0.
      context.PacketType |= 0x1000;
      context.TunnelLength = static_cast<UINT8>(
          context.TunnelLength + length +
          (index + 1 < CountOf(node) ? Records(node)[index + 1].HeaderLength : 0));
      tunnel = true;
      break;
    // Kinds not listed, such as the NFS headers 39 and 40, leave the context alone and so count as
    // payload.
    default:
      break;
  }
}

}  // namespace

// Writes HeaderLength in the records, which the later steps use to find their way through the
// frame, so it has to come first. The walk may go innermost first because AH looks at the kind of
// its outer neighbour, not at its length.
HWX_STATUS _DiaxUpdateAllHeaderLengths(DIAX_ADAPTER_NODE* node, UINT16* total) {
  if (node == nullptr || node->PacketInfo == nullptr || total == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 sum = 0;
  for (UINT32 index = 0; index < CountOf(node); ++index) {
    DIAX_PROTOCOL_HEADER& record = Records(node)[index];
    const auto* row =
        std::find_if(kHeaderLengths.begin(), kHeaderLengths.end(),
                     [&](const HeaderLengthRow& r) { return r.Kind == record.HeaderType; });
    // The walk ends at a kind without a rule. Its stored length still enters *total, but the
    // records further out are neither sized nor counted.
    if (row == kHeaderLengths.end()) {
      sum += record.HeaderLength;
      *total = static_cast<UINT16>(sum);
      return record.HeaderType == DIAX_PACKET_TYPE_8023_LLC
                 ? HWX_STATUS_NOT_IMPLEMENTED
                 : _DiaxMakeCode(DIAX_HEADER_TYPE_INVALID);
    }
    record.HeaderLength = HeaderLengthOf(node, index, *row);
    sum += record.HeaderLength;
  }
  *total = static_cast<UINT16>(sum);
  return HWX_STATUS_SUCCESS;
}

namespace {

// Whether a GRE or VXLAN header lies outside the record at index.
bool InsideTunnel(DIAX_ADAPTER_NODE* node, UINT32 index) {
  // Starts one record further out, so a tunnel header is not inside itself and the headers around
  // it are not either.
  for (UINT32 outer = index + 1; outer < CountOf(node); ++outer)
    if (IsOneOf(KindAt(node, outer), {DIAX_PACKET_TYPE_GRE, DIAX_PACKET_TYPE_VXLAN})) return true;
  return false;
}

}  // namespace

// Walks from the innermost record outwards while v grows from the payload length to the length at
// the current layer. With a payload of 100, UDP stores 108, IPv4 stores 128, and v leaves through
// *length as 128. HeaderLength must be current, and the fields are written to the records in host
// order, not to a frame.
HWX_STATUS _DiaxUpdateLengthFieldValues(DIAX_ADAPTER_NODE* node, UINT32 count, UINT32* length) {
  constexpr UINT32 kSnapLengthBias = 8;
  constexpr UINT32 kPtpLengthOffset = 2;
  constexpr UINT32 kPtpLengthBias = 30;
  constexpr UINT32 kIpV6PayloadLengthOffset = 4;
  constexpr UINT32 kUdpLengthOffset = 4;
  constexpr UINT32 kAhLengthOffset = 1;
  constexpr UINT32 kNfsWriteDataLength =
      DIAX_NFS_WRITE_BODY + offsetof(DIAX_NFSV4_WRITE_BODY, DataLength);
  constexpr UINT32 kNfsReadDataLength =
      DIAX_NFS_READ_BODY + offsetof(DIAX_NFSV4_READ_BODY, DataLength);
  if (node == nullptr || node->PacketInfo == nullptr || length == nullptr ||
      count > DIAX_MAX_PROTOCOL_HEADERS)
    return HWX_STATUS_INVALID_PARAMETER;
  // Kept apart from v because the SCTP case has to take the payload out again.
  const UINT32 payload = *length;
  UINT32 v = payload;
  // An 802.3 length field counts a frame raised to the minimum.
  const auto raiseToMinimum = [&v](UINT8* field) {
    // Adds the same amount to the field and to v. With 30 bytes behind a 14-byte header the field
    // holds 30 and v is 44; both rise by 20, giving a field of 50 in a frame of 64.
    if (v >= kMinimumFrame) return;
    SetHost16(field, static_cast<UINT16>(Host16(field) + kMinimumFrame - v));
    v = kMinimumFrame;
  };
  for (UINT32 index = 0; index < count; ++index) {
    DIAX_PROTOCOL_HEADER& record = Records(node)[index];
    UINT8* header = record.Header;
    const UINT32 bytes = record.HeaderLength;
    switch (record.HeaderType) {
      case 1:
      case 29:
        // The length field counts what follows the header, so it is set before v takes in the
        // header's own bytes.
        SetHost16(header + DIAX_ETH_TYPE_OFFSET, static_cast<UINT16>(v));
        v += bytes;
        raiseToMinimum(header + DIAX_ETH_TYPE_OFFSET);
        break;
      case 4:
      case 26: {
        UINT8* field =
            header + (record.HeaderType == 4 ? DIAX_ETH_TYPE_OFFSET : DIAX_VLAN_INNER_TYPE_OFFSET);
        // The LLC and SNAP bytes, 3 and 5, lie behind the length field and are counted by it,
        // though they belong to this record. In kind 26 the field sits behind the VLAN tag.
        SetHost16(field, static_cast<UINT16>(v + kSnapLengthBias));
        v += bytes;
        raiseToMinimum(field);
        break;
      }
      case 3:
      case 25:
        // These two kinds hold a protocol number where 802.3 has a length, and it is derived from
        // the list around the record. Inserting or removing a header therefore requires this step
        // to run again.
        SetHost16(
            header + (record.HeaderType == 3 ? DIAX_ETH_TYPE_OFFSET : DIAX_VLAN_INNER_TYPE_OFFSET),
            _DiaxGetHigherProtocolValueEthII(node, index));
        // Inside a tunnel the frame is payload of the headers around it.
        if (InsideTunnel(node, index)) v += bytes;
        break;
      case 27:
        SetHost16(header + kPtpLengthOffset, static_cast<UINT16>(v + kPtpLengthBias));
        v += bytes;
        break;
      case 31:
        SetHost16(header + DIAX_IPV4_TOTAL_LENGTH_OFFSET, static_cast<UINT16>(v + bytes));
        // Stores the header length in 32-bit words in the low half of the first byte, which is
        // bits 8 to 11 of the host-order word. With 4 bytes of options, 24 / 4 = 6 turns 0x4500
        // into 0x4600. The mask keeps the version and the second byte.
        SetHost16(header, static_cast<UINT16>((Host16(header) & 0xF0FF) | (bytes / 4 & 0xF) << 8));
        v += bytes;
        break;
      case 32:
        SetHost16(header + kIpV6PayloadLengthOffset, static_cast<UINT16>(v));
        v += bytes;
        break;
      case 33:
        // Has to agree with the 36 and 40 bytes that HeaderLengthOf gives the same record. With
        // another neighbour outside, the byte is left as it was.
        if (KindAt(node, index + 1) == DIAX_PACKET_TYPE_IPV4) header[kAhLengthOffset] = 7;
        if (KindAt(node, index + 1) == DIAX_PACKET_TYPE_IPV6) header[kAhLengthOffset] = 8;
        v += bytes;
        break;
      case 34:
      case 43:
      // A tunnel header counts in the lengths of the headers around it.
      case 53:
      case 54:
        v += bytes;
        break;
      case 36:
        // The data offset fills the top four bits, in 32-bit words: a 32-byte header gives 8,
        // stored as 0x8000. The mask keeps the flags in the low 12 bits.
        SetHost16(header + DIAX_TCP_OFFSET_FLAGS_OFFSET,
                  static_cast<UINT16>((Host16(header + DIAX_TCP_OFFSET_FLAGS_OFFSET) & 0x0FFF) |
                                      (bytes / 4 & 0xF) << 12));
        v += bytes;
        break;
      case 37:
        SetHost16(header + kUdpLengthOffset, static_cast<UINT16>(v + bytes));
        v += bytes;
        break;
      case 38:
        // The SCTP header length already holds the chunk data, so the payload is taken out to
        // avoid counting it twice. With SCTP innermost, a payload of 100 and a header of 128, v
        // becomes 128. BuildFromList passes a payload of 0, which leaves a plain addition.
        v += bytes - payload;
        break;
      case 39:
        // The data length counts what lies inside the NFS header, so it is stored before v takes
        // in the header. The read response below follows the same order.
        SetHost32(header + kNfsWriteDataLength, v);
        v += bytes;
        break;
      case 40:
        SetHost32(header + kNfsReadDataLength, v);
        v += bytes;
        break;
      // These kinds get no length field here and add nothing to v, so headers around them do not
      // count them.
      case 10:
      case 11:
      case 22:
      case 23:
      case 41:
      case 42:
        break;
      default:
        *length = v;
        return HWX_STATUS_NOT_IMPLEMENTED;
    }
  }
  *length = v;
  return HWX_STATUS_SUCCESS;
}

// Runs from the outermost record inwards, each writer starting at the offset the one before it
// left. A missing writer or a failed one ends the loop, and the caller recognises that by an
// answer smaller than the total header length. *frameLength goes in as the planned length and
// comes out as the writers left it.
UINT32 _DiaxBuildPacketHeaders(DIAX_ADAPTER_NODE* node, UINT8* buffer, UINT32* frameLength) {
  struct Writer {
    UINT8 Kind;
    DIAX_BUILD_AND_VALIDATE Build;
  };
  // A kind that is to appear in a header-list packet needs a row here as well as in
  // kHeaderLengths.
  static constexpr std::array kWriters{
      Writer{3, _DiaxBuildAndValidateEthIIHeader},
      Writer{4, _DiaxBuildAndValidateEth8023SnapHeader},
      Writer{25, _DiaxBuildAndValidateVLanTaggedEthIIHeader},
      Writer{26, _DiaxBuildAndValidateVLanTaggedEthSnapHeader},
      Writer{27, _DiaxBuildAndValidatePtpV2MessageHeader},
      Writer{29, _DiaxBuildAndValidateEth8023RawHeader},
      Writer{30, _DiaxBuildAndValidateEth8023LlcHeader},
      Writer{31, _DiaxBuildAndValidateIpV4Header},
      Writer{32, _DiaxBuildAndValidateIpV6Header},
      Writer{33, _DiaxBuildAndValidateIpSecAhHeader},
      Writer{34, _DiaxBuildAndValidateIpSecEspHeader},
      Writer{35, _DiaxBuildAndValidateIcmpV4EchoHeader},
      Writer{36, _DiaxBuildAndValidateTcpHeader},
      Writer{37, _DiaxBuildAndValidateUdpHeader},
      Writer{38, _DiaxBuildAndValidateSctpHeader},
      Writer{39, _DiaxBuildAndValidateNfsV4WriteRequestHeader},
      Writer{40, _DiaxBuildAndValidateNfsV4ReadResponseHeader},
      Writer{41, _DiaxBuildAndValidateSiaHeader},
      Writer{42, _DiaxBuildAndValidateCtsL2Header},
      Writer{43, _DiaxBuildAndValidateCtsL3Header},
      Writer{53, _DiaxBuildAndValidateGreHeader},
      Writer{54, _DiaxBuildAndValidateVxlanHeader},
  };
  if (node == nullptr || node->PacketInfo == nullptr || buffer == nullptr || frameLength == nullptr)
    return 0;
  DIAX_HEADER_WRITE_CONTEXT context{node, 0, *frameLength};
  UINT32 offset = 0;
  for (UINT32 index = CountOf(node); index-- > 0;) {
    DIAX_PROTOCOL_HEADER& record = Records(node)[index];
    const auto* writer = std::find_if(kWriters.begin(), kWriters.end(),
                                      [&](const Writer& w) { return w.Kind == record.HeaderType; });
    if (writer == kWriters.end()) {
      _DiaxMakeCode(DIAX_HEADER_TYPE_INVALID);
      break;
    }
    // The writer moves offset past the header, so its start is saved for the sequence number
    // below.
    const UINT32 at = offset;
    if (writer->Build(&record, buffer, &offset, &context) != HWX_STATUS_SUCCESS) {
      if (record.HeaderType == DIAX_PACKET_TYPE_SCTP)
        HwxMaskedDebugPrint(kDebugBuild, "Sctp packet header build error\n");
      break;
    }
    // Sets the store's number to the one following this segment's last byte. In a 1,514-byte frame
    // with TCP at 34 and a 20-byte header, 1,460 bytes follow, so 1000 becomes 2460. *frameLength
    // still holds the planned length here, and padding added later by BuildFromList is not
    // counted.
    if (record.HeaderType == DIAX_PACKET_TYPE_TCP && record.Options.Tcp.AdvanceSequence == 1) {
      constexpr UINT32 kSequenceOffset = 4;
      node->PacketInfo->TcpSequenceNumber =
          Host32(record.Header + kSequenceOffset) + (*frameLength - at - record.HeaderLength);
    }
  }
  *frameLength = context.FrameLength;
  return offset;
}

// Handles records start to end - 1, innermost first, so that an FCS is computed after the
// checksums further in have been stored. The frame must begin with record end - 1 and hold these
// headers in host order. *length grows with each FCS appended and is set to 0 when a step fails.
HWX_STATUS _DiaxUpdateChecksumFieldValues(DIAX_ADAPTER_NODE* node, UINT32 end, UINT32 start,
                                          UINT8* frame, UINT32* length) {
  if (node == nullptr || node->PacketInfo == nullptr || frame == nullptr || length == nullptr ||
      end > CountOf(node))
    return HWX_STATUS_INVALID_PARAMETER;
  bool udpSeen = false, udpFull = false;
  for (UINT32 index = start; index < end; ++index) {
    DIAX_PROTOCOL_HEADER& record = Records(node)[index];
    const UINT32 kind = record.HeaderType;
    UINT16 offset = 0;
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    if (HasFcsSwitch(kind) && record.Options.Layer2.AppendFcs == 1) {
      // Writes 4 bytes behind the frame, which the caller must have left free; BuildFromList does
      // so through TrailerReserve.
      SetHost32(frame + *length, _DiaxCrc32Calculate(frame, static_cast<int>(*length)));
      *length += kFcsBytes;
    } else if (IsFcoeKind(kind)) {
      // The header CRC goes in first because the whole-frame CRC covers it.
      if (record.Options.Fcoe.InsertHeaderCrc == 1) StoreFcoeHeaderCrc(record, frame);
      if (record.Options.Fcoe.AppendFrameCrc == 1)
        SetHost32(frame + *length, _DiaxCrc32Calculate(frame, static_cast<int>(*length)));
    } else if (kind == DIAX_PACKET_TYPE_IPV4 && record.Options.IpV4.InsertChecksum == 1) {
      const UINT16 checksum = _DiaxGetIpV4Checksum(node, frame, &offset);
      status = Store16(record, DIAX_IPV4_CHECKSUM_OFFSET, frame, offset, checksum);
    } else if (kind == DIAX_PACKET_TYPE_TCP) {
      const UINT16 checksum =
          _DiaxGetTcpChecksum(node, frame, &offset, record.Options.Tcp.ChecksumMode, *length);
      status = Store16(record, DIAX_TCP_CHECKSUM_OFFSET, frame, offset, checksum);
    } else if (kind == DIAX_PACKET_TYPE_UDP) {
      udpSeen = true;
      udpFull = record.Options.Udp.FullChecksum == 1;
      const UINT16 checksum = _DiaxGetUdpChecksum(node, frame, &offset, *length, udpFull ? 0 : 1);
      status = Store16(record, DIAX_UDP_CHECKSUM_OFFSET, frame, offset, checksum);
    } else if (kind == DIAX_PACKET_TYPE_SCTP && (!udpSeen || udpFull)) {
      status = StoreSctpCrc(node, end, start, index, frame, *length);
    }
    // The first failure ends the walk. Checksums already stored stay in the records and the frame,
    // and the length of 0 marks the frame as unusable.
    if (status != HWX_STATUS_SUCCESS) {
      *length = 0;
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// Nothing in the frame tells which order it is in, so the caller has to know that its headers are
// still in host order.
HWX_STATUS _DiaxReorderPacketInNetworkByteOrder(DIAX_ADAPTER_NODE* node, UINT32 count,
                                                UINT8* frame) {
  return ReorderAll(node, count, frame, Towards::Network);
}

HWX_STATUS _DiaxReorderPacketInHostByteOrder(DIAX_ADAPTER_NODE* node, UINT32 count, UINT8* frame) {
  return ReorderAll(node, count, frame, Towards::Host);
}

HWX_STATUS _DiaxUpdatePacketContextInfo(DIAX_ADAPTER_NODE* node, HWX_PACKET_CONTEXT_INFO* context,
                                        UINT32 frameLength, UINT32 count) {
  constexpr UINT16 kIpV4ChecksumOffset = 10;
  if (node == nullptr || node->PacketInfo == nullptr || context == nullptr || count < 1 ||
      count > DIAX_MAX_PROTOCOL_HEADERS)
    return HWX_STATUS_INVALID_PARAMETER;
  // Only some of the fields are reset here. CountContext adds to the MAC, IP, tunnel and layer-4
  // lengths, so a caller that wants the values of one packet must pass a zeroed record.
  context->PacketType = 0;
  context->SnapIndication = 0;
  context->Ipv4ChecksumOffset = kIpV4ChecksumOffset;
  UINT32 s = 0, t = 0;
  bool tunnel = false;
  // The order matters: t must hold the lengths of the outer headers when TCP is reached, and the
  // tunnel flag must be set before the inner Ethernet header comes.
  for (UINT32 index = count; index-- > 0;) CountContext(node, index, *context, s, t, tunnel);
  context->PayLength = static_cast<UINT16>(frameLength - s);
  return HWX_STATUS_SUCCESS;
}

void _DiaxDebugPrintPacket(const UINT8* frame, UINT32 length) {
  constexpr UINT32 kBytesPerLine = 16;
  HwxMaskedDebugPrint(kDebugBuild, "\nPacketLength = %d\n", length);
  for (UINT32 at = 0; at < length; ++at) {
    // Breaks the line in front of bytes 0, 16, 32 and so on, so the dump starts on a line of its
    // own.
    if (at % kBytesPerLine == 0) HwxMaskedDebugPrint(kDebugBuild, "\n");
    HwxMaskedDebugPrint(kDebugBuild, "%02X ", frame[at]);
  }
}

// ---------------------------------------------------------------------------
// DiaxBuildProtocolPacket.

namespace {

// The packet types whose frame is 21 bytes shorter when the random maximum
// leaves no room for it.
constexpr UINT32 kTrailerRoom = 21;
bool ShortenedForTrailer(UINT8 type) { return IsOneOf(type, {20, 33, 34, 50}); }

// The frame length of a header-list packet (step 2 of the build).
UINT32 ProtocolFrameLength(DIAX_TXRX_PARAMETERS* parameters, UINT32 headerSize, bool sctp) {
  // With a fixed size the headers win over a smaller request: 40 bytes asked with 54 of headers
  // give 54.
  if (parameters->GenerateRandomPacketSize != 1)
    return std::max(parameters->PacketSize, headerSize);
  // An SCTP packet has its data in chunks that already count as header, so a random length would
  // have nothing to fill.
  if (sctp) return headerSize;
  const UINT32 random = _DiaxGenerateRandomPacketLength(parameters);
  if (random >= headerSize) return random;
  // Changes the caller's block, so later packets built from it see the raised minimum. A random
  // length of 40 with 54 bytes of headers sets the minimum to 54 and gives a frame of 94.
  parameters->MinRandomPacketSize = headerSize;
  return random + headerSize;
}

// Whether the outermost header pads the frame to the minimum.
bool PadsToMinimum(DIAX_ADAPTER_NODE* node, UINT32 count) {
  // Needs a count of at least 1. The kind is tested first, as Options.Layer2 belongs to layer-2
  // records.
  const DIAX_PROTOCOL_HEADER& outermost = Records(node)[count - 1];
  return IsOneOf(outermost.HeaderType, {3, 4, 25, 26, 29, 30}) &&
         outermost.Options.Layer2.PadToMinimum == 1;
}

// The checksum passes and the conversion to network order. In a tunnel the
// inner frame's checksums come first and its headers go to network order
// before the outer pass, so the outer UDP checksum covers the inner frame as
// it goes on the wire.
HWX_STATUS ChecksumAndOrder(DIAX_ADAPTER_NODE* node, UINT32 count, UINT8* frame, UINT32* length) {
  UINT32 tunnel = 0;
  UINT32 end = 0;
  if (_DiaxIsEncapsulatedFramePresent(node->PacketInfo, count, &tunnel) != 0) {
    // The outer side is taken to be GRE, IP and Ethernet, or VXLAN, UDP, IP and Ethernet. In a
    // VXLAN list of seven records, end is 3: records 0 to 2 form the inner frame and 3 to 6 the
    // outer headers.
    end = count - (tunnel == DIAX_PACKET_TYPE_GRE ? 3 : 4);
    const UINT32 inner = _DiaxFindInnerFrameOffset(frame);
    // An offset of 0 means that no inner frame was found. The upper bound keeps the subtraction
    // below from wrapping.
    if (inner == 0 || inner > *length) return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    // A separate length is used because the inner pass may append an FCS. The grown value then
    // goes back into *length, so the outer pass covers those bytes too.
    UINT32 innerLength = *length - inner;
    const HWX_STATUS status =
        _DiaxUpdateChecksumFieldValues(node, end, 0, frame + inner, &innerLength);
    if (status != HWX_STATUS_SUCCESS) return status;
    Reorder(node, 0, end - 1, frame + inner, Towards::Network);
    *length = inner + innerLength;
  }
  // Without a tunnel end is 0 and this pass takes the whole list. With one it starts at the tunnel
  // header, since the inner headers are already finished and in network order.
  const HWX_STATUS status = _DiaxUpdateChecksumFieldValues(node, count, end, frame, length);
  if (status != HWX_STATUS_SUCCESS) return status;
  Reorder(node, end, count - 1, frame, Towards::Network);
  return HWX_STATUS_SUCCESS;
}

// Steps 4 to 13 of the build; answers the frame length, 0 on failure.
UINT32 BuildFromList(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                     const void* userData, UINT16 userDataLength, UINT8* buffer, UINT32 room,
                     UINT32 length, bool sctp) {
  const UINT32 count = CountOf(node);
  UINT16 total = 0;
  // With KeepHeaderLengths set, the lengths in the records are summed as they stand, so a caller
  // can send a header with a length of its own choosing. Otherwise they are worked out anew.
  const HWX_STATUS lengths = node->PacketInfo->KeepHeaderLengths != 0
                                 ? _DiaxGetTotalHeaderLength(node, &total)
                                 : _DiaxUpdateAllHeaderLengths(node, &total);
  // The inner minimum stops the subtraction at 0 when the buffer is smaller than the trailers.
  const UINT32 fits = room - std::min(room, TrailerReserve(node));
  // Returns before the buffer is touched. The test also guarantees total <= fits, which std::clamp
  // requires of its bounds.
  if (lengths != HWX_STATUS_SUCCESS || total > fits) return 0;
  length = std::clamp<UINT32>(length, total, fits);
  // Serves the padding decision alone: user data counts with its full size, otherwise the space
  // left behind the headers.
  const UINT32 requested =
      userData != nullptr && userDataLength != 0 ? userDataLength : length - total;
  const bool padded = PadsToMinimum(node, count) && requested + total < kMinimumFrame;
  // Comes after the padding decision, so the 21 bytes taken off do not cause padding. The last
  // condition keeps the headers whole. With a random maximum of 1,514 and a length of 1,500, 1,514
  // is below 1,521 and the frame shrinks to 1,479.
  if (parameters->MaxRandomPacketSize < length + kTrailerRoom &&
      ShortenedForTrailer(PacketTypeOf(parameters)) && length >= total + kTrailerRoom)
    length -= kTrailerRoom;
  // Clears the planned length only; padding and trailers behind it are written by later steps.
  std::memset(buffer, 0, length);
  const UINT32 payload = sctp ? 0 : length - total;
  UINT32 lengthValue = payload;
  // The length fields go into the records, so this has to come before the writers work from those
  // records.
  if (_DiaxUpdateLengthFieldValues(node, count, &lengthValue) != HWX_STATUS_SUCCESS) return 0;
  UINT32 frameLength = length;
  const UINT32 written = _DiaxBuildPacketHeaders(node, buffer, &frameLength);
  // A shortfall means that a writer was missing or failed. SCTP packets are exempt, and they also
  // keep the frame length handed back by the writers instead of the planned one.
  if (written != total && !sctp) {
    HwxMaskedDebugPrint(
        kDebugFailure,
        "Validation Error: CurrentLengthOfPacket = %d, CurrentTotalHeaderLength = %d\n", written,
        total);
    _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    return 0;
  }
  if (!sctp) frameLength = length;
  _DiaxBuildPacketData(node, PatternOf(parameters), buffer + written, static_cast<UINT16>(payload),
                       static_cast<const UINT8*>(userData), userDataLength);
  // Padding: zeros behind the packet that no IP, UDP or TCP length counts.
  if (padded && frameLength < kMinimumFrame) {
    // Done after the length fields are set and before the checksums, so an FCS covers the padding
    // and lands behind it.
    std::memset(buffer + frameLength, 0, kMinimumFrame - frameLength);
    frameLength = kMinimumFrame;
  }
  if (ChecksumAndOrder(node, count, buffer, &frameLength) != HWX_STATUS_SUCCESS) return 0;
  return frameLength;
}

}  // namespace

UINT16 _DiaxBuildProtocolPacketIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  const void* userData, UINT16 userDataLength, UINT8* buffer,
                                  UINT32 room) {
  if (node == nullptr || node->PacketInfo == nullptr || parameters == nullptr || buffer == nullptr)
    return 0;
  const UINT32 count = CountOf(node);
  // An FCoE record innermost sends the whole packet to the FCoE builder. This function then
  // reports no context to the adapter and does not advance the sequence number.
  if (count > 0 && IsFcoeKind(Records(node)[0].HeaderType)) {
    UINT32 crc = 0;
    return _DiaxBuildFcoeFrameIn(node, parameters, &crc, buffer, room);
  }
  const bool sctp = _DiaxIsSctpHeaderPresent(node->PacketInfo) != 0;
  const UINT32 headerSize = DiaxGetHeaderSize(node, PacketTypeOf(parameters));
  // Runs before the test for an empty list, so the block's random minimum may be raised even when
  // no packet is built.
  const UINT32 length = ProtocolFrameLength(parameters, headerSize, sctp);
  if (count == 0) {
    HwxMaskedDebugPrint(kDebugBuild, "No headers added, packet cannot be built\n");
    return 0;
  }
  const UINT32 built =
      BuildFromList(node, parameters, userData, userDataLength, buffer, room, length, sctp);
  // Starts from zeros because the context step adds up lengths.
  HWX_PACKET_CONTEXT_INFO context{};
  _DiaxUpdatePacketContextInfo(node, &context, built, count);
  if (node->AdapterHandle != nullptr) HwxUpdatePacketContextInfo(node->AdapterHandle, &context);
  // Counts calls that got this far, including those whose build gave a length of 0.
  ++node->PacketInfo->PacketSequenceNumber;
  return static_cast<UINT16>(built);
}

UINT16 DiaxBuildProtocolPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const void* userData, UINT16 userDataLength, UINT8* buffer) {
  // The buffer's size cannot be checked here, so the caller must supply at least
  // DIAX_FRAME_BUFFER_BYTES bytes; the frame and its trailers are fitted into that room.
  return _DiaxBuildProtocolPacketIn(node, parameters, userData, userDataLength, buffer,
                                    DIAX_FRAME_BUFFER_BYTES);
}
