// Module 4's queue objects on the simulated T601: start builds the control
// queue pair, the completion queues, the event queue and the NIC queue pair
// in order, release and reset tear them down in order, and the waits fail
// as the device's faults make them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>

#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "module4/prav_i.h"
#include "txpool_i.h"
#include "pravtest.h"

namespace {

using namespace pravtest;
using ::testing::ElementsAre;

// Opcodes as the device logs them.
constexpr uint64_t kCreateQp = 0;
constexpr uint64_t kDestroyQp = 2;
constexpr uint64_t kCreateCq = 3;
constexpr uint64_t kDestroyCq = 5;
constexpr uint64_t kCreateCeq = 22;
constexpr uint64_t kDestroyCeq = 24;

class Module4Queues : public PravTrafficTest {};

TEST_F(Module4Queues, StartBuildsEveryObjectInOrderAndReleaseDestroysThemInOrder) {
  Cards();
  for (const UINT32 port : {0u, 1u}) {
    SCOPED_TRACE(port);
    HWX_ADAPTER_HANDLE handle = OpenForTraffic(port);
    ASSERT_NE(handle, nullptr);
    machine_.log().Clear();
    ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(handle->AdapterInitialized);
    EXPECT_THAT(Operations(), ElementsAre(kCreateCq, kCreateCeq, kCreateCq, kCreateQp));
    EXPECT_EQ(Indexed(port * 8 + 0x40), 0xB00u) << "CQP, control queue and event queue up";
    const HWX_PRAV_INTERFACE& prav = *_HwxPravInterface(handle);
    const auto* qp = static_cast<const PRAV_SW_QP_CONTEXT*>(prav.QpSwContext);
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(qp->QpId, 16 + 2 * port);
    EXPECT_NE(qp->QpContext, nullptr);
    // Start is done with the event queue: every entry consumed.
    const auto* ceq = static_cast<const PRAV_SW_CEQ_CONTEXT*>(prav.CeqSwContext);
    const auto* events = static_cast<const prav_ceq_entry*>(ceq->BaseVirt);
    EXPECT_EQ(events[ceq->Tail].cq_context_high & 0x80000000u, 0u);

    machine_.log().Clear();
    ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_THAT(Operations(), ElementsAre(kDestroyQp, kDestroyCq, kDestroyCq, kDestroyCeq));
    EXPECT_EQ(BlocksSinceOpen(), 0u) << "release leaves no DMA memory";
  }
}

TEST_F(Module4Queues, AResetDestroysAndRebuildsTheObjects) {
  Cards();
  HWX_ADAPTER_HANDLE handle = OpenForTraffic();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  ASSERT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Operations(), ElementsAre(kDestroyQp, kDestroyCq, kDestroyCq, kDestroyCeq, kCreateCq,
                                        kCreateCeq, kCreateCq, kCreateQp));
  EXPECT_TRUE(handle->AdapterInitialized);
  // Start on a started adapter changes nothing.
  machine_.log().Clear();
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Operations(), ElementsAre());
}

TEST_F(Module4Queues, ACqpNeverReadyTimesOutAfterTenPollsAndLeavesNoQueueMemory) {
  Cards();
  HWX_ADAPTER_HANDLE handle = OpenForTraffic();
  ASSERT_NE(handle, nullptr);
  model_->HoldCqpNotReady(true);
  machine_.log().Clear();
  const uint64_t before = Now();
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_TIMEOUT);
  const uint64_t took = Now() - before;
  EXPECT_GE(took, 100 * kMillisecond);
  EXPECT_LT(took, 120 * kMillisecond);
  EXPECT_THAT(Operations(), ElementsAre());
  const HWX_PRAV_INTERFACE& prav = *_HwxPravInterface(handle);
  EXPECT_EQ(prav.CqpContext, nullptr);
  EXPECT_EQ(prav.CqpBaseVirtual, nullptr);
  // What is left are the software records and their buffers, which release
  // frees.
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(BlocksSinceOpen(), 0u);
}

