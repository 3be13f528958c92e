// The T315 family's flash through the firmware's host interface.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwxflash.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_binding.h"
#include "module3/merx_flash.h"
#include "module3/merx_hostif.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Bytes one read or write command carries at most.
constexpr UINT32 kChunkBytes = 1024;
constexpr UINT32 kCommandTimeout = 500;  // ms
constexpr UINT32 kEraseTimeout = 1000;   // ms
constexpr UINT32 kModuleTimeout = 5000;  // ms
constexpr UINT32 kSectorBytes = 0x1000;
constexpr UINT32 kSectorsPerCommand = 3;
constexpr UINT32 kErasePauseMilliseconds = 10;
// The payload after the header: the write's address, length and reserved
// field (the data follows), the read's, the erase's, the module update's.
constexpr UINT16 kWritePayload = 8;
// A 4-byte address and a 2-byte length; the write's payload has the 2-byte reserved field on top
// of these.
constexpr UINT16 kReadPayload = 6;
// A 4-byte address and one byte for the number of sectors.
constexpr UINT16 kErasePayload = 5;
constexpr UINT16 kModulePayload = 1;

// The firmware's reset counter, and how the firmware image's activation
// waits for it to grow.
constexpr UINT32 kResetCounterPolls = 200;
constexpr UINT32 kAppliedPauseMilliseconds = 1000;

// The firmware's module IDs.
struct ModuleIdRow {
  HWX_FLASH_MODULES module;
  UINT8 id;
};
constexpr std::array<ModuleIdRow, 5> kModuleIds = {{
    {HWX_FLASH_MODULE_SHADOW_RAM, 0xFF},
    {HWX_FLASH_MODULE_OPTION_ROM, 0xFE},
    {HWX_FLASH_MODULE_PHY_FW, 5},
    {HWX_FLASH_MODULE_OBK_IMAGE, 1},
    {HWX_FLASH_MODULE_PHY_CONFIG, 4},
}};
// Sent for a module that has no row in the table, so a lookup doesn't fail.
constexpr UINT8 kOtherModuleId = 0;

// Flash ownership around one command, unless the caller holds it: for a
// read either kind will do, a write needs write ownership.
class Ownership {
 public:
  // The handle's FlashInfo flags decide whether anything is acquired: write ownership held by the
  // caller also covers a read, while read ownership alone doesn't cover a write. Callers must
  // check status() before they send a command.
  Ownership(HWX_ADAPTER_HANDLE handle, BOOLEAN write) : handle_(handle) {
    const HWX_FLASH_INFORMATION& info = handle->FlashInfo;
    const bool held =
        info.FlashWriteOwnership != FALSE || (write == FALSE && info.FlashReadOwnership != FALSE);
    // status_ stays at success and taken_ at false, so the destructor leaves the caller's
    // ownership in place.
    if (held) return;
    status_ = hwxdev::HwxAcquireFlashOwnership(handle, write);
    taken_ = status_ == HWX_STATUS_SUCCESS;
  }
  // Releases only what this object acquired. A caller that took ownership around a series of calls
  // therefore still holds it after each of them.
  ~Ownership() {
    if (taken_) hwxdev::HwxReleaseFlashOwnership(handle_);
  }
  // A copy would release the same ownership a second time.
  Ownership(const Ownership&) = delete;
  Ownership& operator=(const Ownership&) = delete;

  HWX_STATUS status() const { return status_; }

 private:
  HWX_ADAPTER_HANDLE handle_;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
  bool taken_ = false;
};

// The data registers lie 4 bytes apart: dword 3 is at MERX_HI_DATA + 12.
HWX_REGISTER DataRegister(UINT32 dword) { return MERX_HI_DATA + 4 * dword; }

// A range [offset, offset + count) inside the flash, compared without wrap.
bool Fits(UINT32 offset, UINT32 count, UINT32 flashSize) {
  // The sum is made in 64 bits: offset 0xFFFFF000 with count 0x2000 gives 0x100001000 and is
  // refused, where a 32-bit sum would wrap to 0x1000 and pass.
  return UINT64{offset} + count <= flashSize;
}

