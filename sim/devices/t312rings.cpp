// The T312's descriptor engines: transmit and receive rings in host RAM,
// read and written by DMA.
//
// Transmit: a tail write starts the queue (with transmit DMA and the queue
// enabled). Descriptors from the head to the tail are read and their buffers
// gathered into a frame until one ends the packet; context descriptors are
// kept for the offloads of the packets after them (t312offload.cpp), which
// the packet's first data descriptor asks for. The frame goes on the wire 1 us after the tail write
// (after the frames before it on the port) and completes when its wire time has passed: then the
// done bits are written, the head advances (and is written to the head write-back address when that
// is on), the queue's cause is raised and the frame leaves the port.
//
// Receive: a frame fills the buffer of the descriptor at the head, and as
// many more as it needs, and each descriptor is written back in the queue's
// format; without room for the whole frame it is not taken.
//
// Whatever cannot be done (a tail or head beyond the ring, a descriptor or
// buffer outside RAM, no bus mastering, a buffer size of 0) stops that queue
// and is logged; the queue starts again when it is enabled again.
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
constexpr unsigned kTagShift = 16;
constexpr uint32_t kBufferUnit = 1024;

using Descriptor = std::array<uint8_t, kDescriptorBytes>;

uint32_t Dword(const Descriptor& descriptor, unsigned index) {
  const uint8_t* bytes = descriptor.data() + 4 * index;
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void SetDword(Descriptor& descriptor, unsigned index, uint32_t value) {
  for (unsigned byte = 0; byte < 4; ++byte)
    descriptor[4 * index + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

uint64_t BufferAddress(const Descriptor& descriptor) {
  return Dword(descriptor, 0) | uint64_t{Dword(descriptor, 1)} << 32;
}

void Complement(std::span<uint8_t> bytes) {
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(~byte);
}

// Megabits per second by the LINKS speed code; a port without link takes
// 10 Gb/s for its wire time.
constexpr std::array<uint64_t, 4> kMegabits = {10000, 100, 1000, 10000};

}  // namespace

std::array<uint8_t, 4> LittleEndian(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

DataPath::DataPath(T312Model& model, uint8_t port, RegisterFile& registers, RegisterFile& msix,
                   bool complemented)
    : model_(model), port_(port), registers_(registers), msix_(msix), complemented_(complemented) {
  DefineRingRegisters();
  DefinePoolRegisters();
  counters.Define(registers);
  interrupts.Define(registers, msix);
  time.Define(registers);
  ipsec.Define(registers);
  coalescing.Define(registers);
}

PciFunction& DataPath::function() const { return *model_.card().function(port_); }

Machine& DataPath::machine() const { return model_.machine(); }

T312Generation DataPath::generation() const { return model_.generation(); }

uint64_t DataPath::Now() const { return machine().clock().Now(); }

void DataPath::Reset() {
  ++generation_;
  tx_.fill({});
  rx_.fill({});
  wireFreeAt_ = 0;
  counters.Reset();
  interrupts.Reset();
  time.Reset();
  ipsec.Reset();
  coalescing.Reset();
  held_.clear();
  heldBytes_ = 0;
}

void DataPath::DefineRingRegisters() {
  RegisterFile& registers = registers_;
  registers.Define({.offset = kMaxFrameSize, .reset = kStandardMaxFrame << kMaxFrameSizeShift});
  registers.Define({.offset = kVlanControl, .reset = 0x8100});
  registers.Define({.offset = kDmaTxControl});
  registers.OnWrite(kDmaTxControl, [this](uint64_t, uint32_t, uint32_t) { KickAll(); });
  for (unsigned queue = 0; queue < kQueues; ++queue) {
    registers.OnWrite(TxQueueRegister(queue, kRingTail),
                      [this, queue](uint64_t, uint32_t, uint32_t) { Kick(queue); });
    registers.OnWrite(TxQueueRegister(queue, kRingHead),
                      [this, queue, &registers](uint64_t offset, uint32_t, uint32_t) {
                        tx_[queue].fetched = registers.Peek(offset);
                      });
    registers.OnWrite(
        TxQueueRegister(queue, kDescriptorControl),
        [this, queue, &registers](uint64_t offset, uint32_t previous, uint32_t) {
          if ((previous & kQueueEnable) != 0 || (registers.Peek(offset) & kQueueEnable) == 0)
            return;
          tx_[queue] = {.fetched = registers.Peek(TxQueueRegister(queue, kRingHead))};
          Kick(queue);
        });
    registers.OnWrite(RxQueueRegister(queue, kRingTail),
                      [this, queue](uint64_t, uint32_t, uint32_t) { CheckRxTail(queue); });
    registers.OnWrite(
        RxQueueRegister(queue, kDescriptorControl),
        [this, queue, &registers](uint64_t offset, uint32_t previous, uint32_t) {
          if ((previous & kQueueEnable) == 0 && (registers.Peek(offset) & kQueueEnable) != 0)
            rx_[queue].stopped = false;
        });
    registers.Define({.offset = RxBufferControl(queue), .reset = 2});
  }
}

DataPath::Ring DataPath::TxRing(unsigned queue) const {
  return {.base = registers_.Peek(TxQueueRegister(queue, kRingBaseLow)) |
                  uint64_t{registers_.Peek(TxQueueRegister(queue, kRingBaseHigh))} << 32,
          .count = static_cast<uint32_t>(registers_.Peek(TxQueueRegister(queue, kRingLength)) /
                                         kDescriptorBytes)};
}

DataPath::Ring DataPath::RxRing(unsigned queue) const {
  return {.base = registers_.Peek(RxQueueRegister(queue, kRingBaseLow)) |
                  uint64_t{registers_.Peek(RxQueueRegister(queue, kRingBaseHigh))} << 32,
          .count = static_cast<uint32_t>(registers_.Peek(RxQueueRegister(queue, kRingLength)) /
                                         kDescriptorBytes)};
}

// The T311 has no transmit DMA switch: its queues' own enable bits suffice.
bool DataPath::TransmitEnabled(unsigned queue) const {
  return (generation() == T312Generation::kT311 ||
          (registers_.Peek(kDmaTxControl) & kTxEnable) != 0) &&
         (registers_.Peek(TxQueueRegister(queue, kDescriptorControl)) & kQueueEnable) != 0 &&
         !tx_[queue].stopped;
}

void DataPath::KickAll() {
  for (unsigned queue = 0; queue < kQueues; ++queue) Kick(queue);
}

// Every whole frame between the fetch point and the tail goes out, one after
// another on the port's wire.
void DataPath::Kick(unsigned queue) {
  if (!TransmitEnabled(queue) || Stalled()) return;
  TxQueue& state = tx_[queue];
  const uint32_t tail = registers_.Peek(TxQueueRegister(queue, kRingTail));
  if (state.fetched == tail) return;
  const Ring ring = TxRing(queue);
  if (tail >= ring.count || state.fetched >= ring.count)
    return Stop(queue, true, QueueStop::kTailBeyondRing);
  while (state.fetched != tail && !state.stopped) {
    std::optional<Outgoing> outgoing = Gather(queue, ring, tail);
    if (!outgoing) return;
    state.fetched = outgoing->end;
    const uint64_t start = std::max(Now() + kTransmitLatency, wireFreeAt_);
    wireFreeAt_ = start + WireNanoseconds(outgoing->frames);
    machine().clock().Schedule(wireFreeAt_,
                               [this, generation = generation_, sent = std::move(*outgoing)] {
                                 Complete(generation, sent);
                               });
  }
}

std::optional<DataPath::Outgoing> DataPath::Gather(unsigned queue, const Ring& ring,
                                                   uint32_t tail) {
  Outgoing outgoing;
  outgoing.queue = queue;
  outgoing.frames.resize(1);
  std::optional<uint16_t> tag;
  std::optional<TxOffloads> offloads;
  for (uint32_t index = tx_[queue].fetched; index != tail;) {
    const std::optional<Descriptor> descriptor =
        ReadDescriptor(ring.base + uint64_t{index} * kDescriptorBytes);
    if (!descriptor) {
      Stop(queue, true, QueueStop::kDmaRefused);
      return std::nullopt;
    }
    const uint32_t written = index;
    index = (index + 1) % ring.count;
    const uint32_t command = Dword(*descriptor, 2);
    const uint32_t kind = command & kTxAdvancedKind;
    if (kind == kTxAdvancedContext) {
      for (unsigned n = 0; n < 4; ++n) tx_[queue].context[n] = Dword(*descriptor, n);
      continue;
    }
    outgoing.done.push_back(written);
    std::vector<uint8_t>& bytes = outgoing.frames.front().bytes;
    const size_t at = bytes.size();
    bytes.resize(at + (command & kLengthField));
    if (!DmaRead(BufferAddress(*descriptor), std::span(bytes).subspan(at))) {
      Stop(queue, true, QueueStop::kDmaRefused);
      return std::nullopt;
    }
    if (kind == kTxAdvancedData) {
      outgoing.stamp = outgoing.stamp || (command & kTxStamp) != 0;
      if (!offloads)
        offloads = TxOffloads{tx_[queue].context,
                              command,
                              Dword(*descriptor, 3),
                              spoiledChecksum,
                              {},
                              queue,
                              (registers_.Peek(kCmTagTxControl) & kCmTagTxOn) == kCmTagTxOn,
                              omitCmTag,
                              spoilFcCrc};
    } else if ((command & kTxInsertVlan) != 0)
      tag = static_cast<uint16_t>(Dword(*descriptor, 3) >> kTagShift);
    if ((command & kTxEndOfPacket) == 0) continue;
    outgoing.end = index;
    if (tag) InsertVlanTag(outgoing.frames.front(), *tag);
    if (offloads && generation() == T312Generation::kT315 && (offloads->command & kTxTunnel) != 0)
      offloads->inner = TunnelInnerFrame(registers_, outgoing.frames.front().bytes);
    if (offloads) outgoing.frames = ApplyTxOffloads(std::move(outgoing.frames.front()), *offloads);
    for (Frame& frame : outgoing.frames) AddSecTag(frame);
    if ((registers_.Peek(kMacControl) & kMacPadShortFrames) != 0)
      for (Frame& frame : outgoing.frames)
        if (frame.bytes.size() < kMinimumFrame) frame.bytes.resize(kMinimumFrame, 0);
    return outgoing;
  }
  return std::nullopt;  // the packet's end is not posted yet
}

// The tag goes after the addresses, behind the VLAN EtherType.
void DataPath::InsertVlanTag(Frame& frame, uint16_t tag) const {
  const auto type = static_cast<uint16_t>(registers_.Peek(kVlanControl));
  const uint8_t inserted[] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                              static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  std::vector<uint8_t>& bytes = frame.bytes;
  const size_t at = std::min(bytes.size(), kEtherTypeOffset);
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), std::begin(inserted),
               std::end(inserted));
}

uint64_t DataPath::WireNanoseconds(const std::vector<Frame>& frames) {
  const uint32_t links = model_.LinkStatus(port_);
  const uint64_t megabits = kMegabits[(links & kLinksUp) != 0 ? links >> kLinksSpeedShift & 3 : 0];
  uint64_t bits = 0;
  for (const Frame& frame : frames) bits += (WireBytes(frame) + kPreambleAndGap) * 8;
  return (bits * 1000 + megabits - 1) / megabits;
}

void DataPath::Complete(uint64_t generation, Outgoing outgoing) {
  if (generation != generation_) return;
  if (Stalled()) {
    Hold([this, generation, outgoing] { Complete(generation, outgoing); });
    return;
  }
  const unsigned queue = outgoing.queue;
  const Ring ring = TxRing(queue);
  for (const uint32_t index : outgoing.done)
    if (!WriteBackDone(ring, index)) {
      Stop(queue, true, QueueStop::kDmaRefused);
      break;
    }
  registers_.Poke(TxQueueRegister(queue, kRingHead), outgoing.end);
  const uint32_t writeBack = registers_.Peek(TxQueueRegister(queue, kHeadWriteBackLow));
  if ((writeBack & kHeadWriteBackEnable) != 0) {
    const uint64_t address = (writeBack & ~uint64_t{3}) |
                             uint64_t{registers_.Peek(TxQueueRegister(queue, kHeadWriteBackHigh))}
                                 << 32;
    if (!DmaWrite(address, LittleEndian(outgoing.end))) Stop(queue, true, QueueStop::kDmaRefused);
  }
  for (const Frame& frame : outgoing.frames) {
    counters.Transmitted(queue, frame);
    CountPool(queue, frame, true);
  }
  if (outgoing.stamp) time.StampSent();
  if (queue < kQueueCauses) interrupts.Raise(uint32_t{1} << queue);
  for (const Frame& frame : outgoing.frames)
    if (!SwitchLocally(queue, frame)) model_.SendFrame(port_, queue, frame);
}

bool DataPath::WriteBackDone(const Ring& ring, uint32_t index) {
  const uint64_t address = ring.base + uint64_t{index} * kDescriptorBytes;
  std::optional<Descriptor> descriptor = ReadDescriptor(address);
  if (!descriptor) return false;
  SetDword(*descriptor, 3, Dword(*descriptor, 3) | kTxDone);
  return WriteDescriptor(address, *descriptor);
}

bool DataPath::Deliver(unsigned queue, const Frame& frame, const ReceiveInfo& info) {
  if (queue >= kQueues || rx_[queue].stopped ||
      (registers_.Peek(RxQueueRegister(queue, kDescriptorControl)) & kQueueEnable) == 0)
    return false;
  const Ring ring = RxRing(queue);
  const uint64_t headRegister = RxQueueRegister(queue, kRingHead);
  uint32_t head = registers_.Peek(headRegister);
  const uint32_t tail = registers_.Peek(RxQueueRegister(queue, kRingTail));
  if (head >= ring.count || tail >= ring.count) {
    Stop(queue, false, QueueStop::kTailBeyondRing);
    return false;
  }
  const uint32_t control = registers_.Peek(RxBufferControl(queue));
  const size_t bufferBytes = (control & kBufferSizeField) * kBufferUnit;
  if (bufferBytes == 0) {
    Stop(queue, false, QueueStop::kNoBufferSize);
    return false;
  }
  std::vector<uint8_t> bytes = frame.bytes;
  if (info.strippedTag)
    bytes.erase(bytes.begin() + kEtherTypeOffset, bytes.begin() + kEtherTypeOffset + kVlanTagBytes);
  const auto needed =
      static_cast<uint32_t>(std::max<size_t>(1, (bytes.size() + bufferBytes - 1) / bufferBytes));
  if ((tail + ring.count - head) % ring.count < needed) return false;
  const bool advanced = (control & kDescriptorFormatField) != 0;
  for (uint32_t part = 0; part < needed; ++part) {
    const uint64_t address = ring.base + uint64_t{head} * kDescriptorBytes;
    const std::optional<Descriptor> handed = ReadDescriptor(address);
    const size_t offset = part * bufferBytes;
    const size_t length = std::min(bufferBytes, bytes.size() - offset);
    if (!handed || !DmaWrite(BufferAddress(*handed), std::span(bytes).subspan(offset, length)) ||
        !WriteDescriptor(address, WrittenBack(*handed, advanced, static_cast<uint32_t>(length),
                                              part + 1 == needed, info))) {
      Stop(queue, false, QueueStop::kDmaRefused);
      return false;
    }
    head = (head + 1) % ring.count;
    registers_.Poke(headRegister, head);
  }
  return true;
}

// Legacy: the buffer address stays; the length in dword 2, status, errors
// and VLAN tag in dword 3. Advanced: the status and errors in dword 2, the
// length and VLAN tag in dword 3. Only the last descriptor of a frame tells
// its end, its errors and its tag.
DataPath::Descriptor DataPath::WrittenBack(const Descriptor& handed, bool advanced, uint32_t length,
                                           bool last, const ReceiveInfo& info) const {
  Descriptor descriptor = advanced ? Descriptor{} : handed;
  uint32_t status = kRxDone;
  uint32_t errors = 0;
  uint32_t tag = 0;
  if (last) {
    status |= kRxEndOfPacket;
    if (info.crcError) errors |= kRxCrcError;
    if (info.layer4ChecksumError) errors |= kRxLayer4ChecksumError;
    if (info.ipChecksumError) errors |= kRxIpChecksumError;
    if (info.ipv4Checked) status |= kRxIpv4Checked;
    if (info.layer4Checked) status |= kRxLayer4Checked;
    if (info.strippedTag) {
      status |= kRxVlanPresent;
      tag = *info.strippedTag;
    }
  }
  if (advanced) {
    if (info.rss && (registers_.Peek(kRxChecksumControl) & kRssHashInDescriptor) != 0) {
      SetDword(descriptor, 0, info.rss->type & kRssTypeField);
      SetDword(descriptor, 1, info.rss->hash);
    }
    // An EtherType filter's match replaces the packet type's protocol bits.
    if (last && info.etherTypeFilter)
      SetDword(descriptor, 0,
               Dword(descriptor, 0) | kRxEtherTypeMatched |
                   (*info.etherTypeFilter & kEtherTypeFilterField) << kEtherTypeFilterShift);
    else
      SetDword(descriptor, 0, Dword(descriptor, 0) | info.packetType);
    if (last && info.security) {
      status |= kRxSecurityProcessed;
      SetDword(descriptor, 0, Dword(descriptor, 0) | *info.security);
    }
    if (last && info.coalesced != 0)
      SetDword(descriptor, 0, Dword(descriptor, 0) | info.coalesced << kRxRscCountShift);
    SetDword(descriptor, 2, status | errors << 24);
    SetDword(descriptor, 3, length | tag << kTagShift);
  } else {
    SetDword(descriptor, 2, length);
    SetDword(descriptor, 3, status | errors << 8 | tag << kTagShift);
  }
  if (last) {
    const RxDescriptorFault& fault = rxDescriptorFault;
    SetDword(descriptor, fault.dword, Dword(descriptor, fault.dword) ^ fault.mask);
  }
  return descriptor;
}

void DataPath::CheckRxTail(unsigned queue) {
  const uint32_t count = RxRing(queue).count;
  if (registers_.Peek(RxQueueRegister(queue, kRingTail)) >= std::max<uint32_t>(count, 1))
    Stop(queue, false, QueueStop::kTailBeyondRing);
}

void DataPath::Stop(unsigned queue, bool transmit, QueueStop reason) {
  (transmit ? tx_[queue].stopped : rx_[queue].stopped) = true;
  model_.Record("queue-stop", port_,
                transmit ? TxQueueRegister(queue, kRingTail) : RxQueueRegister(queue, kRingTail),
                static_cast<uint64_t>(reason), 4, true);
}

std::optional<DataPath::Descriptor> DataPath::ReadDescriptor(uint64_t address) {
  Descriptor descriptor;
  if (!DmaRead(address, descriptor)) return std::nullopt;
  if (complemented_) Complement(descriptor);
  return descriptor;
}

bool DataPath::WriteDescriptor(uint64_t address, Descriptor descriptor) {
  if (complemented_) Complement(descriptor);
  return DmaWrite(address, descriptor);
}

bool DataPath::DmaRead(uint64_t address, std::span<uint8_t> data) {
  return machine().memory().DmaRead(function(), address, data) == DmaResult::Done;
}

bool DataPath::DmaWrite(uint64_t address, std::span<const uint8_t> data) {
  return machine().memory().DmaWrite(function(), address, data) == DmaResult::Done;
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
