// Initialisation of a switch-host endpoint: refused I/O mode, the NVM-only
// initialisation with its PEP number, BAR 4 access and the register rule,
// the VPD's forms, switch register 3, full initialisation marked stopped, and
// what a failed initialisation gives back.
#include <gtest/gtest.h>

#include <string>

#include "brasktest.h"
#include "hwx/hwxcodes.h"

namespace brask_init {

using brasktest::BraskTest;
using hwxsim::SwitchHostFunction;
using hwxsim::SwitchHostModel;
using hwxsim::SwitchHostPep;

class BraskInit : public BraskTest {};

TEST_F(BraskInit, IoModeIsRefusedBeforeAnythingIsTaken) {
  Build();
  // Taken after Build, so mappings made while the library starts are not counted against the
  // adapter.
  const UINT32 mappings = platformtest::MappingsInUse();
  for (const UINT32 flags : {0x2u, 0x4u}) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(0, flags, &handle), HWX_STATUS_INVALID_PARAMETER) << flags;
    // Compared before any handle is released, so the refused call itself has to leave no mapping
    // behind.
    EXPECT_EQ(platformtest::MappingsInUse(), mappings);
    // A failed call may still have stored a handle, which is then the test's to release.
    if (handle != nullptr) HwxReleaseAdapter(handle);
  }
}

TEST_F(BraskInit, NvmInitialisationEndsAfterThePepNumber) {
  SwitchHostFunction endpoint{.pepNumber = 12};
  // Function 0 has BAR 4 access and PEP number 12; function 1 is the one without BAR 4.
  Build(brasktest::WithFunctions({endpoint, {.bar4 = false}}));
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  const HWX_ADAPTER_STRUCTURE& adapter = *handle;
  EXPECT_EQ(adapter.HwxMacType, HWX_MAC_TYPE_BRASK_PF);
  EXPECT_EQ(Family(handle).PepNumber, 12);
  // No queues and no transmit control structures, since these flags leave out HWX_INIT_FLAG_TXRX.
  EXPECT_EQ(Family(handle).NumberOfTxQueues, 0u);
  EXPECT_EQ(Family(handle).TxControl, nullptr);
  EXPECT_TRUE(Family(handle).IsBar4Enabled);
  EXPECT_NE(adapter.GlobalRegisterSet, nullptr);
  EXPECT_EQ(adapter.EepromInfo.Type, HWX_EEPROM_NONE);
  // The shared code's queue limit is filled in even though no queues were set up.
  EXPECT_EQ(Shared(handle).mac.max_queues, 128);
  UINT8 pep = 0;
  EXPECT_EQ(HwxGetPepNumber(handle, &pep), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pep, 12);
  // Stopping reports success here without changing the adapter.
  EXPECT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(adapter.AdapterStopped) << "stop touches only fully initialised adapters";

  // Without BAR 4 access: no switch space, and every BAR 4 register refused.
  HWX_ADAPTER_HANDLE second = Open(1);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(Family(second).IsBar4Enabled);
  EXPECT_EQ(second->GlobalRegisterSet, nullptr);
  UINT32 value = 0;
  // Register numbers from 0x80000000 belong to BAR 4. Reads and writes both have to be refused
  // with a status, as there is no mapping to reach.
  EXPECT_EQ(HwxReadMacRegister32(second, 0x80000003, &value), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwxWriteMacRegister32(second, 0x80000000, 1), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
}

TEST_F(BraskInit, RegisterNumbersReachTheirSpaceOrAreRefused) {
  struct Case {
    UINT32 index;
    HWX_STATUS status;
    int bar;  // where the write lands; -1: nowhere
    uint64_t offset;
  };
  // On a chip the number counts dwords. 0xFFFFF * 4 = 0x3FFFFC is the last dword of a 4 MB BAR 0,
  // and 0xFFFFFF * 4 = 0x3FFFFFC the last of a 64 MB BAR 4; the next number after each has to be
  // refused.
  const std::vector<Case> chip = {{0x000FFFFF, 0, 0, 0x3FFFFC},
                                  {0x00100000, HWX_STATUS_INVALID_MAC_REGISTER, -1, 0},
                                  {0x80FFFFFF, 0, 4, 0x3FFFFFC},
                                  {0x81000000, HWX_STATUS_INVALID_MAC_REGISTER, -1, 0}};
  // On an FPGA the BAR 4 number is the byte offset itself.
  const std::vector<Case> fpga = {{0x80000010, 0, 4, 0x10},
                                  {0x83FFFFFC, 0, 4, 0x3FFFFFC},
                                  {0x84000000, HWX_STATUS_INVALID_MAC_REGISTER, -1, 0}};
  Build();
  for (const bool isFpga : {false, true}) {
    // The adapter of the previous round is released first, so that the Open below initialises a
    // new one and picks up the changed FPGA setting.
    platformtest::ReleaseAdapters();
    model_->Poke(0, SwitchHostModel::kFpga, isFpga ? 1 : 0);
    HWX_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Shared(handle).fpga, isFpga);
    for (const Case& c : isFpga ? fpga : chip) {
      // Cleared for each case, so the writes found afterwards come from this one register access.
      machine_.log().Clear();
      EXPECT_EQ(HwxWriteMacRegister32(handle, c.index, 0x5A), c.status) << std::hex << c.index;
      if (c.bar >= 0)
        EXPECT_EQ(WritesTo(0, c.bar, c.offset), 1u) << std::hex << c.index;
      else
        EXPECT_TRUE(machine_.log().Select(hwxsim::OperationKind("mmio-write")).empty());
    }
  }
}

