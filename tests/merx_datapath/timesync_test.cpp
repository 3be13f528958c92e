// Time synchronisation on port 0 of the simulated card: PTP frames stamped
// in MAC loopback, the stamps' read, clear and validity check, the system
// time, rate correction, steps of both generation groups, the system timer,
// the defaults and the set-up on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "hwx/hwxdebug.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_timesync.h"
#include "module3/module3.h"

namespace datapathtest {
namespace timesync {
namespace {

namespace t312 = hwxsim::t312;

// Register offsets of the port, read and written directly so that a test can check what the driver
// left in the card. The receive stamp's low word lies at a higher offset than its high word, so
// the pairs cannot be walked as base plus 4.
constexpr UINT32 kRxControl = 0x5188;
constexpr UINT32 kTxControl = 0x8C00;
constexpr UINT32 kRxStampLow = 0x51E8;
constexpr UINT32 kRxStampHigh = 0x51A4;
constexpr UINT32 kTxStampLow = 0x8C04;
constexpr UINT32 kTxStampHigh = 0x8C08;
constexpr UINT32 kSystemTimeLow = 0x8C0C;
constexpr UINT32 kSystemTimeHigh = 0x8C10;
constexpr UINT32 kIncrement = 0x8C14;
constexpr UINT32 kAdjustLow = 0x8C18;
constexpr UINT32 kAdjustHigh = 0x8C1C;
constexpr UINT32 kAuxiliary = 0x8C20;
constexpr UINT32 kEtherTypeFilter0 = 0x5128;
constexpr UINT32 kMessageTypes = 0x5120;
// Bit 0 of both control registers: set while a stamp waits to be read, gone once the stamp is read
// or cleared.
constexpr UINT32 kLatched = 0x1;
// The two bytes differ, so an identifier read back in the wrong byte order would not match.
constexpr UINT16 kSequenceId = 0x4321;

class TimesyncTest : public PortTest {
 protected:
  // Loopback and both descriptor types are set before traffic starts, because SendPtpFrame relies
  // on all three. An ASSERT that fails here ends only Start, and the calling test goes on.
  void Start(const hwxsim::T312Config& config = CardConfig()) {
    Open0(config);
    SetMacLoopback(handle_);
    ASSERT_EQ(HwxSetTxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    StartTraffic(handle_);
    Wait(20);
  }
  // Goes through the driver's handle, so it may have the side effects of a real read. Where a
  // latch or a stamp must stay as it is, use Peek.
  UINT32 Reg(UINT32 offset) { return Register(handle_, offset); }
  void Set(UINT32 offset, UINT32 value) { SetRegister(handle_, offset, value); }
  // The card's register as it holds it, without the side effects of a read.
  UINT32 Peek(UINT32 offset) { return model().registers(0).Peek(offset); }
  void Poke(UINT32 offset, UINT32 value) { model().registers(0).Poke(offset, value); }
  // Changes only the adapter's record, and so which branch the driver takes. The simulated card
  // stays the device it was built as, so such tests can check the writes but not how the other
  // chip would react.
  void SetMacType(HWX_MAC_TYPE type) { adapter().HwxMacType = type; }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
  UINT64 SystemTime() {
    UINT64 time = 0;
    EXPECT_EQ(HwxTimesyncGetSystemTime(handle_, &time), HWX_STATUS_SUCCESS);
    return time;
  }
  // A PTP event frame to the port with the sequence identifier, sent from
  // the caller's advanced descriptor asking for a stamp, and received.
  void SendPtpFrame(UINT16 sequence) {
    std::vector<UINT8> frame = MakeFrame(90, 7);
    // EtherType 0x88F7, the value in the low 16 bits of the filter register that the set-up
    // writes. Everything after it is zeroed, so the PTP message type is 0, a Sync message.
    frame[12] = 0x88;
    frame[13] = 0xF7;
    std::fill(frame.begin() + 14, frame.end(), 0);
    // Byte 30 of the PTP header, after 14 bytes of Ethernet header. The low byte goes first:
    // 0x4321 puts 0x21 at byte 44 and 0x43 at byte 45, and the driver is expected to return
    // 0x4321.
    frame[14 + 30] = static_cast<UINT8>(sequence);  // as the peers write it
    frame[14 + 31] = static_cast<UINT8>(sequence >> 8);
    HWX_GENERIC_DESCRIPTOR d{};
    // The whole frame fits in one descriptor, so that descriptor also carries the end-of-packet
    // bit.
    d.HighPart.LowDword = MERX_TXD_ADV_DATA_COMMAND | MERX_TXD_CMD_EOP | t312::kTxStamp;
    ASSERT_EQ(HwxTransmitDataAndDescriptorOnQueue(handle_, 0, frame.data(),
                                                  static_cast<UINT32>(frame.size()), nullptr, &d),
              HWX_STATUS_SUCCESS);
    Wait(1);
    std::vector<UINT8> received(256);
    // Goes in as the buffer's capacity and comes back as the received length, which must equal the
    // length sent, with nothing added.
    UINT32 length = static_cast<UINT32>(received.size());
    ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, received.data(), &length, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(length, frame.size());
  }
};

TEST_F(TimesyncTest, APtpFrameInLoopbackIsStampedBothWaysWithItsSequenceIdentifier) {
  Start();
  ASSERT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, TRUE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(kTxControl), 0x10u);
  EXPECT_EQ(Reg(kRxControl), 0x10u);
  EXPECT_EQ(Reg(kEtherTypeFilter0), 0xC00088F7u);
  EXPECT_EQ(Reg(kMessageTypes), 0x100u) << "master";
  // Bit 24 holds a period count of 1, the low 24 bits what is added per period. With the 16 ns
  // period that the timer cases below show, 16,000,000 units of 1 fs make 16 ns, and the number
  // still fits below the field's limit of 16,777,215.
  EXPECT_EQ(Reg(kIncrement), 0x1000000u | 16000000u) << "1 fs per tick";
  // The start value needs the high word, so a stamp that lost its upper 32 bits would fail the
  // comparison with it below.
  ASSERT_EQ(_HwxMerxTimesyncSetSystemTime(handle_, 0x500000000), HWX_STATUS_SUCCESS);

