// The 1G family's shared hardware code: the per-port hardware record
// gorv_hw, its four operation tables, the family's enumerations and records,
// and the shared code's status values.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Status values: 0 success, small negative failures, a few positive answers.
typedef INT32 GORV_STATUS;

constexpr GORV_STATUS GORV_OK = 0;
// NVM access failed, timed out, out of bounds, or checksum invalid.
constexpr GORV_STATUS GORV_ERR_NVM = -1;
// PHY or register handshake did not complete.
constexpr GORV_STATUS GORV_ERR_PHY = -2;
// Empty slot, unsupported hardware, invalid setting.
constexpr GORV_STATUS GORV_ERR_CONFIG = -3;
// Parameter out of range (lengths, buffers).
constexpr GORV_STATUS GORV_ERR_PARAM = -4;
// Unknown device ID, MAC reset not complete, no manageability firmware.
constexpr GORV_STATUS GORV_ERR_MAC = -5;
constexpr GORV_STATUS GORV_ERR_NO_PHY = -6;
constexpr GORV_STATUS GORV_ERR_FIFO_BUSY = -8;
// Automatic NVM read or configuration cycle not complete.
constexpr GORV_STATUS GORV_ERR_NOT_COMPLETE = -9;
constexpr GORV_STATUS GORV_ERR_MASTER_PENDING = -10;
constexpr GORV_STATUS GORV_ERR_HOST_IF = -11;
// Positive: firmware blocks a PHY reset.
constexpr GORV_STATUS GORV_PHY_RESET_BLOCKED = 12;
// Software/firmware semaphore not obtained.
constexpr GORV_STATUS GORV_ERR_SWFW_SYNC = -13;
// The requested NVM form is not present.
constexpr GORV_STATUS GORV_ERR_NVM_NOT_SUPPORTED = -14;
constexpr GORV_STATUS GORV_ERR_MAILBOX = -15;
// Missing buffer or block, block outside the image.
constexpr GORV_STATUS GORV_ERR_BAD_ARGUMENT = -16;
// Caller's array or buffer too small.
constexpr GORV_STATUS GORV_ERR_NO_SPACE = -17;
// Part-number block invalid.
constexpr GORV_STATUS GORV_ERR_PBA_SECTION = -18;
constexpr GORV_STATUS GORV_ERR_OTP_WORD_MISSING = -20;

// ---------------------------------------------------------------------------
// Enumerations. The MAC type's numbering is fixed: operations compare it
// against bounds.

enum gorv_mac_type : UINT32 {
  gorv_undefined = 0,
  gorv_T103,
  gorv_T104,
  gorv_T105,
  gorv_T101,
  gorv_T106,
  gorv_T106_rev_3,
  gorv_T107,
  gorv_T107_rev_3,
  gorv_T102,
  gorv_T102_rev_2,
  gorv_T108,
  gorv_T108_rev_2,
  gorv_T111,
  gorv_T112,
  gorv_T113,
  gorv_T114,
  gorv_T115,
  gorv_t130lan,
  gorv_jsh4lan,
  gorv_jsh5lan,
  gorv_jsh6lan,
  gorv_vnqlan,
  gorv_vnq7lan,
  gorv_vnq_wkr,
  gorv_vnq_wks,
  gorv_T121,
  gorv_T122,
  gorv_T123,
  gorv_t124,
  gorv_t125,
  gorv_t126,
  gorv_t127,
  gorv_vfadapt,
  gorv_vfadapt_t124,
  gorv_num_macs,
};
static_assert(gorv_num_macs == 35);

enum gorv_media_type : UINT32 {
  gorv_media_type_unknown = 0,
  gorv_media_type_copper = 1,
  gorv_media_type_fiber = 2,
  gorv_media_type_internal_serdes = 3,
};

enum gorv_nvm_type : UINT32 {
  gorv_nvm_unknown = 0,
  gorv_nvm_none,
  gorv_nvm_eeprom_spi,
  gorv_nvm_eeprom_microwire,
  gorv_nvm_flash_hw,
  gorv_nvm_invm,
  gorv_nvm_flash_sw,
};

enum gorv_nvm_override : UINT32 {
  gorv_nvm_override_none = 0,
  gorv_nvm_override_spi_small,
  gorv_nvm_override_spi_large,
  gorv_nvm_override_microwire_small,
  gorv_nvm_override_microwire_large,
};

