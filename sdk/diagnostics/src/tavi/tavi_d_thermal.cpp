// The thermal-alarm test of the multi-port server parts: the sensor forced
// through a ramp of temperatures under the hardware semaphore, each of the
// three alarms checked where it must rise and clear.
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_mac.h"
#include "module0/tavi_i.h"
#include "tavi/tavi_d_features.h"

namespace {

constexpr UINT32 kMask = DIAX_DEBUG_MASK_TEST;

// The alarms in the order the table gives them.
constexpr std::array<UINT32, 3> kAlarmBits{GORV_THSTAT_LOW_ALARM, GORV_THSTAT_MID_ALARM,
                                           GORV_THSTAT_HIGH_ALARM};
constexpr UINT32 kAllAlarms = GORV_THSTAT_LOW_ALARM | GORV_THSTAT_MID_ALARM |
                              GORV_THSTAT_HIGH_ALARM;

// The three thresholds and the values the test gives them (trip points
// 110, 115 and 120 degrees, 10 degrees of hysteresis).
struct Threshold {
  UINT32 Offset;
  UINT32 TestValue;
};
constexpr std::array kThresholds{Threshold{GORV_THLOWTC, 0x030A006E},
                                 Threshold{GORV_THMIDTC, 0x100A0073},
                                 Threshold{GORV_THHIGHTC, 0x800A0078}};

// The states the ramp passes through: the temperature at which the alarms
// change to these (state 0's is the measured one), up to state 3, then
// down.
struct ThermalState {
  INT16 Temperature;
  UINT32 Alarms;
};
constexpr std::array kStates{
    ThermalState{0, 0},
    ThermalState{111, GORV_THSTAT_LOW_ALARM},
    ThermalState{116, GORV_THSTAT_LOW_ALARM | GORV_THSTAT_MID_ALARM},
    ThermalState{121, kAllAlarms},
    ThermalState{109, GORV_THSTAT_LOW_ALARM | GORV_THSTAT_MID_ALARM},
    ThermalState{104, GORV_THSTAT_LOW_ALARM},
    ThermalState{99, 0},
};
constexpr size_t kLastRisingState = 3;
constexpr INT32 kHottestStart = 90;

constexpr UINT32 kTestModeOffMilliseconds = 10;
constexpr UINT32 kForcedSettleMilliseconds = 500;
constexpr UINT32 kStepMilliseconds = 50;

UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

INT32 Degrees(UINT32 reading) {
  const auto magnitude = static_cast<INT32>(reading & GORV_THERMAL_MAGNITUDE);
  return (reading & GORV_THERMAL_SIGN) != 0 ? -magnitude : magnitude;
}

UINT32 SensorValue(INT32 degrees) {
  return degrees < 0 ? GORV_THERMAL_SIGN | static_cast<UINT32>(-degrees)
                     : static_cast<UINT32>(degrees);
}

// The sensor reads the temperature from now on.
void Force(HWX_ADAPTER_HANDLE handle, INT32 degrees) {
  HwxWriteMacRegister32(handle, GORV_THTEST, SensorValue(degrees) | GORV_THTEST_MODE);
}

void TestModeOff(HWX_ADAPTER_HANDLE handle) {
  HwxWriteMacRegister32(handle, GORV_THTEST,
                        ReadRegister(handle, GORV_THTEST) & ~GORV_THTEST_MODE);
}

const CHAR* Flag(UINT32 alarms, UINT32 bit) { return (alarms & bit) != 0 ? " TRUE " : "FALSE "; }

HWX_STATUS AlarmFailed() { return _DiaxMakeCode(DIAX_ALARM_TEST_FAILED); }

// The ramp from the measured temperature; the semaphore is free when it
// starts and when it ends.
HWX_STATUS Ramp(HWX_ADAPTER_HANDLE handle, gorv_hw* hw, INT32 measured) {
  INT32 temperature = measured;
  UINT32 previousAlarms = 0;
  size_t state = 0;
  while (true) {
    if (gorv_get_hw_semaphore_generic(hw) != GORV_OK) return AlarmFailed();
    Force(handle, temperature);
    HwxDelayMilliseconds(kStepMilliseconds);
    const UINT32 alarms = ReadRegister(handle, GORV_THSTAT) & kAllAlarms;
    gorv_put_hw_semaphore_generic(hw);
    HwxMaskedDebugPrint(kMask, "Thermal state : %d\t%03d\t%s\t%s\t%s\n", static_cast<int>(state),
                        temperature, Flag(alarms, kAlarmBits[0]), Flag(alarms, kAlarmBits[1]),
                        Flag(alarms, kAlarmBits[2]));
    // The first reading is state 0; after it, a change of the alarms is the
    // next state, which must come exactly at its temperature.
    if (state == 0 || alarms != previousAlarms) {
      const INT32 expected = state == 0 ? measured : kStates[state].Temperature;
      if (temperature != expected || alarms != kStates[state].Alarms) return AlarmFailed();
      if (++state == kStates.size()) return HWX_STATUS_SUCCESS;
    }
    previousAlarms = alarms;
    temperature += state <= kLastRisingState ? 1 : -1;
    if (state <= kLastRisingState ? temperature > kStates[state].Temperature
                                  : temperature < kStates[state].Temperature)
      return AlarmFailed();
  }
}

// Test mode off and the thresholds as they were, under the semaphore when
// it can be had; a threshold that does not read back fails the test.
HWX_STATUS Restore(HWX_ADAPTER_HANDLE handle, gorv_hw* hw, const std::array<UINT32, 3>& saved,
                   HWX_STATUS status) {
  if (hw == nullptr || gorv_get_hw_semaphore_generic(hw) != GORV_OK) return status;
  TestModeOff(handle);
  bool restored = true;
  for (size_t i = 0; i < kThresholds.size(); ++i) {
    HwxWriteMacRegister32(handle, kThresholds[i].Offset, saved[i]);
    restored = restored && ReadRegister(handle, kThresholds[i].Offset) == saved[i];
  }
  gorv_put_hw_semaphore_generic(hw);
  return restored || status != HWX_STATUS_SUCCESS ? status : AlarmFailed();
}

}  // namespace

