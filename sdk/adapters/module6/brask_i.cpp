// The switch-host family's adapter life cycle: the family record, its
// membership helpers, initialisation step by step, start, stop, reset and
// release (the register rule and the PEP number are in brask_access.cpp).
#include "module6/brask_i.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwx/hwxpciexp.h"
#include "hwxpoll_i.h"
#include "module6/brask_filler.h"
#include "module6/brask_flash.h"
#include "module6/brask_regs.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_txrx.h"
#include "slotfill_i.h"
#include "txpool_i.h"

namespace {

// Memory resources of an endpoint.
constexpr UINT32 kRegisterResource = 0;
// The index counts the endpoint's memory resources, not its BAR numbers: resource 2 is the one
// mapped here as BAR4.
constexpr UINT32 kSwitchResource = 2;

// Init flags: I/O-port mode (refused) and the command register set-up.
constexpr UINT32 kIoModeFlags = 0x6;
constexpr UINT32 kCommandRegisterFlag = 0x08000000;
constexpr UINT32 kMaxPacketSize = 15360;
constexpr UINT32 kDefaultAllocation = 0xFFFFFFFF;

// Indexed by brask_mac_type, so the entries must stay in the order of that enum. The array has
// brask_num_macs entries, and one without an initializer would be 0, which the callers take as an
// unsupported device.
constexpr std::array<HWX_MAC_TYPE, brask_num_macs> kLibraryMacTypes = {
    0, HWX_MAC_TYPE_BRASK_PF, HWX_MAC_TYPE_BRASK_VF};

// The file and line handed on are those of this helper, not of the function that asked.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

void Trace(const CHAR* text) { HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "%s", text); }

// Returns null on failure, which each caller checks. No constructor runs and nothing is cleared
// here, so the zeroing has to come from _HwxAllocateMemory. The life cycle relies on it:
// FailInitialization reads TxControl and RxControl from a family record in which they may never
// have been set.
template <typename Record>
Record* AllocateZeroed(UINT32 count = 1) {
  return static_cast<Record*>(_HwxAllocateMemory(count * sizeof(Record), __FILE__, __LINE__));
}

// Takes the pointer by reference so that the owner's own field becomes null. That matters most for
// AdapterInterface, whose null value tells the release that there is nothing left to give back.
template <typename Record>
void FreeAndClear(Record*& record) {
  _HwxFreeMemory(record, __FILE__, __LINE__);
  record = nullptr;
}

// A null address means the range was never mapped or is already unmapped, so repeating the call
// does nothing. The physical address and length must be the ones of the mapping.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length, const CHAR* trace) {
  if (address == nullptr) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "%s", trace);
  HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

// Works with whichever of the three ranges are mapped, so it serves both an initialisation that
// failed halfway and a full release.
void UnmapAll(HWX_ADAPTER_STRUCTURE* adapter) {
  Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress, BRASK_BAR0_SIZE,
        "Unmapping register set\n");
  Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, BRASK_MSIX_SIZE,
        "Unmapping Msi-x BAR\n");
  Unmap(adapter->GlobalRegisterSet, adapter->GlobalRegisterSetPhysicalAddress, BRASK_BAR4_SIZE,
        "Unmapping global register set (BAR4)\n");
}

void FreeQueueRecords(HWX_BRASK_INTERFACE* brask) {
  FreeAndClear(brask->TxControl);
  FreeAndClear(brask->RxControl);
}

// A failed initialisation gives back what it took: the queue records, the
// family record and the register mappings.
HWX_STATUS FailInitialization(HWX_ADAPTER_STRUCTURE* adapter, HWX_STATUS status) {
  // The queue records go first because their only pointers are in the family record, which the
  // next line frees. The family record must therefore exist when this function is called.
  FreeQueueRecords(_HwxBraskInterface(adapter));
  FreeAndClear(adapter->AdapterInterface);
  UnmapAll(adapter);
  return status;
}

// A type beyond the table gives 0 instead of reading past its end.
HWX_MAC_TYPE LibraryMacType(brask_mac_type type) {
  return type < kLibraryMacTypes.size() ? kLibraryMacTypes[type] : 0;
}

// The shared code recognises the device by these ids, so they have to be in the record before
// brask_set_mac_type or brask_init_shared_code is called.
void SeedIdentity(brask_hw* hw, const HWX_ADAPTER_VENDOR_INFO& info) {
  hw->device_id = info.Device;
  hw->vendor_id = info.Vendor;
  hw->subsystem_device_id = info.SubDevice;
  hw->subsystem_vendor_id = info.SubVendor;
  hw->revision_id = info.Revision;
}

