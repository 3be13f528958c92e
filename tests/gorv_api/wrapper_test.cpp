// The slot wrappers: each answers its slot's result when the slot is filled
// and its own answer (or nothing) when it is empty; the two wrappers with a
// rule; the null operations leave their out-parameters alone.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "module0/gorv_shared_dispatch.h"

namespace gorv_wrapper_test {

// Calls of the test's slots.
int slotCalls = 0;
// What the test's slots answer.
constexpr GORV_STATUS kSlotAnswer = 7;

// A generic lambda without captures converts to a function pointer, and the open parameter list
// lets one lambda fit slots with different arguments. The first parameter must be the record. The
// counter is a global, so nothing has to be captured.
constexpr auto kStatusSlot = [](gorv_hw*, auto...) {
  ++slotCalls;
  return kSlotAnswer;
};
// The return type has to match the slot's exactly for the conversion to a function pointer, so
// slots without a result and slots that answer a bool need a lambda of their own.
constexpr auto kVoidSlot = [](gorv_hw*, auto...) { ++slotCalls; };
constexpr auto kTrueSlot = [](gorv_hw*, auto...) {
  ++slotCalls;
  return true;
};

// One row of the table below. The test calls run on an empty record first, then install, then run
// again, so install must fill exactly the slot that the wrapper uses.
struct WrapperCase {
  const char* name;
  // The empty slot's answer; none for a wrapper without a result.
  std::optional<GORV_STATUS> empty;
  // Both members are plain function pointers, so the lambdas in the table cannot capture. What
  // they pass on has to be a constant, a local of their own or one of the globals below.
  void (*install)(gorv_hw&);
  // The wrapper's answer (0 for one without a result).
  GORV_STATUS (*run)(gorv_hw&);
};

// Arguments for the wrappers that want a pointer. The test's slots ignore them, so their contents
// do not matter and the rows can share them.
UINT8 address[6] = {};
UINT16 word = 0;
gorv_nvm_protected_block block = {};

// A new wrapper needs one row here and no new test. The second entry is what the wrapper answers
// with an empty slot: 0 where a missing operation is harmless to the caller, GORV_ERR_CONFIG where
// it is refused. Wrappers without a result use the comma operator to give 0 after the call, and
// check_mng_mode turns its bool into kSlotAnswer or 0 so that it fits the same comparison.
const std::vector<WrapperCase> kWrappers = {
    // MAC table.
    {"get_bus_info", 0, [](gorv_hw& hw) { hw.mac.ops.get_bus_info = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_get_bus_info(&hw); }},
    {"clear_vfta", std::nullopt, [](gorv_hw& hw) { hw.mac.ops.clear_vfta = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_clear_vfta(&hw), 0; }},
    {"write_vfta", std::nullopt, [](gorv_hw& hw) { hw.mac.ops.write_vfta = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_write_vfta(&hw, 1, 2), 0; }},
    {"update_mc_addr_list", std::nullopt,
     [](gorv_hw& hw) { hw.mac.ops.update_mc_addr_list = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_update_mc_addr_list(&hw, address, 1), 0; }},
    {"check_for_link", GORV_ERR_CONFIG,
     [](gorv_hw& hw) { hw.mac.ops.check_for_link = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_check_for_link(&hw); }},
    {"check_mng_mode", 0, [](gorv_hw& hw) { hw.mac.ops.check_mng_mode = kTrueSlot; },
     [](gorv_hw& hw) { return gorv_check_mng_mode(&hw) ? kSlotAnswer : 0; }},
    {"reset_hw", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.mac.ops.reset_hw = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_reset_hw(&hw); }},
    {"init_hw", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.mac.ops.init_hw = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_init_hw(&hw); }},
    {"setup_link", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.mac.ops.setup_link = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_setup_link(&hw); }},
    {"get_link_up_info", GORV_ERR_CONFIG,
     [](gorv_hw& hw) { hw.mac.ops.get_link_up_info = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_get_speed_and_duplex(&hw, &word, &word); }},
    {"setup_led", 0, [](gorv_hw& hw) { hw.mac.ops.setup_led = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_setup_led(&hw); }},
    {"cleanup_led", 0, [](gorv_hw& hw) { hw.mac.ops.cleanup_led = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_cleanup_led(&hw); }},
    {"blink_led", 0, [](gorv_hw& hw) { hw.mac.ops.blink_led = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_blink_led(&hw); }},
    {"id_led_init", 0, [](gorv_hw& hw) { hw.mac.ops.id_led_init = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_id_led_init(&hw); }},
    {"led_on", 0, [](gorv_hw& hw) { hw.mac.ops.led_on = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_led_on(&hw); }},
    {"led_off", 0, [](gorv_hw& hw) { hw.mac.ops.led_off = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_led_off(&hw); }},
    {"config_collision_dist", std::nullopt,
     [](gorv_hw& hw) { hw.mac.ops.config_collision_dist = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_config_collision_dist(&hw), 0; }},
    {"rar_set", 0, [](gorv_hw& hw) { hw.mac.ops.rar_set = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_rar_set(&hw, address, 3); }},
    {"validate_mdi_setting", 0, [](gorv_hw& hw) { hw.mac.ops.validate_mdi_setting = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_validate_mdi_setting(&hw); }},
    {"get_mac_addr", std::nullopt, [](gorv_hw& hw) { hw.mac.ops.get_mac_addr = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_get_mac_addr(&hw, address), 0; }},
    {"clear_hw_cntrs", std::nullopt, [](gorv_hw& hw) { hw.mac.ops.clear_hw_cntrs = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_clear_hw_cntrs(&hw), 0; }},
    {"set_obff_timer", 0, [](gorv_hw& hw) { hw.mac.ops.set_obff_timer = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_set_obff_timer(&hw, 100); }},
    {"get_thermal_sensor_data", 0,
     [](gorv_hw& hw) { hw.mac.ops.get_thermal_sensor_data = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_get_thermal_sensor_data(&hw); }},
    {"init_thermal_sensor_thresh", 0,
     [](gorv_hw& hw) { hw.mac.ops.init_thermal_sensor_thresh = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_init_thermal_sensor_thresh(&hw); }},
    {"power_up_serdes", std::nullopt, [](gorv_hw& hw) { hw.mac.ops.power_up_serdes = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_power_up_fiber_serdes_link(&hw), 0; }},
    {"shutdown_serdes", std::nullopt, [](gorv_hw& hw) { hw.mac.ops.shutdown_serdes = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_shutdown_fiber_serdes_link(&hw), 0; }},
    // PHY table.
    {"check_polarity", 0, [](gorv_hw& hw) { hw.phy.ops.check_polarity = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_check_polarity(&hw); }},
    {"check_reset_block", 0, [](gorv_hw& hw) { hw.phy.ops.check_reset_block = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_check_reset_block(&hw); }},
    {"read_reg", 0, [](gorv_hw& hw) { hw.phy.ops.read_reg = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_read_phy_reg(&hw, 1, &word); }},
    {"write_reg", 0, [](gorv_hw& hw) { hw.phy.ops.write_reg = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_write_phy_reg(&hw, 1, 2); }},
    {"acquire", 0, [](gorv_hw& hw) { hw.phy.ops.acquire = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_acquire_phy(&hw); }},
    {"release", std::nullopt, [](gorv_hw& hw) { hw.phy.ops.release = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_release_phy(&hw), 0; }},
    {"cfg_on_link_up", 0, [](gorv_hw& hw) { hw.phy.ops.cfg_on_link_up = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_cfg_on_link_up(&hw); }},
    {"get_cable_length", 0, [](gorv_hw& hw) { hw.phy.ops.get_cable_length = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_get_cable_length(&hw); }},
    {"get_info", 0, [](gorv_hw& hw) { hw.phy.ops.get_info = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_get_phy_info(&hw); }},
    {"reset", 0, [](gorv_hw& hw) { hw.phy.ops.reset = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_phy_hw_reset(&hw); }},
    {"commit", 0, [](gorv_hw& hw) { hw.phy.ops.commit = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_phy_commit(&hw); }},
    {"set_d0_lplu_state", 0, [](gorv_hw& hw) { hw.phy.ops.set_d0_lplu_state = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_set_d0_lplu_state(&hw, true); }},
    {"set_d3_lplu_state", 0, [](gorv_hw& hw) { hw.phy.ops.set_d3_lplu_state = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_set_d3_lplu_state(&hw, false); }},
    {"power_down", std::nullopt, [](gorv_hw& hw) { hw.phy.ops.power_down = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_power_down_phy(&hw), 0; }},
    // NVM table.
    {"validate", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.nvm.ops.validate = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_validate_nvm_checksum(&hw); }},
    {"update", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.nvm.ops.update = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_update_nvm_checksum(&hw); }},
    {"reload", std::nullopt, [](gorv_hw& hw) { hw.nvm.ops.reload = kVoidSlot; },
     [](gorv_hw& hw) { return gorv_reload_nvm(&hw), 0; }},
    {"read", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.nvm.ops.read = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_read_nvm(&hw, 0, 1, &word); }},
    // A write into nothing is no success.
    {"write", GORV_ERR_CONFIG, [](gorv_hw& hw) { hw.nvm.ops.write = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_write_nvm(&hw, 0, 1, &word); }},
    {"get_protected_block_size", GORV_ERR_CONFIG,
     [](gorv_hw& hw) { hw.nvm.ops.get_protected_block_size = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_get_protected_block_size(&hw, &block, nullptr, 0); }},
    {"get_protected_blocks", GORV_ERR_CONFIG,
     [](gorv_hw& hw) { hw.nvm.ops.get_protected_blocks = kStatusSlot; },
     [](gorv_hw& hw) {
       // A local count gives the wrapper a valid place for its result. The test's slot never
       // writes to it, so only the returned status matters.
       UINT16 count = 0;
       return gorv_get_protected_blocks(&hw, nullptr, &count, gorv_block_all, nullptr, 0);
     }},
    {"read_protected_blocks", GORV_ERR_CONFIG,
     [](gorv_hw& hw) { hw.nvm.ops.read_protected_blocks = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_read_protected_blocks(&hw, &block, 1, nullptr, 0); }},
    {"write_protected_blocks", GORV_ERR_CONFIG,
     [](gorv_hw& hw) { hw.nvm.ops.write_protected_blocks = kStatusSlot; },
     [](gorv_hw& hw) { return gorv_write_protected_blocks(&hw, &block, 1, nullptr, 0); }},
};

