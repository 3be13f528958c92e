// The T312's interrupt causes and their messages. A cause whose mask bit is
// set goes out as a message of the port's message interrupts: by MSI (one
// vector for every cause) or by MSI-X (cause n < 16 on vector n, causes
// 16-31 on vector 16). Sending clears the vector's causes that are set to
// clear automatically.
#include <bit>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint32_t kAllCauses = 0xFFFFFFFF;
constexpr uint32_t kHighCauses = 0xFFFF0000;

// The causes that an MSI-X vector carries.
constexpr uint32_t VectorCauses(unsigned vector) {
  return vector < kQueueCauses ? uint32_t{1} << vector : kHighCauses;
}

// The MSI-X vectors that carry the causes.
uint64_t VectorsOf(uint32_t causes) {
  uint64_t vectors = causes & ((uint32_t{1} << kQueueCauses) - 1);
  if ((causes & kHighCauses) != 0) vectors |= uint64_t{1} << kMsixHighCausesVector;
  return vectors;
}

}  // namespace

MessageInterrupts& Interrupts::messages() const { return *path_.function().messageInterrupts(); }

void Interrupts::Define(RegisterFile& registers) {
  registers.Define({.offset = kInterruptCause,
                    .writable = 0,
                    .readToClear = kAllCauses,
                    .writeOneToClear = kAllCauses});
  const RegisterSpec writeOnly[] = {
      {.offset = kInterruptCauseSet, .writable = 0},
      {.offset = kInterruptMaskSet, .writable = 0},
      {.offset = kInterruptMaskClear, .writable = 0},
      {.offset = kInterruptPending, .writable = 0},
  };
  for (const RegisterSpec& spec : writeOnly) registers.Define(spec);
  registers.OnWrite(kInterruptCauseSet,
                    [this](uint64_t, uint32_t, uint32_t written) { Raise(written); });
  // Unmasking a cause that is set signals it.
  registers.OnWrite(kInterruptMaskSet,
                    [this, &registers](uint64_t offset, uint32_t previous, uint32_t written) {
                      registers.Poke(offset, previous | written);
                      Signal(registers.Peek(kInterruptCause) & written & ~previous);
                    });
  registers.OnWrite(kInterruptMaskClear, [&registers](uint64_t, uint32_t, uint32_t written) {
    registers.Poke(kInterruptMaskSet, registers.Peek(kInterruptMaskSet) & ~written);
  });
  registers.OnRead(kInterruptPending, [this, &registers](uint64_t offset) {
    registers.Poke(offset, messages().PendingDword(0));
  });
  registers.OnWrite(kInterruptPending, [this](uint64_t, uint32_t, uint32_t written) {
    messages().ClearPending(written);
  });
}

void Interrupts::Raise(uint32_t causes) {
  RegisterFile& registers = path_.registers();
  causes &= ~faults.unlatchedCauses;
  registers.Poke(kInterruptCause, registers.Peek(kInterruptCause) | causes);
  Signal(causes & registers.Peek(kInterruptMaskSet));
}

void Interrupts::Signal(uint32_t causes) { messages().Signal(VectorsOf(causes)); }

void Interrupts::Sent(MessageMode mode, unsigned vector) {
  RegisterFile& registers = path_.registers();
  const uint32_t causes = mode == MessageMode::kMsi ? kAllCauses : VectorCauses(vector);
  const uint32_t autoClear = faults.noAutoClear ? 0 : registers.Peek(kInterruptAutoClear);
  registers.Poke(kInterruptCause, registers.Peek(kInterruptCause) & ~(causes & autoClear));
}

}  // namespace hwxsim::t312

namespace hwxsim {

void T312Model::SetInterruptFaults(uint8_t port, const T312InterruptFaults& faults) {
  paths_.at(port)->interrupts.faults = faults;
  card().function(port)->messageInterrupts()->faults() = faults.messages;
}

}  // namespace hwxsim
