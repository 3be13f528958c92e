// Parallel (JEDEC-command) flash parts behind the flash window: the
// identification command and the size table, the chip erase in its two
// command sets, and the three programming methods. The part is reached only
// through the device API's byte slots and write-enable slots, so a family
// decides which accessors carry the commands.
#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kMaskIdentify = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;

// The command cycles of the JEDEC command set.
constexpr UINT32 kUnlockAddress1 = 0x5555;
constexpr UINT32 kUnlockAddress2 = 0x2AAA;
constexpr UINT8 kUnlockData1 = 0xAA;
constexpr UINT8 kUnlockData2 = 0x55;
constexpr UINT32 kCommandAddress = kUnlockAddress1;
constexpr UINT8 kIdentify = 0x90;
constexpr UINT8 kExitIdentify = 0xF0;
constexpr UINT8 kProgramByte = 0xA0;
constexpr UINT8 kEraseSetup = 0x80;
constexpr UINT8 kChipErase = 0x10;
// The other command set, written at offset 0 but for the data and verify
// cycles.
constexpr UINT8 kProgramSetup = 0x40;
constexpr UINT8 kProgramVerify = 0xC0;
constexpr UINT8 kEraseCommand = 0x20;
constexpr UINT8 kEraseVerify = 0xA0;

constexpr UINT8 kErased = 0xFF;
constexpr UINT8 kToggleBit = 0x40;  // bit 6 toggles on every read while the part is busy
constexpr UINT32 kDefaultPageBytes = 128;

constexpr UINT32 kIdentifyMicroseconds = 10;
constexpr UINT32 kTogglePairs = 1000;
constexpr UINT32 kTogglePairMicroseconds = 10;
constexpr UINT32 kSixByteErasePolls = 100000;
constexpr UINT32 kSixByteErasePollMicroseconds = 50;
constexpr UINT32 kTwoByteEraseAttempts = 10;
constexpr UINT32 kTwoByteEraseMilliseconds = 20;
constexpr UINT32 kEraseVerifyMicroseconds = 10;
constexpr UINT32 kProgramAttempts = 25;
constexpr UINT32 kProgramMicroseconds = 20;
constexpr UINT32 kVerifyMicroseconds = 10;
constexpr UINT32 kPollMicroseconds = 50;
constexpr UINT32 kToggleWaits = 200;
constexpr UINT32 kPageToggleWaits = 100;
constexpr UINT32 kPageLoadMicroseconds = 10;
constexpr UINT32 kPageComparePasses = 10;
constexpr UINT32 kProgressEveryBytes = 1024;

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// A byte of the part; a failed read gives the status in *status.
UINT8 ReadByte(HWX_ADAPTER_HANDLE handle, UINT32 offset, HWX_STATUS* status = nullptr) {
  UINT8 value = 0;
  const HWX_STATUS read = hwxdev::HwxReadFlash8(handle, offset, &value);
  if (status != nullptr) *status = read;
  return value;
}

void WriteByte(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8 value) {
  hwxdev::HwxWriteFlash8(handle, offset, value);
}

void Unlock(HWX_ADAPTER_HANDLE handle) {
  WriteByte(handle, kUnlockAddress1, kUnlockData1);
  WriteByte(handle, kUnlockAddress2, kUnlockData2);
}

// An unlocked command.
void Command(HWX_ADAPTER_HANDLE handle, UINT8 command) {
  Unlock(handle);
  WriteByte(handle, kCommandAddress, command);
}

// Progress of the byte methods at every 1,024th byte.
void Progress(HWX_WRITE_FLASH_CALLBACK callback, UINT32 offset, UINT32 length) {
  if (offset % kProgressEveryBytes == 0)
    _HwxReportFlashProgress(callback, UINT64{offset} * 100 / length);
}

// The first byte below UsableFlashSize that does not read erased: its
// offset and contents, or nothing when the part is blank.
struct Unerased {
  bool found;
  UINT32 offset;
  UINT8 value;
};
Unerased FindUnerased(HWX_ADAPTER_HANDLE handle) {
  const UINT32 size = handle->FlashInfo.UsableFlashSize;
  for (UINT32 offset = 0; offset < size; ++offset) {
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    const UINT8 value = ReadByte(handle, offset, &status);
    if (status != HWX_STATUS_SUCCESS || value != kErased) return {true, offset, value};
  }
  return {false, 0, kErased};
}

