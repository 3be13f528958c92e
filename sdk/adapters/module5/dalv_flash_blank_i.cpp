// The 40G adapter layer's direct flash access, used while no firmware owns
// the flash (a blank NVM) or while firmware runs in debug mode: the busy
// test, the serial access window for bit-banging, reads by the mapped
// window, the serial lines or one admin-queue read, writes by the window or
// the byte-write registers, sector and whole-flash erases, and 4 KB sector
// reads and writes; a blank NVM's shadow-RAM services worked out from its
// valid bank (section addresses, the checksum and its update, immediate
// fields and MAC addresses), and the whole flash read and written.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_grz_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kFlashMask = HWX_DEBUG_MASK_FLASH;
constexpr UINT32 kByteWriteMask = HWX_DEBUG_MASK_OS_DRIVER_NVM | HWX_DEBUG_MASK_RESOURCES;

// The first chip's flash access register: the erase commands and the
// erased sector's field.
constexpr UINT32 kSectorErase = 1u << 29;
// The field spans bits 18 to 28. Sector 5 gives 0x20000000 | 5 << 18 = 0x20140000; sector 0x800
// would already reach bit 29, and 0x2000 would reach bit 31, the whole-flash erase.
constexpr unsigned kSectorShift = 18;
constexpr UINT32 kSectorField = 0x7FF;
constexpr UINT32 kWholeErase = 1u << 31;

// The byte-write registers: ready (bit 31 with bits 30 and 27 clear) and the
// command that programs the data register's byte at an address.
constexpr UINT32 kByteReadyMask = 1u << 31 | 1u << 30 | 1u << 27;
// Both the ready test and the done test look at bit 31. Ready also wants bits 30 and 27 clear, so
// its mask is wider than its value.
constexpr UINT32 kByteReady = 1u << 31;
constexpr UINT32 kByteDone = 1u << 31;
constexpr UINT32 kByteCommand = 0x05000000;
// The byte address has 24 bits; the bits above them belong to the command.
constexpr UINT32 kByteAddressMask = 0xFFFFFF;

// Erase limits: 200 reads 10 ms apart give a sector about 2 seconds, and 400000 / 10 = 40000 reads
// give the whole flash about 400 seconds.
constexpr UINT32 kSectorEraseReads = 200;
constexpr UINT32 kWholeEraseMs = 400000;
constexpr UINT32 kEraseDelayMs = 10;

constexpr const CHAR* kBusyEraseMessage =
    "Flash is busy (or you are in the normal programming mode)and is not clearing. Erase did not "
    "succeed.\n";

// Relies on the order of the MAC type values: every type up to and including this one counts as
// the first chip.
bool FirstChip(HWX_ADAPTER_HANDLE handle) { return handle->HwxMacType <= HWX_MAC_TYPE_DALV_T401; }

// Either condition is enough. The serial access window and _HwxDalvWriteFlash refuse to work
// outside this mode.
bool DirectMode(HWX_ADAPTER_HANDLE handle) {
  return _HwxDalvHw(handle)->nvm.blank_nvm_mode || _HwxDalvInterface(handle)->IsDebugModeOn;
}

bool Mapped(HWX_ADAPTER_HANDLE handle) { return handle->FlashInfo.MappedFlashAddress != nullptr; }

// The access length's byte count; 0 for a length there is none of.
UINT32 LengthBytes(HWX_FLASH_ACCESS_LENGTH length) {
  // Indexed by the enumerator, so 8-, 16- and 32-bit access must stay 0, 1 and 2.
  // _HwxDalvWriteFlash relies on the same order when it takes Length - 1 as the half. The unsigned
  // cast turns a negative value into a large one, which the size test then rejects.
  constexpr std::array<UINT32, 3> kBytes = {1, 2, 4};
  return static_cast<UINT32>(length) < kBytes.size() ? kBytes[length] : 0;
}

// One path's 8-, 16- and 32-bit reads.
struct PathReads {
  // Each path supplies the same three signatures, so PathRead can pick the width without knowing
  // whether the window or the serial lines carry the read.
  HWX_STATUS (*Read8)(HWX_ADAPTER_HANDLE, UINT32, UINT8*);
  HWX_STATUS (*Read16)(HWX_ADAPTER_HANDLE, UINT32, UINT16*);
  HWX_STATUS (*Read32)(HWX_ADAPTER_HANDLE, UINT32, UINT32*);
};
constexpr PathReads kMemoryReads = {HwxMemReadFlash8, HwxMemReadFlash16, HwxMemReadFlash32};
constexpr PathReads kSerialReads = {HwxSerialReadFlash8, HwxSerialReadFlash16,
                                    HwxSerialReadFlash32};

// The path's read of the access length, zero-extended.
HWX_STATUS PathRead(const PathReads& path, HWX_ADAPTER_HANDLE handle, UINT32 byteIndex,
                    UINT32* data, UINT32 bytes) {
  // The narrow reads go through a local of their own width, so the path writes no more than it
  // should and the caller's upper bits come out as zero. The local starts at 0, which is what the
  // caller sees if a failing read stores nothing.
  if (bytes == 1) {
    UINT8 value = 0;
    const HWX_STATUS status = path.Read8(handle, byteIndex, &value);
    *data = value;
    return status;
  }
  if (bytes == 2) {
    UINT16 value = 0;
    const HWX_STATUS status = path.Read16(handle, byteIndex, &value);
    *data = value;
    return status;
  }
  // Any other count is taken as 4; _HwxDalvReadFlash has already turned away a length with no byte
  // count.
  return path.Read32(handle, byteIndex, data);
}

