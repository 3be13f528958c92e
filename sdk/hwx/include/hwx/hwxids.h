// The maker's and the card's PCI identity numbers. Every device table of the
// system takes its numbers from here.
#pragma once

#include "hwx/hwxtypes.h"

// The maker of the network controllers.
constexpr UINT16 HWX_MAKER_VENDOR_ID = 0x1F3A;

// The card the update tool serves: a T312-generation controller with an
// SFP+ port, built by the card firm.
constexpr UINT16 HWX_T312_SFP_DEVICE_ID = 0x7312;
constexpr UINT16 HWX_CARD_SUBSYSTEM_VENDOR_ID = 0x1D5A;
constexpr UINT16 HWX_CARD_SUBSYSTEM_ID = 0x0D12;

// The maker's own adapter on the same controller.
constexpr UINT16 HWX_MAKER_T312_SUBSYSTEM_VENDOR_ID = 0x1F3A;
constexpr UINT16 HWX_MAKER_T312_SUBSYSTEM_ID = 0x0001;

// The maker's separate 10G RDMA-style family (module 4) carries a vendor ID
// of its own; a substituted device ID keeps it.
constexpr UINT16 HWX_MODULE4_VENDOR_ID = 0x1F3B;
// Its two device IDs, both of the T601 chip.
constexpr UINT16 HWX_T601_DEVICE_ID = 0x7601;
constexpr UINT16 HWX_T601_SECOND_DEVICE_ID = 0x7602;

// The device IDs of the maker's embedded (system-on-board) controllers.
constexpr UINT16 HWX_EMBEDDED_DEVICE_IDS[] = {0xE001, 0xE002, 0xE003, 0xE004, 0xE005};

// The chipset functions of the maker's platforms that the library names
// although no module supports them.
constexpr UINT16 HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID = 0xC001;
constexpr UINT16 HWX_CHIPSET_SMBUS_DEVICE_ID = 0xC002;
constexpr UINT16 HWX_CHIPSET_SATA_DEVICE_ID = 0xC003;
constexpr UINT16 HWX_CHIPSET_USB_DEVICE_ID = 0xC004;
constexpr UINT16 HWX_CHIPSET_MANAGEMENT_DEVICE_ID = 0xC005;

// An OEM variant of the maker's 1G dual-port server adapter whose branding
// name depends on an NVM bit.
constexpr UINT16 HWX_OEM_1G_DUAL_PORT_DEVICE_ID = 0x1A02;
constexpr UINT16 HWX_OEM_SUBSYSTEM_VENDOR_ID = 0x1E47;
constexpr UINT16 HWX_OEM_1G_DUAL_PORT_SUBSYSTEM_ID = 0x0A02;

// Device IDs of the 10G family (module 3) that its code names one by one; the
// family's whole list is in its own device table.
constexpr UINT16 HWX_T312_FPGA_DEVICE_ID = 0x731F;
constexpr UINT16 HWX_T312_QSFP_DEVICE_ID = 0x7322;
constexpr UINT16 HWX_T312_FIXED_FIBER_DEVICE_ID = 0x7323;
// The first T312 device ID of each further media: backplane, CX4, copper and
// LCO fibre.
constexpr UINT16 HWX_T312_BACKPLANE_DEVICE_ID = 0x7310;
constexpr UINT16 HWX_T312_CX4_DEVICE_ID = 0x7318;
constexpr UINT16 HWX_T312_COPPER_DEVICE_ID = 0x7319;
constexpr UINT16 HWX_T312_LCO_DEVICE_ID = 0x7321;
// The T315EM_a system-on-chip port with the Vexlane PHY.
constexpr UINT16 HWX_T315EM_A_VEXLANE_DEVICE_ID = 0x737B;
// The bypass boards of the T312 and T314 generations.
constexpr UINT16 HWX_T312_BYPASS_DEVICE_ID = 0x731B;
constexpr UINT16 HWX_T314_BYPASS_DEVICE_ID = 0x7343;

