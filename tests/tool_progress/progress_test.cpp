// The tool's progress dots: one per new multiple of 10 percent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

void DisplayProgress(int percent);
extern int last_progress_printed;

namespace {

std::string DotsFor(const std::vector<int>& percents) {
  last_progress_printed = 100;
  testing::internal::CaptureStdout();
  for (int percent : percents) DisplayProgress(percent);
  return testing::internal::GetCapturedStdout();
}

TEST(DisplayProgressTest, PrintsADotForEachNewMultipleOfTen) {
  struct Case {
    std::vector<int> percents;
    std::string dots;
  };
  const std::vector<Case> cases{
      {{0, 5, 10, 10, 20}, "..."},
      {{100}, ""},  // the value it starts from
      {{10, 20, 10}, "..."},
      {{15, 25, 99}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DotsFor(c.percents), c.dots) << c.percents.size();
}

}  // namespace
