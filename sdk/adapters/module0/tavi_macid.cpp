// Module 0's library MAC type of a PCI header: the shared code's type of the
// header's identity and the library type of each shared-code type, below the
// entry file and the life cycles that type an adapter.
#include "module0/module0.h"

#include <array>
#include <utility>

#include "allocation_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxpci.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_i.h"

namespace {

// The shared code types only the device ids in its own ranges, so an id is swapped here before it
// gets there: 0x1C1F goes on as 0x1C10, while an id without a row passes unchanged.
UINT16 ReplacedDeviceId(UINT16 device) {
  for (const TAVI_DEVICE_ID_REPLACEMENT& row : Global_TaviDeviceIdReplacements)
    if (row.Device == device) return row.TypedAs;
  return device;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables.

constinit const std::array<HWX_MAC_TYPE, gorv_num_macs> Global_TaviLibraryMacTypes = [] {
  // Value-initialised, so a shared type without a row below keeps the zero value of HWX_MAC_TYPE,
  // and the lookup returns that as it is.
  std::array<HWX_MAC_TYPE, gorv_num_macs> types{};
  // Several shared types may share one library type: gorv_T106, gorv_T107 and their rev_3 forms
  // all give T106, so the mapping cannot be turned round. If a shared type appears twice, the
  // later row wins.
  constexpr std::pair<gorv_mac_type, HWX_MAC_TYPE> rows[] = {
      {gorv_T103, HWX_MAC_TYPE_TAVI_T103},         {gorv_T104, HWX_MAC_TYPE_TAVI_T104},
      {gorv_T105, HWX_MAC_TYPE_TAVI_T105},         {gorv_T101, HWX_MAC_TYPE_TAVI_T101},
      {gorv_T106, HWX_MAC_TYPE_TAVI_T106},         {gorv_T106_rev_3, HWX_MAC_TYPE_TAVI_T106},
      {gorv_T107, HWX_MAC_TYPE_TAVI_T106},         {gorv_T107_rev_3, HWX_MAC_TYPE_TAVI_T106},
      {gorv_T102, HWX_MAC_TYPE_TAVI_T102},         {gorv_T102_rev_2, HWX_MAC_TYPE_TAVI_T102},
      {gorv_T108, HWX_MAC_TYPE_TAVI_T108},         {gorv_T108_rev_2, HWX_MAC_TYPE_TAVI_T108},
      {gorv_T111, HWX_MAC_TYPE_TAVI_T111},         {gorv_T112, HWX_MAC_TYPE_TAVI_T111},
      {gorv_T113, HWX_MAC_TYPE_TAVI_T113},         {gorv_T114, HWX_MAC_TYPE_TAVI_T114},
      {gorv_T115, HWX_MAC_TYPE_TAVI_T114},         {gorv_t130lan, HWX_MAC_TYPE_TAVI_T130},
      {gorv_jsh4lan, HWX_MAC_TYPE_TAVI_JSH4},      {gorv_jsh5lan, HWX_MAC_TYPE_TAVI_JSH5},
      {gorv_jsh6lan, HWX_MAC_TYPE_TAVI_JSH6},      {gorv_vnqlan, HWX_MAC_TYPE_TAVI_VNQ},
      {gorv_vnq7lan, HWX_MAC_TYPE_TAVI_VNQ7},      {gorv_vnq_wkr, HWX_MAC_TYPE_TAVI_VNQ_WKR},
      {gorv_vnq_wks, HWX_MAC_TYPE_TAVI_VNQ_WKS},   {gorv_T121, HWX_MAC_TYPE_TAVI_T121},
      {gorv_T122, HWX_MAC_TYPE_TAVI_T122},         {gorv_vfadapt, HWX_MAC_TYPE_TAVI_T122_VF},
      {gorv_T123, HWX_MAC_TYPE_TAVI_T123},         {gorv_t124, HWX_MAC_TYPE_TAVI_T124},
      {gorv_t125, HWX_MAC_TYPE_TAVI_T125},         {gorv_vfadapt_t124, HWX_MAC_TYPE_TAVI_T125},
      {gorv_t126, HWX_MAC_TYPE_TAVI_T126},         {gorv_t127, HWX_MAC_TYPE_TAVI_T127},
  };
  // at() makes an index outside the array a compile error, since constinit forces this to run at
  // compile time.
  for (const auto& [shared, library] : rows) types.at(shared) = library;
  return types;
}();

// Outside the shared code's ranges: a chipset part typed as the first jsh5
// and a server part typed as the first T121.
constinit const std::array<TAVI_DEVICE_ID_REPLACEMENT, 2> Global_TaviDeviceIdReplacements = {{
    {0x1C1F, 0x1C10},
    {0x1B07, 0x1B00},
}};

// ---------------------------------------------------------------------------
// The library MAC type of a header.

void _HwxTaviCopyVendorInfo(const HWX_ADAPTER_VENDOR_INFO& info, PCI_DEVICE* pci) {
  // Only these five identity fields are written; the caller clears the rest of the structure
  // first.
  pci->VendorId = info.Vendor;
  pci->DeviceId = info.Device;
  pci->RevisionId = info.Revision;
  pci->SubsystemVendorId = info.SubVendor;
  pci->SubsystemId = info.SubDevice;
}

// Loads the header's identity into Hw, lets the shared code derive mac.type from it, then
// translates that type through the table. A caller's Hw keeps the identity, with the replaced
// device id, and the derived type; with a null Hw the work is done in a temporary.
HWX_MAC_TYPE _HwxTaviGetMacIdFromPci(const PCI_DEVICE* Pci, gorv_hw* Hw) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxTaviGetMacIdFromPci\n");
  HwxScopedArray<gorv_hw> temporary;
  if (Hw == nullptr) {
    temporary = _HwxAllocateArray<gorv_hw>(1, __FILE__, __LINE__);
    if (temporary == nullptr) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, "Failed to allocate memory\n");
      return HWX_MAC_TYPE_TAVI_UNKNOWN;
    }
    // Hw only borrows the temporary, which is declared outside this block so that it lives until
    // the return.
    Hw = temporary.get();
  }
  Hw->device_id = ReplacedDeviceId(Pci->DeviceId);
  Hw->revision_id = Pci->RevisionId;
  Hw->vendor_id = Pci->VendorId;
  Hw->subsystem_device_id = Pci->SubsystemId;
  Hw->subsystem_vendor_id = Pci->SubsystemVendorId;
  // Needs the identity fields above already filled in, as they are what it types the part from.
  gorv_set_mac_type(Hw);
  // The bound protects the array index: gorv_num_macs is the array's size, so that value or a
  // higher one gives the unknown type.
  return Hw->mac.type < gorv_num_macs ? Global_TaviLibraryMacTypes[Hw->mac.type]
                                      : HWX_MAC_TYPE_TAVI_UNKNOWN;
}

// Works on the adapter's own shared code structure, so the identity and type stay there for later
// calls. HwxMacType is overwritten even when the result is FALSE.
BOOLEAN _HwxTaviSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter) {
  PCI_DEVICE pci{};
  _HwxTaviCopyVendorInfo(Adapter->VendorInfo, &pci);
  Adapter->HwxMacType = _HwxTaviGetMacIdFromPci(&pci, _HwxTaviSharedCode(Adapter));
  return Adapter->HwxMacType != HWX_MAC_TYPE_TAVI_UNKNOWN;
}
