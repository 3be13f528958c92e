// The family's reset and initialisation: the reset's order and the
// software flag around it, the locally administered address, the fixed
// init bits of each type, the statistics cleared last, the VLAN table that
// keeps the manageability VLAN, the LED words and the MAC address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "casenames.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_T111.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_regs.h"
#include "pcietest.h"

namespace gorv_pcie_reset_test {

using namespace gorvpcietest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class GorvPcieResetTest : public PcieTest {};

// Where a register was first written among the port's writes.
size_t FirstWrite(const std::vector<uint64_t>& writes, uint64_t offset) {
  // An offset that was never written gives the list's size, so it counts as later than every write
  // that did happen.
  return static_cast<size_t>(std::find(writes.begin(), writes.end(), offset) - writes.begin());
}

TEST_F(GorvPcieResetTest, TheT111ResetsThenProgramsItsLocallyAdministeredAddress) {
  hwxsim::TaviConfig config = SpiCard(kT111);
  config.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x11}};
  Start(config);
  ASSERT_EQ(setup_, GORV_OK);
  // This must be in the record before the reset, which programs the entry from it. The registers
  // take the bytes lowest first: 0A 00 00 00 makes 0x0000000A in the low one, and 00 42 makes
  // 0x4200 in the high one, beside the valid bit.
  const UINT8 laa[6] = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x42};
  std::copy(std::begin(laa), std::end(laa), hw_.mac.addr);
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  const std::vector<uint64_t> writes = Written();
  EXPECT_LT(FirstWrite(writes, GORV_IMC), FirstWrite(writes, GORV_CTRL));
  EXPECT_LT(FirstWrite(writes, GORV_RCTL), FirstWrite(writes, GORV_CTRL));
  EXPECT_EQ(WritesTo(GORV_EXTCNF_CTRL).size(), 0u) << "no software flag on the server parts";
  EXPECT_EQ(Reg(GORV_EECD) & (GORV_EECD_REQ | GORV_EECD_GNT), 0u);
  EXPECT_TRUE(gorv_get_laa_state_T111(&hw_));
  // Entry 14 holds the address, valid.
  EXPECT_EQ(Reg(GORV_RAL + 8 * 14), 0x0000000Au);
  EXPECT_EQ(Reg(GORV_RAH + 8 * 14), GORV_RAH_AV | 0x4200u);

  // The init keeps that entry: only 14 entries are cleared.
  ClearLog();
  EXPECT_EQ(gorv_init_hw(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_RAH + 8 * 14), GORV_RAH_AV | 0x4200u);
}

TEST_F(GorvPcieResetTest, ALocallyAdministeredAddressBeforeTheParametersProgramsNothing) {
  hwxsim::TaviConfig config = SpiCard(kT111);
  config.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x11}};
  Build(config);
  // Start is bypassed because it sets everything up at once; with false the record's entry count
  // is still zero, the state this test needs.
  hw_ = Record(0);
  ASSERT_EQ(gorv_setup_init_funcs(&hw_, false), GORV_OK);
  ASSERT_EQ(hw_.mac.rar_entry_count, 0u);
  ClearLog();
  gorv_set_laa_state_T111(&hw_, true);
  EXPECT_TRUE(gorv_get_laa_state_T111(&hw_));
  EXPECT_TRUE(Written().empty()) << "no entry to program yet";

  // The initialisation then keeps the last entry for it.
  ASSERT_EQ(gorv_init_mac_params(&hw_), GORV_OK);
  ClearLog();
  gorv_set_laa_state_T111(&hw_, true);
  EXPECT_EQ(WritesTo(GORV_RAH + 8 * 14).size(), 1u);
}

TEST_F(GorvPcieResetTest, TheOtherTypesHaveNoLocallyAdministeredAddress) {
  Start(SpiCard(kT112));
  ASSERT_EQ(setup_, GORV_OK);
  gorv_set_laa_state_T111(&hw_, true);
  EXPECT_FALSE(gorv_get_laa_state_T111(&hw_));
  EXPECT_TRUE(Written().empty());
}

