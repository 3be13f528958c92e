// Statistics counters on a register file.
//
// Clear-on-read counters: the model adds events, a read of the counter's
// register shows the count and clears it. A 32-bit counter shows the count's
// low 32 bits (it wraps there). A 64-bit pair shows the low half in its low
// register and the high half in its high register; software reads the low
// one first, and the read of the high one clears the pair.
//
// Free-running counters never clear: a 32-bit register that wraps, and
// optionally a high register whose field counts the wraps (and wraps too).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

// Where a counter shows: its low register, and its high register for a
// 64-bit pair (0: a 32-bit counter).
struct CounterRegisters {
  uint64_t low = 0;
  uint64_t high = 0;
};

class ClearOnReadCounters {
 public:
  // Counter i shows at where[i]; its registers are defined read-only in
  // registers, which must outlive the counters' use of them.
  void Define(RegisterFile& registers, std::span<const CounterRegisters> where);
  void Add(size_t counter, uint64_t amount = 1) { values_[counter] += amount; }
  // Every count back to 0 (a reset of the device).
  void Reset() { std::fill(values_.begin(), values_.end(), 0); }

 private:
  std::vector<uint64_t> values_;
};

// Adds amount to a free-running 32-bit counter register: true when it
// wrapped.
bool AddWrapping(RegisterFile& registers, uint64_t reg, uint64_t amount);
// The same, with each wrap counted in the high register's field (the bits
// of field, from bit 0; the field wraps too).
void AddWrapping(RegisterFile& registers, CounterRegisters pair, uint32_t highField,
                 uint64_t amount);

}  // namespace hwxsim
