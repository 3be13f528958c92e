// The RDMA control code's records, in field order: the control device, the
// control queue pair, the control completion queue, the event queues, the
// statistics part, and the records they point at; its status codes, debug
// areas and record tags.
#pragma once

#include <cstddef>

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"
#include "module5/dalv_type.h"

// ---------------------------------------------------------------------------
// Status codes: 0 success, negative failures (no -3, nothing in -52..-60).
enum wulk_status_code : INT32 {
  WULK_SUCCESS = 0,
  WULK_ERR_NVM = -1,
  WULK_ERR_NVM_CHECKSUM = -2,
  WULK_ERR_CONFIG = -4,
  WULK_ERR_PARAM = -5,
  WULK_ERR_DEVICE_NOT_SUPPORTED = -6,
  WULK_ERR_RESET_FAILED = -7,
  WULK_ERR_SWFW_SYNC = -8,
  WULK_ERR_NO_MEMORY = -9,
  WULK_ERR_BAD_PTR = -10,
  WULK_ERR_INVALID_PD_ID = -11,
  WULK_ERR_INVALID_QP_ID = -12,
  WULK_ERR_INVALID_CQ_ID = -13,
  WULK_ERR_INVALID_CEQ_ID = -14,
  WULK_ERR_INVALID_AEQ_ID = -15,
  WULK_ERR_INVALID_SIZE = -16,
  WULK_ERR_INVALID_ARP_INDEX = -17,
  WULK_ERR_INVALID_FPM_FUNC_ID = -18,
  WULK_ERR_QP_INVALID_MSG_SIZE = -19,
  WULK_ERR_QP_TOOMANY_WRS_POSTED = -20,
  WULK_ERR_INVALID_FRAG_COUNT = -21,
  WULK_ERR_QUEUE_EMPTY = -22,
  WULK_ERR_INVALID_ALIGNMENT = -23,
  WULK_ERR_FLUSHED_QUEUE = -24,
  WULK_ERR_INVALID_PUSH_PAGE_INDEX = -25,
  WULK_ERR_INVALID_IMM_DATA_SIZE = -26,
  WULK_ERR_TIMEOUT = -27,
  WULK_ERR_OPCODE_MISMATCH = -28,
  WULK_ERR_CQP_COMPL_ERROR = -29,
  WULK_ERR_INVALID_VF_ID = -30,
  WULK_ERR_INVALID_HMCFN_ID = -31,
  WULK_ERR_BACKING_PAGE_ERROR = -32,
  WULK_ERR_NO_PBLCHUNKS_AVAILABLE = -33,
  WULK_ERR_INVALID_PBLE_INDEX = -34,
  WULK_ERR_INVALID_SD_INDEX = -35,
  WULK_ERR_INVALID_PAGE_DESC_INDEX = -36,
  WULK_ERR_INVALID_SD_TYPE = -37,
  WULK_ERR_MEMCPY_FAILED = -38,
  WULK_ERR_INVALID_HMC_OBJ_INDEX = -39,
  WULK_ERR_INVALID_HMC_OBJ_COUNT = -40,
  WULK_ERR_INVALID_SRQ_ARM_LIMIT = -41,
  WULK_ERR_SRQ_ENABLED = -42,
  WULK_ERR_BUF_TOO_SHORT = -43,
  WULK_ERR_BAD_IWARP_CQE = -44,
  WULK_ERR_NVM_BLANK_MODE = -45,
  WULK_ERR_NOT_IMPLEMENTED = -46,
  WULK_ERR_PE_DOORBELL_NOT_ENABLED = -47,
  WULK_ERR_NOT_READY = -48,
  // Lacks the ERR part in its name but is negative like the failures, so a test for values below
  // zero catches it.
  WULK_NOT_SUPPORTED = -49,
  WULK_ERR_FIRMWARE_API_VERSION = -50,
  WULK_ERR_RING_FULL = -51,
  WULK_ERR_MPA_CRC = -61,
  WULK_ERR_NO_TXBUFS = -62,
  WULK_ERR_SEQ_NUM = -63,
  WULK_ERR_LIST_EMPTY = -64,
  WULK_ERR_INVALID_MAC_ADDR = -65,
  WULK_ERR_BAD_STAG = -66,
  WULK_ERR_CQ_COMPL_ERROR = -67,
};

// Debug areas callers name; wulk_debug prints every one.
enum wulk_debug_mask : UINT32 {
  WULK_DEBUG_NONE = 0,
  WULK_DEBUG_ERR = 0x1,
  WULK_DEBUG_INIT = 0x2,
  WULK_DEBUG_DEV = 0x4,
  WULK_DEBUG_CM = 0x8,
  WULK_DEBUG_VERBS = 0x10,
  WULK_DEBUG_PUDA = 0x20,
  WULK_DEBUG_ILQ = 0x40,
  WULK_DEBUG_IEQ = 0x80,
  WULK_DEBUG_QP = 0x100,
  WULK_DEBUG_CQ = 0x200,
  WULK_DEBUG_MR = 0x400,
  WULK_DEBUG_PBLE = 0x800,
  WULK_DEBUG_WQE = 0x1000,
  WULK_DEBUG_AEQ = 0x2000,
  WULK_DEBUG_CQP = 0x4000,
  WULK_DEBUG_HMC = 0x8000,
  WULK_DEBUG_USER = 0x10000,
  WULK_DEBUG_VIRT = 0x20000,
  WULK_DEBUG_DCB = 0x40000,
  // The bits from 0x80000 to 0x400000 are not assigned, so a new area can take one of them without
  // changing an existing mask.
  WULK_DEBUG_CQE = 0x800000,
  // Sets all 32 bits, the unassigned ones included. It fits because the enum's underlying type is
  // UINT32; a signed 32-bit type could not hold it.
  WULK_DEBUG_ALL = 0xFFFFFFFF,
};

// Tags in the first word of every record the engine or a reader checks.
constexpr UINT32 WULK_CQP_SIGNATURE = 0x51505347;
// Equal to the control queue pair's tag, so a match tells the two queue pair kinds from the other
// records but not from each other.
constexpr UINT32 WULK_QP_SIGNATURE = 0x51505347;
constexpr UINT32 WULK_SRQ_SIGNATURE = 0x53525347;
constexpr UINT32 WULK_CQ_SIGNATURE = 0x43515347;
constexpr UINT32 WULK_CEQ_SIGNATURE = 0x43455347;
constexpr UINT32 WULK_AEQ_SIGNATURE = 0x41515347;
constexpr UINT32 WULK_PD_SIGNATURE = 0x50445347;
constexpr UINT32 WULK_DEV_SIGNATURE = 0x44565347;
constexpr UINT32 WULK_HMC_SIGNATURE = 0x484D5347;
constexpr UINT32 WULK_PBLE_SIGNATURE = 0x50495347;

// A circular doubly linked list; the head is a sentinel.
struct dalv_list_item {
  // In an empty list the head's next and prev both point at the head itself. A head that is merely
  // zeroed is therefore not an empty list and has to be linked to itself before the first insert
  // or walk.
  dalv_list_item* next;
  dalv_list_item* prev;
};

