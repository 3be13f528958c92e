// The generic flash code for the family layers: the flash-chip table and its
// lookups, the population of an adapter's FlashInfo, and the bit-banged SPI
// engine from the pins up.
//
// SPI as the engine speaks it: chip select is active low; data goes out on
// the data-in line before the rising clock edge and comes back on the
// data-out line after the falling one, most significant bit first; addresses
// are 24 bits. The first bit of an answer is sampled without a clock pulse
// (the part put it out on the falling edge of the command's last bit), every
// further bit after one.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxtypes.h"

// Identifiers a family stores for a part that is not in the table.
constexpr UINT16 HWX_GENERIC_FLASH_ID = 0xFDFD;  // an unknown serial part (row 0)
constexpr UINT16 HWX_SECURED_FLASH_ID = 0xFAFA;  // behind the device's own flash controller

// One row per known serial flash part or family of parts; row 0 is the
// generic part that unknown identifiers get. Identifiers are unique.
extern const std::array<HWX_FLASH_CHIP_INFORMATION, 61> Global_FlashChipTable;

// The row of *flashId: TRUE with it; FALSE with row 0, *flashId then holding
// HWX_GENERIC_FLASH_ID.
BOOLEAN _HwxGetFlashChipInformationById(UINT16* flashId, const HWX_FLASH_CHIP_INFORMATION** row);
// Records an identified serial part in the adapter's FlashInfo: its
// identifier, the row (with size as its FlashSize) and size as the whole
// part's size. UsableFlashSize stays the family's. 1 for NULL arguments.
HWX_STATUS _HwxSerialPopulateFlashInformation(HWX_ADAPTER_STRUCTURE* adapter,
                                              const HWX_FLASH_CHIP_INFORMATION* row, UINT32 size);
// 0xC86A200D for the identifiers that mean no flash is fitted (*name NULL);
// else 0 and the row's name (the generic row's for an unknown identifier).
// name may be NULL.
HWX_STATUS _HwxLookupFlashChipIdAndStatus(UINT16 flashId, const CHAR** name);

// ---------------------------------------------------------------------------
// Pins: read-modify-write of the registers of FlashInfo.SerialFlashOffsets.

// TRUE deselects the part (Cs set), FALSE selects it.
void _HwxSerialFlashSetCS(HWX_ADAPTER_STRUCTURE* adapter, BOOLEAN high);
void _HwxSerialFlashSetSI(HWX_ADAPTER_STRUCTURE* adapter, BOOLEAN high);
// The data-out line as 0 or 1.
UINT8 _HwxSerialFlashGetSO(HWX_ADAPTER_STRUCTURE* adapter);
// Each clock edge is followed by a 1-microsecond wait.
void _HwxSerialFlashRaiseClock(HWX_ADAPTER_STRUCTURE* adapter);
void _HwxSerialFlashLowerClock(HWX_ADAPTER_STRUCTURE* adapter);
void _HwxSerialFlashClockOutBit(HWX_ADAPTER_STRUCTURE* adapter, UINT8 bit);
UINT8 _HwxSerialFlashClockInBit(HWX_ADAPTER_STRUCTURE* adapter);
void _HwxSerialFlashClockOutCommand(HWX_ADAPTER_STRUCTURE* adapter, UINT8 command);

// ---------------------------------------------------------------------------
// Commands. Those taking the adapter record run inside the caller's hooks;
// those taking a handle call the hooks themselves.

void _HwxSerialFlashWriteEnable(HWX_ADAPTER_STRUCTURE* adapter);
void _HwxSerialFlashWriteDisable(HWX_ADAPTER_STRUCTURE* adapter);
UINT8 _HwxSerialFlashReadStatusRegister(HWX_ADAPTER_STRUCTURE* adapter);
// Writes the status register: 0x02 (writable) when enable is TRUE, else 0xBE
// (write-protected). Slot 156.
HWX_STATUS _HwxSerialFlashWriteStatusRegister(HWX_ADAPTER_HANDLE handle, BOOLEAN enable);
// Reads two bytes inside the current command: first << 8 | second.
void _HwxSerialGetFlashIdGeneric(HWX_ADAPTER_STRUCTURE* adapter, UINT16* id);

// Identification by the JEDEC command: *id (maker << 8 | type, or
// HWX_GENERIC_FLASH_ID when unknown), its row and *size (the row's, or from
// the capacity byte for a row of a family of parts). TRUE when a row names
// the part; FALSE also for NULL arguments.
BOOLEAN _HwxSerialGetFlashIdAndSizeJedec(HWX_ADAPTER_STRUCTURE* adapter, UINT32* size, UINT16* id,
                                         const HWX_FLASH_CHIP_INFORMATION** row);
// Identification by the older commands 0x90, 0xAB and 0x15, in that order:
// the first identifier that a row names, with that row and its size. *id is
// left alone when none does.
BOOLEAN _HwxSerialGetFlashIdAndSizeLegacy(HWX_ADAPTER_STRUCTURE* adapter, UINT32* size, UINT16* id,
                                          const HWX_FLASH_CHIP_INFORMATION** row);
// Identifies the part (JEDEC first, then the older commands) and records it
// in FlashInfo. 0, or 0xC86A200D when no row names it (FlashInfo's
// identifiers then read HWX_GENERIC_FLASH_ID).
HWX_STATUS _HwxSerialGetFlashInformation(HWX_ADAPTER_STRUCTURE* adapter);

// Erases the sectors of [0, length) with opcode, each after a write enable,
// waiting for each. 0; 0xC86A0004 for a length of 0 or a part that stays
// busy; 0xC86A2026 for a sector size of 0.
HWX_STATUS _HwxEraseFlashSectors(HWX_ADAPTER_STRUCTURE* adapter, UINT32 length, UINT8 opcode,
                                 UINT32 sectorSize);
// Slot 133: HwxEraseFlashSectorRange.
HWX_STATUS _HwxSerialEraseFlashRegion(HWX_ADAPTER_HANDLE handle, UINT32 regionOffset,
                                      UINT32 regionSize);
// Slot 132: the part's chip erase, or sector by sector when it has none.
// 0xC86A0004 when the part stays busy.
HWX_STATUS _HwxSerialEraseFlashImage(HWX_ADAPTER_HANDLE handle);

// Programs length bytes of image from flash offset start, which the caller
// has erased: by page programs of up to 256 bytes (Atmel strategy) or by
// auto-address-increment programs of two bytes (SST strategy), waiting for
// the part after each page. 0; 0xC86A200D when the part's size is not known;
// 0xC86A2051 ("Flash write failed") when the part stays busy.
HWX_STATUS _HwxAtmelSerialFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                          UINT32 length, UINT32 start,
                                          HWX_WRITE_FLASH_CALLBACK callback);
HWX_STATUS _HwxSstSerialFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                        UINT32 length, UINT32 start,
                                        HWX_WRITE_FLASH_CALLBACK callback);
