// The parallel flash part: its two command sets, busy times on the virtual
// clock with bit 6 toggling, the write-enable input, its fault knobs, and a
// generic device's memory window that reaches it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/parallelflash.h"
#include "simtest.h"

namespace {

using hwxsim::ParallelFlash;
using hwxsim::ParallelFlashCommands;
using hwxsim::ParallelFlashConfig;

constexpr uint64_t kMicrosecond = 1000;

class ParallelFlashTest : public ::testing::Test {
 protected:
  // Replaces the part under test and hooks up the two logs, which are not cleared. The reference
  // is good until the next Make. A refused configuration throws from the constructor, before part_
  // changes.
  ParallelFlash& Make(ParallelFlashConfig config = {}) {
    part_ = std::make_unique<ParallelFlash>(clock_, config);
    part_->OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
      programs_.push_back({address, count, unerased, failed});
    });
    part_->OnErase([this](bool failed) { erases_.push_back(failed); });
    return *part_;
  }
  void Write(uint32_t address, uint8_t value) { part_->WindowWrite(address, 1, value); }
  uint8_t Read(uint32_t address) { return static_cast<uint8_t>(part_->WindowRead(address, 1)); }
  void Unlock() {
    Write(0x5555, 0xAA);
    Write(0x2AAA, 0x55);
  }
  // Three write cycles: the two unlock writes, then the command at 0x5555.
  void Command(uint8_t command) {
    Unlock();
    Write(0x5555, command);
  }
  // Reads until bit 6 stops toggling; how many reads toggled.
  int ReadsWhileToggling() {
    int toggled = 0;
    // Two reads 1 microsecond apart are compared in bit 6, and the loop ends when they agree. The
    // count is thus about the busy time in microseconds. It would not return while the toggle is
    // stuck.
    for (uint8_t last = Read(0);; ++toggled) {
      clock_.Advance(kMicrosecond);
      const uint8_t next = Read(0);
      if (((last ^ next) & 0x40) == 0) return toggled;
      last = next;
    }
  }

  // One call of the OnProgram callback. The field unerased counts bytes that were not erased
  // beforehand, and failed tells that the array does not hold what was asked for.
  struct Program {
    uint32_t address;
    uint32_t count;
    uint32_t unerased;
    bool failed;
  };
  // The part works on this clock, so the clock is declared first and destroyed after it.
  hwxsim::VirtualClock clock_;
  std::unique_ptr<ParallelFlash> part_;
  std::vector<Program> programs_;
  std::vector<bool> erases_;
};

TEST_F(ParallelFlashTest, IdentificationAnswersUntilItsExit) {
  // The upper byte of the ID answers at address 0 and the lower one at address 1.
  Make({.id = 0xBFD5});
  Command(0x90);
  EXPECT_EQ(Read(0), 0xBF);
  EXPECT_EQ(Read(1), 0xD5);
  Command(0xF0);
  EXPECT_EQ(Read(0), 0xFF) << "the array again";
  Command(0x90);
  Write(0x1234, 0xF0);  // the exit without its unlock
  EXPECT_EQ(Read(1), 0xFF);
}

TEST_F(ParallelFlashTest, ByteProgramTogglesWhileBusyAndOnlyClearsBits) {
  ParallelFlash& part = Make({.programNanoseconds = 20 * kMicrosecond});
  Command(0xA0);
  Write(0x100, 0x5A);
  EXPECT_TRUE(part.busy());
  // The clock stands still between these two reads, so it is the reading that toggles bit 6, not
  // the time.
  const uint8_t first = Read(0x100);
  const uint8_t second = Read(0x100);
  EXPECT_EQ((first ^ second) & 0x40, 0x40) << "bit 6 toggles on every read";
  // Bit 7 of 0x5A is 0, so it reads as 1 while the part is busy.
  EXPECT_EQ(first & 0x80, 0x80) << "bit 7 is the complement of the data's";
  Write(0x200, 0x00);  // dropped while busy
  clock_.Advance(20 * kMicrosecond);
  EXPECT_FALSE(part.busy());
  EXPECT_EQ(Read(0x100), 0x5A);
  EXPECT_EQ(Read(0x200), 0xFF);
  // A second program over it only clears bits; the log counts the byte as
  // programmed onto an unerased one.
  Command(0xA0);
  // 0x5A & 0xF0 is 0x50: bits 5 and 7 of the new value cannot be set again without an erase.
  Write(0x100, 0xF0);
  clock_.Advance(20 * kMicrosecond);
  EXPECT_EQ(Read(0x100), 0x50);
  ASSERT_EQ(programs_.size(), 2u);
  EXPECT_EQ(programs_[0].unerased, 0u);
  EXPECT_EQ(programs_[1].unerased, 1u);
  EXPECT_TRUE(programs_[1].failed) << "0x50 is not 0xF0";
}

