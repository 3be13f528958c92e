// The firmware's PHY and MAC commands.
#include "module5/dalv_aq_phy.h"

#include "module5/dalv_aq_command.h"

namespace {

// Builds firmware commands for the PHY and the MAC, writes their parameters at fixed byte offsets
// of the descriptor (P+n) and sends them, returning the status of the send. The two advertisement
// reads share GetAdvertisement, which differs between them only in the opcode. No state is kept
// here, but a capabilities query made with report_init stores the PHY types in hw->phy for later
// users. A few inputs are refused, or answered with success, before any command is built.
constexpr UINT8 kQualifiedModules = 0x1;
constexpr UINT8 kReportInitial = 0x2;
constexpr UINT8 kCrcAppend = 0x04;
constexpr unsigned kPacingShift = 3;
// Keeps pacing to four bits, so after the shift by 3 it fills bits 3 to 6 and cannot reach the CRC
// bit 0x04.
constexpr UINT16 kPacingMask = 0xF;
constexpr UINT8 kRestartAn = 0x02;
// Holds the restart bit 0x02 plus 0x04, so enabling the link also restarts autonegotiation.
constexpr UINT8 kRestartAndEnableLink = 0x06;

// The 48-bit register of the advertisement commands: P+0 low, P+4 high.
UINT64 Advertisement(const dalv_aq_command& cmd) {
  // The high half is widened before the shift, or its bits would be lost: P+4 = 0x0123 and P+0 =
  // 0x89ABCDEF give 0x012389ABCDEF.
  return UINT64{cmd.get<UINT16>(4)} << 32 | cmd.get<UINT32>(0);
}

dalv_status_code GetAdvertisement(dalv_hw* hw, UINT16 opcode, UINT64* advt_reg,
                                  dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(opcode);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // On failure the caller's value is left as it was.
  if (status == DALV_SUCCESS) dalv_hand_out(advt_reg, Advertisement(cmd));
  return status;
}

}  // namespace

dalv_status_code dalv_aq_get_phy_capabilities(dalv_hw* hw, BOOLEAN qualified_modules,
                                              BOOLEAN report_init,
                                              dalv_aq_get_phy_abilities_resp* abilities,
                                              dalv_asq_cmd_details* cmd_details) {
  if (abilities == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_get_phy_abilities);
  // Both requests share the byte at P+0, so asking for both sends 0x3.
  cmd.set<UINT8>(0, static_cast<UINT8>((qualified_modules ? kQualifiedModules : 0) |
                                       (report_init ? kReportInitial : 0)));
  dalv_status_code status =
      cmd.send(hw, abilities, sizeof *abilities, dalv_buf_use::written, cmd_details);
  // Translated before the return, so callers can tell an unidentified PHY from other failures
  // without looking at the firmware's answer code.
  if (dalv_aq_answered(hw, status, DALV_AQ_RC_EIO)) status = DALV_ERR_UNKNOWN_PHY;
  // The extension lands from bit 32 up, so it needs the 64-bit widening: an extension of 1 adds
  // 0x100000000 to the cached types.
  if (report_init)
    hw->phy.phy_types = abilities->phy_type | UINT64{abilities->phy_type_ext} << 32;
  return status;
}

// The parameter type needs the word struct because this function has the same name and hides it.
dalv_status_code dalv_aq_set_phy_config(dalv_hw* hw, struct dalv_aq_set_phy_config* config,
                                        dalv_asq_cmd_details* cmd_details) {
  if (config == nullptr) return DALV_ERR_PARAM;
  if (hw->mac.is_fpga) return DALV_SUCCESS;
  dalv_aq_command cmd(dalv_aqc_opc_set_phy_config);
  cmd.set_bytes(0, config, sizeof *config);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_set_mac_config(dalv_hw* hw, UINT16 max_frame_size, BOOLEAN crc_en,
                                        UINT16 pacing, dalv_asq_cmd_details* cmd_details) {
  if (max_frame_size == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_set_mac_config);
  // With pacing 2 and CRC on, the byte at P+2 is 2 << 3 | 0x04 = 0x14.
  cmd.set<UINT16>(0, max_frame_size)
      .set<UINT8>(2, static_cast<UINT8>((pacing & kPacingMask) << kPacingShift |
                                        (crc_en ? kCrcAppend : 0)));
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_set_link_restart_an(dalv_hw* hw, BOOLEAN enable_link,
                                             dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_link_restart_an);
  cmd.set<UINT8>(0, enable_link ? kRestartAndEnableLink : kRestartAn);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_set_phy_int_mask(dalv_hw* hw, UINT16 mask,
                                          dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_phy_int_mask);
  // The mask sits at P+8, not at P+0 where the other setters here begin.
  cmd.set<UINT16>(8, mask);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_get_local_advt_reg(dalv_hw* hw, UINT64* advt_reg,
                                            dalv_asq_cmd_details* cmd_details) {
  return GetAdvertisement(hw, dalv_aqc_opc_get_local_advt_reg, advt_reg, cmd_details);
}

dalv_status_code dalv_aq_set_local_advt_reg(dalv_hw* hw, UINT64 advt_reg,
                                            dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_local_advt_reg);
  // The reverse of Advertisement: low 32 bits at P+0, next 16 at P+4. Bits 48 and up of advt_reg
  // are dropped without an error.
  cmd.set<UINT32>(0, static_cast<UINT32>(advt_reg))
      .set<UINT16>(4, static_cast<UINT16>(advt_reg >> 32));
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_get_partner_advt(dalv_hw* hw, UINT64* advt_reg,
                                          dalv_asq_cmd_details* cmd_details) {
  return GetAdvertisement(hw, dalv_aqc_opc_get_partner_advt, advt_reg, cmd_details);
}

dalv_status_code dalv_aq_set_lb_modes(dalv_hw* hw, UINT16 lb_modes,
                                      dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_lb_modes);
  cmd.set<UINT16>(0, lb_modes);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_set_phy_debug(dalv_hw* hw, UINT8 cmd_flags,
                                       dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_phy_debug);
  cmd.set<UINT8>(0, cmd_flags);
  return cmd.send(hw, cmd_details);
}
