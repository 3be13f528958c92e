// The 40G family's shared hardware code: its status values, the admin-queue
// descriptor and records, the NVM records and the hardware record dalv_hw
// with everything it holds, fields in the order the hardware and the shared
// code keep them.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Status of every shared-code function: 0 success, a negative failure.
enum dalv_status_code : INT32 {
  // Failures count down one by one from -1, so a caller can test either for non-zero or for below
  // zero. A new code takes the next free negative value; renumbering would change what a logged or
  // stored number means.
  DALV_SUCCESS = 0,
  DALV_ERR_NVM = -1,
  DALV_ERR_NVM_CHECKSUM = -2,
  DALV_ERR_PHY = -3,
  DALV_ERR_CONFIG = -4,
  DALV_ERR_PARAM = -5,
  DALV_ERR_MAC_TYPE = -6,
  DALV_ERR_UNKNOWN_PHY = -7,
  DALV_ERR_LINK_SETUP = -8,
  DALV_ERR_ADAPTER_STOPPED = -9,
  DALV_ERR_INVALID_MAC_ADDR = -10,
  DALV_ERR_DEVICE_NOT_SUPPORTED = -11,
  DALV_ERR_MASTER_REQUESTS_PENDING = -12,
  DALV_ERR_INVALID_LINK_SETTINGS = -13,
  DALV_ERR_AUTONEG_NOT_COMPLETE = -14,
  DALV_ERR_RESET_FAILED = -15,
  DALV_ERR_SWFW_SYNC = -16,
  DALV_ERR_NO_AVAILABLE_VSI = -17,
  DALV_ERR_NO_MEMORY = -18,
  DALV_ERR_BAD_PTR = -19,
  DALV_ERR_RING_FULL = -20,
  DALV_ERR_INVALID_PD_ID = -21,
  DALV_ERR_INVALID_QP_ID = -22,
  DALV_ERR_INVALID_CQ_ID = -23,
  DALV_ERR_INVALID_CEQ_ID = -24,
  DALV_ERR_INVALID_AEQ_ID = -25,
  DALV_ERR_INVALID_SIZE = -26,
  DALV_ERR_INVALID_ARP_INDEX = -27,
  DALV_ERR_INVALID_FPM_FUNC_ID = -28,
  DALV_ERR_QP_INVALID_MSG_SIZE = -29,
  DALV_ERR_QP_TOOMANY_WRS_POSTED = -30,
  DALV_ERR_INVALID_FRAG_COUNT = -31,
  DALV_ERR_QUEUE_EMPTY = -32,
  DALV_ERR_INVALID_ALIGNMENT = -33,
  DALV_ERR_FLUSHED_QUEUE = -34,
  DALV_ERR_INVALID_PUSH_PAGE_INDEX = -35,
  DALV_ERR_INVALID_IMM_DATA_SIZE = -36,
  DALV_ERR_TIMEOUT = -37,
  DALV_ERR_OPCODE_MISMATCH = -38,
  DALV_ERR_CQP_COMPL_ERROR = -39,
  DALV_ERR_INVALID_VF_ID = -40,
  DALV_ERR_INVALID_HMCFN_ID = -41,
  DALV_ERR_BACKING_PAGE_ERROR = -42,
  DALV_ERR_NO_PBLCHUNKS_AVAILABLE = -43,
  DALV_ERR_INVALID_PBLE_INDEX = -44,
  DALV_ERR_INVALID_SD_INDEX = -45,
  DALV_ERR_INVALID_PAGE_DESC_INDEX = -46,
  DALV_ERR_INVALID_SD_TYPE = -47,
  DALV_ERR_MEMCPY_FAILED = -48,
  DALV_ERR_INVALID_HMC_OBJ_INDEX = -49,
  DALV_ERR_INVALID_HMC_OBJ_COUNT = -50,
  DALV_ERR_INVALID_SRQ_ARM_LIMIT = -51,
  DALV_ERR_SRQ_ENABLED = -52,
  DALV_ERR_ADMIN_QUEUE_ERROR = -53,
  DALV_ERR_ADMIN_QUEUE_TIMEOUT = -54,
  DALV_ERR_BUF_TOO_SHORT = -55,
  DALV_ERR_ADMIN_QUEUE_FULL = -56,
  DALV_ERR_ADMIN_QUEUE_NO_WORK = -57,
  DALV_ERR_BAD_IWARP_CQE = -58,
  DALV_ERR_NVM_BLANK_MODE = -59,
  DALV_ERR_NOT_IMPLEMENTED = -60,
  DALV_ERR_PE_DOORBELL_NOT_ENABLED = -61,
  DALV_ERR_DIAG_TEST_FAILED = -62,
  DALV_ERR_NOT_READY = -63,
  // Has no ERR in its name but is negative like the others, so the usual failure test catches it
  // too.
  DALV_NOT_SUPPORTED = -64,
  DALV_ERR_FIRMWARE_API_VERSION = -65,
  DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR = -66,
};

// ---------------------------------------------------------------------------
// The admin-queue descriptor: 32 bytes, the same on both rings.

// The parameter area's three views.
struct dalv_aq_desc_internal {
  // Four plain 32-bit words, for commands whose arguments fit in the descriptor itself and need no
  // attached buffer.
  UINT32 param0;
  UINT32 param1;
  UINT32 param2;
  UINT32 param3;
};
struct dalv_aq_desc_external {
  UINT32 param0;
  UINT32 param1;
  // The 64-bit bus address is split with the high half first. Address 0x0000000123456000 gives
  // addr_high 0x00000001 and addr_low 0x23456000; swapping the two would point the device at other
  // memory.
  UINT32 addr_high;  // bus address of the attached buffer
  UINT32 addr_low;
};

