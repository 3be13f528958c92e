// The NVM, flash, management-firmware and external-PHY flash knobs as a
// T312 card's "faults" in machine files name them. A knob that a test may
// want to see end takes "hold_nanoseconds" (for good without it); counted
// knobs end after their count.
#include "t312nvmfaults.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "hwxsim/machine.h"
#include "hwxsim/nvrphy.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/t312firmware.h"
#include "t312datapath.h"
#include "t312roles.h"

namespace hwxsim::t312 {
namespace {

using machinefile::Entry;

// What a fault needs of the card.
void ExpectFlash(const Entry& fault, const CardDescription& card) {
  if (!SettingsOf(card).flash) fault.Fail("the card has no flash part");
}

void ExpectShadowRam(const Entry& fault, const CardDescription& card) {
  // The comparison leans on the order of the generation's enumerators: kT312 and whatever precedes
  // it are refused.
  if (T312GenerationOf(SettingsOf(card).device) <= T312Generation::kT312)
    fault.Fail("the card has no shadow RAM (a T314 or T315 has)");
}

void ExpectFirmware(const Entry& fault, const CardDescription& card) {
  const T312Config& config = SettingsOf(card);
  // An explicit firmware setting wins over the generation's default. A T312 set to have firmware
  // passes, a T314 set to have none fails, and with no setting a generation after kT312 counts as
  // having it.
  if (!config.firmware.value_or(T312GenerationOf(config.device) > T312Generation::kT312))
    fault.Fail("the card has no management firmware");
}

void ExpectExternalPhy(const Entry& fault, const CardDescription& card) {
  if (!HasExternalPhy(SettingsOf(card))) fault.Fail("the card has no external PHY");
}

// The EEPROM's faults.

// The knobs of the EEPROM's or the flash's lines.
template <NvmLines& (T312Model::*Lines)()>
CardAction OnLines(NvmLinesAction action) {
  // The model exists only as the returned action's parameter, so the lines and the clock are
  // looked up when the action runs, not when the machine file is read. The member pointer chooses
  // between the EEPROM's and the flash's lines.
  return [action = std::move(action)](T312Model& model) {
    action((model.*Lines)(), model.machine().clock());
  };
}

CardAction ReadEepromGrant(const Entry& fault, const CardDescription&) {
  return OnLines<&T312Model::eepromLines>(ReadStoppedGrants(fault));
}

CardAction ReadEepromHang(const Entry& fault, const CardDescription&) {
  // No key is accepted here, not even "hold_nanoseconds", so nothing in this reader ends the hang.
  fault.ExpectFault();
  return [](T312Model& model) { model.eeprom().HangAfterCycles(0); };
}

CardAction ReadPartialPages(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"words", "hold_nanoseconds"});
  // The bound is one word less than a page, so a page cannot be asked to land whole: with 64-word
  // pages the largest value is 63.
  const auto words = static_cast<uint32_t>(
      fault.Field("words").Number(SettingsOf(card).eeprom.pageWords - uint64_t{1}));
  return HeldKnob(fault, [words](T312Model& model, bool on) {
    // An empty optional switches the knob off, which leaves 0 words usable as a real setting.
    model.eeprom().LandPartly(on ? std::optional<uint32_t>(words) : std::nullopt);
  });
}

CardAction ReadStuckBit(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"word", "bit", "level", "hold_nanoseconds"});
  SpiEeprom::StuckBit stuck;
  // "word" may be left out; stuck.word then keeps the default that StuckBit gives it. When given,
  // it must lie inside the card's configured EEPROM, so 4096 words allow 0 to 4095.
  if (const std::optional<Entry> word = fault.Find("word"))
    stuck.word = static_cast<uint32_t>(word->Number(SettingsOf(card).eeprom.words - uint64_t{1}));
  // The words have 16 bits, numbered 0 to 15. Both "bit" and "level" are required, unlike "word".
  stuck.bit = static_cast<unsigned>(fault.Field("bit").Number(15));
  stuck.level = fault.Field("level").Number(1) != 0;
  return HeldKnob(fault, [stuck](T312Model& model, bool on) {
    model.eeprom().StickBit(on ? std::optional<SpiEeprom::StuckBit>(stuck) : std::nullopt);
  });
}