  SendPtpFrame(kSequenceId);
  UINT64 sent = 0;
  UINT64 received = 0;
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle_, &sent), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxTimesyncGetRxPacketTimestamp(handle_, &received), HWX_STATUS_SUCCESS);
  EXPECT_GT(sent, 0x500000000u);
  EXPECT_GE(received, sent) << "sent, then looped back";
  EXPECT_LT(received, SystemTime());
  UINT16 sequence = 0;
  EXPECT_EQ(HwxTimesyncGetRxSequenceId(handle_, &sequence), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sequence, kSequenceId);

  // The reads released the latches.
  UINT64 again = 1;
  EXPECT_EQ(HwxTimesyncGetRxPacketTimestamp(handle_, &again), HWX_STATUS_NO_TIMESTAMP);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle_, &again), HWX_STATUS_NO_TIMESTAMP);

  // A second frame is stamped again; the validity check reads both stamps.
  SendPtpFrame(kSequenceId + 1);
  EXPECT_EQ(HwxCheckValidTimeStamp(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kRxControl) & kLatched, 0u);
  EXPECT_EQ(Peek(kTxControl) & kLatched, 0u);
  // The identifier can still be read after the validity check has released the latch, and its new
  // value shows that it belongs to the second frame.
  EXPECT_EQ(HwxTimesyncGetRxSequenceId(handle_, &sequence), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sequence, kSequenceId + 1);
}

