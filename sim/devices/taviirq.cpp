// The simulated 1G controllers' interrupts (taviirq.h). A cause latches in
// ICR (set through ICS, read or written 1 to clear) and is signalled when
// its IMS bit is set; unmasking a latched cause signals it. With MSI-X on,
// the T114 and T115 route causes 20-24 to vectors by IVAR's five fields
// (bits 2:0 the vector, bit 3 valid), and from the T121 on every unmasked
// cause is the extended "other causes" bit 31, which joins EICS's in EICR
// and goes out under EIMS: on the T121 to the vectors whose bitmap
// (0x1600 + 4i) has the bit, after it on the vector of the bit's number. A
// message clears what its vector carried of EIAC's causes.
#include "taviirq.h"

#include <array>
#include <bit>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

constexpr uint64_t kIcr = TaviModel::kIcr;
constexpr uint64_t kIcs = TaviModel::kIcs;
constexpr uint64_t kIms = 0x00D0;
constexpr uint64_t kImc = 0x00D8;
constexpr uint64_t kIvar = 0x00E4;
constexpr uint64_t kGpie = 0x1514;
constexpr uint64_t kEics = 0x1520;
constexpr uint64_t kEims = 0x1524;
constexpr uint64_t kEimc = 0x1528;
constexpr uint64_t kEiac = 0x152C;
constexpr uint64_t kEicr = 0x1580;
constexpr uint64_t kVectorBitmaps = 0x1600;  // + 4·vector
constexpr uint64_t kPbacl = 0x5B68;
constexpr uint32_t kAllCauses = 0xFFFFFFFF;

// IVAR: causes 20 on, each a field of 4 bits.
constexpr unsigned kIvarFirstCause = 20;
constexpr unsigned kIvarFields = 5;
constexpr uint32_t kIvarVector = 0x7;
constexpr uint32_t kIvarValid = 0x8;
// The extended cause that stands for the causes of ICR.
constexpr uint32_t kOtherCauses = 1u << 31;

// What a generation routes to MSI-X vectors.
constexpr uint32_t kIvarRouting = 0x1;
constexpr uint32_t kExtendedCauses = 0x2;
constexpr uint32_t kVectorBitmapRouting = 0x4;
constexpr std::array kFeatures = {
    TaviGenerationFlags{"T114", kIvarRouting},
    TaviGenerationFlags{"T115", kIvarRouting},
    TaviGenerationFlags{"T121", kExtendedCauses | kVectorBitmapRouting},
    TaviGenerationFlags{"T122", kExtendedCauses},
    TaviGenerationFlags{"T123", kExtendedCauses},
    TaviGenerationFlags{"t124", kExtendedCauses},
    TaviGenerationFlags{"t125", kExtendedCauses},
    TaviGenerationFlags{"t126", kExtendedCauses},
    TaviGenerationFlags{"t127", kExtendedCauses},
};

uint8_t PortOf(const Entry& fault, const CardDescription& card) {
  return static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
}

// The causes' knobs and the port's message interrupts' ones together.
FaultAction ReadInterruptFaults(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "unlatched_causes", "no_auto_clear"}, kMessageInterruptFaultKeys);
  TaviInterruptFaults faults;
  faults.unlatchedCauses = static_cast<uint32_t>(fault.NumberOr("unlatched_causes", 0, UINT32_MAX));
  faults.noAutoClear = fault.FlagOr("no_auto_clear", false);
  faults.messages = ReadMessageInterruptFaults(fault);
  return [port = PortOf(fault, card), faults](Card& target) {
    target.model<TaviModel>().interrupts().SetFaults(port, faults);
  };
}

}  // namespace

TaviInterrupts::TaviInterrupts(TaviModel& model, const TaviGeneration& generation, uint8_t ports)
    : model_(model), features_(FlagsOf(kFeatures, generation)), ports_(ports) {}

MessageInterrupts& TaviInterrupts::messages(uint8_t port) const {
  return *model_.card().function(port)->messageInterrupts();
}

void TaviInterrupts::Define(uint8_t port, RegisterFile& registers) {
  ports_.at(port).registers = &registers;
  registers.Define({.offset = kIcr, .writable = 0, .readToClear = kAllCauses,
                    .writeOneToClear = kAllCauses});
  registers.Define({.offset = kIcs, .writable = 0});
  registers.OnWrite(kIcs, [this, port](uint64_t, uint32_t, uint32_t written) {
    Raise(port, written);
  });
  // IMS reads the mask; a write adds to it and signals the latched causes
  // it unmasks. IMC takes bits off it.
  registers.Define({.offset = kIms});
  registers.OnWrite(kIms, [this, port, &registers](uint64_t offset, uint32_t previous,
                                                  uint32_t written) {
    registers.Poke(offset, previous | written);
    Deliver(port, registers.Peek(kIcr) & written & ~previous);
  });
  registers.Define({.offset = kImc, .writable = 0});
  registers.OnWrite(kImc, [&registers](uint64_t, uint32_t, uint32_t written) {
    registers.Poke(kIms, registers.Peek(kIms) & ~written);
  });
  if ((features_ & kIvarRouting) != 0) registers.Define({.offset = kIvar});
  if ((features_ & kExtendedCauses) == 0) return;
  registers.Define({.offset = kGpie});
  registers.Define({.offset = kPbacl});
  registers.Define({.offset = kEicr, .writable = 0, .readToClear = kAllCauses,
                    .writeOneToClear = kAllCauses});
  registers.Define({.offset = kEics, .writable = 0});
  registers.OnWrite(kEics, [this, port](uint64_t, uint32_t, uint32_t written) {
    RaiseExtended(port, written);
  });
  registers.Define({.offset = kEims});
  registers.OnWrite(kEims, [this, port, &registers](uint64_t offset, uint32_t previous,
                                                   uint32_t written) {
    registers.Poke(offset, previous | written);
    DeliverExtended(port, registers.Peek(kEicr) & written & ~previous);
  });
  // EIMC keeps what was written last besides clearing the mask.
  registers.Define({.offset = kEimc});
  registers.OnWrite(kEimc, [&registers](uint64_t, uint32_t, uint32_t written) {
    registers.Poke(kEims, registers.Peek(kEims) & ~written);
  });
  registers.Define({.offset = kEiac});
  if ((features_ & kVectorBitmapRouting) == 0) return;
  for (unsigned vector = 0; vector < model_.generation().msixVectors; ++vector)
    registers.Define({.offset = kVectorBitmaps + 4 * vector});
}

