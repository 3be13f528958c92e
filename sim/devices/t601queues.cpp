// The T601's queue-pair engine (t601.h): per port a control queue pair whose
// operation entries create and destroy the completion queues, the event
// queue and the NIC queue pair; the NIC queue pair's sends and receives with
// their completions; where the frames go; the port's counters.
#include <algorithm>
#include <array>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "t601port.h"

namespace hwxsim {
namespace {

constexpr unsigned kPorts = 2;
// Port 1's control registers sit 8 bytes after port 0's: the context address at 0x8 and 0xC, the
// status word at 0x48.
constexpr uint32_t kCqpStride = 8;
constexpr uint32_t kCqpStatus = 0x40;
constexpr uint32_t kCqpReady = 1u << 8;
constexpr uint32_t kControlQueueCreated = 1u << 9;
constexpr uint32_t kEventQueueCreated = 1u << 11;

// Doorbells (direct registers).
constexpr uint64_t kQueuePairDoorbell = 0x40;
constexpr uint64_t kCompletionDoorbell = 0x44;
// The queue-pair doorbell packs the id in bits 17:0, the direction in bit 23 and the number of new
// entries in bits 31:24. Writing 0x03800001 therefore means three send entries for queue pair 1.
constexpr uint32_t kDoorbellId = 0x3FFFF;
constexpr uint32_t kDoorbellSend = 1u << 23;
constexpr unsigned kDoorbellCountShift = 24;
constexpr uint32_t kCompletionId = 0x7FFF;
// The completion doorbell has another layout: the queue id in bits 14:0 and the count in bits
// 23:16, so 0x00100002 hands 16 entries back to queue 2.
constexpr unsigned kCompletionCountShift = 16;
constexpr uint32_t kCompletionCount = 0xFF;

// Heads of these three rings wrap at 32. Completion and event queues bring their own sizes with
// their creation.
constexpr uint32_t kRingEntries = 32;  // CQP, send and receive queues
constexpr uint32_t kWqeBytes = 64;
constexpr uint32_t kCqpContextBytes = 16;
constexpr uint32_t kCqContextBytes = 32;
constexpr uint32_t kQpContextBytes = 24;
constexpr uint32_t kControlEntryBytes = 32;
constexpr uint32_t kNicEntryBytes = 16;
constexpr uint32_t kEventEntryBytes = 8;
constexpr uint32_t kOpcodeBits = 0x3F;

constexpr uint32_t kValid = 0x80000000u;
constexpr uint32_t kOperationDone = 1u << 8;
constexpr uint32_t kSendCompletion = 1u << 24;
// The same bit as kValid, but read from the first dword of a send entry instead of written into a
// completion.
constexpr uint32_t kCompletionWanted = 0x80000000u;
constexpr uint32_t kLengthBits = 0xFFFF;

// The operations the port runs.
constexpr uint32_t kCreateQp = 0;
constexpr uint32_t kDestroyQp = 2;
constexpr uint32_t kCreateCq = 3;
constexpr uint32_t kDestroyCq = 5;
constexpr uint32_t kCreateCeq = 22;
constexpr uint32_t kDestroyCeq = 24;

// The port's counters, in the order of kCounterRegisters, at the port's
// block (port x 0x200) plus these offsets.
enum Counter : size_t {
  // These values index kCounterRegisters by position, so a new counter needs its row at the same
  // place in that table.
  kTxOctets, kTxGood, kTxBroadcast, kTxMulticast, kTxOther, kTxErrors,
  kRxOctets, kRxGood, kRxBroadcast, kRxMulticast, kRxOther, kRxUndersize,
  kRxOversize, kRxJabber, kRxCrcErrors, kRxLengthErrors, kRxSymbolErrors,
};
// A row with one offset leaves high at 0, which the constructor takes to mean that the counter has
// no upper half.
constexpr std::array<CounterRegisters, 17> kCounterRegisters = {{
    {0x2100, 0x2104}, {0x2108, 0x210C}, {0x2110}, {0x2114}, {0x2118}, {0x2138},
    {0x213C, 0x2140}, {0x2144, 0x2148}, {0x214C}, {0x2150}, {0x2154}, {0x2174},
    {0x2178}, {0x217C}, {0x2180}, {0x2184}, {0x2188},
}};
constexpr uint64_t kPortBlock = 0x200;

void Put32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  for (unsigned byte = 0; byte < 4; ++byte) bytes[at + byte] = static_cast<uint8_t>(value >> (8 * byte));
}
void Put64(std::span<uint8_t> bytes, size_t at, uint64_t value) {
  Put32(bytes, at, static_cast<uint32_t>(value));
  Put32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}
uint32_t Get32(std::span<const uint8_t> bytes, size_t at) {
  // The top byte is widened to unsigned before its shift, so that a value of 0x80 or more does not
  // land in the sign bit of an int and spread into the upper half in Get64.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint64_t Get64(std::span<const uint8_t> bytes, size_t at) {
  return Get32(bytes, at) | uint64_t{Get32(bytes, at + 4)} << 32;
}

}  // namespace

