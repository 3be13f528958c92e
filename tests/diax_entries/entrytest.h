// The test entries' fixture: port 0 of the simulated card opened as a
// diagnostics node, with recording fakes for the node's slots and for the
// adapter operations the entries prepare the adapter with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "diax/diax.h"
#include "hwxsim/t312.h"
#include "linux/library/linuxlibraryos_i.h"

namespace entrytest {

using Table = DIAX_FUNCTION_TABLE;
using HwTable = HWX_NDI_FUNCTION_TABLE;

// The answers the tests look for.
constexpr HWX_STATUS kAdapterNotReady = 0xC86B600C;
constexpr HWX_STATUS kCallbackNotRegistered = 0xC86B600B;
constexpr HWX_STATUS kFakeAnswer = 0xC86B7777;
constexpr HWX_STATUS kFlashTestFailed = 0xC86B8015;
constexpr HWX_STATUS kLoopbackFailed = 0xC86B7015;
constexpr HWX_STATUS kMissingPacket = 0xC86B7014;
constexpr HWX_STATUS kNoLink = 0xC86A2008;
constexpr HWX_STATUS kNotSupported = 0xC86B8014;
constexpr HWX_STATUS kPacketFailedValidation = 0x486B701A;
constexpr HWX_STATUS kResponderNotFound = 0x486B7001;
constexpr HWX_STATUS kStringNotFound = 0x486B6002;

// Adapter operations are recorded with this added to their slot index.
constexpr UINT32 kHwSlot = 1000;

// One recorded call: the slot, what it received after the node or handle,
// the node's test status, the block it was handed (when it took one) and the
// caller's stop flag at that moment.
struct Call {
  UINT32 Slot;
  std::vector<std::uintptr_t> Arguments;
  UINT32 TestStatus = 0;
  DIAX_TXRX_PARAMETERS Block{};
  bool HasBlock = false;
  UINT32 StopFlag = 0xFFFFFFFF;
  UINT32 SlotArgument(size_t i) const { return static_cast<UINT32>(Arguments.at(i)); }
};

struct Recorder {
  std::vector<Call> calls;
  std::deque<HWX_STATUS> answers;                  // the node slots' answers in turn
  HWX_STATUS answer = HWX_STATUS_SUCCESS;          // once the queue is empty
  std::map<UINT32, HWX_STATUS> hwAnswers;          // adapter operations by slot index
  std::function<void(DIAX_ADAPTER_NODE*)> onCall;  // a node slot's side effect
  DIAX_ADAPTER_NODE* node = nullptr;
  const DIAX_STOP_FLAG* stopFlag = nullptr;

  // The calls of one slot (a node slot index, or kHwSlot + an adapter slot).
  std::vector<Call> Of(UINT32 slot) const;
  // Every slot called, in order.
  std::vector<UINT32> Slots() const;
  size_t Count(UINT32 slot) const { return Of(slot).size(); }
};
extern Recorder recorder;

UINT32 SlotIndex(const void* table, const void* slot);

template <auto Slot, typename Owner>
UINT32 IndexIn() {
  static Owner table;
  return SlotIndex(&table, &(table.*Slot));
}
template <auto Slot>
UINT32 Index() {
  return IndexIn<Slot, Table>();
}
template <auto Slot>
UINT32 HwIndex() {
  return kHwSlot + IndexIn<Slot, HwTable>();
}

inline std::uintptr_t Word(auto argument) {
  if constexpr (std::is_pointer_v<decltype(argument)>)
    return reinterpret_cast<std::uintptr_t>(argument);
  else if constexpr (std::is_class_v<decltype(argument)>)
    return 0;
  else
    return static_cast<std::uintptr_t>(argument);
}

inline void TakeBlock(Call& call, auto argument) {
  if constexpr (std::is_same_v<decltype(argument), DIAX_TXRX_PARAMETERS*>) {
    if (argument != nullptr) {
      call.Block = *argument;
      call.HasBlock = true;
    }
  } else if constexpr (std::is_same_v<decltype(argument), DIAX_TIMESYNC_PARAMETERS*>) {
    if (argument != nullptr) {
      call.Block = argument->TxrxParameters;
      call.HasBlock = true;
    }
  }
}

HWX_STATUS NextAnswer();
UINT32 StopFlagNow();

template <auto Slot, typename Type>
struct Fake;
template <auto Slot, typename Result, typename... Args>
struct Fake<Slot, Result (*)(DIAX_ADAPTER_NODE*, Args...)> {
  static Result Body(DIAX_ADAPTER_NODE* node, Args... args) {
    Call call{Index<Slot>(), {Word(args)...}, node->TestStatus};
    (TakeBlock(call, args), ...);
    call.StopFlag = StopFlagNow();
    recorder.calls.push_back(call);
    if (recorder.onCall) recorder.onCall(node);
    return static_cast<Result>(NextAnswer());
  }
};

template <auto Slot, typename Type>
struct HwFake;
template <auto Slot, typename Result, typename... Args>
struct HwFake<Slot, Result (*)(HWX_ADAPTER_HANDLE, Args...)> {
  static Result Body(HWX_ADAPTER_HANDLE, Args... args) {
    const UINT32 slot = HwIndex<Slot>();
    UINT32 status = 0;
    if (recorder.node != nullptr) status = recorder.node->TestStatus;
    recorder.calls.push_back(Call{slot, {Word(args)...}, status});
    const auto answer = recorder.hwAnswers.find(slot);
    return static_cast<Result>(answer != recorder.hwAnswers.end() ? answer->second : 0);
  }
};

// The library's normal mode, as with the kernel driver loaded: only then is
// the family asked for its supported tests.
class NormalMode {
 public:
  NormalMode() { Global_OsVariables.JxDriverMode = 1; }
  ~NormalMode() { Global_OsVariables.JxDriverMode = 0; }
  NormalMode(const NormalMode&) = delete;
  NormalMode& operator=(const NormalMode&) = delete;
};

// The fixture. The node's slots and the adapter's operations named in the
// test are replaced by fakes with Install / InstallHw; every other slot
// stays the real module's.
class EntryTest : public cardtest::DiaxNodeTest {
 protected:
  EntryTest();
  ~EntryTest() override;

 public:
  template <auto Slot>
  void Install() {
    auto& slot = node_->FunctionTable.*Slot;
    slot = Fake<Slot, std::remove_reference_t<decltype(slot)>>::Body;
  }
  template <auto Slot>
  void Empty() {
    node_->FunctionTable.*Slot = nullptr;
  }
  template <auto Slot>
  void InstallHw() {
    auto& slot = adapter().NdiFunctions.*Slot;
    slot = HwFake<Slot, std::remove_reference_t<decltype(slot)>>::Body;
  }
  HWX_ADAPTER_STRUCTURE& adapter() { return *_HwxHandleToStructurePtr(node_->AdapterHandle); }
  void SetOffloads(UINT32 supported, UINT32 enabled = 0) {
    adapter().OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(supported);
    adapter().OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(enabled);
  }

 protected:
  // The blocks the slot received, in order.
  std::vector<DIAX_TXRX_PARAMETERS> BlocksOf(UINT32 slot) const;

  DIAX_STOP_FLAG stop_ = 7;
};

}  // namespace entrytest
