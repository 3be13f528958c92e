// The PCI-X family with TBI compatibility and software MDIO (T104, T105).
#include <gtest/gtest.h>

#include <cstring>

#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "gorvpcitest.h"
#include "hwxsim/oplog.h"
#include "hwxsim/taviserdes.h"
#include "module0/gorv_T104.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_phy.h"

namespace gorvpcitest {
namespace {

// The bits the T104 drove on the MDIO data line: bit 20 of each CTRL write
// that raised the clock (bit 21) while the data line was an output.
std::vector<bool> MdioDrivenBits(const std::vector<Write>& ctrl) {
  std::vector<bool> bits;
  bool clock = false;
  for (const Write& w : ctrl) {
    const bool high = (w.value & GORV_CTRL_SWDPIN3) != 0;
    // A bit counts on the rising edge alone, and only if the same write has the data pin as an
    // output. The stretch of a read frame in which the PHY drives the line therefore adds nothing,
    // which is why the read below yields 46 bits and the write 64.
    if (high && !clock && (w.value & GORV_CTRL_SWDPIO2) != 0)
      bits.push_back((w.value & GORV_CTRL_SWDPIN2) != 0);
    clock = high;
  }
  return bits;
}

// The value of count bits from first on.
uint32_t MdioField(const std::vector<bool>& bits, size_t first, size_t count) {
  // The first bit ends up highest, as MDIO sends it: 1, 0, 1 gives 5. A run past the end of bits
  // is cut short rather than padded, so the tests assert the size before they read fields.
  uint32_t value = 0;
  for (size_t i = first; i < first + count && i < bits.size(); ++i) value = value << 1 | bits[i];
  return value;
}

struct T104SetUpRow {
  UINT16 device;
  uint32_t phy;
  GORV_STATUS status;
  gorv_phy_type type;
};
class T104SetUpTest : public GorvPciTest, public ::testing::WithParamInterface<T104SetUpRow> {};
INSTANTIATE_TEST_SUITE_P(Types, T104SetUpTest,
                         ::testing::Values(T104SetUpRow{kT104, 0, GORV_OK, gorv_phy_m88},
                                           T104SetUpRow{kT105, 0, GORV_OK, gorv_phy_m88},
                                           T104SetUpRow{kT104Fiber, 0, GORV_OK, gorv_phy_none},
                                           T104SetUpRow{kT104, PHY_ID_M88_T105, GORV_ERR_PHY,
                                                        gorv_phy_m88}),
                         [](const auto& info) {
                           // The PHY goes into the name only where a row replaces it. Without that
                           // part the two kT104 rows would share a name, and GoogleTest needs each
                           // one to be unique.
                           return casenames::Hex("Device", info.param.device) +
                                  (info.param.phy != 0 ? casenames::Hex("Phy", info.param.phy)
                                                       : "");
                         });

TEST_P(T104SetUpTest, CopperPortsFindTheirTypesM88) {
  const T104SetUpRow& row = GetParam();
  hwxsim::TaviConfig config = Card(row.device);
  if (row.phy != 0) config.phy = {{.identifier = row.phy}};
  EXPECT_EQ(Start(config), row.status);
  EXPECT_EQ(hw_.phy.type, row.type);
  // This holds for the refused PHY as well, so the NVM parameters must be in place by the time
  // set-up gives up.
  EXPECT_EQ(hw_.nvm.word_size, 64);
  // TBI compatibility stays possible only on a T104 copper port.
  hw_.dev_spec._T104.tbi_compatibility = 0;
  // The field is cleared first, so that a true answer below can come only from this call. kT104
  // and kT104Fiber take the setting; kT105 ignores it.
  gorv_set_tbi_compatibility_T104(&hw_, true);
  EXPECT_EQ(gorv_tbi_compatibility_enabled_T104(&hw_),
            row.device == kT104 || row.device == kT104Fiber);
}

TEST_F(GorvPciTest, T104PhyResetPullsCtrlExtPin4LowThenHigh) {
  ASSERT_EQ(Start(Card(kT104)), GORV_OK);
  // Puts the data bit high and the direction bit low beforehand, so the reset has to change both
  // in its first write: the pin becomes an output and goes low together.
  CardWrite(GORV_CTRL_EXT, GORV_CTRL_EXT_SDP4_DATA);
  ClearLog();
  const uint64_t before = Now();
  EXPECT_EQ(gorv_phy_hw_reset(&hw_), GORV_OK);
  EXPECT_EQ(
      WritesTo(GORV_CTRL_EXT),
      (std::vector<Write>{{0, GORV_CTRL_EXT, GORV_CTRL_EXT_SDP4_DIR},
                          {0, GORV_CTRL_EXT, GORV_CTRL_EXT_SDP4_DIR | GORV_CTRL_EXT_SDP4_DATA}}));
  EXPECT_GE(Now() - before, 10150000u);
  // PHY set-up with PHY init disabled leaves the line alone.
  gorv_disable_init_phy_T104(&hw_, true);
  ClearLog();
  EXPECT_EQ(gorv_init_phy_params(&hw_), GORV_OK);
  EXPECT_TRUE(WritesTo(GORV_CTRL_EXT).empty());
}

TEST_F(GorvPciTest, SoftwareMdioFramesAndTheirRange) {
  ASSERT_EQ(Start(Card(kT104)), GORV_OK);
  UINT16 value = 0;
  ASSERT_EQ(gorv_read_phy_reg(&hw_, GORV_PHY_ID1, &value), GORV_OK);
  EXPECT_EQ(value, 0x0141);

  ClearLog();
  ASSERT_EQ(gorv_read_phy_reg_T104(&hw_, 31, &value), GORV_OK);
  std::vector<bool> bits = MdioDrivenBits(WritesTo(GORV_CTRL));
  // 32 preamble bits, 2 of start, 2 of operation, 5 of PHY address and 5 of register make 46. From
  // the turnaround on, the line belongs to the PHY.
  ASSERT_EQ(bits.size(), 46u);
  EXPECT_EQ(MdioField(bits, 0, 32), 0xFFFFFFFFu);
  // 0x1800 is start 01 and read 10 above ten address bits; PHY 1 and register 31 fill those, which
  // makes 0x183F.
  EXPECT_EQ(MdioField(bits, 32, 14), 0x1800u | 1u << 5 | 31u);

  ClearLog();
  ASSERT_EQ(gorv_write_phy_reg_T104(&hw_, 4, 0x0DE1), GORV_OK);
  bits = MdioDrivenBits(WritesTo(GORV_CTRL));
  ASSERT_EQ(bits.size(), 64u);
  // A write keeps the line to the end, so 18 more bits follow: turnaround 10 and the data. 0x5002
  // holds start 01, write 01 and that turnaround; with PHY 1 and register 4 the upper half is
  // 0x5092, and the whole 0x50920DE1.
  EXPECT_EQ(MdioField(bits, 32, 32), (0x5002u | 1u << 7 | 4u << 2) << 16 | 0x0DE1u);
  EXPECT_EQ(PhyGet(4), 0x0DE1);

  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // 32 is the first number past the frame's five-bit field. Both calls must refuse it before they
  // touch the MDIO pins, or the excess bits would spill into the PHY address.
  for (const UINT32 reg : {32u, 0x1172u}) {
    ClearLog();
    MarkMessages();
    EXPECT_EQ(gorv_read_phy_reg_T104(&hw_, reg, &value), GORV_ERR_PARAM);
    EXPECT_EQ(gorv_write_phy_reg_T104(&hw_, reg, 0), GORV_ERR_PARAM);
    EXPECT_TRUE(WritesTo(GORV_CTRL).empty());
    const std::string line =
        "gorv_read_phy_reg_T104: PHY Address " + std::to_string(reg) + " is out of range";
    EXPECT_NE(Messages(HWX_DEBUG_MASK_DETAIL).find(line), std::string::npos);
  }
  // The checks since the mask was set use EXPECT rather than ASSERT, so a mismatch can't return
  // early and leave the messages switched on.
  HwxEnableDebugPrint(0);
}

TEST_F(GorvPciTest, TbiStatisticsCorrection) {
  struct Row {
    UINT32 frame;
    std::vector<UINT8> destination;
    UINT32 max_frame;
    gorv_hw_stats expected;  // the changes
  };
  // Builds a row's expected changes from a zeroed structure. Each row takes back one CRC error and
  // adds one good packet; the counters are unsigned, so one less than zero is written -1ULL.
  auto changes = [](auto apply) {
    gorv_hw_stats stats{};
    stats.crcerrs = -1ULL;
    stats.gprc = 1;
    apply(stats);
    return stats;
  };
  const std::vector<UINT8> unicast = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::vector<UINT8> broadcast(6, 0xFF);
  const std::vector<UINT8> mostly = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  const Row rows[] = {
      {65, unicast, 1518, changes([](gorv_hw_stats& s) {
         // The frame length includes one byte too many: 65 is corrected to 64, so the packet moves
         // from the 65 to 127 bucket, which loses one, to the 64 bucket.
         s.gorc = 64;
         s.prc64 = 1;
         s.prc127 = -1ULL;
       })},
      {1523, unicast, 1518, changes([](gorv_hw_stats& s) {
         // 1523 less one is 1522, the top of the largest bucket. The uncorrected length lay above
         // it, so no bucket loses a packet.
         s.gorc = 1522;
         s.prc1522 = 1;
       })},
      {100, broadcast, 1518, changes([](gorv_hw_stats& s) {
         s.gorc = 99;
         s.bprc = 1;
       })},
      {100, mostly, 1518, changes([](gorv_hw_stats& s) {
         s.gorc = 99;
         s.mprc = 1;
       })},
      {1519, unicast, 1518, changes([](gorv_hw_stats& s) {
         // At 1519 the frame had been counted as oversize against the limit of 1518; corrected, it
         // fits, and that count is taken back.
         s.gorc = 1518;
         s.roc = -1ULL;
       })},
  };
  ASSERT_EQ(Start(Card(kT104)), GORV_OK);
  gorv_set_tbi_compatibility_T104(&hw_, true);
  gorv_set_tbi_sbp_T104(&hw_, true);
  for (const Row& row : rows) {
    gorv_hw_stats stats{};
    stats.roc = 1;
    gorv_tbi_adjust_stats_T104(&hw_, &stats, row.frame, row.destination.data(), row.max_frame);
    gorv_hw_stats expected = row.expected;
    // Moves the expected change onto the starting roc of one. For the oversize row -1ULL plus 1
    // wraps to 0; the other rows stay at 1.
    expected.roc += 1;
    // Compares the whole structure, so a counter that a row doesn't name must not have moved.
    EXPECT_EQ(std::memcmp(&stats, &expected, sizeof(stats)), 0) << row.frame;
  }
  // Nothing while store-bad-packets is off.
  gorv_set_tbi_sbp_T104(&hw_, false);
  gorv_hw_stats stats{};
  gorv_tbi_adjust_stats_T104(&hw_, &stats, 65, unicast.data(), 1518);
  EXPECT_EQ(stats.gprc, 0u);
}

TEST_F(GorvPciTest, TbiControlsBelongToTheT104) {
  ASSERT_EQ(Start(Card(kT105)), GORV_OK);
  const UINT32 before = hw_.dev_spec._T104.tbi_compatibility;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  gorv_set_tbi_compatibility_T104(&hw_, true);
  gorv_set_tbi_sbp_T104(&hw_, true);
  EXPECT_EQ(hw_.dev_spec._T104.tbi_compatibility, before);
  EXPECT_FALSE(gorv_tbi_compatibility_enabled_T104(&hw_));
  EXPECT_NE(
      Messages(HWX_DEBUG_MASK_DETAIL)
          .find("gorv_set_tbi_compatibility_T104: TBI compatibility workaround for T104 only."),
      std::string::npos);
  HwxEnableDebugPrint(0);
}

TEST_F(GorvPciTest, FiberWithoutConfigurationWordsGetsOneCheckOfGrace) {
  ASSERT_EQ(Start(Card(kT104Fiber)), GORV_OK);
  model().serdes().SetPartner(0, {.signal = true, .negotiates = false});
  // The driver's copy of the transmit configuration word. The expected writes below derive from
  // it: without its top bit when the link is forced, and whole when auto-negotiation returns.
  hw_.mac.txcw = 0x800001A0;
  hw_.fc.current_mode = gorv_fc_none;
  ClearLog();
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  // The first check only notes the failure and writes no TXCW; the second one then forces the link
  // at full duplex.
  EXPECT_TRUE(hw_.mac.autoneg_failed);
  EXPECT_TRUE(WritesTo(GORV_TXCW).empty());
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_TXCW), (std::vector<Write>{{0, GORV_TXCW, 0x01A0}}));
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_FD | GORV_CTRL_SLU), GORV_CTRL_FD | GORV_CTRL_SLU);
  // The partner starts to negotiate: auto-negotiation again, no forcing.
  model().serdes().SetPartner(0, {.signal = true, .negotiates = true});
  ClearLog();
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_TXCW), (std::vector<Write>{{0, GORV_TXCW, 0x800001A0}}));
  EXPECT_EQ(Reg(GORV_CTRL) & GORV_CTRL_SLU, 0u);
  EXPECT_TRUE(hw_.mac.serdes_has_link);
  // No light: nothing to do.
  model().serdes().SetPartner(0, {.signal = false});
  ClearLog();
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  EXPECT_TRUE(Writes().empty());
}

