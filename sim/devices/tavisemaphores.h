// The hardware semaphores that the ports of a simulated 1G card share with
// each other and with the card's firmware (tavisemaphores.cpp).
//
// - SWSM (0x5B50), from T111 on but for the chipset parts: SMBI (bit 0)
//   reads as set while someone holds it, and the read that finds it clear
//   takes it; writing 0 gives it back. SWESMBI (bit 1): a write of 1 takes
//   it unless the firmware holds it, and it reads back 1 only then. Bit 2
//   is storage (T111 and T112 set it to ask the firmware for its patch).
// - SWSM2 (0x5B58, T111 and T112): storage shared by the ports, so that the
//   port that set bit 1 tells the other.
// - SW_FW_SYNC (0x5B5C, T130 and from T121 on): software's claims in bits
//   0-15, the firmware's matching claims 16 places higher; both sides' held
//   bits read as set.
// - EXTCNF_CTRL (0x0F00) bit 5, the software flag (the chipset parts, T113,
//   T114 and T115): a write of 1 sets it, a write of 0 clears it; while the
//   firmware or the hardware holds it, it reads as set. The register's other
//   bits are each port's storage. A port's reset clears software's claim.
//
// Held bits come from the fault knob (a hold for a time or for good); a
// power-on frees every bit but those held for good. The registers are meant
// for whole 32-bit accesses, as the family's code makes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/semaphore.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

class TaviSemaphores {
 public:
  static constexpr uint64_t kExtcnfCtrl = 0x0F00;
  static constexpr uint64_t kSwsm = 0x5B50;
  static constexpr uint64_t kSwsm2 = 0x5B58;
  static constexpr uint64_t kSwFwSync = 0x5B5C;

  enum class Which { kSwsm, kSwFwSync, kExtcnf };

  explicit TaviSemaphores(const TaviGeneration& generation);
  TaviSemaphores(const TaviSemaphores&) = delete;
  TaviSemaphores& operator=(const TaviSemaphores&) = delete;

  // Puts the semaphores the generation has among a port's registers.
  void Define(RegisterFile& registers);

  // The bits of a semaphore a hold may name; 0 when the generation lacks it.
  uint32_t HoldableBits(Which which) const;
  // The firmware's (or another driver's) hold: for nanoseconds, for good
  // (SemaphoreRegister::kForever) or let go (0).
  void Hold(Which which, uint32_t bits, uint64_t nanoseconds, VirtualClock& clock);
  void PowerOn();
  // A port's reset gives software's claim on the software flag back.
  void PortReset();

  // SWSM as it stands (bit 2: the host asks for the firmware's patch).
  uint32_t swsm() const { return swsm_.value(); }

 private:
  SemaphoreRegister& Of(Which which);

  uint32_t registers_;  // which of them the generation has (a bit per Which, SWSM2 above)
  SemaphoreRegister swsm_;
  SemaphoreRegister swFwSync_;
  SemaphoreRegister extcnf_;
  uint32_t swsm2_ = 0;
};

// The "semaphore" fault of a "tavi" card (`register` "swsm", "sw_fw_sync" or
// "extcnf", `bits`, `hold_nanoseconds`); empty for any other name.
FaultAction ReadTaviSemaphoreFault(const machinefile::Entry& fault, std::string_view name,
                                   const CardDescription& card);

}  // namespace hwxsim
