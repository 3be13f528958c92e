// The generic flash code: the adapter's flash information and the bit-banged
// SPI engine (the flash-chip table is in hwxflashchips.cpp).
#include "hwxflash.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
using ChipRow = HWX_FLASH_CHIP_INFORMATION;

constexpr HWX_FLASH_WRITE_STRATEGY kSst = HWX_FLASH_SST_STRATEGY;

// Rows of a family of parts whose JEDEC capacity byte names a part of its
// own.
struct CapacityRefinement {
  // The maker byte in the high half and the type byte in the low half, as the JEDEC identification
  // composes them. Both capacity bounds are inclusive, and the first row that fits is taken.
  UINT16 family;
  UINT8 lowestCapacity;
  UINT8 highestCapacity;
  UINT16 part;
};
// An answer of 0x20, 0x20, 0x13 gives the id 0x2020; its capacity 0x13 lies in 0x12 - 0x17, so the
// part becomes 0x20FE. The family id must be in the chip table as well, since only a known id is
// refined.
constexpr std::array<CapacityRefinement, 4> kCapacityRefinements = {{
    {0x2020, 0x10, 0x10, 0x20FC},
    {0x2020, 0x11, 0x11, 0x20FD},
    {0x2020, 0x12, 0x17, 0x20FE},
    {0x2080, 0x15, 0x15, 0x20FB},
}};
// The JEDEC capacity byte of this maker counts 128 KB units; the others'
// give the size's power of two.
constexpr UINT8 kCapacityIn128KbMaker = 0x1F;
// A capacity byte of 4 gives 4 << 17 = 524,288 bytes.
constexpr unsigned k128KbShift = 17;

// SPI opcodes.
constexpr UINT8 kWriteStatus = 0x01;
constexpr UINT8 kPageProgram = 0x02;
constexpr UINT8 kRead = 0x03;
constexpr UINT8 kWriteDisable = 0x04;
constexpr UINT8 kReadStatus = 0x05;
constexpr UINT8 kWriteEnable = 0x06;
constexpr UINT8 kEnableWriteStatus = 0x50;
constexpr UINT8 kJedecId = 0x9F;

// The older identification commands, tried in this order.
struct LegacyIdCommand {
  UINT8 opcode;
  bool address;  // followed by a 24-bit address of 0
};
constexpr std::array<LegacyIdCommand, 3> kLegacyIdCommands = {{
    {0x90, true},
    {0xAB, true},
    {0x15, false},
}};

// Status register.
constexpr UINT8 kStatusBusy = 0x01;
constexpr UINT8 kStatusWritable = 0x02;   // written to make the part writable
constexpr UINT8 kStatusProtected = 0xBE;  // write-protects the common parts
// The bits of the protected status that the part keeps (the write-enable
// latch is the part's own).
constexpr UINT8 kStatusProtection = kStatusProtected & ~kStatusWritable;

constexpr unsigned kAddressBits = 24;
constexpr UINT32 kPageBytes = 256;
constexpr UINT32 kSstCommandBytes = 2;
constexpr UINT8 kSstPadding = 0xFF;  // the partner of an odd last byte: leaves it erased
// Waited after each two-byte command; the status register is polled only once the whole chunk is
// out.
constexpr UINT32 kSstCommandMicroseconds = 21;
constexpr UINT32 kClockEdgeMicroseconds = 1;
constexpr UINT32 kUnprotectMilliseconds = 10;
constexpr UINT32 kProgressEveryBytes = 50;
constexpr UINT32 kWriteProgressEveryBytes = 1024;

// How long the part may stay busy: polls, each after a wait.
struct BusyPoll {
  UINT32 polls;
  UINT32 microseconds;
};
// The waits of the four polls add up to 5 ms, 10 ms, 10 s and 60 s; the bit-banged status reads
// come on top.
constexpr BusyPoll kProgramPoll = {1000, 5};
constexpr BusyPoll kStatusWritePoll = {100, 100};
constexpr BusyPoll kSectorErasePoll = {100, 100000};
constexpr BusyPoll kChipErasePoll = {600, 100000};

// An erase unit of the part and its opcode.
struct Sector {
  UINT32 size;
  UINT8 opcode;
};

// A reference into the adapter, not a copy, so the hooks that HwxHeldFlashLines takes out read as
// null in the next SerialInterface.
const HWX_SERIAL_FLASH_OFFSETS& Offsets(const HWX_ADAPTER_STRUCTURE* adapter) {
  return adapter->FlashInfo.SerialFlashOffsets;
}
// The adapter's own copy of the chip row, filled in by _HwxSerialPopulateFlashInformation; the
// strategy, opcodes and sector sizes used below come from it.
const ChipRow& Chip(const HWX_ADAPTER_STRUCTURE* adapter) {
  return adapter->FlashInfo.FlashChipInfo;
}

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// Read-modify-write, because chip select and clock share one register: changing one line must
// leave the other at its level.
void SetBits(HWX_ADAPTER_STRUCTURE* adapter, HWX_REGISTER offset, UINT32 mask, bool set) {
  const UINT32 value = _HwxReadMacReg(adapter, offset);
  hwxdev::HwxWriteMacRegister32(adapter, offset, set ? value | mask : value & ~mask);
}

