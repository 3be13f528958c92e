// The 10/100 family's diagnostics: the filler of the node's function table,
// the small services its slots offer, and the family's own tests (register
// self-test, interrupts, EEPROM and modem, loopbacks).
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The node's hardware-statistics block: the family's 23 counters.
constexpr UINT32 DIAX_PELO_HW_STATS_SIZE = 184;

// The table: 32 slots for every device, the PHY cable tests (slots 42 and
// 80) too for the two MAC types whose PHY has the reflectometer. Always 0.
HWX_STATUS _DiaxPeloInitFuncPointers(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// Services (pelo_d.cpp).

// Slot 6: the 184-byte block into the node (NULL when memory is short); 1
// for a NULL node, else 0.
HWX_STATUS _DiaxPeloAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 7: auto-negotiation advertising every 10/100 mode with receive
// pause, nothing forced, no loopback; the size is left as given.
HWX_STATUS _DiaxPeloGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slot 8: good frames received, CRC errors and overruns from the adapter's
// counters; the statistics read's status, HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory.
HWX_STATUS _DiaxPeloGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats);
// Slot 5: the counters brought up to date; the node's sent count becomes
// the adapter's transmitted good frames.
HWX_STATUS _DiaxPeloUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slots 76 and 77: the bytes the adapter's counters hold; 1 when the
// adapter has no family record.
HWX_STATUS _DiaxPeloGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxPeloGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 11: with init flag bit 31 the preferred loopback: transceiver on
// fiber, MAC with the two special PHYs, else PHY. Always 0.
HWX_STATUS _DiaxPeloAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slot 41: whether the IPsec engine has the cipher: type 1 with capability
// 10b, type 3 with 11b (general status bits 5:4); FALSE for other types.
BOOLEAN _DiaxPeloIsDesSupported(DIAX_ADAPTER_NODE* node, UINT32 cipherType);
// Slot 40: 0 when EEPROM word 10 bit 0 says a modem is fitted, else
// DIAX_ADAPTER_HAS_NO_MODEM.
HWX_STATUS _DiaxPeloTestForModem(DIAX_ADAPTER_NODE* node);
// Slot 34: the generic EEPROM test, the checksum in the EEPROM's last word.
HWX_STATUS _DiaxPeloTestEeprom(DIAX_ADAPTER_NODE* node);
// Slot 78: EEPROM, register, interrupt, network, PHY and MAC loopback,
// extended loopback, link, the flash test with a flash, modem, external
// loopback and, on the two MAC types with the reflectometer, TDR. Only as
// many as *count allows are written; *count becomes the full list's length.
// Always 0.
HWX_STATUS _DiaxPeloGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);

// ---------------------------------------------------------------------------
// The register and interrupt tests (pelo_d_tests.cpp).

// Slot 22: the controller's self-test (revisions above 7) after a selective
// reset, up to 100 attempts with an adapter reset after each failure: 0, or
// DIAX_REGISTER_TEST_FAILED when the signature stayed 0 or the result word
// non-zero; 1 without DMA memory. The adapter is reset and stopped
// afterwards.
HWX_STATUS _DiaxPeloTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// Raises the software interrupt with interrupts masked: TRUE once a cause
// is latched within 100 looks 20 us apart. The control byte is put back.
BOOLEAN _DiaxPeloTestInterruptOnAdapter(DIAX_ADAPTER_NODE* node);
// Slot 23: the interrupt on the adapter between a start and a stop: 0 or
// DIAX_INTERRUPT_TEST_FAILED.
HWX_STATUS _DiaxPeloTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
// Raises the software interrupt unmasked with the library's interrupt
// delivery: TRUE once it reached the system within 100 looks 100 us apart;
// FALSE also when delivery cannot be set up.
BOOLEAN _DiaxPeloTestInterruptPropagation(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// Loopbacks (pelo_d_loopback.cpp).

// Slot 0: the link reset into the settings' loopback, then the lock-step
// traffic to the node's own address with both units on. DIAX_LOOPBACK_FAILED when the
// link did not take the loopback mode, DIAX_NO_PACKETS_TRANSFERRED when nothing was sent,
// else the lock-step's status. 1 for a NULL node, block or settings.
HWX_STATUS _DiaxPeloLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// Slots 19 and 17: the body in MAC or PHY loopback (the caller's settings or
// the adapter's, PHY loopback forcing no speed); the adapter is left
// without a loopback and stopped.
HWX_STATUS _DiaxPeloTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxPeloTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 79: a pass at 10 Mb/s and one at 100 Mb/s, each skipped when its
// count is 0; the first failure is the answer. DIAX_LOOPBACK_FAILED for a NULL
// request, 1 when both counts are 0 (the adapter untouched). The message
// (80 characters, or NULL) is emptied first.
HWX_STATUS _DiaxPeloExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag);
// One pass at megabits: up to three attempts of an adapter reset, a wait for
// link and the external loopback, until one passes or finds no link
// (HWX_STATUS_NO_LINK). An attempt without a node or stop flag, or with the
// stop flag raised, answers DIAX_ADAPTER_NOT_READY. A raised stop flag at
// the end answers DIAX_OPERATOR_TERMINATION; a stop or failure is added to
// the message.
HWX_STATUS _DiaxPeloPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag);
// The external loopback on a started adapter: the settings given (or the
// adapter's in external loopback, no speed forced) with auto-negotiation
// off and its wait on, the body, then auto-negotiation on without a
// loopback again (advertising what the adapter advertised before when the
// settings advertise nothing).
HWX_STATUS _DiaxPeloTestExternalLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Slots 46 and 47: the preconfigured block through the front end's PHY
// loopback test (mode DIAX_PRECONFIGURED_PHY_LOOPBACK, unless the PHY is one
// of the two special ones) or MAC loopback test.
HWX_STATUS _DiaxPeloPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag);
