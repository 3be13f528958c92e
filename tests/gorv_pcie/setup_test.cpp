// The family's set-up: the MAC table by type and media, the stale SMBI that
// only the first port of a two-port card clears, and the PHY table with the
// identifier each type expects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "module0/gorv_T111.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "pcietest.h"

namespace gorv_pcie_setup_test {

using namespace gorvpcietest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One device and the MAC table its set-up must leave behind. check_mng_mode is used twice by the
// test: as the expected slot, and to decide whether blink_led must be the generic function.
struct MacCase {
  const char* name;
  UINT16 device;
  gorv_media_type media;
  bool fpga;
  bool has_fwsm;
  GORV_STATUS (*check_for_link)(gorv_hw*);
  bool (*check_mng_mode)(gorv_hw*);
  bool single_port;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MacCase; failures then show the row's name instead of raw bytes.
void PrintTo(const MacCase& c, std::ostream* out) { *out << c.name; }
using GorvPcieMacTest = PcieCaseTest<MacCase>;

TEST_P(GorvPcieMacTest, TheMacTableFollowsTypeAndMedia) {
  const MacCase& c = GetParam();
  Start(SpiCard(c.device));
  ASSERT_EQ(setup_, GORV_OK);
  const gorv_mac_info& mac = hw_.mac;
  EXPECT_EQ(hw_.phy.media_type, c.media);
  EXPECT_EQ(mac.is_fpga, c.fpga);
  EXPECT_EQ(mac.has_fwsm, c.has_fwsm);
  EXPECT_EQ(mac.ops.check_for_link, c.check_for_link);
  EXPECT_EQ(mac.ops.check_mng_mode, c.check_mng_mode);
  // Two booleans are compared, so a row with single_port false also fails if the single-port
  // function is installed.
  EXPECT_EQ(mac.ops.set_lan_id == gorv_set_lan_id_single_port, c.single_port);
  EXPECT_EQ(mac.ops.blink_led == gorv_blink_led_generic,
            c.check_mng_mode == gorv_check_mng_mode_generic);
  // Fiber and internal SerDes share one function here, although their link checks differ.
  EXPECT_EQ(mac.ops.get_link_up_info, c.media == gorv_media_type_copper
                                          ? gorv_get_speed_and_duplex_copper_generic
                                          : gorv_get_speed_and_duplex_fiber_serdes_generic);
  EXPECT_EQ(mac.rar_entry_count, 15);
  EXPECT_EQ(mac.mta_reg_count, 128);
  // A copper row compares the type with itself and always passes, so this decides the fiber and
  // SerDes rows only; ThePhyTableAndItsIdentifierFollowTheType looks at copper types.
  EXPECT_EQ(hw_.phy.type, c.media == gorv_media_type_copper ? hw_.phy.type : gorv_phy_none);
}

// T113 and T115 are the single-port rows. T115 alone has no FWSM and takes the T114 management
// check, which also makes its blink_led expected to be something other than the generic one.
INSTANTIATE_TEST_SUITE_P(
    Devices, GorvPcieMacTest,
    ::testing::Values(
        MacCase{"T111 copper", kT111, gorv_media_type_copper, false, true,
                gorv_check_for_copper_link_generic, gorv_check_mng_mode_generic, false},
        MacCase{"T111 fiber", kT111Fiber, gorv_media_type_fiber, false, true,
                gorv_check_for_fiber_link_generic, gorv_check_mng_mode_generic, false},
        MacCase{"T111 SerDes", kT111Serdes, gorv_media_type_internal_serdes, false, true,
                gorv_check_for_serdes_link_T111, gorv_check_mng_mode_generic, false},
        MacCase{"T111 FPGA board", kT111Fpga, gorv_media_type_copper, true, true,
                gorv_check_for_copper_link_generic, gorv_check_mng_mode_generic, false},
        MacCase{"T113", kT113, gorv_media_type_copper, false, true,
                gorv_check_for_copper_link_generic, gorv_check_mng_mode_generic, true},
        MacCase{"T115", kT115, gorv_media_type_copper, false, false,
                gorv_check_for_copper_link_generic, gorv_check_mng_mode_T114, true}),
    casenames::ByName());

// Splits building the card from setting up a port, so a test can disturb the card in between or
// set up two ports in turn. SetUp with a port is an overload of its own, not the hook googletest
// calls, so each test calls it itself.
class GorvPcieSmbiTest : public PcieTest {
 protected:
  // Sets a port's record up on the card built already.
  void SetUp(UINT32 port) {
    hw_ = Record(port);
    port_ = port;
    // Cleared before the set-up runs, so that the register writes checked afterwards are those of
    // this port's set-up alone.
    ClearLog();
    MarkMessages();
    // A fatal failure leaves only this helper; the test body that called it carries on.
    ASSERT_EQ(gorv_setup_init_funcs(&hw_, true), GORV_OK);
  }
};

TEST_F(GorvPcieSmbiTest, TheFirstPortOfATwoPortCardClearsAStaleSmbi) {
  Build(SpiCard(kT111));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // Port 1 took SMBI and never gave it back.
  CardRead(GORV_SWSM, 1);
  SetUp(0);
  EXPECT_THAT(Detail(), HasSubstr("gorv_init_mac_params_T111: Please update your T111 Romstart"));
  // This bit is left set on purpose: it is what tells the second port below that the clearing has
  // been done.
  EXPECT_EQ(Reg(GORV_SWSM2) & GORV_SWSM2_LOCK, GORV_SWSM2_LOCK);
  EXPECT_EQ(WritesTo(GORV_SWSM).back() & GORV_SWSM_SMBI, 0u);
  EXPECT_EQ(hw_.dev_spec._T111.smb_counter, 0u);
  // Taking the semaphore for real shows that the release reached the card. It is given back before
  // port 1 is set up.
  EXPECT_EQ(gorv_get_hw_semaphore_T111(&hw_), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T111.smb_counter, 0u) << "SMBI was free again";
  gorv_put_hw_semaphore_T111(&hw_);

  // The second port finds SWSM2 bit 1 set and leaves SWSM alone.
  SetUp(1);
  EXPECT_THAT(WritesTo(GORV_SWSM), IsEmpty());
  EXPECT_THAT(WritesTo(GORV_SWSM2), IsEmpty());
}

TEST_F(GorvPcieSmbiTest, AClientPartAlwaysClearsSmbiAndSaysSoOnlyWhenItWasSet) {
  Build(SpiCard(kT113));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  SetUp(0);
  EXPECT_THAT(WritesTo(GORV_SWSM2), IsEmpty());
  // SMBI (which the read took) given back at once.
  ASSERT_FALSE(WritesTo(GORV_SWSM).empty());
  // The first write counts, not the last: SMBI must already be clear in it. The assertion before
  // it keeps front() off an empty vector.
  EXPECT_EQ(WritesTo(GORV_SWSM).front() & GORV_SWSM_SMBI, 0u);
  // Nobody took SMBI before this set-up, unlike in the test above, so the clearing write is
  // expected but the message is not.
  EXPECT_THAT(Detail(), Not(HasSubstr("Romstart")));
}

struct PhyCase {
  const char* name;
  UINT16 device;
  UINT32 identifier;  // the PHY the card has (0: its generation's)
  GORV_STATUS status;
  gorv_phy_type type;
  UINT32 id;
  GORV_STATUS (*read_reg)(gorv_hw*, UINT32, UINT16*);
  GORV_STATUS (*acquire)(gorv_hw*);
};
void PrintTo(const PhyCase& c, std::ostream* out) { *out << c.name; }
using GorvPciePhyTest = PcieCaseTest<PhyCase>;

TEST_P(GorvPciePhyTest, ThePhyTableAndItsIdentifierFollowTheType) {
  const PhyCase& c = GetParam();
  hwxsim::TaviConfig config = SpiCard(c.device);
  // Replaces the card's PHY list with a single PHY; with 0 the list SpiCard made stays as it is.
  if (c.identifier != 0) config.phy = {{.identifier = c.identifier}};
  Start(config);
  // Not fatal, because the row with an error status must still have its type, identifier and slots
  // checked.
  EXPECT_EQ(setup_, c.status);
  EXPECT_EQ(hw_.phy.type, c.type);
  EXPECT_EQ(hw_.phy.id, c.id);
  EXPECT_EQ(hw_.phy.ops.read_reg, c.read_reg) << "the slots stay installed";
  EXPECT_EQ(hw_.phy.ops.acquire, c.acquire);
  EXPECT_EQ(hw_.phy.addr, 1u);
  EXPECT_EQ(hw_.phy.autoneg_mask, 0x2F);
  // The set-up has already failed inside Start, so the PHY step is run again by itself to catch
  // its message after the mark. The text holds the identifier of the one failing row; another
  // failing row with a different identifier would need its own text.
  if (c.status != GORV_OK) {
    MarkMessages();
    EXPECT_EQ(gorv_init_phy_params(&hw_), c.status);
    EXPECT_THAT(Detail(), HasSubstr("PHY ID unknown: type = 0x01f3a600"));
  }
}

// The last row gives a T114 the identifier that the T111 row accepts. The type stays zq, the
// family's expectation, while id keeps what was read from the PHY.
INSTANTIATE_TEST_SUITE_P(
    Devices, GorvPciePhyTest,
    ::testing::Values(
        PhyCase{"T111: the fixed PHQ-2 identifier", kT111, 0x01F3A600, GORV_OK, gorv_phy_phq_2,
                PHY_ID_PHQ_2, gorv_read_phy_reg_phq, gorv_get_hw_semaphore_T111},
        PhyCase{"T113: M88", kT113, 0, GORV_OK, gorv_phy_m88, PHY_ID_M88_T113,
                gorv_read_phy_reg_m88, gorv_get_hw_semaphore_T111},
        PhyCase{"T114: zq", kT114, 0, GORV_OK, gorv_phy_zq, PHY_ID_ZQ, gorv_read_phy_reg_zq2,
                gorv_get_hw_semaphore_T114},
        PhyCase{"T115: zq second revision, read whole", kT115, PHY_ID_ZQ_R2, GORV_OK, gorv_phy_zq,
                PHY_ID_ZQ_R2, gorv_read_phy_reg_zq2, gorv_get_hw_semaphore_T114},
        PhyCase{"T114: an unexpected PHY", kT114, 0x01F3A600, GORV_ERR_PHY, gorv_phy_zq, 0x01F3A600,
                gorv_read_phy_reg_zq2, gorv_get_hw_semaphore_T114}),
    casenames::ByName());

TEST_F(GorvPcieSmbiTest, AFailedIdentifierReadIsTheSetUpsResult) {
  Build(SpiCard(kT114));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // The error must be in place between Build and the set-up, since it is the set-up that reads the
  // identifier.
  model().phys().SetMdicError(0, true);
  hw_ = Record(0);
  MarkMessages();
  // Called directly because the SetUp helper asserts GORV_OK.
  EXPECT_EQ(gorv_setup_init_funcs(&hw_, true), GORV_ERR_PHY);
  EXPECT_THAT(Detail(), HasSubstr("gorv_init_phy_params_T111: Error getting PHY ID"));
}

TEST_F(GorvPcieSmbiTest, FiberPortsHaveNoPhy) {
  Build(SpiCard(kT111Fiber));
  SetUp(0);
  EXPECT_EQ(hw_.phy.type, gorv_phy_none);
  // The slot holds a real function, not nullptr, so code that calls through it needs no check for
  // fiber ports.
  EXPECT_EQ(hw_.phy.ops.read_reg, gorv_null_read_reg);
}

}  // namespace gorv_pcie_setup_test
