// The card fixture itself: both ports reach their own register files.
#include <gtest/gtest.h>

#include "cardtest.h"

namespace cardtest {
namespace {

class CardFixtureTest : public CardTest {};

TEST_F(CardFixtureTest, EachPortReachesItsOwnRegisters) {
  Build();
  for (UINT32 port = 0; port < hwxsim::t312::kPorts; ++port) {
    HWX_ADAPTER_HANDLE handle = Open(port);
    UINT32 status = 0;
    ASSERT_EQ(HwxReadMacRegister32(handle, hwxsim::t312::kStatus, &status), HWX_STATUS_SUCCESS);
    // The shift binds tighter than the mask, so this takes the two identification bits after
    // moving them down.
    EXPECT_EQ(status >> hwxsim::t312::kStatusLanIdShift & 3, port);
    ASSERT_EQ(HwxWriteMacRegister32(handle, 0x1000, 0xA5A50000 | port), HWX_STATUS_SUCCESS);
  }
  // Read after both writes: had the ports shared a register file, port 1's 0xA5A50001 would have
  // replaced this value.
  EXPECT_EQ(model().registers(0).Peek(0x1000), 0xA5A50000u);
  EXPECT_EQ(model().registers(1).Peek(0x1000), 0xA5A50001u);
}

}  // namespace
}  // namespace cardtest