// The fields fall on their natural boundaries without padding: four 16-bit words (8 bytes), two
// cookie halves (8 bytes) and the 16-byte parameter area make 32. A reordered or widened field
// breaks the layout the firmware expects.
struct dalv_aq_desc {
  UINT16 flags;
  UINT16 opcode;
  UINT16 datalen;
  // Only the low byte holds a dalv_admin_queue_err value, so mask with 0xFF before comparing with
  // that enum.
  UINT16 retval;
  UINT32 cookie_high;
  UINT32 cookie_low;
  // All three members cover the same 16 bytes, and the descriptor doesn't say which view applies:
  // that follows from the opcode. Use raw to copy or clear the whole area without choosing a view.
  union {
    dalv_aq_desc_internal internal;
    dalv_aq_desc_external external;
    UINT8 raw[16];
  } params;
};
// Ring entries lie back to back, entry i at i * 32 bytes. A different size would shift every entry
// after the first.
static_assert(sizeof(dalv_aq_desc) == 32);

// Descriptor flag bits the shared code sets or tests.
constexpr UINT16 DALV_AQ_FLAG_ERR = 0x0004;
// The limit is exclusive: a 512-byte buffer goes without this bit, a 513-byte one carries it.
constexpr UINT16 DALV_AQ_FLAG_LB = 0x0200;   // buffer larger than 512 bytes
constexpr UINT16 DALV_AQ_FLAG_RD = 0x0400;   // firmware reads the buffer
constexpr UINT16 DALV_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
// The bits combine: a command with a 1024-byte buffer that firmware reads carries SI, BUF, RD and
// LB, which is 0x2000 + 0x1000 + 0x0400 + 0x0200 = 0x3600.
constexpr UINT16 DALV_AQ_FLAG_SI = 0x2000;   // set on every command
// Buffers above this size carry the large-buffer flag.
constexpr UINT16 DALV_AQ_LARGE_BUF = 512;

// Firmware's return codes (the low byte of retval).
enum dalv_admin_queue_err : UINT16 {
  // These are firmware's own positive codes, a different number space from the negative
  // dalv_status_code. Never return one as the other: 5 here is an I/O error, while -5 there is a
  // bad parameter.
  DALV_AQ_RC_OK = 0,
  DALV_AQ_RC_EPERM = 1,
  DALV_AQ_RC_ENOENT = 2,
  DALV_AQ_RC_ESRCH = 3,
  DALV_AQ_RC_EINTR = 4,
  DALV_AQ_RC_EIO = 5,
  DALV_AQ_RC_ENXIO = 6,
  DALV_AQ_RC_E2BIG = 7,
  DALV_AQ_RC_EAGAIN = 8,
  DALV_AQ_RC_ENOMEM = 9,
  DALV_AQ_RC_EACCES = 10,
  DALV_AQ_RC_EFAULT = 11,
  DALV_AQ_RC_EBUSY = 12,
  DALV_AQ_RC_EEXIST = 13,
  DALV_AQ_RC_EINVAL = 14,
  DALV_AQ_RC_ENOTTY = 15,
  DALV_AQ_RC_ENOSPC = 16,
  DALV_AQ_RC_ENOSYS = 17,
  DALV_AQ_RC_ERANGE = 18,
  DALV_AQ_RC_EFLUSHED = 19,
  DALV_AQ_RC_BAD_ADDR = 20,
  DALV_AQ_RC_EMODE = 21,
  DALV_AQ_RC_EFBIG = 22,
};

// Every command the shared code sends, by family.
enum dalv_admin_queue_opc : UINT16 {
  // These values go into the descriptor's opcode field as they stand, and the high byte gives the
  // family: 0x0210 belongs to 0x02. The numbering has gaps, so every entry spells out its value;
  // don't let the compiler count on from the one before.
  dalv_aqc_opc_get_version = 0x0001,
  dalv_aqc_opc_driver_version = 0x0002,
  dalv_aqc_opc_queue_shutdown = 0x0003,
  dalv_aqc_opc_set_pf_context = 0x0004,
  dalv_aqc_opc_request_resource = 0x0008,
  dalv_aqc_opc_release_resource = 0x0009,
  dalv_aqc_opc_list_func_capabilities = 0x000A,
  dalv_aqc_opc_list_dev_capabilities = 0x000B,

  dalv_aqc_opc_set_proxy_config = 0x0104,
  dalv_aqc_opc_set_ns_proxy_table_entry = 0x0105,
  dalv_aqc_opc_mac_address_read = 0x0107,
  dalv_aqc_opc_mac_address_write = 0x0108,
  dalv_aqc_opc_clear_pxe_mode = 0x0110,
  dalv_aqc_opc_set_wol_filter = 0x0120,
  dalv_aqc_opc_get_wake_reason = 0x0121,

  dalv_aqc_opc_get_switch_config = 0x0200,
  dalv_aqc_opc_add_statistics = 0x0201,
  dalv_aqc_opc_remove_statistics = 0x0202,
  dalv_aqc_opc_set_port_parameters = 0x0203,
  dalv_aqc_opc_get_switch_resource_alloc = 0x0204,
  dalv_aqc_opc_set_switch_config = 0x0205,
  dalv_aqc_opc_rx_ctl_reg_read = 0x0206,
  dalv_aqc_opc_rx_ctl_reg_write = 0x0207,
  dalv_aqc_opc_add_vsi = 0x0210,
  dalv_aqc_opc_update_vsi_parameters = 0x0211,
  dalv_aqc_opc_get_vsi_parameters = 0x0212,
  dalv_aqc_opc_add_pv = 0x0220,
  dalv_aqc_opc_update_pv_parameters = 0x0221,
  dalv_aqc_opc_get_pv_parameters = 0x0222,
  dalv_aqc_opc_add_veb = 0x0230,
  dalv_aqc_opc_update_veb_parameters = 0x0231,
  dalv_aqc_opc_get_veb_parameters = 0x0232,
  dalv_aqc_opc_delete_element = 0x0243,
  dalv_aqc_opc_add_macvlan = 0x0250,
  dalv_aqc_opc_remove_macvlan = 0x0251,
  dalv_aqc_opc_add_vlan = 0x0252,
  dalv_aqc_opc_remove_vlan = 0x0253,
  dalv_aqc_opc_set_vsi_promiscuous_modes = 0x0254,
  dalv_aqc_opc_add_tag = 0x0255,
  dalv_aqc_opc_remove_tag = 0x0256,
  dalv_aqc_opc_add_multicast_etag = 0x0257,
  dalv_aqc_opc_remove_multicast_etag = 0x0258,
  dalv_aqc_opc_update_tag = 0x0259,
  dalv_aqc_opc_add_control_packet_filter = 0x025A,
  dalv_aqc_opc_remove_control_packet_filter = 0x025B,
  dalv_aqc_opc_add_cloud_filters = 0x025C,
  dalv_aqc_opc_remove_cloud_filters = 0x025D,
  dalv_aqc_opc_clear_wol_switch_filters = 0x025E,
  dalv_aqc_opc_add_mirror_rule = 0x0260,
  dalv_aqc_opc_delete_mirror_rule = 0x0261,

