// The 40G family's diagnostics: the filler of the node's function table, the
// family's small slot functions, its register, NVM and PHY tests and its
// interrupt tests.
#pragma once

#include "diax/diaxtypes.h"

// The size of the family's hardware-statistics block: the port's counters,
// then the main VSI's.
constexpr UINT32 DIAX_DALV_HW_STATS_SIZE = 816;

// The subsystem vendor whose boards do not list the wake-up filter test.
constexpr UINT16 DIAX_DALV_NO_WAKE_UP_SUBSYSTEM_VENDOR = 0x108E;

// Writes the family's functions into the node's table by the adapter's PCI
// device ID: every 40G adapter's, the first chip's 10GBASE-T boards' cable
// test, the 25G boards' PHY FIFO, temperature-alarm and PCS loopback tests; 0.
HWX_STATUS _DiaxDalvInitFuncPointers(DIAX_ADAPTER_NODE* node);
// Slot 6: allocates the node's hardware-statistics block (the pointer stays
// NULL when that fails); 0, 1 for a NULL node.
HWX_STATUS _DiaxDalvAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: switch loopback on the second chip and with either partitioning,
// MAC loopback otherwise; the init flags are not looked at; 0.
HWX_STATUS _DiaxDalvAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slot 5: refreshes the transmit statistics and sets the node's sent
// packets to the VSI's transmitted unicast, multicast and broadcast; 0.
HWX_STATUS _DiaxDalvUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slots 76 and 77: the VSI's octets transmitted and received as the adapter
// layer last counted them; 0.
HWX_STATUS _DiaxDalvGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxDalvGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 106: the basic counters from a fresh statistics read into the node's
// block; 1 for a NULL node or record, DIAX_OPERATOR_TERMINATION when the read
// fails (the record then all zeros), else 0.
HWX_STATUS _DiaxDalvGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats);
// Slot 7: autonegotiation of the port's link capabilities (10G full when
// they cannot be read), waited for, no flow control, no forced speed, no
// loopback; 0.
HWX_STATUS _DiaxDalvGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slot 78: the ids of the tests the adapter supports, at most *count of them
// into list; *count becomes the number supported, and HWX_STATUS_NOT_ENOUGH_SPACE
// answers when that is more than was given room. None in driverless mode
// unless the node was initialised with init flag bit 28.
HWX_STATUS _DiaxDalvGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);

// ---------------------------------------------------------------------------
// The register test (slot 22) and its stages.

