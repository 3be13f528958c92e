// MAC link set-up of the T312 roles: AUTOC rewrites per link mode, the
// Gearlok fallback, the protected AUTOC writes under LESM firmware and a
// blocked reset, the multispeed-fibre pins and the analog registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "t312test.h"

namespace t312test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace t312 = hwxsim::t312;

// What the backplane role's AUTOC reads here when nothing has been rewritten. The rewrites
// expected below keep 0xC000 and change only which KX, KX4 or KR abilities are offered.
constexpr UINT32 kBackplaneAutoc = 0xC000 | MERX_AUTOC_BACKPLANE_SUPP;

// How often name's entry trace is in the log.
size_t Entries(const std::string& log, const std::string& name) {
  // The trailing newline makes the whole name match, so counting merx_disable_tx_laser would not
  // also count merx_disable_tx_laser_multispeed_fiber.
  const std::string line = "Entering " + name + "\n";
  size_t count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  return count;
}

// An NVM whose firmware module says LESM firmware runs.
std::vector<uint16_t> LesmNvm() {
  // The driver follows a chain of words: 0x0F gives the module's start 0x100, the word at 0x100 +
  // 2 gives 0x110, and bit 15 of the word at 0x110 + 1 is set. Changing one address means moving
  // the words that depend on it.
  std::vector<uint16_t> nvm(0x200, 0xFFFF);
  nvm[0x0F] = 0x100;   // firmware module
  nvm[0x102] = 0x110;  // its LESM parameters
  nvm[0x111] = 0x8000;
  return nvm;
}

// One row: the role and far end to build, the state to force, the request, then the status and
// AUTOC expected afterwards.
struct SetupCase {
  const char* what;
  UINT16 device;
  // Uses the simulator's t312::kSpeed bits, not the driver's MERX_LINK_SPEED values; 0 means that
  // no partner answers.
  uint32_t partner;
  UINT32 link_mode;  // poked into AUTOC's link mode first; 0xFFFF: the role's own
  bool gearlok_active;
  merx_link_speed speed;
  bool wait;
  MERX_STATUS status;
  UINT32 autoc;
};

// A marker that is compared before the poke, so it is never written to AUTOC.
constexpr UINT32 kRoleMode = 0xFFFF;
constexpr merx_link_speed k10G = MERX_LINK_SPEED_10GB_FULL;
constexpr merx_link_speed k1G = MERX_LINK_SPEED_1GB_FULL;
constexpr uint32_t kBoth = t312::kSpeed10G | t312::kSpeed1G;

// A refused request leaves AUTOC as it was, but a failed wait does not: the row without a far end
// returns MERX_ERR_AUTONEG_NOT_COMPLETE with KX_SUPP already written. On SFI, a request for
// exactly 10 Gb/s turns 1G_AN into 10G_SERIAL, while 10 and 1 Gb/s together keep 1G_AN.
const SetupCase kSetupCases[] = {
    {"backplane, 100 Mb/s only", HWX_T312_BACKPLANE_DEVICE_ID, kBoth, kRoleMode, false,
     MERX_LINK_SPEED_100_FULL, false, MERX_ERR_LINK_SETUP, kBackplaneAutoc},
    {"backplane, 1 Gb/s", HWX_T312_BACKPLANE_DEVICE_ID, kBoth, kRoleMode, false, k1G, false,
     MERX_SUCCESS, 0xC000 | MERX_AUTOC_KX_SUPP},
    {"backplane, 10 Gb/s under Gearlok", HWX_T312_BACKPLANE_DEVICE_ID, kBoth, kRoleMode, true, k10G,
     false, MERX_SUCCESS, 0xC000 | MERX_AUTOC_KX4_SUPP},
    {"backplane, waiting for a far end that is not there", HWX_T312_BACKPLANE_DEVICE_ID, 0,
     kRoleMode, false, k1G, true, MERX_ERR_AUTONEG_NOT_COMPLETE, 0xC000 | MERX_AUTOC_KX_SUPP},
    {"backplane, waiting", HWX_T312_BACKPLANE_DEVICE_ID, kBoth, kRoleMode, false, k1G, true,
     MERX_SUCCESS, 0xC000 | MERX_AUTOC_KX_SUPP},
    {"backplane, nothing to change", HWX_T312_BACKPLANE_DEVICE_ID, kBoth, kRoleMode, false,
     k10G | k1G, false, MERX_SUCCESS, kBackplaneAutoc},
    {"SFI at 1 Gb/s with AN, exactly 10 Gb/s", HWX_T312_FIXED_FIBER_DEVICE_ID, kBoth,
     MERX_AUTOC_LMS_1G_AN, false, k10G, false, MERX_SUCCESS, MERX_AUTOC_LMS_10G_SERIAL},
    {"SFI at 1 Gb/s with AN, 10 and 1 Gb/s", HWX_T312_FIXED_FIBER_DEVICE_ID, kBoth,
     MERX_AUTOC_LMS_1G_AN, false, k10G | k1G, false, MERX_SUCCESS, MERX_AUTOC_LMS_1G_AN},
    {"SFI at 10 Gb/s, exactly 1 Gb/s with AN reported", HWX_T312_FIXED_FIBER_DEVICE_ID, kBoth,
     kRoleMode, false, k1G, false, MERX_SUCCESS, MERX_AUTOC_LMS_1G_AN},
    {"SFP+ at 10 Gb/s, 1 Gb/s is not among its speeds", HWX_T312_SFP_DEVICE_ID, kBoth, kRoleMode,
     false, k1G, false, MERX_ERR_LINK_SETUP, MERX_AUTOC_LMS_10G_SERIAL},
    {"CX4 keeps its mode", HWX_T312_CX4_DEVICE_ID, kBoth, kRoleMode, false, k10G, false,
     MERX_SUCCESS, MERX_AUTOC_LMS_10G_LINK_NO_AN | MERX_AUTOC_10G_CX4},
};

