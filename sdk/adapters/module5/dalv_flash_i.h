// The 40G adapter layer's flash: the NVM's ownership, the wait for the
// firmware's completion of an NVM update, the valid bank of a blank NVM and
// the modules of a flash image.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_eeprom_i.h"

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

// ---------------------------------------------------------------------------
// Direct flash access (a blank NVM, or firmware in debug mode).

// The flash's erase unit.
constexpr UINT32 HWX_DALV_FLASH_SECTOR_SIZE = 0x1000;

enum HWX_FLASH_ACCESS_LENGTH : UINT32 {
  HWX_FLASH_8BIT_ACCESS = 0,
  HWX_FLASH_16BIT_ACCESS = 1,
  HWX_FLASH_32BIT_ACCESS = 2,
};

// TRUE when the flash still reads busy after Timeout ms (0: 500) of checks
// Delay ms (0: 10) apart: the first chip's access register with the access
// granted, the second chip's SPI controller.
BOOLEAN _HwxDalvIsFlashBusy(HWX_ADAPTER_HANDLE Handle, UINT32 Timeout, UINT32 Delay);
// Asks for the serial lines and waits for the grant; gives them back. Only
// in blank-flash or debug mode: HWX_STATUS_RESOURCE_UNAVAILABLE otherwise
// or when the grant does not come.
HWX_STATUS _HwxDalvRequestSerialFlashAccess(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReleaseSerialFlashAccess(HWX_ADAPTER_HANDLE Handle);
// The bit-banged engine's hooks around each transaction.
void _HwxDalvSerialFlashEnableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxDalvSerialFlashDisableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter);
// Reads through the mapped window (busy: HWX_STATUS_FLASH_READ_FAILED), the
// serial lines of a blank NVM, or one admin-queue read in read ownership.
HWX_STATUS _HwxDalvReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Data,
                             HWX_FLASH_ACCESS_LENGTH Length);
HWX_STATUS _HwxDalvReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxDalvReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxDalvReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
// Writes in blank-flash or debug mode (else HWX_STATUS_NOT_IMPLEMENTED):
// through the mapped window of a blank NVM, little-endian, else byte by
// byte through the byte-write registers, big-endian. The first failing
// part's status.
HWX_STATUS _HwxDalvWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data,
                              HWX_FLASH_ACCESS_LENGTH Length);
HWX_STATUS _HwxDalvWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value);
HWX_STATUS _HwxDalvWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value);
HWX_STATUS _HwxDalvWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value);
// One byte through the byte-write registers: HWX_STATUS_RESOURCE_UNAVAILABLE
// when they never read ready, HWX_STATUS_FLASH_WRITE_FAILED when the write
// never reads done.
HWX_STATUS _HwxDalvObkWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
// Erases one 4 KB sector (at most 0x7FF), or the whole flash (up to 400 s):
// HWX_STATUS_FLASH_WRITE_FAILED when the flash is busy before or after.
HWX_STATUS _HwxDalvBlankFlashEraseSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex);
HWX_STATUS _HwxDalvEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
// A 4 KB sector read into Buffer (*BufferLength at least 4,096, set to
// 4,096), or erased and written from Buffer (BufferSize at least 4,096).
HWX_STATUS _HwxDalvBlankFlashReadSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex,
                                        UINT8* Buffer, UINT32* BufferLength);
HWX_STATUS _HwxDalvBlankFlashWriteSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex,
                                         UINT8* Buffer, UINT32 BufferSize);
// A section pointer's 4 KB sector (bit 15 set), else 0.
HWX_STATUS _HwxDalvBlankFlashIsSectionInShadowRam(HWX_ADAPTER_HANDLE Handle,
                                                  UINT16 SectionPointer, UINT32* SectorIndex);
// The flash byte address of a section of a blank NVM: its pointer word read
// from the valid bank, as a sector number or a word offset in the bank.
HWX_STATUS _HwxDalvBlankFlashGetSectionPointer(HWX_ADAPTER_HANDLE Handle,
                                               HWX_DALV_FLASH_SECTION_TYPE Section,
                                               UINT32* FlashAddress);