  dalv_aqc_opc_dcb_ignore_pfc = 0x0301,
  dalv_aqc_opc_dcb_updated = 0x0302,

  dalv_aqc_opc_configure_vsi_bw_limit = 0x0400,
  dalv_aqc_opc_configure_vsi_ets_sla_bw_limit = 0x0406,
  dalv_aqc_opc_configure_vsi_tc_bw = 0x0407,
  dalv_aqc_opc_query_vsi_bw_config = 0x0408,
  dalv_aqc_opc_query_vsi_ets_sla_config = 0x040A,
  dalv_aqc_opc_configure_switching_comp_bw_limit = 0x0410,
  dalv_aqc_opc_enable_switching_comp_ets = 0x0413,
  dalv_aqc_opc_modify_switching_comp_ets = 0x0414,
  dalv_aqc_opc_disable_switching_comp_ets = 0x0415,
  dalv_aqc_opc_configure_switching_comp_ets_bw_limit = 0x0416,
  dalv_aqc_opc_configure_switching_comp_bw_config = 0x0417,
  dalv_aqc_opc_query_switching_comp_ets_config = 0x0418,
  dalv_aqc_opc_query_port_ets_config = 0x0419,
  dalv_aqc_opc_query_switching_comp_bw_config = 0x041A,
  dalv_aqc_opc_suspend_port_tx = 0x041B,
  dalv_aqc_opc_resume_port_tx = 0x041C,
  dalv_aqc_opc_configure_partition_bw = 0x041D,

  dalv_aqc_opc_query_hmc_resource_profile = 0x0500,
  dalv_aqc_opc_set_hmc_resource_profile = 0x0501,

  dalv_aqc_opc_get_phy_abilities = 0x0600,
  dalv_aqc_opc_set_phy_config = 0x0601,
  dalv_aqc_opc_set_mac_config = 0x0603,
  dalv_aqc_opc_set_link_restart_an = 0x0605,
  dalv_aqc_opc_get_link_status = 0x0607,
  dalv_aqc_opc_set_phy_int_mask = 0x0613,
  dalv_aqc_opc_get_local_advt_reg = 0x0614,
  dalv_aqc_opc_set_local_advt_reg = 0x0615,
  dalv_aqc_opc_get_partner_advt = 0x0616,
  dalv_aqc_opc_set_lb_modes = 0x0618,
  dalv_aqc_opc_get_phy_wol_caps = 0x0621,
  dalv_aqc_opc_set_phy_debug = 0x0622,
  dalv_aqc_opc_upload_ext_phy_fm = 0x0625,
  dalv_aqc_opc_run_phy_activity = 0x0626,

  dalv_aqc_opc_nvm_read = 0x0701,
  dalv_aqc_opc_nvm_erase = 0x0702,
  dalv_aqc_opc_nvm_update = 0x0703,
  dalv_aqc_opc_nvm_config_read = 0x0704,
  dalv_aqc_opc_nvm_config_write = 0x0705,
  dalv_aqc_opc_oem_post_update = 0x0720,
  dalv_aqc_opc_thermal_sensor = 0x0721,

  dalv_aqc_opc_send_msg_to_pf = 0x0801,
  dalv_aqc_opc_send_msg_to_vf = 0x0802,
  dalv_aqc_opc_send_msg_to_peer = 0x0803,

  dalv_aqc_opc_alternate_write = 0x0900,
  dalv_aqc_opc_alternate_write_indirect = 0x0901,
  dalv_aqc_opc_alternate_read = 0x0902,
  dalv_aqc_opc_alternate_read_indirect = 0x0903,
  dalv_aqc_opc_alternate_write_done = 0x0904,
  dalv_aqc_opc_alternate_set_mode = 0x0905,
  dalv_aqc_opc_alternate_clear_port = 0x0906,

  dalv_aqc_opc_lldp_get_mib = 0x0A00,
  dalv_aqc_opc_lldp_update_mib = 0x0A01,
  dalv_aqc_opc_lldp_add_tlv = 0x0A02,
  dalv_aqc_opc_lldp_update_tlv = 0x0A03,
  dalv_aqc_opc_lldp_delete_tlv = 0x0A04,
  dalv_aqc_opc_lldp_stop = 0x0A05,
  dalv_aqc_opc_lldp_start = 0x0A06,
  dalv_aqc_opc_get_cee_dcb_cfg = 0x0A07,
  dalv_aqc_opc_lldp_set_local_mib = 0x0A08,
  dalv_aqc_opc_lldp_stop_start_spec_agent = 0x0A09,

  dalv_aqc_opc_add_udp_tunnel = 0x0B00,
  dalv_aqc_opc_del_udp_tunnel = 0x0B01,
  dalv_aqc_opc_set_rss_key = 0x0B02,
  dalv_aqc_opc_set_rss_lut = 0x0B03,
  dalv_aqc_opc_get_rss_key = 0x0B04,
  dalv_aqc_opc_get_rss_lut = 0x0B05,

  dalv_aqc_opc_event_lan_overflow = 0x1001,

  // From here on the values have the top bit set, so opcodes must stay in unsigned 16-bit
  // variables; in a signed one 0xFE00 turns negative and no longer compares equal.
  dalv_aqc_opc_oem_parameter_change = 0xFE00,
  dalv_aqc_opc_oem_device_status_change = 0xFE01,
  dalv_aqc_opc_oem_ocsd_initialize = 0xFE02,
  dalv_aqc_opc_oem_ocbb_initialize = 0xFE03,

  dalv_aqc_opc_debug_read_reg = 0xFF03,
  dalv_aqc_opc_debug_write_reg = 0xFF04,
  dalv_aqc_opc_debug_modify_reg = 0xFF07,
  dalv_aqc_opc_debug_dump_internals = 0xFF08,
};

