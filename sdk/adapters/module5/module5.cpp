// Module 5: the 40G family's entry points and its branding table.
#include "module5/module5.h"

#include <algorithm>
#include <cstring>

#include "allocation_i.h"
#include "branding_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module5/dalv_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4435;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

// Room for any name of the table.
constexpr UINT32 kNameBytes = 128;

// The boards the family's products are sold as.
struct BoardKind {
  // Row puts this pointer, not the text, into the branding table. That holds because the boards
  // below are built from string literals, which live as long as the program.
  const CHAR* name;
  const CHAR* chip;
};
constexpr BoardKind kQsfpDual = {"Varek(R) T401 40 Gigabit QSFP+ Dual Port Server Adapter", "T401"};
constexpr BoardKind kQsfpSingle = {"Varek(R) T401 40 Gigabit QSFP+ Single Port Server Adapter",
                                   "T401"};
constexpr BoardKind kSfpQuad = {"Varek(R) T401 10 Gigabit SFP+ Quad Port Server Adapter", "T401"};
constexpr BoardKind kCopperDual = {"Varek(R) T401 10GBASE-T Dual Port Server Adapter", "T401"};
constexpr BoardKind kQsfpOcp = {"Varek(R) T401 40 Gigabit QSFP+ Dual Port OCP Adapter", "T401"};
// This name and kSecondChip stand for a chip without a known board: they are the `other` entry of
// the devices 0x7401 to 0x7411 and 0x7440 to 0x7448, for a subsystem ID the device's own list does
// not cover.
constexpr BoardKind kFirstChip = {"Varek(R) T401 40 Gigabit Network Connection", "T401"};
constexpr BoardKind kSecondSfp = {"Varek(R) T404 10 Gigabit SFP+ Network Connection", "T404"};
constexpr BoardKind kSecondCopper = {"Varek(R) T404 10GBASE-T Network Connection", "T404"};
constexpr BoardKind kSecondGigabit = {"Varek(R) T404 1000BASE-T Network Connection", "T404"};
constexpr BoardKind kSecondChip = {"Varek(R) T404 Network Connection", "T404"};

// A device's boards by subsystem ID (1, 2, ... in order), then the name of
// any other subsystem.
struct DeviceBoards {
  UINT16 device;
  // Slots a device does not fill are null, as the last two of 0x7440 are. A slot's position gives
  // its subsystem ID, and BuildRows does not count nulls, so a null belongs only at the end; one
  // in the middle would shift the boards after it to lower IDs.
  std::array<const BoardKind*, 5> bySubsystem;
  const BoardKind* other;
};

// The order of the boards differs between devices, so an ID means nothing without its device:
// kQsfpDual is subsystem 1 on 0x7401, 4 on 0x7406 and 2 on 0x7408. A board may also repeat, as
// kCopperDual does for subsystems 1 and 2 of 0x7406. Adding a device or a board changes the row
// count, and MODULE5_BRANDING_ROW_COUNT must change with it.
constexpr std::array kDeviceBoards = {
    DeviceBoards{0x7401, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual, &kQsfpOcp}, &kFirstChip},
    DeviceBoards{0x7402, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual, &kQsfpOcp}, &kFirstChip},
    DeviceBoards{0x7403, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7404, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7405, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7406, {&kCopperDual, &kCopperDual, &kSfpQuad, &kQsfpDual}, &kFirstChip},
    DeviceBoards{0x7407, {&kCopperDual, &kCopperDual, &kSfpQuad, &kQsfpDual}, &kFirstChip},
    DeviceBoards{0x7408, {&kSfpQuad, &kQsfpDual, &kQsfpSingle, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7409, {&kSfpQuad, &kQsfpDual, &kQsfpSingle, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x740A, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual, &kQsfpOcp}, &kFirstChip},
    DeviceBoards{0x740B, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual, &kQsfpOcp}, &kFirstChip},
    DeviceBoards{0x740C, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x740D, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x740E, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x740F, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7410, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7411, {&kQsfpDual, &kQsfpSingle, &kSfpQuad, &kCopperDual}, &kFirstChip},
    DeviceBoards{0x7440, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7441, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7442, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7443, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7444, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7445, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7446, {&kSecondCopper, &kSecondSfp, &kSecondGigabit}, &kSecondChip},
    DeviceBoards{0x7447, {&kSecondGigabit, &kSecondCopper, &kSecondSfp}, &kSecondChip},
    DeviceBoards{0x7448, {&kSecondSfp, &kSecondCopper, &kSecondGigabit}, &kSecondChip},
};

