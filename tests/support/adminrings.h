// The host's side of one admin-queue set of a simulated card: both rings and
// their buffers in RAM, set up, sent to and drained as a family's queue code
// does it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/adminqueue.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"

namespace adminrings {

using hwxsim::AdminDescriptor;

constexpr uint64_t kMicrosecond = 1000;
constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint16_t kDefaultFlags = 0x2000;
constexpr uint16_t kReadsBuffer = 0x1400;   // the buffer carries data to firmware
constexpr uint16_t kWritesBuffer = 0x1000;  // firmware writes the buffer

// A command: opcode, flags and parameters (P+n as a width and value each).
struct Param {
  size_t offset;
  unsigned width;
  uint32_t value;
};
inline AdminDescriptor Command(uint16_t opcode, std::initializer_list<Param> params = {},
                               uint16_t flags = kDefaultFlags) {
  AdminDescriptor descriptor;
  descriptor.SetField(0, 2, flags);
  descriptor.SetField(2, 2, opcode);
  for (const Param& param : params) descriptor.SetParam(param.offset, param.width, param.value);
  return descriptor;
}

// One queue set's rings in a RAM region of their own.
class Rings {
 public:
  static constexpr uint32_t kBufferBytes = 4096;

  Rings(hwxsim::Machine& machine, hwxsim::DeviceModel& model, uint8_t function,
        const hwxsim::AdminQueueRegisters& set, uint64_t physical, uint16_t entries = 8)
      : machine_(machine), model_(model), function_(function), set_(set), physical_(physical),
        entries_(entries), ram_(machine.AddRam(physical, Bytes(entries))) {}

  static uint64_t Bytes(uint16_t entries) {
    return 2 * (uint64_t{entries} * 32 + 0x1000) + 2 * uint64_t{entries} * kBufferBytes;
  }

