// The T312's descriptor engines and where their frames go, driven through
// rings in RAM as the family's ring code drives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::Descriptor;
using traffic::MakeFrame;
using traffic::PortDriver;
using traffic::Received;

constexpr uint8_t kPhyAddress = 1;  // MdioPhyConfig's default

// A clause 45 write takes two frames. The first latches the register number in the given device,
// the second carries the data with the write operation. kMdioData is filled before the second
// command because setting kMdioBusy is what starts a frame.
void WriteMdio45(const PortDriver& port, unsigned device, uint16_t number, uint16_t value) {
  const uint32_t target = device << kMdioDeviceShift | uint32_t{kPhyAddress} << kMdioAddressShift;
  port.Write(kMdioCommand, target | number | kMdioBusy);  // address frame
  port.Write(kMdioData, value);
  port.Write(kMdioCommand, target | 1u << kMdioOperationShift | kMdioBusy);
}

// Clause 22 needs a single frame: the register number travels in the command itself, in the bits
// that name the device under clause 45. The data goes in first, as the command starts the frame.
void WriteMdio22(const PortDriver& port, uint16_t number, uint16_t value) {
  port.Write(kMdioData, value);
  port.Write(kMdioCommand, uint32_t{number} << kMdioDeviceShift |
                               uint32_t{kPhyAddress} << kMdioAddressShift |
                               1u << kMdioOperationShift | kMdioClause22 | kMdioBusy);
}

hwxsim::T312Config WithRole(hwxsim::T312Role role) {
  hwxsim::T312Config config;
  config.role = role;
  return config;
}

// One register write carries both parts, the analog register's number in the shifted field and its
// new value in the low bits.
void WriteAnalog(const PortDriver& port, uint8_t number, uint8_t value) {
  port.Write(kAnalogControl, uint32_t{number} << kAnalogRegisterShift | value);
}

// Where a frame from port 0 of card 0 arrives, for each way the port can be
// joined to something: a cable to the other port, a cable to another card, a
// plug, and the loopbacks at each depth (with a cable to port 1 that must
// stay quiet).
TEST(T312RingTest, AFrameArrivesWhereThePortIsJoined) {
  // Left empty in a case, the target means that no port of either card may receive the frame.
  struct Target {
    size_t card;
    uint8_t port;
  };
  const struct {
    std::string name;
    hwxsim::T312Role role;
    std::function<void(Bench&)> join;
    std::optional<Target> target;
  } cases[] = {
      {"cable to port 1", hwxsim::T312Role::kSfp,
       [](Bench& bench) { bench.card(0).Connect(0, bench.card(0), 1); }, Target{0, 1}},
      {"cable to another card", hwxsim::T312Role::kSfp,
       [](Bench& bench) { bench.card(0).Connect(0, bench.card(1), 1); }, Target{1, 1}},
      {"plug", hwxsim::T312Role::kSfp, [](Bench& bench) { bench.card(0).Plug(0); }, Target{0, 0}},
      {"no cable: the far end absorbs it", hwxsim::T312Role::kSfp, [](Bench&) {}, std::nullopt},
      {"MAC loopback", hwxsim::T312Role::kSfp,
       [](Bench& bench) {
         bench.card(0).Connect(0, bench.card(0), 1);
         bench.port(0, 0).Set(kMacControl, kMacLoopback);
         bench.port(0, 0).Set(kAutoc, kAutocForceLinkUp);
       },
       Target{0, 0}},
      {"PHY loopback, MMD 3", hwxsim::T312Role::kCopper,
       [](Bench& bench) {
         bench.card(0).Connect(0, bench.card(0), 1);
         // Register 0 of MMD 3 is the PCS control register, and bit 14 (0x4000) turns its loopback
         // on.
         WriteMdio45(bench.port(0, 0), 3, 0, 0x4000);
       },
       Target{0, 0}},
      {"PHY loopback, clause 22", hwxsim::T312Role::kCopper,
       [](Bench& bench) {
         bench.card(0).Connect(0, bench.card(0), 1);
         // Bit 14 of register 0 is the loopback bit in the clause 22 control register too, so the
         // value is the same as for MMD 3.
         WriteMdio22(bench.port(0, 0), 0, 0x4000);
       },
       Target{0, 0}},
      {"transceiver loopback", hwxsim::T312Role::kSfp,
       [](Bench& bench) {
         bench.card(0).Connect(0, bench.card(0), 1);
         // The page has to be selected first, so that the write to 0x86 that follows lands on page
         // 4.
         WriteAnalog(bench.port(0, 0), kAnalogPage, 4);
         WriteAnalog(bench.port(0, 0), 0x86, 0x02);
       },
       Target{0, 0}},
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path.name);
    Bench bench(WithRole(path.role));
    path.join(bench);
    // Receive queue 0 runs on every port of both cards, not just on the target, so a frame that
    // strays to the wrong port is seen instead of being lost unnoticed.
    for (size_t card = 0; card < 2; ++card)
      for (uint8_t number = 0; number < kPorts; ++number) bench.port(card, number).StartRx(0);
    bench.port(0, 0).StartTx(0);
    bench.Settle();
    // The destination address follows the port number alone, not the card: targets on port 0 get
    // kPort0Mac, and port 1 of either card, or no target at all, gets kPort1Mac.
    const std::vector<uint8_t> frame = MakeFrame(
        path.target && path.target->port == 0 ? traffic::kPort0Mac : traffic::kPort1Mac, 200);
    bench.port(0, 0).Send(0, frame);
    bench.Settle();
    for (size_t card = 0; card < 2; ++card)
      for (uint8_t number = 0; number < kPorts; ++number) {
        // True for exactly one of the ports visited when the case has a target, and for none when
        // it has not.
        const bool target = path.target && path.target->card == card && path.target->port == number;
        const std::vector<Received> got = bench.port(card, number).Take(0);
        ASSERT_EQ(got.size(), target ? 1u : 0u) << "card " << card << " port " << int{number};
        if (target) {
          EXPECT_EQ(got[0].bytes, frame);
        }
      }
    const std::vector<hwxsim::Operation> log = bench.Log("frame");
    ASSERT_EQ(log.size(), path.target ? 1u : 0u) << "only what crossed a cable or looped back";
    // Without a target the log is empty, so reading log[0] below would run past its end.
    if (!path.target) continue;
    EXPECT_EQ(log[0].device, "nic0");
    EXPECT_EQ(log[0].function, 0);
    EXPECT_EQ(log[0].address, 0u) << "the queue";
    // The log entry holds no frame bytes: its width is the frame's length and its value a digest
    // of the contents.
    EXPECT_EQ(log[0].width, frame.size());
    EXPECT_EQ(log[0].value, hwxsim::FrameDigest(frame));
  }
}

