// The 10G family's generic shared code: EEPROM access by register and by
// bit-banged SPI with the hardware semaphores, the 0xBABA checksum and the
// protected NVM blocks, and the generic MAC control that every
// physical-function generation starts from.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// SPI EEPROM opcodes.
constexpr UINT8 MERX_EEPROM_READ_OPCODE_SPI = 0x03;
constexpr UINT8 MERX_EEPROM_WRITE_OPCODE_SPI = 0x02;
constexpr UINT8 MERX_EEPROM_WREN_OPCODE_SPI = 0x06;
constexpr UINT8 MERX_EEPROM_RDSR_OPCODE_SPI = 0x05;
// The ninth address bit of an 8-bit-address part, carried in the opcode.
constexpr UINT8 MERX_EEPROM_A8_OPCODE_SPI = 0x08;
constexpr UINT8 MERX_EEPROM_STATUS_RDY_SPI = 0x01;  // set: a write is in progress

// Which register merx_poll_eerd_eewr_done watches.
enum merx_nvm_poll : UINT32 { MERX_NVM_POLL_READ = 0, MERX_NVM_POLL_WRITE = 1 };

// ---------------------------------------------------------------------------
// EEPROM access.

// Learns the EEPROM's type, size and address width from EEC once; 0.
MERX_STATUS merx_init_eeprom_params_generic(merx_hw* hw);

// Through the EEPROM read and write registers. Only the first offset is
// checked against the size: -32 for no words, -1 past the end or on a
// register timeout.
MERX_STATUS merx_read_eerd_generic(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eerd_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
MERX_STATUS merx_write_eewr_generic(merx_hw* hw, UINT16 offset, UINT16 data);
MERX_STATUS merx_write_eewr_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Polls EERD or EEWR for its done bit: 0, or -1 after 100,000 reads.
MERX_STATUS merx_poll_eerd_eewr_done(merx_hw* hw, merx_nvm_poll which);

// By bit-banged SPI under the semaphores, in chunks of at most 256 words, each
// with its own acquisition: -32 for no words, -1 when the run does not fit the
// EEPROM (before any line is touched), else the transfer's status.
MERX_STATUS merx_read_eeprom_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                     UINT16* data);
MERX_STATUS merx_write_eeprom_generic(merx_hw* hw, UINT16 offset, UINT16 data);
// A write of more than 128 words while the page size is unknown first detects
// it at offset; a detection failure ends the write with its status.
MERX_STATUS merx_write_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                      UINT16* data);

// Learns the SPI page size by writing 128 trial words at offset in bursts
// that end at 128-word boundaries and reading back what the part kept. Only a
// power of two from 1 to 128 that explains every word read back is taken;
// anything else leaves the page size 0 (one word per WRITE command). Words
// the trial changed are restored when the part still answers: all of them
// unless a size was taken, else those below offset, which the caller's write
// does not cover. 0, or the status of a failed read or trial write.
MERX_STATUS merx_detect_eeprom_page_size_generic(merx_hw* hw, UINT16 offset);

// The software/firmware semaphore: 0, or -16 when the resource stays busy (a
// stuck owner is then cleared for the next caller) or SMBI/SWESMBI cannot be
// taken.
MERX_STATUS merx_acquire_swfw_sync(merx_hw* hw, UINT32 mask);
void merx_release_swfw_sync(merx_hw* hw, UINT32 mask);

// The steps of a bit-banged transfer, also used by the generation code.
MERX_STATUS merx_get_eeprom_semaphore(merx_hw* hw);
void merx_release_eeprom_semaphore(merx_hw* hw);
MERX_STATUS merx_acquire_eeprom(merx_hw* hw);
void merx_release_eeprom(merx_hw* hw);
MERX_STATUS merx_ready_eeprom(merx_hw* hw);
void merx_standby_eeprom(merx_hw* hw);
void merx_shift_out_eeprom_bits(merx_hw* hw, UINT16 data, UINT16 count);
UINT16 merx_shift_in_eeprom_bits(merx_hw* hw, UINT16 count);
void merx_raise_eeprom_clk(merx_hw* hw, UINT32* eec);
void merx_lower_eeprom_clk(merx_hw* hw, UINT32* eec);
// One acquisition for the whole run, which the caller has checked.
MERX_STATUS merx_read_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                             UINT16* data);
MERX_STATUS merx_write_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                              UINT16* data);

