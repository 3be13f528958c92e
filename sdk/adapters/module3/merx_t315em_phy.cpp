/*
 * Runs the PHYs that sit beside the MAC on these devices: the one the firmware manages, a
 * clause-22 MDIO PHY, the external 10GBASE-T PHY, and the CS4227 retimer, which is reset through a
 * port expander. Requests to the firmware PHY pass through merx_fw_phy_activity, which uses one
 * data array for both the request and the reply. The copper PHY code works by register reads and
 * read-modify-writes, and reports an overheated PHY as MERX_ERR_OVERTEMP after asking for it to be
 * powered down. Variant a's semaphore code joins the ordinary resource bits with a token granted
 * by the firmware. Retimer and port expander accesses take no lock themselves, so their callers
 * must hold the PHY semaphore; a marker in the retimer's scratch register tells the ports whether
 * a reset is pending or complete.
 */
#include "module3/merx_t315em_phy.h"

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_i2c.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_phy.h"
#include "module3/merx_t314.h"
#include "module3/merx_t315em.h"

namespace {

// PHY-activity data words as the record carries them.
using activity_data = UINT32[MERX_FW_PHY_ACT_DATA_COUNT];

// The record in the words the transport sends.
template <typename Record>
union hic_buffer {
  Record record;
  // Rounded up to whole words, so a record whose size is not a multiple of four still fits: 5
  // bytes give (5 + 3) / 4 = 2 words.
  UINT32 words[(sizeof(Record) + 3) / 4];
};

MERX_STATUS phy_read(merx_hw* hw, UINT32 reg, UINT32 device, UINT16* value) {
  return merx_read_phy_reg(hw, reg, device, value);
}

MERX_STATUS phy_write(merx_hw* hw, UINT32 reg, UINT32 device, UINT16 value) {
  return merx_write_phy_reg(hw, reg, device, value);
}

// One read-modify-write of a PHY register: the first failure.
MERX_STATUS phy_modify(merx_hw* hw, UINT32 reg, UINT32 device, UINT16 clear, UINT16 set) {
  UINT16 value = 0;
  const MERX_STATUS status = phy_read(hw, reg, device, &value);
  if (status != MERX_SUCCESS) return status;
  // Bits are cleared before others are set, so a bit named in both masks ends up set. With value
  // 0x8001, clear 0x8000 and set 0x0002, the register receives 0x0003.
  return phy_write(hw, reg, device, static_cast<UINT16>((value & ~clear) | set));
}

// The PHY overheated: it is powered down to protect it.
MERX_STATUS power_down_overheated_phy(merx_hw* hw) {
  // The power-down's own status is dropped: the caller has to learn of the overheating whether or
  // not the PHY could be switched off.
  merx_set_copper_phy_power(hw, false);
  return MERX_ERR_OVERTEMP;
}

// Sends one token request or release for this port. The reply lands in the buffer that held the
// request, so the firmware's answer is read from there; it means something only when the returned
// status is success, and the callers test that first.
MERX_STATUS phy_token_command(merx_hw* hw, UINT8 type, UINT8* answer) {
  hic_buffer<merx_hic_phy_token_req> buffer{};
  buffer.record.hdr.cmd = MERX_FW_PHY_TOKEN_REQ_CMD;
  buffer.record.hdr.buf_len = MERX_FW_PHY_TOKEN_REQ_LEN;
  buffer.record.hdr.checksum = 0xFF;
  buffer.record.port_number = hw->bus.lan_id;
  buffer.record.command_type = type;
  const MERX_STATUS status = merx_host_interface_command(hw, buffer.words, sizeof(buffer.record),
                                                         MERX_HI_COMMAND_TIMEOUT, true);
  *answer = buffer.record.hdr.cmd_or_resp.ret_status;
  return status;
}

// Callers treat a true result as nothing to do and return success, so a PHY that must not be
// disturbed is not reported as an error. The blocked check is skipped when reset_disable is
// already set.
bool reset_not_allowed(merx_hw* hw) {
  return hw->phy.reset_disable || merx_check_reset_blocked(hw);
}

}  // namespace

// ---------------------------------------------------------------------------
// Device roles.

bool merx_is_t315em_x(const merx_hw* hw) { return hw->mac.type == merx_mac_T315EM_x; }

// ---------------------------------------------------------------------------
// PHY token and variant a's semaphores.

MERX_STATUS merx_get_phy_token(merx_hw* hw) {
  UINT8 answer = 0;
  const MERX_STATUS status = phy_token_command(hw, MERX_FW_PHY_TOKEN_REQ, &answer);
  if (status != MERX_SUCCESS) return status;
  // Three outcomes are kept apart because merx_acquire_swfw_sync_T315a tries again only on
  // MERX_ERR_TOKEN_RETRY; an answer that is neither OK nor retry ends its attempts.
  if (answer == MERX_FW_PHY_TOKEN_OK) return MERX_SUCCESS;
  if (answer == MERX_FW_PHY_TOKEN_RETRY) return MERX_ERR_TOKEN_RETRY;
  return MERX_ERR_FW_RESP_INVALID;
}

