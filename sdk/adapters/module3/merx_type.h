// The 10G family's shared hardware code: the per-port hardware record
// merx_hw, its five operation tables, the family's enumerations, the link-speed
// bits and the shared code's status values.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Status values of the shared code: 0 success, small negative failures.
typedef INT32 MERX_STATUS;

// Compare with this value, not with a test for negative numbers: MERX_OP_NOT_AVAILABLE is positive
// and would pass such a test as success.
constexpr MERX_STATUS MERX_SUCCESS = 0;
// EEPROM read or write error, semaphore or grant not obtained, SPI status
// timeout, offset beyond the EEPROM.
constexpr MERX_STATUS MERX_ERR_EEPROM = -1;
constexpr MERX_STATUS MERX_ERR_EEPROM_CHECKSUM = -2;
// MDIO command timeout, PHY reset incomplete, NVM script error.
constexpr MERX_STATUS MERX_ERR_PHY = -3;
// A configuration value out of range (flow-control mode).
constexpr MERX_STATUS MERX_ERR_CONFIG = -4;
// LED index, VLAN or pool out of range, null out-argument, short image buffer.
constexpr MERX_STATUS MERX_ERR_PARAM = -5;
// The numbering has gaps: -6, -7, -9, -28 and -29 have no name here, so a table indexed by the
// negated status needs empty places for them.
constexpr MERX_STATUS MERX_ERR_LINK_SETUP = -8;
// A multicast or all-zero MAC address.
constexpr MERX_STATUS MERX_ERR_INVALID_MAC_ADDR = -10;
// Wrong PCI vendor, unknown device ID, MAC type without a bypass interface.
constexpr MERX_STATUS MERX_ERR_DEVICE_NOT_SUPPORTED = -11;
constexpr MERX_STATUS MERX_ERR_MASTER_REQUESTS_PENDING = -12;
// Zero pause time, bad water marks, receive pause in strict IEEE mode.
constexpr MERX_STATUS MERX_ERR_INVALID_LINK_SETTINGS = -13;
constexpr MERX_STATUS MERX_ERR_AUTONEG_NOT_COMPLETE = -14;
constexpr MERX_STATUS MERX_ERR_RESET_FAILED = -15;
constexpr MERX_STATUS MERX_ERR_SWFW_SYNC = -16;
constexpr MERX_STATUS MERX_ERR_PHY_ADDR_INVALID = -17;
constexpr MERX_STATUS MERX_ERR_I2C = -18;
constexpr MERX_STATUS MERX_ERR_SFP_NOT_SUPPORTED = -19;
constexpr MERX_STATUS MERX_ERR_SFP_NOT_PRESENT = -20;
constexpr MERX_STATUS MERX_ERR_SFP_NO_INIT_SEQ_PRESENT = -21;
constexpr MERX_STATUS MERX_ERR_NO_SAN_ADDR_PTR = -22;
constexpr MERX_STATUS MERX_ERR_FDIR_REINIT_FAILED = -23;
constexpr MERX_STATUS MERX_ERR_FW_VERSION = -24;
// VLAN pool filter table full, protected-block array or part-number buffer
// too small.
constexpr MERX_STATUS MERX_ERR_NO_SPACE = -25;
constexpr MERX_STATUS MERX_ERR_OVERTEMP = -26;
constexpr MERX_STATUS MERX_ERR_FC_NOT_NEGOTIATED = -27;
constexpr MERX_STATUS MERX_ERR_SFP_SETUP_NOT_COMPLETE = -30;
constexpr MERX_STATUS MERX_ERR_PBA_SECTION = -31;
// Index or size out of range, buffer too small, length not a multiple of 4.
constexpr MERX_STATUS MERX_ERR_INVALID_ARGUMENT = -32;
constexpr MERX_STATUS MERX_ERR_HOST_INTERFACE_COMMAND = -33;
// The physical function refused a virtual function's request.
constexpr MERX_STATUS MERX_ERR_VF_REQUEST_REFUSED = -34;
constexpr MERX_STATUS MERX_ERR_BYPASS = -35;
constexpr MERX_STATUS MERX_ERR_FEATURE_NOT_ENABLED = -36;
// A write into a protected NVM region; the adapter layer takes it as success.
constexpr MERX_STATUS MERX_ERR_EEPROM_PROTECTED_REGION = -37;
constexpr MERX_STATUS MERX_ERR_FDIR_CMD_INCOMPLETE = -38;
constexpr MERX_STATUS MERX_ERR_FW_RESP_INVALID = -39;
// The firmware holds the PHY token for the other port or itself: retry.
constexpr MERX_STATUS MERX_ERR_TOKEN_RETRY = -40;
// Stands well apart from the run of values that ends at -40.
constexpr MERX_STATUS MERX_ERR_MBX = -100;
// The operation slot is empty, or the operation does not apply to this port.
constexpr MERX_STATUS MERX_OP_NOT_AVAILABLE = 0x7FFFFFFF;

// ---------------------------------------------------------------------------
// Link-speed bits (numerically the library's full-duplex speed values).
typedef UINT32 merx_link_speed;

// No bit at all, so test for it with equality; a mask test against 0 can never match.
constexpr merx_link_speed MERX_LINK_SPEED_UNKNOWN = 0;
// Each speed is one bit, so a set of speeds is their OR: 1 Gb and 10 Gb together are 0x20 | 0x80 =
// 0xA0.
constexpr merx_link_speed MERX_LINK_SPEED_10_FULL = 0x2;
constexpr merx_link_speed MERX_LINK_SPEED_100_FULL = 0x8;
constexpr merx_link_speed MERX_LINK_SPEED_1GB_FULL = 0x20;
constexpr merx_link_speed MERX_LINK_SPEED_10GB_FULL = 0x80;
// The bits do not rise with the speed: 2.5 Gb (0x400) and 5 Gb (0x800) lie above 10 Gb (0x80).
// Taking the highest set bit, or comparing two values by size, does not find the faster link.
constexpr merx_link_speed MERX_LINK_SPEED_2_5GB_FULL = 0x400;
constexpr merx_link_speed MERX_LINK_SPEED_5GB_FULL = 0x800;

