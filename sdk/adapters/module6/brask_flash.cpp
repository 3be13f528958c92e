// The switch-host family's SPI flash behind the switch register space.
#include "module6/brask_flash.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module6/brask_adapter.h"
#include "module6/brask_flash_i.h"
#include "module6/brask_regs.h"

using namespace brask_flash;

namespace {

// Drives a serial flash part through the switch's SPI control, header and data registers, for
// detection, reads, programs and erases. An operation normally opens a FlashSession, which takes
// the hardware lock and enables the controller, then issues transactions through Send or streams
// chunks through _HwxBraskSetSpiControlRegister, and WaitReady follows a program or erase.
// Detection must come first: it fills the adapter's FlashInfo, whose maker byte, page size,
// opcodes and usable size steer everything after it. Maker 0x1F parts take a DataFlash path with
// whole pages and a 512-byte page requirement, while other parts take a write-enable per page or
// sector. Region erases and region writes end by reading the flash back, because the status alone
// does not prove that the bytes took.
constexpr UINT32 kUsableFlashSize = 0x100000;
constexpr UINT8 kDataFlashMaker = 0x1F;
constexpr UINT32 kLargerPage = 528;
// A 528-byte page needs a 10-bit byte offset, so in this mode the page number starts at bit 10 and
// offsets 528 to 1023 of each step address nothing.
constexpr UINT32 kPageNumberShift = 10;
constexpr UINT32 kSectorSize = 0x1000;
// The data registers carry at most four bytes, and the two-bit count field holds n & 3, so a full
// chunk of four is encoded as 0.
constexpr UINT32 kStreamChunk = 4;

// Completion and ready waits, ownership attempts.
constexpr UINT32 kCompletionPolls = 100;
// With the 10 ms wait between polls this allows roughly 1000 seconds, which has to cover a chip
// erase as well as a page program.
constexpr UINT32 kReadyPolls = 100001;
constexpr UINT32 kReadyPollMilliseconds = 10;
// Ten attempts with 800 ms after each give a contended lock about 8 seconds before the caller gets
// a timeout.
constexpr UINT32 kLockAttempts = 10;
constexpr UINT32 kLockRetryMilliseconds = 800;
constexpr UINT32 kLockSettleMilliseconds = 100;

// Status bits: a DataFlash's ready, its 512-byte pages and its protection;
// another part's busy.
constexpr UINT32 kDataFlashReady = 0x80;
constexpr UINT32 kDataFlashBinaryPages = 0x01;
constexpr UINT32 kDataFlashProtected = 0x02;
constexpr UINT32 kNorBusy = 0x01;
// Either part sets it when an erase ended without erasing.
constexpr UINT32 kEraseError = 0x20;

// Sent by RefuseLargerPages and then remembered in PageSizeCommandSent, so one adapter does not
// send it again after it went out successfully.
constexpr UINT32 kPageSizeCommand = 0x3D2A80A6;

// One SPI transaction: the header it sends (0: composed by the caller, or
// none), the mask applied to the current control value and the bits set.
struct SpiTransaction {
  UINT32 Header;
  UINT32 Mask;
  UINT32 Bits;
};

constexpr SpiTransaction kWriteEnable{0x06, BRASK_SPI_CONTROL_PARAMETERS, 0xC800};
constexpr SpiTransaction kWriteDisable{0x04, BRASK_SPI_CONTROL_PARAMETERS, 0xC800};
constexpr SpiTransaction kEnableStatusWrite{0x50, BRASK_SPI_CONTROL_PARAMETERS, 0xC800};
constexpr SpiTransaction kWriteStatusAllow{0x01020000, BRASK_SPI_CONTROL_PARAMETERS, 0x14800};
constexpr SpiTransaction kWriteStatusProtect{0x01BE0000, BRASK_SPI_CONTROL_PARAMETERS, 0x14800};
constexpr SpiTransaction kReadJedec{0x9F, BRASK_SPI_CONTROL_ENABLE, 0xE800};
constexpr SpiTransaction kReadDataFlashStatus{0xD7, BRASK_SPI_CONTROL_PARAMETERS, 0x2E800};
constexpr SpiTransaction kSetPageSize{kPageSizeCommand, BRASK_SPI_CONTROL_PARAMETERS, 0x4800};
// The zero headers in this row and those below are filled in by the caller, since the opcode
// depends on the detected part. kEnd is the exception: Send recognises it and writes no header at
// all.
constexpr SpiTransaction kChipErase{0, BRASK_SPI_CONTROL_PARAMETERS, 0xC800};
constexpr SpiTransaction kErase{0, BRASK_SPI_CONTROL_PARAMETERS, 0x4800};
constexpr SpiTransaction kProgram{0, BRASK_SPI_CONTROL_PARAMETERS, 0x6800};
constexpr SpiTransaction kRead{0, BRASK_SPI_CONTROL_ENABLE, 0x6800};
constexpr SpiTransaction kEnd{0, BRASK_SPI_CONTROL_PARAMETERS, 0x4000};

// The byte count bits of a single transfer, by access length.
constexpr UINT32 kLengthBits[] = {BRASK_SPI_CONTROL_ONE_BYTE, BRASK_SPI_CONTROL_TWO_BYTES, 0};
constexpr UINT32 kLengthBytes[] = {1, 2, 4};

// These two wrappers are the path for the direct register accesses in this code, so a change of
// register space needs to be made here only.
HWX_STATUS ReadRegister(Handle handle, UINT32 reg, UINT32* value) {
  return hwxdev::HwxReadMacRegister32(handle, reg, value);
}

HWX_STATUS WriteRegister(Handle handle, UINT32 reg, UINT32 value) {
  return hwxdev::HwxWriteMacRegister32(handle, reg, value);
}

// Returns a reference into the adapter structure, so detection's writes through it are what later
// operations read. Nothing here triggers detection.
HWX_FLASH_INFORMATION& Info(Handle handle) { return _HwxHandleToStructurePtr(handle)->FlashInfo; }
// The maker is the high byte of the 16-bit id: 0x1F24 gives 0x1F. Before detection the id is still
// outside the valid range, and an id of 0 would select the non-DataFlash paths.
UINT8 Maker(Handle handle) { return static_cast<UINT8>(Info(handle).FlashId >> 8); }
bool IsDataFlash(Handle handle) { return Maker(handle) == kDataFlashMaker; }
// SmallSectorSize serves here as the program page size (256, 512 or 528 where detection sets it),
// not as the erase unit, which is kSectorSize.
UINT32 PageSize(Handle handle) { return Info(handle).FlashChipInfo.SmallSectorSize; }
bool HasLargerPages(Handle handle) { return IsDataFlash(handle) && PageSize(handle) == kLargerPage; }

// The lower bound of 1 keeps a timestamp rate of zero from causing a division by zero; the elapsed
// time is then simply the raw tick count.
UINT32 ElapsedMilliseconds(UINT64 start) {
  const UINT64 perMillisecond = std::max<UINT64>(HwxGetTimeStampsPerMillisecond(), 1);
  return static_cast<UINT32>((HwxGetTimeStamp() - start) / perMillisecond);
}

// Sends a transaction: the header (the row's own, or the one given), then
// the control value composed from the register's current value.
HWX_STATUS Send(Handle handle, const SpiTransaction& transaction, UINT32 header = 0,
                UINT32 extraBits = 0) {
  // A row's own header wins over the argument, so passing a header together with a row such as
  // kWriteEnable has no effect.
  const UINT32 sent = transaction.Header != 0 ? transaction.Header : header;
  // kEnd is recognised by its address, not its contents, so it must be passed as the object
  // itself. A copy of it would write a zero header before the closing control value.
  if (&transaction != &kEnd) {
    const HWX_STATUS status = WriteRegister(handle, BRASK_SPI_HEADER, sent);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  UINT32 control = 0;
  const HWX_STATUS status = ReadRegister(handle, BRASK_SPI_CONTROL, &control);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The mask drops what the previous transaction left in the control register before this row's
  // bits go in. Bits that must survive from one transaction to the next have to be inside the
  // row's mask.
  return _HwxBraskSetSpiControlRegister(handle, (control & transaction.Mask) | transaction.Bits |
                                                    extraBits);
}

HWX_STATUS EndTransaction(Handle handle) { return Send(handle, kEnd); }

// The flash taken for one operation: ownership (unless the adapter holds it
// already, where the operation allows that) and the controller enabled; both
// given back when the operation ends, on every path.
class FlashSession {
 public:
  // With unlessHeld the constructor reuses ownership the adapter already has and leaves owned_
  // false, so the destructor will not release a lock that belongs to an outer caller. Without it,
  // ownership is requested even if already recorded. Callers must check status() before touching
  // the flash, since a constructor cannot return the failure.
  FlashSession(Handle handle, BOOLEAN write, bool unlessHeld) : handle_(handle) {
    const HWX_FLASH_INFORMATION& info = Info(handle);
    // Write ownership serves a read as well (the read-back after a write).
    if (unlessHeld && (info.FlashWriteOwnership || (!write && info.FlashReadOwnership))) {
      status_ = _HwxBraskEnableSpiController(handle);
      return;
    }
    status_ = hwxdev::HwxAcquireFlashOwnership(handle, write);
    if (status_ != HWX_STATUS_SUCCESS) {
      FlashTrace("%s: Error: Failed to obtain flash ownership.\n", __func__);
      return;
    }
    owned_ = true;
    // owned_ is set before the controller is enabled, so a failure to enable still gives the
    // ownership back in the destructor.
    status_ = _HwxBraskEnableSpiController(handle);
  }
  // The controller is switched off while the lock is still held; in the opposite order the disable
  // could hit a transaction of the next lock holder.
  ~FlashSession() {
    _HwxBraskDisableSpiController(handle_);
    if (owned_) hwxdev::HwxReleaseFlashOwnership(handle_);
  }
  // A copy would release the same ownership twice, so copying is ruled out.
  FlashSession(const FlashSession&) = delete;
  FlashSession& operator=(const FlashSession&) = delete;

  HWX_STATUS status() const { return status_; }

 private:
  Handle handle_;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
  bool owned_ = false;
};

// A part still in its 528-byte page mode takes no erase or write: linear
// addresses would land in the wrong bytes. The first refusal asks the part
// for 512-byte pages, which it takes at the next power cycle.
HWX_STATUS RefuseLargerPages(Handle handle) {
  if (!HasLargerPages(handle)) return HWX_STATUS_SUCCESS;
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(handle);
  if (!brask->PageSizeCommandSent) {
    FlashSession session(handle, TRUE, false);
    if (session.status() == HWX_STATUS_SUCCESS) {
      FlashTrace("%s: Detected unsupported page size\n", __func__);
      FlashTrace("%s: *** Changing page size. Sending command 0x%08x\n", __func__,
                 kPageSizeCommand);
      // The flag is set only after a successful send, so a later write or erase tries the command
      // again if this one failed.
      if (Send(handle, kSetPageSize) == HWX_STATUS_SUCCESS) brask->PageSizeCommandSent = TRUE;
      FlashTrace("POWER CYCLE IS REQUIRED FOR FURTHER OPERATION.\n");
    }
  }
  return HWX_STATUS_FLASH_WRITE_FAILED;
}

// Stores n bytes of a data register, the most significant of the n first.
void StoreChunk(UINT8* out, UINT32 value, UINT32 n) {
  for (UINT32 byte = 0; byte < n; ++byte) out[byte] = static_cast<UINT8>(value >> (8 * (n - 1 - byte)));
}

// The counterpart of StoreChunk for writing. Bytes past the available ones become 0xFF, the erased
// state: one available byte 0x12 with n = 4 gives 0x12FFFFFF. The image is not read beyond
// available, so available may be 0.
UINT32 ComposeChunk(const UINT8* image, UINT32 available, UINT32 n) {
  UINT32 value = 0;
  for (UINT32 byte = 0; byte < n; ++byte)
    value = value << 8 | (byte < available ? image[byte] : 0xFFu);
  return value;
}

// Single transfers hand values over with the lowest flash address in the lowest byte, while the
// data registers hold that byte highest. A 32-bit 0x11223344 becomes 0x44332211 and a 16-bit
// 0x1234 becomes 0x3412. Applying it twice restores the value, so reads and writes share it.
UINT32 ByteSwapped(UINT32 value, UINT32 length) {
  if (length == HWX_FLASH_8BIT_ACCESS) return value & 0xFF;
  if (length == HWX_FLASH_16BIT_ACCESS) return (value & 0xFF) << 8 | (value >> 8 & 0xFF);
  return (value & 0xFF) << 24 | (value & 0xFF00) << 8 | (value >> 8 & 0xFF00) | value >> 24;
}

// The size of the flash for a streamed program, traced when unknown.
HWX_STATUS FlashSizeFor(Handle handle, UINT32* size, const CHAR* failure) {
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, size);
  if (status != HWX_STATUS_SUCCESS) FlashTrace("%s", failure);
  return status;
}

// Starts a program transaction at an address of a streamed program: the
// header now, the local control value for the chunks that follow.
HWX_STATUS StartProgram(Handle handle, UINT32 address, UINT32* local) {
  HWX_STATUS status = WriteRegister(
      handle, BRASK_SPI_HEADER, UINT32{Info(handle).FlashChipInfo.BulkWrite} << 24 | address);
  UINT32 control = 0;
  if (status == HWX_STATUS_SUCCESS) status = ReadRegister(handle, BRASK_SPI_CONTROL, &control);
  *local = (control & BRASK_SPI_CONTROL_PARAMETERS) | BRASK_SPI_CONTROL_HEADER;
  return status;
}

// Sends n bytes of a streamed program; the header goes with the first chunk
// of a transaction.
HWX_STATUS SendChunk(Handle handle, UINT32 value, UINT32 n, UINT32* local) {
  HWX_STATUS status = WriteRegister(handle, BRASK_SPI_DATA_OUT, value);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxBraskSetSpiControlRegister(
        handle, *local | (n & 3) << BRASK_SPI_CONTROL_COUNT_SHIFT | BRASK_SPI_CONTROL_DATA);
  *local &= BRASK_SPI_CONTROL_PARAMETERS;
  return status;
}

// Checks an image against the flash for a streamed program.
HWX_STATUS CheckFit(Handle handle, const UINT8* image, UINT32 size, UINT32 offset,
                    const CHAR* sizeTrace, UINT32* flashSize) {
  const HWX_STATUS status = FlashSizeFor(handle, flashSize, "Flash size cannot be defined\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  FlashTrace(sizeTrace, *flashSize / 1024, PageSize(handle));
  // The sum is formed in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with size 0x20 would be
  // 0x10 in 32 bits and would pass.
  if (image == nullptr || size == 0 || UINT64{offset} + size > *flashSize) {
    FlashTrace("Flash image doesn't fit flash device\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  return HWX_STATUS_SUCCESS;
}

// Reads [address, address + size) back into new memory: what a program or an
// erase left, since neither part reports a byte that did not take (a
// protected part refuses both without a word).
HWX_STATUS ReadBack(Handle handle, UINT32 address, UINT32 size, std::unique_ptr<UINT8[]>* bytes) {
  *bytes = ModuleMemory(size);
  if (!*bytes) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  return _HwxBraskReadFlashData(handle, address, bytes->get(), &size, nullptr);
}

// The ready wait: the part's status read again and again with the chip
// select held, until the part is ready. True when it is; *last holds the last
// status byte. A status that cannot be read ends the wait as a part that
// stays busy.
bool WaitReady(Handle handle, UINT32* last) {
  const bool dataFlash = IsDataFlash(handle);
  *last = 0;
  if (WriteRegister(handle, BRASK_SPI_HEADER, dataFlash ? 0xD7 : 0x05) != HWX_STATUS_SUCCESS)
    return false;
  bool first = true;
  bool failed = false;
  const auto read = [&] {
    UINT32 control = 0;
    UINT32 status = 0;
    // The three steps are chained so that a failure stops the rest and leaves status at 0. For a
    // non-DataFlash part 0 looks like ready, which is why failed is tracked separately.
    failed = ReadRegister(handle, BRASK_SPI_CONTROL, &control) != HWX_STATUS_SUCCESS ||
             _HwxBraskSetSpiControlRegister(handle, (control & BRASK_SPI_CONTROL_PARAMETERS) |
                                                        (first ? BRASK_SPI_CONTROL_STATUS_FIRST
                                                               : BRASK_SPI_CONTROL_STATUS_NEXT)) !=
                 HWX_STATUS_SUCCESS ||
             ReadRegister(handle, BRASK_SPI_DATA_IN, &status) != HWX_STATUS_SUCCESS;
    first = false;
    return status;
  };
  const auto ready = [&](UINT32 status) {
    // A failed register access counts as done here only to stop the polling at once; the check
    // after the poll turns it back into not ready.
    return failed || (dataFlash ? (status & kDataFlashReady) != 0 : (status & kNorBusy) == 0);
  };
  const bool shown = _HwxPollAdapter(
      handle, {kReadyPolls, _HwxMilliseconds(kReadyPollMilliseconds), HwxPollOrder::kReadThenWait},
      read, ready, last);
  // Ends the held status transaction before any return, because the next command needs a fresh
  // chip select.
  EndTransaction(handle);
  if (shown && !failed) return true;
  FlashTrace("%s: Flash 0x%04x is still busy! (StatusReg=0x%02x, Timeout=%d)\n", "_HwxBraskIsFlashBusy",
             Info(handle).FlashId, *last & 0xFF, kReadyPolls);
  return false;
}

// The end of an erase: a part that stays busy answers busyStatus; one that
// ends it with its erase-error bit set did not erase.
HWX_STATUS WaitErased(Handle handle, HWX_STATUS busyStatus) {
  UINT32 status = 0;
  if (!WaitReady(handle, &status)) return busyStatus;
  return (status & kEraseError) != 0 ? HWX_STATUS_FLASH_ERASE_FAILED : HWX_STATUS_SUCCESS;
}

// Reads an erased region back: a sector that kept a byte did not erase.
HWX_STATUS CheckErased(Handle handle, UINT32 start, UINT32 size) {
  std::unique_ptr<UINT8[]> stored;
  const HWX_STATUS status = ReadBack(handle, start, size, &stored);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT8* kept = std::find_if(stored.get(), stored.get() + size,
                                   [](UINT8 byte) { return byte != 0xFF; });
  if (kept == stored.get() + size) return HWX_STATUS_SUCCESS;
  // Rounds the first surviving byte down to its sector for the trace. With start 0x2000 and a kept
  // byte at index 0x1234, address 0x3234 gives sector 0x3000, printed in decimal as 12288.
  const auto sector = static_cast<UINT32>(start + (kept - stored.get())) / kSectorSize * kSectorSize;
  FlashTrace("%s: Sector Erase FAILED! (sector %d)\n", "_HwxBraskEraseFlashRegion", sector);
  return HWX_STATUS_FLASH_ERASE_FAILED;
}

// Reads a programmed region back and compares it with the image.
HWX_STATUS CheckProgrammed(Handle handle, const UINT8* image, UINT32 size, UINT32 offset) {
  std::unique_ptr<UINT8[]> stored;
  const HWX_STATUS status = ReadBack(handle, offset, size, &stored);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxCompareWrittenFlash(image, stored.get(), size, offset);
}

// The ready wait after a program, with its failure trace.
HWX_STATUS WaitProgrammed(Handle handle, HWX_STATUS busyStatus) {
  UINT32 status = 0;
  if (WaitReady(handle, &status)) return HWX_STATUS_SUCCESS;
  FlashTrace("%s: Flash programming FAILED!\n", __func__);
  return busyStatus;
}

}  // namespace

// ---------------------------------------------------------------------------
// Controller, transactions, ownership.

HWX_STATUS _HwxBraskEnableSpiController(HWX_ADAPTER_HANDLE Handle) {
  // Read, modify, write: the bits in the keep mask survive, the others are cleared before the
  // enable bits go in, so leftovers of an earlier operation do not start anything.
  UINT32 control = 0;
  const HWX_STATUS status = ReadRegister(Handle, BRASK_SPI_CONTROL, &control);
  if (status != HWX_STATUS_SUCCESS) return status;
  return WriteRegister(Handle, BRASK_SPI_CONTROL,
                       (control & BRASK_SPI_CONTROL_KEEP) | BRASK_SPI_CONTROL_ENABLE);
}

// Clears the enable bits and leaves the rest of the register as it was. FlashSession's destructor
// calls this and drops the result.
HWX_STATUS _HwxBraskDisableSpiController(HWX_ADAPTER_HANDLE Handle) {
  UINT32 control = 0;
  const HWX_STATUS status = ReadRegister(Handle, BRASK_SPI_CONTROL, &control);
  if (status != HWX_STATUS_SUCCESS) return status;
  return WriteRegister(Handle, BRASK_SPI_CONTROL, control & ~BRASK_SPI_CONTROL_ENABLE);
}

// The step that runs a transaction: the control write starts it, polling waits for the busy bit to
// clear, and the operation bits are then removed so that they are not still set when the next
// value is composed. The wait is about 1 ms, 100 polls 10 microseconds apart. It covers only the
// transfer on the SPI bus; a program or erase inside the part needs WaitReady afterwards.
HWX_STATUS _HwxBraskSetSpiControlRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Value) {
  HWX_STATUS status = WriteRegister(Handle, BRASK_SPI_CONTROL, Value);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxDelayMicroseconds(2);
  UINT32 control = 0;
  _HwxPollAdapter(
      Handle, {kCompletionPolls, _HwxMicroseconds(10), HwxPollOrder::kReadThenWait},
      [&] {
        UINT32 value = 0;
        status = ReadRegister(Handle, BRASK_SPI_CONTROL, &value);
        return value;
      },
      [&](UINT32 value) {
        // A failed read also ends the poll, as its value is 0 or stale and says nothing about the
        // busy bit.
        return status != HWX_STATUS_SUCCESS || (value & BRASK_SPI_CONTROL_BUSY) == 0;
      },
      &control);
  // Returns before the write below, so that a control value that was never really read is not
  // written back.
  if (status != HWX_STATUS_SUCCESS) return status;
  const bool busy = (control & BRASK_SPI_CONTROL_BUSY) != 0;
  if (busy) FlashTrace("%s: Busy bit still set!\n", __func__);
  status = WriteRegister(Handle, BRASK_SPI_CONTROL, control & ~BRASK_SPI_CONTROL_OPERATION);
  // A timeout outranks the result of the cleanup write, so callers learn of a stuck transfer even
  // when the register itself could still be written.
  if (busy) return HWX_STATUS_TIMEOUT;
  return status;
}

// The lock counts as taken only when its bit reads back set after the
// write; the masks are saved and restored only around a lock this adapter
// took.
HWX_STATUS _HwxBraskAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN) {
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(Handle);
  // A semaphore claim: each attempt writes the lock, so it is a retry loop
  // of its own rather than a poll; a card gone from the bus (its lock reads
  // all ones) ends it at once.
  for (UINT32 attempt = 0; attempt < kLockAttempts; ++attempt) {
    UINT32 lock = 0;
    HWX_STATUS status = ReadRegister(Handle, BRASK_SPI_LOCK, &lock);
    if (status != HWX_STATUS_SUCCESS) return status;
    // All ones alone is not enough to give up: if the adapter is still present, the value has the
    // held bit set and is treated as a lock owned by someone else.
    if (_HwxIsAllOnes(lock) && _HwxIsAdapterGone(Handle)) return HWX_STATUS_TIMEOUT;
    if ((lock & BRASK_SPI_LOCK_HELD) == 0) {
      status = WriteRegister(Handle, BRASK_SPI_LOCK, BRASK_SPI_LOCK_HELD);
      // The read-back replaces lock, so the test below sees what the register accepted and not
      // what was written.
      if (status == HWX_STATUS_SUCCESS) status = ReadRegister(Handle, BRASK_SPI_LOCK, &lock);
      if (status != HWX_STATUS_SUCCESS) return status;
    } else {
      // The bit belongs to another holder, so it is cleared in the local copy to keep the test
      // below from mistaking it for our own claim.
      lock = 0;
    }
    if (lock & BRASK_SPI_LOCK_HELD) {
      UINT32 low = 0;
      UINT32 high = 0;
      ReadRegister(Handle, BRASK_BSM_MASK_LOW, &low);
      ReadRegister(Handle, BRASK_BSM_MASK_HIGH, &high);
      // Both halves are kept as one 64-bit value, the high register in bits 32 to 63, and must be
      // saved before the all-ones writes below replace them.
      brask->BsmInterruptMask = UINT64{high} << 32 | low;
      WriteRegister(Handle, BRASK_BSM_MASK_LOW, 0xFFFFFFFF);
      WriteRegister(Handle, BRASK_BSM_MASK_HIGH, 0xFFFFFFFF);
      brask->FlashLockTaken = TRUE;
      HwxDelayMilliseconds(kLockSettleMilliseconds);
      return HWX_STATUS_SUCCESS;
    }
    HwxDelayMilliseconds(kLockRetryMilliseconds);
  }
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxBraskReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(Handle);
  // Without a lock taken by this adapter there are no saved masks to restore, and clearing the bit
  // would free another holder's lock. A repeated release therefore does nothing and succeeds.
  if (!brask->FlashLockTaken) return HWX_STATUS_SUCCESS;
  // The masks go back while the lock is still held, so the next holder cannot start in between.
  WriteRegister(Handle, BRASK_BSM_MASK_LOW, static_cast<UINT32>(brask->BsmInterruptMask));
  WriteRegister(Handle, BRASK_BSM_MASK_HIGH, static_cast<UINT32>(brask->BsmInterruptMask >> 32));
  UINT32 lock = 0;
  if (ReadRegister(Handle, BRASK_SPI_LOCK, &lock) == HWX_STATUS_SUCCESS)
    WriteRegister(Handle, BRASK_SPI_LOCK, lock & ~BRASK_SPI_LOCK_HELD);
  brask->FlashLockTaken = FALSE;
  return HWX_STATUS_SUCCESS;
}

// Despite its form this is a blocking wait and not a snapshot: it returns once the part is ready
// or the full wait has run out. TRUE also covers a status that could not be read.
BOOLEAN _HwxBraskIsFlashBusy(HWX_ADAPTER_HANDLE Handle) {
  UINT32 status = 0;
  return !WaitReady(Handle, &status);
}

// Opens no session, so ownership and an enabled controller are for the caller to arrange. The
// operations in this code send the same row themselves, inside their own sessions.
HWX_STATUS _HwxBraskFlashWriteEnable(HWX_ADAPTER_HANDLE Handle) {
  Send(Handle, kWriteEnable);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskFlashWriteDisable(HWX_ADAPTER_HANDLE Handle) {
  Send(Handle, kWriteDisable);
  return HWX_STATUS_SUCCESS;
}

// Sends an unlocking command and then the new status value, because the part accepts a status
// write only after the first. Parts with the SST strategy need 0x50 for that step, others the
// ordinary write enable 0x06. Like the write enable above, it relies on the caller for ownership
// and the controller.
HWX_STATUS _HwxBraskWriteStatusRegister(HWX_ADAPTER_HANDLE Handle, BOOLEAN Allow) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_SUCCESS;
  const bool sst = Info(Handle).FlashChipInfo.Strategy == HWX_FLASH_SST_STRATEGY;
  HWX_STATUS status = Send(Handle, sst ? kEnableStatusWrite : kWriteEnable);
  if (status == HWX_STATUS_SUCCESS) {
    HwxDelayMicroseconds(5);
    status = Send(Handle, Allow ? kWriteStatusAllow : kWriteStatusProtect);
  }
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("Error: Setting Flash Status Register failed! Error code: 0x%08x\n", status);
  return status;
}

// ---------------------------------------------------------------------------
// Detection and flash information.

HWX_STATUS _HwxBraskGetFlashInformation(HWX_ADAPTER_HANDLE Handle) {
  HWX_FLASH_INFORMATION& info = Info(Handle);
  // Ids 0 and 0xFFFF stand for no detected part; anything between them is a cached result, so the
  // hardware is probed only until one detection has stored an id.
  if (info.FlashId >= 1 && info.FlashId <= 0xFFFE) {
    FlashTrace("Flash ID 0x%04X\n", info.FlashId);
    return HWX_STATUS_SUCCESS;
  }
  if (!_HwxBraskInterface(Handle)->IsBar4Enabled) {
    FlashTrace("%s: PEP does not have access to BAR4!\n", __func__);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  FlashSession session(Handle, FALSE, false);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();

  UINT32 jedec = 0;
  HWX_STATUS status = Send(Handle, kReadJedec);
  if (status == HWX_STATUS_SUCCESS) status = ReadRegister(Handle, BRASK_SPI_DATA_IN, &jedec);
  if (status != HWX_STATUS_SUCCESS) return status;
  FlashTrace("Detected Jedec ID is 0x%08x\n", jedec);
  // All zeros or all ones mean that no part answered. The function still succeeds, but the id
  // stays unset, so callers that need a part look at the id itself.
  if (jedec == 0 || jedec == 0xFFFFFFFF) {
    FlashTrace("%s: FAILED to read Flash Jedec ID.\n", __func__);
    return HWX_STATUS_SUCCESS;
  }
  // The register holds the maker in its top byte, then the device byte, then the capacity byte:
  // 0x20201500 gives id 0x2020 and capacity 0x15.
  const auto flashId = static_cast<UINT16>(jedec >> 16);
  const auto maker = static_cast<UINT8>(flashId >> 8);
  // A DataFlash encodes its size in the low five bits of the id: 0x1F24 gives 4, so 0x20000 << 2
  // is 0x80000, or 512 KB. For other parts the capacity byte is a power of two: 0x15 gives 1 <<
  // 21, or 2 MB.
  const UINT32 size = maker == kDataFlashMaker ? 0x20000u << ((flashId & 0x1F) - 2)
                                               : 1u << (jedec >> 8 & 0xFF);
  // Id and sizes are stored before the table lookup, so a part without a table row still reports
  // them.
  info.FlashId = flashId;
  info.FlashChipInfo.FlashId = flashId;
  info.FlashChipInfo.FlashSize = size;
  info.ActualFlashSize = size;
  info.UsableFlashSize = kUsableFlashSize;

  // The lookup takes a pointer, so it gets a copy and the cached id stays out of its reach.
  UINT16 lookup = flashId;
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  if (!_HwxGetFlashChipInformationById(&lookup, &row)) {
    FlashTrace("%s: FAILED to get flash chip information.\n", __func__);
    return HWX_STATUS_SUCCESS;
  }
  _HwxSerialPopulateFlashInformation(_HwxHandleToStructurePtr(Handle), row, size);
  // Set again after the table row was applied, so the usable size stays 1 MB whatever that call
  // stored for a larger chip.
  info.UsableFlashSize = kUsableFlashSize;

  if (maker == kDataFlashMaker) {
    UINT32 flashStatus = 0;
    status = Send(Handle, kReadDataFlashStatus);
    if (status == HWX_STATUS_SUCCESS)
      status = ReadRegister(Handle, BRASK_SPI_DATA_IN, &flashStatus);
    if (status != HWX_STATUS_SUCCESS) return status;
    FlashTrace("Flash Status Register=0x%08x\n", flashStatus);
    // A part in 528-byte mode is reported as it is: detection runs for every
    // adapter opened with the flash flag and must not reprogram the part.
    info.FlashChipInfo.SmallSectorSize =
        (flashStatus & kDataFlashBinaryPages) != 0 ? 512 : kLargerPage;
    if (info.FlashChipInfo.SmallSectorSize == kLargerPage)
      FlashTrace("%s: Detected unsupported page size\n", __func__);
    if (flashStatus & kDataFlashProtected)
      FlashTrace("Sector protection is enabled on this FLASH!\n");
  } else if (maker == 0x20 || maker == 0xEF) {
    FlashTrace("%s: Setting SmallSectorSize to 256.\n", __func__);
    info.FlashChipInfo.SmallSectorSize = 256;
  }
  FlashTrace("Flash ID: %04X, Size: 0x%08X (%d KB), Page size: %d.\n", flashId, size, size / 1024,
             info.FlashChipInfo.SmallSectorSize);
  return HWX_STATUS_SUCCESS;
}

// Detection can succeed without finding a part, so the returned status comes from a lookup of the
// id and not from detection alone.
HWX_STATUS _HwxBraskGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  const HWX_STATUS status = _HwxBraskGetFlashInformation(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  *ChipId = Info(Handle).FlashId;
  return _HwxLookupFlashChipIdAndStatus(*ChipId, nullptr);
}

// Gives the usable size and not the chip's full capacity. It runs no detection, so the value is
// only as good as the last one; *Size is written even when the returned status is an error.
HWX_STATUS _HwxBraskGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  *Size = Info(Handle).UsableFlashSize;
  return _HwxLookupFlashChipIdAndStatus(Info(Handle).FlashId, nullptr);
}

HWX_STATUS _HwxBraskGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Out) {
  *Out = Info(Handle);
  return _HwxLookupFlashChipIdAndStatus(Info(Handle).FlashId, nullptr);
}

