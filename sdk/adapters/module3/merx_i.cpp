// The 10G family's adapter life cycle: the private and shared-code records,
// initialisation step by step, release, stop, link and adapter reset, the
// register window's and MSI-X table's mapping, and the adapter services that
// initialisation and reset use.
#include "module3/merx_i.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_bypass.h"
#include "module3/merx_devices.h"
#include "module3/merx_filler.h"
#include "module3/merx_flash.h"
#include "module3/merx_loopback_i.h"
#include "module3/merx_mbx.h"
#include "module3/merx_offload_caps.h"
#include "module3/merx_ownslot_i.h"
#include "module3/merx_txrx.h"
#include "module3/module3.h"
#include "os_i.h"
#include "slotdefaults_i.h"
#include "txpool_i.h"

namespace {

// Memory resources of a device: BAR 0 holds the register window; the MSI-X
// table is the second resource (the third first on a T311).
constexpr UINT32 kRegisterResource = 0;
constexpr UINT32 kMsixResource = 1;
constexpr UINT32 kT311MsixResource = 2;

// Polls of 1 us for the link reset to end.
constexpr UINT32 kLinkResetPolls = 10;
constexpr UINT32 kLinkSettleMilliseconds = 50;

// Upper bound for MaxPacketSize, 16384 bytes; a platform whose largest contiguous allocation is
// smaller lowers it further.
constexpr UINT32 kMaxPacketSize = 0x4000;
// Marks a transmit descriptor that has no buffer attached; _HwxMerxResetAllTransmitBuffers fills
// each BufferIndex array with it.
constexpr UINT32 kNoBuffer = 0xFFFFFFFF;

// Offloads enabled after a reset, and those that need double VLAN tagging.
constexpr UINT32 kOffloadsAfterReset = HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_TCP_RX_CHECKSUM;
constexpr UINT32 kOffloadsWithDoubleVlan =
    HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_SIA;

// Link speeds that the T315EM external copper PHY is set to after a reset.
constexpr merx_link_speed kExternalPhySpeeds = MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_10GB_FULL;

// The file and line passed on are those of this wrapper, so a report of a bad handle points here
// and not at the calling function.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// The operations that module 3 reaches through the adapter's own dispatch
// table.
using Table = HWX_NDI_FUNCTION_TABLE;
BOOLEAN IsPciCsrSupported(HWX_ADAPTER_HANDLE handle) {
  return _HwxMerxOwnSlot<&Table::HwxFuncIsPciCsrSupported, kHwxNoValueRule<BOOLEAN>>(handle);
}
BOOLEAN IsPhyResetBlocked(HWX_ADAPTER_HANDLE handle) {
  return _HwxMerxOwnSlot<&Table::HwxFuncCheckIfPhyResetIsBlocked, kHwxNoValueRule<BOOLEAN>>(handle);
}
HWX_STATUS StartAdapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxMerxOwnSlot<&Table::HwxFuncStartAdapter, kHwxStatusRule>(handle);
}
// Goes through the table rather than straight to _HwxMerxResetAdapter, so that a virtual-function
// device gets _HwxMerxVfResetAdapter and its registers are left alone.
HWX_STATUS ResetAdapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxMerxOwnSlot<&Table::HwxFuncResetAdapter, kHwxStatusRule>(handle);
}
// Statuses of both slots are dropped; _HwxMerxResetAdapter also zeroes CurrentTxQueue and
// CurrentRxQueue itself, so the record reads queue 0 whatever the slots answer.
void SelectQueuesZero(HWX_ADAPTER_HANDLE handle) {
  _HwxMerxOwnSlot<&Table::HwxFuncSetCurrentTxQueue, kHwxStatusRule>(handle, 0u);
  _HwxMerxOwnSlot<&Table::HwxFuncSetCurrentRxQueue, kHwxStatusRule>(handle, 0u);
}

template <typename Record>
Record* AllocateArray(UINT32 count) {
  return static_cast<Record*>(_HwxAllocateMemory(count * sizeof(Record), __FILE__, __LINE__));
}