// Firmware resources and the ways to take them.
enum dalv_aq_resources_ids : UINT16 {
  // The id says what is taken and dalv_aq_resource_access_type says how. Neither enum has a name
  // for 0, so a zeroed argument selects nothing defined here.
  DALV_NVM_RESOURCE_ID = 1,
};
enum dalv_aq_resource_access_type : UINT16 {
  DALV_RESOURCE_READ = 1,
  DALV_RESOURCE_WRITE = 2,
};

// ---------------------------------------------------------------------------
// Memory records.

// Device-visible (DMA) memory.
struct dalv_dma_mem {
  // The same memory seen from two sides: the processor reads and writes through va, while
  // descriptors must be given pa. The two aren't interchangeable, even where they happen to be
  // equal.
  void* va;
  UINT64 pa;  // bus address
  UINT64 size;
};

// Ordinary heap memory.
struct dalv_virt_mem {
  // There is no bus address here, so this memory can't be handed to the device; use dalv_dma_mem
  // for whatever the hardware reads or writes.
  void* va;
  UINT32 size;
};

// Which side of a copy or fill is device-visible memory.
enum dalv_memcpy_type : UINT32 {
  // Not a pair of independent bits. Bit 1 does mean that the source is DMA memory (2 and 3), but
  // bit 0 doesn't mark the destination: DMA to DMA is 2, not 3. Compare whole values.
  DALV_NONDMA_TO_NONDMA = 0,
  DALV_NONDMA_TO_DMA = 1,
  DALV_DMA_TO_DMA = 2,
  DALV_DMA_TO_NONDMA = 3,
};
enum dalv_memset_type : UINT32 {
  DALV_NONDMA_MEM = 0,
  DALV_DMA_MEM = 1,
};

// What a DMA allocation is for; a label only.
enum dalv_memory_type : UINT32 {
  dalv_mem_arq_buf = 0,
  dalv_mem_asq_buf = 1,
  dalv_mem_arq_ring = 2,
  dalv_mem_asq_ring = 3,
  dalv_mem_pd = 4,  // a segment's page descriptors
  dalv_mem_bp = 5,  // a backing page or area
};

// The shared code's lock: the binding's operations on it do nothing.
struct dalv_spinlock {
  // Since its operations do nothing, holding this lock keeps nobody out; callers that can run at
  // the same time have to be serialised above the shared code.
  HWX_SPIN_LOCK spinlock;
};

// ---------------------------------------------------------------------------
// The admin queue.

struct dalv_hw;

// Per-command send options; callers zero them or pass none.
struct dalv_asq_cmd_details {
  // Called with the record and a copy of the completed descriptor when the
  // descriptor is reclaimed.
  void (*callback)(dalv_hw* hw, dalv_aq_desc* desc);
  // Split like the bus address: 0x1122334455667788 becomes cookie_high 0x11223344 and cookie_low
  // 0x55667788. Zero means no cookie, so it can't serve as an identifier.
  UINT64 cookie;  // non-zero: goes into cookie_high:cookie_low
  UINT16 flags_ena;
  UINT16 flags_dis;
  // On return the result isn't known yet. The completed descriptor reaches the sender through
  // callback, and only once the ring entry is reclaimed.
  BOOLEAN async;     // do not wait for completion
  // Until the tail register is written the hardware doesn't know of the descriptor. A postponed
  // command therefore waits for a later one that does write the tail, so the last of a batch must
  // not be postponed.
  BOOLEAN postpone;  // do not write the tail register
  // The caller supplies this memory, whereas callback is handed a copy that it need not provide.
  dalv_aq_desc* wb_desc;  // receives the descriptor as last seen on the ring
};

// One ring of the admin queue.
struct dalv_adminq_ring {
  // A heap array of dalv_dma_mem records, each describing one DMA buffer. On teardown free the
  // buffers before this array, since their addresses are kept only in its records.
  dalv_virt_mem dma_head;  // the per-entry buffer records
  // Takes count * 32 bytes: 128 entries need 4096. The data buffers aren't part of it; descriptors
  // only point to them.
  dalv_dma_mem desc_buf;   // the descriptor ring
  // Shares its index with the descriptor ring, so the options of the command in entry i are found
  // again when entry i is reclaimed.
  dalv_virt_mem cmd_buf;   // one dalv_asq_cmd_details per entry (send queue)
  // A ring is either the send or the receive one, and both members have the same type, so the two
  // names share one pointer and differ only for the reader.
  union {
    dalv_dma_mem* asq_bi;
    dalv_dma_mem* arq_bi;
  } r;
  // Check this before touching the ring, as its memory may be gone when it is 0. The configured
  // sizes sit apart in dalv_adminq_info, so clearing count at shutdown doesn't lose them.
  UINT16 count;  // entries; 0: the queue is down
  UINT16 rx_buf_len;
  // Software's two positions in the ring: where the next descriptor is handled and where
  // reclaiming goes on. Both stay below count and wrap, so with 32 entries 31 is followed by 0.
  UINT16 next_to_use;
  UINT16 next_to_clean;
  UINT32 head;
  UINT32 tail;
  UINT32 len;
  UINT32 bah;
  UINT32 bal;
};

struct dalv_adminq_info {
  dalv_adminq_ring arq;
  dalv_adminq_ring asq;
  UINT32 asq_cmd_timeout;  // milliseconds
  UINT16 num_arq_entries;
  UINT16 num_asq_entries;
  UINT16 arq_buf_size;
  UINT16 asq_buf_size;
  UINT16 fw_maj_ver;
  UINT16 fw_min_ver;
  UINT32 fw_build;
  // Separate from the firmware's own version above. The API major decides whether the driver can
  // talk to the firmware: a value above 1 is accepted only with jx_force_init set.
  UINT16 api_maj_ver;
  UINT16 api_min_ver;
  dalv_spinlock asq_spinlock;
  dalv_spinlock arq_spinlock;
  // Holds firmware's reason when a command fails, which the general dalv_status_code can't
  // express. It describes only the latest command, so read it before sending another.
  dalv_admin_queue_err asq_last_status;
  dalv_admin_queue_err arq_last_status;
};