// Stops the adapter and runs the shared code's test over the mapped
// registers, the same list through the firmware's debug commands (while the
// library's queue is up) and the PHY rows of the board. A failed mapped stage
// makes the answer DIAX_REGISTER_TEST_FAILED, the other stages still running;
// a failed firmware or PHY stage answers its own status at once. All passed:
// *failedRegister (when given) 0xFFFFFFFF and 0.
HWX_STATUS _DiaxDalvTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// Stops the adapter and walks a copy of the shared code's register list with
// the function's queue and vector counts: at each element's offset plus 4 x
// the port number, the value saved through the mapped registers, the four
// patterns written and read back through firmware, then the saved value
// written back there. DIAX_REGISTER_TEST_FAILED (the saved value written
// back) at the first refused write or mismatch.
HWX_STATUS _DiaxDalvTestAdapterRegistersAq(DIAX_ADAPTER_NODE* node);
// The board's PHY rows with the firmware's link management of the PHY off:
// the 10GBASE-T boards' writable test registers (every port), the 25G boards'
// identifier (this port); 0 at once on other boards.
// DIAX_REGISTER_TEST_FAILED when link management cannot be taken away or a
// row fails; link management is given back on every path.
HWX_STATUS _DiaxDalvTestPhyRegisters(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Sets Register (device << 16 | register), ExpectedValue, Mask, WriteValue and
// Write of a PHY row; its other fields stay as they were.
void _DiaxDalvFillTestRegisterMatrixEntry(UINT16 device, UINT16 reg, UINT16 expected, UINT16 mask,
                                          UINT16 writeValue, UINT8 write,
                                          DIAX_REGISTER_MATRIX_ENTRY* entry);

// ---------------------------------------------------------------------------
// The NVM tests.

// Slot 34: with the adapter stopped, the tools queue and the flash read
// ownership held, the shared code's signature and checksum test; 0 or
// DIAX_EEPROM_TEST_FAILED (also when either cannot be taken; nothing stays
// held).
HWX_STATUS _DiaxDalvTestEeprom(DIAX_ADAPTER_NODE* node);
// Slot 99, writing the NVM and so only when intrusive tests are allowed
// (HWX_STATUS_NOT_IMPLEMENTED otherwise, nothing touched): with valid
// firmware and a valid checksum, every shadow-RAM word read, then two
// commits, each flipping bank word 0's validity; afterwards that validity
// and every word must be as before. DIAX_FLASH_TEST_FAILED for any failure;
// an invalid checksum fails before any commit.
HWX_STATUS _DiaxDalvTestShadowRam(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The interrupt tests (slots 23 and 86).

// Slot 23: resets the adapter, switches the function to MSI aimed at the
// node's MSI page (data 0xBEEF) and fires interrupt 0 through its dynamic
// control register: the register must clear itself, the cause register show
// the software cause and clear on its read. The MSI capability's dwords and
// the MSI/MSI-X settings are restored, the pages and vector records freed
// and the adapter stopped. 0 or DIAX_INTERRUPT_TEST_FAILED (also without an
// MSI capability).
HWX_STATUS _DiaxDalvTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
// Slot 86: the family's vectors cannot be checked (a write of 0 to a dynamic
// control register fires nothing), so the test answers
// HWX_STATUS_FEATURE_NOT_SUPPORTED at once, touching nothing.
HWX_STATUS _DiaxDalvTestAdapterMsiXInterrupts(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The 25G boards' PHY tests (slots 24 and 95).

// Slot 24: the PHY FIFO's thresholds set to 1, the FIFO idle, then a burst of
// frames in PHY loopback must fill it past the high threshold; thresholds,
// loopback and link management restored. 0 or DIAX_FIFO_TEST_FAILED.
HWX_STATUS _DiaxDalvTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Slot 95, forcing the PHY's alarm and so only when intrusive tests are
// allowed (HWX_STATUS_NOT_IMPLEMENTED otherwise, nothing touched): the
// temperature threshold set 20 degrees below the temperature must raise the
// alarm bit, which clears on its read and stays clear once the threshold is
// back. 0 or DIAX_ALARM_TEST_FAILED; 0 when link management cannot be taken.
HWX_STATUS _DiaxDalvFhoTemperatureThresholdTest(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The loopback tests (slots 0, 16-21, 46, 47, 79).

// Slot 0: the adapter started for the test with the settings (their
// LoopbackMode the one wanted); a link state without that mode ends the test
// with DIAX_LOOPBACK_MODE_NOT_SET, nothing sent. Then the lock-step test in
// runs of 5,000 frames, whatever the block asks for, to the broadcast
// address (in switch loopback to the port's own address, the link status
// ignored). A missed frame restarts the adapter and the run resends from the
// first missing frame up to its 5,000, at most 3 times
// (PacketsToSend / 5,000 times from 20,000 frames on), unless the run sent
// at most one frame, the stop flag is 1 or, with StopOnHwStatError, the CRC
// errors pass HwStatErrorThreshold. The caller's block is not changed. The
// units are disabled afterwards. DIAX_NO_PACKETS_TRANSFERRED when a good run
// sent nothing, else the last run's status; 1 for a NULL node, block or
// settings.
HWX_STATUS _DiaxDalvLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// Slot 16: the body in the mode with the caller's settings or the current
// ones; the settings (the caller's too) end with loopback mode none, the link
// is reset with them and the adapter stopped.
HWX_STATUS _DiaxDalvTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode);
// Slots 17, 18, 19 and 20: slot 16 in PHY, PCS (the 25G boards), MAC and
// switch loopback; slot 21 runs PHY loopback, the family having no
// transceiver loopback.
HWX_STATUS _DiaxDalvTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxDalvTestPcsPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                       void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxDalvTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxDalvTestVsiLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxDalvTestTransceiverLoopback(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                            void* userData, DIAX_STOP_FLAG* stopFlag);
// Slots 46 and 47 (mode DIAX_PRECONFIGURED_PHY_LOOPBACK: phy): the
// preconfigured test without and with TSO.
HWX_STATUS _DiaxDalvPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxDalvPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag);
// With tso the front end's TSO test, else the PHY loopback (phy) or the MAC
// loopback with the preconfigured block; then no reset delay, the saved
// link settings back without loopback and the adapter stopped. The test's
// status; 1 for a NULL node.
HWX_STATUS _DiaxDalvPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                     BOOLEAN tso, DIAX_STOP_FLAG* stopFlag);
// Slot 79: one pass per speed (100 Mb/s, 1, 10 and 40 Gb/s) the request
// counts and the port is capable of (the first chip's second 10GBASE-T board
// 10 Gb/s only), up to the first failure. 1 for a NULL request, all four
// counts 0, or when no speed ran. message, when given, has room for 80
// characters and gets each failed speed's line.
HWX_STATUS _DiaxDalvExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag);
// One speed (its bit): the link autonegotiating only that speed in external
// loopback, up to five lock-step runs to the broadcast address (another
// after a missed frame or without link); a good run without verified data
// answers DIAX_EXTERNAL_LOOPBACK_FAILED, a stop flag of 1
// DIAX_OPERATOR_TERMINATION. The link settings are restored without
// loopback and the adapter stopped.
HWX_STATUS _DiaxDalvPerformExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_SPEED_DUPLEX speed,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// The protocol-engine tests (slots 97 and 98, dalv_d_pe.cpp): the RDMA
// engine on the function's own VSI, given back with everything the test made
// on every path. DIAX_ADAPTER_INIT_FAILURE on any failure (a data buffer that
// cannot be allocated: HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
// HWX_STATUS_INVALID_ADAPTER_HANDLE without an adapter handle.

