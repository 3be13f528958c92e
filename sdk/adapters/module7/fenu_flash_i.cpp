// The 100G family's flash modules over the admin queue: the firmware reads,
// erases and updates a module named by its pointer word, each update piece
// confirmed by the firmware's NVM-update event.
#include "module7/fenu_flash_i.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"

namespace {

constexpr UINT32 kAreaFlash = HWX_DEBUG_MASK_FLASH;
// Pieces of module reads and writes are cut to this size, and the size words and bit-15 pointer
// words count in it.
constexpr UINT32 kPage = 4096;
// The fixed size reported for the shadow-RAM module, which has no size word of its own.
constexpr UINT32 kBankBytes = 0x10000;
constexpr UINT32 kSecondBank = 0x10000;
// A multiple of 4, so the dword loop of the image read lands exactly on each step and no progress
// report is skipped.
constexpr UINT32 kProgressStep = 10000;
// Event polls: every 100 ms, 80 s for an erase, 800 times for the NVM
// module's activation after its last piece.
constexpr UINT32 kEventPollMs = 100;
constexpr UINT32 kEraseEventPolls = 800;
constexpr UINT32 kActivationPolls = 800;
// The NVM lock is taken anew while less than this is left of it (timer
// units).
constexpr UINT64 kLeaseMargin = 80000000;
// The low byte is zero, which leaves room for the module number to be put in without losing a bit.
constexpr HWX_STATUS kUpdateFailed = 0xC86A2F00;
constexpr UINT32 kFirstVerifiedModule = 1;
constexpr UINT32 kLastVerifiedModule = 21;

// The modules of the family: the shadow-RAM word that locates each (the
// module pointer of the NVM commands) and the word of its size in 4 KB.
struct ModuleRow {
  HWX_FLASH_MODULES module;
  UINT8 pointer;
  UINT8 size_word;
};
// Zero in a row has a meaning of its own. Pointer 0 makes the firmware commands address the flat
// flash instead of a module, and size word 0 means a fixed 64 KB. A module without a row counts as
// unsupported throughout, so adding one here also adds it to the verification if its id lies from
// 1 to 21.
constexpr ModuleRow kModules[] = {
    {HWX_FLASH_MODULE_SHADOW_RAM, 0, 0},
    {HWX_FLASH_MODULE_OPTION_ROM, FENU_SR_OPTION_ROM_PTR, FENU_SR_OPTION_ROM_SIZE},
    {HWX_FLASH_MODULE_NVM, FENU_SR_NVM_MODULE_PTR, FENU_SR_NVM_MODULE_SIZE},
};

// Gives null for a module outside the table; callers test that before they use the row.
const ModuleRow* RowOf(HWX_FLASH_MODULES module) {
  const auto* row = std::find_if(std::begin(kModules), std::end(kModules),
                                 [&](const ModuleRow& r) { return r.module == module; });
  return row == std::end(kModules) ? nullptr : row;
}

// Both values have the fifteen low bits set, once with bit 15 and once without, and are taken to
// mean that the module is absent.
bool NoModule(UINT16 pointer) { return pointer == 0xFFFF || pointer == 0x7FFF; }

// A pointer word's byte offset: bit 15 set, in 4 KB; else in words.
UINT32 PointerBytes(UINT16 pointer) {
  // An offset field of 0x10 with bit 15 set gives 0x10 * 4096 = 0x10000 bytes; the word 0x0100
  // without it gives 0x200 bytes. The cast and the braces keep the product in 32 bits.
  return (pointer & FENU_SR_PTR_IN_4K) != 0
             ? static_cast<UINT32>(pointer & FENU_SR_PTR_OFFSET) * kPage
             : UINT32{pointer} * 2;
}

bool BankValid(UINT16 control) { return (control & FENU_SR_BANK_STATE) == FENU_SR_BANK_VALID; }

// Joins two bytes low byte first: 0x34, 0x12 gives 0x1234. It checks no bounds, so the caller must
// know that byte + 1 is still inside the image.
UINT16 ImageWord(const UINT8* image, UINT32 byte) {
  return static_cast<UINT16>(image[byte] | image[byte + 1] << 8);
}

// The admin-queue readers: 1, 2 or 4 bytes of the flat flash (module
// pointer 0) under the flash ownership for reading.
HWX_STATUS ReadFlashBytes(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT16 bytes, void* value) {
  // Turned away before ownership is asked for, so the release below belongs to the acquire made in
  // this call.
  if (handle->FlashInfo.FlashReadOwnership) return HWX_STATUS_FLASH_READ_FAILED;
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The read is a single command, hence true for the last-command argument. A failure is held in
  // status rather than returned, so that the ownership is still given back.
  if (fenu_aq_read_nvm(_HwxFenuHw(handle), 0, offset, bytes, value, true, nullptr) != FENU_SUCCESS)
    status = HWX_STATUS_FLASH_READ_FAILED;
  hwxdev::HwxReleaseFlashOwnership(handle);
  return status;
}

// Polls the admin receive ring every 100 ms up to polls times for an event
// of the opcode (others dropped); *retval its return code. FALSE: none, or
// the card has left the bus (a ring that answers neither an event nor "no
// work" is asked whether it has).
bool AwaitEvent(HWX_ADAPTER_HANDLE handle, UINT16 opcode, UINT32 polls, UINT16* retval) {
  // Whoever calls this consumes the ring: events of other opcodes met on the way are taken off and
  // lost. Two waits for different opcodes therefore must not overlap.
  fenu_hw* hw = _HwxFenuHw(handle);
  bool found = false;
  _HwxPollFor({polls, _HwxMilliseconds(kEventPollMs), HwxPollOrder::kReadThenWait}, [&] {
    UINT16 pending = 0;
    fenu_rq_event_info event{};
    fenu_status_code status = FENU_SUCCESS;
    // Drains what has gathered since the last poll before waiting again. It stops at the first
    // match, leaving later events in the ring for the next caller.
    while ((status = fenu_clean_rq_element(hw, &hw->adminq, &event, &pending)) == FENU_SUCCESS) {
      if (event.desc.opcode == opcode) {
        *retval = event.desc.retval;
        return found = true;
      }
    }
    // Reached when the ring gives no further event. "No work" means go on polling; another error
    // ends the wait early if the adapter is gone, and found then stays false, just as on a
    // timeout.
    return status != FENU_ERR_AQ_NO_WORK && fenu_adapter_gone(hw);
  });
  return found;
}

// The two banks' control words, each failed read traced with its text.
HWX_STATUS ReadBankControls(HWX_ADAPTER_HANDLE handle, UINT16* first, UINT16* second,
                            const char* first_error, const char* second_error) {
  // The control word is the first word of each bank, hence byte 0 and byte 0x10000. If the first
  // read fails, the second is not tried and *second keeps its old value.
  HWX_STATUS status = hwxdev::HwxReadFlash16(handle, 0, first);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "%s", first_error);
    return status;
  }
  status = hwxdev::HwxReadFlash16(handle, kSecondBank, second);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kAreaFlash, "%s", second_error);
  return status;
}

