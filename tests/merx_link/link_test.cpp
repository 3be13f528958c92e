// The MAC link check from LINKS, the multispeed-fibre set-up on the
// fixed-speed fibre role and the modules' soft rate select.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "device_i.h"
#include "hwxsim/t312.h"
#include "linktest.h"
#include "module3/merx_binding.h"

namespace {

using hwxsim::T312Role;
using linktest::LinkTest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
namespace t312 = hwxsim::t312;

// The virtual clock counts nanoseconds, so the time limits below are built as multiples of this.
constexpr uint64_t kMillisecond = 1000000;

// Builds the card settings shared by the tests. A module goes into cage 0 for the two SFP roles
// alone, as the other roles have no use for one here. A partnerSpeeds of 0 describes a partner
// that offers no speed, so the link never comes up; the timeout and failure tests rely on that.
hwxsim::T312Config Config(T312Role role, UINT16 device, uint32_t partnerSpeeds) {
  hwxsim::T312Config config;
  config.role = role;
  config.device = device;
  if (role == hwxsim::T312Role::kSfp || role == hwxsim::T312Role::kSfpFixed)
    config.modules[0] = hwxsim::SfpModuleConfig{};
  config.link.partnerSpeeds = partnerSpeeds;
  return config;
}

class MacLinkTest : public LinkTest {};

TEST_F(MacLinkTest, ReportsTheLinkAndItsSpeedFromLinks) {
  Start(Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed10G | t312::kSpeed1G),
        merx_media_type_fiber);
  // The link mode sits in bits 13-15 of AUTOC, so 0x6000 is mode 3 and 0x4000 is mode 2. The
  // partner offers both speeds, which leaves the mode alone to decide the speed that is reported.
  const struct {
    UINT32 linkMode;
    merx_link_speed speed;
  } cases[] = {{0x6000, MERX_LINK_SPEED_10GB_FULL}, {0x4000, MERX_LINK_SPEED_1GB_FULL}};
  for (const auto& c : cases) {
    RestartLink(c.linkMode);
    merx_link_speed speed = 0;
    bool up = false;
    EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, c.speed);
  }
}

// With the wait, LINKS is polled every 100 ms, at most max_link_up_time
// times; the time is the simulation's.
class MacLinkWaitTest : public LinkTest {
 protected:
  // Restarts the 10 Gb/s link and checks it with the wait: whether it is up,
  // and the virtual time the check took.
  std::pair<bool, uint64_t> CheckAfterRestart(bool up_before) {
    // AUTOC is written directly because RestartLink would let 20 ms pass before the start time is
    // taken and so shift the measured wait.
    merx_write_reg(&hw_, MERX_AUTOC, 0x6000 | MERX_AUTOC_AN_RESTART);
    const uint64_t start = machine_.clock().Now();
    merx_link_speed speed = 0;
    // The caller picks the starting value so that it can tell an output the check wrote from one
    // it left alone.
    bool up = up_before;
    EXPECT_EQ(merx_check_link(&hw_, &speed, &up, true), MERX_SUCCESS);
    return {up, machine_.clock().Now() - start};
  }
};

TEST_F(MacLinkWaitTest, ALinkThatNeverComesTakesEveryPoll) {
  Start(Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, 0), merx_media_type_fiber);
  const auto [up, waited] = CheckAfterRestart(true);
  EXPECT_FALSE(up);
  // Start sets max_link_up_time to 90, so a link that never comes costs 90 waits of 100 ms, 9000
  // ms in all. The upper bound lies one wait higher and would catch a 91st poll.
  EXPECT_GE(waited, 90 * 100 * kMillisecond);
  EXPECT_LT(waited, 91 * 100 * kMillisecond);
}

TEST_F(MacLinkWaitTest, TheWaitEndsWhenTheLinkComesUp) {
  hwxsim::T312Config config = Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed10G);
  config.link.upNanoseconds = 250 * kMillisecond;
  Start(config, merx_media_type_fiber);
  const auto [up, waited] = CheckAfterRestart(false);
  EXPECT_TRUE(up);
  // The link comes up 250 ms after the restart. The reads at 0, 100 and 200 ms still find it down
  // and the one at 300 ms finds it up, so the check ends after three waits.
  EXPECT_GE(waited, 300 * kMillisecond);
  EXPECT_LT(waited, 400 * kMillisecond);
}

TEST_F(MacLinkWaitTest, NoPollsLeaveTheLinkOutputAsItWas) {
  Start(Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, 0), merx_media_type_fiber);
  // With a limit of 0 the polling loop has no pass, and it is the loop that writes the link output
  // when waiting. Both starting values are tried, since one alone could match by chance.
  hw_.mac.max_link_up_time = 0;
  EXPECT_TRUE(CheckAfterRestart(true).first);
  EXPECT_FALSE(CheckAfterRestart(false).first);
}

