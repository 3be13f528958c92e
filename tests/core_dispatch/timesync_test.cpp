// Time synchronisation in the device API: the family's slots in the table
// test, the period arithmetic, the adapter's parameters and the set-up of
// the pin clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatchtest.h"
#include "timesync_i.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The first row passes this constant by value and expects the same constant, put through Word,
// among the recorded arguments, so the call and its expectation change together.
constexpr HWX_TIMESYNC_PERIOD kSixteenNanoseconds{16, HWX_TIMESYNC_NANO_SECONDS};
// Static storage lets the captureless lambdas below use these two, and keeps their addresses the
// same from building a row to running it. The rows compare the addresses, not what is stored
// there.
UINT64 stamp;
UINT16 sequence;

}  // namespace

// A row holds the name, the slot to fill, the call, the same call with a missing pointer (nullptr
// where there is none to miss), the expected arguments without the handle, and the answers to an
// invalid handle, an empty slot and a filled one. Rows are initialised by position, so this order
// must match WrapperCase. Two rows stand out: HwxTimesyncIncrementTargetTimeClock arrives in the
// slot HwxFuncTimesyncUpdateTargetTimeClock, and HwxCheckValidTimeStamp answers an invalid handle
// with 0 instead of kParameter.
std::vector<WrapperCase> TimesyncCases() {
  return {
      {"HwxTimesyncSetupSystemTimer",
       Fill<&Table::HwxFuncTimesyncSetupSystemTimer>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxTimesyncSetupSystemTimer(h, kSixteenNanoseconds));
       },
       nullptr,
       {Word(kSixteenNanoseconds)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncGetSystemTime",
       Fill<&Table::HwxFuncTimesyncGetSystemTime>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetSystemTime(h, &stamp)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetSystemTime(h, nullptr)); },
       {W(&stamp)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncGetTxPacketTimestamp",
       Fill<&Table::HwxFuncTimesyncGetTxPacketTimestamp>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetTxPacketTimestamp(h, &stamp)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetTxPacketTimestamp(h, nullptr)); },
       {W(&stamp)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncGetRxPacketTimestamp",
       Fill<&Table::HwxFuncTimesyncGetRxPacketTimestamp>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetRxPacketTimestamp(h, &stamp)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetRxPacketTimestamp(h, nullptr)); },
       {W(&stamp)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncClearTxPacketTimestamp",
       Fill<&Table::HwxFuncTimesyncClearTxPacketTimestamp>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncClearTxPacketTimestamp(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncClearRxPacketTimestamp",
       Fill<&Table::HwxFuncTimesyncClearRxPacketTimestamp>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncClearRxPacketTimestamp(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncGetRxSequenceId",
       Fill<&Table::HwxFuncTimesyncGetRxSequenceId>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetRxSequenceId(h, &sequence)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncGetRxSequenceId(h, nullptr)); },
       {W(&sequence)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncAdjustForClockRateError",
       Fill<&Table::HwxFuncTimesyncAdjustForClockRateError>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncAdjustForClockRateError(h, 1000, -5)); },
       nullptr,
       {1000, Word(INT64{-5})},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncIncrementTargetTimeClock",
       Fill<&Table::HwxFuncTimesyncUpdateTargetTimeClock>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncIncrementTargetTimeClock(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxTimesyncWriteTimeAdjustment",
       Fill<&Table::HwxFuncTimesyncWriteTimeAdjustment>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTimesyncWriteTimeAdjustment(h, -7)); },
       nullptr,
       {Word(INT64{-7})},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCheckValidTimeStamp",
       Fill<&Table::HwxFuncCheckValidTimeStamp>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCheckValidTimeStamp(h)); },
       nullptr,
       {},
       0,
       kNotImplemented,
       kFamilyAnswer},
  };
}

