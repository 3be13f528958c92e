// The 40G shared code's common services: the hardware record's set-up from
// the device ID and the firmware's capabilities, the PF reset and the
// quiescing before it, the hardware defaults, the alternate-RAM structure of
// multi-function partitioning, the addresses, the board number, the PCI
// link, the media type and two validators. Including it gives every firmware
// command's wrapper as well.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_aq_altram.h"
#include "module5/dalv_aq_debug.h"
#include "module5/dalv_aq_general.h"
#include "module5/dalv_aq_lldp.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_aq_offload.h"
#include "module5/dalv_aq_phy.h"
#include "module5/dalv_aq_sched.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_type.h"

// The MAC type, the port, the PF number and the NVM; -11 for a device the
// shared code does not drive.
dalv_status_code dalv_init_shared_code(dalv_hw* hw);
// The MAC type from the device ID; -11 (the type untouched) for another
// maker's device.
dalv_status_code dalv_set_mac_type(dalv_hw* hw);
// Waits out a global reset and firmware's start, then resets the PF unless
// the global reset did.
dalv_status_code dalv_pf_reset(dalv_hw* hw);
// Stops the PF's interrupts and queues before a reset.
void dalv_clear_hw(dalv_hw* hw);

// Asks for the function's (0x000A) or the device's (0x000B) capabilities
// into buff; *data_size takes the size firmware answered, whatever the
// status (a caller whose buffer was short asks again with that size).
dalv_status_code dalv_aq_discover_capabilities(dalv_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size,
                                               dalv_admin_queue_opc list_type_opc,
                                               dalv_asq_cmd_details* cmd_details);
void dalv_parse_discover_capabilities(dalv_hw* hw, void* buff, UINT32 cap_count,
                                      dalv_admin_queue_opc list_type_opc);

dalv_status_code dalv_configure_hw(dalv_hw* hw);
// Multi-function partitioning: each PF's block of the alternate RAM.
dalv_status_code dalv_configure_alternate_structure(dalv_hw* hw, UINT8 pf_count);
dalv_status_code dalv_init_mfp_altram(dalv_hw* hw, UINT32 mode);

dalv_status_code dalv_get_mac_addr(dalv_hw* hw, UINT8* mac_addr);
dalv_status_code dalv_get_port_mac_addr(dalv_hw* hw, UINT8* mac_addr);
// The board's assembly number as a string of pba_num_size bytes at most.
dalv_status_code dalv_read_pba_string(dalv_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// The bus type, width and speed from the PCI Express link status word.
void dalv_set_pci_config_data(dalv_hw* hw, UINT16 link_status);
dalv_status_code dalv_validate_mac_addr(const UINT8* mac_addr);
// Prints every row of the packet-type table that is not in its place.
void dalv_internally_validate_ptype_table();
dalv_media_type dalv_get_media_type(dalv_hw* hw);

// ---------------------------------------------------------------------------
// Link, PHY-register, LED and filter-control services.

// Refreshes the cached link status (command 0x0607; events on or off) and
// copies it to link when given; FPGA boards answer a fixed 1 Gb/s link.
dalv_status_code dalv_aq_get_link_info(dalv_hw* hw, BOOLEAN enable_lse, dalv_link_status* link,
                                       dalv_asq_cmd_details* cmd_details);
// The link information with events on, and the module type when the media
// is there and the link is up or was down.
dalv_status_code dalv_update_link_info(dalv_hw* hw);
// Bit 0 of the link information, refreshed first when stale.
dalv_status_code dalv_get_link_status(dalv_hw* hw, UINT8* link_up);
dalv_aq_link_speed dalv_get_link_speed(dalv_hw* hw);
// The requested flow-control mode to the PHY; aq_failures takes 0x1 (the
// abilities), 0x2 (the configuration), 0x4 (the refresh).
dalv_status_code dalv_set_fc(dalv_hw* hw, UINT8* aq_failures, BOOLEAN atomic_restart);

// The external PHY through this function's MDIO port: -37 when a cycle
// does not end in 10 ms; -7 for a board whose PHY the code does not reach.
dalv_status_code dalv_read_phy_register_clause45(dalv_hw* hw, UINT8 page, UINT16 reg,
                                                 UINT8 phy_addr, UINT16* value);
dalv_status_code dalv_write_phy_register_clause45(dalv_hw* hw, UINT8 page, UINT16 reg,
                                                  UINT8 phy_addr, UINT16 value);
dalv_status_code dalv_read_phy_register_clause22(dalv_hw* hw, UINT16 reg, UINT8 phy_addr,
                                                 UINT16* value);
dalv_status_code dalv_write_phy_register_clause22(dalv_hw* hw, UINT16 reg, UINT8 phy_addr,
                                                  UINT16 value);
dalv_status_code dalv_read_phy_register(dalv_hw* hw, UINT8 page, UINT16 reg, UINT8 phy_addr,
                                        UINT16* value);
dalv_status_code dalv_write_phy_register(dalv_hw* hw, UINT8 page, UINT16 reg, UINT8 phy_addr,
                                         UINT16 value);
// The PHY address of device dev_num from the MDIO port's selector.
UINT8 dalv_get_phy_address(dalv_hw* hw, UINT32 dev_num);

// LEDs on GPIO pins 22-29: a pin's control value when it is this port's LED
// (else 0); the mode of the port's first non-activity LED (0: none); and
// setting that LED's mode (mode 12 never blinks).
UINT32 dalv_led_is_mine(dalv_hw* hw, int idx);
UINT32 dalv_led_get(dalv_hw* hw);
dalv_status_code dalv_led_set(dalv_hw* hw, UINT32 mode, BOOLEAN blink);
// LEDs on the external PHY (MMD 30, controls 0xC430-0xC432): the first
// showing a link mode; turning one on or off (bit 31 of mode: then write
// its low half as the control); blinking the link LED for time seconds,
// toggling every interval ms (-3 when no LED shows the link).
dalv_status_code dalv_led_get_phy(dalv_hw* hw, UINT16* led_addr, UINT16* val);
dalv_status_code dalv_led_set_phy(dalv_hw* hw, BOOLEAN on, UINT16 led_addr, UINT32 mode);
dalv_status_code dalv_blink_phy_link_led(dalv_hw* hw, UINT32 time, UINT32 interval);

enum dalv_hash_lut_size : UINT32 {
  DALV_HASH_LUT_SIZE_128 = 0,
  DALV_HASH_LUT_SIZE_512 = 1,
};

// The PF queue filter control's sizes (codes) and filter kinds.
struct dalv_filter_control_settings {
  UINT32 pe_filt_num;
  UINT32 pe_cntx_num;
  UINT32 fcoe_filt_num;
  UINT32 fcoe_cntx_num;
  dalv_hash_lut_size hash_lut_size;
  BOOLEAN enable_pmrk;
  BOOLEAN enable_ethtype;
  BOOLEAN enable_macvlan;
};

// -5 for a size code out of range, -26 when the FCoE objects do not fit the
// device's FCoE filter maximum.
dalv_status_code dalv_validate_filter_settings(dalv_hw* hw,
                                               const dalv_filter_control_settings* settings);
dalv_status_code dalv_set_filter_control(dalv_hw* hw, const dalv_filter_control_settings* settings);
// Asks the device to enable or disable a Tx queue (PF-relative).
dalv_status_code dalv_pre_tx_queue_cfg(dalv_hw* hw, UINT32 queue, BOOLEAN enable);
// Leaves PXE mode: FPGA boards by register, others by command while the
// send queue is alive.
dalv_status_code dalv_clear_pxe_mode(dalv_hw* hw);
