// The device API's adapter control and offloads on the card's ports, through
// the real module 3: the resets with their delay and callback, the LAN port
// and the offloads the family reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device_i.h"
#include "merxadaptertest.h"

namespace merxadaptertest {
namespace {

constexpr UINT64 kMillisecond = 1000000;

// The resets (device or link) the port's register window saw, in order.
std::vector<hwxsim::Operation> DeviceResets(hwxsim::Machine& machine, UINT32 port) {
  return machine.log().Filter([port](const hwxsim::Operation& op) {
    return op.kind == hwxsim::OperationKind("mmio-write") && op.function == int8_t(port) &&
           op.bar == 0 && op.address == hwxsim::t312::kDeviceControl &&
           (op.value &
            (hwxsim::t312::kDeviceControlReset | hwxsim::t312::kDeviceControlLinkReset)) != 0;
  });
}

struct CallbackRecord {
  int calls = 0;
  UINT64 time = 0;
};

class MerxControlTest : public MerxAdapterTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

hwxsim::Machine* resetMachine;
void RecordReset(void* context) {
  auto* record = static_cast<CallbackRecord*>(context);
  ++record->calls;
  record->time = resetMachine->clock().Now();
}

// The family's reset ends with its start; the callback, kept for a
// successful reset, runs once, and the delay passes after the last access.
TEST_F(MerxControlTest, AdapterResetResetsThePortAndThenWaitsTheDelay) {
  resetMachine = &machine_;
  CallbackRecord record;
  ASSERT_EQ(HwxRegisterEventCallback(handle_, RecordReset, HWX_EVENT_ADAPTER_RESET, &record),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetResetDelay(handle_, 40), HWX_STATUS_SUCCESS);
  machine_.log().Clear();

  const HWX_STATUS status = HwxResetAdapter(handle_);
  const UINT64 end = machine_.clock().Now();

  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> resets = DeviceResets(machine_, 0);
  ASSERT_FALSE(resets.empty());
  EXPECT_TRUE(DeviceResets(machine_, 1).empty()) << "the other port is left alone";
  EXPECT_EQ(record.calls, 1);
  const std::vector<hwxsim::Operation> accesses = machine_.log().Select("mmio-read");
  const UINT64 lastAccess = std::max(resets.back().time, accesses.back().time);
  EXPECT_GE(end - lastAccess, 40 * kMillisecond);
  EXPECT_LT(end - lastAccess, 41 * kMillisecond);
}

// A reset whose bits never clear: the family says so, whatever its start
// answers.
TEST_F(MerxControlTest, AResetThatNeverEndsAnswersResetFailed) {
  model().StickResets(true);
  EXPECT_EQ(HwxResetAdapter(handle_), HWX_STATUS_ADAPTER_RESET_FAILED);
  EXPECT_STREQ(HwxGetStatusCodeDescription(HWX_STATUS_ADAPTER_RESET_FAILED),
               "Adapter reset failed");
}

TEST_F(MerxControlTest, PhyResetWithoutAPhyAnswersNotImplementedAndDoesNotWait) {
  ASSERT_EQ(HwxSetResetDelay(handle_, 40), HWX_STATUS_SUCCESS);
  const UINT64 start = machine_.clock().Now();
  // The card's ports reach their optical modules over I2C; they have no PHY
  // of their own to reset.
  EXPECT_EQ(HwxResetPhy(handle_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_LT(machine_.clock().Now() - start, 40 * kMillisecond);
}

TEST_F(MerxControlTest, EachPortKnowsItsLanPort) {
  HWX_ADAPTER_HANDLE second = Open(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(HwxGetLanPort(handle_), 0u);
  EXPECT_EQ(HwxGetLanPort(second), 1u);
  EXPECT_EQ(HwxGetAdapterFamily(second), 3u);
}

// The family reports its offloads and switches them: the enabled set is the
// request.
TEST_F(MerxControlTest, OffloadsAreReportedAndSwitched) {
  ASSERT_EQ(HwxInitializeOffloadCapabilities(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxIsOffloadCapable(handle_, HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC));
  EXPECT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_TSO);
}

TEST_F(MerxControlTest, InterruptCapabilitiesComeFromConfigurationSpace) {
  UINT32 offset = 0;
  BOOLEAN present = FALSE;
  EXPECT_EQ(HwxGetMsiCapabilities(handle_, &offset, &present), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetAdapterMsiXInterruptMask(handle_), 0xFFFFu);
  EXPECT_EQ(HwxGetNoOfVfsSupported(handle_), 31u)
      << "the SR-IOV capability's total of 64, down to the pools of their own";
}

}  // namespace
}  // namespace merxadaptertest
