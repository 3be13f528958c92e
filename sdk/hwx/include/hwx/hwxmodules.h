// The module registry: the library knows its device families only as the
// numbered modules 0-9. A device belongs to the first module, asked in
// numeric order, whose support test accepts it; the registry forwards the
// module-level questions to that module. A module number above 9 names no
// module and gets the answer noted at each operation.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_MODULE_COUNT = 10;
// HwxGetDeviceFamily's answer for a device that no module supports.
constexpr UINT32 HWX_NO_DEVICE_FAMILY = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// One module's answers (FALSE, 0 or HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE above 9).

BOOLEAN HwxModuleIsSupportedDevice(const HWX_DEVICE_LOCATION* location, UINT32 module);
// FALSE for a NULL record as well.
BOOLEAN HwxModuleIsSupportedDeviceFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                 UINT32 module);
// The integrity code the module reports.
UINT32 HwxModuleGetValidityCode(UINT32 module);
// Whether the module is built in.
BOOLEAN HwxModuleIsActive(UINT32 module);
// Lets the module initialise the adapter whose new record *handle holds, once
// the module's integrity code equals the registry's entry for it; HWX_STATUS_NO_VALIDITY_SIGNATURE
// ("Module does not contain validity signature") when it differs, and the
// module is not called.
HWX_STATUS HwxModuleInitializeAdapter(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                      HWX_ADAPTER_HANDLE* handle, UINT32 initFlags, UINT32 module);
// The module's branding name of the device, by location or by identity.
HWX_STATUS HwxModuleGetDeviceBrandingString(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                            UINT32* length, UINT32 module);
HWX_STATUS HwxModuleGetDeviceBrandingStringFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                          CHAR* buffer, UINT32* length,
                                                          UINT32 module);

// ---------------------------------------------------------------------------
// The first module that supports a device (modules asked 0, 1, ..., 9).

// TRUE when some module supports the device; its number goes to *module when
// module is not NULL.
BOOLEAN HwxDoesAnyModuleSupportDevice(const HWX_DEVICE_LOCATION* location, UINT32* module);
BOOLEAN HwxDoesAnyModuleSupportDeviceFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                    UINT32* module);
// The supporting module's MAC type of the device; 0 when no module supports
// it or the module's answer fails.
HWX_MAC_TYPE HwxModuleGetMacTypeFromPci(const HWX_DEVICE_LOCATION* location);
// Lets the supporting module fill or correct the device record;
// HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE when no module supports the device.
HWX_STATUS HwxModuleGetDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
// Gives every module its scan for virtual functions; answers 0.
HWX_STATUS HwxModuleScanForVirtualDevices();
// TRUE when some module that supports the device reports the integrity code
// the registry holds for it.
BOOLEAN HwxIsAdaptersModuleValid(const HWX_DEVICE_LOCATION* location);
// Whether the device's family supports the alternate NVM interface: the
// answer of the first supporting module in the order 5, 3, 2, 1, 4, 0, 6, 7,
// 8, 9; FALSE for NULL or when no module supports the device.
BOOLEAN HwxIsAnvmSupportedByAdapterFamily(const HWX_DEVICE_LOCATION* location);

// ---------------------------------------------------------------------------
// Device-level queries.

// TRUE when some module supports the device; FALSE for NULL.
BOOLEAN HwxIsSupportedDeviceLocation(const HWX_DEVICE_LOCATION* location);
// The same for the function whose configuration header pci holds (found by a
// bus scan); FALSE for NULL or when no scanned function has the header's IDs.
BOOLEAN HwxIsSupportedDevice(const PCI_DEVICE* pci);
// The number of the first supporting module; HWX_NO_DEVICE_FAMILY when none
// supports the device or location is NULL.
UINT32 HwxGetDeviceFamily(const HWX_DEVICE_LOCATION* location);
