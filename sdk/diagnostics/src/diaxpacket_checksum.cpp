// Checksums and CRCs of the test packets.
#include "diaxpacket_checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "diaxpacket_records.h"
#include "diaxpacket_layer3.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_locate.h"

using diax::Host16;
using diax::Host32;

// Filled on first use by Crc32Table(), then read by both the CRC-32 and the FCoE functions. Entry
// 1 doubles as the mark that the table is filled.
UINT32 Global_Crc32Table[256];

namespace {

// ---------------------------------------------------------------------------
// CRCs.

constexpr UINT32 kCrc32Polynomial = 0xEDB88320;  // reflected
// In normal bit order, unlike the reflected kCrc32Polynomial, so _DiaxSctpBuildCrcTable shifts
// left and reflects on the way in and out.
constexpr UINT32 kCrc32cPolynomial = 0x1EDC6F41;
constexpr UINT32 kAllOnes = 0xFFFFFFFF;

// Byte-wise CRC over a reflected table, without initial or final inversion.
UINT32 UpdateReflected(const UINT32* table, UINT32 crc, const UINT8* data, UINT32 length) {
  // The shift binds tighter than the XOR: the low byte picks the entry, the upper 24 bits move
  // down. The result can be passed back in as crc to continue over a second piece.
  for (UINT32 at = 0; at < length; ++at) crc = crc >> 8 ^ table[(crc ^ data[at]) & 0xFF];
  return crc;
}

const UINT32* Crc32Table() {
  // Entry 0 is 0 even in a filled table, so it cannot serve as the mark; entry 1 is nonzero once
  // the table is built.
  if (Global_Crc32Table[1] == 0) _DiaxCrc32InitTable();
  return Global_Crc32Table;
}

const UINT32* Crc32cTable() {
  // A function-local static: the language runs the initializer once, on the first call, even when
  // several threads arrive together.
  static const std::array<UINT32, 256> table = [] {
    std::array<UINT32, 256> entries{};
    for (UINT32 index = 0; index < entries.size(); ++index)
      entries[index] = _DiaxSctpBuildCrcTable(index);
    return entries;
  }();
  return table.data();
}

// ---------------------------------------------------------------------------
// Internet checksums.

constexpr UINT32 kIpV4HeaderBytes = 20;
constexpr UINT32 kTcpHeaderBytes = 20;
constexpr UINT32 kUdpHeaderBytes = 8;
constexpr UINT32 kIcmpHeaderBytes = 8;
constexpr UINT32 kIpV4SourceOffset = 12;
constexpr UINT32 kIpV4AddressBytes = 8;
constexpr UINT32 kIpV6SourceOffset = 8;
constexpr UINT32 kIpV6AddressBytes = 32;
constexpr UINT32 kUdpLengthOffset = 4;
constexpr UINT32 kIcmpChecksumOffset = 2;
constexpr UINT8 kProtocolTcp = 6;
constexpr UINT8 kProtocolUdp = 17;
// Means "none" in two places: no word to skip in a sum, where even offsets can never equal it, and
// no IPv6 header to measure from in WalkToLayer4.
constexpr UINT32 kNoField = 0xFFFFFFFF;

// The running one's-complement sum of RFC 1071.
class InternetSum {
 public:
  void Add(UINT32 word) { sum_ += word; }
  // Header words as the host integers the host-order header holds, the
  // word at skip (an offset from at) left out.
  void AddHostWords(const UINT8* at, UINT32 bytes, UINT32 skip = kNoField) {
    // Only whole words are added; an odd last byte is left out, unlike in AddBytes.
    for (UINT32 word = 0; word + 1 < bytes; word += 2)
      if (word != skip) sum_ += Host16(at + word);
  }
  // Bytes as on the wire, in network-order pairs; an odd last byte high.
  // Eight bytes at a time (four pairs), then the rest pair by pair.
  void AddBytes(const UINT8* at, UINT32 bytes) {
    UINT32 word = 0;
    // After the swap the first byte is the most significant, so each 16-bit slice is one
    // network-order pair: bytes 45 00 00 54 at the front add 0x4500 and 0x0054.
    for (; word + 8 <= bytes; word += 8) {
      UINT64 eight = 0;
      std::memcpy(&eight, at + word, sizeof eight);
      if constexpr (std::endian::native == std::endian::little) eight = __builtin_bswap64(eight);
      sum_ += (eight >> 48) + (eight >> 32 & 0xFFFF) + (eight >> 16 & 0xFFFF) + (eight & 0xFFFF);
    }
    // Bytes 01 02 03 add 0x0102 and 0x0300, the missing partner counting as zero.
    for (; word < bytes; word += 2)
      sum_ += static_cast<UINT32>(at[word]) << 8 | (word + 1 < bytes ? at[word + 1] : 0);
  }
  // A host-order header of which the first fixedBytes hold fields and the
  // rest options in wire order.
  void AddHeader(const UINT8* at, UINT32 bytes, UINT32 fixedBytes, UINT32 skip) {
    // The cap keeps bytes - fixed from wrapping when the header is shorter than its fixed part.
    // skip applies to the fixed part only.
    const UINT32 fixed = std::min(bytes, fixedBytes);
    AddHostWords(at, fixed, skip);
    AddBytes(at + fixed, bytes - fixed);
  }
  // One fold can carry again, hence the loop: 0x2FFFE becomes 0xFFFE + 2 = 0x10000, then 0 + 1 =
  // 1.
  UINT16 Folded() const {
    UINT64 folded = sum_;
    while (folded >> 16 != 0) folded = (folded & 0xFFFF) + (folded >> 16);
    return static_cast<UINT16>(folded);
  }
  UINT16 Complemented() const { return static_cast<UINT16>(~Folded()); }

