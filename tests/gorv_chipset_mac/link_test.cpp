// The chipset LAN's link check, latency tolerance, LEDs and PHY copies on
// simulated chipset cards: the inter-packet gap by speed and duplex, LTR
// and the buffer-flush mark, the platform hub's LEDs and identification
// LED, the multicast table on the PHY's wake-up page and the PHY's
// statistics page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "../gorv_phy/gorvphytest.h"
#include "gorvchipsettest.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan.h"
#include "module0/gorv_mac.h"

namespace gorv_chipset_mac_link_test {

using gorvchipset::Card;
using gorvchipset::ChipsetTest;
using ::testing::HasSubstr;

constexpr uint64_t kMdic = 0x0020;
constexpr uint64_t kIpg = 0x0410;
constexpr uint64_t kLtr = 0x00F8;
constexpr uint64_t kObffThreshold = 0x00F4;
constexpr uint64_t kObffCtrl = 0x00F0;
constexpr uint64_t kPacketBuffer = 0x1000;

// One MDIC command, as the PHY services' tests decode them.
using gorvphytest::Mdio;

class LinkTest : public ChipsetTest {
 protected:
  std::vector<Mdio> Transactions() {
    std::vector<Mdio> transactions;
    for (const uint32_t value : Writes(kMdic)) {
      const bool write = (value & (1u << 26)) != 0;
      if (!write && (value & (1u << 27)) == 0) continue;
      transactions.push_back(
          {write, value >> 21 & 0x1F, value >> 16 & 0x1F, static_cast<uint16_t>(write ? value : 0)});
    }
    return transactions;
  }
  // The wake-up page's writes: each address opcode (register 17) with the
  // data (register 18) written after it.
  std::vector<std::pair<uint16_t, uint16_t>> WakeUpWrites() {
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    uint16_t reg = 0;
    bool wakeup = false;
    for (const Mdio& m : Transactions()) {
      if (!m.write) continue;
      if (m.reg == 31) wakeup = m.data == 800 << 5;
      if (wakeup && m.reg == 17) reg = m.data;
      if (wakeup && m.reg == 18) writes.emplace_back(reg, m.data);
    }
    return writes;
  }
};

// The partner's speeds as advertisement bits: 10 half, 10 full, 100 half,
// 100 full, (1000 half), 1000 full.
struct GapCase {
  const char* name;
  UINT16 device;
  uint16_t speeds;
  UINT32 gap;
};

class GapTest : public LinkTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(GapTest, TheInterPacketGapFollowsSpeedAndDuplex) {
  const GapCase& c = GetParam();
  hwxsim::TaviConfig config = Card(c.device);
  config.partner = {{.speeds = c.speeds}};
  Start(config, true);
  Wait(1000000);
  hw_.mac.get_link_status = true;
  hw_.mac.autoneg = true;
  hw_.mac.max_frame_size = 1522;
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.mac.get_link_status);
  EXPECT_EQ(CardRead(kIpg) & 0x3FF, c.gap);
}

INSTANTIATE_TEST_SUITE_P(
    Links, GapTest,
    ::testing::Values(GapCase{"vnq7_10_half", gorvchipset::kVnq7, 0x01, 0xFF},
                      GapCase{"wks_10_half", gorvchipset::kVnqWks, 0x01, 0xFF},
                      GapCase{"wks_100_full", gorvchipset::kVnqWks, 0x08, 0x0C},
                      GapCase{"wks_1000_full", gorvchipset::kVnqWks, 0x20, 0x08},
                      GapCase{"wkr_100_full", gorvchipset::kVnqWkr, 0x08, 0x08}),
    [](const auto& info) { return std::string(info.param.name); });

// The speed the LTR computation is given.
UINT16 linkSpeed = 0;
GORV_STATUS SpeedOnly(gorv_hw*, UINT16* speed, UINT16* duplex) {
  *speed = linkSpeed;
  *duplex = GORV_FULL_DUPLEX;
  return GORV_OK;
}

struct LtrCase {
  const char* name;
  UINT32 receive_kb;
  UINT32 frame;
  UINT16 speed;
  UINT16 platform_max;  // 0: the card's own (0x1003)
  GORV_STATUS result;
  UINT32 ltr;
  UINT32 mark;
};

class LtrTest : public LinkTest, public ::testing::WithParamInterface<LtrCase> {};

