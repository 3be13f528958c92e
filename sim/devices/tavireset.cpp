#include "tavireset.h"

#include <algorithm>
#include <any>
#include <string>
#include <utility>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "tavifaults.h"
#include "taviflash.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// What a generation has beyond the port reset every one has.
enum Trait : uint8_t {
  kDeviceReset = 1 << 0,  // CTRL bit 29 resets every port of the device
  kConfigDone = 1 << 1,   // 0x1010 shows each port's configuration done
  kCtrlAlias = 1 << 2,    // CTRL answers at 0x0004 too
};
constexpr std::array kTraits = {
    TaviGenerationFlags{"T106 rev 3", kCtrlAlias},
    TaviGenerationFlags{"T107 rev 3", kCtrlAlias},
    TaviGenerationFlags{"T111", kConfigDone},
    TaviGenerationFlags{"T112", kConfigDone},
    TaviGenerationFlags{"T130", kConfigDone},
    TaviGenerationFlags{"T121", kConfigDone},
    TaviGenerationFlags{"T122", kConfigDone},
    TaviGenerationFlags{"T123", kConfigDone | kDeviceReset},
    TaviGenerationFlags{"t124", kConfigDone | kDeviceReset},
    TaviGenerationFlags{"t125", kConfigDone | kDeviceReset},
    TaviGenerationFlags{"t126", kConfigDone | kDeviceReset},
    TaviGenerationFlags{"t127", kConfigDone | kDeviceReset},
};

uint8_t TraitsOf(const TaviGeneration& generation) {
  return static_cast<uint8_t>(FlagsOf(kTraits, generation));
}

constexpr uint64_t kAlias = 0x0004;
constexpr uint64_t kConfigDoneRegister = 0x1010;
constexpr uint64_t kReceiveAddressLow = 0x5400;
constexpr uint64_t kReceiveAddressHigh = 0x5404;

constexpr uint32_t kCtrlMasterDisable = 1u << 2;
constexpr uint32_t kCtrlPortReset = 1u << 26;
constexpr uint32_t kCtrlDeviceReset = 1u << 29;
constexpr uint32_t kCtrlPhyReset = 1u << 31;
constexpr uint32_t kCtrlExtReload = 1u << 13;
constexpr uint32_t kEecdAutoReadDone = 1u << 9;
constexpr unsigned kConfigDoneShift = 18;
constexpr uint32_t kStatusMasterEnabled = 1u << 19;
constexpr uint32_t kStatusResetBits = 1u << 9 | 1u << 10;  // init done, PHY reset asserted
constexpr uint32_t kStatusDeviceResetDone = 1u << 20;
constexpr uint32_t kAddressValid = 1u << 31;

// When each step of what a reset loads ends, from the reset: inside the
// first of the library's 1 ms polls of the automatic read, and before the
// 2 ms and 5 ms its oldest generations wait after a reset instead.
constexpr std::array<uint64_t, 3> kStepNanoseconds = {1'500'000, 2'500'000, 3'000'000};

}  // namespace

TaviResets::TaviResets(TaviModel& model)
    : model_(model), traits_(TraitsOf(model.generation())) {}

RegisterFile& TaviResets::Registers(uint8_t port) const { return *model_.registers_.at(port); }

void TaviResets::Define(uint8_t port, RegisterFile& registers) {
  ports_.resize(port + size_t{1});
  registers.Define({.offset = model_.Offset(kReceiveAddressLow)});
  registers.Define({.offset = model_.Offset(kReceiveAddressHigh)});
  if ((traits_ & kConfigDone) != 0) {
    registers.Define({.offset = kConfigDoneRegister, .writable = 0});
    configDone_ |= 1u << (kConfigDoneShift + port);
  }
  registers.OnWrite(TaviModel::kCtrl, [this, port](uint64_t, uint32_t previous, uint32_t written) {
    WriteCtrl(port, previous, written);
  });
  registers.OnWrite(TaviModel::kCtrlExt, [this, port](uint64_t, uint32_t, uint32_t written) {
    WriteCtrlExt(port, written);
  });
  if ((traits_ & kCtrlAlias) != 0) {
    // The alias holds CTRL's value, so that a narrow write changes only its
    // bytes of CTRL.
    registers.Define({.offset = kAlias});
    registers.OnRead(kAlias, [&registers](uint64_t) {
      registers.Poke(kAlias, registers.Peek(TaviModel::kCtrl));
    });
    registers.OnWrite(kAlias, [&registers](uint64_t, uint32_t, uint32_t) {
      registers.Write(TaviModel::kCtrl, 4, registers.Peek(kAlias));
    });
  }
  LoadAddress(port);
  ShowConfigDone();
  UpdateMaster(port);
}