// The family's hooks around one transaction on the lines.
class SerialInterface {
 public:
  // Either hook may be null, as both are while HwxHeldFlashLines holds the lines; the transaction
  // then runs without that call.
  explicit SerialInterface(HWX_ADAPTER_STRUCTURE* adapter) : adapter_(adapter) {
    if (Offsets(adapter)._HwxEnableSerialFlashInterface != nullptr)
      Offsets(adapter)._HwxEnableSerialFlashInterface(adapter);
  }
  // Runs on every return path, so an early error return gives the lines back too. The hook is
  // looked up again here, so a HwxHeldFlashLines must not begin or end within the life of this
  // object, or enable and disable would no longer pair up.
  ~SerialInterface() {
    if (Offsets(adapter_)._HwxDisableSerialFlashInterface != nullptr)
      Offsets(adapter_)._HwxDisableSerialFlashInterface(adapter_);
  }
  // A copy would call the disable hook a second time.
  SerialInterface(const SerialInterface&) = delete;
  SerialInterface& operator=(const SerialInterface&) = delete;

 private:
  HWX_ADAPTER_STRUCTURE* adapter_;
};

// Chip select is active low: FALSE starts a command, TRUE ends it.
void Select(HWX_ADAPTER_STRUCTURE* adapter) { _HwxSerialFlashSetCS(adapter, FALSE); }
void Deselect(HWX_ADAPTER_STRUCTURE* adapter) { _HwxSerialFlashSetCS(adapter, TRUE); }

// Goes out most significant bit first, bit 23 leading. Higher bits are dropped, so 0x01000010
// addresses byte 0x10.
void ClockOutAddress(HWX_ADAPTER_STRUCTURE* adapter, UINT32 address) {
  for (unsigned bit = kAddressBits; bit-- > 0;)
    _HwxSerialFlashClockOutBit(adapter, static_cast<UINT8>(address >> bit & 1));
}

// One byte of an answer; the first byte's first bit is already on the line.
UINT8 ClockInByte(HWX_ADAPTER_STRUCTURE* adapter, bool first) {
  UINT8 value = 0;
  for (unsigned bit = 8; bit-- > 0;) {
    // The falling edge that ended the last command bit has already put bit 7 of the answer on the
    // line. A clock pulse before sampling it would lose that bit and shift the whole answer by
    // one. Later bytes have no such bit waiting, so each of their bits takes a pulse first.
    const UINT8 sampled =
        first && bit == 7 ? _HwxSerialFlashGetSO(adapter) : _HwxSerialFlashClockInBit(adapter);
    value = static_cast<UINT8>(value | sampled << bit);
  }
  return value;
}

// One command of an opcode alone.
void SendCommand(HWX_ADAPTER_STRUCTURE* adapter, UINT8 opcode) {
  // The part acts on such a command when chip select rises, so the opcode needs a select and
  // deselect of its own and cannot be joined to the next command.
  Select(adapter);
  _HwxSerialFlashClockOutCommand(adapter, opcode);
  Deselect(adapter);
}

// The status-register write of the part's strategy: SST parts take 0x50
// before it, the others a write enable.
void WriteStatusByte(HWX_ADAPTER_STRUCTURE* adapter, UINT8 status) {
  SendCommand(adapter, Chip(adapter).Strategy == kSst ? kEnableWriteStatus : kWriteEnable);
  Select(adapter);
  _HwxSerialFlashClockOutCommand(adapter, kWriteStatus);
  _HwxSerialFlashClockOutCommand(adapter, status);
  // The part begins to write its register when chip select rises here. Nothing waits for it, which
  // is why LiftProtection and RestoreProtection poll afterwards.
  Deselect(adapter);
}

// Waits until the busy bit clears; FALSE when it is still set after the last
// poll. *status receives the last status read.
bool WaitWhileBusy(HWX_ADAPTER_STRUCTURE* adapter, BusyPoll poll, UINT8* status = nullptr) {
  // Each poll is a full status command with its own select and deselect, so the caller must have
  // ended its own command before. Even an idle part costs one wait.
  return _HwxPollUntil(
      {poll.polls, _HwxMicroseconds(poll.microseconds), HwxPollOrder::kWaitThenRead},
      [&] { return _HwxSerialFlashReadStatusRegister(adapter); },
      [](UINT8 value) { return (value & kStatusBusy) == 0; }, status);
}

// Inside the hooks: unprotects a part that powers up write-protected and is
// protected now; the protection found (0: none was lifted).
UINT8 LiftProtection(HWX_ADAPTER_STRUCTURE* adapter) {
  if (!Chip(adapter).NeedsUnprotect) return 0;
  // The mask is 0xBE without 0x02, that is 0xBC: a status of 0x1E gives 0x1C, the value written
  // back later. The busy bit and the write-enable latch drop out, so a part with only those set
  // counts as open.
  const UINT8 found = _HwxSerialFlashReadStatusRegister(adapter) & kStatusProtection;
  if (found == 0) return 0;
  WriteStatusByte(adapter, kStatusWritable);
  // A part that is still writing its status register ignores the erase or program that comes next,
  // hence the wait.
  WaitWhileBusy(adapter, kStatusWritePoll);
  return found;
}

// Inside the hooks: puts back the protection that LiftProtection found.
void RestoreProtection(HWX_ADAPTER_STRUCTURE* adapter, UINT8 found) {
  // 0 stands both for a part that needs no unprotecting and for one found open; neither gets its
  // status register written.
  if (found == 0) return;
  WriteStatusByte(adapter, found);
  WaitWhileBusy(adapter, kStatusWritePoll);
}

