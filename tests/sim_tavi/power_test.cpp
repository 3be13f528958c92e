// The 1G ports' thermal sensor and its alarms, EEE's low-power idle, and
// the ULT fuses, with their settings and knobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/tavipower.h"
#include "hwxsim/tavitraffic.h"
#include "tavifilecard.h"

namespace tavi_power_test {

using tavi_file_card::Refusal;
using tavi_file_card::TaviFileCard;

constexpr uint64_t kReading = 0x8100;
constexpr uint64_t kThresholds[] = {0x8104, 0x8108, 0x810C};
constexpr uint64_t kThermalStatus = 0x8110;
constexpr uint64_t kTestMode = 0x811C;
// In the order of kThresholds: entry i is the status bit raised by the threshold register at index
// i.
constexpr uint32_t kAlarms[] = {1u << 30, 1u << 1, 1u << 0};
constexpr uint64_t kEeer = 0x0E30;
constexpr uint32_t kLpiEnabled = 0x00030000;
constexpr uint32_t kLpiActive = 0xC0000000;

// The temperatures at which each alarm switched, on a ramp from 100 up to
// 122 and back down to 95 driven through the test mode.
struct Switches {
  std::vector<int> on;
  std::vector<int> off;
};
// Drives port 0 one degree at a time and compares each status read with the one before, so a
// temperature is recorded only where an alarm bit changes.
Switches Ramp(TaviFileCard& lan) {
  // Trip points 110, 115 and 120, each with 10 degrees of hysteresis.
  const uint32_t thresholds[] = {0x030A006E, 0x100A0073, 0x800A0078};
  // The low byte is the trip point and bits 16-23 the hysteresis: in 0x030A006E, 0x6E is 110 and
  // 0x0A is 10.
  for (size_t i = 0; i < 3; ++i) lan.Write(kThresholds[i], thresholds[i]);
  // A zero left in either list means that the alarm never switched, since the ramp stays between
  // 95 and 122.
  Switches switches{std::vector<int>(3, 0), std::vector<int>(3, 0)};
  uint32_t before = 0;
  const auto step = [&](int temperature) {
    // Bit 31 turns the test mode on; the low bits carry the temperature to report.
    lan.Write(kTestMode, 0x80000000 | static_cast<uint32_t>(temperature));
    const uint32_t status = lan.Read(kThermalStatus);
    for (size_t i = 0; i < 3; ++i) {
      if ((status & kAlarms[i]) != 0 && (before & kAlarms[i]) == 0) switches.on[i] = temperature;
      if ((status & kAlarms[i]) == 0 && (before & kAlarms[i]) != 0) switches.off[i] = temperature;
    }
    before = status;
  };
  for (int t = 100; t <= 122; ++t) step(t);
  // The fall has to go below 100, the lowest trip point less its hysteresis, or the first alarm
  // would not be seen clearing.
  for (int t = 121; t >= 95; --t) step(t);
  return switches;
}

TEST(TaviPower, AlarmsRiseAboveTheirTripPointsAndFallBelowTheHysteresis) {
  TaviFileCard lan(R"({"device": "0x1B30"})");
  const Switches normal = Ramp(lan);
  // Both comparisons are strict: the 110 alarm is still off at 110 and sets at 111, then holds at
  // 110 - 10 = 100 and clears at 99.
  EXPECT_EQ(normal.on, (std::vector<int>{111, 116, 121}));
  EXPECT_EQ(normal.off, (std::vector<int>{99, 104, 109}));
  // The knob: each alarm a degree early; its clearing is unchanged.
  TaviFileCard early(R"({"device": "0x1B40"})", R"({"fault": "thermal_alarm_early"})");
  const Switches soon = Ramp(early);
  EXPECT_EQ(soon.on, (std::vector<int>{110, 115, 120}));
  EXPECT_EQ(soon.off, (std::vector<int>{99, 104, 109}));
}

TEST(TaviPower, TheSensorReadsTheTemperatureOrTheTestValue) {
  TaviFileCard lan(R"({"device": "0x1B30", "temperature": 45})");
  EXPECT_EQ(lan.Read(kReading), 45u);
  EXPECT_EQ(lan.Read(kThermalStatus), 0u) << "below the trip points at reset";
  lan.model.power().SetTemperature(-5);
  // Sign and magnitude, not two's complement: -5 reads as 0x100 | 5.
  EXPECT_EQ(lan.Read(kReading), 0x105u) << "bit 8 the sign";
  EXPECT_EQ(lan.Read(kReading, 1), 0x105u) << "one sensor for the card";
  lan.Write(kTestMode, 0x80000133);
  EXPECT_EQ(lan.Read(kReading), 0x133u);
  EXPECT_EQ(lan.Read(kReading, 1), 0x105u) << "test mode is the port's";
  lan.Write(kTestMode, 0x133);
  EXPECT_EQ(lan.Read(kReading), 0x105u) << "bit 31 clear: the sensor again";
  // Port 0 must be out of test mode by now, or its alarms would follow the test value instead of
  // these 125 degrees.
  lan.model.power().SetTemperature(125);
  EXPECT_EQ(lan.Read(kThermalStatus), kAlarms[0] | kAlarms[1] | kAlarms[2]);
  EXPECT_NE(Refusal(R"({"device": "0x1B20"})", R"({"fault": "thermal_alarm_early"})")
                .find("has no thermal sensor"),
            std::string::npos);
}

TEST(TaviPower, ForcedStatusBitsReadSetWhileHeld) {
  TaviFileCard lan(R"({"device": "0x1B30"})",
                   R"({"fault": "thermal_status_forced", "bits": "0x20002001",
                       "hold_nanoseconds": 1000})");
  EXPECT_EQ(lan.Read(kThermalStatus), 0x20002001u);
  // Uses up the knob's whole hold time, after which the forced bits drop out without any register
  // write.
  lan.Advance(1000);
  EXPECT_EQ(lan.Read(kThermalStatus), 0u);
  EXPECT_NE(Refusal(R"({"device": "0x1B30"})",
                    R"({"fault": "thermal_status_forced", "bits": "0x4"})")
                .find("can be forced"),
            std::string::npos);
}

