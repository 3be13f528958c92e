/*
 * Sets up and runs the MAC side of the server types T111 and T112 and the client types T113 to
 * T115. gorv_init_function_pointers_T111 hands over the parameter set-ups; the MAC one settles the
 * medium and the NVM one the NVM's kind, and each then fills its operation table by type. Reset
 * and initialisation work from what these leave in hw: reset looks at the NVM kind, the medium and
 * the type, and initialisation at the table sizes. The two also share the locally administered
 * address state, which reset turns on for the T111 and initialisation reads to decide how many
 * receive addresses it may use.
 */
#include "module0/gorv_T111.h"

#include <algorithm>
#include <array>

#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"

namespace {

constexpr UINT16 mta_entries = 128;
constexpr UINT16 rar_entries = 15;

// The NVM's size: EECD's exponent plus 6, at most 2^14 words; the on-board
// flash NVM's.
constexpr UINT32 nvm_size_base = 6;
constexpr UINT32 nvm_size_max = 14;
constexpr UINT16 flash_nvm_words = 2048;

// Reset's waits.
constexpr UINT32 reset_quiet_ms = 10;
constexpr UINT32 reset_reload_us = 10;
constexpr UINT32 reset_client_settle_ms = 25;

// The link operations of each medium.
struct media_operations {
  gorv_media_type media;
  GORV_STATUS (*setup_physical_interface)(gorv_hw*);
  GORV_STATUS (*check_for_link)(gorv_hw*);
  GORV_STATUS (*get_link_up_info)(gorv_hw*, UINT16*, UINT16*);
};
// install_mac_operations uses the matching row without testing for a miss, so a medium that a
// device of this family can have needs a row here.
constexpr std::array<media_operations, 3> media_table = {{
    {gorv_media_type_fiber, gorv_setup_fiber_serdes_link_T111, gorv_check_for_fiber_link_generic,
     gorv_get_speed_and_duplex_fiber_serdes_generic},
    {gorv_media_type_internal_serdes, gorv_setup_fiber_serdes_link_T111,
     gorv_check_for_serdes_link_T111, gorv_get_speed_and_duplex_fiber_serdes_generic},
    {gorv_media_type_copper, gorv_setup_copper_link_T111, gorv_check_for_copper_link_generic,
     gorv_get_speed_and_duplex_copper_generic},
}};

// The types, one bit each from T111, for the hardware init's rows.
constexpr UINT32 type_bit(gorv_mac_type type) { return 1u << (type - gorv_T111); }
// type_bit shifts by the distance from gorv_T111, which itself becomes bit 0 (value 1). A type
// added to these masks must therefore come after gorv_T111 in the enumeration.
constexpr UINT32 t111 = type_bit(gorv_T111);
constexpr UINT32 server = t111 | type_bit(gorv_T112);
constexpr UINT32 t113 = type_bit(gorv_T113);
constexpr UINT32 t114 = type_bit(gorv_T114) | type_bit(gorv_T115);
constexpr UINT32 client = t113 | t114;
constexpr UINT32 every_type = server | client;

// A register's bits the hardware init clears and sets on some types; with
// tctl_bit28, bit 28 also becomes the inverse of TCTL's.
struct init_bits {
  // The clear mask is applied before the set mask, so a bit named in both ends up set.
  UINT32 reg;
  UINT32 clear;
  UINT32 set;
  UINT32 types;
  bool tctl_bit28;
};
// Rows are applied from top to bottom, each as its own read and write. The three TARC0 rows name
// disjoint types, as do the two CTRL_EXT rows, so a given type meets just one of each.
constexpr std::array<init_bits, 13> init_bits_table = {{
    {GORV_TXDCTL, 0, GORV_TXDCTL_BIT22, every_type, false},
    {GORV_TXDCTL1, 0, GORV_TXDCTL_BIT22, every_type, false},
    {GORV_TARC0, GORV_TARC0_FIXED_CLEAR, GORV_TARC0_SERVER_T111, server, false},
    {GORV_TARC0, GORV_TARC0_FIXED_CLEAR, GORV_TARC0_T114, t114, false},
    {GORV_TARC0, GORV_TARC0_FIXED_CLEAR, 0, t113, false},
    {GORV_TARC1, GORV_TARC1_CLEAR_T111, GORV_TARC1_SET_T111, server, true},
    {GORV_CTRL, GORV_CTRL_BIT29_T111, 0, client, false},
    {GORV_CTRL_EXT, GORV_CTRL_EXT_BIT23_T111, GORV_CTRL_EXT_BIT22, client, false},
    {GORV_REG_1100_T111, 0, GORV_REG_1100_BIT0, t111, false},
    {GORV_CTRL_EXT, GORV_CTRL_EXT_BIT19, 0, server, false},
    {GORV_RFCTL, 0, GORV_RFCTL_IPV6_EX_DIS | GORV_RFCTL_BIT17, server | t113, false},
    {GORV_GCR, 0, GORV_GCR_BIT22, t114, false},
    {GORV_REG_5B64_T114, 0, GORV_REG_5B64_BIT0, t114, false},
}};

// The client parts' software flag, taken around the MAC reset.
struct software_flag {
  GORV_STATUS (*get)(gorv_hw*);
  void (*put)(gorv_hw*);
};
// Any type other than T113 gets the T114 pair, the server types included; the caller must take the
// flag only on a client type.
software_flag flag_of(gorv_mac_type type) {
  if (type == gorv_T113) return {gorv_get_hw_semaphore_T113, gorv_put_hw_semaphore_T113};
  return {gorv_get_hw_semaphore_T114, gorv_put_hw_semaphore_T114};
}

// The transmit queue's descriptor control as the init leaves it.
void set_tx_descriptor_control(gorv_hw* hw, UINT32 reg) {
  const UINT32 txdctl = gorv_read_reg(hw, reg) & ~GORV_TXDCTL_INIT_CLEAR_T111;
  gorv_write_reg(hw, reg, txdctl | GORV_TXDCTL_INIT_SET_T111);
}

void install_mac_operations(gorv_hw* hw) {
  const gorv_mac_type type = hw->mac.type;
  const bool t114_kind = type == gorv_T114 || type == gorv_T115;
  gorv_mac_operations& mac = hw->mac.ops;
  // The medium must already be stored in hw->phy.media_type, since the link operations are chosen
  // by it.
  const auto* row = std::find_if(media_table.begin(), media_table.end(),
                                 [&](const media_operations& m) {
                                   return m.media == hw->phy.media_type;
                                 });
  mac.setup_physical_interface = row->setup_physical_interface;
  mac.check_for_link = row->check_for_link;
  mac.get_link_up_info = row->get_link_up_info;
  mac.get_bus_info = gorv_get_bus_info_pcie_generic;
  mac.reset_hw = gorv_reset_hw_T111;
  mac.init_hw = gorv_init_hw_T111;
  mac.setup_link = gorv_setup_link_T111;
  mac.update_mc_addr_list = gorv_update_mc_addr_list_generic;
  mac.write_vfta = gorv_write_vfta_generic;
  mac.clear_vfta = gorv_clear_vfta_T111;
  mac.read_mac_addr = gorv_read_mac_addr_T111;
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_T111;
  // The generic LED operations go in first; led_on, and blink_led on types other than T114 and
  // T115, are assigned afterwards so that the choice made here stands.
  gorv_set_led_ops_generic(mac);
  mac.check_mng_mode = t114_kind ? gorv_check_mng_mode_T114 : gorv_check_mng_mode_generic;
  mac.led_on = t114_kind ? gorv_led_on_T114 : gorv_led_on_generic;
  if (!t114_kind) mac.blink_led = gorv_blink_led_generic;
  if (gorv_is_client_T111(type)) mac.set_lan_id = gorv_set_lan_id_single_port;
}

void install_nvm_operations(gorv_hw* hw) {
  // T113 is a client type but takes the T111 acquire and release for its NVM; its own software
  // flag is used around the MAC reset only.
  const bool swflag = hw->mac.type == gorv_T114 || hw->mac.type == gorv_T115;
  gorv_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = swflag ? gorv_get_hw_semaphore_T114 : gorv_acquire_nvm_T111;
  ops.release = swflag ? gorv_put_hw_semaphore_T114 : gorv_release_nvm_T111;
  ops.read = gorv_read_nvm_eerd;
  ops.update = gorv_update_nvm_checksum_T111;
  ops.validate = gorv_validate_nvm_checksum_T111;
  ops.valid_led_default = gorv_valid_led_default_T111;
  ops.write = gorv_write_nvm_T111;
}

// The server parts' first port to get here clears a stale SMBI; SWSM2 bit 1
// tells the other port it has been done.
void clear_stale_smbi(gorv_hw* hw, const CHAR* caller) {
  // On the server types SWSM2 is shared by both ports. The lock bit is set before SMBI is cleared,
  // so the port that comes second returns early and cannot drop a semaphore the first may hold by
  // then. The client types skip this test and clear SMBI on each call.
  if (gorv_is_server_T111(hw->mac.type)) {
    const UINT32 swsm2 = gorv_read_reg(hw, GORV_SWSM2);
    if ((swsm2 & GORV_SWSM2_LOCK) != 0) return;
    gorv_write_reg(hw, GORV_SWSM2, swsm2 | GORV_SWSM2_LOCK);
  }
  const UINT32 swsm = gorv_read_reg(hw, GORV_SWSM);
  if ((swsm & GORV_SWSM_SMBI) != 0)
    gorv_debug("%s: Please update your T111 Romstart\n", caller);
  gorv_write_reg(hw, GORV_SWSM, swsm & ~GORV_SWSM_SMBI);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

void gorv_init_function_pointers_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_init_params(hw, gorv_init_mac_params_T111, gorv_init_nvm_params_T111,
                       gorv_init_phy_params_T111);
}

GORV_STATUS gorv_init_mac_params_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mac_info& mac = hw->mac;
  const gorv_device* device = gorv_find_device(hw->device_id);
  const gorv_media_type media = device != nullptr ? device->media : gorv_media_type_unknown;
  // A device that is not found, or whose medium is unknown, is treated as copper, so the lookup in
  // the media table has a valid key.
  hw->phy.media_type = media == gorv_media_type_unknown ? gorv_media_type_copper : media;
  mac.is_fpga = gorv_device_has(hw->device_id, GORV_DEVICE_FPGA);
  mac.mta_reg_count = mta_entries;
  mac.rar_entry_count = rar_entries;
  mac.asf_firmware_present = true;
  mac.adaptive_ifs = true;
  mac.has_fwsm = gorv_is_server_T111(mac.type) || mac.type == gorv_T113;
  // On the T113 a non-zero mode field in FWSM is what marks the management subsystem as valid.
  if (mac.type == gorv_T113)
    mac.arc_subsystem_valid = (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_MODE_MASK) != 0;
  install_mac_operations(hw);
  clear_stale_smbi(hw, __func__);
  hw->dev_spec._T111.smb_counter = 0;
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_nvm_info& nvm = hw->nvm;
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  nvm.opcode_bits = 8;
  nvm.delay_usec = 1;
  const gorv_spi_geometry geometry = gorv_spi_geometry_of(nvm.override, eecd);
  nvm.page_size = geometry.page_size;
  nvm.address_bits = geometry.address_bits;
  // The mask is compared as a whole: the flash is chosen only when all bits of
  // GORV_EECD_FLASH_IN_USE are set. A server type takes the SPI branch whatever these bits say.
  if (gorv_is_client_T111(hw->mac.type) &&
      (eecd & GORV_EECD_FLASH_IN_USE) == GORV_EECD_FLASH_IN_USE) {
    nvm.type = gorv_nvm_flash_hw;
    nvm.word_size = flash_nvm_words;
    eecd &= ~GORV_EECD_BIT20_T111;
    gorv_write_reg(hw, GORV_EECD, eecd);
  } else {
    nvm.type = gorv_nvm_eeprom_spi;
    // A size field of 2 gives 2 + 6 = 8, so 256 words. A field of 9 would give 15 and is held to
    // 14, so 16,384 words; the cap also keeps the shifted value within the 16 bits of word_size.
    const UINT32 exponent =
        ((eecd & GORV_EECD_SIZE_EX_MASK) >> GORV_EECD_SIZE_EX_SHIFT) + nvm_size_base;
    nvm.word_size = static_cast<UINT16>(1u << std::min(exponent, nvm_size_max));
  }
  install_nvm_operations(hw);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Reset and the locally administered address.

GORV_STATUS gorv_reset_hw_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const gorv_mac_type type = hw->mac.type;
  // A failure here is traced only; the reset goes ahead regardless.
  if (gorv_disable_pcie_master_generic(hw) != GORV_OK)
    gorv_debug("%s: PCI-E Master disable polling has failed.\n", __func__);
  gorv_debug("%s: Masking off all interrupts\n", __func__);
  gorv_write_reg(hw, GORV_IMC, GORV_IMC_ALL);
  gorv_write_reg(hw, GORV_RCTL, 0);
  gorv_clear_bits(hw, GORV_TCTL, GORV_TCTL_EN);
  // The flush pushes the interrupt, receive and transmit shutdown out to the device, so that the
  // quiet time starts after they have taken effect.
  gorv_write_flush(hw);
  gorv_msec_delay(reset_quiet_ms);

