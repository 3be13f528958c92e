// PCI configuration space (the first 256 bytes, 64 dwords): dword and
// byte-masked access, whole headers, capability searches, the bus scan and
// device enabling.
//
// A function is named by an HWX_DEVICE_LOCATION passed by value, of which
// only the first 32 bits (bus, device, function, segment) select it. In
// driverless mode configuration space is the function's sysfs "config" file
// and the device list is /sys/bus/pci/devices; in kernel-driver mode both go
// through the kernel support driver.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_PCI_CONFIG_DWORDS = 64;
constexpr UINT32 HWX_PCI_CONFIG_BYTES = 256;

// The capability ID of PCI-X.
constexpr UINT8 HWX_PCI_CAPABILITY_PCIX = 0x07;

// Dword access, index 0-63 (1 for an index out of range or a NULL value).
HWX_STATUS HwxReadPciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32* value);
HWX_STATUS HwxWritePciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 value);
// Reads the dword and keeps only the bytes whose bit is set in byteMask
// (bit 0: byte 0 ... bit 3: byte 3), in place; the others read 0.
HWX_STATUS HwxReadPciConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                    UINT32 byteMask, UINT32* value);
// Writes the bytes of value that byteMask selects; the other bytes of the
// dword keep their contents.
HWX_STATUS HwxWritePciConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                     UINT32 byteMask, UINT32 value);

// Reads dwordCount dwords (1-64) from the start of configuration space into
// buffer; a location with a substituted device ID shows it, with the maker's
// vendor ID.
HWX_STATUS HwxGetPciDeviceInformation(HWX_DEVICE_LOCATION location, UINT32* buffer,
                                      UINT32 dwordCount);

// Searches a 256-byte copy of configuration space for a capability: a pointer
// into the copy (and its offset in *offset when offset is not NULL), or NULL.
const UINT8* HwxFindPciCapability(const UINT8* configCopy, UINT8 capabilityId, UINT32* offset);
// Reads the function's configuration space and searches it.
BOOLEAN HwxHasPciCapability(HWX_DEVICE_LOCATION location, UINT8 capabilityId, UINT32* offset);
BOOLEAN HwxIsPcixAdapter(HWX_DEVICE_LOCATION location);

// Lists the PCI functions. With an array, *count is its capacity on entry
// and the number of locations stored on return; without one, *count receives
// the number of functions and the status is 0xC86A0002 ("Not enough space").
// A scan that finds nothing is tried again, five times in all.
HWX_STATUS HwxScanPciBus(HWX_DEVICE_LOCATION* array, UINT32* count);
// The highest function number present at the location's segment, bus and
// device.
HWX_STATUS HwxGetPciMaxFunction(const HWX_DEVICE_LOCATION* location, UINT32* maxFunction);
// The number of the physical slot that holds the location's device, or
// HWX_NO_PHYSICAL_SLOT.
constexpr UINT32 HWX_NO_PHYSICAL_SLOT = 0xFFFFFFFF;
UINT32 HwxGetPhysicalSlotNumber(const HWX_DEVICE_LOCATION* location);
