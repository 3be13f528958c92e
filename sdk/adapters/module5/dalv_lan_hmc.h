// The LAN host-memory cache: the function's object space for its queue
// contexts (and FCoE contexts and filters), laid out from the device's
// object sizes, backed by direct or paged segments, and the Tx and Rx queue
// contexts packed into their objects bit by bit.
#pragma once

#include <array>

#include "module5/dalv_type.h"

enum dalv_hmc_lan_rsrc_type : UINT32 {
  DALV_HMC_LAN_FULL = 0,  // the whole space
  DALV_HMC_LAN_TX = 1,
  DALV_HMC_LAN_RX = 2,
  DALV_HMC_FCOE_CTX = 3,
  DALV_HMC_FCOE_FILT = 4,
  DALV_HMC_LAN_MAX = 5,
};

enum dalv_hmc_model : UINT32 {
  DALV_HMC_MODEL_DIRECT_PREFERRED = 0,
  DALV_HMC_MODEL_DIRECT_ONLY = 1,
  DALV_HMC_MODEL_PAGED_ONLY = 2,
  DALV_HMC_MODEL_UNKNOWN = 3,
};

struct dalv_hmc_lan_create_obj_info {
  dalv_hmc_info* hmc_info;
  UINT32 rsrc_type;
  UINT32 start_idx;
  UINT32 count;
  dalv_sd_entry_type entry_type;
  UINT64 direct_mode_sz;
};

struct dalv_hmc_lan_delete_obj_info {
  dalv_hmc_info* hmc_info;
  UINT32 rsrc_type;
  UINT32 start_idx;
  UINT32 count;
};

// One field of a context: its place and bytes in the unpacked record, its
// bits in the packed one. A table ends with a row of width 0.
struct dalv_context_ele {
  UINT16 offset;
  UINT16 size_of;
  UINT16 width;
  UINT16 lsb;
};

// The Tx queue context as the caller fills it (base: the ring's bus
// address / 128).
struct dalv_hmc_obj_txq {
  UINT16 head;
  UINT8 new_context;
  UINT64 base;
  UINT8 fc_ena;
  UINT8 timesync_ena;
  UINT8 pm_ena;
  UINT8 alt_vlan_ena;
  UINT16 thead_wb;
  UINT8 cpuid;
  UINT8 head_wb_ena;
  UINT16 qlen;
  UINT8 tphrdesc_ena;
  UINT8 tphrpacket_ena;
  UINT8 tphwdesc_ena;
  UINT64 head_wb_addr;
  UINT32 crc;
  UINT16 rdylist;
  UINT8 rdylist_act;
  UINT16 ttail;
  UINT8 tlan_mal_detect;
  UINT8 lan_lso;
  UINT8 qena_req;
  UINT8 qena_stat;
  UINT8 eiplen;
  UINT8 eipt;
  UINT8 natt;
  UINT8 natlen;
  UINT16 l2tag2;
  UINT16 l2tag3;
  UINT8 tsvn;
  UINT8 il2tag2;
  UINT8 swtch;
  UINT8 swpe;
  UINT32 tlen;
  UINT32 mss_vsi;
  UINT8 wait_sos;
  UINT8 wait_sop;
  UINT8 wait_sor;
  UINT8 frst_seg;
  UINT8 dur_head;
  UINT8 dur_diff;
  UINT16 head_bc;
  UINT32 tot_bc;
  UINT8 head_num;
  UINT8 chead_num;
  UINT16 pay_bc;
  UINT16 last_off;
  UINT8 seq_cnt;
  UINT32 lso_bc;
  UINT16 lso_seg;
  UINT64 hdr_addr0;
  UINT64 hdr_addr1;
  UINT64 hdr_addr2;
  UINT16 hdr_size0;
  UINT16 hdr_size1;
  UINT16 hdr_size2;
  UINT64 rdylist_nextp;
};