// Write access for a change of the part, inside the hooks: a part that
// powers up write-protected and is protected now is unprotected, and its
// status register is put back as it was found when the change is done.
class WriteAccess {
 public:
  // Must be declared after the SerialInterface of the same scope: it is then destroyed first and
  // puts the protection back while the lines are still held.
  explicit WriteAccess(HWX_ADAPTER_STRUCTURE* adapter)
      : adapter_(adapter), found_(LiftProtection(adapter)) {}
  ~WriteAccess() { RestoreProtection(adapter_, found_); }
  WriteAccess(const WriteAccess&) = delete;
  WriteAccess& operator=(const WriteAccess&) = delete;

 private:
  HWX_ADAPTER_STRUCTURE* adapter_;
  UINT8 found_;  // the protection found
};

// ---------------------------------------------------------------------------
// Erasing.

// The small sector when the part has one, else the large one.
Sector RangeSector(const ChipRow& chip) {
  // A part with neither sector yields a size of 0, which CheckSectors refuses.
  if (chip.SmallSectorSize != 0) return {chip.SmallSectorSize, chip.SmallSectorErase};
  return {chip.LargeSectorSize, chip.LargeSectorErase};
}

// The large sector when the part has no small-sector erase or the image is
// larger than a small sector, else the small one.
Sector ImageSector(const ChipRow& chip, UINT32 length) {
  // With a 4 KB small and a 64 KB large sector, an image of 4,096 bytes takes the small one and an
  // image of 4,097 bytes the large one. A part without a large-sector erase stays with the small
  // one whatever the length.
  if (chip.SmallSectorErase == 0 || (chip.LargeSectorErase != 0 && chip.SmallSectorSize < length)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Running large sector erase\n");
    return {chip.LargeSectorSize, chip.LargeSectorErase};
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Running small sector erase\n");
  return {chip.SmallSectorSize, chip.SmallSectorErase};
}

// Whether sectors can erase [first, end).
HWX_STATUS CheckSectors(UINT64 first, UINT64 end, UINT32 sectorSize) {
  // An empty range is answered first, so it gives HWX_STATUS_TIMEOUT even on a part without
  // sectors.
  if (first >= end) return HWX_STATUS_TIMEOUT;
  if (sectorSize == 0) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS EraseSector(HWX_ADAPTER_STRUCTURE* adapter, UINT32 address, Sector sector) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", sector.opcode,
                      static_cast<int>(address), static_cast<int>(address + sector.size));
  // The part drops its write-enable latch after each erase, so the enable is repeated for every
  // sector.
  _HwxSerialFlashWriteEnable(adapter);
  Select(adapter);
  _HwxSerialFlashClockOutCommand(adapter, sector.opcode);
  ClockOutAddress(adapter, address);
  // The erase starts when chip select rises; only then can the busy bit be polled.
  Deselect(adapter);
  UINT8 status = 0;
  const bool done = WaitWhileBusy(adapter, kSectorErasePoll, &status);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Status Register = %08X\n", status);
  if (done) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Timeout error on erase\n");
  return HWX_STATUS_TIMEOUT;
}

