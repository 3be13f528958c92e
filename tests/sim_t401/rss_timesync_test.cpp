// The simulated 40G card's receive-side scaling (key and table in
// registers or given to the firmware, the hash in the write-back, the queue
// the table names) and its time synchronisation (the running system time,
// steps and settings, PTP frames latching transmit and receive stamps),
// with the faults that withhold hashes and lose stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "hwxsim/frames.h"
#include "t401lan.h"

namespace offloadtest {

using namespace t401lan;

// An IPv4 TCP frame: the hash input is its addresses and ports.
std::vector<uint8_t> TcpFrame() {
  std::vector<uint8_t> frame = TestFrame(80);
  frame[12] = 0x08;
  frame[13] = 0x00;
  const uint8_t header[] = {0x45, 0, 0, 66, 0, 0, 0, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  std::copy(std::begin(header), std::end(header), frame.begin() + 14);
  const uint8_t ports[] = {0x12, 0x34, 0x00, 0x50};
  std::copy(std::begin(ports), std::end(ports), frame.begin() + 34);
  return frame;
}
std::vector<uint8_t> HashInput(const std::vector<uint8_t>& frame) {
  return {frame.begin() + 26, frame.begin() + 38};
}
std::array<uint8_t, 40> CountingKey(uint8_t from) {
  std::array<uint8_t, 40> key{};
  for (size_t byte = 0; byte < key.size(); ++byte) key[byte] = static_cast<uint8_t>(from + 7 * byte);
  return key;
}

struct RssCard : LanCard {
  explicit RssCard(const hwxsim::T401Config& config = {}) : LanCard(config) {
    StartRx({});
    StartTx(0);
    MacLoopback(true);
  }
  void WriteKey(const std::array<uint8_t, 40>& key) {
    for (uint32_t word = 0; word < 10; ++word)
      Write(kRssKey + kRssStride * word, static_cast<uint32_t>(key[4 * word] | key[4 * word + 1] << 8 |
                                                              key[4 * word + 2] << 16 |
                                                              key[4 * word + 3] << 24));
  }
  // Every entry of the register table holds queue.
  void FillTable(uint8_t queue) {
    for (uint32_t n = 0; n < 128; ++n) Write(kRssTable + kRssStride * n, queue * 0x01010101u);
  }
  uint64_t RxQword0(uint32_t index) { return Get64(RxDescriptor(index), 0); }
};

TEST(T401Rss, TheHashGoesInTheWriteBackAndTheTableNamesTheQueue) {
  RssCard nic;
  const std::array<uint8_t, 40> key = CountingKey(3);
  nic.WriteKey(key);
  nic.FillTable(0);
  const std::vector<uint8_t> frame = TcpFrame();
  const uint32_t hash = hwxsim::ToeplitzHash(key, HashInput(frame));

  // Off: no hash.
  nic.Send(0, frame);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.RxStatus(0) >> 12 & 3, 0u);
  EXPECT_EQ(nic.RxQword0(0) >> 32, 0u);

  nic.Write(kRssControl, kRssOn);
  nic.Send(0, frame);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.RxStatus(1) >> 12 & 3, 3u) << "filter status: the hash";
  EXPECT_EQ(nic.RxQword0(1) >> 32, hash);
  EXPECT_EQ(nic.RxBytes(1), frame);

  // A frame that is not IP carries no hash.
  nic.Send(0, TestFrame(64));
  nic.Advance(10 * kMicrosecond);
  EXPECT_TRUE(nic.RxDone(2));
  EXPECT_EQ(nic.RxStatus(2) >> 12 & 3, 0u);

  // The flow's entry (of 128, or 512 with 0x1C0AC0 bit 16) names queue 3,
  // which is not enabled: the frame is dropped and counted.
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    nic.FillTable(0);
    nic.Write(kRssFilterControl, large ? kRssLargeTable : 0);
    const uint32_t entry = hash % (large ? 512 : 128);
    nic.Write(kRssTable + kRssStride * (entry / 4), 3u << (8 * (entry % 4)));
    const uint32_t discards = nic.Counter(kRxDiscards);
    nic.Send(0, frame);
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(nic.Counter(kRxDiscards), discards + 1);
  }
  EXPECT_FALSE(nic.RxDone(3));

  // While withheld, the frame goes to queue 0 without a hash.
  nic.model.lan().rss().WithholdHash(0, true);
  nic.Send(0, frame);
  nic.Advance(10 * kMicrosecond);
  EXPECT_TRUE(nic.RxDone(3));
  EXPECT_EQ(nic.RxStatus(3) >> 12 & 3, 0u);
}

