// The switch-host packet paths: the free-descriptor rule, push mode, load
// and burst, resource counts, receive, the MAC addresses and traffic in
// switch loopback counted in the hardware statistics.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hwx/hwxdeviceapi.h"
#include "hwxsim/ippackets.h"
#include "hwxsim/ports.h"
#include "txpool_i.h"
#include "txrxtest.h"

namespace brask_packets {

using brasktxrx::TxRxTest;
using PacketTest = TxRxTest;

TEST_F(PacketTest, TheThirdLastFreeDescriptorNeedsFlag0x40) {
  ASSERT_NE(Start(), nullptr);
  // The transmit unit stays off: nothing sent comes back done.
  Ring(4, 8);
  // With 8 descriptors and one always kept free, four sent frames leave 8 - 4 - 1 = 3.
  std::vector<UINT8> frame = Frame(60);
  for (int sent = 0; sent < 4; ++sent)
    ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 4, frame.data(), 60, nullptr), HWX_STATUS_SUCCESS);
  struct Case {
    UINT8 flags;
    HWX_STATUS status;
  };
  // 3 free: only with flag 0x40 (the default set has it); then 2 free: never.
  for (const Case& c : {Case{0x24, HWX_STATUS_RESOURCE_UNAVAILABLE}, Case{0x64, HWX_STATUS_SUCCESS},
                        Case{0x64, HWX_STATUS_RESOURCE_UNAVAILABLE}}) {
    brask_tx_desc descriptor{};
    descriptor.flags = c.flags;
    EXPECT_EQ(HwxTransmitDataAndDescriptorOnQueue(handle_, 4, frame.data(), 60, nullptr, &descriptor),
              c.status)
        << int{c.flags};
  }
  // Four default sends and the one accepted case; the two refusals moved neither the index nor the
  // tail register.
  EXPECT_EQ(Tx(4).TxNextAvailDesc, 5u);
  EXPECT_EQ(Reg(BRASK_TDT, 4), 5u);
  const auto* ring = reinterpret_cast<const brask_tx_desc*>(Tx(4).TxDescVirtual);
  // The caller's flags reach the ring unchanged, while slot 0 still holds its first frame because
  // nothing has completed.
  EXPECT_EQ(ring[4].flags, 0x64);
  EXPECT_EQ(ring[0].buflen, 60);
  // The caller's transmit flags: VLAN from bits 16-31, 0x10 clears flag bit 2.
  Ring(5, 32);
  UINT32 flags = 0x0ABC0000 | 0x4 | 0x10;
  ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 5, frame.data(), 60, &flags), HWX_STATUS_SUCCESS);
  const auto* other = reinterpret_cast<const brask_tx_desc*>(Tx(5).TxDescVirtual);
  EXPECT_EQ(other[0].vlan, 0x0ABC);
  // The default flags 0x64 without bit 2, although the caller passed 0x4 as well: 0x10 wins.
  EXPECT_EQ(other[0].flags, 0x60);
}

TEST_F(PacketTest, AFrameLongerThanAPoolBufferIsRefused) {
  ASSERT_NE(Start(), nullptr);
  std::vector<UINT8> frame = Frame(15361);
  EXPECT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 15361, nullptr),
            HWX_STATUS_PACKET_TOO_LARGE);
  // The length is checked before a descriptor is taken, so the ring is untouched.
  EXPECT_EQ(Tx(0).TxNextAvailDesc, 0u);
}

