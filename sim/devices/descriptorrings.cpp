// The descriptor-ring engine (descriptorrings.h describes its behaviour).
#include "hwxsim/descriptorrings.h"

#include <stdexcept>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {
namespace {

// Flips every bit in place. Applying it twice restores the bytes, so the same helper serves
// descriptors on their way in and on their way out.
void Complement(std::span<uint8_t> bytes) {
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(~byte);
}

}  // namespace

// Keeps one State per ring, indexed by ring number everywhere below. The descriptor size is
// checked here because RingOf divides by it and because ReadDescriptor and WriteDescriptor take
// that many bytes from the front of a descriptor's buffer.
DescriptorRings::DescriptorRings(DeviceModel& model, uint8_t function, RegisterFile& registers,
                                 const RingLayout& layout)
    : model_(model),
      function_(function),
      registers_(registers),
      layout_(layout),
      states_(layout.rings) {
  if (layout.descriptorBytes == 0 || layout.descriptorBytes > kMaxDescriptorBytes ||
      layout.block == nullptr)
    throw std::invalid_argument("descriptor rings: a layout without blocks or descriptor size");
}

// Installs the register hooks through which a driver's writes reach the rings. The hooks capture
// this and ring numbers, so the object must stay at its address for as long as the register file
// can call them.
void DescriptorRings::Define(Hooks hooks) {
  const RingRegisters& offsets = layout_.registers;
  const bool transmit = layout_.direction == RingDirection::kTransmit;
  bounds_ = std::move(hooks.bounds);
  for (unsigned ring = 0; ring < layout_.rings; ++ring) {
    // When the driver writes the head of a transmit ring, the fetch position has to follow it.
    // Otherwise HasWork would compare the tail with a position from before the write.
    if (transmit && offsets.head != kNoRingRegister)
      registers_.OnWrite(Register(ring, offsets.head),
                         [this, ring](uint64_t offset, uint32_t, uint32_t) {
                           states_[ring].fetched = registers_.Peek(offset);
                         });
    // A shared control starts every ring from ring 0's hook.
    if (!offsets.sharedControl || ring == 0)
      registers_.OnWrite(Control(ring), [this, ring, started = hooks.started](
                                            uint64_t offset, uint32_t previous, uint32_t) {
        const uint32_t enable = layout_.registers.enable;
        // Only a change of the enable bit from 0 to 1 starts a ring: previous holds the bits
        // before the write, Peek those after it. Writing the control again with the bit still set
        // leaves the ring's positions alone.
        if ((previous & enable) != 0 || (registers_.Peek(offset) & enable) == 0) return;
        // With a shared control and 4 rings, ring is 0 and last is 3, so one write starts rings 0
        // to 3. With separate controls last equals ring and the loop runs once.
        const unsigned last = layout_.registers.sharedControl ? layout_.rings - 1 : ring;
        for (unsigned each = ring; each <= last; ++each) {
          // Start comes before the started hook, so that the hook finds the ring with cleared
          // state and its fetch position at the head.
          Start(each, Head(each));
          if (started) started(each);
        }
      });
    // A transmit tail announces work, which the model's hook handles. A receive tail only hands
    // over buffers, so it is just checked against the ring's size.
    if (transmit)
      registers_.OnWrite(Register(ring, offsets.tail),
                         [ring, tailWritten = hooks.tailWritten](uint64_t, uint32_t, uint32_t) {
                           if (tailWritten) tailWritten(ring);
                         });
    else
      registers_.OnWrite(Register(ring, offsets.tail),
                         [this, ring](uint64_t, uint32_t, uint32_t) { CheckTail(ring); });
  }
}

void DescriptorRings::Reset() { std::fill(states_.begin(), states_.end(), State{}); }

// A stopped ring does not run even though its enable bit is still set in the register. Start or
// Reset clears the stop.
bool DescriptorRings::Running(unsigned ring) const {
  return (registers_.Peek(Control(ring)) & layout_.registers.enable) != 0 && !states_[ring].stopped;
}

// The state is cleared before SetHead, because a ring without a head register keeps its head in
// that state and the opposite order would wipe it.
void DescriptorRings::Start(unsigned ring, uint32_t head) {
  states_[ring] = {};
  SetHead(ring, head);
  states_[ring].fetched = head;
}

uint32_t DescriptorRings::Head(unsigned ring) const {
  const uint64_t head = layout_.registers.head;
  return head == kNoRingRegister ? states_[ring].head : Peek(ring, head);
}

void DescriptorRings::SetHead(unsigned ring, uint32_t value) {
  const uint64_t head = layout_.registers.head;
  if (head == kNoRingRegister)
    states_[ring].head = value;
  else
    Poke(ring, head, value);
}

// Leaves the enable register as it is and logs the stop as a failed operation, with the tail
// register as address and the reason as value.
void DescriptorRings::Stop(unsigned ring, RingStop reason) {
  states_[ring].stopped = true;
  model_.Record("queue-stop", function_, Register(ring, layout_.registers.tail),
                static_cast<uint64_t>(reason), 4, true);
}

DescriptorRings::Ring DescriptorRings::RingOf(unsigned ring) const {
  // A bounds hook replaces the base and length registers entirely.
  if (bounds_) return bounds_(ring);
  const RingRegisters& offsets = layout_.registers;
  // With 1 in the high base register and 0x2000 in the low one, the base is 0x100002000. A length
  // of 4096 bytes with 16-byte descriptors gives a count of 256; a remainder is dropped.
  return {.base = Peek(ring, offsets.baseLow) | uint64_t{Peek(ring, offsets.baseHigh)} << 32,
          .count = Peek(ring, offsets.length) / layout_.descriptorBytes,
          .descriptorBytes = layout_.descriptorBytes};
}

