// The T312's system time and the time stamps of PTP frames.
#include <gtest/gtest.h>

#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;

constexpr uint16_t kPtpType = 0x88F7;
constexpr uint32_t kPtpFilter = 0xC00088F7;  // enabled, time stamp, PTP
constexpr uint32_t kIncrementBit = 0x1000000;
// A 100-byte frame ends its wire time 1 us and (104 + 20) bytes at 10 Gb/s
// after its tail write; the time then, in whole 16 ns periods.
constexpr uint64_t kFrameDone = 1000 + 100;
constexpr uint64_t kStampOfFrameDone = kFrameDone / 16 * 16;

// A PTP event frame with its sequence identifier (at byte 30 of the PTP
// header).
std::vector<uint8_t> PtpFrame(uint16_t sequence) {
  std::vector<uint8_t> frame = MakeFrame(traffic::kPort0Mac, 100, kPtpType);
  frame[14 + 30] = static_cast<uint8_t>(sequence);  // as the peers write it
  frame[14 + 31] = static_cast<uint8_t>(sequence >> 8);
  return frame;
}

uint64_t SystemTime(const PortDriver& port) {
  const uint32_t low = port.Read(kSystemTimeLow);
  return low | uint64_t{port.Read(kSystemTimeHigh)} << 32;
}

class T312TimeSyncTest : public ::testing::Test {
 protected:
  T312TimeSyncTest() {
    bench_.card(0).Plug(0);
    port_.StartTx(0);
    port_.StartRx(0);
    bench_.Settle();
  }
  void LoadTime(uint64_t time) {
    port_.Set(kAuxiliaryControl, kLoadSystemTime);
    port_.Write(kSystemTimeLow, static_cast<uint32_t>(time));
    port_.Write(kSystemTimeHigh, static_cast<uint32_t>(time >> 32));
    port_.Clear(kAuxiliaryControl, kLoadSystemTime);
  }
  uint64_t Stamp(uint64_t low, uint64_t high) {
    const uint32_t value = port_.Read(low);
    return value | uint64_t{port_.Read(high)} << 32;
  }

  Bench bench_{{}, 1};
  PortDriver& port_ = bench_.port(0, 0);
};

// An increment of 3 every 16 ns; loads only while the auxiliary control's
// bit 31 is set; one step per write of the adjustment's high word.
TEST_F(T312TimeSyncTest, TheSystemTimeGrowsLoadsAndSteps) {
  EXPECT_EQ(SystemTime(port_), 0u) << "no increment yet";
  port_.Write(kTimeIncrement, kIncrementBit | 3);
  bench_.Advance(1600);
  EXPECT_EQ(SystemTime(port_), 300u);
  port_.Write(kSystemTimeLow, 7);
  EXPECT_EQ(SystemTime(port_), 300u) << "not loaded without bit 31";
  LoadTime(0x123400000000);
  bench_.Advance(32);
  EXPECT_EQ(SystemTime(port_), 0x123400000006u);
  port_.Write(kTimeAdjustLow, 0x1000);
  port_.Write(kTimeAdjustHigh, 0x1);
  EXPECT_EQ(SystemTime(port_), 0x123500001006u);
  port_.Write(kTimeAdjustLow, 0x6);
  port_.Write(kTimeAdjustHigh, 0x80000001);
  EXPECT_EQ(SystemTime(port_), 0x123400001000u);
  port_.Write(kTimeIncrement, kIncrementBit | 0x10);
  bench_.Advance(160);
  EXPECT_EQ(SystemTime(port_), 0x1234000010A0u);
}

// A received PTP frame latches the time and its sequence identifier; later
// ones do not until the stamp's high word has been read.
TEST_F(T312TimeSyncTest, AReceivedPtpFrameLatchesOneStampUntilReleased) {
  port_.Write(kTimeIncrement, kIncrementBit | 16);
  port_.Write(kEtherTypeFilter, kPtpFilter);
  port_.Send(0, PtpFrame(0x0102));
  bench_.Settle();
  EXPECT_EQ(port_.Read(kRxStampControl) & kStampLatched, 0u) << "stamping is off";
  port_.Write(kRxStampControl, kStampEnable);
  LoadTime(0);
  port_.Send(0, MakeFrame(traffic::kPort0Mac, 100));
  bench_.Settle();
  EXPECT_EQ(port_.Read(kRxStampControl) & kStampLatched, 0u) << "not a PTP frame";
  LoadTime(0);
  port_.Send(0, PtpFrame(0xBEEF));
  bench_.Settle();
  port_.Send(0, PtpFrame(0x0001));
  bench_.Settle();
  EXPECT_EQ(port_.Read(kRxStampControl), kStampEnable | kStampLatched);
  EXPECT_EQ(port_.Read(kRxSequenceId) >> 16, 0xBEEFu);
  EXPECT_EQ(Stamp(kRxStampLow, kRxStampHigh), kStampOfFrameDone);
  EXPECT_EQ(port_.Read(kRxStampControl), kStampEnable) << "reading the high word released it";
  port_.Send(0, PtpFrame(0x0002));
  bench_.Settle();
  EXPECT_EQ(port_.Read(kRxStampControl), kStampEnable | kStampLatched);
  EXPECT_EQ(port_.Read(kRxSequenceId) >> 16, 0x0002u);
  EXPECT_EQ(port_.Take(0).size(), 5u) << "stamped frames still reach the host";
}

TEST_F(T312TimeSyncTest, ATaggedPtpFrameIsStampedToo) {
  port_.Write(kEtherTypeFilter, kPtpFilter);
  port_.Write(kRxStampControl, kStampEnable);
  std::vector<uint8_t> frame = PtpFrame(0x0A0B);
  const uint8_t tag[] = {0x81, 0x00, 0x00, 0x05};
  frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
  port_.Send(0, frame);
  bench_.Settle();
  EXPECT_EQ(port_.Read(kRxStampControl) & kStampLatched, kStampLatched);
  EXPECT_EQ(port_.Read(kRxSequenceId) >> 16, 0x0A0Bu);
}

// A frame from an advanced data descriptor with bit 19 latches the transmit
// stamp when it goes; a legacy one does not.
TEST_F(T312TimeSyncTest, ASentFrameLatchesTheTransmitStampWhenItsDescriptorAsks) {
  port_.Write(kTimeIncrement, kIncrementBit | 16);
  port_.Write(kTxStampControl, kStampEnable);
  port_.Send(0, MakeFrame(traffic::kPort0Mac, 100), {.advanced = true});
  bench_.Settle();
  EXPECT_EQ(port_.Read(kTxStampControl), kStampEnable);
  LoadTime(0);
  port_.Send(0, MakeFrame(traffic::kPort0Mac, 100), {.advanced = true, .stamp = true});
  bench_.Settle();
  EXPECT_EQ(port_.Read(kTxStampControl), kStampEnable | kStampLatched);
  EXPECT_EQ(Stamp(kTxStampLow, kTxStampHigh), kStampOfFrameDone);
  EXPECT_EQ(port_.Read(kTxStampControl), kStampEnable);
}

}  // namespace
