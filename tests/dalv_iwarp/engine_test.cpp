// The RDMA protocol engine's bring-up and release on a simulated 40G card:
// what a bring-up creates and a release removes, the enable checks and the
// per-VSI bits, each step failing in turn, and destroys the engine refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dalvpetest.h"
#include "module5/wulk_osdep.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace hwxsim::t401rdma;

constexpr uint32_t kVsiBits = 0x2E;  // iWARP and UDA enables
constexpr uint32_t kRefused = 0x0005'0006;

class PeEngineTest : public dalvtest::DalvPeTest {
 protected:
  void SetUp() override {
    DalvPeTest::SetUp();
    HwxEnableDebugPrint(dalvtest::kPeEngineMask | dalvtest::kPeControlMask);
  }

  // Which of the control device's references are set, as letters: F the
  // FPM buffers, P the control QP, H the host-memory cache and the PBLE
  // pool, C the control CQ, E completion event queue 0, A the
  // asynchronous event queue.
  std::string Objects() {
    std::string objects;
    if (dev().fpm_query_buf != nullptr && dev().fpm_commit_buf != nullptr) objects += 'F';
    if (dev().cqp != nullptr) objects += 'P';
    if (dev().hmc_info != nullptr && dev().pble_info != nullptr) objects += 'H';
    if (dev().ccq != nullptr) objects += 'C';
    if (dev().ceq[0] != nullptr) objects += 'E';
    if (dev().aeq != nullptr) objects += 'A';
    return objects;
  }

  // A release that leaves nothing: no reference, every DMA block back, the
  // engine's control QP down (which drops every queue it held).
  void ExpectReleased() {
    EXPECT_EQ(_HwxDalvReleaseProtocolEngine(handle_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Objects(), "");
    EXPECT_EQ(dev().hmc_info, nullptr);
    EXPECT_EQ(dev().pble_info, nullptr);
    EXPECT_EQ(Blocks(), blocksOpen_);
    EXPECT_FALSE(engine().cqpUp());
  }

  // The DMA allocations a whole bring-up makes.
  uint64_t BringUpAllocations() {
    const uint64_t before = machine_.kernelDriver().dmaAllocations();
    EXPECT_EQ(BringUp(), HWX_STATUS_SUCCESS);
    const uint64_t count = machine_.kernelDriver().dmaAllocations() - before;
    ExpectReleased();
    return count;
  }

  // Lets the engine take commands again after one failed (the tail's error
  // bit, which stays until a command succeeds or the control QP goes down).
  void ClearCqpError() { Poke(kPf.tail, Peek(kPf.tail) & ~kTailError); }
};

TEST_F(PeEngineTest, BringUpCreatesEveryObjectAndAReleaseRemovesThemAll) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    MarkMessages();
    MarkCommands();
    ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Objects(), "FPHCEA");
    EXPECT_EQ(Messages(dalvtest::kPeEngineMask),
              "Protocol Engine initialization completed successfully\n");
    // Kinds without objects (SRQs, among others) are neither created nor
    // deleted: either call would fail and print.
    EXPECT_EQ(dev().hmc_info->hmc_obj[WULK_HMC_IW_SRQ].cnt, 0u);
    EXPECT_EQ(dev().hmc_info->hmc_obj[WULK_HMC_IW_QP].cnt, 128u);
    EXPECT_EQ(Messages(dalvtest::kPeControlMask), "PBLE hmc initialization \n");

    std::vector<uint8_t> made = Opcodes();
    EXPECT_EQ(std::count(made.begin(), made.end(), kSegmentDescriptors), 2);
    std::erase(made, kSegmentDescriptors);
    EXPECT_THAT(made, ElementsAre(kFpmQuery, kFpmCommit, kStaticHmcPages, kCqCreate, kCeqCreate,
                                  kAeqCreate));
    EXPECT_TRUE(engine().cqpUp());
    EXPECT_EQ(engine().CqSize(0), 4u);
    EXPECT_TRUE(engine().HasCeq(0));
    EXPECT_TRUE(engine().HasAeq());
    EXPECT_TRUE(engine().HasStaticPages(0));
    EXPECT_FALSE(engine().Sds(0).empty());
    EXPECT_EQ(Peek(kVsiControl) & kVsiBits, kVsiBits);
    EXPECT_EQ(Peek(kSourceSwitchControl) & kLoopbackEnable, kLoopbackEnable);

    MarkMessages();
    MarkCommands();
    ExpectReleased();
    std::vector<uint8_t> removed = Opcodes();
    std::erase(removed, kSegmentDescriptors);
    EXPECT_THAT(removed, ElementsAre(kAeqDestroy, kCeqDestroy, kCqDestroy));
    EXPECT_EQ(Messages(dalvtest::kPeEngineMask), "");
    EXPECT_EQ(Messages(dalvtest::kPeControlMask), "");
    EXPECT_EQ(Peek(kVsiControl) & kVsiBits, kVsiBits) << "the VSI bits stay";
  }
}

