// Module 0's register paths: the memory BAR (with the T103's map), the I/O
// BAR, the configuration-space window, the register-access test, the BAR
// mappings and the manageability filter pair.
#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module0/gorv_T103.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"

namespace {

// The I/O BAR's data port follows its address port.
constexpr PORT_ADDR kIoDataPort = 4;

// Memory resources: the registers, then the MSI-X table in the third or,
// without one, the second.
constexpr UINT32 kRegisterResource = 0;
// The order is the search order in _HwxTaviGetMsixAddress: index 2 is asked first, and index 1 is
// reached only when 2 yields a zero address.
constexpr std::array<UINT32, 2> kMsixResources = {2, 1};

// The manageability filter block: polls for its done bit, 2 us apart.
constexpr UINT32 kTripgatePolls = 50;
constexpr UINT32 kTripgatePollMicroseconds = 2;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

void Attach(const CHAR* text) { HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "%s", text); }

// The T103 keeps its tables elsewhere: each is moved by its base, entry k to
// entry k of the old place.
struct MovedTable {
  // Both bounds are inclusive and are offsets in the old layout, before any translation.
  UINT32 First;
  UINT32 Last;
};
constexpr std::array<MovedTable, 3> kT103Tables = {{
    {GORV_MTA, GORV_MTA_LAST},
    {GORV_RAL, GORV_RA_LAST},
    {GORV_VFTA, GORV_VFTA_LAST},
}};

// The place of a register in the memory window after the type's map, or the
// failure: the T103 and T104's hole, or past the window.
HWX_STATUS MemoryOffset(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, HWX_REGISTER* place) {
  // The T103's translation comes first, so the hole and the window limit are checked against the
  // place that is really accessed, not against the offset the caller passed.
  const HWX_MAC_TYPE type = _HwxHandleToStructurePtr(handle)->HwxMacType;
  if (type == HWX_MAC_TYPE_TAVI_T103) offset = _HwxT103TranslateMacRegister(offset);
  const bool inHole = offset >= GORV_HOLE_T104_FIRST && offset <= GORV_HOLE_T104_LAST;
  // On this failure *place is left as it was, so callers use it only after HWX_STATUS_SUCCESS.
  if ((HwxTaviHasRegisterHole(type) && inHole) || offset > HWX_TAVI_LAST_REGISTER)
    return HWX_STATUS_INVALID_MAC_REGISTER;
  *place = offset;
  return HWX_STATUS_SUCCESS;
}

// The place is a byte distance, hence the UINT8 arithmetic before the cast. RegisterSet must
// already be mapped and place must come from MemoryOffset, since neither is checked here.
volatile UINT32* MemoryRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER place) {
  return reinterpret_cast<volatile UINT32*>(
      static_cast<UINT8*>(_HwxHandleToStructurePtr(handle)->RegisterSet) + place);
}

// Writes the register's offset to the adapter's I/O address port; *data
// receives the data port that then reaches the register.
HWX_STATUS SelectIoRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, PORT_ADDR* data) {
  // A zero base means the adapter has no I/O address recorded; it is refused before any port is
  // touched.
  const PORT_ADDR base = _HwxHandleToStructurePtr(handle)->HardwareIoAddress;
  if (base == 0) return HWX_STATUS_IO_FAILURE;
  if (offset > HWX_TAVI_LAST_REGISTER) return HWX_STATUS_INVALID_MAC_REGISTER;
  // The selection and the data access that follows belong together: another offset written to the
  // address port in between would send the data access to the wrong register. With a base of
  // 0xE000 the offset goes to 0xE000 and the value passes through 0xE004.
  HwxWritePort32(base, offset);
  *data = static_cast<PORT_ADDR>(base + kIoDataPort);
  return HWX_STATUS_SUCCESS;
}

// Both tests rely on the order of the HWX_MAC_TYPE enumerators, so a type inserted into or moved
// within that enumeration can change the answer here.
bool HasConfigurationWindow(HWX_MAC_TYPE type) {
  return (type >= HWX_MAC_TYPE_TAVI_VNQ7 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS) ||
         type >= HWX_MAC_TYPE_TAVI_T123;
}

// This one test decides both whether a table is mapped and what size is reported for it, which
// keeps the two answers in step.
bool HasMsixTable(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T114 || HwxTaviIsServerLineage(type);
}

// Polls the filter block's done bit after a command.
HWX_STATUS WaitForTripgate(HWX_ADAPTER_HANDLE handle) {
  // 50 polls at 2 us give the block about 100 us. A poll that fails for whatever reason is
  // reported as a timeout.
  return _HwxPollMacRegister(handle, GORV_TRIPGATE_COMMAND, GORV_TRIPGATE_DONE, GORV_TRIPGATE_DONE,
                             {kTripgatePolls, _HwxMicroseconds(kTripgatePollMicroseconds),
                              HwxPollOrder::kReadThenWait})
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_TIMEOUT;
}

}  // namespace

