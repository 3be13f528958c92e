// The default header of each kind of the packet description store, the SCTP
// chunk templates, and the adapter's CTS and SIA tag layouts.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// A default builder fills a record (the node's store's record at index) with
// the default header of its kind: kind, length, header fields (their
// protocol field taken from the inner neighbour) and options; every field it
// does not name is zero. The node must have a store.
typedef void (*DIAX_DEFAULT_HEADER_BUILDER)(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                            UINT32 index);

void _DiaxBuildDefaultEthIIHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index);
void _DiaxBuildDefaultEth8023SnapHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                        UINT32 index);
void _DiaxBuildDefaultVLanTaggedEthIIHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                            UINT32 index);
void _DiaxBuildDefaultVLanTaggedEthSnapHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                              UINT32 index);
void _DiaxBuildDefaultEth8023RawHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                       UINT32 index);
void _DiaxBuildDefaultEth8023LlcHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                       UINT32 index);
// The three LLC bytes AA AA 03.
void _DiaxBuildDefaultLlcHeader(UINT8* llc);
void _DiaxBuildDefaultIpV4Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                 UINT32 index);
void _DiaxBuildDefaultIpV6Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                 UINT32 index);
void _DiaxBuildDefaultIpSecAhHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                    UINT32 index);
void _DiaxBuildDefaultIpSecEspHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                     UINT32 index);
void _DiaxBuildDefaultIcmpV4EchoHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                       UINT32 index);
void _DiaxBuildDefaultTcpHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index);
void _DiaxBuildDefaultUdpHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index);
void _DiaxBuildDefaultSctpHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                 UINT32 index);
void _DiaxBuildDefaultPtpV2Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index);
// The default PTPv2 header with the given message type and sequence id.
void _DiaxBuildFormattedPtpV2Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                    UINT32 index, UINT8 messageType, UINT16 sequenceId);
void _DiaxBuildDefaultGreHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index);
void _DiaxBuildDefaultVxlanHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index);
// The RPC call (xid 0, RPC version 2, program 100963, version 4, procedure
// 38, empty credential and verifier) and the RPC reply (xid 0, reply 1, an
// empty body) in a record.
void _DiaxBuildDefaultRpcRequestHeader(DIAX_PROTOCOL_HEADER* record);
void _DiaxBuildDefaultRpcResponseHeader(DIAX_PROTOCOL_HEADER* record);
void _DiaxBuildDefaultNfsV4WriteRequestHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                              UINT32 index);
void _DiaxBuildDefaultNfsV4ReadResponseHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                              UINT32 index);
// The tag builders ask the adapter for its tag layout, draw 0-2 VLAN tags
// (switching the adapter's double VLAN tagging with two) and, for the SIA
// tag, tell the adapter the tag's values.
void _DiaxBuildDefaultSiaHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index);
void _DiaxBuildDefaultCtsL2Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index);
void _DiaxBuildDefaultCtsL3Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index);
// An FCoE record of the packet type (10, 11, 22, 23): the frame prefix in
// host order (all-ones destination, the node's MAC, VLAN 1, the FCoE
// EtherType, start-of-frame 14 for 10 and 11 or 13 for 22 and 23, the Fibre
// Channel header with SEQ_CNT = PacketSequenceNumber - 1, the 128-byte
// form's optional header area, the trailer with end-of-frame 0x42 at 124),
// its length (128 or 64) and options (insert the FC CRC, no whole-frame
// CRC, the 128-byte form for 10 and 22).
void _DiaxBuildDefaultFcoeFrame(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 packetType);

// The length of the RPC message of the NFS record at index: a call with
// credential length c and verifier length v takes c + v + (c AND 3) + (v AND
// 3) + 28 bytes, a reply with body length b takes b + 2 x (b AND 3) + 20; 4
// more for the record-marking word when the next outer record is TCP and the
// length is not 0. 0 for an index above 6 or a record of another kind.
UINT32 _DiaxGetLengthOfRpcHeader(DIAX_ADAPTER_NODE* node, UINT32 index);

