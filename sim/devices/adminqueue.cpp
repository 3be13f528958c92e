/*
 * Plays the device side of a pair of descriptor rings in simulated memory: a send ring that
 * carries commands in and a receive ring that carries events out. Register writes arrive in
 * Written, which restarts a ring or starts work on it. Take reads one command by DMA, asks the
 * responder for an answer, applies the injected faults and schedules Complete on the machine's
 * clock; Complete writes the answer back, moves the head and takes the next command. Events pass
 * from Post through a waiting list to Deliver, which fills descriptors the driver has handed over.
 */
#include "hwxsim/adminqueue.h"

#include <algorithm>
#include <utility>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

namespace {

// The bytes 0x34 0x12 read with width 2 give 0x1234. The caller keeps offset + width within the
// span and width at 4 or less.
uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= static_cast<uint32_t>(bytes[offset + byte]) << (8 * byte);
  return value;
}

void SetLittleEndian(std::span<uint8_t> bytes, size_t offset, unsigned width, uint32_t value) {
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

constexpr size_t kFlagsOffset = 0;
constexpr size_t kDatalenOffset = 4;
constexpr size_t kRetvalOffset = 6;
constexpr size_t kCookieHighOffset = 8;
constexpr size_t kCookieLowOffset = 12;
// Parameter bytes an event with data may fill; the ones after them keep the posted buffer's
// address.
constexpr size_t kAddressParams = 8;
constexpr OperationKind kCommandKind("aq-command");
constexpr OperationKind kEventKind("aq-event");  // P+8..P+15: an attached buffer's bus address

}  // namespace

uint32_t AdminDescriptor::Field(size_t offset, unsigned width) const {
  return LittleEndian(bytes, offset, width);
}

void AdminDescriptor::SetField(size_t offset, unsigned width, uint32_t value) {
  SetLittleEndian(bytes, offset, width, value);
}

// Starts from the descriptor as sent, so fields not set here go back unchanged. The error flag
// follows the low byte of retval alone: 0x0105 sets it and 0x0100 does not. Without a datalen in
// the answer, the sent one stays.
AdminDescriptor WrittenBack(const AdminDescriptor& sent, const AdminAnswer& answer) {
  AdminDescriptor written = sent;
  written.SetField(kFlagsOffset, 2,
                   sent.flags() | AdminDescriptor::kDone | AdminDescriptor::kComplete |
                       ((answer.retval & 0xFF) != 0 ? AdminDescriptor::kError : 0));
  written.SetField(kDatalenOffset, 2, answer.datalen.value_or(sent.datalen()));
  written.SetField(kRetvalOffset, 2, answer.retval);
  std::copy(answer.params.begin(), answer.params.end(),
            written.bytes.begin() + AdminDescriptor::kParams);
  return written;
}

// Begins with the command's own parameters, so a responder that sets none of them echoes them
// back.
AdminAnswer AdminAnswer::To(const AdminCommand& command) {
  AdminAnswer answer;
  std::copy_n(command.descriptor.params().begin(), answer.params.size(), answer.params.begin());
  return answer;
}

void AdminAnswer::SetParam(size_t offset, unsigned width, uint32_t value) {
  SetLittleEndian(params, offset, width, value);
}

uint32_t AdminAnswer::Param(size_t offset, unsigned width) const {
  return LittleEndian(params, offset, width);
}

// An empty value removes the override, and the responder's own time for the opcode stands again.
void AdminQueueFaults::Delay(uint16_t opcode, std::optional<uint64_t> nanoseconds) {
  if (nanoseconds)
    delays_[opcode] = *nanoseconds;
  else
    delays_.erase(opcode);
}

