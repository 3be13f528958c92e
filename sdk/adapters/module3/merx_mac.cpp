/*
 * Provides MAC routines that several controller generations share and installs them in the
 * operation tables that callers go through. merx_init_ops_generic lays down the base tables with
 * some slots null, and merx_init_later_pf_ops then fills part of those slots and adds more, so it
 * has to run second. Bring-up is a reset followed by a start, while stopping masks interrupts,
 * flushes the queues and ends bus mastering. State that outlives a call sits in hw. A stop whose
 * mastering does not end raises MERX_FLAGS_DOUBLE_RESET_REQUIRED, which merx_clear_tx_pending
 * reads and merx_reset_device reads and then clears, so the draining has to come before the device
 * reset.
 */
#include "module3/merx_mac.h"

#include <algorithm>
#include <array>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_hostif.h"
#include "module3/merx_link.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_nvm_records.h"
#include "module3/merx_rx_addr.h"
#include "module3/merx_sdp_bypass.h"

// Assigns its slots unconditionally, so a generation's own entries must be set after this call or
// they are overwritten. Slots it does not mention, such as setup_rxpba or enable_relaxed_ordering,
// keep whatever hw held before.
MERX_STATUS merx_init_ops_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Whether the controller reports an EEPROM decides the readers for good.
  const bool eeprom_present = merx_read_reg(hw, merx_mval(hw, MERX_MVALS_EEC)) & MERX_EEC_PRES;

  merx_mac_operations& mac = hw->mac.ops;
  mac.init_hw = merx_init_hw_generic;
  mac.start_hw = merx_start_hw_generic;
  mac.clear_hw_cntrs = merx_clear_hw_cntrs_generic;
  mac.get_mac_addr = merx_get_mac_addr_generic;
  mac.stop_adapter = merx_stop_adapter_generic;
  mac.get_bus_info = merx_get_bus_info_generic;
  mac.set_lan_id = merx_set_lan_id_multi_port_pcie;
  mac.enable_rx_dma = merx_enable_rx_dma_generic;
  mac.acquire_swfw_sync = merx_acquire_swfw_sync;
  mac.release_swfw_sync = merx_release_swfw_sync;
  mac.prot_autoc_read = prot_autoc_read_generic;
  mac.prot_autoc_write = prot_autoc_write_generic;
  mac.led_on = merx_led_on_generic;
  mac.led_off = merx_led_off_generic;
  mac.blink_led_start = merx_blink_led_start_generic;
  mac.blink_led_stop = merx_blink_led_stop_generic;
  mac.init_led_link_act = merx_init_led_link_act_generic;
  mac.set_rar = merx_set_rar_generic;
  mac.clear_rar = merx_clear_rar_generic;
  mac.init_rx_addrs = merx_init_rx_addrs_generic;
  mac.update_uc_addr_list = merx_update_uc_addr_list_generic;
  mac.update_mc_addr_list = merx_update_mc_addr_list_generic;
  mac.enable_mc = merx_enable_mc_generic;
  mac.disable_mc = merx_disable_mc_generic;
  mac.disable_rx = merx_disable_rx_generic;
  mac.enable_rx = merx_enable_rx_generic;
  mac.fc_enable = merx_fc_enable_generic;
  mac.setup_fc = merx_setup_fc_generic;
  mac.fc_autoneg = merx_fc_autoneg;

  // The slots every generation fills itself start empty.
  mac.reset_hw = nullptr;
  mac.get_media_type = nullptr;
  mac.get_supported_physical_layer = nullptr;
  mac.insert_mac_addr = nullptr;
  mac.set_qpart = nullptr;
  mac.clear_qpart = nullptr;
  mac.clear_vfta = nullptr;
  mac.set_vfta = nullptr;
  mac.set_vlvf = nullptr;
  mac.init_uta_tables = nullptr;
  mac.setup_link = nullptr;
  mac.check_link = nullptr;
  mac.get_link_capabilities = nullptr;
  mac.dmac_update_tcs = nullptr;
  mac.dmac_config_tcs = nullptr;
  mac.dmac_config = nullptr;

  merx_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.init_params = merx_init_eeprom_params_generic;
  // Only the two read slots depend on the EEPROM being reported. The write slots are the same
  // either way, and write_buffer is bit-banged in both cases.
  eeprom.read = eeprom_present ? merx_read_eerd_generic : merx_read_eeprom_bit_bang_generic;
  eeprom.read_buffer =
      eeprom_present ? merx_read_eerd_buffer_generic : merx_read_eeprom_buffer_bit_bang_generic;
  eeprom.write = merx_write_eeprom_generic;
  eeprom.write_buffer = merx_write_eeprom_buffer_bit_bang_generic;
  eeprom.validate_checksum = merx_validate_eeprom_checksum_generic;
  eeprom.update_checksum = merx_update_eeprom_checksum_generic;
  eeprom.calc_checksum = merx_calc_eeprom_checksum_generic;
  eeprom.get_protected_block_size = merx_get_protected_block_size_generic;
  // There is no generic default here, unlike the neighbouring protected-block slots; it stays null
  // until a generation sets it.
  eeprom.get_protected_blocks = nullptr;
  eeprom.read_protected_blocks = merx_read_protected_blocks_generic;
  eeprom.write_protected_blocks = merx_write_protected_blocks_generic;
  return MERX_SUCCESS;
}

