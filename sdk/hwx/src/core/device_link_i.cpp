// The device API's link operations: state, settings, reset and capabilities,
// media, forward error correction, pause time, loopback, jumbo frames, K1,
// Energy Efficient Ethernet, wake-up, and the named link modes.
#include <algorithm>
#include <array>

#include "device_ops_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdeviceapi.h"
#include "linkmodes_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The three answers are the same, so whichever fallback applies, a caller of HwxGetSfpType sees
// "not present" and cannot tell a bad handle from an empty cage.
constexpr HwxSlotRule<HWX_SFP_TYPE> kNoSfpRule{HWX_SFP_TYPE_NOT_PRESENT, HWX_SFP_TYPE_NOT_PRESENT,
                                               HWX_SFP_TYPE_NOT_PRESENT};

// The most link modes a family reports.
constexpr UINT32 kMaxLinkModes = 128;
using LinkModeList = std::array<HWX_LINK_MODE, kMaxLinkModes>;

// Whether the family lists Mode, asked as a caller asks: the count, then the
// modes. A failed question answers its status; a list without Mode answers 1.
HWX_STATUS FindSupportedLinkMode(HWX_ADAPTER_HANDLE handle, HWX_LINK_MODE mode) {
  // The count must start at 0: on an invalid handle HwxGetSupportedLinkModes returns before
  // touching it, and the 0 then carries through to the second call.
  UINT32 count = 0;
  // The status is dropped on purpose: with a NULL list this question answers
  // HWX_STATUS_NOT_ENOUGH_SPACE even when the count is good. Real failures show up again in the
  // second call.
  HwxGetSupportedLinkModes(handle, nullptr, &count);
  // Kept because the second call overwrites count, and the two must be compared afterwards.
  const UINT32 asked = count;
  LinkModeList modes{};
  const HWX_STATUS status = HwxGetSupportedLinkModes(handle, modes.data(), &count);
  // Modes were copied only when both calls agree on a count of at most 128. For 3 modes, the first
  // call gives 3, the second gives 3 again, and 3 entries are searched; if the second gave 4, none
  // would be.
  const UINT32 listed = count == asked && count <= kMaxLinkModes ? count : 0;
  // The search stops at listed, because the rest of the array is still zero and would otherwise
  // match a mode whose value is zero.
  if (std::find(modes.begin(), modes.begin() + listed, mode) != modes.begin() + listed)
    return HWX_STATUS_SUCCESS;
  // With an empty slot both counts are 0, so the second call hands back the slot rule's status and
  // that is what the caller gets, not the invalid parameter.
  return status != HWX_STATUS_SUCCESS ? status : HWX_STATUS_INVALID_PARAMETER;
}

}  // namespace

// ---------------------------------------------------------------------------
// State, settings, reset and capabilities.

HWX_STATUS HwxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  // The hwxdev qualifier is essential in these forwarders: without it the name would resolve to
  // this very function, which would then call itself without end.
  return hwxdev::HwxGetLinkState(Handle, State);
}
HWX_STATUS HwxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  return hwxdev::HwxGetLinkSettings(Handle, Settings);
}
HWX_STATUS HwxResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                        HWX_LINK_STATE* State) {
  // Settings and State are both passed as plain pointers, so the operation may write to either
  // one.
  return hwxdev::HwxResetLink(Handle, Settings, State);
}
BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxHasLinkChanged(Handle); }
HWX_STATUS HwxGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities) {
  // The result is an HWX_SPEED_DUPLEX value written through the pointer; the return value carries
  // only the status.
  return hwxdev::HwxGetLinkCapabilities(Handle, Capabilities);
}
HWX_STATUS HwxGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime) {
  // With kHwxStatusRule an invalid handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE and an empty
  // slot HWX_STATUS_NOT_IMPLEMENTED; the same holds for the other wrappers here that use the rule.
  return _HwxDispatch<&Table::HwxFuncGetFlowControlPauseTime, kHwxStatusRule>(Handle, PauseTime);
}
HWX_STATUS HwxSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime) {
  return _HwxDispatch<&Table::HwxFuncSetFlowControlPauseTime, kHwxStatusRule>(Handle, PauseTime);
}
HWX_STATUS HwxGetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide, UINT32* FecMode) {
  // Goes through the optional-pointers dispatch because of FecMode; the setter below passes its
  // mode by value and uses the plain one.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetFecMode, kHwxStatusRule>(Handle, Line,
                                                                                 HostSide, FecMode);
}
HWX_STATUS HwxSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide, UINT32 FecMode) {
  return _HwxDispatch<&Table::HwxFuncSetFecMode, kHwxStatusRule>(Handle, Line, HostSide, FecMode);
}
HWX_MEDIA_TYPE HwxGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetMediaType(Handle);
}
HWX_SFP_TYPE HwxGetSfpType(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetSfpType, kNoSfpRule>(Handle);
}
HWX_STATUS HwxGetSupportedPhysicalLayerType(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PHYSICAL_LAYER_TYPE* Type) {
  // Uses kHwxParameterRule where its neighbours use kHwxStatusRule, so do not swap the two:
  // callers would see different fallback answers.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetSupportedPhysicalLayerType,
                                      kHwxParameterRule>(Handle, Type);
}
HWX_STATUS HwxSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncSetLineLoopback, kHwxStatusRule>(Handle, Enable);
}
HWX_STATUS HwxConfigureJumboFrames(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncConfigureJumboFrames, kHwxStatusRule>(Handle, Enable);
}
HWX_STATUS HwxConfigureK1(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncConfigureK1, kHwxStatusRule>(Handle, Enable);
}

