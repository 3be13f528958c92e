// The 100G family's flash modules over the admin queue: the operations the
// dispatch filler installs, the shadow-RAM banks and the module erase and
// write the update is made of.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"

HWX_STATUS _HwxFenuAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
HWX_STATUS _HwxFenuReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxFenuReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxFenuReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxFenuReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
BOOLEAN _HwxFenuIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS _HwxFenuGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32* Size);
HWX_STATUS _HwxFenuGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* Buffer, UINT32 BufferSize, UINT32* Size);
HWX_STATUS _HwxFenuGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* ComboBuffer, UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
HWX_STATUS _HwxFenuGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* PointerWord);
HWX_STATUS _HwxFenuGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32* Offset);
HWX_STATUS _HwxFenuReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS _HwxFenuUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS _HwxFenuWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxFenuVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize, HWX_FLASH_MODULES* FailModule, UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK Callback);

// The flash's valid shadow-RAM bank, 0 or 0x10000; both banks valid or
// neither: HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE.
HWX_STATUS _HwxFenuGetShadowRamValidBankOffset(HWX_ADAPTER_HANDLE Handle, UINT32* Offset);
// The mapped flash window and its physical address (Physical may be null);
// none: HWX_STATUS_NO_FLASH.
HWX_STATUS _HwxFenuGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** Virtual, HWX_PHYSICAL_ADDRESS* Physical);
// Erases option ROM or NVM module and waits (80 s) for the firmware's erase
// event; HWX_STATUS_FLASH_WRITE_FAILED when it fails or does not come.
HWX_STATUS _HwxFenuEraseFlashModuleFpa(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// Writes *Size bytes (which the caller fits to the module) in confirmed
// 4 KB pieces.
HWX_STATUS _HwxFenuWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* Data, UINT32* Size);
