/*
 * Fills the operation tables of a merx_hw for the T311 generation and supplies the routines behind
 * them, from link set-up, flow control and VLAN tables to module EEPROM access and reset.
 * merx_init_ops_T311 runs first and picks the reset routine by revision; merx_init_phy_ops_T311
 * then identifies the PHY and swaps in copper or nl entries. The routines share the record hw,
 * above all mac.orig_autoc, the link control kept at the first reset, which later resets restore
 * and the capability query reads. Link set-up narrows a request to those capabilities, programs
 * the link mode and restarts the link.
 */
#include "module3/merx_T311.h"

#include <algorithm>
#include <array>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_i2c.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_phy.h"
#include "module3/merx_rx_addr.h"

namespace {

// Polls.
constexpr UINT32 kValidateLinkPolls = 50;  // of 100 ms
// About one second in all for the nl PHY to fetch one byte of the module's EEPROM.
constexpr UINT32 kPhyI2cPolls = 100;       // of 10 ms
constexpr UINT32 kRev0DeviceResets = 10;

// Packet-buffer sizes in bytes.
constexpr UINT32 kRxBufferEqual = 0x10000;
// Four buffers of 0x14000 and four of 0xC000 add up to 0x80000 bytes, the same 512 KB as eight of
// 0x10000, so both strategies share out the whole rx_pb_size. A change to one size has to be
// balanced in the others.
constexpr UINT32 kRxBufferWeightedFirst = 0x14000;  // buffers 0-3
constexpr UINT32 kRxBufferWeightedLast = 0xC000;    // buffers 4-7
constexpr UINT32 kTxBuffer = 0xA000;

constexpr UINT32 kVlanMax = 4095;

bool merx_is_copper_phy_T311(merx_phy_type type) {
  return type == merx_phy_tn || type == merx_phy_cu_unknown;
}

// In these two modes the link control's KX4 and KX support bits say which speeds are offered, so
// link set-up edits them and the link start can wait for autonegotiation.
bool merx_is_backplane_mode(UINT32 autoc) {
  const UINT32 mode = autoc & MERX_AUTOC_LMS_MASK;
  return mode == MERX_AUTOC_LMS_KX4_KX_KR || mode == MERX_AUTOC_LMS_KX4_KX_KR_1G_AN;
}

// The physical layers of the boards whose optics are fixed, by device flag.
struct LayerOverride {
  merx_device_flags flag;
  UINT32 layer;
};
// Applied after the layer has been worked out from the PHY or the link mode, so a flagged board's
// entry replaces that result. The rows are tried without stopping; with two flags set, the later
// row would win.
constexpr std::array<LayerOverride, 3> kLayerOverrides = {{
    {MERX_DEVICE_PHY_LAYER_SR, MERX_PHYSICAL_LAYER_10GBASE_SR},
    {MERX_DEVICE_PHY_LAYER_LR, MERX_PHYSICAL_LAYER_10GBASE_LR},
    {MERX_DEVICE_PHY_LAYER_DA, MERX_PHYSICAL_LAYER_SFP_PLUS_CU},
}};

// The module's physical layer behind an nl PHY.
UINT32 merx_nl_module_layer(merx_hw* hw) {
  // Identification runs again on each call, so the answer does not rest on an earlier sfp_type.
  // Its status is not looked at: sfp_type alone decides, and a type outside the three cases gives
  // the unknown layer.
  if (hw->phy.ops.identify_sfp != nullptr) hw->phy.ops.identify_sfp(hw);
  switch (hw->phy.sfp_type) {
    case merx_sfp_type_sr:
      return MERX_PHYSICAL_LAYER_10GBASE_SR;
    case merx_sfp_type_lr:
      return MERX_PHYSICAL_LAYER_10GBASE_LR;
    case merx_sfp_type_da_cu:
      return MERX_PHYSICAL_LAYER_SFP_PLUS_CU;
    default:
      return MERX_PHYSICAL_LAYER_UNKNOWN;
  }
}

// The link mode's physical layer.
UINT32 merx_link_mode_layer(UINT32 autoc) {
  switch (autoc & MERX_AUTOC_LMS_MASK) {
    case MERX_AUTOC_LMS_1G_LINK_NO_AN:
    case MERX_AUTOC_LMS_1G_AN:
      return (autoc & MERX_AUTOC_1G_PMA_PMD) ? MERX_PHYSICAL_LAYER_1000BASE_KX
                                             : MERX_PHYSICAL_LAYER_1000BASE_BX;
    case MERX_AUTOC_LMS_10G_LINK_NO_AN:
      switch (autoc & MERX_AUTOC_10G_PMA_PMD_MASK) {
        case MERX_AUTOC_10G_CX4:
          return MERX_PHYSICAL_LAYER_10GBASE_CX4;
        case MERX_AUTOC_10G_KX4:
          return MERX_PHYSICAL_LAYER_10GBASE_KX4;
        default:
          return MERX_PHYSICAL_LAYER_UNKNOWN;
      }
    case MERX_AUTOC_LMS_KX4_KX_KR:
    case MERX_AUTOC_LMS_KX4_KX_KR_1G_AN: {
      // Both support bits can be set, and the answer then holds both layers ORed together, so
      // callers have to test bits rather than compare for equality.
      UINT32 layer = MERX_PHYSICAL_LAYER_UNKNOWN;
      if (autoc & MERX_AUTOC_KX_SUPP) layer |= MERX_PHYSICAL_LAYER_1000BASE_KX;
      if (autoc & MERX_AUTOC_KX4_SUPP) layer |= MERX_PHYSICAL_LAYER_10GBASE_KX4;
      return layer;
    }
    default:
      return MERX_PHYSICAL_LAYER_UNKNOWN;
  }
}

// The nl PHY's link: *up when it has link and its receiver has adapted;
// answers the status of a read that failed (the last one), else success.
MERX_STATUS merx_read_nl_link(merx_hw* hw, bool* up) {
  // The link register is read twice into the same variable, so the second reading replaces the
  // first. All three reads run even when an earlier one fails. The status matters as much as *up,
  // because an adaptation value left at 0 counts as adapted.
  UINT16 link = 0;
  UINT16 adaptation = 0;
  // A braced list runs its reads in order.
  const MERX_STATUS statuses[] = {
      merx_read_phy_reg(hw, MERX_NL_LINK, MERX_MDIO_PMA_PMD_DEV_TYPE, &link),
      merx_read_phy_reg(hw, MERX_NL_LINK, MERX_MDIO_PMA_PMD_DEV_TYPE, &link),
      merx_read_phy_reg(hw, MERX_NL_ADAPTATION, MERX_MDIO_PMA_PMD_DEV_TYPE, &adaptation)};
  *up = (link & MERX_NL_LINK_UP) && !(adaptation & MERX_NL_ADAPTATION_PENDING);
  MERX_STATUS status = MERX_SUCCESS;
  for (const MERX_STATUS each : statuses)
    if (each != MERX_SUCCESS) status = each;
  return status;
}

// The receive filter control's pause bits and the flow-control settings'
// transmit pause bit of each mode.
struct FcEnables {
  UINT32 fctrl;
  UINT32 fccfg;
};
// Indexed by merx_fc_mode, so the rows must stay in the order of the enumeration;
// merx_fc_enable_T311 checks the mode's range before it indexes.
constexpr std::array<FcEnables, 4> kFcEnables = {{
    {0, 0},                                     // none
    {MERX_FCTRL_RFCE, 0},                       // receive pause
    {0, MERX_FCCFG_TFCE_802_3X},                // transmit pause
    {MERX_FCTRL_RFCE, MERX_FCCFG_TFCE_802_3X},  // full
}};

bool merx_has_tx_pause_T311(merx_fc_mode mode) {
  return mode == merx_fc_tx_pause || mode == merx_fc_full;
}

// The generation has no receive flow control at 1 Gb/s: the request loses
// its receive pause while the link runs there.
void merx_fc_drop_rx_pause_at_1g(merx_hw* hw) {
  // The request in hw->fc is rewritten in place, so this has to run before merx_fc_autoneg. Full
  // turns into transmit pause and receive pause into none; a link that is down or at another speed
  // changes nothing.
  merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
  bool link_up = false;
  merx_check_link(hw, &speed, &link_up, false);
  if (!link_up || speed != MERX_LINK_SPEED_1GB_FULL) return;
  merx_fc_mode& requested = hw->fc.requested_mode;
  if (requested == merx_fc_rx_pause)
    requested = merx_fc_none;
  else if (requested == merx_fc_full)
    requested = merx_fc_tx_pause;
}

// The relaxed-ordering bits of the first 16 queues each way.
void merx_set_relaxed_ordering(merx_hw* hw, bool on) {
  // With the 32 transmit and 64 receive queues that merx_init_ops_T311 records, both counts come
  // out as 16.
  const UINT32 tx_queues = std::min(MERX_DCA_MAX_QUEUES_T311, hw->mac.max_tx_queues);
  const UINT32 rx_queues = std::min(MERX_DCA_MAX_QUEUES_T311, hw->mac.max_rx_queues);
  constexpr UINT32 kRxBits = MERX_DCA_RXCTRL_DATA_WRO_EN | MERX_DCA_RXCTRL_HEAD_WRO_EN;
  for (UINT32 i = 0; i < tx_queues; ++i) {
    if (on)
      merx_set_bits(hw, MERX_DCA_TXCTRL_T311(i), MERX_DCA_TXCTRL_DESC_WRO_EN);
    else
      merx_clear_bits(hw, MERX_DCA_TXCTRL_T311(i), MERX_DCA_TXCTRL_DESC_WRO_EN);
  }
  for (UINT32 i = 0; i < rx_queues; ++i) {
    if (on)
      merx_set_bits(hw, MERX_DCA_RXCTRL(i), kRxBits);
    else
      merx_clear_bits(hw, MERX_DCA_RXCTRL(i), kRxBits);
  }
}

// A receive-address entry of the table: false (reported) for one beyond it.
bool merx_rar_in_range(merx_hw* hw, UINT32 rar, const CHAR* function) {
  // Valid entries are 0 to 15 with the count set in merx_init_ops_T311. Callers stop on false
  // before they use the index to form a register offset.
  if (rar < hw->mac.num_rar_entries) return true;
  merx_debug("%s: RAR index %d is out of range.", function, rar);
  return false;
}

// Quiets the analog front end before a reset: its loopback off, the upper
// halves of its lane registers cleared.
void merx_quiet_analog_T311(merx_hw* hw) {
  // The loopback register is written only when its bit is found set, while the lanes are written
  // back each time. merx_reset_hw_T311 does this once the adapter has stopped and before the PHY
  // and MAC resets.
  UINT8 value = 0;
  merx_read_analog_reg8(hw, MERX_ANALOG_T311_LOOPBACK, &value);
  if (value & MERX_ANALOG_T311_LOOPBACK_BIT)
    merx_write_analog_reg8(hw, MERX_ANALOG_T311_LOOPBACK,
                           static_cast<UINT8>(value & ~MERX_ANALOG_T311_LOOPBACK_BIT));
  for (const UINT32 lane : MERX_ANALOG_T311_LANES) {
    merx_read_analog_reg8(hw, lane, &value);
    merx_write_analog_reg8(hw, lane, value & MERX_ANALOG_T311_LANE_KEPT);
  }
}

// Device resets until no second one is asked for: 0, or -15 when one did
// not complete.
MERX_STATUS merx_reset_until_settled(merx_hw* hw, const CHAR* function) {
  MERX_STATUS status = MERX_SUCCESS;
  // A whole-operation retry: each round resets the MAC again.
  for (;;) {
    // A failed round is remembered but does not end the loop, so a later good round cannot hide it
    // and the 50 ms delay still follows each reset.
    if (merx_reset_mac(hw, MERX_CTRL_RST, function) != MERX_SUCCESS) status = MERX_ERR_RESET_FAILED;
    merx_msec_delay(50);
    // Mastering that did not stop asks for a second reset.
    if (!(hw->mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED)) return status;
    // Cleared before the next round, so another pass follows only if the flag is raised anew; left
    // set, it would keep the loop going for good.
    hw->mac.flags &= ~MERX_FLAGS_DOUBLE_RESET_REQUIRED;
  }
}

// After a reset: the error checks off, and the first reset's link control
// kept (later resets restore it).
void merx_after_reset_T311(merx_hw* hw) {
  merx_clear_bits(hw, MERX_ERROR_CHECK_T311, MERX_ERROR_CHECK_T311_CLEARED);
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  merx_mac_info& mac = hw->mac;
  // The first call records the register as that reset left it. On later calls a differing value is
  // overwritten with the recorded one, which also undoes support bits that link set-up had
  // narrowed; an equal value needs no write.
  if (!mac.orig_link_settings_stored) {
    mac.orig_autoc = autoc;
    mac.orig_link_settings_stored = true;
  } else if (autoc != mac.orig_autoc) {
    merx_write_reg(hw, MERX_AUTOC, mac.orig_autoc);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

MERX_STATUS merx_init_ops_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Both generic set-ups come first, so the entries assigned below replace whatever those put in
  // the same slots. The generic status is returned at the end, and the tables are filled even when
  // it is an error.
  merx_init_phy_ops_generic(hw);
  const MERX_STATUS status = merx_init_ops_generic(hw);

  merx_phy_operations& phy = hw->phy.ops;
  phy.init = merx_init_phy_ops_T311;
  phy.read_i2c_eeprom = merx_read_i2c_eeprom_T311;
  phy.read_i2c_sff8472 = merx_read_i2c_sff8472_T311;

  merx_mac_operations& mac = hw->mac.ops;
  mac.start_hw = merx_start_hw_T311;
  mac.enable_relaxed_ordering = merx_enable_relaxed_ordering_T311;
  // revision_id must be known before this runs, since revision 0 gets the routine with the
  // repeated resets.
  mac.reset_hw = hw->revision_id == 0 ? merx_reset_hw_rev_0_T311 : merx_reset_hw_T311;
  mac.set_vlvf = nullptr;
  mac.get_media_type = merx_get_media_type_T311;
  mac.get_supported_physical_layer = merx_get_supported_physical_layer_T311;
  mac.read_analog_reg8 = merx_read_analog_reg8_T311;
  mac.write_analog_reg8 = merx_write_analog_reg8_T311;
  mac.set_lan_id = merx_set_lan_id_multi_port_pcie_T311;
  mac.enable_rx_dma = merx_enable_rx_dma_T311;
  mac.set_qpart = merx_set_qpart_T311;
  mac.clear_qpart = merx_clear_qpart_T311;
  mac.set_vfta = merx_set_vfta_T311;
  mac.clear_vfta = merx_clear_vfta_T311;
  mac.fc_enable = merx_fc_enable_T311;
  mac.flap_tx_laser = nullptr;
  mac.set_fw_drv_ver = nullptr;
  mac.get_rtrup2tc = nullptr;
  mac.check_link = merx_check_mac_link_T311;
  mac.setup_link = merx_setup_mac_link_T311;
  mac.get_link_capabilities = merx_get_link_capabilities_T311;
  mac.setup_rxpba = merx_set_rxpba_T311;

  merx_mac_info& info = hw->mac;
  // The filter tables are counted in 32-bit words: 128 words of 32 bits give one bit to each of
  // the 4096 VLAN IDs. vft_size is also the loop bound when the table is cleared.
  info.mcft_size = 128;
  info.vft_size = 128;
  info.num_rar_entries = 16;
  info.rx_pb_size = 512;
  info.max_rx_queues = 64;
  info.max_tx_queues = 32;
  info.max_msix_vectors = merx_get_pcie_msix_count_generic(hw);
  return status;
}

MERX_STATUS merx_init_phy_ops_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_phy_info& phy = hw->phy;
  // Identification comes first because both the media type and the switch below depend on
  // phy.type.
  if (phy.ops.identify != nullptr) phy.ops.identify(hw);

  // Copper replaces the link entries set by merx_init_ops_T311, because the speed is then set up
  // in the PHY instead of the link control's support bits.
  if (merx_get_media_type(hw) == merx_media_type_copper) {
    hw->mac.ops.setup_link = merx_setup_copper_link_T311;
    hw->mac.ops.get_link_capabilities = merx_get_copper_link_capabilities_generic;
  }
  switch (phy.type) {
    case merx_phy_tn:
      phy.ops.setup_link = merx_setup_phy_link_tnx;
      phy.ops.check_link = merx_check_phy_link_tnx;
      phy.ops.get_firmware_version = merx_get_phy_firmware_version_tnx;
      return MERX_SUCCESS;
    case merx_phy_nl: {
      phy.ops.reset = merx_reset_phy_nl;
      const MERX_STATUS status =
          phy.ops.identify_sfp != nullptr ? phy.ops.identify_sfp(hw) : MERX_OP_NOT_AVAILABLE;
      // The identification's own status is handed back, so a caller can tell a module that could
      // not be identified from one that was identified but is not supported.
      if (status != MERX_SUCCESS) return status;
      UINT16 list_offset = 0;
      UINT16 data_offset = 0;
      // The two offsets are not kept: finding an init sequence for the module serves here as the
      // test of whether it is supported.
      if (phy.sfp_type != merx_sfp_type_unknown &&
          merx_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset) == MERX_SUCCESS)
        return MERX_SUCCESS;
      return MERX_ERR_SFP_NOT_SUPPORTED;
    }
    default:
      return MERX_SUCCESS;
  }
}

