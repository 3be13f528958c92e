// The 10G family's virtual functions as adapters of their own.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// TRUE for a library location of a virtual function.
BOOLEAN _HwxMerxVirtIsVirtualDevice(const HWX_DEVICE_LOCATION* location);
// The device record of a virtual function, built from its parent's: the
// generation's virtual-function device ID and the parent's resources and
// identity. 0xC86A2013 when no work record can be allocated; 0xC86A4002 for
// a location that is no virtual function or whose parent is no T312 or
// T314; the status of finding or reading the parent.
HWX_STATUS _HwxMerxGetVirtualDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
// Initialises a virtual function's adapter.
HWX_STATUS _HwxMerxVirtInitializeAdapter(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                         HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