 private:
  // 64 bits wide so that carries pile up unfolded: even a 32-bit byte count of 0xFFFF words stays
  // below 2^47.
  UINT64 sum_ = 0;
};

// The bytes from offset up to the end, 0 when offset lies at or behind it.
UINT32 BytesLeft(UINT32 offset, UINT32 end) { return offset < end ? end - offset : 0; }

// Whether a walk may read bytes at offset inside the frame buffer.
bool InBuffer(UINT32 offset, UINT32 bytes) { return offset + bytes <= DIAX_FRAME_BUFFER_BYTES; }

// A leading tag longer than 16 bytes is taken as the layer-3 offset itself; at 16 or less the
// offset is read from the frame.
UINT32 Layer3Offset(DIAX_ADAPTER_NODE* node, const UINT8* frame) {
  constexpr UINT32 kTagOffloads = 0x10000000 | 0x40000000;  // CTS layer 2, SIA
  constexpr UINT32 kShortestLeadingTag = 16;
  const UINT32 tag = _DiaxGetCtsSiaHeaderLength(node, kTagOffloads);
  return tag > kShortestLeadingTag ? tag : _DiaxGetLayer3HeaderOffset(frame);
}

// The first header word is a host integer, so version and header length sit in its high byte:
// 0x4500 gives 5 * 4 = 20 bytes, and the maximum is 60.
UINT32 IpV4HeaderBytes(const UINT8* ipV4) { return (Host16(ipV4) >> 8 & 0xF) * 4u; }
// The cast keeps the low byte of the TTL and protocol word: 0x4006 gives 6, TCP.
UINT8 IpV4Protocol(const UINT8* ipV4) {
  return static_cast<UINT8>(Host16(ipV4 + DIAX_IPV4_TTL_PROTOCOL_OFFSET));
}
bool IsIpV4(const UINT8* ip) { return Host16(ip) >> 12 == 4; }
bool IsIpV6(const UINT8* ip) { return Host32(ip) >> 28 == 6; }

// The pseudo-header's addresses of the IP header at l3.
void AddAddresses(InternetSum& sum, const UINT8* frame, UINT32 l3, bool ipV6) {
  // Source and destination lie side by side, so one run covers both: bytes 8 to 39 for IPv6, 12 to
  // 19 for IPv4. The order in which the words are added does not change the sum.
  if (ipV6)
    sum.AddHostWords(frame + l3 + kIpV6SourceOffset, kIpV6AddressBytes);
  else
    sum.AddHostWords(frame + l3 + kIpV4SourceOffset, kIpV4AddressBytes);
}

// Where a layer-4 walk ends.
struct Layer4 {
  // Counted from the start of the frame, not from the IP header.
  UINT32 Offset;
  // A DIAX_PACKET_TYPE_ value, or 0 when the walk ended without naming a transport; Offset is then
  // just where it stopped.
  UINT32 Kind;
};

// What lies between an IP header of protocol 50 and the transport header:
// a CTS layer-3 tag of the list, or else the list's ESP header (0 when the
// list holds neither).
UINT32 BehindProtocol50(DIAX_ADAPTER_NODE* node) {
  constexpr UINT32 kCtsL3Offload = 0x20000000;
  const UINT32 tag = _DiaxGetCtsSiaHeaderLength(node, kCtsL3Offload);
  if (tag != 0 || node == nullptr || node->PacketInfo == nullptr) return tag;
  const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(node->PacketInfo);
  for (UINT32 index = 0; index < count; ++index) {
    const DIAX_PROTOCOL_HEADER& record = node->PacketInfo->ProtocolHeaders[index];
    // The first ESP record decides, with its stored HeaderLength, so the record lengths must be up
    // to date before a checksum is asked for.
    if (record.HeaderType == DIAX_PACKET_TYPE_IPSEC_ESP) return record.HeaderLength;
  }
  return 0;
}

// The walk from behind an IP header at offset with its protocol byte.
Layer4 WalkToLayer4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32 offset, UINT8 protocol,
                    UINT32 ipV6Start) {
  constexpr UINT32 kAhToTransport = 36;
  // Each turn may read a whole IP header at offset, so the walk goes on only while 40 bytes there
  // lie inside the frame buffer; otherwise it ends with kind 0.
  while (InBuffer(offset, DIAX_IPV6_HEADER_BYTES)) {
    switch (protocol) {
      case 0:
      case 43:
      case 44:
      case 60:
        // Extension headers are measured from the start of their IPv6 header, not from offset, and
        // in one go: with the header at 14 and an answer of 48, the walk resumes at 62 with the
        // protocol handed back. Clearing ipV6Start makes a further extension protocol end the walk
        // instead of measuring the same header again.
        if (ipV6Start == kNoField) return {offset, 0};
        offset =
            ipV6Start + _DiaxGetIpv6HdrLengthWithExtensionsFromPacket(frame, ipV6Start, &protocol);
        ipV6Start = kNoField;
        break;
      case 4:
        // The protocol must be read before offset moves past the inner IPv4 header. An earlier
        // IPv6 start no longer applies behind it.
        protocol = IpV4Protocol(frame + offset);
        offset += IpV4HeaderBytes(frame + offset);
        ipV6Start = kNoField;
        break;
      case 41:
        // Remembers the inner IPv6 header so that extension headers behind it can be measured.
        ipV6Start = offset;
        protocol = frame[offset + DIAX_IPV6_NEXT_HEADER_OFFSET];
        offset += DIAX_IPV6_HEADER_BYTES;
        break;
      case kProtocolTcp:
        return {offset, DIAX_PACKET_TYPE_TCP};
      case kProtocolUdp:
        return {offset, DIAX_PACKET_TYPE_UDP};
      case 132:
        return {offset, DIAX_PACKET_TYPE_SCTP};
      // Steps a fixed 36 bytes and reports TCP without reading what the header says follows it.
      case 51:
        return {offset + kAhToTransport, DIAX_PACKET_TYPE_TCP};
      // The offset moves past the tag or ESP header, but the kind stays 0 because the transport is
      // not looked up.
      case 50:
        return {offset + BehindProtocol50(node), 0};
      default:
        return {offset, 0};
    }
  }
  return {offset, 0};
}

