// The device-API tests' tools: a recording family function for any slot, and
// the row of the table test that every wrapper passes through.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "adaptertest.h"
#include "hwx/hwx.h"

namespace dispatchtest {

// What the last recording family function received.
struct Received {
  bool called = false;
  HWX_ADAPTER_HANDLE handle = nullptr;
  std::vector<UINT64> arguments;
};
extern Received received;

// An argument or result as one comparable word; a period as its value
// above its unit.
template <typename T>
UINT64 Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::uintptr_t>(value);
  } else if constexpr (std::is_same_v<T, HWX_TIMESYNC_PERIOD>) {
    return value.Value << 8 | value.Unit;
  } else {
    return static_cast<UINT64>(value);
  }
}

constexpr UINT64 kMillisecond = 1000000;  // in nanoseconds

// A pointer argument as the row expects it.
inline UINT64 W(const void* pointer) { return Word(pointer); }

// Outputs the wrappers of several files are given.
inline UINT32 out32;
inline UINT16 out16;
inline UINT8 out8;
inline std::array<UINT8, 6> mac;

// The answers the rows expect, as the row's 64-bit answer field holds them.
constexpr UINT64 kInvalidHandle = HWX_STATUS_INVALID_ADAPTER_HANDLE;
constexpr UINT64 kParameter = HWX_STATUS_INVALID_PARAMETER;
constexpr UINT64 kNotImplemented = HWX_STATUS_NOT_IMPLEMENTED;

// What a recording family function answers: a value no check of the wrapper
// produces, so a test can tell that the family's answer came back.
constexpr UINT64 kFamilyAnswer = 0x4D2;
template <typename Result>
Result FamilyAnswer() {
  if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<Result>(&received);
  } else if constexpr (std::is_same_v<Result, BOOLEAN>) {
    return 2;
  } else {
    return static_cast<Result>(kFamilyAnswer);
  }
}

template <typename Slot>
struct Recorder;
template <typename Result, typename... Args>
struct Recorder<Result (*)(HWX_ADAPTER_HANDLE, Args...)> {
  static Result Call(HWX_ADAPTER_HANDLE handle, Args... args) {
    received = {true, handle, {Word(args)...}};
    return FamilyAnswer<Result>();
  }
};

// Fills the slots with recording functions.
template <auto... Slots>
void Fill(HWX_NDI_FUNCTION_TABLE& table) {
  ((table.*Slots = Recorder<std::remove_reference_t<decltype(table.*Slots)>>::Call), ...);
}

// One wrapper of the table test. Invoke calls the wrapper with fixed
// arguments (Arguments are what the family must receive after the handle);
// InvokeWithNull, when the wrapper checks a pointer, calls it with that
// pointer missing.
struct WrapperCase {
  const char* Name;
  void (*FillSlots)(HWX_NDI_FUNCTION_TABLE&);
  UINT64 (*Invoke)(HWX_ADAPTER_HANDLE);
  UINT64 (*InvokeWithNull)(HWX_ADAPTER_HANDLE);
  std::vector<UINT64> Arguments;
  UINT64 InvalidHandle;
  UINT64 EmptySlot;
  UINT64 Filled;
};

// The rows of the table test, by area.
std::vector<WrapperCase> RegisterCases();
std::vector<WrapperCase> NvmAndLinkCases();
std::vector<WrapperCase> EepromCases();
std::vector<WrapperCase> ControlCases();
std::vector<WrapperCase> LinkCases();
std::vector<WrapperCase> OffloadCases();
std::vector<WrapperCase> TimesyncCases();
std::vector<WrapperCase> FlashCases();
std::vector<WrapperCase> TxRxCases();
std::vector<WrapperCase> PhyNvmCases();

// An adapter of the test family whose slots the test fills.
class DispatchTest : public adaptertest::AdapterTest {
 protected:
  DispatchTest() : handle_(Initialize(adaptertest::Free())) { received = Received(); }

  HWX_NDI_FUNCTION_TABLE& slots() { return handle_->NdiFunctions; }

  HWX_ADAPTER_HANDLE handle_;
};

}  // namespace dispatchtest
