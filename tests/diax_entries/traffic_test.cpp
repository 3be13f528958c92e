// The traffic entries, the link, virtual-function, timesync, congestion-
// notification and flash tests and multi-queue receive on the simulated
// card, their slots replaced by recording fakes.
#include <vector>

#include "entrytest.h"
#include "hwxdiax_i.h"

namespace entrytest {
namespace {

using Words = std::vector<std::uintptr_t>;

// The arguments the entries are called with.
struct Args {
  HWX_LINK_SETTINGS settings{};
  // What gets compared later is the address of this array and not its bytes, so a call and its
  // expectation must use the same Args object.
  UINT8 destination[6] = {1, 2, 3, 4, 5, 6};
  void* value = reinterpret_cast<void*>(0x5A5A);
  // Not 0 on purpose. If the slot sees 0, the entry must have cleared the flag before the call.
  DIAX_STOP_FLAG stop = 7;
  const CHAR* file = "blast.bin";
};

// A row pairs a way to call the entry with the words its slot must receive. The entries differ in
// their parameters, so Call brings them all to one signature. Both function pointers are filled by
// lambdas without captures, as only those convert to plain pointers.
struct TrafficCase {
  const char* Name;
  UINT32 (*Slot)();
  void (EntryTest::*InstallSlot)();
  HWX_STATUS (*Call)(DIAX_ADAPTER_NODE* node, Args& a, DIAX_TXRX_PARAMETERS block);
  Words (*Expected)(Args& a);  // after the block
  bool StopsFirst;             // the stop flag is 0 at the call
};

// Expands to the two initialisers Slot and InstallSlot, so both come from the same table member
// and cannot drift apart.
#define SLOT(name) Index<&Table::name>, &EntryTest::Install<&Table::name>

const std::vector<TrafficCase>& TrafficCases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<TrafficCase> cases{
      {"Transmit", SLOT(DiaxFuncTestTransmit),
       [](auto* n, Args& a, auto b) {
         return DiaxTestTransmit(n, &a.settings, a.destination, 9, a.value, &a.stop, b);
       },
       [](Args& a) {
         return Words{Word(&a.settings), Word(a.destination), 9, Word(a.value), Word(&a.stop)};
       },
       true},
      {"BlastTransmit", SLOT(DiaxFuncTestBlastTransmit),
       [](auto* n, Args& a, auto b) {
         // The value is the second to last argument of this entry, but the slot is not given it.
         // The words expected below end with the stop flag.
         return DiaxTestBlastTransmit(n, &a.settings, a.destination, a.file, &a.stop, a.value, b);
       },
       [](Args& a) {
         return Words{Word(&a.settings), Word(a.destination), Word(a.file), Word(&a.stop)};
       },
       true},
      {"Receive", SLOT(DiaxFuncTestReceive),
       [](auto* n, Args& a, auto b) {
         return DiaxTestReceive(n, &a.settings, 9, a.value, &a.stop, b);
       },
       [](Args& a) {
         return Words{Word(&a.settings), 9, Word(a.value), Word(&a.stop)};
       },
       true},
      {"TransmitAndReceive", SLOT(DiaxFuncTestTransmitAndReceive),
       [](auto* n, Args& a, auto b) {
         return DiaxTestTransmitAndReceive(n, &a.settings, a.destination, 9, a.value, &a.stop, b);
       },
       [](Args& a) {
         return Words{Word(&a.settings), Word(a.destination), 9, Word(a.value), Word(&a.stop)};
       },
       true},
      {"TransmitAndReceiveLockStep", SLOT(DiaxFuncTestTransmitAndReceiveLockStep),
       [](auto* n, Args& a, auto b) {
         // This entry takes no link settings, so its slot's words begin with the destination. Its
         // row also sets StopsFirst to false, which leaves the value of the stop flag at the call
         // unchecked.
         return DiaxTestTransmitAndReceiveLockStep(n, a.destination, 9, a.value, &a.stop, b);
       },
       [](Args& a) {
         return Words{Word(a.destination), 9, Word(a.value), Word(&a.stop)};
       },
       false},
      {"TransmitAndReceiveIncPayload", SLOT(DiaxFuncTestTransmitAndReceiveIncPayload),
       [](auto* n, Args& a, auto b) {
         // Neither the 9 nor the value has a place in this entry, so two words remain after the
         // block.
         return DiaxTestTransmitAndReceiveIncPayload(n, a.destination, &a.stop, b);
       },
       [](Args& a) {
         return Words{Word(a.destination), Word(&a.stop)};
       },
       true},
      {"Responder", SLOT(DiaxFuncTestResponder),
       [](auto* n, Args& a, auto b) { return DiaxTestResponder(n, &a.settings, &a.stop, b); },
       [](Args& a) {
         return Words{Word(&a.settings), Word(&a.stop)};
       },
       true},
  };
  return cases;
}

class TrafficTest : public EntryTest, public ::testing::WithParamInterface<TrafficCase> {
 protected:
  void SetUp() override {
    (this->*GetParam().InstallSlot)();
    // Tells the recorder which flag to sample during a call, since these tests pass the one in
    // args_ and not the fixture's stop_.
    recorder.stopFlag = &args_.stop;
    recorder.answer = kFakeAnswer;
  }
  Args args_;
};

TEST_P(TrafficTest, CallsItsSlotWithTheBlockAndItsArguments) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 321;
  EXPECT_EQ(GetParam().Call(node_, args_, block), kFakeAnswer);
  const auto calls = recorder.Of(GetParam().Slot());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].HasBlock);
  EXPECT_EQ(calls[0].Block.PacketSize, 321u);
  // Word 0 stands for the block and is skipped. Comparing the whole rest also fixes how many
  // arguments the slot gets.
  const Words after(calls[0].Arguments.begin() + 1, calls[0].Arguments.end());
  EXPECT_EQ(after, GetParam().Expected(args_));
  EXPECT_EQ(calls[0].TestStatus, 1u);
  if (GetParam().StopsFirst) {
    EXPECT_EQ(calls[0].StopFlag, 0u);
  }
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
}