HWX_STATUS _DiaxTaviTestOverheatingAlarms(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kMask, "Entering _DiaxTaviTestOverheatingAlarms Test\n");
  if (!DiaxAreIntrusiveTestsAllowed()) {
    HwxMaskedDebugPrint(kMask,
                        "Thermal alarm test skipped: tests that force alarms are not allowed\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  gorv_hw* hw = _HwxTaviSharedCode(handle);
  const bool held = hw != nullptr && gorv_get_hw_semaphore_generic(hw) == GORV_OK;
  HWX_STATUS status = held ? HWX_STATUS_SUCCESS : AlarmFailed();
  std::array<UINT32, 3> saved{};
  for (size_t i = 0; i < kThresholds.size(); ++i)
    saved[i] = ReadRegister(handle, kThresholds[i].Offset);
  if ((ReadRegister(handle, GORV_THTEST) & GORV_THTEST_MODE) != 0) {
    TestModeOff(handle);
    HwxDelayMilliseconds(kTestModeOffMilliseconds);
  }
  const INT32 measured = Degrees(ReadRegister(handle, GORV_THMJT));
  if (measured > kHottestStart) status = _DiaxMakeCode(DIAX_ADAPTER_OVERHEATED);
  if (status != HWX_STATUS_SUCCESS) {
    if (held) gorv_put_hw_semaphore_generic(hw);
    return Restore(handle, hw, saved, status);
  }
  for (const Threshold& threshold : kThresholds)
    HwxWriteMacRegister32(handle, threshold.Offset, threshold.TestValue);
  Force(handle, measured);
  gorv_put_hw_semaphore_generic(hw);
  HwxDelayMilliseconds(kForcedSettleMilliseconds);
  status = Ramp(handle, hw, measured);
  return Restore(handle, hw, saved, status);
}