// With the crosstalk fix a fibre port's link counts only while the module
// pin says a module is there. The backplane role's pins are plain storage,
// so the pin and the link can be set apart.
TEST_F(MacLinkTest, TheCrosstalkFixConsultsTheModulePinOfFibrePorts) {
  Start(Config(T312Role::kBackplane, HWX_T312_BACKPLANE_DEVICE_ID, t312::kSpeed10G),
        merx_media_type_fiber);
  // The link is brought up once and stays up for the whole table, so each row that expects no link
  // gets that answer from the pin and not from LINKS.
  RestartLink(0xC000);
  hw_.need_crosstalk_fix = true;
  const struct {
    const char* what;
    merx_mac_type type;
    merx_media_type media;
    // The value put into ESDP, where 0x4 is SDP2 and 0x1 is SDP0. Rows that expect no link may set
    // the other generation's pin, which shows that the right one is consulted; the T314 row sets
    // both and still gets no link.
    UINT32 pins;
    bool up;
  } cases[] = {
      {"T312, SDP2 set", merx_mac_T312EB, merx_media_type_fiber, 0x4, true},
      {"T312, SDP2 clear", merx_mac_T312EB, merx_media_type_fiber, 0x1, false},
      {"T312 QSFP, SDP2 clear", merx_mac_T312EB, merx_media_type_fiber_qsfp, 0, false},
      {"T315EM_a, SDP0 set", merx_mac_T315EM_a, merx_media_type_fiber, 0x1, true},
      {"T315EM_x, SDP0 clear", merx_mac_T315EM_x, merx_media_type_fiber, 0x4, false},
      {"T314 has no pin", merx_mac_T314, merx_media_type_fiber, 0x5, false},
      {"backplane media", merx_mac_T312EB, merx_media_type_backplane, 0, true},
      {"fixed fibre", merx_mac_T312EB, merx_media_type_fiber_fixed, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hw_.mac.type = c.type;
    hw_.phy.media_type = c.media;
    model().registers(0).Poke(MERX_ESDP, c.pins);
    // Both outputs start at values the row does not expect, so an output that is not written fails
    // the test. A link refused because of the pin must also report speed 0.
    merx_link_speed speed = 1;
    bool up = !c.up;
    EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
    EXPECT_EQ(up, c.up);
    EXPECT_EQ(speed, c.up ? MERX_LINK_SPEED_10GB_FULL : 0u);
  }
}

// LINKS values that the simulated T312 does not produce, read through a
// register slot that serves them in turn.
std::deque<UINT32> scriptedLinks;
// The adapter's own read function, saved by ScriptedLinksTest before it replaces the slot.
// ReadScriptedLinks passes each read it does not script to it.
HWX_READ_MAC_REGISTER_32 cardRead = nullptr;

HWX_STATUS ReadScriptedLinks(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  // Other registers, and LINKS itself while no script is set, still come from the simulated card.
  if (offset != MERX_LINKS || scriptedLinks.empty()) return cardRead(handle, offset, value);
  *value = scriptedLinks.front();
  // The last value is kept and repeated, so a script of one value answers any number of reads and
  // a check that reads more often than planned does not fall back to the card.
  if (scriptedLinks.size() > 1) scriptedLinks.pop_front();
  return HWX_STATUS_SUCCESS;
}

class ScriptedLinksTest : public LinkTest {
 protected:
  void SetUp() override {
    Start(Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed10G), merx_media_type_fiber);
    HWX_NDI_FUNCTION_TABLE& slots = _HwxHandleToStructurePtr(hw_.back)->NdiFunctions;
    // The slot is saved before it is replaced. In the other order cardRead would point at
    // ReadScriptedLinks, which would then call itself without end.
    cardRead = slots.HwxFuncReadMacRegister32;
    slots.HwxFuncReadMacRegister32 = ReadScriptedLinks;
  }
  // The script is shared by the whole file and keeps its last value, so it has to be emptied for
  // the next test.
  void TearDown() override { scriptedLinks.clear(); }
};