// The software checksum of a blank NVM's valid bank: 0xBABA less the sum of
// its words but the checksum word and the VPD and PCIe alternate auto-load
// sections (512 words each) that start on a word of the bank.
HWX_STATUS _HwxDalvBlankFlashCalculateChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
// The whole flash through the mapped window, in dwords, with progress
// every 10,000 bytes; a missing or short buffer answers
// HWX_STATUS_NOT_ENOUGH_SPACE with the size needed in *DataSize.
HWX_STATUS _HwxDalvReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                                  HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// Rewrites the blank NVM's checksum word in the valid bank (its sector
// read, changed and written back).
HWX_STATUS _HwxDalvBlankFlashUpdateChecksum(HWX_ADAPTER_HANDLE Handle);
// TRUE when the flash's first 10 bytes all read 0xFF (a failed read counts
// as nothing): the flash holds no image whose device data a whole-image
// write would keep.
BOOLEAN _HwxDalvBlankFlashIsErased(HWX_ADAPTER_HANDLE Handle);
// Copies the device's MAC addresses into a whole-flash image's valid bank
// before it is written.
HWX_STATUS _HwxDalvBlankFlashKeepMacAddresses(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize);
// Sets an immediate field of a blank flat NVM in its valid bank (a
// structured NVM, no section or no such field:
// HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE; a section reaching outside the
// bank: HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, nothing written).
HWX_STATUS _HwxDalvBlankFlashWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId,
                                                 UINT16 FieldValue);
// Writes an address of a blank NVM into its valid bank, and a port or PCIe
// serial address also into its immediate fields (the outcome of which does
// not count). An address outside the bank is
// HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, nothing written.
HWX_STATUS _HwxDalvBlankFlashWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle,
                                                    HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress,
                                                    UINT32 Index);
// Writes a whole-flash image byte by byte through the byte-write registers,
// its 0xFF bytes skipped (Flags: 0x01 no erase first, 0x02 the image as it
// is). Over a flash that is not erased the device's MAC addresses are
// copied into the image first and the checksum updated after; a failed
// update is answered.
HWX_STATUS _HwxDalvWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                     UINT32 Flags, HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxDalvWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                   HWX_WRITE_FLASH_CALLBACK DisplayPercent);

// ---------------------------------------------------------------------------
// The flash layout: modules, their pointer words, sizes and free areas.

// Support follows the module table and its special rules, for a flat or a
// structured NVM (the device's; a failed flat test answers FALSE).
BOOLEAN _HwxDalvIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
BOOLEAN _HwxDalvIsFlashModuleSigned(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// The module's size in bytes; a free area's from its size word (4 KB
// units). 1 for an unsupported module.
HWX_STATUS _HwxDalvGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* ModuleSize);
// A free area's size from the size word in Buffer (a shadow-RAM image in
// bytes); any other module's from the device.
HWX_STATUS _HwxDalvGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                HWX_FLASH_MODULES Module, UINT8* Buffer,
                                                UINT32 BufferSize, UINT32* ModuleSize);
// The shadow-RAM word that points to the module; 1 when it has none.
HWX_STATUS _HwxDalvGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle,
                                               HWX_FLASH_MODULES Module, UINT8* ModulePointer);
// The module's byte offset in the flash: the valid bank for the shadow RAM
// (output unchanged without one); else from its pointer word, in 4 KB units
// or, as a word offset, from the start of the valid bank.
HWX_STATUS _HwxDalvGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* ModuleOffset);
// The module's byte offset in the flash as the valid bank in the flash (the
// one the next power-up loads) places it: its pointer word read from that
// bank; kModuleNowhere when the word names no module.
inline constexpr UINT32 kModuleNowhere = 0xFFFFFFFF;
HWX_STATUS _HwxDalvGetCommittedModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                            UINT32* ModuleOffset);
// The free area where an update of the module is staged: the module itself
// on a flat NVM; *FpaModule unchanged for a module without one.
HWX_STATUS _HwxDalvGetFlashModuleFpa(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32* FpaModule);
// The byte offset of the valid basic bank (0 or 0x10000) of an image of the
// whole flash; HWX_STATUS_FLASH_IMAGE_BAD when neither is valid.
HWX_STATUS _HwxDalvGetImageShadowRamOffset(const UINT8* Image, UINT32 ImageSize, UINT32* Offset);
// The module's place and size inside an image of the whole flash. The image
// must have the device's layout: sizes come from the device.
HWX_STATUS _HwxDalvGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
// Whether the image (an image of the whole flash; null: the device) holds a
// flat NVM (structure version 0x4000 or more). *IsFlatNvm is unchanged on a
// failure.
HWX_STATUS _HwxDalvIsFlatNvmImage(HWX_ADAPTER_HANDLE Handle, BOOLEAN* IsFlatNvm, UINT8* Image,
                                  UINT32 ImageSize);
