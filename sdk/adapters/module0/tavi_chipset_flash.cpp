// The chipset parts' flash through their flash register block: by hardware
// sequencing through the shared code, or by software-sequenced SPI cycles
// when the flash descriptor is not valid.
#include "module0/tavi_chipset_flash.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_jsh4lan_flash.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"
#include "slotfill_i.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Polls are 1 us apart, so this allows about 5 ms for an ordinary cycle, and the erase limit below
// about 15 s.
constexpr UINT32 kCyclePolls = 5000;
constexpr UINT32 kEraseCyclePolls = 15000000;
constexpr UINT32 kSstStatusWaitMilliseconds = 1;
constexpr UINT8 kSstStatusKept = 0x32;
constexpr UINT8 kSstMaker = 0xBF;
// Used in two ways: as the distance between software-sequenced erase cycles and as the rounding
// unit for the region of a hardware-sequenced erase.
constexpr UINT32 kEraseStep = 4096;
constexpr UINT32 kDefaultSize = 64 * 1024;
constexpr UINT32 kDescriptorSignature = 0x0FF0A55A;
// The size of a component whose density code is 0; each step of the code doubles it.
constexpr UINT32 kComponentUnit = 512 * 1024;

// A software-sequenced operation's control word: the bits cleared, the bits
// set (data cycle, byte count less one, atomic prefix, menu entry) and how
// many polls its cycle may take.
struct ControlWord {
  UINT32 Clear;
  UINT32 Set;
  UINT32 Polls;
};
// The second-lowest hex digit of Set is the menu entry: 0x4250 picks entry 5, 0x64 entry 6 and
// 0x74 entry 7, the three slots WriteMenu fills in. Renumbering the menu means changing these
// words too.
constexpr ControlWord kReadId = {0x374, 0x4250, kCyclePolls};
constexpr ControlWord kReadByte = {0x374, 0x4020, kCyclePolls};
constexpr ControlWord kWriteByte = {0x378, 0x4014, kCyclePolls};
// Write disable and the two erases move no data, so their Clear masks remove 0x4000, the bit that
// the read and write words set. Without that, the bit would linger from the cycle before.
constexpr ControlWord kWriteDisable = {0x4370, 0x30, kCyclePolls};
constexpr ControlWord kSstStatusWrite = {0x370, 0x400C, kCyclePolls};
constexpr ControlWord kEraseStepWord = {0x4078, 0x64, kEraseCyclePolls};
constexpr ControlWord kEraseLargeSector = {0x4378, 0x74, kEraseCyclePolls};

// The menu: entries 0-4 fixed, 5 the read-ID opcode, 6 and 7 the part's
// small- and large-sector erases; every entry's type.
constexpr std::array<UINT8, 5> kFixedMenu = {0x01, 0x02, 0x03, 0x04, 0x05};
constexpr UINT16 kOpcodeTypes = 0xFA6F;
// _HwxJshFlashControlInitSwSeq tries these in order and stops at the first whose answer the chip
// lookup recognizes.
constexpr std::array<UINT8, 4> kReadIdOpcodes = {0x90, 0xAB, 0x15, 0x9F};
constexpr UINT16 kNoAnswer = 0xFFFF;

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}
gorv_hw* Hw(HWX_ADAPTER_HANDLE handle) { return _HwxTaviSharedCode(handle); }
// The flash block must be mapped before the register helpers use this address;
// _HwxJshFlashControlInitSwSeq turns a null one into HWX_STATUS_NO_FLASH.
UINT8* Block(HWX_ADAPTER_HANDLE handle) { return Hw(handle)->flash_address; }

void WriteFaddr(HWX_ADAPTER_HANDLE handle, UINT32 address) {
  _HwxGorvWriteJsh4Reg(handle, Block(handle), GORV_FLASH_FADDR,
                       address & GORV_FLASH_LINEAR_ADDR_MASK);
}

// Prepares, programs and runs one software-sequenced cycle.
HWX_STATUS RunCycle(HWX_ADAPTER_HANDLE handle, const ControlWord& control) {
  UINT32 ctrl = 0;
  _HwxJshFlashControlSSReadCtrl(handle, &ctrl);
  // Bits outside Clear and Set survive from the previous cycle. After a read-ID control of 0x4250,
  // the small erase gives (0x4250 & ~0x4078) | 0x64 = 0x264.
  _HwxJshFlashControlSSWriteCtrl(handle, (ctrl & ~control.Clear) | control.Set);
  return _HwxJshFlashControlSSCycle(handle, control.Polls);
}

