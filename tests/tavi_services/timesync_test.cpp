// The 1G timesync: resolution, rate and offset by generation, the target
// time against the pin level, the stamp check's erratum counter, and stamps
// of PTP frames in MAC loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/tavitime.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_timesync.h"
#include "taviservicestest.h"

namespace taviservicestest {
namespace {

using TimesyncTest = TaviServicesTest;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kPinConfiguration = 0x003C;
constexpr UINT32 kIncrement = 0xB608;
constexpr UINT32 kAdjustLow = 0xB60C;
constexpr UINT32 kAdjustHigh = 0xB610;
constexpr UINT32 kTxControl = 0xB614;
constexpr UINT32 kRxControl = 0xB620;
constexpr UINT32 kEtherTypeFilter = 0x5CB0;
constexpr UINT32 kAuxiliaryControl = 0xB640;
constexpr UINT32 kTargetLow = 0xB644;
constexpr UINT32 kTargetHigh = 0xB648;
// Bit 18 of kCtrl. The target tests set or clear it to choose the pin's level, and an armed target
// flips it when the time is reached.
constexpr UINT32 kPinLevel = 1u << 18;

// A PTP event frame whose header carries the sequence id.
std::vector<UINT8> PtpFrame(UINT16 sequence) {
  // The vector starts as zeros, so the PTP message type (low four bits of byte 14) is 0, a Sync,
  // which is an event message.
  std::vector<UINT8> frame(64);
  // Destination, source and EtherType, 14 bytes in all. The EtherType 0x88F7 is also the low half
  // of the filter value 0xC40088F7 used below.
  const UINT8 header[] = {0x01, 0x1B, 0x19, 0x00, 0x00, 0x00, 0x00, 0x1B,
                          0x21, 0x00, 0x00, 0x02, 0x88, 0xF7};
  std::copy(std::begin(header), std::end(header), frame.begin());
  // The sequence id sits at offset 30 of the PTP header, high byte first: 0x0102 puts 0x01 in byte
  // 44 and 0x02 in byte 45.
  frame[14 + 30] = static_cast<UINT8>(sequence >> 8);
  frame[14 + 31] = static_cast<UINT8>(sequence);
  return frame;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed read the test is marked failed but goes on with whatever time holds.
UINT64 SystemTime(HWX_ADAPTER_HANDLE handle) {
  UINT64 time = 0;
  EXPECT_EQ(HwxTimesyncGetSystemTime(handle, &time), HWX_STATUS_SUCCESS);
  return time;
}

// The increment register holds a period of 1 in its top byte and the time added per 16 ns in the
// low 24 bits. The stored resolution is rewritten only when the request cannot be met and 16 ns is
// taken instead.
TEST_F(TimesyncTest, OlderResolutionDividesSixteenNanosecondsOrKeepsTheCoarsest) {
  struct Case {
    HWX_TIMESYNC_PERIOD resolution;
    UINT32 increment;
    HWX_TIMESYNC_PERIOD stored;  // the resolution kept afterwards
  };
  // 16 ns / 1 ns = 16 = 0x10, and 16 ns / 1 fs = 16,000,000 = 0xF42400. 16 / 32 gives 0, which
  // would stop the clock, so the increment becomes 1 and 16 ns is stored; a resolution of 0 takes
  // the same path instead of dividing by it.
  const Case cases[] = {
      {{1, HWX_TIMESYNC_NANO_SECONDS}, 0x01000010, {7, HWX_TIMESYNC_SECONDS}},
      {{1, HWX_TIMESYNC_FEMTO_SECONDS}, 0x01F42400, {7, HWX_TIMESYNC_SECONDS}},
      {{32, HWX_TIMESYNC_NANO_SECONDS}, 0x01000001, {16, HWX_TIMESYNC_NANO_SECONDS}},
      {{0, HWX_TIMESYNC_NANO_SECONDS}, 0x01000001, {16, HWX_TIMESYNC_NANO_SECONDS}},
  };
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution.Value << " unit " << c.resolution.Unit);
    // A marker shows whether the stored resolution was rewritten.
    adapter(handle).TimesyncInfo.SystemTimerResolution = {7, HWX_TIMESYNC_SECONDS};
    EXPECT_EQ(HwxTimesyncSetupSystemTimer(handle, c.resolution), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, kIncrement), c.increment);
    EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Value, c.stored.Value);
    EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Unit, c.stored.Unit);
  }
}