CardAction ReadWriteProtect(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return HeldKnob(fault, [](T312Model& model, bool on) { model.eeprom().SetWriteProtected(on); });
}

// "blocks": 1 the upper quarter, 2 the upper half, 3 all of the part.
CardAction ReadBlockProtect(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"blocks", "hold_nanoseconds"});
  const Entry blocksEntry = fault.Field("blocks");
  const auto blocks = static_cast<uint8_t>(blocksEntry.Number(3));
  // Zero is refused because it is the value passed below to lift the protection; accepted here,
  // the fault would switch on as no protection at all.
  if (blocks == 0) blocksEntry.Fail("must be at least 1");
  return HeldKnob(fault, [blocks](T312Model& model, bool on) {
    model.eeprom().SetBlockProtect(on ? blocks : 0);
  });
}

CardAction ReadWriteFailures(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"after_words", "hold_nanoseconds"});
  // Left out, the count is 0, which is a live setting and not "off"; that is why the knob takes an
  // optional and gets an empty one when the hold ends.
  const uint64_t words = fault.NumberOr("after_words", 0, UINT64_MAX);
  return HeldKnob(fault, [words](T312Model& model, bool on) {
    model.eeprom().FailWritesAfter(on ? std::optional<uint64_t>(words) : std::nullopt);
  });
}

CardAction ReadRefusedWrites(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"writes"});
  // The count is read while the action is built, so a malformed entry is reported on reading the
  // file and not when the fault falls due. Without "writes" the count is the largest 64-bit
  // number, in effect no end.
  return [writes = fault.NumberOr("writes", UINT64_MAX, UINT64_MAX)](T312Model& model) {
    model.eeprom().RefuseWrites(writes);
  };
}

CardAction ReadReadFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"word", "hold_nanoseconds"});
  const auto word = static_cast<uint32_t>(
      fault.Field("word").Number(SettingsOf(card).eeprom.words - uint64_t{1}));
  return HeldKnob(fault, [word](T312Model& model, bool on) {
    // Unlike its neighbours this knob sits on the model, not on the EEPROM part, though the word
    // is still bounded by the EEPROM's size.
    model.FailReadsAt(on ? std::optional<uint32_t>(word) : std::nullopt);
  });
}

// The flash parts' faults: the card's, or with "port" the flash behind that
// port's external PHY.

using FlashOf = SpiFlash& (*)(T312Model& model, uint8_t port);

// Dereferences the flash without a check, so a reader must have passed ExpectFlash before it
// builds an action on this. The port is taken only to match FlashOf and is ignored.
SpiFlash& CardFlash(T312Model& model, uint8_t) { return *model.flash(); }
// Relies on ExpectExternalPhy and on a port from ReadPort, both done by ReadFlashPort before an
// action can call this.
SpiFlash& PhyFlash(T312Model& model, uint8_t port) { return *model.extPhy(port)->flash(); }

// Checks a flash fault's keys ("port" only for an external PHY's part,
// "address" only where the fault takes one) and that the card has the part;
// the part's port (0 for the card's own).
template <FlashOf Flash>
uint8_t ReadFlashPort(const Entry& fault, const CardDescription& card, bool takesAddress) {
  // Which accessor the template was given decides, at compile time, whether this is a PHY's part;
  // the key rules and the card check below follow from it.
  constexpr bool kPhy = Flash == &PhyFlash;
  fault.ExpectFault({"port", "address", "hold_nanoseconds"});
  // ExpectFault has let all three keys through, so the ones this fault does not take are turned
  // down here. "port" on flash_busy_stuck, for example, fails as an unknown key, while
  // phy_flash_busy_stuck needs it.
  for (const auto& [key, taken] : {std::pair{"port", kPhy}, std::pair{"address", takesAddress}})
    if (!taken && fault.Find(key)) fault.Fail("unknown key " + machinefile::Quoted(key));
  if constexpr (!kPhy) {
    ExpectFlash(fault, card);
    return 0;
  }
  ExpectExternalPhy(fault, card);
  return ReadPort(fault);
}

