// The firmware's tunnel and RSS commands.
#include "module5/dalv_aq_offload.h"

#include "module5/dalv_aq_command.h"

namespace {

// The VSI's number fills bits 9:0, and bit 15 marks it as valid.
constexpr UINT16 kVsiIdMask = 0x3FF;
constexpr UINT16 kVsiIdValid = 0x8000;
constexpr UINT16 kPfLut = 0x1;

// Bits above the tenth are dropped without an error: 5 gives 0x8005, and so does 0x405.
UINT16 RssVsi(UINT16 vsi_id) { return static_cast<UINT16>((vsi_id & kVsiIdMask) | kVsiIdValid); }

}  // namespace

dalv_status_code dalv_aq_add_udp_tunnel(dalv_hw* hw, UINT16 udp_port, UINT8 protocol_index,
                                        UINT8* filter_index, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_add_udp_tunnel);
  // The port goes out as the caller gave it, with no byte swap here.
  cmd.set<UINT16>(0, udp_port).set<UINT8>(5, protocol_index);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // Keep this index: it is what the delete command takes, at the same offset 2, instead of the
  // port.
  if (status == DALV_SUCCESS) dalv_hand_out(filter_index, cmd.get<UINT8>(2));
  return status;
}

dalv_status_code dalv_aq_del_udp_tunnel(dalv_hw* hw, UINT8 index,
                                        dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_del_udp_tunnel);
  cmd.set<UINT8>(2, index);
  return cmd.send(hw, cmd_details);
}

// Both directions attach the key with the read flag.
dalv_status_code dalv_aq_get_set_rss_key(dalv_hw* hw, UINT16 vsi_id,
                                         dalv_aqc_get_set_rss_key_data* key, BOOLEAN set) {
  // Only the opcode separates get from set. The key must not be NULL, and its size is fixed by its
  // type.
  dalv_aq_command cmd(set ? dalv_aqc_opc_set_rss_key : dalv_aqc_opc_get_rss_key);
  cmd.set<UINT16>(0, RssVsi(vsi_id));
  return cmd.send(hw, key, sizeof *key, dalv_buf_use::read, nullptr, dalv_large_buf::never);
}

dalv_status_code dalv_aq_get_rss_key(dalv_hw* hw, UINT16 vsi_id,
                                     dalv_aqc_get_set_rss_key_data* key) {
  // On this path key is the destination, although it is declared the same way as for a set.
  return dalv_aq_get_set_rss_key(hw, vsi_id, key, FALSE);
}

dalv_status_code dalv_aq_set_rss_key(dalv_hw* hw, UINT16 vsi_id,
                                     dalv_aqc_get_set_rss_key_data* key) {
  return dalv_aq_get_set_rss_key(hw, vsi_id, key, TRUE);
}

dalv_status_code dalv_aq_get_set_rss_lut(dalv_hw* hw, UINT16 vsi_id, BOOLEAN pf_lut, UINT8* lut,
                                         UINT16 lut_size, BOOLEAN set) {
  dalv_aq_command cmd(set ? dalv_aqc_opc_set_rss_lut : dalv_aqc_opc_get_rss_lut);
  // The VSI's field is filled in for the PF's table too; the flag at offset 2 selects which table
  // is meant.
  cmd.set<UINT16>(0, RssVsi(vsi_id)).set<UINT16>(2, pf_lut ? kPfLut : 0);
  // No command details can be passed for the RSS commands, and large-buffer handling stays off
  // whatever lut_size is.
  return cmd.send(hw, lut, lut_size, dalv_buf_use::read, nullptr, dalv_large_buf::never);
}

dalv_status_code dalv_aq_get_rss_lut(dalv_hw* hw, UINT16 vsi_id, BOOLEAN pf_lut, UINT8* lut,
                                     UINT16 lut_size) {
  // lut must have room for lut_size bytes, since the table is returned in it.
  return dalv_aq_get_set_rss_lut(hw, vsi_id, pf_lut, lut, lut_size, FALSE);
}

dalv_status_code dalv_aq_set_rss_lut(dalv_hw* hw, UINT16 vsi_id, BOOLEAN pf_lut, UINT8* lut,
                                     UINT16 lut_size) {
  // lut_size goes on unchecked, so the caller must match it to the table that pf_lut selects.
  return dalv_aq_get_set_rss_lut(hw, vsi_id, pf_lut, lut, lut_size, TRUE);
}