// ---------------------------------------------------------------------------
// The memory path.

UINT32 _HwxT103TranslateMacRegister(UINT32 Offset) {
  // Only the base of a moved table is translated and the distance is added afterwards: GORV_MTA +
  // 8 becomes the translated GORV_MTA plus 8. Registers outside the three tables are translated
  // one by one.
  for (const MovedTable& table : kT103Tables)
    if (Offset >= table.First && Offset <= table.Last)
      return gorv_translate_register_T103(table.First) + (Offset - table.First);
  return gorv_translate_register_T103(Offset);
}

HWX_STATUS _HwxTaviReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_REGISTER place = 0;
  const HWX_STATUS status = MemoryOffset(Handle, Offset, &place);
  // *Value is written only when the offset was accepted; after a failure the caller's variable
  // keeps its old content.
  if (status == HWX_STATUS_SUCCESS) *Value = HwxReadRegister32(MemoryRegister(Handle, place));
  return status;
}

HWX_STATUS _HwxTaviWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_REGISTER place = 0;
  const HWX_STATUS status = MemoryOffset(Handle, Offset, &place);
  if (status == HWX_STATUS_SUCCESS) HwxWriteRegister32(MemoryRegister(Handle, place), Value);
  return status;
}

// ---------------------------------------------------------------------------
// The I/O path.

HWX_STATUS _HwxTaviReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  PORT_ADDR data = 0;
  // The register is selected here and then read through the data port, so this path needs no
  // memory mapping, only HardwareIoAddress.
  const HWX_STATUS status = SelectIoRegister(Handle, Offset, &data);
  if (status == HWX_STATUS_SUCCESS) *Value = HwxReadPort32(data);
  return status;
}

HWX_STATUS _HwxTaviWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  PORT_ADDR data = 0;
  const HWX_STATUS status = SelectIoRegister(Handle, Offset, &data);
  if (status == HWX_STATUS_SUCCESS) HwxWritePort32(data, Value);
  return status;
}

// ---------------------------------------------------------------------------
// The configuration-space window.

HWX_STATUS _HwxTaviConfigurePciCsr(HWX_ADAPTER_HANDLE Handle) {
  // The handle is not validated here, so callers must pass a good one. Each successful call also
  // initializes the spin lock again, so it must not run while the window is in use.
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (!HasConfigurationWindow(adapter->HwxMacType)) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_PCI_CSR_IO_MODE_INFORMATION& window = adapter->PciCsrIoInfo;
  window.PciIoAddrOffset = TAVI_CSR_ADDRESS_DWORD;
  window.PciIoDataOffset = TAVI_CSR_DATA_DWORD;
  window.PciIoAddrEnMask = TAVI_CSR_ENABLE;
  HwxInitializeSpinLock(&window.SpinLock);
  Attach("Registers for access to the CSR via PCI I/O Configuration Space - configured\n");
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxTaviIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle) {
  Attach("Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  // Configuring the window doubles as the type check: HWX_STATUS_RESOURCE_UNAVAILABLE is its
  // answer for a type without one.
  if (_HwxTaviConfigurePciCsr(Handle) == HWX_STATUS_RESOURCE_UNAVAILABLE) {
    Attach("Access to CSR via I/O PCI is not supported for this device\n");
    return FALSE;
  }
  UINT32 status = 0;
  const HWX_STATUS read = hwxdev::HwxReadMacRegister32(Handle, GORV_STATUS_REG, &status);
  if (read == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "CSR via PCI I/O: STATUS #%08X\n", status);
  // Zero is refused here as well as all ones, which is stricter than _HwxTaviTestRegisterAccess,
  // where a status of zero passes.
  if (read == HWX_STATUS_SUCCESS && status != 0 && status != 0xFFFFFFFF) return TRUE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "CSR via PCI I/O: STATUS RD error (#%08x)\n",
                      read);
  return FALSE;
}

// ---------------------------------------------------------------------------
// The register-access test and the mappings.

HWX_STATUS _HwxTaviTestRegisterAccess(HWX_ADAPTER_STRUCTURE* Adapter) {
  UINT32 status = 0;
  const HWX_STATUS read = _HwxTaviReadMacRegister32(Adapter, GORV_STATUS_REG, &status);
  if (read != HWX_STATUS_SUCCESS) return read;
  // A PCI read that no device answers returns all ones, so this value means the registers cannot
  // be reached even though the read itself reported success.
  if (status != 0xFFFFFFFF) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(
      HWX_DEBUG_MASK_ADAPTER_ATTACH,
      "_HwxTaviTestRegisterAccess: Cannot access to registers - the read register value is 0x%X\n",
      status);
  return HWX_STATUS_REGISTER_ACCESS_FAILED;
}

