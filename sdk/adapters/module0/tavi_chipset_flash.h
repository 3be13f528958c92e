// The chipset parts' flash (types 50-57) through their flash register block:
// hardware-sequenced reads, writes and erases through the shared code, and
// software-sequenced SPI cycles that replace six flash slots when the flash
// descriptor is not valid. An invalid handle answers
// HWX_STATUS_INVALID_ADAPTER_HANDLE for every software-sequencing function.
#pragma once

#include "hwx/hwxadapter.h"

// Hardware sequencing. Reads answer 0xC86A2052 and writes 0xC86A2051 when
// the shared code fails; 16- and 32-bit accesses at an odd byte index, an
// invalid handle and a NULL output answer 1 with nothing accessed. A 32-bit
// value is the word at ByteIndex + 2 above the word at ByteIndex.
HWX_STATUS _HwxJsh4ReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxJsh4ReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxJsh4ReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS _HwxJsh4WriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS _HwxJsh4WriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS _HwxJsh4WriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
// Both NVM banks; HWX_STATUS_FLASH_ERASE_FAILED at a bank that fails.
HWX_STATUS _HwxJsh4EraseFlashImage(HWX_ADAPTER_HANDLE Handle);
// The banks that the region, widened to 4 KB boundaries, overlaps (the
// other may hold the valid NVM); 1 for a region past the usable size.
HWX_STATUS _HwxJsh4EraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                    UINT32 RegionSize);

// Software sequencing: the registers.
HWX_STATUS _HwxJshFlashControlSSReadStatus(HWX_ADAPTER_HANDLE Handle, UINT8* Status);
HWX_STATUS _HwxJshFlashControlSSWriteStatus(HWX_ADAPTER_HANDLE Handle, UINT8 Status);
HWX_STATUS _HwxJshFlashControlSSReadCtrl(HWX_ADAPTER_HANDLE Handle, UINT32* Ctrl);
HWX_STATUS _HwxJshFlashControlSSWriteCtrl(HWX_ADAPTER_HANDLE Handle, UINT32 Ctrl);
HWX_STATUS _HwxJshFlashControlSSWriteOpcodeTypes(HWX_ADAPTER_HANDLE Handle, UINT16 Types);
// Eight one-byte opcodes.
HWX_STATUS _HwxJshFlashControlSSWriteOpcodeMenu(HWX_ADAPTER_HANDLE Handle, const UINT8* Menu);
// Waits for a cycle in progress (5,000 polls 1 us apart, else
// HWX_STATUS_TIMEOUT) and clears done and error.
HWX_STATUS _HwxJshFlashControlSSInitCycle(HWX_ADAPTER_HANDLE Handle);
// Starts the programmed cycle: 0 when done within TimeOut polls 1 us apart,
// HWX_STATUS_HARDWARE_FAILURE on an error, HWX_STATUS_TIMEOUT otherwise.
HWX_STATUS _HwxJshFlashControlSSCycle(HWX_ADAPTER_HANDLE Handle, UINT32 TimeOut);

// Software sequencing: the operations.
// The read-ID answer's first two bytes (two equal bytes: 0xEF00 | byte).
HWX_STATUS _HwxJshFlashControlGetFlashId(HWX_ADAPTER_HANDLE Handle, UINT16* FlashId);
HWX_STATUS _HwxJshFlashControlSSReadData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Data);
HWX_STATUS _HwxJshFlashControlSSWriteData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Data);
// Clears the write protection an SST part keeps in its status register.
HWX_STATUS _HwxJshFlashSSTWriteEnable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxJshFlashControlWriteEnable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxJshFlashControlWriteDisable(HWX_ADAPTER_HANDLE Handle);
// 4 KB steps from RegionOffset; a region of 0 bytes runs no cycle and
// answers 0.
HWX_STATUS HwxJshFlashControlSSEraseRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                           UINT32 RegionSize);
// Large sector by large sector; a part without large sectors answers
// HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED without erasing.
HWX_STATUS HwxJshFlashControlSSEraseFlash(HWX_ADAPTER_HANDLE Handle);
// Identifies the part with the read-ID opcodes 0x90, 0xAB, 0x15 and 0x9F in
// turn and sets the menu up for it: HWX_STATUS_FLASH_IMAGE_BAD when none
// names a part.
HWX_STATUS _HwxJshFlashControlInitSwSeq(HWX_ADAPTER_HANDLE Handle);
// Switches to software sequencing without a valid descriptor, then sizes
// the flash from the descriptor's component section: HWX_STATUS_FLASH_IMAGE_BAD
// without the descriptor's signature.
HWX_STATUS _HwxJshDetectFlashComponents(HWX_ADAPTER_HANDLE Handle);
void _HwxJshSetSoftwareSequencing(HWX_ADAPTER_HANDLE Handle);
