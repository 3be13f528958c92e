// The diagnostics library's test entries: the loopback, traffic, feature,
// bit-error-rate and network tests, the dispatcher that runs a test by its
// number, the test names and the status strings.
//
// Every entry takes the node first and answers 1 for a NULL node unless its
// comment says otherwise, and 0xC86A0003 ("Not Implemented") where the
// family left the slot it calls empty. An entry that holds the node's test
// status sets it to 1 around the slot call and to 0 after. A parameter block
// passed by value is the entry's own copy.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// Loopback tests. Each resets the adapter unless the block's
// DontResetAdapter, selects the block's queues, clears the statistics with
// ClearStatsCounts and calls its slot with the block, the settings, the count,
// the value and the stop flag (set to 0 first when given). With
// VerifyReceiveData a run in which a packet failed validation answers
// 0x486B701A ("Packet failed validation") in place of 0.

// Slot 16 in the node's preferred loopback mode, or the settings' mode when
// settings are given.
HWX_STATUS DiaxTestLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                            void* value, DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters);
HWX_STATUS DiaxTestMacLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                               void* value, DIAX_STOP_FLAG* stopFlag,
                               DIAX_TXRX_PARAMETERS parameters);
HWX_STATUS DiaxTestPhyLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                               void* value, DIAX_STOP_FLAG* stopFlag,
                               DIAX_TXRX_PARAMETERS parameters);
HWX_STATUS DiaxTestPcsPhyLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  UINT16 count, void* value, DIAX_STOP_FLAG* stopFlag,
                                  DIAX_TXRX_PARAMETERS parameters);
HWX_STATUS DiaxTestSwitchLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  UINT16 count, void* value, DIAX_STOP_FLAG* stopFlag,
                                  DIAX_TXRX_PARAMETERS parameters);
HWX_STATUS DiaxTestTcvrLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                                void* value, DIAX_STOP_FLAG* stopFlag,
                                DIAX_TXRX_PARAMETERS parameters);

// The loopback tests with the library's own preset (50,000 packets, random
// data and sizes, every packet verified). Each answers 1 for a NULL node or
// stop flag or a stop flag already 1. The MAC and PHY tests first offer the
// family's own preconfigured loopback (slot 46); its answer stands unless it
// is HWX_STATUS_NOT_IMPLEMENTED. The PHY test takes the transceiver loopback on media other
// than copper.
HWX_STATUS DiaxPreconfiguredMacLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                            void* value);
HWX_STATUS DiaxPreconfiguredPhyLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                            void* value);
HWX_STATUS DiaxPreconfiguredPcsPhyLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                               void* value);
HWX_STATUS DiaxPreconfiguredSwitchLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                               void* value);
// By the node's preferred loopback mode: PHY or transceiver the PHY test,
// switch the switch test, else the MAC test when the adapter lists it (else
// HWX_STATUS_NOT_IMPLEMENTED).
HWX_STATUS DiaxPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// The loopback test with TSO on and the descriptor type 1; the offload mode
// is put back afterwards.
HWX_STATUS DiaxPreconfiguredTsoTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Traffic tests.

// Slot 26. A block whose payload pattern is 3 (the caller's data) needs the
// buffer and a non-zero length, else 1.
HWX_STATUS DiaxTestTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                            UINT8* destination, UINT16 length, void* buffer,
                            DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters);
// Slot 27; payload pattern 3 needs the file name, else 1. The pointer is
// the caller's and unused.
HWX_STATUS DiaxTestBlastTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 UINT8* destination, const CHAR* blastFileName,
                                 DIAX_STOP_FLAG* stopFlag, void* pointer,
                                 DIAX_TXRX_PARAMETERS parameters);
// Slot 28, after a reset (and a link reset with settings) unless
// DontResetAdapter.
HWX_STATUS DiaxTestReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                           void* value, DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters);
// Slot 31.
HWX_STATUS DiaxTestTransmitAndReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                      UINT8* destination, UINT16 count, void* value,
                                      DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters);
// Slot 37.
HWX_STATUS DiaxTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node, UINT8* destination,
                                              UINT16 count, void* value, DIAX_STOP_FLAG* stopFlag,
                                              DIAX_TXRX_PARAMETERS parameters);
// Slot 37 once the link is valid (HWX_STATUS_NO_LINK without link), repeated while
// it misses a packet and ContinueOnMissingPacket; 1 for a NULL stop flag,
// and 0 when the stop flag is 1 at the end.
HWX_STATUS DiaxTestTransmitAndReceiveLockStepWithLink(DIAX_ADAPTER_NODE* node,
                                                      HWX_LINK_SETTINGS* settings,
                                                      UINT8* destination, UINT16 count, void* value,
                                                      DIAX_STOP_FLAG* stopFlag,
                                                      DIAX_TXRX_PARAMETERS parameters);
// Slot 38.
HWX_STATUS DiaxTestTransmitAndReceiveIncPayload(DIAX_ADAPTER_NODE* node, UINT8* destination,
                                                DIAX_STOP_FLAG* stopFlag,
                                                DIAX_TXRX_PARAMETERS parameters);
