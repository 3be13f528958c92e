// The OS network driver that owns a device (the "base driver"): the network
// interface it created for the device and the driver's version.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The network interface of the device, found through the OS driver that owns
// it. 1 for a NULL location or size; the lookup's status when the device has
// no driver or interface. When the name and its terminator do not fit in
// *size characters, name (when not NULL) receives what fits, *size the
// length needed, and the status is HWX_STATUS_NOT_ENOUGH_SPACE; otherwise a NULL name gives 1.
HWX_STATUS HwxGetDeviceConnectionName(const HWX_DEVICE_LOCATION* location, CHAR* name,
                                      UINT32* size);

// The version the OS driver of the adapter's interface reports. 1 for a
// NULL version or a size of 0; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle;
// HWX_STATUS_INVALID_PCI_SLOT when the driver does not answer.
HWX_STATUS HwxGetBaseDriverVersion(HWX_ADAPTER_HANDLE handle, CHAR* version, UINT32 size);
// The same for the device at the location. 1 for NULL pointers or a size of
// 0; the interface lookup's status; HWX_STATUS_DRIVER_CONNECTION_FAILED when the driver cannot be
// asked or reports no version; HWX_STATUS_NOT_ENOUGH_SPACE (version cut) when it does not fit.
HWX_STATUS HwxGetBaseDriverVersionByLocation(const HWX_DEVICE_LOCATION* location, CHAR* version,
                                             UINT32 size);

// The OS network drivers of the families, by id.
constexpr UINT32 HWX_BASE_DRIVER_ID_1G = 0;   // "tlk"
constexpr UINT32 HWX_BASE_DRIVER_ID_10G = 1;  // "merx"
constexpr UINT32 HWX_BASE_DRIVER_ID_40G = 2;  // "dalv"
// The version of the driver module with that id, loaded or not. 1 for
// another id.
HWX_STATUS HwxGetBaseDriverVersionById(UINT32 id, CHAR* version, UINT32 size);