TEST_F(GorvPcieResetTest, AClientPartResetsUnderItsSoftwareFlagAndReloadsItsFlash) {
  Start(FlashCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  const uint64_t start = Now();
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  EXPECT_GE(Now() - start, 35 * kMillisecond) << "10 ms before, 25 ms after";
  const std::vector<uint64_t> writes = Written();
  const size_t ctrl = FirstWrite(writes, GORV_CTRL);
  const std::vector<uint32_t> flag = WritesTo(GORV_EXTCNF_CTRL);
  // Exactly two writes are expected, the claim and the release, so a repeated claim or a second
  // release would fail here.
  ASSERT_EQ(flag.size(), 2u);
  EXPECT_EQ(flag[0] & GORV_EXTCNF_CTRL_SWFLAG, GORV_EXTCNF_CTRL_SWFLAG);
  EXPECT_EQ(flag[1] & GORV_EXTCNF_CTRL_SWFLAG, 0u);
  EXPECT_LT(FirstWrite(writes, GORV_EXTCNF_CTRL), ctrl);
  // The reverse search's base() is one past the last flag write. With CTRL at index 5, a last flag
  // write at 4 gives 5 and fails, while one at 6 gives 7 and passes.
  EXPECT_GT(std::find(writes.rbegin(), writes.rend(), GORV_EXTCNF_CTRL).base() - writes.begin(),
            static_cast<std::ptrdiff_t>(ctrl))
      << "the flag is given back after the reset";
  EXPECT_EQ(WritesTo(GORV_CTRL_EXT).back() & GORV_CTRL_EXT_EE_RST, GORV_CTRL_EXT_EE_RST);
}

TEST_F(GorvPcieResetTest, AnAutomaticReadThatNeverEndsIsTheResult) {
  Start(SpiCard(kT111Serdes));
  ASSERT_EQ(setup_, GORV_OK);
  // Set to something other than down, so that the last check shows the reset itself brought the
  // state down.
  hw_.mac.serdes_link_state = gorv_serdes_link_forced_up;
  model().HoldAutoRead(true);
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_ERR_NOT_COMPLETE);
  // The second reset runs on the same record, so one that timed out must leave nothing behind that
  // stops the next.
  model().HoldAutoRead(false);
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  EXPECT_EQ(hw_.mac.serdes_link_state, gorv_serdes_link_down);
}

TEST_F(GorvPcieResetTest, AFailedAlternateAddressCheckIsReturnedAfterTheReset) {
  Start(SpiCard(kT111));
  ASSERT_EQ(setup_, GORV_OK);
  model().FailReadsAt(GORV_NVM_ALT_MAC_ADDR_PTR);
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_ERR_NVM);
  EXPECT_EQ(WritesTo(GORV_CTRL).size(), 1u) << "the reset was issued";
  EXPECT_FALSE(gorv_get_laa_state_T111(&hw_));
  EXPECT_EQ(gorv_read_mac_addr(&hw_), GORV_ERR_NVM) << "the address read checks it first";
}

// What one type's registers hold after the init. The TARC and numbered-register fields are
// compared whole, ctrl_ext_set and ctrl_ext_clear are masks of bits to find set and clear, and gcr
// covers just its two bits.
struct BitsCase {
  const char* name;
  UINT16 device;
  UINT32 tarc0;
  UINT32 tarc1;
  UINT32 ctrl_ext_set;
  UINT32 ctrl_ext_clear;
  UINT32 reg1100;
  UINT32 reg5008;
  UINT32 gcr;  // bits 22 and 27
  UINT32 reg5b64;
};
// Makes gtest print a failing case by its name rather than its bytes.
void PrintTo(const BitsCase& c, std::ostream* out) { *out << c.name; }
using GorvPcieBitsTest = PcieCaseTest<BitsCase>;

