// 40G time synchronisation on a simulated card: the system time, the timer
// set-up and its refusals, clock-rate correction and its limit, time
// adjustments, the transmit and receive time stamps with their slots, and a
// PTP frame in MAC loopback stamped on its way out and in.
#include <gtest/gtest.h>

#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "offloadtest.h"

namespace {

using dalvoffloadtest::DalvOffloadTest;
using dalvtest::kMillisecond;

// Increment and system time are each split over a low and a high register. The tests count writes
// to the low half to tell whether a call touched the increment at all.
constexpr uint64_t kIncrementLow = 0x1E4040;
constexpr uint64_t kIncrementHigh = 0x1E4060;
constexpr uint64_t kTimeLow = 0x1E4100;
constexpr uint64_t kTimeHigh = 0x1E4120;
constexpr uint64_t kAdjust = 0x1E4280;
constexpr uint64_t kTxControl = 0x1E4200;
constexpr uint64_t kRxControl = 0x85020;
constexpr uint64_t kTxStatus = 0x1E4220;
constexpr uint64_t kRxStatus = 0x85140;
// These are the registers of receive slot 0. The slots lie 32 bytes apart, so slot 3 is found at +
// 96, and bit n of the receive status flags slot n.
constexpr uint64_t kRxLow = 0x850C0;
constexpr uint64_t kRxHigh = 0x85040;
// The same top bit switches stamping on in both the transmit and the receive control register.
constexpr uint32_t kOn = 1u << 31;
// The increment of the 1,600 ps timer: 1 ns a nanosecond.
constexpr uint64_t kDefaultIncrement = 0x333333333;

class DalvTimeSyncTest : public DalvOffloadTest {
 protected:
  // The high register supplies six bits, so the increment is 38 bits wide. Widening to 64 bits
  // comes before the shift by 32, which would be undefined on a 32-bit value. The default reads as
  // high 0x3 and low 0x33333333.
  uint64_t Increment() { return uint64_t{Peek(kIncrementHigh) & 0x3F} << 32 | Peek(kIncrementLow); }
  // Returns the addresses in the order they were read, which lets a test check both which
  // registers a call reads and in what sequence.
  std::vector<uint64_t> Reads() {
    std::vector<uint64_t> offsets;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
      offsets.push_back(op.address);
    return offsets;
  }
};

TEST_F(DalvTimeSyncTest, TheSystemTimeRunsAtTheIncrement) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Increment(), kDefaultIncrement);
  UINT64 before = 0, after = 0;
  ASSERT_EQ(HwxTimesyncGetSystemTime(handle, &before), HWX_STATUS_SUCCESS);
  Advance(5 * kMillisecond);
  ASSERT_EQ(HwxTimesyncGetSystemTime(handle, &after), HWX_STATUS_SUCCESS);
  // The clock goes on during the register reads, so the difference may exceed the time advanced
  // but must not fall short of it.
  EXPECT_GE(after - before, 5 * kMillisecond);
  EXPECT_LT(after - before, 5 * kMillisecond + 1000) << "the reads themselves take a little";

  // A timer of 2,000 ps runs 1.25 times as fast.
  ASSERT_EQ(HwxTimesyncSetupSystemTimer(handle, {2000, HWX_TIMESYNC_PICO_SECONDS}),
            HWX_STATUS_SUCCESS);
  // 2000 / 125 is 16, so the increment is exactly 16 << 30, or 0x400000000. Against the default
  // that is a ratio of 2000 to 1600.
  EXPECT_EQ(Increment(), (uint64_t{2000} << 30) / 125);
  ASSERT_EQ(HwxTimesyncGetSystemTime(handle, &before), HWX_STATUS_SUCCESS);
  Advance(4 * kMillisecond);
  ASSERT_EQ(HwxTimesyncGetSystemTime(handle, &after), HWX_STATUS_SUCCESS);
  // Four simulated milliseconds at 1.25 times the rate count as five. The margin above is wider
  // than before but still far below a wrong rate's error.
  EXPECT_GE(after - before, 5 * kMillisecond);
  EXPECT_LT(after - before, 5 * kMillisecond + 2000);
}

