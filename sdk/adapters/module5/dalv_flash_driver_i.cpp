// The 40G adapter layer's flash through the OS network driver: the
// transaction's stop request, the flash's size, bytes and image, and module
// reads, erases and writes.
#include "module5/dalv_flash_driver_i.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "linux/library/linuxbasedriver_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"

namespace {

// The unit the flash is handled in here: reads of modules and of the image never ask for bytes on
// both sides of a 4 KB boundary, module writes send one page per request, and the erase counts its
// sectors in it.
constexpr UINT32 kPage = 4096;
// The long wait for the driver after a commit or an erase, and the short one
// between the writes of a transaction.
constexpr UINT32 kLongWaitMs = 180000;
// The readiness wait takes its time in milliseconds but its grid in microseconds: this is a poll
// every 100 ms, so about 1800 polls fit in the 180 s of kLongWaitMs.
constexpr UINT32 kLongGridUs = 100000;
// 4 s polled every 20 ms, about 200 polls. Updates use the same pair for their first readiness
// check.
constexpr UINT32 kShortWaitMs = 4000;
constexpr UINT32 kPageGridUs = 20000;
// Without the firmware image's reset completion the write waits this long.
constexpr UINT32 kResetFallbackMs = 5000;
// Bits 7:6 of a bank's control word: 01 marks it valid.
constexpr UINT16 kBankValidMask = 0xC0;
// Both bits are compared, so 0x40 passes under the mask while 0x00, 0x80 and 0xC0 do not.
constexpr UINT16 kBankValid = 0x40;
// A byte offset. The driver's EEPROM read takes a word index, so it has to be halved there:
// 0x10000 becomes word 0x8000.
constexpr UINT32 kBank1Offset = 0x10000;

// The message goes through "%s", so a percent sign in it is printed and not taken as a format.
void Print(UINT32 mask, const CHAR* message) { HwxMaskedDebugPrint(mask, "%s", message); }

// The channel's module field of a module: its pointer word, 0 for the
// shadow RAM.
HWX_STATUS ModuleField(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* field) {
  *field = 0;
  // Answered without a lookup. Offsets sent with field 0 count from the start of the flash, so a
  // caller reading the shadow RAM must add the valid bank's offset itself.
  if (module == HWX_FLASH_MODULE_SHADOW_RAM) return HWX_STATUS_SUCCESS;
  return _HwxDalvGetFlashModulePointerOffset(handle, module, field);
}

// Prints the failure itself, so callers only pass the status on.
HWX_STATUS ModuleSize(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32* size) {
  const HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, size);
  if (status != HWX_STATUS_SUCCESS)
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Can not retrieve module size.\n");
  return status;
}

// Blocks for as long as the driver answers busy, up to the 180 s of _HwxDalvBaseDriverRequest. It
// checks neither the range nor page boundaries; the callers do what they need of that first.
HWX_STATUS ReadBytes(HWX_ADAPTER_HANDLE handle, UINT8 field, UINT32 offset, void* buffer,
                     UINT32 length) {
  return _HwxDalvBaseDriverRequest(
      [&] { return _HwxBaseDriverReadFlash(handle, field, offset, buffer, length); });
}

// One read of length bytes at ByteIndex of the flash, inside its size.
HWX_STATUS ReadFlashBytes(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, void* value,
                          UINT32 length) {
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The index is tested first so that the subtraction cannot wrap, and the sum of index and
  // length, which could, is never formed. With a size of 0x200000, 4 bytes at 0x1FFFFE fail
  // because only 2 are left.
  if (byteIndex >= size || length > size - byteIndex) return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  return ReadBytes(handle, 0, byteIndex, value, length);
}

// Returns a status, not a yes or no: HWX_STATUS_SUCCESS means that the module is supported and the
// caller may go on.
HWX_STATUS UnsupportedModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module) {
  if (hwxdev::HwxIsFlashModuleSupported(handle, module)) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                      "Error: Flash Module %d is not supported by this device.\n", module);
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

// The last page's wait: the firmware image's reset, then the driver.
HWX_STATUS WaitForModuleCompletion(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module) {
  if (module == HWX_FLASH_MODULE_OBK_IMAGE) {
    // A failed reset wait does not fail the write. The fixed delay takes its place, and the
    // driver's readiness below decides the result.
    if (_HwxDalvWaitForResetCompletion(handle) != HWX_STATUS_SUCCESS)
      HwxDelayMilliseconds(kResetFallbackMs);
    else
      Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "OBK reset is finished.\n");
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Waiting for update module 0x%X completion.\n",
                      module);
  // This status becomes the result of the whole module write, so a write whose pages were all
  // accepted can still end in a timeout here.
  const HWX_STATUS status = _HwxDalvBaseDriverWaitForDriverReadiness(handle, kLongWaitMs,
                                                                     kLongGridUs);
  if (status == HWX_STATUS_TIMEOUT)
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Waiting for completion timeout.\n");
  else if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                        "Error: Can't finish waiting for completion - error 0x%X occus.\n",
                        status);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// The driver's transactions.

