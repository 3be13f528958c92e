// The 1G data path: frames through MAC loopback and over cables, the
// transmit checks and failures, bulk loading and the receive status flags.
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <vector>

#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "module0/tavi_txrx_path.h"
#include "tavidatapathtest.h"

namespace tavidatapathtest {
namespace {

using DataPathTest = TaviDataPathTest;

// The next frame of queue 0, its flags and descriptor.
struct Arrival {
  HWX_STATUS status = 0;
  std::vector<UINT8> bytes;
  UINT32 flags = 0;
};
// Takes the next frame of queue 0. The length goes in as the caller's room and comes back as the
// bytes copied, so the vector is cut to it; on a failure the vector is emptied, so that its zero
// filling cannot pass for data.
Arrival Receive(HWX_ADAPTER_HANDLE receiver, UINT32 room = 2000) {
  Arrival arrival;
  arrival.bytes.resize(room);
  UINT32 length = room;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  arrival.status = HwxReceiveDataAndDescriptorOnQueue(receiver, 0, arrival.bytes.data(), &length,
                                                      &arrival.flags, &descriptor);
  arrival.bytes.resize(arrival.status == HWX_STATUS_SUCCESS ? length : 0);
  return arrival;
}

// Each case has a card at its own bus, 3 to 9, all added before the library starts. The advanced
// type is chosen before traffic starts; the legacy cases make no such call and run with what Open
// leaves. In loopback a port receives its own frames, so one handle both sends and receives.
TEST_F(DataPathTest, AFrameComesBackByteForByteInMacLoopbackOnEveryDescriptorForm) {
  struct Case {
    UINT16 device;
    HWX_DESCRIPTOR_TYPE type;
    bool headWriteBack;  // the transmit confirmed by the head write-back word
  };
  const Case cases[] = {{kT103, HWX_DESC_LEGACY, false},  {kT104, HWX_DESC_LEGACY, false},
                        {kT111, HWX_DESC_ADVANCED, false}, {kT121, HWX_DESC_ADVANCED, false},
                        {kT123, HWX_DESC_ADVANCED, false}, {kT123, HWX_DESC_LEGACY, false},
                        {kT122, HWX_DESC_ADVANCED, true}};
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " type " << c.type);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    if (c.type == HWX_DESC_ADVANCED) {
      ASSERT_EQ(HwxSetTxDescriptorType(handle, c.type), HWX_STATUS_SUCCESS);
      ASSERT_EQ(HwxSetRxDescriptorType(handle, c.type), HWX_STATUS_SUCCESS);
    }
    if (c.headWriteBack) {
      ASSERT_EQ(HwxSetResourceCalculationMethod(handle, HWX_RESOURCE_HEAD_WRITEBACK, TRUE),
                HWX_STATUS_SUCCESS);
      // The queue is set up again once the method is chosen and before traffic starts, so the ring
      // that carries the frames is one prepared with head write-back selected.
      _HwxTaviSetupTransmitStructuresPerQueue(handle, 0);
    }
    StartTraffic(handle, true);
    for (UINT32 n = 0; n < 3; ++n) {
      // The lengths are 60, 560 and 1060 bytes, and n + i changes the second argument from round
      // to round and between neighbouring cards.
      const std::vector<UINT8> frame = MakeFrame(60 + 500 * n, n + i);
      Send(handle, frame);
      const Arrival arrival = Receive(handle);
      ASSERT_EQ(arrival.status, HWX_STATUS_SUCCESS) << n;
      EXPECT_EQ(arrival.bytes, frame) << n;
      EXPECT_EQ(arrival.flags, 1u) << "a whole packet without errors";
      // Each frame takes one descriptor, so frame n is found in slot n. The payload length starts
      // at bit 14: for 560 bytes the dword holds 560 << 14, and the shift brings back 560.
      const UINT32 dword3 = Descriptor(tx(handle, 0).TxDescVirtual, n).HighPart.HighDword;
      if (c.type == HWX_DESC_ADVANCED && c.device != kT111) {
        EXPECT_EQ(dword3 >> 14, frame.size()) << "the payload length";
      }
    }
    EXPECT_EQ(Receive(handle).status, HWX_STATUS_RESOURCE_UNAVAILABLE) << "nothing else came";
    if (c.headWriteBack) {
      // Three frames of one descriptor each move the head from 0 to 3, and the word in memory must
      // say the same.
      EXPECT_EQ(*tx(handle, 0).TxHeadVirtual, 3u);
    }
  }
}