// What the toggle bit showed over up to 1,000 pairs of reads of byte 0, 10 us
// apart: the part stopped toggling, went on, or left the bus (a pair of all
// ones that the vendor ID confirms; on a present part such a pair shows no
// toggle).
enum class Toggle { kStopped, kRunning, kGone };
Toggle WatchToggleBit(HWX_ADAPTER_HANDLE handle) {
  UINT16 last = 0;
  const bool stopped = _HwxPollAdapter(
      handle, {kTogglePairs, _HwxMicroseconds(0), HwxPollOrder::kBackToBack},
      [handle] {
        const UINT8 first = ReadByte(handle, 0);
        HwxDelayMicroseconds(kTogglePairMicroseconds);
        return static_cast<UINT16>(first << 8 | ReadByte(handle, 0));
      },
      [](UINT16 pair) { return ((pair >> 8 ^ pair) & kToggleBit) == 0; }, &last);
  if (stopped) return Toggle::kStopped;
  return _HwxIsAllOnes(last) ? Toggle::kGone : Toggle::kRunning;
}

// Waits for the toggle bit up to tries times, each try after a pause of
// pause microseconds (none when pause is 0); a part that left the bus ends
// the wait at once.
bool ToggleStops(HWX_ADAPTER_HANDLE handle, UINT32 tries, UINT32 pause) {
  const HwxPollOrder order = pause != 0 ? HwxPollOrder::kWaitThenRead : HwxPollOrder::kBackToBack;
  Toggle last = Toggle::kRunning;
  _HwxPollUntil(
      {tries, _HwxMicroseconds(pause), order}, [handle] { return WatchToggleBit(handle); },
      [](Toggle toggle) { return toggle != Toggle::kRunning; }, &last);
  return last == Toggle::kStopped;
}

bool PageMatches(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 page, UINT32 count) {
  for (UINT32 pass = 0; pass < kPageComparePasses; ++pass) {
    bool same = true;
    for (UINT32 k = 0; k < count && same; ++k) {
      HWX_STATUS status = HWX_STATUS_SUCCESS;
      same = ReadByte(handle, page + k, &status) == image[page + k] && status == HWX_STATUS_SUCCESS;
    }
    if (same) return true;
  }
  return false;
}

UINT32 PageBytes(UINT16 id) {
  const HwxParallelFlashPart* part = _HwxFindParallelFlashPart(id);
  return part != nullptr && part->PageBytes != 0 ? part->PageBytes : kDefaultPageBytes;
}

}  // namespace

const HwxParallelFlashPart* _HwxFindParallelFlashPart(UINT16 id) {
  const auto found = std::find_if(kHwxParallelFlashParts.begin(), kHwxParallelFlashParts.end(),
                                  [id](const HwxParallelFlashPart& part) { return part.Id == id; });
  return found == kHwxParallelFlashParts.end() ? nullptr : &*found;
}

UINT32 _HwxGetFlashSizeById(UINT16 id) {
  const auto found = std::find_if(kHwxParallelFlashSizes.begin(), kHwxParallelFlashSizes.end(),
                                  [id](const HwxParallelFlashSize& size) { return size.Id == id; });
  if (found != kHwxParallelFlashSizes.end()) return found->Bytes;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash ID 0x%04x not recognized\n", id);
  return 0;
}