// Whether the image and the device have the adaptive NVM's three sections.
HWX_STATUS _HwxDalvIsAdaptiveNvmEnabled(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        BOOLEAN* EnabledInImage, BOOLEAN* EnabledInFlash);

// ---------------------------------------------------------------------------
// The flash's address, identification and mapping (at initialisation).

// The flash window's physical address in the register BAR, or 0 when the
// flash is not exposed there.
HWX_STATUS _HwxDalvStoreFlashAddress(HWX_ADAPTER_STRUCTURE* Adapter);
// The bit-banged serial interface's register map (the enable and disable
// hooks are left empty).
void _HwxDalvSetFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter);
// Identifies the part, fits the window's size to it and maps the usable
// size; HWX_STATUS_NO_FLASH when the flash is not exposed.
HWX_STATUS _HwxDalvMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);

// The getters: HWX_STATUS_NO_FLASH (size, address) or
// HWX_STATUS_FLASH_NOT_MAPPED (ID, information) while the flash is not mapped.
HWX_STATUS _HwxDalvGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxDalvGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
HWX_STATUS _HwxDalvGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info);
HWX_STATUS _HwxDalvGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                   HWX_PHYSICAL_ADDRESS* PhysicalAddress);

// ---------------------------------------------------------------------------
// Checks of an update image against the device.

// Compares a whole-flash image with the device before it is written: the
// free areas' size words (flag 0x02), then per signed module its ID (0x04),
// size (0x08), security revision (0x01, not lower unless the firmware
// exempts it), device ID (0x10) and signing-key block (0x20), in that order.
// A mismatch is HWX_STATUS_FLASH_IMAGE_BAD; a failed read its own status.
HWX_STATUS _HwxDalvValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                          UINT8* Image, UINT32 ImageSize);

// ---------------------------------------------------------------------------
// Module updates through firmware: a module is staged in its free area,
// which is erased first, and firmware takes it into use at the last chunk.

// Writes BufferSize bytes at Offset of the module: from the module's start
// as they are, else merged into the module's current content. Module 0
// (written only as part of an image), an unsupported module or any failure
// answers 0xC86A2F00 | module.
HWX_STATUS _HwxDalvUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// BufferSize bytes at Offset of the module, in chunks that end on 4 KB
// boundaries; 1 for an unsupported module or a range outside it,
// HWX_STATUS_RESOURCE_UNAVAILABLE when the NVM resource is refused,
// HWX_STATUS_FLASH_READ_FAILED when firmware refuses a read.
HWX_STATUS _HwxDalvReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// Erases the free area that stages the module's updates and waits for the
// firmware's event; HWX_STATUS_FLASH_WRITE_FAILED when it is refused or
// does not come.
HWX_STATUS _HwxDalvEraseFlashModuleFpa(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// Stages *BufferSize bytes of the module in 4 KB chunks, each waited for.
// The whole NVM records the reset it needs (NvmUpdateRequiredReset); the
// management firmware's image restarts the firmware, and the queue and the
// adapter are brought back.
HWX_STATUS _HwxDalvWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Buffer, UINT32* BufferSize);
// Writes a whole-flash image module by module (Flags: 0x02 the image's own
// MAC addresses, 0x04 no option ROM, 0x08 the image's feature
// configuration, 0x20 no validation, 0x80000000 the image's PF allocations
// and OEM word); the device's and the image's NVM must both be flat (then
// its two modules) or both structured (1 otherwise). A structured image is
// validated, the transition firmware applied when it applies, modules 0-21
// written and, on the first chip, the OEM step run. The reset delay
// register holds 31 meanwhile.
HWX_STATUS _HwxDalvWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The flat NVM's option ROM (unless Flags has 0x04) and whole NVM.
HWX_STATUS _HwxDalvWriteFlatFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                       UINT32 Flags, HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The transition of the management firmware: when the image's first free
// area carries this device's transition firmware of the running firmware's
// version, it is written as the management firmware's image first.
HWX_STATUS _HwxDalvPreUpdateObkImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize);
// Compares the image's modules 1-21 with the flash; a difference names the
// module and its offset.
HWX_STATUS _HwxDalvVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                             HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                             HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The firmware's OEM step after an update; firmware without it counts as
// done. Another refusal is HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED.
HWX_STATUS _HwxDalvRunOemPostUpdate(HWX_ADAPTER_HANDLE Handle);
