// Locating headers in frames as they come off the wire. The frames are read
// in network order where they stand and never written; every walk stops at
// the frame's received length, and an operation that is given no length
// reads at most the 16,384-byte receive buffer.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The layer-2 kind of a network-order frame (a DIAX_PACKET_TYPE code) by
// its type field (bytes 12-13) and, behind a VLAN tag, its inner type
// (bytes 16-17): 4 SNAP, 1 802.3, 3 Ethernet II (IPv4 and IPv6), 2 the
// diagnostic test frame (0x8887), 27 PTPv2, 28 PTPv2 behind a VLAN tag, 10
// FCoE, 25 VLAN Ethernet II, 26 VLAN SNAP. The layer-2 form answers the
// VLAN tag's length (4) or the offset of a PTP header (14, 18), else 0; the
// layer-3 form answers the layer-3 header's offset.
UINT16 _DiaxGetL2HeaderOffsetInNwByteOrderedPacket(const UINT8* frame, UINT32* kind);
UINT16 _DiaxGetL3HeaderOffsetInNwByteOrderedPacket(const UINT8* frame, UINT32* kind);

// 1 when the frame is taken to carry an IP header, 0 for a diagnostic test
// or FCoE frame without IPv4 (the 16-bit field ahead of the layer-3 offset
// 0x0800 and version 4) and for a SNAP frame whose version is neither 4 nor
// 6. The outputs (each optional): the layer-3 offset; the protocol (IPv4)
// or the next header behind the extension headers (IPv6); the offset behind
// the IPv4 header (the layer-3 offset for any other version); the layer-3
// header's length (IHL x 4, or 40 with the extension headers); the layer-2
// kind; the layer-3 kind, 31 IPv4 or 32 IPv6 (0 for any other version).
UINT8 _DiaxIsLayer3HeaderPresentInNwByteOrderedPacket(const UINT8* frame, UINT16* l3Offset,
                                                      UINT8* l4Protocol, UINT16* behindL3,
                                                      UINT16* l3Length, UINT32* l2Kind,
                                                      UINT32* l3Kind);

// The offset of the layer-4 header, walking from the first IPv4 (resp.
// IPv6) header over IP-in-IP tunnels and extension headers. *l4Kind becomes
// 36 TCP, 37 UDP, 38 SCTP (ESP and AH give 36 behind their headers), else
// 0; for TCP, UDP and SCTP the kind is shifted into *code (when given).
UINT16 _DiaxGetL4HeaderOffsetIpV4InNwByteOrderedPacket(const UINT8* frame, UINT32* l4Kind,
                                                       UINT64* code);
UINT16 _DiaxGetL4HeaderOffsetIpV6InNwByteOrderedPacket(const UINT8* frame, UINT32* l4Kind,
                                                       UINT64* code);

// The length of the IPv6 header at l3Offset with the extension headers
// behind it: starting with its next-header byte, while the value names a
// supported extension header the walk steps over that header (its length
// byte d: d + 2 bytes rounded up to 8) and reads its next-header byte.
// Answers 40 plus the bytes walked; *nextHeader (when given) becomes the
// first value that is not a supported extension header. The walk stops at
// the 16,384-byte frame buffer's end.
UINT16 _DiaxGetIpv6HdrLengthWithExtensionsFromPacket(const UINT8* frame, UINT32 l3Offset,
                                                     UINT8* nextHeader);
// 1 for the layer-4 values the packets carry: 6, 17, 59, 132 and 254.
UINT8 _DiaxIsIpv6NextHeaderSupportedL4Header(UINT8 value);

// The length of the SCTP header at sctpOffset with the chunks behind it:
// 12 plus each chunk's length field rounded up to 4, while at least 4 bytes
// of the frame remain and the chunk type is 0-15, 254 or 255. A chunk whose
// length is below 4 ends the walk; one that would end beyond frameLength
// ends it at the frame's end.
UINT16 _DiaxGetSctpHdrLenWithChunksFromPacket(const UINT8* frame, UINT32 frameLength,
                                              UINT32 sctpOffset);

// The offset behind the NFS header that starts at offset (behind TCP, 4
// bytes later behind the record-marking word, or UDP): an RPC reply is an
// NFS READ response (*nfsKind 40), the program's RPC call an NFS WRITE
// request (39); otherwise the offset comes back unchanged and *nfsKind 0.
UINT16 _DiaxMarkEndOfNfsHeaderInNwByteOrderedPacket(const UINT8* frame, UINT32 offset,
                                                    UINT32 l4Kind, UINT32* nfsKind);

// The payload offset of a received frame of frameLength bytes (at most
// frameLength) and in *code the kinds met, one byte each, outermost first.
UINT16 _DiaxFindDataOffsetInNwByteOrderedPacket(const UINT8* frame, UINT32 frameLength,
                                                UINT64* code);

// 4 or 6 by the version field at the layer-3 offset, 0 otherwise. With
// hostOrder 1 the frame's headers are in host order (as the builder holds
// them before its last step), with 0 in network order.
UINT8 _DiaxFindLayer3Version(const UINT8* frame, UINT8 hostOrder);
