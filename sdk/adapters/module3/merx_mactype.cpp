// The 10G family's MAC types: a device's library MAC type from its PCI
// identity, and what the type and device ID decide.
#include "module3/module3.h"

#include <array>

#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "module3/merx_devices.h"
#include "module3/merx_heaprecord_i.h"
#include "module3/merx_i.h"
#include "module3/merx_shared_dispatch.h"

namespace {

// The library MAC type of each shared MAC type.
constexpr std::array<HWX_MAC_TYPE, merx_num_macs> kLibraryMacTypes = {
    0,                           // unknown
    HWX_MAC_TYPE_MERX_T311,      // T311
    HWX_MAC_TYPE_MERX_T312,      // T312
    HWX_MAC_TYPE_MERX_VF,        // T312 virtual function
    HWX_MAC_TYPE_MERX_T314,      // T314
    HWX_MAC_TYPE_MERX_VF,        // T314 virtual function
    HWX_MAC_TYPE_MERX_T315,      // T315
    HWX_MAC_TYPE_MERX_T315EM_X,  // T315EM_x
    HWX_MAC_TYPE_MERX_T315EM_A,  // T315EM_a
    HWX_MAC_TYPE_MERX_VF,        // T315 virtual function
    HWX_MAC_TYPE_MERX_VF,        // T315EM_x virtual function
    HWX_MAC_TYPE_MERX_VF,        // T315EM_a virtual function
};

}  // namespace

// ---------------------------------------------------------------------------
// MAC-type helpers.

HWX_MAC_TYPE _HwxMerxGetMacTypeFromSharedCode(merx_hw* hw) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxMerxGetMacTypeFromSharedCode\n");
  hw->mac.type = merx_mac_unknown;
  if (hw->vendor_id != HWX_MAKER_VENDOR_ID) return 0;
  merx_set_mac_type(hw);
  const auto type = static_cast<UINT32>(hw->mac.type);
  return type < kLibraryMacTypes.size() ? kLibraryMacTypes[type] : 0;
}

HWX_MAC_TYPE _HwxMerxGetMacTypeFromPci(const PCI_DEVICE* pci) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxMerxGetMacTypeFromPci\n");
  HeapRecord<merx_hw> hw = AllocateRecord<merx_hw>();
  if (hw == nullptr) return 0;
  hw->device_id = pci->DeviceId;
  hw->revision_id = pci->RevisionId;
  hw->vendor_id = pci->VendorId;
  hw->subsystem_device_id = pci->SubsystemId;
  hw->subsystem_vendor_id = pci->SubsystemVendorId;
  return _HwxMerxGetMacTypeFromSharedCode(hw.get());
}

BOOLEAN _HwxIsVorMerxDevice(const PCI_DEVICE* pci) { return _HwxMerxGetMacTypeFromPci(pci) != 0; }

BOOLEAN _HwxMerxSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* adapter) {
  HeapRecord<merx_hw> hw = AllocateRecord<merx_hw>();
  if (hw == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, "merx_hw mem allocation failed!");
    return FALSE;
  }
  const HWX_ADAPTER_VENDOR_INFO& info = adapter->VendorInfo;
  hw->vendor_id = info.Vendor;
  hw->device_id = info.Device;
  hw->subsystem_vendor_id = info.SubVendor;
  hw->subsystem_device_id = info.SubDevice;
  hw->revision_id = info.Revision;
  adapter->HwxMacType = _HwxMerxGetMacTypeFromSharedCode(hw.get());
  return adapter->HwxMacType != 0;
}

UINT32 _HwxMerxRegisterWindowSize(HWX_MAC_TYPE MacType) {
  return MacType < HWX_MAC_TYPE_MERX_T315 ? 0x20000 : 0x40000;
}

BOOLEAN _HwxMerxIsVirtualFunction(UINT16 DeviceId) {
  const merx_mac_type type = merx_device_mac_type(DeviceId);
  return type == merx_mac_T312_vf || type == merx_mac_T314_vf;
}
