// The frame-by-frame transmit and receive (slot 1 of the 10/100 family,
// run here on the T312), its transmit worker, and the per-queue worker
// scheme with its thread contexts.
#include <gmock/gmock.h>

#include <array>
#include <cstring>

#include "streamtest.h"

namespace enginetest {
namespace {

using testing::HasSubstr;

// Runs the frame-by-frame transmit and receive loop, its transmit worker and the per-queue workers
// on a node in loopback. SetUp also hooks the ring calls, so a test can compare the frames
// recorded in ringCalls with the counters of the node. The simple tests fill block_ and call Run,
// while the worker tests build the thread arguments themselves. For the per-queue workers the
// order is fixed: allocate the contexts, fill the arguments, run and wait, read the results from
// the node, then free.
class FrameByFrameTest : public StreamNodeTest {
 protected:
  void SetUp() override {
    StartLoopback();
    CountRingCalls();
  }
  HWX_STATUS Run(UINT8* destination) {
    return _DiaxGenericTransmitAndReceive(node_, &block_, destination, 0, nullptr, &stop_);
  }
};

TEST_F(FrameByFrameTest, EachFrameIsSentAndWhatCameBackValidated) {
  block_.PacketsToSend = 30;
  EXPECT_EQ(Run(node_->MacAddress), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 30u);
  EXPECT_EQ(ringCalls.frames.size(), 30u);
  // No load of the ring was recorded, which tells this path from the one that preloads its frames.
  EXPECT_TRUE(ringCalls.loadCounts.empty());
  // The loop ends on the send count, so the thirtieth frame may not have been validated by then.
  EXPECT_GE(node_->DiagsStats.PacketsPassedValidation, 29u);
  EXPECT_EQ(node_->DiagsStats.PacketsFailedValidation, 0u);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING);
}

TEST_F(FrameByFrameTest, ACorruptedFrameEndsTheTest) {
  // Inverts byte 300 of the fourth frame on port 0. The loop must stop there, well short of 30
  // sent, and report the same offset counted from the start of the frame.
  model().FlipFrameByte(0, 4, 300);
  block_.PacketsToSend = 30;
  EXPECT_EQ(Run(node_->MacAddress), kStreamBadFrame);
  EXPECT_LT(node_->DiagsStats.PacketsSent, 30u);
  EXPECT_EQ(node_->CorruptedPacketData.BadOffset, 300u);
}

// Destinations 0, 1, 2, 0, ... derived from the given one (byte 2 raised).
TEST_F(FrameByFrameTest, SeveralDestinationsAreCycled) {
  block_.PacketsToSend = 5;
  block_.NumberOfDestinationAddresses = 3;
  // The test looks only at the frames handed to the ring, so what comes back is not validated.
  block_.VerifyReceiveData = FALSE;
  std::array<UINT8, 6> given{0x02, 0x11, 0x20, 0x33, 0x44, 0x55};
  EXPECT_EQ(Run(given.data()), HWX_STATUS_SUCCESS);
  ASSERT_EQ(ringCalls.frames.size(), 5u);
  // Byte 2 is 0x20 plus the frame's index modulo 3: index 3 gives 0x20 again and index 4 gives
  // 0x21. Byte 0 must stay as given.
  const UINT8 expected[] = {0x20, 0x21, 0x22, 0x20, 0x21};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ringCalls.frames[i][2], expected[i]) << i;
    EXPECT_EQ(ringCalls.frames[i][0], 0x02) << i;
  }
}

