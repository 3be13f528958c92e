// The 100G family's shared hardware code: its status values, the firmware's
// return codes, the admin-queue descriptor and the queue-context records with
// their field-table rows.
#pragma once

#include <cstddef>

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Status values of the shared code: 0 success, negative failures.
enum fenu_status_code : INT32 {
  FENU_SUCCESS = 0,
  FENU_ERR_PARAM = -1,
  FENU_ERR_NOT_IMPLEMENTED = -2,
  FENU_ERR_NOT_READY = -3,
  FENU_NOT_SUPPORTED = -4,
  FENU_ERR_BAD_PTR = -5,
  FENU_ERR_INVALID_SIZE = -6,
  FENU_ERR_TIMEOUT = -7,
  FENU_ERR_DEVICE_NOT_SUPPORTED = -8,
  FENU_ERR_RESET_FAILED = -9,
  FENU_ERR_FW_API_VERSION = -10,
  FENU_ERR_NO_MEMORY = -11,
  FENU_ERR_CONFIG = -12,
  FENU_ERR_OUT_OF_RANGE = -13,
  FENU_ERR_NVM = -50,
  FENU_ERR_NVM_CHECKSUM = -51,
  FENU_ERR_BUF_TOO_SHORT = -52,
  FENU_ERR_NVM_BLANK_MODE = -53,
  FENU_ERR_UNKNOWN_PHY = -60,
  FENU_ERR_PHY = -61,
  FENU_ERR_INVALID_MAC_ADDR = -70,
  FENU_ERR_MAC_TYPE = -71,
  FENU_ERR_QP_INVALID_MSG_SIZE = -90,
  FENU_ERR_QP_TOOMANY_WRS_POSTED = -99,
  FENU_ERR_AQ_ERROR = -100,
  FENU_ERR_AQ_TIMEOUT = -101,
  FENU_ERR_AQ_FULL = -102,
  FENU_ERR_AQ_NO_WORK = -103,
  FENU_ERR_AQ_EMPTY = -104,
  FENU_ERR_DIAG_TEST_FAILED = -110,
};

// The firmware's return codes: the low byte of a descriptor's retval.
enum fenu_admin_queue_err : UINT8 {
  FENU_AQ_RC_OK = 0,
  FENU_AQ_RC_EPERM = 1,
  FENU_AQ_RC_ENOENT = 2,
  FENU_AQ_RC_ESRCH = 3,
  FENU_AQ_RC_EINTR = 4,
  FENU_AQ_RC_EIO = 5,
  FENU_AQ_RC_ENXIO = 6,
  FENU_AQ_RC_E2BIG = 7,
  FENU_AQ_RC_EAGAIN = 8,
  FENU_AQ_RC_ENOMEM = 9,
  FENU_AQ_RC_EACCES = 10,
  FENU_AQ_RC_EFAULT = 11,
  FENU_AQ_RC_EBUSY = 12,
  FENU_AQ_RC_EEXIST = 13,
  FENU_AQ_RC_EINVAL = 14,
  FENU_AQ_RC_ENOTTY = 15,
  FENU_AQ_RC_ENOSPC = 16,
  FENU_AQ_RC_ENOSYS = 17,
  FENU_AQ_RC_ERANGE = 18,
  FENU_AQ_RC_EFLUSHED = 19,
  FENU_AQ_RC_BAD_ADDR = 20,
  FENU_AQ_RC_EMODE = 21,
  FENU_AQ_RC_EFBIG = 22,
  FENU_AQ_RC_ESBCOMP = 23,
};

// One control-queue descriptor, the same in the send and receive rings;
// every field little-endian.
struct fenu_aq_desc {
  UINT16 flags;
  UINT16 opcode;
  UINT16 datalen;
  UINT16 retval;
  UINT32 cookie_high;
  UINT32 cookie_low;
  // The generic form of the parameters: two words and, for a command with a
  // buffer, the buffer's physical address, high half first.
  struct {
    UINT32 param0;
    UINT32 param1;
    UINT32 addr_high;
    UINT32 addr_low;
  } params;
};
static_assert(sizeof(fenu_aq_desc) == 32, "a control-queue descriptor is 32 bytes");

