// The packet description store of a node: the headers of its next test
// packet, innermost first, and the rules that tie each header to its inner
// neighbour.
#pragma once

#include <cstring>

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// Fields of a header record. Records hold 16-, 32- and 64-bit fields as host
// integers at their wire offsets (the byte-order step turns them round), and
// byte fields and addresses as on the wire.

namespace diax {

inline UINT16 Host16(const UINT8* at) {
  UINT16 value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}
inline UINT32 Host32(const UINT8* at) {
  UINT32 value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}
inline void SetHost16(UINT8* at, UINT16 value) { std::memcpy(at, &value, sizeof(value)); }
inline void SetHost32(UINT8* at, UINT32 value) { std::memcpy(at, &value, sizeof(value)); }
inline void SetHost64(UINT8* at, UINT64 value) { std::memcpy(at, &value, sizeof(value)); }
// Most significant byte first, as on the wire.
inline UINT16 Big16(const UINT8* at) { return static_cast<UINT16>(at[0] << 8 | at[1]); }
inline UINT32 Big32(const UINT8* at) {
  return static_cast<UINT32>(at[0]) << 24 | static_cast<UINT32>(at[1]) << 16 |
         static_cast<UINT32>(at[2]) << 8 | at[3];
}
inline void SetBig16(UINT8* at, UINT16 value) {
  at[0] = static_cast<UINT8>(value >> 8);
  at[1] = static_cast<UINT8>(value);
}

}  // namespace diax

// Offsets of the fields that several operations read.
constexpr UINT32 DIAX_ETH_TYPE_OFFSET = 12;         // EtherType or 802.3 length
constexpr UINT32 DIAX_VLAN_TAG_OFFSET = 14;         // tag control word
constexpr UINT32 DIAX_VLAN_INNER_TYPE_OFFSET = 16;  // inner EtherType or length
constexpr UINT32 DIAX_IPV4_TOTAL_LENGTH_OFFSET = 2;
constexpr UINT32 DIAX_IPV4_TTL_PROTOCOL_OFFSET = 8;  // TTL << 8 | protocol
constexpr UINT32 DIAX_IPV4_CHECKSUM_OFFSET = 10;
constexpr UINT32 DIAX_IP_OPTIONS_OFFSET = 20;  // IPv4 and TCP options
constexpr UINT32 DIAX_IP_OPTIONS_BYTES = 40;
constexpr UINT32 DIAX_IPV6_NEXT_HEADER_OFFSET = 6;
constexpr UINT32 DIAX_IPV6_HEADER_BYTES = 40;
constexpr UINT32 DIAX_TCP_OFFSET_FLAGS_OFFSET = 12;  // data offset << 12 | flags
constexpr UINT32 DIAX_TCP_CHECKSUM_OFFSET = 16;
constexpr UINT32 DIAX_UDP_CHECKSUM_OFFSET = 6;
constexpr UINT32 DIAX_SCTP_HEADER_BYTES = 12;

// The RPC and NFS records. The record holds the RPC message with room for a
// credential and a verifier of up to DIAX_RPC_AREA_BYTES each, and the NFS
// body behind them; the wire form packs them (see the build-and-validate
// operations).
constexpr UINT32 DIAX_RPC_AREA_BYTES = 400;
constexpr UINT32 DIAX_RPC_CALL_WORDS_BYTES = 20;        // xid, version, program, version, procedure
constexpr UINT32 DIAX_RPC_CALL_CREDENTIAL_LENGTH = 20;  // c
constexpr UINT32 DIAX_RPC_CALL_CREDENTIAL = 24;
constexpr UINT32 DIAX_RPC_CALL_VERIFIER_LENGTH = 424;  // v
constexpr UINT32 DIAX_RPC_CALL_VERIFIER = 428;
constexpr UINT32 DIAX_NFS_WRITE_BODY = 828;
constexpr UINT32 DIAX_RPC_REPLY_BODY_LENGTH = 12;  // b
constexpr UINT32 DIAX_RPC_REPLY_BODY = 16;
constexpr UINT32 DIAX_RPC_REPLY_TRAILER = 416;  // the word behind the body
constexpr UINT32 DIAX_NFS_READ_BODY = 420;
// The record-marking word ahead of an RPC message over TCP.
constexpr UINT32 DIAX_RPC_RECORD_MARK_BYTES = 4;

// The NFSv4 bodies behind the RPC messages, host order in the record.
struct DIAX_NFSV4_WRITE_BODY {
  UINT64 StateId;
  UINT64 Offset;
  UINT32 Stable;
  UINT32 DataLength;  // the payload behind the headers
};
static_assert(sizeof(DIAX_NFSV4_WRITE_BODY) == 24);
static_assert(DIAX_NFS_WRITE_BODY + sizeof(DIAX_NFSV4_WRITE_BODY) == DIAX_PROTOCOL_HEADER_BYTES);
struct DIAX_NFSV4_READ_BODY {
  UINT32 Status;
  UINT32 Eof;
  UINT32 DataLength;  // the payload behind the headers
};
static_assert(sizeof(DIAX_NFSV4_READ_BODY) == 12);

