// The family's virtual functions as the module's entry points reach them.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The device record of a virtual function found through its parent. No
// virtual function is known yet: HWX_STATUS_INVALID_PCI_SLOT, the record
// untouched.
HWX_STATUS _HwxTaviGetVirtualDeviceInformation(HWX_DEVICE_LOCATION Location, HWX_DEVICE* Device);
// Opens a virtual function: HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE until
// the virtual functions' life cycle is there.
HWX_STATUS _HwxTaviVirtInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                         HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
