// The chipset-integrated LAN (jsh4 to vnq_wks): the family's set-up, its
// MAC parameters and operations by generation, the software flag it shares
// with the chipset's firmware, reset, hardware initialisation, link set-up
// and link check, the LEDs of both hub kinds, receive addresses (their
// wake-up copies are gorv_jsh4lan_addrs.h's), statistics, and the latency
// tolerance and buffer-flush settings of vnq_wkr and vnq_wks.
#pragma once

#include "module0/gorv_type.h"

// Installs the MAC, NVM and PHY parameter operations.
void gorv_init_function_pointers_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_jsh4lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// The software flag (EXTCNF_CTRL bit 5), the PHY reset block, manageability.

// Waits up to 100 ms for the flag to be free and up to 1 s for it to stick;
// -3 when either fails (a flag that did not stick is written clear).
GORV_STATUS gorv_acquire_swflag_jsh4lan(gorv_hw* hw);
void gorv_release_swflag_jsh4lan(gorv_hw* hw);
// GORV_PHY_RESET_BLOCKED while reset_disable is set or the firmware keeps
// FWSM's PHY-reset-allowed bit clear for 31 reads 10 ms apart.
GORV_STATUS gorv_check_reset_block_jsh4lan(gorv_hw* hw);
bool gorv_check_mng_mode_jsh4lan(gorv_hw* hw);
bool gorv_check_mng_mode_vnqlan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Bus, reset, initialisation.

// The PCI Express information with an unknown width taken as x1.
GORV_STATUS gorv_get_bus_info_jsh4lan(gorv_hw* hw);
// The global reset (with the PHY unless the firmware blocks PHY resets).
GORV_STATUS gorv_reset_hw_jsh4lan(gorv_hw* hw);
// The PHY's configuration wait: -3 when no valid NVM bank is found (from
// jsh6 on).
GORV_STATUS gorv_get_cfg_done_jsh4lan(gorv_hw* hw);
// Waits up to 150 ms for LAN init done, then clears it.
void gorv_lan_init_done_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_init_hw_jsh4lan(gorv_hw* hw);
void gorv_initialize_hw_bits_jsh4lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Link.

// Nothing (0) while the firmware blocks PHY resets.
GORV_STATUS gorv_setup_link_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_setup_copper_link_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_setup_copper_link_vnq_wkr(gorv_hw* hw);
GORV_STATUS gorv_get_link_up_info_jsh4lan(gorv_hw* hw, UINT16* speed, UINT16* duplex);
// Works only while mac.get_link_status is set; -3 after the link-up steps
// when auto-negotiation is off.
GORV_STATUS gorv_check_for_copper_link_jsh4lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// LEDs: LEDCTL (or the pqr PHY's register 27) on the I/O hubs, the PHY's
// LED configuration (768.30) on the platform hubs.

GORV_STATUS gorv_cleanup_led_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_led_on_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_led_off_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_id_led_init_vnqlan(gorv_hw* hw);
GORV_STATUS gorv_setup_led_vnqlan(gorv_hw* hw);
GORV_STATUS gorv_cleanup_led_vnqlan(gorv_hw* hw);
GORV_STATUS gorv_led_on_vnqlan(gorv_hw* hw);
GORV_STATUS gorv_led_off_vnqlan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Receive addresses, multicast, statistics.

// Entry 0 in RAR, entries from 1 in SHRA (vnq7) or RAR (vnq_wkr, vnq_wks,
// those the firmware's lock leaves free); -3 for an entry not written or
// not read back.
GORV_STATUS gorv_rar_set_vnq7lan(gorv_hw* hw, UINT8* addr, UINT32 index);
GORV_STATUS gorv_rar_set_vnq_wkr(gorv_hw* hw, UINT8* addr, UINT32 index);
void gorv_clear_hw_cntrs_jsh4lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Latency tolerance and buffer flush (vnq_wkr, vnq_wks).

// LTR and the buffer-flush high-water mark from the receive buffer, the
// frame size and the speed; -3 with nothing written when an input is
// missing or out of range.
GORV_STATUS gorv_platform_pm_vnq_wkr(gorv_hw* hw, bool link);
// Nanoseconds of an LTR-encoded latency.
UINT64 gorv_ltr2ns(UINT16 ltr);
GORV_STATUS gorv_set_obff_timer_vnq_wkr(gorv_hw* hw, UINT32 itr);
