// The packet description store of a node: the headers of its next test
// packet.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// Gives the node a zeroed store with an empty header list, TCP sequence
// number 0, packet sequence number 1 and stored header lengths off: 0 (and
// nothing done for a NULL node), or 0xC86A0002 when memory runs out. The
// node's release frees it.
HWX_STATUS _DiaxInitializePacketInfo(DIAX_ADAPTER_NODE* node);
