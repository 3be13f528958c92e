// The T301's data path (t301.h): its two rings on the shared descriptor
// rings, where its frames go, the packet buffer behind the FIFO windows, the
// statistics and the interrupt causes.
#include <algorithm>
#include <array>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/t301.h"

namespace hwxsim {
namespace {

using namespace t301;

constexpr uint64_t kTransmitLatency = 1000;  // from the tail write to the wire
constexpr uint64_t kPreambleAndGap = 20;     // wire bytes around each frame
constexpr uint64_t kFrameAlignment = 16;     // of the frames kept in the packet buffer
constexpr uint32_t kLengthField = 0xFFFF;
constexpr unsigned kStatusByte = 12;

// Transmit: the buffer in dwords 0-1, the length and the end of the packet
// in dword 2; the done bit goes into byte 12.
TxFetch FetchTx(const RingDescriptor& descriptor, Frame&) {
  const uint32_t command = descriptor.Dword(2);
  return {.buffer = descriptor.Qword(0),
          .length = command & kLengthField,
          .endOfPacket = (command & kTxEndOfPacket) != 0};
}
void MarkSent(RingDescriptor& descriptor) { descriptor.bytes[kStatusByte] |= kDescriptorDone; }
constexpr TxFormat<Frame> kTxFormat{.fetch = FetchTx, .sent = MarkSent};

// Receive: the buffer address stays; the length in dword 2, the status in
// byte 12.
uint64_t BufferOf(const RingDescriptor& handed) { return handed.Qword(0); }
void WriteRx(RingDescriptor& descriptor, const RxBuffer& buffer, const Frame&) {
  descriptor.SetDword(2, buffer.length);
  descriptor.SetDword(3, 0);
  descriptor.bytes[kStatusByte] = kDescriptorDone | (buffer.last ? kRxEndOfPacket : 0);
}
constexpr RxFormat<Frame> kRxFormat{.buffer = BufferOf, .written = WriteRx};

// The rings' registers, from the unit's control register.
constexpr RingLayout RingAt(RingDirection direction, uint64_t (*block)(unsigned),
                            uint64_t baseLow) {
  return {.direction = direction,
          .rings = 1,
          .block = block,
          .registers = {.baseLow = baseLow,
                        .baseHigh = baseLow + 0x4,
                        .length = baseLow + 0x8,
                        .head = baseLow + 0x10,
                        .tail = baseLow + 0x18,
                        .control = 0,
                        .enable = kUnitEnable},
          .descriptorBytes = 16};
}
constexpr RingLayout kTxRing = RingAt(RingDirection::kTransmit, [](unsigned) { return kTxControl; }, 0x8);
constexpr RingLayout kRxRing = RingAt(RingDirection::kReceive, [](unsigned) { return kRxControl; }, 0x18);

// The registers that keep only their writable bits: the rings', the
// receive flow-control marks, the pause time and 0x628.
struct Writable {
  uint64_t offset;
  uint32_t bits;
};
constexpr std::array kWritableBits = {
    Writable{0x118, 0xFFFFFFF0}, Writable{0x11C, 0xFFFFFFFF}, Writable{0x120, 0x000FFF80},
    Writable{0x128, 0x0000FFFF}, Writable{0x130, 0x0000FFFF}, Writable{0x138, 0x0000FFFF},
    Writable{0x108, 0x8000FFF8}, Writable{0x110, 0x0000FFF8}, Writable{0x608, 0xFFFFFFF0},
    Writable{0x60C, 0xFFFFFFFF}, Writable{0x610, 0x000FFF80}, Writable{0x618, 0x0000FFFF},
    Writable{0x620, 0x0000FFFF}, Writable{0x628, 0x0000FFFF}, Writable{0x640, 0x0000FFFF},
};

// The counters the data path keeps, by their place in kCounted.
enum Counted : size_t { kTotalRx, kGoodRx, kRxOctets, kCrcErrors, kMissed, kTx, kTxOctets };
constexpr std::array<CounterRegisters, 7> kCounted = {{
    {kStatTotalRx, kStatTotalRx + 4},
    {kStatGoodRx, kStatGoodRx + 4},
    {kStatRxOctets, kStatRxOctets + 4},
    {kStatCrcErrors},
    {kStatMissed},
    {kStatTx, kStatTx + 4},
    {kStatTxOctets, kStatTxOctets + 4},
}};

// The other statistics registers (the link-fault counters 0x2188 and
// 0x2190 stay storage for the bad-link check): events the card never counts.
constexpr bool Counts(uint64_t offset) {
  for (const CounterRegisters& counter : kCounted)
    if (offset == counter.low || offset == counter.high) return true;
  return offset == 0x2188 || offset == 0x2190;
}
struct Run {
  uint64_t first;
  unsigned count;
  uint64_t step;
};
constexpr std::array kStatisticRuns = {Run{0x2000, 18, 4}, Run{0x2048, 8, 8},
                                       Run{0x2100, 18, 4}, Run{0x2148, 2, 8},
                                       Run{0x2170, 14, 8}};

uint64_t WireNanoseconds(const Frame& frame) {
  return ((WireBytes(frame) + kPreambleAndGap) * 8 + 9) / 10;  // 10 Gb/s
}

}  // namespace

const RingLayout& T301Model::RingLayoutOf(RingDirection direction) {
  return direction == RingDirection::kTransmit ? kTxRing : kRxRing;
}

void T301Model::DefineDataPath() {
  for (const Writable& row : kWritableBits)
    registers_.Define({.offset = row.offset, .writable = row.bits});
  registers_.Define({.offset = kTxControl});
  registers_.Define({.offset = kRxControl});
  txRing_.Define({.started = [this](unsigned) { KickTransmit(); },
                  .tailWritten = [this](unsigned) { KickTransmit(); }});
  rxRing_.Define({});
  counters_.Define(registers_, kCounted);
  for (const Run& run : kStatisticRuns)
    for (unsigned i = 0; i < run.count; ++i)
      if (!Counts(run.first + i * run.step))
        registers_.Define({.offset = run.first + i * run.step, .writable = 0});
  DefineInterrupts();
}

// A cause-set write raises its bits (but a silent one).
void T301Model::DefineInterrupts() {
  registers_.Define({.offset = kInterruptCauseSet, .writable = 0});
  registers_.OnWrite(kInterruptCauseSet, [this](uint64_t, uint32_t, uint32_t written) {
    if (silentCause_) written &= ~(uint32_t{1} << *silentCause_);
    RaiseCauses(written);
  });
}

void T301Model::RaiseCauses(uint32_t causes) {
  const uint32_t before = registers_.Peek(kInterruptCause) & registers_.Peek(kInterruptMaskSet);
  registers_.Poke(kInterruptCause, registers_.Peek(kInterruptCause) | causes);
  UpdateInterruptLine(before);
}

// The line rises when a cause becomes pending that was not.
void T301Model::UpdateInterruptLine(uint32_t previousPending) {
  const uint32_t now = registers_.Peek(kInterruptCause) & registers_.Peek(kInterruptMaskSet);
  if ((now & ~previousPending) != 0) machine().RaiseInterrupt(*card().function(0));
}

void T301Model::ResetDataPath() {
  ++generation_;
  txRing_.Reset();
  rxRing_.Reset();
  counters_.Reset();
  onWire_.clear();
  wireFreeAt_ = 0;
  rxKept_ = 0;
  txKept_ = 0;
}

// Every whole packet up to the tail goes on the wire after the ones before
// it; its descriptors are done once its wire time has passed.
void T301Model::KickTransmit() {
  if (!txRing_.Running(0)) return;
  for (;;) {
    Outgoing outgoing;
    if (!txRing_.NextPacket(0, kTxFormat, outgoing.frame, outgoing.frame.bytes,
                            outgoing.descriptors))
      return;
    const uint64_t now = machine().clock().Now();
    wireFreeAt_ = std::max(now + kTransmitLatency, wireFreeAt_) + WireNanoseconds(outgoing.frame);
    onWire_.push_back(std::move(outgoing));
    machine().clock().Schedule(wireFreeAt_,
                               [this, generation = generation_] { CompleteTransmit(generation); });
  }
}

void T301Model::CompleteTransmit(uint64_t generation) {
  if (generation != generation_) return;
  Outgoing outgoing = std::move(onWire_.front());
  onWire_.pop_front();
  if (!txNeverDone_) txRing_.Sent(0, kTxFormat, outgoing.descriptors);
  counters_.Add(kTx);
  counters_.Add(kTxOctets, WireBytes(outgoing.frame));
  Keep(kTxPacketBuffer, kPacketBufferBytes - kTxPacketBuffer, txKept_, outgoing.frame);
  SendFrame(outgoing.frame);
}

bool T301Model::MacLoopback() const {
  return (registers_.Peek(kCtrl0) & kCtrl0MacLoopback) != 0 &&
         (registers_.Peek(kLoopbackControl) & kLoopbackControlMac) != 0;
}

// Back into the port in MAC loopback; else over the cable while the link is
// up, or to the far end that absorbs it without one.
void T301Model::SendFrame(const Frame& frame) {
  if (MacLoopback()) {
    LogFrame(frame);
    Arrive(frame);
    return;
  }
  if (!LinkUp()) return;
  if (end_.cabled()) {
    LogFrame(frame);
    end_.Send(frame);
  }
}

// A frame meets the receive side's faults, is counted and kept in the
// packet buffer; a good one goes into the next receive descriptor, or is
// missed without one (or with the unit off).
void T301Model::Arrive(Frame frame) {
  if (end_.receiveFaults().Take(frame)) return;
  counters_.Add(kTotalRx);
  if (frame.badFcs) {
    counters_.Add(kCrcErrors);
    return;
  }
  Keep(0, kTxPacketBuffer, rxKept_, frame);
  if (!rxRing_.Receive(0, frame.bytes, kReceiveBufferBytes, kRxFormat, frame)) {
    counters_.Add(kMissed);
    return;
  }
  counters_.Add(kGoodRx);
  counters_.Add(kRxOctets, WireBytes(frame));
}

// The frame's bytes from next in the part, wrapping inside it; the next
// frame starts at the following 16-byte boundary.
void T301Model::Keep(uint64_t part, uint64_t partBytes, uint64_t& next, const Frame& frame) {
  for (const uint8_t byte : frame.bytes) {
    packetBuffer_[part + next] = byte;
    next = (next + 1) % partBytes;
  }
  next = (next + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment % partBytes;
}

// The windows show the page their page register names, modulo the part.
uint64_t T301Model::WindowAt(uint64_t offset) const {
  const bool receive = offset < kFifoTxWindow;
  const uint64_t partBytes = receive ? kTxPacketBuffer : kPacketBufferBytes - kTxPacketBuffer;
  const uint64_t page = registers_.Peek(receive ? kFifoRxPage : kFifoTxPage);
  return (receive ? 0 : kTxPacketBuffer) +
         (page * kFifoPageBytes + (offset & (kFifoPageBytes - 4))) % partBytes;
}

uint32_t T301Model::WindowRead(uint64_t offset) const {
  const uint64_t at = WindowAt(offset);
  uint32_t value = 0;
  for (unsigned byte = 0; byte < 4; ++byte) value |= uint32_t{packetBuffer_[at + byte]} << 8 * byte;
  return value;
}

void T301Model::WindowWrite(uint64_t offset, uint32_t value) {
  const uint64_t at = WindowAt(offset);
  for (unsigned byte = 0; byte < 4; ++byte)
    packetBuffer_[at + byte] = static_cast<uint8_t>(value >> 8 * byte);
}

bool T301Model::LinkUp() const { return (linkUp_ && !lanesNeverAlign_) || linkWithoutAlignment_; }

void T301Model::LogFrame(const Frame& frame) const {
  if (!machine().log().records("frame")) return;
  Record("frame", 0, 0, FrameDigest(frame.bytes), static_cast<unsigned>(frame.bytes.size()),
         frame.badFcs);
}

}  // namespace hwxsim