// The values are positional and must follow the field order of the table entry. Every row built
// here belongs to one vendor and leaves the subsystem vendor and both revision fields open, so
// only the device and subsystem IDs tell the rows apart.
constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY Row(UINT16 device, UINT16 subsystem,
                                              const BoardKind& board) {
  return {HWX_MAKER_VENDOR_ID, device,           HWX_ANY_SUBSYSTEM_ID, subsystem,
          HWX_ANY_REVISION_ID, HWX_ANY_REVISION_ID, 0,                  board.name,
          board.chip};
}

// Each device adds one row per filled slot and one for its other subsystems, the same walk
// BuildRows makes. Today that is 4 devices with 6 rows, 13 with 5 and 9 with 4: 24 + 65 + 36 =
// 125.
constexpr size_t CountRows() {
  size_t rows = 0;
  for (const DeviceBoards& device : kDeviceBoards)
    rows += 1 + static_cast<size_t>(std::count_if(device.bySubsystem.begin(),
                                                  device.bySubsystem.end(),
                                                  [](const BoardKind* b) { return b != nullptr; }));
  return rows;
}
// The added 1 is the default row, giving 126. BuildRows writes without a bounds check and relies
// on this: too small a constant would run past the array, too large a one would leave empty rows
// after the default.
static_assert(CountRows() + 1 == MODULE5_BRANDING_ROW_COUNT, "one row per board and device");

// The rows of each device: its boards by subsystem, then its other
// subsystems; the default row last.
constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE5_BRANDING_ROW_COUNT> BuildRows() {
  std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE5_BRANDING_ROW_COUNT> rows{};
  size_t next = 0;
  for (const DeviceBoards& device : kDeviceBoards) {
    // The ID restarts at 1 for each device and advances only when a row is written.
    UINT16 subsystem = 1;
    for (const BoardKind* board : device.bySubsystem)
      if (board != nullptr) rows[next++] = Row(device.device, subsystem++, *board);
    // The open row comes after the device's exact ones, so a search from the top meets a matching
    // subsystem first. For 0x7440 that means rows for subsystems 1, 2 and 3, then this one.
    rows[next++] = Row(device.device, HWX_ANY_SUBSYSTEM_ID, *device.other);
  }
  // By now next is 125, the last index of the array.
  rows[next] = {0xFFFF, 0xFFFF, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_REVISION_ID,
                HWX_ANY_REVISION_ID, 0, HWX_UNKNOWN_DEVICE_NAME, ""};
  return rows;
}

