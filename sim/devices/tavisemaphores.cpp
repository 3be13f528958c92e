// The shared hardware semaphores of a simulated 1G card (tavisemaphores.h).
#include "tavisemaphores.h"

#include <algorithm>
#include <any>
#include <array>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using machinefile::Hex;
using machinefile::Quoted;
using Which = TaviSemaphores::Which;

constexpr uint32_t kSmbi = 1u << 0;
constexpr uint32_t kSwesmbi = 1u << 1;
constexpr uint32_t kSwsmDriverLoaded = 1u << 3;  // the host driver owns the port
// Bits 0 to 3, so the mask is 0x0F.
constexpr uint32_t kSwsmWritable = kSmbi | kSwesmbi | 1u << 2 | kSwsmDriverLoaded;
constexpr uint32_t kSoftwareFlag = 1u << 5;

// The enumerator's value is the bit's place: kSwsm gives 1, kSwFwSync 2 and kExtcnf 4. Reordering
// Which moves these bits without harm, since the table below is built from the same constants.
constexpr uint32_t Bit(Which which) { return 1u << static_cast<unsigned>(which); }
constexpr uint32_t kHasSwsm = Bit(Which::kSwsm);
constexpr uint32_t kHasSwFwSync = Bit(Which::kSwFwSync);
constexpr uint32_t kHasExtcnf = Bit(Which::kExtcnf);
// SWSM2 has no enumerator in Which, so its bit is picked by hand as the next one free after
// kExtcnf's 4. A fourth enumerator would land on the same bit 8.
constexpr uint32_t kHasSwsm2 = 1u << 3;

// Which semaphores each generation has; those not named have none.
constexpr std::array kSemaphores = {
    TaviGenerationFlags{"T111", kHasSwsm | kHasSwsm2},
    TaviGenerationFlags{"T112", kHasSwsm | kHasSwsm2},
    TaviGenerationFlags{"T113", kHasSwsm | kHasExtcnf},
    TaviGenerationFlags{"T114", kHasSwsm | kHasExtcnf},
    TaviGenerationFlags{"T115", kHasSwsm | kHasExtcnf},
    TaviGenerationFlags{"T130", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"jsh4", kHasExtcnf},
    TaviGenerationFlags{"jsh5", kHasExtcnf},
    TaviGenerationFlags{"jsh6", kHasExtcnf},
    TaviGenerationFlags{"vnq", kHasExtcnf},
    TaviGenerationFlags{"vnq7", kHasExtcnf},
    TaviGenerationFlags{"vnq_wkr", kHasExtcnf},
    TaviGenerationFlags{"vnq_wks", kHasExtcnf},
    TaviGenerationFlags{"T121", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"T122", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"T123", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"t124", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"t125", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"t126", kHasSwsm | kHasSwFwSync},
    TaviGenerationFlags{"t127", kHasSwsm | kHasSwFwSync},
};

uint32_t RegistersOf(const TaviGeneration& generation) { return FlagsOf(kSemaphores, generation); }

// The fault's register names, with the bits a hold of each may name.
struct Named {
  std::string_view name;
  Which which;
};
constexpr std::array kNames = {Named{"swsm", Which::kSwsm}, Named{"sw_fw_sync", Which::kSwFwSync},
                               Named{"extcnf", Which::kExtcnf}};

}  // namespace

// SWSM lists SMBI as both visible and taken by a read, because the read that finds it clear is
// itself the claim. SWESMBI is left out of the visible bits: a claimant learns of the firmware's
// hold from its own 1 not reading back.
TaviSemaphores::TaviSemaphores(const TaviGeneration& generation)
    : registers_(RegistersOf(generation)),
      swsm_({.visible = kSmbi, .takenByRead = kSmbi}),
      extcnf_({.visible = kSoftwareFlag}) {}

SemaphoreRegister& TaviSemaphores::Of(Which which) {
  switch (which) {
    case Which::kSwsm:
      return swsm_;
    case Which::kSwFwSync:
      return swFwSync_;
    default:
      return extcnf_;
  }
}

// On a T113, whose mask is 1 | 4 = 5, kSwsm gives 3, kExtcnf gives 0x20 and kSwFwSync gives 0.
// SWSM2 is plain storage with no Which, so no hold can name it.
uint32_t TaviSemaphores::HoldableBits(Which which) const {
  if ((registers_ & Bit(which)) == 0) return 0;
  switch (which) {
    case Which::kSwsm:
      return kSmbi | kSwesmbi;
    case Which::kSwFwSync:
      return 0xFFFFFFFF;
    default:
      return kSoftwareFlag;
  }
}