// ---------------------------------------------------------------------------
// Media, physical layer and link capabilities.

merx_media_type merx_get_media_type_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The PHY type outranks the device ID, so the answer can change once identification has run.
  if (merx_is_copper_phy_T311(hw->phy.type)) return merx_media_type_copper;
  if (merx_device_mac_type(hw->device_id) != merx_mac_T311EB) return merx_media_type_unknown;
  return merx_device_media(hw->device_id);
}

UINT32 merx_get_supported_physical_layer_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  if (hw->phy.ops.identify != nullptr) hw->phy.ops.identify(hw);

  UINT32 layer = MERX_PHYSICAL_LAYER_UNKNOWN;
  if (merx_is_copper_phy_T311(hw->phy.type))
    layer = merx_get_copper_physical_layer(hw);
  else if (hw->phy.type == merx_phy_nl)
    layer = merx_nl_module_layer(hw);
  else
    layer = merx_link_mode_layer(autoc);

  for (const LayerOverride& row : kLayerOverrides)
    if (merx_device_has_flag(hw->device_id, row.flag)) layer = row.layer;
  return layer;
}

MERX_STATUS merx_get_link_capabilities_T311(merx_hw* hw, merx_link_speed* speed, bool* autoneg) {
  merx_trace_entry(__func__);
  // Link set-up clears support bits in the live register, so the capabilities come from the value
  // kept at the first reset. After a set-up for 1 Gb/s alone, the live register would no longer
  // offer 10 Gb/s. Before the first reset the live register has to do.
  const UINT32 autoc =
      hw->mac.orig_link_settings_stored ? hw->mac.orig_autoc : merx_read_reg(hw, MERX_AUTOC);
  switch (autoc & MERX_AUTOC_LMS_MASK) {
    case MERX_AUTOC_LMS_1G_LINK_NO_AN:
      *speed = MERX_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      return MERX_SUCCESS;
    case MERX_AUTOC_LMS_10G_LINK_NO_AN:
      *speed = MERX_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      return MERX_SUCCESS;
    case MERX_AUTOC_LMS_1G_AN:
      *speed = MERX_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return MERX_SUCCESS;
    case MERX_AUTOC_LMS_KX4_KX_KR:
    case MERX_AUTOC_LMS_KX4_KX_KR_1G_AN:
      *speed = MERX_LINK_SPEED_UNKNOWN;
      if (autoc & MERX_AUTOC_KX4_SUPP) *speed |= MERX_LINK_SPEED_10GB_FULL;
      if (autoc & MERX_AUTOC_KX_SUPP) *speed |= MERX_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return MERX_SUCCESS;
    // Both outputs stay as the caller left them, so a caller has to preset them, as
    // merx_setup_mac_link_T311 does.
    default:
      return MERX_ERR_LINK_SETUP;
  }
}