// ---------------------------------------------------------------------------
// Enumerations, stored in the record and compared by value.
enum merx_mac_type : INT32 {
  // The value of a zeroed record, before the type has been set.
  merx_mac_unknown = 0,
  merx_mac_T311EB = 1,
  merx_mac_T312EB = 2,
  merx_mac_T312_vf = 3,
  merx_mac_T314 = 4,
  merx_mac_T314_vf = 5,
  // The boundary used by merx_is_t315_group: merx_mac_T314_vf (5) gives false, merx_mac_T315_vf
  // (9) gives true. A new type must be numbered on the right side of it.
  merx_mac_T315 = 6,
  merx_mac_T315EM_x = 7,
  merx_mac_T315EM_a = 8,
  merx_mac_T315_vf = 9,
  merx_mac_T315EM_x_vf = 10,
  merx_mac_T315EM_a_vf = 11,
  // One past the last type, for use as a bound. It must not be stored as a type: 12 >= 6, so
  // merx_is_t315_group would accept it.
  merx_num_macs = 12,
};

// The third generation and its virtual functions (T315 and after).
constexpr bool merx_is_t315_group(merx_mac_type type) { return type >= merx_mac_T315; }

// A zeroed record reads as uninitialized, which is not the same as none: 0 says that the type has
// not been set yet, 3 that there is no EEPROM.
enum merx_eeprom_type : INT32 {
  merx_eeprom_uninitialized = 0,
  merx_eeprom_spi = 1,
  merx_flash = 2,
  merx_eeprom_none = 3,
};

enum merx_media_type : INT32 {
  merx_media_type_unknown = 0,
  // Fiber has four values, 1 to 4, so a comparison with this one alone misses the fixed, QSFP and
  // LCO kinds.
  merx_media_type_fiber = 1,
  merx_media_type_fiber_fixed = 2,
  merx_media_type_fiber_qsfp = 3,
  merx_media_type_fiber_lco = 4,
  merx_media_type_copper = 5,
  merx_media_type_backplane = 6,
  merx_media_type_cx4 = 7,
  merx_media_type_virtual = 8,
};

enum merx_phy_type : INT32 {
  // Differs from merx_phy_none: 0 is what a zeroed record holds, while 1 has to be stored on
  // purpose.
  merx_phy_unknown = 0,
  merx_phy_none = 1,
  merx_phy_tn = 2,
  merx_phy_aq = 3,
  merx_phy_t315em_kr = 4,
  merx_phy_t315em_kx4 = 5,
  merx_phy_t315em_ext_t = 6,
  merx_phy_cu_unknown = 7,
  merx_phy_qt = 8,
  merx_phy_xaui = 9,
  merx_phy_nl = 10,
  merx_phy_sfp_passive_tyco = 11,
  merx_phy_sfp_passive_unknown = 12,
  merx_phy_sfp_active_unknown = 13,
  merx_phy_sfp_avago = 14,
  merx_phy_sfp_ftl = 15,
  merx_phy_sfp_ftl_active = 16,
  merx_phy_sfp_unknown = 17,
  merx_phy_sfp_varek = 18,
  merx_phy_qsfp_passive_unknown = 19,
  merx_phy_qsfp_active_unknown = 20,
  merx_phy_qsfp_varek = 21,
  merx_phy_qsfp_unknown = 22,
  // The SFP values are not one range: 11 to 18 are SFP, 19 to 22 QSFP, and this one follows at 23.
  // A range test for SFP modules has to name it separately.
  merx_phy_sfp_unsupported = 23,
  merx_phy_cs4227 = 24,
  merx_phy_sgmii = 25,
  merx_phy_fw = 26,
  merx_phy_generic = 27,
};

enum merx_sfp_type : INT32 {
  // Zero is a real module type here, so a zeroed record does not read as unknown. Code that needs
  // "not identified yet" must store merx_sfp_type_unknown itself.
  merx_sfp_type_da_cu = 0,
  merx_sfp_type_sr = 1,
  merx_sfp_type_lr = 2,
  // From here to 16 the values come in pairs, odd for core0 and the next even number for core1:
  // merx_sfp_type_srlr_core0 is 5 and merx_sfp_type_srlr_core1 is 6.
  merx_sfp_type_da_cu_core0 = 3,
  merx_sfp_type_da_cu_core1 = 4,
  merx_sfp_type_srlr_core0 = 5,
  merx_sfp_type_srlr_core1 = 6,
  merx_sfp_type_da_act_lmt_core0 = 7,
  merx_sfp_type_da_act_lmt_core1 = 8,
  merx_sfp_type_1g_cu_core0 = 9,
  merx_sfp_type_1g_cu_core1 = 10,
  merx_sfp_type_1g_sx_core0 = 11,
  merx_sfp_type_1g_sx_core1 = 12,
  merx_sfp_type_1g_lx_core0 = 13,
  merx_sfp_type_1g_lx_core1 = 14,
  merx_sfp_type_er_core0 = 15,
  merx_sfp_type_er_core1 = 16,
  // In an INT32 these two are the positive numbers 65534 and 65535, not -2 and -1, so a test for
  // negative values does not catch them.
  merx_sfp_type_not_present = 0xFFFE,
  merx_sfp_type_unknown = 0xFFFF,
};

// The first four values work as bits: receive pause 1 and transmit pause 2 make full, 3. The
// default, 4, is outside that scheme, and masking it with 3 would turn it into none.
enum merx_fc_mode : INT32 {
  merx_fc_none = 0,
  merx_fc_rx_pause = 1,
  merx_fc_tx_pause = 2,
  merx_fc_full = 3,
  merx_fc_default = 4,
};

// A zeroed record reads as hw_default; the automatic choice is a value of its own, 3, and has to
// be asked for.
enum merx_ms_type : INT32 {
  merx_ms_hw_default = 0,
  merx_ms_force_master = 1,
  merx_ms_force_slave = 2,
  merx_ms_auto = 3,
};