// A counted knob spends one of its count; kForever never runs out.
void AdminQueueFaults::Apply(uint16_t opcode, AdminAnswer& answer) {
  const auto spend = [](uint64_t& count) {
    if (count == 0) return false;
    if (count != kForever) --count;
    return true;
  };
  if (const auto delay = delays_.find(opcode); delay != delays_.end())
    answer.nanoseconds = delay->second;
  // The opcode is matched before spend runs, so commands with other opcodes use up none of the
  // count.
  if (const auto error = errors_.find(opcode); error != errors_.end() && spend(error->second.second)) {
    answer.retval = error->second.first;
    // A command made to fail must not carry out its follow-up action.
    answer.then = {};
  }
  if (const auto never = never_.find(opcode); never != never_.end() && spend(never->second))
    answer.never = true;
}

AdminQueue::AdminQueue(DeviceModel& model, uint8_t function,
                       const AdminQueueRegisters& registers, AdminResponder responder,
                       AdminQueueFaults& faults)
    : model_(&model),
      function_(function),
      layout_(registers),
      responder_(std::move(responder)),
      faults_(&faults) {}

// The queue's own fields hold the register values. Each read first pokes the current one into the
// file, so a head moved by Complete or Deliver shows up without a separate update. The handlers
// capture this queue and the register file, so both must stay in place for as long as the handlers
// can be called.
void AdminQueue::Serve(RegisterFile& registers) {
  for (const uint64_t offset : layout_.Offsets()) {
    registers.Define({.offset = offset});
    registers.OnRead(offset, [this, &registers](uint64_t at) { registers.Poke(at, Register(at)); });
    registers.OnWrite(offset, [this](uint64_t at, uint32_t, uint32_t written) {
      Written(at, written);
    });
  }
}

// Gives the live field behind a register, or null for an offset outside the layout. Register and
// Written use the result directly, so they may be called with layout offsets alone.
uint32_t* AdminQueue::Field(uint64_t offset) {
  const std::pair<uint64_t, uint32_t*> fields[] = {
      {layout_.sendBaseLow, &send_.baseLow},       {layout_.sendBaseHigh, &send_.baseHigh},
      {layout_.sendLength, &send_.length},         {layout_.sendHead, &send_.head},
      {layout_.sendTail, &send_.tail},             {layout_.receiveBaseLow, &receive_.baseLow},
      {layout_.receiveBaseHigh, &receive_.baseHigh}, {layout_.receiveLength, &receive_.length},
      {layout_.receiveHead, &receive_.head},       {layout_.receiveTail, &receive_.tail}};
  for (const auto& [at, field] : fields)
    if (at == offset) return field;
  return nullptr;
}

uint32_t AdminQueue::Register(uint64_t offset) const {
  return *const_cast<AdminQueue*>(this)->Field(offset);
}

// A ring with no entries counts as disabled even with its enable bit set, which also keeps the
// wrap of the head from dividing by zero.
bool AdminQueue::Enabled(const Queue& queue) const {
  return (queue.length & layout_.enable) != 0 && Entries(queue) != 0;
}

uint64_t AdminQueue::DescriptorAddress(const Queue& queue, uint32_t index) const {
  // The high half is widened before the shift; as a 32-bit value it would lose its bits.
  return (uint64_t{queue.baseHigh} << 32 | queue.baseLow) + uint64_t{index} * AdminDescriptor::kBytes;
}

// Base and length restart their queue; a send tail starts work, a receive
// tail hands descriptors back for events.
void AdminQueue::Written(uint64_t offset, uint32_t value) {
  // Head registers keep just the bits under headMask; the other registers store the value as
  // written.
  const bool head = offset == layout_.sendHead || offset == layout_.receiveHead;
  *Field(offset) = head ? value & layout_.headMask : value;
  if (offset == layout_.sendBaseLow || offset == layout_.sendBaseHigh ||
      offset == layout_.sendLength)
    Restart(send_);
  if (offset == layout_.receiveBaseLow || offset == layout_.receiveBaseHigh ||
      offset == layout_.receiveLength)
    Restart(receive_);
  if (offset == layout_.sendTail) Take();
  if (offset == layout_.receiveTail || offset == layout_.receiveLength) Deliver();
}

