// The queue choice: fixed queues, and the round robin over the adapter's
// queues that every node shares.
#include <set>
#include <vector>

#include "enginetest.h"

namespace enginetest {
namespace {

// The adapter's queues as the fakes answer them.
struct QueueFake {
  static inline UINT32 rxCount = 8;
  static inline UINT32 txCount = 8;
  static inline std::set<UINT32> enabledRx;
  static inline UINT32 currentTx = 0;
  static inline std::vector<UINT32> rxSet;
  static inline std::vector<UINT32> txSet;
};

class EngineQueueTest : public EngineNodeTest {
 protected:
  void SetUp() override {
    ASSERT_NE(OpenForTraffic(), nullptr);
    QueueFake::rxSet.clear();
    QueueFake::txSet.clear();
    QueueFake::currentTx = 0;
    HWX_NDI_FUNCTION_TABLE& table = operations();
    table.HwxFuncGetRxQueueCount = [](HWX_ADAPTER_HANDLE) { return QueueFake::rxCount; };
    table.HwxFuncGetTxQueueCount = [](HWX_ADAPTER_HANDLE) { return QueueFake::txCount; };
    table.HwxFuncIsQueueEnabled = [](HWX_ADAPTER_HANDLE, UINT32 queue, BOOLEAN transmit) {
      return static_cast<BOOLEAN>(!transmit && QueueFake::enabledRx.contains(queue));
    };
    table.HwxFuncSetCurrentRxQueue = [](HWX_ADAPTER_HANDLE, UINT32 queue) {
      QueueFake::rxSet.push_back(queue);
      return HWX_STATUS_SUCCESS;
    };
    table.HwxFuncSetCurrentTxQueue = [](HWX_ADAPTER_HANDLE, UINT32 queue) {
      QueueFake::txSet.push_back(queue);
      QueueFake::currentTx = queue;
      return HWX_STATUS_SUCCESS;
    };
    table.HwxFuncGetCurrentTxQueue = [](HWX_ADAPTER_HANDLE) { return QueueFake::currentTx; };
  }

  // n receive-queue choices with round robin.
  std::vector<UINT32> ChooseRx(UINT32 rxQueues, std::set<UINT32> enabled, int n) {
    QueueFake::rxCount = rxQueues;
    QueueFake::enabledRx = std::move(enabled);
    QueueFake::rxSet.clear();
    block_.RxQueueNumber = 0xFFFFFFFF;
    for (int i = 0; i < n; ++i) _DiaxSetTxRxQueue(node_, &block_, 0);
    return QueueFake::rxSet;
  }
  std::set<UINT32> All(UINT32 queues) {
    std::set<UINT32> all;
    for (UINT32 q = 0; q < queues; ++q) all.insert(q);
    return all;
  }

  DIAX_TXRX_PARAMETERS block_{};
};

TEST_F(EngineQueueTest, RoundRobinKeepsCyclingOnNodesWithFewerReceiveQueues) {
  // A node with 8 queues leaves the shared position anywhere up to 7.
  std::vector<UINT32> eight = ChooseRx(8, All(8), 13);
  ASSERT_EQ(eight.size(), 13u);
  for (size_t i = 1; i < eight.size(); ++i) EXPECT_EQ(eight[i], (eight[i - 1] + 1) % 8);
  // Then one with 2 queues: both of them, in turn.
  const std::vector<UINT32> two = ChooseRx(2, All(2), 4);
  ASSERT_EQ(two.size(), 4u);
  for (size_t i = 1; i < two.size(); ++i) EXPECT_EQ(two[i], 1 - two[i - 1]);
  // And back to 8.
  eight = ChooseRx(8, All(8), 9);
  ASSERT_EQ(eight.size(), 9u);
  EXPECT_EQ(std::set<UINT32>(eight.begin(), eight.end()), All(8));
}

TEST_F(EngineQueueTest, RoundRobinTakesOnlyEnabledReceiveQueues) {
  // A search stops at the last queue (a call after queue 5 finds nothing
  // and the next starts from queue 0), so not every call moves.
  const std::vector<UINT32> chosen = ChooseRx(8, {2, 5}, 6);
  EXPECT_GE(chosen.size(), 4u);
  EXPECT_EQ(std::set<UINT32>(chosen.begin(), chosen.end()), (std::set<UINT32>{2, 5}));
}

TEST_F(EngineQueueTest, NoEnabledReceiveQueueLeavesTheCurrentOne) {
  EXPECT_TRUE(ChooseRx(8, {}, 3).empty());
  EXPECT_TRUE(ChooseRx(2, {}, 3).empty());
}

TEST_F(EngineQueueTest, FixedQueues) {
  block_.RxQueueNumber = 3;
  block_.TxQueueNumber = 0;
  _DiaxSetTxRxQueue(node_, &block_, 0);
  _DiaxSetTxRxQueue(node_, &block_, 0);
  EXPECT_EQ(QueueFake::rxSet, (std::vector<UINT32>{3, 3})) << "the receive queue is always set";
  _DiaxSetTxRxQueue(node_, &block_, 1);
  EXPECT_TRUE(QueueFake::txSet.empty()) << "transmit queue 0 is current already";
  block_.TxQueueNumber = 5;
  _DiaxSetTxRxQueue(node_, &block_, 1);
  _DiaxSetTxRxQueue(node_, &block_, 1);
  EXPECT_EQ(QueueFake::txSet, (std::vector<UINT32>{5}));
}

TEST_F(EngineQueueTest, TransmitRoundRobinWrapsAtTheQueueCount) {
  block_.TxQueueNumber = 0xFFFFFFFF;
  QueueFake::txCount = 8;
  for (int i = 0; i < 5; ++i) _DiaxSetTxRxQueue(node_, &block_, 1);
  QueueFake::txCount = 3;
  QueueFake::txSet.clear();
  for (int i = 0; i < 6; ++i) _DiaxSetTxRxQueue(node_, &block_, 1);
  ASSERT_EQ(QueueFake::txSet.size(), 6u);
  for (size_t i = 1; i < QueueFake::txSet.size(); ++i) {
    EXPECT_LT(QueueFake::txSet[i], 3u);
    EXPECT_EQ(QueueFake::txSet[i], (QueueFake::txSet[i - 1] + 1) % 3);
  }
}

}  // namespace
}  // namespace enginetest
