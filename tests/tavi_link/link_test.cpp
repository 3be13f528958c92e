// The 1G link service: settings and their mapping, capabilities, the link
// state over a partner, reset link's answers, link modes, pause time, the
// link change, the PHY-reset block and K1.
#include <gtest/gtest.h>

#include <iterator>

#include "hwxsim/ports.h"
#include "hwxsim/taviserdes.h"
#include "tavilinktest.h"

namespace tavilinktest {
namespace {

using LinkTest = TaviLinkTest;

// Opening is enough to fill the defaults: no link reset runs before the settings are read. Copper
// advertises 0x2F, while the fibre card gets 0x20, 1000 Mb/s full duplex, both as its
// advertisement and as its forced speed.
TEST_F(LinkTest, DefaultSettingsFollowTheMediaAndMapIntoTheSharedRecord) {
  AddCard(kT121, 3);
  AddCard(kT111Fibre, 4);
  Start();
  HWX_ADAPTER_HANDLE copper = Open(3);
  HWX_ADAPTER_HANDLE fibre = Open(4);
  ASSERT_NE(copper, nullptr);
  ASSERT_NE(fibre, nullptr);

  HWX_LINK_SETTINGS settings{};
  ASSERT_EQ(HwxGetLinkSettings(copper, &settings), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.Size, 32u);
  EXPECT_TRUE(settings.AutoNegEnabled);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);
  EXPECT_EQ(shared(copper).mac.forced_speed_duplex, 0xFF) << "0xFFFF held in 8 bits";
  EXPECT_EQ(shared(copper).phy.autoneg_advertised, 0x2F);

  ASSERT_EQ(HwxGetLinkSettings(fibre, &settings), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x20u);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0x20u);

