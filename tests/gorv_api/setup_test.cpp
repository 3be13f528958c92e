// The set-up of a port's record: the refusals, what init_device FALSE and
// TRUE leave in the tables, and each parameter step's answers and messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gorvcardtest.h"
#include "hwx/hwx.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_nvm.h"
#include "taviids.h"

namespace gorv_setup_test {

using ::testing::HasSubstr;

// A T123 port: a family that has all four tables.
using namespace taviids;

// Compares bytes, so it covers a table of function pointers without naming its slots: an empty
// slot is a null pointer, all zero bytes on the platforms this runs on. One filled slot makes the
// answer false.
bool IsBlank(const void* data, size_t size) {
  const auto* bytes = static_cast<const UINT8*>(data);
  return std::all_of(bytes, bytes + size, [](UINT8 byte) { return byte == 0; });
}

bool TablesEmpty(const gorv_hw& hw) {
  return IsBlank(&hw.mac.ops, sizeof hw.mac.ops) && IsBlank(&hw.phy.ops, sizeof hw.phy.ops) &&
         IsBlank(&hw.nvm.ops, sizeof hw.nvm.ops) && IsBlank(&hw.mbx.ops, sizeof hw.mbx.ops);
}

// The tests share a T123 card and listen to two kinds of message: the detail ones carry the
// errors, the entry ones the order of the calls.
class GorvSetupTest : public gorvtest::GorvCardTest {
 protected:
  void SetUp() override {
    Build({.device = kT123});
    HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL | HWX_DEBUG_MASK_ENTRY);
  }
  // Register accesses the card has seen.
  size_t Accesses() {
    // Counts mapped register reads and writes only, from the start of the log, so tests compare it
    // with an earlier count.
    return machine_.log().Select("mmio-read").size() + machine_.log().Select("mmio-write").size();
  }
};

TEST_F(GorvSetupTest, AnUnknownDeviceIdInstallsNothing) {
  gorv_hw hw = Record();
  // The ID is changed after the record is made, so everything else in it is valid and the refusal
  // can only come from the ID.
  hw.device_id = 0x1B19;
  MarkMessages();
  EXPECT_EQ(gorv_setup_init_funcs(&hw, true), GORV_ERR_MAC);
  EXPECT_TRUE(TablesEmpty(hw));
  // The type stays at gorv_undefined, so the record carries no half-finished choice of family.
  EXPECT_EQ(hw.mac.type, gorv_undefined);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_setup_init_funcs: ERROR: MAC type could not be set properly.\n"));
}

TEST_F(GorvSetupTest, UnmappedRegistersInstallNothing) {
  gorv_hw hw = Record();
  hw.hw_addr = nullptr;
  MarkMessages();
  EXPECT_EQ(gorv_setup_init_funcs(&hw, true), GORV_ERR_CONFIG);
  EXPECT_TRUE(TablesEmpty(hw));
  // The type is known even though the call failed, which shows the order: first the MAC type, then
  // the check for mapped registers, then the tables.
  EXPECT_EQ(hw.mac.type, gorv_T123);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_setup_init_funcs: ERROR: Registers not mapped\n"));
}

TEST_F(GorvSetupTest, WithoutInitDeviceTheGenericTablesAreInstalledAndNothingIsTouched) {
  gorv_hw hw = Record();
  // Taken after Record, so the comparison covers the set-up call alone.
  const size_t before = Accesses();
  EXPECT_EQ(gorv_setup_init_funcs(&hw, false), GORV_OK);
  EXPECT_EQ(Accesses(), before);
  EXPECT_EQ(hw.mac.type, gorv_T123);
  // The family's set-up installs only the parameter steps; the other MAC
  // slots are the generic ones, and those the generic filler leaves stay
  // empty.
  EXPECT_EQ(hw.mac.ops.init_params, gorv_init_mac_params_T121);
  EXPECT_EQ(hw.mac.ops.get_link_up_info, gorv_null_link_info);
  EXPECT_EQ(hw.mac.ops.check_mng_mode, gorv_null_mng_mode);
  EXPECT_EQ(hw.mac.ops.read_mac_addr, gorv_read_mac_addr_generic);
  // Null slots are normal at this stage, so code that calls a slot directly, not through its
  // wrapper, must test it first.
  EXPECT_EQ(hw.mac.ops.id_led_init, nullptr);
  EXPECT_EQ(hw.mac.ops.acquire_swfw_sync, nullptr);
  // The generic NVM slots: no NVM until the family's set-up runs.
  EXPECT_EQ(hw.nvm.ops.read, gorv_null_read_nvm);
  EXPECT_EQ(hw.nvm.ops.write, gorv_null_write_nvm);
  EXPECT_EQ(hw.nvm.ops.reload, gorv_reload_nvm_generic);
  EXPECT_EQ(hw.nvm.ops.get_protected_blocks, nullptr);
  // Still 0, whereas a set-up with true leaves 10 here: the value comes from the steps that did
  // not run.
  EXPECT_EQ(hw.nvm.semaphore_delay, 0u);

  // A read and a write of an NVM that is not there: never success, nothing
  // touched.
  UINT16 words[2] = {0x1111, 0x2222};
  // The slots are filled with null operations, and these answer an error of their own. The buffer
  // is preset so that a read that wrote to it would show.
  EXPECT_EQ(gorv_read_nvm(&hw, 0, 2, words), GORV_ERR_NVM_NOT_SUPPORTED);
  EXPECT_EQ(gorv_write_nvm(&hw, 0, 2, words), GORV_ERR_NVM_NOT_SUPPORTED);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(words[1], 0x2222);
  EXPECT_EQ(Accesses(), before);
  // Here the slot is empty, so the wrapper itself answers GORV_ERR_CONFIG, unlike the read and
  // write above, whose answer comes from the null operations.
  EXPECT_EQ(gorv_get_protected_blocks(&hw, nullptr, nullptr, gorv_block_all, nullptr, 0),
            GORV_ERR_CONFIG);
}

