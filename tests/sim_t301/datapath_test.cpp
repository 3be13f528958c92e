// The simulated T301's data path: its rings driven from RAM as the family's
// code drives them, where a frame goes (MAC loopback, a cable, the far end),
// the packet buffer behind the FIFO windows, the statistics, the interrupt
// causes and the registers that keep only their writable bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/t301.h"

namespace sim_t301_datapath {

using hwxsim::T301Model;
using namespace hwxsim::t301;

// Offsets from kRam leave room for eight entries each: the rings take 8 * 16 = 0x80 bytes, the
// transmit buffers end at 0x10000 + 8 * 0x4000 = 0x30000, below the receive buffers, and those end
// at 0x120000. A larger descriptor count or buffer size must still fit these gaps and the RAM a
// test adds.
constexpr uint64_t kRam = 0x10000000;
constexpr uint64_t kTxRing = kRam;
constexpr uint64_t kRxRing = kRam + 0x1000;
constexpr uint64_t kTxBuffers = kRam + 0x10000;
constexpr uint64_t kRxBuffers = kRam + 0x100000;
constexpr uint32_t kDescriptors = 8;
constexpr uint64_t kBufferBytes = 0x4000;
constexpr uint64_t kMillisecond = 1000000;

// A frame to the card's own address with a payload that differs by byte.
std::vector<uint8_t> Frame(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> frame(bytes);
  const uint8_t header[14] = {0x02, 0x1F, 0x3A, 0x01, 0x00, 0x00, 0x02, 0, 0, 0, 0, seed, 0x08, 0};
  std::memcpy(frame.data(), header, sizeof header);
  for (size_t i = sizeof header; i < bytes; ++i) frame[i] = static_cast<uint8_t>(seed + i * 7);
  return frame;
}

// A card whose rings the test programs in RAM, as the family's start does.
class Port {
 public:
  // Only binds the references. The RAM view stays empty until Start, so the methods that touch
  // rings or buffers need Start first.
  Port(hwxsim::Machine& machine, hwxsim::Card& card)
      : machine_(machine), card_(card), model_(card.model<T301Model>()) {}

  // Calls the model's handler for BAR 0 directly with a 4-byte access. Reads can have side
  // effects: the interrupt cause and the statistics are cleared by them.
  uint32_t Read(uint64_t offset) { return model_.HandleRead(*card_.function(0), 0, offset, 4); }
  void Write(uint64_t offset, uint32_t value) {
    model_.HandleWrite(*card_.function(0), 0, offset, 4, value);
  }
  // Takes an address as the constants give it, without the card's own offset, because ram_ already
  // begins at that offset.
  uint32_t Dword(uint64_t physical) {
    uint32_t value = 0;
    std::memcpy(&value, ram_.data() + (physical - kRam), 4);
    return value;
  }
  void SetDword(uint64_t physical, uint32_t value) {
    std::memcpy(ram_.data() + (physical - kRam), &value, 4);
  }
  uint8_t* Bytes(uint64_t physical) { return ram_.data() + (physical - kRam); }

