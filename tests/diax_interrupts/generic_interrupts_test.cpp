// The family-independent MSI and MSI-X pieces on port 0 of the simulated
// card: switching the delivery type, the MSI-X table and the MSI test.
#include <array>
#include <string>

#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "interrupttest.h"

namespace {

using interrupttest::InterruptNodeTest;
using interrupttest::kCause;
using interrupttest::kCauseSet;
using interrupttest::kMaskClear;
using interrupttest::kMaskSet;
using interrupttest::kMsi;
using interrupttest::kMsix;

// The control word is the upper half of the capability's first 32-bit word. MSI's enable bit 0
// therefore sits at bit 16, and MSI-X's enable bit 15 at bit 31.
constexpr UINT32 kMsiEnable = 1u << 16;
constexpr UINT32 kMsixEnable = 1u << 31;

class GenericInterruptsTest : public InterruptNodeTest {
 protected:
  // The tests use the message page and all 16 vectors without further checks, so missing ones end
  // a test here. The log is cleared last, so that the writes counted later are the test's own.
  void SetUp() override {
    ASSERT_NE(OpenWithDriver(), nullptr);
    DiaxSetExtendedInterruptCapabilities(node_);
    ASSERT_NE(node_->MsiTargetPage, nullptr);
    ASSERT_EQ(node_->MsiXVectorCount, 16u);
    machine_.log().Clear();
  }
  void TearDown() override { _DiaxFreeExtendedInterruptCapabilities(node_); }

