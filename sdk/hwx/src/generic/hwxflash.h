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

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxtypes.h"

// Identifiers a family stores for a part that is not in the table.
constexpr UINT16 HWX_GENERIC_FLASH_ID = 0xFDFD;  // an unknown serial part (row 0)
constexpr UINT16 HWX_SECURED_FLASH_ID = 0xFAFA;  // behind the device's own flash controller

// One row per known serial flash part or family of parts; row 0 is the
// generic part that unknown identifiers get. Identifiers are unique.
extern const std::array<HWX_FLASH_CHIP_INFORMATION, 62> Global_FlashChipTable;

// The row of *flashId: TRUE with it; FALSE with row 0, *flashId then holding
// HWX_GENERIC_FLASH_ID.
BOOLEAN _HwxGetFlashChipInformationById(UINT16* flashId, const HWX_FLASH_CHIP_INFORMATION** row);
// Records an identified serial part in the adapter's FlashInfo: its
// identifier, the row (with size as its FlashSize) and size as the whole
// part's size. UsableFlashSize stays the family's. 1 for NULL arguments.
HWX_STATUS _HwxSerialPopulateFlashInformation(HWX_ADAPTER_STRUCTURE* adapter,
                                              const HWX_FLASH_CHIP_INFORMATION* row, UINT32 size);
// HWX_STATUS_NO_FLASH for the identifiers that mean no flash is fitted (*name NULL);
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
// in FlashInfo. 0, or HWX_STATUS_NO_FLASH when no row names it (FlashInfo's
// identifiers then read HWX_GENERIC_FLASH_ID).
HWX_STATUS _HwxSerialGetFlashInformation(HWX_ADAPTER_STRUCTURE* adapter);

// Erases the sectors of [0, length) with opcode, each after a write enable,
// waiting for each. 0; HWX_STATUS_TIMEOUT for a length of 0 or a part that stays
// busy; HWX_STATUS_FEATURE_NOT_SUPPORTED for a sector size of 0.
HWX_STATUS _HwxEraseFlashSectors(HWX_ADAPTER_STRUCTURE* adapter, UINT32 length, UINT8 opcode,
                                 UINT32 sectorSize);
// Slot 133: HwxEraseFlashSectorRange.
HWX_STATUS _HwxSerialEraseFlashRegion(HWX_ADAPTER_HANDLE handle, UINT32 regionOffset,
                                      UINT32 regionSize);
// Slot 132: the part's chip erase, or sector by sector when it has none.
// HWX_STATUS_TIMEOUT when the part stays busy.
HWX_STATUS _HwxSerialEraseFlashImage(HWX_ADAPTER_HANDLE handle);

// Programs length bytes of image from flash offset start, which the caller
// has erased: by page programs of up to 256 bytes (Atmel strategy) or by
// auto-address-increment programs of two bytes (SST strategy), waiting for
// the part after each page. 0; HWX_STATUS_NO_FLASH when the part's size is not known;
// 0xC86A2051 ("Flash write failed") when the part stays busy.
HWX_STATUS _HwxAtmelSerialFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                          UINT32 length, UINT32 start,
                                          HWX_WRITE_FLASH_CALLBACK callback);
HWX_STATUS _HwxSstSerialFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                        UINT32 length, UINT32 start,
                                        HWX_WRITE_FLASH_CALLBACK callback);

// The image writes' program commands, byte by byte. Atmel strategy: the
// first selects the part and sends the page program with its address and
// first byte, each next one sends a further byte of the page; the caller
// deselects the part. SST strategy: one auto-address-increment command of
// two bytes each, the first with its address, each followed by the part's
// 21 microseconds. The caller enables writes before and, for the SST
// strategy, disables them after. 0, or 0xC86A2001 for an invalid handle.
HWX_STATUS _HwxAtmelSerialWriteFlashFirst8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS _HwxAtmelSerialWriteFlashNext8(HWX_ADAPTER_HANDLE Handle, UINT8 Data);
HWX_STATUS _HwxSstSerialWriteFlashFirst8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 First,
                                         UINT8 Second);
