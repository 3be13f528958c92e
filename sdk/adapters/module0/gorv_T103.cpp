/*
 * Drives the T103 and the T101 family of PCI network controllers and supplies helpers for PCI
 * family set-up code. Set-up hands over three routines per family, which fill the MAC, NVM and PHY
 * parts of the hw structure with sizes and function pointers. Reset, initialisation and link
 * set-up then work from that structure, so the parameter routines must have run first. Reset masks
 * interrupts and stops traffic before it sets the reset bit. Initialisation clears the VLAN,
 * address and multicast tables, brings up the link, and then clears the statistics even if the
 * link step failed.
 */
#include "module0/gorv_T103.h"

#include <algorithm>
#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"

namespace {

// Both PCI families' receive-address and multicast sizes.
constexpr UINT16 pci_mta_reg_count = 128;
constexpr UINT16 pci_rar_entry_count = 15;

// The Microwire geometry and timing of the PCI parts.
constexpr UINT16 microwire_small_words = 64;
// Address widths go with the word counts: 6 bits reach 2^6 = 64 words and 8 bits reach 2^8 = 256.
// Changing one of a pair without the other would leave words out of reach or send the wrong number
// of address bits.
constexpr UINT16 microwire_small_address_bits = 6;
constexpr UINT16 microwire_large_words = 256;
constexpr UINT16 microwire_large_address_bits = 8;
constexpr UINT16 microwire_opcode_bits = 3;
constexpr UINT16 microwire_delay_usec = 50;

// The M88 PHY of the PCI-X families.
constexpr UINT32 m88_phy_address = 1;
constexpr UINT16 copper_autoneg_mask = 0x2F;
constexpr UINT32 m88_reset_delay_us = 10000;

// Waits of the resets and the T103 rev 2's receiver reset around the
// receive-address set-up.
constexpr UINT32 reset_quiesce_ms = 10;
constexpr UINT32 reset_reload_ms = 2;
constexpr UINT32 reset_t101_settle_ms = 5;
constexpr UINT32 receiver_reset_ms = 5;
constexpr UINT32 receiver_release_ms = 1;

// Selects the types that need extra PHY steps in link set-up and that take the global reset
// through a different register.
bool is_rev_3(const gorv_hw* hw) {
  return hw->mac.type == gorv_T106_rev_3 || hw->mac.type == gorv_T107_rev_3;
}

// Link routines by media type. Fibre and internal serdes share the set-up and the speed query and
// differ in the link check. The entries are found by their media field, so their order carries no
// meaning while the media types stay distinct.
constexpr std::array<gorv_media_ops, 3> t101_media = {{
    {gorv_media_type_copper, gorv_setup_copper_link_T101, gorv_check_for_copper_link_generic,
     gorv_get_speed_and_duplex_copper_generic},
    {gorv_media_type_fiber, gorv_setup_fiber_serdes_link_T101, gorv_check_for_fiber_link_generic,
     gorv_get_speed_and_duplex_fiber_serdes_generic},
    {gorv_media_type_internal_serdes, gorv_setup_fiber_serdes_link_T101,
     gorv_check_for_serdes_link_generic, gorv_get_speed_and_duplex_fiber_serdes_generic},
}};

// Builds the address from NVM words 0 to 2, low byte first: a word of 0x0201 gives bytes 0x01 and
// then 0x02. A failed read returns at once, so perm_addr may be partly filled while mac.addr keeps
// its former value.
GORV_STATUS read_mac_addr(gorv_hw* hw, const CHAR* caller, bool flip_second_port) {
  for (UINT16 word = 0; word < 3; ++word) {
    UINT16 value = 0;
    if (const GORV_STATUS status = gorv_read_nvm(hw, word, 1, &value); status != GORV_OK) {
      gorv_debug("%s: NVM Read Error\n", caller);
      return status;
    }
    hw->mac.perm_addr[2 * word] = static_cast<UINT8>(value);
    hw->mac.perm_addr[2 * word + 1] = static_cast<UINT8>(value >> 8);
  }
  // Gives function 1 an address of its own from the same three words: a last byte of 0x10 becomes
  // 0x11, and 0x11 becomes 0x10. It happens before the copy, so the permanent and the current
  // address agree.
  if (flip_second_port && hw->bus.func == 1) hw->mac.perm_addr[5] ^= 1;
  std::copy_n(hw->mac.perm_addr, 6, hw->mac.addr);
  return GORV_OK;
}

}  // namespace

