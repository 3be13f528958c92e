// The first 10G family's adapter life cycle: the family test, initialisation
// step by step, start, stop, reset and release, the LED, register access by
// memory and through the I/O window, interrupts and the adapter's identity.
#include "module2/olsk_i.h"

#include <algorithm>
#include <iterator>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwx/hwxtxrx.h"
#include "hwxdiax_i.h"
#include "module2/olsk_filler.h"
#include "module2/sedn_binding.h"
#include "module2/sedn_ee.h"
#include "module2/sedn_hw.h"
#include "slotfill_i.h"

namespace {

constexpr UINT32 kRegisterResource = 0;
// Upper bound of a packet. _HwxOlskInitializeAdapter takes the smaller of this and the largest
// contiguous allocation the platform grants.
constexpr UINT32 kMaxPacketSize = 0x4000;
// The wait in the release between stopping the adapter and freeing its rings.
constexpr UINT32 kReleaseStopMilliseconds = 10;

// Set-ups that the init flags ask for.
constexpr UINT32 kInitFlagCommandRegister = 0x08000000;
// The mode bit for port register access. It may arrive in the init flags, and _HwxOlskSetIoMode
// sets or clears it in the mode it hands to the filler.
constexpr UINT32 kInitFlagPorts = 0x4;

// The debug areas that have the shared code's details traced.
constexpr UINT32 kInitHardwareArea = HWX_DEBUG_MASK_PHY;

constexpr UINT32 kMaskAttach = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;

BOOLEAN IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Takes the pointer by reference and clears it, so a window that was not mapped, or is already
// unmapped, is skipped. This lets the release run after an initialisation that stopped half way.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length) {
  if (address == nullptr) return;
  HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

void PrintAddress(const CHAR* format, UINT64 physical) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, format, static_cast<UINT32>(physical >> 32),
                      static_cast<UINT32>(physical));
}

// Maps the register window (unless it is mapped) and takes the I/O window
// and the flash's address.
void MapWindows(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  // Nothing is returned for a failure: RegisterSet staying null is the sign, and the caller has to
  // test it before reading a register. A resource address of 0 means there is no window, and no
  // mapping is tried.
  if (adapter->RegisterSet == nullptr) {
    const UINT64 physical = HwxGetMemoryResource(device, kRegisterResource, HWX_IO_TYPE_MEM);
    UINT32 length = SEDN_REGISTER_WINDOW;
    if (physical != 0 &&
        HwxMmapAddress(&adapter->RegisterSet, physical, &length) == HWX_STATUS_SUCCESS)
      adapter->HardwarePhysicalAddress = physical;
    else
      adapter->RegisterSet = nullptr;
  }
  PrintAddress("Hardware physical address: 0x%08x'%08x\n", adapter->HardwarePhysicalAddress);
  _HwxGenericGetIoAddress(adapter, device, &adapter->HardwareIoAddress);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Hardware Port I/O address: 0x%04x\n",
                      adapter->HardwareIoAddress);
  // Finds the address and no more. Mapping waits for MapFlash, because identifying the part and
  // reading its declared size need the shared-code record, which is not seeded yet.
  _HwxOlskDetectFlash(adapter, device);
  PrintAddress("Flash physical address: 0x%08x'%08x\n", adapter->FlashInfo.FlashAddress);
}

// Read from the window itself: the register slots are not filled yet.
void DetectPciXMode(HWX_ADAPTER_STRUCTURE* adapter) {
  const UINT32 status =
      HwxReadRegister32(static_cast<volatile UINT8*>(adapter->RegisterSet) + SEDN_STATUS);
  adapter->IsPciXMode = (status & SEDN_STATUS_PCIX) != 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      adapter->IsPciXMode
                          ? "PCI-X mode detected - adapter is in PCI-X mode\n"
                          : "PCI-X mode is not detected - adapter is not in PCI-X mode\n");
}