HWX_STATUS _HwxSstSerialWriteFlashNext8(HWX_ADAPTER_HANDLE Handle, UINT8 First, UINT8 Second);

// Write access for a change made outside the serial engine (through the
// flash window): a part that powers up write-protected and is protected now
// is unprotected, each step in a transaction of its own; the protection
// found is put back when the change is done.
class HwxSerialFlashWriteAccess {
 public:
  explicit HwxSerialFlashWriteAccess(HWX_ADAPTER_STRUCTURE* adapter);
  ~HwxSerialFlashWriteAccess();
  HwxSerialFlashWriteAccess(const HwxSerialFlashWriteAccess&) = delete;
  HwxSerialFlashWriteAccess& operator=(const HwxSerialFlashWriteAccess&) = delete;

 private:
  HWX_ADAPTER_STRUCTURE* adapter_;
  UINT8 found_ = 0;  // the protection found
};

// The serial lines held for a whole operation of several transactions:
// taken once by take (which leaves them idle), given back by give at the
// end of the scope. While they are held the engine's hooks are suspended,
// so that its transactions run on these lines instead of giving them back
// in between. When take fails nothing else is done and status() says why.
class HwxHeldFlashLines {
 public:
  using Take = HWX_STATUS (*)(HWX_ADAPTER_STRUCTURE* adapter);
  using Give = void (*)(HWX_ADAPTER_STRUCTURE* adapter);

  HwxHeldFlashLines(HWX_ADAPTER_STRUCTURE* adapter, Take take, Give give);
  ~HwxHeldFlashLines();
  HwxHeldFlashLines(const HwxHeldFlashLines&) = delete;
  HwxHeldFlashLines& operator=(const HwxHeldFlashLines&) = delete;

  HWX_STATUS status() const { return status_; }

 private:
  HWX_ADAPTER_STRUCTURE* adapter_;
  Give give_;
  HWX_STATUS status_;
  HWX_ENABLE_SERIAL_FLASH_INTERFACE enable_ = nullptr;
  HWX_DISABLE_SERIAL_FLASH_INTERFACE disable_ = nullptr;
};

// A sector of a part behind a controller that erases a sector and writes
// a few bytes per transaction: the sector erased, then written a transfer
// at a time from Buffer, which holds at least SectorBytes. The first
// failure ends it with its status.
struct HwxSectorTransactions {
  HWX_STATUS (*Erase)(HWX_ADAPTER_HANDLE handle, UINT32 sector);
  HWX_STATUS (*Write)(HWX_ADAPTER_HANDLE handle, UINT32 offset, const UINT8* bytes, UINT32 count);
  UINT32 SectorBytes;
  UINT32 TransferBytes;
};
HWX_STATUS HwxWriteSectorByTransactions(HWX_ADAPTER_HANDLE Handle,
                                        const HwxSectorTransactions& Controller, UINT32 Sector,
                                        const UINT8* Buffer, UINT32 Length);

// An engine operation on lines held for its whole run; an invalid handle
// gets the operation's own answer.
template <auto Operation, HwxHeldFlashLines::Take TakeLines, HwxHeldFlashLines::Give GiveLines,
          typename... Args>
HWX_STATUS _HwxWithHeldFlashLines(HWX_ADAPTER_HANDLE handle, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Operation(handle, args...);
  const HwxHeldFlashLines lines(handle, TakeLines, GiveLines);
  if (lines.status() != HWX_STATUS_SUCCESS) return lines.status();
  return Operation(handle, args...);
}

// Compares count written bytes with what the flash holds from offset on: 0,
// or 0xC86A2051 ("Flash write failed") with the verified write's trace of
// the first flash offset that differs.
HWX_STATUS _HwxCompareWrittenFlash(const UINT8* written, const UINT8* stored, UINT32 count,
                                   UINT32 offset);

// Progress of a long flash operation, when the caller asked for it.
inline void _HwxReportFlashProgress(HWX_WRITE_FLASH_CALLBACK callback, UINT64 percent) {
  if (callback != nullptr) callback(static_cast<UINT32>(percent));
}

