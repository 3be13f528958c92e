// The 10G family's virtual functions: device records, register access
// through the parent, SR-IOV enable and the listing.
#include "module3/merx_virt.h"

#include <array>
#include <cstring>
#include <map>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxpciexp.h"
#include "module3/merx_devices.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx.h"
#include "module3/merx_vf.h"
#include "module3/module3.h"

UINT32 Global_MerxVfCount = 0;

namespace {

constexpr UINT16 kModuleNumber = 3;

// VF i of the parent whose slot word and SR-IOV offset and stride are given.
void WriteVirtualFunctionLocation(UINT32 parentSlot, UINT32 parentFunction, UINT32 offsetAndStride,
                                  UINT32 i, HWX_DEVICE_LOCATION& vf) {
  const UINT32 firstOffset = merx_get_field(offsetAndStride, MERX_PCI_SRIOV_FIRST_OFFSET);
  const UINT32 stride = merx_get_field(offsetAndStride, MERX_PCI_SRIOV_STRIDE);
  vf.Vf.SlotId = parentSlot;
  vf.Vf.Express.Device = ((firstOffset >> 3) + i * stride) & 0x7F;
  vf.Vf.Express.Function = parentFunction & 1;
  vf.Vf.ReservedForSignature = HWX_DEVICE_SIGNATURE;
  vf.Vf.ParentSlotId = parentSlot;
  vf.Vf.SupportedModule = kModuleNumber;
  vf.Vf.IsVirtualDevice = 1;
}

// The first device ID of the family list with the shared MAC type.
constexpr UINT16 FirstDeviceIdOf(merx_mac_type type) {
  for (const merx_device& device : merx_device_list)
    if (device.mac_type == type) return device.device_id;
  return 0;
}

// The device ID a virtual function of the parent's generation shows; 0 for
// generations whose virtual functions are not built from the parent.
UINT16 VirtualFunctionDeviceId(HWX_MAC_TYPE parentType) {
  switch (parentType) {
    case HWX_MAC_TYPE_MERX_T312:
      return FirstDeviceIdOf(merx_mac_T312_vf);
    case HWX_MAC_TYPE_MERX_T314:
      return FirstDeviceIdOf(merx_mac_T314_vf);
    default:
      return 0;
  }
}

// A VF's device number counts from 16; its index among its parent's VFs
// from 0 (negative for device numbers below 16, which name no VF).
constexpr INT32 kFirstVfDeviceNumber = 16;

// The parent's registers that let its pools send and receive.
constexpr std::array<UINT32, 4> kPoolEnables = {MERX_POOL_RX_ENABLE(0), MERX_POOL_RX_ENABLE(1),
                                                MERX_POOL_TX_ENABLE(0), MERX_POOL_TX_ENABLE(1)};

// A register access of the VF through its parent: the offset translated
// once; one that names no register of the VF is refused.
template <auto Access, typename Value>
HWX_STATUS ThroughParent(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, Value value) {
  const HWX_VIRTUAL_ADAPTER& vf = _HwxHandleToStructurePtr(handle)->VirtualAdapter;
  const UINT32 parent = merx_virt_get_mac_register_offset(
      offset, static_cast<INT32>(vf.DeviceNumber) - kFirstVfDeviceNumber);
  if (parent == MERX_VF_REG_NONE) return HWX_STATUS_INVALID_MAC_REGISTER;
  return Access(vf.PhysHandle, parent, value);
}

// ---------------------------------------------------------------------------
// SR-IOV.

constexpr UINT32 kConfigSpaceDwords = 1024;
constexpr UINT32 kSriovStepMilliseconds = 5;

// The VFs each physical function enabled last, by its slot word.
std::map<UINT32, UINT32>& VfCounts() {
  static std::map<UINT32, UINT32> counts;
  return counts;
}

UINT32 VfCountOf(const HWX_DEVICE_LOCATION& parent) {
  const auto found = VfCounts().find(parent.Vf.SlotId);
  return found == VfCounts().end() ? 0 : found->second;
}

void SetVfCount(const HWX_DEVICE_LOCATION& parent, UINT32 count) {
  Global_MerxVfCount = count;
  VfCounts()[parent.Vf.SlotId] = count;
}

// Puts receive-address entry in pool alone: its bit in the low or the high
// half of the entry's pool mask, the other half cleared.
void SetPool(HWX_ADAPTER_HANDLE handle, UINT32 entry, UINT32 pool) {
  constexpr UINT32 kPoolsPerHalf = 32;
  const UINT32 bit = UINT32{1} << (pool % kPoolsPerHalf);
  const bool low = pool < kPoolsPerHalf;
  hwxdev::HwxWriteMacRegister32(handle, MERX_MPSAR_LO(entry), low ? bit : 0);
  hwxdev::HwxWriteMacRegister32(handle, MERX_MPSAR_HI(entry), low ? 0 : bit);
}

// Switches pools on (entry 0, the PF's own address, in the PF's pool 0) and
// gives VF i receive-address entry i + 1 with the PF's address plus i + 1 in
// its third byte, alone in the VF's pool, and bus mastering in its command
// register.
void SetUpPools(HWX_ADAPTER_HANDLE handle, UINT32 count) {
  _HwxMerxSetRegBits(handle, MERX_MRQC, MERX_MRQC_VMDQ);
  UINT8 parentMac[6] = {};
  hwxdev::HwxReadAdapterMacAddress(handle, parentMac);
  _HwxMerxSetRegBits(handle, MERX_MPSAR_LO(0), 1);
  for (UINT32 i = 0; i < count; ++i) {
    UINT8 mac[6] = {};
    _HwxComputeMacAddress(parentMac, i + 1, mac);
    hwxdev::HwxSetRarEntry(handle, mac, i + 1);
    SetPool(handle, i + 1, MERX_VF_POOL(i));
    hwxdev::HwxWriteMacRegister32(
        handle, MERX_VF_CONFIG_ADDRESS,
        MERX_VF_CONFIG_ACCESS | merx_prep_field(i, MERX_VF_CONFIG_INDEX) | MERX_VF_CONFIG_COMMAND);
    hwxdev::HwxWriteMacRegister32(
        handle, MERX_VF_CONFIG_DATA,
        _HwxReadMacReg(handle, MERX_VF_CONFIG_DATA) | MERX_PCI_COMMAND_BUS_MASTER);
  }
}

// The SR-IOV mode bits; the transmit queue mode is written while the
// transmit arbiter is held.
void SetSriovMode(HWX_ADAPTER_HANDLE handle) {
  _HwxMerxSetRegBits(handle, MERX_GCR, MERX_GCR_VT_MODE);
  _HwxMerxSetRegBits(handle, MERX_GCR_EXT, MERX_GCR_EXT_SRIOV);
  hwxdev::HwxWriteMacRegister32(
      handle, MERX_GPIE,
      (_HwxReadMacReg(handle, MERX_GPIE) & ~MERX_GPIE_VT_MODE_MASK) | MERX_GPIE_VT_MODE_64);
  _HwxMerxSetRegBits(handle, MERX_VT_CTL, MERX_VT_CTL_VT_ENABLE);
  const UINT32 arbiter = _HwxReadMacReg(handle, MERX_RTTDCS);
  hwxdev::HwxWriteMacRegister32(handle, MERX_RTTDCS, arbiter | MERX_RTTDCS_ARBDIS);
  hwxdev::HwxWriteMacRegister32(handle, MERX_MTQC,
                        (_HwxReadMacReg(handle, MERX_MTQC) & MERX_MTQC_KEPT) | MERX_MTQC_SRIOV);
  hwxdev::HwxWriteMacRegister32(handle, MERX_RTTDCS, arbiter);
}

// The mode bits of a disable but the first (written after the
// configuration space).
void ClearSriovMode(HWX_ADAPTER_HANDLE handle) {
  _HwxMerxClearRegBits(handle, MERX_GCR_EXT, MERX_GCR_EXT_SRIOV_CLEARED);
  _HwxMerxClearRegBits(handle, MERX_GPIE, MERX_GPIE_VT_MODE_MASK);
  _HwxMerxClearRegBits(handle, MERX_VT_CTL, MERX_VT_CTL_VT_ENABLE);
  _HwxMerxClearRegBits(handle, MERX_MTQC, MERX_MTQC_VT_ENABLE);
}

}  // namespace