// Not usable as a truth value: auto is 0 and would read as false, while off is 2 and would read as
// true.
enum merx_smart_speed : INT32 {
  merx_smart_speed_auto = 0,
  merx_smart_speed_on = 1,
  merx_smart_speed_off = 2,
};

enum merx_bus_type : INT32 {
  merx_bus_type_unknown = 0,
  merx_bus_type_pci = 1,
  merx_bus_type_pcix = 2,
  merx_bus_type_pci_express = 3,
  merx_bus_type_internal = 4,
  merx_bus_type_reserved = 5,
};

// The value is the speed itself: the clock in MHz for PCI and PCI-X (33 to 133), and megatransfers
// per second on each lane for PCI Express, so 5000 is 5 GT/s. The reserved value, 8001, is not a
// speed.
enum merx_bus_speed : INT32 {
  merx_bus_speed_unknown = 0,
  merx_bus_speed_33 = 33,
  merx_bus_speed_66 = 66,
  merx_bus_speed_100 = 100,
  merx_bus_speed_120 = 120,
  merx_bus_speed_133 = 133,
  merx_bus_speed_2500 = 2500,
  merx_bus_speed_5000 = 5000,
  merx_bus_speed_8000 = 8000,
  merx_bus_speed_reserved = 8001,
};

// Counts lanes for PCI Express and data bits for the parallel buses, so 8 means x8 but 32 means a
// 32-bit bus. Read it together with the bus type.
enum merx_bus_width : INT32 {
  merx_bus_width_unknown = 0,
  merx_bus_width_pcie_x1 = 1,
  merx_bus_width_pcie_x2 = 2,
  merx_bus_width_pcie_x4 = 4,
  merx_bus_width_pcie_x8 = 8,
  merx_bus_width_32 = 32,
  merx_bus_width_64 = 64,
  merx_bus_width_reserved = 65,
};

// ---------------------------------------------------------------------------
// Protected NVM blocks: the device-specific regions an image write keeps.
enum merx_eeprom_block_type : UINT32 {
  // Has no bit, so no block_type_mask selects it.
  merx_type_undefined = 0,
  // From here on each type is one bit, so that get_protected_blocks can take several in one mask:
  // the MAC address and pointer types together are 0x1 | 0x10 = 0x11.
  merx_type_mac_address = 0x1,
  merx_type_alt_mac_addr = 0x2,
  merx_type_fcoe_config = 0x4,
  merx_type_wol_config = 0x8,
  merx_type_pointer = 0x10,
  merx_type_general_config = 0x20,
  merx_type_preboot_data = 0x40,
  merx_type_iscsi_boot_cfg = 0x80,
  merx_type_flash_config = 0x100,
  merx_type_lan_core_module = 0x200,
  merx_type_san_mac = 0x400,
  merx_type_alt_san_mac = 0x800,
  merx_type_pxe_vlan = 0x1000,
  merx_type_sriov_enable = 0x2000,
  merx_type_pcie_sn_mac = 0x4000,
  merx_type_pcie_conf_space = 0x8000,
  merx_type_led_conf = 0x10000,
  merx_type_sdp_conf = 0x20000,
  merx_type_sw_comp = 0x40000,
  merx_type_sw_caps = 0x80000,
  merx_type_vpd_area = 0x100000,
  merx_type_vpd_enable = 0x200000,
  // Bit 31 does not fit a signed 32-bit value, which is why this enumeration is based on UINT32
  // and the others on INT32.
  merx_type_user = 0x80000000,
  // Also sets bits 22 to 30, which have no name here. As a mask it matches each type except
  // merx_type_undefined.
  merx_type_all = 0xFFFFFFFF,
};

// Describes one region. In merx_eeprom_operations, get_protected_blocks takes an array of these
// with a pointer to the count, while the read and write slots take the count by value.
struct merx_eeprom_protected_block {
  UINT32 word_address;
  merx_eeprom_block_type block_type;
  bool pointer;
  UINT32 pointed_word_offset;
  UINT32 block_size;
  UINT16 word_mask;
  // A plain pointer that nothing in this record frees, so whoever sets it also has to release it.
  // Copying the record shares the buffer.
  UINT16* buffer;
};

// ---------------------------------------------------------------------------
// Operation tables. The slot order is fixed; other code relies on it.
struct merx_hw;

// Returns the next 6-byte address of a caller's list, advances *list and
// gives the address's pool.
typedef UINT8* (*merx_mc_addr_itr)(merx_hw* hw, UINT8** list, UINT32* pool);