// Slot 33.
HWX_STATUS DiaxTestResponder(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                             DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters);
// Slot 32, after a link reset with settings.
HWX_STATUS DiaxTestSender(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                          HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                          DIAX_STOP_FLAG* stopFlag);
// Slot 25 on an adapter prepared with the family's default link settings.
HWX_STATUS DiaxTestForLink(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Holds the port in line loopback, switching it on again at every link
// change, until the stop flag is 1 or the family has no line loopback
// (HWX_STATUS_NOT_IMPLEMENTED); then switches it off and stops the adapter. The status of the
// adapter preparation or of the last switch; 1 for a NULL node or stop flag.
HWX_STATUS DiaxTestLineLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag);
// The lock-step test of a virtual function to its own address, run a second
// time when the first fails; HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory for the block,
// DIAX_ADAPTER_NOT_READY when the adapter cannot be readied. The adapter is stopped at
// the end.
HWX_STATUS DiaxTestIovTransmitAndReceive(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Slot 35 (master, mode 0) or 36 (slave); 0xC86B8014 ("This test or feature
// is not supported") without the full timesync offload. A target-time clock
// that cannot be set up clears the record's flag.
HWX_STATUS DiaxTestTimesyncLoop(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* parameters,
                                DIAX_STOP_FLAG* stopFlag);
// Slot 63 for priority 4, or for priorities 0 to 7 when rounds is above 1;
// without settings each round runs in the node's preferred loopback mode.
// The last round's answer.
HWX_STATUS DiaxTestBcnRx(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT32 rounds,
                         DIAX_STOP_FLAG* stopFlag);
// Slot 103 on an adapter with a known flash: DIAX_TEST_NOT_SUPPORTED without a flash
// window (the slot is not called), 0xC86B8015 ("The flash test failed") for
// a flash of unknown size; the slot's HWX_STATUS_NOT_IMPLEMENTED counts as 0.
HWX_STATUS DiaxTestFlash(DIAX_ADAPTER_NODE* node);

// The node's receive queues. Queue 0xFFFFFFFE disables every queue,
// 0xFFFFFFFF enables all; 1 without a queue array or for a queue at or
// above the receive-queue count.
HWX_STATUS DiaxEnableMultiQueueReceiveOnQueue(DIAX_ADAPTER_NODE* node, UINT32 queue);
// 0 without a queue array or for a queue out of range.
UINT64 DiaxGetPacketsCountReceivedOnQueue(DIAX_ADAPTER_NODE* node, UINT32 queue);
// Receives on the enabled queues until the stop flag is 1; 1 without a
// queue array, stop flag or enabled queue.
HWX_STATUS DiaxMultiQueueReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Feature and offload tests. Each checks the adapter's offload capabilities
// first (DIAX_TEST_NOT_SUPPORTED, nothing touched, when the feature is missing), builds
// its test's block and calls its slot with the block, the settings (passed on
// untouched) and the stop flag. Some run the slot several times with
// variants of the block and stop at the first run that does not answer 0.

// 1 also for a NULL stop flag.
HWX_STATUS DiaxTestWakeUpFilters(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestNfsPacketIdentification(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                           DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestMultipleRxQueues(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestDceArbiters(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                               DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestQpartSupportInHw(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestVlan(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                        DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestPortVlan(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                            DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestVxlanFiltering(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestNvgreFiltering(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag);
// The offload mode is put back after the slot, also when it fails.
HWX_STATUS DiaxTestVxlanOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestNvgreOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestPathmarkOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                   DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestFcoeTxRxFeatures(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestTimeSyncOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                   DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestIpSecTsoOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                   DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestIpSecOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestMacSecOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestBcnTx(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                         DIAX_STOP_FLAG* stopFlag);
// Runs plain RSS, then RSS with each of CTS L2, CTS L3 and SIA the adapter has.
HWX_STATUS DiaxTestRss(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                       DIAX_STOP_FLAG* stopFlag);
// Plain, then with CTS L2 and with SIA when the adapter has both. A NULL
// node or stop flag and a missing feature answer HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS DiaxTestSctpTxCrcOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestSctpRxCrcOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag);
// One run of 15,000 packets, or four of 3,500 (plain, CTS L2, CTS L3, SIA)
// on an adapter with all three tags.
HWX_STATUS DiaxTestRxChecksumOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                     DIAX_STOP_FLAG* stopFlag);
// As the receive test; the offload mode is put back, also when a run fails.
HWX_STATUS DiaxTestTxChecksumOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                     DIAX_STOP_FLAG* stopFlag);
// Without settings the slot gets the family's default settings in the node's
// preferred loopback mode.
HWX_STATUS DiaxTestRscOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                              DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestTupleOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTest5TupleOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 DIAX_STOP_FLAG* stopFlag);

// Fills the record's filters from the adapter's count up to NoOfFilterToInit
// with random flows and clears those from NoOfFilterToInit up to the
// adapter's count; a record without a filter array gets one of
// HwxGetFilterCount entries, left empty. Then hands the record to the
// adapter. 1 when either pointer (or the handle) is NULL, else 0.
HWX_STATUS DiaxInitMultiple5TupleFilters(HWX_ADAPTER_HANDLE* handle, HWX_5TUPLE_INFO* info);
// The same for security associations up to NoOfSaToInit; 1 when the
// handle pointer, the record or its SA array is NULL, else 0.
HWX_STATUS DiaxInitMultipleIpSecSa(HWX_ADAPTER_HANDLE* handle, HWX_IPSEC_INFO* info);

// ---------------------------------------------------------------------------
// Bit-error-rate tests. The speed is one speed/duplex bit (1 10 Mb half to
// 0x20 1 Gb full); each test reads the adapter's link settings, changes them
// for the speed, resets the adapter and runs with a block of its own (1 when
// it cannot be allocated).

HWX_STATUS DiaxTestPerformBerTransmit(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packetsToSend,
                                      DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestPerformBerReceive(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packetsToReceive,
                                     DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestPeformSmartBerTransmit(DIAX_ADAPTER_NODE* node, UINT32 speed,
                                          DIAX_STOP_FLAG* stopFlag);
// 1 also for NULL statistics.
HWX_STATUS DiaxTestPeformSmartBerReceive(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packets,
                                         DIAX_STOP_FLAG* stopFlag, DIAX_IEEE_STATS* stats);

// ---------------------------------------------------------------------------
// Network tests against a responder on the network.

// The responder's MAC address into responder; 0x486B7001 ("Responder was not
// found") when none answers. 1 also for a NULL output.
HWX_STATUS DiaxFindResponderOnNetwork(DIAX_ADAPTER_NODE* node, UINT8* responder,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Finds a responder and exchanges packets (0: 20,000) with it in lock-step;
// with retry, up to six attempts while packets go missing (the sixth after
// 3 s). The adapter is stopped at the end. 1 also for a NULL stop flag.
HWX_STATUS DiaxStrictNetworkTest(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 UINT32 packets, BOOLEAN retry, DIAX_STOP_FLAG* stopFlag);
// The strict test at each speed the adapter supports, slowest first, until
// one fails; the link settings are put back at the end. 1 also for a NULL
// stop flag.
HWX_STATUS DiaxMultispeedStrictNetworkTest(DIAX_ADAPTER_NODE* node, UINT32 packets, BOOLEAN retry,
                                           DIAX_STOP_FLAG* stopFlag);
// Up to three strict tests of 5,000 packets while no responder is found.
HWX_STATUS DiaxPreconfiguredNetworkTest(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                        DIAX_STOP_FLAG* stopFlag);
// The sender/responder test against the adapter at responder, opened for
// the test and released after it; 1 when a piece is missing.
HWX_STATUS DiaxTestPeerSenderResponder(DIAX_ADAPTER_NODE* node, HWX_DEVICE_LOCATION* responder,
                                       DIAX_STOP_FLAG* stopFlag);
// External loopback across the multi-adapter list.
HWX_STATUS DiaxTestMultipleAdapterExternalLoopback(void* value, DIAX_STOP_FLAG* stopFlag,
                                                   DIAX_TXRX_PARAMETERS* parameters);

// ---------------------------------------------------------------------------
// The dispatcher, test names and status strings.

// Runs the test with the number testId (1 to 66) with the caller's stop
// flag or one of its own. A callback, when given, runs every interval (0:
// 500 ms) with the node while the test runs: for the loopback tests (5, 6,
// 65) and the network test (12) from the node's transmit/receive loops,
// for the others from the platform timer; the dispatcher removes only what
// it registered and then waits one interval. Numbers without a test answer
// HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS DiaxPerformDiagnosticTest(DIAX_ADAPTER_NODE* node, HWX_TIMER_CALLBACK callback,
                                     UINT32 intervalMilliseconds, UINT32 testId,
                                     DIAX_STOP_FLAG* stopFlag, void* parameters, void* buffer);

// One row of the test-name table.
struct DIAX_TEST_NAME {
  UINT32 TestId;
  const CHAR* Name;
};
constexpr UINT32 DIAX_TEST_NAME_ROWS = 57;
constexpr UINT32 DIAX_TEST_NAME_END = 0xFFFFFFFF;  // the last row's id: "Unknown"
extern const DIAX_TEST_NAME DiaxTestNameString[DIAX_TEST_NAME_ROWS];

// The name of the first row with the id, or "Unknown".
const CHAR* DiaxGetTestNameString(UINT32 testId);

// The status's message into buffer (at most *length - 1 characters and a
// terminator); *length becomes the room the message needs. HWX_STATUS_NOT_ENOUGH_SPACE when
// the buffer was shorter than that; 0x486B6002 ("String was not found in
// string table"), an empty string written, for a status without a message;
// 1 for a NULL length.
HWX_STATUS DiaxGetStatusCodeString(HWX_STATUS status, CHAR* buffer, UINT32* length);