// Unlike the request, a release has no retry answer: whatever is not OK counts as an invalid
// response.
MERX_STATUS merx_put_phy_token(merx_hw* hw) {
  UINT8 answer = 0;
  const MERX_STATUS status = phy_token_command(hw, MERX_FW_PHY_TOKEN_REL, &answer);
  if (status != MERX_SUCCESS) return status;
  if (answer == MERX_FW_PHY_TOKEN_OK) return MERX_SUCCESS;
  merx_debug("%s: Put PHY Token host interface command failed", __func__);
  return MERX_ERR_FW_RESP_INVALID;
}

// Takes the resource bits first and the firmware token second. On success everything in the mask
// is held; on failure nothing taken here stays held, so the caller must not release after an
// error.
MERX_STATUS merx_acquire_swfw_sync_T315a(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  const UINT32 others = mask & ~MERX_GSSR_TOKEN_SM;
  MERX_STATUS status = MERX_SUCCESS;
  for (UINT32 attempt = 0; attempt < MERX_FW_PHY_TOKEN_ATTEMPTS; ++attempt) {
    if (others != 0) {
      status = merx_acquire_swfw_sync_T314(hw, others);
      if (status != MERX_SUCCESS) return status;
    }
    // Without the token bit the resource semaphore alone is enough, and the loop ends in its first
    // pass.
    if ((mask & MERX_GSSR_TOKEN_SM) == 0) return MERX_SUCCESS;
    status = merx_get_phy_token(hw);
    if (status == MERX_SUCCESS) return MERX_SUCCESS;
    // No resource bits are held while waiting for the token.
    if (others != 0) merx_release_swfw_sync_T314(hw, others);
    // Only a busy token is worth another pass, which takes the resource bits afresh; a transport
    // error or an invalid answer goes straight back to the caller.
    if (status != MERX_ERR_TOKEN_RETRY) return status;
  }
  // Reached when the attempts have run out, with the last retry status and with the resource bits
  // already given back.
  return status;
}

// Releases in the reverse order of the acquire: the token first, then the resource bits. The
// token's status reaches the caller only when the mask holds nothing but the token bit; with other
// bits present the result is success.
MERX_STATUS merx_release_swfw_sync_T315a_status(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  MERX_STATUS status = MERX_SUCCESS;
  if (mask & MERX_GSSR_TOKEN_SM) status = merx_put_phy_token(hw);
  if (mask & ~MERX_GSSR_TOKEN_SM) {
    merx_release_swfw_sync_T314(hw, mask);
    status = MERX_SUCCESS;
  }
  return status;
}

// Drops the status, for callers that need a release without a result.
void merx_release_swfw_sync_T315a(merx_hw* hw, UINT32 mask) {
  merx_release_swfw_sync_T315a_status(hw, mask);
}

// ---------------------------------------------------------------------------
// The firmware PHY.

MERX_STATUS merx_fw_phy_activity(merx_hw* hw, UINT16 activity,
                                 UINT32 (*data)[MERX_FW_PHY_ACT_DATA_COUNT]) {
  // A whole-operation retry: each attempt sends the firmware command again.
  for (UINT32 attempt = 0; attempt < MERX_FW_PHY_ACT_ATTEMPTS; ++attempt) {
    // Request and reply share this storage, so it is rebuilt for each attempt: after a refused
    // command it holds the reply, not the request. The caller's data stays untouched until an
    // attempt succeeds, which keeps the input intact for the next one.
    union {
      merx_hic_phy_activity_req request;
      merx_hic_phy_activity_resp response;
      UINT32 words[sizeof(merx_hic_phy_activity_req) / 4];
    } buffer{};
    buffer.request.hdr.cmd = MERX_FW_PHY_ACT_REQ_CMD;
    buffer.request.hdr.buf_len = MERX_FW_PHY_ACT_REQ_LEN;
    buffer.request.hdr.checksum = 0xFF;
    buffer.request.port_number = hw->bus.lan_id;
    // Little-endian on the wire, as the host keeps it.
    buffer.request.activity_id = activity;
    // The data words travel big-endian and are converted in both directions, so callers see host
    // order only.
    for (UINT32 i = 0; i < MERX_FW_PHY_ACT_DATA_COUNT; ++i)
      buffer.request.data[i] = merx_cpu_to_be32((*data)[i]);
    const MERX_STATUS status = merx_host_interface_command(hw, buffer.words, sizeof(buffer.request),
                                                           MERX_HI_COMMAND_TIMEOUT, true);
    // A failure of the transport itself ends the call; only a delivered command that the firmware
    // answered without success is repeated.
    if (status != MERX_SUCCESS) return status;
    if (buffer.response.hdr.cmd_or_resp.ret_status == MERX_FW_CEM_RESP_STATUS_SUCCESS) {
      for (UINT32 i = 0; i < MERX_FW_PHY_ACT_DATA_COUNT; ++i)
        (*data)[i] = merx_be32_to_cpu(buffer.response.data[i]);
      return MERX_SUCCESS;
    }
    merx_usec_delay(20);
  }
  return MERX_ERR_HOST_INTERFACE_COMMAND;
}