// One admin-queue read of the flash (module pointer 0) in read ownership.
HWX_STATUS QueueRead(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, UINT32* data, UINT32 bytes) {
  // A read while the ownership flag is already set fails at once, before the acquire and release
  // pair below could disturb the ownership held.
  if (handle->FlashInfo.FlashReadOwnership) return HWX_STATUS_FLASH_READ_FAILED;
  const HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Starts at 0 because a 1- or 2-byte read need not fill it. After the read a 2-byte value is cut
  // with (1 << 16) - 1 = 0xFFFF; a 4-byte value skips the mask, since shifting a 32-bit 1 by 32 is
  // undefined.
  UINT32 value = 0;
  const dalv_status_code code = dalv_aq_read_nvm(_HwxDalvHw(handle), 0, byteIndex,
                                                 static_cast<UINT16>(bytes), &value, TRUE, nullptr);
  // Released before the result is looked at, so the success path and both failure paths below give
  // the ownership back.
  hwxdev::HwxReleaseFlashOwnership(handle);
  // The critical queue error keeps a status of its own, so that a caller can tell it from an
  // ordinary failed read; the other errors are folded into one.
  if (code == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR) return HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR;
  if (code != DALV_SUCCESS) return HWX_STATUS_FLASH_READ_FAILED;
  *data = bytes == 4 ? value : value & ((1u << (8 * bytes)) - 1);
  return HWX_STATUS_SUCCESS;
}

// Two halves of a 16- or 32-bit write, in the order of the path's byte
// order; the first failing half's status.
HWX_STATUS WriteHalves(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, UINT32 data,
                       HWX_FLASH_ACCESS_LENGTH half, bool bigEndian) {
  // The half is 8 or 16 bits wide, so the shifts below stay under the 32-bit width.
  const UINT32 halfBits = 8 * LengthBytes(half);
  const UINT32 low = data & ((1u << halfBits) - 1);
  const UINT32 high = data >> halfBits & ((1u << halfBits) - 1);
  const UINT32 step = LengthBytes(half);
  // Goes back through _HwxDalvWriteFlash, which splits a 16-bit half once more. Written at 0x100,
  // 0x11223344 lands as 11 22 33 44 in big-endian order and as 44 33 22 11 otherwise. When a later
  // half fails, the bytes already written stay in the flash.
  HWX_STATUS status = _HwxDalvWriteFlash(handle, byteIndex, bigEndian ? high : low, half);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvWriteFlash(handle, byteIndex + step, bigEndian ? low : high, half);
}

// Programs one byte through the byte-write registers: waits for them to be
// ready (HWX_STATUS_RESOURCE_UNAVAILABLE when they never are), starts the
// write and waits for it to be done (HWX_STATUS_FLASH_WRITE_FAILED when it
// never is).
HWX_STATUS ProgramByte(const dalv_hw* hw, UINT32 byteIndex, UINT8 data) {
  // At most 100 reads 5 microseconds apart, about half a millisecond. Nothing has been written to
  // the registers yet when this gives up.
  if (!dalv_poll_reg(hw, {DALV_GLNVM_BYTE_CTL, kByteReadyMask, kByteReady, 100,
                          _HwxMicroseconds(5), HwxPollOrder::kWaitBetween}))
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // The data has to be in place first, because the write to the control register starts the
  // programming.
  dalv_wr32(hw, DALV_GLNVM_BYTE_DATA, data);
  // The mask keeps a wide address out of the command bits, and so wraps it: 0x1000010 programs the
  // byte at 0x10. Callers must keep the address within the part.
  dalv_wr32(hw, DALV_GLNVM_BYTE_CTL, (byteIndex & kByteAddressMask) | kByteCommand);
  // Up to 200 reads 20 microseconds apart, about 4 ms. Done is the same bit 31 that was just seen
  // set as ready, so the poll waits before its first read instead of testing at once.
  if (!dalv_poll_reg(hw, {DALV_GLNVM_BYTE_CTL, kByteDone, kByteDone, 200, _HwxMicroseconds(20),
                          HwxPollOrder::kWaitThenRead}))
    return HWX_STATUS_FLASH_WRITE_FAILED;
  return HWX_STATUS_SUCCESS;
}

// Prints the failure with its offset and hands the status back, so the caller can log and return
// in one expression.
HWX_STATUS FailedByteWrite(HWX_STATUS status, UINT32 byteIndex) {
  HwxMaskedDebugPrint(kByteWriteMask, "%s: ERROR 0x%X - failed to write flash at offset: 0x%X\n",
                      "_HwxDalvObkWriteFlash8", status, byteIndex);
  return status;
}

}  // namespace

HWX_STATUS _HwxDalvRequestSerialFlashAccess(HWX_ADAPTER_HANDLE Handle) {
  // Outside direct mode the flash belongs to the firmware, and the request bit is not touched.
  if (!DirectMode(Handle)) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const dalv_hw* hw = _HwxDalvHw(Handle);
  dalv_set_bits(hw, DALV_GLNVM_FLA, DALV_GLNVM_FLA_FL_REQ);
  // The request is only a wish: the lines may be used once the grant bit reads back as set. The
  // poll makes 10 reads 10 microseconds apart, about 100 microseconds in all.
  const bool granted =
      dalv_poll_reg(hw, {DALV_GLNVM_FLA, DALV_GLNVM_FLA_FL_GNT, DALV_GLNVM_FLA_FL_GNT, 10,
                         _HwxMicroseconds(10), HwxPollOrder::kWaitBetween});
  return granted ? HWX_STATUS_SUCCESS : HWX_STATUS_RESOURCE_UNAVAILABLE;
}

HWX_STATUS _HwxDalvReleaseSerialFlashAccess(HWX_ADAPTER_HANDLE Handle) {
  if (!DirectMode(Handle)) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Drops the request without waiting for the grant bit to clear.
  dalv_clear_bits(_HwxDalvHw(Handle), DALV_GLNVM_FLA, DALV_GLNVM_FLA_FL_REQ);
  return HWX_STATUS_SUCCESS;
}

void _HwxDalvSerialFlashEnableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Access is requested before a line is touched. The three calls after it then put the lines into
  // a fixed starting state, from which the bits can be clocked.
  _HwxDalvRequestSerialFlashAccess(Adapter);
  _HwxSerialFlashSetCS(Adapter, TRUE);
  _HwxSerialFlashSetSI(Adapter, FALSE);
  _HwxSerialFlashLowerClock(Adapter);
}

void _HwxDalvSerialFlashDisableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Only the access is given back; the lines stay as the last transfer left them.
  _HwxDalvReleaseSerialFlashAccess(Adapter);
}

HWX_STATUS _HwxDalvReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Data,
                             HWX_FLASH_ACCESS_LENGTH Length) {
  const UINT32 bytes = LengthBytes(Length);
  // Checked before a path is chosen, so an unknown length never reaches the flash.
  if (Data == nullptr || bytes == 0) return HWX_STATUS_INVALID_PARAMETER;
  // The mapped window comes first whenever it exists, whatever the mode. Without it a blank NVM is
  // read over the serial lines, and everything else, debug mode included, goes through the admin
  // queue.
  if (Mapped(Handle)) {
    // The window is not read during an erase or a write in progress; the caller gets a failure and
    // may try again.
    if (_HwxDalvIsFlashBusy(Handle, 0, 0)) {
      HwxMaskedDebugPrint(kFlashMask,
                          "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
      return HWX_STATUS_FLASH_READ_FAILED;
    }
    return PathRead(kMemoryReads, Handle, ByteIndex, Data, bytes);
  }
  if (_HwxDalvHw(Handle)->nvm.blank_nvm_mode) {
    if (_HwxDalvRequestSerialFlashAccess(Handle) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask,
                          "FLASH bit banging read failed - FLASH access was not granted.\n");
      return HWX_STATUS_FLASH_READ_FAILED;
    }
    return PathRead(kSerialReads, Handle, ByteIndex, Data, bytes);
  }
  return QueueRead(Handle, ByteIndex, Data, bytes);
}

HWX_STATUS _HwxDalvReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The general read stores 32 bits, so it needs a local of that size; passing the caller's
  // one-byte pointer would overwrite the bytes next to it. The value is stored on failure too, so
  // callers must go by the status.
  UINT32 data = 0;
  const HWX_STATUS status = _HwxDalvReadFlash(Handle, ByteIndex, &data, HWX_FLASH_8BIT_ACCESS);
  *Value = static_cast<UINT8>(data);
  return status;
}

HWX_STATUS _HwxDalvReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 data = 0;
  const HWX_STATUS status = _HwxDalvReadFlash(Handle, ByteIndex, &data, HWX_FLASH_16BIT_ACCESS);
  *Value = static_cast<UINT16>(data);
  return status;
}

HWX_STATUS _HwxDalvReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The width already matches, so the caller's variable is handed straight through with no local
  // in between.
  return _HwxDalvReadFlash(Handle, ByteIndex, Value, HWX_FLASH_32BIT_ACCESS);
}

HWX_STATUS _HwxDalvWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data,
                              HWX_FLASH_ACCESS_LENGTH Length) {
  if (LengthBytes(Length) == 0) return HWX_STATUS_INVALID_PARAMETER;
  // There is no admin-queue write to fall back on here, unlike the read: without direct mode the
  // call ends before the flash is touched.
  if (!DirectMode(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  // A write needs both the window and a blank NVM to use the window. In debug mode it goes through
  // the byte-write registers even when the window is mapped.
  const bool memoryPath = Mapped(Handle) && _HwxDalvHw(Handle)->nvm.blank_nvm_mode;
  if (Length != HWX_FLASH_8BIT_ACCESS) {
    // One enumerator down is half the width: 32-bit becomes 16-bit, 16-bit becomes 8-bit. The
    // recursion therefore ends in the single-byte code below, where the flash is actually written.
    const auto half = static_cast<HWX_FLASH_ACCESS_LENGTH>(Length - 1);
    // The window path stores the low half first, the byte-write path the high half. Callers that
    // need a fixed byte order must write single bytes, as the sector writer does.
    return WriteHalves(Handle, ByteIndex, Data, half, !memoryPath);
  }
  const auto byte = static_cast<UINT8>(Data);
  if (!memoryPath) return _HwxDalvObkWriteFlash8(Handle, ByteIndex, byte);
  // Tested for each byte, since a wide write arrives here once per byte and the byte before it may
  // still be programming.
  if (_HwxDalvIsFlashBusy(Handle, 0, 0)) {
    HwxMaskedDebugPrint(kFlashMask, "FLASH mem-mapped write failed - it seems the FLASH is busy.\n");
    return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  const HWX_STATUS status = HwxMemWriteFlash8(Handle, ByteIndex, byte);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFlashMask, "8 bit FLASH mem-mapped write error on address 0x%x.\n",
                        ByteIndex);
  return status;
}

HWX_STATUS _HwxDalvWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value) {
  return _HwxDalvWriteFlash(Handle, ByteIndex, Value, HWX_FLASH_8BIT_ACCESS);
}

HWX_STATUS _HwxDalvWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value) {
  return _HwxDalvWriteFlash(Handle, ByteIndex, Value, HWX_FLASH_16BIT_ACCESS);
}

HWX_STATUS _HwxDalvWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value) {
  return _HwxDalvWriteFlash(Handle, ByteIndex, Value, HWX_FLASH_32BIT_ACCESS);
}

HWX_STATUS _HwxDalvObkWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  // Goes straight to the registers with no mode test of its own, so the caller must have made sure
  // of direct mode, as _HwxDalvWriteFlash does.
  const HWX_STATUS status = ProgramByte(_HwxDalvHw(Handle), ByteIndex, Data);
  return status == HWX_STATUS_SUCCESS ? status : FailedByteWrite(status, ByteIndex);
}