// Plain TEST_F cases need a suite of their own, because googletest does not let TEST_F and TEST_P
// share a suite name.
class MerxT312LinkTest : public T312Test {};
class MerxT312SetupLinkTest : public T312Test, public ::testing::WithParamInterface<SetupCase> {};

// Calls the MAC routine directly, so the Gearlok retries do not blur which single rewrite led to
// the result.
TEST_P(MerxT312SetupLinkTest, RewritesAutocForTheRequestedSpeeds) {
  const SetupCase& c = GetParam();
  hwxsim::T312Config config = RoleConfig(c.device);
  config.link.partnerSpeeds = c.partner;
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  // Only the link mode field is replaced; the other AUTOC bits stay as start-up left them.
  if (c.link_mode != kRoleMode)
    Poke(MERX_AUTOC, (Peek(MERX_AUTOC) & ~MERX_AUTOC_LMS_MASK) | c.link_mode);
  // Set by hand after Start, so the call sees a downgrade without having to go through the failed
  // tries that lead to one.
  hw_.phy.gearlok_active = c.gearlok_active;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);

  EXPECT_EQ(merx_setup_mac_link_T312(&hw_, c.speed, c.wait), c.status);
  EXPECT_EQ(Peek(MERX_AUTOC), c.autoc);
  // Comparing two truth values checks both directions: the message must appear for the incomplete
  // status and must be absent for the others.
  EXPECT_EQ(FlushedLog().find("Autoneg did not complete.") != std::string::npos,
            c.status == MERX_ERR_AUTONEG_NOT_COMPLETE);
}

INSTANTIATE_TEST_SUITE_P(Modes, MerxT312SetupLinkTest, ::testing::ValuesIn(kSetupCases),
                         casenames::ByName());

TEST_F(MerxT312LinkTest, GearlokFallsBackFromKrOnlyWhenNoLinkComesUp) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_BACKPLANE_DEVICE_ID);
  config.link.partnerSpeeds = 0;
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  ASSERT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);  // keeps the link settings
  // Turned on just before the call, so the five entries counted below belong to this one set-up.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_DETAIL);

  // Three tries with every ability, one without KR, one last with all.
  EXPECT_EQ(merx_setup_link(&hw_, k10G | k1G, false), MERX_SUCCESS);
  EXPECT_EQ(Entries(DriverLog(), "merx_setup_mac_link_T312"), 5u);
  // The last try offers KR again, so the downgrade flag is clear and AUTOC is back at its full
  // value, although no link came up.
  EXPECT_FALSE(hw_.phy.gearlok_active);
  EXPECT_EQ(Peek(MERX_AUTOC), kBackplaneAutoc);
  EXPECT_EQ(hw_.phy.autoneg_advertised, k10G | k1G);
  EXPECT_THAT(FlushedLog(), Not(HasSubstr("Gearlok has downgraded")));
}

