// Module 4's PHYs and link on the simulated T601: identification from the
// SW section, clause-45 and clause-22 access by port, the start and reset
// scripts per kind with the heartbeat, link state and change, loopback and
// link reset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "module4/prav_i.h"
#include "module4/prav_phy.h"
#include "pravtest.h"

namespace {

using namespace pravtest;

// Checks PHY handling against simulated T601 cards by making driver calls and then reading the
// registers they left in the model. A test with one card uses Build and then Open. A test
// comparing several kinds puts its cards in with AddCard, calls HwxInitializeOsEx once and opens
// each card by its bus number. Faults such as a stopped heartbeat, a withheld MDIO completion or a
// link held down are set on the model before the call that should notice them. Expected values are
// checked per port, because the two ports of a card have separate PHYs and separate adapter state.
constexpr unsigned D1 = 1;
constexpr unsigned D3 = 3;

class Module4Phy : public PravTest {};

// The handles are port 1's, so the address expected back is 9, the second of the two given to
// CardWithPhys, and not 7. A mix-up of the ports' bytes would show there.
TEST_F(Module4Phy, IdentificationTakesThePortsBytesOfTheSwSection) {
  struct Case {
    UINT32 bus;
    uint8_t kind;
    prav_eep_phy_type type;
    BOOLEAN loopback;
    BOOLEAN clause22;
    // The register is named by its port 0 number. The loop opens port 1 and therefore peeks
    // 0x2204, which is 0x200 higher. The mask 0x1D leaves out bit 1, so that bit may have either
    // value.
    uint32_t macBits;  // 0x2004 & 0x1D after initialisation
  };
  const Case cases[] = {
      {6, 0x20, prav_phy_unknown, TRUE, FALSE, 0},  // no start script
      {7, 2, prav_phy_type_1g, FALSE, TRUE, 0x4},
      {8, 5, prav_phy_type_lynd_1g, FALSE, TRUE, 0x15},
      {9, 8, prav_phy_type_sfp_d, TRUE, FALSE, 0x15},
      {10, 1, prav_phy_type_cx4, FALSE, FALSE, 0},
  };
  for (const Case& c : cases) AddCard(c.bus, CardWithPhys(c.kind, 7, 9));
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  for (const Case& c : cases) {
    HWX_ADAPTER_HANDLE handle = Open(1, platformtest::kToolFlags, c.bus);
    ASSERT_NE(handle, nullptr);
    const prav_phy_info& phy = _HwxPravHw(handle)->phy;
    EXPECT_EQ(phy.type, c.type) << c.bus;
    EXPECT_EQ(phy.loopback_supported, c.loopback) << c.bus;
    EXPECT_EQ(phy.clause22, c.clause22) << c.bus;
    EXPECT_EQ(HwxGetPhyAddress(handle), 9u);
    EXPECT_EQ(machine_.FindCard("nic" + std::to_string(c.bus))
                      ->model<hwxsim::T601Model>()
                      .indexed()
                      .Peek(0x2204) &
                  0x1D,
              c.macBits)
        << c.bus;
  }
}

// Page 33 (32 + D1) means device 1 of the PHY belonging to the handle's own port, while the plain
// calls go to port 0's PHY even through a port 1 handle. Both addresses are given as 0, yet port
// 1's PHY must answer at 1, which the first assertion settles before any access relies on it.
TEST_F(Module4Phy, PortRelativePagesReachPort1sPhyAtAddressOne) {
  Build(CardWithPhys(4, 0, 0));
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(model_->phyAddress(1), 1);
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 32 + D1, 0x1234, 0xABCD), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->phy(1)->Get(D1, 0x1234), 0xABCD);
  // The same register of port 0's PHY must still read 0. Without this check, a write that reached
  // both PHYs would pass.
  EXPECT_EQ(model_->phy(0)->Get(D1, 0x1234), 0);
  // The plain operations reach device 1 of port 0's address.
  EXPECT_EQ(HwxWritePhyRegister16(handle, 0x1235, 0x5555), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->phy(0)->Get(D1, 0x1235), 0x5555);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle, 32 + D1, 0x1234, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xABCD);
  UINT32 id = 0;
  EXPECT_EQ(HwxGetPhyId(handle, &id), HWX_STATUS_SUCCESS);
  // The id comes from port 0's PHY although the handle is port 1's, and its low four bits are
  // cleared.
  EXPECT_EQ(id, model_->phy(0)->config().identifier & 0xFFFFFFF0);
}