// Sets what both families have in common. The two counts are needed later: one bounds the loop in
// gorv_zero_mta_pci, the other is passed to the receive-address set-up, so this must run before
// either init_hw routine.
void gorv_init_mac_ops_pci(gorv_hw* hw) {
  hw->mac.mta_reg_count = pci_mta_reg_count;
  hw->mac.rar_entry_count = pci_rar_entry_count;
  gorv_mac_operations& mac = hw->mac.ops;
  mac.set_lan_id = gorv_set_lan_id_multi_port_pci;
  mac.update_mc_addr_list = gorv_update_mc_addr_list_generic;
  mac.write_vfta = gorv_write_vfta_generic;
  mac.clear_vfta = gorv_clear_vfta_generic;
}

// Installs the three link operations of the first entry that matches phy.media_type, which the
// caller must have set already. With no match the pointers stay as they were.
void gorv_set_media_ops_pci(gorv_hw* hw, std::span<const gorv_media_ops> table) {
  const auto ops = std::find_if(table.begin(), table.end(), [&](const gorv_media_ops& m) {
    return m.media == hw->phy.media_type;
  });
  if (ops == table.end()) return;
  hw->mac.ops.setup_physical_interface = ops->setup_physical_interface;
  hw->mac.ops.check_for_link = ops->check_for_link;
  hw->mac.ops.get_link_up_info = ops->get_link_up_info;
}

// Stops interrupts, reception and transmission ahead of a reset. TCTL keeps just its PSP bit,
// which leaves the transmitter disabled. The final flush pushes the posted writes out to the
// device, so a delay in the caller starts after they have arrived.
void gorv_quiesce_pci(gorv_hw* hw, const CHAR* caller) {
  gorv_debug("%s: Masking off all interrupts\n", caller);
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_write_reg(hw, GORV_RCTL, 0);
  gorv_write_reg(hw, GORV_TCTL, GORV_TCTL_PSP);
  gorv_write_flush(hw);
}

// With flush_each set, every zero reaches the device before the next one is written, at the cost
// of an extra flush per register. The T101 family asks for this and the T103 does not.
void gorv_zero_mta_pci(gorv_hw* hw, const CHAR* caller, bool flush_each) {
  gorv_debug("%s: Zeroing the MTA\n", caller);
  for (UINT32 i = 0; i < hw->mac.mta_reg_count; ++i) {
    gorv_write_reg_array(hw, GORV_MTA, i, 0);
    if (flush_each) gorv_write_flush(hw);
  }
}

// Clears the threshold and granularity bits before setting the write-back value, so a bit in both
// masks ends up set. The remaining bits of the register keep their values.
void gorv_set_txdctl_pci(gorv_hw* hw) {
  const UINT32 txdctl = gorv_read_reg(hw, GORV_TXDCTL);
  gorv_write_reg(hw, GORV_TXDCTL,
                 (txdctl & ~GORV_TXDCTL_WTHRESH_GRAN) | GORV_TXDCTL_FULL_TX_DESC_WB);
}

// Read-modify-write of one PHY register on the page currently selected. A bit in both masks ends
// up set, because set is applied last. For example, value 0x00F0 with clear 0x0030 and set 0x0001
// writes 0x00C1. If the read fails, nothing is written.
GORV_STATUS gorv_modify_phy_reg_pci(gorv_hw* hw, UINT32 reg, UINT16 clear, UINT16 set) {
  UINT16 value = 0;
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, reg, &value); status != GORV_OK)
    return status;
  return gorv_write_phy_reg(hw, reg, static_cast<UINT16>((value & ~clear) | set));
}

