// The switch-host family's SPI flash behind the switch register space: the
// controller's transactions, the lock shared with the switch's agents,
// detection, reads, programs and erases.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// Access lengths of the single transfers.
constexpr UINT32 HWX_FLASH_8BIT_ACCESS = 0;
constexpr UINT32 HWX_FLASH_16BIT_ACCESS = 1;
constexpr UINT32 HWX_FLASH_32BIT_ACCESS = 2;

// Identifies the flash and fills the adapter's flash information.
HWX_STATUS _HwxBraskGetFlashInformation(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
HWX_STATUS _HwxBraskGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxBraskGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info);

HWX_STATUS _HwxBraskAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
HWX_STATUS _HwxBraskReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxBraskFlashWriteEnable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskFlashWriteDisable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskWriteStatusRegister(HWX_ADAPTER_HANDLE Handle, BOOLEAN Allow);

HWX_STATUS _HwxBraskEnableSpiController(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskDisableSpiController(HWX_ADAPTER_HANDLE Handle);
// Writes the control value and waits for the transaction to complete.
HWX_STATUS _HwxBraskSetSpiControlRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Value);
// TRUE while the part stays busy past the ready wait (or cannot be asked).
BOOLEAN _HwxBraskIsFlashBusy(HWX_ADAPTER_HANDLE Handle);

// Single transfers of 1, 2 or 4 bytes by access length; 1 for another.
HWX_STATUS _HwxBraskReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Length,
                              UINT32* Value);
HWX_STATUS _HwxBraskWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Length,
                               UINT32 Value);
HWX_STATUS _HwxBraskReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT8* Value);
HWX_STATUS _HwxBraskReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT16* Value);
HWX_STATUS _HwxBraskReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value);
HWX_STATUS _HwxBraskWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT8 Value);
HWX_STATUS _HwxBraskWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT16 Value);
HWX_STATUS _HwxBraskWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value);

// Streamed transfers.
HWX_STATUS _HwxBraskReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT8* Buffer,
                                  UINT32* Size, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* Size,
                                   HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskWriteWholeFlash(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                    UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskWriteFlashAtmel(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                    UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Callback);

// Erases.
HWX_STATUS _HwxBraskEraseFlash(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskEraseFlashAtmel(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size);

// Region writes: erase (unless flag bit 0) and program.
HWX_STATUS _HwxBraskWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                       UINT32 Offset, UINT32 Flags,
                                       HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                     UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Callback);

// ---------------------------------------------------------------------------
// NVM layout: modules, checksums, image validation and verification.

BOOLEAN _HwxBraskIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS _HwxBraskGetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                          UINT8* PointerOffset);
// Offsets in the base module of a module's size byte, and in the module of
// its checksum word; 0 for a module without one.
UINT32 _HwxBraskGetModuleSizeOffsetInBaseConf(HWX_FLASH_MODULES Module);
UINT32 _HwxBraskGetModuleChecksumOffset(HWX_FLASH_MODULES Module);
HWX_STATUS _HwxBraskGetModuleChecksumAreaSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                              UINT32* Size);
HWX_STATUS _HwxBraskGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT32* Offset);
HWX_STATUS _HwxBraskGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                       UINT32* Size);
BOOLEAN _HwxBraskIsBankAActive(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT32 Offset, UINT8* Buffer, UINT32 Size);
// Checksums by the family's rule: of a module held in memory (covered size
// from the device's own base module), and of a module in flash combined with
// the bank or base module it is stored with.
HWX_STATUS _HwxBraskCalculateModuleChecksumFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                      HWX_FLASH_MODULES Module,
                                                      const UINT8* Buffer, UINT32 Size,
                                                      UINT16* Checksum);
HWX_STATUS _HwxBraskGetModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT16* Checksum);
HWX_STATUS _HwxBraskValidateNvmChecksums(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
HWX_STATUS _HwxBraskReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
HWX_STATUS _HwxBraskWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);
HWX_STATUS _HwxBraskGetOriginalReltagIdOffset(UINT32* Offset);
HWX_STATUS _HwxBraskGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                            UINT8* Image, UINT32 ImageSize, UINT8** ModuleBytes,
                                            UINT32* ModuleSize);
HWX_STATUS _HwxBraskGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_FLASH_MODULES Module, UINT8* Image,
                                                 UINT32 ImageSize, UINT32* Size);
HWX_STATUS _HwxBraskVerifyNvmFileImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize);
HWX_STATUS _HwxBraskValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                           UINT8* Image, UINT32 ImageSize);
HWX_STATUS _HwxBraskVerifyNvmModule(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_FLASH_MODULES Module, UINT32* FailOffset,
                                    HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                              HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                              HWX_WRITE_FLASH_CALLBACK Callback);

// ---------------------------------------------------------------------------
// NVM update. Image buffers are changed in place: the device's own data is
// copied into them before they are written.

HWX_STATUS _HwxBraskWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT8* Buffer, UINT32 Size);
HWX_STATUS _HwxBraskPreserveModulePointers(HWX_ADAPTER_HANDLE Handle, UINT8* Base);
HWX_STATUS _HwxBraskPreserveMacAddresses(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize);
HWX_STATUS _HwxBraskSwitchActiveModules(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Bank);
HWX_STATUS _HwxBraskUpdateModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS _HwxBraskUpdateNvmChecksums(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32 Offset, UINT8* Buffer, UINT32 Size);
HWX_STATUS _HwxBraskWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                            UINT32 ImageSize, UINT32 Flags,
                                            HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxBraskWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_WRITE_FLASH_CALLBACK Callback);
