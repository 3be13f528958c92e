// The 100G family's shadow RAM over the admin queue. Until the shadow RAM are built, each operation answers
// HWX_STATUS_NOT_IMPLEMENTED (a query FALSE or 0) and touches nothing.
#include "module7/fenu_nvm_i.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module7/fenu_i.h"

// The size is the shared code's, and the adapter's EEPROM record says an
// emulated one of that size is there.
HWX_STATUS _HwxFenuGetShadowRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  if (SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *SizeInWords = 0;
  if ((Handle->InitFlags & HWX_INIT_FLAG_EEPROM) == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                        "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use "
                        "the proper init level.\n");
    return HWX_STATUS_SUCCESS;
  }
  *SizeInWords = _HwxFenuHw(Handle)->nvm.sr_size;
  HWX_EEPROM_INFORMATION& eeprom = Handle->EepromInfo;
  eeprom.Detected = TRUE;
  eeprom.Present = TRUE;
  eeprom.Type = HWX_EEPROM_EMULATED;
  eeprom.SizeInWords = *SizeInWords;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetEepromVersion(HWX_ADAPTER_HANDLE, CHAR*) { return HWX_STATUS_NOT_IMPLEMENTED; }

BOOLEAN _HwxFenuIsShadowRamWordAPointer(HWX_ADAPTER_HANDLE, UINT32) { return FALSE; }

HWX_STATUS _HwxFenuReadReltagId(HWX_ADAPTER_HANDLE, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteReltagId(HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadPartNumberString(HWX_ADAPTER_HANDLE, CHAR*, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteShadowRam16(HWX_ADAPTER_HANDLE, UINT32, UINT16) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadShadowRam16(HWX_ADAPTER_HANDLE, UINT32, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadShadowRamBuffer16(HWX_ADAPTER_HANDLE, UINT32, UINT32, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuCalculateShadowRamSwChecksum(HWX_ADAPTER_HANDLE, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteShadowRamImage(HWX_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteSharedShadowRamImage(HWX_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN, BOOLEAN, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuUpdateShadowRamSwChecksum(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }
