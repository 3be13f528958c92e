// A descriptor-ring engine: a network controller's transmit or receive
// rings in host RAM, read and written by DMA on behalf of one PCI function.
//
// A family describes where each ring's registers are (RingLayout: the block
// of ring n, the offsets inside it, the descriptor size) and how its
// descriptors read (TxFormat, RxFormat: plain function pointers, one set per
// descriptor format). The engine keeps each ring's fetch point and whether it
// stopped, reads descriptors and buffers and writes them back through the
// machine's memory (with its bus-master checks), and moves the head.
//
// Registers, from the ring's block: base low and high, length in bytes (the
// ring holds length / descriptor bytes descriptors), head, tail, control
// (its enable bit runs the ring) and, for transmit rings, the head
// write-back address (low, with its enable bit, and high). A head write moves
// the fetch point there. The enable bit going from 0 to 1 starts the ring
// again (at its head, no longer stopped) and runs the model's start hook. A
// transmit ring's tail write runs the model's tail hook (the model sends when
// it may); a receive ring's tail write beyond the ring stops it at once.
//
// A family that keeps a ring's place outside registers (in a queue context
// it reads when the queue starts) gives the ring's bounds through a hook
// instead: base, descriptors and descriptor size; it may then leave the
// head without a register (kNoRingRegister: the engine keeps it) and start
// the ring itself (Start) when its own enable completes.
//
// Whatever cannot be done (a head or tail beyond the ring, a descriptor or
// buffer DMA refused, a receive buffer size of 0) stops the ring, logged as
// "queue-stop" (function = the engine's function, address = the ring's tail
// register, value = the RingStop, width 4, failed). A stopped ring does
// nothing until it is started again.
//
// Fault knobs (DescriptorRingFaults): descriptors kept in ones' complement
// in RAM (every bit inverted, both ways); bits XOR-ed into one dword of the
// last written-back receive descriptor of every frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace hwxsim {

class DeviceModel;
class RegisterFile;

constexpr size_t kMaxDescriptorBytes = 32;
// A ring register the family does not have.
constexpr uint64_t kNoRingRegister = UINT64_MAX;

// One descriptor as the family's format reads it (little-endian dwords).
struct RingDescriptor {
  std::array<uint8_t, kMaxDescriptorBytes> bytes{};

  uint32_t Dword(unsigned index) const {
    const uint8_t* at = bytes.data() + 4 * index;
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
  }
  void SetDword(unsigned index, uint32_t value) {
    for (unsigned byte = 0; byte < 4; ++byte)
      bytes[4 * index + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }
  uint64_t Qword(unsigned index) const {
    return Dword(2 * index) | uint64_t{Dword(2 * index + 1)} << 32;
  }
};

// Why a ring stopped (the "queue-stop" log's value).
enum class RingStop : uint8_t {
  kTailBeyondRing = 1,  // or a head beyond it, or an empty ring with work
  kDmaRefused = 2,      // a descriptor or buffer outside RAM, or no bus mastering
  kNoBufferSize = 3,    // a receive ring given buffers of 0 bytes
};

enum class RingDirection : uint8_t { kTransmit, kReceive };

// A ring's registers, as offsets from its block.
struct RingRegisters {
  uint64_t baseLow = 0;
  uint64_t baseHigh = 0;
  uint64_t length = 0;
  uint64_t head = 0;  // kNoRingRegister: the engine keeps the head
  uint64_t tail = 0;
  uint64_t control = 0;
  uint32_t enable = 0;  // the control's bit that runs the ring
  // Every ring runs by the control of ring 0's block (one unit enable for
  // all rings) rather than a control of its own.
  bool sharedControl = false;
  // Transmit: the head write-back address; its low register's enable bit,
  // the address bits of the low register (0: no head write-back).
  uint64_t writeBackLow = 0;
  uint64_t writeBackHigh = 0;
  uint32_t writeBackEnable = 0;
  uint32_t writeBackAddressBits = 0;
};

struct RingLayout {
  RingDirection direction = RingDirection::kTransmit;
  unsigned rings = 0;
  uint64_t (*block)(unsigned ring) = nullptr;  // where ring's registers start
  RingRegisters registers;
  uint32_t descriptorBytes = 16;  // at most kMaxDescriptorBytes
};

// What a fetched transmit descriptor asks for: a context descriptor carries
// no buffer and gets no write-back; a data descriptor's buffer goes into the
// packet, which it may end.
struct TxFetch {
  bool context = false;
  uint64_t buffer = 0;
  uint32_t length = 0;
  bool endOfPacket = false;
};

// A transmit descriptor format. fetch reads a descriptor of the packet being
// gathered and notes in the family's packet what else it carries; sent marks
// a data descriptor once its packet has gone.
template <class Packet>
struct TxFormat {
  TxFetch (*fetch)(const RingDescriptor& descriptor, Packet& packet) = nullptr;
  void (*sent)(RingDescriptor& descriptor) = nullptr;
};

// One buffer of a received frame.
struct RxBuffer {
  uint32_t length = 0;  // bytes written to it
  bool last = false;    // it ends the frame
};

// A receive descriptor format: the buffer of a descriptor the host handed,
// and the descriptor written back for one buffer of a frame (descriptor
// holds the handed one), from what the family knows of the frame.
template <class Frame>
struct RxFormat {
  uint64_t (*buffer)(const RingDescriptor& handed) = nullptr;
  void (*written)(RingDescriptor& descriptor, const RxBuffer& buffer, const Frame& frame) = nullptr;
};

// A transmit packet's descriptors, for their write-back once it has gone.
struct TxDescriptors {
  std::vector<uint32_t> data;  // indexes of its data descriptors
  uint32_t end = 0;            // the fetch point after it
};

// Where a ring lies: its base, its descriptors and their size.
struct RingBounds {
  uint64_t base = 0;
  uint32_t count = 0;
  uint32_t descriptorBytes = 16;  // at most kMaxDescriptorBytes
};

struct DescriptorRingFaults {
  bool complemented = false;
  unsigned flipDword = 0;  // of the last receive descriptor of a frame
  uint32_t flipMask = 0;   // 0: none
};

class DescriptorRings {
 public:
  struct Hooks {
    std::function<void(unsigned ring)> started = nullptr;      // its enable bit went on
    std::function<void(unsigned ring)> tailWritten = nullptr;  // transmit rings
    // Where the ring lies, for families that keep it outside the base and
    // length registers (empty: those registers and the layout's size).
    std::function<RingBounds(unsigned ring)> bounds = nullptr;
  };

