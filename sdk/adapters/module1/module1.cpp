// Module 1: the 10/100 family's entry points, its branding table and the
// family test that tells its devices.
#include "module1/module1.h"

#include <array>

#include "branding_i.h"
#include "hwbus_i.h"
#include "adapters_i.h"
#include "allocation_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module1/pelo_devices.h"
#include "module1/pelo_i.h"
#include "os_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4431;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

// A zero-filled work record on the library's heap, freed with its holder;
// an empty holder when it cannot be allocated.
template <typename Record>
HwxScopedArray<Record> AllocateRecord() {
  // The count of 1 means callers reach the record either through get() or as element 0. The file
  // and line passed along are this helper's own, whichever caller asks.
  return _HwxAllocateArray<Record>(1, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Branding: the names by generation (0: the stand-alone controllers), each
// with its generic name and the names of the maker's boards, whose subsystem
// device IDs are the board's place in the list from 1 (subsystem vendor: the
// maker). Every device gets a row per board of its generation, then a row of
// its own for any board; the default row comes last.

constexpr UINT32 kBoardsPerGeneration = 6;
// The names must fill Boards from the front without gaps. BoardCount counts the non-null entries
// and BrandingTable then walks that many from index 0, so a null in the middle would give a row
// without a name and drop the last board.
struct BrandingGeneration {
  // Compared with the JshVersion of the device table to pick a device's names.
  UINT32 Generation;
  const CHAR* Generic;
  std::array<const CHAR*, kBoardsPerGeneration> Boards;  // NULL: no further board
};

// The row for generation 0 must stay first, because BrandingOf falls back to it. Adding or
// removing a board name changes the rows of every device of that generation, so
// MODULE1_BRANDING_ROW_COUNT has to change with it.
constexpr std::array<BrandingGeneration, 7> kBranding = {{
    {0,
     "Varek(R) Pelo 10/100 Network Adapter",
     {"Varek(R) Pelo 10/100 Server Adapter", "Varek(R) Pelo 10/100 Desktop Adapter",
      "Varek(R) Pelo 10/100 Mobile Adapter", "Varek(R) Pelo 10/100 Dual Port Server Adapter",
      "Varek(R) Pelo 10/100 Mini-PCI Combination Adapter", nullptr}},
    {2,
     "Varek(R) Pelo J2 10/100 Network Connection",
     {"Varek(R) Pelo J2 10/100 Desktop Network Connection",
      "Varek(R) Pelo J2 10/100 Mobile Network Connection",
      "Varek(R) Pelo J2 10/100 Server Network Connection",
      "Varek(R) Pelo J2 10/100 Embedded Network Connection",
      "Varek(R) Pelo J2 10/100 Workstation Network Connection", nullptr}},
    {3,
     "Varek(R) Pelo J3 10/100 Network Connection",
     {"Varek(R) Pelo J3 10/100 Desktop Network Connection",
      "Varek(R) Pelo J3 10/100 Mobile Network Connection",
      "Varek(R) Pelo J3 10/100 Server Network Connection",
      "Varek(R) Pelo J3 10/100 Embedded Network Connection",
      "Varek(R) Pelo J3 10/100 Workstation Network Connection", nullptr}},
    {4,
     "Varek(R) Pelo J4 10/100 Network Connection",
     {"Varek(R) Pelo J4 10/100 Desktop Network Connection",
      "Varek(R) Pelo J4 10/100 Mobile Network Connection",
      "Varek(R) Pelo J4 10/100 Server Network Connection",
      "Varek(R) Pelo J4 10/100 Embedded Network Connection",
      "Varek(R) Pelo J4 10/100 Workstation Network Connection", nullptr}},
    {5,
     "Varek(R) Pelo J5 10/100 Network Connection",
     {"Varek(R) Pelo J5 10/100 Desktop Network Connection",
      "Varek(R) Pelo J5 10/100 Mobile Network Connection",
      "Varek(R) Pelo J5 10/100 Server Network Connection",
      "Varek(R) Pelo J5 10/100 Embedded Network Connection",
      "Varek(R) Pelo J5 10/100 Workstation Network Connection", nullptr}},
    {6,
     "Varek(R) Pelo J6 10/100 Network Connection",
     {"Varek(R) Pelo J6 10/100 Desktop Network Connection",
      "Varek(R) Pelo J6 10/100 Mobile Network Connection",
      "Varek(R) Pelo J6 10/100 Server Network Connection",
      "Varek(R) Pelo J6 10/100 Embedded Network Connection",
      "Varek(R) Pelo J6 10/100 Workstation Network Connection", nullptr}},
    {7,
     "Varek(R) Pelo J7 10/100 Network Connection",
     {"Varek(R) Pelo J7 10/100 Desktop Network Connection",
      "Varek(R) Pelo J7 10/100 Mobile Network Connection",
      "Varek(R) Pelo J7 10/100 Server Network Connection",
      "Varek(R) Pelo J7 10/100 Embedded Network Connection",
      "Varek(R) Pelo J7 10/100 Workstation Network Connection",
      "Varek(R) Pelo J7 10/100 Ultra Mobile Network Connection"}},
}};
constexpr CHAR kDefaultName[] = "Varek(R) Pelo 10/100 Network Connection";
constexpr CHAR kMacTypeName[] = "Pelo";

// A generation without a row of its own gets the names of the stand-alone controllers: 1, for
// example, matches nothing in the list and returns kBranding[0]. The reference stays valid because
// the table has static storage.
constexpr const BrandingGeneration& BrandingOf(UINT32 generation) {
  for (const BrandingGeneration& row : kBranding)
    if (row.Generation == generation) return row;
  return kBranding[0];
}

// Gives 5 for generation 0, whose sixth slot is null, and 6 for generation 7, whose slots are all
// filled.
constexpr UINT32 BoardCount(const BrandingGeneration& generation) {
  UINT32 count = 0;
  for (const CHAR* board : generation.Boards) count += board != nullptr ? 1 : 0;
  return count;
}

// Fixes what the device rows share: the maker as vendor, any revision and the family's MAC type
// name. Only the device, the subsystem pair and the name vary.
constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY Row(UINT16 device, UINT16 subVendor, UINT16 subDevice,
                                              const CHAR* name) {
  return {HWX_MAKER_VENDOR_ID, device, subVendor, subDevice, HWX_ANY_REVISION_ID, 0, 0, name,
          kMacTypeName};
}

// A device takes one row per board plus one generic row, and the default row adds one more: a
// device of generation 2 and one of generation 7 would need 5 + 6 + 2 + 1 = 14 rows. The declared
// row count must equal this sum for the real device table. With too small a count the compile-time
// evaluation fails; with too large a one, zero-filled rows remain after the default row.
constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE1_BRANDING_ROW_COUNT> BrandingTable() {
  std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE1_BRANDING_ROW_COUNT> table{};
  // One cursor runs through both loops and the default row, so each part starts where the one
  // before it ended.
  UINT32 row = 0;
  for (const PELO_JSH_LOOKUP_TABLE_ENTRY& device : Global_PeloJshLookupTable) {
    const BrandingGeneration& names = BrandingOf(device.JshVersion);
    // Subsystem IDs start at 1 while the index starts at 0: for generation 2, index 0 is the
    // desktop board with ID 1 and index 4 the workstation board with ID 5. Reordering the names
    // would therefore give boards each other's names.
    for (UINT32 board = 0; board < BoardCount(names); ++board)
      table[row++] = Row(device.DeviceId, HWX_MAKER_VENDOR_ID, static_cast<UINT16>(board + 1),
                         names.Boards[board]);
  }
  // A second pass keeps the rows for any board behind all the exact ones, so a search that stops
  // at its first match from the top meets the board's own name before the generic one.
  for (const PELO_JSH_LOOKUP_TABLE_ENTRY& device : Global_PeloJshLookupTable)
    table[row++] = Row(device.DeviceId, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID,
                       BrandingOf(device.JshVersion).Generic);
  table[row] = {0xFFFF, 0xFFFF, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_REVISION_ID,
                0, 0, kDefaultName, ""};
  return table;
}

}  // namespace

// constinit forces the table to be built at compile time, so it is complete before any start-up
// code runs. The extern declaration in the header gives this const object external linkage.
constinit const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE1_BRANDING_ROW_COUNT>
    Global_Module1AdapterLookupTable = BrandingTable();

// The vendor is compared first, so the device table is searched only for the maker's devices. Pci
// must not be null. A record left zero-filled fails here as long as the maker's ID is not 0.
BOOLEAN HwxIsQor100Device(const PCI_DEVICE* Pci) {
  return Pci->VendorId == HWX_MAKER_VENDOR_ID && _HwxPeloLookupDeviceIdInfo(Pci->DeviceId, nullptr)
             ? TRUE
             : FALSE;
}

// ---------------------------------------------------------------------------
// Entry points.

BOOLEAN HwxIsActiveModule1() { return TRUE; }

// Must return the same value that the registry entry at the end carries, hence the shared
// constant.
UINT32 HwxGetValidityCodeModule1() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule1() { return HWX_STATUS_SUCCESS; }

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule1(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule1(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

// No family test comes first, unlike in HwxGetDeviceBrandingStringModule1: the IDs go straight to
// the table search.
HWX_STATUS _HwxGetDeviceBrandingStringModule1FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module1AdapterLookupTable);
}

HWX_STATUS _HwxGetMacTypeFromPciModule1(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  *macType = 0;
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  if (pci == nullptr) return HWX_STATUS_INVALID_PCI_SLOT;
  // Sixteen dwords are 64 bytes, the standard PCI configuration header, read straight over the
  // record. PCI_DEVICE must therefore be at least that large and follow the header's layout.
  const HWX_STATUS status =
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  // The output was cleared on entry, so after any failure the caller finds 0 in it.
  if (status != HWX_STATUS_SUCCESS) return status;
  *macType = _HwxPeloPciMacType(pci[0].DeviceId, pci[0].RevisionId);
  // Success says only that the configuration was read; the device is not tested for belonging to
  // the family.
  return HWX_STATUS_SUCCESS;
}

// Answers from IDs the caller already holds, without touching the hardware, by putting them into a
// record for the common family test. vendorInfo must not be null.
BOOLEAN _HwxIsSupportedDeviceModule1FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  if (pci == nullptr) return FALSE;
  pci[0].VendorId = vendorInfo->Vendor;
  pci[0].DeviceId = vendorInfo->Device;
  pci[0].RevisionId = vendorInfo->Revision;
  pci[0].SubsystemVendorId = vendorInfo->SubVendor;
  pci[0].SubsystemId = vendorInfo->SubDevice;
  return HwxIsQor100Device(pci.get());
}