TEST_F(PacketTest, PullAndPushTrafficComesBackAndIsCounted) {
  ASSERT_NE(Start(), nullptr);
  for (const HWX_TX_MODE mode : {HWX_TX_MODE_PULL, HWX_TX_MODE_PUSH}) {
    SCOPED_TRACE(mode);
    // The mode is set before the stop and start, so the rings are set up again under it. Loopback
    // comes after the start, once those rings exist.
    ASSERT_EQ(HwxSetTxMode(handle_, mode), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxStopAdapter(handle_), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
    Loopback();
    ASSERT_EQ(HwxClearAdapterStatistics(handle_), HWX_STATUS_SUCCESS);
    // Cleared after the setup so that the write count below covers only the traffic.
    machine_.log().Clear();
    constexpr UINT32 kFrames = 40;  // more than the 32-descriptor transmit ring
    for (UINT32 index = 0; index < kFrames; ++index) {
      // Length and fill both change with the index, so a stale or repeated frame cannot pass for
      // the expected one.
      std::vector<UINT8> sent = Frame(64 + index, static_cast<UINT8>(index));
      ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, sent.data(),
                                                 static_cast<UINT32>(sent.size()), 10, nullptr),
                HWX_STATUS_SUCCESS)
          << index;
      std::vector<UINT8> received(2048);
      // In: the room in the buffer. Out: the bytes received, which is why it is set again for
      // every frame.
      UINT32 length = static_cast<UINT32>(received.size());
      UINT32 flags = 0;
      ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, received.data(), &length, &flags),
                HWX_STATUS_SUCCESS);
      received.resize(length);
      EXPECT_EQ(received, sent);
      EXPECT_EQ(flags, 1u);
    }
    // Push mode never writes the tail register.
    EXPECT_EQ(WritesTo(0, 0, BRASK_TDT * 4) == 0, mode == HWX_TX_MODE_PUSH);
    HwxUpdateTxRxStatistics(handle_, TRUE, TRUE);
    EXPECT_EQ(Family(handle_).HwStats.q[0].tx_packets.count, kFrames);
    EXPECT_EQ(Family(handle_).HwStats.q[0].rx_packets.count, kFrames);
    // Cleared statistics show only the new traffic.
    ASSERT_EQ(HwxClearAdapterStatistics(handle_), HWX_STATUS_SUCCESS);
    std::vector<UINT8> again = Frame(100);
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, again.data(), 100, 10, nullptr),
              HWX_STATUS_SUCCESS);
    HwxUpdateTxRxStatistics(handle_, TRUE, TRUE);
    EXPECT_EQ(Family(handle_).HwStats.q[0].tx_packets.count, 1u);
    EXPECT_EQ(Family(handle_).HwStats.q[0].tx_bytes.count, 100u);
    EXPECT_EQ(Family(handle_).HwStats.q[0].rx_packets.count, 1u);
    // Takes the 100-byte frame off the ring, so that it is not left pending when the next mode
    // begins.
    UINT32 length = 128;
    std::vector<UINT8> drained(128);
    EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, drained.data(), &length, nullptr), HWX_STATUS_SUCCESS);
  }
}

TEST_F(PacketTest, PushSlotsEndAt255) {
  ASSERT_NE(Start(), nullptr);
  brask_tx_desc descriptor{};
  // The push window has slots 0 to 255, so 256 is the first one refused.
  EXPECT_EQ(_HwxBraskPushDescriptor(handle_, 0, 256, &descriptor), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxBraskPushDescriptor(handle_, 0, 255, &descriptor), HWX_STATUS_SUCCESS);
  // A ring longer than the push window cannot push its slot 256.
  Ring(0, 264);
  ASSERT_EQ(HwxSetTxMode(handle_, HWX_TX_MODE_PUSH), HWX_STATUS_SUCCESS);
  // Set by hand instead of sending 256 frames; the ring of 264 makes 256 a valid index, so the
  // refusal comes from the push window and not from the ring.
  Tx(0).TxNextAvailDesc = 256;
  std::vector<UINT8> frame = Frame(64);
  EXPECT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Tx(0).TxNextAvailDesc, 257u);
}