// One received event.
struct dalv_arq_event_info {
  // Held by value, so it stays readable after the ring entry has been given back to the hardware.
  dalv_aq_desc desc;
  // An output, while buf_len is an input that the caller sets beforehand. Only the first msg_len
  // bytes of msg_buf belong to this event.
  UINT16 msg_len;  // bytes copied
  UINT16 buf_len;  // capacity of msg_buf
  UINT8* msg_buf;
};

// ---------------------------------------------------------------------------
// NVM.

struct dalv_nvm_info {
  // A point in time, not a duration: compare it with the device timer. The timeout below, by
  // contrast, is a length of time.
  UINT64 hw_semaphore_timeout;  // ownership deadline on the device timer, 0: not owned
  UINT32 timeout;               // ms
  // Words are 16 bits, so the size in bytes is twice this: 0x8000 words are 64 KB. Valid word
  // offsets run from 0 to sr_size - 1.
  UINT16 sr_size;               // shadow-RAM words
  BOOLEAN blank_nvm_mode;
  UINT16 version;
  UINT32 eereltag;
  UINT32 oem_ver;
};

// Apart from undefined and all, each type is one bit, so a set of types fits one value: MAC
// address with SAN MAC is 0x1 + 0x400 = 0x401. Testing against dalv_type_all matches every type
// but undefined, which is 0.
enum dalv_eeprom_block_type : UINT32 {
  dalv_type_undefined = 0,
  dalv_type_mac_address = 0x1,
  dalv_type_alt_mac_addr = 0x2,
  dalv_type_fcoe_config = 0x4,
  dalv_type_wol_config = 0x8,
  dalv_type_pointer = 0x10,
  dalv_type_general_config = 0x20,
  dalv_type_preboot_data = 0x40,
  dalv_type_iscsi_boot_cfg = 0x80,
  dalv_type_flash_config = 0x100,
  dalv_type_lan_core_module = 0x200,
  dalv_type_san_mac = 0x400,
  dalv_type_alt_san_mac = 0x800,
  dalv_type_pxe_vlan = 0x1000,
  dalv_type_user = 0x80000000,
  dalv_type_all = 0xFFFFFFFF,
};

// One range of the NVM kept across an image write.
struct dalv_eeprom_protected_block {
  UINT32 word_address;  // the block, or for a pointer block its pointer word
  dalv_eeprom_block_type block_type;
  // When set, the word at word_address must be read first to learn where the block lies. An image
  // write can change that word, so the block may lie elsewhere afterwards.
  BOOLEAN pointer;
  UINT32 pointed_word_offset;
  UINT32 block_size;  // words; 0: taken from the block
  // Bits outside the mask come from the new image. With mask 0x00FF, a saved word 0x1234 and a new
  // word 0xABCD, the result is 0xAB34.
  UINT16 word_mask;   // bits of each word that are kept
  // Needs two bytes per word of the block. Where block_size is 0 the length is known only after
  // reading the block, so the buffer must have room for the longest one expected.
  UINT16* buffer;     // the saved words, the caller's
};

// Kept in dalv_hw between calls, so an update made of several requests remembers where it stands.
// INIT is 0, so a zeroed hardware record starts with no update under way.
enum dalv_nvmupd_state : UINT32 {
  DALV_NVMUPD_STATE_INIT = 0,
  DALV_NVMUPD_STATE_READING = 1,
  DALV_NVMUPD_STATE_WRITING = 2,
  DALV_NVMUPD_STATE_INIT_WAIT = 3,
  DALV_NVMUPD_STATE_WRITE_WAIT = 4,
  DALV_NVMUPD_STATE_ERROR = 5,
};

// ---------------------------------------------------------------------------
// The hardware record's other parts.

enum dalv_mac_type : UINT32 {
  // Zero is unknown, so a zeroed record reads as not yet identified. Virtual functions have types
  // of their own, so a test for one controller must name both its physical and its virtual type.
  DALV_MAC_UNKNOWN = 0,
  DALV_MAC_T401 = 1,
  DALV_MAC_VF = 2,
  DALV_MAC_T404 = 3,
  DALV_MAC_T404_VF = 4,
  DALV_MAC_GENERIC = 5,
};

enum dalv_media_type : UINT32 {
  DALV_MEDIA_TYPE_UNKNOWN = 0,
  DALV_MEDIA_TYPE_FIBER = 1,
  DALV_MEDIA_TYPE_BASET = 2,
  DALV_MEDIA_TYPE_BACKPLANE = 3,
  DALV_MEDIA_TYPE_CX4 = 4,
  DALV_MEDIA_TYPE_DA = 5,
  DALV_MEDIA_TYPE_VIRTUAL = 6,
};

enum dalv_bus_type : UINT32 {
  dalv_bus_type_unknown = 0,
  dalv_bus_type_pci = 1,
  dalv_bus_type_pcix = 2,
  dalv_bus_type_pci_express = 3,
  dalv_bus_type_reserved = 4,
};
enum dalv_bus_speed : UINT32 {
  // The values are the rates themselves: MHz for the parallel buses, megatransfers per second and
  // lane for PCI Express. At 5000 with 8 lanes, 8b/10b coding leaves 32000 Mb/s, less than a 40G
  // port can carry; at 8000, 128b/130b coding leaves about 63000.
  dalv_bus_speed_unknown = 0,
  dalv_bus_speed_33 = 33,
  dalv_bus_speed_66 = 66,
  dalv_bus_speed_100 = 100,
  dalv_bus_speed_120 = 120,
  dalv_bus_speed_133 = 133,
  dalv_bus_speed_2500 = 2500,
  dalv_bus_speed_5000 = 5000,
  dalv_bus_speed_8000 = 8000,
  dalv_bus_speed_reserved = 8001,
};
enum dalv_bus_width : UINT32 {
  // Two units share this enum: lanes for the pcie values, data bits for 32 and 64. Look at the bus
  // type before using the number.
  dalv_bus_width_unknown = 0,
  dalv_bus_width_pcie_x1 = 1,
  dalv_bus_width_pcie_x2 = 2,
  dalv_bus_width_pcie_x4 = 4,
  dalv_bus_width_pcie_x8 = 8,
  dalv_bus_width_32 = 32,
  dalv_bus_width_64 = 64,
  dalv_bus_width_reserved = 65,
};

