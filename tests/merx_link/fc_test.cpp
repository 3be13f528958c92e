// Flow control: the pause-mode resolution from both ends' advertisements,
// the advertisement each media carries, the negotiation on the simulated
// card's fibre, backplane and copper roles, and the MAC's pause set-up with
// its water marks and timers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hwxsim/t312.h"
#include "linktest.h"
#include "module3/merx_binding.h"

namespace {

using linktest::LinkTest;
using ::testing::HasSubstr;
namespace t312 = hwxsim::t312;

// These bits serve as both the local and the partner masks in the direct calls to
// merx_negotiate_fc. They are the test's own choice for those calls and not the layout of every
// medium's register, as the set-up table below shows.
constexpr UINT32 kSym = 0x400;
constexpr UINT32 kAsm = 0x800;
// Keeps an advertisement without pause bits non-zero.
constexpr UINT32 kOther = 0x1;

// Both devices are used in the copper role. The flagged one resolves its mode with the partner,
// the other takes over the requested mode.
constexpr UINT16 kCopperFcDevice = 0x7319;    // T312 copper, flagged
constexpr UINT16 kCopperNoFcDevice = 0x7307;  // T311 copper, not flagged

// Describes a card and its link partner in one step. A partnerSpeeds of 0 gives a partner without
// a common speed, which the "link down" case uses to keep the link from coming up.
hwxsim::T312Config Config(hwxsim::T312Role role, UINT16 device, uint32_t partnerSpeeds,
                          bool partnerSym, bool partnerAsm) {
  hwxsim::T312Config config;
  config.role = role;
  config.device = device;
  // The SFP roles need a module in the first slot; the other roles are left without one.
  if (role == hwxsim::T312Role::kSfp || role == hwxsim::T312Role::kSfpFixed)
    config.modules[0] = hwxsim::SfpModuleConfig{};
  config.link.partnerSpeeds = partnerSpeeds;
  config.link.partnerSymmetricPause = partnerSym;
  config.link.partnerAsymmetricPause = partnerAsm;
  return config;
}

class FlowControlTest : public LinkTest {};

// When both ends set the symmetric bit, the result is full if full was requested and receive pause
// otherwise. Without that, a local end with both bits against a partner with just the asymmetric
// one gives receive pause, and the mirrored case gives transmit pause. The remaining combinations
// give none. The order of the ends matters, so swapped pairs have rows of their own.
TEST_F(FlowControlTest, NegotiationResolvesTheModeFromBothAdvertisements) {
  const struct {
    UINT32 local;
    UINT32 partner;
    merx_fc_mode requested;
    merx_fc_mode expected;
  } cases[] = {
      {kSym | kAsm, kSym | kAsm, merx_fc_full, merx_fc_full},
      {kSym, kSym, merx_fc_full, merx_fc_full},
      {kSym | kAsm, kSym | kAsm, merx_fc_tx_pause, merx_fc_rx_pause},
      {kSym | kAsm, kSym | kAsm, merx_fc_rx_pause, merx_fc_rx_pause},
      {kSym | kAsm, kAsm, merx_fc_full, merx_fc_rx_pause},
      {kSym, kAsm, merx_fc_full, merx_fc_none},
      {kSym | kAsm, kOther, merx_fc_full, merx_fc_none},
      {kAsm, kSym | kAsm, merx_fc_full, merx_fc_tx_pause},
      {kAsm, kSym, merx_fc_full, merx_fc_none},
      {kAsm, kAsm, merx_fc_full, merx_fc_none},
      {kOther, kSym | kAsm, merx_fc_full, merx_fc_none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.local << " vs " << c.partner);
    merx_hw hw{};
    hw.fc.requested_mode = c.requested;
    // No row expects this value, so a call that succeeds without settling the mode fails the test.
    hw.fc.current_mode = merx_fc_default;
    EXPECT_EQ(merx_negotiate_fc(&hw, c.local, c.partner, kSym, kAsm, kSym, kAsm), MERX_SUCCESS);
    EXPECT_EQ(hw.fc.current_mode, c.expected);
  }
}

// A word of zero from either end is refused as "nothing advertised", which differs from a non-zero
// word without pause bits: that one resolves to none, as the kOther rows above show.
TEST_F(FlowControlTest, AnEmptyAdvertisementCannotBeNegotiated) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  for (const auto& [local, partner] : {std::pair{0u, kSym}, std::pair{kSym, 0u}}) {
    merx_hw hw{};
    // A mode set beforehand that must survive, since a refused negotiation leaves the current mode
    // alone.
    hw.fc.current_mode = merx_fc_tx_pause;
    EXPECT_EQ(merx_negotiate_fc(&hw, local, partner, kSym, kAsm, kSym, kAsm),
              MERX_ERR_FC_NOT_NEGOTIATED);
    EXPECT_EQ(hw.fc.current_mode, merx_fc_tx_pause);
  }
  // Matches the first pair, with local 0 and partner kSym; the message prints the words in
  // hexadecimal.
  EXPECT_THAT(DriverLog(), HasSubstr("merx_negotiate_fc: Local or link partner's advertised flow "
                                     "control settings are NULL. Local: 0, link partner: 400\n"));
}