TEST(TaviPower, LpiWhileTheLinkIsIdleAndNotUnderTraffic) {
  const auto loopBack = [](TaviFileCard& lan) {
    // 0x4140 in PHY register 0 is loopback (0x4000) at 1000 Mb/s (0x0040), full duplex (0x0100),
    // which gives the port a link without waiting for negotiation.
    lan.model.phys().Phy(0)->Write(hwxsim::MdioPhy::kClause22, 0, 0x4140,
                                   lan.machine->clock());
    lan.Write(kEeer, kLpiEnabled);
    // LPI is reported only after the link has been idle this long, so the wait comes after
    // loopback and the enables are set.
    lan.Advance(hwxsim::TaviPower::kLpiIdleNanoseconds);
  };
  TaviFileCard lan(R"({"device": "0x1B40"})");
  lan.Write(kEeer, kLpiEnabled);
  EXPECT_EQ(lan.Read(kEeer), kLpiEnabled) << "no link, no LPI";
  loopBack(lan);
  EXPECT_EQ(lan.Read(kEeer), kLpiEnabled | kLpiActive);
  // Leaves bit 16 set and clears bit 17, the receive enable; the active bits must then disappear
  // from the read.
  lan.Write(kEeer, 0x00010000);
  EXPECT_EQ(lan.Read(kEeer), 0x00010000u) << "receive LPI not enabled";
  lan.Write(kEeer, kLpiEnabled);
  // A received frame restarts the idle time, so LPI ends although both enables are still set.
  lan.model.traffic().endpoint(0).Receive(hwxsim::Frame{std::vector<uint8_t>(64, 0)});
  EXPECT_EQ(lan.Read(kEeer), kLpiEnabled) << "a frame just crossed";
  lan.Advance(hwxsim::TaviPower::kLpiIdleNanoseconds);
  EXPECT_EQ(lan.Read(kEeer), kLpiEnabled | kLpiActive);

  TaviFileCard never(R"({"device": "0x1B50"})", R"({"fault": "lpi_never_reached"})");
  // The same steps that reached LPI above, so the knob alone accounts for the missing active bits.
  loopBack(never);
  EXPECT_EQ(never.Read(kEeer), kLpiEnabled);
  EXPECT_NE(Refusal(R"({"device": "0x1B20"})", R"({"fault": "lpi_never_reached"})")
                .find("has no EEE"),
            std::string::npos);
}

TEST(TaviPower, UltFusesComeFromTheMachineFile) {
  TaviFileCard lan(R"({"device": "0x1B00", "ult": "0x0004000000000004"})");
  // The 64-bit setting is split over two registers, low half first: 0x00000004 here and 0x00040000
  // at 0x5B80.
  EXPECT_EQ(lan.Read(0x5B7C), 4u);
  EXPECT_EQ(lan.Read(0x5B80), 0x40000u);
  lan.Write(0x5B7C, 0);
  EXPECT_EQ(lan.Read(0x5B7C), 4u) << "fuses ignore writes";
}

}  // namespace tavi_power_test