// The count assertion near the end catches an added or removed slot but not two exchanged ones.
// Exchanging two of the same signature, such as led_on and led_off, would not even give a type
// error where the table is filled. A slot may be empty, and those that return void have no status
// to say so.
struct merx_mac_operations {
  MERX_STATUS (*init_hw)(merx_hw* hw);                                                   // 0
  MERX_STATUS (*reset_hw)(merx_hw* hw);                                                  // 1
  MERX_STATUS (*start_hw)(merx_hw* hw);                                                  // 2
  MERX_STATUS (*clear_hw_cntrs)(merx_hw* hw);                                            // 3
  void (*enable_relaxed_ordering)(merx_hw* hw);                                          // 4
  merx_media_type (*get_media_type)(merx_hw* hw);                                        // 5
  UINT32 (*get_supported_physical_layer)(merx_hw* hw);                                   // 6
  MERX_STATUS (*get_mac_addr)(merx_hw* hw, UINT8* addr);                                 // 7
  MERX_STATUS (*get_san_mac_addr)(merx_hw* hw, UINT8* addr);                             // 8
  MERX_STATUS (*set_san_mac_addr)(merx_hw* hw, UINT8* addr);                             // 9
  MERX_STATUS (*get_device_caps)(merx_hw* hw, UINT16* device_caps);                      // 10
  MERX_STATUS (*get_wwn_prefix)(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix);  // 11
  MERX_STATUS (*get_fcoe_boot_status)(merx_hw* hw, UINT16* bs);                          // 12
  MERX_STATUS (*stop_adapter)(merx_hw* hw);                                              // 13
  MERX_STATUS (*get_bus_info)(merx_hw* hw);                                              // 14
  void (*set_lan_id)(merx_hw* hw);                                                       // 15
  MERX_STATUS (*read_analog_reg8)(merx_hw* hw, UINT32 reg, UINT8* value);                // 16
  MERX_STATUS (*write_analog_reg8)(merx_hw* hw, UINT32 reg, UINT8 value);                // 17
  MERX_STATUS (*setup_sfp)(merx_hw* hw);                                                 // 18
  // The argument is a whole RXCTRL value, and the call also serves to turn receive off:
  // _HwxMerxSetReceiveUnit passes the value with the RXEN bit cleared.
  MERX_STATUS (*enable_rx_dma)(merx_hw* hw, UINT32 rxctrl);                              // 19
  MERX_STATUS (*disable_sec_rx_path)(merx_hw* hw);                                       // 20
  MERX_STATUS (*enable_sec_rx_path)(merx_hw* hw);                                        // 21
  // Has to be paired with release_swfw_sync on the same mask, on failure paths too, or other users
  // of the resource stay locked out. A caller may go on only when the status is success.
  MERX_STATUS (*acquire_swfw_sync)(merx_hw* hw, UINT32 mask);                            // 22
  void (*release_swfw_sync)(merx_hw* hw, UINT32 mask);                                   // 23
  void (*init_swfw_sync)(merx_hw* hw);                                                   // 24
  // The flag given back in *locked is what prot_autoc_write takes as its own locked argument, so a
  // read and the write that follows belong together.
  MERX_STATUS (*prot_autoc_read)(merx_hw* hw, bool* locked, UINT32* value);              // 25
  MERX_STATUS (*prot_autoc_write)(merx_hw* hw, UINT32 value, bool locked);               // 26
  void (*disable_tx_laser)(merx_hw* hw);                                                 // 27
  void (*enable_tx_laser)(merx_hw* hw);                                                  // 28
  void (*flap_tx_laser)(merx_hw* hw);                                                    // 29
  MERX_STATUS(*setup_link)
  (merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete);  // 30
  MERX_STATUS(*setup_mac_link)
  (merx_hw* hw, merx_link_speed speed,
   bool autoneg_wait_to_complete);  // 31
  // Two separate answers: the status tells whether the check worked, *link_up whether there is a
  // link. A wait is bounded by mac.max_link_up_time; 90 polls of 100 ms would be 9 seconds.
  MERX_STATUS(*check_link)
  (merx_hw* hw, merx_link_speed* speed, bool* link_up,
   bool link_up_wait_to_complete);  // 32
  // Fills *speed with a set of link-speed bits, so test it with a mask and not with equality.
  MERX_STATUS (*get_link_capabilities)(merx_hw* hw, merx_link_speed* speed,
                                       bool* autoneg);                              // 33
  void (*set_rate_select_speed)(merx_hw* hw, merx_link_speed speed);                // 34
  void (*setup_rxpba)(merx_hw* hw, INT32 num_pb, UINT32 headroom, INT32 strategy);  // 35
  MERX_STATUS (*led_on)(merx_hw* hw, UINT32 index);                                 // 36
  MERX_STATUS (*led_off)(merx_hw* hw, UINT32 index);                                // 37
  MERX_STATUS (*blink_led_start)(merx_hw* hw, UINT32 index);                        // 38
  MERX_STATUS (*blink_led_stop)(merx_hw* hw, UINT32 index);                         // 39
  MERX_STATUS (*init_led_link_act)(merx_hw* hw);                                    // 40
  MERX_STATUS(*set_rar)
  (merx_hw* hw, UINT32 index, UINT8* addr, UINT32 pool,
   UINT32 enable_addr);                                                // 41
  MERX_STATUS (*set_uc_addr)(merx_hw* hw, UINT32 index, UINT8* addr);  // 42
  MERX_STATUS (*clear_rar)(merx_hw* hw, UINT32 index);                 // 43
  // Returns the receive-address index used, or a negative status.
  MERX_STATUS (*insert_mac_addr)(merx_hw* hw, UINT8* addr, UINT32 pool);  // 44
  MERX_STATUS (*set_qpart)(merx_hw* hw, UINT32 index, UINT32 pool);       // 45
  MERX_STATUS (*set_qpart_san_mac)(merx_hw* hw, UINT32 pool);             // 46
  MERX_STATUS (*clear_qpart)(merx_hw* hw, UINT32 index, UINT32 pool);     // 47
  MERX_STATUS (*init_rx_addrs)(merx_hw* hw);                              // 48
  MERX_STATUS(*update_uc_addr_list)
  (merx_hw* hw, UINT8* list, UINT32 count,
   merx_mc_addr_itr next);  // 49
  MERX_STATUS(*update_mc_addr_list)
  (merx_hw* hw, UINT8* list, UINT32 count, merx_mc_addr_itr next, bool clear);  // 50
  MERX_STATUS (*enable_mc)(merx_hw* hw);                                        // 51
  MERX_STATUS (*disable_mc)(merx_hw* hw);                                       // 52
  MERX_STATUS (*clear_vfta)(merx_hw* hw);                                       // 53
  MERX_STATUS(*set_vfta)
  (merx_hw* hw, UINT32 vlan, UINT32 pool, bool vlan_on,
   bool vlvf_bypass);  // 54
  MERX_STATUS(*set_vlvf)
  (merx_hw* hw, UINT32 vlan, UINT32 pool, bool vlan_on, UINT32* vfta_delta, UINT32 vfta,
   bool vlvf_bypass);                                                  // 55
  MERX_STATUS (*init_uta_tables)(merx_hw* hw);                         // 56
  void (*set_mac_anti_spoofing)(merx_hw* hw, bool enable, INT32 vf);   // 57
  void (*set_vlan_anti_spoofing)(merx_hw* hw, bool enable, INT32 vf);  // 58
  MERX_STATUS (*fc_enable)(merx_hw* hw);                               // 59
  MERX_STATUS (*setup_fc)(merx_hw* hw);                                // 60
  void (*fc_autoneg)(merx_hw* hw);                                     // 61
  MERX_STATUS(*set_fw_drv_ver)
  (merx_hw* hw, UINT8 major, UINT8 minor, UINT8 build, UINT8 sub, UINT16 length,
   const CHAR* version);                                                            // 62
  MERX_STATUS (*get_thermal_sensor_data)(merx_hw* hw);                              // 63
  MERX_STATUS (*init_thermal_sensor_thresh)(merx_hw* hw);                           // 64
  MERX_STATUS (*bypass_rw)(merx_hw* hw, UINT32 cmd, UINT32* status);                // 65
  // The one slot of this table without a merx_hw argument, so it has nothing but the two register
  // values to judge by. Its bool also reads the other way round from a MERX_STATUS, where 0 is the
  // good result.
  bool (*bypass_valid_rd)(UINT32 in_reg, UINT32 out_reg);                           // 66
  MERX_STATUS (*bypass_set)(merx_hw* hw, UINT32 cmd, UINT32 event, UINT32 action);  // 67
  MERX_STATUS (*bypass_rd_eep)(merx_hw* hw, UINT32 addr, UINT8* value);             // 68
  void (*get_rtrup2tc)(merx_hw* hw, UINT8* map);                                    // 69
  void (*disable_rx)(merx_hw* hw);                                                  // 70
  void (*enable_rx)(merx_hw* hw);                                                   // 71
  void (*set_source_address_pruning)(merx_hw* hw, bool enable, UINT32 pool);        // 72
  void (*set_ethertype_anti_spoofing)(merx_hw* hw, bool enable, INT32 vf);          // 73
  // This slot and the next two take no settings as arguments; the values travel in
  // mac.dmac_config, which has to be filled before the call.
  MERX_STATUS (*dmac_update_tcs)(merx_hw* hw);                                      // 74
  MERX_STATUS (*dmac_config_tcs)(merx_hw* hw);                                      // 75
  MERX_STATUS (*dmac_config)(merx_hw* hw);                                          // 76
  MERX_STATUS (*setup_eee)(merx_hw* hw, bool enable);                               // 77
  MERX_STATUS(*read_ocfx_sb_reg)
  (merx_hw* hw, UINT32 reg_addr, UINT32 target,
   UINT32* value);  // 78
  MERX_STATUS(*write_ocfx_sb_reg)
  (merx_hw* hw, UINT32 reg_addr, UINT32 target,
   UINT32 value);                                     // 79
  void (*disable_mdd)(merx_hw* hw);                   // 80
  void (*enable_mdd)(merx_hw* hw);                    // 81
  void (*mdd_event)(merx_hw* hw, UINT32* vf_bitmap);  // 82
  void (*restore_mdd_vf)(merx_hw* hw, UINT32 vf);     // 83
};