TEST_F(BraskInit, PepNumberFromEachVpdForm) {
  struct Case {
    const char* name;
    SwitchHostFunction function;
    bool vpdStalls;
    // The number initialisation stores; 255 stands for none.
    UINT8 pep;
    // What HwxGetPepNumber returns once the adapter is open.
    HWX_STATUS read;
  };
  const std::vector<Case> cases = {
      {"one digit and a NUL", {.pepNumber = 7}, false, 7, HWX_STATUS_SUCCESS},
      {"two digits", {.pepNumber = 12}, false, 12, HWX_STATUS_SUCCESS},
      {"end tag before VP", {.pep = SwitchHostPep::kNone}, false, 255,
       HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE},
      {"length past the VPD space", {.pep = SwitchHostPep::kCorrupt}, false, 255,
       HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE},
      {"VPD never completes", {.pepNumber = 3}, true, 255, HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE},
  };
  // All cases share one card, with the case's index as its function number.
  std::vector<SwitchHostFunction> functions;
  for (const Case& c : cases) functions.push_back(c.function);
  Build(brasktest::WithFunctions(functions));
  for (UINT32 function = 0; function < cases.size(); ++function) {
    const Case& c = cases[function];
    // Set before Open because the PEP number is read during initialisation. The switch belongs to
    // the model and not to a function, so each case sets it anew.
    model_->SetVpdNeverCompletes(c.vpdStalls);
    HWX_ADAPTER_HANDLE handle = Open(function);
    // An unreadable PEP number does not fail the initialisation; it shows up later, when the
    // number is asked for.
    ASSERT_NE(handle, nullptr) << c.name;
    EXPECT_EQ(Family(handle).PepNumber, c.pep) << c.name;
    // A value no case uses, so the last check can tell that a failed call left the output alone.
    UINT8 pep = 99;
    EXPECT_EQ(HwxGetPepNumber(handle, &pep), c.read) << c.name;
    EXPECT_EQ(pep, c.read == HWX_STATUS_SUCCESS ? c.pep : 99) << c.name;
  }
  // Asks function 1, whose VPD was readable above, so the stall alone accounts for the failure.
  // The low-level read reports it as a missing capability.
  model_->SetVpdNeverCompletes(true);
  UINT8 pep = 0;
  EXPECT_EQ(_HwxBraskReadVpdCapabilityData(brasktest::Location(6, 1), SwitchHostModel::kVpdCapability,
                                           0, 1, &pep),
            HWX_STATUS_PCI_CAPABILITY_NOT_FOUND);
}

