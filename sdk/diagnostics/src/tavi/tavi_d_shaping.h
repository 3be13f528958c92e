// The T126's traffic-shaping and DMA-coalescing tests (slots 100 and 101):
// credit-based shaping of stream-reservation queues measured against the
// time-synchronisation clock, strict priority between queues, packets
// fetched at launch times, and transmission with DMA coalescing on.
#pragma once

#include <array>

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The test ids that slot 101 takes.
constexpr UINT32 DIAX_QAV_TEST_BANDWIDTH_1Q = 51;
constexpr UINT32 DIAX_QAV_TEST_BANDWIDTH_2Q = 52;
constexpr UINT32 DIAX_QAV_TEST_PRIORITY = 53;
constexpr UINT32 DIAX_QAV_TEST_FETCH_CONST = 54;

// Limits of the parameters.
constexpr UINT32 DIAX_QAV_MAX_PACKET_SIZE = 9727;
constexpr UINT32 DIAX_QAV_MAX_IDLE_SLOPE = 61034;  // the whole line rate
constexpr UINT32 DIAX_QAV_MAX_BUFFER_KB = 60;
constexpr UINT8 DIAX_QAV_MAX_PREFETCH = 16;
constexpr UINT8 DIAX_QAV_MAX_MAIN_PRIORITY = 1;
constexpr UINT8 DIAX_QAV_MAX_QAV_PRIORITY = 3;
// What _DiaxProfileMultiQueueTxTraffic answers when no queue is to be fed.
constexpr UINT8 DIAX_QAV_NO_QUEUE = 255;

// One transmit queue's configuration.
struct DIAX_QAV_QUEUE_CONFIGURATION {
  UINT8 Enabled;
  UINT32 TxBufferSize;  // KB of packet buffer
  UINT8 TxPrefetchThreshold;
  UINT8 MainQueuePriority;
  UINT8 QavQueuePriority;
  UINT8 SrModeEnabled;
  UINT32 IdleSlope;
  UINT32 CreditMax;
};

// The scheduler's configuration; Queues holds NumberOfQueues records.
struct DIAX_QAV_CONFIGURATION {
  UINT32 TxPacketMaxSize;
  UINT8 QavModeActive;
  UINT32 FetchingPolicy;  // 0 round robin, 1 most empty first
  UINT32 LaunchPolicy;    // 0 strict priority, 1 stream reservation
  UINT8 FetchTimerEnabled;
  UINT8 LaunchTimerEnabled;
  DIAX_QAV_QUEUE_CONFIGURATION* Queues;
  UINT8 NumberOfQueues;
};

// One queue's bandwidth in bit/s: expected, with its bounds, and measured,
// with the least and most seen.
struct DIAX_QAV_BANDWIDTH {
  UINT64 Expected;
  UINT64 ExpectedMin;
  UINT64 ExpectedMax;
  UINT64 Measured;
  UINT64 MeasuredMin;
  UINT64 MeasuredMax;
};

// The most transmit queues a test measures.
constexpr UINT32 DIAX_QAV_MAX_QUEUES = 16;
// The scheduler registers a test changes and restores.
constexpr UINT32 DIAX_QAV_CONTEXT_REGISTERS = 14;

// What one test run keeps between its steps: the link settings it runs
// with, the queues' bandwidth, the time of the last measurement and the
// registers saved before the test changed them.
struct DIAX_QAV_RUN {
  HWX_LINK_SETTINGS Settings;
  UINT64 LineRate;
  UINT64 PreviousTime;
  std::array<DIAX_QAV_BANDWIDTH, DIAX_QAV_MAX_QUEUES> Bandwidth;
  std::array<UINT32, DIAX_QAV_CONTEXT_REGISTERS> Context;
  BOOLEAN ContextSaved;
};

// Slot 100: the DMA-coalescing test: coalescing on, then the transmit test
// paced by the coalescing watchdog; the transmit test's status.
HWX_STATUS _DiaxT126TestDmac(DIAX_ADAPTER_NODE* node);
// Slot 101: the test of the id (51 to 54); 0, the test's failure status, or
// 1 for another id. The value is not used; the stop flag goes to the
// priority test, which does not read it.
HWX_STATUS _DiaxT126QavTestsEngine(DIAX_ADAPTER_NODE* node, UINT32 testId, void* value,
                                   DIAX_STOP_FLAG* stopFlag);
// Saves the scheduler registers into the run (restore 0), or writes them
// back when they were saved (restore 1).
void QavTestsRegistersContext(DIAX_ADAPTER_NODE* node, UINT32 restore, DIAX_QAV_RUN* run);
// Sets the test of the id up: the link settings and the configuration by
// the id, the transmit resources, the adapter started, the scheduler
// programmed; 0, 1, or the status of the adapter's start.
HWX_STATUS _DiaxConfigureQavTest(DIAX_ADAPTER_NODE* node, UINT32 testId,
                                 HWX_LINK_SETTINGS* settings,
                                 DIAX_QAV_CONFIGURATION* configuration, DIAX_QAV_RUN* run);
// The scheduler's global and one queue's parameters into the registers;
// 1 (nothing written) for a value out of range.
HWX_STATUS _DiaxSetQavConfigurationGlobalParameters(DIAX_ADAPTER_NODE* node,
                                                    DIAX_QAV_CONFIGURATION* configuration);
HWX_STATUS _DiaxSetQavConfigurationQueueParameters(DIAX_ADAPTER_NODE* node, UINT8 queue,
                                                   DIAX_QAV_CONFIGURATION* configuration);
// The queue to feed next in the stage, DIAX_QAV_NO_QUEUE for none; counts
// the queues found run empty into *underruns (cleared in stage 0).
UINT8 _DiaxProfileMultiQueueTxTraffic(DIAX_ADAPTER_NODE* node, UINT32 testId, UINT32 stage,
                                      UINT32* underruns);
// Stage 0 sets the queues' expected bandwidth; later stages measure it and
// answer whether every queue is in range.
BOOLEAN _DiaxCheckIfTrafficInRange(DIAX_ADAPTER_NODE* node, UINT32 testId, UINT32 stage,
                                   DIAX_QAV_RUN* run);
// Strict priority: in each pass only the first of the queues still fed may
// send; 0 or DIAX_QAV_PRIORITY_TEST_FAILED.
HWX_STATUS _DiaxT126QavPriorityTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
