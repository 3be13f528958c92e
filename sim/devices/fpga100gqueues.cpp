// The simulated 100G card's LAN queues and ports (fpga100gqueues.h).
#include "fpga100gqueues.h"

#include <algorithm>
#include <array>
#include <memory>

#include "hwxsim/machine.h"
#include "hwxsim/packedbits.h"
#include "hwxsim/pci.h"

namespace hwxsim {
namespace {

// Allocation registers hold the first queue in the low bits, the last from bit 16 and the valid
// flag in bit 31.
constexpr uint64_t kTxAlloc = 0x1CC580;
constexpr uint64_t kRxAlloc = 0x1CC500;
constexpr uint32_t kAllocValid = 1u << 31;
constexpr unsigned kAllocLastShift = 16;
constexpr uint32_t kQueuesPerPf = 64;

constexpr uint32_t kRxQueues = 2048;
constexpr uint32_t kTxQueues = 16384;
constexpr uint64_t kRxControl = 0x120000;
constexpr uint32_t kRxEnableRequest = 1u << 0;
constexpr uint32_t kRxEnabled = 1u << 2;
constexpr uint64_t kRxContext = 0x280000;  // + 4q + 0x2000 x dword
constexpr uint64_t kRxContextStride = 0x2000;
constexpr unsigned kRxContextDwords = 8;
constexpr uint64_t kRxTail = 0x290000;
constexpr uint64_t kTxDoorbell = 0x2C0000;
constexpr uint64_t kTxHead = 0xE0000;
constexpr uint64_t kEnableNanoseconds = 10'000;

constexpr uint32_t kContextUnit = 128;
constexpr size_t kTxContextOffset = 8;  // in an add-queue element
constexpr size_t kTxContextBytes = 22;
constexpr size_t kGroupBytes = 8;
constexpr size_t kElementBytes = 32;
constexpr size_t kRemoveElementBytes = 16;

constexpr uint64_t kTxTypeMask = 0xF;
constexpr uint64_t kTxTypeData = 0x0;
constexpr uint64_t kTxTypeDone = 0xF;
constexpr uint64_t kTxEndOfPacket = 1u << 4;
constexpr uint64_t kTxReportStatus = 1u << 5;
constexpr unsigned kTxLengthShift = 34;
constexpr uint64_t kTxLengthMask = 0x3FFF;

constexpr uint64_t kRxDone = 1u << 0;
constexpr uint64_t kRxEndOfPacket = 1u << 1;
constexpr uint64_t kRxVlan = 1u << 2;
constexpr uint64_t kRxBadFcs = uint64_t{1} << 19;
constexpr unsigned kRxLengthShift = 38;
constexpr uint32_t kSecondTagFlagByte = 16;
constexpr uint32_t kSecondTagByte = 22;

// The transmit descriptors as the ring engine reads them: data descriptors
// gather the packet, every other type is passed over; a sent descriptor
// that asks for its status gets type 0xF (none while a fault keeps the
// write-backs).
struct QueueTxPacket {};

TxFetch FetchQueueTx(const RingDescriptor& descriptor, QueueTxPacket&) {
  const uint64_t command = descriptor.Qword(1);
  // Descriptors of other types are marked as context, so they add no bytes to the packet.
  if ((command & kTxTypeMask) != kTxTypeData) return {.context = true};
  return {.buffer = descriptor.Qword(0),
          .length = static_cast<uint32_t>(command >> kTxLengthShift & kTxLengthMask),
          .endOfPacket = (command & kTxEndOfPacket) != 0};
}

void MarkQueueTxDone(RingDescriptor& descriptor) {
  const uint64_t command = descriptor.Qword(1);
  if ((command & kTxReportStatus) == 0) return;
  // Only the low four type bits change, and only the upper quadword is stored, so the buffer
  // address survives: a low byte of 0x30 (end of packet, report status, data) becomes 0x3F.
  const uint64_t done = (command & ~kTxTypeMask) | kTxTypeDone;
  descriptor.SetDword(2, static_cast<uint32_t>(done));
  descriptor.SetDword(3, static_cast<uint32_t>(done >> 32));
}

// Leaves the descriptor as the driver wrote it, so with this format a sent packet never shows as
// done in the ring.
void KeepQueueTxDescriptor(RingDescriptor&) {}

constexpr TxFormat<QueueTxPacket> kQueueTxFormat{.fetch = FetchQueueTx, .sent = MarkQueueTxDone};
constexpr TxFormat<QueueTxPacket> kQueueTxFormatUnwritten{.fetch = FetchQueueTx,
                                                          .sent = KeepQueueTxDescriptor};

// A queue's ring: the registers of its block are the queue's (block 0), the
// doorbell its tail; it has no enable bit, since an added queue runs.
constexpr uint64_t QueueRingBlock(unsigned) { return 0; }

uint64_t Get64(std::span<const uint8_t> bytes, size_t at) {
  uint64_t value = 0;
  for (unsigned byte = 0; byte < 8; ++byte) value |= uint64_t{bytes[at + byte]} << (8 * byte);
  return value;
}
void Put64(std::span<uint8_t> bytes, size_t at, uint64_t value) {
  for (unsigned byte = 0; byte < 8; ++byte) bytes[at + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

}  // namespace

Fpga100gLan::Fpga100gLan(Fpga100gModel& model, uint8_t function)
    : model_(model), function_(function) {}

void Fpga100gLan::Define(RegisterFile& registers) {
  // The other methods reach the registers through this pointer, so Define has to run before any of
  // them.
  registers_ = &registers;
  const Fpga100gConfig& config = model_.config();
  // Unless the settings give an allocation, each physical function owns 64 queues in a row: number
  // 2 gets 128 to 191.
  const uint32_t first = kQueuesPerPf * config.pfs.at(function_);
  const Fpga100gQueueAlloc alloc = config.queueAlloc.value_or(Fpga100gQueueAlloc{
      .txFirst = first, .txLast = first + 63, .rxFirst = first, .rxLast = first + 63});
  const uint32_t valid = alloc.valid ? kAllocValid : 0;
  // Read-only, so the reset value is what the driver finds. Queues 64 to 127 with the valid flag
  // give 0x807F0040.
  registers.Define({.offset = kTxAlloc,
                    .reset = valid | alloc.txLast << kAllocLastShift | alloc.txFirst,
                    .writable = 0});
  registers.Define({.offset = kRxAlloc,
                    .reset = valid | alloc.rxLast << kAllocLastShift | alloc.rxFirst,
                    .writable = 0});
}

// Queues are dropped one by one instead of clearing the map, because DropTxQueue also takes their
// hooks off the registers.
void Fpga100gLan::Reset() {
  while (!tx_.empty()) DropTxQueue(tx_.begin()->first);
  rxHeads_.clear();
}

void Fpga100gLan::Written(uint64_t offset, uint32_t value) {
  // Matches a block of 4-byte registers, one for each queue.
  const auto within = [&](uint64_t base, uint32_t queues) {
    return offset >= base && offset < base + 4 * uint64_t{queues};
  };
  if (within(kRxControl, kRxQueues)) {
    const auto queue = static_cast<uint32_t>((offset - kRxControl) / 4);
    // The enabled bit is the card's: a write only requests.
    const uint32_t enabled = rxHeads_.contains(queue) ? kRxEnabled : 0;
    // A queue counts as enabled while it has an entry in rxHeads_, and the stored bit is made to
    // agree with that whatever the driver wrote.
    registers_->Poke(offset, (value & ~kRxEnabled) | enabled);
    RequestRxEnable(queue, (value & kRxEnableRequest) != 0);
  } else if (within(kRxContext, kRxQueues)) {
    // Matches only dword 0 of a context, since 2048 queues of 4 bytes fill exactly one stride of
    // 0x2000. Its low 13 bits move the head of a queue that is already enabled; for a disabled one
    // they are only stored.
    const auto queue = static_cast<uint32_t>((offset - kRxContext) / 4);
    if (rxHeads_.contains(queue)) rxHeads_[queue] = value & 0x1FFF;
  }
}

// The queue's bit 2 follows the request after a short time, unless the
// queue is stuck or, for an enable, contexts are refused.
void Fpga100gLan::RequestRxEnable(uint32_t queue, bool enable) {
  const Fpga100gLanFaults& faults = model_.lanFaults();
  // A request for the state the queue already has schedules nothing.
  if (rxHeads_.contains(queue) == enable || faults.stuckRxQueues.contains(queue)) return;
  if (enable && faults.rxContextsRejected) return;
  model_.machine().clock().ScheduleAfter(kEnableNanoseconds, [this, queue, enable] {
    const uint64_t control = kRxControl + 4 * uint64_t{queue};
    const uint32_t value = registers_->Peek(control);
    // The request is read again when the time is up, because the driver may have withdrawn it. If
    // an enable is followed by a disable within the delay, the disable schedules nothing, as the
    // queue is still off, and the pending enable stops here.
    if (((value & kRxEnableRequest) != 0) != enable) return;
    if (enable)
      rxHeads_[queue] = 0;
    else
      rxHeads_.erase(queue);
    registers_->Poke(control, enable ? value | kRxEnabled : value & ~kRxEnabled);
  });
}

// Gathers the eight dwords, which lie 0x2000 apart, into one little-endian block and picks the
// fields by bit position. Queue 3's dword 2, for example, is at 0x28400C.
Fpga100gLan::RxContext Fpga100gLan::ContextOf(uint32_t queue) const {
  std::array<uint8_t, 4 * kRxContextDwords> bytes{};
  for (unsigned dword = 0; dword < kRxContextDwords; ++dword) {
    const uint32_t value = registers_->Peek(kRxContext + 4 * queue + kRxContextStride * dword);
    for (unsigned byte = 0; byte < 4; ++byte)
      bytes[4 * dword + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }
  // Base and buffer size are stored in units of 128 bytes, so a buffer field of 16 means 2048
  // bytes. Bit 116 selects 32-byte descriptors.
  return {.base = PackedBits(bytes, 32, 57) * kContextUnit,
          .count = static_cast<uint32_t>(PackedBits(bytes, 89, 13)),
          .bufferBytes = static_cast<uint32_t>(PackedBits(bytes, 102, 7)) * kContextUnit,
          .descriptorBytes = PackedBits(bytes, 116, 1) != 0 ? 32u : 16u};
}

// ---------------------------------------------------------------------------
// Transmit.

AdminAnswer Fpga100gLan::AddTxQueues(const AdminCommand& command) {
  const uint32_t groups = command.descriptor.Param(0, 1);
  const std::vector<uint8_t>& buffer = command.buffer;
  // Keyed by queue id, so if an id appears twice the later element wins.
  std::map<uint16_t, TxQueue> added;
  size_t at = 0;
  for (uint32_t group = 0; group < groups; ++group) {
    if (at + kGroupBytes > buffer.size()) return RefusedAnswer(command, Fpga100gFirmware::kEinval);
    const uint8_t queues = buffer[at + 4];
    at += kGroupBytes;
    // Checked for the whole group at once, so the loop below can index its elements without
    // further tests.
    if (at + queues * kElementBytes > buffer.size())
      return RefusedAnswer(command, Fpga100gFirmware::kEinval);
    for (uint8_t queue = 0; queue < queues; ++queue, at += kElementBytes) {
      const auto id = static_cast<uint16_t>(buffer[at] | buffer[at + 1] << 8);
      const auto context = std::span(buffer).subspan(at + kTxContextOffset, kTxContextBytes);
      added[id] = {.base = PackedBits(context, 0, 57),
                   .count = static_cast<uint32_t>(PackedBits(context, 135, 13))};
    }
  }
  // The groups must use up the buffer exactly: one group of two queues takes 8 + 64 = 72 bytes,
  // and a longer buffer is refused.
  if (at != buffer.size()) return RefusedAnswer(command, Fpga100gFirmware::kEinval);
  for (const auto& [id, context] : added) {
    TxQueue& queue = tx_[id];
    queue.base = context.base;
    queue.count = context.count;
    // A queue added again takes the new base and count but keeps its ring, whose hooks are already
    // in place. Ids from 16384 up get an entry without a ring.
    if (!queue.ring && id < kTxQueues) queue.ring = MakeTxRing(id);
  }
  return AdminAnswer::To(command);
}

AdminAnswer Fpga100gLan::RemoveTxQueues(const AdminCommand& command) {
  // The elements reach the card only when the command marks its buffer to
  // be read.
  const size_t count =
      std::min<size_t>(command.descriptor.Param(2, 2), command.buffer.size() / kRemoveElementBytes);
  for (size_t element = 0; element < count; ++element) {
    const size_t at = element * kRemoveElementBytes;
    // The id is the first two bytes of each 16-byte element, low byte first. Ids that were never
    // added are passed over by DropTxQueue.
    DropTxQueue(static_cast<uint16_t>(command.buffer[at] | command.buffer[at + 1] << 8));
  }
  return AdminAnswer::To(command);
}

// Builds the one-ring engine behind a queue, with its own head and doorbell registers; a doorbell
// write leads to Transmit.
std::unique_ptr<DescriptorRings> Fpga100gLan::MakeTxRing(uint16_t queue) {
  const uint64_t head = kTxHead + 4 * uint64_t{queue};
  const uint64_t doorbell = kTxDoorbell + 4 * uint64_t{queue};
  const RingLayout layout{.direction = RingDirection::kTransmit,
                          .rings = 1,
                          .block = QueueRingBlock,
                          .registers = {.head = head, .tail = doorbell, .control = doorbell},
                          .descriptorBytes = 16};
  auto ring = std::make_unique<DescriptorRings>(model_, function_, *registers_, layout);
  ring->Define({.tailWritten = [this, queue](unsigned) { Transmit(queue); },
                .bounds = [this, queue](unsigned) {
                  // Looked up at each call instead of captured, so the ring follows a queue that
                  // is added again with another base or count.
                  const TxQueue& added = tx_.at(queue);
                  return RingBounds{.base = added.base, .count = added.count};
                }});
  return ring;
}

// The queue's registers stay (storage), without the ring's hooks.
void Fpga100gLan::DropTxQueue(uint16_t queue) {
  const auto found = tx_.find(queue);
  if (found == tx_.end()) return;
  // The hooks must go before the entry: erasing it destroys the ring, and a later doorbell write
  // would otherwise reach a queue that is no longer there.
  if (found->second.ring) {
    registers_->OnWrite(kTxHead + 4 * uint64_t{queue}, nullptr);
    registers_->OnWrite(kTxDoorbell + 4 * uint64_t{queue}, nullptr);
  }
  tx_.erase(found);
}

// Every whole packet between the head and the tail written goes out; the
// head stops at the first packet that does not end before the tail.
void Fpga100gLan::Transmit(uint16_t queue) {
  TxQueue& added = tx_.at(queue);
  const uint32_t tail = registers_->Peek(kTxDoorbell + 4 * uint64_t{queue});
  // A tail outside the ring is ignored, as is a queue with no descriptors; this also keeps the
  // modulo below from dividing by zero.
  if (added.count == 0 || tail >= added.count) return;
  DescriptorRings& ring = *added.ring;
  // The modulo brings a head left from a larger ring back into range: 600 in a ring of 512 becomes
  // 88.
  ring.Start(0, registers_->Peek(kTxHead + 4 * uint64_t{queue}) % added.count);
  const TxFormat<QueueTxPacket>& format =
      model_.lanFaults().txWriteBackNever ? kQueueTxFormatUnwritten : kQueueTxFormat;
  // Functions are spread over the ports in turn, so function 5 of a 4-port card sends on port 1.
  // Fpga100gPortEnd::Receive uses the same rule for arriving frames.
  PortEndpoint& port = model_.endpoint(static_cast<uint8_t>(function_ % model_.ports().size()));
  QueueTxPacket packet;
  Frame frame;
  TxDescriptors descriptors;
  while (ring.NextPacket(0, format, packet, frame.bytes, descriptors)) {
    static_cast<Fpga100gPortEnd&>(port).Transmit(frame);
    // Descriptors are marked after the frame has been handed to the port, and also when the link
    // is down and the frame is lost, so the driver gets its buffers back either way.
    ring.Sent(0, format, descriptors);
    // Both are cleared for the next packet, which would otherwise be gathered behind this one's
    // bytes and descriptors.
    frame = {};
    descriptors = {};
  }
}

// ---------------------------------------------------------------------------
// Receive.

void Fpga100gLan::Receive(const Frame& frame) {
  // Every frame goes to queue 0; it is dropped without a trace if that queue is not enabled.
  constexpr uint32_t kQueue = 0;
  const auto head = rxHeads_.find(kQueue);
  if (head == rxHeads_.end()) return;
  const RxContext context = ContextOf(kQueue);
  const uint32_t tail = registers_->Peek(kRxTail + 4 * kQueue);
  // A frame arriving before the context is filled in, or with a head or tail outside the ring, is
  // dropped; the divisions below rely on both values being nonzero.
  if (context.count == 0 || context.bufferBytes == 0 || tail >= context.count ||
      head->second >= context.count)
    return;
  // Rounds up to whole buffers: 1514 bytes in buffers of 1024 need two. An empty frame still takes
  // one descriptor.
  const size_t needed =
      std::max<size_t>(1, (frame.bytes.size() + context.bufferBytes - 1) / context.bufferBytes);
  // Counts the descriptors from the head up to the tail across the wrap: head 510, tail 4 and 512
  // entries give 6. An equal head and tail means none, and a frame that does not fit whole is
  // dropped before anything is written.
  if ((tail + context.count - head->second) % context.count < needed) return;
  const VlanTags tags = FrameVlanTags(frame.bytes);
  const bool wide = context.descriptorBytes == 32;
  std::array<uint8_t, 32> descriptor{};
  for (size_t part = 0; part < needed; ++part) {
    const uint64_t address = context.base + uint64_t{head->second} * context.descriptorBytes;
    const std::span<uint8_t> bytes = std::span(descriptor).first(context.descriptorBytes);
    const size_t offset = part * context.bufferBytes;
    const size_t length = std::min<size_t>(context.bufferBytes, frame.bytes.size() - offset);
    // The buffer address is the first quadword of the driver's descriptor, so the descriptor has
    // to be read before the data can be placed. On failure the frame is abandoned, and the head
    // stays past the parts already completed.
    if (!DmaRead(address, bytes) ||
        !DmaWrite(Get64(bytes, 0), std::span(frame.bytes).subspan(offset, length)))
      return;
    const bool last = part + 1 == needed;
    // The same bytes are reused for the write-back, so the driver's buffer address is wiped first.
    std::fill(bytes.begin(), bytes.end(), 0);
    uint64_t status = kRxDone | uint64_t{length} << kRxLengthShift;
    // End of packet and the bad checksum flag appear only on the last descriptor, whereas length
    // and first VLAN tag are given on each one.
    if (last) status |= kRxEndOfPacket | (frame.badFcs ? kRxBadFcs : 0);
    if (tags.first) {
      status |= kRxVlan;
      Put64(bytes, 0, uint64_t{*tags.first} << 16);
    }
    // The second tag has room only in 32-byte descriptors; with 16-byte ones it is not reported.
    if (wide && tags.second) {
      bytes[kSecondTagFlagByte] = 1;
      bytes[kSecondTagByte] = static_cast<uint8_t>(*tags.second);
      bytes[kSecondTagByte + 1] = static_cast<uint8_t>(*tags.second >> 8);
    }
    Put64(bytes, 8, status);
    // The descriptor goes out after its data, so a driver that sees the done bit finds the buffer
    // already filled. The head moves only once this write has succeeded.
    if (!DmaWrite(address, bytes)) return;
    head->second = (head->second + 1) % context.count;
  }
}

// Accesses are made in the name of this LAN's PCI function, and any result other than Done counts
// as failure.
bool Fpga100gLan::DmaRead(uint64_t address, std::span<uint8_t> data) {
  return model_.machine().memory().DmaRead(*model_.card().function(function_), address, data) ==
         DmaResult::Done;
}

bool Fpga100gLan::DmaWrite(uint64_t address, std::span<const uint8_t> data) {
  return model_.machine().memory().DmaWrite(*model_.card().function(function_), address, data) ==
         DmaResult::Done;
}

// ---------------------------------------------------------------------------
// Ports.

PortEndpoint& Fpga100gModel::endpoint(uint8_t port) { return *portEnds_.at(port); }

LinkOffer Fpga100gPortEnd::Offer() const {
  // A port whose link is switched off offers no speed at all.
  return {.speeds = model_.ports().at(port_).link ? kLinkSpeed10G : 0};
}

uint32_t Fpga100gPortEnd::LinkSpeed() const {
  const std::optional<CabledLink> link = Link();
  // No cable reads as speed 0, the same value Transmit takes for a link that is down.
  return link ? link->SpeedAt(model_.machine().clock().Now()) : 0;
}

void Fpga100gPortEnd::Transmit(const Frame& frame) {
  // Frames sent without a link are discarded silently; the caller is not told.
  if (LinkSpeed() != 0) Send(frame);
}

void Fpga100gPortEnd::Receive(const Frame& arriving) {
  // Works on a copy, because the fault step is given the frame to change; when it returns true the
  // frame goes no further.
  Frame frame = arriving;
  if (receiveFaults().Take(frame)) return;
  // Each function that maps to this port gets the frame: with 8 functions and 4 ports, port 1
  // serves functions 1 and 5.
  for (uint8_t function = 0; function < model_.config().pfs.size(); ++function)
    if (function % model_.ports().size() == port_) model_.lan(function).Receive(frame);
}

}  // namespace hwxsim