// ---------------------------------------------------------------------------
// Link set-up, start and check.

MERX_STATUS merx_setup_mac_link_T311(merx_hw* hw, merx_link_speed speed,
                                     bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  // A failed query leaves no capabilities, so nothing is possible.
  merx_link_speed capabilities = MERX_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  merx_get_link_capabilities(hw, &capabilities, &autoneg);
  // Speeds are a bit mask: a request for 1 and 10 Gb/s on a port that offers 10 alone leaves 10.
  // An empty intersection is refused before the link is touched.
  speed &= capabilities;
  if (speed == MERX_LINK_SPEED_UNKNOWN) return MERX_ERR_LINK_SETUP;

  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  if (merx_is_backplane_mode(autoc)) {
    // Both support bits are dropped and put back by speed: if both were set and 1 Gb/s is asked
    // for, KX stays and KX4 goes. The fixed-speed modes skip this, as the intersection above has
    // already matched their one speed.
    UINT32 new_autoc = autoc & ~(MERX_AUTOC_KX4_SUPP | MERX_AUTOC_KX_SUPP);
    if (speed & MERX_LINK_SPEED_10GB_FULL) new_autoc |= MERX_AUTOC_KX4_SUPP;
    if (speed & MERX_LINK_SPEED_1GB_FULL) new_autoc |= MERX_AUTOC_KX_SUPP;
    if (new_autoc != autoc) merx_write_reg(hw, MERX_AUTOC, new_autoc);
  }
  return merx_start_mac_link_T311(hw, autoneg_wait_to_complete);
}

