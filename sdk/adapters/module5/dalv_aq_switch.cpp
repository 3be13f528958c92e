// The firmware's switch commands and the helpers built on them.
#include "module5/dalv_aq_switch.h"

#include <array>

#include "module5/dalv_aq_command.h"
#include "module5/dalv_binding.h"

namespace {

// P+2 of a filter command: the SEID with its valid bit.
constexpr UINT16 kSeidValid = 0x8000;
// Marks P+6 of the promiscuous command as naming a VLAN: VLAN 100 (0x0064) is sent as 0x8064. It
// has the value of kSeidValid but belongs to another field.
constexpr UINT16 kVlanValid = 0x8000;

// A count that must fit an 8-bit field of the descriptor.
constexpr UINT16 kByteCountLimit = 0xFF;

// ---------------------------------------------------------------------------
// Receive-control registers.

constexpr UINT32 kRxCtlSends = 6;
// The delay handed to the poll, so a busy firmware is not asked again at once.
constexpr UINT32 kRxCtlRetryMs = 1;

// Firmware API 1.0-1.4 has no receive-control commands.
bool RxCtlThroughFirmware(const dalv_hw* hw) {
  // Version 1.4 gives false, while 1.5 and 2.0 give true. Callers use registers directly when this
  // is false.
  return !(hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver <= 4);
}

// Sends until firmware stops answering EAGAIN, at most kRxCtlSends times.
template <typename SendOnce>
dalv_status_code RetryWhileBusy(dalv_hw* hw, SendOnce send_once) {
  // Only a starting value; the first send replaces it.
  dalv_status_code status = DALV_SUCCESS;
  _HwxPollFor({kRxCtlSends, _HwxMilliseconds(kRxCtlRetryMs), HwxPollOrder::kWaitBetween}, [&] {
    status = send_once();
    return !dalv_aq_answered(hw, status, DALV_AQ_RC_EAGAIN);
  });
  // The status of the last send. Success and any error other than EAGAIN end the loop at once, and
  // if firmware stays busy for all sends the caller gets that failure.
  return status;
}

// ---------------------------------------------------------------------------
// VSIs: the SEID, the VSI number and the VSI counts as firmware answers them.
void TakeVsiAnswer(const dalv_aq_command& cmd, dalv_vsi_context* vsi_ctx) {
  // Overwrites the SEID the caller may have sent with the one firmware answered, so this is called
  // only after a successful command.
  vsi_ctx->seid = cmd.get<UINT16>(0);
  vsi_ctx->vsi_number = cmd.get<UINT16>(2);
  vsi_ctx->vsis_allocated = cmd.get<UINT16>(4);
  vsi_ctx->vsis_unallocated = cmd.get<UINT16>(6);
}

// ---------------------------------------------------------------------------
// VEBs.

constexpr UINT16 kVebFloating = 0x1;
// Exactly one of this and kVebDataPort is set by dalv_aq_add_veb.
constexpr UINT16 kVebDefaultPort = 0x2;
constexpr UINT16 kVebDataPort = 0x4;
// The sense is inverted: the bit is set when the caller does not want statistics.
constexpr UINT16 kVebStatisticsOff = 0x10;

// ---------------------------------------------------------------------------
// Promiscuous modes, all one command: a mode's flag, and whether the VLAN
// variant names a VLAN.
constexpr UINT16 kPromiscUnicast = 0x0001;
constexpr UINT16 kPromiscMulticast = 0x0002;
constexpr UINT16 kPromiscBroadcast = 0x0004;
constexpr UINT16 kPromiscDefault = 0x0008;
constexpr UINT16 kPromiscVlan = 0x0010;
// Not a mode of its own: it is added to the unicast flag, and only for firmware that passes
// KnowsRxOnly.
constexpr UINT16 kPromiscRxOnly = 0x8000;

struct PromiscMode {
  // The bit used both as the value and as its valid bit, so a command touches this mode and leaves
  // the others out.
  UINT16 flag;
  // When false, P+6 is not written and the vid argument is ignored.
  bool vlan;
};

// Firmware API 1.5 and later knows receive-only unicast promiscuity.
bool KnowsRxOnly(const dalv_hw* hw) {
  // Version 1.5 passes by the first test and 2.0 by the second, though its minor number is low;
  // 1.4 fails both.
  return (hw->aq.api_maj_ver != 0 && hw->aq.api_min_ver > 4) || hw->aq.api_maj_ver > 1;
}

// Switched on, the mode's flag (and extra_on); switched off, none. The
// valid flags name the mode's flag and extra_valid.
dalv_status_code SetPromisc(dalv_hw* hw, UINT16 seid, PromiscMode mode, bool on, UINT16 vid,
                            dalv_asq_cmd_details* cmd_details, UINT16 extra_valid = 0,
                            UINT16 extra_on = 0) {
  dalv_aq_command cmd(dalv_aqc_opc_set_vsi_promiscuous_modes);
  // A mode is switched off by sending its flag as 0 here while still naming it as valid at P+2.
  // Unicast with receive-only on new firmware sends 0x8001 in both words; switching it off sends 0
  // and 0x8001.
  cmd.set<UINT16>(0, on ? static_cast<UINT16>(mode.flag | extra_on) : UINT16{0})
      .set<UINT16>(2, static_cast<UINT16>(mode.flag | extra_valid))
      .set<UINT16>(4, seid);
  // The valid bit is what makes the VLAN count, so VLAN 0 is still distinct from no VLAN.
  if (mode.vlan) cmd.set<UINT16>(6, static_cast<UINT16>(vid | kVlanValid));
  return cmd.send(hw, cmd_details);
}

constexpr PromiscMode kUnicast{kPromiscUnicast, false};
constexpr PromiscMode kMulticast{kPromiscMulticast, false};
constexpr PromiscMode kBroadcast{kPromiscBroadcast, false};
constexpr PromiscMode kDefaultVsi{kPromiscDefault, false};
// Has its own flag and names no VLAN. The three OnVlan modes below differ: they reuse the unicast,
// multicast and broadcast flags and limit them to the VLAN at P+6.
constexpr PromiscMode kVlanPromisc{kPromiscVlan, false};
constexpr PromiscMode kUnicastOnVlan{kPromiscUnicast, true};
constexpr PromiscMode kMulticastOnVlan{kPromiscMulticast, true};
constexpr PromiscMode kBroadcastOnVlan{kPromiscBroadcast, true};

// ---------------------------------------------------------------------------
// Tag commands answer the tags used and free in P+12 and P+14; E-tag
// commands in P+4 and P+6.
dalv_status_code SendTagCommand(dalv_hw* hw, dalv_aq_command& cmd, UINT16 seid,
                                size_t answer_at, UINT16* tags_used, UINT16* tags_free,
                                dalv_asq_cmd_details* cmd_details, void* buf = nullptr,
                                UINT32 buf_size = 0) {
  // Checked here once for all the tag commands; callers have already filled cmd, but nothing has
  // been sent yet.
  if (seid == 0) return DALV_ERR_PARAM;
  // The buffer is optional: only the multicast E-tag add passes one, and firmware reads it.
  const dalv_status_code status =
      buf == nullptr ? cmd.send(hw, cmd_details)
                     : cmd.send(hw, buf, buf_size, dalv_buf_use::read, cmd_details);
  if (status != DALV_SUCCESS) return status;
  // The answer replaces the parameters in cmd, so both counts are read after the send; the free
  // count always follows the used count by two bytes.
  dalv_hand_out(tags_used, cmd.get<UINT16>(answer_at));
  dalv_hand_out(tags_free, cmd.get<UINT16>(answer_at + 2));
  return status;
}
constexpr size_t kTagAnswer = 12;
// The E-tag answer covers P+4, where the add command put its number of tags.
constexpr size_t kEtagAnswer = 4;

// ---------------------------------------------------------------------------
// Filter lists: count elements of one record, the SEID with its valid bit.
template <typename Element>
dalv_status_code SendFilterList(dalv_hw* hw, UINT16 opcode, UINT16 seid, Element* list,
                                UINT16 count, dalv_asq_cmd_details* cmd_details) {
  // An empty list is an error and not a silent success, so callers with nothing to change should
  // skip the call.
  if (count == 0 || list == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(opcode);
  // The bit or-ed in is part of the SEID word: SEID 0x0123 is sent as 0x8123.
  cmd.set<UINT16>(0, count).set<UINT16>(2, static_cast<UINT16>(seid | kSeidValid));
  // The size is computed in at least 32 bits, so a large count does not wrap at 16 bits.
  return cmd.send(hw, list, UINT32{count} * sizeof(Element), dalv_buf_use::read, cmd_details);
}

// Tests the lowest bit of the first byte, the group bit of an Ethernet address: 01:00:5E:... and
// the broadcast address give true, 02:... gives false.
bool IsMulticast(const UINT8* mac_addr) { return (mac_addr[0] & 0x1) != 0; }

// ---------------------------------------------------------------------------
// Control-packet filters.
constexpr UINT16 kFlowControlEthertype = 0x8808;
// Drop the frames, on transmit, matched by ethertype only.
constexpr UINT16 kDropTxFlowControlFlags = 11;

// ---------------------------------------------------------------------------
// Cloud filters.
dalv_status_code SendCloudFilters(dalv_hw* hw, UINT16 opcode, UINT16 seid,
                                  dalv_aqc_add_remove_cloud_filters_element_data* filters,
                                  UINT16 filter_count) {
  // The count is sent in one byte: 255 passes, while 256 would be cut to 0. A count of 0 is not
  // refused here.
  if (filter_count > kByteCountLimit) return DALV_ERR_PARAM;
  dalv_aq_command cmd(opcode);
  cmd.set<UINT8>(0, static_cast<UINT8>(filter_count)).set<UINT16>(2, seid);
  const UINT32 size = UINT32{filter_count} * sizeof *filters;
  // Both limits are checked before the records are touched, so a refused call leaves the caller's
  // list as it was.
  if (size > 0xFFFF) return DALV_ERR_INVALID_SIZE;
  // Must run once per submission and before the send, because it shifts the tenant IDs inside the
  // caller's own records.
  dalv_fix_up_geneve_vni(filters, filter_count);
  return cmd.send(hw, filters, size, dalv_buf_use::read, nullptr);
}

// ---------------------------------------------------------------------------
// Mirror rules.
constexpr UINT16 kRuleTypeMask = 0x7;
// The one type for which dalv_aq_delete_mirrorrule insists on a list.
constexpr UINT16 kRuleTypeVlan = 3;
// This type and the next cover a whole port, so adding them needs no list.
constexpr UINT16 kRuleTypeAllIngress = 4;
constexpr UINT16 kRuleTypeAllEgress = 5;

// Both parts are needed: a count without a pointer, or a pointer with count 0, is treated as no
// list.
bool HasList(UINT16 count, const UINT16* mr_list) { return count != 0 && mr_list != nullptr; }

}  // namespace

dalv_status_code dalv_aq_get_switch_config(dalv_hw* hw, void* buf, UINT16 buf_size,
                                           UINT16* start_seid,
                                           dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_get_switch_config);
  // start_seid is both input and output; a null pointer starts from 0.
  cmd.set<UINT16>(0, start_seid != nullptr ? *start_seid : UINT16{0});
  const dalv_status_code status =
      cmd.send(hw, buf, buf_size, dalv_buf_use::written, cmd_details);
  // The value at P+0 of the answer goes back through the same pointer, so passing it again
  // continues from where firmware left off. It is written whatever the status, so check the status
  // before going on.
  dalv_hand_out(start_seid, cmd.get<UINT16>(0));
  return status;
}

