// The packet description store of a node: the headers of its next test
// packet, innermost first, and the rules that tie each header to its inner
// neighbour.
#pragma once

#include "diax/diaxtypes.h"
#include "diaxpacket_records.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// The store.

// Gives the node a zeroed store with an empty header list, TCP sequence
// number 0, packet sequence number 1 and stored header lengths off: 0 (and
// nothing done for a NULL node), or HWX_STATUS_NOT_ENOUGH_SPACE when memory runs out. The
// node's release frees it.
HWX_STATUS _DiaxInitializePacketInfo(DIAX_ADAPTER_NODE* node);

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


// 1 when a used record is an SCTP header.
UINT8 _DiaxIsSctpHeaderPresent(const DIAX_PACKET_INFO* store);
// 1 and its kind in *kind when one of the first count records (at most the
// eight of the store) is a GRE or VXLAN header, else 0.
UINT8 _DiaxIsEncapsulatedFramePresent(const DIAX_PACKET_INFO* store, UINT32 count, UINT32* kind);
// 1 when one of the first count records is an ESP header.
UINT8 _DiaxFindIpSecEspHeader(const DIAX_PROTOCOL_HEADER* records, UINT32 count);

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