TEST_F(PacketTest, ABurstOfTheRingSizeSendsOneLess) {
  ASSERT_NE(Start(), nullptr);
  Loopback();
  std::vector<UINT8> packets = Frame(4 * 64);
  // Asks for as many as possible; on return it holds the number sent. The four 64-byte packets are
  // repeated until the 32-descriptor ring has only its one spare descriptor left, which gives 31.
  UINT32 count = 0xFFFFFFFF;
  EXPECT_EQ(HwxTransmitPackets(handle_, 0, packets.data(), 4 * 64, 64, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(Reg(BRASK_TDT), 31u);
  EXPECT_EQ(Tx(0).TxNextAvailDesc, 31u);
  // FALSE selects the receive side. Counting done bits gives the exact number of frames; the head
  // and tail method would report one more.
  ASSERT_EQ(HwxSetResourceCalculationMethod(handle_, HWX_RESOURCE_WRITEBACK, FALSE), HWX_STATUS_SUCCESS);
  UINT32 received = 0;
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received, 31u);
}

TEST_F(PacketTest, LoadedPacketsReuseTheirBuffersWithUseCounts) {
  ASSERT_NE(Start(), nullptr);
  std::vector<UINT8> packets = Frame(3 * 64);
  UINT32 count = 7;
  ASSERT_EQ(HwxLoadPackets(handle_, 0, packets.data(), 3 * 64, 64, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 7u);
  const UINT32* indexes = Tx(0).BufferIndex;
  const HWX_TX_BUFFER* pool = handle_->TxControl.Buffers;
  // Seven descriptors share three buffers in the order 0, 1, 2, 0, 1, 2, 0, which gives the use
  // counts 3, 2 and 2 below.
  for (UINT32 descriptor = 0; descriptor < 7; ++descriptor)
    EXPECT_EQ(indexes[descriptor], indexes[descriptor % 3]) << descriptor;
  const std::array<UINT32, 3> uses = {3, 2, 2};
  for (UINT32 packet = 0; packet < 3; ++packet) {
    EXPECT_EQ(pool[indexes[packet]].UseCount, uses[packet]) << packet;
    EXPECT_EQ(std::memcmp(pool[indexes[packet]].VirtualAddress, packets.data() + 64 * packet, 64), 0);
  }
  // Loaded descriptors wait with their done bit; nothing moved.
  const auto* ring = reinterpret_cast<const brask_tx_desc*>(Tx(0).TxDescVirtual);
  EXPECT_EQ(ring[6].flags, 0x64 | 0x80);
  // Descriptor 6 is the third use of packet 0, as 6 % 3 = 0.
  EXPECT_EQ(ring[6].buffer_addr, pool[indexes[0]].PhysicalAddress);
  EXPECT_EQ(Reg(BRASK_TDT), 0u);
  EXPECT_EQ(Tx(0).TxNextAvailDesc, 0u);
  // 63 bytes do not hold even one 64-byte packet, so there is nothing to load.
  UINT32 none = 1;
  EXPECT_EQ(HwxLoadPackets(handle_, 0, packets.data(), 63, 64, &none), HWX_STATUS_INVALID_PARAMETER);
  // A restart sets the ring up again and gives the loaded buffers back.
  ASSERT_EQ(HwxStopAdapter(handle_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  // The pool is full again only if all seven uses of the three buffers were released.
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), handle_->TxControl.Count);
}

TEST_F(PacketTest, ResourceCountsByMethod) {
  ASSERT_NE(Start(), nullptr);
  Loopback();
  std::vector<UINT8> frame = Frame(64);
  // Five frames on a ring of 32, so no index wraps and both head and tail end at 5.
  for (int sent = 0; sent < 5; ++sent)
    ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr), HWX_STATUS_SUCCESS);
  struct Case {
    HWX_RESOURCE_METHOD method;
    UINT32 head;  // the head write-back word
    UINT32 free;
  };
  // 32 descriptors, head and tail at 5: 31 free by every method; a
  // write-back word at or past the ring says 0.
  for (const Case& c : {Case{HWX_RESOURCE_WRITEBACK, 0, 31}, Case{HWX_RESOURCE_HEAD_TAIL_MATH, 0, 31},
                        Case{HWX_RESOURCE_HEAD_WRITEBACK, 5, 31},
                        Case{HWX_RESOURCE_HEAD_WRITEBACK, 32, 0},
                        Case{HWX_RESOURCE_HEAD_WRITEBACK, 0xFFFF, 0}}) {
    ASSERT_EQ(HwxSetResourceCalculationMethod(handle_, c.method, TRUE), HWX_STATUS_SUCCESS);
    *Tx(0).TxHeadVirtual = c.head;
    // Neither 0 nor 31, so a call that leaves it unwritten is noticed.
    UINT32 free = 99;
    EXPECT_EQ(_HwxBraskGetTransmitDescriptorCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
    // With head and tail equal the ring is empty, and one descriptor is held back: 32 - 1 = 31.
    // The write-back word 5 matches the tail; 32 and 0xFFFF are no ring index and give 0 instead
    // of a wrapped count.
    EXPECT_EQ(free, c.free) << c.method << " " << c.head;
  }
  // Every finished buffer went back to the pool.
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), handle_->TxControl.Count);
  // Completed receive descriptors: by their done bits, or by head and tail
  // (the tail names the last descriptor handed, so one more).
  UINT32 done = 0;
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &done), HWX_STATUS_SUCCESS);
  EXPECT_EQ(done, 6u);
  // The five frames sent above came back through loopback, and their done bits give exactly 5.
  ASSERT_EQ(HwxSetResourceCalculationMethod(handle_, HWX_RESOURCE_WRITEBACK, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &done), HWX_STATUS_SUCCESS);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(_HwxBraskGetTransmitResourceCountOnQueue(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // Queue 200 has no ring here, which is reported differently from the null result pointer above.
  EXPECT_EQ(_HwxBraskGetTransmitResourceCountOnQueue(handle_, 200, &done),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
}

TEST_F(PacketTest, ReceiveCopiesWithinTheCallersRoomAndReportsFlags) {
  ASSERT_NE(Start(), nullptr);
  UINT32 length = 64;
  std::vector<UINT8> received(64);
  UINT32 flags = 7;
  EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, received.data(), &length, &flags),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  // An empty poll must not advance the index, or the next frame would be missed.
  EXPECT_EQ(Rx().RxDescTailIndex, 0u);
  Loopback();
  std::vector<UINT8> frame = Frame(1500);
  ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 1500, nullptr), HWX_STATUS_SUCCESS);
  std::array<UINT8, 32> descriptor{};
  EXPECT_EQ(HwxReceiveDataAndDescriptorOnQueue(handle_, 0, received.data(), &length, &flags,
                                               descriptor.data()),
            HWX_STATUS_SUCCESS);
  // The frame has 1500 bytes and the caller has room for 64: the copy is cut and length reports
  // what was copied. The full size is still found in bytes 12 and 13 of the returned descriptor,
  // low byte first.
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(std::memcmp(received.data(), frame.data(), 64), 0);
  EXPECT_EQ(descriptor[12] | descriptor[13] << 8, 1500);
  EXPECT_EQ(Rx().RxDescTailIndex, 1u);
  // The index moves on to 1, but the tail register names the descriptor just given back, which is
  // 0.
  EXPECT_EQ(Reg(BRASK_RDT), 0u);
  // The descriptor went back to the device with its buffer.
  const auto* ring = reinterpret_cast<const brask_rx_desc*>(Rx().RxDescVirtual);
  // The write-back uses the descriptor's words for its own data, so the buffer address has to be
  // put in again. The done bit must be cleared too, or the slot would look like a new frame when
  // the ring comes round.
  EXPECT_EQ(ring[0].q.pkt_addr, Rx().RxBuffersPhysical[0]);
  EXPECT_EQ(ring[0].w.status & 1, 0);
}

