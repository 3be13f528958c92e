// The firmware's LLDP and DCBX commands: MIBs, TLVs, the agent and the CEE
// DCB configuration.
#pragma once

#include "module5/dalv_type.h"

// buff receives the MIB and must be non-NULL with a nonzero size, else DALV_ERR_PARAM. Only the
// low two bits of each type are used, and both lengths are written only on success.
dalv_status_code dalv_aq_get_lldp_mib(dalv_hw* hw, UINT8 bridge_type, UINT8 mib_type,
                                      void* buff, UINT16 buff_size, UINT16* local_len,
                                      UINT16* remote_len, dalv_asq_cmd_details* cmd_details);
// enable_update FALSE switches the MIB-change events off.
dalv_status_code dalv_aq_cfg_lldp_mib_change_event(dalv_hw* hw, BOOLEAN enable_update,
                                                   dalv_asq_cmd_details* cmd_details);
// The TLV commands answer the MIB's new length in *mib_len.
dalv_status_code dalv_aq_add_lldp_tlv(dalv_hw* hw, UINT8 bridge_type, void* buff,
                                      UINT16 buff_size, UINT16 tlv_len, UINT16* mib_len,
                                      dalv_asq_cmd_details* cmd_details);
// Replaces old_len bytes with new_len at offset. Both lengths and the offset must be nonzero, and
// buff is input.
dalv_status_code dalv_aq_update_lldp_tlv(dalv_hw* hw, UINT8 bridge_type, void* buff,
                                         UINT16 buff_size, UINT16 old_len, UINT16 new_len,
                                         UINT16 offset, UINT16* mib_len,
                                         dalv_asq_cmd_details* cmd_details);
// buff must be non-NULL and nonempty here too, though tlv_len itself is not checked.
dalv_status_code dalv_aq_delete_lldp_tlv(dalv_hw* hw, UINT8 bridge_type, void* buff,
                                         UINT16 buff_size, UINT16 tlv_len, UINT16* mib_len,
                                         dalv_asq_cmd_details* cmd_details);
// shutdown_agent adds the shutdown flag to the stop command.
dalv_status_code dalv_aq_stop_lldp(dalv_hw* hw, BOOLEAN shutdown_agent,
                                   dalv_asq_cmd_details* cmd_details);
// Takes no options and returns the command's status.
dalv_status_code dalv_aq_start_lldp(dalv_hw* hw, dalv_asq_cmd_details* cmd_details);
// Fills buff with the configuration; a NULL or empty one gives DALV_ERR_PARAM.
dalv_status_code dalv_aq_get_cee_dcb_config(dalv_hw* hw, void* buff, UINT16 buff_size,
                                            dalv_asq_cmd_details* cmd_details);
// Sends buff_size bytes of buff as the local MIB; mib_type is passed on unmasked.
dalv_status_code dalv_aq_set_lldp_mib(dalv_hw* hw, UINT8 mib_type, void* buff,
                                      UINT16 buff_size, dalv_asq_cmd_details* cmd_details);
// start_agent TRUE starts the DCBX agent, FALSE stops it.
dalv_status_code dalv_aq_start_stop_dcbx(dalv_hw* hw, BOOLEAN start_agent,
                                         dalv_asq_cmd_details* cmd_details);
