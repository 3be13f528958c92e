// The family's virtual functions: SR-IOV on a T122 port, the listing of its
// enabled virtual functions and their device records.
#include "module0/tavi_virt.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpciexp.h"
#include "hwxdiax_i.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"

namespace {

// The SR-IOV capability of a T122 port.
constexpr UINT32 kSriovCapabilityId = 0x0010;
constexpr UINT32 kCapabilityIdMask = 0xFFFF;
constexpr UINT32 kVfEnableStepMilliseconds = 5;
constexpr UINT32 kConfigSpaceBytes = 4096;
// A page-size value of 1 gives 1 << 12 = 4096 bytes, which VfStride raises to 16384. A value of 16
// gives 65536 and is kept.
constexpr UINT32 kPageShift = 12;
constexpr UINT32 kVfWindow = 0x4000;

// Locations.
constexpr UINT16 kModuleNumber = 0;
constexpr UINT32 kVfDeviceShift = 9;
constexpr UINT32 kVfDeviceMask = 0x3F;
// A device field of 8 in the slot word is VF 0 and one of 10 is VF 2.
constexpr UINT32 kFirstVfDevice = 8;
constexpr UINT32 kDeviceMask = 0x7F;

// The parent's registers the enable programs.
constexpr UINT32 kVirtualFunctions = 8;

// The family's virtual-function device ID.
constexpr UINT16 kVfDeviceId = 0x1B1A;

// Entries lie 8 bytes apart, so entry 3's high register is at GORV_RAH + 24.
constexpr UINT32 ReceiveAddressHigh(UINT32 entry) { return GORV_RAH + 8 * entry; }

// The status of the read is dropped. A read that fails without storing anything yields 0.
UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg) {
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(handle, reg, &value);
  return value;
}

void SetBits(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT32 bits) {
  hwxdev::HwxWriteMacRegister32(handle, reg, ReadRegister(handle, reg) | bits);
}

// Takes a dword index, not a byte offset. The same TAVI_..._DWORD constants index the
// configuration snapshot that the enable path reads.
UINT32 ConfigDword(const HWX_DEVICE_LOCATION& location, UINT32 dword) {
  UINT32 value = 0;
  HwxReadPciExConfig32(location, dword, &value);
  return value;
}

// Each VF's share of a VF BAR: the system page size, at least 16 KB.
UINT32 VfStride(UINT32 pageSize) { return std::max(pageSize << kPageShift, kVfWindow); }

void TraceCapability(UINT32 header) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL,
                      "_HwxTaviEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n",
                      header);
}

// The parent's flash window goes away with its BAR: unmapped, and no flash
// until the BAR is back.
void ForgetFlash(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
  // The unmapping needs the old address and size, so it has to come before the fields are cleared.
  if (flash.MappedFlashAddress != nullptr)
    HwxUnmapAddress(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);
  flash.MappedFlashAddress = nullptr;
  flash.FlashAddress = 0;
  flash.FlashId = 0;
  flash.ActualFlashSize = 0;
  flash.UsableFlashSize = 0;
}

// The SR-IOV capability's fields and the parent's BAR: the flash BAR moves
// into VF BAR0 when no VFs were set before (while some are, it is there
// already and the parent's dword 5 holds 0), VF BAR3 follows the VFs'
// windows.
void SetUpCapability(HWX_ADAPTER_HANDLE handle, const UINT32* config, UINT32 number) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  const HWX_DEVICE_LOCATION& location = adapter->DeviceLocation;
  // config is the snapshot taken before any write, so the old count and both BARs can still be
  // read from it after the registers have changed.
  const bool moved = (config[TAVI_NUM_VFS_DWORD] & TAVI_NUM_VFS_MASK) != 0;
  const UINT32 vfBar0 = moved ? config[TAVI_VF_BAR0_DWORD] : config[TAVI_FLASH_BAR_DWORD];
  HwxWritePciExConfig32(location, TAVI_VF_BAR0_DWORD, vfBar0);
  // With a stride of 0x4000 and 8 VFs, BAR3 lands 0x20000 above BAR0. The flag bits at the bottom
  // of BAR0 carry over, because the stride is a multiple of 16 KB.
  HwxWritePciExConfig32(location, TAVI_VF_BAR3_DWORD,
                        VfStride(config[TAVI_PAGE_SIZE_DWORD]) * number + vfBar0);
  // The flash window is unmapped while the parent's BAR still holds its address. The next write
  // takes that address away.
  ForgetFlash(adapter);
  HwxWritePciExConfig32(location, TAVI_FLASH_BAR_DWORD, 0);
  // number is ORed in as it is, so it must fit in TAVI_NUM_VFS_MASK or it would spill into the
  // neighbouring field.
  HwxWritePciExConfig32(location, TAVI_NUM_VFS_DWORD,
                        (config[TAVI_NUM_VFS_DWORD] & ~TAVI_NUM_VFS_MASK) | number);
  const UINT32 control = config[TAVI_SRIOV_CONTROL_DWORD];
  // BARs and count are written first. Then the step bits go in, 5 ms pass, and only the last write
  // adds TAVI_VF_ENABLE.
  HwxWritePciExConfig32(location, TAVI_SRIOV_CONTROL_DWORD, control | TAVI_VF_ENABLE_STEPS);
  HwxDelayMilliseconds(kVfEnableStepMilliseconds);
  HwxWritePciExConfig32(location, TAVI_SRIOV_CONTROL_DWORD,
                        control | TAVI_VF_ENABLE_STEPS | TAVI_VF_ENABLE);
}