// Here the increment register is a rate correction, so setup clears it. 1000 ps equals 1 ns and
// leaves the stored marker alone, while 5 ns is replaced by 1 ns. Both calls answer success.
TEST_F(TimesyncTest, NewerResolutionIsAlwaysOneNanosecond) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  // A value other than 0 beforehand, so that the 0 read later shows that setup cleared the
  // register.
  SetRegister(handle, kIncrement, 0x1234);
  adapter(handle).TimesyncInfo.SystemTimerResolution = {7, HWX_TIMESYNC_SECONDS};
  EXPECT_EQ(HwxTimesyncSetupSystemTimer(handle, {1000, HWX_TIMESYNC_PICO_SECONDS}), 0u);
  EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Unit, HWX_TIMESYNC_SECONDS);
  EXPECT_EQ(Register(handle, kIncrement), 0u);
  EXPECT_EQ(HwxTimesyncSetupSystemTimer(handle, {5, HWX_TIMESYNC_NANO_SECONDS}), 0u);
  EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Value, 1u);
  EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Unit, HWX_TIMESYNC_NANO_SECONDS);
}

TEST_F(TimesyncTest, RateCorrectionTrimsTheIncrementOfEachGeneration) {
  struct Case {
    UINT16 device;
    UINT32 before;
    UINT64 lapsed;
    INT64 adjustment;
    HWX_STATUS status;
    UINT32 after;
  };
  // Times the increment of 16 this no longer fits 64 bits, so the result must reach the upper
  // bound without the product wrapping.
  constexpr INT64 kHuge = std::numeric_limits<INT64>::max() / 2;
  // Older, with I = 16: 16 x 1 / 1000000 rounds to 0 and changes nothing; 16 - 16 x 16 / 1 is
  // below 1 and stops at 1; 16 + 16 / 4 = 20 = 0x14. Newer, with the sign in bit 31: -1 x 2^35 /
  // 2^35 = -1 is 0x80000001; from there 1 x 2^35 / 2^34 = 2 gives +1. A lapse of 0 succeeds on the
  // older part but answers 1 on the newer, with the register unchanged in both.
  const Case cases[] = {
      // Older: I + |A| x I / T, bounded to 1..0xFFFFFF with period 1.
      {kT122, 0x01000010, 1000000, 1, 0, 0x01000010},
      {kT122, 0x01000010, 1, -16, 0, 0x01000001},
      {kT122, 0x01000010, 4, 1, 0, 0x01000014},
      {kT122, 0x01000010, 1, kHuge, 0, 0x01FFFFFF},  // no 64-bit wrap
      {kT122, 0x01000010, 0, 5, 0, 0x01000010},      // a lapse of 0 is ignored
      // Newer: sign-magnitude S + A x 2^35 / T.
      {kT123, 0, UINT64{1} << 35, -1, 0, 0x80000001},
      {kT123, 0x80000001, UINT64{1} << 34, 1, 0, 0x00000001},
      {kT123, 5, UINT64{1} << 40, UINT64{1} << 40, 0, 0x00000005},  // 2^35 lost in 32 bits
      {kT123, 5, 0, 1, 1, 5},                                       // refused
  };
  // Case i lives on bus 3 + i; the second loop opens its port by the same sum, so the two must
  // change together.
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    SetRegister(handle, kIncrement, c.before);
    EXPECT_EQ(HwxTimesyncAdjustForClockRateError(handle, c.lapsed, c.adjustment), c.status);
    EXPECT_EQ(Register(handle, kIncrement), c.after);
  }
}

// Covers two register layouts. The T123 splits the magnitude over two registers with the sign in
// bit 31 of the high one; the T126 has sign and magnitude in the low register alone and takes a
// large positive offset by stepping the time.
TEST_F(TimesyncTest, OffsetAdjustmentGoesThroughTheRegistersOrTheTime) {
  AddCard(kT123, 3);
  AddCard(kT126, 4);
  Start();
  HWX_ADAPTER_HANDLE server = Open(3);
  // Magnitude 5 goes to the low register, and the high one holds only the sign. The next call, 3 x
  // 2^32 + 7, must replace both halves, which also shows that the sign bit is cleared again.
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(server, -5), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(server, kAdjustLow), 5u);
  EXPECT_EQ(Register(server, kAdjustHigh), 0x80000000u);
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(server, (INT64{3} << 32) + 7), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(server, kAdjustLow), 7u);
  EXPECT_EQ(Register(server, kAdjustHigh), 3u);

  HWX_ADAPTER_HANDLE single = Open(4);
  // The step can be seen only as a difference, so the time is read before and after it.
  const UINT64 before = SystemTime(single);
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(single, 1000000000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(single, kAdjustLow), 0u) << "stepped through the time instead";
  const UINT64 after = SystemTime(single);
  EXPECT_GE(after - before, 1000000000u);
  // The lower bound is the full step of one second; the upper one allows 1 ms of simulated time
  // for the accesses between the two reads.
  EXPECT_LT(after - before, 1001000000u);
  // Must come before the 2^30 case, which recognises a skipped write by the value this call leaves
  // in the register.
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(single, -5), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(single, kAdjustLow), 0x80000005u);
  EXPECT_EQ(HwxTimesyncWriteTimeAdjustment(single, INT64{1} << 30), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(single, kAdjustLow), 0x80000005u) << "low 30 bits 0: nothing written";
}

