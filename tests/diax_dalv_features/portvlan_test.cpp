// The 40G port-VLAN test in switch loopback: 4,096 packets, each under its
// own port VLAN, every 50th id again under the next one where it must not
// come back; its failures and what it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dalv/dalv_d.h"
#include "featurestest.h"
#include "hwxsim/ports.h"

namespace dalv_features {
namespace {

constexpr uint16_t kAddMacVlan = 0x0250;
constexpr uint16_t kUpdateVsi = 0x0211;
constexpr HWX_STATUS kUnexpected = 0xC86B7022;

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

}  // namespace

class DalvPortVlanTest : public DalvFeaturesTest {
 protected:
  // The register accesses of 4,096 packets are not looked at: unrecorded.
  HWX_STATUS Run(UINT32 stop = 0) {
    machine_.log().Mute(hwxsim::OperationKind("mmio-read"));
    machine_.log().Mute(hwxsim::OperationKind("mmio-write"));
    HwxEnableDebugPrint(kFailureMask | kProgressMask | 0x10000);
    stop_ = stop;
    mark_ = CommandMark();
    MarkMessages();
    return _DiaxDalvTestPortVlan(node_, &parameters_, nullptr, &stop_);
  }
  // The VLAN of each filter the test added, in order.
  std::vector<uint16_t> AddedVlans() {
    std::vector<uint16_t> vlans;
    for (const auto& command : Commands(kAddMacVlan, mark_))
      vlans.push_back(Word(command.buffer, 6));
    return vlans;
  }
  // The port VLAN IDs the VSI updates set with the port VLAN inserted, in
  // order.
  std::vector<uint16_t> PortVlans() {
    std::vector<uint16_t> ids;
    for (const auto& command : Commands(kUpdateVsi, mark_))
      if ((Word(command.buffer, 0) & 0x4) != 0 && (command.buffer.at(12) & 0x4) != 0)
        ids.push_back(Word(command.buffer, 8));
    return ids;
  }
  // The adapter as every exit leaves it (the port VLAN given up unless its
  // filter never went in).
  void ExpectCleanedUp(bool portVlanKept = false) {
    EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
    EXPECT_FALSE(model().lan().embeddedSwitch().PfVeb(0).has_value()) << "loopback none";
    EXPECT_EQ(PfVsi().portVlan().has_value(), portVlanKept);
    EXPECT_TRUE(PfVsi().elements.empty());
    EXPECT_TRUE(PfVsi().unicastPromiscuous);
    EXPECT_TRUE(PfVsi().multicastPromiscuous);
    EXPECT_TRUE(PfVsi().broadcast);
  }

  DIAX_TXRX_PARAMETERS parameters_{};
  DIAX_STOP_FLAG stop_ = 0;
  size_t mark_ = 0;
};

// Packet n uses VLAN (n + 1) AND 0xFFF: packet 49 VLAN 50, checked again
// under port VLAN 51; packet 4,095 VLAN 1.
TEST_F(DalvPortVlanTest, EveryPacketComesBackTaggedWithItsPortVlan) {
  Open();
  ASSERT_EQ(Run(), HWX_STATUS_SUCCESS) << Messages(kFailureMask);
  EXPECT_EQ(parameters_.PacketsToSend, 4096u);
  EXPECT_EQ(parameters_.PacketFormat, 0xFFFFFFFFFF030001u);
  EXPECT_TRUE(parameters_.DontResetAdapter);
  EXPECT_TRUE(parameters_.VlanFilteringEnabled);
  EXPECT_FALSE(parameters_.VlanStrippingEnabled);
  EXPECT_EQ(Messages(0x10000).rfind("Entering: _DiaxDalvTestPortVlan\n", 0), 0u);
  EXPECT_EQ(Messages(kProgressMask), "Running VLAN test with disabled VIDs\n");

  const std::vector<uint16_t> added = AddedVlans();
  ASSERT_EQ(added.size(), 4096u);
  for (size_t n = 0; n < 4095; ++n) ASSERT_EQ(added[n], n + 1) << n;
  EXPECT_EQ(added[4095], 1) << "4,096 AND 0xFFF is 0";
  // Each packet's own port VLAN, then for every multiple of 50 the next ID.
  std::vector<uint16_t> expected;
  for (uint32_t n = 0; n < 4096; ++n) {
    const auto vlan = static_cast<uint16_t>(n == 4095 ? 1 : n + 1);
    expected.push_back(vlan);
    if (vlan % 50 == 0) expected.push_back(static_cast<uint16_t>(vlan + 1));
  }
  const std::vector<uint16_t> ids = PortVlans();
  ASSERT_EQ(ids.size(), expected.size());
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ids[49], 50);
  EXPECT_EQ(ids[50], 51) << "packet 49's negative case";
  ExpectCleanedUp();
}

TEST_F(DalvPortVlanTest, FailuresEndTheTestAndLeaveTheAdapterClean) {
  Open();
  const struct {
    const char* name;
    uint16_t refused;  // the opcode the firmware refuses once (0: none)
    bool promiscuous;  // the VSI cannot leave unicast promiscuity (a plug on the port)
    HWX_STATUS status;
    size_t added;  // filters added before the end
    const char* line;
  } cases[] = {
      {"filter refused", kAddMacVlan, false, kConfigurationFailure, 1,
       "Error, can't configure VLAN filtering.\n"},
      // Under port VLAN 51 the frame leaves the switch, comes back through
      // the plug and reaches the VSI, which is still promiscuous.
      {"negative case received", 0, true, kUnexpected, 50,
       "Error in VLAN Filtering. Received packet that shouldn't be received.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model().lan().embeddedSwitch().RefusePromiscuity(c.promiscuous ? 0x1 : 0);
    if (c.promiscuous) hwxsim::Plug(model().lan().endpoint(0), machine_.clock());
    if (c.refused != 0)
      firmware().Script(c.refused, {.retval = hwxsim::T401Firmware::kEinval, .count = 1});
    parameters_ = {};
    EXPECT_EQ(Run(), c.status);
    EXPECT_EQ(Messages(kFailureMask), c.line);
    EXPECT_EQ(AddedVlans().size(), c.added);
    model().lan().embeddedSwitch().RefusePromiscuity(0);
    HwxSetPromiscuousMode(handle_, static_cast<HWX_PROMISCUOUS_MODE>(7));
    // The adapter layer gives a port VLAN up only with its filter in place.
    ExpectCleanedUp(c.refused == kAddMacVlan);
  }
  // A stop flag already set: nothing is sent.
  parameters_ = {};
  EXPECT_EQ(Run(1), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(AddedVlans().empty());
  ExpectCleanedUp();
  EXPECT_EQ(_DiaxDalvTestPortVlan(nullptr, &parameters_, nullptr, &stop_), 1u);
}

}  // namespace dalv_features
