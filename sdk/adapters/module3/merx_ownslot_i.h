// The 10G family's calls of an adapter's own dispatch slots, behind the
// family's handle check.
#pragma once

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "slots_i.h"

// The adapter's own slot, after the family's handle check; the rule's
// answer for a handle that is no adapter's.
template <auto Slot, const auto& Rule, typename... Args>
auto _HwxMerxOwnSlot(HWX_ADAPTER_HANDLE handle, Args... args) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return Rule.InvalidHandle;
  return _HwxCallSlot<Slot, Rule>(handle, args...);
}
