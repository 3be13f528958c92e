// Module 2: the first 10G generation's entry points and its branding table.
#include "module2/module2.h"

#include "branding_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module2/olsk_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4432;

constexpr UINT16 kVendor = HWX_MAKER_VENDOR_ID;
constexpr UINT16 kAnySubsystem = HWX_ANY_SUBSYSTEM_ID;
constexpr UINT8 kAnyRevision = HWX_ANY_REVISION_ID;

}  // namespace

// Rows are tried in order: a board's own rows come before its device's row
// for any board; the unknown-module device has the default row.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE2_BRANDING_ROW_COUNT>
    Global_Module2AdapterLookupTable = {{
        {kVendor, HWX_T301_TXN17401_DEVICE_ID, kVendor, 0x0000, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit LR Server Adapter", "T301"},
        {kVendor, HWX_T301_TXN17401_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit LR Server Adapter, Low Profile", "T301"},
        {kVendor, HWX_T301_UNKNOWN_MODULE_DEVICE_ID, kVendor, 0x0000, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit XPAK Server Adapter", "T301"},
        {kVendor, HWX_T301_UNKNOWN_MODULE_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit XPAK Server Adapter, Low Profile", "T301"},
        {kVendor, HWX_T301_TXN17201_DEVICE_ID, kVendor, 0x0000, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit SR Server Adapter", "T301"},
        {kVendor, HWX_T301_TXN17201_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit SR Server Adapter, Low Profile", "T301"},
        {kVendor, HWX_T301_G6104_DEVICE_ID, kVendor, 0x0000, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit CX4 Server Adapter", "T301"},
        {kVendor, HWX_T301_G6104_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit CX4 Server Adapter, Low Profile", "T301"},
        // Any other board of a device.
        {kVendor, HWX_T301_TXN17401_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit LR Network Connection", "T301"},
        {kVendor, HWX_T301_TXN17201_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit SR Network Connection", "T301"},
        {kVendor, HWX_T301_G6104_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit CX4 Network Connection", "T301"},
        // The default row.
        {0xFFFF, 0xFFFF, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T301 10 Gigabit Network Connection", "T301"},
    }};

BOOLEAN HwxIsActiveModule2() { return TRUE; }

UINT32 HwxGetValidityCodeModule2() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule2() { return HWX_STATUS_SUCCESS; }

// The family has one chip: every device is of MAC type 0x20001, known without
// reading the device.
HWX_STATUS _HwxGetMacTypeFromPciModule2(const HWX_DEVICE_LOCATION*, HWX_MAC_TYPE* macType) {
  *macType = HWX_MAC_TYPE_OLSK_T301;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule2(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule2(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsSupportedDeviceModule2(const HWX_DEVICE_LOCATION* location) {
  return _HwxIsLocationSupportedByTest(location, HwxIsQor10GbeDevice);
}

BOOLEAN _HwxIsSupportedDeviceModule2FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  return _HwxIsVendorInfoSupportedByTest(vendorInfo, HwxIsQor10GbeDevice);
}

HWX_STATUS HwxInitializeAdapterModule2(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (!HwxIsSupportedDeviceModule2(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxOlskInitializeAdapter(location, device, handle, initFlags);
}

HWX_STATUS _HwxGetDeviceBrandingStringModule2FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module2AdapterLookupTable);
}

HWX_STATUS HwxGetDeviceBrandingStringModule2(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  if (!HwxIsSupportedDeviceModule2(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module2AdapterLookupTable);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface third.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry2 = {HWX_MODULE_ROW(2), kValidityCode, 2};
