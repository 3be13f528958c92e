// The 1G family's EEE, wake-up and ULT services (tavi_power.h).
#include "module0/tavi_power.h"

#include <bit>
#include <cstring>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "module0/gorv_T121_link.h"
#include "module0/gorv_T121_phy.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "os_i.h"

using namespace tavi_queues;
namespace {

// The one refusal code of this file: an unknown or read-only EEE parameter, a failed EEE status
// read, a null status pointer, a blink time of 0, and a firmware image the shared code calls a bad
// argument.
constexpr HWX_STATUS kRefused = 1;

// EEER and EEE_SU as read together.
struct EeeRegisters {
  HWX_EEE_CONTROL_REGISTER Control;
  HWX_EEE_SETUP_REGISTER Setup;
};

// A parameter's field: how it is read and, unless it is read only, written
// (the value's low bits, as many as the field has).
struct EeeField {
  UINT32 (*Get)(const EeeRegisters&);
  // Null marks a read-only field; _HwxTaviSetEeeParameter tests it before it writes either
  // register.
  void (*Set)(EeeRegisters&, UINT32);
};
// A bit-field has no address and no member pointer, so each entry carries two captureless lambdas,
// which convert to plain function pointers. Assigning to the bit-field drops the bits of value
// that do not fit.
#define EEE_FIELD(reg, name)                                                \
  EeeField {                                                                \
    [](const EeeRegisters& r) -> UINT32 { return r.reg.name; },             \
        [](EeeRegisters& r, UINT32 value) { r.reg.name = value; } \
  }
#define EEE_STATUS(name) \
  EeeField { [](const EeeRegisters& r) -> UINT32 { return r.Control.name; }, nullptr }
// By parameter, from HWX_EEE_TX_LPI_EN.
const EeeField kEeeFields[] = {
    EEE_FIELD(Control, LpiStateOnTxEnabled),
    EEE_FIELD(Control, LpiStateOnRxEnabled),
    EEE_FIELD(Control, LpiStateOnFcEnabled),
    EEE_FIELD(Control, ForceLpiOnTx),
    EEE_FIELD(Control, ForceLpiOnMac),
    EEE_STATUS(EeeSupportNegotiated),
    EEE_STATUS(LpiIsActiveOnTx),
    EEE_STATUS(LpiIsActiveOnRx),
    EEE_FIELD(Setup, MinWakeIdleTime100),
    EEE_FIELD(Setup, MinWakeIdleTime1000),
    EEE_FIELD(Setup, MinLpiWakeRequestTime),
    EEE_FIELD(Setup, StopMiiGmiiClockInLpi),
    EEE_FIELD(Setup, StopClockInLpi),
    EEE_FIELD(Setup, DelayLpiAfterLinkUp),
    EEE_FIELD(Setup, DelayLpi),
};
#undef EEE_FIELD
#undef EEE_STATUS

struct EeeDefault {
  HWX_EEE_PARAMS Parameter;
  UINT32 Value;
};
// Each entry must name a parameter with a setter in kEeeFields, or _HwxTaviSetEeeParameter refuses
// it.
constexpr EeeDefault kEeeDefaults[] = {
    {HWX_EEE_TW_MIN_1000, 60},   {HWX_EEE_TW_WAKE_MIN, 0}, {HWX_EEE_XXMII_LPI_STOP, 1},
    {HWX_EEE_LPI_CLOCK_STOP, 1}, {HWX_EEE_TX_LU_LPI_DLY, 3}, {HWX_EEE_TEEE_DLY, 2},
};

// A shift by 32 is undefined for a 32-bit value, hence the separate case. Mask(7) is 0x7F.
UINT32 Mask(UINT32 bits) { return bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1; }

// Parameters count from 1 and the table from 0: value 1 reaches the first entry and 15 the last.
// The order of kEeeFields must therefore follow the enumeration; a new parameter needs its entry
// at the matching place. Out-of-range values give null.
const EeeField* FieldOf(HWX_EEE_PARAMS parameter) {
  if (parameter == HWX_EEE_NO_PARAMETER || parameter > std::size(kEeeFields)) return nullptr;
  return &kEeeFields[parameter - 1];
}

EeeRegisters ReadEeeRegisters(HWX_ADAPTER_HANDLE handle) {
  // bit_cast compiles only while both register structures are exactly as large as the 32-bit value
  // read, so a field added past 32 bits shows up at build time.
  return {std::bit_cast<HWX_EEE_CONTROL_REGISTER>(ReadRegister(handle, GORV_EEER)),
          std::bit_cast<HWX_EEE_SETUP_REGISTER>(ReadRegister(handle, GORV_EEE_SU))};
}

// A ULT field: bits of the raw value, reversed over their width.
UINT32 UltField(UINT64 raw, UINT32 shift, UINT32 bits) {
  // Year, for example, is four bits from bit 2: if they read 0101, the reversal gives 1010, that
  // is 10.
  return _HwxBitSwap(static_cast<UINT32>(raw >> shift) & Mask(bits), bits);
}

// A location's bit 6 is its sign.
void SplitSign(UINT8& location, BOOLEAN& negative) {
  // After the reversal a location has seven bits, so 0x45 becomes 5 with negative set to TRUE. A
  // clear sign bit leaves negative as it was; the caller's structure has to arrive with FALSE
  // there.
  constexpr UINT8 kSign = 0x40;
  if ((location & kSign) == 0) return;
  location &= static_cast<UINT8>(~kSign);
  negative = TRUE;
}

constexpr UINT32 kNvmMessages = 0x840000;
// The size given to the formatter for the caller's buffer, which must hold at least this many
// characters. The longest text, "DATE:255-255-255 REV:255.255", takes 28 and its terminator.
constexpr size_t kVersionText = 30;

// Each threshold register with the caution bit of the status it arms.
struct Caution {
  UINT32 Threshold;
  UINT32 StatusBit;
};
constexpr Caution kCautionPairs[] = {{GORV_THHIGHTC, TAVI_CAUTION_HIGH},
                                     {GORV_THMIDTC, TAVI_CAUTION_MID},
                                     {GORV_THLOWTC, TAVI_CAUTION_LOW}};

constexpr UINT8 kHeaderBytes = sizeof(gorv_host_command_header);
constexpr UINT8 kClockOffCommand = 0x2F;

// The hardware semaphore held for the scope; Taken() tells whether it was
// granted.
class HwSemaphore {
 public:
  // A null hw counts as not granted, so users test Taken() alone and need no null check of their
  // own.
  explicit HwSemaphore(gorv_hw* hw)
      : hw_(hw), taken_(hw != nullptr && gorv_get_hw_semaphore_generic(hw) == GORV_OK) {}
  // Releases only what this object was granted; after a refusal the semaphore may belong to
  // another holder.
  ~HwSemaphore() {
    if (taken_) gorv_put_hw_semaphore_generic(hw_);
  }
  // A copy would release the same semaphore a second time, so copying is ruled out.
  HwSemaphore(const HwSemaphore&) = delete;
  HwSemaphore& operator=(const HwSemaphore&) = delete;
  bool Taken() const { return taken_; }