// The Rx queue context (base likewise in 128-byte units).
struct dalv_hmc_obj_rxq {
  UINT16 head;
  UINT16 cpuid;
  UINT64 base;
  UINT16 qlen;
  UINT16 dbuff;
  UINT16 hbuff;
  UINT8 dtype;
  UINT8 dsize;
  UINT8 crcstrip;
  UINT8 fc_ena;
  UINT8 l2tsel;
  UINT8 hsplit_0;
  UINT8 hsplit_1;
  UINT8 showiv;
  UINT32 rxmax;
  UINT8 tphrdesc_ena;
  UINT8 tphwdesc_ena;
  UINT8 tphdata_ena;
  UINT8 tphhead_ena;
  UINT16 lrxqthresh;
  UINT8 prefena;
  UINT16 larch0;
  UINT16 larch1;
  UINT8 recipe;
};

extern const std::array<dalv_context_ele, 58> dalv_hmc_txq_ce_info;
extern const std::array<dalv_context_ele, 25> dalv_hmc_rxq_ce_info;

// Lays out the object space (-50 when a count passes the device's maximum,
// the later kinds left unset) and makes the segment array.
dalv_status_code dalv_init_lan_hmc(dalv_hw* hw, UINT32 txq_num, UINT32 rxq_num,
                                   UINT32 fcoe_cntx_num, UINT32 fcoe_filt_num);
// Backs the space by the model and tells the device where each kind starts.
dalv_status_code dalv_configure_lan_hmc(dalv_hw* hw, dalv_hmc_model model);
dalv_status_code dalv_shutdown_lan_hmc(dalv_hw* hw);
dalv_status_code dalv_create_lan_hmc_object(dalv_hw* hw, dalv_hmc_lan_create_obj_info* info);
dalv_status_code dalv_delete_lan_hmc_object(dalv_hw* hw, dalv_hmc_lan_delete_obj_info* info);
// The host address of an object; -45 when its segment lies beyond the
// table, -47 or -46 when its segment or page is not backed.
dalv_status_code dalv_hmc_get_object_va(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT8** object_base,
                                        UINT32 rsrc_type, UINT32 obj_idx);

// Packs, unpacks and clears one context in place.
dalv_status_code dalv_set_hmc_context(UINT8* context_bytes, const dalv_context_ele* ce_info,
                                      const UINT8* dest);
dalv_status_code dalv_get_hmc_context(const UINT8* context_bytes,
                                      const dalv_context_ele* ce_info, UINT8* dest);
dalv_status_code dalv_clear_hmc_context(dalv_hw* hw, UINT8* context_bytes,
                                        dalv_hmc_lan_rsrc_type hmc_type);

dalv_status_code dalv_set_lan_tx_queue_context(dalv_hw* hw, UINT16 queue,
                                               const dalv_hmc_obj_txq* s);
dalv_status_code dalv_get_lan_tx_queue_context(dalv_hw* hw, UINT16 queue, dalv_hmc_obj_txq* s);
dalv_status_code dalv_clear_lan_tx_queue_context(dalv_hw* hw, UINT16 queue);
dalv_status_code dalv_set_lan_rx_queue_context(dalv_hw* hw, UINT16 queue,
                                               const dalv_hmc_obj_rxq* s);
dalv_status_code dalv_get_lan_rx_queue_context(dalv_hw* hw, UINT16 queue, dalv_hmc_obj_rxq* s);
dalv_status_code dalv_clear_lan_rx_queue_context(dalv_hw* hw, UINT16 queue);

// The space the counts need at the fixed object sizes (128, 32, 64 and 64
// bytes), each kind starting on a 512-byte boundary.
UINT64 dalv_calculate_l2fpm_size(UINT32 txq_num, UINT32 rxq_num, UINT32 fcoe_cntx_num,
                                 UINT32 fcoe_filt_num);
UINT64 dalv_align_l2obj_base(UINT64 offset);
