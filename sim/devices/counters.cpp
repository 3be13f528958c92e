// Statistics counters on a register file (counters.h).
#include "hwxsim/counters.h"

#include <algorithm>

namespace hwxsim {

// Sets all counts to zero and hooks the reads. The handlers hold this object and the register file
// by reference, so both must outlive their use.
void ClearOnReadCounters::Define(RegisterFile& registers, std::span<const CounterRegisters> where) {
  values_.assign(where.size(), 0);
  for (size_t counter = 0; counter < where.size(); ++counter) {
    const CounterRegisters& at = where[counter];
    registers.Define({.offset = at.low, .writable = 0});
    // A high offset of 0 marks a counter with one register, whose read clears it.
    if (at.high == 0) {
      registers.OnRead(at.low, [this, counter, &registers](uint64_t offset) {
        registers.Poke(offset, static_cast<uint32_t>(values_[counter]));
        values_[counter] = 0;
      });
      continue;
    }
    registers.Define({.offset = at.high, .writable = 0});
    // In a pair, reading the low half clears nothing; the high half does, so the low one must be
    // read first.
    registers.OnRead(at.low, [this, counter, &registers](uint64_t offset) {
      registers.Poke(offset, static_cast<uint32_t>(values_[counter]));
    });
    registers.OnRead(at.high, [this, counter, &registers](uint64_t offset) {
      registers.Poke(offset, static_cast<uint32_t>(values_[counter] >> 32));
      values_[counter] = 0;
    });
  }
}

// Returns the carry: 0xFFFFFFFF plus 1 stores 0 and gives true.
bool AddWrapping(RegisterFile& registers, uint64_t reg, uint64_t amount) {
  const uint64_t sum = registers.Peek(reg) + amount;
  registers.Poke(reg, static_cast<uint32_t>(sum));
  return sum > UINT32_MAX;
}

// Carries at most one into the high half, so amount must be below 2^32. The high half wraps within
// highField.
void AddWrapping(RegisterFile& registers, CounterRegisters pair, uint32_t highField,
                 uint64_t amount) {
  if (AddWrapping(registers, pair.low, amount))
    registers.Poke(pair.high, (registers.Peek(pair.high) + 1) & highField);
}

}  // namespace hwxsim