// head: the next slot software fills; tail: the next it expects finished.
struct wulk_ring {
  // With slots numbered 0 to size - 1, the entries outstanding are head - tail, plus size when
  // that is negative. For size 8, head 5 and tail 2 leave 3 outstanding, and head 1 and tail 6
  // also leave 3. There is no separate count, so equal indexes cannot stand for both an empty and
  // a full ring.
  UINT32 head;
  UINT32 tail;
  UINT32 size;
};

// Declared ahead because the records point at one another and the operation tables take pointers
// to them. A pointer needs no complete type, so the order of the definitions below stays free.
struct wulk_sc_dev;
struct wulk_sc_cqp;
struct wulk_sc_cq;
struct wulk_sc_ceq;
struct wulk_sc_aeq;
struct wulk_sc_pd;
struct wulk_vfdev;
struct wulk_puda_rsrc;
struct wulk_hmc_pble_info;
struct wulk_cqp_ops;
struct wulk_ccq_ops;
struct wulk_ceq_ops;
struct wulk_aeq_ops;
struct wulk_pd_ops;
struct wulk_priv_qp_ops;
struct wulk_priv_cq_ops;
struct wulk_mr_ops;
struct wulk_cqp_misc_ops;
struct wulk_hmc_ops;
struct wulk_vf_cqp_ops;
struct wulk_virtchnl_req;

// ---------------------------------------------------------------------------
// Host-memory cache: the object kinds and a function's cache.

enum wulk_hmc_rsrc_type : UINT32 {
  WULK_HMC_IW_QP = 0,
  WULK_HMC_IW_CQ = 1,
  WULK_HMC_IW_SRQ = 2,
  WULK_HMC_IW_HTE = 3,
  WULK_HMC_IW_ARP = 4,
  WULK_HMC_IW_APBVT_ENTRY = 5,
  WULK_HMC_IW_MR = 6,
  WULK_HMC_IW_XF = 7,
  WULK_HMC_IW_XFFL = 8,
  WULK_HMC_IW_Q1 = 9,
  WULK_HMC_IW_Q1FL = 10,
  WULK_HMC_IW_TIMER = 11,
  WULK_HMC_IW_FSIMC = 12,
  WULK_HMC_IW_FSIAV = 13,
  WULK_HMC_IW_PBLE = 14,
  // The kinds run from 0 to 14 without a gap, so this value is their count: it can size a table
  // indexed by kind, and a kind must be below it before it is used as an index. A new kind has to
  // go in before it and move it up by one.
  WULK_HMC_IW_MAX = 15,
};

struct wulk_hmc_obj_info {
  UINT64 base;
  UINT32 max_cnt;
  UINT32 cnt;
  UINT64 size;
};

struct wulk_hmc_sd_entry;

struct wulk_hmc_sd_table {
  dalv_virt_mem addr;
  UINT32 sd_cnt;
  UINT32 ref_cnt;
  // Typed view of the entry array, while the dalv_virt_mem above describes an allocation. The same
  // pairing of pointer and descriptor recurs in the object table and the page-descriptor table,
  // and both halves have to be set and cleared together.
  wulk_hmc_sd_entry* sd_entry;
};

struct wulk_hmc_info {
  UINT32 signature;
  UINT8 hmc_fn_id;
  UINT16 first_sd_index;
  wulk_hmc_obj_info* hmc_obj;
  dalv_virt_mem hmc_obj_virt_mem;
  wulk_hmc_sd_table sd_table;
  // Room for 4096 indexes. At 2 MB for one segment descriptor, 4096 different ones would span 8 GB
  // of FPM space.
  UINT16 sd_indexes[4096];
};

// Backing of a function's FPM space: each segment descriptor (SD) covers
// 2 MB, either one direct area or a page-descriptor (PD) page of 512 PDs of
// 4 KB each.
enum wulk_sd_entry_type : UINT32 {
  // Zero is the invalid kind, so a zeroed entry claims neither of the two backings.
  WULK_SD_TYPE_INVALID = 0,
  WULK_SD_TYPE_PAGED = 1,
  WULK_SD_TYPE_DIRECT = 2,
};

// A backing page or area and its users.
struct wulk_hmc_bp {
  wulk_sd_entry_type entry_type;
  dalv_dma_mem addr;
  UINT32 sd_pd_index;
  UINT32 ref_cnt;
};

// One 4 KB page inside a paged segment. As an example, FPM offset 0x512345 lies in SD 2, which
// starts at 0x400000; the remaining 0x112345 gives PD 0x112 (274) and byte 0x345 within that page.
struct wulk_hmc_pd_entry {
  wulk_hmc_bp bp;
  UINT32 sd_index;
  BOOLEAN rsrc_pg;
  BOOLEAN valid;
};

// State of a paged segment: the descriptor page in DMA memory and, beside it, software's own array
// of entries. The user count here is for the table as a whole; a page's own count sits in its
// wulk_hmc_bp, so one page losing its last user does not mean the table has.
struct wulk_hmc_pd_table {
  dalv_dma_mem pd_page_addr;
  wulk_hmc_pd_entry* pd_entry;
  dalv_virt_mem pd_entry_virt_mem;
  UINT32 ref_cnt;
  UINT32 sd_index;
};

// The kind and the valid flag lie outside the union, so they can be read before it is known which
// member is live.
struct wulk_hmc_sd_entry {
  wulk_sd_entry_type entry_type;
  BOOLEAN valid;
  // entry_type decides which member may be touched: pd_table for a paged segment, bp for a direct
  // one. The two lay out their fields differently, so reading a user count through the wrong
  // member yields unrelated bytes.
  union {
    wulk_hmc_pd_table pd_table;
    wulk_hmc_bp bp;
  } u;
};

// A range of objects of one kind to back or to give back.
struct wulk_hmc_create_obj_info {
  wulk_hmc_info* hmc_info;
  dalv_virt_mem add_sd_virt_mem;
  wulk_hmc_rsrc_type rsrc_type;
  // With count, names the objects start_idx to start_idx + count - 1: start 100 and count 28 cover
  // 100 to 127. Both are 32-bit, so their sum can wrap, which matters when it is compared with a
  // limit.
  UINT32 start_idx;
  UINT32 count;
  UINT32 add_sd_cnt;
  wulk_sd_entry_type entry_type;
  BOOLEAN is_pf;
};

struct wulk_hmc_del_obj_info {
  wulk_hmc_info* hmc_info;
  dalv_virt_mem del_sd_virt_mem;
  wulk_hmc_rsrc_type rsrc_type;
  UINT32 start_idx;
  UINT32 count;
  UINT32 del_sd_cnt;
  // Tells whether the range belongs to the physical function's own cache or to one kept for a
  // virtual function, as in the creating record.
  BOOLEAN is_pf;
};

// The PBLE pool: chunks of 32 PBLEs (256 bytes) and of 512 (4 KB).
enum wulk_chunk_size : UINT32 {
  WULK_PBLE_256 = 0,
  WULK_PBLE_4K = 1,
  WULK_PBLE_16K = 2,
  WULK_PBLE_MAX = 3,
  // Shares the value 3 with WULK_PBLE_MAX. As type_info has WULK_PBLE_MAX elements, this value is
  // one past its end and must be ruled out before a size kind is used as an index.
  WULK_PBLE_INVALID = 3,
};

// A chunk carries both a virtual address and a PBLE index, because software fills the entries
// through the first while commands name the list by the second. inuse and bp_valid are separate
// states: a free chunk may still have its backing.
struct wulk_pble_chunk_info {
  UINT64 start_va;
  UINT32 first_pble_idx;
  BOOLEAN inuse;
  BOOLEAN bp_valid;
};

