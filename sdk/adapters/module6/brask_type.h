// The switch-host family's shared hardware code: the hardware record
// brask_hw with its operation tables, the mailbox and message-table records,
// the statistics records and the shared code's status values. Records keep
// their fields in the order the family gives them.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Status values of the shared code: 0 success, small negative failures.
typedef INT32 BRASK_STATUS;

// Tests compare with this value rather than check the sign: BRASK_OP_NOT_AVAILABLE is 0x7FFFFFFF,
// a positive number, so a test for "below zero" would let an empty slot pass as success.
constexpr BRASK_STATUS BRASK_SUCCESS = 0;
constexpr BRASK_STATUS BRASK_STATUS_UNSUPPORTED_DEVICE = -1;
constexpr BRASK_STATUS BRASK_STATUS_BAD_PARAMETER = -2;
// brask_init_hw_vf returns this when queue 0's controls read all ones, and sets max_queues to 0
// with it.
constexpr BRASK_STATUS BRASK_STATUS_NO_QUEUES = -3;
// Not a full stop for the callers: brask_stop_hw_vf still rewrites the queue registers after it,
// and brask_reset_hw_vf counts it and resets anyway.
constexpr BRASK_STATUS BRASK_STATUS_QUEUES_PENDING = -4;
constexpr BRASK_STATUS BRASK_STATUS_RESET_REQUESTED = -5;
constexpr BRASK_STATUS BRASK_STATUS_DMA_PENDING = -6;
constexpr BRASK_STATUS BRASK_STATUS_RESET_FAILED = -7;
constexpr BRASK_STATUS BRASK_STATUS_BAD_MAC_ADDRESS = -8;
constexpr BRASK_STATUS BRASK_STATUS_TEST_MISMATCH = -9;
// The mailbox engine's failures.
constexpr BRASK_STATUS BRASK_MBX_NOT_AVAILABLE = -511;
// The mailbox codes keep to -511 to -497, clear of the -1 to -9 above, so the number alone tells
// which layer failed.
constexpr BRASK_STATUS BRASK_MBX_FIFO_FULL = -509;
constexpr BRASK_STATUS BRASK_MBX_BAD_TAIL = -507;
constexpr BRASK_STATUS BRASK_MBX_BAD_HEAD = -506;
constexpr BRASK_STATUS BRASK_MBX_BAD_VERSION = -504;
constexpr BRASK_STATUS BRASK_MBX_BAD_TYPE = -503;
constexpr BRASK_STATUS BRASK_MBX_BAD_SIZE = -501;
constexpr BRASK_STATUS BRASK_MBX_BUSY = -500;
constexpr BRASK_STATUS BRASK_MBX_RESERVED_SET = -498;
constexpr BRASK_STATUS BRASK_MBX_BAD_CRC = -497;
// An empty operation slot.
constexpr BRASK_STATUS BRASK_OP_NOT_AVAILABLE = 0x7FFFFFFF;

// ---------------------------------------------------------------------------
// Enumerations.

enum brask_mac_type : UINT32 {
  // Valid types lie below brask_num_macs, which is a bound and not a type.
  brask_mac_unknown = 0,
  brask_mac_pf = 1,
  brask_mac_vf = 2,
  brask_num_macs = 3,
};

enum brask_bus_speed : UINT32 {
  // The values are the PCIe transfer rates in MT/s, so 2.5 GT/s is 2500. The reserved value sits
  // one past the highest rate and so cannot be mistaken for one.
  brask_bus_speed_unknown = 0,
  brask_bus_speed_2500 = 2500,
  brask_bus_speed_5000 = 5000,
  brask_bus_speed_8000 = 8000,
  brask_bus_speed_reserved = 8001,
};

enum brask_bus_width : UINT32 {
  // The value is the lane count itself, with 9 as the out-of-range mark after x8.
  brask_bus_width_unknown = 0,
  brask_bus_width_pcie_x1 = 1,
  brask_bus_width_pcie_x2 = 2,
  brask_bus_width_pcie_x4 = 4,
  brask_bus_width_pcie_x8 = 8,
  brask_bus_width_reserved = 9,
};

enum brask_bus_payload : UINT32 {
  // Codes, not bytes: a known code n stands for 128 << (n - 1), so code 3 gives 128 << 2 = 512.
  brask_bus_payload_unknown = 0,
  brask_bus_payload_128 = 1,
  brask_bus_payload_256 = 2,
  brask_bus_payload_512 = 3,
  brask_bus_payload_reserved = 4,
};

