// An "fpga-100g" card's settings and faults in machine files: one row each.
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "adminqueuefaultreaders.h"
#include "firmwarereaders.h"
#include "hwxsim/fpga100g.h"
#include "hwxsim/machine.h"
#include "hwxsim/ports.h"
#include "nvmsettings.h"

namespace hwxsim {

namespace {

using machinefile::Entry;

// [{"pf": n}, ...], function 0 first.
void ReadFunctions(const Entry& entry, Fpga100gConfig& config) {
  // The list replaces whatever functions the config held before, so an empty list leaves none.
  config.pfs.clear();
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"pf"});
    // An item's place in the list is its function number and the value its PF number, so the order
    // of the items matters.
    config.pfs.push_back(static_cast<uint8_t>(item.Field("pf").Number(0xFF)));
  }
}

// A "major.minor" version whose parts fit a byte each.
std::pair<uint8_t, uint8_t> ReadByteVersion(const Entry& entry) {
  // ReadVersion bounds neither part to a byte, so the check has to come before the casts: "1.256"
  // would otherwise be narrowed to 1.0.
  const auto [major, minor] = machinefile::ReadVersion(entry);
  if (major > 0xFF || minor > 0xFF)
    entry.Fail(machinefile::Quoted(entry.Text()) + " has a part above 255");
  return {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
}

// {"version": "1.0", "api": "0.5"}
void ReadFirmware(const Entry& entry, Fpga100gConfig& config) {
  entry.ExpectObject({"version", "api"});
  Fpga100gFirmwareVersion& firmware = config.firmware;
  // Each key is optional, and one that is absent leaves both of its parts as they were. The tie
  // assigns the pair to the two fields in one step.
  if (const std::optional<Entry> version = entry.Find("version"))
    std::tie(firmware.major, firmware.minor) = ReadByteVersion(*version);
  if (const std::optional<Entry> api = entry.Find("api"))
    std::tie(firmware.apiMajor, firmware.apiMinor) = ReadByteVersion(*api);
}

// [{"phy_type": bit, "link": true, "pause": 0-3, "module": [3 bytes],
// "mac": "02:7c:..."}, ...], port 0 first.
void ReadPorts(const Entry& entry, Fpga100gConfig& config) {
  // As with the functions, the ports given replace the earlier ones as a whole and are not merged
  // with them by number.
  config.ports.clear();
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"phy_type", "link", "pause", "module", "mac"});
    // Each port starts from the struct's own values, which are also passed as the fallbacks below,
    // so an omitted key keeps its value.
    Fpga100gPort port;
    // This is the number of one bit, 0 to 63, and not a mask.
    port.phyType = static_cast<uint8_t>(item.NumberOr("phy_type", port.phyType, 63));
    if (const std::optional<Entry> link = item.Find("link")) port.link = link->Flag();
    port.pause = static_cast<uint8_t>(item.NumberOr("pause", port.pause, 3));
    if (const std::optional<Entry> module = item.Find("module")) {
      const std::vector<Entry> bytes = module->Items();
      std::array<uint8_t, 3> type{};
      // The loop below indexes type by the position in bytes, so the count must be checked first:
      // a fourth byte would be written past the array.
      if (bytes.size() != type.size()) module->Fail("expected 3 bytes");
      for (size_t index = 0; index < bytes.size(); ++index)
        type[index] = static_cast<uint8_t>(bytes[index].Number(0xFF));
      port.module = type;
    }
    if (const std::optional<Entry> mac = item.Find("mac")) port.mac = machinefile::ReadMac(*mac);
    config.ports.push_back(port);
  }
}

// {"tx_first": n, "tx_last": n, "rx_first": n, "rx_last": n, "valid": true}
void ReadQueueAlloc(const Entry& entry, Fpga100gConfig& config) {
  entry.ExpectObject({"tx_first", "tx_last", "rx_first", "rx_last", "valid"});
  // The fields left out keep the struct's own values, not the 64 queues per PF that apply without
  // this setting.
  Fpga100gQueueAlloc alloc;
  // The limits are the widths of the register fields: 14 bits (0x3FFF) for a transmit queue and 11
  // bits (0x7FF) for a receive queue.
  alloc.txFirst = static_cast<uint32_t>(entry.NumberOr("tx_first", alloc.txFirst, 0x3FFF));
  alloc.txLast = static_cast<uint32_t>(entry.NumberOr("tx_last", alloc.txLast, 0x3FFF));
  alloc.rxFirst = static_cast<uint32_t>(entry.NumberOr("rx_first", alloc.rxFirst, 0x7FF));
  alloc.rxLast = static_cast<uint32_t>(entry.NumberOr("rx_last", alloc.rxLast, 0x7FF));
  if (const std::optional<Entry> valid = entry.Find("valid")) alloc.valid = valid->Flag();
  // This is assigned even for an empty object, so merely naming the setting replaces the
  // allocation.
  config.queueAlloc = alloc;
}

