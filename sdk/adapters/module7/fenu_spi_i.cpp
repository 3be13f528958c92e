// The 100G family's direct flash path: in unprotected and blank mode the
// library drives the serial flash through the device's flash controller
// (reads of up to 64 bytes, 64-byte programming, 4 KB sector erase), and
// sees the flash through a window in the register BAR.
#include "module7/fenu_spi_i.h"

#include <algorithm>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmemory.h"
#include "hwxflash.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_flash_i.h"
#include "module7/fenu_mac_i.h"
#include "module7/fenu_nvm.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"

namespace {

constexpr UINT32 kAreaFlash = HWX_DEBUG_MASK_FLASH;
constexpr UINT32 kAreaWindow = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kSector = 4096;
constexpr UINT32 kLargestTransfer = 64;
constexpr UINT32 kEraseCount = 16;
constexpr UINT32 kDefaultBusyMs = 500;
constexpr UINT32 kDefaultBusyStepMs = 10;
constexpr UINT32 kTransferBusyStepMs = 1;
constexpr UINT32 kFlashWindowOffset = 0x1000000;
constexpr UINT32 kFlashWindowBytes = 0x1000000;
constexpr UINT16 kSpiFlashId = 0xFAFA;
constexpr UINT32 kFirstProbeStep = 0x400000;
// The step halves after each probe, so the eleventh uses 0x400000 / 1024 = 0x1000, exactly one
// sector. Changing the first step or this count breaks the final rounding in
// _HwxFenuSpiDiscoverFlashSize.
constexpr UINT32 kProbes = 11;
constexpr UINT32 kBlankCheckBytes = 10;
constexpr UINT32 kWriteTries = 4;
// A multiple of 4, so the dword-stepped loop in ProgramImage lands on it exactly.
constexpr UINT32 kProgressStep = 10000;
// This and the next constant are bits of the Flags argument of _HwxFenuSpiWriteFlashImageEx and
// may be combined.
constexpr UINT32 kNoErase = 0x1;
constexpr UINT32 kNoMacsNoChecksum = 0x2;
constexpr UINT32 kChecksumBytes = 4096;
// Shadow RAM positions are word numbers while flash reads take bytes: word 0x4E is byte 0x9C of
// the bank.
constexpr UINT32 kImmediateFieldsByte = 2 * FENU_SR_IMMEDIATE_FIELDS_PTR;
constexpr UINT32 kMacBytes = 6;

fenu_hw* Hw(HWX_ADAPTER_HANDLE handle) { return _HwxFenuHw(handle); }

}  // namespace

// Returns TRUE when the busy bit is still set after the last read, so FALSE means that the
// controller can take a command. Zero for both times selects 500 ms in 10 ms steps. The number of
// pauses is rounded up: 25 ms in steps of 10 gives three pauses and four reads.
BOOLEAN _HwxFenuSpiIsFlashBusy(HWX_ADAPTER_HANDLE Handle, UINT32 TimeoutMs, UINT32 DelayMs) {
  if (TimeoutMs == 0 && DelayMs == 0) {
    TimeoutMs = kDefaultBusyMs;
    DelayMs = kDefaultBusyStepMs;
  }
  // A read, then one after each pause until the pauses reach the time-out
  // (no pause: the one read).
  const UINT32 reads = DelayMs == 0 ? 1 : (TimeoutMs + DelayMs - 1) / DelayMs + 1;
  // The poll succeeds once the busy bit reads 0, hence the negation.
  return !fenu_poll_reg(Hw(Handle), FENU_SPI_CONTROL, FENU_SPI_BUSY, 0,
                        {reads, _HwxMilliseconds(DelayMs), HwxPollOrder::kWaitBetween});
}

namespace {

// The controller's data registers move whole dwords, so the size must be a multiple of 4 and at
// most 64. Zero passes this test.
bool TransferSizeBad(UINT32 bytes) { return bytes > kLargestTransfer || bytes % 4 != 0; }

// Command, address and count, then the start word.
void Start(fenu_hw* hw, UINT32 command, UINT32 offset, UINT32 count, UINT32 start) {
  // The start word must come last, since it launches the operation with whatever the three
  // registers before it hold.
  fenu_wr32(hw, FENU_SPI_COMMAND, command);
  fenu_wr32(hw, FENU_SPI_ADDRESS, offset);
  fenu_wr32(hw, FENU_SPI_COUNT, count & 0xFF);
  fenu_wr32(hw, FENU_SPI_CONTROL, start);
}

// The operation's end: still busy, or the status's error bits, each with
// its text.
struct EndTexts {
  // Each text may use the flash offset as its one format argument. A null mismatch text turns that
  // check off, as the erase does.
  const char* busy;
  const char* mismatch;
  const char* error;
};

// Waits for the operation to finish and turns its outcome into true or false, logging at most one
// text. The status register is read only once the controller is idle, because it describes a
// completed operation.
bool Ended(HWX_ADAPTER_HANDLE handle, UINT32 step_ms, const EndTexts& texts, UINT32 offset) {
  const char* failure = nullptr;
  if (_HwxFenuSpiIsFlashBusy(handle, kDefaultBusyMs, step_ms)) {
    failure = texts.busy;
  } else {
    const UINT32 status = fenu_rd32(Hw(handle), FENU_SPI_STATUS);
    // The size mismatch is tested before the general error, so that the more specific text wins
    // when both bits are set.
    if (texts.mismatch != nullptr && (status & FENU_SPI_SIZE_MISMATCH) != 0)
      failure = texts.mismatch;
    else if ((status & FENU_SPI_ERROR) != 0)
      failure = texts.error;
  }
  if (failure != nullptr) HwxMaskedDebugPrint(kAreaFlash, failure, offset);
  return failure == nullptr;
}

}  // namespace