// A reset bit written starts that reset from CTRL as it was (the rest of
// the value written does not matter); the PHY's reset follows bit 31's level.
void TaviResets::WriteCtrl(uint8_t port, uint32_t previous, uint32_t written) {
  RegisterFile& registers = Registers(port);
  const bool device = (traits_ & kDeviceReset) != 0 && (written & kCtrlDeviceReset) != 0;
  if (device || (written & kCtrlPortReset) != 0) registers.Poke(TaviModel::kCtrl, previous);
  if (device) {
    for (uint8_t each = 0; each < ports_.size(); ++each) Reset(each, true);
    return;
  }
  if ((written & kCtrlPortReset) != 0) return Reset(port, (traits_ & kDeviceReset) == 0);
  const uint32_t now = registers.Peek(TaviModel::kCtrl);
  if ((traits_ & kCtrlAlias) != 0) registers.Poke(kAlias, now);
  if (((previous ^ now) & kCtrlPhyReset) != 0) PhyReset(port, (now & kCtrlPhyReset) != 0);
  UpdateMaster(port);
}

// Bit 13 reads the NVM again (and clears itself).
void TaviResets::WriteCtrlExt(uint8_t port, uint32_t written) {
  if ((written & kCtrlExtReload) == 0) return;
  RegisterFile& registers = Registers(port);
  registers.Poke(TaviModel::kCtrlExt, registers.Peek(TaviModel::kCtrlExt) & ~kCtrlExtReload);
  if (model_.generation().eecd == TaviEecd::kSizeField)
    registers.Poke(TaviModel::kEecd, registers.Peek(TaviModel::kEecd) & ~kEecdAutoReadDone);
  ports_[port].held[kAutoReadStep] = false;
  Schedule(port, kAutoReadStep);
}

// Every register back to its reset value at once, the port's hold on the
// NVM lines let go and its statistics cleared; the other areas reset their
// own state; then the NVM is read and the port's configuration loaded, step
// by step. On a generation without a device reset, the port reset is the
// whole device's and says so in STATUS bit 20.
void TaviResets::Reset(uint8_t port, bool wholeDevice) {
  RegisterFile& registers = Registers(port);
  Port& state = ports_[port];
  VirtualClock& clock = model_.machine().clock();
  for (std::optional<VirtualClock::EventId>& due : state.due)
    if (due) clock.Cancel(*due);
  state = Port{};
  state.wholeDevice = wholeDevice;
  const bool phyHeld = (registers.Peek(TaviModel::kCtrl) & kCtrlPhyReset) != 0;
  const uint32_t deviceResetDone = registers.Peek(TaviModel::kStatus) & kStatusDeviceResetDone;
  registers.Reset();
  model_.counters_[port].Reset();
  model_.lines_.Release(port, clock);
  if (model_.generation().eecd == TaviEecd::kSizeField)
    registers.Poke(TaviModel::kEecd, registers.Peek(TaviModel::kEecd) & ~kEecdAutoReadDone);
  registers.Poke(TaviModel::kStatus,
                 (registers.Peek(TaviModel::kStatus) & ~(kStatusResetBits | kStatusDeviceResetDone)) |
                     (wholeDevice ? 0 : deviceResetDone));
  configDone_ &= ~(1u << (kConfigDoneShift + port));
  ShowConfigDone();
  UpdateMaster(port);
  if (phyHeld) PhyReset(port, false);
  for (const auto& work : model_.resetWork_) work(port);
  for (const Step step : {kAutoReadStep, kConfigDoneStep, kStatusStep}) Schedule(port, step);
}

void TaviResets::Schedule(uint8_t port, Step step) {
  VirtualClock& clock = model_.machine().clock();
  std::optional<VirtualClock::EventId>& due = ports_[port].due[step];
  if (due) clock.Cancel(*due);
  due = clock.ScheduleAfter(kStepNanoseconds[step], [this, port, step] {
    ports_[port].due[step].reset();
    Run(port, step);
  });
}

void TaviResets::Run(uint8_t port, Step step) {
  if (step == kStatusStep) {
    RegisterFile& registers = Registers(port);
    const uint32_t bits =
        kStatusResetBits | (ports_[port].wholeDevice ? kStatusDeviceResetDone : 0);
    return registers.Poke(TaviModel::kStatus, registers.Peek(TaviModel::kStatus) | bits);
  }
  if (step == kAutoReadStep) LoadAddress(port);
  ports_[port].held[step] = holding_[step];
  End(port, step);
}

// The automatic read's done bit in EECD (on the generations whose EECD has
// the size field) or the port's configuration-done bit shows, unless the
// knob holds it back.
void TaviResets::End(uint8_t port, Step step) {
  if (ports_[port].held[step]) return;
  if (step == kAutoReadStep && model_.generation().eecd == TaviEecd::kSizeField) {
    RegisterFile& registers = Registers(port);
    registers.Poke(TaviModel::kEecd, registers.Peek(TaviModel::kEecd) | kEecdAutoReadDone);
  }
  if (step == kConfigDoneStep && (traits_ & kConfigDone) != 0) {
    configDone_ |= 1u << (kConfigDoneShift + port);
    ShowConfigDone();
  }
}

// 0x1010 is the device's: every port reads every port's bit.
void TaviResets::ShowConfigDone() {
  if ((traits_ & kConfigDone) == 0) return;
  for (uint8_t port = 0; port < ports_.size(); ++port)
    Registers(port).Poke(kConfigDoneRegister, configDone_);
}