// Passes the callback a percentage. The 64-bit part keeps part * 100 from overflowing, which 32
// bits would do above 42,949,672 bytes. whole must not be 0; the callers report only from inside
// loops that don't run for an empty count.
void Report(HWX_WRITE_FLASH_CALLBACK progress, UINT64 part, UINT64 whole) {
  if (progress != nullptr) progress(static_cast<UINT32>(part * 100 / whole) & 0xFF);
}

// One read command: count bytes at address into bytes.
bool ReadChunk(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 count, UINT8* bytes) {
  auto record =
      merx_hostif_flash_record<_MERX_HOSTIF_FLASH_READ>(MERX_HOSTIF_FLASH_READ_CMD, kReadPayload);
  // The command's multi-byte fields are big-endian, unlike the data dwords, which are copied as
  // they are read.
  record.Address = merx_big_endian32(address);
  record.LengthToRead = merx_big_endian16(static_cast<UINT16>(count));
  // The data registers hold the flash bytes only once the command has succeeded, so they are read
  // after it.
  if (!merx_hostif_send_flash_command(handle, &record, sizeof(record), kCommandTimeout, false))
    return false;
  for (UINT32 dword = 0; dword < count / 4; ++dword) {
    const UINT32 value = _HwxReadMacReg(handle, DataRegister(dword));
    // memcpy because the caller's buffer needn't be aligned for a 32-bit store.
    std::memcpy(bytes + 4 * dword, &value, sizeof(value));
  }
  return true;
}

// One write command: exactly count bytes of data at address. The last dword
// of the data registers is padded with erased bytes, never filled from past
// the caller's data.
bool WriteChunk(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 count, const UINT8* data) {
  // The data goes into the registers before the command is sent, as the command itself carries
  // only the record. With count 5 two registers are written: the second holds the fifth byte and
  // three bytes of 0xFF.
  for (UINT32 dword = 0; dword * 4 < count; ++dword) {
    UINT32 value = 0xFFFFFFFF;
    std::memcpy(&value, data + 4 * dword, std::min<UINT32>(4, count - 4 * dword));
    hwxdev::HwxWriteMacRegister32(handle, DataRegister(dword), value);
  }
  // The length in the header also counts the data, though it isn't in the record: a full chunk
  // gives 1024 + 8 = 1032. The padding isn't counted.
  auto record = merx_hostif_flash_record<_MERX_HOSTIF_FLASH_WRITE>(
      MERX_HOSTIF_FLASH_WRITE_CMD, static_cast<UINT16>(count + kWritePayload));
  record.Address = merx_big_endian32(address);
  record.LengthToWrite = merx_big_endian16(static_cast<UINT16>(count));
  return merx_hostif_send_flash_command(handle, &record, sizeof(record), kCommandTimeout, false);
}

// The address must be the start of a sector and the count must fit in one byte; the region erase
// passes 3 or 1.
bool EraseSectors(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 sectors) {
  auto record = merx_hostif_flash_record<_MERX_HOSTIF_FLASH_BLOCK_ERASE>(
      MERX_HOSTIF_FLASH_BLOCK_ERASE_CMD, kErasePayload);
  record.Address = merx_big_endian32(address);
  record.NumberOfSectorsToErase = static_cast<UINT8>(sectors);
  return merx_hostif_send_flash_command(handle, &record, sizeof(record), kEraseTimeout, false);
}