namespace {

// Listed from the finest unit to the coarsest; neighbours differ by a factor of 1000, which the
// expected values below rely on.
constexpr auto kFs = HWX_TIMESYNC_FEMTO_SECONDS;
constexpr auto kPs = HWX_TIMESYNC_PICO_SECONDS;
constexpr auto kNs = HWX_TIMESYNC_NANO_SECONDS;
constexpr auto kUs = HWX_TIMESYNC_MICRO_SECONDS;
constexpr auto kMs = HWX_TIMESYNC_MILLI_SECONDS;
constexpr auto kS = HWX_TIMESYNC_SECONDS;

// Comparing texts checks value and unit in one go and prints both on failure. Equal durations in
// different units stay different: 1 ms and 1000 us do not match.
std::string Text(const HWX_TIMESYNC_PERIOD& period) {
  return std::to_string(period.Value) + " in unit " + std::to_string(period.Unit);
}

// ---------------------------------------------------------------------------
// Arithmetic.

TEST(TimesyncArithmeticTest, PeriodsMeetInTheFinerUnit) {
  // The coarser period of a pair is multiplied into the finer unit, whichever side it is on: 1 ms
  // beside 5 us becomes 1000 us, and 2 s beside 7 fs becomes 2 × 10^15 fs. A value of 0 still
  // changes its unit.
  const struct {
    HWX_TIMESYNC_PERIOD a, b, expectedA, expectedB;
  } cases[] = {
      {{1, kMs}, {5, kUs}, {1000, kUs}, {5, kUs}},
      {{5, kUs}, {1, kMs}, {5, kUs}, {1000, kUs}},
      {{2, kS}, {7, kFs}, {2000000000000000, kFs}, {7, kFs}},
      {{3, kNs}, {4, kNs}, {3, kNs}, {4, kNs}},
      {{0, kS}, {4, kFs}, {0, kFs}, {4, kFs}},
  };
  // Taken by value, because the conversion writes its results through the two pointers.
  for (auto c : cases) {
    // The trace is built before the call, so a failure names the periods as they were given.
    SCOPED_TRACE(Text(c.a) + " with " + Text(c.b));
    EXPECT_EQ(_HwxTimesyncConvertPeriod(&c.a, &c.b), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Text(c.a), Text(c.expectedA));
    EXPECT_EQ(Text(c.b), Text(c.expectedB));
  }
}

// 20,000 seconds are 2 × 10^19 femtoseconds: more than 64 bits hold.
TEST(TimesyncArithmeticTest, APeriodThatWouldOverflowIsRefusedUnchanged) {
  HWX_TIMESYNC_PERIOD a{20000, kS};
  HWX_TIMESYNC_PERIOD b{1, kFs};
  EXPECT_EQ(_HwxTimesyncConvertPeriod(&a, &b), HWX_STATUS_INVALID_PARAMETER);
  // Neither side may be touched on refusal, not even the one that already has the finer unit.
  EXPECT_EQ(Text(a), Text({20000, kS}));
  EXPECT_EQ(Text(b), Text({1, kFs}));
  EXPECT_EQ(_HwxTimesyncConvertPeriod(&a, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxTimesyncConvertPeriod(nullptr, &b), HWX_STATUS_INVALID_PARAMETER);
}

TEST(TimesyncArithmeticTest, FrequenciesGiveTheirPeriods) {
  // A frequency counts events per unit, and 1000 / frequency is the period in the unit one step
  // coarser. For 16 per unit 4 that is 62.5 seconds; a remainder sends the value to the next finer
  // unit, giving 62500 ms. For 3 the division never comes out even, so refinement runs down to
  // femtoseconds, where 0xFFFFFFFF already starts: there 1000 / 3 is cut to 333.
  const struct {
    UINT64 frequency;
    UINT32 unit;
    HWX_TIMESYNC_PERIOD expected;
  } cases[] = {
      {1000, 4, {1, kS}},
      {16, 4, {62500, kMs}},
      {3, 4, {333333333333333333, kFs}},
      {1000, 2, {1, kUs}},
      {1000, 0xFFFFFFFF, {1, kFs}},
      {3, 0xFFFFFFFF, {333, kFs}},
      // The refinement would reach 10^21: it stops at 10^18.
      {3, 5, {333333333333333333, kPs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " per unit " + std::to_string(c.unit));
    HWX_TIMESYNC_PERIOD period{};
    EXPECT_EQ(_HwxTimesyncConvertFrequency(c.frequency, c.unit, &period), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Text(period), Text(c.expected));
  }
}

TEST(TimesyncArithmeticTest, FrequenciesWithoutAPeriodAreRefused) {
  // The odd starting value shows what a refusal writes: a frequency of 0 clears the value and
  // keeps the unit.
  HWX_TIMESYNC_PERIOD period{9, kMs};
  EXPECT_EQ(_HwxTimesyncConvertFrequency(0, 2, &period), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Text(period), Text({0, kMs}));
  // Set again, because the call above changed it. An unknown unit must leave the whole period
  // alone.
  period = {9, kMs};
  EXPECT_EQ(_HwxTimesyncConvertFrequency(1000, 6, &period), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Text(period), Text({9, kMs}));
  EXPECT_EQ(_HwxTimesyncConvertFrequency(1000, 2, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST(TimesyncArithmeticTest, DelaysCountWholeDivisors) {
  // Value and divisor are brought to a common unit and divided: 1 ms is 1000000 ns, and 1000000 /
  // 16 gives 62500. A divisor of 0 and a conversion that does not fit both answer 0, so there is
  // no separate error.
  const struct {
    UINT64 divisor;
    UINT32 divisorUnit;
    UINT64 value;
    UINT32 valueUnit;
    UINT64 expected;
  } cases[] = {
      {1, kNs, 1, kUs, 1000},  {16, kNs, 1, kMs, 62500},
      {1, kUs, 1999, kNs, 1},  // truncated
      {3, kNs, 10, kNs, 3},    {0, kNs, 10, kNs, 0},
      {1, kFs, 100000, kS, 0},  // 10^20 femtoseconds do not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.divisor));
    EXPECT_EQ(_HwxTimesyncCalculateDelay(c.divisor, c.divisorUnit, c.value, c.valueUnit),
              c.expected);
  }
}

// ---------------------------------------------------------------------------
// The adapter's parameters and the pin clock.

class TimesyncTest : public DispatchTest {
 protected:
  // A reference into the adapter's own record: tests read the wrappers' results here and also
  // plant values for them to find.
  HWX_TIMESYNC_INFO& info() { return handle_->TimesyncInfo; }

  // A failed ASSERT_EQ leaves this helper only; the calling test records the failure and runs on.
  void Resolution(HWX_TIMESYNC_PERIOD tick) {
    ASSERT_EQ(HwxSetTimesyncSystemTimerResolution(handle_, tick), HWX_STATUS_SUCCESS);
  }
};

TEST_F(TimesyncTest, ParametersAreKeptInTheAdapter) {
  // Starts as the other mode, so that reading back the slave mode proves the output was written.
  HWX_TIMESYNC_MODE mode = HWX_TIMESYNC_MASTER;
  EXPECT_EQ(HwxSetTimesyncMode(handle_, HWX_TIMESYNC_SLAVE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetTimesyncMode(handle_, &mode), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mode, HWX_TIMESYNC_SLAVE);

  Resolution({16, kNs});
  HWX_TIMESYNC_PERIOD tick{};
  EXPECT_EQ(HwxGetTimesyncSystemTimerResolution(handle_, &tick), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Text(tick), Text({16, kNs}));

  HWX_TIMESYNC_INFO whole{};
  EXPECT_EQ(HwxGetTimesyncParams(handle_, &whole), HWX_STATUS_SUCCESS);
  EXPECT_EQ(whole.Mode, HWX_TIMESYNC_SLAVE);
  // The edit is made in the local copy and reaches the adapter only through the set call that
  // follows.
  whole.SdpDelay = 77;
  EXPECT_EQ(HwxSetTimesyncParams(handle_, &whole), HWX_STATUS_SUCCESS);
  EXPECT_EQ(info().SdpDelay, 77u);

  EXPECT_EQ(HwxSetTimesyncMode(nullptr, HWX_TIMESYNC_SLAVE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetTimesyncMode(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetTimesyncSystemTimerResolution(nullptr, &tick), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetTimesyncParams(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// With a 1 ns tick the period of 1 us becomes 1000 ns. The delay is half of that counted in ticks,
// 500, and the stored period keeps the tick's unit.
TEST_F(TimesyncTest, APinClockOfAtLeastOneTickIsSetUpWithItsHalfPeriod) {
  Resolution({1, kNs});
  // The trace mask is set without a handle, so it is not tied to this adapter; it goes back to 0
  // once the call is made.
  HwxEnableDebugPrint(0x100000);
  // 1000 per nanosecond unit: a period of 1 microsecond.
  EXPECT_EQ(HwxTimesyncSetupTargetTimeClock(handle_, 1000, kNs, TRUE), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(info().SdpDelay, 500u);
  EXPECT_EQ(Text(info().SdpPeriod), Text({1000, kNs}));
  EXPECT_EQ(info().EnableSdpClock, TRUE);
  EXPECT_NE(DriverLog().find("Sdp Delay = 500\n"), std::string::npos);
}

TEST_F(TimesyncTest, APinClockFasterThanOneTickIsRefused) {
  Resolution({1, kNs});
  // A clock that works comes first, so the refusals below start from an adapter that was set up.
  ASSERT_EQ(HwxTimesyncSetupTargetTimeClock(handle_, 1000, kNs, TRUE), HWX_STATUS_SUCCESS);
  // 2 per femtosecond unit gives 1000 / 2 = 500 ps, half of the 1 ns tick. The other two rows have
  // no period at all.
  const struct {
    const char* name;
    UINT64 frequency;
    UINT32 unit;
  } cases[] = {
      {"500 picoseconds", 2, kFs},
      {"no frequency", 0, kNs},
      {"an unknown unit", 1000, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted anew for each case: a refusal has to switch the clock off and clear the delay, not
    // merely leave them as they were.
    info().EnableSdpClock = TRUE;
    info().SdpDelay = 500;
    EXPECT_EQ(HwxTimesyncSetupTargetTimeClock(handle_, c.frequency, c.unit, TRUE),
              HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(info().EnableSdpClock, FALSE);
    EXPECT_EQ(info().SdpDelay, 0u);
  }
}

// A clock of one kilosecond period counted in femtosecond ticks cannot be
// expressed in 64 bits: it is refused, not set up with a wrapped period.
TEST_F(TimesyncTest, APinClockWhosePeriodWouldOverflowIsRefused) {
  Resolution({1, kFs});
  EXPECT_EQ(HwxTimesyncSetupTargetTimeClock(handle_, 1, kS, TRUE), HWX_STATUS_INVALID_PARAMETER);
  // The clock stays off although TRUE was passed.
  EXPECT_EQ(info().EnableSdpClock, FALSE);
}

// The trace line is still written for an invalid handle, with a delay of 0.
TEST_F(TimesyncTest, AnInvalidHandleTracesNoDelay) {
  HwxEnableDebugPrint(0x100000);
  EXPECT_EQ(HwxTimesyncSetupTargetTimeClock(nullptr, 1000, kNs, TRUE),
            HWX_STATUS_INVALID_PARAMETER);
  HwxEnableDebugPrint(0);
  EXPECT_NE(DriverLog().find("Sdp Delay = 0\n"), std::string::npos);
}

}  // namespace
}  // namespace dispatchtest
