// A software/firmware semaphore register (semaphore.h).
#include "hwxsim/semaphore.h"

#include <bit>
#include <string>

#include "../machinefileentry.h"

namespace hwxsim {

// Returns the value from before the read, then takes the bits: the first reader sees them clear
// and owns them, the next sees them set.
uint32_t SemaphoreRegister::Read() {
  const uint32_t value = value_;
  value_ |= config_.takenByRead;
  return value;
}

// Bits software cannot take (a hold it does not see) stay clear, stuck bits
// stay set, and a visible held bit that software clears is let go.
void SemaphoreRegister::Write(uint32_t written) {
  // With only bit 0 visible and both low bits in timed_, writing 2 stores 0: bit 1 is refused and
  // bit 0 is let go.
  const uint32_t hidden = (timed_ | stuck_) & ~config_.visible;
  timed_ &= written | ~config_.visible;
  value_ = (written & ~hidden) | (stuck_ & config_.visible);
}

void SemaphoreRegister::Serve(RegisterFile& registers, uint64_t offset) {
  // The read hook pokes the current value just before the register file samples it. The write hook
  // peeks at the merged result, so write masks and narrow writes are already accounted for.
  registers.OnRead(offset, [this, &registers](uint64_t at) { registers.Poke(at, Read()); });
  registers.OnWrite(offset, [this, &registers](uint64_t at, uint32_t, uint32_t) {
    Write(registers.Peek(at));
  });
}

void SemaphoreRegister::LetGo(uint32_t bits) {
  value_ &= ~(bits & config_.visible);
  timed_ &= ~bits;
  stuck_ &= ~bits;
}

void SemaphoreRegister::ReleaseSoftware(uint32_t bits) {
  value_ &= ~(bits & ~(timed_ | stuck_));
}

// Stuck holds survive. A timed hold's event still fires later, but finds its bits gone from timed_
// and releases nothing.
void SemaphoreRegister::PowerOn() {
  value_ = stuck_ & config_.visible;
  timed_ = 0;
}

void SemaphoreRegister::Hold(uint32_t bits, uint64_t nanoseconds, VirtualClock& clock) {
  // A new hold replaces the old one on the same bits, even a permanent one; zero nanoseconds
  // therefore just releases them.
  LetGo(bits);
  if (nanoseconds == 0) return;
  value_ |= bits & config_.visible;
  if (nanoseconds == kForever) {
    stuck_ |= bits;
    return;
  }
  timed_ |= bits;
  // If bit 0 is held at 0 for 100 and again at 50 for 100, the event at 100 finds a newer serial
  // and leaves the bit until 150.
  const uint64_t hold = ++lastHold_;
  for (uint32_t rest = bits; rest != 0; rest &= rest - 1) serial_[std::countr_zero(rest)] = hold;
  // A later hold of a bit outlives this one's end.
  clock.ScheduleAfter(nanoseconds, [this, bits, hold] {
    uint32_t ending = 0;
    for (uint32_t rest = bits & timed_; rest != 0; rest &= rest - 1)
      if (serial_[std::countr_zero(rest)] == hold) ending |= uint32_t{1} << std::countr_zero(rest);
    LetGo(ending);
  });
}

SemaphoreHold ReadSemaphoreHold(const machinefile::Entry& fault, uint32_t allowed,
                                std::string_view where) {
  const machinefile::Entry bitsEntry = fault.Field("bits");
  const auto bits = static_cast<uint32_t>(bitsEntry.Number(0xFFFFFFFF));
  if (bits == 0 || (bits & ~allowed) != 0)
    bitsEntry.Fail("no semaphore bits " + machinefile::Hex(bits) + " in " + std::string(where));
  return {.bits = bits,
          .nanoseconds = fault.NumberOr("hold_nanoseconds", SemaphoreRegister::kForever,
                                        SemaphoreRegister::kForever)};
}

}  // namespace hwxsim