 private:
  gorv_hw* hw_;
  bool taken_;
};

// The year range, both ends included, within which _HwxTaviGetUltData accepts the decoded data as
// valid.
constexpr UINT8 kFirstValidYear = 6;
constexpr UINT8 kLastValidYear = 12;

}  // namespace

HWX_STATUS _HwxTaviGetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS Parameter,
                                   UINT32* Value) {
  // Both registers are read before the parameter is checked. On a refusal *Value stays untouched.
  const EeeRegisters registers = ReadEeeRegisters(Handle);
  const EeeField* field = FieldOf(Parameter);
  if (field == nullptr) return kRefused;
  *Value = field->Get(registers);
  return HWX_STATUS_SUCCESS;
}

// Changes one field by reading both registers, altering the copy and writing both back, so the
// other fields keep the values just read. Nothing here locks the sequence: a change made to either
// register between read and write is overwritten.
HWX_STATUS _HwxTaviSetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS Parameter,
                                   UINT32 Value) {
  EeeRegisters registers = ReadEeeRegisters(Handle);
  const EeeField* field = FieldOf(Parameter);
  if (field == nullptr || field->Set == nullptr) return kRefused;
  field->Set(registers, Value);
  // The setup register goes out before the control register, so a new timing value is in place
  // when the enables are written again.
  hwxdev::HwxWriteMacRegister32(Handle, GORV_EEE_SU, std::bit_cast<UINT32>(registers.Setup));
  hwxdev::HwxWriteMacRegister32(Handle, GORV_EEER, std::bit_cast<UINT32>(registers.Control));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetEeeParametersDefaults(HWX_ADAPTER_HANDLE Handle) {
  // Every entry costs a full read and write of both registers. The answer is that of the last
  // entry.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const EeeDefault& value : kEeeDefaults)
    status = _HwxTaviSetEeeParameter(Handle, value.Parameter, value.Value);
  return status;
}

HWX_STATUS _HwxTaviSetEeeSupport(HWX_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled) {
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  // The shared code's flag has the opposite sense: EeeSupportEnabled FALSE stores true. It is
  // stored before the routine for the MAC type is called.
  hw->dev_spec._T121.eee_disable = EeeSupportEnabled == FALSE;
  if (MacType(Handle) == HWX_MAC_TYPE_TAVI_T125)
    gorv_set_eee_t125(hw, true, true);
  else
    gorv_set_eee_t124(hw, true, true);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetEeeStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus) {
  // The answer comes from the PHY over XMDIO, not from the MAC's EEE registers. If the read fails,
  // *EeeStatus is left as it was.
  UINT16 status = 0;
  if (gorv_read_xmdio_reg(_HwxTaviSharedCode(Handle), GORV_MMD_EEE_ADV, GORV_MMD_AUTONEG,
                          &status) != GORV_OK)
    return kRefused;
  *EeeStatus = (status & TAVI_EEE_STATUS_LPI) != 0 ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters) {
  // Replaces the whole filter register: filters absent from Filters are turned off, not kept.
  return hwxdev::HwxWriteMacRegister32(Handle, TAVI_WAKE_UP_FILTER_CONTROL, Filters);
}

HWX_STATUS _HwxTaviClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle) {
  // Writes ones, not zeros, in the manner of a status register whose bits are cleared by writing 1
  // to them.
  return hwxdev::HwxWriteMacRegister32(Handle, TAVI_WAKE_UP_STATUS, 0xFFFFFFFF);
}

