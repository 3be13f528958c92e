// The switch-host family's NVM update: module writes keeping the device's
// own data, bank switches, checksum write-back, shared and whole images.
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
#include "module6/brask_nvmlayout.h"
#include "module6/brask_regs.h"

using namespace brask_flash;

namespace {

// Bits of the Flags argument that the image writers take. kFlagKeepErased is handed on to the
// region write and used nowhere else here; the other three choose steps in this code.
constexpr UINT32 kFlagKeepErased = 0x1;
constexpr UINT32 kFlagImageSerialData = 0x2;
constexpr UINT32 kFlagKeepPlatform = 0x10;
constexpr UINT32 kFlagSkipValidation = 0x20;
// Matches the serial-numbers row of kModules, whose checksum word takes bytes 4094 and 4095, the
// last two of the first 4 KB. WriteModuleHead therefore still reaches it.
constexpr UINT32 kSerialChecksumOffset = 4094;
// Bytes 1 to 3 of the base module hold the address of the bank switched to last. The per-bank
// pointers at the offsets in kModules are separate from it.
constexpr UINT32 kFirstBankPointerByte = 1;

// The serial-numbers bytes that belong to the device.
constexpr Excluded kDeviceSerialData[] = {{8, 79}, {92, 123}};

// Pointers the base module keeps for the device, in this order.
constexpr HWX_FLASH_MODULES kPointedModules[] = {HWX_FLASH_MODULE_SERIAL_NUMBERS,
                                                 HWX_FLASH_MODULE_EMBERFOLD_CONFIG,
                                                 HWX_FLASH_MODULE_BANK_A, HWX_FLASH_MODULE_BANK_B};

// Stores the most significant byte first, the order Pointer24 reads: 0x012000 becomes 01 20 00.
// Bits above the 24th are dropped.
void Put24(UINT8* bytes, UINT32 value) {
  bytes[0] = static_cast<UINT8>(value >> 16);
  bytes[1] = static_cast<UINT8>(value >> 8);
  bytes[2] = static_cast<UINT8>(value);
}

// Stores the low byte first, as StoredWord reads it and opposite to Put24: 0x4546 becomes 46 45.
void PutWord(UINT8* bytes, UINT16 value) {
  bytes[0] = static_cast<UINT8>(value);
  bytes[1] = static_cast<UINT8>(value >> 8);
}

// A module read whole from flash, with its size.
struct ModuleCopy {
  // Owned by the copy and freed with it, so a raw pointer taken from it must not outlive the
  // ModuleCopy.
  std::unique_ptr<UINT8[]> Bytes;
  UINT32 Size = 0;
};

// Size is set before the buffer is allocated and filled, so after a failure the copy may hold a
// size with no bytes or with incomplete ones. Callers must check the status before they use
// either.
HWX_STATUS ReadWholeModule(Handle handle, HWX_FLASH_MODULES module, ModuleCopy* copy) {
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, &copy->Size);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Error reading module size.\n");
    return status;
  }
  copy->Bytes = ModuleMemory(copy->Size);
  if (!copy->Bytes) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  status = hwxdev::HwxReadFlashModule(handle, module, 0, copy->Bytes.get(), copy->Size);
  if (status != HWX_STATUS_SUCCESS) FlashTrace("Failed to read NVM Module %d.\n", module);
  return status;
}

// Writes a module's first 4 KB back where it lies.
HWX_STATUS WriteModuleHead(Handle handle, HWX_FLASH_MODULES module, UINT8* bytes) {
  UINT32 address = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleOffset(handle, module, &address);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to get flash module %d offset.\n", module);
    return status;
  }
  // Always writes kBaseModuleSize bytes, so the buffer must hold at least 4096. That covers the
  // checksum words of the modules written this way: offsets 126, 4 and 4094.
  status = _HwxBraskWriteFlashRegion(handle, bytes, kBaseModuleSize, address, nullptr);
  if (status != HWX_STATUS_SUCCESS) FlashTrace("Failed to write module %d checksum.\n", module);
  return status;
}

