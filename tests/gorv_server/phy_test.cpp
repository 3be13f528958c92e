// The server family's PHY set-up: the PHY-type services by identifier, the
// SGMII PHY found on MDIO or by the I2C scan, the FPGA's claimless scan,
// the per-function claims and configuration-done bits, the dual-media PHY
// with its media-swap link check, the outside vendor's init sequences, the
// copper power-down and the t125's EEE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "hwx/hwx.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/taviserdes.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_T121_link.h"
#include "module0/gorv_T121_phy.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "servertest.h"

namespace gorv_server_phy_test {

using namespace gorvservertest;
using hwxsim::TaviMedia;
using ::testing::HasSubstr;
using ::testing::Not;

// A T123 card whose NVM is all zeros (word 0x24 leaves MDICNFG as the card
// shows it), port 0's PHY as given.
hwxsim::TaviConfig PhyCard(UINT16 device, std::optional<hwxsim::TaviPhySetting> phy,
                           TaviMedia media = TaviMedia::kCopper) {
  // The NVM image is 0x40 words long, which just covers the first port's section with its word
  // 0x24. Tests that need other words build their card with SpiCard directly.
  hwxsim::TaviConfig config = SpiCard(device, 1024, std::vector<uint16_t>(0x40, 0));
  // Without a setting the PHY that SpiCard put into the configuration stays, so tests that only
  // need a working PHY pass {}.
  if (phy) config.phy = {*phy};
  config.media = {media};
  return config;
}

// StartAnyway brings the port up and then clears the register log, so what PhyWrites returns
// belongs to the calls a test makes itself. phys() and PhyReg go straight to the simulated PHY and
// bypass the driver's MDIC path.
class GorvPhyTest : public GorvServerTest {
 protected:
  // The PHY register writes through MDIC since the log was cleared, page
  // selects included.
  std::vector<std::pair<UINT16, UINT16>> PhyWrites() {
    // A PHY read is also started by a write to MDIC, so entries without the write operation bit
    // are dropped. The order of the log is kept, which lets tests compare whole sequences and see
    // which page a write went to.
    std::vector<std::pair<UINT16, UINT16>> writes;
    for (const Write& write : WritesTo(GORV_MDIC))
      if ((write.value & GORV_MDIC_OP_WRITE) != 0)
        writes.emplace_back(static_cast<UINT16>(write.value >> GORV_MDIC_REG_SHIFT & 0x1F),
                            static_cast<UINT16>(write.value & GORV_MDIC_DATA_MASK));
    return writes;
  }
  // The set-up may fail (a PHY the family does not know, none found): its
  // answer is kept for the test.
  GORV_STATUS StartAnyway(const hwxsim::TaviConfig& config, UINT32 port = 0) {
    // The order matters here: the messages are marked before the set-up, so Detail() afterwards
    // holds what the set-up printed, while the log is cleared after it, so the set-up's own
    // register writes are not counted by a test.
    Build(config);
    HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
    port_ = port;
    hw_ = Record(port);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a status.
    EXPECT_NE(hw_.back, nullptr);
    MarkMessages();
    const GORV_STATUS status = gorv_setup_init_funcs(&hw_, true);
    ClearLog();
    return status;
  }
  hwxsim::TaviPhys& phys() { return model().phys(); }
  // The read goes to whatever page register 22 selects at that moment. A test that needs a page 0
  // register after paged accesses has to write 0 to register 22 first.
  UINT16 PhyReg(uint16_t number) { return phys().Read(0, phys().bus(0), phys().address(0), number); }
};

struct IdCase {
  const char* name;
  UINT32 id;
  GORV_STATUS status;
  gorv_phy_type type;
  // Null skips the comparison; the refused identifiers use this.
  GORV_STATUS (*cable)(gorv_hw*);
  GORV_STATUS (*d0_lplu)(gorv_hw*, bool);  // null: the generic table's, untouched
};

class GorvPhyIdTest : public GorvPhyTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(GorvPhyIdTest, TheIdentifierChoosesThePhyTypeAndItsServices) {
  const IdCase& c = GetParam();
  // EXPECT lets the body go on after a refused identifier: the identifier, the address and the
  // common services below must be filled in even when the answer is GORV_ERR_PHY.
  EXPECT_EQ(StartAnyway(PhyCard(kT123, hwxsim::TaviPhySetting{.identifier = c.id})), c.status);
  const gorv_phy_operations& ops = hw_.phy.ops;
  EXPECT_EQ(hw_.phy.id, c.id);
  EXPECT_EQ(hw_.phy.addr, 1u);
  EXPECT_EQ(hw_.phy.type, c.type);
  EXPECT_EQ(hw_.phy.autoneg_mask, 0x2F);
  EXPECT_EQ(hw_.phy.reset_delay_us, 100u);
  EXPECT_EQ(ops.acquire, gorv_acquire_phy_T121);
  EXPECT_EQ(ops.get_cfg_done, gorv_get_cfg_done_T121);
  EXPECT_EQ(ops.power_down, gorv_power_down_phy_copper_T121);
  EXPECT_EQ(ops.read_reg, gorv_read_phy_reg_T123);
  EXPECT_EQ(ops.reset, gorv_phy_hw_reset_generic);
  EXPECT_EQ(ops.read_i2c_byte, gorv_read_i2c_byte_generic);
  if (c.cable != nullptr) {
    EXPECT_EQ(ops.get_cable_length, c.cable);
  }
  if (c.d0_lplu != nullptr) {
    EXPECT_EQ(ops.set_d0_lplu_state, c.d0_lplu);
  } else {
    // This only shows that the T123 service was not installed; which function stands there instead
    // is not checked.
    EXPECT_NE(ops.set_d0_lplu_state, gorv_set_d0_lplu_state_T123);
  }
}

// The type alone does not fix the services: PHY_ID_M88_T113 and PHY_ID_M88_DC0 both become
// gorv_phy_m88 but measure the cable with different functions. The last three identifiers are
// refused and leave the type unknown.
const IdCase kIdCases[] = {
    {"T123PHY", PHY_ID_T123, GORV_OK, gorv_phy_T123, gorv_get_cable_length_T145,
     gorv_set_d0_lplu_state_T123},
    {"T126PHY", PHY_ID_T126, GORV_OK, gorv_phy_t126, gorv_get_cable_length_m88_gen2,
     gorv_set_d0_lplu_state_T123},
    {"Phq3", PHY_ID_PHQ_3, GORV_OK, gorv_phy_phq_3, gorv_get_cable_length_phq_2,
     gorv_set_d0_lplu_state_T121},
    {"M88CC0", PHY_ID_M88_T113, GORV_OK, gorv_phy_m88, gorv_get_cable_length_m88, nullptr},
    {"M88DC0", PHY_ID_M88_DC0, GORV_OK, gorv_phy_m88, gorv_get_cable_length_m88_gen2, nullptr},
    {"M88C20", PHY_ID_M88_T104, GORV_ERR_PHY, gorv_phy_unknown, nullptr, nullptr},
    {"M88C30", PHY_ID_M88_T105, GORV_ERR_PHY, gorv_phy_unknown, nullptr, nullptr},
    {"M88C50", PHY_ID_M88_T101, GORV_ERR_PHY, gorv_phy_unknown, nullptr, nullptr},
};
// gtest builds the test's name from this string and accepts only letters, digits and underscores,
// so the row names have no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Ids, GorvPhyIdTest, ::testing::ValuesIn(kIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An SGMII PHY: on MDIO at MDICNFG's address, or on I2C where the scan
// finds the outside vendor's word.
struct SgmiiCase {
  const char* name;
  hwxsim::TaviPhySetting phy;
  GORV_STATUS status;
  // The address expected in hw_.phy.addr after the set-up; it is 0 when the scan ends without an
  // accepted PHY.
  UINT32 addr;
  // Each text must occur somewhere in the set-up's messages; their order is not checked, and an
  // empty list checks nothing.
  std::vector<const char*> messages;
};

class GorvSgmiiTest : public GorvPhyTest, public ::testing::WithParamInterface<SgmiiCase> {};

TEST_P(GorvSgmiiTest, TheSgmiiPhyIsFoundOnItsPath) {
  const SgmiiCase& c = GetParam();
  EXPECT_EQ(StartAnyway(PhyCard(kT123, c.phy, TaviMedia::kSgmii)), c.status);
  EXPECT_TRUE(hw_.dev_spec._T121.sgmii_active);
  EXPECT_EQ(hw_.phy.addr, c.addr);
  // The reset service follows the SGMII mode and is the same on both paths, while the register
  // access below depends on whether the PHY sits on MDIO or on I2C.
  EXPECT_EQ(hw_.phy.ops.reset, gorv_phy_hw_reset_sgmii_T121);
  EXPECT_EQ(Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_SGMII_PHY, GORV_CTRL_EXT_SGMII_PHY);
  const std::string detail = Detail();
  for (const char* message : c.messages) EXPECT_THAT(detail, HasSubstr(message));
  if (c.phy.i2c) {
    EXPECT_EQ(hw_.phy.ops.read_reg, gorv_read_phy_reg_sgmii_T121);
  } else {
    EXPECT_EQ(hw_.phy.ops.read_reg, gorv_read_phy_reg_T123);
  }
}

// In the second row addresses 1 and 2 do not answer and the word 0x0141 at address 3 ends the scan
// with success. In the third row address 3 answers 0x01F3, which is not accepted, so the scan goes
// on up to address 7 and the set-up fails with address 0.
const SgmiiCase kSgmiiCases[] = {
    {"OnMdio", {.identifier = PHY_ID_M88_T113, .address = 5, .external = true}, GORV_OK, 5, {}},
    {"OnI2cAtAddress3",
     {.identifier = PHY_ID_M88_T113, .address = 3, .i2c = true},
     GORV_OK,
     3,
     {"PHY address 1 was unreadable", "PHY address 2 was unreadable",
      "Vendor ID 0x00000141 read at address 3"}},
    {"AnotherVendorOnI2c",
     {.identifier = PHY_ID_T123, .address = 3, .i2c = true},
     GORV_ERR_PHY,
     0,
     {"Vendor ID 0x000001F3 read at address 3", "PHY address 7 was unreadable"}},
};
INSTANTIATE_TEST_SUITE_P(Paths, GorvSgmiiTest, ::testing::ValuesIn(kSgmiiCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GorvPhyTest, TheI2cScanPowersTheModuleAndPutsCtrlExtBack) {
  // The status is ignored because this identifier is not accepted on I2C, so the set-up fails; the
  // test needs only the SGMII state it leaves behind.
  StartAnyway(PhyCard(kT123, hwxsim::TaviPhySetting{.identifier = PHY_ID_T123, .i2c = true},
                      TaviMedia::kSgmii));
  // SDP3_DATA is set beforehand so that both steps show up: the first write must clear just this
  // bit, and the second must restore the whole earlier value. Had the bit been clear already, the
  // two writes would look the same.
  const UINT32 ctrl_ext = Reg(GORV_CTRL_EXT) | GORV_CTRL_EXT_SDP3_DATA;
  CardWrite(GORV_CTRL_EXT, ctrl_ext);
  ClearLog();
  const uint64_t start = Now();
  EXPECT_EQ(gorv_get_phy_id_T121(&hw_), GORV_ERR_PHY);
  // The module needs time after it gets power, so the scan has to let at least 300 ms of simulated
  // time pass even though it finds nothing it accepts.
  EXPECT_GE(Now() - start, 300 * kMillisecond);
  const std::vector<Write> writes = WritesTo(GORV_CTRL_EXT);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value, ctrl_ext & ~GORV_CTRL_EXT_SDP3_DATA);
  EXPECT_EQ(writes[1].value, ctrl_ext);
}

TEST_F(GorvPhyTest, AnFpgaScansWithoutAClaimAndTheIdentifierDecides) {
  ASSERT_EQ(StartAnyway(PhyCard(0x1B2C, {})), GORV_OK);
  EXPECT_TRUE(hw_.mac.is_fpga);
  // With do-nothing services for both acquire and release, the PHY code can call them as on other
  // cards without touching SW_FW_SYNC.
  EXPECT_EQ(hw_.phy.ops.acquire, gorv_null_ops_generic);
  EXPECT_EQ(hw_.phy.ops.release, gorv_null_phy_generic);
  EXPECT_EQ(hw_.phy.type, gorv_phy_T123);
  // Nobody answers the scan: the set-up still succeeds on the identifier
  // it has.
  phys().SetAbsent(0, true);
  EXPECT_EQ(gorv_init_phy_params_T121(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.type, gorv_phy_T123);
  // The log was cleared at the end of StartAnyway, so this covers the second run of
  // gorv_init_phy_params_T121, the one where nobody answers.
  EXPECT_TRUE(WritesTo(GORV_SW_FW_SYNC).empty()) << "no claim taken";
}

TEST_F(GorvPhyTest, EachFunctionHasItsClaimAndConfigurationDoneBit) {
  struct Case {
    UINT32 function;
    UINT32 claim;
  };
  // The claims are not one bit shifted by the function number: after 0x2 and 0x4 they jump to 0x20
  // and 0x40. Function 7, outside 0 to 3, gets function 0's claim 0x2.
  const Case cases[] = {{0, 0x2}, {1, 0x4}, {2, 0x20}, {3, 0x40}, {7, 0x2}};
  hwxsim::TaviConfig config = PhyCard(kT123, {});
  config.ports = 4;
  StartAnyway(config, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // Only the function number changes while hw_ stays attached to port 2, so the claim is seen to
    // follow bus.func. The same holds for the configuration-done bit further down.
    hw_.bus.func = c.function;
    ASSERT_EQ(gorv_acquire_phy_T121(&hw_), GORV_OK);
    // The whole register is compared, so a second claim taken by mistake, or one left over from
    // the round before, would fail here.
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), c.claim);
    gorv_release_phy_T121(&hw_);
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  }

