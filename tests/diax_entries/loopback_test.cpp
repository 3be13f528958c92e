// The loopback entries and the preconfigured loopback tests on the simulated
// card, their slots replaced by recording fakes.
#include <array>

#include "entrytest.h"

namespace entrytest {
namespace {

using LoopbackEntry = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, UINT16, void*,
                                     DIAX_STOP_FLAG*, DIAX_TXRX_PARAMETERS);

// Slot and InstallSlot are plain pointers, so the table can be built before any fixture exists.
// Slot gives the index under which the recorder files a call, and InstallSlot is a member pointer
// that SetUp applies to the running test.
struct LoopbackCase {
  const char* Name;
  LoopbackEntry Entry;
  UINT32 (*Slot)();
  void (EntryTest::*InstallSlot)();
};

// A row must name the same table member for its Slot and its InstallSlot, and that member must be
// the one its Entry calls. With a mismatch the count of recorded calls would be 0 rather than 1.
// The array's length is deduced, so a new row needs no other change to run through the whole
// LoopbackTest suite.
const std::array kLoopbacks{
    LoopbackCase{"Mac", DiaxTestMacLoopback, Index<&Table::DiaxFuncTestMacLoopback>,
                 &EntryTest::Install<&Table::DiaxFuncTestMacLoopback>},
    LoopbackCase{"Phy", DiaxTestPhyLoopback, Index<&Table::DiaxFuncTestPhyLoopback>,
                 &EntryTest::Install<&Table::DiaxFuncTestPhyLoopback>},
    LoopbackCase{"PcsPhy", DiaxTestPcsPhyLoopback, Index<&Table::DiaxFuncTestPcsPhyLoopback>,
                 &EntryTest::Install<&Table::DiaxFuncTestPcsPhyLoopback>},
    LoopbackCase{"Switch", DiaxTestSwitchLoopback, Index<&Table::DiaxFuncTestSwitchLoopback>,
                 &EntryTest::Install<&Table::DiaxFuncTestSwitchLoopback>},
    LoopbackCase{"Tcvr", DiaxTestTcvrLoopback, Index<&Table::DiaxFuncTestTcvrLoopback>,
                 &EntryTest::Install<&Table::DiaxFuncTestTcvrLoopback>},
    LoopbackCase{"Mode", DiaxTestLoopback, Index<&Table::DiaxFuncTestLoopback>,
                 &EntryTest::Install<&Table::DiaxFuncTestLoopback>},
};

class LoopbackTest : public EntryTest, public ::testing::WithParamInterface<LoopbackCase> {
 protected:
  // Puts the recording fake in the slot of the current row before the test body starts. A test
  // that wants an empty slot has to clear the table afterwards.
  void SetUp() override { (this->*GetParam().InstallSlot)(); }
  // Calls the row's entry with fixed arguments, 12 and value_, which the first test looks for
  // again in the recorded call. Settings default to null, so the tests that leave them out also
  // show that the entry accepts that.
  HWX_STATUS Run(DIAX_TXRX_PARAMETERS parameters, HWX_LINK_SETTINGS* settings = nullptr) {
    return GetParam().Entry(node_, settings, 12, value_, &stop_, parameters);
  }
  // A marker whose bit pattern is compared and nothing more. It points at no object, so a fake
  // must not read through it.
  void* value_ = reinterpret_cast<void*>(0x5A5A);
};

TEST_P(LoopbackTest, ReadiesTheAdapterAndCallsItsSlotWithItsArguments) {
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.TxQueueNumber = 0;
  parameters.RxQueueNumber = 0;
  parameters.PacketSize = 777;
  HWX_LINK_SETTINGS settings{};
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  // An unusual status, so that finding it as the entry's answer shows that the slot's status comes
  // back unchanged.
  recorder.answer = 0xC86B7777;

  EXPECT_EQ(Run(parameters, &settings), 0xC86B7777);

  const UINT32 slot = GetParam().Slot();
  // An ASSERT, because the next line takes element 0 and would read past the end if the slot had
  // not been called.
  ASSERT_EQ(recorder.Count(slot), 1u);
  const Call call = recorder.Of(slot)[0];
  // Argument 0 belongs to the parameter block, whose content is compared here through Block. The
  // words from index 1 on are the remaining arguments in call order.
  EXPECT_EQ(call.Block.PacketSize, 777u);
  EXPECT_EQ(call.Arguments[1], Word(&settings));
  EXPECT_EQ(call.Arguments[2], 12u);
  EXPECT_EQ(call.Arguments[3], Word(value_));
  EXPECT_EQ(call.Arguments[4], Word(&stop_));
  // The same body serves all the rows, so the slot is compared at run time. The mode loopback is
  // the one whose slot is checked for a further word, the loopback mode.
  if (slot == Index<&Table::DiaxFuncTestLoopback>()) {
    EXPECT_EQ(call.Arguments[5], HWX_LOOPBACK_MODE_PHY);  // the settings' mode
  }
  // TestStatus and StopFlag in the record are the values at the time of the call. Together with
  // the idle status read from the node afterwards, they show that the entry marks the test as
  // running before the slot and takes the mark back on return.
  EXPECT_EQ(call.TestStatus, 1u);
  EXPECT_EQ(call.StopFlag, 0u);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
  // The reset comes before the slot.
  const auto slots = recorder.Slots();
  // front() and back() are undefined on an empty vector, so the test has to end here if nothing
  // was recorded.
  ASSERT_FALSE(slots.empty());
  EXPECT_EQ(slots.front(), HwIndex<&HwTable::HwxFuncResetAdapter>());
  // Being last means that no recorded call follows the slot. Calls between the reset and the slot
  // are allowed and stay unchecked.
  EXPECT_EQ(slots.back(), slot);
}

TEST_P(LoopbackTest, DontResetAdapterSkipsTheReset) {
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.DontResetAdapter = TRUE;
  EXPECT_EQ(Run(parameters), HWX_STATUS_SUCCESS);
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), 0u);
  EXPECT_EQ(recorder.Count(GetParam().Slot()), 1u);
}

