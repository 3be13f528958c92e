// Writing the T126's flash: modules as regions, the management firmware
// through the hardware-authenticated update (staged in the free area, never
// over the running one), module updates merged into what the flash holds,
// whole images in plain, protected and shared form, and the whole-flash
// erase.
#include <algorithm>
#include <array>
#include <cstring>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_t126_flash.h"

namespace {

constexpr UINT32 kFlashMessages = HWX_DEBUG_MASK_FLASH;
constexpr UINT32 kErrorMessages = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_RESOURCES;

// The first wait after the trigger, then reads 200 ms apart within 5 s.
constexpr UINT32 kTriggerWaitMs = 200;
// 25 reads at 200 ms cover 25 * 200 = 5000 ms, on top of the wait of kTriggerWaitMs. Reading
// before waiting means an update that is already done costs no further delay.
constexpr HwxPollTiming kAuthenticationTiming = {25, _HwxMilliseconds(200),
                                                 HwxPollOrder::kReadThenWait};
constexpr UINT32 kEraseWholeFlash = 0x03000000;

// Image write flags.
constexpr UINT32 kNoErase = 1u << 0;
// The whole-image write refuses to run without this flag, because it has no way to keep the
// device's own address. The shared write only hands it on to the EEPROM image write.
constexpr UINT32 kWriteMacAddress = 1u << 1;
// With this set WriteOptionRom reports success and done at once, and the option ROM on the device
// is not touched.
constexpr UINT32 kKeepOptionRom = 1u << 2;

// The firmware module's word 0x29: the bytes the flash must still hold
// behind the firmware.
constexpr UINT32 kMdnsSizeByte = 2 * 0x29;

constexpr HWX_FLASH_MODULES kShadowRam = HWX_FLASH_MODULE_SHADOW_RAM;
constexpr HWX_FLASH_MODULES kOptionRom = HWX_FLASH_MODULE_OPTION_ROM;
constexpr HWX_FLASH_MODULES kFirmware = HWX_FLASH_MODULE_OBK_IMAGE;
// The staging place for new firmware: UpdateModule looks up this module's offset when it is asked
// to write kFirmware.
constexpr HWX_FLASH_MODULES kFreeArea = HWX_FLASH_MODULE_1ST_FREE_AREA;

// Hands the status back unchanged and logs only a failure, so wrapping a result in it never alters
// what the caller sees.
HWX_STATUS Traced(HWX_STATUS status, const char* function) {
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFlashMessages, "Error: %s returned %x\n", function, status);
  return status;
}

// Lets a failing branch log and return in one statement. The message is itself the format string
// and gets no arguments, so it must not contain a conversion.
HWX_STATUS Failed(HWX_STATUS status, const char* message) {
  HwxMaskedDebugPrint(kFlashMessages, message);
  return status;
}

// The message must hold exactly one integer conversion, which takes the module number.
HWX_STATUS ModuleFailed(HWX_STATUS status, const char* message, HWX_FLASH_MODULES module) {
  HwxMaskedDebugPrint(kFlashMessages, message, module);
  return status;
}

// The status of the read is dropped. The value starts at 0, so if the read stores nothing the
// callers' bit tests see clear bits, and UpdateFirmware then declines to start.
UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(handle, reg, &value);
  return value;
}

