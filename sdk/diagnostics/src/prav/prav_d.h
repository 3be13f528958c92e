// The module-4 family's diagnostics: the filler of the node's function
// table, the family's small slot functions, its loopback tests with their
// retries, the EEPROM test over the section chain and the same-packet
// engine that loads the send ring once and keeps reposting it. Every
// function takes the node first.
#pragma once

#include "diax/diaxtypes.h"

// The size of the family's hardware-statistics block: its 19 counters.
constexpr UINT32 DIAX_PRAV_HW_STATS_SIZE = 152;

// Writes the family's 23 slots, and the PHY loopback test's with init flag
// bit 31; 0.
HWX_STATUS _DiaxPravInitFuncPointers(DIAX_ADAPTER_NODE* node);
// Slot 6: the node's statistics block (NULL when memory is short); 0, 1 for
// a NULL node.
HWX_STATUS _DiaxPravAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: with init flag bit 31, PHY loopback preferred when the PHY
// loopback test is supported, else external loopback; without it nothing
// changes; 0.
HWX_STATUS _DiaxPravAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slots 76 and 77: the adapter's octets sent and received; 0.
HWX_STATUS _DiaxPravGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxPravGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 5: refreshes the transmit statistics and copies the packets
// transmitted into the node's PacketsSent; 0.
HWX_STATUS _DiaxPravUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slot 78: the family's test ids by PHY kind as far as *count allows;
// *count becomes the full list's length, HWX_STATUS_NOT_ENOUGH_SPACE when
// that was more than the room given.
HWX_STATUS _DiaxPravGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);
// Slot 34: the SW checksum, then the signatures of sections 1 to 5;
// DIAX_EEPROM_TEST_FAILED at the first that fails.
HWX_STATUS _DiaxPravTestEeprom(DIAX_ADAPTER_NODE* node);
// TRUE when the port's lanes show link.
BOOLEAN _DiaxPravPollForValidLink(DIAX_ADAPTER_NODE* node);

// Slot 0: the lock-step test to the broadcast address in the settings' link,
// both units on, with an adapter restart and another pass after a missed
// frame up to the retry limit (3, or PacketsToSend / 5,000 from 20,000 on).
// DIAX_NO_PACKETS_TRANSFERRED when a passing run sent nothing.
HWX_STATUS _DiaxPravLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// The loopback body in the mode (the adapter's current link settings when
// none are given), up to five attempts while a frame goes missing; the
// loopback removed and the adapter stopped after each.
HWX_STATUS _DiaxPravTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode);
// Slot 17: the loopback test in PHY loopback.
HWX_STATUS _DiaxPravTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 46: the front end's PHY (mode DIAX_PRECONFIGURED_PHY_LOOPBACK) or MAC
// loopback test with the preconfigured block; the link settings restored
// without loopback and the adapter stopped afterwards.
HWX_STATUS _DiaxPravPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxPravPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                     BOOLEAN unused, DIAX_STOP_FLAG* stopFlag);
// Slot 79: one external pass labelled 1,000 Mb/s with the request's 1 Gb/s
// count; 1 without a request or with that count 0.
HWX_STATUS _DiaxPravExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag);
// One external pass: up to five lock-step runs in external loopback; a run
// that passed still fails with DIAX_EXTERNAL_LOOPBACK_FAILED without data
// successes or with a data error; DIAX_OPERATOR_TERMINATION when stopped. A
// failure or a stop is appended to the message (80 characters).
HWX_STATUS _DiaxPravPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag);

// Slot 1: loads the send ring with one built frame and keeps reposting it,
// taking one send completion and one frame for every frame waiting; frames
// that cannot stay fixed go to the generic per-packet engine. 0 unless a
// validation failed (DIAX_PACKET_FAILED_VALIDATION); HWX_STATUS_NO_LINK
// without link; HWX_STATUS_NOT_ENOUGH_SPACE without buffers.
HWX_STATUS _DiaxPravTransmitAndReceiveSamePacket(DIAX_ADAPTER_NODE* node,
                                                 DIAX_TXRX_PARAMETERS* parameters,
                                                 UINT8* destination, UINT16 userDataLength,
                                                 void* userData, DIAX_STOP_FLAG* stopFlag);
