// Segmentation reference frames. The segments' fields are written in
// network order where they stand: the same bytes as turning each segment's
// headers to host order, changing them and turning them back.
#include "diaxpacket_segments.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "diaxpacket_records.h"
#include "diaxpacket_checksum.h"

namespace {

// Cuts one large TCP frame into MSS-sized frames, or only fills in its checksums. Every entry
// point first derives a Layout from the node's header list, and a list of another shape is refused
// before any byte is written. The builder copies the frame's headers and a slice of payload into
// each slot, then patches that copy by the segment's index. Checksums come last because they cover
// the patched fields. The source frame is only read by the builder, while the checksum operation
// changes its frame in place.
constexpr UINT32 kIpSecSegmentation = HWX_OFFLOAD_IPSEC;
constexpr UINT32 kIpV4IdentificationOffset = 4;
constexpr UINT32 kTcpSequenceOffset = 4;
constexpr UINT8 kTcpProtocol = 6;
// Flags the offload clears in the first segment and sets in the last.
constexpr std::array<UINT8, 2> kLastSegmentFlags{0x02, 0x08};
constexpr std::array<UINT32, 3> kLengthFieldKinds{DIAX_PACKET_TYPE_8023, DIAX_PACKET_TYPE_8023_RAW,
                                                  DIAX_PACKET_TYPE_ETH_SNAP};
constexpr UINT32 kLengthFieldOffset = 12;
constexpr UINT32 kEthernetHeaderBytes = 14;

UINT32 Big32At(const UINT8* at) { return diax::Big32(at); }
void SetBig32(UINT8* at, UINT32 value) {
  diax::SetBig16(at, static_cast<UINT16>(value >> 16));
  diax::SetBig16(at + 2, static_cast<UINT16>(value));
}
// The carry out of the low word must reach the high one: 0x00000000FFFFFFFF plus 1 becomes
// 0x0000000100000000, which two separate 32-bit additions would miss.
void AddBig64(UINT8* at, UINT32 increment) {
  UINT64 value = UINT64{Big32At(at)} << 32 | Big32At(at + 4);
  value += increment;
  SetBig32(at, static_cast<UINT32>(value >> 32));
  SetBig32(at + 4, static_cast<UINT32>(value));
}

// Where the headers stand in the frame, from the list's shape.
struct Layout {
  UINT32 headers;  // H
  UINT32 tcp;
  UINT32 tcpLength;
  UINT32 ipV4;
  UINT32 ipV4Length;
  UINT32 ipSecKind;  // 0 without IPsec
  UINT32 ipSec;
  UINT32 ipSecLength;
  UINT32 outermostKind;
  UINT32 mss;
};

// Turns the record list, innermost header first, into offsets in the frame, outermost header
// first. TCP 20, IPv4 20 and Ethernet 14 bytes give headers 54, tcp 34 and ipV4 14; an AH record
// of 24 bytes between TCP and IPv4 gives 78, tcp 58, ipSec 34 and again ipV4 14.
bool FindLayout(DIAX_ADAPTER_NODE* node, Layout* layout) {
  const DIAX_PACKET_INFO* store = node->PacketInfo;
  const UINT32 used = _DiaxGetNumberOfProtocolHeadersAdded(store);
  const bool ipSec = (HwxGetOffloadMode(node->AdapterHandle) & kIpSecSegmentation) != 0;
  const UINT32 ipV4Index = ipSec ? 2 : 1;
  // Also makes the read of records[1] below valid, since at least two records exist from here on.
  if (used <= ipV4Index) return false;
  const DIAX_PROTOCOL_HEADER* records = store->ProtocolHeaders;
  // The headers as the builder wrote them stand back to back.
  UINT32 total = 0;
  for (UINT32 index = 0; index < used; ++index) total += records[index].HeaderLength;
  const UINT32 middle = records[1].HeaderType;
  if (records[0].HeaderType != DIAX_PACKET_TYPE_TCP ||
      records[ipV4Index].HeaderType != DIAX_PACKET_TYPE_IPV4 ||
      (ipSec && middle != DIAX_PACKET_TYPE_IPSEC_AH && middle != DIAX_PACKET_TYPE_IPSEC_ESP))
    return false;
  layout->headers = total;
  layout->tcpLength = records[0].HeaderLength;
  layout->ipSecKind = ipSec ? middle : 0;
  layout->ipSecLength = ipSec ? records[1].HeaderLength : 0;
  layout->ipV4Length = records[ipV4Index].HeaderLength;
  layout->outermostKind = records[used - 1].HeaderType;
  layout->mss = records[0].Options.Tcp.Mss;
  const UINT32 inner = layout->tcpLength + layout->ipSecLength + layout->ipV4Length;
  if (inner > total) return false;
  layout->tcp = total - layout->tcpLength;
  layout->ipSec = layout->tcp - layout->ipSecLength;
  layout->ipV4 = layout->ipSec - layout->ipV4Length;
  // A zero MSS is refused here because SegmentCount divides by it.
  return layout->mss != 0;
}

// The IPsec sequence number and the 64-bit value behind it.
void AdvanceIpSec(const Layout& layout, UINT8* segment, UINT32 index) {
  constexpr UINT32 kAhSequenceOffset = 8;
  constexpr UINT32 kEspSequenceOffset = 4;
  // AH adds the plain index, so its first segment keeps the frame's number. With a frame sequence
  // of 100, segment 2 gets 102 under AH and 103 under ESP.
  UINT32 step = index;
  UINT32 at = layout.ipSec + kAhSequenceOffset;
  if (layout.ipSecKind == DIAX_PACKET_TYPE_IPSEC_ESP) {
    step = index + 1;  // ESP moves on in every segment, the first too
    at = layout.ipSec + kEspSequenceOffset;
  } else if (layout.ipSecKind != DIAX_PACKET_TYPE_IPSEC_AH) {
    return;
  }
  SetBig32(segment + at, Big32At(segment + at) + step);
  // The 64-bit value starts right behind the 4-byte sequence number and moves by the same step, so
  // the two stay in line.
  AddBig64(segment + at + 4, step);
}

// Needs length to be at least layout.tcp, or tcpBytes wraps. The pseudo-header takes both
// addresses from the IPv4 header, but the protocol is the constant 6, because with IPsec the IPv4
// protocol field names AH or ESP instead.
void WriteTcpChecksum(const Layout& layout, UINT8* segment, UINT32 length) {
  const UINT32 tcpBytes = length - layout.tcp;
  std::array<UINT8, 12> pseudo{};
  std::memcpy(pseudo.data(), segment + layout.ipV4 + 12, 8);
  pseudo[9] = kTcpProtocol;
  diax::SetBig16(pseudo.data() + 10, static_cast<UINT16>(tcpBytes));
  UINT8* checksum = segment + layout.tcp + DIAX_TCP_CHECKSUM_OFFSET;
  // The old checksum must be zero while summing, or it would be counted into the new one.
  diax::SetBig16(checksum, 0);
  // The pseudo-header is 12 bytes, so the two sums join on a pair boundary.
  const UINT32 sum = static_cast<UINT16>(~_DiaxInternetChecksum(pseudo.data(), 12)) +
                     static_cast<UINT16>(~_DiaxInternetChecksum(segment + layout.tcp, tcpBytes));
  // One fold is enough: two 16-bit sums reach at most 0x1FFFE, which folds to 0xFFFF.
  diax::SetBig16(checksum, static_cast<UINT16>(~((sum & 0xFFFF) + (sum >> 16))));
}

void WriteIpV4Checksum(const Layout& layout, UINT8* segment) {
  UINT8* checksum = segment + layout.ipV4 + DIAX_IPV4_CHECKSUM_OFFSET;
  diax::SetBig16(checksum, 0);
  diax::SetBig16(checksum, _DiaxInternetChecksum(segment + layout.ipV4, layout.ipV4Length));
}

// Expects a fresh copy of the frame's headers in the segment, since the sequence numbers and the
// identification are added to what stands there. Running it twice on one segment would advance
// them twice.
void FinishSegment(const Layout& layout, UINT8* segment, UINT32 index, UINT32 count,
                   UINT32 payload) {
  const UINT32 length = layout.headers + payload;
  UINT8* tcp = segment + layout.tcp;
  // Unsigned arithmetic wraps at 2^32, as TCP sequence numbers do. With an MSS of 1460, segment 2
  // starts 2920 bytes on.
  SetBig32(tcp + kTcpSequenceOffset, Big32At(tcp + kTcpSequenceOffset) + index * layout.mss);
  UINT8& flags = tcp[DIAX_TCP_OFFSET_FLAGS_OFFSET + 1];
  for (UINT8 flag : kLastSegmentFlags) {
    // A flag that the frame does not carry is not added to the last segment. With a single segment
    // the clearing and the setting cancel out.
    if ((flags & flag) == 0) continue;
    if (index == 0) flags = static_cast<UINT8>(flags & ~flag);
    if (index + 1 == count) flags = static_cast<UINT8>(flags | flag);
  }
  UINT8* ip = segment + layout.ipV4;
  // The IPv4 length runs from the IPv4 header to the end: 1514 bytes with IPv4 at 14 give 1500.
  diax::SetBig16(ip + DIAX_IPV4_TOTAL_LENGTH_OFFSET, static_cast<UINT16>(length - layout.ipV4));
  diax::SetBig16(ip + kIpV4IdentificationOffset,
                 static_cast<UINT16>(diax::Big16(ip + kIpV4IdentificationOffset) + index));
  AdvanceIpSec(layout, segment, index);
  if (std::find(kLengthFieldKinds.begin(), kLengthFieldKinds.end(), layout.outermostKind) !=
      kLengthFieldKinds.end())
    diax::SetBig16(segment + kLengthFieldOffset,
                   static_cast<UINT16>(length - kEthernetHeaderBytes));
  WriteTcpChecksum(layout, segment, length);
  WriteIpV4Checksum(layout, segment);
}

}  // namespace

