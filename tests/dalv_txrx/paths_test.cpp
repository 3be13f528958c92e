// The 40G data paths on a simulated card in MAC loopback: frames sent and
// received with their flags, the receive-flags table from real frames and
// from written-back descriptors, the free-descriptor counts of both
// methods, the send's resource rules, confirmation, LLDP frames passed
// over, the 32-byte receive form, bursts of prepared packets, and the
// checksum, segmentation and tunnel offloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hwxsim/t401lan.h"
#include "pathstest.h"
#include "txpool_i.h"

namespace {

using dalvpathstest::ContextOf;
using dalvpathstest::DalvPathsTest;
using dalvpathstest::IpFrame;
using dalvpathstest::Packet;
using dalvpathstest::TestFrame;
using dalvtxrxtest::kRxTail;
using dalvtxrxtest::kTxTail;
using hwxsim::kIpProtocolSctp;
using hwxsim::kIpProtocolTcp;
using hwxsim::kIpProtocolUdp;

constexpr UINT32 kAllTxChecksums = HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM |
                                   HWX_OFFLOAD_UDP_TX_CHECKSUM | HWX_OFFLOAD_SCTP_TX_CHECKSUM;

void SetOffloads(HWX_ADAPTER_HANDLE handle, UINT32 offloads) {
  handle->OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(offloads);
}

// The frame with its IPv4 header and layer-4 checksums right.
std::vector<uint8_t> WithChecksums(std::vector<uint8_t> frame) {
  const std::optional<hwxsim::IpLayers> layers = hwxsim::ParsePlainIpLayers(frame);
  if (layers->ipv4) hwxsim::InsertIpv4Checksum(frame, *layers);
  hwxsim::InsertLayer4Checksum(frame, *layers);
  return frame;
}

// An IPv4 GRE frame carrying the Ethernet frame inner; the outer header's
// checksum right unless left out.
std::vector<uint8_t> GreFrame(const std::vector<uint8_t>& inner, bool outerChecksum = true) {
  std::vector<uint8_t> frame = TestFrame(14, 0, 0x0800);
  frame.resize(14 + 20 + 4, 0);
  const std::span<uint8_t> bytes(frame);
  bytes[14] = 0x45;
  hwxsim::SetBig16(bytes, 16, static_cast<uint16_t>(20 + 4 + inner.size()));
  bytes[22] = 64;
  bytes[23] = 47;
  hwxsim::SetBig32(bytes, 26, 0x0A000001);
  hwxsim::SetBig32(bytes, 30, 0x0A000002);
  hwxsim::SetBig16(bytes, 36, 0x6558);
  frame.insert(frame.end(), inner.begin(), inner.end());
  if (outerChecksum) {
    const hwxsim::IpLayers outer{.ip = 14, .ipv4 = true, .ipHeader = 20};
    hwxsim::InsertIpv4Checksum(frame, outer);
  }
  return frame;
}

// The frame with byte `at` one higher.
std::vector<uint8_t> Spoiled(std::vector<uint8_t> frame, size_t at) {
  ++frame[at];
  return frame;
}

// Every receive descriptor's written-back QW1 field.
constexpr uint64_t kDone = 1u << 0;
constexpr uint64_t kEndOfPacket = 1u << 1;
constexpr uint64_t kTag1Present = 1u << 2;
constexpr uint64_t FilterStatus(uint64_t status) { return status << 12; }
constexpr uint64_t Errors(uint64_t bits) { return bits << 19; }
constexpr uint64_t PacketType(uint64_t type) { return type << 30; }
constexpr uint64_t Length(uint64_t bytes) { return bytes << 38; }

TEST_F(DalvPathsTest, TheResourceMethodsAndTheirChoices) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle, TRUE), 5u);
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle, FALSE), 1u);
  const struct {
    HWX_RESOURCE_METHOD method;
    BOOLEAN transmit;
    HWX_STATUS status;
  } cases[] = {
      {HWX_RESOURCE_HEAD_WRITEBACK, TRUE, HWX_STATUS_SUCCESS},
      {HWX_RESOURCE_HEAD_WRITEBACK, FALSE, HWX_STATUS_INVALID_PARAMETER},
      {HWX_RESOURCE_HEAD_TAIL_MATH, TRUE, HWX_STATUS_INVALID_PARAMETER},
      {HWX_RESOURCE_WRITEBACK, FALSE, HWX_STATUS_SUCCESS},
      {HWX_RESOURCE_DEFAULT, TRUE, HWX_STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const HWX_RESOURCE_METHOD before = HwxGetCurrentResourceMethod(handle, c.transmit);
    EXPECT_EQ(HwxSetResourceCalculationMethod(handle, c.method, c.transmit), c.status);
    EXPECT_EQ(HwxGetCurrentResourceMethod(handle, c.transmit),
              c.status == HWX_STATUS_SUCCESS ? c.method : before);
  }
}