TEST_P(TrafficTest, ANullNodeAnswers1AndAnEmptySlotNotImplemented) {
  EXPECT_EQ(GetParam().Call(nullptr, args_, DIAX_TXRX_PARAMETERS{}), HWX_STATUS_INVALID_PARAMETER);
  // Clears the whole table, and with it the fake that SetUp installed.
  node_->FunctionTable = {};
  EXPECT_EQ(GetParam().Call(node_, args_, DIAX_TXRX_PARAMETERS{}), HWX_STATUS_NOT_IMPLEMENTED);
}

INSTANTIATE_TEST_SUITE_P(Entries, TrafficTest, ::testing::ValuesIn(TrafficCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EntryTest, SenderResetsTheLinkAndPassesItsArguments) {
  Install<&Table::DiaxFuncTestSender>();
  InstallHw<&HwTable::HwxFuncResetLink>();
  Args a;
  EXPECT_EQ(DiaxTestSender(node_, 500, &a.settings, 9, a.value, &a.stop), 0u);
  // The full list is compared, so the order is fixed and no other recorded call may appear, a
  // reset of the adapter included.
  EXPECT_EQ(recorder.Slots(), (std::vector<UINT32>{HwIndex<&HwTable::HwxFuncResetLink>(),
                                                   Index<&Table::DiaxFuncTestSender>()}));
  // This slot has no parameter block. Its first word is already the packet count, 500, and nothing
  // is skipped in the comparison.
  EXPECT_EQ(recorder.Of(Index<&Table::DiaxFuncTestSender>())[0].Arguments,
            (Words{500, Word(&a.settings), 9, Word(a.value), Word(&a.stop)}));
}

TEST_F(EntryTest, UserDataPatternNeedsItsData) {
  Install<&Table::DiaxFuncTestTransmit>();
  Install<&Table::DiaxFuncTestBlastTransmit>();
  DIAX_TXRX_PARAMETERS block{};
  block.PacketFormat = 0xFFFFFFFFFF020003;
  UINT8 data[4] = {};
  // Data with a length of 0 is refused here and a length of 4 without data on the next line. The
  // last call of the test gives both and succeeds with the same format.
  EXPECT_EQ(DiaxTestTransmit(node_, nullptr, nullptr, 0, data, nullptr, block), 1u);
  EXPECT_EQ(DiaxTestTransmit(node_, nullptr, nullptr, 4, nullptr, nullptr, block), 1u);
  // The blast variant is called without a file name and without a value, and is refused as well.
  EXPECT_EQ(DiaxTestBlastTransmit(node_, nullptr, nullptr, nullptr, nullptr, nullptr, block), 1u);
  // The arguments are checked before the adapter is touched, since a reset would have been
  // recorded.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(DiaxTestTransmit(node_, nullptr, nullptr, 4, data, nullptr, block), 0u);
}

TEST_F(EntryTest, ReceiveResetsAdapterAndLinkUnlessTold) {
  Install<&Table::DiaxFuncTestReceive>();
  InstallHw<&HwTable::HwxFuncResetLink>();
  HWX_LINK_SETTINGS settings{};
  DIAX_TXRX_PARAMETERS block{};
  // Settings are passed so that there is something to reset the link with. The status is of no
  // interest, just the calls made.
  DiaxTestReceive(node_, &settings, 0, nullptr, nullptr, block);
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), 1u);
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetLink>()), 1u);
  recorder.calls.clear();
  block.DontResetAdapter = TRUE;
  DiaxTestReceive(node_, &settings, 0, nullptr, nullptr, block);
  // DontResetAdapter holds back the link reset as well as the adapter reset, and the slot is the
  // single call left.
  EXPECT_EQ(recorder.Slots(), std::vector<UINT32>{Index<&Table::DiaxFuncTestReceive>()});
}

