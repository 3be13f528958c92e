// The 1G family's diagnostics: the filler of the node's function table and
// the family's small slot functions (statistics, byte counters, default link
// settings, the supported tests and the preferred loopback mode).
#pragma once

#include "diax/diaxtypes.h"
#include "tavi/tavi_d_hwstats.h"
#include "tavi/tavi_d_manage.h"

// Writes the family's functions into the node's table by the adapter's MAC
// type, offloads, flash and, with full initialisation (init flag bit 31) on
// copper, its PHY; 0.
HWX_STATUS _DiaxTaviInitFuncPointers(DIAX_ADAPTER_NODE* node);
// Slot 6: allocates the node's hardware-statistics block (the pointer stays
// NULL when that fails); 0, 1 for a NULL node.
HWX_STATUS _DiaxTaviAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: chooses the node's preferred loopback mode: PHY; with full
// initialisation MAC when the adapter does not list the PHY loopback test,
// else transceiver off copper (PHY on the T105 and T106), MAC on a copper
// SGMII link, PHY on other copper; PHY on an FPGA part; MAC on the vnq
// chipset parts whatever else holds. 0.
HWX_STATUS _DiaxTaviAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slot 7: autonegotiation of 10 and 100 half and full and 1000 full with
// receive pause, nothing forced, no loopback; the other fields are left as
// they were. 0.
HWX_STATUS _DiaxTaviGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slot 5: refreshes the adapter's transmit statistics and copies its
// transmitted-packet counter into the node's; 0.
HWX_STATUS _DiaxTaviUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slot 8: good packets received, CRC errors and missed packets from a fresh
// read into the node's block, whatever the read answered; the read's status,
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED (nothing written) without a block.
HWX_STATUS _DiaxTaviGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats);
// Slot 106: the seven basic counters from a fresh read into the node's
// block; 1 for a NULL node or record, DIAX_OPERATOR_TERMINATION (the record
// zero) when the read fails, else 0.
HWX_STATUS _DiaxTaviGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats);
// Slots 77 and 76: the total octets received and transmitted as the adapter
// layer's last statistics read left them; 1 (nothing written) without the
// adapter's family record, else 0.
HWX_STATUS _DiaxTaviGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxTaviGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 78: the ids of the tests the adapter supports, at most *count of them
// into testIds; *count becomes the number supported, and
// HWX_STATUS_NOT_ENOUGH_SPACE answers when that is more than was given room.
HWX_STATUS _DiaxTaviGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* testIds);