// ---------------------------------------------------------------------------
// Energy Efficient Ethernet and wake-up.

HWX_STATUS HwxSetEeeSupport(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enabled) {
  return _HwxDispatch<&Table::HwxFuncSetEeeSupport, kHwxStatusRule>(Handle, Enabled);
}
HWX_STATUS HwxSetEeeParametersDefaults(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncSetEeeParametersDefaults, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxGetEeeStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Active) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetEeeStatus, kHwxStatusRule>(Handle, Active);
}
HWX_STATUS HwxGetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS ParamId, UINT32* Data) {
  // ParamId selects which value is read, and Data is one UINT32 whatever the parameter.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetEeeParameter, kHwxStatusRule>(
      Handle, ParamId, Data);
}
HWX_STATUS HwxSetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS ParamId, UINT32 Data) {
  return _HwxDispatch<&Table::HwxFuncSetEeeParameter, kHwxStatusRule>(Handle, ParamId, Data);
}
HWX_STATUS HwxSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters) {
  return _HwxDispatch<&Table::HwxFuncSetWakeUpFilters, kHwxStatusRule>(Handle, Filters);
}
HWX_STATUS HwxClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncClearWakeUpStatus, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetWakeUpStatus, kHwxStatusRule>(Handle,
                                                                                      Status);
}

// ---------------------------------------------------------------------------
// Link modes.

HWX_LINK_MODE HwxGetLinkMode(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxGetLinkMode(Handle); }

HWX_STATUS HwxGetSupportedLinkModes(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                    UINT32* Count) {
  // Tested before the handle, so a NULL Count answers HWX_STATUS_NOT_ENOUGH_SPACE even with an
  // invalid handle.
  if (Count == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The caller's capacity has to be read before the next statement clears it, since Count serves
  // as both input and output.
  const UINT32 asked = *Count;
  *Count = 0;
  // The family fills this local list, so the caller's array stays untouched until the count has
  // been checked.
  LinkModeList reported{};
  const HWX_STATUS status = _HwxCallSlot<&Table::HwxFuncGetSupportedLinkModes, kHwxStatusRule>(
      Handle, reported.data(), Count);
  // A family that reports more modes than the list holds is not believed.
  if (Modes == nullptr || *Count != asked || *Count > kMaxLinkModes)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  // The count must match exactly, not merely fit. If the family has 6 modes, asking with 4 or with
  // 8 gives HWX_STATUS_NOT_ENOUGH_SPACE, leaves 6 in *Count and copies nothing; asking again with
  // 6 gets here.
  std::copy_n(reported.begin(), *Count, Modes);
  return status;
}

HWX_STATUS HwxSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Setting the mode already in force succeeds without consulting the supported list or calling
  // the set slot.
  if (Mode == HwxGetLinkMode(Handle)) return HWX_STATUS_SUCCESS;
  const HWX_STATUS listed = FindSupportedLinkMode(Handle, Mode);
  if (listed != HWX_STATUS_SUCCESS) return listed;
  // The handle was checked at the top, so the slot is called directly; an empty slot still answers
  // through kHwxStatusRule.
  return _HwxCallSlot<&Table::HwxFuncSetLinkMode, kHwxStatusRule>(Handle, Mode);
}
