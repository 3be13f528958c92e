// The PHY loopback scripts as the PHY sees them: the writes of each speed
// in the PHY's log, what other speeds leave, and the Calprin poll's limit.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "module0/gorv_phy.h"
#include "module0/tavi_physcripts.h"
#include "tavilinktest.h"

namespace tavilinktest {
namespace {

using ScriptsTest = TaviLinkTest;
TEST_F(ScriptsTest, ThePhqScriptWritesItsRowForEachSpeedAndNothingForOthers) {
  HWX_ADAPTER_HANDLE handle = Build(kT111);
  ASSERT_NE(handle, nullptr);
  HWX_ADAPTER_STRUCTURE& a = adapter(handle);
  struct Case {
    UINT16 speed;
    BOOLEAN result;
    Writes writes;
  };
  // Register 16 is read before the rows run, because the 10 Mb/s row adds 0x4000 to what it held.
  // The 100 and 1000 rows do not touch it, so the early reading still holds when the third row
  // comes.
  UINT16 r16 = 0;
  ASSERT_EQ(HwxReadPhyRegister16(handle, 16, &r16), HWX_STATUS_SUCCESS);
  // The control values are built from the standard bits of register 0: 0x4000 loopback, 0x2000 for
  // 100 Mb/s, 0x0040 for 1000 Mb/s and 0x0100 full duplex. So 100 gives 0x6100, 1000 gives 0x4140,
  // and 10, with neither speed bit, 0x4100.
  const Case cases[] = {
      {100, TRUE, {{0, 0x6100}}},
      {1000, TRUE, {{0, 0x4140}}},
      {10, TRUE, {{0, 0x4100}, {16, static_cast<UINT16>(r16 | 0x4000)}}},
      {55, FALSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    phy().ClearWrites();
    EXPECT_EQ(_HwxTaviSetPhqPhyLoopback(&a, c.speed), c.result);
    EXPECT_EQ(WithoutPageSelects(PhyWrites()), c.writes);
  }
  phy().ClearWrites();
  EXPECT_FALSE(_HwxTaviSetPqrPhyLoopback(&a, 55));
  EXPECT_FALSE(_HwxT126SetPhqPhyLoopback(&a, 55));
  // This check looks at the raw log, so not even a page select was written. It has to stand before
  // the Nerrit call, which fails as well but has written by then: FALSE from that script does not
  // mean an untouched PHY.
  EXPECT_TRUE(PhyWrites().empty()) << "no register is written for an unknown speed";
  EXPECT_FALSE(_HwxTaviSetNerritPhyLoopback(&a, 55));
  EXPECT_FALSE(PhyWrites().empty()) << "Nerrit writes its first register anyway";
}

TEST_F(ScriptsTest, ThePagedM88WritesOnlyItsPageAndControlThenSwitchesTheReceiverOff) {
  hwxsim::TaviConfig config;
  config.phy = {hwxsim::TaviPhySetting{.identifier = 0x01410DC0}};
  AddCard(kT113, 3, config);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  // These four writes follow in each row, 55 included: an unknown speed returns FALSE and skips
  // the page and control writes, but the receiver is still switched off.
  const Writes receiverOff = {{29, 0x001F}, {30, 0x8FFC}, {29, 0x001A}, {30, 0x8FF0}};
  struct Case {
    UINT16 speed;
    BOOLEAN result;
    Writes script;
  };
  const Case cases[] = {
      {100, TRUE, {{22, 0}, {0, 0x6100}}},
      {1000, TRUE, {{22, 0}, {0, 0x4140}}},
      {10, TRUE, {{22, 0}, {0, 0x4100}}},
      {55, FALSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    phy().ClearWrites();
    EXPECT_EQ(_HwxTaviSetIntegratedM88PhyLoopback(&adapter(handle), c.speed), c.result);
    Writes want = c.script;
    want.insert(want.end(), receiverOff.begin(), receiverOff.end());
    EXPECT_EQ(PhyWrites(), want);
  }
}

TEST_F(ScriptsTest, CalprinGivesUpAfterFiveSecondsWithThePhqAnswer) {
  hwxsim::TaviConfig config;
  config.partner = {hwxsim::TaviPartner{.present = false}};
  AddCard(kT121, 3, config);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  // Without a looped link in STATUS the poll runs out.
  SetRegister(handle, 0, Register(handle, 0) & ~0x40u);
  // The clock counts nanoseconds of simulated time, so five seconds are 5,000,000,000.
  const uint64_t start = machine_.clock().Now();
  // A poll that runs out is no failure: the answer is the one the PHQ rows give for the speed,
  // TRUE for 1000 and FALSE for 55. The wait is spent in both cases.
  EXPECT_TRUE(_HwxTaviSetCalprinPhyLoopback(&adapter(handle), 1000));
  EXPECT_GE(machine_.clock().Now() - start, 5'000'000'000u);
  const uint64_t again = machine_.clock().Now();
  EXPECT_FALSE(_HwxTaviSetCalprinPhyLoopback(&adapter(handle), 55));
  EXPECT_GE(machine_.clock().Now() - again, 5'000'000'000u) << "the poll runs for any answer";
}

// The PHY's register as it is now (page 0 for plain numbers).
UINT16 Now(hwxsim::MdioPhy& phy, UINT32 paged) {
  // A paged number holds the register in its low five bits and the page above them: 0x1830 is page
  // 193, register 16, and a plain 21 is page 0, register 21.
  return phy.Paged(static_cast<UINT16>(paged >> 5), static_cast<UINT16>(paged & 0x1F));
}

TEST_F(ScriptsTest, TheLsiAndAthScriptsWriteTheirRowsSpeedBySpeed) {
  const UINT32 phys[] = {hwxsim::taviphy::kT145[0], hwxsim::taviphy::kT147,
                         hwxsim::taviphy::kT146[0]};
  for (UINT32 i = 0; i < std::size(phys); ++i) {
    hwxsim::TaviConfig config;
    config.phy = {hwxsim::TaviPhySetting{.identifier = phys[i]}};
    AddCard(kT121, 3 + i, config);
  }
  Start();
  const PagedWrites athTail = {{29, 0x29}, {30, 0}, {29, 0x11}, {30, 0}, {29, 0x0B}, {30, 0},
                               {29, 0x03}, {30, 0x03FF}, {Paged(769, 16), 0x21C0},
                               {Paged(776, 16), 0x0440}, {Paged(776, 18), 0x0101}};
  struct Case {
    const char* script;
    UINT32 card;
    UINT16 speed;
    PagedWrites writes;  // after the kind-11 steps
  };
  // An unknown speed is not refused here: 55 writes the same rows as 1000 on both the LSI and the
  // Ath PHY, and the call returns TRUE. The PHQ script answers FALSE and writes nothing.
  const Case cases[] = {
      {"LSI", 0, 10, {{0, 0x4100}}},          {"LSI", 0, 100, {{0, 0x6100}}},
      {"LSI", 0, 1000, {{0, 0x4140}}},        {"LSI", 0, 55, {{0, 0x4140}}},
      {"LSI kind 11", 1, 100, {{0, 0x6100}}}, {"LSI kind 11", 1, 1000, {{0, 0x4140}}},
      {"Ath", 2, 10, {{0, 0x4100}}},          {"Ath", 2, 100, {{0, 0x6100}}},
      {"Ath", 2, 1000, {{20, 0x002C}, {0, 0x4140}}},
      {"Ath", 2, 55, {{20, 0x002C}, {0, 0x4140}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " speed " << c.speed);
    HWX_ADAPTER_HANDLE handle = Open(3 + c.card);
    ASSERT_NE(handle, nullptr);
    hwxsim::MdioPhy& port = phy(0, c.card);
    // The server part's shared code does not name this kind; the script
    // asks for it.
    if (c.card == 1) shared(handle).phy.type = gorv_phy_T147;
    PagedWrites want;
    // The first two values depend on what the PHY holds, one bit cleared and one set, so they are
    // worked out before the script changes the registers. With 0x000F in register 21, for example,
    // 0x0007 would be expected.
    if (c.card == 1)
      want = {{21, static_cast<UINT16>(Now(port, 21) & ~0x8)},
              {Paged(776, 18), static_cast<UINT16>(Now(port, Paged(776, 18)) | 1)},
              {19, 0x8001}};
    want.insert(want.end(), c.writes.begin(), c.writes.end());
    if (c.card == 2) want.insert(want.end(), athTail.begin(), athTail.end());
    port.ClearWrites();
    const BOOLEAN result = c.card == 2 ? _HwxTaviSetAthPhyLoopback(&adapter(handle), c.speed)
                                       : _HwxTaviSetLsiPhyLoopback(&adapter(handle), c.speed);
    EXPECT_TRUE(result);
    EXPECT_EQ(WithPages(PhyWrites(0, c.card), Paging::kMaker), want);
    HwxReleaseAdapter(handle);
  }
}

TEST_F(ScriptsTest, TheKestroScriptSetsTheMacInterfaceThenRunsThePhqRows) {
  AddCard(kT114, 3);
  AddCard(kJsh5, 4);
  Start();
  struct Case {
    UINT32 card;  // 0: type 31, 1: a chipset part
    UINT16 speed;
    UINT16 code;
    UINT16 control;
  };
  const Case cases[] = {{0, 1000, 6, 0x4140}, {0, 100, 5, 0x6100}, {0, 10, 4, 0x4100},
                        {1, 1000, 6, 0x4140}, {1, 10, 4, 0x4100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << " speed " << c.speed);
    HWX_ADAPTER_HANDLE handle = Open(3 + c.card);
    ASSERT_NE(handle, nullptr);
    hwxsim::MdioPhy& port = phy(0, c.card);
    // The low three bits of register 21 on page 2 take the speed code, 6 for 1000, 5 for 100 and 4
    // for 10, and the rest is kept: 0x1046 would become 0x1044 at 10 Mb/s. The register 0 value is
    // the current one with the reset bit added.
    PagedWrites want = {
        {Paged(2, 21), static_cast<UINT16>((Now(port, Paged(2, 21)) & ~0x7) | c.code)},
        {0, static_cast<UINT16>(Now(port, 0) | 0x8000)}};
    // The PHY reset (register 0 bit 15) has put the other registers back
    // to 0 before they are read and set.
    if (c.card == 1)
      want.insert(want.end(), {{Paged(769, 16), 0x000C},
                               {Paged(776, 16), 0x0040},
                               {Paged(769, 16), 0x004C},
                               {Paged(769, 20), 0x0400}});
    // The loopback control value has to come after the reset, since a reset undoes register 0 as
    // well.
    want.push_back({0, c.control});
    // After the reset register 16 is 0, so the 10 Mb/s row is the bare 0x4000, where the PHQ test
    // above has to carry the old bits along.
    if (c.speed == 10) want.push_back({16, 0x4000});
    port.ClearWrites();
    EXPECT_TRUE(_HwxTaviSetKestroPhyLoopback(&adapter(handle), c.speed));
    EXPECT_EQ(WithPages(PhyWrites(0, c.card), Paging::kZq), want);
    EXPECT_EQ((Register(handle, 0) & 0x80) != 0, c.card == 0) << "I_LOS on type 31 only";
    HwxReleaseAdapter(handle);
  }
}

TEST_F(ScriptsTest, TheNerritAndSinglePortScriptsWriteTheirRowsSpeedBySpeed) {
  AddCard(kT130, 3);
  AddCard(kT126, 4);
  Start();
  HWX_ADAPTER_HANDLE t130 = Open(3);
  HWX_ADAPTER_HANDLE t126 = Open(4);
  ASSERT_NE(t130, nullptr);
  ASSERT_NE(t126, nullptr);
  struct Nerrit {
    UINT16 speed;
    BOOLEAN result;
    PagedWrites writes;  // after 0x1830 = 0x01CC
  };
  // Register 85 is page 2, register 21 (2 * 32 + 21), and its low bits are again 5, 6 and 4 for
  // 100, 1000 and 10. At 100 and 10 a reset without loopback comes first, 0xA100 and 0x8100, then
  // the loop is closed; 1000 has no such step.
  const Nerrit nerrit[] = {
      {100, TRUE, {{85, 0x1045}, {0, 0xA100}, {0, 0x6100}}},
      {1000, TRUE, {{85, 0x1046}, {0, 0x4140}}},
      {10, TRUE, {{85, 0x1044}, {0, 0x8100}, {0, 0x4100}}},
      {55, FALSE, {}},
  };
  for (const Nerrit& c : nerrit) {
    SCOPED_TRACE(testing::Message() << "Nerrit speed " << c.speed);
    PagedWrites want = {{0x1830, 0x01CC}};
    want.insert(want.end(), c.writes.begin(), c.writes.end());
    phy(0, 0).ClearWrites();
    EXPECT_EQ(_HwxTaviSetNerritPhyLoopback(&adapter(t130), c.speed), c.result);
    EXPECT_EQ(WithPages(PhyWrites(0, 0), Paging::kRegister22), want);
  }

  struct SinglePort {
    UINT16 speed;
    UINT16 code;
    UINT32 macSpeed;
    UINT16 first;
    UINT16 second;
  };
  // Each first value is the second with the reset bit: 0x6100 plus 0x8000 is 0xE100. macSpeed is
  // what the device control register must show in bits 9:8, 0x100 for 100 Mb/s and 0x200 for 1000.
  const SinglePort singlePort[] = {{100, 5, 0x100, 0xE100, 0x6100},
                                   {1000, 6, 0x200, 0xC140, 0x4140},
                                   {10, 4, 0x000, 0xC100, 0x4100}};
  // Bits 23:22 are set beforehand, since a field that was already 0 could not show that the script
  // clears it.
  SetRegister(t126, 0x18, Register(t126, 0x18) | 0x00C00000);
  for (const SinglePort& c : singlePort) {
    SCOPED_TRACE(testing::Message() << "single-port speed " << c.speed);
    hwxsim::MdioPhy& port = phy(0, 1);
    const PagedWrites want = {
        {Paged(2, 21), static_cast<UINT16>((Now(port, Paged(2, 21)) & ~0x7) | c.code | 0x4000)},
        {0, c.first},
        {0, c.second}};
    port.ClearWrites();
    const uint64_t start = machine_.clock().Now();
    EXPECT_TRUE(_HwxT126SetPhqPhyLoopback(&adapter(t126), c.speed));
    EXPECT_GE(machine_.clock().Now() - start, 500'000'000u) << "250 ms after each control write";
    EXPECT_EQ(WithPages(PhyWrites(0, 1), Paging::kRegister22), want);
    EXPECT_EQ(Register(t126, 0x18) & 0x00C00000u, 0u) << "CTRL_EXT's link mode cleared";
    // Under the mask 0x1B01 the register must read 0x1901 at 100 Mb/s, 0x1A01 at 1000 and 0x1801
    // at 10.
    EXPECT_EQ(Register(t126, 0) & 0x1B01u, 0x1801u | c.macSpeed);
  }
}

TEST_F(ScriptsTest, TheExternalGigabitScriptsOfPhyKinds3And4) {
  AddCard(kT102, 3);
  AddCard(kT111, 4);
  Start();
  HWX_ADAPTER_HANDLE dorny = Open(3);
  HWX_ADAPTER_HANDLE cumbro = Open(4);
  ASSERT_NE(dorny, nullptr);
  ASSERT_NE(cumbro, nullptr);
  // Both kinds start with these rows, and register 18 takes two writes in a row, the second adding
  // 0x1000. Each kind then appends its own, and the order of the whole list counts.
  const PagedWrites common = {{0, 0x0140}, {9, 0x1A00}, {18, 0x0C10}, {18, 0x1C10}};

  phy(0, 0).ClearWrites();
  uint64_t start = machine_.clock().Now();
  _HwxTaviEnableDornyExternalLoopback1000(&adapter(dorny));
  EXPECT_GE(machine_.clock().Now() - start, 60'000'000u);
  PagedWrites want = common;
  want.insert(want.end(), {{0x1F37, 0x0076}, {0x1F33, 1}, {0x1F33, 0}});
  EXPECT_EQ(WithPages(PhyWrites(0, 0), Paging::kMaker), want);
  EXPECT_EQ(Register(dorny, 0), 0x40u);
  EXPECT_EQ(Register(dorny, 0x100), 0x803Eu);
  EXPECT_EQ(Register(dorny, 0x18), 0x0DD0u);

  phy(0, 1).ClearWrites();
  start = machine_.clock().Now();
  _HwxTaviEnableCumbroExternalLoopback1000(&adapter(cumbro));
  EXPECT_GE(machine_.clock().Now() - start, 60'000'000u);
  want = common;
  want.insert(want.end(), {{0x1F35, 0x0065},
                           {0x1837, 0x3F7C},
                           {0x1437, 0x3FDC},
                           {0x1237, 0x3F7C},
                           {0x1137, 0x3FDC}});
  EXPECT_EQ(WithPages(PhyWrites(0, 1), Paging::kMaker), want);
}

TEST_F(ScriptsTest, TheT130InitialisationScriptRunsOnItsPhq3Only) {
  hwxsim::TaviConfig phq3;
  phq3.phy = {hwxsim::TaviPhySetting{.identifier = hwxsim::taviphy::kPhq3}};
  AddCard(kT130, 3, phq3);
  AddCard(kT130, 4);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  HWX_ADAPTER_HANDLE other = Open(4);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(other, nullptr);
  // The T130's shared code names and reaches its own PHY only: the port
  // is given the PHQ-3's kind and access, which the script asks for.
  gorv_hw& hw = shared(handle);
  hw.phy.type = gorv_phy_phq_3;
  hw.phy.ops.read_reg = gorv_read_phy_reg_phq;
  hw.phy.ops.write_reg = gorv_write_phy_reg_phq;
  // The script's rows but its two page-0 selections (register 0x001F).
  const PagedWrites want = {
      {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24},
      {0x2FB2, 0xF8F0}, {0x2010, 0x10B0}, {0x2011, 0x0000}, {0x20DD, 0x249A},
      {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x0000, 0x0140},
      {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x012A}, {0x1F3E, 0x0067},
      {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0},
      {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
      {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x0000, 0x1340}};
  phy(0, 0).ClearWrites();
  phy(0, 1).ClearWrites();
  EXPECT_EQ(_HwxTaviPhyInitScripts(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(WithPages(PhyWrites(0, 0), Paging::kMaker), want);
  // Success does not tell whether a script ran: the call answers it here too, with an empty log.
  EXPECT_EQ(_HwxTaviPhyInitScripts(other), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(PhyWrites(0, 1).empty()) << "the T130's own PHY takes no script";
}

TEST_F(ScriptsTest, ExternalLoopbackEndsWithTheTrailingWritesOfTypes53And54) {
  AddCard(kT121, 3);
  AddCard(kT125Kx, 4);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  HWX_LINK_SETTINGS settings{};
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  // The chipset types' write, on a port whose MAC type is taken for theirs.
  for (const HWX_MAC_TYPE type : {HWX_MAC_TYPE_TAVI_VNQ, HWX_MAC_TYPE_TAVI_VNQ7}) {
    SCOPED_TRACE(type);
    // Just the adapter's MAC type is changed; the shared record still describes a T121. The last
    // write of external loopback is thus shown to hang on HwxMacType.
    adapter(handle).HwxMacType = type;
    phy().ClearWrites();
    EXPECT_TRUE(_HwxTaviSetExternalLoopback(&adapter(handle), &settings));
    const PagedWrites writes = WithPages(PhyWrites(), Paging::kMaker);
    // back() on an empty vector is undefined, so the test stops here if nothing was written.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (std::pair<UINT32, UINT16>{0x6051, 0x9004}));
  }
  adapter(handle).HwxMacType = HWX_MAC_TYPE_TAVI_T121;
  phy().ClearWrites();
  EXPECT_TRUE(_HwxTaviSetExternalLoopback(&adapter(handle), &settings));
  EXPECT_NE(WithPages(PhyWrites(), Paging::kMaker).back().first, 0x6051u) << "type 60: none";

  // Type 67's reset link waits 100 ms at its end.
  HWX_ADAPTER_HANDLE t125 = Open(4);
  ASSERT_NE(t125, nullptr);
  HWX_LINK_STATE state{};
  state.Size = sizeof state;
  const uint64_t start = machine_.clock().Now();
  HwxResetLink(t125, nullptr, &state);
  EXPECT_GE(machine_.clock().Now() - start, 100'000'000u);
}

}  // namespace
}  // namespace tavilinktest