// The shadow RAM passes with pointer 0, so a caller that must not address the flat flash has to
// test for 0 itself, as the erase does.
HWX_STATUS ModulePointer(HWX_FLASH_MODULES module, UINT8* pointer) {
  const ModuleRow* row = RowOf(module);
  if (row == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *pointer = row->pointer;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// This and the release below succeed without touching the adapter or the NVM lock. They satisfy
// callers that bracket their flash commands with the pair.
HWX_STATUS _HwxFenuAcquireFlashOwnership(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxFenuReleaseFlashOwnership(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

// The width comes from the type Value points to: one byte here, two and four in the next two.
// ByteIndex counts bytes of the flat flash in all three.
HWX_STATUS _HwxFenuReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return ReadFlashBytes(Handle, ByteIndex, sizeof *Value, Value);
}

HWX_STATUS _HwxFenuReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return ReadFlashBytes(Handle, ByteIndex, sizeof *Value, Value);
}

HWX_STATUS _HwxFenuReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return ReadFlashBytes(Handle, ByteIndex, sizeof *Value, Value);
}

HWX_STATUS _HwxFenuReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                                  HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  // DataSize is both input and output: the room in Buffer on entry, the needed size when that room
  // is too small.
  if (DataSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS sized = hwxdev::HwxGetFlashSize(Handle, &size);
  // A caller can ask for the size first by passing a null Buffer, then allocate and call again. A
  // failed size query leaves by this same branch, so the status alone does not tell the two apart.
  if (Buffer == nullptr || sized != HWX_STATUS_SUCCESS || *DataSize < size) {
    *DataSize = size;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  // Testing offset + 4 against size keeps the four-byte copy inside the buffer. With a size of 8
  // the loop reads at 0 and 4.
  for (UINT32 offset = 0; offset + 4 <= size; offset += 4) {
    // The percentage is worked out in 64 bits because offset * 100 passes 32 bits beyond about
    // 42.9 MB. For 8,388,608 bytes, offset 4,200,000 reports 50. The first report is 0, and 100 is
    // not reached since offset stays below size.
    if (Callback != nullptr && offset % kProgressStep == 0)
      Callback(static_cast<UINT32>(UINT64{offset} * 100 / size));
    UINT32 dword = 0;
    const HWX_STATUS status = hwxdev::HwxReadFlash32(Handle, offset, &dword);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Read flash failed (0x%X)\n", status);
      return status;
    }
    // Copied byte by byte, so Buffer needs no dword alignment.
    std::copy_n(reinterpret_cast<const UINT8*>(&dword), sizeof dword, Buffer + offset);
  }
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxFenuIsFlashModuleSupported(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module) {
  return RowOf(Module) != nullptr;
}

HWX_STATUS _HwxFenuGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module,
                                               UINT8* PointerWord) {
  const ModuleRow* row = RowOf(Module);
  // The shadow RAM is refused here although it is a supported module: it is the place the pointer
  // words live in, and no word points to it.
  if (row == nullptr || row->pointer == 0 || PointerWord == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *PointerWord = row->pointer;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* Size) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Answered without a flash access, so the shadow RAM's size is known even when the word reads
  // would fail.
  if (row->size_word == 0) {
    *Size = kBankBytes;
    return HWX_STATUS_SUCCESS;
  }
  UINT16 pages = 0;
  // The word counts 4 KB pages: 0x0080 gives 128 * 4096 = 0x80000 bytes. *Size is written even if
  // the read fails, so it means something only together with a success status.
  const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, row->size_word, &pages);
  *Size = UINT32{pages} * kPage;
  return status;
}