  // The reverse mapping hands the shared record's values back, with the
  // loopback left alone.
  HWX_LINK_SETTINGS back{};
  // back starts zeroed, so the size of 32 and the 0xFFFF loopback checked below were written by
  // the mapping. The trip is not lossless: a forced speed of 0xFFFF was cut to 0xFF in the shared
  // record and comes back as 0xFF, not widened again.
  _HwxTaviMapSharedToLinkSettings(&shared(copper), &back);
  EXPECT_EQ(back.Size, 32u);
  EXPECT_EQ(back.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
  EXPECT_EQ(back.ForcedSpeedDuplex, 0xFFu);
  EXPECT_EQ(back.LoopbackMode, 0xFFFFu);
}

// The answer is worked out from the shared record at the moment of the call, so one T123 can stand
// for many media: each row rewrites the fields in place and asks again, with no reset in between.
TEST_F(LinkTest, CapabilitiesFollowMediaSgmiiModulesPhyKindAndBackplaneBoards) {
  AddCard(kT123, 3);
  AddCard(kT125Kx, 4);
  AddCard(kT125Kx25, 5);
  Start();
  HWX_ADAPTER_HANDLE t123 = Open(3);
  ASSERT_NE(t123, nullptr);
  struct Case {
    gorv_media_type media;
    bool sgmii;
    bool hundredFx;
    gorv_phy_type kind;
    UINT32 want;
  };
  // SerDes gives 0x20 alone, active SGMII widens it to 0x2F, and the 100FX flag overrides SGMII
  // with 0x08. Copper gives 0x2F, but the pqr kind loses the gigabit bit, 0x2F less 0x20 being
  // 0x0F. Fibre media with that kind gives nothing.
  const Case cases[] = {
      {gorv_media_type_internal_serdes, false, false, gorv_phy_T123, 0x20},
      {gorv_media_type_internal_serdes, true, false, gorv_phy_T123, 0x2F},
      {gorv_media_type_internal_serdes, true, true, gorv_phy_T123, 0x08},
      {gorv_media_type_copper, false, false, gorv_phy_T123, 0x2F},
      {gorv_media_type_copper, false, false, gorv_phy_pqr, 0x0F},
      {gorv_media_type_fiber, false, false, gorv_phy_pqr, 0x00},
  };
  gorv_hw& hw = shared(t123);
  // The loop edits the adapter's live record, not a copy, so the whole record is kept here and put
  // back afterwards; otherwise the open adapter would go on with the last row's fibre media and
  // pqr kind.
  const gorv_hw saved = hw;
  for (const Case& c : cases) {
    hw.phy.media_type = c.media;
    hw.phy.type = c.kind;
    hw.dev_spec._T121.sgmii_active = c.sgmii;
    hw.dev_spec._T121.eth_flags = c.hundredFx ? 0x20 : 0;
    HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
    EXPECT_EQ(HwxGetLinkCapabilities(t123, &capabilities), HWX_STATUS_SUCCESS);
    EXPECT_EQ(capabilities, c.want) << c.media << " sgmii " << c.sgmii << " kind " << c.kind;
  }
  hw = saved;

  // Neither board is given KX media here, so even the 2.5G one offers 0x20. With KX media it
  // answers 2.5 Gb/s instead, as The25GBoardReports2500BaseKxWithAKxLink shows.
  for (const UINT32 bus : {4u, 5u}) {
    HWX_ADAPTER_HANDLE board = Open(bus);
    ASSERT_NE(board, nullptr);
    HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
    EXPECT_EQ(HwxGetLinkCapabilities(board, &capabilities), HWX_STATUS_SUCCESS);
    EXPECT_EQ(capabilities, 0x20u) << "bus " << bus << ": no 2.5G link";
  }
}

TEST_F(LinkTest, TheLinkStateAnswersForAMissingRecordAndAnInvalidHandle) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxTaviGetLinkState(handle, nullptr), 1u);
  HWX_LINK_STATE state{};
  // A zeroed structure is not null, so a null check alone would let it through; the handle has to
  // be recognised as no adapter and refused with a status.
  HWX_ADAPTER_STRUCTURE notAnAdapter{};
  EXPECT_EQ(_HwxTaviGetLinkState(&notAnAdapter, &state), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(LinkTest, TheLinkRunsAtTheFastestSpeedBothEndsOfferAndDropsWithThePartner) {
  struct Case {
    UINT16 device;
    bool present;
    UINT16 speeds;
    bool up;
    UINT32 speedDuplex;
  };
  // The result is the highest bit common to both ends. The T121 advertises 0x2F by default: a
  // partner with 0x2F leads to 0x20, one with 0x08 to 0x08 and one with 0x02 to 0x02. Without a
  // partner the speed reads 0xFFFF.
  const Case cases[] = {
      {kT121, true, 0x2F, true, 0x20},  {kT121, true, 0x08, true, 0x08},
      {kT121, true, 0x02, true, 0x02},  {kT111, true, 0x2F, true, 0x20},
      {kT121, false, 0x2F, false, 0xFFFF},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    hwxsim::TaviConfig config;
    config.partner = {hwxsim::TaviPartner{.present = cases[i].present, .speeds = cases[i].speeds}};
    AddCard(cases[i].device, 3 + i, config);
  }
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " partner " << c.speeds);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    HWX_LINK_STATE state{};
    state.Size = sizeof state;
    const HWX_STATUS status = HwxResetLink(handle, nullptr, &state);
    // A missing link is an answer, not an abort: the status becomes NO_LINK, yet the state record
    // is still filled, so the media type and loopback mode are checked for the down case too.
    EXPECT_EQ(status, c.up ? HWX_STATUS_SUCCESS : HWX_STATUS_NO_LINK);
    EXPECT_EQ(state.LinkEstablished, c.up);
    EXPECT_EQ(state.MediaPresent, c.up);
    EXPECT_EQ(state.LinkSpeedDuplex, c.speedDuplex);
    EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_COPPER);
    EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  }
}

