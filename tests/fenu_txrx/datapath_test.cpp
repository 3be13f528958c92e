// The 100G family's data path on the simulated card with its port plugged
// back: traffic with confirmation, receive flags, VLAN tags and copy
// limits, frames spanning buffers, the free-descriptor walk and its limits,
// write-backs that never come, lost frames, and the packet loader with the
// bulk transmit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fenutxrxtest.h"
#include "hwx/hwxdebug.h"

namespace fenu_datapath {

using fenutxrxtest::FenuTxRxTest;
using ::testing::HasSubstr;

// Sends frames through the single and bulk transmit calls, lets the looped-back port return them,
// and checks what receive queue 0 hands out. For states that plain traffic does not give, the
// tests write descriptors straight into the rings or set faults in the model, then look at counts,
// ring indices and registers. Started() has to come first: it builds the card, starts the adapter
// and sets the handle_ that the helpers use. Ring indices carry over between the steps of a test,
// so expected tail and doorbell values depend on the order of the calls.
constexpr UINT32 kTimeout = 100;
constexpr UINT32 kDescriptor = HWX_DEBUG_MASK_DESCRIPTOR;

// A frame of size bytes (from the destination address on) whose bytes count
// up from seed; tagged, it carries an 802.1Q tag with that TCI.
std::vector<UINT8> TestFrame(size_t size, UINT8 seed, std::optional<UINT16> tag = {}) {
  // size must be at least 14, or 16 with a tag, because the header bytes are stored at fixed
  // offsets over the counting ones. TCI 0x0123 gives 81 00 01 23 at offsets 12 to 15.
  std::vector<UINT8> frame(size);
  // The cast wraps the count at 256: with seed 7, byte 249 is 0 again.
  for (size_t byte = 0; byte < size; ++byte) frame[byte] = static_cast<UINT8>(seed + byte);
  frame[12] = 0x08;
  frame[13] = 0x00;
  if (tag) {
    frame[12] = 0x81;
    frame[13] = 0x00;
    frame[14] = static_cast<UINT8>(*tag >> 8);
    frame[15] = static_cast<UINT8>(*tag);
  }
  return frame;
}

// Adds no state of its own: the helpers work on the model_ and handle_ of the base fixture, so
// they are usable only once an adapter has been started.
class FenuDataPathTest : public FenuTxRxTest {
 protected:
  // A frame reaching the card's port from the cable.
  void Arrive(const std::vector<UINT8>& bytes, bool badFcs = false) {
    // Bypasses the transmit side, so the receive side can be given what the adapter would not
    // send, such as 12000 bytes or a bad FCS.
    model_->endpoint(0).Receive(hwxsim::Frame{bytes, badFcs});
  }
  // The frame comes by value because the transmit call wants a pointer to non-const bytes; the
  // copy lets a test pass a const frame or a temporary.
  HWX_STATUS Send(UINT32 queue, std::vector<UINT8> frame) {
    return HwxTransmitDataOnQueueAndConfirm(handle_, queue, frame.data(),
                                            static_cast<UINT32>(frame.size()), kTimeout, nullptr);
  }
  // The next frame of receive queue 0 into a buffer of room bytes.
  HWX_STATUS Take(std::vector<UINT8>& data, UINT32& flags, UINT32 room = 16384) {
    // length goes in as the room and comes back as the bytes copied. After a failure data keeps
    // its full room of 0xEE, so its contents mean something only after a success.
    data.assign(room, 0xEE);
    UINT32 length = room;
    const HWX_STATUS status = HwxReceiveDataOnQueue(handle_, 0, data.data(), &length, &flags);
    if (status == HWX_STATUS_SUCCESS) data.resize(length);
    return status;
  }
  // A transmit descriptor the card has not written back yet.
  static HWX_GENERIC_DESCRIPTOR Pending() {
    // Looks like a queued data descriptor of 60 bytes. Without FENU_TXD_TYPE_DONE in its high half
    // it is not free, and the walk over the free descriptors stops at it.
    HWX_GENERIC_DESCRIPTOR descriptor{};
    descriptor.LowPart.QuadPart = 0x1000;
    descriptor.HighPart.QuadPart = FENU_TXD_EOP | FENU_TXD_RS | UINT64{60} << FENU_TXD_LENGTH_SHIFT;
    return descriptor;
  }
};

TEST_F(FenuDataPathTest, AThousandFramesGoOutAndComeBackWithTheirLengthsAndTags) {
  ASSERT_NE(Started(), nullptr);
  // Each of the 4 transmit queues gets 250 frames and receive queue 0 gets all 1000, so with 64
  // descriptors a ring both directions wrap several times.
  for (UINT32 sent = 0; sent < 1000; ++sent) {
    SCOPED_TRACE(sent);
    // Sizes run from 60 to 1514 bytes in a scattered order: frame 40 has 1480 % 1455 = 25, hence
    // 85 bytes.
    const size_t size = 60 + (sent * 37) % 1455;
    const std::optional<UINT16> tag =
        sent % 3 == 0 ? std::optional<UINT16>(static_cast<UINT16>(sent & 0xFFF)) : std::nullopt;
    const std::vector<UINT8> frame = TestFrame(size, static_cast<UINT8>(sent), tag);
    ASSERT_EQ(Send(sent % fenutxrxtest::kQueues, frame), HWX_STATUS_SUCCESS);
    std::vector<UINT8> data;
    UINT32 flags = 0;
    ASSERT_EQ(Take(data, flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(data, frame);
    // The TCI sits in the upper 16 bits, so frame 999 gives 0x03E70001. The tag also stays in the
    // data. Frame 0 carries TCI 0, and its flags equal those of an untagged frame.
    EXPECT_EQ(flags, 0x1u | (tag ? UINT32{*tag} << 16 : 0u));
  }
  std::vector<UINT8> data;
  UINT32 flags = 0;
  EXPECT_EQ(Take(data, flags), HWX_STATUS_RESOURCE_UNAVAILABLE) << "nothing more came";
  // The confirmations gave every pool buffer back.
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), handle_->TxControl.Count);
  EXPECT_EQ(HwxStopAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(fenu(handle_).IsStarted);
}

TEST_F(FenuDataPathTest, AFrameLongerThanABufferSpansDescriptors) {
  ASSERT_NE(Started(), nullptr);
  // A receive buffer holds 9728 bytes, so the frame takes two descriptors, with 2272 bytes in the
  // second.
  const std::vector<UINT8> frame = TestFrame(12000, 7);
  Arrive(frame);
  UINT32 done = 0;
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &done), HWX_STATUS_SUCCESS);
  EXPECT_EQ(done, 2u);
  std::vector<UINT8> first;
  std::vector<UINT8> second;
  // Starts non-zero, so that the 0 expected below must have been written by the receive.
  UINT32 flags = 0xFF;
  ASSERT_EQ(Take(first, flags), HWX_STATUS_SUCCESS);
  EXPECT_EQ(first.size(), 9728u);
  EXPECT_EQ(flags, 0u) << "not the end of the packet";
  ASSERT_EQ(Take(second, flags), HWX_STATUS_SUCCESS);
  EXPECT_EQ(second.size(), 12000u - 9728u);
  EXPECT_EQ(flags, 0x1u);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, frame);
  // The tail starts at 63 after the start; each receive moves it on by one, 63 to 0 to 1.
  EXPECT_EQ(Peek(FENU_RX_TAIL(0)), 1u) << "both descriptors given back";
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &done), HWX_STATUS_SUCCESS);
  EXPECT_EQ(done, 0u);
  // A packet longer than a pool buffer is not sent: nothing is claimed.
  const UINT32 free = _HwxGetTransmitBufferCount(handle_);
  // 9729 is one byte above the pool buffer's size, the smallest length that must be refused.
  EXPECT_EQ(Send(0, TestFrame(9729, 0)), HWX_STATUS_PACKET_TOO_LARGE);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), free);
  EXPECT_EQ(Tx(0).TxNextAvailDesc, 0u);
}