// Erases every sector that [first, end) touches, the last one included. The
// part erases the aligned block that holds an address; a sector size that is
// not a power of two (0x1000A of some parts) names the power-of-two block
// below it, so the addresses step by that block.
HWX_STATUS EraseSectors(HWX_ADAPTER_STRUCTURE* adapter, UINT32 first, UINT64 end, Sector sector) {
  // The size must not be 0, which CheckSectors ensures beforehand: a block of 0 would keep the
  // address from advancing and the loop from ending. For 0x1000A the block is 0x10000.
  const UINT32 block = std::bit_floor(sector.size);
  // With that block, a range from 0x12345 up to 0x20001 erases at 0x10000 and 0x20000, so bytes
  // before and after the range go too when they share a block with it. The address has 64 bits so
  // that a range reaching 4 GB ends the loop instead of wrapping to 0.
  for (UINT64 address = first & ~(block - 1); address < end; address += block) {
    const HWX_STATUS status = EraseSector(adapter, static_cast<UINT32>(address), sector);
    // Blocks erased before the failure stay erased.
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The same inside the hooks, with write access.
HWX_STATUS EraseRange(HWX_ADAPTER_STRUCTURE* adapter, UINT32 first, UINT64 end, Sector sector) {
  // Checked before the hooks run, so a refused range touches neither the lines nor the protection.
  const HWX_STATUS status = CheckSectors(first, end, sector.size);
  if (status != HWX_STATUS_SUCCESS) return status;
  SerialInterface lines(adapter);
  WriteAccess access(adapter);
  return EraseSectors(adapter, first, end, sector);
}

// ---------------------------------------------------------------------------
// Image writes.

// Programs count bytes (at most one page) at address.
using ChunkProgram = void (*)(HWX_ADAPTER_STRUCTURE* adapter, const UINT8* bytes, UINT32 count,
                              UINT32 address);

// The first call leaves chip select low, so the bytes after it join the same command, and the
// deselect at the end starts the programming. It does not wait for the part; WriteImage polls
// after each chunk. Needs at least one byte, and all bytes must lie in one page.
void PageProgram(HWX_ADAPTER_STRUCTURE* adapter, const UINT8* bytes, UINT32 count, UINT32 address) {
  _HwxSerialFlashWriteEnable(adapter);
  _HwxAtmelSerialWriteFlashFirst8(adapter, address, bytes[0]);
  for (UINT32 i = 1; i < count; ++i) _HwxAtmelSerialWriteFlashNext8(adapter, bytes[i]);
  Deselect(adapter);
}

// Two bytes per command, the first command with the address; write disable
// ends the auto-increment mode.
void AutoIncrementProgram(HWX_ADAPTER_STRUCTURE* adapter, const UINT8* bytes, UINT32 count,
                          UINT32 address) {
  // With a count of 5 the commands carry bytes 0 and 1, 2 and 3, then 4 with 0xFF. Programming
  // only turns ones into zeros, so the added 0xFF changes nothing.
  const auto partner = [&](UINT32 i) { return i + 1 < count ? bytes[i + 1] : kSstPadding; };
  _HwxSerialFlashWriteEnable(adapter);
  _HwxSstSerialWriteFlashFirst8(adapter, address, bytes[0], partner(0));
  for (UINT32 i = kSstCommandBytes; i < count; i += kSstCommandBytes)
    _HwxSstSerialWriteFlashNext8(adapter, bytes[i], partner(i));
  // The part has to leave the mode before it takes ordinary commands again, such as the next
  // chunk's write enable.
  _HwxSerialFlashWriteDisable(adapter);
}

// One auto-increment command: the program opcode, the address when it is the
// first, two bytes; then the part's time for them.
void AutoIncrementCommand(HWX_ADAPTER_STRUCTURE* adapter, const UINT32* address, UINT8 first,
                          UINT8 second) {
  Select(adapter);
  _HwxSerialFlashClockOutCommand(adapter, Chip(adapter).BulkWrite);
  // The part counts the address up by itself, so a null address means to go on where the last
  // command stopped. That holds only until the write disable that ends the mode.
  if (address != nullptr) ClockOutAddress(adapter, *address);
  _HwxSerialFlashClockOutCommand(adapter, first);
  _HwxSerialFlashClockOutCommand(adapter, second);
  Deselect(adapter);
  HwxDelayMicroseconds(kSstCommandMicroseconds);
}

struct WriteMethod {
  ChunkProgram program;
  // A format string that must take exactly one unsigned value, as WriteImage passes the offset
  // alone.
  const CHAR* failure;  // trace of a page that stays busy, with its offset
  bool absoluteOffset;  // the trace's offset counts from the part's start, not the image's
};
constexpr WriteMethod kAtmelWrite = {
    PageProgram, "_HwxAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n", false};
constexpr WriteMethod kSstWrite = {
    AutoIncrementProgram, "_HwxSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
    true};

HWX_STATUS WriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length, UINT32 start,
                      HWX_WRITE_FLASH_CALLBACK callback, const WriteMethod& method) {
  UINT32 chipSize = 0;
  // The size is a divisor in the progress figure below, so 0 is refused together with a failed
  // query.
  if (hwxdev::HwxGetFlashChipSize(handle, &chipSize) != HWX_STATUS_SUCCESS || chipSize == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Failed to read flash chip size\n");
    return HWX_STATUS_NO_FLASH;
  }
  if (image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  SerialInterface lines(adapter);
  WriteAccess access(adapter);
  UINT32 count = 0;
  for (UINT32 done = 0; done < length; done += count) {
    const UINT32 address = start + done;
    // A chunk ends at the next page boundary, because a page program that runs past its page wraps
    // to the start of that page. Writing 0x120 bytes from 0x1F0 gives chunks of 16, 256 and 16
    // bytes at 0x1F0, 0x200 and 0x300.
    count = std::min(kPageBytes - address % kPageBytes, length - done);
    // From a page-aligned start this reports before every fourth page. The percentage adds the
    // share of the part that lies before the image to the share written: with a 512 KB part, start
    // and length 256 KB and 128 KB done, it is 50 + 25 = 75. For an image that fits the part the
    // sum does not pass 100.
    if (callback != nullptr && done % kWriteProgressEveryBytes == 0)
      callback(static_cast<UINT8>(UINT64{start} * 100 / chipSize +
                                  UINT64{done} * 100 / (UINT64{length} + start)));
    method.program(adapter, image + done, count, address);
    // The next chunk may be sent only when this one is finished. On a timeout the chunks already
    // written stay, and leaving the function still puts back the protection and the lines.
    if (!WaitWhileBusy(adapter, kProgramPoll)) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, method.failure,
                          method.absoluteOffset ? address : done);
      return HWX_STATUS_FLASH_WRITE_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxSerialPopulateFlashInformation(HWX_ADAPTER_STRUCTURE* adapter,
                                              const HWX_FLASH_CHIP_INFORMATION* row, UINT32 size) {
  if (adapter == nullptr || row == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_FLASH_INFORMATION& info = adapter->FlashInfo;
  // The size comes apart from the row because a row may hold 0, with the size worked out from the
  // JEDEC capacity byte instead. It is set in the adapter's copy; the row passed in stays
  // unchanged.
  info.ActualFlashSize = size;
  // HwxEraseSectorsForImage erases by sectors only when this is set.
  info.SerialFlash = TRUE;
  info.FlashId = row->FlashId;
  info.FlashChipInfo = *row;
  info.FlashChipInfo.FlashSize = size;
  return HWX_STATUS_SUCCESS;
}

// The counterpart of WriteAccess for callers outside the hooks. It holds the lines only while it
// lifts the protection, and again while it puts it back, so the changes made in between open
// transactions of their own.
HwxSerialFlashWriteAccess::HwxSerialFlashWriteAccess(HWX_ADAPTER_STRUCTURE* adapter)
    : adapter_(adapter) {
  if (!Chip(adapter).NeedsUnprotect) return;
  SerialInterface lines(adapter);
  found_ = LiftProtection(adapter);
}

HwxSerialFlashWriteAccess::~HwxSerialFlashWriteAccess() {
  if (found_ == 0) return;
  SerialInterface lines(adapter_);
  RestoreProtection(adapter_, found_);
}

// Holds the lines over many transactions. The take function runs once, in the initializer; then
// both hooks are set to null, so that the SerialInterface of each read or write in between calls
// nothing and cannot give up the lines midway.
HwxHeldFlashLines::HwxHeldFlashLines(HWX_ADAPTER_STRUCTURE* adapter, Take take, Give give)
    : adapter_(adapter), give_(give), status_(take(adapter)) {
  // After a failed take the hooks stay in place, and the destructor neither restores them nor
  // gives anything back.
  if (status_ != HWX_STATUS_SUCCESS) return;
  HWX_SERIAL_FLASH_OFFSETS& offsets = adapter->FlashInfo.SerialFlashOffsets;
  enable_ = std::exchange(offsets._HwxEnableSerialFlashInterface, nullptr);
  disable_ = std::exchange(offsets._HwxDisableSerialFlashInterface, nullptr);
}

HwxHeldFlashLines::~HwxHeldFlashLines() {
  if (status_ != HWX_STATUS_SUCCESS) return;
  HWX_SERIAL_FLASH_OFFSETS& offsets = adapter_->FlashInfo.SerialFlashOffsets;
  // Objects on one adapter must end in the reverse order of their start: an inner one has saved
  // null hooks, and if it ended last it would leave those in the adapter.
  offsets._HwxEnableSerialFlashInterface = enable_;
  offsets._HwxDisableSerialFlashInterface = disable_;
  give_(adapter_);
}

void HwxUnprotectFlash(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle) || !Chip(Handle).NeedsUnprotect) return;
  // Goes through the function-table slot, so a family's own status write is used where it has one.
  // TRUE asks for a writable part. Unlike HwxSerialFlashWriteAccess, nothing puts the protection
  // back later.
  _HwxCallSlot<&Table::HwxFuncWriteFlashStatusRegister, kHwxStatusRule>(Handle, BOOLEAN{TRUE});
  HwxDelayMilliseconds(kUnprotectMilliseconds);
}

// ---------------------------------------------------------------------------
// Pins.

void _HwxSerialFlashSetCS(HWX_ADAPTER_STRUCTURE* adapter, BOOLEAN high) {
  // Any value but TRUE and FALSE leaves the line as it is, whereas _HwxSerialFlashSetSI takes
  // every nonzero value as high.
  if (high != TRUE && high != FALSE) return;
  const HWX_FLASH_CLOCK_REGISTER& clock = Offsets(adapter).FlashClockRegister;
  SetBits(adapter, clock.RegisterOffset, clock.Cs, high == TRUE);
}

void _HwxSerialFlashSetSI(HWX_ADAPTER_STRUCTURE* adapter, BOOLEAN high) {
  const HWX_FLASH_DATA_REGISTER& data = Offsets(adapter).FlashDataRegister;
  SetBits(adapter, data.RegisterOffset, data.Si, high != FALSE);
}

// So is the mask of the input bit and SoPosition its bit number: with a mask of 0x08 and position
// 3, a register value of 0x0B gives 1. The two must agree, since ClockInByte shifts the result
// into place as a single bit.
UINT8 _HwxSerialFlashGetSO(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_FLASH_DATA_REGISTER& data = Offsets(adapter).FlashDataRegister;
  return static_cast<UINT8>((_HwxReadMacReg(adapter, data.RegisterOffset) & data.So) >>
                            data.SoPosition);
}

// The delay after each edge holds the level for at least a microsecond, so one bit takes 2
// microseconds or more and a 24-bit address at least 48.
void _HwxSerialFlashRaiseClock(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_FLASH_CLOCK_REGISTER& clock = Offsets(adapter).FlashClockRegister;
  SetBits(adapter, clock.RegisterOffset, clock.Sck, true);
  HwxDelayMicroseconds(kClockEdgeMicroseconds);
}

void _HwxSerialFlashLowerClock(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_FLASH_CLOCK_REGISTER& clock = Offsets(adapter).FlashClockRegister;
  SetBits(adapter, clock.RegisterOffset, clock.Sck, false);
  HwxDelayMicroseconds(kClockEdgeMicroseconds);
}

// The data line is set while the clock is low, because the part samples it on the rising edge. The
// clock is left low for the next bit.
void _HwxSerialFlashClockOutBit(HWX_ADAPTER_STRUCTURE* adapter, UINT8 bit) {
  _HwxSerialFlashSetSI(adapter, bit);
  _HwxSerialFlashRaiseClock(adapter);
  _HwxSerialFlashLowerClock(adapter);
}

// The part shifts its next bit out on the falling edge, so the line is sampled after the clock is
// low again.
UINT8 _HwxSerialFlashClockInBit(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxSerialFlashRaiseClock(adapter);
  _HwxSerialFlashLowerClock(adapter);
  return _HwxSerialFlashGetSO(adapter);
}

// Sends any byte, most significant bit first; the write functions use it for data and status bytes
// as well as opcodes.
void _HwxSerialFlashClockOutCommand(HWX_ADAPTER_STRUCTURE* adapter, UINT8 command) {
  for (unsigned bit = 8; bit-- > 0;)
    _HwxSerialFlashClockOutBit(adapter, static_cast<UINT8>(command >> bit & 1));
}

// ---------------------------------------------------------------------------
// Commands.

void _HwxSerialFlashWriteEnable(HWX_ADAPTER_STRUCTURE* adapter) {
  // Two separate commands; the second changes nothing in a part whose latch the first has set.
  SendCommand(adapter, kWriteEnable);
  SendCommand(adapter, kWriteEnable);
}

void _HwxSerialFlashWriteDisable(HWX_ADAPTER_STRUCTURE* adapter) {
  SendCommand(adapter, kWriteDisable);
}

// Uses no hooks, so WaitWhileBusy can call it over and over while its caller holds the lines.
UINT8 _HwxSerialFlashReadStatusRegister(HWX_ADAPTER_STRUCTURE* adapter) {
  Select(adapter);
  _HwxSerialFlashClockOutCommand(adapter, kReadStatus);
  const UINT8 status = ClockInByte(adapter, true);
  Deselect(adapter);
  return status;
}

HWX_STATUS _HwxSerialFlashWriteStatusRegister(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                      "Entering _HwxSerialFlashWriteStatusRegister - writing status register\n");
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  SerialInterface lines(handle);
  // Writes 0x02 for TRUE and 0xBE for any other value. It returns without waiting for the part, so
  // a caller has to poll or delay before the next command, as HwxUnprotectFlash does after its
  // slot call.
  WriteStatusByte(handle, enable == TRUE ? kStatusWritable : kStatusProtected);
  return HWX_STATUS_SUCCESS;
}

// Expects the identification command to be sent and chip select still low. Bytes 0x12 and 0x34
// give the id 0x1234.
void _HwxSerialGetFlashIdGeneric(HWX_ADAPTER_STRUCTURE* adapter, UINT16* id) {
  const UINT8 first = ClockInByte(adapter, true);
  const UINT8 second = ClockInByte(adapter, false);
  *id = static_cast<UINT16>(first << 8 | second);
}

BOOLEAN _HwxSerialGetFlashIdAndSizeJedec(HWX_ADAPTER_STRUCTURE* adapter, UINT32* size, UINT16* id,
                                         const HWX_FLASH_CHIP_INFORMATION** row) {
  if (adapter == nullptr || size == nullptr || id == nullptr) return FALSE;
  std::array<UINT8, 3> answer{};  // maker, type, capacity
  {
    // The inner scope gives the lines back before the table lookups, which need no access to the
    // part.
    SerialInterface lines(adapter);
    Select(adapter);
    _HwxSerialFlashClockOutCommand(adapter, kJedecId);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = ClockInByte(adapter, i == 0);
    Deselect(adapter);
  }
  const auto [maker, type, capacity] = answer;
  *id = static_cast<UINT16>(maker << 8 | type);
  const ChipRow* found = nullptr;
  // The row's size is read below whether or not the id is known, so the lookup has to set the row
  // in both cases.
  BOOLEAN known = _HwxGetFlashChipInformationById(id, &found);
  const auto refinement = std::find_if(
      kCapacityRefinements.begin(), kCapacityRefinements.end(), [&](const CapacityRefinement& r) {
        return r.family == *id && capacity >= r.lowestCapacity && capacity <= r.highestCapacity;
      });
  if (known && refinement != kCapacityRefinements.end()) {
    *id = refinement->part;
    // Replaces the row as well as the id; from here the result tells whether the refined part is
    // in the table.
    known = _HwxGetFlashChipInformationById(id, &found);
  }
  // A size in the table wins over the capacity byte. Without one, a capacity of 0x14 gives 1 << 20
  // = 1,048,576 bytes, or for the maker that counts units 20 x 128 KB. A shift by 32 or more would
  // be undefined, hence the bound.
  if (found->FlashSize != 0) {
    *size = found->FlashSize;
  } else if (maker == kCapacityIn128KbMaker) {
    *size = UINT32{capacity} << k128KbShift;
  } else {
    *size = capacity < 32 ? UINT32{1} << capacity : 0;  // no such capacity: size unknown
  }
  if (row != nullptr) *row = found;
  // The id and size are filled in even when this is FALSE; they describe a known part only on
  // TRUE.
  return known;
}

BOOLEAN _HwxSerialGetFlashIdAndSizeLegacy(HWX_ADAPTER_STRUCTURE* adapter, UINT32* size, UINT16* id,
                                          const HWX_FLASH_CHIP_INFORMATION** row) {
  if (adapter == nullptr || size == nullptr || id == nullptr) return FALSE;
  SerialInterface lines(adapter);
  // The first command whose answer is in the chip table wins; when none is, the outputs stay
  // untouched. The lines are held over all the commands, but each has its own select and deselect
  // so that the part takes the next opcode as a new command.
  for (const LegacyIdCommand& command : kLegacyIdCommands) {
    Select(adapter);
    _HwxSerialFlashClockOutCommand(adapter, command.opcode);
    if (command.address) ClockOutAddress(adapter, 0);
    UINT16 candidate = 0;
    _HwxSerialGetFlashIdGeneric(adapter, &candidate);
    Deselect(adapter);
    const ChipRow* found = nullptr;
    if (_HwxGetFlashChipInformationById(&candidate, &found)) {
      *id = candidate;
      *size = found->FlashSize;
      if (row != nullptr) *row = found;
      return TRUE;
    }
  }
  return FALSE;
}

HWX_STATUS _HwxSerialGetFlashInformation(HWX_ADAPTER_STRUCTURE* adapter) {
  if (adapter == nullptr) return HWX_STATUS_NO_FLASH;
  UINT32 size = 0;
  UINT16 id = 0;
  const ChipRow* row = nullptr;
  // The legacy commands are sent only when the JEDEC id is not in the table. When either succeeds
  // the row is set.
  if (_HwxSerialGetFlashIdAndSizeJedec(adapter, &size, &id, &row) ||
      _HwxSerialGetFlashIdAndSizeLegacy(adapter, &size, &id, &row))
    return _HwxSerialPopulateFlashInformation(adapter, row, size);
  // A part that was not identified gets only the generic id; the other flash information keeps its
  // former values.
  adapter->FlashInfo.FlashId = HWX_GENERIC_FLASH_ID;
  adapter->FlashInfo.FlashChipInfo.FlashId = HWX_GENERIC_FLASH_ID;
  return HWX_STATUS_NO_FLASH;
}

// ---------------------------------------------------------------------------
// Reads.

HWX_STATUS HwxSerialReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Each byte read this way costs a full command, 8 opcode, 24 address and 8 data bits, so longer
  // runs are better read through HwxSerialReadFlashImageFromOffset.
  SerialInterface lines(Handle);
  Select(Handle);
  _HwxSerialFlashClockOutCommand(Handle, kRead);
  ClockOutAddress(Handle, ByteIndex);
  *Value = ClockInByte(Handle, true);
  Deselect(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxSerialReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT8 low = 0;
  UINT8 high = 0;
  // This status can be dropped because both reads make the same checks, so the second answers for
  // both. Bytes 0x34, 0x12 read as 0x1234; with an invalid handle the value becomes 0.
  HwxSerialReadFlash8(Handle, ByteIndex, &low);
  const HWX_STATUS status = HwxSerialReadFlash8(Handle, ByteIndex + 1, &high);
  *Value = static_cast<UINT16>(high << 8 | low);
  return status;
}

HWX_STATUS HwxSerialReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 low = 0;
  UINT16 high = 0;
  // The lower address holds the low half: bytes 0x78, 0x56, 0x34, 0x12 read as 0x12345678.
  HwxSerialReadFlash16(Handle, ByteIndex, &low);
  const HWX_STATUS status = HwxSerialReadFlash16(Handle, ByteIndex + 2, &high);
  *Value = UINT32{high} << 16 | low;
  return status;
}

