// The first 10G family's shared hardware code: MAC reset and bring-up, the
// optical module's identification, receive addresses, multicast and VLAN
// tables, flow control, counters, the LED, the XAUI link and clause-45 MDIO,
// and MAC loopback. Every routine takes the shared code's record first.
#pragma once

#include "module2/sedn_type.h"

// Brings the MAC up: resets, reads the EEPROM, identifies the module, sets
// the receive addresses and tables, flow control and the link; the answer of
// the flow-control set-up, FALSE when the EEPROM image or the MAC address is
// not valid.
BOOLEAN sedn_init_hw(sedn_hw* hw);
// Masks the interrupts, stops both units and resets the MAC; 0.
INT32 sedn_adapter_stop(sedn_hw* hw);
void sedn_mac_reset(sedn_hw* hw);

void sedn_init_rx_addrs(sedn_hw* hw);
void sedn_rar_set(sedn_hw* hw, const UINT8* addr, UINT32 index);
// The first two addresses go to receive addresses 1 and 2, the others into
// the multicast table by the record's filter type; entries are 6 + pad
// bytes apart.
void sedn_mc_addr_list_update(sedn_hw* hw, const UINT8* mc_addr_list, UINT32 mc_addr_count,
                              UINT32 pad);
void sedn_clear_vfta(sedn_hw* hw);
void sedn_write_vfta(sedn_hw* hw, UINT32 offset, UINT32 value);
BOOLEAN sedn_setup_fc(sedn_hw* hw);
void sedn_clear_hw_cntrs(sedn_hw* hw);
void sedn_led_on(sedn_hw* hw);
void sedn_led_off(sedn_hw* hw);

// Sets link_up from the status and the lane alignment, resetting the link
// unless both show it up.
void sedn_check_for_link(sedn_hw* hw);
// Up to 8 link resets; TRUE as soon as the link is up with its lanes aligned.
BOOLEAN sedn_link_reset(sedn_hw* hw);
// TRUE when the TXN17401 module's fault counters grew by more than 250
// since the last check.
BOOLEAN sedn_check_for_bad_link(sedn_hw* hw);

UINT16 sedn_read_phy_reg(sedn_hw* hw, UINT32 reg_addr, UINT32 phy_addr, UINT32 device_type);
void sedn_write_phy_reg(sedn_hw* hw, UINT32 reg_addr, UINT32 phy_addr, UINT32 device_type,
                        UINT16 data);

BOOLEAN sedn_set_loopback_mode(sedn_hw* hw, sedn_lbm_type mode);
BOOLEAN sedn_set_mac_loopback(sedn_hw* hw);

// FALSE (traced) for a multicast or broadcast address and for all zeros.
BOOLEAN mac_addr_valid(const UINT8* mac_addr);