// ---------------------------------------------------------------------------
// Single transfers.

HWX_STATUS _HwxBraskReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Length,
                              UINT32* Value) {
  // Length is an access code used as an index into kLengthBits, not a byte count, so this check
  // also keeps the index inside the table.
  if (Length > HWX_FLASH_32BIT_ACCESS || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  FlashSession session(Handle, FALSE, true);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();
  // In 528-byte mode a linear address must be split into page and offset. Address 1000 is page 1,
  // offset 472, and becomes 1 << 10 | 472 = 1496. Reads can be translated this way, while writes
  // are refused for such a part.
  if (HasLargerPages(Handle))
    Address = (Address / kLargerPage) << kPageNumberShift | Address % kLargerPage;
  UINT32 data = 0;
  HWX_STATUS status =
      Send(Handle, kRead, UINT32{Info(Handle).FlashChipInfo.FastRead} << 24 | Address,
           kLengthBits[Length]);
  if (status == HWX_STATUS_SUCCESS) status = ReadRegister(Handle, BRASK_SPI_DATA_IN, &data);
  // Runs after a failed read too, so that the chip select is released; its own result does not
  // replace the read's status.
  EndTransaction(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Value = ByteSwapped(data, Length);
  return HWX_STATUS_SUCCESS;
}

// Programs one, two or four bytes and waits for the part, without erasing first or reading back.
// The value is swapped so that its lowest byte lands at the lowest address, matching
// _HwxBraskReadFlash. The data register must be loaded before the program row starts the transfer.
HWX_STATUS _HwxBraskWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Length,
                               UINT32 Value) {
  if (Length > HWX_FLASH_32BIT_ACCESS) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = RefuseLargerPages(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  FlashSession session(Handle, TRUE, true);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();
  Send(Handle, kWriteEnable);
  status = WriteRegister(Handle, BRASK_SPI_DATA_OUT, ByteSwapped(Value, Length));
  if (status == HWX_STATUS_SUCCESS)
    status = Send(Handle, kProgram, UINT32{Info(Handle).FlashChipInfo.BulkWrite} << 24 | Address,
                  kLengthBits[Length]);
  if (status == HWX_STATUS_SUCCESS) {
    status = WaitProgrammed(Handle, HWX_STATUS_TIMEOUT);
    if (status == HWX_STATUS_SUCCESS) FlashTrace("%s: Flash Write DONE.\n", __func__);
  }
  // Sent on the failure paths as well, so the part does not stay write enabled.
  Send(Handle, kWriteDisable);
  return status;
}

// Goes through a 32-bit local, so the caller's smaller variable is neither overrun nor changed
// when the read fails. The 16-bit version does the same.
HWX_STATUS _HwxBraskReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT8* Value) {
  UINT32 value = 0;
  const HWX_STATUS status = _HwxBraskReadFlash(Handle, Address, HWX_FLASH_8BIT_ACCESS, &value);
  if (status == HWX_STATUS_SUCCESS) *Value = static_cast<UINT8>(value);
  return status;
}

HWX_STATUS _HwxBraskReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT16* Value) {
  UINT32 value = 0;
  const HWX_STATUS status = _HwxBraskReadFlash(Handle, Address, HWX_FLASH_16BIT_ACCESS, &value);
  if (status == HWX_STATUS_SUCCESS) *Value = static_cast<UINT16>(value);
  return status;
}