// Takes the pointer by reference so that the owner's own field becomes NULL, which later checks
// such as the one on TxControl in _HwxMerxResetAllTransmitBuffers rely on.
template <typename Record>
void FreeAndClear(Record*& record) {
  _HwxFreeMemory(record, __FILE__, __LINE__);
  record = nullptr;
}

// NULL means that nothing was mapped, so release can call this for each window whichever of them
// initialisation got to. The address and length must describe the mapping being removed.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length) {
  if (address == nullptr) return;
  HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

// ---------------------------------------------------------------------------
// Initialisation steps.

// Maps the register window, or notes that registers go through configuration
// space; HWX_STATUS_ADAPTER_INIT_FAILED when neither works.
HWX_STATUS SetUpRegisterPath(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device,
                             UINT32& flags) {
  // With configuration space forced, no mapping is tried here; a RegisterSet that is still NULL
  // then leads into the same block below as a failed mapping.
  if (flags & MERX_INIT_FLAG_PCI_CSR) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Access to the CSR via PCI I/O Configuration Space is forced\n");
  } else {
    _HwxMerxGetMemoryAddress(adapter, device, &adapter->RegisterSet,
                             &adapter->HardwarePhysicalAddress);
  }
  if (adapter->RegisterSet == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Device could not get mapped memory address or access CSR via PCI I/O "
                        "was forced\n");
    // The two path flags exclude each other, so taking up configuration space drops the I/O port
    // flag: 0x4 becomes 0x2. flags is a reference, so the caller goes on with the changed value.
    flags = (flags & ~MERX_INIT_FLAG_IO_PORTS) | MERX_INIT_FLAG_PCI_CSR;
    adapter->InitFlags = flags;
    // The support check below is called through the dispatch table, so the table has to be filled
    // for the new flags before it.
    _HwxMerxInitAdapterFunctions(adapter, flags);
    if (!IsPciCsrSupported(adapter)) return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // A missing register window has set the flag above, so this branch runs only with a mapped
  // window. The MSI-X table and the I/O address are not looked up for the configuration-space
  // path.
  if ((flags & MERX_INIT_FLAG_PCI_CSR) == 0) {
    const UINT64 physical = adapter->HardwarePhysicalAddress;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Hardware physical address: 0x%08x'%08x\n",
                        static_cast<UINT32>(physical >> 32), static_cast<UINT32>(physical));
    _HwxMerxGetMsixAddress(adapter, device);
    _HwxGenericGetIoAddress(adapter, device, &adapter->HardwareIoAddress);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Hardware Port I/O address: 0x%04x\n",
                        adapter->HardwareIoAddress);
  }
  return HWX_STATUS_SUCCESS;
}

// Seeds the shared code's record and lets the shared code set itself up.
void SetUpSharedCode(HWX_ADAPTER_STRUCTURE* adapter) {
  // Seeding clears the whole shared record, so each setting below has to come after it; seeding
  // again later would lose them.
  merx_hw* hw = _HwxMerxSeedSharedCode(adapter);
  hw->fc.disable_fc_autoneg = true;
  hw->phy.gearlok = merx_smart_speed_off;
  // Only the starting value: _HwxMerxResetAdapter works it out anew on each reset from whether PHY
  // resets are blocked.
  hw->force_full_reset = true;

  merx_init_shared_code(hw);
  // Seeding left this pointer NULL, so it can only be set once merx_init_shared_code has run; a
  // port for which it stays NULL skips the PHY step.
  if (hw->phy.ops.init != nullptr) hw->phy.ops.init(hw);
  merx_init_mbx_params_pf(hw);
  // Written after the shared code's own set-up, so these two values stand over whatever defaults
  // it chose.
  hw->eeprom.semaphore_delay = 0;
  hw->allow_unsupported_sfp = true;
}

// A T314 whose scratch register keeps what is written runs in debug mode:
// the register takes writes only there.
void DetectT314DebugMode(HWX_ADAPTER_STRUCTURE* adapter) {
  const UINT32 first = _HwxReadMacReg(adapter, MERX_T314_SCRATCH);
  // The complement differs from the first value in all 32 bits, so an ignored write cannot pass
  // for a kept one. With 0x0000FFFF read first, 0xFFFF0000 is written; reading 0x0000FFFF again
  // means that the register took nothing.
  hwxdev::HwxWriteMacRegister32(adapter, MERX_T314_SCRATCH, ~first);
  if (_HwxReadMacReg(adapter, MERX_T314_SCRATCH) == first) return;
  _HwxMerxHw(adapter)->mac.debug_mode = true;
  // Puts the first value back, since the probe has overwritten the register in this case.
  hwxdev::HwxWriteMacRegister32(adapter, MERX_T314_SCRATCH, first);
}