// ---------------------------------------------------------------------------
// EEPROM checksum and protected blocks.
// An NVM word; a failed read is reported as "%s: eeprom read at offset %d
// failed" under function's name.
MERX_STATUS merx_read_nvm_word(merx_hw* hw, UINT16 offset, UINT16* data, const CHAR* function);
// An NVM pointer word that points somewhere: neither 0 nor 0xFFFF.
bool merx_nvm_pointer_valid(UINT16 pointer);

constexpr UINT16 MERX_NVM_CHECKSUM_WORD = 0x3F;
constexpr UINT16 MERX_NVM_CHECKSUM_BASE = 0xBABA;
constexpr UINT16 MERX_NVM_FIRST_POINTER = 0x03;
constexpr UINT16 MERX_NVM_LAST_POINTER = 0x0E;

// 0xBABA less the sum of words 0x00-0x3E and of the pointed sections, or -1
// when a word cannot be read.
INT32 merx_calc_eeprom_checksum_generic(merx_hw* hw);
// 0 when word 0x3F holds the computed checksum, -2 when not, else a read
// status; the computed value goes to checksum_val when given.
MERX_STATUS merx_validate_eeprom_checksum_generic(merx_hw* hw, UINT16* checksum_val);
MERX_STATUS merx_update_eeprom_checksum_generic(merx_hw* hw);

// Lists the table's entries of the mask's types whose pointer (if any) is not
// 0xFFFF on the device. Without an array the count is stored in *count;
// with one, the entries are sized and copied into it (-25 when *count is
// reached first).
MERX_STATUS merx_get_protected_blocks_from_table(merx_hw* hw, merx_eeprom_protected_block* table,
                                                 UINT16 table_size,
                                                 merx_eeprom_protected_block* blocks, UINT16* count,
                                                 UINT32 block_type_mask, UINT16* image,
                                                 UINT32 image_size);
// An image (image_size words), when given, stands in for the device.
MERX_STATUS merx_get_protected_block_size_generic(merx_hw* hw, merx_eeprom_protected_block* block,
                                                  UINT16* image, UINT32 image_size);
MERX_STATUS merx_read_eeprom_protected_block_generic(merx_hw* hw,
                                                     merx_eeprom_protected_block* block,
                                                     UINT16* image, UINT32 image_size);
MERX_STATUS merx_read_protected_blocks_generic(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                               UINT16 count, UINT16* image, UINT32 image_size);
// Merges the block's buffer (the bits of word_mask) into the device, or into
// the image, whose own words are then the base.
MERX_STATUS merx_write_eeprom_protected_block_generic(merx_hw* hw,
                                                      merx_eeprom_protected_block* block,
                                                      UINT16* image, UINT32 image_size);
MERX_STATUS merx_write_protected_blocks_generic(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                                UINT16 count, UINT16* image, UINT32 image_size);

// ---------------------------------------------------------------------------
// Generic MAC control.

// mac.flags bit 0: PCIe mastering did not stop, so a second reset is needed.
constexpr UINT8 MERX_FLAGS_DOUBLE_RESET_REQUIRED = 0x01;

// How merx_set_rxpba_generic shares the receive packet buffer.
constexpr INT32 MERX_PBA_STRATEGY_EQUAL = 0;
constexpr INT32 MERX_PBA_STRATEGY_WEIGHTED = 1;

