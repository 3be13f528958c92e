// The simulated 100G card's LAN queues and ports (fpga100gqueues.h).
#include "fpga100gqueues.h"

#include <algorithm>
#include <array>

#include "hwxsim/machine.h"
#include "hwxsim/packedbits.h"
#include "hwxsim/pci.h"

namespace hwxsim {
namespace {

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
  registers_ = &registers;
  const Fpga100gConfig& config = model_.config();
  const uint32_t first = kQueuesPerPf * config.pfs.at(function_);
  const Fpga100gQueueAlloc alloc = config.queueAlloc.value_or(Fpga100gQueueAlloc{
      .txFirst = first, .txLast = first + 63, .rxFirst = first, .rxLast = first + 63});
  const uint32_t valid = alloc.valid ? kAllocValid : 0;
  registers.Define({.offset = kTxAlloc,
                    .reset = valid | alloc.txLast << kAllocLastShift | alloc.txFirst,
                    .writable = 0});
  registers.Define({.offset = kRxAlloc,
                    .reset = valid | alloc.rxLast << kAllocLastShift | alloc.rxFirst,
                    .writable = 0});
}

void Fpga100gLan::Reset() {
  tx_.clear();
  rxHeads_.clear();
}

void Fpga100gLan::Written(uint64_t offset, uint32_t value) {
  const auto within = [&](uint64_t base, uint32_t queues) {
    return offset >= base && offset < base + 4 * uint64_t{queues};
  };
  if (within(kRxControl, kRxQueues)) {
    const auto queue = static_cast<uint32_t>((offset - kRxControl) / 4);
    // The enabled bit is the card's: a write only requests.
    const uint32_t enabled = rxHeads_.contains(queue) ? kRxEnabled : 0;
    registers_->Poke(offset, (value & ~kRxEnabled) | enabled);
    RequestRxEnable(queue, (value & kRxEnableRequest) != 0);
  } else if (within(kRxContext, kRxQueues)) {
    const auto queue = static_cast<uint32_t>((offset - kRxContext) / 4);
    if (rxHeads_.contains(queue)) rxHeads_[queue] = value & 0x1FFF;
  } else if (within(kTxDoorbell, kTxQueues)) {
    Transmit(static_cast<uint16_t>((offset - kTxDoorbell) / 4), value);
  }
}

// The queue's bit 2 follows the request after a short time, unless the
// queue is stuck or, for an enable, contexts are refused.
void Fpga100gLan::RequestRxEnable(uint32_t queue, bool enable) {
  const Fpga100gLanFaults& faults = model_.lanFaults();
  if (rxHeads_.contains(queue) == enable || faults.stuckRxQueues.contains(queue)) return;
  if (enable && faults.rxContextsRejected) return;
  model_.machine().clock().ScheduleAfter(kEnableNanoseconds, [this, queue, enable] {
    const uint64_t control = kRxControl + 4 * uint64_t{queue};
    const uint32_t value = registers_->Peek(control);
    if (((value & kRxEnableRequest) != 0) != enable) return;
    if (enable)
      rxHeads_[queue] = 0;
    else
      rxHeads_.erase(queue);
    registers_->Poke(control, enable ? value | kRxEnabled : value & ~kRxEnabled);
  });
}

Fpga100gLan::RxContext Fpga100gLan::ContextOf(uint32_t queue) const {
  std::array<uint8_t, 4 * kRxContextDwords> bytes{};
  for (unsigned dword = 0; dword < kRxContextDwords; ++dword) {
    const uint32_t value = registers_->Peek(kRxContext + 4 * queue + kRxContextStride * dword);
    for (unsigned byte = 0; byte < 4; ++byte)
      bytes[4 * dword + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }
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
  std::map<uint16_t, TxQueue> added;
  size_t at = 0;
  for (uint32_t group = 0; group < groups; ++group) {
    if (at + kGroupBytes > buffer.size()) return RefusedAnswer(command, Fpga100gFirmware::kEinval);
    const uint8_t queues = buffer[at + 4];
    at += kGroupBytes;
    if (at + queues * kElementBytes > buffer.size())
      return RefusedAnswer(command, Fpga100gFirmware::kEinval);
    for (uint8_t queue = 0; queue < queues; ++queue, at += kElementBytes) {
      const auto id = static_cast<uint16_t>(buffer[at] | buffer[at + 1] << 8);
      const auto context = std::span(buffer).subspan(at + kTxContextOffset, kTxContextBytes);
      added[id] = {.base = PackedBits(context, 0, 57),
                   .count = static_cast<uint32_t>(PackedBits(context, 135, 13))};
    }
  }
  if (at != buffer.size()) return RefusedAnswer(command, Fpga100gFirmware::kEinval);
  for (const auto& [id, queue] : added) tx_[id] = queue;
  return AdminAnswer::To(command);
}

AdminAnswer Fpga100gLan::RemoveTxQueues(const AdminCommand& command) {
  // The elements reach the card only when the command marks its buffer to
  // be read.
  const size_t count =
      std::min<size_t>(command.descriptor.Param(2, 2), command.buffer.size() / kRemoveElementBytes);
  for (size_t element = 0; element < count; ++element) {
    const size_t at = element * kRemoveElementBytes;
    tx_.erase(static_cast<uint16_t>(command.buffer[at] | command.buffer[at + 1] << 8));
  }
  return AdminAnswer::To(command);
}

bool Fpga100gLan::Gather(const TxQueue& ring, uint32_t& index, uint32_t tail, Frame& frame,
                         std::vector<uint32_t>& written) {
  std::array<uint8_t, 16> descriptor{};
  for (uint32_t at = index; at != tail; at = (at + 1) % ring.count) {
    if (!DmaRead(ring.base + 16 * uint64_t{at}, descriptor)) return false;
    const uint64_t command = Get64(descriptor, 8);
    if ((command & kTxTypeMask) != kTxTypeData) continue;
    const auto length = static_cast<size_t>(command >> kTxLengthShift & kTxLengthMask);
    const size_t start = frame.bytes.size();
    frame.bytes.resize(start + length);
    if (!DmaRead(Get64(descriptor, 0), std::span(frame.bytes).subspan(start))) return false;
    if (command & kTxReportStatus) written.push_back(at);
    if (command & kTxEndOfPacket) {
      index = (at + 1) % ring.count;
      return true;
    }
  }
  return false;
}

void Fpga100gLan::WriteBack(const TxQueue& ring, const std::vector<uint32_t>& written) {
  if (model_.lanFaults().txWriteBackNever) return;
  std::array<uint8_t, 16> descriptor{};
  for (const uint32_t at : written) {
    const uint64_t address = ring.base + 16 * uint64_t{at};
    if (!DmaRead(address, descriptor)) return;
    Put64(descriptor, 8, (Get64(descriptor, 8) & ~kTxTypeMask) | kTxTypeDone);
    DmaWrite(address, descriptor);
  }
}

// Every whole packet between the head and the new tail goes out; the head
// stops at the first packet that does not end before the tail.
void Fpga100gLan::Transmit(uint16_t queue, uint32_t tail) {
  const auto found = tx_.find(queue);
  if (found == tx_.end() || found->second.count == 0 || tail >= found->second.count) return;
  const TxQueue ring = found->second;
  const uint64_t headRegister = kTxHead + 4 * uint64_t{queue};
  uint32_t head = registers_->Peek(headRegister) % ring.count;
  PortEndpoint& port = model_.endpoint(static_cast<uint8_t>(function_ % model_.ports().size()));
  while (head != tail) {
    Frame frame;
    std::vector<uint32_t> written;
    uint32_t next = head;
    if (!Gather(ring, next, tail, frame, written)) break;
    static_cast<Fpga100gPortEnd&>(port).Transmit(frame);
    WriteBack(ring, written);
    head = next;
  }
  registers_->Poke(headRegister, head);
}

// ---------------------------------------------------------------------------
// Receive.

void Fpga100gLan::Receive(const Frame& frame) {
  constexpr uint32_t kQueue = 0;
  const auto head = rxHeads_.find(kQueue);
  if (head == rxHeads_.end()) return;
  const RxContext context = ContextOf(kQueue);
  const uint32_t tail = registers_->Peek(kRxTail + 4 * kQueue);
  if (context.count == 0 || context.bufferBytes == 0 || tail >= context.count ||
      head->second >= context.count)
    return;
  const size_t needed =
      std::max<size_t>(1, (frame.bytes.size() + context.bufferBytes - 1) / context.bufferBytes);
  if ((tail + context.count - head->second) % context.count < needed) return;
  const VlanTags tags = FrameVlanTags(frame.bytes);
  const bool wide = context.descriptorBytes == 32;
  std::array<uint8_t, 32> descriptor{};
  for (size_t part = 0; part < needed; ++part) {
    const uint64_t address = context.base + uint64_t{head->second} * context.descriptorBytes;
    const std::span<uint8_t> bytes = std::span(descriptor).first(context.descriptorBytes);
    const size_t offset = part * context.bufferBytes;
    const size_t length = std::min<size_t>(context.bufferBytes, frame.bytes.size() - offset);
    if (!DmaRead(address, bytes) ||
        !DmaWrite(Get64(bytes, 0), std::span(frame.bytes).subspan(offset, length)))
      return;
    const bool last = part + 1 == needed;
    std::fill(bytes.begin(), bytes.end(), 0);
    uint64_t status = kRxDone | uint64_t{length} << kRxLengthShift;
    if (last) status |= kRxEndOfPacket | (frame.badFcs ? kRxBadFcs : 0);
    if (tags.first) {
      status |= kRxVlan;
      Put64(bytes, 0, uint64_t{*tags.first} << 16);
    }
    if (wide && tags.second) {
      bytes[kSecondTagFlagByte] = 1;
      bytes[kSecondTagByte] = static_cast<uint8_t>(*tags.second);
      bytes[kSecondTagByte + 1] = static_cast<uint8_t>(*tags.second >> 8);
    }
    Put64(bytes, 8, status);
    if (!DmaWrite(address, bytes)) return;
    head->second = (head->second + 1) % context.count;
  }
}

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

LinkOffer Fpga100gPortEnd::Offer() const {
  return {.speeds = model_.ports().at(port_).link ? kLinkSpeed10G : 0};
}

uint32_t Fpga100gPortEnd::LinkSpeed() const {
  const std::optional<CabledLink> link = Link();
  return link ? link->SpeedAt(model_.machine().clock().Now()) : 0;
}

void Fpga100gPortEnd::Transmit(const Frame& frame) {
  if (LinkSpeed() != 0) Send(frame);
}

void Fpga100gPortEnd::Receive(const Frame& arriving) {
  Frame frame = arriving;
  if (receiveFaults().Take(frame)) return;
  for (uint8_t function = 0; function < model_.config().pfs.size(); ++function)
    if (function % model_.ports().size() == port_) model_.lan(function).Receive(frame);
}

}  // namespace hwxsim
