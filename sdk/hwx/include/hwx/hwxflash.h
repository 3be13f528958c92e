// Flash: the adapter's flash part as the device API shows it (its
// identifier, name, size and the whole flash-information record), and the
// core's bit-banged SPI engine that families install in their flash slots.
//
// The engine drives the part's lines through two device registers that the
// family describes in FlashInfo.SerialFlashOffsets, calling the family's
// enable and disable hooks around each transaction. Parts whose chip row says
// they power up write-protected are unprotected by the write and erase paths
// just before they change the part, and their status register is put back
// as it was found afterwards; identification leaves it alone.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// The NVM modules of the newer families' flash; the module operations take
// identifiers up to HWX_FLASH_MODULE_LAST.
enum HWX_FLASH_MODULES : UINT32 {
  HWX_FLASH_MODULE_SHADOW_RAM = 0,
  HWX_FLASH_MODULE_PCIE_ANALOG = 1,
  HWX_FLASH_MODULE_PHY_ANALOG = 2,
  HWX_FLASH_MODULE_OBK_GLOBAL = 3,
  HWX_FLASH_MODULE_OBK_CORE = 4,
  HWX_FLASH_MODULE_MNG = 5,
  HWX_FLASH_MODULE_OBK_SETTINGS = 6,
  HWX_FLASH_MODULE_OPTION_ROM = 7,
  HWX_FLASH_MODULE_PE_IMAGE = 8,
  HWX_FLASH_MODULE_PHY_FW = 9,
  HWX_FLASH_MODULE_PE_SETTINGS = 10,
  HWX_FLASH_MODULE_PHY_ACTIVITY_LIST = 11,
  HWX_FLASH_MODULE_CONFIGURATION_METADATA = 12,
  HWX_FLASH_MODULE_NVM = 13,
  HWX_FLASH_MODULE_FERNHOLT_GLOBAL = 14,
  HWX_FLASH_MODULE_OBK_IMAGE = 15,
  HWX_FLASH_MODULE_PHY_CONFIG = 16,
  HWX_FLASH_MODULE_BASE_CONFIGURATION = 17,
  HWX_FLASH_MODULE_SERIAL_NUMBERS = 18,
  HWX_FLASH_MODULE_EMBERFOLD_CONFIG = 19,
  HWX_FLASH_MODULE_BANK_B = 20,
  HWX_FLASH_MODULE_BANK_A = 21,
  HWX_FLASH_MODULE_PROGRAMMABLE_COUNT = 22,
  HWX_FLASH_MODULE_BANK_AB = 23,
  HWX_FLASH_MODULE_1ST_FREE_AREA = 24,
  HWX_FLASH_MODULE_2ND_FREE_AREA = 25,
  HWX_FLASH_MODULE_3RD_FREE_AREA = 26,
  HWX_FLASH_MODULE_4TH_FREE_AREA = 27,
  HWX_FLASH_MODULE_PF_ALLOCATIONS = 28,
  HWX_FLASH_MODULE_COUNT = 29,
  HWX_GENERIC_FLASH_IMAGE = 30,  // the whole flash as one image
  HWX_FLASH_MODULE_INVALID = 65535,
};
constexpr HWX_FLASH_MODULES HWX_FLASH_MODULE_LAST = HWX_FLASH_MODULE_PF_ALLOCATIONS;

// ---------------------------------------------------------------------------
// Flash identity and information (device API). Without the family's slot (or
// when it answers HWX_STATUS_NOT_IMPLEMENTED) the answer comes from the adapter's FlashInfo:
// 0xC86A200D ("Flash does not exist") when its identifier means that no flash
// is fitted, else 0.