TEST_F(TimesyncTest, ClearReleasesTheLatchAndAnswersNoStampWhenNoneIsLatched) {
  Start();
  // Bit 4 keeps stamping enabled and bit 0 is the latch. The clear must drop bit 0 alone, leaving
  // 0x10, and a second clear then finds nothing latched.
  Poke(kRxControl, 0x11);
  Poke(kRxStampHigh, 7);
  EXPECT_EQ(HwxTimesyncClearRxPacketTimestamp(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kRxControl), 0x10u);
  EXPECT_EQ(HwxTimesyncClearRxPacketTimestamp(handle_), HWX_STATUS_NO_TIMESTAMP);
  Poke(kTxControl, 0x11);
  EXPECT_EQ(HwxTimesyncClearTxPacketTimestamp(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kTxControl), 0x10u);
  EXPECT_EQ(HwxTimesyncClearTxPacketTimestamp(handle_), HWX_STATUS_NO_TIMESTAMP);
}

struct ValidityCase {
  std::string name;
  UINT32 rxControl;
  UINT32 txControl;
  UINT32 rxStamp;  // high and low word
  UINT32 txStamp;
  HWX_STATUS status;
};

TEST_F(TimesyncTest, TheValidityCheckFailsForEachMissingLatchOrZeroStamp) {
  Start();
  // Each failing row breaks exactly one condition, so each adds one line to the expected messages,
  // in row order. The last row succeeds and prints nothing.
  const ValidityCase cases[] = {
      {"no receive stamp", 0x10, 0x11, 5, 5, HWX_STATUS_REGISTER_TEST_FAILED},
      {"no transmit stamp", 0x11, 0x10, 5, 5, HWX_STATUS_REGISTER_TEST_FAILED},
      {"receive stamp 0", 0x11, 0x11, 0, 5, HWX_STATUS_REGISTER_TEST_FAILED},
      {"transmit stamp 0", 0x11, 0x11, 5, 0, HWX_STATUS_REGISTER_TEST_FAILED},
      {"both stamps", 0x11, 0x11, 5, 5, HWX_STATUS_SUCCESS},
  };
  HwxEnableDebugPrint(HWX_DEBUG_MASK_TIMESYNC);
  for (const ValidityCase& c : cases) {
    SCOPED_TRACE(c.name);
    Poke(kRxControl, c.rxControl);
    Poke(kTxControl, c.txControl);
    // The same value goes into both halves: 5 makes the stamp 0x0000000500000005, and 0 makes the
    // whole stamp 0.
    for (UINT32 offset : {kRxStampLow, kRxStampHigh}) Poke(offset, c.rxStamp);
    for (UINT32 offset : {kTxStampLow, kTxStampHigh}) Poke(offset, c.txStamp);
    EXPECT_EQ(HwxCheckValidTimeStamp(handle_), c.status);
  }
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_TIMESYNC),
            "Valid Bit not set for Rx: 00000010\n"
            "Valid Bit not set for Tx: 00000010\n"
            "Timestamp is 0 for Rx: 00000000'00000000\n"
            "Timestamp is 0 for Tx: 00000000'00000000\n");
}

// The increment is given without the period bits, while the written value is the whole register,
// with 0x1000000 included.
struct RateCase {
  std::string name;
  UINT32 increment;
  UINT64 lapsed;
  INT64 adjustment;
  UINT32 written;
};