// Both descriptor formats both ways: the done bits and the receive fields at
// their places, the head registers and the head write-back word.
TEST(T312RingTest, BothFormatsWriteBackTheirFieldsAndTheHeadsMove) {
  // The two directions are crossed, giving four runs with a fresh bench each, because sender and
  // receiver choose their descriptor format independently.
  for (const bool txAdvanced : {false, true})
    for (const bool rxAdvanced : {false, true}) {
      SCOPED_TRACE(std::to_string(txAdvanced) + " " + std::to_string(rxAdvanced));
      Bench bench({}, 1);
      bench.card(0).Connect(0, bench.card(0), 1);
      PortDriver& sender = bench.port(0, 0);
      PortDriver& receiver = bench.port(0, 1);
      sender.StartTx(3, 8);
      const uint64_t headWord = sender.EnableHeadWriteBack(3);
      receiver.StartRx(0, 8, rxAdvanced);
      bench.Settle();
      const std::vector<uint8_t> frame = MakeFrame(traffic::kPort1Mac, 300);
      // The 300 bytes are split over two transmit descriptors. That is why two done bits are
      // checked below and why both the head register and the write-back word end at 2.
      sender.Send(3, frame, {.advanced = txAdvanced, .buffers = 2});
      // No simulated time has passed since the tail write, so the last descriptor must still be
      // pending.
      EXPECT_EQ(sender.TxDescriptor(3, 1)[3] & kTxDone, 0u) << "not before its time";
      bench.Settle();
      for (const uint32_t index : {0u, 1u})
        EXPECT_EQ(sender.TxDescriptor(3, index)[3] & kTxDone, kTxDone);
      EXPECT_EQ(sender.Read(TxQueueRegister(3, kRingHead)), 2u);
      EXPECT_EQ(bench.ram.Dword(headWord), 2u);

      const Descriptor written = receiver.RxDescriptor(0, 0);
      // The advanced write-back reuses the whole descriptor: the address words become 0, status is
      // in word 2 and length in word 3. The legacy one keeps the address and has them the other
      // way round, length in word 2 and status in word 3.
      if (rxAdvanced) {
        EXPECT_EQ(written[0], 0u);
        EXPECT_EQ(written[1], 0u);
        EXPECT_EQ(written[2], kRxDone | kRxEndOfPacket);
        EXPECT_EQ(written[3], 300u);
      } else {
        EXPECT_NE(written[0], 0u) << "the buffer address stays";
        EXPECT_EQ(written[2], 300u);
        EXPECT_EQ(written[3], kRxDone | kRxEndOfPacket);
      }
      // 300 bytes fit in one receive buffer, so the receive head moves by one although the sender
      // used two descriptors.
      EXPECT_EQ(receiver.Read(RxQueueRegister(0, kRingHead)), 1u);
      const std::vector<Received> got = receiver.Take(0);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].bytes, frame);
    }
}