// Frames sent through the built send come back with their bytes and the
// receive flags of the write-back: end of packet, the tag, each error bit
// the card finds in a real frame.
TEST_F(DalvPathsTest, RealFramesGiveTheirReceiveFlags) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  Poke(dalvpathstest::kStoreBadPackets, 1u << 31);
  const std::vector<uint8_t> tcp = WithChecksums(IpFrame({}));
  const struct {
    const char* name;
    std::vector<uint8_t> frame;
    UINT32 transmitFlags;
    UINT32 flags;
  } cases[] = {
      {"plain", TestFrame(100, 3), 0x1, 0x00000001},
      {"tag 1", TestFrame(100, 4), 0x5 | 0x0123u << 16, 0x01230001},
      {"right checksums", tcp, 0x1, 0x00000001},
      {"IPv4 header (bit 3)", Spoiled(tcp, 14 + 11), 0x1, 0x00000041},
      {"layer 4 (bit 4)", Spoiled(tcp, 14 + 20 + 17), 0x1, 0x00000021},
      {"outer IP of a tunnel (bit 5)", Spoiled(GreFrame(tcp), 14 + 11), 0x1, 0x01000001},
      {"inner layer 4 of a tunnel", GreFrame(Spoiled(tcp, 14 + 20 + 17)), 0x1, 0x00000021},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UINT32 transmitFlags = c.transmitFlags;
    ASSERT_EQ(Send(handle, c.frame, &transmitFlags), HWX_STATUS_SUCCESS);
    RoundTrip();
    const Received got = Receive(handle);
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.flags, c.flags);
    if ((c.transmitFlags & 0x4) == 0) {
      EXPECT_EQ(got.bytes, c.frame);
    }
  }

  // Error bit 0: a frame that carries a wrong FCS of its own, stored as the
  // bad packets are.
  std::vector<uint8_t> carried = TestFrame(64, 9);
  carried.insert(carried.end(), {1, 2, 3, 4});
  HWX_GENERIC_DESCRIPTOR d{};
  d.HighPart.QuadPart = 0x30;  // end of packet, report status, no FCS inserted
  ASSERT_EQ(HwxTransmitDataAndDescriptorOnQueue(handle, 0, carried.data(),
                                                static_cast<UINT32>(carried.size()), nullptr, &d),
            HWX_STATUS_SUCCESS);
  RoundTrip();
  const Received bad = Receive(handle);
  ASSERT_EQ(bad.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(bad.flags, 0x00100001u);
  EXPECT_EQ(Receive(handle).status, HWX_STATUS_RESOURCE_UNAVAILABLE);

  // Error bits 1 and 2, and 6 and 7, which are never reported, as the card
  // marks a received frame with them.
  const struct {
    uint8_t errors;
    UINT32 flags;
  } marked[] = {{1u << 1, 0x00200001}, {1u << 2, 0x00400001}, {0xC0, 0x00000001}};
  for (const auto& c : marked) {
    SCOPED_TRACE(c.errors);
    model().lan().MarkNextReceived(0, c.errors);
    const std::vector<uint8_t> frame = TestFrame(80, c.errors);
    ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
    RoundTrip();
    const Received got = Receive(handle);
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.flags, c.flags);
    EXPECT_EQ(got.bytes, frame);
  }
}

