// The T126's traffic-shaping and DMA-coalescing tests (tavi_d_shaping.h).
#include "tavi/tavi_d_shaping.h"

#include <algorithm>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"

namespace {

constexpr UINT32 kDebug = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kPlain = HWX_DEBUG_MASK_PLAIN_PRINT;

constexpr UINT64 kNanosecondsPerSecond = 1000000000;
constexpr UINT64 kGigabitLineRate = 1000000000;
constexpr UINT64 kFastLineRate = 100000000;

// The test frame: 1,024 bytes (8,192 bits), packet type 2, pattern 0.
constexpr UINT32 kFrameBytes = 1024;
// Must stay eight times kFrameBytes: _DiaxCheckIfTrafficInRange turns packet counts into bits per
// second with this constant, not with the size of the packet that was loaded.
constexpr UINT64 kFrameBits = 8192;
constexpr UINT8 kFramePacketType = 2;
constexpr UINT32 kAllPackets = 0xFFFFFFFF;
constexpr UINT32 kLargestBuffer = 16384;

// A queue's control: queues 0-3 in the first block, the others after.
UINT32 QueueControl(UINT32 queue) {
  // The second formula also takes the full queue number, so 0x0E028 is not itself a queue's
  // register: queue 4 gives 0x0E028 + 0x100 = 0x0E128.
  return queue < 4 ? GORV_TXDCTL + 0x100 * queue : 0x0E028 + 0x40 * queue;
}
constexpr UINT32 CreditControl(UINT32 queue) {
  return GORV_QAV_CREDIT_CONTROL + GORV_QAV_QUEUE_STRIDE * queue;
}
constexpr UINT32 HighCredit(UINT32 queue) {
  return GORV_QAV_HIGH_CREDIT + GORV_QAV_QUEUE_STRIDE * queue;
}
constexpr UINT32 PacketCounter(UINT32 queue) { return GORV_TXQ_PACKETS + 0x100 * queue; }
// Only queues 0 and 1 have credit registers.
constexpr UINT32 kCreditQueues = 2;

// QavTestsRegistersContext saves and restores by position in this list. The list must have exactly
// DIAX_QAV_CONTEXT_REGISTERS entries: a shorter one would be filled up with zeros, and offset 0
// would then be read and written as if it were listed.
constexpr std::array<UINT32, DIAX_QAV_CONTEXT_REGISTERS> kContextRegisters = {
    GORV_TCTL,         GORV_QAV_MAX_PACKET, GORV_QAV_CONTROL, GORV_QAV_BUFFER_SIZES,
    GORV_QAV_PRIORITIES, GORV_QAV_LAUNCH_OFFSET, 0x03828, 0x03928, 0x03A28, 0x03B28,
    CreditControl(0),  CreditControl(1),    HighCredit(0),    HighCredit(1)};

// The status of the call is dropped; the value starts at 0, so that is what callers get when the
// call writes nothing.
UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}
void Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  HwxWriteMacRegister32(handle, offset, value);
}
// A read-modify-write of the transmit control register: the other bits stay as they are, and the
// enable bit is cleared first so that "off" needs no case of its own.
void SetTransmitEnable(HWX_ADAPTER_HANDLE handle, bool on) {
  const UINT32 tctl = Read(handle, GORV_TCTL) & ~GORV_RCTL_EN;
  Write(handle, GORV_TCTL, tctl | (on ? GORV_RCTL_EN : 0));
}

// In nanoseconds: the callers divide it by, and compare it with, nanosecond constants.
UINT64 SystemTime(HWX_ADAPTER_HANDLE handle) {
  UINT64 time = 0;
  HwxTimesyncGetSystemTime(handle, &time);
  return time;
}

// A bandwidth for the debug lines, which print it as a 32-bit number: at
// most the line rate, it fits.
UINT32 Bits(UINT64 bandwidth) { return static_cast<UINT32>(bandwidth); }

const CHAR* YesNo(UINT32 value) { return value != 0 ? "Yes" : "No"; }

// ---------------------------------------------------------------------------
// The tests by id.

// A queue a bandwidth test shapes: its buffer, its share of the line rate
// (in percent of the whole idle slope) and its high credit.
struct ShapedQueue {
  UINT8 Queue;
  UINT32 BufferKb;
  // 25 stands for a quarter of DIAX_QAV_MAX_IDLE_SLOPE; PresetConfiguration does the conversion.
  UINT32 SlopePercent;
  UINT32 CreditMax;
};
// The names follow the 25 and 12 percent slopes, but the fetch test (100 percent) and the priority
// test (slope 0) use the first value too.
constexpr UINT32 kCreditMax25 = 0x81DCD000;
constexpr UINT32 kCreditMax12 = 0x81C9C000;

// One row per test id. PresetConfiguration turns a row into queue settings, _DiaxConfigureQavTest
// sizes the rings from it, and _DiaxCheckIfTrafficInRange takes the expected bandwidth from it.
struct QavTest {
  UINT32 Id;
  HWX_STATUS Failure;
  UINT32 Descriptors;  // per queue
  bool FetchTimer;
  // How many entries of Shaped count. It is 0 for the priority test, whose queues
  // PresetConfiguration sets up in a loop of its own.
  UINT32 ShapedCount;
  // An entry names its own queue, so the order here is free, whereas ExpectedPpm is indexed by
  // queue number. The two-queue row shows it: queue 1 is shaped first, yet its 120000 stands
  // second.
  std::array<ShapedQueue, 2> Shaped;
  // The expected bandwidth of the measured queues, in parts per million of
  // the line rate.
  std::array<UINT64, 2> ExpectedPpm;
};
constexpr std::array kQavTests = {
    QavTest{DIAX_QAV_TEST_BANDWIDTH_1Q, DIAX_QAV_SR_1Q_TEST_FAILED, 32, false, 1,
            {{{0, 20, 25, kCreditMax25}}}, {250000, 0}},
    QavTest{DIAX_QAV_TEST_BANDWIDTH_2Q, DIAX_QAV_SR_2Q_TEST_FAILED, 32, false, 2,
            {{{1, 10, 12, kCreditMax12}, {0, 10, 25, kCreditMax25}}}, {250000, 120000}},
    QavTest{DIAX_QAV_TEST_PRIORITY, DIAX_QAV_PRIORITY_TEST_FAILED, 384, false, 0, {}, {0, 0}},
    QavTest{DIAX_QAV_TEST_FETCH_CONST, DIAX_QAV_CONST_FETCH_TEST_FAILED, 32, true, 1,
            {{{0, 20, 100, kCreditMax25}}}, {8192, 0}},
};
// The priority test shares the packet buffer out among every queue.
constexpr UINT32 kPriorityBufferKb = 20;