  // The array holds one flag per bit of the cause register; a zero flag leaves that cause out.
  HWX_STATUS TestMsi(const std::array<UINT8, 32>& causes) {
    return _DiaxGenericTestMsiInterrupts(node_, kCause, kCauseSet, kMaskClear, kMaskSet,
                                         causes.data());
  }
  static std::array<UINT8, 32> Only(UINT32 bit) {
    std::array<UINT8, 32> causes{};
    causes[bit] = 1;
    return causes;
  }
  // The table accesses through BAR 3 since the log was cleared.
  size_t TableAccesses() {
    // Reads count as well as writes, because a table that is left alone must not even be read.
    size_t count = 0;
    for (const hwxsim::OperationKind kind :
         {hwxsim::OperationKind("mmio-read"), hwxsim::OperationKind("mmio-write")})
      for (const hwxsim::Operation& op : machine_.log().Select(kind, "nic0"))
        count += op.bar == hwxsim::t312::kMsixBar ? 1 : 0;
    return count;
  }
};

TEST_F(GenericInterruptsTest, AnEmptyCauseChoiceSwitchesToMsiWritesTheMessageAndRestoresAll) {
  // Config() gives the MSI control word, address low, address high and data at indexes 0 to 3, and
  // the MSI-X control word at index 4.
  const std::vector<UINT32> before = Config();
  EXPECT_EQ(TestMsi({}), HWX_STATUS_SUCCESS);
  const UINT64 address = node_->MsiTargetPhysicalAddress;
  // Each message word is written twice, first with the test's value and then with the saved one.
  // This happens even though no cause is chosen.
  EXPECT_EQ(ConfigWrites(kMsi + 4), (std::vector<UINT32>{static_cast<UINT32>(address), before[1]}));
  EXPECT_EQ(ConfigWrites(kMsi + 8),
            (std::vector<UINT32>{static_cast<UINT32>(address >> 32), before[2]}));
  EXPECT_EQ(ConfigWrites(kMsi + 12), (std::vector<UINT32>{0xBEEF, before[3]}));
  // MSI-X switched off, MSI on; then MSI-X restored before MSI.
  EXPECT_EQ(ConfigWrites(kMsix), (std::vector<UINT32>{before[4] & ~kMsixEnable, before[4]}));
  EXPECT_EQ(ConfigWrites(kMsi), (std::vector<UINT32>{before[0] | kMsiEnable, before[0]}));
  EXPECT_EQ(Config(), before);
  EXPECT_EQ(Messages(DIAX_DEBUG_MASK_TEST),
            "Entering Generic PCI-E MSI Interrupt Test\n"
            " Disabled MSIx in PCI Express\n"
            " Enabled MSI in PCI Express\n"
            " Restored original MSIx in PCI Express\n"
            " Restored original MSI in PCI Express\n");
}

TEST_F(GenericInterruptsTest, ControlWordThatNeverSticksCostsFiveWritesAndFiftyMilliseconds) {
  function(0).messageInterrupts()->FreezeControl(hwxsim::MessageMode::kMsi);
  const std::vector<UINT32> before = Config();
  UINT32 savedMsi = 0;
  UINT32 savedMsix = 0;
  const uint64_t start = Now();
  EXPECT_EQ(_DiaxGenericSetMsiTypeInterrupts(node_, TRUE, TRUE, &savedMsi, &savedMsix),
            HWX_STATUS_SUCCESS);
  const uint64_t elapsed = Now() - start;
  // 10 ms after every write that did not stick, the fifth included (the
  // virtual clock may run further on a loaded machine, never shorter).
  EXPECT_GE(elapsed, 50 * cardtest::kMillisecond);
  // Every attempt writes the same word. Giving up after the fifth is not reported as an error: the
  // status is success, and the saved word is the one read before the first attempt.
  EXPECT_EQ(ConfigWrites(kMsi), std::vector<UINT32>(5, before[0] | kMsiEnable));
  EXPECT_EQ(savedMsi, before[0]);
  EXPECT_EQ(Config(), before);
  const std::string lines = Messages(DIAX_DEBUG_MASK_TEST);
  for (int attempt = 0; attempt < 5; ++attempt)
    EXPECT_NE(lines.find("attempt " + std::to_string(attempt) + ", trying again\n"),
              std::string::npos);
  EXPECT_NE(lines.find(" MsgControl word didnt write line "), std::string::npos);
  EXPECT_NE(lines.find(" Enabled MSI in PCI Express\n"), std::string::npos);
}

TEST_F(GenericInterruptsTest, SwitchingToMsixAndRestoringWithoutOneSavedWord) {
  const std::vector<UINT32> before = Config();
  UINT32 savedMsi = 0;
  UINT32 savedMsix = 0;
  // The second argument picks MSI (TRUE) or MSI-X (FALSE). The third switches and saves (TRUE) or
  // restores from the saved words (FALSE).
  _DiaxGenericSetMsiTypeInterrupts(node_, FALSE, TRUE, &savedMsi, &savedMsix);
  EXPECT_EQ(Config()[0], before[0] & ~kMsiEnable);
  EXPECT_EQ(Config()[4], before[4] | kMsixEnable);
  // No saved MSI word: MSI stays as the switch left it.
  _DiaxGenericSetMsiTypeInterrupts(node_, FALSE, FALSE, nullptr, &savedMsix);
  EXPECT_EQ(Config()[0], before[0] & ~kMsiEnable);
  EXPECT_EQ(Config()[4], before[4]);
  // The restore can be done in two halves: a null pointer skips its own control word and leaves
  // the other one to be written.
  _DiaxGenericSetMsiTypeInterrupts(node_, FALSE, FALSE, &savedMsi, nullptr);
  EXPECT_EQ(Config(), before);
}

TEST_F(GenericInterruptsTest, FunctionWithoutCapabilitiesIsLeftAlone) {
  // An offset of 0 stands for a capability that the function does not have, and it makes both the
  // switch and the restore skip the configuration writes.
  node_->MsiCapabilityOffset = 0;
  node_->MsiXCapabilityOffset = 0;
  UINT32 saved = 0;
  EXPECT_EQ(_DiaxGenericSetMsiTypeInterrupts(node_, TRUE, TRUE, &saved, &saved),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(_DiaxGenericSetMsiTypeInterrupts(node_, TRUE, FALSE, &saved, &saved),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(machine_.log().Select("config-write", "nic0").empty());
}

TEST_F(GenericInterruptsTest, MsixTableIsProgrammedFromTheRecordsAndWrittenBack) {
  const std::vector<UINT32> before = MsixTable();
  // Four words for each of the 16 vectors. The filler shows that all 64 are overwritten with the
  // old table.
  std::vector<UINT32> saved(16 * 4, 0xDEAD);
  // A nonzero start value makes it visible that the set-up clears every slot.
  for (UINT32 vector = 0; vector < 16; ++vector) *node_->MsiXVectors[vector].Slot = 0x1234;
  _DiaxGenericSetupAndRestoreMsix(node_, saved.data(), TRUE);
  EXPECT_EQ(saved, std::vector<UINT32>(before.begin(), before.begin() + 64));
  const std::vector<UINT32> programmed = MsixTable();
  for (UINT32 vector = 0; vector < 16; ++vector) {
    SCOPED_TRACE(vector);
    const DIAX_MSIX_VECTOR& record = node_->MsiXVectors[vector];
    // An entry is address low, address high, data and vector control, where 0 means not masked.
    // The data has every bit set but the vector's own, so vector 3 gets 0xFFFFFFF7; it is never 0
    // and so differs from a cleared slot.
    EXPECT_EQ(
        std::vector<UINT32>(programmed.begin() + 4 * vector, programmed.begin() + 4 * vector + 4),
        (std::vector<UINT32>{static_cast<UINT32>(record.PhysicalAddress),
                             static_cast<UINT32>(record.PhysicalAddress >> 32), ~(1u << vector),
                             0}));
    EXPECT_EQ(*record.Slot, 0u);
  }
  _DiaxGenericSetupAndRestoreMsix(node_, saved.data(), FALSE);
  EXPECT_EQ(MsixTable(), before);
}

TEST_F(GenericInterruptsTest, WithoutVectorsTheMsixTableIsNotTouched) {
  // With a count of 0 the save buffer is not needed, which is why null can be passed both times.
  node_->MsiXVectorCount = 0;
  _DiaxGenericSetupAndRestoreMsix(node_, nullptr, TRUE);
  _DiaxGenericSetupAndRestoreMsix(node_, nullptr, FALSE);
  EXPECT_EQ(TableAccesses(), 0u);
}

TEST_F(GenericInterruptsTest, EveryCauseDeliversItsMessage) {
  std::array<UINT8, 32> all{};
  all.fill(1);
  const std::vector<UINT32> before = Config();
  EXPECT_EQ(TestMsi(all), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(), before);
  // Each chosen cause is triggered by a write of its own, so 32 flags give 32 writes and not one
  // combined mask.
  EXPECT_EQ(RegisterWrites(kCauseSet).size(), 32u);
}

TEST_F(GenericInterruptsTest, CauseOrMessageFaultsFailAndRestoreConfiguration) {
  struct Case {
    const char* name;
    hwxsim::T312InterruptFaults faults;
    const char* line;
  };
  // The first line prints the cause as a mask, 1 << 5 = 32. A dropped message leaves the slot at
  // 0000, and flipping bit 0 turns 0xBEEF into 0xBEEE.
  const Case cases[] = {
      {"unlatched",
       {.unlatchedCauses = 1u << 5},
       " MSI Interrupt Test: Failed. The ICR did not respond to the ICS trigger for bit 32\n"},
      {"dropped",
       {.messages = {.dropMsi = true}},
       " MSI Interrupt Test: Failed. Message Received/Expected 0000/BEEF\n"},
      {"wrong data",
       {.messages = {.dataFlip = 0x1}},
       " MSI Interrupt Test: Failed. Message Received/Expected "
       "BEEE/BEEF\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    model().SetInterruptFaults(0, test.faults);
    const std::vector<UINT32> before = Config();
    std::array<UINT8, 32> causes{};
    // Bit 6 is chosen too, so that a test which went on after the failure at bit 5 would show a
    // second write.
    causes[5] = causes[6] = 1;
    machine_.log().Clear();
    EXPECT_EQ(TestMsi(causes), DIAX_INTERRUPT_TEST_FAILED);
    // The log keeps the earlier cases' lines: this case's is the last.
    EXPECT_TRUE(Messages(DIAX_DEBUG_MASK_TEST_FAILURE).ends_with(test.line));
    // The test stopped at bit 5.
    EXPECT_EQ(RegisterWrites(kCauseSet), std::vector<UINT32>{1u << 5});
    EXPECT_EQ(Config(), before);
  }
}

}  // namespace