// One addressed cycle with its own preparation.
HWX_STATUS AddressedCycle(HWX_ADAPTER_HANDLE handle, UINT32 address, const ControlWord& control) {
  // Preparation comes first because it waits for a running cycle to finish; the address register
  // must not change under that cycle.
  const HWX_STATUS prepared = _HwxJshFlashControlSSInitCycle(handle);
  if (prepared != HWX_STATUS_SUCCESS) return prepared;
  WriteFaddr(handle, address);
  return RunCycle(handle, control);
}

// The whole menu is rewritten each time, so an erase opcode passed as 0 replaces whatever entry 6
// or 7 held before.
void WriteMenu(HWX_ADAPTER_HANDLE handle, UINT8 readId, UINT8 smallErase, UINT8 largeErase) {
  std::array<UINT8, 8> menu{};
  std::copy(kFixedMenu.begin(), kFixedMenu.end(), menu.begin());
  menu[5] = readId;
  menu[6] = smallErase;
  menu[7] = largeErase;
  _HwxJshFlashControlSSWriteOpcodeMenu(handle, menu.data());
}

}  // namespace

// ---------------------------------------------------------------------------
// Hardware sequencing.

namespace {

// A 16- or 32-bit access starts on an even byte: the shared code addresses
// words, so an odd index would reach the byte before it.
bool Aligned(UINT32 byteIndex) { return (byteIndex & 1) == 0; }

// The shared code counts in words, so byte index 6 becomes word 3. The callers have already
// refused odd indexes.
HWX_STATUS ReadWord(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, UINT16* value) {
  return gorv_read_flash_word_jsh4lan(Hw(handle), byteIndex / 2, value) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_FLASH_READ_FAILED;
}

HWX_STATUS WriteWord(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, UINT16 value) {
  return gorv_write_flash_word_jsh4lan(Hw(handle), byteIndex / 2, value) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_FLASH_WRITE_FAILED;
}

// Erases the NVM banks [first, last]: 0, or HWX_STATUS_FLASH_ERASE_FAILED at
// the first bank that fails.
HWX_STATUS EraseBanks(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 last) {
  // Both ends are included, so first equal to last erases one bank. Banks erased before a failure
  // stay erased.
  for (UINT32 bank = first; bank <= last; ++bank)
    if (gorv_erase_flash_bank_jsh4lan(Hw(handle), bank) != GORV_OK)
      return HWX_STATUS_FLASH_ERASE_FAILED;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxJsh4ReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  if (!IsValid(Handle) || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return gorv_read_flash_byte_jsh4lan(Hw(Handle), ByteIndex, Value) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_FLASH_READ_FAILED;
}

HWX_STATUS _HwxJsh4ReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  if (!IsValid(Handle) || Value == nullptr || !Aligned(ByteIndex))
    return HWX_STATUS_INVALID_PARAMETER;
  return ReadWord(Handle, ByteIndex, Value);
}

HWX_STATUS _HwxJsh4ReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  if (!IsValid(Handle) || Value == nullptr || !Aligned(ByteIndex))
    return HWX_STATUS_INVALID_PARAMETER;
  // The value is put together from two word reads, the lower address giving the low half: 0x5678
  // at byte 0x10 and 0x1234 at 0x12 give 0x12345678. *Value is set only when both succeed.
  UINT16 lower = 0;
  UINT16 upper = 0;
  if (ReadWord(Handle, ByteIndex, &lower) != HWX_STATUS_SUCCESS ||
      ReadWord(Handle, ByteIndex + 2, &upper) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_FLASH_READ_FAILED;
  *Value = UINT32{upper} << 16 | lower;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJsh4WriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  return gorv_write_flash_byte_jsh4lan(Hw(Handle), ByteIndex, Data) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS _HwxJsh4WriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  if (!IsValid(Handle) || !Aligned(ByteIndex)) return HWX_STATUS_INVALID_PARAMETER;
  return WriteWord(Handle, ByteIndex, Data);
}

HWX_STATUS _HwxJsh4WriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  if (!IsValid(Handle) || !Aligned(ByteIndex)) return HWX_STATUS_INVALID_PARAMETER;
  // The low half goes to the lower address, matching _HwxJsh4ReadFlash32. If the second write
  // fails, the first half has already been handed to the flash.
  if (WriteWord(Handle, ByteIndex, static_cast<UINT16>(Data)) != HWX_STATUS_SUCCESS ||
      WriteWord(Handle, ByteIndex + 2, static_cast<UINT16>(Data >> 16)) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_FLASH_WRITE_FAILED;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJsh4EraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  _HwxTaviMapAndIdFlash(Handle);
  // The image is the pair of NVM banks, 0 and 1, and both are erased.
  return EraseBanks(Handle, 0, 1);
}

HWX_STATUS _HwxJsh4EraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                    UINT32 RegionSize) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  _HwxTaviMapAndIdFlash(Handle);
  // The region is widened to 4096-byte limits: offset 0x1800 with size 0x1000 gives start 0x1000
  // and end 0x3000. The 64-bit arithmetic keeps an offset plus size near 4 GiB from wrapping past
  // the size check below.
  const UINT64 start = RegionOffset / kEraseStep * UINT64{kEraseStep};
  const UINT64 end = (UINT64{RegionOffset} + RegionSize + kEraseStep - 1) / kEraseStep * kEraseStep;
  if (end > Handle->FlashInfo.UsableFlashSize) return HWX_STATUS_INVALID_PARAMETER;
  if (end == start) return HWX_STATUS_SUCCESS;
  // flash_bank_size counts words, hence the factor of two; a zero would otherwise be a divisor
  // below.
  const UINT64 bankBytes = 2 * UINT64{Hw(Handle)->nvm.flash_bank_size};
  if (bankBytes == 0) return HWX_STATUS_FLASH_ERASE_FAILED;
  // The erase works on whole banks, so a region that touches a bank erases all of it. With
  // 0x2000-byte banks, 0x1000 to 0x3000 covers banks 0 and 1. The end is exclusive, so end - 1
  // keeps a region ending at 0x2000 within bank 0. The cap of 1 limits the indexes to the two
  // banks.
  const UINT32 first = static_cast<UINT32>(std::min<UINT64>(start / bankBytes, 1));
  const UINT32 last = static_cast<UINT32>(std::min<UINT64>((end - 1) / bankBytes, 1));
  return EraseBanks(Handle, first, last);
}