enum brask_mbx_state : UINT32 {
  // Zero, so a zero-filled mailbox record reads as closed.
  BRASK_STATE_CLOSED = 0,
  BRASK_STATE_CONNECT = 1,
  BRASK_STATE_OPEN = 2,
  BRASK_STATE_DISCONNECT = 3,
};

enum brask_tlv_type : UINT32 {
  // Types run from 0 to 6; BRASK_TLV_MAX_TYPE is the first value out of range. Zero is a real type
  // here, so a zeroed schema row is not an empty one.
  BRASK_TLV_NULL_STRING = 0,
  BRASK_TLV_MAC_ADDR = 1,
  BRASK_TLV_BOOL = 2,
  BRASK_TLV_UNSIGNED = 3,
  BRASK_TLV_SIGNED = 4,
  BRASK_TLV_LE_STRUCT = 5,
  BRASK_TLV_NESTED = 6,
  BRASK_TLV_MAX_TYPE = 7,
};

// Declared ahead because the handler type and the operation tables take pointers to both records
// before either is defined.
struct brask_hw;
struct brask_mbx_info;

// ---------------------------------------------------------------------------
// Message tables.

// The id that ends a schema or a message table.
constexpr UINT32 BRASK_TLV_ID_LAST = 0xFFFFFFFF;
// Attribute ids of a message.
constexpr UINT32 BRASK_TLV_MAX_ATTR_ID = 31;
// One more than the highest attribute id, so a results array of this length has a slot for ids 0
// to 31.
constexpr UINT32 BRASK_TLV_RESULTS = 32;

// One row of a message's schema. The row array carries no length, so a list without its closing
// BRASK_TLV_ID_LAST row has no end.
struct brask_tlv_attr {
  UINT32 id;
  brask_tlv_type type;
  UINT16 len;
};

// results is indexed by attribute id, not by position in the message. A null entry means the
// attribute was not sent, as brask_msg_lport_state_vf reads it.
typedef BRASK_STATUS (*brask_msg_handler)(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);

// Ties a message id to its schema and its handler. The schema is held by pointer, so it must live
// as long as the table does.
struct brask_msg_data {
  UINT32 id;
  const brask_tlv_attr* attr;
  brask_msg_handler func;
};

// ---------------------------------------------------------------------------
// Mailboxes.

struct brask_mbx_fifo {
  // The FIFO has no storage of its own: a mailbox's words are in the buffer array at the end of
  // brask_mbx_info. A plain copy of that record would therefore leave this pointer on the source's
  // words.
  UINT32* buffer;
  UINT16 head;
  UINT16 tail;
  UINT16 size;
};

struct brask_mbx_ops {
  BRASK_STATUS (*connect)(brask_hw* hw, brask_mbx_info* mbx);
  void (*disconnect)(brask_hw* hw, brask_mbx_info* mbx);
  // The ready and complete tests get no brask_hw, so they answer from the mailbox record they are
  // given.
  BOOLEAN (*rx_ready)(brask_mbx_info* mbx);
  BOOLEAN (*tx_ready)(brask_mbx_info* mbx, UINT16 len);
  BOOLEAN (*tx_complete)(brask_mbx_info* mbx);
  BRASK_STATUS (*enqueue_tx)(brask_hw* hw, brask_mbx_info* mbx, const UINT32* msg);
  BRASK_STATUS (*process)(brask_hw* hw, brask_mbx_info* mbx);
  BRASK_STATUS (*register_handlers)(brask_mbx_info* mbx, const brask_msg_data* data);
};

// Words of a mailbox's FIFOs: transmit first, then receive.
constexpr UINT16 BRASK_MBX_TX_BUFFER_SIZE = 512;
constexpr UINT16 BRASK_MBX_RX_BUFFER_SIZE = 128;
// 512 + 128 = 640 words, or 2560 bytes, inside each mailbox record.
constexpr UINT32 BRASK_MBX_BUFFER_SIZE = BRASK_MBX_TX_BUFFER_SIZE + BRASK_MBX_RX_BUFFER_SIZE;