HWX_STATUS _HwxFenuGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module,
                                                UINT8* Buffer, UINT32 BufferSize, UINT32* Size) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The fixed size needs no image, so Buffer may be null for the shadow RAM.
  if (row->size_word == 0) {
    *Size = kBankBytes;
    return HWX_STATUS_SUCCESS;
  }
  // Word indexes are doubled into byte positions, and both bytes must fit: word 0x10 lies at bytes
  // 32 and 33 and needs 34 bytes. The index counts from the start of Buffer, so Buffer must begin
  // with the shadow-RAM bank itself.
  if (Buffer == nullptr || 2u * row->size_word + 2 > BufferSize) return HWX_STATUS_INVALID_PARAMETER;
  *Size = UINT32{ImageWord(Buffer, 2u * row->size_word)} * kPage;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetShadowRamValidBankOffset(HWX_ADAPTER_HANDLE Handle, UINT32* Offset) {
  if (Offset == nullptr) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Invalid parameter\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT16 first = 0;
  UINT16 second = 0;
  const HWX_STATUS status = ReadBankControls(Handle, &first, &second, "ERROR: Flash read failed\n",
                                             "ERROR: flash read failed\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  // Neither bank valid is as bad as both: no bank is the image.
  if (BankValid(first) == BankValid(second)) {
    // Two valid banks leave a trace; no valid bank returns the same status silently.
    if (BankValid(first)) HwxMaskedDebugPrint(kAreaFlash, "ERROR: both banks marked valid\n");
    return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  }
  *Offset = BankValid(first) ? 0 : kSecondBank;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* Offset) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || Offset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Pointer 0 stands for the shadow RAM, whose place depends on the valid bank. The first bank
  // wins if both are marked valid, whereas _HwxFenuGetShadowRamValidBankOffset treats that case as
  // an error.
  if (row->pointer == 0) {
    UINT16 first = 0;
    UINT16 second = 0;
    const HWX_STATUS status =
        ReadBankControls(Handle, &first, &second,
                         "ERROR: Failed to read first basic bank control word\n",
                         "ERROR: Failed to read second basic bank control word\n");
    if (status != HWX_STATUS_SUCCESS) return status;
    if (BankValid(first))
      *Offset = 0;
    else if (BankValid(second))
      *Offset = kSecondBank;
    return HWX_STATUS_SUCCESS;
  }
  UINT16 pointer = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, row->pointer, &pointer);
  // Pointers in 4 KB units are the accepted form here. A pointer in words is refused, though
  // PointerBytes could convert it, and so is an absent module's 0xFFFF.
  if (status == HWX_STATUS_SUCCESS && (pointer & FENU_SR_PTR_IN_4K) != 0 && !NoModule(pointer)) {
    *Offset = PointerBytes(pointer);
    HwxMaskedDebugPrint(kAreaFlash, "Module %d offset in image: 0x%X\n", Module, *Offset);
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kAreaFlash, "ERROR: Failed to read module (%d) pointer\n", Module);
  // A failed read keeps its own status; a word that was read but cannot be used becomes an
  // out-of-range index.
  return status != HWX_STATUS_SUCCESS ? status : HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
}

