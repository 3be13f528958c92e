// The hardware flash sequencer: the device registers of FlashInfo.
// FlswFlashOffsets through which the flash is read, written and erased a
// 32-bit word at a time. A command (opcode and 24-bit byte address) goes to
// the control register after the byte count went to the count register; each
// word then moves through the data register, one per completion. Flash bytes
// travel in a word least significant first.
//
// The sequencer is shared with the device's firmware. Data writes and sector
// erases hold flash write ownership for one burst or one 16 KB erase chunk
// at a time, and never touch the sequencer without it: a burst or chunk whose
// ownership cannot be taken ends the operation with that failure. A family
// without an ownership operation (HWX_STATUS_NOT_IMPLEMENTED) shares the flash with nobody.
#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kAddressMask = 0x00FFFFFF;
constexpr UINT32 kOpcodeMask = 0x0F000000;
constexpr UINT32 kOpcodeRead = 0x0 << 24;
constexpr UINT32 kOpcodeWrite = 0x1 << 24;
constexpr UINT32 kOpcodeEraseSector = 0x2 << 24;
constexpr UINT32 kAccepted = 1u << 28;
constexpr UINT32 kRunning = 1u << 29;
constexpr UINT32 kDone = 1u << 30;
constexpr UINT32 kFlagged = 1u << 31;
constexpr UINT32 kStateMask = kDone | kRunning;

constexpr UINT32 kMaxBurstBytes = 4095;
constexpr UINT32 kWordBytes = 4;
constexpr UINT32 kWriteBurstWords = 64;
constexpr UINT32 kReadBurstWords = 1023;
constexpr UINT32 kSectorBytes = 0x1000;
constexpr UINT32 kEraseChunkBytes = 0x4000;
constexpr UINT32 kChunkPauseMilliseconds = 10;
constexpr UINT32 kDonePolls = 10000000;
constexpr UINT32 kDonePollMicroseconds = 1;
constexpr UINT32 kWidestAccess = 4;

const HWX_FLSW_FLASH_OFFSETS& Registers(HWX_ADAPTER_HANDLE handle) {
  return handle->FlashInfo.FlswFlashOffsets;
}

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// Flash bytes as the data register carries them.
UINT32 LoadWord(const UINT8* bytes) {
  return UINT32{bytes[0]} | UINT32{bytes[1]} << 8 | UINT32{bytes[2]} << 16 | UINT32{bytes[3]} << 24;
}
void StoreWord(UINT8* bytes, UINT32 word) {
  for (UINT32 i = 0; i < kWordBytes; ++i) bytes[i] = static_cast<UINT8>(word >> 8 * i);
}

// Whether [offset, offset + length) lies inside the flash, whose size the
// device API gives: 0, the size query's failure, or 1.
HWX_STATUS CheckRange(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 length) {
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  return UINT64{offset} + length > size ? HWX_STATUS_INVALID_PARAMETER : HWX_STATUS_SUCCESS;
}

// The sequencer idle before an operation starts.
HWX_STATUS WaitUntilReady(HWX_ADAPTER_HANDLE handle) {
  const HWX_STATUS status = _HwxGetFlswFlashOperationDone(handle, nullptr);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash not ready!\n");
  return status;
}

// Flash write ownership for one burst or erase chunk, given back when it
// ends. A family without an ownership operation has nobody to share the
// flash with, so the burst goes on without it.
class WriteOwnership {
 public:
  explicit WriteOwnership(HWX_ADAPTER_HANDLE handle)
      : handle_(handle), status_(hwxdev::HwxAcquireFlashOwnership(handle, TRUE)) {}
  ~WriteOwnership() {
    if (status_ == HWX_STATUS_SUCCESS) hwxdev::HwxReleaseFlashOwnership(handle_);
  }
  WriteOwnership(const WriteOwnership&) = delete;
  WriteOwnership& operator=(const WriteOwnership&) = delete;

  // 0 when the flash may be changed, else why not.
  HWX_STATUS status() const {
    return status_ == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : status_;
  }

