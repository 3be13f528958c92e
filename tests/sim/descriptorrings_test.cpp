// The descriptor-ring engine through two test-only descriptor formats of
// different sizes and layouts: a packet gathered across descriptors (a
// context one among them) and written back with the head and its
// write-back, a frame spread over receive buffers, both wrapping past the
// ring's end; a full ring; the stops (a tail beyond the ring, no bus
// mastering, a buffer outside RAM, no buffer size) logged once and cleared by
// enabling the ring again; the fault knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hwxsim/descriptorrings.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "simtest.h"

// Named, so that its names stay apart from the folder's other files.
namespace ringtest {

using hwxsim::DescriptorRings;
using hwxsim::RingDescriptor;
using hwxsim::RingStop;

constexpr uint64_t kRam = 0x200000;
constexpr uint64_t kRamBytes = 0x10000;
constexpr uint64_t kRingAt = kRam;
constexpr uint64_t kHeadCopyAt = kRam + 0x800;
constexpr uint64_t kBuffersAt = kRam + 0x1000;
constexpr uint32_t kRingDescriptors = 8;
constexpr uint32_t kEnable = 0x4;

// Each ring's registers in a block of 0x40.
constexpr hwxsim::RingRegisters kOffsets{.baseLow = 0x00,
                                         .baseHigh = 0x04,
                                         .length = 0x08,
                                         .head = 0x10,
                                         .tail = 0x18,
                                         .control = 0x28,
                                         .enable = kEnable,
                                         .writeBackLow = 0x38,
                                         .writeBackHigh = 0x3C,
                                         .writeBackEnable = 0x1,
                                         .writeBackAddressBits = ~uint32_t{3}};
constexpr uint64_t Block(unsigned ring) { return 0x40 * uint64_t{ring}; }

// What the formats note of a packet and say of a received frame.
struct Packet {
  unsigned contexts = 0;
};
struct Received {
  uint16_t mark = 0;
};

// What a host writes and reads of a descriptor, in each test format.
struct HostSide {
  void (*post)(RingDescriptor& descriptor, uint64_t buffer, uint32_t length, bool endOfPacket,
               bool context);
  bool (*done)(const RingDescriptor& descriptor);
  uint32_t (*length)(const RingDescriptor& descriptor);
  bool (*last)(const RingDescriptor& descriptor);
  uint16_t (*mark)(const RingDescriptor& descriptor);
};

// Narrow: 8 bytes; dword 0 the buffer, dword 1 the length in bits 15-0,
// end of packet bit 16, context bit 17, done bit 31; a received frame's mark
// in bits 30-23 (8 bits of it).
namespace narrow {
constexpr uint32_t kEnd = 1u << 16;
constexpr uint32_t kContext = 1u << 17;
constexpr uint32_t kDone = 1u << 31;
hwxsim::TxFetch Fetch(const RingDescriptor& descriptor, Packet& packet) {
  const uint32_t word = descriptor.Dword(1);
  if ((word & kContext) != 0) {
    ++packet.contexts;
    return {.context = true};
  }
  return {
      .buffer = descriptor.Dword(0), .length = word & 0xFFFF, .endOfPacket = (word & kEnd) != 0};
}
void Sent(RingDescriptor& descriptor) { descriptor.SetDword(1, descriptor.Dword(1) | kDone); }
uint64_t Buffer(const RingDescriptor& handed) { return handed.Dword(0); }
void Written(RingDescriptor& descriptor, const hwxsim::RxBuffer& buffer, const Received& frame) {
  descriptor.SetDword(1, buffer.length | (buffer.last ? kEnd : 0) | kDone |
                             uint32_t{static_cast<uint8_t>(frame.mark)} << 23);
}
constexpr HostSide kHost{
    .post =
        [](RingDescriptor& descriptor, uint64_t buffer, uint32_t length, bool end, bool context) {
          descriptor.SetDword(0, static_cast<uint32_t>(buffer));
          descriptor.SetDword(1, length | (end ? kEnd : 0) | (context ? kContext : 0));
        },
    .done = [](const RingDescriptor& descriptor) { return (descriptor.Dword(1) & kDone) != 0; },
    .length = [](const RingDescriptor& descriptor) { return descriptor.Dword(1) & 0xFFFF; },
    .last = [](const RingDescriptor& descriptor) { return (descriptor.Dword(1) & kEnd) != 0; },
    .mark =
        [](const RingDescriptor& descriptor) {
          return static_cast<uint16_t>(descriptor.Dword(1) >> 23 & 0xFF);
        }};
}  // namespace narrow

// Wide: 16 bytes; qword 0 the buffer, dword 2 the length in bits 31-16, end
// of packet bit 0, context bit 1; dword 3 the done bit 0 and a received
// frame's mark in bits 31-16. A written-back descriptor loses its buffer.
namespace wide {
hwxsim::TxFetch Fetch(const RingDescriptor& descriptor, Packet& packet) {
  const uint32_t word = descriptor.Dword(2);
  if ((word & 2) != 0) {
    ++packet.contexts;
    return {.context = true};
  }
  return {.buffer = descriptor.Qword(0), .length = word >> 16, .endOfPacket = (word & 1) != 0};
}
void Sent(RingDescriptor& descriptor) { descriptor.SetDword(3, descriptor.Dword(3) | 1); }
uint64_t Buffer(const RingDescriptor& handed) { return handed.Qword(0); }
void Written(RingDescriptor& descriptor, const hwxsim::RxBuffer& buffer, const Received& frame) {
  descriptor = {};
  descriptor.SetDword(2, buffer.length << 16 | (buffer.last ? 1 : 0));
  descriptor.SetDword(3, 1 | uint32_t{frame.mark} << 16);
}
constexpr HostSide kHost{
    .post =
        [](RingDescriptor& descriptor, uint64_t buffer, uint32_t length, bool end, bool context) {
          descriptor.SetDword(0, static_cast<uint32_t>(buffer));
          descriptor.SetDword(1, static_cast<uint32_t>(buffer >> 32));
          descriptor.SetDword(2, length << 16 | (end ? 1 : 0) | (context ? 2 : 0));
        },
    .done = [](const RingDescriptor& descriptor) { return (descriptor.Dword(3) & 1) != 0; },
    .length = [](const RingDescriptor& descriptor) { return descriptor.Dword(2) >> 16; },
    .last = [](const RingDescriptor& descriptor) { return (descriptor.Dword(2) & 1) != 0; },
    .mark =
        [](const RingDescriptor& descriptor) {
          return static_cast<uint16_t>(descriptor.Dword(3) >> 16);
        }};
}  // namespace wide

struct Format {
  std::string name;
  uint32_t descriptorBytes;
  hwxsim::TxFormat<Packet> tx;
  hwxsim::RxFormat<Received> rx;
  HostSide host;
  uint16_t markMask;  // the bits of a mark the format keeps
};

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"narrow",
       8,
       {narrow::Fetch, narrow::Sent},
       {narrow::Buffer, narrow::Written},
       narrow::kHost,
       0xFF},
      {"wide", 16, {wide::Fetch, wide::Sent}, {wide::Buffer, wide::Written}, wide::kHost, 0xFFFF},
  };
  return formats;
}