HWX_STATUS _HwxGetFlashIdAndSize(HWX_ADAPTER_HANDLE handle, UINT32* size, UINT16* id) {
  HwxMaskedDebugPrint(kMaskIdentify,
                      "Entering _HwxGetFlashIdAndSize - Issuing Parallel Flash ID Command\n");
  if (size == nullptr || id == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  hwxdev::HwxFlashWriteEnable(handle);
  Command(handle, kIdentify);
  HwxDelayMicroseconds(kIdentifyMicroseconds);
  const UINT8 maker = ReadByte(handle, 0);
  const UINT8 device = ReadByte(handle, 1);
  *id = static_cast<UINT16>(maker << 8 | device);
  Command(handle, kExitIdentify);
  HwxDelayMicroseconds(kIdentifyMicroseconds);
  hwxdev::HwxFlashWriteDisable(handle);
  *size = _HwxGetFlashSizeById(*id);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxCheckFlashFilled(HWX_ADAPTER_HANDLE handle) {
  if (!IsValid(handle)) return TRUE;  // so that no erase is skipped
  return FindUnerased(handle).found ? TRUE : FALSE;
}

// A part that left the bus fails the wait as one that never stops toggling.
HWX_STATUS _HwxFlashWaitBit6Toggle(HWX_ADAPTER_STRUCTURE* adapter) {
  return WatchToggleBit(adapter) == Toggle::kStopped ? HWX_STATUS_SUCCESS
                                                     : HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS HwxGenericEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (!_HwxCheckFlashFilled(Handle)) return HWX_STATUS_SUCCESS;
  const HwxParallelFlashPart* part = _HwxFindParallelFlashPart(Handle->FlashInfo.FlashId);
  if (part != nullptr && part->Method == HwxParallelProgramming::kVerifyCommand)
    return _HwxTwoByteCommandErase(Handle);
  return _HwxSixByteCommandErase(Handle);
}

HWX_STATUS _HwxSixByteCommandErase(HWX_ADAPTER_HANDLE handle) {
  hwxdev::HwxFlashWriteEnable(handle);
  Command(handle, kEraseSetup);
  Command(handle, kChipErase);
  const bool stopped = ToggleStops(handle, kSixByteErasePolls, kSixByteErasePollMicroseconds);
  hwxdev::HwxFlashWriteDisable(handle);
  if (stopped) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Flash polling didnt work. Checking flash manually\n");
  const Unerased left = FindUnerased(handle);
  if (!left.found) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Byte %d did not erase. Contains: %02x\n",
                      static_cast<int>(left.offset), left.value);
  return HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS _HwxTwoByteCommandErase(HWX_ADAPTER_HANDLE handle) {
  const UINT32 size = handle->FlashInfo.UsableFlashSize;
  hwxdev::HwxFlashWriteEnable(handle);
  // A whole-operation retry: each attempt erases and verifies the whole part again.
  for (UINT32 attempt = 0; attempt < kTwoByteEraseAttempts; ++attempt) {
    WriteByte(handle, 0, kEraseCommand);
    WriteByte(handle, 0, kEraseCommand);
    HwxDelayMilliseconds(kTwoByteEraseMilliseconds);
    bool verified = true;
    for (UINT32 offset = 0; offset < size && verified; ++offset) {
      WriteByte(handle, offset, kEraseVerify);
      HwxDelayMicroseconds(kEraseVerifyMicroseconds);
      verified = ReadByte(handle, offset) == kErased;
    }
    if (verified) {
      hwxdev::HwxFlashWriteDisable(handle);
      return HWX_STATUS_SUCCESS;
    }
  }
  hwxdev::HwxFlashWriteDisable(handle);
  return HWX_STATUS_IO_FAILURE;
}

HWX_STATUS _HwxNonPollingFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image,
                                         UINT32 length, HWX_WRITE_FLASH_CALLBACK callback) {
  for (UINT32 i = 0; i < length; ++i) {
    Progress(callback, i, length);
    // Each attempt programs the byte and reads it back in verify mode.
    const bool programmed = _HwxPollAdapter(
        handle, {kProgramAttempts, _HwxMicroseconds(0), HwxPollOrder::kBackToBack},
        [&] {
          WriteByte(handle, 0, kProgramSetup);
          WriteByte(handle, i, image[i]);
          HwxDelayMicroseconds(kProgramMicroseconds);
          WriteByte(handle, 0, kProgramVerify);
          HwxDelayMicroseconds(kVerifyMicroseconds);
          return ReadByte(handle, i);
        },
        [&](UINT8 value) { return value == image[i]; });
    if (!programmed) return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPollingFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                      HWX_WRITE_FLASH_CALLBACK callback) {
  for (UINT32 i = 0; i < length; ++i) {
    if (image[i] == kErased) continue;  // an erased part holds it already
    Progress(callback, i, length);
    Command(handle, kProgramByte);
    WriteByte(handle, i, image[i]);
    ToggleStops(handle, kToggleWaits, kPollMicroseconds);
    const bool programmed = _HwxPollAdapter(
        handle, {kProgramAttempts, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kWaitBetween},
        [&] { return ReadByte(handle, i); }, [&](UINT8 value) { return value == image[i]; });
    if (!programmed) {
      ReadByte(handle, 0);
      return HWX_STATUS_FLASH_WRITE_FAILED;
    }
  }
  _HwxReportFlashProgress(callback, 100);
  ReadByte(handle, 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPageFlashWriteImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                   HWX_WRITE_FLASH_CALLBACK callback) {
  const UINT32 pageBytes = PageBytes(handle->FlashInfo.FlashId);
  UINT64 done = 0;  // 100 x the bytes of the pages begun
  for (UINT32 page = 0; page < length; page += pageBytes) {
    done += UINT64{100} * pageBytes;
    if (page % kProgressEveryBytes == 0) _HwxReportFlashProgress(callback, done / length);
    const UINT32 count = std::min(pageBytes, length - page);
    Command(handle, kProgramByte);
    HwxDelayMicroseconds(kPageLoadMicroseconds);
    for (UINT32 k = 0; k < count; ++k) WriteByte(handle, page + k, image[page + k]);
    HwxDelayMicroseconds(kPollMicroseconds);
    ToggleStops(handle, kPageToggleWaits, 0);
    if (!PageMatches(handle, image, page, count)) return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}