  // Port 2's own reset clears only its bit (20) for 2.5 ms.
  hw_.bus.func = 2;
  CardWrite(GORV_CTRL, GORV_CTRL_RST, 2);
  uint64_t start = Now();
  EXPECT_EQ(gorv_get_cfg_done_T121(&hw_), GORV_OK);
  EXPECT_GE(Now() - start, 2 * kMillisecond);
  EXPECT_LT(Now() - start, 4 * kMillisecond);
  // The same reset again, but now seen as function 0. Port 2's bit is clear once more, so an
  // immediate answer shows that the wait looks at the caller's own bit.
  CardWrite(GORV_CTRL, GORV_CTRL_RST, 2);
  hw_.bus.func = 0;
  start = Now();
  EXPECT_EQ(gorv_get_cfg_done_T121(&hw_), GORV_OK);
  EXPECT_LT(Now() - start, kMillisecond) << "function 0's bit is set";
  EXPECT_THAT(Detail(), Not(HasSubstr("MNG configuration cycle has not completed.")));
}

TEST_F(GorvPhyTest, AMissingConfigurationDoneBitOnlyPrints) {
  StartAnyway(SpiCard(kT121, 256), 0);
  hw_.bus.func = 3;  // a function this two-port card lacks
  const uint64_t start = Now();
  EXPECT_EQ(gorv_get_cfg_done_T121(&hw_), GORV_OK);
  // The call waits out its time limit and still answers GORV_OK, so a caller cannot tell from the
  // status that the bit never came; the message is the only sign.
  EXPECT_GE(Now() - start, 99 * kMillisecond);
  EXPECT_THAT(Detail(), HasSubstr("MNG configuration cycle has not completed."));
}

