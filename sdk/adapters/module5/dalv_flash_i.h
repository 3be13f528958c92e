// The 40G adapter layer's flash: the NVM's ownership, the wait for the
// firmware's completion of an NVM update, the valid bank of a blank NVM and
// the modules of a flash image.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxflash.h"

// Takes the tools queue and firmware's NVM resource (for writing when Write
// is set). In blank-flash mode there is nothing to take; in firmware debug
// mode a refusal is forgiven.
HWX_STATUS _HwxDalvAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
// Gives the resource and the tools queue back; always 0.
HWX_STATUS _HwxDalvReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);
// Waits for the firmware's event that ends the update of Length bytes at
// byte Offset of module ModulePointer. Only polls that find no event count
// toward the limit (80 s, 200 s on FPGA boards): HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED
// when it is reached.
HWX_STATUS _HwxDalvWaitForNvmUpdateCompletion(HWX_ADAPTER_HANDLE Handle, UINT8 ModulePointer,
                                              UINT32 Offset, UINT16 Length);
// The byte offset of the valid basic bank of a blank NVM: 0 when only the
// bank at 0 is valid, else 0x10000; both valid is
// HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE.
HWX_STATUS _HwxDalvBlankFlashGetShadowRamPointer(HWX_ADAPTER_HANDLE Handle, UINT32* BankOffset);

// The module's place and size inside a combined image. Not built yet:
// HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _HwxDalvGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