// Needs the shared code set up beforehand, because the default link settings ask it for the port's
// capabilities. The flash address is noted for each port, but detection and mapping run only with
// the flash flag.
void SetUpLinkAndFlash(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device, UINT32 flags) {
  const BOOLEAN mapFlash = (flags & HWX_INIT_FLAG_FLASH) != 0;
  if (mapFlash && adapter->HwxMacType == HWX_MAC_TYPE_MERX_T314) DetectT314DebugMode(adapter);
  _HwxMerxSetupDefaultLinkSettings(adapter, &adapter->LinkSettings);
  // Cleared before anything is stored in it: release unmaps the flash whenever MappedFlashAddress
  // is not NULL, so a stale pointer must not survive here.
  adapter->FlashInfo = HWX_FLASH_INFORMATION{};
  _HwxMerxStoreFlashAddress(adapter, device);
  if (!mapFlash) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Mapping the flash\n");
  _HwxMerxSetFlashDetectRegisters(adapter);
  _HwxMerxMapAndIdFlash(adapter);
}

// Single packet buffers of the generation's sizes, in each direction.
void SetSingleFifos(_HWX_MERX_INTERFACE* merx, HWX_MAC_TYPE type) {
  merx->TxFifoCfg = MERX_TX_SINGLE_FIFO;
  merx->RxFifoCfg = MERX_RX_SINGLE_FIFO;
  // T311 sends from 320 KB and the later types from 160 KB; receive gets 512 KB up to T312 and 384
  // KB after it. The second test compares by order, so it depends on the MAC type values rising
  // with the generation.
  merx->TxFifoSize = type == HWX_MAC_TYPE_MERX_T311 ? 0x50000 : 0x28000;
  merx->RxFifoSize = type <= HWX_MAC_TYPE_MERX_T312 ? 0x80000 : 0x60000;
}

// The packet-buffer partitioning and descriptor caches a port starts with:
// both sizes known from initialisation on, not only after a reset.
void SetUpFifos(HWX_ADAPTER_STRUCTURE* adapter) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(adapter);
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  SetSingleFifos(merx, type);
  if (type == HWX_MAC_TYPE_MERX_T311) {
    // 1024 for each queue, so 32 queues give 32768. The queue counts must be known by now, which
    // is why _HwxMerxSetUpQueues runs before this function.
    merx->TxDescriptorCacheSize = merx->NumberOfTxQueues << 10;
    merx->RxDescriptorCacheSize = merx->NumberOfRxQueues << 10;
  } else {
    merx->TxDescriptorCacheSize = 0x14000;
    merx->RxDescriptorCacheSize = 0x870;
  }
}

