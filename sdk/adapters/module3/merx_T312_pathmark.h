// Pathmark, the T312 generation's flow filters (also run by the T315 group):
// the filter table's initialisation for signature and perfect-match filters,
// the input mask, filter add and erase commands, the drop queue, the table's
// re-initialisation, and the two hashes. No operation table holds these: the
// adapter layer calls them directly.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// A filter's input, and an input mask of the same layout (a set bit takes
// part in matching). Multi-byte fields are in network byte order, as they
// appear in the packet.
union merx_psf_input {
  struct {
    UINT8 vm_pool;
    UINT8 flow_type;
    UINT16 vlan_id;
    UINT32 dst_ip[4];
    UINT32 src_ip[4];
    UINT8 inner_mac[6];
    UINT16 tunnel_type;
    UINT32 tni_vni;
    UINT16 src_port;
    UINT16 dst_port;
    UINT16 flex_bytes;
    UINT16 bkt_hash;  // written by the perfect hash
  } formatted;
  UINT32 dword_stream[14];
};
static_assert(sizeof(merx_psf_input) == 56, "14 words");

// One word of a signature filter's input, in its views.
union merx_psf_hash_dword {
  struct {
    UINT8 vm_pool;
    UINT8 flow_type;
    UINT16 vlan_id;
  } formatted;
  UINT32 ip;
  struct {
    UINT16 src;
    UINT16 dst;
  } port;
  UINT16 flex_bytes;
  UINT32 dword;
};
static_assert(sizeof(merx_psf_hash_dword) == 4, "one word");

// The flow type byte: layer-4 protocol in bits 0-1, IPv6 in bit 2, an outer
// (tunnel) header in bit 4.
constexpr UINT8 MERX_PSF_FLOW_TYPE_L4_MASK = 0x3;
constexpr UINT8 MERX_PSF_FLOW_TYPE_IPV6 = 0x4;
constexpr UINT8 MERX_PSF_FLOW_TYPE_TUNNEL = 0x10;
// Perfect filters take flow types 0 to this.
constexpr UINT8 MERX_PSF_FLOW_TYPE_MAX = 23;
// The queue that drops what a filter steers to it.
constexpr UINT8 MERX_PMRK_DROP_QUEUE = 127;

// The hash keys: they only spread filters over the table.
constexpr UINT32 MERX_PSF_BUCKET_HASH_KEY = 0x3DAD14E2;
constexpr UINT32 MERX_PSF_SIGNATURE_HASH_KEY = 0x174D3614;

// The fixed upper fields of the control word in each mode (the perfect
// modes with drop queue 127).
constexpr UINT32 MERX_PMRKCTRL_SIGNATURE = 0x4A060000;
constexpr UINT32 MERX_PMRKCTRL_PERFECT = 0x4A067F30;
constexpr UINT32 MERX_PMRKCTRL_PERFECT_CLOUD = 0x4A467F30;

// Table initialisation; pmrkctrl holds the packet-buffer allocation. 0.
MERX_STATUS merx_init_pmrk_signature_T312(merx_hw* hw, UINT32 pmrkctrl);
MERX_STATUS merx_init_pmrk_perfect_T312(merx_hw* hw, UINT32 pmrkctrl, bool cloud_mode);
// Writes the keys and the control word and waits for the unit; a unit that
// does not come up is only reported.
void merx_pmrk_enable_T312(merx_hw* hw, UINT32 pmrkctrl);
// Steers the drop queue's filters to dropqueue; empties the table.
void merx_set_pmrk_drop_queue_T312(merx_hw* hw, UINT8 dropqueue);
// Programs the input mask: 0, or -4 with nothing written for a mask the
// unit cannot take.
MERX_STATUS merx_pmrk_set_input_mask_T312(merx_hw* hw, merx_psf_input* input_mask, bool cloud_mode);
// Posts a signature filter; an unknown flow type is only reported.
void merx_pmrk_add_signature_filter_T312(merx_hw* hw, merx_psf_hash_dword input,
                                         merx_psf_hash_dword common, UINT8 queue);
// Sets the mask's flow type for a perfect filter of the input's flow type
// (4 without a layer-4 protocol, else 7), as the add does before hashing:
// false (reported under function's name) for a flow type or ports the unit
// cannot take.
bool merx_pmrk_perfect_flow_mask(const merx_psf_input* input, merx_psf_input* input_mask,
                                 const CHAR* function);
// Programs the mask for the input's flow type and adds a perfect filter:
// -4 for a flow type or ports the unit cannot take, -38 when the command
// does not complete. The input is masked and given its bucket hash.
MERX_STATUS merx_pmrk_add_perfect_filter_T312(merx_hw* hw, merx_psf_input* input,
                                              merx_psf_input* input_mask, UINT16 soft_id,
                                              UINT8 queue, bool cloud_mode);
// Writes a hashed perfect filter: 0, or -38 when the command does not
// complete.
MERX_STATUS merx_pmrk_write_perfect_filter_T312(merx_hw* hw, merx_psf_input* input, UINT16 soft_id,
                                                UINT8 queue, bool cloud_mode);
// Removes a perfect filter when the table holds it: 0, or -38 when the query
// does not complete.
MERX_STATUS merx_pmrk_erase_perfect_filter_T312(merx_hw* hw, merx_psf_input* input, UINT16 soft_id);
// Empties the table and restarts the unit: 0, -38 when a previous command
// is still running, -23 when the unit does not come up.
MERX_STATUS merx_reinit_pmrk_tables_T312(merx_hw* hw);
// Waits for the running command: 0, or -38; *command is the last value read.
MERX_STATUS merx_pmrk_check_cmd_complete(merx_hw* hw, UINT32* command);
// A signature filter's hash word: signature in bits 16-30, bucket in 0-14.
UINT32 merx_psf_compute_sig_hash_T312(merx_psf_hash_dword input, merx_psf_hash_dword common);
// Masks the input in place and stores its 13-bit bucket hash in bkt_hash.
void merx_psf_compute_perfect_hash_T312(merx_psf_input* input, const merx_psf_input* input_mask);
// The port mask word: destination << 16 | source, each half bit-reversed.
UINT32 merx_get_pmrktcpm_T312(const merx_psf_input* input_mask);
