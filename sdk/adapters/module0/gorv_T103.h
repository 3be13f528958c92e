// The oldest PCI MACs: the T103 with its own register map, and the T101
// family (T101, T106, T107 and their third revisions); and what the PCI
// families share: the Microwire geometry and the address from NVM words
// 0-2.
#pragma once

#include <span>

#include "hwx/hwxtypes.h"
#include "module0/gorv_type.h"

// The T103's offset of a register named by its offset in the later map;
// offsets the T103 keeps in place come back unchanged. A register array is
// translated by its base.
UINT32 gorv_translate_register_T103(UINT32 offset);

// The families' set-ups, which install their parameter operations in the
// record's tables.
void gorv_init_function_pointers_T103(gorv_hw* hw);
void gorv_init_function_pointers_T101(gorv_hw* hw);

// The parameter set-ups.
GORV_STATUS gorv_init_mac_params_T103(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params_T103(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params_T103(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_T101(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params_T101(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params_T101(gorv_hw* hw);

// The MAC slots the PCI families fill alike: 128 multicast and 15 receive
// address registers, the generic filters, the multi-port PCI LAN id.
void gorv_init_mac_ops_pci(gorv_hw* hw);

// The link slots of one medium; a family's set-up installs the row of the
// port's media type.
struct gorv_media_ops {
  gorv_media_type media;
  GORV_STATUS (*setup_physical_interface)(gorv_hw*);
  GORV_STATUS (*check_for_link)(gorv_hw*);
  GORV_STATUS (*get_link_up_info)(gorv_hw*, UINT16*, UINT16*);
};
void gorv_set_media_ops_pci(gorv_hw* hw, std::span<const gorv_media_ops> table);

// Steps the PCI families' resets and initialisations share: interrupts,
// receive and transmit stopped before a global reset; the multicast table
// zeroed (with a flush after each entry where asked); queue 0's descriptor
// write-back set to its full form.
void gorv_quiesce_pci(gorv_hw* hw, const CHAR* caller);
void gorv_zero_mta_pci(gorv_hw* hw, const CHAR* caller, bool flush_each);
void gorv_set_txdctl_pci(gorv_hw* hw);
// Reads, changes and writes back a PHY register; a failing access ends it.
GORV_STATUS gorv_modify_phy_reg_pci(gorv_hw* hw, UINT32 reg, UINT16 clear, UINT16 set);

// The M88 PHY of the T101 and T104 families: address 1, the copper
// advertisement mask, its reset time, the M88 status services, the software
// reset as commit, the configuration wait and the copper power-up.
void gorv_init_phy_m88_pci(gorv_hw* hw);

// A Microwire EEPROM of 64 words (6 address bits) or, large, 256 (8), with
// the Microwire read and write; the PCI families' NVM set-ups start here.
void gorv_init_nvm_microwire(gorv_hw* hw, bool large);
// The large Microwire geometry by nvm.override, else by the EECD bit given.
bool gorv_microwire_is_large(const gorv_hw* hw, UINT32 eecd, UINT32 large_bit);

// The permanent and current address from NVM words 0-2 (word i gives bytes
// 2i, low, and 2i + 1); a failed read is the result and leaves mac.addr.
GORV_STATUS gorv_read_mac_addr_T103(gorv_hw* hw);
// The same, with bit 0 of byte 5 flipped on the second port.
GORV_STATUS gorv_read_mac_addr_T101(gorv_hw* hw);

// T103 operations.
GORV_STATUS gorv_get_bus_info_T103(gorv_hw* hw);
GORV_STATUS gorv_rar_set_T103(gorv_hw* hw, UINT8* addr, UINT32 index);
GORV_STATUS gorv_led_on_T103(gorv_hw* hw);
GORV_STATUS gorv_led_off_T103(gorv_hw* hw);
void gorv_clear_hw_cntrs_T103(gorv_hw* hw);
GORV_STATUS gorv_setup_link_T103(gorv_hw* hw);
GORV_STATUS gorv_init_hw_T103(gorv_hw* hw);
GORV_STATUS gorv_reset_hw_T103(gorv_hw* hw);

// T101 family operations.
void gorv_clear_hw_cntrs_T101(gorv_hw* hw);
// The T106 rev 3's PHY mode from NVM word 7 (other types: 0 at once).
GORV_STATUS gorv_set_phy_mode_T101(gorv_hw* hw);
GORV_STATUS gorv_set_vco_speed_T101(gorv_hw* hw);
GORV_STATUS gorv_adjust_serdes_amplitude_T101(gorv_hw* hw);
GORV_STATUS gorv_setup_fiber_serdes_link_T101(gorv_hw* hw);
GORV_STATUS gorv_setup_copper_link_T101(gorv_hw* hw);
GORV_STATUS gorv_init_hw_T101(gorv_hw* hw);
GORV_STATUS gorv_reset_hw_T101(gorv_hw* hw);
void gorv_power_down_phy_copper_T101(gorv_hw* hw);

// Reads each of the statistics registers given, in order, clearing them.
void gorv_read_statistics(const gorv_hw* hw, std::span<const UINT32> registers);
