// Adapter records and handles: the table of live adapters, the handle and
// record checks, the adapter's life cycle from HwxInitializeAdapter to
// HwxReleaseAdapter, the accessors of single fields, the generic device
// routines kept with the record, and the device API's dispatching wrappers.
#include "device_i.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "device_ops_i.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxpci.h"
#include "hwxioctllib.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"
#include "pci_i.h"

namespace {

// The mask for the traces of the initialisation path after the entry message.
constexpr UINT32 kInitializeMask = HWX_DEBUG_MASK_ADAPTER_ATTACH;
// The entry message carries the entry bit as well as the attach bit, which sets it apart from the
// later traces.
constexpr UINT32 kInitializeEntryMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;

// The link settings of a new adapter: nothing chosen yet.
constexpr HWX_LINK_SETTINGS kDefaultLinkSettings = {
    sizeof(HWX_LINK_SETTINGS),
    FALSE,
    HWX_SPEED_DUPLEX_INVALID,
    HWX_FLOW_CONTROL_NONE,
    HWX_SPEED_DUPLEX_INVALID,
    HWX_LOOPBACK_MODE_INVALID,
    FALSE,
    HWX_AUTONEG_MODE_DEFAULT,
};

// The override value that keeps a field.
constexpr UINT16 kKeepId = 0xFFFF;
// The revision has its own keep value because Override deduces one type from all three arguments,
// and a UINT16 constant beside an 8 bit field would not compile.
constexpr UINT8 kKeepRevision = 0xFF;

// The record behind a valid handle, or NULL.
HWX_ADAPTER_STRUCTURE* Valid(HWX_ADAPTER_HANDLE handle) {
  // The check must come before the conversion, so that an invalid handle is never used as a
  // record. The file and line passed on are those of this helper, not of the function that called
  // it.
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) ? _HwxHandleToStructurePtr(handle)
                                                           : nullptr;
}

// The record behind a handle that the table lists, or NULL. The accessors
// of single fields take it even when its initialisation failed: they reach
// the record only, never the family or the OS layer.
HWX_ADAPTER_STRUCTURE* Listed(HWX_ADAPTER_HANDLE handle) {
  // This tests only the listing, so it suits functions that read or write a field. A function that
  // goes on to the OS layer or the family should use Valid instead.
  return _HwxIsHandleListed(handle) ? _HwxHandleToStructurePtr(handle) : nullptr;
}

// The library form of a location: a location built by the library is taken
// as it is; a PCI slot is looked up among the scanned functions (and kept as
// given when none matches).
HWX_DEVICE_LOCATION LibraryLocation(const HWX_DEVICE_LOCATION& location) {
  // The copy is made first so that the lookup has a complete location to overwrite, and the
  // caller's location stays unchanged.
  HWX_DEVICE_LOCATION library = location;
  if (!HwxIsDeviceLocationAHwxDeviceLocation(&location))
    HwxGetDeviceLocationFromPciSlot(&location, &library);
  return library;
}

// The device record of the new adapter: the caller's HWX_DEVICE, or else the
// one read from the location (for NULL and for a PCI_DEVICE, whose IDs the
// device record holds as well).
HWX_DEVICE DeviceRecord(const HWX_DEVICE_LOCATION& location, const void* deviceInfo) {
  // The record starts zeroed, so a field that the read below does not fill is 0 and not stack
  // garbage.
  HWX_DEVICE device{};
  if (HwxIsDeviceAHwxDevice(deviceInfo)) {
    HwxMaskedDebugPrint(kInitializeMask, "HWX_DEVICE detected\n");
    // The whole struct is copied because the attach steps take a modifiable HWX_DEVICE, while the
    // caller's data is const and need not outlive this call.
    memcpy(&device, deviceInfo, sizeof device);
    return device;
  }
  HwxMaskedDebugPrint(kInitializeMask, deviceInfo == nullptr
                                           ? "DeviceInfo was NULL - read device from location.\n"
                                           : "PCI_DEVICE detected\n");
  HwxGetDeviceInformation(location, &device);
  return device;
}

