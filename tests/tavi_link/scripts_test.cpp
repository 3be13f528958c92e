// The PHY loopback scripts as the PHY sees them: the writes of each speed
// in the PHY's log, what other speeds leave, and the Calprin poll's limit.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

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
  UINT16 r16 = 0;
  ASSERT_EQ(HwxReadPhyRegister16(handle, 16, &r16), HWX_STATUS_SUCCESS);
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
  const uint64_t start = machine_.clock().Now();
  EXPECT_TRUE(_HwxTaviSetCalprinPhyLoopback(&adapter(handle), 1000));
  EXPECT_GE(machine_.clock().Now() - start, 5'000'000'000u);
  const uint64_t again = machine_.clock().Now();
  EXPECT_FALSE(_HwxTaviSetCalprinPhyLoopback(&adapter(handle), 55));
  EXPECT_GE(machine_.clock().Now() - again, 5'000'000'000u) << "the poll runs for any answer";
}

}  // namespace
}  // namespace tavilinktest
