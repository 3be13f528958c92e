// The generic diagnostics engine's shared pieces: the node's register-test
// script list, the node's random table with the process-wide seeding of the
// C library generator, the receive queues' counters and the link wait; and
// the engine's test bodies that the front end calls.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// 1 once the C library generator has been seeded in this process.
extern UINT8 RandomNumberGeneratorSeeded;

// Seeds the C library generator with the current time in seconds, the first
// time only.
void _DiaxSeedRandomNumberGenerator();
// With reset sets the node's random table to 0..255 first; then makes 1024
// swaps of two entries picked by the generator. The table stays a
// permutation of the byte values. Nothing for a NULL node.
void _DiaxShuffleRandomTable(DIAX_ADAPTER_NODE* node, BOOLEAN reset);

// Frees every element of the node's register-script list, head first, and
// leaves the list empty; answers 0.
HWX_STATUS _DiaxFreeRegisterScriptStructure(DIAX_ADAPTER_NODE* node);

// Zeroes the received-packet counter of every receive queue of the node's
// array (nothing without one); 0.
HWX_STATUS _DiaxGenericClearMultiQueueStats(DIAX_ADAPTER_NODE* node);

// Refreshes the node's cached link state; TRUE when the link is up, or when
// the adapter loops back internally (every loopback mode but none and
// external).
BOOLEAN _DiaxCheckForValidLinkState(DIAX_ADAPTER_NODE* node);
// Waits for a valid link: the family's own wait (slot 81) when it has one;
// with ignoreLinkStatus a fixed 6 s; else a check every 100 ms for up to
// milliseconds (0: 20,000) and 1 s more once the link is valid. FALSE at the
// deadline or when the stop flag is 1.
BOOLEAN _DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                   UINT32 milliseconds, BOOLEAN ignoreLinkStatus);

// Zeroes *settings and lets the family fill its default link settings (slot
// 7); 1 for a NULL node or record, 0xC86A0003 when the slot is empty.
HWX_STATUS _DiaxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Readies the adapter for a test: a reset (or a start, or neither, as the
// block's DontResetAdapter and DontStartAdapter ask; a reset without a
// block), a link reset with the settings, the block's offload mode, a fresh
// cached link state and, with enableUnits, the transmit and receive units.
// TRUE when the offload mode could not be set.
BOOLEAN _DiaxStartAdapterForTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, BOOLEAN enableUnits);

// ---------------------------------------------------------------------------
// Test bodies still to come: each answers as a test the adapter does not have
// (0xC86A0003), or no stable link (0xFFFFFFFF), or no responder found
// (0x486B7001), until its body is built.

UINT32 _DiaxGenericTestTimeToLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                  const void* data, UINT32 size);
// 1 for a NULL node, found flag or stop flag.
HWX_STATUS _DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32 milliseconds, BOOLEAN* found,
                                    DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestDualAdapterSenderResponder(
    DIAX_ADAPTER_NODE* sender, DIAX_ADAPTER_NODE* responder, DIAX_TXRX_PARAMETERS* parameters,
    HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                             HWX_LINK_SETTINGS* settings,
                                                             UINT16 userDataLength, void* userData,
                                                             DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node,
                                                      DIAX_TXRX_PARAMETERS* parameters,
                                                      UINT8* destination, UINT16 userDataLength,
                                                      void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericMultiQueueReceive(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxFindResponder(DIAX_ADAPTER_NODE* node, UINT8* responder,
                              HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTransmitToSenderLockStep(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                                HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                                void* userData, UINT32 packetFormat,
                                                UINT8* destination, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericPerformSmartBerTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericPerformSmartBerReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              DIAX_STOP_FLAG* stopFlag, DIAX_IEEE_STATS* stats);
HWX_STATUS _DiaxGenericTestPeerSenderResponder(DIAX_ADAPTER_NODE* node,
                                               DIAX_ADAPTER_NODE* responder,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxLaunchMultipleAdapterExternalLoopback(DIAX_TXRX_PARAMETERS* parameters, void* value,
                                                      DIAX_STOP_FLAG* stopFlag);