// Fills slots that the base table left null, such as set_vfta and check_link, and adds others the
// base does not touch. Slots such as reset_hw, get_media_type and setup_link are not set here, so
// they still have to come from the generation's own initializer.
void merx_init_later_pf_ops(merx_hw* hw) {
  merx_mac_operations& mac = hw->mac.ops;
  mac.enable_relaxed_ordering = merx_enable_relaxed_ordering_gen2;
  mac.disable_sec_rx_path = merx_disable_sec_rx_path_generic;
  mac.enable_sec_rx_path = merx_enable_sec_rx_path_generic;
  mac.get_san_mac_addr = merx_get_san_mac_addr_generic;
  mac.set_san_mac_addr = merx_set_san_mac_addr_generic;
  mac.get_device_caps = merx_get_device_caps_generic;
  mac.get_wwn_prefix = merx_get_wwn_prefix_generic;
  mac.get_fcoe_boot_status = merx_get_fcoe_boot_status_generic;
  mac.set_qpart = merx_set_qpart_generic;
  mac.set_qpart_san_mac = merx_set_qpart_san_mac_generic;
  mac.clear_qpart = merx_clear_qpart_generic;
  mac.insert_mac_addr = merx_insert_mac_addr_generic;
  mac.set_vfta = merx_set_vfta_generic;
  mac.set_vlvf = merx_set_vlvf_generic;
  mac.clear_vfta = merx_clear_vfta_generic;
  mac.init_uta_tables = merx_init_uta_tables_generic;
  mac.set_mac_anti_spoofing = merx_set_mac_anti_spoofing;
  mac.set_vlan_anti_spoofing = merx_set_vlan_anti_spoofing;
  mac.check_link = merx_check_mac_link_generic;
  mac.setup_rxpba = merx_set_rxpba_generic;
  mac.set_fw_drv_ver = merx_set_fw_drv_ver_generic;
  mac.bypass_rw = merx_bypass_rw_generic;
  mac.bypass_valid_rd = merx_bypass_valid_rd_generic;
  mac.bypass_set = merx_bypass_set_generic;
  mac.bypass_rd_eep = merx_bypass_rd_eep_generic;
  mac.get_rtrup2tc = merx_dcb_get_rtrup2tc_generic;
}

// ---------------------------------------------------------------------------
// Generic MAC control.

namespace {

// In units of 100 µs, so the wait for mastering to end lasts about 80 ms.
constexpr UINT32 kMasterDisablePolls = 800;
// In units of 1 ms, so about 40 ms.
constexpr UINT32 kSecurityPathPolls = 40;
// A packet buffer's size in KB: its place in the size registers.
constexpr UINT32 kPbSizeShift = merx_field_shift(MERX_PBSIZE_SIZE);

bool IsT311(const merx_hw* hw) { return hw->mac.type == merx_mac_T311EB; }

// Polls PCI word 0xAA, 100 µs before each read, until no transaction is
// pending; whether that happened.
bool WaitForPcieTransactions(merx_hw* hw) {
  // The number of polls follows the completion timeout configured in PCI space and is looked up
  // again on each call. With the fallback of 880 polls the wait is at most about 88 ms.
  return merx_poll_until(
      hw, {merx_pcie_timeout_poll(hw), merx_usec(100), merx_poll_order::kWaitThenRead},
      [&] { return merx_read_pci_cfg_word(hw, MERX_PCI_DEVICE_STATUS); },
      [](UINT16 status) { return (status & MERX_PCI_DEVICE_STATUS_TRANSACTION_PENDING) == 0; });
}

}  // namespace

// Start is skipped when the reset fails, but the LED index is still chosen. The LED call's own
// status is dropped, so the answer is that of the reset or the start.
MERX_STATUS merx_init_hw_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = merx_reset_hw(hw);
  if (status == MERX_SUCCESS) status = merx_start_hw(hw);
  if (hw->mac.ops.init_led_link_act != nullptr) hw->mac.ops.init_led_link_act(hw);
  return status;
}

MERX_STATUS merx_start_hw_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->phy.media_type = merx_get_media_type(hw);
  merx_clear_vfta(hw);
  merx_clear_hw_cntrs(hw);
  merx_set_bits(hw, MERX_CTRL_EXT, MERX_CTRL_EXT_NS_DIS);
  merx_write_flush(hw);
  const MERX_STATUS status = merx_setup_fc(hw);
  // A controller without flow control setup still starts. Another failure returns here, before
  // need_crosstalk_fix is decided and with adapter_stopped left as it was.
  if (status != MERX_SUCCESS && status != MERX_OP_NOT_AVAILABLE) return status;
  switch (hw->mac.type) {
    case merx_mac_T312EB:
    case merx_mac_T315EM_x:
    case merx_mac_T315EM_a: {
      // The status of the capability read is not checked. Because caps starts at 0, a read that
      // leaves it untouched turns the crosstalk fix on, the same result as a word without
      // MERX_DEVICE_CAPS_NO_CROSSTALK_WR.
      UINT16 caps = 0;
      merx_get_device_caps(hw, &caps);
      hw->need_crosstalk_fix = !(caps & MERX_DEVICE_CAPS_NO_CROSSTALK_WR);
      break;
    }
    default:
      hw->need_crosstalk_fix = false;
  }
  hw->adapter_stopped = false;
  return MERX_SUCCESS;
}