// The defaults of a new record. The record is zero-filled, so only what is
// not zero is written.
void WriteDefaults(HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags, const HWX_DEVICE& device) {
  // The caller's flags are stored unfiltered, before EffectiveInitFlags is applied.
  // HwxGetHwxInitFlags therefore reports what was asked for, even where a virtual function was
  // attached with fewer flags.
  adapter->InitFlags = initFlags;
  HwxMaskedDebugPrint(kInitializeMask, "InitFlags: 0x%08x\n", initFlags);
  adapter->ValidationMagicNumber = _HwxCountValidationMagicNumber(adapter);
  // The initialiser is positional: vendor, device, subvendor, subsystem, revision. Reordering the
  // fields of HWX_ADAPTER_VENDOR_INFO would silently put IDs in the wrong places.
  adapter->VendorInfo = {device.VendorId, device.DeviceId, device.SubVendorId, device.SubSystemId,
                         device.RevisionId};
  adapter->LinkSettings = kDefaultLinkSettings;
  // This assigns an empty function table, so it has to run before the module's initialisation. Run
  // later, it would wipe the slots set by then.
  _HwxInitAdapterDefaultFunctions(adapter);
  HwxInitializeSpinLock(&adapter->TxControl.SpinLock);
}

// The init flags the OS layer and the family get: exclusive use means
// nothing for a virtual function.
UINT32 EffectiveInitFlags(const HWX_DEVICE_LOCATION& location, UINT32 initFlags) {
  // Only the one bit is cleared and the other flags pass through. With HWX_INIT_FLAG_UNLOAD_DRIVER
  // and HWX_INIT_FLAG_TXRX both set, a virtual function keeps HWX_INIT_FLAG_TXRX.
  if (location.Vf.IsVirtualDevice == 1) return initFlags & ~HWX_INIT_FLAG_UNLOAD_DRIVER;
  return initFlags;
}

// The steps after the record was taken: its defaults, the OS attach, the
// module's initialisation and the post-attach. A failure leaves the record
// in the table for HwxReleaseAdapter.
HWX_STATUS AttachAndInitialize(HWX_ADAPTER_STRUCTURE* adapter, HWX_DEVICE_LOCATION location,
                               HWX_DEVICE& device, HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  // The defaults go in first because the OS attach and the module both receive this record and may
  // build on it.
  WriteDefaults(adapter, initFlags, device);
  const UINT32 effectiveFlags = EffectiveInitFlags(location, initFlags);
  // The OS attach comes before the module lookup, so the two failures that follow have to undo it
  // with _HwxReleaseAdapterOs.
  HWX_STATUS status = _HwxInitializeAdapterOs(location, &device, adapter, effectiveFlags);
  if (status != HWX_STATUS_SUCCESS) return status;

  UINT32 module = 0;
  // The search also yields the number of the matching module, which HwxModuleInitializeAdapter
  // needs. Without a match the number is not used.
  if (!HwxDoesAnyModuleSupportDevice(&location, &module)) {
    _HwxReleaseAdapterOs(adapter);
    return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  }
  // The module gets the caller's handle pointer, which InitializeAdapter has already set to this
  // record. That is why the handle is published before the attach and not after it succeeds.
  status = HwxModuleInitializeAdapter(location, &device, handle, effectiveFlags, module);
  if (status != HWX_STATUS_SUCCESS) {
    _HwxReleaseAdapterOs(adapter);
    return status;
  }
  // The last step's status is the overall result. If it fails, the caller marks the record as
  // failed although the module was initialised.
  return _HwxPostInitializeAdapterOs(adapter);
}

