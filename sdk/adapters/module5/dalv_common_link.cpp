// The 40G shared code's link, PHY-register, LED and filter-control
// services: the cached link state and its refresh, flow control, MDIO
// through the MAC, the GPIO and PHY LEDs, the PF queue filter control, the
// Tx queue pre-disable and the PXE exit.
#include <algorithm>
#include <array>
#include <cstring>

#include "module5/dalv_adminq.h"
#include "module5/dalv_aq_command.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_devices.h"

namespace {

// ---------------------------------------------------------------------------
// Link information.

constexpr UINT16 kLinkEventsOn = 0x0003;
constexpr UINT16 kLinkEventsOff = 0x0002;
// Tested in the answer, not the request: the flags word at offset 0 carries the event request out
// and the resulting event state back.
constexpr UINT16 kLseEnabled = 0x0001;
constexpr UINT8 kLinkUp = 0x01;
constexpr UINT8 kMediaAvailable = 0x40;
constexpr UINT8 kAnTxPause = 0x20;
constexpr UINT8 kAnRxPause = 0x40;
constexpr UINT8 kFpgaAnInfo = 0x80;
constexpr UINT8 kConfigCrc = 0x04;
constexpr UINT8 kConfigPacing = 0x78;
// The first chip's firmware before 4.40 answers 14 for a direct-attach SFP+.
constexpr UINT32 kMisreportedPhyType = 14;
// Major and minor are compared as a pair: 3.99 and 4.39 count as older, 4.40 and 5.0 do not.
constexpr UINT16 kFixedFirmwareMajor = 4;
constexpr UINT16 kFixedFirmwareMinor = 40;

// The answer's parameter area.
constexpr size_t kCmdFlags = 0;
constexpr size_t kPhyType = 2;
constexpr size_t kLinkSpeed = 3;
constexpr size_t kLinkInfo = 4;
constexpr size_t kAnInfo = 5;
constexpr size_t kExtInfo = 6;
constexpr size_t kLoopback = 7;
// This field is 16 bits wide and fills bytes 8 and 9, which is why the configuration byte follows
// at 10.
constexpr size_t kMaxFrame = 8;
constexpr size_t kConfig = 10;

// The flow-control mode from the agreed pause bits.
dalv_fc_mode FcModeOf(UINT8 an_info) {
  const bool tx = (an_info & kAnTxPause) != 0;
  const bool rx = (an_info & kAnRxPause) != 0;
  if (tx && rx) return DALV_FC_FULL;
  if (tx) return DALV_FC_TX_PAUSE;
  return rx ? DALV_FC_RX_PAUSE : DALV_FC_NONE;
}

// The minor number counts only when the major is exactly 4; comparing it alone would take 5.0 for
// an older firmware than 4.40.
bool FirmwareBefore440(const dalv_hw* hw) {
  return hw->aq.fw_maj_ver < kFixedFirmwareMajor ||
         (hw->aq.fw_maj_ver == kFixedFirmwareMajor && hw->aq.fw_min_ver < kFixedFirmwareMinor);
}

// The caller runs this after the cache is filled and the PHY type corrected, so the trace shows
// the values callers will see. The function name is spelled out because __func__ would give this
// helper's name.
void TraceLinkInfo(dalv_hw* hw) {
  const dalv_link_status& link = hw->phy.link_info;
  const char* f = "dalv_aq_get_link_info";
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: phy_type = 0x%x\n", f, link.phy_type);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: media_type = 0x%x\n", f, hw->phy.media_type);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: link_speed = 0x%x\n", f, link.link_speed);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: link_info = 0x%x\n", f, link.link_info);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: an_info = 0x%x\n", f, link.an_info);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: ext_info = 0x%x\n", f, link.ext_info);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: loopback = 0x%x\n", f, link.loopback);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: lse_enable = 0x%x\n", f, link.lse_enable);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: max_frame = 0x%x\n", f, link.max_frame_size);
  dalv_debug(hw, DALV_DEBUG_LINK, "%s: pacing = 0x%x\n", f, link.pacing);
}

// ---------------------------------------------------------------------------
// Flow control.