// The flags of written-back descriptors the card's model does not give on
// its own: the RSS packet types, error bits 1 and 2, the bits never
// reported, a descriptor without end of packet.
TEST_F(DalvPathsTest, WrittenBackDescriptorsGiveTheTableFlags) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  const uint64_t done = kDone | kEndOfPacket | Length(64);
  const struct {
    const char* name;
    uint64_t qword0, qword1;
    UINT32 flags;
    UINT32 hash;  // CurrentRssHash afterwards
  } cases[] = {
      {"RSS, type 23", 0xA1B2C3D4'00000000, done | FilterStatus(3) | PacketType(23), 0x01000001,
       0xA1B2C3D4},
      {"RSS, type 26", 0x11111111'00000000, done | FilterStatus(3) | PacketType(26), 0x00800001,
       0x11111111},
      {"RSS, type 89", 0x22222222'00000000, done | FilterStatus(3) | PacketType(89), 0x02800001,
       0x22222222},
      {"RSS, type 92", 0x33333333'00000000, done | FilterStatus(3) | PacketType(92), 0x01800001,
       0x33333333},
      {"RSS, another type", 0x44444444'00000000, done | FilterStatus(3) | PacketType(24),
       0x07800001, 0x44444444},
      {"no RSS hash", 0x55555555'00000000, done | FilterStatus(2) | PacketType(23), 0x00000001,
       0x44444444},
      {"error bit 1", 0, done | Errors(1u << 1), 0x00200001, 0x44444444},
      {"error bit 2", 0, done | Errors(1u << 2), 0x00400001, 0x44444444},
      {"error bits 6 and 7 not reported", 0, done | Errors(0xC0), 0x00000001, 0x44444444},
      {"no end of packet: no errors", 0x0ABC0000, kDone | kTag1Present | Errors(0x3F) | Length(64),
       0x0ABC0000, 0x44444444},
  };
  DALV_RX_CONTROL_STRUCT& rx = Rx(handle, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_GENERIC_DESCRIPTOR& slot = rx.RxDescVirtual[rx.RxDescTailIndex];
    slot.LowPart.QuadPart = c.qword0;
    slot.HighPart.QuadPart = c.qword1;
    HWX_GENERIC_DESCRIPTOR copy{};
    UINT32 flags = 0;
    ASSERT_EQ(HwxReceiveDataAndDescriptorOnQueue(handle, 0, nullptr, nullptr, &flags, &copy),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(handle->RssInfo.CurrentRssHash, c.hash);
    EXPECT_EQ(copy.HighPart.QuadPart, c.qword1) << "the caller's copy";
  }
}

// In the 32-byte form a 64-slot ring cycles through 32 descriptors, each
// using the buffer of its first slot; tag 2 replaces tag 1 in the flags.
TEST_F(DalvPathsTest, TheWideFormCyclesThroughHalfTheSlotsAndGivesTag2) {
  HWX_ADAPTER_HANDLE handle = StartLooped({}, {.wide = true});
  ASSERT_NE(handle, nullptr);
  DALV_RX_CONTROL_STRUCT& rx = Rx(handle, 0);
  ASSERT_EQ(rx.RxDescCount, 64u);
  machine_.log().Clear();
  for (UINT32 n = 0; n < 34; ++n) {
    SCOPED_TRACE(n);
    const UINT32 index = rx.RxDescTailIndex;
    ASSERT_EQ(index, n % 32);
    const std::vector<uint8_t> frame = TestFrame(80, static_cast<uint8_t>(n));
    ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
    RoundTrip();
    const Received got = Receive(handle);
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.bytes, frame);
    EXPECT_EQ(rx.RxDescVirtual[2 * index].LowPart.QuadPart, rx.RxBuffersPhysical[2 * index])
        << "re-armed with buffer " << 2 * index;
    EXPECT_EQ(rx.RxDescStored[2 * index].HighPart.QuadPart & 0x3, 0x3u) << "the completed copy";
  }
  const std::vector<uint32_t> tails = Writes(kRxTail);
  ASSERT_EQ(tails.size(), 34u);
  EXPECT_EQ(tails[31], 31u);
  EXPECT_EQ(tails[32], 0u);

  // An 802.1ad tag with an 802.1Q tag inside: the inner one is reported.
  std::vector<uint8_t> stacked = TestFrame(80);
  stacked.insert(stacked.begin() + 12, {0x88, 0xA8, 0x00, 0x05, 0x81, 0x00, 0x00, 0x07});
  ASSERT_EQ(Send(handle, stacked), HWX_STATUS_SUCCESS);
  RoundTrip();
  const Received got = Receive(handle);
  ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(got.flags, 0x00070001u);
}