HWX_STATUS _HwxTaviGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status) {
  if (Status == nullptr) return kRefused;
  // *Status is written even if the read fails, so the returned status decides whether it means
  // anything.
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, TAVI_WAKE_UP_STATUS, &value);
  *Status = static_cast<HWX_WAKEUP_STATUS>(value);
  return status;
}

// Decodes the 51 low bits of a 64-bit value into adjoining fields, from Fab at bit 0 to Parity at
// bit 50. Valid and the two sign flags are only ever set to TRUE here, so the caller must hand in
// a cleared structure. If the raw value is 0 nothing is written; if the year is out of range, Raw
// and the fields are filled but Valid is not set.
HWX_STATUS _HwxTaviGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData) {
  if (MacType(Handle) < HWX_MAC_TYPE_TAVI_T121) return HWX_STATUS_NOT_IMPLEMENTED;
  // Both halves are held in 64 bits so that the shift by 32 below keeps the upper one.
  const UINT64 low = ReadRegister(Handle, TAVI_ULT_LOW);
  const UINT64 high = ReadRegister(Handle, TAVI_ULT_HIGH);
  const UINT64 raw = high << 32 | low;
  if (raw == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  UltData->Raw = raw;
  auto& ult = UltData->Ult;
  ult.Fab = static_cast<UINT8>(UltField(raw, 0, 2));
  ult.Year = static_cast<UINT8>(UltField(raw, 2, 4));
  ult.WorkWeek = static_cast<UINT8>(UltField(raw, 6, 6));
  ult.WaferLot = static_cast<UINT16>(UltField(raw, 12, 10));
  // The 14 bits are reversed as one number and split afterwards; reversing the parts separately
  // would exchange their places. A value of 0x1234 gives LotNumber 0x123 (291) and LotRun 4.
  const UINT32 lot = UltField(raw, 22, 14);
  ult.LotNumber = lot / 16;
  ult.LotRun = static_cast<UINT8>(lot & 0xF);
  ult.XLocation = static_cast<UINT8>(UltField(raw, 36, 7));
  ult.YLocation = static_cast<UINT8>(UltField(raw, 43, 7));
  ult.Parity = static_cast<UINT8>((raw >> 50) & 1);
  // Must follow the location assignments above, because it strips the sign from the stored value
  // in place.
  SplitSign(ult.XLocation, ult.XLocationNegative);
  SplitSign(ult.YLocation, ult.YLocationNegative);
  if (ult.Year < kFirstValidYear || ult.Year > kLastValidYear) return HWX_STATUS_NOT_IMPLEMENTED;
  UltData->Valid = TRUE;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Thermal.

HWX_STATUS _HwxT124ReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData) {
  HwxMaskedDebugPrint(0x10000, "Entering _HwxT124ReadThermalData");
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  // The sensors are read first, so a null ThermalData still refreshes the shared code's copy
  // before the call is turned down.
  if (gorv_get_thermal_sensor_data(hw) != GORV_OK || ThermalData == nullptr)
    return HWX_STATUS_NOT_IMPLEMENTED;
  // The bound is the caller's array; the shared code's array is indexed alongside and must have at
  // least as many sensors.
  for (size_t i = 0; i < std::size(ThermalData->sensor); ++i) {
    const gorv_thermal_diode_data& diode = hw->mac.thermal_sensor_data.sensor[i];
    ThermalData->sensor[i] = {diode.location, diode.temp, diode.caution_thresh,
                              diode.max_op_thresh};
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT124GetOverheatingMitigation(HWX_ADAPTER_HANDLE Handle,
                                            HWX_OVH_MITIGATION_TYPES* Mitigation) {
  // Answered before the semaphore is requested, so parts with other media get SUCCESS with "not
  // supported" and touch no thermal register.
  if (hwxdev::HwxGetMediaType(Handle) != HWX_MEDIA_TYPE_COPPER) {
    *Mitigation = HWX_OVH_NOT_SUPPORTED;
    return HWX_STATUS_SUCCESS;
  }
  // Held until return, so the status and the threshold registers are read under one grant. If it
  // is refused, *Mitigation stays unwritten.
  const HwSemaphore semaphore(_HwxTaviSharedCode(Handle));
  if (!semaphore.Taken()) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *Mitigation = HWX_OVH_NO_ACTION;
  // One reading serves all the tests below. Power-down outranks throttling, and throttling
  // outranks the caution bits.
  const UINT32 status = ReadRegister(Handle, GORV_THSTAT);
  if ((status & TAVI_POWER_DOWN) != 0) {
    *Mitigation = HWX_OVH_ADAPTER_POWER_DOWN;
  } else if ((status & TAVI_THROTTLE) != 0) {
    *Mitigation = HWX_OVH_LINK_THROTTLING;
  } else {
    // A caution bit counts only if its own threshold is armed; a single such pair is enough for
    // HWX_OVH_HOST_INTERRUPT.
    for (const Caution& caution : kCautionPairs)
      if ((ReadRegister(Handle, caution.Threshold) & TAVI_THRESHOLD_ARMED) != 0 &&
          (status & caution.StatusBit) != 0)
        *Mitigation = HWX_OVH_HOST_INTERRUPT;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT124CheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated) {
  // Unlike _HwxT124GetOverheatingMitigation, this takes the caution bits alone: it checks neither
  // the media type nor whether a threshold is armed.
  const HwSemaphore semaphore(_HwxTaviSharedCode(Handle));
  if (!semaphore.Taken()) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *AdapterOverheated = (ReadRegister(Handle, GORV_THSTAT) & TAVI_CAUTIONS) != 0 ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Firmware.

HWX_STATUS _HwxT124GetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer) {
  // The version is found through two pointers: word 0x51 gives an address, the word after that
  // address gives the block, and words 5 to 7 of the block hold the date and the revision. Each
  // read depends on the one before, so the first failure ends the chain.
  constexpr UINT32 kPointerWord = 0x51;
  UINT16 pointer = 0;
  UINT16 block = 0;
  UINT16 words[3] = {};
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, kPointerWord, &pointer);
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxReadEeprom16(Handle, pointer + 1u, &block);
  for (UINT32 i = 0; i < 2 && status == HWX_STATUS_SUCCESS; ++i)
    status = hwxdev::HwxReadEeprom16(Handle, block + 5u + i, &words[i]);
  // At this point nothing has been formatted, so Buffer is unchanged when the date cannot be
  // reached.
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kNvmMessages, "Failed to read EEPROM.");
    return status;
  }
  // The revision is written even when its word cannot be read: "REV:0.0".
  status = hwxdev::HwxReadEeprom16(Handle, block + 7u, &words[2]);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kNvmMessages, "Failed to read EEPROM.");
    words[2] = 0;
  }
  // Words 0x0C1F, 0x0014 and 0x0203 give "DATE:12-31-20 REV:2.3". After a failed revision read the
  // text is complete, yet the read's error is still returned.
  HwxPrintStringFormattedSafe(Buffer, kVersionText, "DATE:%d-%d-%d REV:%d.%d", words[0] >> 8,
                              words[0] & 0xFF, words[1] & 0xFF, words[2] >> 8, words[2] & 0xFF);
  return status;
}

