// The module registry: which module serves a device, and the module-level
// questions forwarded to it through the table of entry points.
#include "hwx/hwxmodules.h"

#include <algorithm>
#include <numeric>

#include "hwx/hwxcodes.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxmodules_i.h"

namespace {

// One field of every module's entry, module N's at N.
template <typename Field>
std::array<Field, HWX_MODULE_COUNT> FieldOfModules(Field HWX_MODULE_ENTRY::*field) {
  // Each module's field is copied out of its entry, so the tables built here are read by module
  // number without going back to the entries. The loop dereferences every pointer in
  // Global_HwxModuleEntries, so even an empty module needs a real entry there.
  std::array<Field, HWX_MODULE_COUNT> fields{};
  for (UINT32 module = 0; module < HWX_MODULE_COUNT; ++module)
    fields[module] = Global_HwxModuleEntries[module]->*field;
  return fields;
}

// The module numbers by their place in the alternate-NVM order.
std::array<UINT32, HWX_MODULE_COUNT> AnvmOrderOfModules() {
  std::array<UINT32, HWX_MODULE_COUNT> order{};
  std::iota(order.begin(), order.end(), 0);
  // Sorts the numbers themselves with AnvmPlace as the key. The sort is stable, so modules sharing
  // a place stay in number order: places 1, 0, 1 for modules 0, 1, 2 give the order 1, 0, 2.
  std::ranges::stable_sort(
      order, {}, [](UINT32 module) { return Global_HwxModuleEntries[module]->AnvmPlace; });
  return order;
}

}  // namespace

// The registry's tables, read from the modules' entries at start-up (the
// entries are constant data, complete before any start-up code runs).
const HWX_MODULE_TABLE Global_ModuleEntryPointTable =
    FieldOfModules(&HWX_MODULE_ENTRY::EntryPoints);

// Lookups by number and the virtual-device scan both go through this pointer rather than the
// table, so whatever it points at must hold a full set of HWX_MODULE_COUNT rows.
const HWX_MODULE_TABLE* Global_ModuleEntryPoints = &Global_ModuleEntryPointTable;

// Modules 0-7 report exactly their entry; the empty modules 8 and 9 report 0,
// which matches none.
const std::array<UINT32, HWX_MODULE_COUNT> Global_DeviceValidityTable =
    FieldOfModules(&HWX_MODULE_ENTRY::ValidityCode);

namespace {

// The alternate-NVM question goes to the families with such an interface
// first.
const std::array<UINT32, HWX_MODULE_COUNT> kAnvmModuleOrder = AnvmOrderOfModules();

// Module N's entry points, or NULL for a number above 9.
const HWX_MODULE_ENTRY_POINTS* Module(UINT32 module) {
  // The number is unsigned, so one upper bound covers every bad value. The result points into the
  // shared table and is not the caller's to release.
  return module < HWX_MODULE_COUNT ? &(*Global_ModuleEntryPoints)[module] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// One module's answers.

BOOLEAN HwxModuleIsSupportedDevice(const HWX_DEVICE_LOCATION* location, UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  // The range test must come first, because the short circuit is what keeps a number without a row
  // from being dereferenced. The location is handed on as given.
  return entry != nullptr && entry->IsSupportedDevice(location);
}

BOOLEAN HwxModuleIsSupportedDeviceFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                 UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  // A missing identity answers FALSE here and never reaches the module, unlike a location, which
  // HwxModuleIsSupportedDevice passes on unchecked.
  return entry != nullptr && vendorInfo != nullptr &&
         entry->IsSupportedDeviceFromVendorInfo(vendorInfo);
}

UINT32 HwxModuleGetValidityCode(UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  return entry != nullptr ? entry->GetValidityCode() : 0;
}

BOOLEAN HwxModuleIsActive(UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  return entry != nullptr && entry->IsActive();
}

HWX_STATUS HwxModuleInitializeAdapter(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                      HWX_ADAPTER_HANDLE* handle, UINT32 initFlags, UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  if (entry == nullptr) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // The code the module reports now is compared with the one recorded in its entry before its
  // initialiser runs, so a mismatch leaves the device and *handle untouched. The index is in range
  // because the entry was found above.
  if (entry->GetValidityCode() != Global_DeviceValidityTable[module])
    return HWX_STATUS_NO_VALIDITY_SIGNATURE;
  return entry->InitializeAdapter(location, device, handle, initFlags);
}

HWX_STATUS HwxModuleGetDeviceBrandingString(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                            UINT32* length, UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  if (entry == nullptr) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return entry->GetDeviceBrandingString(location, buffer, length);
}

HWX_STATUS HwxModuleGetDeviceBrandingStringFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                          CHAR* buffer, UINT32* length,
                                                          UINT32 module) {
  const HWX_MODULE_ENTRY_POINTS* entry = Module(module);
  if (entry == nullptr) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return entry->GetDeviceBrandingStringFromVendorInfo(vendorInfo, buffer, length);
}