  // Both rings of 8 descriptors, the receive ring handed whole but one, both
  // units on.
  void Start(std::span<uint8_t> ram, uint64_t offset = 0) {
    // The same offset moves both views: ram_ starts there for the test's accesses, and At adds it
    // to each address the card is given. With offset 0x400000 the card gets 0x10400000 for the
    // transmit ring, while Dword(kTxRing) still reads the first bytes of ram_. The span passed in
    // must therefore begin at kRam.
    ram_ = ram.subspan(offset);
    base_ = offset;
    Write(0x608, static_cast<uint32_t>(At(kTxRing)));
    Write(0x610, kDescriptors * 16);
    for (uint32_t i = 0; i < kDescriptors; ++i) {
      SetDword(kRxRing + 16 * i, static_cast<uint32_t>(At(kRxBuffers) + i * kBufferBytes));
      // Length and status start at zero, so a nonzero value later shows that the card wrote the
      // descriptor back.
      SetDword(kRxRing + 16 * i + 8, 0);
      SetDword(kRxRing + 16 * i + 12, 0);
    }
    Write(0x118, static_cast<uint32_t>(At(kRxRing)));
    Write(0x120, kDescriptors * 16);
    // The tail is the first descriptor not handed over: 7 gives the card descriptors 0 to 6. A
    // tail equal to the head means none are free, which is why one of the eight is held back.
    Write(0x130, kDescriptors - 1);
    // The units are enabled last, once both rings are described.
    Write(kTxControl, kUnitEnable);
    Write(kRxControl, kUnitEnable);
  }
  // The frame in pieces of the given sizes, the last one ending the packet.
  void Send(const std::vector<uint8_t>& frame, std::vector<size_t> pieces) {
    size_t at = 0;
    for (size_t n = 0; n < pieces.size(); ++n) {
      // next_ carries over between calls, so each packet starts where the last one ended and wraps
      // from 7 to 0. Nothing here waits for a descriptor to be done, so callers must not queue
      // more than the ring holds, and each piece must fit one 0x4000-byte buffer.
      const uint64_t descriptor = kTxRing + 16 * next_;
      const uint64_t buffer = kTxBuffers + next_ * kBufferBytes;
      std::memcpy(Bytes(buffer), frame.data() + at, pieces[n]);
      at += pieces[n];
      SetDword(descriptor, static_cast<uint32_t>(At(buffer)));
      SetDword(descriptor + 4, 0);
      // The length sits in the low bits, and 0x01000000 is added only for the last piece. Pieces
      // of 100 and 200 give 0x08100064 and 0x091000C8.
      SetDword(descriptor + 8,
               static_cast<uint32_t>(pieces[n]) | (n + 1 == pieces.size() ? 0x09100000 : 0x08100000));
      // Clearing the status means a done bit seen later was set by the card.
      SetDword(descriptor + 12, 0);
      next_ = (next_ + 1) % kDescriptors;
    }
    // The tail moves once, after all pieces are written, so the card never sees a packet with its
    // end still unwritten.
    Write(0x620, next_);
  }
  // Time is virtual: wire time passes only when the clock is advanced, so a sent frame completes
  // here and not in Send.
  void Wait(uint64_t nanoseconds = kMillisecond) { machine_.clock().Advance(nanoseconds); }
  // Descriptor n's dword d of the receive ring.
  uint32_t Rx(uint32_t n, uint32_t d) { return Dword(kRxRing + 16 * n + 4 * d); }
  // Takes the length from the low 16 bits of dword 2 and copies that one buffer. An unwritten
  // descriptor gives an empty vector, because Start cleared its length.
  std::vector<uint8_t> RxBytes(uint32_t n) {
    const uint8_t* at = Bytes(kRxBuffers + n * kBufferBytes);
    return {at, at + (Rx(n, 2) & 0xFFFF)};
  }
  // The register a 64-bit statistic shows, low half first.
  uint64_t Statistic(uint64_t low, bool pair = true) {
    // A statement of its own fixes the low half as the first read; within one expression the order
    // of the two reads would be unspecified. Pass pair = false for a counter that has a single
    // 32-bit register.
    const uint64_t value = Read(low);
    return pair ? value | uint64_t{Read(low + 4)} << 32 : value;
  }
  // Both registers are needed, since either bit alone does not loop a frame back.
  void MacLoopback() {
    Write(kCtrl0, kCtrl0MacLoopback);
    Write(kLoopbackControl, kLoopbackControlMac);
  }
  T301Model& model() { return model_; }

 private:
  uint64_t At(uint64_t physical) const { return physical + base_; }

