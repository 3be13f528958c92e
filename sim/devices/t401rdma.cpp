#include "hwxsim/t401rdma.h"

#include <algorithm>
#include <cstring>

#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"

namespace hwxsim {

using namespace t401rdma;

namespace {

constexpr OperationKind kCommandKind("cqp-command");

constexpr uint64_t kValid = uint64_t{1} << 63;
constexpr unsigned kOpcodeShift = 32;
constexpr uint64_t kOpcodeMask = 0x3F;
constexpr unsigned kErrorBit = 55;
constexpr uint64_t kCqIdMask = 0x1FFFF;
constexpr unsigned kCeqIdShift = 24;
constexpr uint64_t kCeqIdMask = 0x7F;
constexpr uint64_t kCeqIdValid = uint64_t{1} << 49;
constexpr uint64_t kAvoidMemoryConflict = uint64_t{1} << 61;
constexpr uint64_t kEventQueueIdMask = 0xFF;
constexpr unsigned kSizeCodeShift = 8;
constexpr uint64_t kSizeCodeMask = 0xF;
constexpr uint32_t kMaxSizeCode = 10;
// The arm word (the CQ shadow area's qword 4) asks for an event with bit 14.
constexpr uint64_t kArmWordOffset = 32;
constexpr uint64_t kArmRequest = uint64_t{1} << 14;
constexpr uint64_t kRetryNanoseconds = 10'000;

uint64_t Qword(std::span<const uint8_t> bytes, size_t index) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data() + 8 * index, sizeof value);
  return value;
}

}  // namespace

T401Rdma::T401Rdma(DeviceModel& model, RegisterFile& registers, uint8_t function,
                   const Registers& offsets)
    : model_(model), registers_(registers), function_(function), offsets_(offsets) {
  registers_.Define({.offset = kEnable, .reset = kEnabled});
  registers_.Define({.offset = offsets_.contextHigh});
  registers_.Define({.offset = offsets_.contextLow});
  registers_.OnWrite(offsets_.contextLow,
                     [this](uint64_t, uint32_t, uint32_t written) { ContextWritten(written); });
  for (const uint64_t offset : {offsets_.status, offsets_.tail, offsets_.error})
    registers_.Define({.offset = offset, .writable = 0});
  registers_.Define({.offset = offsets_.doorbell});
  registers_.OnWrite(offsets_.doorbell, [this](uint64_t, uint32_t, uint32_t) { Ring(); });
  registers_.Define({.offset = offsets_.cqArm});
  registers_.OnWrite(offsets_.cqArm,
                     [this](uint64_t, uint32_t, uint32_t written) { Armed(written); });
  registers_.Define({.offset = offsets_.cqAcknowledge});
  registers_.OnWrite(offsets_.cqAcknowledge, [this](uint64_t, uint32_t, uint32_t written) {
    acknowledged_.push_back(written);
  });
  registers_.Define({.offset = offsets_.aeqCredits});
  registers_.OnWrite(offsets_.aeqCredits, [this](uint64_t, uint32_t, uint32_t written) {
    if (!aeq_) return;
    aeq_->credit = std::min(aeq_->size, aeq_->credit + written);
    DeliverEvents();
  });
  for (unsigned index = 0; index < kCounters32.size(); ++index)
    registers_.Define({.offset = CounterOffset(false, index)});
  for (unsigned index = 0; index < kCounters64.size(); ++index) {
    registers_.Define({.offset = CounterOffset(true, index)});
    registers_.Define({.offset = CounterOffset(true, index) + 4});
  }
}

void T401Rdma::Reset() {
  cqpUp_ = false;
  running_ = false;
  tail_ = 0;
  pass_ = true;
  cqs_.clear();
  controlCq_.reset();
  ceqs_.clear();
  aeq_.reset();
  waiting_.clear();
  events_.clear();
}

uint64_t T401Rdma::CounterOffset(bool is64, unsigned index) const {
  return is64 ? kCounters64.at(index) + 8 * function_ + offsets_.counterShift
              : kCounters32.at(index) + 4 * function_ + offsets_.counterShift;
}

uint64_t T401Rdma::Counter(bool is64, unsigned index) const {
  const uint64_t offset = CounterOffset(is64, index);
  const uint64_t low = registers_.Peek(offset);
  return is64 ? uint64_t{registers_.Peek(offset + 4)} << 32 | low : low;
}