// The first 10G family (module 2; chip T301), in ascending order: the optical
// module the family's code expects follows from the place in this list.
constexpr UINT16 HWX_T301_TXN17401_DEVICE_ID = 0x72A0;
constexpr UINT16 HWX_T301_UNKNOWN_MODULE_DEVICE_ID = 0x72A1;
constexpr UINT16 HWX_T301_TXN17201_DEVICE_ID = 0x72A2;  // or G6005, by the XPAK vendor
constexpr UINT16 HWX_T301_G6104_DEVICE_ID = 0x72A3;
constexpr UINT16 HWX_T301_DEVICE_IDS[] = {HWX_T301_TXN17401_DEVICE_ID,
                                          HWX_T301_UNKNOWN_MODULE_DEVICE_ID,
                                          HWX_T301_TXN17201_DEVICE_ID, HWX_T301_G6104_DEVICE_ID};

// The 40G family's default controllers: the first chip's and the second
// chip's (the family's block is 0x7400-0x74FF).
constexpr UINT16 HWX_T401_DEVICE_ID = 0x740A;
constexpr UINT16 HWX_T404_DEVICE_ID = 0x7440;
// The maker's own PHYs: the upper half of their identifiers (the PHY vendor
// value), and the gigabit PHY whose auto-negotiation is switched off in
// register 0 for the 1000BASE-T test modes.
constexpr UINT16 HWX_MAKER_PHY_VENDOR = 0x01F3;
constexpr UINT32 HWX_MAKER_GIGABIT_PHY_ID = 0x01F3A310;

// The 10/100 family (module 1): five stand-alone controllers and the LAN
// controllers of chipset generations 2 to 7, numbered 0x0F<generation><n>.
constexpr UINT16 HWX_PELO_STANDALONE_DEVICE_IDS[] = {0x0F10, 0x0F11, 0x0F12, 0x0F13, 0x0F14};
constexpr UINT16 HWX_PELO_FIRST_CHIPSET_DEVICE_ID = 0x0F20;
// The generations' ID counts, generation 2 first.
constexpr UINT8 HWX_PELO_CHIPSET_DEVICE_COUNTS[] = {2, 5, 6, 8, 8, 7};
// The 16 subsystem device IDs of the mini-PCI combination cards.
constexpr UINT16 HWX_PELO_MINI_PCI_FIRST_SUBSYSTEM_ID = 0x0F80;
constexpr UINT16 HWX_PELO_MINI_PCI_SUBSYSTEM_COUNT = 16;
// The Mirra variant: one device, and a second one at revision 15 or 16
// unless its subsystem is one of two.
constexpr UINT16 HWX_PELO_MIRRA_DEVICE_ID = 0x0F12;
constexpr UINT16 HWX_PELO_MIRRA_REVISED_DEVICE_ID = 0x0F13;
constexpr UINT16 HWX_PELO_NOT_MIRRA_SUBSYSTEM_IDS[] = {0x0F98, 0x0F99};
// The fiber adapter of another firm: its subsystem vendor and device.
constexpr UINT16 HWX_PELO_FIBER_SUBSYSTEM_VENDOR_ID = 0x0E11;
constexpr UINT16 HWX_PELO_FIBER_SUBSYSTEM_ID = 0xB0E1;

// The switch-host family (module 6): the switch chip's endpoints (PEPs) as
// physical functions, and their virtual function.
constexpr UINT16 HWX_SWITCH_HOST_PF_DEVICE_IDS[] = {0x7B00, 0x7B01, 0x7B02};
constexpr UINT16 HWX_SWITCH_HOST_VF_DEVICE_ID = 0x7B08;

// The 100G family (module 7): the FPGA board's PF and VF device IDs, under
// the maker's vendor ID; the block 0x7C00-0x7CFF is the family's.
constexpr UINT16 HWX_FENU_FPGA_DEVICE_ID = 0x7C00;
constexpr UINT16 HWX_FENU_FPGA_VF_DEVICE_ID = 0x7C08;
