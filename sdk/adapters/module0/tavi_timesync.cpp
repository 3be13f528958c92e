// The 1G family's time synchronisation (tavi_timesync.h).
#include "module0/tavi_timesync.h"

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "timesync_i.h"

using namespace tavi_queues;
namespace {

// The low half, 0x88F7, is the EtherType of PTP over Ethernet.
constexpr UINT32 kPtpEtherTypeFilter = 0xC40088F7;
constexpr UINT32 kPtpMessageTypes = 0x000088F7;
constexpr UINT32 kPtpMessageTypesMaster = 0x010088F7;
constexpr UINT64 kLowWord = 0xFFFFFFFF;
// Steps larger than this go through the system time on the single-port parts.
constexpr UINT64 kLargestSingleStep = 999999900;
// Checks in a row without a transmit stamp that T122 over internal SerDes
// forgives.
constexpr UINT32 kErratumChecks = 100;

// The older parts' 16 ns base. The timer setup divides it by the wanted resolution to get the
// increment.
constexpr HWX_TIMESYNC_PERIOD kOlderBase = {16, HWX_TIMESYNC_NANO_SECONDS};
// The newer parts' base is the one resolution they use; their setup corrects any other request to
// it.
constexpr HWX_TIMESYNC_PERIOD kNewerBase = {1, HWX_TIMESYNC_NANO_SECONDS};

using StampRegisters = HWX_TIMESYNC_STAMP_REGISTERS;
constexpr StampRegisters kTxStamp = {TAVI_TX_CONTROL, TAVI_TX_STAMP_LOW, TAVI_TX_STAMP_HIGH};
constexpr StampRegisters kRxStamp = {TAVI_RX_CONTROL, TAVI_RX_STAMP_LOW, TAVI_RX_STAMP_HIGH};

// Consecutive checks that found no transmit stamp under the T122 erratum.
UINT32 NoTimeStampCounter = 0;

void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, reg, value);
}

// Relies on the order of the MAC type values: T123 and everything after it count as newer, so a
// new type's place in that order decides which code it gets.
bool IsNewer(HWX_ADAPTER_HANDLE handle) { return MacType(handle) >= HWX_MAC_TYPE_TAVI_T123; }

bool HasTimesync(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T114 || type == HWX_MAC_TYPE_TAVI_JSH6 ||
         type == HWX_MAC_TYPE_TAVI_T122 || type >= HWX_MAC_TYPE_TAVI_T123;
}

// The stamp's high then low word: whether both are 0.
bool StampIsZero(HWX_ADAPTER_HANDLE handle, const StampRegisters& stamp) {
  // Both words are read before either is compared, so the low register is read even when the high
  // one already shows a stamp.
  const UINT32 high = ReadRegister(handle, stamp.High);
  const UINT32 low = ReadRegister(handle, stamp.Low);
  return high == 0 && low == 0;
}

bool UnderErratum(HWX_ADAPTER_HANDLE handle) {
  return MacType(handle) == HWX_MAC_TYPE_TAVI_T122 &&
         _HwxTaviSharedCode(handle)->phy.media_type == gorv_media_type_internal_serdes;
}

// Any failure that goes through here starts the erratum count afresh, so only an unbroken run of
// forgiven checks can reach the limit.
HWX_STATUS FailCheck() {
  NoTimeStampCounter = 0;
  return HWX_STATUS_REGISTER_TEST_FAILED;
}

void Print(const CHAR* format, UINT32 first, UINT32 second = 0) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, format, first, second);
}

// The PTP classification: the EtherType filter on T122 and the newer
// generation, the message-type register (twice on T114) before.
void ClassifyPtp(HWX_ADAPTER_HANDLE handle, HWX_TIMESYNC_MODE mode) {
  const bool master = mode == HWX_TIMESYNC_MASTER;
  const HWX_MAC_TYPE type = MacType(handle);
  if (type == HWX_MAC_TYPE_TAVI_T122 || type >= HWX_MAC_TYPE_TAVI_T123) {
    Write(handle, TAVI_ETHER_TYPE_FILTER, kPtpEtherTypeFilter);
    Write(handle, TAVI_RX_TIMESYNC_CONFIGURATION, master ? TAVI_RX_TIMESYNC_MASTER : 0);
    return;
  }
  // The two values differ only in bit 24, which is set for a master.
  const UINT32 types = master ? kPtpMessageTypesMaster : kPtpMessageTypes;
  Write(handle, TAVI_RX_MESSAGE_TYPES, types);
  if (type == HWX_MAC_TYPE_TAVI_T114) Write(handle, TAVI_RX_MESSAGE_TYPES, types);
}