TEST(T312RingTest, AFrameLongerThanItsBufferSpansDescriptors) {
  for (const bool advanced : {false, true}) {
    SCOPED_TRACE(advanced);
    Bench bench({}, 1);
    bench.card(0).Plug(0);
    PortDriver& port = bench.port(0, 0);
    // The last argument sets the buffer size in KB, so 4 gives the 4096-byte buffers that the
    // expected lengths rest on.
    port.StartRx(0, 8, advanced, 4);
    port.StartTx(0);
    bench.Settle();
    const std::vector<uint8_t> frame = MakeFrame(traffic::kPort0Mac, 10000);
    port.Send(0, frame, {.advanced = advanced});
    bench.Settle();
    // 10000 bytes fill two buffers of 4096 and leave 10000 - 8192 = 1808 for the third.
    const uint32_t expected[] = {4096, 4096, 1808};
    for (uint32_t index = 0; index < 3; ++index) {
      const Descriptor written = port.RxDescriptor(0, index);
      const uint32_t status = advanced ? written[2] : written[3];
      EXPECT_EQ((advanced ? written[3] : written[2]) & 0xFFFF, expected[index]) << index;
      // Each descriptor is marked done, but only the last one ends the packet; Take relies on that
      // to join the three pieces into one frame.
      EXPECT_EQ(status, kRxDone | (index == 2 ? kRxEndOfPacket : 0)) << index;
    }
    const std::vector<Received> got = port.Take(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].descriptors, 3u);
    EXPECT_EQ(got[0].bytes, frame);
  }
}

// Eight descriptors leave room for seven frames; the rest are dropped and
// counted, and the frames after the host gave descriptors back are taken.
TEST(T312RingTest, AFullRingDropsTheFrameAndCountsIt) {
  Bench bench({}, 1);
  bench.card(0).Connect(0, bench.card(0), 1);
  bench.port(0, 1).StartRx(0, 8);
  // The transmit ring is larger than the receive ring so that all nine frames can be queued at
  // once and only the receiver runs out of room.
  bench.port(0, 0).StartTx(0, 16);
  bench.Settle();
  for (uint8_t seed = 0; seed < 9; ++seed)
    bench.port(0, 0).Send(0, MakeFrame(traffic::kPort1Mac, 64, 0x0800, seed));
  bench.Settle();
  const std::vector<Received> got = bench.port(0, 1).Take(0);
  ASSERT_EQ(got.size(), 7u);
  // The seventh frame has seed 6, so the frames kept are the oldest ones, and seeds 7 and 8 are
  // the two dropped.
  EXPECT_EQ(got[6].bytes, MakeFrame(traffic::kPort1Mac, 64, 0x0800, 6));
  EXPECT_EQ(bench.port(0, 1).Read(kRxNoBuffers), 2u);
  EXPECT_EQ(bench.port(0, 1).Read(kRxMissed), 2u);
  bench.port(0, 0).Send(0, MakeFrame(traffic::kPort1Mac, 64, 0x0800, 9));
  bench.Settle();
  EXPECT_EQ(bench.port(0, 1).Take(0).size(), 1u);
}

