// The T312's queues on the shared descriptor rings (descriptorrings.h): its
// queue blocks, its descriptor formats, and what it does with a packet.
//
// Transmit: a tail write starts the queue (with transmit DMA and the queue
// enabled). The rings gather a packet's buffers into a frame; context
// descriptors are kept for the offloads of the packets after them
// (t312offload.cpp), which the packet's first data descriptor asks for. The
// frame goes on the wire 1 us after the tail write (after the frames before
// it on the port) and completes when its wire time has passed: then the rings
// write the done bits and the head (and the head write-back), the queue's
// cause is raised and the frame leaves the port.
//
// Receive: t312delivery.cpp gives the host a frame through the receive
// rings.
//
// What the rings cannot do stops that queue, logged as "queue-stop"; the
// queue starts again when it is enabled again.
#include <algorithm>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint64_t kTransmitLatency = 1000;  // from the tail write to the wire
constexpr uint64_t kPreambleAndGap = 20;     // wire bytes around each frame
constexpr size_t kMinimumFrame = 60;         // without FCS, when padded
constexpr uint32_t kLengthField = 0xFFFF;

// Transmit descriptors say their own layout by their type bits: legacy (the
// buffer address in dwords 0-1, length and command in dword 2, the VLAN tag
// in dword 3's upper half), or advanced (context or data; a data
// descriptor's options in dword 3). Both take their done bit in dword 3.
void NoteLegacy(const RingDescriptor& descriptor, uint32_t command, TxPacket& packet) {
  if ((command & kTxInsertVlan) != 0)
    packet.tag = static_cast<uint16_t>(descriptor.Dword(3) >> kTagShift);
}

// The packet's first data descriptor asks for its offloads.
void NoteAdvancedData(const RingDescriptor& descriptor, uint32_t command, TxPacket& packet) {
  packet.stamp = packet.stamp || (command & kTxStamp) != 0;
  if (packet.offloads) return;
  packet.offloads = packet.port;
  packet.offloads->context = *packet.context;
  packet.offloads->command = command;
  packet.offloads->options = descriptor.Dword(3);
}

TxFetch FetchTx(const RingDescriptor& descriptor, TxPacket& packet) {
  const uint32_t command = descriptor.Dword(2);
  const uint32_t kind = command & kTxAdvancedKind;
  if (kind == kTxAdvancedContext) {
    for (unsigned n = 0; n < 4; ++n) (*packet.context)[n] = descriptor.Dword(n);
    return {.context = true};
  }
  if (kind == kTxAdvancedData)
    NoteAdvancedData(descriptor, command, packet);
  else
    NoteLegacy(descriptor, command, packet);
  return {.buffer = descriptor.Qword(0),
          .length = command & kLengthField,
          .endOfPacket = (command & kTxEndOfPacket) != 0};
}

void MarkSent(RingDescriptor& descriptor) { descriptor.SetDword(3, descriptor.Dword(3) | kTxDone); }

constexpr TxFormat<TxPacket> kTxFormat{.fetch = FetchTx, .sent = MarkSent};

// The queues' register blocks.
constexpr RingRegisters kQueueRegisters{.baseLow = kRingBaseLow,
                                        .baseHigh = kRingBaseHigh,
                                        .length = kRingLength,
                                        .head = kRingHead,
                                        .tail = kRingTail,
                                        .control = kDescriptorControl,
                                        .enable = kQueueEnable,
                                        .writeBackLow = kHeadWriteBackLow,
                                        .writeBackHigh = kHeadWriteBackHigh,
                                        .writeBackEnable = kHeadWriteBackEnable,
                                        .writeBackAddressBits = ~uint32_t{3}};
constexpr RingLayout kTxRings{.direction = RingDirection::kTransmit,
                              .rings = kQueues,
                              .block = [](unsigned queue) { return TxQueueRegister(queue, 0); },
                              .registers = kQueueRegisters,
                              .descriptorBytes = kDescriptorBytes};
constexpr RingLayout kRxRings{.direction = RingDirection::kReceive,
                              .rings = kQueues,
                              .block = [](unsigned queue) { return RxQueueRegister(queue, 0); },
                              .registers = {.baseLow = kRingBaseLow,
                                            .baseHigh = kRingBaseHigh,
                                            .length = kRingLength,
                                            .head = kRingHead,
                                            .tail = kRingTail,
                                            .control = kDescriptorControl,
                                            .enable = kQueueEnable},
                              .descriptorBytes = kDescriptorBytes};

// Megabits per second by the LINKS speed code; a port without link takes
// 10 Gb/s for its wire time.
constexpr std::array<uint64_t, 4> kMegabits = {10000, 100, 1000, 10000};

}  // namespace