// The slots for read_reg and read_reg_mdi have one signature, as have the two for writing, so a
// mix-up between them compiles. The assertion near the end checks the count of 25, not the order.
struct merx_phy_operations {
  MERX_STATUS (*identify)(merx_hw* hw);      // 0
  MERX_STATUS (*identify_sfp)(merx_hw* hw);  // 1
  MERX_STATUS (*init)(merx_hw* hw);          // 2
  MERX_STATUS (*reset)(merx_hw* hw);         // 3
  MERX_STATUS (*read_reg)(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                          UINT16* phy_data);  // 4
  MERX_STATUS (*write_reg)(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                           UINT16 phy_data);  // 5
  MERX_STATUS(*read_reg_mdi)
  (merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
   UINT16* phy_data);  // 6
  MERX_STATUS(*write_reg_mdi)
  (merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
   UINT16 phy_data);                                // 7
  MERX_STATUS (*setup_link)(merx_hw* hw);           // 8
  MERX_STATUS (*setup_internal_link)(merx_hw* hw);  // 9
  MERX_STATUS(*setup_link_speed)
  (merx_hw* hw, merx_link_speed speed,
   bool autoneg_wait_to_complete);                                                // 10
  // Has no wait flag, unlike check_link in the MAC table, so a caller that wants to wait has to
  // repeat the call.
  MERX_STATUS (*check_link)(merx_hw* hw, merx_link_speed* speed, bool* link_up);  // 11
  MERX_STATUS (*get_firmware_version)(merx_hw* hw, UINT16* firmware_version);     // 12
  // The offset is a single byte, so one device address covers 256 bytes, 0 to 255.
  MERX_STATUS (*read_i2c_byte)(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                               UINT8* data);  // 13
  MERX_STATUS (*write_i2c_byte)(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                UINT8 data);                                     // 14
  MERX_STATUS (*read_i2c_sff8472)(merx_hw* hw, UINT8 byte_offset, UINT8* data);  // 15
  MERX_STATUS (*read_i2c_eeprom)(merx_hw* hw, UINT8 byte_offset, UINT8* data);   // 16
  MERX_STATUS (*write_i2c_eeprom)(merx_hw* hw, UINT8 byte_offset, UINT8 data);   // 17
  void (*i2c_bus_clear)(merx_hw* hw);                                            // 18
  MERX_STATUS (*check_overtemp)(merx_hw* hw);                                    // 19
  MERX_STATUS (*set_phy_power)(merx_hw* hw, bool on);                            // 20
  MERX_STATUS (*enter_lplu)(merx_hw* hw);                                        // 21
  MERX_STATUS (*handle_lasi)(merx_hw* hw);                                       // 22
  MERX_STATUS(*read_i2c_byte_unlocked)
  (merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
   UINT8* data);  // 23
  MERX_STATUS(*write_i2c_byte_unlocked)
  (merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
   UINT8 data);  // 24
};