MERX_STATUS merx_setup_copper_link_T311(merx_hw* hw, merx_link_speed speed,
                                        bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  // The MAC side is restarted even when the PHY set-up failed; the answer is the PHY's status, and
  // that of the MAC start is dropped.
  const MERX_STATUS status = merx_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
  merx_start_mac_link_T311(hw, autoneg_wait_to_complete);
  return status;
}

MERX_STATUS merx_start_mac_link_T311(merx_hw* hw, bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  merx_set_bits(hw, MERX_AUTOC, MERX_AUTOC_AN_RESTART);
  MERX_STATUS status = MERX_SUCCESS;
  // The register is read again after the restart request, and a mode without backplane
  // autonegotiation has nothing to wait for. A timeout is kept in status, so the 50 ms delay below
  // still runs.
  if (autoneg_wait_to_complete && merx_is_backplane_mode(merx_read_reg(hw, MERX_AUTOC)) &&
      !merx_wait_backplane_autoneg(hw)) {
    merx_debug("%s: Autonegotiation did not complete.", __func__);
    status = MERX_ERR_AUTONEG_NOT_COMPLETE;
  }
  merx_msec_delay(50);
  return status;
}

MERX_STATUS merx_check_mac_link_T311(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                     bool link_up_wait_to_complete) {
  merx_trace_entry(__func__);
  const UINT32 polls = hw->mac.max_link_up_time;
  if (hw->phy.type == merx_phy_nl) {
    // One read more than max_link_up_time leaves that many 100 ms waits between the reads; without
    // waiting there is a single read.
    const UINT32 reads = link_up_wait_to_complete ? polls + 1 : 1;
    bool up = false;
    // An nl PHY without link settles the matter: the MAC's link register is not read and *speed is
    // left as it was. The answer is still success, because a link that is down is a result and not
    // an error.
    if (!merx_poll_fallible(
            hw, {reads, merx_msec(100), merx_poll_order::kWaitBetween},
            [&] { return merx_read_nl_link(hw, &up); }, [&] { return up; })) {
      *link_up = false;
      return MERX_SUCCESS;
    }
  }

  UINT32 links = 0;
  // *speed comes from one bit and says 1 Gb/s whenever that bit is clear, even with no link, so
  // callers must look at *link_up first, as merx_fc_drop_rx_pause_at_1g does.
  if (!link_up_wait_to_complete) {
    links = merx_read_reg(hw, MERX_LINKS);
    *link_up = (links & MERX_LINKS_UP) != 0;
  } else {
    // The speed comes from one more read when the link never showed.
    *link_up = merx_poll_reg(hw,
                             {MERX_LINKS, MERX_LINKS_UP, MERX_LINKS_UP, polls, merx_msec(100),
                              merx_poll_order::kReadThenWait},
                             &links);
    if (!*link_up) links = merx_read_reg(hw, MERX_LINKS);
  }
  *speed =
      (links & MERX_LINKS_SPEED_10G_T311) ? MERX_LINK_SPEED_10GB_FULL : MERX_LINK_SPEED_1GB_FULL;

  // On flagged boards the MAC's indication is not enough: the PHY's autonegotiation status has to
  // confirm it, which can add about 5 seconds (50 polls of 100 ms) even when the caller asked not
  // to wait.
  if (*link_up && merx_device_has_flag(hw->device_id, MERX_DEVICE_VALIDATE_LINK) &&
      merx_validate_link_ready(hw) != MERX_SUCCESS)
    *link_up = false;
  return MERX_SUCCESS;
}

