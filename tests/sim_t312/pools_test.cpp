// Pools inside one simulated T312 port: the switch that keeps a frame for
// another pool of the port inside it, the pools' counters of good traffic
// (never cleared, 32-bit, the octets carrying into their high register),
// and the receive buffer control's second place in the queue blocks.
#include <gtest/gtest.h>

#include "hwxsim/t312.h"
#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;

constexpr std::array<uint8_t, 6> kPool2Mac = {0x02, 0x1F, 0x3B, 0x00, 0x00, 0x10};
constexpr uint64_t kWireBytes = 100 + 4;  // the frame and its FCS

// Port 0 alone, pools on with four queues each: its own address in pool 0,
// kPool2Mac in pool 2; sending on queue 0 (pool 0), receiving on queues 0
// and 8 (pool 2).
class T312PoolTest : public ::testing::Test {
 protected:
  T312PoolTest() {
    port_.Write(kVirtualizationControl, 1);
    port_.Write(kPoolControl, kFourQueuesPerPool);
    port_.Write(ReceiveAddressPools(0), 1u << 0);
    port_.Write(ReceiveAddressLow(1), 0x003B1F02);
    port_.Write(ReceiveAddressHigh(1), 0x80001000);
    port_.Write(ReceiveAddressPools(1), 1u << 2);
    port_.StartTx(0);
    port_.StartRx(0);
    port_.StartRx(8);
    bench_.Settle();
  }
  void Send(std::array<uint8_t, 6> to) {
    port_.Send(0, MakeFrame(to, 100));
    bench_.Settle();
  }
  hwxsim::RegisterFile& registers() { return bench_.card(0).registers(0); }

  Bench bench_{{}, 1};
  PortDriver& port_ = bench_.port(0, 0);
};

TEST_F(T312PoolTest, AFrameForAnotherPoolStaysInThePortAndBothPoolsCountIt) {
  Send(kPool2Mac);
  EXPECT_EQ(port_.Take(8).size(), 1u) << "pool 2's first queue";
  EXPECT_TRUE(port_.Take(0).empty());
  for (int read = 0; read < 2; ++read) {  // reading does not clear them
    EXPECT_EQ(port_.Read(PoolTxPackets(0)), 1u);
    EXPECT_EQ(port_.Read(PoolTxOctetsLow(0)), kWireBytes);
    EXPECT_EQ(port_.Read(PoolRxPackets(2)), 1u);
    EXPECT_EQ(port_.Read(PoolRxOctetsLow(2)), kWireBytes);
  }
  EXPECT_EQ(port_.Read(PoolRxPackets(0)), 0u);
  EXPECT_EQ(port_.Read(PoolRxMulticast(2)), 0u);
}

TEST_F(T312PoolTest, AFrameForTheSendersOwnPoolGoesToTheWire) {
  Send(traffic::kPort0Mac);
  EXPECT_TRUE(port_.Take(0).empty()) << "no cable: the far end takes it";
  EXPECT_EQ(port_.Read(PoolTxPackets(0)), 1u);
  EXPECT_EQ(port_.Read(PoolRxPackets(0)), 0u);
}

TEST_F(T312PoolTest, CountersWrapAtThirtyTwoBitsAndOctetsCarry) {
  registers().Poke(PoolTxPackets(0), 0xFFFFFFFF);
  registers().Poke(PoolRxOctetsLow(2), 0xFFFFFFF0);
  registers().Poke(PoolRxOctetsHigh(2), 0xF);
  Send(kPool2Mac);
  EXPECT_EQ(port_.Read(PoolTxPackets(0)), 0u);
  EXPECT_EQ(port_.Read(PoolRxOctetsLow(2)), kWireBytes - 0x10);
  EXPECT_EQ(port_.Read(PoolRxOctetsHigh(2)), 0u) << "4 bits: the carry wraps too";
  // The host cannot write them.
  port_.Write(PoolRxPackets(2), 0x1234);
  EXPECT_EQ(port_.Read(PoolRxPackets(2)), 1u);
}

TEST_F(T312PoolTest, TheFirstQueuesBufferControlAlsoAnswersInItsBlock) {
  port_.Write(RxQueueRegister(3, kBlockBufferControl), kAdvancedFormat | 16);
  EXPECT_EQ(port_.Read(RxBufferControl(3)), kAdvancedFormat | 16);
  port_.Write(RxBufferControl(5), 4);
  EXPECT_EQ(port_.Read(RxQueueRegister(5, kBlockBufferControl)), 4u);
}

}  // namespace