struct T104ForcedRow {
  UINT8 forced;
  bool workaround;
};
class T104ForcedTest : public GorvPciTest, public ::testing::WithParamInterface<T104ForcedRow> {};
INSTANTIATE_TEST_SUITE_P(Modes, T104ForcedTest,
                         ::testing::Values(T104ForcedRow{0x08, false},  // 100 full
                                           T104ForcedRow{0x02, true}),
                         [](const auto& info) {
                           return casenames::Hex("Forced", info.param.forced);
                         });  // 10 full

TEST_P(T104ForcedTest, AForcedLinkChecksAsAConfigurationError) {
  ASSERT_EQ(Start(Card(kT104)), GORV_OK);
  Wait(1000000);
  hw_.mac.autoneg = false;
  hw_.mac.forced_speed_duplex = GetParam().forced;
  hw_.mac.get_link_status = true;
  ClearLog();
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_ERR_CONFIG);
  EXPECT_FALSE(hw_.mac.get_link_status);
  std::vector<Write> expected;
  if (GetParam().workaround) expected.push_back({0, GORV_IMS, GORV_IMS_ENABLE_MASK});
  EXPECT_EQ(WritesTo(GORV_IMS), expected);
}

struct T104SbpRow {
  uint16_t speeds;  // the partner's
  bool before;
  bool after;
};
class T104SbpTest : public GorvPciTest, public ::testing::WithParamInterface<T104SbpRow> {};
INSTANTIATE_TEST_SUITE_P(Speeds, T104SbpTest,
                         ::testing::Values(T104SbpRow{0x2F, false, true},  // 1000 Mb/s
                                           T104SbpRow{0x0F, true, false},  // 100 Mb/s
                                           T104SbpRow{0x2F, true, true}),
                         [](const auto& info) {
                           return casenames::Hex("PartnerSpeeds", info.param.speeds) +
                                  (info.param.before ? "WasSet" : "WasClear");
                         });