// A port of each media that negotiates flow control.
struct MediaPort {
  hwxsim::T312Role role;
  UINT16 device;
  merx_media_type media;
};
const MediaPort kMediaPorts[] = {
    {hwxsim::T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, merx_media_type_fiber},
    {hwxsim::T312Role::kBackplane, HWX_T312_BACKPLANE_DEVICE_ID, merx_media_type_backplane},
    {hwxsim::T312Role::kCopper, kCopperFcDevice, merx_media_type_copper},
};

class FlowControlSetUpTest : public LinkTest, public testing::WithParamInterface<MediaPort> {};

// The pause bits that set-up leaves in each media's advertisement; the
// other bits stay as they were.
TEST_P(FlowControlSetUpTest, AdvertisesTheRequestedModeOnTheMedia) {
  const MediaPort& port = GetParam();
  Start(Config(port.role, port.device, t312::kSpeed10G, true, true), port.media);
  // Transmit pause advertises the asymmetric bit alone. Receive pause has no advertisement of its
  // own, so it sends both bits just as full does, and which of the two applies is settled later by
  // the negotiation.
  const struct {
    merx_fc_mode requested;
    UINT32 pcs1g;   // 0x4218 bits 7-8
    UINT32 autoc;   // bits 28-29
    UINT16 copper;  // 7.0x10 bits 10-11
  } modes[] = {
      {merx_fc_none, 0, 0, 0},
      {merx_fc_tx_pause, 0x100, 0x20000000, 0x800},
      {merx_fc_rx_pause, 0x180, 0x30000000, 0xC00},
      {merx_fc_full, 0x180, 0x30000000, 0xC00},
      {merx_fc_default, 0x180, 0x30000000, 0xC00},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << mode.requested);
    // Starts with both pause bits set plus one unrelated bit, so that bits left over from the
    // previous mode and bits wrongly cleared both show. For transmit pause 0x1A0 must become
    // 0x120, and in the copper register 0xDE1 must become 0x9E1.
    model().registers(0).Poke(MERX_PCS1GANA, 0x20 | 0x180);
    if (model().phy(0) != nullptr) model().phy(0)->Set(7, 0x10, 0x1E1 | 0xC00);
    // Read again for each mode, because on the backplane the mode before has already changed the
    // pause bits in it.
    const UINT32 autoc = Peek(MERX_AUTOC);
    hw_.fc.requested_mode = mode.requested;

    ASSERT_EQ(merx_setup_fc(&hw_), MERX_SUCCESS);
    // The default request is replaced by full in the structure itself, so later code sees a
    // definite mode.
    EXPECT_EQ(hw_.fc.requested_mode,
              mode.requested == merx_fc_default ? merx_fc_full : mode.requested);
    if (port.media == merx_media_type_copper) {
      EXPECT_EQ(model().phy(0)->Get(7, 0x10), 0x1E1 | mode.copper);
      // On copper the 0x20 set above is gone: the value is built from zero instead of from the
      // register.
      EXPECT_EQ(Peek(MERX_PCS1GANA), mode.pcs1g) << "copper starts from no 1 Gb/s value";
    } else {
      EXPECT_EQ(Peek(MERX_PCS1GANA), 0x20 | mode.pcs1g);
    }
    if (port.media == merx_media_type_backplane) {
      // Bits 28 and 29 are replaced and the rest of the register must stay. On the other media the
      // whole register is untouched.
      EXPECT_EQ(Peek(MERX_AUTOC), (autoc & ~0x30000000u) | mode.autoc);
      // Has to be read before simulated time passes, while the restarted link is still down.
      EXPECT_EQ(merx_read_reg(&hw_, MERX_LINKS), 0u) << "the link restarted";
    } else {
      EXPECT_EQ(Peek(MERX_AUTOC), autoc);
    }
  }
}

