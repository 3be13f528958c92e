// The 10G family's diagnostics: the filler of the node's function table and
// the family's small slot functions.
#pragma once

#include <span>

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

// ---------------------------------------------------------------------------
// The register test (slot 22).

// One register of the test: pattern A written and expected, then pattern B,
// under one mask (all ones: plain write, exact compare; else the written
// bits merge into the register and only they are compared).
struct DIAX_MERX_REGISTER_ROW {
  UINT32 Register;
  UINT32 WriteA;
  UINT32 ExpectA;
  UINT32 WriteB;
  UINT32 ExpectB;
  UINT32 Mask;
};
// The rows of each generation: the first; the T312; the T314 (the
// generations after it all but the last row).
constexpr UINT32 DIAX_MERX_FIRST_GENERATION_REGISTERS = 218;
constexpr UINT32 DIAX_MERX_T312_REGISTERS = 215;
constexpr UINT32 DIAX_MERX_T314_REGISTERS = 536;
// The rows the test of the MAC type runs, in order.
std::span<const DIAX_MERX_REGISTER_ROW> _DiaxMerxRegisterRows(HWX_MAC_TYPE macType);

// The test of the first generation (0x30001 and lower), of the T312 and of
// the T314 and later: the MAC reset through the shared code, each row
// written and compared with both patterns, the MAC reset again on every
// path. 0, or 0xC86B8001 at the first failing compare (the status of a
// refused register access likewise); *failedRegister (when given) gets the
// failing register, 0 when the test passes. A register script the node
// holds is neither run nor freed. The stop flag is not looked at.
HWX_STATUS _DiaxMerxTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxT312TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                             DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxT314TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                             DIAX_STOP_FLAG* stopFlag);