// Without a transaction open the request would go out as a single write of
// a zero byte at the module's start: nothing is sent then.
HWX_STATUS _HwxDalvBaseDriverStopTransaction(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  // Error paths can therefore call this without knowing how far a write got, even when its very
  // first page was refused.
  if (!Global_BaseDriverWriteStarted) return HWX_STATUS_SUCCESS;
  UINT8 field = 0;
  const HWX_STATUS status = ModuleField(Handle, Module, &field);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The stop travels as a write and so needs a byte to carry. The lambda holds it by reference,
  // and it stays alive through the repeated tries.
  const UINT8 zero = 0;
  return _HwxDalvBaseDriverRequest([&] {
    return _HwxBaseDriverWriteFlash(Handle, HWX_IOCTL_STOP_TRANSACTION, field, 0, &zero,
                                    sizeof zero);
  });
}

// ---------------------------------------------------------------------------
// The flash's size, bytes and image.

HWX_STATUS _HwxDalvBaseDriverGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // A reference into the adapter structure: assigning to it below stores the size for later calls,
  // and 0 means not yet known.
  UINT32& known = adapter->FlashInfo.ActualFlashSize;
  if (known != 0) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Flash size read from structure.\n");
    *Size = known;
    return HWX_STATUS_SUCCESS;
  }
  // Largest first, because the last byte of a smaller size can be read on a larger flash too. On a
  // 4 MB flash the read at 0x7FFFFF fails, the one at 0x3FFFFF succeeds, and the size is 0x400000.
  constexpr UINT32 kProbedSizes[] = {0x800000, 0x400000, 0x200000};
  for (const UINT32 size : kProbedSizes) {
    UINT8 byte = 0;
    // Only the status matters; the byte is dropped. ReadFlashBytes cannot be used here, since its
    // range check needs the size that is being looked for.
    if (ReadBytes(Handle, 0, size - 1, &byte, sizeof byte) != HWX_STATUS_SUCCESS) continue;
    known = size;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Read flash size is %d.\n", size);
    *Size = size;
    return HWX_STATUS_SUCCESS;
  }
  Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error. Flash doesn't exist.\n");
  *Size = 0;
  // The stored size stays 0, so the next call probes again.
  return HWX_STATUS_NO_FLASH;
}

HWX_STATUS _HwxDalvBaseDriverReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                        UINT8* Value) {
  return ReadFlashBytes(Handle, ByteIndex, Value, sizeof *Value);
}

