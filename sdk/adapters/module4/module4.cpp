// Module 4: the separate 10G RDMA-style family's entry points, its branding
// table and the family test by PCI identity.
#include "module4/module4.h"

#include <algorithm>

#include "branding_i.h"
#include "hwbus_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxids.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module4/prav_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4434;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

constexpr UINT16 kVendor = HWX_MODULE4_VENDOR_ID;
constexpr UINT16 kAnySubsystem = HWX_ANY_SUBSYSTEM_ID;
constexpr UINT8 kAnyRevision = HWX_ANY_REVISION_ID;

// The PCI identity at a location: a library location's record, or the
// configuration header; zero when neither can be read.
PCI_DEVICE IdentityAt(const HWX_DEVICE_LOCATION& location) {
  PCI_DEVICE pci{};
  if (HwxIsDeviceLocationAHwxDeviceLocation(&location)) {
    HWX_DEVICE device{};
    if (HwxGetDeviceInformation(location, &device) == HWX_STATUS_SUCCESS)
      _HwxGetPciDeviceFromHwxDevice(&device, &pci);
  } else {
    HwxGetPciDeviceInformation(location, reinterpret_cast<UINT32*>(&pci), kIdentityDwords);
  }
  return pci;
}

}  // namespace

// The maker's own boards first, then any board of each device.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE4_BRANDING_ROW_COUNT>
    Global_Module4AdapterLookupTable = {{
        {kVendor, HWX_T601_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T601 10 Gigabit CX4 Dual Port Server Adapter", "T601"},
        {kVendor, HWX_T601_DEVICE_ID, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T601 10 Gigabit SFP+ Dual Port Server Adapter", "T601"},
        {kVendor, HWX_T601_SECOND_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T601 10 Gigabit Backplane Dual Port Server Adapter", "T601"},
        {kVendor, HWX_T601_SECOND_DEVICE_ID, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T601 10 Gigabit Copper Dual Port Server Adapter", "T601"},
        {kVendor, HWX_T601_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T601 10 Gigabit Network Connection", "T601"},
        {kVendor, HWX_T601_SECOND_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T601 10 Gigabit Network Connection", "T601"},
    }};

BOOLEAN _HwxIsVorPravDevice(const PCI_DEVICE* pci) {
  if (pci == nullptr) return FALSE;
  HWX_ADAPTER_VENDOR_INFO info{};
  info.Vendor = pci->VendorId;
  info.Device = pci->DeviceId;
  return _HwxPravGetMacTypeFromVendorInfo(&info) != 0;
}

BOOLEAN HwxIsActiveModule4() { return TRUE; }

UINT32 HwxGetValidityCodeModule4() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule4() { return HWX_STATUS_SUCCESS; }

// The family has one chip: every device is of MAC type 0x40001, known without
// reading the device.
HWX_STATUS _HwxGetMacTypeFromPciModule4(const HWX_DEVICE_LOCATION*, HWX_MAC_TYPE* macType) {
  *macType = HWX_MAC_TYPE_PRAV_T601;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule4(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule4(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsSupportedDeviceModule4(const HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) return FALSE;
  const PCI_DEVICE pci = IdentityAt(*location);
  return _HwxIsVorPravDevice(&pci);
}

BOOLEAN _HwxIsSupportedDeviceModule4FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  return _HwxPravGetMacTypeFromVendorInfo(vendorInfo) != 0;
}

HWX_STATUS HwxInitializeAdapterModule4(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (!HwxIsSupportedDeviceModule4(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxPravInitializeAdapter(location, device, handle, initFlags);
}

HWX_STATUS _HwxGetDeviceBrandingStringModule4FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module4AdapterLookupTable);
}

HWX_STATUS HwxGetDeviceBrandingStringModule4(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  if (!HwxIsSupportedDeviceModule4(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module4AdapterLookupTable);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface fifth.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry4 = {HWX_MODULE_ROW(4), kValidityCode, 4};
