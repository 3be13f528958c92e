// Branding strings: the lookup rule every branding table follows, the copy
// into the caller's buffer that every branding call shares, the library's
// generic table and the public calls by location, PCI record, identity and
// adapter handle.
#include "hwx/hwxstrings.h"

#include <algorithm>
#include <cstring>

#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxflash.h"
#include "strings_i.h"

namespace {

constexpr CHAR kChipsetMacType[] = "";

// Leaves subsystem and revision as wildcards, so a chipset row matches on vendor and device alone.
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
// Pins the length without the terminator. HwxGetAdapterBrandingString compares the caller's size
// with this same expression, so the name needs a buffer of at least 46 bytes.
static_assert(sizeof kOemAdapterName - 1 == 45);
constexpr UINT32 kOemNameWord = 3;
constexpr UINT16 kOemNameKeepsModuleName = 0x0800;
constexpr UINT32 kBrandingTraceMask = 0x800000;

// The names of the physical layers a port reports, by the whole value.
struct PhyLayerName {
  // The whole reported value, not a mask to test bit by bit.
  UINT32 value;
  const CHAR* name;
};
// A port that reports several layers at once needs a row for that exact combination: 0xA80 is
// 0x800, 0x200 and 0x80 together. A combination without a row, such as 0x6, is named "None" even
// though 0x2 and 0x4 each have one.
constexpr PhyLayerName kPhyLayerNames[] = {
    {HWX_PHYSICAL_LAYER_UNKNOWN, "Unknown"},
    {0x1, "10GBase-T"},
    {0x2, "1000Base-T"},
    {0x3, "10GBase-T / 1000Base-T"},
    {0x4, "100Base-TX"},
    {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
    {0x8, "SFP Plus CU"},
    {0x10, "10GBase-LR"},
    {0x20, "10GBase-LRM"},
    {0x40, "10GBase-SR"},
    {0x80, "10GBase-KX4"},
    {0x100, "10GBase-CX4"},
    {0x200, "1000Base-KX"},
    {0x280, "10GBase-KX4 / 1000Base-KX"},
    {0x400, "1000Base-BX"},
    {0x800, "10GBase-KR"},
    {0x880, "10GBase-KR / 10GBase-KX4"},
    {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
    {0x2000, "SFP Plus Active DA"},
    {0x4000, "40GBase-KR4"},
    {0x8000, "40GBase-CR4"},
    {0x10000, "10GBase-CR1"},
    {0x20000, "40GBase-SR4"},
    {0x40000, "40GBase-LR4"},
    {0x80000, "20GBase-KR2"},
    {0x100000, "1GBase-SGMII"},
    {0x200000, "10GBase-XFI"},
    {0x400000, "10GBase-SFI"},
    {0x800000, "40GBase-XLAUI"},
    {0x1000000, "40GBase-XLPPI"},
    {0x20000000, "10Base-T"},
};
constexpr CHAR kNoPhyLayerName[] = "None";

// Never returns null, so the caller can measure the result without a check.
const CHAR* PhyLayerNameOf(UINT32 value) {
  for (const PhyLayerName& row : kPhyLayerNames)
    if (row.value == value) return row.name;
  return kNoPhyLayerName;
}

// A configuration header: the first 16 dwords of configuration space.
constexpr UINT32 kHeaderDwords = 16;

// Vendor and device must be equal; only revision and the two subsystem fields accept a wildcard in
// the row. The 0xFFFF row that ends the generic table is therefore no catch-all here: it takes
// effect as the default in _HwxLookupBrandingString.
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
  // Any other device is identified from its raw configuration header. The record is filled as 16
  // dwords, so PCI_DEVICE must span at least those 64 bytes and keep the header's layout.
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
  // The order of the tests matters: the identity is compared first, so NVM is read only on the OEM
  // variant, and only after the flags show that NVM access was initialised. A failure at any step
  // gives false, which leaves the adapter its ordinary name. A word of 0x0800 also gives false,
  // 0xF7FF gives true.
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

// The last row must stay last, because the lookup takes the default name from the table's end. New
// rows go before it, and the array's count has to grow with them.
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
  // Reads the last row before any comparison, so the table must not be empty; vendorInfo must not
  // be null either. _HwxGetDeviceBrandingStringFromVendorInfoTable checks both before it calls.
  const CHAR* name = table.back().AdapterName;
  // The first match wins, so a row for one subsystem or revision has to stand before a wildcard
  // row of the same device.
  for (const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row : table) {
    if (!Matches(row, *vendorInfo)) continue;
    // A matching row without a name still ends the search and leaves the default name in place.
    if (row.AdapterName != nullptr) name = row.AdapterName;
    break;
  }
  if (name != nullptr && nameLength != nullptr) *nameLength = static_cast<UINT32>(strlen(name));
  return name;
}

// On entry *length is the buffer's size, on return the name's length without its terminator,
// whether or not the name fitted. A null name counts as an empty one. With a name of 45
// characters, a size of 46 succeeds, while 45 returns HWX_STATUS_NOT_ENOUGH_SPACE and sets *length
// to 45, so a caller that retries must add one.
HWX_STATUS _HwxCopyBrandingString(const CHAR* name, CHAR* buffer, UINT32* length) {
  if (buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (name == nullptr) name = "";
  const UINT32 size = *length;
  const UINT32 needed = static_cast<UINT32>(strlen(name));
  if (size > 0) {
    // Clearing the whole buffer leaves no old bytes behind the name, and the zero forced into the
    // last byte ends the string even when the name is too long. A size of 0 must skip this, since
    // size - 1 would wrap around.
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

// A device that cannot be read is not reported as an error: IdentityAt then gives an empty
// identity, the lookup falls back to the table's default name, and the status returned is that of
// the copy.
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
  // The index found here selects the module that names the device. The generic table is consulted
  // only when no module claims it, so a module's failure is returned as it is and not replaced by
  // a generic name.
  UINT32 module = 0;
  if (HwxDoesAnyModuleSupportDevice(location, &module))
    return HwxModuleGetDeviceBrandingString(location, buffer, length, module);
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_GenericAdapterLookupTable);
}

HWX_STATUS HwxGetPciDeviceBrandingString(const PCI_DEVICE* pci, CHAR* buffer, UINT32* length) {
  if (pci == nullptr || buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_DEVICE_LOCATION location{};
  // When no location is found for the record, that status is returned and neither the buffer nor
  // *length has been touched.
  const HWX_STATUS status = HwxGetDeviceLocationFromPciDevice(pci, &location);
  if (status != HWX_STATUS_SUCCESS) return status;
  return HwxGetDeviceBrandingString(&location, buffer, length);
}

HWX_STATUS HwxGetDeviceBrandingStringFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                    CHAR* buffer, UINT32* length) {
  if (vendorInfo == nullptr || buffer == nullptr || length == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Follows the same rule as the call by location, module first and generic table second, but with
  // the identity the caller supplies.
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
  // The size has to be kept, because naming the device overwrites *length with the length of the
  // ordinary name. With a 100-byte buffer and a 30-character name, the OEM copy would otherwise
  // see a buffer of only 30 bytes and refuse its 45 characters.
  const UINT32 size = length != nullptr ? *length : 0;
  const HWX_STATUS status = HwxGetDeviceBrandingString(&location, buffer, length);
  // A buffer too short for the module's name may still be too short for the
  // OEM name, and the caller needs that name's length.
  const bool named = status == HWX_STATUS_SUCCESS || status == HWX_STATUS_NOT_ENOUGH_SPACE;
  // Past this line length is not null, since HwxGetDeviceBrandingString rejects a null one with
  // HWX_STATUS_INVALID_PARAMETER.
  if (!named || !HasOemName(handle)) return status;
  // Only traces; the copy below produces the status for a short buffer.
  if (size <= sizeof kOemAdapterName - 1)
    HwxMaskedDebugPrint(kBrandingTraceMask,
                        "HwxGetAdapterBrandingString: Buffer is too small (%d>=%d)\n",
                        static_cast<int>(sizeof kOemAdapterName - 1), static_cast<int>(size));
  *length = size;
  return _HwxCopyBrandingString(kOemAdapterName, buffer, length);
}

// ---------------------------------------------------------------------------
// Physical-layer names.

HWX_STATUS HwxGetPhyLayerTypeString(HWX_ADAPTER_HANDLE handle, CHAR* buffer, UINT32* length) {
  // A null buffer is allowed and asks for the length alone. On return *length excludes the
  // terminator, for example 11 for "SFP Plus CU".
  if (length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_PHYSICAL_LAYER_TYPE type = HWX_PHYSICAL_LAYER_UNKNOWN;
  // A failed query is not passed on: the caller gets success and the name "Unknown".
  if (HwxGetSupportedPhysicalLayerType(handle, &type) != HWX_STATUS_SUCCESS)
    type = HWX_PHYSICAL_LAYER_UNKNOWN;
  const CHAR* name = PhyLayerNameOf(type);
  const size_t nameLength = strlen(name);
  if (buffer != nullptr) HwxStringCopySafe(buffer, *length, name, nameLength + 1);
  *length = static_cast<UINT32>(nameLength);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Flash part names.

namespace {

// Identifiers that mean that no flash is fitted.
constexpr std::array<UINT16, 5> kNoFlashIds = {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF};
constexpr CHAR kNoFlashName[] = "No FLASH";

// Copies a name with its terminator, bounded by the buffer's size.
void CopyFlashName(CHAR* buffer, UINT32 size, const CHAR* name) {
  HwxStringCopySafe(buffer, size, name, strlen(name) + 1);
}

}  // namespace

HWX_STATUS _HwxLookupFlashChipIdAndStatus(UINT16 flashId, const CHAR** name) {
  // Tested before the chip table, so these identifiers never reach it. The name is set to null as
  // well, which is what HwxGetFlashChipIdString goes by.
  if (std::find(kNoFlashIds.begin(), kNoFlashIds.end(), flashId) != kNoFlashIds.end()) {
    if (name != nullptr) *name = nullptr;
    return HWX_STATUS_NO_FLASH;
  }
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(&flashId, &row);
  if (name != nullptr) *name = row->StringName;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxGetFlashChipIdString(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer, UINT32* Length) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The adapter's own function comes first. Whatever it returns is final, failures included,
  // except HWX_STATUS_NOT_IMPLEMENTED, which leads to the common path below.
  const HWX_STATUS own =
      _HwxCallSlot<&HWX_NDI_FUNCTION_TABLE::HwxFuncGetFlashChipIdString, kHwxStatusRule>(
          Handle, Buffer, Length);
  if (own != HWX_STATUS_NOT_IMPLEMENTED) return own;
  UINT16 id = 0;
  HWX_STATUS status = HwxGetFlashChipId(Handle, &id);
  const CHAR* name = nullptr;
  // A serial flash takes its name from the adapter's stored chip information, where a null name
  // means no flash; other parts are looked up by identifier.
  if (status == HWX_STATUS_SUCCESS && Handle->FlashInfo.SerialFlash) {
    name = Handle->FlashInfo.FlashChipInfo.StringName;
    if (name == nullptr) status = HWX_STATUS_NO_FLASH;
  } else if (status == HWX_STATUS_SUCCESS) {
    status = _HwxLookupFlashChipIdAndStatus(id, &name);
  }
  // A name is present only if every step before succeeded. The copy must come before *Length is
  // overwritten, as it still needs the buffer's size.
  if (name != nullptr) {
    CopyFlashName(Buffer, *Length, name);
    *Length = static_cast<UINT32>(strlen(name));
    return HWX_STATUS_SUCCESS;
  }
  // Both failures below put a text in the buffer, yet the failing status is still returned, so
  // callers may show the text but must not take it for a chip name.
  if (status == HWX_STATUS_NO_FLASH) CopyFlashName(Buffer, *Length, kNoFlashName);
  // This status can only come from HwxGetFlashChipId, as the lookup above returns success or no
  // flash. The identifier is printed as four hex digits: 0x1F gives "Unknown [001F]".
  if (status == HWX_STATUS_FLASH_ID_UNKNOWN)
    HwxPrintStringFormattedSafe(Buffer, *Length, "Unknown [%-4.4X]", id);
  return status;
}
