// Locating headers in frames as they come off the wire. A frame comes from
// any station, so every field is read through a view that answers 0 beyond
// the received length, and every walk ends where a header would pass it.
#include "diaxpacket_locate.h"

#include <algorithm>
#include <array>

#include "diaxpacket_records.h"
#include "diaxpacket_layer3.h"

namespace {

constexpr UINT16 kLongestLength = 1500;  // an 802.3 length field, not a type
constexpr UINT8 kSnapLlc = 0xAA;
constexpr UINT32 kTcpRecordMarkBytes = DIAX_RPC_RECORD_MARK_BYTES;
constexpr UINT16 kNfsPort = 2049;

// A received frame: its bytes and the length that bounds every read.
struct Received {
  const UINT8* bytes;
  UINT32 length;

  // Compares by subtraction because offset + count could wrap around. With length 60, offset 58
  // and count 4, only 2 bytes remain and the answer is false.
  bool Holds(UINT32 offset, UINT32 count) const {
    return offset <= length && count <= length - offset;
  }
  UINT8 Byte(UINT32 at) const { return at < length ? bytes[at] : 0; }
  UINT16 Big16(UINT32 at) const { return Holds(at, 2) ? diax::Big16(bytes + at) : 0; }
  UINT32 Big32(UINT32 at) const { return Holds(at, 4) ? diax::Big32(bytes + at) : 0; }
};
// For operations that are given no length: the caller's frame must be readable for the whole
// buffer size, and bytes behind the real frame are read as whatever the buffer holds there.
constexpr Received Buffered(const UINT8* frame) { return {frame, DIAX_FRAME_BUFFER_BYTES}; }

// ---------------------------------------------------------------------------
// Layer 2, as two tables read top to bottom: the first row that fits wins.
// A type field that no outer row takes is a VLAN tag, and the tag rows
// cover every inner type.

enum class Llc : UINT8 { Any, Snap, Aa };  // AA AA 03 at 14; AA at 18

struct L2Row {
  UINT16 low, high;  // the type field's range
  Llc llc;
  UINT8 kind;
  UINT16 l3Offset;
  UINT16 l2Answer;  // VLAN tag length or PTP header offset
};
// Order matters: SNAP and plain 802.3 share one range, so the row with the stricter LLC test
// stands first. No row takes an unlisted type above 1500, which sends it to the tag rows.
constexpr auto kOuterRows = std::to_array<L2Row>({
    {0, kLongestLength, Llc::Snap, DIAX_PACKET_TYPE_ETH_SNAP, 22, 0},
    {0, kLongestLength, Llc::Any, DIAX_PACKET_TYPE_8023, 14, 0},
    {0x0800, 0x0800, Llc::Any, DIAX_PACKET_TYPE_ETH_II, 14, 0},
    {0x86DD, 0x86DD, Llc::Any, DIAX_PACKET_TYPE_ETH_II, 14, 0},
    {0x8887, 0x8887, Llc::Any, DIAX_PACKET_TYPE_NORMAL, 48, 0},
    {0x88F7, 0x88F7, Llc::Any, DIAX_PACKET_TYPE_PTPV2, 48, 14},
});
// PTP and FCoE must stand ahead of the wide range from 1501 up, which would otherwise take them.
// The last two ranges together cover 0 to 0xFFFF, so a lookup here finds a row for any value.
constexpr auto kTagRows = std::to_array<L2Row>({
    {0x88F7, 0x88F7, Llc::Any, DIAX_PACKET_TYPE_PTPV2_FORMATTED, 52, 18},
    {0x8906, 0x8906, Llc::Any, DIAX_PACKET_TYPE_FCOE_128, 64, 0},
    {kLongestLength + 1, 0xFFFF, Llc::Any, DIAX_PACKET_TYPE_VLAN_ETH_II, 18, 4},
    {0, kLongestLength, Llc::Aa, DIAX_PACKET_TYPE_VLAN_ETH_SNAP, 26, 4},
    {0, kLongestLength, Llc::Any, DIAX_PACKET_TYPE_VLAN_ETH_II, 18, 0},
});

// An untagged SNAP frame must show all three LLC bytes, while behind a tag the first byte alone
// decides.
bool LlcFits(const Received& frame, Llc llc) {
  switch (llc) {
    case Llc::Snap:
      return frame.Byte(14) == kSnapLlc && frame.Byte(15) == kSnapLlc && frame.Byte(16) == 0x03;
    case Llc::Aa:
      return frame.Byte(18) == kSnapLlc;
    case Llc::Any:
      break;
  }
  return true;
}

// Answers a pointer into the table itself, which has static storage, so callers may keep it; null
// when no row fits.
template <size_t N>
const L2Row* FindRow(const std::array<L2Row, N>& rows, const Received& frame, UINT16 type) {
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const L2Row& candidate) {
    return type >= candidate.low && type <= candidate.high && LlcFits(frame, candidate.llc);
  });
  return row == rows.end() ? nullptr : &*row;
}