// Read, change and write back one configuration dword. Nothing is written when the read fails or
// when the wanted bits are all set already.
void SetPciDword39(HWX_DEVICE_LOCATION location) {
  UINT32 value = 0;
  if (HwxReadPciConfig32(location, SEDN_PCI_DWORD_39, &value) != HWX_STATUS_SUCCESS ||
      (value & SEDN_PCI_DWORD_39_BITS) == SEDN_PCI_DWORD_39_BITS)
    return;
  // The whole field is cleared before the bits go in, so old field bits outside the wanted ones do
  // not survive, while the rest of the dword is kept.
  value = (value & ~SEDN_PCI_DWORD_39_FIELD) | SEDN_PCI_DWORD_39_BITS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Setting pci dword 0x39 = 0x%08x\n", value);
  HwxWritePciConfig32(location, SEDN_PCI_DWORD_39, value);
}

// Needs the register window mapped and the default link settings in place, as it copies from both.
// Marking the adapter stopped matters for the first start: HwxOlskStartAdapter returns at once for
// an adapter that is not stopped.
void SeedSharedCode(HWX_ADAPTER_STRUCTURE* adapter) {
  sedn_hw* hw = _HwxOlskHw(adapter);
  hw->hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw->adapter_stopped = TRUE;
  hw->back = adapter;
  hw->fc.type = static_cast<sedn_fc_type>(adapter->LinkSettings.AutoNegAdvertisedFlowControl);
}

void MapFlash(HWX_ADAPTER_STRUCTURE* adapter) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Mapping the flash\n");
  _HwxOlskMapAndIdFlash(adapter);
}

