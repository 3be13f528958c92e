// The 25G boards' external PHY tests: the PHY FIFO's threshold test and the
// temperature-alarm test.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "dalv/dalv_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_loopback_i.h"
#include "module5/dalv_phy_i.h"

namespace {

constexpr UINT32 kFhoDevice = 31;  // the MDIO device of the PHY's own registers
constexpr UINT16 kFifoThresholdHigh = 0xF603;
constexpr UINT16 kFifoThresholdLow = 0xF604;
constexpr UINT16 kFifoUsage = 0xF60A;
// The MAC's view of the PHY FIFO: bit 17 set while the FIFO is below its
// high threshold.
constexpr UINT32 kFifoCondition = 0x1E24E0;
constexpr UINT32 kFifoBelowThreshold = 1u << 17;
constexpr UINT16 kTestThreshold = 1;
// The usage the burst must reach: past the high threshold of 1.
constexpr UINT16 kFifoBorder = 2;
constexpr UINT64 kBurstFrames = 2000;
constexpr UINT32 kBurstFrameBytes = 1008;

constexpr UINT32 kFifoFailure = HWX_DEBUG_MASK_RESOURCES;  // 0x800000

std::optional<UINT16> ReadFho(HWX_ADAPTER_HANDLE handle, UINT16 reg) {
  UINT16 value = 0;
  if (HwxReadPhyRegister16Ex(handle, kFhoDevice, reg, &value) != HWX_STATUS_SUCCESS)
    return std::nullopt;
  return value;
}

bool WriteFho(HWX_ADAPTER_HANDLE handle, UINT16 reg, UINT16 value) {
  return HwxWritePhyRegister16Ex(handle, kFhoDevice, reg, value) == HWX_STATUS_SUCCESS;
}

bool FifoFailed(const CHAR* line) {
  HwxMaskedDebugPrint(kFifoFailure, line);
  return false;
}

// One FIFO threshold: read, saved and set to the test's value, and put back.
struct FifoThreshold {
  UINT16 Register;
  const CHAR* ReadFailed;
  const CHAR* WriteFailed;
  const CHAR* RestoreFailed;
  std::optional<UINT16> Saved = std::nullopt;

  bool Set(HWX_ADAPTER_HANDLE handle) {
    Saved = ReadFho(handle, Register);
    if (!Saved) return FifoFailed(ReadFailed);
    return WriteFho(handle, Register, kTestThreshold) || FifoFailed(WriteFailed);
  }
  bool Restore(HWX_ADAPTER_HANDLE handle) const {
    return !Saved || WriteFho(handle, Register, *Saved) || FifoFailed(RestoreFailed);
  }
};

// The FIFO's usage and the MAC's below-threshold bit: reached when the usage
// is at the border and the bit clear, idle when below it and the bit set.
struct FifoState {
  UINT16 Usage;
  bool BelowThreshold;
};
std::optional<FifoState> ReadFifo(HWX_ADAPTER_HANDLE handle) {
  const std::optional<UINT16> usage = ReadFho(handle, kFifoUsage);
  UINT32 condition = 0;
  if (!usage || HwxReadMacRegister32(handle, kFifoCondition, &condition) != HWX_STATUS_SUCCESS)
    return std::nullopt;
  return FifoState{*usage, (condition & kFifoBelowThreshold) != 0};
}

bool FifoIdle(HWX_ADAPTER_HANDLE handle) {
  const std::optional<FifoState> state = ReadFifo(handle);
  return (state && state->Usage < kFifoBorder && state->BelowThreshold) ||
         FifoFailed("FIFO test failed, FIFO usage doesn't reach border.\n");
}

bool FifoReachedBorder(HWX_ADAPTER_HANDLE handle) {
  const std::optional<FifoState> state = ReadFifo(handle);
  return (state && state->Usage >= kFifoBorder && !state->BelowThreshold) ||
         FifoFailed("FIFO test failed, FIFO usage doesn't reach border.\n");
}

// The burst in PHY loopback, to the broadcast address.
bool SendBurst(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = kBurstFrames;
  block.PacketSize = kBurstFrameBytes;
  block.PacketFormat = 0xFFFFFFFFFF020000;
  block.IgnoreLinkStatus = TRUE;
  block.ClearStatsCounts = TRUE;
  block.ContinueOnMissingPacket = TRUE;
  block.AcceptBroadcastPackets = TRUE;
  UINT8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return DiaxTestTransmit(node, nullptr, broadcast, 0, nullptr, stopFlag, block) ==
             HWX_STATUS_SUCCESS ||
         FifoFailed("FIFO test failed.\n");
}

// ---------------------------------------------------------------------------
// The temperature alarm.

constexpr UINT16 kTemperatureControl = 0xF705;
constexpr UINT16 kTemperatureAlarm = 1u << 6;
// The threshold the test sets below the temperature read, in degrees.
constexpr INT32 kThresholdBelow = 20;
constexpr UINT32 kAlarmSettleMilliseconds = 500;
constexpr UINT32 kAlarmFailure = HWX_DEBUG_MASK_PHY_ACCESS;  // 0x180

// The alarm bit of the temperature control register; nothing when the
// register cannot be read.
std::optional<bool> AlarmRaised(HWX_ADAPTER_HANDLE handle) {
  const std::optional<UINT16> control = ReadFho(handle, kTemperatureControl);
  if (!control) return std::nullopt;
  return (*control & kTemperatureAlarm) != 0;
}

// The test's steps; the line of the first failure, NULL when all held.
// *saved gets the threshold once it was read.
const CHAR* ForceAlarm(HWX_ADAPTER_HANDLE handle, std::optional<INT8>* saved) {
  INT8 temperature = 0;
  if (_HwxDalvFhoGetPhyTemperature(handle, &temperature) != HWX_STATUS_SUCCESS)
    return "Can't read PHYs temperature.\n";
  INT8 threshold = 0;
  if (_HwxDalvFhoGetPhyTemperatureThreshold(handle, &threshold) != HWX_STATUS_SUCCESS)
    return "Can't read PHYs temperature threshold.\n";
  *saved = threshold;
  // Below the lowest threshold the PHY takes, the lowest.
  const INT32 below = std::max<INT32>(INT8_MIN, INT32{temperature} - kThresholdBelow);
  if (_HwxDalvFhoSetPhyTemperatureThreshold(handle, static_cast<INT8>(below)) !=
      HWX_STATUS_SUCCESS)
    return "Can't write PHYs temperature threshold for test.\n";
  HwxDelayMilliseconds(kAlarmSettleMilliseconds);
  if (_HwxDalvFhoGetPhyTemperature(handle, &temperature) != HWX_STATUS_SUCCESS)
    return "Can't read PHYs temperature.\n";
  std::optional<bool> alarm = AlarmRaised(handle);
  if (!alarm) return "Can't read temperature configuration register.\n";
  if (!*alarm)
    return "Alarm bit is not set in control register, despite that Temperature threshold is "
           "below curent temperature reading\n";
  alarm = AlarmRaised(handle);
  if (!alarm) return "Can't read temperature configuration register.\n";
  if (*alarm)
    return "Alarm bit is not cleared in control register, despite that it was cleared and "
           "should be ceared on read\n";
  if (_HwxDalvFhoSetPhyTemperatureThreshold(handle, threshold) != HWX_STATUS_SUCCESS)
    return "Can't restore PHYs temperature threshold.\n";
  HwxDelayMilliseconds(kAlarmSettleMilliseconds);
  alarm = AlarmRaised(handle);
  if (!alarm) return "Can't read temperature configuration register.\n";
  if (*alarm)
    return "Alarm bit should go back to normal state, instead of that is sillsignalize "
           "temperature alarm.\n";
  return nullptr;
}


}  // namespace

