// The firmware's DCB and transmit-scheduler commands.
#include "module5/dalv_aq_sched.h"

#include <algorithm>
#include <array>

#include "module5/dalv_aq_command.h"

namespace {

// Sends DCB and transmit-scheduler commands in three shapes: descriptor only, a SEID with a data
// buffer, and the partition buffer without a SEID. The typed configure and query functions go
// through SchedRecord to dalv_aq_tx_sched_cmd, which looks the opcode up in kSchedOpcodes to learn
// whether firmware reads or writes the buffer. The two bandwidth-limit functions carry no buffer
// and share SendBwLimit instead. Nothing is cached between calls; results come back in the
// caller's record or through an output pointer.
constexpr UINT8 kRequestPfcIgnore = 0x80;

// The transmit-scheduler opcodes and how firmware uses their buffers.
struct SchedOpcode {
  // The lookup key; an opcode should have one row, since the search stops at the first match.
  UINT16 opcode;
  // The direction is seen from firmware: read means the caller fills the buffer before the call,
  // written means it holds the answer afterwards.
  dalv_buf_use use;
};
// A new scheduler command with a buffer needs a row here, or dalv_aq_tx_sched_cmd refuses it; the
// array size must grow with it. The enable, modify and disable rows and the component bandwidth
// configuration have no typed function below and are reached by passing their opcode directly.
constexpr std::array<SchedOpcode, 12> kSchedOpcodes = {{
    {dalv_aqc_opc_configure_vsi_ets_sla_bw_limit, dalv_buf_use::read},
    {dalv_aqc_opc_configure_vsi_tc_bw, dalv_buf_use::read},
    {dalv_aqc_opc_query_vsi_bw_config, dalv_buf_use::written},
    {dalv_aqc_opc_query_vsi_ets_sla_config, dalv_buf_use::written},
    {dalv_aqc_opc_enable_switching_comp_ets, dalv_buf_use::read},
    {dalv_aqc_opc_modify_switching_comp_ets, dalv_buf_use::read},
    {dalv_aqc_opc_disable_switching_comp_ets, dalv_buf_use::read},
    {dalv_aqc_opc_configure_switching_comp_ets_bw_limit, dalv_buf_use::read},
    {dalv_aqc_opc_configure_switching_comp_bw_config, dalv_buf_use::read},
    {dalv_aqc_opc_query_switching_comp_ets_config, dalv_buf_use::written},
    {dalv_aqc_opc_query_port_ets_config, dalv_buf_use::written},
    {dalv_aqc_opc_query_switching_comp_bw_config, dalv_buf_use::written},
}};

// A bandwidth limit: the SEID, the credit and the maximum.
dalv_status_code SendBwLimit(dalv_hw* hw, UINT16 opcode, UINT16 seid, UINT16 credit,
                             UINT8 max_credit, dalv_asq_cmd_details* cmd_details) {
  // The two opcodes sent from here are not in kSchedOpcodes, because their values fit in the
  // descriptor and there is no buffer direction to choose.
  dalv_aq_command cmd(opcode);
  cmd.set<UINT16>(0, seid).set<UINT16>(4, credit).set<UINT8>(8, max_credit);
  return cmd.send(hw, cmd_details);
}

// Bytes is deduced from the record's type, so a caller cannot pass a size that disagrees with it:
// a dalv_aqc_sched_data<32> is sent with size 32.
template <UINT16 Bytes>
dalv_status_code SchedRecord(dalv_hw* hw, UINT16 opcode, UINT16 seid,
                             dalv_aqc_sched_data<Bytes>* bw_data,
                             dalv_asq_cmd_details* cmd_details) {
  return dalv_aq_tx_sched_cmd(hw, seid, bw_data, Bytes, opcode, cmd_details);
}

}  // namespace

dalv_status_code dalv_aq_dcb_ignore_pfc(dalv_hw* hw, UINT8 tcmap, BOOLEAN request,
                                        UINT8* tcmap_ret, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_dcb_ignore_pfc);
  // The request bit travels in its own byte at P+1, so all eight bits of tcmap stay usable.
  cmd.set<UINT8>(0, tcmap).set<UINT8>(1, request ? kRequestPfcIgnore : 0);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  // The answer is read from P+0, where the requested map was sent, so it has to be read from cmd
  // after the send. On failure tcmap_ret is not written.
  if (status == DALV_SUCCESS) dalv_hand_out(tcmap_ret, cmd.get<UINT8>(0));
  return status;
}

dalv_status_code dalv_aq_dcb_updated(dalv_hw* hw, dalv_asq_cmd_details* cmd_details) {
  // There are no parameters to set; the temporary command lives until the end of the full
  // expression, so it outlasts the send.
  return dalv_aq_command(dalv_aqc_opc_dcb_updated).send(hw, cmd_details);
}