MERX_STATUS merx_identify_phy_fw(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Set before the firmware is asked, so the type stays merx_phy_fw even when the query fails.
  hw->phy.type = merx_phy_fw;
  activity_data info{};
  const MERX_STATUS status = merx_fw_phy_activity(hw, MERX_FW_PHY_ACT_GET_PHY_INFO, &info);
  if (status != MERX_SUCCESS) return status;
  // Rebuilt from zero, so speeds from an earlier identification do not linger. A firmware speed
  // with no entry in merx_fw_map is left out.
  hw->phy.speeds_supported = 0;
  for (const merx_fw_speed_pair& pair : merx_fw_map)
    if (info[0] & MERX_FW_PHY_INFO_SPEED_MASK & pair.fw_speed)
      hw->phy.speeds_supported |= pair.phy_speed;
  hw->phy.revision = info[1] & MERX_FW_PHY_INFO_REV_MASK;
  // The ID is pieced together from the high bits of word 0 and the low bits of word 1. All zeros
  // or all ones in those bits means no PHY answered with a usable ID; the speeds and revision
  // stored above remain in the record even then.
  hw->phy.id = (info[0] & MERX_FW_PHY_INFO_ID_HI_MASK) | (info[1] & MERX_FW_PHY_INFO_ID_LO_MASK);
  if (hw->phy.id == 0 || hw->phy.id == (MERX_FW_PHY_INFO_ID_HI_MASK | MERX_FW_PHY_INFO_ID_LO_MASK))
    return MERX_ERR_PHY_ADDR_INVALID;
  return MERX_SUCCESS;
}

// Builds one set-up word from the requested pause mode and the advertised speeds and sends it to
// the firmware. Where a reset is not allowed it returns success without sending anything.
// merx_reset_phy_fw and merx_fc_autoneg_fw both finish here.
MERX_STATUS merx_setup_fw_link(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (reset_not_allowed(hw)) return MERX_SUCCESS;
  if (hw->fc.strict_ieee && hw->fc.requested_mode == merx_fc_rx_pause) {
    merx_debug("%s: merx_fc_rx_pause not valid in strict IEEE mode\n", __func__);
    return MERX_ERR_INVALID_LINK_SETTINGS;
  }
  activity_data setup{};
  switch (hw->fc.requested_mode) {
    case merx_fc_full:
      setup[0] |= MERX_FW_PHY_ACT_SETUP_LINK_PAUSE_RXTX;
      break;
    case merx_fc_rx_pause:
      setup[0] |= MERX_FW_PHY_ACT_SETUP_LINK_PAUSE_RX;
      break;
    case merx_fc_tx_pause:
      setup[0] |= MERX_FW_PHY_ACT_SETUP_LINK_PAUSE_TX;
      break;
    // Other modes, merx_fc_none among them if requested, send no pause bits.
    default:
      break;
  }
  // An empty advertisement would ask for no speed at all, so it becomes 1 Gb/s, 100 Mb/s and 10
  // Mb/s. The default is stored in the record and so also applies to later calls.
  if (hw->phy.autoneg_advertised == 0)
    hw->phy.autoneg_advertised =
        MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_100_FULL | MERX_LINK_SPEED_10_FULL;
  for (const merx_fw_speed_pair& pair : merx_fw_map)
    if (hw->phy.autoneg_advertised & pair.phy_speed) setup[0] |= pair.fw_speed;
  setup[0] |= MERX_FW_PHY_ACT_SETUP_LINK_ALWAYS;
  const MERX_STATUS status = merx_fw_phy_activity(hw, MERX_FW_PHY_ACT_SETUP_LINK, &setup);
  if (status != MERX_SUCCESS) return status;
  // The activity call has replaced the request in setup with the firmware's reply, so this tests
  // the answer and not the word built above.
  return setup[0] == MERX_FW_PHY_ACT_SETUP_LINK_HP ? MERX_ERR_OVERTEMP : MERX_SUCCESS;
}

MERX_STATUS merx_reset_phy_fw(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (reset_not_allowed(hw)) return MERX_SUCCESS;
  // The order matters: the software reset comes before the initialisation, and a failure of either
  // stops before the link is set up. Each activity gets its own zeroed data because the call
  // writes its reply into the array.
  for (const UINT16 activity : {MERX_FW_PHY_ACT_PHY_SW_RESET, MERX_FW_PHY_ACT_INIT_PHY}) {
    activity_data none{};
    const MERX_STATUS status = merx_fw_phy_activity(hw, activity, &none);
    if (status != MERX_SUCCESS) return status;
  }
  return merx_setup_fw_link(hw);
}