// Both branches work out the capabilities; only an adapter opened for traffic also announces the
// driver, powers the PHY and takes the offload defaults, which come after the capabilities.
void SetUpOffloads(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  if (flags & HWX_INIT_FLAG_TXRX) {
    // Release clears this bit again under the same init flag, so the two conditions have to stay
    // alike.
    _HwxMerxSetDriverLoadedBit(adapter, TRUE);
    merx_set_phy_power(_HwxMerxHw(adapter), true);
    _HwxMerxInitializeOffloadCapabilities(adapter);
    _HwxMerxInitOffloadDefaults(adapter);
  } else {
    _HwxMerxInitializeOffloadCapabilities(adapter);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and sizes.

merx_hw* _HwxMerxSeedSharedCode(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Assigning an empty record also wipes the operation pointers and settings of an earlier set-up,
  // so the shared code must be initialised again before its operations are used.
  merx_hw* hw = _HwxMerxHw(Adapter);
  *hw = merx_hw{};
  const HWX_ADAPTER_VENDOR_INFO& info = Adapter->VendorInfo;
  // Stays NULL when no window was mapped and registers go through configuration space.
  hw->hw_addr = static_cast<UINT8*>(Adapter->RegisterSet);
  hw->back = Adapter;
  hw->adapter_stopped = true;
  hw->device_id = info.Device;
  hw->vendor_id = info.Vendor;
  hw->subsystem_device_id = info.SubDevice;
  hw->subsystem_vendor_id = info.SubVendor;
  hw->revision_id = info.Revision;
  return hw;
}

void _HwxMerxSetUpQueues(HWX_ADAPTER_STRUCTURE* Adapter) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Adapter);
  // The counts come from the shared code, so it must have been set up before; the control arrays
  // below and the T311 descriptor cache sizes are derived from them.
  merx->NumberOfTxQueues = merx_get_num_of_tx_queues(&merx->Shared);
  merx->NumberOfRxQueues = merx_get_num_of_rx_queues(&merx->Shared);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Queue Counts: Tx = %d, Rx = %d\n",
                      merx->NumberOfTxQueues, merx->NumberOfRxQueues);
  merx->TxControl = AllocateArray<_MERX_TX_CONTROL_STRUCT>(merx->NumberOfTxQueues);
  merx->RxControl = AllocateArray<_MERX_RX_CONTROL_STRUCT>(merx->NumberOfRxQueues);
}

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxMerxInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                      "Entering _HwxMerxInitializeAdapter\n");
  // Handle is tested before the next line reads through it.
  if (Handle == nullptr || DeviceInfo == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!IsHandleValid(*Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);

  UINT32 flags = InitFlags;
  // Keeps the low eight bits for a virtual function: 0x08000002 becomes 0x2. The register-path
  // flags survive, while the request to set up the PCI command register is dropped.
  if (_HwxMerxIsVirtualFunction(adapter->VendorInfo.Device)) flags &= 0xFF;
  // Refused before anything is allocated or mapped, so this return has nothing to undo.
  if ((flags & MERX_INIT_FLAG_PCI_CSR) && (flags & MERX_INIT_FLAG_IO_PORTS))
    return HWX_STATUS_INVALID_PARAMETER;

  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(_HWX_MERX_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // The MAC type has to be known first: the register window's size, the choice of MSI-X resource
  // and the dispatch table's rows all depend on it.
  if (!_HwxMerxSetMacTypeFromPci(adapter)) return HWX_STATUS_ADAPTER_INIT_FAILED;

  // Done before the window is mapped and tested, because a PCI device answers memory reads only
  // while memory decoding is enabled in its command register.
  if (flags & MERX_INIT_FLAG_COMMAND_REGISTER) _HwxSetUpCommandRegister(&Location, TRUE);
  // May change flags to the configuration-space path, so the later steps must use this local value
  // and not InitFlags.
  const HWX_STATUS status = SetUpRegisterPath(adapter, DeviceInfo, flags);
  if (status != HWX_STATUS_SUCCESS) return status;

  // Fills the table for the path that was settled on; after a fallback to configuration space this
  // is the second fill.
  _HwxMerxInitAdapterFunctions(adapter, flags);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(adapter);
  merx->HwStats = merx_hw_stats{};
  constexpr UINT32 kNvmFlags = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;
  // After T312 either flag brings in both, so asking for the EEPROM alone also maps the flash in
  // SetUpLinkAndFlash. InitFlags is updated to match.
  if (adapter->HwxMacType > HWX_MAC_TYPE_MERX_T312 && (flags & kNvmFlags)) {
    flags |= kNvmFlags;
    adapter->InitFlags = flags;
  }

  // The order from here on matters: the shared code supplies link capabilities and queue counts,
  // and the queue counts feed the descriptor cache sizes.
  SetUpSharedCode(adapter);
  SetUpLinkAndFlash(adapter, DeviceInfo, flags);
  _HwxMerxSetUpQueues(adapter);
  SetUpFifos(adapter);
  // A platform limit of 0x1000 gives 0x1000; one of 0x10000 is cut to 0x4000.
  adapter->MaxPacketSize = std::min(HwxGetMaximumContiguousAllocationSize(), kMaxPacketSize);
  SetUpOffloads(adapter, flags);

  _HwxMerxIcspDetectRegister(adapter);
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T315EM_X ||
      adapter->HwxMacType == HWX_MAC_TYPE_MERX_T315EM_A)
    adapter->IsSocDevice = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Undoes initialisation from the hardware inwards: stop and reset need the register path and the
// private record, so both are given up only afterwards. The handle is not checked here, so callers
// must pass a valid one.
HWX_STATUS _HwxMerxReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Stopping adapter\n");
    _HwxMerxStopAdapter(Handle);
    HwxDelayMilliseconds(10);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Resetting adapter\n");
    ResetAdapter(Handle);
    // Has to follow the reset, because _HwxMerxResetAdapter sets the bit again for an adapter
    // opened with the traffic flag.
    _HwxMerxSetDriverLoadedBit(Handle, FALSE);
  }

  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing tx/rx resources\n");
  _HwxMerxFreeTransmitResources(Handle);
  _HwxMerxFreeReceiveResources(Handle);
  FreeAndClear(adapter->FiveTupleInfo.FilterInfo);
  FreeAndClear(adapter->PMInfo.FilterInfo);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  FreeAndClear(merx->TxControl);
  FreeAndClear(merx->RxControl);

  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping register set\n");
  // The size is worked out again from the MAC type, as it was for the mapping, so HwxMacType must
  // not change in between.
  Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress,
        _HwxMerxRegisterWindowSize(adapter->HwxMacType));
  Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, MERX_MSIX_TABLE_SIZE);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping flash BAR\n");
  HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
  Unmap(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);

  if (adapter->IpSecInfo.SaInfo != nullptr) {
    FreeAndClear(adapter->IpSecInfo.SaInfo);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freed IpSec Sa Info structures.\n");
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing Adapter Interface\n");
  // Left until the end because merx and the shared code's record both lie in this memory; neither
  // may be used after this line. The spin lock below belongs to the adapter record and is still
  // reachable.
  FreeAndClear(adapter->AdapterInterface);
  // The lock exists only once the configuration-space window was set up.
  if (adapter->PciCsrIoInfo.PciIoAddrOffset != 0) HwxFreeSpinLock(&adapter->PciCsrIoInfo.SpinLock);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_stop_adapter(_HwxMerxHw(Handle));
  return HWX_STATUS_SUCCESS;
}