MERX_STATUS merx_validate_link_ready(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Both bits must show in the same reading; link without completed autonegotiation does not
  // count.
  constexpr UINT16 kReady = MERX_MDIO_AUTO_NEG_LINK_STATUS | MERX_MDIO_AUTO_NEG_COMPLETE;
  UINT16 status = 0;
  if (merx_poll_fallible(
          hw, {kValidateLinkPolls, merx_msec(100), merx_poll_order::kReadThenWait},
          [&] {
            // Cleared for each poll, so that bits from an earlier reading cannot pass the test
            // when this read fails.
            status = 0;
            return merx_read_phy_reg(hw, MERX_MDIO_AUTO_NEG_STATUS, MERX_MDIO_AUTO_NEG_DEV_TYPE,
                                     &status);
          },
          [&] { return (status & kReady) == kReady; }))
    return MERX_SUCCESS;
  merx_debug("%s: Link was indicated but link is down", __func__);
  return MERX_ERR_LINK_SETUP;
}

// ---------------------------------------------------------------------------
// Flow control and packet buffers.

MERX_STATUS merx_fc_enable_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_fc_check_settings(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  merx_fc_drop_rx_pause_at_1g(hw);
  merx_fc_autoneg(hw);

  const merx_fc_info& fc = hw->fc;
  // Both registers are prepared in local copies and written after the mode check, so a mode out of
  // range leaves them as they were.
  UINT32 fctrl = merx_read_reg(hw, MERX_FCTRL) & ~(MERX_FCTRL_RPFCE | MERX_FCTRL_RFCE);
  UINT32 fccfg = merx_read_reg(hw, MERX_FCCFG) & ~MERX_FCCFG_TFCE_MASK;
  if (fc.current_mode < merx_fc_none || fc.current_mode > merx_fc_full) {
    merx_debug("%s: Flow control param set incorrectly", __func__);
    return MERX_ERR_CONFIG;
  }
  fctrl |= kFcEnables[fc.current_mode].fctrl;
  fccfg |= kFcEnables[fc.current_mode].fccfg;
  merx_write_reg(hw, MERX_FCTRL, fctrl | MERX_FCTRL_DPF);
  merx_write_reg(hw, MERX_FCCFG, fccfg);

  for (UINT32 i = 0; i < MERX_DCB_MAX_TRAFFIC_CLASS; ++i) {
    // A class whose high-water mark is 0 gets no transmit pause even in full mode. Writing 0 to
    // both registers then also removes thresholds and enable bits left from an earlier mode.
    const bool on = merx_has_tx_pause_T311(fc.current_mode) && fc.high_water[i] != 0;
    merx_write_reg(hw, MERX_FCRTL_T311(i),
                   on ? fc.low_water[i] << MERX_FCRT_KB_SHIFT | MERX_FCRTL_XONE : 0);
    merx_write_reg(hw, MERX_FCRTH_T311(i),
                   on ? fc.high_water[i] << MERX_FCRT_KB_SHIFT | MERX_FCRTH_FCEN : 0);
  }
  merx_fc_write_pause_timers(hw);
  return MERX_SUCCESS;
}

