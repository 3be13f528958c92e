// The multi-port server family (T121 to t125; the single-port family t126
// and t127 builds on it): the family's set-up and parameters, the NVM
// geometry and ownership, the SW_FW_SYNC claims, the per-function section
// checksums, the keep-configuration tables, the LED default, the two resets
// and the hardware initialisation.
#pragma once

#include "module0/gorv_regs.h"
#include "module0/gorv_type.h"

// Installs the four init_params operations. The set-up (these three) is in
// gorv_server_init.cpp, above the routines it installs.
void gorv_init_function_pointers_T121(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_T121(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params_T121(gorv_hw* hw);

// A SW_FW_SYNC claim: -13 when the SWSM semaphore is not obtained or the
// claim stays held by someone else for 200 tries 5 ms apart.
GORV_STATUS gorv_acquire_swfw_sync_T121(gorv_hw* hw, UINT16 mask);
void gorv_release_swfw_sync_T121(gorv_hw* hw, UINT16 mask);
// The take and give-back every family with SW_FW_SYNC shares, around its own
// SWSM semaphore (given back with the generic one); messages name the
// caller. The take tries up to tries times, 5 ms apart. The give-back tries
// the semaphore at most 10 times, then clears its claim without it and says
// so: a stuck semaphore never leaves the NVM or a PHY claimed for good.
constexpr UINT32 GORV_SWFW_SYNC_TRIES = 200;
GORV_STATUS gorv_acquire_swfw_sync_using(gorv_hw* hw, UINT16 mask,
                                         GORV_STATUS (*get_semaphore)(gorv_hw*),
                                         const CHAR* caller,
                                         UINT32 tries = GORV_SWFW_SYNC_TRIES);
void gorv_release_swfw_sync_using(gorv_hw* hw, UINT16 mask, GORV_STATUS (*get_semaphore)(gorv_hw*),
                                  const CHAR* caller);

// The NVM: claim 0x0001, a stale bit-banging error cleared, then EECD's
// request and grant.
GORV_STATUS gorv_acquire_nvm_T121(gorv_hw* hw);
void gorv_release_nvm_T121(gorv_hw* hw);

// One 64-word section's checksum at word offset + 63 (the section sums to
// 0xBABA).
GORV_STATUS gorv_update_nvm_checksum_with_offset(gorv_hw* hw, UINT16 offset);
GORV_STATUS gorv_validate_nvm_checksum_with_offset(gorv_hw* hw, UINT16 offset);
// T123: sections 1-3 only when word 3 bit 15 says they carry checksums;
// the update sets it.
GORV_STATUS gorv_update_nvm_checksum_T123(gorv_hw* hw);
GORV_STATUS gorv_validate_nvm_checksum_T123(gorv_hw* hw);
// t124, t125: all four sections, stopping at the first failure.
GORV_STATUS gorv_update_nvm_checksum_t124(gorv_hw* hw);
GORV_STATUS gorv_validate_nvm_checksum_t124(gorv_hw* hw);

// The blocks a new image keeps (the tables of T123-t125 and of T122); -16
// for a null blocks_size.
GORV_STATUS gorv_get_protected_blocks_T123(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                           UINT16* blocks_size, UINT32 block_type_mask,
                                           UINT16* eeprom_buffer, UINT32 eeprom_size);
GORV_STATUS gorv_get_protected_blocks_T122(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                           UINT16* blocks_size, UINT32 block_type_mask,
                                           UINT16* eeprom_buffer, UINT32 eeprom_size);

// NVM word 4, or the media's default when it is unusable; the read's status.
GORV_STATUS gorv_valid_led_default_T121(gorv_hw* hw, UINT16* data);

// The steps around a MAC reset that the families with SW_FW_SYNC share,
// messages named for the caller: bus mastering disabled (a failure only
// told); interrupts masked, receive and transmit stopped (transmit padding
// short packets), then 10 ms for what is in flight; after the reset,
// interrupts masked again and the pending causes cleared.
void gorv_reset_disable_master(gorv_hw* hw, const CHAR* caller);
void gorv_reset_quiesce(gorv_hw* hw, const CHAR* caller);
void gorv_reset_clear_interrupts(gorv_hw* hw);

GORV_STATUS gorv_reset_hw_T121(gorv_hw* hw);
GORV_STATUS gorv_reset_hw_T123(gorv_hw* hw);
// The T121's settings written by hand when it has no NVM to load them from.
GORV_STATUS gorv_reset_init_script_T121(gorv_hw* hw);
GORV_STATUS gorv_set_pcie_completion_timeout(gorv_hw* hw);
// T123 over SGMII: MDICNFG's external-MDIO bits from the port's word 0x24
// (gorv_T121_phy.cpp, beside the PHY set-up that calls it).
GORV_STATUS gorv_reset_mdicnfg_T123(gorv_hw* hw);
GORV_STATUS gorv_init_hw_T121(gorv_hw* hw);
GORV_STATUS gorv_read_mac_addr_T121(gorv_hw* hw);