template <FlashOf Flash, void (SpiFlash::*Knob)(bool)>
CardAction ReadFlashKnob(const Entry& fault, const CardDescription& card) {
  // The false refuses "address": these knobs act on the whole part.
  const uint8_t port = ReadFlashPort<Flash>(fault, card, false);
  return HeldKnob(fault, [port](T312Model& model, bool on) { (Flash(model, port).*Knob)(on); });
}

// With "address", programs leave that byte alone; without, every program
// changes nothing.
template <FlashOf Flash>
CardAction ReadProgramFault(const Entry& fault, const CardDescription& card) {
  const uint8_t port = ReadFlashPort<Flash>(fault, card, true);
  const std::optional<Entry> addressEntry = fault.Find("address");
  if (!addressEntry) {
    return HeldKnob(fault,
                    [port](T312Model& model, bool on) { Flash(model, port).FailPrograms(on); });
  }
  // Bounded by the 32-bit type alone; the size of the flash part is not checked against.
  const auto address = static_cast<uint32_t>(addressEntry->Number(UINT32_MAX));
  return HeldKnob(fault, [port, address](T312Model& model, bool on) {
    Flash(model, port).FailProgramAt(on ? std::optional<uint32_t>(address) : std::nullopt);
  });
}

CardAction ReadFlashGrant(const Entry& fault, const CardDescription& card) {
  // Parses the same keys as eeprom_grant; the check for a flash part comes after, so a malformed
  // entry is reported ahead of a missing part.
  NvmLinesAction action = ReadStoppedGrants(fault);
  ExpectFlash(fault, card);
  return OnLines<&T312Model::flashLines>(std::move(action));
}

// The shadow-RAM commits of the T314 and T315.

CardAction ReadEndlessCommits(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  ExpectShadowRam(fault, card);
  return HeldKnob(fault, [](T312Model& model, bool on) { model.NeverEndCommits(on); });
}

CardAction ReadSlowCommits(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"nanoseconds", "hold_nanoseconds"});
  ExpectShadowRam(fault, card);
  const uint64_t nanoseconds = fault.Field("nanoseconds").Number();
  return HeldKnob(fault, [nanoseconds](T312Model& model, bool on) {
    // Zero means no slowing, so a fault with "nanoseconds" of 0 changes nothing while it is on.
    model.SlowCommits(on ? nanoseconds : 0);
  });
}

CardAction ReadKeptBank(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  // Stricter than ExpectShadowRam, which would also let a T315 through.
  if (T312GenerationOf(SettingsOf(card).device) != T312Generation::kT314)
    fault.Fail("only a T314 switches shadow-RAM banks");
  return HeldKnob(fault, [](T312Model& model, bool on) { model.KeepShadowBank(on); });
}

CardAction ReadFlashPowerLoss(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"operations"});
  ExpectShadowRam(fault, card);
  // A one-way action: the operation count is read now and handed over when the fault falls due,
  // with no hold to undo it.
  return [operations = fault.Field("operations").Number()](T312Model& model) {
    model.LosePowerAfterFlashOperations(operations);
  };
}

// The management firmware's knobs.

template <typename Knob>
CardAction OnFirmware(Knob knob) {
  // Dereferences the firmware unchecked, so callers run ExpectFirmware first.
  return [knob](T312Model& model) { knob(*model.firmware()); };
}

template <void (T312Firmware::*Knob)(bool)>
CardAction ReadFirmwareFlag(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  ExpectFirmware(fault, card);
  // The knob is a template argument, so the lambda has nothing to capture and one body serves
  // whichever bool member of T312Firmware a table row names.
  return HeldKnob(fault, [](T312Model& model, bool on) { (model.firmware()->*Knob)(on); });
}

// "commands": the next so many commands (by default all of them).
template <void (T312Firmware::*Knob)(uint64_t)>
CardAction ReadFirmwareCount(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"commands"});
  ExpectFirmware(fault, card);
  const uint64_t commands = fault.NumberOr("commands", T312Firmware::kAlways, UINT64_MAX);
  return OnFirmware([commands](T312Firmware& firmware) { (firmware.*Knob)(commands); });
}

