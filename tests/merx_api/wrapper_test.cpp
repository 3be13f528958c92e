// The public wrappers of the operation tables: each calls its own slot with
// the record and its arguments, and answers a fixed value when the slot is
// empty; the PHY wrappers' identification rules.
#include <gtest/gtest.h>

#include <type_traits>

#include "module3/merx_shared_dispatch.h"
#include "platformtest.h"

namespace {

// What every slot stub answers, and what a case reports for a wrapper that
// returns nothing.
constexpr INT64 kStubAnswer = 7;
// Must differ from kStubAnswer and from every wrapper's fixed answer, because
// EachWrapperCallsItsOwnSlotWithTheRecord also uses it to recognise the wrappers that return
// nothing.
constexpr INT64 kNoValue = -1000;

// The stubs are plain static functions with no state of their own, so all of them record into
// these two globals. They have to be cleared before a call that is to be counted.
int stubCalls = 0;
merx_hw* stubRecord = nullptr;

// Only the specialisation below has a body. A slot whose function does not take the record first
// therefore fails to compile in the case list; bypass_valid_rd is such a slot and has its own
// test.
template <typename Slot>
struct StubOf;
// Splits a slot's type into its result and the arguments after the record, so Call gets exactly
// the slot's signature and can be stored without a cast.
template <typename R, typename... A>
struct StubOf<R (*)(merx_hw*, A...)> {
  // The arguments after the record are unnamed and ignored; ArgumentsReachTheSlotAtTheirWidths
  // looks at what some wrappers pass.
  static R Call(merx_hw* hw, A...) {
    ++stubCalls;
    stubRecord = hw;
    // For a void slot the return statement is dropped at compile time. Otherwise 7 is cast to the
    // slot's own result type, be it a status, an enum or a number.
    if constexpr (!std::is_void_v<R>) return static_cast<R>(kStubAnswer);
  }
};

// Puts the stub of its type into one slot of one table of the record.
template <auto Table, auto Slot>
void Install(merx_hw* hw) {
  // Table selects the member of the record, such as mac or phy, and Slot the function pointer
  // within its ops. The reference matters: a copy would leave the record's slot empty.
  auto& slot = (hw->*Table).ops.*Slot;
  // decltype of a reference is a reference type, which StubOf would not match, hence
  // remove_reference_t.
  slot = &StubOf<std::remove_reference_t<decltype(slot)>>::Call;
}

// Arguments the cases pass; their values do not matter here.
UINT8 bytes[8];
UINT16 word;
UINT32 dword;
bool flag;
merx_link_speed speed;
merx_eeprom_protected_block block;

// One wrapper under test. install and call are plain function pointers, so the lambdas that the
// macros supply may not capture: they work on the record they are given and on the globals above.
struct WrapperCase {
  const char* name;
  void (*install)(merx_hw*);
  INT64 (*call)(merx_hw*);
  INT64 empty;  // the answer with the slot empty
};

// The table name is used twice, as the member of merx_hw and inside the type name: mac gives
// merx_hw::mac and merx_mac_operations. A table whose two names do not match this way cannot be
// used here. Widening each result to INT64 lets statuses, enums and numbers share one list.
#define MERX_CASE(table, slot, empty, ...)                               \
  WrapperCase {                                                          \
#slot, Install < &merx_hw::table, &merx_##table##_operations::slot>, \
        [](merx_hw * hw) -> INT64 { return __VA_ARGS__; }, empty         \
  }
// For wrappers that return nothing. The lambda answers kNoValue after the call, and the same value
// is the expected answer for the empty slot, so these cases really test that the call returns and
// whether the stub ran.
#define MERX_VOID_CASE(table, slot, ...)                                       \
  WrapperCase {                                                                \
#slot, Install<&merx_hw::table, &merx_##table##_operations::slot>,           \
        [](merx_hw* hw) -> INT64 {                                               \
          __VA_ARGS__;                                                           \
          return kNoValue;                                                       \
        },                                                                       \
        kNoValue \
  }
#define NA MERX_OP_NOT_AVAILABLE

// Both loops below run over this list, so a wrapper is covered by them only if it has a row. Most
// rows expect MERX_OP_NOT_AVAILABLE from an empty slot. The exceptions are get_media_type with the
// unknown media, get_supported_physical_layer with 0 and setup_internal_link, where an empty slot
// counts as success. PHY identify and reset are tested separately because they depend on the PHY
// type.
const WrapperCase kCases[] = {
    MERX_CASE(mac, init_hw, NA, merx_init_hw(hw)),
    MERX_CASE(mac, reset_hw, NA, merx_reset_hw(hw)),
    MERX_CASE(mac, start_hw, NA, merx_start_hw(hw)),
    MERX_CASE(mac, clear_hw_cntrs, NA, merx_clear_hw_cntrs(hw)),
    MERX_VOID_CASE(mac, enable_relaxed_ordering, merx_enable_relaxed_ordering(hw)),
    MERX_CASE(mac, get_media_type, merx_media_type_unknown, merx_get_media_type(hw)),
    MERX_CASE(mac, get_supported_physical_layer, 0, merx_get_supported_physical_layer(hw)),
    MERX_CASE(mac, get_mac_addr, NA, merx_get_mac_addr(hw, bytes)),
    MERX_CASE(mac, get_san_mac_addr, NA, merx_get_san_mac_addr(hw, bytes)),
    MERX_CASE(mac, set_san_mac_addr, NA, merx_set_san_mac_addr(hw, bytes)),
    MERX_CASE(mac, get_device_caps, NA, merx_get_device_caps(hw, &word)),
    MERX_CASE(mac, get_wwn_prefix, NA, merx_get_wwn_prefix(hw, &word, &word)),
    MERX_CASE(mac, get_fcoe_boot_status, NA, merx_get_fcoe_boot_status(hw, &word)),
    MERX_CASE(mac, stop_adapter, NA, merx_stop_adapter(hw)),
    MERX_CASE(mac, get_bus_info, NA, merx_get_bus_info(hw)),
    MERX_CASE(mac, read_analog_reg8, NA, merx_read_analog_reg8(hw, 1, bytes)),
    MERX_CASE(mac, write_analog_reg8, NA, merx_write_analog_reg8(hw, 1, 2)),
    MERX_CASE(mac, enable_rx_dma, NA, merx_enable_rx_dma(hw, 1)),
    MERX_CASE(mac, disable_sec_rx_path, NA, merx_disable_sec_rx_path(hw)),
    MERX_CASE(mac, enable_sec_rx_path, NA, merx_enable_sec_rx_path(hw)),
    MERX_CASE(mac, acquire_swfw_sync, NA, merx_acquire_swfw_semaphore(hw, 8)),
    MERX_VOID_CASE(mac, release_swfw_sync, merx_release_swfw_semaphore(hw, 8)),
    MERX_VOID_CASE(mac, init_swfw_sync, merx_init_swfw_semaphore(hw)),
    MERX_VOID_CASE(mac, disable_tx_laser, merx_disable_tx_laser(hw)),
    MERX_VOID_CASE(mac, enable_tx_laser, merx_enable_tx_laser(hw)),
    MERX_VOID_CASE(mac, flap_tx_laser, merx_flap_tx_laser(hw)),
    MERX_CASE(mac, setup_link, NA, merx_setup_link(hw, 0x80, true)),
    MERX_CASE(mac, setup_mac_link, NA, merx_setup_mac_link(hw, 0x80, true)),
    MERX_CASE(mac, check_link, NA, merx_check_link(hw, &speed, &flag, false)),
    MERX_CASE(mac, get_link_capabilities, NA, merx_get_link_capabilities(hw, &speed, &flag)),
    MERX_VOID_CASE(mac, set_rate_select_speed, merx_set_rate_select_speed(hw, 0x20)),
    MERX_CASE(mac, led_on, NA, merx_led_on(hw, 1)),
    MERX_CASE(mac, led_off, NA, merx_led_off(hw, 1)),
    MERX_CASE(mac, blink_led_start, NA, merx_blink_led_start(hw, 1)),
    MERX_CASE(mac, blink_led_stop, NA, merx_blink_led_stop(hw, 1)),
    MERX_CASE(mac, set_rar, NA, merx_set_rar(hw, 1, bytes, 0, 1)),
    MERX_CASE(mac, clear_rar, NA, merx_clear_rar(hw, 1)),
    MERX_CASE(mac, insert_mac_addr, NA, merx_insert_mac_addr(hw, bytes, 0)),
    MERX_CASE(mac, set_qpart, NA, merx_set_qpart(hw, 1, 2)),
    MERX_CASE(mac, set_qpart_san_mac, NA, merx_set_qpart_san_mac(hw, 2)),
    MERX_CASE(mac, clear_qpart, NA, merx_clear_qpart(hw, 1, 2)),
    MERX_CASE(mac, init_rx_addrs, NA, merx_init_rx_addrs(hw)),
    MERX_CASE(mac, update_uc_addr_list, NA, merx_update_uc_addr_list(hw, bytes, 1, nullptr)),
    MERX_CASE(mac, update_mc_addr_list, NA, merx_update_mc_addr_list(hw, bytes, 1, nullptr, true)),
    MERX_CASE(mac, enable_mc, NA, merx_enable_mc(hw)),
    MERX_CASE(mac, disable_mc, NA, merx_disable_mc(hw)),
    MERX_CASE(mac, clear_vfta, NA, merx_clear_vfta(hw)),
    MERX_CASE(mac, set_vfta, NA, merx_set_vfta(hw, 5, 0, true, false)),
    MERX_CASE(mac, set_vlvf, NA, merx_set_vlvf(hw, 5, 0, true, &dword, 0, false)),
    MERX_CASE(mac, init_uta_tables, NA, merx_init_uta_tables(hw)),
    MERX_CASE(mac, fc_enable, NA, merx_fc_enable(hw)),
    MERX_CASE(mac, setup_fc, NA, merx_setup_fc(hw)),
    MERX_CASE(mac, set_fw_drv_ver, NA, merx_set_fw_drv_ver(hw, 1, 2, 3, 4, 5, "x")),
    MERX_CASE(mac, get_thermal_sensor_data, NA, merx_get_thermal_sensor_data(hw)),
    MERX_CASE(mac, init_thermal_sensor_thresh, NA, merx_init_thermal_sensor_thresh(hw)),
    MERX_CASE(mac, bypass_rw, NA, merx_bypass_rw(hw, 1, &dword)),
    MERX_CASE(mac, bypass_set, NA, merx_bypass_set(hw, 1, 2, 3)),
    MERX_CASE(mac, bypass_rd_eep, NA, merx_bypass_rd_eep(hw, 1, bytes)),
    MERX_VOID_CASE(mac, get_rtrup2tc, merx_dcb_get_rtrup2tc(hw, bytes)),
    MERX_VOID_CASE(mac, disable_rx, merx_disable_rx(hw)),
    MERX_VOID_CASE(mac, enable_rx, merx_enable_rx(hw)),
    MERX_VOID_CASE(mac, set_source_address_pruning, merx_set_source_address_pruning(hw, true, 1)),
    MERX_VOID_CASE(mac, set_ethertype_anti_spoofing, merx_set_ethertype_anti_spoofing(hw, true, 1)),
    MERX_CASE(mac, dmac_update_tcs, NA, merx_dmac_update_tcs(hw)),
    MERX_CASE(mac, dmac_config_tcs, NA, merx_dmac_config_tcs(hw)),
    MERX_CASE(mac, dmac_config, NA, merx_dmac_config(hw)),
    MERX_CASE(mac, setup_eee, NA, merx_setup_eee(hw, true)),
    MERX_CASE(mac, read_ocfx_sb_reg, NA, merx_read_ocfx_sb_reg(hw, 1, 0, &dword)),
    MERX_CASE(mac, write_ocfx_sb_reg, NA, merx_write_ocfx_sb_reg(hw, 1, 0, 2)),
    MERX_VOID_CASE(mac, disable_mdd, merx_disable_mdd(hw)),
    MERX_VOID_CASE(mac, enable_mdd, merx_enable_mdd(hw)),
    MERX_VOID_CASE(mac, mdd_event, merx_mdd_event(hw, &dword)),
    MERX_VOID_CASE(mac, restore_mdd_vf, merx_restore_mdd_vf(hw, 1)),

    MERX_CASE(phy, read_reg, NA, merx_read_phy_reg(hw, 1, 1, &word)),
    MERX_CASE(phy, write_reg, NA, merx_write_phy_reg(hw, 1, 1, 2)),
    MERX_CASE(phy, setup_link, NA, merx_setup_phy_link(hw)),
    MERX_CASE(phy, setup_internal_link, MERX_SUCCESS, merx_setup_internal_phy(hw)),
    MERX_CASE(phy, setup_link_speed, NA, merx_setup_phy_link_speed(hw, 0x80, false)),
    MERX_CASE(phy, check_link, NA, merx_check_phy_link(hw, &speed, &flag)),
    MERX_CASE(phy, get_firmware_version, NA, merx_get_phy_firmware_version(hw, &word)),
    MERX_CASE(phy, read_i2c_byte, NA, merx_read_i2c_byte(hw, 1, 0xA0, bytes)),
    MERX_CASE(phy, write_i2c_byte, NA, merx_write_i2c_byte(hw, 1, 0xA0, 2)),
    MERX_CASE(phy, read_i2c_eeprom, NA, merx_read_i2c_eeprom(hw, 1, bytes)),
    MERX_CASE(phy, write_i2c_eeprom, NA, merx_write_i2c_eeprom(hw, 1, 2)),
    MERX_CASE(phy, set_phy_power, NA, merx_set_phy_power(hw, true)),
    MERX_CASE(phy, enter_lplu, NA, merx_enter_lplu(hw)),
    MERX_CASE(phy, handle_lasi, NA, merx_handle_lasi(hw)),
    MERX_CASE(phy, read_i2c_byte_unlocked, NA, merx_read_i2c_byte_unlocked(hw, 1, 0xA0, bytes)),
    MERX_CASE(phy, write_i2c_byte_unlocked, NA, merx_write_i2c_byte_unlocked(hw, 1, 0xA0, 2)),

    MERX_CASE(link, read_link, NA, merx_read_link(hw, 0xBE, 1, &word)),
    MERX_CASE(link, read_link_unlocked, NA, merx_read_link_unlocked(hw, 0xBE, 1, &word)),
    MERX_CASE(link, write_link, NA, merx_write_link(hw, 0xBE, 1, 2)),
    MERX_CASE(link, write_link_unlocked, NA, merx_write_link_unlocked(hw, 0xBE, 1, 2)),

    MERX_CASE(eeprom, init_params, NA, merx_init_eeprom_params(hw)),
    MERX_CASE(eeprom, read, NA, merx_read_eeprom(hw, 1, &word)),
    MERX_CASE(eeprom, read_buffer, NA, merx_read_eeprom_buffer(hw, 1, 1, &word)),
    MERX_CASE(eeprom, write, NA, merx_write_eeprom(hw, 1, 2)),
    MERX_CASE(eeprom, write_buffer, NA, merx_write_eeprom_buffer(hw, 1, 1, &word)),
    MERX_CASE(eeprom, validate_checksum, NA, merx_validate_eeprom_checksum(hw, &word)),
    MERX_CASE(eeprom, update_checksum, NA, merx_update_eeprom_checksum(hw)),
    MERX_CASE(eeprom, get_protected_block_size, NA,
              merx_get_protected_block_size(hw, &block, nullptr, 0)),
    MERX_CASE(eeprom, get_protected_blocks, NA,
              merx_get_protected_blocks(hw, &block, &word, 0xFFFFFFFF, nullptr, 0)),
    MERX_CASE(eeprom, read_protected_blocks, NA,
              merx_read_protected_blocks(hw, &block, 1, nullptr, 0)),
    MERX_CASE(eeprom, write_protected_blocks, NA,
              merx_write_protected_blocks(hw, &block, 1, nullptr, 0)),
};

// GoogleTest builds a new fixture object for every test, so the constructor clears what an earlier
// test left in the stub globals.
class MerxWrapperTest : public platformtest::PlatformTest {
 protected:
  MerxWrapperTest() {
    stubCalls = 0;
    stubRecord = nullptr;
  }
};

TEST_F(MerxWrapperTest, EmptySlotsGiveTheFixedAnswer) {
  for (const WrapperCase& c : kCases) {
    // The record is zeroed, so every slot is null. Each case gets a new one, so nothing a wrapper
    // stores in it can reach the next case.
    merx_hw hw{};
    EXPECT_EQ(c.call(&hw), c.empty) << c.name;
  }
  // No stub was installed, so a count above zero would mean that a wrapper reached a slot from
  // somewhere other than its own record.
  EXPECT_EQ(stubCalls, 0);
}

// With just one slot filled, a wrapper that calls a neighbouring slot finds it empty: the stub
// count stays 0 and the case fails under its slot's name.
TEST_F(MerxWrapperTest, EachWrapperCallsItsOwnSlotWithTheRecord) {
  for (const WrapperCase& c : kCases) {
    merx_hw hw{};
    c.install(&hw);
    // The constructor clears the count once per test, but this loop makes many calls, so it is
    // cleared again for each case.
    stubCalls = 0;
    const INT64 answer = c.call(&hw);
    // Exactly one call is expected. For the PHY register wrappers this also shows that the empty
    // identify slot of this record does not keep them from their own slot.
    EXPECT_EQ(stubCalls, 1) << c.name;
    EXPECT_EQ(stubRecord, &hw) << c.name;
    // Wrappers with a result must hand back the stub's 7 unchanged: merx_init_hw gives 7, while
    // merx_enable_rx, which returns nothing, gives -1000.
    EXPECT_EQ(answer, c.empty == kNoValue ? kNoValue : kStubAnswer) << c.name;
  }
}

TEST_F(MerxWrapperTest, ArgumentsReachTheSlotAtTheirWidths) {
  merx_hw hw{};
  // The arguments are chosen to expose mix-ups. 0xFE and 0xFFFF use the top bit of their types, so
  // a narrower parameter on the way would alter them: 0xFFFF cut to eight bits is 0xFF. The other
  // numbers all differ, so swapped arguments show as well.
  hw.mac.ops.set_fw_drv_ver = [](merx_hw*, UINT8 major, UINT8 minor, UINT8 build, UINT8 sub,
                                 UINT16 length, const CHAR* version) -> MERX_STATUS {
    EXPECT_EQ(major, 0xFE);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(build, 3);
    EXPECT_EQ(sub, 4);
    EXPECT_EQ(length, 0xFFFF);
    EXPECT_STREQ(version, "1.2");
    // An arbitrary negative status; it has to come back with its sign and value intact.
    return -33;
  };
  EXPECT_EQ(merx_set_fw_drv_ver(&hw, 0xFE, 2, 3, 4, 0xFFFF, "1.2"), -33);

  // The stub answers offset + 1 through the caller's pointer, so 0x3FFF must come back as 0x4000.
  // This proves the offset and the data pointer in one step.
  hw.eeprom.ops.read = [](merx_hw*, UINT16 offset, UINT16* data) -> MERX_STATUS {
    *data = static_cast<UINT16>(offset + 1);
    return MERX_SUCCESS;
  };
  UINT16 value = 0;
  EXPECT_EQ(merx_read_eeprom(&hw, 0x3FFF, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0x4000);

  // The stub copies the wait argument into the link state. Since up starts as false and wait is
  // passed as true, a true result shows that both the flag and the pointer got through.
  hw.mac.ops.check_link = [](merx_hw*, merx_link_speed* speed, bool* up, bool wait) -> MERX_STATUS {
    *speed = MERX_LINK_SPEED_10GB_FULL;
    *up = wait;
    return MERX_SUCCESS;
  };
  merx_link_speed speed = 0;
  bool up = false;
  EXPECT_EQ(merx_check_link(&hw, &speed, &up, true), MERX_SUCCESS);
  EXPECT_EQ(speed, MERX_LINK_SPEED_10GB_FULL);
  EXPECT_TRUE(up);
}

// The slot takes only the two values and no record, so it does not fit StubOf and cannot be a row
// of kCases.
TEST_F(MerxWrapperTest, BypassValidReadHasNoRecordAndAnswersFFWhenEmpty) {
  merx_hw hw{};
  // 0xFF stands for the empty slot here instead of a status code. It differs from both answers of
  // the comparison below, 1 and 0, so a caller can tell a mismatch from a missing function.
  EXPECT_EQ(merx_bypass_valid_rd(&hw, 1, 2), 0xFF);
  hw.mac.ops.bypass_valid_rd = [](UINT32 in, UINT32 out) { return in == 1 && out == 2; };
  EXPECT_EQ(merx_bypass_valid_rd(&hw, 1, 2), 1);
  // Only the second value changes between these calls, so the switch from 1 to 0 shows that it
  // reaches the slot.
  EXPECT_EQ(merx_bypass_valid_rd(&hw, 1, 3), 0);
}

// The PHY wrappers that identify the PHY first.
int identifyCalls = 0;
int resetCalls = 0;
// Lets a test choose what identification reports; the fixture's constructor sets it back to
// success.
MERX_STATUS identifyAnswer = MERX_SUCCESS;

// Counts and answers but leaves the record alone: phy.type and phy.id stay zero even after
// success. To the wrappers the PHY thus remains unidentified, and each further call asks again
// until a test sets the field itself.
MERX_STATUS CountIdentify(merx_hw*) {
  ++identifyCalls;
  return identifyAnswer;
}
MERX_STATUS CountReset(merx_hw*) {
  ++resetCalls;
  return MERX_SUCCESS;
}

// Built on MerxWrapperTest, so the stub globals are cleared too. Every test starts with an
// unidentified PHY whose identify and reset slots hold the counting functions.
class MerxPhyWrapperTest : public MerxWrapperTest {
 protected:
  MerxPhyWrapperTest() {
    identifyCalls = 0;
    resetCalls = 0;
    identifyAnswer = MERX_SUCCESS;
    hw_.phy.ops.identify = CountIdentify;
    hw_.phy.ops.reset = CountReset;
  }
  // This initialiser runs before the constructor's body, so the two slots set there are not wiped
  // by it.
  merx_hw hw_{};
};

TEST_F(MerxPhyWrapperTest, IdentifyRunsOnlyWhileThePhyTypeIsUnknown) {
  identifyAnswer = MERX_ERR_PHY_ADDR_INVALID;
  // The record is zeroed, so the type is still unknown. The slot runs and its own error code is
  // passed on unchanged.
  EXPECT_EQ(merx_identify_phy(&hw_), MERX_ERR_PHY_ADDR_INVALID);
  EXPECT_EQ(identifyCalls, 1);

  // With a known type the wrapper answers success without calling the slot. identifyAnswer still
  // holds the error, so success cannot have come from there.
  hw_.phy.type = merx_phy_tn;
  EXPECT_EQ(merx_identify_phy(&hw_), MERX_SUCCESS);
  EXPECT_EQ(identifyCalls, 1);

  // An unknown type together with an empty identify slot gives the usual answer for a missing
  // function.
  merx_hw empty{};
  EXPECT_EQ(merx_identify_phy(&empty), MERX_OP_NOT_AVAILABLE);
}

TEST_F(MerxPhyWrapperTest, ResetIdentifiesAnUnknownPhyFirst) {
  identifyAnswer = MERX_ERR_PHY_ADDR_INVALID;
  // Unlike merx_identify_phy, the reset wrapper replaces the identification's error with
  // MERX_ERR_PHY, and it must not go on to the reset slot.
  EXPECT_EQ(merx_reset_phy(&hw_), MERX_ERR_PHY);
  EXPECT_EQ(resetCalls, 0);

  identifyAnswer = MERX_SUCCESS;
  // The type is still unknown after this identification, yet the reset goes ahead: the wrapper
  // relies on the returned status, not on the type. The identify count of 2 is the failed call
  // above plus this one.
  EXPECT_EQ(merx_reset_phy(&hw_), MERX_SUCCESS);
  EXPECT_EQ(identifyCalls, 2);
  EXPECT_EQ(resetCalls, 1);

  // A known type skips identification, so its count stays at 2 while the resets rise from 1 to 2.
  hw_.phy.type = merx_phy_aq;
  EXPECT_EQ(merx_reset_phy(&hw_), MERX_SUCCESS);
  EXPECT_EQ(identifyCalls, 2);
  EXPECT_EQ(resetCalls, 2);

  // The type is known by now, so the answer comes from the empty reset slot and not from
  // identification.
  hw_.phy.ops.reset = nullptr;
  EXPECT_EQ(merx_reset_phy(&hw_), MERX_OP_NOT_AVAILABLE);
}

TEST_F(MerxPhyWrapperTest, RegisterAccessIdentifiesFirstWhileThePhyIdIsZero) {
  // Register and device are added up in the answer, so the expected 0x10 + 7 = 0x17 below needs
  // both arguments to arrive.
  hw_.phy.ops.read_reg = [](merx_hw*, UINT32 reg, UINT32 device, UINT16* data) -> MERX_STATUS {
    *data = static_cast<UINT16>(reg + device);
    return MERX_SUCCESS;
  };
  // Returning the data as the status checks two things at once: 0x55 has to reach the slot and
  // come back as the wrapper's result.
  hw_.phy.ops.write_reg = [](merx_hw*, UINT32, UINT32, UINT16 data) -> MERX_STATUS { return data; };
  // A failing identification does not stop the access.
  identifyAnswer = MERX_ERR_PHY_ADDR_INVALID;
  UINT16 data = 0;
  EXPECT_EQ(merx_read_phy_reg(&hw_, 0x10, 7, &data), MERX_SUCCESS);
  EXPECT_EQ(data, 0x17);
  EXPECT_EQ(merx_write_phy_reg(&hw_, 0x10, 7, 0x55), 0x55);
  // One attempt for the read and one for the write. The stub never fills in the ID, so the second
  // access has to try again.
  EXPECT_EQ(identifyCalls, 2);

  // Any ID other than zero ends the identification. phy.type is still unknown at this point, so
  // these wrappers go by the ID alone, unlike merx_identify_phy and merx_reset_phy, which go by
  // the type.
  hw_.phy.id = 0x1234560;
  EXPECT_EQ(merx_read_phy_reg(&hw_, 0x10, 7, &data), MERX_SUCCESS);
  EXPECT_EQ(merx_write_phy_reg(&hw_, 0x10, 7, 0x55), 0x55);
  EXPECT_EQ(identifyCalls, 2);
}

TEST_F(MerxWrapperTest, CountsComeFromTheMacRecord) {
  // No slot is filled, so the answers can come only from the fields. The three values differ,
  // which exposes a getter that reads the wrong one.
  merx_hw hw{};
  hw.mac.max_tx_queues = 32;
  hw.mac.max_rx_queues = 64;
  hw.mac.num_rar_entries = 127;
  EXPECT_EQ(merx_get_num_of_tx_queues(&hw), 32u);
  EXPECT_EQ(merx_get_num_of_rx_queues(&hw), 64u);
  EXPECT_EQ(merx_get_num_rx_addrs(&hw), 127u);
}

}  // namespace