namespace {

UINT32 PayloadOf(const Layout& layout, UINT32 frameLength) {
  return frameLength > layout.headers ? frameLength - layout.headers : 0;
}
// Rounds up: 3000 payload bytes at an MSS of 1460 make 3 segments, the last one with 80 bytes.
UINT32 SegmentCount(const Layout& layout, UINT32 frameLength) {
  const UINT32 payload = PayloadOf(layout, frameLength);
  return payload / layout.mss + (payload % layout.mss != 0 ? 1 : 0);
}

}  // namespace

HWX_STATUS _DiaxGetPacketSegmentsSize(DIAX_ADAPTER_NODE* node, UINT32 frameLength, UINT32* count,
                                      UINT32* bytes) {
  Layout layout{};
  if (node == nullptr || node->PacketInfo == nullptr || count == nullptr || bytes == nullptr ||
      !FindLayout(node, &layout))
    return HWX_STATUS_INVALID_PARAMETER;
  *count = SegmentCount(layout, frameLength);
  *bytes = *count * (layout.headers + layout.mss);
  // The size counts full slots even for a short last segment, so 3 segments of 54 + 1460 bytes ask
  // for 4542.
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBuildPacketSegments(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32 frameLength,
                                    UINT8* output, UINT32* lengths, UINT32* count) {
  Layout layout{};
  if (node == nullptr || node->PacketInfo == nullptr || frame == nullptr || output == nullptr ||
      lengths == nullptr || count == nullptr || !FindLayout(node, &layout))
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 payload = PayloadOf(layout, frameLength);
  *count = SegmentCount(layout, frameLength);
  const UINT32 slot = layout.headers + layout.mss;
  for (UINT32 index = 0; index < *count; ++index) {
    UINT8* segment = output + index * slot;
    // The subtraction cannot wrap, because index stays below the rounded-up count. For 3000 bytes
    // at 1460, index 2 leaves 80.
    const UINT32 carried = std::min(layout.mss, payload - index * layout.mss);
    std::memcpy(segment, frame, layout.headers);
    std::memcpy(segment + layout.headers, frame + layout.headers + index * layout.mss, carried);
    FinishSegment(layout, segment, index, *count, carried);
    lengths[index] = layout.headers + carried;
  }
  return HWX_STATUS_SUCCESS;
}

// Works in place and needs the same list shape as cutting, a nonzero MSS included. A frame shorter
// than its headers is refused, since the TCP length is found by subtraction.
HWX_STATUS _DiaxFinishTcpChecksums(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT32 frameLength) {
  Layout layout{};
  if (node == nullptr || node->PacketInfo == nullptr || frame == nullptr ||
      !FindLayout(node, &layout) || frameLength < layout.headers)
    return HWX_STATUS_INVALID_PARAMETER;
  WriteTcpChecksum(layout, frame, frameLength);
  WriteIpV4Checksum(layout, frame);
  return HWX_STATUS_SUCCESS;
}
