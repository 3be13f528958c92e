// The VLAN tests on the simulated T312 in loopback: the generic test through
// the front end's entry and the card's slot 50 (4,096 tagged frames, then
// the disabled ids), with every id enabled, with a filter that lets a
// disabled id through and with a loopback that fails; and the client test's
// ten stripped frames.
#include <string>

#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "featuretest.h"

namespace featuretest {
namespace {

// The card's VLAN control (bit 30: VLAN filtering) and its table of enabled
// ids, one bit an id.
constexpr uint64_t kVlanControl = 0x5088;
constexpr UINT32 kVlanFilterEnable = 0x40000000;
constexpr UINT32 kVlanTable = 0xA000;
constexpr UINT32 kVlanTableWords = 128;
// The family's filter set-up enables every id but 32-63 and the even ids
// from 4064 on.
constexpr UINT64 kDisabledIds = 48;
constexpr UINT64 kEnabledIdFrames = 4096;

// The family's VLAN filter set-up, then every id enabled.
HWX_SETUP_VLAN_FILTERING familySetup = nullptr;
HWX_STATUS SetupEveryId(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  const HWX_STATUS status = familySetup(handle, enable);
  if (enable)
    for (UINT32 word = 0; word < kVlanTableWords; ++word)
      HwxWriteMacRegister32(handle, kVlanTable + 4 * word, 0xFFFFFFFF);
  return status;
}

class VlanFeatureTest : public FeatureTest {
 protected:
  const DIAX_DIAGS_STATS& stats() { return node_->DiagsStats; }
  bool VlanFiltering() { return (Peek(kVlanControl) & kVlanFilterEnable) != 0; }
};

struct GenericCase {
  const char* Name;
  bool EveryIdEnabled;
  bool PassDisabledIds;  // the card's filter lets disabled ids through
  HWX_STATUS Result;
  UINT64 Sent;
  UINT32 Mask;
  const char* Lines;  // lines the run writes with that mask
};

TEST_F(VlanFeatureTest, GenericTestRunsTheEnabledIdsThroughLoopbackThenTheDisabledOnes) {
  const GenericCase cases[] = {
      {"filter as set up", false, false, HWX_STATUS_SUCCESS, kEnabledIdFrames + kDisabledIds,
       DIAX_FEATURE_PROGRESS,
       "VLAN Loopback function testing enabled VIDs returned 00000000\n"
       "Running VLAN test with disabled VIDs\n"},
      {"every id enabled", true, false, HWX_STATUS_SUCCESS, kEnabledIdFrames, DIAX_FEATURE_PROGRESS,
       "Running VLAN test with disabled VIDs\n"},
      {"a disabled id let through", false, true, kFailedValidation, kEnabledIdFrames + kDisabledIds,
       DIAX_FEATURE_FAILURE,
       "Error in VLAN Filtering.  Packet received with a disabled VLAD ID.\n"},
  };
  familySetup = operations().HwxFuncSetupVlanFiltering;
  for (const GenericCase& c : cases) {
    SCOPED_TRACE(c.Name);
    operations().HwxFuncSetupVlanFiltering = c.EveryIdEnabled ? SetupEveryId : familySetup;
    model().PassDisabledVlanIds(0, c.PassDisabledIds);
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(DiaxTestVlan(node_, nullptr, &stop), c.Result) << Messages(DIAX_FEATURE_FAILURE);
    EXPECT_EQ(stats().PacketsSent, c.Sent);
    // The loopback's frames all came back and matched; the disabled ids'
    // frames are not awaited as test frames.
    EXPECT_EQ(stats().DataVerifySuccesses, kEnabledIdFrames);
    EXPECT_FALSE(VlanFiltering());
    const std::string lines = Messages(c.Mask);
    EXPECT_NE(lines.find(c.Lines), std::string::npos) << lines;
  }
  operations().HwxFuncSetupVlanFiltering = familySetup;
  model().PassDisabledVlanIds(0, false);
}

// The client test as the 1G family's slot 50, through the front end's
// entry: ids 1 to 10 tagged by the hardware and stripped on receive.
TEST_F(VlanFeatureTest, ClientTestSendsTenFramesStrippedOfIdsOneToTen) {
  node_->FunctionTable.DiaxFuncTestVlan = _DiaxClientTestVlan;
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_PACKET_DETAIL);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestVlan(node_, nullptr, &stop), HWX_STATUS_SUCCESS)
      << Messages(DIAX_FEATURE_FAILURE);
  EXPECT_EQ(stats().PacketsSent, 10u);
  EXPECT_EQ(stats().DataVerifySuccesses, 10u);
  const std::string stripped = Messages(DIAX_DEBUG_MASK_PACKET_DETAIL);
  EXPECT_NE(stripped.find("Received packet and stripped VLAN tag: 0x0001\n"), std::string::npos);
  EXPECT_NE(stripped.find("Received packet and stripped VLAN tag: 0x000A\n"), std::string::npos);
  EXPECT_FALSE(VlanFiltering());
}

// A loopback that fails (the third frame comes back changed) is either
// test's result, the generic test's disabled ids are not tried, and VLAN
// filtering is off again.
TEST_F(VlanFeatureTest, AFailedLoopbackIsTheResultAndFilteringGoesOff) {
  for (const auto test : {_DiaxGenericTestVlan, _DiaxClientTestVlan}) {
    node_->FunctionTable.DiaxFuncTestVlan = test;
    model().FlipFrameByte(0, 3, 100);
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(DiaxTestVlan(node_, nullptr, &stop), kFailedValidation);
    EXPECT_EQ(stats().PacketsSent, 3u);
    EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS)
                  .find("VLAN Loopback function testing enabled VIDs returned 486b701a\n"),
              std::string::npos);
    EXPECT_FALSE(VlanFiltering());
  }
  EXPECT_EQ(Messages(DIAX_FEATURE_PROGRESS).find("Running VLAN test with disabled VIDs\n"),
            std::string::npos);
}

TEST_F(VlanFeatureTest, ANullNodeOrBlockAnswersOne) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(DIAX_PACKET_TYPE_VLAN_ETH_II);
  for (const auto test : {_DiaxGenericTestVlan, _DiaxClientTestVlan}) {
    EXPECT_EQ(test(nullptr, &block, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(test(node_, nullptr, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
  }
}

}  // namespace
}  // namespace featuretest