// Runs one controller read: wait for idle, start, wait for the end, then collect the data. The
// buffer is written only after the operation has ended without error, so a failed read leaves it
// as it was. Larger ranges must be split by the caller into pieces of at most 64 bytes.
HWX_STATUS _HwxFenuSpiReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Buffer,
                                UINT32 Bytes) {
  if (Buffer == nullptr || TransferSizeBad(Bytes)) return HWX_STATUS_INVALID_PARAMETER;
  // The command registers must not be rewritten while an earlier operation runs, so a busy
  // controller ends the call before anything is touched.
  if (_HwxFenuSpiIsFlashBusy(Handle, kDefaultBusyMs, kTransferBusyStepMs)) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Flash is busy. Read did not succeed.\n");
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  fenu_hw* hw = Hw(Handle);
  // The start word carries the dword count as well: 64 bytes are 16 dwords, giving 0x80000003 | 16
  // << 8 = 0x80001003.
  Start(hw, FENU_SPI_CMD_READ, Offset, Bytes,
        FENU_SPI_START_READ | (Bytes / 4) << FENU_SPI_START_DWORDS_SHIFT);
  static constexpr EndTexts kTexts = {
      "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n",
      "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n",
      "ERROR: Read flash dword failed (Offset: 0x%X).\n"};
  if (!Ended(Handle, kTransferBusyStepMs, kTexts, Offset)) return HWX_STATUS_FLASH_READ_FAILED;
  // The same register is read for each dword; the reads must therefore stay in order and match the
  // count given at the start.
  for (UINT32 byte = 0; byte < Bytes; byte += 4) {
    const UINT32 dword = fenu_rd32(hw, FENU_SPI_DATA_OUT);
    // Copying bytes puts no alignment demand on the caller's buffer.
    std::copy_n(reinterpret_cast<const UINT8*>(&dword), 4, Buffer + byte);
  }
  return HWX_STATUS_SUCCESS;
}

// Programs up to 64 bytes and does no erase of its own. On NOR-type serial flash programming can
// only turn ones into zeros, so the target must already be erased; _HwxFenuSpiWriteFlashSector
// pairs this function with the sector erase for that reason.
HWX_STATUS _HwxFenuSpiWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, const UINT8* Data,
                                 UINT32 Bytes) {
  if (Data == nullptr || TransferSizeBad(Bytes)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kAreaFlash, "Write flash: offset 0x%X, size %dB.\n", Offset, Bytes);
  if (_HwxFenuSpiIsFlashBusy(Handle, kDefaultBusyMs, kTransferBusyStepMs)) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Write flash not started - flash is busy.\n");
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  fenu_hw* hw = Hw(Handle);
  // The set-up is written out here rather than through Start because the data has to go in between
  // the count and the start word.
  fenu_wr32(hw, FENU_SPI_COMMAND, FENU_SPI_CMD_PROGRAM);
  fenu_wr32(hw, FENU_SPI_ADDRESS, Offset);
  fenu_wr32(hw, FENU_SPI_COUNT, Bytes);
  // Every dword goes to the one data register, in ascending order, before the operation is
  // started.
  for (UINT32 byte = 0; byte < Bytes; byte += 4) {
    UINT32 dword = 0;
    std::copy_n(Data + byte, 4, reinterpret_cast<UINT8*>(&dword));
    fenu_wr32(hw, FENU_SPI_DATA_IN, dword);
  }
  fenu_wr32(hw, FENU_SPI_CONTROL, FENU_SPI_START_WRITE);
  static constexpr EndTexts kTexts = {"ERROR: Write flash failed - flash is busy.\n",
                                      "ERROR: Write flash failed - expected data size mismatch.\n",
                                      "ERROR: Write flash failed - error on SPI.\n"};
  return Ended(Handle, kTransferBusyStepMs, kTexts, Offset) ? HWX_STATUS_SUCCESS
                                                            : HWX_STATUS_FLASH_READ_FAILED;
}

