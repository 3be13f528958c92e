// The internal PHY's sideband registers on the simulated system-on-chip
// card, through the register path (variant x, the SGMII roles) and through
// the firmware's command 0x0B (variant a), and the link set-ups built on
// them.
#include <gtest/gtest.h>

#include "casenames.h"
#include "module3/merx_regs.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

using namespace hwxsim::t312;

// Drives the sideband accessors and the link, flow control and EEE set-ups that are built on them.
// Tests seed a register of the simulated internal PHY, call the driver, and compare the register
// afterwards; the seeds carry bits that the set-up has to clear or keep, so a plain overwrite or a
// plain OR shows up. Where nothing may be touched, the machine's log or the list of sideband
// writes is checked instead. Registers keep their values between calls, so loops seed again where
// the starting value matters.
class SidebandTest : public T315emTest {};

struct PathCase {
  const char* name;
  UINT16 device;
  UINT32 port;
  bool firmware;  // through command 0x0B
};

class SidebandPathTest : public T315emTest, public testing::WithParamInterface<PathCase> {};

TEST_P(SidebandPathTest, BothPathsReachTheSameRegistersAndPort1AddsItsOffset) {
  const PathCase& c = GetParam();
  Start(c.device, c.port);
  // Port 1's copy of a register lies 0x4000 above port 0's: 0x420C becomes 0x820C.
  const UINT32 link = c.port == 0 ? 0x420C : 0x820C;
  // Bits 16 and 18 are set at the start, and bit 16 has to go because 10 Gb/s leaves the KR
  // ability alone.
  model().SetSideband(kSidebandKr, link, 0x00050000);
  // Taken after Start, so commands sent while the board was opened do not count.
  const size_t commands = HostCommands();
  EXPECT_EQ(merx_setup_kr_speed_t315em(&hw_, MERX_LINK_SPEED_10GB_FULL), MERX_SUCCESS);
  // Abilities: KR only, auto-negotiation on; the restart bit cleared itself.
  EXPECT_EQ(Sideband(link), 0x20040000u);
  // Compares both ways: the firmware path has to send a command and the register path must not
  // send one.
  EXPECT_EQ(HostCommands() > commands, c.firmware);
  UINT32 value = 0;
  // The read takes the full address; the port's offset is already in it and is not added a second
  // time.
  EXPECT_EQ(merx_read_ocfx_sb_reg(&hw_, link, 0, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0x20040000u);
}

INSTANTIATE_TEST_SUITE_P(Paths, SidebandPathTest,
                         testing::Values(PathCase{"x KR port 0", kXKr, 0, false},
                                         PathCase{"x KR port 1", kXKr, 1, false},
                                         PathCase{"a KR port 0", kAKr, 0, true},
                                         PathCase{"a KR port 1", kAKr, 1, true},
                                         PathCase{"a SGMII port 1", kASgmii, 1, false}),
                         casenames::ByName());

TEST_F(SidebandTest, ATimeOutOrAnErrorOfTheRegisterPathAnswersMinus3) {
  Start(kXKr);
  model().SetSideband(kSidebandKr, 0x420C, 0x1234);
  UINT32 value = 0xABCD;
  // The transaction finishes but carries an error status, unlike the stuck busy bit further down,
  // where it never finishes. Both end in the same answer.
  model().FailSideband(0x5A);
  EXPECT_EQ(merx_read_ocfx_sb_reg_t315(&hw_, 0x420C, 0, &value), MERX_ERR_PHY);
  // A failed read leaves the caller's variable as it was.
  EXPECT_EQ(value, 0xABCDu);
  EXPECT_EQ(merx_write_ocfx_sb_reg_t315(&hw_, 0x420C, 0, 1), MERX_ERR_PHY);
  // Lifts the error, so the next two failures come from the time-out alone.
  model().FailSideband(std::nullopt);
  model().StickSidebandBusy(true);
  EXPECT_EQ(merx_read_ocfx_sb_reg_t315(&hw_, 0x420C, 0, &value), MERX_ERR_PHY);
  EXPECT_EQ(merx_write_ocfx_sb_reg_t315(&hw_, 0x420C, 0, 1), MERX_ERR_PHY);
  // None of the failed writes reached the register.
  EXPECT_EQ(Sideband(0x420C), 0x1234u);
  // The PHY semaphores are given back.
  EXPECT_EQ(model().registers(0).Peek(kSwFwSync) & 0x6, 0u);
}

TEST_F(SidebandTest, ARefusedFirmwareCommandAnswersMinus33AndTheSetUpWritesNothing) {
  Start(kAKr);
  model().SetSideband(kSidebandKr, 0x420C, 0x1234);
  // Refuses reads and writes alike until it is switched off.
  firmware().RefuseSideband(true);
  UINT32 value = 0xABCD;
  EXPECT_EQ(merx_read_ocfx_sb_reg_t315a(&hw_, 0x420C, 0, &value), MERX_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(value, 0xABCDu);
  EXPECT_EQ(merx_write_ocfx_sb_reg_t315a(&hw_, 0x420C, 0, 7), MERX_ERR_HOST_INTERFACE_COMMAND);
  // A refused read ends the read-modify-write before anything is written.
  EXPECT_EQ(merx_setup_sfi_t315a(&hw_, MERX_LINK_SPEED_10GB_FULL), MERX_ERR_HOST_INTERFACE_COMMAND);
  // Covers the direct write above as well as the set-up: neither changed a register.
  EXPECT_TRUE(SidebandWrites().empty());
  EXPECT_EQ(Sideband(0x420C), 0x1234u);
}

TEST_F(SidebandTest, IxfiOnVariantAAnswersMinus8WithoutAnyAccess) {
  Start(kAKr);
  const size_t before = machine_.log().entries().size();
  EXPECT_EQ(merx_setup_ixfi_t315em(&hw_, MERX_LINK_SPEED_10GB_FULL), MERX_ERR_LINK_SETUP);
  // The log of the whole machine has not grown, so the refusal comes before any register or
  // firmware access.
  EXPECT_EQ(machine_.log().entries().size(), before);
}

TEST_F(SidebandTest, TheCopperSetUpOfVariantXForcesTenGigabitForAnyRequestFromTenUp) {
  const struct {
    merx_link_speed speed;
    UINT32 forced;
  } cases[] = {
      {MERX_LINK_SPEED_2_5GB_FULL, 0x400},
      {MERX_LINK_SPEED_10GB_FULL, 0x400},
      {MERX_LINK_SPEED_1GB_FULL, 0x200},
      {MERX_LINK_SPEED_100_FULL, 0x200},
  };
  Start(kXCopper);
  // The request is not matched exactly: 2.5 Gb/s is forced to 10 Gb/s, which is 0x400, and 100
  // Mb/s to 1 Gb/s, which is 0x200.
  for (const auto& c : cases) {
    // Seeds auto-negotiation, bit 29, and the full speed field, bits 8-10. Each pass has to clear
    // both before it sets its one speed bit.
    model().SetSideband(kSidebandKr, 0x420C, 0x20000700);
    merx_setup_mac_link_t_T315em(&hw_, c.speed, false);
    // Auto-negotiation off, the forced speed alone.
    EXPECT_EQ(Sideband(0x420C), c.forced) << c.speed;
    // The iXFI tuning registers.
    EXPECT_EQ(Sideband(0x4B00) & 0x10, 0x10u);
    EXPECT_EQ(Sideband(0x5520), 0x8000000Eu);
  }
}

class EmptyCageTest : public T315emTest, public testing::WithParamInterface<UINT16> {};

TEST_P(EmptyCageTest, TheSfpSetUpAnswers0AndWritesNothing) {
  Start(GetParam());
  InitPhy();
  // Set by hand, so the result does not depend on what the initialiser found.
  hw_.phy.sfp_type = merx_sfp_type_not_present;
  // Drops the accesses of Start and InitPhy, which would otherwise count as writes of the set-up.
  machine_.log().Clear();
  // An empty cage is no failure for the link set-up, unlike for identification, which reports the
  // missing module.
  EXPECT_EQ(merx_setup_mac_link(&hw_, MERX_LINK_SPEED_10GB_FULL, false), MERX_SUCCESS);
  EXPECT_TRUE(SidebandWrites().empty());
  EXPECT_TRUE(machine_.log().Select("mmio-write", "nic0").empty());
}

INSTANTIATE_TEST_SUITE_P(Sfp, EmptyCageTest, testing::Values(kXSfp, kASfp, kASfp2),
                         [](const testing::TestParamInfo<UINT16>& info) {
                           return casenames::Hex("Device", info.param);
                         });

TEST_F(SidebandTest, TheSfpSetUpOfVariantASetsTheModuleKindThenSfi) {
  Start(kASfp);
  InitPhy();
  // Seeds more bits than may survive. The first row clears bits 20-21 and reduces bits 25-30 to 28
  // and 29, giving 0x30000000; the second starts from that value and adds bit 20.
  model().SetSideband(kSidebandKr, 0x5054, 0x7E300000);
  const struct {
    merx_sfp_type type;
    UINT32 flex;
  } cases[] = {
      {merx_sfp_type_da_cu_core0, 0x30000000},  // linear: bits 20-21 clear, 10 Gb/s
      {merx_sfp_type_srlr_core1, 0x30100000},   // limiting
  };
  for (const auto& c : cases) {
    hw_.phy.sfp_type = c.type;
    EXPECT_EQ(merx_setup_mac_link(&hw_, MERX_LINK_SPEED_10GB_FULL, false), MERX_SUCCESS);
    EXPECT_EQ(Sideband(0x5054), c.flex) << c.type;
  }
  // A module of unknown kind is an error, whereas an empty cage is passed over with success.
  hw_.phy.sfp_type = merx_sfp_type_unknown;
  EXPECT_EQ(merx_setup_mac_link(&hw_, MERX_LINK_SPEED_10GB_FULL, false),
            MERX_ERR_SFP_NOT_SUPPORTED);
  hw_.phy.sfp_type = merx_sfp_type_da_cu_core0;
  // The SFI set-up has no setting for 100 Mb/s and refuses it.
  EXPECT_EQ(merx_setup_sfi_t315a(&hw_, MERX_LINK_SPEED_100_FULL), MERX_ERR_LINK_SETUP);
}

TEST_F(SidebandTest, TheKr1GCapabilitiesFollowBit20) {
  Start(kAKr1G);
  for (const UINT32 selection : {0x500u, 0x100500u}) {
    // Both ports get the same value, so the result does not hang on which port's register is read.
    for (uint8_t port = 0; port < 2; ++port) model().registers(port).Poke(kNwMngIfSel, selection);
    // Runs again on each pass, so that the changed selection is taken up before the capabilities
    // are asked for.
    ASSERT_EQ(hw_.phy.ops.init(&hw_), MERX_SUCCESS);
    merx_link_speed speed = 0;
    bool autoneg = false;
    EXPECT_EQ(merx_get_link_capabilities(&hw_, &speed, &autoneg), MERX_SUCCESS);
    // Bit 20 is 0x100000: the first selection lacks it and gives 1 Gb/s, the second has it and
    // gives 2.5 Gb/s.
    EXPECT_EQ(speed, selection & 0x100000 ? MERX_LINK_SPEED_2_5GB_FULL : MERX_LINK_SPEED_1GB_FULL);
  }
}

TEST_F(SidebandTest, Kx4AdvertisesItsAbilitiesOrForcesTwoAndAHalfGigabit) {
  Start(kXKx4);
  const struct {
    merx_link_speed advertised;
    UINT32 expected;
  } cases[] = {
      {MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL, 0xA0030000},
      {MERX_LINK_SPEED_10GB_FULL, 0xA0020000},
      {MERX_LINK_SPEED_2_5GB_FULL, 0x40000700},
  };
  for (const auto& c : cases) {
    // Seeds bit 29, which the advertising rows keep and the forced row has to lose.
    model().SetSideband(kSidebandKx4, 0x004C, 0x20000000);
    hw_.phy.autoneg_advertised = c.advertised;
    EXPECT_EQ(merx_setup_kx4_t315em(&hw_), MERX_SUCCESS);
    // The restart bit cleared itself.
    EXPECT_EQ(Sideband(0x004C, kSidebandKx4), c.expected & ~0x80000000u) << c.advertised;
  }
}

// One request and the pause bits it should leave in the internal PHY. A status of success does not
// imply a write: roles that do not carry flow control there succeed with the register unchanged.
struct FlowCase {
  const char* name;
  UINT16 device;
  merx_fc_mode mode;
  MERX_STATUS status;
  UINT32 an_control;  // from 0xFFFF
};

class FlowControlTest : public T315emTest, public testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControlTest, GoesIntoTheInternalPhyOfTheRolesThatCarryIt) {
  const FlowCase& c = GetParam();
  Start(c.device);
  // The low 16 bits are all set and have to survive, while the pause request goes into bits 28 and
  // 29: full sets both, transmit pause bit 29 alone.
  model().SetSideband(kSidebandKr, 0x422C, 0xFFFF);
  hw_.fc.requested_mode = c.mode;
  EXPECT_EQ(merx_setup_fc(&hw_), c.status);
  EXPECT_EQ(Sideband(0x422C), c.an_control);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlowControlTest,
    testing::Values(FlowCase{"x KR 2 full", 0x7362, merx_fc_full, MERX_SUCCESS, 0x3000FFFF},
                    FlowCase{"x KR 2 transmit", 0x7362, merx_fc_tx_pause, MERX_SUCCESS, 0x2000FFFF},
                    FlowCase{"x KR 2 none", 0x7362, merx_fc_none, MERX_SUCCESS, 0xFFFF},
                    FlowCase{"x KR not in its PHY", kXKr, merx_fc_full, MERX_SUCCESS, 0xFFFF},
                    FlowCase{"x KR 2 bad mode", 0x7362, static_cast<merx_fc_mode>(9),
                             MERX_ERR_CONFIG, 0xFFFF},
                    FlowCase{"a KR default", kAKr, merx_fc_default, MERX_SUCCESS, 0x3000FFFF}),
    casenames::ByName());

TEST_F(SidebandTest, StrictIeeeRefusesReceivePauseAlone) {
  Start(0x7362);
  hw_.fc.strict_ieee = true;
  hw_.fc.requested_mode = merx_fc_rx_pause;
  EXPECT_EQ(merx_setup_fc(&hw_), MERX_ERR_INVALID_LINK_SETTINGS);
  // The mode is checked before the first write, so a refused request leaves the register alone.
  EXPECT_TRUE(SidebandWrites().empty());
}

TEST_F(SidebandTest, TheBackplaneResultOfVariantANegotiatesWithThePartnersBasePage) {
  Start(kAKr);
  // Both pause bits are advertised locally. A partner with 0x400 yields full pause, one with only
  // 0x800 yields receive pause, and one with neither leaves the requested mode in force, marked as
  // not negotiated.
  const struct {
    UINT32 partner;
    merx_fc_mode requested;
    merx_fc_mode result;
    bool negotiated;
  } cases[] = {
      {0x400, merx_fc_full, merx_fc_full, true},
      {0x800, merx_fc_full, merx_fc_rx_pause, true},
      {0x000, merx_fc_tx_pause, merx_fc_tx_pause, false},  // nothing from the partner
  };
  // The link is up: its auto-negotiation is complete.
  UINT32 status = 0;
  // Confirms the precondition of the table: without a complete auto-negotiation the driver could
  // not reach the partner's page.
  EXPECT_EQ(merx_read_ocfx_sb_reg(&hw_, 0x4200, 0, &status), MERX_SUCCESS);
  EXPECT_EQ(status, 0x10000000u);
  for (const auto& c : cases) {
    model().SetSideband(kSidebandKr, 0x422C, 0x30000000);
    model().SetSideband(kSidebandKr, 0x436C, c.partner);
    // Set anew on each pass along with the disable flag, because the fallback of the last row
    // takes its result from here.
    hw_.fc.requested_mode = c.requested;
    hw_.fc.disable_fc_autoneg = false;
    hw_.mac.ops.fc_autoneg(&hw_);
    EXPECT_EQ(hw_.fc.fc_was_autonegged, c.negotiated);
    EXPECT_EQ(hw_.fc.current_mode, c.result);
  }
  // Disabled: the requested mode.
  hw_.fc.disable_fc_autoneg = true;
  hw_.fc.requested_mode = merx_fc_tx_pause;
  hw_.mac.ops.fc_autoneg(&hw_);
  EXPECT_FALSE(hw_.fc.fc_was_autonegged);
  EXPECT_EQ(hw_.fc.current_mode, merx_fc_tx_pause);
}

// Separates the two effects of one call: the link control register of the internal PHY, which
// depends on the role, and the MAC's own enable bits.
struct EeeCase {
  const char* name;
  UINT16 device;
  bool enable;
  UINT32 link;  // link control after it
  UINT32 eee;   // 0x043A0 bits 16-17
};

class EeeTest : public T315emTest, public testing::WithParamInterface<EeeCase> {};

TEST_P(EeeTest, TheRoleDecidesTheInternalPhyStep) {
  const EeeCase& c = GetParam();
  Start(c.device);
  // Bit 15 is the seed. Enabling on the KR board clears it and sets bits 24 and 26, giving
  // 0x05000000; the other rows leave it standing.
  model().SetSideband(kSidebandKr, 0x420C, 0x00008000);
  // Called by name and not through the slot, which 0x7362 and the copper board do not have filled.
  EXPECT_EQ(merx_setup_eee_T315(&hw_, c.enable), MERX_SUCCESS);
  EXPECT_EQ(Sideband(0x420C), c.link);
  // The MAC bits follow the request on each of these boards, even where the internal PHY is left
  // as it was.
  EXPECT_EQ(model().registers(0).Peek(0x043A0) & 0x30000, c.eee);
}

INSTANTIATE_TEST_SUITE_P(Roles, EeeTest,
                         testing::Values(EeeCase{"x KR on", kXKr, true, 0x05000000, 0x30000},
                                         EeeCase{"x KR off", kXKr, false, 0x00008000, 0},
                                         // disable only: the PHY keeps it off
                                         EeeCase{"x KR 2 on", 0x7362, true, 0x00008000, 0x30000},
                                         EeeCase{"x KR 2 off", 0x7362, false, 0x00008000, 0},
                                         EeeCase{"x copper on", kXCopper, true, 0x00008000,
                                                 0x30000}),
                         casenames::ByName());

}  // namespace
}  // namespace t315emtest