// Descriptor flags.
constexpr UINT16 FENU_AQ_FLAG_ERR = 0x0004;  // the firmware set an error on an event
constexpr UINT16 FENU_AQ_FLAG_LB = 0x0200;   // the buffer exceeds 512 bytes
constexpr UINT16 FENU_AQ_FLAG_RD = 0x0400;   // the buffer carries data to the firmware
constexpr UINT16 FENU_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
constexpr UINT16 FENU_AQ_FLAG_SI = 0x2000;   // on every command the library builds
// Buffers above this size carry the large-buffer flag.
constexpr UINT16 FENU_AQ_LARGE_BUF = 512;
// The largest buffer a command may carry.
constexpr UINT16 FENU_AQ_MAX_BUF = 4096;

// The firmware commands this library sends.
enum fenu_admin_queue_opc : UINT16 {
  fenu_aqc_opc_get_version = 0x0001,
  fenu_aqc_opc_driver_version = 0x0002,
  fenu_aqc_opc_queue_shutdown = 0x0003,
  fenu_aqc_opc_request_resource = 0x0008,
  fenu_aqc_opc_release_resource = 0x0009,
  fenu_aqc_opc_list_func_capabilities = 0x000A,
  fenu_aqc_opc_list_dev_capabilities = 0x000B,
  fenu_aqc_opc_manage_mac_read = 0x0107,
  fenu_aqc_opc_manage_mac_write = 0x0108,
  fenu_aqc_opc_set_port_parameters = 0x0203,
  fenu_aqc_opc_get_phy_abilities = 0x0600,
  fenu_aqc_opc_set_phy_config = 0x0601,
  fenu_aqc_opc_set_mac_config = 0x0603,
  fenu_aqc_opc_get_link_status = 0x0607,
  fenu_aqc_opc_set_event_mask = 0x0613,
  fenu_aqc_opc_nvm_read = 0x0701,
  fenu_aqc_opc_nvm_erase = 0x0702,
  fenu_aqc_opc_nvm_update = 0x0703,
  fenu_aqc_opc_nvm_config_read = 0x0704,
  fenu_aqc_opc_nvm_config_write = 0x0705,
  fenu_aqc_opc_set_rss_lut = 0x0B03,
  fenu_aqc_opc_get_rss_lut = 0x0B05,
  fenu_aqc_opc_add_tx_lan_queues = 0x0C30,
  fenu_aqc_opc_disable_tx_lan_queues = 0x0C31,
  fenu_aqc_opc_debug_read_reg = 0xFF03,
  fenu_aqc_opc_debug_write_reg = 0xFF04,
  fenu_aqc_opc_debug_modify_reg = 0xFF07,
};

// Firmware resources and how they are taken.
enum fenu_aq_resources_ids : UINT16 {
  FENU_NVM_RESOURCE_ID = 1,
};
enum fenu_aq_resource_access_type : UINT16 {
  FENU_RESOURCE_READ = 1,
  FENU_RESOURCE_WRITE = 2,
};

// One element of a capability list answer.
struct fenu_aqc_list_capabilities_data_elem {
  UINT16 capability;
  UINT8 major_ver;
  UINT8 minor_ver;
  UINT32 number;
  UINT32 logical_id;
  UINT32 physical_id;
  UINT64 rsvd1;
  UINT64 rsvd2;
};
static_assert(sizeof(fenu_aqc_list_capabilities_data_elem) == 32,
              "a capability element is 32 bytes");

// The driver's version as the driver-version command tells it.
constexpr UINT32 FENU_DRIVER_STRING_BYTES = 32;
struct fenu_driver_ver {
  UINT8 major_ver;
  UINT8 minor_ver;
  UINT8 build_ver;
  UINT8 subbuild_ver;
  UINT8 driver_string[FENU_DRIVER_STRING_BYTES];
};

