// The 10G family's diagnostics: the filler of the node's function table and
// the family's small slot functions.
#pragma once

#include "diax/diaxtypes.h"

// The size of the family's hardware-statistics block.
constexpr UINT32 DIAX_MERX_HW_STATS_SIZE = 1600;

// Writes the family's functions into the node's table by the adapter's
// generation, offloads and, with full initialisation (init flag bit 31), its
// PHY type and physical layers; 0.
HWX_STATUS _DiaxMerxInitFuncPointers(DIAX_ADAPTER_NODE* node);
// Slot 6: allocates the node's hardware-statistics block (the pointer stays
// NULL when that fails); 0, 1 for a NULL node.
HWX_STATUS _DiaxMerxAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: chooses the node's preferred loopback mode: transceiver, or with
// full initialisation (init flag bit 31) PHY when the adapter lists the PHY
// loopback test and is older than the T314, else MAC; 0.
HWX_STATUS _DiaxMerxAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
