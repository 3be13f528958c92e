// How a device-API operation reaches its family: it validates the adapter
// handle, checks the pointer arguments it must read or write, tests its slot
// of the adapter's HWX_NDI_FUNCTION_TABLE and calls it with the handle and
// its remaining arguments, returning the slot's answer unchanged.
//
// What an operation answers when a check fails depends on the operation, and
// is data: an HwxSlotRule. The common rules are those of slots_i.h; an
// operation with its own answers names a rule of its own. A wrapper is then
// one _HwxDispatch call naming its slot, its rule and, when it traces, the
// function that prints its trace:
//
//   return _HwxDispatch<&HWX_NDI_FUNCTION_TABLE::HwxFuncWriteMacRegister32,
//                       kHwxStatusRule, TraceWrite32>(handle, offset, value);
//
// An operation with checks of its own (a range, a size asked first)
// validates the handle, makes them and then calls _HwxCallSlot, as the
// generic layer and the families do for an adapter they hold; an operation
// with a generic fallback takes the core's path when the answer is
// 0xC86A0003, which only the empty slot or the family itself produce.
#pragma once

#include <type_traits>

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "slots_i.h"

// Whether an argument is a missing pointer.
template <typename Arg>
constexpr bool _HwxIsNullPointer(const Arg& arg) {
  if constexpr (std::is_pointer_v<Arg>) {
    return arg == nullptr;
  } else {
    return false;
  }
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

// The same for operations with a check of their own on the arguments (which
// pointers must be given, which sizes go together): arguments that the check
// refused answer the rule's missing-pointer value once the handle is valid.
template <auto Slot, const auto& Rule, auto Trace = nullptr, typename... Args>
auto _HwxDispatchChecked(HWX_ADAPTER_HANDLE handle, bool accepted, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Rule.InvalidHandle;
  if (!accepted) return Rule.NullPointer;
  return _HwxCallSlot<Slot, Rule, Trace>(handle, args...);
}
