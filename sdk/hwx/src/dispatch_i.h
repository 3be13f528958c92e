// How a device-API operation reaches its family: it validates the adapter
// handle, checks the pointer arguments it must read or write, tests its slot
// of the adapter's HWX_NDI_FUNCTION_TABLE and calls it with the handle and
// its remaining arguments, returning the slot's answer unchanged.
//
// What an operation answers when a check fails depends on the operation, and
// is data: an HwxSlotRule. The common rules are the constants below; an
// operation with its own answers names a rule of its own. A wrapper is then
// one _HwxDispatch call naming its slot, its rule and, when it traces, the
// function that prints its trace:
//
//   return _HwxDispatch<&HWX_NDI_FUNCTION_TABLE::HwxFuncWriteMacRegister32,
//                       kHwxStatusRule, TraceWrite32>(handle, offset, value);
//
// An operation with checks of its own (a range, a size asked first)
// validates the handle, makes them and then calls _HwxCallSlot; an operation
// with a generic fallback takes the core's path when the answer is
// 0xC86A0003, which only the empty slot or the family itself produce.
#pragma once

#include <type_traits>

#include "device_i.h"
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
// Value queries (BOOLEAN, count, size, address): 0, FALSE or NULL for every
// failed check.
template <typename Result>
inline constexpr HwxSlotRule<Result> kHwxNoValueRule{Result{}, Result{}, Result{}};
// BOOLEAN queries whose empty slot answers 3, the low byte of the
// not-implemented status, so that a caller can tell "no" from "not known".
inline constexpr HwxSlotRule<BOOLEAN> kHwxFlagOrNotImplementedRule{
    FALSE, FALSE, static_cast<BOOLEAN>(HWX_STATUS_NOT_IMPLEMENTED & 0xFF)};

// Whether an argument is a missing pointer.
template <typename Arg>
constexpr bool _HwxIsNullPointer(const Arg& arg) {
  if constexpr (std::is_pointer_v<Arg>) {
    return arg == nullptr;
  } else {
    return false;
  }
}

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

// The whole wrapper: handle check, a check that every pointer argument is
// given, then _HwxCallSlot.
template <auto Slot, const auto& Rule, auto Trace = nullptr, typename... Args>
auto _HwxDispatch(HWX_ADAPTER_HANDLE handle, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Rule.InvalidHandle;
  if ((_HwxIsNullPointer(args) || ...)) return Rule.NullPointer;
  return _HwxCallSlot<Slot, Rule, Trace>(handle, args...);
}

// The same for operations whose pointer arguments may be NULL.
template <auto Slot, const auto& Rule, auto Trace = nullptr, typename... Args>
auto _HwxDispatchOptionalPointers(HWX_ADAPTER_HANDLE handle, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Rule.InvalidHandle;
  return _HwxCallSlot<Slot, Rule, Trace>(handle, args...);
}