TEST_F(ParallelFlashTest, ChipEraseTakesTheSixCyclesAndItsTime) {
  ParallelFlash& part = Make({.eraseNanoseconds = 1000 * kMicrosecond});
  part.Load(std::vector<uint8_t>(0x100, 0x00));
  // Two commands of three writes make up the six cycles.
  Command(0x80);
  Command(0x10);
  // The erase takes 1000 microseconds and is polled once in each, so the bound leaves some slack.
  EXPECT_GT(ReadsWhileToggling(), 900);
  EXPECT_EQ(Read(0x80), 0xFF);
  ASSERT_EQ(erases_.size(), 1u);
  EXPECT_FALSE(erases_[0]);
  // A broken sequence erases nothing.
  part.Load(std::vector<uint8_t>(0x100, 0x00));
  Command(0x80);
  Write(0x5555, 0xAA);
  // The fifth cycle goes to the wrong address, so the 0x10 after it must not start an erase.
  Write(0x1111, 0x55);
  Write(0x5555, 0x10);
  EXPECT_FALSE(part.busy());
  EXPECT_EQ(Read(0x80), 0x00);
}

TEST_F(ParallelFlashTest, PageLoadProgramsAfterAQuietTimeOrARead) {
  ParallelFlash& part = Make({.id = 0x1FDC,
                              .bytes = 0x8000,
                              .pageBytes = 64,
                              .pageNanoseconds = 500 * kMicrosecond,
                              .loadNanoseconds = 30 * kMicrosecond});
  Command(0xA0);
  for (uint32_t i = 0; i < 64; ++i) {
    Write(0x40 + i, static_cast<uint8_t>(i));
    // The gap of 2 microseconds is shorter than the quiet time of 30, so the load stays open. The
    // 64 bytes take 128 in total, which shows that the time counts from the last byte and not from
    // the first.
    clock_.Advance(2 * kMicrosecond);
  }
  EXPECT_FALSE(part.busy()) << "still loading";
  clock_.Advance(30 * kMicrosecond);
  EXPECT_TRUE(part.busy());
  // Programming began shortly before the clock stopped, so nearly its full 500 microseconds are
  // left to poll.
  EXPECT_GT(ReadsWhileToggling(), 400);
  EXPECT_EQ(Read(0x7F), 63);
  ASSERT_EQ(programs_.size(), 1u);
  EXPECT_EQ(programs_[0].address, 0x40u);
  EXPECT_EQ(programs_[0].count, 64u);
  // A read ends the load at once; a write outside the page ends it too and
  // is dropped.
  Command(0xA0);
  // This opens the page from 0x80 to 0xBF. The write to 0xC0 lies outside it, so the part is busy
  // at once, without the quiet time.
  Write(0x80, 0x01);
  Write(0xC0, 0x02);
  EXPECT_TRUE(part.busy());
  clock_.Advance(500 * kMicrosecond);
  EXPECT_EQ(Read(0x80), 0x01);
  EXPECT_EQ(Read(0xC0), 0xFF);
}

TEST_F(ParallelFlashTest, ProgramVerifyCommandSet) {
  ParallelFlash& part = Make({.id = 0x31B9,
                              .bytes = 0x8000,
                              .commands = ParallelFlashCommands::kProgramVerify,
                              .programNanoseconds = 10 * kMicrosecond,
                              .eraseNanoseconds = 10000 * kMicrosecond});
  // The JEDEC unlock cycles are no commands here; 0x90 still identifies.
  Command(0x90);
  EXPECT_EQ(Read(0), 0x31);
  EXPECT_EQ(Read(1), 0xB9);
  Command(0xF0);
  EXPECT_EQ(Read(1), 0xFF);
  // The set-up command goes first, and the next write gives the address and the data.
  Write(0, 0x40);
  Write(0x10, 0x3C);
  clock_.Advance(10 * kMicrosecond);
  // The verify command ends the programming, and the read after it returns the byte just written.
  Write(0, 0xC0);
  EXPECT_EQ(Read(0x10), 0x3C);
  // An erase needs 0x20 twice in a row.
  Write(0, 0x20);
  Write(0, 0x20);
  EXPECT_TRUE(part.busy());
  clock_.Advance(10000 * kMicrosecond);
  // The erase verify command is written to the address that is then read.
  Write(0x10, 0xA0);
  EXPECT_EQ(Read(0x10), 0xFF);
  // A single 0x20 followed by anything else is no erase.
  Write(0, 0x40);
  Write(0x10, 0x00);
  clock_.Advance(10 * kMicrosecond);
  Write(0, 0x20);
  Write(0, 0xFF);
  EXPECT_FALSE(part.busy());
  // The byte programmed to 0x00 is still there, so nothing was erased.
  EXPECT_EQ(Read(0x10), 0x00);
}