void _HwxMerxResetLink(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  merx_set_bits(hw, MERX_CTRL, MERX_CTRL_LNK_RST);
  HwxDelayMilliseconds(1);
  // The poll's outcome is not passed on: when the bit is still set after the last read, the
  // settling time follows all the same.
  merx_poll_reg(hw, {MERX_CTRL, MERX_CTRL_LNK_RST, 0, kLinkResetPolls, merx_usec(1),
                     merx_poll_order::kReadThenWait});
  HwxDelayMilliseconds(kLinkSettleMilliseconds);
}

// Brings the port back to its defaults and starts it again, so link settings, loopback mode,
// enabled offloads and queue selection made since the last reset are lost. Buffers and software
// state are cleared between the hardware reset and the start.
HWX_STATUS _HwxMerxResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  merx_hw* hw = &merx->Shared;
  const HWX_MAC_TYPE type = adapter->HwxMacType;

  // These generations get a link reset and a fresh PHY identification before the main reset; later
  // types go straight to it.
  if (type <= HWX_MAC_TYPE_MERX_T312) {
    _HwxMerxResetLink(Handle);
    _HwxMerxDetectPhy(Handle);
  }

  // Holds for this reset only and is lowered again below, so PHY resets made elsewhere do not
  // inherit it.
  hw->phy.reset_if_overtemp = true;
  // A blocked PHY reset turns the full reset off, so the block is asked for anew each time.
  hw->force_full_reset = !IsPhyResetBlocked(Handle);
  // A reset whose bits never clear leaves the port as it was: the steps
  // below still run, but the answer says the reset failed.
  const bool resetCompleted = merx_reset_hw(hw) != MERX_ERR_RESET_FAILED;
  if (hw->phy.type == merx_phy_t315em_ext_t)
    merx_setup_phy_link_speed(hw, kExternalPhySpeeds, false);
  hw->phy.reset_if_overtemp = false;
  if (hw->mac.is_fpga) HwxDelayMilliseconds(1000);

  _HwxMerxResetAllTransmitBuffers(Handle);
  // Replaces the whole set: an offload enabled earlier is off afterwards unless it is one of the
  // two receive checksums.
  adapter->OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(kOffloadsAfterReset);
  SelectQueuesZero(Handle);
  // Announces the driver again after the reset; release counts on this order and clears the bit
  // last.
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) _HwxMerxSetDriverLoadedBit(Handle, TRUE);

  merx->CurrentTxQueue = 0;
  merx->CurrentRxQueue = 0;
  // Returns to single packet buffers in case another partitioning was chosen; the descriptor cache
  // sizes are left as they are.
  SetSingleFifos(merx, type);

  // Lowered before the start, so the start slot finds the adapter marked as not initialised.
  adapter->AdapterInitialized = FALSE;
  // The status is only kept here: link settings and loopback are restored even when the start
  // fails.
  const HWX_STATUS status = StartAdapter(Handle);
  _HwxMerxSetupDefaultLinkSettings(Handle, &adapter->LinkSettings);
  _HwxMerxSetLoopbackMode(Handle, &adapter->LinkSettings);
  if (adapter->OffloadInfo.SupportedOffload & kOffloadsWithDoubleVlan)
    _HwxMerxEnableDoubleVlanTag(Handle, FALSE);
  // A reset that did not complete outranks the start's status, so a successful start cannot hide
  // it.
  return resetCompleted ? status : HWX_STATUS_ADAPTER_RESET_FAILED;
}

