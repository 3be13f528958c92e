// The 10G family's virtual functions in the shared code: the MAC operations
// that merx_init_ops_vf installs, the messages a virtual function sends its
// physical function over the mailbox, and the map from a virtual function's
// register space to the physical function's registers that serve it.
#pragma once

#include "module3/merx_type.h"

// Message types a virtual function sends (bits 0-15 of the header).
constexpr UINT32 MERX_VF_RESET = 0x01;
constexpr UINT32 MERX_VF_SET_MAC_ADDR = 0x02;
constexpr UINT32 MERX_VF_SET_MULTICAST = 0x03;
constexpr UINT32 MERX_VF_SET_VLAN = 0x04;
constexpr UINT32 MERX_VF_SET_LPE = 0x05;      // maximum packet size
constexpr UINT32 MERX_VF_SET_MACVLAN = 0x06;  // unicast address
constexpr UINT32 MERX_VF_API_NEGOTIATE = 0x08;
// The message information (index, count or flag) in the header.
constexpr UINT32 MERX_VT_MSGINFO = 0x00FF0000;
// The most multicast hashes one message carries.
constexpr UINT32 MERX_VF_MAX_MC_HASHES = 30;

// The offset that stands for no register at all: outside every register
// window, so the register access refuses it.
constexpr UINT32 MERX_VF_REG_NONE = 0xFFFFFFFC;

// The physical function's register that serves the register at offset of
// virtual function vf_number's own space: VF n's queues 0-3 are queues 0-3
// of its pool n + 1 (the PF's queues 4·(n + 1) to 4·(n + 1) + 3), and its
// pool's registers are pool n + 1's; unmapped offsets stay as they are. A VF
// number outside 0-63, a queue register of a queue above 3, or a register
// of the pool of a VF number without a pool (31 and up) gives
// MERX_VF_REG_NONE.
UINT32 merx_virt_get_mac_register_offset(UINT32 offset, INT32 vf_number);

// MAC operations of a virtual function.
MERX_STATUS merx_init_hw_vf(merx_hw* hw);
MERX_STATUS merx_reset_hw_vf(merx_hw* hw);
// Checks the VF's reset indication at most checks times, 5 µs after every
// check that still shows it: how many checks showed it (checks when it never
// cleared).
UINT32 merx_vf_reset_checks(merx_hw* hw, UINT32 checks);
MERX_STATUS merx_start_hw_vf(merx_hw* hw);
MERX_STATUS merx_get_mac_addr_vf(merx_hw* hw, UINT8* mac_addr);
MERX_STATUS merx_stop_adapter_vf(merx_hw* hw);
MERX_STATUS merx_setup_mac_link_vf(merx_hw* hw, merx_link_speed speed,
                                   bool autoneg_wait_to_complete);
MERX_STATUS merx_check_mac_link_vf(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                   bool autoneg_wait_to_complete);
MERX_STATUS merx_set_rar_vf(merx_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq,
                            UINT32 enable_addr);
MERX_STATUS merxvf_set_uc_addr_vf(merx_hw* hw, UINT32 index, UINT8* addr);
MERX_STATUS merx_update_mc_addr_list_vf(merx_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count,
                                        merx_mc_addr_itr next, bool clear);
MERX_STATUS merx_set_vfta_vf(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on, bool vlvf_bypass);

// Further VF functions.

// A posted write of size dwords to mailbox 0, then (when it succeeded) a
// posted read of size dwords into reply.
MERX_STATUS merxvf_write_msg_read_ack(merx_hw* hw, UINT32* msg, UINT32* reply, UINT16 size);
MERX_STATUS merxvf_rlpml_set_vf(merx_hw* hw, UINT16 max_size);
MERX_STATUS merxvf_negotiate_api_version(merx_hw* hw, INT32 api);
MERX_STATUS merxvf_update_xcast_mode(merx_hw* hw, INT32 xcast_mode);
MERX_STATUS merxvf_get_queues(merx_hw* hw, UINT32* num_tcs, UINT32* default_tc);
UINT32 merx_get_num_of_tx_queues_vf(merx_hw* hw);
UINT32 merx_get_num_of_rx_queues_vf(merx_hw* hw);
