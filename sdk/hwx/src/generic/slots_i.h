// How an adapter's operation is called through its HWX_NDI_FUNCTION_TABLE
// once the adapter is known to be live: the slot is tested and called with
// the handle and the remaining arguments, and an empty slot answers a fixed
// value. What a kind of operation answers when a check fails is data, an
// HwxSlotRule; the common rules are the constants below.
//
// The device API's operations (dispatch_i.h) put their handle search and
// pointer checks in front of this; the generic layer and the families call
// the slots of an adapter they already hold directly.
#pragma once

#include <type_traits>

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxfunctions.h"

// The answers of one kind of operation to a failed check.
template <typename Result>
struct HwxSlotRule {
  Result InvalidHandle;  // the handle is not a live adapter
  Result NullPointer;    // a pointer argument the operation needs is missing
  Result EmptySlot;      // the family left the slot empty
};

// Most status operations.
inline constexpr HwxSlotRule<HWX_STATUS> kHwxStatusRule{
    HWX_STATUS_INVALID_ADAPTER_HANDLE, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_NOT_IMPLEMENTED};
// Status operations that answer "A parameter was invalid" for an invalid
// handle as for a missing pointer.
inline constexpr HwxSlotRule<HWX_STATUS> kHwxParameterRule{
    HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_NOT_IMPLEMENTED};
// Status operations that answer 0 for an invalid handle.
inline constexpr HwxSlotRule<HWX_STATUS> kHwxZeroForInvalidHandleRule{
    HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_NOT_IMPLEMENTED};
// Value queries (BOOLEAN, count, size, address): 0, FALSE or NULL for every
// failed check.
template <typename Result>
inline constexpr HwxSlotRule<Result> kHwxNoValueRule{Result{}, Result{}, Result{}};
// BOOLEAN queries whose empty slot answers 3, the low byte of the
// not-implemented status, so that a caller can tell "no" from "not known".
inline constexpr HwxSlotRule<BOOLEAN> kHwxFlagOrNotImplementedRule{
    FALSE, FALSE, static_cast<BOOLEAN>(HWX_STATUS_NOT_IMPLEMENTED & 0xFF)};

// Tests the slot of a handle already validated and calls it. An empty slot
// answers the rule's value. The trace, when given, sees the answer and the
// arguments after the handle, whether the family or the empty slot answered.
template <auto Slot, const auto& Rule, auto Trace = nullptr, typename... Args>
auto _HwxCallSlot(HWX_ADAPTER_HANDLE handle, Args... args) {
  const auto function = _HwxHandleToStructurePtr(handle)->NdiFunctions.*Slot;
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(Rule.EmptySlot)>,
                               decltype(function(handle, args...))>,
                "the rule answers with the slot's result type");
  const auto answer = function == nullptr ? Rule.EmptySlot : function(handle, args...);
  if constexpr (!std::is_null_pointer_v<decltype(Trace)>) Trace(answer, args...);
  return answer;
}
