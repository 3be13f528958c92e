// The 25G boards' PHY line services: FEC ability per line and side from the
// setting, the counter blocks and their clear bit, the temperature sensor
// with its threshold and alarm, the fault registers, the PMA and PCS
// loopbacks bringing the port's frames back and the PHY counting them,
// and the faults `counter_reset_stuck` and `alarm_never`.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "hwxsim/fhophy.h"
#include "hwxsim/fhophyline.h"
#include "t401lan.h"

namespace fhophy_line {

using namespace t401lan;
using t401test::T401FileCard;

constexpr unsigned kPma = 1;
constexpr unsigned kPcs = 3;
constexpr unsigned kPhyXs = 4;
constexpr unsigned kVendor = 31;

// One PHY of a 25G board's machine file, read and written on its bus.
struct PhyOfFile {
  explicit PhyOfFile(const std::string& settings, const std::string& faults = "")
      : nic(settings, faults), phy(*nic.model.phys().fhoPhy(0, 0)) {}
  uint16_t Read(unsigned device, uint16_t reg) { return phy.Read(device, reg, clock()); }
  void Write(unsigned device, uint16_t reg, uint16_t value) {
    phy.Write(device, reg, value, clock());
  }
  hwxsim::VirtualClock& clock() { return nic.machine->clock(); }
  // A measurement: the trigger bit set, then cleared.
  void Measure() {
    Write(kVendor, 0xF705, 0x20);
    Write(kVendor, 0xF705, 0);
  }

