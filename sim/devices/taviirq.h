// The simulated 1G controllers' interrupts: the causes (ICR, ICS, IMS, IMC)
// of every port and, on the generations with MSI-X, their routing to
// vectors: IVAR on T114 and T115; the extended causes (EICS, EIMS, EIMC,
// EIAC, EICR) from T121 on, through per-vector bitmaps on the T121 and
// cause n on vector n after it. An unmasked cause goes out as the function's
// message interrupt (hwxsim/messageinterrupts.h) or, with MSI and MSI-X off,
// as the legacy interrupt to the kernel support driver.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

// Faults of a port's causes, and its function's message interrupts' knobs.
struct TaviInterruptFaults {
  uint32_t unlatchedCauses = 0;  // cause bits (ICR and EICR) that never latch
  bool noAutoClear = false;      // sending a message clears no cause
  MessageInterruptFaults messages = {};
};

class TaviInterrupts {
 public:
  TaviInterrupts(TaviModel& model, const TaviGeneration& generation, uint8_t ports);

  void Define(uint8_t port, RegisterFile& registers);
  // After a message of the port's function: the vector's causes that
  // auto-clear are cleared.
  void Sent(uint8_t port, MessageMode mode, unsigned vector);
  void SetFaults(uint8_t port, const TaviInterruptFaults& faults);
  // Latches causes in ICR (the PHYs raise the link change) and delivers
  // the unmasked ones.
  void Raise(uint8_t port, uint32_t causes);

 private:
  struct Port {
    RegisterFile* registers = nullptr;
    TaviInterruptFaults faults;
  };
  void RaiseExtended(uint8_t port, uint32_t causes);
  // Delivers the newly pending unmasked causes and extended causes.
  void Deliver(uint8_t port, uint32_t causes);
  void DeliverExtended(uint8_t port, uint32_t causes);
  uint64_t VectorsOfCauses(uint8_t port, uint32_t causes) const;
  uint64_t VectorsOfExtended(uint8_t port, uint32_t causes) const;
  uint32_t ExtendedOfVector(uint8_t port, unsigned vector) const;
  MessageInterrupts& messages(uint8_t port) const;

  TaviModel& model_;
  uint32_t features_;
  std::vector<Port> ports_;
};

// The knobs "interrupts" ("port", "unlatched_causes", "no_auto_clear" and
// the message interrupts' "drop_msi", "dropped_vectors", "data_flip"), and
// the message interrupts' own "frozen_message_control" and "msix_vectors";
// empty for any other name.
FaultAction ReadTaviInterruptFault(const machinefile::Entry& fault, std::string_view name,
                                   const CardDescription& card);

}  // namespace hwxsim