TEST_P(LoopbackTest, AFailedValidationTurnsAPassIntoItsWarning) {
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.VerifyReceiveData = TRUE;
  // The counter goes up while the slot is running, so the entry can notice it only by looking
  // after the slot has returned. The slot itself still answers success, and the warning must come
  // from the entry.
  recorder.onCall = [](DIAX_ADAPTER_NODE* node) { node->DiagsStats.PacketsFailedValidation = 1; };
  EXPECT_EQ(Run(parameters), kPacketFailedValidation);
  EXPECT_STREQ(HwxGetStatusCodeDescription(kPacketFailedValidation), "Packet failed validation");
  // Without the switch the counter is not looked at.
  parameters.VerifyReceiveData = FALSE;
  // The onCall hook is still in place and raises the counter again, so VerifyReceiveData is the
  // single difference from the run above.
  EXPECT_EQ(Run(parameters), HWX_STATUS_SUCCESS);
}

// The warning never hides a failure: a slot that failed is the answer.
TEST_P(LoopbackTest, AFailedRunKeepsItsFailureOverTheValidationWarning) {
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.VerifyReceiveData = TRUE;
  recorder.onCall = [](DIAX_ADAPTER_NODE* node) { node->DiagsStats.PacketsFailedValidation = 1; };
  // The counter is 1 in both passes, just as in the test that expects the warning. The entry may
  // therefore replace a success with kPacketFailedValidation but not a failing status.
  for (const HWX_STATUS failure : {kMissingPacket, kLoopbackFailed}) {
    recorder.answer = failure;
    EXPECT_EQ(Run(parameters), failure);
  }
}

TEST_P(LoopbackTest, ClearStatsCountsClearsTheCountersBeforeTheSlot) {
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.ClearStatsCounts = TRUE;
  parameters.VerifyReceiveData = TRUE;
  // The fake slot leaves the counter alone. If this 3 survived until the validation check,
  // VerifyReceiveData would turn the pass into the warning, so a success shows that it was
  // cleared.
  node_->DiagsStats.PacketsFailedValidation = 3;  // left over from an earlier test
  EXPECT_EQ(Run(parameters), HWX_STATUS_SUCCESS);
}