// The firmware staged at offset in the free area, authenticated and adopted
// by the hardware; the port's MAC address kept across it.
HWX_STATUS UpdateFirmware(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8* buffer, UINT32 size) {
  HwxMaskedDebugPrint(kFlashMessages, "Upgrading OBK Image - redirecting writes to 1st free area\n");
  // The previous update must have ended before a new one may start. This check and the next stand
  // before the first write, so a refusal by either leaves the staging area as it was.
  if ((ReadRegister(handle, TAVI_FIRMWARE_UPDATE) & TAVI_UPDATE_DONE) == 0)
    return Failed(HWX_STATUS_FIRMWARE_AUTHENTICATION_FAILED, "Previous FW update not succeeded.\n");
  HwxMaskedDebugPrint(kFlashMessages, "Previous FW update succeeded.\n");
  // Staging a firmware over a dump that did not finish could leave the
  // NVM and the flash apart: nothing is written, and the caller learns it.
  if ((ReadRegister(handle, GORV_EECD) & TAVI_EECD_DUMP_DONE) == 0)
    return Failed(HWX_STATUS_IMAGE_UPDATE_IN_PROGRESS, "Previous EEPROM dump not succeeded.\n");
  HwxMaskedDebugPrint(kFlashMessages, "Previous EEPROM dump succeeded.\n");
  HwxMaskedDebugPrint(kFlashMessages, "Storing current MAC address.\n");
  std::array<UINT8, 6> mac{};
  // The address is fetched before the flash is written. If it cannot be read there would be
  // nothing to put back afterwards, so the update ends here with the flash contents unchanged.
  HWX_STATUS status = hwxdev::HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_LAN, mac.data());
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Error: Cannot read MAC address!\n");
  HwxMaskedDebugPrint(kFlashMessages, "Writing new image to free area\n");
  status = hwxdev::HwxWriteFlashRegion(handle, buffer, size, offset, nullptr);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Writing flash region failed.\n");
  HwxMaskedDebugPrint(kFlashMessages, "Triggering the update\n");
  // One write sets the start bit and clears the done bit, keeping the other bits. The clearing
  // matters: the check at the top required the done bit to be set, so the poll below could
  // otherwise take the earlier update's bit for the end of this one.
  hwxdev::HwxWriteMacRegister32(
      handle, TAVI_FIRMWARE_UPDATE,
      (ReadRegister(handle, TAVI_FIRMWARE_UPDATE) | TAVI_UPDATE_START) & ~TAVI_UPDATE_DONE);
  HwxDelayMilliseconds(kTriggerWaitMs);
  HwxMaskedDebugPrint(kFlashMessages, "Waiting for authentication\n");
  UINT32 update = 0;
  // The poll also stores the register's value in update, which the refusal test below reads
  // instead of reading the register again.
  if (!_HwxPollMacRegister(handle, TAVI_FIRMWARE_UPDATE, TAVI_UPDATE_DONE, TAVI_UPDATE_DONE,
                           kAuthenticationTiming, &update))
    return Failed(HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT, "FW authentication timeout.\n");
  HwxMaskedDebugPrint(kFlashMessages, "FW Image authentication finished.\n");
  // The done bit tells only that authentication has ended. Whether the image was accepted is a
  // separate bit, so both must be looked at before the firmware counts as adopted.
  if ((update & TAVI_UPDATE_REFUSED) != 0)
    return Failed(HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED, "Bad FW image!\n");
  HwxMaskedDebugPrint(kFlashMessages, "FW image authenticated.\n");
  HwxMaskedDebugPrint(kFlashMessages, "Reverting MAC Address\n");
  status = hwxdev::HwxWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_LAN, mac.data());
  if (status != HWX_STATUS_SUCCESS) return status;
  // Writing the address changes EEPROM contents, so the checksum and CRC are recomputed after it,
  // and the outcome of that step becomes the result of the whole update.
  return hwxdev::HwxUpdateEepromChecksumAndCrc(handle);
}

// Firmware goes through the authenticated update, every other module straight into the flash as a
// region at the given offset. The size comes in by pointer but is only read here.
HWX_STATUS WriteModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                       UINT8* buffer, UINT32* size) {
  if (buffer == nullptr || size == nullptr || !hwxdev::HwxIsFlashModuleSupported(handle, module))
    return Failed(1, "Flash module not supported.\n");
  if (module == kFirmware) return UpdateFirmware(handle, offset, buffer, *size);
  const HWX_STATUS status = hwxdev::HwxWriteFlashRegion(handle, buffer, *size, offset, nullptr);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Writing flash region failed.\n");
  return HWX_STATUS_SUCCESS;
}

