// The 10/100 family's register window by memory and by port, and the small
// queries of the adapter's resources the dispatch table installs.
#include "module1/pelo_access.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module1/pelo_regs.h"

namespace {

// Moves register values between a caller and the adapter's small register window, either through
// mapped memory at RegisterSet or through I/O ports at HardwareIoAddress, and answers a few
// queries from the adapter structure. Four private templates do the accesses, one for each
// direction and path, and the exported wrappers choose the width by the type of their value
// argument. The handle, the value pointer of a read and the offset are all checked before the
// hardware is touched. Nothing is cached here: both paths take their base from the adapter on each
// call, so it must be set before the first access.
constexpr HWX_DEVICE_FAMILY kFamily = static_cast<HWX_DEVICE_FAMILY>(1);

// The file and line passed on are those of this wrapper, so a report built from them does not tell
// which accessor was called.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Register access: one check of the offset for every width and path.

template <typename Value>
HWX_STATUS ReadMemory(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, Value* value) {
  // This has to come first, because the address below is formed by dereferencing the handle.
  if (!IsHandleValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // With a 32-byte window, offset 0x1F passes and 0x20 is refused.
  if (offset >= PELO_WINDOW_BYTES) return HWX_STATUS_INVALID_MAC_REGISTER;
  // The cast to UINT8 makes the offset count bytes: offset 8 is 8 bytes past the base at every
  // width.
  const volatile void* address = static_cast<const UINT8*>(handle->RegisterSet) + offset;
  // With the wrappers' UINT8, UINT16 and UINT32 exactly one of these branches is compiled in. A
  // type of another size would still compile, access nothing and return success, so a new width
  // needs its own branch.
  if constexpr (sizeof(Value) == 1) *value = HwxReadRegister8(address);
  if constexpr (sizeof(Value) == 2) *value = HwxReadRegister16(address);
  if constexpr (sizeof(Value) == 4) *value = HwxReadRegister32(address);
  return HWX_STATUS_SUCCESS;
}

template <typename Value>
HWX_STATUS WriteMemory(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, Value value) {
  if (!IsHandleValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (offset >= PELO_WINDOW_BYTES) return HWX_STATUS_INVALID_MAC_REGISTER;
  volatile void* address = static_cast<UINT8*>(handle->RegisterSet) + offset;
  if constexpr (sizeof(Value) == 1) HwxWriteRegister8(address, value);
  if constexpr (sizeof(Value) == 2) HwxWriteRegister16(address, value);
  if constexpr (sizeof(Value) == 4) HwxWriteRegister32(address, value);
  return HWX_STATUS_SUCCESS;
}

// The port accessors only convert the handle: they do not consult the
// adapter table.
template <typename Value>
HWX_STATUS ReadPort(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, Value* value) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  // A handle that does not resolve and a NULL value pointer share one status here, while the
  // memory path tells them apart.
  if (adapter == nullptr || value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (offset >= PELO_WINDOW_BYTES) return HWX_STATUS_INVALID_MAC_REGISTER;
  // I/O port numbers are 16 bits wide, hence the narrowing: base 0xE000 with offset 0x0E gives
  // port 0xE00E.
  const auto port = static_cast<UINT16>(adapter->HardwareIoAddress + offset);
  if constexpr (sizeof(Value) == 1) *value = HwxReadPort8(port);
  if constexpr (sizeof(Value) == 2) *value = HwxReadPort16(port);
  if constexpr (sizeof(Value) == 4) *value = HwxReadPort32(port);
  return HWX_STATUS_SUCCESS;
}

template <typename Value>
HWX_STATUS WritePort(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, Value value) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  if (adapter == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (offset >= PELO_WINDOW_BYTES) return HWX_STATUS_INVALID_MAC_REGISTER;
  const auto port = static_cast<UINT16>(adapter->HardwareIoAddress + offset);
  if constexpr (sizeof(Value) == 1) HwxWritePort8(port, value);
  if constexpr (sizeof(Value) == 2) HwxWritePort16(port, value);
  if constexpr (sizeof(Value) == 4) HwxWritePort32(port, value);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries.

HWX_STATUS _HwxPeloGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // On either failure the caller's Size is left as it was.
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Size = Handle->FlashInfo.UsableFlashSize;
  return HWX_STATUS_SUCCESS;
}

void* _HwxPeloGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                    HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  // Cleared before the handle check, so an invalid handle gives a null return and a physical
  // address of 0, not a stale value. The output is optional.
  if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
  if (!IsHandleValid(Handle)) return nullptr;
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->HardwarePhysicalAddress;
  return Handle->RegisterSet;
}

PORT_ADDR _HwxPeloGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // 0 stands for a handle that does not resolve, so a caller cannot tell that from a stored base
  // of 0.
  return adapter == nullptr ? 0 : adapter->HardwareIoAddress;
}

// The handle is ignored, so the answer is the same for a null or invalid one.
HWX_DEVICE_FAMILY _HwxPeloGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kFamily; }

HWX_STATUS _HwxPeloReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value) {
  return ReadMemory(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT16* Value) {
  return ReadMemory(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value) {
  return ReadMemory(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value) {
  // The template deduces the width from this argument, so it must stay a UINT8. An expression such
  // as Value | 1 is promoted to int and would select the 32-bit write.
  return WriteMemory(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloWriteMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT16 Value) {
  return WriteMemory(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value) {
  return WriteMemory(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloReadMacRegisterIo8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT8* Value) {
  return ReadPort(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloReadMacRegisterIo16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT16* Value) {
  return ReadPort(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value) {
  return ReadPort(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloWriteMacRegisterIo8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT8 Value) {
  return WritePort(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloWriteMacRegisterIo16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT16 Value) {
  return WritePort(Handle, Offset, Value);
}
HWX_STATUS _HwxPeloWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value) {
  return WritePort(Handle, Offset, Value);
}
