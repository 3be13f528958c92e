// The first PCI Express server and client family: the server parts T111
// (two ports) and T112 with a PHQ-2 PHY or a fiber or SerDes interface and
// an SPI EEPROM, and the client parts T113 (M88 PHY), T114 and T115 (zq PHY)
// whose NVM is an SPI EEPROM or the on-board flash behind the EEPROM
// registers. The family's set-up, NVM, semaphores, reset and initialisation
// (gorv_T111.cpp, gorv_T111_nvm.cpp) and its link, SerDes, PHY and LED
// operations (gorv_T111_link.cpp).
#pragma once

#include "module0/gorv_type.h"

// Whether the type is one of the server parts (T111, T112) or the client
// parts (T113-T115).
constexpr bool gorv_is_server_T111(gorv_mac_type type) {
  return type == gorv_T111 || type == gorv_T112;
}
constexpr bool gorv_is_client_T111(gorv_mac_type type) {
  return type == gorv_T113 || type == gorv_T114 || type == gorv_T115;
}

// ---------------------------------------------------------------------------
// Set-up (gorv_T111.cpp).

// Installs the MAC, NVM and PHY parameter set-ups.
void gorv_init_function_pointers_T111(gorv_hw* hw);
// The MAC table by type and media; the server parts' first port clears a
// stale SMBI (SWSM2 bit 1 keeps that to one port).
GORV_STATUS gorv_init_mac_params_T111(gorv_hw* hw);
// The NVM's kind and geometry from EECD, and the NVM table.
GORV_STATUS gorv_init_nvm_params_T111(gorv_hw* hw);
// The PHY table of a copper port, then its identifier checked against the
// type's: -2 for an unexpected one (gorv_T111_link.cpp).
GORV_STATUS gorv_init_phy_params_T111(gorv_hw* hw);

// ---------------------------------------------------------------------------
// NVM and semaphores (gorv_T111_nvm.cpp).

// Corrects words 0x19, 0x1B and (client parts on the flash) 0x4A of the
// caller's buffer in place, over offset .. offset + words - 1.
void gorv_validate_nvm_bits_T111(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// The policy above, then the SPI write (server parts) or EEWR (client
// parts); -1 on another type.
GORV_STATUS gorv_write_nvm_T111(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Words through EEWR, each waited for before and after; -1 out of bounds.
GORV_STATUS gorv_write_nvm_eewr_T111(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// On the flash NVM: the one-time checksum fix, then the generic check.
GORV_STATUS gorv_validate_nvm_checksum_T111(gorv_hw* hw);
// On the flash NVM, unless word 0x10 bit 4 or word 0x23 bit 15 says it is
// not needed: sets word 0x23 bit 15 and updates the checksum.
GORV_STATUS gorv_fix_nvm_checksum_T111(gorv_hw* hw);
// The checksum word, then on the flash NVM its commit (EECD bit 19): -1
// when the flash stays busy 2,000 ms before or after the request.
GORV_STATUS gorv_update_nvm_checksum_T111(gorv_hw* hw);
// The NVM: the SWSM semaphore and, on the server parts, EECD's request and
// grant.
GORV_STATUS gorv_acquire_nvm_T111(gorv_hw* hw);
void gorv_release_nvm_T111(gorv_hw* hw);
// The SWSM semaphore: a stuck SMBI only traces and counts (from the third
// on it is read once); a SWESMBI that never holds answers -1.
GORV_STATUS gorv_get_hw_semaphore_T111(gorv_hw* hw);
void gorv_put_hw_semaphore_T111(gorv_hw* hw);
// The software flag (EXTCNF_CTRL bit 5): -2 after ten failed claims. The
// T114 pair also says that it takes no software lock.
GORV_STATUS gorv_get_hw_semaphore_T113(gorv_hw* hw);
void gorv_put_hw_semaphore_T113(gorv_hw* hw);
GORV_STATUS gorv_get_hw_semaphore_T114(gorv_hw* hw);
void gorv_put_hw_semaphore_T114(gorv_hw* hw);
// NVM word 4, 0xFFFF when unreadable, with the type's defaults; always 0.
GORV_STATUS gorv_valid_led_default_T111(gorv_hw* hw, UINT16* data);

// ---------------------------------------------------------------------------
// Reset, initialisation and the MAC's tables (gorv_T111.cpp).

// Masks interrupts, resets the MAC (the client parts under the software
// flag), waits for the NVM's automatic read; the T111 then takes its
// alternate address and programs the locally administered one.
GORV_STATUS gorv_reset_hw_T111(gorv_hw* hw);
// T111 only: whether a locally administered address holds the last receive
// address entry (the state set programs mac.addr there).
void gorv_set_laa_state_T111(gorv_hw* hw, bool state);
bool gorv_get_laa_state_T111(gorv_hw* hw);
// The fixed bits, the LED, VLAN, address and multicast tables, the link,
// the transmit queues; the statistics cleared last. The link's status.
GORV_STATUS gorv_init_hw_T111(gorv_hw* hw);
// The bits the hardware wants set at init (nothing with
// mac.disable_hw_init_bits).
void gorv_initialize_hw_bits_T111(gorv_hw* hw);
// Clears the VLAN table; the client parts keep the manageability cookie's
// VLAN.
void gorv_clear_vfta_T111(gorv_hw* hw);
GORV_STATUS gorv_read_mac_addr_T111(gorv_hw* hw);
void gorv_clear_hw_cntrs_T111(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Link, SerDes, PHY and LEDs (gorv_T111_link.cpp).

// The PHY identifier: fixed on the server parts, read on the others; -2 on
// another type.
GORV_STATUS gorv_get_phy_id_T111(gorv_hw* hw);
// The client parts ask for full flow control where the NVM's default would
// be taken.
GORV_STATUS gorv_setup_link_T111(gorv_hw* hw);
GORV_STATUS gorv_setup_copper_link_T111(gorv_hw* hw);
GORV_STATUS gorv_setup_fiber_serdes_link_T111(gorv_hw* hw);
// One step of the SerDes link's state machine (mac.serdes_link_state).
GORV_STATUS gorv_check_for_serdes_link_T111(gorv_hw* hw);
GORV_STATUS gorv_set_d0_lplu_state_T111(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d0_lplu_state_T114(gorv_hw* hw, bool active);
// Sets the D3 bit only with an advertisement of 0x2F, 0x0F or 0x03.
GORV_STATUS gorv_set_d3_lplu_state_T114(gorv_hw* hw, bool active);
// Powers the PHY down unless manageability or a reset block keeps it.
void gorv_power_down_phy_copper_T111(gorv_hw* hw);
// -9 when the configuration cycle has not completed within 100 ms.
GORV_STATUS gorv_get_cfg_done_T111(gorv_hw* hw);
// Whether the PHY hangs: register 21 all ones and register 10's low byte.
bool gorv_check_phy_T114(gorv_hw* hw);
// Manageability is on when NVM word 0x0F has bit 13 or 14 set.
bool gorv_check_mng_mode_T114(gorv_hw* hw);
// mac.ledctl_mode2, the LEDs that are on inverted while the link is down.
GORV_STATUS gorv_led_on_T114(gorv_hw* hw);