// The bytes a module update writes: the caller's at offset 0, or, at a
// later offset, the whole module as the flash holds it (or up to the end of
// the caller's bytes, when that lies further) with the caller's bytes over
// it.
HWX_STATUS MergedModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                        const UINT8* buffer, UINT32 bufferSize, HwxScopedArray<UINT8>* data,
                        UINT32* length) {
  // At offset 0 the caller's bytes are taken as they are and nothing is read from the flash. A
  // buffer of 0x400 bytes for a module of 0x1000 gives a length of 0x400, so the module's
  // remaining bytes are not part of the write.
  if (offset == 0) {
    *data = _HwxAllocateArray<UINT8>(bufferSize, __FILE__, __LINE__);
    // A null array counts as a failure only when bytes were asked for; an empty update goes on
    // with length 0.
    if (*data == nullptr && bufferSize != 0) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    if (bufferSize != 0) std::memcpy(data->get(), buffer, bufferSize);
    *length = bufferSize;
    return HWX_STATUS_SUCCESS;
  }
  UINT32 moduleSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, &moduleSize);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Error reading module size.\n");
  if (offset >= bufferSize) return Failed(1, "Error: Requested Offset is bigger than BufferSize.\n");
  // The sum is formed in 64 bits so that it cannot wrap. Offset 0x80000000 with 0x90000000 bytes
  // gives 0x110000000, which the next line rejects instead of allocating a far too small array.
  const UINT64 end = UINT64{offset} + bufferSize;
  if (end > UINT32_MAX) return 1;
  *length = std::max(moduleSize, static_cast<UINT32>(end));
  *data = _HwxAllocateArray<UINT8>(*length, __FILE__, __LINE__);
  if (*data == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // Bytes that neither the flash nor the caller supplies stay 0xFF. With a module of 0x800 bytes,
  // offset 0x900 and a buffer of 0xA00, the length is 0x1300: the flash fills 0 to 0x7FF, the
  // caller 0x900 to 0x12FF, and 0x800 to 0x8FF keep the 0xFF.
  std::fill_n(data->get(), *length, UINT8{0xFF});
  status = hwxdev::HwxReadFlashModule(handle, module, 0, data->get(), moduleSize);
  if (status != HWX_STATUS_SUCCESS) return ModuleFailed(status, "Error reading module %d.\n", module);
  // The caller's bytes are copied after the flash has been read, so they win wherever the two
  // overlap.
  std::memcpy(data->get() + offset, buffer, bufferSize);
  return HWX_STATUS_SUCCESS;
}

// Gathers the bytes, finds where the module lies, and only then writes. A failure in either of the
// first two steps therefore leaves the flash as it was.
HWX_STATUS UpdateModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                        UINT8* buffer, UINT32 bufferSize) {
  if (!hwxdev::HwxIsFlashModuleSupported(handle, module))
    return Failed(1, "Error: Flash module not supported.\n");
  if (buffer == nullptr) return 1;
  HwxScopedArray<UINT8> data;
  UINT32 length = 0;
  HWX_STATUS status = MergedModule(handle, module, offset, buffer, bufferSize, &data, &length);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 moduleOffset = 0;
  // Firmware is sent to the free area instead of to its own offset, so the free area pointer must
  // already name the wanted place when this is called; WriteProtectedImage sets it first. The
  // module passed to the write below stays kFirmware, which keeps it on the authenticated route.
  status = _HwxT126GetFlashModuleOffset(handle, module == kFirmware ? kFreeArea : module,
                                        &moduleOffset);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Could not get flash module offset.\n");
  // The write starts at the module's first byte even for a later Offset, because the merged data
  // then covers the module from byte 0.
  status = _HwxT126WriteFlashModule(handle, module, moduleOffset, data.get(), &length);
  if (status != HWX_STATUS_SUCCESS) return ModuleFailed(status, "Error writing module %d.\n", module);
  return HWX_STATUS_SUCCESS;
}

// A module of a combined image; the warning for an empty pointer, the error
// for any other failure.
HWX_STATUS SplitModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* image,
                       UINT32 imageSize, UINT8** buffer, UINT32* size) {
  // An empty pointer gets its own message but is still returned as a status. The callers decide
  // what it means, and both treat it as nothing to write.
  const HWX_STATUS status =
      _HwxT126GetModuleFromComboImage(handle, module, image, imageSize, buffer, size);
  if (status == HWX_STATUS_FLASH_REGION_EMPTY)
    HwxMaskedDebugPrint(kFlashMessages, "Warning: Empty module pointer %x\n", module);
  else if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFlashMessages, "Error: Problem getting module %x from combo image\n",
                        module);
  return status;
}

HWX_STATUS UpdateWholeModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* buffer,
                             UINT32 size) {
  // Offset 0 makes this a replacement from the module's start, without merging in what the flash
  // holds.
  const HWX_STATUS status = _HwxT126UpdateFlashModule(handle, module, 0, buffer, size);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFlashMessages, "Error: Problem updating module %x\n", module);
  return status;
}

