// The tool beside the 100G family: the library finds the FPGA card's two
// functions, whose initialisation needs DMA memory the tool's driverless
// library does not have, so the tool reports them and updates the card as
// it would without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(ToolTest, TheFpgaCardIsFoundAndLeftAlone) {
  const Outcome run = Tarn("with-fpga100g", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "InitializeAdapter failed\nInitializeAdapter failed\n");
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("4 Varek(R) device(s) were discovered.\n"));
  EXPECT_THAT(log, Not(HasSubstr("ID: 1F3A/7C00/")));
  EXPECT_THAT(log, HasSubstr("Of these, 1 need(s) updating.\n"));
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
}

}  // namespace
}  // namespace tooltest
