// The 10/100 family's Microwire EEPROM, bit by bit on the EEPROM control
// byte: every step is a read-modify-write of the byte, the timing unit 5 us.
#include "module1/pelo_eeprom.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxeeprom.h"
#include "hwxpoll_i.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_devices.h"
#include "module1/pelo_record.h"
#include "module1/pelo_regs.h"

namespace {

constexpr UINT32 kUnitMicroseconds = 5;
constexpr UINT32 kStandbyMicroseconds = 10;
constexpr UINT32 kDonePolls = 200000;
constexpr UINT32 kMaskEeprom = 0x800;

constexpr UINT32 kSmallWords = 64;
constexpr UINT32 kLargestWords = 256;
constexpr UINT32 kWordBits = 16;
constexpr UINT32 kMacWords = 3;

// The commands with their start bit, most significant bit first.
constexpr UINT32 kReadCommand = 0b110;
constexpr UINT32 kWriteCommand = 0b101;
constexpr UINT32 kCommandBits = 3;
struct WriteSwitch {
  UINT32 Bits;
  UINT32 Enable;
  UINT32 Disable;
};
constexpr WriteSwitch kSmallSwitch = {9, 0x130, 0x10F};
constexpr WriteSwitch kLargeSwitch = {11, 0x4C0, 0x43C};

HWX_ADAPTER_STRUCTURE* Resolve(HWX_ADAPTER_HANDLE handle) { return _HwxHandleToStructurePtr(handle); }

UINT32 SizeOf(HWX_ADAPTER_HANDLE handle) { return _HwxPeloInterface(handle)->EepromSize; }

// 6 address bits on a 64-word part, 8 on the others.
UINT32 AddressBits(UINT32 size) { return size == kSmallWords ? 6 : 8; }
const WriteSwitch& SwitchOf(UINT32 size) { return size == kSmallWords ? kSmallSwitch : kLargeSwitch; }

// ---------------------------------------------------------------------------
// The bit-level steps.

UINT8 Control(HWX_ADAPTER_HANDLE handle) { return _HwxPeloRead8(handle, PELO_EEPROM_CONTROL); }

void SetLines(HWX_ADAPTER_HANDLE handle, UINT8 set, UINT8 clear) {
  _HwxPeloWrite8(handle, PELO_EEPROM_CONTROL,
                 static_cast<UINT8>((Control(handle) & ~clear) | set));
}

void Setup(HWX_ADAPTER_HANDLE handle) {
  SetLines(handle, 0, PELO_EEPROM_SK | PELO_EEPROM_DI | PELO_EEPROM_DO);
}

void Standby(HWX_ADAPTER_HANDLE handle) {
  SetLines(handle, 0, PELO_EEPROM_CS);
  _HwxPeloDelayMicroseconds(kStandbyMicroseconds);
  SetLines(handle, PELO_EEPROM_CS, 0);
}

void Clock(HWX_ADAPTER_HANDLE handle) {
  SetLines(handle, PELO_EEPROM_SK, 0);
  _HwxPeloDelayMicroseconds(kUnitMicroseconds);
  SetLines(handle, 0, PELO_EEPROM_SK);
  _HwxPeloDelayMicroseconds(kUnitMicroseconds);
}

void Send(HWX_ADAPTER_HANDLE handle, UINT32 value, UINT32 count) {
  for (UINT32 bit = count; bit-- > 0;) {
    if ((value >> bit) & 1)
      SetLines(handle, PELO_EEPROM_DI, 0);
    else
      SetLines(handle, 0, PELO_EEPROM_DI);
    _HwxPeloDelayMicroseconds(kUnitMicroseconds);
    Clock(handle);
  }
}

// One data bit: clock high, sample, clock low.
bool ReceiveBit(HWX_ADAPTER_HANDLE handle) {
  SetLines(handle, PELO_EEPROM_SK, 0);
  _HwxPeloDelayMicroseconds(kUnitMicroseconds);
  const bool bit = (Control(handle) & PELO_EEPROM_DO) != 0;
  _HwxPeloDelayMicroseconds(kUnitMicroseconds);
  SetLines(handle, 0, PELO_EEPROM_SK);
  _HwxPeloDelayMicroseconds(kUnitMicroseconds);
  return bit;
}

void Cleanup(HWX_ADAPTER_HANDLE handle) {
  SetLines(handle, 0, PELO_EEPROM_CS | PELO_EEPROM_DI);
  Clock(handle);
}

// Stand-by, then data out polled until the part is ready again, a unit's
// wait before and after each read: false when it never was (or the card has
// left the bus).
bool WaitForDone(HWX_ADAPTER_HANDLE handle) {
  Standby(handle);
  return _HwxPollAdapter(
      handle, {kDonePolls, _HwxMicroseconds(kUnitMicroseconds), HwxPollOrder::kWaitThenRead},
      [handle] {
        const UINT8 control = Control(handle);
        _HwxPeloDelayMicroseconds(kUnitMicroseconds);
        return control;
      },
      [](UINT8 control) { return (control & PELO_EEPROM_DO) != 0; });
}

// The checks of a word operation: 1 for a handle that does not resolve,
// 0xC86A200A for an index outside a known size.
HWX_STATUS CheckWord(HWX_ADAPTER_HANDLE handle, UINT32 index) {
  if (Resolve(handle) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return index < SizeOf(handle) ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
}

// One word. The part answers the address with its dummy zero on data out;
// a data out that stays high (no part answering, a card that has left the
// bus) makes the word unknown: 0xC86A2029, and the value read is not used.
HWX_STATUS ReadWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16* value) {
  Setup(handle);
  Standby(handle);
  Send(handle, kReadCommand, kCommandBits);
  Send(handle, index, AddressBits(SizeOf(handle)));
  const bool answered = (Control(handle) & PELO_EEPROM_DO) == 0;
  UINT16 word = 0;
  for (UINT32 bit = 0; bit < kWordBits; ++bit)
    word = static_cast<UINT16>(word << 1 | (ReceiveBit(handle) ? 1 : 0));
  Cleanup(handle);
  if (!answered) return HWX_STATUS_EEPROM_READ_FAILED;
  *value = word;
  return HWX_STATUS_SUCCESS;
}

// The sum of words 0 to size - 2; the first read that fails ends it.
HWX_STATUS SumWithoutChecksum(HWX_ADAPTER_HANDLE handle, UINT16* sum) {
  *sum = 0;
  for (UINT32 word = 0; word + 1 < SizeOf(handle); ++word) {
    UINT16 value = 0;
    const HWX_STATUS status = ReadWord(handle, word, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    *sum = static_cast<UINT16>(*sum + value);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPeloGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  if (SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Setup(Handle);
  Standby(Handle);
  Send(Handle, kReadCommand, kCommandBits);
  UINT32 size = 1;
  do {
    size *= 2;
    SetLines(Handle, 0, PELO_EEPROM_DI);
    Clock(Handle);
    if (size > kLargestWords) {
      size = kLargestWords;
      break;
    }
  } while (Control(Handle) & PELO_EEPROM_DO);
  for (UINT32 bit = 0; bit < kWordBits; ++bit) ReceiveBit(Handle);
  Cleanup(Handle);
  *SizeInWords = size;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = CheckWord(Handle, WordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  return ReadWord(Handle, WordIndex, Value);
}

HWX_STATUS _HwxPeloWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  const HWX_STATUS status = CheckWord(Handle, WordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 size = SizeOf(Handle);
  const WriteSwitch& writes = SwitchOf(size);
  Setup(Handle);
  Standby(Handle);
  Send(Handle, writes.Enable, writes.Bits);
  Standby(Handle);
  bool done = WaitForDone(Handle);
  Send(Handle, kWriteCommand, kCommandBits);
  Send(Handle, WordIndex, AddressBits(size));
  Send(Handle, Data, kWordBits);
  done = WaitForDone(Handle) && done;
  Standby(Handle);
  Send(Handle, writes.Disable, writes.Bits);
  done = WaitForDone(Handle) && done;
  Cleanup(Handle);
  // A write cycle that never ended is a time-out; a word that does not read
  // back as written (a protected part, a write that did not land) did not
  // take.
  if (!done) return HWX_STATUS_TIMEOUT;
  UINT16 stored = 0;
  if (ReadWord(Handle, WordIndex, &stored) != HWX_STATUS_SUCCESS || stored != Data)
    return HWX_STATUS_EEPROM_WRITE_FAILURE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  if (Checksum == nullptr || Resolve(Handle) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (SizeOf(Handle) == 0) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  UINT16 sum = 0;
  const HWX_STATUS status = SumWithoutChecksum(Handle, &sum);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Checksum = static_cast<UINT16>(PELO_EEPROM_SUM - sum);
  return HWX_STATUS_SUCCESS;
}

// A checksum over words that could not be read would overwrite a good one
// with a wrong one: a read fault ends the update before the write.
HWX_STATUS _HwxPeloUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  UINT16 checksum = 0;
  HWX_STATUS status = _HwxPeloCalculateEepromChecksum(Handle, &checksum);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = _HwxPeloWriteEeprom16(Handle, SizeOf(Handle) - 1, checksum);
  UINT16 word0 = 0;
  _HwxPeloReadEeprom16(Handle, 0, &word0);
  return status;
}

HWX_STATUS _HwxPeloWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                    UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress,
                                    UINT16* CurrentHardwareEepromData) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  if (SizeOf(Handle) == 0) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  const UINT32 end = std::min(SizeOf(Handle), ImageSizeInWords);
  // A word that does not take ends the write before the checksum is made:
  // a checksum over a half-written image would hide the fault.
  for (UINT32 word = WriteMacAddress ? 0 : kMacWords; word < end; ++word) {
    if (CurrentHardwareEepromData != nullptr && CurrentHardwareEepromData[word] == Image[word])
      continue;
    const HWX_STATUS status = _HwxPeloWriteEeprom16(Handle, word, Image[word]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
}

HWX_STATUS _HwxPeloReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 word = 0; word < kMacWords; ++word) {
    UINT16 value = 0;
    hwxdev::HwxReadEeprom16(Handle, word, &value);
    HwxMaskedDebugPrint(kMaskEeprom, "%d) offset = %d, EepromWord = %04X\n", word, word, value);
    MacAddress[2 * word] = static_cast<UINT8>(value);
    MacAddress[2 * word + 1] = static_cast<UINT8>(value >> 8);
  }
  HwxMaskedDebugPrint(
      kMaskEeprom, "_HwxPeloReadAdapterMacAddress: MacAddress = %02X-%02X-%02X-%02X-%02X-%02X\n",
      MacAddress[0], MacAddress[1], MacAddress[2], MacAddress[3], MacAddress[4], MacAddress[5]);
  return HWX_STATUS_SUCCESS;
}

HWX_ASF_SUPPORT _HwxPeloGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16*, UINT32) {
  const HWX_ADAPTER_STRUCTURE* adapter = Resolve(Handle);
  PELO_JSH_LOOKUP_TABLE_ENTRY row{};
  if (adapter == nullptr || !_HwxPeloLookupDeviceIdInfo(adapter->VendorInfo.Device, &row))
    return HWX_ASF_NOT_SUPPORTED;
  return row.JshVersion >= PELO_FIRST_ASF_GENERATION ? HWX_ASF1_SUPPORTED : HWX_ASF_NOT_SUPPORTED;
}

BOOLEAN _HwxPeloGetAsfEepromEnabled(HWX_ADAPTER_HANDLE Handle) {
  UINT16 word = 0;
  if (hwxdev::HwxReadEeprom16(Handle, PELO_MANAGEABILITY_WORD, &word) != HWX_STATUS_SUCCESS) return FALSE;
  const UINT32 state = word & (PELO_MANAGEABILITY_VALID | PELO_MANAGEABILITY_DISABLED);
  return state == PELO_MANAGEABILITY_VALID ? TRUE : FALSE;
}

HWX_STATUS _HwxPeloEvaluateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN Update) {
  if (_HwxPeloGetAsfEepromSupport(Handle, Image, ImageSize) == HWX_ASF_NOT_SUPPORTED)
    return HWX_STATUS_SUCCESS;
  return _HwxEvaluateEepromAsf1Crc(Handle, Image, ImageSize, PELO_ASF_CRC_WORD,
                                   PELO_ASF_START_BYTE, Update);
}

HWX_STATUS _HwxPeloGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  if (Handle == nullptr || Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_NOT_IMPLEMENTED;
}