// With a far end that only does 1 Gb/s the first try already links, so there is one MAC set-up and
// the lower speed is merely logged.
TEST_F(MerxT312LinkTest, GearlokReportsALinkThatCameUpAt1Gb) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_BACKPLANE_DEVICE_ID);
  config.link.partnerSpeeds = t312::kSpeed1G;
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_DETAIL);

  EXPECT_EQ(merx_setup_link(&hw_, k10G | k1G | MERX_LINK_SPEED_100_FULL, false), MERX_SUCCESS);
  EXPECT_EQ(Entries(DriverLog(), "merx_setup_mac_link_T312"), 1u);
  EXPECT_EQ(hw_.phy.autoneg_advertised, k10G | k1G | MERX_LINK_SPEED_100_FULL);
  EXPECT_THAT(FlushedLog(),
              HasSubstr("merx_setup_mac_link_gearlok: Gearlok has downgraded the link speed from "
                        "the maximum advertised"));
}

// Follows the semaphore through a read and write pair: the read takes it and reports that in
// locked, and the write given that flag hands it back.
TEST_F(MerxT312LinkTest, LesmFirmwareGuardsAutocWithTheMacSemaphore) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_BACKPLANE_DEVICE_ID);
  config.nvm = LesmNvm();
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  EXPECT_TRUE(merx_verify_lesm_fw_enabled_T312(&hw_));
  // No Gearlok while LESM firmware runs.
  EXPECT_EQ(hw_.mac.ops.setup_link, merx_setup_mac_link_T312);

  bool locked = false;
  UINT32 autoc = 0;
  ASSERT_EQ(prot_autoc_read_T312(&hw_, &locked, &autoc), MERX_SUCCESS);
  EXPECT_TRUE(locked);
  EXPECT_EQ(autoc, kBackplaneAutoc);
  EXPECT_EQ(merx_read_reg(&hw_, MERX_SW_FW_SYNC) & MERX_GSSR_MAC_CSR_SM, MERX_GSSR_MAC_CSR_SM);
  // A locked write releases the semaphore it was handed.
  EXPECT_EQ(prot_autoc_write_T312(&hw_, 0xC000 | MERX_AUTOC_KX_SUPP, locked), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_AUTOC), 0xC000 | MERX_AUTOC_KX_SUPP);
  EXPECT_EQ(merx_read_reg(&hw_, MERX_SW_FW_SYNC) & MERX_GSSR_MAC_CSR_SM, 0u);

  // Firmware that keeps the semaphore: nothing is written.
  model().HoldSemaphore(t312::kSwFwSync, MERX_GSSR_MAC_CSR_SM << MERX_GSSR_FW_SHIFT,
                        t312::kForever);
  // Passing false makes the write take the semaphore itself, which fails here, so AUTOC keeps the
  // KX value written above.
  EXPECT_EQ(prot_autoc_write_T312(&hw_, kBackplaneAutoc, false), MERX_ERR_SWFW_SYNC);
  EXPECT_EQ(Peek(MERX_AUTOC), 0xC000 | MERX_AUTOC_KX_SUPP);
  EXPECT_EQ(prot_autoc_read_T312(&hw_, &locked, &autoc), MERX_ERR_SWFW_SYNC);
  // The first read left locked true, so this shows that a failed read clears it and the caller
  // will not release something it does not hold.
  EXPECT_FALSE(locked);
}

TEST_F(MerxT312LinkTest, ABlockedResetLeavesAutocAlone) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_BACKPLANE_DEVICE_ID);
  config.nvm = LesmNvm();
  config.manageability.mmngc = t312::kMngVeto;
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  // Taken here because the write below is told that the semaphore is already held. It must give it
  // back even though it skips the register, and it still returns success.
  ASSERT_EQ(merx_acquire_swfw_semaphore(&hw_, MERX_GSSR_MAC_CSR_SM), MERX_SUCCESS);
  EXPECT_EQ(prot_autoc_write_T312(&hw_, 0xC000, true), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_AUTOC), kBackplaneAutoc);
  EXPECT_EQ(merx_read_reg(&hw_, MERX_SW_FW_SYNC) & MERX_GSSR_MAC_CSR_SM, 0u);
}

