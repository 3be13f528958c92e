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
// Slot 5: refreshes the adapter's transmit statistics and copies its
// transmitted-packet counter into the node's; 0.
HWX_STATUS _DiaxMerxUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slot 7: the port's default link settings after PHY detection: its speeds
// advertised when it negotiates, else forced; no loopback, no flow control,
// no wait for autonegotiation; 0.
HWX_STATUS _DiaxMerxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slot 8: the IEEE counters from a fresh statistics read; 0xC86A2013 when no
// memory is left for the read, else the read's status.
HWX_STATUS _DiaxMerxGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats);
// Slots 76 and 77: the good octets transmitted and the total octets received
// as the adapter layer last counted them; 0.
HWX_STATUS _DiaxMerxGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxMerxGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 78: the ids of the tests the adapter supports, at most *count of them
// into list; *count becomes the number supported, and 0xC86A0002 answers
// when that is more than was given room.
HWX_STATUS _DiaxMerxGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);
// Slot 106: the basic counters from the node's statistics block, refreshed
// first; 1 for a NULL node or record, else 0.
HWX_STATUS _DiaxMerxGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats);
