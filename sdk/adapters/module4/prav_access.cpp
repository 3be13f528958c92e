// The module-4 family's register access and the adapter's facts.
#include "module4/prav_access.h"

#include <algorithm>
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module4/prav_binding.h"
#include "module4/prav_phy.h"
#include "module4/prav_regs.h"

namespace {

// Wraps the binding's register primitives in functions that return a status, and answers questions
// about the adapter. Direct accesses are checked against the mapped window here, because the
// primitives trust their caller for that. Media type and link capability both come from one
// PHY-kind lookup keyed on the PHY type in the hardware record, so they follow whatever that field
// holds at the time of the call.
constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(4);
constexpr UINT32 kMaxPacketSize = 2048;

}  // namespace

// ---------------------------------------------------------------------------
// Registers and the adapter's facts.

HWX_STATUS _HwxPravReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value) {
  // The bound is exclusive, and it is tested before the pointer: a bad offset with a NULL Value
  // reports the register error.
  if (Offset >= PRAV_REGISTER_WINDOW) return HWX_STATUS_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = prav_read_direct(Handle, Offset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value) {
  if (Offset >= PRAV_REGISTER_WINDOW) return HWX_STATUS_INVALID_MAC_REGISTER;
  prav_write_direct(Handle, Offset, Value);
  // Success means the write was issued; nothing is read back.
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                            UINT32* Value) {
  // No window check applies: Register is a number put into the pair's address register, not an
  // offset into the mapping.
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = prav_read_indexed(Handle, Register);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                             UINT32 Value) {
  prav_write_indexed(Handle, Register, Value);
  return HWX_STATUS_SUCCESS;
}

void* _HwxPravGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical) {
  // Physical is optional; the mapped address is returned either way.
  if (Physical != nullptr) *Physical = Handle->HardwarePhysicalAddress;
  return Handle->RegisterSet;
}

HWX_DEVICE_FAMILY _HwxPravGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

HWX_MEDIA_TYPE _HwxPravGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  return _HwxPravPhyKind(_HwxPravHw(Handle)->phy.type).Media;
}

HWX_STATUS _HwxPravGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities) {
  // The handle is tested first because the PHY type is reached through it.
  if (Handle == nullptr || Capabilities == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Capabilities = _HwxPravPhyKind(_HwxPravHw(Handle)->phy.type).Capability;
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxPravCalculateMaxPacketSize(HWX_ADAPTER_HANDLE) { return kMaxPacketSize; }

HWX_STATUS _HwxPravConfirmTransmit(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

void* _HwxPravGetMsixAddress(HWX_ADAPTER_HANDLE) { return nullptr; }
