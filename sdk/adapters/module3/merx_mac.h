// The 10G family's generic MAC control: the generic filler of the MAC and
// EEPROM operation tables and the operations that every physical-function
// generation starts from (start, stop, bus information, statistics, LEDs,
// receive enable, packet buffers, manageability).
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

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

// The generic slots that the T312 and later physical-function generations
// all take over the generic filler's: relaxed ordering, the secure receive
// path, the NVM's SAN, capability, name and boot words, pools, VLAN and
// unicast-hash filters, anti-spoofing, link check, packet buffers, driver
// version, bypass and the priority-to-class map.
void merx_init_later_pf_ops(merx_hw* hw);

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
// The permanent and storage-area addresses after a reset: 128 receive
// addresses, of which a valid storage-area address takes the last; then the
// world-wide name prefixes.
void merx_reload_addresses(merx_hw* hw);
// Replaces the bits of cleared in LED index's byte of the LED control
// register with value and flushes; -5 for an index above 3.
MERX_STATUS merx_set_led_field(merx_hw* hw, UINT32 index, UINT32 cleared, UINT32 value);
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
// Sets a device-control reset bit (link or device reset) and polls until
// the reset bits clear: 0, or -15 reported under function's name.
MERX_STATUS merx_reset_mac(merx_hw* hw, UINT32 reset_bit, const CHAR* function);
// The device reset of the T312 and later generations: a link reset when a
// full reset is forced or the link is down, else a device reset, 50 ms
// after it, again while stopped mastering asks for a second one. 0, or -15
// when a reset did not complete.
MERX_STATUS merx_reset_device(merx_hw* hw, const CHAR* function);
// An 8-bit analog register through the generation's analog control
// register (register number in bits 8-15, value in bits 0-7, bit 16 asking
// for a read), each access given 10 us.
UINT8 merx_read_analog_at(merx_hw* hw, UINT32 control, UINT32 reg);
void merx_write_analog_at(merx_hw* hw, UINT32 control, UINT32 reg, UINT8 val);