HWX_STATUS _HwxFenuReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  HWX_STATUS status = _HwxFenuGetFlashModuleSize(Handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Written as a subtraction so that a large Offset plus BufferSize cannot wrap past 32 bits. In a
  // module of 0x10000 bytes, Offset 0xF000 allows up to 0x1000 bytes. The first test keeps size -
  // Offset from going below zero.
  if (Offset >= size || BufferSize > size - Offset) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Requested Offset+BufferSize overlaps module size.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT32 start = Offset;
  // For the other modules the firmware adds the module's place to the offset, as the pointer goes
  // with the command. Pointer 0 means the flat flash, so the bank has to be added here.
  if (row->pointer == 0) {
    UINT32 bank = 0;
    // A failure is not returned at once: it keeps the loop from starting and reaches the common
    // trace at the end.
    status = hwxdev::HwxGetFlashModuleOffset(Handle, Module, &bank);
    start += bank;
  }
  // Bytes that are not reached because of a failure read as 0xFF instead of leftovers from the
  // caller.
  std::fill_n(Buffer, BufferSize, 0xFF);
  fenu_hw* hw = _HwxFenuHw(Handle);
  for (UINT32 done = 0; done < BufferSize && status == HWX_STATUS_SUCCESS;) {
    const UINT32 at = start + done;
    // Each piece ends at a 4 KB boundary at the latest. Reading 0x300 bytes from 0xF00 takes 0x100
    // bytes up to 0x1000, then the remaining 0x200.
    const UINT32 piece = std::min(kPage - at % kPage, BufferSize - done);
    // Ownership is taken and released around each piece, so a long read does not hold it
    // throughout. When it is refused there is nothing to release, hence the break.
    if (hwxdev::HwxAcquireFlashOwnership(Handle, FALSE) != HWX_STATUS_SUCCESS) {
      status = HWX_STATUS_RESOURCE_UNAVAILABLE;
      break;
    }
    // The last-command argument is true for the final piece alone, which tells the firmware that
    // the sequence ends there.
    if (fenu_aq_read_nvm(hw, row->pointer, at, static_cast<UINT16>(piece), Buffer + done,
                         done + piece == BufferSize, nullptr) != FENU_SUCCESS)
      status = HWX_STATUS_FLASH_READ_FAILED;
    hwxdev::HwxReleaseFlashOwnership(Handle);
    done += piece;
  }
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: NVM Module read failed (0x%X)\n", status);
  return status;
}