TEST(T401Rss, TheSecondChipTakesKeyAndTableFromTheFirmware) {
  RssCard nic({.device = 0x7440});
  nic.WriteKey(CountingKey(200));  // not the second chip's
  const std::array<uint8_t, 40> key = CountingKey(9);
  std::vector<uint8_t> record(key.begin(), key.end());
  record.resize(52);
  constexpr uint32_t kValidVsi = 0x8000;
  const auto answered = nic.Pf(0).Send(t401test::Command(0x0B02, {{0, 2, kValidVsi | 0}}, t401test::kReadsBuffer), record);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->retval(), 0);
  const std::vector<uint8_t> frame = TcpFrame();
  const uint32_t hash = hwxsim::ToeplitzHash(key, HashInput(frame));
  // The PF table names queue 0 for the flow's entry only; the others queue 5.
  std::vector<uint8_t> table(512, 5);
  table[hash % 512] = 0;
  ASSERT_EQ(nic.Pf(0).Send(t401test::Command(0x0B03, {{0, 2, kValidVsi | 0}, {2, 2, 1}}, t401test::kReadsBuffer), table)->retval(), 0);
  nic.Write(kRssFilterControl, kRssLargeTable);
  nic.Write(kRssControl, kRssOn);
  nic.Send(0, frame);
  nic.Advance(10 * kMicrosecond);
  ASSERT_TRUE(nic.RxDone(0));
  EXPECT_EQ(nic.RxQword0(0) >> 32, hash);
}

// ---------------------------------------------------------------------------
// Time synchronisation.

constexpr uint64_t kRxSlotStride = 32;

struct ClockCard : LanCard {
  ClockCard() {
    StartRx({});
    StartTx(0);
    MacLoopback(true);
  }
  uint64_t Time() {
    const uint32_t low = Read(kSystemTimeLow);
    return uint64_t{Read(kSystemTimeHigh)} << 32 | low;
  }
  std::vector<uint8_t> Ptp() {
    std::vector<uint8_t> frame = TestFrame(64);
    frame[12] = 0x88;
    frame[13] = 0xF7;
    return frame;
  }
};