TEST_P(T104SbpTest, StoreBadPacketsFollowsTheSpeed) {
  const T104SbpRow& row = GetParam();
  hwxsim::TaviConfig config = Card(kT104);
  config.partner = {{.speeds = row.speeds}};
  ASSERT_EQ(Start(config), GORV_OK);
  Wait(1000000);
  hw_.mac.autoneg = true;
  hw_.mac.get_link_status = true;
  hw_.fc.requested_mode = gorv_fc_none;
  gorv_set_tbi_compatibility_T104(&hw_, true);
  // The driver's flag and the card's RCTL bit start out equal, and both are read back, because the
  // check has to keep them in step.
  gorv_set_tbi_sbp_T104(&hw_, row.before);
  CardWrite(GORV_RCTL, row.before ? GORV_RCTL_SBP : 0);
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  EXPECT_EQ(gorv_tbi_sbp_enabled_T104(&hw_), row.after);
  EXPECT_EQ((Reg(GORV_RCTL) & GORV_RCTL_SBP) != 0, row.after);
  // The MAC is forced to what the PHY negotiated: full duplex at its speed.
  const UINT32 speed = row.speeds == 0x2F ? GORV_CTRL_SPD_1000 : GORV_CTRL_SPD_100;
  const UINT32 forced = GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX | GORV_CTRL_FD | GORV_CTRL_SPD_SEL;
  EXPECT_EQ(Reg(GORV_CTRL) & forced, GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX | GORV_CTRL_FD | speed);
}