void T401Rdma::SetCounter(bool is64, unsigned index, uint64_t value) {
  const uint64_t offset = CounterOffset(is64, index);
  registers_.Poke(offset, static_cast<uint32_t>(value));
  if (is64) registers_.Poke(offset + 4, static_cast<uint32_t>(value >> 32));
}

void T401Rdma::AddToCounter(bool is64, unsigned index, uint64_t delta) {
  SetCounter(is64, index, Counter(is64, index) + delta);
}

void T401Rdma::SetEnabled(bool enabled) {
  registers_.Poke(kEnable, (registers_.Peek(kEnable) & ~kEnabled) | (enabled ? kEnabled : 0));
}

void T401Rdma::SetDoorbellSize(uint32_t size) {
  registers_.Poke(kDoorbellConfig, (registers_.Peek(kDoorbellConfig) & ~kDoorbellSizeMask) |
                                       (size << kDoorbellSizeShift & kDoorbellSizeMask));
}

void T401Rdma::SetError(uint32_t codes) {
  registers_.Poke(offsets_.tail, registers_.Peek(offsets_.tail) | kTailError);
  registers_.Poke(offsets_.error, codes);
}

void T401Rdma::FailOpcode(uint8_t opcode, uint32_t codes, uint32_t count) {
  failures_[opcode] = {codes, count};
}

bool T401Rdma::Read(uint64_t physical, std::span<uint8_t> bytes) {
  return model_.machine().memory().DmaRead(*model_.card().function(function_), physical, bytes) ==
         DmaResult::Done;
}

bool T401Rdma::Write(uint64_t physical, std::span<const uint8_t> bytes) {
  return model_.machine().memory().DmaWrite(*model_.card().function(function_), physical,
                                            bytes) == DmaResult::Done;
}

// A non-zero low address brings the CQP up from its host context; zero takes
// it down and forgets its queues.
void T401Rdma::ContextWritten(uint32_t low) {
  if (low == 0) {
    if (neverDown_) return;
    Reset();
    for (const uint64_t offset : {offsets_.status, offsets_.tail, offsets_.error})
      registers_.Poke(offset, 0);
    return;
  }
  if ((registers_.Peek(kEnable) & kEnabled) == 0 || neverUp_) return;
  const uint64_t address = uint64_t{registers_.Peek(offsets_.contextHigh)} << 32 | low;
  std::array<uint8_t, 64> context{};
  const uint32_t code = Read(address, context)
                            ? static_cast<uint32_t>(Qword(context, 0) >> kSizeCodeShift &
                                                    kSizeCodeMask)
                            : 0;
  const uint64_t ring = Qword(context, 1);
  if (code == 0 || code > kMaxSizeCode || ring == 0) {
    registers_.Poke(offsets_.error, kBadContext);
    return;
  }
  Reset();
  sizeCode_ = code;
  ringPa_ = ring;
  completionContext_ = Qword(context, 3);
  model_.machine().clock().ScheduleAfter(kCqpUpNanoseconds, [this] {
    if (neverUp_) return;
    cqpUp_ = true;
    registers_.Poke(offsets_.tail, 0);
    registers_.Poke(offsets_.status, 1);
  });
}

void T401Rdma::Ring() {
  if (!cqpUp_ || running_) return;
  RunNext();
}