uint32_t T601Model::Port::Operation::Dword(unsigned index) const { return Get32(bytes, 4 * index); }
uint64_t T601Model::Port::Operation::Qword(unsigned byte) const { return Get64(bytes, byte); }

T601Model::Port::Port(T601Model& model, uint8_t number) : model_(model), number_(number) {
  // Works on a copy because the table is shared by both ports. Port 1's block starts 0x200 higher,
  // so its first counter is at 0x2300 and 0x2304; a high offset of 0 has to stay 0 to keep its
  // meaning of "none".
  std::array<CounterRegisters, kCounterRegisters.size()> where = kCounterRegisters;
  for (CounterRegisters& counter : where) {
    counter.low += number * kPortBlock;
    if (counter.high != 0) counter.high += number * kPortBlock;
  }
  counters_.Define(model.indexed_, where);
}

// What each operation does, and whether the control completion queue hears
// of it: the control queue's own creation shows in the status word instead,
// and the event queue's creation completes without an event entry.
const std::vector<T601Model::Port::OperationRow>& T601Model::Port::Operations() {
  // The last two columns steer RunCqp: the first of them lets a completion be written, the second
  // lets the event queue be told once that completion is in memory.
  static const std::vector<OperationRow> rows = {
      {kCreateCq, &Port::CreateCompletionQueue, true, true},
      {kDestroyCq, &Port::DestroyCompletionQueue, true, true},
      {kCreateCeq, &Port::CreateEventQueue, true, false},
      {kDestroyCeq, &Port::DestroyEventQueue, true, true},
      {kCreateQp, &Port::CreateQueuePair, true, true},
      {kDestroyQp, &Port::DestroyQueuePair, true, true},
  };
  return rows;
}

// Starting over drops the queues, the event queue and the queue pair of an earlier start before
// the new context is looked at, so a failed start leaves nothing of the old state behind.
void T601Model::Port::StartCqp(uint64_t context) {
  queues_.clear();
  events_.reset();
  qp_.reset();
  ready_ = false;
  cqpHead_ = 0;
  // The status is cleared before the read below: if that read fails, the driver finds the ready
  // bit at 0.
  model_.indexed_.Poke(number_ * kCqpStride + kCqpStatus, 0);
  std::array<uint8_t, kCqpContextBytes> bytes{};
  // On either way out ready_ stays false, and RunCqp then runs no entries.
  if (model_.cqpNeverReady_ || !DmaRead(context, bytes)) return;
  cqpQueue_ = Get64(bytes, 8);
  ready_ = true;
  SetStatus(kCqpReady, true);
}