// The value's bytes go to flash in the host's memory order, low byte first on a little-endian
// machine.
HWX_STATUS _HwxFenuSpiWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  return _HwxFenuSpiWriteFlash(Handle, Offset, reinterpret_cast<const UINT8*>(&Value),
                               sizeof Value);
}

namespace {

// Shared body of the 8, 16 and 32-bit reads: one whole dword is fetched from the offset and its
// low part kept. With flash bytes 34 12 78 56 the results are 0x34, 0x1234 and 0x56781234.
template <typename T>
HWX_STATUS ReadLow(HWX_ADAPTER_HANDLE handle, UINT32 offset, T* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Starts at zero because a failed read leaves it alone: the caller then gets 0 in the value
  // along with the error status.
  UINT32 dword = 0;
  const HWX_STATUS status =
      _HwxFenuSpiReadFlash(handle, offset, reinterpret_cast<UINT8*>(&dword), sizeof dword);
  *value = static_cast<T>(dword);
  return status;
}

}  // namespace

HWX_STATUS _HwxFenuSpiReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return ReadLow(Handle, ByteIndex, Value);
}

HWX_STATUS _HwxFenuSpiReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return ReadLow(Handle, ByteIndex, Value);
}

HWX_STATUS _HwxFenuSpiReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return ReadLow(Handle, ByteIndex, Value);
}

// Finds the flash's end by binary search, taking a successful read as inside the flash and any
// failed one as past its end. On a 4 MB flash the probe at 0x400000 fails, the one at 0x200000
// answers, and the following ones climb to 0x3FF000. The search can report at most 8 MB, and its
// status is success whatever size comes out.
HWX_STATUS _HwxFenuSpiDiscoverFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  UINT32 size = 0;
  UINT32 step = kFirstProbeStep;
  bool answered = true;
  for (UINT32 probe = 0; probe < kProbes; ++probe, step /= 2) {
    // Moves up after an answer and down after a failure, by half the previous distance.
    size = answered ? size + step : size - step;
    UINT32 dword = 0;
    answered = _HwxFenuSpiReadFlash(Handle, size, reinterpret_cast<UINT8*>(&dword),
                                    sizeof dword) == HWX_STATUS_SUCCESS;
  }
  // If the last probe answered, it hit the final sector, so the size is one sector more: 0x3FF000
  // becomes 0x400000. If it failed, its address is itself the end. A failure at 0x1000 means that
  // no probe ever answered, which is reported as size 0.
  if (answered)
    size += kSector;
  else if (size == kSector)
    size = 0;
  HwxMaskedDebugPrint(kAreaFlash, "Estimated flash size: 0x%X\n", size);
  *Size = size;
  return HWX_STATUS_SUCCESS;
}

namespace {

// Maps UsableFlashSize bytes, so that field and FlashAddress must be set before the call.
HWX_STATUS MapWindow(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
  UINT32 length = flash.UsableFlashSize;
  return HwxMmapAddress(&flash.MappedFlashAddress, flash.FlashAddress, &length);
}

}  // namespace

// Returns the usable size, which the window may limit below the real one. In debug mode the first
// call measures the flash and rebuilds the mapping to fit; later calls return the stored value.
HWX_STATUS _HwxFenuSpiGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(Handle);
  HWX_FLASH_INFORMATION& flash = Handle->FlashInfo;
  // The valid flag limits the probing to one run, since each run issues eleven flash reads and can
  // replace the mapping.
  if (fenu->IsDebugModeOn && !fenu->IsDebugModeFlashSizeValid) {
    _HwxFenuSpiDiscoverFlashSize(Handle, &flash.ActualFlashSize);
    HwxMaskedDebugPrint(kAreaFlash, "Flash size updated to: 0x%X (debug mode ON).\n",
                        flash.ActualFlashSize);
    fenu->IsDebugModeFlashSizeValid = TRUE;
    // The old mapping has to go while UsableFlashSize still holds the length it was made with; the
    // new size is stored only afterwards. Clearing the pointer keeps the stale address from being
    // used or unmapped again.
    if (flash.MappedFlashAddress != nullptr) {
      HwxUnmapAddress(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);
      flash.MappedFlashAddress = nullptr;
    }
    flash.UsableFlashSize = flash.ActualFlashSize;
    // Without a window address or with a size of zero there is nothing to map. The size is still
    // reported, because the controller path does not depend on the window.
    if (flash.FlashAddress != 0 && flash.UsableFlashSize != 0 && MapWindow(Handle) == HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kAreaFlash, "%s: Flash was re-mapped.\n", __func__);
  }
  *Size = flash.UsableFlashSize;
  HwxMaskedDebugPrint(kAreaFlash, "Usable flash size: 0x%X\n", *Size);
  return HWX_STATUS_SUCCESS;
}

