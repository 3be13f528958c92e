// The module-4 family's records, in field order: the hardware record
// prav_hw with its MAC, PHY and EEPROM parts, and the adapter's private
// record HWX_PRAV_INTERFACE. The three operation tables are part of the
// record but never filled: every operation is called directly.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The library MAC type of every device of the family.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_PRAV_T601 = 0x40001;

enum prav_mac_type : UINT32 { prav_mac_unknown = 0, prav_mac_t601 = 1, prav_num_macs = 2 };

// The PHY kinds as the EEPROM's type byte gives them (above 10: 10).
enum prav_eep_phy_type : UINT32 {
  prav_phy_none = 0,
  prav_phy_type_cx4 = 1,
  prav_phy_type_1g = 2,
  prav_phy_type_tepra = 3,
  prav_phy_type_vonak = 4,
  prav_phy_type_lynd_1g = 5,
  prav_phy_type_lynd_10g = 6,
  prav_phy_type_sparn = 7,
  prav_phy_type_sfp_d = 8,
  prav_phy_type_quelp_key_kr = 9,
  prav_phy_unknown = 10,
};

enum prav_media_type : UINT32 {
  prav_media_type_unknown = 0,
  prav_media_type_fiber = 1,
  prav_media_type_copper = 2,
  prav_media_type_backplane = 3,
  prav_media_type_virtual = 4,
};

enum prav_eeprom_type : UINT32 {
  prav_eeprom_uninitialized = 0,
  prav_eeprom_spi = 1,
  prav_eeprom_none = 2,
};

struct prav_hw;
using prav_operation = INT32 (*)(prav_hw*);

struct prav_mac_operations {
  prav_operation read_indexed_reg;
  prav_operation write_indexed_reg;
  prav_operation init_hw;
  prav_operation reset_hw;
  prav_operation start_hw;
  prav_operation clear_hw_cntrs;
  prav_operation get_media_type;
  prav_operation get_mac_addr;
  prav_operation stop_adapter;
  prav_operation setup_link;
  prav_operation setup_link_speed;
  prav_operation check_link;
  prav_operation get_link_capabilities;
};

struct prav_mac_info {
  prav_mac_operations ops;
  prav_mac_type type;
  UINT8 addr[6];
  UINT8 perm_addr[6];
  BOOLEAN autoneg;
  BOOLEAN autoneg_succeeded;
};

struct prav_phy_operations {
  prav_operation identify;
  prav_operation init;
  prav_operation reset;
  prav_operation read_reg;
  prav_operation write_reg;
  prav_operation setup_link;
  prav_operation setup_link_speed;
  prav_operation check_link;
};

struct prav_phy_info {
  prav_phy_operations ops;
  prav_eep_phy_type type;
  UINT32 addr;
  UINT32 id;
  UINT32 revision;
  prav_media_type media_type;
  BOOLEAN reset_disable;
  BOOLEAN clause22;
  UINT32 autoneg_advertised;
  BOOLEAN autoneg_wait_to_complete;
  BOOLEAN loopback_supported;
};

struct prav_eeprom_operations {
  prav_operation init_params;
  prav_operation read;
  prav_operation write;
  prav_operation validate_sw_signature;
  prav_operation validate_sw_checksum;
  prav_operation update_sw_signature;
  prav_operation get_sw_section;
};

struct prav_eeprom_info {
  prav_eeprom_operations ops;
  prav_eeprom_type type;
  UINT16 word_size;
  UINT16 fw_section_start;
  UINT16 sw_section_start;
  UINT16 ma_section_start;
  UINT16 ro_section_start;
  UINT16 fn_section_start;
};

// The family's hardware counters, in this order.
struct prav_hw_stats {
  UINT64 crcerrs;
  UINT64 rlec;
  UINT64 gprc;
  UINT64 bprc;
  UINT64 mprc;
  UINT64 gorc;
  UINT64 ruc;
  UINT64 rjc;
  UINT64 roc;
  UINT64 rpc;
  UINT64 rscec;
  UINT64 tpr;
  UINT64 tpt;
  UINT64 gotc;
  UINT64 gptc;
  UINT64 tec;
  UINT64 mptc;
  UINT64 bptc;
  UINT64 tpc;
};
static_assert(sizeof(prav_hw_stats) == 19 * sizeof(UINT64));

struct prav_hw {
  UINT8* hw_addr;
  HWX_ADAPTER_STRUCTURE* back;
  prav_mac_info mac;
  prav_phy_info phy;
  prav_eeprom_info eeprom;
  prav_hw_stats HwStats;  // not used: the counters live in the interface
  UINT16 device_id;
  UINT16 vendor_id;
  UINT16 subsystem_device_id;
  UINT16 subsystem_vendor_id;
  UINT8 lan_id;
  UINT8 revision_id;
  BOOLEAN adapter_stopped;
};