BOOLEAN HwxIsSupportedDeviceModule1(const HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) return FALSE;
  HwxScopedArray<HWX_DEVICE> device = AllocateRecord<HWX_DEVICE>();
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  // A failed allocation gives the same answer as a foreign device.
  if (device == nullptr || pci == nullptr) return FALSE;
  if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
    // If the lookup fails, pci stays zero-filled and goes to the family test in that state.
    if (HwxGetDeviceInformation(*location, device.get()) == HWX_STATUS_SUCCESS)
      _HwxGetPciDeviceFromHwxDevice(device.get(), pci.get());
  } else {
    HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  }
  return HwxIsQor100Device(pci.get());
}

HWX_STATUS HwxGetDeviceBrandingStringModule1(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  // The test also turns away a null location, so the table search below always gets a real one.
  if (!HwxIsSupportedDeviceModule1(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module1AdapterLookupTable);
}

HWX_STATUS HwxInitializeAdapterModule1(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  // The test looks at the location alone, not at the caller's device record. On refusal the handle
  // is left unwritten.
  if (!HwxIsSupportedDeviceModule1(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // The family's initializer takes a non-const record, so the const of the module contract is cast
  // away here.
  return _HwxPeloInitializeAdapter(location, const_cast<HWX_DEVICE*>(device), handle, initFlags);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface fourth.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry1 = {HWX_MODULE_ROW(1), kValidityCode, 3};
