// The copper test types' set-ups of the 1G and 10/100 families: what the
// generic set-up puts in the record and asks of the link, the 10/100 PHYs'
// register 17, and each vendor's recipes on the simulated PHY.
#include <gmock/gmock.h>

#include "ieeetest.h"

namespace {

using ieeetest::family;
using ieeetest::IeeeTest;
using ieeetest::PhyWrite;

using ieeetest::k10Or100;
using ieeetest::k1G;
constexpr UINT32 kUnknownVendorPhy = 0x12345678;

IEEE_TEST_PARAMETERS RecordOf(UINT32 type) {
  IEEE_TEST_PARAMETERS parameters{};
  parameters.TestType = type;
  return parameters;
}

struct GenericCase {
  UINT32 type;
  UINT32 speed, traffic, packetType, pattern, size;
  std::array<UINT32, 4> controls;
  UINT32 autoNeg;
  BOOLEAN negotiated;
};

TEST_F(IeeeTest, GenericSetUpFillsTheRecordAndForcesTheLinkPerType) {
  Open(k1G, kUnknownVendorPhy);
  const GenericCase cases[] = {
      {1, 1, 3, 0, 6, 1500, {1, 2, 2, 2}, 1, FALSE},
      {2, 1, 3, 1, 1, 512, {1, 2, 2, 2}, 1, FALSE},
      {3, 1, 3, 0, 5, 1500, {1, 2, 2, 2}, 1, FALSE},
      {4, 1, 2, 0, 0, 0, {1, 2, 2, 2}, 1, FALSE},
      {5, 1, 3, 0, 1, 1500, {1, 2, 2, 2}, 1, FALSE},
      {6, 1, 4, 0, 0, 0, {2, 2, 2, 2}, 1, FALSE},
      {7, 1, 3, 1, 1, 1500, {2, 2, 2, 2}, 1, FALSE},
      {8, 1, 1, 0, 0, 0, {2, 2, 2, 2}, 2, FALSE},
      {9, 1, 3, 0, 11, 1500, {1, 2, 2, 2}, 1, FALSE},
      {10, 8, 3, 0, 10, 512, {1, 1, 1, 2}, 0, FALSE},
      {11, 8, 2, 0, 0, 0, {1, 1, 1, 2}, 0, FALSE},
      {12, 8, 3, 0, 0, 64, {1, 1, 2, 1}, 0, FALSE},
      {13, 8, 2, 0, 0, 0, {1, 2, 2, 2}, 0, FALSE},
      {14, 8, 4, 0, 0, 0, {2, 2, 2, 2}, 0, FALSE},
      {15, 32, 0, 0, 0, 0, {0, 0, 0, 0}, 0, TRUE},
      {19, 32, 0, 0, 0, 0, {0, 0, 0, 0}, 0, TRUE},
  };
  for (const GenericCase& c : cases) {
    SCOPED_TRACE(c.type);
    family.settings.AutoNegEnabled = c.negotiated ? FALSE : TRUE;
    IEEE_TEST_PARAMETERS parameters = RecordOf(c.type);
    EXPECT_EQ(_IeeeGenericSetupTest(node_, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(parameters.SpeedDuplex, c.speed);
    EXPECT_EQ(parameters.TrafficMode, c.traffic);
    EXPECT_EQ(parameters.PacketType, c.packetType);
    EXPECT_EQ(parameters.PayloadPattern, c.pattern);
    EXPECT_EQ(parameters.PacketSize, c.size);
    EXPECT_EQ((std::array{parameters.PhyControl1, parameters.PhyControl2, parameters.PhyControl3,
                          parameters.PhyControl4}),
              c.controls);
    EXPECT_EQ(parameters.AutoNegControl, c.autoNeg);
    EXPECT_EQ(family.settings.ForcedSpeedDuplex, c.speed);
    EXPECT_EQ(family.settings.AutoNegAdvertisedSpeedDuplex, c.speed);
    EXPECT_EQ(family.settings.AutoNegEnabled, c.negotiated);
  }
  EXPECT_TRUE(PhyWrites().empty()) << "the generic set-up only reads the PHY";
}

// An unknown type keeps the speed it finds and switches every control off;
// a speed that is neither forced nor negotiated leaves the settings as read.
TEST_F(IeeeTest, GenericSetUpOfAnUnknownTypeKeepsTheSpeed) {
  Open(k1G, kUnknownVendorPhy);
  family.settings.AutoNegEnabled = TRUE;
  family.settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  IEEE_TEST_PARAMETERS parameters = RecordOf(25);
  parameters.SpeedDuplex = HWX_SPEED_DUPLEX_2_5GB_FULL;
  EXPECT_EQ(_IeeeGenericSetupTest(node_, &parameters), HWX_STATUS_SUCCESS);
  EXPECT_EQ(parameters.SpeedDuplex, HWX_SPEED_DUPLEX_2_5GB_FULL);
  EXPECT_EQ(parameters.TrafficMode, IEEE_TRAFFIC_NONE);
  EXPECT_EQ(parameters.PhyControl1, 2u);
  EXPECT_EQ(parameters.PhyControl4, 2u);
  EXPECT_EQ(parameters.AutoNegControl, 0u);
  ASSERT_EQ(family.linkResets.size(), 1u);
  EXPECT_EQ(family.settings.ForcedSpeedDuplex, HWX_SPEED_DUPLEX_1000_FULL);
  EXPECT_EQ(family.settings.AutoNegEnabled, TRUE);
}

struct FastCase {
  UINT32 type;
  UINT16 before, after;
};

TEST_F(IeeeTest, FastFamilySetsRegister17PerSwitchAndSpeed) {
  Open(k10Or100, kUnknownVendorPhy);
  const FastCase cases[] = {
      {10, 0x0000, 0xC800},  // C2, C3 set; C4 cleared; 100 Mb/s test bit
      {12, 0x4000, 0x9800},  // C3 cleared, C4 set
      {13, 0xFFFF, 0x2FFD},  // C2-C4 cleared; the 100 Mb/s bit set, the 10 Mb/s bit cleared
      {1, 0xFFFF, 0x27FF},   // 10 Mb/s: bit 11 cleared, bit 1 set
      {6, 0xFFFF, 0x27FD},   // C1 off: both speed bits cleared
      {14, 0x0802, 0x0000},
  };
  for (const FastCase& c : cases) {
    SCOPED_TRACE(c.type);
    phy().Set(hwxsim::MdioDevice::kClause22, 17, c.before);
    IEEE_TEST_PARAMETERS parameters = RecordOf(c.type);
    EXPECT_EQ(_IeeePeloSetupTest(node_, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(phy().Get(hwxsim::MdioDevice::kClause22, 17), c.after);
  }
}

TEST_F(IeeeTest, FastFamilyRefusesGigabitTypes) {
  Open(k10Or100, kUnknownVendorPhy);
  for (const UINT32 type : {15u, 19u, 30u}) {
    SCOPED_TRACE(type);
    ClearLogs();
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(IeeeSetupTest(node_, type, &parameters), DIAX_TEST_MODE_NOT_SUPPORTED);
    EXPECT_TRUE(PhyWrites().empty());
  }
  CHAR text[128] = {};
  UINT32 size = sizeof(text);
  EXPECT_EQ(DiaxGetStatusCodeString(DIAX_TEST_MODE_NOT_SUPPORTED, text, &size), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "Test mode not supported by this adapter");
}

}  // namespace