TEST_F(BraskInit, FullInitialisationPreparesSwitchRegister3AndMarksTheAdapterStopped) {
  Build({}, true);
  struct Case {
    // The value switch register 3 holds when full initialisation begins.
    UINT32 before;
    // The values expected to be written to that register, in order.
    std::vector<UINT32> written;
  };
  // From 0x4 the register is written 0x0 and then 0x8. At 0xC, with bit 3 already set, it must not
  // be written at all.
  for (const Case& c : {Case{0x4, {0x0, 0x8}}, Case{0xC, {}}}) {
    // An adapter opened with the NVM flags serves to put the starting value in place, and is
    // released before the one under test is opened.
    HWX_ADAPTER_HANDLE probe = Open(0);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(HwxWriteMacRegister32(probe, 0x80000003, c.before), HWX_STATUS_SUCCESS);
    HwxReleaseAdapter(probe);
    // Drops the probe's own write, which went to the same register.
    machine_.log().Clear();
    HWX_ADAPTER_HANDLE handle = Open(0, brasktest::kFullFlags);
    ASSERT_NE(handle, nullptr);
    // Register 3 is at byte offset 3 * 4 = 12 of BAR 4. The values are kept in log order, so the
    // sequence is checked as well as the final state.
    std::vector<UINT32> written;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      if (op.bar == 4 && op.address == 12) written.push_back(static_cast<UINT32>(op.value));
    EXPECT_EQ(written, c.written) << std::hex << c.before;
    // Full initialisation leaves the adapter marked stopped until it is started.
    EXPECT_TRUE(handle->AdapterStopped);
    EXPECT_EQ(Family(handle).NumberOfTxQueues, 128u);
    EXPECT_EQ(handle->MaxPacketSize, 15360u);
    EXPECT_EQ(handle->OffloadInfo.SupportedOffload, 0x010020DDu);
    // Released so that the next case starts from an adapter initialised afresh.
    HwxReleaseAdapter(handle);
  }
}

TEST_F(BraskInit, FirstStartProgramsTheVlanTable) {
  Build({}, true);
  HWX_ADAPTER_HANDLE handle = Open(0, brasktest::kFullFlags);
  ASSERT_NE(handle, nullptr);
  // Initialisation leaves the adapter stopped, so this is its first start.
  HwxStartAdapter(handle);
  // The range 0x14000 to 0x1407F is 128 dwords of 32 bits, 4096 in all, as many as there are VLAN
  // IDs. The two ends stand for the whole.
  EXPECT_EQ(model_->Peek(0, 0x14000), 0xFFFFFFFFu);
  EXPECT_EQ(model_->Peek(0, 0x1407F), 0xFFFFFFFFu);
  // The mask limits the check to bit 7; the register's other bits may have any value.
  EXPECT_EQ(model_->Peek(0, 0x20C7) & 0x80, 0x80u);
}

TEST_F(BraskInit, AFailedInitialisationGivesBackItsMappings) {
  Build({}, true);
  const UINT32 mappings = platformtest::MappingsInUse();
  // The size is one transmit control structure for each of the 128 queues, which aims the refusal
  // at that array. It has to follow any change to the queue count or the structure.
  machine_.RefuseAllocations(128 * sizeof(BRASK_TX_CONTROL_STRUCT));
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Initialize(0, brasktest::kFullFlags, &handle), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  // A handle stored despite the failure is released before the count, so the comparison covers
  // everything the attempt mapped.
  if (handle != nullptr) HwxReleaseAdapter(handle);
  EXPECT_EQ(platformtest::MappingsInUse(), mappings);
}

}  // namespace brask_init