// Receives after the firmware's LLDP agent put `lldp` frames on the
// receive path and a test frame followed them.
class DalvLldpTest : public DalvPathsTest {
 protected:
  void Check(UINT32 lldp) {
    HWX_ADAPTER_HANDLE handle = StartLooped({.lldpFrames = lldp});
    ASSERT_NE(handle, nullptr);
    // The link comes up again after the start: the agent's frames arrive.
    firmware().SetLink(0, {});
    Advance(2 * dalvtest::kMillisecond);
    UINT32 waiting = 0;
    ASSERT_EQ(HwxGetReceiveResourceCountOnQueue(handle, 0, &waiting), HWX_STATUS_SUCCESS);
    ASSERT_EQ(waiting, lldp);
    EXPECT_EQ(Rx(handle, 0).RxDescDoneCount, lldp);
    const std::vector<uint8_t> frame = TestFrame(100, 1);
    ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
    RoundTrip();
    // The caller's capacity limits the frame after the dropped ones, not the
    // dropped frame's length.
    const Received got = Receive(handle, 100);
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    if (lldp == 4) {
      EXPECT_EQ(got.bytes, frame);
    } else {
      ASSERT_EQ(got.bytes.size(), 60u);
      EXPECT_EQ(got.bytes[12], 0x88);
      EXPECT_EQ(got.bytes[13], 0xCC);
      EXPECT_EQ(Receive(handle).bytes, frame);
    }
    EXPECT_EQ(Receive(handle).status, HWX_STATUS_RESOURCE_UNAVAILABLE);
  }
};

TEST_F(DalvLldpTest, FourLldpFramesArePassedOver) { Check(4); }
TEST_F(DalvLldpTest, AFifthLldpFrameIsReturned) { Check(5); }

// A context descriptor goes into the ring without a tail write; the data
// descriptor's tail write covers both.
TEST_F(DalvPathsTest, AContextDescriptorWaitsForItsData) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  machine_.log().Clear();
  HWX_GENERIC_DESCRIPTOR context{};
  context.HighPart.QuadPart = 0x1;
  ASSERT_EQ(HwxTransmitDescriptorOnQueue(handle, 0, &context), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Writes(kTxTail).empty());
  EXPECT_EQ(Tx(handle, 0).TxNextAvailDesc, 1u);
  EXPECT_EQ(Tx(handle, 0).TxDescVirtual[0].HighPart.QuadPart, 0x1u);
  const std::vector<uint8_t> frame = TestFrame(70);
  ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Writes(kTxTail), std::vector<uint32_t>{2});
  RoundTrip();
  EXPECT_EQ(Receive(handle).bytes, frame);
}