void _HwxTaviResetFirmware(HWX_ADAPTER_HANDLE Handle) {
  // Two separate writes in this order, each replacing the whole register value and followed by its
  // own 2 ms wait. Nothing is written unless the shared code marks the ARC subsystem as valid.
  constexpr UINT32 kResetSteps[] = {0x40, 0x80};
  if (!_HwxTaviSharedCode(Handle)->mac.arc_subsystem_valid) return;
  for (const UINT32 step : kResetSteps) {
    hwxdev::HwxWriteMacRegister32(Handle, GORV_HICR, step);
    HwxDelayMilliseconds(2);
  }
}

// ---------------------------------------------------------------------------
// Host interface.

UINT8 _HwxTaviUpdateHostInterfaceChecksum(const UINT8* Bytes, UINT16 Count) {
  // The sum wraps at 256 and its negative is returned, so the bytes and their checksum together
  // add up to 0. The checksum byte itself must be 0 while this runs. The bytes 0x2F, 0, 0 give
  // 0xD1.
  UINT8 sum = 0;
  for (UINT16 i = 0; i < Count; ++i) sum = static_cast<UINT8>(sum + Bytes[i]);
  return static_cast<UINT8>(0u - sum);
}

HWX_STATUS _HwxTaviHostInterfaceCommand(HWX_ADAPTER_STRUCTURE* Adapter, UINT8 Command) {
  gorv_hw* hw = _HwxTaviSharedCode(Adapter);
  if (!hw->mac.arc_subsystem_valid) return HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE;
  // Clearing the structure sets the checksum byte and the command length to 0, which the checksum
  // below relies on, and leaves no stray stack contents in the data sent.
  HWX_HOST_COMMAND_INFO command{};
  gorv_host_command_header& header = command.command_header;
  header.command_id = Command;
  // Must come after the command id is set. With a length of 0 it covers just the header, while the
  // call below passes the whole structure.
  header.checksum = _HwxTaviUpdateHostInterfaceChecksum(reinterpret_cast<const UINT8*>(&command),
                                                       header.command_length + kHeaderBytes);
  if (gorv_host_interface_command(hw, reinterpret_cast<UINT8*>(&command), sizeof command) !=
      GORV_OK)
    return HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE;
  return HWX_STATUS_SUCCESS;
}