// Takes the WQE at the tail when its valid bit matches the pass and runs it
// after its opcode's time.
void T401Rdma::RunNext() {
  running_ = false;
  if (!cqpUp_ || stalled_) return;
  Wqe wqe{};
  std::array<uint8_t, 64> bytes{};
  if (!Read(ringPa_ + 64 * uint64_t{tail_}, bytes)) return;
  for (size_t index = 0; index < wqe.size(); ++index) wqe[index] = Qword(bytes, index);
  if (((wqe[3] & kValid) != 0) != pass_) return;
  running_ = true;
  const auto opcode = static_cast<uint8_t>(wqe[3] >> kOpcodeShift & kOpcodeMask);
  const auto delay = delays_.find(opcode);
  model_.machine().clock().ScheduleAfter(
      delay == delays_.end() ? kCommandNanoseconds : delay->second, [this, wqe, opcode] {
        if (!cqpUp_) return;
        static constexpr std::array kOpcodes = {
            OpcodeRow{kCqCreate, &T401Rdma::CreateCq},   OpcodeRow{kCqDestroy, &T401Rdma::DestroyCq},
            OpcodeRow{kCeqCreate, &T401Rdma::CreateCeq}, OpcodeRow{kCeqDestroy, &T401Rdma::DestroyCeq},
            OpcodeRow{kAeqCreate, &T401Rdma::CreateAeq}, OpcodeRow{kAeqDestroy, &T401Rdma::DestroyAeq},
            OpcodeRow{kNop, &T401Rdma::Nop}};
        const auto row = std::find_if(kOpcodes.begin(), kOpcodes.end(),
                                      [&](const OpcodeRow& each) { return each.opcode == opcode; });
        Completion completion;
        const auto failure = failures_.find(opcode);
        if (failure != failures_.end()) {
          completion = {.codes = failure->second.codes, .error = true};
          if (failure->second.count == 1) failures_.erase(failure);
          else if (failure->second.count > 1) --failure->second.count;
        } else if (row == kOpcodes.end()) {
          completion = {.codes = kUnknownOpcode, .error = true};
        } else {
          completion = (this->*row->run)(wqe);
        }
        completion.wqe = tail_;
        completion.opcode = opcode;
        Finish(completion);
        RunNext();
      });
}

// The tail moves past the WQE (the error bit and codes with an error) and
// the completion goes to the control CQ when there is one.
void T401Rdma::Finish(const Completion& completion) {
  model_.Record(kCommandKind, function_, completion.opcode, completion.codes, completion.wqe,
                completion.error);
  tail_ = (tail_ + 1) % RingSize();
  if (tail_ == 0) pass_ = !pass_;
  const uint32_t error = registers_.Peek(offsets_.tail) & kTailError;
  registers_.Poke(offsets_.tail, tail_ | error);
  if (completion.error) SetError(completion.codes);
  if (!controlCq_) return;
  waiting_.push_back(completion);
  DeliverCompletions();
}

// Completions wait while the control CQ is full by its shadow head; the
// engine looks again every kRetryNanoseconds.
void T401Rdma::DeliverCompletions() {
  while (!waiting_.empty() && controlCq_ && WriteCompletion(waiting_.front()))
    waiting_.pop_front();
  if (waiting_.empty() || !controlCq_ || retryScheduled_) return;
  retryScheduled_ = true;
  model_.machine().clock().ScheduleAfter(kRetryNanoseconds, [this] {
    retryScheduled_ = false;
    DeliverCompletions();
  });
}

bool T401Rdma::WriteCompletion(const Completion& completion) {
  Cq& cq = cqs_.at(*controlCq_);
  std::array<uint8_t, 8> shadow{};
  if (!Read(cq.shadowPa, shadow)) return false;
  const uint64_t head = Qword(shadow, 0);
  if ((cq.next + 1) % cq.size == head % cq.size) return false;
  const std::array<uint64_t, 4> entry = {
      0, foreign_.value_or(completionContext_), completion.opReturn & 0xFFFFFFFF,
      uint64_t{completion.codes} | uint64_t{completion.wqe} << 32 |
          uint64_t{completion.error} << kErrorBit | (cq.pass ? kValid : 0)};
  std::array<uint8_t, 32> bytes{};
  std::memcpy(bytes.data(), entry.data(), bytes.size());
  if (!Write(cq.pa + uint64_t{cq.next} * cq.stride, bytes)) return false;
  cq.next = (cq.next + 1) % cq.size;
  if (cq.next == 0) cq.pass = !cq.pass;
  Notify(cq);
  return true;
}

// An armed CQ names itself once in its event queue.
void T401Rdma::Notify(Cq& cq) {
  if (!cq.armed || !cq.ceq) return;
  const auto ceq = ceqs_.find(*cq.ceq);
  if (ceq == ceqs_.end()) return;
  cq.armed = false;
  EventQueue& queue = ceq->second;
  const uint64_t entry = (cq.context & ~kValid) | (queue.pass ? kValid : 0);
  std::array<uint8_t, 8> bytes{};
  std::memcpy(bytes.data(), &entry, sizeof entry);
  if (!Write(queue.pa + 8 * uint64_t{queue.next}, bytes)) return;
  queue.next = (queue.next + 1) % queue.size;
  if (queue.next == 0) queue.pass = !queue.pass;
}

