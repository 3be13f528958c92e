// The 40G virtual-function tests: the IOV mailbox (which fails at its
// second step on this family) and eight frames from one virtual adapter to
// another through the physical function.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dalv/dalv_d.h"
#include "dalv/dalv_d_tests.h"
#include "dalvnodetest.h"
#include "hwxsim/t401switch.h"

namespace dalv_vf_tests {

using dalvtest::DalvNodeTest;

constexpr HWX_STATUS kIovFailed = 0xC86B8031;
constexpr HWX_STATUS kNotReceived = 0xC86B7014;
constexpr UINT32 kTestMask = 0x100000;
constexpr uint16_t kAddVsi = 0x0210;
constexpr uint16_t kAddMacVlan = 0x0250;
constexpr hwxsim::MacAddress kTestAddress = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};

class DalvVfDiagTest : public DalvNodeTest {
 protected:
  hwxsim::T401Switch& sw() { return model().lan().embeddedSwitch(); }
  // PF 0's VSIs made for VFs (connection type 1).
  size_t VfVsis() {
    size_t count = 0;
    for (const hwxsim::T401Vsi* vsi : sw().vsis(0)) count += vsi->connectionType == 1 ? 1 : 0;
    return count;
  }
  // As soon as VF `vf`'s VSI exists, an element for the test address on the
  // VF's queue is added on it through PF 0's firmware.
  void FilterTestAddressOnVf(uint8_t vf) {
    watch_ = [this, vf] {
      for (const hwxsim::T401Vsi* vsi : sw().vsis(0)) {
        if (vsi->connectionType != 1 || vsi->vf != vf) continue;
        hwxsim::AdminCommand command;
        command.descriptor.SetField(2, 2, kAddMacVlan);
        command.descriptor.SetParam(0, 2, 1);
        command.descriptor.SetParam(2, 2, 0x8000u | vsi->seid);
        command.buffer.assign(16, 0);
        std::copy(kTestAddress.begin(), kTestAddress.end(), command.buffer.begin());
        command.buffer[8] = hwxsim::t401::kMacVlanIgnoreVlan;
        command.buffer[10] = static_cast<uint8_t>(vf + 1);  // VF v's queue pair is PF queue v + 1
        EXPECT_EQ(firmware().Answer(command, model().adminQueue(0)).retval, 0);
        return;
      }
      Watch();
    };
    Watch();
  }

 private:
  void Watch() { machine_.clock().ScheduleAfter(100'000, [this] { watch_(); }); }
  std::function<void()> watch_;
};

// The IOV slot runs the mailbox test; the VF's send to the PF does nothing
// on this family, so it fails at its second step.
TEST_F(DalvVfDiagTest, TheMailboxTestFailsAtTheVfsSendAndReleasesTheVf) {
  Build();
  HwxEnableDebugPrint(kTestMask);
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  DIAX_STOP_FLAG stop = 0;
  ASSERT_EQ(HwxStartAdapter(node->AdapterHandle), HWX_STATUS_SUCCESS);
  MarkMessages();
  EXPECT_EQ(node->FunctionTable.DiaxFuncTestIov(node, &stop), kIovFailed);
  HwxMaskedDebugPrint(kTestMask, "\n");
  EXPECT_NE(Messages(kTestMask).find("_DiaxDalvTestIovMailbox: PF failed to receive message from VF"),
            std::string::npos);
  EXPECT_EQ(VfVsis(), 0u) << "released";

  // Neither the multiple-receive-queue slot nor the VF-to-PF test exists on
  // this family.
  DIAX_TXRX_PARAMETERS parameters{};
  EXPECT_EQ(node->FunctionTable.DiaxFuncTestMultipleRxQueues(node, &parameters, nullptr, &stop),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_DiaxDalvTestVfToPfCommunication(node, nullptr), HWX_STATUS_NOT_IMPLEMENTED);

  // A VF that cannot be made fails the first step.
  model().adminQueueFaults().Fail(kAddVsi, hwxsim::T401Firmware::kEinval);
  MarkMessages();
  EXPECT_EQ(_DiaxDalvTestIovMailbox(node), kIovFailed);
  HwxMaskedDebugPrint(kTestMask, "\n");
  const std::string messages = Messages(kTestMask);
  EXPECT_NE(messages.find("_DiaxDalvTestIovMailbox: failed to initialize virtual adapter"),
            std::string::npos);
  EXPECT_EQ(messages.find("PF failed"), std::string::npos);
}

struct VfToVfCase {
  const char* name;
  bool filtered;  // VF 2's VSI takes the test address
  HWX_STATUS status;
  const char* line;
};

TEST_F(DalvVfDiagTest, FramesReachTheSecondVfOnlyThroughAFilterForTheirAddress) {
  const VfToVfCase cases[] = {
      {"no filter", false, kNotReceived, "_DiaxDalvTestVfToVfCommunication: No packet received \n"},
      {"filtered", true, HWX_STATUS_SUCCESS, nullptr},
  };
  Build();
  HwxEnableDebugPrint(kTestMask | 0x800000);
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  const HWX_ADAPTER_HANDLE pf = node->AdapterHandle;
  ASSERT_EQ(HwxStartAdapter(pf), HWX_STATUS_SUCCESS);
  // The PF's queues of VF 1 (transmit queue 2) and VF 2 (receive queue 3)
  // get rings of their own.
  ASSERT_EQ(HwxSetCurrentTxQueue(pf, 2), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentRxQueue(pf, 3), HWX_STATUS_SUCCESS);
  for (const VfToVfCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.filtered) FilterTestAddressOnVf(2);
    MarkMessages();
    EXPECT_EQ(_DiaxDalvTestVfToVfCommunication(node, nullptr), c.status);
    if (c.line != nullptr) {
      EXPECT_NE(DriverLog().find(c.line), std::string::npos);
    }
    EXPECT_EQ(VfVsis(), 0u) << "both VFs released";
  }
}

}  // namespace dalv_vf_tests
