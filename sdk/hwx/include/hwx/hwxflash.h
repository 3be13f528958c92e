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

// ---------------------------------------------------------------------------
// Flash identity and information (device API). Without the family's slot (or
// when it answers 0xC86A0003) the answer comes from the adapter's FlashInfo:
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
// Erases the whole part.
HWX_STATUS HwxEraseFlashImage(HWX_ADAPTER_HANDLE Handle);

// Makes a part whose chip row says it powers up write-protected writable:
// the family's status-register write with Enable TRUE, then a 10 ms wait.
// Nothing for other parts.
void HwxUnprotectFlash(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The bit-banged SPI engine's operations that families install in their
// dispatch slots or call. Unless said otherwise an invalid handle answers
// 0xC86A2001 and a NULL output 1.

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
// 0xC86A2026 for a part without sectors.
HWX_STATUS HwxEraseFlashSectorRange(HWX_ADAPTER_HANDLE Handle, UINT32 Start, UINT32 Length);
// Erases every sector that an image of Length bytes from offset 0 touches,
// by large sectors when the part has no small-sector erase or the image is
// larger than a small sector; a part that is not serial is erased whole
// (HwxEraseFlashImage). 1 for an invalid handle; 0xC86A0004 for a part that
// stays busy; 0xC86A2026 for a part without sectors.
HWX_STATUS HwxEraseSectorsForImage(HWX_ADAPTER_HANDLE Handle, UINT32 Length);