TEST_F(MerxT312LinkTest, PipelineResetRestartsAutoNegotiationAndClearsLinkDisable) {
  ASSERT_EQ(Start(RoleConfig(HWX_T312_BACKPLANE_DEVICE_ID)), MERX_SUCCESS);
  // Starts from a disabled link, so that a zero afterwards shows the pipeline reset cleared these
  // bits.
  Poke(MERX_AUTOC2, MERX_AUTOC2_LINK_DISABLE_MASK);
  EXPECT_EQ(merx_reset_pipeline_T312(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_AUTOC2), 0u);
  EXPECT_EQ(Peek(MERX_AUTOC), kBackplaneAutoc);
  // Link-up takes time on the simulated card, so LINKS is read only after a delay.
  HwxDelayMilliseconds(20);
  EXPECT_TRUE(merx_read_reg(&hw_, MERX_LINKS) & MERX_LINKS_UP);
}

TEST_F(MerxT312LinkTest, CopperSetUpStartsTheMacLinkAfterThePhy) {
  ASSERT_EQ(Start(RoleConfig(HWX_T312_COPPER_DEVICE_ID)), MERX_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY);
  EXPECT_EQ(merx_setup_link(&hw_, k10G, false), MERX_SUCCESS);
  const std::string log = DriverLog();
  // Positions in the log stand for call order: the PHY's trace has to come before the MAC's.
  EXPECT_LT(log.find("Entering merx_setup_phy_link_speed_generic"),
            log.find("Entering merx_start_mac_link_T312"));
  EXPECT_EQ(Entries(log, "merx_reset_pipeline_T312"), 1u);
}

TEST_F(MerxT312LinkTest, RateSelectAndLaserPins) {
  ASSERT_EQ(Start(RoleConfig(HWX_T312_SFP_DEVICE_ID)), MERX_SUCCESS);
  struct Case {
    merx_link_speed speed;
    UINT32 pins;
  };
  // Starts from zero so that the pins read below were set by the calls. 10 Gb/s raises SDP5, the
  // two lower speeds drop it, and each call makes it an output.
  Poke(MERX_ESDP, 0);
  for (const Case& c :
       {Case{k10G, MERX_ESDP_SDP5 | MERX_ESDP_SDP5_DIR}, Case{k1G, MERX_ESDP_SDP5_DIR},
        Case{MERX_LINK_SPEED_100_FULL, MERX_ESDP_SDP5_DIR}}) {
    merx_set_hard_rate_select_speed(&hw_, c.speed);
    EXPECT_EQ(Peek(MERX_ESDP) & (MERX_ESDP_SDP5 | MERX_ESDP_SDP5_DIR), c.pins) << c.speed;
  }

  merx_disable_tx_laser(&hw_);
  // SDP3 high means laser off, so disabling sets the bit and enabling clears it.
  EXPECT_EQ(Peek(MERX_ESDP) & MERX_ESDP_SDP3, MERX_ESDP_SDP3);
  merx_enable_tx_laser(&hw_);
  EXPECT_EQ(Peek(MERX_ESDP) & MERX_ESDP_SDP3, 0u);
  // The flap happens once per start.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY);
  // This flag arms the flap. The first call uses it up and clears it, so the second call does not
  // touch the laser.
  hw_.mac.autotry_restart = true;
  merx_flap_tx_laser(&hw_);
  merx_flap_tx_laser(&hw_);
  EXPECT_FALSE(hw_.mac.autotry_restart);
  EXPECT_EQ(Entries(DriverLog(), "merx_disable_tx_laser_multispeed_fiber"), 1u);
}

TEST_F(MerxT312LinkTest, AnalogRegistersRoundTrip) {
  ASSERT_EQ(Start(RoleConfig(HWX_T312_SFP_DEVICE_ID)), MERX_SUCCESS);
  EXPECT_EQ(merx_write_analog_reg8(&hw_, 0x0A, 0x5C), MERX_SUCCESS);
  // Both registers are written before either is read; if the address were ignored, the first read
  // would return 0x3D.
  EXPECT_EQ(merx_write_analog_reg8(&hw_, 0x0B, 0x3D), MERX_SUCCESS);
  UINT8 value = 0;
  EXPECT_EQ(merx_read_analog_reg8(&hw_, 0x0A, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0x5C);
  EXPECT_EQ(merx_read_analog_reg8(&hw_, 0x0B, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0x3D);
}

}  // namespace
}  // namespace t312test
