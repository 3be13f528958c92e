// The device API's register, PHY, I2C and adapter-record operations and the
// release of an adapter (device_ops_i.h).

#include "device_ops_i.h"

#include <algorithm>

#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "txpool_i.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

namespace {

// The record behind a handle that the table lists, whether or not its
// initialisation failed, or NULL.
HWX_ADAPTER_STRUCTURE* Listed(HWX_ADAPTER_HANDLE handle) {
  // Listed is weaker than valid, and deliberately used where a half-initialised adapter must still
  // be reachable: HwxReleaseAdapter and HwxGetMacType go through here, while the register
  // operations go through the dispatch templates.
  return _HwxIsHandleListed(handle) ? _HwxHandleToStructurePtr(handle) : nullptr;
}

// The invalid-handle and empty-slot answer of HwxGetPhyAddress: no address.
constexpr HwxSlotRule<UINT32> kNoPhyAddressRule{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// PHY, mPHY and sideband traces: the value on success, the register on
// failure.

void TracePhyRead(HWX_STATUS status, HWX_REGISTER reg, const UINT16* value) {
  // The trace functions take the status followed by the slot's arguments after the handle, in the
  // slot's order, because the dispatch template passes them on. The value is dereferenced only on
  // success; after a failure the pointer may be null or its target unwritten.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "Read PHY Register offset 0x%08x = 0x%04x\n", reg,
                        *value);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "FAILED to read PHY Register offset 0x%08x\n",
                        reg);
}
// Page stands before the register here, as in HwxReadPhyRegister16Ex. Both are plain numbers, so
// an exchange in one place would go unnoticed and only show as misleading trace lines.
void TracePhyReadEx(HWX_STATUS status, UINT32 page, HWX_REGISTER reg, const UINT16* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ,
                        "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", page, reg,
                        *value);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ,
                        "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n", page, reg);
}
// Data arrives by value and is printed only on success; a failed write leaves the register offset
// alone in the trace.
void TracePhyWrite(HWX_STATUS status, HWX_REGISTER reg, UINT16 data) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE, "Write PHY Register offset 0x%08x = 0x%04x\n",
                        reg, data);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE, "FAILED to Write PHY Register offset 0x%08x\n",
                        reg);
}
void TracePhyWriteEx(HWX_STATUS status, UINT32 page, HWX_REGISTER reg, UINT16 data) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE,
                        "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", page, reg,
                        data);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE,
                        "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n", page, reg);
}
// The value has 32 bits while the format asks for four digits. That is a minimum width and not a
// limit: 0x12 prints as 0x0012, and 0x12345678 prints in full.
void TraceMphyRead(HWX_STATUS status, HWX_REGISTER reg, const UINT32* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "Read mPHY Register offset 0x%08x = 0x%04x\n", reg,
                        *value);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "FAILED to read mPHY Register offset 0x%08x\n",
                        reg);
}
// The unnamed BOOLEAN receives LineOverride. It is not printed, but has to stay in the signature
// so that the function matches the arguments of HwxWriteMphyRegister32.
void TraceMphyWrite(HWX_STATUS status, HWX_REGISTER reg, UINT32 value, BOOLEAN) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE, "Write mPHY Register offset 0x%08x = 0x%04x\n",
                        reg, value);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE, "FAILED to Write mPHY Register offset 0x%08x\n",
                        reg);
}
// The unnamed UINT32 receives Target, kept only to match the slot's arguments. The trace does not
// print it, so reads of the same register on two targets look alike in the log.
void TraceSideBandRead(HWX_STATUS status, HWX_REGISTER reg, UINT32, const UINT32* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "Read SB OCFX Register offset 0x%08x = 0x%08x\n",
                        reg, *value);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "FAILED to read SB OCFX Register offset 0x%08x\n",
                        reg);
}
// Here two UINT32 parameters follow the register and only the second is the value; the first is
// the target. Naming the wrong one would compile and print the target as data.
void TraceSideBandWrite(HWX_STATUS status, HWX_REGISTER reg, UINT32, UINT32 value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE,
                        "Written SB OCFX Register offset 0x%08x = 0x%08x\n", reg, value);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_WRITE,
                        "FAILED to write SB OCFX Register offset 0x%08x\n", reg);
}

}  // namespace