// Each slot shares its signature with its _unlocked twin, so the compiler cannot tell a wrong
// choice between the two. The address is passed on each call, although merx_link_info keeps one as
// well.
struct merx_link_operations {
  MERX_STATUS (*read_link)(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value);
  MERX_STATUS (*read_link_unlocked)(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value);
  MERX_STATUS (*write_link)(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value);
  MERX_STATUS (*write_link_unlocked)(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value);
};

struct merx_eeprom_operations {
  MERX_STATUS (*init_params)(merx_hw* hw);                                              // 0
  // Offsets and counts are in 16-bit words, as word_size is: word 0x10 begins at byte 0x20.
  MERX_STATUS (*read)(merx_hw* hw, UINT16 offset, UINT16* data);                        // 1
  MERX_STATUS (*read_buffer)(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);   // 2
  MERX_STATUS (*write)(merx_hw* hw, UINT16 offset, UINT16 data);                        // 3
  MERX_STATUS (*write_buffer)(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);  // 4
  MERX_STATUS (*validate_checksum)(merx_hw* hw, UINT16* checksum_val);                  // 5
  MERX_STATUS (*update_checksum)(merx_hw* hw);                                          // 6
  // Returns the checksum (0-0xFFFF) or a negative status.
  INT32 (*calc_checksum)(merx_hw* hw);  // 7
  MERX_STATUS(*get_protected_block_size)
  (merx_hw* hw, merx_eeprom_protected_block* block, UINT16* image, UINT32 image_size);  // 8
  MERX_STATUS(*get_protected_blocks)
  (merx_hw* hw, merx_eeprom_protected_block* blocks, UINT16* count, UINT32 block_type_mask,
   UINT16* image,
   UINT32 image_size);  // 9
  MERX_STATUS(*read_protected_blocks)
  (merx_hw* hw, merx_eeprom_protected_block* blocks, UINT16 count, UINT16* image,
   UINT32 image_size);  // 10
  MERX_STATUS(*write_protected_blocks)
  (merx_hw* hw, merx_eeprom_protected_block* blocks, UINT16 count, UINT16* image,
   UINT32 image_size);  // 11
};