HWX_STATUS HwxSerialReadFlashImageFromOffset(HWX_ADAPTER_HANDLE Handle, UINT32 Length,
                                             UINT8* Buffer, UINT32 Offset,
                                             HWX_WRITE_FLASH_CALLBACK Callback,
                                             UINT32 ProgressBase) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Length == 0) return HWX_STATUS_SUCCESS;
  SerialInterface lines(Handle);
  Select(Handle);
  _HwxSerialFlashClockOutCommand(Handle, kRead);
  ClockOutAddress(Handle, Offset);
  // The part advances the address itself while chip select stays low, so one read command serves
  // the whole length.
  for (UINT32 i = 0; i < Length; ++i) {
    // Progress runs from ProgressBase, which must not exceed 100: with a base of 50 and a length
    // of 1,000, byte 500 reports 50 + 500 x 50 / 1,000 = 75. From a base below 100 it stops short
    // of 100, so the caller reports the end. The 64-bit product keeps long images from
    // overflowing.
    if (Callback != nullptr && i != 0 && i % kProgressEveryBytes == 0)
      Callback(static_cast<UINT32>(ProgressBase + UINT64{i} * (100 - ProgressBase) / Length));
    Buffer[i] = ClockInByte(Handle, i == 0);
  }
  Deselect(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxSerialReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT32 Length, UINT8* Buffer) {
  return HwxSerialReadFlashImageFromOffset(Handle, Length, Buffer, 0, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Writes.

HWX_STATUS HwxSerialWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Programming only clears bits, so the byte must be erased beforehand to end up equal to Data.
  PageProgram(Handle, &Data, 1, ByteIndex);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxSerialWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  // Low byte first, the order in which HwxSerialReadFlash16 puts them together.
  HwxSerialWriteFlash8(Handle, ByteIndex, static_cast<UINT8>(Data));
  return HwxSerialWriteFlash8(Handle, ByteIndex + 1, static_cast<UINT8>(Data >> 8));
}

HWX_STATUS HwxSerialWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // 0x12345678 goes out as 0x78, 0x56, 0x34, 0x12 at rising addresses, matching
  // HwxSerialReadFlash32.
  for (UINT32 i = 0; i < sizeof Data; ++i)
    status = HwxSerialWriteFlash8(Handle, ByteIndex + i, static_cast<UINT8>(Data >> 8 * i));
  return status;
}

