// The simulated 40G card's data path: frames sent on a transmit queue reach
// receive queue 0 in MAC loopback (nothing leaving), through a plug, over a
// cable to another card, at a station; descriptors written back (type 0xF,
// the head and its write-back, the 16- and 32-byte receive forms);
// frames spanning buffers; full rings, frame limits and bad frames counted;
// the port and DMA faults.
#include <gtest/gtest.h>

#include <algorithm>

#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "t401lan.h"

namespace datapathtest {

using namespace t401lan;
using hwxsim::Frame;

constexpr uint64_t kDone = 1u << 0;
constexpr uint64_t kRxEndOfPacket = 1u << 1;
constexpr uint64_t kTagPresent = 1u << 2;

uint64_t PacketType(uint64_t status) { return status >> 30 & 0xFF; }
uint64_t Errors(uint64_t status) { return status >> 19 & 0xFF; }

// Receive queue 0 of 2 KB buffers and transmit queue q, running.
struct Looped : LanCard {
  explicit Looped(uint32_t queue = 0, RxFields rx = {}) {
    StartRx(rx);
    StartTx(queue, 64, true);
  }
};

TEST(T401DataPath, MacLoopbackReturnsTheFrameToReceiveQueueZeroAndNothingLeaves) {
  struct Case {
    const char* name;
    uint64_t offset;
    uint32_t bit;
  };
  const Case cases[] = {{"40G port's loopback", kFortyGLoopback, 1u << 0},
                        {"other ports' loopback", kMacLoopback, 1u << 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Looped nic(5);
    hwxsim::Station& station = nic.model.lan().AttachStation(0);
    nic.Advance(20 * kMillisecond);  // link up
    nic.Write(c.offset, c.bit);
    const std::vector<uint8_t> frame = TestFrame(100, 7);
    nic.Send(5, frame);
    nic.Advance(10 * kMicrosecond);
    EXPECT_TRUE(station.received().empty()) << "nothing leaves";
    const uint64_t status = nic.RxStatus(0);
    EXPECT_EQ(status & (kDone | kRxEndOfPacket | kTagPresent), kDone | kRxEndOfPacket);
    EXPECT_EQ(nic.RxLength(0), 100u);
    EXPECT_EQ(PacketType(status), 1u);
    EXPECT_EQ(Errors(status), 0u);
    EXPECT_EQ(nic.RxBytes(0), frame);
    EXPECT_FALSE(nic.RxDone(1));
    EXPECT_EQ(nic.TxQword1(5, 0) & 0xF, 0xFu) << "reported";
    EXPECT_EQ(nic.Read(kTxHead + 20), 1u);
    EXPECT_EQ(nic.HeadWritten(5), 1u);
    // The frame is logged with its port, queue, digest and length.
    const auto& log = nic.model.machine().log().entries();
    const auto logged = std::find_if(log.begin(), log.end(), [](const hwxsim::Operation& op) {
      return op.kind == hwxsim::OperationKind("frame");
    });
    ASSERT_NE(logged, log.end());
    EXPECT_EQ(logged->function, 0);
    EXPECT_EQ(logged->address, 5u);
    EXPECT_EQ(logged->value, hwxsim::FrameDigest(frame));
    EXPECT_EQ(logged->width, 100u);
  }
}

// A frame completes 1 us plus its wire time (at 40 Gb/s: 124 bytes on the
// wire take 25 ns) after its tail write; the next one waits for the wire.
TEST(T401DataPath, FramesCompleteAfterTheLatencyAndTheirWireTime) {
  Looped nic;
  nic.MacLoopback(true);
  const std::vector<uint8_t> frame = TestFrame(100);
  nic.PutData(0, frame, kSendFlags);
  nic.PutData(0, frame, kSendFlags);
  nic.Tail(0);
  nic.Advance(1024);
  EXPECT_FALSE(nic.RxDone(0));
  nic.Advance(1);
  EXPECT_TRUE(nic.RxDone(0));
  EXPECT_FALSE(nic.RxDone(1));
  nic.Advance(24);
  EXPECT_FALSE(nic.RxDone(1));
  nic.Advance(1);
  EXPECT_TRUE(nic.RxDone(1));
}

// Only descriptors that ask for a report read type 0xF; the head and its
// write-back move past each packet; a packet gathers its data descriptors,
// passing over a context descriptor, which the queue keeps.
TEST(T401DataPath, WriteBackMarksReportedDescriptorsAndMovesTheHead) {
  Looped nic(2);
  nic.MacLoopback(true);
  const std::vector<uint8_t> frame = TestFrame(300);
  const std::span<const uint8_t> bytes(frame);
  nic.PutRaw(2, 0x1122334455667788, 0xABCD'0000'0000'0001);  // a context descriptor
  nic.PutData(2, bytes.first(100), kInsertFcs);
  nic.PutData(2, bytes.subspan(100), kEndOfPacket | kReportStatus);
  nic.PutData(2, bytes.first(60), kEndOfPacket | kInsertFcs);
  nic.Tail(2);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.RxBytes(0), frame);
  EXPECT_EQ(nic.RxLength(1), 60u);
  EXPECT_EQ(nic.TxQword1(2, 0), 0xABCD'0000'0000'0001u) << "context descriptors stay";
  EXPECT_EQ(nic.TxQword1(2, 1) & 0xF, 0u);
  EXPECT_EQ(nic.TxQword1(2, 2) & 0xF, 0xFu);
  EXPECT_EQ(nic.TxQword1(2, 3) & 0xF, 0u) << "no report asked";
  EXPECT_EQ(nic.Read(kTxHead + 8), 4u);
  EXPECT_EQ(nic.HeadWritten(2), 4u);
  const std::array<uint64_t, 2> kept = nic.model.lan().contextDescriptor(0, 2);
  EXPECT_EQ(kept[0], 0x1122334455667788u);
  EXPECT_EQ(kept[1], 0xABCD'0000'0000'0001u);
  // A packet whose end is not posted yet waits for it.
  nic.PutData(2, bytes.first(80), kInsertFcs);
  nic.Tail(2);
  nic.Advance(10 * kMicrosecond);
  EXPECT_FALSE(nic.RxDone(2));
  nic.PutData(2, bytes.first(20), kEndOfPacket | kInsertFcs);
  nic.Tail(2);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.RxLength(2), 100u);
}

// The tag a descriptor asks for goes in behind the addresses, and the
// receive side reports the first tag (and in the 32-byte form an inner one).
TEST(T401DataPath, TagsAreInsertedAndReportedInBothReceiveForms) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-byte" : "16-byte");
    Looped nic(0, {.wide = wide});
    nic.MacLoopback(true);
    std::vector<uint8_t> frame = TestFrame(80);
    const uint8_t inner[] = {0x81, 0x00, 0x00, 0x2B};
    frame.insert(frame.begin() + 12, std::begin(inner), std::end(inner));
    nic.PutData(0, frame, kSendFlags | kInsertTag, 0x0123);
    nic.Tail(0);
    nic.Advance(10 * kMicrosecond);
    const std::span<uint8_t> written = nic.RxDescriptor(0);
    EXPECT_EQ(nic.RxStatus(0) & kTagPresent, kTagPresent);
    EXPECT_EQ(Get64(written, 0) >> 16 & 0xFFFF, 0x0123u);
    const std::vector<uint8_t> received = nic.RxBytes(0);
    ASSERT_EQ(received.size(), frame.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(received.begin() + 12, received.begin() + 16),
              (std::vector<uint8_t>{0x81, 0x00, 0x01, 0x23}));
    if (!wide) continue;
    EXPECT_EQ(written[16] & 1, 1);
    EXPECT_EQ(written[22] | written[23] << 8, 0x2B);
  }
}

// 32-byte descriptors lie 32 bytes apart; a frame longer than a buffer
// spans descriptors, only the last one ending the packet.
TEST(T401DataPath, ALongFrameSpansBuffersInEitherForm) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-byte" : "16-byte");
    Looped nic(0, {.count = 8, .bufferUnits = 96, .wide = wide, .largestFrame = 0x3FFF});
    nic.Write(kLargestFrame, 0x3FFFu << kLargestFrameShift);
    nic.MacLoopback(true);
    const std::vector<uint8_t> frame = TestFrame(13000, 3);
    nic.Send(0, frame);
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(nic.RxStatus(0) & (kDone | kRxEndOfPacket), kDone);
    EXPECT_EQ(nic.RxLength(0), 0x3000u);
    EXPECT_EQ(nic.RxStatus(1) & (kDone | kRxEndOfPacket), kDone | kRxEndOfPacket);
    EXPECT_EQ(nic.RxLength(1), 13000u - 0x3000);
    std::vector<uint8_t> joined = nic.RxBytes(0);
    const std::vector<uint8_t> rest = nic.RxBytes(1);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, frame);
    EXPECT_FALSE(nic.RxDone(2));
  }
}