// The part's identifier.
HWX_STATUS HwxGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
// A copy of the adapter's whole flash-information record.
HWX_STATUS HwxGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Out);
// The whole part's size in bytes (FlashInfo.ActualFlashSize); 0 without a
// size for an invalid handle.
HWX_STATUS HwxGetFlashChipSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// The part's name, copied into Buffer bounded by *Length; *Length becomes
// the name's length. The family's own name operation goes first. Without a
// part, "No FLASH" and 0xC86A200D; for a part the family cannot name,
// "Unknown [XXXX]" with its identifier and 0x086A200E; in both cases *Length
// stays as it was. 1 for a NULL Length.
HWX_STATUS HwxGetFlashChipIdString(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer, UINT32* Length);
// The size of the flash as the family reaches it (FlashInfo.UsableFlashSize
// without the family's answer).
HWX_STATUS HwxGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// How the part may be programmed: 1 (unprotected) for an invalid handle, 3
// (security not supported) without the family's answer.
HWX_FLASH_MODE HwxGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);
// The mapped window and its physical address (PhysicalAddress may be NULL).
HWX_STATUS HwxGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                              HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// Picks one of several flash chips; 0 for an invalid handle.
HWX_STATUS HwxSelectFlashChip(HWX_ADAPTER_HANDLE Handle, UINT32 ChipIndex);
HWX_STATUS HwxGetFlashWritePercentage(HWX_ADAPTER_HANDLE Handle, UINT32* Percentage);

// ---------------------------------------------------------------------------
// Whole flash, regions and bytes (device API). Addresses are byte offsets
// from the start of the part; the callbacks are optional. An invalid handle
// answers HWX_STATUS_INVALID_ADAPTER_HANDLE, a missing image or output 1, a family without the
// operation HWX_STATUS_NOT_IMPLEMENTED.

// The whole flash into Buffer; *DataSize is the buffer's size in, the
// flash's out. Buffer may be NULL to ask for the size.
HWX_STATUS HwxReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                             HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                              HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                               UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                 UINT32 RegionOffset, UINT32 Flags,
                                 HWX_WRITE_FLASH_CALLBACK Callback);
// A combined image of flash modules. Flash ID 0x120 answers HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED.
// Without an image nothing is written and the answer is 0; a callback is
// told 100 once when nothing was written or the write succeeded.
HWX_STATUS HwxWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
// The same with Flags 0.
HWX_STATUS HwxWriteSharedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_WRITE_FLASH_CALLBACK Callback);
// Erases the whole part.
HWX_STATUS HwxEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
// Erases [RegionOffset, RegionOffset + RegionSize). On flash ID 0x120 only
// the first 128 KB may be erased (else HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE).
HWX_STATUS HwxEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize);
HWX_STATUS HwxReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS HwxReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS HwxReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS HwxWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS HwxWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS HwxWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
HWX_STATUS HwxFlashWriteEnable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxFlashWriteDisable(HWX_ADAPTER_HANDLE Handle);
// Compares Buffer with the flash from StartingOffset on (plus the family's
// own start); a difference gives HWX_STATUS_FLASH_IMAGE_BAD with its offset in *FailOffset.
HWX_STATUS HwxVerifyFlash(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                          UINT32 BufferSize, UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK Callback);
// Compares an NVM image with the flash; without the family's operation the
// whole buffer is verified from offset 0 and a failure names module
// HWX_GENERIC_FLASH_IMAGE in *FailModule.
HWX_STATUS HwxVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                        HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                        HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                     UINT8* Image, UINT32 ImageSize);
HWX_STATUS HwxRunOemPostUpdate(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Flash modules (device API). Module identifiers above HWX_FLASH_MODULE_LAST
// answer 1 (FALSE for the BOOLEAN queries).

BOOLEAN HwxIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
BOOLEAN HwxIsFlashModuleSigned(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS HwxGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32* Size);
HWX_STATUS HwxGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* Buffer, UINT32 BufferSize, UINT32* Size);
// Where a module lies inside a combined image.
HWX_STATUS HwxGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                      UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
HWX_STATUS HwxGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                          UINT8* PointerWord);
HWX_STATUS HwxGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32* Offset);
// A module the device does not have answers HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE.
HWX_STATUS HwxReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32 Offset,
                              UINT8* Buffer, UINT32 BufferSize);
// Flash ID 0x120 answers HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED; a missing buffer or size 0 answers 1.
HWX_STATUS HwxUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* Buffer,
                                UINT32 BufferSize);
HWX_STATUS HwxUpdateFlashModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// Without the family's operation, the generic module verification.
HWX_STATUS HwxVerifyNvmModule(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                              HWX_FLASH_MODULES Module, UINT32* FailOffset,
                              HWX_WRITE_FLASH_CALLBACK Callback);