// The option ROM of the image: written now when it fits the device's, else
// left for after the firmware has moved. *done tells whether it is done.
HWX_STATUS WriteOptionRom(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize, UINT32 flags,
                          bool* done, UINT8** rom, UINT32* romSize) {
  *done = true;
  // On this path *done stays true and the ROM pointer is left as the caller set it, so the caller
  // must not use the pointer unless *done is false.
  if ((flags & kKeepOptionRom) != 0 || !hwxdev::HwxIsFlashModuleSupported(handle, kOptionRom))
    return HWX_STATUS_SUCCESS;
  HWX_STATUS status = SplitModule(handle, kOptionRom, image, imageSize, rom, romSize);
  if (status == HWX_STATUS_FLASH_REGION_EMPTY) return HWX_STATUS_SUCCESS;
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 deviceSize = 0;
  status = hwxdev::HwxGetFlashModuleSize(handle, kOptionRom, &deviceSize);
  if (status != HWX_STATUS_SUCCESS)
    return ModuleFailed(status, "Error: Could not get module size: %x\n", kOptionRom);
  // An image ROM of 0x18000 bytes against a device module of 0x10000 does not fit. The status is
  // still success, and *rom and *romSize stay filled in for the second attempt, so the caller has
  // to look at *done as well as the status.
  if (*romSize > deviceSize) {
    *done = false;
    return HWX_STATUS_SUCCESS;
  }
  return UpdateWholeModule(handle, kOptionRom, *rom, *romSize);
}

