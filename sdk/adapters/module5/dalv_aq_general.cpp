// The firmware's general commands.
#include "module5/dalv_aq_general.h"

#include <algorithm>

#include "module5/dalv_aq_command.h"
#include "module5/dalv_binding.h"

namespace {

// Firmware that reports API 1.1 from version 4.2 on speaks API 1.2.
bool ReportsOldApiMinor(UINT16 fw_major, UINT16 fw_minor, UINT16 api_major, UINT16 api_minor) {
  // The minor number counts only under major 4: 4.2 and 5.0 pass, 4.1 does not. The API must read
  // exactly 1.1, so firmware that reports 1.0 or 1.2 is left as it is.
  const bool late_firmware = (fw_major == 4 && fw_minor > 1) || fw_major > 4;
  return late_firmware && api_major == 1 && api_minor == 1;
}

// The driver string's length: up to its first byte that is 0 or not ASCII.
UINT16 DriverStringLength(const dalv_driver_version& dv) {
  // With no stop byte in the array, find_if gives the array's end and the length is the whole
  // array, so the string needs no terminator.
  const auto* end = std::find_if(std::begin(dv.driver_string), std::end(dv.driver_string),
                                 [](UINT8 c) { return c == 0 || c > 0x7F; });
  return static_cast<UINT16>(end - std::begin(dv.driver_string));
}

constexpr UINT8 kClearPxeMode = 2;
constexpr UINT32 kPxeModeDone = 1;
constexpr UINT8 kWolFilters = 8;
constexpr UINT16 kWolSetFilter = 0x8000;
constexpr UINT16 kWolNoTcoTraffic = 0x4000;
// These two have the same values as the two bits above but go in another field: those at offset 2,
// these at offset 4.
constexpr UINT16 kWolFilterValid = 0x8000;
constexpr UINT16 kWolNoTcoValid = 0x4000;

}  // namespace

// The caller's variables are written only after firmware has answered with success; on failure
// they keep what they held.
dalv_status_code dalv_aq_get_firmware_version(dalv_hw* hw, UINT16* fw_major_version,
                                              UINT16* fw_minor_version, UINT32* fw_build,
                                              UINT16* api_major_version,
                                              UINT16* api_minor_version,
                                              dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_get_version);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  if (status != DALV_SUCCESS) return status;
  const auto fw_major = cmd.get<UINT16>(8);
  const auto fw_minor = cmd.get<UINT16>(10);
  const auto api_major = cmd.get<UINT16>(12);
  auto api_minor = cmd.get<UINT16>(14);
  // The correction works on the raw numbers and has to come before the hand-out. Firmware 6.1
  // answering API 1.1 is handed out as 1.2, while firmware 4.1 with the same answer stays at 1.1.
  if (ReportsOldApiMinor(fw_major, fw_minor, api_major, api_minor)) api_minor = 2;
  dalv_hand_out(fw_build, cmd.get<UINT32>(4));
  dalv_hand_out(fw_major_version, fw_major);
  dalv_hand_out(fw_minor_version, fw_minor);
  dalv_hand_out(api_major_version, api_major);
  dalv_hand_out(api_minor_version, api_minor);
  return DALV_SUCCESS;
}

// The four version numbers travel in the command itself, one byte each at offsets 0 to 3; the
// string follows as the command's buffer.
dalv_status_code dalv_aq_send_driver_version(dalv_hw* hw, dalv_driver_version* dv,
                                             dalv_asq_cmd_details* cmd_details) {
  if (dv == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_driver_version);
  cmd.set<UINT8>(0, dv->major_version)
      .set<UINT8>(1, dv->minor_version)
      .set<UINT8>(2, dv->build_version)
      .set<UINT8>(3, dv->subbuild_version);
  // The length leaves out the stop byte: a string of "1.2" and then 0 goes out as 3 bytes. A
  // string that starts with 0 gives length 0.
  return cmd.send(hw, dv->driver_string, DriverStringLength(*dv), dalv_buf_use::read,
                  cmd_details);
}

dalv_status_code dalv_aq_queue_shutdown(dalv_hw* hw, BOOLEAN unloading) {
  dalv_aq_command cmd(dalv_aqc_opc_queue_shutdown);
  // BOOLEAN can hold more than 0 and 1, so any nonzero value is turned into exactly 1 here.
  cmd.set<UINT32>(0, unloading ? 1 : 0);
  return cmd.send(hw, nullptr);
}

dalv_status_code dalv_aq_set_pf_context(dalv_hw* hw, UINT8 pf_id,
                                        dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_pf_context);
  cmd.set<UINT8>(0, pf_id);
  return cmd.send(hw, cmd_details);
}

// The resource and the access type go out as 16-bit values at offsets 0 and 2, and sdp_number at
// offset 8. The answer is read back from the same command object, with the time at offset 4.
dalv_status_code dalv_aq_request_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          dalv_aq_resource_access_type access, UINT32 sdp_number,
                                          UINT64* timeout, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_request_resource);
  cmd.set<UINT16>(0, resource).set<UINT16>(2, access).set<UINT32>(8, sdp_number);
  // The busy test below reads asq_last_status, which lives in hw and not in cmd, so no other
  // command may go out between this send and that test.
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // A busy answer still says how long the holder keeps the resource.
  if (status == DALV_SUCCESS || hw->aq.asq_last_status == DALV_AQ_RC_EBUSY)
    dalv_hand_out(timeout, cmd.get<UINT32>(4));
  // A busy answer still returns its failure status. A filled-in timeout therefore doesn't mean the
  // resource was obtained; only the status says that.
  return status;
}

