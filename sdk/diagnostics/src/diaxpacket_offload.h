// Offload, IPsec and filter test packets: frames whose headers match what
// the adapter has been set up for (its offload mode, its current IPsec
// security association, its flow-steering and five-tuple filters, a
// receive-side-scaling test table).
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// One flow of a receive-side-scaling test table. Addresses are 32-bit host
// integers whose bytes, most significant first, are the address on the wire;
// an IPv4 address is the last word.
struct DIAX_RSS_FLOW_ENTRY {
  UINT32 AddressA[4];  // the source
  UINT32 AddressB[4];  // the destination
  UINT16 PortA;        // the source port
  UINT16 PortB;        // the destination port
  UINT32 ExpectedHash;
  UINT8 HashType;  // 1 IPv4 with ports, 2 IPv4, 3 IPv6 with ports, 4 and 5 IPv6
};
static_assert(sizeof(DIAX_RSS_FLOW_ENTRY) == 44);

// A frame for the offload tests by the packet type of the block's
// PacketFormat, built from a fresh header list with the settings the
// adapter's offload mode asks for: TCP types 6, 7, 13, 16, 19, 20, 21, UDP
// types 8, 9, 14, 17, 48, 50, 51 and SCTP types 15 and 18 (no chunk); every
// layer-2 header and tag is addressed to the node's own MAC. Types 20 and 50
// carry the CTS layer-3 trailer behind the frame, and the adapter's packet
// context counts it. Any other type is built by _DiaxBuildPacket to the
// destination. Answers the frame length; 0 when nothing was built or the
// trailer would not fit in the 16,384-byte buffer.
UINT16 _DiaxBuildPacketForOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  const UINT8* destination, UINT16 userDataLength,
                                  const void* userData, UINT8* buffer);

// An IPsec frame carrying the adapter's current security association: the
// transport header of transportKind (ports 1025 -> 23; TCP with the SA's TCP
// sequence number), ESP (an SA of non-zero ProtocolType) or AH with the SA's
// SPI and sequence number + 1 (written back to the SA table), IPv4 to the
// SA's address and Ethernet II to the destination (when given). The SA
// table entry keeps the built frame's TCP sequence number. An ESP SA of
// ProtocolType 1 or 2 without segmentation offload gets the ESP trailer, and
// the adapter's packet context and the IPv4 length and checksum count it.
// Answers the frame length; 0 when the adapter has no SA table, nothing was
// built, or the trailer would not fit in the buffer.
UINT16 _DiaxBuildIpSecPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             const UINT8* destination, UINT16 userDataLength, const void* userData,
                             UINT32 transportKind, UINT8* buffer);
// The same into a buffer with `room` bytes.
UINT16 _DiaxBuildIpSecPacketIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const UINT8* destination, UINT16 userDataLength,
                               const void* userData, UINT32 transportKind, UINT8* buffer,
                               UINT32 room);

// A TCP/IP frame for the receive-side-scaling tests. With RSS in the offload
// mode and a table, entry `index` gives the ports, addresses and hash type
// (IPv6 for hash types 3-5, no TCP header for 2, 4 and 5); otherwise ports
// and addresses are 0 over IPv4. TCP with ACK, sequence and acknowledgement
// 1, window 0x8000 and the full checksum; a CTS layer-3 tag with that
// offload; IPv4 with DF and its checksum; a CTS layer-2 tag, an SIA tag or
// Ethernet II by the offload mode, addressed to mac (NULL: the node's own).
// Built with payload pattern 1 and no user data; the block's PacketFormat is
// put back. Answers the frame length, 0 when nothing was built.
UINT16 _DiaxBuildCustomTcpIpPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   const DIAX_RSS_FLOW_ENTRY* table, UINT32 index, const UINT8* mac,
                                   UINT8* buffer);

// Describe, in the node's header list (packet type 55 in PacketFormat), a
// frame that targets flow-steering filter (resp. five-tuple filter)
// `filterNumber` of the adapter, or misses the filters, by the record's
// PacketType.MatchFilter: 0 the programmed filter, 1 a do-not-match entry, 2
// a random flow, anything else TCP with zero ports and addresses; a protocol
// the record's ProtocolMask leaves out is replaced as the tests expect.
// Nothing is done without the filter offload in the mode or without the
// adapter's filter table. Answer 0.
HWX_STATUS _DiaxSetPMPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            UINT32 filterNumber);
HWX_STATUS _DiaxSetTuplePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               UINT32 filterNumber);