// A word whose two bytes lie in different pages is read as two bytes.
HWX_STATUS _HwxDalvBaseDriverReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                         UINT16* Value) {
  // Only an odd index at the very end of a page crosses over: for 0x1FFF the bytes are at 0x1FFF
  // and 0x2000. Other words go out as one request.
  if (ByteIndex % kPage != kPage - 1) return ReadFlashBytes(Handle, ByteIndex, Value, sizeof *Value);
  std::array<UINT8, 2> bytes{};
  for (UINT32 index = 0; index < bytes.size(); ++index) {
    // Each byte gets its own range check. If the second lies past the end of the flash, the call
    // fails and Value is left unchanged.
    const HWX_STATUS status = ReadFlashBytes(Handle, ByteIndex + index, &bytes[index], 1);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  *Value = static_cast<UINT16>(bytes[0] | bytes[1] << 8);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBaseDriverReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                         UINT32* Value) {
  return ReadFlashBytes(Handle, ByteIndex, Value, sizeof *Value);
}

HWX_STATUS _HwxDalvBaseDriverReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                            UINT32* BufferSize,
                                            HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  if (Buffer == nullptr || BufferSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Can not retrieve flash size.\n");
    return status;
  }
  // BufferSize goes in as the room given and comes out as the flash's size, so the old value is
  // saved first. A caller with too small a buffer learns from it how much to allocate.
  const UINT32 given = *BufferSize;
  *BufferSize = size;
  if (given < size) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Buffer is too small.\n");
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  // The probed sizes are multiples of 4 KB, so no tail is left over: 2 MB gives 512 pages.
  const UINT32 pages = size / kPage;
  for (UINT32 page = 0; page < pages; ++page) {
    status = ReadBytes(Handle, 0, page * kPage, Buffer + page * kPage, kPage);
    // Pages read before the failure remain in Buffer.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                          "Error: Can not read Flash page %d (offset: %d).\n", page, page * kPage);
      return status;
    }
    // Counts the page just read. With 512 pages the first reports 0, page 255 reports 50 and the
    // last reports 100.
    if (DisplayPercent != nullptr) DisplayPercent(100 * (page + 1) / pages);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Modules.

HWX_STATUS _HwxDalvBaseDriverGetValidBankOffset(HWX_ADAPTER_HANDLE Handle, UINT32* Offset) {
  // The control words are read where they lie in the flash, not through the
  // shadow RAM's word read, which itself asks for the valid bank. A read
  // that fails is the answer: a busy or lost driver is no missing bank.
  for (const UINT32 bank : {UINT32{0}, kBank1Offset}) {
    UINT16 control = 0;
    const HWX_STATUS status = _HwxDalvBaseDriverRequest(
        [&] { return _HwxBaseDriverReadEeprom16(Handle, bank / 2, &control); });
    if (status != HWX_STATUS_SUCCESS) return status;
    // Bank 0 is looked at first, so it wins when both banks are marked valid.
    if ((control & kBankValidMask) == kBankValid) {
      *Offset = bank;
      return HWX_STATUS_SUCCESS;
    }
  }
  Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Can't read number of active Shadow RAM bank.\n");
  // Offset is not written in this case or after a failed read, so callers must check the status
  // before using it.
  return HWX_STATUS_NO_EEPROM;
}

HWX_STATUS _HwxDalvBaseDriverReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                             UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  UINT8 field = 0;
  HWX_STATUS status = ModuleField(Handle, Module, &field);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 size = 0;
  status = ModuleSize(Handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Must come before the next check, whose subtraction relies on Offset being below size. An
  // Offset equal to the size is refused even for zero bytes.
  if (Offset >= size || Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Compared with what is left of the module, because Offset + BufferSize could overflow 32 bits.
  if (BufferSize > size - Offset) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM,
          "Error: Requested Offset+BufferSize overlaps module size.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // After a failed read, the bytes that no read delivered hold 0xFF and not old contents. The
  // failures above return with Buffer untouched.
  std::memset(Buffer, 0xFF, BufferSize);
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM) {
    UINT32 bank = 0;
    status = _HwxDalvBaseDriverGetValidBankOffset(Handle, &bank);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Added only after the range checks, which need the offset within the module; from here on it
    // is an offset in the flash.
    Offset += bank;
  }
  for (UINT32 done = 0, page = 0; done < BufferSize; ++page) {
    const UINT32 at = Offset + done;
    // Ends each piece at the next 4 KB boundary or at the end of the request. For 0x300 bytes at
    // 0x1F00 the pieces are 0x100 bytes, then 0x200 at 0x2000. A piece is at least one byte, so
    // the loop ends.
    const UINT32 piece = std::min(kPage - at % kPage, BufferSize - done);
    status = ReadBytes(Handle, field, at, Buffer + done, piece);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                          "Error: Can not read Flash Module %d, page %d (offset: %d).\n", Module,
                          page, at);
      return status;
    }
    done += piece;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBaseDriverEraseFlashModuleFpa(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_FLASH_MODULES Module) {
  HWX_STATUS status = UnsupportedModule(Handle, Module);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 size = 0;
  status = ModuleSize(Handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 fpa = HWX_FLASH_MODULE_SHADOW_RAM;
  if (_HwxDalvGetFlashModuleFpa(Handle, Module, &fpa) != HWX_STATUS_SUCCESS)
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Can not retrieve FPA type for specified module.\n");
  UINT8 field = 0;
  // Asked directly and not through ModuleField, which would accept the shadow RAM's value as field
  // 0 without any lookup.
  status = _HwxDalvGetFlashModulePointerOffset(Handle, static_cast<HWX_FLASH_MODULES>(fpa), &field);
  if (status != HWX_STATUS_SUCCESS) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM,
          "Error: Can not retrieve module pointer for specified FPA.\n");
    return status;
  }
  // Rounded up so that a partly used last sector is erased too: a size of 0x1801 gives 2. Even 8
  // MB is just 2048 sectors, which fits the 16 bits.
  const auto sectors = static_cast<UINT16>((size + kPage - 1) / kPage);
  status = _HwxDalvBaseDriverRequest(
      [&] { return _HwxBaseDriverEraseFlashModule(Handle, field, sectors); });
  if (status != HWX_STATUS_SUCCESS) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Can not erase FPA.\n");
    return status;
  }
  // An accepted request is not yet a finished erase. Without this wait a write could follow while
  // the driver is still erasing.
  status = _HwxDalvBaseDriverWaitForDriverReadiness(Handle, kLongWaitMs, kLongGridUs);
  if (status != HWX_STATUS_SUCCESS)
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Timeout waiting for erase completion.\n");
  return status;
}