// The firmware image's activation: the firmware restarts with it, which its
// reset counter shows.
HWX_STATUS ApplyFirmwareImage(HWX_ADAPTER_HANDLE handle) {
  // Has to be read before the command: the restart raises the counter, and a value taken
  // afterwards might already include it, so that the poll would wait for a second restart.
  const UINT32 counter = _HwxReadMacReg(handle, MERX_FWRESETCNT);
  auto record = merx_hostif_flash_record<_MERX_HOSTIF_FLASH_APPLY_UPDATE>(
      MERX_HOSTIF_FLASH_APPLY_UPDATE_CMD, 0);
  if (!merx_hostif_send_flash_command(handle, &record, sizeof(record), 0, false))
    return HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED;
  // Up to 200 polls with 1 ms between them, so roughly 200 ms for the counter to rise above the
  // value saved before the command.
  if (!_HwxPollAdapter(
          handle, {kResetCounterPolls, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait},
          [&] { return _HwxReadMacReg(handle, MERX_FWRESETCNT); },
          [&](UINT32 value) { return value > counter; }))
    return HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Succesfully applied FW update\n");
  HwxDelayMilliseconds(kAppliedPauseMilliseconds);
  return HWX_STATUS_SUCCESS;
}

// The low bits of the 4 bytes at the offset. Where fewer than 4 bytes are
// left in the flash, the 4 bytes read end at its last byte, so that every
// byte asked for is read and none past the flash.
template <typename Word>
HWX_STATUS ReadLowBits(HWX_ADAPTER_HANDLE handle, UINT32 offset, Word* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 flashSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The range check covers only the bytes asked for, which lets the last byte of the flash be
  // read. A flash below 4 bytes is refused because flashSize - 4 would wrap.
  if (!Fits(offset, sizeof(Word), flashSize) || flashSize < 4) return HWX_STATUS_INVALID_PARAMETER;
  // In a flash of 0x100000 bytes, a 16-bit read at 0xFFFFE starts at 0xFFFFC instead, and the
  // wanted bytes are then at index 2 of the 4 read.
  const UINT32 start = Fits(offset, 4, flashSize) ? offset : flashSize - 4;
  std::array<UINT8, 4> bytes{};
  status = _HwxMerxHostIfReadFlashData(handle, start, 4, bytes.data(), nullptr);
  if (status == HWX_STATUS_SUCCESS) std::memcpy(value, bytes.data() + (offset - start), sizeof(Word));
  return status;
}

// Reads the region back in the write's chunks and compares it with what was
// written: an erase that ended without erasing leaves bytes that a program
// (which only clears bits) cannot set.
HWX_STATUS VerifyRegion(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 count, const UINT8* data) {
  std::array<UINT8, kChunkBytes> stored{};
  for (UINT32 done = 0; done < count;) {
    const UINT32 chunk = std::min(kChunkBytes, count - done);
    // The byte-wise read is used because the last chunk needn't be a multiple of 4.
    HWX_STATUS status = _HwxMerxHostIfReadFlashBytes(handle, offset + done, chunk, stored.data());
    if (status == HWX_STATUS_SUCCESS)
      status = _HwxCompareWrittenFlash(data + done, stored.data(), chunk, offset + done);
    // Stops at the first chunk that can't be read or doesn't match; later chunks aren't compared.
    if (status != HWX_STATUS_SUCCESS) return status;
    done += chunk;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxMerxHostIfReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Count,
                                       UINT8* Buffer, HWX_WRITE_FLASH_CALLBACK Progress) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxMerxHostIfReadFlashData\n");
  UINT32 flashSize = 0;
  const HWX_STATUS sized = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (sized != HWX_STATUS_SUCCESS) return sized;
  // Only whole dwords can be read here; _HwxMerxHostIfReadFlashBytes takes other counts. A count
  // of 0 with a valid buffer succeeds without a command.
  if (Buffer == nullptr || Count % 4 != 0 || !Fits(Offset, Count, flashSize))
    return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 done = 0; done < Count;) {
    const UINT32 chunk = std::min(kChunkBytes, Count - done);
    // Lives for one pass of the loop, so ownership taken here is given back between chunks and a
    // long read doesn't hold it throughout. The other side of that is that the flash may change
    // between two chunks unless the caller holds ownership itself.
    const Ownership ownership(Handle, FALSE);
    if (ownership.status() != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to obtain flash ownership!\n");
      return ownership.status();
    }
    if (!ReadChunk(Handle, Offset + done, chunk, Buffer + done)) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to read offset 0x%X, breaking!\n",
                          Offset + done);
      return HWX_STATUS_FLASH_READ_FAILED;
    }
    Report(Progress, done, Count);
    done += chunk;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxHostIfReadFlashBytes(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Count,
                                        UINT8* Buffer) {
  // A count of 7 becomes one read of 4 bytes and three single-byte reads.
  const UINT32 whole = Count & ~3u;
  // Called even when whole is 0, as it then still checks the buffer and the offset before the loop
  // writes through Buffer.
  HWX_STATUS status = _HwxMerxHostIfReadFlashData(Handle, Offset, whole, Buffer, nullptr);
  for (UINT32 byte = whole; byte < Count && status == HWX_STATUS_SUCCESS; ++byte)
    status = _HwxMerxHostIfReadFlash8(Handle, Offset + byte, Buffer + byte);
  return status;
}