// ---------------------------------------------------------------------------
// The adapter record.

HWX_STATUS HwxReleaseAdapter(HWX_ADAPTER_HANDLE handle) {
  // Looks for a listed handle and not a valid one, since an adapter whose initialisation failed
  // must be releasable too. A second release of the same handle finds its table entry cleared and
  // normally ends at the next line.
  HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // A handle whose initialisation failed is released as any other: its
  // family takes back what it still holds.
  _HwxSetInitializationFailed(handle, FALSE);
  // The family's answer is not reported: the record goes whatever it says.
  if (adapter->NdiFunctions.HwxFuncReleaseAdapter != nullptr)
    adapter->NdiFunctions.HwxFuncReleaseAdapter(handle);
  // The transmit-buffer pool goes with the record, whether or not the family
  // freed it.
  _HwxFreeTransmitBuffers(adapter);
  // The operating-system part comes after the family's release and the buffer pool, but before the
  // record is freed, because it works on that record.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RELEASE, "Starting _HwxReleaseAdapterOs\n");
  _HwxReleaseAdapterOs(adapter);
  // The lock is a member of the record and so has to be freed while the record still exists. The
  // table entry is then set to null before the memory goes, so that no lookup finds a freed
  // adapter; the entry is emptied and not erased, which keeps the other entries in place. The
  // search result is dereferenced unchecked and relies on Listed having found the handle.
  HwxFreeSpinLock(&adapter->TxControl.SpinLock);
  *std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), handle) = nullptr;
  // Private is reached through the record, so it must be freed first; in the opposite order its
  // pointer would be read from freed memory.
  _HwxFreeMemory(adapter->Private, __FILE__, __LINE__);
  _HwxFreeMemory(adapter, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

// Answers for an adapter whose initialisation failed as well, since it asks only that the handle
// be listed. A handle that is not listed gives 0, as there is no status to return.
HWX_MAC_TYPE HwxGetMacType(HWX_ADAPTER_HANDLE handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = Listed(handle);
  return adapter != nullptr ? adapter->HwxMacType : 0;
}

// Takes no handle: the answer comes from the operating-system layer and does not depend on an
// adapter.
BOOLEAN HwxIsDriverlessMode() { return _HwxIsDriverlessModeOs(); }

// ---------------------------------------------------------------------------
// MAC registers.

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value) {
  // The three template arguments are the table slot, the rule that supplies the answer when the
  // slot cannot be called, and the trace run with the resulting status. Most operations below
  // differ only in these three and in the arguments they pass on.
  return _HwxDispatch<&Table::HwxFuncReadMacRegister32, kHwxParameterRule, _HwxTraceMacRead32>(
      Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value) {
  // The MAC writes use kHwxStatusRule where the MAC reads use kHwxParameterRule, so the two may
  // answer a refused call differently. Keep the rule of an operation when copying its neighbour.
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister32, kHwxStatusRule, _HwxTraceMacWrite32>(
      Handle, Offset, Value);
}

void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  // The address itself is the return value, so the reason for a missing one is not reported.
  // PhysicalAddress is an optional extra output, hence the dispatch variant for optional pointers.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetRegisterSetAddress, kHwxNoValueRule<void*>>(
      Handle, PhysicalAddress);
}

HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMacRegister16, kHwxParameterRule, _HwxTraceMacRead16>(
      Handle, Offset, Value);
}

HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMacRegister8, kHwxParameterRule, _HwxTraceMacRead8>(
      Handle, Offset, Value);
}

HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister8, kHwxStatusRule, _HwxTraceMacWrite8>(
      Handle, Offset, Value);
}