TEST_F(TimesyncTest, RateCorrectionTrimsTheIncrementWithinItsField) {
  Start();
  constexpr INT64 kMost = std::numeric_limits<INT64>::max();
  constexpr INT64 kLeast = std::numeric_limits<INT64>::min();
  // The new increment is increment + increment * adjustment / lapsed, so 1000 with 10 in 100 gives
  // 1100. The result is held between 1 and 0xFFFFFF: 0 would stop the clock, and more would spill
  // into the period bits. The last two rows take adjustments whose product exceeds 64 bits, one of
  // which has no positive counterpart in INT64.
  const RateCase cases[] = {
      {"no adjustment keeps the increment", 0x123456, 1000, 0, 0x1123456},
      {"an increment of 0 becomes 1", 0, 1000, 0, 0x1000001},
      {"faster", 1000, 100, 10, 0x1000000 | 1100},
      {"slower", 1000, 100, -10, 0x1000000 | 900},
      {"to 0", 1000, 1000, -1000, 0x1000001},
      {"below 0", 1000, 1000, -5000, 0x1000001},
      {"above 24 bits", 0xFFFF00, 1, 0x100, 0x1FFFFFF},
      {"a very large adjustment", 0x800000, 1000000000, kMost, 0x1FFFFFF},
      {"the most negative adjustment", 0x800000, 1000000000, kLeast, 0x1000001},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(kIncrement, 0x1000000 | c.increment);
    EXPECT_EQ(HwxTimesyncAdjustForClockRateError(handle_, c.lapsed, c.adjustment),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(kIncrement), c.written);
  }
  // Clearing the log leaves only the next call's writes to be counted. A lapsed time of 0 would be
  // the divisor, so it must be refused before the register is touched.
  machine_.log().Clear();
  EXPECT_EQ(HwxTimesyncAdjustForClockRateError(handle_, 0, 5), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Writes(kIncrement).empty());
}

TEST_F(TimesyncTest, TheT312StepsThroughBothAdjustmentWords) {
  Start();
  // An increment of 0 lets the times below be compared exactly.
  Set(kIncrement, 0x1000000);  // the time stands still
  ASSERT_EQ(_HwxMerxTimesyncSetSystemTime(handle_, 0x1000000000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(handle_, -0x123456789), HWX_STATUS_SUCCESS);
  // The step is written as sign and magnitude, not two's complement: the low word takes
  // 0x23456789, the high word takes the remaining 1 with bit 31 as the sign.
  EXPECT_EQ(Reg(kAdjustLow), 0x23456789u);
  EXPECT_EQ(Reg(kAdjustHigh), 0x80000001u);
  EXPECT_EQ(SystemTime(), 0x1000000000u - 0x123456789u);
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(handle_, 0x200000005), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(kAdjustLow), 5u);
  EXPECT_EQ(Reg(kAdjustHigh), 2u);
  // Steps add up: 0xEDCBA9877 after the first, 0x10DCBA987C after the second.
  EXPECT_EQ(SystemTime(), 0x1000000000u - 0x123456789u + 0x200000005u);
}

struct StepCase {
  std::string name;
  INT64 step;
  bool throughTime;         // read, add, set
  std::vector<UINT32> low;  // the adjustment register's writes
};

TEST_F(TimesyncTest, TheT315GroupStepsLargeAdjustmentsThroughTheTimeItself) {
  Start();
  SetMacType(HWX_MAC_TYPE_MERX_T315);
  Set(kIncrement, 0x1000000);
  // The largest step written directly is 0x7FFFFFF; 0x8000000 in either direction goes through the
  // time. Small steps use bit 31 as the sign, so -5 becomes 0x80000005, and a step of 0 writes
  // nothing.
  const StepCase cases[] = {
      {"+0x8000000 ns", 0x8000000, true, {}},
      {"-0x8000000 ns", -0x8000000, true, {}},
      {"the most negative step", std::numeric_limits<INT64>::min(), true, {}},
      {"+0x7FFFFFF ns", 0x7FFFFFF, false, {0x7FFFFFF}},
      {"-5 ns", -5, false, {0x80000005}},
      {"0 ns", 0, false, {}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(_HwxMerxTimesyncSetSystemTime(handle_, 0x1000000000), HWX_STATUS_SUCCESS);
    // Must follow the set call above, whose own write of the system time would otherwise be
    // counted.
    machine_.log().Clear();
    EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(handle_, c.step), HWX_STATUS_SUCCESS);
    std::vector<UINT32> low;
    for (const hwxsim::Operation& op : Writes(kAdjustLow)) low.push_back(op.value);
    EXPECT_EQ(low, c.low);
    EXPECT_TRUE(Writes(kAdjustHigh).empty());
    EXPECT_EQ(Writes(kSystemTimeLow).size(), c.throughTime ? 1u : 0u);
    if (c.throughTime) {
      // The unsigned sum wraps, which also handles negative steps: -0x8000000 gives 0xFF8000000.
      EXPECT_EQ(SystemTime(), 0x1000000000u + static_cast<UINT64>(c.step));
      EXPECT_EQ(Writes(kAuxiliary).size(), 2u) << "bit 31 set around the load, then restored";
    }
  }
}