// ---------------------------------------------------------------------------
// Lock-step with link: the family's link wait (slot 81) and the lock-step
// slot answer in turn.

class LockStepWithLinkTest : public EntryTest {
 protected:
  // Both slots draw on the same queue of answers, so in these tests the first answer belongs to
  // the link wait and the following ones to the lock-step runs.
  LockStepWithLinkTest() {
    Install<&Table::DiaxFuncPollForValidLinkState>();
    Install<&Table::DiaxFuncTestTransmitAndReceiveLockStep>();
  }
  HWX_STATUS Run(const DIAX_TXRX_PARAMETERS& block) {
    return DiaxTestTransmitAndReceiveLockStepWithLink(node_, nullptr, nullptr, 0, nullptr, &stop_,
                                                      block);
  }
  size_t LockSteps() {
    return recorder.Count(Index<&Table::DiaxFuncTestTransmitAndReceiveLockStep>());
  }
};

TEST_F(LockStepWithLinkTest, WithoutLinkAnswersNoLink) {
  // Goes to the link wait. Without a link the lock-step slot must not be called at all.
  recorder.answers = {FALSE};
  EXPECT_EQ(Run(DIAX_TXRX_PARAMETERS{}), kNoLink);
  EXPECT_EQ(LockSteps(), 0u);
}

TEST_F(LockStepWithLinkTest, RepeatsWhilePacketsGoMissingWhenAsked) {
  DIAX_TXRX_PARAMETERS block{};
  block.ContinueOnMissingPacket = TRUE;
  // TRUE for the link, then three lock-step runs: two with missing packets, which are repeated,
  // and one with another status, which ends the loop and is returned. The link is asked for once.
  // A second wait would use up one of the answers and change the count.
  recorder.answers = {TRUE, kMissingPacket, kMissingPacket, kFakeAnswer};
  EXPECT_EQ(Run(block), kFakeAnswer);
  EXPECT_EQ(LockSteps(), 3u);

  recorder.calls.clear();
  block.ContinueOnMissingPacket = FALSE;
  // The last answer stays unused, because without ContinueOnMissingPacket the first missing packet
  // is final.
  recorder.answers = {TRUE, kMissingPacket, kFakeAnswer};
  EXPECT_EQ(Run(block), kMissingPacket);
  EXPECT_EQ(LockSteps(), 1u);
}

TEST_F(LockStepWithLinkTest, AStopFlagRaisedByTheEndAnswers0) {
  DIAX_TXRX_PARAMETERS block{};
  block.ContinueOnMissingPacket = TRUE;
  recorder.answers = {TRUE};
  // Once the queue is used up this answer applies to every further call, so without the stop flag
  // the repetition would have no end.
  recorder.answer = kMissingPacket;
  recorder.onCall = [this](DIAX_ADAPTER_NODE*) {
    // A call is in the record before onCall runs, so the count reads 2 during the second lock-step
    // run and the flag goes up within it.
    if (LockSteps() == 2) stop_ = 1;
  };
  // The last run answered kMissingPacket, yet the raised flag turns the result into success.
  EXPECT_EQ(Run(block), HWX_STATUS_SUCCESS);
  EXPECT_EQ(LockSteps(), 2u);  // the raised flag also ends the repetition
  EXPECT_EQ(DiaxTestTransmitAndReceiveLockStepWithLink(node_, nullptr, nullptr, 0, nullptr, nullptr,
                                                       block),
            1u);
}