// Where the new firmware goes: the start of the image's firmware and free
// area N when the running firmware D is not in the way, else behind both
// the running one and N + S, provided the flash holds it and the bytes its
// mDNS word asks for.
HWX_STATUS FirmwareTarget(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                          const UINT8* firmware, UINT32 size, UINT32* target, UINT32* start) {
  UINT32 running = 0;
  HWX_STATUS status = _HwxT126GetFlashModuleOffset(handle, kFirmware, &running);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Could not get flash module offset.\n");
  UINT32 imageFirmware = 0;
  UINT32 imageFreeArea = 0;
  status = _HwxT126GetFlashModuleOffsetFromBuffer(handle, kFirmware, image, imageSize,
                                                  &imageFirmware);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxT126GetFlashModuleOffsetFromBuffer(handle, kFreeArea, image, imageSize,
                                                    &imageFreeArea);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Could not get flash module offset from buffer.\n");
  *start = std::min(imageFirmware, imageFreeArea);
  // Tests whether the gap below the running firmware holds the new one. With start 0x10000,
  // running 0x90000 and size 0x80000 the gap is exactly 0x80000 and the start is taken. With the
  // firmware running at 0x10000 the gap is 0 and the place behind it is worked out below.
  if (running - *start >= size) {
    *target = *start;
    return HWX_STATUS_SUCCESS;
  }
  UINT32 runningSize = 0;
  status = _HwxT126GetFlashModuleSize(handle, kFirmware, &runningSize);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Could not get flash module size.\n");
  // The larger end wins, so the new firmware overlaps neither the running one nor the slot at the
  // start. With running and start both 0x10000 and a running size of 0x80000, a new size of
  // 0x80000 is placed at 0x90000, and a new size of 0x90000 at 0xA0000.
  const UINT64 placed = std::max(UINT64{running} + runningSize, UINT64{*start} + size);
  UINT32 flashSize = 0;
  status = hwxdev::HwxGetFlashSize(handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Could not get correct flash size\n");
  UINT16 mdns = 0xFFFF;
  // The word lies at byte 0x52, low byte first, so a firmware shorter than 0x54 bytes does not
  // contain it. Such a firmware keeps 0xFFFF, which is handled as no size given.
  if (size >= kMdnsSizeByte + 2)
    mdns = static_cast<UINT16>(firmware[kMdnsSizeByte] | firmware[kMdnsSizeByte + 1] << 8);
  UINT64 needed = placed + size;
  // Neither 0 nor 0xFFFF counts as a size. The update is not stopped by that; only the firmware
  // itself then has to fit.
  if (mdns == 0 || mdns == 0xFFFF)
    HwxMaskedDebugPrint(kFlashMessages, "mDNS size is incorrect\n");
  else
    needed += mdns;
  // The comparison is made in 64 bits before the target is narrowed. Passing it proves that placed
  // is below the 32-bit flash size, so the cast that follows loses nothing.
  if (needed > flashSize) return Failed(HWX_STATUS_FLASH_TOO_SMALL, "Flash device too small\n");
  *target = static_cast<UINT32>(placed);
  return HWX_STATUS_SUCCESS;
}

// The value must already be in the pointer's stored form: either the result of
// _HwxT126EncodePointer or a word read earlier from the same place.
HWX_STATUS WriteFreeAreaPointer(HWX_ADAPTER_HANDLE handle, UINT16 value) {
  UINT8 word = 0;
  const HWX_STATUS status = _HwxT126GetFlashModulePointer(handle, kFreeArea, &word);
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxWriteEeprom16(handle, word, value);
}

// The steps depend on their order: the option ROM if it fits, the free area pointer moved to the
// target, the firmware staged and adopted there, the pointer and size set for the next update, and
// last an option ROM that had to wait.
HWX_STATUS WriteProtectedImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                               UINT32 flags, HWX_WRITE_FLASH_CALLBACK callback) {
  _HwxReportFlashProgress(callback, 0);
  bool romDone = true;
  UINT8* rom = nullptr;
  UINT32 romSize = 0;
  HWX_STATUS status = WriteOptionRom(handle, image, imageSize, flags, &romDone, &rom, &romSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (romDone) _HwxReportFlashProgress(callback, 30);

  UINT8* firmware = nullptr;
  UINT32 size = 0;
  status = SplitModule(handle, kFirmware, image, imageSize, &firmware, &size);
  if (status == HWX_STATUS_FLASH_REGION_EMPTY) return HWX_STATUS_SUCCESS;
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 target = 0;
  UINT32 start = 0;
  status = FirmwareTarget(handle, image, imageSize, firmware, size, &target, &start);
  if (status != HWX_STATUS_SUCCESS) return status;

  HwxMaskedDebugPrint(kFlashMessages, "New FW pointer: %x\n", target);
  UINT16 freeAreaBefore = 0;
  // The old pointer is saved as the raw stored word, so the failure path below can write it back
  // without encoding it again.
  status = hwxdev::HwxReadEeprom16(handle, kHwxT126FreeAreaPointer, &freeAreaBefore);
  // The pointer has to move before the firmware is written, because UpdateModule looks up the free
  // area's offset to learn where to stage it.
  if (status == HWX_STATUS_SUCCESS)
    status = WriteFreeAreaPointer(handle, _HwxT126EncodePointer(target));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "New FPA pointer write failed.\n");
  status = UpdateWholeModule(handle, kFirmware, firmware, size);
  if (status != HWX_STATUS_SUCCESS) {
    // The free area stays where the flash has room for the next update.
    WriteFreeAreaPointer(handle, freeAreaBefore);
    return status;
  }

  // If the firmware went to the start, the free area begins behind it: target 0x10000 with size
  // 0x80000 gives 0x90000. If it went further back, the start becomes the free area again, so
  // successive updates can alternate between two places.
  const UINT32 freeArea = target != start ? start : target + size;
  HwxMaskedDebugPrint(kFlashMessages, "New FPA pointer: %x\n", freeArea);
  status = WriteFreeAreaPointer(handle, _HwxT126EncodePointer(freeArea));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Writing FPA pointer failed.\n");
  // The size is stored in units of 4 KB: 0x80000 >> 12 gives 0x80. Any remainder below 4 KB is
  // dropped.
  status = hwxdev::HwxWriteEeprom16(handle, kHwxT126FreeAreaSize, static_cast<UINT16>(size >> 12));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Writing new FPA size failed.\n");

  // The figures show which route was taken: 0, 30, 70 when the option ROM was settled first, or 0,
  // 40, 70 when it is written last. 100 is left to WriteSharedImage, which still has the NVM to
  // write.
  _HwxReportFlashProgress(callback, romDone ? 70 : 40);
  if (romDone) return HWX_STATUS_SUCCESS;
  status = UpdateWholeModule(handle, kOptionRom, rom, romSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  _HwxReportFlashProgress(callback, 70);
  return HWX_STATUS_SUCCESS;
}

// Modules first, NVM last: the protected write updates the option ROM and firmware and moves the
// free area, and the NVM image is then written with those new values in it.
HWX_STATUS WriteSharedImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                            UINT32 flags, HWX_WRITE_FLASH_CALLBACK callback) {
  HWX_STATUS status = _HwxT126WriteProtectedFlashImageEx(handle, image, imageSize, flags, callback);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT8* bank = nullptr;
  UINT32 size = 0;
  status = _HwxT126GetModuleFromComboImage(handle, kShadowRam, image, imageSize, &bank, &size);
  // An empty shadow RAM pointer ends the shared write with that status, while for the option ROM
  // and firmware the same status means there is nothing to do.
  if (status == HWX_STATUS_FLASH_REGION_EMPTY)
    return ModuleFailed(status, "Warning: Empty module pointer %x\n", kShadowRam);
  if (status != HWX_STATUS_SUCCESS)
    return ModuleFailed(status, "Error: Problem updating module %x\n", kShadowRam);
  const UINT32 words = size / 2;
  HwxScopedArray<UINT16> nvm = _HwxAllocateArray<UINT16>(words, __FILE__, __LINE__);
  if (nvm == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // The image holds its words low byte first, so the bytes 0x34 0x12 become 0x1234 whatever the
  // host's byte order.
  for (UINT32 word = 0; word < words; ++word)
    nvm[word] = static_cast<UINT16>(bank[2 * word] | bank[2 * word + 1] << 8);
  // The free area as the firmware update just left it.
  for (const UINT32 word : {kHwxT126FreeAreaPointer, kHwxT126FreeAreaSize}) {
    // The device's own words replace the image's. Otherwise the EEPROM write below would put the
    // image's free area back and undo the move, and the next firmware would be staged by an
    // outdated pointer.
    status = hwxdev::HwxReadEeprom16(handle, word, &nvm[word]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  HwxMaskedDebugPrint(kFlashMessages | HWX_DEBUG_MASK_EEPROM,
                      "Writing EEPROM portion of shared flash image.\n");
  status = hwxdev::HwxWriteEepromImage(handle, nvm.get(), words, (flags & kWriteMacAddress) != 0,
                               nullptr);
  if (status != HWX_STATUS_SUCCESS)
    return ModuleFailed(status, "Error: Problem updating module %x\n", kShadowRam);
  _HwxReportFlashProgress(callback, 100);
  return HWX_STATUS_SUCCESS;
}

// The sequencer's whole-flash erase, issued and waited for.
enum class EraseResult { kDone, kRefused, kTimedOut };

// Refused means the command was not accepted, so no erase was started by it. Timed out stands for
// every failure of the wait after an accepted command.
EraseResult SequencerErase(HWX_ADAPTER_HANDLE handle) {
  if (_HwxWriteFlswFlashCommand(handle, kEraseWholeFlash, 0) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Command not valid!\n");
    return EraseResult::kRefused;
  }
  return _HwxGetFlswFlashOperationDone(handle, nullptr) == HWX_STATUS_SUCCESS
             ? EraseResult::kDone
             : EraseResult::kTimedOut;
}

// The first try: the erase while the firmware is valid; a retry when it is
// not or the erase timed out; the bit-banged erase when the sequencer is
// not ready or refuses the command.
enum class FirstTry { kErased, kRetry, kFallback };

FirstTry FirstErase(HWX_ADAPTER_HANDLE handle) {
  // Without valid firmware neither the ready check nor an erase is tried here. The caller first
  // changes the arbiter register and then issues the command itself.
  if ((ReadRegister(handle, GORV_FWSM) & GORV_FWSM_FW_VALID) == 0) {
    HwxMaskedDebugPrint(kFlashMessages, "Firmware is corrupted!.\n");
    return FirstTry::kRetry;
  }
  // An operation still under way has to end before the erase command is issued. If it does not,
  // the sequencer is given up and the caller goes straight to bit-banging.
  if (_HwxGetFlswFlashOperationDone(handle, nullptr) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Flash not ready!\n");
    return FirstTry::kFallback;
  }
  switch (SequencerErase(handle)) {
    case EraseResult::kDone:
      HwxMaskedDebugPrint(kFlashMessages, "Flash erased successfully.\n");
      return FirstTry::kErased;
    case EraseResult::kTimedOut:
      HwxMaskedDebugPrint(kFlashMessages, "Flash erase timed out Retrying.\n");
      return FirstTry::kRetry;
    case EraseResult::kRefused:
      break;
  }
  // Reached when the command was refused. Repeating it is left out, unlike after a timeout.
  return FirstTry::kFallback;
}

}  // namespace

HWX_STATUS _HwxT126WriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT32 ModuleOffset, UINT8* Buffer, UINT32* BufferSize) {
  return Traced(WriteModule(Handle, Module, ModuleOffset, Buffer, BufferSize),
                "_HwxT126WriteFlashModule");
}

HWX_STATUS _HwxT126UpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  return Traced(UpdateModule(Handle, Module, Offset, Buffer, BufferSize),
                "_HwxT126UpdateFlashModule");
}