void _HwxTaviHostInterfaceClockOff(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The clock-off command is sent only once command 0 has gone through. Neither outcome reaches
  // the caller.
  if (_HwxTaviHostInterfaceCommand(Adapter, 0) == HWX_STATUS_SUCCESS)
    _HwxTaviHostInterfaceCommand(Adapter, kClockOffCommand);
}

HWX_STATUS _HwxT126GetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer) {
  constexpr UINT32 kVersionPointer = 0x10;
  constexpr UINT32 kSectorBytes = 4096;
  constexpr UINT32 kVersionOffset = 0x290;
  // Flash is looked for first, since the version itself lies there and the EEPROM only holds the
  // pointer to it.
  if (hwxdev::HwxGetFlashProgrammingMode(Handle) == HWX_NO_FLASH_DETECTED) {
    HwxMaskedDebugPrint(kNvmMessages, "Flash not present");
    return HWX_STATUS_NO_FLASH;
  }
  UINT16 pointer = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, kVersionPointer, &pointer);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kNvmMessages, "Error reading EEPROM");
    return status;
  }
  UINT16 version = 0;
  // The pointer's low 15 bits count 4096-byte sectors and bit 15 is dropped: 0x8002 leads to 2 *
  // 4096 + 0x290 = 0x2290. The largest pointer still gives an address within 32 bits.
  status = hwxdev::HwxReadFlash16(Handle, (pointer & 0x7FFFu) * kSectorBytes + kVersionOffset, &version);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(0x880000, "Error reading FLASH");
    return status;
  }
  HwxPrintStringFormattedSafe(Buffer, kVersionText, "REV:%d.%d", version >> 8, version & 0xFF);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// LEDs.