// Allocates the transmit rings, then the receive rings, then programs their locations, and ends at
// the first failure. What was allocated before a failure is not given back here;
// HwxOlskReleaseAdapter frees both kinds.
HWX_STATUS AllocateAndProgramRings(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_STATUS status = hwxdev::HwxAllocateTransmitResources(adapter, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                        "HwxOlskStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = hwxdev::HwxAllocateReceiveResources(adapter, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                        "HwxOlskStartAdapter failed to allocate RX resources\n");
    return status;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                      "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  status = _HwxOlskSetupTxRxResources(adapter);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                        "HwxOlskStartAdapter setup TX and RX resources failed\n");
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and the family test.

BOOLEAN HwxIsQor10GbeDevice(const PCI_DEVICE* Device) {
  if (Device == nullptr || Device->VendorId != HWX_MAKER_VENDOR_ID) return FALSE;
  return std::find(std::begin(HWX_T301_DEVICE_IDS), std::end(HWX_T301_DEVICE_IDS),
                   Device->DeviceId) != std::end(HWX_T301_DEVICE_IDS);
}

// ---------------------------------------------------------------------------
// Initialisation.

HWX_STATUS _HwxOlskSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The family test reads the vendor and device IDs and nothing else, so a record with just these
  // two is enough. The vendor is filled in as the maker's, which leaves the decision to the device
  // ID.
  PCI_DEVICE identity{};
  identity.VendorId = HWX_MAKER_VENDOR_ID;
  identity.DeviceId = Adapter->VendorInfo.Device;
  const bool known = HwxIsQor10GbeDevice(&identity);
  // The MAC type is kept twice, in the adapter for the dispatch-table rows and in the shared
  // code's record. Both are written together, also for an unknown device, so that they cannot
  // disagree.
  Adapter->HwxMacType = known ? HWX_MAC_TYPE_OLSK_T301 : 0;
  _HwxOlskHw(Adapter)->mac_type = known ? sedn_T301 : sedn_mac_unknown;
  return known ? HWX_STATUS_SUCCESS : HWX_STATUS_ADAPTER_INIT_FAILED;
}

// The release slot is written as soon as the private record exists, so that
// the core's release frees it also after a failure before the filler ran.
HWX_STATUS _HwxOlskInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint(kMaskAttach, "Entering _HwxOlskInitializeAdapter\n");
  // The handle pointer has to be tested first, because the next check dereferences it.
  if (Handle == nullptr || Device == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!IsValid(*Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);

  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(HWX_OLSK_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  adapter->NdiFunctions.HwxFuncReleaseAdapter = HwxOlskReleaseAdapter;
  // Has to come before the dispatch table is filled, since the fill rows are applied by the
  // adapter's MAC type.
  const HWX_STATUS identified = _HwxOlskSetMacIdFromPci(adapter);
  if (identified != HWX_STATUS_SUCCESS) return identified;

  if (InitFlags & kInitFlagCommandRegister) _HwxSetUpCommandRegister(&Location, TRUE);
  MapWindows(adapter, Device);
  // There is no way on without the window: the PCI-X test next reads straight through this
  // pointer.
  if (adapter->RegisterSet == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Register set address is NULL. Cannot continue init\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  DetectPciXMode(adapter);
  if (InitFlags & kInitFlagCommandRegister) SetPciDword39(Location);
  // The init flags double as the filler's mode, so bit 0x4 in them gives port access from the
  // start.
  _HwxOlskInitAdapterFunctions(adapter, InitFlags);

  if (InitFlags & (HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_TXRX)) {
    UINT32 words = 0;
    HwxOlskGetEepromSize(adapter, &words);
  }
  // Must come before SeedSharedCode, which copies the advertised flow control from these settings
  // into the shared code's record.
  _HwxOlskSetDefaultLinkSettings(adapter);
  SeedSharedCode(adapter);
  // Comes after the seeding because sizing the flash reads the EEPROM through the shared code's
  // record. Its result is not looked at, so an adapter without a flash still initialises.
  if (InitFlags & HWX_INIT_FLAG_FLASH) MapFlash(adapter);

  HWX_OLSK_INTERFACE* olsk = _HwxOlskInterface(adapter);
  olsk->TxControl = SEDN_TX_CONTROL_STRUCT{};
  olsk->RxControl = SEDN_RX_CONTROL_STRUCT{};
  // With a largest contiguous allocation of 0x1000 the limit is 0x1000; with 0x10000 it is 0x4000.
  adapter->MaxPacketSize = std::min(HwxGetMaximumContiguousAllocationSize(), kMaxPacketSize);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  // The cast selects the typed overload. Passed on as void*, the record would match this function
  // again and the call would recurse without end.
  return _HwxOlskInitializeAdapter(Location, static_cast<const HWX_DEVICE*>(Device), Handle,
                                   InitFlags);
}

void _HwxOlskSetDefaultLinkSettings(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Value-initialised first, so that fields not named below start from their defaults instead of
  // keeping an earlier setting.
  Adapter->LinkSettings = HWX_LINK_SETTINGS{};
  HWX_LINK_SETTINGS& settings = Adapter->LinkSettings;
  settings.Size = sizeof(HWX_LINK_SETTINGS);
  settings.AutoNegEnabled = TRUE;
  settings.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  settings.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
}

// ---------------------------------------------------------------------------
// Start, stop, reset, release.

BOOLEAN _HwxOlskInitHardware(HWX_ADAPTER_STRUCTURE* Adapter) {
  // A successful bring-up is not repeated until HwxOlskResetAdapter clears the flag. A failed one
  // leaves it FALSE, so the next call tries again.
  if (Adapter->AdapterInitialized) return TRUE;
  sedn_hw* hw = _HwxOlskHw(Adapter);
  sedn_get_ee_mac_addr(hw, hw->curr_mac_addr);
  UINT32 index = 0;
  // The index filled in here has to go to the matching pop, which ends the extra tracing around
  // the bring-up.
  HwxDebugPrintCheckAndPushMask(kInitHardwareArea, HWX_DEBUG_MASK_DETAIL, &index, TRUE);
  Adapter->AdapterInitialized = sedn_init_hw(hw);
  HwxDebugPrintCheckAndPopMask(kInitHardwareArea, index);
  return Adapter->AdapterInitialized;
}

// The transmit control register is overwritten as a whole. The receive control and control 0
// registers are read and ORed, so bits already set there, such as MAC loopback in control 0, are
// kept.
void _HwxOlskSetupTxRxDefaults(HWX_ADAPTER_STRUCTURE* Adapter) {
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_TCTL, SEDN_TCTL_DEFAULTS);
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_RCTL,
                        _HwxReadMacReg(Adapter, SEDN_RCTL) | SEDN_RCTL_DEFAULTS);
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_CTRL0,
                        _HwxReadMacReg(Adapter, SEDN_CTRL0) | SEDN_CTRL0_DEFAULTS);
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_TX_RX_DEFAULTS_REG, SEDN_TX_RX_DEFAULTS_VALUE);
}

