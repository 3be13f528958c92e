// The flash window (FlashInfo.MappedFlashAddress): the accessors families
// install in their flash slots, with and without flash ownership, the range
// and whole-flash reads that go on by the serial read past the window, and
// the verified byte writes through the window. Every access of the window
// goes through the platform's register functions.
#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"

namespace {

constexpr UINT32 kMaskLostAccess = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_FLASH;

// Waited before each store in WriteWindow rather than after it, so back-to-back writes are still
// spaced while a single write returns right after its store.
constexpr UINT32 kWriteSettleMicroseconds = 2;
// Flash ownership is given up between blocks, so that the firmware gets the
// part now and then.
constexpr UINT32 kOwnershipBlockBytes = 4096;
// A transfer pauses at each full block after the first: 16384 bytes through the window pause at
// 4096, 8192 and 12288, which asks for 15 ms of waiting in all.
constexpr UINT32 kOwnershipPauseMilliseconds = 5;

// The verified byte writes.
constexpr UINT32 kWriteAttempts = 25;
constexpr UINT32 kSlotWriteMicroseconds = 15;
constexpr UINT32 kWindowWriteMicroseconds = 20;
// Follows each failed attempt, the last one included. A byte that fails all 25 therefore asks for
// 2500 microseconds here, on top of the wait inside each attempt.
constexpr UINT32 kRetryMicroseconds = 100;
constexpr UINT32 kWriteProgressEveryBytes = 1024;

// The file and line handed to the check are those of this helper, so they are the same for each
// caller.
bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// Reads through the handle, so the handle must have been checked first. The result is null when
// the flash is not mapped; callers test for that before they add an index to it.
volatile UINT8* Window(HWX_ADAPTER_HANDLE handle) {
  return static_cast<volatile UINT8*>(handle->FlashInfo.MappedFlashAddress);
}

// Whether [index, index + width) lies inside the flash size.
bool InsideFlash(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT32 width) {
  // A failed size query counts as outside, so the accessors report it as
  // HWX_STATUS_INVALID_PARAMETER and not with the query's own status. The sum is taken in 64 bits,
  // since an index near the top of the 32-bit range would otherwise wrap to a small one and pass.
  UINT32 size = 0;
  return hwxdev::HwxGetFlashSize(handle, &size) == HWX_STATUS_SUCCESS && UINT64{index} + width <= size;
}

// The width of Value picks the register access at compile time, so a 16-bit read is one 16-bit
// access and not two byte reads. Sizes other than 1 and 2 take the 32-bit branch.
template <typename Value>
Value Load(const volatile UINT8* address) {
  if constexpr (sizeof(Value) == 1) {
    return HwxReadRegister8(address);
  } else if constexpr (sizeof(Value) == 2) {
    return HwxReadRegister16(address);
  } else {
    return HwxReadRegister32(address);
  }
}

template <typename Value>
void Store(volatile UINT8* address, Value value) {
  if constexpr (sizeof(Value) == 1) {
    HwxWriteRegister8(address, value);
  } else if constexpr (sizeof(Value) == 2) {
    HwxWriteRegister16(address, value);
  } else {
    HwxWriteRegister32(address, value);
  }
}

template <typename Value>
HWX_STATUS ReadWindow(HWX_ADAPTER_HANDLE handle, UINT32 index, Value* value) {
  // The handle check has to come first because Window and InsideFlash both work from the handle.
  // On failure *value is left untouched.
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The whole value must fit, not just its first byte: with a flash size of 0x1000, a 4-byte read
  // at 0xFFC passes and one at 0xFFD is refused.
  if (value == nullptr || Window(handle) == nullptr || !InsideFlash(handle, index, sizeof(Value)))
    return HWX_STATUS_INVALID_PARAMETER;
  *value = Load<Value>(Window(handle) + index);
  return HWX_STATUS_SUCCESS;
}

// Success means that the store was issued. Nothing is read back here; the image writes further
// down do that byte by byte.
template <typename Value>
HWX_STATUS WriteWindow(HWX_ADAPTER_HANDLE handle, UINT32 index, Value data) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Window(handle) == nullptr || !InsideFlash(handle, index, sizeof(Value)))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxDelayMicroseconds(kWriteSettleMicroseconds);
  Store<Value>(Window(handle) + index, data);
  return HWX_STATUS_SUCCESS;
}