TEST_F(GorvPciTest, PolarityWorkaroundSequence) {
  ASSERT_EQ(Start(Card(kT105)), GORV_OK);
  const uint64_t before = Now();
  ASSERT_EQ(gorv_polarity_reversal_workaround_T104(&hw_), GORV_OK);
  EXPECT_GE(Now() - before, 1150000000u);
  // The MDIC writes, register and data.
  std::vector<std::pair<uint32_t, uint16_t>> written;
  // A PHY read is also started by a write to this register, so the operation bits tell the two
  // apart. The register number sits above the 16 data bits and is five bits wide.
  for (const Write& w : WritesTo(0x0020))
    if ((w.value & GORV_MDIC_OP_WRITE) != 0)
      written.emplace_back(w.value >> GORV_MDIC_REG_SHIFT & 0x1F, w.value & 0xFFFF);
  // The order matters: register 29 is set to 0x0019 before each run of writes to register 30 and
  // back to 0 after it. The first run writes one value, the second steps down to 0.
  EXPECT_EQ(written, (std::vector<std::pair<uint32_t, uint16_t>>{{29, 0x0019},
                                                                 {30, 0xFFFF},
                                                                 {29, 0x0000},
                                                                 {29, 0x0019},
                                                                 {30, 0xFFF0},
                                                                 {30, 0xFF00},
                                                                 {30, 0x0000},
                                                                 {29, 0x0000}}));
}