// The NVM word with the port instance of the devices that keep it there.
constexpr UINT16 MERX_NVM_INSTANCE_WORD = 0x45;
constexpr UINT16 MERX_NVM_INSTANCE_BIT = 0x10;
// Device capabilities: set, the crosstalk fix is not needed.
constexpr UINT16 MERX_DEVICE_CAPS_NO_CROSSTALK_WR = 0x80;

// The operations.
MERX_STATUS merx_init_hw_generic(merx_hw* hw);
MERX_STATUS merx_start_hw_generic(merx_hw* hw);
MERX_STATUS merx_start_hw_gen2(merx_hw* hw);
MERX_STATUS merx_stop_adapter_generic(merx_hw* hw);
// 0, or -12 when PCIe transactions stay pending (not on the T315 group).
MERX_STATUS merx_disable_pcie_master(merx_hw* hw);
// Polls of 100 µs that the completion timeout allows.
UINT32 merx_pcie_timeout_poll(merx_hw* hw);
void merx_clear_tx_pending(merx_hw* hw);
MERX_STATUS merx_get_bus_info_generic(merx_hw* hw);
void merx_set_pci_config_data_generic(merx_hw* hw, UINT16 link_status);
void merx_set_lan_id_multi_port_pcie(merx_hw* hw);
UINT16 merx_get_pcie_msix_count_generic(merx_hw* hw);
void merx_enable_relaxed_ordering_gen2(merx_hw* hw);
MERX_STATUS merx_clear_hw_cntrs_generic(merx_hw* hw);
MERX_STATUS merx_get_mac_addr_generic(merx_hw* hw, UINT8* mac_addr);
// LEDs 0-3; -5 for another index.
MERX_STATUS merx_led_on_generic(merx_hw* hw, UINT32 index);
MERX_STATUS merx_led_off_generic(merx_hw* hw, UINT32 index);
MERX_STATUS merx_blink_led_start_generic(merx_hw* hw, UINT32 index);
MERX_STATUS merx_blink_led_stop_generic(merx_hw* hw, UINT32 index);
MERX_STATUS merx_init_led_link_act_generic(merx_hw* hw);
void merx_enable_rx_generic(merx_hw* hw);
void merx_disable_rx_generic(merx_hw* hw);
MERX_STATUS merx_enable_rx_dma_generic(merx_hw* hw, UINT32 regval);
MERX_STATUS merx_enable_sec_rx_path_generic(merx_hw* hw);
MERX_STATUS merx_disable_sec_rx_path_generic(merx_hw* hw);
// Strategy 0 shares the receive buffer equally, 1 gives the first half of
// the buffers more; a negative count writes no sizes.
void merx_set_rxpba_generic(merx_hw* hw, INT32 num_pb, UINT32 headroom, INT32 strategy);
void merx_dcb_get_rtrup2tc_generic(merx_hw* hw, UINT8* map);
bool merx_mng_present(merx_hw* hw);
bool merx_mng_enabled(merx_hw* hw);
MERX_STATUS prot_autoc_read_generic(merx_hw* hw, bool* locked, UINT32* reg_val);
MERX_STATUS prot_autoc_write_generic(merx_hw* hw, UINT32 reg_val, bool locked);

// ---------------------------------------------------------------------------
// Flow control and link.

// The optical module's diagnostic page and its rate-select bytes.
constexpr UINT8 MERX_I2C_EEPROM_DEV_ADDR2 = 0xA2;
constexpr UINT8 MERX_SFF_SFF_8472_OSCB = 110;  // RS0: receive rate select
constexpr UINT8 MERX_SFF_SFF_8472_ESCB = 118;  // RS1
constexpr UINT8 MERX_SFF_SOFT_RS_SELECT_10G = 0x8;
constexpr UINT8 MERX_SFF_SOFT_RS_SELECT_1G = 0x0;
constexpr UINT8 MERX_SFF_SOFT_RS_SELECT_MASK = 0x8;