// The access test reads through Adapter->RegisterSet, so Virtual has to point to that field for
// the test to exercise the new mapping.
void _HwxTaviGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** Virtual, HWX_PHYSICAL_ADDRESS* Physical) {
  *Physical = HwxGetMemoryResource(Device, kRegisterResource, HWX_IO_TYPE_MEM);
  // An existing mapping is kept and only the physical address is refreshed; without a memory
  // resource there is nothing to map.
  if (*Virtual != nullptr || *Physical == 0) return;
  UINT32 length = HWX_TAVI_REGISTER_WINDOW;
  // The test runs only after the mapping succeeded, because it dereferences the mapped window.
  if (HwxMmapAddress(Virtual, *Physical, &length) == HWX_STATUS_SUCCESS &&
      _HwxTaviTestRegisterAccess(Adapter) == HWX_STATUS_SUCCESS)
    return;
  // Unusable: no mapping is kept, so that the window path is tried.
  if (*Virtual != nullptr) HwxUnmapAddress(*Virtual, *Physical, HWX_TAVI_REGISTER_WINDOW);
  *Virtual = nullptr;
  *Physical = 0;
}

// The result is also kept in the adapter: MsixPhysicalAddress receives the resource found,
// MsixAddress its mapping. Null is returned when the type has no table, no resource is found or
// the mapping fails.
void* _HwxTaviGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  if (!HasMsixTable(Adapter->HwxMacType)) return nullptr;
  Adapter->MsixPhysicalAddress = 0;
  for (const UINT32 resource : kMsixResources) {
    Adapter->MsixPhysicalAddress = HwxGetMemoryResource(Device, resource, HWX_IO_TYPE_MEM);
    if (Adapter->MsixPhysicalAddress != 0) break;
  }
  if (Adapter->MsixPhysicalAddress == 0) return nullptr;
  UINT32 length = HWX_TAVI_MSIX_WINDOW;
  if (HwxMmapAddress(&Adapter->MsixAddress, Adapter->MsixPhysicalAddress, &length) !=
      HWX_STATUS_SUCCESS)
    Adapter->MsixAddress = nullptr;
  return Adapter->MsixAddress;
}

// The answer depends on the type alone, so a non-zero size does not prove that MsixAddress is
// mapped.
UINT32 _HwxTaviGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle) {
  return HasMsixTable(_HwxHandleToStructurePtr(Handle)->HwxMacType) ? HWX_TAVI_MSIX_WINDOW : 0;
}

void* _HwxTaviGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical) {
  // Cleared before the handle is checked, so an invalid handle yields a null address together with
  // a zero physical address. Physical itself may be null.
  if (Physical != nullptr) *Physical = 0;
  if (!IsHandleValid(Handle)) return nullptr;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (Physical != nullptr) *Physical = adapter->HardwarePhysicalAddress;
  return adapter->RegisterSet;
}

PORT_ADDR _HwxTaviGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  return IsHandleValid(Handle) ? _HwxHandleToStructurePtr(Handle)->HardwareIoAddress : 0;
}

// ---------------------------------------------------------------------------
// The manageability filter pair.

HWX_STATUS _HwxWriteTripgateReg32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  // Parts other than the chipset ones have the filter registers in the ordinary register space, so
  // Offset is written directly there.
  if (!HwxTaviIsChipsetLan(_HwxHandleToStructurePtr(Handle)->HwxMacType))
    return hwxdev::HwxWriteMacRegister32(Handle, Offset, Value);
  // The command starts the transfer, so the address and the data must be in place before it is
  // written.
  hwxdev::HwxWriteMacRegister32(Handle, GORV_TRIPGATE_ADDRESS, Offset);
  hwxdev::HwxWriteMacRegister32(Handle, GORV_TRIPGATE_WRITE_DATA, Value);
  hwxdev::HwxWriteMacRegister32(Handle, GORV_TRIPGATE_COMMAND, GORV_TRIPGATE_WRITE);
  return WaitForTripgate(Handle);
}

HWX_STATUS _HwxReadTripgateReg32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  if (!HwxTaviIsChipsetLan(_HwxHandleToStructurePtr(Handle)->HwxMacType))
    return hwxdev::HwxReadMacRegister32(Handle, Offset, Value);
  hwxdev::HwxWriteMacRegister32(Handle, GORV_TRIPGATE_ADDRESS, Offset);
  hwxdev::HwxWriteMacRegister32(Handle, GORV_TRIPGATE_COMMAND, GORV_TRIPGATE_READ);
  // The read data register is fetched only once the done bit is seen; on a timeout *Value stays
  // untouched.
  const HWX_STATUS status = WaitForTripgate(Handle);
  if (status == HWX_STATUS_SUCCESS) hwxdev::HwxReadMacRegister32(Handle, GORV_TRIPGATE_READ_DATA, Value);
  return status;
}
