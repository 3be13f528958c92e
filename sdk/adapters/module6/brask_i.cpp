// The switch-host family's adapter life cycle: the family record, its
// membership helpers, initialisation step by step, start, stop, reset and
// release, the register rule and the PEP number from the VPD.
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
#include "module6/brask_flash.h"
#include "module6/brask_regs.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_txrx.h"
#include "txpool_i.h"

namespace {

// Memory resources of an endpoint.
constexpr UINT32 kRegisterResource = 0;
constexpr UINT32 kMsixResource = 1;
constexpr UINT32 kSwitchResource = 2;

// Init flags: I/O-port mode (refused) and the command register set-up.
constexpr UINT32 kIoModeFlags = 0x6;
constexpr UINT32 kCommandRegisterFlag = 0x08000000;
constexpr UINT32 kMaxPacketSize = 15360;
constexpr UINT32 kDefaultAllocation = 0xFFFFFFFF;

// The VPD: its capability, the configuration dwords read to find it, the
// polls for it, and the space a VPD address reaches.
constexpr UINT8 kVpdCapabilityId = 3;
constexpr UINT32 kPciExpressDwords = 1024;
constexpr UINT32 kVpdPolls = 10;
constexpr UINT32 kVpdSpace = 0x8000;
// VPD tags and the keyword that holds the PEP number.
constexpr UINT8 kIdentifierTag = 0x82;
constexpr UINT8 kReadOnlyTag = 0x90;
constexpr UINT8 kReadWriteTag = 0x91;
constexpr UINT8 kEndTag = 0x78;
constexpr UINT8 kPepKeyword[2] = {0x56, 0x50};  // "VP"

constexpr std::array<HWX_MAC_TYPE, brask_num_macs> kLibraryMacTypes = {
    0, HWX_MAC_TYPE_BRASK_PF, HWX_MAC_TYPE_BRASK_VF};

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

void Trace(const CHAR* text) { HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "%s", text); }

template <typename Record>
Record* AllocateZeroed(UINT32 count = 1) {
  return static_cast<Record*>(_HwxAllocateMemory(count * sizeof(Record), __FILE__, __LINE__));
}

template <typename Record>
void FreeAndClear(Record*& record) {
  _HwxFreeMemory(record, __FILE__, __LINE__);
  record = nullptr;
}

void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length, const CHAR* trace) {
  if (address == nullptr) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "%s", trace);
  HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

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
  FreeQueueRecords(_HwxBraskInterface(adapter));
  FreeAndClear(adapter->AdapterInterface);
  UnmapAll(adapter);
  return status;
}

HWX_MAC_TYPE LibraryMacType(brask_mac_type type) {
  return type < kLibraryMacTypes.size() ? kLibraryMacTypes[type] : 0;
}

void SeedIdentity(brask_hw* hw, const HWX_ADAPTER_VENDOR_INFO& info) {
  hw->device_id = info.Device;
  hw->vendor_id = info.Vendor;
  hw->subsystem_device_id = info.SubDevice;
  hw->subsystem_vendor_id = info.SubVendor;
  hw->revision_id = info.Revision;
}