// ---------------------------------------------------------------------------
// The store.

// Gives the node a zeroed store with an empty header list, TCP sequence
// number 0, packet sequence number 1 and stored header lengths off: 0 (and
// nothing done for a NULL node), or HWX_STATUS_NOT_ENOUGH_SPACE when memory runs out. The
// node's release frees it.
HWX_STATUS _DiaxInitializePacketInfo(DIAX_ADAPTER_NODE* node);
// Zeroes one record. Only the bytes the library may have written are
// cleared: the header, the option block up to the IPv6 extension area's end,
// and the SCTP chunk area as far as its chunk total reaches (the library
// leaves nothing behind that total). This keeps clearing a half-megabyte
// store cheap.
void _DiaxClearProtocolHeader(DIAX_PROTOCOL_HEADER* record);
// The number of used records, 0 for a NULL store.
UINT16 _DiaxGetNumberOfProtocolHeadersAdded(const DIAX_PACKET_INFO* store);

// Expands the packet type of the block's PacketFormat into the header list:
// the list is cleared first unless EnableCustomProtocolInfo is set; the
// headers of the type are appended innermost first (silently stopping at
// eight), an SCTP type with one DATA chunk and its outermost header's FCS
// switch cleared; a given destination MAC goes into the outermost header.
// Codes without headers add nothing. 1 for a NULL node, store or block.
HWX_STATUS _DiaxAddCompoundHeader(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  const UINT8* destinationAddress);
// Sums the header lengths of the used records into *total: 0, or DIAX_HEADER_TYPE_INVALID
// when a record is of a kind without a length rule (its length is not
// counted). A node without a store gives 0 and a total of 0; 1 for a NULL
// node or total.
HWX_STATUS _DiaxGetTotalHeaderLength(DIAX_ADAPTER_NODE* node, UINT16* total);

// The protocol numbers a header takes from its inner neighbour, the record
// at index - 1 (without one: the fallback of each rule).
// EtherType of an Ethernet II header and inner EtherType of a VLAN header.
UINT16 _DiaxGetHigherProtocolValueEthII(DIAX_ADAPTER_NODE* node, UINT32 index);
UINT8 _DiaxGetHigherProtocolValueIpV4(DIAX_ADAPTER_NODE* node, UINT32 index);
// For an inner kind without a protocol number, the IPv6 record keeps its own
// next-header byte when that names a supported extension header.
UINT8 _DiaxGetHigherProtocolValueIpV6(DIAX_ADAPTER_NODE* node, UINT32 index);
// The inner type of the CTS and SIA tags.
UINT16 _DiaxGetHigherProtocolValueCtsSia(DIAX_ADAPTER_NODE* node, UINT32 index);

// 1 when a used record is an SCTP header.
UINT8 _DiaxIsSctpHeaderPresent(const DIAX_PACKET_INFO* store);
// 1 and its kind in *kind when one of the first count records (at most the
// eight of the store) is a GRE or VXLAN header, else 0.
UINT8 _DiaxIsEncapsulatedFramePresent(const DIAX_PACKET_INFO* store, UINT32 count, UINT32* kind);
// 1 when one of the first count records is an ESP header.
UINT8 _DiaxFindIpSecEspHeader(const DIAX_PROTOCOL_HEADER* records, UINT32 count);

// 1 when an IPv6 next-header value names an extension header the packets
// carry: 0 hop-by-hop, 43 routing, 44 fragment, 50 ESP, 51 AH, 60
// destination options.
UINT8 _DiaxIsIpv6NextHeaderSupportedExtensionHeader(UINT8 value);
// The offset in an IPv6 record's extension area of its last extension
// header: each header takes its length byte + 2 bytes rounded up to 8;
// offsets stop at the area's last byte.
UINT32 _DiaxGetLastIpv6ExtensionHeaderOffset(const DIAX_PROTOCOL_HEADER* record);
// The protocol number of an extension type code of DiaxAddIpV6ExtensionHeader
// (0 hop-by-hop, 1 destination options, 2 routing, 3 AH, 4 ESP, 5
// fragment); 254 for other codes.
UINT8 _DiaxGetIpv6OptionTypeValue(UINT32 typeCode);
// The chunk type of a chunk type code of DiaxAddSctpChunk: 0-14 as they are,
// 15 PAD (132), 16 254; 255 for other codes.
UINT8 _DiaxGetSctpChunkTypeValue(UINT32 typeCode);

// Appends a PAD chunk to the SCTP record and to the frame behind it when the
// record asks for one: the frame is first lifted to 64 bytes, then the bytes
// between the SCTP header's end (sctpOffset + HeaderLength) and the frame's
// end become one zero-filled PAD chunk when there are more than 4 of them
// (the frame grows to the chunk's 4-byte boundary). The chunk joins the
// record's chunk area and counts, unless it would not fit there or would
// reach past the 16,384-byte frame buffer (then nothing is written).
// Nothing either for NULL arguments.
void _DiaxAddSctpPaddingChunk(DIAX_PROTOCOL_HEADER* record, UINT32 sctpOffset, UINT8* frame,
                              UINT32* frameLength);