TEST_F(LinkTest, OverACableTheLinkFollowsTheFarEndAndAPullDropsIt) {
  struct Case {
    const char* far;
    UINT32 speeds;
    UINT32 speedDuplex;
  };
  const Case cases[] = {
      {"1000 Mb/s", hwxsim::kLinkSpeed1G | hwxsim::kLinkSpeed100M, HWX_SPEED_DUPLEX_1000_FULL},
      {"100 Mb/s only", hwxsim::kLinkSpeed100M, HWX_SPEED_DUPLEX_100_FULL},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(kT121, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].far);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    model(i).traffic().AttachStation(0, {.speeds = cases[i].speeds, .upNanoseconds = 0});
    HWX_LINK_STATE state{};
    state.Size = sizeof state;
    EXPECT_EQ(HwxResetLink(handle, nullptr, &state), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_EQ(state.LinkSpeedDuplex, cases[i].speedDuplex);
    // Bringing the link up may itself count as a change. This call drains it, so that the TRUE
    // after the pull can only stem from the pull.
    HwxHasLinkChanged(handle);

    hwxsim::PullCable(model(i).traffic().endpoint(0));
    EXPECT_TRUE(HwxHasLinkChanged(handle));
    EXPECT_FALSE(HwxHasLinkChanged(handle)) << "once";
    ASSERT_EQ(HwxGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
    EXPECT_FALSE(state.LinkEstablished);
  }
}

TEST_F(LinkTest, APulledPartnerRaisesTheLinkChangeOnce) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  HWX_LINK_STATE state{};
  state.Size = sizeof state;
  ASSERT_EQ(HwxResetLink(handle, nullptr, &state), HWX_STATUS_SUCCESS);
  HwxHasLinkChanged(handle);
  EXPECT_FALSE(HwxHasLinkChanged(handle)) << "nothing changed since";
  // Restarting auto-negotiation drops the link, then brings it up again.
  UINT16 control = 0;
  ASSERT_EQ(HwxReadPhyRegister16(handle, 0, &control), HWX_STATUS_SUCCESS);
  // Bit 9 of PHY register 0 is the standard restart of auto-negotiation. It is added to the value
  // just read, so that the enable, speed and duplex bits in the same register keep their settings.
  ASSERT_EQ(HwxWritePhyRegister16(handle, 0, control | 0x0200), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxHasLinkChanged(handle));
  EXPECT_FALSE(HwxHasLinkChanged(handle)) << "reading the cause clears it";
}

