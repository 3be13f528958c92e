// The simulated 40G card's LAN queues (hwxsim/t401lan.h): their registers,
// the contexts the card reads at an enable, enables and disables.
#include <algorithm>
#include <array>

#include "hwxsim/machine.h"
#include "hwxsim/packedbits.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401lan.h"

namespace hwxsim {

using namespace t401;

namespace {

// A field of a packed context: its first bit and its width.
struct ContextField {
  unsigned lsb;
  unsigned width;
};

// The card's own reading of the transmit and receive contexts.
namespace txfield {
constexpr ContextField kHead{0, 13};
// Bits 32 to 88, in units of kContextUnit bytes. In the receive context the length follows
// directly at bit 89, while the transmit length lies at 161.
constexpr ContextField kBase{32, 57};
constexpr ContextField kTimeSync{90, 1};
constexpr ContextField kHeadWriteBack{160, 1};
constexpr ContextField kLength{161, 13};
constexpr ContextField kHeadWriteBackAddress{192, 64};
constexpr ContextField kReadyList{980, 10};
}  // namespace txfield
namespace rxfield {
constexpr ContextField kHead{0, 13};
constexpr ContextField kBase{32, 57};
constexpr ContextField kLength{89, 13};
// Also in units of kContextUnit bytes, unlike kQueueLargestFrame, which is used as it stands.
constexpr ContextField kBufferSize{102, 7};
constexpr ContextField kWideDescriptors{116, 1};
constexpr ContextField kStripCrc{117, 1};
constexpr ContextField kQueueLargestFrame{174, 14};
}  // namespace rxfield

uint64_t Field(std::span<const uint8_t> packed, ContextField field) {
  return PackedBits(packed, field.lsb, field.width);
}
uint32_t Field32(std::span<const uint8_t> packed, ContextField field) {
  // The fields read through it are at most 14 bits wide, so the cast drops nothing.
  return static_cast<uint32_t>(Field(packed, field));
}

// Before its enable a queue has no ring: a 13-bit length's most.
constexpr uint32_t kLongestRing = 1u << 13;
// Also the size of a receive descriptor unless the queue's context asks for wide ones.
constexpr uint32_t kTxDescriptorBytes = 16;
constexpr uint32_t kWideDescriptorBytes = 32;
// Global queues of the card, in blocks of the pre-disable registers.
constexpr uint32_t kCardQueues = 1536;

// Queue registers are 4 bytes apart: queue 3's lie 12 bytes after queue 0's.
constexpr uint64_t QueueBlock(unsigned queue) { return 4 * uint64_t{queue}; }

// Adds or takes away a queue of a set of stuck queues.
template <typename Key>
void Mark(std::set<Key>& queues, const Key& key, bool on) {
  // Marking a queue twice, or clearing one that isn't marked, changes nothing.
  if (on)
    queues.insert(key);
  else
    queues.erase(key);
}

constexpr RingLayout kTxLayout{.direction = RingDirection::kTransmit,
                               .rings = kLanQueues,
                               .block = QueueBlock,
                               .registers = {.head = kTxHead,
                                             .tail = kTxTail,
                                             .control = kTxQueueEnable,
                                             .enable = kQueueEnabled},
                               .descriptorBytes = kTxDescriptorBytes};
// Receive queues have no head register here. The descriptor size is the narrow one; RxBounds gives
// the size the queue's context asks for.
constexpr RingLayout kRxLayout{.direction = RingDirection::kReceive,
                               .rings = kLanQueues,
                               .block = QueueBlock,
                               .registers = {.head = kNoRingRegister,
                                             .tail = kRxTail,
                                             .control = kRxQueueEnable,
                                             .enable = kQueueEnabled},
                               .descriptorBytes = kTxDescriptorBytes};

}  // namespace

T401TxContext DecodeT401TxContext(std::span<const uint8_t> packed) {
  using namespace txfield;
  // The base is scaled to a byte address here, so users of the context needn't know its unit. The
  // write-back address is a full 64-bit value and isn't scaled.
  return {.base = Field(packed, kBase) * kContextUnit,
          .count = Field32(packed, kLength),
          .head = Field32(packed, kHead),
          .headWriteBack = Field(packed, kHeadWriteBack) != 0,
          .headWriteBackAddress = Field(packed, kHeadWriteBackAddress),
          .readyList = static_cast<uint16_t>(Field(packed, kReadyList)),
          .timeSync = Field(packed, kTimeSync) != 0};
}

T401RxContext DecodeT401RxContext(std::span<const uint8_t> packed) {
  using namespace rxfield;
  // The base and the buffer size are both scaled to bytes: a buffer size field of 16 gives 16 *
  // kContextUnit. The wide bit picks 32-byte descriptors over 16-byte ones.
  return {.base = Field(packed, kBase) * kContextUnit,
          .count = Field32(packed, kLength),
          .head = Field32(packed, kHead),
          .bufferBytes = Field32(packed, kBufferSize) * kContextUnit,
          .descriptorBytes =
              Field(packed, kWideDescriptors) != 0 ? kWideDescriptorBytes : kTxDescriptorBytes,
          .stripCrc = Field(packed, kStripCrc) != 0,
          .largestFrame = Field32(packed, kQueueLargestFrame)};
}

T401Lan::T401Lan(T401Model& model)
    : model_(model), rss_(model), timeSync_(model), switch_(model) {}

T401Lan::~T401Lan() = default;

// Sets up one PF: its registers, its two sets of rings, its end of the port and its enable
// handlers. Serving a number again replaces that PF's Function, and with it the contexts it held.
void T401Lan::Serve(uint8_t number, RegisterFile& registers) {
  if (functions_.size() <= number) functions_.resize(number + 1);
  functions_[number] = std::make_unique<Function>();
  // Refers to the heap object and not to the vector's slot, so it stays valid if functions_ grows.
  Function& own = *functions_[number];
  own.registers = &registers;
  DefineQueueRegisters(number, registers);
  DefineWireRegisters(registers);
  switch_.DefineCounters(number, registers);
  timeSync_.Serve(number, registers);
  own.tx = std::make_unique<DescriptorRings>(model_, number, registers, kTxLayout);
  own.rx = std::make_unique<DescriptorRings>(model_, number, registers, kRxLayout);
  // The rings hold no geometry of their own from here: they ask TxBounds, which follows the
  // context loaded at the queue's enable. A tail write leads to Kick, which the receive rings
  // below don't need.
  own.tx->Define({.tailWritten = [this, number](unsigned queue) { Kick(number, queue); },
                  .bounds = [this, number](unsigned queue) { return TxBounds(number, queue); }});
  own.rx->Define({.bounds = [this, number](unsigned queue) { return RxBounds(number, queue); }});
  if (ports_.size() <= number) ports_.resize(number + 1);
  ports_[number].end = std::make_unique<T401PortEnd>(model_, number);
  // The handlers ignore the written value, as EnableWritten looks at the register itself; queue
  // and direction are captured by copy for each of them.
  for (uint32_t queue = 0; queue < kLanQueues; ++queue)
    for (const bool transmit : {true, false})
      registers.PrependOnWrite(
          EnableRegister({.index = queue, .transmit = transmit}),
          [this, number, queue, transmit](uint64_t, uint32_t, uint32_t) {
            EnableWritten(number, {.index = queue, .transmit = transmit});
          });
}

// The enabled bit is the card's; the rest of the queue registers are
// storage the card reads.
void T401Lan::DefineQueueRegisters(uint8_t, RegisterFile& registers) {
  for (uint32_t queue = 0; queue < kLanQueues; ++queue) {
    const uint64_t at = 4 * uint64_t{queue};
    // Leaving the enabled bit out of the writable bits keeps a driver's write from changing it, so
    // it can wait for the bit to see that a switch has completed. Switch and StopQueues change it
    // with Poke.
    for (const uint64_t enable : {kTxQueueEnable, kRxQueueEnable})
      registers.Define({.offset = enable + at, .writable = ~kQueueEnabled});
    for (const uint64_t offset : {kTxQueueControl, kTxTail, kRxTail, kTxHead})
      registers.Define({.offset = offset + at});
  }
  // One pre-disable register serves kPreDisableBlock queues, counted over the whole card and not
  // over this PF's own.
  for (uint32_t block = 0; block < kCardQueues / kPreDisableBlock; ++block)
    registers.Define({.offset = kTxPreDisable + 4 * uint64_t{block}});
  registers.Define(
      {.offset = kLargestFrame, .reset = kResetLargestFrame << kLargestFrameShift});
}

// Without a loaded context the ring has 8192 entries, one more than a 13-bit length can state
// (8191), so a tail written before the enable isn't cut to a shorter ring.
RingBounds T401Lan::TxBounds(uint8_t number, unsigned queue) const {
  const std::optional<T401TxContext>& context = functions_[number]->txContexts[queue];
  if (!context) return {.count = kLongestRing, .descriptorBytes = kTxDescriptorBytes};
  return {.base = context->base, .count = context->count, .descriptorBytes = kTxDescriptorBytes};
}

RingBounds T401Lan::RxBounds(uint8_t number, unsigned queue) const {
  const std::optional<T401RxContext>& context = functions_[number]->rxContexts[queue];
  if (!context) return {.count = kLongestRing, .descriptorBytes = kTxDescriptorBytes};
  // The descriptor size comes from the context, so two receive queues of one PF may use different
  // sizes.
  return {.base = context->base,
          .count = context->count,
          .descriptorBytes = context->descriptorBytes};
}

// A request that differs from the queue's state completes a short time
// later, unless it changed again meanwhile or the queue is stuck.
void T401Lan::EnableWritten(uint8_t number, Queue queue) {
  const uint64_t offset = EnableRegister(queue);
  const uint32_t value = function(number).registers->Peek(offset);
  const bool asked = (value & kQueueEnableRequest) != 0;
  // Nothing to do when request and state agree, as on a write that repeats the request or takes it
  // back before the switch has happened.
  if (asked == ((value & kQueueEnabled) != 0)) return;
  // The generation is captured by value. StopQueues raises generation_, so a switch scheduled
  // before a stop finds a different number and is dropped instead of enabling a queue after it.
  model_.machine().clock().ScheduleAfter(
      kQueueSwitchNanoseconds, [this, number, queue, asked, generation = generation_] {
        if (generation == generation_) Switch(number, queue, asked);
      });
}

// Completes a switch and checks everything again, since the register may have changed during the
// delay. If a driver writes on, off, on within it, two enables are pending: the first takes effect
// and the second finds the queue already enabled and returns.
void T401Lan::Switch(uint8_t number, Queue queue, bool enable) {
  const QueueKey key{number, queue.transmit, queue.index};
  // Looked up when the switch falls due, so a queue marked as stuck after the request was written
  // is still held.
  if ((enable ? enableStuck_ : disableStuck_).contains(key)) return;
  Function& own = function(number);
  const uint64_t offset = EnableRegister(queue);
  const uint32_t value = own.registers->Peek(offset);
  if (((value & kQueueEnableRequest) != 0) != enable || ((value & kQueueEnabled) != 0) == enable)
    return;
  // The disable takes effect at once: the enabled bit goes and the request bit stays as the driver
  // left it. Dropping the context makes the next enable read a new one.
  if (!enable) {
    own.registers->Poke(offset, value & ~kQueueEnabled);
    ForgetContext(number, queue);
    return;
  }
  // If the context can't be read, the enabled bit stays clear and no retry is scheduled, so the
  // driver sees an enable that doesn't complete.
  if (!LoadContext(number, queue)) return;
  own.registers->Poke(offset, value | kQueueEnabled);
  // The context was filled by LoadContext just above, so it can be dereferenced. The ring starts
  // from the head that the context states.
  if (!queue.transmit) return own.rx->Start(queue.index, own.rxContexts[queue.index]->head);
  own.tx->Start(queue.index, own.txContexts[queue.index]->head);
  // The tail may have been written before the enable completed, and no further tail write need
  // follow, so the queue is kicked once here.
  Kick(number, queue.index);
}

// Takes a decoded copy of the queue's context from the HMC. Later changes to the packed context
// have no effect until the queue is disabled and enabled again.
bool T401Lan::LoadContext(uint8_t number, Queue queue) {
  Function& own = function(number);
  const std::optional<std::vector<uint8_t>> packed = model_.hmc().ReadObject(
      number, queue.transmit ? T401HmcKind::kTx : T401HmcKind::kRx, queue.index);
  if (!packed) return false;
  if (queue.transmit)
    own.txContexts[queue.index] = DecodeT401TxContext(*packed);
  else
    own.rxContexts[queue.index] = DecodeT401RxContext(*packed);
  return true;
}

// Afterwards the ring's bounds fall back to the longest ring, as before the first enable.
void T401Lan::ForgetContext(uint8_t number, Queue queue) {
  Function& own = function(number);
  if (queue.transmit)
    own.txContexts[queue.index].reset();
  else
    own.rxContexts[queue.index].reset();
}

// Stops the queues of every PF at once, without the delay and without regard to stuck marks, which
// stay set for later switches.
void T401Lan::StopQueues() {
  // Makes the switches still waiting on the clock do nothing when they fall due.
  ++generation_;
  for (const std::unique_ptr<Function>& own : functions_) {
    own->onWire.clear();
    own->wireFreeAt = 0;
    own->contextDescriptors = {};
    for (uint32_t queue = 0; queue < kLanQueues; ++queue) {
      // Clears the request bit as well as the enabled bit, unlike a disable in Switch, so a queue
      // stays off until the driver asks for it again.
      own->registers->Poke(kTxQueueEnable + 4 * uint64_t{queue}, 0);
      own->registers->Poke(kRxQueueEnable + 4 * uint64_t{queue}, 0);
    }
    own->txContexts.fill(std::nullopt);
    own->rxContexts.fill(std::nullopt);
    own->tx->Reset();
    own->rx->Reset();
  }
}

// Gives a copy, empty while the queue has no loaded context. A function or queue number out of
// range throws.
std::optional<T401TxContext> T401Lan::txContext(uint8_t number, uint32_t queue) const {
  return functions_.at(number)->txContexts.at(queue);
}

// Disabling a single queue leaves this descriptor in place; StopQueues clears it.
std::array<uint64_t, 2> T401Lan::contextDescriptor(uint8_t number, uint32_t queue) const {
  return functions_.at(number)->contextDescriptors.at(queue);
}

std::optional<T401RxContext> T401Lan::rxContext(uint8_t number, uint32_t queue) const {
  return functions_.at(number)->rxContexts.at(queue);
}

// Clearing the mark doesn't revive an enable that was already held back, because Switch drops it
// without rescheduling. The driver has to write the enable register again.
void T401Lan::StickEnable(uint8_t number, bool transmit, uint32_t queue, bool stuck) {
  Mark(enableStuck_, QueueKey{number, transmit, queue}, stuck);
}

// A held disable leaves the enabled bit set and the context loaded, so the queue goes on with its
// ring while the request bit is clear.
void T401Lan::StickDisable(uint8_t number, bool transmit, uint32_t queue, bool stuck) {
  Mark(disableStuck_, QueueKey{number, transmit, queue}, stuck);
}

}  // namespace hwxsim