Layer4 Layer4OverIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame) {
  const UINT32 l3 = Layer3Offset(node, frame);
  // With layer 3 at 14 and a 20-byte header holding protocol 6, the walk answers offset 34 and TCP
  // at once.
  return WalkToLayer4(node, frame, l3 + IpV4HeaderBytes(frame + l3), IpV4Protocol(frame + l3),
                      kNoField);
}

Layer4 Layer4OverIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame) {
  const UINT32 l3 = Layer3Offset(node, frame);
  return WalkToLayer4(node, frame, l3 + DIAX_IPV6_HEADER_BYTES,
                      frame[l3 + DIAX_IPV6_NEXT_HEADER_OFFSET], l3);
}

// Mode 0 sums header, payload and pseudo-header and answers the complement. Other modes answer the
// folded pseudo-header sum, not complemented; mode 2 also leaves out the segment length. The
// stored checksum is skipped, so the field need not be cleared first.
UINT16 TcpChecksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset, UINT32 mode,
                   UINT32 frameLength, bool ipV6) {
  constexpr UINT32 kPartialWithoutLength = 2;
  const UINT32 l3 = Layer3Offset(node, frame);
  const UINT32 tcp = (ipV6 ? Layer4OverIpV6(node, frame) : Layer4OverIpV4(node, frame)).Offset;
  // Taken from frameLength, not from the IP length fields, so bytes after the segment, such as an
  // FCS, must not be counted in frameLength.
  const UINT32 segment = BytesLeft(tcp, frameLength);
  InternetSum sum;
  if (mode == 0) {
    // The data offset is the top four bits: 0x8010 gives 8 * 4 = 32 bytes, of which 20 are summed
    // as host words and 12 as wire-order options. The cap at segment keeps the payload length from
    // wrapping.
    const UINT32 dataOffset = Host16(frame + tcp + DIAX_TCP_OFFSET_FLAGS_OFFSET) >> 12;
    const UINT32 header = std::min(dataOffset * 4, segment);
    sum.AddHeader(frame + tcp, header, kTcpHeaderBytes, DIAX_TCP_CHECKSUM_OFFSET);
    sum.AddBytes(frame + tcp + header, segment - header);
  }
  AddAddresses(sum, frame, l3, ipV6);
  sum.Add(kProtocolTcp);
  if (mode != kPartialWithoutLength) sum.Add(segment);
  if (offset != nullptr) *offset = static_cast<UINT16>(tcp + DIAX_TCP_CHECKSUM_OFFSET);
  return mode == 0 ? sum.Complemented() : sum.Folded();
}

