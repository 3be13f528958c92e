// Flow-control frames (802.3x pause, class-based pause, BCN) and FCoE frames.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The frames of DiaxBuildFlowControlFrame, each built from the node's MAC to
// the destination (NULL: all ones) in a local frame, turned to network order
// and copied into the zeroed 60 bytes at buffer; each answers 0.
HWX_STATUS _DiaxBuildEthernetFlowControlPauseFrame(DIAX_ADAPTER_NODE* node,
                                                   const UINT8* destination, UINT16 pauseTime,
                                                   UINT8* buffer);
HWX_STATUS _DiaxBuildClassBasedFlowControlPauseFrame(DIAX_ADAPTER_NODE* node,
                                                     const UINT8* destination, UINT16 classVector,
                                                     const UINT16* pauseTimes, UINT8* buffer);
HWX_STATUS _DiaxBuildBcnFlowControlFrame(DIAX_ADAPTER_NODE* node, const UINT8* destination,
                                         UINT8* buffer);
// Host to network order of the frames' fields: 16-bit words at 12, 14, 16
// (and the eight pause times of the class-based frame); the BCN frame's
// words at 12, 14, 16, 18, 28, 30, the 64-bit value at 20 and wordCount
// 32-bit words from 32 in reverse order, each swapped.
void _DiaxArrangeEthPauseFlowControlFrameInNetworkByteOrder(UINT8* frame);
void _DiaxArrangeClassBasedFlowControlFrameInNetworkByteOrder(UINT8* frame);
void _DiaxArrangeEthBcnFlowControlFrameInNetworkByteOrder(UINT8* frame, UINT32 wordCount);

// Writes the record's prefix at frame + *offset in its form (128-byte form:
// DF_CTL 3, HeaderLength 128, 120 bytes; else HeaderLength 64, 56 bytes)
// and advances *offset. 1 for NULL arguments.
HWX_STATUS _DiaxBuildAndValidateFcoeFrame(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                          UINT32* offset);
// Builds the FCoE frame of the list's first record into buffer: prefix,
// payload pattern, zero padding to 4 bytes, trailer; headers in network
// order; the FC CRC over bytes 32 to L - 8 written at the trailer (least
// significant byte first) when the record asks for it and handed back in
// *crc most significant byte first. The adapter's context gets the length.
// Answers the frame length L, 0 for a NULL argument or a list without FCoE.
UINT16 _DiaxBuildFcoeFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32* crc,
                           UINT8* buffer);
// The same into a buffer with `room` bytes (a multiple of 4).
UINT16 _DiaxBuildFcoeFrameIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32* crc,
                             UINT8* buffer, UINT32 room);
// The FCoE prefix's fields between host and network order (the same swaps
// both ways): bytes 28-29 zeroed; 16-bit words at 12, 14, 16, 18, 20, 46, 48,
// 50; 32-bit words at 24, 32, 36, 40, 52, 120.
void _DiaxArrangeFcoeFrameInNetworkByteOrder(UINT8* frame);
void _DiaxArrangeFcoeFrameInHostByteOrder(UINT8* frame);
