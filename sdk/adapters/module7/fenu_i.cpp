// The 100G family's adapter life cycle: the device test, initialisation step
// by step, start, stop, reset and release (register access and the flash
// programming mode are in fenu_access.cpp).
#include "module7/fenu_i.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxtxrx.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_filler.h"
#include "module7/fenu_nvm.h"
#include "module7/fenu_regs.h"
#include "module7/fenu_spi_i.h"
#include "module7/fenu_txrx_i.h"
#include "slotfill_i.h"

namespace {


// The init flags the initialisation reads.
constexpr UINT32 kInitFlagConfigSpace = 0x2;
// Together with the flag above it is refused at the start of initialisation, since registers are
// reached through the memory mapping here.
constexpr UINT32 kInitFlagIoPorts = 0x4;
constexpr UINT32 kInitFlagForceInit = 0x20;
constexpr UINT32 kInitFlagCommandRegister = 0x08000000;
// Either flag is enough to have the NVM brought up.
constexpr UINT32 kInitFlagsNvm = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;

// Every control queue's rings.
constexpr UINT16 kQueueEntries = 32;
constexpr UINT16 kQueueBufferBytes = 4096;

constexpr UINT16 kMaxFrameSize = 9728;
constexpr HWX_PROMISCUOUS_MODE kAllPromiscuous = static_cast<HWX_PROMISCUOUS_MODE>(
    HWX_PROMISCUOUS_MODE_UPE | HWX_PROMISCUOUS_MODE_MPE | HWX_PROMISCUOUS_MODE_BAM);

constexpr UINT32 kAreaInit = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kAreaStart = HWX_DEBUG_MASK_ADAPTER_ATTACH | HWX_DEBUG_MASK_PHY;
constexpr UINT32 kAreaStop = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_PHY;

// Gives the receive and the send side the same shape. It has to run before the shared code is
// started, which builds its rings from these fields.
void SetQueueSizes(fenu_ctl_q_info& queue) {
  queue.num_rq_entries = kQueueEntries;
  queue.num_sq_entries = kQueueEntries;
  queue.rq_buf_size = kQueueBufferBytes;
  queue.sq_buf_size = kQueueBufferBytes;
}

// The shared code's record before its bring-up.
void SeedSharedCode(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE_LOCATION& location,
                    UINT32 init_flags) {
  fenu_hw* hw = _HwxFenuHw(adapter);
  const HWX_ADAPTER_VENDOR_INFO& info = adapter->VendorInfo;
  // Lets code that is handed just the shared record find its way back to the adapter.
  hw->back = adapter;
  hw->vendor_id = info.Vendor;
  hw->device_id = info.Device;
  hw->subsystem_vendor_id = info.SubVendor;
  hw->subsystem_device_id = info.SubDevice;
  hw->revision_id = info.Revision;
  hw->bus.func = static_cast<UINT8>(location.Pci.Function);
  hw->bus.device = static_cast<UINT16>(location.Pci.Device);
  hw->debug_mask = ~UINT64{0};
  hw->pf_reset_disable = 1;
  for (fenu_ctl_q_info* queue : {&hw->adminq, &hw->sbioq, &hw->mailboxq}) SetQueueSizes(*queue);
  // Set before the bring-up is tried, so that cleanup after an early failure does not shut down a
  // queue that never ran.
  _HwxFenuInterface(adapter)->IsAqEnabled = FALSE;
  hw->jx_force_init = (init_flags & kInitFlagForceInit) != 0;
}

// With init flags the shared code brings itself up (with the admin queue);
// without, only the MAC type and the PF number.
HWX_STATUS StartSharedCode(HWX_ADAPTER_STRUCTURE* adapter, UINT32 init_flags) {
  fenu_hw* hw = _HwxFenuHw(adapter);
  // Any flag at all selects the full bring-up. With zero the admin queue stays down and
  // IsAqEnabled stays FALSE, so nothing that sends admin commands may be used on such an adapter.
  if (init_flags != 0) {
    if (fenu_init_hw(hw) != FENU_SUCCESS) {
      HwxMaskedDebugPrint(kAreaInit, "Device not supported by SharedCode.\n");
      return HWX_STATUS_ADAPTER_INIT_FAILED;
    }
    // Set after the bring-up has succeeded and not before, because StopSharedCode goes by it. The
    // NVM and capability steps that follow do not make this function fail.
    _HwxFenuInterface(adapter)->IsAqEnabled = TRUE;
    // A blank NVM is a mode to work in, not a failure: the second filler
    // run installs its slots.
    if (init_flags & kInitFlagsNvm) fenu_init_nvm(hw);
    // Without the capabilities the queue counts come from the allocation
    // registers.
    if (init_flags & HWX_INIT_FLAG_TXRX) {
      const HWX_STATUS discovered = _HwxFenuDiscoverCapabilities(adapter);
      if (discovered != HWX_STATUS_SUCCESS)
        HwxMaskedDebugPrint(kAreaInit, "ERROR: Failed to discover capabilities 0x%X\n", discovered);
    }
    return HWX_STATUS_SUCCESS;
  }
  if (fenu_set_mac_type(hw) != FENU_SUCCESS) {
    HwxMaskedDebugPrint(kAreaInit, "ERROR: Set MAC Type failed.\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // The register is masked down to the PF number before it is narrowed to eight bits.
  hw->pf_id = static_cast<UINT8>(fenu_rd32(hw, FENU_PF_FUNCTION_ID) & FENU_PF_FUNCTION_ID_PF_NUM);
  return HWX_STATUS_SUCCESS;
}

// The admin queue down while it runs, and what the shared code and the
// queues hold.
void StopSharedCode(HWX_ADAPTER_STRUCTURE* adapter) {
  // Serves both a failed initialisation and the release. It reads the private record, so it must
  // run before that is freed, and before the registers are unmapped, as the queue shutdown needs
  // them.
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(adapter);
  if (fenu->IsAqEnabled) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Shutting down AQ\n");
    hwxdev::HwxShutdownAdminQ(adapter);
    // Cleared along with the shutdown, so a second pass skips it.
    fenu->IsAqEnabled = FALSE;
  }
  _HwxFenuFreeQueueRecords(adapter);
  fenu_free(fenu->Shared.port_info);
  fenu->Shared.port_info = nullptr;
}

void UnmapRegisters(HWX_ADAPTER_STRUCTURE* adapter) {
  // A null register set means that nothing was mapped or that it was already unmapped, which lets
  // failure paths call this at any stage.
  if (adapter->RegisterSet == nullptr) return;
  HwxUnmapAddress(adapter->RegisterSet, adapter->HardwarePhysicalAddress,
                  FENU_REGISTER_WINDOW_BYTES);
  adapter->RegisterSet = nullptr;
}

// The steps after the private record exists; a failure is the caller's to
// clean up.
HWX_STATUS InitializeWithInterface(HWX_ADAPTER_STRUCTURE* adapter, HWX_DEVICE_LOCATION location,
                                   const HWX_DEVICE* device, UINT32 init_flags) {
  // location is this function's own copy, so the caller's is not changed through the pointer.
  if (init_flags & kInitFlagCommandRegister) _HwxSetUpCommandRegister(&location, TRUE);
  // Comes before the table is filled, since the fill rows are applied by MAC type.
  if (!_HwxFenuSetMacTypeFromPci(adapter)) {
    HwxMaskedDebugPrint(kAreaInit, "Mac not supported\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  adapter->IsSocDevice = adapter->HwxMacType == HWX_MAC_TYPE_FENU_FPGA;
  _HwxFenuGetMemoryAddress(adapter, device, &adapter->RegisterSet,
                           &adapter->HardwarePhysicalAddress);
  if (adapter->RegisterSet == nullptr) {
    HwxMaskedDebugPrint(kAreaInit, "ERROR: No PCIe resources assigned\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  HwxMaskedDebugPrint(kAreaInit, "Hardware physical address: 0x%08x'%08x\n",
                      static_cast<UINT32>(adapter->HardwarePhysicalAddress >> 32),
                      static_cast<UINT32>(adapter->HardwarePhysicalAddress));
  // The table is filled twice. This run provides the slots before the shared code starts; the one
  // after it chooses again, now that the state of the NVM is known.
  _HwxFenuInitAdapterFunctions(adapter, init_flags);
  SeedSharedCode(adapter, location, init_flags);
  const HWX_STATUS status = StartSharedCode(adapter, init_flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(adapter);
  // Needs the mapped registers, and is read in both kinds of bring-up, with or without init flags.
  fenu->IsDebugModeOn = (fenu_rd32(&fenu->Shared, FENU_DEBUG_MODE) & FENU_DEBUG_MODE_ON) != 0;
  _HwxFenuInitAdapterFunctions(adapter, init_flags);
  // Queues the PF was not given leave the adapter without transmit and
  // receive; no memory for their records fails it.
  if (_HwxFenuInitializeAdapterTxRx(adapter) == HWX_STATUS_RESOURCE_ALLOCATION_FAILED)
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  if (init_flags & HWX_INIT_FLAG_FLASH) {
    // The flash is optional: the adapter works without it.
    _HwxFenuStoreFlashAddress(adapter, device);
    _HwxFenuMapAndIdFlash(adapter);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and the device test.

HWX_MAC_TYPE _HwxFenuGetMacTypeFromPci(const PCI_DEVICE* Pci) {
  // The device ID alone decides; the vendor ID is not compared. Zero stands for a device that is
  // not of this family.
  return Pci->DeviceId == HWX_FENU_FPGA_DEVICE_ID ? HWX_MAC_TYPE_FENU_FPGA : 0;
}

BOOLEAN _HwxIsVorFenuDevice(const PCI_DEVICE* Pci) { return _HwxFenuGetMacTypeFromPci(Pci) != 0; }

// Builds a PCI record from the stored IDs so that detection and initialisation share one rule.
// HwxMacType is overwritten in either case and becomes 0 for an unknown device.
BOOLEAN _HwxFenuSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter) {
  PCI_DEVICE pci{};
  pci.VendorId = Adapter->VendorInfo.Vendor;
  pci.DeviceId = Adapter->VendorInfo.Device;
  Adapter->HwxMacType = _HwxFenuGetMacTypeFromPci(&pci);
  return Adapter->HwxMacType != 0;
}

// ---------------------------------------------------------------------------
// Initialisation and release.

HWX_STATUS _HwxFenuInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint(kAreaInit, "Entering %s: PF%d\n", __func__, Location.Pci.Function);
  // Tests both bits at once, so 0x2, 0x4 or 0x6 within the flags is refused before the handle is
  // looked at.
  if (InitFlags & (kInitFlagConfigSpace | kInitFlagIoPorts)) return HWX_STATUS_INVALID_PARAMETER;
  // The caller must already have created the adapter structure; this function fills it in and does
  // not make one.
  if (Handle == nullptr || !_HwxIsHandleValidFunc(*Handle, __FILE__, __LINE__)) {
    HwxMaskedDebugPrint(kAreaInit, "Invalid adapter handle\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);
  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(HWX_FENU_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) {
    HwxMaskedDebugPrint(kAreaInit, "Failed to allocate adapter interface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  const HWX_STATUS status =
      InitializeWithInterface(adapter, Location, static_cast<const HWX_DEVICE*>(Device), InitFlags);
  // Undoes the work in the reverse order of its dependencies: queue shutdown, register mapping,
  // private record. The adapter structure itself stays with the caller, and the cleared pointer
  // tells a later release that there is no private record.
  if (status != HWX_STATUS_SUCCESS) {
    StopSharedCode(adapter);
    UnmapRegisters(adapter);
    _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
    adapter->AdapterInterface = nullptr;
  }
  return status;
}

// The per-port records the shared code made go with the interface.
HWX_STATUS _HwxFenuReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // An adapter whose initialisation failed has no private record, and StopSharedCode would read
  // through the null pointer.
  const bool hasInterface = _HwxFenuInterface(adapter) != nullptr;
  if (hasInterface) StopSharedCode(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping register set\n");
  UnmapRegisters(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing Adapter Interface\n");
  _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
  adapter->AdapterInterface = nullptr;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start, stop, reset.

namespace {

// Hands the status back so that a caller can trace and return in one statement. The format must
// take exactly one integer argument, the status.
HWX_STATUS Failed(UINT32 area, const CHAR* format, HWX_STATUS status) {
  HwxMaskedDebugPrint(area, format, status);
  return status;
}

// The family has no promiscuous-mode operation: its empty slot's answer is
// nothing to do, not a failure of start or stop.
HWX_STATUS PromiscuousMode(HWX_ADAPTER_HANDLE handle, HWX_PROMISCUOUS_MODE mode) {
  const HWX_STATUS status = hwxdev::HwxSetPromiscuousMode(handle, mode);
  return status == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : status;
}

// The order is fixed: the ring setup works on the transmit and receive resources allocated just
// before it, and the MAC is configured after the rings are in place. The first failure ends the
// sequence.
HWX_STATUS SetUpTransmitAndReceive(HWX_ADAPTER_HANDLE handle) {
  HWX_STATUS status = hwxdev::HwxAllocateTransmitResources(handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kAreaStart, "ERROR: Failed to allocate TX resources 0x%X\n", status);
  status = hwxdev::HwxAllocateReceiveResources(handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kAreaStart, "ERROR: Failed to allocate RX resources 0x%X\n", status);
  HwxMaskedDebugPrint(kAreaStart,
                      "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  status = _HwxFenuSetupTxRxResources(handle);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kAreaStart, "ERROR: Setup TX and RX resources failed 0x%X\n", status);
  fenu_hw* hw = _HwxFenuHw(handle);
  // Reads the first port's record, so the shared code must have been brought up with init flags,
  // and the command itself needs the running admin queue.
  const fenu_status_code configured =
      fenu_aq_set_mac_config(hw, hw->port_info[0].logical_port, kMaxFrameSize, true, nullptr);
  // The shared code's own error number goes to the trace; the caller gets one general status for
  // it.
  if (configured != FENU_SUCCESS) {
    HwxMaskedDebugPrint(kAreaStart, "ERROR: Failed to set mac config (SC %d)\n", configured);
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  status = PromiscuousMode(handle, kAllPromiscuous);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kAreaStart, "ERROR: Setup promiscuous mode failed 0x%X\n", status);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxFenuStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(Handle);
  // A second start does nothing, so the resources are not allocated twice.
  if (fenu->IsStarted) return HWX_STATUS_SUCCESS;
  if (Handle->InitFlags & HWX_INIT_FLAG_TXRX) {
    const HWX_STATUS status = SetUpTransmitAndReceive(Handle);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Set after the setup has succeeded, so a failed start leaves the adapter marked as stopped and
  // can be tried again.
  fenu->IsStarted = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Does not ask whether the adapter was started. A failure to clear the promiscuous mode is traced
// and returned, yet the adapter is marked stopped all the same, so the next start runs its full
// setup.
HWX_STATUS _HwxFenuStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (Handle->InitFlags & HWX_INIT_FLAG_TXRX) {
    status = PromiscuousMode(Handle, HWX_PROMISCUOUS_MODE_NONE);
    if (status != HWX_STATUS_SUCCESS)
      Failed(kAreaStop, "ERROR: Disable promiscuous mode failed 0x%X\n", status);
  }
  _HwxFenuInterface(Handle)->IsStarted = FALSE;
  return status;
}

// Succeeds without touching the hardware, so a caller must not count on any state being cleared.
HWX_STATUS _HwxFenuResetAdapter(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

namespace {

// The life cycle's own slots, written after the filler's rows.
using Table = HWX_NDI_FUNCTION_TABLE;
// These rows apply to every adapter of the table, whatever its MAC type. The first puts
// _HwxFenuInitAdapterFunctions itself into the table, so a refill through the slot comes back
// here.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxFenuInitAdapterFunctions>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxFenuInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxFenuReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxFenuStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxFenuStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxFenuResetAdapter>, kHwxEveryAdapter},
};

}  // namespace

// The order decides the outcome: the life-cycle rows are applied last, so they replace whatever
// the filler or the generic layer left in those six slots. HwxMacType must be set beforehand.
// Initialisation runs this twice on the same table, so it has to stay repeatable.
void _HwxFenuInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  _HwxFenuFillAdapterFunctions(Adapter, Mode);
  _HwxApplyFillRows(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, 0);
}
