// PHY register access on the simulated PHYs: the MDIC transaction and its
// failures, each paged path's page writes, addresses and the register it
// reaches, the semaphore on every path, the wake-up page, I2C, Leskar,
// mPHY, EMI, identification, the address scan and the reset-block check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "gorvphytest.h"
#include "hwxsim/tavii2c.h"
#include "hwxsim/taviserdes.h"
#include "module0/gorv_binding.h"

namespace gorvphytest {
namespace {

// The simulated PHYs answer with the identifiers the code knows.
static_assert(hwxsim::taviphy::kPhq == PHY_ID_PHQ);
// These comparisons are made at compile time, so a simulated PHY that drifts from the driver's
// constants stops the build instead of failing identification in many tests.
static_assert(hwxsim::taviphy::kPhq2 == PHY_ID_PHQ_2);
static_assert(hwxsim::taviphy::kPhq2 == HWX_MAKER_GIGABIT_PHY_ID);
static_assert(hwxsim::taviphy::kPhq3 == PHY_ID_PHQ_3);
static_assert(hwxsim::taviphy::kZq == PHY_ID_ZQ);
static_assert(hwxsim::taviphy::kT142 == PHY_ID_T142);
// Array equality goes element by element, so the order of the four identifiers has to match as
// well as their values.
static_assert(hwxsim::taviphy::kT146 ==
              std::array<uint32_t, 4>{PHY_ID_T146_1, PHY_ID_T146_2, PHY_ID_T146_3, PHY_ID_T146_4});
static_assert(hwxsim::taviphy::kT145 ==
              std::array<uint32_t, 4>{PHY_ID_T145_1, PHY_ID_T145_2, PHY_ID_T145_3, PHY_ID_T145_4});
static_assert(hwxsim::taviphy::kT147 == PHY_ID_T147);
static_assert(hwxsim::taviphy::kT148 == PHY_ID_T148);
static_assert(hwxsim::taviphy::kT123 == PHY_ID_T123);
static_assert(hwxsim::taviphy::kT126 == PHY_ID_T126);

// One MDIC transaction is ready on the first poll, 50 us after the command.
constexpr uint64_t kMdicPoll = 50000;

using AccessTest = GorvPhyTest;

TEST_F(AccessTest, MdicReadsAndWritesThePhyAtItsAddress) {
  SetUp(Card(kT111));
  ASSERT_EQ(gorv_write_phy_reg_mdic(&hw_, 4, 0x0DE1), GORV_OK);
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_phy_reg_mdic(&hw_, 4, &data), GORV_OK);
  EXPECT_EQ(data, 0x0DE1);
  EXPECT_EQ(PhyGet(4), 0x0DE1);
  // Address 1 is the one SetUp stores in phy.addr. R carries no data, because Transactions records
  // 0 for a read command.
  EXPECT_EQ(Transactions(), (std::vector<Mdio>{W(1, 4, 0x0DE1), R(1, 4)}));
}

// The reads of MDIC since the log was last cleared.
size_t MdicReads(hwxsim::Machine& machine) {
  size_t reads = 0;
  // Unlike WritesTo, this does not filter by BAR or function, so it suits tests where a single
  // port is active.
  for (const hwxsim::Operation& op : machine.log().Select(hwxsim::OperationKind("mmio-read")))
    reads += op.address == GORV_MDIC ? 1 : 0;
  return reads;
}

// A failing MDIC: never ready (1,920 polls) or the error bit (one poll).
class MdicFailureTest : public GorvPhyTest, public testing::WithParamInterface<bool> {};

TEST_P(MdicFailureTest, AnswersMinusTwo) {
  const bool stuck = GetParam();
  // A stuck MDIC is polled until the driver's limit, while the error bit ends the loop at the
  // first poll that sees it.
  const size_t mdic_reads = stuck ? 1920 : 1;
  SetUp(Card(kT111));
  if (stuck)
    model().phys().SetMdicStuck(0, true);
  else
    model().phys().SetMdicError(0, true);
  // A marker value: a failed read must leave the caller's variable as it was.
  UINT16 data = 0x5555;
  EXPECT_EQ(gorv_read_phy_reg_mdic(&hw_, 4, &data), GORV_ERR_PHY);
  EXPECT_EQ(data, 0x5555);
  EXPECT_EQ(MdicReads(machine_), mdic_reads);
  // Without clearing, the reads of the first call would be counted again, and the stuck case would
  // give 3,840 instead of 1,920.
  ClearLog();
  EXPECT_EQ(gorv_write_phy_reg_mdic(&hw_, 4, 7), GORV_ERR_PHY);
  EXPECT_EQ(MdicReads(machine_), mdic_reads);
}

INSTANTIATE_TEST_SUITE_P(StuckOrError, MdicFailureTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Stuck" : "Error"; });

TEST_F(AccessTest, MdicEchoOfAnotherRegisterAnswersMinusTwo) {
  SetUp(Card(kT111));
  // Another agent's command for register 5 lands inside our poll: ready
  // comes, but with the register it asked for.
  const auto other = [this] {
    // The same kind of command the driver writes, for the same PHY address 1, but for register 5
    // where the driver asks for 4.
    CardWrite(GORV_MDIC, GORV_MDIC_OP_READ | 1u << GORV_MDIC_PHY_SHIFT | 5u << GORV_MDIC_REG_SHIFT);
  };
  // 1,000 ns falls after the driver's own command and well before its first poll at 50,000 ns, so
  // the poll sees the foreign command's result.
  machine_.clock().ScheduleAfter(1000, other);
  UINT16 data = 0x5555;
  EXPECT_EQ(gorv_read_phy_reg_mdic(&hw_, 4, &data), GORV_ERR_PHY);
  EXPECT_EQ(data, 0x5555);
  // A scheduled event runs once, so it is set again for the write.
  machine_.clock().ScheduleAfter(1000, other);
  EXPECT_EQ(gorv_write_phy_reg_mdic(&hw_, 4, 7), GORV_ERR_PHY);
  // The foreign command replaced the write in MDIC before it was carried out, so 7 never reached
  // register 4.
  EXPECT_NE(PhyGet(4), 7);
}

TEST_F(AccessTest, RegisterAboveThirtyOneIsRefusedBeforeMdicIsWritten) {
  SetUp(Card(kT111));
  UINT16 data = 0;
  // Masked to five bits, 32, 33 and 0x40 would turn into registers 0, 1 and 0, and the wrong
  // register would be read or overwritten. Refusing them keeps that from happening.
  EXPECT_EQ(gorv_read_phy_reg_mdic(&hw_, 32, &data), GORV_ERR_PHY);
  EXPECT_EQ(gorv_write_phy_reg_mdic(&hw_, 33, 0xFFFF), GORV_ERR_PHY);
  // The T123 pair passes its offset unmasked: refused the same way.
  EXPECT_EQ(gorv_write_phy_reg_T123(&hw_, 0x40, 0xFFFF), GORV_ERR_PHY);
  // Covers all three refused calls, and must come before the read of register 31, which is valid
  // and does write MDIC.
  EXPECT_TRUE(WritesTo(GORV_MDIC).empty());
  EXPECT_EQ(gorv_read_phy_reg_mdic(&hw_, 31, &data), GORV_OK);
}

// How long one MDIC read takes on a device of a PCI revision.
struct MdicTiming {
  // The expected time is the single 50 us poll plus whatever extra wait the device needs.
  UINT16 device;
  UINT8 revision;
  uint64_t nanoseconds;
};

class MdicTimingTest : public GorvPhyTest, public testing::WithParamInterface<MdicTiming> {};

TEST_P(MdicTimingTest, WaitsOnTheEarlyT145AndAfterEachVnq7Transaction) {
  const MdicTiming& c = GetParam();
  hwxsim::TaviConfig config = Card(c.device);
  config.revision = c.revision;
  SetUp(config);
  // Taken after SetUp, which has already run MDIC transactions of its own and so moved the
  // simulated clock.
  const uint64_t start = Now();
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_phy_reg_mdic(&hw_, 2, &data), GORV_OK);
  // The register accesses take a little time of their own.
  EXPECT_GE(Now() - start, c.nanoseconds);
  // The 10,000 ns of slack is less than one poll of 50,000 ns, so an extra poll fails the test.
  // For kVnq revision 2 the window is 10,050,000 to 10,060,000 ns.
  EXPECT_LT(Now() - start, c.nanoseconds + 10000);
}

// kVnq appears with revisions 2 and 3 to pin the border: the 10 ms wait applies to the first and
// not to the second.
INSTANTIATE_TEST_SUITE_P(Devices, MdicTimingTest,
                         testing::Values(MdicTiming{kVnq, 2, 10000000 + kMdicPoll},
                                         MdicTiming{kVnq, 3, kMdicPoll},
                                         MdicTiming{kVnq7, 0, kMdicPoll + 100000},
                                         MdicTiming{kJsh4, 0, kMdicPoll}),
                         [](const auto& info) {
                           // The revision is part of the name because kVnq occurs twice and
                           // googletest demands unique names.
                           return casenames::Hex("Device", info.param.device) + "Rev" +
                                  std::to_string(info.param.revision);
                         });

// A paged path: its pair, the card it runs on, and per offset the MDIC
// commands of a write of 0x1234 and the page and register it lands in.
struct PagedCase {
  std::string name;
  UINT16 device;
  // 0 keeps the PHY the simulated device has by default, as Card does.
  uint32_t identifier;
  GORV_STATUS (*read)(gorv_hw*, UINT32, UINT16*);
  GORV_STATUS (*write)(gorv_hw*, UINT32, UINT16);
  UINT32 offset;
  // Every expected command in order, page selection included, so a needless page write fails as
  // much as a missing one.
  std::vector<Mdio> commands;
  // Where PhyGet looks for the value. It can differ from the page in the offset: several rows use
  // page 768 and land in page 0.
  uint16_t page;
  uint16_t reg;
};

// Power down among its bits, for the T146's guard.
constexpr UINT16 kData = 0x1940;
// Packs a page and register into a driver offset: register bits 4:0 at the bottom, the page from
// bit 5, the remaining register bits from bit 21. Paged(2, 20) is 0x54, and Paged(800, 0x41) is
// 0x406401, with 1 at the bottom, 800 << 5 in the middle and 2 at bit 21. A page must fit in 16
// bits or it runs into the upper register bits.
constexpr UINT32 Paged(UINT32 page, UINT32 reg) {
  return (reg & 0x1F) | page << 5 | (reg >> 5) << 21;
}

// The rows sit on the borders of each path's rules. phq selects a page only above register 15 and
// writes the offset itself to register 31, 84 for page 2 register 20. zq uses PHY address 2 for
// low pages, with the page in register 22, but address 1 for registers from 25 and pages from 768.
// xj selects through register 31 at address 1 even when the data goes to address 2. The two T146
// rows differ only in revision: with revision 1, setting power down first sends two extra writes,
// with 67 & 0x3F, or 3, as the first value.
const std::vector<PagedCase> kPagedCases = {
      {"phq 15", kT102, 0, gorv_read_phy_reg_phq, gorv_write_phy_reg_phq, 15, {W(1, 15, kData)}, 0, 15},
      {"phq 16", kT102, 0, gorv_read_phy_reg_phq, gorv_write_phy_reg_phq, 16,
       {W(1, 31, 16), W(1, 16, kData)}, 0, 16},
      {"phq page 2", kT102, 0, gorv_read_phy_reg_phq, gorv_write_phy_reg_phq, Paged(2, 20),
       {W(1, 31, 2 << 5 | 20), W(1, 20, kData)}, 2, 20},
      {"m88", kT113, 0, gorv_read_phy_reg_m88, gorv_write_phy_reg_m88, 0x20 | 18, {W(1, 18, kData)}, 0, 18},
      {"T123", kT123, 0, gorv_read_phy_reg_T123, gorv_write_phy_reg_T123, 18, {W(1, 18, kData)}, 0, 18},
      {"t151", kT126, 0, gorv_read_phy_reg_t151, gorv_write_phy_reg_t151, 0x70015,
       {W(1, 22, 7), W(1, 21, kData)}, 7, 21},
      {"zq 25", kJsh5, 0, gorv_read_phy_reg_zq, gorv_write_phy_reg_zq, 25,
       {W(1, 31, 0), W(1, 25, kData)}, 0, 25},
      {"zq 4", kJsh5, 0, gorv_read_phy_reg_zq, gorv_write_phy_reg_zq, 4, {W(2, 4, kData)}, 0, 4},
      {"zq 20", kJsh5, 0, gorv_read_phy_reg_zq, gorv_write_phy_reg_zq, 20,
       {W(2, 22, 0), W(2, 20, kData)}, 0, 20},
      {"zq page 2", kJsh5, 0, gorv_read_phy_reg_zq, gorv_write_phy_reg_zq, Paged(2, 20),
       {W(2, 22, 2), W(2, 20, kData)}, 2, 20},
      {"zq page 770", kJsh5, 0, gorv_read_phy_reg_zq, gorv_write_phy_reg_zq, Paged(770, 20),
       {W(1, 31, 770 << 5), W(1, 20, kData)}, 770, 20},
      {"zq page 768", kJsh5, 0, gorv_read_phy_reg_zq, gorv_write_phy_reg_zq, Paged(768, 4),
       {W(1, 31, 768 << 5), W(1, 4, kData)}, 0, 4},
      {"zq2 page 770", kT114, 0, gorv_read_phy_reg_zq2, gorv_write_phy_reg_zq2, Paged(770, 20),
       {W(1, 22, 770), W(1, 20, kData)}, 770, 20},
      {"zq2 4", kT114, 0, gorv_read_phy_reg_zq2, gorv_write_phy_reg_zq2, 4, {W(1, 4, kData)}, 0, 4},
      {"xj 20", kVnq, 0, gorv_read_phy_reg_xj, gorv_write_phy_reg_xj, 20,
       {W(1, 31, 0), W(2, 20, kData)}, 0, 20},
      {"xj page 768 as 0", kVnq, 0, gorv_read_phy_reg_xj, gorv_write_phy_reg_xj, Paged(768, 20),
       {W(1, 31, 0), W(1, 20, kData)}, 0, 20},
      {"xj page 770 register 15", kVnq, 0, gorv_read_phy_reg_xj, gorv_write_phy_reg_xj,
       Paged(770, 15), {W(1, 15, kData)}, 0, 15},
      {"xj page 770", kVnq, 0, gorv_read_phy_reg_xj, gorv_write_phy_reg_xj, Paged(770, 20),
       {W(1, 31, 770 << 5), W(1, 20, kData)}, 770, 20},
      {"xj T146 power down", kVnq, PHY_ID_T146_1 | 1, gorv_read_phy_reg_xj,
       gorv_write_phy_reg_xj, 0, {W(2, 29, 67 & 0x3F), W(2, 30, 0x7EFF), W(2, 0, kData)}, 0, 0},
      {"xj T146 revision 0", kVnq, PHY_ID_T146_1, gorv_read_phy_reg_xj, gorv_write_phy_reg_xj, 0,
       {W(2, 0, kData)}, 0, 0},
};

class PagedPathTest : public GorvPhyTest, public testing::WithParamInterface<PagedCase> {};

TEST_P(PagedPathTest, WritesItsPagesAndReachesTheRegister) {
  const PagedCase& c = GetParam();
  SetUp(Card(c.device, c.identifier));
  // The pair is put in the slots as well, so that an access made through phy.ops follows the same
  // path as the direct call.
  Use(c.read, c.write);
  ASSERT_EQ(c.write(&hw_, c.offset, kData), GORV_OK);
  // Compared before the read back, which adds commands of its own to the log.
  EXPECT_EQ(Transactions(), c.commands);
  EXPECT_EQ(PhyGet(c.reg, c.page), kData);
  // One hold spans the page selection and the data. With two, another agent could change the page
  // in between and the data would land elsewhere.
  EXPECT_EQ(semaphore.taken, 1);
  EXPECT_EQ(semaphore.given, 1);
  UINT16 read = 0;
  ASSERT_EQ(c.read(&hw_, c.offset, &read), GORV_OK);
  EXPECT_EQ(read, kData);
  // The counter runs on from the write: one release there and one for the read.
  EXPECT_EQ(semaphore.given, 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, PagedPathTest, testing::ValuesIn(kPagedCases),
                         [](const testing::TestParamInfo<PagedCase>& info) {
                           std::string name = info.param.name;
                           // googletest takes only letters, digits and underscores in a parameter
                           // name, so the spaces have to go.
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(AccessTest, XjDebugPagesGoThroughTheDebugPorts) {
  SetUp(Card(kVnq));
  Use(gorv_read_phy_reg_xj, gorv_write_phy_reg_xj);
  ASSERT_EQ(gorv_write_phy_reg_xj(&hw_, Paged(5, 3), 0xABCD), GORV_OK);
  // Paged(5, 3) is 0xA3, and its low six bits, 0x23, go to register 16 as the address. The data
  // then passes through register 17. Both are at PHY address 2, and no page is selected.
  EXPECT_EQ(Transactions(), (std::vector<Mdio>{W(2, 16, Paged(5, 3) & 0x3F), W(2, 17, 0xABCD)}));
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_phy_reg_xj_locked(&hw_, Paged(5, 3), &data), GORV_OK);
  EXPECT_EQ(data, 0xABCD);
  // The one acquire comes from the write; the locked read adds none, as its caller is expected to
  // hold the semaphore.
  EXPECT_EQ(semaphore.taken, 1);
}

TEST_F(AccessTest, LockedAndPageVariantsLeaveTheSemaphoreAlone) {
  SetUp(Card(kVnq));
  UINT16 data = 0;
  EXPECT_EQ(gorv_write_phy_reg_phq_locked(&hw_, 16, 1), GORV_OK);
  EXPECT_EQ(gorv_read_phy_reg_phq_locked(&hw_, 16, &data), GORV_OK);
  EXPECT_EQ(gorv_write_phy_reg_xj_locked(&hw_, 4, 1), GORV_OK);
  ClearLog();
  // The page is taken as selected: no page write.
  EXPECT_EQ(gorv_write_phy_reg_xj_page(&hw_, Paged(770, 20), 0x77), GORV_OK);
  // The page in the offset has no effect on what is sent, so a caller must have selected page 770
  // beforehand.
  EXPECT_EQ(Transactions(), (std::vector<Mdio>{W(1, 20, 0x77)}));
  EXPECT_EQ(gorv_read_phy_reg_xj_page(&hw_, Paged(770, 20), &data), GORV_OK);
  // The counters were last reset in SetUp, so these two checks cover every call in the test, those
  // before ClearLog included.
  EXPECT_EQ(semaphore.taken, 0);
  EXPECT_EQ(semaphore.given, 0);
}

// Every semaphore-taking path, for the failure tests.
struct Path {
  std::string name;
  GORV_STATUS (*write)(gorv_hw*, UINT32, UINT16);
  // True if the path answers GORV_OK and does nothing when the acquire slot is nullptr.
  // EmptyAcquireMakesPhqM88AndLeskarNoOps leaves out the paths marked false.
  bool empty_acquire_no_op;
};
// Each path is called with register 20 and value 1, so a path added here must accept that offset.
const std::vector<Path> kPaths = {
    {"phq", gorv_write_phy_reg_phq, true},   {"m88", gorv_write_phy_reg_m88, true},
    {"T123", gorv_write_phy_reg_T123, false}, {"t151", gorv_write_phy_reg_t151, false},
    {"zq", gorv_write_phy_reg_zq, false},     {"zq2", gorv_write_phy_reg_zq2, false},
    {"xj", gorv_write_phy_reg_xj, false},     {"leskar", gorv_write_lskr_reg_generic, true},
};

TEST_F(AccessTest, SemaphoreIsGivenBackWhenTheTransactionFails) {
  SetUp(Card(kJsh4));
  model().phys().SetMdicError(0, true);
  for (const Path& path : kPaths) {
    if (path.name == "leskar") continue;  // no handshake that can fail
    SCOPED_TRACE(path.name);
    // Reset for each path, so that counts from one path do not hide a missing release in the next.
    semaphore = {};
    EXPECT_EQ(path.write(&hw_, 20, 1), GORV_ERR_PHY);
    EXPECT_EQ(semaphore.taken, 1);
    // Taken once and given back once even on error; a path that returned early would keep the
    // semaphore and block the next user.
    EXPECT_EQ(semaphore.given, 1);
  }
}

TEST_F(AccessTest, FailedAcquireIsAnsweredWithNothingWritten) {
  SetUp(Card(kJsh4));
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    // The counters start at zero again and only the answer changes, so AcquireCounted refuses each
    // path in turn.
    semaphore = {.answer = GORV_ERR_SWFW_SYNC};
    EXPECT_EQ(path.write(&hw_, 20, 1), GORV_ERR_SWFW_SYNC);
    // A semaphore that was not obtained must not be released, since the holder may be somebody
    // else.
    EXPECT_EQ(semaphore.given, 0);
  }
  // Checked once after the loop, so it speaks for all the paths. Leskar has a register of its own
  // and needs the second check.
  EXPECT_TRUE(WritesTo(GORV_MDIC).empty());
  EXPECT_TRUE(WritesTo(GORV_LSKRCTRLSTA).empty());
}

TEST_F(AccessTest, EmptyAcquireMakesPhqM88AndLeskarNoOps) {
  SetUp(Card(kJsh4));
  hw_.phy.ops.acquire = nullptr;
  for (const Path& path : kPaths) {
    if (!path.empty_acquire_no_op) continue;
    SCOPED_TRACE(path.name);
    EXPECT_EQ(path.write(&hw_, 20, 1), GORV_OK);
  }
  UINT16 data = 0x5A5A;
  EXPECT_EQ(gorv_read_phy_reg_phq(&hw_, 2, &data), GORV_OK);
  EXPECT_EQ(gorv_read_lskr_reg(&hw_, 2, &data), GORV_OK);
  // Both reads answered GORV_OK, yet the variable still has its marker. With an empty acquire slot
  // the status alone does not tell a caller that data was read.
  EXPECT_EQ(data, 0x5A5A);
  EXPECT_TRUE(WritesTo(GORV_MDIC).empty());
  EXPECT_TRUE(WritesTo(GORV_LSKRCTRLSTA).empty());
  EXPECT_EQ(semaphore.given, 0);
}

TEST_F(AccessTest, WakeUpAccessEnablesAddressesTransfersAndDisables) {
  SetUp(Card(kJsh4));
  const uint16_t port_control = 0x0031;  // host wake-up bits set, access off
  PhySet(17, port_control, 769);
  // 0x41 does not fit in the five low register bits, so this also checks that the upper bits are
  // put together again: the whole 0x41 must appear as the address written to register 17.
  const UINT32 offset = Paged(800, 0x41);
  UINT16 value = 0x2468;
  ASSERT_EQ(gorv_access_phy_wakeup_reg_zq(&hw_, offset, &value, false, false), GORV_OK);
  // Page 769 is selected and register 17 read and saved. 0x0031 then becomes 0x0005: bits 4 and 5
  // are cleared and bit 2, the access enable, is set. On page 800 register 17 takes the address
  // and 18 the data. Finally page 769 is selected again and the saved value put back.
  EXPECT_EQ(Transactions(),
            (std::vector<Mdio>{W(1, 31, 769 << 5), R(1, 17), W(1, 17, 0x0005), W(1, 31, 800 << 5),
                               W(1, 17, 0x41), W(1, 18, value), W(1, 31, 769 << 5),
                               W(1, 17, port_control)}));
  // The old value is back whole, the host wake-up bits included, because the disable writes what
  // the enable saved.
  EXPECT_EQ(PhyGet(17, 769), port_control);
  UINT16 data = 0;
  ASSERT_EQ(gorv_access_phy_wakeup_reg_zq(&hw_, offset, &data, true, false), GORV_OK);
  EXPECT_EQ(data, value);
  // The zq pair reaches a wake-up register through page 800.
  ASSERT_EQ(gorv_write_phy_reg_zq(&hw_, Paged(800, 3), 0x1357), GORV_OK);
  ASSERT_EQ(gorv_access_phy_wakeup_reg_zq(&hw_, Paged(800, 3), &data, true, false), GORV_OK);
  EXPECT_EQ(data, 0x1357);
}

TEST_F(AccessTest, WakeUpDataFailureLeavesAccessEnabled) {
  SetUp(Card(kJsh4));
  // Five transactions (enable and the address) succeed; the data one fails.
  machine_.clock().ScheduleAfter(5 * kMdicPoll + 1000,
                                 [this] { model().phys().SetMdicError(0, true); });
  UINT16 data = 0;
  EXPECT_EQ(gorv_access_phy_wakeup_reg_zq(&hw_, Paged(800, 3), &data, true, false), GORV_ERR_PHY);
  // The sixth transaction is the failing one and the last: nothing is tried again and no disabling
  // write follows. The error was timed at 251,000 ns, just after five transactions of 50,000 ns.
  EXPECT_EQ(Transactions().size(), 6u);
  // Bit 2 is the access enable seen in the test above. After such a failure a caller has to reckon
  // with it still being set.
  EXPECT_NE(PhyGet(17, 769) & 0x4, 0);
}

TEST_F(AccessTest, WakeUpEnableAndDisableRefuseNull) {
  SetUp(Card(kJsh4));
  EXPECT_EQ(gorv_enable_phy_wakeup_reg_access_zq(&hw_, nullptr), GORV_ERR_PARAM);
  EXPECT_EQ(gorv_disable_phy_wakeup_reg_access_zq(&hw_, nullptr), GORV_ERR_PARAM);
  // The pointer is checked before the first transaction, so a refused call does not even change
  // the selected page.
  EXPECT_TRUE(WritesTo(GORV_MDIC).empty());
}

TEST_F(AccessTest, I2cReachesTheSgmiiPhyWithItsBytesSwapped) {
  hwxsim::TaviConfig config = Card(kT121);
  config.phy = {{.identifier = PHY_ID_M88_T113, .address = 2, .i2c = true}};
  SetUp(config);
  // SetUp always stores address 1, so the address has to be changed after it.
  hw_.phy.addr = 2;
  ASSERT_EQ(gorv_write_phy_reg_i2c(&hw_, 4, 0x1234), GORV_OK);
  // The register sits at bit 16, the PHY address at bit 24, and the data has its bytes swapped:
  // 0x1234 goes out as 0x3412, making the command 0x02043412.
  EXPECT_EQ(WritesTo(GORV_I2CCMD), (std::vector<Write>{{GORV_I2CCMD, 4u << 16 | 2u << 24 | 0x3412}}));
  EXPECT_EQ(PhyGet(4), 0x1234);
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_phy_reg_i2c(&hw_, 4, &data), GORV_OK);
  EXPECT_EQ(data, 0x1234);
  // No PHY at address 3: the error bit.
  hw_.phy.addr = 3;
  EXPECT_EQ(gorv_read_phy_reg_i2c(&hw_, 4, &data), GORV_ERR_PHY);
  // Addresses outside 1-7 are refused on a write only.
  ClearLog();
  // The nearest values on either side of the allowed range. They give GORV_ERR_CONFIG, unlike the
  // absent PHY at 3, which is tried and gives GORV_ERR_PHY.
  for (const UINT32 address : {0u, 8u}) {
    hw_.phy.addr = address;
    EXPECT_EQ(gorv_write_phy_reg_i2c(&hw_, 4, 1), GORV_ERR_CONFIG);
  }
  EXPECT_TRUE(WritesTo(GORV_I2CCMD).empty());
  // Never ready.
  model().i2c().SetStuck(0, true);
  // The loop left address 8, which would be refused before the stuck interface was ever reached.
  hw_.phy.addr = 2;
  EXPECT_EQ(gorv_write_phy_reg_i2c(&hw_, 4, 1), GORV_ERR_PHY);
}

TEST_F(AccessTest, LeskarWritesAndReadsItsRegisters) {
  SetUp(Card(kJsh4));
  ASSERT_EQ(gorv_write_lskr_reg(&hw_, 0x23, 0xBEEF), GORV_OK);  // register 3: bits 4:0 only
  EXPECT_EQ(model().serdes().leskar(0, 3), 0xBEEF);
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_lskr_reg_locked(&hw_, 3, &data), GORV_OK);
  EXPECT_EQ(data, 0xBEEF);
  // The write sends 0x0003BEEF. The read sends 0x00230000: the same register at bit 16, with bit
  // 21 marking it as a read.
  EXPECT_EQ(WritesTo(GORV_LSKRCTRLSTA),
            (std::vector<Write>{{GORV_LSKRCTRLSTA, 3u << 16 | 0xBEEF}, {GORV_LSKRCTRLSTA, 3u << 16 | 1u << 21}}));
  EXPECT_EQ(semaphore.taken, 1);
  EXPECT_EQ(semaphore.given, 1);
}

