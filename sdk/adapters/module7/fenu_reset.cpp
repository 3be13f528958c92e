// The 100G family's resets: the PF reset with its waits, and the core,
// global and OBK reset requests.
#include <algorithm>
#include <iterator>

#include "hwxpoll_i.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_regs.h"

namespace {

// The reset requests that the device takes through its trigger register.
struct reset_trigger {
  // A row pairs a request with its trigger bit and log text; fenu_reset looks rows up by this
  // field.
  fenu_reset_request request;
  UINT32 bit;
  const CHAR* message;
};
// A PF reset has no row because fenu_reset passes it to fenu_pf_reset. A request without a row
// ends as FENU_ERR_OUT_OF_RANGE, so a new kind needs one.
constexpr reset_trigger kResetTriggers[] = {
    {FENU_RESET_CORER, FENU_RESET_TRIGGER_CORE, "CoreR requested\n"},
    {FENU_RESET_GLOBR, FENU_RESET_TRIGGER_GLOBAL, "GlobalR requested\n"},
    {FENU_RESET_OBKR, FENU_RESET_TRIGGER_OBK, "OBK Reset requested\n"},
};

constexpr UINT32 kGlobalResetWaitMs = 100;
// At most 200 reads 10 ms apart give the firmware about two seconds; the PF reset below gets about
// 200 ms.
constexpr HwxPollTiming kFirmwareReady = {200, _HwxMilliseconds(10), HwxPollOrder::kReadThenWait};
constexpr HwxPollTiming kPfResetDone = {200, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait};

fenu_status_code GlobalResetFailed(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "Global reset polling failed to complete.\n");
  return FENU_ERR_RESET_FAILED;
}

}  // namespace

fenu_status_code fenu_reset(fenu_hw* hw, fenu_reset_request req) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (req == FENU_RESET_PFR) return fenu_pf_reset(hw);
  const auto* trigger = std::find_if(std::begin(kResetTriggers), std::end(kResetTriggers),
                                     [req](const reset_trigger& t) { return t.request == req; });
  if (trigger == std::end(kResetTriggers)) {
    fenu_debug(hw, FENU_DBG_INIT, "Unknown RESET type requested\n");
    return FENU_ERR_OUT_OF_RANGE;
  }
  fenu_debug(hw, FENU_DBG_INIT, "%s", trigger->message);
  // The OR keeps the register's other bits. The request is only issued here; the function does not
  // wait for the reset to finish.
  fenu_wr32(hw, FENU_RESET_TRIGGER, fenu_rd32(hw, FENU_RESET_TRIGGER) | trigger->bit);
  fenu_rd32(hw, FENU_GENERAL_STATUS);
  return FENU_SUCCESS;
}

fenu_status_code fenu_pf_reset(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  const UINT32 limit = fenu_rd32(hw, FENU_RESET_CONTROL) & FENU_RESET_CONTROL_POLL_LIMIT;
  if (limit == 0) return GlobalResetFailed(hw);
  UINT32 reads = 0;
  // The pauses fall between reads, so n waits need n + 1 reads: a limit of 16 gives up to 17 reads
  // and 1.6 seconds. The count of reads is kept for the decision further down.
  const bool idle = fenu_poll(
      hw, {limit + 1, _HwxMilliseconds(kGlobalResetWaitMs), HwxPollOrder::kWaitBetween},
      [&] {
        ++reads;
        return fenu_rd32(hw, FENU_RESET_STATUS);
      },
      [](UINT32 value) { return (value & FENU_RESET_STATUS_BUSY) == 0; });
  if (!idle) return GlobalResetFailed(hw);
  // A single read found the device idle at once, which gives zero waits. A higher count means that
  // a global reset was running and has just ended.
  const UINT32 waits = reads - 1;
  reads = 0;
  UINT32 load_status = 0;
  const bool ready = fenu_poll(
      hw,
      kFirmwareReady,
      [&] {
        ++reads;
        return fenu_rd32(hw, FENU_NVM_LOAD_STATUS);
      },
      [](UINT32 value) { return (value & FENU_NVM_LOAD_STATUS_DONE) == FENU_NVM_LOAD_STATUS_DONE; },
      &load_status);
  if (!ready) {
    fenu_debug(hw, FENU_DBG_INIT, "Wait for FW Reset complete timed out.  GLNVM_ULD = 0x%x\n",
               load_status & FENU_NVM_LOAD_STATUS_DONE);
    return FENU_ERR_RESET_FAILED;
  }
  fenu_debug(hw, FENU_DBG_INIT, "Core and Global modules ready. %d\n", reads);
  // A global reset has reset the PF as well.
  if (waits != 0) return FENU_SUCCESS;
  // Started only after the load bits are up; the poll then waits for the request bit to read 0
  // again.
  fenu_wr32(hw, FENU_PF_CONTROL, fenu_rd32(hw, FENU_PF_CONTROL) | FENU_PF_CONTROL_PF_RESET);
  const bool done = fenu_poll_reg(hw, FENU_PF_CONTROL, FENU_PF_CONTROL_PF_RESET, 0, kPfResetDone);
  if (done) return FENU_SUCCESS;
  fenu_debug(hw, FENU_DBG_INIT, "PF reset polling failed to complete.\n");
  return FENU_ERR_RESET_FAILED;
}