// Head write-back: the free descriptors between the tail and the head the
// device wrote, less 2; a head outside the ring leaves none. With three
// left, only a descriptor with QW1 bit 4 goes.
TEST_F(DalvPathsTest, HeadWriteBackCountsAndTheLastThreeDescriptors) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetResourceCalculationMethod(handle, HWX_RESOURCE_HEAD_WRITEBACK, TRUE),
            HWX_STATUS_SUCCESS);
  model().lan().Stall(hwxsim::T401Lan::kForever);  // the card leaves the ring alone
  DALV_TX_CONTROL_STRUCT& tx = Tx(handle, 0);
  const struct {
    UINT32 head, tail, free;
  } counts[] = {{7, 7, 62}, {5, 0, 3}, {0, 60, 2}, {10, 20, 52}, {64, 0, 0}, {0xFFFFFFFF, 3, 0}};
  for (const auto& c : counts) {
    SCOPED_TRACE(testing::Message() << c.head << " " << c.tail);
    *tx.TxHeadVirtual = c.head;
    Poke(dalvtxrxtest::QueueRegister(kTxTail, 0), c.tail);
    UINT32 free = 99;
    ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
    EXPECT_EQ(free, c.free);
  }
  EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle, 0, nullptr),
            HWX_STATUS_INVALID_PARAMETER);

  // Three free: a data descriptor without end of packet is refused, with it
  // accepted, and the built send leaves report status out.
  *tx.TxHeadVirtual = 5;
  Poke(dalvtxrxtest::QueueRegister(kTxTail, 0), 0);
  tx.TxNextAvailDesc = 0;
  HWX_GENERIC_DESCRIPTOR middle{};
  middle.HighPart.QuadPart = 0x40;
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle, 0, &middle), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(tx.TxNumDescAvail, 3u);
  EXPECT_EQ(tx.TxNextAvailDesc, 0u);
  HWX_GENERIC_DESCRIPTOR last{};
  last.HighPart.QuadPart = 0x50;
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle, 0, &last), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tx.TxNextAvailDesc, 1u);
  Poke(dalvtxrxtest::QueueRegister(kTxTail, 0), 7);
  *tx.TxHeadVirtual = 7;
  std::vector<uint8_t> frame = TestFrame(60);
  ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tx.TxDescVirtual[1].HighPart.QuadPart & 0xFF, 0x50u) << "no report status";

  // A head and tail outside the ring complete a confirmation; no slot
  // beyond the ring is released.
  Poke(dalvtxrxtest::QueueRegister(kTxTail, 0), 70);
  *tx.TxHeadVirtual = 70;
  const UINT32 pooled = _HwxGetTransmitBufferCount(handle);
  EXPECT_EQ(_HwxDalvConfirmTransmit(handle, &tx, 10, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), pooled);
}

// Descriptor write-back: the slots from the next one that are empty,
// context descriptors or done are free, up to the first in flight.
TEST_F(DalvPathsTest, WriteBackCountsUpToTheFirstDescriptorInFlight) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  UINT32 free = 0;
  ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 62u) << "an empty ring";
  model().lan().Stall(hwxsim::T401Lan::kForever);
  ASSERT_EQ(Send(handle, TestFrame(60)), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 61u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), handle->TxControl.Count - 1);
  model().lan().Stall(0);
  RoundTrip();
  EXPECT_EQ(Tx(handle, 0).TxDescVirtual[0].HighPart.QuadPart & 0xF, 0xFu);
  ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 62u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), handle->TxControl.Count) << "released";
}

// A send confirmed by the method the queue was set up with, and a stalled
// engine that never completes it.
class DalvConfirmTest : public DalvPathsTest {
 protected:
  void Check(HWX_RESOURCE_METHOD method) {
    HWX_ADAPTER_HANDLE handle = StartLooped({}, {.method = method});
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> frame = TestFrame(200);
    EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 200, 0, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Receive(handle).bytes, frame);

    // A stalled engine: more than 10 x Timeout polls, 1 us apart.
    model().lan().Stall(hwxsim::T401Lan::kForever);
    const uint64_t start = Now();
    EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 200,
                                               dalvpathstest::kConfirmPolls, nullptr),
              HWX_STATUS_TRANSMIT_TIMEOUT);
    EXPECT_GE(Now() - start, 10 * dalvpathstest::kConfirmPolls * 1000);
    model().lan().Stall(0);
    RoundTrip();
    EXPECT_EQ(Receive(handle).bytes, frame);
  }
};

// By descriptor write-back each confirmation gives the confirmed frame's
// own buffer back to the pool, not the first slot's.
TEST_F(DalvPathsTest, AWriteBackConfirmationReleasesTheConfirmedSlot) {
  HWX_ADAPTER_HANDLE handle = StartLooped({}, {.method = HWX_RESOURCE_WRITEBACK});
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> frame = TestFrame(200);
  const DALV_TX_CONTROL_STRUCT& tx = Tx(handle, 0);
  for (UINT32 slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 200, 0, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(tx.BufferIndex[slot], HWX_NO_TX_BUFFER);
    EXPECT_EQ(_HwxGetTransmitBufferCount(handle), handle->TxControl.Count);
    EXPECT_EQ(Receive(handle).bytes, frame);
  }
}