HWX_STATUS HwxOlskStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // Starting an adapter that is not stopped is a success without any work, so a caller that wants
  // a fresh start has to stop or reset it first.
  if (!_HwxOlskHw(adapter)->adapter_stopped) return HWX_STATUS_SUCCESS;
  const bool full = (adapter->InitFlags & HWX_INIT_FLAG_TXRX) != 0;
  if (full) {
    // The result is read below from AdapterInitialized. The rings are set up in either case; just
    // the register defaults depend on the bring-up.
    _HwxOlskInitHardware(adapter);
    const HWX_STATUS status = AllocateAndProgramRings(adapter);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (full && adapter->AdapterInitialized) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Setup tctl and rctl registers\n");
    _HwxOlskSetupTxRxDefaults(adapter);
  } else {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Skipping TX/RX register setup.\n");
  }
  return HWX_STATUS_SUCCESS;
}

// Interrupts go off before the transmit and receive units, and the stopped flag is set last, which
// lets a later start do its work. Nothing is freed here: rings and mappings stay until the
// release.
HWX_STATUS HwxOlskStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  hwxdev::HwxSetInterrupts(Handle, FALSE);
  hwxdev::HwxSetTransmitUnit(Handle, FALSE);
  hwxdev::HwxSetReceiveUnit(Handle, FALSE);
  _HwxOlskHw(Handle)->adapter_stopped = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Built from stop and start. The stop sets the flag without which the start would return early,
// and clearing AdapterInitialized makes the bring-up run again. Link settings made earlier are
// lost, because the defaults are restored and their flow control is copied to the shared code's
// record before the start uses it.
HWX_STATUS HwxOlskResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HwxOlskStopAdapter(Handle);
  _HwxOlskSetDefaultLinkSettings(Handle);
  _HwxOlskHw(Handle)->fc.type =
      static_cast<sedn_fc_type>(Handle->LinkSettings.AutoNegAdvertisedFlowControl);
  Handle->AdapterInitialized = FALSE;
  return HwxOlskStartAdapter(Handle);
}

HWX_STATUS HwxOlskReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  // A handle that is no adapter's counts as released already, unlike in the other life-cycle
  // calls.
  if (!IsValid(Handle)) return HWX_STATUS_SUCCESS;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // An adapter initialised without the transmit and receive flag is not stopped here. For the
  // others the stop and the wait come before the rings' memory is given back, and before the
  // registers that stopping needs are unmapped.
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Stopping adapter\n");
    hwxdev::HwxStopAdapter(Handle);
    HwxDelayMilliseconds(kReleaseStopMilliseconds);
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Freeing tx/rx resources\n");
  hwxdev::HwxFreeTransmitResources(Handle);
  hwxdev::HwxFreeReceiveResources(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Unmapping register set and flash\n");
  Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress, SEDN_REGISTER_WINDOW);
  HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
  // The usable size is the length that was really mapped, as the mapping step recorded it, so it
  // is the right length to unmap.
  Unmap(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);
  // Goes last, because the stop above still writes the stopped flag in the shared code's record.
  _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
  adapter->AdapterInterface = nullptr;
  return HWX_STATUS_SUCCESS;
}

// Switches register access by filling the table again with the stored init flags and bit 0x4
// replaced. Stored flags of 0x5 give mode 0x5 for ports and 0x1 for memory; the stored flags
// themselves are just read.
HWX_STATUS _HwxOlskSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const UINT32 mode = RegisterSet == HWX_IO_MODE_PORT ? kInitFlagPorts : 0;
  _HwxOlskInitAdapterFunctions(Handle, (Handle->InitFlags & ~kInitFlagPorts) | mode);
  return HWX_STATUS_SUCCESS;
}

namespace {

// The life cycle's own slots, written after the filler's rows.
using Table = HWX_NDI_FUNCTION_TABLE;
// A row ties a table slot to a function. For HwxFuncInitializeAdapter, which has two overloads,
// the slot's type picks the one with the untyped device record.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxOlskInitAdapterFunctions>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxOlskInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, HwxOlskReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, HwxOlskStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, HwxOlskStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, HwxOlskResetAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetIoMode, _HwxOlskSetIoMode>, kHwxEveryAdapter},
};

}  // namespace

// The order matters: the rows come second, so they win over whatever the filler put in the same
// slots. HwxMacType must be set by then. It may run more than once, as _HwxOlskSetIoMode calls it
// again to change the access mode.
void _HwxOlskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  _HwxOlskFillAdapterFunctions(Adapter, Mode);
  _HwxApplyFillRows(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, 0);
}
