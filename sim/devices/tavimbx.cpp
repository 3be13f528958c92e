// The server generations' PF/VF mailboxes.
#include "tavimbx.h"

#include <algorithm>
#include <any>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// Names are compared exactly, case included, through Has(), which settles both whether Define()
// builds mailboxes and whether the knobs accept the card.
constexpr std::array<std::string_view, 3> kWithMailboxes = {"T122", "t124", "t125"};

// The port and the VF a knob acts on, on a card that has mailboxes.
struct KnobTarget {
  uint8_t port;
  unsigned vf;
};
// Runs while the machine file is read, so a knob on a card without mailboxes fails there and its
// action never reaches the logic_error in TaviModel::mailboxes(). The settings must hold a
// TaviConfig whose device names a known generation, since the lookup's result is dereferenced
// directly.
KnobTarget TargetOf(const Entry& fault, const CardDescription& card) {
  const TaviGeneration& generation =
      *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
  if (!TaviMailboxes::Has(generation))
    fault.Fail("a " + std::string(generation.name) + " has no PF/VF mailboxes");
  return {static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1)),
          static_cast<unsigned>(fault.NumberOr("vf", 0, tavimbx::kMailboxes - 1))};
}

FaultAction ReadClaimHeld(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "vf", "side"});
  const KnobTarget target = TargetOf(fault, card);
  const Entry side = fault.Field("side");
  if (side.Text() != "pf" && side.Text() != "vf") side.Fail("the side is \"pf\" or \"vf\"");
  const Mailboxes::Side holder = side.Text() == "pf" ? Mailboxes::Side::kPf : Mailboxes::Side::kVf;
  // Only plain values are captured; the lambda's card is the live one the fault acts on, not the
  // description read above.
  return [target, holder](Card& card) {
    card.model<TaviModel>().mailboxes(target.port).HoldClaim(target.vf, holder);
  };
}

FaultAction ReadDrop(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "vf", "hold_nanoseconds"});
  const KnobTarget target = TargetOf(fault, card);
  // The VF is bound into the knob now, but the port's Mailboxes can only be looked up when the
  // fault falls due, because they belong to the live model.
  const auto knob = machinefile::HeldKnob<Mailboxes>(
      fault, [vf = target.vf](Mailboxes& mailboxes, bool on) { mailboxes.DropMessages(vf, on); });
  return [knob, port = target.port](Card& card) {
    TaviModel& model = card.model<TaviModel>();
    knob(model.mailboxes(port), model.machine().clock());
  };
}

using MailboxFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kMailboxFaults = {
    MailboxFault{"mailbox_claim_held", &ReadClaimHeld},
    MailboxFault{"mailbox_drop", &ReadDrop},
};

}  // namespace

bool TaviMailboxes::Has(const TaviGeneration& generation) {
  return std::find(kWithMailboxes.begin(), kWithMailboxes.end(), generation.name) !=
         kWithMailboxes.end();
}

TaviMailboxes::TaviMailboxes(TaviModel& model, const TaviGeneration& generation, uint8_t ports)
    : model_(model), present_(Has(generation)), ports_(ports) {}

TaviMailboxes::~TaviMailboxes() = default;

void TaviMailboxes::Define(uint8_t port, RegisterFile& registers) {
  // The port's entry stays null here, which is what port() hands out and TaviModel::mailboxes()
  // turns into an exception.
  if (!present_) return;
  auto& mailboxes = ports_.at(port);
  mailboxes = std::make_unique<Mailboxes>(model_, port, tavimbx::kLayout);
  mailboxes->Attach(registers);
  for (unsigned vf = 0; vf < tavimbx::kMailboxes; ++vf) {
    RegisterFile& own = mailboxes->vfRegisters(vf);
    own.Define({.offset = tavimbx::kVfStatus, .writable = 0});
    // The VF's register is only a copy, refreshed from the port's STATUS on each read. The handler
    // keeps references to both register files, so both must outlive it.
    own.OnRead(tavimbx::kVfStatus, [&own, &registers](uint64_t offset) {
      own.Poke(offset, registers.Read(TaviModel::kStatus, 4));
    });
  }
}

// Callers get a reference and need no null check; asking on a generation without mailboxes is a
// programming error and throws.
Mailboxes& TaviModel::mailboxes(uint8_t port) {
  Mailboxes* mailboxes = mailboxes_->port(port);
  if (mailboxes == nullptr)
    throw std::logic_error(std::string(generation_.name) + " has no PF/VF mailboxes");
  return *mailboxes;
}

FaultAction ReadTaviMailboxFault(const Entry& fault, std::string_view name,
                                 const CardDescription& card) {
  return machinefile::ReadFault(kMailboxFaults, fault, name, card);
}

}  // namespace hwxsim