TEST_F(DalvTimeSyncTest, TheTimerSetUpRefusesFinerUnitsAndFarResolutions) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // The accepted range runs from half to one and a half times 1,600 ps, both ends included: 800
  // and 2400 pass, 799 and 2401 do not. The femtosecond row equals 1,600 ps exactly, so the unit
  // alone is what gets it refused.
  const struct {
    HWX_TIMESYNC_PERIOD resolution;
    HWX_STATUS status;
  } cases[] = {
      {{1600, HWX_TIMESYNC_PICO_SECONDS}, HWX_STATUS_SUCCESS},
      {{2, HWX_TIMESYNC_NANO_SECONDS}, HWX_STATUS_SUCCESS},        // 2,000 ps
      {{800, HWX_TIMESYNC_PICO_SECONDS}, HWX_STATUS_SUCCESS},      // half
      {{2400, HWX_TIMESYNC_PICO_SECONDS}, HWX_STATUS_SUCCESS},     // one and a half
      {{799, HWX_TIMESYNC_PICO_SECONDS}, HWX_STATUS_INVALID_PARAMETER},
      {{2401, HWX_TIMESYNC_PICO_SECONDS}, HWX_STATUS_INVALID_PARAMETER},
      {{1600000, HWX_TIMESYNC_FEMTO_SECONDS}, HWX_STATUS_INVALID_PARAMETER},  // a finer unit
      {{1, HWX_TIMESYNC_SECONDS}, HWX_STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution.Value << " in unit " << c.resolution.Unit);
    machine_.log().Clear();
    EXPECT_EQ(HwxTimesyncSetupSystemTimer(handle, c.resolution), c.status);
    // A refused resolution must leave the running increment untouched, so the check is that no
    // write happened and not merely that the value is right.
    EXPECT_EQ(Writes(kIncrementLow).empty(), c.status != HWX_STATUS_SUCCESS);
    // The stored resolution stays at 1,600 even after an accepted set-up. The limits are thus
    // measured from the same base in each row and do not drift with the last accepted value.
    EXPECT_EQ(handle->TimesyncInfo.SystemTimerResolution.Value, 1600u) << "kept as it was";
  }
}

TEST_F(DalvTimeSyncTest, ClockRateCorrectionAddsToTheIncrementUpToItsLimit) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // One and a half times the 1,600 ps resolution, as an increment.
  const uint64_t limit = (uint64_t{2400} << 30) / 125;
  // The correction is the adjustment divided by the time lapsed: 5000000 / 1000 adds 5000 to the
  // increment. The two extreme rows must saturate, at the limit of 0x4CCCCCCCC and at 0, instead
  // of wrapping in 64-bit arithmetic.
  const struct {
    const char* name;
    uint64_t lapsed;
    int64_t adjustment;
    uint64_t increment;
  } cases[] = {
      {"no time lapsed changes nothing", 0, 1000, kDefaultIncrement},
      {"a faster clock", 1000, 5000000, kDefaultIncrement + 5000},
      {"a slower clock", 1000, -5000000, kDefaultIncrement - 5000},
      {"beyond the limit", 1, INT64_MAX, limit},
      {"below 0", 1, INT64_MIN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The correction is added to the increment in force, so the default is put back before each
    // row. Otherwise the slower-clock row would start 5000 too high.
    Poke(kIncrementLow, static_cast<uint32_t>(kDefaultIncrement));
    Poke(kIncrementHigh, static_cast<uint32_t>(kDefaultIncrement >> 32));
    machine_.log().Clear();
    EXPECT_EQ(HwxTimesyncAdjustForClockRateError(handle, c.lapsed, c.adjustment), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Increment(), c.increment);
    // With no time lapsed there is nothing to divide by. The call still succeeds, but leaves the
    // increment registers unwritten.
    EXPECT_EQ(Writes(kIncrementLow).empty(), c.lapsed == 0);
  }
}