void merx_set_rxpba_T311(merx_hw* hw, INT32 num_pb, UINT32, INT32 strategy) {
  merx_trace_entry(__func__);
  // A count of 0 leaves the sizes alone. Any other count has the same effect, as all the buffers
  // are written whatever its value.
  if (num_pb == 0) return;
  for (UINT32 i = 0; i < MERX_MAX_PACKET_BUFFERS; ++i) {
    UINT32 size = kRxBufferEqual;
    if (strategy == MERX_PBA_STRATEGY_WEIGHTED)
      size = i < MERX_MAX_PACKET_BUFFERS / 2 ? kRxBufferWeightedFirst : kRxBufferWeightedLast;
    merx_write_reg(hw, MERX_RXPBSIZE(i), size);
  }
  for (UINT32 i = 0; i < MERX_MAX_PACKET_BUFFERS; ++i)
    merx_write_reg(hw, MERX_TXPBSIZE(i), kTxBuffer);
}

// ---------------------------------------------------------------------------
// VLAN table and pools of receive addresses.

MERX_STATUS merx_clear_vfta_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  for (UINT32 word = 0; word < hw->mac.vft_size; ++word) merx_write_reg(hw, MERX_VFTA(word), 0);
  // These words hold one 4-bit pool number per VLAN ID: 4 groups of 128 words with 8 nibbles each
  // make 4096.
  for (UINT32 group = 0; group < MERX_VFTAVIND_GROUPS; ++group)
    for (UINT32 word = 0; word < hw->mac.vft_size; ++word)
      merx_write_reg(hw, MERX_VFTAVIND(group, word), 0);
  return MERX_SUCCESS;
}

MERX_STATUS merx_set_vfta_T311(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on, bool) {
  merx_trace_entry(__func__);
  // A pool beyond the 4-bit field would spill into the neighbours' nibbles.
  if (vlan > kVlanMax || vind > MERX_VFTAVIND_POOL) return MERX_ERR_PARAM;

  // For VLAN 1234 the word is 1234 >> 5 = 38, the group (1234 >> 3) & 3 = 2 and the shift (1234 &
  // 7) * 4 = 8, so its pool sits in bits 8-11 of word 38 in group 2. Its filter bit is bit 1234 &
  // 31 = 18 of word 38 in the VLAN table.
  const UINT32 word = (vlan >> 5) & 0x7F;
  const UINT32 group = (vlan >> 3) & 0x3;
  const UINT32 shift = (vlan & 0x7) * 4;
  const UINT32 pools = merx_read_reg(hw, MERX_VFTAVIND(group, word));
  merx_write_reg(hw, MERX_VFTAVIND(group, word),
                 (pools & ~(MERX_VFTAVIND_POOL << shift)) | vind << shift);

  const UINT32 bit = 1u << (vlan & 0x1F);
  // The pool is in place before the filter bit goes on. Turning a VLAN off clears the bit alone;
  // its nibble still holds the vind just written.
  if (vlan_on)
    merx_set_bits(hw, MERX_VFTA(word), bit);
  else
    merx_clear_bits(hw, MERX_VFTA(word), bit);
  return MERX_SUCCESS;
}

