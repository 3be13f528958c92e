// The 40G family's adapter life cycle: the MAC type of a device,
// initialisation step by step, start, stop, release, the reset kinds, the
// register and MSI-X mappings, and the life cycle's own dispatch slots
// written over the filler's.
#include "module5/dalv_i.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxtxrx.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_lan_hmc.h"
#include "module5/dalv_offload_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"
#include "module5/dalv_txrx_i.h"
#include "slotfill_i.h"
#include "txpool_i.h"

namespace {

// These two numbers are the resource indexes handed to HwxGetMemoryResource: 0 finds the register
// window, 1 the MSI-X window.
constexpr UINT32 kRegisterResource = 0;
constexpr UINT32 kMsixResource = 1;

// The init flags the life cycle reads.
constexpr UINT32 kInitFlagConfigSpace = 0x2;
// _HwxDalvInitializeAdapter turns this flag down with an invalid-parameter status before it
// allocates anything, so no later step has to deal with it.
constexpr UINT32 kInitFlagIoPorts = 0x4;
constexpr UINT32 kInitFlagForceAq = 0x20;
// Both the start and the stop read this from the adapter's stored InitFlags. It has to stay the
// same between the two, or the stop will not switch off the promiscuous mode that the start
// switched on.
constexpr UINT32 kInitFlagVsiLoopback = 0x01000000;
constexpr UINT32 kInitFlagCommandRegister = 0x08000000;
constexpr UINT32 kInitFlagUnloadDriver = 0x10000000;
// A caller may give either bit: InitializeWithInterface tests for one of them and then sets both.
constexpr UINT32 kInitFlagsNvm = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;
// Tested with a plain AND, so one of the four top bits is enough to bring up the admin queue. For
// instance 0x10000000, the unload flag, selects it as well, and so does the update tool's
// 0x60000000.
constexpr UINT32 kInitFlagsAdminQueue = 0xF0000000;
// The update tool's flags: EEPROM and flash through the tools queue.
constexpr UINT32 kInitFlagsUpdateTool = 0x60000000;

// Every admin queue ring.
constexpr UINT16 kQueueEntries = 32;
constexpr UINT16 kQueueBufferBytes = 4096;

// The firmware API version this software was written for.
constexpr UINT16 kApiMajor = 1;
// The version pair serves ReportApiVersion's messages; a mismatch is printed but does not fail the
// initialisation.
constexpr UINT16 kApiMinor = 5;

// The alternate-RAM pair's partitioning: mode 1 with its configuration
// still open (status bit 0).
constexpr UINT32 kPartitioningMode = 1;
constexpr UINT32 kPartitioningOpen = 0x1;

// 0x3000 is 12288 bytes, handed to the firmware as the largest frame when the adapter starts.
constexpr UINT16 kMaxFrameSize = 0x3000;
constexpr UINT16 kLinkEventMask = 0x0080;
// End-of-list mark for the chained receive queues, written as the "next queue" of the last one; it
// is therefore not usable as a real queue number there.
constexpr UINT32 kLastQueue = 0x7FF;
constexpr HWX_PROMISCUOUS_MODE kAllPromiscuous = static_cast<HWX_PROMISCUOUS_MODE>(
    HWX_PROMISCUOUS_MODE_UPE | HWX_PROMISCUOUS_MODE_MPE | HWX_PROMISCUOUS_MODE_BAM);
// VSI loopback: the switch and security sections, loopback allowed.
constexpr UINT16 kVsiSectionsSwitchSecurity = 0x0003;
// This bit and the security flag below are ORed into what the firmware reports for the VSI, so the
// other bits of both fields keep their values.
constexpr UINT16 kVsiAllowLoopback = 0x4000;
constexpr UINT8 kVsiSecurityFlag = 0x01;

constexpr UINT32 kAreaInit = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kAreaEntry = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kAreaStartError = HWX_DEBUG_MASK_PHY | HWX_DEBUG_MASK_RESOURCES;
// The operations the start's and stop's messages name.
constexpr const CHAR* kStart = "_HwxDalvStartAdapter";
constexpr const CHAR* kStop = "_HwxDalvStopAdapter";

// The devices whose firmware may hold a partitioning configuration in the
// alternate RAM until software closes it.
constexpr std::array<UINT16, 2> kAlternateRamPair = {0x7404, 0x7405};
// The devices with the alternate NVM interface.
constexpr std::array<UINT16, 9> kAnvmDevices = {0x7401, 0x7402, 0x7403, 0x7440, 0x7441,
                                                0x7442, 0x7443, 0x7444, 0x7445};

template <size_t N>
bool Listed(const std::array<UINT16, N>& list, UINT16 id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The shared-code chip types and the library's MAC types.
struct MacTypeRow {
  dalv_mac_type chip;
  HWX_MAC_TYPE type;
};
// A chip type without a row here makes _HwxDalvGetMacTypeFromPci answer 0, which its callers take
// as "not supported". Supporting another chip therefore needs a row here besides the shared code's
// own recognition of the device.
constexpr MacTypeRow kMacTypes[] = {
    {DALV_MAC_T401, HWX_MAC_TYPE_DALV_T401},
    {DALV_MAC_VF, HWX_MAC_TYPE_DALV_VF},
    {DALV_MAC_T404, HWX_MAC_TYPE_DALV_T404},
};

// Takes the pointer by reference and clears it, so freeing the same field twice does nothing the
// second time. The release and the undo path both depend on this, since they may meet fields that
// were never filled. The memory is handed back without running a destructor, so a record's own
// allocations must be freed before it.
template <typename Record>
void FreeRecord(Record*& record) {
  if (record != nullptr) _HwxFreeMemory(record, __FILE__, __LINE__);
  record = nullptr;
}

// A null address means nothing was mapped and is passed over. The byte count must be the size the
// mapping was made with, and the address is cleared so that a repeated call has no effect.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 bytes) {
  if (address == nullptr) return;
  HwxUnmapAddress(address, physical, bytes);
  address = nullptr;
}

// The register window's size is read from the interface record because it can be either of two
// sizes, depending on what _HwxDalvGetMemoryAddress managed to map. This must therefore run before
// AdapterInterface is freed.
void UnmapAll(HWX_ADAPTER_STRUCTURE* adapter, HWX_DALV_INTERFACE* dalv) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping register set\n");
  Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress, dalv->RegisterWindowBytes);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping Msi-x BAR\n");
  Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, HWX_DALV_MSIX_WINDOW_BYTES);
  HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping flash BAR\n");
  Unmap(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);
}