// The device ID goes into the test's name, so rows added to the table need different IDs to keep
// the names unique.
INSTANTIATE_TEST_SUITE_P(Media, FlowControlSetUpTest, testing::ValuesIn(kMediaPorts),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device);
                         });

TEST_F(FlowControlTest, SetUpRefusesReceivePauseInStrictIeeeModeAndUnknownModes) {
  Start(Config(hwxsim::T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed10G, true, true),
        merx_media_type_fiber);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // Holds no pause bits, so if either refused call wrote its advertisement the final comparison
  // would show it.
  model().registers(0).Poke(MERX_PCS1GANA, 0x20);
  hw_.fc.strict_ieee = true;
  hw_.fc.requested_mode = merx_fc_rx_pause;
  EXPECT_EQ(merx_setup_fc(&hw_), MERX_ERR_INVALID_LINK_SETTINGS);
  // Strict mode is switched off again so that the second call is refused for its unknown mode
  // alone.
  hw_.fc.strict_ieee = false;
  hw_.fc.requested_mode = static_cast<merx_fc_mode>(7);
  EXPECT_EQ(merx_setup_fc(&hw_), MERX_ERR_CONFIG);
  EXPECT_EQ(Peek(MERX_PCS1GANA), 0x20u) << "nothing written";
  const std::string log = DriverLog();
  EXPECT_THAT(log, HasSubstr("merx_setup_fc_generic: merx_fc_rx_pause not valid in strict IEEE "
                             "mode\n"));
  EXPECT_THAT(log, HasSubstr("merx_setup_fc_generic: Flow control param set incorrectly\n"));
}

// Strict IEEE mode lets the 1 Gb/s PCS auto-negotiation run without its
// timeout; otherwise the link control keeps its bits.
TEST_F(FlowControlTest, SetUpClearsThePcsTimeoutOnlyInStrictIeeeMode) {
  Start(Config(hwxsim::T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed10G, true, true),
        merx_media_type_fiber);
  constexpr UINT32 kLinkControl = 0x02030000 | MERX_PCS1GLCTL_AN_1G_TIMEOUT_EN;
  for (const bool strict : {false, true}) {
    // Written again on each pass, so that both settings of strict start with the timeout bit set.
    model().registers(0).Poke(MERX_PCS1GLCTL, kLinkControl);
    hw_.fc.strict_ieee = strict;
    hw_.fc.requested_mode = merx_fc_full;
    ASSERT_EQ(merx_setup_fc(&hw_), MERX_SUCCESS);
    EXPECT_EQ(Peek(MERX_PCS1GLCTL),
              strict ? kLinkControl & ~MERX_PCS1GLCTL_AN_1G_TIMEOUT_EN : kLinkControl);
  }
}