TEST_P(LoopbackTest, ANullNodeAnswers1AndAnEmptySlotNotImplemented) {
  EXPECT_EQ(GetParam().Entry(nullptr, nullptr, 0, nullptr, &stop_, DIAX_TXRX_PARAMETERS{}),
            HWX_STATUS_INVALID_PARAMETER);
  // Replaces the whole table with null slots, including the one SetUp filled. The entry must find
  // that out before the call, and must still leave the node idle.
  node_->FunctionTable = {};
  EXPECT_EQ(Run(DIAX_TXRX_PARAMETERS{}), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
}

// The generator returns the row's Name, which becomes the end of the test's name, as in
// Entries/LoopbackTest.DontResetAdapterSkipsTheReset/Mac. Names must therefore be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Entries, LoopbackTest, ::testing::ValuesIn(kLoopbacks),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EntryTest, TheModeLoopbackTakesThePreferredModeWithoutSettings) {
  Install<&Table::DiaxFuncTestLoopback>();
  node_->PreferredLoopbackMode = HWX_LOOPBACK_MODE_SWITCH;
  // Settings and stop flag are both null and the entry still succeeds. With no settings to take a
  // mode from, word 5 of the slot's arguments comes from the node's PreferredLoopbackMode.
  EXPECT_EQ(DiaxTestLoopback(node_, nullptr, 0, nullptr, nullptr, DIAX_TXRX_PARAMETERS{}), 0u);
  ASSERT_EQ(recorder.Count(Index<&Table::DiaxFuncTestLoopback>()), 1u);
  EXPECT_EQ(recorder.Of(Index<&Table::DiaxFuncTestLoopback>())[0].Arguments[5],
            HWX_LOOPBACK_MODE_SWITCH);
}

TEST_F(EntryTest, TheTransceiverLoopbackTracesItsOwnLines) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY);
  Install<&Table::DiaxFuncTestTcvrLoopback>();
  // The null node produces the first expected line and the valid node the second. The messages are
  // read once after both calls, and the returned statuses do not matter here.
  DiaxTestTcvrLoopback(nullptr, nullptr, 0, nullptr, nullptr, DIAX_TXRX_PARAMETERS{});
  DiaxTestTcvrLoopback(node_, nullptr, 0, nullptr, nullptr, DIAX_TXRX_PARAMETERS{});
  const std::string lines = Messages(HWX_DEBUG_MASK_ENTRY);
  EXPECT_NE(lines.find("DiaxTestTcvrLoopback Adapter node is invalid\n"), std::string::npos);
  EXPECT_NE(lines.find("Calling DiaxFuncTestTcvrLoopback\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Preconfigured loopback tests.

TEST_F(EntryTest, PreconfiguredMacFallsBackToTheGenericTestWithThePreset) {
  Install<&Table::DiaxFuncPreconfiguredLoopbackTest>();
  Install<&Table::DiaxFuncTestMacLoopback>();
  // Answers are handed out in call order. The family's slot gets HWX_STATUS_NOT_IMPLEMENTED, which
  // sends the entry on to the generic MAC test, and that one gets the status the entry must
  // return.
  recorder.answers = {HWX_STATUS_NOT_IMPLEMENTED, 0xC86B7777};

  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr), 0xC86B7777);

  const auto family = recorder.Of(Index<&Table::DiaxFuncPreconfiguredLoopbackTest>());
  ASSERT_EQ(family.size(), 1u);
  // The family has one slot for its preconfigured tests, and the first argument tells it which one
  // is wanted.
  EXPECT_EQ(family[0].Arguments[0], DIAX_PRECONFIGURED_MAC_LOOPBACK);
  const auto generic = BlocksOf(Index<&Table::DiaxFuncTestMacLoopback>());
  ASSERT_EQ(generic.size(), 1u);
  // These numbers pin the preset that the entry fills in by itself, since the caller passes no
  // block. A change to the preset has to be made here too.
  EXPECT_EQ(generic[0].PacketsToSend, 50000u);
  EXPECT_EQ(generic[0].PacketSize, 1008u);
  EXPECT_EQ(generic[0].MinRandomPacketSize, 100u);
  EXPECT_EQ(generic[0].MaxRandomPacketSize, 1024u);
  EXPECT_EQ(generic[0].PacketFormat, 0xFFFFFFFFFF020001u);
  EXPECT_TRUE(generic[0].VerifyReceiveData);
  EXPECT_TRUE(generic[0].ContinueOnMissingPacket);
  EXPECT_FALSE(generic[0].DontResetAdapter);
}

