// The switch-host family's virtual-function operations: its queues (counted
// by their descriptor-cache locations), reset, stop, the MAC address the
// physical function left in its queue base registers, statistics, the
// requests it sends its physical function (the handlers of the answers are
// declared with their table in brask_tlv.h).
#pragma once

#include "module6/brask_type.h"

// The operation tables and the PF mailbox of a virtual function.
BRASK_STATUS brask_init_ops_vf(brask_hw* hw);

BRASK_STATUS brask_reset_hw_vf(brask_hw* hw);
// Counts and stops the VF's queues and takes its VLAN and throttle scale
// from queue 0; BRASK_STATUS_NO_QUEUES when it owns none.
BRASK_STATUS brask_init_hw_vf(brask_hw* hw);
BRASK_STATUS brask_stop_hw_vf(brask_hw* hw);
BOOLEAN brask_is_slot_appropriate_vf(brask_hw* hw);
BRASK_STATUS brask_read_mac_addr_vf(brask_hw* hw);
void brask_update_hw_stats_vf(brask_hw* hw, brask_hw_stats* stats);
void brask_rebind_hw_stats_vf(brask_hw* hw, brask_hw_stats* stats);
// A VF has no glort maps of its own: BRASK_STATUS_BAD_PARAMETER for NULL,
// else nothing.
BRASK_STATUS brask_configure_dglort_map_vf(brask_hw* hw, brask_dglort_cfg* dglort);

// Requests to the physical function; each returns the mailbox's enqueue
// status. glort and count do not travel: the PF knows the VF's port.
BRASK_STATUS brask_update_vlan_vf(brask_hw* hw, UINT32 vid, UINT8 vsi, BOOLEAN set);
BRASK_STATUS brask_update_uc_addr_vf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add, UINT8 flags);
BRASK_STATUS brask_update_mc_addr_vf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add);
BRASK_STATUS brask_update_xcast_mode_vf(brask_hw* hw, UINT16 glort, UINT8 mode);
BRASK_STATUS brask_update_lport_state_vf(brask_hw* hw, UINT16 glort, UINT16 count, BOOLEAN enable);
void brask_update_int_moderator_vf(brask_hw* hw);