// Two rings of one direction on function 0 of a card, ring 1's registers
// behind ring 0's, its descriptors in RAM at kRingAt.
class RingBench {
 public:
  RingBench(const Format& format, hwxsim::RingDirection direction) : format_(format) {
    ram_ = machine_.AddRam(kRam, kRamBytes);
    auto owned = std::make_unique<hwxsim::GenericModel>();
    model_ = owned.get();
    machine_.AddCard("nic0", simtest::Address(3, 0, 0), std::move(owned),
                     {simtest::NicFunction(0)});
    registers_.KeepUndefined(true);
    rings_ = std::make_unique<DescriptorRings>(
        *model_, 0, registers_,
        hwxsim::RingLayout{.direction = direction,
                           .rings = 2,
                           .block = Block,
                           .registers = kOffsets,
                           .descriptorBytes = format.descriptorBytes});
    rings_->Define({.started = [this](unsigned ring) { started_.push_back(ring); },
                    .tailWritten = [this](unsigned ring) { tails_.push_back(ring); }});
    Write(kOffsets.baseLow, static_cast<uint32_t>(kRingAt));
    Write(kOffsets.length, kRingDescriptors * format.descriptorBytes);
    Write(kOffsets.control, kEnable);
  }

  void Write(uint64_t offset, uint32_t value) { registers_.Write(Block(0) + offset, 4, value); }
  uint32_t Read(uint64_t offset) { return registers_.Peek(Block(0) + offset); }
  // Descriptor index of ring 0 as the host sees it in RAM.
  std::span<uint8_t> Slot(uint32_t index) {
    return ram_.subspan(kRingAt - kRam + uint64_t{index} * format_.descriptorBytes,
                        format_.descriptorBytes);
  }
  RingDescriptor Load(uint32_t index) {
    RingDescriptor descriptor;
    std::ranges::copy(Slot(index), descriptor.bytes.begin());
    return descriptor;
  }
  void Post(uint32_t index, uint64_t buffer, uint32_t length, bool end, bool context = false) {
    RingDescriptor descriptor;
    format_.host.post(descriptor, buffer, length, end, context);
    std::ranges::copy(std::span(descriptor.bytes).first(format_.descriptorBytes),
                      Slot(index).begin());
  }
  std::span<uint8_t> Bytes(uint64_t physical, size_t length) {
    return ram_.subspan(physical - kRam, length);
  }
  std::vector<hwxsim::Operation> Stops() { return machine_.log().Select("queue-stop"); }
  void SetBusMaster(bool on) {
    model_->card().function(0)->ConfigWrite(
        hwxsim::config::kCommand, 2,
        hwxsim::config::kCommandMemorySpace | (on ? hwxsim::config::kCommandBusMaster : 0));
  }