struct TimerCase {
  std::string name;
  HWX_TIMESYNC_PERIOD resolution;
  UINT32 written;
  HWX_TIMESYNC_PERIOD recorded;  // {0, 0}: the adapter's record unchanged
};

TEST_F(TimesyncTest, TheSystemTimerCountsResolutionTicksPerPeriodOrFallsBackToThePeriod) {
  Start();
  // A value that no fallback produces, so a record that was wrongly changed stands out.
  const HWX_TIMESYNC_PERIOD kept = {77, HWX_TIMESYNC_PICO_SECONDS};
  // The increment is the 16 ns period divided by the resolution: 4000 ps gives 4. When that comes
  // to 0 or cannot be computed, the increment is 1 and the period itself is recorded, in
  // femtoseconds if those were asked for, otherwise in nanoseconds.
  const TimerCase cases[] = {
      {"1 fs", {1, HWX_TIMESYNC_FEMTO_SECONDS}, 0x1000000 | 16000000, kept},
      {"1 ns", {1, HWX_TIMESYNC_NANO_SECONDS}, 0x1000000 | 16, kept},
      {"4 ns", {4000, HWX_TIMESYNC_PICO_SECONDS}, 0x1000000 | 4, kept},
      {"16 ns", {16, HWX_TIMESYNC_NANO_SECONDS}, 0x1000001, kept},
      {"0 falls back to 16 ns",
       {0, HWX_TIMESYNC_NANO_SECONDS},
       0x1000001,
       {16, HWX_TIMESYNC_NANO_SECONDS}},
      {"0 fs falls back to 16,000,000 fs",
       {0, HWX_TIMESYNC_FEMTO_SECONDS},
       0x1000001,
       {16000000, HWX_TIMESYNC_FEMTO_SECONDS}},
      {"coarser than the period",
       {1, HWX_TIMESYNC_MICRO_SECONDS},
       0x1000001,
       {16, HWX_TIMESYNC_NANO_SECONDS}},
      {"too coarse to convert",
       {UINT64{1} << 60, HWX_TIMESYNC_SECONDS},
       0x1000001,
       {16, HWX_TIMESYNC_NANO_SECONDS}},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each row, since a fallback in an earlier row replaces it.
    adapter().TimesyncInfo.SystemTimerResolution = kept;
    EXPECT_EQ(_HwxMerxTimesyncSetupSystemTimer(handle_, c.resolution), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(kIncrement), c.written);
    const HWX_TIMESYNC_PERIOD& recorded = adapter().TimesyncInfo.SystemTimerResolution;
    EXPECT_EQ(recorded.Value, c.recorded.Value);
    EXPECT_EQ(recorded.Unit, c.recorded.Unit);
  }
}