// An access in flash ownership of its kind: taken and given back around it
// unless it is held already.
template <typename Access>
HWX_STATUS Owned(HWX_ADAPTER_HANDLE handle, BOOLEAN write, Access access) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_FLASH_INFORMATION& info = handle->FlashInfo;
  // Ownership already held by an outer caller is used and not released, or that caller would lose
  // it in the middle of its work. Only the matching kind counts: held read ownership does not
  // spare a write from acquiring.
  if (write ? info.FlashWriteOwnership : info.FlashReadOwnership) return access();
  const HWX_STATUS owned = hwxdev::HwxAcquireFlashOwnership(handle, write);
  // Any failure ends the access before it reaches the window, and that includes
  // HWX_STATUS_NOT_IMPLEMENTED from a family without an ownership operation.
  if (owned != HWX_STATUS_SUCCESS) return owned;
  // The status is kept across the release, so a failed access still gives ownership back and
  // reports its own failure.
  const HWX_STATUS status = access();
  hwxdev::HwxReleaseFlashOwnership(handle);
  return status;
}

// Gives flash ownership up for a while and takes it again; the failure to
// take it again.
HWX_STATUS PauseOwnership(HWX_ADAPTER_HANDLE handle, BOOLEAN write) {
  // Must be called with ownership held, and write must name the kind that was held, since the same
  // kind is asked for again.
  hwxdev::HwxReleaseFlashOwnership(handle);
  HwxDelayMilliseconds(kOwnershipPauseMilliseconds);
  return hwxdev::HwxAcquireFlashOwnership(handle, write);
}

// The index counts from the start of the transfer, not from the start of the flash. Index 0 is
// left out because ownership has only just been taken there.
bool AtBlockStart(UINT32 index) { return index != 0 && index % kOwnershipBlockBytes == 0; }

// count bytes from flash offset offset through the window, in read
// ownership; progress counts against length.
HWX_STATUS ReadThroughWindow(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 count, UINT32 length,
                             UINT8* buffer, HWX_WRITE_FLASH_CALLBACK callback) {
  // Taken even when count is 0, so a range wholly past the window still fails here if ownership
  // cannot be had.
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 i = 0; i < count; ++i) {
    if (AtBlockStart(i)) {
      // length is the whole request, including what is read serially later. With 8192 of 16384
      // bytes done this reports 50, even if the window's share ends soon after.
      _HwxReportFlashProgress(callback, UINT64{i} * 100 / length);
      status = PauseOwnership(handle, FALSE);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Lost flash access!\n");
        hwxdev::HwxReleaseFlashOwnership(handle);
        return status;
      }
    }
    // The plain accessor fits here because this function holds ownership for the whole block. It
    // checks the handle and the range again for each byte.
    status = HwxMemReadFlash8(handle, offset + i, &buffer[i]);
    // Leaves the loop instead of returning, so that the release below still runs.
    if (status != HWX_STATUS_SUCCESS) break;
  }
  hwxdev::HwxReleaseFlashOwnership(handle);
  return status;
}

// The bytes of [start, start + length) below the window's end.
UINT32 WindowShare(UINT32 start, UINT32 length, UINT32 window) {
  // Without this return, window - start would wrap to a huge unsigned number. Otherwise the share
  // is cut at the window's end: start 0xF00, length 0x300 and window 0x1000 give 0x100.
  if (start >= window) return 0;
  return static_cast<UINT32>(std::min<UINT64>(length, window - start));
}

HWX_STATUS QueryWindow(HWX_ADAPTER_HANDLE handle, UINT32* window) {
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, window);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "HwxGetFlashSize failed");
  return status;
}

// One try at a byte: written between the family's write enable and
// disable, then read back; whether it holds the value.
using ByteAttempt = bool (*)(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8 value);

bool AttemptThroughSlots(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8 value) {
  hwxdev::HwxFlashWriteEnable(handle);
  // The write's status is not looked at, because the value read back decides the attempt.
  hwxdev::HwxWriteFlash8(handle, offset, value);
  HwxDelayMicroseconds(kSlotWriteMicroseconds);
  // Writing is disabled before the read back, so the delay above must give the byte its time while
  // writes are still enabled.
  hwxdev::HwxFlashWriteDisable(handle);
  UINT8 read = 0;
  return hwxdev::HwxReadFlash8(handle, offset, &read) == HWX_STATUS_SUCCESS && read == value;
}

// Goes straight to the mapped address with no null or range check. The caller has to make sure
// that the window is mapped and that offset lies inside it.
bool AttemptInWindow(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8 value) {
  volatile UINT8* byte = Window(handle) + offset;
  hwxdev::HwxFlashWriteEnable(handle);
  HwxWriteRegister8(byte, value);
  HwxDelayMicroseconds(kWindowWriteMicroseconds);
  // Read through the same address while writes are still enabled, unlike the attempt through the
  // slots, which disables them first.
  const UINT8 read = HwxReadRegister8(byte);
  hwxdev::HwxFlashWriteDisable(handle);
  return read == value;
}

