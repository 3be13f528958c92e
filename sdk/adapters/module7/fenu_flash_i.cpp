// The 100G family's flash modules over the admin queue. Until the flash modules are built, each operation answers
// HWX_STATUS_NOT_IMPLEMENTED (a query FALSE or 0) and touches nothing.
#include "module7/fenu_flash_i.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"

// The firmware owns the flash: there is nothing to take or give back.
HWX_STATUS _HwxFenuAcquireFlashOwnership(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxFenuReleaseFlashOwnership(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxFenuReadFlashImage(HWX_ADAPTER_HANDLE, UINT8*, UINT32*, HWX_WRITE_FLASH_CALLBACK) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadFlash8(HWX_ADAPTER_HANDLE, UINT32, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadFlash16(HWX_ADAPTER_HANDLE, UINT32, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadFlash32(HWX_ADAPTER_HANDLE, UINT32, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

BOOLEAN _HwxFenuIsFlashModuleSupported(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES) { return FALSE; }

HWX_STATUS _HwxFenuGetFlashModuleSize(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT8*, UINT32, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetModuleFromComboImage(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT8*, UINT32, UINT8**, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetFlashModuleOffset(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadFlashModule(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT32, UINT8*, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuUpdateFlashModule(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT32, UINT8*, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

// Shared flash images are not for this family.
HWX_STATUS _HwxFenuWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE, UINT8*, UINT32, UINT32,
                                           HWX_WRITE_FLASH_CALLBACK) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxFenuVerifyNvm(HWX_ADAPTER_HANDLE, UINT8*, UINT32, HWX_FLASH_MODULES*, UINT32*, HWX_WRITE_FLASH_CALLBACK) { return HWX_STATUS_NOT_IMPLEMENTED; }
