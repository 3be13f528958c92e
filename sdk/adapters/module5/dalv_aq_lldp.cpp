// The firmware's LLDP and DCBX commands.
#include "module5/dalv_aq_lldp.h"

#include "module5/dalv_aq_command.h"

namespace {

// The bridge type sits in bits 3:2 of the command's first byte. kBridgeTypeMask is applied after
// the shift and kTlvBridgeTypeMask before it, so both keep the same two bits.
constexpr unsigned kBridgeTypeShift = 2;
constexpr UINT8 kBridgeTypeMask = 0xC;
constexpr UINT8 kMibTypeMask = 0x3;
constexpr UINT8 kTlvBridgeTypeMask = 0x3;
constexpr UINT8 kEventsOff = 0x1;
constexpr UINT8 kShutdownAgent = 0x1;
constexpr UINT8 kStart = 0x1;

// P+0 of the TLV commands.
UINT8 TlvBridgeType(UINT8 bridge_type) {
  // Higher bits of bridge_type are dropped: 1 gives 0x4, and 5 gives 0x4 too.
  return static_cast<UINT8>((bridge_type & kTlvBridgeTypeMask) << kBridgeTypeShift);
}

// A TLV command: the MIB's length comes back in datalen.
dalv_status_code SendTlv(dalv_hw* hw, dalv_aq_command& cmd, void* buff, UINT16 buff_size,
                         UINT16* mib_len, dalv_asq_cmd_details* cmd_details) {
  // The add, update and delete commands set their own parameters first and then end here. Their
  // buffer is input to firmware, and on failure *mib_len is left alone.
  const dalv_status_code status = cmd.send(hw, buff, buff_size, dalv_buf_use::read, cmd_details);
  if (status == DALV_SUCCESS) dalv_hand_out(mib_len, cmd.desc().datalen);
  return status;
}

// Shared by the commands whose whole input is one byte at offset 0 and which have no buffer.
dalv_status_code SendByte(dalv_hw* hw, UINT16 opcode, UINT8 value,
                          dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(opcode);
  cmd.set<UINT8>(0, value);
  return cmd.send(hw, cmd_details);
}

}  // namespace

dalv_status_code dalv_aq_get_lldp_mib(dalv_hw* hw, UINT8 bridge_type, UINT8 mib_type,
                                      void* buff, UINT16 buff_size, UINT16* local_len,
                                      UINT16* remote_len, dalv_asq_cmd_details* cmd_details) {
  // Checked before the command is built, so a missing or empty buffer never reaches firmware.
  if (buff_size == 0 || buff == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_lldp_get_mib);
  // Both types share one byte, with the bridge type in bits 3:2 and the MIB type in bits 1:0.
  // Bridge type 1 with MIB type 2 gives 0x4 | 0x2 = 0x6.
  cmd.set<UINT8>(0, static_cast<UINT8>(((bridge_type << kBridgeTypeShift) & kBridgeTypeMask) |
                                       (mib_type & kMibTypeMask)));
  const dalv_status_code status =
      cmd.send(hw, buff, buff_size, dalv_buf_use::written, cmd_details);
  // The two lengths are part of the answer, so neither is handed out unless the command succeeded.
  if (status != DALV_SUCCESS) return status;
  dalv_hand_out(local_len, cmd.get<UINT16>(2));
  dalv_hand_out(remote_len, cmd.get<UINT16>(4));
  return status;
}

dalv_status_code dalv_aq_cfg_lldp_mib_change_event(dalv_hw* hw, BOOLEAN enable_update,
                                                   dalv_asq_cmd_details* cmd_details) {
  // The byte's sense is inverted: 1 turns the events off, so enabling sends 0.
  return SendByte(hw, dalv_aqc_opc_lldp_update_mib, enable_update ? 0 : kEventsOff, cmd_details);
}

dalv_status_code dalv_aq_add_lldp_tlv(dalv_hw* hw, UINT8 bridge_type, void* buff,
                                      UINT16 buff_size, UINT16 tlv_len, UINT16* mib_len,
                                      dalv_asq_cmd_details* cmd_details) {
  // A zero tlv_len is refused as well, since there would be no TLV to add.
  if (buff_size == 0 || buff == nullptr || tlv_len == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_lldp_add_tlv);
  cmd.set<UINT8>(0, TlvBridgeType(bridge_type)).set<UINT16>(2, tlv_len);
  return SendTlv(hw, cmd, buff, buff_size, mib_len, cmd_details);
}