  // The rings of function number function of model's card, their registers
  // in registers.
  DescriptorRings(DeviceModel& model, uint8_t function, RegisterFile& registers,
                  const RingLayout& layout);
  DescriptorRings(const DescriptorRings&) = delete;
  DescriptorRings& operator=(const DescriptorRings&) = delete;

  // Hangs the engine's side effects on the rings' head, tail and control
  // registers.
  void Define(Hooks hooks);
  // A device reset: every ring at fetch point 0, none stopped.
  void Reset();
  DescriptorRingFaults& faults() { return faults_; }
  // Knob: the mask's bits of one dword (modulo the descriptor's dwords) of
  // every frame's last written-back receive descriptor are inverted (mask 0:
  // right again).
  void FlipReceivedBits(unsigned dword, uint32_t mask) {
    faults_.flipDword = dword % (layout_.descriptorBytes / 4);
    faults_.flipMask = mask;
  }

  // The ring's enable bit is on and it has not stopped.
  bool Running(unsigned ring) const;
  uint64_t Register(unsigned ring, uint64_t offset) const { return layout_.block(ring) + offset; }
  // The control register that runs the ring.
  uint64_t Control(unsigned ring) const {
    return Register(layout_.registers.sharedControl ? 0 : ring, layout_.registers.control);
  }
  void Stop(unsigned ring, RingStop reason);
  // The family started the ring itself: at head, no longer stopped.
  void Start(unsigned ring, uint32_t head);
  uint32_t Head(unsigned ring) const;

  // Transmit: the next whole packet between the ring's fetch point and its
  // tail, its data descriptors' buffers appended to bytes; the fetch point
  // moves past it. False when there is none: the fetch point is at the tail,
  // the packet's end is not posted yet, or the ring is stopped or stops now.
  template <class Packet>
  bool NextPacket(unsigned ring, const TxFormat<Packet>& format, Packet& packet,
                  std::vector<uint8_t>& bytes, TxDescriptors& descriptors);
  // Transmit: after the packet has gone, its data descriptors are written
  // back, the head moves to its end and is written to the head write-back
  // address while that is on.
  template <class Packet>
  void Sent(unsigned ring, const TxFormat<Packet>& format, const TxDescriptors& descriptors) {
    WriteBackSent(ring, format.sent, descriptors);
  }

  // Receive: the frame's bytes go into the buffers of as many descriptors
  // from the head as buffers of bufferBytes it needs, each written back in
  // format, the head moving past them. False when the ring is not running,
  // has fewer descriptors free (nothing is written), or stops now.
  template <class Frame>
  bool Receive(unsigned ring, std::span<const uint8_t> bytes, size_t bufferBytes,
               const RxFormat<Frame>& format, const Frame& frame);