HWX_STATUS HwxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16* Value) {
  // The PHY register reads use kHwxStatusRule, unlike the MAC reads above, although they too
  // return their value through a pointer.
  return _HwxDispatch<&Table::HwxFuncReadPhyRegister16, kHwxStatusRule, TracePhyRead>(
      Handle, Register, Value);
}

HWX_STATUS HwxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                  UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadPhyRegister16Ex, kHwxStatusRule, TracePhyReadEx>(
      Handle, Page, Register, Value);
}

HWX_STATUS HwxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWritePhyRegister16, kHwxStatusRule, TracePhyWrite>(
      Handle, Register, Data);
}

HWX_STATUS HwxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                   UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWritePhyRegister16Ex, kHwxStatusRule, TracePhyWriteEx>(
      Handle, Page, Register, Data);
}

HWX_STATUS HwxReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMphyRegister32, kHwxStatusRule, TraceMphyRead>(
      Handle, Register, Value);
}

HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride) {
  // LineOverride goes to the slot and also to TraceMphyWrite, which takes it without a name and
  // leaves it out of the log.
  return _HwxDispatch<&Table::HwxFuncWriteMphyRegister32, kHwxStatusRule, TraceMphyWrite>(
      Handle, Register, Value, LineOverride);
}

HWX_STATUS HwxReadSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32* Value) {
  // Target stands between the register and the value in the slot, in the trace and in the public
  // signature alike; the three have to change together.
  return _HwxDispatch<&Table::HwxFuncReadSideBandOcfxRegister32, kHwxStatusRule, TraceSideBandRead>(
      Handle, Register, Target, Value);
}

HWX_STATUS HwxWriteSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                          UINT32 Target, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteSideBandOcfxRegister32, kHwxStatusRule,
                      TraceSideBandWrite>(Handle, Register, Target, Value);
}

// The address is returned directly and no status goes with it, so a caller recognises a missing
// address only by comparing the result with 0xFFFFFFFF.
UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetPhyAddress, kNoPhyAddressRule>(Handle);
}

HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  return _HwxDispatch<&Table::HwxFuncGetPhyId, kHwxParameterRule>(Handle, PhyId);
}

HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress) {
  return _HwxDispatch<&Table::HwxFuncSetPhyAddress, kHwxStatusRule>(Handle, PhyAddress);
}

HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle) {
  // Printed before the handle is checked, so the line appears in the log even for a call that is
  // then refused; it shows that the function was entered, not that the mode was set.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxSetMphyGbeMode function\n");
  return _HwxDispatch<&Table::HwxFuncSetMphyGbeMode, kHwxParameterRule>(Handle);
}

HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxSetMphyTolvarMode function\n");
  return _HwxDispatch<&Table::HwxFuncSetMphyTolvarMode, kHwxParameterRule>(Handle);
}

HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxSetMphyLoopbackInTolvarMode function\n");
  return _HwxDispatch<&Table::HwxFuncSetMphyLoopbackInTolvarMode, kHwxParameterRule>(Handle);
}

// ByteOffset comes before DeviceAddress and both are UINT8, so exchanged arguments compile without
// complaint. The combined operations below order them differently, with the device address last.
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadI2CByte, kHwxStatusRule>(Handle, ByteOffset, DeviceAddress,
                                                                  Value);
}

HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress) {
  return _HwxDispatch<&Table::HwxFuncReadI2CCombined, kHwxStatusRule>(Handle, Offset, Value,
                                                                      DeviceAddress);
}

HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress) {
  // Offset and Value are both UINT16 and adjacent, so their order has to be watched at each call.
  // In HwxReadI2CCombined the same place holds a pointer, where the compiler would catch an
  // exchange.
  return _HwxDispatch<&Table::HwxFuncWriteI2CCombined, kHwxStatusRule>(Handle, Offset, Value,
                                                                       DeviceAddress);
}

}  // namespace hwxdev