// Sets up the MAC's pause-frame handling from fc after settling the mode
// (fc_autoneg slot): -13 for a zero pause time or, with transmit pause, a
// class whose low water mark is 0 or not below its non-zero high one; -4
// for an unknown mode.
MERX_STATUS merx_fc_enable_generic(merx_hw* hw);
// Writes the pause advertisement of fc.requested_mode (default becomes
// full) for the port's media: -13 for receive pause in strict IEEE mode,
// -4 for an unknown mode, else a link-control access failure or 0.
MERX_STATUS merx_setup_fc_generic(merx_hw* hw);
// Settles fc.current_mode: negotiated from both ends' advertisements when
// possible, else the requested mode; fc.fc_was_autonegged tells which.
void merx_fc_autoneg(merx_hw* hw);
// Negotiation from the media's registers: 0, or -27 when auto-negotiation
// did not complete or an advertisement is empty.
MERX_STATUS merx_fc_autoneg_fiber(merx_hw* hw);
MERX_STATUS merx_fc_autoneg_backplane(merx_hw* hw);
MERX_STATUS merx_fc_autoneg_copper(merx_hw* hw);
// Resolves fc.current_mode from the local and partner advertisements and
// the pause bits of each: 0, or -27 when either advertisement is 0.
MERX_STATUS merx_negotiate_fc(merx_hw* hw, UINT32 adv_reg, UINT32 lp_reg, UINT32 adv_sym,
                              UINT32 adv_asm, UINT32 lp_sym, UINT32 lp_asm);
bool merx_device_supports_autoneg_fc(merx_hw* hw);
// Link state and speed from LINKS; with wait, polls every 100 ms up to
// mac.max_link_up_time times for the link. Always 0.
MERX_STATUS merx_check_mac_link_generic(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                        bool link_up_wait_to_complete);
// Tries 10 Gb/s and then 1 Gb/s of the requested speeds on dual-rate optics.
MERX_STATUS merx_setup_mac_link_multispeed_fiber(merx_hw* hw, merx_link_speed speed,
                                                 bool autoneg_wait_to_complete);
// Sets the module's receive rate select (RS0 and RS1) for 10 Gb/s or 1 Gb/s.
void merx_set_soft_rate_select_speed(merx_hw* hw, merx_link_speed speed);

// ---------------------------------------------------------------------------
// NVM data records: part number, storage-area MAC address, world-wide name
// prefixes, FCoE boot status, device capabilities, NVM version and the
// board's thermal sensor.

// NVM words of the records.
constexpr UINT16 MERX_PBANUM0_PTR = 0x15;
constexpr UINT16 MERX_PBANUM1_PTR = 0x16;
constexpr UINT16 MERX_ISCSI_FCOE_BLK_PTR = 0x17;
constexpr UINT16 MERX_NVM_VERSION_WORD = 0x18;
constexpr UINT16 MERX_PHY_FW_VERSION_WORD = 0x19;
constexpr UINT16 MERX_ETS_CFG_PTR = 0x26;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_BLK_PTR = 0x27;
constexpr UINT16 MERX_SAN_MAC_ADDR_PTR = 0x28;
constexpr UINT16 MERX_DEVSTART_VERSION_WORD = 0x29;
constexpr UINT16 MERX_OEM_NVM_VERSION_WORD = 0x2A;
constexpr UINT16 MERX_DEVICE_CAPS = 0x2C;
constexpr UINT16 MERX_ETK_ID_LOW = 0x2D;
constexpr UINT16 MERX_ETK_ID_HIGH = 0x2E;
constexpr UINT16 MERX_FCOE_IBA_CAPS_BLK_PTR = 0x33;

// The marker in word 0x15 of a part number kept as a section of text.
constexpr UINT16 MERX_PBANUM_PTR_GUARD = 0xFAFA;
// An image holds the part-number words when it has at least this many words.
constexpr UINT32 MERX_PBANUM_LENGTH = MERX_PBANUM1_PTR + 1;