HWX_STATUS _HwxFenuEraseFlashModuleFpa(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  UINT8 pointer = 0;
  HWX_STATUS status = ModulePointer(Module, &pointer);
  // Pointer 0 would direct the erase at the flat flash instead of one module, so the shadow RAM is
  // refused before any command is sent.
  if (status != HWX_STATUS_SUCCESS || pointer == 0) return HWX_STATUS_INVALID_PARAMETER;
  status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 retval = 0;
  // The order matters: a command the firmware refuses ends the test at once instead of waiting 80
  // s for an event that will not come. An event with a nonzero return code counts as a failure
  // too, and all three cases still pass through the release.
  if (fenu_aq_erase_nvm(_HwxFenuHw(Handle), pointer, nullptr) != FENU_SUCCESS ||
      !AwaitEvent(Handle, fenu_aqc_opc_nvm_erase, kEraseEventPolls, &retval) || retval != 0)
    status = HWX_STATUS_FLASH_WRITE_FAILED;
  hwxdev::HwxReleaseFlashOwnership(Handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: NVM module %d erase failed 0x%X\n", Module, status);
  return status;
}

namespace {

// Takes the flash ownership anew when the NVM lock runs out within the
// margin, by the firmware's timer.
HWX_STATUS RenewLease(HWX_ADAPTER_HANDLE handle) {
  const fenu_hw* hw = _HwxFenuHw(handle);
  // The timer is widened to 64 bits, so adding the margin cannot wrap.
  const UINT64 now = fenu_rd32(hw, FENU_NVM_TIMER);
  // With a timeout of 500,000,000 and the timer at 430,000,000, the sum of 510,000,000 is past the
  // timeout and the lock is renewed; at 420,000,000 it is kept.
  if (hw->nvm.hw_semaphore_timeout >= now + kLeaseMargin) return HWX_STATUS_SUCCESS;
  // The lock is given up before it is asked for again, so for a moment it is not held. This must
  // therefore run between commands, not while an update is waiting for its event.
  hwxdev::HwxReleaseFlashOwnership(handle);
  return hwxdev::HwxAcquireFlashOwnership(handle, TRUE) == HWX_STATUS_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_FLASH_WRITE_FAILED;
}

// Expects the caller to hold the ownership for writing and to have erased the module. Offsets are
// relative to the module. A size of 10000 goes out as 4096, 4096 and 1808 bytes; a size of 0 sends
// nothing and succeeds.
HWX_STATUS WritePieces(HWX_ADAPTER_HANDLE handle, UINT8 pointer, UINT8* data, UINT32 size) {
  fenu_hw* hw = _HwxFenuHw(handle);
  for (UINT32 offset = 0; offset < size; offset += kPage) {
    const auto piece = static_cast<UINT16>(std::min(kPage, size - offset));
    // Checked before each piece because the wait for the previous one may have used up much of the
    // lock's time.
    HWX_STATUS status = RenewLease(handle);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (fenu_aq_update_nvm(hw, pointer, offset, piece, data + offset, offset + piece == size,
                           nullptr) != FENU_SUCCESS)
      return HWX_STATUS_FLASH_WRITE_FAILED;
    // One piece is outstanding at a time: the next is not sent until this one is confirmed. The
    // first failure ends the write, with the earlier pieces already in the flash.
    status = _HwxFenuWaitForNvmUpdateCompletion(handle, pointer, offset, piece);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Does not erase; UpdateModule does that just before calling it.
HWX_STATUS _HwxFenuWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Data, UINT32* Size) {
  UINT8 pointer = 0;
  if (ModulePointer(Module, &pointer) != HWX_STATUS_SUCCESS || Data == nullptr || Size == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 module_size = 0;
  HWX_STATUS status = _HwxFenuGetFlashModuleSize(Handle, Module, &module_size);
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: NVM module %d write failed 0x%X\n", Module, status);
    return status;
  }
  status = WritePieces(Handle, pointer, Data, *Size);
  // Released on success and failure alike, and before the activation wait, so the ownership is not
  // held for up to another 80 s.
  hwxdev::HwxReleaseFlashOwnership(Handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: NVM module %d write failed 0x%X\n", Module, status);
    return status;
  }
  // The NVM module takes effect with an event of its own; whether it comes
  // is not the write's outcome.
  UINT16 retval = 0;
  if (Module == HWX_FLASH_MODULE_NVM)
    AwaitEvent(Handle, fenu_aqc_opc_nvm_update, kActivationPolls, &retval);
  return HWX_STATUS_SUCCESS;
}

namespace {

HWX_STATUS UpdateModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                        UINT8* data, UINT32 length) {
  // The shadow RAM is excluded by name because it has a row and would pass the table test.
  if (RowOf(module) == nullptr || module == HWX_FLASH_MODULE_SHADOW_RAM || data == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  HWX_STATUS status = _HwxFenuGetFlashModuleSize(handle, module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The same wrap-free range test as in the module read.
  if (offset >= size || length > size - offset) {
    HwxMaskedDebugPrint(kAreaFlash,
                        "ERROR: Requested Offset+BufferSize overlaps module size 0x%X\n", size);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // An update from the start is taken as the whole new content: the module is erased and length
  // bytes are written, and old bytes beyond length are not carried over. A caller who wants to
  // keep them must pass the full module.
  if (offset == 0) {
    status = _HwxFenuEraseFlashModuleFpa(handle, module);
    if (status == HWX_STATUS_SUCCESS) status = _HwxFenuWriteFlashModule(handle, module, data, &length);
    return status;
  }
  // An update further in has to preserve its surroundings, while the erase works on whole modules.
  // So the old content is read, overlaid and written back in full. With size 0x3000, offset 0x1000
  // and length 0x200, bytes 0 to 0xFFF and 0x1200 to 0x2FFF keep their values.
  std::vector<UINT8> merged(size, 0xFF);
  status = _HwxFenuReadFlashModule(handle, module, 0, merged.data(), size);
  if (status != HWX_STATUS_SUCCESS) return status;
  std::copy_n(data, length, merged.begin() + offset);
  // The erase must come after the read has succeeded, since from here on the old content exists in
  // merged alone.
  status = _HwxFenuEraseFlashModuleFpa(handle, module);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxFenuWriteFlashModule(handle, module, merged.data(), &size);
  return status;
}

}  // namespace

// Every failure is the update's own status with the module in its low
// byte; the detail goes to the trace.
HWX_STATUS _HwxFenuUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  if (UpdateModule(Handle, Module, Offset, Buffer, BufferSize) == HWX_STATUS_SUCCESS)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaFlash, "ERROR: NVM Module (%d) update failed ().\n", Module);
  // Module number 5 gives 0xC86A2F05.
  return kUpdateFailed | (Module & 0xFF);
}

// The module's bytes must lie inside the caller's image: a module reaching
// past its end is a bad image, so no reader of it runs past the buffer.
HWX_STATUS _HwxFenuGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  // Nothing is copied: the result points into ComboBuffer and lasts as long as that buffer does.
  // Both outputs are written at the very end, so they stay untouched on failure.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || ComboBuffer == nullptr || ModuleBuffer == nullptr ||
      ModuleBufferSize == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 bank = 0;
  // The first bank is preferred, and the second is consulted when the first is not valid. Each is
  // looked at only if the buffer reaches past its control word, which takes 0x10002 bytes for the
  // second.
  if (ComboBufferSize >= 2 && BankValid(ComboBuffer[0])) {
    bank = 0;
  } else if (ComboBufferSize >= kSecondBank + 2 && BankValid(ComboBuffer[kSecondBank])) {
    bank = kSecondBank;
  } else {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Both SR basic banks are invalid. Status: %x\n",
                        HWX_STATUS_FLASH_IMAGE_BAD);
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  UINT32 start = bank;
  if (row->pointer != 0) {
    // The pointer word is looked up inside the chosen bank: word 0x40 of the second bank lies at
    // 0x10000 + 0x80 = 0x10080.
    const UINT32 at = bank + 2u * row->pointer;
    // A pointer word beyond the buffer is treated as 0xFFFF, so a short image ends in the same
    // error as an absent module.
    const UINT16 pointer = at + 2 <= ComboBufferSize ? ImageWord(ComboBuffer, at) : 0xFFFF;
    if (NoModule(pointer)) {
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: Invalid module pointer. Status: %x\n",
                          HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
      return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    // The pointer counts from the start of the image, not from the bank, so bank is not added.
    // Unlike in _HwxFenuGetFlashModuleOffset, a pointer in words is accepted too.
    start = PointerBytes(pointer);
  }
  if (start > ComboBufferSize) {
    HwxMaskedDebugPrint(kAreaFlash, "ERROR: Module offset exceeds buffer size. Status: %x\n",
                        HWX_STATUS_INVALID_PARAMETER);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT32 size = 0;
  // The size is asked for through the adapter handle and not taken from the image, so this step
  // can fail with a status of the adapter's own.
  const HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(Handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // start was checked against the buffer size above, so the subtraction cannot wrap. A start
  // exactly at the end passes for a size of 0 alone.
  if (size > ComboBufferSize - start) return HWX_STATUS_FLASH_IMAGE_BAD;
  *ModuleBuffer = ComboBuffer + start;
  *ModuleBufferSize = size;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** Virtual,
                                   HWX_PHYSICAL_ADDRESS* Physical) {
  if (Virtual == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_FLASH_INFORMATION& flash = Handle->FlashInfo;
  // Both the physical address and the mapping must be present; an address that was stored but
  // never mapped counts as no flash.
  if (flash.FlashAddress == 0 || flash.MappedFlashAddress == nullptr) return HWX_STATUS_NO_FLASH;
  *Virtual = flash.MappedFlashAddress;
  if (Physical != nullptr) *Physical = flash.FlashAddress;
  HwxMaskedDebugPrint(kAreaFlash, "Flash address (Virtual): 0x%X\n",
                      static_cast<UINT32>(reinterpret_cast<uintptr_t>(*Virtual)));
  HwxMaskedDebugPrint(kAreaFlash, "Flash address (Physical): 0x%X\n",
                      static_cast<UINT32>(flash.FlashAddress));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE, UINT8*, UINT32, UINT32,
                                           HWX_WRITE_FLASH_CALLBACK) {
  // Refuses whatever it is given, so a caller of this slot gets a definite answer and no flash
  // access takes place.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxFenuVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                             HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                             HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  std::vector<HWX_FLASH_MODULES> modules;
  // The supported modules are collected first so that progress can be measured against their
  // number. Ids without a row are passed over, not failed.
  for (UINT32 id = kFirstVerifiedModule; id <= kLastVerifiedModule; ++id)
    if (RowOf(static_cast<HWX_FLASH_MODULES>(id)) != nullptr)
      modules.push_back(static_cast<HWX_FLASH_MODULES>(id));
  for (size_t index = 0; index < modules.size(); ++index) {
    // The caller's callback is not handed on, because a module's own percentages would mix with
    // the overall ones. FailOffset goes straight through to the module check.
    const HWX_STATUS status =
        hwxdev::HwxVerifyNvmModule(Handle, Buffer, BufferSize, modules[index], FailOffset, nullptr);
    // Stops at the first module that fails and names it if the caller asked; later modules stay
    // unchecked.
    if (status != HWX_STATUS_SUCCESS) {
      if (FailModule != nullptr) *FailModule = modules[index];
      HwxMaskedDebugPrint(kAreaFlash, "ERROR: module %d verification failed 0x%X\n",
                          modules[index], status);
      return status;
    }
    // Reported after a module passes: with two modules the caller sees 50, then 100.
    if (Callback != nullptr)
      Callback(static_cast<UINT32>((index + 1) * 100 / modules.size()));
  }
  return HWX_STATUS_SUCCESS;
}
