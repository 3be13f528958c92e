/*
 * Fills the operation tables of the T104 and its sibling T105 and supplies the operations that
 * differ from the shared PCI and generic ones. The MAC set-up chooses copper or fiber first,
 * because the PHY set-up reads that choice; the PHY set-up then picks a register access by MAC
 * type, clocked by software through CTRL pins on the T104. Copper link checks copy the PHY's speed
 * and duplex into the T104's MAC and, with TBI compatibility on, keep a software flag and the
 * receiver's store-bad-packets bit in step. The statistics correction trusts that flag, and the
 * reset clears it.
 */
#include "module0/gorv_T104.h"

#include <algorithm>
#include <array>

#include "module0/gorv_T103.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"

namespace {

constexpr UINT32 phy_init_reset_wait_ms = 20;

// TBI compatibility bits.
constexpr UINT32 tbi_compatibility_on = 1u << 0;
constexpr UINT32 tbi_sbp_on = 1u << 1;

// Software MDIO: the half-period after each CTRL write, the preamble, the
// frames' fixed bits (start and opcode, with the turnaround of a write).
constexpr UINT32 mdio_settle_us = 10;
// Both MDIO frames are preceded by 32 one bits, sent by the same shift routine as the frame
// itself.
constexpr UINT32 mdio_preamble = 0xFFFFFFFF;
constexpr UINT16 mdio_preamble_bits = 32;
// In 14 bits this is 01 (start), 10 (read), then ten zeros for the PHY address in bits 9-5 and the
// register in bits 4-0. Address 1, register 2 gives 0x1822.
constexpr UINT32 mdio_read_header = 0x1800;
constexpr UINT16 mdio_read_header_bits = 14;
// The upper half of a 32-bit write frame: 01 (start), 01 (write), address in bits 11-7, register
// in bits 6-2 and the turnaround 10 in bits 1-0. Address 1, register 0 gives 0x5082, and with data
// 0x1234 the whole frame is 0x50821234.
constexpr UINT32 mdio_write_header = 0x5002;
constexpr UINT16 mdio_write_frame_bits = 32;
constexpr UINT16 mdio_data_bits = 16;

// The PHY reset line's low time and the wait after it.
constexpr UINT32 phy_reset_low_ms = 10;
constexpr UINT32 phy_reset_settle_us = 150;

// The 10 Mb/s modes of forced_speed_duplex (half and full).
constexpr UINT8 forced_10_mbps = 0x3;

// The copper set-up's link poll and the polarity workaround's timing.
constexpr UINT32 copper_link_rounds = 10;
constexpr UINT32 copper_link_interval_us = 10;
constexpr UINT32 polarity_idle_rounds = 20;
constexpr UINT32 polarity_idle_wait_ms = 100;
constexpr UINT32 polarity_settle_ms = 1000;
constexpr UINT32 polarity_step_ms = 50;
constexpr UINT32 polarity_link_rounds = 20;
constexpr UINT32 polarity_link_interval_us = 100000;

constexpr UINT32 fiber_link_reset_wait_ms = 1;
constexpr UINT32 reset_quiesce_ms = 10;
constexpr UINT32 reset_reload_ms = 2;
constexpr UINT16 gigabit = 1000;

bool is_T104(const gorv_hw* hw) { return hw->mac.type == gorv_T104; }

// The TBI controls' answer on a type without them.
bool tbi_supported(const gorv_hw* hw, const CHAR* caller) {
  if (is_T104(hw)) return true;
  gorv_debug("%s: TBI compatibility workaround for T104 only.\n", caller);
  return false;
}

// The MAC set-up reduces every port to one of these two media, so a row exists for whatever it
// stores in phy.media_type.
constexpr std::array<gorv_media_ops, 2> t104_media = {{
    {gorv_media_type_copper, gorv_setup_copper_link_T104, gorv_check_for_copper_link_T104,
     gorv_get_speed_and_duplex_copper_generic},
    {gorv_media_type_fiber, gorv_setup_fiber_link_T104, gorv_check_for_fiber_link_T104,
     gorv_get_speed_and_duplex_fiber_serdes_generic},
}};

// The PHY access and reset of each type.
struct phy_access {
  gorv_mac_type type;
  // The id the PHY must report after set-up; a different one ends the PHY set-up with
  // GORV_ERR_PHY.
  UINT32 id;
  GORV_STATUS (*read_reg)(gorv_hw*, UINT32, UINT16*);
  GORV_STATUS (*write_reg)(gorv_hw*, UINT32, UINT16);
  GORV_STATUS (*reset)(gorv_hw*);
};

constexpr std::array<phy_access, 2> t104_phys = {{
    {gorv_T104, PHY_ID_M88_T104, gorv_read_phy_reg_T104, gorv_write_phy_reg_T104,
     gorv_phy_hw_reset_T104},
    {gorv_T105, PHY_ID_M88_T105, gorv_read_phy_reg_m88, gorv_write_phy_reg_m88,
     gorv_phy_hw_reset_generic},
}};

// One CTRL write of the software MDIO, flushed and given its half-period.
void write_mdio_ctrl(gorv_hw* hw, UINT32 ctrl) {
  // The flush comes before the delay so that the half-period is counted from the moment the pin
  // changes, not from a write still posted on the bus.
  gorv_write_reg(hw, GORV_CTRL, ctrl);
  gorv_write_flush(hw);
  gorv_usec_delay(mdio_settle_us);
}

// One full clock period, leaving the clock low and the caller's copy of CTRL up to date for the
// next bit.
void pulse_mdi_clk(gorv_hw* hw, UINT32* ctrl) {
  gorv_raise_mdi_clk_T104(hw, ctrl);
  gorv_lower_mdi_clk_T104(hw, ctrl);
}

// Rows of the packet-size statistics: a frame one byte shorter than the
// hardware counted moves from the bucket above into its own.
struct size_bucket {
  // The longest frame its bucket holds. Only at this length does one byte less change the bucket:
  // 65 counted bytes become 64 and move, while 300 become 299 and stay, so lengths without a row
  // need no correction.
  UINT32 length;
  UINT64 gorv_hw_stats::*own;
  UINT64 gorv_hw_stats::*above;
};

constexpr std::array<size_bucket, 6> size_buckets = {{
    {64, &gorv_hw_stats::prc64, &gorv_hw_stats::prc127},
    {127, &gorv_hw_stats::prc127, &gorv_hw_stats::prc255},
    {255, &gorv_hw_stats::prc255, &gorv_hw_stats::prc511},
    {511, &gorv_hw_stats::prc511, &gorv_hw_stats::prc1023},
    {1023, &gorv_hw_stats::prc1023, &gorv_hw_stats::prc1522},
    {1522, &gorv_hw_stats::prc1522, nullptr},
}};

}  // namespace

