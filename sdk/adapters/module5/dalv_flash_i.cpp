// The 40G adapter layer's flash layout.
#include "module5/dalv_flash_i.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxDalvGetModuleFromComboImage(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT8*, UINT32,
                                           UINT8**, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