enum dalv_fc_mode : UINT32 {
  // The first four values work as bits, receive 1 plus transmit 2 giving full 3. The last two
  // don't: 5 is the default setting, not priority flow control with receive pause.
  DALV_FC_NONE = 0,
  DALV_FC_RX_PAUSE = 1,
  DALV_FC_TX_PAUSE = 2,
  DALV_FC_FULL = 3,
  DALV_FC_PFC = 4,
  DALV_FC_DEFAULT = 5,
};

enum dalv_aq_phy_type : UINT32 {
  // Zero is a real type here, so a zeroed link status reads as SGMII rather than unknown. Values
  // reach 34, so a mask with one bit per type needs 64 bits and a 64-bit shift.
  DALV_PHY_TYPE_SGMII = 0,
  DALV_PHY_TYPE_1000BASE_KX = 1,
  DALV_PHY_TYPE_10GBASE_KX4 = 2,
  DALV_PHY_TYPE_10GBASE_KR = 3,
  DALV_PHY_TYPE_40GBASE_KR4 = 4,
  DALV_PHY_TYPE_XAUI = 5,
  DALV_PHY_TYPE_XFI = 6,
  DALV_PHY_TYPE_SFI = 7,
  DALV_PHY_TYPE_XLAUI = 8,
  DALV_PHY_TYPE_XLPPI = 9,
  DALV_PHY_TYPE_40GBASE_CR4_CU = 10,
  DALV_PHY_TYPE_10GBASE_CR1_CU = 11,
  DALV_PHY_TYPE_10GBASE_AOC = 12,
  DALV_PHY_TYPE_40GBASE_AOC = 13,
  DALV_PHY_TYPE_100BASE_TX = 17,
  DALV_PHY_TYPE_1000BASE_T = 18,
  DALV_PHY_TYPE_10GBASE_T = 19,
  DALV_PHY_TYPE_10GBASE_SR = 20,
  DALV_PHY_TYPE_10GBASE_LR = 21,
  DALV_PHY_TYPE_10GBASE_SFPP_CU = 22,
  DALV_PHY_TYPE_10GBASE_CR1 = 23,
  DALV_PHY_TYPE_40GBASE_CR4 = 24,
  DALV_PHY_TYPE_40GBASE_SR4 = 25,
  DALV_PHY_TYPE_40GBASE_LR4 = 26,
  DALV_PHY_TYPE_1000BASE_SX = 27,
  DALV_PHY_TYPE_1000BASE_LX = 28,
  DALV_PHY_TYPE_1000BASE_T_OPTICAL = 29,
  DALV_PHY_TYPE_20GBASE_KR2 = 30,
  DALV_PHY_TYPE_25GBASE_KR = 31,
  DALV_PHY_TYPE_25GBASE_CR = 32,
  DALV_PHY_TYPE_25GBASE_SR = 33,
  DALV_PHY_TYPE_25GBASE_LR = 34,
  // One past the last type, and not the number of types, because 14 to 16 are unassigned. An array
  // indexed by type needs this many entries.
  DALV_PHY_TYPE_MAX = 35,
};

enum dalv_aq_link_speed : UINT32 {
  // One bit per speed, but not in order of speed: 20GB (0x20) and 25GB (0x40) lie above 40GB
  // (0x10). Never compare two speeds with less-than; translate them first.
  DALV_LINK_SPEED_UNKNOWN = 0,
  DALV_LINK_SPEED_100MB = 0x2,
  DALV_LINK_SPEED_1GB = 0x4,
  DALV_LINK_SPEED_10GB = 0x8,
  DALV_LINK_SPEED_40GB = 0x10,
  DALV_LINK_SPEED_20GB = 0x20,
  DALV_LINK_SPEED_25GB = 0x40,
};

struct dalv_link_status {
  dalv_aq_phy_type phy_type;
  dalv_aq_link_speed link_speed;
  UINT8 link_info;
  UINT8 an_info;
  UINT8 ext_info;
  UINT8 loopback;
  BOOLEAN lse_enable;
  UINT16 max_frame_size;
  BOOLEAN crc_enable;
  UINT8 pacing;
  // Wide enough for a mask of dalv_aq_link_speed bits, the highest being 0x40: 10GB with 40GB is
  // 0x08 + 0x10 = 0x18.
  UINT8 requested_speeds;
  UINT8 module_type[3];
};

struct dalv_phy_info {
  dalv_link_status link_info;
  // The earlier state in the same form, so that a change can be found by comparing it with
  // link_info.
  dalv_link_status link_info_old;
  // While this is set, don't rely on link_info; the link status has to be fetched from firmware
  // first.
  BOOLEAN get_link_info;  // the link information is stale
  dalv_media_type media_type;
  UINT64 phy_types;
};

struct dalv_mac_info {
  dalv_mac_type type;
  UINT8 addr[6];
  UINT8 perm_addr[6];
  UINT8 san_addr[6];
  UINT8 port_addr[6];
  UINT16 max_fcoeq;
  BOOLEAN is_fpga;
};

struct dalv_bus_info {
  dalv_bus_speed speed;
  dalv_bus_width width;
  dalv_bus_type type;
  UINT16 func;
  UINT16 device;
  UINT16 lan_id;
  UINT16 bus_id;
};

struct dalv_fc_info {
  // What is in force, which can differ from the request below: asking for full pause with a
  // partner that offers none ends in no pause. Keep the two apart, or a renegotiation would start
  // from the last result instead of the wish.
  dalv_fc_mode current_mode;
  dalv_fc_mode requested_mode;
};

enum dalv_acpi_programming_method : UINT32 {
  DALV_ACPI_PROGRAMMING_METHOD_HW_HQX = 0,
  DALV_ACPI_PROGRAMMING_METHOD_AQC_GRZ = 1,
};

// Bounds both the led and sdp arrays, so usable pin numbers are 0 to 29; check a number reported
// by the device before using it as an index.
constexpr UINT32 DALV_HW_CAP_MAX_GPIO = 30;

