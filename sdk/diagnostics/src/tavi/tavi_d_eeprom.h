// The 1G family's EEPROM and NVM tests (slots 34 and 99) and the check of
// the chipset's flash configuration that the chipset LAN's NVM relies on.
#pragma once

#include <array>

#include "diax/diaxtypes.h"
#include "hwx/hwxids.h"

// Slot 34: the NVM's checksum, size word and signature, then the check of
// the MAC generation: the flash geometry (T113, T114), the hardware's
// present bit, or for the chipset LAN the write test of one word (only
// while tests that write the NVM are allowed, and never over a bad
// checksum). 0, 0xC86B8006, 0x486B7019, or the first failure.
HWX_STATUS _DiaxTaviTestEeprom(DIAX_ADAPTER_NODE* node);
// The T113 and T114's NVM configuration against their flash part: word
// 0x12's fixed bits, its load-from-flash bit and sector size, and word
// 0x11's sector-erase opcode. 0 or 0x486B7019.
HWX_STATUS _DiaxT114TestEepromConfiguration(DIAX_ADAPTER_NODE* node);
// The chipset LAN's write test of NVM word 0x30. 0 or 0xC86B8006;
// HWX_STATUS_NOT_IMPLEMENTED when tests that write the NVM are not allowed.
HWX_STATUS _DiaxTaviTestEepromWrite(DIAX_ADAPTER_NODE* node);
// The chipset's flash status and configuration (the component-capability
// register the platform firmware programs) against the flash part. 0 or
// 0xC86B701E; 0 when the configuration cannot be read.
HWX_STATUS _DiaxValidateJshNvmConfig(DIAX_ADAPTER_NODE* node);
// The chipset's flash configuration value, read through the LPC bridge's
// SPI base; 0xFFFFFFFF when it cannot be read.
UINT32 _DiaxTaviReadVsccRegister(DIAX_ADAPTER_NODE* node);
// Slot 99: the T126's shadow-RAM commit test (word 0 complemented,
// committed, found in the new active flash sector and in receive address 0
// after a reset), only while tests that write the NVM are allowed; word 0
// and receive address 0 are put back and checked. 0, 0xC86B8023, or
// HWX_STATUS_NOT_IMPLEMENTED when not allowed.
HWX_STATUS _DiaxT126TestShadowRam(DIAX_ADAPTER_NODE* node);

// The device IDs (under the maker's vendor ID) of the chipset LPC bridges
// whose SPI base leads to the flash configuration: single IDs and one range.
constexpr std::array<UINT16, 14> DIAX_TAVI_LPC_BRIDGE_IDS{
    HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID,
    0x3B00,
    0x3B01,
    0x3B02,
    0x3B03,
    0x3B04,
    0x3B05,
    0x3B06,
    0x3B07,
    0x3B08,
    0x3B09,
    0x3B0A,
    0x3B0B,
    0x3B0C,
};
constexpr UINT16 DIAX_TAVI_LPC_BRIDGE_RANGE_FIRST = 0x3B40;
constexpr UINT16 DIAX_TAVI_LPC_BRIDGE_RANGE_LAST = 0x3B5F;
// True for a device ID of that list.
bool _DiaxTaviIsLpcBridge(UINT16 deviceId);