// With a period of 1000, time 2500 leads to 3000, the third multiple, which is armed only while
// the pin is high; time 3500 leads to 4000, the fourth, armed only while it is low. So the pin
// falls at odd multiples and rises at even ones, and a pin in the wrong phase skips one edge
// rather than being inverted for good.
TEST_F(TimesyncTest, TargetUpdateArmsTheNextMultipleOnlyAtTheMatchingPinLevel) {
  struct Case {
    UINT64 now;
    bool pinHigh;
    UINT64 armed;  // 0: not armed
  };
  const Case cases[] = {{2500, true, 3000}, {2500, false, 0}, {3500, false, 4000},
                        {3500, true, 0}};
  HWX_ADAPTER_HANDLE handle = Build(kT122);  // its time stands until an increment is set
  HWX_TIMESYNC_INFO info{};
  info.SdpDelay = 1000;
  ASSERT_EQ(HwxSetTimesyncParams(handle, &info), HWX_STATUS_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << (c.pinHigh ? " high" : " low"));
    // Takes away the target armed by the previous row; a pending one would be left in place and
    // hide what this row does.
    SetRegister(handle, kAuxiliaryControl, 0);
    SetRegister(handle, kTargetLow, 0);
    const UINT32 ctrl = Register(handle, kCtrl) & ~kPinLevel;
    SetRegister(handle, kCtrl, ctrl | (c.pinHigh ? kPinLevel : 0));
    _HwxTaviTimesyncSetSystemTime(handle, c.now);
    EXPECT_EQ(HwxTimesyncIncrementTargetTimeClock(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, kTargetLow), c.armed);
    // Bit 0 is the target's enable. Checking it with the target register shows that a skipped row
    // neither writes a time nor arms one.
    EXPECT_EQ(Register(handle, kAuxiliaryControl) & 1, c.armed != 0 ? 1u : 0u);
  }
  // A pending target within one period stands; no period, no update.
  EXPECT_EQ(HwxTimesyncIncrementTargetTimeClock(handle), HWX_STATUS_SUCCESS);
  info.SdpDelay = 0;
  ASSERT_EQ(HwxSetTimesyncParams(handle, &info), HWX_STATUS_SUCCESS);
  // With no period there is no next multiple to compute, so the call answers 1.
  EXPECT_EQ(HwxTimesyncIncrementTargetTimeClock(handle), 1u);
}