  const bool client = gorv_is_client_T111(type);
  const software_flag flag = flag_of(type);
  // The flag is not a condition for the reset: when it cannot be had the reset is still issued,
  // and flagged makes sure that only a flag really taken is given back.
  const bool flagged = client && flag.get(hw) == GORV_OK;
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_debug("%s: Issuing a global reset to MAC\n", __func__);
  gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_RST);
  if (flagged) flag.put(hw);

  // Depends on gorv_init_nvm_params_T111 having set the NVM type. The extra reset through CTRL_EXT
  // has to come before the wait for the automatic read below.
  if (hw->nvm.type == gorv_nvm_flash_hw) {
    gorv_usec_delay(reset_reload_us);
    gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_EE_RST);
    gorv_write_flush(hw);
  }
  GORV_STATUS status = gorv_get_auto_rd_done_generic(hw);
  if (status != GORV_OK) return status;
  if (client)
    gorv_msec_delay(reset_client_settle_ms);
  else
    gorv_clear_bits(hw, GORV_EECD, GORV_EECD_REQ | GORV_EECD_GNT);
  // Interrupts are masked a second time because the MAC reset may have undone the first masking;
  // ICR is read for its effect alone and the value dropped.
  gorv_write_reg(hw, GORV_IMC, GORV_IMC_ALL);
  gorv_read_reg(hw, GORV_ICR);

  if (type == gorv_T111) {
    status = gorv_check_alt_mac_addr_generic(hw);
    if (status != GORV_OK) return status;
    // From here on the T111 counts as having a locally administered address, so a following
    // gorv_init_hw_T111 leaves the last receive address entry alone.
    gorv_set_laa_state_T111(hw, true);
  }
  // The SerDes link check is a state machine that keeps its state in hw, so it has to start again
  // from link down after a reset.
  if (hw->phy.media_type == gorv_media_type_internal_serdes)
    hw->mac.serdes_link_state = gorv_serdes_link_down;
  return GORV_OK;
}