TEST_F(GorvPhyTest, TheDualMediaPhyGetsTheMediaSwapCheckOnlyInItsTwoMediaModes) {
  ASSERT_EQ(StartAnyway(PhyCard(kT123, hwxsim::TaviPhySetting{.identifier = PHY_ID_M88_C90})),
            GORV_OK);
  hwxsim::MdioPhy& phy = *phys().Phy(0);
  for (const UINT16 mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    // The set-up replaces this service only in modes 2 and 3. Without putting it back, mode 4
    // would still show the media-swap check installed in the round for mode 3.
    hw_.mac.ops.check_for_link = gorv_check_for_link_T121;
    // The mode sits from bit 7 upward in register 16 of page 2: mode 2 is written as 0x0101 and
    // mode 3 as 0x0181. Bit 0 stays set in each round, so only the mode differs.
    phy.SetPaged(2, 16, static_cast<uint16_t>(mode << 7 | 0x1));
    phys().Write(0, phys().bus(0), phys().address(0), 22, 0);  // as after a reset
    EXPECT_EQ(gorv_init_phy_params_T121(&hw_), GORV_OK);
    EXPECT_EQ(hw_.mac.ops.check_for_link, mode == 2 || mode == 3
                                              ? gorv_check_for_link_media_swap
                                              : gorv_check_for_link_T121);
    EXPECT_EQ(PhyReg(22), 2) << "the page select left at 2";
  }

  // The check follows whichever medium has link.
  gorv_dev_spec_T121& spec = hw_.dev_spec._T121;
  struct Step {
    const char* name;
    bool copper;
    bool other;
    UINT8 port;
    bool changed;
  };
  // The steps build on each other because media_port keeps its value between calls. With both
  // media up the other medium wins and the port goes from 1 to 2; with neither up it stays at 2
  // and no change is reported, so the last step is a change back to 1.
  const Step steps[] = {
      {"copper up", true, false, 1, true},
      {"copper still up", true, false, 1, false},
      {"the other medium up too", true, true, 2, true},
      {"neither", false, false, 2, false},
      {"copper again", true, false, 1, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Copper goes down with the PHY's power-down bit (register 0 bit 11).
    phys().Write(0, phys().bus(0), phys().address(0), 22, 0);
    // Page 0 was selected just before, since register 0 must be the copper control register here.
    // The value is read first so that only bit 11 changes.
    const UINT16 control = PhyReg(0);
    phys().Write(0, phys().bus(0), phys().address(0), 0,
                 static_cast<UINT16>(s.copper ? control & ~0x0800 : control | 0x0800));
    phys().SetOtherMediumLink(0, s.other);
    Wait(kMillisecond);
    // Cleared by hand before each call, so that a true flag afterwards comes from this call and
    // not from an earlier step.
    spec.media_changed = false;
    EXPECT_EQ(gorv_check_for_link_media_swap(&hw_), GORV_OK);
    EXPECT_EQ(spec.media_port, s.port);
    EXPECT_EQ(spec.media_changed, s.changed);
    EXPECT_EQ(PhyReg(22), 0) << "page 0 at the end";
  }
}

using PhyWrite = std::pair<UINT16, UINT16>;  // register, value

TEST_F(GorvPhyTest, TheInitSequenceRunsInOrderAndAFailedWriteSkipsTheCommitAndTheWait) {
  ASSERT_EQ(StartAnyway(PhyCard(kT123, hwxsim::TaviPhySetting{.identifier = PHY_ID_M88E1512})),
            GORV_OK);
  ClearLog();
  uint64_t start = Now();
  EXPECT_EQ(gorv_initialize_M88E1512_phy(&hw_), GORV_OK);
  EXPECT_GE(Now() - start, 1000 * kMillisecond);
  // After page 0x00FF is selected, four pairs follow in which register 17 gets the data before
  // register 16 gets the command, for example 0x214B and then 0x2144. Swapping a pair would send
  // the command with the previous data. Register 7 on page 0x00FB and register 20 on page 0x0012
  // come next, and page 0 is selected last.
  const std::vector<PhyWrite> expected = {
      {22, 0x00FF}, {17, 0x214B}, {16, 0x2144}, {17, 0x0C28}, {16, 0x2146},
      {17, 0xB233}, {16, 0x214D}, {17, 0xCC0C}, {16, 0x2159}, {22, 0x00FB},
      {7, 0x000D},  {22, 0x0012}, {20, 0x8001}, {22, 0x0000}};
  std::vector<PhyWrite> writes = PhyWrites();
  // More than the 14 listed writes must be there: this keeps the range below inside the vector and
  // makes sure that the last write is a later one, the commit.
  ASSERT_GT(writes.size(), expected.size());
  EXPECT_EQ(std::vector(writes.begin(), writes.begin() + 14), expected);
  EXPECT_NE(writes.back().second & 0x8000, 0) << "then the commit (software reset)";

  // From here on MDIC accesses report an error. The failure must come back in under 100 ms, so the
  // 1000 ms wait of the good path is not reached.
  phys().SetMdicError(0, true);
  start = Now();
  EXPECT_NE(gorv_initialize_M88E1512_phy(&hw_), GORV_OK);
  EXPECT_LT(Now() - start, 100 * kMillisecond);
  MarkMessages();
  EXPECT_NE(gorv_init_phy_params_T121(&hw_), GORV_OK) << "the set-up answers the failure";
  EXPECT_THAT(Detail(), Not(HasSubstr("Error committing the PHY changes")));
}

TEST_F(GorvPhyTest, TheCopperPowerDownRespectsPassThroughAndResetBlocks) {
  hwxsim::TaviConfig config = PhyCard(kT123, {});
  config.firmware = {.present = true};
  ASSERT_EQ(StartAnyway(config), GORV_OK);
  struct Case {
    const char* name;
    bool firmware;
    UINT32 manc;
    bool powered_down;
  };
  // Each of the first two rows has a single reason to keep the PHY powered. The second switches
  // the firmware flag off so that pass-through cannot be what stops the power-down.
  const Case cases[] = {
      {"pass-through", true, GORV_MANC_RCV_TCO_EN, false},
      {"resets blocked", false, GORV_MANC_BLK_PHY_RST_ON_IDE, false},
      {"neither", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.mac.asf_firmware_present = c.firmware;
    CardWrite(GORV_MANC, c.manc);
    // Powering up first clears the power-down bit left by an earlier round, so the bit read below
    // tells only what this power-down did.
    gorv_power_up_phy_copper(&hw_);
    gorv_power_down_phy_copper_T121(&hw_);
    EXPECT_EQ((PhyReg(0) & 0x0800) != 0, c.powered_down);
  }
}

TEST_F(GorvPhyTest, T125EeeOnTheOutsideVendorsPhys) {
  ASSERT_EQ(StartAnyway(PhyCard(kT125, hwxsim::TaviPhySetting{.identifier = PHY_ID_M88E1543})),
            GORV_OK);
  struct Case {
    const char* name;
    bool disabled;
    bool enabled_on_page_18;
    UINT16 advertised;  // MMD 7 register 60 bits 2:1 as written
  };
  // Both rows make the same call with (true, false), which advertises bit 2 alone, 0x4. In the
  // second row eee_disable overrides these arguments: the advertised bits become 0 and page 18 is
  // not selected.
  const Case cases[] = {
      {"on, 1G only", false, true, 0x4},
      {"off", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.dev_spec._T121.eee_disable = c.disabled;
    ClearLog();
    EXPECT_EQ(gorv_set_eee_t125(&hw_, true, false), GORV_OK);
    const std::vector<PhyWrite> writes = PhyWrites();
    const bool page_18 =
        std::find(writes.begin(), writes.end(), PhyWrite{22, 18}) != writes.end();
    EXPECT_EQ(page_18, c.enabled_on_page_18);
    // MMD 7 register 60 read, then written: device 7, the address, the
    // data function, the data, the control cleared.
    ASSERT_GE(writes.size(), 7u);
    // The read of register 60 goes through registers 13 and 14 as well, so the five writes of the
    // write access are taken from the end. 0x4007 is the data function 0x4000 together with device
    // 7.
    const std::vector<PhyWrite> tail(writes.end() - 5, writes.end());
    EXPECT_EQ(tail[0], (PhyWrite{13, 7}));
    EXPECT_EQ(tail[1], (PhyWrite{14, 60}));
    EXPECT_EQ(tail[2], (PhyWrite{13, 0x4007}));
    EXPECT_EQ(tail[3].first, 14);
    // Only bits 2:1 are compared, because the other bits are carried over from the value that was
    // read.
    EXPECT_EQ(tail[3].second & 0x6, c.advertised);
    EXPECT_EQ(tail[4], (PhyWrite{13, 0}));
  }
  bool eee = true;
  EXPECT_EQ(gorv_get_eee_status_t125(&hw_, &eee), GORV_OK);

  // Another PHY: nothing touched.
  hw_.phy.id = PHY_ID_T123;
  ClearLog();
  // Set to true beforehand to show that for a PHY it does not handle the status call answers
  // GORV_OK and leaves the caller's variable alone. A caller must therefore initialise it.
  eee = true;
  EXPECT_EQ(gorv_set_eee_t125(&hw_, true, true), GORV_OK);
  EXPECT_EQ(gorv_get_eee_status_t125(&hw_, &eee), GORV_OK);
  EXPECT_TRUE(eee);
  EXPECT_TRUE(Writes().empty());
}

}  // namespace gorv_server_phy_test