// Fills in the parts of the M88 set-up that do not depend on the family. Register access, reset,
// power-down and forced speed are left for the caller to install, as gorv_init_phy_params_T101
// does.
void gorv_init_phy_m88_pci(gorv_hw* hw) {
  gorv_phy_info& phy = hw->phy;
  phy.addr = m88_phy_address;
  phy.autoneg_mask = copper_autoneg_mask;
  phy.reset_delay_us = m88_reset_delay_us;
  phy.type = gorv_phy_m88;
  phy.ops.check_polarity = gorv_check_polarity_m88;
  phy.ops.get_cable_length = gorv_get_cable_length_m88;
  phy.ops.get_info = gorv_get_phy_info_m88;
  phy.ops.commit = gorv_phy_sw_reset_generic;
  phy.ops.get_cfg_done = gorv_get_cfg_done_generic;
  phy.ops.power_up = gorv_power_up_phy_copper;
}

// The values are dropped on purpose: these counters clear when read, so the read itself is the
// effect wanted.
void gorv_read_statistics(const gorv_hw* hw, std::span<const UINT32> registers) {
  for (const UINT32 reg : registers) gorv_read_reg(hw, reg);
}

// Sets size, timing and the read, write and checksum routines. Acquire and release are not set
// here, since the two families differ in them.
void gorv_init_nvm_microwire(gorv_hw* hw, bool large) {
  gorv_nvm_info& nvm = hw->nvm;
  nvm.type = gorv_nvm_eeprom_microwire;
  nvm.word_size = large ? microwire_large_words : microwire_small_words;
  nvm.address_bits = large ? microwire_large_address_bits : microwire_small_address_bits;
  nvm.opcode_bits = microwire_opcode_bits;
  nvm.delay_usec = microwire_delay_usec;
  nvm.ops.read = gorv_read_nvm_microwire;
  nvm.ops.write = gorv_write_nvm_microwire;
  nvm.ops.update = gorv_update_nvm_checksum_generic;
  nvm.ops.validate = gorv_validate_nvm_checksum_generic;
}

// An override for small or large wins over the hardware; with other override values the given EECD
// bit decides. The bit is a parameter because its position can depend on the family.
bool gorv_microwire_is_large(const gorv_hw* hw, UINT32 eecd, UINT32 large_bit) {
  switch (hw->nvm.override) {
    case gorv_nvm_override_microwire_small:
      return false;
    case gorv_nvm_override_microwire_large:
      return true;
    default:
      return (eecd & large_bit) != 0;
  }
}

// ---------------------------------------------------------------------------
// Set-ups.

void gorv_init_function_pointers_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_init_params(hw, gorv_init_mac_params_T103, gorv_init_nvm_params_T103,
                       gorv_init_phy_params_T103);
}

void gorv_init_function_pointers_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_init_params(hw, gorv_init_mac_params_T101, gorv_init_nvm_params_T101,
                       gorv_init_phy_params_T101);
}

// The T103 is treated as fibre without a device lookup, so its link operations are assigned
// directly and no media table is searched. It needs its own setup_link because its flow control is
// restricted.
GORV_STATUS gorv_init_mac_params_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->phy.media_type = gorv_media_type_fiber;
  gorv_init_mac_ops_pci(hw);
  gorv_mac_operations& mac = hw->mac.ops;
  mac.get_bus_info = gorv_get_bus_info_T103;
  mac.reset_hw = gorv_reset_hw_T103;
  mac.init_hw = gorv_init_hw_T103;
  mac.setup_link = gorv_setup_link_T103;
  mac.setup_physical_interface = gorv_setup_fiber_serdes_link_generic;
  mac.check_for_link = gorv_check_for_fiber_link_generic;
  mac.get_link_up_info = gorv_get_speed_and_duplex_fiber_serdes_generic;
  mac.read_mac_addr = gorv_read_mac_addr_T103;
  mac.rar_set = gorv_rar_set_T103;
  mac.led_on = gorv_led_on_T103;
  mac.led_off = gorv_led_off_T103;
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_T103;
  return GORV_OK;
}

GORV_STATUS gorv_init_mac_params_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const gorv_device* device = gorv_find_device(hw->device_id);
  // Copper is the fallback in two cases: the device ID is not in the table, or its entry gives no
  // known media type.
  const gorv_media_type media = device != nullptr && device->media != gorv_media_type_unknown
                                    ? device->media
                                    : gorv_media_type_copper;
  // Must be stored before gorv_set_media_ops_pci runs, which searches the table by this field.
  hw->phy.media_type = media;
  gorv_init_mac_ops_pci(hw);
  gorv_mac_operations& mac = hw->mac.ops;
  mac.get_bus_info = gorv_get_bus_info_pci_generic;
  mac.reset_hw = gorv_reset_hw_T101;
  mac.init_hw = gorv_init_hw_T101;
  mac.setup_link = gorv_setup_link_generic;
  gorv_set_media_ops_pci(hw, t101_media);
  mac.read_mac_addr = gorv_read_mac_addr_T101;
  gorv_set_led_ops_generic(mac);
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_T101;
  return GORV_OK;
}

