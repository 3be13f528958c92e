// Branding strings: the lookup rule every branding table follows, the copy
// into the caller's buffer that every branding call shares, the library's
// generic table and the public calls by location, PCI record, identity and
// adapter handle.
#include "hwx/hwxstrings.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "strings_i.h"

namespace {

constexpr CHAR kChipsetMacType[] = "";

constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY ChipsetRow(UINT16 device, const CHAR* name) {
  return {HWX_MAKER_VENDOR_ID,
          device,
          HWX_ANY_SUBSYSTEM_ID,
          HWX_ANY_SUBSYSTEM_ID,
          HWX_ANY_REVISION_ID,
          0,
          0,
          name,
          kChipsetMacType};
}

// The OEM dual-port adapter carries this name unless bit 11 of its NVM word 3
// is set.
constexpr HWX_ADAPTER_VENDOR_INFO kOemAdapter = {
    HWX_MAKER_VENDOR_ID, HWX_OEM_1G_DUAL_PORT_DEVICE_ID, HWX_OEM_SUBSYSTEM_VENDOR_ID,
    HWX_OEM_1G_DUAL_PORT_SUBSYSTEM_ID, 0};
constexpr CHAR kOemAdapterName[] = "Varek(R) Gigabit Dual Port Server Adapter OEM";
static_assert(sizeof kOemAdapterName - 1 == 45);
constexpr UINT32 kOemNameWord = 3;
constexpr UINT16 kOemNameKeepsModuleName = 0x0800;
constexpr UINT32 kBrandingTraceMask = 0x800000;

// A configuration header: the first 16 dwords of configuration space.
constexpr UINT32 kHeaderDwords = 16;

bool Matches(const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row, const HWX_ADAPTER_VENDOR_INFO& info) {
  return row.Vendor == info.Vendor && row.Device == info.Device &&
         (row.Revision == HWX_ANY_REVISION_ID || row.Revision == info.Revision) &&
         (row.SubVendor == HWX_ANY_SUBSYSTEM_ID || row.SubVendor == info.SubVendor) &&
         (row.SubDevice == HWX_ANY_SUBSYSTEM_ID || row.SubDevice == info.SubDevice);
}

// The identity of the device at the location; all zero when it cannot be
// read, which only the default row names.
HWX_ADAPTER_VENDOR_INFO IdentityAt(const HWX_DEVICE_LOCATION& location) {
  if (HwxIsDeviceLocationAHwxDeviceLocation(&location)) {
    HWX_DEVICE device{};
    if (HwxGetDeviceInformation(location, &device) != HWX_STATUS_SUCCESS) return {};
    return {device.VendorId, device.DeviceId, device.SubVendorId, device.SubSystemId,
            device.RevisionId};
  }
  PCI_DEVICE header{};
  if (HwxGetPciDeviceInformation(location, reinterpret_cast<UINT32*>(&header), kHeaderDwords) !=
      HWX_STATUS_SUCCESS)
    return {};
  return {header.VendorId, header.DeviceId, header.SubsystemVendorId, header.SubsystemId,
          header.RevisionId};
}

// TRUE when the adapter is the OEM variant, was initialised with NVM access,
// and its NVM word 3 asks for the OEM name.
bool HasOemName(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_VENDOR_INFO info{};
  UINT32 flags = 0;
  UINT16 word = 0;
  return HwxGetVendorInformation(handle, &info) == HWX_STATUS_SUCCESS &&
         info.Vendor == kOemAdapter.Vendor && info.Device == kOemAdapter.Device &&
         info.SubVendor == kOemAdapter.SubVendor && info.SubDevice == kOemAdapter.SubDevice &&
         HwxGetHwxInitFlags(handle, &flags) == HWX_STATUS_SUCCESS &&
         (flags & HWX_INIT_FLAG_EEPROM) != 0 &&
         HwxReadEeprom16(handle, kOemNameWord, &word) == HWX_STATUS_SUCCESS &&
         (word & kOemNameKeepsModuleName) == 0;
}

}  // namespace

constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, 6> Global_GenericAdapterLookupTable = {
    ChipsetRow(HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID, "Varek(R) Platform Controller LPC Bridge"),
    ChipsetRow(HWX_CHIPSET_SMBUS_DEVICE_ID, "Varek(R) Platform Controller SMBus Function"),
    ChipsetRow(HWX_CHIPSET_SATA_DEVICE_ID, "Varek(R) Platform Controller SATA Function"),
    ChipsetRow(HWX_CHIPSET_USB_DEVICE_ID, "Varek(R) Platform Controller USB Host Function"),
    ChipsetRow(HWX_CHIPSET_MANAGEMENT_DEVICE_ID,
               "Varek(R) Platform Controller Management Interface"),
    ADAPTER_NAME_LOOKUP_TABLE_ENTRY{0xFFFF, 0xFFFF, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID,
                                    HWX_ANY_REVISION_ID, 0, 0, HWX_UNKNOWN_DEVICE_NAME,
                                    kChipsetMacType},
};