// Faults of the device's answers fail start at the first wait that reads
// them, at once (one control wait of 1 ms, no polling on).
TEST_F(Module4Queues, ControlWaitsFailAtOnceOnABadAnswer) {
  struct Case {
    const char* name;
    void (*fault)(hwxsim::T601Model&);
  };
  const Case cases[] = {
      {"completion error", [](hwxsim::T601Model& m) { m.SetControlCompletionError(0x2F); }},
      {"event for another queue", [](hwxsim::T601Model& m) { m.MisnameEvents(true); }},
  };
  Cards(std::size(cases));
  UINT32 bus = kBus;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenForTraffic(0, bus);
    ASSERT_NE(handle, nullptr);
    c.fault(Model(bus++));
    const uint64_t before = Now();
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_INITIALIZATION_FAILED);
    EXPECT_LT(Now() - before, 20 * kMillisecond);
    EXPECT_FALSE(handle->AdapterInitialized);
    ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
}

// A start that fails part-way (the NIC completion queue refused) leaves
// the objects it made; a second start and the release tear them down, so
// that no DMA memory is left.
TEST_F(Module4Queues, APartialStartLeavesNothingBehind) {
  Cards();
  HWX_ADAPTER_HANDLE handle = OpenForTraffic();
  ASSERT_NE(handle, nullptr);
  const size_t records = BlocksSinceOpen();
  model_->SetControlCompletionError(0x2F);
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_INITIALIZATION_FAILED);
  EXPECT_GT(BlocksSinceOpen(), records) << "the control queue pair and its queues are made";
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_INITIALIZATION_FAILED);
  model_->SetControlCompletionError(0);
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(BlocksSinceOpen(), 0u);

  handle = OpenForTraffic();
  ASSERT_NE(handle, nullptr);
  model_->SetControlCompletionError(0x2F);
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_INITIALIZATION_FAILED);
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(BlocksSinceOpen(), 0u);
}

// The send-completion wait: a completion without bit 24 never confirms (the
// wait runs its 10,000 tries of 10 us); an event entry for another queue
// ends it at once. Either way the send's pool buffer comes back.
TEST_F(Module4Queues, SendWaitsFailOnACompletionWithoutBit24OrAnEventForAnotherQueue) {
  struct Case {
    const char* name;
    void (*fault)(hwxsim::T601Model&);
    uint64_t least;
    uint64_t most;
  };
  const Case cases[] = {
      {"no bit 24", [](hwxsim::T601Model& m) { m.WithholdSendBit(true); }, 100 * kMillisecond,
       150 * kMillisecond},
      {"another queue", [](hwxsim::T601Model& m) { m.MisnameEvents(true); }, 0, kMillisecond},
  };
  Cards(std::size(cases));
  UINT32 bus = kBus;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenForTraffic(0, bus);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    hwxsim::T601Model& model = Model(bus++);
    model.phy(0)->Set(4, 0xC000, 0x4000);
    c.fault(model);
    UINT8 frame[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint64_t before = Now();
    EXPECT_EQ(HwxTransmitDataOnQueue(handle, 0, frame, sizeof frame, nullptr),
              HWX_STATUS_INITIALIZATION_FAILED);
    EXPECT_GE(Now() - before, c.least);
    EXPECT_LT(Now() - before, c.most);
    EXPECT_EQ(_HwxGetTransmitBufferCount(handle), handle->TxControl.Count);
  }
}

TEST_F(Module4Queues, AQueuePairIdBelowTheNicBaseIsRefused) {
  Cards();
  HWX_ADAPTER_HANDLE handle = OpenForTraffic(1);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  // Port 1's base is 18: 16 is port 0's.
  EXPECT_EQ(_HwxPravCreateQueuePair(handle, 16), HWX_STATUS_INITIALIZATION_FAILED);
  EXPECT_EQ(_HwxPravDestroyQueuePair(handle, 16), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Operations(), ElementsAre()) << "nothing posted";
  EXPECT_THAT(Doorbells(), ElementsAre());
}

// A card that has left the bus: a flash command's busy wait (up to ten
// million reads) and an EEPROM read's (up to 100,000) end at once with a
// time-out, and the release frees every queue, ring and buffer.
TEST_F(Module4Queues, ACardThatVanishedEndsEveryPollAtOnceAndItsReleaseFreesEverything) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  model_->SetVanished(0, true);
  const uint64_t start = Now();
  UINT32 value = 0;
  EXPECT_EQ(HwxReadFlash32(handle, 0, &value), HWX_STATUS_TIMEOUT);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_TIMEOUT);
  EXPECT_LT(Now() - start, 20'000u) << "nanoseconds";
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(BlocksSinceOpen(), 0u);
}

}  // namespace
