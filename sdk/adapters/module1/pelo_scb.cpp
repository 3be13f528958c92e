// The 10/100 family's system control block: the flash control byte and the
// adapter's stopped state.
#include "module1/pelo_scb.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_i.h"
#include "module1/pelo_regs.h"

namespace {

// Bits 1:0 of the flash control byte replaced by field.
HWX_STATUS SetFlashWrites(HWX_ADAPTER_HANDLE handle, UINT8 field) {
  const UINT8 control = _HwxPeloRead8(handle, PELO_FLASH_CONTROL);
  _HwxPeloWrite8(handle, PELO_FLASH_CONTROL,
                 static_cast<UINT8>((control & ~PELO_FLASH_WRITE_MASK) | field));
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPeloEnableFlashWrite(HWX_ADAPTER_HANDLE Handle) {
  return SetFlashWrites(Handle, PELO_FLASH_WRITE_ENABLE);
}

HWX_STATUS _HwxPeloDisableFlashWrite(HWX_ADAPTER_HANDLE Handle) {
  return SetFlashWrites(Handle, PELO_FLASH_WRITE_DISABLE);
}

HWX_STATUS _HwxPeloStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  pelo->ReceiveUnitStarted = FALSE;
  pelo->CommandUnitStarted = FALSE;
  pelo->AdapterStarted = FALSE;
  return HWX_STATUS_SUCCESS;
}