MERX_STATUS merx_set_qpart_T311(merx_hw* hw, UINT32 rar, UINT32 vmdq) {
  merx_trace_entry(__func__);
  if (!merx_rar_in_range(hw, rar, __func__)) return MERX_ERR_INVALID_ARGUMENT;
  const UINT32 high = merx_read_reg(hw, MERX_RAH(rar));
  // The pool field shares this word with other bits of the entry, so it is replaced by read, mask
  // and write rather than by storing vmdq alone.
  merx_write_reg(hw, MERX_RAH(rar),
                 (high & ~MERX_RAH_VIND_T311) | merx_prep_field(vmdq, MERX_RAH_VIND_T311));
  return MERX_SUCCESS;
}

MERX_STATUS merx_clear_qpart_T311(merx_hw* hw, UINT32 rar, UINT32) {
  merx_trace_entry(__func__);
  if (!merx_rar_in_range(hw, rar, __func__)) return MERX_ERR_INVALID_ARGUMENT;
  const UINT32 high = merx_read_reg(hw, MERX_RAH(rar));
  // The pool argument is ignored: the whole field is cleared whichever pool it named, and an entry
  // already at 0 is not written.
  if (high & MERX_RAH_VIND_T311) merx_write_reg(hw, MERX_RAH(rar), high & ~MERX_RAH_VIND_T311);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Bus, DMA and analog front end.

void merx_enable_relaxed_ordering_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_relaxed_ordering(hw, true);
}

void merx_set_pcie_completion_timeout(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT32 gcr = merx_read_reg(hw, MERX_GCR);
  // A timeout field that is not 0 has been set already and is kept. Otherwise version 2 devices
  // get 16 ms through PCI configuration space, the others 10 ms in this register.
  if ((gcr & MERX_GCR_T311_CMPL_TMOUT_MASK) == 0) {
    if (gcr & MERX_GCR_T311_CAP_VER2) {
      const UINT16 control = merx_read_pci_cfg_word(hw, MERX_PCI_DEVICE_CONTROL2);
      merx_write_pci_cfg_word(hw, MERX_PCI_DEVICE_CONTROL2,
                              control | MERX_PCI_DEVICE_CONTROL2_16MS);
    } else {
      gcr |= MERX_GCR_T311_CMPL_TMOUT_10MS;
    }
  }
  // The resend bit goes off on each path, also when the timeout was kept.
  merx_write_reg(hw, MERX_GCR, gcr & ~MERX_GCR_T311_CMPL_TMOUT_RESEND);
}

MERX_STATUS merx_enable_rx_dma_T311(merx_hw* hw, UINT32 regval) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_RXCTRL, regval);
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_analog_reg8_T311(merx_hw* hw, UINT32 reg, UINT8* val) {
  *val = merx_read_analog_at(hw, MERX_ANALOG_T311, reg);
  return MERX_SUCCESS;
}

MERX_STATUS merx_write_analog_reg8_T311(merx_hw* hw, UINT32 reg, UINT8 val) {
  merx_write_analog_at(hw, MERX_ANALOG_T311, reg, val);
  return MERX_SUCCESS;
}

void merx_set_lan_id_multi_port_pcie_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  // This has to run first, since the correction below overrides its bus.func. An EEPROM that
  // cannot be read, or a pointer that is not valid, leaves this answer standing.
  merx_set_lan_id_multi_port_pcie(hw);
  UINT16 pointer = 0;
  UINT16 config = 0;
  if (merx_read_eeprom(hw, MERX_NVM_PCIE_PTR, &pointer) != MERX_SUCCESS ||
      !merx_nvm_pointer_valid(pointer) ||
      merx_read_eeprom(hw, pointer + MERX_NVM_PCIE_CONTROL, &config) != MERX_SUCCESS)
    return;
  // With port 0 disabled, port 1 is the device's only function.
  if ((config & MERX_NVM_PCIE_PORT_CONFIG_T311) == MERX_NVM_PCIE_FUNCTION_SWAP_T311 &&
      !(config & MERX_NVM_PCIE_PORT0_ENABLED_T311))
    hw->bus.func = 0;
}

// ---------------------------------------------------------------------------
// The module's EEPROM through the nl PHY.

