// An admin-queue engine: a pair of descriptor rings in host RAM through which
// a controller's firmware takes commands (the send queue) and hands events
// to the host (the receive queue), for every family whose controller has
// such firmware.
//
// One engine serves one queue set: its ten registers (AdminQueueRegisters:
// base low and high, length, head and tail of each queue), kept by the
// engine and served into any register file that shows them (Serve), so that
// one set may appear in the windows of several functions. A length register
// holds the entry count in its low bits (lengthMask) and the enable bit.
// Descriptors are 32 bytes (AdminDescriptor): flags, opcode, datalen,
// retval, two cookies and 16 bytes of parameters whose last 8 are an
// attached buffer's bus address.
//
// Send: a tail write takes the descriptors from head to tail in order, one
// at a time. A descriptor whose flags carry 0x1000 and 0x0400 brings
// `datalen` bytes of buffer along. The responder (the firmware) answers
// each; after the answer's time the descriptor is written back (flags
// 0x0003, with 0x0004 when the return code's low byte is not 0; the
// answer's retval, parameters and datalen; the cookies as sent), with the
// answer's buffer (at most the descriptor's `datalen` bytes) when the
// descriptor has one, and only then the head moves past it. An answer may
// never come: the command stays where it is. Writing a queue's length or
// base restarts it at 0 and forgets a command under way.
//
// Receive: an event (Post) fills the descriptor at the head while the head
// differs from the tail, its data going into the buffer posted there (at
// most the posted `datalen`); with no descriptor free it waits, 64 at the
// most, and later ones are dropped.
//
// A descriptor or buffer the engine's function may not reach by DMA leaves
// the command unfinished (the next tail write tries it again), or the event
// waiting. Every command is logged as "aq-command" (function, address = the
// opcode, value = the return code, width = datalen; failed: unfinished by
// a refused DMA) and kept in commands() with its buffer and answer; every
// event as "aq-event" (failed: dropped).
//
// Fault knobs (AdminQueueFaults, which one controller's engines share):
// commands of an opcode that never complete, or that fail with a return
// code, for a count of them or for good; an opcode's answer delayed; every
// event dropped.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/oplog.h"

namespace hwxsim {

class DeviceModel;
class RegisterFile;

// A queue set's registers, as offsets in a function's register window.
struct AdminQueueRegisters {
  uint64_t sendBaseLow = 0;
  uint64_t sendBaseHigh = 0;
  uint64_t sendLength = 0;
  uint64_t sendHead = 0;
  uint64_t sendTail = 0;
  uint64_t receiveBaseLow = 0;
  uint64_t receiveBaseHigh = 0;
  uint64_t receiveLength = 0;
  uint64_t receiveHead = 0;
  uint64_t receiveTail = 0;
  uint32_t lengthMask = 0x3FF;  // the entry count in a length register
  uint32_t enable = 0x80000000;  // a length register's enable bit
  uint32_t headMask = 0x3FF;     // what a head register holds

  // The ten registers' fields, send queue's first.
  static constexpr std::array<uint64_t AdminQueueRegisters::*, 10> kOffsets = {
      &AdminQueueRegisters::sendBaseLow,     &AdminQueueRegisters::sendBaseHigh,
      &AdminQueueRegisters::sendLength,      &AdminQueueRegisters::sendHead,
      &AdminQueueRegisters::sendTail,        &AdminQueueRegisters::receiveBaseLow,
      &AdminQueueRegisters::receiveBaseHigh, &AdminQueueRegisters::receiveLength,
      &AdminQueueRegisters::receiveHead,     &AdminQueueRegisters::receiveTail};