TEST_F(Module4Phy, AClause45FrameThatNeverCompletesTimesOut) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  model_->WithholdMdioCompletion(true);
  // The value is preset to 0x77 to show that a timed-out read leaves the caller's variable as it
  // was.
  UINT16 value = 0x77;
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle, D3, 0xD7FD, &value), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(value, 0x77);
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, D3, 0x27, 1), HWX_STATUS_TIMEOUT);
}

TEST_F(Module4Phy, TheClause22PhyIsReachedByRegisterNumber) {
  Build(CardWithPhys(2, 4, 5));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Device 99 has no effect for a clause-22 PHY: the write lands in register 4, where the plain
  // read, which names no device, finds it.
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 99, 4, 0x0DE1), HWX_STATUS_SUCCESS);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadPhyRegister16(handle, 4, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x0DE1);
  EXPECT_EQ(Indexed(0x21F0), 0u) << "clause 22 waits instead of completing";
}

// The PHY reset of each kind: the 10G firmware start (with the fibre
// kinds' values or the others'), the KR start, the 1G start; a PHY whose
// heartbeat never moves fails the start.
TEST_F(Module4Phy, ResetScriptsAndTheHeartbeatByKind) {
  struct Case {
    UINT32 bus;
    uint8_t kind;
    bool heartbeat;
    HWX_STATUS status;
    // These are checked for failing cases too, since a start that fails on the heartbeat has
    // already written part of its script.
    std::vector<hwxsim::MdioRegister> expected;  // on port 0's PHY
  };
  // Kinds 4 and 3 write the same registers with different values, for example 12 against 4 in
  // 0xC302. Kind 6 has no script, so its reset succeeds and 0xC300 stays 0.
  const std::vector<Case> cases = {
      {6, 4, true, HWX_STATUS_SUCCESS,
       {{D1, 0xC302, 12}, {D1, 0xC319, 8}, {D3, 0x27, 1}, {D1, 0xC31A, 0x98}, {D1, 0xF00D, 0xFE},
        {D1, 0xC314, 0x63}}},
      {7, 3, true, HWX_STATUS_SUCCESS, {{D1, 0xC302, 4}, {D1, 0xC319, 56}, {D3, 0x27, 19}}},
      {8, 9, true, HWX_STATUS_SUCCESS,
       {{D1, 0xC31A, 128}, {D3, 0x26, 0xE00}, {D3, 0x22, 0x406D}, {D1, 0xD008, 4}}},
      {9, 4, false, HWX_STATUS_ADAPTER_INIT_FAILED, {{D1, 0xC302, 12}}},
      {10, 9, false, HWX_STATUS_ADAPTER_INIT_FAILED, {{D1, 0xD006, 11}}},
      {11, 6, true, HWX_STATUS_SUCCESS, {{D1, 0xC300, 0}}},  // no reset script
  };
  for (const Case& c : cases) {
    hwxsim::T601Model& model = AddCard(c.bus, CardWithPhys(c.kind));
    model.StopHeartbeat(!c.heartbeat);
  }
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  for (const Case& c : cases) {
    HWX_ADAPTER_HANDLE handle = Open(0, platformtest::kToolFlags, c.bus);
    // A stopped heartbeat does not prevent the open. The failure is reported by the reset below.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(_HwxPravResetPhy(handle), c.status) << c.bus;
    hwxsim::MdioPhy& phy = *machine_.FindCard("nic" + std::to_string(c.bus))
                                ->model<hwxsim::T601Model>()
                                .phy(0);
    for (const hwxsim::MdioRegister& reg : c.expected)
      EXPECT_EQ(phy.Get(reg.device, reg.number), reg.value)
          << c.bus << " " << reg.device << "." << std::hex << reg.number;
  }
}