enum gorv_phy_type : UINT32 {
  gorv_phy_unknown = 0,
  gorv_phy_none,
  gorv_phy_m88,
  gorv_phy_phq,
  gorv_phy_phq_2,
  gorv_phy_t142,
  gorv_phy_phq_3,
  gorv_phy_pqr,
  gorv_phy_zq,
  gorv_phy_T146,
  gorv_phy_T145,
  gorv_phy_T147,
  gorv_phy_t148,
  gorv_phy_T123,
  gorv_phy_vf,
  gorv_phy_t126,
};

enum gorv_bus_type : UINT32 {
  gorv_bus_type_unknown = 0,
  gorv_bus_type_pci,
  gorv_bus_type_pcix,
  gorv_bus_type_pci_express,
  gorv_bus_type_reserved,
};

enum gorv_bus_speed : UINT32 {
  gorv_bus_speed_unknown = 0,
  gorv_bus_speed_33,
  gorv_bus_speed_66,
  gorv_bus_speed_100,
  gorv_bus_speed_120,
  gorv_bus_speed_133,
  gorv_bus_speed_2500,
  gorv_bus_speed_5000,
  gorv_bus_speed_reserved,
};

enum gorv_bus_width : UINT32 {
  gorv_bus_width_unknown = 0,
  gorv_bus_width_pcie_x1 = 1,
  gorv_bus_width_pcie_x2 = 2,
  gorv_bus_width_pcie_x4 = 4,
  gorv_bus_width_pcie_x8 = 8,
  gorv_bus_width_32 = 9,
  gorv_bus_width_64 = 10,
  gorv_bus_width_reserved = 11,
};

enum gorv_1000t_rx_status : UINT32 {
  gorv_1000t_rx_status_not_ok = 0,
  gorv_1000t_rx_status_ok = 1,
  gorv_1000t_rx_status_undefined = 0xFF,
};

enum gorv_rev_polarity : UINT32 {
  gorv_rev_polarity_normal = 0,
  gorv_rev_polarity_reversed = 1,
  gorv_rev_polarity_undefined = 0xFF,
};

enum gorv_fc_mode : UINT32 {
  gorv_fc_none = 0,
  gorv_fc_rx_pause = 1,
  gorv_fc_tx_pause = 2,
  gorv_fc_full = 3,
  // The mode is taken from the NVM.
  gorv_fc_default = 0xFF,
};

enum gorv_ms_type : UINT32 {
  gorv_ms_hw_default = 0,
  gorv_ms_force_master,
  gorv_ms_force_slave,
  gorv_ms_auto,
};

enum gorv_gearlok : UINT32 {
  gorv_gearlok_default = 0,
  gorv_gearlok_on,
  gorv_gearlok_off,
};

enum gorv_serdes_link_state : UINT32 {
  gorv_serdes_link_down = 0,
  gorv_serdes_link_autoneg_progress,
  gorv_serdes_link_autoneg_complete,
  gorv_serdes_link_forced_up,
};

// The kinds of blocks a new NVM image keeps from the device, one bit each.
enum gorv_nvm_block_type : UINT32 {
  gorv_block_undefined = 0,
  gorv_block_mac_address = 0x1,
  gorv_block_alt_mac_address = 0x2,
  gorv_block_fcoe_config = 0x4,
  gorv_block_wol_config = 0x8,
  gorv_block_pointer = 0x10,
  gorv_block_general_config = 0x20,
  gorv_block_preboot_data = 0x40,
  gorv_block_iscsi_boot_config = 0x80,
  gorv_block_flash_config = 0x100,
  gorv_type_lan_core_module = 0x200,
  gorv_type_san_mac = 0x400,
  gorv_type_alt_san_mac = 0x800,
  gorv_type_pxe_vlan = 0x1000,
  gorv_block_user = 0x80000000,
  gorv_block_all = 0xFFFFFFFF,
};

// ---------------------------------------------------------------------------
// NVM records.

// One block a new image inherits from the device: at word_address, or (a
// pointer block) at the word that word_address points to plus
// pointed_word_offset. A block_size of 0 in a family's table means the size
// is derived. Merging takes the bits of word_mask from buffer and the others
// from the word merged into.
struct gorv_nvm_protected_block {
  UINT32 word_address;
  gorv_nvm_block_type block_type;
  bool pointer;
  UINT32 pointed_word_offset;
  UINT32 block_size;
  UINT16 word_mask;
  UINT16* buffer;
};
static_assert(sizeof(gorv_nvm_protected_block) == 32);

// The part number: NVM words 0x08 and 0x09, and the caller's copy of the
// string block where word 0x08 marks the string format.
struct gorv_pba {
  UINT16 word[2];
  UINT16* pba_block;
};