 private:
  using Ring = RingBounds;
  struct State {
    uint32_t fetched = 0;  // transmit: the next descriptor to read
    uint32_t head = 0;     // the head without a register
    bool stopped = false;
  };

  Ring RingOf(unsigned ring) const;
  uint32_t Peek(unsigned ring, uint64_t offset) const;
  void Poke(unsigned ring, uint64_t offset, uint32_t value);
  void SetHead(unsigned ring, uint32_t head);
  static uint64_t DescriptorAddress(const Ring& ring, uint32_t index) {
    return ring.base + uint64_t{index} * ring.descriptorBytes;
  }
  bool ReadDescriptor(const Ring& ring, uint32_t index, RingDescriptor& descriptor);
  bool WriteDescriptor(const Ring& ring, uint32_t index, RingDescriptor descriptor);
  bool DmaRead(uint64_t address, std::span<uint8_t> data);
  bool DmaWrite(uint64_t address, std::span<const uint8_t> data);
  // Transmit: the ring's packets wait between its fetch point and its tail;
  // false for none, or when either lies beyond the ring (it stops).
  bool HasWork(unsigned ring, const Ring& bounds);
  // Receive: the ring runs with head and tail inside it and buffers of some
  // size; false otherwise (it stops when it cannot run).
  bool CanReceive(unsigned ring, const Ring& bounds, size_t bufferBytes);
  void WriteBackSent(unsigned ring, void (*sent)(RingDescriptor&),
                     const TxDescriptors& descriptors);
  void CheckTail(unsigned ring);

  DeviceModel& model_;
  uint8_t function_;
  RegisterFile& registers_;
  RingLayout layout_;
  std::function<RingBounds(unsigned ring)> bounds_;
  std::vector<State> states_;
  DescriptorRingFaults faults_;
};

template <class Packet>
bool DescriptorRings::NextPacket(unsigned ring, const TxFormat<Packet>& format, Packet& packet,
                                 std::vector<uint8_t>& bytes, TxDescriptors& descriptors) {
  const Ring bounds = RingOf(ring);
  if (!HasWork(ring, bounds)) return false;
  const uint32_t tail = Peek(ring, layout_.registers.tail);
  RingDescriptor descriptor;
  for (uint32_t index = states_[ring].fetched; index != tail;) {
    if (!ReadDescriptor(bounds, index, descriptor)) {
      Stop(ring, RingStop::kDmaRefused);
      return false;
    }
    const uint32_t read = index;
    index = (index + 1) % bounds.count;
    const TxFetch fetch = format.fetch(descriptor, packet);
    if (fetch.context) continue;
    descriptors.data.push_back(read);
    const size_t at = bytes.size();
    bytes.resize(at + fetch.length);
    if (!DmaRead(fetch.buffer, std::span(bytes).subspan(at))) {
      Stop(ring, RingStop::kDmaRefused);
      return false;
    }
    if (!fetch.endOfPacket) continue;
    descriptors.end = index;
    states_[ring].fetched = index;
    return true;
  }
  return false;
}

template <class Frame>
bool DescriptorRings::Receive(unsigned ring, std::span<const uint8_t> bytes, size_t bufferBytes,
                              const RxFormat<Frame>& format, const Frame& frame) {
  const Ring bounds = RingOf(ring);
  if (!CanReceive(ring, bounds, bufferBytes)) return false;
  uint32_t head = Head(ring);
  const uint32_t tail = Peek(ring, layout_.registers.tail);
  const auto needed =
      static_cast<uint32_t>(std::max<size_t>(1, (bytes.size() + bufferBytes - 1) / bufferBytes));
  if ((tail + bounds.count - head) % bounds.count < needed) return false;
  RingDescriptor descriptor;
  for (uint32_t part = 0; part < needed; ++part) {
    const size_t offset = part * bufferBytes;
    const RxBuffer buffer{
        .length = static_cast<uint32_t>(std::min(bufferBytes, bytes.size() - offset)),
        .last = part + 1 == needed};
    bool done = ReadDescriptor(bounds, head, descriptor) &&
                DmaWrite(format.buffer(descriptor), bytes.subspan(offset, buffer.length));
    if (done) {
      format.written(descriptor, buffer, frame);
      if (buffer.last)
        descriptor.SetDword(faults_.flipDword,
                            descriptor.Dword(faults_.flipDword) ^ faults_.flipMask);
      done = WriteDescriptor(bounds, head, descriptor);
    }
    if (!done) {
      Stop(ring, RingStop::kDmaRefused);
      return false;
    }
    head = (head + 1) % bounds.count;
    SetHead(ring, head);
  }
  return true;
}

}  // namespace hwxsim