TEST_F(AccessTest, MphyEnablesAccessForTheAccessAndDisablesItAfter) {
  SetUp(Card(kT125));
  // Found disabled (as at reset).
  ASSERT_EQ(gorv_write_phy_reg_mphy(&hw_, 0x12, 0xCAFE0001, true), GORV_OK);
  EXPECT_EQ(model().serdes().mphy(0, 0x12), 0xCAFE0001u);
  const std::vector<Write> found_disabled = WritesTo(GORV_MPHY_CTRL);
  // Three writes when access is found disabled: one to enable it, one with the address and one to
  // disable it again. The size is asserted first because the checks below index the vector.
  ASSERT_EQ(found_disabled.size(), 3u);
  EXPECT_EQ(found_disabled[0].value, GORV_MPHY_DIS_ACCESS | GORV_MPHY_ENABLE_ACCESS);
  // The true passed to the write shows up as GORV_MPHY_LINE_OVERRIDE, together with the address
  // 0x12.
  EXPECT_EQ(found_disabled[1].value,
            GORV_MPHY_DIS_ACCESS | GORV_MPHY_ENABLE_ACCESS | GORV_MPHY_LINE_OVERRIDE | 0x12);
  EXPECT_EQ(found_disabled[2].value, GORV_MPHY_DIS_ACCESS);
  EXPECT_NE(Reg(GORV_MPHY_CTRL) & GORV_MPHY_DIS_ACCESS, 0u);
  // Found enabled: the disable is still written.
  CardWrite(GORV_MPHY_CTRL, GORV_MPHY_ENABLE_ACCESS);
  ClearLog();
  UINT32 data = 0;
  ASSERT_EQ(gorv_read_phy_reg_mphy(&hw_, 0x12, &data), GORV_OK);
  EXPECT_EQ(data, 0xCAFE0001u);
  // Access is already enabled, so the enabling write is left out and two remain. The state found
  // is not restored: access ends up disabled.
  EXPECT_EQ(WritesTo(GORV_MPHY_CTRL),
            (std::vector<Write>{{GORV_MPHY_CTRL, GORV_MPHY_ENABLE_ACCESS | 0x12},
                                {GORV_MPHY_CTRL, GORV_MPHY_DIS_ACCESS}}));
  // Busy on both reads of a ready check.
  model().serdes().SetMphyBusy(0, true);
  ClearLog();
  const uint64_t start = Now();
  EXPECT_EQ(gorv_read_phy_reg_mphy(&hw_, 0x12, &data), GORV_ERR_PHY);
  // The call gives up after about 40 us; the upper limit leaves 5 us for the register accesses
  // themselves.
  EXPECT_GE(Now() - start, 40000u);
  EXPECT_LT(Now() - start, 45000u);
  // A busy mPHY is left untouched: the ready check comes before any control write, and so there is
  // nothing to undo.
  EXPECT_TRUE(WritesTo(GORV_MPHY_CTRL).empty());
  EXPECT_FALSE(gorv_is_mphy_ready(&hw_));
}