UINT16 UdpChecksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset, UINT32 frameLength,
                   UINT8 pseudoHeaderOnly, bool ipV6) {
  const UINT32 l3 = Layer3Offset(node, frame);
  const UINT32 udp = (ipV6 ? Layer4OverIpV6(node, frame) : Layer4OverIpV4(node, frame)).Offset;
  // The length field of the UDP header goes into the pseudo-header as it stands, even when the
  // frame ends earlier and fewer bytes are summed.
  const UINT32 length = Host16(frame + udp + kUdpLengthOffset);
  InternetSum sum;
  if (pseudoHeaderOnly == 0) {
    // The datagram as far as both its length and the frame reach.
    const UINT32 datagram = std::min(length, BytesLeft(udp, frameLength));
    const UINT32 header = std::min(datagram, kUdpHeaderBytes);
    sum.AddHostWords(frame + udp, header, DIAX_UDP_CHECKSUM_OFFSET);
    sum.AddBytes(frame + udp + header, datagram - header);
  }
  AddAddresses(sum, frame, l3, ipV6);
  sum.Add(kProtocolUdp);
  sum.Add(length);
  if (offset != nullptr) *offset = static_cast<UINT16>(udp + DIAX_UDP_CHECKSUM_OFFSET);
  const UINT16 checksum = pseudoHeaderOnly == 0 ? sum.Complemented() : sum.Folded();
  // In UDP a zero field means that no checksum was computed, so a zero result is sent as 0xFFFF,
  // its equal in one's complement. The pseudo-header sum is treated alike.
  return checksum == 0 ? 0xFFFF : checksum;
}

}  // namespace

// ---------------------------------------------------------------------------
// CRC-32.

void _DiaxCrc32InitTable() {
  // Each entry is its index run through eight single-bit steps. Index 0x80 shifts down to 1 in
  // seven steps, and the eighth turns it into the polynomial, 0xEDB88320.
  for (UINT32 index = 0; index < 256; ++index) {
    UINT32 entry = index;
    for (int bit = 0; bit < 8; ++bit)
      entry = (entry & 1) != 0 ? entry >> 1 ^ kCrc32Polynomial : entry >> 1;
    Global_Crc32Table[index] = entry;
  }
}

// Mirrors the low bitCount bits and drops the rest: 1 over 8 bits gives 0x80. The cap at 32 keeps
// the shifts within the width of the type.
UINT32 _DiaxCrc32Reflect(UINT32 value, UINT8 bitCount) {
  const UINT32 bits = std::min<UINT32>(bitCount, 32);
  UINT32 reflected = 0;
  for (UINT32 bit = 0; bit < bits; ++bit)
    if ((value >> bit & 1) != 0) reflected |= 1u << (bits - 1 - bit);
  return reflected;
}

// NULL or a length of 0 or less answers 0, which is also the CRC of no bytes, since all ones
// inverted is 0. The table is filled even then.
UINT32 _DiaxCrc32Calculate(const void* data, int length) {
  const UINT32* table = Crc32Table();
  if (data == nullptr || length <= 0) return 0;
  return ~UpdateReflected(table, kAllOnes, static_cast<const UINT8*>(data),
                          static_cast<UINT32>(length));
}

void _DiaxFcoeBuildCrcTable() { _DiaxCrc32InitTable(); }

