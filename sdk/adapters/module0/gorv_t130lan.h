// The dual-port LOM family (T130): two ports, one PCI function each,
// sharing an SPI EEPROM and the MAC interconnect registers with each other
// and the firmware; per port a T142 PHY behind the Leskar interconnect, or
// an internal SerDes on one device. The family's set-up and parameters
// (gorv_t130lan_init.cpp); the EEPROM write with its fix-ups, the SW_FW_SYNC
// claims, the Leskar registers, reset, initialisation and the configuration
// wait (gorv_t130lan.cpp); the T142's paged registers, copper set-up, the
// interconnect's reconfiguration at link-up, forced speed, cable length and
// power-down (gorv_t130lan_phy.cpp).
#pragma once

#include <array>

#include "module0/gorv_type.h"

// The family's receive addresses and multicast-table entries.
constexpr UINT16 GORV_RAR_ENTRIES_T130 = 15;
constexpr UINT16 GORV_MTA_ENTRIES_T130 = 128;

// A copper port (the T142), as against the internal SerDes.
inline bool gorv_is_copper_t130lan(const gorv_hw* hw) {
  return hw->phy.media_type == gorv_media_type_copper;
}

// Installs the MAC, NVM and PHY parameter steps.
void gorv_init_function_pointers_t130lan(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_t130lan(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params_t130lan(gorv_hw* hw);
// Copper: the T142 at address 1, -2 when another identifier answers;
// SerDes: no PHY.
GORV_STATUS gorv_init_phy_params_t130lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// NVM.

// The caller's words fixed up in place before they are written: the word
// for NVM word 0x19 gets bit 12 set, the one for 0x1B bits 9:6 cleared. A
// caller comparing its buffer with what it wrote sees the corrected words.
void gorv_validate_nvm_bits_t130lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_write_nvm_t130lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// The EEPROM: claim 0x0001, then EECD's request and grant (the claim given
// back when no grant comes).
GORV_STATUS gorv_acquire_nvm_t130lan(gorv_hw* hw);
void gorv_release_nvm_t130lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// SW_FW_SYNC claims: -13 when the SWSM semaphore is not obtained or the
// claim stays held for 50 tries 5 ms apart. The give-back tries SWSM at
// most 10 times, then clears the claim without it and says so.

GORV_STATUS gorv_acquire_swfw_sync_t130lan(gorv_hw* hw, UINT16 mask);
void gorv_release_swfw_sync_t130lan(gorv_hw* hw, UINT16 mask);
// The port's PHY: claim 0x0004 on function 1, 0x0002 otherwise.
GORV_STATUS gorv_acquire_phy_t130lan(gorv_hw* hw);
void gorv_release_phy_t130lan(gorv_hw* hw);
// The MAC interconnect registers: claim 0x0008.
GORV_STATUS gorv_acquire_mac_csr_t130lan(gorv_hw* hw);
void gorv_release_mac_csr_t130lan(gorv_hw* hw);

// ---------------------------------------------------------------------------
// The Leskar interconnect's registers (0-31), each access under claim
// 0x0008: callers must not hold it already.

GORV_STATUS gorv_read_lskr_reg_t130lan(gorv_hw* hw, UINT32 reg, UINT16* data);
GORV_STATUS gorv_write_lskr_reg_t130lan(gorv_hw* hw, UINT32 reg, UINT16 data);
// The interconnect and the gap for a link at 1000 Mb/s, or at 10/100 Mb/s
// with its duplex; PHY 6192 bit 11 set only at half duplex.
GORV_STATUS gorv_cfg_lskr_1000_t130lan(gorv_hw* hw);
GORV_STATUS gorv_cfg_lskr_10_100_t130lan(gorv_hw* hw, UINT16 duplex);

// ---------------------------------------------------------------------------
// MAC.

GORV_STATUS gorv_reset_hw_t130lan(gorv_hw* hw);
// Fixed bits of the transmit queues and arbitration and the receive
// filters; nothing with mac.disable_hw_init_bits.
void gorv_initialize_hw_bits_t130lan(gorv_hw* hw);
// Answers the link set-up's failure, else the Leskar read that decides
// whether PHY page selections are checked.
GORV_STATUS gorv_init_hw_t130lan(gorv_hw* hw);
// The port's configuration-done bit within 100 ms, else -9.
GORV_STATUS gorv_get_cfg_done_t130lan(gorv_hw* hw);
void gorv_clear_hw_cntrs_t130lan(gorv_hw* hw);
GORV_STATUS gorv_read_mac_addr_t130lan(gorv_hw* hw);
GORV_STATUS gorv_get_link_up_info_t130lan(gorv_hw* hw, UINT16* speed, UINT16* duplex);

// ---------------------------------------------------------------------------
// PHY.

// A T142 register (page << 5 | register) under the port's PHY claim: the
// page written to its select (22, or 29 for registers 30 and 31) first;
// with mdic_wa_enable the selection is read back, -2 when it did not take.
GORV_STATUS gorv_read_phy_reg_t142_t130lan(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_t142_t130lan(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_setup_copper_link_t130lan(gorv_hw* hw);
GORV_STATUS gorv_copper_link_setup_t142_t130lan(gorv_hw* hw);
// Copper only: the interconnect and the gap for the speed the link came up
// at.
GORV_STATUS gorv_cfg_on_link_up_t130lan(gorv_hw* hw);
GORV_STATUS gorv_phy_force_speed_duplex_t130lan(gorv_hw* hw);
// The length class's bounds and their middle; -2 for a class above 5.
GORV_STATUS gorv_get_cable_length_t130lan(gorv_hw* hw);
// Nothing while the firmware manages the port or blocks PHY resets.
void gorv_power_down_phy_copper_t130lan(gorv_hw* hw);

// Cable lengths in metres: class i's least at i, its most at i + 5.
inline constexpr std::array<UINT16, 11> gorv_t142_cable_length_table = {
    0, 60, 115, 150, 150, 60, 115, 150, 180, 180, 255};
