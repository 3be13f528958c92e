// The system-on-chip variants' reset on the simulated card: the MDIO clock
// bit by role, the addresses afterwards, and a PHY reset that finds the PHY
// too hot.
#include <gtest/gtest.h>

#include "casenames.h"
#include "module3/merx_regs.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

using namespace hwxsim::t312;

struct MdioCase {
  const char* name;
  UINT16 device;
  UINT32 before;
  UINT32 after;  // 0x04240 bit 16
};

class MdioSpeedTest : public T315emTest, public testing::WithParamInterface<MdioCase> {};

TEST_P(MdioSpeedTest, TheRoleDecidesTheMdioClockBit) {
  const MdioCase& c = GetParam();
  Start(c.device);
  model().registers(0).Poke(MERX_HLREG0, c.before | 0x4);
  merx_set_mdio_speed(&hw_);
  EXPECT_EQ(model().registers(0).Peek(MERX_HLREG0), c.after | 0x4);
  // The reset ends with the role's bit, whatever the device reset left.
  model().registers(0).Poke(MERX_HLREG0, c.before);
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  if (c.before != c.after) {
    EXPECT_EQ(model().registers(0).Peek(MERX_HLREG0) & MERX_HLREG0_MDCSPD, c.after);
  }
  EXPECT_EQ(hw_.mac.num_rar_entries, 128u);
}

INSTANTIATE_TEST_SUITE_P(Roles, MdioSpeedTest,
                         testing::Values(MdioCase{"x KR keeps set", 0x7360, 0x10000, 0x10000},
                                         MdioCase{"x KR keeps clear", 0x7360, 0, 0},
                                         MdioCase{"x copper clears", 0x7364, 0x10000, 0},
                                         MdioCase{"a SGMII clears", 0x7373, 0x10000, 0},
                                         MdioCase{"a fibre 1 clears", 0x7376, 0x10000, 0},
                                         MdioCase{"a fibre 2 keeps", 0x7377, 0x10000, 0x10000},
                                         MdioCase{"firmware PHY sets", 0x7379, 0, 0x10000}),
                         casenames::ByName());

class T315emResetTest : public T315emTest {};

TEST_F(T315emResetTest, AnOverheatedFirmwarePhyStopsTheResetBeforeTheDevice) {
  Start(0x7379);
  firmware().firmwarePhy(0).setupOverTemperature = true;
  machine_.log().Clear();
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_ERR_OVERTEMP);
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
    if (op.address == kDeviceControl) {
      EXPECT_EQ(op.value & (kDeviceControlReset | kDeviceControlLinkReset), 0u) << "no reset";
    }
  // The PHY was reset and initialised before its link set-up refused.
  EXPECT_EQ(firmware().firmwarePhy(0).resets, 1u);
  EXPECT_EQ(firmware().firmwarePhy(0).inits, 1u);
}

TEST_F(T315emResetTest, OtherPhyResetFailuresDoNotStopTheReset) {
  Start(0x7379);
  firmware().AnswerActivity(5, 0x02);  // the PHY reset is refused every time
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(firmware().firmwarePhy(0).resets, 0u);
}

TEST_F(T315emResetTest, TheXSfpResetEndsWithTheMuxSetUp) {
  Start(0x7363, 1);
  model().registers(1).Poke(kSdp, 0x30302);
  merx_reset_hw(&hw_);
  // Port 1: bits 1, 8, 16 and 17 clear, bit 9 set.
  EXPECT_EQ(model().registers(1).Peek(kSdp), 0x0200u);
}

}  // namespace
}  // namespace t315emtest