// A frame is done 1 us plus its wire time after the tail write: 1,004 bytes
// with FCS, 20 of preamble and gap, at 10 Gb/s: 820 ns. The next frame on
// the port follows it on the wire.
TEST(T312RingTest, AFrameCompletesAfterOneMicrosecondAndItsWireTime) {
  Bench bench({}, 1);
  bench.card(0).Connect(0, bench.card(0), 1, {.delayNanoseconds = 500});
  PortDriver& sender = bench.port(0, 0);
  sender.StartTx(0);
  bench.port(0, 1).StartRx(0);
  bench.Settle();
  // Both frames are queued at time 0. The first is done at 1000 + 820 = 1820 ns, and the second
  // starts on the wire only then, so it is done at 1820 + 820 = 2640 ns.
  sender.Send(0, MakeFrame(traffic::kPort1Mac, 1000));
  sender.Send(0, MakeFrame(traffic::kPort1Mac, 1000, 0x0800, 2));
  // The wire time is 1024 bytes at 0.8 ns, or 819.2 ns, rounded up to 820. Stopping at 1819 ns and
  // then stepping by 1 pins the completion to the exact nanosecond.
  bench.Advance(1819);
  EXPECT_EQ(sender.TxDescriptor(0, 0)[3] & kTxDone, 0u);
  bench.Advance(1);
  EXPECT_EQ(sender.TxDescriptor(0, 0)[3] & kTxDone, kTxDone);
  EXPECT_EQ(sender.TxDescriptor(0, 1)[3] & kTxDone, 0u);
  EXPECT_EQ(sender.Read(TxQueueRegister(0, kRingHead)), 1u);
  // The sender's done bit does not wait for the cable. The frame reaches the other port at 1820 +
  // 500 = 2320 ns, and this step stops at 2319.
  bench.Advance(499);
  EXPECT_TRUE(bench.port(0, 1).Take(0).empty()) << "the cable's delay";
  bench.Advance(1);
  EXPECT_EQ(bench.port(0, 1).Take(0).size(), 1u);
  // From 2320 ns this reaches 2640 ns, when the second frame is done.
  bench.Advance(320);
  EXPECT_EQ(sender.TxDescriptor(0, 1)[3] & kTxDone, kTxDone) << "one wire time later";
}

TEST(T312RingTest, ShortFramesArePaddedAndLegacyDescriptorsInsertTheirVlanTag) {
  Bench bench({}, 1);
  bench.card(0).Plug(0);
  PortDriver& port = bench.port(0, 0);
  port.StartRx(0);
  port.StartTx(0);
  bench.Settle();
  const std::vector<uint8_t> frame = MakeFrame(traffic::kPort0Mac, 100);
  port.Send(0, frame, {.vlan = 0x2345});
  port.Send(0, MakeFrame(traffic::kPort0Mac, 40));
  // There is no Settle between the second send and this change, yet that frame is still expected
  // at 60 bytes: the setting in force when it was sent counts.
  port.Clear(kMacControl, kMacPadShortFrames);
  // The unpadded frame is below Ethernet's minimum of 64 bytes with FCS, so it reaches the ring
  // only while bad packets are stored.
  port.Set(kFilterControl, kStoreBadPackets);
  port.Send(0, MakeFrame(traffic::kPort0Mac, 40));
  bench.Settle();
  const std::vector<Received> got = port.Take(0);
  ASSERT_EQ(got.size(), 3u);
  std::vector<uint8_t> tagged = frame;
  const uint8_t tag[] = {0x81, 0x00, 0x23, 0x45};
  // The tag goes after the two 6-byte addresses, at offset 12: type 0x8100, then the tag value
  // 0x2345 in network byte order.
  tagged.insert(tagged.begin() + 12, std::begin(tag), std::end(tag));
  EXPECT_EQ(got[0].bytes, tagged);
  EXPECT_EQ(got[0].status & kRxVlanPresent, 0u) << "not stripped";
  EXPECT_EQ(got[1].bytes.size(), 60u);
  EXPECT_EQ(got[2].bytes.size(), 40u) << "padding was off";
  EXPECT_EQ(port.Read(kRxUndersize), 1u);
}