// ---------------------------------------------------------------------------
// Software sequencing: primitives.

HWX_STATUS _HwxJshFlashControlSSReadStatus(HWX_ADAPTER_HANDLE Handle, UINT8* Status) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  *Status = _HwxGorvReadJsh4Reg8(Handle, Block(Handle), TAVI_SSFSTS);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJshFlashControlSSWriteStatus(HWX_ADAPTER_HANDLE Handle, UINT8 Status) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // An 8-bit write, so that the control bits in the upper three bytes of the same register are not
  // disturbed.
  _HwxGorvWriteJsh4Reg8(Handle, Block(Handle), TAVI_SSFSTS, Status);
  return HWX_STATUS_SUCCESS;
}

// Status and control share one 32-bit register: the low byte is the status and the 24 bits above
// it the control. A register value of 0x00425004 holds status 0x04 and control 0x4250.
HWX_STATUS _HwxJshFlashControlSSReadCtrl(HWX_ADAPTER_HANDLE Handle, UINT32* Ctrl) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  *Ctrl = _HwxGorvReadJsh4Reg(Handle, Block(Handle), TAVI_SSFSTS) >> 8;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJshFlashControlSSWriteCtrl(HWX_ADAPTER_HANDLE Handle, UINT32 Ctrl) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The status byte below it is written as 0, which clears nothing.
  _HwxGorvWriteJsh4Reg(Handle, Block(Handle), TAVI_SSFSTS, Ctrl << 8);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJshFlashControlSSWriteOpcodeTypes(HWX_ADAPTER_HANDLE Handle, UINT16 Types) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  _HwxGorvWriteJsh4Reg16(Handle, Block(Handle), TAVI_OPTYPE, Types);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJshFlashControlSSWriteOpcodeMenu(HWX_ADAPTER_HANDLE Handle, const UINT8* Menu) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Packs four menu entries with the first in the lowest byte, so 01 02 03 04 become 0x04030201.
  // Menu must point to eight bytes.
  const auto dword = [Menu](UINT32 first) {
    return UINT32{Menu[first]} | UINT32{Menu[first + 1]} << 8 | UINT32{Menu[first + 2]} << 16 |
           UINT32{Menu[first + 3]} << 24;
  };
  _HwxGorvWriteJsh4Reg(Handle, Block(Handle), TAVI_OPMENU_LOW, dword(0));
  _HwxGorvWriteJsh4Reg(Handle, Block(Handle), TAVI_OPMENU_HIGH, dword(4));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxJshFlashControlSSInitCycle(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  UINT8 status = 0;
  _HwxJshFlashControlSSReadStatus(Handle, &status);
  // A recorded error skips the wait and goes straight to the clearing below. Otherwise the block
  // must leave the in-progress state within the poll limit, or nothing is written and the caller
  // gets a timeout.
  if ((status & TAVI_SSFSTS_ERROR) == 0 &&
      !_HwxPollUntil(
          {kCyclePolls, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait},
          [&] {
            _HwxJshFlashControlSSReadStatus(Handle, &status);
            return status;
          },
          [](UINT8 value) { return (value & TAVI_SSFSTS_IN_PROGRESS) == 0; }))
    return HWX_STATUS_TIMEOUT;
  // Done and error are cleared by writing ones to them. Left set, they would end the next cycle's
  // poll at once with the result of the previous cycle.
  return _HwxJshFlashControlSSWriteStatus(Handle, status | TAVI_SSFSTS_DONE | TAVI_SSFSTS_ERROR);
}