TEST_P(LtrTest, LatencyToleranceFromTheReceiveBuffer) {
  const LtrCase& c = GetParam();
  Start(Card(gorvchipset::kVnqWkr));
  if (c.platform_max != 0) {
    card().function(0)->config().Set(0xA8, 2, c.platform_max - 4);
    card().function(0)->config().Set(0xAA, 2, c.platform_max);
  }
  CardWrite(kPacketBuffer, c.receive_kb);
  hw_.mac.max_frame_size = c.frame;
  linkSpeed = c.speed;
  hw_.mac.ops.get_link_up_info = SpeedOnly;
  ClearLog();
  EXPECT_EQ(gorv_platform_pm_vnq_wkr(&hw_, true), c.result);
  if (c.result != GORV_OK) {
    EXPECT_TRUE(Writes(kLtr).empty() && Writes(kObffThreshold).empty() && Writes(kObffCtrl).empty())
        << "nothing written";
    return;
  }
  EXPECT_EQ(CardRead(kLtr), c.ltr | c.ltr << 16 | 1u << 31 | 1u << 30 | 1u << 15);
  EXPECT_EQ(CardRead(kObffThreshold) & 0x1F, c.mark);
  EXPECT_EQ(CardRead(kObffCtrl) & 0x1001, 0x1001u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LtrTest,
    ::testing::Values(
        // (24,576 - 3,044) x 8,000 / 1,000 ns: scale 2, 169; mark 24 - 21.
        LtrCase{"fits", 24, 1522, 1000, 0, GORV_OK, 0x08A9, 3},
        LtrCase{"platform_max_smaller", 24, 1522, 1000, 0x0805, GORV_OK, 0x0805, 24},
        LtrCase{"scale_above_5", 0xFFFF, 1522, 10, 0, GORV_ERR_CONFIG, 0, 0},
        LtrCase{"mark_above_31", 100, 1522, 1000, 0x0805, GORV_ERR_CONFIG, 0, 0},
        LtrCase{"no_frame_size", 24, 0, 1000, 0, GORV_ERR_CONFIG, 0, 0},
        LtrCase{"no_speed", 24, 1522, 0, 0, GORV_ERR_CONFIG, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, WithTheLinkDownLtrAsksForNothing) {
  Start(Card(gorvchipset::kVnqWks));
  EXPECT_EQ(gorv_platform_pm_vnq_wkr(&hw_, false), GORV_OK);
  EXPECT_EQ(CardRead(kLtr), 1u << 30);
  EXPECT_EQ(CardRead(kObffThreshold) & 0x1F, 0u);
  EXPECT_EQ(gorv_set_obff_timer(&hw_, 0x100FFF), GORV_OK);
  EXPECT_EQ(CardRead(kObffCtrl) >> 16, 0xFFFu * 256 / 1000);
}

// The platform hub's LEDs: on with the link down inverts the fields that
// show the link (mode 2), so that they light.
class LedTest : public LinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LedTest, LedOnWithTheLinkDownInvertsTheLinkFields) {
  const bool link = GetParam();
  hwxsim::TaviConfig config = Card(gorvchipset::kVnqWkr);
  config.partner = {{.present = link}};
  Start(config, true);
  Wait(1000000);
  // Field 0 link up, field 1 mode 3, field 2 link up inverted.
  hw_.mac.ledctl_mode2 = 2 | 3 << 5 | (2 | 8) << 10;
  EXPECT_EQ(gorv_led_on(&hw_), GORV_OK);
  // Page 768 is the xj paths' page 0.
  EXPECT_EQ(model().phys().Phy(0)->Paged(0, 30), link ? 0x2862 : 0x086A);
}

INSTANTIATE_TEST_SUITE_P(Links, LedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "up" : "down"; });

TEST_F(LinkTest, TheIdentificationLedSettingsChangeTheLedWords) {
  Start(Card(gorvchipset::kVnq));
  struct Case {
    UINT16 settings;
    UINT32 mode1;
    UINT32 mode2;
  };
  // Nibble n changes field n: 4-6 light it and 7-9 darken it in the first
  // word, 2, 5, 8 light and 3, 6, 9 darken it in the second.
  for (const Case& c : {Case{0x0000, 0x2940, 0x2840},  // 0x1981 in its place
                        Case{0x2345, 0x00042, 0x12802}, Case{0x6A07, 0x1000A, 0x50000}}) {
    SCOPED_TRACE(c.settings);
    PutPartWord(hw_.nvm.flash_base_addr + 2 * 0x04, c.settings);
    EXPECT_EQ(gorv_id_led_init(&hw_), GORV_OK);
    EXPECT_EQ(hw_.mac.ledctl_default, 0u);
    EXPECT_EQ(hw_.mac.ledctl_mode1, c.mode1);
    EXPECT_EQ(hw_.mac.ledctl_mode2, c.mode2);
  }
}

// From vnq7 on the multicast table is copied to the PHY's wake-up page,
// each entry in two registers from 128.
TEST_F(LinkTest, TheMulticastTableIsCopiedToTheWakeUpPage) {
  Start(Card(gorvchipset::kVnq7), true);
  UINT8 list[12] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01, 0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA};
  gorv_update_mc_addr_list(&hw_, list, 2);
  const auto writes = WakeUpWrites();
  ASSERT_EQ(writes.size(), 64u);
  for (UINT32 i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[2 * i], std::make_pair(static_cast<uint16_t>(128 + 2 * i),
                                            static_cast<uint16_t>(hw_.mac.mta_shadow[i])));
    EXPECT_EQ(writes[2 * i + 1], std::make_pair(static_cast<uint16_t>(129 + 2 * i),
                                                static_cast<uint16_t>(hw_.mac.mta_shadow[i] >> 16)));
  }
  UINT32 set = 0;
  for (UINT32 i = 0; i < 32; ++i) set |= hw_.mac.mta_shadow[i];
  EXPECT_NE(set, 0u) << "the list's bits are among them";
}

TEST_F(LinkTest, ClearingTheStatisticsReadsThePhysStatisticsPage) {
  Start(Card(gorvchipset::kVnq), true);
  gorv_clear_hw_cntrs(&hw_);
  std::vector<uint32_t> reads;
  bool page = false;
  for (const Mdio& m : Transactions()) {
    if (m.write && m.reg == 31) page = m.data == 778 << 5;
    if (page && !m.write) reads.push_back(m.reg);
  }
  EXPECT_EQ(reads, (std::vector<uint32_t>{16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30}));
}

}  // namespace gorv_chipset_mac_link_test