dalv_status_code dalv_aq_config_vsi_bw_limit(dalv_hw* hw, UINT16 seid, UINT16 credit,
                                             UINT8 max_credit,
                                             dalv_asq_cmd_details* cmd_details) {
  return SendBwLimit(hw, dalv_aqc_opc_configure_vsi_bw_limit, seid, credit, max_credit,
                     cmd_details);
}

dalv_status_code dalv_aq_config_switch_comp_bw_limit(dalv_hw* hw, UINT16 seid, UINT16 credit,
                                                     UINT8 max_bw,
                                                     dalv_asq_cmd_details* cmd_details) {
  // max_bw goes into the same byte, P+8, as max_credit does for a VSI.
  return SendBwLimit(hw, dalv_aqc_opc_configure_switching_comp_bw_limit, seid, credit, max_bw,
                     cmd_details);
}

dalv_status_code dalv_aq_tx_sched_cmd(dalv_hw* hw, UINT16 seid, void* buff, UINT16 buff_size,
                                      UINT16 opcode, dalv_asq_cmd_details* cmd_details) {
  // A linear search is enough for twelve rows; it ends at end() for an unlisted opcode.
  const auto* row = std::find_if(kSchedOpcodes.begin(), kSchedOpcodes.end(),
                                 [&](const SchedOpcode& each) { return each.opcode == opcode; });
  // Refused before row is dereferenced and before anything is sent, as the buffer's direction
  // would be unknown.
  if (row == kSchedOpcodes.end()) return DALV_ERR_PARAM;
  dalv_aq_command cmd(opcode);
  cmd.set<UINT16>(0, seid);
  // The direction comes from the table and not from the caller, so a query cannot be sent as a
  // read by mistake. buff_size is passed on as given; the typed functions take it from their
  // record type.
  return cmd.send(hw, buff, buff_size, row->use, cmd_details);
}

dalv_status_code dalv_aq_config_vsi_ets_sla_bw_limit(dalv_hw* hw, UINT16 seid,
                                                     dalv_aqc_sched_data<64>* bw_data,
                                                     dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_configure_vsi_ets_sla_bw_limit, seid, bw_data,
                     cmd_details);
}

dalv_status_code dalv_aq_config_vsi_tc_bw(dalv_hw* hw, UINT16 seid,
                                          dalv_aqc_sched_data<32>* bw_data,
                                          dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_configure_vsi_tc_bw, seid, bw_data, cmd_details);
}

dalv_status_code dalv_aq_query_vsi_bw_config(dalv_hw* hw, UINT16 seid,
                                             dalv_aqc_sched_data<64>* bw_data,
                                             dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_query_vsi_bw_config, seid, bw_data, cmd_details);
}

dalv_status_code dalv_aq_query_vsi_ets_sla_config(dalv_hw* hw, UINT16 seid,
                                                  dalv_aqc_sched_data<32>* bw_data,
                                                  dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_query_vsi_ets_sla_config, seid, bw_data, cmd_details);
}

dalv_status_code dalv_aq_config_switch_comp_ets_bw_limit(dalv_hw* hw, UINT16 seid,
                                                         dalv_aqc_sched_data<64>* bw_data,
                                                         dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_configure_switching_comp_ets_bw_limit, seid, bw_data,
                     cmd_details);
}

dalv_status_code dalv_aq_query_switch_comp_ets_config(dalv_hw* hw, UINT16 seid,
                                                      dalv_aqc_sched_data<64>* bw_data,
                                                      dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_query_switching_comp_ets_config, seid, bw_data,
                     cmd_details);
}

// The port query uses a 68-byte record, where the other records here have 64 or 32 bytes.
dalv_status_code dalv_aq_query_port_ets_config(dalv_hw* hw, UINT16 seid,
                                               dalv_aqc_sched_data<68>* bw_data,
                                               dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_query_port_ets_config, seid, bw_data, cmd_details);
}

dalv_status_code dalv_aq_query_switch_comp_bw_config(dalv_hw* hw, UINT16 seid,
                                                     dalv_aqc_sched_data<32>* bw_data,
                                                     dalv_asq_cmd_details* cmd_details) {
  return SchedRecord(hw, dalv_aqc_opc_query_switching_comp_bw_config, seid, bw_data,
                     cmd_details);
}

dalv_status_code dalv_aq_resume_port_tx(dalv_hw* hw, dalv_asq_cmd_details* cmd_details) {
  return dalv_aq_command(dalv_aqc_opc_resume_port_tx).send(hw, cmd_details);
}

dalv_status_code dalv_aq_configure_partition_bw(dalv_hw* hw,
                                                dalv_aqc_configure_partition_bw_data* bw_data,
                                                dalv_asq_cmd_details* cmd_details) {
  // Bypasses dalv_aq_tx_sched_cmd, since that would need a SEID at P+0 and a row in the table; the
  // size comes from the data type.
  dalv_aq_command cmd(dalv_aqc_opc_configure_partition_bw);
  return cmd.send(hw, bw_data, sizeof *bw_data, dalv_buf_use::read, cmd_details);
}