// The port's address from its NVM section (the first section before per-port
// sections; the second port of such a card flips bit 0 of its last byte),
// marked valid. Parts without a serial EEPROM load none here, but the t126,
// which loads it from its shadow RAM.
void TaviResets::LoadAddress(uint8_t port) {
  const bool shadowed = model_.flash_->path() == TaviFlashPath::kSequencer;
  if (addressNotReloaded_ ||
      (!model_.spi_ && !model_.microwire_ && !model_.chipsetFlash_ && !shadowed))
    return;
  const uint32_t section = model_.NvmSection(port);
  uint32_t high = model_.NvmWord(section + 2);
  if (section == 0 && port != 0) high ^= 1u << 8;
  RegisterFile& registers = Registers(port);
  registers.Poke(model_.Offset(kReceiveAddressLow),
                 uint32_t{model_.NvmWord(section)} | uint32_t{model_.NvmWord(section + 1)} << 16);
  registers.Poke(model_.Offset(kReceiveAddressHigh), high | kAddressValid);
}

void TaviResets::PowerChanged(bool powered) {
  if (powered) {
    for (uint8_t port = 0; port < ports_.size(); ++port) Reset(port, true);
    return;
  }
  if (model_.spi_) model_.spi_->PowerOff();
  if (model_.microwire_) model_.microwire_->PowerOff();
  model_.lines_.Forget();
}

void TaviResets::LoadAddresses() {
  for (uint8_t port = 0; port < ports_.size(); ++port) LoadAddress(port);
}

// STATUS bit 19 (PCI Express parts): the port may master the bus, or still
// has requests pending after CTRL bit 2 asked it to stop.
void TaviResets::UpdateMaster(uint8_t port) {
  if (model_.generation().bus != TaviBus::kPciExpress) return;
  RegisterFile& registers = Registers(port);
  const bool disabled = (registers.Peek(TaviModel::kCtrl) & kCtrlMasterDisable) != 0;
  const uint32_t status = registers.Peek(TaviModel::kStatus) & ~kStatusMasterEnabled;
  registers.Poke(TaviModel::kStatus,
                 status | (!disabled || mastersPending_ ? kStatusMasterEnabled : 0));
}

void TaviResets::PhyReset(uint8_t port, bool held) {
  for (const auto& hook : model_.phyHooks_) hook(port, held);
}

void TaviResets::Hold(Step step, bool hold) {
  holding_[step] = hold;
  if (hold) return;
  for (uint8_t port = 0; port < ports_.size(); ++port) {
    if (!ports_[port].held[step]) continue;
    ports_[port].held[step] = false;
    End(port, step);
  }
}

void TaviResets::HoldMasterRequests(bool hold) {
  mastersPending_ = hold;
  for (uint8_t port = 0; port < ports_.size(); ++port) UpdateMaster(port);
}

// The faults: each held from when it falls due, for good or for
// "hold_nanoseconds".
namespace {

const TaviGeneration& GenerationOf(const CardDescription& card) {
  return *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
}

template <void (TaviResets::*Hold)(bool)>
TaviAction Held(const Entry& fault) {
  fault.ExpectFault({"hold_nanoseconds"});
  return HeldTaviKnob(fault, [](TaviModel& model, bool on) { (TaviResets::Of(model).*Hold)(on); });
}

TaviAction ReadAutoReadNever(const Entry& fault, const CardDescription& card) {
  if (GenerationOf(card).eecd != TaviEecd::kSizeField)
    fault.Fail("a " + std::string(GenerationOf(card).name) +
               "'s EECD has no automatic read done bit");
  return Held<&TaviResets::HoldAutoRead>(fault);
}

TaviAction ReadConfigDoneNever(const Entry& fault, const CardDescription& card) {
  if ((TraitsOf(GenerationOf(card)) & kConfigDone) == 0)
    fault.Fail("a " + std::string(GenerationOf(card).name) + " has no configuration done bits");
  return Held<&TaviResets::HoldConfigDone>(fault);
}

TaviAction ReadMasterPending(const Entry& fault, const CardDescription& card) {
  if (GenerationOf(card).bus != TaviBus::kPciExpress)
    fault.Fail("a " + std::string(GenerationOf(card).name) +
               " is no PCI Express part: it shows no pending master requests");
  return Held<&TaviResets::HoldMasterRequests>(fault);
}

TaviAction ReadAddressNotReloaded(const Entry& fault, const CardDescription&) {
  return Held<&TaviResets::SetAddressNotReloaded>(fault);
}

using ResetFault = machinefile::FaultReader<TaviAction>;
constexpr std::array kResetFaults = {
    ResetFault{"auto_read_never", &ReadAutoReadNever},
    ResetFault{"address_not_reloaded", &ReadAddressNotReloaded},
    ResetFault{"config_done_never", &ReadConfigDoneNever},
    ResetFault{"master_pending", &ReadMasterPending},
};

}  // namespace

FaultAction TaviResets::ReadFault(const Entry& fault, std::string_view name,
                                  const CardDescription& card) {
  return ReadTaviFaultFrom(kResetFaults, fault, name, card);
}

}  // namespace hwxsim