// There is no reset call here: the start has already run by the time Open returns, so the
// registers are checked straight away.
TEST_F(Module4Phy, TheOneGigabitStart) {
  Build(CardWithPhys(2, 3, 4));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  hwxsim::MdioPhy& phy = *model_->phy(0);
  constexpr unsigned C22 = hwxsim::MdioDevice::kClause22;
  EXPECT_EQ(phy.Get(C22, 25), 0xFFEE);
  EXPECT_EQ(phy.Get(C22, 0) & 0xC000, 0) << "out of reset, no loopback";
  // 0x1140 is bits 12, 8 and 6 of the clause-22 control register: autonegotiation on, full duplex
  // and 1000 Mb/s.
  EXPECT_EQ(phy.Get(C22, 0) & 0x1140, 0x1140);
  EXPECT_EQ(phy.Get(C22, 4) & 0xC000, 0xC000);
  EXPECT_EQ(Indexed(0x2004) & 0x1C, 0x4u);
  EXPECT_EQ(_HwxPravSet1gbPhyLoopback(handle, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
}

// The fibre card has no link until its PHY reset has started the firmware, whereas the CX4 card
// reports one without any reset. The reset must therefore stay between the two queries of the
// fibre card.
TEST_F(Module4Phy, LinkStateByTheFirmwareOrByTheLanes) {
  AddCard(6, CardWithPhys(4));
  AddCard(7, CardWithPhys(1));
  hwxsim::T601Model& down = AddCard(8, CardWithPhys(1));
  down.HoldLinkDown(0, true);
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  HWX_ADAPTER_HANDLE fibre = Open(0, platformtest::kToolFlags, 6);
  HWX_ADAPTER_HANDLE cx4 = Open(0, platformtest::kToolFlags, 7);
  HWX_ADAPTER_HANDLE none = Open(0, platformtest::kToolFlags, 8);
  ASSERT_TRUE(fibre && cx4 && none);
  HWX_LINK_STATE state{};
  // Copper is the answer of neither working card, so finding it after the failed queries proves
  // that they did not write the media type.
  state.MediaType = HWX_MEDIA_TYPE_COPPER;
  EXPECT_EQ(HwxGetLinkState(fibre, &state), HWX_STATUS_NO_LINK) << "firmware not started";
  EXPECT_EQ(HwxGetLinkState(none, &state), HWX_STATUS_NO_LINK);
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_COPPER) << "left alone";
  ASSERT_EQ(_HwxPravResetPhy(fibre), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxGetLinkState(fibre, &state), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_FIBER);
  ASSERT_EQ(HwxGetLinkState(cx4, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_INTERNAL_SERDES);
  EXPECT_EQ(state.LinkSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
}

// Each adapter compares with its own last answer.
TEST_F(Module4Phy, TwoAdaptersEachReportTheirOwnLinkChange) {
  Build(CardWithPhys(1));
  HWX_ADAPTER_HANDLE port0 = Open(0);
  HWX_ADAPTER_HANDLE port1 = Open(1);
  ASSERT_TRUE(port0 && port1);
  // The first query on each handle reports a change. Port 0's query does not use up port 1's,
  // although both are on one card.
  EXPECT_TRUE(HwxHasLinkChanged(port0));
  EXPECT_TRUE(HwxHasLinkChanged(port1));
  EXPECT_FALSE(HwxHasLinkChanged(port0));
  // Only port 0's link drops. It reports the change once and then FALSE again, while port 1 sees
  // nothing new.
  model_->HoldLinkDown(0, true);
  EXPECT_TRUE(HwxHasLinkChanged(port0));
  EXPECT_FALSE(HwxHasLinkChanged(port1));
  EXPECT_FALSE(HwxHasLinkChanged(port0));
}

TEST_F(Module4Phy, PhyLoopbackOnAndOff) {
  Build(CardWithPhys(8));
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  // Starting from the adapter's current settings means that the loopback mode is the one field the
  // reset sees changed.
  HWX_LINK_SETTINGS settings = handle->LinkSettings;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  HWX_LINK_STATE state{};
  EXPECT_EQ(HwxResetLink(handle, &settings, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->phy(1)->Get(4, 0xC000) & 0x4000, 0x4000) << "the port's own PHY loops back";
  EXPECT_EQ(model_->phy(0)->Get(4, 0xC000) & 0x4000, 0) << "port 0's PHY is left alone";
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_PHY);
  EXPECT_EQ(_HwxPravInterface(handle)->LoopbackMode, HWX_LOOPBACK_MODE_PHY);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  EXPECT_EQ(HwxResetLink(handle, &settings, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->phy(1)->Get(4, 0xC000) & 0x4000, 0);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  // An unsupported mode is refused with FALSE, and the caller's own structure is rewritten to
  // NONE, so the requested mode cannot be read back from it afterwards.
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  EXPECT_FALSE(_HwxPravSetLoopbackMode(handle, &settings));
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
}

TEST_F(Module4Phy, AKrPhyRemembersItsLoopbackPerAdapter) {
  Build(CardWithPhys(9));
  HWX_ADAPTER_HANDLE port0 = Open(0);
  HWX_ADAPTER_HANDLE port1 = Open(1);
  ASSERT_TRUE(port0 && port1);
  HWX_LINK_SETTINGS settings = port0->LinkSettings;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  // FALSE does not mean that nothing happened: the request is still recorded in KrPhyLoopback and
  // autoneg_advertised. Asking for NONE returns TRUE and clears both. Port 1 is open just to show
  // that its own flag stays 0.
  EXPECT_FALSE(_HwxPravSetLoopbackMode(port0, &settings));
  EXPECT_EQ(_HwxPravInterface(port0)->KrPhyLoopback, 1u);
  EXPECT_EQ(_HwxPravHw(port0)->phy.autoneg_advertised, 1u);
  EXPECT_EQ(_HwxPravInterface(port1)->KrPhyLoopback, 0u);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  EXPECT_TRUE(_HwxPravSetLoopbackMode(port0, &settings));
  EXPECT_EQ(_HwxPravInterface(port0)->KrPhyLoopback, 0u);
  EXPECT_EQ(_HwxPravHw(port0)->phy.autoneg_advertised, 0u);
}

TEST_F(Module4Phy, ExternalLoopbackOnlyOnCx4) {
  AddCard(6, CardWithPhys(1));
  AddCard(7, CardWithPhys(6));
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  for (const auto& [bus, taken] : {std::pair{6u, true}, std::pair{7u, false}}) {
    HWX_ADAPTER_HANDLE handle = Open(0, platformtest::kToolFlags, bus);
    ASSERT_NE(handle, nullptr);
    HWX_LINK_SETTINGS settings = handle->LinkSettings;
    settings.LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
    EXPECT_EQ(_HwxPravSetLoopbackMode(handle, &settings), taken ? TRUE : FALSE);
    // Preset to INVALID so that the query has to write the mode itself. After a refusal it must
    // answer NONE, not the mode that was asked for.
    HWX_LOOPBACK_MODE mode = HWX_LOOPBACK_MODE_INVALID;
    EXPECT_EQ(_HwxPravGetLoopbackMode(handle, &mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mode, taken ? HWX_LOOPBACK_MODE_EXTERNAL : HWX_LOOPBACK_MODE_NONE);
  }
}

// A speed the port cannot have is refused before anything is applied.
TEST_F(Module4Phy, ALinkResetChecksTheSpeedsFirst) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  struct Case {
    BOOLEAN autoneg;
    HWX_SPEED_DUPLEX advertised;
    HWX_SPEED_DUPLEX forced;
    HWX_STATUS result;
  };
  // Only the field that AutoNegEnabled selects is judged. The first case fails on its forced 1000
  // Mb/s although 10 Gb/s is advertised, and the last passes with an invalid forced speed because
  // autonegotiation is on. A result of 0 is success.
  for (const Case& c : {Case{FALSE, HWX_SPEED_DUPLEX_10GB_FULL, HWX_SPEED_DUPLEX_1000_FULL, 1},
                        Case{TRUE, static_cast<HWX_SPEED_DUPLEX>(0xA0), HWX_SPEED_DUPLEX_INVALID, 1},
                        Case{FALSE, HWX_SPEED_DUPLEX_NONE, HWX_SPEED_DUPLEX_10GB_FULL, 0},
                        Case{TRUE, HWX_SPEED_DUPLEX_10GB_FULL, HWX_SPEED_DUPLEX_INVALID, 0}}) {
    const HWX_LINK_SETTINGS before = handle->LinkSettings;
    HWX_LINK_SETTINGS settings = before;
    settings.AutoNegEnabled = c.autoneg;
    settings.AutoNegAdvertisedSpeedDuplex = c.advertised;
    settings.ForcedSpeedDuplex = c.forced;
    // Flow control serves as the marker: it reads back as FULL if the settings were applied, and
    // as its earlier value if the reset was refused.
    settings.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_FULL;
    EXPECT_EQ(HwxResetLink(handle, &settings, nullptr), c.result);
    HWX_LINK_SETTINGS now{};
    ASSERT_EQ(HwxGetLinkSettings(handle, &now), HWX_STATUS_SUCCESS);
    EXPECT_EQ(now.AutoNegAdvertisedFlowControl,
              c.result == 0 ? HWX_FLOW_CONTROL_FULL : before.AutoNegAdvertisedFlowControl);
    // Puts the old settings back, as otherwise the last case would start with the marker already
    // applied by the third and would prove nothing.
    handle->LinkSettings = before;
  }
}

}  // namespace