// Receive buffers of 256 bytes (RCTL's size bits 11): a 600-byte frame
// takes three descriptors, only the last ending the packet.
TEST_F(DataPathTest, AFrameLongerThanABufferSpansDescriptors) {
  HWX_ADAPTER_HANDLE handle = Build(kT104);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  // Clears bits 25, 17 and 16, then sets 17 and 16, leaving the rest of the register as
  // StartTraffic made it.
  SetRegister(handle, 0x100, (Register(handle, 0x100) & ~0x02030000u) | 0x30000);
  const std::vector<UINT8> frame = MakeFrame(600, 5);
  Send(handle, frame);
  std::vector<UINT8> joined;
  // The 600 bytes arrive as 256, 256 and 88. Each Receive takes one descriptor, so the pieces are
  // joined in order, and only the 88-byte one carries flag bit 0.
  const UINT32 flags[] = {0, 0, 1};
  for (const UINT32 expected : flags) {
    const Arrival part = Receive(handle);
    ASSERT_EQ(part.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(part.flags, expected);
    joined.insert(joined.end(), part.bytes.begin(), part.bytes.end());
  }
  EXPECT_EQ(joined, frame);
}

TEST_F(DataPathTest, AFrameCrossesACableButNotInMacLoopback) {
  AddCard(kT111, 3);
  AddCard(kT123, 4);
  hwxsim::Connect(model(0).traffic().endpoint(0), model(1).traffic().endpoint(0), {},
                  machine_.clock());
  Start();
  HWX_ADAPTER_HANDLE sender = Open(3);
  HWX_ADAPTER_HANDLE receiver = Open(4);
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(receiver, nullptr);
  StartTraffic(sender, false);
  StartTraffic(receiver, false);
  const std::vector<UINT8> frame = MakeFrame(1514, 9);
  Send(sender, frame);
  // With loopback off the sender must not see its own frame; it may only turn up at the other end
  // of the cable.
  EXPECT_EQ(Receive(sender).status, HWX_STATUS_RESOURCE_UNAVAILABLE);
  const Arrival arrival = Receive(receiver);
  ASSERT_EQ(arrival.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(arrival.bytes, frame);

  // Turns loopback on in a port that is already running: bits 7 and 6 are cleared and bit 6 is
  // set, so the pair reads 01 whatever it held before.
  SetRegister(sender, 0x100, (Register(sender, 0x100) & ~0xC0u) | 0x40);
  Send(sender, MakeFrame(100, 1));
  EXPECT_EQ(Receive(receiver).status, HWX_STATUS_RESOURCE_UNAVAILABLE) << "it stayed in the port";
  EXPECT_EQ(Receive(sender).status, HWX_STATUS_SUCCESS);
}

// The port's own station echoes a frame once the link is up; before, the
// port sends nothing.
TEST_F(DataPathTest, ThePortsStationTakesFramesOnceTheLinkIsUpAndEchoesThem) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, false);
  hwxsim::Station& station = model().traffic().AttachStation(0, {});
  station.EchoAll();
  Send(handle, MakeFrame(100, 1));
  EXPECT_TRUE(station.received().empty()) << "the link is not up yet";
  // The clock is virtual, so the link comes up by moving time on rather than by waiting.
  machine_.clock().Advance(station.config().upNanoseconds);
  const std::vector<UINT8> frame = MakeFrame(300, 6);
  Send(handle, frame);
  // Exactly one frame proves that the 100-byte frame sent too early was dropped, not held back
  // until the link came up.
  ASSERT_EQ(station.received().size(), 1u);
  EXPECT_EQ(station.received()[0].bytes, frame);
  const Arrival echo = Receive(handle);
  ASSERT_EQ(echo.status, HWX_STATUS_SUCCESS);
  // The first 12 bytes are the two Ethernet addresses, which the echo is free to change;
  // everything from the type field on must match.
  EXPECT_EQ(std::vector<UINT8>(echo.bytes.begin() + 12, echo.bytes.end()),
            std::vector<UINT8>(frame.begin() + 12, frame.end()));
  // A port takes one station; a second on the same endpoint is refused with an exception.
  EXPECT_THROW(model().traffic().AttachStation(0, {}), std::invalid_argument);
}

