// Reset, initialisation and the MAC's other services on the T130: the
// global reset under the port's PHY claim with the far-end loopback
// disabled after it, its failures, each port's configuration-done bit, the
// fixed bits and the page-check decision, the address and the statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../sim/devices/tavireset.h"
#include "casenames.h"
#include "hwxsim/oplog.h"
#include "lomtest.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t130lan.h"
#include "module0/gorv_t130lan_regs.h"

namespace gorv_lom_reset_test {

using namespace gorvlomtest;
using hwxsim::TaviResets;

// Drives the T130 MAC routines on a simulated card and judges them by the register writes,
// register values and messages they leave. Start() has to succeed before a routine is called,
// since it brings up the card and hw_; a second port needs its own record and
// gorv_setup_init_funcs() first. Faults such as firmware claims or a withheld done bit are put
// into the card model after Start(), so only the routine under test meets them. Several tests
// preset registers or fields to values the routine must change, which tells a real write from a
// lucky initial state.
TEST_F(GorvLomTest, TheResetIssuesAGlobalResetUnderThePhyClaimAndDisablesFarEndLoopback) {
  ASSERT_EQ(Start(), GORV_OK);
  EXPECT_EQ(gorv_reset_hw_t130lan(&hw_), GORV_OK);
  // The log is not cleared after Start(), so this count also requires that start-up leaves no CTRL
  // write in it.
  const std::vector<uint32_t> ctrl = WritesTo(GORV_CTRL);
  ASSERT_EQ(ctrl.size(), 1u);
  EXPECT_NE(ctrl.front() & GORV_CTRL_RST, 0u);
  // The PHY claim is taken before the reset's write and given back after.
  const std::vector<uint32_t> sync = WritesTo(GORV_SW_FW_SYNC);
  // Each 0x0 is a give-back, so the PHY claim (0x2) is already dropped when the first interconnect
  // claim (0x8) is taken. Leskar 9's read and write each take and return their own claim, which
  // gives two 0x8, 0x0 pairs rather than one held across the change.
  EXPECT_EQ(sync, (std::vector<uint32_t>{0x2, 0x0, 0x8, 0x0, 0x8, 0x0}))
      << "the PHY claim, then the interconnect's for Leskar 9's read and write";
  EXPECT_NE(Leskar(GORV_LSKR_T130_REG9) & GORV_LSKR_T130_FAR_END_LOOPBACK_OFF, 0);
  // TCTL is written once and as a whole value with only PSP set, so whatever other bits it held
  // are dropped.
  EXPECT_EQ(WritesTo(GORV_TCTL), std::vector<uint32_t>{GORV_TCTL_PSP});
  // The status cannot show this failure: with the interconnect held the reset still answers
  // GORV_OK, so the message is the only sign of it.
  EXPECT_EQ(Detail().find("Error disabling far-end loopback"), std::string::npos);
}

// One way for the reset to go wrong, with what the caller sees and how far the reset got.
struct FailureCase {
  const char* name;
  // Claims the firmware holds before the reset is called; 0 leaves them all free.
  UINT16 firmware_claims;
  bool auto_read_never;
  GORV_STATUS status;
  // Tells a failure before the CTRL write from one after it.
  bool reset_written;
  // nullptr means that no far-end loopback message may appear.
  const char* message;
};
// The rows follow the order of the reset's steps. A held PHY claim stops it before CTRL is
// written, a missing automatic read is answered only after that write, and a held interconnect
// claim costs just the loopback change, so the status stays GORV_OK.
const FailureCase failureCases[] = {
    {"PHY claimed by the firmware", GORV_SWFW_PHY0_SM, false, GORV_ERR_SWFW_SYNC, false, nullptr},
    {"interconnect claimed by the firmware", GORV_SWFW_CSR_SM, false, GORV_OK, true,
     "gorv_reset_hw_t130lan: Error disabling far-end loopback"},
    {"automatic read never done", 0, true, GORV_ERR_NOT_COMPLETE, true, nullptr},
};

class GorvLomResetFailureTest : public GorvLomTest,
                                public testing::WithParamInterface<FailureCase> {};

TEST_P(GorvLomResetFailureTest, AResetFailsWithoutItsClaimOrAutomaticReadAndOnlyTellsALoopbackFailure) {
  const FailureCase& c = GetParam();
  SCOPED_TRACE(c.name);
  ASSERT_EQ(Start(), GORV_OK);
  if (c.firmware_claims != 0) FirmwareHolds(c.firmware_claims);
  TaviResets::Of(model()).HoldAutoRead(c.auto_read_never);
  EXPECT_EQ(gorv_reset_hw_t130lan(&hw_), c.status);
  EXPECT_EQ(WritesTo(GORV_CTRL).size(), c.reset_written ? 1u : 0u);
  // A row without a message searches for the general words "far-end loopback", and the comparison
  // below then wants them absent. For the PHY claim row both sides are false; for the interconnect
  // row the full text must be found and both are true.
  const std::string said = c.message != nullptr ? c.message : "far-end loopback";
  EXPECT_EQ(Detail().find(said) != std::string::npos, c.message != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, GorvLomResetFailureTest, testing::ValuesIn(failureCases),
                         casenames::ByName());

TEST_F(GorvLomTest, EachPortWaitsForItsOwnConfigurationDoneBit) {
  ASSERT_EQ(Start(), GORV_OK);
  // Port 0 works on a copy of hw_, so changes made through ports[0] do not reach hw_. Port 1
  // starts from a fresh record and needs its function pointers set before the calls below.
  gorv_hw ports[2] = {hw_, Record(1)};
  ASSERT_EQ(gorv_setup_init_funcs(&ports[1], true), GORV_OK);
  for (const UINT32 port : {0u, 1u}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(gorv_get_cfg_done_t130lan(&ports[port]), GORV_OK) << "both bits set at power-up";
  }
  // After a reset of port 1 with configuration never done, port 0's bit
  // still shows; port 1 times out after 100 reads.
  TaviResets::Of(model()).HoldConfigDone(true);
  // Port 1's reset bit is written straight to the card, past the driver, so nothing has polled the
  // done bits before the checks below.
  CardWrite(GORV_CTRL, GORV_CTRL_RST, 1);
  Wait(10 * kMillisecond);
  // Both bits are masked in but only port 0's is expected, which also proves that port 1's was
  // cleared by its own reset.
  EXPECT_EQ(CardRead(GORV_EEMNGCTL) & (GORV_NVM_CFG_DONE_PORT_0 | GORV_NVM_CFG_DONE_PORT_1),
            GORV_NVM_CFG_DONE_PORT_0);
  EXPECT_EQ(gorv_get_cfg_done_t130lan(&ports[0]), GORV_OK);
  MarkMessages();
  const uint64_t start = Now();
  EXPECT_EQ(gorv_get_cfg_done_t130lan(&ports[1]), GORV_ERR_NOT_COMPLETE);
  // 100 reads about 1 ms apart make 100 ms; the window of 1 ms to either side catches a changed
  // count or delay.
  EXPECT_GE(Now() - start, 99 * kMillisecond);
  EXPECT_LE(Now() - start, 101 * kMillisecond);
  EXPECT_NE(Detail().find("gorv_get_cfg_done_t130lan: MNG configuration cycle has not completed."),
            std::string::npos);
}

}  // namespace gorv_lom_reset_test

namespace gorv_lom_init_test {

using namespace gorvlomtest;

// One start state for the initialisation: what Leskar 31 says and whether the fixed bits are
// allowed.
struct InitCase {
  const char* name;
  uint16_t leskar_31;  // bits 3:2 01b: page selections need no check
  bool disable_hw_init_bits;
  // The value mdic_wa_enable must have after the initialisation.
  bool checked;
};
// Only the exact pattern 01b in bits 3:2 (0x0004) removes the page check; 00b and 11b (0x000C)
// both keep it. The last row disables the fixed bits with 01b still in place, which shows that the
// two decisions do not depend on each other.
const InitCase initCases[] = {
    {"Leskar 31 says 01b", 0x0004, false, false},
    {"Leskar 31 says 00b", 0x0000, false, true},
    {"Leskar 31 says 11b", 0x000C, false, true},
    {"fixed bits disabled", 0x0004, true, false},
};

class GorvLomInitTest : public GorvLomTest, public testing::WithParamInterface<InitCase> {};

TEST_P(GorvLomInitTest, InitialisationSetsItsBitsAndDecidesPageChecksFromLeskar31) {
  const InitCase& c = GetParam();
  hwxsim::TaviConfig config = LomCard();
  config.partner = {{.present = false}};
  ASSERT_EQ(Start(config), GORV_OK);
  // All ones beforehand make each bit that the initialisation clears visible in the checks below.
  for (const uint64_t reg : {0x3828u, 0x3928u, 0x3840u, 0x0404u, 0x0410u, 0x5F04u})
    CardWrite(reg, 0xFFFFFFFF);
  // This register starts at 0 while TCTL gets bit 28 set, so bit 28 here has to stay clear to be
  // the opposite of TCTL's.
  CardWrite(0x3940, 0);
  CardWrite(GORV_TCTL, 1u << 28);
  // The register number goes above bit 16 and the data in the low half: 31 with 0x0004 is written
  // as 0x001F0004.
  CardWrite(GORV_LSKRCTRLSTA, 31u << 16 | c.leskar_31);
  hw_.mac.disable_hw_init_bits = c.disable_hw_init_bits;
  // Preset to the opposite of the expected value, so an initialisation that never touches the
  // field fails.
  hw_.dev_spec._t130lan.mdic_wa_enable = !c.checked;
  ASSERT_EQ(gorv_init_hw_t130lan(&hw_), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._t130lan.mdic_wa_enable, c.checked);
  const bool fixed = !c.disable_hw_init_bits;
  EXPECT_EQ(Reg(0x3840), fixed ? 0x87FFFFFFu : 0xFFFFFFFFu) << "bits 30:27 cleared";
  EXPECT_EQ(Reg(0x3940), 0u) << "bit 28 the opposite of TCTL's";
  // Bits 17:16 are not preset here; the row with the fixed bits disabled expects them at 0, so in
  // the other rows they come from the initialisation.
  EXPECT_EQ(Reg(0x5008) & 0x30000u, fixed ? 0x30000u : 0u);
  // From all ones, bits 21:17 are cleared and bit 16 stays, in both registers and whether or not
  // the fixed bits are disabled.
  for (const uint64_t reg : {0x3828u, 0x3928u}) EXPECT_EQ(Reg(reg), 0xFFC1FFFFu) << std::hex << reg;
  EXPECT_NE(Reg(GORV_TCTL) & 1u << 24, 0u);
  // The field is replaced, not merged: 0x40 << 10 is 0x10000, and with the untouched bits 31:20
  // and 9:0 that gives 0xFFF103FF. The gap below works the same way in bits 9:0.
  EXPECT_EQ(Reg(0x0404), 0xFFF103FFu) << "bits 19:10 0x40";
  EXPECT_EQ(Reg(0x0410), 0xFFFFFC08u) << "gap 8";
  EXPECT_EQ(Reg(0x5F04), 0xFFEFFFFFu);
  EXPECT_NE(Leskar(GORV_LSKR_T130_REG9) & GORV_LSKR_T130_FAR_END_LOOPBACK_OFF, 0);
  EXPECT_NE(Detail().find("gorv_init_hw_t130lan: Zeroing the MTA"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, GorvLomInitTest, testing::ValuesIn(initCases), casenames::ByName());

}  // namespace gorv_lom_init_test

namespace gorv_lom_address_test {

using namespace gorvlomtest;

// Both ports read their permanent address from the EEPROM's section as the
// hardware loaded it (the second port's with bit 0 of its last byte
// flipped).
TEST_F(GorvLomTest, EachPortReadsItsAddressFromTheEeprom) {
  hwxsim::TaviConfig config = LomCard();
  config.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x20}};
  ASSERT_EQ(Start(config), GORV_OK);
  gorv_hw ports[2] = {hw_, Record(1)};
  ASSERT_EQ(gorv_setup_init_funcs(&ports[1], true), GORV_OK);
  const UINT8 last[2] = {0x20, 0x21};
  for (const UINT32 port : {0u, 1u}) {
    SCOPED_TRACE(port);
    ASSERT_EQ(gorv_read_mac_addr_t130lan(&ports[port]), GORV_OK);
    const UINT8 want[6] = {0x02, 0x1F, 0x3A, 0x00, 0x00, last[port]};
    EXPECT_EQ(std::memcmp(ports[port].mac.perm_addr, want, 6), 0);
    // The permanent address and the working one are both filled by the same read.
    EXPECT_EQ(std::memcmp(ports[port].mac.addr, want, 6), 0);
  }
}

// The statistics: the base ones, then the family's 30 in their order, each
// read once; a counted event is gone afterwards.
TEST_F(GorvLomTest, ClearingTheStatisticsReadsTheFamilysCountersAfterTheBaseOnes) {
  ASSERT_EQ(Start(), GORV_OK);
  // One event count goes on the first of the family's counters and one on a counter in the middle
  // of the list, so the clearing is checked at more than one place.
  model().Count(0, 0x405C, 3);
  model().Count(0, 0x40B4, 2);
  ClearLog();
  gorv_clear_hw_cntrs_t130lan(&hw_);
  std::vector<uint64_t> reads;
  // Only register reads by port 0's function count; other operations in the log would upset the
  // order compared below.
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
    if (op.bar == 0 && op.function == 0) reads.push_back(op.address);
  const std::vector<uint64_t> family = {
      0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
      0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
      0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120};
  // Strictly more reads than the family's 30, because the base counters come first. It also keeps
  // the iterator arithmetic below inside the vector.
  ASSERT_GT(reads.size(), family.size());
  EXPECT_EQ(std::vector<uint64_t>(reads.end() - static_cast<std::ptrdiff_t>(family.size()),
                                  reads.end()),
            family);
  // The counters are cleared by being read, so a second read must find 0.
  EXPECT_EQ(Reg(0x405C), 0u);
  EXPECT_EQ(Reg(0x40B4), 0u);
}

TEST_F(GorvLomTest, TheSerdesDeviceTellsItsLinkWithoutTheInterconnect) {
  ASSERT_EQ(Start(LomCard(kSerdes)), GORV_OK);
  UINT16 speed = 0;
  UINT16 duplex = 0;
  EXPECT_EQ(gorv_get_link_up_info_t130lan(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, GORV_FULL_DUPLEX);
  // Leskar accesses go through LSKRCTRLSTA, so an empty list shows that speed and duplex came from
  // elsewhere.
  EXPECT_TRUE(WritesTo(GORV_LSKRCTRLSTA).empty());
  EXPECT_EQ(gorv_cfg_on_link_up_t130lan(&hw_), GORV_OK);
  EXPECT_TRUE(WritesTo(GORV_LSKRCTRLSTA).empty());
}

}  // namespace gorv_lom_address_test
