// PCI Express configuration space (4,096 bytes, 1,024 dwords): dword, byte
// and range access, capability searches, the PCI Express bus scan, the
// memory-mapped configuration window, the bridge above a device and the
// hot-plug controls of the slot it sits in.
//
// Accesses take the same per-dword paths as the first 256 bytes (sysfs in
// driverless mode, the kernel support driver otherwise). Single bytes go
// through the kernel support driver's byte requests, or in driverless mode
// through sysfs, where only the bytes named are written.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_PCIEXP_CONFIG_DWORDS = 1024;
constexpr UINT32 HWX_PCIEXP_CONFIG_BYTES = 4096;

// The capability ID of PCI Express.
constexpr UINT8 HWX_PCI_CAPABILITY_PCI_EXPRESS = 0x10;

// The first 28 bytes of the PCI Express capability, which the hot-plug
// operations read and write as a whole, and the registers in it.
constexpr UINT32 HWX_PCIEXP_CAPABILITY_BLOCK_BYTES = 28;
constexpr UINT32 HWX_PCIEXP_DEVICE_CONTROL = 0x08;
constexpr UINT32 HWX_PCIEXP_SLOT_CAPABILITIES = 0x14;
constexpr UINT32 HWX_PCIEXP_SLOT_CONTROL = 0x18;
constexpr UINT32 HWX_PCIEXP_SLOT_STATUS = 0x1A;

// Slot Capabilities bits.
constexpr UINT32 HWX_PCIEXP_SLOT_POWER_CONTROLLER = 0x00000002;
constexpr UINT32 HWX_PCIEXP_SLOT_POWER_INDICATOR = 0x00000010;
constexpr UINT32 HWX_PCIEXP_SLOT_HOT_PLUG_CAPABLE = 0x00000040;
// Slot Control bits.
constexpr UINT16 HWX_PCIEXP_SLOT_HOT_PLUG_INTERRUPT = 0x0020;
constexpr UINT16 HWX_PCIEXP_SLOT_POWER_INDICATOR_MASK = 0x0300;
constexpr UINT16 HWX_PCIEXP_SLOT_POWER_INDICATOR_BLINK = 0x0200;
constexpr UINT16 HWX_PCIEXP_SLOT_POWER_INDICATOR_OFF = 0x0300;
constexpr UINT16 HWX_PCIEXP_SLOT_POWER_OFF = 0x0400;
// Slot Status bits.
constexpr UINT16 HWX_PCIEXP_SLOT_PRESENCE_DETECTED = 0x0040;

// ---------------------------------------------------------------------------
// Access. Dword indexes run to 1,023 and byte offsets to 4,095; anything
// beyond, and a NULL value or buffer, gives 1.

HWX_STATUS HwxReadPciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32* value);
HWX_STATUS HwxWritePciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 value);
// Reads the dword and keeps only the bytes whose bit is set in byteMask
// (bit 0: byte 0 ... bit 3: byte 3); the others read 0.
HWX_STATUS HwxReadPciExConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32 byteMask, UINT32* value);
// Mask 0xF writes the dword, 0x3 its low half (the low 16 bits of value),
// 0xC its high half (the high 16 bits of value); any other mask writes each
// selected byte of value at its place. 1 when no byte is selected.
HWX_STATUS HwxWritePciExConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 byteMask, UINT32 value);
HWX_STATUS HwxWritePciExConfig8(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT8 value);
HWX_STATUS HwxWritePciExConfig16(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT16 value);
// The range [byteOffset, byteOffset + length) to or from buffer; 1 when it
// ends beyond byte 4,096. The first failing access ends the transfer.
HWX_STATUS HwxReadPciExConfigspace(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT32 length,
                                   void* buffer);
HWX_STATUS HwxWritePciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT32 length,
                                    const void* data);
// Reads dwordCount dwords (1-1,024) from the start of configuration space,
// stopping at the first failure; a location with a substituted device ID
// shows it, with the maker's vendor ID.
HWX_STATUS HwxGetPciExDeviceInformation(HWX_DEVICE_LOCATION location, UINT32* buffer,
                                        UINT32 dwordCount);

// ---------------------------------------------------------------------------
// Capabilities.