// Device-wide or per-function capabilities.
struct dalv_hw_capabilities {
  // The same record serves dev_caps and func_caps, so a count such as num_vsis means the whole
  // device in one and this function's share in the other. Size a function's resources from
  // func_caps.
  UINT32 switch_mode;
  UINT32 management_mode;
  UINT32 mng_protocols_over_mctp;
  UINT32 npar_enable;
  UINT32 h2mlink;
  UINT32 valid_functions;
  BOOLEAN sr_iov_1_1;
  BOOLEAN qpart;
  BOOLEAN evb_802_1_qbg;
  BOOLEAN evb_802_1_qbh;
  BOOLEAN dcb;
  BOOLEAN fcoe;
  BOOLEAN iscsi;
  BOOLEAN skelv_enable;
  BOOLEAN skelv_capable;
  UINT32 skelv_mode;
  UINT32 skelv_status;
  BOOLEAN sec_rev_disabled;
  BOOLEAN update_disabled;
  BOOLEAN mgmt_cem;
  BOOLEAN ieee_1588;
  BOOLEAN iwarp;
  BOOLEAN pm;
  UINT32 pm_filters_guaranteed;
  UINT32 pm_filters_best_effort;
  BOOLEAN rss;
  UINT32 rss_table_size;
  UINT32 rss_table_entry_width;
  BOOLEAN led[DALV_HW_CAP_MAX_GPIO];
  BOOLEAN sdp[DALV_HW_CAP_MAX_GPIO];
  UINT32 nvm_image_type;
  UINT32 num_flow_director_filters;
  UINT32 num_vfs;
  UINT32 vf_base_id;
  UINT32 num_vsis;
  UINT32 num_rx_qp;
  UINT32 num_tx_qp;
  UINT32 base_queue;
  UINT32 num_msix_vectors;
  UINT32 num_msix_vectors_vf;
  UINT32 led_pin_num;
  UINT32 sdp_pin_num;
  UINT32 mdio_port_num;
  UINT32 mdio_port_mode;
  UINT8 rx_buf_chain_len;
  UINT32 enabled_tcmap;
  UINT32 maxtc;
  UINT64 wr_csr_prot;
  BOOLEAN apm_wol_support;
  dalv_acpi_programming_method acpi_prog_method;
  BOOLEAN proxy_support;
};

// The LAN host-memory cache's bookkeeping.
enum dalv_sd_entry_type : UINT32 {
  // The type decides how a segment is backed: paged through a table of page descriptors, direct by
  // one memory area. Zero is invalid, so cleared entries count as unused.
  DALV_SD_TYPE_INVALID = 0,
  DALV_SD_TYPE_PAGED = 1,
  DALV_SD_TYPE_DIRECT = 2,
};

struct dalv_hmc_obj_info {
  // Objects of one kind lie back to back, object i at base + i * size. With base 0x1000 and size
  // 128, object 3 is at 0x1180. Indexes must stay below cnt, and cnt may not exceed max_cnt.
  UINT64 base;
  UINT32 max_cnt;
  UINT32 cnt;
  UINT64 size;
};

struct dalv_hmc_bp {
  dalv_sd_entry_type entry_type;
  dalv_dma_mem addr;
  UINT32 sd_pd_index;
  // Counts the users of the backing memory; it may be freed only when the count is back to 0.
  UINT32 ref_cnt;
};

struct dalv_hmc_pd_entry {
  dalv_hmc_bp bp;
  UINT32 sd_index;
  BOOLEAN rsrc_pg;
  BOOLEAN valid;
};

struct dalv_hmc_pd_table {
  // The page of descriptors that the device reads. The pd_entry array is software's own record of
  // the same pages, so a change to one has to be matched in the other.
  dalv_dma_mem pd_page_addr;
  dalv_hmc_pd_entry* pd_entry;
  // Owns the memory that pd_entry points to. Free it through this record and not through the typed
  // pointer, and treat pd_entry as dead afterwards.
  dalv_virt_mem pd_entry_virt_mem;
  UINT32 ref_cnt;
  UINT32 sd_index;
};

struct dalv_hmc_sd_entry {
  dalv_sd_entry_type entry_type;
  BOOLEAN valid;
  // entry_type picks the member: pd_table for a paged segment, bp for a direct one. The two have
  // different layouts, so reading the wrong one yields meaningless addresses and counts.
  union {
    dalv_hmc_pd_table pd_table;
    dalv_hmc_bp bp;
  } u;
};

struct dalv_hmc_sd_table {
  dalv_virt_mem addr;
  UINT32 sd_cnt;
  UINT32 ref_cnt;
  // A typed pointer to the memory held in addr, sd_cnt entries long.
  dalv_hmc_sd_entry* sd_entry;
};

struct dalv_hmc_info {
  UINT32 signature;
  UINT8 hmc_fn_id;
  UINT16 first_sd_index;
  dalv_hmc_obj_info* hmc_obj;
  dalv_virt_mem hmc_obj_virt_mem;
  dalv_hmc_sd_table sd_table;
};

// DCB configurations.
constexpr UINT32 DALV_MAX_TRAFFIC_CLASS = 8;
constexpr UINT32 DALV_DCBX_MAX_APPS = 32;

struct dalv_dcb_ets_config {
  UINT8 willing;
  UINT8 cbs;
  UINT8 maxtcs;
  // Indexed by priority and gives a traffic class, while the two tables below are indexed by
  // traffic class. With prioritytable[3] = 1 and tcbwtable[1] = 50, priority 3 traffic shares
  // class 1's 50 percent of the bandwidth.
  UINT8 prioritytable[DALV_MAX_TRAFFIC_CLASS];
  UINT8 tcbwtable[DALV_MAX_TRAFFIC_CLASS];
  UINT8 tsatable[DALV_MAX_TRAFFIC_CLASS];
};

struct dalv_dcb_pfc_config {
  UINT8 willing;
  UINT8 mbc;
  UINT8 pfccap;
  // One bit per priority: 0x08 turns on flow control for priority 3 alone.
  UINT8 pfcenable;
};

struct dalv_dcb_app_priority_table {
  UINT8 priority;
  // Says how protocolid is to be read, as an EtherType or as a port number; the same 16 bits mean
  // different things under different selectors, so match both together.
  UINT8 selector;
  UINT16 protocolid;
};