// ---------------------------------------------------------------------------
// The first module that supports a device.

BOOLEAN HwxDoesAnyModuleSupportDevice(const HWX_DEVICE_LOCATION* location, UINT32* module) {
  // Modules are asked in ascending number order and the first to accept wins, so overlapping
  // support is settled by the lower number. *module is written only on a match, which lets a
  // caller preload it with a default.
  for (UINT32 number = 0; number < HWX_MODULE_COUNT; ++number) {
    if (!HwxModuleIsSupportedDevice(location, number)) continue;
    if (module != nullptr) *module = number;
    return TRUE;
  }
  return FALSE;
}

BOOLEAN HwxDoesAnyModuleSupportDeviceFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                    UINT32* module) {
  for (UINT32 number = 0; number < HWX_MODULE_COUNT; ++number) {
    if (!HwxModuleIsSupportedDeviceFromVendorInfo(vendorInfo, number)) continue;
    if (module != nullptr) *module = number;
    return TRUE;
  }
  return FALSE;
}

// Zero stands for both "no module supports the device" and "the module could not tell"; a caller
// cannot separate the two from the result.
HWX_MAC_TYPE HwxModuleGetMacTypeFromPci(const HWX_DEVICE_LOCATION* location) {
  UINT32 module = 0;
  if (!HwxDoesAnyModuleSupportDevice(location, &module)) return 0;
  HWX_MAC_TYPE macType = 0;
  if (Module(module)->GetMacTypeFromPci(location, &macType) != HWX_STATUS_SUCCESS) return 0;
  return macType;
}

HWX_STATUS HwxModuleGetDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  UINT32 module = 0;
  if (!HwxDoesAnyModuleSupportDevice(&location, &module))
    return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return Module(module)->GetDeviceInformation(location, device);
}

// Every row is called, those of empty modules included, so no row may leave this entry NULL. What
// the modules answer is not collected and the status is success regardless.
HWX_STATUS HwxModuleScanForVirtualDevices() {
  for (const HWX_MODULE_ENTRY_POINTS& entry : *Global_ModuleEntryPoints)
    entry.ScanForVirtualDevices();
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsAdaptersModuleValid(const HWX_DEVICE_LOCATION* location) {
  // A supporting module with the wrong code does not end the search; a later module that both
  // supports the device and reports its recorded code still gives TRUE.
  for (UINT32 module = 0; module < HWX_MODULE_COUNT; ++module) {
    if (HwxModuleIsSupportedDevice(location, module) &&
        HwxModuleGetValidityCode(module) == Global_DeviceValidityTable[module])
      return TRUE;
  }
  return FALSE;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamily(const HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) return FALSE;
  // The first supporting module in this order gives the final answer. If it says FALSE, modules
  // further on are not asked, so the order can change the result for a device that several modules
  // accept.
  for (UINT32 module : kAnvmModuleOrder) {
    if (HwxModuleIsSupportedDevice(location, module))
      return Module(module)->IsAnvmSupportedByAdapterFamily(location);
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Device-level queries.

BOOLEAN HwxIsSupportedDeviceLocation(const HWX_DEVICE_LOCATION* location) {
  return location != nullptr && HwxDoesAnyModuleSupportDevice(location, nullptr);
}

BOOLEAN HwxIsSupportedDevice(const PCI_DEVICE* pci) {
  if (pci == nullptr) return FALSE;
  HWX_DEVICE_LOCATION location{};
  if (HwxGetDeviceLocationFromPciDevice(pci, &location) != HWX_STATUS_SUCCESS) return FALSE;
  return HwxIsSupportedDeviceLocation(&location);
}

UINT32 HwxGetDeviceFamily(const HWX_DEVICE_LOCATION* location) {
  // The search leaves its output alone when nothing matches, so this preset value is the answer
  // for a NULL location and for an unsupported device alike.
  UINT32 module = HWX_NO_DEVICE_FAMILY;
  if (location != nullptr) HwxDoesAnyModuleSupportDevice(location, &module);
  return module;
}
