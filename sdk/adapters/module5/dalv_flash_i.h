// The 40G adapter layer's flash layout: the modules of a flash image.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxflash.h"

// The module's place and size inside a combined image. Not built yet:
// HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _HwxDalvGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