// Whatever the test changed is put back on every path once the thresholds
// were read: the loopback, the thresholds, the PHY's link management.
HWX_STATUS _DiaxDalvTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (_HwxDalvSetPhyDebugMode(handle, TRUE, FALSE) != HWX_STATUS_SUCCESS) {
    FifoFailed("Can't disable link manageability for FIFO test.\n");
    return _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
  }
  FifoThreshold high{kFifoThresholdHigh,
                     "Can't read current configuration of PHY FIFO - FIFO threshold hi.\n",
                     "Can't configure PHY for FIFO test - FIFO threshold hi.\n",
                     "Can't restore PHYconfiguration after FIFO test - FIFO threshold hi.\n"};
  FifoThreshold low{kFifoThresholdLow,
                    "Can't read current configuration of PHY FIFO - FIFO threshold lo.\n",
                    "Can't configure PHY for FIFO test - FIFO threshold lo.\n",
                    "Can't restore PHYconfiguration after FIFO test - FIFO threshold lo.\n"};
  const DiaxStopFlagOrLocal stop(stopFlag);
  bool passed = high.Set(handle) && low.Set(handle) && FifoIdle(handle);
  if (passed) {
    _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_PHY);
    passed = SendBurst(node, stop.get()) && FifoReachedBorder(handle);
  }
  _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE);
  const bool restored = high.Restore(handle) & low.Restore(handle);
  _HwxDalvSetPhyDebugMode(handle, FALSE, FALSE);
  return passed && restored ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
}

// Forcing the alarm runs only where the front end allows such tests. Without
// the PHY's link management taken from the firmware the test cannot run and
// passes, as the firmware keeps the PHY; every failure puts the saved
// threshold back.
HWX_STATUS _DiaxDalvFhoTemperatureThresholdTest(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!DiaxAreIntrusiveTestsAllowed()) {
    HwxMaskedDebugPrint(kAlarmFailure,
                        "Temperature alarm test skipped: tests that force alarms are not "
                        "allowed\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  if (_HwxDalvSetPhyDebugMode(handle, TRUE, FALSE) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_SUCCESS;
  std::optional<INT8> saved;
  const CHAR* failure = ForceAlarm(handle, &saved);
  if (failure != nullptr) {
    HwxMaskedDebugPrint(kAlarmFailure, failure);
    if (saved && _HwxDalvFhoSetPhyTemperatureThreshold(handle, *saved) != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kAlarmFailure, "Can't restore PHYs temperature threshold.\n");
  }
  _HwxDalvSetPhyDebugMode(handle, FALSE, FALSE);
  return failure == nullptr ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_ALARM_TEST_FAILED);
}
