// Byte order of the headers in a frame: each header's multi-byte fields,
// written in host order, turned into network order and back. Every
// conversion is its own inverse; an operation to host order makes the same
// swaps as its twin to network order. Fields a header leaves unswapped go
// out as they are: the PTPv2 sequence id and the SCTP DATA chunk's stream
// sequence number, which the time-synchronisation peers read so.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// One operation pair per header, each on the header at the given address.
void _DiaxArrangeEthIIHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeEthIIHeaderInHostByteOrder(UINT8* header);
// 802.3 with its length field, also without LLC.
void _DiaxArrangeEth8023HeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeEth8023HeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeEth8023SnapHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeEth8023SnapHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeEth8023LlcHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeEth8023LlcHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeVLanTaggedEthIIHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeVLanTaggedEthIIHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeVLanTaggedEthSnapHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeVLanTaggedEthSnapHeaderInHostByteOrder(UINT8* header);
// The diagnostic test frame's header.
void _DiaxArrangeNormalPacketHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeNormalPacketHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeIpV4HeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeIpV4HeaderInHostByteOrder(UINT8* header);
// The 40-byte header; extension headers are bytes.
void _DiaxArrangeIpV6HeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeIpV6HeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeIpSecAhHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeIpSecAhHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeIpSecEspHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeIpSecEspHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeIcmpV4EchoHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeIcmpV4EchoHeaderInHostByteOrder(UINT8* header);
// Options are bytes.
void _DiaxArrangeTcpHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeTcpHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeUdpHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeUdpHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangePtpV2MessageHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangePtpV2MessageHeaderInHostByteOrder(UINT8* header);
// The RPC messages as the build-and-validate operations pack them. The
// credential, verifier and reply-body lengths locate the words behind them;
// a length beyond its 400-byte area leaves those words (and an NFS body
// behind them) as they are.
void _DiaxArrangeRpcRequestHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeRpcRequestHeaderInHostByteOrder(UINT8* header);
void _DiaxArrangeRpcResponseHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeRpcResponseHeaderInHostByteOrder(UINT8* header);

// The SCTP header and the chunks behind it, headerLength bytes in all: each
// chunk by its type, the walk stepping by each chunk's length rounded up to
// 4 bytes (a length below 4 ends it); no swap reaches beyond its chunk.
void _DiaxArrangeSctpHeaderInNetworkByteOrder(UINT8* header, UINT32 headerLength);
void _DiaxArrangeSctpHeaderInHostByteOrder(UINT8* header, UINT32 headerLength);
// One chunk of the type, its rows whole.
void _DiaxArrangeSctpChunkInNwByteOrder(UINT8* chunk, UINT8 chunkType);

// The NFS headers: the NFS body, then the RPC message ahead of it. With
// recordMarked the header starts with the 4-byte record-marking word of RPC
// over TCP, which is zero and left as it is.
void _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(UINT8* header, BOOLEAN recordMarked);
void _DiaxArrangeNfsV4WriteRequestHeaderInHostByteOrder(UINT8* header, BOOLEAN recordMarked);
void _DiaxArrangeNfsV4ReadResponseHeaderInNetworkByteOrder(UINT8* header, BOOLEAN recordMarked);
void _DiaxArrangeNfsV4ReadResponseHeaderInHostByteOrder(UINT8* header, BOOLEAN recordMarked);

// To network order only. The GRE header's two words; the VXLAN header is
// held in wire order; the CTS layer-3 tag with as many tag words as the
// adapter reports.
void _DiaxArrangeGreHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeVxlanHeaderInNetworkByteOrder(UINT8* header);
void _DiaxArrangeCtsL3HeaderInNetworkByteOrder(HWX_ADAPTER_HANDLE handle, UINT8* header);