MERX_STATUS merx_start_hw_gen2(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Clear every transmit queue's rate limiter.
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue) {
    // MERX_RTTDQSEL picks the queue that the following MERX_RTTBCNRC write applies to, so the two
    // writes must stay paired and in this order.
    merx_write_reg(hw, MERX_RTTDQSEL, queue);
    merx_write_reg(hw, MERX_RTTBCNRC, 0);
  }
  merx_write_flush(hw);
  // Strict ordering of descriptor and data write-backs.
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue)
    merx_clear_bits(hw, MERX_DCA_TXCTRL(queue), MERX_DCA_TXCTRL_DESC_WRO_EN);
  for (UINT32 queue = 0; queue < hw->mac.max_rx_queues; ++queue)
    merx_clear_bits(hw, MERX_DCA_RXCTRL(queue),
                    MERX_DCA_RXCTRL_DATA_WRO_EN | MERX_DCA_RXCTRL_HEAD_WRO_EN);
  return MERX_SUCCESS;
}

// Sets exactly the bits that merx_start_hw_gen2 clears, so it takes effect only when called after
// that start; a later start undoes it.
void merx_enable_relaxed_ordering_gen2(merx_hw* hw) {
  merx_trace_entry(__func__);
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue)
    merx_set_bits(hw, MERX_DCA_TXCTRL(queue), MERX_DCA_TXCTRL_DESC_WRO_EN);
  for (UINT32 queue = 0; queue < hw->mac.max_rx_queues; ++queue)
    merx_set_bits(hw, MERX_DCA_RXCTRL(queue),
                  MERX_DCA_RXCTRL_DATA_WRO_EN | MERX_DCA_RXCTRL_HEAD_WRO_EN);
}

// The order matters: reception goes off and interrupts are masked before the queues are flushed,
// and bus mastering ends last. The status is that of merx_disable_pcie_master. adapter_stopped
// stays true until merx_start_hw_generic completes.
MERX_STATUS merx_stop_adapter_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->adapter_stopped = true;
  merx_disable_rx(hw);
  // Mask and clear every interrupt.
  merx_write_reg(hw, MERX_EIMC, 0xFFFFFFFF);
  // The value is dropped because the read itself clears the pending causes. Masking comes first,
  // so a cause arriving after this read does not raise an interrupt.
  merx_read_reg(hw, MERX_EICR);
  // The whole register is replaced by the flush bit, which also drops the transmit enable. The
  // receive loop below instead keeps the remaining bits and removes only the enable.
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue)
    merx_write_reg(hw, MERX_TXDCTL(queue), MERX_TXDCTL_SWFLSH);
  for (UINT32 queue = 0; queue < hw->mac.max_rx_queues; ++queue) {
    const UINT32 reg = MERX_RXDCTL(queue);
    merx_write_reg(hw, reg, (merx_read_reg(hw, reg) & ~MERX_RXDCTL_ENABLE) | MERX_RXDCTL_SWFLSH);
  }
  merx_write_flush(hw);
  // Gives the queues time to flush before bus mastering is cut off.
  merx_msec_delay(2);
  return merx_disable_pcie_master(hw);
}

// Success does not prove that mastering stopped at the first attempt. If the status bit outlasts
// the poll, the double-reset flag is raised and stays raised even when a later branch returns
// success, so callers must follow up with merx_clear_tx_pending and merx_reset_device.
MERX_STATUS merx_disable_pcie_master(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_CTRL, MERX_CTRL_GIO_DIS);
  // One read more than kMasterDisablePolls, since the waits fall between the reads: 801 reads have
  // 800 waits of 100 µs between them.
  if (merx_poll_reg(hw, {MERX_STATUS_REG, MERX_STATUS_GIO, 0, kMasterDisablePolls + 1,
                         merx_usec(100), merx_poll_order::kWaitBetween}))
    return MERX_SUCCESS;
  merx_debug("%s: GIO Master Disable bit didn't clear - requesting resets\n", __func__);
  hw->mac.flags |= MERX_FLAGS_DOUBLE_RESET_REQUIRED;
  // This group does not look at the pending-transaction bit; it relies on the double reset
  // requested just above.
  if (merx_is_t315_group(hw->mac.type)) return MERX_SUCCESS;
  if (WaitForPcieTransactions(hw)) return MERX_SUCCESS;
  merx_debug("%s: PCIe transaction pending bit also did not clear.\n\n", __func__);
  return MERX_ERR_MASTER_REQUESTS_PENDING;
}

