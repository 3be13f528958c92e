// The diagnostics' outside-retimer probe on the x SFP board, opened as a
// diagnostics node through the real module 3, with and without an outside
// retimer: the board's own retimer at I2C 0xBE has an identity of its own
// and is never taken for an outside one.
#include <gtest/gtest.h>

#include "cardtest.h"
#include "merx/merx_ieee.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

struct ProbeBoard {
  const char* name;
  bool outsideRetimer;
  HWX_STATUS status;
  UINT8 address;
};

class RetimerProbeTest : public cardtest::DiaxNodeTest,
                         public testing::WithParamInterface<ProbeBoard> {};

TEST_P(RetimerProbeTest, TheProbeFindsOnlyAnOutsideRetimer) {
  hwxsim::T312Config config;
  config.device = kXSfp;
  config.outsideRetimer = GetParam().outsideRetimer;
  ASSERT_NE(OpenNode(config), nullptr);
  UINT8 address = 0;
  EXPECT_EQ(_IeeeGetInPhiPhyAddress(node_, &address), GetParam().status);
  EXPECT_EQ(address, GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, RetimerProbeTest,
    testing::Values(ProbeBoard{"OwnRetimerOnly", false, HWX_STATUS_NOT_IMPLEMENTED, 0},
                    ProbeBoard{"WithOutsideRetimer", true, HWX_STATUS_SUCCESS, 0xB0}),
    [](const testing::TestParamInfo<ProbeBoard>& info) { return info.param.name; });

}  // namespace
}  // namespace t315emtest