CardAction ReadForcedStatus(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"command", "status", "hold_nanoseconds"});
  ExpectFirmware(fault, card);
  const auto command = static_cast<uint8_t>(fault.Field("command").Number(0xFF));
  const auto status = static_cast<uint8_t>(fault.Field("status").Number(0xFF));
  return HeldKnob(fault, [command, status](T312Model& model, bool on) {
    // The same command is named when switching off, so the firmware is told which command's forced
    // status to drop. A status of 0 can be forced, since "off" is the empty optional.
    model.firmware()->ForceStatus(command, on ? std::optional<uint8_t>(status) : std::nullopt);
  });
}

CardAction ReadSlowFirmware(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"nanoseconds", "hold_nanoseconds"});
  ExpectFirmware(fault, card);
  const uint64_t nanoseconds = fault.Field("nanoseconds").Number();
  return HeldKnob(fault, [nanoseconds](T312Model& model, bool on) {
    model.firmware()->TakeTime(on ? nanoseconds : 0);
  });
}

CardAction ReadPartialWrites(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"bytes", "hold_nanoseconds"});
  ExpectFirmware(fault, card);
  const auto bytes = static_cast<uint32_t>(fault.Field("bytes").Number(UINT32_MAX));
  return HeldKnob(fault, [bytes](T312Model& model, bool on) {
    // An empty optional ends the fault; 0 bytes is a setting of its own.
    model.firmware()->LandWritesPartly(on ? std::optional<uint32_t>(bytes) : std::nullopt);
  });
}

CardAction ReadRefusedAuthentication(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"module", "hold_nanoseconds"});
  ExpectFirmware(fault, card);
  const auto module = static_cast<uint8_t>(fault.Field("module").Number(0xFF));
  return HeldKnob(fault, [module](T312Model& model, bool on) {
    // The module goes along both times, so the end of the hold lifts the refusal for the module it
    // was set on.
    model.firmware()->RefuseAuthentication(module, on);
  });
}

// The firmware's bit of the host interface's resource, held for good or for
// "hold_nanoseconds".
CardAction ReadFirmwareSemaphore(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  ExpectFirmware(fault, card);
  // HeldKnob is not used here: the duration itself goes to the firmware, which gets kForever when
  // the key is absent. That is also the largest value accepted.
  const uint64_t hold = fault.NumberOr("hold_nanoseconds", kForever, kForever);
  return OnFirmware([hold](T312Firmware& firmware) { firmware.HoldSemaphore(hold); });
}

// Without "nanoseconds" the reset counter never grows after an apply-update.
CardAction ReadApplyDelay(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"nanoseconds"});
  ExpectFirmware(fault, card);
  // An absent key and a 0 must stay apart: absent becomes an empty optional, the counter that
  // never grows, while 0 is passed on as a delay of zero.
  const std::optional<Entry> delay = fault.Find("nanoseconds");
  return OnFirmware([nanoseconds = delay ? std::optional<uint64_t>(delay->Number()) : std::nullopt](
                        T312Firmware& firmware) { firmware.DelayResetCounter(nanoseconds); });
}

CardAction ReadUpdateBehavior(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"byte"});
  ExpectFirmware(fault, card);
  // The byte is set once and stays, as no hold key is accepted.
  return OnFirmware([byte = static_cast<uint8_t>(fault.Field("byte").Number(0xFF))](
                        T312Firmware& firmware) { firmware.SetUpdateBehavior(byte); });
}

CardAction ReadNvrBusy(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  ExpectExternalPhy(fault, card);
  // ReadPort runs while the lambda is being built, after the PHY check above, so a bad port is
  // reported on reading the file.
  return HeldKnob(fault, [port = ReadPort(fault)](T312Model& model, bool on) {
    model.extPhy(port)->StickNvrBusy(on);
  });
}

