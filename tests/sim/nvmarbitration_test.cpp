// NVM line arbitration and the semaphore register: a grant goes to the
// first master that asks while the lines are free, only the holder's levels
// reach the part, giving the lines back deselects it, and the stop knob
// grants nobody; a semaphore taken by a read, held by someone else unseen,
// for a time or for good, and released by a write or the end of its hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hwxsim/clock.h"
#include "hwxsim/nvmlines.h"
#include "hwxsim/semaphore.h"
#include "hwxsim/spipart.h"

namespace {

using hwxsim::NvmLines;
using hwxsim::SemaphoreRegister;
using hwxsim::VirtualClock;

// A part that only counts what reaches its lines.
class CountingPart : public hwxsim::SpiPart {
 public:
  bool dataOut() const override { return out; }
  bool out = false;
  int selects = 0;
  int deselects = 0;

 protected:
  void Select() override { ++selects; }
  void Deselect(VirtualClock&) override { ++deselects; }
  void Sampled() override {}
  bool Outputting() const override { return false; }
  uint8_t NextOutput() override { return 0; }
};

constexpr uint32_t kClock = 0x01;
constexpr uint32_t kSelectHigh = 0x02;
constexpr uint32_t kDataOut = 0x08;
constexpr uint32_t kRequest = 0x10;
constexpr uint32_t kGrant = 0x20;
constexpr hwxsim::NvmLineBits kBits = {.clock = kClock,
                                       .chipSelect = kSelectHigh,
                                       .dataIn = 0x04,
                                       .dataOut = kDataOut,
                                       .request = kRequest,
                                       .grant = kGrant};
constexpr int kNobody = -1;

struct LinesFixture : ::testing::Test {
  LinesFixture() { lines.Attach(&part); }
  int Holder() const { return lines.holder() ? static_cast<int>(*lines.holder()) : kNobody; }
  VirtualClock clock;
  CountingPart part;
  NvmLines lines{kBits};
};

TEST_F(LinesFixture, TheFirstAskerHoldsTheLinesUntilItLetsGo) {
  part.out = true;
  struct Step {
    const char* name;
    unsigned master;
    bool write;
    uint32_t stored;
    uint32_t reads;  // for a read
    int holder;
    int selects;
    int deselects;
  };
  const std::array<Step, 7> steps = {{
      {"a read without a request", 0, false, kSelectHigh, kSelectHigh, kNobody, 0, 0},
      {"port 0 asks and gets them", 0, false, kRequest | kSelectHigh,
       kRequest | kSelectHigh | kGrant | kDataOut, 0, 0, 0},
      {"port 1 asks while they are held", 1, false, kRequest | kSelectHigh, kRequest | kSelectHigh,
       0, 0, 0},
      {"port 1's levels do not reach the part", 1, true, kRequest, 0, 0, 0, 0},
      {"port 0 selects the part", 0, true, kRequest, 0, 0, 1, 0},
      {"port 0 gives them back: deselected", 0, true, 0, 0, kNobody, 1, 1},
      {"port 1 gets them now", 1, false, kRequest | kSelectHigh,
       kRequest | kSelectHigh | kGrant | kDataOut, 1, 1, 1},
  }};
  for (const Step& step : steps) {
    if (step.write)
      lines.Write(step.master, step.stored, clock);
    else
      EXPECT_EQ(lines.Read(step.master, step.stored, clock), step.reads) << step.name;
    EXPECT_EQ(Holder(), step.holder) << step.name;
    EXPECT_EQ(part.selects, step.selects) << step.name;
    EXPECT_EQ(part.deselects, step.deselects) << step.name;
  }
}

TEST_F(LinesFixture, StoppedGrantsReachNobodyButAHolderKeepsItsLines) {
  lines.Write(0, kRequest | kSelectHigh, clock);
  lines.faults().stopGrants = true;
  EXPECT_EQ(lines.Read(1, kRequest, clock) & kGrant, 0u);
  EXPECT_NE(lines.Read(0, kRequest, clock) & kGrant, 0u) << "the holder keeps them";
  lines.Release(0, clock);  // a reset of port 0
  EXPECT_EQ(Holder(), kNobody);
  EXPECT_EQ(lines.Read(0, kRequest, clock) & kGrant, 0u);
  lines.faults().stopGrants = false;
  EXPECT_NE(lines.Read(1, kRequest, clock) & kGrant, 0u);
}

TEST(NvmLinesWithoutAPart, DataOutReadsOne) {
  VirtualClock clock;
  NvmLines lines{kBits};
  EXPECT_EQ(lines.Read(0, kRequest, clock), kRequest | kGrant | kDataOut);
}

// A semaphore as an SWSM-like register: bit 0 visible and taken by a read,
// bit 1 held unseen by firmware.
struct SemaphoreFixture : ::testing::Test {
  VirtualClock clock;
  SemaphoreRegister semaphore{{.visible = 0x1, .takenByRead = 0x1}};
};

TEST_F(SemaphoreFixture, ReadTakesAndWriteReleases) {
  struct Step {
    const char* name;
    bool write;
    uint32_t value;  // written, or expected from the read
  };
  const std::array<Step, 5> steps = {{
      {"a read finds it clear and takes it", false, 0x0},
      {"the next read finds it taken", false, 0x1},
      {"software gives it back", true, 0x0},
      {"free again", false, 0x0},
      {"software takes the other bit by a write", true, 0x3},
  }};
  for (const Step& step : steps) {
    if (step.write)
      semaphore.Write(step.value);
    else
      EXPECT_EQ(semaphore.Read(), step.value) << step.name;
  }
  EXPECT_EQ(semaphore.value(), 0x3u);
}

TEST_F(SemaphoreFixture, HoldsForATimeOrForGood) {
  semaphore.Hold(0x2, 1000, clock);  // unseen
  semaphore.Write(0x2);
  EXPECT_EQ(semaphore.value(), 0x0u) << "software cannot take a bit held unseen";
  clock.Advance(1000);
  semaphore.Write(0x2);
  EXPECT_EQ(semaphore.value(), 0x2u) << "the hold ended";

  semaphore.Write(0);
  semaphore.Hold(0x1, SemaphoreRegister::kForever, clock);
  EXPECT_EQ(semaphore.Read(), 0x1u);
  semaphore.Write(0);
  EXPECT_EQ(semaphore.value(), 0x1u) << "stuck";
  semaphore.Hold(0x1, 0, clock);
  EXPECT_EQ(semaphore.value(), 0x0u) << "let go";
}

TEST_F(SemaphoreFixture, ALaterHoldOutlivesAnEarlierOnesEnd) {
  semaphore.Hold(0x1, 100, clock);
  semaphore.Write(0);
  EXPECT_EQ(semaphore.value(), 0x0u) << "a timed visible bit that software clears ends early";
  semaphore.Hold(0x1, 100, clock);
  clock.Advance(50);
  semaphore.Hold(0x1, 100, clock);
  clock.Advance(60);
  EXPECT_EQ(semaphore.value(), 0x1u) << "the first hold's end passed";
  clock.Advance(50);
  EXPECT_EQ(semaphore.value(), 0x0u);
}

}  // namespace