dalv_status_code dalv_aq_add_statistics(dalv_hw* hw, UINT16 seid, UINT16 vlan_id,
                                        UINT16* stat_index, dalv_asq_cmd_details* cmd_details) {
  // The index is required, since dalv_aq_remove_statistics needs it back later.
  if (seid == 0 || stat_index == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_add_statistics);
  cmd.set<UINT16>(0, seid).set<UINT16>(2, vlan_id);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  if (status == DALV_SUCCESS) *stat_index = cmd.get<UINT16>(4);
  return status;
}

dalv_status_code dalv_aq_remove_statistics(dalv_hw* hw, UINT16 seid, UINT16 vlan_id,
                                           UINT16 stat_index, dalv_asq_cmd_details* cmd_details) {
  if (seid == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_remove_statistics);
  // stat_index goes to P+4, the place where dalv_aq_add_statistics received it, together with the
  // same SEID and VLAN.
  cmd.set<UINT16>(0, seid).set<UINT16>(2, vlan_id).set<UINT16>(4, stat_index);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_set_port_parameters(dalv_hw* hw, UINT16 bad_frame_vsi,
                                             BOOLEAN save_bad_pac, BOOLEAN pad_short_pac,
                                             BOOLEAN double_vlan,
                                             dalv_asq_cmd_details* cmd_details) {
  // Each option has its own bit: saving bad packets with double VLAN and no padding gives 0x1 |
  // 0x4 = 0x5.
  const auto flags = static_cast<UINT16>((save_bad_pac ? 0x1 : 0) | (pad_short_pac ? 0x2 : 0) |
                                         (double_vlan ? 0x4 : 0));
  dalv_aq_command cmd(dalv_aqc_opc_set_port_parameters);
  cmd.set<UINT16>(0, flags).set<UINT16>(2, bad_frame_vsi);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_get_switch_resource_alloc(
    dalv_hw* hw, UINT8* num_entries, dalv_aqc_switch_resource_alloc_element_resp* buf,
    UINT16 count, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_get_switch_resource_alloc);
  // count is in elements and the send wants bytes. The number of entries firmware reports comes
  // back separately, in the byte at P+0.
  const dalv_status_code status = cmd.send(hw, buf, UINT32{count} * sizeof *buf,
                                           dalv_buf_use::written, cmd_details,
                                           dalv_large_buf::from_528);
  if (status == DALV_SUCCESS) dalv_hand_out(num_entries, cmd.get<UINT8>(0));
  return status;
}

dalv_status_code dalv_aq_set_switch_config(dalv_hw* hw, UINT16 flags, UINT16 valid_flags,
                                           dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_set_switch_config);
  // Both words are passed through unchanged, so the caller must name in valid_flags the bits it
  // means to change.
  cmd.set<UINT16>(0, flags).set<UINT16>(2, valid_flags);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_rx_ctl_read_register(dalv_hw* hw, UINT32 reg_addr, UINT32* reg_val,
                                              dalv_asq_cmd_details* cmd_details) {
  // Refused before sending, because a read without a place for its value has no use.
  if (reg_val == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_rx_ctl_reg_read);
  cmd.set<UINT32>(4, reg_addr);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // The register value is at P+12, the same place the write command uses; on failure *reg_val
  // keeps its old contents.
  if (status == DALV_SUCCESS) *reg_val = cmd.get<UINT32>(12);
  return status;
}

dalv_status_code dalv_aq_rx_ctl_write_register(dalv_hw* hw, UINT32 reg_addr, UINT32 reg_val,
                                               dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_rx_ctl_reg_write);
  cmd.set<UINT32>(4, reg_addr).set<UINT32>(12, reg_val);
  return cmd.send(hw, cmd_details);
}