// Both rings go back to entry 0, with the tail left alone. For the send ring, a completion still
// on the clock is cancelled too, since it would write to an address worked out from the new base
// and head. Clearing stuck_ lets Take work again after a command that got no answer. Events
// waiting for the receive ring are kept.
void AdminQueue::Restart(Queue& queue) {
  queue.head = 0;
  if (&queue != &send_) return;
  if (underWay_) model_->machine().clock().Cancel(*underWay_);
  underWay_.reset();
  stuck_ = false;
}

// Clears both rings, cancels the command under way and drops the waiting events. The record in
// commands_ stays.
void AdminQueue::Stop() {
  send_ = {};
  receive_ = {};
  Restart(send_);
  events_.clear();
}

// Goes through this function's own DMA path; a result other than Done counts as a refusal.
bool AdminQueue::Read(uint64_t address, std::span<uint8_t> bytes) const {
  return model_->machine().memory().DmaRead(*model_->card().function(function_), address, bytes) == DmaResult::Done;
}

bool AdminQueue::Write(uint64_t address, std::span<const uint8_t> bytes) const {
  return model_->machine().memory().DmaWrite(*model_->card().function(function_), address, bytes) == DmaResult::Done;
}

void AdminQueue::Log(OperationKind kind, uint16_t opcode, uint16_t retval, unsigned width,
                     bool failed) const {
  model_->Record(kind, function_, opcode, retval, width, failed);
}

// Works on one command at a time: nothing starts while one is under way or stuck, or while the
// ring is off, empty (head equals tail) or has a tail beyond its entries.
void AdminQueue::Take() {
  if (underWay_ || stuck_ || !Enabled(send_) || send_.head == send_.tail || send_.tail >= Entries(send_))
    return;
  AdminCommand command;
  command.function = function_;
  const uint64_t at = DescriptorAddress(send_, send_.head);
  // Both flags together mean the buffer carries data to the device; kBuffer without kBufferRead
  // offers room for an answer and is not read.
  constexpr uint16_t kBrings = AdminDescriptor::kBuffer | AdminDescriptor::kBufferRead;
  bool refused = !Read(at, command.descriptor.bytes);
  if (!refused && (command.descriptor.flags() & kBrings) == kBrings) {
    command.buffer.resize(command.descriptor.datalen());
    refused = !Read(command.descriptor.address(), command.buffer);
  }
  // The head stays where it is, so a later write of the tail tries the same descriptor again.
  if (refused) {
    Log(kCommandKind, command.descriptor.opcode(), 0, command.descriptor.datalen(), true);
    return;
  }
  // The responder runs now, while its follow-up action waits until Complete has written the
  // answer.
  AdminAnswer answer = responder_(command);
  faults_->Apply(command.descriptor.opcode(), answer);
  // Recorded before the check for a missing answer, so a command that never completes is listed
  // too, with no answer.
  commands_.push_back({command.function, command.descriptor, command.buffer, std::nullopt, {}});
  if (answer.never) {
    stuck_ = true;  // the engine waits on it for good (a restart or reset forgets it)
    return;
  }
  const AdminDescriptor written = WrittenBack(command.descriptor, answer);
  std::vector<uint8_t> buffer;
  if ((command.descriptor.flags() & AdminDescriptor::kBuffer) != 0) {
    buffer = std::move(answer.buffer);
    // Cut to the length the driver gave: a 100-byte answer to a 64-byte buffer writes 64 bytes,
    // and a shorter one is not padded.
    buffer.resize(std::min<size_t>(buffer.size(), command.descriptor.datalen()));
  }
  const size_t record = commands_.size() - 1;
  underWay_ = model_->machine().clock().ScheduleAfter(
      answer.nanoseconds, [this, record, written, buffer = std::move(buffer),
                           then = std::move(answer.then)]() mutable {
        Complete(record, written, std::move(buffer), std::move(then));
      });
}

