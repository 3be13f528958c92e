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
// type's: -2 for an unexpected one.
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