// All 4 bytes must lie inside the flash, but ByteIndex needn't be aligned. Value is left as it was
// if the read fails.
HWX_STATUS _HwxMerxHostIfReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT8 bytes[4] = {};
  const HWX_STATUS status = _HwxMerxHostIfReadFlashData(Handle, ByteIndex, 4, bytes, nullptr);
  if (status == HWX_STATUS_SUCCESS) std::memcpy(Value, bytes, sizeof(*Value));
  return status;
}

HWX_STATUS _HwxMerxHostIfReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return ReadLowBits(Handle, ByteIndex, Value);
}

HWX_STATUS _HwxMerxHostIfReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return ReadLowBits(Handle, ByteIndex, Value);
}

// Also serves as a size query: with a null Buffer, or a DataSize below the flash size, nothing is
// read, DataSize receives the flash size and the result is HWX_STATUS_NOT_ENOUGH_SPACE.
HWX_STATUS _HwxMerxHostIfReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                                        HWX_WRITE_FLASH_CALLBACK Progress) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxMerxHostIfReadFlashImage\n");
  if (DataSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 flashSize = 0;
  const HWX_STATUS sized = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (sized != HWX_STATUS_SUCCESS) return sized;
  if (Buffer != nullptr && *DataSize >= flashSize)
    return _HwxMerxHostIfReadFlashData(Handle, 0, *DataSize, Buffer, Progress);
  *DataSize = flashSize;
  return HWX_STATUS_NOT_ENOUGH_SPACE;
}

// Programs without erasing, so the range must have been erased for the data to be stored as given;
// _HwxMerxHostIfWriteFlashRegion does both. Any count is accepted, as WriteChunk pads the last
// dword. A failure leaves the chunks before it written.
HWX_STATUS _HwxMerxHostIfWriteFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Count,
                                        const UINT8* Data, HWX_WRITE_FLASH_CALLBACK Progress) {
  UINT32 flashSize = 0;
  const HWX_STATUS sized = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (sized != HWX_STATUS_SUCCESS) return sized;
  if (Data == nullptr || !Fits(Offset, Count, flashSize)) return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 done = 0; done < Count;) {
    const UINT32 chunk = std::min(kChunkBytes, Count - done);
    // Write ownership, again per chunk; held read ownership isn't enough to skip the acquisition.
    const Ownership ownership(Handle, TRUE);
    if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
    if (!WriteChunk(Handle, Offset + done, chunk, Data + done)) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to write byte 0x%X, breaking!\n",
                          Offset + done);
      return HWX_STATUS_FLASH_WRITE_FAILED;
    }
    Report(Progress, Count - done, Count);
    done += chunk;
  }
  return HWX_STATUS_SUCCESS;
}

// Stores the value in the host's byte order, the same order in which _HwxMerxHostIfReadFlash32
// returns it.
HWX_STATUS _HwxMerxHostIfWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  UINT8 bytes[4];
  std::memcpy(bytes, &Data, sizeof(bytes));
  return _HwxMerxHostIfWriteFlashData(Handle, ByteIndex, sizeof(bytes), bytes, nullptr);
}