// ---------------------------------------------------------------------------
// Flash ownership against the device's firmware, recorded in FlashInfo's
// FlashReadOwnership and FlashWriteOwnership. At most one kind is held:
// asking again for the kind held answers 0 without the family; asking for
// the other kind releases the held one first. Releasing without ownership
// answers 0 without the family.

HWX_STATUS HwxAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
HWX_STATUS HwxReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// Makes a part whose chip row says it powers up write-protected writable:
// the family's status-register write with Enable TRUE, then a 10 ms wait.
// Nothing for other parts.
void HwxUnprotectFlash(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The bit-banged SPI engine's operations that families install in their
// dispatch slots or call. Unless said otherwise an invalid handle answers
// HWX_STATUS_INVALID_ADAPTER_HANDLE and a NULL output 1.

// Reads: the 16- and 32-bit reads compose byte and 16-bit reads little-endian
// and answer the status of the last one.
HWX_STATUS HwxSerialReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS HwxSerialReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS HwxSerialReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
// Length bytes from Offset in one command. With a callback, progress at
// every 50th byte: ProgressBase plus the share of the rest read so far.
HWX_STATUS HwxSerialReadFlashImageFromOffset(HWX_ADAPTER_HANDLE Handle, UINT32 Length,
                                             UINT8* Buffer, UINT32 Offset,
                                             HWX_WRITE_FLASH_CALLBACK Callback,
                                             UINT32 ProgressBase);
HWX_STATUS HwxSerialReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT32 Length, UINT8* Buffer);

// Programs bytes with one page-program command each, outside the family's
// hooks: the caller holds the lines, enables writes before and waits for the
// part afterwards. The 16- and 32-bit writes program their bytes
// little-endian and answer the last byte's status.
HWX_STATUS HwxSerialWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS HwxSerialWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS HwxSerialWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);

// Erases every sector that [Start, Start + Length) touches, by the part's
// small sectors when it has them, else its large ones. 0xC86A0004 ("Timeout
// Error") for an invalid handle, a Length of 0 or a part that stays busy;
// HWX_STATUS_FEATURE_NOT_SUPPORTED for a part without sectors.
HWX_STATUS HwxEraseFlashSectorRange(HWX_ADAPTER_HANDLE Handle, UINT32 Start, UINT32 Length);
// Erases every sector that an image of Length bytes from offset 0 touches,
// by large sectors when the part has no small-sector erase or the image is
// larger than a small sector; a part that is not serial is erased whole
// (HwxEraseFlashImage). 1 for an invalid handle; HWX_STATUS_TIMEOUT for a part that
// stays busy; HWX_STATUS_FEATURE_NOT_SUPPORTED for a part without sectors.
HWX_STATUS HwxEraseSectorsForImage(HWX_ADAPTER_HANDLE Handle, UINT32 Length);

// ---------------------------------------------------------------------------
// The flash window (FlashInfo.MappedFlashAddress), for families to install in
// their flash slots. An access must lie wholly inside the flash size that
// HwxGetFlashSize gives. 0; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle; 1 for a NULL
// Value, an unmapped flash or an access outside the flash. Writes wait 2
// microseconds first.

HWX_STATUS HwxMemReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS HwxMemReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS HwxMemReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS HwxMemWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS HwxMemWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS HwxMemWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
// The same inside flash ownership of the access's kind: taken and released
// around the access unless it is held already; a failure to take it is the
// answer.
HWX_STATUS HwxMemReadFlash8WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS HwxMemReadFlash16WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                          UINT16* Value);
HWX_STATUS HwxMemReadFlash32WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                          UINT32* Value);
HWX_STATUS HwxMemWriteFlash8WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS HwxMemWriteFlash16WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                           UINT16 Data);
HWX_STATUS HwxMemWriteFlash32WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                           UINT32 Data);
// Length bytes from flash offset Offset into Buffer: the part inside the
// window through it, in read ownership given up for 5 ms every 4 KB; the
// rest by the bit-banged serial read (all of it when the flash is not
// mapped). 1 for a NULL Buffer or a range past FlashInfo.ActualFlashSize.
HWX_STATUS HwxMemReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length,
                               UINT8* Buffer, HWX_WRITE_FLASH_CALLBACK Callback);