// ---------------------------------------------------------------------------
// The virtual-function test.

struct IovStep {
  UINT32 (*Slot)();
  // The debug mask under which the line is expected.
  UINT32 Mask;
  const char* Line;
};

class IovTest : public EntryTest {
 protected:
  IovTest() {
    InstallHw<&HwTable::HwxFuncSetTransmitUnit>();
    InstallHw<&HwTable::HwxFuncSetReceiveUnit>();
    InstallHw<&HwTable::HwxFuncSetTxDescriptorType>();
    InstallHw<&HwTable::HwxFuncSetRxDescriptorType>();
    // 0x818 is 0x800 + 0x18, which covers the masks of all the steps below.
    HwxEnableDebugPrint(0x818);
  }
};

TEST_F(IovTest, EachFailingSetUpGivesItsLineAndAdapterNotReady) {
  const IovStep steps[] = {
      {HwIndex<&HwTable::HwxFuncResetAdapter>, 0x800,
       "DiaxTestIovTransmitAndReceive: Adapter reset failed\n"},
      {HwIndex<&HwTable::HwxFuncSetTransmitUnit>, 0x18,
       "DiaxTestIovTransmitAndReceive: Could not enable transmit unit\n"},
      {HwIndex<&HwTable::HwxFuncSetReceiveUnit>, 0x18,
       "DiaxTestIovTransmitAndReceive: Could not enable receive unit\n"},
      {HwIndex<&HwTable::HwxFuncSetTxDescriptorType>, 0x18,
       "DiaxTestIovTransmitAndReceive: Could not set transmit descriptor type\n"},
      {HwIndex<&HwTable::HwxFuncSetRxDescriptorType>, 0x18,
       "DiaxTestIovTransmitAndReceive: Could not set receive descriptor type\n"},
  };
  for (const IovStep& step : steps) {
    recorder.calls.clear();
    // Assigning the whole map removes the failure of the step before, so just one step fails in
    // each pass.
    recorder.hwAnswers = {{step.Slot(), 0xC86A0001}};
    EXPECT_EQ(DiaxTestIovTransmitAndReceive(node_, &stop_), kAdapterNotReady) << step.Line;
    EXPECT_NE(Messages(step.Mask).find(step.Line), std::string::npos) << step.Line;
    // Nothing after the failing step but the stop.
    const auto slots = recorder.Slots();
    // Needed for the index below: size() is unsigned, and size() - 2 would wrap round to a huge
    // number for a shorter list.
    ASSERT_GE(slots.size(), 2u);
    EXPECT_EQ(slots[slots.size() - 2], step.Slot());
    EXPECT_EQ(slots.back(), HwIndex<&HwTable::HwxFuncStopAdapter>());
  }
}

TEST_F(IovTest, AFailingRunIsRetriedOnceAfterAResetAndTheAdapterStopped) {
  // The lock-step test finds no link on the card: a failing run.
  EXPECT_EQ(DiaxTestIovTransmitAndReceive(node_, &stop_), kNoLink);
  // One reset belongs to the preparation and the other to the single retry. The stop comes once,
  // after both runs.
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), 2u);
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncStopAdapter>()), 1u);
  const auto descriptors = recorder.Of(HwIndex<&HwTable::HwxFuncSetTxDescriptorType>());
  // The retry repeats the reset but not the descriptor set-up, so this call is found once for the
  // two runs.
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ(descriptors[0].Arguments[0], HWX_DESC_ADVANCED);
}

// ---------------------------------------------------------------------------
// Congestion-notification receive.