// Entry entry holds the index-th address derived from the parent's, in
// pool index.
void SetVfAddress(HWX_ADAPTER_HANDLE handle, const UINT8* parentMac, UINT32 index, UINT32 entry) {
  UINT8 mac[6] = {};
  _HwxComputeMacAddress(parentMac, index, mac);
  hwxdev::HwxSetRarEntry(handle, mac, entry);
  // Comes after HwxSetRarEntry and is ORed in, so whatever that call left in the high register
  // stays. Index 2 sets bit TAVI_FIRST_POOL_BIT + 2.
  SetBits(handle, ReceiveAddressHigh(entry), 1u << (TAVI_FIRST_POOL_BIT + index));
}

// Runs at each enable, even when the count is unchanged, and programs all 8 pools whatever number
// was asked for.
void SetUpRegisters(HWX_ADAPTER_HANDLE handle) {
  hwxdev::HwxWriteMacRegister32(
      handle, TAVI_MRQC,
      (ReadRegister(handle, TAVI_MRQC) & TAVI_MULTIPLE_QUEUES_KEPT) | TAVI_MULTIPLE_QUEUES_POOLS);
  UINT8 parentMac[6] = {};
  // The parent's address is read once, before the loops overwrite the receive-address entries,
  // entry 0 included.
  hwxdev::HwxReadAdapterMacAddress(handle, parentMac);
  for (UINT32 i = 0; i < kVirtualFunctions; ++i) SetVfAddress(handle, parentMac, i, i);
  // The upper half repeats the lower: pool 3's address sits in entries 3 and 11.
  for (UINT32 i = 0; i < kVirtualFunctions; ++i)
    SetVfAddress(handle, parentMac, i, i + kVirtualFunctions);
  SetBits(handle, GORV_GCR, TAVI_GCR_VF_ENABLE);
  SetBits(handle, GORV_CTRL_EXT, TAVI_CTRL_EXT_VF_ENABLE);
}

// The VFs off; the flash BAR back where it was, found again by the next
// flash operation. A port without VFs keeps its BAR.
void Disable(HWX_ADAPTER_HANDLE handle, const UINT32* config) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  const HWX_DEVICE_LOCATION& location = adapter->DeviceLocation;
  // The VFs are switched off before their count is cleared.
  HwxWritePciExConfig32(location, TAVI_SRIOV_CONTROL_DWORD,
                        config[TAVI_SRIOV_CONTROL_DWORD] & ~TAVI_VF_ENABLE);
  HwxWritePciExConfig32(location, TAVI_NUM_VFS_DWORD,
                        config[TAVI_NUM_VFS_DWORD] & ~TAVI_NUM_VFS_MASK);
  // Tests the snapshot, as the register itself now holds 0. An old count of 0 means the flash BAR
  // was never moved, so there is nothing to put back.
  if ((config[TAVI_NUM_VFS_DWORD] & TAVI_NUM_VFS_MASK) == 0) return;
  HwxWritePciExConfig32(location, TAVI_FLASH_BAR_DWORD, config[TAVI_VF_BAR0_DWORD]);
  adapter->FlashInfo.FlashAddress = config[TAVI_VF_BAR0_DWORD] & TAVI_MEMORY_BAR_ADDRESS_MASK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The parent.

HWX_STATUS _HwxTaviScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                                HWX_DEVICE_LOCATION* Location, UINT32* Count) {
  const HWX_DEVICE_LOCATION parent = _HwxHandleToStructurePtr(Handle)->DeviceLocation;
  // *Count is both input and output, so the capacity is saved before the count overwrites it.
  const UINT32 capacity = *Count;
  *Count = ConfigDword(parent, TAVI_NUM_VFS_DWORD) & TAVI_NUM_VFS_MASK;
  // *Count already holds the number found, so a caller may ask without an array, allocate, and
  // call again. Without an array the answer is this status even for 0 VFs.
  if (Location == nullptr || *Count > capacity) return HWX_STATUS_NOT_ENOUGH_SPACE;
  const UINT32 offsetAndStride = ConfigDword(parent, TAVI_OFFSET_AND_STRIDE_DWORD);
  // The low half is the first-VF offset, the high half the stride. For 0x00010180 the offset 0x180
  // / 8 gives 48 and the stride is 1, so entry 2 gets device 50.
  const UINT32 firstDevice = (offsetAndStride & 0xFFFF) / 8;
  const UINT32 stride = offsetAndStride >> 16;
  for (UINT32 i = 0; i < *Count; ++i) {
    HWX_DEVICE_LOCATION& vf = Location[i];
    vf = HWX_DEVICE_LOCATION{};
    vf.Vf.SlotId = parent.Vf.SlotId;
    vf.Vf.Express.Device = (firstDevice + i * stride) & kDeviceMask;
    vf.Vf.Express.Function = parent.Pci.Function & 1;
    vf.Vf.ReservedForSignature = HWX_DEVICE_SIGNATURE;
    // _HwxTaviVirtInitializeAdapter finds the parent to open through this slot word, and
    // _HwxTaviGetVirtualDeviceInformation refuses a location without the IsVirtualDevice mark set
    // below.
    vf.Vf.ParentSlotId = parent.Vf.SlotId;
    vf.Vf.SupportedModule = kModuleNumber;
    vf.Vf.IsVirtualDevice = 1;
  }
  return HWX_STATUS_SUCCESS;
}