// Checks the request, resolves location and device, takes a record and attaches it. The refusals
// before the record is taken leave *handle untouched. After that point *handle is written even on
// failure, and a non-NULL value then still names a listed record that HwxReleaseAdapter has to
// free. Callers should set their handle to NULL beforehand so that the cases can be told apart.
HWX_STATUS InitializeAdapter(HWX_DEVICE_LOCATION location, const void* deviceInfo,
                             HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (handle == nullptr) {
    HwxMaskedDebugPrint(kInitializeMask, "Returning early, parameter invalid\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // TX/RX is refused in driverless mode before anything is allocated or read from the device.
  // Without that flag, driverless initialisation goes on.
  if ((initFlags & HWX_INIT_FLAG_TXRX) != 0 && _HwxIsDriverlessModeOs()) {
    HwxMaskedDebugPrint(kInitializeMask,
                        "Adapter cannot be initialized in Driverless Mode and with TX/RX "
                        "enabled.\n");
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  // The location is resolved once, and the steps below use this form. It is also what the record
  // stores, so HwxGetAdapterLocation may return something other than the caller's original
  // argument.
  const HWX_DEVICE_LOCATION library = LibraryLocation(location);
  HWX_DEVICE device = DeviceRecord(library, deviceInfo);
  // This is still ahead of the table, so an unsupported device takes up no entry.
  if (!HwxIsSupportedDeviceLocation(&library)) {
    HwxMaskedDebugPrint(kInitializeMask,
                        "Returning Early. Device is not supported; returns "
                        "HWX_WRONG_MODULE_FOR_DEVICE\n");
    return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  }

  HWX_ADAPTER_STRUCTURE* adapter = nullptr;
  // A full table or a failed allocation of the record gives a NULL adapter, and so a NULL handle.
  // If only the private part could not be allocated, the adapter is non-NULL and stays listed.
  HWX_STATUS status = _HwxFindAvailableAdapterStructure(library, &adapter);
  *handle = adapter;
  // The attach runs only with a complete record, meaning that both the record and its private part
  // exist.
  if (status == HWX_STATUS_SUCCESS)
    status = AttachAndInitialize(adapter, library, device, handle, initFlags);
  else
    _HwxReleaseAdapterOs(adapter);
  // A record kept after a failure answers nothing but its release.
  _HwxSetInitializationFailed(adapter, status != HWX_STATUS_SUCCESS);
  // The status of the first failing step is returned unchanged. Marking the record does not alter
  // it.
  return status;
}

// The field of the override when it is not the keep value.
template <typename Field>
void Override(Field& field, Field value, Field keep) {
  // The three parameters share one type, so a field, its new value and its keep value must match
  // exactly. With keep 0xFFFF, a value of 0x1234 is written and 0xFFFF leaves the field alone,
  // which also means that 0xFFFF itself can never be set this way.
  if (value != keep) field = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles and records.

HWX_STATUS _HwxFindAvailableAdapterStructure(HWX_DEVICE_LOCATION location,
                                             HWX_ADAPTER_STRUCTURE** adapter) {
  *adapter = nullptr;
  // The first NULL entry is taken, so a gap in the middle of the table is filled before later
  // entries.
  const auto entry = std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), nullptr);
  // The table is not grown. When no entry is free the call fails with a status of its own, which
  // differs from the one for lack of memory.
  if (entry == Global_HwxAdapters.end()) return HWX_STATUS_ADAPTER_INIT_FAILED;
  auto* record = static_cast<HWX_ADAPTER_STRUCTURE*>(
      _HwxAllocateMemory(sizeof(HWX_ADAPTER_STRUCTURE), __FILE__, __LINE__));
  // The entry is written only after this test, so a failed allocation leaves it free for the next
  // adapter.
  if (record == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  *entry = record;
  *adapter = record;
  // The location is stored before the second allocation, so even a record that fails there can say
  // which device it was meant for.
  record->DeviceLocation = location;
  // The record is already listed and handed out at this point. If this allocation fails, the
  // caller still gets the record back and it can be released through its handle, so nothing is
  // freed here.
  record->Private = static_cast<HWX_ADAPTER_PRIVATE_STRUCTURE*>(
      _HwxAllocateMemory(sizeof(HWX_ADAPTER_PRIVATE_STRUCTURE), __FILE__, __LINE__));
  if (record->Private == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  return HWX_STATUS_SUCCESS;
}

// Assigning a value-initialised table clears the slots in one step. A slot that is still empty
// later gets the answer of its dispatch rule instead of a call.
void _HwxInitAdapterDefaultFunctions(HWX_ADAPTER_STRUCTURE* adapter) { adapter->NdiFunctions = {}; }

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS HwxInitializeAdapter(HWX_DEVICE_LOCATION location, void* deviceInfo,
                                HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  // The work is done in the local InitializeAdapter so that its many early returns all pass
  // through the closing trace below, and each entry message has a matching result.
  HwxMaskedDebugPrint(kInitializeEntryMask, "Entering HwxInitializeAdapter\n");
  const HWX_STATUS status = InitializeAdapter(location, deviceInfo, handle, initFlags);
  HwxMaskedDebugPrint(kInitializeMask, "HwxInitializeAdapter returning %x\n", status);
  return status;
}

// The families open a VF's parent through the generic layer's opener.
[[maybe_unused]] const bool kAdapterOpenerGiven =
    (Global_HwxAdapterOpener = HwxInitializeAdapter, true);

HWX_STATUS HwxReleaseAdapter(HWX_ADAPTER_HANDLE handle) {
  // The qualifier selects the hwxdev operation. Without it this function would call itself, and
  // the same holds for the other wrappers of this form below.
  return hwxdev::HwxReleaseAdapter(handle);
}

// Valid is used, so an adapter whose initialisation failed is answered as an invalid handle,
// although it is still in the table.
HWX_STATUS HwxMarkAdapterNotInUse(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = Valid(handle);
  if (adapter == nullptr) {
    HwxDebugPrint("Invalid Adapter Handle - Couldnt mark adapter\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  // FALSE asks for the mark to be removed, using the location kept in the record. A refusal is
  // reported as already in use, since the helper returns only yes or no.
  return _HwxMarkAdapterInUse(adapter, adapter->DeviceLocation, FALSE)
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_ADAPTER_ALREADY_IN_USE;
}

// ---------------------------------------------------------------------------
// Field accessors.

HWX_MAC_TYPE HwxGetMacType(HWX_ADAPTER_HANDLE handle) { return hwxdev::HwxGetMacType(handle); }

// A bad handle and a NULL output share one status here, unlike in HwxGetAdapterLocation, which
// tells the two apart.
HWX_STATUS HwxGetHwxInitFlags(HWX_ADAPTER_HANDLE handle, UINT32* flags) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr || flags == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *flags = adapter->InitFlags;
  return HWX_STATUS_SUCCESS;
}

// NULL can mean an unlisted handle or an interface that was never set. The result is the record's
// own pointer, not a copy.
void* HwxGetAdapterInterface(HWX_ADAPTER_HANDLE handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  return adapter != nullptr ? adapter->AdapterInterface : nullptr;
}

// The handle is tested before the output pointer, so a call with both wrong reports the handle.
// The location is copied out, and changing the copy does not affect the adapter.
HWX_STATUS HwxGetAdapterLocation(HWX_ADAPTER_HANDLE handle, HWX_DEVICE_LOCATION* location) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *location = adapter->DeviceLocation;
  return HWX_STATUS_SUCCESS;
}

// The IDs are those stored when the adapter was initialised. They are not read from the device
// again.
HWX_STATUS HwxGetVendorInformation(HWX_ADAPTER_HANDLE handle, HWX_ADAPTER_VENDOR_INFO* info) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (info == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *info = adapter->VendorInfo;
  return HWX_STATUS_SUCCESS;
}

// An unlisted handle answers FALSE, the same as an adapter that is not a SoC device.
BOOLEAN HwxIsSocDevice(HWX_ADAPTER_HANDLE handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  return adapter != nullptr && adapter->IsSocDevice;
}

// Only the value is stored, and nothing is reset or delayed here. It can be set on a record whose
// initialisation failed, because Listed accepts one.
HWX_STATUS HwxSetResetDelay(HWX_ADAPTER_HANDLE handle, UINT32 milliseconds) {
  HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  adapter->ResetDelay = milliseconds;
  return HWX_STATUS_SUCCESS;
}

// There is no status to return, so an unlisted handle is ignored silently.
void HwxSetSkipFifoPartitionOnReset(HWX_ADAPTER_HANDLE handle, BOOLEAN skip) {
  if (HWX_ADAPTER_STRUCTURE* adapter = Listed(handle)) adapter->SkipFifoPartitionReset = skip;
}

// Only the pointer is kept. The caller owns what it points to and must keep it alive for as long
// as it will be read back, and a second call replaces the first pointer.
void HwxSetAdapterAppContext(HWX_ADAPTER_HANDLE handle, void* context) {
  if (HWX_ADAPTER_STRUCTURE* adapter = Listed(handle)) adapter->AppContext = context;
}

// NULL stands both for an unlisted handle and for a context that was never set.
void* HwxGetAdapterAppContext(HWX_ADAPTER_HANDLE handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  return adapter != nullptr ? adapter->AppContext : nullptr;
}

HWX_STATUS HwxRegisterEventCallback(HWX_ADAPTER_HANDLE handle, HWX_EVENT_CALLBACK callback,
                                    UINT32 index, void* context) {
  HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Valid indexes run from 0 to HWX_EVENT_COUNT - 1. The bound protects the array write below. A
  // NULL callback is refused, so clearing an entry is left to HwxUnregisterEventCallback.
  if (callback == nullptr || index >= HWX_EVENT_COUNT) return HWX_STATUS_INVALID_PARAMETER;
  // Each event holds one callback. Registering again replaces the earlier function and its context
  // together, without notice to the previous owner.
  adapter->EventCallbacks[index] = {callback, context};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxUnregisterEventCallback(HWX_ADAPTER_HANDLE handle, UINT32 index) {
  HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (index >= HWX_EVENT_COUNT) return HWX_STATUS_INVALID_PARAMETER;
  // Function and context are both cleared. Doing this for an event with no callback is harmless
  // and also reports success.
  adapter->EventCallbacks[index] = {};
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Interrupt hooks.

HWX_STATUS HwxInitializeInterrupts(HWX_ADAPTER_HANDLE handle) {
  // The interrupt hooks go through Valid and not Listed because they reach the OS layer, which a
  // record with a failed initialisation must not do.
  HWX_ADAPTER_STRUCTURE* adapter = Valid(handle);
  return adapter != nullptr ? _HwxInitializeInterruptsOs(adapter) : HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS HwxUninitializeInterrupts(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = Valid(handle);
  // A bad handle is reported as an invalid parameter here, not as an invalid adapter handle.
  // Callers that compare status codes depend on the difference.
  return adapter != nullptr ? _HwxUninitializeInterruptsOs(adapter) : HWX_STATUS_INVALID_PARAMETER;
}

BOOLEAN HwxHasInterruptOccurred(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = Valid(handle);
  // The test on the left stops the evaluation, so the OS layer never receives NULL. An invalid
  // handle reads as no interrupt.
  return adapter != nullptr && _HwxHasInterruptOccurredOs(adapter);
}

// ---------------------------------------------------------------------------
// Device helpers.

BOOLEAN HwxIsDriverlessMode() { return hwxdev::HwxIsDriverlessMode(); }

// Patches the caller's structure in place and leaves the device itself untouched. An override with
// device 0x1234, revision 0xFF and 0xFFFF elsewhere changes only DeviceId.
HWX_STATUS HwxModifyPciDeviceStructure(PCI_DEVICE* pci, const HWX_ADAPTER_VENDOR_INFO* override) {
  if (pci == nullptr || override == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Override(pci->VendorId, override->Vendor, kKeepId);
  Override(pci->DeviceId, override->Device, kKeepId);
  Override(pci->RevisionId, override->Revision, kKeepRevision);
  Override(pci->SubsystemVendorId, override->SubVendor, kKeepId);
  Override(pci->SubsystemId, override->SubDevice, kKeepId);
  return HWX_STATUS_SUCCESS;
}

// Searches the list of embedded device IDs from front to back. Only DeviceId is compared, so the
// vendor has no influence on the answer.
BOOLEAN HwxIsEmbeddedDevice(const PCI_DEVICE* pci) {
  if (pci == nullptr) return FALSE;
  return std::find(std::begin(HWX_EMBEDDED_DEVICE_IDS), std::end(HWX_EMBEDDED_DEVICE_IDS),
                   pci->DeviceId) != std::end(HWX_EMBEDDED_DEVICE_IDS);
}

// The answer is a constant and depends on no adapter, so no handle is needed.
BOOLEAN HwxIsAsfDevice() { return FALSE; }

// ---------------------------------------------------------------------------
// The device API. The register, PHY, I2C and analog operations sit on every
// register access of every family, so each is a handle search, one slot test
// and a masked trace that is formatted only when its mask is on.

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The MSI-X accessors' check of a valid handle's dword index: HWX_STATUS_NOT_IMPLEMENTED
// when the adapter has no table, 1 when the dword lies outside it.
HWX_STATUS CheckMsixIndex(HWX_ADAPTER_HANDLE handle, UINT32 dwordIndex) {
  // The size is in bytes while the index counts dwords, which is why the comparison below
  // multiplies by 4.
  const UINT32 size = HwxGetMsixMemorySize(handle);
  // This must come first. With a size of 0 the range test would reject every index as an invalid
  // parameter and hide the fact that there is no table.
  if (size == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  // With a size of 256 bytes, index 63 starts at 252 and passes, while index 64 starts at 256 and
  // is refused. The product is formed in 64 bits because in 32 bits an index of 0x40000000 would
  // wrap to 0 and pass.
  if (UINT64{dwordIndex} * 4 >= size) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// MAC registers.

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value) {
  return hwxdev::HwxReadMacRegister32(Handle, Offset, Value);
}
HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value) {
  return hwxdev::HwxReadMacRegister16(Handle, Offset, Value);
}
HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value) {
  return hwxdev::HwxReadMacRegister8(Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value) {
  return hwxdev::HwxWriteMacRegister32(Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16 Value) {
  // This one names its slot directly instead of going through hwxdev. The template arguments are
  // the slot, the rule that supplies the answer when the slot cannot be called, and the trace for
  // this access.
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister16, kHwxStatusRule, _HwxTraceMacWrite16>(
      Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value) {
  return hwxdev::HwxWriteMacRegister8(Handle, Offset, Value);
}
HWX_STATUS HwxReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  // The indexed accessors use the parameter rule where the 16 bit write above uses the status
  // rule. The rule is part of what callers see, so it should not be swapped for the sake of
  // uniformity.
  return _HwxDispatch<&Table::HwxFuncReadIndexedMacRegister32, kHwxParameterRule>(Handle, Offset,
                                                                                  Value);
}
HWX_STATUS HwxWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteIndexedMacRegister32, kHwxParameterRule>(Handle, Offset,
                                                                                   Value);
}

// ---------------------------------------------------------------------------
// Register windows and the MSI-X table.

void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  // The address is the return value, and the physical address comes back through the pointer.
  // There is no status to inspect.
  return hwxdev::HwxGetRegisterSetAddress(Handle, PhysicalAddress);
}
PORT_ADDR HwxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  // The rule is instantiated for PORT_ADDR because its answers must have the slot's return type.
  return _HwxDispatch<&Table::HwxFuncGetRegisterSetIoAddress, kHwxNoValueRule<PORT_ADDR>>(Handle);
}
UINT32 HwxGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetMsixMemorySize, kHwxNoValueRule<UINT32>>(Handle);
}
HWX_STATUS HwxReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value) {
  // CheckMsixIndex expects a valid handle and sees only a size, so it could not report a bad one
  // properly. The handle is therefore answered here first.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = CheckMsixIndex(Handle, DwordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The output pointer is tested last: a NULL pointer on an adapter without a table gives
  // HWX_STATUS_NOT_IMPLEMENTED, not an invalid parameter.
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The handle was checked above, so the slot is called through _HwxCallSlot and not through the
  // dispatcher that starts from an unchecked handle.
  return _HwxCallSlot<&Table::HwxFuncReadMsixMemory32, kHwxStatusRule>(Handle, DwordIndex, Value);
}
HWX_STATUS HwxWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32 Value) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The same bounds apply as for the read, and they are tested before the slot is called, so an
  // index outside the table never reaches the family. The value is passed by copy and needs no
  // test.
  const HWX_STATUS status = CheckMsixIndex(Handle, DwordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxCallSlot<&Table::HwxFuncWriteMsixMemory32, kHwxStatusRule>(Handle, DwordIndex, Value);
}

// ---------------------------------------------------------------------------
// PHY, mPHY and sideband registers.

HWX_STATUS HwxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16* Value) {
  return hwxdev::HwxReadPhyRegister16(Handle, Register, Value);
}
// Page and Register are separate arguments here, while the plain form takes the register alone.
// Each form has its own hwxdev operation.
HWX_STATUS HwxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                  UINT16* Value) {
  return hwxdev::HwxReadPhyRegister16Ex(Handle, Page, Register, Value);
}
HWX_STATUS HwxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16 Data) {
  return hwxdev::HwxWritePhyRegister16(Handle, Register, Data);
}
HWX_STATUS HwxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                   UINT16 Data) {
  return hwxdev::HwxWritePhyRegister16Ex(Handle, Page, Register, Data);
}
HWX_STATUS HwxReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32* Value) {
  return hwxdev::HwxReadMphyRegister32(Handle, Register, Value);
}
HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride) {
  return hwxdev::HwxWriteMphyRegister32(Handle, Register, Value, LineOverride);
}
HWX_STATUS HwxReadSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32* Value) {
  return hwxdev::HwxReadSideBandOcfxRegister32(Handle, Register, Target, Value);
}
// Target and Value are neighbours of type UINT32, so swapping them compiles and would write the
// wrong data to the wrong target.
HWX_STATUS HwxWriteSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                          UINT32 Target, UINT32 Value) {
  return hwxdev::HwxWriteSideBandOcfxRegister32(Handle, Register, Target, Value);
}

