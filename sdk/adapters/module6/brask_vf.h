// The switch-host family's virtual-function operations that the adapter
// layer reaches: reset, stop, MAC address, statistics and slot check, and the
// table that installs them.
#pragma once

#include "module6/brask_type.h"

// The operation tables and the PF mailbox of a virtual function.
BRASK_STATUS brask_init_ops_vf(brask_hw* hw);

BRASK_STATUS brask_reset_hw_vf(brask_hw* hw);
BRASK_STATUS brask_stop_hw_vf(brask_hw* hw);
BOOLEAN brask_is_slot_appropriate_vf(brask_hw* hw);
BRASK_STATUS brask_read_mac_addr_vf(brask_hw* hw);
void brask_update_hw_stats_vf(brask_hw* hw, brask_hw_stats* stats);
void brask_rebind_hw_stats_vf(brask_hw* hw, brask_hw_stats* stats);

// Handlers of the physical function's messages (brask_msg_data_vf). Until
// the virtual function's requests exist they take a message without acting on
// it and answer BRASK_OP_NOT_AVAILABLE.
BRASK_STATUS brask_msg_mac_vlan_vf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_msg_lport_state_vf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