TEST(GorvWrappers, EveryWrapperRunsItsSlotOrGivesItsOwnAnswer) {
  for (const WrapperCase& c : kWrappers) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row, so a slot filled by an earlier row cannot answer for this one.
    gorv_hw hw{};
    slotCalls = 0;
    // Run before the slot is installed. Beyond the answer, this shows that the wrapper tests its
    // slot for null, since calling it would crash.
    const GORV_STATUS empty = c.run(hw);
    EXPECT_EQ(slotCalls, 0);
    // For a wrapper without a result the returned 0 is only filler from the table, so it is not
    // compared.
    if (c.empty) {
      EXPECT_EQ(empty, *c.empty);
    }
    c.install(hw);
    const GORV_STATUS filled = c.run(hw);
    // The counter was 0 after the empty run, so 1 means that this run called the slot exactly
    // once. A wrapper that used another slot would find it empty and leave the counter at 0.
    EXPECT_EQ(slotCalls, 1);
    if (c.empty) {
      // 7 differs from what each row gives for an empty slot when that is 0, so a wrapper that ran
      // its slot but dropped the result would fail here. For the rows without a result the count
      // above is the whole check.
      EXPECT_EQ(filled, kSlotAnswer);
    }
  }
}

// This wrapper does not fit the table because it uses two slots in different tables: power_up of
// the PHY, and setup_link of the MAC. The three parts cover the link slot alone, both slots, and
// neither.
TEST(GorvWrappers, PowerUpOfThePhyAlwaysSetsUpTheLink) {
  gorv_hw hw{};
  hw.mac.ops.setup_link = kStatusSlot;
  slotCalls = 0;
  gorv_power_up_phy(&hw);
  // The PHY's slot is empty here, yet the link is still set up: the second call does not depend on
  // the first.
  EXPECT_EQ(slotCalls, 1);
  hw.phy.ops.power_up = kVoidSlot;
  slotCalls = 0;
  gorv_power_up_phy(&hw);
  // One call for each slot. The count shows that both ran, but not which came first.
  EXPECT_EQ(slotCalls, 2);
  // Neither slot: nothing runs.
  gorv_hw blank{};
  slotCalls = 0;
  gorv_power_up_phy(&blank);
  EXPECT_EQ(slotCalls, 0);
}

