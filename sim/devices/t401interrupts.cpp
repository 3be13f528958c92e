/*
 * Defines a function's interrupt registers and carries out the software-triggered interrupt. A
 * trigger written to the control register clears that register, latches a cause and signals a
 * message, and a separate knob can suppress each of these effects. Serve also remembers each
 * register file, which must therefore outlive this object's use of it.
 */
#include "hwxsim/t401interrupts.h"

#include <array>

#include "hwxsim/messageinterrupts.h"
#include "hwxsim/t401.h"

namespace hwxsim {

namespace {

// A run of registers that keep only the bits of their mask.
struct MaskedRun {
  uint64_t offset;
  uint32_t mask;
  uint32_t count;
  uint64_t stride;
};
constexpr uint32_t kQueues = 64;
constexpr uint32_t kVectorsBeyondFirst = 63;
constexpr std::array kMaskedRuns{
    MaskedRun{0x104000, 0xFFBF, kQueues, 4},
    MaskedRun{0x38000, 0xFFF, 3, 0x80},
    MaskedRun{0x30000, 0xFFF, kVectorsBeyondFirst, 4},
    MaskedRun{0x30800, 0xFFF, kVectorsBeyondFirst, 4},
    MaskedRun{0x31000, 0xFFF, kVectorsBeyondFirst, 4},
    MaskedRun{0x38400, 0xC, 1, 4},
    MaskedRun{0x38500, 0x1FFF, 1, 4},
    MaskedRun{0x35000, 0x7FF, kVectorsBeyondFirst, 4},
    MaskedRun{0x3C000, 0xFF, kVectorsBeyondFirst, 4},
    MaskedRun{0x3A000, 0xFF, kVectorsBeyondFirst, 4},
    MaskedRun{0x38800, 0xF7F20000, 1, 4},
};

}  // namespace

void T401Interrupts::Serve(uint8_t function, RegisterFile& registers) {
  // The run at 0x38000 with count 3 and stride 0x80 defines 0x38000, 0x38080 and 0x38100.
  for (const MaskedRun& run : kMaskedRuns)
    for (uint32_t n = 0; n < run.count; ++n)
      registers.Define({.offset = run.offset + n * run.stride, .writable = run.mask});
  DefineIcr0(registers);
  registers.Define({.offset = t401::kDynCtl0});
  registers.OnWrite(t401::kDynCtl0,
                    [this, function, &registers](uint64_t, uint32_t, uint32_t written) {
                      DynCtl0Written(function, registers, written);
                    });
  files_.push_back(&registers);
}

void T401Interrupts::DefineIcr0(RegisterFile& registers) const {
  // The value is saved and put back around the definition, so switching read-to-clear does not
  // lose latched causes.
  const uint32_t held = registers.Peek(t401::kIcr0);
  registers.Define({.offset = t401::kIcr0, .readToClear = icr0Kept_ ? 0u : 0xFFFFFFFFu});
  registers.Poke(t401::kIcr0, held);
}

void T401Interrupts::KeepIcr0(bool keep) {
  icr0Kept_ = keep;
  for (RegisterFile* registers : files_) DefineIcr0(*registers);
}

void T401Interrupts::DynCtl0Written(uint8_t function, RegisterFile& registers, uint32_t written) {
  if ((written & t401::kSoftwareTrigger) == 0) return;
  // Clearing the register shows the host that the trigger was taken.
  if (!dynCtlStuck_) registers.Poke(t401::kDynCtl0, 0);
  if (!notLatched_)
    registers.Poke(t401::kIcr0, registers.Peek(t401::kIcr0) | t401::kIcr0Fired |
                                    t401::kIcr0SoftwareCause);
  if (messagesDropped_) return;
  // A function without message interrupts still has its cause latched above.
  if (MessageInterrupts* messages = model_.card().function(function)->messageInterrupts())
    messages->Signal(1);
}

}  // namespace hwxsim