TEST_F(PacketTest, ReceiveFlagsFromTheWrittenBackStatus) {
  ASSERT_NE(Start(), nullptr);
  struct Case {
    UINT16 status;
    UINT16 vlan;
    UINT32 rssType;
    UINT32 flags;
  };
  // Bit 0 of the status is set in every case, as it marks the descriptor done. Bit 1 alone becomes
  // flag 0x1. The VLAN goes to bits 16 to 31, so 0x0123 gives 0x01230000, and the RSS type starts
  // at bit 23. The two overlap, so no case sets both.
  for (const Case& c : {Case{0x0003, 0, 0, 0x1}, Case{0x2003, 0, 0, 0x100001},
                        Case{0x0403, 0, 0, 0x400001}, Case{0x9003, 0, 0, 0x41},
                        Case{0x4803, 0, 0, 0x21}, Case{0x0001, 0x0123, 0, 0x01230000},
                        Case{0x0003, 0, 2, 0x1 | 2u << 23}}) {
    // The write-back is written by hand into the slot the library reads next; each successful
    // receive moves that slot on.
    const UINT32 index = Rx().RxDescTailIndex;
    auto* ring = reinterpret_cast<brask_rx_desc*>(Rx().RxDescVirtual);
    ring[index] = brask_rx_desc{};
    ring[index].w.status = c.status;
    ring[index].w.vlan = c.vlan;
    ring[index].d.data |= c.rssType;
    ring[index].d.rss = 0xABCD1234;
    UINT32 flags = 0;
    // The data and length pointers may both be null when only the flags are wanted.
    EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, nullptr, nullptr, &flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, c.flags) << std::hex << c.status;
  }
  // The hash is kept on the adapter and not returned with the frame, so it has to be read before
  // the next receive replaces it.
  EXPECT_EQ(handle_->RssInfo.CurrentRssHash, 0xABCD1234u);
}

