// The switch-host family's physical-function operations that the adapter
// layer reaches: reset, MAC address, statistics, slot check and host state,
// and the table that installs them.
#pragma once

#include "module6/brask_type.h"

// The operation tables and the switch-manager mailbox of a physical function.
BRASK_STATUS brask_init_ops_pf(brask_hw* hw);

BRASK_STATUS brask_reset_hw_pf(brask_hw* hw);
BOOLEAN brask_is_slot_appropriate_pf(brask_hw* hw);
BRASK_STATUS brask_read_mac_addr_pf(brask_hw* hw);
void brask_update_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats);
void brask_rebind_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats);
BRASK_STATUS brask_get_host_state_pf(brask_hw* hw, BOOLEAN* switch_ready);

// Handlers of the switch manager's messages (brask_msg_data_pf) and of the
// virtual functions' messages (brask_iov_msg_data_pf). Until the physical
// function's switch operations exist they take a message without acting on
// it and answer BRASK_OP_NOT_AVAILABLE.
BRASK_STATUS brask_msg_err_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_msg_lport_map_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_msg_update_pvid_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_iov_msg_msix_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_iov_msg_mac_vlan_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_iov_msg_lport_state_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