using Fpga100gSetting = machinefile::SettingReader<Fpga100gConfig>;
// Each row pairs a key with a function that writes its value into the config. The lambdas capture
// nothing, so they convert to plain function pointers and the table can be constexpr.
constexpr std::array kFpga100gSettings = {
    Fpga100gSetting{"functions", &ReadFunctions},
    Fpga100gSetting{"firmware", &ReadFirmware},
    Fpga100gSetting{"sr_size", &machinefile::NumberSetting<&Fpga100gConfig::srSize>},
    Fpga100gSetting{"read_only_words",
                    [](const Entry& value, Fpga100gConfig& config) {
                      // Words are appended to those already in the config, whereas the lists of
                      // functions and ports are cleared first.
                      for (const Entry& item : value.Items())
                        config.readOnlyWords.push_back(static_cast<uint16_t>(item.Number(0xFFFF)));
                    }},
    Fpga100gSetting{"capabilities",
                    [](const Entry& value, Fpga100gConfig& config) {
                      config.capabilities = firmwarereaders::ReadCapabilityRecords(value);
                    }},
    Fpga100gSetting{"ports", &ReadPorts},
    Fpga100gSetting{"blank", &machinefile::FlagSetting<&Fpga100gConfig::blank>},
    Fpga100gSetting{"flash",
                    [](const Entry& value, Fpga100gConfig& config) {
                      value.ExpectObject({"size", "image"});
                      // The upper limit is 16 MiB, so the narrowing to 32 bits loses nothing. Size
                      // and image are each optional and read independently of one another.
                      config.flashSize = static_cast<uint32_t>(
                          value.NumberOr("size", config.flashSize, 0x1000000));
                      if (const std::optional<Entry> image = value.Find("image"))
                        config.flashImage = machinefile::ReadBinaryFile(*image);
                    }},
    Fpga100gSetting{"debug_mode", &machinefile::FlagSetting<&Fpga100gConfig::debugMode>},
    Fpga100gSetting{"flash_window", &machinefile::FlagSetting<&Fpga100gConfig::flashWindow>},
    Fpga100gSetting{"queue_alloc", &ReadQueueAlloc},
};

using Fpga100gAction = std::function<void(Fpga100gModel& model)>;
using Fpga100gFault = machinefile::FaultReader<Fpga100gAction>;

// A knob switched on when the fault falls due and, with "hold_nanoseconds",
// off again that long after.
Fpga100gAction HeldKnob(const Entry& fault, std::function<void(Fpga100gModel&, bool)> knob) {
  // The hold time is the one key of its own that such a fault takes, so a knob that needs more
  // keys needs its own reader.
  fault.ExpectFault({"hold_nanoseconds"});
  // The entry is read here, once. The action returned carries the result and needs just the model,
  // whose machine supplies the clock that times the switch back off.
  auto held = machinefile::HeldKnob<Fpga100gModel>(fault, std::move(knob));
  return [held](Fpga100gModel& model) { held(model, model.machine().clock()); };
}

// The knob is a template argument, so each instantiation is an ordinary function with the
// signature a row of kFpga100gFaults needs, and a new on/off knob costs one row and no reader. The
// card description is part of that signature but is not used.
template <void (Fpga100gModel::*Knob)(bool)>
Fpga100gAction Held(const Entry& fault, const CardDescription&) {
  return HeldKnob(fault, [](Fpga100gModel& model, bool on) { (model.*Knob)(on); });
}

// The flash part's own knobs.
template <void (SpiFlash::*Knob)(bool)>
Fpga100gAction HeldFlash(const Entry& fault, const CardDescription&) {
  // The flash part is fetched from the model each time the knob is switched, so the action holds
  // no reference to it.
  return HeldKnob(fault, [](Fpga100gModel& model, bool on) { (model.flash().*Knob)(on); });
}