// The PHY abilities answer: the PHY type, the pause abilities and the type
// of a plugged module; the rest is the firmware's own.
constexpr UINT32 FENU_PHY_ABILITIES_BYTES = 536;
struct fenu_aqc_get_phy_caps_data {
  UINT64 phy_type;
  UINT8 abilities;  // bit 0 transmit pause, bit 1 receive pause
  UINT8 low_power_ctrl;
  UINT16 eee_capability;
  UINT16 eeer_value;
  UINT8 d3_lpan;
  UINT8 rsvd1[9];
  UINT8 module_type[3];
  UINT8 rsvd2[FENU_PHY_ABILITIES_BYTES - 27];
};
static_assert(sizeof(fenu_aqc_get_phy_caps_data) == FENU_PHY_ABILITIES_BYTES,
              "the PHY abilities answer is 536 bytes");
// Report modes of the PHY abilities command.
constexpr UINT16 FENU_AQC_REPORT_TOPO_CAP = 0;
constexpr UINT16 FENU_AQC_REPORT_SW_CFG = 2;
constexpr UINT16 FENU_AQC_REPORT_MODULE = 4;

// The PHY configuration a set-PHY command gives.
struct fenu_aqc_set_phy_cfg_data {
  UINT64 phy_type;
  UINT8 abilities;
  UINT8 d3_lpan;
  UINT16 eee_capability;
  UINT32 eeer_value;
};
static_assert(sizeof(fenu_aqc_set_phy_cfg_data) == 16, "a PHY configuration is 16 bytes");

// One field of the NVM configuration as the configuration commands carry it.
#pragma pack(push, 1)
struct fenu_aqc_nvm_cfg_data {
  UINT16 field_id;
  UINT16 field_options;
  UINT16 field_value;
};
#pragma pack(pop)
static_assert(sizeof(fenu_aqc_nvm_cfg_data) == 6, "an NVM configuration field is 6 bytes");

// RSS lookup tables: whose table, and the sizes a PF's or the global table
// may be set to.
enum fenu_lut_type : UINT8 {
  FENU_AQC_LUT_TYPE_VSI = 0,
  FENU_AQC_LUT_TYPE_PF = 1,
  FENU_AQC_LUT_TYPE_GLOBAL = 2,
};

// A transmit queue's packed context.
constexpr UINT32 FENU_TXQ_CTX_SIZE = 22;

// One queue of an add-queue group and the group's header; a group is its
// header followed by num_txqs queues.
struct fenu_aqc_add_txqs_perq {
  UINT16 txq_id;
  UINT8 rsvd[2];
  UINT32 q_teid;
  UINT8 txq_ctx[FENU_TXQ_CTX_SIZE];
  UINT8 rsvd2[2];
};
static_assert(sizeof(fenu_aqc_add_txqs_perq) == 32, "an add-queue element is 32 bytes");
struct fenu_aqc_add_tx_qgrp {
  UINT32 parent_teid;
  UINT8 num_txqs;
  UINT8 rsvd[3];
};
static_assert(sizeof(fenu_aqc_add_tx_qgrp) == 8, "an add-queue group header is 8 bytes");
// A queue-disable command's element per queue.
constexpr UINT32 FENU_DIS_TXQ_ELEMENT_BYTES = 16;

// ---------------------------------------------------------------------------
// Queue contexts: a record's fields packed into the device's bit layout by a
// table of rows; a row of width 0 ends the table.
struct fenu_ctx_ele {
  UINT16 offset;   // the field's byte offset in the record
  UINT16 size_of;  // its size: 1, 2, 4 or 8
  UINT16 width;    // bits it takes in the packed context
  UINT16 lsb;      // its first bit there
};

// A receive queue's context, packed into 32 bytes.
constexpr UINT32 FENU_RXQ_CTX_SIZE = 32;
struct fenu_rlan_ctx {
  UINT16 head;
  UINT16 cpuid;
  UINT64 base;
  UINT16 qlen;
  UINT16 dbuff;
  UINT16 hbuff;
  UINT8 dtype;
  UINT8 dsize;
  UINT8 crcstrip;
  UINT8 l2tsel;
  UINT8 hsplit_0;
  UINT8 hsplit_1;
  UINT8 dsi;
  UINT8 showiv;
  UINT32 rxmax;
  UINT8 tphrdesc_ena;
  UINT8 tphwdesc_ena;
  UINT8 tphdata_ena;
  UINT8 tphhead_ena;
  UINT8 adv_desc;
  UINT16 lrxqthresh;
};