// Checks the request, merges a partial one with the flash content, writes it, makes a written bank
// the active one and refreshes the checksum. Each step relies on what the one before left in
// flash, so a failure ends the sequence at once.
HWX_STATUS UpdateModule(Handle handle, HWX_FLASH_MODULES module, UINT32 offset, UINT8* buffer,
                        UINT32 size) {
  if (RowOf(module) == nullptr) {
    FlashTrace("Error: Not supported module: %d.\n", module);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The active bank is refused before anything is written, so an update goes to the bank not in
  // use and the current one stays intact if the write fails.
  if (IsBank(module) && module == ActiveBank(handle)) {
    FlashTrace("Error: Trying to overwrite active bank.\n");
    return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  UINT32 moduleSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, &moduleSize);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Error reading module size.\n");
    return status;
  }
  // The offset is tested first so that the subtraction cannot wrap. With a module of 0x1000 bytes
  // and offset 0xFF0, up to 0x10 bytes are accepted; 0x11 are refused.
  if (buffer == nullptr || offset >= moduleSize || size > moduleSize - offset) {
    FlashTrace("Error: Requested Offset+BufferSize overlaps module size.\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // A part of a module is merged into the module as the flash holds it; so
  // is a base module shorter than the pointers it must keep.
  ModuleCopy merged;
  // Other modules that start at offset 0 are written with just the bytes given, even when these
  // are fewer than the module holds; the rest is not merged in.
  if (offset != 0 || (IsBase(module) && size < moduleSize)) {
    status = ReadWholeModule(handle, module, &merged);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error reading module %d.\n", module);
      return status;
    }
    std::copy_n(buffer, size, merged.Bytes.get() + offset);
    // From here on the whole module is written from its start, which is why the write below takes
    // no offset. The merged copy must stay alive until that write is done.
    buffer = merged.Bytes.get();
    size = merged.Size;
  }
  // Must come before the write, since the pointers are taken from the flash that is about to be
  // replaced. For a full-size base module this changes the caller's own buffer.
  if (IsBase(module)) {
    status = _HwxBraskPreserveModulePointers(handle, buffer);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Could not preserve modules pointers.\n");
      return status;
    }
  }
  status = _HwxBraskWriteFlashModule(handle, module, buffer, size);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Error writing module %d.\n", module);
    return status;
  }
  // Only after a complete write does the base module point at the new bank; an error above returns
  // with the old bank still selected.
  if (IsBank(module)) {
    status = _HwxBraskSwitchActiveModules(handle, module);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error switching active module to %d.\n", module);
      return status;
    }
  }
  // Comes last because it reads the module back from flash, and because the base checksum has to
  // cover the bank that has just become active.
  status = _HwxBraskUpdateModuleChecksum(handle, module);
  if (status != HWX_STATUS_SUCCESS) FlashTrace("Error updating module %d checksum.\n", module);
  return status;
}

// Updates the image's modules one at a time, leaving out the steps that the flags or the active
// bank rule out. The first failure stops the pass, and modules already written stay written.
HWX_STATUS WriteShared(Handle handle, UINT8* image, UINT32 imageSize, UINT32 flags,
                       HWX_WRITE_FLASH_CALLBACK callback) {
  // Runs before the first write, so a rejected image leaves the flash unchanged.
  if ((flags & kFlagSkipValidation) == 0) {
    const HWX_STATUS status = hwxdev::HwxValidateImageForUpdate(handle, flags, image, imageSize);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error: NVM image file verification failed\n");
      return status;
    }
  }
  constexpr Step kSteps[] = {{HWX_FLASH_MODULE_BASE_CONFIGURATION, 20},
                             {HWX_FLASH_MODULE_SERIAL_NUMBERS, 40},
                             {HWX_FLASH_MODULE_EMBERFOLD_CONFIG, 60},
                             {HWX_FLASH_MODULE_BANK_B, 80},
                             {HWX_FLASH_MODULE_BANK_A, 100}};
  for (const Step& step : kSteps) {
    if (step.Module == HWX_FLASH_MODULE_EMBERFOLD_CONFIG && (flags & kFlagKeepPlatform)) {
      FlashTrace("Skipping update of module %x\n", step.Module);
      continue;
    }
    if (IsBank(step.Module) && step.Module == ActiveBank(handle)) continue;
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    // The device's own serial data is patched into the caller's image before the module is taken
    // from it, so the bytes written already carry that data and a matching checksum.
    if (step.Module == HWX_FLASH_MODULE_SERIAL_NUMBERS && (flags & kFlagImageSerialData) == 0) {
      status = _HwxBraskPreserveMacAddresses(handle, image, imageSize);
      if (status != HWX_STATUS_SUCCESS) {
        FlashTrace("Error: Problem preserving mac addresses\n");
        return status;
      }
    }
    UINT8* bytes = nullptr;
    UINT32 size = 0;
    status =
        hwxdev::HwxGetModuleFromComboImage(handle, step.Module, image, imageSize, &bytes, &size);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error: Problem getting module %x from file\n", step.Module);
      return status;
    }
    status = hwxdev::HwxUpdateFlashModule(handle, step.Module, bytes, size);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error: Problem updating module %x\n", step.Module);
      return status;
    }
    // A skipped module reports no progress, so the values can jump, for example from 40 to 80 when
    // kFlagKeepPlatform is set.
    if (callback != nullptr) callback(step.Progress);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Writes from the module's start and touches neither pointers nor checksums; callers follow it