TEST_F(DalvTimeSyncTest, AdjustmentsStepTheTimeOrRewriteIt) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // Small steps go to the adjust register as sign and magnitude: -1 becomes bit 31 plus 1, or
  // 0x80000001. The magnitude has 31 bits, so 0x7FFFFFFF is the largest step either way, and
  // 0x80000000 takes the other path of rewriting the time. Zero does neither.
  const struct {
    int64_t adjustment;
    std::vector<uint32_t> adjustWrites;
    bool rewritten;
  } cases[] = {
      {-1, {0x80000001}, false},
      {0x7FFFFFFF, {0x7FFFFFFF}, false},
      {-0x7FFFFFFF, {0xFFFFFFFF}, false},
      {0, {}, false},
      {0x80000000, {}, true},
      {-0x100000000, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adjustment);
    UINT64 before = 0, after = 0;
    ASSERT_EQ(HwxTimesyncGetSystemTime(handle, &before), HWX_STATUS_SUCCESS);
    machine_.log().Clear();
    EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(handle, c.adjustment), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Writes(kAdjust), c.adjustWrites);
    EXPECT_EQ(Writes(kTimeLow).size(), c.rewritten ? 1u : 0u);
    EXPECT_EQ(Writes(kTimeHigh).size(), c.rewritten ? 1u : 0u);
    ASSERT_EQ(HwxTimesyncGetSystemTime(handle, &after), HWX_STATUS_SUCCESS);
    // The time moved by the adjustment (and the little the accesses took).
    const int64_t moved = static_cast<int64_t>(after - before) - c.adjustment;
    // The unsigned difference is cast to signed before the adjustment is taken off. A step
    // backwards, where after is below before, thus comes out negative and leaves just the time the
    // accesses took.
    EXPECT_GE(moved, 0);
    EXPECT_LT(moved, 1000);
  }
}

TEST_F(DalvTimeSyncTest, TheHighestFlaggedReceiveSlotIsAnsweredAndEveryFlaggedOneRead) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // 0b1010 flags slots 1 and 3. Slot 3 gives the answer, high word 3 and low word 0x33333330,
  // while slot 1 is read and thrown away so that it becomes free. Within a slot the low word is
  // read first, since reading the high one releases it.
  const struct {
    uint32_t flagged;
    HWX_STATUS status;
    UINT64 timestamp;
    std::vector<uint64_t> reads;
  } cases[] = {
      {0b1010, HWX_STATUS_SUCCESS, 0x0000000333333330,
       {kRxStatus, kRxLow + 32, kRxHigh + 32, kRxLow + 96, kRxHigh + 96}},
      {0b0001, HWX_STATUS_SUCCESS, 0x33333300, {kRxStatus, kRxLow, kRxHigh}},
      {0, HWX_STATUS_NO_TIMESTAMP, 0, {kRxStatus}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flagged);
    // Each of the four slots gets its own low and high word, so a stamp taken from the wrong slot,
    // or put together from two slots, gives a different value.
    for (uint64_t slot = 0; slot < 4; ++slot) {
      Poke(kRxLow + 32 * slot, static_cast<uint32_t>(0x33333300 + 0x10 * slot));
      Poke(kRxHigh + 32 * slot, slot);
    }
    Poke(kRxStatus, c.flagged);
    machine_.log().Clear();
    // A value no row expects, which shows that the call itself writes 0 when there is no stamp.
    UINT64 timestamp = 0xFFFF;
    EXPECT_EQ(HwxTimesyncGetRxPacketTimestamp(handle, &timestamp), c.status);
    EXPECT_EQ(timestamp, c.timestamp);
    EXPECT_EQ(Reads(), c.reads);
    EXPECT_EQ(Peek(kRxStatus), 0u) << "reading a slot's high word frees it";
  }
  // Without a stamp the transmit side answers the same.
  UINT64 timestamp = 0xFFFF;
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &timestamp), HWX_STATUS_NO_TIMESTAMP);
  EXPECT_EQ(timestamp, 0u);
  EXPECT_EQ(HwxTimesyncClearTxPacketTimestamp(handle), HWX_STATUS_NO_TIMESTAMP);
}