void gorv_set_laa_state_T111(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_T111) return;
  // Clearing the state changes only this flag; the receive address entry is not touched. Setting
  // it with 15 entries programs entry 14.
  hw->dev_spec._T111.laa_is_present = state;
  // Before the MAC's parameters are set there is no last entry: the state is
  // kept for the initialisation, and nothing is programmed.
  if (state && hw->mac.rar_entry_count != 0)
    gorv_rar_set(hw, hw->mac.addr, hw->mac.rar_entry_count - 1u);
}

bool gorv_get_laa_state_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return hw->mac.type == gorv_T111 && hw->dev_spec._T111.laa_is_present;
}

// ---------------------------------------------------------------------------
// Initialisation.

GORV_STATUS gorv_init_hw_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const gorv_mac_type type = hw->mac.type;
  gorv_mac_info& mac = hw->mac;
  gorv_initialize_hw_bits_T111(hw);
  if (gorv_id_led_init(hw) != GORV_OK)
    gorv_debug("%s: Error initializing identification LED\n", __func__);
  gorv_debug("%s: Initializing the IEEE VLAN\n", __func__);
  gorv_clear_vfta(hw);
  // The locally administered address keeps the last entry.
  const bool laa = gorv_get_laa_state_T111(hw);
  // With 15 entries and a locally administered address, 14 are passed on, so entry 14 stays as
  // gorv_set_laa_state_T111 programmed it.
  gorv_init_rx_addrs_generic(hw, static_cast<UINT16>(mac.rar_entry_count - (laa ? 1 : 0)));
  gorv_debug("%s: Zeroing the MTA\n", __func__);
  for (UINT32 i = 0; i < mac.mta_reg_count; ++i) gorv_write_reg_array(hw, GORV_MTA, i, 0);
  // The link status is kept and returned at the end, so a failed link set-up does not stop the
  // transmit queue set-up and the clearing of the statistics.
  const GORV_STATUS status = gorv_setup_link(hw);
  set_tx_descriptor_control(hw, GORV_TXDCTL);
  if (type == gorv_T113) gorv_enable_tx_pkt_filtering_generic(hw);
  if (gorv_is_client_T111(type))
    gorv_set_bits(hw, GORV_GCR, GORV_GCR_BIT27);
  else
    set_tx_descriptor_control(hw, GORV_TXDCTL1);
  gorv_clear_hw_cntrs_T111(hw);
  return status;
}

