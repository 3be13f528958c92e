// The server family's receive queues, which the "queue_never_stops" knob
// keeps running, the t125's 2,500 Mb/s grade in STATUS, and the dual-media
// PHY's second medium on page 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "../../sim/devices/taviphy.h"
#include "hwxsim/taviservermac.h"
#include "tavifilecard.h"

namespace tavi_server_mac_test {

using hwxsim::TaviServerMac;
using tavi_file_card::Refusal;
using tavi_file_card::TaviFileCard;

constexpr uint64_t kStatus = 0x0008;
// Both bits of the field are masked, so the comparison with 0x1 << 12 also proves bit 13 clear.
constexpr uint32_t kFastGrade = 0x3u << 12;

uint64_t Rxdctl(unsigned queue) {
  return TaviServerMac::kRxdctl + TaviServerMac::kRxdctlStride * queue;
}

// Each queue of ports 0 and 1 gets bit 25 set and then cleared, so a fault that held the wrong
// port or queue would show as well as one that held nothing.
TEST(TaviServerMac, AQueueStopsWhenToldUnlessTheKnobKeepsItRunning) {
  TaviFileCard lan(R"({"device": "0x1B00"})",
                   R"({"fault": "queue_never_stops", "port": 1, "queue": 2,
                       "hold_nanoseconds": 1000000})");
  for (uint8_t port = 0; port < 2; ++port)
    for (unsigned queue = 0; queue < TaviServerMac::kQueues; ++queue) {
      lan.Write(Rxdctl(queue), 0x02000010, port);
      lan.Write(Rxdctl(queue), 0x00000010, port);
      const bool held = port == 1 && queue == 2;
      // On the held queue the second write must not clear bit 25, so 0x02000010 reads back where
      // the others read 0x10.
      EXPECT_EQ(lan.Read(Rxdctl(queue), port), held ? 0x02000010u : 0x10u)
          << "port " << int{port} << " queue " << queue;
    }
  lan.Advance(1000000);
  // The stop is written again once the hold has passed, so what is checked is a fresh write, not
  // whether the earlier one takes effect late.
  lan.Write(Rxdctl(2), 0x10, 1);
  EXPECT_EQ(lan.Read(Rxdctl(2), 1), 0x10u) << "let go, the queue stops";
  EXPECT_NE(Refusal(R"({"device": "0x1A00"})", R"({"fault": "queue_never_stops"})")
                .find("has no server receive queues"),
            std::string::npos);
}

TEST(TaviServerMac, OnlyAT125ComesInTheFastGrade) {
  TaviFileCard t125(R"({"device": "0x1B40"})");
  EXPECT_EQ(t125.Read(kStatus) & kFastGrade, 0u);
  t125.model.serverMac().SetFastGrade(true);
  EXPECT_EQ(t125.Read(kStatus) & kFastGrade, 0x1u << 12);
  // The grade was set once on the model with no port named, so port 1 must show it too.
  EXPECT_EQ(t125.Read(kStatus, 1) & kFastGrade, 0x1u << 12) << "every port";
  TaviFileCard t124(R"({"device": "0x1B30"})");
  EXPECT_THROW(t124.model.serverMac().SetFastGrade(true), std::invalid_argument);
}

TEST(TaviServerMac, TheDualMediaPhyShowsItsOtherMediumOnPage1) {
  TaviFileCard lan(R"({"device": "0x1B20", "phy": [{"id": "0x01410C90"}]})");
  hwxsim::TaviPhys& phys = lan.model.phys();
  // Selects the page through register 22 on each call before it reads register 1, so no call
  // depends on the page left by another.
  const auto status = [&](uint16_t page) {
    phys.Write(0, phys.bus(0), phys.address(0), 22, page);
    return phys.Read(0, phys.bus(0), phys.address(0), 1) & 0x4;
  };
  EXPECT_EQ(status(1), 0);
  phys.SetOtherMediumLink(0, true);
  // The first read after the change must already show the link; a bit that held the old state
  // until read once would fail here.
  EXPECT_EQ(status(1), 0x4);
  phys.SetOtherMediumLink(0, false);
  EXPECT_EQ(status(1), 0);
}

}  // namespace tavi_server_mac_test
