// Statistics counters: clear-on-read 32-bit counters and 64-bit pairs
// (wrapping past 32 bits, cleared by the high read only), and free-running
// counters that wrap and carry into a high field.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hwxsim/counters.h"
#include "hwxsim/registerfile.h"

namespace {

using hwxsim::ClearOnReadCounters;
using hwxsim::CounterRegisters;
using hwxsim::RegisterFile;

// The first counter has a low register only; the second is a pair with its low half at 0x20 and
// its high half at 0x24.
constexpr std::array<CounterRegisters, 2> kCounterPlaces = {{{0x10}, {0x20, 0x24}}};
// These are positions in kCounterPlaces, the numbers by which Add picks a counter.
constexpr size_t kSingle = 0;
constexpr size_t kPair = 1;

struct CountersFixture : ::testing::Test {
  CountersFixture() { counters.Define(registers, kCounterPlaces); }
  RegisterFile registers;
  ClearOnReadCounters counters;
};

TEST_F(CountersFixture, ReadsShowTheCountAndClearIt) {
  // A step adds first and then reads one register. An addition of 0 leaves a pure read, which
  // shows what the previous step's read did to the count.
  struct Step {
    const char* name;
    size_t counter;
    uint64_t added;
    uint64_t offset;
    uint32_t expected;
  };
  // The order matters, as the steps share one set of counters. Adding 0x100000005 keeps only the
  // low 32 bits, 5, while the pair splits 0x1'0000'0002 into 2 and 1.
  const std::array<Step, 7> steps = {{
      {"32-bit counter shows its count", kSingle, 3, 0x10, 3},
      {"and is clear after the read", kSingle, 0, 0x10, 0},
      {"32-bit counter wraps", kSingle, 0x100000005, 0x10, 5},
      {"pair's low half", kPair, 0x1'0000'0002, 0x20, 2},
      {"low read leaves the pair", kPair, 0, 0x20, 2},
      {"pair's high half, clearing it", kPair, 0, 0x24, 1},
      {"pair cleared", kPair, 0, 0x20, 0},
  }};
  for (const Step& step : steps) {
    counters.Add(step.counter, step.added);
    EXPECT_EQ(registers.Read(step.offset, 4), step.expected) << step.name;
  }
}

TEST_F(CountersFixture, PairWrapsPastSixtyFourBitsAndResetClearsAll) {
  counters.Add(kPair, UINT64_MAX);
  // The sum wraps modulo 2^64: the maximum plus 3 leaves 2, so the high half reads 0.
  counters.Add(kPair, 3);
  EXPECT_EQ(registers.Read(0x20, 4), 2u);
  EXPECT_EQ(registers.Read(0x24, 4), 0u);
  counters.Add(kSingle, 7);
  counters.Add(kPair, 7);
  counters.Reset();
  EXPECT_EQ(registers.Read(0x10, 4), 0u);
  EXPECT_EQ(registers.Read(0x20, 4), 0u);
  registers.Write(0x10, 4, 9);
  EXPECT_EQ(registers.Read(0x10, 4), 0u) << "software cannot write a counter";
}

TEST(FreeRunningCounters, WrapAndCarryIntoTheHighField) {
  RegisterFile registers;
  registers.Define({.offset = 0x40, .writable = 0});
  registers.Define({.offset = 0x44, .writable = 0});
  struct Step {
    const char* name;
    uint64_t added;
    uint32_t low;
    uint32_t high;
  };
  // Values carry over between steps: 0xFFFFFFF0 + 0x20 leaves 0x10 and carries 1, then 0x10 +
  // 0xFFFFFFFF leaves 0x0F and carries again.
  const std::array<Step, 4> steps = {{
      {"counts up", 0xFFFFFFF0, 0xFFFFFFF0, 0},
      {"wraps and carries", 0x20, 0x10, 1},
      {"never clears on read", 0, 0x10, 1},
      {"wraps again", 0xFFFFFFFF, 0x0F, 2},
  }};
  for (const Step& step : steps) {
    hwxsim::AddWrapping(registers, CounterRegisters{0x40, 0x44}, 0xF, step.added);
    EXPECT_EQ(registers.Read(0x40, 4), step.low) << step.name;
    EXPECT_EQ(registers.Read(0x44, 4), step.high) << step.name;
  }
  // With the four-bit field full and the low register at 0x0F, this addition carries once more:
  // 0xF + 1 masked with 0xF is 0, and the low register ends at 0x0E.
  registers.Poke(0x44, 0xF);
  hwxsim::AddWrapping(registers, CounterRegisters{0x40, 0x44}, 0xF, 0xFFFFFFFF);
  EXPECT_EQ(registers.Peek(0x44), 0u) << "the carry field wraps";
  // The form for one register answers whether it wrapped: 0x0E + 1 does not, but 0x0F + 0xFFFFFFFF
  // does.
  EXPECT_FALSE(hwxsim::AddWrapping(registers, 0x40, 1));
  EXPECT_TRUE(hwxsim::AddWrapping(registers, 0x40, UINT32_MAX));
}

}  // namespace