HWX_ADAPTER_HANDLE _HwxMerxVirtParent(HWX_ADAPTER_HANDLE Handle) {
  return _HwxHandleToStructurePtr(Handle)->VirtualAdapter.PhysHandle;
}

UINT32 _HwxMerxVirtIndex(HWX_ADAPTER_HANDLE Handle) {
  return _HwxHandleToStructurePtr(Handle)->VirtualAdapter.DeviceNumber - kFirstVfDeviceNumber;
}

void _HwxMerxVirtEnablePools(HWX_ADAPTER_HANDLE Handle) {
  for (const UINT32 reg : kPoolEnables)
    hwxdev::HwxWriteMacRegister32(_HwxMerxVirtParent(Handle), reg, 0xFFFFFFFF);
}

HWX_STATUS _HwxMerxVirtReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                         UINT32* Value) {
  return ThroughParent<hwxdev::HwxReadMacRegister32>(Handle, Offset, Value);
}

HWX_STATUS _HwxMerxVirtWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                          UINT32 Value) {
  return ThroughParent<hwxdev::HwxWriteMacRegister32>(Handle, Offset, Value);
}

UINT32 _HwxMerxGetVfNumber(UINT32 SlotId) { return ((SlotId >> 9) & 0x3F) - 8; }

BOOLEAN _HwxMerxVirtNamesVf(const HWX_DEVICE_LOCATION* location) {
  return static_cast<INT32>(_HwxMerxGetVfNumber(location->Vf.SlotId)) >= kFirstVfDeviceNumber;
}

BOOLEAN _HwxMerxVirtIsVirtualDevice(const HWX_DEVICE_LOCATION* location) {
  return HwxIsDeviceLocationAHwxDeviceLocation(location) && location->Vf.IsVirtualDevice == 1;
}

