// Module 6: the switch-host family's entry points, its branding table and
// the family test on a location or on vendor information.
#include "module6/module6.h"

#include "allocation_i.h"
#include "branding_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module6/brask_i.h"
#include "os_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4436;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

// One zero-filled record of the library's allocator for a scope.
template <typename Record>
HwxScopedArray<Record> AllocateRecord() {
  return _HwxAllocateArray<Record>(1, __FILE__, __LINE__);
}

constexpr UINT16 kVendor = HWX_MAKER_VENDOR_ID;
constexpr UINT16 kAny = HWX_ANY_SUBSYSTEM_ID;
constexpr UINT8 kAnyRevision = HWX_ANY_REVISION_ID;

}  // namespace

// Rows are tried in order; the last is the default.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE6_BRANDING_ROW_COUNT>
    Global_Module6AdapterLookupTable = {{
        {kVendor, HWX_SWITCH_HOST_PF_DEVICE_IDS[0], kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) Switch Host Endpoint, Server Board", "Switch Host"},
        {kVendor, HWX_SWITCH_HOST_PF_DEVICE_IDS[0], kAny, kAny, kAnyRevision, 0, 0,
         "Varek(R) Switch Host Endpoint", "Switch Host"},
        {kVendor, HWX_SWITCH_HOST_PF_DEVICE_IDS[1], kAny, kAny, kAnyRevision, 0, 0,
         "Varek(R) Switch Host Endpoint, Second Host Interface", "Switch Host"},
        {kVendor, HWX_SWITCH_HOST_PF_DEVICE_IDS[2], kAny, kAny, kAnyRevision, 0, 0,
         "Varek(R) Switch Host Management Endpoint", "Switch Host"},
        {kVendor, HWX_SWITCH_HOST_VF_DEVICE_ID, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) Switch Host Virtual Function, Server Board", "Switch Host VF"},
        {kVendor, HWX_SWITCH_HOST_VF_DEVICE_ID, kAny, kAny, kAnyRevision, 0, 0,
         "Varek(R) Switch Host Virtual Function", "Switch Host VF"},
        {0, 0, 0, 0, 0, 0, 0, "Varek(R) Switch Host Adapter", "Switch Host"},
    }};

BOOLEAN HwxIsActiveModule6() { return TRUE; }

UINT32 HwxGetValidityCodeModule6() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule6() { return HWX_STATUS_SUCCESS; }

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule6(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule6(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsSupportedDeviceModule6(const HWX_DEVICE_LOCATION* location) {
  auto device = AllocateRecord<HWX_DEVICE>();
  auto pci = AllocateRecord<PCI_DEVICE>();
  if (location == nullptr || device == nullptr || pci == nullptr) return FALSE;
  // A failed read leaves the header as it is: the test runs on what it holds.
  if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
    HwxGetDeviceInformation(*location, device.get());
    HwxGetPciDeviceFromHwxDevice(device.get(), pci.get());
  } else {
    HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  }
  return _HwxIsVorBraskDevice(pci.get());
}

BOOLEAN _HwxIsSupportedDeviceModule6FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  auto pci = AllocateRecord<PCI_DEVICE>();
  if (pci == nullptr) return FALSE;
  pci[0].VendorId = vendorInfo->Vendor;
  pci[0].DeviceId = vendorInfo->Device;
  pci[0].RevisionId = vendorInfo->Revision;
  pci[0].SubsystemVendorId = vendorInfo->SubVendor;
  pci[0].SubsystemId = vendorInfo->SubDevice;
  return _HwxIsVorBraskDevice(pci.get());
}

HWX_STATUS _HwxGetMacTypeFromPciModule6(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  *macType = 0;
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  auto pci = AllocateRecord<PCI_DEVICE>();
  if (pci == nullptr) return HWX_STATUS_INVALID_PCI_SLOT;
  const HWX_STATUS status =
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  if (status == HWX_STATUS_SUCCESS) *macType = _HwxBraskGetMacTypeFromPci(pci.get());
  return status;
}

HWX_STATUS HwxInitializeAdapterModule6(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (!HwxIsSupportedDeviceModule6(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxBraskInitializeAdapter(location, const_cast<HWX_DEVICE*>(device), handle, initFlags);
}

HWX_STATUS _HwxGetDeviceBrandingStringModule6FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module6AdapterLookupTable);
}

HWX_STATUS HwxGetDeviceBrandingStringModule6(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  if (!HwxIsSupportedDeviceModule6(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module6AdapterLookupTable);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface seventh.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry6 = {HWX_MODULE_ROW(6), kValidityCode, 6};