  // The same set moved by delta bytes (a tools set beside the PF's).
  constexpr AdminQueueRegisters Shifted(uint64_t delta) const {
    AdminQueueRegisters moved = *this;
    for (uint64_t AdminQueueRegisters::*offset : kOffsets) moved.*offset += delta;
    return moved;
  }
  // The ten registers' offsets, in kOffsets' order.
  constexpr std::array<uint64_t, 10> Offsets() const {
    std::array<uint64_t, 10> offsets{};
    for (size_t i = 0; i < kOffsets.size(); ++i) offsets[i] = this->*kOffsets[i];
    return offsets;
  }
};

// One 32-byte descriptor, little-endian fields. P+n is params byte n.
struct AdminDescriptor {
  static constexpr uint16_t kDone = 0x0001;
  static constexpr uint16_t kComplete = 0x0002;
  static constexpr uint16_t kError = 0x0004;
  static constexpr uint16_t kLargeBuffer = 0x0200;
  static constexpr uint16_t kBufferRead = 0x0400;  // the buffer carries data to firmware
  static constexpr uint16_t kBuffer = 0x1000;      // a buffer is attached
  static constexpr size_t kBytes = 32;
  static constexpr size_t kParams = 16;

  std::array<uint8_t, kBytes> bytes{};

  uint32_t Field(size_t offset, unsigned width) const;
  void SetField(size_t offset, unsigned width, uint32_t value);

  uint16_t flags() const { return static_cast<uint16_t>(Field(0, 2)); }
  uint16_t opcode() const { return static_cast<uint16_t>(Field(2, 2)); }
  uint16_t datalen() const { return static_cast<uint16_t>(Field(4, 2)); }
  uint16_t retval() const { return static_cast<uint16_t>(Field(6, 2)); }
  uint32_t Param(size_t offset, unsigned width = 4) const { return Field(kParams + offset, width); }
  void SetParam(size_t offset, unsigned width, uint32_t value) {
    SetField(kParams + offset, width, value);
  }
  // The attached buffer's bus address (P+8 high, P+12 low).
  uint64_t address() const { return uint64_t{Param(8)} << 32 | Param(12); }
  std::span<const uint8_t, kParams> params() const {
    return std::span<const uint8_t, kParams>(bytes.data() + kParams, kParams);
  }
};

// A command as the responder gets it: the descriptor as sent, the buffer it
// brought (empty unless flags 0x1000 and 0x0400), and the function whose
// queue it came on.
struct AdminCommand {
  AdminDescriptor descriptor;
  std::vector<uint8_t> buffer;
  uint8_t function = 0;
};

// The responder's answer: the return code, the parameters written back (the
// command's unless changed), the datalen written back (the command's unless
// given), the buffer written back, how long the command takes, whether it
// never completes, and work that follows the write-back (an event, say).
struct AdminAnswer {
  static constexpr uint64_t kDefaultNanoseconds = 5000;

  uint16_t retval = 0;
  std::array<uint8_t, AdminDescriptor::kParams> params{};
  std::optional<uint16_t> datalen = {};
  std::vector<uint8_t> buffer = {};
  uint64_t nanoseconds = kDefaultNanoseconds;
  bool never = false;
  std::function<void()> then = {};

  // An answer of OK that keeps the command's parameters.
  static AdminAnswer To(const AdminCommand& command);
  void SetParam(size_t offset, unsigned width, uint32_t value);
  uint32_t Param(size_t offset, unsigned width = 4) const;
};

// The descriptor as the firmware writes it back for an answer: done and
// complete (error too when the return code's low byte is not 0), the
// answer's datalen, return code and parameters, the rest as sent.
AdminDescriptor WrittenBack(const AdminDescriptor& sent, const AdminAnswer& answer);

using AdminResponder = std::function<AdminAnswer(const AdminCommand& command)>;

// An event for the receive queue: its descriptor fields and data. With data,
// the posted descriptor's address words (P+8..P+15) stay as posted.
struct AdminEvent {
  uint16_t opcode = 0;
  uint16_t retval = 0;
  std::array<uint8_t, AdminDescriptor::kParams> params{};
  std::vector<uint8_t> data = {};
  uint32_t cookieHigh = 0;
  uint32_t cookieLow = 0;
};

// A command taken, as commands() keeps it; the answer's fields stay empty
// until it is written back.
struct AdminCommandRecord {
  uint8_t function = 0;
  AdminDescriptor descriptor;
  std::vector<uint8_t> buffer;
  std::optional<AdminDescriptor> answer;
  std::vector<uint8_t> answerBuffer;
};

// The knobs one controller's engines share.
class AdminQueueFaults {
 public:
  static constexpr uint64_t kForever = UINT64_MAX;