TEST_F(PacketTest, WithoutSwitchLoopbackFramesCrossTheCableToTheFarFunction) {
  Build(brasktest::WithFunctions({{.pepNumber = 0}, {.pepNumber = 1}}), true);
  HWX_ADAPTER_HANDLE near = Open(0, brasktest::kFullFlags);
  HWX_ADAPTER_HANDLE far = Open(1, brasktest::kFullFlags);
  ASSERT_NE(near, nullptr);
  ASSERT_NE(far, nullptr);
  // Both ends need their units on, and Loopback is not called, so frames leave through the port.
  for (HWX_ADAPTER_HANDLE handle : {near, far}) {
    ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    HwxSetTransmitUnit(handle, TRUE);
    HwxSetReceiveUnit(handle, TRUE);
  }
  std::vector<UINT8> frame = Frame(80, 7);
  std::vector<UINT8> received(128);
  UINT32 length = 128;
  // No cable: the frame goes nowhere.
  ASSERT_EQ(HwxTransmitDataOnQueue(near, 0, frame.data(), 80, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReceiveDataOnQueue(far, 0, received.data(), &length, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  // The cable is connected while both adapters are running; no restart is needed for the next
  // frame to arrive.
  hwxsim::Connect(model_->endpoint(0), model_->endpoint(1), {}, machine_.clock());
  ASSERT_EQ(HwxTransmitDataOnQueue(near, 0, frame.data(), 80, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReceiveDataOnQueue(far, 0, received.data(), &length, nullptr), HWX_STATUS_SUCCESS);
  received.resize(length);
  EXPECT_EQ(received, frame);
  // The sender must not receive its own frame.
  EXPECT_EQ(HwxReceiveDataOnQueue(near, 0, received.data(), &length, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// An IPv4 frame between the addresses with the protocol's ports.
std::vector<UINT8> Ipv4Frame(UINT32 source, UINT32 destination, UINT8 protocol, UINT16 sourcePort,
                             UINT16 destinationPort) {
  // The fields not set below stay zero, including the IP total length and the checksums.
  std::vector<UINT8> frame(64, 0);
  frame[0] = 0x02;
  frame[12] = 0x08;
  // Version 4 with a header of five words, so the ports start at 14 + 20 = 34.
  frame[14] = 0x45;
  frame[23] = protocol;
  for (int byte = 0; byte < 4; ++byte) {
    // Network order, high byte first: 0x420995BB puts 0x42 at byte 26 and 0xBB at byte 29.
    frame[26 + byte] = static_cast<UINT8>(source >> (24 - 8 * byte));
    frame[30 + byte] = static_cast<UINT8>(destination >> (24 - 8 * byte));
  }
  frame[34] = static_cast<UINT8>(sourcePort >> 8);
  frame[35] = static_cast<UINT8>(sourcePort);
  frame[36] = static_cast<UINT8>(destinationPort >> 8);
  frame[37] = static_cast<UINT8>(destinationPort);
  return frame;
}

TEST_F(PacketTest, RssFramesReachTheQueueOfTheirHashWithTypeAndHash) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_EQ(_HwxBraskSetupRss(handle_, TRUE), HWX_STATUS_SUCCESS);
  struct Case {
    UINT32 source;
    UINT32 destination;
    UINT8 protocol;
    UINT16 sourcePort;
    UINT16 destinationPort;
    UINT32 hash;
    UINT32 type;
  };
  // Flows of the RSS test table: with the TCP ports hashed, and without.
  for (const Case& c : {Case{0x420995BB, 0xA18E6450, 6, 2749, 1766, 0x19D908AF, 1},
                        Case{0x0000000A, 0x00000014, 17, 10, 32, 0x7124AED2, 2}}) {
    // The low seven bits of the hash pick the queue: 0x19D908AF gives 0x2F, queue 47, and
    // 0x7124AED2 gives 0x52, queue 82.
    const UINT32 queue = c.hash % 128;  // the identity redirection table
    ASSERT_EQ(HwxSetCurrentRxQueue(handle_, queue), HWX_STATUS_SUCCESS);
    Loopback();
    std::vector<UINT8> frame = Ipv4Frame(c.source, c.destination, c.protocol, c.sourcePort,
                                         c.destinationPort);
    ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr), HWX_STATUS_SUCCESS);
    UINT32 flags = 0;
    EXPECT_EQ(HwxReceiveDataOnQueue(handle_, queue, nullptr, nullptr, &flags), HWX_STATUS_SUCCESS)
        << queue;
    // The type sits in bits 23 to 26: 1 for the TCP frame hashed with its ports, 2 for the UDP
    // frame hashed without them.
    EXPECT_EQ(flags >> 23 & 0xF, c.type);
    EXPECT_EQ(handle_->RssInfo.CurrentRssHash, c.hash);
  }
}

// An IPv4 TCP frame to the node: 20-byte IP and TCP headers, their
// checksums 0, and payload bytes that count up.
std::vector<UINT8> TcpFrame(UINT32 payload) {
  // 54 is 14 bytes of Ethernet header, 20 of IPv4 and 20 of TCP.
  std::vector<UINT8> frame(54 + payload, 0);
  frame[0] = 0x02;
  frame[12] = 0x08;
  frame[14] = 0x45;
  // The IP total length leaves out the Ethernet header: 250 payload bytes give 290, stored as 0x01
  // 0x22.
  frame[16] = static_cast<UINT8>((40 + payload) >> 8);
  frame[17] = static_cast<UINT8>(40 + payload);
  frame[22] = 64;
  frame[23] = 6;
  frame[46] = 0x50;  // TCP header length
  // The values repeat only after 256 bytes, so with 250 a segment cut at the wrong offset shows.
  for (UINT32 byte = 0; byte < payload; ++byte) frame[54 + byte] = static_cast<UINT8>(byte);
  return frame;
}

// The IPv4 header and TCP checksums of a received frame hold.
::testing::AssertionResult ChecksumsHold(const std::vector<UINT8>& frame) {
  // Checks the IPv4 header before TCP and names the first part that fails, so a failed expectation
  // tells which checksum is wrong.
  const std::optional<hwxsim::IpLayers> layers = hwxsim::ParsePlainIpLayers(frame);
  if (!layers) return ::testing::AssertionFailure() << "not an IP frame";
  if (hwxsim::Ipv4ChecksumWrong(frame, *layers)) return ::testing::AssertionFailure() << "IPv4";
  if (hwxsim::Layer4ChecksumWrong(frame, *layers)) return ::testing::AssertionFailure() << "TCP";
  return ::testing::AssertionSuccess();
}

TEST_F(PacketTest, TheDescriptorsOffloadsInsertChecksumsOrCutTcpSegments) {
  ASSERT_NE(Start(), nullptr);
  Loopback();
  struct Case {
    const char* name;
    UINT8 flags;
    UINT16 mss;
    UINT8 headers;
    std::vector<UINT32> lengths;  // of the frames received
    bool checksummed;
  };
  const std::vector<UINT8> frame = TcpFrame(250);
  // The frame is 54 + 250 = 304 bytes. Flag bit 2 asks for the checksums; without it the zero
  // checksums go out as they are and do not hold. Bit 3 asks for segmentation: with an mss of 100
  // the payload splits into 100, 100 and 50, each behind its own 54 header bytes, giving 154, 154
  // and 104. An mss of 250 takes the payload whole.
  for (const Case& c : {Case{"checksums", 0x64, 0, 0, {304}, true},
                        Case{"no offload", 0x60, 0, 0, {304}, false},
                        Case{"segments", 0x6C, 100, 54, {154, 154, 104}, true},
                        Case{"segments too large for one", 0x6C, 250, 54, {304}, true}}) {
    SCOPED_TRACE(c.name);
    brask_tx_desc descriptor{};
    descriptor.mss = c.mss;
    descriptor.hdrlen = c.headers;
    descriptor.flags = c.flags;
    std::vector<UINT8> bytes = frame;
    // The counter runs on from case to case, so only its difference tells how many frames this one
    // made, for example 3 for the segments.
    const UINT32 before = Reg(0x8009);
    ASSERT_EQ(HwxTransmitDataAndDescriptorOnQueue(handle_, 0, bytes.data(), 304, nullptr,
                                                  &descriptor),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Reg(0x8009) - before, c.lengths.size()) << "frames counted";
    UINT32 payload = 0;
    for (const UINT32 expected : c.lengths) {
      std::vector<UINT8> received(2048);
      UINT32 length = 2048;
      ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, received.data(), &length, nullptr),
                HWX_STATUS_SUCCESS);
      received.resize(length);
      EXPECT_EQ(length, expected);
      EXPECT_EQ(ChecksumsHold(received), c.checksummed);
      // Each segment carries the next piece of the payload.
      EXPECT_EQ(std::memcmp(received.data() + 54, frame.data() + 54 + payload, length - 54), 0);
      // Where the next segment's payload begins in the original: 0, 100, then 200.
      payload += length - 54;
    }
    UINT32 length = 2048;
    std::vector<UINT8> more(2048);
    // Nothing beyond the expected frames may have been sent.
    EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, more.data(), &length, nullptr),
              HWX_STATUS_RESOURCE_UNAVAILABLE);
  }
}