// Returns a pointer into the constant table, which nobody has to free, or null for an unknown id.
const QavTest* FindTest(UINT32 id) {
  const auto* test = std::ranges::find(kQavTests, id, &QavTest::Id);
  return test != kQavTests.end() ? test : nullptr;
}
// An unknown id has no failure code of its own and gives HWX_STATUS_INVALID_PARAMETER, which
// RunQavTest then returns when the configuration step rejects the id.
HWX_STATUS FailureOf(UINT32 id) {
  const QavTest* test = FindTest(id);
  return test != nullptr ? _DiaxMakeCode(test->Failure) : HWX_STATUS_INVALID_PARAMETER;
}

void UnknownTest() { HwxMaskedDebugPrint(kFailure, "Unknown QAV test !\n"); }

// The measured queues of a bandwidth test: queue 0, and queue 1 for the
// two-queue test.
UINT32 MeasuredQueues(UINT32 id) { return id == DIAX_QAV_TEST_BANDWIDTH_2Q ? 2 : 1; }

// Overwrites the whole structure. The forced speed matters beyond the link:
// _DiaxCheckIfTrafficInRange derives the line rate from it, so the expected bandwidths follow what
// is set here.
void PresetLinkSettings(HWX_LINK_SETTINGS& settings, UINT32 id) {
  settings = {};
  settings.Size = sizeof(settings);
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  if (id != DIAX_QAV_TEST_PRIORITY) return;
  settings.AutoNegEnabled = TRUE;
  settings.WaitForAutoNegToComplete = TRUE;
  settings.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_100_FULL;
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_100_FULL;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
}

// The caller must have set NumberOfQueues and pointed Queues at that many entries; both are used
// here and neither is changed.
void PresetConfiguration(DIAX_QAV_CONFIGURATION& configuration, const QavTest& test) {
  // RunQavTest also allocates the packet buffer with this size, so it must not drop below
  // kFrameBytes.
  configuration.TxPacketMaxSize = 4096;
  configuration.QavModeActive = 1;
  configuration.FetchingPolicy = 1;
  // 0 is strict priority (SP), which the priority test needs for a lower queue to win outright; 1
  // is the credit-based SR policy, which the idle slopes act under.
  configuration.LaunchPolicy = test.Id == DIAX_QAV_TEST_PRIORITY ? 0 : 1;
  configuration.FetchTimerEnabled = test.FetchTimer ? 1 : 0;
  configuration.LaunchTimerEnabled = 0;
  const UINT8 count = configuration.NumberOfQueues;
  // Clears what an allocation may hold. Queues that are not shaped below stay with Enabled 0, so
  // LoadQueues puts no packets into them.
  for (UINT8 q = 0; q < count; ++q) {
    configuration.Queues[q] = {};
    configuration.Queues[q].IdleSlope = DIAX_QAV_MAX_IDLE_SLOPE;
  }
  for (UINT32 i = 0; i < test.ShapedCount; ++i) {
    const ShapedQueue& shaped = test.Shaped[i];
    // An adapter with fewer queues than the row names skips the entry rather than writing past the
    // array.
    if (shaped.Queue >= count) continue;
    DIAX_QAV_QUEUE_CONFIGURATION& queue = configuration.Queues[shaped.Queue];
    queue.Enabled = 1;
    queue.SrModeEnabled = 1;
    queue.TxBufferSize = shaped.BufferKb;
    // Multiplied before dividing, since SlopePercent / 100 on its own would be 0 in integer
    // arithmetic for anything under 100.
    queue.IdleSlope = DIAX_QAV_MAX_IDLE_SLOPE * shaped.SlopePercent / 100;
    queue.CreditMax = shaped.CreditMax;
  }
  if (test.Id != DIAX_QAV_TEST_PRIORITY) return;
  for (UINT8 q = 0; q < count; ++q) {
    DIAX_QAV_QUEUE_CONFIGURATION& queue = configuration.Queues[q];
    queue.Enabled = 1;
    // Integer share: four queues get 5 KB each, three get 6 KB and leave 2 KB unassigned.
    queue.TxBufferSize = kPriorityBufferKb / count;
    if (q >= kCreditQueues) continue;
    queue.SrModeEnabled = 1;
    queue.CreditMax = kCreditMax25;
    queue.IdleSlope = 0;
  }
}