TEST_F(EntryTest, BcnRxRunsEveryPriorityForTwoRoundsAndPriority4ForOne) {
  Install<&Table::DiaxFuncTestBcnRx>();
  InstallHw<&HwTable::HwxFuncEnableEth2FilterRx>();
  HWX_LINK_SETTINGS settings{};
  struct {
    UINT32 Rounds;
    std::vector<std::uintptr_t> Priorities;
  } const cases[] = {{2, {0, 1, 2, 3, 4, 5, 6, 7}}, {1, {4}}};
  for (const auto& c : cases) {
    recorder.calls.clear();
    EXPECT_EQ(DiaxTestBcnRx(node_, &settings, c.Rounds, &stop_), 0u);
    std::vector<std::uintptr_t> priorities;
    for (const Call& call : recorder.Of(Index<&Table::DiaxFuncTestBcnRx>())) {
      // Word 0 is the block, so the priority is the first argument after it.
      priorities.push_back(call.Arguments[1]);
      EXPECT_EQ(call.Block.PacketSize, 60u);
      EXPECT_EQ(call.TestStatus, 1u);
    }
    EXPECT_EQ(priorities, c.Priorities);
    // The adapter is stopped once at the end of the whole test and not after every priority.
    EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncStopAdapter>()), 1u);
  }
}

TEST_F(EntryTest, BcnRxWithoutTheFilterEndsWithItsAnswer) {
  Install<&Table::DiaxFuncTestBcnRx>();
  Empty<&Table::DiaxFuncTestBcnRx>();
  // Takes the hardware function away altogether, which differs from a recorded function that
  // answers a failure. The entry returns not implemented and does not reset the adapter.
  adapter().NdiFunctions.HwxFuncEnableEth2FilterRx = nullptr;
  EXPECT_EQ(DiaxTestBcnRx(node_, nullptr, 2, &stop_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), 0u);
}

// The loopback modes the link was reset with, in order.
std::vector<HWX_LOOPBACK_MODE> linkModes;
HWX_STATUS RecordLinkMode(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* settings, HWX_LINK_STATE*) {
  // A reset without settings gets the invalid mode as its mark, so it still shows up in the
  // sequence.
  linkModes.push_back(settings != nullptr ? settings->LoopbackMode : HWX_LOOPBACK_MODE_INVALID);
  return HWX_STATUS_SUCCESS;
}

TEST_F(EntryTest, BcnRxWithoutSettingsRunsInThePreferredLoopbackAndPutsTheModeBack) {
  Install<&Table::DiaxFuncTestBcnRx>();
  InstallHw<&HwTable::HwxFuncEnableEth2FilterRx>();
  adapter().NdiFunctions.HwxFuncResetLink = RecordLinkMode;
  node_->PreferredLoopbackMode = HWX_LOOPBACK_MODE_MAC;
  HWX_LINK_SETTINGS before{};
  before.Size = sizeof(before);
  HwxGetLinkSettings(node_->AdapterHandle, &before);
  // If the adapter were already in MAC loopback, the change and the return to the old mode could
  // not be told apart.
  ASSERT_NE(before.LoopbackMode, HWX_LOOPBACK_MODE_MAC);
  // The list is global, so modes recorded before the call under test have to go.
  linkModes.clear();
  EXPECT_EQ(DiaxTestBcnRx(node_, nullptr, 1, &stop_), 0u);
  // Two link resets are expected, first into the preferred MAC loopback and then back to the mode
  // read before the test.
  EXPECT_EQ(linkModes,
            (std::vector<HWX_LOOPBACK_MODE>{HWX_LOOPBACK_MODE_MAC, before.LoopbackMode}));
}

// ---------------------------------------------------------------------------
// Flash test.

HWX_FLASH_INFORMATION flashInfo{};
HWX_STATUS FlashInfoOf(HWX_ADAPTER_HANDLE, HWX_FLASH_INFORMATION* out) {
  *out = flashInfo;
  return HWX_STATUS_SUCCESS;
}

// Address and Size describe the flash that the adapter reports, Slot is the status the family's
// test gives if it is called, and Answer is what the entry must return.
struct FlashCase {
  const char* Name;
  HWX_PHYSICAL_ADDRESS Address;
  UINT32 Size;
  HWX_STATUS Slot;
  bool SlotRuns;
  HWX_STATUS Answer;
};