struct merx_mbx_operations {
  void (*init_params)(merx_hw* hw);
  MERX_STATUS (*read)(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
  MERX_STATUS (*write)(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
  // The posted forms poll, as set by mbx.timeout and mbx.usec_delay, where read and write make no
  // such promise. With a timeout of 0 the posted forms are disabled.
  MERX_STATUS (*read_posted)(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
  MERX_STATUS (*write_posted)(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
  // This check and the next two answer with a status, not a bool: MERX_SUCCESS, which is 0, is the
  // yes. Testing the result as a truth value turns the answer round.
  MERX_STATUS (*check_for_msg)(merx_hw* hw, UINT16 mbx_id);
  MERX_STATUS (*check_for_ack)(merx_hw* hw, UINT16 mbx_id);
  MERX_STATUS (*check_for_rst)(merx_hw* hw, UINT16 mbx_id);
};

// ---------------------------------------------------------------------------
// Sub-records of merx_hw.
constexpr UINT32 MERX_ETH_LENGTH_OF_ADDRESS = 6;
// Sizes mta_shadow: 128 words of 32 bits make 4096 bits, as many as a 12-bit value can select. Bit
// 0x5A3 (1443) is in word 1443 / 32 = 45, at bit 3.
constexpr UINT32 MERX_MC_TBL_SIZE = 128;
constexpr UINT32 MERX_MAX_SENSORS = 3;
// Bounds the water marks in merx_fc_info, so a traffic class used as an index must be 0 to 7.
constexpr UINT32 MERX_DCB_MAX_TRAFFIC_CLASS = 8;

// All four are unsigned bytes, so a reading or threshold lies between 0 and 255 and cannot be
// negative.
struct merx_thermal_diode_data {
  UINT8 location;
  UINT8 temp;
  UINT8 caution_thresh;
  UINT8 max_op_thresh;
};

struct merx_thermal_sensor_data {
  merx_thermal_diode_data sensor[MERX_MAX_SENSORS];
};

struct merx_dmac_config {
  UINT16 watchdog_timer;
  bool fcoe_en;
  UINT32 link_speed;
  UINT8 fcoe_tc;
  UINT8 num_tcs;
};

// Keeps the MAC's operation table next to the state its functions work on. The table is held by
// value, so each port has its own copy, and replacing a slot for one port leaves the others alone.
struct merx_mac_info {
  merx_mac_operations ops;
  merx_mac_type type;
  UINT8 addr[MERX_ETH_LENGTH_OF_ADDRESS];
  UINT8 perm_addr[MERX_ETH_LENGTH_OF_ADDRESS];
  UINT8 san_addr[MERX_ETH_LENGTH_OF_ADDRESS];
  UINT16 wwnn_prefix;
  UINT16 wwpn_prefix;
  UINT32 mta_shadow[MERX_MC_TBL_SIZE];
  INT32 mc_filter_type;
  UINT32 mcft_size;
  UINT32 vft_size;
  // Bounds the index given to set_rar and clear_rar: with 128 entries the last valid index is 127.
  UINT32 num_rar_entries;
  UINT32 rar_highwater;
  UINT32 rx_pb_size;
  UINT32 max_tx_queues;
  UINT32 max_rx_queues;
  UINT32 orig_autoc;
  UINT8 san_mac_rar_index;
  bool get_link_status;
  UINT32 orig_autoc2;
  UINT16 max_msix_vectors;
  bool arc_subsystem_valid;
  // Tells whether orig_autoc and orig_autoc2 hold saved register values. Without it, the zeros of
  // a new record could be taken for settings to restore.
  bool orig_link_settings_stored;
  bool autotry_restart;
  // Bit 0: a second reset is needed because PCIe mastering did not stop.
  UINT8 flags;
  merx_thermal_sensor_data thermal_sensor_data;
  bool thermal_sensor_enabled;
  // Set, the SMBI/SWESMBI semaphore is not taken.
  bool debug_mode;
  // Read by _HwxMerxSetCurrentTxQueue, which waits 100 microseconds after enabling a queue when
  // this is set.
  bool is_fpga;
  merx_dmac_config dmac_config;
  // The receive-loopback enable remembered across receive disable/enable.
  bool set_lben;
  // Link-up polls of 100 ms.
  UINT32 max_link_up_time;
  UINT8 led_link_act;
};

struct merx_addr_filter_info {
  UINT32 num_mc_addrs;
  UINT32 rar_used_count;
  UINT32 mta_in_use;
  UINT32 overflow_promisc;
  // Kept apart from overflow_promisc, so that promiscuous mode asked for by the user can be told
  // from the mode caused by too many addresses.
  bool user_set_promisc;
};

struct merx_fc_info {
  // The fill level at which pause frames are sent; low_water is the level at which the sender may
  // go on. Low must lie below high: marks of 80 and 64 leave 16 KB between stopping and resuming.
  UINT32 high_water[MERX_DCB_MAX_TRAFFIC_CLASS];  // KB units
  UINT32 low_water[MERX_DCB_MAX_TRAFFIC_CLASS];   // KB units
  UINT16 pause_time;
  bool send_xon;
  bool strict_ieee;
  bool disable_fc_autoneg;
  bool fc_was_autonegged;
  // What is in force now, as against requested_mode, which is what was asked for. The two can
  // differ, since the link partner has a say when flow control is negotiated.
  merx_fc_mode current_mode;
  merx_fc_mode requested_mode;
};

struct merx_phy_info {
  merx_phy_operations ops;
  merx_phy_type type;
  UINT32 addr;
  // The PHY identifier with its revision nibble cleared.
  UINT32 id;
  merx_sfp_type sfp_type;
  bool sfp_setup_needed;
  // Holds the part that id lacks: an identifier ending in 0x43 leaves an id ending in 0x40 and a
  // revision of 3.
  UINT32 revision;
  merx_media_type media_type;
  // The SW_FW_SYNC bits that guard this port's PHY.
  UINT32 phy_semaphore_mask;
  bool reset_disable;
  // A bit set, as speeds_supported is. Supported speeds of 0xA8 (100 Mb, 1 Gb and 10 Gb) with 0x80
  // advertised offer the partner 10 Gb alone.
  merx_link_speed autoneg_advertised;
  merx_link_speed speeds_supported;
  merx_ms_type ms_type;
  merx_ms_type original_ms_type;
  merx_smart_speed gearlok;
  bool gearlok_active;
  bool multispeed_fiber;
  bool reset_if_overtemp;
  bool qsfp_shared_i2c_bus;
  // Non-zero: the PHY address is in bits 3-7.
  UINT32 nw_mng_if_sel;
};

struct merx_link_info {
  merx_link_operations ops;
  UINT8 addr;
};

struct merx_eeprom_info {
  merx_eeprom_operations ops;
  merx_eeprom_type type;
  // Milliseconds waited after each EEPROM release.
  UINT32 semaphore_delay;
  // EEPROM size in 16-bit words.
  UINT16 word_size;
  // 8 or 16.
  UINT16 address_bits;
  // SPI page size in words; 0 until known.
  UINT16 word_page_size;
  UINT16 ctrl_word_3;
};

struct merx_bus_info {
  merx_bus_speed speed;
  merx_bus_width width;
  merx_bus_type type;
  // The PCI function as the port sees itself.
  UINT16 func;
  UINT8 lan_id;
  UINT16 instance_id;
};

// These counters have 32 bits and wrap to 0 after 4294967295, unlike the 64-bit counters of
// merx_hw_stats. Take differences in unsigned arithmetic.
struct merx_mbx_stats {
  UINT32 msgs_tx;
  UINT32 msgs_rx;
  UINT32 acks;
  UINT32 reqs;
  UINT32 rsts;
};

struct merx_mbx_info {
  merx_mbx_operations ops;
  merx_mbx_stats stats;
  // Polls of a posted operation; 0 disables posted operations.
  UINT32 timeout;
  // Microseconds between two polls, so a posted operation waits for about timeout times this
  // value: 2000 polls at 500 microseconds are one second.
  UINT32 usec_delay;
  UINT32 v2p_mailbox;
  // Message size in 32-bit words.
  UINT16 size;
};

// ---------------------------------------------------------------------------
// The per-port hardware record. All fields are zero at creation; the adapter
// layer fills the bus-facing fields before merx_init_shared_code.
struct merx_hw {
  // A byte pointer, so a register's byte offset is added to it unscaled. As a UINT32 pointer the
  // same sum would land four times as far away.
  UINT8* hw_addr;
  // The way back from the shared code to the adapter layer, which itself gets from a handle to
  // this record through _HwxMerxHw.
  HWX_ADAPTER_HANDLE back;
  merx_mac_info mac;
  merx_addr_filter_info addr_ctrl;
  merx_fc_info fc;
  merx_phy_info phy;
  merx_link_info link;
  merx_eeprom_info eeprom;
  merx_bus_info bus;
  merx_mbx_info mbx;
  // The generation's register-offset table (MERX_MVALS_* indexes it).
  const UINT32* mvals;
  UINT16 device_id;
  UINT16 vendor_id;
  UINT16 subsystem_device_id;
  UINT16 subsystem_vendor_id;
  UINT8 revision_id;
  bool adapter_stopped;
  INT32 api_version;
  bool force_full_reset;
  bool allow_unsupported_sfp;
  bool wol_enabled;
  bool need_crosstalk_fix;
};

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// The family's statistics record; the adapter layer keeps one per port and
// accumulates the clear-on-read statistics registers into it.
constexpr UINT32 MERX_MAX_PACKET_BUFFERS = 8;
// Bounds the per-queue counters, not the port's queues, whose limits are mac.max_tx_queues and
// mac.max_rx_queues. A queue numbered 16 or higher has no place in these arrays.
constexpr UINT32 MERX_MAX_QUEUES = 16;

// A register's reading is lost once taken, so it must be added and never assigned: readings of 5
// and then 3 make 8. Another reader of the same registers would take its counts away from this
// record.
struct merx_hw_stats {
  UINT64 crcerrs;
  UINT64 illerrc;
  UINT64 errbc;
  UINT64 mspdc;
  UINT64 mpctotal;
  UINT64 mpc[MERX_MAX_PACKET_BUFFERS];
  UINT64 mlfc;
  UINT64 mrfc;
  UINT64 rlec;
  UINT64 lxontxc;
  UINT64 lxonrxc;
  UINT64 lxofftxc;
  UINT64 lxoffrxc;
  UINT64 pxontxc[MERX_MAX_PACKET_BUFFERS];
  UINT64 pxonrxc[MERX_MAX_PACKET_BUFFERS];
  UINT64 pxofftxc[MERX_MAX_PACKET_BUFFERS];
  UINT64 pxoffrxc[MERX_MAX_PACKET_BUFFERS];
  UINT64 prc64;
  // The number in the name is the upper end of a size class, and the class starts just above the
  // one before: a frame of 100 bytes counts here, one of 64 in prc64. The ptc counters divide sent
  // frames likewise.
  UINT64 prc127;
  UINT64 prc255;
  UINT64 prc511;
  UINT64 prc1023;
  UINT64 prc1522;
  UINT64 gprc;
  UINT64 bprc;
  UINT64 mprc;
  UINT64 gptc;
  UINT64 gorc;
  UINT64 gotc;
  UINT64 rnbc[MERX_MAX_PACKET_BUFFERS];
  UINT64 ruc;
  UINT64 rfc;
  UINT64 roc;
  UINT64 rjc;
  UINT64 mngprc;
  UINT64 mngpdc;
  UINT64 mngptc;
  UINT64 tor;
  UINT64 tpr;
  UINT64 tpt;
  UINT64 ptc64;
  UINT64 ptc127;
  UINT64 ptc255;
  UINT64 ptc511;
  UINT64 ptc1023;
  UINT64 ptc1522;
  UINT64 mptc;
  UINT64 bptc;
  UINT64 xec;
  UINT64 qprc[MERX_MAX_QUEUES];
  UINT64 qptc[MERX_MAX_QUEUES];
  UINT64 qbrc[MERX_MAX_QUEUES];
  UINT64 qbtc[MERX_MAX_QUEUES];
  UINT64 qprdc[MERX_MAX_QUEUES];
  UINT64 pxon2offc[MERX_MAX_PACKET_BUFFERS];
  UINT64 pmrkustat_add;
  UINT64 pmrkustat_remove;
  UINT64 pmrkfstat_fadd;
  UINT64 pmrkfstat_fremove;
  UINT64 pmrkmatch;
  UINT64 pmrkmiss;
  UINT64 fccrc;
  UINT64 fclast;
  UINT64 fcoerpdc;
  UINT64 fcoeprc;
  UINT64 fcoeptc;
  UINT64 fcoedwrc;
  UINT64 fcoedwtc;
  UINT64 fcoe_noddp;
  UINT64 fcoe_noddp_ext_buff;
  UINT64 ldpcec;
  UINT64 pcrc8ec;
  UINT64 b2ospc;
  UINT64 b2ogprc;
  UINT64 o2bgptc;
  UINT64 o2bspc;
};
// The sum is 64 single counters, seven arrays of 8 (56) and five arrays of 16 (80). Adding a
// counter or changing an array bound means changing this number too.
static_assert(sizeof(merx_hw_stats) == 200 * sizeof(UINT64), "200 counters");

// Slot counts of the operation tables.
static_assert(sizeof(merx_mac_operations) == 84 * sizeof(void*), "84 MAC slots");
// This and the checks beside it count in pointer sizes, so they hold on 32-bit and 64-bit builds,
// as long as each member is a function pointer as large as a void pointer.
static_assert(sizeof(merx_phy_operations) == 25 * sizeof(void*), "25 PHY slots");
static_assert(sizeof(merx_link_operations) == 4 * sizeof(void*), "4 link slots");
static_assert(sizeof(merx_eeprom_operations) == 12 * sizeof(void*), "12 EEPROM slots");
static_assert(sizeof(merx_mbx_operations) == 8 * sizeof(void*), "8 mailbox slots");

// Physical-layer bits of the family: what merx_get_supported_physical_layer
// and the optical-module layer query report.
constexpr UINT32 MERX_PHYSICAL_LAYER_UNKNOWN = 0;
// One bit for each layer, so a port that supports several reports their OR: 10GBASE-T with
// 1000BASE-T is 0x0003.
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_T = 0x0001;
constexpr UINT32 MERX_PHYSICAL_LAYER_1000BASE_T = 0x0002;
constexpr UINT32 MERX_PHYSICAL_LAYER_100BASE_TX = 0x0004;
constexpr UINT32 MERX_PHYSICAL_LAYER_SFP_PLUS_CU = 0x0008;
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_LR = 0x0010;
// Follows 0x0010 directly; 0x0020 has no name here, so a loop over the bits must expect one that
// it cannot name.
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_SR = 0x0040;
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_KX4 = 0x0080;
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_CX4 = 0x0100;
constexpr UINT32 MERX_PHYSICAL_LAYER_1000BASE_KX = 0x0200;
constexpr UINT32 MERX_PHYSICAL_LAYER_1000BASE_BX = 0x0400;
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_KR = 0x0800;
constexpr UINT32 MERX_PHYSICAL_LAYER_10GBASE_XAUI = 0x1000;
constexpr UINT32 MERX_PHYSICAL_LAYER_SFP_ACTIVE_DA = 0x2000;
constexpr UINT32 MERX_PHYSICAL_LAYER_1000BASE_SX = 0x4000;
// The slowest layer has the highest bit: the order of these bits says nothing about speed.
constexpr UINT32 MERX_PHYSICAL_LAYER_10BASE_T = 0x8000;