// Runs up to count entries from the control ring: fetch, look up the opcode, run its handler,
// record it, then complete it on the port's control completion queue if there is one.
void T601Model::Port::RunCqp(uint32_t count) {
  for (uint32_t entry = 0; entry < count && ready_; ++entry) {
    Operation operation{std::vector<uint8_t>(kWqeBytes)};
    const bool read = DmaRead(cqpQueue_ + uint64_t{cqpHead_} * kWqeBytes, operation.bytes);
    // The head moves on even when the read failed, so an unreadable entry is used up and the next
    // one is taken from the following slot.
    cqpHead_ = (cqpHead_ + 1) % kRingEntries;
    if (!read) continue;
    const uint32_t opcode = operation.Dword(0) & kOpcodeBits;
    const auto& rows = Operations();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const OperationRow& each) { return each.opcode == opcode; });
    // An unknown opcode is passed over with neither a record nor a completion.
    if (row == rows.end()) continue;
    const uint32_t id = (this->*row->run)(operation);
    // The handler has already run by now: a control error set on the model changes what is
    // reported, not what was done.
    const uint32_t error = model_.controlError_;
    model_.Record("aq-command", number_, opcode, error, 4, error != 0);
    // Looked up after the handler on purpose. Creating or destroying a queue changes queues_,
    // which would leave an earlier pointer dangling, and an operation that destroys the control
    // queue finds null here and gets no completion.
    CompletionQueue* control = Queue(number_);
    if (!row->completes || control == nullptr) continue;
    std::array<uint8_t, kControlEntryBytes> completion{};
    // Bytes 8 to 15 of the entry are echoed, so the driver can match the completion to its
    // request.
    Put64(completion, 8, operation.Qword(8));
    Put32(completion, 20, id);
    Put32(completion, 24, error);
    // For a destroyed completion queue (opcode 5) this dword is 0x80000105.
    Put32(completion, 28, kValid | kOperationDone | opcode);
    const bool written = Complete(*control, completion);
    if (written && row->tellsEvent) TellEvent(*control);
  }
}

uint32_t T601Model::Port::CreateCompletionQueue(const Operation& operation) {
  const uint32_t id = operation.Dword(1) & 0xFFFF;
  const uint64_t address = operation.Qword(8);
  std::array<uint8_t, kCqContextBytes> context{};
  // The context is read before the old queue is erased, so a failed read leaves the existing
  // queues as they were.
  if (!DmaRead(address, context)) return id;
  // Creating an id again replaces the queue, which keeps ids unique within the port as Queue
  // expects.
  std::erase_if(queues_, [&](const CompletionQueue& queue) { return queue.id == id; });
  // The control completion queue is the one whose id equals the port's number. It has 32-byte
  // entries, the others 16-byte ones.
  const bool control = id == number_;
  queues_.push_back({.id = id,
                     .context = address,
                     .base = Get64(context, 16),
                     .size = static_cast<uint32_t>(context[8] | context[9] << 8),
                     .entryBytes = control ? kControlEntryBytes : kNicEntryBytes,
                     .value = Get64(context, 24)});
  // The control queue cannot complete its own creation: the status word
  // shows it.
  if (control) SetStatus(kControlQueueCreated, true);
  return id;
}

uint32_t T601Model::Port::DestroyCompletionQueue(const Operation& operation) {
  const uint32_t id = operation.Dword(1) & 0xFFFF;
  std::erase_if(queues_, [&](const CompletionQueue& queue) { return queue.id == id; });
  // With the control queue gone, RunCqp finds no queue to complete on, so the cleared status bit
  // is what shows the result.
  if (id == number_) SetStatus(kControlQueueCreated, false);
  return id;
}

uint32_t T601Model::Port::CreateEventQueue(const Operation& operation) {
  // The event queue comes straight from the operation entry, without a context in host memory: the
  // base from bytes 24 to 31, the size in entries from dword 1.
  events_ = EventQueue{.base = operation.Qword(24), .size = operation.Dword(1)};
  SetStatus(kEventQueueCreated, true);
  return operation.Dword(0) >> 8 & 0xFF;
}

uint32_t T601Model::Port::DestroyEventQueue(const Operation& operation) {
  events_.reset();
  SetStatus(kEventQueueCreated, false);
  return operation.Dword(0) >> 8 & 0xFF;
}

uint32_t T601Model::Port::CreateQueuePair(const Operation& operation) {
  const uint32_t id = operation.Dword(1);
  std::array<uint8_t, kQpContextBytes> context{};
  if (!DmaRead(operation.Qword(24), context)) return id;
  // A port holds one queue pair, so a second creation replaces the first. The completions field
  // takes the address of the completion queue's context, not its id, which is why sends and
  // receives look the queue up with QueueAt.
  qp_ = QueuePair{.id = id,
                  .sendBase = Get64(context, 8),
                  .receiveBase = Get64(context, 16),
                  .completions = operation.Qword(8)};
  return id;
}