// A type of 0x8100 fits no outer row, so the inner type at 16 decides: 0x0800 there gives VLAN
// Ethernet II with layer 3 at 18. A frame too short for a type field reads as type 0 and becomes
// 802.3.
const L2Row& ClassifyLayer2(const Received& frame) {
  if (const L2Row* outer = FindRow(kOuterRows, frame, frame.Big16(DIAX_ETH_TYPE_OFFSET)))
    return *outer;
  // Dereferenced without a null test, which holds only as long as the tag rows cover every type
  // and end in a row with Llc::Any for the lengths.
  return *FindRow(kTagRows, frame, frame.Big16(DIAX_VLAN_INNER_TYPE_OFFSET));
}

// ---------------------------------------------------------------------------
// Layer 3.

constexpr UINT8 kIpV4 = 4;
constexpr UINT8 kIpV6 = 6;
constexpr UINT32 kIpV4MinimumBytes = 20;
constexpr UINT32 kIpV4ProtocolOffset = 9;

// Beyond the frame this is 0, which callers treat as neither IPv4 nor IPv6.
UINT8 VersionAt(const Received& frame, UINT32 offset) { return frame.Byte(offset) >> 4; }
// 0x45 gives 20 and the largest IHL gives 60. Values below the 20-byte minimum come back as they
// are; WalkToLayer4 tests for them.
UINT32 IpV4HeaderBytes(const Received& frame, UINT32 offset) {
  return (frame.Byte(offset) & 0xFu) * 4;
}

// The extension headers from offset on, the first of them named by next:
// the bytes they take and the first value that is not an extension header.
// A header that would start or end beyond the frame ends the walk.
struct Extensions {
  UINT32 bytes;
  UINT8 next;
};
Extensions WalkExtensions(const Received& frame, UINT32 offset, UINT8 next) {
  constexpr UINT32 kAlignment = 8;
  UINT32 bytes = 0;
  while (_DiaxIsIpv6NextHeaderSupportedExtensionHeader(next) && frame.Holds(offset + bytes, 2)) {
    const UINT32 length = frame.Byte(offset + bytes + 1) + 2u;
    // Rounding makes this at least 8 (a length byte of 6 gives 8, of 7 gives 16), so every turn
    // moves forward and the walk must end.
    const UINT32 rounded = (length + kAlignment - 1) / kAlignment * kAlignment;
    // Read before bytes moves on, since this byte still belongs to the current header.
    next = frame.Byte(offset + bytes);
    bytes += rounded;
    // The header that passes the end is already counted in bytes. WalkToLayer4 relies on this: its
    // own Holds test on the result then fails and it stops.
    if (!frame.Holds(offset, bytes)) break;
  }
  return {bytes, next};
}

// The sum may pass the frame's end, because neither the 40 fixed bytes nor the last extension
// header is cut here.
Extensions IpV6Length(const Received& frame, UINT32 l3Offset) {
  const Extensions walked = WalkExtensions(frame, l3Offset + DIAX_IPV6_HEADER_BYTES,
                                           frame.Byte(l3Offset + DIAX_IPV6_NEXT_HEADER_OFFSET));
  return {DIAX_IPV6_HEADER_BYTES + walked.bytes, walked.next};
}

struct Layer3 {
  UINT8 present;
  UINT16 offset;
  UINT8 protocol;
  // Moves past the header only for IPv4; for IPv6 it stays at the layer-3 offset, and the end has
  // to be computed as offset + length.
  UINT16 behind;
  UINT16 length;
  UINT32 l2Kind;
  UINT32 kind;
};