// Stops at the first attempt that verifies, so a byte that takes at once costs none of the retry
// delay.
bool WriteByte(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8 value, ByteAttempt attempt) {
  // A whole-operation retry: each attempt writes the byte again.
  for (UINT32 i = 0; i < kWriteAttempts; ++i) {
    if (attempt(handle, offset, value)) return true;
    HwxDelayMicroseconds(kRetryMicroseconds);
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "_HwxSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                      offset);
  return false;
}

// The window's share of the image, byte by byte; before each byte the
// caller's step runs (its failure ends the write).
template <typename BeforeByte>
HWX_STATUS WriteVerifiedBytes(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                              UINT32 start, UINT32 window, HWX_WRITE_FLASH_CALLBACK callback,
                              ByteAttempt attempt, BeforeByte beforeByte) {
  // Keeps start + j below the window's end, which AttemptInWindow relies on. A length of 0 gives a
  // count of 0, so the division by length in the loop is never reached.
  const UINT32 count = WindowShare(start, length, window);
  for (UINT32 j = 0; j < count; ++j) {
    if (j % kWriteProgressEveryBytes == 0)
      _HwxReportFlashProgress(callback, UINT64{j} * 100 / length);
    // Runs before the byte is touched, so a failure leaves bytes 0 to j - 1 written and verified.
    // Its status is passed on unchanged, while a byte that never verifies gives
    // HWX_STATUS_FLASH_WRITE_FAILED.
    const HWX_STATUS status = beforeByte(j);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (!WriteByte(handle, start + j, image[j], attempt)) return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Accessors.

HWX_STATUS HwxMemReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  // Takes no flash ownership; a caller that shares the flash has to hold it already, as
  // ReadThroughWindow does.
  return ReadWindow(Handle, ByteIndex, Value);
}
HWX_STATUS HwxMemReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return ReadWindow(Handle, ByteIndex, Value);
}
HWX_STATUS HwxMemReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return ReadWindow(Handle, ByteIndex, Value);
}
HWX_STATUS HwxMemWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return WriteWindow(Handle, ByteIndex, Data);
}
HWX_STATUS HwxMemWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  return WriteWindow(Handle, ByteIndex, Data);
}
HWX_STATUS HwxMemWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  return WriteWindow(Handle, ByteIndex, Data);
}

HWX_STATUS HwxMemReadFlash8WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                         UINT8* Value) {
  // The argument checks of ReadWindow run inside the ownership, so a null Value still costs an
  // acquire and a release. Capturing by reference works because Owned runs the access before it
  // returns.
  return Owned(Handle, FALSE, [&] { return ReadWindow(Handle, ByteIndex, Value); });
}
HWX_STATUS HwxMemReadFlash16WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                          UINT16* Value) {
  return Owned(Handle, FALSE, [&] { return ReadWindow(Handle, ByteIndex, Value); });
}
HWX_STATUS HwxMemReadFlash32WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                          UINT32* Value) {
  return Owned(Handle, FALSE, [&] { return ReadWindow(Handle, ByteIndex, Value); });
}
HWX_STATUS HwxMemWriteFlash8WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return Owned(Handle, TRUE, [&] { return WriteWindow(Handle, ByteIndex, Data); });
}
HWX_STATUS HwxMemWriteFlash16WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                           UINT16 Data) {
  return Owned(Handle, TRUE, [&] { return WriteWindow(Handle, ByteIndex, Data); });
}
HWX_STATUS HwxMemWriteFlash32WithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                           UINT32 Data) {
  return Owned(Handle, TRUE, [&] { return WriteWindow(Handle, ByteIndex, Data); });
}

// ---------------------------------------------------------------------------
// Range and whole-flash reads.