void T401Rdma::Armed(uint32_t id) {
  const auto cq = cqs_.find(id);
  if (cq == cqs_.end()) return;
  std::array<uint8_t, 8> word{};
  cq->second.armed = Read(cq->second.shadowPa + kArmWordOffset, word) &&
                     (Qword(word, 0) & kArmRequest) != 0;
}

void T401Rdma::PostAsyncEvent(const T401AsyncEvent& event) {
  events_.push_back(event);
  DeliverEvents();
}

void T401Rdma::DeliverEvents() {
  while (aeq_ && aeq_->credit != 0 && !events_.empty()) {
    const T401AsyncEvent& event = events_.front();
    const std::array<uint64_t, 2> entry = {
        event.context,
        (event.id & uint64_t{0x3FFFF}) | (event.wqeIndex & uint64_t{0x3FFF}) << 18 |
            uint64_t{event.aeId} << 34 | (event.source & uint64_t{0xF}) << 50 |
            (event.iwarpState & uint64_t{0x7}) << 54 | (event.tcpState & uint64_t{0xF}) << 57 |
            (aeq_->pass ? kValid : 0)};
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), entry.data(), bytes.size());
    if (!Write(aeq_->pa + 16 * uint64_t{aeq_->next}, bytes)) return;
    events_.pop_front();
    --aeq_->credit;
    aeq_->next = (aeq_->next + 1) % aeq_->size;
    if (aeq_->next == 0) aeq_->pass = !aeq_->pass;
  }
}

T401Rdma::Completion T401Rdma::CreateCq(const Wqe& wqe) {
  const auto id = static_cast<uint32_t>(wqe[3] & kCqIdMask);
  const auto size = static_cast<uint32_t>(wqe[0]);
  if (cqs_.count(id) != 0 || size == 0) return {.codes = kBadContext, .error = true};
  Cq cq;
  cq.context = wqe[1];
  cq.pa = wqe[4];
  cq.shadowPa = wqe[5];
  cq.size = size;
  cq.stride = (wqe[3] & kAvoidMemoryConflict) != 0 ? 64 : 32;
  if ((wqe[3] & kCeqIdValid) != 0)
    cq.ceq = static_cast<uint32_t>(wqe[3] >> kCeqIdShift & kCeqIdMask);
  cqs_[id] = cq;
  if (!controlCq_ && id == 0) controlCq_ = id;
  return {};
}

T401Rdma::Completion T401Rdma::DestroyCq(const Wqe& wqe) {
  const auto id = static_cast<uint32_t>(wqe[3] & kCqIdMask);
  if (cqs_.erase(id) == 0) return {.codes = kBadContext, .error = true};
  if (controlCq_ == id) {
    controlCq_.reset();
    waiting_.clear();
  }
  return {};
}

T401Rdma::Completion T401Rdma::CreateCeq(const Wqe& wqe) {
  const auto id = static_cast<uint32_t>(wqe[3] & kEventQueueIdMask);
  const auto size = static_cast<uint32_t>(wqe[2]);
  if (ceqs_.count(id) != 0 || size == 0) return {.codes = kBadContext, .error = true};
  ceqs_[id] = {.pa = wqe[4], .size = size};
  return {};
}

T401Rdma::Completion T401Rdma::DestroyCeq(const Wqe& wqe) {
  if (ceqs_.erase(static_cast<uint32_t>(wqe[3] & kEventQueueIdMask)) == 0)
    return {.codes = kBadContext, .error = true};
  return {};
}

T401Rdma::Completion T401Rdma::CreateAeq(const Wqe& wqe) {
  const auto size = static_cast<uint32_t>(wqe[2]);
  if (aeq_ || size == 0) return {.codes = kBadContext, .error = true};
  aeq_ = EventQueue{.pa = wqe[4], .size = size, .credit = size};
  DeliverEvents();
  return {};
}

T401Rdma::Completion T401Rdma::DestroyAeq(const Wqe&) {
  if (!aeq_) return {.codes = kBadContext, .error = true};
  aeq_.reset();
  return {};
}

T401Rdma::Completion T401Rdma::Nop(const Wqe&) { return {}; }

}  // namespace hwxsim
