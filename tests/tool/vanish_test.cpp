// End to end on a machine where a card of every other family drops off the
// bus right after its first register access: the card is still updated,
// and nothing is written to any card but it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

class OthersVanish : public ToolTest {};

TEST_F(OthersVanish, TheCardIsUpdatedAndNoOtherCardIsWritten) {
  const Outcome run = Tarn("others-vanish", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_THAT(File("update.log"), HasSubstr("Of these, 1 need(s) updating.\n"));
  EXPECT_TRUE(SameWords(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA)));
  EXPECT_TRUE(SameWords(Nvm("t311"), MachineNvm("card-b")));

  // Every NVM write, program and erase of the run is the card's.
  std::istringstream operations(File("operations.log"));
  size_t writes = 0;
  for (std::string line; std::getline(operations, line); ++writes)
    EXPECT_THAT(line, HasSubstr(" device=nic0 "));
  EXPECT_GT(writes, 0u);
}

}  // namespace
}  // namespace tooltest
