// The 10G family's flash: where the flash window is, how the part's serial
// lines are reached, the identification of the part and the mapping of its
// window, the flash queries and write enable, the T314's register-level
// erase and flash ownership, and the T315 family's firmware state and flash
// behind its firmware.
//
// The part's serial lines live in FLA. A holder asks for them with FLA's
// request bit and may drive them only once the grant bit shows; the family's
// own flash operations take the lines (flash ownership, then the grant) for
// their whole run and answer 0xC86A0004 ("Timeout Error") when the grant
// does not come, without touching the part.
#pragma once


#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"
#include "slotfill_i.h"

// Finds the flash window's physical address and stores it (0 when there is
// none) in FlashInfo.FlashAddress: 0, or HWX_STATUS_NO_FLASH without a window.
HWX_STATUS _HwxMerxStoreFlashAddress(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device);
// Describes the flash part's serial lines and the hooks below in
// FlashInfo.SerialFlashOffsets.
void _HwxMerxSetFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* adapter);
// The hooks the core's serial engine runs around each transaction: take the
// lines (flash ownership for reading, then the grant) and leave the part
// deselected with the clock low; give them back. Without the grant the
// enable hook gives the request and the ownership back and leaves the lines
// alone.
void _HwxMerxSerialFlashEnableBitInterface(HWX_ADAPTER_STRUCTURE* adapter);
void _HwxMerxSerialFlashDisableBitInterface(HWX_ADAPTER_STRUCTURE* adapter);

// Identifies the flash part through its serial lines (or, on a T315-family
// part in protected mode and always on T315EM_a, by asking the firmware),
// programs the erase opcodes and maps the part's window (as much of it as
// the window shows). A T315-family part that is not blank is then left to
// the firmware: its flash functions are installed and the window unmapped
// again, its usable size the whole part. 0 when identified (or already
// mapped or identified); HWX_STATUS_NO_FLASH without init flag 0x40000000, without a
// window or for a part no chip row names; HWX_STATUS_TIMEOUT when the lines are not
// granted.
HWX_STATUS _HwxMerxMapAndIdFlash(HWX_ADAPTER_STRUCTURE* adapter);
// Writes FLOP (chip erase << 8 | the generation's sector erase) when it
// holds something else; 0.
HWX_STATUS _HwxMerxSetFlashOpcodesInRegisterSet(HWX_ADAPTER_STRUCTURE* adapter);

// Queries: identify first, then FlashInfo's FlashId, UsableFlashSize or the
// whole record, with the status of the identifier's lookup (HWX_STATUS_NO_FLASH for
// no flash). HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle, 1 for a NULL output.
HWX_STATUS _HwxMerxGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
HWX_STATUS _HwxMerxGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxMerxGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info);
// The mapped window and its physical address (PhysicalAddress may be NULL).
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle, 1 without VirtualAddress,
// HWX_STATUS_NO_FLASH without an identified, mapped window.
HWX_STATUS _HwxMerxGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                   HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// EEC's flash write-enable field: writes into the window program the part
// (enabled) or are dropped (disabled). 0; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle.
HWX_STATUS _HwxMerxEnableFlashWrites(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxDisableFlashWrites(HWX_ADAPTER_HANDLE Handle);
// The flash size in bytes that the NVM settings give; 0 for an invalid
// handle.
UINT32 _HwxIMerxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle);

// The core's serial erase and status-register write on lines the family
// holds for the whole operation: the core's results, or HWX_STATUS_TIMEOUT when the
// lines are not granted.
HWX_STATUS _HwxMerxSerialEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxSerialEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                          UINT32 RegionSize);
HWX_STATUS _HwxMerxSerialFlashWriteStatusRegister(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// T314: the controller erases a 4 KB sector (0-511) or, for 0xFFFFFFFF, the
// whole part. 0; 1 for a sector past the part or a region offset that is not
// 4 KB aligned; 0xC86A2051 ("Flash write failed") when the part stays busy;
// an ownership failure as the ownership answered it.
HWX_STATUS _HwxMerxRegisterSetEraseFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Sector);
HWX_STATUS _HwxMerxRegisterSetEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxRegisterSetEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                               UINT32 RegionSize);
// T314 flash ownership: the software/firmware semaphore of the NVM, taken
// while the controller's flash engine is idle. 0, or HWX_STATUS_TIMEOUT after ten
// tries; release always 0.
HWX_STATUS _HwxT314AcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
HWX_STATUS _HwxT314ReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// The firmware image's state (HWX_FIRMWARE_STATUS).
constexpr HWX_FIRMWARE_STATUS kMerxFirmwareValid = static_cast<HWX_FIRMWARE_STATUS>(0);
constexpr HWX_FIRMWARE_STATUS kMerxFirmwareInvalid = static_cast<HWX_FIRMWARE_STATUS>(1);