TEST_F(EntryTest, PreconfiguredMacKeepsTheFamilysOwnAnswer) {
  Install<&Table::DiaxFuncPreconfiguredLoopbackTest>();
  Install<&Table::DiaxFuncTestMacLoopback>();
  recorder.answer = 0xC86B7777;
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr), 0xC86B7777);
  // Both slots would give the same answer, so the status alone cannot tell which of them was used.
  // The count shows that a family answer other than not implemented, even a failing one, ends the
  // matter.
  EXPECT_EQ(recorder.Count(Index<&Table::DiaxFuncTestMacLoopback>()), 0u);
}

TEST_F(EntryTest, PreconfiguredTestsRefuseAMissingOrRaisedStopFlag) {
  Install<&Table::DiaxFuncTestMacLoopback>();
  stop_ = 1;
  // The flag stays raised for the first and the third call, the second passes none at all, and the
  // third also lacks a node. The empty record below means that not even a reset took place.
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr), 1u);
  EXPECT_EQ(DiaxPreconfiguredPcsPhyLoopbackTest(node_, nullptr, nullptr), 1u);
  EXPECT_EQ(DiaxPreconfiguredTsoTest(nullptr, &stop_), 1u);
  EXPECT_TRUE(recorder.calls.empty());
}

struct MediaCase {
  HWX_MEDIA_TYPE Media;
  UINT32 (*Slot)();
};

TEST_F(EntryTest, PreconfiguredPhyTakesTheTransceiverLoopbackOnFibre) {
  // With this slot recorded, hwAnswers can choose the media type that the entry is told.
  InstallHw<&HwTable::HwxFuncGetMediaType>();
  Install<&Table::DiaxFuncTestPhyLoopback>();
  Install<&Table::DiaxFuncTestTcvrLoopback>();
  // An empty family slot makes the entry fall through to its generic tests, which is where the
  // media type matters.
  Empty<&Table::DiaxFuncPreconfiguredLoopbackTest>();
  for (const MediaCase& media :
       {MediaCase{HWX_MEDIA_TYPE_FIBER, Index<&Table::DiaxFuncTestTcvrLoopback>},
        MediaCase{HWX_MEDIA_TYPE_COPPER, Index<&Table::DiaxFuncTestPhyLoopback>}}) {
    recorder.calls.clear();
    recorder.hwAnswers[HwIndex<&HwTable::HwxFuncGetMediaType>()] = media.Media;
    EXPECT_EQ(DiaxPreconfiguredPhyLoopbackTest(node_, &stop_, nullptr), 0u);
    EXPECT_EQ(recorder.Count(media.Slot()), 1u) << media.Media;
    // The sum over both slots is 1, so the slot that was not expected has not run in addition to
    // the right one.
    EXPECT_EQ(recorder.Count(Index<&Table::DiaxFuncTestPhyLoopback>()) +
                  recorder.Count(Index<&Table::DiaxFuncTestTcvrLoopback>()),
              1u);
  }
}

struct PreferredCase {
  HWX_LOOPBACK_MODE Mode;
  UINT32 (*Slot)();
};

// A family that lists the MAC loopback test alone.
HWX_STATUS ListsMacLoopback(DIAX_ADAPTER_NODE*, UINT32* count, UINT32* list) {
  list[0] = DIAX_TEST_MAC_LOOPBACK;
  *count = 1;
  return HWX_STATUS_SUCCESS;
}