TEST_F(GorvPciTest, T104LinkSetUpTakesPinDirectionsFromWord0F) {
  // The other words are all ones, so the expected 0x0A00 can come only from word 0x0F: 0x00A0
  // moved up four bits, from bits 4-7 to bits 8-11.
  std::vector<uint16_t> nvm(0x40, 0xFFFF);
  nvm[0x0F] = 0x00A0;
  ASSERT_EQ(Start(Card(kT104Fiber, nvm)), GORV_OK);
  EXPECT_EQ(gorv_setup_link(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_CTRL_EXT), (std::vector<Write>{{0, GORV_CTRL_EXT, 0x0A00}}));
}

TEST_F(GorvPciTest, T105OddVlanEntriesPutTheEntryBelowBack) {
  ASSERT_EQ(Start(Card(kT105)), GORV_OK);
  // Entry 2, at four bytes an entry, gets a known value. Writing entry 3 must be followed by
  // writing 0x1111 back to entry 2, while the even entry 4 takes a single write.
  CardWrite(GORV_VFTA + 8, 0x1111);
  ClearLog();
  gorv_write_vfta(&hw_, 3, 0x2222);
  gorv_write_vfta(&hw_, 4, 0x3333);
  std::vector<Write> vfta = Writes();
  std::erase_if(vfta, [](const Write& w) { return w.offset < GORV_VFTA; });
  EXPECT_EQ(vfta, (std::vector<Write>{{0, GORV_VFTA + 12, 0x2222},
                                      {0, GORV_VFTA + 8, 0x1111},
                                      {0, GORV_VFTA + 16, 0x3333}}));
}

TEST_F(GorvPciTest, T105CopperLedIsSwapped) {
  ASSERT_EQ(Start(Card(kT105)), GORV_OK);
  ASSERT_EQ(gorv_led_on(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0), GORV_CTRL_SWDPIO0);
  ASSERT_EQ(gorv_led_off(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0),
            GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0);
  // Only the driver's view of the medium changes, on the same card, and that turns the sense
  // round: on now drives the pin high.
  hw_.phy.media_type = gorv_media_type_fiber;
  ASSERT_EQ(gorv_led_on(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0),
            GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0);
}

TEST_F(GorvPciTest, T104FiberSetUpStopsWithoutLight) {
  ASSERT_EQ(Start(Card(kT104Fiber)), GORV_OK);
  hw_.fc.current_mode = gorv_fc_full;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  for (const bool light : {false, true}) {
    model().serdes().SetPartner(0, {.signal = light});
    MarkMessages();
    EXPECT_EQ(gorv_setup_fiber_link_T104(&hw_), GORV_OK);
    // Both calls return GORV_OK, so the message is what tells them apart: it must appear exactly
    // when there is no light.
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL).find("No signal detected") != std::string::npos,
              !light);
    EXPECT_EQ(Reg(GORV_TXCW) & GORV_TXCW_ANE, GORV_TXCW_ANE);
  }
  HwxEnableDebugPrint(0);
}

}  // namespace
}  // namespace gorvpcitest
