// 40G queue enable and disable on a simulated card: the requests, the
// transmit pre-disable, the 100 ms polls and the 50 ms after a disable, the
// FPGA's repeated enable, and releases refused while a queue is enabled.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "module5/dalv_flash_i.h"
#include "txrxtest.h"

namespace {

using dalvtest::kMillisecond;
using dalvtxrxtest::DalvTxRxTest;
using dalvtxrxtest::kClearPreDisable;
using dalvtxrxtest::kPreDisable;
using dalvtxrxtest::kQueueInBlock;
using dalvtxrxtest::kRequest;
using dalvtxrxtest::kSetPreDisable;
using dalvtxrxtest::kStatus;
using dalvtxrxtest::QueueRegister;

uint32_t EnableOf(UINT32 queue, HWX_QUEUE_TYPE type) {
  return QueueRegister(type == HWX_TX_QUEUE ? dalvtxrxtest::kTxEnable : dalvtxrxtest::kRxEnable,
                       queue);
}

class DalvQueueControlTest : public DalvTxRxTest {
 protected:
  // The status bit of the queue's enable register held at `shown`.
  void HoldStatus(uint8_t pf, UINT32 queue, HWX_QUEUE_TYPE type, bool shown) {
    model().SetStuckBits({.offset = EnableOf(queue, type),
                          .mask = kStatus,
                          .value = shown ? kStatus : 0,
                          .function = pf});
  }
  // Runs the operation and answers its status and the virtual time it took.
  template <typename Operation>
  std::pair<HWX_STATUS, uint64_t> Timed(Operation operation) {
    const uint64_t start = Now();
    const HWX_STATUS status = operation();
    return {status, Now() - start};
  }
};

TEST_F(DalvQueueControlTest, AQueueThatNeverComesUpFailsAfterAHundredMilliseconds) {
  // PF 2 of four: its queues start at 128, so queue 5 is the second block's
  // queue 5.
  HWX_ADAPTER_HANDLE handle = OpenPf({.functions = 4}, false, 2);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwxDalvGetQueueGlobalIndex(handle, 5), 133u);
  for (const HWX_QUEUE_TYPE type : {HWX_TX_QUEUE, HWX_RX_QUEUE}) {
    SCOPED_TRACE(type);
    machine_.log().Clear();
    HoldStatus(2, 5, type, false);
    const auto [status, took] = Timed([&] { return _HwxDalvEnableQueue(handle, 5, type); });
    EXPECT_EQ(status, HWX_STATUS_QUEUE_ENABLE_FAILED);
    EXPECT_GE(took, 105 * kMillisecond);
    EXPECT_LT(took, 110 * kMillisecond);
    EXPECT_EQ(Writes(EnableOf(5, type), 2), std::vector<uint32_t>{kRequest});
    const std::vector<uint32_t> preDisable = Writes(kPreDisable + 4, 2);
    if (type == HWX_TX_QUEUE) {
      ASSERT_EQ(preDisable.size(), 1u);
      EXPECT_EQ(preDisable[0] & (kClearPreDisable | kQueueInBlock), kClearPreDisable | 5);
    } else {
      EXPECT_TRUE(preDisable.empty());
    }
    EXPECT_FALSE(HwxIsQueueEnabled(handle, 5, type == HWX_TX_QUEUE));
  }
  model().ClearStuckBits();
}

