/*
 * Sets up MAC loopback traffic for streaming tests, spies on the adapter's ring operations and
 * ends the streaming loops from a callback. CountRingCalls swaps entries of the adapter's function
 * table for wrappers that log into ringCalls and then forward to the saved originals. It needs an
 * open node, so StartLoopback or another opening has to come first. The stop helpers pair a
 * condition with the fixture's stop flag, and StopWhenReady evaluates that pair whenever the
 * node's callback or the platform timer fires.
 */
#include "streamtest.h"

#include "module3/merx_txrx.h"
#include "module3/merx_txrx_path.h"

namespace enginetest {

RingCalls ringCalls;

namespace {

// Null until CountRingCalls fills them. Call it once per opened adapter, since a second call would
// save the wrappers as originals and they would call themselves without end.
HWX_LOAD_PACKETS familyLoad = nullptr;
HWX_TRANSMIT_PACKETS familyTransmit = nullptr;
HWX_TRANSMIT_DATA_ON_QUEUE familySend = nullptr;
HWX_LOAD_BLAST_PACKET familyBlastLoad = nullptr;

HWX_STATUS CountedLoad(HWX_ADAPTER_HANDLE handle, UINT32 queue, void* data, UINT32 bufferSize,
                       UINT32 packetSize, UINT32* count) {
  // Read before forwarding, because the pointer lets the callee change the count.
  ringCalls.loadCounts.push_back(*count);
  return familyLoad(handle, queue, data, bufferSize, packetSize, count);
}

HWX_STATUS CountedTransmit(HWX_ADAPTER_HANDLE handle, UINT32 queue, void* data, UINT32 bufferSize,
                           UINT32 packetSize, UINT32* count) {
  ++ringCalls.transmits;
  // A forced answer is still counted as a transmit, but the ring and the caller's count stay
  // untouched.
  if (ringCalls.transmitAnswer != HWX_STATUS_SUCCESS) return ringCalls.transmitAnswer;
  return familyTransmit(handle, queue, data, bufferSize, packetSize, count);
}

HWX_STATUS RecordedSend(HWX_ADAPTER_HANDLE handle, UINT32 queue, void* data, UINT32 length,
                        UINT32* flags) {
  const auto* bytes = static_cast<const UINT8*>(data);
  // Copies the bytes, so the record survives reuse of the caller's buffer; a send that then fails
  // is recorded too.
  ringCalls.frames.emplace_back(bytes, bytes + length);
  return familySend(handle, queue, data, length, flags);
}

HWX_STATUS RecordedBlastLoad(HWX_ADAPTER_HANDLE handle, UINT8* packet, UINT32 length) {
  ringCalls.blastFrames.emplace_back(packet, packet + length);
  return familyBlastLoad(handle, packet, length);
}

}  // namespace

void StreamNodeTest::StartLoopback(UINT32 transmitRing, UINT32 receiveRing) {
  ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TXRX_SETUP | DIAX_DEBUG_MASK_TEST_FAILURE |
                           HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_DESCRIPTOR),
            nullptr);
  const HWX_ADAPTER_HANDLE handle = node_->AdapterHandle;
  // Only queue 0's ring grows: the transmit buffers stay the family's 128.
  _HwxMerxFreeTransmitResourcesPerQueue(handle, 0);
  ASSERT_EQ(_HwxMerxAllocateTransmitResourcesPerQueue(handle, transmitRing, nullptr,
                                                      _HwxMerxTxQueue(handle, 0)),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxAllocateReceiveResources(handle, receiveRing, nullptr), HWX_STATUS_SUCCESS);
  block_.PacketSize = 1008;
  block_.PacketFormat = 0xFFFFFFFFFF020000;
  block_.VerifyReceiveData = TRUE;
  block_.PacketVerifyPercentage = 100;
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  _DiaxStartAdapterForTest(node_, &block_, &settings, TRUE);
  // A failed ASSERT returns only from this helper, so the calling test runs on unless it checks
  // for fatal failures itself.
  ASSERT_TRUE(_DiaxCheckForValidLinkState(node_));
}

void StreamNodeTest::CountRingCalls() {
  // This also clears transmitAnswer, so a test must set its forced answer after this call.
  ringCalls = RingCalls();
  HWX_NDI_FUNCTION_TABLE& operations = node_->AdapterHandle->NdiFunctions;
  familyLoad = operations.HwxFuncLoadPackets;
  familyTransmit = operations.HwxFuncTransmitPackets;
  familySend = operations.HwxFuncTransmitDataOnQueue;
  familyBlastLoad = operations.HwxFuncLoadBlastPacket;
  operations.HwxFuncLoadPackets = CountedLoad;
  operations.HwxFuncTransmitPackets = CountedTransmit;
  operations.HwxFuncTransmitDataOnQueue = RecordedSend;
  operations.HwxFuncLoadBlastPacket = RecordedBlastLoad;
}

void StreamNodeTest::AddReceiveQueue(UINT32 queue) {
  const HWX_ADAPTER_HANDLE handle = node_->AdapterHandle;
  // A ring size of 0 asks for the family's default.
  ASSERT_EQ(_HwxMerxAllocateReceiveResourcesPerQueue(handle, 0, nullptr, queue),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupReceiveStructuresPerQueue(handle, queue), HWX_STATUS_SUCCESS);
}

void StreamNodeTest::StopWhenReady(void* context) {
  auto* stopper = static_cast<Stopper*>(context);
  if (stopper->ready()) *stopper->flag = 1;
}

void StreamNodeTest::StopAtCallback(UINT32 nth) {
  calls_ = 0;
  // With nth 3, calls 1 and 2 answer false and the third raises the flag; 0 and 1 both stop at the
  // first call. StopWhenSent shares stopper_, so the later of the two replaces the condition.
  stopper_ = {&stop_, [this, nth] { return ++calls_ >= nth; }};
  ASSERT_EQ(DiaxRegisterTxRxCallback(node_, StopWhenReady, 1, &stopper_), HWX_STATUS_SUCCESS);
}

void StreamNodeTest::StopWhenSent(UINT64 sent) {
  // Compares with the node's running total, not with frames sent since this call; >= also catches
  // a count that jumps past the target between callbacks.
  stopper_ = {&stop_, [this, sent] { return node_->DiagsStats.PacketsSent >= sent; }};
  ASSERT_EQ(DiaxRegisterTxRxCallback(node_, StopWhenReady, 1, &stopper_), HWX_STATUS_SUCCESS);
}

void StreamNodeTest::StopByTimerWhen(std::function<bool()> ready) {
  timerStopper_ = {&stop_, std::move(ready)};
  const UINT32 period = 1;
  ASSERT_EQ(HwxRegisterTimerCallback(StopWhenReady, &period, &timerStopper_, &timer_),
            HWX_STATUS_SUCCESS);
  // Reached only if registration succeeded, so TearDown never unregisters a timer that was not
  // registered.
  timing_ = true;
}

void StreamNodeTest::TearDown() {
  // The timer holds a pointer to timerStopper_, a member of the fixture, so it has to go before
  // the fixture does.
  if (timing_) HwxUnregisterTimerCallback(timer_);
}

}  // namespace enginetest