void TaviInterrupts::SetFaults(uint8_t port, const TaviInterruptFaults& faults) {
  ports_.at(port).faults = faults;
  messages(port).faults() = faults.messages;
}

void TaviInterrupts::Raise(uint8_t port, uint32_t causes) {
  RegisterFile& registers = *ports_.at(port).registers;
  causes &= ~ports_.at(port).faults.unlatchedCauses;
  registers.Poke(kIcr, registers.Peek(kIcr) | causes);
  Deliver(port, causes & registers.Peek(kIms));
}

void TaviInterrupts::RaiseExtended(uint8_t port, uint32_t causes) {
  RegisterFile& registers = *ports_.at(port).registers;
  causes &= ~ports_.at(port).faults.unlatchedCauses;
  registers.Poke(kEicr, registers.Peek(kEicr) | causes);
  DeliverExtended(port, causes & registers.Peek(kEims));
}

void TaviInterrupts::Deliver(uint8_t port, uint32_t causes) {
  if (causes == 0) return;
  MessageInterrupts& part = messages(port);
  switch (part.mode()) {
    case MessageMode::kNone:
      model_.machine().RaiseInterrupt(*model_.card().function(port));
      return;
    case MessageMode::kMsi:
      part.Signal(1);
      return;
    case MessageMode::kMsix:
      if ((features_ & kExtendedCauses) != 0)
        RaiseExtended(port, kOtherCauses);
      else
        part.Signal(VectorsOfCauses(port, causes));
      return;
  }
}

void TaviInterrupts::DeliverExtended(uint8_t port, uint32_t causes) {
  if (causes == 0 || messages(port).mode() != MessageMode::kMsix) return;
  messages(port).Signal(VectorsOfExtended(port, causes));
}

// IVAR's valid fields whose cause is among the causes.
uint64_t TaviInterrupts::VectorsOfCauses(uint8_t port, uint32_t causes) const {
  if ((features_ & kIvarRouting) == 0) return 0;
  const uint32_t ivar = ports_.at(port).registers->Peek(kIvar);
  uint64_t vectors = 0;
  for (unsigned field = 0; field < kIvarFields; ++field) {
    const uint32_t entry = ivar >> (4 * field);
    if ((causes >> (kIvarFirstCause + field) & 1) != 0 && (entry & kIvarValid) != 0)
      vectors |= uint64_t{1} << (entry & kIvarVector);
  }
  return vectors;
}

uint64_t TaviInterrupts::VectorsOfExtended(uint8_t port, uint32_t causes) const {
  const unsigned count = model_.generation().msixVectors;
  uint64_t vectors = 0;
  for (unsigned vector = 0; vector < count; ++vector)
    if ((ExtendedOfVector(port, vector) & causes) != 0) vectors |= uint64_t{1} << vector;
  return vectors;
}

// The extended causes a vector carries.
uint32_t TaviInterrupts::ExtendedOfVector(uint8_t port, unsigned vector) const {
  if ((features_ & kVectorBitmapRouting) != 0)
    return ports_.at(port).registers->Peek(kVectorBitmaps + 4 * vector);
  return vector < 32 ? 1u << vector : 0;
}

void TaviInterrupts::Sent(uint8_t port, MessageMode mode, unsigned vector) {
  if (mode != MessageMode::kMsix || (features_ & kExtendedCauses) == 0) return;
  const Port& state = ports_.at(port);
  if (state.faults.noAutoClear) return;
  RegisterFile& registers = *state.registers;
  const uint32_t cleared = ExtendedOfVector(port, vector) & registers.Peek(kEiac);
  registers.Poke(kEicr, registers.Peek(kEicr) & ~cleared);
}

FaultAction ReadTaviInterruptFault(const Entry& fault, std::string_view name,
                                   const CardDescription& card) {
  if (name == "interrupts") return ReadInterruptFaults(fault, card);
  if (MessageInterruptsAction action = ReadMessageInterruptsFault(fault, name, card))
    return [port = PortOf(fault, card), action](Card& target) {
      action(*target.function(port)->messageInterrupts());
    };
  return {};
}

}  // namespace hwxsim
