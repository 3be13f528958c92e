// The Linux OS layer's PCI services: configuration space through sysfs or the
// kernel support driver, the device list, device enabling through sysfs, the
// OS side of device records and scans, and the per-adapter attach to the
// operating system.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"
#include "linux/library/linuxdevicedetails_i.h"

// Configuration dwords in the mode in force: the kernel driver's requests in
// kernel-driver mode, the function's sysfs "config" file in driverless mode.
HWX_STATUS _HwxOSReadPciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32* value);
HWX_STATUS _HwxOSWritePciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 value);
// Writes the bytes of value (each in its place in the dword) that byteMask
// selects: a kernel driver request, or in driverless mode a read-modify-write
// of the dword through sysfs.
HWX_STATUS _HwxOSWritePciConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                        UINT32 byteMask, UINT32 value);
// Reads count dwords from the start of configuration space into buffer.
HWX_STATUS _HwxOSReadPciConfigSpace(HWX_DEVICE_LOCATION location, UINT32* buffer, UINT32 count);

// The sysfs "config" file. The file must hold the whole dword (0xC86A4002
// when it cannot be opened or is too short); a read stores 0 first.
HWX_STATUS _HwxOSReadPciConfig32Sysfs(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32* value);
HWX_STATUS _HwxOSWritePciConfig32Sysfs(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 value);

// The PCI functions present. With an array, *count is its capacity on entry;
// on return it is the number of functions stored (or, without an array,
// found). Entries get bus, device and function, 0 and segment in their first
// four bytes; their other bytes are not written.
HWX_STATUS _HwxReadPciDevice(HWX_DEVICE_LOCATION* array, UINT16* count);
UINT16 _HwxReadPciDeviceCount();
// Driverless mode: the entries of /sys/bus/pci/devices, in directory order.
HWX_STATUS _HwxReadPciDeviceSysfs(HWX_DEVICE_LOCATION* array, UINT16* count);
// Kernel-driver mode: a probe of every segment (0-254), bus and device.
HWX_STATUS _HwxReadPciDeviceScanPci(HWX_DEVICE_LOCATION* array, UINT16* count);

// Turns the device on (or off) through its sysfs enable attribute, unless an
// OS driver owns it.
HWX_STATUS _HwxOsPciDeviceEnableSysfs(HWX_DEVICE_LOCATION location);
HWX_STATUS _HwxOsPciDeviceDisableSysfs(HWX_DEVICE_LOCATION location);

// The OS layer's device record and device scan: on Linux, the record built
// from configuration space and the PCI bus scan.
HWX_STATUS _HwxFillDeviceStructure(const HWX_DEVICE_LOCATION* location, HWX_DEVICE* device);
HWX_STATUS _HwxScanForDevices(HWX_DEVICE_LOCATION* array, UINT32* count);

// ---------------------------------------------------------------------------
// Per-adapter attach.

// The context the kernel support driver reads for the adapter's interrupts.
struct HWX_KERNEL_CONTEXT {
  UINT32 Reserved;          // 0
  UINT8 InterruptOccurred;  // set by the driver
  UINT8 Padding[3];
  UINT64 RegisterSet;  // the adapter's mapped register window
  UINT32 Irq;          // the interrupt-line byte of configuration space
  UINT32 MacType;
};
static_assert(sizeof(HWX_KERNEL_CONTEXT) == 24);

// Attaches the adapter before its family initialises it: finds the OS
// network driver and interface of the device, then reserves the device
// through the kernel support driver or, driverless, opens the socket to the
// OS network driver and enables the device; either way builds *device. 1 for
// an invalid adapter or a NULL device; HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory; the
// failing step's status otherwise, with the adapter left unattached.
HWX_STATUS _HwxInitializeAdapterOs(HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                                   HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags);
// After the family succeeded: gives the kernel support driver the adapter's
// context (HWX_STATUS_NOT_IMPLEMENTED when that copy fails). Nothing to do driverless.
HWX_STATUS _HwxPostInitializeAdapterOs(HWX_ADAPTER_STRUCTURE* adapter);
// Undoes the attach. HWX_STATUS_INVALID_ADAPTER_HANDLE without an adapter or without an attach.
HWX_STATUS _HwxReleaseAdapterOs(HWX_ADAPTER_STRUCTURE* adapter);
// Reads the kernel context back and answers its interrupt-occurred byte;
// FALSE for NULL or without an attach.
BOOLEAN _HwxHasInterruptOccurredOs(HWX_ADAPTER_STRUCTURE* adapter);