// A 1,514-byte frame taken with room for 64 bytes, then for 2,000.
TEST_F(DataPathTest, TheCallersRoomLimitsTheCopyAndTheLengthComesBackWhenShorter) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  const std::vector<UINT8> frame = MakeFrame(1514, 4);
  Send(handle, frame);
  Send(handle, frame);
  // A short read uses up the whole frame. Of 1514 bytes 64 are copied and the other 1450 are gone,
  // so the next call returns the second copy from its first byte, with length 1514 instead of the
  // 2000 offered.
  Arrival arrival = Receive(handle, 64);
  ASSERT_EQ(arrival.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(arrival.bytes, std::vector<UINT8>(frame.begin(), frame.begin() + 64));
  arrival = Receive(handle, 2000);
  ASSERT_EQ(arrival.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(arrival.bytes, frame);
}

TEST_F(DataPathTest, ThreeFreeDescriptorsTakeOnlyOneThatEndsAPacket) {
  HWX_ADAPTER_HANDLE handle = Build(kT123, kToolFlags);
  ASSERT_NE(handle, nullptr);
  // The ring is made by hand with 16 descriptors so that the free count is known: with the head at
  // 0 and the tail at 12, 16 - 12 - 1 = 3, one slot staying unused so that a full ring differs
  // from an empty one.
  ASSERT_EQ(_HwxTaviAllocateTransmitResources(handle, 16, nullptr), HWX_STATUS_SUCCESS);
  _HwxTaviSetupTransmitStructuresPerQueue(handle, 0);
  ASSERT_EQ(_HwxTaviSetResourceCalculationMethod(handle, HWX_RESOURCE_HEAD_TAIL_MATH, TRUE),
            HWX_STATUS_SUCCESS);
  GORV_TX_CONTROL_STRUCT& ring = tx(handle, 0);
  SetRegister(handle, ring.TailOffset, 12);  // head 0: 3 free
  // The software index has to move with the tail register, or the descriptor would go into a slot
  // other than 12.
  ring.TxNextAvailDesc = 12;
  // The two differ only in bit 24, which ends the packet; the low bits give a length of 0x40, or
  // 64 bytes.
  HWX_GENERIC_DESCRIPTOR withoutEnd{{0x1000}, {0x0A000040}};
  HWX_GENERIC_DESCRIPTOR withEnd{{0x1000}, {0x0B000040}};
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle, 0, &withoutEnd), HWX_STATUS_RESOURCE_UNAVAILABLE);
  // The refusal came from the count of 3, worked out from head and tail, and the count is left as
  // it was.
  EXPECT_EQ(ring.TxNumDescAvail, 3u);
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle, 0, &withEnd), HWX_STATUS_SUCCESS);
  // One descriptor was taken: it was written to slot 12, and the tail moved on to 13.
  EXPECT_EQ(Register(handle, ring.TailOffset), 13u);
  EXPECT_EQ(Descriptor(ring.TxDescVirtual, 12).HighPart.LowDword, 0x0B000040u);
}