HWX_STATUS _HwxT126WriteProtectedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize, UINT32 Flags,
                                              HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  return WriteProtectedImage(Handle, Image, ImageSize, Flags, DisplayPercent);
}

HWX_STATUS _HwxT126WriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  return Traced(WriteSharedImage(Handle, Image, ImageSize, Flags, DisplayPercent),
                "_HwxT126WriteSharedFlashImageEx");
}

// Serves the plain image write through the wrapper below and, on a blank flash, the shared image
// slot as well. The checks all come before the erase, so a rejected call leaves the flash as it
// was.
HWX_STATUS _HwxT126WriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                     UINT32 Flags, HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxT126WriteFlashImage\n");
  UINT32 flashSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kErrorMessages, "Flash size cannot be defined\n");
    return status;
  }
  // An image smaller than the flash is accepted and written from offset 0; one byte more than the
  // flash holds is too much.
  if (Image == nullptr || ImageSize == 0 || ImageSize > flashSize) {
    HwxMaskedDebugPrint(kErrorMessages, "Flash image doesn't fit flash device\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // The image covers the place of the device's address, so the caller has to agree to overwriting
  // it by setting the flag.
  if ((Flags & kWriteMacAddress) == 0)
    return Failed(HWX_STATUS_NOT_IMPLEMENTED, "MAC address preservation not supported.\n");
  if ((Flags & kNoErase) == 0) {
    // Programming flash can only clear bits, so the old contents must go first. A caller that sets
    // kNoErase has to bring an erased flash.
    status = hwxdev::HwxEraseFlashImage(Handle);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kErrorMessages, "Flash region cannot be erased\n");
      return status;
    }
  }
  status = _HwxFlswWriteFlashData(Handle, 0, ImageSize, Image, DisplayPercent);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kErrorMessages, "Flash region cannot be written\n");
  return status;
}