// Looks at the two bytes just ahead of the layer-3 offset: 46 for the diagnostic test frame (48)
// and 62 for FCoE (64). The offset must be at least 2.
bool CarriesIpV4Behind(const Received& frame, UINT32 l3Offset) {
  constexpr UINT16 kEtherTypeIpV4 = 0x0800;
  return frame.Big16(l3Offset - 2) == kEtherTypeIpV4 && VersionAt(frame, l3Offset) == kIpV4;
}

// Classifies layer 2, then trusts the version nibble at the row's layer-3 offset rather than the
// type field to tell IPv4 from IPv6. For other kinds than the wrapped and SNAP ones an unknown
// version leaves present at 1 with kind 0, so callers have to test both.
Layer3 FindLayer3(const Received& frame) {
  const L2Row& l2 = ClassifyLayer2(frame);
  Layer3 found{1, l2.l3Offset, 0, l2.l3Offset, 0, l2.kind, 0};
  const UINT8 version = VersionAt(frame, l2.l3Offset);
  const bool wrapped = l2.kind == DIAX_PACKET_TYPE_NORMAL || l2.kind == DIAX_PACKET_TYPE_FCOE_128;
  const bool snap =
      l2.kind == DIAX_PACKET_TYPE_ETH_SNAP || l2.kind == DIAX_PACKET_TYPE_VLAN_ETH_SNAP;
  if ((wrapped && !CarriesIpV4Behind(frame, l2.l3Offset)) ||
      (snap && version != kIpV4 && version != kIpV6)) {
    // The layer-3 offset and layer-2 kind stay filled in, and DataOffset still uses them for such
    // a frame.
    found.present = 0;
    return found;
  }
  if (version == kIpV6) {
    const Extensions length = IpV6Length(frame, l2.l3Offset);
    found.kind = DIAX_PACKET_TYPE_IPV6;
    // Fits 16 bits because the callers bound the frame by the buffer size and at most one
    // extension header can pass its end.
    found.length = static_cast<UINT16>(length.bytes);
    found.protocol = length.next;
  } else if (version == kIpV4) {
    found.kind = DIAX_PACKET_TYPE_IPV4;
    found.length = static_cast<UINT16>(IpV4HeaderBytes(frame, l2.l3Offset));
    found.protocol = frame.Byte(l2.l3Offset + kIpV4ProtocolOffset);
    found.behind = static_cast<UINT16>(l2.l3Offset + found.length);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Layer 4.

constexpr UINT32 kEspToLayer4 = 16;
constexpr UINT32 kAhToLayer4 = 36;

struct Layer4 {
  UINT32 offset;
  UINT32 kind;
};

UINT32 TransportKind(UINT8 protocol) {
  switch (protocol) {
    case 6:
      return DIAX_PACKET_TYPE_TCP;
    case 17:
      return DIAX_PACKET_TYPE_UDP;
    case 132:
      return DIAX_PACKET_TYPE_SCTP;
    default:
      return 0;
  }
}

// Walks from offset with the protocol named there to the layer-4 header.
// Every step moves forward, and a header that does not fit ends the walk.
Layer4 WalkToLayer4(const Received& frame, UINT32 offset, UINT8 protocol, bool ipV6, UINT64* code) {
  while (frame.Holds(offset, 1)) {
    switch (protocol) {
      case 4: {
        const UINT32 bytes = IpV4HeaderBytes(frame, offset);
        // An IHL of 0 would leave offset where it is and could repeat this step forever, so
        // anything below 20 bytes ends the walk.
        if (bytes < kIpV4MinimumBytes || !frame.Holds(offset, bytes)) return {offset, 0};
        protocol = frame.Byte(offset + kIpV4ProtocolOffset);
        offset += bytes;
        continue;
      }
      case 41: {
        // The inner header's extension headers are walked here too, so next is already the value
        // behind them.
        const Extensions length = IpV6Length(frame, offset);
        if (!frame.Holds(offset, length.bytes)) return {offset, 0};
        protocol = length.next;
        offset += length.bytes;
        continue;
      }
      case 0:
      case 43:
      case 44:
      case 60: {
        // These values count as extension headers only when the outermost IP header is IPv6;
        // behind an outer IPv4 header they end the walk.
        if (!ipV6) return {offset, 0};
        const Extensions walked = WalkExtensions(frame, offset, protocol);
        // Zero bytes means that nothing was stepped over, and going on would loop on the same
        // offset and protocol.
        if (walked.bytes == 0 || !frame.Holds(offset, walked.bytes)) return {offset, 0};
        protocol = walked.next;
        offset += walked.bytes;
        continue;
      }
      case 50:
        // ESP and AH report TCP without looking at what follows and without adding to code. The
        // offset may lie beyond the frame, so callers cut it or test it with Holds.
        return {offset + kEspToLayer4, DIAX_PACKET_TYPE_TCP};
      case 51:
        return {offset + kAhToLayer4, DIAX_PACKET_TYPE_TCP};
      default:
        break;
    }
    const UINT32 kind = TransportKind(protocol);
    // Each kind takes one byte, and the earlier, outer ones move up.
    if (kind != 0 && code != nullptr) *code = *code << 8 | kind;
    return {offset, kind};
  }
  return {offset, 0};
}

Layer4 Layer4Of(const Received& frame, const Layer3& l3, UINT64* code) {
  // Layer3.behind is not moved for IPv6, so its start comes from the length that includes the
  // extension headers.
  const UINT32 start = l3.kind == DIAX_PACKET_TYPE_IPV6 ? l3.offset + l3.length : l3.behind;
  return WalkToLayer4(frame, start, l3.protocol, l3.kind == DIAX_PACKET_TYPE_IPV6, code);
}

// The version argument is a layer-3 kind (DIAX_PACKET_TYPE_IPV4 or _IPV6), not 4 or 6. A frame of
// the other version gives Layer3.behind with kind 0 and leaves code untouched.
UINT16 Layer4Offset(const UINT8* frame, UINT32 version, UINT32* l4Kind, UINT64* code) {
  const Received received = Buffered(frame);
  const Layer3 l3 = FindLayer3(received);
  Layer4 l4{l3.behind, 0};
  if (l3.present && l3.kind == version) l4 = Layer4Of(received, l3, code);
  if (l4Kind != nullptr) *l4Kind = l4.kind;
  return static_cast<UINT16>(std::min(l4.offset, received.length));
}

// ---------------------------------------------------------------------------
// SCTP chunks and NFS headers.

bool IsMeasuredChunkType(UINT8 type) { return type <= 15 || type >= 254; }

UINT32 SctpLength(const Received& frame, UINT32 sctpOffset) {
  constexpr UINT32 kChunkHeaderBytes = 4;
  UINT32 length = DIAX_SCTP_HEADER_BYTES;
  while (frame.Holds(sctpOffset + length, kChunkHeaderBytes) &&
         IsMeasuredChunkType(frame.Byte(sctpOffset + length))) {
    // Chunks are padded to 4 bytes, so a length field of 17 steps 20. The 32-bit sum keeps a field
    // near 65535 from wrapping to 0.
    const UINT32 chunk = (frame.Big16(sctpOffset + length + 2) + 3u) & ~3u;
    // A length field of 0 would add nothing and repeat the loop forever.
    if (chunk < kChunkHeaderBytes) break;
    // A chunk cut off by the frame's end takes all that is left, so PayloadBehindLayer4 then finds
    // no payload.
    if (!frame.Holds(sctpOffset + length, chunk)) return frame.length - sctpOffset;
    length += chunk;
  }
  return length;
}

struct NfsEnd {
  UINT32 offset;
  UINT32 kind;
};

NfsEnd EndOfNfs(const Received& frame, UINT32 offset, UINT32 l4Kind) {
  constexpr UINT32 kRpcReply = 1, kRpcCall = 2;
  constexpr UINT32 kMessageWord = 4;
  if (l4Kind != DIAX_PACKET_TYPE_TCP && l4Kind != DIAX_PACKET_TYPE_UDP) return {offset, 0};
  // Over TCP the record-marking word comes first, so a payload at 54 has its message at 58; over
  // UDP the two are the same.
  const UINT32 start = offset + (l4Kind == DIAX_PACKET_TYPE_TCP ? kTcpRecordMarkBytes : 0);
  if (!frame.Holds(start, kMessageWord + 4)) return {offset, 0};
  switch (frame.Big32(start + kMessageWord)) {
    case kRpcReply:
      // Only the low 16 bits of the length count: a message at 42 with a length of 24 ends at 42 +
      // 24 + 32 = 98.
      return {start + (frame.Big32(start + DIAX_RPC_REPLY_BODY_LENGTH) & 0xFFFF) + 32,
              DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE};
    case kRpcCall:
      return {start + (frame.Big32(start + DIAX_RPC_CALL_CREDENTIAL_LENGTH) & 0xFFFF) +
                  frame.Big32(start + DIAX_RPC_CALL_VERIFIER_LENGTH) + 52,
              DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST};
    default:
      return {offset, 0};
  }
}

// The end of the NFS header, at most the frame's end.
NfsEnd BoundedEndOfNfs(const Received& frame, UINT32 offset, UINT32 l4Kind) {
  NfsEnd end = EndOfNfs(frame, offset, l4Kind);
  // Cuts only the offset; the kind stays, so a header that runs past the frame is still reported
  // as NFS.
  if (!frame.Holds(0, end.offset)) end.offset = frame.length;
  return end;
}

// Either port may match, which covers both directions of a connection. TCP and UDP both start with
// the source and then the destination port.
bool CarriesNfs(const Received& frame, UINT32 l4Offset) {
  return frame.Big16(l4Offset) == kNfsPort || frame.Big16(l4Offset + 2) == kNfsPort;
}

// The payload behind a layer-4 header; a TCP or UDP header cut short by
// the frame's end leaves no payload.
UINT32 PayloadBehindLayer4(const Received& frame, const Layer4& l4, UINT64* code) {
  constexpr UINT32 kUdpHeaderBytes = 8;
  constexpr UINT32 kTcpHeaderBytes = 20;
  UINT32 payload = l4.offset;
  switch (l4.kind) {
    case DIAX_PACKET_TYPE_UDP:
      // Not tested against the frame's end here; _DiaxFindDataOffsetInNwByteOrderedPacket cuts the
      // final offset.
      payload = l4.offset + kUdpHeaderBytes;
      break;
    case DIAX_PACKET_TYPE_TCP:
      if (!frame.Holds(l4.offset, kTcpHeaderBytes)) return frame.length;
      // The upper four bits count 32-bit words: 0x50 gives 5, so 20 bytes.
      payload = l4.offset + (frame.Byte(l4.offset + DIAX_TCP_OFFSET_FLAGS_OFFSET) >> 4) * 4u;
      break;
    case DIAX_PACKET_TYPE_SCTP:
      return l4.offset + SctpLength(frame, l4.offset);
    default:
      // No known transport header was found, so the data starts where the walk stopped.
      return l4.offset;
  }
  if (!CarriesNfs(frame, l4.offset)) return payload;
  // On an NFS port with an unrecognised message the payload offset comes back as it was, but the
  // kind 0 is still shifted in as a zero byte.
  const NfsEnd end = BoundedEndOfNfs(frame, payload, l4.kind);
  *code = *code << 8 | end.kind;
  return end.offset;
}

// Builds the code while it descends. An Ethernet II frame with IPv4 and TCP gives 3, 31 and 36, so
// 0x031F24, and without options its data starts at 14 + 20 + 20 = 54.
UINT32 DataOffset(const Received& frame, UINT64* code) {
  const Layer3 l3 = FindLayer3(frame);
  *code = l3.l2Kind;
  if (!l3.present || l3.kind == 0) return l3.offset;
  *code = *code << 8 | l3.kind;
  // These two protocol values have no layer-4 header to step over, so the data follows the IP
  // header directly.
  if (l3.protocol == 253 || l3.protocol == 254) return l3.offset + l3.length;
  return PayloadBehindLayer4(frame, Layer4Of(frame, l3, code), code);
}

}  // namespace

UINT16 _DiaxGetL2HeaderOffsetInNwByteOrderedPacket(const UINT8* frame, UINT32* kind) {
  const L2Row& row = ClassifyLayer2(Buffered(frame));
  if (kind != nullptr) *kind = row.kind;
  return row.l2Answer;
}

UINT16 _DiaxGetL3HeaderOffsetInNwByteOrderedPacket(const UINT8* frame, UINT32* kind) {
  const L2Row& row = ClassifyLayer2(Buffered(frame));
  if (kind != nullptr) *kind = row.kind;
  return row.l3Offset;
}

// All outputs given are written even when the answer is 0: the offset behind layer 3 then equals
// the layer-3 offset, and protocol, length and layer-3 kind are 0.
UINT8 _DiaxIsLayer3HeaderPresentInNwByteOrderedPacket(const UINT8* frame, UINT16* l3Offset,
                                                      UINT8* l4Protocol, UINT16* behindL3,
                                                      UINT16* l3Length, UINT32* l2Kind,
                                                      UINT32* l3Kind) {
  const Layer3 found = FindLayer3(Buffered(frame));
  if (l3Offset != nullptr) *l3Offset = found.offset;
  if (l4Protocol != nullptr) *l4Protocol = found.protocol;
  if (behindL3 != nullptr) *behindL3 = found.behind;
  if (l3Length != nullptr) *l3Length = found.length;
  if (l2Kind != nullptr) *l2Kind = found.l2Kind;
  if (l3Kind != nullptr) *l3Kind = found.kind;
  return found.present;
}

// The kind is shifted onto whatever *code already holds, so the caller must set it beforehand. The
// IPv6 form does the same.
UINT16 _DiaxGetL4HeaderOffsetIpV4InNwByteOrderedPacket(const UINT8* frame, UINT32* l4Kind,
                                                       UINT64* code) {
  return Layer4Offset(frame, DIAX_PACKET_TYPE_IPV4, l4Kind, code);
}

UINT16 _DiaxGetL4HeaderOffsetIpV6InNwByteOrderedPacket(const UINT8* frame, UINT32* l4Kind,
                                                       UINT64* code) {
  return Layer4Offset(frame, DIAX_PACKET_TYPE_IPV6, l4Kind, code);
}

UINT16 _DiaxGetIpv6HdrLengthWithExtensionsFromPacket(const UINT8* frame, UINT32 l3Offset,
                                                     UINT8* nextHeader) {
  const Extensions length = IpV6Length(Buffered(frame), l3Offset);
  if (nextHeader != nullptr) *nextHeader = length.next;
  return static_cast<UINT16>(length.bytes);
}

// Wider than TransportKind, which knows only 6, 17 and 132; 59 is IPv6's "no next header".
UINT8 _DiaxIsIpv6NextHeaderSupportedL4Header(UINT8 value) {
  constexpr std::array<UINT8, 5> kLayer4Headers{6, 17, 59, 132, 254};
  return std::find(kLayer4Headers.begin(), kLayer4Headers.end(), value) != kLayer4Headers.end();
}

UINT16 _DiaxGetSctpHdrLenWithChunksFromPacket(const UINT8* frame, UINT32 frameLength,
                                              UINT32 sctpOffset) {
  // Here the caller's length alone bounds the reads, without the buffer size as a limit, so the
  // frame must be readable for frameLength bytes.
  return static_cast<UINT16>(SctpLength({frame, frameLength}, sctpOffset));
}

UINT16 _DiaxMarkEndOfNfsHeaderInNwByteOrderedPacket(const UINT8* frame, UINT32 offset,
                                                    UINT32 l4Kind, UINT32* nfsKind) {
  const NfsEnd end = BoundedEndOfNfs(Buffered(frame), offset, l4Kind);
  if (nfsKind != nullptr) *nfsKind = end.kind;
  return static_cast<UINT16>(end.offset);
}

UINT16 _DiaxFindDataOffsetInNwByteOrderedPacket(const UINT8* frame, UINT32 frameLength,
                                                UINT64* code) {
  UINT64 found = 0;
  const Received received{frame, std::min(frameLength, DIAX_FRAME_BUFFER_BYTES)};
  const UINT32 offset = DataOffset(received, &found);
  if (code != nullptr) *code = found;
  // The walk can point past the end, so the offset is cut here, and an answer equal to the length
  // means no payload. A length of 0 reads as 802.3, giving code 1 and offset 14 cut to 0.
  return static_cast<UINT16>(std::min(offset, received.length));
}

UINT8 _DiaxFindLayer3Version(const UINT8* frame, UINT8 hostOrder) {
  if (hostOrder) {
    // Host order holds the IPv4 header's first 16-bit word and the IPv6
    // header's first 32-bit word turned round.
    const UINT32 l3 = _DiaxGetLayer3HeaderOffset(frame);
    // An IPv6 word of 0x60000000 gives 6 and an IPv4 word of 0x4500 gives 4. These reads have no
    // length bound, so the frame must hold the headers that its type fields name.
    if (diax::Host32(frame + l3) >> 28 == kIpV6) return kIpV6;
    return diax::Host16(frame + l3) >> 12 == kIpV4 ? kIpV4 : 0;
  }
  const Received received = Buffered(frame);
  const UINT8 version = VersionAt(received, ClassifyLayer2(received).l3Offset);
  return version == kIpV4 || version == kIpV6 ? version : 0;
}