// The RDMA control device and its hardware record.
void FreeRdmaDevice(HWX_DALV_INTERFACE* dalv) {
  // The hardware record goes first because its pointer lives inside the control device. It may be
  // null when AllocateRdmaDevice failed on its second allocation, which FreeRecord tolerates.
  if (dalv->PeShared == nullptr) return;
  FreeRecord(dalv->PeShared->hw);
  FreeRecord(dalv->PeShared);
}

// A non-zero offset is the sign that the configuration-space window, and with it the spin lock,
// was set up. Clearing the whole record removes that sign, so the lock is not freed twice.
void ReleaseCsrWindow(HWX_ADAPTER_STRUCTURE* adapter) {
  if (adapter->PciCsrIoInfo.PciIoAddrOffset != 0) {
    HwxFreeSpinLock(&adapter->PciCsrIoInfo.SpinLock);
    adapter->PciCsrIoInfo = {};
  }
}

// Frees what the initialisation made; a queue still up is shut down
// first, so firmware never writes into freed rings. A reset during the
// initialisation (closing the alternate RAM) may have started the adapter:
// its host-memory cache goes too.
void UndoInitialization(HWX_ADAPTER_STRUCTURE* adapter) {
  // The order matters: the cache and the admin queue are shut down while the registers are still
  // mapped, and the interface record goes last because dalv points into it. After this
  // AdapterInterface is null, which _HwxDalvReleaseAdapter takes to mean there is nothing left to
  // release.
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  if (dalv->Shared.hmc.hmc_obj != nullptr) dalv_shutdown_lan_hmc(&dalv->Shared);
  // The queue may be up in its normal form or held through the tools queue's reference count;
  // either one calls for a shutdown.
  if (dalv->IsAqEnabled || dalv->ToolsAqReferenceCounter > 0) _HwxDalvShutdownAdminQ(adapter);
  FreeRecord(dalv->TxControl);
  FreeRecord(dalv->RxControl);
  FreeRecord(dalv->SwitchConfig);
  UnmapAll(adapter, dalv);
  ReleaseCsrWindow(adapter);
  FreeRdmaDevice(dalv);
  FreeRecord(adapter->AdapterInterface);
}