// One mailbox's whole state. brask_hw embeds one for the function itself, and brask_vf_info embeds
// another for a virtual function, so the same operations serve both by taking the mailbox as an
// argument.
struct brask_mbx_info {
  brask_mbx_ops ops;
  const brask_msg_data* msg_data;
  brask_mbx_fifo rx;
  brask_mbx_fifo tx;
  UINT32 timeout;
  UINT32 usec_delay;
  UINT32 mbx_reg;
  UINT32 mbmem_reg;
  UINT32 mbx_lock;
  UINT32 mbx_hdr;
  UINT16 max_size;
  UINT16 mbmem_len;
  UINT16 tail;
  UINT16 tail_len;
  UINT16 pulled;
  UINT16 head;
  UINT16 head_len;
  UINT16 pushed;
  UINT16 local;
  UINT16 remote;
  brask_mbx_state state;
  INT32 test_result;
  UINT64 tx_busy;
  UINT64 tx_dropped;
  UINT64 tx_messages;
  UINT64 tx_dwords;
  UINT64 tx_mbmem_pulled;
  UINT64 rx_messages;
  UINT64 rx_dwords;
  UINT64 rx_mbmem_pushed;
  UINT64 rx_parse_err;
  UINT32 buffer[BRASK_MBX_BUFFER_SIZE];
};

// ---------------------------------------------------------------------------
// Statistics.

struct brask_hw_stat {
  UINT64 count;
  UINT32 base_l;
  UINT32 base_h;
};

// Kept apart from the device-wide counters so that it can be passed alone: the virtual function's
// statistics update just this array.
struct brask_hw_stats_q {
  brask_hw_stat tx_bytes;
  brask_hw_stat tx_packets;
  brask_hw_stat rx_bytes;
  brask_hw_stat rx_packets;
  brask_hw_stat rx_drops;
};

// Length of the per-queue statistics array. max_queues is a separate 16-bit count, which is why
// StatsQueues in brask_vf.cpp clamps it to this before indexing.
constexpr UINT32 BRASK_MAX_QUEUES = 128;

struct brask_hw_stats {
  brask_hw_stat timeout;
  brask_hw_stat ur;
  brask_hw_stat ca;
  brask_hw_stat um;
  brask_hw_stat xec;
  brask_hw_stat vlan_drop;
  brask_hw_stat loopback_drop;
  brask_hw_stat nodesc_drop;
  brask_hw_stats_q q[BRASK_MAX_QUEUES];
};
// 8 device counters and 128 queues of 5 make 648 records of 16 bytes (an 8-byte count and two
// 4-byte words), which is 10368. A new field or any padding breaks the build here.
static_assert(sizeof(brask_hw_stats) == 10368);

// ---------------------------------------------------------------------------
// Records of the operation tables.

struct brask_dglort_cfg {
  UINT16 glort;
  UINT16 queue_b;
  UINT8 vsi_b;
  UINT8 idx;
  UINT8 rss_l;
  UINT8 pc_l;
  UINT8 vsi_l;
  UINT8 queue_l;
  UINT8 shared_l;
  UINT8 inner_rss;
};

struct brask_fault {
  UINT64 address;
  UINT32 specinfo;
  UINT8 type;
  UINT8 func;
};

struct brask_vf_info {
  brask_mbx_info mbx;
  int rate;
  UINT16 glort;
  UINT16 sw_vid;
  UINT16 pf_vid;
  UINT8 mac[6];
  UINT8 vsi;
  UINT8 vf_idx;
  UINT8 vf_flags;
  BOOLEAN trusted;
};

// ---------------------------------------------------------------------------
// The hardware record and its tables.

// Empty slots are null; a table names only the slots it fills.
struct brask_mac_ops {
  // The null defaults let a table leave slots out. Designated initializers must follow declaration
  // order, so moving a slot here means moving it in the tables, such as kVfOps, as well.
  BRASK_STATUS (*reset_hw)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*init_hw)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*start_hw)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*stop_hw)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*get_bus_info)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*get_host_state)(brask_hw* hw, BOOLEAN* host_ready) = nullptr;
  BRASK_STATUS (*request_lport_map)(brask_hw* hw) = nullptr;
  BOOLEAN (*is_slot_appropriate)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*update_vlan)(brask_hw* hw, UINT32 vid, UINT8 idx, BOOLEAN set) = nullptr;
  BRASK_STATUS (*read_mac_addr)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*update_uc_addr)(brask_hw* hw, UINT16 lport, const UINT8* mac, UINT16 vid,
                                 BOOLEAN add, UINT8 flags) = nullptr;
  BRASK_STATUS (*update_mc_addr)(brask_hw* hw, UINT16 lport, const UINT8* mac, UINT16 vid,
                                 BOOLEAN add) = nullptr;
  BRASK_STATUS (*update_xcast_mode)(brask_hw* hw, UINT16 lport, UINT8 mode) = nullptr;
  void (*update_int_moderator)(brask_hw* hw) = nullptr;
  BRASK_STATUS (*update_lport_state)(brask_hw* hw, UINT16 glort, UINT16 count, BOOLEAN enable) = nullptr;
  void (*update_hw_stats)(brask_hw* hw, brask_hw_stats* stats) = nullptr;
  void (*rebind_hw_stats)(brask_hw* hw, brask_hw_stats* stats) = nullptr;
  BRASK_STATUS (*configure_dglort_map)(brask_hw* hw, brask_dglort_cfg* dglort) = nullptr;
  void (*set_dma_mask)(brask_hw* hw, UINT64 dma_mask) = nullptr;
  // Null for a virtual function, as are request_lport_map and set_dma_mask, so a caller has to
  // test these slots before using them.
  BRASK_STATUS (*get_fault)(brask_hw* hw, int type, brask_fault* fault) = nullptr;
};

