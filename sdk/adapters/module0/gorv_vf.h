// The virtual functions (gorv_vfadapt, gorv_vfadapt_t124): no NVM, no PHY
// and no access to the port's filters. Everything a PF would do with
// registers the VF asks its PF for over the mailbox, as request messages;
// only the link state and speed come from the VF's own STATUS.
#pragma once

#include "module0/gorv_type.h"

// Message types (bits 0-15 of the header, dword 0 of every message); every
// request goes to mailbox 0.
constexpr UINT32 GORV_VFMSG_RESET = 1;
constexpr UINT32 GORV_VFMSG_SET_MAC_ADDR = 2;
constexpr UINT32 GORV_VFMSG_SET_MULTICAST = 3;
constexpr UINT32 GORV_VFMSG_SET_VLAN = 4;
constexpr UINT32 GORV_VFMSG_SET_LPE = 5;  // largest receive packet
constexpr UINT32 GORV_VFMSG_SET_PROMISC = 6;
// The header's info value (bits 16-28: a count or flags) and reply bits.
constexpr UINT32 GORV_VFMSG_INFO_SHIFT = 16;
constexpr UINT32 GORV_VFMSG_CTS = 1u << 29;   // the PF is ready to talk to this VF
constexpr UINT32 GORV_VFMSG_NACK = 1u << 30;  // the PF refused the request
constexpr UINT32 GORV_VFMSG_ACK = 1u << 31;   // the PF carried the request out
// The most multicast hashes one message carries.
constexpr UINT32 GORV_VFMSG_MAX_MC_HASHES = 30;

enum gorv_promisc_type : UINT32 {
  gorv_promisc_disabled = 0,
  gorv_promisc_unicast,
  gorv_promisc_multicast,
  gorv_promisc_enabled,
};

// The family's set-up: the four parameter steps.
void gorv_init_function_pointers_vf(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_vf(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params_vf(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params_vf(gorv_hw* hw);
// The NVM and PHY semaphore of a VF: never obtained (-2).
GORV_STATUS gorv_acquire_vf(gorv_hw* hw);
void gorv_release_vf(gorv_hw* hw);

// Resets the VF, arms its mailbox (2,000 checks) and learns the permanent
// address from the PF's reply: 0, -5 (no reset acknowledgement, or the
// reset indication never cleared) or the mailbox's status.
GORV_STATUS gorv_reset_hw_vf(gorv_hw* hw);
// Asks for mac.addr; 0 always.
GORV_STATUS gorv_init_hw_vf(gorv_hw* hw);
// 0 when the link is up and the PF has declared the VF clear to send, or
// nothing is known yet; -5 when the PF refused, or answered while the
// mailbox is disarmed.
GORV_STATUS gorv_check_for_link_vf(gorv_hw* hw);
GORV_STATUS gorv_get_link_up_info_vf(gorv_hw* hw, UINT16* speed, UINT16* duplex);
GORV_STATUS gorv_get_bus_info_pcie_vf(gorv_hw* hw);
GORV_STATUS gorv_setup_link_vf(gorv_hw* hw);
// mac.addr = mac.perm_addr.
GORV_STATUS gorv_read_mac_addr_vf(gorv_hw* hw);
// Asks the PF for addr (index ignored): 0; -5 when the PF refused it, after
// mac.addr went back to the permanent address; the mailbox's status when
// the request or its reply failed (mac.addr unchanged).
GORV_STATUS gorv_rar_set_vf(gorv_hw* hw, UINT8* addr, UINT32 index);
// Sends the hashes of the leading 30 addresses of list (6 bytes each).
void gorv_update_mc_addr_list_vf(gorv_hw* hw, UINT8* list, UINT32 count);
// The multicast table's hash of a 6-byte address: its top bits.
UINT32 gorv_hash_mc_addr_vf(gorv_hw* hw, UINT8* addr);
void gorv_vfta_set_vf(gorv_hw* hw, UINT16 vid, bool set);
void gorv_rlpml_set_vf(gorv_hw* hw, UINT16 max_size);
// 0, -5 (an unknown type, sending nothing, or a reply without ACK) or the
// mailbox's status.
GORV_STATUS gorv_promisc_set_vf(gorv_hw* hw, gorv_promisc_type type);
// A request whose reply is not examined: a posted write of size dwords to
// mailbox 0, then (when it succeeded) a posted read of 16 into a scratch
// buffer.
void gorv_write_msg_read_ack(gorv_hw* hw, UINT32* msg, UINT16 size);
