// The device API's link operations (device_ops_i.h): state, settings, reset
// and capabilities, the medium, and the link mode a port is in.
#include "device_ops_i.h"

#include <algorithm>
#include <iterator>

#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "linkmodes_i.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

namespace {

// HwxResetLink prints its entry message under the reset-delay bit too, the bit that
// WaitLinkResetDelay prints under, so both messages of one reset share it.
constexpr UINT32 kMaskLinkReset = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_RESET_DELAY;

// HwxGetLinkCapabilities: "Adapter handle is invalid" also for a missing
// output.
constexpr HwxSlotRule<HWX_STATUS> kLinkCapabilitiesRule{HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                        HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                        HWX_STATUS_NOT_IMPLEMENTED};
// An invalid handle and an empty slot give the same answer here. LinkModeOfMedia has no row for
// it, so a port without a medium ends as kUnknownLinkMode.
constexpr HwxSlotRule<HWX_MEDIA_TYPE> kNoMediaTypeRule{HWX_MEDIA_TYPE_NONE, HWX_MEDIA_TYPE_NONE,
                                                       HWX_MEDIA_TYPE_NONE};

// Also the mark for "the family did not tell": HwxGetLinkMode compares the slot's answer with it,
// so no row of kMediaLinkModes may use 0 as its mode.
constexpr HWX_LINK_MODE kUnknownLinkMode = 0;

// The link mode a port has by its medium when its family does not tell.
struct MediaLinkMode {
  HWX_MEDIA_TYPE Media;
  HWX_LINK_MODE Mode;
  const CHAR* Name;
};
constexpr MediaLinkMode kMediaLinkModes[] = {
    {HWX_MEDIA_TYPE_COPPER, 2, "Copper"},
    {HWX_MEDIA_TYPE_FIBER, 1, "Fiber"},
    {HWX_MEDIA_TYPE_INTERNAL_SERDES, 4, "SerDes"},
};

// Takes the first row with the medium and passes its mode and name to _HwxMakeLinkMode, so fiber
// gives mode 1 with "Fiber". A medium without a row gives kUnknownLinkMode and makes no such call.
HWX_LINK_MODE LinkModeOfMedia(HWX_MEDIA_TYPE media) {
  const auto row = std::find_if(std::begin(kMediaLinkModes), std::end(kMediaLinkModes),
                                [media](const MediaLinkMode& m) { return m.Media == media; });
  return row == std::end(kMediaLinkModes) ? kUnknownLinkMode
                                          : _HwxMakeLinkMode(row->Mode, row->Name);
}

// The adapter's reset delay, when it has one, after a link reset.
void WaitLinkResetDelay(HWX_ADAPTER_HANDLE handle) {
  // Reads the adapter's record without a check of its own, so the caller must have validated the
  // handle.
  const UINT32 delay = _HwxHandleToStructurePtr(handle)->ResetDelay;
  if (delay == 0) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESET_DELAY,
                      "Delaying %d milliseconds requested by HwxSetResetDelay\n", delay);
  HwxDelayMilliseconds(delay);
}

}  // namespace

HWX_STATUS HwxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  return _HwxDispatch<&Table::HwxFuncGetLinkState, kHwxStatusRule>(Handle, State);
}

HWX_STATUS HwxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  return _HwxDispatch<&Table::HwxFuncGetLinkSettings, kHwxStatusRule>(Handle, Settings);
}

// Checks the handle itself and then calls the slot, instead of using _HwxDispatch, because the
// handle is needed again for the delay after the call.
HWX_STATUS HwxResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                        HWX_LINK_STATE* State) {
  HwxMaskedDebugPrint(kMaskLinkReset, "Entering HwxResetLink\n");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status =
      _HwxCallSlot<&Table::HwxFuncResetLink, kHwxStatusRule>(Handle, Settings, State);
  // The delay follows a failed reset as well; the status is kept first and returned unchanged.
  WaitLinkResetDelay(Handle);
  return status;
}

BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncHasLinkChanged, kHwxFlagOrNotImplementedRule>(Handle);
}

HWX_STATUS HwxGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities) {
  return _HwxDispatch<&Table::HwxFuncGetLinkCapabilities, kLinkCapabilitiesRule>(Handle,
                                                                                 Capabilities);
}

HWX_MEDIA_TYPE HwxGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetMediaType, kNoMediaTypeRule>(Handle);
}

// Asks the family first and falls back on the medium only when the answer is 0. A copper port
// whose family gives 0 is reported as mode 2, "Copper".
HWX_LINK_MODE HwxGetLinkMode(HWX_ADAPTER_HANDLE Handle) {
  // Comes before the handle check, so the "Unknown" entry is made even when the call then returns
  // early.
  _HwxMakeLinkMode(kUnknownLinkMode, "Unknown");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return kUnknownLinkMode;
  const HWX_LINK_MODE mode =
      _HwxCallSlot<&Table::HwxFuncGetLinkMode, kHwxNoValueRule<HWX_LINK_MODE>>(Handle);
  return mode != kUnknownLinkMode ? mode : LinkModeOfMedia(hwxdev::HwxGetMediaType(Handle));
}

}  // namespace hwxdev