  DescriptorRings& rings() { return *rings_; }
  const Format& format() const { return format_; }
  const std::vector<unsigned>& started() const { return started_; }
  const std::vector<unsigned>& tails() const { return tails_; }

 private:
  const Format& format_;
  hwxsim::Machine machine_;
  std::span<uint8_t> ram_;
  hwxsim::GenericModel* model_ = nullptr;
  hwxsim::RegisterFile registers_;
  std::unique_ptr<DescriptorRings> rings_;
  std::vector<unsigned> started_;
  std::vector<unsigned> tails_;
};

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A packet of a context descriptor and two data descriptors starting at
// index 6 of a ring of 8 wraps to index 0; the next packet is not whole yet.
TEST(DescriptorRingTest, TransmitGathersAPacketAcrossTheRingsEndAndWritesItBack) {
  for (const Format& format : Formats()) {
    SCOPED_TRACE(format.name);
    RingBench bench(format, hwxsim::RingDirection::kTransmit);
    const std::vector<uint8_t> first = Pattern(100, 1);
    const std::vector<uint8_t> second = Pattern(60, 2);
    std::ranges::copy(first, bench.Bytes(kBuffersAt, 100).begin());
    std::ranges::copy(second, bench.Bytes(kBuffersAt + 0x400, 60).begin());
    bench.Write(kOffsets.head, 6);
    bench.Post(6, 0, 0, false, true);
    bench.Post(7, kBuffersAt, 100, false);
    bench.Post(0, kBuffersAt + 0x400, 60, true);
    bench.Post(1, kBuffersAt, 10, false);  // a packet whose end is not posted
    bench.Write(kOffsets.writeBackLow, static_cast<uint32_t>(kHeadCopyAt) | 1);
    bench.Write(kOffsets.tail, 2);
    EXPECT_EQ(bench.tails(), std::vector<unsigned>{0}) << "the model decides when to send";

    Packet packet;
    std::vector<uint8_t> bytes;
    hwxsim::TxDescriptors descriptors;
    ASSERT_TRUE(bench.rings().NextPacket(0, format.tx, packet, bytes, descriptors));
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(packet.contexts, 1u);
    EXPECT_EQ(descriptors.data, (std::vector<uint32_t>{7, 0}));
    EXPECT_EQ(descriptors.end, 1u);
    EXPECT_EQ(bench.Read(kOffsets.head), 6u) << "the head waits for the packet to go";

    Packet unfinished;
    std::vector<uint8_t> more;
    hwxsim::TxDescriptors moreDescriptors;
    EXPECT_FALSE(bench.rings().NextPacket(0, format.tx, unfinished, more, moreDescriptors));

    bench.rings().Sent(0, format.tx, descriptors);
    EXPECT_EQ(bench.Read(kOffsets.head), 1u);
    EXPECT_EQ(bench.Bytes(kHeadCopyAt, 4)[0], 1u) << "head write-back";
    EXPECT_FALSE(format.host.done(bench.Load(6))) << "a context descriptor is not written back";
    EXPECT_TRUE(format.host.done(bench.Load(7)));
    EXPECT_TRUE(format.host.done(bench.Load(0)));
    EXPECT_FALSE(format.host.done(bench.Load(1)));
    EXPECT_TRUE(bench.Stops().empty());
  }
}

