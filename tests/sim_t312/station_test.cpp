// The scripted station at the far end of a T312 port's cable.
#include <gtest/gtest.h>

#include <vector>

#include "traffic.h"

namespace station_test {

using namespace hwxsim::t312;
using hwxsim::Station;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;
using traffic::Received;

constexpr uint64_t kLinkUp = 10000000;
constexpr uint32_t kUp10G = kLinksUp | 3u << kLinksSpeedShift;
constexpr uint32_t kUp1G = kLinksUp | 2u << kLinksSpeedShift;
constexpr std::array<uint8_t, 6> kStation = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x01};

// A frame from port 0 of card 0 (kPort0Mac) to the destination, numbered in
// byte 20.
std::vector<uint8_t> FromPort(std::array<uint8_t, 6> destination, uint8_t number) {
  std::vector<uint8_t> frame = MakeFrame(destination, 100);
  std::copy(traffic::kPort0Mac.begin(), traffic::kPort0Mac.end(), frame.begin() + 6);
  frame[20] = number;
  return frame;
}

// Port 0 of card 0 with a station at its far end.
class T312StationTest : public ::testing::Test {
 protected:
  T312StationTest() {
    port_.StartTx(0);
    port_.StartRx(0);
  }
  void Attach(hwxsim::StationConfig config = {}, hwxsim::T312Cable cable = {}) {
    station_ = &bench_.card(0).AttachStation(0, config, cable);
    bench_.Settle();
  }
  // Sends frames numbered 1..count to the destination; what came back.
  std::vector<Received> SendNumbered(std::array<uint8_t, 6> destination, uint8_t count) {
    for (uint8_t number = 1; number <= count; ++number)
      port_.Send(0, FromPort(destination, number));
    bench_.Settle();
    return port_.Take(0);
  }
  uint64_t Now() { return bench_.machine.clock().Now(); }

  Bench bench_{{}, 1};
  PortDriver& port_ = bench_.port(0, 0);
  Station* station_ = nullptr;
};

TEST_F(T312StationTest, TheLinkComesUpAtTheFastestSpeedBothOffer) {
  const struct {
    uint32_t autoc;  // the port's link mode
    uint32_t speeds;
    uint32_t links;
  } cases[] = {
      {0x2000, kSpeed10G | kSpeed1G, kUp10G},
      {0xA000, kSpeed10G | kSpeed1G, kUp1G},
      {0x2000, kSpeed1G, 0},
      {0x2000, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.speeds);
    bench_.card(0).PullCable(0);
    port_.Write(kAutoc, row.autoc | kAutocRestart);
    station_ =
        &bench_.card(0).AttachStation(0, {.speeds = row.speeds, .upNanoseconds = 2 * kLinkUp});
    EXPECT_TRUE(bench_.card(0).cabled(0));
    bench_.Advance(2 * kLinkUp - 1);
    EXPECT_EQ(port_.Read(kLinks), 0u) << "the slower end's time to link up";
    bench_.Advance(1);
    EXPECT_EQ(port_.Read(kLinks), row.links);
  }
  EXPECT_THROW(bench_.card(0).Connect(0, bench_.card(0), 1), std::invalid_argument);
  EXPECT_THROW(bench_.card(0).AttachStation(0), std::invalid_argument);
}

// Every frame is recorded; echoes go back to the frame's source from the
// station's address, all of them, none, or only the first n.
TEST_F(T312StationTest, ItRecordsEveryFrameAndEchoesAsManyAsItIsTold) {
  Attach();
  const struct {
    std::optional<uint64_t> echoes;  // nothing: all
    std::array<uint8_t, 6> destination;
    size_t echoed;
  } cases[] = {
      {0, kStation, 0},
      {std::nullopt, kStation, 4},
      {std::nullopt, traffic::kBroadcast, 4},
      {2, kStation, 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.echoed);
    station_->ClearRecords();
    if (row.echoes)
      station_->EchoFirst(*row.echoes);
    else
      station_->EchoAll();
    const std::vector<Received> back = SendNumbered(row.destination, 4);
    ASSERT_EQ(station_->received().size(), 4u);
    for (uint8_t number = 1; number <= 4; ++number)
      EXPECT_EQ(station_->received()[number - 1].bytes, FromPort(row.destination, number));
    ASSERT_EQ(back.size(), row.echoed);
    for (size_t index = 0; index < back.size(); ++index) {
      std::vector<uint8_t> echo = FromPort(traffic::kPort0Mac, static_cast<uint8_t>(index + 1));
      std::copy(kStation.begin(), kStation.end(), echo.begin() + 6);
      EXPECT_EQ(back[index].bytes, echo);
    }
    EXPECT_EQ(station_->delivered().size(), row.echoed);
  }
}

// Frames leave the station at their times and arrive after the cable's
// delay; a runt reaches the host only while bad packets are stored.
TEST_F(T312StationTest, ItSendsFramesAtTheirTimes) {
  Attach({}, {.delayNanoseconds = 1000});
  port_.Set(kFilterControl, kStoreBadPackets);
  const uint64_t start = Now();
  const std::vector<uint8_t> first = MakeFrame(traffic::kPort0Mac, 100, 0x8887, 1);
  const std::vector<uint8_t> runt = MakeFrame(traffic::kPort0Mac, 20, 0x8887, 2);
  station_->SendAt(start + 5000, first);
  station_->SendAt(start + 9000, runt);
  bench_.Advance(5999);
  EXPECT_TRUE(port_.Take(0).empty());
  bench_.Advance(1);
  std::vector<Received> got = port_.Take(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, first);
  bench_.Advance(4000);
  got = port_.Take(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, runt);
  EXPECT_EQ(port_.Read(kRxUndersize), 1u);
  ASSERT_EQ(station_->delivered().size(), 2u);
  EXPECT_EQ(station_->delivered()[1].time, start + 9000);
  EXPECT_EQ(station_->lost(), 0u);
}

// Without link, and once the cable is pulled, the station's frames are lost
// and the port's frames do not reach it; plugged back it is the same
// station.
TEST_F(T312StationTest, FramesAreLostWithoutLinkAndAfterAPull) {
  Attach({}, {.delayNanoseconds = 1000});
  station_->EchoAll();
  bench_.card(0).HoldLinkDown(0, true);
  station_->SendAt(Now(), MakeFrame(traffic::kPort0Mac, 100));
  EXPECT_TRUE(SendNumbered(kStation, 1).empty());
  EXPECT_TRUE(station_->received().empty());
  EXPECT_EQ(station_->lost(), 1u);
  bench_.card(0).HoldLinkDown(0, false);
  bench_.Settle();

  station_->SendAt(Now() + 500, MakeFrame(traffic::kPort0Mac, 100));
  bench_.machine.clock().Schedule(Now() + 1000, [this] { bench_.card(0).PullCable(0); });
  bench_.Settle();
  EXPECT_FALSE(bench_.card(0).cabled(0));
  EXPECT_TRUE(port_.Take(0).empty()) << "on its way when the cable went";
  EXPECT_EQ(station_->lost(), 2u);
  EXPECT_TRUE(SendNumbered(kStation, 1).empty());
  EXPECT_TRUE(station_->received().empty());

  Station& again = bench_.card(0).AttachStation(0);
  EXPECT_EQ(&again, station_);
  bench_.Settle();
  EXPECT_EQ(SendNumbered(kStation, 2).size(), 2u) << "its echo script kept";
}

}  // namespace station_test