uint32_t T601Model::Port::DestroyQueuePair(const Operation& operation) {
  qp_.reset();
  return operation.Dword(1);
}

// The pointer leads into queues_ and holds until the next creation or destruction of a queue.
T601Model::Port::CompletionQueue* T601Model::Port::Queue(uint32_t id) {
  const auto found = std::find_if(queues_.begin(), queues_.end(),
                                  [&](const CompletionQueue& queue) { return queue.id == id; });
  return found == queues_.end() ? nullptr : &*found;
}

const T601Model::Port::CompletionQueue* T601Model::Port::Queue(uint32_t id) const {
  // Casting const away is sound here because the other overload changes nothing; the result is
  // const again for the caller.
  return const_cast<Port*>(this)->Queue(id);
}

T601Model::Port::CompletionQueue* T601Model::Port::QueueAt(uint64_t context) {
  const auto found =
      std::find_if(queues_.begin(), queues_.end(),
                   [&](const CompletionQueue& queue) { return queue.context == context; });
  return found == queues_.end() ? nullptr : &*found;
}

// Writes one entry at the head if the driver has handed entries over. With size 4, head 3 and
// handed 1, the entry goes to slot 3, head wraps to 0 and handed drops to 0; the next call returns
// false until HandBack adds more. A failed write leaves both numbers alone. The size check also
// keeps the modulo from dividing by zero.
bool T601Model::Port::Complete(CompletionQueue& queue, std::span<const uint8_t> entry) {
  if (queue.handed == 0 || queue.size == 0) return false;
  if (!DmaWrite(queue.base + uint64_t{queue.head} * queue.entryBytes, entry)) return false;
  queue.head = (queue.head + 1) % queue.size;
  --queue.handed;
  return true;
}

// An event entry names the queue by its context value, or with the
// ceq_wrong_queue fault by a value no queue has.
void T601Model::Port::TellEvent(const CompletionQueue& queue) {
  if (!events_ || events_->size == 0) return;
  const uint64_t value = model_.ceqWrongQueue_ ? queue.value ^ 1 : queue.value;
  std::array<uint8_t, kEventEntryBytes> entry{};
  Put32(entry, 0, static_cast<uint32_t>(value));
  // The valid flag takes the place of bit 63 of the context value; the other 63 bits reach the
  // driver unchanged.
  Put32(entry, 4, kValid | (static_cast<uint32_t>(value >> 32) & ~kValid));
  if (!DmaWrite(events_->base + uint64_t{events_->head} * kEventEntryBytes, entry)) return;
  events_->head = (events_->head + 1) % events_->size;
}

void T601Model::Port::SetStatus(uint32_t bit, bool on) {
  const uint64_t status = number_ * kCqpStride + kCqpStatus;
  // Changes one bit and keeps the rest, since the ready, control queue and event queue bits share
  // this word. Poke is needed because the register is defined with no bits writable from the host.
  const uint32_t value = model_.indexed_.Peek(status);
  model_.indexed_.Poke(status, on ? value | bit : value & ~bit);
}