// Works from the adapter's TimesyncInfo, so the resolution, the clock pin choice and the mode must
// be stored there before this is called.
void EnableStamping(HWX_ADAPTER_HANDLE handle) {
  const HWX_TIMESYNC_INFO& info = Adapter(handle)->TimesyncInfo;
  Write(handle, TAVI_TX_CONTROL, TAVI_STAMP_ENABLED);
  Write(handle, TAVI_RX_CONTROL, TAVI_STAMP_ENABLED);
  const HWX_MAC_TYPE type = MacType(handle);
  if (IsNewer(handle)) {
    _HwxT123TimesyncSetupSystemTimer(handle, info.SystemTimerResolution);
    _HwxTaviTimesyncSetupTargetTimeClock(handle, info.EnableSdpClock);
  } else {
    _HwxTaviTimesyncSetupSystemTimer(handle, info.SystemTimerResolution);
    // Among the older parts, those below T122 get the timer but no target time clock.
    if (type >= HWX_MAC_TYPE_TAVI_T122)
      _HwxTaviTimesyncSetupTargetTimeClock(handle, info.EnableSdpClock);
  }
  ClassifyPtp(handle, info.Mode);
  // No stale stamp stays latched.
  for (const UINT32 reg : {TAVI_RX_STAMP_HIGH, TAVI_TX_STAMP_HIGH, TAVI_RX_ATTRIBUTES_HIGH,
                           TAVI_TX_CONTROL, TAVI_RX_CONTROL, TAVI_RX_CONTROL})
    ReadRegister(handle, reg);
}

// Stamping is switched off before the high words are read, so no new stamp can be latched after
// that read has released the old one.
void DisableStamping(HWX_ADAPTER_HANDLE handle) {
  ClearBits(handle, TAVI_TX_CONTROL, TAVI_STAMP_ENABLED);
  ClearBits(handle, TAVI_RX_CONTROL, TAVI_STAMP_ENABLED);
  ReadRegister(handle, TAVI_RX_STAMP_HIGH);
  ReadRegister(handle, TAVI_TX_STAMP_HIGH);
}

}  // namespace

// ---------------------------------------------------------------------------
// System time and stamps.

HWX_STATUS _HwxTaviTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime) {
  // The newer generation latches the time on a read of its residue.
  if (IsNewer(Handle)) ReadRegister(Handle, TAVI_SYSTEM_TIME_RESIDUE);
  // Low is read before high, and on the newer parts both come after the residue read that latches
  // them. Reading the halves from different moments could pair an old high word with a new low
  // one.
  const UINT32 low = ReadRegister(Handle, TAVI_SYSTEM_TIME_LOW);
  const UINT32 high = ReadRegister(Handle, TAVI_SYSTEM_TIME_HIGH);
  *SystemTime = UINT64{high} << 32 | low;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviTimesyncSetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64 SystemTime) {
  // The hold bit is set while the two halves are written, so the time does not run on between
  // them. The register's earlier value goes back at the end, so a hold that was already set stays
  // set.
  const UINT32 auxiliary = ReadRegister(Handle, TAVI_AUXILIARY_CONTROL);
  Write(Handle, TAVI_AUXILIARY_CONTROL, auxiliary | TAVI_AUX_HOLD_TIME);
  Write(Handle, TAVI_SYSTEM_TIME_LOW, static_cast<UINT32>(SystemTime & kLowWord));
  Write(Handle, TAVI_SYSTEM_TIME_HIGH, static_cast<UINT32>(SystemTime >> 32));
  Write(Handle, TAVI_AUXILIARY_CONTROL, auxiliary);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxTimesyncReadLatchedStamp(Handle, kTxStamp, Timestamp);
}
HWX_STATUS _HwxTaviTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxTimesyncReadLatchedStamp(Handle, kRxStamp, Timestamp);
}
// Clearing uses the same helper as getting the stamp, only without a destination, so a change to
// that read affects both.
HWX_STATUS _HwxTaviTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTimesyncReadLatchedStamp(Handle, kTxStamp, nullptr);
}
HWX_STATUS _HwxTaviTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTimesyncReadLatchedStamp(Handle, kRxStamp, nullptr);
}