dalv_status_code dalv_aq_update_lldp_tlv(dalv_hw* hw, UINT8 bridge_type, void* buff,
                                         UINT16 buff_size, UINT16 old_len, UINT16 new_len,
                                         UINT16 offset, UINT16* mib_len,
                                         dalv_asq_cmd_details* cmd_details) {
  // Offset 0 is refused along with zero lengths, so an update can't begin at the buffer's first
  // byte.
  if (buff_size == 0 || buff == nullptr || offset == 0 || old_len == 0 || new_len == 0)
    return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_lldp_update_tlv);
  // The fields don't follow the parameter order: the offset goes between the old and the new
  // length.
  cmd.set<UINT8>(0, TlvBridgeType(bridge_type))
      .set<UINT16>(2, old_len)
      .set<UINT16>(4, offset)
      .set<UINT16>(6, new_len);
  return SendTlv(hw, cmd, buff, buff_size, mib_len, cmd_details);
}

dalv_status_code dalv_aq_delete_lldp_tlv(dalv_hw* hw, UINT8 bridge_type, void* buff,
                                         UINT16 buff_size, UINT16 tlv_len, UINT16* mib_len,
                                         dalv_asq_cmd_details* cmd_details) {
  // The delete needs a buffer too, which goes to firmware as input; only tlv_len, at offset 2,
  // tells the TLV's size.
  if (buff_size == 0 || buff == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_lldp_delete_tlv);
  cmd.set<UINT8>(0, TlvBridgeType(bridge_type)).set<UINT16>(2, tlv_len);
  return SendTlv(hw, cmd, buff, buff_size, mib_len, cmd_details);
}

dalv_status_code dalv_aq_stop_lldp(dalv_hw* hw, BOOLEAN shutdown_agent,
                                   dalv_asq_cmd_details* cmd_details) {
  // FALSE still sends the stop command, only with the shutdown bit clear.
  return SendByte(hw, dalv_aqc_opc_lldp_stop, shutdown_agent ? kShutdownAgent : 0, cmd_details);
}

dalv_status_code dalv_aq_start_lldp(dalv_hw* hw, dalv_asq_cmd_details* cmd_details) {
  return SendByte(hw, dalv_aqc_opc_lldp_start, kStart, cmd_details);
}

dalv_status_code dalv_aq_get_cee_dcb_config(dalv_hw* hw, void* buff, UINT16 buff_size,
                                            dalv_asq_cmd_details* cmd_details) {
  if (buff_size == 0 || buff == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_get_cee_dcb_cfg);
  // Large-buffer handling is switched off explicitly here, whatever buff_size is; the other
  // commands in this group leave that argument at its default.
  return cmd.send(hw, buff, buff_size, dalv_buf_use::written, cmd_details, dalv_large_buf::never);
}

dalv_status_code dalv_aq_set_lldp_mib(dalv_hw* hw, UINT8 mib_type, void* buff,
                                      UINT16 buff_size, dalv_asq_cmd_details* cmd_details) {
  if (buff_size == 0 || buff == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_lldp_set_local_mib);
  // The MIB type goes out as a whole byte, not masked as in the get command. The size is sent
  // twice, as a parameter at offset 2 and as the buffer's length.
  cmd.set<UINT8>(0, mib_type).set<UINT16>(2, buff_size);
  return cmd.send(hw, buff, buff_size, dalv_buf_use::read, cmd_details);
}

dalv_status_code dalv_aq_start_stop_dcbx(dalv_hw* hw, BOOLEAN start_agent,
                                         dalv_asq_cmd_details* cmd_details) {
  // Start and stop share one opcode, and the byte alone tells them apart: 1 starts, 0 stops.
  return SendByte(hw, dalv_aqc_opc_lldp_stop_start_spec_agent, start_agent ? kStart : 0,
                  cmd_details);
}