// Translates the completion timeout code into a count of 100 µs polls for WaitForPcieTransactions.
// Code 6 gives 1430 polls, or 143 ms, and code 10 gives 22000, or 2.2 s. A code missing from the
// table gets 880 polls, or 88 ms.
UINT32 merx_pcie_timeout_poll(merx_hw* hw) {
  struct TimeoutPolls {
    UINT16 code;
    UINT32 polls;
  };
  static constexpr TimeoutPolls kPolls[] = {
      {6, 1430}, {9, 5720}, {10, 22000}, {13, 88000}, {14, 37400}};
  const UINT16 code =
      merx_read_pci_cfg_word(hw, MERX_PCI_DEVICE_CONTROL2) & MERX_PCI_COMPLETION_TIMEOUT;
  for (const TimeoutPolls& row : kPolls)
    if (row.code == code) return row.polls;
  return 880;
}

// Does nothing unless merx_disable_pcie_master asked for a double reset. It must run before
// merx_reset_device, which clears that flag.
void merx_clear_tx_pending(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (!(hw->mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED)) return;
  // Drain what is pending through loopback, then clear the buffers.
  const UINT32 hlreg0 = merx_read_reg(hw, MERX_HLREG0);
  merx_write_reg(hw, MERX_HLREG0, hlreg0 | MERX_HLREG0_LPBK);
  merx_write_flush(hw);
  merx_msec_delay(3);
  // The result is ignored, so the buffers are cleared even when transactions are still pending
  // after the full wait.
  WaitForPcieTransactions(hw);
  const UINT32 gcr_ext = merx_read_reg(hw, MERX_GCR_EXT);
  merx_write_reg(hw, MERX_GCR_EXT, gcr_ext | MERX_GCR_EXT_BUFFERS_CLEAR);
  merx_write_flush(hw);
  merx_usec_delay(20);
  // The clear bit is only a pulse of about 20 µs. The saved values go back in reverse order, so
  // loopback stays on until the pulse has ended.
  merx_write_reg(hw, MERX_GCR_EXT, gcr_ext);
  merx_write_reg(hw, MERX_HLREG0, hlreg0);
}

MERX_STATUS merx_get_bus_info_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_pci_config_data_generic(hw, merx_read_pci_cfg_word(hw, MERX_PCI_LINK_STATUS));
  return MERX_SUCCESS;
}

// Decodes a PCIe link status word into hw->bus. It takes the word as an argument, so the decoding
// does not depend on where the value was read.
void merx_set_pci_config_data_generic(merx_hw* hw, UINT16 link_status) {
  merx_trace_entry(__func__);
  struct Width {
    UINT16 field;
    merx_bus_width width;
  };
  static constexpr Width kWidths[] = {{1, merx_bus_width_pcie_x1},
                                      {2, merx_bus_width_pcie_x2},
                                      {4, merx_bus_width_pcie_x4},
                                      {8, merx_bus_width_pcie_x8}};
  // Indexed directly by the speed field: 1 gives 2500 and 3 gives 8000. The field value 0, and
  // values of 4 or more, give unknown.
  static constexpr merx_bus_speed kSpeeds[] = {merx_bus_speed_unknown, merx_bus_speed_2500,
                                               merx_bus_speed_5000, merx_bus_speed_8000};
  merx_bus_info& bus = hw->bus;
  // A bus type that was set earlier is kept.
  if (bus.type == merx_bus_type_unknown) bus.type = merx_bus_type_pci_express;
  const UINT16 width = merx_get_field(link_status, MERX_PCI_LINK_WIDTH);
  // Stays unknown when the width field matches no row; a field of 12, for example, is not in the
  // table.
  bus.width = merx_bus_width_unknown;
  for (const Width& row : kWidths)
    if (row.field == width) bus.width = row.width;
  const UINT16 speed = link_status & MERX_PCI_LINK_SPEED;
  bus.speed = speed < std::size(kSpeeds) ? kSpeeds[speed] : merx_bus_speed_unknown;
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

void merx_set_lan_id_multi_port_pcie(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_bus_info& bus = hw->bus;
  const UINT32 status = merx_read_reg(hw, MERX_STATUS_REG);
  bus.lan_id = static_cast<UINT8>(merx_get_field(status, MERX_STATUS_LAN_ID));
  bus.func = bus.lan_id;
  // With MERX_FACTPS_LFS set the two functions are swapped: LAN 0 becomes function 1 and LAN 1
  // becomes function 0. lan_id itself keeps the value from the status register.
  if (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FACTPS)) & MERX_FACTPS_LFS) bus.func ^= 1;
  // instance_id changes only for devices with this flag and only when the word can be read;
  // otherwise it keeps its earlier value.
  if (merx_device_has_flag(hw->device_id, MERX_DEVICE_INSTANCE_FROM_NVM)) {
    UINT16 word = 0;
    if (merx_read_eeprom(hw, MERX_NVM_INSTANCE_WORD, &word) == MERX_SUCCESS)
      bus.instance_id = (word & MERX_NVM_INSTANCE_BIT) ? 1 : 0;
  }
}