// Follows one target from arming to firing. The clock stands at 2500 until an increment is
// written, so all the setup can be done before time starts to run towards 3000.
TEST_F(TimesyncTest, TheArmedTargetTogglesTheClockPinWhenTheTimeReachesIt) {
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  HWX_TIMESYNC_INFO info{};
  info.SdpDelay = 1000;
  ASSERT_EQ(HwxSetTimesyncParams(handle, &info), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxTaviTimesyncSetupTargetTimeClock(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kPinConfiguration), 0x100u);
  // The next target is 3000, an odd multiple of the period, so the pin has to be high for the
  // update to arm it.
  SetRegister(handle, kCtrl, Register(handle, kCtrl) | kPinLevel);
  _HwxTaviTimesyncSetSystemTime(handle, 2500);
  ASSERT_EQ(HwxTimesyncIncrementTargetTimeClock(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Register(handle, kTargetLow), 3000u);
  SetRegister(handle, kIncrement, 0x01000010);  // 1 ns per ns
  // 500 ns remain to the target. After 400 the time is near 2900 and the pin still high; after 200
  // more it is near 3100, so the pin has dropped and the enable bit has cleared itself.
  machine_.clock().Advance(400);
  EXPECT_NE(Register(handle, kCtrl) & kPinLevel, 0u) << "not yet";
  machine_.clock().Advance(200);
  EXPECT_EQ(Register(handle, kCtrl) & kPinLevel, 0u);
  EXPECT_EQ(Register(handle, kAuxiliaryControl) & 1, 0u);
  // Disabled: the pin is no clock output.
  ASSERT_EQ(_HwxTaviTimesyncSetupTargetTimeClock(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kPinConfiguration), 0u);
}

// A check needs both a receive and a transmit stamp. A missing transmit stamp is tolerated 99
// times in a row on internal serdes but never on copper; a missing receive stamp fails on either
// and resets the count.
TEST_F(TimesyncTest, CheckForgivesMissingTransmitStampsOnInternalSerdesUntilTheHundredth) {
  AddCard(kT122, 3);
  AddCard(kT122, 4);
  Start();
  HWX_ADAPTER_HANDLE serdes = Open(3);
  HWX_ADAPTER_HANDLE copper = Open(4);
  // Both cards are the same device; only the media type set here decides whether a missing
  // transmit stamp is forgiven.
  _HwxTaviSharedCode(serdes)->phy.media_type = gorv_media_type_internal_serdes;
  _HwxTaviSharedCode(copper)->phy.media_type = gorv_media_type_copper;
  // Gives the frame straight to the receive side of the model, so a receive stamp latches and no
  // transmit stamp does. The card argument is the order of adding, not the bus: 0 is bus 3 and 1
  // is bus 4.
  const auto receiveStamped = [&](HWX_ADAPTER_HANDLE handle, UINT32 card) {
    SetRegister(handle, kRxControl, 0x10);
    SetRegister(handle, kEtherTypeFilter, 0xC40088F7);
    _HwxTaviTimesyncSetSystemTime(handle, 1234);
    model(card).time().Received(0, PtpFrame(1));
  };
  // Nothing latched: the check fails at once.
  EXPECT_EQ(HwxCheckValidTimeStamp(serdes), HWX_STATUS_REGISTER_TEST_FAILED);
  receiveStamped(copper, 1);
  EXPECT_EQ(HwxCheckValidTimeStamp(copper), HWX_STATUS_REGISTER_TEST_FAILED);
  for (int check = 1; check <= 101; ++check) {
    // Each check uses up the latched receive stamp, so every round needs a new one; without it the
    // check would fail on the receive side and reset the count.
    receiveStamped(serdes, 0);
    const HWX_STATUS want = check < 100 ? HWX_STATUS_SUCCESS : HWX_STATUS_REGISTER_TEST_FAILED;
    ASSERT_EQ(HwxCheckValidTimeStamp(serdes), want) << "check " << check;
  }
  // A check that fails on the receive side starts the count again.
  EXPECT_EQ(HwxCheckValidTimeStamp(serdes), HWX_STATUS_REGISTER_TEST_FAILED);
  receiveStamped(serdes, 0);
  EXPECT_EQ(HwxCheckValidTimeStamp(serdes), HWX_STATUS_SUCCESS);
}

// Sends real frames through the loopback, so one frame yields both stamps. A latched stamp holds
// until it is read, and later frames do not overwrite it.
TEST_F(TimesyncTest, PtpFramesInMacLoopbackLatchBothStampsOnceUntilRead) {
  HWX_ADAPTER_HANDLE handle = Build(kT123, kFullInit);
  ASSERT_EQ(_HwxTaviSetupTimesyncOffload(handle, TRUE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kEtherTypeFilter), 0xC40088F7u);
  EXPECT_EQ(Register(handle, kTxControl), 0x10u);
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  // Sets the two-bit loopback field, mask 0xC0, to 0x40 and keeps the other bits, among them those
  // the receive unit was just enabled with.
  SetRegister(handle, 0x100, (Register(handle, 0x100) & ~0xC0u) | 0x40);
  // The ASSERT leaves only this lambda, not the test, so after a failed send the checks that
  // follow still run.
  const auto send = [&](UINT16 sequence) {
    std::vector<UINT8> frame = PtpFrame(sequence);
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(),
                                               static_cast<UINT32>(frame.size()), 500, nullptr),
              HWX_STATUS_SUCCESS);
  };
  UINT64 tx = 0;
  UINT64 rx = 0;
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &tx), HWX_STATUS_NO_TIMESTAMP);
  // Two frames 1 ms apart: the age of the stamp read afterwards tells which of them it belongs to.
  send(0x0102);
  machine_.clock().Advance(1000000);
  send(0x0304);
  ASSERT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &tx), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxTimesyncGetRxPacketTimestamp(handle, &rx), HWX_STATUS_SUCCESS);
  EXPECT_NE(tx, 0u);
  // In loopback the frame leaves and arrives at the same simulated instant.
  EXPECT_EQ(rx, tx);
  EXPECT_LT(SystemTime(handle) - tx, 1000000u + 1000000u) << "the second frame's stamp";
  EXPECT_GE(SystemTime(handle) - tx, 1000000u) << "kept the first frame's stamp";
  UINT16 sequence = 0;
  EXPECT_EQ(HwxTimesyncGetRxSequenceId(handle, &sequence), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sequence, 0x0102);
  // Reading the transmit stamp above already released it, so there is nothing left to clear.
  EXPECT_EQ(HwxTimesyncClearTxPacketTimestamp(handle), HWX_STATUS_NO_TIMESTAMP);

  // Read, the next frame latches again; with the knob, only its receive.
  model().time().SetTxStampsNeverLatch(0, true);
  send(0x0506);
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &tx), HWX_STATUS_NO_TIMESTAMP);
  // A read without a stamp also sets the output to 0, so the earlier stamp in tx does not survive.
  EXPECT_EQ(tx, 0u);
  // Success shows that the receive side did latch. It also empties the latch, which the check with
  // the offload off relies on.
  EXPECT_EQ(HwxTimesyncClearRxPacketTimestamp(handle), HWX_STATUS_SUCCESS);

  // Off: nothing latches.
  ASSERT_EQ(_HwxTaviSetupTimesyncOffload(handle, FALSE, FALSE), HWX_STATUS_SUCCESS);
  // With the knob back to normal, only the disabled offload can explain the missing transmit
  // stamp.
  model().time().SetTxStampsNeverLatch(0, false);
  send(0x0708);
  EXPECT_EQ(HwxTimesyncGetRxPacketTimestamp(handle, &rx), HWX_STATUS_NO_TIMESTAMP);
  EXPECT_EQ(HwxTimesyncGetTxPacketTimestamp(handle, &tx), HWX_STATUS_NO_TIMESTAMP);
}