// A PTP frame in MAC loopback: stamped when its first bit goes on the wire
// and when it arrives, one wire time apart; clearing releases both, and a
// frame of another type latches nothing.
TEST_F(DalvTimeSyncTest, APtpFrameInLoopbackIsStampedOutAndIn) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // Loopback is set before the first frame so that what is sent comes back to the same port and
  // both stamps belong to one frame.
  Poke(dalvoffloadtest::kMacLoopback, dalvoffloadtest::kMacLoopbackBit);
  ASSERT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_TIMESYNC), HWX_STATUS_SUCCESS);
  EXPECT_NE(Peek(kTxControl) & kOn, 0u);
  EXPECT_NE(Peek(kRxControl) & kOn, 0u);

  const std::vector<uint8_t> ptp = dalvoffloadtest::EthernetFrame(0x88F7, std::vector<uint8_t>(44, 0x5A));
  SendFrame(handle, ptp);
  UINT64 sent = 0, received = 0;
  ASSERT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &sent), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxTimesyncGetRxPacketTimestamp(handle, &received), HWX_STATUS_SUCCESS);
  // 60 bytes, the FCS, preamble and gap at the link's speed.
  const uint64_t linked = firmware().LinkMegabits(0);
  // A link speed of 0 would divide by zero below, so 40,000 Mb/s stands in for it.
  const uint64_t megabits = linked == 0 ? 40000 : linked;
  // Gives whole nanoseconds, rounded up. For the 60-byte frame at 40,000 Mb/s, 84 bytes are 672
  // bits, which take 16.8 ns and count as 17.
  const uint64_t wire = ((ptp.size() + 4 + 20) * 8 * 1000 + megabits - 1) / megabits;
  EXPECT_EQ(received - sent, wire);
  // Fetching the two stamps has already released them: the transmit flag and the receive slots are
  // clear without a call to the clear functions.
  EXPECT_EQ(Peek(kTxStatus) & 0x10, 0u);
  EXPECT_EQ(Peek(kRxStatus), 0u);

  // Stamps held until cleared.
  SendFrame(handle, ptp);
  EXPECT_NE(Peek(kTxStatus) & 0x10, 0u);
  // The frame lands in slot 0 again, because reading the first stamp freed it.
  EXPECT_EQ(Peek(kRxStatus), 1u);
  EXPECT_EQ(HwxTimesyncClearTxPacketTimestamp(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxTimesyncClearRxPacketTimestamp(handle), HWX_STATUS_SUCCESS);
  // Fetching after a successful clear must find nothing, so clearing consumes a stamp just as
  // reading it does.
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &sent), HWX_STATUS_NO_TIMESTAMP);
  EXPECT_EQ(HwxTimesyncGetRxPacketTimestamp(handle, &received), HWX_STATUS_NO_TIMESTAMP);

  // Another type latches nothing.
  SendFrame(handle, dalvoffloadtest::EthernetFrame(0x88B5, std::vector<uint8_t>(44, 0x5A)));
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &sent), HWX_STATUS_NO_TIMESTAMP);
  EXPECT_EQ(HwxTimesyncGetRxPacketTimestamp(handle, &received), HWX_STATUS_NO_TIMESTAMP);

  // Turning time sync off stops the stamping and releases held stamps.
  SendFrame(handle, ptp);
  // The frame just sent has left stamps in both directions, so this switch has something to
  // release as well as something to stop.
  ASSERT_EQ(HwxSetOffloadMode(handle, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kTxControl) & kOn, 0u);
  EXPECT_EQ(Peek(kRxControl) & kOn, 0u);
  EXPECT_EQ(Peek(kTxStatus) & 0x10, 0u);
  EXPECT_EQ(Peek(kRxStatus), 0u);
  // A further frame proves that stamping has really stopped. Without it, the clear status bits
  // could simply mean that the old stamps had been released.
  SendFrame(handle, ptp);
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &sent), HWX_STATUS_NO_TIMESTAMP);
}

}  // namespace
