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

// The device IDs of the maker's embedded (system-on-board) controllers.
constexpr UINT16 HWX_EMBEDDED_DEVICE_IDS[] = {0xE001, 0xE002, 0xE003, 0xE004, 0xE005};