  hwxsim::Machine& machine_;
  hwxsim::Card& card_;
  T301Model& model_;
  std::span<uint8_t> ram_;
  uint64_t base_ = 0;
  // Index of the next transmit descriptor to fill, which is also the tail value Send writes.
  uint32_t next_ = 0;
};

// The member order matters: the machine must exist before the card is added to it, and the card
// before the port refers to it. The 4 MB of RAM covers every ring and buffer at offset 0.
struct OneCard {
  OneCard() : card(hwxsim::AddT301Card(machine, "opt0", {.bus = 8})), port(machine, card) {
    port.Start(machine.AddRam(kRam, 4 << 20));
  }
  hwxsim::Machine machine;
  hwxsim::Card& card;
  Port port;
};

TEST(T301DataPath, MacLoopbackReturnsAGatheredFrameToTheReceiveRing) {
  OneCard nic;
  Port& port = nic.port;
  port.MacLoopback();
  const std::vector<uint8_t> frame = Frame(300, 5);
  // Two pieces take transmit descriptors 0 and 1 but arrive as one 300-byte frame in receive
  // descriptor 0, so the transmit head ends at 2 and the receive head at 1.
  port.Send(frame, {100, 200});
  EXPECT_EQ(port.Dword(kTxRing + 12) & kDescriptorDone, 0u) << "not before its wire time";
  port.Wait();
  EXPECT_EQ(port.Dword(kTxRing + 12) & 0xFF, kDescriptorDone);
  EXPECT_EQ(port.Dword(kTxRing + 16 + 12) & 0xFF, kDescriptorDone);
  EXPECT_EQ(port.Read(0x618), 2u) << "the head past the packet";
  EXPECT_EQ(port.Rx(0, 3) & 0xFF, kDescriptorDone | kRxEndOfPacket);
  EXPECT_EQ(port.RxBytes(0), frame);
  EXPECT_EQ(port.Read(0x128), 1u);

  // The packet buffer kept it in both parts.
  port.Write(kFifoRxPage, 0);
  port.Write(kFifoTxPage, 0);
  // 75 dwords of 4 bytes cover the whole 300-byte frame.
  for (uint32_t dword = 0; dword < 75; ++dword) {
    uint32_t expected = 0;
    std::memcpy(&expected, frame.data() + 4 * dword, 4);
    EXPECT_EQ(port.Read(kFifoRxWindow + 4 * dword), expected) << dword;
    EXPECT_EQ(port.Read(kFifoTxWindow + 4 * dword), expected) << dword;
  }

  // Counted once, frames and octets with the FCS, then cleared by the read.
  for (int read = 0; read < 2; ++read) {
    // The first pass expects one frame of 300 + 4 = 304 octets, the second zeros, because the
    // first pass's reads cleared the counters.
    const uint64_t frames = read == 0 ? 1 : 0;
    EXPECT_EQ(port.Statistic(kStatTotalRx), frames);
    EXPECT_EQ(port.Statistic(kStatGoodRx), frames);
    EXPECT_EQ(port.Statistic(kStatRxOctets), frames * 304);
    EXPECT_EQ(port.Statistic(kStatTx), frames);
    EXPECT_EQ(port.Statistic(kStatTxOctets), frames * 304);
    EXPECT_EQ(port.Statistic(kStatMissed, false), 0u);
  }
}

TEST(T301DataPath, AFrameLoopsBackOnlyWithBothBitsElseLeavesByTheCable) {
  struct Case {
    uint32_t ctrl0;
    uint32_t loopbackControl;
    bool plug;
    bool received;
  };
  const Case cases[] = {
      {kCtrl0MacLoopback, kLoopbackControlMac, false, true},
      {kCtrl0MacLoopback, 0, false, false},
      {0, kLoopbackControlMac, false, false},
      {0, 0, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.ctrl0) + " " + std::to_string(test.loopbackControl));
    OneCard nic;
    if (test.plug) {
      // The link needs time after plugging, hence the wait before sending.
      hwxsim::Plug(nic.port.model().endpoint(), nic.machine.clock());
      nic.port.Wait();
    }
    nic.port.Write(kCtrl0, test.ctrl0);
    nic.port.Write(kLoopbackControl, test.loopbackControl);
    nic.port.Send(Frame(64, 1), {64});
    nic.port.Wait();
    // The frame counts as sent in all four rows, even where it reaches no receiver.
    EXPECT_EQ(nic.port.Statistic(kStatTx), 1u);
    EXPECT_EQ(nic.port.Statistic(kStatGoodRx), test.received ? 1u : 0u);
  }
}

TEST(T301DataPath, AFrameWithoutAFreeDescriptorIsMissed) {
  OneCard nic;
  Port& port = nic.port;
  port.MacLoopback();
  // With the head at 0, a tail of 2 hands over descriptors 0 and 1, so the third frame finds none:
  // 2 good + 1 missed = 3 in total.
  port.Write(0x130, 2);  // two descriptors handed
  for (uint8_t n = 0; n < 3; ++n) port.Send(Frame(64, n), {64});
  port.Wait();
  EXPECT_EQ(port.Statistic(kStatGoodRx), 2u);
  EXPECT_EQ(port.Statistic(kStatMissed, false), 1u);
  EXPECT_EQ(port.Statistic(kStatTotalRx), 3u);
  EXPECT_EQ(port.Rx(2, 3), 0u) << "nothing written where nothing was handed";
}