TEST_F(LinkTest, ResetLinkLeavesTheCallersLoopbackNoneWhenItAskedToLeaveItAlone) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  // Two records are told apart here: in reset.settings, the caller's, the request comes back
  // replaced by NONE, while the settings stored in the adapter keep INVALID as it was asked for.
  const Reset reset = ResetWithLoopback(handle, HWX_LOOPBACK_MODE_INVALID);
  EXPECT_EQ(reset.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(reset.settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  HWX_LINK_SETTINGS stored{};
  HwxGetLinkSettings(handle, &stored);
  EXPECT_EQ(stored.LoopbackMode, HWX_LOOPBACK_MODE_INVALID) << "the stored copy is the caller's";
}

TEST_F(LinkTest, EveryLinkModeIsSetAndReadBackPerServerType) {
  struct Case {
    UINT16 device;
    HWX_LINK_MODE mode;
    HWX_STATUS status;
    HWX_LINK_MODE readBack;
  };
  // Success does not mean that the mode was taken: the T121 and T122 accept 4 but read back 2.
  // Mode 5 on the T122 is refused with status 1 and also reads back 2, while the T123 takes 2 to 5
  // as they are.
  const Case cases[] = {
      {kT121, 2, HWX_STATUS_SUCCESS, 2}, {kT121, 3, HWX_STATUS_SUCCESS, 3},
      {kT121, 4, HWX_STATUS_SUCCESS, 2},  // below 64 SerDes only clears the field
      {kT122, 4, HWX_STATUS_SUCCESS, 2},  {kT122, 5, 1, 2},  // no 1000BASE-KX below 64
      {kT123, 3, HWX_STATUS_SUCCESS, 3},  {kT123, 4, HWX_STATUS_SUCCESS, 4},
      {kT123, 5, HWX_STATUS_SUCCESS, 5},  {kT123, 2, HWX_STATUS_SUCCESS, 2},
  };
  const UINT16 devices[] = {kT121, kT122, kT123};
  for (UINT32 i = 0; i < std::size(devices); ++i) AddCard(devices[i], 3 + i);
  Start();
  for (const Case& c : cases) {
    const UINT32 index = static_cast<UINT32>(std::find(std::begin(devices), std::end(devices),
                                                       c.device) - std::begin(devices));
    // Each row opens its card with full initialisation and releases it at the end. The index from
    // std::find gives the bus: kT122 is entry 1, hence bus 4.
    HWX_ADAPTER_HANDLE handle = Open(3 + index, kFullInit);
    ASSERT_NE(handle, nullptr);
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " mode " << std::dec << c.mode);
    const UINT32 before = Register(handle, 0x18);
    EXPECT_EQ(_HwxTaviSetLinkMode(handle, c.mode), c.status);
    if (c.status == 1) {
      EXPECT_EQ(Register(handle, 0x18), before) << "nothing written";
    }
    EXPECT_EQ(HwxGetLinkMode(handle), c.readBack);
    HwxReleaseAdapter(handle);
  }
  HWX_ADAPTER_HANDLE handle = Open(5, kFullInit);
  HWX_LINK_MODE modes[8] = {};
  // count goes in as 4, although the array has room for 8, and comes back as 4, so modes[3] is the
  // last entry counted.
  UINT32 count = 4;
  EXPECT_EQ(HwxGetSupportedLinkModes(handle, modes, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_STREQ(HwxGetLinkModeString(modes[3]), "1000BASE-KX");
}

TEST_F(LinkTest, LinkModesAreRefusedBeforeTheServerLineage) {
  HWX_ADAPTER_HANDLE handle = Build(kT111);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxTaviSetLinkMode(handle, 3), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_HwxTaviGetLinkMode(handle), 0u);
  HWX_LINK_MODE modes[4] = {};
  UINT32 count = 0;
  EXPECT_EQ(_HwxTaviGetSupportedLinkMode(handle, modes, &count), HWX_STATUS_FEATURE_NOT_SUPPORTED);
}

TEST_F(LinkTest, PauseTimeWaitsForTheNextSetUpAndIsReadFromTheTimer) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxSetFlowControlPauseTime(handle, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(shared(handle).fc.pause_time, 0x1234);
  // The two values differ, so the source shows: the setter puts 0x1234 in the shared record, but
  // the getter returns the 0x0680 planted in register 0x170.
  SetRegister(handle, 0x170, 0x0680);
  UINT32 pause = 0;
  EXPECT_EQ(HwxGetFlowControlPauseTime(handle, &pause), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pause, 0x0680u);
}

TEST_F(LinkTest, ThePhyResetBlockIsAskedOnlyWithTheInitFlag) {
  hwxsim::TaviConfig config;
  AddCard(kT121, 3, config);
  AddCard(kT121, 4, config);
  Start();
  HWX_ADAPTER_HANDLE without = Open(3, kFullInit);
  HWX_ADAPTER_HANDLE with = Open(4, kFullInit | 0x10);
  ASSERT_NE(without, nullptr);
  ASSERT_NE(with, nullptr);
  // Bit 18 is set on both cards, so the hardware looks the same on each and the 0x10 init flag
  // alone decides the answer. Without the flag the bit is not reported.
  for (HWX_ADAPTER_HANDLE handle : {without, with})
    SetRegister(handle, 0x5820, Register(handle, 0x5820) | (1u << 18));
  EXPECT_FALSE(_HwxTaviCheckIfPhyResetIsBlocked(without));
  EXPECT_TRUE(_HwxTaviCheckIfPhyResetIsBlocked(with));
}

TEST_F(LinkTest, K1IsConfiguredAboveTheFirstHubGenerationOnly) {
  AddCard(kVnq7, 3);
  AddCard(kVnq, 4);
  Start();
  HWX_ADAPTER_HANDLE vnq7 = Open(3);
  HWX_ADAPTER_HANDLE vnq = Open(4);
  ASSERT_NE(vnq7, nullptr);
  ASSERT_NE(vnq, nullptr);
  EXPECT_EQ(HwxConfigureK1(vnq7, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxConfigureK1(vnq7, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxConfigureK1(vnq, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(LinkTest, The25GBoardReports2500BaseKxWithAKxLink) {
  hwxsim::TaviConfig config;
  config.media = {hwxsim::TaviMedia::kKx};
  AddCard(kT125Kx25, 3, config);
  AddCard(kT125Kx, 4, config);
  Start();
  HWX_ADAPTER_HANDLE board25 = Open(3);
  HWX_ADAPTER_HANDLE boardKx = Open(4);
  ASSERT_NE(board25, nullptr);
  ASSERT_NE(boardKx, nullptr);
  for (HWX_ADAPTER_HANDLE handle : {board25, boardKx}) HwxResetLink(handle, nullptr, nullptr);
  EXPECT_EQ(Register(board25, 8) & 0x3000u, 0x1000u) << "STATUS bits 13:12 at 2.5G";
  EXPECT_EQ(HwxGetLinkMode(board25), 26u);
  EXPECT_STREQ(HwxGetLinkModeString(26), "2500BASE-KX");
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  HwxGetLinkCapabilities(board25, &capabilities);
  EXPECT_EQ(capabilities, HWX_SPEED_DUPLEX_2_5GB_FULL);
  EXPECT_EQ(HwxGetLinkMode(boardKx), 5u) << "the 1000BASE-KX-only board";
  HwxGetLinkCapabilities(boardKx, &capabilities);
  EXPECT_EQ(capabilities, HWX_SPEED_DUPLEX_1000_FULL);
}

}  // namespace
}  // namespace tavilinktest