  T401FileCard nic;
  hwxsim::FhoPhy& phy;
};

TEST(T401FhoLine, FecAbilityFollowsTheSettingPerLineAndSide) {
  PhyOfFile board(R"({"device": "0x7408", "fec_ability": 1})");
  for (uint16_t line = 0; line < 5; ++line)
    for (const uint16_t side : {0x0000, 0x1000}) {
      const auto ability = static_cast<uint16_t>(line * 0x2000 + 0xAA + side);
      SCOPED_TRACE(ability);
      EXPECT_EQ(board.Read(kPma, ability), 1u);
      board.Write(kPma, ability, 3);
      EXPECT_EQ(board.Read(kPma, ability), 1u);
      // The control above it and the lane register are storage.
      board.Write(kPma, ability + 1, 3);
      EXPECT_EQ(board.Read(kPma, ability + 1), 3u);
    }
  board.phy.line().SetFecAbility(4, true, 2);
  EXPECT_EQ(board.Read(kPma, 0x90AA), 2u);
  EXPECT_EQ(board.Read(kPma, 0x80AA), 1u);
  // Not a line's: storage.
  board.Write(kPma, 0xA0AA, 3);
  EXPECT_EQ(board.Read(kPma, 0xA0AA), 3u);
  EXPECT_NE(t401test::Refusal(R"({"device": "0x7408", "fec_ability": 4})"), "accepted");
  EXPECT_NE(t401test::Refusal(R"({"device": "0x7408", "temperature": 181})"), "accepted");
}

// A block counts while its bit 0 is set; bit 6 clears it and reads clear;
// the counters read in thirds and ignore writes.
TEST(T401FhoLine, CounterBlocksCountWhileOnAndClearOnBitSix) {
  PhyOfFile board(R"({"device": "0x7409"})");
  hwxsim::FhoPhyLine& line = board.phy.line();
  line.Count(true, 68, false);
  EXPECT_EQ(line.counters(kPhyXs, 0xB410).packets, 0u);
  board.Write(kPhyXs, 0xB410, 0x0001);
  board.Write(kPcs, 0x8100, 0x0001);
  line.Count(true, 68, false);
  line.Count(false, 100, true);
  EXPECT_EQ(line.counters(kPhyXs, 0xB410).packets, 1u);
  EXPECT_EQ(line.counters(kPhyXs, 0xB410).bytes, 68u);
  EXPECT_EQ(line.counters(kPhyXs, 0x8100).packets, 0u);  // not counting
  EXPECT_EQ(line.counters(kPcs, 0x8100).crcErrors, 1u);
  EXPECT_EQ(line.counters(kPcs, 0xB410).packets, 0u);

  line.counters(kPcs, 0xA610) = {.packets = 0x000300200010, .bytes = 0xAAAABBBBCCCC,
                                 .crcErrors = 0x123456789ABC};
  const uint16_t expected[] = {0x0010, 0x0020, 0x0003, 0xCCCC, 0xBBBB, 0xAAAA,
                               0x9ABC, 0x5678, 0x1234};
  for (uint16_t offset = 0; offset < 9; ++offset) {
    SCOPED_TRACE(offset);
    board.Write(kPcs, 0xA610 + 17 + offset, 0);
    EXPECT_EQ(board.Read(kPcs, 0xA610 + 17 + offset), expected[offset]);
  }
  board.Write(kPcs, 0xA610, 0x4043);
  EXPECT_EQ(board.Read(kPcs, 0xA610), 0x4003u);
  EXPECT_EQ(line.counters(kPcs, 0xA610).packets, 0u);
  EXPECT_EQ(line.counters(kPcs, 0xA610).crcErrors, 0u);
  // Registers between a block's base and its counters are storage.
  board.Write(kPcs, 0xA611, 0x55);
  EXPECT_EQ(board.Read(kPcs, 0xA611), 0x55u);
  EXPECT_THROW(line.counters(kPcs, 0xA611), std::out_of_range);
  EXPECT_THROW(line.counters(kPma, 0xA610), std::out_of_range);
}

// The falling trigger bit measures; at or above the threshold the alarm
// rises, shown and cleared by the next read of 0xF705.
TEST(T401FhoLine, TheSensorMeasuresOnTheFallingTriggerAndRaisesTheAlarm) {
  PhyOfFile board(R"({"device": "0x7408", "temperature": 50})");
  // Power-up: a measurement under the highest threshold.
  EXPECT_EQ(board.Read(kVendor, 0xF707), 0xFF00u | 125);
  EXPECT_EQ(board.Read(kVendor, 0xF705), 0u);
  board.phy.line().SetTemperature(60);
  board.Write(kVendor, 0xF707, 0x8701);  // only the threshold is written
  EXPECT_EQ(board.Read(kVendor, 0xF707), 0x877Du);
  board.Write(kVendor, 0xF705, 0x0020);
  EXPECT_EQ(board.Read(kVendor, 0xF705), 0x0020u);
  EXPECT_EQ(board.Read(kVendor, 0xF707) & 0xFF, 125u);  // not measured yet
  board.Write(kVendor, 0xF705, 0x0001);
  EXPECT_EQ(board.Read(kVendor, 0xF707), 0x8700u | 135);
  EXPECT_EQ(board.Read(kVendor, 0xF705), 0x0041u);
  EXPECT_EQ(board.Read(kVendor, 0xF705), 0x0001u);
  // Exactly at the threshold: raised; one below: not.
  for (const auto& [degrees, alarm] : {std::pair{61, true}, std::pair{60, false}}) {
    SCOPED_TRACE(degrees);
    board.Write(kVendor, 0xF707, static_cast<uint16_t>((degrees + 75) << 8));
    board.phy.line().SetTemperature(static_cast<uint8_t>(degrees - (alarm ? 0 : 1)));
    board.Measure();
    EXPECT_EQ((board.Read(kVendor, 0xF705) & 0x40) != 0, alarm);
  }
  // A clearing write without a measurement running measures nothing.
  board.phy.line().SetTemperature(20);
  board.Write(kVendor, 0xF705, 0);
  EXPECT_EQ(board.Read(kVendor, 0xF707) & 0xFF, 134u);
}

TEST(T401FhoLine, FaultRegistersReadTheRaisedBitsOnly) {
  PhyOfFile board(R"({"device": "0x7408"})");
  hwxsim::FhoPhyLine& line = board.phy.line();
  line.RaiseFaults(kPma, 0x0008, 0xFFFF);
  line.RaiseFaults(kPcs, 0xA602, 0x0400);
  board.Write(kPma, 0x0008, 0);
  board.Write(kPcs, 0x9002, 0xFFFF);
  EXPECT_EQ(board.Read(kPma, 0x0008), 0x0C00u);
  EXPECT_EQ(board.Read(kPcs, 0xA602), 0x0400u);
  EXPECT_EQ(board.Read(kPcs, 0x9002), 0u);
  EXPECT_THROW(line.RaiseFaults(kPcs, 0x9004, 0x0400), std::out_of_range);
}

TEST(T401FhoLine, MachineFileFaults) {
  {
    PhyOfFile board(R"({"device": "0x7408"})", R"({"fault": "counter_reset_stuck"})");
    board.phy.line().counters(kPcs, 0x9010).packets = 3;
    board.Write(kPcs, 0x9010, 0x0041);
    EXPECT_EQ(board.Read(kPcs, 0x9010), 0x0041u);
    EXPECT_EQ(board.phy.line().counters(kPcs, 0x9010).packets, 3u);
  }
  {
    PhyOfFile board(R"({"device": "0x7408", "temperature": 100})",
                    R"({"fault": "alarm_never"})");
    board.Write(kVendor, 0xF707, 0);
    board.Measure();
    EXPECT_EQ(board.Read(kVendor, 0xF707), 175u);
    EXPECT_EQ(board.Read(kVendor, 0xF705) & 0x40, 0u);
  }
}

// While a PMA or PCS loopback bit of the port's PHY is set, the port's
// frames come back and its link status shows the loopback; the PHY of the
// MDIO port the setting names is the port's. The port's PHY counts what
// passes it: nothing in MAC loopback, which turns frames back before it.
TEST(T401FhoLine, ALoopedPhyBringsThePortsFramesBackAndCountsThem) {
  struct Case {
    const char* name;
    std::optional<uint8_t> mdioPort;
    uint8_t loopedPort;  // the MDIO port of the PHY looped
    unsigned device;
    uint16_t reg;
    uint16_t bit;
    bool mac;
    bool phyLooped;
  };
  const Case cases[] = {
      {"PMA lane 2", {}, 0, kPma, 0x4000, 0x0001, false, true},
      {"PCS lane 3.0x3600", {}, 0, kPcs, 0x3600, 0x4000, false, true},
      {"another PMA bit", {}, 0, kPma, 0x4000, 0x0002, false, false},
      {"MDIO port 1's PHY, the port's", 1, 1, kPcs, 0x0000, 0x4000, false, true},
      {"MDIO port 0's PHY, not the port's", 1, 0, kPcs, 0x0000, 0x4000, false, false},
      {"MAC loopback", {}, 0, kPma, 0x4000, 0x0002, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanCard nic({.device = 0x7408, .mdioPortNum = c.mdioPort});
    nic.StartRx({});
    nic.StartTx(0);
    nic.Advance(kMillisecond);
    nic.MacLoopback(c.mac);
    hwxsim::VirtualClock& clock = nic.model.machine().clock();
    hwxsim::FhoPhy& phy = *nic.model.phys().fhoPhy(c.loopedPort, 0);
    phy.Write(c.device, c.reg, c.bit, clock);
    hwxsim::FhoPhy& own = *nic.model.phys().portFhoPhy(0);
    for (const unsigned device : {kPcs, kPhyXs}) own.Write(device, 0x9010, 1, clock);
    nic.Send(0, TestFrame(100, 1));
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(nic.RxDone(0), c.phyLooped || c.mac);
    EXPECT_EQ((nic.Read(kLinkStatus) & kLinkStatusLoopback) == kLinkStatusLoopback, c.phyLooped);
    EXPECT_EQ(own.line().counters(kPhyXs, 0x9010).packets, c.mac ? 0u : 1u);
    EXPECT_EQ(own.line().counters(kPhyXs, 0x9010).bytes, c.mac ? 0u : 104u);
    EXPECT_EQ(own.line().counters(kPcs, 0x9010).packets, c.phyLooped ? 1u : 0u);
    phy.Write(c.device, c.reg, 0, clock);
    EXPECT_FALSE(nic.model.loopbacks().PhyLooped(0));
  }
}

}  // namespace fhophy_line