// A frame of 2,500 bytes in 1 KiB buffers takes three descriptors from
// index 7 of 8 on, wrapping; with only two free it is not taken at all.
TEST(DescriptorRingTest, ReceiveSpreadsAFrameOverBuffersAcrossTheRingsEnd) {
  for (const Format& format : Formats()) {
    SCOPED_TRACE(format.name);
    RingBench bench(format, hwxsim::RingDirection::kReceive);
    for (uint32_t index = 0; index < kRingDescriptors; ++index)
      bench.Post(index, kBuffersAt + 0x400 * uint64_t{index}, 0, false);
    bench.Write(kOffsets.head, 7);
    bench.Write(kOffsets.tail, 1);
    const std::vector<uint8_t> frame = Pattern(2500, 9);
    const Received mark{.mark = 0x1234};
    EXPECT_FALSE(bench.rings().Receive(0, frame, 1024, format.rx, mark)) << "two free";
    EXPECT_EQ(bench.Read(kOffsets.head), 7u);
    EXPECT_EQ(format.host.length(bench.Load(7)), 0u) << "nothing written";

    bench.Write(kOffsets.tail, 2);
    ASSERT_TRUE(bench.rings().Receive(0, frame, 1024, format.rx, mark));
    EXPECT_EQ(bench.Read(kOffsets.head), 2u);
    const struct {
      uint32_t index;
      uint32_t length;
      bool last;
    } parts[] = {{7, 1024, false}, {0, 1024, false}, {1, 452, true}};
    size_t offset = 0;
    for (const auto& part : parts) {
      const RingDescriptor written = bench.Load(part.index);
      EXPECT_EQ(format.host.length(written), part.length) << part.index;
      EXPECT_EQ(format.host.last(written), part.last) << part.index;
      EXPECT_EQ(format.host.mark(written), mark.mark & format.markMask) << part.index;
      const std::span<uint8_t> buffer =
          bench.Bytes(kBuffersAt + 0x400 * uint64_t{part.index}, part.length);
      EXPECT_TRUE(
          std::equal(buffer.begin(), buffer.end(), frame.begin() + static_cast<ptrdiff_t>(offset)))
          << part.index;
      offset += part.length;
    }
    EXPECT_TRUE(bench.Stops().empty());
  }
}

// What cannot be done stops the ring once, logged with the tail register and
// the reason; a stopped ring does nothing more until its enable bit rises.
TEST(DescriptorRingTest, ARingThatCannotGoOnStopsUntilEnabledAgain) {
  const struct {
    std::string name;
    hwxsim::RingDirection direction;
    void (*spoil)(RingBench& bench);
    size_t bufferBytes;
    RingStop reason;
  } cases[] = {
      {"transmit tail beyond the ring", hwxsim::RingDirection::kTransmit,
       [](RingBench& bench) { bench.Write(kOffsets.tail, kRingDescriptors); }, 1024,
       RingStop::kTailBeyondRing},
      {"transmit without bus mastering", hwxsim::RingDirection::kTransmit,
       [](RingBench& bench) { bench.SetBusMaster(false); }, 1024, RingStop::kDmaRefused},
      {"transmit buffer outside RAM", hwxsim::RingDirection::kTransmit,
       [](RingBench& bench) { bench.Post(0, kRam + kRamBytes, 64, true); }, 1024,
       RingStop::kDmaRefused},
      {"receive tail beyond the ring", hwxsim::RingDirection::kReceive,
       [](RingBench& bench) { bench.Write(kOffsets.tail, kRingDescriptors); }, 1024,
       RingStop::kTailBeyondRing},
      {"receive without bus mastering", hwxsim::RingDirection::kReceive,
       [](RingBench& bench) { bench.SetBusMaster(false); }, 1024, RingStop::kDmaRefused},
      {"receive buffer outside RAM", hwxsim::RingDirection::kReceive,
       [](RingBench& bench) { bench.Post(0, kRam + kRamBytes - 8, 0, false); }, 1024,
       RingStop::kDmaRefused},
      {"receive buffers of 0 bytes", hwxsim::RingDirection::kReceive, [](RingBench&) {}, 0,
       RingStop::kNoBufferSize},
  };
  const Format& format = Formats().front();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RingBench bench(format, c.direction);
    bench.Post(0, kBuffersAt, 64, true);
    bench.Post(1, kBuffersAt + 0x400, 64, true);
    const bool transmit = c.direction == hwxsim::RingDirection::kTransmit;
    if (!transmit) bench.Write(kOffsets.tail, 2);
    c.spoil(bench);
    if (transmit && bench.Read(kOffsets.tail) == 0) bench.Write(kOffsets.tail, 1);
    const std::vector<uint8_t> frame = Pattern(64, 3);
    Packet packet;
    std::vector<uint8_t> bytes;
    hwxsim::TxDescriptors descriptors;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (transmit)
        EXPECT_FALSE(bench.rings().NextPacket(0, format.tx, packet, bytes, descriptors));
      else
        EXPECT_FALSE(bench.rings().Receive(0, frame, c.bufferBytes, format.rx, Received{}));
    }
    const std::vector<hwxsim::Operation> stops = bench.Stops();
    ASSERT_EQ(stops.size(), 1u) << "a stopped ring stays quiet";
    EXPECT_EQ(stops[0].address, Block(0) + kOffsets.tail);
    EXPECT_EQ(stops[0].value, static_cast<uint64_t>(c.reason));
    EXPECT_EQ(stops[0].function, 0);
    EXPECT_TRUE(stops[0].failed);
    EXPECT_FALSE(bench.rings().Running(0));
    EXPECT_EQ(bench.Read(kOffsets.head), 0u) << "the head stays";

    bench.Write(kOffsets.control, 0);
    bench.Write(kOffsets.control, kEnable);
    EXPECT_TRUE(bench.rings().Running(0));
    EXPECT_EQ(bench.started(), (std::vector<unsigned>{0, 0})) << "at setup, and now";
  }
}