// The LAN queues' knobs.
template <bool Fpga100gLanFaults::*Knob>
Fpga100gAction HeldLan(const Entry& fault, const CardDescription&) {
  // The knob here is a bool field and not a setter, so it is assigned directly. Code that depends
  // on it has to look at the field, as nothing is called when it changes.
  return HeldKnob(fault, [](Fpga100gModel& model, bool on) { model.lanFaults().*Knob = on; });
}

// The receive queue's ("queue") enable never follows its request.
Fpga100gAction ReadRxEnableStuck(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"queue"});
  // The highest queue, 2047, is the 0x7FF that also bounds rx_first and rx_last. Without the key,
  // queue 0 is stuck.
  const auto queue = static_cast<uint32_t>(fault.NumberOr("queue", 0, 2047));
  // The action only adds to the set, so faults for different queues accumulate, and there is no
  // hold time after which a queue is released.
  return [queue](Fpga100gModel& model) { model.lanFaults().stuckRxQueues.insert(queue); };
}

// An event whose return code sets its error flag, posted on every PF's
// receive queue when the fault falls due.
Fpga100gAction ReadEventError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"opcode", "retval"});
  // The event is built when the entry is read and copied into the action. With neither key given
  // it has opcode 0 and the return code kEinval.
  AdminEvent event{
      .opcode = static_cast<uint16_t>(fault.NumberOr("opcode", 0, 0xFFFF)),
      .retval = static_cast<uint16_t>(fault.NumberOr("retval", fpga100g::kEinval, 0xFFFF))};
  return [event](Fpga100gModel& model) { model.PostEvent(event); };
}

// The firmware's own agent holds the NVM resource for hold_nanoseconds, or
// for good.
Fpga100gAction ReadResourceBusy(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  // kForever is both the fallback and the upper limit: leaving the key out means a hold without
  // end, and each smaller number is a real duration.
  const uint64_t hold =
      fault.NumberOr("hold_nanoseconds", NvmResourceLease::kForever, NvmResourceLease::kForever);
  return [hold](Fpga100gModel& model) { model.firmware().HoldResource(hold); };
}

// The next update's confirmation comes after count events of other offsets.
Fpga100gAction ReadUpdateEventMismatch(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"count"});
  // Without the key, one event of another offset precedes the confirmation; the most that can be
  // asked for is 64.
  const auto others = static_cast<uint32_t>(fault.NumberOr("count", 1, 64));
  return [others](Fpga100gModel& model) { model.firmware().MismatchNextConfirmation(others); };
}

// The flash controller's next count operations end with error bit 31 or
// 30 ("bit").
Fpga100gAction ReadSpiError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"bit", "count"});
  const auto bit = static_cast<uint32_t>(fault.NumberOr("bit", 31, 31));
  // NumberOr bounds only the top of the range, so a value such as 5 gets past it and has to be
  // turned away here.
  if (bit != 31 && bit != 30) fault.Fail("bit is 31 or 30");
  const auto count = static_cast<uint32_t>(fault.NumberOr("count", 1, 0xFFFFFFFF));
  // The model takes a mask and not a bit number: 31 becomes 0x80000000 and 30 becomes 0x40000000.
  // The constant is unsigned so that bit 31 is not shifted into a sign.
  return [bit, count](Fpga100gModel& model) { model.FailSpi(1u << bit, count); };
}

// Erase events carry "retval", or none is posted ("never").
Fpga100gAction ReadEraseEvent(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"retval", "never"});
  // The optional carries both cases to the firmware: a value is the return code of the events, and
  // an empty one means that none is posted.
  std::optional<uint16_t> retval = static_cast<uint16_t>(fault.NumberOr("retval", 0, 0xFFFF));
  // "never" wins over a "retval" given beside it, while "never": false leaves the return code in
  // force.
  if (const std::optional<Entry> never = fault.Find("never"); never && never->Flag())
    retval.reset();
  return [retval](Fpga100gModel& model) { model.firmware().SetEraseEvent(retval); };
}

