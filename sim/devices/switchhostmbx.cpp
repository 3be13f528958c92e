// The simulated switch-host card's mailbox memories: a virtual function's
// mailbox words as its physical function holds them, the controls' pending
// marks, and the switch manager that answers a physical function.
#include "hwxsim/switchhost.h"

#include <algorithm>

#include "hwx/hwxids.h"

namespace hwxsim {
namespace {

// Switch-manager indexes run from 1 to 511.
constexpr uint16_t kIndexes = SwitchHostModel::kSmHalfWords - 1;
// The agent offers at most what a function's receive FIFO holds.
constexpr uint16_t kMaxOffer = 127;
constexpr uint32_t kVersion1 = 1;
constexpr uint32_t kMessageFlag = 0x10000;
constexpr uint32_t kReadAck = 0x10;  // with the pending bit: this side took the header
constexpr uint32_t kOversizeWords = 200;

uint16_t Distance(uint16_t from, uint16_t to) { return static_cast<uint16_t>((to + kIndexes - from) % kIndexes); }
uint16_t Advance(uint16_t index, uint16_t by) { return static_cast<uint16_t>((index - 1 + by) % kIndexes + 1); }
uint32_t Words(uint32_t header) { return 1 + ((header >> 20) + 3) / 4; }
uint32_t Header(uint16_t tail, uint32_t version, uint16_t head, uint32_t error) {
  return tail | version << 12 | uint32_t{head} << 16 | error << 28;
}

// The answers: the lport map, and an error record of status 0 for the
// requests that report one.
constexpr uint32_t kLportMapRequest = 0x0100;
constexpr std::array<uint32_t, 4> kErrorRecordRequests = {0x0001, 0x0002, 0x0200, 0x0201};
constexpr uint32_t kErrorRecordBytes = 28;

}  // namespace

// ---------------------------------------------------------------------------
// The memories.

uint8_t SwitchHostModel::FirstPhysicalFunction() const {
  const auto pf = std::find_if(config_.functions.begin(), config_.functions.end(),
                               [](const SwitchHostFunction& f) { return f.device != HWX_SWITCH_HOST_VF_DEVICE_ID; });
  return static_cast<uint8_t>(pf - config_.functions.begin());
}

uint32_t SwitchHostModel::VfNumber(uint8_t function) const {
  return static_cast<uint32_t>(std::count_if(
      config_.functions.begin(), config_.functions.begin() + function,
      [](const SwitchHostFunction& f) { return f.device == HWX_SWITCH_HOST_VF_DEVICE_ID; }));
}

void SwitchHostModel::RouteMailbox(uint8_t& function, uint32_t& reg) const {
  if (!IsVirtual(function) || reg < kVfSideMemory || reg >= kVfSideMemory + 2 * kVfHalfWords) return;
  const uint8_t pf = FirstPhysicalFunction();
  if (pf == config_.functions.size()) return;
  reg = kVfMailboxes + 16 * VfNumber(function) + (reg - kVfSideMemory);
  function = pf;
}

void SwitchHostModel::MarkPeerPending(uint8_t function, uint32_t control) {
  Poke(function, control, Peek(function, control) | kPeerPending);
}

bool SwitchHostModel::WriteMailbox(uint8_t function, uint32_t reg, uint32_t value) {
  const bool isControl = IsVirtual(function) ? reg == kVfSideControl
                                             : reg == kSmControl || (reg >= kVfMailboxControl &&
                                                                     reg < kVfMailboxControl + 64);
  if (isControl) {
    const uint32_t pending = (value & kPeerPending) ? 0 : Peek(function, reg) & kPeerPending;
    Poke(function, reg, (value & ~kPeerPending) | pending);
    return true;
  }
  if (IsVirtual(function)) return false;
  if (reg == kSmOwnHalf) {
    Poke(function, reg, value);
    if (SwitchManagerAgent* agent = switchManager(function)) agent->HeaderWritten(value);
    return true;
  }
  if (reg < kVfMailboxes || reg >= kSmPeerHalf || (reg & 7) != 0) return false;
  Poke(function, reg, value);
  const uint32_t vf = (reg - kVfMailboxes) / 16;
  if (reg & kVfHalfWords) return MarkPeerPending(function, kVfMailboxControl | vf), true;
  // The PF's header: the VF of that number sees it.
  uint32_t seen = 0;
  for (uint8_t f = 0; f < config_.functions.size(); ++f) {
    if (!IsVirtual(f)) continue;
    if (seen++ == vf) MarkPeerPending(f, kVfSideControl);
  }
  return true;
}

void SwitchHostModel::SetSwitchManagerFault(SwitchManagerFault fault, bool on) {
  for (const auto& agent : agents_)
    if (agent) agent->SetFault(fault, on);
}

// ---------------------------------------------------------------------------
// The switch manager.

uint32_t SwitchManagerAgent::Own(uint32_t word) const {
  return model_.Peek(function_, SwitchHostModel::kSmOwnHalf + word);
}

void SwitchManagerAgent::SetFault(SwitchManagerFault fault, bool on) {
  if (!on) {
    faults_.erase(fault);
    return;
  }
  faults_.insert(fault);
  // The start of a message longer than any function takes, queued once.
  if (fault == SwitchManagerFault::kOversize) {
    out_.push_back(kMessageFlag | 0x0400 | (kOversizeWords - 1) * 4 << 20);
    out_.resize(out_.size() + 7, 0);
  }
}

void SwitchManagerAgent::HeaderWritten(uint32_t header) {
  if (faults_.contains(SwitchManagerFault::kSilent)) return;
  const uint16_t tail = header & 0xFFF;
  const uint32_t version = (header >> 12) & 0xF;
  const uint16_t head = (header >> 16) & 0xFFF;
  if (version != kVersion1 || (header >> 28) != 0) {
    // A connect, a reset request or an error: start over, dropping what was
    // in flight, and ask for the function's version.
    open_ = false;
    out_.clear();
    head_ = tail == 0 ? 1 : tail;
    acked_ = tail_ = head == 0 ? 1 : head;
    partial_.clear();
    model_.Poke(function_, SwitchHostModel::kSmPeerHalf, Header(tail_, 0, head_, 0));
    model_.MarkPeerPending(function_, SwitchHostModel::kSmControl);
    return;
  }
  open_ = true;
  // The function took part of the offer; then take what it offers.
  const uint16_t took = std::min<uint16_t>(Distance(acked_, head), static_cast<uint16_t>(out_.size()));
  out_.erase(out_.begin(), out_.begin() + took);
  acked_ = head;
  Take(tail);
  Offer();
}

void SwitchManagerAgent::Take(uint16_t tail) {
  for (uint16_t word = Distance(head_, tail); word > 0; --word) {
    head_ = Advance(head_, 1);
    partial_.push_back(Own(head_));
  }
  while (!partial_.empty() && partial_.size() >= Words(partial_[0])) {
    const auto end = partial_.begin() + Words(partial_[0]);
    std::vector<uint32_t> message(partial_.begin(), end);
    partial_.erase(partial_.begin(), end);
    model_.Record(OperationKind("mailbox-message"), function_, message[0] & 0xFFFF, message[0],
                  static_cast<unsigned>(message.size()));
    Answer(message);
    taken_.push_back(std::move(message));
  }
}

void SwitchManagerAgent::Answer(const std::vector<uint32_t>& message) {
  const uint32_t id = message[0] & 0xFFFF;
  if (id == kLportMapRequest) {
    out_.insert(out_.end(), {kMessageFlag | id | 8u << 20, 1u | 4u << 20, settings_.glortMap});
    return;
  }
  if (std::find(kErrorRecordRequests.begin(), kErrorRecordRequests.end(), id) == kErrorRecordRequests.end())
    return;
  out_.push_back(kMessageFlag | id | (4 + kErrorRecordBytes) << 20);
  out_.push_back(kErrorRecordBytes << 20);
  out_.resize(out_.size() + kErrorRecordBytes / 4, 0);
}

void SwitchManagerAgent::Send(std::vector<uint32_t> message) {
  out_.insert(out_.end(), message.begin(), message.end());
  if (open_ && !faults_.contains(SwitchManagerFault::kSilent)) Offer();
}

// Writes the words offered after what the function took, and the header.
void SwitchManagerAgent::Offer() {
  const auto offer = static_cast<uint16_t>(std::min<size_t>(out_.size(), kMaxOffer));
  uint16_t index = acked_;
  for (uint16_t word = 0; word < offer; ++word) {
    index = Advance(index, 1);
    model_.Poke(function_, SwitchHostModel::kSmPeerHalf + index, out_[word]);
  }
  tail_ = Advance(acked_, offer);
  uint32_t header = Header(tail_, kVersion1, head_, 0);
  if (faults_.contains(SwitchManagerFault::kResetRequest)) header = Header(tail_, 0, head_, 0);
  if (faults_.contains(SwitchManagerFault::kError)) header |= 1u << 28;
  if (faults_.contains(SwitchManagerFault::kBadHead)) header &= 0xF000FFFF;
  if (faults_.contains(SwitchManagerFault::kBadTail)) header &= ~0xFFFu;
  model_.Poke(function_, SwitchHostModel::kSmPeerHalf, header);
  model_.MarkPeerPending(function_, SwitchHostModel::kSmControl);
}

}  // namespace hwxsim