// The adapter's private record (its AdapterInterface), zeroed at allocation.
// Beyond the family's fields it keeps what the link code remembers per
// adapter: the last PHY-loopback request of a KR PHY and the last link-good
// result, so that two adapters never see each other's.
struct HWX_PRAV_INTERFACE {
  prav_hw Hw;
  UINT32 SwWordOffset;
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  UINT32 TxFifoSize;
  UINT32 RxFifoSize;
  HWX_LOOPBACK_MODE LoopbackMode;
  void* QpSwContext;
  void* CqSwContext;
  void* CeqSwContext;
  void* CqpContext;
  void* CqpBaseVirtual;
  UINT32 Cqptail;
  prav_hw_stats HwStats;
  UINT32 KrPhyLoopback;
  BOOLEAN LinkGood;
};

// ---------------------------------------------------------------------------
// The queue objects' software records.

// The completion event queue: a ring of 32 eight-byte entries.
struct PRAV_SW_CEQ_CONTEXT {
  void* BaseVirt;
  HWX_PHYSICAL_ADDRESS BasePhysical;
  UINT32 Size;
  UINT32 Tail;  // the next entry to examine
  void* CeqContext;
};

// A completion queue: slot 0 the control queue, slot 1 the NIC queue.
struct PRAV_SW_CQ_CONTEXT {
  PRAV_SW_CEQ_CONTEXT* Ceq;
  void* BaseVirt;
  HWX_PHYSICAL_ADDRESS BasePhysical;
  UINT32 Size;
  UINT32 Head;
  UINT32 Tail;  // the next entry to examine
  UINT32 Select;
  UINT32 Id;
  BOOLEAN CheckOverflow;
  void* CompletionCtx;
};

// A work queue of the NIC queue pair: 32 entries of 64 bytes.
struct PRAV_SW_WQ_CONTEXT {
  void* BaseVirtual;
  HWX_PHYSICAL_ADDRESS BasePhysical;
  UINT32 Size;
  UINT32 Head;
  UINT32 Tail;  // the next entry to fill
  PRAV_SW_CQ_CONTEXT* CQPtr;
};

struct PRAV_SW_QP_CONTEXT {
  UINT32 UnackedSqWqes;     // sends posted and not yet confirmed
  UINT32 HeadUnackedSqWqe;  // the send entry confirmed next
  PRAV_SW_WQ_CONTEXT SQ;
  PRAV_SW_WQ_CONTEXT RQ;
  UINT32* TxBufferIndex;  // per send entry, the pool buffer it uses
  HWX_PHYSICAL_ADDRESS* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 QpId;
  UINT32 PciFunc;
  BOOLEAN ReceiveDataPending;
  void* QpContext;
  HWX_PHYSICAL_ADDRESS QpCtxPhysicalAddress;
};

// ---------------------------------------------------------------------------
// The records exchanged with the device (little-endian).

enum prav_control_qp_wqe_opcode : UINT32 {
  create_qp = 0,
  modify_qp = 1,
  destroy_qp = 2,
  create_cq = 3,
  modify_cq = 4,
  destroy_cq = 5,
  rsvd1 = 6,
  rsvd2 = 7,
  rsvd3 = 8,
  alocate_stag = 9,
  register_mr = 10,
  query_stag = 11,
  register_shared_mr = 12,
  dealloc_stag = 13,
  rsvd4 = 14,
  manage_arp_cache = 15,
  download_segment = 16,
  suspend_qp = 17,
  rsvd5 = 18,
  upload_context = 19,
  rsvd6 = 20,
  rsvd7 = 21,
  create_ceq = 22,
  rsvd8 = 23,
  destroy_ceq = 24,
  create_aeq = 25,
  rsvd9 = 26,
  destroy_aeq = 27,
  rsvd10 = 28,
  rsvd11 = 29,
  rsvd12 = 30,
  rsvd13 = 31,
  lmi_access = 32,
  lock_unlock_qp_ctx = 33,
  flush_wqes = 34,
  manage_apbv = 35,
  nop = 36,
};

struct prav_control_qp_context {
  UINT32 size_enable;
  UINT32 tcp_now_freq;
  UINT64 sq_address;
};
static_assert(sizeof(prav_control_qp_context) == 16);

struct prav_cq_context {
  UINT16 cq_tail;
  UINT16 cq_head;
  UINT16 cq_bitmask;
  UINT16 sw_cq_tail;
  UINT16 cq_size;
  UINT16 doorbell_index;
  UINT16 sw_cq_select;
  UINT16 cq_select;
  UINT64 cq_base;
  UINT64 cq_context_value;
};
static_assert(sizeof(prav_cq_context) == 32);