TEST_F(ScriptedLinksTest, TheSpeedFieldDependsOnTheGenerationAndDevice) {
  // Bit 30 is the link and bits 28-29 are the speed field: 3 is 10 Gb/s, 2 is 1 Gb/s and 1 is 100
  // Mb/s. Bit 27 changes the meaning on some generations: field 3 with it is 2.5 Gb/s on the T315
  // but still 10 Gb/s on the T312EB, and field 1 with it is 5 Gb/s on the T315 but 100 Mb/s on the
  // T315EM_x. Field 0 gives 10 Mb/s for devices 0x7379 and 0x737A and no speed in the other rows.
  constexpr UINT32 kUp = 0x40000000;
  constexpr UINT32 kNonStd = 0x08000000;
  const struct {
    merx_mac_type type;
    UINT16 device;
    UINT32 links;
    merx_link_speed speed;
  } cases[] = {
      {merx_mac_T312EB, HWX_T312_SFP_DEVICE_ID, kUp | 0x30000000, MERX_LINK_SPEED_10GB_FULL},
      {merx_mac_T312EB, HWX_T312_SFP_DEVICE_ID, kUp | 0x30000000 | kNonStd,
       MERX_LINK_SPEED_10GB_FULL},
      {merx_mac_T315, 0x7350, kUp | 0x30000000 | kNonStd, MERX_LINK_SPEED_2_5GB_FULL},
      {merx_mac_T315EM_a, 0x7370, kUp | 0x30000000 | kNonStd, MERX_LINK_SPEED_2_5GB_FULL},
      {merx_mac_T312EB, HWX_T312_SFP_DEVICE_ID, kUp | 0x20000000, MERX_LINK_SPEED_1GB_FULL},
      {merx_mac_T312EB, HWX_T312_SFP_DEVICE_ID, kUp | 0x10000000, MERX_LINK_SPEED_100_FULL},
      {merx_mac_T315, 0x7350, kUp | 0x10000000 | kNonStd, MERX_LINK_SPEED_5GB_FULL},
      {merx_mac_T315EM_x, 0x7360, kUp | 0x10000000 | kNonStd, MERX_LINK_SPEED_100_FULL},
      {merx_mac_T312EB, HWX_T312_SFP_DEVICE_ID, 0, 0},
      {merx_mac_T315EM_a, 0x7370, 0, 0},
      {merx_mac_T315EM_a, 0x7379, 0, MERX_LINK_SPEED_10_FULL},
      {merx_mac_T315EM_a, 0x737A, kUp, MERX_LINK_SPEED_10_FULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << std::hex << c.device << " " << c.links);
    hw_.mac.type = c.type;
    hw_.device_id = c.device;
    // A single value answers both of the check's reads alike, so no change between them plays a
    // part here.
    scriptedLinks = {c.links};
    merx_link_speed speed = 1;
    bool up = false;
    EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
    // Link and speed are judged apart: device 0x7379 with LINKS 0 is down and yet reports 10 Mb/s.
    EXPECT_EQ(up, (c.links & kUp) != 0);
    EXPECT_EQ(speed, c.speed);
  }
}

TEST_F(ScriptedLinksTest, TheSecondOfTwoDifferingReadsCounts) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // The second value is the link bit 0x40000000 plus speed field 2, 0x20000000, hence up at 1
  // Gb/s. The first would give no link and no speed.
  scriptedLinks = {0, 0x60000000};
  merx_link_speed speed = 0;
  bool up = false;
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, MERX_LINK_SPEED_1GB_FULL);
  EXPECT_THAT(DriverLog(), HasSubstr("merx_check_mac_link_generic: LINKS changed from 00000000 to "
                                     "60000000\n"));
}

// Waiting, only a read before a wait decides the link; the last one gives
// the speed alone.
TEST_F(ScriptedLinksTest, TheReadAfterTheLastPollGivesOnlyTheSpeed) {
  hw_.mac.max_link_up_time = 2;
  // Two polls use up all four values. The opening pair takes 0 and 0; the first poll finds no
  // link, waits and reads 0x10000000; the second finds no link bit in that, waits and reads
  // 0x60000000. Nothing tests the link bit of this last value, but its field 2 gives 1 Gb/s.
  scriptedLinks = {0, 0, 0x10000000, 0x60000000};
  merx_link_speed speed = 0;
  bool up = true;
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, true), MERX_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, MERX_LINK_SPEED_1GB_FULL);
}

// The generation's part of the multispeed set-up, as the fixed-speed fibre
// port has it: both speeds with auto-negotiation, and a link set-up that
// restarts the link in the speed's link mode. Each set-up is recorded.
std::vector<merx_link_speed> linkSetUps;
// What SetUpLinkMode answers. Like linkSetUps it outlives a test, so MultispeedFiberTest::SetUp
// resets both.
MERX_STATUS linkSetUpStatus = MERX_SUCCESS;

