// Branding strings: the lookup rule every branding table follows, the copy
// into the caller's buffer that every branding call shares, the library's
// generic table and the public calls by location, PCI record, identity and
// adapter handle.
#include "hwx/hwxstrings.h"

#include <algorithm>
#include <cstring>

#include "branding_i.h"
#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxflash.h"

namespace {

// The OEM dual-port adapter carries this name unless bit 11 of its NVM word 3
// is set.
constexpr HWX_ADAPTER_VENDOR_INFO kOemAdapter = {
    HWX_MAKER_VENDOR_ID, HWX_OEM_1G_DUAL_PORT_DEVICE_ID, HWX_OEM_SUBSYSTEM_VENDOR_ID,
    HWX_OEM_1G_DUAL_PORT_SUBSYSTEM_ID, 0};
// An array rather than a pointer, so sizeof gives the length at compile time: 45 characters plus
// the terminator, 46 bytes in all. The assertion below stops the build if an edit changes that
// length.
constexpr CHAR kOemAdapterName[] = "Varek(R) Gigabit Dual Port Server Adapter OEM";
static_assert(sizeof kOemAdapterName - 1 == 45);
constexpr UINT32 kOemNameWord = 3;
// Bit 11 set means the ordinary name stays: a word of 0x0800 keeps it, while 0x0000 or 0x07FF
// selects the OEM name.
constexpr UINT16 kOemNameKeepsModuleName = 0x0800;
constexpr UINT32 kBrandingTraceMask = HWX_DEBUG_MASK_RESOURCES;

// The names of the physical layers a port reports, by the whole value.
struct PhyLayerName {
  UINT32 value;
  const CHAR* name;
};
// Rows match on the complete value, not bit by bit, so a combination needs a row of its own. 0x3
// is listed and gets its joint name; 0x6 (0x4 with 0x2) is not and falls through to "None",
// although both of its bits have names.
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

const CHAR* PhyLayerNameOf(UINT32 value) {
  for (const PhyLayerName& row : kPhyLayerNames)
    if (row.value == value) return row.name;
  return kNoPhyLayerName;
}

// TRUE when the adapter is the OEM variant, was initialised with NVM access,
// and its NVM word 3 asks for the OEM name.
bool HasOemName(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_VENDOR_INFO info{};
  UINT32 flags = 0;
  UINT16 word = 0;
  // The order of the conditions matters: the identity and the initialisation flag are settled
  // first, so the NVM is read only on a matching adapter that was set up with NVM access. A
  // failure at any step counts as "no OEM name". The last initialiser of kOemAdapter takes no part
  // in the comparison.
  return HwxGetVendorInformation(handle, &info) == HWX_STATUS_SUCCESS &&
         info.Vendor == kOemAdapter.Vendor && info.Device == kOemAdapter.Device &&
         info.SubVendor == kOemAdapter.SubVendor && info.SubDevice == kOemAdapter.SubDevice &&
         HwxGetHwxInitFlags(handle, &flags) == HWX_STATUS_SUCCESS &&
         (flags & HWX_INIT_FLAG_EEPROM) != 0 &&
         HwxReadEeprom16(handle, kOemNameWord, &word) == HWX_STATUS_SUCCESS &&
         (word & kOemNameKeepsModuleName) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The public calls.

HWX_STATUS HwxGetDeviceBrandingString(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                      UINT32* length) {
  if (location == nullptr || buffer == nullptr || length == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 module = 0;
  // Once a module accepts the device its answer is final, even if it is an error; the generic
  // table serves only devices that no module accepts.
  if (HwxDoesAnyModuleSupportDevice(location, &module))
    return HwxModuleGetDeviceBrandingString(location, buffer, length, module);
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_GenericAdapterLookupTable);
}

HWX_STATUS HwxGetPciDeviceBrandingString(const PCI_DEVICE* pci, CHAR* buffer, UINT32* length) {
  if (pci == nullptr || buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_DEVICE_LOCATION location{};
  const HWX_STATUS status = HwxGetDeviceLocationFromPciDevice(pci, &location);
  // A failed conversion returns its own status, with the buffer and length untouched.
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
  // The caller's size is saved because the next call may overwrite *length with the length of the
  // module's name. A NULL length gets past this line only to be refused by that call, so *length
  // below is never reached with NULL.
  const UINT32 size = length != nullptr ? *length : 0;
  const HWX_STATUS status = HwxGetDeviceBrandingString(&location, buffer, length);
  // A buffer too short for the module's name may still be too short for the
  // OEM name, and the caller needs that name's length.
  const bool named = status == HWX_STATUS_SUCCESS || status == HWX_STATUS_NOT_ENOUGH_SPACE;
  if (!named || !HasOemName(handle)) return status;
  // The name needs 46 bytes, so a size of 45 is still too small and is traced. The trace does not
  // end the call; the copy below decides the status from the restored size.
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
  if (length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_PHYSICAL_LAYER_TYPE type = HWX_PHYSICAL_LAYER_UNKNOWN;
  // Any failure, an invalid handle included, is reported as the unknown layer with a success
  // status, not as an error. The type is set again in case the failed call had written to it.
  if (HwxGetSupportedPhysicalLayerType(handle, &type) != HWX_STATUS_SUCCESS)
    type = HWX_PHYSICAL_LAYER_UNKNOWN;
  const CHAR* name = PhyLayerNameOf(type);
  const size_t nameLength = strlen(name);
  // A NULL buffer makes this a length query. The length handed back leaves out the terminator:
  // "SFP Plus CU" gives 11, so the caller must provide 12 bytes.
  if (buffer != nullptr) HwxStringCopySafe(buffer, *length, name, nameLength + 1);
  *length = static_cast<UINT32>(nameLength);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Flash part names.

namespace {

constexpr CHAR kNoFlashName[] = "No FLASH";

// Copies a name with its terminator, bounded by the buffer's size.
void CopyFlashName(CHAR* buffer, UINT32 size, const CHAR* name) {
  HwxStringCopySafe(buffer, size, name, strlen(name) + 1);
}

}  // namespace

HWX_STATUS HwxGetFlashChipIdString(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer, UINT32* Length) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS own =
      _HwxCallSlot<&HWX_NDI_FUNCTION_TABLE::HwxFuncGetFlashChipIdString, kHwxStatusRule>(
          Handle, Buffer, Length);
  // Anything but 0xC86A0003 is the family's own answer and is returned as it stands, errors too.
  // An empty slot, or a family that declines with that status, leads to the generic path below.
  if (own != HWX_STATUS_NOT_IMPLEMENTED) return own;
  UINT16 id = 0;
  HWX_STATUS status = HwxGetFlashChipId(Handle, &id);
  const CHAR* name = nullptr;
  // For a serial part the name comes from the adapter's record, and a missing one is turned into
  // the no-flash status. For other parts the id is looked up, and that lookup supplies both name
  // and status.
  if (status == HWX_STATUS_SUCCESS && Handle->FlashInfo.SerialFlash) {
    name = Handle->FlashInfo.FlashChipInfo.StringName;
    if (name == nullptr) status = HWX_STATUS_NO_FLASH;
  } else if (status == HWX_STATUS_SUCCESS) {
    status = _HwxLookupFlashChipIdAndStatus(id, &name);
  }
  // A name outweighs the status: whenever one was found the call succeeds. *Length is updated only
  // on this path; the failures below leave the caller's size in it.
  if (name != nullptr) {
    CopyFlashName(Buffer, *Length, name);
    *Length = static_cast<UINT32>(strlen(name));
    return HWX_STATUS_SUCCESS;
  }
  if (status == HWX_STATUS_NO_FLASH) CopyFlashName(Buffer, *Length, kNoFlashName);
  // The placeholder texts are written although the call still returns the failure, so a caller can
  // show the buffer either way. The precision of 4 pads the id with zeros: 0x12A prints as
  // "Unknown [012A]".
  if (status == HWX_STATUS_FLASH_ID_UNKNOWN)
    HwxPrintStringFormattedSafe(Buffer, *Length, "Unknown [%-4.4X]", id);
  return status;
}