// A reader runs while the machine file is read, so a bad key or value is reported then; the action
// it returns runs when the fault falls due. Rows made with Held, HeldFlash or HeldLan accept a
// hold time, while the others define their own keys.
constexpr std::array kFpga100gFaults = {
    Fpga100gFault{"nvm_resource_busy", &ReadResourceBusy},
    Fpga100gFault{"update_event_never", &Held<&Fpga100gModel::NeverConfirmUpdates>},
    Fpga100gFault{"update_unwritten", &Held<&Fpga100gModel::IgnoreUpdates>},
    Fpga100gFault{"update_event_mismatch", &ReadUpdateEventMismatch},
    Fpga100gFault{"capability_short_once",
                  [](const Entry& fault, const CardDescription&) -> Fpga100gAction {
                    // The empty list means that the fault takes no keys of its own.
                    fault.ExpectFault({});
                    return
                        [](Fpga100gModel& model) { model.firmware().ShortenNextCapabilityList(); };
                  }},
    Fpga100gFault{"firmware_dead", &Held<&Fpga100gModel::KillFirmware>},
    Fpga100gFault{"aq_never_complete", &adminqueuefaults::ReadNeverComplete<Fpga100gModel>},
    Fpga100gFault{"aq_error", &adminqueuefaults::ReadError<Fpga100gModel>},
    Fpga100gFault{"reset_busy", &Held<&Fpga100gModel::HoldResetBusy>},
    Fpga100gFault{"firmware_not_ready", &Held<&Fpga100gModel::HoldFirmwareNotReady>},
    Fpga100gFault{"pf_reset_stuck", &Held<&Fpga100gModel::StickPfReset>},
    Fpga100gFault{"base_readback_mismatch", &Held<&Fpga100gModel::MismatchBaseReadback>},
    Fpga100gFault{"send_head_overrun", &Held<&Fpga100gModel::OverrunSendHead>},
    Fpga100gFault{"event_error", &ReadEventError},
    Fpga100gFault{"spi_busy_stuck", &Held<&Fpga100gModel::StickSpiBusy>},
    Fpga100gFault{"spi_error", &ReadSpiError},
    Fpga100gFault{"erase_event", &ReadEraseEvent},
    Fpga100gFault{"flash_busy_stuck", &HeldFlash<&SpiFlash::SetBusyStuck>},
    Fpga100gFault{"flash_program_fault", &HeldFlash<&SpiFlash::FailPrograms>},
    Fpga100gFault{"flash_erase_fault", &HeldFlash<&SpiFlash::FailErases>},
    Fpga100gFault{"flash_erase_error", &HeldFlash<&SpiFlash::SetEraseError>},
    Fpga100gFault{"rx_enable_stuck", &ReadRxEnableStuck},
    Fpga100gFault{"tx_writeback_never", &HeldLan<&Fpga100gLanFaults::txWriteBackNever>},
    Fpga100gFault{"rx_context_rejected", &HeldLan<&Fpga100gLanFaults::rxContextsRejected>},
};

}  // namespace

// The settings are gathered in a local config, checked as a whole, and only then turned into the
// card's functions and stored, so the card is not touched before the check has passed.
void ReadFpga100gSettings(const Entry& settings, CardDescription& card) {
  Fpga100gConfig config;
  machinefile::ReadSettings(settings, kFpga100gSettings, config);
  // The check knows nothing of machine files and reports by exception. Passing its message to Fail
  // ties the error to the settings entry it came from.
  try {
    CheckFpga100gConfig(config);
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  for (uint8_t function = 0; function < config.pfs.size(); ++function)
    card.functions.push_back(Fpga100gFunction(config, card.location, function));
  // The move comes last because the loop above still reads the config. ReadFpga100gFault casts the
  // stored value back to Fpga100gConfig, so exactly that type must be stored here.
  card.settings = std::move(config);
}

// The faults of a port's receive side ("port") come with the shared port
// part.
FaultAction ReadFpga100gFault(const Entry& fault, std::string_view name,
                              const CardDescription& card) {
  // The shared port faults are tried first, and an empty result means the name is not one of them,
  // so the card's own table is searched next.
  if (PortFaultAction port = ReadPortFault(fault, name, card)) {
    // The cast throws unless ReadFpga100gSettings has already filled in the card's settings, so
    // faults have to be read after them.
    const auto& config = std::any_cast<const Fpga100gConfig&>(card.settings);
    // The limit follows the configured ports: with two of them, 0 and 1 are accepted.
    const auto number = static_cast<uint8_t>(fault.NumberOr("port", 0, config.ports.size() - 1));
    return [number, port](Card& target) { port(target.model<Fpga100gModel>().endpoint(number)); };
  }
  Fpga100gAction action = machinefile::ReadFault(kFpga100gFaults, fault, name, card);
  // An empty action must be returned as an empty FaultAction. Wrapped in the lambda below it would
  // look like a valid fault and throw when called.
  if (!action) return {};
  return [action = std::move(action)](Card& target) { action(target.model<Fpga100gModel>()); };
}

}  // namespace hwxsim