HWX_STATUS _HwxDalvBaseDriverWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                              UINT32, UINT8* Buffer, UINT32 BufferSize) {
  HWX_STATUS status = UnsupportedModule(Handle, Module);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The shadow RAM has its own transaction for this, _HwxDalvBaseDriverWriteSharedEepromImage.
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  status = ModuleSize(Handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The size must match exactly, since the module is written from its start; that is also why the
  // offset parameter has no name.
  if (Buffer == nullptr || BufferSize != size) {
    // %X prints 32 bits, so the buffer's address is cut to its low half on 64-bit systems.
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                        "Error: Data buffer wrong size or buffer doesn't exist, buffer address %X "
                        "buffer size: %X, module size %X.\n",
                        static_cast<UINT32>(reinterpret_cast<uintptr_t>(Buffer)), BufferSize, size);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT8 field = 0;
  status = ModuleField(Handle, Module, &field);
  if (status != HWX_STATUS_SUCCESS) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Can not get module pointer.\n");
    return status;
  }
  const UINT32 pages = size / kPage;
  for (UINT32 page = 0; page < pages; ++page) {
    const bool last = page + 1 == pages;
    // The last page is tested first. Three pages go out as start, continue, stop; a single page
    // goes out as stop alone, which without an open transaction is sent as a single write.
    const HWX_IOCTL_ACCESS_TYPE type = last        ? HWX_IOCTL_STOP_TRANSACTION
                                       : page == 0 ? HWX_IOCTL_START_TRANSACTION
                                                   : HWX_IOCTL_CONTINUE_TRANSACTION;
    const UINT32 offset = page * kPage;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Write offset: 0x%X, data size %d.\n",
                        offset, kPage);
    status = _HwxDalvBaseDriverRequest([&] {
      return _HwxBaseDriverWriteFlash(Handle, type, field, offset, Buffer + offset, kPage);
    });
    if (status != HWX_STATUS_SUCCESS) {
      // The result of the stop is ignored on purpose of the return below: the caller gets the
      // status of the write that failed.
      _HwxDalvBaseDriverStopTransaction(Handle, Module);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                          "Error: Can not write Flash %d, offset: %d.\n", Module, offset);
      return status;
    }
    // The last page has already closed the transaction, so a failure in this long wait needs no
    // stop request.
    if (last) return WaitForModuleCompletion(Handle, Module);
    // The next page may go out only once the driver is ready again. If it does not get there, the
    // transaction is closed before returning, so that it does not stay open.
    status = _HwxDalvBaseDriverWaitForDriverReadiness(Handle, kShortWaitMs, kPageGridUs);
    if (status != HWX_STATUS_SUCCESS) {
      _HwxDalvBaseDriverStopTransaction(Handle, Module);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBaseDriverUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                               UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  // Done before anything is erased, so a driver that does not answer properly leaves the flash as
  // it was.
  HWX_STATUS status = _HwxDalvBaseDriverWaitForDriverReadiness(Handle, kShortWaitMs, kPageGridUs);
  if (status != HWX_STATUS_SUCCESS) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM,
          "Waiting for driver readiness failed, probably driver is not supporting extended "
          "communication.\n");
    return status;
  }
  if (Module != HWX_FLASH_MODULE_SHADOW_RAM) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Erasing FPA for module 0x%X.\n", Module);
    // The area that stages the update has to be erased before new pages go into it. If that fails,
    // no page is written.
    status = _HwxDalvBaseDriverEraseFlashModuleFpa(Handle, Module);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Writing module 0x%X.\n", Module);
  return _HwxDalvBaseDriverWriteFlashModule(Handle, Module, Offset, Buffer, BufferSize);
}

// Ignores both arguments and succeeds even while the driver is busy; that case is handled request
// by request in _HwxDalvBaseDriverRequest.
HWX_STATUS _HwxDalvBaseDriverAcquireFlashOwnership(HWX_ADAPTER_HANDLE, BOOLEAN) {
  return HWX_STATUS_SUCCESS;
}

// Neither call keeps any state, so a release without an acquire changes nothing.
HWX_STATUS _HwxDalvBaseDriverReleaseFlashOwnership(HWX_ADAPTER_HANDLE) {
  return HWX_STATUS_SUCCESS;
}
