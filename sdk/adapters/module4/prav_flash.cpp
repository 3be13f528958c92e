// The module-4 family's serial flash: the fixed description, the command
// writer with its busy, FIFO and write-in-progress waits, reads, programs,
// erases, and whole images in per-cent steps.
#include "module4/prav_flash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "module4/prav_binding.h"

namespace {

// The family's one part.
constexpr HWX_FLASH_CHIP_INFORMATION kChip = {
    .FlashId = 0x2020,
    .FlashSize = 0x100000,
    .SmallSectorSize = 0,
    .LargeSectorSize = 0x10000,
    .StringName = "Numonyx M25P080",
    .Strategy = HWX_FLASH_ATMEL_STRATEGY,
    .ChipErase = 0xC7,
    .SmallSectorErase = 0,
    .LargeSectorErase = 0xD8,
    .FastRead = 0x0B,
    .BulkWrite = 0x02,
    .PreOpMenu = 0x06,
    .NeedsUnprotect = FALSE,
};

constexpr UINT8 kWriteStatus = 0x01;
constexpr UINT8 kReadStatus = 0x05;
constexpr UINT8 kWriteEnable = 0x06;
// The opcodes the command writer sends.
constexpr std::array<UINT8, 7> kOpcodes = {kWriteStatus,   0x02, kReadStatus, kWriteEnable,
                                           kChip.FastRead, 0xC7, 0xD8};

constexpr UINT32 kPolls = 10000000;
constexpr HwxPollTiming kPollTiming = {kPolls, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait};
constexpr UINT32 kFifoRetries = 8;
constexpr UINT32 kDwordBytes = 4;
constexpr UINT32 kDwordMask = 0xFFFFFC;
constexpr UINT32 kSteps = 100;

const HWX_FLASH_CHIP_INFORMATION& ChipOf(HWX_ADAPTER_HANDLE handle) {
  return handle->FlashInfo.FlashChipInfo;
}

HWX_STATUS EnableWrite(HWX_ADAPTER_HANDLE handle) {
  const HWX_STATUS status = _HwxPravWriteFlashCommand(handle, kWriteEnable, 0);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to enable flash for write\n");
  return status;
}

HWX_STATUS WriteStatusRegister(HWX_ADAPTER_HANDLE handle) {
  const HWX_STATUS status = _HwxPravWriteFlashCommand(handle, kWriteStatus, 0);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to write flash status register\n");
  return status;
}

bool FifoReady(HWX_ADAPTER_HANDLE handle) {
  return prav_poll_direct(handle, PRAV_FLASH_COMMAND, PRAV_FLASH_FIFO_MASK, PRAV_FLASH_FIFO_READY,
                          kPollTiming);
}

// The flash's first bytes against the image. The controller ends a program
// or an erase that did not take as it ends one that did, so only the bytes
// read back tell a written image from one that is not.
HWX_STATUS VerifyImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 bytes) {
  std::vector<UINT32> stored((bytes + kDwordBytes - 1) / kDwordBytes);
  const HWX_STATUS status =
      _HwxPravReadFlashData(handle, 0, static_cast<UINT32>(stored.size()), stored.data());
  if (status != HWX_STATUS_SUCCESS) return status;
  if (std::memcmp(stored.data(), image, bytes) == 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash image does not read back as written\n");
  return HWX_STATUS_FLASH_WRITE_FAILED;
}

// The dwords of the image from byte offset on, least significant byte first
// as the data register takes them; bytes past the image read 0xFF.
std::vector<UINT32> Dwords(const UINT8* image, UINT32 bytes, UINT32 offset, UINT32 count) {
  std::vector<UINT32> dwords(count, 0xFFFFFFFF);
  const UINT32 available = std::min(bytes - offset, count * kDwordBytes);
  std::memcpy(dwords.data(), image + offset, available);
  return dwords;
}

// Runs an image of bytes in steps of whole dwords, one per cent of the
// image each (or one dword each for an image below 400 bytes, whose steps
// then start at the per-cent figure they leave out), the last of 100 steps
// taking what remains; each step's work, then the callback with the share
// done. The first failure ends the run.
template <typename Step>
HWX_STATUS RunInSteps(UINT32 bytes, HWX_WRITE_FLASH_CALLBACK callback, Step&& step) {
  UINT32 chunk = bytes / (kSteps * kDwordBytes);
  UINT32 steps = kSteps;
  if (chunk == 0) {
    chunk = 1;
    steps = bytes / kDwordBytes;
  }
  UINT32 offset = 0;
  for (UINT32 left = steps; left > 0; --left) {
    if (steps == kSteps && left == 1) chunk = (bytes - offset) / kDwordBytes;
    const HWX_STATUS status = step(offset, chunk);
    if (status != HWX_STATUS_SUCCESS) return status;
    offset += chunk * kDwordBytes;
    if (callback != nullptr) callback(kSteps - left);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPravMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->HwxMacType != HWX_MAC_TYPE_PRAV_T601) return HWX_STATUS_SUCCESS;
  HWX_FLASH_INFORMATION& flash = Adapter->FlashInfo;
  flash.FlashId = kChip.FlashId;
  flash.ActualFlashSize = kChip.FlashSize;
  flash.UsableFlashSize = kChip.FlashSize;
  flash.SerialFlash = TRUE;
  flash.FlashChipInfo = kChip;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  *ChipId = Handle->FlashInfo.FlashId;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  *Size = ChipOf(Handle).FlashSize;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravGetFlashChipIdString(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer, UINT32* Length) {
  const CHAR* name = ChipOf(Handle).StringName;
  if (name == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The name's length counts its terminator, so that a buffer of that
  // length takes the whole name.
  const UINT32 needed = static_cast<UINT32>(std::strlen(name)) + 1;
  if (*Length < needed) {
    *Length = needed;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  HwxStringCopySafe(Buffer, *Length, name, needed - 1);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Commands and waits.

HWX_STATUS _HwxPravPollFlashCmdNotBusy(HWX_ADAPTER_HANDLE Handle) {
  if (prav_poll_direct(Handle, PRAV_FLASH_COMMAND, PRAV_FLASH_BUSY, 0, kPollTiming))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "Flash command register busy timeout. Fatal flash controller error\n");
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxPravWriteFlashCommand(HWX_ADAPTER_HANDLE Handle, UINT8 Opcode, UINT32 Data) {
  const HWX_STATUS status = _HwxPravPollFlashCmdNotBusy(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (std::find(kOpcodes.begin(), kOpcodes.end(), Opcode) == kOpcodes.end())
    return PRAV_FLASH_BAD_OPCODE;
  prav_write_direct(Handle, PRAV_FLASH_COMMAND,
                    UINT32{Opcode} << PRAV_FLASH_OPCODE_SHIFT | (Data & PRAV_FLASH_ARGUMENT_MASK));
  return _HwxPravPollFlashCmdNotBusy(Handle);
}

HWX_STATUS _HwxPravPollFlashCmdWorkDone(HWX_ADAPTER_HANDLE Handle) {
  // A read-status command that fails reads as all ones: a card that has
  // left the bus ends the wait at once; for a card that is there the wait
  // goes on.
  constexpr UINT32 kCommandFailed = 0xFFFFFFFF;
  HWX_STATUS last = HWX_STATUS_SUCCESS;
  const bool done = _HwxPollAdapter(
      Handle, kPollTiming,
      [&] {
        last = _HwxPravWriteFlashCommand(Handle, kReadStatus, 0);
        return last == HWX_STATUS_SUCCESS ? prav_read_direct(Handle, PRAV_FLASH_DATA)
                                          : kCommandFailed;
      },
      [&](UINT32 status) {
        return last == HWX_STATUS_SUCCESS && (status & PRAV_FLASH_STATUS_WIP) == 0;
      });
  if (done) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "Flash command is in progress. Fatal flash controller error\n");
  return last != HWX_STATUS_SUCCESS ? last : HWX_STATUS_TIMEOUT;
}

// Before a program run: the FIFO must read ready; if it does not, the part
// is written enabled and its status register written, up to eight times,
// and its status register then cleared.
HWX_STATUS _HwxPravPollFlashFifoStatus(HWX_ADAPTER_HANDLE Handle) {
  if (FifoReady(Handle)) return HWX_STATUS_SUCCESS;
  for (UINT32 retry = 1;; ++retry) {
    HWX_STATUS status = EnableWrite(Handle);
    if (status == HWX_STATUS_SUCCESS) status = WriteStatusRegister(Handle);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (FifoReady(Handle)) break;
    if (retry == kFifoRetries) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                          "Flash FIFO is not empty. Fatal flash controller error\n");
      return PRAV_FLASH_FIFO_NOT_EMPTY;
    }
  }
  prav_write_direct(Handle, PRAV_FLASH_DATA, 0);
  _HwxPravPollFlashCmdWorkDone(Handle);
  EnableWrite(Handle);
  return WriteStatusRegister(Handle);
}

// ---------------------------------------------------------------------------
// Reads and programs.

HWX_STATUS _HwxPravReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  const HWX_STATUS status = _HwxPravWriteFlashCommand(Handle, kChip.FastRead, ByteIndex);
  if (status == HWX_STATUS_SUCCESS) *Value = prav_read_direct(Handle, PRAV_FLASH_DATA);
  return status;
}

// The half of the 32-bit read that bit 1 of the index picks.
HWX_STATUS _HwxPravReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  UINT32 dword = 0;
  const HWX_STATUS status = _HwxPravReadFlash32(Handle, ByteIndex, &dword);
  if (status == HWX_STATUS_SUCCESS)
    *Value = static_cast<UINT16>((ByteIndex & 2) != 0 ? dword >> 16 : dword);
  return status;
}

// The byte of the 16-bit read that bit 0 of the index picks.
HWX_STATUS _HwxPravReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  UINT16 half = 0;
  const HWX_STATUS status = _HwxPravReadFlash16(Handle, ByteIndex, &half);
  if (status == HWX_STATUS_SUCCESS)
    *Value = static_cast<UINT8>((ByteIndex & 1) != 0 ? half >> 8 : half);
  return status;
}