constexpr UINT8 kPauseBits = 0x03;
constexpr UINT8 kAtomicLinkRestart = 0x20;
constexpr UINT8 kFecConfigMask = 0x1F;
constexpr UINT8 kFailedGetAbilities = 0x1;
// These three bits are collected in dalv_set_fc's aq_failures. They are separate bits because a
// refused configuration does not stop the refresh, so 0x2 and 0x4 can both be set.
constexpr UINT8 kFailedSetConfig = 0x2;
constexpr UINT8 kFailedUpdate = 0x4;
constexpr UINT32 kUpdateRetryMs = 1000;

// One requested mode and the pause bits it puts in the PHY's abilities byte. A mode without a row,
// such as DALV_FC_NONE, gives 0 and so turns both directions off.
struct PauseRow {
  dalv_fc_mode mode;
  UINT8 bits;
};
constexpr std::array<PauseRow, 3> kPauseRows = {{
    {DALV_FC_TX_PAUSE, 0x01},
    {DALV_FC_RX_PAUSE, 0x02},
    {DALV_FC_FULL, 0x03},
}};

// ---------------------------------------------------------------------------
// MDIO through the MAC.

constexpr UINT32 kMdioPolls = 1000;
// 1000 polls with 10 microseconds between them make up the 10 ms limit of one MDIO cycle. A
// clause-45 access runs two cycles and can therefore wait about twice that.
constexpr UINT32 kMdioPollUs = 10;
constexpr const char* kCantWrite = "PHY: Can't write command to external PHY.\n";
constexpr const char* kCantRead = "PHY: Can't read register value from external PHY.\n";

// The command registers lie 4 bytes apart, one for each MDIO port, so port 2 uses the base plus 8.
// The data registers follow the same layout, and a command and its data must use the same port
// number.
UINT32 MdioCommandReg(const dalv_hw* hw) {
  return DALV_GLGEN_MSCA + 4 * hw->func_caps.mdio_port_num;
}
UINT32 MdioDataReg(const dalv_hw* hw) { return DALV_GLGEN_MSRWD + 4 * hw->func_caps.mdio_port_num; }

// The PHY address and device (or clause-22 register) fields of a command.
UINT32 MdioTarget(UINT32 phy_addr, UINT32 field) {
  // Both fields are masked before they are shifted, so an oversized address or register number
  // loses its high bits instead of spilling into the neighbouring fields of the command.
  return (phy_addr & DALV_GLGEN_MSCA_FIELD_MASK) << DALV_GLGEN_MSCA_PHYADD_SHIFT |
         (field & DALV_GLGEN_MSCA_FIELD_MASK) << DALV_GLGEN_MSCA_DEVADD_SHIFT;
}

// Writes the command and waits for its start bit to clear; a time-out
// prints message (when given) and answers -37.
dalv_status_code MdioCycle(dalv_hw* hw, UINT32 command, const char* message) {
  // Writing the command starts the cycle, so anything it needs, such as the data to write, must
  // already be in the data register. The hardware clears the start bit when it is done, and that
  // is what the poll waits for.
  dalv_wr32(hw, MdioCommandReg(hw), command);
  if (dalv_poll_reg(hw, {MdioCommandReg(hw), DALV_GLGEN_MSCA_MDICMD, 0, kMdioPolls,
                         _HwxMicroseconds(kMdioPollUs), HwxPollOrder::kReadThenWait}))
    return DALV_SUCCESS;
  if (message != nullptr) dalv_debug(hw, DALV_DEBUG_PHY, "%s", message);
  return DALV_ERR_TIMEOUT;
}

// Data read from the PHY sits in the upper part of the register and has to be shifted down, while
// data to write goes in unshifted at the bottom. The value is meaningful only after a read cycle
// has ended successfully.
UINT16 MdioReadData(const dalv_hw* hw) {
  return static_cast<UINT16>(dalv_rd32(hw, MdioDataReg(hw)) >> DALV_GLGEN_MSRWD_RDDATA_SHIFT);
}

// ---------------------------------------------------------------------------
// LEDs.

constexpr UINT32 kPhyLedWriteControl = 0x80000000;

UINT32 LedMode(UINT32 control) {
  return (control & DALV_GLGEN_GPIO_CTL_LED_MODE_MASK) >> DALV_GLGEN_GPIO_CTL_LED_MODE_SHIFT;
}