TEST_F(DalvQueueControlTest, AQueueThatNeverGoesDownFailsAndStillWaitsFiftyMilliseconds) {
  HWX_ADAPTER_HANDLE handle = OpenPf({}, false, 1);
  ASSERT_NE(handle, nullptr);
  const struct {
    HWX_QUEUE_TYPE type;
    uint64_t took;  // ms: the pre-disable's 20, the polls' 105 and 50
  } cases[] = {{HWX_TX_QUEUE, 175}, {HWX_RX_QUEUE, 155}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    machine_.log().Clear();
    Poke(EnableOf(3, c.type), kRequest | kStatus, 1);
    HoldStatus(1, 3, c.type, true);
    const auto [status, took] = Timed([&] { return _HwxDalvDisableQueue(handle, 3, c.type); });
    EXPECT_EQ(status, HWX_STATUS_QUEUE_DISABLE_FAILED);
    EXPECT_GE(took, c.took * kMillisecond);
    EXPECT_LT(took, (c.took + 5) * kMillisecond);
    EXPECT_EQ(Writes(EnableOf(3, c.type), 1), std::vector<uint32_t>{kStatus});
    // Global queue 67 of block 0.
    const std::vector<uint32_t> preDisable = Writes(kPreDisable, 1);
    if (c.type == HWX_TX_QUEUE) {
      ASSERT_EQ(preDisable.size(), 1u);
      EXPECT_EQ(preDisable[0] & (kSetPreDisable | kQueueInBlock), kSetPreDisable | 67);
    } else {
      EXPECT_TRUE(preDisable.empty());
    }
    model().ClearStuckBits();
    Poke(EnableOf(3, c.type), 0, 1);
  }
}

TEST_F(DalvQueueControlTest, AQueueAlreadyInPlaceIsLeftAloneExceptOnAnFpga) {
  // Card 0 is a first chip, card 1 an FPGA board.
  BuildCards({{}, {.device = 0x7411}});
  HWX_ADAPTER_HANDLE handles[2] = {};
  for (UINT32 card = 0; card < 2; ++card)
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr,
                                   &handles[card], dalvtest::kAllFlags),
              HWX_STATUS_SUCCESS);
  const struct {
    const char* name;
    size_t card;
    HWX_STATUS (*operation)(HWX_ADAPTER_HANDLE, UINT32, HWX_QUEUE_TYPE);
    uint32_t state;  // the enable register before
    bool written;
  } cases[] = {
      {"disabling a disabled queue", 0, _HwxDalvDisableQueue, 0, false},
      {"enabling an enabled queue", 0, _HwxDalvEnableQueue, kRequest | kStatus, false},
      {"enabling an enabled queue on an FPGA", 1, _HwxDalvEnableQueue, kRequest | kStatus, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hwxsim::RegisterFile& registers = model(c.card).registers(0);
    registers.Poke(EnableOf(2, HWX_TX_QUEUE), c.state);
    machine_.log().Clear();
    const auto [status, took] =
        Timed([&] { return c.operation(handles[c.card], 2, HWX_TX_QUEUE); });
    EXPECT_EQ(status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(Writes(EnableOf(2, HWX_TX_QUEUE)).empty(), !c.written);
    EXPECT_EQ(Writes(kPreDisable).empty(), !c.written);
    if (!c.written) {
      EXPECT_LT(took, kMillisecond);
    }
    registers.Poke(EnableOf(2, HWX_TX_QUEUE), 0);
  }
}

TEST_F(DalvQueueControlTest, AnEnabledQueueIsNotReleased) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  const size_t blocks = Blocks();
  const DALV_RX_CONTROL_STRUCT rx = Rx(handle, 0);
  Poke(EnableOf(0, HWX_RX_QUEUE), kRequest | kStatus);
  EXPECT_EQ(HwxReleaseReceiveResourcesPerQueue(handle, 0), HWX_STATUS_QUEUE_DISABLE_FAILED);
  EXPECT_EQ(std::memcmp(&Rx(handle, 0), &rx, sizeof rx), 0);
  EXPECT_EQ(Blocks(), blocks);

  // A queue whose disable fails keeps its ring through the whole release.
  HoldStatus(0, 0, HWX_RX_QUEUE, true);
  EXPECT_EQ(HwxFreeReceiveResources(handle), HWX_STATUS_QUEUE_DISABLE_FAILED);
  EXPECT_EQ(std::memcmp(&Rx(handle, 0), &rx, sizeof rx), 0);
  const DALV_TX_CONTROL_STRUCT tx = Tx(handle, 0);
  Poke(EnableOf(0, HWX_TX_QUEUE), kRequest | kStatus);
  HoldStatus(0, 0, HWX_TX_QUEUE, true);
  EXPECT_EQ(HwxFreeTransmitResources(handle), HWX_STATUS_SUCCESS) << "the pool's release";
  EXPECT_EQ(std::memcmp(&Tx(handle, 0), &tx, sizeof tx), 0);
  EXPECT_EQ(handle->TxControl.Count, 0u);

  model().ClearStuckBits();
  Poke(EnableOf(0, HWX_TX_QUEUE), 0);
  Poke(EnableOf(0, HWX_RX_QUEUE), 0);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocksBefore_);
}

