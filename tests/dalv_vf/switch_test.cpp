// Virtual functions in the card's embedded switch: one VEB for all of a
// PF's VFs, a VF's VSI taking frames to its filter address on its queue,
// and a release that leaves nothing of the VF in the switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hwxsim/t401switch.h"
#include "vftest.h"

namespace dalv_vf_switch {

using namespace dalvvftest;

constexpr UINT8 kVfMac[6] = {0x02, 0x1F, 0x3A, 0x56, 0x00, 0x07};

class DalvVfSwitchTest : public DalvVfTest {
 protected:
  hwxsim::T401Switch& sw() { return model().lan().embeddedSwitch(); }
  // The switch's log entries of an opcode.
  std::vector<hwxsim::T401SwitchEvent> Logged(uint16_t opcode) {
    std::vector<hwxsim::T401SwitchEvent> events;
    for (const hwxsim::T401SwitchEvent& event : sw().log())
      if (event.opcode == opcode) events.push_back(event);
    return events;
  }
  // A 64-byte frame to `to` on port 0's receive path.
  void Arrive(const UINT8 (&to)[6]) {
    std::vector<uint8_t> frame(60, 0);
    std::copy(std::begin(to), std::end(to), frame.begin());
    frame[6] = 0x02;  // a locally administered sender
    frame[12] = 0x08;
    model().lan().InjectFrame(0, hwxsim::Frame{.bytes = frame});
    Advance(dalvtest::kMillisecond);
  }
  // The frame PF queue `queue` received: its first six bytes (none: no
  // frame).
  std::vector<uint8_t> Received(UINT32 queue) {
    std::vector<uint8_t> data(0x3000);
    UINT32 length = static_cast<UINT32>(data.size());
    UINT32 flags = 0;
    if (HwxReceiveDataOnQueue(pf_, queue, data.data(), &length, &flags) != HWX_STATUS_SUCCESS)
      return {};
    return {data.begin(), data.begin() + 6};
  }
};

TEST_F(DalvVfSwitchTest, AllOfAPfsVfsShareOneVeb) {
  OpenPf();
  ASSERT_NE(MakeVf(0), nullptr);
  ASSERT_NE(MakeVf(1), nullptr);
  const std::vector<hwxsim::T401Veb> vebs = sw().vebs(0);
  ASSERT_EQ(vebs.size(), 1u);
  // Both VFs' VSIs hang under it.
  size_t under = 0;
  for (const hwxsim::T401Vsi* vsi : sw().vsis(0))
    if (vsi->connectionType == 1 && vsi->uplink == dalv(pf_).VebCtx.seid) ++under;
  EXPECT_EQ(under, 2u);
}

TEST_F(DalvVfSwitchTest, AFrameToAVfsAddressArrivesOnItsQueue) {
  OpenPf();
  // PF receive queue 1, the VF's, gets a ring of its own.
  ASSERT_EQ(HwxSetCurrentRxQueue(pf_, 1), HWX_STATUS_SUCCESS);
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(0);
  ASSERT_NE(vf, nullptr);
  // The VF's address is set, and its transmit slice made again with it.
  ASSERT_EQ(_HwxVfFreeTransmitResources(vf), HWX_STATUS_SUCCESS);
  std::copy(std::begin(kVfMac), std::end(kVfMac), vf->MacAddress);
  ASSERT_EQ(_HwxVfAllocateTransmitResources(vf, 1, nullptr), HWX_STATUS_SUCCESS);
  const hwxsim::T401Vsi* vsi = sw().vsi(Vf(vf).VsiCtx.seid);
  ASSERT_NE(vsi, nullptr);
  ASSERT_EQ(vsi->elements.size(), 1u);
  EXPECT_EQ(vsi->elements[0].queue, 1);

  Arrive(kVfMac);
  EXPECT_EQ(Received(1), std::vector<uint8_t>(std::begin(kVfMac), std::end(kVfMac)));
  EXPECT_TRUE(Received(0).empty()) << "not the PF's";
  // Another address is the PF's.
  constexpr UINT8 kOther[6] = {0x02, 0x1F, 0x3A, 0x56, 0x00, 0x08};
  Arrive(kOther);
  EXPECT_TRUE(Received(1).empty());
  EXPECT_EQ(Received(0), std::vector<uint8_t>(std::begin(kOther), std::end(kOther)));
}

TEST_F(DalvVfSwitchTest, ReleaseLeavesNothingOfTheVfInTheSwitch) {
  OpenPf();
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(4);
  ASSERT_NE(vf, nullptr);
  const UINT16 seid = Vf(vf).VsiCtx.seid;
  ASSERT_NE(sw().vsi(seid), nullptr);
  sw().ClearLog();
  EXPECT_EQ(Release(vf), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sw().vsi(seid), nullptr);
  const std::vector<hwxsim::T401SwitchEvent> removed = Logged(kRemoveMacVlan);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].seid, seid);
  EXPECT_EQ(removed[0].retval, 0) << "the element was there";
  const std::vector<hwxsim::T401SwitchEvent> deleted = Logged(kDeleteElement);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].seid, seid);
  EXPECT_FALSE(QueueEnabled(kTxEnable, 5));
  EXPECT_FALSE(QueueEnabled(kRxEnable, 5));
  EXPECT_EQ(sw().vebs(0).size(), 1u) << "the VEB stays for the next VF";
}

}  // namespace dalv_vf_switch

namespace dalv_vf_switch {

TEST_F(DalvVfSwitchTest, ATransmitReleaseGoesOnPastARefusedFilterOnly) {
  OpenPf();
  struct Case {
    const char* name;
    void (*knob)(hwxsim::T401Model&);
    HWX_STATUS status;
    bool vsiGone;
    bool queueEnabled;
  };
  const Case cases[] = {
      {"queue stays enabled", [](hwxsim::T401Model& m) { m.lan().StickDisable(0, true, 1, true); },
       HWX_STATUS_QUEUE_DISABLE_FAILED, false, true},
      {"filter refused",
       [](hwxsim::T401Model& m) { m.adminQueueFaults().Fail(kRemoveMacVlan, 14, 1); },
       HWX_STATUS_INITIALIZATION_FAILED, true, false},
      // The refusal changes the answer only: the switch has let the VSI go.
      {"VSI refused",
       [](hwxsim::T401Model& m) { m.adminQueueFaults().Fail(kDeleteElement, 14, 1); },
       HWX_STATUS_INITIALIZATION_FAILED, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_VF_ADAPTER_HANDLE vf = MakeVf(0);
    ASSERT_NE(vf, nullptr);
    const UINT16 seid = Vf(vf).VsiCtx.seid;
    c.knob(model());
    EXPECT_EQ(_HwxVfFreeTransmitResources(vf), c.status);
    EXPECT_EQ(sw().vsi(seid) == nullptr, c.vsiGone);
    EXPECT_EQ(QueueEnabled(kTxEnable, 1), c.queueEnabled);
    model().lan().StickDisable(0, true, 1, false);
    // What is left goes with the VF, or stays in the switch.
    Release(vf);
  }
}

}  // namespace dalv_vf_switch