// Each send entry's frame goes out; an entry that asks for it gets a send
// completion (bit 24 set unless the fault withholds it).
void T601Model::Port::Transmit(uint32_t count) {
  for (uint32_t entry = 0; entry < count && qp_; ++entry) {
    std::array<uint8_t, kWqeBytes> wqe{};
    const uint32_t slot = qp_->sendHead;
    // The slot counts as used before anything is read, so an entry whose descriptor or buffer
    // cannot be read is skipped, not retried.
    qp_->sendHead = (slot + 1) % kRingEntries;
    if (!DmaRead(qp_->sendBase + uint64_t{slot} * kWqeBytes, wqe)) continue;
    hwxsim::Frame frame;
    // The entry gives the frame's length in dword 1 and its address in bytes 24 to 31.
    frame.bytes.resize(Get32(wqe, 4));
    if (!DmaRead(Get64(wqe, 24), frame.bytes)) continue;
    const bool wanted = (Get32(wqe, 0) & kCompletionWanted) != 0;
    if (CompletionQueue* queue = QueueAt(qp_->completions); wanted && queue != nullptr) {
      std::array<uint8_t, kNicEntryBytes> completion{};
      // The completion names the ring slot, which tells the driver which send entry is finished.
      Put32(completion, 4, slot);
      Put32(completion, 12, kValid | (model_.sendWithoutBit24_ ? 0 : kSendCompletion));
      // Comes before Wire: in loopback the same frame is received at once and completes on this
      // same queue, so the send's completion lands first.
      if (Complete(*queue, completion)) TellEvent(*queue);
    }
    // Counted before Wire, so a frame lost because the link is down still counts as sent.
    Count(kTxGood, frame, kTxOctets, kTxBroadcast, kTxMulticast);
    Wire(frame);
  }
}

void T601Model::Port::PostReceives(uint32_t count) {
  // Needs a queue pair, which the doorbell checks first. The sum is capped at the ring's size: 30
  // posted and 8 more give 32.
  qp_->receivesPosted = std::min(qp_->receivesPosted + count, kRingEntries);
}

void T601Model::Port::HandBack(uint32_t queue, uint32_t count) {
  CompletionQueue* found = Queue(queue);
  // Uses the queue without a null check, so the caller has to know that the id exists. Credits are
  // capped at the queue's size: 100 of 128 and 60 more give 128.
  found->handed = std::min(found->handed + count, found->size);
}

// Back into the port in the PHY's loopback; else onto the cable while the
// link is up; else lost.
void T601Model::Port::Wire(const hwxsim::Frame& frame) {
  const bool loopback = model_.PhyLoopback(number_);
  if (!loopback && !(cabled() && model_.link(number_))) return;
  // The log is asked first so that the digest is not worked out when frames are not being
  // recorded.
  if (model_.machine().log().records("frame"))
    model_.Record("frame", number_, 0, FrameDigest(frame.bytes),
                  static_cast<unsigned>(frame.bytes.size()), frame.badFcs);
  if (loopback)
    Receive(frame);
  else
    Send(frame);
}

// A frame meets the receive side's faults; a good one fills the next posted
// receive entry's buffer and gets a receive completion with its length.
void T601Model::Port::Receive(const hwxsim::Frame& arriving) {
  // The faults get a copy they may alter. When Take returns true the frame ends here without
  // touching a counter.
  hwxsim::Frame frame = arriving;
  if (receiveFaults().Take(frame)) return;
  if (frame.badFcs) {
    counters_.Add(kRxCrcErrors);
    return;
  }
  // A frame that finds no posted entry is dropped without being counted.
  if (!qp_ || qp_->receivesPosted == 0) return;
  CompletionQueue* queue = QueueAt(qp_->completions);
  // Tested before the buffer is filled, so a receive entry is not used up when its completion
  // could not be written.
  if (queue == nullptr || queue->handed == 0) return;
  std::array<uint8_t, kWqeBytes> wqe{};
  const uint64_t at = qp_->receiveBase + uint64_t{qp_->receiveHead} * kWqeBytes;
  if (!DmaRead(at, wqe)) return;
  // A frame longer than the buffer is cut: 1514 bytes into a 1024-byte buffer deliver 1024, and
  // the completion reports 1024.
  const auto length =
      static_cast<uint32_t>(std::min<size_t>(frame.bytes.size(), Get32(wqe, 0) & kLengthBits));
  if (!DmaWrite(Get64(wqe, 8), std::span(frame.bytes).first(length))) return;
  // Moves on after both transfers have succeeded; an earlier failure leaves the entry in place for
  // the next frame.
  qp_->receiveHead = (qp_->receiveHead + 1) % kRingEntries;
  --qp_->receivesPosted;
  std::array<uint8_t, kNicEntryBytes> completion{};
  Put32(completion, 0, qp_->id);
  // The length is at most 0xFFFF, so it cannot reach bit 24, which marks send completions.
  Put32(completion, 12, kValid | length);
  if (Complete(*queue, completion)) TellEvent(*queue);
  Count(kRxGood, frame, kRxOctets, kRxBroadcast, kRxMulticast);
}

