// The IEEE PHY test modes on simulated 1G copper ports through the real
// module 0: the maker's PHY (a T111's phq_2) and an M88 (a T113's).
#include <gtest/gtest.h>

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
  uint16_t GigabitControl() { return model().phys().Phy(0)->Paged(0, kGigabitControl); }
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

}  // namespace