// ---------------------------------------------------------------------------
// Verified byte writes through the flash window, for serial parts whose
// window is writable: each byte is written between the family's write
// enable and disable and read back, up to 25 times. The window takes the
// bytes of [Start, Start + Length) that lie inside the flash size; the rest
// is the caller's. 0; the size query's status; 1 for a missing image;
// 0xC86A2051 ("Flash write failed") for a byte that does not take.

// Through the family's byte slots.
HWX_STATUS _HwxSerialFlashUsingBarsWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                              UINT32 length, UINT32 start,
                                              HWX_WRITE_FLASH_CALLBACK callback);
// Straight through the window in write ownership, given up for 5 ms every
// 4 KB: 1 also for an unmapped flash; an ownership failure is the answer.
HWX_STATUS _HwxSerialFlashUsingBarsWriteImageWithSemaphore(HWX_ADAPTER_HANDLE handle,
                                                           const UINT8* image, UINT32 length,
                                                           UINT32 start,
                                                           HWX_WRITE_FLASH_CALLBACK callback);

// ---------------------------------------------------------------------------
// Parallel (JEDEC-command) parts: identification, erase and programming
// through the family's byte slots and write-enable slots.

// How a parallel part is programmed; a part that is none of these is
// programmed by the verified image write of a serial part.
enum class HwxParallelProgramming {
  kVerifyCommand,  // program and program-verify commands; erased by the two-byte command
  kTogglePolling,  // byte program, bit 6 toggling while busy
  kPage,           // a page per program command
};

struct HwxParallelFlashPart {
  UINT16 Id;
  HwxParallelProgramming Method;
  UINT32 PageBytes;  // page programming: the page; 0 otherwise
};

inline constexpr std::array<HwxParallelFlashPart, 24> kHwxParallelFlashParts = {{
    {0x012A, HwxParallelProgramming::kVerifyCommand, 0},
    {0x2002, HwxParallelProgramming::kVerifyCommand, 0},
    {0x31B4, HwxParallelProgramming::kVerifyCommand, 0},
    {0x31B8, HwxParallelProgramming::kVerifyCommand, 0},
    {0x31B9, HwxParallelProgramming::kVerifyCommand, 0},
    {0x31BD, HwxParallelProgramming::kVerifyCommand, 0},
    {0x89B4, HwxParallelProgramming::kVerifyCommand, 0},
    {0x89BD, HwxParallelProgramming::kVerifyCommand, 0},
    {0x1F03, HwxParallelProgramming::kTogglePolling, 0},
    {0x1F05, HwxParallelProgramming::kTogglePolling, 0},
    {0x1F07, HwxParallelProgramming::kTogglePolling, 0},
    {0x1F13, HwxParallelProgramming::kTogglePolling, 0},
    {0x1F17, HwxParallelProgramming::kTogglePolling, 0},
    {0x1F3D, HwxParallelProgramming::kTogglePolling, 0},
    {0x2027, HwxParallelProgramming::kTogglePolling, 0},
    {0xBFB4, HwxParallelProgramming::kTogglePolling, 0},
    {0xBFD4, HwxParallelProgramming::kTogglePolling, 0},
    {0xBFD5, HwxParallelProgramming::kTogglePolling, 0},
    {0xBFD6, HwxParallelProgramming::kTogglePolling, 0},
    {0xBFD7, HwxParallelProgramming::kTogglePolling, 0},
    {0x1F35, HwxParallelProgramming::kPage, 128},
    {0x1FBA, HwxParallelProgramming::kPage, 256},
    {0x1FDC, HwxParallelProgramming::kPage, 64},
    {0xBF3D, HwxParallelProgramming::kPage, 128},
}};

// The row of a parallel part, or NULL.
const HwxParallelFlashPart* _HwxFindParallelFlashPart(UINT16 id);

struct HwxParallelFlashSize {
  UINT16 Id;
  UINT32 Bytes;
};

