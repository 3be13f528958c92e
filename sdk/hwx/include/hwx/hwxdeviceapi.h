// The device API: the public operations on an adapter, each of which
// validates the handle, checks its pointer arguments, calls its slot of the
// adapter's dispatch table (hwx/hwxfunctions.h) and returns the slot's
// answer. Unless a comment says otherwise an operation answers 0xC86A2001
// ("Adapter handle is invalid") for a handle that is not a live adapter, 1
// ("A parameter was invalid") for a missing pointer argument and 0xC86A0003
// ("Not Implemented") when the adapter's family lacks the operation.
#pragma once

#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// MAC registers: Offset counts bytes from the start of the register window.
// Successful reads are traced under debug mask 0x2, writes under 0x4.

// An invalid handle answers 1.
HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value);
HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value);
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
HWX_STATUS HwxWriteMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16 Value);
HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value);
// The indexed register window; an invalid handle answers 1. Not traced.
HWX_STATUS HwxReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);
HWX_STATUS HwxWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);

// ---------------------------------------------------------------------------
// Register windows and the MSI-X table.

// The mapped register window, its physical address into *PhysicalAddress
// when that is given; NULL for an invalid handle or an empty slot.
void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// The I/O-port base; 0 for an invalid handle or an empty slot.
PORT_ADDR HwxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
// The size of the MSI-X table in bytes; 0 for an invalid handle or an empty
// slot.
UINT32 HwxGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
// One dword of the MSI-X table: 0xC86A0003 when the adapter has no table
// (size 0), 1 when the dword lies outside it.
HWX_STATUS HwxReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value);
HWX_STATUS HwxWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32 Value);

// ---------------------------------------------------------------------------
// PHY, mPHY and sideband registers. Reads are traced under debug mask 0x80,
// writes under 0x100, failures (an empty slot among them) too.

HWX_STATUS HwxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16* Value);
HWX_STATUS HwxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                  UINT16* Value);
HWX_STATUS HwxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16 Data);
HWX_STATUS HwxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                   UINT16 Data);
HWX_STATUS HwxReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32* Value);
HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride);
HWX_STATUS HwxReadSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32* Value);
HWX_STATUS HwxWriteSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                          UINT32 Target, UINT32 Value);

// ---------------------------------------------------------------------------
// PHY identity and selection.

// The PHY's MDIO address; 0xFFFFFFFF for an invalid handle or an empty slot.
UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
// An invalid handle answers 1.
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// The upper 16 bits of the PHY identifier (0 when it cannot be read); answers
// 0, and 1 for an invalid handle.
HWX_STATUS HwxGetPhyVendor(HWX_ADAPTER_HANDLE Handle, UINT16* Vendor);
// An invalid handle answers 1.
HWX_STATUS HwxGetPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version);
HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
// Selects which of several PHYs the PHY operations address.
HWX_STATUS HwxSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId);

// ---------------------------------------------------------------------------
// mPHY modes; an invalid handle answers 1. Each traces its entry under debug
// mask 0x10000.

HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// I2C devices behind the adapter and analog (SerDes) registers.

HWX_STATUS HwxReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
HWX_STATUS HwxWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value);
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress);
HWX_STATUS HwxReadI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                    UINT8 DeviceAddress, UINT8 MdioPort, UINT8* Value);
HWX_STATUS HwxWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                           UINT8 Value);
HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress);
HWX_STATUS HwxReadAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8* Value);
HWX_STATUS HwxWriteAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8 Value);

// ---------------------------------------------------------------------------
// NVM words and the values kept at fixed words. A family that leaves the
// part-number or MAC-address slot empty (or whose slot answers 0xC86A0003)
// is served from the NVM: words 0-2 hold the LAN MAC address, low byte of
// each word first; words 8 and 9 the part number, word 8 the upper half.

enum HWX_MAC_ADDRESS_TYPE : UINT32 {
  HWX_MAC_ADDRESS_LAN = 0,
  HWX_MAC_ADDRESS_SAN = 1,
  HWX_MAC_ADDRESS_BMC = 2,
  HWX_MAC_ADDRESS_PORT = 3,
  HWX_MAC_ADDRESS_PF = 4,
  HWX_MAC_ADDRESS_PCI_SERIAL = 5,
  HWX_MAC_ADDRESS_ALT = 6,
};

// One 16-bit NVM word; traced under debug mask 0x40000.
HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
// Without the family's slot: the status of the read of word 8.
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber);
// Six bytes. Without the family's slot: the LAN address from words 0-2 (the
// status of the read of word 2), 0xC86A2026 for the SAN address and
// 0xC86A0003 for the others.
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress);
// FALSE for an invalid handle, 3 when the family lacks the query.
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Link.

// FALSE for an invalid handle, 3 when the family lacks the query.
BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
