// The header records of a packet description: their fields and offsets,
// clearing and counting them, and the protocol numbers a header takes from
// its inner neighbour.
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
// The next-header value of an IPv6 record whose inner kind has none.
constexpr UINT8 DIAX_IPV6_NEXT_HEADER_UNKNOWN = 254;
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
// The records.

// Zeroes one record. Only the bytes the library may have written are
// cleared: the header, the option block up to the IPv6 extension area's end,
// and the SCTP chunk area as far as its chunk total reaches (the library
// leaves nothing behind that total). This keeps clearing a half-megabyte
// store cheap.
void _DiaxClearProtocolHeader(DIAX_PROTOCOL_HEADER* record);
// The number of used records, 0 for a NULL store.
UINT16 _DiaxGetNumberOfProtocolHeadersAdded(const DIAX_PACKET_INFO* store);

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

// 1 when an IPv6 next-header value names an extension header the packets
// carry: 0 hop-by-hop, 43 routing, 44 fragment, 50 ESP, 51 AH, 60
// destination options.
UINT8 _DiaxIsIpv6NextHeaderSupportedExtensionHeader(UINT8 value);
