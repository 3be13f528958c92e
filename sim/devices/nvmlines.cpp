// Request/grant lines in front of a serial NVM part (nvmlines.h).
#include "hwxsim/nvmlines.h"

#include "../machinefileentry.h"

namespace hwxsim {

uint32_t NvmLines::Read(unsigned master, uint32_t stored, VirtualClock& clock) {
  // Grant and data out are worked out on each read, so stale stored copies are masked off.
  uint32_t value = stored & ~(bits_.grant | bits_.dataOut);
  // A read can itself win the grant; with no part attached, data out reads high.
  if (Granted(master, stored, clock))
    value |= bits_.grant | (part_ == nullptr || part_->dataOut() ? bits_.dataOut : 0);
  return value;
}

void NvmLines::Write(unsigned master, uint32_t stored, VirtualClock& clock) {
  if ((stored & bits_.request) == 0 && holder_ == master) {
    Release(master, clock);
    return;
  }
  // After a grant won here the levels are driven twice, but the repeat is no edge.
  if (Granted(master, stored, clock)) Drive(stored, clock);
}

void NvmLines::Release(unsigned master, VirtualClock& clock) {
  if (holder_ != master) return;
  holder_.reset();
  // Takes the old holder's levels off the part before another master is granted.
  if (part_ != nullptr) part_->Drive(part_->Undriven(), clock);
}

// A free request is granted, and the new holder's levels reach the part.
bool NvmLines::Granted(unsigned master, uint32_t stored, VirtualClock& clock) {
  if (holder_ == master) return true;
  // Stopped grants turn away new requests, while the present holder has already passed the test
  // above.
  if (holder_ || faults_.stopGrants || (stored & bits_.request) == 0) return false;
  holder_ = master;
  Drive(stored, clock);
  return true;
}

void NvmLines::Drive(uint32_t stored, VirtualClock& clock) {
  if (part_ == nullptr) return;
  part_->Drive({.chipSelect = (stored & bits_.chipSelect) != 0,
                .clock = (stored & bits_.clock) != 0,
                .dataIn = (stored & bits_.dataIn) != 0},
               clock);
}

NvmLinesAction ReadStoppedGrants(const machinefile::Entry& fault) {
  fault.ExpectFault({"hold_nanoseconds"});
  return machinefile::HeldKnob<NvmLines>(
      fault, [](NvmLines& lines, bool on) { lines.faults().stopGrants = on; });
}

}  // namespace hwxsim