// ---------------------------------------------------------------------------
// Set-ups.

void gorv_init_function_pointers_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_init_params(hw, gorv_init_mac_params_T104, gorv_init_nvm_params_T104,
                       gorv_init_phy_params_T104);
}

GORV_STATUS gorv_init_mac_params_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const gorv_device* device = gorv_find_device(hw->device_id);
  // A device missing from the table is treated as copper, as is a listed device of any medium but
  // fiber.
  const gorv_media_type media = device != nullptr && device->media == gorv_media_type_fiber
                                    ? gorv_media_type_fiber
                                    : gorv_media_type_copper;
  // The media type has to be stored before the media operations are installed below and before the
  // PHY set-up runs, since both select by it.
  hw->phy.media_type = media;
  // The shared slots go in first, so that the assignments after this call have the last word on
  // any slot both fill.
  gorv_init_mac_ops_pci(hw);
  gorv_mac_operations& mac = hw->mac.ops;
  mac.get_bus_info = gorv_get_bus_info_pci_generic;
  mac.reset_hw = gorv_reset_hw_T104;
  mac.init_hw = gorv_init_hw_T104;
  mac.setup_link = gorv_setup_link_T104;
  gorv_set_media_ops_pci(hw, t104_media);
  mac.write_vfta = gorv_write_vfta_T104;
  mac.led_on = gorv_led_on_T104;
  mac.led_off = gorv_led_off_T104;
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_T104;
  // A copper T104 keeps the compatibility setting already in its record; a fiber one has it
  // cleared, as the workaround serves copper links only.
  if (!is_T104(hw) || media != gorv_media_type_copper) gorv_set_tbi_compatibility_T104(hw, false);
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // False selects the small geometry, 64 words with 6 address bits.
  gorv_init_nvm_microwire(hw, false);
  hw->nvm.ops.valid_led_default = gorv_valid_led_default_generic;
  return GORV_OK;
}