void gorv_initialize_hw_bits_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.disable_hw_init_bits) return;
  const UINT32 type = type_bit(hw->mac.type);
  for (const init_bits& row : init_bits_table) {
    if ((row.types & type) == 0) continue;
    UINT32 value = (gorv_read_reg(hw, row.reg) & ~row.clear) | row.set;
    if (row.tctl_bit28) {
      // Applied after the row's own masks, so it decides bit 28 whatever they did: with TCTL bit
      // 28 set the bit is cleared here, otherwise it is set.
      const bool tctl28 = (gorv_read_reg(hw, GORV_TCTL) & GORV_TCTL_BIT28) != 0;
      value = tctl28 ? value & ~GORV_TARC_BIT28 : value | GORV_TARC_BIT28;
    }
    gorv_write_reg(hw, row.reg, value);
  }
}

// ---------------------------------------------------------------------------
// VLAN table, MAC address and statistics.

void gorv_clear_vfta_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The client parts keep the VLAN the manageability firmware uses.
  const UINT16 vlan = hw->mng_cookie.vlan_id;
  const bool keep = gorv_is_client_T111(hw->mac.type) && vlan != 0;
  // The upper seven bits of the VLAN id pick the table register and the lower five the bit in it.
  // VLAN 100 gives register 3 and bit 4, so 0x10 is written there and 0 elsewhere. VLAN 0 means
  // there is nothing to keep.
  const UINT32 kept_index = (vlan >> 5) & 0x7F;
  const UINT32 kept_bit = 1u << (vlan & 0x1F);
  for (UINT32 index = 0; index < GORV_VLAN_FILTER_TBL_SIZE; ++index) {
    gorv_write_reg_array(hw, GORV_VFTA, index, keep && index == kept_index ? kept_bit : 0);
    gorv_write_flush(hw);
  }
}

GORV_STATUS gorv_read_mac_addr_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The T111's alternate address is looked for before the generic read, and an error there ends
  // the call without reading an address.
  if (hw->mac.type == gorv_T111)
    if (const GORV_STATUS status = gorv_check_alt_mac_addr_generic(hw); status != GORV_OK)
      return status;
  return gorv_read_mac_addr_generic(hw);
}

void gorv_clear_hw_cntrs_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  // The values are discarded; it is the reading that clears these counters, on top of the base set
  // cleared by the generic call.
  for (const UINT32 counter : GORV_T111_STATISTICS) gorv_read_reg(hw, counter);
}