TEST_F(FrameByFrameTest, APayloadPatternOfOneMakesRandomPayloads) {
  // The last digits carry the payload pattern, here 1. The run answers by setting
  // GenerateRandomPayloadData in the caller's block, where it stays after the run.
  block_.PacketFormat = 0xFFFFFFFFFF020001;
  block_.VerifyReceiveData = FALSE;
  block_.PacketsToSend = 2;
  EXPECT_EQ(Run(nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(block_.GenerateRandomPayloadData, 1);
  ASSERT_EQ(ringCalls.frames.size(), 2u);
  EXPECT_NE(ringCalls.frames[0], ringCalls.frames[1]) << "each frame built anew";
  EXPECT_EQ(ringCalls.frames[0][0], 0xFF) << "no destination: broadcast";
}

// The two workers: every frame is sent first, then the receiver takes what
// came back until the caller's callback stops it.
TEST_F(FrameByFrameTest, TwoWorkersAnswerTheReceiverElseTheSender) {
  const struct {
    const char* name;
    UINT64 flipNth;  // 0: none
    HWX_STATUS expected;
    // With the fifth frame corrupted the receiver passes four and ends. The sender had finished by
    // then, so 20 frames count as sent in both cases.
    UINT64 validated;
  } cases[] = {
      {"every frame good", 0, HWX_STATUS_SUCCESS, 20},
      {"the fifth corrupted", 5, kStreamBadFrame, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters, frame faults, callback and stop flag all outlive a run. The flag is 1 after the
    // first case and would end the second at once, and the old callback has to go before
    // StopAtCallback sets up a new one.
    DiaxClearAdapterStatistics(node_);
    model().ClearFrameFaults(0);
    if (c.flipNth != 0) model().FlipFrameByte(0, c.flipNth, 200);
    DiaxUnregisterTxRxCallback(node_);
    stop_ = 0;
    StopAtCallback(3);
    block_.Threads = 2;
    block_.PacketsToSend = 20;
    EXPECT_EQ(Run(node_->MacAddress), c.expected);
    EXPECT_EQ(stop_, 1u);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, 20u);
    EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, c.validated);
    // What a failed receiver left behind.
    for (UINT32 length = DIAX_FRAME_BUFFER_BYTES;
         HwxReceiveData(node_->AdapterHandle, nullptr, &length, nullptr) == HWX_STATUS_SUCCESS;)
      length = DIAX_FRAME_BUFFER_BYTES;
  }
}

// Calls the worker function directly on the test's own thread, first with working sends and then
// with a send that always fails. In the second part the worker does not give up at a failed send:
// it goes on until the callback raises the stop flag, then leaves the status of its last send in
// Result. Failed sends are not counted.
TEST_F(FrameByFrameTest, TheTransmitWorkerAnswersItsLastSend) {
  std::array<UINT8, DIAX_FRAME_BUFFER_BYTES> packet{};
  DIAX_TRANSMIT_THREAD_ARGUMENT argument{};
  argument.Node = node_;
  argument.Parameters = &block_;
  argument.Packet = packet.data();
  argument.StopFlag = &stop_;
  block_.PacketsToSend = 3;
  _DiaxGenericTransmitThread(&argument);
  EXPECT_EQ(argument.Result, HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 3u);
  node_->AdapterHandle->NdiFunctions.HwxFuncTransmitDataOnQueue = [](HWX_ADAPTER_HANDLE, UINT32,
                                                                     void*, UINT32, UINT32*) {
    return HWX_STATUS_HARDWARE_FAILURE;
  };
  DiaxClearAdapterStatistics(node_);
  StopAtCallback(2);
  block_.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  _DiaxGenericTransmitThread(&argument);
  EXPECT_EQ(argument.Result, HWX_STATUS_HARDWARE_FAILURE);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TEST_FAILURE),
              HasSubstr("HwxTransmitDataAndConfirm failed code "));
}

// ---------------------------------------------------------------------------
// The per-queue scheme.

TEST_F(FrameByFrameTest, TheThreadCountIsBoundByQueuesAndProcessors) {
  machine_.SetProcessorCount(16);
  ASSERT_EQ(HwxGetLogicalCpuCount(), 16u);
  // Static because the function table holds plain function pointers: the lambdas below cannot
  // capture locals, but they can read these.
  static UINT32 transmitQueues = 0;
  static UINT32 receiveQueues = 0;
  HWX_NDI_FUNCTION_TABLE& operations = node_->AdapterHandle->NdiFunctions;
  operations.HwxFuncGetTxQueueCount = [](HWX_ADAPTER_HANDLE) { return transmitQueues; };
  operations.HwxFuncGetRxQueueCount = [](HWX_ADAPTER_HANDLE) { return receiveQueues; };
  const struct {
    UINT8 threaded;
    UINT32 threads;
    UINT32 transmit;
    UINT32 receive;
    UINT32 expected;
  } cases[] = {
      {0, 8, 4, 2, 1}, {1, 1, 4, 4, 1},     {1, 0, 4, 4, 1},       {1, 8, 4, 2, 2},
      {1, 8, 2, 4, 2}, {1, 3, 128, 128, 3}, {1, 32, 128, 128, 16}, {1, 8, 128, 128, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.threads << " threads, queues " << c.transmit << "/" << c.receive);
    transmitQueues = c.transmit;
    receiveQueues = c.receive;
    block_.EnableThreadedTxrx = c.threaded;
    block_.Threads = c.threads;
    EXPECT_EQ(DiaxGetTxrxThreadCount(node_, &block_), c.expected);
  }
}