GORV_STATUS gorv_init_phy_params_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_phy_info& phy = hw->phy;
  // A fiber port has no PHY to drive, so it succeeds here without installing any PHY operation;
  // code reached on both media has to allow for empty slots.
  if (phy.media_type != gorv_media_type_copper) {
    phy.type = gorv_phy_none;
    return GORV_OK;
  }
  const phy_access* access =
      std::find_if(t104_phys.begin(), t104_phys.end(),
                   [&](const phy_access& a) { return a.type == hw->mac.type; });
  if (access == t104_phys.end()) return GORV_ERR_PHY;
  // The shared M88 set-up runs before the assignments below, which then put this family's own
  // access, reset and forcing in place.
  gorv_init_phy_m88_pci(hw);
  phy.ops.power_down = gorv_power_down_phy_copper;
  phy.ops.force_speed_duplex = gorv_phy_force_speed_duplex_T104;
  phy.ops.read_reg = access->read_reg;
  phy.ops.write_reg = access->write_reg;
  phy.ops.reset = access->reset;
  // The T105 is always reset here, because the disabled flag reads as false on it. A T104 whose
  // flag is set skips both the reset and the wait.
  if (!gorv_init_phy_disabled_T104(hw)) {
    if (const GORV_STATUS status = gorv_phy_hw_reset(hw); status != GORV_OK) {
      gorv_debug("%s: Resetting PHY during init failed.\n", __func__);
      return status;
    }
    gorv_msec_delay(phy_init_reset_wait_ms);
  }
  // The id is read only after the reset and its wait, and is compared with the one expected for
  // this MAC type.
  if (const GORV_STATUS status = gorv_get_phy_id(hw); status != GORV_OK) return status;
  return phy.id == access->id ? GORV_OK : GORV_ERR_PHY;
}

// ---------------------------------------------------------------------------
// Software MDIO.

void gorv_raise_mdi_clk_T104(gorv_hw* hw, UINT32* ctrl) {
  *ctrl |= GORV_CTRL_SWDPIN3;
  write_mdio_ctrl(hw, *ctrl);
}

// The falling half of a clock pulse. Like the rising half it edits the caller's copy of CTRL, so
// the data pin and the pin directions survive from one edge to the next.
void gorv_lower_mdi_clk_T104(gorv_hw* hw, UINT32* ctrl) {
  *ctrl &= ~GORV_CTRL_SWDPIN3;
  write_mdio_ctrl(hw, *ctrl);
}

// Sends the low count bits of data, highest first: count 14 walks bits 13 down to 0. Each bit is
// put on the data pin and allowed to settle before the clock rises, and the clock is low again on
// return. Both pins are made outputs here, which the shift-in relies on for the clock.
void gorv_shift_out_mdi_bits_T104(gorv_hw* hw, UINT32 data, UINT16 count) {
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_SWDPIO2 | GORV_CTRL_SWDPIO3;
  for (UINT32 bit = count; bit-- > 0;) {
    if ((data >> bit & 1) != 0)
      ctrl |= GORV_CTRL_SWDPIN2;
    else
      ctrl &= ~GORV_CTRL_SWDPIN2;
    write_mdio_ctrl(hw, ctrl);
    pulse_mdi_clk(hw, &ctrl);
  }
}

// Must follow the shift-out of a read header: it sets no direction for the clock pin and expects
// the PHY to be about to answer.
UINT16 gorv_shift_in_mdi_bits_T104(gorv_hw* hw) {
  // The data line becomes an input; a clock pulse passes the turnaround.
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) & ~(GORV_CTRL_SWDPIO2 | GORV_CTRL_SWDPIN2);
  // The data pin is released before the next clock edge, so that the MAC and the PHY do not drive
  // the line together.
  write_mdio_ctrl(hw, ctrl);
  pulse_mdi_clk(hw, &ctrl);
  UINT16 data = 0;
  for (UINT16 i = 0; i < mdio_data_bits; ++i) {
    gorv_raise_mdi_clk_T104(hw, &ctrl);
    // The bit is sampled while the clock is high, after the half-period has passed. The first of
    // the 16 samples ends up in bit 15.
    const UINT32 sampled = gorv_read_reg(hw, GORV_CTRL);
    gorv_lower_mdi_clk_T104(hw, &ctrl);
    data = static_cast<UINT16>(data << 1 | ((sampled & GORV_CTRL_SWDPIN2) != 0 ? 1 : 0));
  }
  // One more pulse after the last data bit ends the frame with the clock low.
  pulse_mdi_clk(hw, &ctrl);
  return data;
}

// Clocks out preamble and header, then takes the 16 data bits. The delays alone come to 1.75 ms:
// 46 bits out at 30 us each and 370 us for the answer. An offset out of range is refused before
// any pin moves and leaves data untouched. A PHY that does not answer is not noticed here;
// whatever the line showed is returned with GORV_OK.
GORV_STATUS gorv_read_phy_reg_T104(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  if (offset > GORV_MAX_PHY_REG_ADDRESS) {
    gorv_debug("%s: PHY Address %d is out of range\n", __func__, static_cast<int>(offset));
    return GORV_ERR_PARAM;
  }
  gorv_shift_out_mdi_bits_T104(hw, mdio_preamble, mdio_preamble_bits);
  gorv_shift_out_mdi_bits_T104(hw, hw->phy.addr << 5 | mdio_read_header | offset,
                               mdio_read_header_bits);
  *data = gorv_shift_in_mdi_bits_T104(hw);
  return GORV_OK;
}