TEST_F(TimesyncTest, DefaultsGiveAMasterWithTheGenerationsResolution) {
  Start();
  // Both fields start at the opposite of their defaults, so the call has to write them.
  adapter().TimesyncInfo.Mode = HWX_TIMESYNC_SLAVE;
  adapter().TimesyncInfo.EnableSdpClock = TRUE;
  EXPECT_EQ(_HwxMerxSetupTimeSyncDefaults(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter().TimesyncInfo.Mode, HWX_TIMESYNC_MASTER);
  EXPECT_EQ(adapter().TimesyncInfo.EnableSdpClock, FALSE);
  EXPECT_EQ(adapter().TimesyncInfo.SystemTimerResolution.Value, 1u);
  EXPECT_EQ(adapter().TimesyncInfo.SystemTimerResolution.Unit, HWX_TIMESYNC_FEMTO_SECONDS);
  SetMacType(HWX_MAC_TYPE_MERX_T315);
  EXPECT_EQ(_HwxMerxSetupTimeSyncDefaults(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter().TimesyncInfo.SystemTimerResolution.Unit, HWX_TIMESYNC_NANO_SECONDS);
}

TEST_F(TimesyncTest, SetUpOffLeavesTheAuxiliaryControlOfTheT312) {
  Start();
  // With FALSE as its second argument the set-up uses the mode and resolution recorded here, which
  // is why slave and 16 ticks of 1 ns are expected.
  adapter().TimesyncInfo.Mode = HWX_TIMESYNC_SLAVE;
  adapter().TimesyncInfo.SystemTimerResolution = {1, HWX_TIMESYNC_NANO_SECONDS};
  ASSERT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(kMessageTypes), 0u) << "slave";
  EXPECT_EQ(Reg(kIncrement), 0x1000010u);
  // Bit 1 is set besides the enable and latch bits, and has to survive: turning off must change
  // single bits, not write 0.
  Poke(kRxControl, 0x13);
  Poke(kTxControl, 0x13);
  ASSERT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, FALSE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kRxControl), 0x2u) << "bit 4 cleared, the stamp released";
  EXPECT_EQ(Peek(kTxControl), 0x2u);
  EXPECT_TRUE(Writes(kAuxiliary).empty());
}

TEST_F(TimesyncTest, TheFirstGenerationRefusesTheSetUp) {
  Start();
  SetMacType(HWX_MAC_TYPE_MERX_T311);
  machine_.log().Clear();
  EXPECT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, TRUE, TRUE), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  // Turning off is refused as well, not only turning on.
  EXPECT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, FALSE, FALSE), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_TRUE(Writes(kTxControl).empty());
}

// The T315 personality of the card: its time stands still while time sync
// is off (auxiliary control bit 31) and steps by the adjustment's low word.
TEST_F(TimesyncTest, OnTheT315TheTimeRunsOnlyWhileTimeSyncIsOn) {
  hwxsim::T312Config config = CardConfig();
  // Here the card itself is built as a T315, unlike the tests that only change the adapter's MAC
  // type, so the behaviour of its clock can be checked too.
  config.device = 0x7350;
  config.role = hwxsim::T312Role::kCopper;
  config.modules = {};
  Open0(config);
  ASSERT_EQ(adapter().HwxMacType, HWX_MAC_TYPE_MERX_T315);
  ASSERT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, TRUE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(kAuxiliary) & 0x80000000, 0u);
  EXPECT_EQ(Reg(kIncrement), 0x1000010u) << "1 ns per tick";
  const UINT64 start = SystemTime();
  Wait(1);
  const UINT64 running = SystemTime();
  // Wait(1) lasts 1 ms, which is 1,000,000 ticks of 1 ns.
  EXPECT_GE(running - start, 1000000u);
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(handle_, 0x7FFFFFF), HWX_STATUS_SUCCESS);
  // The largest direct step is about 134 ms, far more than the 1 ms waited, so elapsed time alone
  // would hardly account for it.
  EXPECT_GE(SystemTime() - running, 0x7FFFFFFu);

  ASSERT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, FALSE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_NE(Reg(kAuxiliary) & 0x80000000, 0u);
  const UINT64 stopped = SystemTime();
  Wait(1);
  EXPECT_EQ(SystemTime(), stopped);
  // Turning time sync on again must clear the stop bit, or the time would stay at the stopped
  // value.
  ASSERT_EQ(_HwxMerxSetupTimeSyncOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  Wait(1);
  EXPECT_GT(SystemTime(), stopped);
}

}  // namespace
}  // namespace timesync
}  // namespace datapathtest
