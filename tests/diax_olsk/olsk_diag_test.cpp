// The first 10G family's diagnostics on a simulated T301 opened as a node
// for traffic: the table and its services, the register and interrupt
// tests, the loopback body, the MAC loopback, lock-step and
// incrementing-payload tests, and the faults that fail them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "enginetest.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/oplog.h"
#include "hwxsim/ports.h"
#include "module2/olsk_i.h"
#include "module2/sedn_regs.h"
#include "olsk/olsk_d.h"
#include "t301test.h"

namespace diax_olsk {

// The supported-tests service answers this status when the caller's array is shorter than its
// list. It still fills the array as far as it goes and reports the full number of tests.
constexpr HWX_STATUS kNotEnoughSpace = 0xC86A0002;

// The engine's loopback block (verified frames of 1,008 bytes) for frames.
DIAX_TXRX_PARAMETERS Block(UINT64 frames = 4) {
  DIAX_TXRX_PARAMETERS block = enginetest::LoopbackBlock();
  block.PacketsToSend = frames;
  return block;
}

// The periodic callback's context: it raises the stop flag at its last
// call once the test's frames run.
struct StopAfterCalls {
  // The node whose TestStatus decides whether a call counts.
  DIAX_ADAPTER_NODE* node;
  DIAX_STOP_FLAG* stop;
  // Counted calls still to come, with the flag raised when this reaches zero. It must start at 1
  // or more, because the callback decrements before it compares and zero would wrap round.
  UINT32 left;
};
void StopWhenDue(void* context) {
  auto* stopAfter = static_cast<StopAfterCalls*>(context);
  // The status is tested first, so the short circuit keeps calls made outside the
  // transmit-and-receive phase from using up the count. With left at 5, the first four counted
  // calls bring it down to 1 and the fifth raises the flag.
  if (stopAfter->node->TestStatus == DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING &&
      --stopAfter->left == 0)
    *stopAfter->stop = 1;
}

class OlskNodeTest : public t301test::T301Test {
 protected:
  // The list is freed in the derived destructor, while the base fixture's simulated machine still
  // exists. A test must not use node_ after that, since it was taken from this list.
  ~OlskNodeTest() override { DiaxFreeAdapterList(&list_); }

  // The card's node, opened for traffic with the kernel support driver.
  DIAX_ADAPTER_NODE* OpenNode(const hwxsim::T301Config& config = {}) {
    // The card and the kernel driver are put in place before Start, and the adapter list is
    // generated after it. A missing node comes back as null for the test's own ASSERT to stop on,
    // whereas a failed initialisation is recorded but still returns the node.
    Add(config, 8);
    machine_.kernelDriver().Install();
    Start({0, 0, 0});
    EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    node_ = DiaxGetNthAdapter(list_, 0);
    if (node_ == nullptr) return nullptr;
    EXPECT_EQ(DiaxInitializeAdapter(HWX_INIT_FLAG_TXRX, node_), HWX_STATUS_SUCCESS);
    return node_;
  }
  // A loopback plug in the card's port, the link up behind it.
  void PlugLoopback() {
    hwxsim::Plug(model().endpoint(), machine_.clock());
    // The simulated clock moves only when told to, so the time for the link to come up is given
    // here, before a test sends anything through the plug.
    machine_.clock().Advance(1000000);
  }
  // The loopback takes no link settings of the caller's and shares stop_ with the other traffic
  // tests, so the flag has to be 0 again before this is called.
  HWX_STATUS MacLoopback(DIAX_TXRX_PARAMETERS block = Block()) {
    return DiaxTestMacLoopback(node_, nullptr, 0, nullptr, &stop_, block);
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
};

TEST_F(OlskNodeTest, TheNodeGetsTheFamilysTableAndServices) {
  ASSERT_NE(OpenNode(), nullptr);
  EXPECT_EQ(node_->PreferredLoopbackMode, HWX_LOOPBACK_MODE_MAC);
  EXPECT_NE(DiaxGetHardwareStatsStruct(node_), nullptr);
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestFlash, nullptr) << "no flash-test slot";