TEST_F(AccessTest, EmiRegisterIsReachedThroughItsAddressAndDataRegisters) {
  SetUp(Card(kVnq));
  // SetUp installs the plain MDIC pair, which knows no pages, so the xj pair has to be put in.
  Use(gorv_read_phy_reg_xj, gorv_write_phy_reg_xj);
  UINT16 value = 0x4321;
  ASSERT_EQ(__gorv_access_emi_reg(&hw_, 0x0406, &value, false), GORV_OK);
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_emi_reg(&hw_, 0x0406, &data), GORV_OK);
  EXPECT_EQ(data, 0x4321);
  // The neighbouring register still reads 0, which shows that the address chooses the register and
  // the earlier read did not just return the last data written.
  ASSERT_EQ(gorv_read_emi_reg(&hw_, 0x0407, &data), GORV_OK);
  EXPECT_EQ(data, 0);
}

TEST_F(AccessTest, IdentifierTableNamesEachKind) {
  struct Case {
    UINT32 id;
    gorv_phy_type type;
  };
  const std::vector<Case> cases = {
      {0x01410C20, gorv_phy_m88},   {0x01410C30, gorv_phy_m88},     {0x01410C50, gorv_phy_m88},
      {0x01410C90, gorv_phy_m88},   {0x01410CC0, gorv_phy_m88},     {0x01410CD0, gorv_phy_m88},
      {0x01410DC0, gorv_phy_m88},   {0x01410DD0, gorv_phy_m88},     {0x01410DF0, gorv_phy_m88},
      {0x01410EA0, gorv_phy_m88},   {PHY_ID_T142, gorv_phy_t142},   {PHY_ID_ZQ, gorv_phy_zq},
      {PHY_ID_ZQ_R2, gorv_phy_zq},  {PHY_ID_T126, gorv_phy_t126},   {PHY_ID_PHQ_2, gorv_phy_phq_2},
      {PHY_ID_PHQ_3, gorv_phy_phq_3}, {PHY_ID_PQR_1, gorv_phy_pqr}, {PHY_ID_PQR_2, gorv_phy_pqr},
      {PHY_ID_PQR_3, gorv_phy_pqr}, {PHY_ID_PQR_4, gorv_phy_pqr},   {PHY_ID_T146_1, gorv_phy_T146},
      {PHY_ID_T146_2, gorv_phy_T146}, {PHY_ID_T146_3, gorv_phy_T146}, {PHY_ID_T146_4, gorv_phy_T146},
      {PHY_ID_T145_1, gorv_phy_T145}, {PHY_ID_T145_2, gorv_phy_T145}, {PHY_ID_T145_3, gorv_phy_T145},
      {PHY_ID_T145_4, gorv_phy_T145}, {PHY_ID_T147, gorv_phy_T147},   {PHY_ID_T148, gorv_phy_t148},
      {PHY_ID_T123, gorv_phy_T123},
      // Known only to the server family's own set-up, or to nobody.
      {PHY_ID_T123_ALT, gorv_phy_unknown}, {PHY_ID_PHQ_3_ALT, gorv_phy_unknown},
      {PHY_ID_PHQ, gorv_phy_unknown}, {0x01410C40, gorv_phy_unknown}, {0, gorv_phy_unknown},
      {0xFFFFFFF0, gorv_phy_unknown},
  };
  // The identifiers are given the way gorv_get_phy_id stores them, with the revision split off.
  // 0xFFFFFFF0 is among the unknown ones because that is what an absent PHY yields.
  for (const Case& c : cases)
    EXPECT_EQ(gorv_get_phy_type_from_id(c.id), c.type) << std::hex << c.id;
}