// Records where the flash window lies in physical memory, without mapping it. It has to run before
// _HwxFenuMapAndIdFlash, which takes address 0 as the sign that the flash is not exposed.
HWX_STATUS _HwxFenuStoreFlashAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", __func__);
  HWX_FLASH_INFORMATION& flash = Adapter->FlashInfo;
  if ((fenu_rd32(Hw(Adapter), FENU_FLASH_WINDOW_CONTROL) & FENU_FLASH_WINDOW_ON) != 0) {
    // The window begins 16 MB into the BAR, above the register area.
    flash.FlashAddress = Adapter->HardwarePhysicalAddress + kFlashWindowOffset;
    HwxMaskedDebugPrint(kAreaFlash, "Flash Physical Address: %08X'%08X\n",
                        static_cast<UINT32>(flash.FlashAddress >> 32),
                        static_cast<UINT32>(flash.FlashAddress));
  } else {
    flash.FlashAddress = 0;
    HwxMaskedDebugPrint(kAreaWindow,
                        "Flash Physical Address: 00000000'00000000 - we are in Protected Flash "
                        "mode and Flash is not exposed via BAR0/1.\n");
  }
  return HWX_STATUS_SUCCESS;
}

// Fills in the flash's ID and sizes, then maps the window. An existing mapping is kept and makes
// the call a no-op. The ID and size are stored before the address check, so they are available
// even when HWX_STATUS_NO_FLASH is returned.
HWX_STATUS _HwxFenuMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", __func__);
  HWX_FLASH_INFORMATION& flash = Adapter->FlashInfo;
  if (flash.MappedFlashAddress != nullptr) return HWX_STATUS_SUCCESS;
  // A blank NVM has its size measured by probing; otherwise ActualFlashSize is used as already
  // stored.
  if (Hw(Adapter)->nvm.blank_nvm_mode) _HwxFenuSpiDiscoverFlashSize(Adapter, &flash.ActualFlashSize);
  flash.FlashId = kSpiFlashId;
  flash.FlashChipInfo.FlashId = kSpiFlashId;
  flash.UsableFlashSize = flash.ActualFlashSize;
  HwxMaskedDebugPrint(kAreaFlash, "Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n",
                      flash.FlashId, flash.ActualFlashSize);
  if (flash.FlashAddress == 0) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Flash was not mapped, as it is not exposed on BAR0/1.\n");
    return HWX_STATUS_NO_FLASH;
  }
  // The mapping may not exceed the 16 MB window. A larger flash keeps its real size in
  // ActualFlashSize and only the usable size is cut; an unknown size of 0 sets both to 16 MB.
  if (flash.ActualFlashSize == 0 || flash.ActualFlashSize > kFlashWindowBytes) {
    if (flash.ActualFlashSize == 0) flash.ActualFlashSize = kFlashWindowBytes;
    flash.UsableFlashSize = kFlashWindowBytes;
    HwxMaskedDebugPrint(kAreaFlash,
                        "Physical Flash size is larger than NVM setting or we could not read the "
                        "real Flash size - setting flash size to 0x%08X (Flash BAR size).\n",
                        flash.UsableFlashSize);
  }
  const HWX_STATUS status = MapWindow(Adapter);
  HwxMaskedDebugPrint(kAreaFlash, status == HWX_STATUS_SUCCESS ? "Flash was mapped.\n"
                                                               : "ERROR: Flash mapping failed.\n");
  return status;
}

namespace {

HWX_STATUS FlashSize(HWX_ADAPTER_HANDLE handle, UINT32* size) {
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, size);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kAreaFlash, "ERROR: Get flash size failed.\n");
  return status;
}

}  // namespace

// Erases one 4 KB sector, given by its number and not by a byte offset. The sector is checked
// against the flash size before the controller is touched.
HWX_STATUS _HwxFenuSpiEraseFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 Sector) {
  UINT32 size = 0;
  HWX_STATUS status = FlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Multiplied in 64 bits so that a huge sector number cannot wrap to a small offset and erase the
  // wrong place: sector 0x100000 gives 0x100000000, which the check refuses, where 32 bits would
  // give 0.
  const UINT64 offset = UINT64{Sector} * kSector;
  if (offset >= size) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Offset out of flash size.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (_HwxFenuSpiIsFlashBusy(Handle, kDefaultBusyMs, kDefaultBusyStepMs)) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Flash is busy. Erase did not succeed.\n");
    return HWX_STATUS_FLASH_ERASE_FAILED;
  }
  Start(Hw(Handle), FENU_SPI_CMD_ERASE, static_cast<UINT32>(offset), kEraseCount,
        FENU_SPI_START_WRITE);
  // An erase transfers no data, so it has no mismatch text.
  static constexpr EndTexts kTexts = {
      "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n", nullptr,
      "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n"};
  return Ended(Handle, kDefaultBusyStepMs, kTexts, static_cast<UINT32>(offset))
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_FLASH_ERASE_FAILED;
}

