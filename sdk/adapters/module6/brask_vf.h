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

// The messages a virtual function answers from its physical function.
extern const brask_msg_data brask_msg_data_vf[];