// Slot 97: the engine started, the port's address added to its ARP table and
// removed again, the engine released.
HWX_STATUS _DiaxDalvPreconfiguredPeBasicTest(DIAX_ADAPTER_NODE* node);
// Slot 98: two connections of the port exchange five 1,024-byte sends, each
// send's completion and its receive's awaited with their request IDs.
HWX_STATUS _DiaxDalvPreconfiguredIwarpLoopbackTest(DIAX_ADAPTER_NODE* node, void* value);

// ---------------------------------------------------------------------------
// The feature tests (dalv_d_features.cpp) and cable quality (dalv_d_cable.cpp);
// each definition says what it does.

// Slot 10: the IPv4 checksum judged from the received frame's descriptor.
HWX_STATUS _DiaxDalvReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters,
                                                DIAX_STOP_FLAG* stopFlag, UINT8* checksumGood);
// Slot 13: the SCTP CRC offload judged from the descriptor's status word.
HWX_STATUS _DiaxDalvCheckSctpInRxDesc(DIAX_ADAPTER_NODE* node, UINT64 descriptorLow,
                                      UINT64 descriptorHigh, UINT32 expectedChecksum,
                                      UINT8* frame, UINT8 pass);
// Slot 15: queue partitions set up through MAC/VLAN filters, or taken down.
HWX_STATUS _DiaxDalvSetupQpartForTest(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* pools,
                                      UINT32* queuesPerPool, BOOLEAN* contiguous, BOOLEAN enable);
// Slot 51: the port-VLAN test in switch loopback.
HWX_STATUS _DiaxDalvTestPortVlan(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Slot 67: a wake-up frame in loopback must set the wake-up status.
HWX_STATUS _DiaxDalvTestWakeUpFilters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Slot 42: cable quality of the first chip's 10GBASE-T boards, link
// management taken from every port's PHY for the run.
HWX_STATUS _DiaxDalvGetCableQualityAq(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                      DIAX_CABLE_RESULT* result);
// Slots 104 and 105: the cloud filter for tunnelled frames added, removed.
HWX_STATUS _DiaxDalvConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                       DIAX_TXRX_PARAMETERS* parameters);
HWX_STATUS _DiaxDalvCleeanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                      DIAX_TXRX_PARAMETERS* parameters);

// ---------------------------------------------------------------------------
// The IOV and multiple-receive-queue slots (dalv_d_tests.cpp).

// Slot 54: not implemented on this family; HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _DiaxDalvTestMultipleRxQueues(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Slot 65: the mailbox test between the physical function and virtual
// function 0 (_DiaxDalvTestIovMailbox).
HWX_STATUS _DiaxDalvTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