// In switch loopback a frame's VLAN tag goes with it to the receive
// descriptor; a VLAN the table leaves out is dropped and counted; out of the
// port the tag travels as an 802.1Q header and comes off at the far end.
TEST_F(PacketTest, TheVlanTagGoesWithTheFrameAndTheTableDropsVlansItLeavesOut) {
  ASSERT_NE(Start(brasktest::WithFunctions({{.pepNumber = 0}, {.pepNumber = 1}})), nullptr);
  Loopback();
  const std::vector<UINT8> frame = Frame(80, 3);
  // VLAN 40 left out, as the VLAN test leaves out 32 to 63.
  HwxWriteMacRegister32(handle_, BRASK_VLAN_TABLE + 1, 0);
  struct Case {
    UINT16 vlan;
    bool received;
  };
  for (const Case& c : {Case{100, true}, Case{0, true}, Case{40, false}}) {
    SCOPED_TRACE(c.vlan);
    std::vector<UINT8> bytes = frame;
    // The VLAN goes in the upper half: 100 gives 0x00640005.
    UINT32 transmitFlags = 1 | 4 | UINT32{c.vlan} << 16;
    ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, bytes.data(), 80, &transmitFlags),
              HWX_STATUS_SUCCESS);
    std::vector<UINT8> received(128);
    UINT32 length = 128;
    UINT32 flags = 0;
    EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, received.data(), &length, &flags),
              c.received ? HWX_STATUS_SUCCESS : HWX_STATUS_RESOURCE_UNAVAILABLE);
    if (!c.received) continue;
    received.resize(length);
    // The data matches the untagged frame; the tag is reported only in the upper half of the
    // flags.
    EXPECT_EQ(received, frame);
    EXPECT_EQ(flags >> 16, c.vlan);
  }
  // Only the frame on VLAN 40 was dropped; VLAN 0 and VLAN 100 must not add to the count.
  EXPECT_EQ(model_->Peek(0, BRASK_STATS_GLOBAL + 5), 1u) << "VLAN drops";

  HWX_ADAPTER_HANDLE far = Open(1, brasktest::kFullFlags);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(HwxStartAdapter(far), HWX_STATUS_SUCCESS);
  HwxSetReceiveUnit(far, TRUE);
  // Switch loopback has to be off, or the frame would turn back inside the card instead of going
  // out to the far function.
  HwxWriteMacRegister32(handle_, BRASK_LOOPBACK_CTRL, 0);
  hwxsim::Connect(model_->endpoint(0), model_->endpoint(1), {}, machine_.clock());
  std::vector<UINT8> bytes = frame;
  UINT32 transmitFlags = 1 | 4 | 100u << 16;
  ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, bytes.data(), 80, &transmitFlags),
            HWX_STATUS_SUCCESS);
  std::vector<UINT8> received(128);
  UINT32 length = 128;
  UINT32 flags = 0;
  ASSERT_EQ(HwxReceiveDataOnQueue(far, 0, received.data(), &length, &flags), HWX_STATUS_SUCCESS);
  received.resize(length);
  // The same 80 bytes as sent: the header added for the wire is gone, and its VLAN is in the
  // flags.
  EXPECT_EQ(received, frame);
  EXPECT_EQ(flags >> 16, 100u);
}