MERX_STATUS BothSpeeds(merx_hw*, merx_link_speed* speed, bool* autoneg) {
  *speed = MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL;
  *autoneg = true;
  return MERX_SUCCESS;
}

MERX_STATUS NoCapabilities(merx_hw*, merx_link_speed*, bool*) { return MERX_ERR_LINK_SETUP; }

MERX_STATUS SetUpLinkMode(merx_hw* hw, merx_link_speed speed, bool) {
  // The attempt is recorded before the forced failure returns, so a failed set-up shows in the
  // list as well.
  linkSetUps.push_back(speed);
  if (linkSetUpStatus != MERX_SUCCESS) return linkSetUpStatus;
  // Anything other than exactly 10 Gb/s takes the 1 Gb/s mode, so the caller has to pass one speed
  // at a time. Unlike RestartLink, the write below does not keep AUTOC's other bits.
  const UINT32 mode = speed == MERX_LINK_SPEED_10GB_FULL ? 0x6000 : 0x4000;
  merx_write_reg(hw, MERX_AUTOC, mode | MERX_AUTOC_AN_RESTART);
  return MERX_SUCCESS;
}

constexpr UINT8 kRs0 = 110;
constexpr UINT8 kRs1 = 118;

struct MultispeedCase {
  const char* what;
  uint32_t partnerSpeeds;
  merx_link_speed requested;
  // The speeds expected to be set up, in order, with repeats.
  std::vector<merx_link_speed> setUps;
  merx_link_speed linkSpeed;  // 0: no link
  // The expected autoneg_advertised afterwards. It follows the supported speeds that were asked
  // for, not the one that linked: with a 1 Gb/s partner it still holds both.
  merx_link_speed advertised;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the bytes of the struct.
void PrintTo(const MultispeedCase& c, std::ostream* out) { *out << c.what; }

constexpr merx_link_speed k10G = MERX_LINK_SPEED_10GB_FULL;
constexpr merx_link_speed k1G = MERX_LINK_SPEED_1GB_FULL;

// When both speeds fail, the fastest is set up once more, hence 10, 1 and 10 Gb/s with no partner.
// A single speed is not repeated. A request for 100 Mb/s shares nothing with BothSpeeds, so there
// is no set-up and nothing is advertised, yet the call still succeeds.
const MultispeedCase kMultispeedCases[] = {
    {"10 Gb/s links", t312::kSpeed10G | t312::kSpeed1G, k10G | k1G, {k10G}, k10G, k10G | k1G},
    {"only 1 Gb/s links", t312::kSpeed1G, k10G | k1G, {k10G, k1G}, k1G, k10G | k1G},
    {"nothing links", 0, k10G | k1G, {k10G, k1G, k10G}, 0, k10G | k1G},
    {"1 Gb/s asked", t312::kSpeed10G | t312::kSpeed1G, k1G, {k1G}, k1G, k1G},
    {"1 Gb/s asked, nothing links", 0, k1G, {k1G}, 0, k1G},
    {"an unsupported speed asked", 0, MERX_LINK_SPEED_100_FULL, {}, 0, 0},
};

class MultispeedFiberTest : public LinkTest, public testing::WithParamInterface<MultispeedCase> {
 protected:
  void SetUp() override {
    linkSetUps.clear();
    linkSetUpStatus = MERX_SUCCESS;
  }
  void Start(uint32_t partnerSpeeds) {
    LinkTest::Start(Config(T312Role::kSfpFixed, HWX_T312_FIXED_FIBER_DEVICE_ID, partnerSpeeds),
                    merx_media_type_fiber_fixed);
    // The slots are replaced after LinkTest::Start, whose generic initialisers fill the same
    // tables.
    hw_.mac.ops.get_link_capabilities = BothSpeeds;
    hw_.mac.ops.setup_mac_link = SetUpLinkMode;
    hw_.mac.ops.set_rate_select_speed = merx_set_soft_rate_select_speed;
    // No row expects 0xFFFF, so finding it afterwards means that the set-up did not write the
    // field.
    hw_.phy.autoneg_advertised = 0xFFFF;
  }
  UINT8 ModuleByte(UINT8 offset) { return model().module(0)->diagnostics()[offset]; }
};

TEST_P(MultispeedFiberTest, TriesTenThenOneGigabitAndSettlesOnTheFastestTried) {
  const MultispeedCase& c = GetParam();
  Start(c.partnerSpeeds);
  EXPECT_EQ(merx_setup_mac_link_multispeed_fiber(&hw_, c.requested, false), MERX_SUCCESS);
  EXPECT_THAT(linkSetUps, ElementsAreArray(c.setUps));
  EXPECT_EQ(hw_.phy.autoneg_advertised, c.advertised);

  // Gives the link started by the last set-up time to come up, since the check below does not
  // wait.
  HwxDelayMilliseconds(20);
  merx_link_speed speed = 0;
  bool up = false;
  merx_check_link(&hw_, &speed, &up, false);
  EXPECT_EQ(up, c.linkSpeed != 0);
  if (up) {
    EXPECT_EQ(speed, c.linkSpeed);
  }
  // The module's rate select follows the last attempt.
  if (!c.setUps.empty()) {
    const UINT8 select = c.setUps.back() == k10G ? 0x8 : 0;
    EXPECT_EQ(ModuleByte(kRs0) & 0x8, select);
    EXPECT_EQ(ModuleByte(kRs1) & 0x8, select);
  }
}

INSTANTIATE_TEST_SUITE_P(Partners, MultispeedFiberTest, testing::ValuesIn(kMultispeedCases),
                         casenames::ByName());

// A fixture of its own, as GoogleTest does not let TEST_F and TEST_P share a suite. Its tests have
// no parameter and must not call GetParam.
class MultispeedFailureTest : public MultispeedFiberTest {};

TEST_F(MultispeedFailureTest, FailuresOfTheGenerationsStepsAreReturned) {
  Start(t312::kSpeed10G);
  hw_.mac.ops.get_link_capabilities = NoCapabilities;
  EXPECT_EQ(merx_setup_mac_link_multispeed_fiber(&hw_, k10G | k1G, false), MERX_ERR_LINK_SETUP);
  EXPECT_TRUE(linkSetUps.empty());

  hw_.mac.ops.get_link_capabilities = BothSpeeds;
  // The capabilities now succeed and the first set-up fails. The error comes back at once: 1 Gb/s
  // is not tried after it and the advertised speeds stay as they were.
  linkSetUpStatus = MERX_ERR_AUTONEG_NOT_COMPLETE;
  EXPECT_EQ(merx_setup_mac_link_multispeed_fiber(&hw_, k10G | k1G, false),
            MERX_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_THAT(linkSetUps, ElementsAreArray({k10G}));
  EXPECT_EQ(hw_.phy.autoneg_advertised, 0xFFFFu) << "not done";
}

class SoftRateSelectTest : public LinkTest {};

// Bit 3 of both rate-select bytes on the module's diagnostic page.
TEST_F(SoftRateSelectTest, SetsOrClearsBitThreeOfBothRateSelectBytes) {
  Start(Config(T312Role::kSfpFixed, HWX_T312_FIXED_FIBER_DEVICE_ID, t312::kSpeed10G),
        merx_media_type_fiber_fixed);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  const struct {
    merx_link_speed speed;
    UINT8 before;
    UINT8 after;
  } cases[] = {
      {k10G, 0xF0, 0xF8},
      {k1G, 0xFF, 0xF7},
      {MERX_LINK_SPEED_100_FULL, 0xF0, 0xF0},
  };
  // A reference to the module's live page; a copy would hide what the driver writes.
  auto& page = model().module(0)->diagnostics();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    // The bytes start with bit 3 in the opposite state and the other bits set in part, so a write
    // that replaces the whole byte shows: 0xF0 becomes 0xF8 and 0xFF becomes 0xF7. The unsupported
    // speed leaves 0xF0 alone and causes the log line checked at the end.
    page[kRs0] = c.before;
    page[kRs1] = c.before;
    merx_set_soft_rate_select_speed(&hw_, c.speed);
    EXPECT_EQ(page[kRs0], c.after);
    EXPECT_EQ(page[kRs1], c.after);
  }
  EXPECT_THAT(DriverLog(), HasSubstr("merx_set_soft_rate_select_speed: Invalid fixed module "
                                     "speed\n"));
}

TEST_F(SoftRateSelectTest, AnEmptyCageEndsAtTheFirstRead) {
  hwxsim::T312Config config =
      Config(T312Role::kSfpFixed, HWX_T312_FIXED_FIBER_DEVICE_ID, t312::kSpeed10G);
  // The cage is emptied before Start because the card is built from these settings.
  config.modules[0].reset();
  Start(config, merx_media_type_fiber_fixed);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  merx_set_soft_rate_select_speed(&hw_, k10G);
  const std::string log = DriverLog();
  EXPECT_THAT(log, HasSubstr("merx_set_soft_rate_select_speed: Failed to read Rx Rate Select "
                             "RS0\n"));
  // Any mention of RS1 would mean that the function went on after its first read had failed.
  EXPECT_THAT(log, Not(HasSubstr("RS1")));
}

}  // namespace