HWX_STATUS _HwxJshFlashControlSSCycle(HWX_ADAPTER_HANDLE Handle, UINT32 TimeOut) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  UINT32 ctrl = 0;
  _HwxJshFlashControlSSReadCtrl(Handle, &ctrl);
  // The go bit is added to the control word already in the register, so address, data and control
  // must all be programmed before this call.
  _HwxJshFlashControlSSWriteCtrl(Handle, ctrl | TAVI_SSFCTL_GO);
  // With a limit of zero the cycle has been started but is not waited for, and the caller still
  // receives a timeout.
  if (TimeOut == 0) return HWX_STATUS_TIMEOUT;
  UINT8 status = 0;
  _HwxPollUntil(
      {TimeOut, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait},
      [&] {
        _HwxJshFlashControlSSReadStatus(Handle, &status);
        return status;
      },
      [](UINT8 value) { return (value & (TAVI_SSFSTS_DONE | TAVI_SSFSTS_ERROR)) != 0; });
  // The last status read decides, not the poll's own result. Error is tested first, so a cycle
  // that shows both error and done counts as failed.
  if (status & TAVI_SSFSTS_ERROR) return HWX_STATUS_HARDWARE_FAILURE;
  return (status & TAVI_SSFSTS_DONE) != 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Software sequencing: operations.

HWX_STATUS _HwxJshFlashControlGetFlashId(HWX_ADAPTER_HANDLE Handle, UINT16* FlashId) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = AddressedCycle(Handle, 0, kReadId);
  if (status == HWX_STATUS_SUCCESS) {
    const UINT32 data = _HwxGorvReadJsh4Reg(Handle, Block(Handle), GORV_FLASH_FDATA0);
    *FlashId = static_cast<UINT16>((data & 0xFF) << 8 | ((data >> 8) & 0xFF));
  }
  // Two equal bytes name the part by its device byte; two 0xFF bytes are
  // the idle data line of a part that did not answer.
  if (*FlashId != 0 && *FlashId != kNoAnswer && (*FlashId >> 8) == (*FlashId & 0xFF))
    *FlashId = static_cast<UINT16>(0xEF00 | (*FlashId & 0xFF));
  return status;
}

HWX_STATUS _HwxJshFlashControlSSReadData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Data) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Data == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = AddressedCycle(Handle, Offset, kReadByte);
  if (status == HWX_STATUS_SUCCESS)
    *Data = static_cast<UINT8>(_HwxGorvReadJsh4Reg(Handle, Block(Handle), GORV_FLASH_FDATA0));
  return status;
}