  uint32_t Read(uint64_t offset) const {
    return model_.HandleRead(*model_.card().function(function_), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value) const {
    model_.HandleWrite(*model_.card().function(function_), 0, offset, 4, value);
  }

  // Both queues on, every receive descriptor posted with a buffer of
  // postedBytes.
  void Start(uint16_t postedBytes = kBufferBytes) {
    nextSend_ = 0;
    nextEvent_ = 0;
    for (uint16_t index = 0; index < entries_; ++index) {
      AdminDescriptor posted;
      posted.SetField(0, 2, postedBytes > 512 ? 0x1200 : 0x1000);
      posted.SetField(4, 2, postedBytes);
      SetAddress(posted, ReceiveBuffer(index));
      Put(ReceiveRing() + index * 32, posted.bytes);
    }
    Program(set_.sendHead, set_.sendTail, set_.sendLength, set_.sendBaseLow, set_.sendBaseHigh,
            SendRing());
    Program(set_.receiveHead, set_.receiveTail, set_.receiveLength, set_.receiveBaseLow,
            set_.receiveBaseHigh, ReceiveRing());
    Write(set_.receiveTail, entries_ - 1u);
  }

  // Puts a command (with its buffer, when given) on the ring; the tail
  // moves unless hold is set.
  uint16_t Put(AdminDescriptor command, std::optional<std::vector<uint8_t>> buffer = {},
               bool hold = false) {
    const uint16_t index = nextSend_;
    if (buffer) {
      Put(SendBuffer(index), *buffer);
      command.SetField(4, 2, static_cast<uint32_t>(buffer->size()));
      SetAddress(command, SendBuffer(index));
    }
    Put(SendRing() + index * 32, command.bytes);
    nextSend_ = static_cast<uint16_t>((nextSend_ + 1) % entries_);
    if (!hold) Write(set_.sendTail, nextSend_);
    return index;
  }
  void Tail() { Write(set_.sendTail, nextSend_); }

  // The written-back descriptor once the head has passed it (virtual time
  // runs up to limit); nothing when it never does.
  std::optional<AdminDescriptor> Wait(uint16_t index, uint64_t limit = 100 * kMillisecond) {
    for (uint64_t waited = 0; Read(set_.sendHead) != (index + 1u) % entries_; waited += 100 * kMicrosecond) {
      if (waited >= limit) return std::nullopt;
      machine_.clock().Advance(100 * kMicrosecond);
    }
    AdminDescriptor written;
    Get(SendRing() + index * 32, written.bytes);
    return written;
  }
  // Sends and waits.
  std::optional<AdminDescriptor> Send(AdminDescriptor command,
                                      std::optional<std::vector<uint8_t>> buffer = {},
                                      uint64_t limit = 100 * kMillisecond) {
    return Wait(Put(command, std::move(buffer)), limit);
  }
  std::vector<uint8_t> SendBufferBytes(uint16_t index, size_t bytes) const {
    std::vector<uint8_t> data(bytes);
    Get(SendBuffer(index), data);
    return data;
  }

  struct Event {
    AdminDescriptor descriptor;
    std::vector<uint8_t> data;
  };
  // The next event the firmware filled, re-armed afterwards.
  std::optional<Event> NextEvent() {
    if ((Read(set_.receiveHead) & 0x3FF) == nextEvent_) return std::nullopt;
    Event event;
    Get(ReceiveRing() + nextEvent_ * 32, event.descriptor.bytes);
    event.data.resize(event.descriptor.datalen());
    Get(ReceiveBuffer(nextEvent_), event.data);
    AdminDescriptor posted;
    posted.SetField(0, 2, 0x1200);
    posted.SetField(4, 2, kBufferBytes);
    SetAddress(posted, ReceiveBuffer(nextEvent_));
    Put(ReceiveRing() + nextEvent_ * 32, posted.bytes);
    Write(set_.receiveTail, nextEvent_);
    nextEvent_ = static_cast<uint16_t>((nextEvent_ + 1) % entries_);
    return event;
  }
  // Events until one of the opcode comes (others dropped), time running.
  std::optional<Event> WaitEvent(uint16_t opcode, uint64_t limit = 10'000 * kMillisecond) {
    for (uint64_t waited = 0; waited <= limit; waited += kMillisecond) {
      while (std::optional<Event> event = NextEvent())
        if (event->descriptor.opcode() == opcode) return event;
      machine_.clock().Advance(kMillisecond);
    }
    return std::nullopt;
  }

  uint64_t SendRing() const { return physical_; }
  uint64_t ReceiveRing() const { return physical_ + 0x1000 + uint64_t{entries_} * 32; }
  uint64_t SendBuffer(uint16_t index) const {
    return physical_ + 2 * (0x1000 + uint64_t{entries_} * 32) + uint64_t{index} * kBufferBytes;
  }
  uint64_t ReceiveBuffer(uint16_t index) const {
    return SendBuffer(0) + (uint64_t{entries_} + index) * kBufferBytes;
  }
  void Put(uint64_t physical, std::span<const uint8_t> bytes) {
    std::memcpy(ram_.data() + (physical - physical_), bytes.data(), bytes.size());
  }
  void Get(uint64_t physical, std::span<uint8_t> bytes) const {
    std::memcpy(bytes.data(), ram_.data() + (physical - physical_), bytes.size());
  }

 private:
  static void SetAddress(AdminDescriptor& descriptor, uint64_t physical) {
    descriptor.SetParam(8, 4, static_cast<uint32_t>(physical >> 32));
    descriptor.SetParam(12, 4, static_cast<uint32_t>(physical));
  }
  void Program(uint64_t head, uint64_t tail, uint64_t length, uint64_t low, uint64_t high,
               uint64_t ring) {
    Write(head, 0);
    Write(tail, 0);
    Write(length, entries_ | 0x80000000u);
    Write(low, static_cast<uint32_t>(ring));
    Write(high, static_cast<uint32_t>(ring >> 32));
  }

  hwxsim::Machine& machine_;
  hwxsim::DeviceModel& model_;
  uint8_t function_;
  hwxsim::AdminQueueRegisters set_;
  uint64_t physical_;
  uint16_t entries_;
  std::span<uint8_t> ram_;
  uint16_t nextSend_ = 0;
  uint16_t nextEvent_ = 0;
};

}  // namespace adminrings
