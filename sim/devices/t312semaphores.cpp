// The T312's semaphore registers held by a fault knob, the flash commit or
// the management firmware.
#include <stdexcept>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace hwxsim {

using machinefile::Hex;
using namespace t312;

void T312Model::HoldSemaphore(uint64_t offset, uint32_t bits, uint64_t nanoseconds) {
  SemaphoreRegister* semaphore = offset == kSwsm ? &swsm_ : offset == kSwFwSync ? &swFwSync_ : nullptr;
  if (semaphore == nullptr || bits == 0 || (offset == kSwsm && (bits & ~(kSmbi | kSwesmbi)) != 0))
    throw std::invalid_argument("no semaphore bits " + Hex(bits) + " at " + Hex(offset));
  semaphore->Hold(bits, nanoseconds, machine().clock());
}

}  // namespace hwxsim
