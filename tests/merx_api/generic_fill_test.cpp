// What the generic fillers leave in every slot of the MAC, EEPROM and PHY
// tables. Each row names the generic function a slot must hold, or says that
// the filler empties the slot or leaves it alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "cardtest.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i2c.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_phy.h"
#include "module3/merx_rx_addr.h"
#include "slottable.h"

namespace {

// What a slot must contain after its filler has run. Empty and untouched can be told apart only
// because the tables are filled with kPattern first; in a zeroed record both would read as null.
enum class Holds {
  kGeneric,    // the named generic function
  kEmpty,      // null
  kUntouched,  // left alone
};

// One expected slot. The offset and the address are what gets compared, while the two names serve
// the failure messages. The address is held as an integer so that functions of different
// signatures fit in one list.
struct SlotRow {
  const char* slot;
  size_t offset;
  Holds holds;
  const char* function;
  uintptr_t address;
};

using cardtest::AddressOf;
using cardtest::SlotAt;

// The printed names and the compared values come from the same tokens, so they cannot drift apart.
// offsetof makes a misspelt or removed slot a compile error.
#define GENERIC(Ops, slot, fn) \
  { #slot, offsetof(Ops, slot), Holds::kGeneric, #fn, AddressOf(fn) }
// The zero address only fills the field here and in UNTOUCHED: CheckTable reads a row's address
// for generic rows alone.
#define EMPTY(Ops, slot) \
  { #slot, offsetof(Ops, slot), Holds::kEmpty, nullptr, 0 }
#define UNTOUCHED(Ops, slot) \
  { #slot, offsetof(Ops, slot), Holds::kUntouched, nullptr, 0 }

#define M merx_mac_operations
// The rows must follow the order of the members in merx_mac_operations. A slot added to the
// structure needs a row at the same position, or RowsCoverEveryTableInSlotOrder fails.
const std::vector<SlotRow> kMacSlots = {
    GENERIC(M, init_hw, merx_init_hw_generic),
    EMPTY(M, reset_hw),
    GENERIC(M, start_hw, merx_start_hw_generic),
    GENERIC(M, clear_hw_cntrs, merx_clear_hw_cntrs_generic),
    UNTOUCHED(M, enable_relaxed_ordering),
    EMPTY(M, get_media_type),
    EMPTY(M, get_supported_physical_layer),
    GENERIC(M, get_mac_addr, merx_get_mac_addr_generic),
    UNTOUCHED(M, get_san_mac_addr),
    UNTOUCHED(M, set_san_mac_addr),
    UNTOUCHED(M, get_device_caps),
    UNTOUCHED(M, get_wwn_prefix),
    UNTOUCHED(M, get_fcoe_boot_status),
    GENERIC(M, stop_adapter, merx_stop_adapter_generic),
    GENERIC(M, get_bus_info, merx_get_bus_info_generic),
    GENERIC(M, set_lan_id, merx_set_lan_id_multi_port_pcie),
    UNTOUCHED(M, read_analog_reg8),
    UNTOUCHED(M, write_analog_reg8),
    UNTOUCHED(M, setup_sfp),
    GENERIC(M, enable_rx_dma, merx_enable_rx_dma_generic),
    UNTOUCHED(M, disable_sec_rx_path),
    UNTOUCHED(M, enable_sec_rx_path),
    GENERIC(M, acquire_swfw_sync, merx_acquire_swfw_sync),
    GENERIC(M, release_swfw_sync, merx_release_swfw_sync),
    UNTOUCHED(M, init_swfw_sync),
    GENERIC(M, prot_autoc_read, prot_autoc_read_generic),
    GENERIC(M, prot_autoc_write, prot_autoc_write_generic),
    UNTOUCHED(M, disable_tx_laser),
    UNTOUCHED(M, enable_tx_laser),
    UNTOUCHED(M, flap_tx_laser),
    EMPTY(M, setup_link),
    UNTOUCHED(M, setup_mac_link),
    EMPTY(M, check_link),
    EMPTY(M, get_link_capabilities),
    UNTOUCHED(M, set_rate_select_speed),
    UNTOUCHED(M, setup_rxpba),
    GENERIC(M, led_on, merx_led_on_generic),
    GENERIC(M, led_off, merx_led_off_generic),
    GENERIC(M, blink_led_start, merx_blink_led_start_generic),
    GENERIC(M, blink_led_stop, merx_blink_led_stop_generic),
    GENERIC(M, init_led_link_act, merx_init_led_link_act_generic),
    GENERIC(M, set_rar, merx_set_rar_generic),
    UNTOUCHED(M, set_uc_addr),
    GENERIC(M, clear_rar, merx_clear_rar_generic),
    EMPTY(M, insert_mac_addr),
    EMPTY(M, set_qpart),
    UNTOUCHED(M, set_qpart_san_mac),
    EMPTY(M, clear_qpart),
    GENERIC(M, init_rx_addrs, merx_init_rx_addrs_generic),
    GENERIC(M, update_uc_addr_list, merx_update_uc_addr_list_generic),
    GENERIC(M, update_mc_addr_list, merx_update_mc_addr_list_generic),
    GENERIC(M, enable_mc, merx_enable_mc_generic),
    GENERIC(M, disable_mc, merx_disable_mc_generic),
    EMPTY(M, clear_vfta),
    EMPTY(M, set_vfta),
    EMPTY(M, set_vlvf),
    EMPTY(M, init_uta_tables),
    UNTOUCHED(M, set_mac_anti_spoofing),
    UNTOUCHED(M, set_vlan_anti_spoofing),
    GENERIC(M, fc_enable, merx_fc_enable_generic),
    GENERIC(M, setup_fc, merx_setup_fc_generic),
    GENERIC(M, fc_autoneg, merx_fc_autoneg),
    UNTOUCHED(M, set_fw_drv_ver),
    UNTOUCHED(M, get_thermal_sensor_data),
    UNTOUCHED(M, init_thermal_sensor_thresh),
    UNTOUCHED(M, bypass_rw),
    UNTOUCHED(M, bypass_valid_rd),
    UNTOUCHED(M, bypass_set),
    UNTOUCHED(M, bypass_rd_eep),
    UNTOUCHED(M, get_rtrup2tc),
    GENERIC(M, disable_rx, merx_disable_rx_generic),
    GENERIC(M, enable_rx, merx_enable_rx_generic),
    UNTOUCHED(M, set_source_address_pruning),
    UNTOUCHED(M, set_ethertype_anti_spoofing),
    EMPTY(M, dmac_update_tcs),
    EMPTY(M, dmac_config_tcs),
    EMPTY(M, dmac_config),
    UNTOUCHED(M, setup_eee),
    UNTOUCHED(M, read_ocfx_sb_reg),
    UNTOUCHED(M, write_ocfx_sb_reg),
    UNTOUCHED(M, disable_mdd),
    UNTOUCHED(M, enable_mdd),
    UNTOUCHED(M, mdd_event),
    UNTOUCHED(M, restore_mdd_vf),
};
#undef M

#define E merx_eeprom_operations
// The read slots as filled while EEC bit 8 (EEPROM present) is set, as on the
// card; EepromReadersFollowEecAtFillTime covers the bit clear.
const std::vector<SlotRow> kEepromSlots = {
    GENERIC(E, init_params, merx_init_eeprom_params_generic),
    GENERIC(E, read, merx_read_eerd_generic),
    GENERIC(E, read_buffer, merx_read_eerd_buffer_generic),
    GENERIC(E, write, merx_write_eeprom_generic),
    GENERIC(E, write_buffer, merx_write_eeprom_buffer_bit_bang_generic),
    GENERIC(E, validate_checksum, merx_validate_eeprom_checksum_generic),
    GENERIC(E, update_checksum, merx_update_eeprom_checksum_generic),
    GENERIC(E, calc_checksum, merx_calc_eeprom_checksum_generic),
    GENERIC(E, get_protected_block_size, merx_get_protected_block_size_generic),
    EMPTY(E, get_protected_blocks),
    GENERIC(E, read_protected_blocks, merx_read_protected_blocks_generic),
    GENERIC(E, write_protected_blocks, merx_write_protected_blocks_generic),
};
#undef E

#define P merx_phy_operations
// This table belongs to merx_init_phy_ops_generic. The MAC and EEPROM filler must leave all of it
// alone, which the MAC filler's test checks byte by byte.
const std::vector<SlotRow> kPhySlots = {
    GENERIC(P, identify, merx_identify_phy_generic),
    GENERIC(P, identify_sfp, merx_identify_module_generic),
    EMPTY(P, init),
    GENERIC(P, reset, merx_reset_phy_generic),
    GENERIC(P, read_reg, merx_read_phy_reg_generic),
    GENERIC(P, write_reg, merx_write_phy_reg_generic),
    GENERIC(P, read_reg_mdi, merx_read_phy_reg_mdi),
    GENERIC(P, write_reg_mdi, merx_write_phy_reg_mdi),
    GENERIC(P, setup_link, merx_setup_phy_link_generic),
    UNTOUCHED(P, setup_internal_link),
    GENERIC(P, setup_link_speed, merx_setup_phy_link_speed_generic),
    EMPTY(P, check_link),
    GENERIC(P, get_firmware_version, merx_get_phy_firmware_version_generic),
    GENERIC(P, read_i2c_byte, merx_read_i2c_byte_generic),
    GENERIC(P, write_i2c_byte, merx_write_i2c_byte_generic),
    GENERIC(P, read_i2c_sff8472, merx_read_i2c_sff8472_generic),
    GENERIC(P, read_i2c_eeprom, merx_read_i2c_eeprom_generic),
    GENERIC(P, write_i2c_eeprom, merx_write_i2c_eeprom_generic),
    GENERIC(P, i2c_bus_clear, merx_i2c_bus_clear),
    GENERIC(P, check_overtemp, merx_tn_check_overtemp),
    UNTOUCHED(P, set_phy_power),
    UNTOUCHED(P, enter_lplu),
    UNTOUCHED(P, handle_lasi),
    GENERIC(P, read_i2c_byte_unlocked, merx_read_i2c_byte_generic_unlocked),
    GENERIC(P, write_i2c_byte_unlocked, merx_write_i2c_byte_generic_unlocked),
};
#undef P

// A byte pattern that no filler writes, so untouched slots show.
constexpr UINT8 kPattern = 0xA5;

// The value an untouched slot reads as: every byte 0xA5, so 0xA5A5A5A5A5A5A5A5 where pointers have
// eight bytes. Building it with memset, as the tables are filled, keeps it right for other pointer
// widths.
uintptr_t PatternAddress() {
  uintptr_t address;
  std::memset(&address, kPattern, sizeof(address));
  return address;
}

// Compares a table with its rows slot by slot, reading each slot as a plain address without
// calling it. The checks are EXPECTs, so one run reports every wrong slot and not just the first.
void CheckTable(const void* table, const std::vector<SlotRow>& rows, const char* what) {
  for (const SlotRow& row : rows) {
    const uintptr_t slot = SlotAt(table, row.offset);
    switch (row.holds) {
      case Holds::kGeneric:
        EXPECT_EQ(slot, row.address) << what << "." << row.slot << " should be " << row.function;
        break;
      case Holds::kEmpty:
        EXPECT_EQ(slot, 0u) << what << "." << row.slot << " should be empty";
        break;
      case Holds::kUntouched:
        // A filler that writes null here fails too, so moving a slot from untouched to empty is a
        // visible change of behaviour.
        EXPECT_EQ(slot, PatternAddress()) << what << "." << row.slot << " should be untouched";
        break;
    }
  }
}

// Every slot of the table has exactly one row, in slot order.
void CheckRowsCoverTable(size_t tableSize, const std::vector<SlotRow>& rows, const char* what) {
  // This relies on the table holding nothing but pointers of one size. With eight-byte pointers
  // the 12 EEPROM rows stand for 96 bytes. The ASSERT leaves only this function, so the caller
  // still goes on to check its other tables.
  ASSERT_EQ(rows.size() * sizeof(void*), tableSize) << what;
  // Row i must describe the slot at i times the pointer size; with eight-byte pointers the EEPROM
  // write row, number 3, belongs at offset 24. A row that is swapped, repeated or left out shifts
  // the offsets and shows up here.
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].offset, i * sizeof(void*)) << what << " row " << rows[i].slot;
}

// Supplies records of an opened port on the simulated card, which the fillers need because they
// consult a device register (EEC) while they run.
class MerxGenericFillTest : public cardtest::CardTest {
 protected:
  // A record of the card's port 0 whose tables hold the pattern.
  merx_hw CardRecord() {
    // The record starts zeroed, so fields not set below are zero or null.
    merx_hw hw{};
    hw.back = Open(0);
    // The register base comes from the opened adapter, so this has to follow Open.
    hw.hw_addr = static_cast<UINT8*>(hw.back->RegisterSet);
    hw.vendor_id = HWX_MAKER_VENDOR_ID;
    hw.device_id = HWX_T312_SFP_DEVICE_ID;
    // Needs the two IDs set just above. It settles the MAC type and points hw.mvals at that type's
    // register offsets, EEC's among them, so it comes before any filler runs.
    EXPECT_EQ(merx_set_mac_type(&hw), MERX_SUCCESS);
    // The pattern goes in last, so nothing done earlier can show in the tables. Until a filler
    // replaces it, a patterned slot is not null but is no function either: it may be compared,
    // never called.
    std::memset(&hw.mac.ops, kPattern, sizeof(hw.mac.ops));
    std::memset(&hw.phy.ops, kPattern, sizeof(hw.phy.ops));
    std::memset(&hw.link.ops, kPattern, sizeof(hw.link.ops));
    std::memset(&hw.eeprom.ops, kPattern, sizeof(hw.eeprom.ops));
    std::memset(&hw.mbx.ops, kPattern, sizeof(hw.mbx.ops));
    return hw;
  }
};

// Needs no card, since it compares only structure sizes and offsets. It backs the two filler
// tests: without it a slot lacking a row would go unchecked there.
TEST(MerxGenericColumn, RowsCoverEveryTableInSlotOrder) {
  CheckRowsCoverTable(sizeof(merx_mac_operations), kMacSlots, "mac");
  CheckRowsCoverTable(sizeof(merx_eeprom_operations), kEepromSlots, "eeprom");
  CheckRowsCoverTable(sizeof(merx_phy_operations), kPhySlots, "phy");
}

TEST_F(MerxGenericFillTest, MacAndEepromFillerSetsTheGenericColumn) {
  Build();
  merx_hw hw = CardRecord();
  // The copy is taken after the pattern was laid and before the filler runs, so it is the
  // reference for the tables that must not change.
  const merx_hw before = hw;
  EXPECT_EQ(merx_init_ops_generic(&hw), MERX_SUCCESS);
  CheckTable(&hw.mac.ops, kMacSlots, "mac");
  CheckTable(&hw.eeprom.ops, kEepromSlots, "eeprom");
  // The other tables are not the MAC filler's.
  EXPECT_EQ(std::memcmp(&hw.phy.ops, &before.phy.ops, sizeof(hw.phy.ops)), 0);
  // Comparing whole tables covers every slot of the link and mailbox tables, which have no row
  // lists of their own.
  EXPECT_EQ(std::memcmp(&hw.link.ops, &before.link.ops, sizeof(hw.link.ops)), 0);
  EXPECT_EQ(std::memcmp(&hw.mbx.ops, &before.mbx.ops, sizeof(hw.mbx.ops)), 0);
}

TEST_F(MerxGenericFillTest, PhyFillerSetsTheGenericColumnAndForgetsTheModule) {
  Build();
  merx_hw hw = CardRecord();
  // A recognised module type is set first, so that the change to unknown must come from the
  // filler.
  hw.phy.sfp_type = merx_sfp_type_sr;
  const merx_hw before = hw;
  EXPECT_EQ(merx_init_phy_ops_generic(&hw), MERX_SUCCESS);
  CheckTable(&hw.phy.ops, kPhySlots, "phy");
  EXPECT_EQ(hw.phy.sfp_type, merx_sfp_type_unknown);
  // The reverse of the check in the MAC filler's test: the PHY filler must keep out of the MAC and
  // EEPROM tables, so the order in which the two run cannot make one undo the other.
  EXPECT_EQ(std::memcmp(&hw.mac.ops, &before.mac.ops, sizeof(hw.mac.ops)), 0);
  EXPECT_EQ(std::memcmp(&hw.eeprom.ops, &before.eeprom.ops, sizeof(hw.eeprom.ops)), 0);
}

// The filler picks the EEPROM read functions once, by the state of the EEPROM present bit at that
// moment. Whoever changes the bit later has to fill the table again to get the other pair.
TEST_F(MerxGenericFillTest, EepromReadersFollowEecAtFillTime) {
  Build();
  merx_hw hw = CardRecord();
  const UINT32 eec = model().registers(0).Peek(hwxsim::t312::kEec);
  // The bit must be set to begin with, or clearing it below would change nothing and the test
  // would prove nothing.
  ASSERT_NE(eec & hwxsim::t312::kEecPresent, 0u);

  // Only the present bit is cleared; the other EEC bits keep their values, so the outcome can be
  // put down to this bit alone.
  model().registers(0).Poke(hwxsim::t312::kEec, eec & ~hwxsim::t312::kEecPresent);
  merx_init_ops_generic(&hw);
  // The bit coming back later changes nothing.
  model().registers(0).Poke(hwxsim::t312::kEec, eec);
  // Both readers switch together, from the EERD functions listed in kEepromSlots to the bit-bang
  // ones.
  EXPECT_EQ(hw.eeprom.ops.read, merx_read_eeprom_bit_bang_generic);
  EXPECT_EQ(hw.eeprom.ops.read_buffer, merx_read_eeprom_buffer_bit_bang_generic);
}

}  // namespace