// Asks firmware first where it has the command, and falls back to a direct register read if it is
// too old or the retries fail. The caller gets a value and no status, so it cannot tell which path
// was taken.
UINT32 dalv_read_rx_ctl(dalv_hw* hw, UINT32 reg_addr) {
  if (RxCtlThroughFirmware(hw)) {
    UINT32 value = 0;
    const dalv_status_code status = RetryWhileBusy(
        hw, [&] { return dalv_aq_rx_ctl_read_register(hw, reg_addr, &value, nullptr); });
    // value counts only on success; otherwise it may still be the initial 0, which would look like
    // a real register value.
    if (status == DALV_SUCCESS) return value;
  }
  return dalv_rd32(hw, reg_addr);
}

// The write counterpart of dalv_read_rx_ctl. It reports DALV_SUCCESS on every path, because a
// failed firmware write is followed by a direct one whose outcome is not checked.
dalv_status_code dalv_write_rx_ctl(dalv_hw* hw, UINT32 reg_addr, UINT32 reg_val) {
  if (RxCtlThroughFirmware(hw)) {
    const dalv_status_code status = RetryWhileBusy(
        hw, [&] { return dalv_aq_rx_ctl_write_register(hw, reg_addr, reg_val, nullptr); });
    // Returning here keeps the register from being written a second time.
    if (status == DALV_SUCCESS) return status;
  }
  dalv_wr32(hw, reg_addr, reg_val);
  return DALV_SUCCESS;
}

