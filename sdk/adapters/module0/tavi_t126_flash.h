// The T126's flash as modules: the programming mode and the flash slots it
// allows, the modules' places and sizes on the device and in an image, the
// protected regions, ownership, module reads and verification
// (tavi_t126_flash.cpp); module writes and updates, the firmware update
// through the free area, whole-image writes and the whole-flash erase
// (tavi_t126_update.cpp).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxfunctions.h"

// Shadow-RAM words of the flash layout.
constexpr UINT32 kHwxT126FirmwarePointer = 0x10;
constexpr UINT32 kHwxT126FreeAreaPointer = 0x40;
constexpr UINT32 kHwxT126FreeAreaSize = 0x41;

// A pointer word's byte offset: bit 15 set, bits 14:0 in 4 KB units; else
// the word itself.
constexpr UINT32 _HwxT126DecodePointer(UINT16 word) {
  return (word & 0x8000u) != 0 ? (word & 0x7FFFu) * 4096u : word;
}
// The 4 KB form of an offset.
constexpr UINT16 _HwxT126EncodePointer(UINT32 offset) {
  return static_cast<UINT16>((offset >> 12) | 0x8000u);
}

HWX_FLASH_MODE _HwxT126GetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxT126IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS _HwxT126GetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT8* ModulePointer);
HWX_STATUS _HwxT126GetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* ModuleSize);
HWX_STATUS _HwxT126GetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                HWX_FLASH_MODULES Module, UINT8* Buffer,
                                                UINT32 BufferSize, UINT32* ModuleSize);
HWX_STATUS _HwxT126GetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* ModuleOffset);
HWX_STATUS _HwxT126GetFlashModuleOffsetFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                  HWX_FLASH_MODULES Module, UINT8* Buffer,
                                                  UINT32 BufferSize, UINT32* ModuleOffset);
// A pointer into ComboBuffer where the module lies, and its size; nothing
// is copied.
HWX_STATUS _HwxT126GetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
BOOLEAN _HwxT126IsFlashRegionProtected(HWX_ADAPTER_HANDLE Handle, UINT32 RegionStart,
                                       UINT32 RegionSize);
HWX_STATUS _HwxT126WriteFlashRegionWithProtectionCheck(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                       UINT32 ImageSize, UINT32 RegionOffset,
                                                       HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxT126AcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
HWX_STATUS _HwxT126ReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxT126ReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// After a commit of the shadow RAM: the bank the part loads at power-up
// must hold every word the shadow RAM holds; HWX_STATUS_EEPROM_WRITE_FAILURE
// otherwise (no valid bank, a word apart, or a read that fails).
HWX_STATUS _HwxT126VerifyCommit(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxVerifyFlashT126(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                               UINT32 BufferSize, UINT32* FailOffset,
                               HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxVerifyNvmT126(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                             HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                             HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// Copies the port's LAN MAC address into the first six bytes of Image.
HWX_STATUS _HwxT126ProtectMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize);
// Words 0x00-0x3E of an NVM image and 0x3F sum to 0xBABA.
HWX_STATUS _HwxTaviUpdateChecksumInImage(UINT8* Image);

HWX_STATUS _HwxT126WriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT32 ModuleOffset, UINT8* Buffer, UINT32* BufferSize);
HWX_STATUS _HwxT126UpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS _HwxT126WriteProtectedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize, UINT32 Flags,
                                              HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxT126WriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxT126WriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                     UINT32 Flags, HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxT126WriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                   HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxT126EraseFlashImage(HWX_ADAPTER_HANDLE Handle);