HWX_STATUS _HwxJshFlashControlSSWriteData(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Data) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // AddressedCycle does not fit here because the data byte has to be loaded after the preparation
  // and before the cycle starts.
  const HWX_STATUS prepared = _HwxJshFlashControlSSInitCycle(Handle);
  if (prepared != HWX_STATUS_SUCCESS) return prepared;
  WriteFaddr(Handle, Offset);
  _HwxGorvWriteJsh4Reg(Handle, Block(Handle), GORV_FLASH_FDATA0, Data);
  return RunCycle(Handle, kWriteByte);
}

HWX_STATUS _HwxJshFlashSSTWriteEnable(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  UINT8 status = 0;
  _HwxJshFlashControlSSReadStatus(Handle, &status);
  if ((status & (TAVI_SSFSTS_DONE | TAVI_SSFSTS_ERROR)) == 0) return HWX_STATUS_SUCCESS;
  HwxDelayMilliseconds(kSstStatusWaitMilliseconds);
  const UINT8 kept = status & kSstStatusKept;
  const HWX_STATUS prepared = _HwxJshFlashControlSSInitCycle(Handle);
  if (prepared != HWX_STATUS_SUCCESS) return prepared;
  _HwxGorvWriteJsh4Reg(Handle, Block(Handle), GORV_FLASH_FDATA0, kept);
  WriteFaddr(Handle, 0);
  return RunCycle(Handle, kSstStatusWrite);
}

HWX_STATUS _HwxJshFlashControlWriteEnable(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Only parts with this high byte in their ID get the extra status write; for the others this
  // slot succeeds without touching the flash.
  if ((Handle->FlashInfo.FlashChipInfo.FlashId >> 8) != kSstMaker) return HWX_STATUS_SUCCESS;
  return _HwxJshFlashSSTWriteEnable(Handle);
}

HWX_STATUS HwxJshFlashControlWriteDisable(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return AddressedCycle(Handle, 0, kWriteDisable);
}

HWX_STATUS HwxJshFlashControlSSEraseRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                           UINT32 RegionSize) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (RegionSize == 0) return HWX_STATUS_SUCCESS;
  _HwxJshFlashSSTWriteEnable(Handle);
  // Computed in 64 bits so that a region ending at 4 GiB still terminates the loop.
  const UINT64 end = UINT64{RegionOffset} + RegionSize;
  // Steps count from RegionOffset itself: offset 0x1000 with size 0x1800 issues cycles at 0x1000
  // and 0x2000, the second reaching past the region's end. The first failure stops the loop with
  // the earlier steps already erased.
  for (UINT64 step = RegionOffset; step < end; step += kEraseStep) {
    const HWX_STATUS status = AddressedCycle(Handle, static_cast<UINT32>(step), kEraseStepWord);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxJshFlashControlSSEraseFlash(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_FLASH_CHIP_INFORMATION& chip = Handle->FlashInfo.FlashChipInfo;
  // The sector size is the divisor for the block count. It comes from the chip information, and
  // the opcode for menu entry 7 from _HwxJshFlashControlInitSwSeq, which therefore has to run
  // first.
  if (chip.LargeSectorSize == 0) return HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED;
  HWX_STATUS status = _HwxJshFlashControlSSInitCycle(Handle);
  // A 1 MiB part with 64 KiB sectors takes 16 cycles, at 0, 0x10000 and so on.
  for (UINT32 block = 0;
       status == HWX_STATUS_SUCCESS && block < chip.FlashSize / chip.LargeSectorSize; ++block) {
    WriteFaddr(Handle, block * chip.LargeSectorSize);
    const HWX_STATUS erased = RunCycle(Handle, kEraseLargeSector);
    if (erased != HWX_STATUS_SUCCESS) return erased;
    // Prepares for the next block; after the last one it leaves the status bits cleared, and its
    // result becomes the return value.
    status = _HwxJshFlashControlSSInitCycle(Handle);
  }
  return status;
}

HWX_STATUS _HwxJshFlashControlInitSwSeq(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (!HwxTaviIsChipsetLan(Handle->HwxMacType) || Block(Handle) == nullptr)
    return HWX_STATUS_NO_FLASH;
  for (const UINT8 opcode : kReadIdOpcodes) {
    // The part is still unknown, so the erase entries stay 0 until its table row supplies the
    // opcodes.
    WriteMenu(Handle, opcode, 0, 0);
    _HwxJshFlashControlSSWriteOpcodeTypes(Handle, kOpcodeTypes);
    // Reset for each opcode, so a cycle that fails cannot leave the ID of an earlier attempt for
    // the lookup to accept.
    UINT16 id = 0;
    _HwxJshFlashControlGetFlashId(Handle, &id);
    if (_HwxLookupFlashChipIdAndStatus(id, nullptr) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                          "FlashId 0x%04x is not recognized, trying another method to ID\n", id);
      continue;
    }
    const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
    _HwxGetFlashChipInformationById(&id, &row);
    UINT32 size = row->FlashSize;
    if (size == 0) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                          "Flash 0x%04x not in table, setting size to 64k default\n", id);
      size = kDefaultSize;
    }
    _HwxSerialPopulateFlashInformation(Handle, row, size);
    // Now that the part is known, the menu is written again with its erase opcodes and with the
    // read-ID opcode that worked. The erase functions depend on these entries.
    WriteMenu(Handle, opcode, row->SmallSectorErase, row->LargeSectorErase);
    _HwxGorvWriteJsh4Reg16(Handle, Block(Handle), TAVI_PREOP, row->PreOpMenu);
    return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_FLASH_IMAGE_BAD;
}