// The cast selects the typed overload; passing the untyped pointer on would make this function
// call itself without end.
HWX_STATUS _HwxMerxInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  return _HwxMerxInitializeAdapter(Location, static_cast<const HWX_DEVICE*>(DeviceInfo), Handle,
                                   InitFlags);
}

HWX_STATUS _HwxMerxVfResetAdapter(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

namespace {

// Spans the full range of MAC types, so the virtual-function fact alone decides whether a row
// applies.
constexpr HwxFillCondition kVirtualFunction = {kHwxLowestMacType, kHwxHighestMacType,
                                               MERX_FILL_VIRTUAL_FUNCTION};

// The life cycle's own slots, written over the defaults before the filler's
// rows (which write other slots).
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxMerxInitAdapterFunctions>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxMerxInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxMerxReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxMerxStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxMerxResetAdapter>, kHwxEveryAdapter},
    // A virtual-function device ID is reset by its physical function.
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxMerxVfResetAdapter>, kVirtualFunction},
};

}  // namespace

// Can be called again whenever the register path changes. The facts are worked out once, so both
// passes choose by the same ones. A virtual-function ID matches both reset rows of kLifeCycleRows,
// so the virtual-function row has to stay after the general one to be the one that stands.
void _HwxMerxInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  const UINT32 facts = _HwxMerxFillFacts(Adapter, Mode);
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, facts);
  _HwxMerxFillAdapterFunctions(Adapter, facts);
}

// ---------------------------------------------------------------------------
// Register window.

void _HwxMerxGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  // A variable because HwxMmapAddress takes the length by pointer; the unmapping below uses the
  // value it holds after that call.
  UINT32 length = _HwxMerxRegisterWindowSize(Adapter->HwxMacType);
  *PhysicalAddress = HwxGetMemoryResource(Device, kRegisterResource, HWX_IO_TYPE_MEM);
  // A window that is already mapped is kept without a new test, though its physical address has
  // been read again. Address 0 means that there is no such resource, and the virtual address stays
  // NULL.
  if (*VirtualAddress != nullptr || *PhysicalAddress == 0) return;
  // The test reads through the adapter record, so VirtualAddress must be the adapter's own
  // RegisterSet field, as SetUpRegisterPath passes it. It runs only after a successful mapping.
  if (HwxMmapAddress(VirtualAddress, *PhysicalAddress, &length) == HWX_STATUS_SUCCESS &&
      _HwxMerxTestRegisterAccess(Adapter) == HWX_STATUS_SUCCESS)
    return;
  // A window that does not answer is given up, so that no mapping is left
  // behind for release to miss.
  Unmap(*VirtualAddress, *PhysicalAddress, length);
  *PhysicalAddress = 0;
}