TEST_F(ParallelFlashTest, WritesNeedTheWriteEnableInput) {
  ParallelFlash& part = Make();
  part.SetWriteEnabled(false);
  Command(0xA0);
  Write(0x10, 0x00);
  EXPECT_FALSE(part.busy());
  part.SetWriteEnabled(true);
  // The command is sent again from its unlock, since the cycles written with the input off started
  // nothing.
  Command(0xA0);
  Write(0x10, 0x00);
  EXPECT_TRUE(part.busy());
}

TEST_F(ParallelFlashTest, FaultKnobs) {
  ParallelFlash& part = Make();
  // The byte at 0x20 refuses to change, so programming 0x00 there leaves 0xFF and is logged as
  // failed.
  part.FailByte(0x20);
  Command(0xA0);
  Write(0x20, 0x00);
  clock_.Advance(20 * kMicrosecond);
  EXPECT_EQ(Read(0x20), 0xFF) << "a byte that does not take";
  ASSERT_EQ(programs_.size(), 1u);
  EXPECT_TRUE(programs_[0].failed);
  part.FailByte(std::nullopt);

  part.Load(std::vector<uint8_t>(0x40, 0x12));
  // The erase clears its neighbours but leaves 0x12 at 0x30, and the callback reports a failure.
  part.LeaveByteOnErase(0x30);
  Command(0x80);
  Command(0x10);
  clock_.Advance(10000 * kMicrosecond);
  EXPECT_EQ(Read(0x2F), 0xFF);
  EXPECT_EQ(Read(0x30), 0x12) << "an erase that leaves a byte";
  ASSERT_EQ(erases_.size(), 1u);
  EXPECT_TRUE(erases_[0]);

  part.StickToggle(true);
  // The clock moves far past any busy time, so the toggling seen below comes from the knob alone.
  clock_.Advance(100000 * kMicrosecond);
  const uint8_t first = Read(0);
  const uint8_t second = Read(0);
  EXPECT_NE(first & 0x40, second & 0x40) << "a toggle that never stops";
  part.StickToggle(false);
  EXPECT_EQ(Read(0), 0xFF);
}

TEST_F(ParallelFlashTest, ConfigurationsOutsideTheRangesAreRefused) {
  EXPECT_THROW(Make({.bytes = 0x4000}), std::invalid_argument);
  EXPECT_THROW(Make({.bytes = 0x30000}), std::invalid_argument);
  EXPECT_THROW(Make({.commands = ParallelFlashCommands::kProgramVerify, .pageBytes = 64}),
               std::invalid_argument);
  // The default part holds 0x20000 bytes, and this image is one byte longer.
  EXPECT_THROW(Make().Load(std::vector<uint8_t>(0x20001)), std::invalid_argument);
}

// The window of a generic device: its BAR range reaches the part, the rest
// of the BAR its registers.
TEST(GenericWindowTest, AWindowOfTheBarReachesThePart) {
  hwxsim::Machine machine;
  hwxsim::PciFunctionSpec spec = simtest::NicFunction(0);
  spec.bars[0] = simtest::MemoryBar(false, 0x40000, 0xfa000000);
  auto owned = std::make_unique<hwxsim::GenericModel>();
  // The reference is taken before owned is moved into the card, after which owned is null.
  hwxsim::GenericModel& model = *owned;
  hwxsim::Card& card = machine.AddCard("flash", {0, 6, 0, 0}, std::move(owned), {spec});
  // The window fills the upper half of the 0x40000-byte BAR, from 0x20000 to 0x3FFFF, and the
  // register at 0x10 stays below it.
  ParallelFlash& part =
      model.MapWindow(0, 0, 0x20000, 0x20000,
                      std::make_unique<ParallelFlash>(machine.clock(), ParallelFlashConfig{}));
  model.registers(0, 0).Define({.offset = 0x10, .reset = 0x5});
  hwxsim::PciFunction& function = *card.function(0);
  part.Load(std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44});
  // BAR offset 0x20000 is address 0 of the part, and the lowest address gives the least
  // significant byte.
  EXPECT_EQ(model.HandleRead(function, 0, 0x20000, 4), 0x44332211u);
  EXPECT_EQ(model.HandleRead(function, 0, 0x10, 4), 0x5u);
  // 0x30000 lies inside the window mapped above, and windows may not overlap.
  EXPECT_THROW(
      model.MapWindow(0, 0, 0x30000, 0x1000,
                      std::make_unique<ParallelFlash>(machine.clock(), ParallelFlashConfig{})),
      std::invalid_argument);
}

}  // namespace