uint32_t DescriptorRings::Peek(unsigned ring, uint64_t offset) const {
  return registers_.Peek(Register(ring, offset));
}

void DescriptorRings::Poke(unsigned ring, uint64_t offset, uint32_t value) {
  registers_.Poke(Register(ring, offset), value);
}

// Equal positions mean an empty ring, and this is tested before the bounds. With a count of 256,
// fetched 250 and tail 4 is work that wraps, while tail 256 stops the ring. The enable bit is not
// looked at here.
bool DescriptorRings::HasWork(unsigned ring, const Ring& bounds) {
  State& state = states_[ring];
  if (state.stopped) return false;
  const uint32_t tail = Peek(ring, layout_.registers.tail);
  if (state.fetched == tail) return false;
  if (tail >= bounds.count || state.fetched >= bounds.count) {
    Stop(ring, RingStop::kTailBeyondRing);
    return false;
  }
  return true;
}

// True means that the ring is usable, not that a descriptor is free: head and tail are each
// compared with the count but not with each other.
bool DescriptorRings::CanReceive(unsigned ring, const Ring& bounds, size_t bufferBytes) {
  if (!Running(ring)) return false;
  if (Head(ring) >= bounds.count ||
      Peek(ring, layout_.registers.tail) >= bounds.count) {
    Stop(ring, RingStop::kTailBeyondRing);
    return false;
  }
  if (bufferBytes == 0) {
    Stop(ring, RingStop::kNoBufferSize);
    return false;
  }
  return true;
}

void DescriptorRings::WriteBackSent(unsigned ring, void (*sent)(RingDescriptor&),
                                    const TxDescriptors& descriptors) {
  const Ring bounds = RingOf(ring);
  RingDescriptor descriptor;
  for (const uint32_t index : descriptors.data) {
    if (!ReadDescriptor(bounds, index, descriptor)) {
      Stop(ring, RingStop::kDmaRefused);
      break;
    }
    // The callback edits a local copy, so the device's changes reach host memory only through the
    // WriteDescriptor that follows.
    sent(descriptor);
    if (!WriteDescriptor(bounds, index, descriptor)) {
      Stop(ring, RingStop::kDmaRefused);
      break;
    }
  }
  const RingRegisters& offsets = layout_.registers;
  SetHead(ring, descriptors.end);
  // A layout without write-back address bits yields 0, which the enable test below treats as
  // write-back switched off.
  const uint32_t writeBack =
      offsets.writeBackAddressBits == 0 ? 0 : Peek(ring, offsets.writeBackLow);
  if ((writeBack & offsets.writeBackEnable) == 0) return;
  const uint64_t address = (writeBack & offsets.writeBackAddressBits) |
                           uint64_t{Peek(ring, offsets.writeBackHigh)} << 32;
  const uint32_t end = descriptors.end;
  // The head is stored in little-endian order whatever the host's own order: 0x0102 becomes the
  // bytes 02 01 00 00.
  const std::array<uint8_t, 4> head = {static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8),
                                       static_cast<uint8_t>(end >> 16),
                                       static_cast<uint8_t>(end >> 24)};
  if (!DmaWrite(address, head)) Stop(ring, RingStop::kDmaRefused);
}

void DescriptorRings::CheckTail(unsigned ring) {
  const uint32_t count = RingOf(ring).count;
  // The limit is at least 1, so a tail of 0 is accepted while the ring still has no length. With a
  // count of 256, tail 255 passes and 256 stops the ring.
  if (Peek(ring, layout_.registers.tail) >= std::max<uint32_t>(count, 1))
    Stop(ring, RingStop::kTailBeyondRing);
}

// Fills only the first descriptorBytes of the buffer. The index is not checked here, so callers
// have to keep it inside the ring.
bool DescriptorRings::ReadDescriptor(const Ring& ring, uint32_t index,
                                     RingDescriptor& descriptor) {
  const std::span<uint8_t> bytes = std::span(descriptor.bytes).first(ring.descriptorBytes);
  if (!DmaRead(DescriptorAddress(ring, index), bytes)) return false;
  if (faults_.complemented) Complement(bytes);
  return true;
}

// Takes the descriptor by value, so that complementing it does not change the caller's copy.
bool DescriptorRings::WriteDescriptor(const Ring& ring, uint32_t index,
                                      RingDescriptor descriptor) {
  const std::span<uint8_t> bytes = std::span(descriptor.bytes).first(ring.descriptorBytes);
  if (faults_.complemented) Complement(bytes);
  return DmaWrite(DescriptorAddress(ring, index), bytes);
}

// The access is made in the name of this engine's PCI function. A result other than Done counts as
// refused.
bool DescriptorRings::DmaRead(uint64_t address, std::span<uint8_t> data) {
  return model_.machine().memory().DmaRead(*model_.card().function(function_), address, data) ==
         DmaResult::Done;
}

bool DescriptorRings::DmaWrite(uint64_t address, std::span<const uint8_t> data) {
  return model_.machine().memory().DmaWrite(*model_.card().function(function_), address, data) ==
         DmaResult::Done;
}

}  // namespace hwxsim