HWX_STATUS _HwxMerxGetVirtualDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  if (location.Vf.IsVirtualDevice == 0 || !_HwxMerxVirtNamesVf(&location))
    return HWX_STATUS_INVALID_PCI_SLOT;
  *device = HWX_DEVICE{};
  HWX_DEVICE_LOCATION parentLocation{};
  HWX_DEVICE parent{};
  const HWX_STATUS status = _HwxGetVfParentDevice(location, &parentLocation, &parent);
  if (status != HWX_STATUS_SUCCESS) return status;
  const PCI_DEVICE parentIds = _HwxPciIdentityOf(parent);
  const UINT16 deviceId = VirtualFunctionDeviceId(_HwxMerxGetMacTypeFromPci(&parentIds));
  if (deviceId == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                        parent.DeviceId);
    return HWX_STATUS_INVALID_PCI_SLOT;
  }
  _HwxInheritVfDeviceRecord(parent, location, deviceId, device);
  memcpy(device->IoResource, parent.IoResource, sizeof device->IoResource);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// SR-IOV enable and the listing.

HWX_STATUS _HwxMerxEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices,
                                        BOOLEAN Enable) {
  const HWX_DEVICE_LOCATION parent = _HwxHandleToStructurePtr(Handle)->DeviceLocation;
  // Each VF has a pool of its own, none the PF's: more VFs than such pools
  // enables none.
  if (Enable && NumberOfVirtualDevices > MERX_SRIOV_VFS) return HWX_STATUS_NOT_ENOUGH_SPACE;
  const HwxScopedArray<UINT32> config =
      _HwxAllocateArray<UINT32>(kConfigSpaceDwords, __FILE__, __LINE__);
  if (config == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  HwxReadPciExConfigspace(parent, 0, kConfigSpaceDwords * 4, config.get());
  const UINT32 control = config[MERX_PCI_SRIOV_CONTROL_DWORD];
  const UINT32 numberOfVfs = config[MERX_PCI_SRIOV_NUM_VFS_DWORD];
  if (!Enable) {
    ClearSriovMode(Handle);
    HwxWritePciExConfig32(parent, MERX_PCI_SRIOV_CONTROL_DWORD,
                          control & ~(MERX_PCI_SRIOV_VF_ENABLE | MERX_PCI_SRIOV_VF_MEMORY));
    HwxWritePciExConfig32(parent, MERX_PCI_SRIOV_NUM_VFS_DWORD,
                          numberOfVfs & ~MERX_PCI_SRIOV_NUM_VFS);
    _HwxMerxClearRegBits(Handle, MERX_GCR, MERX_GCR_VT_MODE);
    SetVfCount(parent, 0);
    return HWX_STATUS_SUCCESS;
  }
  const UINT32 count = NumberOfVirtualDevices;
  // A number of VFs already set: the VFs count as switched on.
  if ((numberOfVfs & MERX_PCI_SRIOV_NUM_VFS) == 0) {
    HwxWritePciExConfig32(parent, MERX_PCI_SRIOV_NUM_VFS_DWORD, numberOfVfs | count);
    HwxDelayMilliseconds(kSriovStepMilliseconds);
    HwxWritePciExConfig32(parent, MERX_PCI_SRIOV_CONTROL_DWORD, control | MERX_PCI_SRIOV_VF_MEMORY);
    HwxDelayMilliseconds(kSriovStepMilliseconds);
    HwxWritePciExConfig32(parent, MERX_PCI_SRIOV_CONTROL_DWORD,
                          control | MERX_PCI_SRIOV_VF_MEMORY | MERX_PCI_SRIOV_VF_ENABLE);
  }
  // Pools already on keep their programming; the mode bits are set again
  // all the same, so that an enable after a disable runs its VFs in SR-IOV
  // mode.
  if ((_HwxReadMacReg(Handle, MERX_MRQC) & MERX_MRQC_VMDQ) != MERX_MRQC_VMDQ)
    SetUpPools(Handle, count);
  SetSriovMode(Handle);
  SetVfCount(parent, count);
  return HWX_STATUS_SUCCESS;
}

// The count is in and out: the caller's capacity in, this physical
// function's VFs out. An array too small for them is left as it is.
HWX_STATUS _HwxMerxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                                HWX_DEVICE_LOCATION* Location, UINT32* Count) {
  const HWX_DEVICE_LOCATION parent = _HwxHandleToStructurePtr(Handle)->DeviceLocation;
  const UINT32 capacity = *Count;
  *Count = VfCountOf(parent);
  if (Location == nullptr || *Count > capacity) return HWX_STATUS_NOT_ENOUGH_SPACE;
  if (*Count == 0) return HWX_STATUS_SUCCESS;
  UINT32 offsetAndStride = 0;
  HwxReadPciExConfig32(parent, MERX_PCI_SRIOV_OFFSET_STRIDE_DWORD, &offsetAndStride);
  for (UINT32 i = 0; i < *Count; ++i)
    WriteVirtualFunctionLocation(parent.Vf.SlotId, parent.Pci.Function, offsetAndStride, i,
                                 Location[i]);
  return HWX_STATUS_SUCCESS;
}
