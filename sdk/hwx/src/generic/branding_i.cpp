// The branding lookup that every family module shares, and the library's
// generic table.
#include "branding_i.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"

namespace {

// Shared by the chipset rows and the default row of the generic table.
constexpr CHAR kChipsetMacType[] = "";

// The subsystem and revision fields are wildcards, so vendor and device ID alone decide whether a
// chipset row matches.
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

// A configuration header: the first 16 dwords of configuration space.
constexpr UINT32 kHeaderDwords = 16;

// Vendor and device have no wildcard and must be equal; only the revision and the two subsystem
// fields can be left open by a row. The generic table's default row therefore matches almost
// nothing here and is reached as the table's last entry instead.
bool Matches(const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row, const HWX_ADAPTER_VENDOR_INFO& info) {
  return row.Vendor == info.Vendor && row.Device == info.Device &&
         (row.Revision == HWX_ANY_REVISION_ID || row.Revision == info.Revision) &&
         (row.SubVendor == HWX_ANY_SUBSYSTEM_ID || row.SubVendor == info.SubVendor) &&
         (row.SubDevice == HWX_ANY_SUBSYSTEM_ID || row.SubDevice == info.SubDevice);
}

// The identity of the device at the location; all zero when it cannot be
// read, which only the default row names.
HWX_ADAPTER_VENDOR_INFO IdentityAt(const HWX_DEVICE_LOCATION& location) {
  // The library's own locations are looked up as device records; every other location is read as
  // PCI configuration space.
  if (HwxIsDeviceLocationAHwxDeviceLocation(&location)) {
    HWX_DEVICE device{};
    if (HwxGetDeviceInformation(location, &device) != HWX_STATUS_SUCCESS) return {};
    return {device.VendorId, device.DeviceId, device.SubVendorId, device.SubSystemId,
            device.RevisionId};
  }
  // The header is filled as an array of 16 dwords, so PCI_DEVICE must span at least 64 bytes.
  PCI_DEVICE header{};
  if (HwxGetPciDeviceInformation(location, reinterpret_cast<UINT32*>(&header), kHeaderDwords) !=
      HWX_STATUS_SUCCESS)
    return {};
  return {header.VendorId, header.DeviceId, header.SubsystemVendorId, header.SubsystemId,
          header.RevisionId};
}

}  // namespace

// The extern declaration in the header gives this constexpr array external linkage. New rows go
// before the default row, because the lookup takes the last entry as the fallback.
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
  // Starting from the last row's name covers both no match and a matching row without a name.
  // back() needs at least one row, which the caller has to ensure.
  const CHAR* name = table.back().AdapterName;
  for (const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row : table) {
    if (!Matches(row, *vendorInfo)) continue;
    // The first match ends the search even when its name is NULL; a later matching row is not
    // tried.
    if (row.AdapterName != nullptr) name = row.AdapterName;
    break;
  }
  // *nameLength keeps its old value when there is no name to return.
  if (name != nullptr && nameLength != nullptr) *nameLength = static_cast<UINT32>(strlen(name));
  return name;
}

// For the 14 characters of "Unknown Device", a size of 15 succeeds; a size of 14 leaves "Unknown
// Devic" and answers not enough space. *length becomes 14 in both cases, so a caller can retry
// with *length + 1.
HWX_STATUS _HwxCopyBrandingString(const CHAR* name, CHAR* buffer, UINT32* length) {
  if (buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (name == nullptr) name = "";
  // The capacity is saved first because *length is overwritten with the name's length before the
  // final comparison.
  const UINT32 size = *length;
  const UINT32 needed = static_cast<UINT32>(strlen(name));
  if (size > 0) {
    memset(buffer, 0, size);
    HwxStringCopySafe(buffer, size, name, needed);
    buffer[size - 1] = '\0';
  }
  *length = needed;
  // Strictly greater, since the terminator takes one character. A size of 0 therefore fails even
  // for an empty name.
  return size > needed ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_ENOUGH_SPACE;
}

HWX_STATUS _HwxGetDeviceBrandingStringFromVendorInfoTable(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                          CHAR* buffer, UINT32* length,
                                                          HWX_BRANDING_TABLE table) {
  // The empty table is refused here because the lookup reads its last row unconditionally. buffer
  // and length are left to the copy to check.
  if (vendorInfo == nullptr || table.empty()) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCopyBrandingString(_HwxLookupBrandingString(vendorInfo, nullptr, table), buffer,
                                length);
}

HWX_STATUS _HwxGetDeviceBrandingStringFromModuleTable(const HWX_DEVICE_LOCATION* location,
                                                      CHAR* buffer, UINT32* length,
                                                      HWX_BRANDING_TABLE table) {
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The device is read before the table, buffer and length are checked, so a call refused for one
  // of those has already accessed the device.
  const HWX_ADAPTER_VENDOR_INFO identity = IdentityAt(*location);
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(&identity, buffer, length, table);
}