TEST_F(GorvSetupTest, WithInitDeviceTheFourStepsRunInOrder) {
  gorv_hw hw = Record();
  MarkMessages();
  EXPECT_EQ(gorv_setup_init_funcs(&hw, true), GORV_OK);
  EXPECT_EQ(hw.nvm.semaphore_delay, 10u);
  const std::string entries = Messages(HWX_DEBUG_MASK_ENTRY);
  // The generic fillers come first and the family's function after them, so that its pointers
  // replace the generic ones. The parameter steps then run as MAC, NVM, PHY and mailbox.
  const std::vector<std::string> order = {"Entering gorv_setup_init_funcs",
                                          "Entering gorv_set_mac_type",
                                          "Entering gorv_init_mac_ops_generic",
                                          "Entering gorv_init_phy_ops_generic",
                                          "Entering gorv_init_nvm_ops_generic",
                                          "Entering gorv_init_mbx_ops_generic",
                                          "Entering gorv_init_function_pointers_T121",
                                          "Entering gorv_init_mac_params_T121",
                                          "Entering gorv_init_nvm_params_T121",
                                          "Entering gorv_init_phy_params_T121",
                                          "Entering gorv_init_mbx_params_pf"};
  size_t at = 0;
  for (const std::string& entry : order) {
    // Each search starts where the last entry was found, so a call that ran too early is not found
    // and fails the test. Other entries may lie in between.
    at = entries.find(entry, at);
    ASSERT_NE(at, std::string::npos) << entry;
  }
}

// A parameter step's slot, as a test installs it.
GORV_STATUS StepFails(gorv_hw*) { return GORV_ERR_PHY; }
GORV_STATUS StepPasses(gorv_hw*) { return GORV_OK; }

// Runs the four steps through the same three states: slot empty, slot failing, slot passing.
TEST_F(GorvSetupTest, EachStepAnswersItsSlotAndNamesAnEmptyOrFailingOne) {
  using Slot = GORV_STATUS (**)(gorv_hw*);
  // A row holds the step, a function that gives the address of its slot, and the exact message for
  // an empty and for a failing slot. The address is needed because the test writes the slot
  // between the calls.
  const std::vector<std::tuple<const char*, GORV_STATUS (*)(gorv_hw*), Slot (*)(gorv_hw&),
                               std::string, std::string>>
      cases = {
          {"mac", gorv_init_mac_params, [](gorv_hw& hw) { return &hw.mac.ops.init_params; },
           "gorv_init_mac_params: mac.init_mac_params was NULL\n",
           "gorv_init_mac_params: MAC Initialization Error\n"},
          {"nvm", gorv_init_nvm_params, [](gorv_hw& hw) { return &hw.nvm.ops.init_params; },
           "gorv_init_nvm_params: nvm.init_nvm_params was NULL\n",
           "gorv_init_nvm_params: NVM Initialization Error\n"},
          {"phy", gorv_init_phy_params, [](gorv_hw& hw) { return &hw.phy.ops.init_params; },
           "gorv_init_phy_params: phy.init_phy_params was NULL\n",
           "gorv_init_phy_params: PHY Initialization Error\n"},
          {"mbx", gorv_init_mbx_params, [](gorv_hw& hw) { return &hw.mbx.ops.init_params; },
           "gorv_init_mbx_params: mbx.init_mbx_params was NULL\n",
           "gorv_init_mbx_params: Mailbox Initialization Error\n"},
      };
  for (const auto& [name, step, slot, empty, failed] : cases) {
    SCOPED_TRACE(name);
    // A zeroed record without a card is enough, as a step touches only its slot.
    gorv_hw hw{};
    MarkMessages();
    EXPECT_EQ(step(&hw), GORV_ERR_CONFIG);
    // Compared as a whole, not searched for, so a second message would fail as well.
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL), empty);
    *slot(hw) = StepFails;
    MarkMessages();
    // GORV_ERR_PHY is expected from the MAC, NVM and mailbox steps too, which shows that the
    // slot's answer is passed on and not replaced.
    EXPECT_EQ(step(&hw), GORV_ERR_PHY);
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL), failed);
    *slot(hw) = StepPasses;
    MarkMessages();
    EXPECT_EQ(step(&hw), GORV_OK);
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL), "");
  }
}

}  // namespace gorv_setup_test
