// The firmware's DCB and transmit-scheduler commands: PFC, bandwidth
// limits, the ETS and bandwidth records, port transmit and partitions.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"

// Declares the DCB and transmit-scheduler commands, which take the hardware handle first and the
// optional-looking command details last, and return a status. The ETS and bandwidth functions are
// typed fronts for dalv_aq_tx_sched_cmd: their record type fixes the buffer size and their opcode
// fixes its direction. Configure functions need the record filled before the call, while query
// functions fill it. The PFC function hands back the map firmware answered through tcmap_ret, and
// only when the command succeeds.
dalv_status_code dalv_aq_dcb_ignore_pfc(dalv_hw* hw, UINT8 tcmap, BOOLEAN request,
                                        UINT8* tcmap_ret, dalv_asq_cmd_details* cmd_details);
// Carries no parameters beyond its opcode.
dalv_status_code dalv_aq_dcb_updated(dalv_hw* hw, dalv_asq_cmd_details* cmd_details);

// The limit travels in the descriptor itself, so no record is needed; the ETS variants below use
// one.
dalv_status_code dalv_aq_config_vsi_bw_limit(dalv_hw* hw, UINT16 seid, UINT16 credit,
                                             UINT8 max_credit,
                                             dalv_asq_cmd_details* cmd_details);
// Laid out like the VSI limit, with max_bw in the place of max_credit.
dalv_status_code dalv_aq_config_switch_comp_bw_limit(dalv_hw* hw, UINT16 seid, UINT16 credit,
                                                     UINT8 max_bw,
                                                     dalv_asq_cmd_details* cmd_details);

// A transmit-scheduler command on a SEID: the query opcodes (0x0408,
// 0x040A, 0x0418-0x041A) have firmware write the buffer, the configure
// opcodes (0x0406, 0x0407, 0x0413-0x0417) read it; any other is refused.
dalv_status_code dalv_aq_tx_sched_cmd(dalv_hw* hw, UINT16 seid, void* buff, UINT16 buff_size,
                                      UINT16 opcode, dalv_asq_cmd_details* cmd_details);
// Firmware reads the 64-byte record, so it must be complete before the call.
dalv_status_code dalv_aq_config_vsi_ets_sla_bw_limit(dalv_hw* hw, UINT16 seid,
                                                     dalv_aqc_sched_data<64>* bw_data,
                                                     dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_config_vsi_tc_bw(dalv_hw* hw, UINT16 seid,
                                          dalv_aqc_sched_data<32>* bw_data,
                                          dalv_asq_cmd_details* cmd_details);
// Overwrites the 64-byte record; nothing needs to be filled in beforehand except the SEID
// argument.
dalv_status_code dalv_aq_query_vsi_bw_config(dalv_hw* hw, UINT16 seid,
                                             dalv_aqc_sched_data<64>* bw_data,
                                             dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_query_vsi_ets_sla_config(dalv_hw* hw, UINT16 seid,
                                                  dalv_aqc_sched_data<32>* bw_data,
                                                  dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_config_switch_comp_ets_bw_limit(dalv_hw* hw, UINT16 seid,
                                                         dalv_aqc_sched_data<64>* bw_data,
                                                         dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_query_switch_comp_ets_config(dalv_hw* hw, UINT16 seid,
                                                      dalv_aqc_sched_data<64>* bw_data,
                                                      dalv_asq_cmd_details* cmd_details);
// Needs the 68-byte record; the template argument keeps a 64-byte one from being passed by
// mistake.
dalv_status_code dalv_aq_query_port_ets_config(dalv_hw* hw, UINT16 seid,
                                               dalv_aqc_sched_data<68>* bw_data,
                                               dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_query_switch_comp_bw_config(dalv_hw* hw, UINT16 seid,
                                                     dalv_aqc_sched_data<32>* bw_data,
                                                     dalv_asq_cmd_details* cmd_details);

dalv_status_code dalv_aq_resume_port_tx(dalv_hw* hw, dalv_asq_cmd_details* cmd_details);
// Takes no SEID and does not go through dalv_aq_tx_sched_cmd; firmware reads bw_data.
dalv_status_code dalv_aq_configure_partition_bw(dalv_hw* hw,
                                                dalv_aqc_configure_partition_bw_data* bw_data,
                                                dalv_asq_cmd_details* cmd_details);
