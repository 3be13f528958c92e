// The 1G adapter statistics: counters accumulated from the MAC's
// clear-on-read registers by MAC type, cleared, and copied whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "hwxsim/ports.h"
#include "module0/tavi_stats.h"
#include "tavidatapathtest.h"

namespace tavidatapathtest {
namespace {

using StatsTest = TaviDataPathTest;

// Each call reads the card's counters, which clears them there, and returns the library's running
// totals. It uses EXPECT because ASSERT cannot be used in a function that returns a value; a
// refused call is reported and yields zeros.
gorv_hw_stats Statistics(HWX_ADAPTER_HANDLE handle) {
  gorv_hw_stats stats{};
  EXPECT_EQ(HwxGetAdapterStatistics(handle, &stats, sizeof stats), HWX_STATUS_SUCCESS);
  return stats;
}

// The reads of BAR 0 at offset since the log was cleared.
size_t ReadsOf(hwxsim::Machine& machine, uint64_t offset) {
  const std::vector<hwxsim::Operation> reads = machine.log().Select("mmio-read");
  return static_cast<size_t>(std::count_if(reads.begin(), reads.end(), [&](const auto& op) {
    return op.bar == 0 && op.address == offset;
  }));
}

// The MAC loops frames back, so each frame sent is also received and both directions can be
// checked from one port.
TEST_F(StatsTest, CountersRunFromTheLastClearAndCountWhatTheWireCarried) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  ASSERT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  std::vector<UINT8> frame = MakeFrame(60, 1);
  const auto send = [&](UINT32 frames) {
    for (UINT32 n = 0; n < frames; ++n)
      ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 100, nullptr),
                HWX_STATUS_SUCCESS);
  };
  send(5);
  gorv_hw_stats stats = Statistics(handle);
  EXPECT_EQ(stats.gptc, 5u);
  EXPECT_EQ(stats.gprc, 5u);
  EXPECT_EQ(stats.tpt, 5u);
  EXPECT_EQ(stats.tpr, 5u);
  // A 60-byte frame gains 4 bytes of FCS on the wire, making 64, so five frames give 320 octets.
  EXPECT_EQ(stats.gotc, 5u * 64) << "octets with the FCS";
  EXPECT_EQ(stats.ptc64, 5u);
  send(7);
  stats = Statistics(handle);
  // 5 + 7: the first reading emptied the registers, so the total must have been kept by the
  // library.
  EXPECT_EQ(stats.gptc, 12u);
  EXPECT_EQ(stats.gorc, 12u * 64);

  // A frame with a bad FCS counts as a CRC error, not as a good frame.
  model().traffic().endpoint(0).receiveFaults().Add(
      {.action = hwxsim::FrameFaults::Fault::Action::kBadFcs, .frames = {}, .byte = 0});
  // The thirteenth frame is still counted in the total received (13) but not among the good ones
  // (12). The fault hits this one frame; the two sent after the next clear arrive without an
  // error.
  send(1);
  stats = Statistics(handle);
  EXPECT_EQ(stats.crcerrs, 1u);
  EXPECT_EQ(stats.gprc, 12u);
  EXPECT_EQ(stats.tpr, 13u);

  ASSERT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  send(2);
  stats = Statistics(handle);
  EXPECT_EQ(stats.gptc, 2u);
  EXPECT_EQ(stats.crcerrs, 0u);
}

TEST_F(StatsTest, AFullRingMissesFramesAndCountsThem) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  const UINT32 ring = rx(handle, 0).RxDescCount;
  std::vector<UINT8> frame = MakeFrame(200, 3);
  // Nobody takes frames off the ring, so it fills up. Of ring + 2 frames, ring - 1 find a
  // descriptor and the remaining 3 are missed: with 64 descriptors, 66 sent, 63 received.
  for (UINT32 n = 0; n < ring + 2; ++n)
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 200, 100, nullptr),
              HWX_STATUS_SUCCESS);
  const gorv_hw_stats stats = Statistics(handle);
  EXPECT_EQ(stats.gprc, ring - 1) << "the tail keeps one descriptor back";
  EXPECT_EQ(stats.mpc, 3u);
  EXPECT_EQ(stats.rnbc, 3u);
}