// The answer lands where the command came from: its buffer, then its
// descriptor; only then does the head move on.
void AdminQueue::Complete(size_t record, AdminDescriptor written, std::vector<uint8_t> buffer,
                          std::function<void()> then) {
  // Cleared first, as Take at the end would otherwise see a command still under way.
  underWay_.reset();
  // The head is still at the entry Take read, because a restart in between would have cancelled
  // this call.
  const uint64_t at = DescriptorAddress(send_, send_.head);
  const AdminDescriptor& sent = commands_[record].descriptor;
  // If either write is refused, the head does not move and the follow-up action does not run.
  if ((!buffer.empty() && !Write(sent.address(), buffer)) || !Write(at, written.bytes)) {
    Log(kCommandKind, sent.opcode(), written.retval(), sent.datalen(), true);
    return;
  }
  commands_[record].answer = written;
  commands_[record].answerBuffer = std::move(buffer);
  Log(kCommandKind, sent.opcode(), written.retval(), sent.datalen(), false);
  send_.head = (send_.head + 1) % Entries(send_);
  // Runs after the head has moved and before the next command is read, so events it posts follow
  // the answer to this command.
  if (then) then();
  Take();
}

// With the drop fault set or kWaitingEvents already waiting, the event is logged as failed and
// lost. Otherwise it joins the list, and if no descriptor is free it waits for a write of the
// receive tail or length.
void AdminQueue::Post(AdminEvent event) {
  if (faults_->dropEvents() || events_.size() >= kWaitingEvents) {
    Log(kEventKind, event.opcode, event.retval, static_cast<unsigned>(event.data.size()), true);
    return;
  }
  events_.push_back(std::move(event));
  Deliver();
}

// Each waiting event into the descriptor at the head, while one is free.
void AdminQueue::Deliver() {
  // Head equal to tail means the driver has handed over no free descriptor.
  while (!events_.empty() && Enabled(receive_) && receive_.head != receive_.tail &&
         receive_.head < Entries(receive_)) {
    const AdminEvent& event = events_.front();
    const uint64_t at = DescriptorAddress(receive_, receive_.head);
    AdminDescriptor posted;
    // A refused DMA leaves the event at the front and the head unmoved, so the next Deliver tries
    // again.
    if (!Read(at, posted.bytes)) return;
    // Data longer than the posted buffer is cut, and the descriptor reports the cut length.
    const size_t bytes = std::min<size_t>(event.data.size(), posted.datalen());
    if (bytes != 0 && !Write(posted.address(), std::span(event.data).first(bytes))) return;
    AdminDescriptor filled = posted;
    filled.SetField(kFlagsOffset, 2,
                    posted.flags() | AdminDescriptor::kDone | AdminDescriptor::kComplete |
                        ((event.retval & 0xFF) != 0 ? AdminDescriptor::kError : 0));
    filled.SetField(2, 2, event.opcode);
    filled.SetField(kDatalenOffset, 2, static_cast<uint32_t>(bytes));
    filled.SetField(kRetvalOffset, 2, event.retval);
    filled.SetField(kCookieHighOffset, 4, event.cookieHigh);
    filled.SetField(kCookieLowOffset, 4, event.cookieLow);
    // An event with data fills the first 8 parameter bytes and leaves the buffer address in place;
    // one without data fills them all.
    const size_t kept = event.data.empty() ? event.params.size() : kAddressParams;
    std::copy_n(event.params.begin(), kept, filled.bytes.begin() + AdminDescriptor::kParams);
    if (!Write(at, filled.bytes)) return;
    Log(kEventKind, event.opcode, event.retval, static_cast<unsigned>(bytes), false);
    // In a ring of 4 entries, head 3 goes on to 0.
    receive_.head = (receive_.head + 1) % Entries(receive_);
    events_.pop_front();
  }
}

}  // namespace hwxsim