HWX_STATUS HwxMemReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length,
                               UINT8* Buffer, HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering HwxMemReadFlashData\n");
  if (!IsValid(Handle)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Invalid adapter handle!");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  // Summed in 64 bits: Offset 0xFFFFFF00 with Length 0x200 would wrap to 0x100 in 32 bits and pass
  // the size check.
  const UINT64 end = UINT64{Offset} + Length;
  // The limit is ActualFlashSize and not the size that bounds the single accessors, so a range may
  // run on past the window.
  if (Buffer == nullptr || end > Handle->FlashInfo.ActualFlashSize) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Trying to read beyond flash size!");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Also keeps the percentage at the end from dividing by zero. It comes after the checks, so a
  // null Buffer is refused even for an empty range.
  if (Length == 0) return HWX_STATUS_SUCCESS;
  UINT32 window = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &window);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (Window(Handle) == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash not mapped! Using bit-banging.");
    return HwxSerialReadFlashImageFromOffset(Handle, Length, Buffer, Offset, Callback, 0);
  }
  const UINT32 inWindow = WindowShare(Offset, Length, window);
  status = ReadThroughWindow(Handle, Offset, inWindow, Length, Buffer, Callback);
  if (status != HWX_STATUS_SUCCESS || end <= window) return status;
  // The rest lies past the window; it lands at its own distance from Offset.
  const UINT32 first = std::max(Offset, window);
  // With Offset 0x3000, Length 0x2000 and a window of 0x4000, the window gives 0x1000 bytes, first
  // is 0x4000 and done is 0x1000. The serial read then fills Buffer + 0x1000 and is handed 50 as
  // the percentage already done. If Offset is past the window, done is 0.
  const UINT32 done = first - Offset;
  return HwxSerialReadFlashImageFromOffset(Handle, static_cast<UINT32>(end - first), Buffer + done,
                                           first, Callback,
                                           static_cast<UINT32>(UINT64{done} * 100 / Length));
}

HWX_STATUS HwxMemReadFlashImageWithSemaphore(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* Size,
                                             HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering HwxMemReadFlashImageWithSemaphore\n");
  // The order matters: an invalid handle ends the test before Window reads through it.
  if (!IsValid(Handle) || Window(Handle) == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash not mapped!");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 window = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &window);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A call with a null Buffer asks for the size. The least size accepted is the window's, not
  // ActualFlashSize.
  if (Buffer == nullptr || *Size < window) {
    *Size = window;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  const UINT32 part = Handle->FlashInfo.ActualFlashSize;
  // *Size may lie anywhere from the window's size up to ActualFlashSize, and exactly that many
  // bytes are read from offset 0. A larger value is replaced by ActualFlashSize and nothing is
  // read.
  if (part < *Size) {
    *Size = part;
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return HwxMemReadFlashData(Handle, 0, *Size, Buffer, Callback);
}

// ---------------------------------------------------------------------------
// Verified byte writes.

HWX_STATUS _HwxSerialFlashUsingBarsWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                              UINT32 length, UINT32 start,
                                              HWX_WRITE_FLASH_CALLBACK callback) {
  UINT32 window = 0;
  const HWX_STATUS status = QueryWindow(handle, &window);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The step before each byte does nothing, since this write holds no ownership of its own that it
  // would have to pause.
  return WriteVerifiedBytes(handle, image, length, start, window, callback, AttemptThroughSlots,
                            [](UINT32) { return HWX_STATUS_SUCCESS; });
}

HWX_STATUS _HwxSerialFlashUsingBarsWriteImageWithSemaphore(HWX_ADAPTER_HANDLE handle,
                                                           const UINT8* image, UINT32 length,
                                                           UINT32 start,
                                                           HWX_WRITE_FLASH_CALLBACK callback) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Window(handle) == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash not mapped!");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT32 window = 0;
  HWX_STATUS status = QueryWindow(handle, &window);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Taken only after the argument checks, so none of the returns above has anything to release.
  status = hwxdev::HwxAcquireFlashOwnership(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "HwxAcquireFlashOwnership failed");
    return status;
  }
  // Tells a failed retake from a failed byte. After a byte that never verified, ownership is still
  // held and must be given back; after a retake that timed out, there is nothing to give back.
  bool lost = false;
  status = WriteVerifiedBytes(handle, image, length, start, window, callback, AttemptInWindow,
                              [handle, &lost](UINT32 j) {
                                if (!AtBlockStart(j)) return HWX_STATUS_SUCCESS;
                                // Runs between two bytes, when the previous one is already
                                // verified and writes are disabled again, so no byte is in
                                // progress while the flash is given up.
                                const HWX_STATUS retaken = PauseOwnership(handle, TRUE);
                                lost = retaken != HWX_STATUS_SUCCESS;
                                if (lost)
                                  HwxMaskedDebugPrint(kMaskLostAccess, "Lost flash access!\n");
                                return retaken;
                              });
  // Ownership that timed out on its way back is not held.
  if (!lost || status != HWX_STATUS_TIMEOUT) hwxdev::HwxReleaseFlashOwnership(handle);
  return status;
}
