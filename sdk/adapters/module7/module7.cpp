// Module 7: the 100G family's entry points and its branding table.
#include "module7/module7.h"

#include "allocation_i.h"
#include "branding_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module7/fenu_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4437;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

constexpr UINT16 kAnySubsystem = HWX_ANY_SUBSYSTEM_ID;
constexpr UINT8 kAnyRevision = HWX_ANY_REVISION_ID;

// A zero-filled record on the library's heap, freed with its holder; empty
// when it cannot be allocated.
template <typename Record>
HwxScopedArray<Record> AllocateRecord() {
  return _HwxAllocateArray<Record>(1, __FILE__, __LINE__);
}

}  // namespace

const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE7_BRANDING_ROW_COUNT>
    Global_Module7AdapterLookupTable = {{
        {HWX_MAKER_VENDOR_ID, HWX_FENU_FPGA_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision,
         0, 0, "Varek(R) 100 Gigabit FPGA Card", "FPGA"},
        // The default row.
        {0xFFFF, 0xFFFF, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) 100 Gigabit Network Connection", ""},
    }};

BOOLEAN HwxIsActiveModule7() { return TRUE; }

UINT32 HwxGetValidityCodeModule7() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule7() { return HWX_STATUS_SUCCESS; }

// Every device of the family carries the alternate NVM interface.
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule7(const HWX_DEVICE_LOCATION*) { return TRUE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule7(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGetMacTypeFromPciModule7(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  *macType = 0;
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  if (location == nullptr || pci == nullptr) return HWX_STATUS_INVALID_PCI_SLOT;
  const HWX_STATUS status =
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  if (status == HWX_STATUS_SUCCESS) *macType = _HwxFenuGetMacTypeFromPci(pci.get());
  return status;
}

BOOLEAN _HwxIsSupportedDeviceModule7FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  return _HwxIsVendorInfoSupportedByTest(vendorInfo, _HwxIsVorFenuDevice);
}

BOOLEAN HwxIsSupportedDeviceModule7(const HWX_DEVICE_LOCATION* location) {
  return _HwxIsLocationSupportedByTest(location, _HwxIsVorFenuDevice);
}

HWX_STATUS _HwxGetDeviceBrandingStringModule7FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module7AdapterLookupTable);
}

HWX_STATUS HwxGetDeviceBrandingStringModule7(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  if (!HwxIsSupportedDeviceModule7(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module7AdapterLookupTable);
}

HWX_STATUS HwxInitializeAdapterModule7(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (!HwxIsSupportedDeviceModule7(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxFenuInitializeAdapter(location, const_cast<HWX_DEVICE*>(device), handle, initFlags);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface eighth.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry7 = {HWX_MODULE_ROW(7), kValidityCode, 7};