 private:
  HWX_ADAPTER_HANDLE handle_;
  HWX_STATUS status_;
};

// One write command of count words from bytes at offset, in ownership.
HWX_STATUS WriteBurst(HWX_ADAPTER_HANDLE handle, UINT32 offset, const UINT8* bytes, UINT32 count) {
  const WriteOwnership ownership(handle);
  HWX_STATUS status = ownership.status();
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxSetFlswFlashBurstCounter(handle, count * kWordBytes);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxWriteFlswFlashCommand(handle, kOpcodeWrite, offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The sequencer takes the first word as soon as it has the command.
  _HwxGetFlswFlashOperationDone(handle, nullptr);
  for (UINT32 word = 0; word < count && status == HWX_STATUS_SUCCESS; ++word) {
    hwxdev::HwxWriteMacRegister32(handle, Registers(handle).FlashFlswDataRegister.RegisterOffset,
                          LoadWord(bytes + word * kWordBytes));
    status = _HwxGetFlswFlashOperationDone(handle, nullptr);
  }
  return status;
}

// One read command of count words from offset into bytes.
HWX_STATUS ReadBurst(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8* bytes, UINT32 count) {
  HWX_STATUS status = _HwxSetFlswFlashBurstCounter(handle, count * kWordBytes);
  if (status == HWX_STATUS_SUCCESS) status = _HwxWriteFlswFlashCommand(handle, kOpcodeRead, offset);
  for (UINT32 word = 0; word < count && status == HWX_STATUS_SUCCESS; ++word) {
    status = _HwxGetFlswFlashOperationDone(handle, nullptr);
    if (status == HWX_STATUS_SUCCESS)
      StoreWord(bytes + word * kWordBytes,
                _HwxReadMacReg(handle, Registers(handle).FlashFlswDataRegister.RegisterOffset));
  }
  return status;
}

// The bursts of words whole words from offset, at most burstWords each:
// progress after each one by the whole bursts done so far.
template <typename Byte, typename Burst>
HWX_STATUS InBursts(UINT32 offset, Byte* bytes, UINT32 words, UINT32 burstWords,
                    HWX_WRITE_FLASH_CALLBACK callback, Burst burst) {
  for (UINT32 first = 0; first < words; first += burstWords) {
    const UINT32 count = std::min(burstWords, words - first);
    const HWX_STATUS status = burst(offset + first * kWordBytes, bytes + first * kWordBytes, count);
    if (status != HWX_STATUS_SUCCESS) return status;
    const UINT64 wholeBursts = (first + count) / burstWords;
    _HwxReportFlashProgress(callback, 100 * UINT64{burstWords} * wholeBursts / words);
  }
  return HWX_STATUS_SUCCESS;
}

// The sectors of [first, end), one chunk, in ownership. A rejected command
// or a sector that never completes ends it.
HWX_STATUS EraseChunk(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 end) {
  const WriteOwnership ownership(handle);
  if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
  for (UINT32 sector = first; sector < end; sector += kSectorBytes) {
    if (_HwxWriteFlswFlashCommand(handle, kOpcodeEraseSector, sector) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Cannot erase sector %08x\n", sector);
      return HWX_STATUS_INVALID_PARAMETER;
    }
    const HWX_STATUS status = _HwxGetFlswFlashOperationDone(handle, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Sector erase timed out for sector %08x\n", sector);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// The checks of a single access of width bytes at offset.
HWX_STATUS CheckSingleAccess(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8 width) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_STATUS status = CheckRange(handle, offset, width);
  if (status == HWX_STATUS_INVALID_PARAMETER)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error: Trying to write beyond Flash Size");
  if (status != HWX_STATUS_SUCCESS) return status;
  if (width == 0 || width > kWidestAccess) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxGetFlswFlashOperationDone(handle, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers.

HWX_STATUS _HwxFlswFlashWriteEnable(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxFlswFlashWriteDisable(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxSetFlswFlashBurstCounter(HWX_ADAPTER_HANDLE Handle, UINT32 ByteCount) {
  if (ByteCount > kMaxBurstBytes) return HWX_STATUS_INVALID_PARAMETER;
  hwxdev::HwxWriteMacRegister32(Handle, Registers(Handle).FlashFlswCntRegister.RegisterOffset, ByteCount);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxWriteFlswFlashCommand(HWX_ADAPTER_HANDLE Handle, UINT32 Opcode, UINT32 Address) {
  if ((Address & ~kAddressMask) != 0 || (Opcode & ~kOpcodeMask) != 0)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_REGISTER control = Registers(Handle).FlashFlswCtlRegister.RegisterOffset;
  hwxdev::HwxWriteMacRegister32(Handle, control, Opcode | Address);
  if ((_HwxReadMacReg(Handle, control) & kAccepted) != 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Hardware rejected opcode=%x, addr=%x\n", Opcode,
                      Address);
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxGetFlswFlashOperationDone(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Flag) {
  const HWX_REGISTER control = Registers(Handle).FlashFlswCtlRegister.RegisterOffset;
  UINT32 value = 0;
  const bool done = _HwxPollMacRegister(
      Handle, control, kStateMask, kDone,
      {kDonePolls, _HwxMicroseconds(kDonePollMicroseconds), HwxPollOrder::kReadThenWait}, &value);
  if (Flag != nullptr) *Flag = (value & kFlagged) != 0 && (value & kRunning) == 0;
  return done ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Data, regions and the whole flash.

HWX_STATUS _HwxFlswWriteFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length,
                                  const UINT8* Data, HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxFlswWriteFlashData\n");
  if (Data == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = CheckRange(Handle, Offset, Length);
  if (status == HWX_STATUS_SUCCESS) status = WaitUntilReady(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 words = Length / kWordBytes;
  status = InBursts(Offset, Data, words, kWriteBurstWords, Callback,
                    [Handle](UINT32 offset, const UINT8* bytes, UINT32 count) {
                      return WriteBurst(Handle, offset, bytes, count);
                    });
  if (status != HWX_STATUS_SUCCESS || Length % kWordBytes == 0) return status;
  // The last one to three bytes through the byte-write slot.
  for (UINT32 i = words * kWordBytes; i < Length && status == HWX_STATUS_SUCCESS; ++i)
    status = hwxdev::HwxWriteFlash8(Handle, Offset + i, Data[i]);
  _HwxReportFlashProgress(Callback, 100);
  return status;
}

HWX_STATUS _HwxFlswWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_RESOURCES;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxFlswWriteFlashRegion\n");
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kMask, "Flash size cannot be defined\n");
    return status;
  }
  if (Image == nullptr || ImageSize == 0 || UINT64{RegionOffset} + ImageSize > size) {
    HwxMaskedDebugPrint(kMask, "Flash image doesn't fit flash device\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  status = hwxdev::HwxEraseFlashRegion(Handle, RegionOffset, ImageSize);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kMask, "Flash region cannot be erased\n");
    return status;
  }
  status = _HwxFlswWriteFlashData(Handle, RegionOffset, ImageSize, Image, Callback);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kMask, "Flash region cannot be written\n");
  return status;
}

HWX_STATUS _HwxFlswReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length,
                                 UINT8* Buffer, HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxFlswReadFlashData\n");
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = CheckRange(Handle, Offset, Length);
  if (status == HWX_STATUS_SUCCESS && Length % kWordBytes != 0)
    status = HWX_STATUS_INVALID_PARAMETER;
  if (status == HWX_STATUS_SUCCESS) status = WaitUntilReady(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  return InBursts(Offset, Buffer, Length / kWordBytes, kReadBurstWords, Callback,
                  [Handle](UINT32 offset, UINT8* bytes, UINT32 count) {
                    return ReadBurst(Handle, offset, bytes, count);
                  });
}

HWX_STATUS _HwxFlswReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* Size,
                                  HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering _HwxFlswReadFlashImage\n");
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 flashSize = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (Buffer != nullptr && *Size >= flashSize)
    return _HwxFlswReadFlashData(Handle, 0, *Size, Buffer, Callback);
  *Size = flashSize;
  return HWX_STATUS_NOT_ENOUGH_SPACE;
}

HWX_STATUS HwxFlswEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                   UINT32 RegionSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering HwxFlswEraseFlashRegion\n");
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Every sector that the region touches.
  const UINT64 start = RegionOffset & ~UINT64{kSectorBytes - 1};
  const UINT64 last = UINT64{RegionOffset} + RegionSize;
  const UINT64 end =
      RegionSize == 0 ? start : (last + kSectorBytes - 1) & ~UINT64{kSectorBytes - 1};
  if (end > size) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                        RegionOffset, RegionSize, size);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  status = WaitUntilReady(Handle);
  for (UINT64 chunk = start; chunk < end && status == HWX_STATUS_SUCCESS;
       chunk += kEraseChunkBytes) {
    const UINT64 chunkEnd = std::min(chunk + kEraseChunkBytes, end);
    status = EraseChunk(Handle, static_cast<UINT32>(chunk), static_cast<UINT32>(chunkEnd));
    // The firmware gets the flash for a while between chunks.
    if (chunkEnd < end) HwxDelayMilliseconds(kChunkPauseMilliseconds);
  }
  return status;
}

// ---------------------------------------------------------------------------
// Single accesses.

namespace {

// A read of sizeof(Value) bytes: the low bits of the data register.
template <typename Value>
HWX_STATUS ReadLowBits(HWX_ADAPTER_HANDLE handle, UINT32 offset, Value* value) {
  UINT32 word = 0;
  const HWX_STATUS status =
      _HwxFlswReadData(handle, offset, sizeof(Value), value == nullptr ? nullptr : &word);
  if (status == HWX_STATUS_SUCCESS) *value = static_cast<Value>(word);
  return status;
}

}  // namespace

HWX_STATUS _HwxFlswReadData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Width, UINT32* Value) {
  HWX_STATUS status = CheckSingleAccess(Handle, Offset, Width);
  if (status == HWX_STATUS_SUCCESS && Value == nullptr) status = HWX_STATUS_INVALID_PARAMETER;
  if (status == HWX_STATUS_SUCCESS) status = _HwxSetFlswFlashBurstCounter(Handle, Width);
  if (status == HWX_STATUS_SUCCESS) status = _HwxWriteFlswFlashCommand(Handle, kOpcodeRead, Offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  _HwxGetFlswFlashOperationDone(Handle, nullptr);
  return hwxdev::HwxReadMacRegister32(Handle, Registers(Handle).FlashFlswDataRegister.RegisterOffset,
                              Value);
}

HWX_STATUS _HwxFlswWriteData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Width, UINT32 Value) {
  HWX_STATUS status = CheckSingleAccess(Handle, Offset, Width);
  if (status != HWX_STATUS_SUCCESS) return status;
  const WriteOwnership ownership(Handle);
  status = ownership.status();
  if (status == HWX_STATUS_SUCCESS) status = _HwxSetFlswFlashBurstCounter(Handle, Width);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxWriteFlswFlashCommand(Handle, kOpcodeWrite, Offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  _HwxGetFlswFlashOperationDone(Handle, nullptr);
  hwxdev::HwxWriteMacRegister32(Handle, Registers(Handle).FlashFlswDataRegister.RegisterOffset, Value);
  return _HwxGetFlswFlashOperationDone(Handle, nullptr);
}

HWX_STATUS HwxFlswReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return ReadLowBits(Handle, ByteIndex, Value);
}
HWX_STATUS HwxFlswReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return ReadLowBits(Handle, ByteIndex, Value);
}
HWX_STATUS HwxFlswReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return ReadLowBits(Handle, ByteIndex, Value);
}

HWX_STATUS HwxFlswWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  return _HwxFlswWriteData(Handle, ByteIndex, sizeof Data, Data);
}
HWX_STATUS HwxFlswWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  return _HwxFlswWriteData(Handle, ByteIndex, sizeof Data, Data);
}
HWX_STATUS HwxFlswWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return _HwxFlswWriteData(Handle, ByteIndex, sizeof Data, Data);
}
