// The first 10G family's register access, interrupts, LED, identity and PHY
// device.
#include "module2/olsk_access.h"

#include <algorithm>
#include <iterator>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module2/olsk_record_i.h"
#include "module2/sedn_binding.h"
#include "module2/sedn_hw.h"

namespace {

// The cast stands in for an enumerator; _HwxOlskGetAdapterFamily returns this value without
// looking at its handle.
constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(2);

BOOLEAN IsValid(HWX_ADAPTER_HANDLE handle) {
  // The macros expand here, so the location handed on is this helper's line, whichever operation
  // asked.
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

}  // namespace

// The shared code runs as if the adapter were not stopped for the call.
HWX_STATUS HwxOlskToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  sedn_hw* hw = _HwxOlskHw(Handle);
  // Saved because the LED call needs the flag clear; a stopped adapter must read as stopped again
  // afterwards.
  const BOOLEAN stopped = hw->adapter_stopped;
  hw->adapter_stopped = FALSE;
  if (LedOn)
    sedn_led_on(hw);
  else
    sedn_led_off(hw);
  // Both branches reach this, so TRUE on entry is TRUE again on return.
  hw->adapter_stopped = stopped;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Registers.

HWX_STATUS HwxOlskReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The last register itself passes: 0x1FFFC is accepted, 0x1FFFD is refused before the window is
  // touched and *Value keeps its content.
  if (Offset > SEDN_LAST_REGISTER) return HWX_STATUS_INVALID_MAC_REGISTER;
  *Value = HwxReadRegister32(static_cast<volatile UINT8*>(Handle->RegisterSet) + Offset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Offset > SEDN_LAST_REGISTER) return HWX_STATUS_INVALID_MAC_REGISTER;
  HwxWriteRegister32(static_cast<volatile UINT8*>(Handle->RegisterSet) + Offset, Value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32* Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const PORT_ADDR base = Handle->HardwareIoAddress;
  // A base of 0 means no I/O window. This is tested before the offset, so without a window even a
  // bad offset answers HWX_STATUS_IO_FAILURE.
  if (base == 0) return HWX_STATUS_IO_FAILURE;
  if (Offset > SEDN_LAST_REGISTER) return HWX_STATUS_INVALID_MAC_REGISTER;
  // The address port selects the register and the data port then carries its value. The order
  // matters, and another access between the two steps would change which register is read.
  HwxWritePort32(static_cast<UINT16>(base + SEDN_IO_ADDRESS), Offset);
  *Value = HwxReadPort32(static_cast<UINT16>(base + SEDN_IO_DATA));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32 Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const PORT_ADDR base = Handle->HardwareIoAddress;
  if (base == 0) return HWX_STATUS_IO_FAILURE;
  if (Offset > SEDN_LAST_REGISTER) return HWX_STATUS_INVALID_MAC_REGISTER;
  // Select first, then write: the reverse order would put Value into whichever register was
  // selected before.
  HwxWritePort32(static_cast<UINT16>(base + SEDN_IO_ADDRESS), Offset);
  HwxWritePort32(static_cast<UINT16>(base + SEDN_IO_DATA), Value);
  return HWX_STATUS_SUCCESS;
}

void* HwxOlskGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical) {
  const bool valid = IsValid(Handle);
  // Physical is optional, but when given it is written even for an invalid handle, so the caller
  // never reads a stale address.
  if (Physical != nullptr) *Physical = valid ? Handle->HardwarePhysicalAddress : 0;
  return valid ? Handle->RegisterSet : nullptr;
}

PORT_ADDR HwxOlskGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  return IsValid(Handle) ? Handle->HardwareIoAddress : 0;
}

HWX_STATUS HwxOlskSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Enabling and disabling use two registers with the same mask: ones written to IMS enable, ones
  // written to IMC disable. No read of the current mask is needed.
  hwxdev::HwxWriteMacRegister32(Handle, Enable ? SEDN_IMS : SEDN_IMC, SEDN_ALL_INTERRUPTS);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  sedn_hw* hw = _HwxOlskHw(Handle);
  if (Enable)
    sedn_set_bits(hw, SEDN_RCTL, SEDN_RCTL_SBP);
  else
    sedn_clear_bits(hw, SEDN_RCTL, SEDN_RCTL_SBP);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Identity and PHY device.

HWX_DEVICE_FAMILY _HwxOlskGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

HWX_MEDIA_TYPE _HwxOlskGetMediaType(HWX_ADAPTER_HANDLE) { return HWX_MEDIA_TYPE_FIBER; }

HWX_STATUS _HwxOlskGetLinkCapabilities(HWX_ADAPTER_HANDLE, HWX_SPEED_DUPLEX* Capabilities) {
  if (Capabilities == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Capabilities = HWX_SPEED_DUPLEX_10GB_FULL;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId) {
  constexpr UINT32 kDevices[] = {1, 3, 4};
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // std::find returns the end when nothing matches: 3 is found and stored, 2 is refused and the
  // old address stays.
  if (std::find(std::begin(kDevices), std::end(kDevices), PhyId) == std::end(kDevices))
    return HWX_STATUS_INVALID_PARAMETER;
  // Only the record changes here; HwxOlskGetPhyAddress reports the new address from then on.
  _HwxOlskHw(Handle)->phy_addr = PhyId;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  // Both failures share one code here, unlike the register operations, which report a bad handle
  // separately.
  if (!IsValid(Handle) || PhyId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *PhyId = _HwxOlskHw(Handle)->phy_id;
  return HWX_STATUS_SUCCESS;
}

UINT32 HwxOlskGetPhyAddress(HWX_ADAPTER_HANDLE Handle) {
  // The failure value cannot be mistaken for an address set through _HwxOlskSetPhyDevice, which
  // takes only 1, 3 and 4.
  return IsValid(Handle) ? _HwxOlskHw(Handle)->phy_addr : 0xFFFFFFFF;
}