// Length is both input and output: it must offer at least 4096 bytes and is set to 4096
// afterwards, even when a read failed. The status alone tells whether the buffer holds the
// complete sector.
HWX_STATUS _HwxFenuSpiReadFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 Sector, UINT8* Buffer,
                                      UINT32* Length) {
  if (Buffer == nullptr || Length == nullptr) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Invalid argument\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (*Length < kSector) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: buffer too small\n");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Reads byte by byte and stops at the first error, leaving the bytes before it in the buffer.
  for (UINT32 byte = 0; byte < kSector && status == HWX_STATUS_SUCCESS; ++byte) {
    status = hwxdev::HwxReadFlash8(Handle, Sector * kSector + byte, Buffer + byte);
    if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kAreaFlash, "ERROR: flash read failed");
  }
  *Length = kSector;
  return status;
}

HWX_STATUS _HwxFenuSpiWriteFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 Sector,
                                       const UINT8* Buffer, UINT32 Length) {
  // The erase and program steps with their unit sizes, 4096 and 64 bytes, for the common sector
  // writer. The sizes have to agree with what the two functions accept.
  static constexpr HwxSectorTransactions kController = {
      _HwxFenuSpiEraseFlashSector, _HwxFenuSpiWriteFlash, kSector, kLargestTransfer};
  return HwxWriteSectorByTransactions(Handle, kController, Sector, Buffer, Length);
}

// Erases sector by sector and stops at the first failure, which leaves the sectors before it
// erased. The closing log line appears in either case, so the result is in the status.
HWX_STATUS _HwxFenuSpiEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  UINT32 size = 0;
  HWX_STATUS status = FlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(kAreaFlash, "Flash erase started.\n");
  // A remainder smaller than a sector at the end of the flash is not erased.
  for (UINT32 sector = 0; sector < size / kSector && status == HWX_STATUS_SUCCESS; ++sector)
    status = _HwxFenuSpiEraseFlashSector(Handle, sector);
  HwxMaskedDebugPrint(kAreaFlash, "Flash erase done.\n");
  return status;
}

namespace {

// Bytes placed into copies of the flash's sectors: a sector is read before
// its first byte is placed and written back when the bytes move on to
// another sector, or at the end.
class SectorEdit {
 public:
  // The copy keeps its 4096 bytes for the object's lifetime, so Enter can refill it in place.
  // There is no write-back on destruction: the caller must call Finish, and returning early drops
  // the pending changes.
  explicit SectorEdit(HWX_ADAPTER_HANDLE handle) : handle_(handle), copy_(kSector) {}

  // Changes the copy only. The caller follows up with MarkChanged, without which Finish writes
  // nothing.
  HWX_STATUS Place(UINT32 offset, UINT8 value) {
    HWX_STATUS status = Enter(offset / kSector);
    if (status == HWX_STATUS_SUCCESS) copy_[offset % kSector] = value;
    return status;
  }
  // The byte at the offset, as the copy holds it.
  HWX_STATUS Byte(UINT32 offset, UINT8* value) {
    // Loading the byte's sector may first write back the previous one, so even a read can fail
    // with a write error.
    const HWX_STATUS status = Enter(offset / kSector);
    *value = copy_[offset % kSector];
    return status;
  }
  HWX_STATUS Finish() {
    // With nothing changed the flash is left alone, which makes Finish free of cost after plain
    // reads and harmless when repeated.
    if (!dirty_) return HWX_STATUS_SUCCESS;
    // Cleared before the write, so a failed write is reported once and not tried again by a later
    // call.
    dirty_ = false;
    const HWX_STATUS status = _HwxFenuSpiWriteFlashSector(handle_, sector_, copy_.data(), kSector);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to replace Flash sector\n");
    return status;
  }
  void MarkChanged() { dirty_ = true; }

 private:
  // Makes the given sector the one in the copy. Staying within a sector costs no flash access, so
  // many small edits end in one erase and one write.
  HWX_STATUS Enter(UINT32 sector) {
    if (loaded_ && sector == sector_) return HWX_STATUS_SUCCESS;
    // Pending changes must reach the flash before the copy is overwritten by the next sector.
    HWX_STATUS status = Finish();
    if (status != HWX_STATUS_SUCCESS) return status;
    UINT32 length = kSector;
    status = _HwxFenuSpiReadFlashSector(handle_, sector, copy_.data(), &length);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to read Flash sector\n");
      // The failed read may have replaced part of the copy, so it no longer stands for any sector
      // and the next access reads afresh.
      loaded_ = false;
      return status;
    }
    sector_ = sector;
    loaded_ = true;
    return HWX_STATUS_SUCCESS;
  }