// Valid while bit 15 of the firmware status register is set. 1 for a NULL
// FirmwareStatus; otherwise the status of the register read.
HWX_STATUS _HwxT315GetFirmwareStatus(HWX_ADAPTER_HANDLE Handle,
                                     HWX_FIRMWARE_STATUS* FirmwareStatus);

// T315 family: no flash (EEC bit 8 clear); protected (FLA bit 6); otherwise
// unprotected with valid firmware, blank with corrupted firmware.
HWX_FLASH_MODE _HwxT315GetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);
// Identifies the part by the firmware's flash information and records it in
// FlashInfo with the size the firmware gives. Without a valid answer (a
// failed command, or the identification bytes not marked valid) the part is
// the secured flash (0xFAFA). 0.
HWX_STATUS _HwxT315GetSecuredFlashId(HWX_ADAPTER_STRUCTURE* adapter);
// The facts a firmware flash row can ask for: the flash programming mode of
// a part behind the firmware. The part is not locked to the firmware, and it
// is blank.
enum merx_flash_fill_fact : UINT32 {
  MERX_FILL_FLASH_OPEN = 0x200,
  MERX_FILL_FLASH_BLANK = 0x400,
};

// The flash facts of a part in the flash programming mode Mode.
UINT32 _HwxMerxFlashModeFacts(HWX_FLASH_MODE Mode);

// Applies the firmware flash rows to the adapter for the part's mode.
void _HwxMerxApplyFirmwareFlashRows(HWX_ADAPTER_STRUCTURE* Adapter, HWX_FLASH_MODE Mode);
// T315 family: installs the flash functions of the adapter's flash
// programming mode once the part is identified; earlier generations keep
// theirs.
void _HwxT315InitFlashFunctions(HWX_ADAPTER_STRUCTURE* adapter);

// ---------------------------------------------------------------------------
// The T315 family's flash through the firmware's host interface. Flash data
// travels through the data registers from 0x1580C (register 0x1580C + 4n
// holds bytes 4n to 4n + 3, least significant first). Each command runs
// under flash ownership, taken and given back around it unless the caller
// holds it (FlashInfo's ownership flags).

// Reads Count bytes (a multiple of 4) from Offset in commands of at most
// 1,024 bytes; Progress (optional) gets the share read before each command.
// 0; 1 for no buffer, a count that is not a multiple of 4 or a range past the
// flash; HWX_STATUS_FLASH_READ_FAILED when a command fails; the flash-size query's or the
// ownership's failure.
HWX_STATUS _HwxMerxHostIfReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Count,
                                       UINT8* Buffer, HWX_WRITE_FLASH_CALLBACK Progress);
// Reads Count bytes of any number from Offset: the whole dwords as above,
// the last 1-3 bytes one by one.
HWX_STATUS _HwxMerxHostIfReadFlashBytes(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Count,
                                        UINT8* Buffer);
// The 4 bytes from ByteIndex: all of them, the low 16 or the low 8 bits. The
// 16- and 8-bit reads of the flash's last bytes read the 4 bytes that end
// there and answer the bytes from ByteIndex on.
HWX_STATUS _HwxMerxHostIfReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS _HwxMerxHostIfReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxMerxHostIfReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
// The whole flash into Buffer when *DataSize holds at least the flash size;
// otherwise *DataSize becomes the flash size and the answer is HWX_STATUS_NOT_ENOUGH_SPACE.
HWX_STATUS _HwxMerxHostIfReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                                        HWX_WRITE_FLASH_CALLBACK Progress);
// Programs exactly Count bytes from Offset in commands of at most 1,024
// bytes (the flash must have been erased there); Progress gets the share not
// yet written before each command. 0; 1 for no data or a range past the
// flash; HWX_STATUS_FLASH_WRITE_FAILED when a command fails; the flash-size query's or the
// ownership's failure.
HWX_STATUS _HwxMerxHostIfWriteFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Count,
                                        const UINT8* Data, HWX_WRITE_FLASH_CALLBACK Progress);