dalv_status_code dalv_aq_add_vsi(dalv_hw* hw, dalv_vsi_context* vsi_ctx,
                                 dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_add_vsi);
  // The context is both request and answer: uplink, connection type, VF number and flags go into
  // the descriptor, and info is sent as the buffer.
  cmd.set<UINT16>(0, vsi_ctx->uplink_seid)
      .set<UINT8>(2, vsi_ctx->connection_type)
      .set<UINT8>(4, vsi_ctx->vf_num)
      .set<UINT16>(6, vsi_ctx->flags);
  const dalv_status_code status =
      cmd.send(hw, &vsi_ctx->info, sizeof vsi_ctx->info, dalv_buf_use::read, cmd_details);
  // On failure the SEID, VSI number and counts in the context stay as they were.
  if (status != DALV_SUCCESS) return status;
  TakeVsiAnswer(cmd, vsi_ctx);
  return status;
}

dalv_status_code dalv_aq_update_vsi_params(dalv_hw* hw, dalv_vsi_context* vsi_ctx,
                                           dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_update_vsi_parameters);
  cmd.set<UINT16>(0, vsi_ctx->seid);
  const dalv_status_code status =
      cmd.send(hw, &vsi_ctx->info, sizeof vsi_ctx->info, dalv_buf_use::read, cmd_details);
  // Only the counts are taken, so the SEID and VSI number of the context are kept; unlike in
  // dalv_aq_add_vsi, this happens whatever the status.
  vsi_ctx->vsis_allocated = cmd.get<UINT16>(4);
  vsi_ctx->vsis_unallocated = cmd.get<UINT16>(6);
  return status;
}

dalv_status_code dalv_aq_get_vsi_params(dalv_hw* hw, dalv_vsi_context* vsi_ctx,
                                        dalv_asq_cmd_details*) {
  dalv_aq_command cmd(dalv_aqc_opc_get_vsi_parameters);
  cmd.set<UINT16>(0, vsi_ctx->seid);
  // Here firmware writes info, the opposite direction from add and update, so earlier contents of
  // vsi_ctx->info are replaced.
  const dalv_status_code status =
      cmd.send(hw, &vsi_ctx->info, sizeof vsi_ctx->info, dalv_buf_use::written, nullptr);
  if (status != DALV_SUCCESS) return status;
  TakeVsiAnswer(cmd, vsi_ctx);
  return status;
}

dalv_status_code dalv_aq_add_pvirt(dalv_hw* hw, UINT16 flags, UINT16 mac_seid, UINT16 vsi_seid,
                                   UINT16* ret_seid, dalv_asq_cmd_details* cmd_details) {
  if (vsi_seid == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_add_pv);
  cmd.set<UINT16>(0, flags).set<UINT16>(2, mac_seid).set<UINT16>(4, vsi_seid);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // The new SEID comes back at P+0, over the flags that were sent there.
  if (status == DALV_SUCCESS) dalv_hand_out(ret_seid, cmd.get<UINT16>(0));
  return status;
}