// ---------------------------------------------------------------------------
// PHY identity and selection.

UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxGetPhyAddress(Handle); }
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  return hwxdev::HwxGetPhyId(Handle, PhyId);
}
HWX_STATUS HwxGetPhyVendor(HWX_ADAPTER_HANDLE Handle, UINT16* Vendor) {
  // Both faults give the same status, and the output is left untouched in either case.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Vendor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The initial 0 matters because the status of HwxGetPhyId is not looked at. The vendor is the
  // upper half of the ID: 0x12345678 gives 0x1234.
  UINT32 phyId = 0;
  HwxGetPhyId(Handle, &phyId);  // an unknown PHY reads as vendor 0
  *Vendor = static_cast<UINT16>(phyId >> 16);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS HwxGetPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version) {
  return _HwxDispatch<&Table::HwxFuncGetPhyFirmwareVersion, kHwxParameterRule>(Handle, Version);
}
HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress) {
  return hwxdev::HwxSetPhyAddress(Handle, PhyAddress);
}
HWX_STATUS HwxSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId) {
  // This is dispatched straight to its slot with the status rule, whereas HwxSetPhyAddress above
  // goes through hwxdev.
  return _HwxDispatch<&Table::HwxFuncSetPhyDevice, kHwxStatusRule>(Handle, PhyId);
}
BOOLEAN HwxCheckIfPhyResetIsBlocked(HWX_ADAPTER_HANDLE Handle) {
  // The BOOLEAN also has to stand for a bad handle or an empty slot, for which the no-value rule
  // supplies the answer.
  return _HwxDispatch<&Table::HwxFuncCheckIfPhyResetIsBlocked, kHwxNoValueRule<BOOLEAN>>(Handle);
}