UINT16 merx_get_pcie_msix_count_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  struct MsixControl {
    merx_mac_type type;
    UINT32 word;  // MSI-X message control
    UINT16 max_vectors;
  };
  static constexpr MsixControl kMsixControls[] = {{merx_mac_T311EB, MERX_PCI_MSIX_CONTROL_T311, 19},
                                                  {merx_mac_T312EB, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T314, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T315, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T315EM_x, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T315EM_a, MERX_PCI_MSIX_CONTROL, 64}};
  for (const MsixControl& row : kMsixControls) {
    if (row.type != hw->mac.type) continue;
    // The table size field holds the number of vectors minus one. A field of 63 means 64 vectors,
    // which the T311 row then caps at 19.
    const UINT16 count = (merx_read_pci_cfg_word(hw, row.word) & MERX_PCI_MSIX_TABLE_SIZE) + 1;
    return std::min(count, row.max_vectors);
  }
  // A MAC type without a row gets a single vector.
  return 1;
}

namespace {

// Tells whether a run of statistics registers applies to this MAC. A run marked for neither side
// of the T311 split applies to all of them.
bool Reads(const merx_hw* hw, merx_stats_generations generations) {
  switch (generations) {
    case merx_stats_generations::kT311:
      return IsT311(hw);
    case merx_stats_generations::kNotT311:
      return !IsT311(hw);
    default:
      return true;
  }
}

}  // namespace

MERX_STATUS merx_clear_hw_cntrs_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The statistics registers clear when read.
  for (const merx_stats_run& run : MERX_STATS_RUNS) {
    if (!Reads(hw, run.generations)) continue;
    // A counter's copy for instance i sits at offset + stride * i, so a run of per-queue registers
    // needs one row. An offset of 0 marks an unused place in the run and is not read.
    for (UINT32 instance = 0; instance < run.instances; ++instance)
      for (const merx_stats_register& counter : run.counters)
        if (counter.offset != 0) merx_read_reg(hw, counter.offset + counter.stride * instance);
  }
  const bool phy_counters = hw->mac.type == merx_mac_T314 || hw->mac.type == merx_mac_T315;
  if (phy_counters && !hw->mac.is_fpga) {
    // An id of 0 means the PHY has not been identified yet, which is done here before its
    // registers are accessed.
    if (hw->phy.id == 0) merx_identify_phy(hw);
    for (const UINT32 reg : MERX_PHY_COUNTERS) {
      // Both the value and the read's status are dropped, so a PHY that does not answer does not
      // make the function fail.
      UINT16 value = 0;
      merx_read_phy_reg(hw, reg, MERX_MDIO_PCS_DEV_TYPE, &value);
    }
  }
  return MERX_SUCCESS;
}

void merx_reload_addresses(merx_hw* hw) {
  merx_mac_info& mac = hw->mac;
  // Takes the permanent address from what receive address entry 0 holds now, so it must come
  // before merx_init_rx_addrs works on the entries.
  merx_get_mac_addr(hw, mac.perm_addr);
  // Set afresh on each call because the reservation below lowers the count. Without this, repeated
  // calls would lose one more entry each time.
  mac.num_rar_entries = 128;
  merx_init_rx_addrs(hw);
  merx_get_san_mac_addr(hw, mac.san_addr);
  if (merx_validate_mac_addr(mac.san_addr) == MERX_SUCCESS) {
    // A valid SAN address takes the last entry, and the count then drops so that the entry lies
    // outside it: the address sits at index 127 and the count becomes 127, leaving entries 0 to
    // 126.
    mac.san_mac_rar_index = static_cast<UINT8>(mac.num_rar_entries - 1);
    merx_set_rar(hw, mac.san_mac_rar_index, mac.san_addr, 0, MERX_RAH_AV);
    merx_clear_qpart(hw, mac.san_mac_rar_index, MERX_CLEAR_VMDQ_ALL);
    --mac.num_rar_entries;
  }
  merx_get_wwn_prefix(hw, &mac.wwnn_prefix, &mac.wwpn_prefix);
}

// The address is stored lowest byte first. A low register of 0x33221100 and a high register ending
// in 0x5544 give the bytes 00 11 22 33 44 55. The upper half of the high register is not part of
// the address. mac_addr needs room for six bytes.
MERX_STATUS merx_get_mac_addr_generic(merx_hw* hw, UINT8* mac_addr) {
  merx_trace_entry(__func__);
  const UINT32 low = merx_read_reg(hw, MERX_RAL0);
  const UINT32 high = merx_read_reg(hw, MERX_RAH0);
  for (UINT32 i = 0; i < 4; ++i) mac_addr[i] = static_cast<UINT8>(low >> (8 * i));
  for (UINT32 i = 0; i < 2; ++i) mac_addr[4 + i] = static_cast<UINT8>(high >> (8 * i));
  return MERX_SUCCESS;
}