// BAR 4 when this endpoint may use it.
void MapSwitchSpace(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  if (!_HwxBraskIsBar4Enabled(adapter)) {
    Trace("BAR4 is NOT enabled for this PEP.\n");
    return;
  }
  Trace("BAR4 access ENABLED, this PEP has access to all GVX registers.\n");
  adapter->GlobalRegisterSetPhysicalAddress =
      _HwxBraskGetMemoryAddress(device, kSwitchResource, BRASK_BAR4_SIZE,
                                &adapter->GlobalRegisterSet);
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
  brask_hw* hw = &_HwxBraskInterface(adapter)->Shared;
  *hw = brask_hw{};
  hw->hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw->back = adapter;
  SeedIdentity(hw, adapter->VendorInfo);
  const BRASK_STATUS status = brask_init_shared_code(hw);
  if (status != BRASK_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Failed to init Shared Code. Status: 0x%08x\n", status);
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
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
  if (brask->TxControl == nullptr || brask->RxControl == nullptr) {
    Trace("Error: allocating memory for Tx/Rx control structures\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  adapter->MaxPacketSize = std::min(HwxGetMaximumContiguousAllocationSize(), kMaxPacketSize);
  _HwxBraskInitOffloadCapabilities(adapter);
  _HwxBraskInitOffloadDefaults(adapter);
  hwxdev::HwxSetTxMode(adapter, HWX_TX_MODE_PULL);
  return HWX_STATUS_SUCCESS;
}

// Switch register 3: bit 2 cleared and bit 3 set, unless bit 3 is set already.
void PrepareSwitchRegister3(HWX_ADAPTER_STRUCTURE* adapter) {
  UINT32 value = 0;
  if (hwxdev::HwxReadMacRegister32(adapter, BRASK_BAR4_REG3, &value) != HWX_STATUS_SUCCESS ||
      (value & BRASK_BAR4_REG3_DONE))
    return;
  value &= ~BRASK_BAR4_REG3_CLEAR;
  hwxdev::HwxWriteMacRegister32(adapter, BRASK_BAR4_REG3, value);
  hwxdev::HwxWriteMacRegister32(adapter, BRASK_BAR4_REG3, value | BRASK_BAR4_REG3_DONE);
}

// Where a register number lies: the mapped space and the byte offset in it;
// the status of a number outside the spaces.
struct RegisterPlace {
  UINT8* base;
  UINT64 offset;
};

HWX_STATUS Locate(HWX_ADAPTER_HANDLE handle, UINT32 index, const CHAR* operation,
                  const CHAR* bar4Trace, RegisterPlace* place) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  UINT64 limit = BRASK_BAR0_SIZE;
  if ((index & BRASK_BAR4_REGISTER) == 0) {
    *place = {static_cast<UINT8*>(adapter->RegisterSet), UINT64{index} * 4};
  } else {
    const HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(handle);
    if (!brask->IsBar4Enabled) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                          "%s: ERROR: BAR4 is not enabled for this PEP.\n", operation);
      return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
    }
    const UINT32 masked = index & ~BRASK_BAR4_REGISTER;
    limit = BRASK_BAR4_SIZE;
    *place = {static_cast<UINT8*>(adapter->GlobalRegisterSet),
              brask->Shared.fpga ? UINT64{masked} : UINT64{masked} * 4};
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ | HWX_DEBUG_MASK_REGISTER_WRITE, bar4Trace,
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(place->base)),
                        static_cast<unsigned long long>(masked));
  }
  if (place->offset >= limit) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "%s: ERROR: register offset out of band: 0x%08x.\n", operation, index);
    return HWX_STATUS_INVALID_MAC_REGISTER;
  }
  return HWX_STATUS_SUCCESS;
}

// The PEP number of the "VP" keyword's two characters: one digit and a NUL,
// or two digits.
UINT8 PepFromDigits(UINT8 first, UINT8 second) {
  if (second == 0) return static_cast<UINT8>(first - 0x30);
  return static_cast<UINT8>(10 * first + second - 0x10);
}

HWX_STATUS VpdCorrupted(const CHAR* trace) {
  Trace(trace);
  return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
}

// Reads Count bytes of the VPD at Position; a failed read ends the search.
class VpdReader {
 public:
  VpdReader(HWX_DEVICE_LOCATION location, UINT32 capability)
      : location_(location), capability_(capability) {}
  bool Read(UINT32 position, UINT32 count, UINT8* bytes) const {
    if (_HwxBraskReadVpdCapabilityData(location_, capability_, static_cast<UINT16>(position), count,
                                       bytes) == HWX_STATUS_SUCCESS)
      return true;
    Trace("Failed to read PCI VPD capability data\n");
    return false;
  }
  bool Read16(UINT32 position, UINT32* value) const {
    UINT8 bytes[2] = {};
    if (!Read(position, 2, bytes)) return false;
    *value = bytes[0] | UINT32{bytes[1]} << 8;
    return true;
  }

 private:
  HWX_DEVICE_LOCATION location_;
  UINT32 capability_;
};