DataPath::DataPath(T312Model& model, uint8_t port, RegisterFile& registers,
                   const DescriptorRingFaults& faults)
    : model_(model),
      port_(port),
      registers_(registers),
      txRings_(model, port, registers, kTxRings),
      rxRings_(model, port, registers, kRxRings) {
  txRings_.faults() = faults;
  rxRings_.faults() = faults;
  DefineRingRegisters();
  DefinePoolRegisters();
  counters.Define(registers);
  interrupts.Define(registers);
  time.Define(registers);
  ipsec.Define(registers);
  coalescing.Define(registers);
}

void DataPath::Reset() {
  ++generation_;
  txRings_.Reset();
  rxRings_.Reset();
  contexts_.fill({});
  wireFreeAt_ = 0;
  counters.Reset();
  interrupts.Reset();
  time.Reset();
  ipsec.Reset();
  coalescing.Reset();
  onWire_.clear();
  held_.clear();
  heldBytes_ = 0;
}

// A transmit queue started again forgets its context descriptor.
void DataPath::DefineRingRegisters() {
  RegisterFile& registers = registers_;
  registers.Define({.offset = kMaxFrameSize, .reset = kStandardMaxFrame << kMaxFrameSizeShift});
  registers.Define({.offset = kVlanControl, .reset = 0x8100});
  // The receive checks run from reset: the family never switches them on.
  registers.Define(
      {.offset = kRxChecksumControl, .reset = kRxCheckIpv4Checksum | kRxCheckLayer4Checksum});
  registers.Define({.offset = kDmaTxControl});
  registers.OnWrite(kDmaTxControl, [this](uint64_t, uint32_t, uint32_t) { KickAll(); });
  txRings_.Define({.started =
                       [this](unsigned queue) {
                         contexts_[queue] = {};
                         Kick(queue);
                       },
                   .tailWritten = [this](unsigned queue) { Kick(queue); }});
  rxRings_.Define({});
  for (unsigned queue = 0; queue < kQueues; ++queue)
    registers.Define({.offset = RxBufferControl(queue), .reset = 2});
}

// The T311 has no transmit DMA switch: its queues' own enable bits suffice.
bool DataPath::TransmitEnabled(unsigned queue) const {
  return (generation() == T312Generation::kT311 ||
          (registers_.Peek(kDmaTxControl) & kTxEnable) != 0) &&
         txRings_.Running(queue);
}

void DataPath::KickAll() {
  for (unsigned queue = 0; queue < kQueues; ++queue) Kick(queue);
}

// Every whole frame between the fetch point and the tail goes out, one after
// another on the port's wire.
void DataPath::Kick(unsigned queue) {
  if (!TransmitEnabled(queue) || Stalled()) return;
  for (;;) {
    Outgoing outgoing = NewOutgoing(queue);
    TxPacket packet{
        .context = &contexts_[queue],
        .port = {.spoiled = spoiledChecksum,
                 .queue = queue,
                 .cmTagOn = (registers_.Peek(kCmTagTxControl) & kCmTagTxOn) == kCmTagTxOn,
                 .omitCmTag = omitCmTag,
                 .spoilFcCrc = spoilFcCrc}};
    if (!txRings_.NextPacket(queue, kTxFormat, packet, outgoing.frames.front().bytes,
                             outgoing.descriptors))
      return Recycle(std::move(outgoing));
    Finish(outgoing, packet);
    const uint64_t start = std::max(Now() + kTransmitLatency, wireFreeAt_);
    wireFreeAt_ = start + WireNanoseconds(outgoing.frames);
    onWire_.push_back(std::move(outgoing));
    machine().clock().Schedule(wireFreeAt_,
                               [this, generation = generation_] { Complete(generation); });
  }
}

// A whole packet's frame as it leaves: its VLAN tag, offloads, SecTAG and
// padding.
void DataPath::Finish(Outgoing& outgoing, TxPacket& packet) {
  outgoing.stamp = packet.stamp;
  if (packet.tag) InsertVlanTag(outgoing.frames.front(), *packet.tag);
  std::optional<TxOffloads>& offloads = packet.offloads;
  if (offloads && generation() == T312Generation::kT315 && (offloads->command & kTxTunnel) != 0)
    offloads->inner = TunnelInnerFrame(registers_, outgoing.frames.front().bytes);
  if (offloads) ApplyTxOffloads(outgoing.frames, *offloads, spare_);
  for (Frame& frame : outgoing.frames) AddSecTag(frame);
  if ((registers_.Peek(kMacControl) & kMacPadShortFrames) != 0)
    for (Frame& frame : outgoing.frames)
      if (frame.bytes.size() < kMinimumFrame) frame.bytes.resize(kMinimumFrame, 0);
}
// The tag goes after the addresses, behind the VLAN EtherType.
void DataPath::InsertVlanTag(Frame& frame, uint16_t tag) const {
  hwxsim::InsertVlanTag(frame.bytes, static_cast<uint16_t>(registers_.Peek(kVlanControl)), tag);
}