dalv_status_code dalv_aq_add_veb(dalv_hw* hw, UINT16 uplink_seid, UINT16 downlink_seid,
                                 UINT8 enabled_tc, BOOLEAN default_port, UINT16* veb_seid,
                                 BOOLEAN enable_stats, dalv_asq_cmd_details* cmd_details) {
  // Both SEIDs zero asks for a floating VEB and both non-zero for a connected one; exactly one
  // zero, such as uplink 5 and downlink 0, is refused.
  if ((uplink_seid == 0) != (downlink_seid == 0)) return DALV_ERR_PARAM;
  // A floating data-port VEB without statistics gets 0x4 | 0x1 | 0x10 = 0x15; a connected
  // default-port VEB with statistics gets 0x2.
  UINT16 flags = default_port ? kVebDefaultPort : kVebDataPort;
  if (uplink_seid == 0) flags |= kVebFloating;
  if (!enable_stats) flags |= kVebStatisticsOff;
  dalv_aq_command cmd(dalv_aqc_opc_add_veb);
  cmd.set<UINT16>(0, uplink_seid)
      .set<UINT16>(2, downlink_seid)
      .set<UINT16>(4, flags)
      .set<UINT8>(6, enabled_tc);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // The answered SEID is at P+8, past the parameters sent at P+0 to P+6.
  if (status == DALV_SUCCESS) dalv_hand_out(veb_seid, cmd.get<UINT16>(8));
  return status;
}

dalv_status_code dalv_aq_get_veb_parameters(dalv_hw* hw, UINT16 veb_seid, UINT16* switch_id,
                                            BOOLEAN* floating, UINT16* statistic_index,
                                            UINT16* vebs_used, UINT16* vebs_free,
                                            dalv_asq_cmd_details* cmd_details) {
  if (veb_seid == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_get_veb_parameters);
  cmd.set<UINT16>(0, veb_seid);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // Returning early leaves all five outputs unwritten on failure, so callers never see a partial
  // set.
  if (status != DALV_SUCCESS) return status;
  dalv_hand_out(switch_id, cmd.get<UINT16>(2));
  // The same bit that dalv_aq_add_veb sets at P+4, reduced to true or false.
  dalv_hand_out(floating, (cmd.get<UINT16>(4) & kVebFloating) != 0);
  dalv_hand_out(statistic_index, cmd.get<UINT16>(6));
  dalv_hand_out(vebs_used, cmd.get<UINT16>(8));
  dalv_hand_out(vebs_free, cmd.get<UINT16>(10));
  return status;
}

dalv_status_code dalv_aq_delete_element(dalv_hw* hw, UINT16 seid,
                                        dalv_asq_cmd_details* cmd_details) {
  // Zero is refused, as elsewhere in these commands it stands for no element.
  if (seid == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_delete_element);
  cmd.set<UINT16>(0, seid);
  return cmd.send(hw, cmd_details);
}

dalv_status_code dalv_aq_add_macvlan(dalv_hw* hw, UINT16 seid,
                                     dalv_aqc_add_macvlan_element_data* mv_list, UINT16 count,
                                     dalv_asq_cmd_details* cmd_details) {
  // SendFilterList makes the same test, but the loop below reads mv_list first, so it is needed
  // here too.
  if (count == 0 || mv_list == nullptr) return DALV_ERR_PARAM;
  // Checked before the loop, so an oversized list is returned without its flags changed.
  if (UINT32{count} * sizeof *mv_list > 0xFFFF) return DALV_ERR_INVALID_SIZE;
  // Multicast entries get the shared-MAC flag whether or not the caller set it. The flag is
  // written into the caller's list and stays there after the call.
  for (UINT16 i = 0; i < count; ++i)
    if (IsMulticast(mv_list[i].mac_addr)) mv_list[i].flags |= DALV_AQC_MACVLAN_ADD_USE_SHARED_MAC;
  return SendFilterList(hw, dalv_aqc_opc_add_macvlan, seid, mv_list, count, cmd_details);
}

dalv_status_code dalv_aq_remove_macvlan(dalv_hw* hw, UINT16 seid,
                                        dalv_aqc_remove_macvlan_element_data* mv_list,
                                        UINT16 count, dalv_asq_cmd_details* cmd_details) {
  // Sends the list as given; no flag is added to multicast entries as in the add.
  return SendFilterList(hw, dalv_aqc_opc_remove_macvlan, seid, mv_list, count, cmd_details);
}

dalv_status_code dalv_aq_add_vlan(dalv_hw* hw, UINT16 seid,
                                  dalv_aqc_add_remove_vlan_element_data* v_list, UINT16 count,
                                  dalv_asq_cmd_details* cmd_details) {
  // Caps the list at 255 entries; count 0 and a null list are left to SendFilterList, which
  // refuses them.
  if (count > kByteCountLimit) return DALV_ERR_PARAM;
  return SendFilterList(hw, dalv_aqc_opc_add_vlan, seid, v_list, count, cmd_details);
}