// ---------------------------------------------------------------------------
// The CTS and SIA tags. The records of kinds 41 and 42 hold the tag's
// description, from which the build-and-validate operations write its wire
// form: the node's MAC, the destination MAC, VLAN tags, the type word, tag
// words and the inner type.

struct __attribute__((packed)) DIAX_TAG_HEADER {
  UINT8 SourceAddress[6];       // the node's MAC address
  UINT8 DestinationAddress[6];  // all ones unless the packet names one
  UINT8 VlanTagCount;           // 0-2
  UINT8 GreMode;                // SIA: an IP and GRE header follow the type word
  UINT8 NibbleMode;             // SIA: no inner type at the end
  UINT8 TagWordCount;           // SIA skip length, CTS layer-2 command-tag length
  UINT16 TypeWord;              // SIA type word, CTS layer-2 EtherType
  UINT16 InnerType;             // the inner type at the end
};
// The VLAN tags of a tag header: one carries VLAN 100; two carry 30, then 100.
constexpr UINT16 DIAX_TAG_VLAN_ID = 100;
constexpr UINT16 DIAX_TAG_OUTER_VLAN_ID = 30;
constexpr UINT16 DIAX_SIA_TYPE_WORD = 0x8847;
constexpr UINT16 DIAX_SIA_GRE_PROTOCOL = 0x8848;
// The IPv4 (or IPv6) header copied into an SIA tag in GRE mode carries GRE.
constexpr UINT8 DIAX_IP_PROTOCOL_GRE = 47;

// The description in a record of kind 41 or 42.
DIAX_TAG_HEADER _DiaxGetTagHeader(const DIAX_PROTOCOL_HEADER* record);

// The adapter's tag layouts, through HwxGetCtsSiaHeaderInfo; a family that
// has none gives zeros. Each answers 0. Lengths beyond the tag's room (SIA
// skip 29, CTS layer-2 31, CTS layer-3 15) become 0 with an error line.
HWX_STATUS _DiaxGetSiaHeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32* greMode, UINT32* nibbleMode,
                                 UINT32* skipLength);
HWX_STATUS _DiaxGetCtsL2HeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32* tagLength, UINT32* etherType);
HWX_STATUS _DiaxGetCtsL3HeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32* tagLength,
                                   UINT32* highLowByte, UINT32* lowValue);
// Programs the SIA values: high = (old high AND 0xF0000000) OR vlanId << 16
// OR typeWord, low = (old low AND 0xFFFF0000) OR greWord. Answers 0.
HWX_STATUS _DiaxUpdateSiaHeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32 vlanId, UINT32 typeWord,
                                    UINT32 greWord);
// The length of the first header in the list that is a CTS layer-2 tag
// (offload bit 0x10000000), a CTS layer-3 tag (0x20000000) or an SIA tag
// (0x40000000), of the kinds whose bits are given; 0 when there is none.
UINT32 _DiaxGetCtsSiaHeaderLength(DIAX_ADAPTER_NODE* node, UINT32 offloadBits);

// Writes the 6-byte MAC address at the start of the frame; answers 0.
HWX_STATUS _DiaxSetDestinationAddress(const UINT8* address, UINT8* frame);

// ---------------------------------------------------------------------------
// SCTP chunk templates, host order, written at chunk.

// INIT: initiate tag 0x09080705, a_rwnd 512, one stream each way, initial TSN
// 0, length field 16; answers 20.
UINT16 _DiaxBuildDefaultSctpInitChunk(UINT8* chunk);
// SHUTDOWN COMPLETE with flags 1 and length field 0; answers 4.
UINT16 _DiaxBuildDefaultSctpShutdownCompleteChunk(UINT8* chunk);
// DATA with flags 7 and payloadLength random bytes behind its 16-byte
// header, length field payloadLength + 12; answers the length field + 4.
UINT16 _DiaxBuildDefaultSctpPayloadChunk(UINT8* chunk, UINT16 payloadLength);
