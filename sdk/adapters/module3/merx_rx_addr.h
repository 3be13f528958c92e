// The 10G family's receive filters: the receive addresses (RAR) and their
// pools, the multicast table with its shadow, the VLAN filter table and the
// 64 VLAN pool filters, the unicast hash table, and the virtual functions'
// MAC and VLAN anti-spoofing. Registers are in merx_regs.h.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Receive addresses.

// 0 for a unicast address, -10 for a multicast or all-zero one.
MERX_STATUS merx_validate_mac_addr(const UINT8* mac_addr);
// Puts the address into entry index with the pool (enable_addr non-zero
// marks it valid); -32 for an index at or past mac.num_rar_entries, with
// nothing written.
MERX_STATUS merx_set_rar_generic(merx_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq,
                                 UINT32 enable_addr);
// Empties entry index and takes it out of every pool; -32 as above.
MERX_STATUS merx_clear_rar_generic(merx_hw* hw, UINT32 index);
// Entry 0 keeps the address found there unless mac.addr holds a valid one,
// which overrides it; the other entries, the multicast table and the unicast
// hash table are cleared. 0.
MERX_STATUS merx_init_rx_addrs_generic(merx_hw* hw);
// Puts a secondary address into the next free entry, or counts it in
// addr_ctrl.overflow_promisc when the entries are used up.
void merx_add_uc_addr(merx_hw* hw, UINT8* addr, UINT32 vmdq);
// Replaces the secondary addresses with the list's; unicast promiscuous mode
// follows whether they overflowed, unless the user set it. 0.
MERX_STATUS merx_update_uc_addr_list_generic(merx_hw* hw, UINT8* addr_list, UINT32 addr_count,
                                             merx_mc_addr_itr next);
// Adds the pool to the entry that holds the address, or puts the address
// into a free entry (or the next above the high-water mark): the entry's
// index, or -32 when every entry is taken.
MERX_STATUS merx_insert_mac_addr_generic(merx_hw* hw, UINT8* addr, UINT32 vmdq);

// ---------------------------------------------------------------------------
// Multicast table.

// The 12-bit table index of a multicast address for mac.mc_filter_type.
UINT32 merx_mta_vector(merx_hw* hw, const UINT8* mc_addr);
// Sets the address's bit in the shadow of the table.
void merx_set_mta(merx_hw* hw, const UINT8* mc_addr);
// Writes the list's addresses into the table (after clearing the shadow with
// clear) and turns the table on when it holds any. 0.
MERX_STATUS merx_update_mc_addr_list_generic(merx_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count,
                                             merx_mc_addr_itr next, bool clear);
// Turn the table on or off when it holds addresses. 0.
MERX_STATUS merx_enable_mc_generic(merx_hw* hw);
MERX_STATUS merx_disable_mc_generic(merx_hw* hw);

// ---------------------------------------------------------------------------
// VLAN filters.

// Empties the VLAN filter table and every pool filter. 0.
MERX_STATUS merx_clear_vfta_generic(merx_hw* hw);
// Adds the pool to the VLAN (vlan_on) or takes it away, and keeps the VLAN's
// filter-table bit while any pool has the VLAN: -5 for a VLAN above 4095 or a
// pool of 64 or more; -25 when no pool filter is free (unless vlvf_bypass).
MERX_STATUS merx_set_vfta_generic(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on,
                                  bool vlvf_bypass);
// The pool filter's part of merx_set_vfta_generic: while pools are enabled,
// sets or clears the pool's bit in the VLAN's pool filter. Clearing the last
// pool empties the filter and, when *vfta_delta is set, writes vfta to the
// VLAN's filter-table word; clearing one of several sets *vfta_delta to 0.
MERX_STATUS merx_set_vlvf_generic(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on,
                                  UINT32* vfta_delta, UINT32 vfta, bool vlvf_bypass);
// The pool filter that holds the VLAN (0 for VLAN 0), else the highest free
// one (none with vlvf_bypass): -25 when there is none.
INT32 merx_find_vlvf_slot(merx_hw* hw, UINT32 vlan, bool vlvf_bypass);
// Clears the unicast hash table. 0.
MERX_STATUS merx_init_uta_tables_generic(merx_hw* hw);

// ---------------------------------------------------------------------------
// Pools of receive addresses.

// Adds the pool to entry rar: -32 for an entry at or past
// mac.num_rar_entries.
MERX_STATUS merx_set_qpart_generic(merx_hw* hw, UINT32 rar, UINT32 vmdq);
// Takes the pool (every pool: MERX_CLEAR_VMDQ_ALL) off entry rar; an entry
// left in no pool is cleared, except entry 0 and the storage-area MAC's. -32
// as above.
MERX_STATUS merx_clear_qpart_generic(merx_hw* hw, UINT32 rar, UINT32 vmdq);
// The storage-area MAC's entry belongs to the pool alone. 0.
MERX_STATUS merx_set_qpart_san_mac_generic(merx_hw* hw, UINT32 vmdq);

// ---------------------------------------------------------------------------
// Anti-spoofing of a virtual function's MAC address or VLAN (nothing on
// T311).
void merx_set_mac_anti_spoofing(merx_hw* hw, bool enable, INT32 vf);
void merx_set_vlan_anti_spoofing(merx_hw* hw, bool enable, INT32 vf);
