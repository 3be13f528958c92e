// The 1G ports' system time: counting by generation, loads and steps, the
// stamps PTP frames latch, and the "tx_stamps_never_latch" knob.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/tavitime.h"
#include "tavifilecard.h"

namespace tavi_time_test {

using tavi_file_card::Refusal;
using tavi_file_card::TaviFileCard;

constexpr uint64_t kTimeLow = 0xB600;
constexpr uint64_t kTimeHigh = 0xB604;
constexpr uint64_t kIncrement = 0xB608;
constexpr uint64_t kAdjustLow = 0xB60C;
constexpr uint64_t kAdjustHigh = 0xB610;
constexpr uint64_t kTxControl = 0xB614;
constexpr uint64_t kRxControl = 0xB620;
constexpr uint64_t kRxMessageTypes = 0xB634;
constexpr uint64_t kAuxiliary = 0xB640;

// Joins the two halves of the time, low word read first; the high word is widened to 64 bits
// before the shift so that its bits land above the low word.
uint64_t Time(TaviFileCard& lan) {
  const uint64_t low = lan.Read(kTimeLow);
  return low | uint64_t{lan.Read(kTimeHigh)} << 32;
}

// Bit 31 of the auxiliary register stays set around both time writes, because a time write without
// it is not taken; the last write clears it again.
void Load(TaviFileCard& lan, uint64_t time) {
  lan.Write(kAuxiliary, 0x80000000);
  lan.Write(kTimeLow, static_cast<uint32_t>(time));
  lan.Write(kTimeHigh, static_cast<uint32_t>(time >> 32));
  lan.Write(kAuxiliary, 0);
}

// A minimal PTP-over-Ethernet frame: EtherType 0x88F7 at bytes 12-13 and sequence ID 0x1234 at
// bytes 44-45, which is offset 30 of the PTP header after the 14-byte Ethernet header. The zero at
// byte 14 makes it a Sync message.
std::vector<uint8_t> PtpFrame() {
  std::vector<uint8_t> frame(64);
  frame[12] = 0x88;
  frame[13] = 0xF7;
  frame[44] = 0x12;
  frame[45] = 0x34;
  return frame;
}

TEST(TaviTime, EachGenerationCountsLoadsAndStepsItsTime) {
  struct Case {
    const char* device;
    uint32_t increment;
    uint64_t grown;  // over 1,600 ns
  };
  // 1,600 ns hold 100 periods of 16 ns, so an increment of 3 gives 300; the last row loses 1600 /
  // 32 = 50.
  const Case cases[] = {
      {"0x1B10", 0x00000010, 0},       // no period: the time stands
      {"0x1B10", 0x01000010, 1600},    // 16 per 16 ns
      {"0x1A1C", 0x01000003, 300},     // 3 per 16 ns
      {"0x1B20", 0, 1600},             // 1 ns per ns
      {"0x1B20", 0x80000000 | (1u << 30), 1550},  // 1/32 slower
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " " << std::hex << c.increment);
    TaviFileCard lan(std::string(R"({"device": ")") + c.device + "\"}");
    lan.Write(kTimeLow, 777);
    EXPECT_NE(Time(lan), 777u) << "no load without bit 31";
    lan.Write(kIncrement, c.increment);
    // A time above 32 bits makes the check cover both words.
    Load(lan, (uint64_t{5} << 32) + 1000);
    lan.Advance(1600);
    EXPECT_EQ(Time(lan), (uint64_t{5} << 32) + 1000 + c.grown);
    lan.Write(kIncrement, 0);  // stand (older) or 1 ns per ns (newer)
    Load(lan, 10000);
    // The low word is the amount and bit 31 of the high word makes it a subtraction: 10000 - 100 =
    // 9900.
    lan.Write(kAdjustLow, 100);
    lan.Write(kAdjustHigh, 0x80000000);
    EXPECT_EQ(Time(lan), 9900u);
  }
  // The single-port parts step by the low word alone.
  TaviFileCard single(R"({"device": "0x1B50"})");
  Load(single, 10000);
  // Here bit 31 of the low word is the sign and 0x64 is the amount, 100.
  single.Write(kAdjustLow, 0x80000064);
  EXPECT_EQ(Time(single), 9900u);
}

TEST(TaviTime, StampsLatchOnceAndTheKnobKeepsTransmitStampsAway) {
  TaviFileCard lan(R"({"device": "0x1A1C"})",
                   R"({"fault": "tx_stamps_never_latch", "hold_nanoseconds": 1000})");
  lan.Write(kTxControl, 0x10);
  lan.Write(kRxControl, 0x10);
  lan.Write(kRxMessageTypes, 0x88F7);
  // The clock is not advanced between this load and the frames, so the receive stamp must be
  // exactly 4242.
  Load(lan, 4242);
  lan.model.time().Sent(0, PtpFrame());
  lan.model.time().Received(0, PtpFrame());
  EXPECT_EQ(lan.Read(kTxControl), 0x10u) << "held by the knob";
  // Bit 0 joins the 0x10 written earlier once a stamp has latched.
  EXPECT_EQ(lan.Read(kRxControl), 0x11u);
  EXPECT_EQ(lan.Read(0xB624), 4242u);
  // The frame's sequence ID sits in the upper 16 bits.
  EXPECT_EQ(lan.Read(0xB630), 0x12340000u);
  lan.Advance(1000);
  // The first frame's stamp was withheld, so a new frame is sent once the 1,000 ns hold has run
  // out.
  lan.model.time().Sent(0, PtpFrame());
  EXPECT_EQ(lan.Read(kTxControl), 0x11u) << "let go";
  EXPECT_NE(Refusal(R"({"device": "0x1B00"})", R"({"fault": "tx_stamps_never_latch"})")
                .find("has no system time"),
            std::string::npos);
}

}  // namespace tavi_time_test
