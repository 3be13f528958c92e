// The 1G family's flash: detection, mapping and identification of the part
// (FlashInfo), the flash getters, the on-board NVM flash's identification,
// FLOP in both directions (tavi_flash.cpp); the register maps of the
// bit-banged lines and of the sequencer, the write-enable field and the
// lines' hooks (tavi_flash_lines.cpp).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwxflash.h"

// Finds the flash's physical address (and on T126/T127 its first ID): 0, or
// HWX_STATUS_NO_FLASH with FlashAddress 0.
HWX_STATUS _HwxTaviDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
// Maps and identifies the flash once; 0 at once when already mapped.
HWX_STATUS _HwxTaviMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);

HWX_STATUS _HwxTaviGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
HWX_STATUS _HwxTaviGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxTaviGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info);
HWX_STATUS _HwxTaviGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                   HWX_PHYSICAL_ADDRESS* PhysicalAddress);

// On-board NVM flash: EECD's valid bit; else the NVM's checksum word.
BOOLEAN _HwxTaviIsEepromValid(HWX_ADAPTER_STRUCTURE* Adapter);
// The flash size the NVM configures (64 KB when the NVM is not valid).
constexpr UINT32 kHwxTaviLeastFlashSize = 64 * 1024;
UINT32 _HwxTaviGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle);

// On-board NVM flash identified read-only from FLOP's device-erase opcode and
// EECD's size field; an unknown opcode gets the generic row.
void _HwxTaviGetConfiguredBorunFlashIdAndSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* FlashSize,
                                              UINT16* FlashId);
// Identification by trial: commits a template NVM with each known opcode set
// until one erases the marked sectors. It writes the shadow RAM and the
// flash; only an image write that replaces the NVM runs it.
HWX_STATUS _HwxTaviGetBorunFlashIdAndSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* FlashSize,
                                          UINT16* FlashId);
HWX_STATUS _HwxTaviFillAndCommitShadowRam(HWX_ADAPTER_STRUCTURE* Adapter, UINT8 DeviceEraseCommand,
                                          UINT8 SectorEraseCommand, UINT32 SectorEraseByteCount,
                                          BOOLEAN AllowBurstWrite);

// FLOP from the chip row, and the chip row from FLOP.
HWX_STATUS _HwxTaviSetFlashOpcodesInRegisterSet(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxTaviSetSerialCommandsFromRegisterSet(HWX_ADAPTER_STRUCTURE* Adapter);
// T126 in protected mode: the protected row, sized from FLA; 0.
HWX_STATUS _HwxT126GetSecuredFlashId(HWX_ADAPTER_STRUCTURE* Adapter);

void _HwxTaviSerialFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviFlswFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter);
// The t126's flash functions in the dispatch table.
void _HwxT126InitFlashFunctions(HWX_ADAPTER_STRUCTURE* Adapter);

// EECD's flash-write field: writes on (10b) or off (01b); 0.
HWX_STATUS _HwxTaviEnableFlashWrites(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviDisableFlashWrites(HWX_ADAPTER_HANDLE Handle);
// The bit-banged lines: taken (FLA's request granted, or T101's pins
// handed to the flash) and left idle, or given back. Without the grant
// within 1 s the request is withdrawn, no line is driven and the answer is
// HWX_STATUS_TIMEOUT.
HWX_STATUS _HwxTaviTakeFlashLines(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviGiveFlashLinesBack(HWX_ADAPTER_STRUCTURE* Adapter);
// A serial-engine operation (the dispatch slots' form) on the flash lines
// held for its whole run: without the grant it drives no line and answers
// HWX_STATUS_TIMEOUT.
template <auto Operation, typename... Args>
HWX_STATUS _HwxTaviWithFlashLines(HWX_ADAPTER_HANDLE Handle, Args... args) {
  return _HwxWithHeldFlashLines<Operation, _HwxTaviTakeFlashLines, _HwxTaviGiveFlashLinesBack>(
      Handle, args...);
}
// The hooks around each bit-banged transaction.
void _HwxTaviSerialFlashEnableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviSerialFlashDisableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter);

// The flash through the I/O window: the address port takes ByteIndex +
// 0x80000, the data port the access. 1 for a NULL output.
HWX_STATUS _HwxTaviReadFlashIo8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxTaviReadFlashIo16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxTaviReadFlashIo32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS _HwxTaviWriteFlashIo8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS _HwxTaviWriteFlashIo16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS _HwxTaviWriteFlashIo32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);

// From T121 on: the whole flash erased by FLA's erase start, EECD's write
// field cleared meanwhile and put back; HWX_STATUS_FLASH_WRITE_FAILED when
// the flash stays busy for 100,000 polls 1 ms apart.
HWX_STATUS _HwxTaviRegisterSetEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
// T113's on-board flash: HWX_STATUS_FLASH_WRITE_FAILED when it is shared and
// protected; the protected parts by the register set (3 s), the others by
// the serial engine.
HWX_STATUS _HwxTaviBorunEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
// T114: the NVM keeps the flash's first 8 KB; an image is written and
// erased behind it, and verified from 8 KB on.
HWX_STATUS _HwxTaviSedgrimWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                          HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxTaviSedgrimEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviGetFlashVerifyStartOffset(HWX_ADAPTER_HANDLE Handle, UINT32* StartOffset);