// A frame without room is dropped and counted, as is one for a receive
// queue that is not enabled; frames too long for the port or the queue are
// dropped and counted as oversize or discards.
TEST(T401DataPath, DroppedFramesAreCounted) {
  Looped nic(0, {.count = 8, .largestFrame = 1518});
  nic.MacLoopback(true);
  nic.Send(0, TestFrame(1515));  // 1,519 bytes with the FCS: over the queue's
  nic.Advance(20 * kMicrosecond);
  nic.Write(kLargestFrame, 1000u << kLargestFrameShift);
  nic.Send(0, TestFrame(997));  // 1,001 bytes: over the port's
  nic.Advance(20 * kMicrosecond);
  EXPECT_FALSE(nic.RxDone(0));
  EXPECT_EQ(nic.Counter(kRxDiscards), 1u);
  EXPECT_EQ(nic.Counter(kRxOversize), 1u);

  nic.Write(kLargestFrame, kResetLargestFrame << kLargestFrameShift);
  for (int frame = 0; frame < 8; ++frame) nic.Send(0, TestFrame(64, static_cast<uint8_t>(frame)));
  nic.Advance(20 * kMicrosecond);
  for (uint32_t index = 0; index < 7; ++index) EXPECT_TRUE(nic.RxDone(index)) << index;
  EXPECT_EQ(nic.Counter(kRxDiscards), 2u) << "the ring held 7";

  nic.Request(false, 0, false);
  nic.Send(0, TestFrame(64));
  nic.Advance(20 * kMicrosecond);
  EXPECT_EQ(nic.Counter(kRxDiscards), 3u) << "no queue enabled";
}