// The card's own enable status, as the model keeps it.
class DalvQueueOnCardTest : public DalvQueueControlTest {
 protected:
  bool OnCard(UINT32 queue, HWX_QUEUE_TYPE type) {
    return (Peek(EnableOf(queue, type)) & kStatus) != 0;
  }
  // The ring the card read from the queue's context at its enable (0: none).
  uint64_t CardRing(UINT32 queue, HWX_QUEUE_TYPE type) {
    hwxsim::T401Lan& lan = model().lan();
    if (type == HWX_TX_QUEUE) {
      const auto context = lan.txContext(0, queue);
      return context ? context->base : 0;
    }
    const auto context = lan.rxContext(0, queue);
    return context ? context->base : 0;
  }
  UINT64 LibraryRing(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_QUEUE_TYPE type) {
    return type == HWX_TX_QUEUE ? Tx(handle, queue).TxDescPhysical
                                : Rx(handle, queue).RxDescPhysical;
  }
  static HWX_STATUS Select(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_QUEUE_TYPE type) {
    return type == HWX_TX_QUEUE ? HwxSetCurrentTxQueue(handle, queue)
                                : HwxSetCurrentRxQueue(handle, queue);
  }
  static HWX_STATUS Release(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_QUEUE_TYPE type) {
    return type == HWX_TX_QUEUE ? _HwxDalvFreeTransmitResourcesPerQueue(handle, queue)
                                : HwxReleaseReceiveResourcesPerQueue(handle, queue);
  }
};

constexpr HWX_QUEUE_TYPE kBothWays[] = {HWX_TX_QUEUE, HWX_RX_QUEUE};

TEST_F(DalvQueueOnCardTest, StartLeavesQueueZeroEnabledOnTheCard) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  for (const HWX_QUEUE_TYPE type : kBothWays) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(OnCard(0, type));
    EXPECT_TRUE(HwxIsQueueEnabled(handle, 0, type == HWX_TX_QUEUE));
    EXPECT_EQ(CardRing(0, type), LibraryRing(handle, 0, type));
    // Receive queues past 0 have no ring and stay off.
    if (type == HWX_RX_QUEUE) {
      EXPECT_FALSE(OnCard(1, type));
    }
  }
}

TEST_F(DalvQueueOnCardTest, DisableAndEnableFollowTheCard) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  const struct {
    HWX_QUEUE_TYPE type;
    uint64_t disableTook;  // ms: the pre-disable's 20 (transmit), one poll and the 50 after
  } cases[] = {{HWX_TX_QUEUE, 75}, {HWX_RX_QUEUE, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto [disabled, disableTook] =
        Timed([&] { return _HwxDalvDisableQueue(handle, 0, c.type); });
    EXPECT_EQ(disabled, HWX_STATUS_SUCCESS);
    EXPECT_FALSE(OnCard(0, c.type));
    EXPECT_FALSE(HwxIsQueueEnabled(handle, 0, c.type == HWX_TX_QUEUE));
    EXPECT_GE(disableTook, c.disableTook * kMillisecond);
    EXPECT_LT(disableTook, (c.disableTook + 5) * kMillisecond);
    EXPECT_EQ(CardRing(0, c.type), 0u) << "the card forgets a stopped queue's context";

    const auto [enabled, enableTook] =
        Timed([&] { return _HwxDalvEnableQueue(handle, 0, c.type); });
    EXPECT_EQ(enabled, HWX_STATUS_SUCCESS);
    EXPECT_TRUE(OnCard(0, c.type));
    EXPECT_TRUE(HwxIsQueueEnabled(handle, 0, c.type == HWX_TX_QUEUE));
    // The first read after the 5 ms wait sees the status.
    EXPECT_GE(enableTook, 5 * kMillisecond);
    EXPECT_LT(enableTook, 10 * kMillisecond);
    EXPECT_EQ(CardRing(0, c.type), LibraryRing(handle, 0, c.type));
  }
}