// Both cleared and value are given as for LED 0 and are shifted to the chosen LED here. value is
// not masked, so it must fit within one LED's field or it would alter the next LED. The index is
// checked before it is used to form the shift.
MERX_STATUS merx_set_led_field(merx_hw* hw, UINT32 index, UINT32 cleared, UINT32 value) {
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  const UINT32 shift = MERX_LED_SHIFT(index);
  const UINT32 led = merx_read_reg(hw, MERX_LEDCTL) & ~(cleared << shift);
  merx_write_reg(hw, MERX_LEDCTL, led | value << shift);
  merx_write_flush(hw);
  return MERX_SUCCESS;
}

namespace {

// Rewrites AUTOC through the protected accessors with set and clear applied.
MERX_STATUS ChangeAutoc(merx_hw* hw, UINT32 set, UINT32 clear) {
  bool locked = false;
  UINT32 autoc = 0;
  // locked carries the read's answer over to the write, so an implementation that takes a lock
  // while reading can release it when writing. A successful read must therefore be followed by the
  // write.
  const MERX_STATUS status = hw->mac.ops.prot_autoc_read(hw, &locked, &autoc);
  if (status != MERX_SUCCESS) return status;
  // Clearing comes before setting, so a bit given in both masks ends up set.
  return hw->mac.ops.prot_autoc_write(hw, (autoc & ~clear) | set, locked);
}

}  // namespace

MERX_STATUS merx_led_on_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  return merx_set_led_field(hw, index, MERX_LED_MODE_MASK, MERX_LED_ON);
}

MERX_STATUS merx_led_off_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  return merx_set_led_field(hw, index, MERX_LED_MODE_MASK, MERX_LED_OFF);
}

MERX_STATUS merx_blink_led_start_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  // Checked here as well as in merx_set_led_field, because otherwise a bad index would be refused
  // only after the link had been forced and restarted.
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  merx_link_speed speed = 0;
  bool link_up = false;
  // The status is ignored. link_up starts false, so a check that leaves it untouched counts as
  // link down and leads to forcing the link.
  merx_check_link(hw, &speed, &link_up, false);
  if (!link_up) {
    // Blinking needs a link: force one up.
    const MERX_STATUS status = ChangeAutoc(hw, MERX_AUTOC_FLU | MERX_AUTOC_AN_RESTART, 0);
    if (status != MERX_SUCCESS) return status;
    merx_write_flush(hw);
    // Gives the forced link time to come up before the LED is switched to blinking.
    merx_msec_delay(10);
  }
  return merx_set_led_field(hw, index, MERX_LED_MODE_MASK | MERX_LED_BLINK, MERX_LED_BLINK);
}

MERX_STATUS merx_blink_led_stop_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  // Removes the forced link and restarts negotiation without checking whether blinking had forced
  // it, so a link that was up all along renegotiates too.
  const MERX_STATUS status = ChangeAutoc(hw, MERX_AUTOC_AN_RESTART, MERX_AUTOC_FLU);
  if (status != MERX_SUCCESS) return status;
  return merx_set_led_field(hw, index, MERX_LED_MODE_MASK | MERX_LED_BLINK, MERX_LED_LINK_ACTIVE);
}

// Records which LED shows link activity, taking the first one whose mode field says so. When none
// does, the fallback is LED 1 for the two T315EM types and LED 2 for the others.
MERX_STATUS merx_init_led_link_act_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 led = merx_read_reg(hw, MERX_LEDCTL);
  for (UINT32 index = 0; index < MERX_LED_COUNT; ++index) {
    if ((led >> MERX_LED_SHIFT(index) & MERX_LED_MODE_MASK) == MERX_LED_LINK_ACTIVE) {
      hw->mac.led_link_act = static_cast<UINT8>(index);
      return MERX_SUCCESS;
    }
  }
  const bool soc = hw->mac.type == merx_mac_T315EM_x || hw->mac.type == merx_mac_T315EM_a;
  hw->mac.led_link_act = soc ? 1 : 2;
  return MERX_SUCCESS;
}

void merx_disable_rx_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 rxctrl = merx_read_reg(hw, MERX_RXCTRL);
  // Returning early also protects set_lben. A second disable would find loopback already off and
  // overwrite the remembered true with false, and the next enable would not restore it.
  if (!(rxctrl & MERX_RXCTRL_RXEN)) return;
  if (!IsT311(hw)) {
    // Local loopback goes off with reception; remember it for the enable.
    const UINT32 pfdtxgswc = merx_read_reg(hw, MERX_PFDTXGSWC);
    hw->mac.set_lben = pfdtxgswc & MERX_PFDTXGSWC_VT_LBEN;
    if (hw->mac.set_lben) merx_write_reg(hw, MERX_PFDTXGSWC, pfdtxgswc & ~MERX_PFDTXGSWC_VT_LBEN);
  }
  merx_write_reg(hw, MERX_RXCTRL, rxctrl & ~MERX_RXCTRL_RXEN);
}

void merx_enable_rx_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_bits(hw, MERX_RXCTRL, MERX_RXCTRL_RXEN);
  if (!IsT311(hw) && hw->mac.set_lben) {
    merx_set_bits(hw, MERX_PFDTXGSWC, MERX_PFDTXGSWC_VT_LBEN);
    // The remembered state is used once, so a later enable without a disable in between does not
    // turn loopback on again.
    hw->mac.set_lben = false;
  }
}