HWX_STATUS _HwxJshDetectFlashComponents(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const UINT16 hsfsts = _HwxGorvReadJsh4Reg16(Handle, Block(Handle), GORV_FLASH_HSFSTS);
  // Hardware sequencing needs a valid descriptor, so without one the slots are switched before the
  // first flash byte is read.
  if ((hsfsts & GORV_FLASH_HSFSTS_FDV) == 0) _HwxJshSetSoftwareSequencing(Handle);
  std::array<UINT8, 6> head{};
  for (UINT32 i = 0; i < head.size(); ++i)
    if (hwxdev::HwxReadFlash8(Handle, i, &head[i]) != HWX_STATUS_SUCCESS) return HWX_STATUS_FLASH_IMAGE_BAD;
  // Assembled with the first byte lowest, so the signature matches when the flash starts with the
  // bytes 5A A5 F0 0F.
  const UINT32 signature =
      UINT32{head[0]} | UINT32{head[1]} << 8 | UINT32{head[2]} << 16 | UINT32{head[3]} << 24;
  if (signature != kDescriptorSignature) return HWX_STATUS_FLASH_IMAGE_BAD;
  UINT8 component = 0;
  // Byte 4 holds the component section's address in units of 16 bytes: a value of 3 means the
  // density byte is at 0x30.
  if (hwxdev::HwxReadFlash8(Handle, UINT32{head[4]} * 16, &component) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_FLASH_IMAGE_BAD;
  // The low three bits are the density code: 0 gives 512 KiB, 5 gives 16 MiB and 7 gives 64 MiB.
  // The upper bits are masked off so that they cannot enlarge the shift.
  const UINT32 size = kComponentUnit << (component & 0x7);
  HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  info.FlashChipInfo.FlashSize = size;
  info.ActualFlashSize = size;
  info.UsableFlashSize = size;
  return HWX_STATUS_SUCCESS;
}

namespace {

// The slots software sequencing takes over, on whichever port it is
// switched on.
constexpr HwxFillRow kSoftwareSequencingRows[] = {
    {HwxFill<&Table::HwxFuncWriteFlash8, _HwxJshFlashControlSSWriteData>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxJshFlashControlSSReadData>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashImage, HwxJshFlashControlSSEraseFlash>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashRegion, HwxJshFlashControlSSEraseRegion>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxJshFlashControlWriteEnable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, HwxJshFlashControlWriteDisable>, kHwxEveryAdapter},
};

}  // namespace

// Only the function slots change here; the opcode menu is programmed by
// _HwxJshFlashControlInitSwSeq. The rows replace the 8-bit read and write but have no 16- or
// 32-bit counterpart, so this call does not touch those slots. The handle must be valid, as it is
// not checked.
void _HwxJshSetSoftwareSequencing(HWX_ADAPTER_HANDLE Handle) {
  _HwxApplyFillRows(Handle->NdiFunctions, kSoftwareSequencingRows, Handle->HwxMacType, 0);
}