  HWX_ADAPTER_HANDLE handle_;
  std::vector<UINT8> copy_;
  UINT32 sector_ = 0;
  bool loaded_ = false;
  // True while the copy differs from the flash; it concerns the sector in sector_ and must be
  // settled before that changes.
  bool dirty_ = false;
};

// Places the low byte first. The change is marked after both bytes, so the offset has to be even:
// both bytes then lie in the same 4 KB sector.
HWX_STATUS PlaceWord(SectorEdit& edit, UINT32 offset, UINT16 value) {
  HWX_STATUS status = edit.Place(offset, static_cast<UINT8>(value));
  if (status == HWX_STATUS_SUCCESS) status = edit.Place(offset + 1, static_cast<UINT8>(value >> 8));
  edit.MarkChanged();
  return status;
}

// Reads through the copy, so a word changed earlier but not yet written back is seen with its new
// value.
HWX_STATUS WordAt(SectorEdit& edit, UINT32 offset, UINT16* value) {
  UINT8 low = 0;
  UINT8 high = 0;
  HWX_STATUS status = edit.Byte(offset, &low);
  if (status == HWX_STATUS_SUCCESS) status = edit.Byte(offset + 1, &high);
  *value = static_cast<UINT16>(low | high << 8);
  return status;
}

}  // namespace

// The walk and the write address the valid shadow-RAM bank, as the
// checksum does: nothing goes into a bank that is not the image.
HWX_STATUS _HwxFenuSpiWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId,
                                          UINT16 Value) {
  // Follows the bank's pointer to the module, searches its list for the ID and replaces the word
  // behind it. Only the sector holding that value is rewritten.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  UINT32 bank = 0;
  HWX_STATUS status = _HwxFenuGetShadowRamValidBankOffset(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 pointer = 0;
  status = hwxdev::HwxReadFlash16(Handle, bank + kImmediateFieldsByte, &pointer);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to get Immediate Fiels module offset\n");
    return status;
  }
  // 0xFFFF is how erased flash reads, and 0x7FFF is the same with bit 15 clear; neither leads to a
  // module.
  if (pointer == 0xFFFF || pointer == 0x7FFF) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Invalid Immediate Field module pointer\n");
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  }
  // The pointer counts words from the start of the bank: 0x100 means 0x200 bytes into it.
  const UINT32 module = bank + 2 * UINT32{pointer};
  UINT16 count = 0;
  status = hwxdev::HwxReadFlash16(Handle, module, &count);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to get Immediate Fiels module size\n");
    return status;
  }
  SectorEdit edit(Handle);
  for (UINT32 word = 0; word < count; ++word) {
    // The module's first word is the count, so the list starts 2 bytes in: word 0 lies at module +
    // 2 and, if it is the ID, its value at module + 4.
    const UINT32 at = module + 2 + 2 * word;
    UINT16 id = 0;
    status = WordAt(edit, at, &id);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (id != FieldId) continue;
    status = PlaceWord(edit, at + 2, Value);
    // Written back at once, since edit does not write on destruction.
    if (status == HWX_STATUS_SUCCESS) status = edit.Finish();
    return status;
  }
  HwxMaskedDebugPrint(kAreaFlash, "ERROR: Did not found requested Immediate Field ID (0x%X)\n",
                      FieldId);
  return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
}

// Stores the address in two places: as immediate fields, for types that have a field ID, and in
// the shadow RAM at the offsets found for the type and index.
HWX_STATUS _HwxFenuSpiWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress, UINT32 Index) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s (MAC Address type: %d)\n", __func__,
                      Type);
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 base = 0;
  // Three consecutive field IDs take two bytes each, the earlier byte in the low half: bytes 02 11
  // become 0x1102. These writes do not affect the returned status, which comes from the steps
  // below.
  if (_HwxFenuGetMacAddressImmediateFiledId(Type, &base) == HWX_STATUS_SUCCESS)
    for (UINT32 word = 0; word < kMacBytes / 2; ++word)
      _HwxFenuSpiWriteImmediateField(
          Handle, static_cast<UINT16>(base + word),
          static_cast<UINT16>(MacAddress[2 * word] | MacAddress[2 * word + 1] << 8));
  UINT32 first = 0;
  UINT32 second = 0;
  HWX_STATUS status =
      _HwxFenuGetMacAddressOffset(Handle, Type, Index, &first, &second, nullptr, 0);
  UINT32 bank = 0;
  if (status == HWX_STATUS_SUCCESS) status = _HwxFenuGetShadowRamValidBankOffset(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to get MAC address offset\n");
    return status;
  }
  SectorEdit edit(Handle);
  for (UINT32 byte = 0; byte < kMacBytes && status == HWX_STATUS_SUCCESS; ++byte) {
    // Offsets are in words from the bank's start, hence the doubling. A port address is split:
    // bytes 0 to 3 follow the first offset, and bytes 4 and 5 the second. Other types lie in one
    // run.
    const UINT32 at = Type == HWX_MAC_ADDRESS_PORT && byte >= 4 ? bank + 2 * second + byte - 4
                                                                : bank + 2 * first + byte;
    status = edit.Place(at, MacAddress[byte]);
    // Marked after each byte, because the next one may be in another sector and Enter writes back
    // only marked changes.
    edit.MarkChanged();
  }
  return status == HWX_STATUS_SUCCESS ? edit.Finish() : status;
}