dalv_status_code dalv_aq_remove_vlan(dalv_hw* hw, UINT16 seid,
                                     dalv_aqc_add_remove_vlan_element_data* v_list, UINT16 count,
                                     dalv_asq_cmd_details* cmd_details) {
  if (count > kByteCountLimit) return DALV_ERR_PARAM;
  return SendFilterList(hw, dalv_aqc_opc_remove_vlan, seid, v_list, count, cmd_details);
}

dalv_status_code dalv_aq_set_vsi_unicast_promiscuous(dalv_hw* hw, UINT16 seid, BOOLEAN set,
                                                     dalv_asq_cmd_details* cmd_details,
                                                     BOOLEAN rx_only_promisc) {
  // Zero on older firmware, so the receive-only bit appears in neither word there and the request
  // becomes plain unicast promiscuity.
  const UINT16 rx_only_valid = KnowsRxOnly(hw) ? kPromiscRxOnly : 0;
  // Derived from rx_only_valid and not from the constant, so the bit can never be set without
  // being marked valid. If the caller does not want it, new firmware still sees it as valid and
  // off.
  const UINT16 rx_only_on = rx_only_promisc ? rx_only_valid : 0;
  return SetPromisc(hw, seid, kUnicast, set, 0, cmd_details, rx_only_valid, rx_only_on);
}

dalv_status_code dalv_aq_set_vsi_multicast_promiscuous(dalv_hw* hw, UINT16 seid, BOOLEAN set,
                                                       dalv_asq_cmd_details* cmd_details) {
  return SetPromisc(hw, seid, kMulticast, set, 0, cmd_details);
}

dalv_status_code dalv_aq_set_vsi_broadcast(dalv_hw* hw, UINT16 seid, BOOLEAN set_filter,
                                           dalv_asq_cmd_details* cmd_details) {
  return SetPromisc(hw, seid, kBroadcast, set_filter, 0, cmd_details);
}

dalv_status_code dalv_aq_set_default_vsi(dalv_hw* hw, UINT16 seid,
                                         dalv_asq_cmd_details* cmd_details) {
  // Sends 0x0008 both as value and as valid bit; dalv_aq_clear_default_vsi sends value 0 with the
  // same valid bit.
  return SetPromisc(hw, seid, kDefaultVsi, true, 0, cmd_details);
}

dalv_status_code dalv_aq_clear_default_vsi(dalv_hw* hw, UINT16 seid,
                                           dalv_asq_cmd_details* cmd_details) {
  return SetPromisc(hw, seid, kDefaultVsi, false, 0, cmd_details);
}

dalv_status_code dalv_aq_set_vsi_vlan_promisc(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                              dalv_asq_cmd_details* cmd_details) {
  // The 0 is an unused vid, since this mode names no VLAN.
  return SetPromisc(hw, seid, kVlanPromisc, enable, 0, cmd_details);
}

dalv_status_code dalv_aq_set_vsi_uc_promisc_on_vlan(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                                    UINT16 vid,
                                                    dalv_asq_cmd_details* cmd_details) {
  // The VLAN is named when switching off as well, so disabling must pass the vid that was enabled.
  return SetPromisc(hw, seid, kUnicastOnVlan, enable, vid, cmd_details);
}

dalv_status_code dalv_aq_set_vsi_mc_promisc_on_vlan(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                                    UINT16 vid,
                                                    dalv_asq_cmd_details* cmd_details) {
  return SetPromisc(hw, seid, kMulticastOnVlan, enable, vid, cmd_details);
}

dalv_status_code dalv_aq_set_vsi_bc_promisc_on_vlan(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                                    UINT16 vid,
                                                    dalv_asq_cmd_details* cmd_details) {
  return SetPromisc(hw, seid, kBroadcastOnVlan, enable, vid, cmd_details);
}

dalv_status_code dalv_aq_add_tag(dalv_hw* hw, BOOLEAN direct_to_queue, UINT16 vsi_seid,
                                 UINT16 tag, UINT16 queue_num, UINT16* tags_used,
                                 UINT16* tags_free, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_add_tag);
  // Only bit 0 is used; queue_num is sent at P+6 either way.
  cmd.set<UINT16>(0, direct_to_queue ? 1 : 0)
      .set<UINT16>(2, vsi_seid)
      .set<UINT16>(4, tag)
      .set<UINT16>(6, queue_num);
  // vsi_seid is passed again because the helper checks it for zero; its place in the descriptor
  // differs between the commands, P+2 here and P+0 for remove and update.
  return SendTagCommand(hw, cmd, vsi_seid, kTagAnswer, tags_used, tags_free, cmd_details);
}