MERX_STATUS merx_read_i2c_phy_T311(merx_hw* hw, UINT8 dev_addr, UINT8 byte_offset,
                                   UINT8* eeprom_data) {
  merx_trace_entry(__func__);
  const UINT32 semaphore = (merx_read_reg(hw, MERX_STATUS_REG) & MERX_STATUS_LAN_ID_1)
                               ? MERX_GSSR_PHY1_SM
                               : MERX_GSSR_PHY0_SM;
  // The semaphore of this port's PHY must be held before the first MDIO access, so the call ends
  // here when it cannot be had.
  const merx_swfw_guard phy(hw, semaphore);
  if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  if (hw->phy.type != merx_phy_nl) return MERX_ERR_PHY;

  merx_phy_operations& ops = hw->phy.ops;
  // The device address goes in the upper byte with bit 0, the I2C read bit, set, and the offset in
  // the lower: device 0xA0 and offset 0x14 give 0xA114. Writing this word starts the transfer.
  ops.write_reg_mdi(hw, MERX_NL_I2C_ADDR, MERX_MDIO_PMA_PMD_DEV_TYPE,
                    static_cast<UINT16>((dev_addr | 1) << 8 | byte_offset));
  // Starts as busy, so if no status read delivers a value, the test after the poll reports the
  // module as not present.
  UINT16 status = MERX_NL_I2C_STAT_BUSY;
  merx_poll_fallible(
      hw, {kPhyI2cPolls, merx_msec(10), merx_poll_order::kWaitBetween},
      [&] { return ops.read_reg_mdi(hw, MERX_NL_I2C_STAT, MERX_MDIO_PMA_PMD_DEV_TYPE, &status); },
      [&] { return (status & MERX_NL_I2C_STAT_MASK) != MERX_NL_I2C_STAT_BUSY; });
  if ((status & MERX_NL_I2C_STAT_MASK) != MERX_NL_I2C_STAT_PASS) {
    merx_debug("%s: EEPROM read did not pass.", __func__);
    return MERX_ERR_SFP_NOT_PRESENT;
  }
  UINT16 data = 0;
  // The byte arrives in the upper half of the 16-bit register, so 0x0300 gives 0x03.
  ops.read_reg_mdi(hw, MERX_NL_I2C_DATA, MERX_MDIO_PMA_PMD_DEV_TYPE, &data);
  *eeprom_data = static_cast<UINT8>(data >> 8);
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_i2c_eeprom_T311(merx_hw* hw, UINT8 byte_offset, UINT8* eeprom_data) {
  return merx_read_i2c_phy_T311(hw, MERX_I2C_EEPROM_DEV_ADDR, byte_offset, eeprom_data);
}

MERX_STATUS merx_read_i2c_sff8472_T311(merx_hw* hw, UINT8 byte_offset, UINT8* sff8472_data) {
  return merx_read_i2c_phy_T311(hw, MERX_I2C_EEPROM_DEV_ADDR2, byte_offset, sff8472_data);
}

// ---------------------------------------------------------------------------
// Reset and start.

MERX_STATUS merx_reset_hw_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Nothing is reset while the adapter has not stopped; its status goes back to the caller
  // instead.
  const MERX_STATUS stopped = merx_stop_adapter(hw);
  if (stopped != MERX_SUCCESS) return stopped;
  merx_quiet_analog_T311(hw);
  // reset_disable skips the PHY's init as well as its reset, so identification and the table
  // changes made there do not happen either.
  if (!hw->phy.reset_disable) {
    if (hw->phy.ops.init != nullptr) hw->phy.ops.init(hw);
    if (hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);
  }

  const MERX_STATUS status = merx_reset_until_settled(hw, __func__);
  // The steps from here on run even after a failed reset, which is reported at the end. The
  // address is fetched after the MAC reset and before the receive addresses are set up.
  merx_after_reset_T311(hw);
  merx_get_mac_addr(hw, hw->mac.perm_addr);
  merx_init_rx_addrs(hw);
  return status;
}

MERX_STATUS merx_reset_hw_rev_0_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS stopped = merx_stop_adapter(hw);
  if (stopped != MERX_SUCCESS) return stopped;
  if (hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);

  // The first revision needs several resets with mastering stopped.
  MERX_STATUS status = MERX_SUCCESS;
  // All ten rounds run even if one fails; the failure is kept in status. Mastering is disabled
  // again before each reset.
  for (UINT32 i = 0; i < kRev0DeviceResets; ++i) {
    merx_disable_pcie_master(hw);
    if (merx_reset_mac(hw, MERX_CTRL_RST, __func__) != MERX_SUCCESS) status = MERX_ERR_RESET_FAILED;
  }
  merx_msec_delay(50);
  // A second reset asked for during the ten rounds is handled once, here, and the flag is cleared
  // first so that the request does not carry over.
  if (hw->mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED) {
    hw->mac.flags &= ~MERX_FLAGS_DOUBLE_RESET_REQUIRED;
    if (merx_reset_until_settled(hw, __func__) != MERX_SUCCESS) status = MERX_ERR_RESET_FAILED;
  }
  merx_after_reset_T311(hw);
  merx_get_mac_addr(hw, hw->mac.perm_addr);
  return status;
}

MERX_STATUS merx_start_hw_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_start_hw_generic(hw);
  if (status != MERX_SUCCESS) return status;
  // Relaxed ordering is off after each successful start; merx_enable_relaxed_ordering_T311 turns
  // it on for those who want it, so it has to be called after the start.
  merx_set_relaxed_ordering(hw, false);
  merx_set_pcie_completion_timeout(hw);
  return MERX_SUCCESS;
}