// Programs the value's 4, 2 or 1 bytes (least significant first) at
// ByteIndex.
HWX_STATUS _HwxMerxHostIfWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
HWX_STATUS _HwxMerxHostIfWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS _HwxMerxHostIfWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
// Erases the region through the EraseFlashRegion slot, writes the image
// there and reads it back in the write's chunks: 0; HWX_STATUS_FLASH_IMAGE_BAD for no image,
// a size of 0 or a region past the flash; HWX_STATUS_FLASH_WRITE_FAILED when a byte does not
// hold what was written; the failing step's status.
HWX_STATUS _HwxMerxHostIfWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                          UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Progress);
// Erases every 4 KB sector the region touches, three sectors a command while
// at least three more remain, 10 ms between commands. 0; 1 for a region past
// the flash; HWX_STATUS_FLASH_WRITE_FAILED when a command fails; an ownership failure.
HWX_STATUS _HwxMerxHostIfEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size);
// The firmware's module ID of a flash module.
UINT8 _HwxT315GetModuleId(HWX_FLASH_MODULES Module);
// Asks the firmware to authenticate the free area's content and install it
// as the module; a firmware image is then applied, and the firmware's reset
// counter must grow within 200 ms. 0; HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED when a command
// fails; HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT when the counter does not move; an ownership
// failure.
HWX_STATUS _HwxMerxHostIfFlashModuleUpdate(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// The firmware's update-control byte (3 lets modules of a lower security
// revision through); 1 when the firmware does not answer.
UINT8 _HwxT315GetNvmUpdateBehavior(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Flash modules (T314 and the T315 family): the shadow RAM, option ROM, PHY
// firmware, firmware image, PHY configuration and the free provisioning area,
// placed by pointer words of the shadow RAM (bit 15 set: in 4 KB units; else
// in bytes). A combo image is a whole-flash image in the same layout, its
// shadow-RAM bank at its start or one bank further (T314 4 KB, T315 family
// 16 KB), a bank starting with a word whose bits 6-7 read 01.

// The modules of the generation: T314 shadow RAM, option ROM, PHY firmware,
// firmware image, free area; T315 without the option ROM unless its pointer
// leads somewhere; T315EM_x and T315EM_a (T316) with the PHY configuration
// instead of the PHY firmware.
BOOLEAN _HwxT314IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
BOOLEAN _HwxT315IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
BOOLEAN _HwxT316IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// The module's pointer word: 0, or 1 without output or pointer word.
HWX_STATUS _HwxT314GetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT8* PointerWord);
HWX_STATUS _HwxT315GetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT8* PointerWord);
// Module sizes in the device, or in an image: 0; 1 without output or for a
// module without a size; HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED for a corrupted free-area size
// (T315 family) or option-ROM pointer (T314); HWX_STATUS_FLASH_IMAGE_BAD for an image too short for
// the word; a failed read.
HWX_STATUS _HwxT314GetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* Size);
HWX_STATUS _HwxT315GetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* Size);
HWX_STATUS _HwxT314GetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                                UINT8* Buffer, UINT32 BufferSize, UINT32* Size);
HWX_STATUS _HwxT315GetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                                UINT8* Buffer, UINT32 BufferSize, UINT32* Size);
// The module's flash offset: 0; 1 without output or pointer word;
// HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED for a corrupted pointer; a failed read.
HWX_STATUS _HwxT314GetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* Offset);
HWX_STATUS _HwxT315GetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* Offset);
// The module inside a combo image (a pointer into it) and its size: 0; 1;
// HWX_STATUS_FLASH_IMAGE_BAD for an image too small, without a valid bank or whose module
// runs past its end; HWX_STATUS_FLASH_REGION_EMPTY for an empty pointer or an absent module.
HWX_STATUS _HwxT314GetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
HWX_STATUS _HwxT315GetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
// Reads BufferSize bytes from Offset inside the module (the buffer filled
// with 0xFF first; a read past the module's end shortened).
HWX_STATUS _HwxT314ReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS _HwxT315ReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// Updates the module with the data, whole (Offset 0) or merged into the
// module read from the device at Offset: HWX_STATUS_FLASH_IMAGE_BAD for data past the
// module's end, HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory, or the module write's status.
HWX_STATUS _HwxT314UpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS _HwxT315UpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// T314: writes the module into its provisioning area (the module itself for
// the option ROM and the PHY firmware, else the free area) and reads it
// back; then the module's and the area's pointer words change places and
// the NVM is committed. Any failure leaves the old pointers, so the old
// module stays active. HWX_STATUS_FLASH_TOO_SMALL for a module larger than the area.
HWX_STATUS _HwxT314WriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Buffer, UINT32 BufferSize);
// T315 family: writes the module into the free area under SW_FW_SYNC's
// update-in-progress bit and asks the firmware to install it; the LAN MAC
// address is kept and the NVM committed. HWX_STATUS_FLASH_TOO_SMALL for a module larger
// than the free area; HWX_STATUS_IMAGE_UPDATE_IN_PROGRESS while another update is in progress;
// HWX_STATUS_FLASH_IMAGE_BAD for PHY firmware too short for its version word; the failing
// step's status.
HWX_STATUS _HwxT315WriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Buffer, UINT32 BufferSize);
// Updates each supported module 1-21 from the combo image (the option ROM
// left alone with flag 0x4; empty pointers skipped); 1 when none is
// supported.
HWX_STATUS _HwxT314WriteProtectedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize, UINT32 Flags,
                                              HWX_WRITE_FLASH_CALLBACK Progress);
