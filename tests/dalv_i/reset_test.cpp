// The 40G adapter's start, stop and resets on the simulated card: start
// once, stop always, the trigger resets with their 600 polls and settling
// time, the choice between a global and a PF reset, the completion wait's
// time-outs, and the alternate-RAM pair's partitioning closed at
// initialisation.
#include <gtest/gtest.h>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "module5/dalv_regs.h"

namespace dalv_reset {

using dalvtest::DalvAdapterTest;
using dalvtest::kAllFlags;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;
using namespace hwxsim::t401;

constexpr UINT16 kWriteDone = 0x0904;
constexpr uint64_t kSecond = 1000 * kMillisecond;

// Runs once with the tools flags and once with all flags, so the start and stop rules are checked
// on both queue choices.
TEST_F(DalvAdapterTest, StartsOnceAndStopsAlways) {
  Build();
  for (const UINT32 flags : {kToolFlags, kAllFlags}) {
    SCOPED_TRACE(flags);
    HWX_ADAPTER_HANDLE handle = Open(flags);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_FALSE(hw(handle).adapter_stopped);
    // The count of firmware commands is the evidence here: a second start that repeated any
    // command would raise it, even though it also returns success.
    const size_t sent = Opcodes().size();
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Opcodes().size(), sent) << "a second start does nothing";
    EXPECT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(hw(handle).adapter_stopped);
    EXPECT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(hw(handle).adapter_stopped);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
}

// A start that fails must leave adapter_stopped set. Since a start on a running adapter does
// nothing, a flag cleared too early would turn the retry below into an empty success.
TEST_F(DalvAdapterTest, AStartThatEndsAtTheMacConfigurationSaysSo) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  // The fault is armed for a single command, so the second start meets a working firmware again.
  model().adminQueueFaults().Fail(0x0603, hwxsim::T401Firmware::kEinval, 1);
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_TRUE(hw(handle).adapter_stopped);
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(hw(handle).adapter_stopped);
}

TEST_F(DalvAdapterTest, TriggerResetsPollSixHundredTimesThenSettle) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  // The bounds tell the paths apart. The busy case may take 60 to 61 s, so a reset that timed out
  // and still settled for 2.5 s would overrun at 62.5 s. Where both bounds are 0, the type must be
  // turned down before any virtual time passes.
  const struct {
    HWX_DALV_RESET_TYPE type;
    bool busy;
    HWX_STATUS status;
    uint64_t least;  // virtual time the reset takes at least
    uint64_t most;
  } cases[] = {
      // 600 polls 100 ms apart.
      {HWX_DALV_RESET_TYPE_CORER, true, HWX_STATUS_ADAPTER_RESET_FAILED, 60 * kSecond,
       61 * kSecond},
      // Clears after 100 ms, then 2.5 s more.
      {HWX_DALV_RESET_TYPE_OBKR, false, HWX_STATUS_SUCCESS, 2600 * kMillisecond,
       2700 * kMillisecond},
      {HWX_DALV_RESET_TYPE_GLOBR, false, HWX_STATUS_SUCCESS, 2550 * kMillisecond,
       2700 * kMillisecond},
      {HWX_DALV_RESET_TYPE_VFR, false, HWX_STATUS_NOT_IMPLEMENTED, 0, 0},
      {HWX_DALV_RESET_TYPE_POR, false, HWX_STATUS_INVALID_PARAMETER, 0, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.type);
    model().HoldResetBusy(test.busy);
    const uint64_t start = Now();
    EXPECT_EQ(_HwxDalvResetAdapterHw(handle, test.type), test.status);
    EXPECT_GE(Now() - start, test.least);
    EXPECT_LE(Now() - start, test.most);
    // Each case ends with the busy state lifted and a second of virtual time passed, so a held
    // reset does not carry over into the next type.
    model().HoldResetBusy(false);
    Advance(kSecond);
  }
}