TEST(T301DataPath, CabledCardsOfAMachineFileExchangeFramesWithTheirFaults) {
  std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(R"({
    "ram": [{"address": "0x10000000", "size": "0x800000"}],
    "cards": [{"name": "opt0", "model": "t301", "location": "0000:08:00",
               "faults": [{"fault": "tx_never_done"}]},
              {"name": "opt1", "model": "t301", "location": "0000:09:00",
               "faults": [{"fault": "drop_frames", "nth": 2},
                          {"fault": "cause_bit_silent", "bit": 3}]}],
    "cables": [{"ends": ["opt0.0", "opt1.0"], "delay": 100}]})",
                                                                 "cabled.json");
  // One 8 MB block serves both cards, each using its own 4 MB half with the same layout.
  const std::span<uint8_t> ram = machine->memory().RamAt(kRam, 0x800000);
  Port sender(*machine, *machine->FindCard("opt0"));
  Port receiver(*machine, *machine->FindCard("opt1"));
  sender.Start(ram);
  receiver.Start(ram, 0x400000);
  sender.Wait();
  ASSERT_EQ(sender.Read(kStatus) & kStatusLinkUp, kStatusLinkUp);
  ASSERT_EQ(receiver.Read(kStatus) & kStatusLinkUp, kStatusLinkUp);

  const std::vector<uint8_t> first = Frame(128, 1);
  sender.Send(first, {128});
  sender.Send(Frame(128, 2), {128});
  sender.Send(Frame(128, 3), {128});
  sender.Wait();
  EXPECT_EQ(sender.Statistic(kStatTx), 3u);
  // Send left this dword at zero and the fault keeps it so, although the counter shows that all
  // three frames went out.
  EXPECT_EQ(sender.Dword(kTxRing + 12), 0u) << "never done";
  EXPECT_EQ(receiver.RxBytes(0), first);
  // A dropped frame uses up no receive descriptor, so the third frame lands in descriptor 1.
  EXPECT_EQ(receiver.RxBytes(1), Frame(128, 3)) << "the second was dropped";
  EXPECT_EQ(receiver.Statistic(kStatGoodRx), 2u);

  // Discards causes left from the traffic and the link coming up. Of the 0xF set next, bit 3 is
  // silent, which leaves 0x7.
  receiver.Read(kInterruptCause);
  receiver.Write(kInterruptCauseSet, 0xF);
  EXPECT_EQ(receiver.Read(kInterruptCause), 0x7u);

  // Pulled, the link goes down at both ends.
  hwxsim::PullCable(receiver.model().endpoint());
  EXPECT_EQ(sender.Read(kStatus) & kStatusLinkUp, 0u);
  EXPECT_EQ(receiver.Read(kStatus) & kStatusLinkUp, 0u);
}

TEST(T301Interrupts, CauseSetRaisesCausesButASilentBit) {
  OneCard nic;
  Port& port = nic.port;
  port.Read(kInterruptCause);
  port.Write(kInterruptCauseSet, 0x81);
  EXPECT_EQ(port.Read(kInterruptCause), 0x81u);
  EXPECT_EQ(port.Read(kInterruptCause), 0u) << "cleared by the read";
  // 0x81 is bits 7 and 0; with bit 7 silent only 0x1 remains.
  nic.port.model().SetSilentCause(7);
  port.Write(kInterruptCauseSet, 0x81);
  EXPECT_EQ(port.Read(kInterruptCause), 0x1u) << "the silent bit";
}

TEST(T301Registers, TheRingAndMatrixRegistersKeepTheirWritableBits) {
  OneCard nic;
  struct Case {
    uint64_t offset;
    uint32_t bits;
  };
  const Case cases[] = {{0x118, 0xFFFFFFF0}, {0x120, 0x000FFF80}, {0x128, 0xFFFF},
                        {0x108, 0x8000FFF8}, {0x110, 0xFFF8},     {0x610, 0x000FFF80},
                        {0x628, 0xFFFF},     {0x640, 0xFFFF},     {0x200, 0xFFFFFFFF}};
  // Writing all ones shows which bits each register holds. The ring lengths keep 0x000FFF80, so
  // they count in steps of 128 bytes, which is exactly the eight 16-byte descriptors used above.
  for (const Case& test : cases) {
    nic.port.Write(test.offset, 0xFFFFFFFF);
    EXPECT_EQ(nic.port.Read(test.offset), test.bits) << std::hex << test.offset;
  }
}

}  // namespace sim_t301_datapath