struct prav_ceq_context {
  UINT32 ceq_sz_valid;
  UINT32 ceq_tail;
  UINT64 ceq_base;
};
static_assert(sizeof(prav_ceq_context) == 16);

struct prav_nic_qp_context {
  UINT32 size_enable;
  UINT32 rsvd;
  UINT64 sq_address;
  UINT64 rq_address;
};
static_assert(sizeof(prav_nic_qp_context) == 24);

struct prav_cq_cq_operation_wqe {
  UINT32 opcode_cfgbits;
  UINT32 cq_ceq_id;
  UINT64 completion_ctx_address;
  UINT64 sw_sratchpad_addr;
  UINT64 pbl_address;
  UINT64 cq_context_val;
  UINT32 doorbell_index;
  UINT32 rsvd1;
  UINT32 rsvd2;
  UINT32 rsvd3;
  UINT32 rsvd4;
  UINT32 rsvd5;
};
static_assert(sizeof(prav_cq_cq_operation_wqe) == 64);

struct prav_cq_ceq_operation_wqe {
  UINT32 opcode_cfgbits;
  UINT32 ceqe_count;
  UINT64 completion_ctx_address;
  UINT64 sw_sratchpad_addr;
  UINT64 pbl_address;
  UINT32 rsvd1;
  UINT32 rsvd2;
  UINT32 rsvd3;
  UINT32 rsvd4;
  UINT32 rsvd5;
  UINT32 rsvd6;
  UINT32 rsvd7;
  UINT32 rsvd8;
};
static_assert(sizeof(prav_cq_ceq_operation_wqe) == 64);

struct prav_cq_qp_operation_wqe {
  UINT32 qptype_opcode_cfgbits;
  UINT32 qp_id;
  UINT64 completion_ctx_address;
  UINT64 sw_sratchpad_addr;
  UINT64 qp_context_address;
  UINT64 rx_window0_base_address;
  UINT32 rx_window0_length;
  UINT32 vwq_lmi_pbl_offset;
  UINT64 rx_window1_base_address;
  UINT32 rx_window1_length;
  UINT32 new_mss_val;
};
static_assert(sizeof(prav_cq_qp_operation_wqe) == 64);

struct prav_ceq_entry {
  UINT32 cq_context_low;
  UINT32 cq_context_high;  // bit 31 valid
};
static_assert(sizeof(prav_ceq_entry) == 8);

struct prav_toe_cqe {
  UINT32 Payload_Length;
  UINT32 rsvd1;
  UINT64 completion_ctx;
  UINT32 invalidate_stag;
  UINT32 qp_id;
  UINT32 error_code;
  UINT32 cqevalid_opcode;  // bit 31 valid, bit 8 completed, bits 0-5 the opcode
};
static_assert(sizeof(prav_toe_cqe) == 32);

struct prav_sq_cqe {
  UINT32 rsvd1;
  UINT32 sqe_index;
  UINT32 rsvd2;
  UINT32 cqevalid_wqnum_err;  // bit 31 valid, bits 16-23 error, bit 24 a send
};
static_assert(sizeof(prav_sq_cqe) == 16);

struct prav_rq_cqe {
  UINT32 accel_qp_id;
  UINT32 rsshash_val;
  UINT32 vlantag_pkttype;
  UINT32 validbits_err_pktlen;  // bit 31 valid, bits 16-23 error, bits 0-15 length
};
static_assert(sizeof(prav_rq_cqe) == 16);

// The send and receive entries of the NIC queue pair.
enum prav_sq_size : UINT32 { size_4 = 0, size_32 = 1, size_128 = 2, size_512 = 3 };

struct prav_sq_wqe {
  UINT32 checksum_lso_ctrl;  // bit 31: a completion is wanted
  UINT32 total_payload_len;
  UINT32 checksum_tcp_offset;
  UINT32 tag_val_frag0_len;  // fragment 0's length in bits 16-31
  UINT32 frag2_frag1_len;
  UINT32 frag4_frag3_len;
  UINT64 frag0_addr;
  UINT64 frag1_addr;
  UINT64 frag2_addr;
  UINT64 frag3_addr;
  UINT64 frag4_addr;
};
static_assert(sizeof(prav_sq_wqe) == 64);

struct prav_rq_wqe {
  UINT32 frag1_frag0_len;  // fragment 0's length in bits 0-15
  UINT32 frag3_frag2_len;
  UINT64 frag0_addr;
  UINT64 frag1_addr;
  UINT64 frag2_addr;
  UINT64 frag3_addr;
  UINT64 rsvd[3];
};
static_assert(sizeof(prav_rq_wqe) == 64);