// Cards of the configurations at bus 6, devices 0 upward, the library
// started.
class MacTest : public brasktest::BraskTest {
 protected:
  void Cards(const std::vector<hwxsim::SwitchHostConfig>& configs) {
    // Every card is put in the machine before the library starts. A card's index is also its
    // device number, which OpenCard uses to find it again.
    for (size_t index = 0; index < configs.size(); ++index)
      hwxsim::AddSwitchHostCard(machine_, "sw" + std::to_string(index),
                                {0, 6, static_cast<uint8_t>(index), 0}, configs[index]);
    HWX_OS_INIT_OPTIONS options = {1, 0, 0};
    ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
  }
  HWX_ADAPTER_HANDLE OpenCard(size_t index) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    HWX_DEVICE_LOCATION location = brasktest::Location(6);
    location.Pci.Device = static_cast<UINT32>(index);
    EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, brasktest::kNvmFlags),
              HWX_STATUS_SUCCESS);
    return handle;
  }
};

TEST_F(MacTest, MacAddressFromTheSharedCodeOrTheFallback) {
  struct Case {
    hwxsim::MacAddress mac;
    std::array<UINT8, 6> read;
  };
  // The second address has the multicast bit set in its first byte and the third is all zeros.
  // Neither can belong to an adapter, so both read back as the fallback, while the locally
  // administered first one is taken as it is.
  const std::vector<Case> cases = {
      {{0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x01}, {0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x01}},
      {{0x01, 0, 0, 0, 0, 0}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {{0, 0, 0, 0, 0, 0}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}};
  std::vector<hwxsim::SwitchHostConfig> configs;
  for (const Case& c : cases) configs.push_back(brasktest::WithFunctions({{.mac = c.mac}}));
  Cards(configs);
  for (size_t index = 0; index < cases.size(); ++index) {
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    std::array<UINT8, 6> read{};
    EXPECT_EQ(HwxReadAdapterMacAddress(handle, read.data()), HWX_STATUS_SUCCESS);
    EXPECT_EQ(read, cases[index].read) << index;
  }
}

// A flash whose serial-numbers module (pointer at byte 13) holds each PEP's
// entry 8 bytes long from module + 8.
std::vector<uint8_t> SerialFlash(uint32_t module, UINT8 pep, std::array<UINT8, 6> mac) {
  // 0xFF is what erased flash reads as, so everything not written below looks unused.
  std::vector<uint8_t> image(0x2000, 0xFF);
  // The pointer is three bytes, high byte first: 0x1000 is stored as 00 10 00.
  image[13] = static_cast<uint8_t>(module >> 16);
  image[14] = static_cast<uint8_t>(module >> 8);
  image[15] = static_cast<uint8_t>(module);
  const uint32_t entry = module + 8 + 8u * pep;
  // The address is stored in two halves, its last three bytes ahead of its first three. For PEP 3
  // and module 0x1000 the entry is at 0x1000 + 8 + 24 = 0x1020.
  const std::array<uint8_t, 8> bytes = {0, mac[3], mac[4], mac[5], mac[0], mac[1], mac[2], 0};
  // A pointer such as 0xFFFFFF leads past the image, so no entry is written and only the pointer
  // is left for the library to judge.
  if (entry + bytes.size() <= image.size()) std::copy(bytes.begin(), bytes.end(), image.begin() + entry);
  return image;
}

TEST_F(MacTest, MacAddressFromFlashByPepNumber) {
  const std::array<UINT8, 6> mac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  struct Case {
    uint32_t module;
    UINT8 pep;
    HWX_STATUS status;
  };
  // A pointer of 0 and the erased value 0xFFFFFF both mean that there is no such module.
  const std::vector<Case> cases = {{0x1000, 3, HWX_STATUS_SUCCESS},
                                   {0x1000, 0, HWX_STATUS_SUCCESS},
                                   {0, 3, HWX_STATUS_FLASH_REGION_EMPTY},
                                   {0xFFFFFF, 3, HWX_STATUS_FLASH_REGION_EMPTY},
                                   {0x1000, 255, HWX_STATUS_FLASH_READ_FAILED}};
  std::vector<hwxsim::SwitchHostConfig> configs;
  for (const Case& c : cases) {
    hwxsim::SwitchHostConfig config;
    // PEP 255 gets the same image as PEP 0, which reads successfully, so the failure can only come
    // from the number.
    config.flash.image = SerialFlash(c.module, c.pep == 255 ? 0 : c.pep, mac);
    configs.push_back(config);
  }
  Cards(configs);
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    // Set after opening, because the read picks its flash entry by this number.
    Family(handle).PepNumber = c.pep;
    std::array<UINT8, 6> read{};
    EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_LAN, read.data()), c.status)
        << c.module << " " << int{c.pep};
    if (c.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(read, mac);
    }
  }
}

}  // namespace brask_packets
