// The family's virtual functions: SR-IOV enable and the listing of the
// enabled virtual functions on a T122 port (the parent), the device record
// of a virtual function built from its parent's SR-IOV capability, and a
// virtual function as an adapter of its own in its 16 KB register window.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// The parent.

// The locations of the port's enabled virtual functions (the NumVFs field
// of its SR-IOV capability): *Count is the array's capacity in and their
// number out. Without an array, or with one too small for them,
// HWX_STATUS_NOT_ENOUGH_SPACE and nothing written. VF i sits at device
// ((first-VF offset / 8) + i × stride) AND 0x7F with bit 0 of the parent's
// function number.
HWX_STATUS _HwxTaviScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                                HWX_DEVICE_LOCATION* Location, UINT32* Count);
// Switches Number virtual functions on (the parent's flash BAR moved into VF
// BAR0, the parent's flash window given up; the VFs' addresses, derived
// from the parent's, in receive-address entries 0-15 with their pools) or
// off (the flash BAR put back). 0.
HWX_STATUS _HwxTaviEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 Number, BOOLEAN Enable);

// ---------------------------------------------------------------------------
// Locations and device records.

// The virtual-function number of a location: bits 14:9 of its slot word,
// minus 8.
UINT32 _HwxTaviGetVfNumber(const HWX_DEVICE_LOCATION* Location);
// The device record of a virtual function, built from its parent's (a T122
// port): the VF device ID, resources 0 and 3 in the VF BARs.
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory;
// HWX_STATUS_INVALID_PCI_SLOT for a location of no virtual function or a
// parent of another type; the status of finding or reading the parent.
HWX_STATUS _HwxTaviGetVirtualDeviceInformation(HWX_DEVICE_LOCATION Location, HWX_DEVICE* Device);
// Opens a virtual function: its window mapped, its dispatch table filled,
// the shared code set up, and its parent opened last (no init flags), whose
// status is the answer. 1 for a NULL handle pointer or record;
// HWX_STATUS_INVALID_ADAPTER_HANDLE, HWX_STATUS_RESOURCE_ALLOCATION_FAILED,
// HWX_STATUS_ADAPTER_INIT_FAILED for an unknown type or no register mapping.
HWX_STATUS _HwxTaviVirtInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                         HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
