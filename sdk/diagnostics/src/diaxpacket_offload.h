// Offload, IPsec and filter test packets.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// An IPsec frame: the transport header of transportKind, an ESP (packet type
// 34 in the block's PacketFormat) or AH header, IPv4 and Ethernet II to the
// destination (when given), built from a fresh header list. In this form
// the security associations are not consulted. Answers the frame length.
UINT16 _DiaxBuildIpSecPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             const UINT8* destination, UINT16 userDataLength, const void* userData,
                             UINT32 transportKind, UINT8* buffer);
// The same into a buffer with `room` bytes.
UINT16 _DiaxBuildIpSecPacketIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const UINT8* destination, UINT16 userDataLength,
                               const void* userData, UINT32 transportKind, UINT8* buffer,
                               UINT32 room);