// The whole frame, turnaround and data included, goes out in one direction, so the data line stays
// an output throughout. There is no acknowledgement to check: GORV_OK means only that the frame
// was sent.
GORV_STATUS gorv_write_phy_reg_T104(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  if (offset > GORV_MAX_PHY_REG_ADDRESS) {
    gorv_debug("%s: PHY Address %d is out of range\n", __func__, static_cast<int>(offset));
    return GORV_ERR_PARAM;
  }
  gorv_shift_out_mdi_bits_T104(hw, mdio_preamble, mdio_preamble_bits);
  const UINT32 header = hw->phy.addr << 7 | mdio_write_header | offset << 2;
  gorv_shift_out_mdi_bits_T104(hw, header << 16 | data, mdio_write_frame_bits);
  return GORV_OK;
}

// Drives the reset line through the SDP4 pin, which is active low: made an output and pulled down
// for 10 ms, then raised. The direction bit is set on each call, so the reset does not depend on
// what the link set-up last wrote to CTRL_EXT.
GORV_STATUS gorv_phy_hw_reset_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT);
  ctrl_ext = (ctrl_ext | GORV_CTRL_EXT_SDP4_DIR) & ~GORV_CTRL_EXT_SDP4_DATA;
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext);
  // Each flush pushes the pin change out before its delay starts; without it the low time could be
  // shorter than the constant says.
  gorv_write_flush(hw);
  gorv_msec_delay(phy_reset_low_ms);
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext | GORV_CTRL_EXT_SDP4_DATA);
  gorv_write_flush(hw);
  gorv_usec_delay(phy_reset_settle_us);
  // The wait for the PHY's configuration is optional: with an empty slot the reset counts as done.
  return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GORV_OK;
}

// ---------------------------------------------------------------------------
// Copper link.

GORV_STATUS gorv_config_mac_to_phy_T104(gorv_hw* hw) {
  // Copies the negotiated result from the PHY's status register into CTRL, since the T104's MAC
  // runs with speed and duplex forced. It is therefore called once a link is up, and again
  // whenever a new link is found.
  gorv_trace_entry(__func__);
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  UINT16 status = 0;
  if (const GORV_STATUS result = hw->phy.ops.read_reg(hw, GORV_PHY_SPEC_STATUS, &status);
      result != GORV_OK)
    return result;
  ctrl |= GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX;
  // Duplex and speed are cleared before the PHY's values go in. A speed that is neither 1000 nor
  // 100 leaves the speed field at zero, which stands for 10 Mb/s.
  ctrl &= ~(GORV_CTRL_FD | GORV_CTRL_ILOS | GORV_CTRL_SPD_SEL);
  if ((status & GORV_M88_PSSR_DUPLEX) != 0) ctrl |= GORV_CTRL_FD;
  gorv_config_collision_dist(hw);
  const UINT16 speed = status & GORV_M88_PSSR_SPEED_MASK;
  if (speed == GORV_M88_PSSR_1000MBS)
    ctrl |= GORV_CTRL_SPD_1000;
  else if (speed == GORV_M88_PSSR_100MBS)
    ctrl |= GORV_CTRL_SPD_100;
  gorv_write_reg(hw, GORV_CTRL, ctrl);
  return GORV_OK;
}

// Prepares the MAC, sets up the PHY, starts negotiation or forces the mode, and then looks briefly
// for a link.
GORV_STATUS gorv_setup_copper_link_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_SLU;
  if (is_T104(hw)) {
    // The T104 gets its speed and duplex forced now and corrected from the PHY once the link is
    // up; the T105 has the force bits cleared instead and is never configured from the PHY here.
    gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX);
    if (const GORV_STATUS status = gorv_phy_hw_reset(hw); status != GORV_OK) return status;
    hw->phy.reset_disable = false;
  } else {
    gorv_write_reg(hw, GORV_CTRL, ctrl & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
  }
  if (const GORV_STATUS status = gorv_copper_link_setup_m88(hw); status != GORV_OK) return status;
  if (hw->mac.autoneg) {
    if (const GORV_STATUS status = gorv_copper_link_autoneg(hw); status != GORV_OK) return status;
  } else {
    gorv_debug("%s: Forcing Speed and Duplex\n", __func__);
    if (const GORV_STATUS status = gorv_phy_force_speed_duplex_T104(hw); status != GORV_OK) {
      gorv_debug("%s: Error Forcing Speed and Duplex\n", __func__);
      return status;
    }
  }
  bool link = false;
  if (const GORV_STATUS status =
          gorv_phy_has_link_generic(hw, copper_link_rounds, copper_link_interval_us, &link);
      status != GORV_OK)
    return status;
  // No link within 10 looks, 10 us apart, is not an error. The later link check does the same MAC
  // and flow-control configuration when the link appears.
  if (!link) {
    gorv_debug("%s: Unable to establish link!!!\n", __func__);
    return GORV_OK;
  }
  gorv_debug("%s: Valid link established!!!\n", __func__);
  if (is_T104(hw)) {
    if (const GORV_STATUS status = gorv_config_mac_to_phy_T104(hw); status != GORV_OK)
      return status;
  } else {
    gorv_config_collision_dist(hw);
  }
  return gorv_config_fc_after_link_up_generic(hw);
}

