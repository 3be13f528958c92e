// The 1G family's flash detection as the life cycle needs it so far.
#include "module0/tavi_flash.h"

#include "hwx/hwxcodes.h"

void _HwxTaviDetectFlash(HWX_ADAPTER_STRUCTURE*, const HWX_DEVICE*) {}
HWX_STATUS _HwxTaviMapAndIdFlash(HWX_ADAPTER_STRUCTURE*) { return HWX_STATUS_SUCCESS; }
void _HwxTaviSerialFlashDetectRegisters(HWX_ADAPTER_STRUCTURE*) {}
void _HwxTaviFlswFlashDetectRegisters(HWX_ADAPTER_STRUCTURE*) {}
void _HwxTaviGetFlashSize(HWX_ADAPTER_STRUCTURE*) {}

UINT32 _HwxTaviGetEepromFlashSize(HWX_ADAPTER_HANDLE) { return kHwxTaviLeastFlashSize; }
