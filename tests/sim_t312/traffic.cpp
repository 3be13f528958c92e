/*
 * Plays the host side of a simulated network card: lays out descriptor rings and packet buffers in
 * test RAM, programs the card through BAR 0 and collects the frames it delivers. Bench builds the
 * machine, its cards and one PortDriver per port, all drawing on a single Ram. A queue needs
 * StartTx or StartRx first, because those create the ring that Send, Take and the descriptor
 * getters use. Send fills buffers and descriptors and then moves the tail; simulated time must
 * advance before Take can find a frame.
 */
#include "traffic.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hwxsim/pci.h"

namespace traffic {

using namespace hwxsim::t312;

namespace {

constexpr uint32_t kLegacyCommand = 0x0A000000;  // report status, insert FCS
constexpr uint32_t kAdvancedCommand = 0x2A300000;
// Size of each transmit buffer, and also the basis of the frame limit in SetDefaults, so the two
// change together.
constexpr uint32_t kBufferBytes = 0x4000;

uint32_t Complemented(uint32_t value, bool complemented) { return complemented ? ~value : value; }

}  // namespace

// Needs bytes >= 14, since the two addresses and the type are written whatever the size.
std::vector<uint8_t> MakeFrame(std::array<uint8_t, 6> destination, size_t bytes, uint16_t type,
                               uint8_t seed) {
  std::vector<uint8_t> frame(bytes);
  std::copy(destination.begin(), destination.end(), frame.begin());
  const std::array<uint8_t, 6> source = {0x02, 0x00, 0x00, 0x00, 0x00, seed};
  std::copy(source.begin(), source.end(), frame.begin() + 6);
  frame[12] = static_cast<uint8_t>(type >> 8);
  frame[13] = static_cast<uint8_t>(type);
  // The index >> 8 term breaks the 256-byte period of index * 7: with seed 1, byte 14 is 129 but
  // byte 270 is 130, so data shifted by 256 bytes still shows.
  for (size_t index = 14; index < bytes; ++index)
    frame[index] = static_cast<uint8_t>(seed * 31 + index * 7 + (index >> 8));
  return frame;
}

uint64_t Ram::Allocate(size_t bytes) {
  const uint64_t block = next_;
  // Sizes round up to whole pages: 16 bytes take 0x1000, 0x4000 stays 0x4000. Blocks are not given
  // back, so starting a queue again uses up fresh RAM.
  next_ += (bytes + 0xFFF) & ~size_t{0xFFF};
  if (next_ > kRamBase + kRamBytes) throw std::length_error("test RAM exhausted");
  return block;
}

uint32_t Ram::Dword(uint64_t physical) {
  uint32_t value = 0;
  std::memcpy(&value, At(physical), 4);
  return value;
}

void Ram::SetDword(uint64_t physical, uint32_t value) { std::memcpy(At(physical), &value, 4); }

PortDriver::PortDriver(hwxsim::Machine& machine, hwxsim::PciFunction& function, Ram& ram)
    : machine_(&machine), function_(&function), ram_(&ram) {}

uint32_t PortDriver::Read(uint64_t offset) const {
  // The BAR address is looked up at each access, so nothing here goes stale if the BAR moves.
  return machine_->memory().PhysicalRead(function_->BarAddress(0) + offset, 4);
}

void PortDriver::Write(uint64_t offset, uint32_t value) const {
  machine_->memory().PhysicalWrite(function_->BarAddress(0) + offset, 4, value);
}

// Applies the same complement as Store, so choose it with SetComplemented before starting a ring:
// a zero descriptor stored plain would load as all ones and look finished to Take.
Descriptor PortDriver::Load(uint64_t address) {
  Descriptor descriptor;
  for (unsigned dword = 0; dword < 4; ++dword)
    descriptor[dword] = Complemented(ram_->Dword(address + 4 * dword), complemented_);
  return descriptor;
}

void PortDriver::Store(uint64_t address, const Descriptor& descriptor) {
  for (unsigned dword = 0; dword < 4; ++dword)
    ram_->SetDword(address + 4 * dword, Complemented(descriptor[dword], complemented_));
}

void PortDriver::StartTx(unsigned queue, uint32_t count) {
  Ring ring{.base = ram_->Allocate(count * kDescriptorBytes), .count = count};
  for (uint32_t index = 0; index < count; ++index) {
    ring.buffers.push_back(ram_->Allocate(kBufferBytes));
    Store(ring.base + index * kDescriptorBytes, {});
  }
  Write(TxQueueRegister(queue, kRingBaseLow), static_cast<uint32_t>(ring.base));
  Write(TxQueueRegister(queue, kRingBaseHigh), static_cast<uint32_t>(ring.base >> 32));
  Write(TxQueueRegister(queue, kRingLength), count * kDescriptorBytes);
  // Head and tail both 0 mean an empty ring, matching next = 0 in the new Ring.
  Write(TxQueueRegister(queue, kRingHead), 0);
  Write(TxQueueRegister(queue, kRingTail), 0);
  Set(TxQueueRegister(queue, kDescriptorControl), kQueueEnable);
  Set(kDmaTxControl, kTxEnable);
  SetDefaults();
  tx_[queue] = std::move(ring);
}

// As the family's set-up: short frames padded, frames up to the 16 KiB
// buffers with their FCS.
void PortDriver::SetDefaults() {
  // Both StartTx and StartRx end up here, so either direction works alone. A test that wants its
  // own frame limit must write it after starting its queues.
  Set(kMacControl, kMacPadShortFrames | kMacJumboFrames);
  Write(kMaxFrameSize, (kBufferBytes + 4) << kMaxFrameSizeShift);
}

uint64_t PortDriver::EnableHeadWriteBack(unsigned queue) {
  const uint64_t word = ram_->Allocate(16);
  // No ring index has this value, so a caller can tell a write-back of head 0 from none at all.
  // The word is stored plain, whatever SetComplemented says.
  ram_->SetDword(word, 0xFFFFFFFF);
  Write(TxQueueRegister(queue, kHeadWriteBackLow),
        static_cast<uint32_t>(word) | kHeadWriteBackEnable);
  Write(TxQueueRegister(queue, kHeadWriteBackHigh), static_cast<uint32_t>(word >> 32));
  return word;
}

void PortDriver::StartRx(unsigned queue, uint32_t count, bool advanced, uint32_t bufferKiB) {
  Ring ring{.base = ram_->Allocate(count * kDescriptorBytes), .count = count, .advanced = advanced};
  for (uint32_t index = 0; index < count; ++index) {
    const uint64_t buffer = ram_->Allocate(bufferKiB * 1024);
    ring.buffers.push_back(buffer);
    // Take reads the status from dword 3 (legacy) or the low byte of dword 2 (advanced). Both
    // start out as not done: the first is zero, and the second is the low byte of a page-aligned
    // buffer address.
    Store(ring.base + index * kDescriptorBytes,
          {static_cast<uint32_t>(buffer), static_cast<uint32_t>(buffer >> 32),
           advanced ? static_cast<uint32_t>(buffer) : 0,
           advanced ? static_cast<uint32_t>(buffer >> 32) : 0});
  }
  Set(RxQueueRegister(queue, kDescriptorControl), kQueueEnable);
  Write(RxBufferControl(queue), bufferKiB | (advanced ? kAdvancedFormat : 0));
  Write(RxQueueRegister(queue, kRingBaseLow), static_cast<uint32_t>(ring.base));
  Write(RxQueueRegister(queue, kRingBaseHigh), static_cast<uint32_t>(ring.base >> 32));
  Write(RxQueueRegister(queue, kRingLength), count * kDescriptorBytes);
  Write(RxQueueRegister(queue, kRingHead), 0);
  // One descriptor stays back, as a tail equal to the head would read as an empty ring: with 16,
  // the card gets 0 to 14.
  Write(RxQueueRegister(queue, kRingTail), count - 1);
  Set(kRxControl, kRxEnable);
  SetDefaults();
  rx_[queue] = std::move(ring);
}

// Does not wait for room: the caller keeps at most count - 1 descriptors outstanding, context
// included, and each piece within kBufferBytes. With a context, the index returned is that of the
// context descriptor.
uint32_t PortDriver::Send(unsigned queue, std::span<const uint8_t> frame,
                          const SendOptions& options) {
  Ring& ring = *tx_[queue];
  const uint32_t first = ring.next;
  const size_t pieces = std::max<size_t>(options.buffers, 1);
  // Rounded up, so 100 bytes over 3 buffers go as 34, 34 and 32.
  const size_t piece = (frame.size() + pieces - 1) / pieces;
  if (options.context) {
    Store(ring.base + ring.next * kDescriptorBytes, *options.context);
    ring.next = (ring.next + 1) % ring.count;
  }
  for (size_t part = 0; part < pieces; ++part) {
    // The clamp keeps the subtraction below from wrapping when the pieces outrun the frame: 5
    // bytes over 4 buffers start at 0, 2, 4 and 5, with lengths 2, 2, 1 and 0.
    const size_t offset = std::min(frame.size(), part * piece);
    const size_t length = std::min(piece, frame.size() - offset);
    const uint64_t buffer = ring.buffers[ring.next];
    std::copy_n(frame.begin() + static_cast<ptrdiff_t>(offset), length, ram_->At(buffer));
    const bool last = part + 1 == pieces;
    Descriptor descriptor{static_cast<uint32_t>(buffer), static_cast<uint32_t>(buffer >> 32), 0, 0};
    if (options.advanced) {
      descriptor[2] = kAdvancedCommand | (last ? kTxEndOfPacket : 0) |
                      (options.stamp ? kTxStamp : 0) | static_cast<uint32_t>(length);
      // Each data descriptor carries the whole frame's size here, while dword 2 holds only its own
      // piece.
      descriptor[3] = static_cast<uint32_t>(frame.size()) << 14;
      if (part == 0) {
        descriptor[2] |= options.command;
        descriptor[3] |= options.options;
      }
    } else {
      descriptor[2] = kLegacyCommand | (last ? kTxEndOfPacket : 0) |
                      (options.vlan ? kTxInsertVlan : 0) | static_cast<uint32_t>(length);
      descriptor[3] = options.vlan ? uint32_t{*options.vlan} << 16 : 0;
    }
    Store(ring.base + ring.next * kDescriptorBytes, descriptor);
    ring.next = (ring.next + 1) % ring.count;
  }
  // A single tail write after the last Store hands over the frame and its context complete.
  Write(TxQueueRegister(queue, kRingTail), ring.next);
  return first;
}

Descriptor PortDriver::TxDescriptor(unsigned queue, uint32_t index) {
  return Load(tx_[queue]->base + index * kDescriptorBytes);
}

Descriptor PortDriver::RxDescriptor(unsigned queue, uint32_t index) {
  return Load(rx_[queue]->base + index * kDescriptorBytes);
}

// Call it once frames have fully arrived: a frame whose last descriptor is not done yet is dropped
// with the local variable, though its earlier descriptors have already been handed back.
std::vector<Received> PortDriver::Take(unsigned queue) {
  Ring& ring = *rx_[queue];
  std::vector<Received> frames;
  Received frame;
  for (;;) {
    const uint64_t address = ring.base + ring.next * kDescriptorBytes;
    const Descriptor descriptor = Load(address);
    const uint32_t status = ring.advanced ? descriptor[2] & 0xFF : descriptor[3] & 0xFF;
    if ((status & kRxDone) == 0) break;
    const uint32_t length = (ring.advanced ? descriptor[3] : descriptor[2]) & 0xFFFF;
    const uint8_t* data = ram_->At(ring.buffers[ring.next]);
    frame.bytes.insert(frame.bytes.end(), data, data + length);
    ++frame.descriptors;
    if ((status & kRxEndOfPacket) != 0) {
      frame.status = status;
      frame.errors = ring.advanced ? descriptor[2] >> 24 : descriptor[3] >> 8 & 0xFF;
      frame.vlan = static_cast<uint16_t>(descriptor[3] >> 16);
      frame.last = descriptor;
      frames.push_back(std::move(frame));
      frame = {};
    }
    const uint64_t buffer = ring.buffers[ring.next];
    // Rewriting the descriptor clears its done bit, so the next lap does not take the old frame
    // again; this must precede the tail write that returns it to the card.
    Store(address, {static_cast<uint32_t>(buffer), static_cast<uint32_t>(buffer >> 32),
                    ring.advanced ? static_cast<uint32_t>(buffer) : 0,
                    ring.advanced ? static_cast<uint32_t>(buffer >> 32) : 0});
    // The tail is the descriptor just freed, one behind next, which keeps the gap StartRx left:
    // after the first frame the tail is 0 and next is 1.
    Write(RxQueueRegister(queue, kRingTail), ring.next);
    ring.next = (ring.next + 1) % ring.count;
  }
  return frames;
}

Bench::Bench(hwxsim::T312Config config, size_t cards) {
  // The config is a copy, so the caller's stays as it was. SFP roles get both modules replaced,
  // the QSFP role only the first, and other roles keep what was passed in.
  switch (hwxsim::T312RoleOf(config)) {
    case hwxsim::T312Role::kSfp:
    case hwxsim::T312Role::kSfpFixed:
    case hwxsim::T312Role::kSfpLco:
      config.modules = {hwxsim::SfpModuleConfig{}, hwxsim::SfpModuleConfig{}};
      break;
    case hwxsim::T312Role::kQsfp:
      config.modules[0] = hwxsim::SfpModuleConfig{};
      break;
    default:
      break;
  }
  for (size_t index = 0; index < cards; ++index) {
    hwxsim::Card& card = hwxsim::AddT312Card(machine, "nic" + std::to_string(index),
                                             {0, static_cast<uint8_t>(3 + index), 0, 0}, config);
    models_.push_back(&card.model<hwxsim::T312Model>());
    for (uint8_t number = 0; number < kPorts; ++number) {
      // Drivers are added card by card, then by port number, the order port() relies on when it
      // picks 2 * card + number.
      drivers_.emplace_back(machine, *card.function(number), ram);
      const std::array<uint8_t, 6> mac = number == 0 ? kPort0Mac : kPort1Mac;
      PortDriver& driver = drivers_.back();
      // The first address byte goes lowest: kPort0Mac gives 0x003A1F02 here and 0x80001000 in the
      // high register. All cards get the same pair of addresses.
      driver.Write(ReceiveAddressLow(0),
                   mac[0] | mac[1] << 8 | mac[2] << 16 | static_cast<uint32_t>(mac[3]) << 24);
      driver.Write(ReceiveAddressHigh(0), mac[4] | mac[5] << 8 | 0x80000000u);
    }
  }
}

}  // namespace traffic
