// Every wrapper of the device API through the same four checks: its answer
// to an invalid handle, to a missing pointer and to an empty slot, and that a
// filled slot receives the arguments unchanged and its answer comes back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {

Received received;

namespace {

std::vector<WrapperCase> AllCases() {
  std::vector<WrapperCase> cases = RegisterCases();
  for (WrapperCase& wrapper : NvmAndLinkCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : EepromCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : ControlCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : LinkCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : OffloadCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : TimesyncCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : FlashCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : TxRxCases()) cases.push_back(wrapper);
  for (WrapperCase& wrapper : PhyNvmCases()) cases.push_back(wrapper);
  return cases;
}

// A record that looks like an adapter, slots filled, but is not in the
// adapter table: no wrapper may call through it.
TEST_F(DispatchTest, InvalidHandleGetsEachWrappersAnswerWithoutCallingTheFamily) {
  auto stray = std::make_unique<HWX_ADAPTER_STRUCTURE>();
  for (const WrapperCase& wrapper : AllCases()) {
    SCOPED_TRACE(wrapper.Name);
    wrapper.FillSlots(stray->NdiFunctions);
    for (HWX_ADAPTER_HANDLE invalid : {stray.get(), static_cast<HWX_ADAPTER_HANDLE>(nullptr)}) {
      EXPECT_EQ(wrapper.Invoke(invalid), wrapper.InvalidHandle);
      if (wrapper.InvokeWithNull != nullptr) {
        EXPECT_EQ(wrapper.InvokeWithNull(invalid), wrapper.InvalidHandle);
      }
    }
    EXPECT_FALSE(received.called);
  }
}

TEST_F(DispatchTest, EmptySlotGetsEachWrappersAnswer) {
  for (const WrapperCase& wrapper : AllCases()) {
    SCOPED_TRACE(wrapper.Name);
    EXPECT_EQ(wrapper.Invoke(handle_), wrapper.EmptySlot);
  }
}

TEST_F(DispatchTest, FilledSlotReceivesTheArgumentsAndItsAnswerComesBack) {
  for (const WrapperCase& wrapper : AllCases()) {
    SCOPED_TRACE(wrapper.Name);
    wrapper.FillSlots(slots());
    received = Received();
    EXPECT_EQ(wrapper.Invoke(handle_), wrapper.Filled);
    EXPECT_TRUE(received.called);
    EXPECT_EQ(received.handle, handle_);
    EXPECT_EQ(received.arguments, wrapper.Arguments);
  }
}

TEST_F(DispatchTest, MissingOutputAnswersOneWithoutCallingTheFamily) {
  for (const WrapperCase& wrapper : AllCases()) {
    if (wrapper.InvokeWithNull == nullptr) continue;
    SCOPED_TRACE(wrapper.Name);
    wrapper.FillSlots(slots());
    received = Received();
    EXPECT_EQ(wrapper.InvokeWithNull(handle_), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(received.called);
  }
}

}  // namespace
}  // namespace dispatchtest
