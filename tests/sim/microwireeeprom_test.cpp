// The Microwire EEPROM driven as the 1G controllers' software drives it:
// reads of either size, writes that need EWEN and keep data out low while
// they program, EWDS ending writes, and a malformed WRITE that programs
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "casenames.h"
#include "hwxsim/clock.h"
#include "hwxsim/microwireeeprom.h"

namespace {

using hwxsim::MicrowireEeprom;
using hwxsim::SpiLines;
using hwxsim::VirtualClock;

// The write cycle in nanoseconds. Tests advance the clock by this much, or by one less, to find
// the edge where the cycle ends.
constexpr uint64_t kCycle = 1000000;

// The host's side: commands clocked bit by bit, most significant first.
struct MicrowireHost {
  MicrowireHost(MicrowireEeprom& part, VirtualClock& clock) : part(part), clock(clock) {}

  void Set(bool chipSelect, bool clockLine, bool dataIn) {
    lines = {.chipSelect = chipSelect, .clock = clockLine, .dataIn = dataIn};
    part.Drive(lines, clock);
  }
  // Chip select goes low first, so the part sees a rising edge even when select was left high, as
  // Write leaves it.
  void Select() {
    Set(false, false, false);
    Set(true, false, false);
  }
  void Deselect() { Set(false, false, false); }
  // The level is set up while the clock is low and held until the clock has fallen again, so it is
  // steady at the rising edge. ShiftOut(0x6, 3) clocks 1, 1, 0.
  void ShiftOut(uint32_t data, unsigned count) {
    for (unsigned bit = count; bit-- > 0;) {
      const bool level = (data >> bit & 1) != 0;
      Set(true, false, level);
      Set(true, true, level);
      Set(true, false, level);
    }
    Set(true, false, false);
  }
  // Data out is sampled while the clock is high, and the first bit in ends as the most
  // significant.
  uint16_t ShiftIn(unsigned count) {
    uint16_t value = 0;
    for (unsigned bit = 0; bit < count; ++bit) {
      Set(true, true, false);
      value = static_cast<uint16_t>(value << 1 | (part.dataOut() ? 1 : 0));
      Set(true, false, false);
    }
    return value;
  }
  unsigned bits() const { return part.addressBits(); }
  uint16_t Read(uint32_t word) {
    Select();
    ShiftOut(0x6, 3);
    ShiftOut(word, bits());
    const uint16_t value = ShiftIn(16);
    Deselect();
    return value;
  }
  // EWEN (0x13) or EWDS (0x10) in five bits, then the rest of the address.
  void Enable(bool on) {
    Select();
    // In bits 0x13 is 10011 and 0x10 is 10000: a start bit, 00, then the two top address bits,
    // which tell EWEN from EWDS.
    ShiftOut(on ? 0x13 : 0x10, 5);
    ShiftOut(0, bits() - 2);
    Deselect();
  }
  // With fewer than 16 data bits the top ones are sent, so 15 bits leave out the lowest. dataBits
  // must not exceed 16, since the shift count is 16 - dataBits.
  void Write(uint32_t word, uint16_t value, unsigned dataBits = 16) {
    Select();
    ShiftOut(0x5, 3);
    ShiftOut(word, bits());
    ShiftOut(value >> (16 - dataBits) , dataBits);
    // Dropping select ends the command, and a cycle starts from here if the bit count was right.
    Deselect();
    Select();  // data out shows whether the cycle runs
  }

  MicrowireEeprom& part;
  VirtualClock& clock;
  SpiLines lines{.chipSelect = false};
};

struct MicrowireFixture : ::testing::TestWithParam<uint32_t> {
  MicrowireFixture() {
    // Word n holds 0xA500 + n, so a value read back tells which word it came from; the last of 256
    // is 0xA5FF.
    std::vector<uint16_t> image(GetParam());
    for (size_t index = 0; index < image.size(); ++index)
      image[index] = static_cast<uint16_t>(0xA500 + index);
    part.Load(image);
    part.OnWrite([this](uint32_t word, uint16_t value) { written.push_back({word, value}); });
  }
  VirtualClock clock;
  MicrowireEeprom part{{.words = GetParam(), .writeCycleNanoseconds = kCycle}};
  // The host keeps references to the part and the clock, so both are declared before it.
  MicrowireHost host{part, clock};
  std::vector<std::pair<uint32_t, uint16_t>> written;
};

TEST_P(MicrowireFixture, ReadsEveryWordAndTheLastOne) {
  for (const uint32_t word : {0u, 1u, 0x2Au, GetParam() - 1})
    EXPECT_EQ(host.Read(word), 0xA500 + word) << word;
  EXPECT_TRUE(part.dataOut()) << "deselected, nothing drives data out low";
}

TEST_P(MicrowireFixture, AWriteNeedsEwenAndShowsBusyUntilItsCycleEnds) {
  host.Write(3, 0x1234);
  EXPECT_TRUE(part.dataOut()) << "without EWEN no cycle starts";
  clock.Advance(kCycle);
  EXPECT_EQ(host.Read(3), 0xA503);

  host.Enable(true);
  host.Write(3, 0x1234);
  EXPECT_FALSE(part.dataOut());
  // Word looks into the array without using the lines, so it can be asked while the part is busy.
  EXPECT_EQ(part.Word(3), 0xA503) << "programmed only when the cycle ends";
  clock.Advance(kCycle - 1);
  EXPECT_FALSE(part.dataOut());
  clock.Advance(1);
  EXPECT_TRUE(part.dataOut());
  host.Deselect();
  EXPECT_EQ(host.Read(3), 0x1234);
  EXPECT_EQ(written, (std::vector<std::pair<uint32_t, uint16_t>>{{3, 0x1234}}));

  host.Enable(false);
  host.Write(4, 0x5678);
  EXPECT_TRUE(part.dataOut()) << "EWDS ends writes";
}

TEST_P(MicrowireFixture, AWriteWithTooFewOrTooManyBitsProgramsNothing) {
  host.Enable(true);
  host.Write(5, 0x1234, 15);
  EXPECT_TRUE(part.dataOut());
  host.Deselect();
  host.Select();
  host.ShiftOut(0x5, 3);
  host.ShiftOut(5, host.bits());
  // Write cannot send 17 bits, so the command is clocked by hand. The first 16 of them are 0x91A2;
  // a part that started at the sixteenth bit would program that.
  host.ShiftOut(0x12345, 17);
  host.Deselect();
  clock.Advance(kCycle);
  EXPECT_EQ(part.Word(5), 0xA505);
  EXPECT_TRUE(written.empty());
}

TEST_P(MicrowireFixture, PowerOffLosesTheCycleAndTheEnable) {
  host.Enable(true);
  host.Write(6, 0x1111);
  // The power goes while the cycle runs, so the word must keep its old value even after the
  // cycle's time has passed.
  part.PowerOff();
  clock.Advance(kCycle);
  EXPECT_EQ(part.Word(6), 0xA506);
  EXPECT_FALSE(part.writeEnabled());
  EXPECT_TRUE(part.dataOut());
}

INSTANTIATE_TEST_SUITE_P(Sizes, MicrowireFixture, ::testing::Values(64u, 256u),
                         [](const auto& info) { return std::to_string(info.param) + "Words"; });

TEST(MicrowireEeprom, RefusesOtherSizesAndImages) {
  EXPECT_THROW(MicrowireEeprom({.words = 128}), std::invalid_argument);
  // An image must match the part's size: 256 words do not go into 64.
  MicrowireEeprom part({.words = 64});
  EXPECT_THROW(part.Load(std::vector<uint16_t>(256)), std::invalid_argument);
}

}  // namespace
