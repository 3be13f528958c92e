// The switch-host family's diagnostics: the filler of the node's function
// table, the family's services, its register, MSI-X and flash tests, and its
// loopback tests in switch loopback and push mode.
#pragma once

#include "diax/diaxtypes.h"

// The size of the family's hardware-statistics block (one brask_hw_stats).
constexpr UINT32 DIAX_BRASK_HW_STATS_SIZE = 10368;

// Writes the family's 37 slots into the node's table; 0.
HWX_STATUS _DiaxBraskInitFuncPointers(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// Services.

// Slot 6: the node's statistics block; 1 for a NULL node.
HWX_STATUS _DiaxBraskAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: switch loopback is preferred whatever the flags; 0.
HWX_STATUS _DiaxBraskAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slot 7: the adapter's own link settings; 0.
HWX_STATUS _DiaxBraskGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slot 5: the statistics brought up to date; PacketsSent from the current
// transmit queue's counter; 0.
HWX_STATUS _DiaxBraskUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slots 76 and 77: the bytes of the queue numbered as the current transmit
// queue, after an update of that direction; 0.
HWX_STATUS _DiaxBraskGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxBraskGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 106: position 0 the receive drops of all queues, 1 the error counter,
// 5 and 6 the received and sent frames of all queues; 1 for a NULL node,
// record or block, DIAX_OPERATOR_TERMINATION when the statistics cannot be read.
HWX_STATUS _DiaxBraskGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats);
// Slot 78: 11 ids, 12 with the switch register space; at most *count are
// written, *count becomes the number supported, HWX_STATUS_NOT_ENOUGH_SPACE
// when it was smaller.
HWX_STATUS _DiaxBraskGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);

// ---------------------------------------------------------------------------
// Hardware tests.

// The queue-register script: 256 blocks of eight registers, each written
// and compared with 0xAAAAAAAA and 0x55555555 under its mask; 8,192 lines.
constexpr UINT32 DIAX_BRASK_SCRIPT_LINES = 8192;
// Builds the script on the node's list; the status of a line that could not
// be added.
HWX_STATUS _DiaxBraskBuildRegisterScript(DIAX_ADAPTER_NODE* node);
// Slot 22: stops the adapter, runs the script (the failing register's
// number to failedRegister), frees it and resets the adapter.
HWX_STATUS _DiaxBraskTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                          DIAX_STOP_FLAG* stopFlag);
// Slot 86: every vector of 256 must deliver its message enabled; masked it
// may deliver or not. 0, or the first failing vector's status.
HWX_STATUS _DiaxBraskTestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
// One vector's message to a DMA word, enabled or masked: 0 when it arrived
// within 11 reads 10 us apart, else DIAX_INTERRUPT_TEST_FAILED.
HWX_STATUS _DiaxBraskTestAdapterMsiXSingleInterrupt(DIAX_ADAPTER_NODE* node, UINT32 vector,
                                                    BOOLEAN enabled);
// Slot 103: valid checksums and the active bank's pointer at byte 1;
// DIAX_FLASH_TEST_FAILED otherwise.
HWX_STATUS _DiaxBraskTestFlash(DIAX_ADAPTER_NODE* node);
// Slot 10: one of the test's frames from the current receive queue and
// its descriptor's IPv4 checksum bits.
HWX_STATUS _DiaxBraskReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                 DIAX_TXRX_PARAMETERS* parameters,
                                                 DIAX_STOP_FLAG* stopFlag, UINT8* checksumGood);

// ---------------------------------------------------------------------------
// Loopback tests.

// Slot 0: lock-step runs in the settings' loopback; a missed frame restarts
// the adapter and resends, up to the retry allowance.
HWX_STATUS _DiaxBraskLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                              DIAX_STOP_FLAG* stopFlag);
// Slot 16 in the mode given, slot 20 in switch loopback: the body between a
// start and a stop without loopback.
HWX_STATUS _DiaxBraskTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                  void* userData, DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode);
HWX_STATUS _DiaxBraskTestZymLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                     HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                     void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 102: the switch loopback with the adapter in push mode, its transmit
// mode restored afterwards.
HWX_STATUS _DiaxBraskTestPushMode(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Slot 46: the loopback test with the preconfigured block.
HWX_STATUS _DiaxBraskPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                               DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxBraskPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN tso,
                                                      DIAX_STOP_FLAG* stopFlag);

// The parameter blocks of the preconfigured and push-mode tests.
constexpr DIAX_TXRX_PARAMETERS DiaxBraskLoopbackBlock(bool pushMode) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = 50000;
  block.PacketSize = 1008;
  block.MinRandomPacketSize = pushMode ? 100 : 64;
  block.MaxRandomPacketSize = pushMode ? 1024 : 4096;
  block.HwStatErrorThreshold = 1;
  block.DiagTestMaxMissingPackets = pushMode ? 0 : 10;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  block.PacketVerifyPercentage = 100;
  block.ClearStatsCounts = TRUE;
  block.StopOnDescWbError = TRUE;
  block.ConfirmEveryTransmit = TRUE;
  block.GenerateRandomPacketData = TRUE;
  block.GenerateRandomPayloadData = TRUE;
  block.GenerateRandomPacketSize = TRUE;
  block.StopOnHwStatError = TRUE;
  block.VerifyReceiveData = TRUE;
  block.ContinueOnMissingPacket = pushMode ? TRUE : FALSE;
  return block;
}
