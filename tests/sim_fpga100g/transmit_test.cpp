// The "fpga-100g" card's transmit queues as rings: added and removed by the
// firmware's commands, sent from by their doorbells, and a refused DMA.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fpga100gtest.h"

namespace fpga100g_transmit {

using adminrings::Command;
using adminrings::kReadsBuffer;
using fpga100gtest::Fpga100gCard;

constexpr uint64_t kTxHead = 0xE0000;
constexpr uint64_t kTxDoorbell = 0x2C0000;
constexpr uint16_t kQueue = 5;
constexpr uint64_t kRam = 0x30000000;
constexpr uint64_t kRing = kRam;
constexpr uint32_t kDescriptors = 8;
constexpr uint64_t kBuffer = kRam + 0x1000;
constexpr uint64_t kTypeMask = 0xF;
constexpr uint64_t kTypeDone = 0xF;
constexpr uint64_t kEndOfPacket = 1u << 4;
constexpr uint64_t kReportStatus = 1u << 5;

class Fpga100gTransmitTest : public ::testing::Test {
 protected:
  Fpga100gTransmitTest() : ram_(nic_.card.machine().AddRam(kRam, 0x10000)) {}

  // 0x0C30 with one group of the queue: its ring's base and descriptors.
  void AddQueue() {
    std::vector<uint8_t> buffer(8 + 32, 0);
    buffer[4] = 1;
    buffer[8] = kQueue;
    for (unsigned byte = 0; byte < 8; ++byte)
      buffer[16 + byte] = static_cast<uint8_t>(kRing >> (8 * byte));
    // The descriptors in bits 147:135 of the context.
    const uint32_t count = kDescriptors << 7;  // from bit 128
    for (unsigned byte = 0; byte < 3; ++byte)
      buffer[16 + 16 + byte] = static_cast<uint8_t>(count >> (8 * byte));
    ASSERT_TRUE(nic_.Rings().Send(Command(0x0C30, {{0, 1, 1}}, kReadsBuffer), buffer));
  }
  void RemoveQueue() {
    std::vector<uint8_t> buffer(16, 0);
    buffer[0] = kQueue;
    ASSERT_TRUE(nic_.Rings().Send(Command(0x0C31, {{2, 2, 1}}, kReadsBuffer), buffer));
  }
  // Descriptor index: a whole packet of 60 bytes from buffer, its status
  // asked for.
  void Post(uint32_t index, uint64_t buffer = kBuffer) {
    const uint64_t command = kEndOfPacket | kReportStatus | uint64_t{60} << 34;
    std::memcpy(ram_.data() + 16 * index, &buffer, 8);
    std::memcpy(ram_.data() + 16 * index + 8, &command, 8);
  }
  bool Sent(uint32_t index) const {
    uint64_t command = 0;
    std::memcpy(&command, ram_.data() + 16 * index + 8, 8);
    return (command & kTypeMask) == kTypeDone;
  }
  void Doorbell(uint32_t tail) { nic_.Write(kTxDoorbell + 4 * kQueue, tail); }
  uint32_t Head() { return nic_.Read(kTxHead + 4 * kQueue); }
  size_t Stops() { return nic_.card.machine().log().Select("queue-stop").size(); }

  Fpga100gCard nic_;
  std::span<uint8_t> ram_;
};

// A removed queue's doorbell sends nothing; added again, it sends from its
// head.
TEST_F(Fpga100gTransmitTest, OnlyAnAddedQueueSendsAtItsDoorbell) {
  for (uint32_t index = 0; index < 3; ++index) Post(index);
  Doorbell(1);
  EXPECT_FALSE(Sent(0)) << "no queue yet";
  AddQueue();
  Doorbell(1);
  EXPECT_TRUE(Sent(0));
  EXPECT_EQ(Head(), 1u);
  RemoveQueue();
  Doorbell(2);
  EXPECT_FALSE(Sent(1));
  EXPECT_EQ(Head(), 1u);
  AddQueue();
  Doorbell(3);
  EXPECT_TRUE(Sent(1));
  EXPECT_TRUE(Sent(2));
  EXPECT_EQ(Head(), 3u);
  EXPECT_EQ(Stops(), 0u);
}

// A buffer outside RAM stops the ring at the packet; the next doorbell
// starts it again at its head.
TEST_F(Fpga100gTransmitTest, ARefusedBufferStopsTheQueueUntilTheNextDoorbell) {
  AddQueue();
  Post(0);
  Post(1, 0x7FFF0000);
  Doorbell(2);
  EXPECT_TRUE(Sent(0));
  EXPECT_FALSE(Sent(1));
  EXPECT_EQ(Head(), 1u);
  EXPECT_EQ(Stops(), 1u);
  Post(1);
  Doorbell(2);
  EXPECT_TRUE(Sent(1));
  EXPECT_EQ(Head(), 2u);
}

}  // namespace fpga100g_transmit
