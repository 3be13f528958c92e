// The adapter: the handle of its record, the library MAC type that tells its
// family and chip, and the PCI identity it is known by.
#pragma once

#include "hwx/hwxtypes.h"

// family (module) number << 16 | chip index; 0 when no family claims the
// device.
typedef UINT64 HWX_MAC_TYPE;

// The PCI identity of a device: enough to look it up in a family's tables
// without reading the device.
struct HWX_ADAPTER_VENDOR_INFO {
  UINT16 Vendor;
  UINT16 Device;
  UINT16 SubVendor;
  UINT16 SubDevice;
  UINT8 Revision;
};

// The per-adapter record that the library creates for an initialised
// adapter; callers hold it only through its handle.
struct HWX_ADAPTER_STRUCTURE;
typedef HWX_ADAPTER_STRUCTURE* HWX_ADAPTER_HANDLE;