struct gorv_fw_version {
  UINT32 reltag_id;
  UINT16 eep_major;
  UINT16 eep_minor;
  UINT16 eep_build;
  UINT8 invm_major;
  UINT8 invm_minor;
  UINT8 invm_img_type;
  bool or_valid;
  UINT16 or_major;
  UINT16 or_build;
  UINT16 or_patch;
};

// The manageability firmware's DHCP cookie as last read.
struct gorv_host_mng_dhcp_cookie {
  UINT32 signature;
  UINT8 status;
  UINT8 reserved0;
  UINT16 vlan_id;
  UINT32 reserved1;
  UINT16 reserved2;
  UINT8 reserved3;
  UINT8 checksum;
};
static_assert(sizeof(gorv_host_mng_dhcp_cookie) == 16);

// ---------------------------------------------------------------------------
// A port's statistics: 64-bit totals of the MAC's clear-on-read counters,
// in this order (the adapter layer hands the record over whole).
struct gorv_hw_stats {
  UINT64 crcerrs, algnerrc, symerrs, rxerrc, mpc, scc, ecol, mcc, latecol, colc, dc, tncrs, sec;
  UINT64 cexterr, rlec, xonrxc, xontxc, xoffrxc, xofftxc, fcruc, prc64, prc127, prc255, prc511;
  UINT64 prc1023, prc1522, gprc, bprc, mprc, gptc, gorc, gotc, rnbc, ruc, rfc, roc, rjc, mgprc;
  UINT64 mgpdc, mgptc, tor, tot, tpr, tpt, ptc64, ptc127, ptc255, ptc511, ptc1023, ptc1522, mptc;
  UINT64 bptc, tsctc, tsctfc, iac, icrxptc, icrxatc, ictxptc, ictxatc, ictxqec, ictxqmtc, icrxdmtc;
  UINT64 icrxoc, cbtmpc, htdpmc, cbrdpc, cbrmpc, rpthc, dbgc1, dbgc2, dbgc3, dbgc4, hgptc, htcbdpc;
  UINT64 hgorc, hgotc, lenerrs, scvpc, hrmpc, doosync, o2bgptc, o2bspc, b2ospc, b2ogprc;
};
static_assert(sizeof(gorv_hw_stats) == 84 * sizeof(UINT64));

// ---------------------------------------------------------------------------
// The operation tables. Every slot takes the port's record first; an empty
// slot is null.

struct gorv_hw;

struct gorv_mac_operations {
  GORV_STATUS (*init_params)(gorv_hw*);
  GORV_STATUS (*id_led_init)(gorv_hw*);
  GORV_STATUS (*blink_led)(gorv_hw*);
  bool (*check_mng_mode)(gorv_hw*);
  GORV_STATUS (*check_for_link)(gorv_hw*);
  GORV_STATUS (*cleanup_led)(gorv_hw*);
  void (*clear_hw_cntrs)(gorv_hw*);
  void (*clear_vfta)(gorv_hw*);
  GORV_STATUS (*get_bus_info)(gorv_hw*);
  void (*set_lan_id)(gorv_hw*);
  GORV_STATUS (*get_link_up_info)(gorv_hw*, UINT16* speed, UINT16* duplex);
  GORV_STATUS (*led_on)(gorv_hw*);
  GORV_STATUS (*led_off)(gorv_hw*);
  void (*update_mc_addr_list)(gorv_hw*, UINT8* list, UINT32 count);
  GORV_STATUS (*reset_hw)(gorv_hw*);
  GORV_STATUS (*init_hw)(gorv_hw*);
  void (*shutdown_serdes)(gorv_hw*);
  void (*power_up_serdes)(gorv_hw*);
  GORV_STATUS (*setup_link)(gorv_hw*);
  GORV_STATUS (*setup_physical_interface)(gorv_hw*);
  GORV_STATUS (*setup_led)(gorv_hw*);
  void (*write_vfta)(gorv_hw*, UINT32 offset, UINT32 value);
  void (*config_collision_dist)(gorv_hw*);
  GORV_STATUS (*rar_set)(gorv_hw*, UINT8* addr, UINT32 index);
  GORV_STATUS (*read_mac_addr)(gorv_hw*);
  GORV_STATUS (*validate_mdi_setting)(gorv_hw*);
  void (*get_mac_addr)(gorv_hw*, UINT8* addr);
  GORV_STATUS (*set_obff_timer)(gorv_hw*, UINT32 itr);
  GORV_STATUS (*get_thermal_sensor_data)(gorv_hw*);
  GORV_STATUS (*init_thermal_sensor_thresh)(gorv_hw*);
  GORV_STATUS (*acquire_swfw_sync)(gorv_hw*, UINT16 mask);
  void (*release_swfw_sync)(gorv_hw*, UINT16 mask);
};
static_assert(sizeof(gorv_mac_operations) == 32 * sizeof(void*));