HWX_STATUS _HwxMerxHostIfWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  UINT8 bytes[2];
  std::memcpy(bytes, &Data, sizeof(bytes));
  return _HwxMerxHostIfWriteFlashData(Handle, ByteIndex, sizeof(bytes), bytes, nullptr);
}

HWX_STATUS _HwxMerxHostIfWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return _HwxMerxHostIfWriteFlashData(Handle, ByteIndex, 1, &Data, nullptr);
}

// Erases, programs and then reads back. The steps can't be swapped: programming only clears bits,
// so it needs the erase first, and the comparison needs all of the data written. A failure after
// the erase leaves the region without its old contents.
HWX_STATUS _HwxMerxHostIfWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                          UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Progress) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxMerxHostIfWriteFlashRegion\n");
  UINT32 flashSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash size cannot be defined\n");
    return status;
  }
  if (Image == nullptr || Size == 0 || !Fits(Offset, Size, flashSize)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash image doesn't fit flash device\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // Goes through the function table's slot, not straight to _HwxMerxHostIfEraseFlashRegion, so
  // whatever erase the slot holds is the one used.
  status = _HwxCallSlot<&Table::HwxFuncEraseFlashRegion, kHwxStatusRule>(Handle, Offset, Size);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash region cannot be erased\n");
    return status;
  }
  status = _HwxMerxHostIfWriteFlashData(Handle, Offset, Size, Image, Progress);
  if (status == HWX_STATUS_SUCCESS) status = VerifyRegion(Handle, Offset, Size, Image);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash region cannot be written\n");
  return status;
}

// Works in whole sectors: bytes outside the region that share its first or last sector are erased
// too, and a caller that needs them must save them beforehand.
HWX_STATUS _HwxMerxHostIfEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxMerxHostIfEraseFlashRegion\n");
  UINT32 flashSize = 0;
  const HWX_STATUS sized = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (sized != HWX_STATUS_SUCCESS) return sized;
  // Every sector the region touches, also the last byte's.
  UINT64 start = Offset / kSectorBytes * UINT64{kSectorBytes};
  // Rounds up to a sector boundary. Offset 0x1800 with size 0x1000 gives start 0x1000 and end
  // 0x3000, hence two sectors. 64 bits keep the sum from wrapping.
  const UINT64 end = (UINT64{Offset} + Size + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  if (end > flashSize) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                        Offset, Size, flashSize);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  while (start < end) {
    // Three sectors at once while more than three are left, otherwise one at a time: five sectors
    // go as 3, 1, 1, and exactly three as 1, 1, 1. No command reaches past end.
    const UINT32 sectors = start + kSectorsPerCommand * kSectorBytes < end ? kSectorsPerCommand : 1;
    {
      // The inner scope ends before the pause, so ownership taken here isn't held during the
      // delay.
      const Ownership ownership(Handle, TRUE);
      if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
      if (!EraseSectors(Handle, static_cast<UINT32>(start), sectors)) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to erase region 0x%X, breaking!\n",
                            static_cast<UINT32>(start));
        return HWX_STATUS_FLASH_WRITE_FAILED;
      }
    }
    start += sectors * kSectorBytes;
    // No pause after the last command.
    if (start < end) HwxDelayMilliseconds(kErasePauseMilliseconds);
  }
  return HWX_STATUS_SUCCESS;
}

UINT8 _HwxT315GetModuleId(HWX_FLASH_MODULES Module) {
  const auto row = std::find_if(kModuleIds.begin(), kModuleIds.end(),
                                [Module](const ModuleIdRow& row) { return row.module == Module; });
  return row == kModuleIds.end() ? kOtherModuleId : row->id;
}