TEST_F(DalvAdapterTest, AResetBringsTheQueueBackAndPicksItsKind) {
  // A blank NVM whose firmware never came up takes a global reset (2.5 s of
  // settling); a healthy card a PF reset.
  std::vector<uint16_t> blank(0x100, 0xFFFF);
  // Two cards: the healthy one with default settings on the first bus, the blank one on the bus
  // after it.
  BuildCards({{}, {.nvm = blank}});
  HWX_ADAPTER_HANDLE healthy = Open(kAllFlags);
  ASSERT_NE(healthy, nullptr);
  uint64_t start = Now();
  EXPECT_EQ(HwxResetAdapter(healthy), HWX_STATUS_SUCCESS);
  // The settling time of a global reset alone takes 2.5 s, so finishing sooner shows that the PF
  // reset was chosen.
  EXPECT_LT(Now() - start, 2500 * kMillisecond);
  EXPECT_TRUE(dalv(healthy).IsAqEnabled) << "the queue came up again";
  // Checks the card's own register as well as the driver's flag: bit 31 of the send length must be
  // set again after the reset.
  EXPECT_NE(Peek(kPfAdminQueue.sendLength) & 0x80000000u, 0u);

  HWX_ADAPTER_HANDLE blankCard = nullptr;
  // The tools flags let the initialisation succeed although the firmware is not enabled, which
  // gives a usable handle to reset.
  ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + 1), nullptr,
                                 &blankCard, kToolFlags),
            HWX_STATUS_SUCCESS);
  EXPECT_FALSE(dalv(blankCard).IsFwEnabled);
  EXPECT_EQ(HwxGetFlashProgrammingMode(blankCard), HWX_UNPROTECTED_FLASH_MODE);
  start = Now();
  EXPECT_EQ(HwxResetAdapter(blankCard), HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - start, 2500 * kMillisecond);
}

TEST_F(DalvAdapterTest, TheCompletionWaitHonoursTheDelayAndTimesOut) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  // The register counts in steps of 100 ms, so 3 gives 300 ms.
  Poke(kResetControl, 3);  // 300 ms before the polls
  const struct {
    // The model switch held on during the wait; nullptr leaves the card responsive. The lower
    // bounds work out to 300 ms, 5300 ms and 2300 ms.
    void (hwxsim::T401Model::*knob)(bool);
    HWX_STATUS status;
    uint64_t least;
  } cases[] = {
      {nullptr, HWX_STATUS_SUCCESS, 300 * kMillisecond},
      {&hwxsim::T401Model::HoldResetBusy, HWX_STATUS_TIMEOUT, (300 + 50 * 100) * kMillisecond},
      {&hwxsim::T401Model::HoldFirmwareNotReady, HWX_STATUS_TIMEOUT,
       (300 + 200 * 10) * kMillisecond},
  };
  for (const auto& test : cases) {
    if (test.knob != nullptr) (model().*test.knob)(true);
    const uint64_t start = Now();
    EXPECT_EQ(_HwxDalvWaitForResetCompletion(handle), test.status);
    EXPECT_GE(Now() - start, test.least);
    // The switch must be released before the next case: a reset still held busy would also give a
    // time-out, and its 5300 ms would satisfy the 2300 ms bound without the firmware wait being
    // reached.
    if (test.knob != nullptr) (model().*test.knob)(false);
  }
}

TEST_F(DalvAdapterTest, ThePartitioningOfTheAlternateRamPairIsClosed) {
  // Both cards start with partitioning pending; the first closes it normally, the second is made
  // to fail.
  BuildCards({{.device = 0x7404, .partitioningPending = true},
              {.device = 0x7404, .partitioningPending = true}});
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Opcodes().count(kWriteDone), 1u);
  EXPECT_FALSE(firmware().partitioningPending());
  EXPECT_EQ(hw(handle).dev_caps.skelv_status & 1, 0u) << "read again after the closing";
  EXPECT_TRUE(dalv(handle).IsAqEnabled) << "the queue is up again after the global reset";

  // Set before the second card is initialised, because the closing happens during initialisation
  // and its failure must fail the whole call.
  model(1).StickAlternateRam(true);
  HWX_ADAPTER_HANDLE stuck = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + 1), nullptr, &stuck,
                                 kAllFlags),
            HWX_STATUS_ADAPTER_INIT_FAILED);
}

}  // namespace dalv_reset
