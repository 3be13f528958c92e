// The 40G flash's busy test, for the first chip's flash access register
// and the second chip's SPI controller alike.
#include "hwx/hwxmactypes.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

// The first chip's flash access register reads busy while a serial access
// is requested and granted and the part works; the waits' defaults.
constexpr UINT32 kBusyPattern =
    DALV_GLNVM_FLA_FL_BUSY | DALV_GLNVM_FLA_FL_GNT | DALV_GLNVM_FLA_FL_REQ;
constexpr UINT32 kDefaultBusyTimeoutMs = 500;
constexpr UINT32 kDefaultBusyDelayMs = 10;

bool FirstChip(HWX_ADAPTER_HANDLE handle) { return handle->HwxMacType <= HWX_MAC_TYPE_DALV_T401; }

}  // namespace

BOOLEAN _HwxDalvIsFlashBusy(HWX_ADAPTER_HANDLE Handle, UINT32 Timeout, UINT32 Delay) {
  const UINT32 timeout = Timeout == 0 ? kDefaultBusyTimeoutMs : Timeout;
  const UINT32 delay = Delay == 0 ? kDefaultBusyDelayMs : Delay;
  const dalv_poll poll = FirstChip(Handle)
                             ? dalv_poll{DALV_GLNVM_FLA, kBusyPattern, 0, 0, {}, {}}
                             : dalv_poll{DALV_GLNVM_SPI_CMD, DALV_GLNVM_SPI_CMD_BUSY, 0, 0, {}, {}};
  const dalv_hw* hw = _HwxDalvHw(Handle);
  const bool idle = dalv_poll_until(
      hw, {timeout / delay + 1, _HwxMilliseconds(delay), HwxPollOrder::kWaitBetween},
      [&] { return dalv_rd32(hw, poll.reg); },
      [&](UINT32 value) { return (value & poll.mask) != poll.mask; });
  return idle ? FALSE : TRUE;
}