// Adds up the bank's 2048 words, leaving out the checksum word and the VPD and PCIe alternate
// blocks, and returns what is missing to 0xBABA. It computes only; _HwxFenuSpiUpdateChecksum does
// the storing. After an error the returned value covers just part of the bank and must not be
// used.
HWX_STATUS _HwxFenuSpiCalculateChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  UINT32 bank = 0;
  HWX_STATUS status = _HwxFenuGetShadowRamValidBankOffset(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "Failed to get Shadow RAM pointer\n");
    return status;
  }
  UINT16 vpd = 0;
  UINT16 alternate = 0;
  status = hwxdev::HwxReadFlash16(Handle, bank + 2 * FENU_SR_VPD_PTR, &vpd);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "Failed to get VPD pointer\n");
    return status;
  }
  status = hwxdev::HwxReadFlash16(Handle, bank + 2 * FENU_SR_PCIE_ALT_AUTO_LOAD_PTR, &alternate);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "Failed to get PCIe ALT Auto-Load pointer\n");
    return status;
  }
  UINT16 sum = 0;
  for (UINT32 word = 0; word < kChecksumBytes / 2; ++word) {
    // The stored checksum cannot be part of its own sum.
    if (word == FENU_SR_SW_CHECKSUM_WORD) continue;
    // Jumps over the 512-word block that the pointer names. The step is 511 because the loop adds
    // one more: a block at word 0x400 resumes at 0x600. Pointers beyond the 2048 words match
    // nothing.
    if (word == vpd || word == alternate) {
      word += FENU_SR_POINTED_BLOCK_WORDS - 1;
      continue;
    }
    UINT16 value = 0;
    status = hwxdev::HwxReadFlash16(Handle, bank + 2 * word, &value);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFlash, "Failed to read flash at offset: %x\n", bank + 2 * word);
      break;
    }
    // The sum wraps at 16 bits, as does the final subtraction: a sum of 0xC000 gives the checksum
    // 0xFABA, and the two add up to 0xBABA again.
    sum = static_cast<UINT16>(sum + value);
  }
  *Checksum = static_cast<UINT16>(FENU_SR_SW_CHECKSUM_BASE - sum);
  return status;
}

// Must run after all other changes to the bank, since it sums what the flash holds at that moment.
HWX_STATUS _HwxFenuSpiUpdateChecksum(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  UINT32 bank = 0;
  HWX_STATUS status = _HwxFenuGetShadowRamValidBankOffset(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to get ShadowRam pointer\n");
    return status;
  }
  UINT16 checksum = 0;
  status = _HwxFenuSpiCalculateChecksum(Handle, &checksum);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed calculate checksum\n");
    return status;
  }
  // Word 0x3F is byte 0x7E of the bank. The whole sector around it is read, changed and written
  // again because flash is erased only in full sectors.
  const UINT32 at = bank + 2 * FENU_SR_SW_CHECKSUM_WORD;
  std::vector<UINT8> sector(kSector);
  UINT32 length = kSector;
  status = _HwxFenuSpiReadFlashSector(Handle, at / kSector, sector.data(), &length);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to read flash sector\n");
    return status;
  }
  // Low byte first, the order in which the 16-bit reads take a word apart.
  sector[at % kSector] = static_cast<UINT8>(checksum);
  sector[at % kSector + 1] = static_cast<UINT8>(checksum >> 8);
  status = _HwxFenuSpiWriteFlashSector(Handle, at / kSector, sector.data(), kSector);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to write new checksum\n");
  return status;
}

