// Internals of PCI Express configuration access: the range paths, the
// memory-mapped configuration window, the configuration store and the walk
// up to the hot-plug slot.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxpciexp.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_PCIEXP_STORE_ENTRIES = 32;

// One stored configuration space. InUse is set only once a whole
// configuration space was read into the entry, so an entry that never held
// one is never written back.
struct HWX_PCIEXP_CONFIG_STORE_ENTRY {
  UINT32 InUse;
  HWX_DEVICE_LOCATION Location;
  UINT32 ConfigSpace[HWX_PCIEXP_CONFIG_DWORDS];
};

// Cleared at every library start.
extern HWX_PCIEXP_CONFIG_STORE_ENTRY Global_PciExpConfigStore[HWX_PCIEXP_STORE_ENTRIES];
// The functions a slot power-off stored, in the order they were stored; the
// power-on with restore empties the list from its end. Cleared at every
// library start.
extern HWX_DEVICE_LOCATION Global_SavedDeviceLocations[HWX_PCIEXP_STORE_ENTRIES];
extern UINT32 Global_SavedDeviceLocationMaxIndex;

// The base of the memory-mapped configuration window, valid once found; kept
// for the life of the program.
extern UINT32 Global_AcpiMcfgBaseAddress;
extern UINT8 Global_AcpiMcfgBaseAddrValid;

// The range [byteOffset, byteOffset + length) of configuration space to or
// from buffer, in the mode in force: whole dwords through the dword path,
// the other bytes through the kernel driver's byte requests or, in
// driverless mode, through sysfs (a partly covered dword is read whole and
// written with only its covered bytes). The range must lie inside the 4,096
// bytes; the first failing access ends it.
HWX_STATUS _HwxOsReadPciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                      UINT32 length, void* buffer);
HWX_STATUS _HwxOsWritePciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                       UINT32 length, const void* data);

// The PCI Express scan's readers, with the count semantics of
// _HwxReadPciDevice.
HWX_STATUS _HwxReadPciExDevice(HWX_DEVICE_LOCATION* array, UINT16* count);
UINT16 _HwxReadPciExDeviceCount();

// The window address of the function: base | bus << 20 | device << 15 |
// function << 12 (the segment is not used). The base is searched in the ACPI
// tables at the first call; HWX_STATUS_ACPI_TABLE_NOT_FOUND while there is none.
HWX_STATUS _HwxGetPciExpressBaseAddress(HWX_DEVICE_LOCATION location, UINT32* address);
// Access through the window: the function's 4,096 bytes are mapped for each
// access. In driverless mode, which cannot copy into the window, writes go
// through sysfs instead.
HWX_STATUS _HwxGenericReadPciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                        UINT32* value);
HWX_STATUS _HwxGenericWritePciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                         UINT32 value);
HWX_STATUS _HwxGenericReadPciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                           UINT32 length, void* buffer);
HWX_STATUS _HwxGenericWritePciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                            UINT32 length, const void* data);

// The store entry of the function (same bus, device and function; the
// segment is not compared) with *isNew FALSE, else the first free entry with
// *isNew TRUE, else -1.
INT32 _HwxFindStorageForConfigSpace(HWX_DEVICE_LOCATION location, BOOLEAN* isNew);
// Stores the function's 4,096 bytes, or those of every present function of a
// multi-function device. HWX_STATUS_NOT_ENOUGH_SPACE when the store is full or nothing was
// stored.
HWX_STATUS _HwxStoreConfigSpace(HWX_DEVICE_LOCATION location);
// Writes the stored copy back (for a multi-function device, every stored
// function of it). HWX_STATUS_INVALID_ADAPTER_HANDLE, with nothing written, when the function has
// no stored copy.
HWX_STATUS _HwxRestoreConfigSpace(HWX_DEVICE_LOCATION location);
// The multi-function bit of the header type (bit 23 of dword 3).
BOOLEAN _HwxIsMultiFunctionDevice(HWX_DEVICE_LOCATION location);

// Aligns the Max Payload Size of the device and its parent bridge to the
// lower of the two.
HWX_STATUS _HwxInitializePciExConfig(const HWX_DEVICE_LOCATION* device);
// Walks up from the device to the first bridge whose slot is hot-plug
// capable: the bridge, its 28-byte capability block and the capability's
// offset. With saveConfig each function passed on the way (the device, then
// the bridges below the slot) is stored and listed in
// Global_SavedDeviceLocations. A failure empties that list.
HWX_STATUS FindHotPlugDevice(const HWX_DEVICE_LOCATION* device, HWX_DEVICE_LOCATION* bridge,
                             UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES],
                             UINT32* capabilityOffset, BOOLEAN saveConfig);
