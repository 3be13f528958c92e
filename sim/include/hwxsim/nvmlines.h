// Request/grant lines in front of a serial NVM part that several masters
// share (a controller's ports, each with a line register of its own).
//
// A master's line register has the bits it drives (clock, chip select, data
// in), the part's data out it reads, a request bit it sets to ask for the
// lines and a grant bit that shows it holds them. A master that asks while
// nobody holds the lines gets them at its next read or write of the
// register; only the holder's levels reach the part. Clearing the request
// gives the lines back and deselects the part; so does a release (a reset
// of the master). Without a part, data out reads 1 (nothing drives it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "hwxsim/clock.h"
#include "hwxsim/spipart.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

// Where the lines sit in a master's register.
struct NvmLineBits {
  uint32_t clock = 0;
  uint32_t chipSelect = 0;
  uint32_t dataIn = 0;
  uint32_t dataOut = 0;
  uint32_t request = 0;
  uint32_t grant = 0;
};

// Fault knob: nobody is granted the lines (a holder keeps them).
struct NvmLinesFaults {
  bool stopGrants = false;
};

class NvmLines {
 public:
  explicit NvmLines(NvmLineBits bits) : bits_(bits) {}

  // The part behind the lines (nullptr: none fitted).
  void Attach(SerialNvmPart* part) { part_ = part; }

  // A master's register as it reads now: stored, with the grant and data
  // out bits as they are (a request is granted here when the lines are
  // free).
  uint32_t Read(unsigned master, uint32_t stored, VirtualClock& clock);
  // After a master wrote its register (stored is the value now held): its
  // levels reach the part while it holds the lines.
  void Write(unsigned master, uint32_t stored, VirtualClock& clock);
  // The master lets go of the lines if it holds them (the part deselected).
  void Release(unsigned master, VirtualClock& clock);
  // Nobody holds the lines (power lost: the part keeps no selection).
  void Forget() { holder_.reset(); }

  std::optional<unsigned> holder() const { return holder_; }
  NvmLinesFaults& faults() { return faults_; }

 private:
  bool Granted(unsigned master, uint32_t stored, VirtualClock& clock);
  void Drive(uint32_t stored, VirtualClock& clock);

  NvmLineBits bits_;
  SerialNvmPart* part_ = nullptr;
  std::optional<unsigned> holder_;
  NvmLinesFaults faults_;
};

// Machine files: a model's fault on its lines (by the name the model gives
// them) whose only key is "hold_nanoseconds": nobody is granted the lines
// from when it falls due, for good or for that long (stopGrants).
using NvmLinesAction = std::function<void(NvmLines& lines, VirtualClock& clock)>;
NvmLinesAction ReadStoppedGrants(const machinefile::Entry& fault);

}  // namespace hwxsim