TEST_F(DalvConfirmTest, ByDescriptorWriteBack) { Check(HWX_RESOURCE_WRITEBACK); }
TEST_F(DalvConfirmTest, ByHeadWriteBack) { Check(HWX_RESOURCE_HEAD_WRITEBACK); }

// Sends that cannot go: a queue without a ring, data larger than a pool
// buffer or the length field, no descriptor.
TEST_F(DalvPathsTest, SendsThatCannotGoSendNothing) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  machine_.log().Clear();
  std::vector<uint8_t> big(12289, 0x5A);
  std::vector<uint8_t> frame = TestFrame(64);
  HWX_GENERIC_DESCRIPTOR d{};
  d.HighPart.QuadPart = 0x70;
  UINT32 length = 100;
  UINT32 count = 4;
  const struct {
    const char* name;
    HWX_STATUS status;
    HWX_STATUS expected;
  } cases[] = {
      {"12,289 bytes", HwxTransmitDataOnQueue(handle, 0, big.data(), 12289, nullptr),
       HWX_STATUS_INVALID_PARAMETER},
      {"no descriptor", HwxTransmitDataAndDescriptorOnQueue(handle, 0, frame.data(), 64, nullptr,
                                                            nullptr),
       HWX_STATUS_INVALID_PARAMETER},
      {"send, no ring", HwxTransmitDataOnQueue(handle, 5, frame.data(), 64, nullptr),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"descriptor, no ring", HwxTransmitDescriptorOnQueue(handle, 5, &d),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"count, no ring", _HwxGetTransmitDescriptorCountOnQueue(handle, 5, &count),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"receive, no ring", HwxReceiveDataOnQueue(handle, 5, frame.data(), &length, nullptr),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"receive count, no ring", HwxGetReceiveResourceCountOnQueue(handle, 5, &count),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"burst, no ring", HwxTransmitPackets(handle, 5, frame.data(), 64, 64, &count),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"load, no ring", HwxLoadPackets(handle, 5, frame.data(), 64, 64, &count),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
      {"confirm, no ring", _HwxDalvConfirmTransmit(handle, &Tx(handle, 5), 10, 5),
       HWX_STATUS_RESOURCE_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, c.expected);
  }
  EXPECT_TRUE(Writes(kTxTail).empty());
  EXPECT_EQ(Tx(handle, 0).TxNextAvailDesc, 0u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), handle->TxControl.Count);
  EXPECT_EQ(Receive(handle).status, HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// A burst of 100 packets from 4 loaded ones: the buffers are reused with a
// reference each, all 100 arrive, and counting the ring afterwards gives
// every buffer back.
TEST_F(DalvPathsTest, ABurstReusesItsBuffersAndReleasesThem) {
  HWX_ADAPTER_HANDLE handle = StartLooped({}, {.amount = 128});
  ASSERT_NE(handle, nullptr);
  constexpr UINT32 kSize = 128;
  std::vector<uint8_t> packets;
  for (uint8_t n = 0; n < 4; ++n) {
    const std::vector<uint8_t> one = TestFrame(kSize, n);
    packets.insert(packets.end(), one.begin(), one.end());
  }
  const UINT32 pool = handle->TxControl.Count;
  machine_.log().Clear();
  UINT32 count = 100;
  ASSERT_EQ(HwxTransmitPackets(handle, 0, packets.data(), 4 * kSize, kSize, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), pool - 4) << "four buffers loaded";
  const DALV_TX_CONTROL_STRUCT& tx = Tx(handle, 0);
  EXPECT_EQ(tx.BufferIndex[0], tx.BufferIndex[4]) << "in rotation";
  EXPECT_EQ(tx.TxNextAvailDesc, 100u);
  EXPECT_EQ(Writes(kTxTail), std::vector<uint32_t>{100});
  RoundTrip();
  for (UINT32 n = 0; n < 100; ++n) {
    SCOPED_TRACE(n);
    const Received got = Receive(handle);
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.bytes, TestFrame(kSize, static_cast<uint8_t>(n % 4)));
  }
  UINT32 free = 0;
  ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 126u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), pool);

  // Sent again from what was prepared: the free descriptors at most.
  count = 200;
  ASSERT_EQ(HwxTransmitPackets(handle, 0, nullptr, 0, kSize, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 126u);
}