// The whole flash: *Size bytes when Buffer holds at least the window and the
// part holds *Size bytes. A smaller buffer answers HWX_STATUS_NOT_ENOUGH_SPACE with the
// window's size in *Size; a *Size past the part answers 1 with the part's
// size. 1 for an unmapped flash.
HWX_STATUS HwxMemReadFlashImageWithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* Size,
                                             HWX_WRITE_FLASH_CALLBACK Callback);

// ---------------------------------------------------------------------------
// Parallel (JEDEC-command) flash parts behind the window, reached through
// the family's byte slots and write-enable slots.

// Erases the whole part, unless every byte already reads 0xFF, with the
// erase command its identifier takes. 0; HWX_STATUS_INVALID_ADAPTER_HANDLE;
// HWX_STATUS_FLASH_WRITE_FAILED when a byte stays unerased; HWX_STATUS_IO_FAILURE when the erase
// does not verify.
HWX_STATUS HwxGenericEraseFlashImage(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The hardware flash sequencer's slots (the registers of
// FlashInfo.FlswFlashOffsets), for families whose flash sits behind one.

// Slot 133: erases every 4 KB sector that the region touches, in chunks of
// 16 KB, each in flash write ownership, with 10 ms between chunks. 1 for a
// region past the flash; HWX_STATUS_TIMEOUT for a sector that never completes.
HWX_STATUS HwxFlswEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                   UINT32 RegionSize);
// Slots 122-124 and 129-131: one access of the value's width at ByteIndex;
// writes in flash write ownership. 1 for an access past the flash.
HWX_STATUS HwxFlswReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS HwxFlswReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS HwxFlswReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS HwxFlswWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
HWX_STATUS HwxFlswWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS HwxFlswWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);

// ---------------------------------------------------------------------------
// The generic write engine, for families to install in their image slots.
// Flags of the image and region writes: 0x1 do not erase first; 0x2 write
// the image's own MAC address (the whole-image write requires it); 0x4 (the
// shared-image write) leave the option ROM untouched; 0x20 (a family's
// shared-image write) do not validate the image first.
constexpr UINT32 HWX_FLASH_FLAG_NO_ERASE = 0x1;
constexpr UINT32 HWX_FLASH_FLAG_WRITE_IMAGE_MAC = 0x2;
constexpr UINT32 HWX_FLASH_FLAG_KEEP_OPTION_ROM = 0x4;
constexpr UINT32 HWX_FLASH_FLAG_SKIP_VALIDATION = 0x20;

// Erases as much of the part as the image needs, programs the image from
// offset 0 by the part's programming method and answers its status.
// HWX_STATUS_NOT_IMPLEMENTED without flag 0x2; HWX_STATUS_FLASH_IMAGE_BAD for an image the part
// cannot hold.
HWX_STATUS HwxGenericWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                       UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
// The same with flag 0x2.
HWX_STATUS HwxGenericWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                     HWX_WRITE_FLASH_CALLBACK Callback);
// Erases and programs a serial part's region at RegionOffset, which must be
// sector aligned (0 on a part without sectors). HWX_STATUS_NOT_IMPLEMENTED for a part that
// is not serial; HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE for the offset; HWX_STATUS_FLASH_IMAGE_BAD for
// an image that does not fit from it.
HWX_STATUS HwxGenericWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                        UINT32 RegionOffset, UINT32 Flags,
                                        HWX_WRITE_FLASH_CALLBACK Callback);
// The same with Flags 0.
HWX_STATUS HwxGenericWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                      UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback);
// Writes a combined image of at least 1 MB module by module on an adapter
// whose EEPROM is flash-emulated: the shadow RAM as the EEPROM image, the
// other supported modules (0-21) by the module update. The manageability
// CRCs are recomputed in the caller's image first, which is changed in
// place.
HWX_STATUS HwxGenericWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                             UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
// The same with Flags 0.
HWX_STATUS HwxGenericWriteSharedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                           HWX_WRITE_FLASH_CALLBACK Callback);
// Verifies the supported modules 1-21 but 16 against a combined image; a
// failure names its module in *FailModule.
HWX_STATUS HwxGenericVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                               HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                               HWX_WRITE_FLASH_CALLBACK Callback);
