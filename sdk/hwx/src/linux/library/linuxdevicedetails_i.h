// What the Linux OS layer's PCI services and its base-driver services both
// use: the OS side of an adapter's record, and the sysfs name of a function
// and the writing of its attributes.
#pragma once

#include <string>

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The function's name in sysfs, "ssss:bb:dd.f".
std::string _HwxOsSpecSysfsDeviceName(HWX_DEVICE_LOCATION location);
// Writes text to a sysfs attribute file: false (errno set) when the file
// does not take it.
bool _HwxOsSpecWriteSysfsAttribute(const std::string& path, const CHAR* text);

// Longest interface name with its terminator, and driver name.
constexpr UINT32 HWX_INTERFACE_NAME_SIZE = 16;
constexpr UINT32 HWX_BASE_DRIVER_NAME_SIZE = 256;

// The OS side of one adapter, allocated zero-filled by the attach and owned
// by the adapter record until release.
struct HWX_OS_DEVICE_DETAILS {
  UINT8 InUse;             // 1 while the kernel support driver holds the adapter in use
  void* KernelContext;     // DMA block shared with the kernel support driver
  UINT64 KernelPciDevice;  // the kernel's handle of the PCI device
  CHAR InterfaceName[HWX_INTERFACE_NAME_SIZE];     // "" when none was found
  CHAR BaseDriverName[HWX_BASE_DRIVER_NAME_SIZE];  // the OS network driver; "" when none
};