// with the steps they need. Once the arguments pass, each later step runs only while the status is
// good, so all of those failures reach the one trace at the end.
HWX_STATUS _HwxBraskWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT8* Buffer, UINT32 Size) {
  if (RowOf(Module) == nullptr || Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 address = 0;
  UINT32 moduleSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleOffset(Handle, Module, &address);
  if (status != HWX_STATUS_SUCCESS) FlashTrace("ERROR: Could not get flash module offset.\n");
  if (status == HWX_STATUS_SUCCESS)
    status = hwxdev::HwxGetFlashModuleSize(Handle, Module, &moduleSize);
  // Without this check a too large buffer would run past the module's area into whatever lies
  // behind it.
  if (status == HWX_STATUS_SUCCESS && Size > moduleSize) {
    FlashTrace("Module too big for module area.\n");
    status = HWX_STATUS_FLASH_TOO_SMALL;
  }
  if (status == HWX_STATUS_SUCCESS) {
    FlashTrace("Upgrading NVM module %d\n", Module);
    status = hwxdev::HwxWriteFlashRegion(Handle, Buffer, Size, address, nullptr);
  }
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("Error: _HwxBraskWriteFlashModule returned %x\n", status);
  return status;
}

// Changes a new base module in place so that it describes this device's layout instead of the one
// it was built for. Base must reach past the last pointer, bytes 25 to 27 for bank B.
HWX_STATUS _HwxBraskPreserveModulePointers(HWX_ADAPTER_HANDLE Handle, UINT8* Base) {
  UINT8 bankByte = 0;
  HWX_STATUS status = hwxdev::HwxReadFlash8(Handle, kActiveBankByte, &bankByte);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Only bit 0 comes from the flash; the other seven stay as the new module has them. With 0x0A in
  // the module and 0x07 in flash the result is 0x0B.
  Base[kActiveBankByte] = static_cast<UINT8>((Base[kActiveBankByte] & 0xFE) | (bankByte & 1));
  for (const HWX_FLASH_MODULES module : kPointedModules) {
    UINT32 address = 0;
    UINT8 pointerOffset = 0;
    status = Traced(hwxdev::HwxGetFlashModuleOffset(Handle, module, &address),
                    "Failed to obtain module offset for module %d\n", module);
    if (status != HWX_STATUS_SUCCESS) return status;
    status = Traced(_HwxBraskGetFlashModulePointer(Handle, module, &pointerOffset),
                    "Failed to obtain module pointer for module %d\n", module);
    if (status != HWX_STATUS_SUCCESS) return status;
    Put24(Base + pointerOffset, address);
  }
  // The active bank's pointer is copied byte by byte, so its byte order does not matter here.
  for (UINT32 byte = kFirstBankPointerByte; byte < kFirstBankPointerByte + 3; ++byte) {
    status = hwxdev::HwxReadFlash8(Handle, byte, &Base[byte]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The device's serial-numbers data comes from the device's own module (its
// pointer in flash) and goes to the image module's positions; an empty
// device pointer leaves the image untouched.
HWX_STATUS _HwxBraskPreserveMacAddresses(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                         UINT32 ImageSize) {
  const ModuleRow& row = *RowOf(HWX_FLASH_MODULE_SERIAL_NUMBERS);
  // The pointer takes bytes 13 to 15, so an image needs at least 16 bytes before it can be read.
  if (Image == nullptr || ImageSize < row.PointerOffset + 3u) {
    FlashTrace("Module pointer points outside Buffer size boundry.\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  const UINT32 target = Pointer24(Image + row.PointerOffset);
  if (target == 0) {
    FlashTrace("Pointer for module %d is empty\n", HWX_FLASH_MODULE_SERIAL_NUMBERS);
    return HWX_STATUS_FLASH_REGION_EMPTY;
  }
  UINT32 source = 0;
  UINT32 size = 0;
  HWX_STATUS status =
      hwxdev::HwxGetFlashModuleOffset(Handle, HWX_FLASH_MODULE_SERIAL_NUMBERS, &source);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = hwxdev::HwxGetFlashModuleSize(Handle, HWX_FLASH_MODULE_SERIAL_NUMBERS, &size);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Error reading module size.\n");
    return status;
  }
  // Added in 64 bits, so a large pointer from the image cannot wrap around and pass. Every write
  // below stays inside the module checked here.
  if (UINT64{target} + size > ImageSize) return HWX_STATUS_FLASH_IMAGE_BAD;
  for (const Excluded& range : kDeviceSerialData) {
    // Both ranges are whole numbers of dwords, 72 and 32 bytes, so steps of four end exactly on
    // Last. A changed range must keep this, or bytes beyond it would be copied too.
    for (UINT32 offset = range.First; offset <= range.Last; offset += 4) {
      UINT32 dword = 0;
      status = hwxdev::HwxReadFlash32(Handle, source + offset, &dword);
      if (status != HWX_STATUS_SUCCESS) return status;
      // Unpacks the lowest byte first: 0x44332211 is stored as 11 22 33 44.
      for (UINT32 byte = 0; byte < 4; ++byte)
        Image[target + offset + byte] = static_cast<UINT8>(dword >> (8 * byte));
    }
  }
  // The copied data differs from what the image was built with, so the sum is taken again over the
  // patched module, after the last byte is in place.
  UINT16 checksum = 0;
  status = _HwxBraskCalculateModuleChecksumFromBuffer(Handle, HWX_FLASH_MODULE_SERIAL_NUMBERS,
                                                      Image + target, size, &checksum);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to calculate module checksum.\n");
    return status;
  }
  PutWord(Image + target + kSerialChecksumOffset, checksum);
  return HWX_STATUS_SUCCESS;
}

// Rewrites the first 4 KB of the base module with the bank bit and the active pointer changed
// together in one buffer. The base checksum is not refreshed here; UpdateModule does that next.
HWX_STATUS _HwxBraskSwitchActiveModules(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Bank) {
  ModuleCopy base;
  HWX_STATUS status = ReadWholeModule(Handle, HWX_FLASH_MODULE_BASE_CONFIGURATION, &base);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to read Base Configuration Module.\n");
    return status;
  }
  UINT32 address = 0;
  status = hwxdev::HwxGetFlashModuleOffset(Handle, Bank, &address);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to change active bank address.\n");
    return status;
  }
  UINT8& bankByte = base.Bytes[kActiveBankByte];
  // Bit 0 is cleared for bank A and set for bank B: 0x06 stays 0x06 for A and becomes 0x07 for B.
  bankByte = static_cast<UINT8>(Bank == HWX_FLASH_MODULE_BANK_A ? bankByte & 0xFE : bankByte | 1);
  Put24(base.Bytes.get() + kFirstBankPointerByte, address);
  status = _HwxBraskWriteFlashRegion(Handle, base.Bytes.get(), kBaseModuleSize, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("Failed to write Base Configuration Module with new pointers.\n");
  return status;
}

HWX_STATUS _HwxBraskUpdateModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  if (RowOf(Module) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  ModuleCopy module;
  HWX_STATUS status = ReadWholeModule(Handle, Module, &module);
  UINT16 checksum = 0;
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxBraskCalculateModuleChecksumFromBuffer(Handle, Module, module.Bytes.get(),
                                                        module.Size, &checksum);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to calculate checksum.\n");
    return status;
  }
  // These modules carry a checksum word of their own, so neither the base module nor a bank has to
  // be read.
  if (!IsBase(Module) && !IsBank(Module)) {
    PutWord(module.Bytes.get() + _HwxBraskGetModuleChecksumOffset(Module), checksum);
    return WriteModuleHead(Handle, Module, module.Bytes.get());
  }
  // The base checksum covers the active bank: stored in the base module.
  UINT16 other = 0;
  ModuleCopy base;
  // One part has been summed above and the other is fetched here: the active bank for a base
  // module, the base module for a bank. A bank passed in should already be the active one, as it
  // is after the switch in UpdateModule.
  if (IsBase(Module)) {
    status = OwnChecksum(Handle, ActiveBank(Handle), &other);
  } else {
    status = ReadWholeModule(Handle, HWX_FLASH_MODULE_BASE_CONFIGURATION, &base);
    if (status == HWX_STATUS_SUCCESS)
      status = _HwxBraskCalculateModuleChecksumFromBuffer(
          Handle, HWX_FLASH_MODULE_BASE_CONFIGURATION, base.Bytes.get(), base.Size, &other);
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT8* baseBytes = IsBase(Module) ? module.Bytes.get() : base.Bytes.get();
  // The sum is kept to 16 bits and does not depend on the order of its parts: 0xF000 and 0x2000
  // with 0x4546 added give 0x15546, stored as 0x5546.
  PutWord(baseBytes + kBaseChecksumArea, Combined(checksum, other));
  if (IsBase(Module)) return WriteModuleHead(Handle, Module, baseBytes);
  return _HwxBraskWriteFlashModule(Handle, HWX_FLASH_MODULE_BASE_CONFIGURATION, baseBytes,
                                   kBaseModuleSize);
}

// Banks are not listed because the base module's word already covers the active one. The first
// failure ends the loop, leaving later modules with their old checksums.
HWX_STATUS _HwxBraskUpdateNvmChecksums(HWX_ADAPTER_HANDLE Handle) {
  for (const HWX_FLASH_MODULES module :
       {HWX_FLASH_MODULE_BASE_CONFIGURATION, HWX_FLASH_MODULE_SERIAL_NUMBERS,
        HWX_FLASH_MODULE_EMBERFOLD_CONFIG}) {
    const HWX_STATUS status = _HwxBraskUpdateModuleChecksum(Handle, module);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error updating module %d checksum.\n", module);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32 Offset, UINT8* Buffer, UINT32 Size) {
  const HWX_STATUS status = UpdateModule(Handle, Module, Offset, Buffer, Size);
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("Error: _HwxBraskUpdateFlashModule returned %x\n", status);
  return status;
}

HWX_STATUS _HwxBraskWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                            UINT32 ImageSize, UINT32 Flags,
                                            HWX_WRITE_FLASH_CALLBACK Callback) {
  // Progress starts at 0 before validation, and 100 is reported again at the end, which covers a
  // pass whose last step was skipped. A failed update never gets that final report.
  if (Callback != nullptr) Callback(0);
  const HWX_STATUS status = WriteShared(Handle, Image, ImageSize, Flags, Callback);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Error: _HwxBraskWriteSharedFlashImageEx returned %x\n", status);
    return status;
  }
  if (Callback != nullptr) Callback(100);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  // Must run before the erase, because the device's serial data is read from the flash. It changes
  // the caller's image, and a failure here returns with the flash still untouched.
  if ((Flags & kFlagImageSerialData) == 0) {
    const HWX_STATUS status = _HwxBraskPreserveMacAddresses(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Preserve MAC addresses failed!");
      return status;
    }
  }
  hwxdev::HwxEraseFlashImage(Handle);
  const HWX_STATUS status =
      hwxdev::HwxWriteFlashRegionEx(Handle, Image, ImageSize, 0, Flags & kFlagKeepErased, Callback);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Needs the image in flash, since each checksum is computed from what is read back.
  return _HwxBraskUpdateNvmChecksums(Handle);
}

HWX_STATUS _HwxBraskWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_WRITE_FLASH_CALLBACK Callback) {
  return _HwxBraskWriteFlashImageEx(Handle, Image, ImageSize, 0, Callback);
}