// What a transmit refuses or cannot finish leaves the pool and the ring as
// they were.
TEST_F(DataPathTest, TransmitFailures) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  HWX_ADAPTER_STRUCTURE& port = adapter(handle);
  GORV_TX_CONTROL_STRUCT& ring = tx(handle, 0);
  const UINT32 poolFree = _HwxGetTransmitBufferCount(&port);
  // One byte more than a pool buffer holds, the smallest size that must be refused. The checks
  // after the call show that no buffer left the pool and that neither the software index nor the
  // tail moved.
  std::vector<UINT8> big(_HwxTaviBufferSize() + 1, 0x5A);
  EXPECT_EQ(_HwxTaviTransmitDataOnQueue(handle, 0, big.data(), static_cast<UINT32>(big.size()),
                                        nullptr),
            HWX_STATUS_PACKET_TOO_LARGE);
  EXPECT_EQ(_HwxGetTransmitBufferCount(&port), poolFree);
  EXPECT_EQ(ring.TxNextAvailDesc, 0u);
  EXPECT_EQ(Register(handle, ring.TailOffset), 0u);

  // With the transmit unit off the card never completes the descriptor, so the confirmation can
  // only time out.
  ASSERT_EQ(HwxSetTransmitUnit(handle, FALSE), HWX_STATUS_SUCCESS);
  std::vector<UINT8> frame = MakeFrame(60, 2);
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 10, nullptr),
            HWX_STATUS_TRANSMIT_TIMEOUT);
  EXPECT_EQ(_HwxTaviConfirmTransmit(handle, &ring, 0, 0), HWX_STATUS_TRANSMIT_TIMEOUT);

  // Valid tails run from 0 to TxDescCount - 1, so this value is one past the end. The call reports
  // it as a hardware failure, even with no packet data given.
  SetRegister(handle, ring.TailOffset, ring.TxDescCount);
  UINT32 count = 1;
  EXPECT_EQ(HwxTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWX_STATUS_HARDWARE_FAILURE);
}

// Ten packets loaded for the whole ring with four pool buffers free: the
// descriptors after the fourth take those four again in turn.
TEST_F(DataPathTest, LoadedPacketsFillTheRingReusingTheBuffersTheyGot) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  HWX_ADAPTER_STRUCTURE& port = adapter(handle);
  // The loop that follows takes buffers from the pool and keeps them until four are left, so that
  // loading has to run short.
  GORV_TX_CONTROL_STRUCT& ring = tx(handle, 0);
  while (_HwxGetTransmitBufferCount(&port) > 4) _HwxGetNextAvailableTransmitBuffer(&port, 1);
  constexpr UINT32 kPacket = 60;
  std::vector<UINT8> packets;
  for (UINT32 n = 0; n < 10; ++n) {
    const std::vector<UINT8> frame = MakeFrame(kPacket, n);
    packets.insert(packets.end(), frame.begin(), frame.end());
  }
  // Asks for more than any ring holds; the call cuts the count to the ring's size and hands it
  // back.
  UINT32 count = 0xFFFFFFFF;
  ASSERT_EQ(HwxLoadPackets(handle, 0, packets.data(), static_cast<UINT32>(packets.size()), kPacket,
                           &count),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(count, ring.TxDescCount);
  EXPECT_EQ(_HwxGetTransmitBufferCount(&port), 0u);
  EXPECT_EQ(Register(handle, ring.TailOffset), 0u) << "loading does not send";
  for (UINT32 i = 0; i < count; ++i) {
    // Slots 0 to 3 get the four free buffers, and later slots repeat them in the same order: slot
    // 5 shares the buffer of slot 1, slot 10 that of slot 2.
    const UINT32 buffer = ring.BufferIndex[i];
    ASSERT_EQ(buffer, ring.BufferIndex[i % 4]) << i;
    const HWX_GENERIC_DESCRIPTOR& d = Descriptor(ring.TxDescVirtual, i);
    EXPECT_EQ(d.LowPart.QuadPart, port.TxControl.Buffers[buffer].PhysicalAddress);
    // For 60 bytes this is 0x0B00003C: the length in the low bits and the command bits above, with
    // the end-of-packet bit among them, since each packet fits one descriptor.
    EXPECT_EQ(d.HighPart.LowDword, kPacket | 0x0B000000);
    EXPECT_EQ(d.HighPart.HighDword, 1u);
  }
  // The use count tells how many descriptors still point at a buffer. A ring of 64 would give 16
  // for each; the even split needs a descriptor count that divides by four.
  for (UINT32 i = 0; i < 4; ++i)
    EXPECT_EQ(port.TxControl.Buffers[ring.BufferIndex[i]].UseCount, count / 4) << i;

}