// A filled slot takes the place of the wrapper's own way of reading the address from the
// registers. The record here has no mapped registers, so the answer can only come from the slot.
TEST(GorvWrappers, TheMacAddressComesFromTheSlotWhenItIsFilled) {
  gorv_hw hw{};
  hw.mac.ops.read_mac_addr = kStatusSlot;
  slotCalls = 0;
  EXPECT_EQ(gorv_read_mac_addr(&hw), kSlotAnswer);
  EXPECT_EQ(slotCalls, 1);
}

TEST(GorvWrappers, NullOperationsLeaveTheirOutParametersAlone) {
  gorv_hw hw{};
  // Fills the MAC and NVM tables with the generic functions and null operations. The calls below
  // therefore reach a function, and do not take the wrappers' route for an empty slot.
  gorv_init_mac_ops_generic(&hw);
  gorv_init_nvm_ops_generic(&hw);
  UINT16 speed = 0x1234;
  UINT16 duplex = 0x5678;
  // With an empty slot this wrapper answers GORV_ERR_CONFIG; with the null operation it answers
  // GORV_OK and still writes nothing. Success therefore does not promise a speed or duplex, and a
  // caller has to preset both variables.
  EXPECT_EQ(gorv_get_speed_and_duplex(&hw, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 0x1234);
  EXPECT_EQ(duplex, 0x5678);
  UINT16 led = 0x9ABC;
  // Called straight through the slot, which is allowed only because the generic filler has just
  // set it. It too answers success and leaves the word alone.
  EXPECT_EQ(hw.nvm.ops.valid_led_default(&hw, &led), GORV_OK);
  EXPECT_EQ(led, 0x9ABC);
  UINT8 mac[6] = {1, 2, 3, 4, 5, 6};
  // The address is an input here but the output of the call that follows, so the same array serves
  // to show that the latter does not write its first byte.
  EXPECT_EQ(gorv_null_rar_set(&hw, mac, 0), GORV_OK);
  gorv_null_mac_addr(&hw, mac);
  EXPECT_EQ(mac[0], 1);
  // The null operation answers false, the same as the wrapper does for an empty slot, so a caller
  // cannot tell the two apart.
  EXPECT_FALSE(gorv_check_mng_mode(&hw));
  EXPECT_EQ(gorv_set_obff_timer(&hw, 5), GORV_OK);
}

}  // namespace gorv_wrapper_test