// Works from one snapshot of the parent's configuration space. Each path returns success, so the
// status does not tell a caller whether the VFs came on.
HWX_STATUS _HwxTaviEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 Number, BOOLEAN Enable) {
  const HwxScopedArray<UINT32> config =
      _HwxAllocateArray<UINT32>(kConfigSpaceBytes / 4, __FILE__, __LINE__);
  if (config == nullptr) {
    TraceCapability(0);
    return HWX_STATUS_SUCCESS;
  }
  const HWX_DEVICE_LOCATION parent = _HwxHandleToStructurePtr(Handle)->DeviceLocation;
  HwxReadPciExConfigspace(parent, 0, kConfigSpaceBytes, config.get());
  TraceCapability(config[TAVI_SRIOV_HEADER_DWORD]);
  if ((config[TAVI_SRIOV_HEADER_DWORD] & kCapabilityIdMask) != kSriovCapabilityId)
    return HWX_STATUS_SUCCESS;
  if (!Enable) {
    Disable(Handle, config.get());
    return HWX_STATUS_SUCCESS;
  }
  // With the count unchanged the BARs and the enable bit are left alone, and only the registers
  // are programmed again.
  if ((config[TAVI_NUM_VFS_DWORD] & TAVI_NUM_VFS_MASK) != Number)
    SetUpCapability(Handle, config.get(), Number);
  SetUpRegisters(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Locations and device records.

UINT32 _HwxTaviGetVfNumber(const HWX_DEVICE_LOCATION* Location) {
  // Needs a VF's location: the subtraction is unsigned, so a device field below 8 wraps to a huge
  // number.
  return ((Location->Vf.SlotId >> kVfDeviceShift) & kVfDeviceMask) - kFirstVfDevice;
}

HWX_STATUS _HwxTaviGetVirtualDeviceInformation(HWX_DEVICE_LOCATION Location, HWX_DEVICE* Device) {
  const HwxScopedArray<HWX_DEVICE> parent = _HwxAllocateArray<HWX_DEVICE>(1, __FILE__, __LINE__);
  const HwxScopedArray<gorv_hw> hw = _HwxAllocateArray<gorv_hw>(1, __FILE__, __LINE__);
  // Memory is checked before the location, and *Device stays untouched when either check fails.
  if (parent == nullptr || hw == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  if (Location.Vf.IsVirtualDevice == 0) return HWX_STATUS_INVALID_PCI_SLOT;
  *Device = HWX_DEVICE{};
  HWX_DEVICE_LOCATION parentLocation{};
  const HWX_STATUS status = _HwxGetVfParentDevice(Location, &parentLocation, parent.get());
  if (status != HWX_STATUS_SUCCESS) return status;
  PCI_DEVICE pci = _HwxPciIdentityOf(parent[0]);
  // The type comes from the parent's PCI identity alone, worked out in a scratch record, so the
  // parent need not be open.
  if (_HwxTaviGetMacIdFromPci(&pci, hw.get()) != HWX_MAC_TYPE_TAVI_T122) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                        parent[0].DeviceId);
    return HWX_STATUS_INVALID_PCI_SLOT;
  }
  const UINT32 number = _HwxTaviGetVfNumber(&Location);
  const UINT32 stride = VfStride(ConfigDword(parentLocation, TAVI_PAGE_SIZE_DWORD));
  _HwxInheritVfDeviceRecord(parent[0], Location, kVfDeviceId, Device);
  // Set after the inherited record, so these values stand over anything it put there. VF 2 with a
  // stride of 0x4000 starts 0x8000 above VF BAR0's address.
  Device->IoResource[0] = {
      HWX_IO_TYPE_MEM,
      (ConfigDword(parentLocation, TAVI_VF_BAR0_DWORD) & TAVI_BAR_ADDRESS_MASK) + number * stride};
  Device->IoResource[3] = {
      HWX_IO_TYPE_MEM, (ConfigDword(parentLocation, TAVI_VF_BAR3_DWORD) & TAVI_BAR_ADDRESS_MASK) +
                           2 * number * stride};
  return HWX_STATUS_SUCCESS;
}