// The fixed flags accept the image's own MAC address and leave kNoErase clear, so this entry
// erases before it writes.
HWX_STATUS _HwxT126WriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                   HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  return _HwxT126WriteFlashImageEx(Handle, Image, ImageSize, kWriteMacAddress, DisplayPercent);
}

// Tries up to three ways in turn: the sequencer's erase, the same again after a change to the
// arbiter register, and last the bit-banged erase. The first one that succeeds ends the call.
HWX_STATUS _HwxT126EraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kFlashMessages | HWX_DEBUG_MASK_ENTRY, "Entering _HwxT126EraseFlashmage\n");
  const FirstTry first = FirstErase(Handle);
  if (first == FirstTry::kErased) return HWX_STATUS_SUCCESS;
  if (first == FirstTry::kRetry) {
    // Only bit 19 is cleared, and the other bits are written back as read. This is done for a
    // retry, not when the sequencer was not ready or refused the command.
    hwxdev::HwxWriteMacRegister32(Handle, TAVI_ARB_DEBUG,
                                  ReadRegister(Handle, TAVI_ARB_DEBUG) & ~TAVI_ARB_DEBUG_BIT19);
    const EraseResult retry = SequencerErase(Handle);
    if (retry == EraseResult::kDone) return HWX_STATUS_SUCCESS;
    if (retry == EraseResult::kTimedOut)
      HwxMaskedDebugPrint(kFlashMessages, "Flash erase timed out.\n");
  }
  HwxMaskedDebugPrint(kFlashMessages,
                      "Erase operation failed using FLSW! Trying to erase using Bit-banging\n");
  // Reached straight from a fallback, or after a retry that was refused or timed out. Its status
  // is the final answer, so earlier sequencer failures do not show in the result.
  return _HwxTaviWithFlashLines<_HwxSerialEraseFlashImage>(Handle);
}