HWX_STATUS _HwxAtmelSerialWriteFlashFirst8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                           UINT8 Data) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Chip select stays low on return, so that _HwxAtmelSerialWriteFlashNext8 can add bytes. The
  // caller ends the command with a deselect, as PageProgram does, and nothing is programmed before
  // that.
  Select(Handle);
  _HwxSerialFlashClockOutCommand(Handle, kPageProgram);
  ClockOutAddress(Handle, ByteIndex);
  _HwxSerialFlashClockOutCommand(Handle, Data);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxAtmelSerialWriteFlashNext8(HWX_ADAPTER_HANDLE Handle, UINT8 Data) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Valid only while the command begun by _HwxAtmelSerialWriteFlashFirst8 is still open; a data
  // byte sent outside it would be taken as an opcode.
  _HwxSerialFlashClockOutCommand(Handle, Data);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxSstSerialWriteFlashFirst8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 First,
                                         UINT8 Second) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Unlike the Atmel pair, each call is a whole command with its own select, deselect and delay.
  // The caller sends the write enable before the first and the write disable after the last.
  AutoIncrementCommand(Handle, &ByteIndex, First, Second);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxSstSerialWriteFlashNext8(HWX_ADAPTER_HANDLE Handle, UINT8 First, UINT8 Second) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  AutoIncrementCommand(Handle, nullptr, First, Second);
  return HWX_STATUS_SUCCESS;
}