// A head write moves the transmit fetch point: descriptors before it are
// never read; a device reset brings the fetch point back to 0.
TEST(DescriptorRingTest, AHeadWriteMovesTheFetchPointAndAResetClearsIt) {
  const Format& format = Formats().back();
  RingBench bench(format, hwxsim::RingDirection::kTransmit);
  bench.Post(0, kRam + kRamBytes, 64, true);  // would stop the ring if read
  bench.Post(1, kBuffersAt, 64, true);
  bench.Write(kOffsets.head, 1);
  bench.Write(kOffsets.tail, 2);
  Packet packet;
  std::vector<uint8_t> bytes;
  hwxsim::TxDescriptors descriptors;
  ASSERT_TRUE(bench.rings().NextPacket(0, format.tx, packet, bytes, descriptors));
  EXPECT_EQ(descriptors.data, std::vector<uint32_t>{1});
  bench.rings().Reset();
  bytes.clear();
  descriptors = {};
  EXPECT_FALSE(bench.rings().NextPacket(0, format.tx, packet, bytes, descriptors));
  EXPECT_EQ(bench.Stops().size(), 1u) << "index 0 read again after the reset";
}

// Complemented descriptors are read and written inverted; the flip knob
// changes the last written-back descriptor of a frame only.
TEST(DescriptorRingTest, FaultKnobsChangeDescriptorsInRam) {
  const Format& format = Formats().back();
  RingBench bench(format, hwxsim::RingDirection::kReceive);
  bench.rings().faults() = {.complemented = true, .flipDword = 3, .flipMask = 0x80000000};
  for (uint32_t index = 0; index < 2; ++index) {
    bench.Post(index, kBuffersAt + 0x400 * uint64_t{index}, 0, false);
    for (uint8_t& byte : bench.Slot(index)) byte = static_cast<uint8_t>(~byte);
  }
  bench.Write(kOffsets.tail, 3);
  const std::vector<uint8_t> frame = Pattern(1500, 5);
  ASSERT_TRUE(bench.rings().Receive(0, frame, 1024, format.rx, Received{.mark = 0x11}));
  EXPECT_TRUE(
      std::equal(frame.begin() + 1024, frame.end(), bench.Bytes(kBuffersAt + 0x400, 476).begin()))
      << "the second buffer came from the inverted descriptor";
  for (uint8_t& byte : bench.Slot(0)) byte = static_cast<uint8_t>(~byte);
  for (uint8_t& byte : bench.Slot(1)) byte = static_cast<uint8_t>(~byte);
  EXPECT_EQ(format.host.mark(bench.Load(0)), 0x11u) << "not the last";
  EXPECT_EQ(format.host.mark(bench.Load(1)), 0x11u ^ 0x8000u) << "the last";
  EXPECT_EQ(format.host.length(bench.Load(1)), 476u);
}

}  // namespace ringtest