// A transmit queue's context, packed into the 22-byte context of an
// add-queue element.
struct fenu_tlan_ctx {
  UINT64 base;
  UINT8 port_num;
  UINT8 cgd_num;
  UINT8 pf_num;
  UINT16 vmvf_num;
  UINT8 vmvf_type;
  UINT16 src_vsi;
  UINT8 tsyn_ena;
  UINT8 alt_vlan;
  UINT8 cpuid;
  UINT8 wb_mode;
  UINT8 tphrd_desc;
  UINT8 tphrd_data;
  UINT8 tphwr_desc;
  UINT16 cmpq_id;
  UINT16 qnum_in_func;
  UINT8 itr_notification_mode;
  UINT8 adjust_prof_id;
  UINT16 qlen;
  UINT8 quanta_prof_idx;
  UINT8 tso_enabled;
  UINT16 tso_qnum;
  UINT8 legacy_int;
  UINT8 drop_ena;
  UINT8 cache_prof_idx;
  UINT8 pkt_shaper_prof_idx;
  UINT8 int_queue_state;
};

// ---------------------------------------------------------------------------
// Platform records of the shared code.

// A lock whose operations do nothing: one caller per adapter at a time.
struct fenu_lock {};

// A doubly linked circular list's link, and a singly linked list with
// back-pointers.
struct fenu_list_entry {
  fenu_list_entry* next;
  fenu_list_entry* prev;
};
struct fenu_hlist_node {
  fenu_hlist_node* next;
  fenu_hlist_node** pprev;
};
struct fenu_hlist_head {
  fenu_hlist_node* first;
};

// Device-visible memory: its address, physical address and size.
struct fenu_dma_mem {
  void* va;
  UINT64 pa;
  UINT64 size;
};

// ---------------------------------------------------------------------------
// Control queues.

enum fenu_ctl_q : UINT32 {
  FENU_CTL_Q_UNKNOWN = 0,
  FENU_CTL_Q_ADMIN = 1,
  FENU_CTL_Q_MAILBOX = 2,
  FENU_CTL_Q_SBIO = 3,
};

struct fenu_hw;

// What the caller asks of one send entry; only callback and wb_desc act.
struct fenu_sq_cmd_details {
  void (*callback)(fenu_hw* hw, fenu_aq_desc* desc);
  UINT64 cookie;
  UINT16 flags_ena;
  UINT16 flags_dis;
  BOOLEAN async;
  BOOLEAN postpone;
  fenu_aq_desc* wb_desc;
};

// One received event.
struct fenu_rq_event_info {
  fenu_aq_desc desc;
  UINT16 msg_len;
  UINT16 buf_len;
  UINT8* msg_buf;
};

// One ring of a control queue.
struct fenu_ctl_q_ring {
  fenu_dma_mem* dma_head;
  fenu_dma_mem desc_buf;
  fenu_sq_cmd_details* cmd_buf;
  union {
    fenu_dma_mem* sq_bi;
    fenu_dma_mem* rq_bi;
  } r;
  UINT16 count;  // entries while the ring runs; 0: not initialised
  UINT16 rx_buf_len;
  UINT16 next_to_use;
  UINT16 next_to_clean;
  UINT32 head;
  UINT32 tail;
  UINT32 len;
  UINT32 bah;
  UINT32 bal;
  UINT32 len_mask;
  UINT32 len_ena_mask;
  UINT32 head_mask;
};

// One control queue: its send and receive rings and their sizes.
struct fenu_ctl_q_info {
  fenu_ctl_q qtype;
  fenu_ctl_q_ring rq;
  fenu_ctl_q_ring sq;
  UINT32 sq_cmd_timeout;  // rounds of 1 ms
  UINT16 num_rq_entries;
  UINT16 num_sq_entries;
  UINT16 rq_buf_size;
  UINT16 sq_buf_size;
  fenu_lock sq_lock;
  fenu_lock rq_lock;
  fenu_admin_queue_err sq_last_status;
  fenu_admin_queue_err rq_last_status;
};