// One port, its partner and the outcome. Rows with autonegged false expect the requested mode
// back; rows with it true expect what the two advertisements resolve to.
struct AutonegCase {
  const char* what;
  hwxsim::T312Role role;
  UINT16 device;
  merx_media_type media;
  // Speeds the partner offers; 0 leaves the link down.
  uint32_t partnerSpeeds;
  bool partnerSym;
  bool partnerAsm;
  UINT32 linkMode;  // the AUTOC link mode the link restarts with
  merx_fc_mode requested;
  merx_fc_mode expected;
  // The expected fc_was_autonegged, which tells a negotiated mode from one merely taken over, even
  // when both are the same.
  bool autonegged;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AutonegCase. Failures then show the case's text instead of its raw bytes.
void PrintTo(const AutonegCase& c, std::ostream* out) { *out << c.what; }

using hwxsim::T312Role;
// For example, a full request advertises both bits, so a fibre partner with just the asymmetric
// bit gives receive pause. A copper port asking for transmit pause advertises the asymmetric bit
// alone, and against a symmetric-only partner that gives none.
const AutonegCase kAutonegCases[] = {
    {"fibre at 1 Gb/s", T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, merx_media_type_fiber,
     t312::kSpeed1G, true, true, 0x4000, merx_fc_full, merx_fc_full, true},
    {"fibre at 1 Gb/s, partner asymmetric only", T312Role::kSfp, HWX_T312_SFP_DEVICE_ID,
     merx_media_type_fiber, t312::kSpeed1G, false, true, 0x4000, merx_fc_full, merx_fc_rx_pause,
     true},
    {"fibre at 10 Gb/s", T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, merx_media_type_fiber,
     t312::kSpeed10G, true, true, 0x6000, merx_fc_tx_pause, merx_fc_tx_pause, false},
    {"backplane", T312Role::kBackplane, HWX_T312_BACKPLANE_DEVICE_ID, merx_media_type_backplane,
     t312::kSpeed10G, true, true, 0xC000, merx_fc_tx_pause, merx_fc_tx_pause, true},
    {"backplane, partner without pause", T312Role::kBackplane, HWX_T312_BACKPLANE_DEVICE_ID,
     merx_media_type_backplane, t312::kSpeed10G, false, false, 0xC000, merx_fc_full, merx_fc_none,
     true},
    {"copper", T312Role::kCopper, kCopperFcDevice, merx_media_type_copper, t312::kSpeed10G, true,
     true, 0x2000, merx_fc_full, merx_fc_full, true},
    {"copper, partner symmetric only", T312Role::kCopper, kCopperFcDevice, merx_media_type_copper,
     t312::kSpeed10G, true, false, 0x2000, merx_fc_tx_pause, merx_fc_none, true},
    {"copper device without negotiation", T312Role::kCopper, kCopperNoFcDevice,
     merx_media_type_copper, t312::kSpeed10G, true, true, 0x2000, merx_fc_rx_pause,
     merx_fc_rx_pause, false},
    {"link down", T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, merx_media_type_fiber, 0, true, true,
     0x4000, merx_fc_full, merx_fc_full, false},
    {"CX4", T312Role::kCx4, 0x7318, merx_media_type_cx4, t312::kSpeed10G, true, true, 0x2000,
     merx_fc_rx_pause, merx_fc_rx_pause, false},
};

class FlowControlAutonegTest : public LinkTest, public testing::WithParamInterface<AutonegCase> {};

// Set-up advertises the requested mode, the link comes up, and the
// negotiation settles the current mode.
TEST_P(FlowControlAutonegTest, ResolvesFromThePortsMediaOrFallsBackToTheRequestedMode) {
  const AutonegCase& c = GetParam();
  Start(Config(c.role, c.device, c.partnerSpeeds, c.partnerSym, c.partnerAsm), c.media);
  hw_.fc.requested_mode = c.requested;
  // Set-up comes before the restart, so that the link comes up with the advertisement the
  // negotiation is to read.
  ASSERT_EQ(merx_setup_fc(&hw_), MERX_SUCCESS);
  RestartLink(c.linkMode);
  hw_.fc.current_mode = merx_fc_default;
  // Set to the opposite of the expected value, and the mode to one that no row expects, so the
  // call must write both fields to pass.
  hw_.fc.fc_was_autonegged = !c.autonegged;

  // Goes through the operation table that Start has filled, so the function chosen for the MAC is
  // tested too.
  hw_.mac.ops.fc_autoneg(&hw_);
  EXPECT_EQ(hw_.fc.current_mode, c.expected);
  EXPECT_EQ(hw_.fc.fc_was_autonegged, c.autonegged);
}

INSTANTIATE_TEST_SUITE_P(Ports, FlowControlAutonegTest, testing::ValuesIn(kAutonegCases),
                         casenames::ByName());

// Fibre at 1 Gb/s with a partner offering both bits negotiates in the table above, so the fallback
// here comes from the disable flag.
TEST_F(FlowControlTest, AutonegThatIsDisabledTakesTheRequestedMode) {
  Start(Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed1G, true, true),
        merx_media_type_fiber);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  RestartLink(0x4000);
  hw_.fc.disable_fc_autoneg = true;
  hw_.fc.requested_mode = merx_fc_tx_pause;
  hw_.fc.fc_was_autonegged = true;
  merx_fc_autoneg(&hw_);
  EXPECT_EQ(hw_.fc.current_mode, merx_fc_tx_pause);
  EXPECT_FALSE(hw_.fc.fc_was_autonegged);
  EXPECT_THAT(DriverLog(), HasSubstr("merx_fc_autoneg: Flow control autoneg is disabled\n"));
}