TEST_F(FenuDataPathTest, ReceiveFlagsTellErrorsAndTheTagsOfEitherForm) {
  ASSERT_NE(Started(), nullptr);
  // Written-back descriptors as the card could give them.
  const struct {
    UINT64 status;
    UINT32 flags;
  } written[] = {
      {FENU_RXD_DONE, 0},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 19, 0x100001},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 20, 0x200001},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 21, 0x400001},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 22, 0x41},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 23, 0x21},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 24, 0x1000001},
      {FENU_RXD_DONE | FENU_RXD_EOP | UINT64{1} << 25, 0x1},
  };
  for (const auto& test : written) {
    SCOPED_TRACE(test.flags);
    // The slot is worked out anew on each pass, because every receive moves the tail index on to
    // the next descriptor.
    HWX_GENERIC_DESCRIPTOR& slot = Rx(0).RxDescVirtual[_HwxFenuRxSlot(&Rx(0), Rx(0).RxDescTailIndex)];
    // A zero low half carries no tag, so the upper flag bits come from the status alone.
    slot.LowPart.QuadPart = 0;
    slot.HighPart.QuadPart = test.status | UINT64{64} << FENU_RXD_LENGTH_SHIFT;
    UINT32 flags = 0xFFFFFFFF;
    // Data and length may both be null: the descriptor is still consumed and its flags reported.
    ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, nullptr, nullptr, &flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, test.flags);
  }
  // The card's head and the ring's tail index start again together.
  ASSERT_EQ(_HwxFenuSetupReceiveStructuresPerQueue(handle_, 0), HWX_STATUS_SUCCESS);
  // From the card: a bad FCS, and a double-tagged frame in each form.
  std::vector<UINT8> frame = TestFrame(100, 1, 0x0123);
  frame[16] = 0x81;
  frame[17] = 0x00;
  frame[18] = 0x04;
  frame[19] = 0x56;
  // The outer TCI is 0x0123 and the inner 0x0456: the legacy form reports the outer, the advanced
  // form the inner. The error flag is OR-ed into the tag's bits, so the first row is 0x01330001.
  const struct {
    HWX_DESCRIPTOR_TYPE type;
    bool badFcs;
    UINT32 flags;
  } frames[] = {
      {HWX_DESC_LEGACY, true, 0x01230000 | 0x100001},
      {HWX_DESC_LEGACY, false, 0x01230001},
      {HWX_DESC_ADVANCED, false, 0x04560001},
  };
  for (const auto& test : frames) {
    SCOPED_TRACE(test.flags);
    // The form is chosen before the frame arrives, since the card writes the descriptor back in
    // the form its queue has at that time.
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, test.type), HWX_STATUS_SUCCESS);
    Arrive(frame, test.badFcs);
    std::vector<UINT8> data;
    UINT32 flags = 0;
    ASSERT_EQ(Take(data, flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, test.flags);
    EXPECT_EQ(data, frame);
  }
}