HWX_STATUS _HwxMerxTestRegisterAccess(HWX_ADAPTER_STRUCTURE* Adapter) {
  UINT32 value = 0;
  // Calls the family's read directly and not through the table, which initialisation fills only
  // after the register path is settled.
  const HWX_STATUS status = _HwxMerxReadMacRegister32(Adapter, MERX_STATUS_REG, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  // All ones is what a PCI read gives when no device answers, so that value counts as no access.
  if (value != 0xFFFFFFFF) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "_HwxMerxTestRegisterAccess: Cannot access to registers - the read register "
                      "value is 0x%X\n",
                      value);
  return HWX_STATUS_REGISTER_ACCESS_FAILED;
}

void* _HwxMerxGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  UINT64 physical = 0;
  // A T311 without its third resource falls back to the second on the next lookup; the other types
  // start there.
  if (Adapter->HwxMacType <= HWX_MAC_TYPE_MERX_T311)
    physical = HwxGetMemoryResource(Device, kT311MsixResource, HWX_IO_TYPE_MEM);
  if (physical == 0) physical = HwxGetMemoryResource(Device, kMsixResource, HWX_IO_TYPE_MEM);
  // Stored even when it is 0, so that no address from an earlier look-up stays behind.
  Adapter->MsixPhysicalAddress = physical;
  if (physical == 0) return nullptr;
  UINT32 length = MERX_MSIX_TABLE_SIZE;
  // Starts as NULL, so a mapping call that fails without writing it leaves MsixAddress NULL and
  // release skips it.
  void* mapped = nullptr;
  HwxMmapAddress(&mapped, physical, &length);
  Adapter->MsixAddress = mapped;
  return mapped;
}

// ---------------------------------------------------------------------------
// Adapter services of initialisation and reset.

void _HwxMerxSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
  Settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  Settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  merx_link_speed speeds = MERX_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  // The status is not looked at: if the call writes nothing, the result is an unknown speed,
  // forced and without negotiation.
  merx_get_link_capabilities(_HwxMerxHw(Handle), &speeds, &autoneg);
  Settings->AutoNegEnabled = autoneg;
  // The family's speed bits are the library's full-duplex values.
  const auto speedDuplex = static_cast<HWX_SPEED_DUPLEX>(speeds);
  // Exactly one of the two fields carries the speeds. A port that negotiates 1 and 10 Gbit/s
  // advertises both bits and has an invalid forced speed; without negotiation it is the other way
  // round.
  Settings->AutoNegAdvertisedSpeedDuplex = autoneg ? speedDuplex : HWX_SPEED_DUPLEX_INVALID;
  Settings->ForcedSpeedDuplex = autoneg ? HWX_SPEED_DUPLEX_INVALID : speedDuplex;
}

void _HwxMerxSetDriverLoadedBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
  // Read first so that the register's other bits are written back unchanged.
  const UINT32 control = _HwxReadMacReg(Handle, MERX_CTRL_EXT);
  // Only the exact value 1 sets the bit; any other value, 2 for instance, clears it.
  hwxdev::HwxWriteMacRegister32(
      Handle, MERX_CTRL_EXT,
      Loaded == 1 ? control | MERX_CTRL_EXT_DRV_LOAD : control & ~MERX_CTRL_EXT_DRV_LOAD);
}

HWX_STATUS _HwxMerxResetAllTransmitBuffers(HWX_ADAPTER_HANDLE Handle) {
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // Without control records, as after release, there is nothing to clear and that counts as
  // success.
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  _HwxResetAllTransmitBuffers(_HwxHandleToStructurePtr(Handle));
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue) {
    const _MERX_TX_CONTROL_STRUCT& control = merx->TxControl[queue];
    // A queue without a BufferIndex array is passed over. For the others the array must hold at
    // least TxDescCount entries, since that many are written.
    if (control.BufferIndex != nullptr)
      std::fill_n(control.BufferIndex, control.TxDescCount, kNoBuffer);
  }
  return HWX_STATUS_SUCCESS;
}