using NvmFault = machinefile::FaultReader<CardAction>;
// Ties the names used in machine files to their readers; a new knob can be found only once it has
// a row here. The flash readers are templates, so the card's part and a PHY's part share their
// code and differ in the accessor named in the row.
constexpr std::array kNvmFaults = {
    NvmFault{"eeprom_grant", &ReadEepromGrant},
    NvmFault{"eeprom_hang", &ReadEepromHang},
    NvmFault{"eeprom_partial_pages", &ReadPartialPages},
    NvmFault{"eeprom_stuck_bit", &ReadStuckBit},
    NvmFault{"eeprom_write_protect", &ReadWriteProtect},
    NvmFault{"eeprom_block_protect", &ReadBlockProtect},
    NvmFault{"eeprom_write_failures", &ReadWriteFailures},
    NvmFault{"eeprom_refused_writes", &ReadRefusedWrites},
    NvmFault{"eeprom_read_fault", &ReadReadFault},
    NvmFault{"flash_grant", &ReadFlashGrant},
    NvmFault{"flash_busy_stuck", &ReadFlashKnob<&CardFlash, &SpiFlash::SetBusyStuck>},
    NvmFault{"flash_program_fault", &ReadProgramFault<&CardFlash>},
    NvmFault{"flash_erase_fault", &ReadFlashKnob<&CardFlash, &SpiFlash::FailErases>},
    NvmFault{"flash_erase_error", &ReadFlashKnob<&CardFlash, &SpiFlash::SetEraseError>},
    NvmFault{"endless_commits", &ReadEndlessCommits},
    NvmFault{"slow_commits", &ReadSlowCommits},
    NvmFault{"kept_shadow_bank", &ReadKeptBank},
    NvmFault{"flash_power_loss", &ReadFlashPowerLoss},
    NvmFault{"firmware_disabled", &ReadFirmwareFlag<&T312Firmware::Disable>},
    NvmFault{"firmware_never_finishes", &ReadFirmwareCount<&T312Firmware::NeverFinish>},
    NvmFault{"firmware_withholds_status", &ReadFirmwareCount<&T312Firmware::WithholdStatus>},
    NvmFault{"firmware_forced_status", &ReadForcedStatus},
    NvmFault{"firmware_slow", &ReadSlowFirmware},
    NvmFault{"firmware_partial_writes", &ReadPartialWrites},
    NvmFault{"firmware_refused_authentication", &ReadRefusedAuthentication},
    NvmFault{"firmware_semaphore", &ReadFirmwareSemaphore},
    NvmFault{"firmware_apply_delay", &ReadApplyDelay},
    NvmFault{"firmware_update_behavior", &ReadUpdateBehavior},
    NvmFault{"phy_nvr_busy", &ReadNvrBusy},
    NvmFault{"phy_flash_busy_stuck", &ReadFlashKnob<&PhyFlash, &SpiFlash::SetBusyStuck>},
    NvmFault{"phy_flash_program_fault", &ReadProgramFault<&PhyFlash>},
    NvmFault{"phy_flash_erase_fault", &ReadFlashKnob<&PhyFlash, &SpiFlash::FailErases>},
};

}  // namespace

uint8_t ReadPort(const Entry& fault) {
  // Ports count from 0, so the bound is one less than their number; on a two-port card 0 and 1 are
  // accepted. The key is required.
  return static_cast<uint8_t>(fault.Field("port").Number(kPorts - 1));
}

CardAction HeldKnob(const Entry& fault, std::function<void(T312Model&, bool)> knob) {
  // The shared helper reads the hold from the fault now and keeps the knob. The model and its
  // clock are supplied when the action runs, because the switch-off is timed from that moment and
  // not from the reading of the file.
  return [held = machinefile::HeldKnob(fault, std::move(knob))](T312Model& model) {
    held(model, model.machine().clock());
  };
}

FaultAction ReadNvmFault(const Entry& fault, std::string_view name, const CardDescription& card) {
  const NvmFault* row = machinefile::FindFaultReader(kNvmFaults, name);
  // An empty action tells the caller that the name belongs to some other group of faults; it is
  // not an error here.
  if (row == nullptr) return {};
  // The reader runs at once, inside the capture, so wrong keys, values out of range and parts the
  // card lacks come up while the machine file is read. What is kept for later is just the finished
  // action, applied to the card's T312 model.
  return [action = row->read(fault, card)](Card& target) { action(target.model<T312Model>()); };
}

}  // namespace hwxsim::t312