TEST_F(FenuDataPathTest, AReceiveCopiesNoMoreThanTheCallersRoom) {
  ASSERT_NE(Started(), nullptr);
  const std::vector<UINT8> frame = TestFrame(1500, 3);
  // With 1000 bytes of room the other 500 are dropped, not kept for the next call: the third case
  // gets its own whole frame of 1500.
  const struct {
    UINT32 room;
    UINT32 copied;
  } cases[] = {{2048, 1500}, {1000, 1000}, {1500, 1500}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.room);
    Arrive(frame);
    // The 16 bytes past the room are a guard that shows a copy running over the stated length.
    std::vector<UINT8> data(test.room + 16, 0xEE);
    UINT32 length = test.room;
    UINT32 flags = 0;
    ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, data.data(), &length, &flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(length, test.copied);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + test.copied, data.begin()));
    EXPECT_TRUE(std::all_of(data.begin() + test.copied, data.end(),
                            [](UINT8 byte) { return byte == 0xEE; }));
  }
}

TEST_F(FenuDataPathTest, TheFreeCountWalksToTheFirstPendingDescriptorAndKeepsTwoBack) {
  ASSERT_NE(Started(), nullptr);
  HwxEnableDebugPrint(kDescriptor);
  constexpr UINT32 kQueue = 1;
  // The walk starts at descriptor 0 and reports the pending index less two, but never below zero:
  // 10 gives 8, 3 gives 1, and both 2 and 0 give 0.
  const struct {
    UINT32 pending;
    UINT32 reported;
  } cases[] = {{10, 8}, {2, 0}, {0, 0}, {3, 1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.pending);
    // Wipes the pending descriptor of the case before, which would otherwise end the walk early
    // when the next one lies further on.
    std::fill_n(Tx(kQueue).TxDescVirtual, Tx(kQueue).TxDescCount, HWX_GENERIC_DESCRIPTOR{});
    Tx(kQueue).TxDescVirtual[test.pending] = Pending();
    UINT32 count = 0xFF;
    MarkMessages();
    ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, kQueue, &count), HWX_STATUS_SUCCESS);
    EXPECT_EQ(count, test.reported);
    EXPECT_THAT(Messages(kDescriptor),
                HasSubstr("Desc index " + std::to_string(test.pending) + " not clean"));
  }
  // Descriptors without data and written-back ones are free; a written-back
  // one gives its pool buffer back.
  std::fill_n(Tx(kQueue).TxDescVirtual, Tx(kQueue).TxDescCount, HWX_GENERIC_DESCRIPTOR{});
  const UINT32 free = _HwxGetTransmitBufferCount(handle_);
  // Taken after the free count was read, so the count can match again at the end only if the walk
  // returns this buffer.
  Tx(kQueue).BufferIndex[1] = _HwxGetNextAvailableTransmitBuffer(handle_, kQueue);
  Tx(kQueue).TxDescVirtual[0].HighPart.QuadPart = FENU_TXD_TYPE_NO_DATA;
  Tx(kQueue).TxDescVirtual[1].HighPart.QuadPart = FENU_TXD_TYPE_DONE;
  UINT32 count = 0;
  ASSERT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, kQueue, &count), HWX_STATUS_SUCCESS);
  // With no pending descriptor the walk covers the whole ring: 64 less the two kept back.
  EXPECT_EQ(count, 62u);
  EXPECT_EQ(Tx(kQueue).BufferIndex[1], HWX_NO_TX_BUFFER);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), free);
}