// The arguments are Counter indices, so both directions share this code. Octets grow by WireBytes,
// not by the size of the buffer.
void T601Model::Port::Count(size_t counter, const hwxsim::Frame& frame, size_t octets, size_t broadcast,
                            size_t multicast) {
  counters_.Add(counter);
  counters_.Add(octets, WireBytes(frame));
  if (IsBroadcast(frame.bytes)) counters_.Add(broadcast);
  if (IsMulticast(frame.bytes)) counters_.Add(multicast);
}

LinkOffer T601Model::Port::Offer() const {
  return {.speeds = model_.linkDown_[number_] ? 0 : kLinkSpeed10G};
}

uint32_t T601Model::Port::LinkSpeed() const { return model_.link(number_) ? kLinkSpeed10G : 0; }

bool T601Model::Port::DmaRead(uint64_t address, std::span<uint8_t> data) {
  // Transfers are made in the name of the PCI function with the port's number, so port 1 reads as
  // function 1.
  return model_.machine().memory().DmaRead(*model_.card().function(number_), address, data) ==
         DmaResult::Done;
}

bool T601Model::Port::DmaWrite(uint64_t address, std::span<const uint8_t> data) {
  return model_.machine().memory().DmaWrite(*model_.card().function(number_), address, data) ==
         DmaResult::Done;
}

// ---------------------------------------------------------------------------
// The model's side: the registers that reach the ports.

void T601Model::DefineQueues() {
  for (uint8_t port = 0; port < kPorts; ++port) {
    ports_[port] = std::make_unique<Port>(*this, port);
    const uint64_t low = port * kCqpStride;
    indexed_.Define({.offset = low});
    indexed_.Define({.offset = low + 4});
    // Writing the low half starts the control queue pair with whatever the high half holds at that
    // moment, so the driver has to write the high half first.
    indexed_.OnWrite(low, [this, port, low](uint64_t, uint32_t, uint32_t written) {
      ports_[port]->StartCqp(uint64_t{indexed_.Peek(low + 4)} << 32 | written);
    });
    indexed_.Define({.offset = low + kCqpStatus, .writable = 0});
  }
  direct_.Define({.offset = kQueuePairDoorbell});
  direct_.OnWrite(kQueuePairDoorbell,
                  [this](uint64_t, uint32_t, uint32_t written) { QueuePairDoorbell(written); });
  direct_.Define({.offset = kCompletionDoorbell});
  direct_.OnWrite(kCompletionDoorbell,
                  [this](uint64_t, uint32_t, uint32_t written) { CompletionDoorbell(written); });
}

// Ids below the ports' count are control queue pairs; the others are the
// ports' NIC queue pairs.
void T601Model::QueuePairDoorbell(uint32_t value) {
  const uint32_t id = value & kDoorbellId;
  const uint32_t count = value >> kDoorbellCountShift;
  const bool send = (value & kDoorbellSend) != 0;
  if (id < kPorts) {
    if (send) ports_[id]->RunCqp(count);
    return;
  }
  // Ids are chosen by the driver, so the ports are searched for a match; a doorbell for an id that
  // no port holds does nothing.
  for (const std::unique_ptr<Port>& port : ports_) {
    if (!port->HasQueuePair(id)) continue;
    if (send)
      port->Transmit(count);
    else
      port->PostReceives(count);
  }
}

void T601Model::CompletionDoorbell(uint32_t value) {
  const uint32_t id = value & kCompletionId;
  const uint32_t count = value >> kCompletionCountShift & kCompletionCount;
  // Control completion queues are credited here too, under the port's number as their id.
  for (const std::unique_ptr<Port>& port : ports_)
    if (port->HasCompletionQueue(id)) port->HandBack(id, count);
}

PortEndpoint& T601Model::endpoint(uint8_t port) { return *ports_[port]; }

}  // namespace hwxsim