struct dalv_dcbx_config {
  UINT8 dcbx_mode;
  UINT8 app_mode;
  // Number of valid entries at the start of app. It must not exceed DALV_DCBX_MAX_APPS, so cap a
  // longer list from a partner before copying.
  UINT32 numapps;
  UINT32 tlv_status;
  // The ETS settings in use; etsrec holds those recommended to the partner, so the two can differ.
  dalv_dcb_ets_config etscfg;
  dalv_dcb_ets_config etsrec;
  dalv_dcb_pfc_config pfc;
  dalv_dcb_app_priority_table app[DALV_DCBX_MAX_APPS];
};

// ---------------------------------------------------------------------------
// Statistics records: a VSI's Ethernet counters and a port's, each counter
// 64 bits.
struct dalv_eth_stats {
  UINT64 rx_bytes;
  UINT64 rx_unicast;
  UINT64 rx_multicast;
  UINT64 rx_broadcast;
  UINT64 rx_discards;
  UINT64 rx_unknown_protocol;
  UINT64 tx_bytes;
  UINT64 tx_unicast;
  UINT64 tx_multicast;
  UINT64 tx_broadcast;
  UINT64 tx_discards;
  UINT64 tx_errors;
};
// Twelve counters of 8 bytes. The check catches a counter added or dropped here, which would also
// shift everything behind eth in the port record.
static_assert(sizeof(dalv_eth_stats) == 96);

struct dalv_hw_port_stats {
  dalv_eth_stats eth;
  UINT64 tx_dropped_link_down;
  UINT64 crc_errors;
  UINT64 illegal_bytes;
  UINT64 error_bytes;
  UINT64 mac_local_faults;
  UINT64 mac_remote_faults;
  UINT64 rx_length_errors;
  UINT64 link_xon_rx;
  UINT64 link_xoff_rx;
  // Indexed by priority, 0 to 7, as are the other priority arrays.
  UINT64 priority_xon_rx[8];
  UINT64 priority_xoff_rx[8];
  UINT64 link_xon_tx;
  UINT64 link_xoff_tx;
  UINT64 priority_xon_tx[8];
  UINT64 priority_xoff_tx[8];
  UINT64 priority_xon_2_xoff[8];
  // Each size counter is named after the largest frame it takes: a 100-byte frame counts in
  // rx_size_127, a 1024-byte one in rx_size_1522, and longer than 1522 in rx_size_big.
  UINT64 rx_size_64;
  UINT64 rx_size_127;
  UINT64 rx_size_255;
  UINT64 rx_size_511;
  UINT64 rx_size_1023;
  UINT64 rx_size_1522;
  UINT64 rx_size_big;
  UINT64 rx_undersize;
  UINT64 rx_fragments;
  UINT64 rx_oversize;
  UINT64 rx_jabber;
  UINT64 tx_size_64;
  UINT64 tx_size_127;
  UINT64 tx_size_255;
  UINT64 tx_size_511;
  UINT64 tx_size_1023;
  UINT64 tx_size_1522;
  UINT64 tx_size_big;
  UINT64 mac_short_packet_dropped;
  UINT64 checksum_error;
  // Flow-steering filter matches (three filter kinds) and the two
  // filters' status words.
  UINT64 flow_steer_match[3];
  // Two 32-bit words fill 8 bytes, as do the two in lpi_status, so the 64-bit counts that follow
  // stay aligned without padding. Add or remove such words in pairs.
  UINT32 flow_steer_status[2];
  // Low-power idle: transmit and receive status words, then their counts.
  UINT32 lpi_status[2];
  UINT64 lpi_count[2];
};
// Adds up as 88 counters of 8 bytes (704), the twelve in eth included, plus four 32-bit status
// words (16).
static_assert(sizeof(dalv_hw_port_stats) == 720);

// Bit 0 of dalv_hw's flags: shadow-RAM reads go through the admin queue.
constexpr UINT64 DALV_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE = 0x1;

// ---------------------------------------------------------------------------
// What the shared code knows about one PCI function of a 40G controller.
struct dalv_hw {
  // Not the way to reach registers: accesses take the adapter handle in back.
  UINT8* hw_addr;
  HWX_ADAPTER_HANDLE back;  // every register access, allocation and delay goes through it
  dalv_phy_info phy;
  dalv_mac_info mac;
  dalv_bus_info bus;
  dalv_nvm_info nvm;
  dalv_fc_info fc;
  UINT16 device_id;
  UINT16 vendor_id;
  UINT16 subsystem_device_id;
  UINT16 subsystem_vendor_id;
  UINT8 revision_id;
  UINT8 port;
  BOOLEAN adapter_stopped;
  dalv_hw_capabilities dev_caps;
  dalv_hw_capabilities func_caps;
  UINT16 pmrk_shared_filter_count;
  UINT8 pf_id;
  UINT16 main_vsi_seid;
  UINT16 partition_id;
  UINT16 num_partitions;
  UINT16 num_ports;
  UINT16 numa_node;
  dalv_adminq_info aq;
  BOOLEAN aq_dbg_ena;     // the tools (debug) register set
  BOOLEAN jx_force_init;  // accept a firmware API major version above 1
  dalv_nvmupd_state nvmupd_state;
  // A copy held by value, so an update's last descriptor can still be examined after its ring
  // entry has been reused.
  dalv_aq_desc nvm_wb_desc;
  dalv_virt_mem nvm_buff;
  BOOLEAN nvm_release_on_done;
  UINT16 nvm_wait_opcode;
  dalv_hmc_info hmc;
  UINT16 dcbx_status;
  // The three configurations share one type, so comparing local with remote or desired is done
  // field by field; padding between the fields makes a plain memory compare unreliable.
  dalv_dcbx_config local_dcbx_config;
  dalv_dcbx_config remote_dcbx_config;
  dalv_dcbx_config desired_dcbx_config;
  UINT16 num_wol_proxy_filters;
  UINT16 wol_proxy_vsi_seid;
  // Test single bits and not the whole value, so that further flags can be added.
  UINT64 flags;
  UINT32 debug_mask;  // areas whose descriptor dumps are printed
};