HWX_STATUS _HwxDalvBlankFlashEraseSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex) {
  // A sector number wider than its field would reach the erase command bits
  // above it, up to the whole-flash erase.
  if (SectorIndex > kSectorField) return HWX_STATUS_INVALID_PARAMETER;
  // The erase command is given only to an idle flash; on this exit nothing has been erased.
  if (_HwxDalvIsFlashBusy(Handle, 0, 0)) {
    HwxMaskedDebugPrint(kFlashMask, kBusyEraseMessage);
    return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  const dalv_hw* hw = _HwxDalvHw(Handle);
  // The whole register is written, not just the erase bits, so the sector field holds this sector
  // alone and nothing left from an earlier command.
  dalv_wr32(hw, DALV_GLNVM_FLA, kSectorErase | SectorIndex << kSectorShift);
  // Waits 10 ms before the first look at the busy bit, so a bit that has not risen yet is not
  // taken for a finished erase.
  const bool done =
      dalv_poll_reg(hw, {DALV_GLNVM_FLA, DALV_GLNVM_FLA_FL_BUSY, 0, kSectorEraseReads,
                         _HwxMilliseconds(kEraseDelayMs), HwxPollOrder::kWaitThenRead});
  return done ? HWX_STATUS_SUCCESS : HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS _HwxDalvEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  if (_HwxDalvIsFlashBusy(Handle, 0, 0)) {
    HwxMaskedDebugPrint(kFlashMask, kBusyEraseMessage);
    return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  const dalv_hw* hw = _HwxDalvHw(Handle);
  // Only the erase bit is added here; the whole-flash command takes no sector number.
  dalv_set_bits(hw, DALV_GLNVM_FLA, kWholeErase);
  // 40000 reads 10 ms apart: the caller may be held here for more than six minutes before the
  // failure is reported.
  if (dalv_poll_reg(hw, {DALV_GLNVM_FLA, DALV_GLNVM_FLA_FL_BUSY, 0, kWholeEraseMs / kEraseDelayMs,
                         _HwxMilliseconds(kEraseDelayMs), HwxPollOrder::kWaitThenRead}))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFlashMask,
                      "FL_BUSY bit indicates Flash is busy and is not clearing. Erase did not "
                      "succeed.\n");
  return HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS _HwxDalvBlankFlashReadSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex,
                                        UINT8* Buffer, UINT32* BufferLength) {
  if (Buffer == nullptr || BufferLength == nullptr) {
    HwxMaskedDebugPrint(kFlashMask, "_HwxDalvReadFlashSector error: Invalid argument\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // A short buffer gives the read-failed status, not the invalid-parameter one that null pointers
  // give.
  if (*BufferLength < HWX_DALV_FLASH_SECTOR_SIZE) {
    HwxMaskedDebugPrint(kFlashMask, "_HwxDalvReadFlashSector error: buffer too small\n");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  // Sector 3 covers bytes 0x3000 to 0x3FFF.
  const UINT32 first = SectorIndex * HWX_DALV_FLASH_SECTOR_SIZE;
  for (UINT32 byte = 0; byte < HWX_DALV_FLASH_SECTOR_SIZE; ++byte) {
    // Single-byte reads keep the buffer in flash order whatever the path's byte order is. On a
    // failure the buffer is filled only up to this byte and the caller's length is left as it was.
    const HWX_STATUS status = hwxdev::HwxReadFlash8(Handle, first + byte, &Buffer[byte]);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "_HwxDalvReadFlashSector error: flash read failed\n");
      return status;
    }
  }
  *BufferLength = HWX_DALV_FLASH_SECTOR_SIZE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBlankFlashWriteSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex,
                                         UINT8* Buffer, UINT32 BufferSize) {
  // The buffer is checked before the erase: once the sector is gone it could not be filled again
  // from a short buffer.
  if (Buffer == nullptr || BufferSize < HWX_DALV_FLASH_SECTOR_SIZE) {
    HwxMaskedDebugPrint(kFlashMask, "_HwxDalvWriteFlashSector: InvalidParameter\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Programming can only clear bits of NOR flash, so the sector has to be set to 0xFF first. From
  // here until the loop ends the caller's buffer holds the only full copy of the sector, and a
  // failure leaves it erased or partly written.
  HWX_STATUS status = _HwxDalvBlankFlashEraseSector(Handle, SectorIndex);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMask, "_HwxDalvWriteFlashSector: error erasing sector: 0x%X\n",
                        SectorIndex);
    return status;
  }
  const UINT32 first = SectorIndex * HWX_DALV_FLASH_SECTOR_SIZE;
  for (UINT32 byte = 0; byte < HWX_DALV_FLASH_SECTOR_SIZE; ++byte) {
    // Written as single bytes so that the two write paths, which order wider values differently,
    // give the same contents.
    status = _HwxDalvWriteFlash(Handle, first + byte, Buffer[byte], HWX_FLASH_8BIT_ACCESS);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask,
                          "_HwxDalvWriteFlashSector: error writing sector: 0x%X, byte: 0x%X\n",
                          SectorIndex, byte);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The blank NVM's shadow-RAM services, worked out from the flash itself.

namespace {

// A bank is 64 KB, or 0x8000 words. Pointers and offsets inside it count words, so they are
// doubled before being added to the bank's byte address.
constexpr UINT32 kBankBytes = 0x10000;
// A section pointer with bit 15 set counts 4 KB sectors.
constexpr UINT16 kSectorPointer = 0x8000;
// The low 15 bits: a pointer of 0x8010 names sector 0x10, which starts at byte 0x10000.
constexpr UINT16 kSectorNumberMask = 0x7FFF;
// The checksum word (0x3F) and the sections the checksum leaves out.
constexpr UINT32 kChecksumByte = 0x7E;
// 0x400 bytes are 512 words.
constexpr UINT32 kSkippedSectionBytes = 0x400;
// The checksum is this value less the sum of the other words, modulo 0x10000. A sum of 0x1234
// gives 0xA886, and a sum of 0xC000 wraps to 0xFABA.
constexpr UINT16 kChecksumBase = 0xBABA;
// The whole-flash read reports its progress every this many bytes.
constexpr UINT32 kProgressBytes = 10000;

HWX_STATUS SectionFailed(const CHAR* message, HWX_STATUS status) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "%s: %s\n",
                      "_HwxDalvBlankFlashGetSectionPointer", message);
  return status;
}

HWX_STATUS ChecksumFailed(const CHAR* message, HWX_STATUS status) {
  HwxMaskedDebugPrint(kFlashMask, "%s\n", message);
  return status;
}

}  // namespace

HWX_STATUS _HwxDalvBlankFlashIsSectionInShadowRam(HWX_ADAPTER_HANDLE, UINT16 SectionPointer,
                                                  UINT32* SectorIndex) {
  // The answer is the sector number for a pointer with bit 15 set, and 0 for a pointer that stays
  // inside the bank. The caller takes 0 as "in the bank", not as the flash's first sector.
  if (SectorIndex == nullptr) {
    HwxMaskedDebugPrint(kFlashMask, "%s: invalid parameter\n", __func__);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  *SectorIndex = (SectionPointer & kSectorPointer) != 0 ? SectionPointer & kSectorNumberMask : 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBlankFlashGetSectionPointer(HWX_ADAPTER_HANDLE Handle,
                                               HWX_DALV_FLASH_SECTION_TYPE Section,
                                               UINT32* FlashAddress) {
  if (FlashAddress == nullptr) return SectionFailed("invalid parameter", HWX_STATUS_INVALID_PARAMETER);
  UINT32 bank = 0;
  // Which bank is valid is found anew on each call, so the address stays right after the flash has
  // been rewritten.
  HWX_STATUS status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return SectionFailed("failed to get Shadow RAM pointer", status);
  UINT32 word = 0;
  status = _HwxDalvGetFlashSectionPointerOffset(Section, &word);
  if (status != HWX_STATUS_SUCCESS)
    return SectionFailed("failed to get Auto Generated Pointers module pointer", status);
  UINT16 pointer = 0;
  // The section's pointer sits in the bank at a word offset. With the bank at 0x10000, a pointer
  // of 0x0120 resolves to 0x10240, while 0x8012 resolves to 0x12000 regardless of the bank. The
  // output is stored only on success.
  status = hwxdev::HwxReadFlash16(Handle, bank + 2 * word, &pointer);
  if (status != HWX_STATUS_SUCCESS) return SectionFailed("flash read failed", status);
  UINT32 sector = 0;
  status = _HwxDalvBlankFlashIsSectionInShadowRam(Handle, pointer, &sector);
  if (status != HWX_STATUS_SUCCESS) return SectionFailed("error recognizing module pointer", status);
  *FlashAddress = sector != 0 ? sector * HWX_DALV_FLASH_SECTOR_SIZE : bank + 2 * UINT32{pointer};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBlankFlashCalculateChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  if (Checksum == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 bank = 0;
  UINT32 vpd = 0;
  UINT32 alternate = 0;
  HWX_STATUS status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS)
    return ChecksumFailed("Failed to get Shadow RAM pointer", status);
  // Both left-out sections are located before the sum starts, because the loop recognises them
  // only by their byte addresses.
  status = _HwxDalvBlankFlashGetSectionPointer(Handle, HWX_DALV_FLASH_SECTION_VPD_MODULE, &vpd);
  if (status != HWX_STATUS_SUCCESS) return ChecksumFailed("Failed to get VPD pointer", status);
  status = _HwxDalvBlankFlashGetSectionPointer(Handle, HWX_DALV_FLASH_SECTION_PCIE_ALT_AUTO_LOAD,
                                               &alternate);
  if (status != HWX_STATUS_SUCCESS)
    return ChecksumFailed("Failed to get PCIe ALT Auto-Load pointer", status);
  const UINT32 end = bank + kBankBytes;
  UINT16 sum = 0;
  // Walks the bank word by word, up to 0x8000 reads, and reads the flash itself, so words changed
  // only in memory do not count.
  for (UINT32 at = bank; at < end; at += 2) {
    // The checksum word cannot be part of the sum it completes.
    if (at == bank + kChecksumByte) continue;
    // When the walk reaches a section's first word it jumps the whole section: one at bank +
    // 0x1000 resumes at bank + 0x1400. A section that lies in a sector outside the bank never
    // matches, and nothing is skipped for it.
    if (at == vpd) at += kSkippedSectionBytes;
    if (at == alternate) at += kSkippedSectionBytes;
    // A jump from a section near the bank's end can carry the address past it; without this test
    // the next read would take a word from beyond the bank.
    if (at >= end) break;
    UINT16 word = 0;
    status = hwxdev::HwxReadFlash16(Handle, at, &word);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "Failed to read flash at offset: %x\n", at);
      return status;
    }
    // The cast keeps the sum modulo 0x10000, as the final subtraction expects.
    sum = static_cast<UINT16>(sum + word);
  }
  *Checksum = static_cast<UINT16>(kChecksumBase - sum);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                                  HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  if (DataSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A null or short buffer is the way to ask for the size. This comes before the window test, so
  // the size can be had even when the flash is not mapped.
  if (Buffer == nullptr || *DataSize < size) {
    *DataSize = size;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (!Mapped(Handle)) {
    HwxMaskedDebugPrint(kFlashMask, "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  if (_HwxDalvIsFlashBusy(Handle, 0, 0)) {
    HwxMaskedDebugPrint(kFlashMask, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  // An empty flash is reported as an error, not as a successful read of nothing.
  if (size == 0) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Whole dwords only: a size that is not a multiple of 4 leaves its last
  // bytes unread rather than writing past the caller's buffer.
  for (UINT32 offset = 0; offset + 4 <= size; offset += 4) {
    // 10000 is a multiple of 4, so the dword steps meet every reporting point. The product is 64
    // bits wide, since 100 times the offset could overflow 32. At 4190000 of 8388608 bytes this
    // reports 49; the offset stays below the size, so 100 is never reported here.
    if (DisplayPercent != nullptr && offset % kProgressBytes == 0)
      DisplayPercent(static_cast<UINT32>(100ull * offset / size));
    UINT32 dword = 0;
    status = hwxdev::HwxReadFlash32(Handle, offset, &dword);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "ERROR 0x%X: Read flash failed.\n", status);
      return status;
    }
    // Copied as bytes because the caller's buffer need not be aligned for a dword.
    std::memcpy(Buffer + offset, &dword, sizeof dword);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// A blank NVM's words changed in the flash, sector by sector, and the whole
// flash written from an image.

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kBankWords = kBankBytes / 2;
constexpr UINT32 kMacWords = 3;
// The whole-image write's flags.
constexpr UINT32 kNoErase = 0x01;
// With this flag the image goes in unchanged: the device's MAC addresses are not copied into it,
// and the checksum is not worked out again.
constexpr UINT32 kImageAsItIs = 0x02;
// The flash counts as erased when its first bytes are.
constexpr UINT32 kBlankTestBytes = 10;
constexpr UINT32 kEraseTries = 10;

// Prints and passes the status through, so an error exit stays a single return statement.
HWX_STATUS Failed(UINT32 mask, const CHAR* message, HWX_STATUS status) {
  HwxMaskedDebugPrint(mask, "%s\n", message);
  return status;
}

HWX_STATUS OutsideBank() {
  return Failed(kFlashMask, "ERROR: Position outside the valid Shadow RAM bank",
                HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
}

// The chip's own sector writer: the first chip's erase and byte-write
// registers; the second chip's flash sits behind its SPI controller, which
// those registers do not reach.
HWX_STATUS WriteChipSector(HWX_ADAPTER_HANDLE handle, UINT32 sector, UINT8* buffer) {
  // Only writing differs between the chips here; SectorEditor reads sectors the same way for both.
  if (!FirstChip(handle))
    return _HwxGrzWriteFlashSector(handle, sector, buffer, HWX_DALV_FLASH_SECTOR_SIZE);
  return _HwxDalvBlankFlashWriteSector(handle, sector, buffer, HWX_DALV_FLASH_SECTOR_SIZE);
}

// One 4 KB sector of the flash at a time: read when a byte in it is first
// touched, and written back once changed before another sector is read and
// at the end. Each failure prints its caller's message.
class SectorEditor {
 public:
  // Only the message pointers are kept, so the strings must outlive the editor. Nothing is written
  // when the object goes away: a caller has to end with Flush, or the last sector's changes are
  // lost.
  SectorEditor(HWX_ADAPTER_HANDLE handle, const CHAR* readFailed, const CHAR* writeFailed)
      : handle_(handle), readFailed_(readFailed), writeFailed_(writeFailed) {}

  // The little-endian word at an even byte address.
  HWX_STATUS Word(UINT32 at, UINT16* value) {
    const HWX_STATUS status = Load(at);
    // An even address keeps both bytes in the loaded sector, because the sector size is even too.
    if (status == HWX_STATUS_SUCCESS)
      *value = static_cast<UINT16>(buffer_[at % kSize] | buffer_[at % kSize + 1] << 8);
    return status;
  }
  HWX_STATUS SetByte(UINT32 at, UINT8 value) {
    const HWX_STATUS status = Load(at);
    if (status != HWX_STATUS_SUCCESS) return status;
    buffer_[at % kSize] = value;
    changed_ = true;
    return HWX_STATUS_SUCCESS;
  }
  HWX_STATUS SetWord(UINT32 at, UINT16 value) {
    // Each byte loads its own sector if needed, low byte first, so the stored order does not
    // depend on the host.
    const HWX_STATUS status = SetByte(at, static_cast<UINT8>(value));
    return status == HWX_STATUS_SUCCESS ? SetByte(at + 1, static_cast<UINT8>(value >> 8)) : status;
  }
  // Writes the current sector back when it was changed.
  HWX_STATUS Flush() {
    // A sector that was only read is not erased and rewritten.
    if (!changed_) return HWX_STATUS_SUCCESS;
    // Cleared before the write, so a failed write is reported once and a later call does not try
    // it again.
    changed_ = false;
    const HWX_STATUS status = WriteChipSector(handle_, sector_, buffer_.data());
    return status == HWX_STATUS_SUCCESS ? status : Failed(kFlashMask, writeFailed_, status);
  }

 private:
  static constexpr UINT32 kSize = HWX_DALV_FLASH_SECTOR_SIZE;

  HWX_STATUS Load(UINT32 at) {
    // The flag is needed as well as the number: sector_ starts at 0, and without the flag the
    // first touch of sector 0 would take the empty buffer for its contents.
    if (loaded_ && at / kSize == sector_) return HWX_STATUS_SUCCESS;
    // The buffer is about to be reused, so pending changes go out first; if they cannot, the old
    // sector stays in place and the new one is not read.
    HWX_STATUS status = Flush();
    if (status != HWX_STATUS_SUCCESS) return status;
    // Stays false until the read has succeeded, so a half-filled buffer is never taken for the
    // sector.
    loaded_ = false;
    sector_ = at / kSize;
    UINT32 length = kSize;
    status = _HwxDalvBlankFlashReadSector(handle_, sector_, buffer_.data(), &length);
    if (status != HWX_STATUS_SUCCESS) return Failed(kFlashMask, readFailed_, status);
    loaded_ = true;
    return HWX_STATUS_SUCCESS;
  }

  HWX_ADAPTER_HANDLE handle_;
  const CHAR* readFailed_;
  const CHAR* writeFailed_;
  std::array<UINT8, kSize> buffer_{};
  UINT32 sector_ = 0;
  bool loaded_ = false;
  bool changed_ = false;
};

constexpr const CHAR* kSectorReadFailed = "ERROR: Failed to read Flash sector";
constexpr const CHAR* kSectorWriteFailed = "ERROR: Failed to replace Flash sector";

}  // namespace

BOOLEAN _HwxDalvBlankFlashIsErased(HWX_ADAPTER_HANDLE Handle) {
  UINT8 all = 0xFF;
  for (UINT32 byte = 0; byte < kBlankTestBytes; ++byte) {
    UINT8 value = 0xFF;
    hwxdev::HwxReadFlash8(Handle, byte, &value);
    // The AND keeps a bit only while every byte has it, so a single 0x5A among the ten makes the
    // result differ from 0xFF.
    all &= value;
  }
  return all == 0xFF ? TRUE : FALSE;
}

HWX_STATUS _HwxDalvBlankFlashKeepMacAddresses(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize) {
  UINT32 bank = 0;
  HWX_STATUS status = _HwxDalvGetImageShadowRamOffset(Image, ImageSize, &bank);
  // The loops below touch the full 64 KB from the bank's start, so an image that ends earlier is
  // refused before anything in it is changed.
  if (status == HWX_STATUS_SUCCESS && ImageSize - bank < kBankBytes)
    status = HWX_STATUS_FLASH_IMAGE_BAD;
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Problem geting SR module pointer", status);
  // A 64 KB working copy on the heap, released by its holder on every return.
  HwxScopedArray<UINT16> words = _HwxAllocateArray<UINT16>(kBankWords, __FILE__, __LINE__);
  if (words == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  UINT8* module = Image + bank;
  // The image is a byte stream with the low byte first, while the address writer works on words.
  // Building them from bytes avoids depending on the host's byte order or the image's alignment.
  for (UINT32 word = 0; word < kBankWords; ++word)
    words[word] = static_cast<UINT16>(module[2 * word] | module[2 * word + 1] << 8);
  status = _HwxDalvWriteMacAddressToImage(Handle, words.get(), kBankWords);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Can not update image to write", status);
  // The words go back into the caller's own image, so its buffer differs after the call. If the
  // address writer failed, this point is not reached and the image is as it was.
  for (UINT32 word = 0; word < kBankWords; ++word) {
    module[2 * word] = static_cast<UINT8>(words[word]);
    module[2 * word + 1] = static_cast<UINT8>(words[word] >> 8);
  }
  return HWX_STATUS_SUCCESS;
}

namespace {

HWX_STATUS EraseWholeFlash(HWX_ADAPTER_HANDLE handle) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // A whole-operation retry: each attempt runs the erase again.
  for (UINT32 attempt = 0; attempt < kEraseTries; ++attempt) {
    // Up to 10 attempts; the first success ends the loop after a short pause, and when all fail
    // the last attempt's status is returned.
    status = hwxdev::HwxEraseFlashImage(handle);
    if (status == HWX_STATUS_SUCCESS) {
      dalv_usec_delay(100);
      return status;
    }
  }
  return Failed(kFlashMask, "ERROR: Flash erase failed", status);
}

// Every byte of the image but the erased ones, through the byte-write
// registers, with progress every 10,000 bytes.
HWX_STATUS ProgramImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 imageSize,
                        HWX_WRITE_FLASH_CALLBACK progress) {
  const dalv_hw* hw = _HwxDalvHw(handle);
  for (UINT32 offset = 0; offset < imageSize; ++offset) {
    if (offset % kProgressBytes == 0)
      _HwxReportFlashProgress(progress, 100ull * offset / imageSize);
    // An erased byte already reads 0xFF, so skipping it saves a register write and two polls. This
    // holds only over an erased flash: when the caller has asked for no erase, such a byte keeps
    // its old contents.
    if (image[offset] == 0xFF) continue;
    // Stops at the first failing byte and reports one status whether the registers were never
    // ready or the write never finished. The bytes before it stay programmed.
    if (ProgramByte(hw, offset, image[offset]) != HWX_STATUS_SUCCESS)
      return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvBlankFlashUpdateChecksum(HWX_ADAPTER_HANDLE Handle) {
  UINT32 bank = 0;
  HWX_STATUS status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Failed to get ShadowRam pointer", status);
  UINT16 checksum = 0;
  // The sum is taken from the flash, so this must run after all other changes to the bank have
  // been written.
  status = _HwxDalvBlankFlashCalculateChecksum(Handle, &checksum);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Failed calculate checksum", status);
  SectorEditor sector(Handle, "ERROR: Failed to read flash sector",
                      "ERROR: Failed to write new checksum");
  // Changes two bytes at bank + 0x7E, but the whole 4 KB sector around them is read, erased and
  // written back.
  status = sector.SetWord(bank + kChecksumByte, checksum);
  return status == HWX_STATUS_SUCCESS ? sector.Flush() : status;
}

HWX_STATUS _HwxDalvBlankFlashWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId,
                                                 UINT16 FieldValue) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  UINT16 structure = 0;
  // Only the structure version is wanted, so the other outputs are passed as null.
  HWX_STATUS status = _HwxDalvGetNvmMapVersion(Handle, nullptr, &structure, nullptr, 0);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Only a flat NVM keeps its addresses as immediate fields.
  if (structure <= HWX_DALV_SR_LAST_STRUCTURED_VERSION)
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  UINT32 bank = 0;
  status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 pointer = 0;
  status = hwxdev::HwxReadFlash16(Handle, bank + 2 * HWX_DALV_SR_IMMEDIATE_FIELDS_WORD, &pointer);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Failed to get Immediate Fiels module offset", status);
  // A pointer that marks a missing section must not be followed as an address; the caller gets the
  // same status as for an NVM without such fields.
  if (_HwxDalvIsSectionAbsent(pointer))
    return Failed(HWX_DEBUG_MASK_EEPROM, "ERROR: Invalid Immediate Field module pointer",
                  HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  const UINT32 section = _HwxDalvSectionWordOffset(pointer);
  // Tested before the count is read, since the count itself sits at this offset.
  if (section >= kBankWords) return OutsideBank();
  UINT16 count = 0;
  // The section's first word counts the words after it, two to a field.
  status = hwxdev::HwxReadFlash16(Handle, bank + 2 * section, &count);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Failed to get Immediate Fiels module size", status);
  // The (ID, value) pairs after the count, each whole inside the bank.
  if (section + 1 + (count + 1u) / 2 * 2 > kBankWords) return OutsideBank();
  SectorEditor sectors(Handle, kSectorReadFailed, kSectorWriteFailed);
  // For pair offset i the ID is at section + 1 + i and its value right after it. The first match
  // is changed and ends the search, so a later duplicate is left alone. The checksum is not
  // touched here and needs _HwxDalvBlankFlashUpdateChecksum afterwards.
  for (UINT32 i = 0; i < count; i += 2) {
    UINT16 id = 0;
    status = sectors.Word(bank + 2 * (section + 1 + i), &id);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (id != FieldId) continue;
    status = sectors.SetWord(bank + 2 * (section + 2 + i), FieldValue);
    return status == HWX_STATUS_SUCCESS ? sectors.Flush() : status;
  }
  // No pair has this ID. The MAC address writer treats this status as a field the NVM does not
  // keep and goes on.
  return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
}

HWX_STATUS _HwxDalvBlankFlashWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle,
                                                    HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress,
                                                    UINT32 Index) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s (MAC Address type: %d)\n", __func__, Type);
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Only these two address types have immediate fields; the others go straight to their place in
  // the bank.
  if (Type == HWX_MAC_ADDRESS_PORT || Type == HWX_MAC_ADDRESS_PCI_SERIAL) {
    // The immediate fields are kept in step where the NVM has them; their
    // outcome does not decide the write's.
    UINT16 first = 0;
    // Unlike the field writes below, a failure to find the first ID ends the call.
    status = _HwxDalvGetMacAddressImmediateFiledId(Handle, Type, &first);
    if (status != HWX_STATUS_SUCCESS) return status;
    for (UINT32 i = 0; i < kMacWords; ++i) {
      // The three words use the IDs first, first + stride and first + 2 * stride. Each call
      // flushes its own sector, so the fields are in the flash before the address itself is
      // changed.
      status = _HwxDalvBlankFlashWriteImmediateField(
          Handle, static_cast<UINT16>(first + HWX_DALV_IMMEDIATE_FIELD_WORD_STRIDE * i),
          _HwxDalvMacWord(MacAddress, i));
      if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE)
        break;
    }
  }
  UINT32 offset = 0;
  UINT32 high = 0;
  // Overwrites whatever status the loop left; from here on the status decides the call's result.
  status = _HwxDalvGetMacAddressOffset(Handle, Type, Index, &offset, &high, nullptr, 0);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(kFlashMask, "ERROR: Failed to get MAC address offset", status);
  UINT32 bank = 0;
  status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A port address's third word lies apart from its first two.
  const UINT32 words[kMacWords] = {offset, offset + 1,
                                   Type == HWX_MAC_ADDRESS_PORT ? high : offset + 2};
  // All three words are checked before the first is changed, so a bad offset cannot leave half an
  // address behind.
  if (std::any_of(std::begin(words), std::end(words),
                  [](UINT32 word) { return word >= kBankWords; }))
    return OutsideBank();
  // One editor serves all three words: those sharing a sector cost a single erase and rewrite, and
  // a word in another sector makes the editor write the first one back before loading it.
  SectorEditor sectors(Handle, kSectorReadFailed, kSectorWriteFailed);
  for (UINT32 i = 0; i < kMacWords && status == HWX_STATUS_SUCCESS; ++i)
    status = sectors.SetWord(bank + 2 * words[i], _HwxDalvMacWord(MacAddress, i));
  return status == HWX_STATUS_SUCCESS ? sectors.Flush() : status;
}

HWX_STATUS _HwxDalvWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                     UINT32 Flags, HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The byte writes' address wraps at the part's end: an image larger than
  // the flash would overwrite its own start.
  UINT32 flashSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (ImageSize > flashSize) return HWX_STATUS_FLASH_TOO_SMALL;
  // Over an erased flash there is nothing of the device's to keep.
  const bool keepDevice = !_HwxDalvBlankFlashIsErased(Handle) && (Flags & kImageAsItIs) == 0;
  if (keepDevice) {
    // Done while the flash is still intact; a failure here returns with nothing erased.
    status = _HwxDalvBlankFlashKeepMacAddresses(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if ((Flags & kNoErase) == 0) {
    status = EraseWholeFlash(Handle);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  UINT8 dummy = 0;
  hwxdev::HwxReadFlash8(Handle, 0, &dummy);
  // Write enable is held around the programming only, and it is dropped again before the status is
  // tested, so a failed image does not leave it on.
  hwxdev::HwxFlashWriteEnable(Handle);
  status = ProgramImage(Handle, Image, ImageSize, DisplayPercent);
  hwxdev::HwxFlashWriteDisable(Handle);
  // An image written as it is, or onto a blank flash, keeps the checksum it came with.
  if (status != HWX_STATUS_SUCCESS || !keepDevice) return status;
  // The kept addresses changed words of the bank, so the checksum in the image no longer matches.
  // It is worked out from the flash just written, and a failure here is returned although the
  // image itself is in place.
  status = _HwxDalvBlankFlashUpdateChecksum(Handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFlashMask, "ERROR: Failed to update checksum\n");
  return status;
}

HWX_STATUS _HwxDalvWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                   HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  // No flags: the flash is erased first, and the device's addresses are kept unless the flash was
  // already blank.
  return _HwxDalvWriteFlashImageEx(Handle, Image, ImageSize, 0, DisplayPercent);
}