inline constexpr std::array<HwxParallelFlashSize, 25> kHwxParallelFlashSizes = {{
    {0x1FDC, 0x8000},   {0x31B9, 0x8000},  {0x1F03, 0x10000}, {0x1F3D, 0x10000},
    {0x2002, 0x10000},  {0x2027, 0x10000}, {0x31B8, 0x10000}, {0xBF3D, 0x10000},
    {0xBFB4, 0x10000},  {0xBFD4, 0x10000}, {0x1F05, 0x20000}, {0x1F17, 0x20000},
    {0x1F35, 0x20000},  {0x31B4, 0x20000}, {0x89B4, 0x20000}, {0xBFD5, 0x20000},
    {0x012A, 0x40000},  {0x1F07, 0x40000}, {0x1FBA, 0x40000}, {0x31BD, 0x40000},
    {0x89BD, 0x40000},  {0xBFD6, 0x40000}, {0x1F13, 0x80000}, {0xBFD7, 0x80000},
    {0xEF40, 0xFA0000},  // not 16 MB: the size this part is used at
}};

// The identification command: *Id = maker << 8 | device, *Size from the
// size table. 0; 1 for NULL outputs; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle.
HWX_STATUS _HwxGetFlashIdAndSize(HWX_ADAPTER_HANDLE handle, UINT32* size, UINT16* id);
// A parallel part's size in bytes; 0 (traced) for an unknown identifier.
UINT32 _HwxGetFlashSizeById(UINT16 id);
// TRUE when some byte below UsableFlashSize is not 0xFF (or cannot be read),
// and for an invalid handle.
BOOLEAN _HwxCheckFlashFilled(HWX_ADAPTER_HANDLE handle);
// Waits until bit 6 of byte 0 reads the same twice: 0, or HWX_STATUS_FLASH_WRITE_FAILED after
// 1,000 pairs of reads.
HWX_STATUS _HwxFlashWaitBit6Toggle(HWX_ADAPTER_STRUCTURE* adapter);
// The chip erase of the JEDEC command set, waited for by the toggle bit (a
// toggle that does not stop has every byte checked instead): 0, HWX_STATUS_FLASH_WRITE_FAILED.
HWX_STATUS _HwxSixByteCommandErase(HWX_ADAPTER_HANDLE handle);
// The erase and erase-verify commands of the other command set, up to ten
// times: 0, or 0xC86A8002 ("IO Failure").
HWX_STATUS _HwxTwoByteCommandErase(HWX_ADAPTER_HANDLE handle);
// The three programming methods of an erased part, from offset 0: 0, or
// HWX_STATUS_FLASH_WRITE_FAILED for a byte or page that does not take.
HWX_STATUS _HwxNonPollingFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                         UINT32 length, HWX_WRITE_FLASH_CALLBACK callback);
HWX_STATUS _HwxPollingFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                      HWX_WRITE_FLASH_CALLBACK callback);
HWX_STATUS _HwxPageFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                   HWX_WRITE_FLASH_CALLBACK callback);

// ---------------------------------------------------------------------------
// The generic write engine's inner steps and the slots it offers families.

// Programs a serial part's image at start: through the window (with flash
// ownership when the family has it), and by the chip's bit-banged strategy
// for what the window does not reach or when it fails; what the serial
// strategy programs is read back. 0; 0x086A200E ("Flash ID is unknown") for a
// part that is not serial or has no bit-banged write; HWX_STATUS_NO_FLASH;
// HWX_STATUS_FLASH_WRITE_FAILED.
HWX_STATUS _HwxWriteFlashVerifiedImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                       UINT32 start, HWX_WRITE_FLASH_CALLBACK callback);
// Compares Image with the flash from StartingOffset plus the family's start
// offset to the end of the image: through the byte slot inside the window,
// by the serial read past it. 0; HWX_STATUS_FLASH_TOO_SMALL for an image larger than the
// part; 0xC86A2010 ("Flash image is bad") or 0xC86A2052 ("Flash read failed")
// with the offset in *FailOffset; HWX_STATUS_RESOURCE_ALLOCATION_FAILED; an ownership failure.
HWX_STATUS _HwxVerifyFlash(HWX_ADAPTER_HANDLE handle, UINT32 StartingOffset, UINT8* Image,
                           UINT32 Length, UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK callback);