// ---------------------------------------------------------------------------
// The shared lookup and copy.

const CHAR* _HwxLookupBrandingString(const HWX_ADAPTER_VENDOR_INFO* vendorInfo, UINT32* nameLength,
                                     HWX_BRANDING_TABLE table) {
  const CHAR* name = table.back().AdapterName;
  for (const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row : table) {
    if (!Matches(row, *vendorInfo)) continue;
    if (row.AdapterName != nullptr) name = row.AdapterName;
    break;
  }
  if (name != nullptr && nameLength != nullptr) *nameLength = static_cast<UINT32>(strlen(name));
  return name;
}

HWX_STATUS _HwxCopyBrandingString(const CHAR* name, CHAR* buffer, UINT32* length) {
  if (buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (name == nullptr) name = "";
  const UINT32 size = *length;
  const UINT32 needed = static_cast<UINT32>(strlen(name));
  if (size > 0) {
    memset(buffer, 0, size);
    HwxStringCopySafe(buffer, size, name, needed);
    buffer[size - 1] = '\0';
  }
  *length = needed;
  return size > needed ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_ENOUGH_SPACE;
}

HWX_STATUS _HwxGetDeviceBrandingStringFromVendorInfoTable(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                          CHAR* buffer, UINT32* length,
                                                          HWX_BRANDING_TABLE table) {
  if (vendorInfo == nullptr || table.empty()) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCopyBrandingString(_HwxLookupBrandingString(vendorInfo, nullptr, table), buffer,
                                length);
}

HWX_STATUS _HwxGetDeviceBrandingStringFromModuleTable(const HWX_DEVICE_LOCATION* location,
                                                      CHAR* buffer, UINT32* length,
                                                      HWX_BRANDING_TABLE table) {
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_VENDOR_INFO identity = IdentityAt(*location);
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(&identity, buffer, length, table);
}

// ---------------------------------------------------------------------------
// The public calls.

HWX_STATUS HwxGetDeviceBrandingString(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                      UINT32* length) {
  if (location == nullptr || buffer == nullptr || length == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 module = 0;
  if (HwxDoesAnyModuleSupportDevice(location, &module))
    return HwxModuleGetDeviceBrandingString(location, buffer, length, module);
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_GenericAdapterLookupTable);
}

HWX_STATUS HwxGetPciDeviceBrandingString(const PCI_DEVICE* pci, CHAR* buffer, UINT32* length) {
  if (pci == nullptr || buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_DEVICE_LOCATION location{};
  const HWX_STATUS status = HwxGetDeviceLocationFromPciDevice(pci, &location);
  if (status != HWX_STATUS_SUCCESS) return status;
  return HwxGetDeviceBrandingString(&location, buffer, length);
}

HWX_STATUS HwxGetDeviceBrandingStringFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                    CHAR* buffer, UINT32* length) {
  if (vendorInfo == nullptr || buffer == nullptr || length == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 module = 0;
  if (HwxDoesAnyModuleSupportDeviceFromVendorInfo(vendorInfo, &module))
    return HwxModuleGetDeviceBrandingStringFromVendorInfo(vendorInfo, buffer, length, module);
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_GenericAdapterLookupTable);
}

HWX_STATUS HwxGetAdapterBrandingString(HWX_ADAPTER_HANDLE handle, CHAR* buffer, UINT32* length) {
  HWX_DEVICE_LOCATION location{};
  if (HwxGetAdapterLocation(handle, &location) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 size = length != nullptr ? *length : 0;
  const HWX_STATUS status = HwxGetDeviceBrandingString(&location, buffer, length);
  // A buffer too short for the module's name may still be too short for the
  // OEM name, and the caller needs that name's length.
  const bool named = status == HWX_STATUS_SUCCESS || status == HWX_STATUS_NOT_ENOUGH_SPACE;
  if (!named || !HasOemName(handle)) return status;
  if (size <= sizeof kOemAdapterName - 1)
    HwxMaskedDebugPrint(kBrandingTraceMask,
                        "HwxGetAdapterBrandingString: Buffer is too small (%d>=%d)\n",
                        static_cast<int>(sizeof kOemAdapterName - 1), static_cast<int>(size));
  *length = size;
  return _HwxCopyBrandingString(kOemAdapterName, buffer, length);
}