// The family's rule of the name's copy: the buffer always ends with a
// terminator, so a buffer exactly as long as the name holds all but its last
// character and still answers 0; only a shorter one answers "not enough
// space". A length of 0 leaves the buffer alone (its terminator would land
// before the buffer).
HWX_STATUS CopyName(const CHAR* name, CHAR* buffer, UINT32* length) {
  if (buffer == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The caller's size has to be read before the same variable takes the name's length, which is
  // reported on the short-buffer answers as well. That length does not count the terminator.
  const UINT32 size = *length;
  const UINT32 needed = static_cast<UINT32>(std::strlen(name));
  *length = needed;
  if (size == 0) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // For the four characters of "T401", a size of 10 copies all 4 and answers success, a size of 4
  // copies "T40" and still answers success, and a size of 3 copies "T4" and answers "not enough
  // space".
  const UINT32 copied = std::min(needed, size - 1);
  std::memcpy(buffer, name, copied);
  buffer[copied] = '\0';
  // This writes the last byte of the stated size even when the name ended long before, so the
  // buffer must really be as long as *length said.
  buffer[size - 1] = '\0';
  return size < needed ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

}  // namespace

// The initializer is a constant expression, so the table is ready before any code runs that
// initializes other globals. The extern declaration in module5.h gives this const object its
// external linkage.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE5_BRANDING_ROW_COUNT>
    Global_Module5AdapterLookupTable = BuildRows();

BOOLEAN HwxIsActiveModule5() { return TRUE; }

UINT32 HwxGetValidityCodeModule5() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule5() { return HWX_STATUS_SUCCESS; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule5(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsSupportedDeviceModule5(const HWX_DEVICE_LOCATION* location) {
  return _HwxIsLocationSupportedByTest(location, _HwxIsVorDalvDevice);
}

BOOLEAN _HwxIsSupportedDeviceModule5FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  return _HwxIsVendorInfoSupportedByTest(vendorInfo, _HwxIsVorDalvDevice);
}

HWX_STATUS _HwxGetMacTypeFromPciModule5(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  *macType = 0;
  // The result has already been set to 0, so macType must not be null, and 0 is what the caller
  // sees after any failure below.
  HwxScopedArray<PCI_DEVICE> pci = _HwxAllocateArray<PCI_DEVICE>(1, __FILE__, __LINE__);
  // A failed allocation answers with the same code as a missing location, so this status does not
  // prove that the slot was wrong.
  if (location == nullptr || pci == nullptr) return HWX_STATUS_INVALID_PCI_SLOT;
  // PCI_DEVICE is filled as a plain run of 16 dwords, that is 64 bytes, so its layout has to match
  // configuration space from offset 0.
  const HWX_STATUS status =
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  if (status == HWX_STATUS_SUCCESS) *macType = _HwxDalvGetMacTypeFromPci(pci.get());
  return status;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule5(const HWX_DEVICE_LOCATION* location) {
  HWX_DEVICE device{};
  // The null test must come first because the call dereferences the location. A device whose
  // record cannot be read answers FALSE, just like one without the feature.
  if (location == nullptr || HwxGetDeviceInformation(*location, &device) != HWX_STATUS_SUCCESS)
    return FALSE;
  return _HwxDalvIsAnvmDevice(device.DeviceId);
}

HWX_STATUS _HwxGetDeviceBrandingStringModule5FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  // Only the vendor record is checked here. Unlike the lookup by location, this path does not ask
  // whether the device belongs to the family; the null checks of buffer and length are left to
  // CopyName.
  if (vendorInfo == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return CopyName(_HwxLookupBrandingString(vendorInfo, nullptr, Global_Module5AdapterLookupTable),
                  buffer, length);
}

HWX_STATUS HwxGetDeviceBrandingStringModule5(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  if (!HwxIsSupportedDeviceModule5(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // The shared lookup finds the location's name; the family's own rule
  // copies it.
  CHAR name[kNameBytes] = {};
  // The longest board name has 57 characters, so the local buffer takes any of them whole. The cut
  // to the caller's size happens once, in CopyName, and a null buffer or length is refused only
  // there.
  UINT32 size = sizeof name;
  const HWX_STATUS status = _HwxGetDeviceBrandingStringFromModuleTable(
      location, name, &size, Global_Module5AdapterLookupTable);
  if (status != HWX_STATUS_SUCCESS) return status;
  return CopyName(name, buffer, length);
}

HWX_STATUS HwxInitializeAdapterModule5(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (!HwxIsSupportedDeviceModule5(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // The initializer takes a non-const record, so the const is cast off here. This entry point
  // passes the record, the handle and the flags on without checking them.
  return _HwxDalvInitializeAdapter(location, const_cast<HWX_DEVICE*>(device), handle, initFlags);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface first.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry5 = {HWX_MODULE_ROW(5), kValidityCode, 0};