// Run once for each port's file, with one TaviSemaphores behind them all: that is how the ports
// come to share the state. The hooks keep this object's address and the file's, so both must
// outlive them.
void TaviSemaphores::Define(RegisterFile& registers) {
  if ((registers_ & kHasSwsm) != 0) {
    registers.Define({.offset = kSwsm, .writable = kSwsmWritable});
    swsm_.Serve(registers, kSwsm);
  }
  if ((registers_ & kHasSwFwSync) != 0) {
    registers.Define({.offset = kSwFwSync});
    swFwSync_.Serve(registers, kSwFwSync);
  }
  if ((registers_ & kHasSwsm2) != 0) {
    registers.Define({.offset = kSwsm2});
    // The value lives in swsm2_, and each port's file holds just a copy. The copy is refreshed
    // before a read, since another port may have written in between.
    registers.OnRead(kSwsm2,
                     [this, &registers](uint64_t offset) { registers.Poke(offset, swsm2_); });
    registers.OnWrite(kSwsm2, [this, &registers](uint64_t offset, uint32_t, uint32_t) {
      swsm2_ = registers.Peek(offset);
    });
  }
  if ((registers_ & kHasExtcnf) != 0) {
    // The flag is the card's; the other bits are the port's own.
    registers.Define({.offset = kExtcnfCtrl});
    // Bit 5 is replaced by the card-wide flag and the rest comes from this port's file: with 0x80
    // stored and the flag held, the port reads 0xA0.
    registers.OnRead(kExtcnfCtrl, [this, &registers](uint64_t offset) {
      registers.Poke(offset, (registers.Peek(offset) & ~kSoftwareFlag) | extcnf_.Read());
    });
    registers.OnWrite(kExtcnfCtrl, [this, &registers](uint64_t offset, uint32_t, uint32_t) {
      extcnf_.Write(registers.Peek(offset) & kSoftwareFlag);
      // The flag as it now stands goes back into the file, so a claim refused because of a hold
      // does not linger there as the bit the port wrote.
      registers.Poke(offset, (registers.Peek(offset) & ~kSoftwareFlag) | extcnf_.value());
    });
  }
}

void TaviSemaphores::Hold(Which which, uint32_t bits, uint64_t nanoseconds, VirtualClock& clock) {
  // A semaphore the generation lacks has 0 holdable bits, so whatever bits are asked for fail the
  // second test. One stray bit rejects the whole request, before anything is held.
  if (bits == 0 || (bits & ~HoldableBits(which)) != 0)
    throw std::invalid_argument("no semaphore bits " + Hex(bits) + " to hold");
  Of(which).Hold(bits, nanoseconds, clock);
}

// The flag is the card's, so the reset of one port frees it whichever port claimed it. Claims in
// SWSM and SW_FW_SYNC outlast a port reset.
void TaviSemaphores::PortReset() { extcnf_.ReleaseSoftware(kSoftwareFlag); }

void TaviSemaphores::PowerOn() {
  swsm_.PowerOn();
  swFwSync_.PowerOn();
  extcnf_.PowerOn();
  swsm2_ = 0;
}

// Checks everything while the machine file is read, so that a bad register or bit is reported
// against its entry, and returns an action that only applies the hold. The card's settings must
// hold a TaviConfig whose device is a known one.
FaultAction ReadTaviSemaphoreFault(const Entry& fault, std::string_view name,
                                   const CardDescription& card) {
  if (name != "semaphore") return {};
  fault.ExpectFault({"register"}, kSemaphoreHoldKeys);
  const Entry registerName = fault.Field("register");
  const std::string text = registerName.Text();
  const auto named = std::find_if(kNames.begin(), kNames.end(),
                                  [&](const Named& row) { return row.name == text; });
  if (named == kNames.end())
    registerName.Fail(Quoted(text) +
                      " is not a semaphore register (\"swsm\", \"sw_fw_sync\" or \"extcnf\")");
  const TaviGeneration& generation =
      *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
  // A temporary object is built just to ask for the bits, which keeps this check and the one in
  // Hold on the same rule.
  const uint32_t allowed = TaviSemaphores(generation).HoldableBits(named->which);
  if (allowed == 0)
    registerName.Fail("a " + std::string(generation.name) + " has no " + Quoted(text) +
                      " semaphore");
  const SemaphoreHold hold = ReadSemaphoreHold(fault, allowed, text);
  // The register and the hold are captured by value, as the action runs after this function's
  // locals are gone. The model is looked up on the card the action is given.
  return [which = named->which, hold](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    model.semaphores().Hold(which, hold.bits, hold.nanoseconds, model.machine().clock());
  };
}

}  // namespace hwxsim