// Assumes the small 64-word part without consulting the override or EECD.
GORV_STATUS gorv_init_nvm_params_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_init_nvm_microwire(hw, false);
  hw->nvm.ops.release = gorv_stop_nvm;
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_init_nvm_microwire(
      hw, gorv_microwire_is_large(hw, gorv_read_reg(hw, GORV_EECD), GORV_EECD_MICROWIRE_LARGE));
  gorv_nvm_operations& nvm = hw->nvm.ops;
  nvm.acquire = gorv_acquire_nvm_generic;
  nvm.release = gorv_release_nvm_generic;
  nvm.valid_led_default = gorv_valid_led_default_generic;
  return GORV_OK;
}

// The T103 gets no PHY operations, so code shared with other families has to check the type before
// using them.
GORV_STATUS gorv_init_phy_params_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->phy.type = gorv_phy_none;
  return GORV_OK;
}

GORV_STATUS gorv_init_phy_params_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_init_phy_m88_pci(hw);
  gorv_phy_info& phy = hw->phy;
  phy.ops.force_speed_duplex = gorv_phy_force_speed_duplex_m88;
  phy.ops.read_reg = gorv_read_phy_reg_m88;
  phy.ops.write_reg = gorv_write_phy_reg_m88;
  phy.ops.reset = gorv_phy_hw_reset_generic;
  phy.ops.power_down = gorv_power_down_phy_copper_T101;
  // Comes last because reading the ID needs the PHY address and the register routines set above.
  // An ID other than the expected one makes the whole set-up fail with GORV_ERR_PHY.
  if (const GORV_STATUS status = gorv_get_phy_id(hw); status != GORV_OK) return status;
  return phy.id == PHY_ID_M88_T101 ? GORV_OK : GORV_ERR_PHY;
}

// ---------------------------------------------------------------------------
// Addresses, bus, LEDs, statistics.

GORV_STATUS gorv_read_mac_addr_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return read_mac_addr(hw, __func__, false);
}

GORV_STATUS gorv_read_mac_addr_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return read_mac_addr(hw, __func__, true);
}

// Reports a PCI bus without reading the device; speed and width are marked unknown.
GORV_STATUS gorv_get_bus_info_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->bus.type = gorv_bus_type_pci;
  hw->bus.speed = gorv_bus_speed_unknown;
  hw->bus.width = gorv_bus_width_unknown;
  return GORV_OK;
}

// Writes one receive-address pair. Bytes 1, 2, 3, 4, 5, 6 give low 0x04030201 and high 0x0605 plus
// the valid bit. An all-zero address leaves the valid bit off, which is how an entry is emptied.
// The index is not checked here, so the caller must keep it below rar_entry_count.
GORV_STATUS gorv_rar_set_T103(gorv_hw* hw, UINT8* addr, UINT32 index) {
  gorv_trace_entry(__func__);
  // The bytes are widened before shifting; otherwise a fourth byte of 0x80 or more would be
  // shifted into the sign bit of an int.
  const UINT32 low = static_cast<UINT32>(addr[0]) | static_cast<UINT32>(addr[1]) << 8 |
                     static_cast<UINT32>(addr[2]) << 16 | static_cast<UINT32>(addr[3]) << 24;
  UINT32 high = static_cast<UINT32>(addr[4]) | static_cast<UINT32>(addr[5]) << 8;
  if (low != 0 || high != 0) high |= GORV_RAH_AV;
  // The pairs sit 8 bytes apart from the translated base.
  gorv_write_reg_array(hw, GORV_RAL, 2 * index, low);
  // Entry 3, for example, uses array positions 6 and 7. The high half goes second because it holds
  // the valid bit, so a fresh entry becomes valid once its low half is in place.
  gorv_write_reg_array(hw, GORV_RAL, 2 * index + 1, high);
  return GORV_OK;
}