// A load takes pool buffers only for the packets its burst sends, and a
// tail register reading outside the ring prepares and sends nothing.
TEST_F(DalvPathsTest, ALoadTakesOnlyTheBuffersItsBurstSends) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  constexpr UINT32 kSize = 64;
  std::vector<uint8_t> packets(10 * kSize, 0x11);
  const UINT32 pool = handle->TxControl.Count;
  UINT32 count = 3;
  ASSERT_EQ(HwxLoadPackets(handle, 0, packets.data(), 10 * kSize, kSize, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), pool - 3) << "ten packets given, three sent";

  model().lan().Stall(hwxsim::T401Lan::kForever);  // the card leaves the tail alone
  Poke(dalvtxrxtest::QueueRegister(kTxTail, 0), 500);
  machine_.log().Clear();
  count = 3;
  EXPECT_EQ(HwxLoadPackets(handle, 0, packets.data(), 10 * kSize, kSize, &count),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), pool - 3) << "nothing more taken";
  count = 3;
  EXPECT_EQ(HwxTransmitPackets(handle, 0, nullptr, 0, kSize, &count),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_TRUE(Writes(kTxTail).empty());
  EXPECT_EQ(Tx(handle, 0).TxNextAvailDesc, 0u);
}

// Offloads: the card inserts the checksums the data descriptor asks for.
TEST_F(DalvPathsTest, InsertedChecksumsVerify) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  const struct {
    Packet packet;
    UINT32 offloads;
    uint8_t type;  // packet type written back
    UINT32 flags;
  } cases[] = {
      {{true, kIpProtocolTcp}, kAllTxChecksums, 26, 0x1},
      {{true, kIpProtocolUdp}, kAllTxChecksums, 23, 0x1},
      {{true, kIpProtocolSctp}, kAllTxChecksums, 24, 0x1},
      {{false, kIpProtocolTcp}, kAllTxChecksums, 92, 0x1},
      {{false, kIpProtocolUdp}, kAllTxChecksums, 89, 0x1},
      {{false, kIpProtocolSctp}, kAllTxChecksums, 90, 0x1},
      // Offloads off: the zero checksums arrive as errors (UDP's 0 is none).
      {{true, kIpProtocolTcp}, 0, 26, 0x61},
      {{true, kIpProtocolUdp}, 0, 23, 0x41},
      {{true, kIpProtocolTcp}, HWX_OFFLOAD_TCP_TX_CHECKSUM, 26, 0x41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.packet.ipv4 << " " << int{c.packet.protocol} << " "
                                    << c.offloads);
    SetOffloads(handle, c.offloads);
    handle->PacketContextInfo = ContextOf(c.packet);
    handle->PacketContextInfo.UpdatedContext = TRUE;
    const std::vector<uint8_t> frame = IpFrame(c.packet);
    ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
    EXPECT_EQ(handle->PacketContextInfo.UpdatedContext, c.offloads == 0) << "cleared by a set-up";
    RoundTrip();
    std::vector<uint8_t> got(0x3000);
    UINT32 length = static_cast<UINT32>(got.size());
    UINT32 flags = 0;
    HWX_GENERIC_DESCRIPTOR d{};
    ASSERT_EQ(HwxReceiveDataAndDescriptorOnQueue(handle, 0, got.data(), &length, &flags, &d),
              HWX_STATUS_SUCCESS);
    got.resize(length);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(d.HighPart.QuadPart >> 30 & 0xFF, c.type);
    ASSERT_EQ(got.size(), frame.size());
    if (c.offloads == kAllTxChecksums) {
      EXPECT_TRUE(dalvpathstest::ChecksumsVerify(got));
    }
  }
}

