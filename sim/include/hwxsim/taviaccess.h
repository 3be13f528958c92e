// The faults of the 1G controllers' access paths (TaviModel::access()): the
// chipset parts' manageability filter block that never finishes a command,
// the t125's mPHY that does not answer, and a port left in D3.
#pragma once

#include <cstdint>
#include <string_view>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;
struct TaviGeneration;

class TaviAccess {
 public:
  explicit TaviAccess(TaviModel& model) : model_(model) {}

  // Hooks the port's filter command register.
  void Define(uint8_t port, RegisterFile& registers);

  // The filter block's done bit (0x5B60 bit 2) stays clear on every port:
  // no read or write command finishes.
  void SetFilterNeverDone(bool on) { filterNeverDone_ = on; }
  // The port's mPHY stays busy (t125): every mPHY access fails.
  void SetMphyFault(uint8_t port, bool on);
  // The port as it is left in D3: PMCSR's power state 3, and its memory and
  // I/O decoding off in the command register, so its BARs answer all ones
  // while configuration space (and the register window there) still works.
  void LeaveInD3(uint8_t port);

  static bool HasFilterBlock(const TaviGeneration& generation);
  static bool HasMphy(const TaviGeneration& generation);

 private:
  TaviModel& model_;
  bool filterNeverDone_ = false;
};

// The knobs "filter_never_done" (chipset parts; "hold_nanoseconds"),
// "mphy_fault" (t125; "port", 0 by default, and "hold_nanoseconds") and
// "power_state" ("state": "d3"; "port", 0 by default); empty for any other
// name.
FaultAction ReadTaviAccessFault(const machinefile::Entry& fault, std::string_view name,
                                const CardDescription& card);

}  // namespace hwxsim