HWX_STATUS _HwxPravReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 StartByte, UINT32 Dwords,
                                 UINT32* Buffer) {
  for (UINT32 index = 0; index < Dwords; ++index) {
    const HWX_STATUS status =
        _HwxPravReadFlash32(Handle, (StartByte & kDwordMask) + kDwordBytes * index, &Buffer[index]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// Each dword: into the data register, write enable, page program, and the
// wait for the part's write to end. A page program that is refused ends the
// run with its status.
HWX_STATUS _HwxPravWriteFlashData(HWX_ADAPTER_HANDLE Handle, const UINT32* Source,
                                  UINT32 DestinationByte, UINT32 Dwords) {
  HWX_STATUS status = _HwxPravPollFlashFifoStatus(Handle);
  for (UINT32 index = 0; index < Dwords && status == HWX_STATUS_SUCCESS; ++index) {
    prav_write_direct(Handle, PRAV_FLASH_DATA, Source[index]);
    status = EnableWrite(Handle);
    if (status == HWX_STATUS_SUCCESS)
      status = _HwxPravWriteFlashCommand(Handle, ChipOf(Handle).BulkWrite,
                                         (DestinationByte & kDwordMask) + kDwordBytes * index);
    if (status == HWX_STATUS_SUCCESS) status = _HwxPravPollFlashCmdWorkDone(Handle);
  }
  return status;
}

// ---------------------------------------------------------------------------
// Erases.

HWX_STATUS _HwxPravEraseFlashSectors(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 ByteCount,
                                     UINT8 EraseOpcode, UINT32 SectorSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxPravEraseFlashSectors...\n");
  const UINT32 sectors = ByteCount / SectorSize + (ByteCount % SectorSize != 0 ? 1 : 0);
  HWX_STATUS status = HWX_STATUS_TIMEOUT;
  for (UINT32 sector = 0; sector < sectors; ++sector) {
    const UINT32 start = sector * SectorSize;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", EraseOpcode,
                        start, start + SectorSize);
    status = EnableWrite(Adapter);
    if (status != HWX_STATUS_SUCCESS) break;
    status = _HwxPravWriteFlashCommand(Adapter, EraseOpcode, start);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to erase Sector range %d-%d\n", start,
                          start + SectorSize);
      break;
    }
    status = _HwxPravPollFlashCmdWorkDone(Adapter);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  return status;
}

HWX_STATUS _HwxPravEraseEntireFlashImage(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxPravEraseEntireFlashImage ...\n");
  HWX_STATUS status = EnableWrite(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = _HwxPravWriteFlashCommand(Handle, ChipOf(Handle).ChipErase, 0);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to erase entire flash\n");
    return status;
  }
  return _HwxPravPollFlashCmdWorkDone(Handle);
}

// ---------------------------------------------------------------------------
// Images.

// The sectors the image covers are erased, then the image is programmed in
// per-cent steps; its last 1-3 bytes, when its size is not a multiple of 4,
// go in a last dword padded with 0xFF.
HWX_STATUS _HwxPravWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ByteCount,
                                   HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxPravWriteFlashImage...\n");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_FLASH_INFORMATION& flash = Handle->FlashInfo;
  const HWX_FLASH_CHIP_INFORMATION& chip = flash.FlashChipInfo;
  UINT32 flashSize = 0;
  hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (Image == nullptr || ByteCount > flashSize) return HWX_STATUS_FLASH_IMAGE_BAD;
  if ((!flash.SerialFlash && chip.LargeSectorErase == 0) || chip.SmallSectorSize >= ByteCount)
    return HWX_STATUS_FLASH_ID_UNKNOWN;
  HWX_STATUS status =
      _HwxPravEraseFlashSectors(Handle, ByteCount, chip.LargeSectorErase, chip.LargeSectorSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = RunInSteps(ByteCount, Callback, [&](UINT32 offset, UINT32 dwords) {
    const std::vector<UINT32> data = Dwords(Image, ByteCount, offset, dwords);
    return _HwxPravWriteFlashData(Handle, data.data(), offset, dwords);
  });
  const UINT32 tail = ByteCount % kDwordBytes;
  if (status == HWX_STATUS_SUCCESS && tail != 0) {
    const UINT32 offset = ByteCount - tail;
    const std::vector<UINT32> last = Dwords(Image, ByteCount, offset, 1);
    status = _HwxPravWriteFlashData(Handle, last.data(), offset, 1);
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  return VerifyImage(Handle, Image, ByteCount);
}

HWX_STATUS _HwxPravReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* ByteCount,
                                  HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxPravReadFlashImage ...\n");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  UINT32 flashSize = 0;
  hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (Buffer == nullptr || ByteCount == nullptr || *ByteCount < flashSize) {
    if (ByteCount != nullptr) *ByteCount = flashSize;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  return RunInSteps(flashSize, Callback, [&](UINT32 offset, UINT32 dwords) {
    std::vector<UINT32> data(dwords);
    const HWX_STATUS status = _HwxPravReadFlashData(Handle, offset, dwords, data.data());
    if (status == HWX_STATUS_SUCCESS) std::memcpy(Buffer + offset, data.data(), dwords * kDwordBytes);
    return status;
  });
}
