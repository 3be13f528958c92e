// The switch-host family's physical-function operations: reset and
// initialisation, the MAC address, statistics, glort maps, VLAN tables,
// faults, the switch manager's filters and port states, the SR-IOV
// resources of the virtual functions (pools, queue maps, rate limiters,
// interrupt chains, per-VF reset). The handlers of the switch manager's and
// the virtual functions' messages are declared with their tables in
// brask_tlv.h.
#pragma once

#include "module6/brask_type.h"

// The operation tables and the switch-manager mailbox of a physical function.
BRASK_STATUS brask_init_ops_pf(brask_hw* hw);

BRASK_STATUS brask_reset_hw_pf(brask_hw* hw);
BRASK_STATUS brask_init_hw_pf(brask_hw* hw);
BOOLEAN brask_is_slot_appropriate_pf(brask_hw* hw);
// VLAN vid's bit in VSI vsi's table, or with vid's bits 16-31 a range of
// that many more VLANs; a word is written only when one of its bits changes.
BRASK_STATUS brask_update_vlan_pf(brask_hw* hw, UINT32 vid, UINT8 vsi, BOOLEAN set);
BRASK_STATUS brask_read_mac_addr_pf(brask_hw* hw);
// Filters, modes and port states on the switch manager: messages on hw->mbx.
BRASK_STATUS brask_update_uc_addr_pf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add, UINT8 flags);
BRASK_STATUS brask_update_mc_addr_pf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add);
BRASK_STATUS brask_update_xc_addr_pf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add, UINT8 flags);
BRASK_STATUS brask_update_xcast_mode_pf(brask_hw* hw, UINT16 glort, UINT8 mode);
BRASK_STATUS brask_update_lport_state_pf(brask_hw* hw, UINT16 glort, UINT16 count, BOOLEAN enable);
void brask_update_int_moderator_pf(brask_hw* hw);
void brask_update_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats);
void brask_rebind_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats);
BRASK_STATUS brask_configure_dglort_map_pf(brask_hw* hw, brask_dglort_cfg* dglort);
void brask_set_dma_mask_pf(brask_hw* hw, UINT64 dma_mask);
// The fault of block type (8, 16 or 28) when its flags show one.
BRASK_STATUS brask_get_fault_pf(brask_hw* hw, int type, brask_fault* fault);
BRASK_STATUS brask_get_host_state_pf(brask_hw* hw, BOOLEAN* switch_ready);
BRASK_STATUS brask_request_lport_map_pf(brask_hw* hw);

// TRUE when the glort lies inside the port's map (mac.dglort_map).
BOOLEAN brask_glort_valid_pf(const brask_hw* hw, UINT16 glort);
BOOLEAN brask_is_ari_hierarchy_pf(brask_hw* hw);
// The switch manager's error record of its last answer into hw->swapi.
void brask_record_global_table_data(brask_hw* hw, const UINT32* record);

// Pools of iov.num_pools: queues and vectors of each, VF v's first queue
// (the VF queues fill the top of the 256) and first vector (from 256), and
// the queue-map entries each VF has.
UINT16 brask_queues_per_pool(const brask_hw* hw);
UINT16 brask_vectors_per_pool(const brask_hw* hw);
UINT16 brask_vf_queue_index(const brask_hw* hw, UINT16 vf_idx);
UINT16 brask_vf_vector_index(const brask_hw* hw, UINT16 vf_idx);
UINT16 brask_vf_map_stride(const brask_hw* hw);

// SR-IOV operations of the physical function (brask_iov_ops).
BRASK_STATUS brask_iov_assign_resources_pf(brask_hw* hw, UINT16 num_vfs, UINT16 num_pools);
BRASK_STATUS brask_iov_configure_tc_pf(brask_hw* hw, UINT16 vf_idx, int rate);
BRASK_STATUS brask_iov_assign_int_moderator_pf(brask_hw* hw, UINT16 vf_idx);
BRASK_STATUS brask_iov_assign_default_mac_vlan_pf(brask_hw* hw, brask_vf_info* vf_info);
BRASK_STATUS brask_iov_reset_resources_pf(brask_hw* hw, brask_vf_info* vf_info);
BRASK_STATUS brask_iov_set_lport_pf(brask_hw* hw, brask_vf_info* vf_info, UINT16 lport_idx,
                                    UINT8 flags);
void brask_iov_reset_lport_pf(brask_hw* hw, brask_vf_info* vf_info);
// Counters of VF vf_idx's pool queues into q[0] onward (one record a queue
// of the pool).
void brask_iov_update_stats_pf(brask_hw* hw, brask_hw_stats_q* q, UINT16 vf_idx);
// The VLAN a VF's request gets (vid, or the imposed or switch VLAN for 0);
// BRASK_STATUS_BAD_PARAMETER for one other than the imposed VLAN.
INT32 brask_iov_select_vid(const brask_vf_info* vf_info, UINT16 vid);
// The xcast mode a VF gets for the one it asks, by its capability bits; 4
// when it may have none.
UINT8 brask_iov_supported_xcast_mode_pf(const brask_vf_info* vf_info, UINT8 mode);