// Applies neither inversion, so a frame can be fed in pieces: start from all ones, pass each
// result on, and invert at the end as _DiaxCalculateFcoeCrc does. NULL data leaves crc as it was.
UINT32 _DiaxFcoeUpdateCrc(UINT32 crc, const UINT8* data, UINT32 length) {
  if (data == nullptr) return crc;
  return UpdateReflected(Crc32Table(), crc, data, length);
}

UINT32 _DiaxCalculateFcoeCrc(const UINT8* data, UINT32 length) {
  return ~_DiaxFcoeUpdateCrc(kAllOnes, data, length);
}

// ---------------------------------------------------------------------------
// CRC-32C.

UINT32 _DiaxSctpReflect32(UINT32 value) { return _DiaxCrc32Reflect(value, 32); }

// Reflecting index and result makes the entry fit UpdateReflected. Index 0x80 becomes 0x01000000,
// reaches the top bit after seven shifts, turns into 0x1EDC6F41 and is reflected to 0x82F63B78.
UINT32 _DiaxSctpBuildCrcTable(UINT32 index) {
  UINT32 entry = _DiaxSctpReflect32(index);
  for (int bit = 0; bit < 8; ++bit)
    entry = (entry & 0x80000000) != 0 ? entry << 1 ^ kCrc32cPolynomial : entry << 1;
  return _DiaxSctpReflect32(entry);
}

UINT32 _DiaxSctpCrc32Calculate(const UINT8* data, UINT32 length) {
  if (data == nullptr) return 0;
  return ~UpdateReflected(Crc32cTable(), kAllOnes, data, length);
}

UINT32 _DiaxGetSctpChecksumAt(UINT8* frame, UINT32 sctpOffset, UINT32 frameLength) {
  constexpr UINT32 kChecksumOffset = 8;
  constexpr UINT32 kChecksumBytes = 4;
  // Without room for the 12-byte SCTP common header the answer is 0 and the frame stays untouched.
  if (frame == nullptr || sctpOffset + kChecksumOffset + kChecksumBytes > frameLength) return 0;
  // The CRC is defined over a zeroed checksum field. The zeros stay in the frame; storing the
  // result is left to the caller.
  std::fill_n(frame + sctpOffset + kChecksumOffset, kChecksumBytes, 0);
  // The CRC runs to frameLength, so that must be the end of the SCTP chunks. The answer is
  // byte-swapped: a CRC of 0x11223344 comes back as 0x44332211.
  return __builtin_bswap32(_DiaxSctpCrc32Calculate(frame + sctpOffset, frameLength - sctpOffset));
}

UINT32 _DiaxGetSctpChecksum(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT16* offset,
                            UINT32 frameLength, UINT8 flag) {
  constexpr UINT32 kBehindEthIIAndIpV4 = 34;
  constexpr UINT32 kShortestLeadingTag = 16;
  constexpr UINT32 kTagOffloads = 0x10000000 | 0x40000000;  // CTS layer 2, SIA
  constexpr UINT32 kChecksumOffset = 8;
  // Here offset is required, unlike in the other checksum functions; a refused call leaves *offset
  // unset.
  if (flag != 1 || offset == nullptr || frameLength == 0) return 0;
  const UINT32 tag = _DiaxGetCtsSiaHeaderLength(node, kTagOffloads);
  // Assumes a 20-byte IPv4 header behind the tag or a 14-byte Ethernet header (14 + 20 = 34) and
  // reads nothing from the frame to confirm it. For other layouts, _DiaxGetSctpChecksumAt takes
  // the offset directly.
  const UINT32 sctp = tag > kShortestLeadingTag ? tag + kIpV4HeaderBytes : kBehindEthIIAndIpV4;
  *offset = static_cast<UINT16>(sctp + kChecksumOffset);
  return _DiaxGetSctpChecksumAt(frame, sctp, frameLength);
}

// ---------------------------------------------------------------------------
// Internet checksums.

UINT16 _DiaxInternetChecksum(const UINT8* bytes, UINT32 length) {
  InternetSum sum;
  sum.AddBytes(bytes, length);
  return sum.Complemented();
}

// Covers the header with its options but skips the stored checksum, so the frame can stay const
// and the field may hold an old value.
UINT16 _DiaxGetIpV4Checksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset) {
  const UINT32 l3 = Layer3Offset(node, frame);
  InternetSum sum;
  sum.AddHeader(frame + l3, IpV4HeaderBytes(frame + l3), kIpV4HeaderBytes,
                DIAX_IPV4_CHECKSUM_OFFSET);
  if (offset != nullptr) *offset = static_cast<UINT16>(l3 + DIAX_IPV4_CHECKSUM_OFFSET);
  return sum.Complemented();
}