// Runs the polarity workaround only after forcing has succeeded with negotiation off and a 10 Mb/s
// mode chosen: a mode of 0x2 meets the mask 0x3, a mode of 0x4 does not.
GORV_STATUS gorv_phy_force_speed_duplex_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_phy_force_speed_duplex_m88(hw);
  if (status != GORV_OK || hw->mac.autoneg || (hw->mac.forced_speed_duplex & forced_10_mbps) == 0)
    return status;
  return gorv_polarity_reversal_workaround_T104(hw);
}

// Takes the link down and brings it up again by way of banked PHY registers, so callers must
// expect a link change. With both polls run to their end it blocks for about five seconds: 2 s, 1
// s of settling, 150 ms of steps and 2 s more.
GORV_STATUS gorv_polarity_reversal_workaround_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.ops.write_reg == nullptr) return GORV_OK;
  struct dsp_write {
    UINT32 reg;
    UINT16 value;
    UINT32 wait_ms;
  };
  // Writes in the order given, waiting after each entry, and stops at the first failure. The order
  // matters because the page select decides which bank the next write reaches; both sequences end
  // by selecting bank 0 again for ordinary accesses.
  const auto write_all = [&](std::initializer_list<dsp_write> writes) {
    for (const dsp_write& w : writes) {
      if (const GORV_STATUS status = gorv_write_phy_reg(hw, w.reg, w.value); status != GORV_OK)
        return status;
      gorv_msec_delay(w.wait_ms);
    }
    return GORV_OK;
  };
  // Disable the transmitter's idle, so that the partner sees the link drop.
  GORV_STATUS status = write_all({{GORV_M88_PHY_PAGE_SELECT, GORV_M88_BANK_POLARITY, 0},
                                  {GORV_M88_PHY_GEN_CONTROL, 0xFFFF, 0},
                                  {GORV_M88_PHY_PAGE_SELECT, GORV_M88_BANK_0, 0}});
  if (status != GORV_OK) return status;
  // At most 20 rounds of 100 ms. A failed read ends the poll at once and is returned below;
  // running out of rounds is not an error and the sequence goes on.
  _HwxPollFor({polarity_idle_rounds, gorv_msec(polarity_idle_wait_ms),
               gorv_poll_order::kReadThenWait},
              [&] {
                UINT16 value = 0;
                for (int read = 0; read < 2 && status == GORV_OK; ++read)
                  status = gorv_read_phy_reg(hw, GORV_PHY_STATUS, &value);
                return status != GORV_OK || (value & ~GORV_PHY_STATUS_LINK) == 0;
              });
  if (status != GORV_OK) return status;
  gorv_msec_delay(polarity_settle_ms);
  // Bring the transmitter back in steps.
  status = write_all({{GORV_M88_PHY_PAGE_SELECT, GORV_M88_BANK_POLARITY, polarity_step_ms},
                      {GORV_M88_PHY_GEN_CONTROL, 0xFFF0, polarity_step_ms},
                      {GORV_M88_PHY_GEN_CONTROL, 0xFF00, polarity_step_ms},
                      {GORV_M88_PHY_GEN_CONTROL, 0x0000, 0},
                      {GORV_M88_PHY_PAGE_SELECT, GORV_M88_BANK_0, 0}});
  if (status != GORV_OK) return status;
  bool link = false;
  // Up to 20 looks, 100 ms apart, give the link time to return. Whether it did is dropped; only
  // the status of the call is passed on.
  return gorv_phy_has_link_generic(hw, polarity_link_rounds, polarity_link_interval_us, &link);
}

