// The 100G family's register access, the adapter family and the flash
// programming mode.
#include "module7/fenu_access.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"

namespace {

// Reaches the device's registers through a mapped memory window and answers two small questions
// about the adapter. The window's physical address comes from the device's memory resource and is
// mapped on demand, while the 32-bit accessors work as offsets from the handle's RegisterSet. That
// pointer must therefore be set before either accessor runs. The remaining functions report a
// fixed family number and a flash mode drawn from the NVM state and the debug flag.
constexpr UINT32 kRegisterResource = 0;
constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(7);
constexpr UINT32 kAreaInit = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;

}  // namespace

HWX_DEVICE_FAMILY _HwxFenuGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

// ---------------------------------------------------------------------------
// Registers.

void* _HwxFenuGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical) {
  // Physical is optional; a caller that wants just the mapped pointer passes null.
  if (Physical != nullptr) *Physical = Handle->HardwarePhysicalAddress;
  return Handle->RegisterSet;
}

HWX_STATUS _HwxFenuReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The bound is inclusive, and both refusals leave *Value as the caller had it.
  if (Offset > FENU_MAX_REGISTER_OFFSET) return HWX_STATUS_INVALID_MAC_REGISTER;
  *Value = HwxReadRegister32(static_cast<volatile UINT8*>(Handle->RegisterSet) + Offset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value) {
  if (Offset > FENU_MAX_REGISTER_OFFSET) return HWX_STATUS_INVALID_MAC_REGISTER;
  HwxWriteRegister32(static_cast<volatile UINT8*>(Handle->RegisterSet) + Offset, Value);
  return HWX_STATUS_SUCCESS;
}

void _HwxFenuGetMemoryAddress(HWX_ADAPTER_STRUCTURE*, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  *PhysicalAddress = HwxGetMemoryResource(Device, kRegisterResource, HWX_IO_TYPE_MEM);
  // A mapping the caller already holds is kept, and a resource address of 0 is never mapped; a
  // failed mapping leaves the pointer null.
  if (*VirtualAddress == nullptr && *PhysicalAddress != 0) {
    UINT32 length = FENU_REGISTER_WINDOW_BYTES;
    if (HwxMmapAddress(VirtualAddress, *PhysicalAddress, &length) != HWX_STATUS_SUCCESS)
      *VirtualAddress = nullptr;
  }
  HwxMaskedDebugPrint(kAreaInit, "PhysicalAddress=%p (0x%lx), VirtualAddress=0x%lx\n",
                      reinterpret_cast<void*>(*PhysicalAddress),
                      static_cast<unsigned long>(*PhysicalAddress),
                      reinterpret_cast<unsigned long>(*VirtualAddress));
}

HWX_FLASH_MODE _HwxFenuGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle) {
  const HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(Handle);
  // Tested first, so a blank NVM is reported as blank even in debug mode.
  if (fenu->Shared.nvm.blank_nvm_mode) return HWX_BLANK_FLASH_MODE;
  return fenu->IsDebugModeOn ? HWX_UNPROTECTED_FLASH_MODE : HWX_PROTECTED_FLASH_MODE;
}