// Chooses by the version nibble. For neither version it answers 0 and leaves *offset alone, but 0
// can also be a real TCP checksum.
UINT16 _DiaxGetTcpChecksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset, UINT32 mode,
                           UINT32 frameLength) {
  const UINT8* ip = frame + Layer3Offset(node, frame);
  if (IsIpV4(ip)) return _DiaxGetTcpChecksumIpV4(node, frame, offset, mode, frameLength);
  if (IsIpV6(ip)) return _DiaxGetTcpChecksumIpV6(node, frame, offset, mode, frameLength);
  return 0;
}

UINT16 _DiaxGetTcpChecksumIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 mode, UINT32 frameLength) {
  return TcpChecksum(node, frame, offset, mode, frameLength, false);
}

UINT16 _DiaxGetTcpChecksumIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 mode, UINT32 frameLength) {
  return TcpChecksum(node, frame, offset, mode, frameLength, true);
}

// Here 0 does mean that the header is neither IPv4 nor IPv6, because UdpChecksum never answers 0.
UINT16 _DiaxGetUdpChecksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                           UINT32 frameLength, UINT8 pseudoHeaderOnly) {
  const UINT8* ip = frame + Layer3Offset(node, frame);
  if (IsIpV4(ip))
    return _DiaxGetUdpChecksumIpV4(node, frame, offset, frameLength, pseudoHeaderOnly);
  if (IsIpV6(ip))
    return _DiaxGetUdpChecksumIpV6(node, frame, offset, frameLength, pseudoHeaderOnly);
  return 0;
}

UINT16 _DiaxGetUdpChecksumIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 frameLength, UINT8 pseudoHeaderOnly) {
  return UdpChecksum(node, frame, offset, frameLength, pseudoHeaderOnly, false);
}

UINT16 _DiaxGetUdpChecksumIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 frameLength, UINT8 pseudoHeaderOnly) {
  return UdpChecksum(node, frame, offset, frameLength, pseudoHeaderOnly, true);
}

// kind may be NULL. When it comes back 0, the offset is only where the walk stopped, not a known
// transport header.
UINT16 _DiaxGetLayer4HeaderOffsetIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32* kind) {
  const Layer4 found = Layer4OverIpV4(node, frame);
  if (kind != nullptr) *kind = found.Kind;
  return static_cast<UINT16>(found.Offset);
}

UINT16 _DiaxGetLayer4HeaderOffsetIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32* kind) {
  const Layer4 found = Layer4OverIpV6(node, frame);
  if (kind != nullptr) *kind = found.Kind;
  return static_cast<UINT16>(found.Offset);
}

// There is no node here, so tag lengths from the header list play no part; layer 3 is found from
// the frame alone.
UINT16 _DiaxGetIcmpChecksum(const UINT8* frame, UINT16* offset) {
  if (!IsIpV4(frame + _DiaxGetLayer3HeaderOffset(frame))) return 0;
  return _DiaxGetIcmpV4Checksum(frame, offset);
}

UINT16 _DiaxGetIcmpV4Checksum(const UINT8* frame, UINT16* offset) {
  const UINT32 l3 = _DiaxGetLayer3HeaderOffset(frame);
  const UINT32 icmp = l3 + IpV4HeaderBytes(frame + l3);
  // The message as far as the IPv4 total length and the frame buffer reach.
  const UINT32 end =
      std::min(l3 + Host16(frame + l3 + DIAX_IPV4_TOTAL_LENGTH_OFFSET), DIAX_FRAME_BUFFER_BYTES);
  // With layer 3 at 14, a 20-byte header and a total length of 84, the message runs from 34 to 98:
  // 8 header bytes and 56 of payload. A total length that ends before the message gives 0.
  const UINT32 message = BytesLeft(icmp, end);
  const UINT32 header = std::min(message, kIcmpHeaderBytes);
  InternetSum sum;
  // Type and code are bytes; the identifier and sequence number host words.
  sum.AddBytes(frame + icmp, std::min<UINT32>(header, 2));
  // The run starts at the checksum field itself, so skip 0 leaves out exactly that word.
  if (header > kIcmpChecksumOffset)
    sum.AddHostWords(frame + icmp + kIcmpChecksumOffset, header - kIcmpChecksumOffset, 0);
  sum.AddBytes(frame + icmp + header, message - header);
  if (offset != nullptr) *offset = static_cast<UINT16>(icmp + kIcmpChecksumOffset);
  return sum.Complemented();
}