TEST_F(TimesyncTest, OffloadClassifiesPtpByGenerationAndIsRefusedWithoutTimesync) {
  struct Case {
    UINT16 device;
    HWX_TIMESYNC_MODE mode;
    HWX_STATUS status;
    UINT32 reg;
    UINT32 value;
  };
  // The mode shows in the 0xB634 rows: bit 24 is set for a master and clear for a slave, above the
  // EtherType 0x88F7. The T121 row expects the refusal and a transmit control register that stays
  // 0.
  const Case cases[] = {
      {kT114, HWX_TIMESYNC_MASTER, 0, 0xB634, 0x010088F7},
      {kJsh6, HWX_TIMESYNC_SLAVE, 0, 0xB634, 0x000088F7},
      {kT122, HWX_TIMESYNC_MASTER, 0, 0x5F50, 0x100},
      {kT126, HWX_TIMESYNC_SLAVE, 0, 0x5CB0, 0xC40088F7},
      {kT121, HWX_TIMESYNC_MASTER, HWX_STATUS_FEATURE_NOT_SUPPORTED, 0xB614, 0},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    HWX_TIMESYNC_INFO info{};
    info.Mode = c.mode;
    info.SystemTimerResolution = {1, HWX_TIMESYNC_NANO_SECONDS};
    ASSERT_EQ(HwxSetTimesyncParams(handle, &info), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxTaviSetupTimesyncOffload(handle, FALSE, TRUE), c.status);
    EXPECT_EQ(Register(handle, c.reg), c.value);
  }
}

TEST_F(TimesyncTest, DefaultsAreMasterAtTheGenerationsFinestResolution) {
  AddCard(kT122, 3);
  AddCard(kT123, 4);
  Start();
  // 1 fs is the older part's finest step, the one with the increment of 16,000,000 above; the
  // newer part counts in whole nanoseconds. The mode is set to slave first so that the master read
  // back must come from the defaults.
  for (const auto& [bus, unit] : {std::pair{3u, HWX_TIMESYNC_FEMTO_SECONDS},
                                  std::pair{4u, HWX_TIMESYNC_NANO_SECONDS}}) {
    HWX_ADAPTER_HANDLE handle = Open(bus);
    adapter(handle).TimesyncInfo.Mode = HWX_TIMESYNC_SLAVE;
    ASSERT_EQ(_HwxTaviSetupTimesyncDefaults(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(adapter(handle).TimesyncInfo.Mode, HWX_TIMESYNC_MASTER);
    EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Value, 1u);
    EXPECT_EQ(adapter(handle).TimesyncInfo.SystemTimerResolution.Unit, unit);
  }
}

}  // namespace
}  // namespace taviservicestest