// ---------------------------------------------------------------------------
// The hardware record and its parts.

enum fenu_mac_type : UINT32 {
  FENU_MAC_UNKNOWN = 0,
  FENU_MAC_FPGA = 1,
  FENU_MAC_VF = 2,
  FENU_MAC_GENERIC = 3,
};

enum fenu_reset_request : UINT32 {
  FENU_RESET_PFR = 0,
  FENU_RESET_CORER = 1,
  FENU_RESET_GLOBR = 2,
  FENU_RESET_OBKR = 3,
};

enum fenu_fc_mode : UINT32 {
  FENU_FC_NONE = 0,
  FENU_FC_RX_PAUSE = 1,
  FENU_FC_TX_PAUSE = 2,
  FENU_FC_FULL = 3,
  FENU_FC_PFC = 4,
  FENU_FC_DEFAULT = 5,
};

enum fenu_media_type : UINT32 {
  FENU_MEDIA_UNKNOWN = 0,
  FENU_MEDIA_FIBER = 1,
  FENU_MEDIA_BASET = 2,
  FENU_MEDIA_BACKPLANE = 3,
  FENU_MEDIA_DA = 4,
};

enum fenu_aq_link_speed : UINT32 {
  FENU_LINK_SPEED_UNKNOWN = 0,
  FENU_LINK_SPEED_100MB = 1,
  FENU_LINK_SPEED_1GB = 2,
  FENU_LINK_SPEED_2500MB = 3,
  FENU_LINK_SPEED_5GB = 4,
  FENU_LINK_SPEED_10GB = 5,
  FENU_LINK_SPEED_25GB = 6,
  FENU_LINK_SPEED_40GB = 7,
  FENU_LINK_SPEED_50GB = 8,
  FENU_LINK_SPEED_100GB = 9,
  FENU_LINK_SPEED_200GB = 10,
};

struct fenu_link_status {
  UINT64 phy_type;  // one bit per PHY type
  UINT8 link_info;  // bit 0 link up, bit 6 a module present
  UINT8 an_info;    // bit 5 transmit pause, bit 6 receive pause
  UINT8 ext_info;
  UINT8 loopback;
  BOOLEAN lse_enable;
  UINT16 max_frame_size;
  BOOLEAN crc_enable;
  UINT8 pacing;
  UINT8 requested_speeds;
  fenu_aq_link_speed link_speed;
  UINT8 module_type[3];
};

struct fenu_fc_info {
  fenu_fc_mode current_mode;
  fenu_fc_mode requested_mode;
};

struct fenu_mac_info {
  UINT8 lan_addr[6];
  UINT8 perm_addr[6];
  UINT8 port_addr[6];
  UINT8 wol_addr[6];
};

struct fenu_phy_info {
  fenu_link_status link_info;
  fenu_link_status link_info_old;
  BOOLEAN get_link_info;  // a refresh is needed
  fenu_media_type media_type;
  UINT64 phy_type;
};

struct fenu_vsi_ctx;
struct fenu_sched_node;

struct fenu_per_port_info {
  fenu_fc_info fc;
  fenu_mac_info mac;
  fenu_phy_info phy;
  BOOLEAN is_internal_port;
  UINT16 logical_port;
  UINT16 physical_port;
  UINT16 switch_id;
  UINT16 pf_vf_num;
  BOOLEAN is_vf;
  UINT16 dflt_vsi_number;
  fenu_vsi_ctx* dflt_vsi;
  UINT32 last_node_teid;  // the parent node of the transmit queues
  fenu_sched_node* root;
};

struct fenu_bus_info {
  UINT32 speed;
  UINT32 width;
  UINT32 type;
  UINT16 domain_num;
  UINT8 bus_num;
  UINT16 device;
  UINT8 func;
};

struct fenu_nvm_info {
  UINT64 hw_semaphore_timeout;
  UINT32 write_timeout;
  UINT32 read_timeout;
  UINT16 sr_size;  // the shadow RAM's size in words
  BOOLEAN blank_nvm_mode;
  UINT16 version;
  UINT32 eereltag;
  UINT32 oem_ver;
};