struct wulk_pble_type_info {
  UINT32 first_fpm_idx;
  UINT32 max_chunk_cnt;
  UINT32 next_avail;
  // The marker has to be tested before it is used as an index. Adding one to it wraps to 0 in 32
  // bits, which is the first chunk's index.
  UINT32 last_added_chunk;  // 0xFFFFFFFF: none yet
  UINT32 chunk_size;
  wulk_pble_chunk_info* chunk_info;
};

struct wulk_hmc_pble_info {
  UINT32 signature;
  // One descriptor for each chunk kind, indexed directly by wulk_chunk_size.
  wulk_pble_type_info type_info[WULK_PBLE_MAX];
};

// What the firmware's FPM query reports beyond the object table.
struct wulk_hmc_fpm_misc {
  UINT32 signature;
  UINT32 max_ceqs;
  UINT32 max_sds;
  UINT32 xf_block_size;
  UINT32 q1_block_size;
  UINT32 ht_multiplier;
  UINT32 timer_bucket;
};

// ---------------------------------------------------------------------------
// The device.

struct wulk_hw {
  // A byte pointer, so a register's byte offset can be added to it without scaling.
  UINT8* hw_addr;
  HWX_ADAPTER_HANDLE back;
  wulk_hmc_info hmc;
};

// Named here because the initialiser table below takes pointers to these records, which are
// defined further down or elsewhere.
struct wulk_cq_uk;
struct wulk_qp_uk;
struct wulk_cq_uk_init_info;
struct wulk_qp_uk_init_info;

// The user-level initialisers, which the privileged set-up calls.
struct wulk_device_uk_ops {
  wulk_status_code (*iwarp_cq_uk_init)(wulk_cq_uk* cq, wulk_cq_uk_init_info* info);
  wulk_status_code (*iwarp_qp_uk_init)(wulk_qp_uk* qp, wulk_qp_uk_init_info* info);
};

struct wulk_dev_uk {
  UINT32 signature;
  wulk_device_uk_ops ops_uk;
};

enum wulk_hw_stat_index_32b : UINT32 {
  WULK_HW_STAT_INDEX_IP4RXDISCARD = 0,
  WULK_HW_STAT_INDEX_IP4RXTRUNC = 1,
  WULK_HW_STAT_INDEX_IP4TXNOROUTE = 2,
  WULK_HW_STAT_INDEX_IP6RXDISCARD = 3,
  WULK_HW_STAT_INDEX_IP6RXTRUNC = 4,
  WULK_HW_STAT_INDEX_IP6TXNOROUTE = 5,
  WULK_HW_STAT_INDEX_TCPRTXSEG = 6,
  WULK_HW_STAT_INDEX_TCPRXOPTERR = 7,
  WULK_HW_STAT_INDEX_TCPRXPROTOERR = 8,
  // Count of the 32-bit counters, not a counter. It sizes the value and offset arrays, so the two
  // stay in step when an index is added before it.
  WULK_HW_STAT_INDEX_MAX_32 = 9,
};

enum wulk_hw_stat_index_64b : UINT32 {
  WULK_HW_STAT_INDEX_IP4RXOCTS = 0,
  WULK_HW_STAT_INDEX_IP4RXPKTS = 1,
  WULK_HW_STAT_INDEX_IP4RXFRAGS = 2,
  WULK_HW_STAT_INDEX_IP4RXMCPKTS = 3,
  WULK_HW_STAT_INDEX_IP4TXOCTS = 4,
  WULK_HW_STAT_INDEX_IP4TXPKTS = 5,
  WULK_HW_STAT_INDEX_IP4TXFRAGS = 6,
  WULK_HW_STAT_INDEX_IP4TXMCPKTS = 7,
  WULK_HW_STAT_INDEX_IP6RXOCTS = 8,
  WULK_HW_STAT_INDEX_IP6RXPKTS = 9,
  WULK_HW_STAT_INDEX_IP6RXFRAGS = 10,
  WULK_HW_STAT_INDEX_IP6RXMCPKTS = 11,
  WULK_HW_STAT_INDEX_IP6TXOCTS = 12,
  WULK_HW_STAT_INDEX_IP6TXPKTS = 13,
  WULK_HW_STAT_INDEX_IP6TXFRAGS = 14,
  WULK_HW_STAT_INDEX_IP6TXMCPKTS = 15,
  WULK_HW_STAT_INDEX_TCPRXSEGS = 16,
  WULK_HW_STAT_INDEX_TCPTXSEG = 17,
  WULK_HW_STAT_INDEX_RDMARXRDS = 18,
  WULK_HW_STAT_INDEX_RDMARXSNDS = 19,
  WULK_HW_STAT_INDEX_RDMARXWRS = 20,
  WULK_HW_STAT_INDEX_RDMATXRDS = 21,
  WULK_HW_STAT_INDEX_RDMATXSNDS = 22,
  WULK_HW_STAT_INDEX_RDMATXWRS = 23,
  WULK_HW_STAT_INDEX_RDMAVBND = 24,
  WULK_HW_STAT_INDEX_RDMAVINV = 25,
  WULK_HW_STAT_INDEX_MAX_64 = 26,
};

// Running totals (or raw values): 280 bytes, the 32-bit counters first.
struct wulk_dev_hw_stats {
  // The totals are 64 bits wide even for counters that are 32 bits in hardware, so a total can go
  // on past the point where its counter wraps. The two arrays hold 9 and 26 values, and 35 times 8
  // bytes gives the 280.
  UINT64 stat_value_32[WULK_HW_STAT_INDEX_MAX_32];
  UINT64 stat_value_64[WULK_HW_STAT_INDEX_MAX_64];
};

// Register offsets in the same index order as wulk_dev_hw_stats, so one index selects both a
// counter's register and its value.
struct wulk_dev_hw_stat_offsets {
  UINT32 stat_offset_32[WULK_HW_STAT_INDEX_MAX_32];
  UINT32 stat_offset_64[WULK_HW_STAT_INDEX_MAX_64];
};

// Declared first because the operations take a pointer to the record that itself contains the
// table of operations.
struct wulk_dev_pestat;

struct wulk_device_pestat_ops {
  void (*iw_hw_stat_init)(wulk_dev_pestat* devstat, UINT8 index, wulk_hw* hw, BOOLEAN is_pf);
  UINT64 (*iw_hw_stat_read_32)(wulk_dev_pestat* devstat, wulk_hw_stat_index_32b index,
                               UINT64* value);
  UINT64 (*iw_hw_stat_read_64)(wulk_dev_pestat* devstat, wulk_hw_stat_index_64b index,
                               UINT64* value);
  void (*iw_hw_stat_read_all)(wulk_dev_pestat* devstat, wulk_dev_hw_stats* stats);
  void (*iw_hw_stat_refresh_all)(wulk_dev_pestat* devstat);
};