// ---------------------------------------------------------------------------
// mPHY modes.

HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxSetMphyGbeMode(Handle);
}
HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxSetMphyTolvarMode(Handle);
}
HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxSetMphyLoopbackInTolvarMode(Handle);
}

// ---------------------------------------------------------------------------
// I2C devices and analog registers.

HWX_STATUS HwxReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
  // ByteOffset is 8 bits wide, so one call can address offsets 0 to 255. A larger offset is cut
  // off in the caller's conversion.
  return _HwxDispatch<&Table::HwxFuncReadI2CEeprom8, kHwxStatusRule>(Handle, ByteOffset, Value);
}
HWX_STATUS HwxWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteI2CEeprom8, kHwxStatusRule>(Handle, ByteOffset, Value);
}
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value) {
  return hwxdev::HwxReadI2CByte(Handle, ByteOffset, DeviceAddress, Value);
}
// The device address comes last here, after the value, while the byte form takes it before the
// value. The offset is 16 bits wide.
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress) {
  return hwxdev::HwxReadI2CCombined(Handle, Offset, Value, DeviceAddress);
}
HWX_STATUS HwxReadI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                    UINT8 DeviceAddress, UINT8 MdioPort, UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadI2CByteByMdioPort, kHwxStatusRule>(
      Handle, ByteOffset, DeviceAddress, MdioPort, Value);
}
// DeviceAddress and Value are both UINT8, so exchanging them compiles and would address a
// different device.
HWX_STATUS HwxWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                           UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteI2CByte, kHwxStatusRule>(Handle, ByteOffset,
                                                                   DeviceAddress, Value);
}
// Value precedes DeviceAddress, the reverse of HwxWriteI2CByte. A call converted from one form to
// the other needs its arguments reordered.
HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress) {
  return hwxdev::HwxWriteI2CCombined(Handle, Offset, Value, DeviceAddress);
}
HWX_STATUS HwxReadAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                             UINT8* Value) {
  // Page and Register go to the slot as two separate values, with no combining or range check
  // here.
  return _HwxDispatch<&Table::HwxFuncReadAnalogReg8, kHwxStatusRule>(Handle, Page, Register, Value);
}
HWX_STATUS HwxWriteAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                              UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteAnalogReg8, kHwxStatusRule>(Handle, Page, Register,
                                                                      Value);
}

