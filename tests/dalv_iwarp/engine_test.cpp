// The RDMA protocol engine's bring-up and release on a simulated 40G card.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dalvpetest.h"

namespace {

using ::testing::ElementsAre;
using namespace hwxsim::t401rdma;

class PeEngineTest : public dalvtest::DalvPeTest {};

// A bring-up creates every object; a release leaves none and gives back
// every DMA block; a second bring-up works the same.
TEST_F(PeEngineTest, BringUpCreatesEveryObjectAndReleaseRemovesThem) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(engine().cqpUp());
    EXPECT_TRUE(engine().HasCq(0));
    EXPECT_TRUE(engine().HasCeq(0));
    EXPECT_TRUE(engine().HasAeq());
    EXPECT_TRUE(engine().HasStaticPages(0));
    ASSERT_EQ(_HwxDalvReleaseProtocolEngine(handle_), HWX_STATUS_SUCCESS);
    EXPECT_FALSE(engine().cqpUp());
    EXPECT_EQ(dev().cqp, nullptr);
    EXPECT_EQ(dev().hmc_info, nullptr);
    EXPECT_EQ(Blocks(), blocksOpen_);
  }
}

}  // namespace