// BAR 4 when this endpoint may use it.
void MapSwitchSpace(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  // Having no switch space is not an error: the adapter comes up without it, and IsBar4Enabled
  // keeps the value it had in the new family record.
  if (!_HwxBraskIsBar4Enabled(adapter)) {
    Trace("BAR4 is NOT enabled for this PEP.\n");
    return;
  }
  Trace("BAR4 access ENABLED, this PEP has access to all GVX registers.\n");
  adapter->GlobalRegisterSetPhysicalAddress =
      _HwxBraskGetMemoryAddress(device, kSwitchResource, BRASK_BAR4_SIZE,
                                &adapter->GlobalRegisterSet);
  // Permission alone is not enough, the mapping must have succeeded too. Flash detection and the
  // switch register 3 step both test this flag, so this has to run before them.
  _HwxBraskInterface(adapter)->IsBar4Enabled = adapter->GlobalRegisterSet != nullptr;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "BAR4: Physical = 0x%016llx, Virtual = 0x%016llx\n",
                      static_cast<unsigned long long>(adapter->GlobalRegisterSetPhysicalAddress),
                      static_cast<unsigned long long>(
                          reinterpret_cast<uintptr_t>(adapter->GlobalRegisterSet)));
}

// The shared code's record seeded from the adapter and set up; the status of
// the step that failed.
HWX_STATUS SetUpSharedCode(HWX_ADAPTER_STRUCTURE* adapter) {
  // The record is part of the family record and is reset as a whole before it is seeded, so
  // anything stored in it earlier is lost.
  brask_hw* hw = &_HwxBraskInterface(adapter)->Shared;
  *hw = brask_hw{};
  // The register base and the way back to the adapter are filled in before the first shared code
  // call that gets this record.
  hw->hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw->back = adapter;
  SeedIdentity(hw, adapter->VendorInfo);
  const BRASK_STATUS status = brask_init_shared_code(hw);
  if (status != BRASK_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Failed to init Shared Code. Status: 0x%08x\n", status);
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // Set after brask_init_shared_code has returned, so that this count stands whatever that call
  // left in the field. SetUpTransmitReceive uses the same constant for both queue counts.
  hw->mac.max_queues = BRASK_QUEUE_COUNT;
  if (brask_get_bus_info(hw) != BRASK_SUCCESS) {
    Trace("Failed to get bus information\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// Queues, link settings, offloads and the transmit mode of a full
// initialisation.
HWX_STATUS SetUpTransmitReceive(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(adapter);
  _HwxBraskSetupDefaultLinkSettings(adapter, &adapter->LinkSettings);
  brask->NumberOfTxQueues = BRASK_QUEUE_COUNT;
  brask->NumberOfRxQueues = BRASK_QUEUE_COUNT;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Queue Counts: Tx = %d, Rx = %d\n",
                      brask->NumberOfTxQueues, brask->NumberOfRxQueues);
  brask->TxControl = AllocateZeroed<BRASK_TX_CONTROL_STRUCT>(brask->NumberOfTxQueues);
  brask->RxControl = AllocateZeroed<BRASK_RX_CONTROL_STRUCT>(brask->NumberOfRxQueues);
  // One allocation may have succeeded while the other failed. Nothing is freed here: the caller
  // passes the status to FailInitialization, which releases both records.
  if (brask->TxControl == nullptr || brask->RxControl == nullptr) {
    Trace("Error: allocating memory for Tx/Rx control structures\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The smaller limit wins: if the system can give at most 4096 contiguous bytes the limit is
  // 4096, and if it can give 65536 it is 15360.
  adapter->MaxPacketSize = std::min(HwxGetMaximumContiguousAllocationSize(), kMaxPacketSize);
  _HwxBraskInitOffloadCapabilities(adapter);
  _HwxBraskInitOffloadDefaults(adapter);
  hwxdev::HwxSetTxMode(adapter, HWX_TX_MODE_PULL);
  return HWX_STATUS_SUCCESS;
}

// Switch register 3: bit 2 cleared and bit 3 set, unless bit 3 is set already.
void PrepareSwitchRegister3(HWX_ADAPTER_STRUCTURE* adapter) {
  UINT32 value = 0;
  // A failed read also ends here, because a value that was not read must not be written back.
  if (hwxdev::HwxReadMacRegister32(adapter, BRASK_BAR4_REG3, &value) != HWX_STATUS_SUCCESS ||
      (value & BRASK_BAR4_REG3_DONE))
    return;
  // The other bits keep the values just read. With the bits described above, a register reading
  // 0x5 is written as 0x1 and then as 0x9, so the clearing and the setting reach the device as two
  // separate writes.
  value &= ~BRASK_BAR4_REG3_CLEAR;
  hwxdev::HwxWriteMacRegister32(adapter, BRASK_BAR4_REG3, value);
  hwxdev::HwxWriteMacRegister32(adapter, BRASK_BAR4_REG3, value | BRASK_BAR4_REG3_DONE);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and membership.

HWX_MAC_TYPE _HwxBraskGetMacTypeFromPci(const PCI_DEVICE* Pci) {
  // A local record with ids only: no adapter and no mapped registers are needed, so a device can
  // be classified before it is opened.
  brask_hw hw{};
  // The braces fill HWX_ADAPTER_VENDOR_INFO by position: vendor, device, subsystem vendor,
  // subsystem device, revision. A change in the order of its fields would silently mix up the ids.
  SeedIdentity(&hw, {Pci->VendorId, Pci->DeviceId, Pci->SubsystemVendorId, Pci->SubsystemId,
                     Pci->RevisionId});
  if (brask_set_mac_type(&hw) != BRASK_SUCCESS) return 0;
  return LibraryMacType(hw.mac.type);
}

BOOLEAN _HwxIsVorBraskDevice(const PCI_DEVICE* Pci) { return _HwxBraskGetMacTypeFromPci(Pci) != 0; }

// The type is reset first, so that a record from another vendor is left as unknown and not with an
// older type. The ids must have been seeded by the caller.
HWX_MAC_TYPE _HwxBraskGetMacTypeFromSharedCode(brask_hw* Hw) {
  Hw->mac.type = brask_mac_unknown;
  if (Hw->vendor_id != HWX_MAKER_VENDOR_ID) return 0;
  if (brask_set_mac_type(Hw) != BRASK_SUCCESS) return 0;
  return LibraryMacType(Hw->mac.type);
}

// Uses a scratch record of its own, because the family's shared record is only seeded later, in
// SetUpSharedCode. FALSE means either an unsupported device or no memory for the scratch record,
// and only the first of these changes HwxMacType.
BOOLEAN _HwxBraskSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter) {
  brask_hw* hw = AllocateZeroed<brask_hw>();
  if (hw == nullptr) {
    Trace("brask_hw mem allocation failed!");
    return FALSE;
  }
  SeedIdentity(hw, Adapter->VendorInfo);
  Adapter->HwxMacType = _HwxBraskGetMacTypeFromSharedCode(hw);
  _HwxFreeMemory(hw, __FILE__, __LINE__);
  return Adapter->HwxMacType != 0;
}

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxBraskInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                      HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "_HwxBraskInitializeAdapter %d:%d.%d flags=0x%08x\n", Location.Pci.Bus,
                      Location.Pci.Device, Location.Pci.Function, InitFlags);
  if (Handle == nullptr || DeviceInfo == nullptr) {
    Trace("Error: Invalid parameters.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (!IsHandleValid(*Handle)) {
    Trace("Invalid adapter handle\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  // Either bit is enough for a refusal: flags of 0x2, 0x4 and 0x6 all fail here, before anything
  // has been allocated.
  if (InitFlags & kIoModeFlags) {
    Trace("Invalid init options - BRASK does not support IO mode\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);
  const auto* device = static_cast<const HWX_DEVICE*>(DeviceInfo);
  // Failures up to this allocation return directly. Once it has succeeded, each failure must go
  // through FailInitialization, or the record and the mappings would be left behind.
  adapter->AdapterInterface = AllocateZeroed<HWX_BRASK_INTERFACE>();
  if (adapter->AdapterInterface == nullptr) {
    Trace("Failed to allocate memory for AdapterInterface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Must come before the function table is filled, since the life cycle rows are applied by
  // HwxMacType.
  if (!_HwxBraskSetMacTypeFromPci(adapter)) {
    Trace("Device appears to be a non-supported BRASK device\n");
    return FailInitialization(adapter, HWX_STATUS_ADAPTER_INIT_FAILED);
  }
  if (InitFlags & kCommandRegisterFlag) {
    Trace("Setting up command register through PCI\n");
    _HwxSetUpCommandRegister(&Location, TRUE);
  }

  adapter->HardwarePhysicalAddress = _HwxBraskGetMemoryAddress(
      device, kRegisterResource, BRASK_BAR0_SIZE, &adapter->RegisterSet);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Hardware physical address: 0x%08x'%08x\n",
                      static_cast<UINT32>(adapter->HardwarePhysicalAddress >> 32),
                      static_cast<UINT32>(adapter->HardwarePhysicalAddress));
  // Runs before the register mapping is checked, so the MSI-X range may be mapped when that check
  // fails; UnmapAll then gives it back.
  _HwxBraskGetMsixAddress(adapter, device);
  if (adapter->RegisterSet == nullptr) {
    Trace("Device could not get mapped memory address\n");
    return FailInitialization(adapter, HWX_STATUS_ADAPTER_INIT_FAILED);
  }

  // The register slots must be in place before the first register read.
  _HwxBraskInitAdapterFunctions(adapter, InitFlags);
  MapSwitchSpace(adapter, device);

  // Both descriptions start out empty, so an adapter on which flash detection is skipped does not
  // show old data.
  adapter->EepromInfo.Type = HWX_EEPROM_NONE;
  adapter->EepromInfo.Present = FALSE;
  adapter->EepromInfo.Detected = FALSE;
  adapter->EepromInfo.ManuallyDetected = FALSE;
  adapter->FlashInfo = HWX_FLASH_INFORMATION{};
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(adapter);
  // The flash is reached through the switch registers, so asking for it without BAR4 does nothing.
  // The detection status is not examined, and a failure there does not end the initialisation.
  if ((InitFlags & HWX_INIT_FLAG_FLASH) && brask->IsBar4Enabled) {
    Trace("Determining FLASH information\n");
    _HwxBraskGetFlashInformation(adapter);
  }

  HWX_STATUS status = SetUpSharedCode(adapter);
  if (status != HWX_STATUS_SUCCESS) return FailInitialization(adapter, status);

  // Preset so that a read which fails without touching the variable records the unknown number.
  // Such a failure is traced but not fatal.
  UINT8 pep = BRASK_PEP_UNKNOWN;
  if (hwxdev::HwxReadPepNumber(adapter, &pep) != HWX_STATUS_SUCCESS) Trace("Unable to read PEP number\n");
  brask->PepNumber = pep;
  // Without the transmit/receive flag the work ends here: there are no queue records, and
  // AdapterStopped is left as it was.
  if ((InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;

  status = SetUpTransmitReceive(adapter);
  if (status != HWX_STATUS_SUCCESS) return FailInitialization(adapter, status);
  if (brask->IsBar4Enabled) PrepareSwitchRegister3(adapter);
  // Marked stopped, so that the first start programs the rings and the VLAN
  // table: otherwise no frame could flow until a stop or a reset.
  adapter->AdapterStopped = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const HWX_DEVICE_LOCATION& location = adapter->DeviceLocation;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "_HwxBraskReleaseAdapter %d:%d.%d flags=0x%08x\n",
                      location.Pci.Bus, location.Pci.Device, location.Pci.Function,
                      adapter->InitFlags);
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(Handle);
  // A failed initialisation gave everything back already.
  if (brask == nullptr) return HWX_STATUS_SUCCESS;
  // The same flag decided whether the queue records were made. The stop comes first because the
  // hardware must be done with the rings before their memory is freed, and it needs the registers
  // that are unmapped further down.
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
    _HwxBraskStopAdapter(Handle);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing tx/rx resources\n");
    _HwxBraskFreeTransmitResources(Handle);
    _HwxBraskFreeReceiveResources(Handle);
    FreeQueueRecords(brask);
  }
  UnmapAll(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing Adapter Interface\n");
  // Last, because brask points into this record. The null left behind makes a second release
  // return early.
  FreeAndClear(adapter->AdapterInterface);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // Only a stopped adapter is programmed. Starting a running one goes straight to the transmit
  // mode check at the end.
  if (adapter->AdapterStopped) {
    if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
      const BRASK_STATUS started = brask_start_hw(&_HwxBraskInterface(Handle)->Shared);
      if (started != BRASK_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "ERROR: Failed to start HW: %d\n", started);
        return HWX_STATUS_ADAPTER_INIT_FAILED;
      }
      // Read, then written back with the start bit added, so the other control bits survive.
      hwxdev::HwxWriteMacRegister32(Handle, BRASK_DMA_CTRL2,
                            _HwxReadMacReg(Handle, BRASK_DMA_CTRL2) | BRASK_DMA_CTRL2_START);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Setting VLAN_TABLE registers\n");
      for (UINT32 word = 0; word < BRASK_VLAN_TABLE_WORDS; ++word)
        hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + word, 0xFFFFFFFF);
      // This and the later failure returns leave AdapterStopped TRUE, so the next start goes
      // through the whole sequence again, beginning with brask_start_hw.
      HWX_STATUS status = _HwxBraskAllocateTransmitResources(Handle, kDefaultAllocation, nullptr);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                            "%s: ERROR: failed to allocate TX resources\n", __func__);
        return status;
      }
      status = _HwxBraskAllocateReceiveResources(Handle, kDefaultAllocation, nullptr);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                            "%s: ERROR: failed to allocate RX resources\n", __func__);
        return status;
      }
      HwxMaskedDebugPrint(
          HWX_DEBUG_MASK_START_RESET,
          "Setting up tx/rx resources and programming HW descriptor ring locations\n");
      // Needs both allocations above, since it gives the hardware the locations of the rings.
      status = _HwxBraskSetupTxRxResources(Handle);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                            "%s: ERROR: failed to setup TX and RX resources\n", __func__);
        return status;
      }
    } else {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                          "HwxBraskStartAdapter: Skipping TX/RX register setup.\n");
    }
    adapter->AdapterStopped = FALSE;
  }
  const HWX_TX_MODE mode = hwxdev::HwxGetTxMode(Handle);
  // Queue 0 stands for all queues in this comparison. If its mode differs from the adapter's,
  // every queue is set, and that status becomes the result of the start although AdapterStopped is
  // already FALSE.
  if (static_cast<UINT32>(mode) != _HwxBraskGetQueueTxMode(Handle, 0))
    return _HwxBraskSetTxModeInAllQueues(Handle, mode);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // Without transmit/receive there is no traffic to stop: the call succeeds and AdapterStopped
  // does not change.
  if ((adapter->InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  const BRASK_STATUS stopped = brask_stop_hw(&_HwxBraskInterface(Handle)->Shared);
  if (stopped != BRASK_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s: ERROR: Failed to stop HW: %d\n", __func__,
                        stopped);
    return HWX_STATUS_ADAPTER_STOP_FAILED;
  }
  // Set only once the hardware has stopped. It makes the next start program the rings and the VLAN
  // table again.
  adapter->AdapterStopped = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // The stop has to precede the steps below, which reset the transmit buffers and the hardware. It
  // also marks a transmit/receive adapter as stopped, which is why the start at the end programs
  // it afresh and does not skip the work.
  HWX_STATUS status = hwxdev::HwxStopAdapter(Handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s: ERROR: Failed to stop adapter: %d\n",
                        __func__, status);
    return status;
  }
  _HwxResetAllTransmitBuffers(adapter);
  // Overwrites the adapter's link settings with the defaults, so settings chosen since the
  // initialisation do not survive a reset.
  _HwxBraskSetupDefaultLinkSettings(Handle, &adapter->LinkSettings);
  status = hwxdev::HwxResetLink(Handle, &adapter->LinkSettings, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s: ERROR: Failed to reset link: %d\n",
                        __func__, status);
    return status;
  }
  const BRASK_STATUS reset = brask_reset_hw(&_HwxBraskInterface(Handle)->Shared);
  if (reset != BRASK_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s: ERROR: Failed to reset HW: %d\n",
                        __func__, reset);
    return HWX_STATUS_ADAPTER_RESET_FAILED;
  }
  // Reached only when the link and the hardware have both been reset; an earlier failure returns
  // with the flag unchanged and the adapter still stopped.
  adapter->AdapterInitialized = FALSE;
  return hwxdev::HwxStartAdapter(Handle);
}

namespace {

// The life cycle's own slots, written after the filler's rows.
using Table = HWX_NDI_FUNCTION_TABLE;
// Each row pairs a function that writes one slot with the adapters it applies to. A slot that the
// filler also sets ends up with the function named here.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxBraskInitAdapterFunctions>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxBraskInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxBraskReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxBraskStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxBraskStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxBraskResetAdapter>, kHwxEveryAdapter},
};

}  // namespace

// The flags are unnamed because they are not used; the parameter is there for the callers and the
// table slot. HwxMacType must be set before the call.
void _HwxBraskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32) {
  _HwxBraskFillAdapterFunctions(Adapter);
  _HwxApplyFillRows(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, 0);
}