GORV_STATUS gorv_led_on_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0);
  return GORV_OK;
}

GORV_STATUS gorv_led_off_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // The direction bit stays set, so the pin is still driven, now low, rather than left floating.
  gorv_write_reg(hw, GORV_CTRL, (ctrl & ~GORV_CTRL_SWDPIN0) | GORV_CTRL_SWDPIO0);
  return GORV_OK;
}

void gorv_clear_hw_cntrs_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  gorv_read_statistics(hw, GORV_PACKET_SIZE_STATISTICS);
}

// Reads two more groups than the T103 routine, the T104 statistics and the management statistics.
void gorv_clear_hw_cntrs_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  gorv_read_statistics(hw, GORV_PACKET_SIZE_STATISTICS);
  gorv_read_statistics(hw, GORV_T104_STATISTICS);
  gorv_read_statistics(hw, GORV_MANAGEMENT_STATISTICS);
}

// ---------------------------------------------------------------------------
// The T103's link, initialisation and reset.

GORV_STATUS gorv_setup_link_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Has to come first, because the masking below edits requested_mode in place.
  if (const GORV_STATUS status = gorv_set_default_fc_generic(hw); status != GORV_OK) return status;
  // The T103 sends no pause frames; with early transmit reports it obeys
  // none either.
  UINT32 mode = hw->fc.requested_mode & ~static_cast<UINT32>(gorv_fc_tx_pause);
  if (hw->mac.report_tx_early) mode &= ~static_cast<UINT32>(gorv_fc_rx_pause);
  // A request for pause in both directions ends as receive pause, or as no pause when
  // report_tx_early is set. The reduced value is stored in both fields before the physical set-up,
  // so that step works with what the T103 can do.
  hw->fc.requested_mode = static_cast<gorv_fc_mode>(mode);
  hw->fc.current_mode = hw->fc.requested_mode;
  gorv_debug("%s: After fix-ups FlowControl is now = %x\n", __func__, hw->fc.current_mode);
  // A missing physical set-up routine is not an error: the step is skipped and the flow control
  // registers are still written.
  if (hw->mac.ops.setup_physical_interface != nullptr)
    if (const GORV_STATUS status = hw->mac.ops.setup_physical_interface(hw); status != GORV_OK)
      return status;
  gorv_debug("%s: Initializing Flow Control address, type and timer regs\n", __func__);
  gorv_write_reg(hw, GORV_FCAL, GORV_FLOW_CONTROL_ADDRESS_LOW);
  gorv_write_reg(hw, GORV_FCAH, GORV_FLOW_CONTROL_ADDRESS_HIGH);
  gorv_write_reg(hw, GORV_FCT, GORV_FLOW_CONTROL_TYPE);
  gorv_write_reg(hw, GORV_FCTTV, hw->fc.pause_time);
  return gorv_set_fc_watermarks_generic(hw);
}

GORV_STATUS gorv_init_hw_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const bool rev_2 = hw->revision_id == 2;
  gorv_write_reg(hw, GORV_VET, 0);
  gorv_clear_vfta(hw);
  // Revision 2 needs its receiver held in reset, with memory write and invalidate (MWI) turned
  // off, while the receive addresses are written. The flush makes sure the reset has reached the
  // device before the 5 ms wait begins.
  if (rev_2) {
    gorv_debug("%s: Disabling MWI on T103 rev 2.0\n", __func__);
    gorv_pci_clear_mwi(hw);
    gorv_write_reg(hw, GORV_RCTL, GORV_RCTL_RST);
    gorv_write_flush(hw);
    gorv_msec_delay(receiver_reset_ms);
  }
  gorv_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
  if (rev_2) {
    gorv_write_reg(hw, GORV_RCTL, 0);
    gorv_write_flush(hw);
    gorv_msec_delay(receiver_release_ms);
    // MWI comes back only if the saved command word had it enabled, so a system that runs without
    // it is left that way.
    if ((hw->bus.pci_cmd_word & GORV_PCI_COMMAND_MWI) != 0) gorv_pci_set_mwi(hw);
  }
  gorv_zero_mta_pci(hw, __func__, false);
  if (hw->dev_spec._T103.dma_fairness) gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_PRIOR);
  // The status is kept rather than returned at once, so the counters are cleared even when the
  // link set-up fails.
  const GORV_STATUS status = gorv_setup_link_T103(hw);
  gorv_clear_hw_cntrs_T103(hw);
  return status;
}