// Which registers each MAC type reads: counts left in the card's
// registers, and the reads of 0x40FC.
TEST_F(StatsTest, EachTypeReadsItsOwnRegisters) {
  struct Case {
    UINT16 device;
    UINT64 tncrs;
    UINT64 cexterr;
    UINT64 htdpmc;
    UINT64 mgprc;
    size_t readsOf40FC;
  };
  // 0x403C holds 4 on every card, but the older two types report it as cexterr and the newer two
  // as htdpmc. The T104 does not report 0x40B4, and the T126 does not report 0x4034.
  const Case cases[] = {
      {kT104, 3, 4, 0, 0, 1},
      {kT111, 3, 4, 0, 6, 1},
      {kT123, 3, 0, 4, 6, 2},
      {kT126, 0, 0, 4, 6, 2},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    HWX_ADAPTER_HANDLE handle = Open(3 + i, kToolFlags);
    ASSERT_NE(handle, nullptr);
    // Clearing comes before the counts are planted; done afterwards it would wipe them.
    ASSERT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
    hwxsim::TaviModel& card = model(i);
    card.Count(0, 0x4034, 3);
    card.Count(0, 0x403C, 4);
    card.Count(0, 0x40FC, 5);
    card.Count(0, 0x40B4, 6);
    // Wider than 32 bits, so the right total needs both halves of the counter.
    card.Count(0, 0x4128, 0x100000001);
    machine_.log().Clear();
    const gorv_hw_stats stats = Statistics(handle);
    EXPECT_EQ(stats.tncrs, c.tncrs);
    EXPECT_EQ(stats.cexterr, c.cexterr);
    EXPECT_EQ(stats.htdpmc, c.htdpmc);
    EXPECT_EQ(stats.mgprc, c.mgprc);
    EXPECT_EQ(stats.tsctfc, 5u);
    // The types that read 0x40FC twice get 5 the first time, which clears it, and 0 the second
    // time, which goes to cbrmpc.
    EXPECT_EQ(stats.cbrmpc, 0u) << "nothing arrived between the two reads";
    EXPECT_EQ(stats.hgorc, c.htdpmc != 0 ? 0x100000001u : 0u);
    EXPECT_EQ(ReadsOf(machine_, 0x40FC), c.readsOf40FC);
    if (c.tncrs == 0) {
      // Reading clears a counter, so finding the 3 still there proves that the library left the
      // register alone.
      EXPECT_EQ(Register(handle, 0x4034), 3u) << "never read";
    }
  }
}

TEST_F(StatsTest, TheOldestTypeNeverReadsTheLaterCounters) {
  HWX_ADAPTER_HANDLE handle = Build(kT103, kToolFlags);
  ASSERT_NE(handle, nullptr);
  std::vector<uint64_t> later = {0x400C, 0x4034, 0x403C, 0x40B4, 0x40B8, 0x40BC, 0x40F8, 0x40FC};
  // Fourteen registers, 0x4104 to 0x4138 in steps of four.
  for (uint64_t offset = 0x4104; offset <= 0x4138; offset += 4) later.push_back(offset);
  later.push_back(0x402C);
  later.push_back(0x4044);
  machine_.log().Clear();
  const gorv_hw_stats stats = Statistics(handle);
  for (const uint64_t offset : later) EXPECT_EQ(ReadsOf(machine_, offset), 0u) << std::hex << offset;
  // The counterpart to the zeros above: it shows that the statistics call did read the card and
  // that the log recorded it.
  EXPECT_EQ(ReadsOf(machine_, 0x4080), 1u);
  EXPECT_EQ(ReadsOf(machine_, 0x4004), 0u) << "no alignment errors before T104";
  const UINT64 never[] = {stats.rxerrc, stats.tncrs, stats.cexterr, stats.mgprc,
                          stats.tsctc,  stats.cbtmpc, stats.lenerrs};
  for (const UINT64 counter : never) EXPECT_EQ(counter, 0u);
}

TEST_F(StatsTest, TheCopyNeedsRoomForAllCounters) {
  HWX_ADAPTER_HANDLE handle = Build(kT121, kToolFlags);
  ASSERT_NE(handle, nullptr);
  model().Count(0, 0x4080, 7);
  model().Count(0, 0x4138, 9);
  // The 84 counters of 8 bytes take 672 bytes. The one byte beyond keeps its 0xEE unless the copy
  // runs too far.
  std::vector<UINT8> buffer(673, 0xEE);
  EXPECT_EQ(HwxGetAdapterStatistics(handle, buffer.data(), 671), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing copied";
  EXPECT_EQ(_HwxTaviGetAdapterStatistics(handle, nullptr, 672), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetAdapterStatistics(handle, buffer.data(), 672), HWX_STATUS_SUCCESS);
  gorv_hw_stats stats{};
  std::memcpy(&stats, buffer.data(), sizeof stats);
  // The call with too little room had already read the registers and so cleared them. The 7
  // survives only because it was added to the library's totals before the call was refused.
  EXPECT_EQ(stats.gptc, 7u) << "what the refused calls added is kept";
  EXPECT_EQ(stats.lenerrs, 9u) << "the last of the 84";
  EXPECT_EQ(buffer[672], 0xEE);
}

}  // namespace
}  // namespace tavidatapathtest
