// The 10G interrupt tests (slots 23 and 86) on port 0 of the simulated card
// and of its first-generation form.
#include <string>

#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "interrupttest.h"
#include "merx/merx_d.h"
#include "module3/module3.h"

namespace {

using interrupttest::InterruptNodeTest;
using interrupttest::kCauseSet;
using interrupttest::kGeneralControl;

constexpr UINT32 kMsixControlBits = 0xC0000010;
constexpr UINT32 kMsiControlBit = 1u << 30;
constexpr UINT16 kT311Device = 0x7301;

class MerxInterruptsTest : public InterruptNodeTest {
 protected:
  void Open(UINT16 device = 0) {
    hwxsim::T312Config config;
    if (device != 0) config.device = device;
    ASSERT_NE(OpenWithDriver(config), nullptr);
    before_ = Config();
    table_ = MsixTable();
  }
  // Configuration space and the MSI-X table as they began, the node's
  // interrupt records freed.
  void ExpectRestored() {
    EXPECT_EQ(Config(), before_);
    EXPECT_EQ(MsixTable(), table_);
    EXPECT_EQ(node_->MsiXVectors, nullptr);
    EXPECT_EQ(node_->MsiXTargetPage, nullptr);
    EXPECT_EQ(node_->MsiTargetPage, nullptr);
    EXPECT_EQ(node_->MsiXVectorCount, 0u);
  }
  std::string Failures() { return Messages(DIAX_DEBUG_MASK_TEST_FAILURE); }
  std::string Progress() { return Messages(DIAX_DEBUG_MASK_TEST); }
  // The driver refuses the nth DMA allocation after the test's reset of the
  // adapter (the first reset sets up what later ones take, so the second's
  // count is the test's).
  void FailAllocationAfterReset(unsigned nth) {
    hwxsim::KernelSupportDriver& driver = machine_.kernelDriver();
    HwxResetAdapter(node_->AdapterHandle);
    const uint64_t before = driver.dmaAllocations();
    HwxResetAdapter(node_->AdapterHandle);
    driver.FailDmaAllocation(static_cast<unsigned>(driver.dmaAllocations() - before) + nth);
  }
  bool Has(const std::string& lines, const std::string& line) {
    return lines.find(line) != std::string::npos;
  }

  std::vector<UINT32> before_;
  std::vector<UINT32> table_;
};

TEST_F(MerxInterruptsTest, InterruptTestFiresTheChosenCausesByMsi) {
  Open();
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  std::vector<UINT32> fired;
  for (UINT32 bit = 0; bit < 20; ++bit) fired.push_back(1u << bit);
  fired.push_back(1u << 30);
  EXPECT_EQ(RegisterWrites(kCauseSet), fired);
  // Bit 30 of 0x898 set around the test only.
  const std::vector<UINT32> control = RegisterWrites(kGeneralControl);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_NE(control[0] & kMsiControlBit, 0u);
  EXPECT_EQ(Peek(kGeneralControl) & kMsiControlBit, 0u);
  EXPECT_TRUE(Has(Progress(), "Resetting Adapter to put into known state.\n"));
  ExpectRestored();
}

TEST_F(MerxInterruptsTest, InterruptTestFailures) {
  struct Case {
    const char* name;
    hwxsim::T312InterruptFaults faults;
    const char* line;
  };
  const Case cases[] = {
      {"unlatched",
       {.unlatchedCauses = 1u << 7},
       "The ICR did not respond to the ICS trigger for bit 128\n"},
      {"dropped", {.messages = {.dropMsi = true}}, "Message Received/Expected 0000/BEEF\n"},
      {"wrong data", {.messages = {.dataFlip = 0x10}}, "Message Received/Expected BEFF/BEEF\n"},
  };
  Open();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    model().SetInterruptFaults(0, test.faults);
    EXPECT_EQ(DiaxTestAdapterInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
    EXPECT_TRUE(Failures().ends_with(test.line));
    EXPECT_EQ(Peek(kGeneralControl) & kMsiControlBit, 0u);
    ExpectRestored();
  }
}

TEST_F(MerxInterruptsTest, InterruptTestWithoutTheMsiPagePasses) {
  Open();
  // The MSI-X page is the first allocation after the reset, the MSI page the
  // second.
  FailAllocationAfterReset(2);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Has(Progress(), "MSI test is unsupported.\n"));
  EXPECT_TRUE(RegisterWrites(kCauseSet).empty());
  ExpectRestored();
}