GORV_STATUS gorv_reset_hw_T103(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const bool rev_2 = hw->revision_id == 2;
  // MWI is turned off before the reset and restored at the end from the saved command word, the
  // same bracket that initialisation uses.
  if (rev_2) {
    gorv_debug("%s: Disabling MWI on T103 rev 2\n", __func__);
    gorv_pci_clear_mwi(hw);
  }
  gorv_quiesce_pci(hw, __func__);
  gorv_msec_delay(reset_quiesce_ms);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_debug("%s: Issuing a global reset to T103/T104 MAC\n", __func__);
  gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_RST);
  // The reset is followed by a reload of the settings held in the NVM, and the wait gives that
  // reload time to finish before further register access.
  gorv_reload_nvm(hw);
  gorv_msec_delay(reset_reload_ms);
  // Interrupts are masked a second time because the reset may have undone the first mask. Reading
  // ICR then discards causes that are still pending.
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_read_reg(hw, GORV_ICR);
  if (rev_2 && (hw->bus.pci_cmd_word & GORV_PCI_COMMAND_MWI) != 0) gorv_pci_set_mwi(hw);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// The T101 family's PHY tuning, link, initialisation and reset.

GORV_STATUS gorv_set_phy_mode_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Types other than T106 rev 3 succeed here without touching the NVM or the PHY, so the copper
  // set-up can call this unconditionally.
  if (hw->mac.type != gorv_T106_rev_3) return GORV_OK;
  UINT16 word = 0;
  if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_PHY_CLASS_WORD, 1, &word);
      status != GORV_OK)
    return status;
  // An unprogrammed word reads 0xFFFF and would pass the class A bit test, so it is excluded
  // separately.
  if ((word & GORV_NVM_PHY_CLASS_A) == 0 || word == 0xFFFF) return GORV_OK;
  // The page must be selected before the control register is written, since the same register
  // number means something else on another page. Either failure is reported as GORV_ERR_PHY.
  if (gorv_write_phy_reg(hw, GORV_M88_PHY_PAGE_SELECT, GORV_M88_BANK_PHY_MODE) != GORV_OK ||
      gorv_write_phy_reg(hw, GORV_M88_PHY_GEN_CONTROL, GORV_M88_PHY_MODE_CLASS_A) != GORV_OK)
    return GORV_ERR_PHY;
  hw->phy.reset_disable = false;
  return GORV_OK;
}

// Clears one bit on the low VCO page and sets one on the high page. The page found on entry is
// saved and put back after both steps, because later PHY accesses depend on the selected page.
GORV_STATUS gorv_set_vco_speed_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 saved_bank = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_M88_PHY_PAGE_SELECT, &saved_bank);
  if (status != GORV_OK) return status;
  struct vco_step {
    UINT16 bank;
    UINT16 clear;
    UINT16 set;
  };
  for (const vco_step step : {vco_step{GORV_M88_BANK_VCO_LOW, GORV_M88_VCO_LOW_BIT, 0},
                              vco_step{GORV_M88_BANK_VCO_HIGH, 0, GORV_M88_VCO_HIGH_BIT}}) {
    status = gorv_write_phy_reg(hw, GORV_M88_PHY_PAGE_SELECT, step.bank);
    if (status != GORV_OK) return status;
    status = gorv_modify_phy_reg_pci(hw, GORV_M88_PHY_GEN_CONTROL, step.clear, step.set);
    if (status != GORV_OK) return status;
  }
  return gorv_write_phy_reg(hw, GORV_M88_PHY_PAGE_SELECT, saved_bank);
}

GORV_STATUS gorv_adjust_serdes_amplitude_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 word = 0;
  if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_SERDES_AMPLITUDE, 1, &word);
      status != GORV_OK)
    return status;
  // An unprogrammed word leaves the PHY's present amplitude alone and counts as success.
  if (word == 0xFFFF) return GORV_OK;
  return gorv_write_phy_reg(hw, GORV_M88_SERDES_AMPLITUDE, word & GORV_NVM_SERDES_AMPLITUDE_MASK);
}

