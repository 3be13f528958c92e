// Message interrupts of a PCI function (messageinterrupts.h).
#include "hwxsim/messageinterrupts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

#include "../machinefileentry.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"

namespace hwxsim {
namespace {

// A single MSI vector is modelled, so bit 0 is the one used in the mask and pending registers.
constexpr uint32_t kMsiVectorBit = 0x1;

std::array<uint8_t, 4> LittleEndianBytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

}  // namespace

MessageInterrupts::MessageInterrupts(PciFunction& function, MessageInterruptsLayout layout)
    : function_(function), layout_(layout) {
  table_.KeepUndefined(true);
  Define();
}

void MessageInterrupts::Define() {
  if (layout_.msixVectors > kMaxMsixVectors)
    throw std::invalid_argument("an MSI-X table has at most 2048 entries");
  for (unsigned vector = 0; vector < layout_.msixVectors; ++vector) {
    const uint64_t entry = Entry(vector);
    for (const uint64_t field : {kMsixAddressLow, kMsixAddressHigh, kMsixData})
      table_.Define({.offset = entry + field});
    const uint64_t control = entry + kMsixVectorControl;
    // Vectors start out masked, so a message raised before the driver has filled in and unmasked
    // an entry is kept pending.
    table_.Define({.offset = control, .reset = kMsixVectorMasked});
    // A write may have lifted a mask, so waiting messages are tried again after each one.
    table_.OnWrite(control, [this](uint64_t, uint32_t, uint32_t) { SendUnmasked(); });
  }
  if (!layout_.msixPendingBits) return;
  const uint64_t array = *layout_.msixPendingBits;
  for (uint64_t offset = array; offset < array + PendingBytes(); offset += 4) {
    table_.Define({.offset = offset, .writable = 0});
    // The array has no contents of its own: each read first fills the dword from pending_.
    table_.OnRead(offset, [this, array](uint64_t at) {
      table_.Poke(at, PendingDword(static_cast<unsigned>((at - array) / 4)));
    });
  }
}

// Tells whether an access to a BAR belongs to this part. A BAR of its own is answered whole; in a
// shared one only the table and the pending bits are. Entry(msixVectors), one past the last entry,
// marks the table's end.
bool MessageInterrupts::Answers(int bar, uint64_t offset) const {
  if (layout_.msixCapability == 0 || layout_.msixBar != bar) return false;
  if (!layout_.msixBarShared) return true;
  if (offset >= layout_.msixTable && offset < Entry(layout_.msixVectors)) return true;
  return layout_.msixPendingBits && offset >= *layout_.msixPendingBits &&
         offset < *layout_.msixPendingBits + PendingBytes();
}

uint16_t MessageInterrupts::Control(size_t capability) const {
  return static_cast<uint16_t>(function_.config().Read(capability + kMsiControl, 2));
}

// A capability offset of zero means that the function lacks it. MSI-X is asked first and so wins
// if both are enabled.
MessageInterrupts::Mode MessageInterrupts::mode() const {
  if (layout_.msixCapability != 0 && (Control(layout_.msixCapability) & kMsixEnable) != 0)
    return Mode::kMsix;
  if (layout_.msiCapability != 0 && (Control(layout_.msiCapability) & kMsiEnable) != 0)
    return Mode::kMsi;
  return Mode::kNone;
}

// For MSI-X either the function-wide mask or the vector's own bit is enough to hold a message
// back. The fault that ignores masks overrules both modes.
bool MessageInterrupts::Masked(Mode mode, unsigned vector) const {
  if (faults_.ignoreMasks) return false;
  if (mode == Mode::kMsi)
    return (function_.config().Read(layout_.msiCapability + kMsiMask, 4) & kMsiVectorBit) != 0;
  return (Control(layout_.msixCapability) & kMsixFunctionMask) != 0 ||
         (table_.Peek(Entry(vector) + kMsixVectorControl) & kMsixVectorMasked) != 0;
}

// Bit n stands for vector n. With MSI all of them shrink to one message; with MSI-X 0x14 raises
// vector 2, then vector 4, as rest &= rest - 1 removes the lowest bit each time. With neither
// enabled the signal is lost, not kept pending.
void MessageInterrupts::Signal(uint64_t vectors) {
  const Mode current = mode();
  if (vectors == 0 || current == Mode::kNone) return;
  if (current == Mode::kMsi) return Raise(current, 0);
  for (uint64_t rest = vectors; rest != 0; rest &= rest - 1)
    Raise(current, static_cast<unsigned>(std::countr_zero(rest)));
}

void MessageInterrupts::SignalVector(unsigned vector) {
  const Mode current = mode();
  if (current != Mode::kNone) Raise(current, current == Mode::kMsi ? 0 : vector);
}

// Sends the message at once or, if masked, remembers it for SendUnmasked: in config space for MSI,
// in pending_ for MSI-X. Raising a pending vector again adds nothing, so several signals under a
// mask end as one message.
void MessageInterrupts::Raise(Mode mode, unsigned vector) {
  if (mode == Mode::kMsi) {
    if (!Masked(mode, 0)) return Send(mode, 0);
    ConfigSpace& config = function_.config();
    const size_t pending = layout_.msiCapability + kMsiPending;
    config.Update(pending, 4, config.Read(pending, 4) | kMsiVectorBit);
    return;
  }
  // Vectors beyond the table are ignored, since they have no entry to read an address and data
  // from.
  if (vector >= layout_.msixVectors) return;
  if (Masked(mode, vector))
    pending_.set(vector);
  else
    Send(mode, vector);
}

// Reads the address and data afresh for each message, so a driver's latest settings apply. It does
// not look at the masks; Raise and SendUnmasked do so before calling.
void MessageInterrupts::Send(Mode mode, unsigned vector) {
  uint64_t address = 0;
  uint32_t data = 0;
  bool dropped = false;
  if (mode == Mode::kMsi) {
    const ConfigSpace& config = function_.config();
    const size_t msi = layout_.msiCapability;
    const uint64_t high = config.Read(msi + kMsiAddressHigh, 4);
    address = high << 32 | config.Read(msi + kMsiAddressLow, 4);
    data = config.Read(msi + kMsiData, 2);
    dropped = faults_.dropMsi;
  } else {
    const uint64_t entry = Entry(vector);
    const uint64_t high = table_.Peek(entry + kMsixAddressHigh);
    address = high << 32 | table_.Peek(entry + kMsixAddressLow);
    data = table_.Peek(entry + kMsixData);
    dropped = faults_.droppedVectors.test(vector);
  }
  // A dropped message is kept from memory, but the card's model is still told that it was sent.
  // The flip is an exclusive or: data 0x41 with a flip of 0x01 is written as 0x40.
  if (!dropped)
    function_.card().machine().memory().DmaWrite(function_, address,
                                                 LittleEndianBytes(data ^ faults_.dataFlip));
  function_.card().model().MessageSent(function_, mode, vector);
}

// Delivers what was held back and is no longer masked, lowest vector first. Vectors that are still
// masked keep their pending bits for a later call.
void MessageInterrupts::SendUnmasked() {
  const Mode current = mode();
  if (current == Mode::kMsi) {
    ConfigSpace& config = function_.config();
    const size_t pending = layout_.msiCapability + kMsiPending;
    const uint32_t bits = config.Read(pending, 4);
    if ((bits & kMsiVectorBit) == 0 || Masked(current, 0)) return;
    // The pending bit goes before the send, so that one raised anew while sending is not wiped out
    // afterwards.
    config.Update(pending, 4, bits & ~kMsiVectorBit);
    Send(current, 0);
  } else if (current == Mode::kMsix) {
    // Stops as soon as nothing is pending, which spares most of a large table.
    for (unsigned vector = 0; vector < layout_.msixVectors && pending_.any(); ++vector) {
      if (!pending_.test(vector) || Masked(current, vector)) continue;
      pending_.reset(vector);
      Send(current, vector);
    }
  }
}

// Takes write access from the whole control word, so the enable bit keeps the value it has at this
// moment.
void MessageInterrupts::FreezeControl(Mode mode) {
  const size_t capability = mode == Mode::kMsi ? layout_.msiCapability : layout_.msixCapability;
  function_.config().SetWritable(capability + kMsiControl, 2, 0);
}

// The field holds the number of vectors less one, so 8 is stored as 7. The number must not be
// zero, which would wrap and set bits outside the field. The table itself keeps its size; only
// what the capability announces changes.
void MessageInterrupts::AnnounceVectors(uint16_t vectors) {
  ConfigSpace& config = function_.config();
  const size_t control = layout_.msixCapability + kMsixControl;
  config.Update(control, 2,
                (config.Read(control, 2) & ~uint32_t{kMsixTableSizeField}) | (vectors - 1u));
}

// Machine files.

using machinefile::Entry;

MessageInterruptFaults ReadMessageInterruptFaults(const Entry& fault) {
  return {.dropMsi = fault.FlagOr("drop_msi", false),
          .droppedVectors = fault.NumberOr("dropped_vectors", 0, UINT64_MAX),
          .dataFlip = static_cast<uint32_t>(fault.NumberOr("data_flip", 0, UINT32_MAX))};
}

namespace {

using MessageFault = machinefile::FaultReader<MessageInterruptsAction>;

// The layout of the card's functions that have the part.
const MessageInterruptsLayout& LayoutOf(const Entry& fault, const CardDescription& card) {
  for (const FunctionDescription& function : card.functions)
    if (function.spec.messageInterrupts) return *function.spec.messageInterrupts;
  fault.Fail("the card has no message interrupts");
}

MessageInterruptsAction ReadFrozenControl(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "capability"});
  // Called for its check alone: a card without message interrupts fails here, before the
  // capability is looked at.
  LayoutOf(fault, card);
  const Entry name = fault.Field("capability");
  MessageMode mode = MessageMode::kMsix;
  if (name.Text() == "msi") {
    mode = MessageMode::kMsi;
  } else if (name.Text() != "msix") {
    name.Fail(machinefile::Quoted(name.Text()) + " is not a capability (\"msi\" or \"msix\")");
  }
  // The action holds just the mode, by value, so it can run after the entry and the card
  // description are gone.
  return [mode](MessageInterrupts& messages) { messages.FreezeControl(mode); };
}

MessageInterruptsAction ReadMsixVectors(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "vectors"});
  const Entry vectors = fault.Field("vectors");
  const auto count = static_cast<uint16_t>(vectors.Number(LayoutOf(fault, card).msixVectors));
  // AnnounceVectors subtracts one from the count, so zero has to be refused here.
  if (count == 0) vectors.Fail("must be at least 1");
  return [count](MessageInterrupts& messages) { messages.AnnounceVectors(count); };
}

// Ties the fault names of machine files to their readers; a new fault needs a row here to be found
// by ReadMessageInterruptsFault.
constexpr std::array kMessageFaults = {
    MessageFault{"frozen_message_control", &ReadFrozenControl},
    MessageFault{"msix_vectors", &ReadMsixVectors},
};

}  // namespace

MessageInterruptsAction ReadMessageInterruptsFault(const Entry& fault, std::string_view name,
                                                   const CardDescription& card) {
  return machinefile::ReadFault(kMessageFaults, fault, name, card);
}

}  // namespace hwxsim