namespace {

constexpr UINT32 kLeds = 4;
constexpr UINT64 kMillisecondsPerSecond = 1000;

// Waits for a time that may not fit one delay call.
void WaitMilliseconds(UINT64 milliseconds) {
  constexpr UINT64 kLongest = 0xFFFFFFFF;
  // Takes off full-length delays until the rest fits 32 bits, which makes the cast below lossless.
  // A time of exactly kLongest needs no pass of the loop.
  for (; milliseconds > kLongest; milliseconds -= kLongest) HwxDelayMilliseconds(kLongest);
  HwxDelayMilliseconds(static_cast<UINT32>(milliseconds));
}

// LED i's field of an LEDCTL value set to mode; 0 leaves it.
UINT32 WithLedField(UINT32 ledctl, UINT32 led, UINT8 mode) {
  if (mode == 0) return ledctl;
  const UINT32 shift = GORV_LEDCTL_FIELD_BITS * led;
  // The LED's whole eight-bit field is replaced, including any bits in it beside the mode. The
  // shift binds tighter than the OR.
  return (ledctl & ~(0xFFu << shift)) | UINT32{mode} << shift;
}

// The LED settings word of the parts without NVM set-up
// (GORV_ID_LED_DEFAULT_JSH4LAN): nibble i tells what LED i shows in the
// first and the second blink mode (0: unchanged).
constexpr UINT8 kMode1ByNibble[16] = {0, 0, 0, 0, 0xE, 0xE, 0xE, 0xF, 0xF, 0xF};
// Read together with the table above: nibble 6 gives 0xE in the first mode and 0xF in the second,
// nibble 8 the reverse. Entries 10 to 15 are zero by initialisation, so every nibble is a valid
// index and those change nothing.
constexpr UINT8 kMode2ByNibble[16] = {0, 0, 0xE, 0xF, 0, 0xE, 0xF, 0, 0xE, 0xF};

void ApplyLedSettings(gorv_mac_info& mac, UINT32 ledctl) {
  // All three start from the same LEDCTL value, so an LED whose mode is 0 keeps its present
  // setting in both blink modes.
  mac.ledctl_default = mac.ledctl_mode1 = mac.ledctl_mode2 = ledctl;
  for (UINT32 led = 0; led < kLeds; ++led) {
    const UINT32 nibble = (GORV_ID_LED_DEFAULT_JSH4LAN >> (4 * led)) & 0xF;
    mac.ledctl_mode1 = WithLedField(mac.ledctl_mode1, led, kMode1ByNibble[nibble]);
    mac.ledctl_mode2 = WithLedField(mac.ledctl_mode2, led, kMode2ByNibble[nibble]);
  }
}

// The parts whose LED the library switches itself instead of the shared
// code's blink.
bool TogglesInSoftware(HWX_MAC_TYPE type, gorv_phy_type phy) {
  // The comparison with T111 relies on the order of the MAC type enumeration; a type inserted
  // below it would be toggled in software too.
  return type == HWX_MAC_TYPE_TAVI_T114 || type < HWX_MAC_TYPE_TAVI_T111 ||
         HwxTaviIsHubGeneration(type) || phy == gorv_phy_pqr;
}

HWX_STATUS LedStatus(GORV_STATUS status) {
  return status == GORV_OK ? HWX_STATUS_SUCCESS : HWX_STATUS_HARDWARE_FAILURE;
}

// Readies the shared code's LED modes: from the NVM where the adapter can
// reach it, else from LEDCTL and the fixed settings word.
HWX_STATUS SetUpLeds(HWX_ADAPTER_STRUCTURE* adapter, UINT32 ledctl) {
  gorv_hw* hw = _HwxTaviSharedCode(adapter);
  // _HwxTaviBlinkAdapterLed may have set this flag just before, so the choice reflects what can be
  // reached during the blink, not the caller's original flags.
  if ((adapter->InitFlags & HWX_TAVI_INIT_FLAG_NVM) == 0) {
    ApplyLedSettings(hw->mac, ledctl);
    return HWX_STATUS_SUCCESS;
  }
  UINT32 words = 0;
  hwxdev::HwxGetEepromSize(adapter, &words);
  // The LED set-up runs only after the identification succeeded; the first failure becomes the
  // answer.
  GORV_STATUS status = gorv_id_led_init(hw);
  if (status == GORV_OK) status = gorv_setup_led(hw);
  return LedStatus(status);
}

// Switches the LED off, on, off ... every blink interval until the time is
// over; the first failing switch ends it.
HWX_STATUS ToggleLed(HWX_ADAPTER_HANDLE handle, UINT64 total, UINT32 interval) {
  // interval must not be 0, or the loop would not end; the caller checks that. A total of 2500
  // with an interval of 1000 gives three switches, off, on, off, and lasts 3000 ms. The product is
  // formed in 64 bits.
  for (UINT64 n = 0; n * interval < total; ++n) {
    if (hwxdev::HwxToggleAdapterLed(handle, (n & 1) != 0 ? TRUE : FALSE) != HWX_STATUS_SUCCESS)
      return HWX_STATUS_HARDWARE_FAILURE;
    HwxDelayMilliseconds(interval);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS BlinkWithSharedCode(gorv_hw* hw, UINT64 total) {
  const GORV_STATUS blink = gorv_blink_led(hw);
  if (blink == GORV_OK) WaitMilliseconds(total);
  // Cleanup runs even when the blink could not be started, and the blink's own error takes
  // precedence over that of the cleanup.
  const GORV_STATUS cleanup = gorv_cleanup_led(hw);
  return LedStatus(blink != GORV_OK ? blink : cleanup);
}

}  // namespace

HWX_STATUS _HwxTaviBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                   UINT32 BlinkInterval) {
  // Prepares access and LED modes, blinks, then undoes the preparation. There is no early return:
  // failures travel in status so that the restoring steps at the end are reached on each path.
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  // The NVM (and on the hub chipsets the flash) is reached for the LED
  // settings only for the blink: the caller's flags come back at the end.
  const UINT32 callerFlags = adapter->InitFlags;
  // Chipset LAN parts outside the hub generation match neither branch: their NVM flag stays clear,
  // and SetUpLeds uses the fixed settings word.
  if ((callerFlags & HWX_TAVI_INIT_FLAG_NVM) == 0) {
    if (!HwxTaviIsChipsetLan(type)) {
      _HwxTaviInitNvmParams(hw);
      adapter->InitFlags |= HWX_TAVI_INIT_FLAG_NVM;
    } else if (HwxTaviIsHubGeneration(type)) {
      adapter->InitFlags |= HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;
      _HwxTaviMapAndIdFlash(adapter);
    }
  }
  if (HwxTaviIsChipsetLan(type)) hw->phy.ops.write_reg = gorv_write_phy_reg_xj;
  // Read before SetUpLeds so that the value written back at the end is the one from before the
  // blink.
  const UINT32 ledctl = HwxTaviKeepsLedctl(type) ? ReadRegister(Handle, GORV_LEDCTL) : 0;

  HWX_STATUS status = SetUpLeds(adapter, ledctl);
  // Widened before multiplying: from about 4.3 million seconds the product no longer fits 32 bits.
  const UINT64 total = UINT64{TimeInterval} * kMillisecondsPerSecond;
  if (status == HWX_STATUS_SUCCESS) {
    // Checked after the set-up, so a refused call still goes through the cleanup below.
    if (TimeInterval == 0 || BlinkInterval == 0)
      status = kRefused;
    else if (TogglesInSoftware(type, hw->phy.type))
      status = ToggleLed(Handle, total, BlinkInterval);
    else
      status = BlinkWithSharedCode(hw, total);
  }

  // Hub parts blink through ToggleLed, which does no cleanup of its own, so it is done here. Its
  // failure is reported only if nothing failed earlier.
  if (HwxTaviIsHubGeneration(type)) {
    const HWX_STATUS cleanup = LedStatus(gorv_cleanup_led(hw));
    if (status == HWX_STATUS_SUCCESS) status = cleanup;
  } else if (HwxTaviKeepsLedctl(type)) {
    hwxdev::HwxWriteMacRegister32(Handle, GORV_LEDCTL, ledctl);
  }
  adapter->InitFlags = callerFlags;
  return status;
}

namespace {

// The T125's LED routing: the multiplexer and two registers of PHY page 3
// (each restored only when it could be read).
struct LedRoute {
  UINT32 Multiplexer;
  UINT16 PhyLed[2];
  bool PhyLedSaved[2];
};
// For each PHY register the bits to keep, and in the next table the bits to set. An old value of
// 0x1234 becomes 0xBB3B in the first register and 0x1434 in the second.
constexpr UINT16 kPhyLedKeep[] = {0x00F0, 0xF8FF};
constexpr UINT16 kPhyLedSet[] = {0xBB0B, 0x0400};
constexpr UINT32 kMultiplexerBlink = 0x3210;

LedRoute RouteLedsForBlink(HWX_ADAPTER_HANDLE handle) {
  // The multiplexer's old value is taken before the write that follows; RestoreLedRoute depends on
  // it.
  LedRoute saved{ReadRegister(handle, TAVI_LED_MULTIPLEXER), {}, {}};
  hwxdev::HwxWriteMacRegister32(handle, TAVI_LED_MULTIPLEXER, kMultiplexerBlink);
  for (size_t i = 0; i < std::size(TAVI_PHY_LED_REGISTERS); ++i) {
    // A register that cannot be read is left alone: its old value would be
    // lost at the restore.
    saved.PhyLedSaved[i] =
        _HwxTaviReadPhyRegister16Ex(handle, TAVI_PHY_LED_PAGE, TAVI_PHY_LED_REGISTERS[i],
                                    &saved.PhyLed[i]) == HWX_STATUS_SUCCESS;
    if (saved.PhyLedSaved[i])
      _HwxTaviWritePhyRegister16Ex(
          handle, TAVI_PHY_LED_PAGE, TAVI_PHY_LED_REGISTERS[i],
          static_cast<UINT16>((saved.PhyLed[i] & kPhyLedKeep[i]) | kPhyLedSet[i]));
  }
  return saved;
}

void RestoreLedRoute(HWX_ADAPTER_HANDLE handle, const LedRoute& saved) {
  hwxdev::HwxWriteMacRegister32(handle, TAVI_LED_MULTIPLEXER, saved.Multiplexer);
  for (size_t i = 0; i < std::size(TAVI_PHY_LED_REGISTERS); ++i)
    if (saved.PhyLedSaved[i])
      _HwxTaviWritePhyRegister16Ex(handle, TAVI_PHY_LED_PAGE, TAVI_PHY_LED_REGISTERS[i],
                                   saved.PhyLed[i]);
}

// Step i of a cycle: LED k shows mode 0xF when bit k of i is set, else 0xE.
UINT32 CycleStep(UINT32 i) {
  // Bits 0 to 3 of i move to bits 0, 8, 16 and 24, the lowest bit of each LED's byte. Step 5 gives
  // 0x0E0F0E0F: LEDs 0 and 2 in mode 0xF. The 16 steps run through every combination of the four
  // LEDs.
  return 0x0E0E0E0E | (i & 1) | (i & 2) << 7 | (i & 4) << 14 | (i & 8) << 21;
}

}  // namespace

HWX_STATUS _HwxT124BlinkAdapterLeds(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                    UINT32 BlinkInterval) {
  constexpr UINT32 kShortestStepped = 1600;
  constexpr UINT64 kSteps = 16;
  constexpr UINT64 kT125Slowdown = 5;
  const UINT32 ledctl = ReadRegister(Handle, GORV_LEDCTL);
  // An interval of 3200 gives steps of 200 ms; anything below 1600, 0 included, gives 100 ms. The
  // step is therefore never 0, which the division by period needs.
  const UINT64 step = BlinkInterval >= kShortestStepped ? BlinkInterval / kSteps : 100;
  const UINT64 period = kSteps * step;
  // At least four periods, so a TimeInterval of 0 still blinks.
  UINT64 total = std::max<UINT64>(UINT64{TimeInterval} * kMillisecondsPerSecond, 4 * period);
  const bool t125 = MacType(Handle) == HWX_MAC_TYPE_TAVI_T125;
  LedRoute route{};
  if (t125) {
    total *= kT125Slowdown;
    route = RouteLedsForBlink(Handle);
  }
  // Rounds up to whole periods and takes one off. With 10 s and an interval of 1000, period is
  // 1600 and total 10000: 7 periods rounded up, 6 cycles run, 9.6 s on parts other than the T125.
  const UINT64 cycles = total > period ? (total + period - 1) / period - 1 : 0;
  UINT32 word = 0;
  for (UINT64 cycle = 0; cycle < cycles; ++cycle) {
    if (t125) {
      // Every LED alternately in mode 0xF and 0xE.
      word = ((word & 0xBFBFBFB1) | 0x0E) ^ 1;
      // word starts at 0, so the values written alternate between 0x0F and 0x0E, and the upper
      // three bytes stay 0. One write is a whole cycle on this part.
      hwxdev::HwxWriteMacRegister32(Handle, GORV_LEDCTL, word);
      WaitMilliseconds(kT125Slowdown * step);
      continue;
    }
    for (UINT32 i = 0; i < kSteps; ++i) {
      hwxdev::HwxWriteMacRegister32(Handle, GORV_LEDCTL, CycleStep(i));
      WaitMilliseconds(step);
    }
  }
  hwxdev::HwxWriteMacRegister32(Handle, GORV_LEDCTL, ledctl);
  if (t125) RestoreLedRoute(Handle, route);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  constexpr UINT32 kT114LedsOn = 0x00404040;
  // Comes before MacType and the shared code are used on the handle.
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The T114 is switched directly through its LEDCTL bits, leaving the register's other bits
  // alone; the other parts go through the shared code.
  if (MacType(Handle) == HWX_MAC_TYPE_TAVI_T114) {
    if (LedOn != FALSE)
      SetBits(Handle, GORV_LEDCTL, kT114LedsOn);
    else
      ClearBits(Handle, GORV_LEDCTL, kT114LedsOn);
    return HWX_STATUS_SUCCESS;
  }
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  const GORV_STATUS result = LedOn != FALSE ? gorv_led_on(hw) : gorv_led_off(hw);
  // A failed switch is reported, not passed off as done.
  return result == GORV_OK ? HWX_STATUS_SUCCESS : HWX_STATUS_HARDWARE_FAILURE;
}

// ---------------------------------------------------------------------------
// Firmware load.

namespace {

struct LoadAnswer {
  GORV_STATUS Shared;
  HWX_STATUS Answer;
};
constexpr LoadAnswer kLoadAnswers[] = {
    {GORV_OK, HWX_STATUS_SUCCESS},
    {GORV_ERR_CONFIG, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW},
    {GORV_ERR_BAD_ARGUMENT, kRefused},
};

}  // namespace

HWX_STATUS _HwxT127LoadFirmware(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
  const GORV_STATUS status = gorv_load_firmware(_HwxTaviSharedCode(Handle), Image, ImageSize);
  // Statuses missing from the table, whatever their cause, are reported as a host interface
  // command failure.
  for (const LoadAnswer& answer : kLoadAnswers)
    if (answer.Shared == status) return answer.Answer;
  return HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE;
}