struct fenu_hw_common_capabilities {
  UINT32 switching_mode;
  UINT32 mgmt_mode;
  UINT32 mgmt_protocols_mctp;
  UINT32 h2mlink;
  UINT32 valid_functions;
  BOOLEAN sr_iov_1_1;
  BOOLEAN qpart;
  BOOLEAN evb_802_1_qbg;
  BOOLEAN evb_802_1_qbh;
  BOOLEAN dcb;
  BOOLEAN iscsi;
  BOOLEAN ieee_1588;
  BOOLEAN mgmt_cem;
  BOOLEAN iwarp;
  UINT32 active_tc_bitmap;
  UINT32 maxtc;
  UINT32 rss_table_size;
  UINT32 rss_table_entry_width;
  UINT32 num_rx_q;
  UINT32 rx_q_first_id;
  UINT32 num_tx_q;
  UINT32 tx_q_first_id;
  UINT32 num_msix_vectors;
  UINT32 num_msix_vectors_vf;
  UINT32 max_mtu;
  BOOLEAN led[12];
  BOOLEAN sdp[8];
  UINT32 led_pin_num;
  UINT32 sdp_pin_num;
  BOOLEAN mdio;
  UINT32 mdio_mode;
  UINT32 mdio_port;
  UINT64 wr_csr_prot;
  BOOLEAN apm_wol_support;
  BOOLEAN acpi_prog_method;
  BOOLEAN proxy_support;
  UINT32 num_wol_proxy_filters;
  UINT32 wol_proxy_vsi_seid;
  BOOLEAN inline_ipsec;
};

struct fenu_hw_dev_capabilities {
  fenu_hw_common_capabilities common_cap;
  UINT32 num_vfs_exposed;
  UINT32 num_vsi_allocated_to_host;
  UINT32 num_flow_director_filters;
};

struct fenu_hw_func_capabilities {
  fenu_hw_common_capabilities common_cap;
  UINT32 num_allocated_vfs;
  UINT32 guaranteed_num_vsi;
  UINT32 pm_filters_guaranteed;
  UINT32 pm_filters_best_effort;
  UINT32 vf_base_id;
};

// The transmit scheduler's layers, whose bookkeeping this family keeps but
// does not use.
constexpr UINT32 FENU_SCHED_LAYERS = 9;

// The shared code's hardware record.
struct fenu_hw {
  UINT8* hw_addr;
  HWX_ADAPTER_HANDLE back;  // every register access and DMA goes through it
  fenu_lock test_lock;
  fenu_mac_type mac_type;
  UINT8 num_logical_ports;
  fenu_per_port_info* port_info;  // num_logical_ports entries
  fenu_bus_info bus;
  fenu_nvm_info nvm;
  fenu_hw_dev_capabilities dev_caps;
  fenu_hw_func_capabilities func_caps;
  fenu_ctl_q_info adminq;
  fenu_ctl_q_info sbioq;
  fenu_ctl_q_info mailboxq;
  UINT8 api_maj_ver;
  UINT8 api_min_ver;
  UINT8 fw_maj_ver;
  UINT8 fw_min_ver;
  UINT32 fw_build;
  UINT16 device_id;
  UINT16 vendor_id;
  UINT16 subsystem_device_id;
  UINT16 subsystem_vendor_id;
  UINT8 revision_id;
  UINT8 pf_id;
  UINT16 ctl_vsi_num;
  UINT64 debug_mask;
  BOOLEAN is_fpga;
  BOOLEAN dbg_ena;        // the admin queue's debug register set; never set
  BOOLEAN jx_force_init;  // accept any firmware API major version
  UINT8 num_tx_sched_layers;
  UINT8 num_rl_profiles_per_layer[FENU_SCHED_LAYERS];
  fenu_list_entry cir_profiles;
  fenu_list_entry eir_profiles;
  fenu_list_entry srl_profiles;
  fenu_lock mmcast_list_lock;
  fenu_list_entry mmcast_list_head;
  fenu_lock vlan_list_lock;
  fenu_list_entry vlan_list_head;
  UINT8 pf_reset_disable;  // 1: fenu_init_hw leaves the PF unreset
  UINT8 itr_gran;
};
