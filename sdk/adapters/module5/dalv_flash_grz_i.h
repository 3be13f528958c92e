// The 40G family's second chip's flash behind its SPI controller, used while
// the NVM is blank or firmware runs in debug mode: read, write and sector
// erase transactions of up to 64 bytes, 4 KB sector writes, the whole-flash
// erase, the flash size found by probing, and the whole-image write.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"

// One read of BufferSize bytes (4 to 64, a multiple of 4) into Buffer, in
// host byte order: HWX_STATUS_RESOURCE_UNAVAILABLE when the controller stays
// busy before it, HWX_STATUS_FLASH_READ_FAILED when the transaction fails,
// 1 for a bad size or buffer.
HWX_STATUS _HwxGrzReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Buffer,
                            UINT8 BufferSize);
// The 4-byte read whose value lands in *Value, whole or its low 16 or 8
// bits.
HWX_STATUS _HwxGrzReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS _HwxGrzReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxGrzReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
// One write of BufferSize bytes (4 to 64, a multiple of 4) from Buffer:
// HWX_STATUS_RESOURCE_UNAVAILABLE when the controller stays busy before it,
// HWX_STATUS_FLASH_READ_FAILED when the transaction fails, 1 for a bad size
// or buffer.
HWX_STATUS _HwxGrzWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, const UINT8* Buffer,
                             UINT32 BufferSize);
HWX_STATUS _HwxGrzWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value);
// Erases the 4 KB sector: 1 when it lies past the flash size,
// HWX_STATUS_FLASH_ERASE_FAILED when the controller stays busy or the erase
// fails.
HWX_STATUS _HwxGrzEraseFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex);
// Erases the sector and writes BufferSize's first 4,096 bytes into it, 64 at
// a time (1 for a missing or short buffer). A failed write leaves the
// sector partly written.
HWX_STATUS _HwxGrzWriteFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex,
                                   const UINT8* Buffer, UINT32 BufferSize);
// Erases every sector of the flash in order, stopping at the first failure.
HWX_STATUS _HwxGrzEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
// The flash size found by eleven halving probes between 0 and 8 MB: the end
// of the last readable 4 KB sector, 0 when nothing answers. Always 0.
HWX_STATUS _HwxGrzDiscoverFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* FlashSize);
// The usable flash size. In debug mode the size is first discovered, once,
// and the flash window mapped again with it.
HWX_STATUS _HwxGrzGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// Writes a whole-flash image (Mode 0x01: without erasing first; 0x02: as it
// is). Over a flash that holds an image (its first 10 bytes not all 0xFF)
// the device's MAC addresses are copied into the image's shadow RAM first
// and the checksum is updated after; write ownership is taken unless held.
// Each dword is tried four times; the first that fails ends the write with
// its status, leaving the flash partly written.
HWX_STATUS _HwxGrzWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    UINT32 Mode, HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxGrzWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                  HWX_WRITE_FLASH_CALLBACK DisplayPercent);