struct wulk_dev_pestat {
  UINT32 signature;
  wulk_hw* hw;
  wulk_device_pestat_ops ops;
  wulk_dev_hw_stats hw_stats;
  // Same layout as hw_stats, holding the raw readings that the next ones are compared with. The
  // difference has to be taken at the counter's own width: a 32-bit counter that goes from
  // 0xFFFFFFF0 to 0x10 has advanced by 0x20, not gone backwards.
  wulk_dev_hw_stats last_read_hw_stats;
  wulk_dev_hw_stat_offsets hw_stat_offsets;
  // A total and its last raw reading belong together. If two refreshes interleaved between
  // updating one and the other, the same increase could be added twice.
  dalv_spinlock stats_lock;
};

// The virtual channel's request header and the device's message buffer.
#pragma pack(push, 1)
struct wulk_virtchnl_op_buf {
  // Packed, the header fields take 16 bytes: four 16-bit words, then the 64-bit context at offset
  // 8. Both ends of the channel rely on these offsets.
  UINT16 iw_op_code;
  UINT16 iw_op_ver;
  UINT16 iw_chnl_buf_len;
  UINT16 rsvd;
  UINT64 iw_chnl_op_ctx;
  // First byte of the parameters, at offset 16; the rest run on past the end of the record. With
  // packing the record is 17 bytes, where normal alignment would round it up to 24, so a message
  // length should not be built from sizeof alone without allowing for this one byte.
  UINT8 iw_chnl_buf[1];
};
#pragma pack(pop)

struct wulk_vchnl_vf_msg_buffer {
  wulk_virtchnl_op_buf vchnl_msg;
  // Continues iw_chnl_buf directly, since neither part has padding: 1 + 511 gives 512 parameter
  // bytes, and the buffer is 16 + 512 = 528 bytes in total. A longer message does not fit and has
  // to be refused before it is copied in.
  CHAR parm_buffer[511];
};