TEST_P(GorvPcieBitsTest, TheInitSetsEachTypesFixedBits) {
  const BitsCase& c = GetParam();
  Start(SpiCard(c.device));
  ASSERT_EQ(setup_, GORV_OK);
  // All ones make the bits that the init clears stand out, as whatever is missing afterwards was
  // cleared by it.
  for (const uint64_t reg : {GORV_TARC0, GORV_TARC1}) CardWrite(reg, 0xFFFFFFFF);
  // Both bits start set, so a type that must clear one of them has something to clear.
  CardWrite(GORV_CTRL_EXT, GORV_CTRL_EXT_BIT19 | GORV_CTRL_EXT_BIT23_T111);
  CardWrite(GORV_TCTL, GORV_TCTL_BIT28);
  gorv_initialize_hw_bits_T111(&hw_);
  EXPECT_EQ(Reg(GORV_TXDCTL) & GORV_TXDCTL_BIT22, GORV_TXDCTL_BIT22);
  EXPECT_EQ(Reg(GORV_TXDCTL1) & GORV_TXDCTL_BIT22, GORV_TXDCTL_BIT22);
  EXPECT_EQ(Reg(GORV_TARC0), c.tarc0);
  EXPECT_EQ(Reg(GORV_TARC1), c.tarc1);
  const UINT32 ctrl_ext = Reg(GORV_CTRL_EXT);
  EXPECT_EQ(ctrl_ext & c.ctrl_ext_set, c.ctrl_ext_set);
  EXPECT_EQ(ctrl_ext & c.ctrl_ext_clear, 0u);
  EXPECT_EQ(Reg(GORV_REG_1100_T111), c.reg1100);
  EXPECT_EQ(Reg(GORV_REG_5008_T111), c.reg5008);
  EXPECT_EQ(Reg(GORV_GCR) & (GORV_GCR_BIT22 | GORV_GCR_BIT27), c.gcr);
  EXPECT_EQ(Reg(GORV_REG_5B64_T114), c.reg5b64);

  // Switched off, nothing is written.
  ClearLog();
  hw_.mac.disable_hw_init_bits = true;
  gorv_initialize_hw_bits_T111(&hw_);
  EXPECT_TRUE(Written().empty());
}

constexpr UINT32 kAll = 0xFFFFFFFF;
// Bits 27 to 30 go, which leaves 0x87FFFFFF.
constexpr UINT32 kTarc0Cleared = kAll & ~(0xFu << 27);
// TARC1 loses bits 28 to 30 on the T111 and T112, giving 0x8FFFFFFF, and keeps all its bits on the
// T113 and T114.
INSTANTIATE_TEST_SUITE_P(
    Types, GorvPcieBitsTest,
    ::testing::Values(
        // TCTL bit 28 set: TARC1 bit 28 cleared.
        BitsCase{"T111", kT111, kTarc0Cleared, kAll & ~(0x3u << 29) & ~(1u << 28), 0,
                 GORV_CTRL_EXT_BIT19, 1, 0x30000, 0, 0},
        BitsCase{"T112", kT112, kTarc0Cleared, kAll & ~(0x3u << 29) & ~(1u << 28), 0,
                 GORV_CTRL_EXT_BIT19, 0, 0x30000, 0, 0},
        BitsCase{"T113", kT113, kTarc0Cleared, kAll, GORV_CTRL_EXT_BIT22_T111,
                 GORV_CTRL_EXT_BIT23_T111, 0, 0x30000, 0, 0},
        BitsCase{"T114", kT114, kTarc0Cleared, kAll, GORV_CTRL_EXT_BIT22_T111,
                 GORV_CTRL_EXT_BIT23_T111, 0, 0, GORV_GCR_BIT22, 1}),
    casenames::ByName());

TEST_F(GorvPcieResetTest, TheInitClearsTheStatisticsLastAfterTheLinkSetUp) {
  Start(SpiCard(kT111));
  ASSERT_EQ(setup_, GORV_OK);
  EXPECT_EQ(gorv_init_hw(&hw_), GORV_OK);
  std::vector<uint64_t> reads;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
    if (op.bar == 0 && op.function == 0) reads.push_back(op.address);
  ASSERT_GE(reads.size(), GORV_T111_STATISTICS.size());
  // The window is the tail of the read log, as long as the statistics list, and order counts: one
  // more read after the statistics would shift it and fail the test.
  EXPECT_THAT(std::vector<uint64_t>(reads.end() - GORV_T111_STATISTICS.size(), reads.end()),
              ElementsAreArray(GORV_T111_STATISTICS));
  const std::vector<uint64_t> writes = Written();
  EXPECT_EQ(writes.back(), GORV_TXDCTL1) << "no write after the queues' set-up";
  // The clear mask picks the whole field out, so this also fails if a bit of it that should be off
  // was left on.
  EXPECT_EQ(Reg(GORV_TXDCTL) & GORV_TXDCTL_INIT_CLEAR_T111, GORV_TXDCTL_INIT_SET_T111);
  EXPECT_EQ(Reg(GORV_TXDCTL1) & GORV_TXDCTL_INIT_CLEAR_T111, GORV_TXDCTL_INIT_SET_T111);
}