// ---------------------------------------------------------------------------
// Interrupts.

HWX_STATUS HwxStartInterruptThrottleTimer(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                          UINT32 TimerValue) {
  // Vector and TimerValue have the same type and go on in this order. No vector range is tested
  // here.
  return _HwxDispatch<&Table::HwxFuncStartInterruptThrottleTimer, kHwxStatusRule>(Handle, Vector,
                                                                                  TimerValue);
}

// ---------------------------------------------------------------------------
// Pass-through wrappers of a few dispatch slots.

namespace {

// The answers of _HwxExtractPhyPage: TRUE for an invalid handle, 3 (the low
// byte of the not-implemented status) for an empty slot.
constexpr HwxSlotRule<BOOLEAN> kExtractPhyPageRule{
    TRUE, TRUE, static_cast<BOOLEAN>(HWX_STATUS_NOT_IMPLEMENTED & 0xFF)};

}  // namespace

UINT32 _HwxGetUsedIpSecSaCount(HWX_ADAPTER_HANDLE Handle) {
  // The count is the return value, so a bad handle or an empty slot is answered by the no-value
  // rule and not by a status.
  return _HwxDispatch<&Table::HwxFuncGetUsedSaCount, kHwxNoValueRule<UINT32>>(Handle);
}

HWX_STATUS _HwxConfigureEcc(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc) {
  return _HwxDispatch<&Table::_HwxFuncConfigureEcc, kHwxStatusRule>(Handle, EnableEcc);
}
HWX_STATUS _HwxConfigureRssForTest(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncConfigureRssForTest, kHwxStatusRule>(Handle, Enable);
}
UINT32 _HwxGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  // Index is passed on without a bounds check, and the queue number is returned directly.
  return _HwxDispatch<&Table::HwxFuncGetQueueFromRDTable, kHwxNoValueRule<UINT32>>(Handle, Index);
}
// Callers must not read a nonzero answer as proof that a page was extracted. An invalid handle
// gives TRUE and an empty slot gives 3, so an if on the result takes both as true, while a
// comparison with TRUE accepts only the first. The register is widened to UINT32 before the call,
// which keeps its value.
BOOLEAN _HwxExtractPhyPage(HWX_ADAPTER_HANDLE Handle, UINT16 PhyRegister, UINT16* PhyPage) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncExtractPhyPage, kExtractPhyPageRule>(
      Handle, UINT32{PhyRegister}, PhyPage);
}