TEST_F(FenuDataPathTest, ATransmitLeavesMoreThanThreeDescriptorsFree) {
  ASSERT_NE(Started(), nullptr);
  constexpr UINT32 kQueue = 1;
  // The refused case comes first and leaves the ring at descriptor 0, so the second case counts
  // from the same place.
  const struct {
    UINT32 pending;  // 5 free count 3, 6 free count 4
    HWX_STATUS status;
  } cases[] = {{5, HWX_STATUS_RESOURCE_UNAVAILABLE}, {6, HWX_STATUS_SUCCESS}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.pending);
    Tx(kQueue).TxDescVirtual[test.pending] = Pending();
    const std::vector<UINT8> frame = TestFrame(64, 9);
    EXPECT_EQ(HwxTransmitDataOnQueue(handle_, kQueue, const_cast<UINT8*>(frame.data()), 64, nullptr),
              test.status);
    // The transmit refreshes this count from the ring and does not lower it for the frame it
    // sends: it still reads 4 after the second case.
    EXPECT_EQ(Tx(kQueue).TxNumDescAvail, test.pending - 2);
    EXPECT_EQ(Tx(kQueue).TxNextAvailDesc, test.status == HWX_STATUS_SUCCESS ? 1u : 0u);
    EXPECT_EQ(Peek(FENU_TX_DOORBELL(kQueue)), test.status == HWX_STATUS_SUCCESS ? 1u : 0u);
    // Clears the barrier so that the next count, and the marker below, find the ring free.
    Tx(kQueue).TxDescVirtual[test.pending] = HWX_GENERIC_DESCRIPTOR{};
  }
  // A descriptor without data is laid into the ring without a doorbell.
  HWX_GENERIC_DESCRIPTOR marker{};
  marker.HighPart.QuadPart = FENU_TXD_TYPE_NO_DATA | 0x100;
  ASSERT_EQ(HwxTransmitDescriptorOnQueue(handle_, kQueue, &marker), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Tx(kQueue).TxDescVirtual[1].HighPart.QuadPart, marker.HighPart.QuadPart);
  EXPECT_EQ(Tx(kQueue).TxNextAvailDesc, 2u);
  EXPECT_EQ(Peek(FENU_TX_DOORBELL(kQueue)), 1u);
}