// The backplane negotiation needs a completed auto-negotiation and, on
// T312, a partner that auto-negotiates.
TEST_F(FlowControlTest, BackplaneNegotiationNeedsAutonegOnBothEnds) {
  Start(Config(T312Role::kBackplane, HWX_T312_BACKPLANE_DEVICE_ID, t312::kSpeed10G, true, true),
        merx_media_type_backplane);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  hw_.fc.requested_mode = merx_fc_full;
  ASSERT_EQ(merx_setup_fc(&hw_), MERX_SUCCESS);
  // Called right after set-up, which restarts the backplane link, so auto-negotiation has not
  // completed.
  EXPECT_EQ(merx_fc_autoneg_backplane(&hw_), MERX_ERR_FC_NOT_NEGOTIATED) << "not up yet";
  // Gives the simulated card time to finish auto-negotiation. The next refusal is then due to the
  // cleared partner register and not to an unfinished link.
  HwxDelayMilliseconds(20);
  model().registers(0).Poke(MERX_ANLP2, 0);
  EXPECT_EQ(merx_fc_autoneg_backplane(&hw_), MERX_ERR_FC_NOT_NEGOTIATED);
  // Changes the type in the driver's structure alone; the card and its registers stay the same.
  // The call that just failed now succeeds because the partner check is skipped.
  hw_.mac.type = merx_mac_T314;
  EXPECT_EQ(merx_fc_autoneg_backplane(&hw_), MERX_SUCCESS) << "only T312 asks the partner";
  const std::string log = DriverLog();
  EXPECT_THAT(log, HasSubstr("merx_fc_autoneg_backplane: Auto-Negotiation did not complete\n"));
  EXPECT_THAT(log, HasSubstr("merx_fc_autoneg_backplane: Link partner is not AN enabled\n"));
}

class FlowControlEnableTest : public LinkTest {
 protected:
  void SetUp() override {
    Start(Config(T312Role::kSfp, HWX_T312_SFP_DEVICE_ID, t312::kSpeed10G, true, true),
          merx_media_type_fiber);
    // The mode is the requested one, as without negotiation.
    hw_.fc.disable_fc_autoneg = true;
    // Must not be zero, since enabling flow control with no pause time is refused.
    hw_.fc.pause_time = 0x680;
  }
};

TEST_F(FlowControlEnableTest, WritesThresholdsPerClassAndThePauseTimers) {
  hw_.fc.requested_mode = merx_fc_full;
  // Water marks are in units of 1024 bytes. The register takes the mark shifted left by 10 with
  // bit 31 as the enable, so 0x40 becomes 0x80010000 and 0x60 becomes 0x80018000.
  hw_.fc.low_water[0] = 0x40;
  hw_.fc.high_water[0] = 0x60;
  hw_.fc.low_water[3] = 0x10;
  hw_.fc.high_water[3] = 0x20;
  // Gives class 1 a buffer of known size and no marks; its high threshold is then 0x20000 less
  // 0x6000, which is 0x1A000.
  model().registers(0).Poke(MERX_RXPBSIZE(1), 0x20000);
  ASSERT_EQ(merx_fc_enable(&hw_), MERX_SUCCESS);

  EXPECT_EQ(Peek(MERX_FCRTL(0)), 0x40u << 10 | 0x80000000);
  EXPECT_EQ(Peek(MERX_FCRTH(0)), 0x60u << 10 | 0x80000000);
  EXPECT_EQ(Peek(MERX_FCRTL(3)), 0x10u << 10 | 0x80000000);
  EXPECT_EQ(Peek(MERX_FCRTH(3)), 0x20u << 10 | 0x80000000);
  // A class without a high water mark: its buffer less the reserve, no low
  // threshold.
  EXPECT_EQ(Peek(MERX_FCRTL(1)), 0u);
  EXPECT_EQ(Peek(MERX_FCRTH(1)), 0x20000u - 0x6000);
  // The subtraction is unsigned, so the expected value wraps to 0xFFFFA000.
  EXPECT_EQ(Peek(MERX_FCRTH(2)), 0u - 0x6000) << "an empty buffer";
  // Each register holds the pause time twice, once in each half for two classes, so four registers
  // serve eight classes.
  for (UINT32 i = 0; i < 4; ++i) EXPECT_EQ(Peek(MERX_FCTTV(i)), 0x06800680u) << i;
  // The refresh value is half the pause time: 0x680 / 2 is 0x340.
  EXPECT_EQ(Peek(MERX_FCRTV), 0x340u);
}

