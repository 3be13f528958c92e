// The machine's memory as the programs that link it allocate from it: every
// zero-filled block the C library's calloc gives them passes here (the link
// wraps calloc, see CMakeLists.txt), so that a test can make blocks of one
// size impossible to have, as when memory runs out.
#include <cstddef>

#include "hwxsim/machine.h"

extern "C" void* __real_calloc(size_t count, size_t size);

namespace {

size_t refusedBytes = 0;  // 0: every block can be had

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (refusedBytes != 0 && count * size == refusedBytes) return nullptr;
  return __real_calloc(count, size);
}

namespace hwxsim {

void Machine::RefuseAllocations(size_t bytes) { refusedBytes = bytes; }

}  // namespace hwxsim