// Does its work once per link change: get_link_status asks for it and is cleared only when a link
// is found, so a port without link is looked at again on the next call.
GORV_STATUS gorv_check_for_copper_link_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!hw->mac.get_link_status) return GORV_OK;
  bool link = false;
  if (const GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link); status != GORV_OK)
    return status;
  if (!link) return GORV_OK;
  hw->mac.get_link_status = false;
  gorv_check_downshift_generic(hw);
  if (!hw->mac.autoneg) {
    if ((hw->mac.forced_speed_duplex & forced_10_mbps) != 0) {
      // The workaround drops the link itself, which would raise a link-change interrupt and bring
      // the caller back here. Interrupts are masked meanwhile, and the causes gathered are raised
      // again without the link change before the mask is opened.
      gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
      gorv_polarity_reversal_workaround_T104(hw);
      const UINT32 icr = gorv_read_reg(hw, GORV_ICR);
      gorv_write_reg(hw, GORV_ICS, icr & ~GORV_ICR_LSC);
      gorv_write_reg(hw, GORV_IMS, GORV_IMS_ENABLE_MASK);
    }
    // With a forced mode there is no negotiated result to copy into the MAC, so the check ends
    // here with GORV_ERR_CONFIG even though the link is up; callers have to tell this from a real
    // failure.
    return GORV_ERR_CONFIG;
  }
  if (is_T104(hw)) {
    if (const GORV_STATUS status = gorv_config_mac_to_phy_T104(hw); status != GORV_OK) {
      gorv_debug("%s: Error configuring MAC to PHY settings\n", __func__);
      return status;
    }
  } else {
    gorv_config_collision_dist(hw);
  }
  const GORV_STATUS fc_status = gorv_config_fc_after_link_up_generic(hw);
  if (fc_status != GORV_OK) gorv_debug("%s: Error configuring flow control\n", __func__);
  if (!gorv_tbi_compatibility_enabled_T104(hw)) return fc_status;
  // A TBI partner's frames arrive with an extra byte, which the MAC takes
  // for a bad frame: keep them while the link runs at 1000 Mb/s.
  UINT16 speed = 0;
  UINT16 duplex = 0;
  if (const GORV_STATUS status = gorv_get_speed_and_duplex(hw, &speed, &duplex);
      status != GORV_OK) {
    gorv_debug("%s: Error getting link speed and duplex\n", __func__);
    return status;
  }
  const bool sbp = gorv_tbi_sbp_enabled_T104(hw);
  // The flag and the RCTL bit change together, and only when the speed calls for it. A link coming
  // up at 1000 sets both; if it later returns at 100, both are cleared, and further checks at the
  // same speed write nothing.
  if (speed == gigabit && !sbp) {
    gorv_set_tbi_sbp_T104(hw, true);
    gorv_set_bits(hw, GORV_RCTL, GORV_RCTL_SBP);
  } else if (speed != gigabit && sbp) {
    gorv_set_tbi_sbp_T104(hw, false);
    gorv_clear_bits(hw, GORV_RCTL, GORV_RCTL_SBP);
  }
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Fiber link.

GORV_STATUS gorv_setup_fiber_link_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_config_collision_dist(hw);
  // Flow control is committed while the link reset bit still has its old value; if that fails, the
  // link is left as it was.
  if (const GORV_STATUS status = gorv_commit_fc_settings_generic(hw); status != GORV_OK)
    return status;
  gorv_debug("%s: Auto-negotiation enabled\n", __func__);
  gorv_write_reg(hw, GORV_CTRL, ctrl & ~GORV_CTRL_LRST);
  gorv_write_flush(hw);
  gorv_msec_delay(fiber_link_reset_wait_ms);
  // These parts set the signal-detect pin when the optics see no light.
  if ((gorv_read_reg(hw, GORV_CTRL) & GORV_CTRL_SWDPIN1) != 0) {
    gorv_debug("%s: No signal detected\n", __func__);
    // A port without light is set up successfully; the periodic check takes over once the signal
    // arrives.
    return GORV_OK;
  }
  return gorv_poll_fiber_serdes_link_generic(hw);
}