TEST_F(MerxInterruptsTest, MsixTestDeliversEveryVectorAndAutoClears) {
  Open();
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  std::vector<UINT32> fired;
  for (UINT32 vector = 0; vector < 16; ++vector) fired.push_back(1u << vector);
  EXPECT_EQ(RegisterWrites(kCauseSet), fired);
  EXPECT_TRUE(Has(Progress(), "16 MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n"));
  EXPECT_FALSE(Has(Failures(), "Failed"));
  EXPECT_EQ(Peek(kGeneralControl) & kMsixControlBits, 0u);
  ExpectRestored();
}

// The MSI-X test puts back the causes that auto-clear and the mask, and the
// interrupt test clears the auto-clear register itself: run after the MSI-X
// test or the register test (whose last pattern stays in 0x810), the
// interrupt test still finds every cause it fires.
TEST_F(MerxInterruptsTest, TheInterruptTestPassesAfterTheMsixAndRegisterTests) {
  constexpr UINT32 kAutoClear = 0x810, kMaskSet = 0x880;
  Open();
  const UINT32 autoClear = Peek(kAutoClear), mask = Peek(kMaskSet);
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kAutoClear), autoClear);
  EXPECT_EQ(Peek(kMaskSet), mask);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS) << Failures();
  UINT32 failed = 0;
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestAdapterRegisters(node_, &failed, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS) << Failures();
}

TEST_F(MerxInterruptsTest, MsixTestFailures) {
  struct Case {
    const char* name;
    hwxsim::T312InterruptFaults faults;
    const char* line;
  };
  const Case cases[] = {
      {"vector 5 dropped",
       {.messages = {.droppedVectors = 1u << 5}},
       "Message Received/Expected 55555555/FFFFFFDF\n"},
      {"wrong data",
       {.messages = {.dataFlip = 0x100}},
       "Message Received/Expected FFFFFEFE/FFFFFFFE\n"},
      {"no auto-clear",
       {.noAutoClear = true},
       "Vectors test 16 out of 16. InterruptRegister = 0x0000ffff (should be 0).\n"},
  };
  Open();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    model().SetInterruptFaults(0, test.faults);
    EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
    const std::string failures = Failures();
    EXPECT_TRUE(Has(failures, test.line));
    EXPECT_TRUE(Has(failures, "MSI-X Interrupt Test:  Failed Auto-Clear test.\n"));
    EXPECT_EQ(Peek(kGeneralControl) & kMsixControlBits, 0u);
    ExpectRestored();
  }
  // The failing vector's table entry and the pending bits are dumped.
  EXPECT_TRUE(Has(Failures(), " MSI-X Table Entry 5 = "));
  EXPECT_TRUE(Has(Failures(), " MSI-X Pending Bits = "));
}

TEST_F(MerxInterruptsTest, MsixTestKeepsToTheVectorsTheControlWordAnnounces) {
  Open();
  function(0).messageInterrupts()->AnnounceVectors(8);
  before_ = Config();
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(RegisterWrites(kCauseSet).size(), 8u);
  EXPECT_TRUE(Has(Progress(), "8 MSIx vectors enabled by PCI-E 0x72"));
  ExpectRestored();
}

TEST_F(MerxInterruptsTest, MsixTestWithoutVectorRecordsIsNotSupported) {
  Open();
  FailAllocationAfterReset(1);
  machine_.log().Clear();
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_TRUE(RegisterWrites(kGeneralControl).empty());
  ExpectRestored();
}

TEST_F(MerxInterruptsTest, FirstGenerationBodyPassesAndFailsAsTheCards) {
  Open(kT311Device);
  ASSERT_EQ(HwxGetMacType(node_->AdapterHandle), HWX_MAC_TYPE_MERX_T311);
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Has(Progress(), "Starting auto-clear test\n"));
  EXPECT_EQ(Peek(kGeneralControl) & kMsixControlBits, 0u);
  ExpectRestored();
  // The delivery pass visits every vector after a failure and skips the
  // auto-clear pass.
  model().SetInterruptFaults(0, {.messages = {.droppedVectors = 1u << 2}});
  machine_.log().Clear();
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
  EXPECT_EQ(RegisterWrites(kCauseSet).size(), 16u);
  EXPECT_TRUE(Has(Failures(), "Message Received/Expected 00000000/FFFFFFFB\n"));
  EXPECT_EQ(Progress().find("Starting auto-clear test\n"),
            Progress().rfind("Starting auto-clear test\n"));
  ExpectRestored();
  // A cause that never latches.
  model().SetInterruptFaults(0, {.unlatchedCauses = 1u << 3});
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
  EXPECT_TRUE(Has(Failures(),
                  " MSI-X Interrupt Test: Failed. EICR is 00000000 but Expected "
                  "00000008\n"));
  ExpectRestored();
}

}  // namespace
