// The 1G ports' receive side as the machine file's port faults and the
// counters see it: frames reaching a port's cabled end are counted, a bad
// FCS as a CRC error, and a 64-bit counter pair clears on the read of its
// high half.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwxsim/frames.h"
#include "hwxsim/tavitraffic.h"
#include "tavifilecard.h"

namespace {

using tavi_file_card::Refusal;
using tavi_file_card::TaviFileCard;

constexpr uint64_t kCrcErrors = 0x4000;
constexpr uint64_t kTotalRx = 0x40D0;
constexpr uint64_t kTotalRxOctetsLow = 0x40C0;
constexpr uint64_t kTotalRxOctetsHigh = 0x40C4;

const std::string kT123 = R"({"device": "0x1B20"})";

TEST(TaviTrafficTest, PortFaultsReachTheChosenPortsReceiveSide) {
  TaviFileCard tavi(kT123, R"({"fault": "bad_fcs", "port": 1, "nth": 2})");
  const hwxsim::Frame frame{.bytes = std::vector<uint8_t>(60, 0xA5)};
  for (int n = 0; n < 4; ++n) {
    tavi.model.traffic().endpoint(0).Receive(frame);
    tavi.model.traffic().endpoint(1).Receive(frame);
  }
  EXPECT_EQ(tavi.Read(kCrcErrors, 0), 0u);
  EXPECT_EQ(tavi.Read(kCrcErrors, 1), 1u) << "the second frame only";
  EXPECT_EQ(tavi.Read(kTotalRx, 1), 4u);
  EXPECT_EQ(tavi.Read(kTotalRx, 1), 0u) << "cleared by the read";
  EXPECT_EQ(tavi.Read(kTotalRxOctetsLow, 0), 4u * 64);
  EXPECT_EQ(tavi.Read(kTotalRxOctetsLow, 0), 4u * 64) << "the pair clears with its high half";
  EXPECT_EQ(tavi.Read(kTotalRxOctetsHigh, 0), 0u);
  EXPECT_EQ(tavi.Read(kTotalRxOctetsLow, 0), 0u);
  EXPECT_NE(Refusal(kT123, R"({"fault": "drop_frames", "port": 4, "nth": 1})"), "accepted");
}

// Two 1G cards cabled by the machine file: a frame one port sends reaches
// the other's receive side and is counted there.
TEST(TaviTrafficTest, MachineFileCablesJoinPorts) {
  const std::string cards = R"({"cards": [
      {"name": "a", "model": "tavi", "location": "0000:05:00", "settings": {"device": "0x1B20"}},
      {"name": "b", "model": "tavi", "location": "0000:06:00", "settings": {"device": "0x1A18"}}],
    "cables": [{"ends": ["a.1", "b.0"]}]})";
  std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(cards, "cabled.json");
  auto& a = machine->FindCard("a")->model<hwxsim::TaviModel>();
  auto& b = machine->FindCard("b")->model<hwxsim::TaviModel>();
  ASSERT_TRUE(a.traffic().endpoint(1).cabled());
  EXPECT_EQ(a.traffic().endpoint(1).partner(), &b.traffic().endpoint(0));
  EXPECT_EQ(b.traffic().endpoint(0).LinkSpeed(), 0u) << "the PHYs take 50 us to link up";
  machine->clock().Advance(50000);
  EXPECT_EQ(b.traffic().endpoint(0).LinkSpeed(), hwxsim::kLinkSpeed1G);
  a.traffic().endpoint(1).Send({.bytes = std::vector<uint8_t>(60, 1)});
  hwxsim::Card& cardB = *machine->FindCard("b");
  EXPECT_EQ(b.HandleRead(*cardB.function(0), 0, kTotalRx, 4), 1u);

  const std::string single = R"({"cards": [
      {"name": "b", "model": "tavi", "location": "0000:06:00", "settings": {"device": "0x1A18"}}],
    "cables": [{"ends": ["b.1", "b.1"]}]})";
  EXPECT_THROW(hwxsim::LoadMachine(single, "single.json"), hwxsim::MachineFileError);
}

}  // namespace