// Walks a keyword section of Length bytes from *Position: the PEP number when
// the section has "VP" (*found), and *Position past the section.
HWX_STATUS SearchSection(const VpdReader& vpd, UINT32* position, UINT32 length, bool* found,
                         UINT8* pep) {
  INT64 remaining = length;
  while (remaining > 0) {
    UINT8 keyword[3] = {};
    if (!vpd.Read(*position, 3, keyword)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
    if (keyword[0] == kPepKeyword[0] && keyword[1] == kPepKeyword[1]) {
      if (keyword[2] != 2)
        return VpdCorrupted("PCI VPD capability structure element is corrupted\n");
      UINT8 digits[2] = {};
      if (!vpd.Read(*position + 3, 2, digits)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
      *pep = PepFromDigits(digits[0], digits[1]);
      *found = true;
      return HWX_STATUS_SUCCESS;
    }
    *position += 3 + keyword[2];
    remaining -= 3 + keyword[2];
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and membership.

HWX_MAC_TYPE _HwxBraskGetMacTypeFromPci(const PCI_DEVICE* Pci) {
  brask_hw hw{};
  SeedIdentity(&hw, {Pci->VendorId, Pci->DeviceId, Pci->SubsystemVendorId, Pci->SubsystemId,
                     Pci->RevisionId});
  if (brask_set_mac_type(&hw) != BRASK_SUCCESS) return 0;
  return LibraryMacType(hw.mac.type);
}

BOOLEAN _HwxIsVorBraskDevice(const PCI_DEVICE* Pci) { return _HwxBraskGetMacTypeFromPci(Pci) != 0; }

HWX_MAC_TYPE _HwxBraskGetMacTypeFromSharedCode(brask_hw* Hw) {
  Hw->mac.type = brask_mac_unknown;
  if (Hw->vendor_id != HWX_MAKER_VENDOR_ID) return 0;
  if (brask_set_mac_type(Hw) != BRASK_SUCCESS) return 0;
  return LibraryMacType(Hw->mac.type);
}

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
  if (InitFlags & kIoModeFlags) {
    Trace("Invalid init options - BRASK does not support IO mode\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);
  const auto* device = static_cast<const HWX_DEVICE*>(DeviceInfo);
  adapter->AdapterInterface = AllocateZeroed<HWX_BRASK_INTERFACE>();
  if (adapter->AdapterInterface == nullptr) {
    Trace("Failed to allocate memory for AdapterInterface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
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
  _HwxBraskGetMsixAddress(adapter, device);
  if (adapter->RegisterSet == nullptr) {
    Trace("Device could not get mapped memory address\n");
    return FailInitialization(adapter, HWX_STATUS_ADAPTER_INIT_FAILED);
  }

  // The register slots must be in place before the first register read.
  _HwxBraskInitAdapterFunctions(adapter, InitFlags);
  MapSwitchSpace(adapter, device);

  adapter->EepromInfo.Type = HWX_EEPROM_NONE;
  adapter->EepromInfo.Present = FALSE;
  adapter->EepromInfo.Detected = FALSE;
  adapter->EepromInfo.ManuallyDetected = FALSE;
  adapter->FlashInfo = HWX_FLASH_INFORMATION{};
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(adapter);
  if ((InitFlags & HWX_INIT_FLAG_FLASH) && brask->IsBar4Enabled) {
    Trace("Determining FLASH information\n");
    _HwxBraskGetFlashInformation(adapter);
  }

  HWX_STATUS status = SetUpSharedCode(adapter);
  if (status != HWX_STATUS_SUCCESS) return FailInitialization(adapter, status);

  UINT8 pep = BRASK_PEP_UNKNOWN;
  if (hwxdev::HwxReadPepNumber(adapter, &pep) != HWX_STATUS_SUCCESS) Trace("Unable to read PEP number\n");
  brask->PepNumber = pep;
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
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
    _HwxBraskStopAdapter(Handle);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing tx/rx resources\n");
    _HwxBraskFreeTransmitResources(Handle);
    _HwxBraskFreeReceiveResources(Handle);
    FreeQueueRecords(brask);
  }
  UnmapAll(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing Adapter Interface\n");
  FreeAndClear(adapter->AdapterInterface);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (adapter->AdapterStopped) {
    if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
      const BRASK_STATUS started = brask_start_hw(&_HwxBraskInterface(Handle)->Shared);
      if (started != BRASK_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "ERROR: Failed to start HW: %d\n", started);
        return HWX_STATUS_ADAPTER_INIT_FAILED;
      }
      hwxdev::HwxWriteMacRegister32(Handle, BRASK_DMA_CTRL2,
                            _HwxReadMacReg(Handle, BRASK_DMA_CTRL2) | BRASK_DMA_CTRL2_START);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Setting VLAN_TABLE registers\n");
      for (UINT32 word = 0; word < BRASK_VLAN_TABLE_WORDS; ++word)
        hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + word, 0xFFFFFFFF);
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
  if (static_cast<UINT32>(mode) != _HwxBraskGetQueueTxMode(Handle, 0))
    return _HwxBraskSetTxModeInAllQueues(Handle, mode);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if ((adapter->InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  const BRASK_STATUS stopped = brask_stop_hw(&_HwxBraskInterface(Handle)->Shared);
  if (stopped != BRASK_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s: ERROR: Failed to stop HW: %d\n", __func__,
                        stopped);
    return HWX_STATUS_ADAPTER_STOP_FAILED;
  }
  adapter->AdapterStopped = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  HWX_STATUS status = hwxdev::HwxStopAdapter(Handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s: ERROR: Failed to stop adapter: %d\n",
                        __func__, status);
    return status;
  }
  _HwxResetAllTransmitBuffers(adapter);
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
  adapter->AdapterInitialized = FALSE;
  return hwxdev::HwxStartAdapter(Handle);
}

// ---------------------------------------------------------------------------
// Register spaces and access.

BOOLEAN _HwxBraskIsBar4Enabled(HWX_ADAPTER_HANDLE Handle) {
  UINT32 value = 0;
  return hwxdev::HwxReadMacRegister32(Handle, BRASK_CTRL, &value) == HWX_STATUS_SUCCESS &&
         (value & BRASK_CTRL_BAR4_ACCESS) != 0;
}

HWX_PHYSICAL_ADDRESS _HwxBraskGetMemoryAddress(const HWX_DEVICE* Device, UINT32 Resource,
                                               UINT32 Length, void** Virtual) {
  const HWX_PHYSICAL_ADDRESS physical = HwxGetMemoryResource(Device, Resource, HWX_IO_TYPE_MEM);
  if (physical == 0 || *Virtual != nullptr) return physical;
  if (HwxMmapAddress(Virtual, physical, &Length) != HWX_STATUS_SUCCESS) *Virtual = nullptr;
  return physical;
}

void _HwxBraskGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  Adapter->MsixPhysicalAddress =
      _HwxBraskGetMemoryAddress(Device, kMsixResource, BRASK_MSIX_SIZE, &Adapter->MsixAddress);
}

HWX_STATUS _HwxBraskReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  RegisterPlace place{};
  const HWX_STATUS status = Locate(Handle, Register, __func__,
                                   "Reading BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                                   &place);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Value = HwxReadRegister32(place.base + place.offset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32 Value) {
  RegisterPlace place{};
  const HWX_STATUS status = Locate(Handle, Register, __func__,
                                   "Writing BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                                   &place);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxWriteRegister32(place.base + place.offset, Value);
  return HWX_STATUS_SUCCESS;
}

void* _HwxBraskGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                     HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  const BOOLEAN valid = IsHandleValid(Handle);
  if (PhysicalAddress != nullptr)
    *PhysicalAddress = valid ? _HwxHandleToStructurePtr(Handle)->HardwarePhysicalAddress : 0;
  return valid ? _HwxHandleToStructurePtr(Handle)->RegisterSet : nullptr;
}

UINT32 _HwxBraskGetMsixMemorySize(HWX_ADAPTER_HANDLE) { return BRASK_MSIX_SIZE; }

// ---------------------------------------------------------------------------
// The PEP number.

HWX_STATUS _HwxBraskReadVpdCapabilityData(HWX_DEVICE_LOCATION Location, UINT32 CapabilityOffset,
                                          UINT16 Address, UINT32 Count, UINT8* Buffer) {
  const UINT32 end = UINT32{Address} + Count;
  const UINT32 first = Address & ~3u;
  if (first >= end) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  const UINT32 dword = CapabilityOffset / 4;
  for (UINT32 at = first; at < end; at += 4) {
    UINT32 control = 0;
    if (HWX_STATUS status = HwxReadPciConfig32(Location, dword, &control);
        status != HWX_STATUS_SUCCESS) {
      Trace("Failed to read PCI config space\n");
      return status;
    }
    control = (control & 0xFFFF) | (at & BRASK_PCI_VPD_ADDRESS_MASK) << 16;
    if (HWX_STATUS status = HwxWritePciConfig32(Location, dword, control);
        status != HWX_STATUS_SUCCESS) {
      Trace("Failed to write PCI config space\n");
      return status;
    }
    HWX_STATUS read = HWX_STATUS_SUCCESS;
    const bool done = _HwxPollUntil(
        {kVpdPolls, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait},
        [&] {
          read = HwxReadPciConfig32(Location, dword, &control);
          return control;
        },
        [&](UINT32 value) {
          return read != HWX_STATUS_SUCCESS || (value & BRASK_PCI_VPD_FLAG) != 0;
        });
    if (read != HWX_STATUS_SUCCESS) {
      Trace("Failed to read PCI config space\n");
      return read;
    }
    if (!done) {
      Trace("Failed to read PCI config space\n");
      return HWX_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    UINT32 data = 0;
    if (HWX_STATUS status = HwxReadPciConfig32(Location, dword + 1, &data);
        status != HWX_STATUS_SUCCESS) {
      Trace("Failed to read PCI config space\n");
      return status;
    }
    for (UINT32 byte = 0; byte < 4; ++byte)
      if (at + byte >= Address && at + byte < end)
        Buffer[at + byte - Address] = static_cast<UINT8>(data >> (8 * byte));
  }
  return HWX_STATUS_SUCCESS;
}

// The search ends at the end of the VPD space: a position there or beyond
// is a corrupt length, which would otherwise be followed round for ever.
HWX_STATUS _HwxBraskGetPepNumberFromVpdCapability(HWX_DEVICE_LOCATION Location,
                                                  UINT32 CapabilityOffset, UINT8* PepNumber) {
  const VpdReader vpd(Location, CapabilityOffset);
  UINT32 position = 0;
  for (;;) {
    if (position >= kVpdSpace) return VpdCorrupted("PCI VPD capability corrupted\n");
    UINT8 tag = 0;
    UINT32 length = 0;
    if (!vpd.Read(position, 1, &tag)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
    if (tag == kEndTag) return VpdCorrupted("Structure element containing PEP number not found\n");
    if (tag != kIdentifierTag && tag != kReadOnlyTag && tag != kReadWriteTag)
      return VpdCorrupted("PCI VPD capability corrupted\n");
    if (!vpd.Read16(position + 1, &length)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
    position += 3;
    if (tag == kIdentifierTag) {
      position += length;
      continue;
    }
    bool found = false;
    const HWX_STATUS status = SearchSection(vpd, &position, length, &found, PepNumber);
    if (status != HWX_STATUS_SUCCESS || found) return status;
  }
}

HWX_STATUS _HwxBraskReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  const HWX_DEVICE_LOCATION location = _HwxHandleToStructurePtr(Handle)->DeviceLocation;
  HwxScopedArray<UINT32> space = _HwxAllocateArray<UINT32>(kPciExpressDwords, __FILE__, __LINE__);
  if (space == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  HWX_STATUS status = HwxGetPciExDeviceInformation(location, space.get(), kPciExpressDwords);
  if (status != HWX_STATUS_SUCCESS) {
    Trace("Failed to read PEP number from PCI config space\n");
    return status;
  }
  UINT32 offset = 0;
  if (HwxFindPciExCapability(reinterpret_cast<const UINT8*>(space.get()), kVpdCapabilityId,
                             &offset) == nullptr) {
    Trace("Failed to read PEP number from PCI config space - VPD not present\n");
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  }
  status = _HwxBraskGetPepNumberFromVpdCapability(location, offset, PepNumber);
  if (status != HWX_STATUS_SUCCESS) Trace("Failed to read PEP number from VPD PCI capability\n");
  return status;
}

HWX_STATUS _HwxBraskGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  const UINT8 pep = _HwxBraskInterface(Handle)->PepNumber;
  if (pep == BRASK_PEP_UNKNOWN) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  *PepNumber = pep;
  return HWX_STATUS_SUCCESS;
}
