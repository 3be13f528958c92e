// The module-4 family's adapter core: initialisation, the dispatch filler,
// the life cycle with its two MAC scripts and the hardware reset (register
// access is in prav_access.h, the link part in prav_link.h); it includes the
// queue objects that start builds.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module4/prav_access.h"
#include "module4/prav_link.h"
#include "module4/prav_queues.h"
#include "module4/prav_type.h"

// The family test: 0x40001 for the family's vendor with one of its device
// IDs, else 0.
HWX_MAC_TYPE _HwxPravGetMacTypeFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);

HWX_STATUS _HwxPravInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
HWX_STATUS _HwxPravInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
void _HwxPravInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
HWX_STATUS _HwxPravReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravResetAdapter(HWX_ADAPTER_HANDLE Handle);
void _HwxPravResetHw(HWX_ADAPTER_HANDLE Handle);
void _HwxPravMacInitScript(HWX_ADAPTER_HANDLE Handle);
void _HwxPravMacInitScriptPreQueueCreation(HWX_ADAPTER_HANDLE Handle);