TEST_F(AccessTest, IdentifierReadsRegistersTwoAndThree) {
  SetUp(Card(kVnq, PHY_ID_T146_2 | 3));
  // SetUp has already identified the PHY, so the field is cleared to show that this call fills it.
  hw_.phy.id = 0;
  ASSERT_EQ(gorv_get_phy_id(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.id, PHY_ID_T146_2);
  // The 3 added to the identifier comes back as the revision, and the identifier itself is stored
  // without it.
  EXPECT_EQ(hw_.phy.revision, 3u);
  EXPECT_EQ(Transactions(), (std::vector<Mdio>{R(1, 2), R(1, 3)}));
  // Nobody answers: all ones twice, then success with 0xFFFFFFF0.
  model().phys().SetAbsent(0, true);
  ClearLog();
  ASSERT_EQ(gorv_get_phy_id(&hw_), GORV_OK);
  // Both registers read 0xFFFF, and dropping the low four revision bits leaves 0xFFFFFFF0. The
  // status is still GORV_OK, so a caller has to judge by the identifier.
  EXPECT_EQ(hw_.phy.id, 0xFFFFFFF0u);
  // Two attempts, each reading registers 2 and 3.
  EXPECT_EQ(Transactions().size(), 4u);
  // An empty read slot leaves the fields alone.
  hw_.phy.ops.read_reg = nullptr;
  hw_.phy.id = 7;
  EXPECT_EQ(gorv_get_phy_id(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.id, 7u);
}

TEST_F(AccessTest, AddressScanFindsThePhyOrGivesUpAtSeven) {
  hwxsim::TaviConfig config = Card(kT111);
  config.phy = {{.address = 3}};
  // SetUp identifies at address 1, where no PHY answers here. It passes all the same, since
  // gorv_get_phy_id reports success for an absent PHY.
  SetUp(config);
  hw_.phy.addr = 0;
  ASSERT_EQ(gorv_determine_phy_address(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.addr, 3u);
  EXPECT_EQ(hw_.phy.id, PHY_ID_PHQ_2);

  model().phys().SetAbsent(0, true);
  const uint64_t start = Now();
  ClearLog();
  EXPECT_EQ(gorv_determine_phy_address(&hw_), GORV_ERR_NO_PHY);
  EXPECT_EQ(hw_.phy.addr, 7u);
  // 80 identifications, each making the four reads of an absent PHY, come to 320 transactions. At
  // 1 ms or more apiece the failed scan lasts at least 80 ms.
  EXPECT_EQ(Transactions().size(), 80u * 4);
  EXPECT_GE(Now() - start, 80u * 1000000);
}

TEST(PhyAddressTest, PagesChooseTheirAddress) {
  // Both sides of each border: on page 0, registers from 25 are at address 1 and 24 is at address
  // 2. From page 768 on, address 1 is used for low registers too. xj goes by the page alone.
  EXPECT_EQ(gorv_get_phy_addr_for_zq_page(0, 25), 1u);
  EXPECT_EQ(gorv_get_phy_addr_for_zq_page(0, 31), 1u);
  EXPECT_EQ(gorv_get_phy_addr_for_zq_page(0, 24), 2u);
  EXPECT_EQ(gorv_get_phy_addr_for_zq_page(767, 3), 2u);
  EXPECT_EQ(gorv_get_phy_addr_for_zq_page(768, 3), 1u);
  EXPECT_EQ(gorv_get_phy_addr_for_xj_page(767), 2u);
  EXPECT_EQ(gorv_get_phy_addr_for_xj_page(768), 1u);
}

TEST_F(AccessTest, ResetBlockFollowsTheFirmwareBit) {
  SetUp(Card(kT111));
  // Written first so that the check does not depend on the value MANC has after set-up.
  CardWrite(GORV_MANC, 0);
  EXPECT_EQ(gorv_check_reset_block_generic(&hw_), GORV_OK);
  CardWrite(GORV_MANC, GORV_MANC_BLK_PHY_RST_ON_IDE);
  EXPECT_EQ(gorv_check_reset_block_generic(&hw_), GORV_PHY_RESET_BLOCKED);
}

TEST(PhyTableTest, GenericTableFillsEverySlotWithNullOperations) {
  // Everything starts as zero, so a slot the function forgets stays nullptr and is caught below.
  gorv_hw blank{};
  gorv_init_phy_ops_generic(&blank);
  // Looks at the table as an array of pointers. This holds only while it contains nothing but
  // function pointers of the size of void*; a field of another kind would break the loop.
  const auto* slots = reinterpret_cast<void* const*>(&blank.phy.ops);
  for (size_t slot = 0; slot < sizeof(blank.phy.ops) / sizeof(void*); ++slot)
    EXPECT_NE(slots[slot], nullptr) << slot;
  UINT16 data = 0x1111;
  // A null operation reports success and leaves the output alone, so its caller keeps whatever the
  // variable held before.
  EXPECT_EQ(blank.phy.ops.read_reg(&blank, 2, &data), GORV_OK);
  EXPECT_EQ(data, 0x1111);
  UINT8 byte = 0x22;
  EXPECT_EQ(blank.phy.ops.read_i2c_byte(&blank, 0, 0xA0, &byte), GORV_OK);
  EXPECT_EQ(byte, 0x22);
}

}  // namespace
}  // namespace gorvphytest