  HWX_LINK_SETTINGS settings{};
  // An arbitrary mark: the service fills in the defaults but must leave the caller's Size as it
  // found it.
  settings.Size = 7;
  ASSERT_EQ(node_->FunctionTable.DiaxFuncGetDefaultLinkSettings(node_, &settings),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.Size, 7u);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, HWX_FLOW_CONTROL_RX_PAUSE);

  // The tests as far as the room allows; the flash test once the flash is
  // found (initialised with the flash flag).
  struct Case {
    UINT32 flags;
    UINT32 capacity;
    HWX_STATUS status;
    UINT32 count;
    std::vector<UINT32> listed;
  };
  const Case cases[] = {
      {HWX_INIT_FLAG_TXRX, 3, kNotEnoughSpace, 6, {1, 3, 4}},
      {HWX_INIT_FLAG_TXRX, 6, HWX_STATUS_SUCCESS, 6, {1, 3, 4, 12, 5, 11}},
      {HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_FLASH, 3, kNotEnoughSpace, 7, {1, 3, 4}},
      {HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_FLASH, 7, HWX_STATUS_SUCCESS, 7,
       {1, 3, 4, 12, 5, 11, 63}},
  };
  for (const Case& test : cases) {
    // The flags decide what the node knows of its hardware, so it is initialised afresh for each
    // case. The flash flag adds test 63 and takes the total from 6 to 7.
    ASSERT_EQ(DiaxInitializeAdapter(test.flags, node_), HWX_STATUS_SUCCESS);
    std::array<UINT32, 8> list{};
    // The count goes in as the room in the array and comes out as the total of tests. With room
    // for 3 of 6 it returns 6, so the comparison below takes the smaller of the two, the 3 entries
    // really written.
    UINT32 count = test.capacity;
    EXPECT_EQ(node_->FunctionTable.DiaxFuncGetSupportedTests(node_, &count, list.data()),
              test.status);
    EXPECT_EQ(count, test.count);
    EXPECT_EQ(std::vector<UINT32>(list.begin(), list.begin() + std::min(count, test.capacity)),
              test.listed);
  }
}

TEST_F(OlskNodeTest, TheRegisterTestPassesAndNamesTheFirstRegisterOfAFailingRow) {
  ASSERT_NE(OpenNode(), nullptr);
  // Starts at 0 so that the all-ones value expected after a pass shows that the test wrote it.
  UINT32 failed = 0;
  EXPECT_EQ(DiaxTestAdapterRegisters(node_, &failed, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed, 0xFFFFFFFFu);
  struct Case {
    uint64_t stuck;
    UINT32 reported;
  };
  for (const Case test : {Case{0x300, 0x200}, Case{0x130, 0x130}, Case{0x640, 0x640}}) {
    // Bit 4 of the chosen register now reads as 0 whatever is written. Register 0x300 is reported
    // as 0x200, the start of its row, while 0x130 and 0x640 each start their own row and are
    // reported as themselves.
    model().SetStuckBits({.offset = test.stuck, .mask = 0x10, .value = 0});
    EXPECT_EQ(DiaxTestAdapterRegisters(node_, &failed, &stop_), DIAX_REGISTER_TEST_FAILED);
    EXPECT_EQ(failed, test.reported) << std::hex << test.stuck;
  }
  model().ClearStuckBits();
  EXPECT_EQ(MacLoopback(), HWX_STATUS_SUCCESS) << "the adapter was reset and runs";
}

TEST_F(OlskNodeTest, TheInterruptTestRaisesEveryCauseAndASilentOneFailsIt) {
  ASSERT_NE(OpenNode(), nullptr);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  std::array<UINT8, 32> flags{};
  _DiaxOlskDetermineInterruptBits(HWX_MAC_TYPE_OLSK_T301, flags.data());
  EXPECT_EQ(flags[9], 1u);
  EXPECT_EQ(flags[5], 0u);
  // The array still holds the 1 set for the T301 at index 9, so the 0 expected next proves that
  // the function clears flags as well as setting them.
  _DiaxOlskDetermineInterruptBits(0x20002, flags.data());
  EXPECT_EQ(flags[9], 0u);
  for (const unsigned bit : {0u, 7u, 9u}) {
    model().SetSilentCause(bit);
    EXPECT_EQ(DiaxTestAdapterInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED) << bit;
  }
  // The new silent cause replaces the one before it; were bit 9 still silent, the test would fail
  // here too. Bit 5 has no flag in the table above, so its silence goes unnoticed.
  model().SetSilentCause(5);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS) << "bit 5 is not raised";
}