// Does not erase: the range must have been erased before, or old zero bits remain in the result.
HWX_STATUS _HwxAtmelSerialFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                          UINT32 length, UINT32 start,
                                          HWX_WRITE_FLASH_CALLBACK callback) {
  return WriteImage(handle, image, length, start, callback, kAtmelWrite);
}

HWX_STATUS _HwxSstSerialFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                        UINT32 length, UINT32 start,
                                        HWX_WRITE_FLASH_CALLBACK callback) {
  return WriteImage(handle, image, length, start, callback, kSstWrite);
}

// ---------------------------------------------------------------------------
// Erases.

HWX_STATUS _HwxEraseFlashSectors(HWX_ADAPTER_STRUCTURE* adapter, UINT32 length, UINT8 opcode,
                                 UINT32 sectorSize) {
  // Unlike EraseRange, this neither calls the hooks nor lifts the protection, so the caller must
  // see to both. A length of 0 answers HWX_STATUS_TIMEOUT.
  const HWX_STATUS status = CheckSectors(0, length, sectorSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  return EraseSectors(adapter, 0, length, {sectorSize, opcode});
}

HWX_STATUS HwxEraseFlashSectorRange(HWX_ADAPTER_HANDLE Handle, UINT32 Start, UINT32 Length) {
  if (!IsValid(Handle)) return HWX_STATUS_TIMEOUT;
  // The end is computed in 64 bits so that it cannot wrap. With 4 KB sectors, a start of 0x1800
  // and a length of 0x1000 erase 0x1000 - 0x2FFF, both touched sectors whole.
  return EraseRange(Handle, Start, UINT64{Start} + Length, RangeSector(Chip(Handle)));
}

HWX_STATUS _HwxSerialEraseFlashRegion(HWX_ADAPTER_HANDLE handle, UINT32 regionOffset,
                                      UINT32 regionSize) {
  return HwxEraseFlashSectorRange(handle, regionOffset, regionSize);
}

HWX_STATUS HwxEraseSectorsForImage(HWX_ADAPTER_HANDLE Handle, UINT32 Length) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  // A part that is not serial is erased through the device API as a whole, and Length plays no
  // role.
  if (!Handle->FlashInfo.SerialFlash) return hwxdev::HwxEraseFlashImage(Handle);
  return EraseRange(Handle, 0, Length, ImageSector(Chip(Handle), Length));
}