TEST_F(GorvPcieResetTest, TheVlanTableOfAClientPartKeepsTheCookiesVlan) {
  struct Case {
    UINT16 device;
    UINT16 vlan;
    UINT32 entry;  // the entry that keeps a bit
    UINT32 bit;
  };
  // The entry is the VLAN's upper bits and the bit its lower five: 0x123 is 291, so 291 / 32 gives
  // entry 9 and the remainder is bit 3. 0xFFF lands in the last bit of entry 127. With VLAN 0 no
  // bit is kept and the whole table ends up empty.
  const Case cases[] = {{kT114, 0x123, 9, 1u << 3}, {kT113, 0xFFF, 127, 1u << 31},
                        {kT114, 0, 0, 0}};
  Start(SpiCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vlan);
    // Filled with ones so that an entry left unwritten shows, and so that the kept entry must be
    // narrowed to one bit.
    for (UINT32 i = 0; i < GORV_VLAN_FILTER_TBL_SIZE; ++i) CardWrite(GORV_VFTA + 4 * i, kAll);
    hw_.mac.type = c.device == kT113 ? gorv_T113 : gorv_T114;
    hw_.mng_cookie.vlan_id = c.vlan;
    ClearLog();
    gorv_clear_vfta_T111(&hw_);
    EXPECT_EQ(WritesTo(GORV_VFTA).size(), 1u);
    for (UINT32 i = 0; i < GORV_VLAN_FILTER_TBL_SIZE; ++i)
      EXPECT_EQ(Reg(GORV_VFTA + 4 * i), i == c.entry ? c.bit : 0u) << i;
  }
  // The server parts keep nothing.
  hw_.mac.type = gorv_T111;
  hw_.mng_cookie.vlan_id = 0x123;
  gorv_clear_vfta_T111(&hw_);
  EXPECT_EQ(Reg(GORV_VFTA + 4 * 9), 0u);
}

TEST_F(GorvPcieResetTest, TheLedWordIsReplacedByEachTypesDefault) {
  struct Case {
    gorv_mac_type type;
    UINT16 word;
    bool unreadable;
    UINT16 led;
  };
  // The columns are the type, the stored word, whether its read fails, and the word expected.
  // 0x0000 on the T111 and 0xFFFF on the T112 both give 0x8911, while the T113 keeps 0x0000 and
  // replaces 0xF746 by 0x1811. A failed read still returns success, with 0xFFFF on the T113 and
  // 0x8911 on the T111.
  const Case cases[] = {
      {gorv_T113, 0xF746, false, 0x1811}, {gorv_T113, 0x0000, false, 0x0000},
      {gorv_T114, 0x1234, false, 0x1234}, {gorv_T113, 0x1234, true, 0xFFFF},
      {gorv_T111, 0x0000, false, 0x8911}, {gorv_T112, 0xFFFF, false, 0x8911},
      {gorv_T111, 0xF746, false, 0xF746}, {gorv_T111, 0x1234, true, 0x8911},
  };
  Start(SpiCard(kT111));
  ASSERT_EQ(setup_, GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    UINT16 word = c.word;
    // The previous turn left its own type here; the write is done as the T111 that the card is.
    hw_.mac.type = gorv_T111;
    ASSERT_EQ(gorv_write_nvm(&hw_, GORV_NVM_ID_LED_SETTINGS, 1, &word), GORV_OK);
    hw_.mac.type = c.type;
    // An empty optional lifts the failure that an earlier case set, so it does not carry over.
    model().FailReadsAt(c.unreadable ? std::optional<uint32_t>(GORV_NVM_ID_LED_SETTINGS)
                                     : std::nullopt);
    UINT16 led = 0;
    EXPECT_EQ(gorv_valid_led_default_T111(&hw_, &led), GORV_OK);
    EXPECT_EQ(led, c.led);
  }
}

}  // namespace gorv_pcie_reset_test
