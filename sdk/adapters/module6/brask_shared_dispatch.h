// The switch-host family's shared-code API: the wrappers that call through
// the operation tables, the MAC-type decision, the set-up of the record, and
// the services that physical and virtual functions share (start, stop,
// queue disable, MSI-X count, bus information, statistics counters, host
// state).
#pragma once

#include "module6/brask_type.h"

// Wrappers: each calls the slot of its name; BRASK_OP_NOT_AVAILABLE when the
// slot is empty.
BRASK_STATUS brask_reset_hw(brask_hw* hw);
BRASK_STATUS brask_init_hw(brask_hw* hw);
BRASK_STATUS brask_start_hw(brask_hw* hw);
BRASK_STATUS brask_stop_hw(brask_hw* hw);
BRASK_STATUS brask_get_bus_info(brask_hw* hw);
BRASK_STATUS brask_read_mac_addr(brask_hw* hw);
BRASK_STATUS brask_configure_dglort_map(brask_hw* hw, brask_dglort_cfg* dglort);
BRASK_STATUS brask_get_fault(brask_hw* hw, int type, brask_fault* fault);
BRASK_STATUS brask_update_vlan(brask_hw* hw, UINT32 vid, UINT8 idx, BOOLEAN set);
BRASK_STATUS brask_update_uc_addr(brask_hw* hw, UINT16 lport, const UINT8* mac, UINT16 vid,
                                  BOOLEAN add, UINT8 flags);
BRASK_STATUS brask_update_mc_addr(brask_hw* hw, UINT16 lport, const UINT8* mac, UINT16 vid,
                                  BOOLEAN add);
// TRUE also when the slot is empty.
BOOLEAN brask_is_slot_appropriate(brask_hw* hw);
// Nothing when the slot is empty.
void brask_update_hw_stats(brask_hw* hw, brask_hw_stats* stats);
void brask_rebind_hw_stats(brask_hw* hw, brask_hw_stats* stats);
void brask_set_dma_mask(brask_hw* hw, UINT64 mask);

// mac.type from vendor_id and device_id; BRASK_STATUS_UNSUPPORTED_DEVICE for
// a device outside the family (mac.type unchanged).
BRASK_STATUS brask_set_mac_type(brask_hw* hw);

BRASK_STATUS brask_init_ops_generic(brask_hw* hw);
BRASK_STATUS brask_start_hw_generic(brask_hw* hw);
BRASK_STATUS brask_stop_hw_generic(brask_hw* hw);
// Disables q_cnt queues and polls them off with one budget of 1,000 polls;
// BRASK_STATUS_QUEUES_PENDING when it runs out.
BRASK_STATUS brask_disable_queues_generic(brask_hw* hw, UINT16 q_cnt);
UINT16 brask_get_pcie_msix_count_generic(brask_hw* hw);
BRASK_STATUS brask_get_bus_info_generic(brask_hw* hw);
BRASK_STATUS brask_get_host_state_generic(brask_hw* hw, BOOLEAN* host_ready);

// Statistics counters.
UINT32 brask_read_hw_stats_32b(brask_hw* hw, UINT32 reg, brask_hw_stat* stat);
UINT64 brask_read_hw_stats_48b(brask_hw* hw, UINT32 reg, brask_hw_stat* stat);
void brask_update_hw_base_48b(brask_hw_stat* stat, UINT64 delta);
void brask_update_hw_stats_tx_q(brask_hw* hw, brask_hw_stats_q* q, UINT32 idx);
void brask_update_hw_stats_rx_q(brask_hw* hw, brask_hw_stats_q* q, UINT32 idx);
void brask_update_hw_stats_q(brask_hw* hw, brask_hw_stats_q* q, UINT32 idx, UINT32 count);
void brask_unbind_hw_stats_q(brask_hw_stats_q* q, UINT32 idx, UINT32 count);

// A non-zero address without the multicast bit.
BOOLEAN brask_is_valid_unicast(const UINT8* mac);
// A MAC address as the physical function leaves it in a queue's base
// registers: bytes 3-5 in the low word above a zero byte, bytes 0-2 in the
// high word under its 0xFF marker; both 0 for a multicast or zero address.
struct brask_queue_base_mac {
  UINT32 low;
  UINT32 high;
};
brask_queue_base_mac brask_encode_queue_base_mac(const UINT8* mac);
// Queues a message on a mailbox; BRASK_MBX_NOT_AVAILABLE when it has no
// enqueue operation.
BRASK_STATUS brask_send_msg(brask_hw* hw, brask_mbx_info* mbx, const UINT32* msg);