TEST_F(EntryTest, PreconfiguredLoopbackFollowsThePreferredMode) {
  const NormalMode normal;
  // Set by hand instead of through Install, because the entry needs a filled list and not just a
  // status.
  node_->FunctionTable.DiaxFuncGetSupportedTests = ListsMacLoopback;
  Install<&Table::DiaxFuncTestPhyLoopback>();
  Install<&Table::DiaxFuncTestTcvrLoopback>();
  Install<&Table::DiaxFuncTestSwitchLoopback>();
  Install<&Table::DiaxFuncTestMacLoopback>();
  Empty<&Table::DiaxFuncPreconfiguredLoopbackTest>();
  // On copper the PHY preset ends in the PHY slot, as the fibre test above shows. That is why the
  // transceiver mode is expected there as well.
  InstallHw<&HwTable::HwxFuncGetMediaType>();  // copper
  for (const PreferredCase& preferred :
       {PreferredCase{HWX_LOOPBACK_MODE_PHY, Index<&Table::DiaxFuncTestPhyLoopback>},
        PreferredCase{HWX_LOOPBACK_MODE_TRANSCEIVER, Index<&Table::DiaxFuncTestPhyLoopback>},
        PreferredCase{HWX_LOOPBACK_MODE_SWITCH, Index<&Table::DiaxFuncTestSwitchLoopback>},
        PreferredCase{HWX_LOOPBACK_MODE_MAC, Index<&Table::DiaxFuncTestMacLoopback>}}) {
    recorder.calls.clear();
    node_->PreferredLoopbackMode = preferred.Mode;
    EXPECT_EQ(DiaxPreconfiguredLoopbackTest(node_, &stop_), 0u);
    EXPECT_EQ(recorder.Count(preferred.Slot()), 1u) << preferred.Mode;
  }
  // The MAC test only where the adapter lists it.
  Empty<&Table::DiaxFuncGetSupportedTests>();
  recorder.calls.clear();
  // The preferred mode is still MAC from the last pass of the loop and the MAC slot is still
  // installed. What has gone is the list that names the MAC test, and that alone turns the answer
  // into not implemented.
  EXPECT_EQ(DiaxPreconfiguredLoopbackTest(node_, &stop_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(recorder.Of(Index<&Table::DiaxFuncTestMacLoopback>()).empty());
}

TEST_F(EntryTest, TsoTestRunsTheLoopbackWithTsoAndPutsTheOffloadModeBack) {
  Install<&Table::DiaxFuncTestLoopback>();
  InstallHw<&HwTable::HwxFuncSetTxDescriptorType>();
  // RSS alone is the mode in force before the test, and it is the mode that must be back at the
  // end.
  SetOffloads(HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSS, HWX_OFFLOAD_RSS);
  UINT32 maximum = 0;
  HwxGetMaxPacketSize(node_->AdapterHandle, &maximum);

  EXPECT_EQ(DiaxPreconfiguredTsoTest(node_, &stop_), 0u);

  const auto blocks = BlocksOf(Index<&Table::DiaxFuncTestLoopback>());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].PacketFormat, 0xFFFFFFFFFF060001u);
  EXPECT_EQ(blocks[0].MinRandomPacketSize, 64u);
  // The upper size is the adapter's own maximum, read above, and not a fixed number.
  EXPECT_EQ(blocks[0].MaxRandomPacketSize, maximum);
  EXPECT_EQ(blocks[0].PacketVerifyPercentage, 0u);
  EXPECT_EQ(blocks[0].EnableOffloads, HWX_OFFLOAD_TSO);
  EXPECT_TRUE(blocks[0].DontResetAdapter);
  const auto modes = recorder.Of(HwIndex<&HwTable::HwxFuncSetOffloadMode>());
  // The first change switches to TSO for the run and the second returns to RSS. A third one, or a
  // missing second, would fail here before the elements are read.
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].Arguments[0], HWX_OFFLOAD_TSO);
  EXPECT_EQ(modes[1].Arguments[0], HWX_OFFLOAD_RSS);
  // Asks the adapter itself, so the restored mode has to have taken effect and not merely been
  // requested.
  EXPECT_EQ(HwxGetOffloadMode(node_->AdapterHandle), HWX_OFFLOAD_RSS);
  const auto descriptors = recorder.Of(HwIndex<&HwTable::HwxFuncSetTxDescriptorType>());
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ(descriptors[0].Arguments[0], HWX_DESC_ADVANCED);
  // The test resets the adapter once itself, the loopback not again.
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), 1u);
}

}  // namespace
}  // namespace entrytest
