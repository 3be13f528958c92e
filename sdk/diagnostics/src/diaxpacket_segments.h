// Segmentation reference frames: the segments a segmentation offload should
// make of one large TCP frame, built in software for comparison.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// Cuts the frame (network order, frameLength bytes, built from the node's
// header list: TCP then IPv4, or with offload bit 0x8000 TCP, AH or ESP,
// then IPv4) into segments of at most the TCP record's Mss payload bytes.
// Segment j goes to slot j of output, each slot H + Mss bytes (H the list's
// header length); lengths[j] is its length and *count the number of
// segments (0 for a frame no longer than its headers). Each segment carries
// the frame's headers with its own TCP sequence number, the flags 0x02 and
// 0x08 cleared in the first segment and set in the last, IPv4 length and
// identification (+ j), IPsec sequence numbers, an 802.3 or SNAP length
// field, and both checksums recomputed. 0, or 1 when the node has no store,
// the list is empty or of another shape, the Mss is 0, or an output is
// missing.
HWX_STATUS _DiaxBuildPacketSegments(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32 frameLength,
                                    UINT8* output, UINT32* lengths, UINT32* count);
// What _DiaxBuildPacketSegments needs for a frame of frameLength bytes: the
// number of segments and the bytes of output (count slots). 0, or 1 for the
// same reasons as above.
HWX_STATUS _DiaxGetPacketSegmentsSize(DIAX_ADAPTER_NODE* node, UINT32 frameLength, UINT32* count,
                                      UINT32* bytes);
// The frame (network order, frameLength bytes, from the same header list) as
// a transmit checksum offload finishes it: the TCP checksum over the
// pseudo-header and the segment, and the IPv4 header checksum. 0, or 1 for
// the same reasons as above (an output missing: the frame).
HWX_STATUS _DiaxFinishTcpChecksums(DIAX_ADAPTER_NODE* node, UINT8* frame, UINT32 frameLength);