HWX_STATUS _HwxBraskReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value) {
  return _HwxBraskReadFlash(Handle, Address, HWX_FLASH_32BIT_ACCESS, Value);
}

HWX_STATUS _HwxBraskWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT8 Value) {
  return _HwxBraskWriteFlash(Handle, Address, HWX_FLASH_8BIT_ACCESS, Value);
}

HWX_STATUS _HwxBraskWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT16 Value) {
  return _HwxBraskWriteFlash(Handle, Address, HWX_FLASH_16BIT_ACCESS, Value);
}

HWX_STATUS _HwxBraskWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value) {
  return _HwxBraskWriteFlash(Handle, Address, HWX_FLASH_32BIT_ACCESS, Value);
}

// ---------------------------------------------------------------------------
// Streamed transfers.

HWX_STATUS _HwxBraskReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT8* Buffer,
                                  UINT32* Size, HWX_WRITE_FLASH_CALLBACK Callback) {
  const UINT32 usable = Info(Handle).UsableFlashSize;
  // A null buffer or a range past the end returns the usable size in *Size, so a caller can also
  // use this to ask how much there is. The 64-bit sum keeps a high address from wrapping past the
  // check.
  if (Buffer == nullptr || UINT64{Address} + *Size > usable) {
    *Size = usable;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  const UINT64 start = HwxGetTimeStamp();
  FlashTrace("Using BQ way, Spi Speed: 0x%03x\n", 0);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  {
    FlashSession session(Handle, FALSE, true);
    if (session.status() != HWX_STATUS_SUCCESS) return session.status();
    UINT32 control = 0;
    status = WriteRegister(Handle, BRASK_SPI_HEADER,
                           UINT32{Info(Handle).FlashChipInfo.FastRead} << 24 | Address);
    if (status == HWX_STATUS_SUCCESS) status = ReadRegister(Handle, BRASK_SPI_CONTROL, &control);
    UINT32 local = (control & BRASK_SPI_CONTROL_ENABLE) | BRASK_SPI_CONTROL_HEADER;
    for (UINT32 processed = 0; status == HWX_STATUS_SUCCESS && processed < *Size;) {
      const UINT32 n = std::min(kStreamChunk, *Size - processed);
      UINT32 data = 0;
      status = _HwxBraskSetSpiControlRegister(
          Handle, local | BRASK_SPI_CONTROL_DATA | (n & 3) << BRASK_SPI_CONTROL_COUNT_SHIFT);
      if (status == HWX_STATUS_SUCCESS) status = ReadRegister(Handle, BRASK_SPI_DATA_IN, &data);
      if (status != HWX_STATUS_SUCCESS) {
        FlashTrace("ERROR 0x%X: Read flash failed.\n", status);
        break;
      }
      StoreChunk(Buffer + processed, data, n);
      // Drops the header flag after the first chunk; with it still set the next chunk would start
      // a new read at the original address.
      local &= BRASK_SPI_CONTROL_PARAMETERS;
      processed += n;
      // Progress is measured against the usable size and not the request, so a 0x1000-byte read
      // ends at 0x1000 of 0x100000.
      Progress(Callback, processed, usable);
    }
    EndTransaction(Handle);
  }
  FlashTrace("%s: ReadFlash TimeElapsed: %d ms.\n", __func__, ElapsedMilliseconds(start));
  return status;
}

// In effect *Size must equal the usable size: a smaller one is refused here and a larger one by
// the range check in _HwxBraskReadFlashData. Both put the required size into *Size for another
// try.
HWX_STATUS _HwxBraskReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* Size,
                                   HWX_WRITE_FLASH_CALLBACK Callback) {
  const UINT32 usable = Info(Handle).UsableFlashSize;
  if (Buffer == nullptr || *Size < usable) {
    *Size = usable;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  return _HwxBraskReadFlashData(Handle, 0, Buffer, Size, Callback);
}

// Programs a part other than a DataFlash, one program command per page, for an area that is
// already erased. The start may lie inside a page, as the first transaction runs only to the next
// boundary. The first error is kept, while the closing steps run regardless.
HWX_STATUS _HwxBraskWriteWholeFlash(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                    UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Callback) {
  UINT32 flashSize = 0;
  HWX_STATUS status = CheckFit(Handle, Image, Size, Offset, "FlashSize: %d KB, PageSize: %d\n",
                               &flashSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  FlashTrace("%s: Programming FLASH using BQ way\n", __func__);
  // The lower bound of 1 avoids a remainder by zero when the page size is unknown; each byte then
  // gets its own program command.
  const UINT32 page = std::max<UINT32>(PageSize(Handle), 1);
  FlashSession session(Handle, TRUE, false);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();
  Send(Handle, kWriteEnable);
  UINT32 local = 0;
  for (UINT32 index = 0; status == HWX_STATUS_SUCCESS && index < Size;) {
    const UINT32 address = Offset + index;
    if (index == 0 || address % page == 0) {
      if (index != 0) {
        // Releasing the chip select is what makes the part program the page it received. It must
        // be ready again before the next command, and it drops its write enable after each
        // program, so that is sent anew.
        EndTransaction(Handle);
        status = WaitProgrammed(Handle, HWX_STATUS_FLASH_BUSY);
        if (status != HWX_STATUS_SUCCESS) break;
        Send(Handle, kWriteEnable);
      }
      status = StartProgram(Handle, address, &local);
      if (status != HWX_STATUS_SUCCESS) break;
    }
    // A chunk stops at a page boundary, so that each page gets its own
    // program command.
    const UINT32 n = std::min({kStreamChunk, Size - index, page - address % page});
    status = SendChunk(Handle, ComposeChunk(Image + index, n, n), n, &local);
    Progress(Callback, index, Size);
    index += n;
  }
  WriteRegister(Handle, BRASK_SPI_DATA_OUT, 0);
  EndTransaction(Handle);
  // Waits for the last page, which the loop leaves unfinished, and also after an error, so that
  // the part is not left busy unnoticed. An earlier error takes precedence over this result.
  const HWX_STATUS last = WaitProgrammed(Handle, HWX_STATUS_FLASH_BUSY);
  if (status == HWX_STATUS_SUCCESS) status = last;
  Send(Handle, kWriteDisable);
  return status;
}

// Programs a DataFlash in whole pages, filling the end of the last one with 0xFF. Addresses run in
// page steps from Offset, so they match the part's own pages when Offset is a multiple of the page
// size. The filler covers whatever lay behind the image in the last page.
HWX_STATUS _HwxBraskWriteFlashAtmel(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                    UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Callback) {
  UINT32 flashSize = 0;
  HWX_STATUS status = CheckFit(Handle, Image, Size, Offset, "Using FlashSize: %d KB, PageSize: %d\n",
                               &flashSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Comes before the session below, since it may need a session of its own.
  status = RefuseLargerPages(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 page = std::max<UINT32>(PageSize(Handle), 1);
  // Rounds up: 1000 bytes in 512-byte pages take 2 pages, the second with 24 bytes of filler.
  const UINT32 pages = (Size + page - 1) / page;
  FlashTrace("Programming FLASH using page-by-page programming (Offset=%d, ImageSize=%d, Pages: "
             "%d, ImageSize/PageSize: %d. Speed: 0x%02x)\n",
             Offset, Size, pages, Size / page, 0);
  FlashSession session(Handle, TRUE, false);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();
  Send(Handle, kWriteEnable);
  for (UINT32 p = 0; status == HWX_STATUS_SUCCESS && p < pages; ++p) {
    const UINT32 address = Offset + p * page;
    FlashTrace("==== Page %4d start (Address=0x%08x)\n", p, address);
    UINT32 local = 0;
    status = StartProgram(Handle, address, &local);
    for (UINT32 sent = 0; status == HWX_STATUS_SUCCESS && sent < page;) {
      const UINT32 index = p * page + sent;
      const UINT32 n = std::min(kStreamChunk, page - sent);
      // Three cases: a full chunk, the image's last partial chunk, and pure filler. With Size
      // 1001, index 1000 has 1 byte available and index 1004 has none.
      const UINT32 available = index < Size ? std::min(n, Size - index) : 0;
      // The index is capped at Size so that the pointer never goes further than one past the
      // image, even while filler is sent.
      const UINT32 value = ComposeChunk(Image + std::min(index, Size), available, n);
      if (available < n)
        FlashTrace("Filling rest of the page: %d of %d (compoundNum=%d, TxData=0x%08x)\n", sent,
                   page, n, value);
      status = SendChunk(Handle, value, n, &local);
      Progress(Callback, index, Size);
      sent += n;
    }
    if (status != HWX_STATUS_SUCCESS) break;
    FlashTrace("++++ Page %4d DONE  (Index  =0x%08x), releasing chip select\n", p,
               (p + 1) * page);
    // Ends the page's transaction so that the part starts programming it; the wait must finish
    // before the next page's command.
    EndTransaction(Handle);
    status = WaitProgrammed(Handle, HWX_STATUS_FLASH_BUSY);
  }
  Send(Handle, kWriteDisable);
  return status;
}

// ---------------------------------------------------------------------------
// Erases.

HWX_STATUS _HwxBraskEraseFlash(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = RefuseLargerPages(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  FlashSession session(Handle, TRUE, false);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();
  Send(Handle, kWriteEnable);
  // The opcode goes in unshifted, as in the one-byte rows such as kWriteEnable, which share this
  // row's control bits. The sector erases shift theirs to bit 24 because an address follows.
  status = Send(Handle, kChipErase, Info(Handle).FlashChipInfo.ChipErase);
  if (status == HWX_STATUS_SUCCESS && _HwxBraskIsFlashBusy(Handle)) {
    FlashTrace("%s: ERASE FAILED!\n", __func__);
    status = HWX_STATUS_FLASH_WRITE_FAILED;
  }
  Send(Handle, kWriteDisable);
  return status;
}

HWX_STATUS _HwxBraskEraseFlashAtmel(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = RefuseLargerPages(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 page = std::max<UINT32>(PageSize(Handle), 1);
  // Covers the whole chip and not just the usable part. A block is eight pages: 0x80000 bytes with
  // 512-byte pages give 128 blocks of 4096.
  const UINT32 blocks = Info(Handle).FlashChipInfo.FlashSize / (page * 8);
  FlashTrace("PageSize: %d, Number of blocks: %d\n", page, blocks);
  FlashSession session(Handle, TRUE, false);
  if (session.status() != HWX_STATUS_SUCCESS) return session.status();
  Send(Handle, kWriteEnable);
  const UINT32 opcode = UINT32{Info(Handle).FlashChipInfo.SmallSectorErase} << 24;
  for (UINT32 block = 0; status == HWX_STATUS_SUCCESS && block < blocks; ++block) {
    // block << 12 is the block's address, so block 5 is 0x5000. That agrees with eight 512-byte
    // pages, and 528-byte pages were refused above.
    status = Send(Handle, kErase, opcode | block << 12);
    if (status == HWX_STATUS_SUCCESS && _HwxBraskIsFlashBusy(Handle)) {
      FlashTrace("%s: ERASE FAILED (block %d)!\n", __func__, block);
      status = HWX_STATUS_FLASH_WRITE_FAILED;
    }
  }
  Send(Handle, kWriteDisable);
  return status;
}

HWX_STATUS _HwxBraskEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  const UINT64 start = HwxGetTimeStamp();
  // A DataFlash is erased block by block, any other part with a single chip erase. Neither path
  // reads the flash back.
  const HWX_STATUS status =
      IsDataFlash(Handle) ? _HwxBraskEraseFlashAtmel(Handle) : _HwxBraskEraseFlash(Handle);
  FlashTrace("%s: Flash Erase finished with status 0x%08x. TimeElapsed: %d ms.\n", __func__,
             status, ElapsedMilliseconds(start));
  return status;
}

// Erases whole sectors and widens the region to fit: offset 0x1800 with size 0x1000 becomes 0x1000
// to 0x3000. Bytes outside the request but inside those sectors are lost too, so a caller that
// needs them must save them first.
HWX_STATUS _HwxBraskEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size) {
  const UINT64 begin = HwxGetTimeStamp();
  const UINT64 start = Offset / kSectorSize * kSectorSize;
  const UINT64 end = (UINT64{Offset} + Size + kSectorSize - 1) / kSectorSize * kSectorSize;
  FlashTrace("%s: Calculated Start: 0x%08x, End 0x%08x\n", __func__, static_cast<UINT32>(start),
             static_cast<UINT32>(end));
  // The widened end is checked, before anything is erased. It is held in 64 bits, so a large
  // offset plus size cannot wrap to a small value.
  if (end > Info(Handle).UsableFlashSize) {
    FlashTrace("Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n", Offset, Size,
               Info(Handle).UsableFlashSize);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_STATUS status = RefuseLargerPages(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  {
    FlashSession session(Handle, TRUE, true);
    if (session.status() != HWX_STATUS_SUCCESS) return session.status();
    Send(Handle, kWriteEnable);
    const UINT32 opcode = UINT32{Info(Handle).FlashChipInfo.SmallSectorErase} << 24;
    for (UINT64 sector = start; status == HWX_STATUS_SUCCESS && sector < end;
         sector += kSectorSize) {
      // These parts drop the write enable after each erase, so it is needed for every sector; a
      // DataFlash does without the repeat.
      if (!IsDataFlash(Handle)) Send(Handle, kWriteEnable);
      FlashTrace("%s: Erasing Sector %d...\n", __func__, static_cast<UINT32>(sector));
      status = Send(Handle, kErase, opcode | static_cast<UINT32>(sector));
      if (status == HWX_STATUS_SUCCESS) status = WaitErased(Handle, HWX_STATUS_TIMEOUT);
      if (status != HWX_STATUS_SUCCESS)
        FlashTrace("%s: Sector Erase FAILED! (sector %d)\n", __func__, static_cast<UINT32>(sector));
    }
    Send(Handle, kWriteDisable);
  }
  // The inner block has ended the erase session by now, so the read-back opens its own and the two
  // do not nest.
  if (status == HWX_STATUS_SUCCESS)
    status = CheckErased(Handle, static_cast<UINT32>(start), static_cast<UINT32>(end - start));
  if (status == HWX_STATUS_SUCCESS)
    FlashTrace("%s: Flash Sector Erase DONE. TimeElapsed: %d ms.\n", __func__,
               ElapsedMilliseconds(begin));
  return status;
}

// ---------------------------------------------------------------------------
// Region writes.

HWX_STATUS _HwxBraskWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                       UINT32 Offset, UINT32 Flags,
                                       HWX_WRITE_FLASH_CALLBACK Callback) {
  const UINT64 start = HwxGetTimeStamp();
  UINT32 flashSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("%s: Flash size cannot be defined\n", __func__);
    return status;
  }
  // Bit 0 of Flags skips the erase, for callers whose target area is already erased.
  if ((Flags & 1) == 0) {
    FlashTrace("Erasing flash...\n");
    // Only a write of the full reported size from offset 0 uses the image erase; anything smaller
    // erases just the sectors it touches.
    status = Offset == 0 && Size == flashSize ? hwxdev::HwxEraseFlashImage(Handle)
                                              : hwxdev::HwxEraseFlashRegion(Handle, Offset, Size);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Flash could not be erased\n");
      return status;
    }
  }
  status = IsDataFlash(Handle) ? _HwxBraskWriteFlashAtmel(Handle, Image, Size, Offset, Callback)
                               : _HwxBraskWriteWholeFlash(Handle, Image, Size, Offset, Callback);
  // Runs after the programming session has closed and opens its own for reading. A part that
  // ignored the program, for example through protection, is caught here, since it can report ready
  // all the same.
  if (status == HWX_STATUS_SUCCESS) status = CheckProgrammed(Handle, Image, Size, Offset);
  FlashTrace("%s: Flash Programming DONE. TimeElapsed: %d ms.\n", __func__,
             ElapsedMilliseconds(start));
  return status;
}

HWX_STATUS _HwxBraskWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                     UINT32 Offset, HWX_WRITE_FLASH_CALLBACK Callback) {
  // Flags of 0 means the region is always erased first.
  return _HwxBraskWriteFlashRegionEx(Handle, Image, Size, Offset, 0, Callback);
}