TEST_F(DataPathTest, TransmittedPacketsAreLoadedAndSentFromTheTail) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  constexpr UINT32 kPacket = 80;
  std::vector<UINT8> packets;
  for (UINT32 n = 0; n < 5; ++n) {
    const std::vector<UINT8> frame = MakeFrame(kPacket, n);
    packets.insert(packets.end(), frame.begin(), frame.end());
  }
  // The packets lie back to back in one block of 400 bytes, and kPacket tells the library where to
  // cut it. The count goes in as the number wanted and comes back as the number sent.
  UINT32 count = 5;
  ASSERT_EQ(HwxTransmitPackets(handle, 0, packets.data(), static_cast<UINT32>(packets.size()),
                               kPacket, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(tx(handle, 0).TxNextAvailDesc, 5u);
  // Taking the frames back in the order they were loaded shows that the ring was sent from slot 0
  // upwards.
  for (UINT32 n = 0; n < 5; ++n) {
    const Arrival arrival = Receive(handle);
    ASSERT_EQ(arrival.status, HWX_STATUS_SUCCESS) << n;
    EXPECT_EQ(arrival.bytes, MakeFrame(kPacket, n)) << n;
  }
}

// Written-back receive descriptors and the flags they give.
TEST_F(DataPathTest, ReceiveStatusFlagsByGeneration) {
  struct Case {
    const char* name;
    UINT16 device;
    HWX_DESCRIPTOR_TYPE type;
    UINT32 dwords[4];  // dword 3's low 16 bits: the length of an advanced one
    UINT32 flags;
  };
  // Bit 0 marks the descriptor as done and bit 1 the end of the packet. Bit 1 becomes flag bit 0,
  // so the last case, with 0x1 alone, expects no flags.
  constexpr UINT32 kDoneEnd = 0x3;
  // The flags are not a plain copy of the status: error byte 0xF7 leaves bit 3 clear, yet 0xFF is
  // expected. For the VLAN case, 0x0123 in the upper half of dword 3 stays there in the flags,
  // giving 0x01230001. The RSS type 6 moves up to bit 23, giving 0x03000001 with the end flag.
  const Case cases[] = {
      {"legacy errors", kT104, HWX_DESC_LEGACY, {0, 0, 60, 0xF7 << 8 | kDoneEnd}, 0xFF},
      {"legacy VLAN", kT104, HWX_DESC_LEGACY, {0, 0, 60, 0x0123u << 16 | 0x8 | kDoneEnd},
       0x01230001},
      {"advanced errors", kT121, HWX_DESC_ADVANCED, {0, 0, 0xF7000000 | kDoneEnd, 60}, 0xFF},
      {"IPsec 00", kT122, HWX_DESC_ADVANCED, {0x1000, 0, 1u << 17 | kDoneEnd, 60}, 0x10001},
      {"IPsec 11", kT122, HWX_DESC_ADVANCED,
       {0x1000, 0, 3u << 27 | 1u << 17 | kDoneEnd, 60}, 0x80011},
      {"MAC security 10", kT122, HWX_DESC_ADVANCED,
       {0, 0, 2u << 27 | 1u << 17 | kDoneEnd, 60}, 0x4011},
      {"T122 packet type", kT122, HWX_DESC_ADVANCED, {0x8000 | 0x5 << 4, 0, kDoneEnd, 60},
       0x500001},
      {"chipset MAC security 01", 0x1C30, HWX_DESC_ADVANCED,
       {1u << 24 | 1u << 29, 0, kDoneEnd, 60}, 0x2001},
      {"RSS", kT123, HWX_DESC_ADVANCED, {0x6, 0xCAFEF00D, kDoneEnd, 60}, 0x6u << 23 | 1},
      {"no end below T121", kT111, HWX_DESC_ADVANCED, {0, 0, 0x1, 60}, 0},
  };
  // A card for each case keeps the rings apart, so every receive starts at descriptor 0 and must
  // leave the index at 1.
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    if (c.type == HWX_DESC_ADVANCED) {
      ASSERT_EQ(HwxSetRxDescriptorType(handle, c.type), HWX_STATUS_SUCCESS);
    }
    GORV_RX_CONTROL_STRUCT& ring = rx(handle, 0);
    // No traffic runs here: the test writes the descriptor into the ring itself, as the card would
    // after a receive.
    HWX_GENERIC_DESCRIPTOR& d = Descriptor(ring.RxDescVirtual, ring.RxDescTailIndex);
    d.LowPart.LowDword = c.dwords[0];
    d.LowPart.HighDword = c.dwords[1];
    d.HighPart.LowDword = c.dwords[2];
    d.HighPart.HighDword = c.dwords[3];
    // A filler value that no case expects, so a call that leaves the flags alone is caught, even
    // where 0 is the right answer.
    UINT32 flags = 0xDEAD;
    UINT32 length = 0;
    // With no buffer and no room nothing is copied, but the flags are still worked out and the
    // descriptor is still given back.
    EXPECT_EQ(HwxReceiveDataAndDescriptorOnQueue(handle, 0, nullptr, &length, &flags, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, c.flags) << std::hex << flags;
    // Only the RSS case uses this device; its hash comes from dword 1 of the descriptor.
    if (c.device == kT123) {
      EXPECT_EQ(adapter(handle).RssInfo.CurrentRssHash, 0xCAFEF00Du);
    }
    EXPECT_EQ(ring.RxDescTailIndex, 1u) << "given back";
  }
}

TEST_F(DataPathTest, GivingBackRearmsTheDescriptorAndTheCurrentBuffersFollow) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  GORV_RX_CONTROL_STRUCT& ring = rx(handle, 0);
  // Queue 0xFFFFFFFF is accepted and here leads to queue 0, whose first buffer is returned.
  EXPECT_EQ(HwxGetCurrentRxHwBuffer(handle, 0xFFFFFFFF), ring.RxBuffersVirtual[0]);
  // A finished receive: done and end in the low half of the upper quadword, the length of 60 in
  // its high half.
  Descriptor(ring.RxDescVirtual, 0) = {{0x77}, {0x3 | UINT64{60} << 32}};
  ASSERT_EQ(HwxGiveCurrentRxResourceBackToHw(handle, 0xFFFFFFFF), HWX_STATUS_SUCCESS);
  // Both quadwords get the buffer's address again, which overwrites the status and length the card
  // left; otherwise the old done bit could be read as a new frame.
  EXPECT_EQ(Descriptor(ring.RxDescVirtual, 0).LowPart.QuadPart, ring.RxBuffersPhysical[0]);
  EXPECT_EQ(Descriptor(ring.RxDescVirtual, 0).HighPart.QuadPart, ring.RxBuffersPhysical[0]);
  // The written-back contents are kept in a stored copy, so they can still be read after the
  // ring's own descriptor is rearmed.
  EXPECT_EQ(static_cast<HWX_GENERIC_DESCRIPTOR*>(ring.RxDescStored)[0].LowPart.QuadPart, 0x77u);
  // The tail register holds the index of the descriptor given back, 0, while the current buffer
  // moves on to 1.
  EXPECT_EQ(Register(handle, ring.TailOffset), 0u);
  EXPECT_EQ(HwxGetCurrentRxHwBuffer(handle, 0), ring.RxBuffersVirtual[1]);
  // Queue 8 is out of range: one call reports a bad parameter, the other, which returns a pointer,
  // gives null.
  EXPECT_EQ(_HwxTaviGiveCurrentRxResourceBackToHw(handle, 8), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxTaviGetCurrentRxHwBuffer(handle, 8), nullptr);

  EXPECT_EQ(HwxGetCurrentTxHwBuffer(handle, 0), nullptr) << "no buffer at the software tail";
  GORV_TX_CONTROL_STRUCT& ring0 = tx(handle, 0);
  // Once a pool buffer is entered for slot 0, the software tail, the same query returns that
  // buffer's address.
  ring0.BufferIndex[0] = _HwxGetNextAvailableTransmitBuffer(&adapter(handle), 0);
  EXPECT_EQ(HwxGetCurrentTxHwBuffer(handle, 0),
            adapter(handle).TxControl.Buffers[ring0.BufferIndex[0]].VirtualAddress);
}

}  // namespace
}  // namespace tavidatapathtest
