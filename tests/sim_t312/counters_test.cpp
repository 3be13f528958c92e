// The T312's statistics registers count what the model does.
#include <gtest/gtest.h>

#include <string>

#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;

// Sends known frames between simulated ports and compares the statistics registers with totals
// worked out by hand. The traffic tests start their queues, call Settle, send, and call Settle
// again before reading any counter. Octet counts and size buckets include the 4-byte FCS, which
// the lengths given to MakeFrame leave out. Reading clears counters, so the order and number of
// reads matter.
constexpr std::array<uint8_t, 6> kMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

struct Expected {
  uint64_t offset;
  uint32_t value;
};

// Six frames from port 0 to port 1 (sizes with FCS: 64, 104, 1004, 1518, a
// broadcast of 104, a multicast of 204): both ends count them, each
// register once; a second read gives 0.
TEST(T312CounterTest, CountersEqualWhatWasSentAndClearWhenRead) {
  Bench bench({}, 1);
  bench.card(0).Connect(0, bench.card(0), 1);
  PortDriver& sender = bench.port(0, 0);
  PortDriver& receiver = bench.port(0, 1);
  sender.StartTx(2);
  receiver.StartRx(0);
  // Without these two filter bits the broadcast and multicast frames would not be accepted, and
  // fewer than six would arrive.
  receiver.Set(kFilterControl, kAcceptBroadcast | kAcceptAllMulticast);
  bench.Settle();
  for (const size_t bytes : {60, 100, 1000, 1514})
    sender.Send(2, MakeFrame(traffic::kPort1Mac, bytes));
  sender.Send(2, MakeFrame(traffic::kBroadcast, 100));
  sender.Send(2, MakeFrame(kMulticast, 200));
  bench.Settle();
  ASSERT_EQ(receiver.Take(0).size(), 6u);
  // Comes to 2998, each term being a MakeFrame length plus 4.
  constexpr uint32_t kOctets = 64 + 104 + 1004 + 1518 + 104 + 204;
  // The size buckets are 4 bytes apart: 64, 65-127, 128-255, 256-511, 512-1023 and 1024 up. The
  // second holds 2 because the unicast and the broadcast of 104 both fall there.
  const Expected sent[] = {
      {kGoodTx, 6},
      {kTotalTx, 6},
      {kGoodTxOctets, kOctets},
      {kGoodTxOctets + 4, 0},
      {kTxSize64, 1},
      {kTxSize64 + 4, 2},
      {kTxSize64 + 8, 1},
      {kTxSize64 + 12, 0},
      {kTxSize64 + 16, 1},
      {kTxSize64 + 20, 1},
      {kMulticastTx, 1},
      {kBroadcastTx, 1},
      {QueueTxPackets(2), 6},
      {QueueTxOctets(2), kOctets},
      {QueueTxPackets(0), 0},
      {kGoodRx, 0},
  };
  // The last row checks that receiving does not count as sending.
  const Expected received[] = {
      {kGoodRx, 6},
      {kTotalRx, 6},
      {kGoodRxOctets, kOctets},
      {kGoodRxOctets + 4, 0},
      {kTotalRxOctets, kOctets},
      {kTotalRxOctets + 4, 0},
      {kRxSize64, 1},
      {kRxSize64 + 4, 2},
      {kRxSize64 + 8, 1},
      {kRxSize64 + 16, 1},
      {kRxSize64 + 20, 1},
      {kMulticastRx, 1},
      {kBroadcastRx, 1},
      {QueueRxPackets(0), 6},
      {QueueRxOctets(0), kOctets},
      {kRxMissed, 0},
      {kCrcErrors, 0},
      {kGoodTx, 0},
  };
  for (const auto& [port, expected] : {std::pair{&sender, std::span<const Expected>(sent)},
                                       std::pair{&receiver, std::span<const Expected>(received)}})
    for (const Expected& counter : expected) {
      SCOPED_TRACE(counter.offset);
      EXPECT_EQ(port->Read(counter.offset), counter.value);
    }
  // Octet pairs appear here by their high half, whose first read cleared both halves.
  for (const uint64_t offset : {kGoodTx, kTotalTx, kTxSize64, kMulticastTx, kGoodTxOctets + 4})
    EXPECT_EQ(sender.Read(offset), 0u) << offset << " cleared by the first read";
}

// The low register of a pair does not clear it; the high register does.
TEST(T312CounterTest, APairClearsWhenItsHighRegisterIsRead) {
  Bench bench({}, 1);
  bench.card(0).Plug(0);
  PortDriver& port = bench.port(0, 0);
  port.StartTx(0);
  port.StartRx(0);
  bench.Settle();
  // 96 bytes plus the FCS make the 100 octets expected below.
  port.Send(0, MakeFrame(traffic::kPort0Mac, 96));
  bench.Settle();
  EXPECT_EQ(port.Read(kGoodTxOctets), 100u);
  EXPECT_EQ(port.Read(kGoodTxOctets), 100u);
  // The high half is 0 because 100 fits in the low one; this read is what clears the pair.
  EXPECT_EQ(port.Read(kGoodTxOctets + 4), 0u);
  EXPECT_EQ(port.Read(kGoodTxOctets), 0u);
}

// Events the model never produces read 0, whatever is written.
TEST(T312CounterTest, CountersOfEventsNeverModelledReadZero) {
  Bench bench({}, 1);
  PortDriver& port = bench.port(0, 0);
  for (const uint64_t offset :
       {uint64_t{0x4004}, uint64_t{0x4034}, uint64_t{0x3F00}, uint64_t{0x4160 + 4 * 7},
        kRxMissed + 4, kRxNoBuffers + 28, uint64_t{0x4120}, kCrcErrors, kGoodRx}) {
    // The written pattern would show up in the read if the register were plain storage.
    port.Write(offset, 0x12345678);
    EXPECT_EQ(port.Read(offset), 0u) << offset;
  }
}

}  // namespace