// A queue that keeps the CRC receives the FCS behind the frame; a frame
// sent without FCS insertion carries its own, and a wrong one is counted
// and dropped unless bad packets are stored, when it carries error bit 0.
TEST(T401DataPath, FcsKeptCarriedAndChecked) {
  Looped nic(0, {.stripCrc = false});
  nic.MacLoopback(true);
  const std::vector<uint8_t> frame = TestFrame(64);
  const uint32_t fcs = hwxsim::Crc32(frame);
  std::vector<uint8_t> withFcs = frame;
  for (int byte = 0; byte < 4; ++byte) withFcs.push_back(static_cast<uint8_t>(fcs >> (8 * byte)));
  nic.Send(0, withFcs, kEndOfPacket);
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.RxBytes(0), withFcs) << "its own FCS, kept";

  withFcs.back() ^= 1;
  nic.Send(0, withFcs, kEndOfPacket);
  nic.Advance(10 * kMicrosecond);
  EXPECT_FALSE(nic.RxDone(1));
  EXPECT_EQ(nic.Counter(kCrcErrors), 1u);

  nic.Write(kStoreBadPackets, kStoreBadPacketsBit);
  nic.Send(0, withFcs, kEndOfPacket);
  nic.Advance(10 * kMicrosecond);
  ASSERT_TRUE(nic.RxDone(1));
  EXPECT_EQ(Errors(nic.RxStatus(1)), 1u);
  const std::vector<uint8_t> bad = nic.RxBytes(1);
  ASSERT_EQ(bad.size(), withFcs.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bad.begin()));
  EXPECT_NE(hwxsim::Crc32(frame),
            static_cast<uint32_t>(bad[64] | bad[65] << 8 | bad[66] << 16 | bad[67] << 24))
      << "an FCS that does not hold";
  EXPECT_EQ(nic.Counter(kCrcErrors), 2u);
}

}  // namespace datapathtest
