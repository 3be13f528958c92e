// The first 10G family's diagnostics: the filler of the node's function
// table, the family's small slot functions and its own tests. Every
// function takes the node first.
#pragma once

#include <array>

#include "diax/diaxtypes.h"

// The size of the family's hardware-statistics block: its 42 statistics.
constexpr UINT32 DIAX_OLSK_HW_STATS_SIZE = 336;

// The register test's rows, in the order they run.
extern const std::array<DIAX_REG_PATTERN_TEST_ENTRY, 17> Global_olskRegTestMatrix;

// Writes the family's 24 slots; 0.
HWX_STATUS _DiaxOlskInitFuncPointers(DIAX_ADAPTER_NODE* node);
// Slot 6: the node's statistics block (NULL when memory is short); 0, 1 for
// a NULL node.
HWX_STATUS _DiaxOlskAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: MAC loopback preferred, whatever the flags; 0.
HWX_STATUS _DiaxOlskAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slot 7: autonegotiation of 10 Gb/s full duplex with receive pause, no
// loopback; the record's size stays as the caller set it; 0.
HWX_STATUS _DiaxOlskGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slots 76 and 77: the bytes transmitted and received of the node's
// statistics block; 0.
HWX_STATUS _DiaxOlskGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxOlskGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 5: refreshes the transmit statistics and copies the packets
// transmitted into the node's PacketsSent; 0.
HWX_STATUS _DiaxOlskUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slot 8: good packets received, CRC errors and missed packets from a fresh
// read of the register counters; HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory for it,
// else the read's status.
HWX_STATUS _DiaxOlskGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats);
// Slot 78: the family's test ids as far as *count allows (the flash test
// only with a flash); *count becomes 6 or 7, HWX_STATUS_NOT_ENOUGH_SPACE when that was more
// than the room given.
HWX_STATUS _DiaxOlskGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);

// Slot 22: the matrix's rows on the stopped adapter; at the first failing
// row its first register goes to *failedRegister and DIAX_REGISTER_TEST_FAILED answers, else
// 0xFFFFFFFF and 0. The adapter is reset afterwards.
HWX_STATUS _DiaxOlskTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// Slot 23: every interrupt cause of the MAC type raised through the cause
// set register on the reset adapter; 0 or DIAX_INTERRUPT_TEST_FAILED.
HWX_STATUS _DiaxOlskTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
BOOLEAN _DiaxOlskTestInterruptOnAdapter(DIAX_ADAPTER_NODE* node);
// One cause raised with its mask bit set: TRUE when the platform saw the
// interrupt.
BOOLEAN _DiaxOlskTestInterruptPropagation(DIAX_ADAPTER_NODE* node);
// Masks every interrupt, waits 10 ms and reads the cause register.
void _DiaxOlskClearInterruptMask(HWX_ADAPTER_HANDLE handle);
// flags[b] is 1 for each cause bit b the test raises on the MAC type.
void _DiaxOlskDetermineInterruptBits(HWX_MAC_TYPE macType, UINT8 flags[32]);

// Slot 0: the lock-step test to the node's own address in the settings'
// loopback mode, both units on; DIAX_LOOPBACK_FAILED before any frame when the link does
// not report that mode, DIAX_NO_PACKETS_TRANSFERRED when nothing was sent.
HWX_STATUS _DiaxOlskLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// Slot 19: the loopback body in MAC loopback (the adapter's current link
// settings when none are given), the loopback removed and the adapter
// stopped afterwards.
HWX_STATUS _DiaxOlskTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 34: the generic EEPROM test over words 0-62.
HWX_STATUS _DiaxOlskTestEeprom(DIAX_ADAPTER_NODE* node);
