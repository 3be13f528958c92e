// The packet builder: the steps over a node's header list and the frames
// built from it, over its lower pieces (frame lengths and payload patterns,
// layer-3 offsets).
#pragma once

#include "diax/diaxtypes.h"
#include "diaxpacket_data.h"
#include "diaxpacket_layer3.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// Building frames. Every build fits the caller's 16,384-byte buffer: the
// frame length is capped so that the frame with its fabric tag and any FCS
// the headers append stays inside it, and a header list whose total alone
// does not fit builds nothing (length 0).

// One frame for the block into buffer, by the packet type of PacketFormat:
// the simple path (0 raw, 1 802.3, 2 the diagnostic test frame), FCoE
// (10, 11, 22, 23), IPsec (33, 34), the caller's header list (55) or the
// type's compound headers; with AddFabricTag the two fabric-tag words lead
// the frame (8 bytes, most significant byte first) and PacketSize becomes
// the length. Answers the frame length, 0 when nothing was built.
UINT16 _DiaxBuildPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        const UINT8* destination, UINT16 userDataLength, const void* userData,
                        UINT8* buffer);

// The steps of DiaxBuildProtocolPacket, on the node's header list (records
// 0..count-1, innermost first).
// Recomputes each record's HeaderLength by its kind and sums them into
// *total; stops at the first kind without a rule (HWX_STATUS_NOT_IMPLEMENTED for 802.3 LLC,
// else 0xC86B6013 "Header Type Invalid"), its stored length still counted.
HWX_STATUS _DiaxUpdateAllHeaderLengths(DIAX_ADAPTER_NODE* node, UINT16* total);
// Writes the length fields innermost first from the payload length *length;
// the final running value is stored back. 1 for more than eight records,
// HWX_STATUS_NOT_IMPLEMENTED for a kind without a rule.
HWX_STATUS _DiaxUpdateLengthFieldValues(DIAX_ADAPTER_NODE* node, UINT32 count, UINT32* length);
// Writes the headers outermost first through their build-and-validate
// operations and answers the bytes written (a failing header stops it);
// *frameLength becomes the SCTP chunks' end when an SCTP header was written.
UINT32 _DiaxBuildPacketHeaders(DIAX_ADAPTER_NODE* node, UINT8* buffer, UINT32* frameLength);
// The checksum pass over records start..end-1 of a host-order frame of
// *length bytes: FCS and FCoE CRCs, IPv4, TCP and UDP checksums, the SCTP
// CRC at the SCTP header's real offset. A checksum without an offset ends
// it with *length 0 and HWX_STATUS_NOT_ENOUGH_SPACE.
HWX_STATUS _DiaxUpdateChecksumFieldValues(DIAX_ADAPTER_NODE* node, UINT32 end, UINT32 start,
                                          UINT8* frame, UINT32* length);
// Converts the headers of records count-1..0, each at its running offset,
// to network order (and back). 1 for a count outside 1-8 or a NULL node.
HWX_STATUS _DiaxReorderPacketInNetworkByteOrder(DIAX_ADAPTER_NODE* node, UINT32 count,
                                                UINT8* frame);
HWX_STATUS _DiaxReorderPacketInHostByteOrder(DIAX_ADAPTER_NODE* node, UINT32 count, UINT8* frame);
// Fills the offload context of a frame of frameLength bytes from the
// records count-1..0. 1 for a count outside 1-8 or a NULL node or context.
HWX_STATUS _DiaxUpdatePacketContextInfo(DIAX_ADAPTER_NODE* node, HWX_PACKET_CONTEXT_INFO* context,
                                        UINT32 frameLength, UINT32 count);
// Prints "\nPacketLength = %d\n" and the bytes as "%02X ", a line break
// ahead of every 16 (debug area 0x20).
void _DiaxDebugPrintPacket(const UINT8* frame, UINT32 length);

// The builder's room for a frame in a buffer whose first `used` bytes are
// taken (the fabric tag).
constexpr UINT32 DIAX_FABRIC_TAG_BYTES = 8;
// DiaxBuildProtocolPacket into a buffer with `room` bytes.
UINT16 _DiaxBuildProtocolPacketIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  const void* userData, UINT16 userDataLength, UINT8* buffer,
                                  UINT32 room);

// A frame of frameSize bytes of the packet type with the payload pattern to
// the 6-byte destination (NULL: broadcast), built by DiaxBuildPacket through
// a block preset as DiaxAllocateTxrxParametersStructure(TRUE) does, with
// PacketFormat pattern | type << 16 | 0xFF000000. Answers its length; 0 for
// a NULL node or buffer, or when no block can be allocated.
UINT16 _DiaxBuildSimplePacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT8 packetType,
                              UINT16 pattern, UINT32 frameSize, const void* userData,
                              UINT16 userDataLength, UINT8* buffer);