// Handles a partner that does not negotiate. SWDPIN1 clear means light is seen. The two cases
// exclude each other, as the first needs the configuration-word bit clear and the second needs it
// set.
GORV_STATUS gorv_check_for_fiber_link_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  const UINT32 rxcw = gorv_read_reg(hw, GORV_RXCW);
  if ((ctrl & GORV_CTRL_SWDPIN1) == 0 && (status & GORV_STATUS_LU) == 0 &&
      (rxcw & GORV_RXCW_C) == 0) {
    // Light but no link and no configuration words: give the partner one
    // check's grace, then force the link.
    if (!hw->mac.autoneg_failed) {
      // The first check that finds this state only notes it; the next one that finds it again goes
      // on to force the link.
      hw->mac.autoneg_failed = true;
      return GORV_OK;
    }
    gorv_debug("%s: NOT RXing /C/, disable AutoNeg and force link.\n", __func__);
    // Negotiation is switched off in the register only. mac.txcw keeps the full word, from which
    // the case below restores it when the partner starts to negotiate.
    gorv_write_reg(hw, GORV_TXCW, hw->mac.txcw & ~GORV_TXCW_ANE);
    gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_FD | GORV_CTRL_SLU);
    const GORV_STATUS result = gorv_config_fc_after_link_up_generic(hw);
    if (result != GORV_OK) gorv_debug("%s: Error configuring flow control\n", __func__);
    return result;
  }
  if ((ctrl & GORV_CTRL_SLU) != 0 && (rxcw & GORV_RXCW_C) != 0) {
    gorv_debug("%s: RXing /C/, enable AutoNeg and stop forcing link.\n", __func__);
    gorv_write_reg(hw, GORV_TXCW, hw->mac.txcw);
    gorv_write_reg(hw, GORV_CTRL, ctrl & ~GORV_CTRL_SLU);
    hw->mac.serdes_has_link = true;
  }
  return GORV_OK;
}

GORV_STATUS gorv_setup_link_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (is_T104(hw)) {
    UINT16 word = 0;
    // The T104 takes its pin directions from the NVM before the link is touched. Any read failure
    // is reported as GORV_ERR_NVM and ends the set-up.
    if (gorv_read_nvm(hw, GORV_NVM_INIT_CONTROL2_REG, 1, &word) != GORV_OK) {
      gorv_debug("%s: NVM Read Error\n", __func__);
      return GORV_ERR_NVM;
    }
    // The whole of CTRL_EXT is written, so bits outside the shifted field become zero.
    gorv_write_reg(hw, GORV_CTRL_EXT,
                   static_cast<UINT32>(word & GORV_CTRL_EXT_SWDPIO_MASK)
                       << GORV_CTRL_EXT_SWDPIO_SHIFT);
  }
  return gorv_setup_link_generic(hw);
}

// ---------------------------------------------------------------------------
// Filters, LEDs, initialisation, reset, statistics.

void gorv_write_vfta_T104(gorv_hw* hw, UINT32 offset, UINT32 value) {
  gorv_trace_entry(__func__);
  // Only odd entries of the T105 need the detour, which also means that offset 0 never reaches the
  // offset - 1 below.
  if (hw->mac.type != gorv_T105 || offset % 2 == 0) {
    gorv_write_vfta_generic(hw, offset, value);
    return;
  }
  // A write to an odd entry of the T105 can land in the entry below too:
  // put that one back.
  const UINT32 below = gorv_read_reg_array(hw, GORV_VFTA, offset - 1);
  // For offset 5, entry 4 has been read, entry 5 is written, then entry 4 is written back. The
  // flush between the writes keeps them apart and in order, so the repair comes last.
  gorv_write_reg_array(hw, GORV_VFTA, offset, value);
  gorv_write_flush(hw);
  gorv_write_reg_array(hw, GORV_VFTA, offset - 1, below);
  gorv_write_flush(hw);
}

GORV_STATUS gorv_led_on_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // On a copper T105 the LED lights when the pin is low; elsewhere it lights when the pin is high.
  // The LED-off operation must use the same test, or one of the two would do the opposite.
  const bool swapped = hw->mac.type == gorv_T105 && hw->phy.media_type == gorv_media_type_copper;
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_SWDPIO0;
  gorv_write_reg(hw, GORV_CTRL, swapped ? ctrl & ~GORV_CTRL_SWDPIN0 : ctrl | GORV_CTRL_SWDPIN0);
  return GORV_OK;
}

GORV_STATUS gorv_led_off_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const bool swapped = hw->mac.type == gorv_T105 && hw->phy.media_type == gorv_media_type_copper;
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_SWDPIO0;
  gorv_write_reg(hw, GORV_CTRL, swapped ? ctrl | GORV_CTRL_SWDPIN0 : ctrl & ~GORV_CTRL_SWDPIN0);
  return GORV_OK;
}

// Clears the filters before the link is set up, so no old VLAN or multicast entry is in force when
// traffic starts.
GORV_STATUS gorv_init_hw_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_write_reg(hw, GORV_VET, 0);
  gorv_clear_vfta(hw);
  gorv_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
  gorv_zero_mta_pci(hw, __func__, true);
  if (is_T104(hw) && hw->dev_spec._T104.dma_fairness) gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_PRIOR);
  gorv_pcix_mmrbc_workaround_generic(hw);
  const GORV_STATUS status = gorv_setup_link(hw);
  // The counters are cleared even if the link set-up failed, and its status is kept for the
  // result. Clearing after the set-up also drops whatever was counted during it.
  gorv_clear_hw_cntrs_T104(hw);
  return status;
}