GORV_STATUS gorv_setup_fiber_serdes_link_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The PHY is tuned before the generic link set-up starts. Amplitude applies to internal serdes,
  // while the VCO steps apply to fibre as well.
  if (is_rev_3(hw)) {
    if (hw->phy.media_type == gorv_media_type_internal_serdes)
      if (const GORV_STATUS status = gorv_adjust_serdes_amplitude_T101(hw); status != GORV_OK)
        return status;
    if (const GORV_STATUS status = gorv_set_vco_speed_T101(hw); status != GORV_OK) return status;
  }
  return gorv_setup_fiber_serdes_link_generic(hw);
}

GORV_STATUS gorv_setup_copper_link_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // Sets link-up and clears the force bits, so speed and duplex are not fixed by the MAC before
  // the PHY has negotiated them.
  gorv_write_reg(hw, GORV_CTRL, (ctrl | GORV_CTRL_SLU) & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
  if (const GORV_STATUS status = gorv_set_phy_mode_T101(hw); status != GORV_OK) return status;
  // This bit is set for both rev 3 types, unlike the class A mode above, which concerns T106 rev
  // 3. Both precede the common M88 set-up.
  if (is_rev_3(hw))
    if (const GORV_STATUS status =
            gorv_modify_phy_reg_pci(hw, GORV_M88_PHY_SPEC_CTRL, 0, GORV_M88_PSCR_REV3_BIT);
        status != GORV_OK)
      return status;
  if (const GORV_STATUS status = gorv_copper_link_setup_m88(hw); status != GORV_OK) return status;
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_init_hw_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A failure here affects the LEDs, not traffic, so it is logged and initialisation goes on.
  if (gorv_id_led_init(hw) != GORV_OK)
    gorv_debug("%s: Error initializing identification LED\n", __func__);
  // The T101 and T106 alone get the VLAN type register write and the PCI-X read byte count
  // workaround below; the rev 3 types and the T107 skip both.
  const bool first_types = hw->mac.type == gorv_T101 || hw->mac.type == gorv_T106;
  gorv_debug("%s: Initializing the IEEE VLAN\n", __func__);
  if (first_types) gorv_write_reg(hw, GORV_VET, 0);
  gorv_clear_vfta(hw);
  gorv_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
  gorv_zero_mta_pci(hw, __func__, true);
  if (first_types) gorv_pcix_mmrbc_workaround_generic(hw);
  // The result is held until the end, so the descriptor control, counters and extended control bit
  // are set up even if the link fails. The caller still receives the link's status.
  const GORV_STATUS status = gorv_setup_link(hw);
  gorv_set_txdctl_pci(hw);
  gorv_clear_hw_cntrs_T101(hw);
  if (gorv_device_has(hw->device_id, GORV_DEVICE_CTRL_EXT_BIT17))
    gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_BIT17);
  return status;
}

GORV_STATUS gorv_reset_hw_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_quiesce_pci(hw, __func__);
  gorv_msec_delay(reset_quiesce_ms);
  // CTRL is read first so that its other bits are kept in the write that triggers the reset.
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_RST;
  gorv_debug("%s: Issuing a global reset to T101/T106/T107 MAC\n", __func__);
  // The rev 3 types take the reset at CTRL's second address; the others
  // through the I/O BAR.
  if (is_rev_3(hw))
    gorv_write_reg(hw, GORV_CTRL_DUP, ctrl);
  else
    _HwxGorvWriteMacRegPortIo(hw->back, GORV_CTRL, ctrl);
  // Gives the device time to come out of reset before its registers are used again.
  gorv_msec_delay(reset_t101_settle_ms);
  // Turns off ARP handling by the hardware. It is done after the reset so that the reset cannot
  // undo it.
  gorv_clear_bits(hw, GORV_MANC, GORV_MANC_ARP_EN);
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_read_reg(hw, GORV_ICR);
  return GORV_OK;
}

void gorv_power_down_phy_copper_T101(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // With SMBus management enabled the PHY stays powered, since the management controller may still
  // need the link while the driver is down.
  if ((gorv_read_reg(hw, GORV_MANC) & GORV_MANC_SMBUS_EN) == 0) gorv_power_down_phy_copper(hw);
}