// Names the resource as the request did, with resource at offset 0 and sdp_number at offset 8, but
// carries no access type.
dalv_status_code dalv_aq_release_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          UINT32 sdp_number, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_release_resource);
  cmd.set<UINT16>(0, resource).set<UINT32>(8, sdp_number);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_set_arp_proxy_config(dalv_hw* hw, dalv_aqc_arp_proxy_data* proxy_config,
                                              dalv_asq_cmd_details* cmd_details) {
  // The record is dereferenced nowhere here, only passed on with its fixed size, so NULL has to be
  // refused before the send.
  if (proxy_config == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_set_proxy_config);
  return cmd.send(hw, proxy_config, sizeof *proxy_config, dalv_buf_use::read, cmd_details);
}

dalv_status_code dalv_aq_set_ns_proxy_table_entry(dalv_hw* hw, dalv_aqc_ns_proxy_data* ns_proxy,
                                                  dalv_asq_cmd_details* cmd_details) {
  if (ns_proxy == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_set_ns_proxy_table_entry);
  return cmd.send(hw, ns_proxy, sizeof *ns_proxy, dalv_buf_use::read, cmd_details);
}

dalv_status_code dalv_aq_mac_address_read(dalv_hw* hw, UINT16* flags,
                                          dalv_aqc_mac_address_read_data* addrs,
                                          dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_mac_address_read);
  // Firmware's data lands in this local record first, so a failed command can't leave the caller's
  // addrs half filled.
  dalv_aqc_mac_address_read_data answer{};
  const dalv_status_code status =
      cmd.send(hw, &answer, sizeof answer, dalv_buf_use::written, cmd_details);
  // The flags come from the command's own parameters, not from the buffer, so they can be read
  // without looking at the status.
  dalv_hand_out(flags, cmd.get<UINT16>(0));
  if (status == DALV_SUCCESS) dalv_hand_out(addrs, answer);
  return status;
}

// mac_addr must point to six readable bytes, in the order the address is written. They are packed
// with the first byte highest: 00:11:22:33:44:55 gives 0x0011 at offset 2 and 0x22334455 at offset
// 4.
dalv_status_code dalv_aq_mac_address_write(dalv_hw* hw, UINT16 flags, const UINT8* mac_addr,
                                           dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_mac_address_write);
  // The bytes shifted by 24 and 16 are widened to UINT32 first; as a plain int, a byte of 0x80 or
  // more shifted by 24 would reach the sign bit.
  cmd.set<UINT16>(0, flags)
      .set<UINT16>(2, static_cast<UINT16>(mac_addr[0] << 8 | mac_addr[1]))
      .set<UINT32>(4, UINT32{mac_addr[2]} << 24 | UINT32{mac_addr[3]} << 16 |
                          UINT32{mac_addr[4]} << 8 | mac_addr[5]);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_clear_pxe_mode(dalv_hw* hw, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_clear_pxe_mode);
  cmd.set<UINT8>(0, kClearPxeMode);
  // The status is kept across the register write below, so the caller learns how the command went;
  // the write adds no result of its own.
  const dalv_status_code status = cmd.send(hw, cmd_details);
  dalv_wr32(hw, DALV_GLLAN_RCTL_0, kPxeModeDone);
  return status;
}

dalv_status_code dalv_aq_set_clear_wol_filter(dalv_hw* hw, UINT8 filter_index,
                                              dalv_aqc_set_wol_filter_data* filter,
                                              BOOLEAN set_filter, BOOLEAN no_wol_tco,
                                              BOOLEAN filter_valid, BOOLEAN no_wol_tco_valid,
                                              dalv_asq_cmd_details* cmd_details) {
  // Clearing a filter needs no record, so a NULL filter is refused only together with set_filter.
  if (filter_index >= kWolFilters || (set_filter && filter == nullptr)) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_set_wol_filter);
  const auto flag = [](BOOLEAN on, UINT16 bit) { return on ? bit : UINT16{0}; };
  // Offset 2 carries the wanted settings and offset 4 the valid bits. With set_filter,
  // filter_valid and no_wol_tco_valid on and no_wol_tco off, offset 2 gets 0x8000 and offset 4
  // gets 0xC000.
  cmd.set<UINT16>(0, filter_index)
      .set<UINT16>(2, flag(set_filter, kWolSetFilter) | flag(no_wol_tco, kWolNoTcoTraffic))
      .set<UINT16>(4, flag(filter_valid, kWolFilterValid) | flag(no_wol_tco_valid, kWolNoTcoValid));
  // A clear goes out without a buffer, even when the caller passed a filter.
  if (!set_filter) return cmd.send(hw, cmd_details);
  return cmd.send(hw, filter, sizeof *filter, dalv_buf_use::read, cmd_details);
}

dalv_status_code dalv_aq_get_wake_event_reason(dalv_hw* hw, UINT16* wake_reason,
                                               dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_get_wake_reason);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // The reason is read from offset 2 of the answer; on failure *wake_reason keeps its old value.
  if (status == DALV_SUCCESS) dalv_hand_out(wake_reason, cmd.get<UINT16>(2));
  return status;
}

dalv_status_code dalv_aq_send_msg_to_vf(dalv_hw* hw, UINT16 vfid, UINT32 v_opcode,
                                        UINT32 v_retval, UINT8* msg, UINT16 msglen,
                                        dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_send_msg_to_vf);
  // The message's opcode and return value ride in the descriptor's two cookie fields; the
  // parameters hold only the VF's number, widened to 32 bits at offset 0.
  cmd.desc().cookie_high = v_opcode;
  cmd.desc().cookie_low = v_retval;
  cmd.set<UINT32>(0, vfid);
  // Without a message the command has no buffer, and msglen is ignored.
  if (msg == nullptr) return cmd.send(hw, cmd_details);
  return cmd.send(hw, msg, msglen, dalv_buf_use::read, cmd_details);
}