uint64_t DataPath::WireNanoseconds(const std::vector<Frame>& frames) {
  const uint32_t links = model_.LinkStatus(port_);
  const uint64_t megabits = kMegabits[(links & kLinksUp) != 0 ? links >> kLinksSpeedShift & 3 : 0];
  uint64_t bits = 0;
  for (const Frame& frame : frames) bits += (WireBytes(frame) + kPreambleAndGap) * 8;
  return (bits * 1000 + megabits - 1) / megabits;
}

// Frames leave the wire in the order they went on it: the first one's wire
// time ends first.
void DataPath::Complete(uint64_t generation) {
  if (generation != generation_) return;
  Outgoing outgoing = std::move(onWire_.front());
  onWire_.pop_front();
  Sent(generation, std::move(outgoing));
}

void DataPath::Sent(uint64_t generation, Outgoing outgoing) {
  if (generation != generation_) return;
  if (Stalled()) {
    Hold([this, generation, held = std::move(outgoing)]() mutable {
      Sent(generation, std::move(held));
    });
    return;
  }
  const unsigned queue = outgoing.queue;
  txRings_.Sent(queue, kTxFormat, outgoing.descriptors);
  for (const Frame& frame : outgoing.frames) {
    counters.Transmitted(queue, frame);
    CountPool(queue, frame, true);
  }
  if (outgoing.stamp) time.StampSent();
  if (queue < kQueueCauses) interrupts.Raise(uint32_t{1} << queue);
  for (Frame& frame : outgoing.frames)
    if (!SwitchLocally(queue, frame)) model_.SendFrame(port_, queue, std::move(frame));
  Recycle(std::move(outgoing));
}

bool DataPath::SwitchLocally(unsigned queue, const Frame& frame) {
  const std::optional<unsigned> from = PoolOf(queue);
  if (!from) return false;
  const std::optional<unsigned> to = AddressPool(registers_, frame.bytes);
  if (!to || *to == *from) return false;
  model_.LogFrame(port_, queue, frame);
  Frame switched = frame;
  if (spoilSwitchedFrames && !switched.bytes.empty()) switched.bytes.back() ^= 0xFF;
  Receive(switched);
  return true;
}

// A packet's record and descriptor list are those of a packet that has
// gone, its first frame's buffer the largest one that frames the port sent
// or received left: most frames need no allocation.
DataPath::Outgoing DataPath::NewOutgoing(unsigned queue) {
  Outgoing outgoing;
  if (!spareOutgoing_.empty()) {
    outgoing = std::move(spareOutgoing_.back());
    spareOutgoing_.pop_back();
  }
  outgoing.queue = queue;
  outgoing.frames.resize(1);
  outgoing.frames.front() = {.bytes = spare_.TakeLargest()};
  outgoing.descriptors.data.clear();
  outgoing.descriptors.end = 0;
  outgoing.stamp = false;
  return outgoing;
}

void DataPath::Recycle(Outgoing outgoing) {
  if (!outgoing.frames.empty()) spare_.Give(std::move(outgoing.frames.front().bytes));
  spareOutgoing_.push_back(std::move(outgoing));
}

void DataPath::Stall(uint64_t nanoseconds) {
  const uint64_t serial = ++stallSerial_;
  if (nanoseconds == 0) return EndStall(serial);
  stalled_ = true;
  if (nanoseconds != kForever)
    machine().clock().ScheduleAfter(nanoseconds, [this, serial] { EndStall(serial); });
}

// Held work runs in its order, then the queues catch up with their tails.
void DataPath::EndStall(uint64_t serial) {
  if (serial != stallSerial_) return;
  stalled_ = false;
  while (!held_.empty() && !Stalled()) {
    const std::function<void()> work = std::move(held_.front());
    held_.pop_front();
    work();
  }
  KickAll();
}

}  // namespace hwxsim::t312

namespace hwxsim {

void T312Model::SendFrame(uint8_t port, uint64_t queue, Frame frame) {
  if (!MacLoopback(port) && !PhyLoopback(port) && !TransceiverLoopback(port))
    return PutOnWire(port, queue, frame);
  LogFrame(port, queue, frame);
  paths_[port]->Arrive(std::move(frame));
}

}  // namespace hwxsim
