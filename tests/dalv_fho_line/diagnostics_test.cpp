// The 25G PHY's fault bits, its counters by link speed, their clearing, and
// its temperature sensor with the alarm threshold and the thermal data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fholine.h"
#include "hwx/hwxdebug.h"

namespace fholine {
namespace {

using ::testing::HasSubstr;

// Drives the library's PHY diagnostics against a simulated 25G PHY and checks both what each call
// returns and what it leaves in the PHY's registers. Every test opens the card with Start first,
// since Phy(), Line() and the handle depend on it, then seeds registers or counters and calls the
// library. Fail swaps the handle's register access functions for ones that answer kInjected at one
// chosen access, once, and restarts the count, so each table row arms its own failure. Rows of a
// table share one handle, so what a row leaves behind reaches the next unless that row seeds it
// again.
constexpr UINT32 kMessages = HWX_DEBUG_MASK_PHY_ACCESS;

// ---------------------------------------------------------------------------
// Faults.

TEST_F(FhoLineTest, EachFaultRegistersBitsElevenAndTenAreTwoFaultBits) {
  // The order matters: the index k gives the fault bits 2k and 2k + 1. {kPcs, 0x8005} is entry 3,
  // so its bit 11 shows as fault bit 6 and its bit 10 as fault bit 7. A register inserted in the
  // middle would shift the bits expected of those after it.
  const std::pair<unsigned, uint16_t> registers[] = {
      {kPma, 0x0008}, {kPcs, 0x8001}, {kPcs, 0x8003}, {kPcs, 0x8005}, {kPcs, 0x9001},
      {kPcs, 0x9002}, {kPcs, 0x9003}, {kPcs, 0xA000}, {kPcs, 0xA001}, {kPcs, 0xA002},
      {kPcs, 0xA200}, {kPcs, 0xA201}, {kPcs, 0xA202}, {kPcs, 0xA400}, {kPcs, 0xA401},
      {kPcs, 0xA402}, {kPcs, 0xA600}, {kPcs, 0xA601}, {kPcs, 0xA602}};
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  // Starts nonzero so that the 0 expected below must have been written by the call.
  UINT64 faults = 1;
  ASSERT_EQ(_HwxDalvFhoGetTxRxFaults(handle, &faults), HWX_STATUS_SUCCESS);
  EXPECT_EQ(faults, 0u);
  for (size_t k = 0; k < std::size(registers); ++k) {
    const auto [device, reg] = registers[k];
    // With 19 registers the answer reaches bit 37, so the shifted one has to be 64 bits wide;
    // entry 16 already needs bit 32.
    for (const auto& [bits, fault] : {std::pair<uint16_t, UINT64>{0x0800, 1ull << (2 * k)},
                                      std::pair<uint16_t, UINT64>{0x0400, 1ull << (2 * k + 1)}}) {
      SCOPED_TRACE(testing::Message() << device << ".0x" << std::hex << reg << " bits 0x" << bits);
      Line().RaiseFaults(device, reg, bits);
      ASSERT_EQ(_HwxDalvFhoGetTxRxFaults(handle, &faults), HWX_STATUS_SUCCESS);
      EXPECT_EQ(faults, fault);
      // The comparison above is exact, so this register has to be quiet again before the next bits
      // are raised, or its fault would show in their answer too.
      Line().RaiseFaults(device, reg, 0);
    }
  }
  // A failed read answers 0 with its status.
  Line().RaiseFaults(kPcs, 0xA602, 0x0C00);
  // 0xA602 has both fault bits raised here, so the 0 expected below comes from the failed read and
  // not from a PHY without faults.
  Fail(handle, {false, kPcs, 0xA401});
  faults = 1;
  EXPECT_EQ(_HwxDalvFhoGetTxRxFaults(handle, &faults), kInjected);
  EXPECT_EQ(faults, 0u);
}

// ---------------------------------------------------------------------------
// Counters.

// Distinct counts in every block of both sides, so that the blocks read
// show in the sums.
void FillCounters(hwxsim::FhoPhyLine& line) {
  // The seeds run through the PCS blocks first and then the PHY XS ones: 0x8100, 0x9010, 0xA010
  // and 0xB010 get 1 to 4 on the line side and 5 to 8 on the host side. The block at PHY XS 0x9010
  // thus holds 6 packets, 600 bytes and 42 CRC errors. The case table of the statistics test
  // relies on this order.
  uint64_t seed = 1;
  for (const unsigned device : {kPcs, kPhyXs})
    for (const uint16_t base : {0x8100, 0x9010, 0xA010, 0xB010}) {
      hwxsim::FhoPhyLine::Counters& counters = line.counters(device, base);
      counters = {.packets = seed, .bytes = seed * 100, .crcErrors = seed * 7};
      ++seed;
    }
}

// Sent counts come from the host side's blocks (PHY XS) and received counts from the line side's
// (PCS). The two sides need not use the same block: at 40 Gb/s the line side is read at 0xA010 and
// the host side at 0x9010.
TEST_F(FhoLineTest, StatisticsAddTheBlocksTheLinkSpeedSelects) {
  struct Case {
    const char* name;
    uint8_t speed;  // the firmware's link speed bit
    uint64_t line;  // the seeds FillCounters gave the blocks read
    uint64_t host;
    uint16_t lineBase;
    uint16_t hostBase;
  };
  const Case cases[] = {
      {"1 Gb/s", 0x04, 4, 8, 0xB010, 0xB010},
      {"10 Gb/s", 0x08, 3, 7, 0xA010, 0xA010},
      {"40 Gb/s", 0x10, 3, 6, 0xA010, 0x9010},
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  HWX_PHY_STATISTICS& stats = handle->PhyInfo.TxRxStatistics;
  // Distinct values, so that each expected figure leads back to its registers. FIFO usage,
  // thresholds and saturation come out multiplied by 16, as 0xF60A's 1 gives a TxFifoUsage of 16.
  // The missed packets add two registers, 5 + 6 = 11 for sending and 10 + 11 = 21 for receiving,
  // and the dropped count is 0xF646's 7 unchanged.
  const std::pair<uint16_t, uint16_t> figures[] = {{0xF60A, 1}, {0xF603, 2}, {0xF604, 3},
                                                   {0xF607, 4}, {0xF644, 5}, {0xF645, 6},
                                                   {0xF646, 7}, {0xF60B, 8}, {0xF605, 9},
                                                   {0xF684, 10}, {0xF685, 11}};
  for (const auto& [reg, value] : figures) Phy().Poke(kVendor, reg, value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware().SetLink(0, hwxsim::T401Link{.speed = c.speed});
    Advance(10 * dalvtest::kMillisecond);
    FillCounters(Line());
    // A block not counting yet starts, its freeze bit cleared.
    Phy().Poke(kPcs, c.lineBase, 0x0002);
    Phy().Poke(kPhyXs, c.hostBase, 0x0002);
    stats = {};
    // A count already present shows that the call adds to the software count rather than replacing
    // it: at 1 Gb/s 1000 becomes 1008.
    stats.TxPacketCount = 1000;
    ASSERT_EQ(_HwxDalvFhoGetTxRxStatistics(handle, TRUE, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Phy().Peek(kPcs, c.lineBase), 1u);
    EXPECT_EQ(Phy().Peek(kPhyXs, c.hostBase), 1u);
    EXPECT_EQ(stats.TxPacketCount, 1000 + c.host);
    EXPECT_EQ(stats.TxByteCount, c.host * 100);
    EXPECT_EQ(stats.RxPacketCount, c.line);
    EXPECT_EQ(stats.RxByteCount, c.line * 100);
    EXPECT_EQ(stats.RxCrcErrorCount, c.line * 7);
    EXPECT_EQ(stats.TxFifoUsage, 16u);
    EXPECT_EQ(stats.TxThresholdUp, 32u);
    EXPECT_EQ(stats.TxThresholdDown, 48u);
    EXPECT_EQ(stats.TxSaturation, 64u);
    EXPECT_EQ(stats.TxPacketMissed, 11u);
    EXPECT_EQ(stats.TxPacketDroped, 7u);
    EXPECT_EQ(stats.RxFifoUsage, 128u);
    EXPECT_EQ(stats.RxThresholdUp, 144u);
    EXPECT_EQ(stats.RxPacketMissed, 21u);
    // A block counting already is left as it is; the sums grow.
    Phy().Poke(kPcs, c.lineBase, 0x0003);
    // The first flag asks for the sent side and the second for the received side. Reading does not
    // empty the simulated counters, so the same received packets are added again and give twice
    // the seed, while the sent count stays where the first call left it.
    ASSERT_EQ(_HwxDalvFhoGetTxRxStatistics(handle, FALSE, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Phy().Peek(kPcs, c.lineBase), 3u);
    EXPECT_EQ(stats.RxPacketCount, 2 * c.line);
    EXPECT_EQ(stats.TxPacketCount, 1000 + c.host);
  }
}

// All 48 bits from the three registers; a counter is given only when all
// three reads succeed, and then the first failure is the answer.
TEST_F(FhoLineTest, ACounterIsItsThreeRegistersOrTheFirstFailure) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  Line().counters(kPhyXs, 0xB210).bytes = 0x123456789ABC;
  Line().counters(kPcs, 0xB210).bytes = 0xFEDCBA987654;
  UINT64 value = 0;
  ASSERT_EQ(_HwxDalvFhoCalculateStatistic(handle, 0xB210 + 20, TRUE, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x123456789ABCu);
  ASSERT_EQ(_HwxDalvFhoCalculateStatistic(handle, 0xB210 + 20, FALSE, &value),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xFEDCBA987654u);
  // The first and the last of the counter's three registers. The preset 7 must survive both, so
  // not even a partly assembled value may be stored.
  for (const UINT32 failing : {0xB210 + 20, 0xB210 + 22}) {
    SCOPED_TRACE(failing);
    Fail(handle, {false, kPcs, failing});
    value = 7;
    EXPECT_EQ(_HwxDalvFhoCalculateStatistic(handle, 0xB210 + 20, FALSE, &value), kInjected);
    EXPECT_EQ(value, 7u);
  }
}

TEST_F(FhoLineTest, ACounterResetWaitsTwentyReadsForItsClearBit) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  Line().counters(kPcs, 0xA210) = {.packets = 5, .bytes = 500, .crcErrors = 1};
  Phy().Poke(kPcs, 0xA210, 0x0001);
  EXPECT_EQ(_HwxDalvFhoResetStatiscs(handle, 0xA210), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Line().counters(kPcs, 0xA210).packets, 0u);
  EXPECT_EQ(Line().counters(kPcs, 0xA210).crcErrors, 0u);
  // The block is still counting after the reset, as bit 0 was kept; bit 14 is now set beside it.
  EXPECT_EQ(Phy().Peek(kPcs, 0xA210), 0x4001u);

  // The clear bit stays set: the read before the write and 20 more.
  model().phys().StickCounterReset(true);
  // An nth of 0 never matches, because the count is raised before it is compared. Nothing fails
  // here; the fault only makes Seen() count the reads of 0xA210.
  Fail(handle, {false, kPcs, 0xA210, 0});
  EXPECT_EQ(_HwxDalvFhoResetStatiscs(handle, 0xA210), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(Seen(), 21);
  model().phys().StickCounterReset(false);

  // The write that starts the reset, and the second read, which is the first one after that write.
  // A failed read while waiting must answer its own status and not a timeout.
  for (const PhyFault& fault : {PhyFault{true, kPcs, 0xA210}, PhyFault{false, kPcs, 0xA210, 2}}) {
    Fail(handle, fault);
    EXPECT_EQ(_HwxDalvFhoResetStatiscs(handle, 0xA210), kInjected);
  }
}

// Clearing resets the two whole-port blocks (their failure is the answer),
// then the lanes' blocks as far as they go (a failure there only ends
// them), then the drop counters and the software counts.
TEST_F(FhoLineTest, ClearingStopsAtTheLanesQuietlyButNowhereElse) {
  struct Case {
    const char* name;
    PhyFault fault;
    HWX_STATUS status;
    bool lanesCleared;   // 0xB610's block, the last one
    bool countsCleared;  // the drop counters and the software counts
  };
  const Case cases[] = {
      {"no failure", {false, 0, 0}, HWX_STATUS_SUCCESS, true, true},
      {"a lane's block", {true, kPcs, 0xA410}, HWX_STATUS_SUCCESS, false, true},
      {"the whole-port block", {true, kPcs, 0x9010}, kInjected, false, false},
      {"a drop counter", {true, kVendor, 0xF685}, kInjected, true, false},
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  HWX_PHY_STATISTICS& stats = handle->PhyInfo.TxRxStatistics;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded again for every row, since a row that succeeds leaves these at 0 and the next could
    // not tell cleared from untouched.
    Line().counters(kPcs, 0xB610).packets = 9;
    Phy().Poke(kVendor, 0xF684, 3);
    stats.TxPacketCount = 4;
    stats.RxCrcErrorCount = 5;
    stats.TxFifoUsage = 6;
    Fail(handle, c.fault);
    EXPECT_EQ(_HwxDalvFhoClearStatiscs(handle), c.status);
    EXPECT_EQ(Line().counters(kPcs, 0xB610).packets, c.lanesCleared ? 0u : 9u);
    // In the drop counter row the write of 0xF685 fails and 0xF684 must still hold 3, so 0xF685
    // has to be cleared first.
    EXPECT_EQ(Phy().Peek(kVendor, 0xF684), c.countsCleared ? 0u : 3u);
    EXPECT_EQ(stats.TxPacketCount, c.countsCleared ? 0u : 4u);
    EXPECT_EQ(stats.RxCrcErrorCount, c.countsCleared ? 0u : 5u);
    // The FIFO usage is a level and not a count, so clearing leaves it alone even when everything
    // succeeds.
    EXPECT_EQ(stats.TxFifoUsage, 6u);
  }
}

// ---------------------------------------------------------------------------
// Temperature.

TEST_F(FhoLineTest, TemperatureAndThresholdAreDegreesPlusSeventyFive) {
  HWX_ADAPTER_HANDLE handle = Start({.phyTemperature = 60});
  ASSERT_NE(handle, nullptr);
  // A marker value: a measurement rewrites 0xF706 for its own use and must put back what it found,
  // which is checked below.
  Phy().Poke(kVendor, 0xF706, 0x4321);
  INT8 degrees = 0;
  ASSERT_EQ(_HwxDalvFhoGetPhyTemperature(handle, &degrees), HWX_STATUS_SUCCESS);
  EXPECT_EQ(degrees, 60);
  // A measurement is taken each time: a raw 100 is 25 degrees.
  Line().SetTemperature(25);
  ASSERT_EQ(_HwxDalvFhoGetPhyTemperature(handle, &degrees), HWX_STATUS_SUCCESS);
  EXPECT_EQ(degrees, 25);
  EXPECT_EQ(Register(kVendor, 0xF707) & 0xFF, 100u);
  EXPECT_EQ(Phy().Peek(kVendor, 0xF006) & 0x8000, 0x8000u);
  EXPECT_EQ(Phy().Peek(kVendor, 0xF706), 0x4321u);

  // The threshold sits in the high byte of 0xF707 and the last raw temperature in the low byte,
  // which setting the threshold must keep. 30 degrees is stored as 105, giving 0x6964. -20 is
  // stored as 55, and 105 as 180, which no longer fits a signed byte, so reading it back must
  // treat the byte as unsigned.
  for (const INT8 threshold : {INT8{30}, INT8{-20}, INT8{105}}) {
    SCOPED_TRACE(int{threshold});
    ASSERT_EQ(_HwxDalvFhoSetPhyTemperatureThreshold(handle, threshold), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(kVendor, 0xF707), (threshold + 75) << 8 | 100);
    INT8 read = 0;
    ASSERT_EQ(_HwxDalvFhoGetPhyTemperatureThreshold(handle, &read), HWX_STATUS_SUCCESS);
    EXPECT_EQ(read, threshold);
  }
  HWX_THERMAL_DATA thermal{};
  ASSERT_EQ(HwxReadThermalData(handle, &thermal), HWX_STATUS_SUCCESS);
  EXPECT_EQ(thermal.sensor[0].Temp, 25);
  // The last threshold set by the loop above, so this depends on 105 staying the final entry.
  EXPECT_EQ(thermal.sensor[0].CautionThreshold, 105);
}

// A measurement at or above the threshold raises the alarm, which one read
// of the control register shows and clears.
TEST_F(FhoLineTest, AMeasurementAtOrAboveTheThresholdRaisesTheAlarmOnce) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  // Above, exactly at and just below the threshold, then well above it with the simulator's alarm
  // silenced.
  const struct {
    uint8_t degrees;
    INT8 threshold;
    bool silenced;
    bool alarm;
  } cases[] = {
      {50, 40, false, true}, {40, 40, false, true}, {39, 40, false, false}, {90, 40, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.degrees} << " degrees, silenced " << c.silenced);
    Line().SetTemperature(c.degrees);
    model().phys().SilenceAlarm(c.silenced);
    ASSERT_EQ(_HwxDalvFhoSetPhyTemperatureThreshold(handle, c.threshold), HWX_STATUS_SUCCESS);
    INT8 degrees = 0;
    ASSERT_EQ(_HwxDalvFhoGetPhyTemperature(handle, &degrees), HWX_STATUS_SUCCESS);
    UINT16 control = 0;
    ASSERT_EQ(HwxReadPhyRegister16Ex(handle, kVendor, 0xF705, &control), HWX_STATUS_SUCCESS);
    EXPECT_EQ((control & 0x40) != 0, c.alarm);
    EXPECT_EQ(control & 0x20, 0u);
    // Besides showing that the alarm is gone, this leaves the bit clear for the next row, which
    // could otherwise see an old alarm.
    ASSERT_EQ(HwxReadPhyRegister16Ex(handle, kVendor, 0xF705, &control), HWX_STATUS_SUCCESS);
    EXPECT_EQ(control & 0x40, 0u);
  }
}

TEST_F(FhoLineTest, EachTemperatureStepsFailureHasItsMessage) {
  struct Case {
    PhyFault fault;
    const char* message;
  };
  constexpr const char* kCantRead = "Can't read temperature configuration register.\n";
  constexpr const char* kCantWrite = "Can't write temperature configuration register.\n";
  constexpr const char* kTrigger =
      "Can't write temperature configuration register, trigering failed.\n";
  // The rows follow the steps of one measurement. An nth of 2 picks the later write of a register
  // written twice: the second write of 0xF705 still belongs to the trigger, while the second write
  // of 0xF706 puts its former value back and so has a message of its own.
  const Case cases[] = {
      {{false, kVendor, 0xF006}, kCantRead},
      {{true, kVendor, 0xF006}, kCantWrite},
      {{false, kVendor, 0xF706}, kCantRead},
      {{true, kVendor, 0xF706}, kCantWrite},
      {{false, kVendor, 0xF705}, kCantRead},
      {{true, kVendor, 0xF705}, kTrigger},
      {{true, kVendor, 0xF705, 2}, kTrigger},
      {{false, kVendor, 0xF707}, "Can't read temperature.\n"},
      {{true, kVendor, 0xF706, 2}, "Can't reconfigure PHY.\n"},
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(kMessages);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.fault.write ? "write " : "read ") << std::hex
                                    << c.fault.reg << " #" << c.fault.nth);
    Fail(handle, c.fault);
    // Marked anew for each row, because the comparison is with the whole text and must not include
    // the messages of earlier rows.
    MarkMessages();
    INT8 degrees = 0;
    EXPECT_EQ(_HwxDalvFhoGetPhyTemperature(handle, &degrees), kInjected);
    EXPECT_EQ(Messages(kMessages), c.message);
  }
  // Setting the threshold reads 0xF707 before writing it, so that read can fail too. Thermal data
  // reads the same register twice, first for the temperature and then for the threshold, hence the
  // nth of 2. Its failures print two messages, the inner function's first and then its own.
  const struct {
    const char* name;
    PhyFault fault;
    int call;  // 0 get threshold, 1 set threshold, 2 thermal data
    const char* message;
  } others[] = {
      {"get threshold", {false, kVendor, 0xF707}, 0, "Can't read threshold.\n"},
      {"set threshold: read", {false, kVendor, 0xF707}, 1, kCantRead},
      {"set threshold: write", {true, kVendor, 0xF707}, 1, "Can't set threshold.\n"},
      {"thermal data: temperature",
       {false, kVendor, 0xF006},
       2,
       "Can't read temperature configuration register.\n"
       "Can't read temperature for thermal data.\n"},
      {"thermal data: threshold",
       {false, kVendor, 0xF707, 2},
       2,
       "Can't read threshold.\nCan't read threshold for thermal data.\n"},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    Fail(handle, c.fault);
    MarkMessages();
    INT8 threshold = 0;
    HWX_THERMAL_DATA thermal{};
    const HWX_STATUS status = c.call == 0   ? _HwxDalvFhoGetPhyTemperatureThreshold(handle, &threshold)
                              : c.call == 1 ? _HwxDalvFhoSetPhyTemperatureThreshold(handle, 30)
                                            : HwxReadThermalData(handle, &thermal);
    EXPECT_EQ(status, kInjected);
    EXPECT_EQ(Messages(kMessages), c.message);
  }
}

}  // namespace
}  // namespace fholine