// Only transmitted pause uses the water marks.
TEST_F(FlowControlEnableTest, ReceivePauseAloneGivesEveryClassTheBufferThreshold) {
  hw_.fc.requested_mode = merx_fc_rx_pause;
  // Valid marks that would give class 0 the thresholds of the test before if transmit pause were
  // on. Here the low threshold stays 0 and the high one comes from the buffer size.
  hw_.fc.low_water[0] = 0x40;
  hw_.fc.high_water[0] = 0x60;
  ASSERT_EQ(merx_fc_enable(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_FCRTL(0)), 0u);
  EXPECT_EQ(Peek(MERX_FCRTH(0)), t312::kRxPacketBuffer - 0x6000);
}

TEST_F(FlowControlEnableTest, EachModeSetsItsPauseEnablesAndKeepsOtherBits) {
  const struct {
    merx_fc_mode mode;
    UINT32 mflcn;
    UINT32 fccfg;
  } cases[] = {
      {merx_fc_none, 0xFFFFF003, 0xFFFFFFE7},
      {merx_fc_rx_pause, 0xFFFFF00B, 0xFFFFFFE7},
      {merx_fc_tx_pause, 0xFFFFF003, 0xFFFFFFEF},
      {merx_fc_full, 0xFFFFF00B, 0xFFFFFFEF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // All bits are set except bit 1, so setting it is visible as well as the clearing of bits 2 to
    // 11. Receive pause then adds bit 3, which turns 0xFFFFF003 into 0xFFFFF00B.
    model().registers(0).Poke(MERX_MFLCN, 0xFFFFFFFD);
    // Bits 3 and 4 are the ones that change: both are cleared, and the transmitting modes set bit
    // 3 again.
    model().registers(0).Poke(MERX_FCCFG, 0xFFFFFFFF);
    hw_.fc.requested_mode = c.mode;
    ASSERT_EQ(merx_fc_enable(&hw_), MERX_SUCCESS);
    EXPECT_EQ(Peek(MERX_MFLCN), c.mflcn) << "pause frames are always discarded";
    EXPECT_EQ(Peek(MERX_FCCFG), c.fccfg);
  }
}

TEST_F(FlowControlEnableTest, BadSettingsAreRefusedBeforeAnythingIsWritten) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // Each row breaks one rule: the pause time is not zero, a class with a high mark has a low mark,
  // the low mark is strictly below the high one, and the mode is known. The last row has valid
  // marks, so that the mode itself is what gets refused.
  const struct {
    const char* what;
    UINT16 pause_time;
    merx_fc_mode mode;
    UINT32 low;
    UINT32 high;
    MERX_STATUS status;
  } cases[] = {
      {"no pause time", 0, merx_fc_full, 0, 0, MERX_ERR_INVALID_LINK_SETTINGS},
      {"no low water mark", 0x680, merx_fc_tx_pause, 0, 0x20, MERX_ERR_INVALID_LINK_SETTINGS},
      {"low mark at the high", 0x680, merx_fc_full, 0x20, 0x20, MERX_ERR_INVALID_LINK_SETTINGS},
      {"low mark above the high", 0x680, merx_fc_full, 0x30, 0x20, MERX_ERR_INVALID_LINK_SETTINGS},
      {"unknown mode", 0x680, static_cast<merx_fc_mode>(5), 0x10, 0x20, MERX_ERR_CONFIG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hw_.fc.pause_time = c.pause_time;
    hw_.fc.requested_mode = c.mode;
    // Both modes are set, so the outcome does not depend on whether the marks are checked before
    // or after the requested mode is taken over.
    hw_.fc.current_mode = c.mode;
    // Class 5 is used so that checking class 0 alone would not be enough to pass.
    hw_.fc.low_water[5] = c.low;
    hw_.fc.high_water[5] = c.high;
    EXPECT_EQ(merx_fc_enable(&hw_), c.status);
    // The timers and thresholds still read 0, so a refused call leaves no half-written set-up
    // behind.
    EXPECT_EQ(Peek(MERX_FCTTV(0)), 0u);
    EXPECT_EQ(Peek(MERX_FCRTH(5)), 0u);
  }
  const std::string log = DriverLog();
  EXPECT_THAT(log, HasSubstr("merx_fc_enable_generic: Invalid water mark configuration\n"));
  EXPECT_THAT(log, HasSubstr("merx_fc_enable_generic: Flow control param set incorrectly\n"));

  // Receive pause does not use the marks.
  hw_.fc.requested_mode = hw_.fc.current_mode = merx_fc_rx_pause;
  hw_.fc.low_water[5] = 0x30;
  hw_.fc.high_water[5] = 0x20;
  EXPECT_EQ(merx_fc_enable(&hw_), MERX_SUCCESS);
}

}  // namespace