// What the engines cannot do stops that queue, logged, and nothing else;
// enabling the queue again starts it.
TEST(T312RingTest, ATailBeyondTheRingOrAnAddressOutsideRamStopsTheQueue) {
  const struct {
    std::string name;
    std::function<void(Bench&)> spoil;
    uint64_t tail;
    QueueStop reason;
  } cases[] = {
      {"transmit tail beyond the ring",
       [](Bench& bench) { bench.port(0, 0).Write(TxQueueRegister(0, kRingTail), 16); },
       TxQueueRegister(0, kRingTail), QueueStop::kTailBeyondRing},
      {"transmit ring outside RAM",
       [](Bench& bench) {
         // A high half of 0x40 puts the ring at 256 GiB or above, outside the simulated RAM. The
         // tail write after it makes the engine fetch from there.
         bench.port(0, 0).Write(TxQueueRegister(0, kRingBaseHigh), 0x40);
         bench.port(0, 0).Write(TxQueueRegister(0, kRingTail), 1);
       },
       TxQueueRegister(0, kRingTail), QueueStop::kDmaRefused},
      {"receive tail beyond the ring",
       [](Bench& bench) { bench.port(0, 0).Write(RxQueueRegister(0, kRingTail), 17); },
       RxQueueRegister(0, kRingTail), QueueStop::kTailBeyondRing},
      {"receive buffer size 0",
       [](Bench& bench) {
         // The queue is already running when its buffer size becomes 0, so the fault shows only
         // once a frame arrives; the plug brings the sent one back.
         bench.port(0, 0).Write(RxBufferControl(0), 0);
         bench.port(0, 0).Send(0, MakeFrame(traffic::kPort0Mac, 64));
       },
       RxQueueRegister(0, kRingTail), QueueStop::kNoBufferSize},
      {"no bus mastering",
       [](Bench& bench) {
         hwxsim::PciFunction& function = *bench.machine.FindFunction({0, 3, 0, 0});
         // Memory space stays enabled while bus mastering is cleared, so the tail register can
         // still be written but the descriptor fetch is refused.
         function.ConfigWrite(hwxsim::config::kCommand, 2, hwxsim::config::kCommandMemorySpace);
         bench.port(0, 0).Write(TxQueueRegister(0, kRingTail), 1);
       },
       TxQueueRegister(0, kRingTail), QueueStop::kDmaRefused},
  };
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    Bench bench({}, 1);
    bench.card(0).Plug(0);
    PortDriver& port = bench.port(0, 0);
    // Both rings have 16 descriptors with indices 0 to 15, which puts the tails of 16 and 17 in
    // the cases outside them.
    port.StartRx(0, 16);
    port.StartTx(0, 16);
    bench.Settle();
    fault.spoil(bench);
    bench.Settle();
    const std::vector<hwxsim::Operation> stops = bench.Log("queue-stop");
    // Exactly one stop is allowed, so a fault on one queue that also stopped the other would fail
    // here.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].address, fault.tail);
    EXPECT_EQ(stops[0].value, static_cast<uint64_t>(fault.reason));
    EXPECT_TRUE(stops[0].failed);
    // Swapping the register offsets turns the logged tail address into the head register of the
    // same queue, whichever direction it serves.
    EXPECT_EQ(port.Read(fault.tail - kRingTail + kRingHead), 0u) << "the head stays";
    EXPECT_TRUE(port.Take(0).empty());
  }
}

TEST(T312RingTest, AStoppedQueueStartsAgainWhenEnabledAgain) {
  Bench bench({}, 1);
  bench.card(0).Plug(0);
  PortDriver& port = bench.port(0, 0);
  port.StartRx(0);
  port.StartTx(0, 16);
  bench.Settle();
  port.Write(TxQueueRegister(0, kRingTail), 16);
  // Putting a valid tail back does not revive the queue, but it leaves the ring consistent for the
  // send that follows.
  port.Write(TxQueueRegister(0, kRingTail), 0);
  port.Send(0, MakeFrame(traffic::kPort0Mac, 64));
  bench.Settle();
  EXPECT_TRUE(port.Take(0).empty()) << "stopped";
  // The enable bit has to go off and on again. The frame queued while stopped then leaves without
  // a new tail write, so it is delayed, not lost.
  port.Clear(TxQueueRegister(0, kDescriptorControl), kQueueEnable);
  port.Set(TxQueueRegister(0, kDescriptorControl), kQueueEnable);
  bench.Settle();
  EXPECT_EQ(port.Take(0).size(), 1u);
}

// The port setting for the first generation's revision 0: descriptors in
// RAM are complemented, both ways.
TEST(T312RingTest, ComplementedDescriptorsAreReadAndWrittenComplemented) {
  hwxsim::T312Config config;
  config.descriptorRings = {{{.complemented = true}, {.complemented = true}}};
  Bench bench(config, 1);
  bench.card(0).Connect(0, bench.card(0), 1);
  // The driver must complement its descriptors just as the card does, or each side would misread
  // what the other wrote.
  for (uint8_t number = 0; number < kPorts; ++number) bench.port(0, number).SetComplemented(true);
  bench.port(0, 0).StartTx(0);
  bench.port(0, 1).StartRx(0);
  bench.Settle();
  const std::vector<uint8_t> frame = MakeFrame(traffic::kPort1Mac, 128);
  bench.port(0, 0).Send(0, frame);
  bench.Settle();
  EXPECT_EQ(bench.port(0, 0).TxDescriptor(0, 0)[3] & kTxDone, kTxDone);
  // The driver undoes the complement when it reads a descriptor, so the expected values are the
  // plain ones.
  const Descriptor written = bench.port(0, 1).RxDescriptor(0, 0);
  EXPECT_EQ(written[2], 128u);
  EXPECT_EQ(written[3], kRxDone | kRxEndOfPacket);
  const std::vector<Received> got = bench.port(0, 1).Take(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, frame);
}

}  // namespace