  // The next count commands of the opcode never complete (kForever: all).
  void NeverComplete(uint16_t opcode, uint64_t count = kForever) { never_[opcode] = count; }
  // The next count commands of the opcode answer retval instead.
  void Fail(uint16_t opcode, uint16_t retval, uint64_t count = kForever) {
    errors_[opcode] = {retval, count};
  }
  // Commands of the opcode take this long (nothing: their own time).
  void Delay(uint16_t opcode, std::optional<uint64_t> nanoseconds);
  void DropEvents(bool drop) { dropEvents_ = drop; }
  bool dropEvents() const { return dropEvents_; }

  // The answer as the knobs change it.
  void Apply(uint16_t opcode, AdminAnswer& answer);

 private:
  std::map<uint16_t, uint64_t> never_;
  std::map<uint16_t, std::pair<uint16_t, uint64_t>> errors_;
  std::map<uint16_t, uint64_t> delays_;
  bool dropEvents_ = false;
};

class AdminQueue {
 public:
  static constexpr size_t kWaitingEvents = 64;

  // The engine acts for a function of the model's card (its DMA and log
  // entries), answers through responder and applies the shared faults; the
  // model and the faults must outlive it.
  AdminQueue(DeviceModel& model, uint8_t function, const AdminQueueRegisters& registers,
             AdminResponder responder, AdminQueueFaults& faults);
  AdminQueue(const AdminQueue&) = delete;
  AdminQueue& operator=(const AdminQueue&) = delete;

  // Defines the set's registers in a register file: reads show the engine's
  // values, writes reach it.
  void Serve(RegisterFile& registers);
  // A write of one of the set's registers, as Serve's hooks hand it on (for
  // a file whose hooks make the engine on its first write).
  void Written(uint64_t offset, uint32_t value);
  // Another function's DMA from now on (a tools queue bound to a PF).
  void Bind(uint8_t function) { function_ = function; }
  uint8_t function() const { return function_; }

  // An event for the receive queue.
  void Post(AdminEvent event);
  // Both queues stop: every register 0, the command under way and the
  // waiting events forgotten (a reset).
  void Stop();

  const AdminQueueRegisters& registers() const { return layout_; }
  uint32_t Register(uint64_t offset) const;
  const std::vector<AdminCommandRecord>& commands() const { return commands_; }
  size_t waitingEvents() const { return events_.size(); }

 private:
  struct Queue {
    uint32_t baseLow = 0;
    uint32_t baseHigh = 0;
    uint32_t length = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
  };
  // The register's queue and field; null for an offset not in the set.
  uint32_t* Field(uint64_t offset);
  bool Enabled(const Queue& queue) const;
  uint32_t Entries(const Queue& queue) const { return queue.length & layout_.lengthMask; }
  uint64_t DescriptorAddress(const Queue& queue, uint32_t index) const;
  void Restart(Queue& queue);
  // The next send descriptor, when the engine is free and there is one.
  void Take();
  void Complete(size_t record, AdminDescriptor written, std::vector<uint8_t> buffer,
                std::function<void()> then);
  void Deliver();
  void Log(OperationKind kind, uint16_t opcode, uint16_t retval, unsigned width, bool failed) const;
  bool Read(uint64_t address, std::span<uint8_t> bytes) const;
  bool Write(uint64_t address, std::span<const uint8_t> bytes) const;

  DeviceModel* model_;
  uint8_t function_;
  AdminQueueRegisters layout_;
  AdminResponder responder_;
  AdminQueueFaults* faults_;
  Queue send_;
  Queue receive_;
  std::optional<VirtualClock::EventId> underWay_;
  bool stuck_ = false;  // the command at the head never completes
  std::deque<AdminEvent> events_;
  std::vector<AdminCommandRecord> commands_;
};

}  // namespace hwxsim
