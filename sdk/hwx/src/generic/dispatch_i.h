// How a device-API operation reaches its family: it validates the adapter
// handle, checks the pointer arguments it must read or write, tests its slot
// of the adapter's HWX_NDI_FUNCTION_TABLE and calls it with the handle and
// its remaining arguments, returning the slot's answer unchanged.
//
// The operations that the generic layer and the families need as well as
// the core's public API are written once, here below the families, in the
// hwxdev namespace (device_ops_i.h); the public function of the same name is
// the call of that operation. The others stay in the core, on the same
// templates.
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
// validates the handle, makes them and then calls _HwxCallSlot; an operation
// with a generic fallback takes the generic path when the answer is
// HWX_STATUS_NOT_IMPLEMENTED, which only the empty slot or the family itself produce.
//
// An operation on a queue names its direction: _HwxDispatchOnQueue tests the
// queue against the family's queue count of that direction first, and the
// queue-less form of the same slot, _HwxDispatchOnCurrentQueue, passes the
// direction's current queue.
#pragma once

#include <type_traits>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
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

// The direction of a queue argument.
enum class HwxDirection { kTransmit, kReceive };

// Whether the wrapper refuses a missing pointer argument, or passes it on (an
// operation whose pointers are optional).
enum class HwxPointers { kChecked, kOptional };

template <HwxPointers Pointers, typename... Args>
constexpr bool _HwxMissesPointer(const Args&... args) {
  return Pointers == HwxPointers::kChecked && (_HwxIsNullPointer(args) || ...);
}

// The family's queue count of the direction (one queue when it does not
// count them).
inline UINT32 _HwxQueueCount(HWX_ADAPTER_HANDLE handle, HwxDirection direction) {
  return direction == HwxDirection::kTransmit ? hwxdev::HwxGetTxQueueCount(handle)
                                              : hwxdev::HwxGetRxQueueCount(handle);
}

// The direction's current queue.
inline UINT32 _HwxCurrentQueue(HWX_ADAPTER_HANDLE handle, HwxDirection direction) {
  return direction == HwxDirection::kTransmit ? hwxdev::HwxGetCurrentTxQueue(handle)
                                              : hwxdev::HwxGetCurrentRxQueue(handle);
}

// An operation on a queue: a queue not below the family's count of the
// direction gets the invalid-handle answer, like the handle itself.
template <auto Slot, const auto& Rule, HwxDirection Direction,
          HwxPointers Pointers = HwxPointers::kChecked, typename... Args>
auto _HwxDispatchOnQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Rule.InvalidHandle;
  if (queue >= _HwxQueueCount(handle, Direction)) return Rule.InvalidHandle;
  if (_HwxMissesPointer<Pointers>(args...)) return Rule.NullPointer;
  return _HwxCallSlot<Slot, Rule>(handle, queue, args...);
}

// The queue-less form of an operation on a queue: its slot on the direction's
// current queue.
template <auto Slot, const auto& Rule, HwxDirection Direction,
          HwxPointers Pointers = HwxPointers::kChecked, typename... Args>
auto _HwxDispatchOnCurrentQueue(HWX_ADAPTER_HANDLE handle, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Rule.InvalidHandle;
  if (_HwxMissesPointer<Pointers>(args...)) return Rule.NullPointer;
  return _HwxCallSlot<Slot, Rule>(handle, _HwxCurrentQueue(handle, Direction), args...);
}