// Searches a copy of configuration space, as HwxFindPciCapability does.
const UINT8* HwxFindPciExCapability(const UINT8* configCopy, UINT8 capabilityId, UINT32* offset);
// Walks the function's capability list: 0 with the offset (when offset is
// not NULL), HWX_STATUS_PCI_CAPABILITY_NOT_FOUND when the list ends without it, or a read failure.
HWX_STATUS HwxHasPciExCapability(HWX_DEVICE_LOCATION location, UINT8 capabilityId, UINT32* offset);
// 0 when the function has the PCI Express capability, HWX_STATUS_PCI_CAPABILITY_NOT_FOUND when not.
HWX_STATUS HwxIsPciExAdapter(HWX_DEVICE_LOCATION location);

// Lists the functions of segment 0 by probing every bus and device, as
// HwxScanPciBus lists them (a counting call answers HWX_STATUS_NOT_ENOUGH_SPACE).
HWX_STATUS HwxScanPciExBus(HWX_DEVICE_LOCATION* array, UINT32* count);

// ---------------------------------------------------------------------------
// The memory-mapped configuration window, whose base the ACPI MCFG table
// gives (found once, then kept for the life of the program).

// The window address of bus 0, device 0, function 0: the base itself.
// HWX_STATUS_ACPI_TABLE_NOT_FOUND when the firmware has no MCFG table.
HWX_STATUS HwxGetPciExpressBaseAddress(UINT32* base);

// ---------------------------------------------------------------------------
// Bridges and slots.

// The PCI Express bridge whose secondary bus is the device's bus.
// HWX_STATUS_INVALID_PCI_SLOT when there is none.
HWX_STATUS HwxGetPciExpParentBridge(const HWX_DEVICE_LOCATION* device, HWX_DEVICE_LOCATION* bridge);
// The bridge (type 1 header) whose secondary bus is the device's bus: its
// bus and device/function bytes go to the first two bytes of bridge.
// HWX_STATUS_NOT_A_VALID_PCI_SLOT when there is none.
HWX_STATUS HwxFindVirtualBridgeAssociatedWithTheSlot(const HWX_DEVICE_LOCATION* device,
                                                     HWX_DEVICE_LOCATION* bridge);
// Reads the 28-byte PCI Express capability block of the bridge above the
// device's slot; its slot id and capability offset go to bridgeSlot and
// capabilityOffset when they are not NULL. Unless skipCheck, the device must
// have the PCI Express capability itself.
HWX_STATUS HwxGetPciExpCapRegSetOfVBridge(const HWX_DEVICE_LOCATION* device, BOOLEAN skipCheck,
                                          UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES],
                                          UINT32* bridgeSlot, UINT32* capabilityOffset);

// Switches the power of the hot-plug slot above the device. Power-off first
// turns the slot's hot-plug interrupt off, so that the OS does not take the
// card away; with saveConfig it stores the configuration spaces of the
// functions between the device and the slot. Power-on with restoreConfig
// writes them back, the last stored first. HWX_STATUS_NOT_IMPLEMENTED when the slot has no
// power controller or its power did not change.
HWX_STATUS HwxPowerOffSlot(HWX_DEVICE_LOCATION device, BOOLEAN saveConfig);
HWX_STATUS HwxPowerOnSlot(HWX_DEVICE_LOCATION device, BOOLEAN restoreConfig);
// Turns the hot-plug interrupt of the bridge's slot off.
HWX_STATUS HwxInitHotPlug(HWX_DEVICE_LOCATION location);
// Blinks the slot's power indicator for 10 seconds and then turns it off;
// HWX_STATUS_NOT_IMPLEMENTED when the slot has none.
HWX_STATUS HwxFlashSlotLeds(HWX_DEVICE_LOCATION device);
// TRUE when the slot of a device off bus 0 is hot-plug capable; bridge (when
// not NULL) receives the bridge above the device, or when the slot is not
// hot-plug capable the topmost bridge the walk up reached.
BOOLEAN HwxIsHotplugCapable(const HWX_DEVICE_LOCATION* device, HWX_DEVICE_LOCATION* bridge);
// The presence detect state of the device's slot.
BOOLEAN HwxIsCardPresent(const HWX_DEVICE_LOCATION* device);