// Compares one module of a combined image with the module in flash.
// 1 for missing arguments; HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE for a module the device lacks;
// HWX_STATUS_FLASH_REGION_EMPTY for a module the image lacks; HWX_STATUS_EEPROM_SIZE_INCORRECT when
// the sizes differ; HWX_STATUS_FLASH_IMAGE_BAD with *FailOffset at the first difference.
HWX_STATUS _HwxGenericVerifyNvmModule(HWX_ADAPTER_HANDLE handle, UINT8* Image, UINT32 Length,
                                      HWX_FLASH_MODULES Module, UINT32* FailOffset,
                                      HWX_WRITE_FLASH_CALLBACK callback);
// A region erase for adapters that have none: always HWX_STATUS_TIMEOUT.
HWX_STATUS _HwxGenericEraseFlashRegion(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 size);

// ---------------------------------------------------------------------------
// The hardware flash sequencer (FlashInfo.FlswFlashOffsets: control, data and
// count registers). The flash size is HwxGetFlashSize's. Data writes and
// sector erases take flash write ownership per burst or 16 KB chunk and end
// with its failure (HWX_STATUS_NOT_IMPLEMENTED, no ownership operation, lets them go on).

// Slots 127 and 128: a sequencer needs no write enable; 0.
HWX_STATUS _HwxFlswFlashWriteEnable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFlswFlashWriteDisable(HWX_ADAPTER_HANDLE Handle);
// The bytes of the next command: 0, or 1 above 4,095.
HWX_STATUS _HwxSetFlswFlashBurstCounter(HWX_ADAPTER_HANDLE Handle, UINT32 ByteCount);
// Opcode (in bits 27..24) | Address (24 bits) to the control register: 0
// when the hardware accepted it; 1 for bits outside those fields or a
// rejected command (traced).
HWX_STATUS _HwxWriteFlswFlashCommand(HWX_ADAPTER_HANDLE Handle, UINT32 Opcode, UINT32 Address);
// Polls the control register until the sequencer is idle and done, up to
// 10,000,000 times 1 microsecond apart: 0, or HWX_STATUS_TIMEOUT. *Flag (when given)
// tells whether bit 31 was set with bit 29 clear at the last read.
HWX_STATUS _HwxGetFlswFlashOperationDone(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Flag);
// Length bytes of Data (taken as 32-bit words, least significant byte
// first) at Offset: whole words in bursts of up to 64, then the last one to
// three bytes through the byte-write slot. 1 for a range past the flash.
HWX_STATUS _HwxFlswWriteFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length,
                                  const UINT8* Data, HWX_WRITE_FLASH_CALLBACK Callback);
// Slot 138: erases the region (HwxEraseFlashRegion), then writes it.
// HWX_STATUS_FLASH_IMAGE_BAD for a missing or empty image or one that does not fit.
HWX_STATUS _HwxFlswWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback);
// Length bytes (a multiple of 4) from Offset in bursts of up to 1,023 words,
// without ownership. 1 for another length or a range past the flash.
HWX_STATUS _HwxFlswReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length,
                                 UINT8* Buffer, HWX_WRITE_FLASH_CALLBACK Callback);
// Slot 125: *Size bytes from offset 0 when Buffer holds the flash; otherwise
// HWX_STATUS_NOT_ENOUGH_SPACE with the flash size in *Size.
HWX_STATUS _HwxFlswReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* Size,
                                  HWX_WRITE_FLASH_CALLBACK Callback);
// One access of Width (1 to 4) bytes at Offset, the value in the low bits.
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle; 1 for a range past the flash (traced) or
// another width.
HWX_STATUS _HwxFlswReadData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Width, UINT32* Value);
HWX_STATUS _HwxFlswWriteData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Width, UINT32 Value);
