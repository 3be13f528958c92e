// The 40G adapter layer's hardware resets: the resets started through the
// trigger register, the PF reset, and the wait for a management-firmware
// reset and the firmware's start after it.
#include "module5/dalv_reset_i.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_regs.h"

namespace {

// Reset polls.
constexpr UINT32 kResetPolls = 600;
// The wait for a triggered reset spans up to 600 reads at this interval, about 60 seconds. The
// wait for a firmware reset shares the interval but gets 50 reads, about 5 seconds, after an
// initial delay taken from the hardware.
constexpr UINT32 kResetPollMs = 100;
constexpr UINT32 kResetSettleMs = 2500;
constexpr UINT32 kCompletionPolls = 50;
// 200 reads at 10 ms give the firmware about 2 seconds to report ready.
constexpr UINT32 kReadyPolls = 200;
constexpr UINT32 kReadyPollMs = 10;

constexpr UINT32 kAreaInit = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kAreaReset = HWX_DEBUG_MASK_OS_DRIVER_NVM | HWX_DEBUG_MASK_PHY;

// One poll of the reset status until a reset is over.
bool ResetStatusClear(const dalv_hw* hw, UINT32 reads) {
  // Zero in the device-state field is the value waited for, so other bits of the register do not
  // affect the result.
  return dalv_poll_reg(hw, {DALV_GLGEN_RSTAT, DALV_GLGEN_RSTAT_DEVSTATE_MASK, 0, reads,
                            _HwxMilliseconds(kResetPollMs), HwxPollOrder::kReadThenWait});
}

// The resets started through the trigger register.
struct TriggeredReset {
  HWX_DALV_RESET_TYPE type;
  UINT32 trigger;
  const CHAR* failure;
};
// Types listed here share one path: write the trigger, poll, settle. A type missing from the table
// falls through to the switch in _HwxDalvResetAdapterHw.
constexpr TriggeredReset kTriggeredResets[] = {
    {HWX_DALV_RESET_TYPE_OBKR, DALV_GLGEN_RTRIG_EMPR, "OBK reset polling failed to complete.\n"},
    {HWX_DALV_RESET_TYPE_GLOBR, DALV_GLGEN_RTRIG_GLOBR,
     "Global reset polling failed to complete.\n"},
    {HWX_DALV_RESET_TYPE_CORER, DALV_GLGEN_RTRIG_CORER, "Core reset polling failed to complete.\n"},
};

}  // namespace

HWX_STATUS _HwxDalvResetAdapterHw(HWX_ADAPTER_HANDLE Handle, HWX_DALV_RESET_TYPE Type) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  for (const TriggeredReset& reset : kTriggeredResets) {
    if (reset.type != Type) continue;
    dalv_wr32(hw, DALV_GLGEN_RTRIG, reset.trigger);
    if (!ResetStatusClear(hw, kResetPolls)) {
      HwxMaskedDebugPrint(kAreaInit, "%s", reset.failure);
      return HWX_STATUS_ADAPTER_RESET_FAILED;
    }
    // The settle time follows only a reset whose status cleared; a timeout returns before it.
    dalv_msec_delay(kResetSettleMs);
    return HWX_STATUS_SUCCESS;
  }
  switch (Type) {
    case HWX_DALV_RESET_TYPE_PFR: {
      HWX_STATUS status = HWX_STATUS_SUCCESS;
      // A failed PF reset is remembered rather than returned at once, so both filter control
      // registers are zeroed in either case.
      if (dalv_pf_reset(hw) != DALV_SUCCESS) {
        HwxMaskedDebugPrint(kAreaInit, "PF reset failed\n");
        status = HWX_STATUS_ADAPTER_RESET_FAILED;
      }
      dalv_write_rx_ctl(hw, DALV_PFQF_CTL_1, 0);
      dalv_write_rx_ctl(hw, DALV_PFQF_CTL_2, 0);
      return status;
    }
    case HWX_DALV_RESET_TYPE_VFR:
      HwxMaskedDebugPrint(kAreaInit, "VF reset currently not supported.\n");
      return HWX_STATUS_NOT_IMPLEMENTED;
    default:
      return HWX_STATUS_INVALID_PARAMETER;
  }
}

HWX_STATUS _HwxDalvWaitForResetCompletion(HWX_ADAPTER_HANDLE Handle) {
  const dalv_hw* hw = _HwxDalvHw(Handle);
  // The delay field counts hardware units, so it is multiplied by the unit length to get
  // milliseconds. This wait runs in full before the first status read.
  const UINT32 delay = (dalv_rd32(hw, DALV_GLGEN_RSTCTL) & DALV_GLGEN_RSTCTL_GRSTDEL_MASK) *
                       DALV_GLGEN_RSTCTL_DELAY_UNIT_MS;
  dalv_msec_delay(delay);
  UINT32 polls = 0;
  const bool done = dalv_poll_until(
      hw, {kCompletionPolls, _HwxMilliseconds(kResetPollMs), HwxPollOrder::kReadThenWait},
      [&] { return ++polls, dalv_rd32(hw, DALV_GLGEN_RSTAT); },
      [](UINT32 value) { return (value & DALV_GLGEN_RSTAT_DEVSTATE_MASK) == 0; });
  if (!done) {
    HwxMaskedDebugPrint(kAreaReset,
                        "ERROR: OBK Image Update: OBK reset timeout after %d + %d [ms].\n", delay,
                        kResetPollMs * polls);
    return HWX_STATUS_TIMEOUT;
  }
  HwxMaskedDebugPrint(kAreaReset, "OBK Image Update: OBK reset done after %d + %d [ms]\n", delay,
                      kResetPollMs * polls);
  // Both done bits must be set in the same read; one alone keeps the poll going.
  constexpr UINT32 kReady = DALV_GLNVM_ULD_CORER_DONE | DALV_GLNVM_ULD_GLOBR_DONE;
  // Restarting the count keeps the reads of the reset poll out of the time logged for the
  // firmware.
  polls = 0;
  const bool ready = dalv_poll_until(
      hw, {kReadyPolls, _HwxMilliseconds(kReadyPollMs), HwxPollOrder::kReadThenWait},
      [&] { return ++polls, dalv_rd32(hw, DALV_GLNVM_ULD); },
      [](UINT32 value) { return (value & kReady) == kReady; });
  if (!ready) {
    HwxMaskedDebugPrint(
        kAreaReset,
        "ERROR: OBK Image Update: FW or other modules affected are not ready after OBKR\n");
    return HWX_STATUS_TIMEOUT;
  }
  HwxMaskedDebugPrint(kAreaReset, "OBK Image Update: FW ready after OBKR (+%d[ms])\n",
                      kReadyPollMs * polls);
  return HWX_STATUS_SUCCESS;
}
