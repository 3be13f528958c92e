// The IEEE PHY test modes on simulated 1G copper ports through the real
// module 0: the maker's PHY (a T111's phq_2) and an M88 (a T113's).
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "hwxsim/mdiophy.h"
#include "ieee.h"
#include "tavidiagtest.h"

namespace {

using namespace tavidiag;

constexpr uint16_t kGigabitControl = 9;
constexpr uint16_t kGigabitTestMode = 0xE000;

class IeeeModule0Test : public TaviDiagTest, public ::testing::WithParamInterface<UINT16> {
 protected:
  hwxsim::MdioPhy& Phy() { return *model().phys().Phy(0); }
  uint16_t Reg(uint16_t number) { return Phy().Paged(0, number); }
  uint16_t GigabitControl() { return Reg(kGigabitControl); }
};

TEST_P(IeeeModule0Test, GigabitTestModesSetAndStopClearsThem) {
  ASSERT_NE(OpenNode(Card(GetParam()), kFull), nullptr);
  // Types 16-19: test modes 1-4 in register 9 bits 15:13.
  for (UINT32 type = 16; type <= 19; ++type) {
    SCOPED_TRACE(type);
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(IeeeSetupTest(node_, type, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(GigabitControl() & kGigabitTestMode, (type - 15) << 13);
    EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(GigabitControl() & kGigabitTestMode, 0);
  }
  // Every type's set-up runs on the port, and the stop leaves no test mode.
  for (UINT32 type = 1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    IEEE_TEST_PARAMETERS parameters{};
    IeeeSetupTest(node_, type, &parameters);
    EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(GigabitControl() & kGigabitTestMode, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Phys, IeeeModule0Test, ::testing::Values(kT111, kT113),
                         [](const ::testing::TestParamInfo<UINT16>& info) {
                           return info.param == kT111 ? std::string("MakersPhq2")
                                                      : std::string("M88");
                         });

class IeeeVendorBitsTest : public TaviDiagTest {
 protected:
  hwxsim::MdioPhy& Phy() { return *model().phys().Phy(0); }
  uint16_t Reg(uint16_t number) { return Phy().Paged(0, number); }
  void Preset(uint16_t number, uint16_t value) {
    Phy().Set(hwxsim::MdioDevice::kClause22, number, value);
  }
  // The PHY's clause-22 writes since they were cleared, as (register, value).
  std::vector<std::pair<uint16_t, uint16_t>> Writes() {
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    for (const hwxsim::MdioTimedWrite& write : Phy().writes())
      if (write.device == hwxsim::MdioDevice::kClause22)
        writes.emplace_back(write.number, write.value);
    return writes;
  }
  HWX_STATUS SetUp(UINT32 type) {
    IEEE_TEST_PARAMETERS parameters{};
    return IeeeSetupTest(node_, type, &parameters);
  }
};

// The maker's PHY: types 10 and 12 put their code into register 18 bits
// 3:0 with the crossover bits 13:12 cleared and set register 16 bit 14; a
// gigabit type clears the crossover bits only. The stop clears register 16
// bits 12:11 and register 18 bits 3:0, setting its bit 11.
TEST_F(IeeeVendorBitsTest, MakersPhyTypesAndTheStop) {
  struct Case {
    UINT32 type;
    uint16_t register18;  // bits 13:12 and 3:0 after the set-up
    bool bit14;           // register 16 bit 14 set by the set-up
  };
  ASSERT_NE(OpenNode(Card(kT111), kFull), nullptr);
  for (const Case& c : {Case{10, 0x0009, true}, Case{12, 0x0008, true}, Case{16, 0x000F, false}}) {
    SCOPED_TRACE(c.type);
    Preset(16, 0x0000);
    Preset(18, 0x300F);
    EXPECT_EQ(SetUp(c.type), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(18) & 0x300F, c.register18);
    EXPECT_EQ((Reg(16) & 0x4000) != 0, c.bit14);
    Preset(16, Reg(16) | 0x1800);
    EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(16) & 0x1800, 0);
    EXPECT_EQ(Reg(18) & 0x080F, 0x0800);
    EXPECT_EQ(Reg(kGigabitControl) & kGigabitTestMode, 0);
  }
}

// The T113's M88: the fast types set register 16's test bit and write their
// bits into debug register 2 (its address in 29, the data in 30); the stop
// writes that register 0.
TEST_F(IeeeVendorBitsTest, M88FastTypesAndTheStopThroughItsDebugRegister) {
  struct Case {
    UINT32 type;
    uint16_t bits;  // debug register 2 bits 3:2
  };
  constexpr std::pair<uint16_t, uint16_t> kSelectTestRegister{29, 2};
  ASSERT_NE(OpenNode(Card(kT113), kFull), nullptr);
  for (const Case& c : {Case{10, 0x08}, Case{12, 0x0C}, Case{11, 0x00}}) {
    SCOPED_TRACE(c.type);
    Phy().ClearWrites();
    EXPECT_EQ(SetUp(c.type), HWX_STATUS_SUCCESS);
    std::vector<std::pair<uint16_t, uint16_t>> writes = Writes();
    const auto data = std::find_if(writes.rbegin(), writes.rend(),
                                   [](const auto& write) { return write.first == 30; });
    ASSERT_NE(data, writes.rend());
    EXPECT_EQ(data->second & 0x000C, c.bits);
    const auto select =
        std::find_if(data, writes.rend(), [](const auto& write) { return write.first == 29; });
    ASSERT_NE(select, writes.rend());
    EXPECT_EQ(*select, kSelectTestRegister);
    EXPECT_NE(Reg(16) & 0x0400, 0);

    Phy().ClearWrites();
    EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
    writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], kSelectTestRegister);
    EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint16_t>{30, 0}));
    EXPECT_EQ(Reg(kGigabitControl) & kGigabitTestMode, 0);
  }
}

}  // namespace
