// Checksums and CRCs of the test packets: the Internet checksum of the IPv4
// header, TCP, UDP and ICMP; the SCTP CRC-32C; and the CRC-32 of IEEE 802.3
// that serves the diagnostic payload CRC and the FCoE frames alike.
//
// The IPv4, TCP, UDP and ICMP operations read a frame whose headers are in
// host order (each 16- and 32-bit header field a host integer at its wire
// offset; options and payload as on the wire) and answer the value to store
// into the host-order field; the byte-order step turns both round together.
// None of them reads past the frame length it is given (a UDP length, TCP
// data offset or IPv4 total length from the frame is cut to it) or, where
// an operation takes no length, past the 16,384-byte frame buffer.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value all
// ones, final complement). One table, built on the first computation.

extern UINT32 Global_Crc32Table[256];

// Fills Global_Crc32Table: entry n is the remainder of the byte n.
void _DiaxCrc32InitTable();
// The low bitCount bits of value in reverse order (higher bits 0); a bit
// count of 0 gives 0, counts above 32 count as 32.
UINT32 _DiaxCrc32Reflect(UINT32 value, UINT8 bitCount);
// The CRC-32 of length bytes; 0 for a length of 0 or less or NULL data.
UINT32 _DiaxCrc32Calculate(const void* data, int length);

// The FCoE names of the same CRC: the table, one running update without the
// initial or final inversion, and the whole CRC of length bytes.
void _DiaxFcoeBuildCrcTable();
UINT32 _DiaxFcoeUpdateCrc(UINT32 crc, const UINT8* data, UINT32 length);
UINT32 _DiaxCalculateFcoeCrc(const UINT8* data, UINT32 length);

// ---------------------------------------------------------------------------
// CRC-32C of SCTP (Castagnoli polynomial 0x1EDC6F41, reflected; initial
// value all ones, final complement).

// The 32 bits of value in reverse order.
UINT32 _DiaxSctpReflect32(UINT32 value);
// The table entry of an index (0-255).
UINT32 _DiaxSctpBuildCrcTable(UINT32 index);
// The CRC-32C of length bytes; 0 for NULL data.
UINT32 _DiaxSctpCrc32Calculate(const UINT8* data, UINT32 length);

// The SCTP CRC of a frame in network order whose SCTP header is at offset
// 34 (Ethernet II and a 20-byte IPv4 header), or 20 bytes behind a CTS
// layer-2 or SIA tag of more than 16 bytes in the node's list: its checksum
// field (SCTP offset 8) is zeroed and the CRC-32C of the frame from the SCTP
// header to frameLength is answered with its bytes reversed, ready for the
// host-order field (the conversion to network order then puts the CRC on the
// wire as SCTP places it); *offset becomes the field's offset. 0 unless flag
// is 1 and offset is given, and for a frame that ends before the header.
UINT32 _DiaxGetSctpChecksum(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT16* offset,
                            UINT32 frameLength, UINT8 flag);
// The same for an SCTP header at sctpOffset, wherever the builder put it.
UINT32 _DiaxGetSctpChecksumAt(UINT8* frame, UINT32 sctpOffset, UINT32 frameLength);

// ---------------------------------------------------------------------------
// Internet checksums (RFC 1071) on host-order frames. The layer-3 header is
// at the length of a CTS layer-2 or SIA tag of more than 16 bytes in the
// node's list, else at _DiaxGetLayer3HeaderOffset of the frame.

// The complemented Internet checksum of length bytes taken as network-order
// pairs (an odd last byte high).
UINT16 _DiaxInternetChecksum(const UINT8* bytes, UINT32 length);

// The IPv4 header checksum (IHL x 4 bytes, the checksum word left out);
// *offset becomes layer-3 offset + 10. An IHL of 0 gives 0xFFFF.
UINT16 _DiaxGetIpV4Checksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset);

// TCP over the IP version at the layer-3 offset (0 for another version).
// Mode 0: the full checksum over header, payload and pseudo-header; mode 1:
// the folded, uncomplemented sum of the pseudo-header with the TCP length;
// mode 2: the same without the length. *offset becomes TCP offset + 16.
UINT16 _DiaxGetTcpChecksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset, UINT32 mode,
                           UINT32 frameLength);
UINT16 _DiaxGetTcpChecksumIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 mode, UINT32 frameLength);
UINT16 _DiaxGetTcpChecksumIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 mode, UINT32 frameLength);
// UDP over the IP version at the layer-3 offset (0 for another version):
// the full checksum, or with pseudoHeaderOnly the uncomplemented sum of the
// pseudo-header; a result of 0 goes out as 0xFFFF in both modes. *offset
// becomes UDP offset + 6.
UINT16 _DiaxGetUdpChecksum(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                           UINT32 frameLength, UINT8 pseudoHeaderOnly);
UINT16 _DiaxGetUdpChecksumIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 frameLength, UINT8 pseudoHeaderOnly);
UINT16 _DiaxGetUdpChecksumIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT16* offset,
                               UINT32 frameLength, UINT8 pseudoHeaderOnly);

// The offset of the layer-4 header behind the IPv4 (or IPv6) header at the
// layer-3 offset, walking IP in IP, IPv6 in IP and IPv6 extension headers;
// *kind becomes 36 (TCP, also for an AH header: the offset lies 36 bytes
// behind it), 37 (UDP), 38 (SCTP), or 0 (none; protocol 50: the offset lies
// behind the CTS layer-3 tag of the list, or else behind its ESP header).
UINT16 _DiaxGetLayer4HeaderOffsetIpV4(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32* kind);
UINT16 _DiaxGetLayer4HeaderOffsetIpV6(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32* kind);

// The ICMP echo checksum behind the IPv4 header at the frame's layer-3
// offset (IPv4 total length - IHL x 4 bytes); *offset becomes the checksum
// field's offset. _DiaxGetIcmpChecksum answers 0 for a frame that is not
// IPv4.
UINT16 _DiaxGetIcmpChecksum(const UINT8* frame, UINT16* offset);
UINT16 _DiaxGetIcmpV4Checksum(const UINT8* frame, UINT16* offset);