// The length is 16 bits, so a larger size would be cut short on the way in. wulk_device_init_info
// carries a pointer with the send signature but none for receive, so vchnl_recv has to be filled
// from elsewhere.
struct wulk_vchnl_if {
  wulk_status_code (*vchnl_recv)(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
  wulk_status_code (*vchnl_send)(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
};

struct wulk_sc_dev {
  // Sentinel of the list of pending cqp_commands_info records. Their link is their first field, so
  // an item taken from this list can be cast to the command, but the sentinel itself must not be.
  dalv_list_item cqp_cmd_head;
  dalv_spinlock cqp_lock;
  wulk_dev_uk dev_uk;
  wulk_dev_pestat dev_pestat;
  // Has 32 slots, as does vf_dev below. VF numbers travel as 32-bit values in the channel calls,
  // so an index must be checked against 32 before either array is used.
  dalv_dma_mem vf_fpm_query_buf[32];
  // The buffers are held under two addresses: the physical one is what a command hands to the
  // engine, and the pointer is what software reads and writes. Replacing a buffer means changing
  // both.
  UINT64 fpm_query_buf_pa;
  UINT64 fpm_commit_buf_pa;
  UINT64* fpm_query_buf;
  UINT64* fpm_commit_buf;
  void* back_dev;
  wulk_hw* hw;
  UINT8* db_addr;
  wulk_hmc_info* hmc_info;
  wulk_hmc_pble_info* pble_info;
  wulk_vfdev* vf_dev[32];
  wulk_sc_cqp* cqp;
  wulk_sc_aeq* aeq;
  // Queue ids are 32 bits wide in the queue records, so an id must be below 256 before it selects
  // a slot.
  wulk_sc_ceq* ceq[256];
  wulk_sc_cq* ccq;
  // The operation tables are reached through pointers to const, so a device can be given a
  // different table but no one changes an entry through the device.
  const wulk_cqp_ops* cqp_ops;
  const wulk_ccq_ops* ccq_ops;
  const wulk_ceq_ops* ceq_ops;
  const wulk_aeq_ops* aeq_ops;
  const wulk_pd_ops* iw_pd_ops;
  const wulk_priv_qp_ops* iw_priv_qp_ops;
  const wulk_priv_cq_ops* iw_priv_cq_ops;
  const wulk_mr_ops* mr_ops;
  const wulk_cqp_misc_ops* cqp_misc_ops;
  const wulk_hmc_ops* hmc_ops;
  wulk_vchnl_if vchnl_if;
  UINT32 ilq_count;
  dalv_virt_mem ilq_mem;
  wulk_puda_rsrc* ilq;
  UINT32 ieq_count;
  dalv_virt_mem ieq_mem;
  wulk_puda_rsrc* ieq;
  const wulk_vf_cqp_ops* iw_vf_cqp_ops;
  wulk_hmc_fpm_misc hmc_fpm_misc;
  UINT16 qs_handle;
  UINT32 debug_mask;
  UINT16 exception_lan_queue;
  UINT8 hmc_fn_id;
  BOOLEAN is_pf;
  UINT8 vf_id;
  // A command number is a UINT8 and can reach 255, so it needs a range check before it selects one
  // of these 31 counters. Adding commands beyond that number means enlarging the array.
  UINT64 cqp_cmd_stats[31];
  wulk_vchnl_vf_msg_buffer vchnl_vf_msg_buf;
  // A VF's request in flight (none between requests): a response is taken
  // only when its context names this record.
  wulk_virtchnl_req* vchnl_req;
};

// A VF's record on its PF: its HMC function and cache (the object table
// follows the record in the same allocation) and its FPM query buffer.
struct wulk_vfdev {
  wulk_sc_dev* pf_dev;
  dalv_virt_mem hmc_info_mem;
  wulk_dev_pestat dev_pestat;
  wulk_hmc_pble_info* pble_info;
  // Its hmc_obj points into the record's own allocation, so that table must not be freed by
  // itself, and a plain copy of the record would still point at the original's table.
  wulk_hmc_info hmc_info;
  wulk_vchnl_vf_msg_buffer vf_msg_buffer;
  UINT64 fpm_query_buf_pa;
  UINT64* fpm_query_buf;
  UINT32 vf_id;
  UINT32 msg_count;
  BOOLEAN pf_hmc_initialized;
  UINT16 pmf_index;
  UINT16 iw_vf_idx;
  BOOLEAN stats_initialized;
};

// Buffer addresses come in pairs, physical and virtual, and both must describe the same memory.
// The record holds bare pointers without allocation descriptors, so the caller remains the one
// able to free the buffers.
struct wulk_device_init_info {
  UINT64 fpm_query_buf_pa;
  UINT64 fpm_commit_buf_pa;
  UINT64* fpm_query_buf;
  UINT64* fpm_commit_buf;
  wulk_hw* hw;
  void* bar0;
  wulk_status_code (*vchnl_send)(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
  UINT16 qs_handle;
  UINT16 exception_lan_queue;
  UINT8 hmc_fn_id;
  BOOLEAN is_pf;
  UINT32 debug_mask;
};

struct wulk_sc_pd {
  UINT32 signature;
  UINT32 size;
  wulk_sc_dev* dev;
  // 16 bits here and in the STag and window arguments below, so widening it means changing those
  // records as well.
  UINT16 pd_id;
};

// ---------------------------------------------------------------------------
// The control queue pair.

// A segment-descriptor update: up to 11 command and data pairs.
struct update_sd_entry {
  UINT64 cmd;
  UINT64 data;
};

struct wulk_update_sds_info {
  // Must not exceed 11, the length of the entry array; a larger update has to be split over
  // several records.
  UINT32 cnt;
  UINT8 hmc_fn_id;
  // The eleven pairs take 176 bytes. With the count, the function number and padding the record is
  // 184 bytes, which makes it the largest argument in the command union.
  update_sd_entry entry[11];
};

using wulk_process_sds = wulk_status_code (*)(wulk_sc_dev* dev, wulk_update_sds_info* info);

// A command WQE: eight little-endian qwords.
struct wulk_cqp_sq_wqe {
  // A command takes 64 bytes, so slot 3 of the ring starts 192 bytes after the ring's base, in
  // both its physical and its virtual address.
  UINT64 buf[8];
};

struct wulk_sc_cqp {
  UINT32 signature;
  UINT32 size;
  UINT64 sq_pa;
  UINT64 host_ctx_pa;
  void* back_cqp;
  wulk_sc_dev* dev;
  // SD updates go through this pointer, so the way they are carried out can be chosen for one
  // control queue pair without changing the callers.
  wulk_process_sds process_cqp_sds;
  // The one DMA allocation described by the record itself. The ring and the host context appear as
  // bare addresses supplied through wulk_cqp_init_info, so releasing those is up to whoever
  // allocated them.
  dalv_dma_mem sdbuf;
  wulk_ring sq_ring;
  wulk_cqp_sq_wqe* sq_base;
  UINT64* host_ctx;
  // Holds the callers' scratch values, which do not travel with the ring's bookkeeping. It needs
  // as many elements as the ring has slots, and a slot must not be reused before its value has
  // been handed back in a completion.
  UINT64* scratch_array;
  UINT32 cqp_id;
  UINT32 sq_size;
  UINT32 hw_sq_size;
  UINT8 struct_ver;
  // Kept as state because it cannot be worked out from the ring: head and tail come back to the
  // same values on each lap, so they do not tell one lap from the next. Code that resets the ring
  // has to reset this too.
  BOOLEAN polarity;
  BOOLEAN en_datacenter_tcp;
  UINT8 hmc_profile;
  UINT8 enabled_vf_count;
  UINT8 timeout_count;
};

struct wulk_cqp_init_info {
  UINT64 cqp_compl_ctx;
  UINT64 host_ctx_pa;
  UINT64 sq_pa;
  wulk_sc_dev* dev;
  wulk_cqp_sq_wqe* sq;
  UINT64* host_ctx;
  UINT64* scratch_array;
  UINT32 sq_size;
  UINT8 struct_ver;
  BOOLEAN en_datacenter_tcp;
  UINT8 hmc_profile;
  UINT8 enabled_vf_count;
};

// scratch is what ties a completion to the command that asked for it. The codes and op_ret_val are
// read together with error, since a returned value means something different once the command has
// failed.
struct wulk_ccq_cqe_info {
  wulk_sc_cqp* cqp;
  UINT64 scratch;
  UINT32 op_ret_val;
  UINT16 maj_err_code;
  UINT16 min_err_code;
  UINT8 op_code;
  BOOLEAN error;
};

// ---------------------------------------------------------------------------
// Completion queues, event queues, the asynchronous event queue.

struct wulk_cq_poll_info;

enum wulk_completion_notify : UINT32 {
  IW_CQ_COMPL_EVENT = 0,
  IW_CQ_COMPL_SOLICITED = 1,
};

struct wulk_cq_ops {
  wulk_status_code (*iw_cq_request_notification)(wulk_cq_uk* cq,
                                                 wulk_completion_notify cq_notify);
  wulk_status_code (*iw_cq_poll_completion)(wulk_cq_uk* cq, wulk_cq_poll_info* info,
                                            BOOLEAN post_cq);
  // The count is a UINT8, so one call can return at most 255 entries; a larger number has to be
  // returned in steps.
  wulk_status_code (*iw_cq_post_entries)(wulk_cq_uk* cq, UINT8 count);
  wulk_status_code (*iw_cq_clean)(void* queue, wulk_cq_uk* cq);
};

struct wulk_cq_uk {
  UINT32 signature;
  void* cq_base;
  UINT32* cqe_alloc_reg;
  UINT64* shadow_area;
  UINT32 cq_id;
  UINT32 cq_size;
  wulk_ring cq_ring;
  UINT8 polarity;
  BOOLEAN avoid_mem_cflct;
  wulk_cq_ops ops;
};

struct wulk_sc_cq {
  // First on purpose: a pointer to the privileged record is also a pointer to the user-level part,
  // and the tag in that part is then the first word of the whole record.
  wulk_cq_uk cq_uk;
  UINT64 cq_pa;
  UINT64 shadow_area_pa;
  wulk_sc_dev* dev;
  void* pbl_list;
  void* back_cq;
  UINT32 ceq_id;
  UINT32 shadow_read_threshold;
  BOOLEAN ceqe_mask;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  UINT8 cq_type;
  BOOLEAN ceq_id_valid;
  BOOLEAN tph_en;
  UINT8 tph_val;
  UINT32 first_pm_pbl_idx;
  BOOLEAN check_overflow;
};

struct wulk_ccq_init_info {
  UINT64 cq_pa;
  UINT64 shadow_area_pa;
  wulk_sc_dev* dev;
  void* cq_base;
  UINT64* shadow_area;
  void* pbl_list;
  UINT32 num_elem;
  UINT32 ceq_id;
  UINT32 shadow_read_threshold;
  BOOLEAN ceqe_mask;
  // Tells whether ceq_id counts. Queue 0 is a real id, so an id of zero cannot stand for no event
  // queue.
  BOOLEAN ceq_id_valid;
  BOOLEAN tph_en;
  UINT8 tph_val;
  BOOLEAN avoid_mem_cflct;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  UINT32 first_pm_pbl_idx;
};

using wulk_ceqe = UINT64;

struct wulk_sc_ceq {
  UINT32 signature;
  UINT32 size;
  UINT64 ceq_elem_pa;
  wulk_sc_dev* dev;
  wulk_ceqe* ceqe_base;
  void* pbl_list;
  UINT32 ceq_id;
  UINT32 elem_cnt;
  wulk_ring ceq_ring;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  BOOLEAN tph_en;
  UINT8 tph_val;
  UINT32 first_pm_pbl_idx;
  // Carries the lap state across wraps of ceq_ring, which the indexes alone do not show. It must
  // change exactly when the ring index returns to 0.
  BOOLEAN polarity;
};

struct wulk_ceq_init_info {
  UINT64 ceqe_pa;
  wulk_sc_dev* dev;
  UINT64* ceqe_base;
  void* pbl_list;
  UINT32 elem_cnt;
  UINT32 ceq_id;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  BOOLEAN tph_en;
  UINT8 tph_val;
  UINT32 first_pm_pbl_idx;
};

struct wulk_sc_aeqe {
  // An entry is 16 bytes, twice the size of a wulk_ceqe, so the two event rings need different
  // amounts of memory for the same elem_cnt.
  UINT64 buf[2];
};

struct wulk_sc_aeq {
  UINT32 signature;
  UINT32 size;
  UINT64 aeq_elem_pa;
  wulk_sc_dev* dev;
  wulk_sc_aeqe* aeqe_base;
  void* pbl_list;
  UINT32 elem_cnt;
  wulk_ring aeq_ring;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  UINT32 first_pm_pbl_idx;
  BOOLEAN polarity;
};

struct wulk_aeq_init_info {
  UINT64 aeq_elem_pa;
  wulk_sc_dev* dev;
  // Typed UINT32* here but wulk_sc_aeqe* in the queue record, so it has to be converted before it
  // is indexed: one step moves 4 bytes here and 16 bytes there.
  UINT32* aeqe_base;
  void* pbl_list;
  UINT32 elem_cnt;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  UINT32 first_pm_pbl_idx;
};

struct wulk_aeqe_info {
  UINT64 compl_ctx;
  // One field for two separate id spaces. The qp and cq flags below say which one applies, so they
  // have to be examined before the number is used to look anything up.
  UINT32 qp_cq_id;
  UINT16 ae_id;
  UINT16 wqe_idx;
  UINT8 tcp_state;
  UINT8 iwarp_state;
  BOOLEAN qp;
  BOOLEAN cq;
  BOOLEAN sq;
  BOOLEAN in_rdrsp_wr;
  BOOLEAN out_rdrsp;
  UINT8 q2_data_written;
  BOOLEAN aeqe_overflow;
};

// ---------------------------------------------------------------------------
// Queue pairs: the user-level part and the privileged record.

struct wulk_post_sq_info;
struct wulk_post_rq_info;

// The builders for the send queue take post_sq, while iw_post_receive does not. iw_qp_post_wr
// takes nothing but the queue pair, so a caller can build several requests with post_sq false and
// then announce them with one call.
struct wulk_qp_uk_ops {
  void (*iw_qp_post_wr)(wulk_qp_uk* qp);
  void (*iw_qp_ring_push_db)(wulk_qp_uk* qp, UINT32 wqe_idx);
  wulk_status_code (*iw_rdma_write)(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq);
  wulk_status_code (*iw_rdma_read)(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN inv_stag,
                                   BOOLEAN post_sq);
  wulk_status_code (*iw_send)(wulk_qp_uk* qp, wulk_post_sq_info* info, UINT32 stag_to_inv,
                              BOOLEAN post_sq);
  wulk_status_code (*iw_inline_rdma_write)(wulk_qp_uk* qp, wulk_post_sq_info* info,
                                           BOOLEAN post_sq);
  wulk_status_code (*iw_inline_send)(wulk_qp_uk* qp, wulk_post_sq_info* info, UINT32 stag_to_inv,
                                     BOOLEAN post_sq);
  wulk_status_code (*iw_stag_local_invalidate)(wulk_qp_uk* qp, wulk_post_sq_info* info,
                                               BOOLEAN post_sq);
  wulk_status_code (*iw_mw_bind)(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq);
  wulk_status_code (*iw_post_receive)(wulk_qp_uk* qp, wulk_post_rq_info* info);
  wulk_status_code (*iw_post_nop)(wulk_qp_uk* qp, UINT64 wr_id, BOOLEAN signaled,
                                  BOOLEAN post_sq);
};

// One 32-byte slot of a queue pair's ring.
struct wulk_qp_quanta {
  // The ring is addressed in slots of 32 bytes: slot 5 starts at byte 160. A request needing 64
  // bytes takes two adjoining slots, so the number of slots is not the number of requests that
  // fit.
  UINT64 elem[4];
};

struct wulk_qp_uk {
  UINT32 signature;
  wulk_qp_quanta* sq_base;
  wulk_qp_quanta* rq_base;
  UINT32* wqe_alloc_reg;
  // Work request ids are kept by software in these two arrays, apart from the rings. An entry has
  // to survive until its request completes, since that is when the id is needed again.
  UINT64* sq_wrid_array;
  UINT64* rq_wrid_array;
  UINT64* shadow_area;
  UINT32* push_db;
  UINT64* push_wqe;
  wulk_ring sq_ring;
  wulk_ring rq_ring;
  wulk_ring initial_ring;
  UINT32 qp_id;
  UINT32 sq_size;
  UINT32 rq_size;
  wulk_qp_uk_ops ops;
  BOOLEAN use_srq;
  UINT8 swqe_polarity;
  UINT8 swqe_polarity_deferred;
  UINT8 rwqe_polarity;
  UINT8 rq_wqe_size;
  UINT8 rq_wqe_size_multiplier;
  UINT8 max_sq_frag_cnt;
  UINT8 max_rq_frag_cnt;
  BOOLEAN deferred_flag;
};

// The exception path's partial-PDU state, which this system does not keep.
struct wulk_pfpdu {};

struct wulk_sc_qp {
  // First so that a pointer to this record also serves as a pointer to the user-level part, with
  // the tag in the record's first word.
  wulk_qp_uk qp_uk;
  UINT64 sq_pa;
  UINT64 rq_pa;
  UINT64 hw_host_ctx_pa;
  UINT64 shadow_area_pa;
  UINT64 q2_pa;
  wulk_sc_dev* dev;
  wulk_sc_pd* pd;
  UINT64* hw_host_ctx;
  void* llp_stream_handle;
  void* back_qp;
  wulk_pfpdu pfpdu;
  UINT32* q2_buf;
  UINT64 qp_compl_ctx;
  UINT16 qs_handle;
  UINT16 exception_lan_queue;
  UINT16 push_idx;
  UINT8 sq_tph_val;
  UINT8 rq_tph_val;
  UINT8 qp_state;
  UINT8 qp_type;
  // Eight bits cannot hold a ring size above 255, while the sizes in qp_uk are 32-bit counts. The
  // two must not be assigned to each other unconverted.
  UINT8 hw_sq_size;
  UINT8 hw_rq_size;
  BOOLEAN sq_tph_en;
  BOOLEAN rq_tph_en;
  BOOLEAN rcv_tph_en;
  BOOLEAN xmit_tph_en;
  BOOLEAN virtual_map;
  BOOLEAN flush_sq;
  BOOLEAN flush_rq;
};

// ---------------------------------------------------------------------------
// The arguments of the control commands.

struct wulk_create_qp_info {
  UINT8 next_iwarp_state;
  BOOLEAN ord_valid;
  BOOLEAN tcp_ctx_valid;
  BOOLEAN cq_num_valid;
  BOOLEAN static_rsrc;
  BOOLEAN arp_cache_idx_valid;
};

// The flags decide which of the values take part: new_mss goes with mss_change, for instance. A
// zeroed record therefore requests no optional change, and a caller sets a value and its flag
// together.
struct wulk_modify_qp_info {
  UINT64 rx_win0;
  UINT64 rx_win1;
  UINT16 new_mss;
  UINT8 next_iwarp_state;
  UINT8 termlen;
  BOOLEAN ord_valid;
  BOOLEAN tcp_ctx_valid;
  BOOLEAN cq_num_valid;
  BOOLEAN static_rsrc;
  BOOLEAN arp_cache_idx_valid;
  BOOLEAN reset_tcp_conn;
  BOOLEAN remove_hash_idx;
  BOOLEAN dont_send_term;
  BOOLEAN dont_send_fin;
  BOOLEAN cached_var_valid;
  BOOLEAN mss_change;
  BOOLEAN force_loopback;
};

// The send and receive sides have their own flag and their own pair of codes, so one command can
// flush either side or both.
struct wulk_qp_flush_info {
  UINT16 sq_minor_code;
  UINT16 sq_major_code;
  UINT16 rq_minor_code;
  UINT16 rq_major_code;
  UINT16 ae_code;
  UINT8 ae_source;
  BOOLEAN sq;
  BOOLEAN rq;
  BOOLEAN userflushcode;
  BOOLEAN generate_ae;
};

struct wulk_upload_context_info {
  UINT64 buf_pa;
  BOOLEAN freeze_qp;
  BOOLEAN raw_format;
  UINT32 qp_id;
  UINT8 qp_type;
};

struct wulk_modify_cq_info {
  UINT64 cq_pa;
  void* cq_base;
  void* pbl_list;
  UINT32 ceq_id;
  UINT32 cq_size;
  UINT32 shadow_read_threshold;
  BOOLEAN virtual_map;
  UINT8 pbl_chunk_size;
  BOOLEAN check_overflow;
  BOOLEAN cq_resize;
  BOOLEAN ceq_change;
  // Says that check_overflow carries a new setting. FALSE is a legitimate setting, so without this
  // flag turning the check off would look the same as leaving it alone.
  BOOLEAN check_overflow_change;
  UINT32 first_pm_pbl_idx;
  BOOLEAN ceq_valid;
};

struct wulk_allocate_stag_info {
  UINT64 total_len;
  UINT32 chunk_size;
  UINT32 stag_idx;
  UINT32 page_size;
  UINT16 pd_id;
  UINT16 access_rights;
  BOOLEAN remote_access;
  // hmc_fcn_index counts when this is set. Zero is a possible function number, so the index cannot
  // signal its own absence.
  BOOLEAN use_hmc_fcn_index;
  UINT8 hmc_fcn_index;
  BOOLEAN use_pf_rid;
};

enum wulk_addressing_type : UINT32 {
  // Decides what a tagged offset is measured from. For a region at 0x70001000, byte 0x800 is
  // offset 0x800 when zero based and 0x70001800 when based on the virtual address.
  WULK_ADDR_TYPE_ZERO_BASED = 0,
  WULK_ADDR_TYPE_VA_BASED = 1,
};

struct wulk_reg_ns_stag_info {
  UINT64 reg_addr_pa;
  UINT64 fbo;
  void* va;
  UINT64 total_len;
  UINT32 page_size;
  UINT32 chunk_size;
  UINT32 first_pm_pbl_index;
  wulk_addressing_type addr_type;
  UINT32 stag_idx;
  UINT16 access_rights;
  UINT16 pd_id;
  // The low 8 bits of the STag, with stag_idx above them: index 0x1234 and key 0x56 make 0x123456.
  // Changing the key gives a new STag for the same entry, so peers holding the old one no longer
  // match.
  UINT8 stag_key;
  BOOLEAN use_hmc_fcn_index;
  UINT8 hmc_fcn_index;
  BOOLEAN use_pf_rid;
};

struct wulk_register_shared_stag {
  void* va;
  wulk_addressing_type addr_type;
  UINT32 new_stag_idx;
  UINT32 parent_stag_idx;
  UINT32 access_rights;
  UINT16 pd_id;
  UINT8 new_stag_key;
};

struct wulk_dealloc_stag_info {
  UINT32 stag_idx;
  UINT16 pd_id;
  BOOLEAN mr;
  BOOLEAN dealloc_pbl;
};

struct wulk_add_arp_cache_entry_info {
  UINT8 mac_addr[6];
  UINT32 reach_max;
  UINT16 arp_index;
  BOOLEAN permanent;
};

struct wulk_local_mac_ipaddr_entry_info {
  UINT8 mac_addr[6];
  UINT8 entry_idx;
};

struct wulk_apbvt_info {
  UINT16 port;
  BOOLEAN add;
};

struct wulk_cqp_manage_push_page_info {
  UINT32 push_idx;
  UINT16 qs_handle;
  UINT8 free_page;
};

enum wulk_quad_hash_manage_type : UINT32 {
  // Delete is zero, so a zeroed wulk_qhash_table_info asks for a removal; manage has to be set
  // explicitly for anything else.
  WULK_QHASH_MANAGE_TYPE_DELETE = 0,
  WULK_QHASH_MANAGE_TYPE_ADD = 1,
  WULK_QHASH_MANAGE_TYPE_MODIFY = 2,
};

enum wulk_quad_entry_type : UINT32 {
  // Starts at 1, so zero names no entry kind and a record whose entry_type was left unset can be
  // recognised.
  WULK_QHASH_TYPE_TCP_ESTABLISHED = 1,
  WULK_QHASH_TYPE_TCP_SYN = 2,
};

struct wulk_qhash_table_info {
  wulk_quad_hash_manage_type manage;
  wulk_quad_entry_type entry_type;
  BOOLEAN vlan_valid;
  BOOLEAN ipv4_valid;
  UINT8 mac_addr[6];
  UINT16 vlan_id;
  UINT16 qs_handle;
  UINT32 qp_num;
  // Four words hold an IPv6 address, while an IPv4 address needs one. ipv4_valid tells which form
  // is present, and it applies to both addresses.
  UINT32 dest_ip[4];
  UINT32 src_ip[4];
  UINT32 dest_port;
  UINT32 src_port;
};

// A VF's PBLE backing pages, handed to the engine.
struct wulk_manage_vf_pble_info {
  UINT32 sd_index;
  // One sd_index covers the whole run, and an SD has 512 PDs, so first_pd_index + pd_entry_cnt
  // must not pass 512: first 500 with count 12 ends at PD 511. A run going on into the next SD
  // needs another record.
  UINT16 first_pd_index;
  UINT16 pd_entry_cnt;
  UINT8 inv_pd_ent;
  UINT64 pd_pl_pba;
};

// A VF's HMC function to give or take back, with the caller's completion.
struct wulk_hmc_fcn_info {
  void (*callback_fcn)(wulk_sc_dev* dev, void* cqp_callback_param, wulk_ccq_cqe_info* info);
  // Passed to the callback untouched, so whatever it points at must stay alive until the
  // completion has been delivered.
  void* cqp_callback_param;
  UINT32 vf_id;
  UINT16 iw_vf_idx;
  BOOLEAN free_fcn;
};

// ---------------------------------------------------------------------------
// The command dispatcher: a command by number with its arguments. Each
// argument record ends with the scratch value the completion hands back.

// The FPM query's and commit's arguments.
struct cqp_fpm_values_info {
  wulk_sc_cqp* cqp;
  void* fpm_values_va;
  UINT64 fpm_values_pa;
  UINT8 hmc_fn_id;
  UINT64 scratch;
};

// The command number in the enclosing record tells which member is live; the union has no tag of
// its own. Scratch lies at a different offset in different members, at byte 8 in ceq_destroy but
// at 192 in update_pe_sds, so it must be reached through the right member.
union cqp_info {
  struct {
    wulk_sc_cqp* cqp;
    UINT8 entry_idx;
    UINT8 ignore_ref_count;
    UINT64 scratch;
  } del_local_mac_ipaddr_entry;
  struct {
    wulk_sc_ceq* ceq;
    UINT64 scratch;
  } ceq_destroy;
  struct {
    wulk_sc_aeq* aeq;
    UINT64 scratch;
  } aeq_destroy;
  struct {
    wulk_sc_cqp* cqp;
    UINT16 arp_index;
    UINT64 scratch;
  } del_arp_cache_entry;
  struct {
    wulk_sc_cqp* cqp;
    wulk_apbvt_info info;
    UINT64 scratch;
  } manage_apbvt_entry;
  struct {
    wulk_sc_ceq* ceq;
    UINT64 scratch;
  } ceq_create;
  struct {
    wulk_sc_aeq* aeq;
    UINT64 scratch;
  } aeq_create;
  // Takes no index, whereas adding and deleting an entry both name one. The allocation therefore
  // has to complete before the add command can be filled in.
  struct {
    wulk_sc_cqp* cqp;
    UINT64 scratch;
  } alloc_local_mac_ipaddr_entry;
  struct {
    wulk_sc_cqp* cqp;
    wulk_local_mac_ipaddr_entry_info info;
    UINT64 scratch;
  } add_local_mac_ipaddr_entry;
  struct {
    wulk_sc_cqp* cqp;
    wulk_qhash_table_info info;
    UINT64 scratch;
  } manage_qhash_table_entry;
  struct {
    wulk_sc_qp* qp;
    wulk_modify_qp_info info;
    UINT64 scratch;
  } qp_modify;
  struct {
    wulk_sc_dev* dev;
    wulk_upload_context_info info;
    UINT64 scratch;
  } qp_upload_context;
  struct {
    wulk_sc_cq* cq;
    BOOLEAN check_overflow;
    UINT64 scratch;
  } cq_create;
  struct {
    wulk_sc_cq* cq;
    UINT64 scratch;
  } cq_destroy;
  struct {
    wulk_sc_qp* qp;
    wulk_create_qp_info info;
    UINT64 scratch;
  } qp_create;
  struct {
    wulk_sc_qp* qp;
    BOOLEAN remove_hash_idx;
    BOOLEAN ignore_mw_bnd;
    UINT64 scratch;
  } qp_destroy;
  struct {
    wulk_sc_dev* dev;
    wulk_allocate_stag_info info;
    UINT64 scratch;
  } alloc_stag;
  struct {
    wulk_sc_dev* dev;
    wulk_reg_ns_stag_info info;
    UINT64 scratch;
  } mr_reg_non_shared;
  struct {
    wulk_sc_dev* dev;
    wulk_dealloc_stag_info info;
    UINT64 scratch;
  } dealloc_stag;
  struct {
    wulk_sc_dev* dev;
    UINT32 mw_stag_index;
    UINT16 pd_id;
    UINT64 scratch;
  } mw_alloc;
  struct {
    wulk_sc_qp* qp;
    wulk_qp_flush_info info;
    UINT64 scratch;
  } qp_flush_wqes;
  struct {
    wulk_sc_cqp* cqp;
    wulk_add_arp_cache_entry_info info;
    UINT64 scratch;
  } add_arp_cache_entry;
  struct {
    wulk_sc_cqp* cqp;
    wulk_cqp_manage_push_page_info info;
    UINT64 scratch;
  } manage_push_page;
  struct {
    wulk_sc_dev* dev;
    wulk_update_sds_info info;
    UINT64 scratch;
  } update_pe_sds;
  struct {
    wulk_sc_dev* dev;
    wulk_hmc_fcn_info info;
    UINT64 scratch;
  } manage_hmc_pm;
  // One layout serves both suspending and resuming; the command number alone tells them apart.
  struct {
    wulk_sc_cqp* cqp;
    wulk_sc_qp* qp;
    UINT64 scratch;
  } suspend_resume;
  struct {
    wulk_sc_cqp* cqp;
    wulk_manage_vf_pble_info info;
    UINT64 scratch;
  } manage_vf_pble_bp;
  cqp_fpm_values_info query_fpm_values;
  cqp_fpm_values_info commit_fpm_values;
};

// The info records are embedded by value, so a command can wait in the list after its caller's own
// copies are gone. The dev, cqp, qp, cq, ceq and aeq members are plain pointers, and what they
// point at must outlive the command.
struct cqp_commands_info {
  dalv_list_item cqp_cmd_entry;
  UINT8 cqp_cmd;
  UINT8 post_sq;
  cqp_info in;
};

// The pending list links records by their first field; every argument
// record ends with its scratch.
static_assert(offsetof(cqp_commands_info, cqp_cmd_entry) == 0);
static_assert(offsetof(cqp_commands_info, cqp_cmd) == sizeof(dalv_list_item));
static_assert(offsetof(cqp_commands_info, post_sq) == offsetof(cqp_commands_info, cqp_cmd) + 1);
// Two 8-byte links and two single bytes make 18, rounded up to 24 for the union's 8-byte
// alignment. It holds for 64-bit pointers; with 32-bit ones the offset would be 16 and the build
// would stop here.
static_assert(offsetof(cqp_commands_info, in) == 24);
// The union is as large as its biggest member: 8 for the device pointer, 184 for the info and 8
// for scratch make 200 bytes. An argument record that outgrows this fails the build instead of
// silently enlarging each queued command.
static_assert(sizeof(cqp_info) == sizeof(cqp_info::update_pe_sds), "the SD update is the largest");
// decltype names the type of an unnamed struct, which offsetof needs. Requiring the end of scratch
// to equal the size of the struct rules out both a later field and trailing padding. In
// ceq_destroy, 8 + 8 equals 16. A new union member needs its own line below, as nothing checks the
// list for completeness.
#define WULK_SCRATCH_LAST(member)                                                            \
  static_assert(offsetof(decltype(cqp_info::member), scratch) + sizeof(UINT64) ==           \
                sizeof(cqp_info::member))
WULK_SCRATCH_LAST(del_local_mac_ipaddr_entry);
WULK_SCRATCH_LAST(ceq_destroy);
WULK_SCRATCH_LAST(aeq_destroy);
WULK_SCRATCH_LAST(del_arp_cache_entry);
WULK_SCRATCH_LAST(manage_apbvt_entry);
WULK_SCRATCH_LAST(ceq_create);
WULK_SCRATCH_LAST(aeq_create);
WULK_SCRATCH_LAST(alloc_local_mac_ipaddr_entry);
WULK_SCRATCH_LAST(add_local_mac_ipaddr_entry);
WULK_SCRATCH_LAST(manage_qhash_table_entry);
WULK_SCRATCH_LAST(qp_modify);
WULK_SCRATCH_LAST(qp_upload_context);
WULK_SCRATCH_LAST(cq_create);
WULK_SCRATCH_LAST(cq_destroy);
WULK_SCRATCH_LAST(qp_create);
WULK_SCRATCH_LAST(qp_destroy);
WULK_SCRATCH_LAST(alloc_stag);
WULK_SCRATCH_LAST(mr_reg_non_shared);
WULK_SCRATCH_LAST(dealloc_stag);
WULK_SCRATCH_LAST(mw_alloc);
WULK_SCRATCH_LAST(qp_flush_wqes);
WULK_SCRATCH_LAST(add_arp_cache_entry);
WULK_SCRATCH_LAST(manage_push_page);
WULK_SCRATCH_LAST(update_pe_sds);
WULK_SCRATCH_LAST(manage_hmc_pm);
WULK_SCRATCH_LAST(suspend_resume);
WULK_SCRATCH_LAST(manage_vf_pble_bp);
// The query and the commit share one named type, with scratch at byte 32 of 40. They are still
// checked separately, so giving one of them its own type later keeps the rule enforced.
WULK_SCRATCH_LAST(query_fpm_values);
WULK_SCRATCH_LAST(commit_fpm_values);
#undef WULK_SCRATCH_LAST