TEST_F(FenuDataPathTest, AMissingWriteBackTimesOutAndALostFrameIsNotReceived) {
  ASSERT_NE(Started(), nullptr);
  // The model still sends the frame but leaves the descriptor unwritten, so only the confirmation
  // fails.
  model_->lanFaults().txWriteBackNever = true;
  EXPECT_EQ(Send(0, TestFrame(64, 1)), HWX_STATUS_TRANSMIT_TIMEOUT);
  std::vector<UINT8> data;
  UINT32 flags = 0;
  EXPECT_EQ(Take(data, flags), HWX_STATUS_SUCCESS) << "the frame went all the same";
  model_->lanFaults().txWriteBackNever = false;

  HwxEnableDebugPrint(kDescriptor);
  // The fault takes the one frame sent next. Its send still succeeds, because a confirmation is
  // the card's write-back and says nothing about arrival.
  model_->endpoint(0).receiveFaults().Add({.action = hwxsim::FrameFaults::Fault::Action::kDrop, .frames = {}, .byte = 0});
  EXPECT_EQ(Send(0, TestFrame(64, 2)), HWX_STATUS_SUCCESS);
  MarkMessages();
  EXPECT_EQ(Take(data, flags), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_THAT(Messages(kDescriptor), HasSubstr("Resource not available.  Queue = 0\n"));
  EXPECT_EQ(Send(0, TestFrame(64, 3)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Take(data, flags), HWX_STATUS_SUCCESS);
  EXPECT_EQ(data, TestFrame(64, 3));
}

TEST_F(FenuDataPathTest, LoadedPacketsCycleThroughTheirBuffersAndGoOutInOneBurst) {
  ASSERT_NE(Started(), nullptr);
  std::vector<UINT8> packets;
  // The seeds are 0x00, 0x40, 0x80 and 0xC0, so the four packets differ in content and a mixed-up
  // buffer shows.
  for (UINT8 packet = 0; packet < 4; ++packet) {
    const std::vector<UINT8> frame = TestFrame(64, static_cast<UINT8>(0x40 * packet));
    packets.insert(packets.end(), frame.begin(), frame.end());
  }
  constexpr UINT32 kQueue = 1;
  // In and out: the number of descriptors wanted goes in, the number loaded comes back. Ten is
  // more than the four packets, so they repeat.
  UINT32 count = 10;
  ASSERT_EQ(_HwxFenuLoadPackets(handle_, kQueue, packets.data(), 256, 64, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 10u);
  std::set<UINT64> buffers;
  for (UINT32 index = 0; index < count; ++index) {
    const HWX_GENERIC_DESCRIPTOR& cached = Tx(kQueue).TxDescCache[index];
    // Descriptor 5 must point at the same buffer as descriptor 1, as 5 % 4 = 1.
    EXPECT_EQ(cached.LowPart.QuadPart, Tx(kQueue).TxDescCache[index % 4].LowPart.QuadPart);
    EXPECT_EQ(cached.HighPart.QuadPart,
              FENU_TXD_EOP | FENU_TXD_RS | UINT64{64} << FENU_TXD_LENGTH_SHIFT);
    buffers.insert(cached.LowPart.QuadPart);
  }
  EXPECT_EQ(buffers.size(), 4u);
  // Descriptors 0, 4 and 8 share this buffer, so it may return to the pool only after three
  // releases.
  EXPECT_EQ(handle_->TxControl.Buffers[Tx(kQueue).BufferIndex[0]].UseCount, 3u);
  EXPECT_EQ(Tx(kQueue).TxDescVirtual[0].HighPart.QuadPart, 0u) << "the ring waits for the burst";

  // The burst: the loaded packets go out from the tail on.
  count = 10;
  ASSERT_EQ(_HwxFenuTransmitPackets(handle_, kQueue, packets.data(), 256, 64, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(Tx(kQueue).TxNextAvailDesc, 10u);
  EXPECT_EQ(Peek(FENU_TX_DOORBELL(kQueue)), 10u);
  for (UINT32 packet = 0; packet < 10; ++packet) {
    SCOPED_TRACE(packet);
    std::vector<UINT8> data;
    UINT32 flags = 0;
    ASSERT_EQ(Take(data, flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(data, TestFrame(64, static_cast<UINT8>(0x40 * (packet % 4))));
  }

  // A full ring's count is lowered by 2.
  count = 0xFFFFFFFF;
  // Queue 2 has not been used yet, so its whole ring of 64 is free and the doorbell ends at 62.
  ASSERT_EQ(_HwxFenuTransmitPackets(handle_, 2, packets.data(), 256, 64, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 62u);
  EXPECT_EQ(Peek(FENU_TX_DOORBELL(2)), 62u);
}

TEST_F(FenuDataPathTest, ATailBeyondTheRingIsReadOnceMore) {
  ASSERT_NE(Started(), nullptr);
  HwxEnableDebugPrint(kDescriptor);
  const std::vector<UINT8> packet = TestFrame(64, 5);
  constexpr UINT32 kQueue = 3;
  hwxsim::RegisterFile& registers = model_->registers(0);
  registers.Define({.offset = FENU_TX_DOORBELL(kQueue)});
  int beyond = 1;  // reads that find the tail beyond the ring
  // Runs before the read is answered and stores what it will return: 200 on the first read, then
  // 0. The ring has only 64 descriptors, so 200 cannot be an index.
  registers.OnRead(FENU_TX_DOORBELL(kQueue), [&](uint64_t at) {
    registers.Poke(at, beyond != 0 ? 200u : 0u);
    if (beyond > 0) --beyond;
  });
  UINT32 count = 1;
  MarkMessages();
  ASSERT_EQ(_HwxFenuTransmitPackets(handle_, kQueue, const_cast<UINT8*>(packet.data()), 64, 64,
                                    &count),
            HWX_STATUS_SUCCESS);
  EXPECT_THAT(Messages(kDescriptor), HasSubstr("Index was invalid at 200 re-reading Tail Offset\n"));
  EXPECT_EQ(Tx(kQueue).TxNextAvailDesc, 1u);
  // A negative value is neither zero nor counted down, so every further read gives 200 and the
  // second attempt fails as well.
  beyond = -1;  // for good
  count = 1;
  EXPECT_EQ(_HwxFenuTransmitPackets(handle_, kQueue, const_cast<UINT8*>(packet.data()), 64, 64,
                                    &count),
            HWX_STATUS_HARDWARE_FAILURE);
}

}  // namespace fenu_datapath