// The pool and the rings: the descriptors of the test on every queue, a
// buffer each of the largest contiguous size up to 16 KB.
HWX_STATUS PrepareTransmitResources(HWX_ADAPTER_HANDLE handle, UINT32 descriptors, UINT32 queues) {
  // The old pool and rings go first, because the new ones differ in descriptor count and buffer
  // size from whatever the adapter held.
  HwxFreeTransmitResources(handle);
  const UINT32 bufferBytes = std::min(HwxGetMaximumContiguousAllocationSize(), kLargestBuffer);
  // One pool serves the rings together: with four queues a bandwidth test asks for 32 * 4 = 128
  // buffers and the priority test for 384 * 4 = 1,536.
  const HWX_STATUS pool = _HwxAllocateTransmitBuffers(handle, descriptors * queues, bufferBytes, 0);
  // A pool smaller than asked for is accepted; other statuses are folded into
  // HWX_STATUS_INVALID_PARAMETER.
  if (pool != HWX_STATUS_SUCCESS && pool != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
    return HWX_STATUS_INVALID_PARAMETER;
  if (HwxAllocateTransmitResources(handle, descriptors, nullptr) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

// The queue number is tested before any field of the entry is read. The slope and the QAV priority
// are checked just for the queues that have credit registers; on others an out-of-range value
// there does not reject the configuration.
bool QueueInRange(const DIAX_QAV_CONFIGURATION& configuration, UINT8 q) {
  const DIAX_QAV_QUEUE_CONFIGURATION& queue = configuration.Queues[q];
  if (q >= configuration.NumberOfQueues || queue.MainQueuePriority > DIAX_QAV_MAX_MAIN_PRIORITY ||
      queue.TxBufferSize > DIAX_QAV_MAX_BUFFER_KB || queue.TxPrefetchThreshold > DIAX_QAV_MAX_PREFETCH)
    return false;
  return q >= kCreditQueues || (queue.QavQueuePriority <= DIAX_QAV_MAX_QAV_PRIORITY &&
                                queue.IdleSlope <= DIAX_QAV_MAX_IDLE_SLOPE);
}

// Replaces a field of width bits at shift in the register.
void SetField(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 shift, UINT32 width, UINT32 value) {
  // A field that would run past bit 31 is silently left unwritten. With 6 bits per queue, queue 4
  // still fits (bits 24-29), while queue 5 would start at bit 30 and is skipped.
  if (shift + width > 32) return;
  // For queue 2 of the buffer sizes (shift 12, width 6) the mask is 0x3F000. The value is masked
  // as well, so an oversized one cannot spill into the neighbouring queue's field. A width of 32
  // would make the shift undefined; the callers use 6 and 2.
  const UINT32 mask = ((1u << width) - 1) << shift;
  Write(handle, offset, (Read(handle, offset) & ~mask) | ((value << shift) & mask));
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers and configuration.

void QavTestsRegistersContext(DIAX_ADAPTER_NODE* node, UINT32 restore, DIAX_QAV_RUN* run) {
  // A restore of 0 saves the registers into the run; any other value writes them back. The two
  // calls must be given the same run.
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (restore == 0) {
    for (size_t i = 0; i < kContextRegisters.size(); ++i)
      run->Context[i] = Read(handle, kContextRegisters[i]);
    run->ContextSaved = TRUE;
    HwxMaskedDebugPrint(kFailure, "MAC registers being changed in QAV test SAVED !\n");
    return;
  }
  // The engine asks for a restore even when the test ended before anything was saved, for instance
  // when the queue array could not be allocated. Without this check the zeros of a fresh run would
  // be written to the registers.
  if (run->ContextSaved != TRUE) return;
  for (size_t i = 0; i < kContextRegisters.size(); ++i)
    Write(handle, kContextRegisters[i], run->Context[i]);
  // Makes a second restore do nothing until the registers are saved again.
  run->ContextSaved = FALSE;
  HwxMaskedDebugPrint(kFailure, "MAC registers changed during QAV test RESTORED !\n");
}

HWX_STATUS _DiaxSetQavConfigurationGlobalParameters(DIAX_ADAPTER_NODE* node,
                                                    DIAX_QAV_CONFIGURATION* configuration) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DIAX_QAV_CONFIGURATION& c = *configuration;
  // The range checks come before the first write, so a rejected configuration leaves the registers
  // as they were.
  if (c.TxPacketMaxSize > DIAX_QAV_MAX_PACKET_SIZE) {
    HwxMaskedDebugPrint(kFailure, "TxPacketMaxSize out of range\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (c.FetchingPolicy > 1) {
    HwxMaskedDebugPrint(kFailure, "Unknown fetching policy type !\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (c.LaunchPolicy > 1) {
    HwxMaskedDebugPrint(kFailure, "Unknown transmission policy type !\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The register counts in units of 64 bytes: the preset 4096 is written as 64. A remainder is
  // dropped.
  Write(handle, GORV_QAV_MAX_PACKET, c.TxPacketMaxSize / 64);
  HwxMaskedDebugPrint(kDebug,
                      "Settings applied to hardware:\nNumber of queues:\t%d\nQAV mode active:\t%s\n"
                      "Fetching policy:\t%s\nLaunch policy:\t%s\nFetch timer enabled:\t%s\n"
                      "Launch timer enabled:\t%s\nMAX packet size:\t%d\n",
                      c.NumberOfQueues, YesNo(c.QavModeActive),
                      c.FetchingPolicy != 0 ? "Most Empty First" : "Round Robin",
                      c.LaunchPolicy != 0 ? "SR" : "SP", YesNo(c.FetchTimerEnabled),
                      YesNo(c.LaunchTimerEnabled), c.TxPacketMaxSize);
  // The policy bits are cleared first, so a policy or timer left on by an earlier configuration
  // does not survive one that turns it off.
  UINT32 control = Read(handle, GORV_QAV_CONTROL) & ~GORV_QAV_POLICY_BITS;
  if (c.FetchingPolicy != 0) control |= GORV_QAV_MOST_EMPTY_FIRST;
  if (c.FetchTimerEnabled != 0) control |= GORV_QAV_FETCH_TIMER;
  if (c.LaunchPolicy != 0) control |= GORV_QAV_SR_LAUNCH;
  // Keeps just the low 16 bits of what was built so far and takes the upper half from the launch
  // timer constant. The mode bit has to be added after this step, or it could be lost if it lay in
  // the upper half.
  if (c.LaunchTimerEnabled != 0) control = (control & 0xFFFF) | GORV_QAV_LAUNCH_TIMER;
  if (c.QavModeActive != 0) control |= GORV_QAV_MODE;
  Write(handle, GORV_QAV_CONTROL, control);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxSetQavConfigurationQueueParameters(DIAX_ADAPTER_NODE* node, UINT8 queue,
                                                   DIAX_QAV_CONFIGURATION* configuration) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Must precede the lookup in Queues below, which has no bounds check of its own.
  if (queue >= configuration->NumberOfQueues) {
    HwxMaskedDebugPrint(kFailure, "QAV queue config parameter out of range!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const DIAX_QAV_QUEUE_CONFIGURATION& q = configuration->Queues[queue];
  HwxMaskedDebugPrint(kDebug,
                      "Settings applied for queue #%d:\nQueue is :\t%s\nMain queue priority:\t%d\n"
                      "SR mode enabled:\t%s\nQAV queue priority:\t%d\nIdle slope:\t0x%04X\n"
                      "Credit Max:\t0x%08X\nQueue Tx buffer size:\t%d\nTx prefetch threshold:\t%d\n\n",
                      queue, q.Enabled != 0 ? "Enabled" : "Disabled", q.MainQueuePriority,
                      YesNo(q.SrModeEnabled), q.QavQueuePriority, q.IdleSlope, q.CreditMax,
                      q.TxBufferSize, q.TxPrefetchThreshold);
  // Checked after the trace, so the debug output shows the values that were refused; nothing has
  // been written for this queue yet.
  if (!QueueInRange(*configuration, queue)) {
    HwxMaskedDebugPrint(kFailure, "QAV queue config parameter out of range!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  SetField(handle, GORV_QAV_BUFFER_SIZES, 6 * queue, 6, q.TxBufferSize);
  const UINT32 control = QueueControl(queue);
  UINT32 value = Read(handle, control) & ~(GORV_TXDCTL_PRIORITY | GORV_TXDCTL_PREFETCH);
  value |= q.TxPrefetchThreshold & GORV_TXDCTL_PREFETCH;
  // The bit is only set here, not cleared: a queue with Enabled 0 keeps the state that was read.
  if (q.Enabled != 0) value |= GORV_TXDCTL_QUEUE_ENABLE;
  Write(handle, control, value);
  if (queue < kCreditQueues) {
    // The kept bits are carried over and the mode and slope are built anew, so SR mode from an
    // earlier configuration goes away when SrModeEnabled is 0.
    const UINT32 credit = Read(handle, CreditControl(queue)) & GORV_QAV_CREDIT_KEPT;
    Write(handle, CreditControl(queue),
          credit | (q.SrModeEnabled != 0 ? GORV_QAV_SR_MODE : 0) | (q.IdleSlope & GORV_QAV_IDLE_SLOPE));
    const UINT32 high = Read(handle, HighCredit(queue)) & GORV_QAV_HIGH_CREDIT_KEPT;
    Write(handle, HighCredit(queue), high | q.CreditMax);
  }
  // Two bits per queue. The presets leave the priority at 0, so for the tests here this clears the
  // field.
  SetField(handle, GORV_QAV_PRIORITIES, 2 * queue, 2, q.QavQueuePriority);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxConfigureQavTest(DIAX_ADAPTER_NODE* node, UINT32 testId,
                                 HWX_LINK_SETTINGS* settings,
                                 DIAX_QAV_CONFIGURATION* configuration, DIAX_QAV_RUN* run) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kDebug, "Entering _DiaxConfigureQavTest function .....\n");
  // Saved before anything is changed, so the engine can restore the registers whichever of the
  // later steps fails.
  QavTestsRegistersContext(node, 0, run);
  HwxSetTxDescriptorType(handle, static_cast<HWX_DESCRIPTOR_TYPE>(0));
  HwxSetRxDescriptorType(handle, static_cast<HWX_DESCRIPTOR_TYPE>(0));
  if (settings == nullptr) {
    HwxMaskedDebugPrint(kFailure, "Link settings pointer doesn't point to valid object !\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const QavTest* test = FindTest(testId);
  if (test == nullptr) {
    UnknownTest();
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The settings have to be ready before the adapter is started with them, and the queue
  // configuration before its queue count and registers are used further down.
  PresetLinkSettings(*settings, testId);
  PresetConfiguration(*configuration, *test);
  if (_HwxTaviInterface(handle) == nullptr || _HwxTaviInterface(handle)->TxControl == nullptr) {
    HwxMaskedDebugPrint(kFailure, "TxControl points to NULL !\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The rings are built before the adapter is started, and the shaping registers are written after
  // it, because the start can reset the device and take those values away.
  if (const HWX_STATUS status =
          PrepareTransmitResources(handle, test->Descriptors, configuration->NumberOfQueues);
      status != HWX_STATUS_SUCCESS)
    return status;
  // FALSE is the good result here; anything else counts as a failed start.
  if (_DiaxStartAdapterForTest(node, nullptr, settings, TRUE) != FALSE)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = _DiaxSetQavConfigurationGlobalParameters(node, configuration);
  // Stops at the first queue that is refused and returns that status; queues before it have
  // already been written.
  for (UINT8 q = 0; status == HWX_STATUS_SUCCESS && q < configuration->NumberOfQueues; ++q)
    status = _DiaxSetQavConfigurationQueueParameters(node, q, configuration);
  Write(handle, GORV_QAV_LAUNCH_OFFSET, 0);
  return status;
}

// ---------------------------------------------------------------------------
// Feeding and measuring.

namespace {

// The queue's free descriptors less the three the ring keeps back.
INT64 FreeDescriptors(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  // The subtraction is signed: a count of 2 gives -1 and not a huge unsigned number that would
  // pass for an underrun.
  UINT32 count = 0;
  HwxGetTransmitResourceCountOnQueue(handle, queue, &count);
  return static_cast<INT64>(count) - 3;
}
// More free descriptors than this: the queue had run empty.
constexpr INT64 kUnderrunFree = 29;
constexpr INT64 kPriorityUnderrunFree = 27;

}  // namespace

// Chooses the queue that gets the next packet, or DIAX_QAV_NO_QUEUE when there is no room.
// RunBandwidth calls it before each packet; in stage 0, with transmission still off, the "no room"
// answer is its sign that the rings are full and sending can start.
UINT8 _DiaxProfileMultiQueueTxTraffic(DIAX_ADAPTER_NODE* node, UINT32 testId, UINT32 stage,
                                      UINT32* underruns) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Stage 0 covers the whole filling phase, so the count stays 0 until traffic runs; empty rings
  // at the start are not underruns.
  if (stage == 0) *underruns = 0;
  const auto feed = [](INT64 free, UINT8 queue) { return free != 0 ? queue : DIAX_QAV_NO_QUEUE; };
  switch (testId) {
    case DIAX_QAV_TEST_BANDWIDTH_1Q:
    case DIAX_QAV_TEST_FETCH_CONST: {
      const INT64 free = FreeDescriptors(handle, 0);
      if (stage != 0 && free > kUnderrunFree) {
        ++*underruns;
        return 0;
      }
      return feed(free, 0);
    }
    case DIAX_QAV_TEST_BANDWIDTH_2Q: {
      const INT64 free0 = FreeDescriptors(handle, 0);
      const INT64 free1 = FreeDescriptors(handle, 1);
      // Counts one underrun per call, even when both queues have run empty.
      if (stage != 0 && (free0 > kUnderrunFree || free1 > kUnderrunFree)) ++*underruns;
      // The queue with more room is fed, queue 1 on a tie. With 5 free on queue 0 and 9 on queue 1
      // the answer is 1; when the larger number is 0 both are full and no queue is returned.
      return free1 >= free0 ? feed(free1, 1) : feed(free0, 0);
    }
    case DIAX_QAV_TEST_PRIORITY: {
      const UINT32 queues = HwxGetTxQueueCount(handle);
      // Moves the starting queue up with the stage. With four queues, stages 0-2 start at queue 0,
      // 3-4 at 1, 5-7 at 2 and 8-9 at 3; stage 10 gives 4, which is past the last queue.
      UINT32 chosen = queues * stage / 10;
      if (chosen >= queues) return DIAX_QAV_NO_QUEUE;
      INT64 free = FreeDescriptors(handle, chosen);
      for (UINT32 q = chosen + 1; q < queues; ++q) {
        const INT64 next = FreeDescriptors(handle, q);
        if (next > free) chosen = q;
        free = next;
      }
      if (stage != 0 && FreeDescriptors(handle, chosen) > kPriorityUnderrunFree) ++*underruns;
      return feed(FreeDescriptors(handle, chosen), static_cast<UINT8>(chosen));
    }
    default:
      UnknownTest();
      return DIAX_QAV_NO_QUEUE;
  }
}

// Stage 0 sets the limits and clears the counters, and must come before any other stage. Each
// later call measures the time since the previous call and judges the minimum and maximum gathered
// over the stages so far.
BOOLEAN _DiaxCheckIfTrafficInRange(DIAX_ADAPTER_NODE* node, UINT32 testId, UINT32 stage,
                                   DIAX_QAV_RUN* run) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kPlain, "\n << QAV benchmarks [%d] >>\n", stage);
  const UINT64 now = SystemTime(handle);
  run->LineRate = run->Settings.ForcedSpeedDuplex == HWX_SPEED_DUPLEX_1000_FULL ? kGigabitLineRate
                                                                                : kFastLineRate;
  // The previous time is taken out before it is replaced, so the next call measures from this one.
  const UINT64 previous = run->PreviousTime;
  run->PreviousTime = now;
  const QavTest* test = FindTest(testId);
  // The priority test has no expected bandwidth to compare with and is refused like an unknown id.
  if (test == nullptr || test->Id == DIAX_QAV_TEST_PRIORITY) {
    UnknownTest();
    return FALSE;
  }
  const UINT32 measured = MeasuredQueues(testId);
  if (stage == 0) {
    run->Bandwidth = {};
    for (UINT32 q = 0; q < measured; ++q) {
      DIAX_QAV_BANDWIDTH& b = run->Bandwidth[q];
      // At one gigabit and 250000 ppm this gives 250,000,000 bits a second, and the limits below
      // become 237,500,000 and 262,500,000. The product needs the 64-bit type.
      b.Expected = run->LineRate * test->ExpectedPpm[q] / 1000000;
      b.ExpectedMin = b.Expected * 95 / 100;
      b.ExpectedMax = b.Expected * 105 / 100;
      // The minimum starts at the line rate and the maximum at 0, so the first measurement
      // replaces both.
      b.MeasuredMin = run->LineRate;
      b.MeasuredMax = 0;
      Write(handle, PacketCounter(q), 0);
      HwxMaskedDebugPrint(kPlain, "Queue [%d]\n\tBWexp_min\t:%d\tBWexp\t:%d\tBWexp_max\t:%d\n", q,
                          Bits(b.ExpectedMin), Bits(b.Expected), Bits(b.ExpectedMax));
    }
    return TRUE;
  }
  // At least 1, because the bandwidth is divided by it.
  const UINT64 elapsed = std::max<UINT64>(now - previous, 1);
  for (UINT32 q = measured; q-- > 0;) {
    DIAX_QAV_BANDWIDTH& b = run->Bandwidth[q];
    const UINT64 packets = Read(handle, PacketCounter(q));
    // Cleared after the read, so the next stage counts from here and the packets need not be
    // subtracted from an earlier reading.
    Write(handle, PacketCounter(q), 0);
    // 15,259 packets in 500,000,000 ns come to about 250,003,000 bits a second. The
    // multiplications come first to keep precision; in 64 bits they hold up to some 2.2 million
    // packets per stage, far more than a gigabit line sends in half a second.
    b.Measured = kNanosecondsPerSecond * kFrameBits * packets / elapsed;
    b.MeasuredMin = std::min(b.MeasuredMin, b.Measured);
    b.MeasuredMax = std::max(b.MeasuredMax, b.Measured);
    HwxMaskedDebugPrint(kPlain, "Queue [%d]\n\tBWmin\t:%d\tBW\t:%d\tBWmax\t:%d\n", q,
                        Bits(b.MeasuredMin), Bits(b.Measured), Bits(b.MeasuredMax));
  }
  // A separate loop, so the trace above shows the measured queues in full before a failure ends
  // the call.
  for (UINT32 q = 0; q < measured; ++q) {
    const DIAX_QAV_BANDWIDTH& b = run->Bandwidth[q];
    // Two demands: the extremes lie within 5 percent of the expected value, and they are no
    // further apart than 5 percent of it. For 250 Mbit/s the second allows a spread of 12.5
    // Mbit/s, half the width of the first band.
    if (b.MeasuredMin < b.ExpectedMin || b.MeasuredMax > b.ExpectedMax ||
        b.MeasuredMax - b.MeasuredMin > b.Expected * 5 / 100)
      return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// The priority test.

namespace {

// A pass re-arms queues until they have sent this many packets.
constexpr UINT64 kPriorityPacketsPerPass = 10000;
// The refill loop gives up after this many rounds in a row that re-arm
// nothing, 20 us apart: a queue that stops sending cannot hold it for ever.
constexpr UINT32 kStallRounds = 1000;
// With kStallRounds this makes a stall about 20 ms. RunBandwidth uses the same pause, except in
// the fetch test.
constexpr UINT32 kIdleMicroseconds = 20;
constexpr UINT32 kDrainMilliseconds = 100;

// Hands over no data, so the packets LoadQueues put into the ring are sent again. The count goes
// in as the number wanted and comes back as the number armed.
UINT32 Rearm(HWX_ADAPTER_HANDLE handle, UINT32 queue, UINT32 count) {
  HwxTransmitPackets(handle, queue, nullptr, 0, 0, &count);
  return count;
}

// One pass from queue first on: FALSE when the first queue sent nothing,
// another more than one packet, or the queues stalled.
bool PriorityPass(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 queues) {
  std::array<UINT64, DIAX_QAV_MAX_QUEUES> sent{};
  for (UINT32 q = 0; q < queues; ++q) Write(handle, PacketCounter(q), 0);
  // The rings are filled while transmission is still off, so the queues compete from the first
  // packet. This fill is not added to sent, which counts just the descriptors the hardware gave
  // back and the loop armed again.
  for (UINT32 q = first; q < queues; ++q) Rearm(handle, q, kAllPackets);
  SetTransmitEnable(handle, true);
  UINT64 total = 0;
  UINT32 idle = 0;
  while (total <= kPriorityPacketsPerPass && idle < kStallRounds) {
    UINT64 round = 0;
    for (UINT32 q = first; q < queues; ++q) {
      UINT32 free = 0;
      HwxGetTransmitResourceCountOnQueue(handle, q, &free);
      // No descriptor came back, so the queue has sent nothing since the last round; this is how a
      // queue held off by a higher one keeps its count at 0.
      if (free == 0) continue;
      const UINT32 armed = Rearm(handle, q, free);
      sent[q] += armed;
      round += armed;
    }
    total += round;
    // Counts rounds without progress in a row; a single re-armed packet starts the count over.
    idle = round == 0 ? idle + 1 : 0;
    if (round == 0) HwxDelayMicroseconds(kIdleMicroseconds);
  }
  SetTransmitEnable(handle, false);
  HwxMaskedDebugPrint(kPlain, "Test Queues [%d-%d] [packet sent, HW counters]\n", first, queues);
  // Leaving the loop through the stall limit fails the pass, whatever was sent before.
  bool passed = idle < kStallRounds && sent[first] != 0;
  for (UINT32 q = first; q < queues; ++q) {
    // The hardware counters are printed for comparison; the verdict rests on the software counts.
    HwxMaskedDebugPrint(kPlain, "\tQueue %d:\t%d\t%d\n", q, static_cast<UINT32>(sent[q]),
                        Read(handle, PacketCounter(q)));
    if (q != first && sent[q] > 1) passed = false;
  }
  // Transmission is turned on once more to let packets still queued go out, then off again, since
  // the next pass fills its rings with it off.
  SetTransmitEnable(handle, true);
  HwxDelayMilliseconds(kDrainMilliseconds);
  SetTransmitEnable(handle, false);
  return passed;
}

}  // namespace

// Expects the queues loaded and transmission off, as RunQavTest leaves them.
HWX_STATUS _DiaxT126QavPriorityTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG*) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queues = std::min(HwxGetTxQueueCount(handle), DIAX_QAV_MAX_QUEUES);
  // A pass needs at least one queue below the first: four queues give passes from 0, 1 and 2. With
  // a single queue there is nothing to compare and the test succeeds without a pass.
  for (UINT32 first = 0; first + 1 < queues; ++first)
    if (!PriorityPass(handle, first, queues)) {
      HwxMaskedDebugPrint(kFailure, "QAV Priority Test FAILED");
      return _DiaxMakeCode(DIAX_QAV_PRIORITY_TEST_FAILED);
    }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The engine.

namespace {

// The context descriptor sent before each packet while a timer is on: an
// advanced context whose launch time (dword 1 bits 24:0, 32-ns units of the
// system time within its second) starts 50 ms ahead and moves 1 ms a packet.
constexpr UINT32 kContextTypeCleared = 1u << 29 | 0xFu << 20;
// Bit 29 plus the value 2 in bits 23:20, the field cleared by the mask above.
constexpr UINT32 kContextType = 1u << 29 | 1u << 21;
constexpr UINT64 kLaunchLeadNanoseconds = 50000000;
constexpr UINT32 kLaunchUnitNanoseconds = 32;
// 31,250 units of 32 ns are 1,000,000 ns.
constexpr UINT32 kLaunchStep = 31250;          // 1 ms
// 31,250,000 units of 32 ns make the second; the number is below 2^25, so a launch time fits the
// 25-bit mask.
constexpr UINT32 kLaunchPeriod = 31250000;     // one second
constexpr UINT32 kLaunchMask = 0x1FFFFFF;

// Stages 1-9 measure; reaching stage 10 passes.
constexpr UINT32 kLastStage = 10;
constexpr UINT64 kFirstCheckPackets = 1000;
constexpr UINT64 kCheckNanoseconds = 500000000;  // a check every half second
// Polls in a row without room before RunBandwidth gives up: about 20 ms at the usual pause, 7 s in
// the fetch test.
constexpr UINT32 kIdlePolls = 1000;
// The fetch test sends one packet a millisecond, so a pause this long frees room for about seven.
constexpr UINT32 kFetchIdleMicroseconds = 7000;

struct ContextDescriptor {
  std::array<UINT32, 4> Dwords{};
  UINT32 Launch = 0;
  void Prepare(UINT64 t0) {
    // With t0 at 2.97 s the sum is 3.02 s; the part within the second is 20,000,000 ns, or 625,000
    // units.
    Launch = static_cast<UINT32>((t0 + kLaunchLeadNanoseconds) % kNanosecondsPerSecond /
                                 kLaunchUnitNanoseconds);
    Dwords[2] = (Dwords[2] & ~kContextTypeCleared) | kContextType;
  }
  // Sends the descriptor alone on the queue, then moves its launch time on.
  void Send(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    // Just the launch time field of the dword is replaced.
    Dwords[1] = (Dwords[1] & ~kLaunchMask) | (Launch & kLaunchMask);
    HwxTransmitDataAndDescriptorOnQueue(handle, queue, nullptr, 0, nullptr, Dwords.data());
    // Wraps at the second as the field does: 31,240,000 + 31,250 becomes 21,250.
    Launch = (Launch + kLaunchStep) % kLaunchPeriod;
  }
};

// Streams the loaded packets through the stages: fill the queues, start,
// and measure every K packets; TRUE once stage 10 is reached.
bool RunBandwidth(DIAX_ADAPTER_NODE* node, UINT32 testId, const DIAX_QAV_CONFIGURATION& c,
                  DIAX_QAV_RUN& run, UINT32& underruns) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT64 t0 = SystemTime(handle);
  // With either timer on, each packet is preceded by a context descriptor carrying its launch
  // time.
  const bool timed = c.FetchTimerEnabled != 0 || c.LaunchTimerEnabled != 0;
  ContextDescriptor context;
  context.Prepare(t0);
  const UINT32 idleWait =
      testId == DIAX_QAV_TEST_FETCH_CONST ? kFetchIdleMicroseconds : kIdleMicroseconds;
  UINT32 stage = 0;
  UINT64 packets = 0;
  UINT64 sinceCheck = 0;
  UINT64 interval = kFirstCheckPackets;
  bool intervalSet = false;
  UINT32 idle = 0;
  while (stage < kLastStage) {
    const UINT8 queue = _DiaxProfileMultiQueueTxTraffic(node, testId, stage, &underruns);
    // The rings are full: transmission starts and the stage 0 call sets the limits and the
    // reference time right after it, so the first measurement covers running traffic only.
    if (queue == DIAX_QAV_NO_QUEUE && stage == 0) {
      SetTransmitEnable(handle, true);
      _DiaxCheckIfTrafficInRange(node, testId, 0, &run);
      stage = 1;
      continue;
    }
    // No room while traffic runs is normal, as the hardware is slower than this loop. It is a
    // failure only when it lasts for kIdlePolls polls.
    if (queue == DIAX_QAV_NO_QUEUE) {
      HwxDelayMicroseconds(idleWait);
      if (++idle >= kIdlePolls) return false;
      continue;
    }
    if (timed) context.Send(handle, queue);
    Rearm(handle, queue, 1);
    // A fed packet starts the stall count over.
    idle = 1;
    ++packets;
    // Packets of the filling phase do not count towards a check: the first condition ends the test
    // before sinceCheck is raised.
    if (stage == 0 || ++sinceCheck < interval) continue;
    if (!intervalSet) {
      const UINT64 elapsed = std::max<UINT64>(SystemTime(handle) - t0, 1);
      // Sets the interval once, from the rate seen so far, to about half a second of packets:
      // 1,030 packets in 34 ms give 15,147. At least 1, so that a very slow start does not lead to
      // an interval of 0. The code then goes on to the first measurement at once.
      interval = std::max<UINT64>(packets * kCheckNanoseconds / elapsed, 1);
      intervalSet = true;
      HwxMaskedDebugPrint(kPlain, "\nTraffic parameters checked each %d packets.\n",
                          static_cast<UINT32>(interval));
    }
    sinceCheck = 0;
    // The first stage out of range ends the test; nine good ones, stages 1 to 9, bring it to stage
    // 10.
    if (_DiaxCheckIfTrafficInRange(node, testId, stage, &run) != TRUE) return false;
    ++stage;
  }
  return true;
}

// Loads the test packet into every descriptor of every enabled queue.
void LoadQueues(DIAX_ADAPTER_NODE* node, const DIAX_QAV_CONFIGURATION& c, UINT8* packet) {
  const UINT16 bytes = DiaxBuildSimplePacket(node, nullptr, kFramePacketType, 0, kFrameBytes,
                                             nullptr, 0, packet);
  for (UINT8 q = 0; q < c.NumberOfQueues; ++q) {
    if (c.Queues[q].Enabled == 0) continue;
    // Set anew for each queue, because the call receives its address and may change it.
    UINT32 count = kAllPackets;
    HwxLoadPackets(node->AdapterHandle, q, packet, bytes, bytes, &count);
  }
}

// Prepares the adapter, loads the packets and runs the test. Failures of any step come back as the
// test's own failure code; clean-up of the adapter is left to the engine, so the early returns
// here need none.
HWX_STATUS RunQavTest(DIAX_ADAPTER_NODE* node, UINT32 testId, DIAX_STOP_FLAG* stopFlag,
                      DIAX_QAV_RUN& run, UINT32& underruns) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_STATUS failure = FailureOf(testId);
  DIAX_QAV_CONFIGURATION configuration{};
  configuration.NumberOfQueues =
      static_cast<UINT8>(std::min(HwxGetTxQueueCount(handle), DIAX_QAV_MAX_QUEUES));
  // Owns the queue array until this function returns; configuration.Queues merely borrows it, so
  // the configuration must not be kept longer.
  const DiaxLibraryPtr<DIAX_QAV_QUEUE_CONFIGURATION> queues(
      static_cast<DIAX_QAV_QUEUE_CONFIGURATION*>(_HwxAllocateMemory(
          configuration.NumberOfQueues * sizeof(DIAX_QAV_QUEUE_CONFIGURATION), __FILE__,
          __LINE__)));
  if (queues == nullptr) return failure;
  configuration.Queues = queues.get();
  if (_DiaxConfigureQavTest(node, testId, &run.Settings, &configuration, &run) !=
      HWX_STATUS_SUCCESS)
    return failure;
  // Has to follow the configuration step, which sets TxPacketMaxSize; before it the size is 0.
  const DiaxLibraryPtr<UINT8> packet = _DiaxAllocateBuffer(configuration.TxPacketMaxSize);
  if (packet == nullptr) return failure;
  // Off before loading, so that no packet leaves early. RunBandwidth and PriorityPass turn it on
  // once their rings are full.
  SetTransmitEnable(handle, false);
  LoadQueues(node, configuration, packet.get());
  if (testId == DIAX_QAV_TEST_PRIORITY) return _DiaxT126QavPriorityTest(node, stopFlag);
  return RunBandwidth(node, testId, configuration, run, underruns) ? HWX_STATUS_SUCCESS : failure;
}

}  // namespace

HWX_STATUS _DiaxT126QavTestsEngine(DIAX_ADAPTER_NODE* node, UINT32 testId, void*,
                                   DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(kDebug, "Entering _DiaxT126QavTestsEngine function .....\n");
  // Zeroed, so ContextSaved starts out false and the restore below is skipped if the test never
  // got as far as saving.
  DIAX_QAV_RUN run{};
  UINT32 underruns = 0;
  const HWX_STATUS status = RunQavTest(node, testId, stopFlag, run, underruns);
  HwxMaskedDebugPrint(kPlain, "\nUnderruns detected:\t%d\n", underruns);
  // From here on the steps run whatever the result was: the test's rings are released, the adapter
  // is restarted without the test's link settings, and the saved registers are written back. The
  // status returned remains that of the test.
  HwxFreeTransmitResources(node->AdapterHandle);
  _DiaxStartAdapterForTest(node, nullptr, nullptr, TRUE);
  // After the restart, whose reset would otherwise undo the restore.
  QavTestsRegistersContext(node, 1, &run);
  return status;
}

// ---------------------------------------------------------------------------
// DMA coalescing.

namespace {

constexpr UINT64 kDmacPackets = 100;
constexpr UINT32 kDmacPacingUnitMicroseconds = 64;
// Pattern 0 of packet type 1 (an 802.3 frame).
constexpr UINT64 kDmacPacketFormat = 0xFFFFFFFFFF010000;

}  // namespace

// The coalescing counter is read before and after the transmission for the
// trace; nothing is concluded from it, and coalescing stays on.
HWX_STATUS _DiaxT126TestDmac(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The value is kept for the pacing below, which is taken from its watchdog field.
  const UINT32 control = Read(handle, GORV_DMAC_CONTROL) | GORV_DMAC_ENABLE;
  Write(handle, GORV_DMAC_CONTROL, control);
  HwxMaskedDebugPrint(kDebug, "DMA coalescing counter before: %d\n",
                      Read(handle, GORV_DMAC_COUNTER));
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  settings.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.PacketsToSend = kDmacPackets;
  // The gap between packets follows the watchdog time set in the register: a field value of 10
  // gives 640 microseconds. The field is used without a shift.
  parameters.PacketPacingMicrosecondValue =
      (control & GORV_DMAC_WATCHDOG) * kDmacPacingUnitMicroseconds;
  parameters.PacketFormat = kDmacPacketFormat;
  parameters.IgnoreLinkStatus = TRUE;
  // Without a reset or start, the coalescing bit written above stays in force during the
  // transmission.
  parameters.DontResetAdapter = TRUE;
  parameters.DontStartAdapter = TRUE;
  // A local flag that nothing here raises, since this test takes no stop flag from its caller.
  DIAX_STOP_FLAG stop = 0;
  const HWX_STATUS status =
      DiaxTestTransmit(node, &settings, node->MacAddress, 0, nullptr, &stop, parameters);
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kDebug, "DMA coalescing counter after: %d\n",
                        Read(handle, GORV_DMAC_COUNTER));
  return status;
}