TEST_F(FrameByFrameTest, ContextsAreHungOnTheNodeAndFreed) {
  HWX_SPIN_LOCK lock;
  // Fills the lock with a pattern, so that taking it below works only if the allocation has
  // initialised it.
  std::memset(&lock, 0xA5, sizeof(lock));
  // A recognisable value: finding 77 in each context shows that the node's packet information was
  // copied, not just allocated.
  node_->PacketInfo->PacketSequenceNumber = 77;
  DIAX_THREAD_ARGUMENT* arguments = _DiaxAllocateAndInitializeThreadContexts(node_, &lock, 3);
  ASSERT_NE(arguments, nullptr);
  ASSERT_NE(node_->ThreadContexts, nullptr);
  for (UINT32 i = 0; i < 3; ++i) {
    const DIAX_THREAD_CONTEXT& context = node_->ThreadContexts[i];
    ASSERT_NE(context.TransmitBuffer, nullptr);
    ASSERT_NE(context.ReceiveBuffer, nullptr);
    ASSERT_NE(context.PacketInfo, nullptr);
    EXPECT_NE(context.PacketInfo, node_->PacketInfo) << "a copy of its own";
    EXPECT_EQ(context.PacketInfo->PacketSequenceNumber, 77u);
    EXPECT_EQ(context.PacketsSent + context.PacketsReceived, 0u);
    EXPECT_EQ(arguments[i].Result, 0u);
  }
  HwxAcquireSpinLock(&lock);  // initialised: taken at once
  HwxReleaseSpinLock(&lock);
  // Takes the same count as the allocation and also clears the pointer on the node.
  _DiaxFreeThreadContexts(node_, arguments, 3);
  EXPECT_EQ(node_->ThreadContexts, nullptr);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_ENTRY), HasSubstr("Allocating 3 thread contexts\n"));
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_ENTRY), HasSubstr("Freeing thread contexts\n"));
}

// Two workers, each on its own queue: the frames of worker 1 go to the
// address derived for it, which the card places on receive queue 1.
TEST_F(FrameByFrameTest, PerQueueWorkersCountTheirQueuesAndTheNodeTheSum) {
  std::array<UINT8, 6> second{};
  std::memcpy(second.data(), node_->MacAddress, 6);
  // Repeats the engine's own derivation, byte 2 raised by the worker's index. The two must agree,
  // or the frames of worker 1 would not reach queue 1.
  second[2] = static_cast<UINT8>(second[2] + 1);
  model().PlaceOnQueue(0, second, 1);
  HWX_SPIN_LOCK lock;
  DIAX_THREAD_ARGUMENT* arguments = _DiaxAllocateAndInitializeThreadContexts(node_, &lock, 2);
  ASSERT_NE(arguments, nullptr);
  block_.PacketsToSend = 10;
  for (UINT32 i = 0; i < 2; ++i) {
    arguments[i].Node = node_;
    arguments[i].Parameters = &block_;
    // Both workers get the same base address; the index alone makes their destinations differ.
    arguments[i].Destination = node_->MacAddress;
    arguments[i].Index = i;
    arguments[i].StopFlag = &stop_;
  }
  // Returns after both workers have ended, so the results and counters can be read without a lock.
  EXPECT_EQ(_DiaxCreateAndWaitForThreads(_DiaxGenericTransmitReceiveThread, arguments, 2),
            HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const DIAX_THREAD_CONTEXT& context = node_->ThreadContexts[i];
    EXPECT_EQ(arguments[i].Result, HWX_STATUS_SUCCESS);
    EXPECT_EQ(context.PacketsSent, 10u);
    EXPECT_EQ(context.PacketsReceived, 10u);
    EXPECT_EQ(context.ExpectedDestination[2], node_->MacAddress[2] + i);
  }
  // The node's totals are the sum over the workers, 2 times 10.
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 20u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 20u);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TEST), HasSubstr("Starting Thread.  Context ptr => "));
  _DiaxFreeThreadContexts(node_, arguments, 2);
}

TEST_F(FrameByFrameTest, APerQueueWorkerWithoutFramesAnswersTheMissingFrame) {
  // Counting from 0, everything after the "0th" frame is dropped, so not even the first one
  // arrives.
  model().DropFrames(0, {hwxsim::T312Frames::Kind::kAllAfterNth, 0});
  HWX_SPIN_LOCK lock;
  DIAX_THREAD_ARGUMENT* arguments = _DiaxAllocateAndInitializeThreadContexts(node_, &lock, 1);
  ASSERT_NE(arguments, nullptr);
  block_.PacketsToSend = 10;
  // The values follow the order in which the structure declares its fields, so a field added or
  // moved there changes what they set.
  arguments[0] = {node_, &block_, node_->MacAddress, 0, 0, nullptr, {}, &stop_, 0};
  _DiaxCreateAndWaitForThreads(_DiaxGenericTransmitReceiveThread, arguments, 1);
  EXPECT_EQ(arguments[0].Result, kStreamNoFrame);
  // The worker waits for each frame before it sends the next, so the first loss ends it with one
  // frame sent.
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 1u);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TEST_FAILURE),
              HasSubstr("Expected packet not received, total rx packets so far: 0\n"));
  _DiaxFreeThreadContexts(node_, arguments, 1);
}

}  // namespace
}  // namespace enginetest
