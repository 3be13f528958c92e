// The 10G family's multiple-receive-queue tests through the front end's
// entry: pools with RSS on the simulated T312 (frames found on the queue
// below or elsewhere, an adapter without receive addresses) and the first
// generation's address and class queues behind the DCB arbiters on the
// simulated T311; whatever the outcome, the adapter is left as it was found.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "featuretest.h"
#include "merx/merx_features.h"

namespace featuretest::merxqueues {

constexpr uint64_t kRxControl = 0x3000;
constexpr UINT32 kRxEnable = 0x1;
constexpr uint64_t kPoolsOnT312 = 0x51B0;
constexpr uint64_t kPoolsOnT311 = 0x581C;
constexpr uint64_t kT311PriorityMap = 0x50A0;
constexpr UINT32 kT311PriorityMapOn = 0x80000000;
constexpr HWX_STATUS kInitFailed = DIAX_TXRX_INIT_FAILED;
constexpr const char* kMissedQueue =
    "Packet was not received or bad packet on expected queue in Qpart test.\n";

UINT32 NoEntries(HWX_ADAPTER_HANDLE) { return 0; }

class PoolQueueTest : public FeatureTest {
 protected:
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  bool Logged(UINT32 mask, const char* text) {
    return Messages(mask).find(text) != std::string::npos;
  }
  HWX_STATUS Run() {
    DIAX_STOP_FLAG stop = 0;
    return DiaxTestMultipleRxQueues(node_, nullptr, &stop);
  }
  // Pools, RSS, units and queues as a fresh adapter has them.
  void ExpectUndone() {
    EXPECT_EQ(Peek(kPoolsOnT312) & 1, 0u);
    EXPECT_EQ(HwxGetOffloadMode(handle()) & HWX_OFFLOAD_RSS, 0u);
    EXPECT_EQ(Peek(kRxControl) & kRxEnable, 0u);
    EXPECT_EQ(HwxGetCurrentRxQueue(handle()), 0u);
  }
};

TEST_F(PoolQueueTest, TheCardGetsTheBodyOfItsGeneration) {
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestMultipleRxQueues, _DiaxT312TestMultipleRxQueues);
}

TEST_F(PoolQueueTest, EveryAddressReachesItsPoolsRssQueue) {
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS) << Lines();
  // 256 addresses, two RSS test cases each.
  EXPECT_EQ(FramesSent(), 512u);
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS,
                     "Running Multiple RX queue support test using Qpart and RSS\n"));
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS,
                     "Mutiple receive queue test passed. - All queues tested using Qpart and RSS\n"));
  ExpectUndone();
}

struct MisplacedCase {
  const char* Name;
  unsigned Queue;  // where the first frame (expected on queue 1) lands
  bool FoundBelow;
};

TEST_F(PoolQueueTest, AFrameOffItsQueueEndsTheTestAndIsLookedForBelow) {
  // The first frame goes to address 0, pool 0; RSS test case 0's hash
  // selects the pool's second queue.
  const MisplacedCase cases[] = {
      {"on the queue below", 0, true},
      {"on another pool's queue", 5, false},
  };
  for (const MisplacedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(HwxReadAdapterMacAddress(handle(), node_->MacAddress), HWX_STATUS_SUCCESS);
    hwxsim::MacAddress own{};
    std::copy(node_->MacAddress, node_->MacAddress + own.size(), own.begin());
    model().PlaceOnQueue(0, own, c.Queue);
    MarkMessages();
    const UINT64 before = FramesSent();
    EXPECT_EQ(Run(), DIAX_PACKET_FAILED_VALIDATION);
    EXPECT_EQ(FramesSent() - before, 1u);
    EXPECT_TRUE(Logged(DIAX_FEATURE_FAILURE, kMissedQueue));
    EXPECT_EQ(Logged(DIAX_FEATURE_FAILURE, "Packet erroneously received in queue 0 in MRQ test\n"),
              c.FoundBelow);
    ExpectUndone();
    model().PlaceOnQueue(0, own, std::nullopt);
  }
}

TEST_F(PoolQueueTest, AnAdapterWithoutReceiveAddressesSendsNothing) {
  operations().HwxFuncGetNumberOfRarEntries = NoEntries;
  EXPECT_EQ(Run(), kInitFailed);
  EXPECT_EQ(FramesSent(), 0u);
  ExpectUndone();
}

// ---------------------------------------------------------------------------
// First generation.

class ClassQueueTest : public enginetest::EngineNodeTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.device = 0x7301;
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
  }
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  // Arbiters, pools and units as a fresh adapter has them.
  void ExpectUndone() {
    EXPECT_EQ(Peek(kT311PriorityMap) & kT311PriorityMapOn, 0u);
    EXPECT_EQ(Peek(kPoolsOnT311) & 1, 0u);
    EXPECT_EQ(Peek(kRxControl) & kRxEnable, 0u);
  }
};

struct ClassCase {
  const char* Name;
  std::optional<std::pair<unsigned, unsigned>> Misrouted;  // priority, queue
  HWX_STATUS Result;
  UINT64 FramesSent;
};

TEST_F(ClassQueueTest, EveryAddressAndClassReachItsQueue) {
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestMultipleRxQueues, _DiaxMerxTestMultipleRxQueues);
  const ClassCase cases[] = {
      // 8 addresses, 8 classes, 100 frames each.
      {"as delivered", std::nullopt, HWX_STATUS_SUCCESS, 6400},
      // Address 0's class 3 belongs on queue 24.
      {"class 3 elsewhere", std::pair{3u, 4u}, DIAX_PACKET_FAILED_VALIDATION, 301},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    model().MisroutePriority(0, c.Misrouted);
    const UINT64 before = FramesSent();
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(DiaxTestMultipleRxQueues(node_, nullptr, &stop), c.Result)
        << Messages(DIAX_FEATURE_FAILURE);
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_EQ(Messages(DIAX_FEATURE_FAILURE)
                      .find("Packet was not received on expected queue in DCE arbiter test.\n") !=
                  std::string::npos,
              c.Result != HWX_STATUS_SUCCESS);
    ExpectUndone();
  }
}

}  // namespace featuretest::merxqueues