dalv_status_code dalv_aq_remove_tag(dalv_hw* hw, UINT16 vsi_seid, UINT16 tag, UINT16* tags_used,
                                    UINT16* tags_free, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_remove_tag);
  cmd.set<UINT16>(0, vsi_seid).set<UINT16>(2, tag);
  return SendTagCommand(hw, cmd, vsi_seid, kTagAnswer, tags_used, tags_free, cmd_details);
}

dalv_status_code dalv_aq_update_tag(dalv_hw* hw, UINT16 vsi_seid, UINT16 old_tag,
                                    UINT16 new_tag, UINT16* tags_used, UINT16* tags_free,
                                    dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_update_tag);
  // Old and new tag go in one command, so there is no moment between a separate remove and add.
  cmd.set<UINT16>(0, vsi_seid).set<UINT16>(2, old_tag).set<UINT16>(4, new_tag);
  return SendTagCommand(hw, cmd, vsi_seid, kTagAnswer, tags_used, tags_free, cmd_details);
}

dalv_status_code dalv_aq_add_mcast_etag(dalv_hw* hw, UINT16 pv_seid, UINT16 etag,
                                        UINT8 num_tags_in_buf, void* buf, UINT16* tags_used,
                                        UINT16* tags_free, dalv_asq_cmd_details* cmd_details) {
  // The buffer is required here, because SendTagCommand would take a null one to mean a command
  // without a buffer.
  if (buf == nullptr || num_tags_in_buf == 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_add_multicast_etag);
  cmd.set<UINT16>(0, pv_seid).set<UINT16>(2, etag).set<UINT8>(4, num_tags_in_buf);
  // The size counts 16-bit tags, so 3 tags send 6 bytes.
  return SendTagCommand(hw, cmd, pv_seid, kEtagAnswer, tags_used, tags_free, cmd_details, buf,
                        UINT32{num_tags_in_buf} * sizeof(UINT16));
}

dalv_status_code dalv_aq_remove_mcast_etag(dalv_hw* hw, UINT16 pv_seid, UINT16 etag,
                                           UINT16* tags_used, UINT16* tags_free,
                                           dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_remove_multicast_etag);
  cmd.set<UINT16>(0, pv_seid).set<UINT16>(2, etag);
  // Needs no buffer: the E-tag and the SEID alone name what is removed.
  return SendTagCommand(hw, cmd, pv_seid, kEtagAnswer, tags_used, tags_free, cmd_details);
}

dalv_status_code dalv_aq_add_rem_control_packet_filter(dalv_hw* hw, const UINT8* mac_addr,
                                                       UINT16 ethtype, UINT16 flags,
                                                       UINT16 vsi_seid, UINT16 queue,
                                                       BOOLEAN is_add,
                                                       dalv_control_filter_stats* stats,
                                                       dalv_asq_cmd_details* cmd_details) {
  if (vsi_seid == 0) return DALV_ERR_PARAM;
  // One function serves both directions; only the opcode and the queue word differ.
  dalv_aq_command cmd(is_add ? dalv_aqc_opc_add_control_packet_filter
                             : dalv_aqc_opc_remove_control_packet_filter);
  // The address is optional, for filters that match by ethertype alone; it takes the six bytes
  // before the ethertype at P+6.
  if (mac_addr != nullptr) cmd.set_bytes(0, mac_addr, 6);
  cmd.set<UINT16>(6, ethtype).set<UINT16>(8, flags).set<UINT16>(10, vsi_seid);
  // The queue is meaningful only when adding, so a remove ignores the argument.
  if (is_add) cmd.set<UINT16>(12, queue);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // The four counters cover P+0 to P+7, over the address and ethertype that were sent, and are
  // copied only on success.
  if (status == DALV_SUCCESS && stats != nullptr)
    *stats = {cmd.get<UINT16>(0), cmd.get<UINT16>(2), cmd.get<UINT16>(4), cmd.get<UINT16>(6)};
  return status;
}

void dalv_add_filter_to_drop_tx_flow_control_frames(dalv_hw* hw, UINT16 seid) {
  // No address is given because the flags ask for an ethertype match; the queue is 0 and no
  // counters are wanted.
  const dalv_status_code status = dalv_aq_add_rem_control_packet_filter(
      hw, nullptr, kFlowControlEthertype, kDropTxFlowControlFlags, seid, 0, TRUE, nullptr,
      nullptr);
  // The function returns nothing, so a failure, including a zero seid, shows up only in this debug
  // message.
  if (status != DALV_SUCCESS)
    dalv_debug(hw, DALV_DEBUG_INIT,
               "%s: Ethtype Filter Add failed: Error pruning Tx flow control frames\n", __func__);
}

dalv_status_code dalv_aq_add_cloud_filters(dalv_hw* hw, UINT16 seid,
                                           dalv_aqc_add_remove_cloud_filters_element_data* filters,
                                           UINT16 filter_count) {
  // The records may come back changed: Geneve tenant IDs are shifted in place before the send.
  return SendCloudFilters(hw, dalv_aqc_opc_add_cloud_filters, seid, filters, filter_count);
}