TEST_F(DalvQueueOnCardTest, ASelectedQueueComesUpWithItsRing) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  for (const HWX_QUEUE_TYPE type : kBothWays) {
    SCOPED_TRACE(type);
    ASSERT_FALSE(OnCard(6, type));
    EXPECT_EQ(Select(handle, 6, type), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(OnCard(6, type));
    ASSERT_NE(LibraryRing(handle, 6, type), 0u);
    EXPECT_EQ(CardRing(6, type), LibraryRing(handle, 6, type));
    // Selecting it again leaves it as it is.
    machine_.log().Clear();
    EXPECT_EQ(Select(handle, 6, type), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(Writes(EnableOf(6, type)).empty());
  }
  EXPECT_EQ(HwxGetCurrentTxQueue(handle), 6u);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle), 6u);
}

TEST_F(DalvQueueOnCardTest, AnEnabledQueueKeepsItsResourcesUntilDisabled) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  for (const HWX_QUEUE_TYPE type : kBothWays) {
    SCOPED_TRACE(type);
    const size_t before = Blocks();
    ASSERT_EQ(Select(handle, 4, type), HWX_STATUS_SUCCESS);
    const size_t held = Blocks();
    ASSERT_GT(held, before);
    const UINT64 ring = LibraryRing(handle, 4, type);

    EXPECT_EQ(Release(handle, 4, type), HWX_STATUS_QUEUE_DISABLE_FAILED);
    EXPECT_EQ(Blocks(), held);
    EXPECT_EQ(LibraryRing(handle, 4, type), ring);
    EXPECT_TRUE(OnCard(4, type));

    ASSERT_EQ(_HwxDalvDisableQueue(handle, 4, type), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Release(handle, 4, type), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(LibraryRing(handle, 4, type), 0u);
  }
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocksBefore_);
}

// A card that has left the bus: each poll ends at its first read (all ones)
// with the status of its time-out, where the queue disable would poll 100
// ms and the NVM update's event wait 80 s; the release then frees the
// queues' records and memory all the same.
TEST_F(DalvQueueOnCardTest, AVanishedCardEndsItsPollsAtOnceAndItsReleaseFreesEverything) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  ASSERT_GT(Blocks(), blocksBefore_);
  model().SetVanished(0, true);
  const struct {
    const char* name;
    HWX_STATUS (*poll)(HWX_ADAPTER_HANDLE);
    HWX_STATUS status;
    uint64_t took;  // ms
  } cases[] = {
      // One read after 5 ms, then the 50 ms after a disable.
      {"queue disable", [](HWX_ADAPTER_HANDLE h) { return _HwxDalvDisableQueue(h, 0, HWX_RX_QUEUE); },
       HWX_STATUS_QUEUE_DISABLE_FAILED, 55},
      // The first look comes after 2 ms.
      {"NVM update's event",
       [](HWX_ADAPTER_HANDLE h) { return _HwxDalvWaitForNvmUpdateCompletion(h, 0, 0, 2); },
       HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, took] = Timed([&] { return c.poll(handle); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(took / kMillisecond, c.took);
  }
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocksBefore_);
}

}  // namespace