namespace {

// The first bytes of the flash all erased: nothing to carry over.
HWX_STATUS FlashBlank(HWX_ADAPTER_HANDLE handle, bool* blank) {
  *blank = true;
  // Only ten bytes are looked at. A single one other than 0xFF makes the flash count as
  // programmed.
  for (UINT32 byte = 0; byte < kBlankCheckBytes; ++byte) {
    UINT8 value = 0;
    const HWX_STATUS status = hwxdev::HwxReadFlash8(handle, byte, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (value != 0xFF) *blank = false;
  }
  return HWX_STATUS_SUCCESS;
}

// Prepares the new image before the erase, while the flash still holds the present addresses.
HWX_STATUS CarryMacs(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size) {
  HwxMaskedDebugPrint(kAreaFlash, "Valid image found in flash - preserve MAC addresses\n");
  UINT8* module = nullptr;
  UINT32 module_size = 0;
  HWX_STATUS status = hwxdev::HwxGetModuleFromComboImage(handle, HWX_FLASH_MODULE_SHADOW_RAM, image, size,
                                                 &module, &module_size);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Problem getting SR module pointer\n");
    return status;
  }
  // The module size comes in bytes and is wanted in words, hence the halving.
  status = _HwxFenuWriteMacAddressToImage(handle, reinterpret_cast<UINT16*>(module),
                                          module_size / 2);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Can not update image to write");
  return status;
}

// Each dword of the image but the erased ones, four tries each; a last
// dword the image only partly holds is padded with 0xFF.
HWX_STATUS ProgramImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 size,
                        HWX_WRITE_FLASH_CALLBACK callback) {
  for (UINT32 offset = 0; offset < size; offset += 4) {
    // The percentage is computed in 64 bits since offset * 100 would overflow 32 bits from about
    // 43 MB on. An empty image never enters the loop, so size is not 0 in the division.
    if (callback != nullptr && offset % kProgressStep == 0)
      callback(static_cast<UINT32>(UINT64{offset} * 100 / size));
    // Starting from all ones supplies the padding: a last piece of two bytes replaces just the
    // first two bytes of the dword.
    UINT32 dword = 0xFFFFFFFF;
    std::copy_n(image + offset, std::min<UINT32>(4, size - offset),
                reinterpret_cast<UINT8*>(&dword));
    // Erased flash already reads as all ones, so skipping saves a transfer. When the erase was
    // left out by flag, these places keep their old content.
    if (dword == 0xFFFFFFFF) continue;
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    // The same dword is simply programmed again; only the result of the last attempt counts.
    for (UINT32 attempt = 0; attempt < kWriteTries; ++attempt) {
      status = _HwxFenuSpiWriteFlash32(handle, offset, dword);
      if (status == HWX_STATUS_SUCCESS) break;
    }
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n",
                          offset, status);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size, UINT32 mode,
                      HWX_WRITE_FLASH_CALLBACK callback, bool keep) {
  // The erase covers the flash and not just the image's length, so nothing of the old content
  // stays behind a shorter image.
  if ((mode & kNoErase) == 0) {
    const HWX_STATUS status = hwxdev::HwxEraseFlashImage(handle);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Flash erase failed\n");
      return status;
    }
  }
  HwxMaskedDebugPrint(kAreaFlash, "Flash write started.\n");
  HWX_STATUS status = ProgramImage(handle, image, size, callback);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(kAreaFlash, "Flash write done.\n");
  // Carrying over the MAC addresses changed words that the checksum covers, so it is computed anew
  // from the flash once the image is in place.
  if (keep) {
    status = _HwxFenuSpiUpdateChecksum(handle);
    if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to update checksum\n");
  }
  return status;
}

}  // namespace

// An image larger than the flash is refused before anything is carried or
// erased.
HWX_STATUS _HwxFenuSpiWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  // The order matters: size check, blank check and the carrying of addresses come before ownership
  // is taken and the erase begins, so a failure in any of them leaves the flash untouched.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 flash_size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flash_size);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (ImageSize > flash_size) return HWX_STATUS_FLASH_TOO_SMALL;
  bool blank = true;
  status = FlashBlank(Handle, &blank);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Set when there is a programmed flash to carry addresses from and the caller did not opt out.
  // It governs both the carrying here and the checksum update in WriteImage, which belong
  // together.
  const bool keep = !blank && (Flags & kNoMacsNoChecksum) == 0;
  if (keep) {
    status = CarryMacs(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Ownership already held by the caller is neither taken again nor given up at the end.
  const bool take = !Handle->FlashInfo.FlashWriteOwnership;
  if (take) {
    status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to acquire flash ownership\n");
      return status;
    }
  }
  status = WriteImage(Handle, Image, ImageSize, Flags, Callback, keep);
  // Reports 100 after a failed write too, so the callback shows that the work has ended and the
  // status whether it succeeded.
  if (Callback != nullptr) Callback(100);
  if (take) hwxdev::HwxReleaseFlashOwnership(Handle);
  return status;
}

HWX_STATUS _HwxFenuSpiWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      HWX_WRITE_FLASH_CALLBACK Callback) {
  // No flags: the flash is erased first, and the MAC addresses are kept unless the flash is blank.
  return _HwxFenuSpiWriteFlashImageEx(Handle, Image, ImageSize, 0, Callback);
}