TEST_F(EntryTest, FlashTestRunsTheFamilyOnlyOnAKnownFlash) {
  Install<&Table::DiaxFuncTestFlash>();
  adapter().NdiFunctions.HwxFuncGetFlashInfoStructure = FlashInfoOf;
  // An address of 0 and a size of 0 each end the test before the slot, with different statuses.
  // Both rows still load the slot with kFakeAnswer, so a call would show in the status too. In the
  // last row a family that answers not implemented counts as a pass.
  const FlashCase cases[] = {
      {"no flash window", 0, 0x100000, kFakeAnswer, false, kNotSupported},
      {"unknown part", 0xF0000000, 0, kFakeAnswer, false, kFlashTestFailed},
      {"known part", 0xF0000000, 0x100000, kFakeAnswer, true, kFakeAnswer},
      {"family without a test", 0xF0000000, 0x100000, HWX_STATUS_NOT_IMPLEMENTED, true, 0},
  };
  for (const FlashCase& c : cases) {
    recorder.calls.clear();
    flashInfo = {};
    flashInfo.FlashAddress = c.Address;
    flashInfo.ActualFlashSize = c.Size;
    recorder.answer = c.Slot;
    EXPECT_EQ(DiaxTestFlash(node_), c.Answer) << c.Name;
    EXPECT_EQ(recorder.Count(Index<&Table::DiaxFuncTestFlash>()), c.SlotRuns ? 1u : 0u) << c.Name;
    EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
  }
  EXPECT_STREQ(HwxGetStatusCodeDescription(kFlashTestFailed), "The flash test failed");
  Empty<&Table::DiaxFuncTestFlash>();
  // flashInfo still describes the known part of the last row. An empty slot is treated like a
  // family that answers not implemented, so the result is 0.
  EXPECT_EQ(DiaxTestFlash(node_), 0u);
}

// ---------------------------------------------------------------------------
// Timesync.

TEST_F(EntryTest, TimesyncLoopRunsTheModesSlotOnAFullTimesyncAdapter) {
  Install<&Table::DiaxFuncTestTimesyncMasterMode>();
  Install<&Table::DiaxFuncTestTimesyncSlaveMode>();
  DIAX_TIMESYNC_PARAMETERS parameters{};
  SetOffloads(HWX_OFFLOAD_TIMESYNC);  // without the full timesync bit
  // The TIMESYNC offload alone is not enough. The loop is refused although the slot for the mode
  // is installed.
  EXPECT_EQ(DiaxTestTimesyncLoop(node_, &parameters, &stop_), kNotSupported);
  EXPECT_TRUE(recorder.Of(Index<&Table::DiaxFuncTestTimesyncMasterMode>()).empty());

  SetOffloads(HWX_OFFLOAD_TIMESYNC_FULL);
  parameters.TimerResolution = {8, HWX_TIMESYNC_NANO_SECONDS};
  // Mode is still 0 from the initialisation, which selects the master slot. Setting it to 1 below
  // selects the slave slot.
  EXPECT_EQ(DiaxTestTimesyncLoop(node_, &parameters, &stop_), 0u);
  EXPECT_EQ(recorder.Count(Index<&Table::DiaxFuncTestTimesyncMasterMode>()), 1u);
  parameters.Mode = 1;
  EXPECT_EQ(DiaxTestTimesyncLoop(node_, &parameters, &stop_), 0u);
  EXPECT_EQ(recorder.Count(Index<&Table::DiaxFuncTestTimesyncSlaveMode>()), 1u);
  // Starts as master, so the slave value checked afterwards must have come from the adapter.
  HWX_TIMESYNC_MODE mode = HWX_TIMESYNC_MASTER;
  HwxGetTimesyncMode(node_->AdapterHandle, &mode);
  EXPECT_EQ(mode, HWX_TIMESYNC_SLAVE);
}

TEST_F(EntryTest, TimesyncLoopClearsATargetClockThatCannotBeSetUp) {
  Install<&Table::DiaxFuncTestTimesyncMasterMode>();
  SetOffloads(HWX_OFFLOAD_TIMESYNC_FULL);
  DIAX_TIMESYNC_PARAMETERS parameters{};
  parameters.TimerResolution = {8, HWX_TIMESYNC_NANO_SECONDS};
  parameters.UseTargetTimeClock = 1;
  // Both words are 0, so the clock has no period and cannot be set up. This does not fail the
  // test: the entry answers 0 and clears UseTargetTimeClock in the caller's own structure.
  parameters.TargetTimeClockSettings[0] = 0;  // no period
  parameters.TargetTimeClockSettings[1] = 0;
  EXPECT_EQ(DiaxTestTimesyncLoop(node_, &parameters, &stop_), 0u);
  EXPECT_EQ(parameters.UseTargetTimeClock, 0u);
}

// ---------------------------------------------------------------------------
// Link test and multi-queue receive.