TEST(T401TimeSync, TheTimeRunsAtTheIncrementAndTakesStepsAndSettings) {
  ClockCard nic;
  const uint64_t start = nic.Time();
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Time() - start, kMillisecond) << "1 ns a ns at the reset increment";

  // Twice the increment: twice as fast.
  nic.Write(kTimeIncrementLow, static_cast<uint32_t>(2 * kNominalIncrement));
  nic.Write(kTimeIncrementHigh, static_cast<uint32_t>(2 * kNominalIncrement >> 32));
  const uint64_t fast = nic.Time();
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Time() - fast, 2 * kMillisecond);
  nic.Write(kTimeIncrementLow, static_cast<uint32_t>(kNominalIncrement));
  nic.Write(kTimeIncrementHigh, static_cast<uint32_t>(kNominalIncrement >> 32));

  const struct {
    uint32_t step;
    int64_t moved;
  } steps[] = {{1000, 1000}, {0x80000001, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, -0x7FFFFFFF}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    const uint64_t before = nic.Time();
    nic.Write(kTimeAdjust, s.step);
    EXPECT_EQ(static_cast<int64_t>(nic.Time() - before), s.moved);
  }

  nic.Write(kSystemTimeLow, 0x89ABCDEF);
  EXPECT_NE(nic.Time() >> 32, 0x1234u) << "the low word alone sets nothing";
  nic.Write(kSystemTimeLow, 0x89ABCDEF);
  nic.Write(kSystemTimeHigh, 0x1234);
  EXPECT_EQ(nic.Time(), 0x1234'89ABCDEFu);
  EXPECT_EQ(nic.model.lan().timeSync().SystemTime(0), 0x1234'89ABCDEFu);
}

TEST(T401TimeSync, PtpFramesLatchStampsUntilRead) {
  ClockCard nic;
  const std::vector<uint8_t> ptp = nic.Ptp();
  // Off: nothing latched.
  nic.Send(0, ptp);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.Read(kTxStampStatus), 0u);
  EXPECT_EQ(nic.Read(kRxStampStatus), 0u);

  nic.Write(kTxStampControl, kStampingOn);
  nic.Write(kRxStampControl, kStampingOn);
  const uint64_t before = nic.Time();
  nic.Send(0, ptp);
  nic.Advance(10 * kMicrosecond);
  ASSERT_EQ(nic.Read(kTxStampStatus), kTxStampHeld);
  ASSERT_EQ(nic.Read(kRxStampStatus), 1u);
  const uint64_t sent = nic.Read(kTxStampLow) | uint64_t{nic.Read(kTxStampHigh)} << 32;
  const uint64_t received = nic.Read(kRxStampLow) | uint64_t{nic.Read(kRxStampHigh)} << 32;
  // 1 us after the tail write the frame goes on the wire; 88 bytes with
  // FCS, preamble and gap take their wire time (40 Gb/s without link).
  const uint64_t linked = nic.model.firmware().LinkMegabits(0);
  const uint64_t megabits = linked == 0 ? 40000 : linked;
  EXPECT_GE(sent, before + kMicrosecond);
  EXPECT_EQ(received - sent, (88 * 8 * 1000 + megabits - 1) / megabits);
  EXPECT_EQ(nic.Read(kTxStampStatus), 0u) << "the high word's read releases";
  EXPECT_EQ(nic.Read(kRxStampStatus), 0u);

  // A held transmit stamp stays; received stamps fill the free slots in
  // turn, nothing when all four are held.
  std::vector<uint64_t> stamps;
  for (int frame = 0; frame < 5; ++frame) {
    nic.Send(0, ptp);
    nic.Advance(10 * kMicrosecond);
  }
  EXPECT_EQ(nic.Read(kRxStampStatus), 0xFu);
  const uint32_t firstSent = nic.Read(kTxStampLow);
  for (uint64_t slot = 0; slot < 4; ++slot)
    stamps.push_back(nic.Read(kRxStampLow + kRxSlotStride * slot));
  EXPECT_LT(firstSent, stamps[0]);
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
  nic.Read(kRxStampHigh + kRxSlotStride * 2);
  EXPECT_EQ(nic.Read(kRxStampStatus), 0b1011u) << "slot 2 freed";
  nic.Send(0, ptp);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.Read(kRxStampStatus), 0xFu);
  EXPECT_GT(nic.Read(kRxStampLow + kRxSlotStride * 2), stamps[3]);
  EXPECT_EQ(nic.Read(kTxStampLow), firstSent) << "held until read";

  // Another type latches nothing, and neither does a lost stamp.
  nic.Read(kTxStampHigh);
  nic.Send(0, TestFrame(64));
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.Read(kTxStampStatus), 0u);
  nic.model.lan().timeSync().LoseStamps(0, true);
  nic.Send(0, ptp);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.Read(kTxStampStatus), 0u);
}

TEST(T401TimeSync, MachineFileFaultsWithholdHashesAndLoseStamps) {
  const struct {
    const char* fault;
    bool (*shows)(LanFileCard& nic);
  } cases[] = {
      {R"({"fault": "no_rss_hash", "hold_nanoseconds": 5000000})",
       [](LanFileCard& nic) {
         nic.Write(kRssControl, kRssOn);
         nic.Send(0, TcpFrame());
         nic.Advance(10 * kMicrosecond);
         return nic.RxDone(0) && (nic.RxStatus(0) >> 12 & 3) == 0;
       }},
      {R"({"fault": "timestamp_lost", "hold_nanoseconds": 5000000})",
       [](LanFileCard& nic) {
         nic.Write(kTxStampControl, kStampingOn);
         std::vector<uint8_t> ptp = TestFrame(64);
         ptp[12] = 0x88;
         ptp[13] = 0xF7;
         nic.Send(0, ptp);
         nic.Advance(10 * kMicrosecond);
         return nic.Read(kTxStampStatus) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    LanFileCard nic("{}", c.fault);
    nic.StartRx({});
    nic.StartTx(0);
    nic.MacLoopback(true);
    EXPECT_TRUE(c.shows(nic));
  }
}

}  // namespace offloadtest