GORV_STATUS gorv_reset_hw_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_quiesce_pci(hw, __func__);
  // Receive has just been stopped, so the flag must go as well: left on, it would make the next
  // gigabit link check believe RCTL already stores bad packets, and the bit would not be set
  // again.
  gorv_set_tbi_sbp_T104(hw, false);
  gorv_msec_delay(reset_quiesce_ms);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_RST;
  gorv_debug("%s: Issuing a global reset to T104/T105 MAC\n", __func__);
  // The T104 is reset by an ordinary register write, the T105 through the I/O port.
  if (is_T104(hw))
    gorv_write_reg(hw, GORV_CTRL, ctrl);
  else
    _HwxGorvWriteMacRegPortIo(hw->back, GORV_CTRL, ctrl);
  gorv_reload_nvm(hw);
  gorv_msec_delay(reset_reload_ms);
  // Interrupts are masked again after the reset, and the read of ICR discards causes left pending.
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_read_reg(hw, GORV_ICR);
  return GORV_OK;
}

// These registers clear when read, so the values are thrown away.
void gorv_clear_hw_cntrs_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  gorv_read_statistics(hw, GORV_PACKET_SIZE_STATISTICS);
  gorv_read_statistics(hw, GORV_T104_STATISTICS);
}

// ---------------------------------------------------------------------------
// TBI compatibility and the PHY-init control.

void gorv_set_tbi_compatibility_T104(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  if (!tbi_supported(hw, __func__)) return;
  // Changes the compatibility bit alone; the store-bad-packets bit beside it has its own setter.
  UINT32& bits = hw->dev_spec._T104.tbi_compatibility;
  bits = state ? bits | tbi_compatibility_on : bits & ~tbi_compatibility_on;
}

bool gorv_tbi_compatibility_enabled_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!tbi_supported(hw, __func__)) return false;
  return (hw->dev_spec._T104.tbi_compatibility & tbi_compatibility_on) != 0;
}

void gorv_set_tbi_sbp_T104(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  UINT32& bits = hw->dev_spec._T104.tbi_compatibility;
  // Asking for true without compatibility enabled clears the bit instead, so it can be set only on
  // a T104 with the workaround on.
  const bool on = state && is_T104(hw) && (bits & tbi_compatibility_on) != 0;
  bits = on ? bits | tbi_sbp_on : bits & ~tbi_sbp_on;
}

bool gorv_tbi_sbp_enabled_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!tbi_supported(hw, __func__)) return false;
  return (hw->dev_spec._T104.tbi_compatibility & tbi_sbp_on) != 0;
}

// Corrects counts already taken for one accepted frame, so it must be called once per such frame
// and after the CRC error was added. frame_len includes the extra byte and mac_addr points to six
// bytes. Does nothing while the flag is off.
void gorv_tbi_adjust_stats_T104(gorv_hw* hw, gorv_hw_stats* stats, UINT32 frame_len,
                                const UINT8* mac_addr, UINT32 max_frame_size) {
  gorv_trace_entry(__func__);
  if (!gorv_tbi_sbp_enabled_T104(hw)) return;
  // The frame counted as a CRC error was good, one byte shorter.
  const UINT32 length = frame_len - 1;
  --stats->crcerrs;
  ++stats->gprc;
  stats->gorc += length;
  // Broadcast is tested first because an address of all ones also has the multicast bit set.
  if (std::all_of(mac_addr, mac_addr + 6, [](UINT8 byte) { return byte == 0xFF; }))
    ++stats->bprc;
  else if ((mac_addr[0] & GORV_MAC_ADDR_MULTICAST) != 0)
    ++stats->mprc;
  // A good frame of exactly the maximum size looked one byte too long and was counted as
  // oversized; the test against zero keeps the counter from wrapping.
  if (length == max_frame_size && stats->roc > 0) --stats->roc;
  const auto* bucket = std::find_if(size_buckets.begin(), size_buckets.end(),
                                    [&](const size_bucket& b) { return b.length == length; });
  if (bucket == size_buckets.end()) return;
  // For a frame_len of 65, prc64 goes up and prc127 down. For 1523, only prc1522 goes up, as no
  // bucket lies above it.
  ++(stats->*bucket->own);
  if (bucket->above != nullptr) --(stats->*bucket->above);
}

// Takes effect only if called before the PHY set-up, which reads the flag once to decide on its
// reset. On a T105 the call changes nothing.
void gorv_disable_init_phy_T104(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  if (is_T104(hw)) hw->dev_spec._T104.init_phy_disabled = state;
}

bool gorv_init_phy_disabled_T104(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return is_T104(hw) && hw->dev_spec._T104.init_phy_disabled;
}