// Only the receive enable bit of regval counts; its other bits are not written to the hardware.
MERX_STATUS merx_enable_rx_dma_generic(merx_hw* hw, UINT32 regval) {
  merx_trace_entry(__func__);
  if (regval & MERX_RXCTRL_RXEN)
    merx_enable_rx(hw);
  else
    merx_disable_rx(hw);
  return MERX_SUCCESS;
}

// Returns success even when the path is not ready after about 40 ms; the timeout shows only in the
// debug output. merx_enable_sec_rx_path_generic is the counterpart that opens the path again.
MERX_STATUS merx_disable_sec_rx_path_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_bits(hw, MERX_SECRXCTRL, MERX_SECRXCTRL_RX_DIS);
  if (merx_poll_reg(hw, {MERX_SECRXSTAT, MERX_SECRXSTAT_SECRX_RDY, MERX_SECRXSTAT_SECRX_RDY,
                         kSecurityPathPolls, merx_msec(1), merx_poll_order::kReadThenWait}))
    return MERX_SUCCESS;
  merx_debug(
      "%s: Rx unit being enabled before security path fully disabled.  Continuing with init.\n",
      __func__);
  return MERX_SUCCESS;
}

MERX_STATUS merx_enable_sec_rx_path_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_clear_bits(hw, MERX_SECRXCTRL, MERX_SECRXCTRL_RX_DIS);
  merx_write_flush(hw);
  return MERX_SUCCESS;
}

// Divides the receive buffer memory among num_pb buffers, shares out the transmit memory equally
// and empties the rest. A negative num_pb sizes nothing and empties all the buffers. With an
// unlisted strategy the receive sizes in use are left as they are, but the transmit side is still
// set.
void merx_set_rxpba_generic(merx_hw* hw, INT32 num_pb, UINT32 headroom, INT32 strategy) {
  merx_trace_entry(__func__);
  // A count of 0 is treated as one receive buffer, which also keeps the divisions below from
  // dividing by zero.
  const INT32 buffers = num_pb == 0 ? 1 : num_pb;
  // The subtraction is unsigned, so headroom must not exceed rx_pb_size or the size wraps to a
  // huge value.
  UINT32 size = hw->mac.rx_pb_size - headroom;  // KB
  INT32 buffer = 0;
  if (buffers > 0 &&
      (strategy == MERX_PBA_STRATEGY_EQUAL || strategy == MERX_PBA_STRATEGY_WEIGHTED)) {
    // With 512 KB and 8 buffers, first is 512 * 5 / 32 = 80, so four buffers take 320 KB and the
    // other four share the remaining 192 KB at 48 each. The equal strategy would give each 64. A
    // single buffer has no first half and receives everything.
    if (strategy == MERX_PBA_STRATEGY_WEIGHTED) {
      // The first half of the buffers get a quarter more than an equal share.
      const UINT32 first = size * 5 / (buffers * 4);
      for (; buffer < buffers / 2; ++buffer)
        merx_write_reg(hw, MERX_RXPBSIZE(buffer), first << kPbSizeShift);
      size -= first * (buffers / 2);
    }
    // The divisor cannot be zero, since at most half of the buffers have been sized by now.
    // Division rounds down, so a remainder stays unassigned.
    const UINT32 share = size / (buffers - buffer);
    for (; buffer < buffers; ++buffer)
      merx_write_reg(hw, MERX_RXPBSIZE(buffer), share << kPbSizeShift);
  }
  if (num_pb > 0) {
    const UINT32 tx_size = MERX_TX_PB_TOTAL / num_pb;
    // tx_size is already in register position, so shifting it down yields KB, from which the
    // headroom is taken. The share must be larger than the headroom, or the unsigned result wraps.
    const UINT32 threshold = (tx_size >> kPbSizeShift) - MERX_TX_PB_THRESH_HEADROOM_KB;
    for (INT32 i = 0; i < num_pb; ++i) {
      merx_write_reg(hw, MERX_TXPBSIZE(i), tx_size);
      merx_write_reg(hw, MERX_TXPBTHRESH(i), threshold);
    }
  }
  // The buffers past those sized are emptied; a count of 0 sized one
  // receive buffer, which keeps its size.
  for (INT32 i = num_pb < 0 ? 0 : buffers; i < static_cast<INT32>(MERX_MAX_PACKET_BUFFERS); ++i) {
    merx_write_reg(hw, MERX_RXPBSIZE(i), 0);
    merx_write_reg(hw, MERX_TXPBSIZE(i), 0);
    merx_write_reg(hw, MERX_TXPBTHRESH(i), 0);
  }
}

// map must have room for MERX_DCB_MAX_TRAFFIC_CLASS entries; entry i receives the traffic class of
// user priority i.
void merx_dcb_get_rtrup2tc_generic(merx_hw* hw, UINT8* map) {
  merx_trace_entry(__func__);
  const UINT32 reg = merx_read_reg(hw, MERX_RTRUP2TC);
  for (UINT32 priority = 0; priority < MERX_DCB_MAX_TRAFFIC_CLASS; ++priority)
    map[priority] = static_cast<UINT8>(merx_get_field_at(reg, MERX_RTRUP2TC_UP, priority));
}