// The single functions in the release's order: the cache's deletion clears
// the engine's segment descriptors, and a destroy of what is gone answers
// that it does not exist.
TEST_F(PeEngineTest, SingleDestroysInOrderAndDestroysOfWhatIsGone) {
  ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxDalvDestroyPeAsynchronousEventQueue(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(engine().HasAeq());
  EXPECT_EQ(_HwxDalvDestroyPeControlCompletionEventQueue(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(engine().HasCeq(0));
  EXPECT_EQ(_HwxDalvDestroyPeControlCompletionQueuePair(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(engine().HasCq(0));
  EXPECT_EQ(_HwxDalvFreeHmcForProtocolEngine(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(engine().Sds(0).empty());
  EXPECT_EQ(_HwxDalvDestroyPeControlQueuePair(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(engine().cqpUp());
  EXPECT_EQ(_HwxDalvFreeProtocolEngineSharedCodeDevice(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Objects(), "");
  EXPECT_EQ(Blocks(), blocksOpen_);

  EXPECT_EQ(_HwxDalvDestroyPeAsynchronousEventQueue(handle_), HWX_STATUS_QUEUE_ENABLE_FAILED);
  EXPECT_EQ(_HwxDalvDestroyPeControlCompletionEventQueue(handle_),
            HWX_STATUS_QUEUE_ENABLE_FAILED);
  EXPECT_EQ(_HwxDalvDestroyPeControlCompletionQueuePair(handle_), HWX_STATUS_QUEUE_ENABLE_FAILED);
  EXPECT_EQ(_HwxDalvDestroyPeControlQueuePair(handle_), HWX_STATUS_QUEUE_ENABLE_FAILED);
  EXPECT_EQ(_HwxDalvFreeHmcForProtocolEngine(handle_), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvFreeProtocolEngineSharedCodeDevice(handle_), HWX_STATUS_SUCCESS);
}

TEST_F(PeEngineTest, ADisabledEngineOrAnotherFunctionThanAPfCreatesNothing) {
  struct Case {
    const char* what;
    bool enabled;
    BOOLEAN isPf;
  };
  for (const Case& each : {Case{"engine bit clear", false, TRUE}, Case{"IsPf 0", true, FALSE},
                           Case{"IsPf 2", true, 2}}) {
    SCOPED_TRACE(each.what);
    engine().SetEnabled(each.enabled);
    MarkMessages();
    EXPECT_EQ(_HwxDalvIsProtocolEngineEnabled(handle_, each.isPf), FALSE);
    EXPECT_EQ(_HwxDalvInitializeProtocolEngine(handle_, 0, each.isPf),
              HWX_STATUS_INITIALIZATION_FAILED);
    EXPECT_EQ(Messages(dalvtest::kPeEngineMask),
              "Failed to initialize PE: Protocol Engine is disabled\n");
    EXPECT_EQ(Objects(), "");
    EXPECT_TRUE(engine().commands().empty());
    EXPECT_EQ(Blocks(), blocksOpen_);
    EXPECT_EQ(Peek(kVsiControl), 0u);
  }
  engine().SetEnabled(true);
  EXPECT_EQ(_HwxDalvIsProtocolEngineEnabled(handle_, TRUE), TRUE);
}

TEST_F(PeEngineTest, TheLastVsiIsUsedAndTheOneAfterItIsRefusedUntouched) {
  constexpr uint64_t kVsi383 = 0x5FC;
  constexpr uint64_t kVsi384 = 0x600;
  constexpr uint32_t kSentinel = 0x5A5A5A5A;
  ASSERT_EQ(_HwxDalvInitializeProtocolEngine(handle_, 383, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kVsiControl + kVsi383), kVsiBits);
  EXPECT_EQ(Peek(kSourceSwitchControl + kVsi383), kLoopbackEnable);
  EXPECT_EQ(Peek(kVsiControl), 0u);
  ExpectReleased();

  Poke(kVsiControl + kVsi384, kSentinel);
  Poke(kSourceSwitchControl + kVsi384, kSentinel);
  MarkCommands();
  EXPECT_EQ(_HwxDalvInitializeProtocolEngine(handle_, 384, TRUE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvEnableProtocolEngineForVsi(handle_, 384, TRUE, TRUE),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvEnableVsiLoopback(handle_, 384, TRUE, TRUE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Peek(kVsiControl + kVsi384), kSentinel);
  EXPECT_EQ(Peek(kSourceSwitchControl + kVsi384), kSentinel);
  EXPECT_TRUE(Opcodes().empty());
  EXPECT_EQ(Objects(), "");
  EXPECT_EQ(Blocks(), blocksOpen_);

  EXPECT_EQ(_HwxDalvInitializeProtocolEngine(nullptr, 0, TRUE),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(PeEngineTest, TheVsiBitsAreReadModifiedAndWritten) {
  constexpr uint64_t kVsi7 = 4 * 7;
  struct Case {
    const char* what;
    bool loopback;  // else the enable bits
    BOOLEAN first, second;
    uint32_t before, after;
  };
  const Case cases[] = {
      {"iWARP only, from all ones", false, TRUE, FALSE, 0xFFFFFFFF, 0xFFFFFFD3},
      {"UDA only, from 0", false, FALSE, TRUE, 0, 0x2C},
      {"both, from 0x100", false, TRUE, TRUE, 0x100, 0x12E},
      {"neither, from all ones", false, FALSE, FALSE, 0xFFFFFFFF, 0xFFFFFFD1},
      {"2 is not 1", false, 2, 2, 0xFFFFFFFF, 0xFFFFFFD1},
      {"loopback on, from 0x1", true, TRUE, FALSE, 0x1, 0x100001},
      {"loopback off, from all ones", true, FALSE, TRUE, 0xFFFFFFFF, 0xFFEFFFFF},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    const uint64_t offset = (each.loopback ? kSourceSwitchControl : kVsiControl) + kVsi7;
    Poke(offset, each.before);
    const HWX_STATUS status =
        each.loopback ? _HwxDalvEnableVsiLoopback(handle_, 7, each.first, each.second)
                      : _HwxDalvEnableProtocolEngineForVsi(handle_, 7, each.first, each.second);
    EXPECT_EQ(status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(offset), each.after);
  }
}

TEST_F(PeEngineTest, EventQueueSizesOutsideTheirRangesLeaveTheQueuesAlone) {
  ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
  wulk_sc_ceq* const ceq = dev().ceq[0];
  wulk_sc_aeq* const aeq = dev().aeq;
  const size_t blocks = Blocks();
  MarkCommands();
  for (const UINT32 elements : {0u, 0x20000u})
    EXPECT_EQ(_HwxDalvInitializePeControlCompletionEventQueue(handle_, elements),
              HWX_STATUS_INVALID_PARAMETER);
  for (const UINT32 elements : {0u, 0x80000u})
    EXPECT_EQ(_HwxDalvInitializePeAsynchronousEventQueue(handle_, elements),
              HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(dev().ceq[0], ceq);
  EXPECT_EQ(dev().aeq, aeq);
  EXPECT_EQ(Blocks(), blocks);
  EXPECT_TRUE(Opcodes().empty());
  ExpectReleased();
}

TEST_F(PeEngineTest, AReleaseWithNothingUpAnswers0AfterSayingThereIsNoCache) {
  for (const bool broughtUpBefore : {false, true}) {
    SCOPED_TRACE(broughtUpBefore ? "second release" : "never brought up");
    if (broughtUpBefore) {
      ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
      ASSERT_EQ(_HwxDalvReleaseProtocolEngine(handle_), HWX_STATUS_SUCCESS);
    }
    MarkMessages();
    MarkCommands();
    EXPECT_EQ(_HwxDalvReleaseProtocolEngine(handle_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Messages(dalvtest::kPeEngineMask), "Failed to free HMC structure\n");
    EXPECT_TRUE(Opcodes().empty());
    EXPECT_EQ(Blocks(), blocksOpen_);
  }
}

// Each step failing in turn answers its status after its message, releases
// the cache, keeps what the steps before it made, and a release then
// removes that.
TEST_F(PeEngineTest, EachStepFailingInTurnKeepsTheObjectsBeforeItForTheRelease) {
  const uint64_t allocations = BringUpAllocations();
  struct Case {
    const char* what;
    std::function<void()> fault;
    HWX_STATUS status;
    std::string message;  // the sequence's
    std::string control;  // part of the control code's
    std::string kept;
  };
  const auto failDma = [this](uint64_t nth) {
    return [this, nth] { machine_.kernelDriver().FailDmaAllocation(static_cast<unsigned>(nth)); };
  };
  const std::string hmc = "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n";
  const Case cases[] = {
      {"FPM buffer", failDma(1), HWX_STATUS_NOT_ENOUGH_SPACE, "", "", ""},
      {"device", [this] { engine().SetDoorbellSize(0); }, HWX_STATUS_INITIALIZATION_FAILED, "",
       "wulk_device_init returned error 0x", ""},
      {"CQP ring", failDma(3), HWX_STATUS_NOT_ENOUGH_SPACE,
       "Failed to initialize PE: Failed to initialize CQP\n", "", "F"},
      {"CQP never up", [this] { engine().NeverUp(true); }, HWX_STATUS_INITIALIZATION_FAILED,
       "Failed to initialize PE: Failed to initialize CQP\n", "cqp_create returned error 0x",
       "F"},
      {"FPM query", [this] { engine().FailOpcode(kFpmQuery, kRefused, 1); },
       HWX_STATUS_INITIALIZATION_FAILED, hmc, "Init PE HMC FPM failed 0x", "FP"},
      {"first object kind", [this] { engine().FailOpcode(kSegmentDescriptors, kRefused, 1); },
       HWX_STATUS_INITIALIZATION_FAILED, hmc,
       "Create_hmc_object returned error 0x", "FP"},
      {"static pages", [this] { engine().FailOpcode(kStaticHmcPages, kRefused, 1); },
       HWX_STATUS_INITIALIZATION_FAILED, hmc,
       "static_hmc_pages_allocated returned error 0x", "FP"},
      {"PBLE pool of fewer than 1,024", [this] { engine().GrantAtMost(kKindPble, 512); },
       HWX_STATUS_INITIALIZATION_FAILED, hmc, "pf_hmc_init_pble returned error 0x", "FP"},
      {"CCQ create", [this] { engine().FailOpcode(kCqCreate, kRefused, 1); },
       HWX_STATUS_INITIALIZATION_FAILED, "Failed to initialize PE: Failed to initialize CCQ/CQ0\n",
       "ccq_create returned error 0x", "FP"},
      {"CCQ ring", failDma(allocations - 3), HWX_STATUS_NOT_ENOUGH_SPACE,
       "Failed to initialize PE: Failed to initialize CCQ/CQ0\n", "", "FP"},
      {"CEQ ring", failDma(allocations - 1), HWX_STATUS_NOT_ENOUGH_SPACE,
       "Failed to initialize PE: Failed to initialize CCEQ/CEQ0\n", "", "FPC"},
      {"AEQ ring", failDma(allocations), HWX_STATUS_NOT_ENOUGH_SPACE,
       "Failed to initialize PE: Failed to initialize AEQ\n", "", "FPCE"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    each.fault();
    MarkMessages();
    EXPECT_EQ(BringUp(), each.status);
    EXPECT_EQ(Messages(dalvtest::kPeEngineMask), each.message);
    EXPECT_THAT(Messages(dalvtest::kPeControlMask), HasSubstr(each.control));
    EXPECT_EQ(Objects(), each.kept);
    EXPECT_EQ(dev().hmc_info, nullptr);
    EXPECT_EQ(dev().pble_info, nullptr);
    engine().SetDoorbellSize(2);
    engine().NeverUp(false);
    engine().GrantAtMost(kKindPble, std::nullopt);
    ExpectReleased();
  }
}

// Every DMA allocation of a bring-up failing in turn, inside the control
// code's cache included (which does without a page table it cannot get):
// whatever the step, a release gives every block back.
TEST_F(PeEngineTest, EveryDmaAllocationFailingInTurnLeavesNothingAfterTheRelease) {
  const uint64_t allocations = BringUpAllocations();
  for (uint64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    machine_.kernelDriver().FailDmaAllocation(static_cast<unsigned>(nth));
    if (BringUp() != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(dev().hmc_info, nullptr);
    }
    ExpectReleased();
  }
}

// A control CQ freed after its creation failed takes its context entry
// with it: the cookie the engine was given names no record.
TEST_F(PeEngineTest, AFailedControlCqLeavesNoContextEntry) {
  engine().FailOpcode(kCqCreate, kRefused, 1);
  EXPECT_EQ(BringUp(), HWX_STATUS_INITIALIZATION_FAILED);
  const auto& commands = engine().commands();
  const auto create = std::find_if(commands.begin(), commands.end(),
                                   [](const auto& command) { return command.opcode == kCqCreate; });
  ASSERT_NE(create, commands.end());
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQ, create->Field("cq_context") << 1), nullptr);
  ExpectReleased();
}

// A destroy the engine refuses stops the release with its message; that
// queue keeps its record and memory, and what comes after it stays. Once
// the engine takes commands again, a second release finishes.
TEST_F(PeEngineTest, ARefusedDestroyStopsTheReleaseAndKeepsTheQueue) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::string message;
    std::string kept;
    // DMA blocks given back before the refusal (the control QP's: not
    // counted, the cache's went before it).
    std::optional<size_t> blocksGone;
  };
  const Case cases[] = {
      {"AEQ", [this] { engine().FailOpcode(kAeqDestroy, kRefused, 1); },
       "Failed to deinitialize PE: Failed to destroy AEQ\n", "FPHCEA", 0},
      {"CEQ", [this] { engine().FailOpcode(kCeqDestroy, kRefused, 1); },
       "Failed to deinitialize PE: Failed to destroy CCEQ\n", "FPHCE", 1},
      {"CCQ", [this] { engine().FailOpcode(kCqDestroy, kRefused, 1); },
       "Failed to deinitialize PE: Failed to destroy CCQ\n", "FPHC", 2},
      {"CQP", [this] { engine().NeverDown(true); },
       "Failed to deinitialize PE: Failed to destroy CQP\n", "FP", std::nullopt},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
    const size_t blocks = Blocks();
    each.fault();
    MarkMessages();
    EXPECT_EQ(_HwxDalvReleaseProtocolEngine(handle_), HWX_STATUS_QUEUE_DISABLE_FAILED);
    EXPECT_EQ(Messages(dalvtest::kPeEngineMask), each.message);
    EXPECT_EQ(Objects(), each.kept);
    if (each.blocksGone) {
      EXPECT_EQ(Blocks(), blocks - *each.blocksGone);
    }
    engine().NeverDown(false);
    ClearCqpError();
    // The control code ends a CQ's context entry before it waits for the
    // destroy: the kept control CQ needs one again to be named.
    if (dev().ccq != nullptr) wulk_ctx_register(WULK_CTX_CQ, dev().ccq);
    ExpectReleased();
  }
}

}  // namespace