struct brask_mac_info {
  brask_mac_ops ops;
  brask_mac_type type;
  // brask_read_mac_addr_vf fills both addresses, while the physical function's answer in
  // brask_msg_mac_vlan_vf changes perm_addr alone.
  UINT8 addr[6];
  UINT8 perm_addr[6];
  UINT16 default_vid;
  UINT16 max_msix_vectors;
  // Bounds the loops over queue registers. It is 0 after a failed brask_init_hw_vf, so those loops
  // then touch no queue.
  UINT16 max_queues;
  BOOLEAN vlan_override;
  // A flag that shares its name with the operation: mac.get_host_state is this value,
  // mac.ops.get_host_state the function.
  BOOLEAN get_host_state;
  BOOLEAN tx_ready;
  UINT32 dglort_map;
  // Taken from queue 0's TDLEN at start-up and written back to each queue's TDLEN on stop.
  UINT8 itr_scale;
  // Resets that went ahead although queues were still pending.
  UINT64 reset_while_pending;
};

// dglort_map before the switch manager gave one.
constexpr UINT32 BRASK_DGLORTMAP_NONE = 0x0000FFFF;
// dglort_map of a virtual function whose port the physical function made ready.
constexpr UINT32 BRASK_DGLORTMAP_ZERO = 0xFFFF0000;

struct brask_bus_info {
  brask_bus_speed speed;
  brask_bus_width width;
  brask_bus_payload payload;
};

struct brask_iov_ops {
  // These slots have no null defaults, unlike those of brask_mac_ops, so the record must be zeroed
  // or filled before a slot is tested.
  BRASK_STATUS (*assign_resources)(brask_hw* hw, UINT16 num_vfs, UINT16 num_pools);
  BRASK_STATUS (*configure_tc)(brask_hw* hw, UINT16 vf_idx, int rate);
  BRASK_STATUS (*assign_int_moderator)(brask_hw* hw, UINT16 vf_idx);
  BRASK_STATUS (*assign_default_mac_vlan)(brask_hw* hw, brask_vf_info* vf_info);
  BRASK_STATUS (*reset_resources)(brask_hw* hw, brask_vf_info* vf_info);
  BRASK_STATUS (*set_lport)(brask_hw* hw, brask_vf_info* vf_info, UINT16 lport_idx, UINT8 flags);
  void (*reset_lport)(brask_hw* hw, brask_vf_info* vf_info);
  void (*update_stats)(brask_hw* hw, brask_hw_stats_q* q, UINT16 vf_idx);
};

struct brask_iov_info {
  brask_iov_ops ops;
  UINT16 total_vfs;
  UINT16 num_vfs;
  UINT16 num_pools;
};

struct brask_swapi_table_info {
  UINT32 used;
  UINT32 avail;
};

struct brask_swapi_info {
  UINT32 status;
  brask_swapi_table_info mac;
  brask_swapi_table_info nexthop;
  brask_swapi_table_info ffu;
};

struct brask_hw {
  UINT8* hw_addr;               // the mapped BAR 0; NULL: the device is gone
  HWX_ADAPTER_STRUCTURE* back;  // the adapter every register access goes through
  brask_mac_info mac;
  brask_bus_info bus;
  brask_bus_info bus_caps;
  brask_iov_info iov;
  // For a virtual function, the channel that carries its requests to the physical function.
  brask_mbx_info mbx;
  brask_swapi_info swapi;
  UINT16 device_id;
  UINT16 vendor_id;
  UINT16 subsystem_device_id;
  UINT16 subsystem_vendor_id;
  UINT8 revision_id;
  BOOLEAN fpga;
};