// Segmentation: a 3,000-byte TCP payload with an MSS of 1,448 leaves as
// three segments, each with its checksums; the checksum offloads join the
// adapter's.
TEST_F(DalvPathsTest, SegmentationCutsThreeSegments) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  const Packet packet{.payload = 3000};
  SetOffloads(handle, HWX_OFFLOAD_TSO);
  handle->PacketContextInfo = ContextOf(packet);
  handle->PacketContextInfo.Mss = 1448;
  machine_.log().Clear();
  ASSERT_EQ(Send(handle, IpFrame(packet)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Writes(kTxTail), std::vector<uint32_t>{2}) << "context and data descriptors";
  const HWX_GENERIC_DESCRIPTOR& context = Tx(handle, 0).TxDescVirtual[0];
  EXPECT_EQ(context.HighPart.QuadPart, 0x1u | 0x10u | 3000ull << 30 | 1448ull << 50);
  EXPECT_EQ(handle->OffloadInfo.EnabledOffload,
            HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM);
  RoundTrip();
  const size_t payloads[] = {1448, 1448, 104};
  uint32_t sequence = 1000;
  for (const size_t payload : payloads) {
    SCOPED_TRACE(payload);
    const Received got = Receive(handle);
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.flags, 0x1u);
    ASSERT_EQ(got.bytes.size(), 54 + payload);
    EXPECT_TRUE(dalvpathstest::ChecksumsVerify(got.bytes));
    EXPECT_EQ(hwxsim::Big32(got.bytes, 38), sequence);
    sequence += static_cast<uint32_t>(payload);
  }
  EXPECT_EQ(Receive(handle).status, HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// A tunnel: the context descriptor names the outer header and the tunnel,
// the data descriptor the inner headers; all their checksums go in.
TEST_F(DalvPathsTest, ATunnelGetsItsOuterAndInnerChecksums) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  SetOffloads(handle, HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM);
  HWX_PACKET_CONTEXT_INFO context = ContextOf({});
  context.PacketType |= 0x800;  // GRE
  context.OuterIpLength = 20;
  context.TunnelLength = 4 + 14;  // GRE header and the inner MAC header
  handle->PacketContextInfo = context;
  const std::vector<uint8_t> frame = GreFrame(IpFrame({}), false);
  ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Tx(handle, 0).TxDescVirtual[0].LowPart.QuadPart, 3u | 5u << 2 | 2u << 9 | 9u << 12);
  RoundTrip();
  const Received got = Receive(handle);
  ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(got.flags, 0x1u) << "every checksum right";
  const hwxsim::IpLayers outer{.ip = 14, .ipv4 = true, .ipHeader = 20};
  EXPECT_FALSE(hwxsim::Ipv4ChecksumWrong(got.bytes, outer));
  EXPECT_TRUE(dalvpathstest::ChecksumsVerify({got.bytes.begin() + 38, got.bytes.end()}));
}

// The fault knob spoils the next sent frame's checksum of its kind.
TEST_F(DalvPathsTest, TheChecksumFaultSpoilsTheNextFrame) {
  HWX_ADAPTER_HANDLE handle = StartLooped();
  ASSERT_NE(handle, nullptr);
  SetOffloads(handle, kAllTxChecksums);
  handle->PacketContextInfo = ContextOf({});
  const struct {
    hwxsim::T401Checksum which;
    UINT32 flags;
  } cases[] = {{hwxsim::T401Checksum::kIpv4, 0x41}, {hwxsim::T401Checksum::kLayer4, 0x21}};
  for (const auto& c : cases) {
    model().lan().SpoilNextChecksum(0, c.which);
    ASSERT_EQ(Send(handle, TestFrame(60)), HWX_STATUS_SUCCESS) << "no checksum: passed over";
    ASSERT_EQ(Send(handle, IpFrame({})), HWX_STATUS_SUCCESS);
    ASSERT_EQ(Send(handle, IpFrame({})), HWX_STATUS_SUCCESS);
    RoundTrip();
    EXPECT_EQ(Receive(handle).flags, 0x1u);
    EXPECT_EQ(Receive(handle).flags, c.flags);
    EXPECT_EQ(Receive(handle).flags, 0x1u);
  }
}

}  // namespace