// The board's thermal sensor on the I2C bus, and its registers by sensor
// index: temperature and limit.
constexpr UINT8 MERX_I2C_THERMAL_SENSOR_ADDR = 0xF8;
inline constexpr UINT8 merx_emc_temp_data[4] = {0x00, 0x01, 0x23, 0x2A};
inline constexpr UINT8 merx_emc_therm_limit[4] = {0x20, 0x19, 0x1A, 0x30};

// The part number: words 0x15 and 0x16 and, when word 0x15 is the marker,
// the section word 0x16 points to (its length word first).
struct merx_pba {
  UINT16 word[2];
  UINT16* pba_block;
};

struct merx_nvm_version {
  UINT32 etk_id;
  UINT8 nvm_major;
  UINT16 nvm_minor;
  UINT8 nvm_id;
  UINT8 phy_fw_maj;
  UINT16 phy_fw_min;
  UINT8 phy_fw_id;
  UINT8 devstart_major;
  UINT8 devstart_minor;
  UINT16 oem_specific;
  UINT8 phy_vend_maj;
  UINT8 phy_vend_min;
  bool or_valid;
  UINT8 or_major;
  UINT16 or_build;
  UINT8 or_patch;
};

// The part number as a 32-bit number (word 0x15 high); MERX_OP_NOT_AVAILABLE
// when it is kept as text.
MERX_STATUS merx_read_pba_num_generic(merx_hw* hw, UINT32* pba_num);
// The part number as text with a terminating zero: "XXXXXX-0XX" from the two
// words, or the section's text. -32 without a buffer, -25 when it is too
// small, -31 for a section of length 0 or 0xFFFF.
MERX_STATUS merx_read_pba_string_generic(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// The public names of the two readers.
MERX_STATUS merx_read_pba_num(merx_hw* hw, UINT32* pba_num);
MERX_STATUS merx_read_pba_string(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// An image (eeprom_buf_size words), when given, stands in for the device in
// the three functions below: -5 when it is shorter than the part-number
// words or the section does not lie inside it.
// The section's length in words (0 for a part number kept as a number).
MERX_STATUS merx_get_pba_block_size(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                                    UINT16* pba_block_size);
// Reads the part-number words and, when kept as text, the section (at most
// max_pba_block_size words, else -5) into pba.
MERX_STATUS merx_read_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                              UINT16 max_pba_block_size, merx_pba* pba);
MERX_STATUS merx_write_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                               merx_pba* pba);

// The NVM word that points to the storage-area MAC block.
MERX_STATUS merx_get_san_mac_addr_offset(merx_hw* hw, UINT16* san_mac_offset);
// The port's storage-area MAC address; FF:FF:FF:FF:FF:FF when the NVM has
// none. Always 0.
MERX_STATUS merx_get_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr);
// -22 when the NVM has no storage-area MAC block.
MERX_STATUS merx_set_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr);
// The world-wide node and port name prefixes; 0xFFFF each when the NVM has
// none. Always 0.
MERX_STATUS merx_get_wwn_prefix_generic(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix);
// 1 enabled, 0 disabled, 0xFFFF when FCoE boot is not available.
MERX_STATUS merx_get_fcoe_boot_status_generic(merx_hw* hw, UINT16* bs);
// NVM word 0x2C; always 0.
MERX_STATUS merx_get_device_caps_generic(merx_hw* hw, UINT16* device_caps);
void merx_get_nvm_version(merx_hw* hw, merx_nvm_version* nvm_ver);
// The external thermal sensor of T312's port 0: MERX_OP_NOT_AVAILABLE on
// other ports and types and when the NVM describes no supported sensor.
MERX_STATUS merx_get_thermal_sensor_data_generic(merx_hw* hw);
MERX_STATUS merx_init_thermal_sensor_thresh_generic(merx_hw* hw);

// ---------------------------------------------------------------------------
// Receive addresses.

// 0 for a unicast address, -10 for a multicast or all-zero one.
MERX_STATUS merx_validate_mac_addr(const UINT8* mac_addr);
