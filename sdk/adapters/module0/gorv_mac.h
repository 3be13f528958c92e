// The MAC services the 1G families share: flow control, the copper, fibre
// and SerDes link checks, receive addresses and filters, LEDs, bus
// information, bus-master disable, the SWSM semaphore, statistics, adaptive
// IFS and small register helpers. Families install them in the MAC table or
// call them from their own operations.
#pragma once

#include "module0/gorv_type.h"

// ---------------------------------------------------------------------------
// Flow control.

// fc.requested_mode from the NVM's flow-control word (t124: the port's own
// copy); a failed read leaves full flow control and answers the read's
// status.
GORV_STATUS gorv_set_default_fc_generic(gorv_hw* hw);
// Flow-control set-up around the family's physical interface set-up; does
// nothing while the firmware blocks PHY resets.
GORV_STATUS gorv_setup_link_generic(gorv_hw* hw);
GORV_STATUS gorv_set_fc_watermarks_generic(gorv_hw* hw);
// The auto-negotiation word of a fibre or SerDes link, written to TXCW and
// kept in mac.txcw; -3 for a mode that is not one.
GORV_STATUS gorv_commit_fc_settings_generic(gorv_hw* hw);
// fc.current_mode forced into CTRL; -3 for a mode that is not one.
GORV_STATUS gorv_force_mac_fc_generic(gorv_hw* hw);
// Resolves the flow-control mode from both ends' advertisements once the
// link is up, and forces it.
GORV_STATUS gorv_config_fc_after_link_up_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Link.

GORV_STATUS gorv_check_for_copper_link_generic(gorv_hw* hw);
GORV_STATUS gorv_check_for_fiber_link_generic(gorv_hw* hw);
GORV_STATUS gorv_check_for_serdes_link_generic(gorv_hw* hw);
GORV_STATUS gorv_setup_fiber_serdes_link_generic(gorv_hw* hw);
GORV_STATUS gorv_poll_fiber_serdes_link_generic(gorv_hw* hw);
// Speed in Mb/s; duplex GORV_HALF_DUPLEX or GORV_FULL_DUPLEX.
GORV_STATUS gorv_get_speed_and_duplex_copper_generic(gorv_hw* hw, UINT16* speed, UINT16* duplex);
GORV_STATUS gorv_get_speed_and_duplex_fiber_serdes_generic(gorv_hw* hw, UINT16* speed,
                                                           UINT16* duplex);
void gorv_config_collision_dist_generic(gorv_hw* hw);
GORV_STATUS gorv_validate_mdi_setting_generic(gorv_hw* hw);
GORV_STATUS gorv_validate_mdi_setting_crossover_generic(gorv_hw* hw);

constexpr UINT16 GORV_HALF_DUPLEX = 1;
constexpr UINT16 GORV_FULL_DUPLEX = 2;

// ---------------------------------------------------------------------------
// Addresses and filters.

// Receive address index; valid unless the address is all zero.
GORV_STATUS gorv_rar_set_generic(gorv_hw* hw, UINT8* addr, UINT32 index);
// mac.addr into receive address 0, the others of count cleared.
void gorv_init_rx_addrs_generic(gorv_hw* hw, UINT16 count);
// The NVM's alternate address of this function, where the family has one,
// into receive address 0.
GORV_STATUS gorv_check_alt_mac_addr_generic(gorv_hw* hw);
void gorv_get_mac_addr_generic(gorv_hw* hw, UINT8* addr);
// The multicast table bit of an address: its last two bytes shifted by the
// table's size and the filter type, under the table's mask.
UINT32 gorv_hash_mc_addr_generic(gorv_hw* hw, UINT8* addr);
// The multicast table from a list of count 6-byte addresses.
void gorv_update_mc_addr_list_generic(gorv_hw* hw, UINT8* list, UINT32 count);
void gorv_write_vfta_generic(gorv_hw* hw, UINT32 index, UINT32 value);
void gorv_clear_vfta_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// LEDs.

GORV_STATUS gorv_valid_led_default_generic(gorv_hw* hw, UINT16* data);
GORV_STATUS gorv_id_led_init_generic(gorv_hw* hw);
GORV_STATUS gorv_setup_led_generic(gorv_hw* hw);
GORV_STATUS gorv_cleanup_led_generic(gorv_hw* hw);
GORV_STATUS gorv_led_on_generic(gorv_hw* hw);
GORV_STATUS gorv_led_off_generic(gorv_hw* hw);
GORV_STATUS gorv_blink_led_generic(gorv_hw* hw);
// Installs the generic LED operations above (all but the blink) in a MAC
// type's operations.
void gorv_set_led_ops_generic(gorv_mac_operations& mac);

// ---------------------------------------------------------------------------
// Bus.

GORV_STATUS gorv_get_bus_info_pci_generic(gorv_hw* hw);
GORV_STATUS gorv_get_bus_info_pcie_generic(gorv_hw* hw);
void gorv_set_lan_id_single_port(gorv_hw* hw);
void gorv_set_lan_id_multi_port_pci(gorv_hw* hw);
void gorv_set_lan_id_multi_port_pcie(gorv_hw* hw);
void gorv_pcix_mmrbc_workaround_generic(gorv_hw* hw);
GORV_STATUS gorv_disable_pcie_master_generic(gorv_hw* hw);
GORV_STATUS gorv_enable_pcie_master_generic(gorv_hw* hw);
void gorv_set_pcie_no_snoop_generic(gorv_hw* hw, UINT32 no_snoop);

// ---------------------------------------------------------------------------
// The SWSM semaphore the ports share with the firmware.

GORV_STATUS gorv_get_hw_semaphore_generic(gorv_hw* hw);
void gorv_put_hw_semaphore_generic(gorv_hw* hw);
// Its two steps: SMBI seen clear (which takes it), polled 50 us apart; then
// SWESMBI set and read back, the semaphore given back and -1 when it never
// sticks (the message named for the caller).
bool gorv_poll_swsm_smbi(gorv_hw* hw);
GORV_STATUS gorv_take_swesmbi(gorv_hw* hw, const CHAR* caller);

// ---------------------------------------------------------------------------
// Other helpers.

// Reads the statistics every family has, clearing them.
void gorv_clear_hw_cntrs_base_generic(gorv_hw* hw);
void gorv_update_adaptive_generic(gorv_hw* hw);
void gorv_reset_adaptive_generic(gorv_hw* hw);
// Writes data at offset of an 8-bit control window and waits for it to be
// taken; -2 when the window never says it is ready.
GORV_STATUS gorv_write_8bit_ctrl_reg_generic(gorv_hw* hw, UINT32 reg, UINT32 offset, UINT8 data);
void gorv_stop_adapter(gorv_hw* hw, bool* adapter_stopped);
// -9 when the automatic read of the NVM has not completed within 10 ms.
GORV_STATUS gorv_get_auto_rd_done_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// The public names of some of the above, which callers outside the MAC
// tables use.

GORV_STATUS gorv_write_8bit_ctrl_reg(gorv_hw* hw, UINT32 reg, UINT32 offset, UINT8 data);
UINT32 gorv_hash_mc_addr(gorv_hw* hw, UINT8* addr);
GORV_STATUS gorv_disable_pcie_master(gorv_hw* hw);
void gorv_update_adaptive(gorv_hw* hw);
void gorv_reset_adaptive(gorv_hw* hw);
GORV_STATUS gorv_force_mac_fc(gorv_hw* hw);