// The sequence ID is the upper half of the register: 0x1234ABCD gives 0x1234.
HWX_STATUS _HwxTaviTimesyncGetRxSequenceId(HWX_ADAPTER_HANDLE Handle, UINT16* SequenceId) {
  *SequenceId = static_cast<UINT16>(ReadRegister(Handle, TAVI_RX_ATTRIBUTES_HIGH) >> 16);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Resolution, rate and offset.

HWX_STATUS _HwxTaviTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution) {
  HWX_TIMESYNC_PERIOD base = kOlderBase;
  // A resolution too coarse to share a unit with the base is coarser than
  // it: both stay as they were and the base is taken.
  const bool shared = _HwxTimesyncConvertPeriod(&Resolution, &base) == HWX_STATUS_SUCCESS;
  // A resolution of 0 is turned away before the division, and one coarser than the base would
  // divide to 0, which would stop the timer.
  if (shared && Resolution.Value != 0 && base.Value >= Resolution.Value) {
    // With a resolution of 1 fs the 16 ns base converts to 16,000,000 fs, so the increment written
    // is 16,000,000.
    Write(Handle, TAVI_INCREMENT,
          TAVI_INCREMENT_PERIOD1 | static_cast<UINT32>(base.Value / Resolution.Value));
    return HWX_STATUS_SUCCESS;
  }
  // The stored resolution is replaced by the base, so that readers of TimesyncInfo see what the
  // timer really counts in; an increment of 1 then stands for one base period.
  Adapter(Handle)->TimesyncInfo.SystemTimerResolution = base;
  Write(Handle, TAVI_INCREMENT, TAVI_INCREMENT_PERIOD1 | 1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT123TimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution) {
  HWX_TIMESYNC_PERIOD base = kNewerBase;
  // A failed conversion puts the plain 1 ns base back before the comparison below, so the stored
  // resolution can only become a valid one.
  if (_HwxTimesyncConvertPeriod(&Resolution, &base) != HWX_STATUS_SUCCESS) base = kNewerBase;
  if (Resolution.Value != base.Value || Resolution.Unit != base.Unit)
    Adapter(Handle)->TimesyncInfo.SystemTimerResolution = base;
  // On these parts the register holds a signed rate correction instead of the increment, so 0
  // means the clock runs uncorrected.
  Write(Handle, TAVI_INCREMENT, 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment) {
  // Without elapsed time there is no rate to work out, and the division below needs a divisor that
  // is not 0.
  if (TimeLapsed == 0) return HWX_STATUS_SUCCESS;
  const UINT32 increment = ReadRegister(Handle, TAVI_INCREMENT) & TAVI_INCREMENT_FIELD;
  // 128 bits: a large adjustment times the increment passes 64.
  const unsigned __int128 change =
      static_cast<unsigned __int128>(_HwxTimesyncMagnitude(Adjustment)) * increment / TimeLapsed;
  // The error's share of the elapsed time is applied to the increment. At 16,000,000, an
  // adjustment of +1000 over 1,000,000,000 gives a change of 16 and a new increment of 16,000,016;
  // with -1000 it is 15,999,984.
  __int128 trimmed = Adjustment > 0 ? static_cast<__int128>(increment) + change
                                    : static_cast<__int128>(increment) - change;
  UINT32 value = TAVI_INCREMENT_PERIOD1 | static_cast<UINT32>(trimmed);
  // The result is kept between 1 and the field's maximum. An increment of 0 would stop the clock,
  // and a larger one would spill into the period bits.
  if (trimmed <= 0)
    value = TAVI_INCREMENT_PERIOD1 | 1;
  else if (trimmed > TAVI_INCREMENT_FIELD)
    value = TAVI_INCREMENT_PERIOD1 | TAVI_INCREMENT_FIELD;
  Write(Handle, TAVI_INCREMENT, value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT123TimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment) {
  if (TimeLapsed == 0) return 1;
  const UINT32 raw = ReadRegister(Handle, TAVI_INCREMENT);
  // The register holds sign and magnitude, so it is turned into an ordinary signed number before
  // the new correction is added to the one in force.
  const INT64 magnitude = raw & TAVI_SIGN_MAGNITUDE_FIELD;
  const INT64 current = (raw & TAVI_ADJUST_NEGATIVE) != 0 ? -magnitude : magnitude;
  // 128 bits: the adjustment scaled by 2^35 passes 64 from 2^28 on.
  const __int128 scaled = static_cast<__int128>(Adjustment) * (__int128{1} << 35) /
                          static_cast<__int128>(TimeLapsed);
  // The correction is a fraction in units of 2^-35: +1 over 1,000,000 scales to 34,359, and that
  // is added to what was there.
  const auto value = static_cast<INT32>(static_cast<UINT32>(current + scaled));
  // Back to sign and magnitude: -34,359 is written as 34,359 with the negative bit set.
  const UINT32 written = value < 0 ? (UINT32{0} - static_cast<UINT32>(value)) | TAVI_ADJUST_NEGATIVE
                                   : static_cast<UINT32>(value) & TAVI_SIGN_MAGNITUDE_FIELD;
  return hwxdev::HwxWriteMacRegister32(Handle, TAVI_INCREMENT, written);
}

HWX_STATUS _HwxTaviTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
  const UINT64 step = _HwxTimesyncMagnitude(TimeAdjustment);
  Write(Handle, TAVI_ADJUST_LOW, static_cast<UINT32>(step & kLowWord));
  // The sign sits in the top bit of the high word, so that bit is cleared from the magnitude
  // before the sign is put in.
  const UINT32 high = static_cast<UINT32>(step >> 32) & ~TAVI_ADJUST_NEGATIVE;
  Write(Handle, TAVI_ADJUST_HIGH, high | (TimeAdjustment < 0 ? TAVI_ADJUST_NEGATIVE : 0));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT126TimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
  const UINT64 step = _HwxTimesyncMagnitude(TimeAdjustment);
  if (step > kLargestSingleStep) {
    UINT64 time = 0;
    hwxdev::HwxTimesyncGetSystemTime(Handle, &time);
    // Adding the negative step as an unsigned number wraps to a subtraction: at 5,000,000,000 a
    // step of -2,000,000,000 gives 3,000,000,000.
    return _HwxTaviTimesyncSetSystemTime(Handle, time + static_cast<UINT64>(TimeAdjustment));
  }
  const UINT32 value = static_cast<UINT32>(step) & TAVI_SINGLE_STEP_FIELD;
  // A single register holds both step and sign here. A step of 0 writes nothing.
  if (TimeAdjustment < 0)
    Write(Handle, TAVI_ADJUST_LOW, value | TAVI_ADJUST_NEGATIVE);
  else if (value != 0)
    Write(Handle, TAVI_ADJUST_LOW, value);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The target time and the clock pin.

HWX_STATUS _HwxTaviTimesyncSetupTargetTimeClock(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable == FALSE) {
    Write(Handle, TAVI_PIN_CONFIGURATION, 0);
    return HWX_STATUS_SUCCESS;
  }
  Write(Handle, TAVI_PIN_CONFIGURATION, TAVI_PIN_CLOCK_OUTPUT);
  Write(Handle, TAVI_TARGET_LOW, 0);
  Write(Handle, TAVI_TARGET_HIGH, 0);
  // Releases the system time in case it is held; a held time would never reach a target.
  ClearBits(Handle, TAVI_AUXILIARY_CONTROL, TAVI_AUX_HOLD_TIME);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviUpdateTargetTimeClock(HWX_ADAPTER_HANDLE Handle) {
  const UINT64 period = Adapter(Handle)->TimesyncInfo.SdpDelay;
  // A period of 0 is refused, as it is the divisor in the steps below.
  if (period == 0) return 1;
  const UINT32 auxiliary = ReadRegister(Handle, TAVI_AUXILIARY_CONTROL);
  UINT64 now = 0;
  hwxdev::HwxTimesyncGetSystemTime(Handle, &now);
  if ((auxiliary & TAVI_AUX_ARM_TARGET0) != 0) {
    const UINT32 low = ReadRegister(Handle, TAVI_TARGET_LOW);
    const UINT32 high = ReadRegister(Handle, TAVI_TARGET_HIGH);
    const UINT64 target = UINT64{high} << 32 | low;
    Print("SystemTime   %08X'%08X\n", static_cast<UINT32>(now >> 32),
          static_cast<UINT32>(now & kLowWord));
    Print("TargetTime   %08X'%08X\n", high, low);
    // An armed target that still lies at most one period ahead is left alone. One that has passed,
    // or lies further off after the time was set, is worked out again.
    if (target >= now && target - now <= period) return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, "Reset\n");
  // The next multiple of the period after now: with period 1000 and now 3400 it is 4000. On an
  // exact multiple such as 4000 it is 5000, so the target is never the present moment.
  const UINT64 next = period * (now / period + 1);
  // The pin toggles at each target: arm only when the target's half period
  // matches the pin's present level, so the output keeps its phase.
  const bool oddHalf = (next / period) % 2 == 1;
  const bool pinHigh = (ReadRegister(Handle, GORV_CTRL) & TAVI_CTRL_PIN_LEVEL) != 0;
  // Target 4000 with period 1000 is the even half 4, so the pin must be low now to rise there;
  // 5000 needs it high. On a mismatch nothing is armed and the result is still success, so a later
  // call has to try again.
  if (oddHalf != pinHigh) return HWX_STATUS_SUCCESS;
  Write(Handle, TAVI_TARGET_LOW, static_cast<UINT32>(next & kLowWord));
  Write(Handle, TAVI_TARGET_HIGH, static_cast<UINT32>(next >> 32));
  // Armed only after both halves of the target are written, so no match can be made against a
  // half-written value.
  SetBits(Handle, TAVI_AUXILIARY_CONTROL, TAVI_AUX_ARM_TARGET0);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The check, the switch and the defaults.

HWX_STATUS _HwxTaviCheckValidTimeStamp(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 rx = ReadRegister(Handle, TAVI_RX_CONTROL);
  // A missing receive stamp always fails, as the erratum covers only the transmit side, and it
  // also resets the erratum count.
  if ((rx & TAVI_STAMP_LATCHED) == 0) {
    Print("Valid Bit not set for Rx 0x%X\n", rx);
    return FailCheck();
  }
  Print("TSYNCRXCTL set to Rx 0x%X\n", rx);
  bool erratum = false;
  const UINT32 tx = ReadRegister(Handle, TAVI_TX_CONTROL);
  if ((tx & TAVI_STAMP_LATCHED) == 0) {
    Print("Valid Bit not set for Tx %d\n", tx);
    // Only T122 over internal SerDes goes on without a transmit stamp; the count of such checks
    // rises here.
    if (!UnderErratum(Handle)) return FailCheck();
    erratum = true;
    ++NoTimeStampCounter;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (StampIsZero(Handle, kRxStamp)) {
    Print("Timestamp is 0 for Rx %d %d\n", 0, 0);
    status = HWX_STATUS_REGISTER_TEST_FAILED;
  } else if (StampIsZero(Handle, kTxStamp)) {
    Print("Timestamp is 0 for Tx %d %d\n", 0, 0);
    if (!erratum) return FailCheck();
  }
  // 99 such checks in a row return the receive side's result, and from the 100th on the check
  // fails until the count is reset.
  if (erratum)
    return NoTimeStampCounter >= kErratumChecks ? HWX_STATUS_REGISTER_TEST_FAILED : status;
  // A check that did find a transmit stamp latched ends the run, even if the receive stamp was 0.
  NoTimeStampCounter = 0;
  return status;
}

HWX_STATUS _HwxTaviSetupTimesyncOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefaults,
                                        BOOLEAN Enable) {
  if (!HasTimesync(MacType(Handle))) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  // The defaults go in before stamping is enabled, because EnableStamping takes its settings from
  // TimesyncInfo.
  if (UseDefaults == TRUE) _HwxTaviSetupTimesyncDefaults(Handle);
  if (Enable != FALSE)
    EnableStamping(Handle);
  else
    DisableStamping(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupTimesyncDefaults(HWX_ADAPTER_HANDLE Handle) {
  HWX_TIMESYNC_INFO info{};
  info.Mode = HWX_TIMESYNC_MASTER;
  info.EnableSdpClock = FALSE;
  // Each generation gets a resolution its timer setup accepts unchanged: 1 ns is the newer base
  // itself, and 1 fs divides the older 16 ns base into 16,000,000 steps, which leaves room for
  // fine rate corrections.
  info.SystemTimerResolution = {
      1, IsNewer(Handle) ? HWX_TIMESYNC_NANO_SECONDS : HWX_TIMESYNC_FEMTO_SECONDS};
  return hwxdev::HwxSetTimesyncParams(Handle, &info);
}