TEST_F(EntryTest, LinkTestPreparesWithDefaultSettingsAndCallsItsSlot) {
  Install<&Table::DiaxFuncTestForLink>();
  InstallHw<&HwTable::HwxFuncResetLink>();
  recorder.answer = kFakeAnswer;
  EXPECT_EQ(DiaxTestForLink(node_, &stop_), kFakeAnswer);
  const auto calls = recorder.Of(Index<&Table::DiaxFuncTestForLink>());
  ASSERT_EQ(calls.size(), 1u);
  // The slot gets the stop flag and nothing else. The entry was given no link settings, and still
  // resets the link once before this call.
  EXPECT_EQ(calls[0].Arguments, Words{Word(&stop_)});
  EXPECT_EQ(calls[0].TestStatus, 1u);
  EXPECT_EQ(calls[0].StopFlag, 0u);
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetLink>()), 1u);
  EXPECT_EQ(DiaxTestForLink(nullptr, &stop_), 1u);
}

class MultiQueueTest : public EntryTest {
 protected:
  static constexpr UINT32 kQueues = 4;
  MultiQueueTest() {
    InstallHw<&HwTable::HwxFuncGetRxQueueCount>();
    // The reported count must match the length of the array allocated below, since the entries go
    // by the count when they index it.
    recorder.hwAnswers[HwIndex<&HwTable::HwxFuncGetRxQueueCount>()] = kQueues;
    node_->RxQueueStats = static_cast<DIAX_RX_QUEUE_STATS*>(
        _HwxAllocateMemory(kQueues * sizeof(DIAX_RX_QUEUE_STATS), __FILE__, __LINE__));
  }
  // Takes a copy of the flags of all the queues, so a test compares the whole state and notices a
  // change to a queue it did not name.
  std::vector<UINT8> Enabled() {
    std::vector<UINT8> enabled;
    for (UINT32 i = 0; i < kQueues; ++i) enabled.push_back(node_->RxQueueStats[i].Enabled);
    return enabled;
  }
};

TEST_F(MultiQueueTest, EnablesOneAllOrNoQueue) {
  // 2 enables that queue alone. Two values are no queue numbers: 0xFFFFFFFF enables all the queues
  // and 0xFFFFFFFE none of them.
  EXPECT_EQ(DiaxEnableMultiQueueReceiveOnQueue(node_, 2), 0u);
  EXPECT_EQ(Enabled(), (std::vector<UINT8>{0, 0, 1, 0}));
  EXPECT_EQ(DiaxEnableMultiQueueReceiveOnQueue(node_, 0xFFFFFFFF), 0u);
  EXPECT_EQ(Enabled(), (std::vector<UINT8>{1, 1, 1, 1}));
  EXPECT_EQ(DiaxEnableMultiQueueReceiveOnQueue(node_, 0xFFFFFFFE), 0u);
  EXPECT_EQ(Enabled(), (std::vector<UINT8>{0, 0, 0, 0}));
  // kQueues is 4, the first number past the last queue. It is refused with 1 and the flags stay as
  // they were.
  EXPECT_EQ(DiaxEnableMultiQueueReceiveOnQueue(node_, kQueues), 1u);
  EXPECT_EQ(Enabled(), (std::vector<UINT8>{0, 0, 0, 0}));
}

TEST_F(MultiQueueTest, CountsAndReceiveNeedQueues) {
  node_->RxQueueStats[3].PacketsReceived = 11;
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, 3), 11u);
  // The return value is a count and not a status, so a queue out of range reads as 0 packets.
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, kQueues), 0u);
  EXPECT_EQ(DiaxMultiQueueReceive(node_, nullptr, &stop_), 1u);  // none enabled
  DiaxEnableMultiQueueReceiveOnQueue(node_, 1);
  // The engine's receive body finds no link on this adapter.
  EXPECT_EQ(DiaxMultiQueueReceive(node_, nullptr, &stop_), HWX_STATUS_NO_LINK);
  // Queue 1 was the one enabled, yet the 11 packets of queue 3 are gone. The counters are cleared
  // for the other queues too, and even when the receive then fails for lack of a link.
  EXPECT_EQ(node_->RxQueueStats[3].PacketsReceived, 0u);  // cleared first
  EXPECT_EQ(DiaxMultiQueueReceive(node_, nullptr, nullptr), 1u);
}

}  // namespace
}  // namespace entrytest