// The register path: the mapped BAR, or the configuration-space window
// (forced, or when the BAR cannot be mapped), proven by a register read.
HWX_STATUS SetUpRegisterAccess(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device,
                               UINT32& flags) {
  // Two ways lead to the configuration-space window: the caller forces it, or the BAR cannot be
  // mapped. Both fill the function table for that path and then go on to the check below, while a
  // mapped BAR returns early with success and is the one case in which the MSI-X window is mapped
  // too.
  if ((flags & kInitFlagConfigSpace) != 0) {
    HwxMaskedDebugPrint(kAreaInit,
                        "Access to the CSR via PCI Configuration Space I/O is forced\n");
    _HwxDalvInitAdapterFunctions(adapter, flags);
  } else {
    _HwxDalvGetMemoryAddress(adapter, device, &adapter->RegisterSet,
                             &adapter->HardwarePhysicalAddress);
    if (adapter->RegisterSet != nullptr) {
      _HwxDalvInitAdapterFunctions(adapter, flags);
      HwxMaskedDebugPrint(kAreaInit, "Hardware physical address: 0x%08x'%08x\n",
                          static_cast<UINT32>(adapter->HardwarePhysicalAddress >> 32),
                          static_cast<UINT32>(adapter->HardwarePhysicalAddress));
      _HwxDalvGetMsixAddress(adapter, device);
      return HWX_STATUS_SUCCESS;
    }
    HwxMaskedDebugPrint(kAreaInit,
                        "Device could not get mapped memory address, we switch to PCI "
                        "Configuration Space I/O mode\n");
    // The choice is recorded twice. The caller's flags are changed through the reference because
    // it fills the function table again later, and the adapter's stored flags are changed for code
    // that reads them afterwards. Missing the first would make that later fill choose the mapped
    // path with no mapping behind it.
    flags |= kInitFlagConfigSpace;
    adapter->InitFlags |= kInitFlagConfigSpace;
    _HwxDalvInitAdapterFunctions(adapter, flags);
  }
  // The check goes through the function table, so the table must have been filled first, as both
  // branches above do. A failed check ends the initialisation except in driverless mode, where it
  // is just reported.
  if (!adapter->NdiFunctions.HwxFuncIsPciCsrSupported(adapter)) {
    HwxMaskedDebugPrint(kAreaInit, "PCI CSR access not supported\n");
    if (!hwxdev::HwxIsDriverlessMode()) return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// The shared code's record before its set-up.
void SeedSharedCode(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE_LOCATION& location) {
  // Needs the register path and the vendor information in place, because it copies the mapped
  // address and the device ids. It must come before dalv_init_shared_code, which works from this
  // record.
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  dalv_hw* hw = &dalv->Shared;
  const HWX_ADAPTER_VENDOR_INFO& info = adapter->VendorInfo;
  hw->back = adapter;
  // Marked as stopped so that the first _HwxDalvStartAdapter does its work; with FALSE here it
  // would return success at once without setting up a queue.
  hw->adapter_stopped = TRUE;
  hw->hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw->vendor_id = info.Vendor;
  hw->device_id = info.Device;
  hw->subsystem_vendor_id = info.SubVendor;
  hw->subsystem_device_id = info.SubDevice;
  hw->revision_id = info.Revision;
  hw->phy.get_link_info = TRUE;
  hw->debug_mask = 0xFFFFFFFF;
  hw->aq.num_arq_entries = kQueueEntries;
  hw->aq.num_asq_entries = kQueueEntries;
  hw->aq.arq_buf_size = kQueueBufferBytes;
  hw->aq.asq_buf_size = kQueueBufferBytes;
  hw->bus.device = static_cast<UINT16>(location.Pci.Device);
  hw->bus.func = static_cast<UINT16>(location.Pci.Function);
  dalv->IsAqEnabled = FALSE;
}

// The RDMA control device, zero-filled, with its hardware record.
HWX_STATUS AllocateRdmaDevice(HWX_ADAPTER_STRUCTURE* adapter) {
  // When the second allocation fails, the first is left in place: the failure status travels up to
  // _HwxDalvInitializeAdapter, whose undo frees whichever of the two exists.
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  dalv->PeShared =
      static_cast<wulk_sc_dev*>(_HwxAllocateMemory(sizeof(wulk_sc_dev), __FILE__, __LINE__));
  if (dalv->PeShared == nullptr) {
    HwxMaskedDebugPrint(kAreaInit, "Failed to allocate RDMA SC interface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  dalv->PeShared->hw =
      static_cast<wulk_hw*>(_HwxAllocateMemory(sizeof(wulk_hw), __FILE__, __LINE__));
  if (dalv->PeShared->hw == nullptr) {
    HwxMaskedDebugPrint(kAreaInit, "Failed to allocate RDMA SC (HW part) interface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  dalv->PeShared->hw->back = adapter;
  return HWX_STATUS_SUCCESS;
}

// The flash window's address, the serial interface's registers, then the
// part's identification and the window's mapping.
HWX_STATUS InitializeFlash(HWX_ADAPTER_STRUCTURE* adapter) {
  // Without a stored address the later steps are not tried. The result is otherwise that of the
  // last step, the identification and mapping.
  const HWX_STATUS status = _HwxDalvStoreFlashAddress(adapter);
  if (status != HWX_STATUS_SUCCESS) return status;
  _HwxDalvSetFlashDetectRegisters(adapter);
  return _HwxDalvMapAndIdFlash(adapter);
}

// The firmware's side of the initialisation: its version over the OS
// driver's route in driverless mode, else the admin-queue part and the
// transmit/receive part.
HWX_STATUS InitializeFirmwareSide(HWX_ADAPTER_STRUCTURE* adapter) {
  dalv_hw* hw = &_HwxDalvInterface(adapter)->Shared;
  // In driverless mode this is the whole firmware side: no admin queue is brought up and no queues
  // are laid out here. A failed version query is reported and still counts as success.
  if (hwxdev::HwxIsDriverlessMode()) {
    dalv_adminq_info& aq = hw->aq;
    if (dalv_aq_get_firmware_version(hw, &aq.fw_maj_ver, &aq.fw_min_ver, &aq.fw_build,
                                     &aq.api_maj_ver, &aq.api_min_ver,
                                     nullptr) != DALV_SUCCESS)
      HwxMaskedDebugPrint(kAreaInit, "Failed to fetch firmware version\n");
    return HWX_STATUS_SUCCESS;
  }
  // The admin-queue part depends on the flags, while the transmit/receive part below is called
  // either way and decides for itself whether there is anything to set up. The queue part comes
  // first because the capabilities it reads supply the queue counts used there.
  if (adapter->InitFlags & kInitFlagsAdminQueue) {
    const HWX_STATUS status = _HwxDalvInitializeAdapterAq(adapter);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaInit, "ERROR: Failed to initialized AQ or get capabilities.\n");
      return status;
    }
  }
  const HWX_STATUS status = _HwxDalvInitializeAdapterTxRx(adapter);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaInit, "ERROR: Failed to initialized Tx/Rx structures.\n");
  return status;
}

// Runs the set-up steps in order and returns at the first fatal failure without cleaning up; the
// caller undoes whatever was made. The location is taken by value, so the command-register step
// works on a copy of the caller's.
HWX_STATUS InitializeWithInterface(HWX_ADAPTER_STRUCTURE* adapter, HWX_DEVICE_LOCATION location,
                                   const HWX_DEVICE* device, UINT32 flags) {
  HWX_STATUS status = AllocateRdmaDevice(adapter);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (flags & kInitFlagCommandRegister) _HwxSetUpCommandRegister(&location, TRUE);
  // Two copies of the flags exist, the parameter and adapter->InitFlags, and later steps read one
  // or the other. Both are widened together so that they agree on EEPROM and flash access.
  if (flags & kInitFlagsNvm) {
    flags |= kInitFlagsNvm;
    adapter->InitFlags |= kInitFlagsNvm;
  }
  // The MAC type has to be known before the register access is set up, because filling the
  // function table there selects its rows by HwxMacType.
  if (!_HwxDalvSetMacTypeFromPci(adapter)) {
    HwxMaskedDebugPrint(kAreaInit, "Mac not supported\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  adapter->IsSocDevice = adapter->HwxMacType == HWX_MAC_TYPE_DALV_T404;
  status = SetUpRegisterAccess(adapter, device, flags);
  if (status != HWX_STATUS_SUCCESS) return status;

  SeedSharedCode(adapter, location);
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  dalv_hw* hw = &dalv->Shared;
  // EEPROM or flash access without the unload flag goes through the tools queue. The setting must
  // be made before the admin queue comes up, and it also makes _HwxDalvInitializeAdapterAq stop
  // once the capabilities are read, leaving partitioning and the switch alone.
  if ((flags & kInitFlagsNvm) != 0 && (flags & kInitFlagUnloadDriver) == 0) {
    HwxMaskedDebugPrint(kAreaInit, "Switch to Tools AQ for EEPROM/NVM access\n");
    hw->aq_dbg_ena = TRUE;
  }
  if (dalv_init_shared_code(hw) == DALV_ERR_DEVICE_NOT_SUPPORTED) {
    HwxMaskedDebugPrint(kAreaInit, "Device not supported by SharedCode.\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // Read once the shared code is ready and kept for _HwxDalvInitializeAdapterAq, which may forgive
  // a failed queue for the update tool on a device in debug mode.
  dalv->IsDebugModeOn = (dalv_rd32(hw, DALV_GLGEN_FPGA_CTL) & DALV_GLGEN_FPGA_CTL_DEBUG_MODE) != 0;
  // The table is filled again with the final flags, which may have gained the configuration-space
  // bit or the second of the EEPROM and flash bits since the caller passed them.
  _HwxDalvInitAdapterFunctions(adapter, flags);
  if (flags & HWX_INIT_FLAG_FLASH) {
    status = InitializeFlash(adapter);
    // A flash failure is fatal with a driver present; in driverless mode the adapter goes on
    // without it.
    if (status != HWX_STATUS_SUCCESS && !hwxdev::HwxIsDriverlessMode()) {
      HwxMaskedDebugPrint(kAreaInit, "ERROR: Flash init/mapping failed.\n");
      return status;
    }
  }

  status = InitializeFirmwareSide(adapter);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The adapter works without its external PHY's information.
  if (_HwxDalvFillExternalPhyInfo(adapter) != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaInit, "Warning: Unable to retrieve external PHY information.\n");
  return HWX_STATUS_SUCCESS;
}

// The firmware's API version against this software's.
void ReportApiVersion(const dalv_hw* hw) {
  // Compares the major number first and the minor one when the majors match. Against 1.5, firmware
  // 2.0 gets the "stopped" text, 1.6 the "newer" text, 1.4 the "older" text, and 1.5 just the
  // version line. Nothing is returned, so despite the wording the caller carries on.
  const UINT16 major = hw->aq.api_maj_ver;
  const UINT16 minor = hw->aq.api_min_ver;
  HwxDebugPrint("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n", major, minor,
                kApiMajor, kApiMinor);
  if (major > kApiMajor)
    HwxDebugPrint(
        "The application for the device stopped because the NVM image is newer than "
        "expected.\nYou must install the most recent version of the network software.\n");
  else if (major == kApiMajor && minor > kApiMinor)
    HwxDebugPrint(
        "The application for the device detected a newer version of the NVM image than "
        "expected.\nPlease install the most recent version of the network software.\n");
  else if (major < kApiMajor || minor < kApiMinor)
    HwxDebugPrint(
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n");
}

// Works on the capabilities stored by the last discovery, not on the device's present state. The
// partitioning must be enabled or possible, in mode 1, with status bit 0 set: a status of 0x3
// counts as open, 0x2 as closed.
bool PartitioningOpen(const dalv_hw* hw) {
  const dalv_hw_capabilities& caps = hw->dev_caps;
  return (caps.skelv_enable || caps.skelv_capable) && caps.skelv_mode == kPartitioningMode &&
         (caps.skelv_status & kPartitioningOpen) != 0;
}

// Prints and returns a fixed status in one expression, so that a caller can fail with a single
// return. The text goes through "%s" and is not itself read as a format.
HWX_STATUS CapabilitiesFailed(const CHAR* message) {
  HwxMaskedDebugPrint(kAreaInit, "%s", message);
  return HWX_STATUS_ADAPTER_INIT_FAILED;
}

// Closes an open partitioning configuration of the alternate-RAM pair and
// reads the capabilities again.
HWX_STATUS CloseOpenPartitioning(HWX_ADAPTER_STRUCTURE* adapter) {
  // Needs the capabilities to have been read already. Devices outside the pair, and those with
  // nothing open, pass straight through with success.
  dalv_hw* hw = _HwxDalvHw(adapter);
  if (!Listed(kAlternateRamPair, hw->device_id) || !PartitioningOpen(hw))
    return HWX_STATUS_SUCCESS;
  const HWX_STATUS status = _HwxDalvCloseAltRamConfiguration(adapter);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The stored capabilities still describe the state before the close, so they are read again;
  // otherwise the test below would see the old open bit and report a failure each time.
  if (_HwxDalvDiscoverCapabilities(adapter, TRUE) != HWX_STATUS_SUCCESS)
    return CapabilitiesFailed("Device Capability discovery failed after closing Alt RAM config\n");
  if ((hw->dev_caps.skelv_status & kPartitioningOpen) != 0)
    return CapabilitiesFailed("Closing AltRAM configuration failed.\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReadSwitchConfiguration(HWX_ADAPTER_STRUCTURE* adapter) {
  // Devices of the alternate-RAM pair get one second try, after their configuration has been
  // closed, since an open one may be what stands in the way. For other devices the first failure
  // is final.
  if (_HwxDalvGetSwitchConfiguration(adapter) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  if (Listed(kAlternateRamPair, _HwxDalvHw(adapter)->device_id)) {
    const HWX_STATUS status = _HwxDalvCloseAltRamConfiguration(adapter);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (_HwxDalvGetSwitchConfiguration(adapter) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  }
  return CapabilitiesFailed("Switch configuration discovery failed\n");
}

// The format must take the operation as "%s" and then the status as "%X", in that order. The
// status comes back unchanged so a caller can return it directly; the stop ignores it and carries
// on.
HWX_STATUS Failed(const CHAR* operation, const CHAR* format, HWX_STATUS status) {
  HwxMaskedDebugPrint(kAreaStartError, format, operation, status);
  return status;
}

// Points every receive queue's interrupt cause at the adapter's vector, the
// queues in a list, and enables the vector.
void SetUpReceiveInterrupts(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  const dalv_hw* hw = &dalv->Shared;
  for (UINT32 queue = 0; queue < dalv->NumberOfRxQueues; ++queue) {
    // Each queue names the one after it, and the last names the end mark. With four queues the
    // chain is 0 to 1, 1 to 2, 2 to 3, and 3 to 0x7FF. Each queue's register lies 4 bytes after
    // the previous one's, so queue 3 is written at offset 12.
    const UINT32 next = queue + 1 < dalv->NumberOfRxQueues ? queue + 1 : kLastQueue;
    dalv_wr32(hw, DALV_QINT_RQCTL + 4 * queue,
              dalv->MsixIndex | DALV_QINT_RQCTL_ITR_AND_ENABLE |
                  next << DALV_QINT_RQCTL_NEXTQ_SHIFT);
  }
  dalv_wr32(hw, DALV_PFINT_DYN_CTLN_ANY + 4 * dalv->MsixIndex, DALV_PFINT_DYN_CTLN_ENABLE);
  // Makes queue 0 the head of the vector's list, matching the chain built in the loop above. The
  // vector's own registers are also 4 bytes apart, indexed by MsixIndex.
  dalv_wr32(hw, DALV_PFINT_LNKLSTN_ANY + 4 * dalv->MsixIndex, 0);
  dalv_wr32(hw, DALV_PFINT_STAT_CTL0, DALV_PFINT_STAT_CTL0_DEFAULT);
}

// Allows loopback on the PF's VSI.
bool EnableVsiLoopback(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  dalv_hw* hw = &dalv->Shared;
  // Reads the VSI's present parameters first, because the update sends the same record back. If
  // the read fails the update is skipped, and both failures end in the same message with the code
  // of the step that failed.
  dalv_status_code code = dalv_aq_get_vsi_params(hw, &dalv->VsiCtx, nullptr);
  if (code == DALV_SUCCESS) {
    // Assigned rather than ORed, so the update names just the switch and security sections,
    // whatever sections the read had marked as valid.
    dalv->VsiCtx.info.valid_sections = kVsiSectionsSwitchSecurity;
    dalv->VsiCtx.info.switch_id |= kVsiAllowLoopback;
    dalv->VsiCtx.info.sec_flags |= kVsiSecurityFlag;
    code = dalv_aq_update_vsi_params(hw, &dalv->VsiCtx, nullptr);
  }
  if (code == DALV_SUCCESS) return true;
  HwxMaskedDebugPrint(kAreaStartError, "%s: Error - failed to setup VSI loopback (SC %d)\n",
                      kStart, code);
  return false;
}

// Lays the LAN host-memory cache out for the queues and backs it.
bool SetUpLanHmc(dalv_hw* hw, UINT32 txQueues, UINT32 rxQueues) {
  // The second step runs only if the first succeeded, and the message text moves along with the
  // steps, so one print below reports whichever failed. The status in that message is fixed; the
  // shared code's own code follows it.
  dalv_status_code code = dalv_init_lan_hmc(hw, txQueues, rxQueues, 0, 0);
  const CHAR* failure = "%s: Error - failed to initialize LAN HMC 0x%X (SC %d)\n";
  if (code == DALV_SUCCESS) {
    code = dalv_configure_lan_hmc(hw, DALV_HMC_MODEL_DIRECT_PREFERRED);
    failure = "%s: Error - failed to configure LAN HMC 0x%X (SC %d)\n";
  }
  if (code == DALV_SUCCESS) return true;
  HwxMaskedDebugPrint(kAreaStartError, failure, kStart, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED,
                      code);
  return false;
}

// The start's steps once the cache is laid out. A failing VSI loopback, MAC
// configuration or link-event mask ends the start after its message with
// the admin queue's failure.
HWX_STATUS StartWithLanHmc(HWX_ADAPTER_STRUCTURE* adapter) {
  // Runs after SetUpLanHmc and leaves undoing the cache to _HwxDalvStartAdapter, which shuts it
  // down on a failure returned from here. Loopback is allowed on the VSI before the rings are set
  // up, and promiscuous mode follows once they exist.
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  dalv_hw* hw = &dalv->Shared;
  const UINT32 flags = adapter->InitFlags;
  if ((flags & kInitFlagVsiLoopback) && !EnableVsiLoopback(adapter))
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY,
                      "%s: Setting up tx/rx resources and programming HW descriptor ring "
                      "locations\n",
                      kStart);
  HWX_STATUS status = _HwxDalvSetupTxRxResources(adapter);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kStart, "%s: Setup TX and RX resources failed 0x%X\n", status);
  const dalv_status_code configured = dalv_aq_set_mac_config(hw, kMaxFrameSize, TRUE, 0, nullptr);
  if (configured != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaStartError, "Error - failed to set mac config (SC %d)\n", configured);
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  if (flags & kInitFlagVsiLoopback) {
    status = hwxdev::HwxSetPromiscuousMode(adapter, kAllPromiscuous);
    // Without an enabled admin queue a failed promiscuous mode is passed over and the start
    // continues; with one it ends the start.
    if (status != HWX_STATUS_SUCCESS && dalv->IsAqEnabled)
      return Failed(kStart, "%s: Error - setup promiscuous mode failed 0x%X\n", status);
  }
  SetUpReceiveInterrupts(adapter);
  // An FPGA build of the device is not sent the link-event mask, so its start does not depend on
  // that command.
  if (!hw->mac.is_fpga) {
    const dalv_status_code masked = dalv_aq_set_phy_int_mask(hw, kLinkEventMask, nullptr);
    if (masked != DALV_SUCCESS) {
      HwxMaskedDebugPrint(kAreaStartError, "%s: Error - could not enable Link Events (SC %d)\n",
                          kStart, masked);
      return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// MAC types.

HWX_MAC_TYPE _HwxDalvGetMacTypeFromPci(const PCI_DEVICE* Pci) {
  // Fills a scratch shared-code record with just the five PCI ids and lets dalv_set_mac_type
  // classify it, so no register is touched. The answer 0 covers three cases alike: no memory for
  // the record, a device the shared code does not know, and a chip type without a row in
  // kMacTypes.
  HwxScopedArray<dalv_hw> hw = _HwxAllocateArray<dalv_hw>(1, __FILE__, __LINE__);
  if (hw == nullptr) return 0;
  hw[0].vendor_id = Pci->VendorId;
  hw[0].device_id = Pci->DeviceId;
  hw[0].subsystem_vendor_id = Pci->SubsystemVendorId;
  hw[0].subsystem_device_id = Pci->SubsystemId;
  hw[0].revision_id = Pci->RevisionId;
  if (dalv_set_mac_type(hw.get()) != DALV_SUCCESS) return 0;
  for (const MacTypeRow& row : kMacTypes)
    if (row.chip == hw[0].mac.type) return row.type;
  return 0;
}

BOOLEAN _HwxIsVorDalvDevice(const PCI_DEVICE* Pci) { return _HwxDalvGetMacTypeFromPci(Pci) != 0; }

BOOLEAN _HwxDalvSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter) {
  HwxScopedArray<PCI_DEVICE> pci = _HwxAllocateArray<PCI_DEVICE>(1, __FILE__, __LINE__);
  // Cleared before anything can fail, so that a failure leaves 0 and not a type from an earlier
  // call.
  Adapter->HwxMacType = 0;
  if (pci == nullptr) return FALSE;
  const HWX_ADAPTER_VENDOR_INFO& info = Adapter->VendorInfo;
  pci[0].VendorId = info.Vendor;
  pci[0].DeviceId = info.Device;
  pci[0].SubsystemVendorId = info.SubVendor;
  pci[0].SubsystemId = info.SubDevice;
  pci[0].RevisionId = info.Revision;
  Adapter->HwxMacType = _HwxDalvGetMacTypeFromPci(pci.get());
  return Adapter->HwxMacType != 0;
}

BOOLEAN _HwxDalvIsAnvmDevice(UINT16 DeviceId) { return Listed(kAnvmDevices, DeviceId); }

// ---------------------------------------------------------------------------
// Initialisation.

HWX_STATUS _HwxDalvInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint(kAreaEntry | kAreaInit, "Entering %s: PF%d\n", __func__,
                      Location.Pci.Function);
  // The caller must pass a handle that is already valid: this function fills in an existing
  // adapter structure and does not create one. The checks down to the interface's allocation
  // return directly, since there is nothing to undo yet.
  if (Handle == nullptr || !_HwxIsHandleValidFunc(*Handle, __FILE__, __LINE__)) {
    HwxMaskedDebugPrint(kAreaInit, "Invalid adapter handle\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  if (InitFlags & kInitFlagIoPorts) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);
  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(HWX_DALV_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) {
    HwxMaskedDebugPrint(kAreaInit, "Failed to allocate adapter interface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  const HWX_STATUS status = InitializeWithInterface(adapter, Location,
                                                    static_cast<const HWX_DEVICE*>(Device),
                                                    InitFlags);
  // The single place where a failed initialisation is cleaned up. The steps below it simply return
  // their status and leave partly made records in the adapter for this call to find, so a new step
  // that allocates something needs its counterpart in UndoInitialization.
  if (status != HWX_STATUS_SUCCESS) UndoInitialization(adapter);
  return status;
}

HWX_STATUS _HwxDalvInitializeAdapterAq(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Adapter);
  dalv_hw* hw = &dalv->Shared;
  // Has to be set before the queue is initialised, which is the next step.
  if (Adapter->InitFlags & kInitFlagForceAq) hw->jx_force_init = TRUE;
  const HWX_STATUS status = hwxdev::HwxInitializeAdminQ(Adapter, hw->aq.num_arq_entries);
  ReportApiVersion(hw);
  if (status != HWX_STATUS_SUCCESS) {
    // A failed queue is forgiven in three cases: only the tools queue failed, the flash is not in
    // protected mode, or the update tool runs on a device in debug mode. The last case compares
    // for equality, so InitFlags must be exactly 0x60000000; one further bit and it does not
    // apply.
    const bool forgiven =
        status == HWX_STATUS_TOOLS_ADMIN_QUEUE_INIT_FAILED ||
        hwxdev::HwxGetFlashProgrammingMode(Adapter) != HWX_PROTECTED_FLASH_MODE ||
        (Adapter->InitFlags == kInitFlagsUpdateTool && dalv->IsDebugModeOn);
    // Success here does not mean the queue works. Capabilities, partitioning and switch
    // configuration have not been read, so the queue counts cannot be taken from the function
    // capabilities later.
    return forgiven ? HWX_STATUS_SUCCESS : status;
  }
  // TRUE reads the device's capabilities and FALSE the function's. Both are needed: the
  // partitioning test uses the first, the queue counts the second.
  if (_HwxDalvDiscoverCapabilities(Adapter, TRUE) != HWX_STATUS_SUCCESS)
    return CapabilitiesFailed("Device Capability discovery failed\n");
  if (_HwxDalvDiscoverCapabilities(Adapter, FALSE) != HWX_STATUS_SUCCESS)
    return CapabilitiesFailed("PF Capability discovery failed\n");
  // Partitioning and the switch are handled over the normal queue alone; with the tools queue
  // selected, or no queue enabled, the work ends with the capabilities.
  if (!dalv->IsAqEnabled || hw->aq_dbg_ena) return HWX_STATUS_SUCCESS;
  const HWX_STATUS closed = CloseOpenPartitioning(Adapter);
  if (closed != HWX_STATUS_SUCCESS) return closed;
  return ReadSwitchConfiguration(Adapter);
}

HWX_STATUS _HwxDalvInitializeAdapterTxRx(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Adapter);
  dalv_hw* hw = &dalv->Shared;
  _HwxDalvCalculateMaxPacketSize(Adapter);
  const UINT32 allocation = dalv_rd32(hw, DALV_PFLAN_QALLOC);
  if ((allocation & DALV_PFLAN_QALLOC_VALID) == 0) {
    // Taking the flag away is what keeps the rest of the life cycle consistent: start, stop,
    // release and reset test it in InitFlags and skip their queue work. The call still succeeds,
    // as an adapter without queues can be used for other purposes such as flash access.
    Adapter->InitFlags &= ~HWX_INIT_FLAG_TXRX;
    HwxMaskedDebugPrint(kAreaInit,
                        "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
    return HWX_STATUS_SUCCESS;
  }
  if ((Adapter->InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaInit, "Read DALV_PFLAN_QALLOC 0x%x\n", allocation);
  const UINT32 first = allocation & DALV_PFLAN_QALLOC_FIRSTQ_MASK;
  const UINT32 last = allocation >> DALV_PFLAN_QALLOC_LASTQ_SHIFT & DALV_PFLAN_QALLOC_LASTQ_MASK;
  dalv->QueueBaseIndex = first;
  // The function's capabilities decide the counts when they give a transmit count; the register's
  // range is the fallback. With a first queue of 64 and a last of 127, the fallback gives 127 - 64
  // + 1 = 64 for both directions.
  if (hw->func_caps.num_tx_qp != 0) {
    dalv->NumberOfTxQueues = hw->func_caps.num_tx_qp;
    dalv->NumberOfRxQueues = hw->func_caps.num_rx_qp;
  } else {
    // A last queue below the first allocates nothing (the count would wrap).
    const UINT32 count = last >= first ? last - first + 1 : 0;
    dalv->NumberOfTxQueues = count;
    dalv->NumberOfRxQueues = count;
  }
  HwxMaskedDebugPrint(kAreaInit, "Queue Counts: Tx = %d, Rx = %d\n", dalv->NumberOfTxQueues,
                      dalv->NumberOfRxQueues);
  // At least one record is requested even for a count of 0, so that a null pointer below means a
  // failed allocation and not an empty request. If one of the two arrays fails, the other is left
  // for the caller's undo.
  dalv->TxControl = static_cast<DALV_TX_CONTROL_STRUCT*>(_HwxAllocateMemory(
      std::max<UINT32>(dalv->NumberOfTxQueues, 1) * sizeof(DALV_TX_CONTROL_STRUCT), __FILE__,
      __LINE__));
  dalv->RxControl = static_cast<DALV_RX_CONTROL_STRUCT*>(_HwxAllocateMemory(
      std::max<UINT32>(dalv->NumberOfRxQueues, 1) * sizeof(DALV_RX_CONTROL_STRUCT), __FILE__,
      __LINE__));
  if (dalv->TxControl == nullptr || dalv->RxControl == nullptr) {
    HwxMaskedDebugPrint(kAreaInit, "ERROR: allocating memory for Tx/Rx control structures\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  _HwxDalvInitOffloadCapabilities(Adapter);
  _HwxDalvInitOffloadDefaults(Adapter);
  // Must come before the speed test below, which reads the advertised speeds this call fills in.
  _HwxDalvSetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
  if (Adapter->LinkSettings.AutoNegAdvertisedSpeedDuplex & HWX_SPEED_DUPLEX_40GB_FULL)
    dalv->Is40GbCapable = TRUE;
  dalv_clear_bits(hw, DALV_GLPCI_CNF, DALV_GLPCI_CNF_BIT13);
  // The shift binds tighter than the mask, so the register is shifted down first and then cut to
  // the field's width. The port number is subtracted from the result: a field of 129 on port 1
  // gives index 128. SetUpReceiveInterrupts uses that index for the queues' cause and for the
  // vector's registers.
  const UINT32 vector = dalv_rd32(hw, DALV_GLPCI_CNF2) >> DALV_GLPCI_CNF2_MSI_X_PF_N_SHIFT &
                        DALV_GLPCI_CNF2_MSI_X_N_MASK;
  dalv->MsixIndex = vector - hw->port;
  // Sent for the T404 alone; a refusal is reported and does not fail the initialisation.
  if (Adapter->HwxMacType == HWX_MAC_TYPE_DALV_T404 &&
      dalv_aq_stop_lldp(hw, FALSE, nullptr) != DALV_SUCCESS)
    HwxMaskedDebugPrint(kAreaInit, "ERROR: disable LLDP agent failed\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start, stop, release.

HWX_STATUS _HwxDalvStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s\n", __func__);
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_hw* hw = &dalv->Shared;
  // A second start of a running adapter is a success without effect, so the resources are not
  // allocated again.
  if (!hw->adapter_stopped) return HWX_STATUS_SUCCESS;
  // Without transmit and receive there is nothing to program; the adapter is just marked as
  // started so that start and stop stay paired.
  if ((Handle->InitFlags & HWX_INIT_FLAG_TXRX) == 0) {
    hw->adapter_stopped = FALSE;
    return HWX_STATUS_SUCCESS;
  }
  dalv_aq_clear_pxe_mode(hw, nullptr);
  HWX_STATUS status = _HwxDalvAllocateTransmitResources(Handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kStart, "%s: Error - failed to allocate TX resources 0x%X\n", status);
  status = _HwxDalvAllocateReceiveResources(Handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kStart, "%s: Error - failed to allocate RX resources 0x%X\n", status);
  if (!SetUpLanHmc(hw, dalv->NumberOfTxQueues, dalv->NumberOfRxQueues))
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  status = StartWithLanHmc(Handle);
  // A start that fails leaves no cache behind, so the next start lays it
  // out afresh.
  if (status != HWX_STATUS_SUCCESS) {
    dalv_shutdown_lan_hmc(hw);
    return status;
  }
  // Cleared only after each step has succeeded, so after a failure the adapter still counts as
  // stopped and another start runs from the beginning.
  hw->adapter_stopped = FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s\n", __func__);
  dalv_hw* hw = _HwxDalvHw(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (Handle->InitFlags & HWX_INIT_FLAG_TXRX) {
    if (Handle->InitFlags & kInitFlagVsiLoopback) {
      // A failure here is remembered but does not end the stop, since the hardware and the cache
      // still have to be dealt with.
      status = hwxdev::HwxSetPromiscuousMode(Handle, HWX_PROMISCUOUS_MODE_NONE);
      if (status != HWX_STATUS_SUCCESS)
        Failed(kStop, "%s: Error - disable promiscuous mode failed 0x%X\n", status);
    }
    // Comes before the cache's shutdown because the cache's memory holds the queues' contexts,
    // which must not be freed while queues are running.
    dalv_clear_hw(hw);
    // The cache is shut down only if it was laid out; a stop before the first start, or after a
    // failed one, finds nothing here. That lets the reset and the release call the stop freely.
    if (hw->hmc.signature != 0 && hw->hmc.hmc_obj != nullptr) {
      const dalv_status_code code = dalv_shutdown_lan_hmc(hw);
      if (code != DALV_SUCCESS) {
        HwxMaskedDebugPrint(kAreaStartError, "%s: Error - failed to shutdown HMC 0x%X (SC %d)\n",
                            kStop, HWX_STATUS_HARDWARE_FAILURE, code);
        // Replaces an earlier promiscuous-mode failure, so the caller sees the cache's failure
        // when both occur.
        status = HWX_STATUS_HARDWARE_FAILURE;
      }
    }
  }
  // Set even when a step failed, so that the next start runs its steps instead of returning at
  // once.
  hw->adapter_stopped = TRUE;
  return status;
}

HWX_STATUS _HwxDalvReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s\n", __func__);
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(adapter);
  // A failed initialisation has already freed everything.
  if (dalv == nullptr) return HWX_STATUS_SUCCESS;
  // The adapter is stopped before its transmit and receive resources are freed, so that the device
  // no longer uses the rings when their memory goes.
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Stopping adapter\n");
    hwxdev::HwxStopAdapter(Handle);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing tx/rx resources\n");
    _HwxDalvFreeTransmitResources(Handle);
    _HwxDalvFreeReceiveResources(Handle);
  }
  FreeRecord(dalv->TxControl);
  FreeRecord(dalv->RxControl);
  FreeRecord(dalv->SwitchConfig);
  // Must come before the unmapping below, since shutting the queue down needs the registers.
  if (dalv->IsAqEnabled) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Shutting down AQ\n");
    hwxdev::HwxShutdownAdminQ(Handle);
  }
  UnmapAll(adapter, dalv);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing PE SC structure\n");
  FreeRdmaDevice(dalv);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing Adapter Interface\n");
  // Frees the record dalv points to, so dalv may not be used after this line. The cleared pointer
  // makes a second release return at the check near the top.
  FreeRecord(adapter->AdapterInterface);
  // Can follow the interface's release because its state lives in the adapter structure itself.
  ReleaseCsrWindow(adapter);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Resets.

HWX_STATUS _HwxDalvResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s\n", __func__);
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  // The global reset needs all three conditions: flash not in protected mode, firmware not
  // enabled, and some init flag set. With IsFwEnabled set, for example, the PF reset is chosen
  // whatever the flash mode.
  const bool global = _HwxDalvGetFlashProgrammingMode(Handle) != HWX_PROTECTED_FLASH_MODE &&
                      !dalv->IsFwEnabled && Handle->InitFlags != 0;
  const HWX_STATUS status = _HwxDalvResetAdapterEx(
      Handle, global ? HWX_DALV_RESET_TYPE_GLOBR : HWX_DALV_RESET_TYPE_PFR);
  // The reset took the VEB away with the PF's switch set-up.
  dalv->VebCtx.seid = 0;
  return status;
}

HWX_STATUS _HwxDalvResetAdapterEx(HWX_ADAPTER_HANDLE Handle, HWX_DALV_RESET_TYPE Type) {
  const bool driverless = hwxdev::HwxIsDriverlessMode();
  // The sequence is stop, queue shutdown, hardware reset, queue set-up, start. The queue is taken
  // down before the reset and built anew afterwards, because the reset clears the device's side of
  // it. Driverless mode leaves out both queue steps.
  hwxdev::HwxStopAdapter(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (!driverless && (status = hwxdev::HwxShutdownAdminQ(Handle)) != HWX_STATUS_SUCCESS) return status;
  if ((status = _HwxDalvResetAdapterHw(Handle, Type)) != HWX_STATUS_SUCCESS) return status;
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  // The queue is brought back only if the firmware is enabled; otherwise the reset goes on without
  // one.
  if (dalv->IsFwEnabled && !driverless &&
      (status = hwxdev::HwxInitializeAdminQ(Handle, dalv->Shared.aq.num_arq_entries)) !=
          HWX_STATUS_SUCCESS)
    return status;
  if ((Handle->InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  // The current queue numbers and the transmit buffers go back to their initial state before the
  // start, so that no buffer from before the reset still counts as in use on the fresh rings.
  dalv->CurrentTxQueue = 0;
  dalv->CurrentRxQueue = 0;
  _HwxResetAllTransmitBuffers(Handle);
  status = hwxdev::HwxStartAdapter(Handle);
  // Queue 0 is selected even when the start failed; the status returned is the start's.
  hwxdev::HwxSetCurrentTxQueue(Handle, 0);
  hwxdev::HwxSetCurrentRxQueue(Handle, 0);
  return status;
}

HWX_STATUS _HwxDalvCloseAltRamConfiguration(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s.\n", __func__);
  BOOLEAN reset_needed = FALSE;
  // The firmware says through reset_needed whether closing the configuration calls for a reset. A
  // caller must expect one: it rebuilds the admin queue and, with transmit and receive enabled,
  // starts the adapter.
  if (dalv_aq_alternate_write_done(_HwxDalvHw(Handle), 0, &reset_needed) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaInit, "Can't finish AltRAM configuration.\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  if (reset_needed) _HwxDalvResetAdapterEx(Handle, HWX_DALV_RESET_TYPE_GLOBR);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Mappings.

void _HwxDalvGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  *PhysicalAddress = HwxGetMemoryResource(Device, kRegisterResource, HWX_IO_TYPE_MEM);
  // An address that is already mapped is kept, so the function can be called again without mapping
  // twice. With no physical address nothing is mapped and the caller finds a null pointer.
  if (*VirtualAddress == nullptr && *PhysicalAddress != 0) {
    UINT32 length = DALV_BAR_REGISTER_WINDOW;
    if (HwxMmapAddress(VirtualAddress, *PhysicalAddress, &length) != HWX_STATUS_SUCCESS)
      *VirtualAddress = nullptr;
    // The size is kept for the later unmapping, which needs the exact length. When the mapping
    // failed the value does no harm, because Unmap passes over a null address.
    _HwxDalvInterface(Adapter)->RegisterWindowBytes = DALV_BAR_REGISTER_WINDOW;
  }
  // The RDMA doorbells lie above the registers: a device with them gets
  // the 8 MB mapping (the 4 MB one kept when the larger is refused).
  if (*VirtualAddress != nullptr) {
    const UINT32 control =
        HwxReadRegister32(static_cast<volatile UINT8*>(*VirtualAddress) + DALV_GLPCI_BARCTL);
    void* wide = nullptr;
    UINT32 length = DALV_BAR_REGISTER_WINDOW_DOORBELLS;
    // The conditions run in order, and the mapping is attempted last: only for a device that
    // reports the 8 MB layout and whose window is still the small one. On a second call the
    // recorded size already differs, so the window is not mapped again.
    if ((control >> DALV_GLPCI_BARCTL_DOORBELL_SHIFT & DALV_GLPCI_BARCTL_DOORBELL_MASK) ==
            DALV_GLPCI_BARCTL_DOORBELL_8MB &&
        _HwxDalvInterface(Adapter)->RegisterWindowBytes == DALV_BAR_REGISTER_WINDOW &&
        HwxMmapAddress(&wide, *PhysicalAddress, &length) == HWX_STATUS_SUCCESS) {
      // The old window is given up only after the new one exists, so a refused mapping leaves the
      // adapter with working registers. The recorded size changes together with the pointer; if
      // they disagreed, the release would unmap the wrong length.
      HwxUnmapAddress(*VirtualAddress, *PhysicalAddress, DALV_BAR_REGISTER_WINDOW);
      *VirtualAddress = wide;
      _HwxDalvInterface(Adapter)->RegisterWindowBytes = DALV_BAR_REGISTER_WINDOW_DOORBELLS;
    }
  }
  HwxMaskedDebugPrint(kAreaInit, "%s: PhysicalAddress=0x%p (0x%p), VirtualAddress=0x%p\n",
                      __func__, reinterpret_cast<void*>(*PhysicalAddress),
                      reinterpret_cast<void*>(*PhysicalAddress), *VirtualAddress);
}

void _HwxDalvGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  // Having no MSI-X window is not an error: the function returns nothing, and a null MsixAddress
  // tells later code that there is none. The unmapping passes over it as well.
  Adapter->MsixPhysicalAddress = HwxGetMemoryResource(Device, kMsixResource, HWX_IO_TYPE_MEM);
  if (Adapter->MsixPhysicalAddress == 0) return;
  UINT32 length = HWX_DALV_MSIX_WINDOW_BYTES;
  if (HwxMmapAddress(&Adapter->MsixAddress, Adapter->MsixPhysicalAddress, &length) !=
      HWX_STATUS_SUCCESS)
    Adapter->MsixAddress = nullptr;
}

namespace {

// The life cycle's own slots, written after the filler's rows.
using Table = HWX_NDI_FUNCTION_TABLE;
// Each row pairs a table slot with the function put into it and the adapters it applies to. The
// initialise-functions slot points back at _HwxDalvInitAdapterFunctions, so a refill through the
// table also restores these rows.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxDalvInitAdapterFunctions>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxDalvInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxDalvReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxDalvStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxDalvStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxDalvResetAdapter>, kHwxEveryAdapter},
};

}  // namespace

// The order is what makes the life cycle's functions win: the filler writes the table for the
// access path, then these rows go over it. The initialisation calls this more than once, as the
// access path and flags settle, so it must stay repeatable. HwxMacType has to be set beforehand,
// because the rows are selected by it.
void _HwxDalvInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags) {
  _HwxDalvFillAdapterFunctions(Adapter, AccessFlags);
  _HwxApplyFillRows(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, 0);
}