TEST_F(OlskNodeTest, AnInterruptPropagatesThroughTheDriverOnlyWhenUnmasked) {
  ASSERT_NE(OpenNode(), nullptr);
  // The propagation check relies on cause 0: silencing it makes the check fail, and lifting the
  // silence lets the interrupt through.
  model().SetSilentCause(0);
  EXPECT_FALSE(_DiaxOlskTestInterruptPropagation(node_));
  model().SetSilentCause(std::nullopt);
  EXPECT_TRUE(_DiaxOlskTestInterruptPropagation(node_));
  EXPECT_EQ(Peek(SEDN_IMS), 0u) << "every interrupt masked afterwards";
}

TEST_F(OlskNodeTest, TrafficTestsPassOnTheCardAndADroppedFrameFailsThem) {
  ASSERT_NE(OpenNode(), nullptr);
  // The frames are addressed to the node's own MAC address, so that they are accepted when the
  // plug returns them.
  const auto lockStep = [this] {
    return DiaxTestTransmitAndReceiveLockStep(node_, node_->MacAddress, 0, nullptr, &stop_,
                                              Block());
  };
  // The incrementing payload runs until the stop flag: 5 ms of frames.
  const auto incrementing = [this] {
    DIAX_TXRX_PARAMETERS block = Block();
    block.ConfirmEveryTransmit = TRUE;
    block.MinRandomPacketSize = 64;
    block.MaxRandomPacketSize = 1500;
    stop_ = 0;
    // Lives on this function's stack while the node holds its address as callback context, so the
    // callback is unregistered before the lambda returns.
    StopAfterCalls stopAfter{node_, &stop_, 5};
    EXPECT_EQ(DiaxRegisterTxRxCallback(node_, StopWhenDue, 1, &stopAfter), HWX_STATUS_SUCCESS);
    std::array<UINT8, 6> destination{};
    const HWX_STATUS status =
        DiaxTestTransmitAndReceiveIncPayload(node_, destination.data(), &stop_, block);
    DiaxUnregisterTxRxCallback(node_);
    // The callback has left the flag raised; without this the next loopback or lock-step run would
    // begin already stopped.
    stop_ = 0;
    return status;
  };
  EXPECT_EQ(MacLoopback(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 4u);
  EXPECT_EQ(Peek(SEDN_CTRL0) & SEDN_CTRL0_MAC_LOOPBACK, 0u) << "loopback removed";
  // The MAC loopback above turns frames round inside the card and needs no plug. The two tests
  // that follow send them out of the port, so something there has to return them.
  PlugLoopback();
  EXPECT_EQ(lockStep(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(incrementing(), HWX_STATUS_SUCCESS);
  EXPECT_GT(node_->DiagsStats.PacketsReceived, 4u);

  using Kind = hwxsim::FrameSelection::Kind;
  const auto drop = [this](Kind kind, UINT64 count) {
    model().endpoint().receiveFaults().Add(
        {.action = hwxsim::FrameFaults::Fault::Action::kDrop, .frames = {kind, count}});
  };
  drop(Kind::kNth, 2);
  EXPECT_EQ(MacLoopback(), DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  drop(Kind::kNth, 3);
  EXPECT_EQ(lockStep(), DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  // Everything after frame 0 is dropped, which means all frames from here on, so this fault has to
  // come last.
  drop(Kind::kAllAfterNth, 0);
  EXPECT_EQ(incrementing(), DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// A frame's end is no write-back error: with StopOnDescWbError the frames
// still count.
TEST_F(OlskNodeTest, AFrameEndIsNoDescriptorErrorWhenTheTestStopsOnThem) {
  ASSERT_NE(OpenNode(), nullptr);
  DIAX_TXRX_PARAMETERS block = Block();
  block.StopOnDescWbError = TRUE;
  EXPECT_EQ(MacLoopback(block), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 4u);
}

TEST_F(OlskNodeTest, TheLoopbackBodyFailsBeforeAnyFrameWhenTheLinkShowsAnotherMode) {
  ASSERT_NE(OpenNode(), nullptr);
  // The loopback body is called directly here, without the front-end entry the other tests use, so
  // the test starts the adapter itself.
  HwxStartAdapter(node_->AdapterHandle);
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;  // the link reports none or MAC only
  DIAX_TXRX_PARAMETERS block = Block();
  MuteRegisterAccesses();
  // Emptied just before the call, so that any frame found in the log afterwards would have come
  // from this run.
  machine_.log().Clear();
  EXPECT_EQ(_DiaxOlskLoopback(node_, &block, &settings, 0, nullptr, &stop_), DIAX_LOOPBACK_FAILED);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_TRUE(machine_.log().Select(hwxsim::OperationKind("frame"), "opt0").empty());
}

TEST_F(OlskNodeTest, StatisticsBlockBytesAndIeeeCountersFollowTheTraffic) {
  ASSERT_NE(OpenNode(), nullptr);
  ASSERT_EQ(MacLoopback(), HWX_STATUS_SUCCESS);
  void* block = DiaxGetHardwareStatsStruct(node_);
  // The byte totals are read after the block has been filled from the hardware, so this call has
  // to come first.
  ASSERT_EQ(HwxGetAdapterStatistics(node_->AdapterHandle, block, DIAX_OLSK_HW_STATS_SIZE),
            HWX_STATUS_SUCCESS);
  UINT64 transmitted = 0;
  UINT64 received = 0;
  EXPECT_EQ(DiaxGetTotalBytesTransmitted(node_, &transmitted), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetTotalBytesReceived(node_, &received), HWX_STATUS_SUCCESS);
  // Each frame of 1,008 bytes is counted with its 4-byte FCS: 1,008 + 4 = 1,012, and four frames
  // make 4,048 bytes.
  EXPECT_EQ(transmitted, 4u * 1012);
  EXPECT_EQ(received, 4u * 1012);

  // The second frame's FCS spoiled: one good, one CRC error.
  ASSERT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
  model().endpoint().receiveFaults().Add(
      {.action = hwxsim::FrameFaults::Fault::Action::kBadFcs, .frames = {.count = 2}});
  PlugLoopback();
  // The first frame arrives whole and the second is discarded for its FCS, which lock-step reports
  // as a frame not received. The hardware counts it as a CRC error and not as a missed packet,
  // hence 1, 1 and 0 below.
  EXPECT_EQ(DiaxTestTransmitAndReceiveLockStep(node_, node_->MacAddress, 0, nullptr, &stop_,
                                               Block(2)),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  DIAX_IEEE_STATS ieee{};
  EXPECT_EQ(DiaxGetIeeeStats(node_, &ieee), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ieee.CrcErrors, 1u);
  EXPECT_EQ(ieee.GoodPacketsReceived, 1u);
  EXPECT_EQ(ieee.MissedPackets, 0u);

  ASSERT_EQ(node_->FunctionTable.DiaxFuncUpdateTxStats(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent,
            _HwxOlskInterface(node_->AdapterHandle)->Statistics[17]);
  EXPECT_EQ(DiaxTestEeprom(node_), HWX_STATUS_SUCCESS);
}

}  // namespace diax_olsk