namespace {

bool FirmwareInPassThrough(merx_hw* hw) {
  return (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FWSM)) & MERX_FWSM_MODE_MASK) ==
         MERX_FWSM_FW_MODE_PT;
}

}  // namespace

bool merx_mng_present(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Relies on the order of the MAC type enumeration: types placed before T312EB report no
  // management firmware, whatever the register says.
  return hw->mac.type >= merx_mac_T312EB && FirmwareInPassThrough(hw);
}

bool merx_mng_enabled(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (!FirmwareInPassThrough(hw)) return false;
  if (!(merx_read_reg(hw, MERX_MANC) & MERX_MANC_RCV_TCO_EN)) return false;
  // The T315 group is answered before the register is read. On the other types a set
  // MERX_FACTPS_MNGCG bit means that management is not enabled.
  return merx_is_t315_group(hw->mac.type) ||
         !(merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FACTPS)) & MERX_FACTPS_MNGCG);
}

// Takes no lock and says so through locked, and prot_autoc_write_generic accordingly ignores its
// last argument. A generation that needs a lock has to replace both functions together.
MERX_STATUS prot_autoc_read_generic(merx_hw* hw, bool* locked, UINT32* reg_val) {
  merx_trace_entry(__func__);
  *locked = false;
  *reg_val = merx_read_reg(hw, MERX_AUTOC);
  return MERX_SUCCESS;
}

MERX_STATUS prot_autoc_write_generic(merx_hw* hw, UINT32 reg_val, bool) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_AUTOC, reg_val);
  return MERX_SUCCESS;
}

MERX_STATUS merx_reset_mac(merx_hw* hw, UINT32 reset_bit, const CHAR* function) {
  // Polls of 1 us for the reset to end.
  constexpr UINT32 kResetPolls = 10;
  // The other control bits are kept. The poll then watches MERX_CTRL_RST_MASK rather than
  // reset_bit, waiting 1 µs before each of at most 10 reads.
  merx_set_bits(hw, MERX_CTRL, reset_bit);
  merx_write_flush(hw);
  if (merx_poll_reg(hw, {MERX_CTRL, MERX_CTRL_RST_MASK, 0, kResetPolls, merx_usec(1),
                         merx_poll_order::kWaitThenRead}))
    return MERX_SUCCESS;
  merx_debug("%s: Reset polling failed to complete.", function);
  return MERX_ERR_RESET_FAILED;
}

namespace {

// A link reset when a full reset is forced or the link is down, else a
// device reset.
UINT32 merx_reset_kind(merx_hw* hw) {
  if (hw->force_full_reset) return MERX_CTRL_LNK_RST;
  merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
  bool link_up = false;
  // link_up starts false and the status is ignored, so a failed check that leaves it untouched
  // selects the link reset.
  merx_check_link(hw, &speed, &link_up, false);
  return link_up ? MERX_CTRL_RST : MERX_CTRL_LNK_RST;
}

}  // namespace

MERX_STATUS merx_reset_device(merx_hw* hw, const CHAR* function) {
  MERX_STATUS status = MERX_SUCCESS;
  // A whole-operation retry: each round resets the MAC again.
  for (;;) {
    // The kind of reset is decided anew in each round, because the link may have changed since the
    // previous one. A failure is remembered: the function reports it even when the following round
    // succeeds.
    if (merx_reset_mac(hw, merx_reset_kind(hw), function) != MERX_SUCCESS)
      status = MERX_ERR_RESET_FAILED;
    merx_msec_delay(50);
    // Mastering that did not stop asks for a second reset.
    if (!(hw->mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED)) break;
    // Cleared before the next round, so one request costs one extra reset rather than an endless
    // loop.
    hw->mac.flags &= ~MERX_FLAGS_DOUBLE_RESET_REQUIRED;
  }
  return status;
}

// Reading takes two steps on the same control register: a write that names the analog register,
// then a read that returns its value in the low 8 bits. Another access to that control register in
// between would change the answer. Despite its name, MERX_CORECTL_WRITE_CMD goes with the read and
// is absent from merx_write_analog_at.
UINT8 merx_read_analog_at(merx_hw* hw, UINT32 control, UINT32 reg) {
  merx_write_reg(hw, control, MERX_CORECTL_WRITE_CMD | reg << merx_field_shift(MERX_CORECTL_REG));
  merx_write_flush(hw);
  merx_usec_delay(10);
  return static_cast<UINT8>(merx_read_reg(hw, control));
}

// Register number and value travel in a single write, with the value in the low 8 bits. The flush
// and the 10 µs wait let it take effect before the caller goes on.
void merx_write_analog_at(merx_hw* hw, UINT32 control, UINT32 reg, UINT8 val) {
  merx_write_reg(hw, control, reg << merx_field_shift(MERX_CORECTL_REG) | val);
  merx_write_flush(hw);
  merx_usec_delay(10);
}