// This port's first LED pin that is not an activity LED, or 0 when none
// (pin 0 is never an LED pin).
UINT32 FirstLinkLedPin(dalv_hw* hw, UINT32* control) {
  for (UINT32 pin = DALV_GLGEN_GPIO_FIRST_LED_PIN; pin <= DALV_GLGEN_GPIO_LAST_LED_PIN; ++pin) {
    const UINT32 value = dalv_led_is_mine(hw, pin);
    if (value == 0) continue;
    const UINT32 mode = LedMode(value);
    // A pin in an activity mode is passed over and the search goes on, so a later pin of the same
    // port can still be chosen.
    if (std::find(DALV_GLGEN_GPIO_CTL_LED_MODE_ACTIVITY.begin(),
                  DALV_GLGEN_GPIO_CTL_LED_MODE_ACTIVITY.end(),
                  mode) != DALV_GLGEN_GPIO_CTL_LED_MODE_ACTIVITY.end())
      continue;
    *control = value;
    return pin;
  }
  return 0;
}

// Goes straight to clause 45 without asking the device table, so the caller must know that the
// board has such a PHY. The PHY address is looked up again on every access, from the entry of this
// function's port.
dalv_status_code ReadPhyLed(dalv_hw* hw, UINT16 reg, UINT16* value) {
  return dalv_read_phy_register_clause45(hw, DALV_COPPER_PHY_LED_DEVICE, reg,
                                         dalv_get_phy_address(hw, hw->port), value);
}
dalv_status_code WritePhyLed(dalv_hw* hw, UINT16 reg, UINT16 value) {
  return dalv_write_phy_register_clause45(hw, DALV_COPPER_PHY_LED_DEVICE, reg,
                                          dalv_get_phy_address(hw, hw->port), value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Link information.

dalv_status_code dalv_aq_get_link_info(dalv_hw* hw, BOOLEAN enable_lse, dalv_link_status* link,
                                       dalv_asq_cmd_details* cmd_details) {
  dalv_link_status& cached = hw->phy.link_info;
  // An FPGA board gets fixed values and no firmware command is sent.
  if (hw->mac.is_fpga) {
    cached.phy_type = DALV_PHY_TYPE_1000BASE_T;
    hw->phy.media_type = dalv_get_media_type(hw);
    cached.link_speed = DALV_LINK_SPEED_1GB;
    cached.an_info = kFpgaAnInfo;
    return DALV_SUCCESS;
  }
  dalv_aq_command cmd(dalv_aqc_opc_get_link_status);
  // The answer comes back in the same parameter area, so this word is overwritten by the send and
  // read again below for lse_enable.
  cmd.set<UINT16>(kCmdFlags, enable_lse ? kLinkEventsOn : kLinkEventsOff);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  if (status != DALV_SUCCESS) return status;
  // The snapshot must be taken after the command has succeeded and before the first field is
  // overwritten. dalv_update_link_info compares the two states to see whether the link was down
  // before.
  hw->phy.link_info_old = cached;
  cached.phy_type = static_cast<dalv_aq_phy_type>(cmd.get<UINT8>(kPhyType));
  hw->phy.media_type = dalv_get_media_type(hw);
  cached.link_speed = static_cast<dalv_aq_link_speed>(cmd.get<UINT8>(kLinkSpeed));
  cached.link_info = cmd.get<UINT8>(kLinkInfo);
  cached.an_info = cmd.get<UINT8>(kAnInfo);
  cached.ext_info = cmd.get<UINT8>(kExtInfo);
  cached.loopback = cmd.get<UINT8>(kLoopback);
  cached.max_frame_size = cmd.get<UINT16>(kMaxFrame);
  // One byte holds two settings. For 0x0C, pacing becomes 0x08, kept at its place in the byte and
  // not shifted down, and crc_enable becomes true from bit 0x04.
  const UINT8 config = cmd.get<UINT8>(kConfig);
  cached.pacing = config & kConfigPacing;
  cached.crc_enable = (config & kConfigCrc) != 0;
  cached.lse_enable = (cmd.get<UINT16>(kCmdFlags) & kLseEnabled) != 0;
  hw->fc.current_mode = FcModeOf(cached.an_info);
  // The correction is limited to the first chip with old firmware, because elsewhere the code 14
  // is taken as it stands. It has to come before the trace and the copy, or the caller's structure
  // would differ from the cache.
  if (hw->mac.type == DALV_MAC_T401 && FirmwareBefore440(hw) &&
      cached.phy_type == kMisreportedPhyType)
    cached.phy_type = DALV_PHY_TYPE_10GBASE_SFPP_CU;
  TraceLinkInfo(hw);
  // The copy takes the whole cached structure, including module_type, which this function does not
  // write; dalv_update_link_info fills that in.
  if (link != nullptr) std::memcpy(link, &cached, sizeof *link);
  // Marks the cache as fresh. Until the flag is set again, dalv_get_link_status and
  // dalv_get_link_speed answer from the cache without a command. A failed command returns earlier
  // and leaves the flag as it was.
  hw->phy.get_link_info = FALSE;
  return DALV_SUCCESS;
}

dalv_status_code dalv_update_link_info(dalv_hw* hw) {
  dalv_status_code status = dalv_aq_get_link_info(hw, TRUE, nullptr, nullptr);
  if (status != DALV_SUCCESS) return status;
  const UINT8 now = hw->phy.link_info.link_info;
  const bool was_up = (hw->phy.link_info_old.link_info & kLinkUp) != 0;
  // The module is queried when the link is up, or when it is down and was down before too. On the
  // change from up to down the query is skipped and the old module_type stays.
  if ((now & kMediaAvailable) != 0 && ((now & kLinkUp) != 0 || !was_up)) {
    dalv_aq_get_phy_abilities_resp abilities{};
    status = dalv_aq_get_phy_capabilities(hw, FALSE, FALSE, &abilities, nullptr);
    std::memcpy(hw->phy.link_info.module_type, abilities.module_type,
                sizeof abilities.module_type);
  }
  return status;
}

// On a failed refresh *link_up is still written, from the last cached state, so a caller must
// check the status before relying on it.
dalv_status_code dalv_get_link_status(dalv_hw* hw, UINT8* link_up) {
  dalv_status_code status = DALV_SUCCESS;
  if (hw->phy.get_link_info) {
    status = dalv_update_link_info(hw);
    if (status != DALV_SUCCESS)
      dalv_debug(hw, DALV_DEBUG_LINK, "get link failed: status %d\n", status);
  }
  *link_up = hw->phy.link_info.link_info & kLinkUp;
  return status;
}

// Refreshes through dalv_aq_get_link_info alone, without the module query that
// dalv_get_link_status can cause. A failed refresh gives DALV_LINK_SPEED_UNKNOWN, not the old
// cached speed.
dalv_aq_link_speed dalv_get_link_speed(dalv_hw* hw) {
  if (hw->phy.get_link_info &&
      dalv_aq_get_link_info(hw, TRUE, nullptr, nullptr) != DALV_SUCCESS)
    return DALV_LINK_SPEED_UNKNOWN;
  return hw->phy.link_info.link_speed;
}

// Reads the PHY's present abilities, swaps in the pause bits, sends the result if it differs, then
// refreshes the link state. The returned status is that of the first or last step; a refused
// configuration shows only as 0x2 in aq_failures, so callers need to look at both.
dalv_status_code dalv_set_fc(dalv_hw* hw, UINT8* aq_failures, BOOLEAN atomic_restart) {
  *aq_failures = 0;
  const auto row = std::find_if(kPauseRows.begin(), kPauseRows.end(), [&](const PauseRow& r) {
    return r.mode == hw->fc.requested_mode;
  });
  const UINT8 pause = row != kPauseRows.end() ? row->bits : 0;
  dalv_aq_get_phy_abilities_resp abilities{};
  dalv_status_code status = dalv_aq_get_phy_capabilities(hw, FALSE, FALSE, &abilities, nullptr);
  if (status != DALV_SUCCESS) {
    *aq_failures |= kFailedGetAbilities;
    return status;
  }
  // With abilities 0x0B and Tx pause requested, the low two bits are cleared to 0x08 and the
  // result is 0x09. With full pause requested it stays 0x0B, so no configuration is sent and
  // atomic_restart has no effect.
  const auto wanted = static_cast<UINT8>((abilities.abilities & ~kPauseBits) | pause);
  if (wanted != abilities.abilities) {
    // The command carries a complete configuration, so every setting that is to stay must be
    // copied from the abilities just read; a field left out would go to firmware as zero. In the
    // example above, an atomic restart makes the abilities byte 0x29.
    struct dalv_aq_set_phy_config config {};
    config.abilities = static_cast<UINT8>(wanted | (atomic_restart ? kAtomicLinkRestart : 0));
    config.phy_type = abilities.phy_type;
    config.phy_type_ext = abilities.phy_type_ext;
    config.link_speed = abilities.link_speed;
    config.eee_capability = abilities.eee_capability;
    config.eeer = abilities.eeer_val;
    config.low_power_ctrl = abilities.d3_lpan;
    // The source byte holds more than the FEC setting, so only its low five bits are passed on.
    config.fec_config = abilities.fec_cfg_curr_mod_ext_info & kFecConfigMask;
    if (dalv_aq_set_phy_config(hw, &config, nullptr) != DALV_SUCCESS)
      *aq_failures |= kFailedSetConfig;
  }
  status = dalv_update_link_info(hw);
  if (status != DALV_SUCCESS) {
    // The refresh is tried once more after a full second, so this function can block for that
    // long. Only the second failure is reported.
    dalv_msec_delay(kUpdateRetryMs);
    status = dalv_update_link_info(hw);
    if (status != DALV_SUCCESS) *aq_failures |= kFailedUpdate;
  }
  return status;
}

// ---------------------------------------------------------------------------
// MDIO through the MAC.

dalv_status_code dalv_write_phy_register_clause45(dalv_hw* hw, UINT8 page, UINT16 reg,
                                                  UINT8 phy_addr, UINT16 value) {
  // Clause 45 takes two cycles: the first gives the PHY the register address, the second moves the
  // data. Both must name the same PHY and device, hence the shared target, and the second relies
  // on the address latched by the first.
  const UINT32 target = MdioTarget(phy_addr, page);
  dalv_status_code status = MdioCycle(
      hw, (reg & DALV_GLGEN_MSCA_MDIADD_MASK) | target | DALV_GLGEN_MSCA_C45_ADDRESS, kCantWrite);
  if (status != DALV_SUCCESS) return status;
  // The value must be in the data register before the write command starts the cycle that sends
  // it.
  dalv_wr32(hw, MdioDataReg(hw), value);
  return MdioCycle(hw, target | DALV_GLGEN_MSCA_C45_WRITE, nullptr);
}

dalv_status_code dalv_read_phy_register_clause45(dalv_hw* hw, UINT8 page, UINT16 reg,
                                                 UINT8 phy_addr, UINT16* value) {
  const UINT32 target = MdioTarget(phy_addr, page);
  dalv_status_code status = MdioCycle(
      hw, (reg & DALV_GLGEN_MSCA_MDIADD_MASK) | target | DALV_GLGEN_MSCA_C45_ADDRESS, kCantWrite);
  // The read cycle runs only if the address cycle ended; otherwise the PHY could answer for a
  // register addressed earlier. On any failure *value is left untouched.
  if (status == DALV_SUCCESS) status = MdioCycle(hw, target | DALV_GLGEN_MSCA_C45_READ, kCantRead);
  if (status == DALV_SUCCESS) *value = MdioReadData(hw);
  return status;
}

dalv_status_code dalv_write_phy_register_clause22(dalv_hw* hw, UINT16 reg, UINT8 phy_addr,
                                                  UINT16 value) {
  // Clause 22 needs a single cycle, because the register number fits in the command itself, in the
  // field that clause 45 uses for the device. The data is again loaded first.
  dalv_wr32(hw, MdioDataReg(hw), value);
  return MdioCycle(hw, MdioTarget(phy_addr, reg) | DALV_GLGEN_MSCA_C22_WRITE, nullptr);
}

dalv_status_code dalv_read_phy_register_clause22(dalv_hw* hw, UINT16 reg, UINT8 phy_addr,
                                                 UINT16* value) {
  const dalv_status_code status =
      MdioCycle(hw, MdioTarget(phy_addr, reg) | DALV_GLGEN_MSCA_C22_READ, kCantWrite);
  if (status == DALV_SUCCESS) *value = MdioReadData(hw);
  return status;
}

dalv_status_code dalv_read_phy_register(dalv_hw* hw, UINT8 page, UINT16 reg, UINT8 phy_addr,
                                        UINT16* value) {
  // The device table picks the access method: 0x7446 goes by clause 45 and 0x7447 by clause 22,
  // where page is ignored. An ID that is not in the table is treated like a board without MDIO
  // access.
  const dalv_device* device = dalv_find_device(hw->device_id);
  switch (device != nullptr ? device->mdio : dalv_mdio_clause::none) {
    case dalv_mdio_clause::clause45:
      return dalv_read_phy_register_clause45(hw, page, reg, phy_addr, value);
    case dalv_mdio_clause::clause22:
      return dalv_read_phy_register_clause22(hw, reg, phy_addr, value);
    case dalv_mdio_clause::none:
      break;
  }
  return DALV_ERR_UNKNOWN_PHY;
}

dalv_status_code dalv_write_phy_register(dalv_hw* hw, UINT8 page, UINT16 reg, UINT8 phy_addr,
                                         UINT16 value) {
  const dalv_device* device = dalv_find_device(hw->device_id);
  switch (device != nullptr ? device->mdio : dalv_mdio_clause::none) {
    case dalv_mdio_clause::clause45:
      return dalv_write_phy_register_clause45(hw, page, reg, phy_addr, value);
    case dalv_mdio_clause::clause22:
      return dalv_write_phy_register_clause22(hw, reg, phy_addr, value);
    case dalv_mdio_clause::none:
      break;
  }
  return DALV_ERR_UNKNOWN_PHY;
}

UINT8 dalv_get_phy_address(dalv_hw* hw, UINT32 dev_num) {
  // The selector packs 5-bit PHY addresses, with device 0 at bit 5 and device 2 at bit 15. It is
  // widened to 64 bits because device 6 already needs a shift by 35, which is undefined on a
  // 32-bit value; here it simply gives 0.
  const UINT64 selector = dalv_rd32(hw, DALV_GLGEN_MDIO_I2C_SEL + 4 * hw->func_caps.mdio_port_num);
  return static_cast<UINT8>(selector >> (5 * (UINT64{dev_num} + 1)) & DALV_GLGEN_MSCA_FIELD_MASK);
}

// ---------------------------------------------------------------------------
// LEDs.

UINT32 dalv_led_is_mine(dalv_hw* hw, int idx) {
  // The range test must come first, since idx is used to index the led array. The capability check
  // then avoids reading the control of a pin that is not an LED.
  if (idx < 0 || idx >= static_cast<int>(DALV_HW_CAP_MAX_GPIO) || !hw->func_caps.led[idx])
    return 0;
  const UINT32 control = dalv_rd32(hw, DALV_GLGEN_GPIO_CTL + 4 * static_cast<UINT32>(idx));
  if ((control & DALV_GLGEN_GPIO_CTL_PRT_NUM_NA) != 0 ||
      (control & DALV_GLGEN_GPIO_CTL_PRT_NUM_MASK) != hw->port)
    return 0;
  return control;
}

UINT32 dalv_led_get(dalv_hw* hw) {
  UINT32 control = 0;
  return FirstLinkLedPin(hw, &control) != 0 ? LedMode(control) : 0;
}

dalv_status_code dalv_led_set(dalv_hw* hw, UINT32 mode, BOOLEAN blink) {
  // A mode that is too large is only traced here; the function goes on and writes the part of it
  // that fits the field.
  if (mode > DALV_GLGEN_GPIO_CTL_LED_MODE_MAX)
    dalv_debug(hw, DALV_DEBUG_LINK, "%s: invalid mode passed in %X\n", __func__, mode);
  UINT32 control = 0;
  const UINT32 pin = FirstLinkLedPin(hw, &control);
  // Having no suitable LED counts as success, so the status does not tell a caller whether a pin
  // was changed.
  if (pin == 0) return DALV_SUCCESS;
  // The mode is kept to its field: a larger one would reach the bits above.
  control &= ~(DALV_GLGEN_GPIO_CTL_LED_MODE_MASK | DALV_GLGEN_GPIO_CTL_LED_BLINK);
  control |= mode << DALV_GLGEN_GPIO_CTL_LED_MODE_SHIFT & DALV_GLGEN_GPIO_CTL_LED_MODE_MASK;
  if (blink && mode != DALV_GLGEN_GPIO_CTL_LED_MODE_NO_BLINK)
    control |= DALV_GLGEN_GPIO_CTL_LED_BLINK;
  // The value written is the one FirstLinkLedPin read with only the mode and blink bits replaced,
  // which keeps the pin's port assignment and other settings.
  dalv_wr32(hw, DALV_GLGEN_GPIO_CTL + 4 * pin, control);
  return DALV_SUCCESS;
}

// The search stops at the first register with a link mode. If none has one, the answer is still
// success, *led_addr is not written and *val holds the last register read, so a caller should
// preset led_addr to tell the cases apart.
dalv_status_code dalv_led_get_phy(dalv_hw* hw, UINT16* led_addr, UINT16* val) {
  for (const UINT16 reg : DALV_COPPER_PHY_LED_REGISTERS) {
    const dalv_status_code status = ReadPhyLed(hw, reg, val);
    if (status != DALV_SUCCESS) return status;
    if ((*val & DALV_COPPER_PHY_LED_LINK_MODES) != 0) {
      *led_addr = reg;
      break;
    }
  }
  return DALV_SUCCESS;
}

dalv_status_code dalv_led_set_phy(dalv_hw* hw, BOOLEAN on, UINT16 led_addr, UINT32 mode) {
  UINT16 restore = 0;
  dalv_status_code status = ReadPhyLed(hw, led_addr, &restore);
  if (status != DALV_SUCCESS) return status;
  // A control with a link mode is cleared first, so that the link state no longer drives the LED
  // when the manual value is written.
  if ((restore & DALV_COPPER_PHY_LED_LINK_MODES) != 0 &&
      (status = WritePhyLed(hw, led_addr, 0)) != DALV_SUCCESS)
    return status;
  UINT16 current = 0;
  status = ReadPhyLed(hw, led_addr, &current);
  if (status == DALV_SUCCESS)
    status = WritePhyLed(hw, led_addr, on ? DALV_COPPER_PHY_LED_MANUAL_ON : 0);
  if (status != DALV_SUCCESS) {
    // The LED goes back as it was; the step's failure is what is answered.
    WritePhyLed(hw, led_addr, restore);
    return status;
  }
  // This last write replaces the manual value, which lets a caller put back a control it saved:
  // mode 0x80000010 writes 0x0010. Without bit 31 the LED stays under manual control.
  if ((mode & kPhyLedWriteControl) != 0)
    status = WritePhyLed(hw, led_addr, static_cast<UINT16>(mode));
  return status;
}

// Finds the first LED with a link mode, takes it off link control, toggles its manual-on bit and
// finally writes the original control back. It blocks the caller for the whole time.
dalv_status_code dalv_blink_phy_link_led(dalv_hw* hw, UINT32 time, UINT32 interval) {
  UINT16 led_reg = 0;
  UINT16 restore = 0;
  for (const UINT16 reg : DALV_COPPER_PHY_LED_REGISTERS) {
    const dalv_status_code status = ReadPhyLed(hw, reg, &restore);
    if (status != DALV_SUCCESS) return status;
    if ((restore & DALV_COPPER_PHY_LED_LINK_MODES) != 0) {
      led_reg = reg;
      break;
    }
  }
  // No LED shows the link: there is nothing to blink.
  if (led_reg == 0) return DALV_ERR_PHY;
  dalv_status_code status = WritePhyLed(hw, led_reg, 0);
  if (status != DALV_SUCCESS) return status;
  if (time != 0 && interval != 0) {
    // Computed in 64 bits because a large number of seconds times 1000 would overflow 32. With
    // time 1 and interval 300, the elapsed count goes 300, 600, 900, 1200, which makes four
    // toggles and a run of 1.2 seconds.
    const UINT64 total_ms = UINT64{time} * 1000;
    for (UINT64 elapsed = 0; status == DALV_SUCCESS;) {
      UINT16 value = 0;
      status = ReadPhyLed(hw, led_reg, &value);
      if (status == DALV_SUCCESS)
        status =
            WritePhyLed(hw, led_reg, static_cast<UINT16>(value ^ DALV_COPPER_PHY_LED_MANUAL_ON));
      dalv_msec_delay(interval);
      elapsed += interval;
      if (elapsed >= total_ms) break;
    }
  }
  // The original control is written back even when a toggle failed, and the toggle's error takes
  // precedence over the result of this write.
  const dalv_status_code restored = WritePhyLed(hw, led_reg, restore);
  return status != DALV_SUCCESS ? status : restored;
}

// ---------------------------------------------------------------------------
// Filter control, queues and PXE.

dalv_status_code dalv_validate_filter_settings(dalv_hw* hw,
                                               const dalv_filter_control_settings* settings) {
  // The codes are checked first because the FCoE ones are used as shift counts below. settings
  // must not be null here; dalv_set_filter_control tests that before it calls.
  if (settings->fcoe_filt_num > DALV_PFQF_CTL_0_PFFCHSIZE_MAX ||
      settings->fcoe_cntx_num > DALV_PFQF_CTL_0_PFFCDSIZE_MAX ||
      settings->pe_filt_num > DALV_PFQF_CTL_0_PEHSIZE_MAX ||
      settings->pe_cntx_num > DALV_PFQF_CTL_0_PEDSIZE_MAX)
    return DALV_ERR_PARAM;
  // Each code is a power of two: context code 2 stands for four context units and filter code 1
  // for two filter units. Their sum has to fit the device's limit; the pe sizes are checked only
  // against their code ranges.
  const UINT32 needed = (DALV_PFQF_CTL_0_PFFCDSIZE_UNIT << settings->fcoe_cntx_num) +
                        (DALV_PFQF_CTL_0_PFFCHSIZE_UNIT << settings->fcoe_filt_num);
  if ((dalv_rd32(hw, DALV_GLHMC_FCOEFMAX_LOW) & DALV_GLHMC_FCOEFMAX_MASK) < needed)
    return DALV_ERR_INVALID_SIZE;
  return DALV_SUCCESS;
}

dalv_status_code dalv_set_filter_control(dalv_hw* hw,
                                         const dalv_filter_control_settings* settings) {
  if (settings == nullptr) return DALV_ERR_PARAM;
  const dalv_status_code status = dalv_validate_filter_settings(hw, settings);
  if (status != DALV_SUCCESS) return status;
  // Everything outside the kept bits is rebuilt from settings. A FALSE flag therefore switches its
  // filter off, and the 128-entry table is selected by leaving the size bit clear, so callers must
  // fill in the whole structure.
  UINT32 value = dalv_read_rx_ctl(hw, DALV_PFQF_CTL_0) & DALV_PFQF_CTL_0_KEPT;
  value |= settings->pe_filt_num << DALV_PFQF_CTL_0_PEHSIZE_SHIFT;
  value |= settings->pe_cntx_num << DALV_PFQF_CTL_0_PEDSIZE_SHIFT;
  value |= settings->fcoe_filt_num << DALV_PFQF_CTL_0_PFFCHSIZE_SHIFT;
  value |= settings->fcoe_cntx_num << DALV_PFQF_CTL_0_PFFCDSIZE_SHIFT;
  if (settings->hash_lut_size == DALV_HASH_LUT_SIZE_512) value |= DALV_PFQF_CTL_0_HASHLUTSIZE;
  if (settings->enable_pmrk) value |= DALV_PFQF_CTL_0_FD_ENA;
  if (settings->enable_ethtype) value |= DALV_PFQF_CTL_0_ETYPE_ENA;
  if (settings->enable_macvlan) value |= DALV_PFQF_CTL_0_MACVLAN_ENA;
  dalv_write_rx_ctl(hw, DALV_PFQF_CTL_0, value);
  return DALV_SUCCESS;
}

dalv_status_code dalv_pre_tx_queue_cfg(dalv_hw* hw, UINT32 queue, BOOLEAN enable) {
  // The register counts queues across the device, so queue 5 of a function whose base_queue is 64
  // is 69. The quotient of that number selects the register and the remainder is the index inside
  // it.
  const UINT32 absolute = queue + hw->func_caps.base_queue;
  const UINT32 reg = DALV_GLLAN_TXPRE_QDIS + 4 * (absolute / DALV_GLLAN_TXPRE_QDIS_QUEUES);
  UINT32 value = dalv_rd32(hw, reg) & ~DALV_GLLAN_TXPRE_QDIS_QINDX_MASK;
  value |= absolute % DALV_GLLAN_TXPRE_QDIS_QUEUES;
  value |= enable ? DALV_GLLAN_TXPRE_QDIS_CLEAR_QDIS : DALV_GLLAN_TXPRE_QDIS_SET_QDIS;
  dalv_wr32(hw, reg, value);
  return DALV_SUCCESS;
}

dalv_status_code dalv_clear_pxe_mode(dalv_hw* hw) {
  if (hw->mac.is_fpga) {
    dalv_set_bits(hw, DALV_GLLAN_RCTL_0, DALV_GLLAN_RCTL_0_PXE_MODE);
    return DALV_SUCCESS;
  }
  // When the send queue is not alive nothing is sent and the answer is success, so success alone
  // does not prove that firmware got the command.
  return dalv_check_asq_alive(hw) ? dalv_aq_clear_pxe_mode(hw, nullptr) : DALV_SUCCESS;
}