dalv_status_code dalv_aq_remove_cloud_filters(
    dalv_hw* hw, UINT16 seid, dalv_aqc_add_remove_cloud_filters_element_data* filters,
    UINT16 filter_count) {
  return SendCloudFilters(hw, dalv_aqc_opc_remove_cloud_filters, seid, filters, filter_count);
}

// Firmware takes a Geneve tenant (VNI) in the upper 24 bits.
void dalv_fix_up_geneve_vni(dalv_aqc_add_remove_cloud_filters_element_data* filters,
                            UINT16 filter_count) {
  // Works directly on the caller's array, so a second pass over the same records would shift them
  // again; fill in the tenant ID anew before reusing a record.
  for (UINT16 i = 0; i < filter_count; ++i) {
    const UINT16 type =
        (filters[i].flags & DALV_AQC_CLOUD_TNL_TYPE_MASK) >> DALV_AQC_CLOUD_TNL_TYPE_SHIFT;
    // Moves the VNI up by one byte, for example 0x123456 to 0x12345600; other tunnel types keep
    // their tenant ID.
    if (type == DALV_AQC_CLOUD_TNL_TYPE_GENEVE) filters[i].tenant_id <<= 8;
  }
}

// Common to add and delete, whose meaning of id differs: the destination VSI when adding, the
// rule's ID when deleting. It does not check the list itself; the two functions below do that by
// rule type.
dalv_status_code dalv_mirrorrule_op(dalv_hw* hw, UINT16 opcode, UINT16 sw_seid,
                                    UINT16 rule_type, UINT16 id, UINT16 count, UINT16* mr_list,
                                    dalv_asq_cmd_details* cmd_details, UINT16* rule_id,
                                    UINT16* rules_used, UINT16* rules_free) {
  dalv_aq_command cmd(opcode);
  cmd.set<UINT16>(0, sw_seid)
      .set<UINT16>(2, rule_type & kRuleTypeMask)
      .set<UINT16>(4, count)
      .set<UINT16>(6, id);
  // Without a usable list the command goes out with no buffer, though count is still sent at P+4
  // as given.
  const dalv_status_code status =
      HasList(count, mr_list)
          ? cmd.send(hw, mr_list, UINT32{count} * sizeof *mr_list, dalv_buf_use::read,
                     cmd_details)
          : cmd.send(hw, cmd_details);
  // When firmware is out of rule space it still answers the counts, so they are handed out with
  // the failing status and the caller can see how full the table is.
  if (status == DALV_SUCCESS || dalv_aq_answered(hw, status, DALV_AQ_RC_ENOSPC)) {
    // Only an add yields a rule ID; a delete passes a null rule_id, which this test keeps from
    // being used.
    if (opcode == dalv_aqc_opc_add_mirror_rule) dalv_hand_out(rule_id, cmd.get<UINT16>(2));
    dalv_hand_out(rules_used, cmd.get<UINT16>(4));
    dalv_hand_out(rules_free, cmd.get<UINT16>(6));
  }
  return status;
}

dalv_status_code dalv_aq_add_mirrorrule(dalv_hw* hw, UINT16 sw_seid, UINT16 rule_type,
                                        UINT16 dest_vsi, UINT16 count, UINT16* mr_list,
                                        dalv_asq_cmd_details* cmd_details, UINT16* rule_id,
                                        UINT16* rules_used, UINT16* rules_free) {
  // Compares the full rule_type, before dalv_mirrorrule_op masks it, so a value with higher bits
  // set does not count as a whole-port type.
  const bool whole_port = rule_type == kRuleTypeAllIngress || rule_type == kRuleTypeAllEgress;
  // Other types need at least one list entry to say what is mirrored.
  if (!whole_port && !HasList(count, mr_list)) return DALV_ERR_PARAM;
  return dalv_mirrorrule_op(hw, dalv_aqc_opc_add_mirror_rule, sw_seid, rule_type, dest_vsi, count,
                            mr_list, cmd_details, rule_id, rules_used, rules_free);
}

dalv_status_code dalv_aq_delete_mirrorrule(dalv_hw* hw, UINT16 sw_seid, UINT16 rule_type,
                                           UINT16 rule_id, UINT16 count, UINT16* mr_list,
                                           dalv_asq_cmd_details* cmd_details,
                                           UINT16* rules_used, UINT16* rules_free) {
  // Looser than the add: the rule's ID is enough for the other types, and only a VLAN rule must
  // also bring its list.
  if (rule_type == kRuleTypeVlan && !HasList(count, mr_list)) return DALV_ERR_PARAM;
  // No rule ID is returned by a delete, hence the null pointer.
  return dalv_mirrorrule_op(hw, dalv_aqc_opc_delete_mirror_rule, sw_seid, rule_type, rule_id,
                            count, mr_list, cmd_details, nullptr, rules_used, rules_free);
}