HWX_STATUS _HwxT315WriteProtectedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize, UINT32 Flags,
                                              HWX_WRITE_FLASH_CALLBACK Progress);
HWX_STATUS _HwxT315WriteProtectedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                            UINT32 ImageSize, HWX_WRITE_FLASH_CALLBACK Progress);
// The protected write, then the image's shadow RAM as the NVM (flag 0x2:
// with the image's MAC addresses). T315 family: validated first in
// protected mode unless flag 0x20, the device's free-area words kept. T314:
// a device without a firmware-image pointer takes the whole image.
HWX_STATUS _HwxT314WriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK Progress);
HWX_STATUS _HwxT315WriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK Progress);
// Checks the image against the device by flags: 0x1 security revision (not
// lower, unless the update behaviour is 3), 0x2 free-area size, 0x4 module
// ID, 0x8 module size, 0x10 device ID, 0x20 key block. 0, HWX_STATUS_FLASH_IMAGE_BAD at the
// first mismatch, or a lookup's failure.
HWX_STATUS _HwxT315ValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                          UINT8* Image, UINT32 ImageSize);
// Puts the device's MAC addresses into the image's shadow RAM, with its
// checksum.
HWX_STATUS _HwxT315PreserveMacAddressInFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                  UINT32 ImageSize);
// The core's whole-image write and verification on an image that keeps the
// device's MAC addresses (the image is changed).
HWX_STATUS _HwxT315DebugWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        HWX_WRITE_FLASH_CALLBACK Progress);
HWX_STATUS _HwxT315DebugVerifyFlash(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                                    UINT32 BufferSize, UINT32* FailOffset,
                                    HWX_WRITE_FLASH_CALLBACK Progress);
// Verification skips both T314 shadow-RAM banks: adds 0x2000.
HWX_STATUS _HwxT314GetFlashVerifyStartOffset(HWX_ADAPTER_HANDLE Handle, UINT32* ImageStart);
// "REV:major.minor" of the firmware image (a buffer of 64 characters);
// HWX_STATUS_NO_FLASH without flash.
HWX_STATUS _HwxT315GetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
// Makes the PHY load its firmware image again; 0.
HWX_STATUS _HwxT314ReloadPhyImage(HWX_ADAPTER_HANDLE Handle);
