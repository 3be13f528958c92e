// Module 0: the 1G family's entry points, the library MAC type of a PCI
// header, and the branding table.
#include "module0/module0.h"

#include <algorithm>
#include <array>

#include "allocation_i.h"
#include "branding_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxpci.h"
#include "hwbus_i.h"
#include "hwxmoduletable_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_devices.h"
#include "module0/tavi_i.h"
#include "module0/tavi_virt.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4430;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

// Allocates one record as an array of one, so that the scoped array owns it and frees it on every
// return path. Callers must test for null. The file and line passed on are those of this helper,
// not of its caller.
template <typename Record>
HwxScopedArray<Record> AllocateRecord() {
  return _HwxAllocateArray<Record>(1, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Branding: each shared-code type has a label and its boards; every device
// gets a row per board of its type (subsystem: the maker, the board's place
// from 1), then a row of its own for any board; the default row comes last.

struct BrandingType {
  gorv_mac_type Type;
  const CHAR* Label;
  UINT32 Boards;  // how many of the kind's board names
  // Must hold at least Boards names. It is null for the virtual functions, which have no boards,
  // and GenericKind reads that null as their mark.
  const CHAR* const* Kind;
};

// A name's place in these lists also sets its subsystem device ID (index 0 becomes 1), so
// reordering a list gives boards other names. A type uses just the leading Boards entries: one
// with a count of 1 and kDesktopBoards gets "Desktop Adapter" alone.
constexpr const CHAR* kServerBoards[] = {"Server Adapter", "Dual Port Server Adapter",
                                         "Quad Port Server Adapter"};
constexpr const CHAR* kDesktopBoards[] = {"Desktop Adapter", "Server Adapter"};
constexpr const CHAR* kSinglePortBoards[] = {"Server Adapter", "Desktop Adapter"};
constexpr const CHAR* kChipsetBoards[] = {"Desktop Network Connection"};
constexpr const CHAR* kPciBoards[] = {"Server Adapter", "Desktop Adapter"};

// Rows are found by type, so their order does not matter. Revisions may share a label and still
// differ in boards: T106 has one, T106_rev_3 has two.
constexpr std::array<BrandingType, gorv_num_macs - 1> kBrandingTypes = {{
    {gorv_T103, "T103", 1, kPciBoards},
    {gorv_T104, "T104", 1, kPciBoards},
    {gorv_T105, "T105", 1, kPciBoards},
    {gorv_T101, "T101", 1, kPciBoards},
    {gorv_T106, "T106", 1, kPciBoards},
    {gorv_T106_rev_3, "T106", 2, kPciBoards},
    {gorv_T107, "T107", 2, kPciBoards},
    {gorv_T107_rev_3, "T107", 1, kPciBoards},
    {gorv_T102, "T102", 1, kPciBoards},
    {gorv_T102_rev_2, "T102", 1, kPciBoards},
    {gorv_T108, "T108", 1, kPciBoards},
    {gorv_T108_rev_2, "T108", 1, kPciBoards},
    {gorv_T111, "T111", 1, kDesktopBoards},
    {gorv_T112, "T112", 1, kDesktopBoards},
    {gorv_T113, "T113", 1, kDesktopBoards},
    {gorv_T114, "T114", 1, kDesktopBoards},
    {gorv_T115, "T115", 1, kDesktopBoards},
    {gorv_t130lan, "T130", 1, kDesktopBoards},
    {gorv_jsh4lan, "JSH4", 1, kChipsetBoards},
    {gorv_jsh5lan, "JSH5", 1, kChipsetBoards},
    {gorv_jsh6lan, "JSH6", 1, kChipsetBoards},
    {gorv_vnqlan, "VNQ", 1, kChipsetBoards},
    {gorv_vnq7lan, "VNQ7", 1, kChipsetBoards},
    {gorv_vnq_wkr, "VNQ WKR", 1, kChipsetBoards},
    {gorv_vnq_wks, "VNQ WKS", 1, kChipsetBoards},
    {gorv_T121, "T121", 3, kServerBoards},
    {gorv_T122, "T122", 3, kServerBoards},
    {gorv_T123, "T123", 3, kServerBoards},
    {gorv_t124, "T124", 3, kServerBoards},
    {gorv_t125, "T125", 3, kServerBoards},
    {gorv_t126, "T126", 2, kSinglePortBoards},
    {gorv_t127, "T127", 2, kSinglePortBoards},
    {gorv_vfadapt, "T122 VF", 0, nullptr},
    {gorv_vfadapt_t124, "T124 VF", 0, nullptr},
}};

// Expects a row for the type, as it dereferences the search result without a test. The tables
// below call it at compile time, so a listed device whose type has no row stops the build there.
constexpr const BrandingType& BrandingOf(gorv_mac_type type) {
  return *std::find_if(kBrandingTypes.begin(), kBrandingTypes.end(),
                       [&](const BrandingType& row) { return row.Type == type; });
}

// Counts board rows per device, not per type: two devices of a type with three boards add six.
constexpr UINT32 kBoardRows = [] {
  UINT32 rows = 0;
  for (const gorv_device& device : gorv_device_list) rows += BrandingOf(device.mac_type).Boards;
  return rows;
}();
// Each device adds one generic row to its board rows, so a T121 device takes 3 + 1 = 4 rows and a
// virtual function takes 1.
constexpr UINT32 kNamedRows = kBoardRows + GORV_DEVICE_COUNT;
// The extra one is the default row. A new device or a changed board count alters the sum, so
// MODULE0_BRANDING_ROW_COUNT has to change with it.
static_assert(kNamedRows + 1 == MODULE0_BRANDING_ROW_COUNT);

// Includes the terminating zero, so a name may have at most 63 characters. The longest now,
// "Varek(R) Gigabit VNQ WKR Desktop Network Connection", has 51.
constexpr size_t kNameBytes = 64;
using Name = std::array<CHAR, kNameBytes>;

// "Varek(R) Gigabit <label> <what>", built at compile time.
constexpr Name MakeName(const CHAR* label, const CHAR* what) {
  // The array starts out zeroed and the copy below adds no terminator, so the zero after the text
  // is one of those left over. Writing through at() makes a name that overruns the array a compile
  // error.
  Name name{};
  size_t at = 0;
  for (const CHAR* part : {"Varek(R) Gigabit ", label, " ", what})
    for (const CHAR* c = part; *c != 0; ++c) name.at(at++) = *c;
  return name;
}

constexpr const CHAR* GenericKind(const BrandingType& type) {
  return type.Kind == nullptr ? "Virtual Function" : "Network Connection";
}

// The names in row order: the board rows, then a row per device.
constexpr std::array<Name, kNamedRows> kNames = [] {
  // Both passes must visit devices and boards in the same order as BrandingTable, which picks each
  // name by its row number alone. A change to one loop without the other would pair devices with
  // the wrong names.
  std::array<Name, kNamedRows> names{};
  UINT32 row = 0;
  for (const gorv_device& device : gorv_device_list) {
    const BrandingType& type = BrandingOf(device.mac_type);
    for (UINT32 board = 0; board < type.Boards; ++board)
      names.at(row++) = MakeName(type.Label, type.Kind[board]);
  }
  for (const gorv_device& device : gorv_device_list) {
    const BrandingType& type = BrandingOf(device.mac_type);
    names.at(row++) = MakeName(type.Label, GenericKind(type));
  }
  return names;
}();

constexpr CHAR kDefaultName[] = "Varek(R) Gigabit Network Connection";

// Fills in what the device rows share, the maker's vendor ID and any revision, and leaves the
// device, subsystem, name and label to the caller. The name is kept as a pointer, so it must
// outlive the table; kNames does, being static.
constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY Row(UINT16 device, UINT16 subVendor, UINT16 subDevice,
                                              const CHAR* name, const CHAR* label) {
  return {HWX_MAKER_VENDOR_ID, device, subVendor, subDevice, HWX_ANY_REVISION_ID, 0, 0, name,
          label};
}

constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE0_BRANDING_ROW_COUNT> BrandingTable() {
  std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE0_BRANDING_ROW_COUNT> table{};
  UINT32 row = 0;
  for (const gorv_device& device : gorv_device_list) {
    const BrandingType& type = BrandingOf(device.mac_type);
    // row advances with board and is not reset between devices, which keeps it in step with
    // kNames. The third board of a type, index 2, is stored under subsystem device 3.
    for (UINT32 board = 0; board < type.Boards; ++board, ++row)
      table.at(row) = Row(device.device_id, HWX_MAKER_VENDOR_ID, static_cast<UINT16>(board + 1),
                          kNames.at(row).data(), type.Label);
  }
  // row carries on from the first pass, so the generic rows start at index kBoardRows, where
  // kNames has its generic names as well.
  for (const gorv_device& device : gorv_device_list) {
    const BrandingType& type = BrandingOf(device.mac_type);
    table.at(row) = Row(device.device_id, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID,
                        kNames.at(row).data(), type.Label);
    ++row;
  }
  // row now equals kNamedRows, the table's last index by the static_assert above. The default name
  // stands apart from kNames, which has no entry for this row.
  table.at(row) = {0xFFFF, 0xFFFF, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID,
                   HWX_ANY_REVISION_ID, 0, 0, kDefaultName, ""};
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables.

constinit const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE0_BRANDING_ROW_COUNT>
    Global_Module0AdapterLookupTable = BrandingTable();

// ---------------------------------------------------------------------------
// The library MAC type of a header.

BOOLEAN HwxIsQor1000Device(const PCI_DEVICE* Pci) {
  // The order matters: the null test guards the vendor ID, and the device lookup runs just for the
  // maker's own vendor ID. A device of that vendor that the lookup does not know is still turned
  // down.
  return Pci != nullptr && Pci->VendorId == HWX_MAKER_VENDOR_ID &&
                 _HwxTaviGetMacIdFromPci(Pci, nullptr) != HWX_MAC_TYPE_TAVI_UNKNOWN
             ? TRUE
             : FALSE;
}

BOOLEAN _HwxTaviVirtIsVirtualDevice(const HWX_DEVICE_LOCATION* Location) {
  // The Vf fields are read after the location has proved to be of the library's own form. The test
  // does not look at which module the function belongs to.
  return HwxIsDeviceLocationAHwxDeviceLocation(Location) && Location->Vf.IsVirtualDevice == 1;
}

// ---------------------------------------------------------------------------
// Entry points.

BOOLEAN HwxIsActiveModule0() { return TRUE; }

UINT32 HwxGetValidityCodeModule0() { return kValidityCode; }

// The family's virtual functions are found through their parent.
HWX_STATUS HwxModuleScanForVirtualDevicesModule0() { return HWX_STATUS_SUCCESS; }

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule0(const HWX_DEVICE_LOCATION*) { return FALSE; }

// Passes the location on without a support check, unlike the branding and initialisation entries
// below.
HWX_STATUS HwxModuleGetDeviceInformationModule0(HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  return _HwxTaviGetVirtualDeviceInformation(location, device);
}

HWX_STATUS _HwxGetDeviceBrandingStringModule0FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module0AdapterLookupTable);
}

HWX_STATUS _HwxGetMacTypeFromPciModule0(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  *macType = HWX_MAC_TYPE_TAVI_UNKNOWN;
  // The result was set to unknown before this test, so every failure leaves a defined type behind;
  // macType itself must therefore not be null.
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  // A failed allocation is reported with the same status as a bad slot, so a caller cannot tell
  // the two apart by it.
  if (pci == nullptr) return HWX_STATUS_INVALID_PCI_SLOT;
  const HWX_STATUS status =
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  // Success means that the header was read, not that the device is known: the type can still be
  // HWX_MAC_TYPE_TAVI_UNKNOWN, so callers have to check both.
  if (status == HWX_STATUS_SUCCESS) *macType = _HwxTaviGetMacIdFromPci(pci.get(), nullptr);
  return status;
}

BOOLEAN _HwxIsSupportedDeviceModule0FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  if (pci == nullptr) return FALSE;
  // The vendor information is put into the form of a PCI header, so this route ends in the same
  // test as a header read from a device. vendorInfo is dereferenced here and must not be null.
  _HwxTaviCopyVendorInfo(*vendorInfo, pci.get());
  return HwxIsQor1000Device(pci.get());
}