// Has the firmware authenticate a module already written to flash. For HWX_FLASH_MODULE_OBK_IMAGE
// success also means that the image was activated and the firmware restarted; for other modules
// the accepted command is the end of it.
HWX_STATUS _HwxMerxHostIfFlashModuleUpdate(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  auto record = merx_hostif_flash_record<_MERX_HOSTIF_FLASH_MODULE_UPDATE>(
      MERX_HOSTIF_FLASH_MODULE_UPDATE_CMD, kModulePayload);
  record.ModuleId = _HwxT315GetModuleId(Module);
  {
    // Scoped to the authentication command, so that ownership taken here is released before
    // ApplyFirmwareImage restarts the firmware and waits for it.
    const Ownership ownership(Handle, TRUE);
    if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
    if (!merx_hostif_send_flash_command(Handle, &record, sizeof(record), kModuleTimeout, false)) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error authenticating module 0x%02x\n",
                          record.ModuleId);
      return HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED;
    }
  }
  if (Module != HWX_FLASH_MODULE_OBK_IMAGE) return HWX_STATUS_SUCCESS;
  return ApplyFirmwareImage(Handle);
}

UINT8 _HwxT315GetNvmUpdateBehavior(HWX_ADAPTER_HANDLE Handle) {
  auto record = merx_hostif_flash_record<_MERX_HOSTIF_GET_FLASH_UPDATE_BEHAVIOR>(
      MERX_HOSTIF_GET_FLASH_UPDATE_BEHAVIOR_CMD, 0);
  UINT8 status = 0;
  // Passes true where the other commands pass false, because the answer is read out of the record
  // afterwards.
  if (!merx_hostif_send_flash_command(Handle, &record, sizeof(record), kModuleTimeout, true,
                                      &status)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Unable to read Update Behavior 0x%02x\n", status);
    // A failed command yields 1, which the caller can't tell from a firmware that answers 1.
    return 1;
  }
  return record.SystemFirmwareUpdateControl;
}

// ---------------------------------------------------------------------------
// The firmware's state and the flash programming mode it leaves the host.

namespace {

// The register that the adapter's generation keeps at the index.
UINT32 Register(HWX_ADAPTER_HANDLE handle, merx_mvals_index index) {
  return merx_mval(_HwxMerxHw(handle), index);
}

}  // namespace

HWX_STATUS _HwxT315GetFirmwareStatus(HWX_ADAPTER_HANDLE Handle,
                                     HWX_FIRMWARE_STATUS* FirmwareStatus) {
  if (FirmwareStatus == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Starts at 0, so a read that fails without storing a value counts as invalid firmware; the
  // read's own status is still returned.
  UINT32 value = 0;
  const HWX_STATUS status =
      hwxdev::HwxReadMacRegister32(Handle, Register(Handle, MERX_MVALS_FWSM), &value);
  const bool valid = (value & MERX_FWSM_FW_VALID) != 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      valid ? "Firmware is valid.\n" : "Firmware is corrupted!.\n");
  *FirmwareStatus = valid ? kMerxFirmwareValid : kMerxFirmwareInvalid;
  return status;
}

// The order of the checks sets the precedence: a missing flash comes before protection, and
// protection before the firmware's state. An adapter with protected flash is thus reported as
// protected even if its firmware is invalid.
HWX_FLASH_MODE _HwxT315GetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle) {
  if ((_HwxReadMacReg(Handle, Register(Handle, MERX_MVALS_EEC)) & MERX_EEC_PRES) == 0)
    return HWX_NO_FLASH_DETECTED;
  if ((_HwxReadMacReg(Handle, Register(Handle, MERX_MVALS_FLA)) & MERX_FLA_PROTECTED) != 0)
    return HWX_PROTECTED_FLASH_MODE;
  HWX_FIRMWARE_STATUS firmware = kMerxFirmwareInvalid;
  _HwxT315GetFirmwareStatus(Handle, &firmware);
  // Blank here means that the firmware isn't valid; the flash contents themselves aren't looked
  // at.
  return firmware == kMerxFirmwareValid ? HWX_UNPROTECTED_FLASH_MODE : HWX_BLANK_FLASH_MODE;
}