MERX_STATUS merx_check_overtemp_fw(merx_hw* hw) {
  merx_trace_entry(__func__);
  activity_data info{};
  const MERX_STATUS status = merx_fw_phy_activity(hw, MERX_FW_PHY_ACT_GET_LINK_INFO, &info);
  if (status != MERX_SUCCESS) return status;
  if (info[0] & MERX_FW_PHY_ACT_LINK_INFO_TEMP) {
    // The result of the shutdown is not passed on; the overheating is the status that counts.
    merx_shutdown_fw_phy(hw);
    return MERX_ERR_OVERTEMP;
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_shutdown_fw_phy(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Only the first word carries the request; the remaining words are zero-initialised.
  activity_data setup{MERX_FW_PHY_ACT_FORCE_LINK_DOWN_OFF};
  return merx_fw_phy_activity(hw, MERX_FW_PHY_ACT_FORCE_LINK_DOWN, &setup);
}

MERX_STATUS merx_fc_autoneg_fw(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The default mode is replaced in the record itself, so later readers of requested_mode see full
  // flow control.
  if (hw->fc.requested_mode == merx_fc_default) hw->fc.requested_mode = merx_fc_full;
  return merx_setup_fw_link(hw);
}

namespace {

// The pause bits of both ends from the firmware's link information. It
// reports transmit and receive pause; the negotiation takes pause and
// asymmetric-direction bits.
MERX_STATUS negotiate_fw(merx_hw* hw, merx_link_speed /*speed*/) {
  // A failed query and an unfinished negotiation are treated alike: without both ends' pause bits
  // there is nothing to resolve.
  activity_data info{};
  if (merx_fw_phy_activity(hw, MERX_FW_PHY_ACT_GET_LINK_INFO, &info) != MERX_SUCCESS ||
      (info[0] & MERX_FW_PHY_ACT_LINK_INFO_AN_COMPLETE) == 0) {
    merx_debug("merx_fc_autoneg_sgmii_t315em_a: Auto-Negotiation did not complete\n");
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  UINT32 word = info[0];
  // The exclusive-or turns receive and transmit pause into pause and asymmetric direction. Receive
  // and transmit both set become pause alone; receive alone becomes pause with asymmetric;
  // transmit alone stays asymmetric alone. The partner's pair is converted in the same way.
  if (word & MERX_FW_PHY_ACT_LINK_INFO_FC_RX) word ^= MERX_FW_PHY_ACT_LINK_INFO_FC_TX;
  if (word & MERX_FW_PHY_ACT_LINK_INFO_LP_FC_RX) word ^= MERX_FW_PHY_ACT_LINK_INFO_LP_FC_TX;
  // Both ends' bits come from the same word, so it is passed twice and the four masks tell the
  // local bits from the partner's.
  return merx_negotiate_fc(hw, word, word, MERX_FW_PHY_ACT_LINK_INFO_FC_RX,
                           MERX_FW_PHY_ACT_LINK_INFO_FC_TX, MERX_FW_PHY_ACT_LINK_INFO_LP_FC_RX,
                           MERX_FW_PHY_ACT_LINK_INFO_LP_FC_TX);
}

}  // namespace

void merx_fc_autoneg_sgmii_t315em_a(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_fc_autoneg_when_up(hw, __func__, negotiate_fw);
}

namespace {

// Runs a clause-22 command and waits for its start bit to clear.
bool mdi_22_command(merx_hw* hw, UINT32 reg_addr, UINT32 operation) {
  merx_write_reg(hw, MERX_MSCA,
                 hw->phy.addr << merx_field_shift(MERX_MSCA_PHY_ADDR) |
                     reg_addr << merx_field_shift(MERX_MSCA_C22_REG) | operation | MERX_MSCA_C22 |
                     MERX_MSCA_MDI_COMMAND);
  // Waits before each read, up to 100 reads 10 us apart, so a command that never finishes costs
  // about 1 ms.
  return merx_poll_reg(hw, {MERX_MSCA, MERX_MSCA_MDI_COMMAND, 0, 100, merx_usec(10),
                            merx_poll_order::kWaitThenRead});
}

}  // namespace

MERX_STATUS merx_write_phy_reg_mdi_22(merx_hw* hw, UINT32 reg_addr, UINT32 /*device_type*/,
                                      UINT16 phy_data) {
  // The data must be in the register before the command starts, because the command sends what it
  // finds there.
  merx_write_reg(hw, MERX_MSRWD, phy_data);
  if (mdi_22_command(hw, reg_addr, MERX_MSCA_WRITE)) return MERX_SUCCESS;
  merx_debug("%s: PHY write cmd didn't complete\n\n", __func__);
  return MERX_ERR_PHY;
}

MERX_STATUS merx_read_phy_reg_mdi_22(merx_hw* hw, UINT32 reg_addr, UINT32 /*device_type*/,
                                     UINT16* phy_data) {
  // The data register is read only after the start bit has cleared; on a time-out phy_data is left
  // unchanged.
  if (!mdi_22_command(hw, reg_addr, MERX_MSCA_C22_READ)) {
    merx_debug("%s: PHY read command did not complete.\n\n", __func__);
    return MERX_ERR_PHY;
  }
  *phy_data =
      static_cast<UINT16>(merx_get_field(merx_read_reg(hw, MERX_MSRWD), MERX_MSRWD_READ_DATA));
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// The external 10GBASE-T PHY.

MERX_STATUS merx_init_ext_t_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT16 alarms = 0;
  const MERX_STATUS status =
      phy_read(hw, MERX_MDIO_GLOBAL_ALARM_1, MERX_MDIO_PMA_PMD_DEV_TYPE, &alarms);
  if (status != MERX_SUCCESS) return status;
  // Without a completed reset on record there is nothing to undo, and the alarm mask is left as it
  // is.
  if ((alarms & MERX_MDIO_GLOBAL_ALARM_1_RESET_DONE) == 0) return MERX_SUCCESS;
  return phy_modify(hw, MERX_T315EM_GLOBAL_ALARM_MASK_1, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                    MERX_T315EM_GLOBAL_ALARM_MASK_1_BIT15, 0);
}

// On a failed read link_up is left unchanged, so callers must test the status before using it.
MERX_STATUS merx_ext_phy_t_t315em_get_link(merx_hw* hw, bool* link_up) {
  merx_trace_entry(__func__);
  UINT16 value = 0;
  // The status latches a lost link: the second read is the state now.
  MERX_STATUS status = phy_read(hw, MERX_MDIO_AUTO_NEG_STATUS, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value);
  if (status != MERX_SUCCESS) return status;
  status = phy_read(hw, MERX_MDIO_AUTO_NEG_STATUS, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value);
  if (status != MERX_SUCCESS) return status;
  *link_up = (value & MERX_MDIO_AUTO_NEG_LINK_STATUS) != 0;
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_lcd_t_t315em(merx_hw* hw, merx_link_speed* lcd_speed) {
  merx_trace_entry(__func__);
  *lcd_speed = MERX_LINK_SPEED_UNKNOWN;
  UINT16 partner = 0;
  const MERX_STATUS status =
      phy_read(hw, MERX_T315EM_AN_LP_STATUS_1, MERX_MDIO_AUTO_NEG_DEV_TYPE, &partner);
  if (status != MERX_SUCCESS) return status;
  if (partner & MERX_T315EM_AN_LP_1G_CAPABLE) {
    *lcd_speed = MERX_LINK_SPEED_1GB_FULL;
    return MERX_SUCCESS;
  }
  // A partner without 1 Gb/s gets 10 Gb/s unless the NVM forbids it for both ports or for the
  // second. With only the P1 bit set, LAN ID 0 still yields 10 Gb/s while LAN ID 1 yields unknown.
  const UINT16 word = hw->eeprom.ctrl_word_3;
  if ((word & MERX_NVM_CONTROL_WORD_3_DISABLE_10G) ||
      (hw->bus.lan_id != 0 && (word & MERX_NVM_CONTROL_WORD_3_DISABLE_10G_P1)))
    return MERX_SUCCESS;
  *lcd_speed = MERX_LINK_SPEED_10GB_FULL;
  return MERX_SUCCESS;
}

// Prepares the copper PHY for low power: it either drops the link to the lowest common speed or
// powers the PHY down. Nothing is changed when variant x has the feature disabled in its register
// or when a PHY reset is blocked.
MERX_STATUS merx_enter_lplu_t_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  if ((merx_is_t315em_x(hw) &&
       (merx_read_reg(hw, MERX_T315EM_LPLU_REG) & MERX_T315EM_LPLU_DISABLED) != 0) ||
      merx_check_reset_blocked(hw))
    return MERX_SUCCESS;

  bool link_up = false;
  MERX_STATUS status = merx_ext_phy_t_t315em_get_link(hw, &link_up);
  if (status != MERX_SUCCESS) return status;
  status = merx_read_eeprom(hw, MERX_NVM_CONTROL_WORD_3, &hw->eeprom.ctrl_word_3);
  if (status != MERX_SUCCESS) return status;

  // The link is worth keeping only if it is up, the NVM allows the low-power link, and either
  // wake-on-LAN or management needs it. If one of these is missing, or no common speed is found,
  // control falls through to the power-down at the end.
  if (link_up && (hw->eeprom.ctrl_word_3 & MERX_NVM_CONTROL_WORD_3_LPLU) &&
      (hw->wol_enabled || merx_mng_present(hw))) {
    merx_link_speed lcd = MERX_LINK_SPEED_UNKNOWN;
    status = merx_get_lcd_t_t315em(hw, &lcd);
    if (status != MERX_SUCCESS) return status;
    if (lcd != MERX_LINK_SPEED_UNKNOWN) {
      UINT16 rate = 0;
      status = phy_read(hw, MERX_T315EM_AN_VENDOR_STATUS_1, MERX_MDIO_AUTO_NEG_DEV_TYPE, &rate);
      if (status != MERX_SUCCESS) return status;
      status = merx_ext_phy_t_t315em_get_link(hw, &link_up);
      if (status != MERX_SUCCESS) return status;
      // Already linked at the lowest common speed.
      const UINT16 at = rate & MERX_T315EM_VENDOR_STATUS_1_LPLU_RATE;
      if ((lcd == MERX_LINK_SPEED_1GB_FULL && at == MERX_T315EM_LPLU_RATE_1G) ||
          (lcd == MERX_LINK_SPEED_10GB_FULL && at == MERX_T315EM_LPLU_RATE_10G))
        return MERX_SUCCESS;
      UINT16 ignored = 0;
      for (const UINT32 reg : {MERX_T315EM_GLOBAL_ALARMS, MERX_MII_10GBASE_T_AUTONEG_CTRL_REG,
                               MERX_MII_AUTONEG_VENDOR_PROVISION_1_REG}) {
        // The values are discarded; what matters is that each register could be read, since a
        // failure stops the change before merx_setup_link runs.
        status = phy_read(hw, reg, MERX_MDIO_AUTO_NEG_DEV_TYPE, &ignored);
        if (status != MERX_SUCCESS) return status;
      }
      // The reduced speed is meant for this low-power link only. The advertised speeds are put
      // back even when the set-up fails, so that the next normal link set-up does not start from
      // the reduced one.
      const merx_link_speed saved = hw->phy.autoneg_advertised;
      status = merx_setup_link(hw, lcd, false);
      hw->phy.autoneg_advertised = saved;
      return status;
    }
  }
  return merx_set_copper_phy_power(hw, false);
}

// Walks down from the summary register to the source of the interrupt and stops with success, and
// lsc false, as soon as a level shows nothing for it. Overheating is dealt with before the
// link-change branch, so a hot PHY is powered down and the link change is not looked at.
MERX_STATUS merx_get_lasi_ext_t_t315em(merx_hw* hw, bool* lsc) {
  merx_trace_entry(__func__);
  *lsc = false;
  UINT16 value = 0;
  MERX_STATUS status =
      phy_read(hw, MERX_T315EM_INT_SUMMARY, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
  if (status != MERX_SUCCESS || (value & MERX_T315EM_INT_SUMMARY_VENDOR) == 0) return status;
  status = phy_read(hw, MERX_T315EM_INT_VENDOR, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
  if (status != MERX_SUCCESS || (value & MERX_T315EM_INT_VENDOR_ENABLED) == 0) return status;

  status = phy_read(hw, MERX_T315EM_GLOBAL_ALARMS, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
  if (status != MERX_SUCCESS) return status;
  if (value & MERX_T315EM_GLOBAL_ALARM_HIGH_TEMP) return power_down_overheated_phy(hw);
  if (value & MERX_T315EM_GLOBAL_ALARM_DEVICE_FAULT) {
    // A device fault has several possible causes; only the high-temperature message powers the PHY
    // down, and the others go on to the link check.
    status = phy_read(hw, MERX_T315EM_FAULT_MESSAGE, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
    if (status != MERX_SUCCESS) return status;
    if (value == MERX_T315EM_FAULT_MESSAGE_HIGH_TEMP) return power_down_overheated_phy(hw);
  }

  status = phy_read(hw, MERX_T315EM_AN_INT_SUMMARY, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value);
  if (status != MERX_SUCCESS || (value & MERX_T315EM_AN_INT_SUMMARY_VENDOR) == 0) return status;
  status = phy_read(hw, MERX_T315EM_AN_ALARMS, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value);
  if (status == MERX_SUCCESS && (value & MERX_T315EM_AN_ALARM_LINK_STATUS_CHANGE)) *lsc = true;
  return status;
}

MERX_STATUS merx_handle_lasi_ext_t_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  bool lsc = false;
  const MERX_STATUS status = merx_get_lasi_ext_t_t315em(hw, &lsc);
  if (status != MERX_SUCCESS) return status;
  // The external link may have come up at another speed, so the internal side is set up again to
  // follow it. An overheated PHY never gets here, as its status has already been returned.
  if (lsc) return merx_setup_internal_phy(hw);
  return MERX_SUCCESS;
}

MERX_STATUS merx_enable_lasi_ext_t_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  bool lsc = false;
  merx_get_lasi_ext_t_t315em(hw, &lsc);  // clears what is pending
  // Only variant x sets the link-change bit in the auto-negotiation mask; the vendor masks below
  // are set on both variants.
  if (merx_is_t315em_x(hw)) {
    const MERX_STATUS status = phy_modify(hw, MERX_T315EM_AN_INT_MASK, MERX_MDIO_AUTO_NEG_DEV_TYPE,
                                          0, MERX_T315EM_AN_INT_MASK_LSC);
    if (status != MERX_SUCCESS) return status;
  }
  struct mask_step {
    UINT32 reg;
    UINT16 bits;
  };
  constexpr mask_step kVendorMasks[] = {
      {MERX_T315EM_GLOBAL_INT_MASK, MERX_T315EM_GLOBAL_INT_MASK_BITS},
      {MERX_T315EM_VENDOR_INT_MASK, MERX_T315EM_VENDOR_INT_MASK_BITS},
      {MERX_T315EM_STD_INT_MASK, MERX_T315EM_STD_INT_MASK_VENDOR},
  };
  for (const mask_step& step : kVendorMasks) {
    // Nothing is cleared, so mask bits enabled elsewhere survive. A failure leaves the steps
    // before it in force.
    const MERX_STATUS status =
        phy_modify(hw, step.reg, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, 0, step.bits);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_reset_phy_t_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_reset_phy_generic(hw);
  if (status != MERX_SUCCESS) return status;
  // Interrupts are enabled only after the reset has succeeded, so that the mask bits are written
  // to a PHY that has been reset.
  return merx_enable_lasi_ext_t_t315em(hw);
}

// The link counts as up only when both the MAC and the external PHY report it. With the MAC link
// down the PHY is not asked. When the PHY denies the link, only link_up is corrected; speed keeps
// what the MAC check stored.
MERX_STATUS merx_check_link_t_T315em(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                     bool link_up_wait_to_complete) {
  merx_trace_entry(__func__);
  if (merx_get_media_type(hw) != merx_media_type_copper) return MERX_ERR_CONFIG;
  MERX_STATUS status = merx_check_mac_link_generic(hw, speed, link_up, link_up_wait_to_complete);
  if (status != MERX_SUCCESS || !*link_up) return status;
  bool phy_link = false;
  status = merx_ext_phy_t_t315em_get_link(hw, &phy_link);
  if (status != MERX_SUCCESS) return status;
  if (!phy_link) *link_up = false;
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// The CS4227 retimer and the port expander.

MERX_STATUS merx_read_cs4227(merx_hw* hw, UINT16 reg, UINT16* value) {
  return hw->link.ops.read_link_unlocked(hw, hw->link.addr, reg, value);
}

MERX_STATUS merx_write_cs4227(merx_hw* hw, UINT16 reg, UINT16 value) {
  return hw->link.ops.write_link_unlocked(hw, hw->link.addr, reg, value);
}

MERX_STATUS merx_read_pe(merx_hw* hw, UINT8 reg, UINT8* value) {
  const MERX_STATUS status = merx_read_i2c_byte_unlocked(hw, reg, MERX_PE_ADDR, value);
  if (status != MERX_SUCCESS)
    merx_debug("%s: port expander access failed with %d\n\n", __func__, status);
  return status;
}

MERX_STATUS merx_write_pe(merx_hw* hw, UINT8 reg, UINT8 value) {
  const MERX_STATUS status = merx_write_i2c_byte_unlocked(hw, reg, MERX_PE_ADDR, value);
  if (status != MERX_SUCCESS)
    merx_debug("%s: port expander access failed with %d\n\n", __func__, status);
  return status;
}

namespace {

MERX_STATUS pe_modify(merx_hw* hw, UINT8 reg, UINT8 clear, UINT8 set) {
  UINT8 value = 0;
  const MERX_STATUS status = merx_read_pe(hw, reg, &value);
  if (status != MERX_SUCCESS) return status;
  return merx_write_pe(hw, reg, static_cast<UINT8>((value & ~clear) | set));
}

}  // namespace

// Must be called with the PHY semaphore held, as the register accesses take no lock. Success needs
// the retimer to read ready and its EEPROM to have loaded.
MERX_STATUS merx_reset_cs4227(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The line an output, pulsed low for 500 us.
  struct pe_step {
    UINT8 reg;
    UINT8 clear;
    UINT8 set;
    UINT32 wait_us;
  };
  // The output bit is set high before the configuration bit is cleared to make the line an output,
  // so the line does not drop before the intended pulse. The final 450000 us give the part time to
  // start before the first look.
  constexpr pe_step kPulse[] = {
      {MERX_PE_OUTPUT, 0, MERX_PE_BIT1, 0},
      {MERX_PE_CONFIG, MERX_PE_BIT1, 0, 0},
      {MERX_PE_OUTPUT, MERX_PE_BIT1, 0, 500},
      {MERX_PE_OUTPUT, 0, MERX_PE_BIT1, 450000},
  };
  for (const pe_step& step : kPulse) {
    const MERX_STATUS status = pe_modify(hw, step.reg, step.clear, step.set);
    if (status != MERX_SUCCESS) return status;
    // Long waits go to the millisecond delay: 450000 us becomes 450 ms, while the 500 us pulse
    // stays in microseconds.
    if (step.wait_us >= 1000)
      merx_msec_delay(step.wait_us / 1000);
    else if (step.wait_us != 0)
      merx_usec_delay(step.wait_us);
  }

  // Up to 15 looks 30 ms apart until the part reads ready (a failed read
  // counts as not ready).
  const bool ready = merx_poll_until(
      hw, {15, merx_msec(30), merx_poll_order::kReadThenWait},
      [&] {
        UINT16 id = 0;
        return merx_read_cs4227(hw, MERX_CS4227_GLOBAL_ID_LSB, &id) == MERX_SUCCESS ? id
                                                                                    : UINT16{0};
      },
      [](UINT16 id) { return id == 1; });
  if (!ready) {
    merx_debug("%s: CS4227 reset did not complete.\n", __func__);
    return MERX_ERR_PHY;
  }
  UINT16 eeprom = 0;
  if (merx_read_cs4227(hw, MERX_CS4227_EEPROM_STATUS, &eeprom) == MERX_SUCCESS &&
      (eeprom & MERX_CS4227_EEPROM_LOAD_OK))
    return MERX_SUCCESS;
  merx_debug("%s: CS4227 EEPROM did not load successfully.\n", __func__);
  return MERX_ERR_PHY;
}

namespace {

// The PHY's semaphore for the CS4227 check; a refusal is traced for the
// function.
merx_swfw_guard take_cs4227_semaphore(merx_hw* hw, const CHAR* function) {
  merx_swfw_guard guard(hw, hw->phy.phy_semaphore_mask);
  if (!guard.held()) merx_debug("%s: semaphore failed with %d\n", function, guard.status());
  return guard;
}

// What one look at the scratch register under the semaphore found.
enum class cs4227_look : UINT8 { refused, complete, pending, reset_needed };

// Looks at the scratch register; when a reset is needed the semaphore stays
// held for it.
cs4227_look look_at_cs4227(merx_hw* hw, const CHAR* function) {
  merx_swfw_guard guard = take_cs4227_semaphore(hw, function);
  if (!guard.held()) return cs4227_look::refused;
  UINT16 marker = 0;
  const MERX_STATUS status = merx_read_cs4227(hw, MERX_CS4227_SCRATCH, &marker);
  if (status == MERX_SUCCESS && marker == MERX_CS4227_RESET_COMPLETE) return cs4227_look::complete;
  if (status == MERX_SUCCESS && marker == MERX_CS4227_RESET_PENDING) return cs4227_look::pending;
  // Keeps the semaphore past the guard's lifetime, so no other port can slip in between the
  // decision and the reset. A failed read or an unknown marker ends here too; the other results
  // let the guard give the semaphore up.
  guard.keep();
  return cs4227_look::reset_needed;
}

}  // namespace

// Makes sure the retimer has been reset once for the ports that share it. The scratch marker goes
// from pending to complete, and a port that finds it complete skips the reset.
void merx_check_cs4227(merx_hw* hw) {
  merx_trace_entry(__func__);
  // While the other port's reset is under way, up to 15 looks 30 ms apart.
  cs4227_look look = cs4227_look::pending;
  const CHAR* function = __func__;
  merx_poll_until(
      hw, {15, merx_msec(30), merx_poll_order::kReadThenWait},
      [&] { return look_at_cs4227(hw, function); },
      [](cs4227_look seen) { return seen != cs4227_look::pending; }, &look);
  // No access is possible without the semaphore, so the check ends here, without the closing
  // delay.
  if (look == cs4227_look::refused) return;

  MERX_STATUS status = MERX_SUCCESS;
  if (look != cs4227_look::complete) {
    // After reset_needed the semaphore is already held and is adopted rather than taken a second
    // time. A marker still pending after the last look means the other port did not finish, so
    // this port takes the semaphore and does the reset itself.
    const merx_swfw_guard held =
        look == cs4227_look::reset_needed
            ? merx_swfw_guard::adopt(hw, hw->phy.phy_semaphore_mask, true)
            : take_cs4227_semaphore(hw, __func__);
    if (!held.held()) return;
    status = merx_reset_cs4227(hw);
    if (status != MERX_SUCCESS)
      merx_debug("%s: CS4227 reset failed: %d\n", __func__, status);
    else
      merx_write_cs4227(hw, MERX_CS4227_SCRATCH, MERX_CS4227_RESET_PENDING);
  }
  if (look != cs4227_look::complete && status == MERX_SUCCESS) {
    // The semaphore is free during these 10 ms, so another port can look, find the reset pending
    // and keep waiting.
    merx_msec_delay(10);
    const merx_swfw_guard again = take_cs4227_semaphore(hw, __func__);
    if (!again.held()) return;
    merx_write_cs4227(hw, MERX_CS4227_SCRATCH, MERX_CS4227_RESET_COMPLETE);
  }
  merx_msec_delay(hw->eeprom.semaphore_delay);
}

MERX_STATUS merx_read_i2c_combined_generic(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value) {
  return merx_read_i2c_combined_generic_int(hw, addr, reg, value, true);
}

// For callers that already hold the semaphore; the last argument tells the shared routine not to
// take it.
MERX_STATUS merx_read_i2c_combined_generic_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg,
                                                    UINT16* value) {
  return merx_read_i2c_combined_generic_int(hw, addr, reg, value, false);
}

MERX_STATUS merx_write_i2c_combined_generic(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value) {
  return merx_write_i2c_combined_generic_int(hw, addr, reg, value, true);
}

// The write counterpart for callers that already hold the semaphore.
MERX_STATUS merx_write_i2c_combined_generic_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg,
                                                     UINT16 value) {
  return merx_write_i2c_combined_generic_int(hw, addr, reg, value, false);
}