BOOLEAN HwxIsSupportedDeviceModule0(const HWX_DEVICE_LOCATION* location) {
  // Both records are allocated before the arguments are looked at; the scoped arrays free
  // whichever was obtained when the test below returns.
  HwxScopedArray<HWX_DEVICE> device = AllocateRecord<HWX_DEVICE>();
  HwxScopedArray<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  if (location == nullptr || device == nullptr || pci == nullptr) return FALSE;
  // The library's own locations go through the device information, from which a PCI header is
  // rebuilt; other locations have their configuration dwords read directly. Either way pci feeds
  // the same test at the end, except for a virtual function, which is answered from its location
  // without reading a header.
  if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
    // A virtual function belongs to the module that its location names.
    if (location->Vf.IsVirtualDevice == 1) return location->Vf.SupportedModule == 0;
    if (HwxGetDeviceInformation(*location, device.get()) == HWX_STATUS_SUCCESS)
      _HwxGetPciDeviceFromHwxDevice(device.get(), pci.get());
  } else {
    HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  }
  return HwxIsQor1000Device(pci.get());
}

HWX_STATUS HwxGetDeviceBrandingStringModule0(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  // This check also turns away a null location, before the table lookup receives it.
  if (!HwxIsSupportedDeviceModule0(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module0AdapterLookupTable);
}

HWX_STATUS HwxInitializeAdapterModule0(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  // Must come before the virtual device test below, which would accept a virtual function of any
  // module; this check has already refused those whose SupportedModule is not 0.
  if (!HwxIsSupportedDeviceModule0(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // Both initialisers take a pointer to a record that is not const, so the qualifier is dropped
  // here. The caller's record should therefore be an object that may be modified.
  auto* record = const_cast<HWX_DEVICE*>(device);
  if (_HwxTaviVirtIsVirtualDevice(&location))
    return _HwxTaviVirtInitializeAdapter(location, record, handle, initFlags);
  return _HwxTaviInitializeAdapter(location, record, handle, initFlags);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface sixth.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry0 = {HWX_MODULE_ROW(0), kValidityCode, 5};