struct gorv_phy_operations {
  GORV_STATUS (*init_params)(gorv_hw*);
  GORV_STATUS (*acquire)(gorv_hw*);
  GORV_STATUS (*cfg_on_link_up)(gorv_hw*);
  GORV_STATUS (*check_polarity)(gorv_hw*);
  GORV_STATUS (*check_reset_block)(gorv_hw*);
  GORV_STATUS (*commit)(gorv_hw*);
  GORV_STATUS (*force_speed_duplex)(gorv_hw*);
  GORV_STATUS (*get_cfg_done)(gorv_hw*);
  GORV_STATUS (*get_cable_length)(gorv_hw*);
  GORV_STATUS (*get_info)(gorv_hw*);
  GORV_STATUS (*set_page)(gorv_hw*, UINT16 page);
  GORV_STATUS (*read_reg)(gorv_hw*, UINT32 offset, UINT16* data);
  GORV_STATUS (*read_reg_locked)(gorv_hw*, UINT32 offset, UINT16* data);
  GORV_STATUS (*read_reg_page)(gorv_hw*, UINT32 offset, UINT16* data);
  void (*release)(gorv_hw*);
  GORV_STATUS (*reset)(gorv_hw*);
  GORV_STATUS (*set_d0_lplu_state)(gorv_hw*, bool active);
  GORV_STATUS (*set_d3_lplu_state)(gorv_hw*, bool active);
  GORV_STATUS (*write_reg)(gorv_hw*, UINT32 offset, UINT16 data);
  GORV_STATUS (*write_reg_locked)(gorv_hw*, UINT32 offset, UINT16 data);
  GORV_STATUS (*write_reg_page)(gorv_hw*, UINT32 offset, UINT16 data);
  void (*power_up)(gorv_hw*);
  void (*power_down)(gorv_hw*);
  GORV_STATUS (*read_i2c_byte)(gorv_hw*, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
  GORV_STATUS (*write_i2c_byte)(gorv_hw*, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
};
static_assert(sizeof(gorv_phy_operations) == 25 * sizeof(void*));

struct gorv_nvm_operations {
  GORV_STATUS (*init_params)(gorv_hw*);
  GORV_STATUS (*acquire)(gorv_hw*);
  GORV_STATUS (*read)(gorv_hw*, UINT16 offset, UINT16 words, UINT16* data);
  void (*release)(gorv_hw*);
  void (*reload)(gorv_hw*);
  GORV_STATUS (*update)(gorv_hw*);
  GORV_STATUS (*valid_led_default)(gorv_hw*, UINT16* data);
  GORV_STATUS (*validate)(gorv_hw*);
  GORV_STATUS (*write)(gorv_hw*, UINT16 offset, UINT16 words, UINT16* data);
  GORV_STATUS(*get_protected_block_size)
  (gorv_hw*, gorv_nvm_protected_block* block, UINT16* image, UINT32 image_words);
  GORV_STATUS(*get_protected_blocks)
  (gorv_hw*, gorv_nvm_protected_block* blocks, UINT16* count, UINT32 block_type_mask, UINT16* image,
   UINT32 image_words);
  GORV_STATUS(*read_protected_blocks)
  (gorv_hw*, gorv_nvm_protected_block* blocks, UINT16 count, UINT16* image, UINT32 image_words);
  GORV_STATUS(*write_protected_blocks)
  (gorv_hw*, gorv_nvm_protected_block* blocks, UINT16 count, UINT16* image, UINT32 image_words);
};
static_assert(sizeof(gorv_nvm_operations) == 13 * sizeof(void*));

struct gorv_mbx_operations {
  GORV_STATUS (*init_params)(gorv_hw*);
  GORV_STATUS (*read)(gorv_hw*, UINT32* message, UINT16 size, UINT16 mbx_id);
  GORV_STATUS (*write)(gorv_hw*, UINT32* message, UINT16 size, UINT16 mbx_id);
  GORV_STATUS (*read_posted)(gorv_hw*, UINT32* message, UINT16 size, UINT16 mbx_id);
  GORV_STATUS (*write_posted)(gorv_hw*, UINT32* message, UINT16 size, UINT16 mbx_id);
  GORV_STATUS (*check_for_msg)(gorv_hw*, UINT16 mbx_id);
  GORV_STATUS (*check_for_ack)(gorv_hw*, UINT16 mbx_id);
  GORV_STATUS (*check_for_rst)(gorv_hw*, UINT16 mbx_id);
};
static_assert(sizeof(gorv_mbx_operations) == 8 * sizeof(void*));

// ---------------------------------------------------------------------------
// The record's members.

struct gorv_thermal_diode_data {
  UINT8 location;
  UINT8 temp;
  UINT8 caution_thresh;
  UINT8 max_op_thresh;
};

struct gorv_thermal_sensor_data {
  std::array<gorv_thermal_diode_data, 3> sensor;
};

constexpr UINT32 GORV_MTA_SHADOW_REGISTERS = 128;

struct gorv_mac_info {
  gorv_mac_operations ops;
  UINT8 addr[6];
  UINT8 perm_addr[6];
  gorv_mac_type type;
  UINT32 collision_delta;
  UINT32 ledctl_default;
  UINT32 ledctl_mode1;
  UINT32 ledctl_mode2;
  UINT32 mc_filter_type;
  UINT32 tx_packet_delta;
  UINT32 txcw;
  UINT16 current_ifs_val;
  UINT16 ifs_max_val;
  UINT16 ifs_min_val;
  UINT16 ifs_ratio;
  UINT16 ifs_step_size;
  UINT16 mta_reg_count;
  UINT16 uta_reg_count;
  UINT32 mta_shadow[GORV_MTA_SHADOW_REGISTERS];
  UINT16 rar_entry_count;
  UINT8 forced_speed_duplex;
  bool adaptive_ifs;
  bool has_fwsm;
  bool arc_subsystem_valid;
  bool asf_firmware_present;
  bool autoneg;
  bool autoneg_failed;
  bool disable_hw_init_bits;
  bool get_link_status;
  bool in_ifs_mode;
  bool report_tx_early;
  gorv_serdes_link_state serdes_link_state;
  bool serdes_has_link;
  bool tx_pkt_filtering;
  bool is_fpga;
  UINT32 max_frame_size;
  gorv_thermal_sensor_data thermal_sensor_data;
};

struct gorv_fc_info {
  UINT32 high_water;
  UINT32 low_water;
  UINT16 pause_time;
  UINT16 refresh_time;
  bool send_xon;
  bool strict_ieee;
  gorv_fc_mode current_mode;
  gorv_fc_mode requested_mode;
};

struct gorv_phy_info {
  gorv_phy_operations ops;
  gorv_phy_type type;
  gorv_1000t_rx_status local_rx;
  gorv_1000t_rx_status remote_rx;
  gorv_ms_type ms_type;
  gorv_ms_type original_ms_type;
  gorv_rev_polarity cable_polarity;
  gorv_gearlok gearlok;
  UINT32 addr;
  UINT32 id;
  UINT32 reset_delay_us;
  UINT32 revision;
  gorv_media_type media_type;
  UINT16 autoneg_advertised;
  UINT16 autoneg_mask;
  UINT16 cable_length;
  UINT16 max_cable_length;
  UINT16 min_cable_length;
  // The MDI/MDI-X setting; 0 and 3 need auto-negotiation.
  UINT8 mdix;
  bool disable_polarity_correction;
  bool is_mdix;
  bool polarity_correction;
  bool reset_disable;
  bool speed_downgraded;
  bool autoneg_wait_to_complete;
};

struct gorv_nvm_info {
  gorv_nvm_operations ops;
  gorv_nvm_type type;
  gorv_nvm_override override;
  UINT32 flash_bank_size;
  UINT32 flash_base_addr;
  // Milliseconds waited after each SPI page write.
  UINT32 semaphore_delay;
  // The NVM's size in words; every bounds check uses it.
  UINT16 word_size;
  // Half-period of the bit-banged EEPROM clock, in microseconds.
  UINT16 delay_usec;
  UINT16 address_bits;
  UINT16 opcode_bits;
  // SPI page size in bytes.
  UINT16 page_size;
};

struct gorv_bus_info {
  gorv_bus_type type;
  gorv_bus_speed speed;
  gorv_bus_width width;
  // The port's function number (its LAN id).
  UINT16 func;
  UINT16 pci_cmd_word;
};

struct gorv_mbx_stats {
  UINT32 msgs_tx;
  UINT32 msgs_rx;
  UINT32 acks;
  UINT32 reqs;
  UINT32 rsts;
};

struct gorv_mbx_info {
  gorv_mbx_operations ops;
  gorv_mbx_stats stats;
  UINT32 timeout;
  UINT32 usec_delay;
  // Mailbox size in dwords.
  UINT16 size;
};

// A lock object of the shared code: never initialised or taken, since the
// shared code's locks take nothing (exclusion is by hardware semaphores).
struct gorv_lock {
  UINT8 unused;
};

// ---------------------------------------------------------------------------
// Per-family state (the dev_spec union).

enum gorv_dsp_config : UINT32 {
  gorv_dsp_config_disabled = 0,
  gorv_dsp_config_enabled,
  gorv_dsp_config_activated,
  gorv_dsp_config_undefined = 0xFF,
};

enum gorv_ffe_config : UINT32 {
  gorv_ffe_config_enabled = 0,
  gorv_ffe_config_active,
  gorv_ffe_config_blocked,
};

struct gorv_dev_spec_T102 {
  gorv_dsp_config dsp_config;
  gorv_ffe_config ffe_config;
  UINT32 tx_fifo_head;
  UINT32 tx_fifo_start;
  UINT32 tx_fifo_size;
  UINT16 dsp_reset_counter;
  UINT16 spd_default;
  bool phy_init_script;
  bool ttl_workaround;
};

struct gorv_dev_spec_T103 {
  bool dma_fairness;
};

struct gorv_dev_spec_T104 {
  UINT32 tbi_compatibility;
  bool dma_fairness;
  bool init_phy_disabled;
};

struct gorv_dev_spec_T111 {
  bool laa_is_present;
  UINT32 smb_counter;
  gorv_lock swflag_mutex;
};

struct gorv_dev_spec_t130lan {
  bool mdic_wa_enable;
};

// A word of the chipset part's NVM as held until a commit.
struct gorv_shadow_ram {
  UINT16 value;
  bool modified;
};

constexpr UINT32 GORV_SHADOW_RAM_WORDS = 2048;

struct gorv_dev_spec_jsh4lan {
  bool lskr_lock_loss_workaround_enabled;
  gorv_shadow_ram shadow_ram[GORV_SHADOW_RAM_WORDS];
  gorv_lock nvm_mutex;
  gorv_lock swflag_mutex;
  bool nvm_k1_enabled;
  bool disable_k1_off;
  bool eee_disable;
  UINT16 eee_lp_ability;
  bool disable_pll_stop_in_k1;
  bool disable_pll_stop_in_k1_giga;
  bool phy_timing_recovery_workaround;
};

struct gorv_dev_spec_T121 {
  bool sgmii_active;
  bool global_device_reset;
  bool eee_disable;
  bool module_plugged;
  bool clear_semaphore_once;
  UINT32 mtu;
  // SFP compliance, bit 0 up: 1000BASE-SX, -LX, -CX, -T, 100BASE-LX, -FX,
  // 10BASE-BX10, 10BASE-PX.
  UINT8 eth_flags;
  UINT8 media_port;
  bool media_changed;
};

struct gorv_dev_spec_vf {
  UINT32 vf_number;
  UINT32 v2p_mailbox;
};

// ---------------------------------------------------------------------------
// The hardware record of one port. The adapter layer owns it (the leading
// member of its interface record) and sets back, hw_addr, flash_address,
// io_base and the PCI identity before the set-up.
struct gorv_hw {
  HWX_ADAPTER_HANDLE back;
  UINT8* hw_addr;
  UINT8* flash_address;
  unsigned long io_base;
  gorv_mac_info mac;
  gorv_fc_info fc;
  gorv_phy_info phy;
  gorv_nvm_info nvm;
  gorv_bus_info bus;
  gorv_mbx_info mbx;
  gorv_host_mng_dhcp_cookie mng_cookie;
  union {
    gorv_dev_spec_T102 _T102;
    gorv_dev_spec_T103 _T103;
    gorv_dev_spec_T104 _T104;
    gorv_dev_spec_T111 _T111;
    gorv_dev_spec_t130lan _t130lan;
    gorv_dev_spec_jsh4lan jsh4lan;
    gorv_dev_spec_T121 _T121;
    gorv_dev_spec_vf vf;
  } dev_spec;
  UINT16 device_id;
  UINT16 subsystem_vendor_id;
  UINT16 subsystem_device_id;
  UINT16 vendor_id;
  UINT8 revision_id;
};