HWX_STATUS _HwxSerialEraseFlashImage(HWX_ADAPTER_HANDLE handle) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const ChipRow& chip = Chip(handle);
  // Without a chip-erase opcode the part is erased sector by sector over its actual size; a size
  // of 0 is answered by CheckSectors with HWX_STATUS_TIMEOUT.
  if (chip.ChipErase == 0) {
    const UINT32 size = handle->FlashInfo.ActualFlashSize;
    return EraseRange(handle, 0, size, ImageSector(chip, size));
  }
  SerialInterface lines(handle);
  WriteAccess access(handle);
  // Has to follow WriteAccess, whose status write uses up the write-enable latch; enabling earlier
  // would leave the chip erase without effect.
  _HwxSerialFlashWriteEnable(handle);
  SendCommand(handle, chip.ChipErase);
  // The poll ends before the destructors run, so the protection is written back only after the
  // erase is done or timed out.
  return WaitWhileBusy(handle, kChipErasePoll) ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

HWX_STATUS HwxWriteSectorByTransactions(HWX_ADAPTER_HANDLE Handle,
                                        const HwxSectorTransactions& Controller, UINT32 Sector,
                                        const UINT8* Buffer, UINT32 Length) {
  // A longer buffer is accepted, but only its first SectorBytes bytes are written.
  if (Buffer == nullptr || Length < Controller.SectorBytes) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR: InvalidParameter\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Sector is an index and this its byte address: sector 3 of 4,096 bytes starts at 0x3000. Erase
  // takes the index, Write the byte address.
  const UINT32 first = Sector * Controller.SectorBytes;
  HWX_STATUS status = Controller.Erase(Handle, Sector);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR: failed to erase sector: 0x%X\n", first);
    return status;
  }
  // TransferBytes must not be 0 and must divide SectorBytes, or the loop would not end or the last
  // transfer would run past the sector and the checked length. With 4,096 and 256 it makes 16
  // transfers.
  for (UINT32 byte = 0; byte < Controller.SectorBytes; byte += Controller.TransferBytes) {
    status = Controller.Write(Handle, first + byte, Buffer + byte, Controller.TransferBytes);
    // The sector is already erased here, so a failure leaves it with only the transfers before
    // this one written.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n",
                          first, byte);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}
