// The 1G ports' receive side as the machine file's port faults and the
// counters see it: frames reaching a port's cabled end are counted, a bad
// FCS as a CRC error, and a 64-bit counter pair clears on the read of its
// high half.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
