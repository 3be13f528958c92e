// A "t401" card's settings and faults in machine files: one row each.
#include <array>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "adminqueuefaultreaders.h"
#include "firmwarereaders.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401phy.h"
#include "nvmsettings.h"
#include "t401lanfaults.h"

namespace hwxsim {

namespace {

using machinefile::Entry;
using machinefile::Quoted;

// Turns a card's settings and faults in a machine file into a T401Config and into actions on the
// model. ReadT401Settings runs the rows of kT401Settings over one config, checks the result as a
// whole and then makes the card's functions from it. ReadT401Fault finds the reader for a fault's
// name; the reader takes the fields while the file is read and returns a function holding their
// values, which touches the model only when it is called. Values stored in narrower types are read
// with a limit that fits the type, ahead of the cast.
void ReadFirmware(const Entry& entry, T401Config& config) {
  entry.ExpectObject({"version", "build", "api_version"});
  T401FirmwareVersion& firmware = config.firmware;
  if (const std::optional<Entry> version = entry.Find("version"))
    std::tie(firmware.major, firmware.minor) = machinefile::ReadVersion(*version);
  // The present value is the fallback, so a build left out keeps the default of
  // T401FirmwareVersion.
  firmware.build = static_cast<uint32_t>(entry.NumberOr("build", firmware.build, UINT32_MAX));
  if (const std::optional<Entry> api = entry.Find("api_version"))
    std::tie(firmware.apiMajor, firmware.apiMinor) = machinefile::ReadVersion(*api);
}

// {"function": [records], "device": [records]}
void ReadCapabilities(const Entry& entry, T401Config& config) {
  entry.ExpectObject({"function", "device", "sec_rev_disabled"});
  config.secRevDisabled = entry.FlagOr("sec_rev_disabled", false);
  // A list that is left out leaves the config's own value alone, which is not the same as giving
  // an empty list.
  if (const std::optional<Entry> function = entry.Find("function"))
    config.functionCapabilities = firmwarereaders::ReadCapabilityRecords(*function);
  if (const std::optional<Entry> device = entry.Find("device"))
    config.deviceCapabilities = firmwarereaders::ReadCapabilityRecords(*device);
}

// [{"phy_type", "speed", "phy_types", "phy_type_ext", "speeds",
// "up_nanoseconds" (a number or "never"), "pause", "module": [3 bytes]},
// ...], port 0 first.
void ReadLinks(const Entry& entry, T401Config& config) {
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"phy_type", "speed", "phy_types", "phy_type_ext", "speeds",
                       "up_nanoseconds", "pause", "module"});
    // Each item starts from a fresh T401Link, so nothing carries over from the port before it. A
    // missing phy_type, speed or pause keeps that type's default.
    T401Link link;
    link.phyType = static_cast<uint8_t>(item.NumberOr("phy_type", link.phyType, 0xFF));
    link.speed = static_cast<uint8_t>(item.NumberOr("speed", link.speed, 0xFF));
    // These masks fall back to 0 instead of to the link's own values, so a file that wants them
    // must name them.
    link.phyTypes = static_cast<uint32_t>(item.NumberOr("phy_types", 0, UINT32_MAX));
    link.phyTypeExt = static_cast<uint8_t>(item.NumberOr("phy_type_ext", 0, 0xFF));
    link.speeds = static_cast<uint8_t>(item.NumberOr("speeds", 0, 0xFF));
    // The word "never" becomes the kNever marker; any other value is read as a number, with no
    // limit below 64 bits. Without the key the link keeps its default time.
    if (const std::optional<Entry> up = item.Find("up_nanoseconds"))
      link.upNanoseconds = up->IsText() && up->Text() == "never" ? T401Link::kNever : up->Number();
    // The limit admits 0 to 3, two bits' worth.
    link.pause = static_cast<uint8_t>(item.NumberOr("pause", link.pause, 3));
    if (const std::optional<Entry> module = item.Find("module")) {
      const std::vector<Entry> bytes = module->Items();
      // The count must match before the loop runs, because the loop writes into an array of fixed
      // size by the list's own index.
      if (bytes.size() != link.module.size()) module->Fail("expected 3 bytes");
      for (size_t index = 0; index < bytes.size(); ++index)
        link.module[index] = static_cast<uint8_t>(bytes[index].Number(0xFF));
    }
    // Links are appended in file order, and the position in the list is what ties a link to its
    // port.
    config.links.push_back(link);
  }
}

// [{"pin", "port", "mode"}, ...]
void ReadLedPins(const Entry& entry, T401Config& config) {
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"pin", "port", "mode"});
    // The pin has no fallback, whereas a port or mode left out is 0.
    config.ledPins.push_back({.pin = static_cast<uint8_t>(item.Field("pin").Number(0xFF)),
                              .port = static_cast<uint8_t>(item.NumberOr("port", 0, 0xFF)),
                              .mode = static_cast<uint8_t>(item.NumberOr("mode", 0, 0xFF))});
  }
}

// Fills any list member of the config, chosen at compile time by member pointer, so that one body
// serves several rows of the table. The limit follows the element type: 255 for disabled_ports,
// 65535 for read_only_words. Values are added to what the list already holds.
template <typename Value, std::vector<Value> T401Config::*Member>
void ReadList(const Entry& entry, T401Config& config) {
  for (const Entry& item : entry.Items())
    (config.*Member).push_back(static_cast<Value>(item.Number(std::numeric_limits<Value>::max())));
}

// {"version", "build", "image": [16-bit words]}
void ReadProcessorFirmware(const Entry& entry, FhoProcessorFirmware& firmware) {
  // Serves both processors of the PHY firmware; the caller picks which one by the reference it
  // passes.
  entry.ExpectObject({"version", "build", "image"});
  firmware.version = static_cast<uint16_t>(entry.NumberOr("version", firmware.version, 0xFFFF));
  firmware.build = static_cast<uint16_t>(entry.NumberOr("build", firmware.build, 0xFFFF));
  if (const std::optional<Entry> image = entry.Find("image")) {
    // The image has to exist before words can be added to it. It also makes an empty list count as
    // an image of no words, distinct from no image at all.
    firmware.image.emplace();
    for (const Entry& word : image->Items())
      firmware.image->push_back(static_cast<uint16_t>(word.Number(0xFFFF)));
  }
}

// {"sbus": {...}, "serdes": {...}}
void ReadPhyFirmware(const Entry& entry, T401Config& config) {
  // Either processor may be left out and then keeps its defaults.
  entry.ExpectObject({"sbus", "serdes"});
  if (const std::optional<Entry> sbus = entry.Find("sbus"))
    ReadProcessorFirmware(*sbus, config.phyFirmware.sbus);
  if (const std::optional<Entry> serdes = entry.Find("serdes"))
    ReadProcessorFirmware(*serdes, config.phyFirmware.serdes);
}

using T401Setting = machinefile::SettingReader<T401Config>;
// Pairs each setting's name with the function that stores it. The lambdas capture nothing and work
// only through the config they are handed, as the named readers do. A row sees just its own value,
// so rules that span several settings belong in CheckT401Config, which runs on the finished
// config. A new setting needs its row here and a member in T401Config.
constexpr std::array kT401Settings = {
    T401Setting{"device", &machinefile::NumberSetting<&T401Config::device>},
    T401Setting{"subsystem_vendor", &machinefile::NumberSetting<&T401Config::subsystemVendor>},
    T401Setting{"subsystem_device", &machinefile::NumberSetting<&T401Config::subsystemDevice>},
    T401Setting{"revision", &machinefile::NumberSetting<&T401Config::revision>},
    T401Setting{"functions", &machinefile::NumberSetting<&T401Config::functions>},
    T401Setting{"macs",
                [](const Entry& value, T401Config& config) {
                  // The addresses are appended in the order the file gives them.
                  for (const Entry& item : value.Items())
                    config.macs.push_back(machinefile::ReadMac(item));
                }},
    T401Setting{"flash",
                [](const Entry& value, T401Config& config) {
                  value.ExpectObject({"bytes"});
                  // An empty flash object is allowed and keeps the default size.
                  config.flashBytes =
                      static_cast<uint32_t>(value.NumberOr("bytes", config.flashBytes, UINT32_MAX));
                }},
    T401Setting{"flash_exposed", &machinefile::FlagSetting<&T401Config::flashExposed>},
    T401Setting{"nvm",
                [](const Entry& value, T401Config& config) { config.nvm = machinefile::ReadNvm(value); }},
    T401Setting{"bank", &machinefile::NumberSetting<&T401Config::bank>},
    T401Setting{"read_only_words", &ReadList<uint16_t, &T401Config::readOnlyWords>},
    T401Setting{"firmware", &ReadFirmware},
    T401Setting{"capabilities", &ReadCapabilities},
    T401Setting{"links", &ReadLinks},
    T401Setting{"firmware_loopback", &machinefile::NumberSetting<&T401Config::firmwareLoopback>},
    T401Setting{"disabled_ports", &ReadList<uint8_t, &T401Config::disabledPorts>},
    T401Setting{"ari", &machinefile::FlagSetting<&T401Config::ari>},
    T401Setting{"debug_mode", &machinefile::FlagSetting<&T401Config::debugMode>},
    T401Setting{"partitioning_pending",
                &machinefile::FlagSetting<&T401Config::partitioningPending>},
    T401Setting{"led_pins", &ReadLedPins},
    T401Setting{"lldp_frames", &machinefile::NumberSetting<&T401Config::lldpFrames>},
    T401Setting{"sfp", &ReadT401Sfp},
    T401Setting{"phy_id_eeprom", &machinefile::NumberSetting<&T401Config::phyIdEeprom>},
    T401Setting{"phy_flash_device", &machinefile::NumberSetting<&T401Config::phyFlashDevice>},
    T401Setting{"phy_eeprom", &machinefile::FlagSetting<&T401Config::phyEeprom>},
    T401Setting{"mdio_port_num", &machinefile::NumberSetting<&T401Config::mdioPortNum>},
    T401Setting{"mdio_port_mode", &machinefile::NumberSetting<&T401Config::mdioPortMode>},
    T401Setting{"phy_firmware", &ReadPhyFirmware},
    T401Setting{"fec_ability",
                [](const Entry& value, T401Config& config) {
                  // The limit admits 0 to 3.
                  config.fecAbility = static_cast<uint8_t>(value.Number(3));
                }},
    T401Setting{"temperature",
                [](const Entry& value, T401Config& config) {
                  // The limit is lower than the byte needs: 200 would fit the type but is out of
                  // range here.
                  config.phyTemperature = static_cast<uint8_t>(value.Number(180));
                }},
};

// The faults, each acting on the model when it falls due.
// How much longer the restart after an installed firmware image lasts by
// default: beyond the host's 5-second wait for the reset.
constexpr uint64_t kObkRestartBusyNanoseconds = 10'000'000'000;
using T401Action = std::function<void(T401Model& model)>;
using T401Fault = machinefile::FaultReader<T401Action>;

// Only the NVM's checksum broken: the checksum word of the loaded bank, in
// the flash and in the shadow RAM, loses its lowest set bit (programming
// only clears bits), so that it stays broken across resets.
T401Action BreakNvmChecksum(const Entry& fault, const CardDescription&) {
  // The fault takes no fields of its own.
  fault.ExpectFault({});
  // The checksum word is read inside the action, so the fault breaks whatever the shadow RAM holds
  // when it falls due, not what it held at power-up.
  return [](T401Model& model) {
    constexpr uint16_t kChecksumWord = 0x3F;
    std::vector<uint16_t>& ram = model.shadowRam();
    const uint16_t word = ram[kChecksumWord];
    // Zero has no set bit left to clear, so no broken value could be programmed. This shows only
    // when the fault falls due, since the word is not known while the file is read.
    if (word == 0) throw std::invalid_argument("nvm_checksum_broken: the checksum word is 0");
    // Subtracting one flips the lowest set bit and the zeros below it, and the AND drops them:
    // 0xBABA & 0xBAB9 is 0xBAB8.
    const auto broken = static_cast<uint16_t>(word & (word - 1));
    ram[kChecksumWord] = broken;
    // Word numbers double into byte offsets, so in bank 1 the word lies 0x7E bytes past
    // kBankBytes. With no valid bank loaded the write goes to bank 0.
    const uint32_t at = model.loadedBank().value_or(0) * t401::kBankBytes + 2 * kChecksumWord;
    // Low byte first, the order in which T401Model::LoadShadowRam joins the bytes again. The
    // opposite order would give a different word after the next reset.
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(broken),
                                       static_cast<uint8_t>(broken >> 8)};
    model.flash().ProgramNow(at, bytes);
  };
}

// A knob switched on when the fault falls due and, with "hold_nanoseconds",
// off again that long after.
template <void (T401Model::*Knob)(bool)>
T401Action Held(const Entry& fault, const CardDescription&) {
  // The knob is a template argument, so each row of kT401Faults gets its own instance and no knob
  // has to be stored in the action.
  fault.ExpectFault({"hold_nanoseconds"});
  // HeldKnob gets the fault's fields while the file is read, when no model exists yet; model and
  // clock are supplied later by the returned action.
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [](T401Model& model, bool on) { (model.*Knob)(on); });
  // The clock passed is that of the model's own machine, so the hold is measured in simulated
  // time.
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The same for a knob of the board's external PHYs.
template <void (T401Phys::*Knob)(bool)>
T401Action HeldPhys(const Entry& fault, const CardDescription&) {
  // Differs from Held only in the object that owns the knob; a member pointer of another class
  // needs a template of its own.
  fault.ExpectFault({"hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [](T401Model& model, bool on) { (model.phys().*Knob)(on); });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The same for a knob of the interrupt registers.
template <void (T401Interrupts::*Knob)(bool)>
T401Action HeldInterrupts(const Entry& fault, const CardDescription&) {
  // The same field as for Held; without it the fault gives no time for switching off again.
  fault.ExpectFault({"hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [](T401Model& model, bool on) { (model.interrupts().*Knob)(on); });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The same for a knob of the firmware.
template <void (T401Firmware::*Knob)(bool)>
T401Action HeldFirmware(const Entry& fault, const CardDescription&) {
  // The firmware object is reached through the model at the moment of switching, both on and off.
  fault.ExpectFault({"hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [](T401Model& model, bool on) { (model.firmware().*Knob)(on); });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The same for a knob of the copper PHY loopbacks.
template <void (T401Loopbacks::*Knob)(bool)>
T401Action HeldLoopbacks(const Entry& fault, const CardDescription&) {
  // Used for loopback knobs that are plain on and off switches; woro_address_slips takes a count
  // and so has its own reader in the table.
  fault.ExpectFault({"hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [](T401Model& model, bool on) { (model.loopbacks().*Knob)(on); });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The 25G PHYs' SBus: {"stage": "execute" (default) or "interrupt",
// "count" (every one by default), "after" (0 by default)}.
T401Action ReadSbusBusy(const Entry& fault, const CardDescription&) {
  // All three fields are optional, and an empty fault makes every SBus execute find the bus busy
  // from the start.
  fault.ExpectFault({"stage", "count", "after"});
  FhoSbusStage stage = FhoSbusStage::Execute;
  if (const std::optional<Entry> named = fault.Find("stage")) {
    // An unknown stage fails on the entry that holds the text, so that it is not silently taken
    // for the default.
    if (named->Text() == "interrupt")
      stage = FhoSbusStage::Interrupt;
    else if (named->Text() != "execute")
      named->Fail("expected \"execute\" or \"interrupt\"");
  }
  // Both numbers are read while the capture list is evaluated, so a bad count is found with the
  // file and not when the fault falls due.
  return [stage, count = fault.NumberOr("count", FhoPhySbus::kForever, UINT64_MAX),
          after = fault.NumberOr("after", 0, UINT64_MAX)](T401Model& model) {
    model.phys().StickSbusBusy(stage, count, after);
  };
}

// {"module": "sbus" or "serdes"}
T401Action ReadCrcMismatch(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"module"});
  const Entry module = fault.Field("module");
  // Both names are checked first because the choice below takes anything that is not "sbus" for
  // "serdes".
  if (module.Text() != "sbus" && module.Text() != "serdes")
    module.Fail("expected \"sbus\" or \"serdes\"");
  const FhoProcessor processor =
      module.Text() == "sbus" ? FhoProcessor::SbusMaster : FhoProcessor::Serdes;
  // Only ever passes true: this fault has no hold time and does not switch the mismatch off again.
  return [processor](T401Model& model) { model.phys().MismatchPhyCrc(processor, true); };
}

T401Action ReadDelay(const Entry& fault, const CardDescription&) {
  // The opcode goes through the reader shared by the admin queue faults, and the delay has no
  // fallback because a delay fault without a time would say nothing.
  fault.ExpectFault({"opcode", "nanoseconds"});
  return [opcode = adminqueuefaults::ReadOpcode(fault), nanoseconds = fault.Field("nanoseconds").Number()](
             T401Model& model) { model.adminQueueFaults().Delay(opcode, nanoseconds); };
}

T401Action ReadResourceBusy(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  // Here the duration itself is handed to the firmware, which does the holding, instead of a knob
  // turned on and off by HeldKnob. Left out, it is kForever.
  return [hold = fault.NumberOr("hold_nanoseconds", T401Firmware::kForever, UINT64_MAX)](
             T401Model& model) { model.firmware().HoldResource(hold); };
}

T401Action ReadRxControlEagain(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"count"});
  // The action hands over a number of answers, not a time, so how long the fault lasts depends on
  // how often the host asks.
  return [count = adminqueuefaults::ReadCount(fault)](T401Model& model) {
    model.firmware().AnswerRxControlEagain(count);
  };
}

// The RDMA engine's faults name a PF ("function", 0 by default).
uint8_t ReadFunction(const Entry& fault) {
  // The limit admits functions 0 to 3. The readers below call this once while the file is read and
  // keep the number in their actions.
  return static_cast<uint8_t>(fault.NumberOr("function", 0, 3));
}

// An engine knob switched on when the fault falls due (off again after
// "hold_nanoseconds").
template <void (T401Rdma::*Knob)(bool), bool kOn = true>
T401Action HeldEngine(const Entry& fault, const CardDescription&) {
  // Joins a PF number with an optional hold, so the same knob can be held on one function and left
  // alone on another.
  fault.ExpectFault({"function", "hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [function = ReadFunction(fault)](T401Model& model, bool on) {
        (model.rdma(function).*Knob)(on == kOn);
      });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The codes of a failing command: major in the high half.
uint32_t ReadCodes(const Entry& fault) {
  // Major 0x8000 and minor 0x0012 give 0x80000012. The minor's limit of 16 bits keeps it from
  // spilling into the major, and a half left out is 0.
  return static_cast<uint32_t>(fault.NumberOr("major", 0, 0xFFFF) << 16 |
                               fault.NumberOr("minor", 0, 0xFFFF));
}

T401Action ReadDoorbellSize(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "size"});
  // The size is a required value from 0 to 3 and is passed on as given, without conversion to
  // bytes.
  return [function = ReadFunction(fault),
          size = static_cast<uint32_t>(fault.Field("size").Number(3))](T401Model& model) {
    model.rdma(function).SetDoorbellSize(size);
  };
}

T401Action ReadCqpError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "major", "minor"});
  // With neither code given SetError receives 0, so a fault meant to show a particular error must
  // name at least one of them.
  return [function = ReadFunction(fault), codes = ReadCodes(fault)](T401Model& model) {
    model.rdma(function).SetError(codes);
  };
}

T401Action ReadOpcodeError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "opcode", "major", "minor", "count"});
  return [function = ReadFunction(fault),
          opcode = static_cast<uint8_t>(fault.Field("opcode").Number(0x3F)),
          codes = ReadCodes(fault),
          count = static_cast<uint32_t>(fault.NumberOr("count", 0, UINT32_MAX))](T401Model& model) {
    model.rdma(function).FailOpcode(opcode, codes, count);
  };
}

T401Action ReadCqpDelay(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "opcode", "nanoseconds"});
  // The delay applies to one opcode of one function; to slow several opcodes a file needs one
  // fault for each.
  return [function = ReadFunction(fault),
          opcode = static_cast<uint8_t>(fault.Field("opcode").Number(0x3F)),
          nanoseconds = fault.Field("nanoseconds").Number()](T401Model& model) {
    model.rdma(function).DelayOpcode(opcode, nanoseconds);
  };
}

T401Action ReadForeignContext(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "context"});
  // The context may be any 64-bit value, so no limit is given.
  return [function = ReadFunction(fault), context = fault.Field("context").Number()](
             T401Model& model) { model.rdma(function).ForeignCompletionContext(context); };
}

T401Action ReadAsyncEvent(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "source", "id", "ae_id", "wqe_index", "context"});
  // The event is complete before the fault falls due. The limits mirror field widths: 18 bits for
  // the id, 14 for the WQE index, 16 for the event's code and 4 for the source. Any field left out
  // is 0, so a bare fault still posts an event.
  const T401AsyncEvent event{
      .context = fault.NumberOr("context", 0, UINT64_MAX),
      .id = static_cast<uint32_t>(fault.NumberOr("id", 0, 0x3FFFF)),
      .wqeIndex = static_cast<uint16_t>(fault.NumberOr("wqe_index", 0, 0x3FFF)),
      .aeId = static_cast<uint16_t>(fault.NumberOr("ae_id", 0, 0xFFFF)),
      .source = static_cast<uint8_t>(fault.NumberOr("source", 0, 0xF))};
  // The event is held by value, since the local one is gone by the time the action runs.
  return [function = ReadFunction(fault), event](T401Model& model) {
    model.rdma(function).PostAsyncEvent(event);
  };
}

// A QP's nth WQE from the fault's time fails with the codes.
T401Action ReadQpWqeFailure(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "qp", "nth", "major", "minor"});
  // Counting starts at 1, so without "nth" the first WQE after the fault falls due is the one that
  // fails. The QP number is required and limited to 18 bits.
  return [function = ReadFunction(fault),
          qp = static_cast<uint32_t>(fault.Field("qp").Number(0x3FFFF)),
          nth = static_cast<uint32_t>(fault.NumberOr("nth", 1, UINT32_MAX)),
          codes = ReadCodes(fault)](T401Model& model) {
    model.rdma(function).FailQpWqe(qp, nth, codes);
  };
}

T401Action ReadQpStall(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "qp", "hold_nanoseconds"});
  // Unlike HeldEngine this knob needs a QP number besides the on flag, so it is a lambda that
  // carries both numbers into each switch.
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [function = ReadFunction(fault),
              qp = static_cast<uint32_t>(fault.Field("qp").Number(0x3FFFF))](T401Model& model,
                                                                              bool on) {
        model.rdma(function).StallQp(qp, on);
      });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

// The FPM query's answer for an HMC function: the SDs and block sizes the
// fault gives, the defaults for those it leaves out.
T401Action ReadFpmValues(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "hmc_function", "first_sd", "max_sds", "xf_block", "q1_block"});
  // Shortens the reads below. It refers to the fault by reference, which is sound only while this
  // reader runs, so the action must not use it.
  const auto number = [&fault](const char* key, uint32_t fallback, uint64_t most) {
    return static_cast<uint32_t>(fault.NumberOr(key, fallback, most));
  };
  // The limit keeps the number within the HMC functions that Fpm is asked for later.
  const auto hmcFunction = number("hmc_function", 0, t401rdma::kHmcFunctions - 1);
  const uint32_t firstSd = number("first_sd", t401rdma::kDefaultFpm.firstSd, 0x3FFF);
  const uint32_t maxSds = number("max_sds", t401rdma::kDefaultFpm.maxSds, 0x3FFF);
  const uint32_t xfBlock = number("xf_block", t401rdma::kDefaultFpm.xfBlock, UINT32_MAX);
  const uint32_t q1Block = number("q1_block", t401rdma::kDefaultFpm.q1Block, UINT32_MAX);
  // Copies just the numbers used in the body; neither the helper nor the fault entry goes along.
  return [=, function = ReadFunction(fault)](T401Model& model) {
    // A reference, so the assignments change the engine's own values. All four are written,
    // fallbacks included: a second fault that names only max_sds puts first_sd back to its
    // default.
    t401rdma::FpmValues& values = model.rdma(function).Fpm(hmcFunction);
    values.firstSd = firstSd;
    values.maxSds = maxSds;
    values.xfBlock = xfBlock;
    values.q1Block = q1Block;
  };
}

T401Action ReadFpmGrant(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "kind", "count"});
  // The kind is limited to the HMC kinds there are, and neither it nor the count has a fallback. A
  // count of 0 is accepted.
  return [function = ReadFunction(fault),
          kind = static_cast<uint32_t>(fault.Field("kind").Number(t401rdma::kHmcKinds - 1)),
          count = static_cast<uint32_t>(fault.Field("count").Number(UINT32_MAX))](
             T401Model& model) { model.rdma(function).GrantAtMost(kind, count); };
}

// The OS driver's NVM channel: the next requests answer EBUSY; the next
// status requests answer bytes; authentication of modules fails; requests
// of a kind answer an errno.
T401Action ReadDriverBusy(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"requests"});
  // The number of requests is required; there is no form of this fault that lasts forever, though
  // a very large number comes close.
  return [requests = fault.Field("requests").Number()](T401Model& model) {
    model.driverNvm().AnswerBusy(requests);
  };
}

T401Action ReadDriverStatus(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"bytes"});
  // The list is converted in full before the action is made, so a bad byte is found with the file.
  // An empty list is accepted and passed on empty.
  std::vector<uint8_t> bytes;
  for (const Entry& item : fault.Field("bytes").Items())
    bytes.push_back(static_cast<uint8_t>(item.Number(0xFF)));
  // The action owns a copy of the bytes and can therefore run long after this reader has returned.
  return [bytes](T401Model& model) { model.driverNvm().AnswerStatuses(bytes); };
}

T401Action ReadDriverRequestError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"request", "errno", "count"});
  const Entry request = fault.Field("request");
  // The names are kept by T401DriverNvm; the message below repeats them by hand and has to be
  // changed along with them.
  const std::optional<T401DriverNvm::Kind> kind = T401DriverNvm::KindNamed(request.Text());
  // Checked here because the action takes the value out of the optional without a further test.
  if (!kind)
    request.Fail("expected \"read\", \"write\", \"erase\", \"checksum\", \"command\", "
                 "\"status\" or \"writeback\"");
  // The errno is given as a positive number up to 4095 and passed on with that sign.
  const auto error = static_cast<int>(fault.Field("errno").Number(4095));
  // Without a count every request of the kind goes on failing.
  const uint64_t count = fault.NumberOr("count", T401DriverNvm::kForever, UINT64_MAX);
  return [kind = *kind, error, count](T401Model& model) {
    model.driverNvm().FailRequests(kind, error, count);
  };
}

// The firmware's next erases or programs of its NVM work change nothing.
T401Action ReadFlashOperationLost(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"operation", "count"});
  const Entry operation = fault.Field("operation");
  // As with the PHY modules, both words are checked before the choice, which would otherwise take
  // any unknown word for "program".
  if (operation.Text() != "erase" && operation.Text() != "program")
    operation.Fail("expected \"erase\" or \"program\"");
  const T401Firmware::FlashOperation which = operation.Text() == "erase"
                                                 ? T401Firmware::FlashOperation::kErase
                                                 : T401Firmware::FlashOperation::kProgram;
  // The default loses one operation, so the firmware's next try can succeed.
  return [which, count = fault.NumberOr("count", 1, UINT64_MAX)](T401Model& model) {
    model.firmware().LoseFlashOperations(which, count);
  };
}

// "operations": how many more flash operations of the firmware's NVM work
// take place before the slot power goes off.
T401Action ReadFlashPowerLoss(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"operations"});
  // The number is required and handed to the firmware, which does the counting. With 0 no further
  // operation takes place first.
  return [operations = fault.Field("operations").Number()](T401Model& model) {
    model.firmware().LosePowerAfterFlashOperations(operations);
  };
}

// "operations": how many of the firmware's next flash operations find the
// flash busy (without it: every one).
T401Action ReadFlashBusy(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"operations"});
  // A number here lets the flash become free again after that many operations, which suits a test
  // of retries; the default keeps it busy.
  return [operations = fault.NumberOr("operations", T401Firmware::kForever, UINT64_MAX)](
             T401Model& model) { model.firmware().AnswerFlashBusy(operations); };
}

// Pairs each fault's name with its reader. Knobs go through the Held templates, and faults used
// once with a field or two are lambdas in place. Those lambdas state T401Action as their return
// type, since otherwise each would return its own closure type and not the common one.
// ReadT401Fault asks the LAN and I2C readers first, so a name they accept never reaches this
// table.
constexpr std::array
    kT401Faults =
        {
            T401Fault{"aq_never_complete", &adminqueuefaults::ReadNeverComplete<T401Model>},
            T401Fault{"aq_error", &adminqueuefaults::ReadError<T401Model>},
            T401Fault{"aq_delay", &ReadDelay},
            T401Fault{"nvm_resource_busy", &ReadResourceBusy},
            T401Fault{"rx_ctl_eagain", &ReadRxControlEagain},
            T401Fault{"reset_busy", &Held<&T401Model::HoldResetBusy>},
            T401Fault{"pf_reset_stuck", &Held<&T401Model::StickPfReset>},
            T401Fault{"firmware_not_ready", &Held<&T401Model::HoldFirmwareNotReady>},
            T401Fault{"autoload_failed", &Held<&T401Model::FailAutoload>},
            T401Fault{"autoload_skip",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"count"});
                        // One autoload is skipped by default, and the model counts the rest.
                        return [count = fault.NumberOr("count", 1, UINT64_MAX)](T401Model& model) {
                          model.SkipAutoload(count);
                        };
                      }},
            T401Fault{"aq_echo_withheld", &Held<&T401Model::WithholdEcho>},
            T401Fault{"aq_echo_wrong_cookie", &Held<&T401Model::MisstampEcho>},
            T401Fault{"sr_control_never_done", &Held<&T401Model::NeverFinishShadowControl>},
            T401Fault{"firmware_dead", &Held<&T401Model::KillFirmware>},
            T401Fault{"drop_events", &Held<&T401Model::DropEvents>},
            T401Fault{"rdma_off", &HeldEngine<&T401Rdma::SetEnabled, false>},
            T401Fault{"rdma_doorbell_size", &ReadDoorbellSize},
            T401Fault{"cqp_never_up", &HeldEngine<&T401Rdma::NeverUp>},
            T401Fault{"cqp_never_down", &HeldEngine<&T401Rdma::NeverDown>},
            T401Fault{"cqp_error", &ReadCqpError},
            T401Fault{"cqp_stall", &HeldEngine<&T401Rdma::Stall>},
            T401Fault{"cqp_opcode_error", &ReadOpcodeError},
            T401Fault{"cqp_delay", &ReadCqpDelay},
            T401Fault{"ccq_foreign_context", &ReadForeignContext},
            T401Fault{"aeq_event", &ReadAsyncEvent},
            T401Fault{"rdma_fpm", &ReadFpmValues},
            T401Fault{"rdma_fpm_grant", &ReadFpmGrant},
            T401Fault{"rdma_qp_fail_wqe", &ReadQpWqeFailure},
            T401Fault{"rdma_drop_loopback", &HeldEngine<&T401Rdma::DropLoopback>},
            T401Fault{"rdma_qp_stall", &ReadQpStall},
            T401Fault{"serial_grant_refused", &Held<&T401Model::RefuseSerialGrant>},
            T401Fault{"byte_write_stuck", &Held<&T401Model::StickByteWrite>},
            T401Fault{"flash_busy_stuck", &Held<&T401Model::StickFlashBusy>},
            T401Fault{"spi_busy_stuck", &Held<&T401Model::HoldSpiBusy>},
            T401Fault{"spi_transaction_fail",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"count"});
                        // Counts transactions, not time; one by default.
                        return [count = fault.NumberOr("count", 1, UINT64_MAX)](T401Model& model) {
                          model.FailSpiTransactions(count);
                        };
                      }},
            T401Fault{"tools_queue_held", &Held<&T401Model::HoldToolsQueue>},
            T401Fault{"combined_bad_status", &HeldPhys<&T401Phys::AnswerBadStatus>},
            T401Fault{"phy_nvr_busy", &HeldPhys<&T401Phys::StickNvrBusy>},
            T401Fault{"phy_eeprom_busy", &HeldPhys<&T401Phys::StickPhyEepromBusy>},
            T401Fault{"phy_eeprom_fail", &HeldPhys<&T401Phys::FailPhyEeprom>},
            T401Fault{"yorl_busy", &HeldPhys<&T401Phys::StickYorlBusy>},
            T401Fault{"sbus_busy", &ReadSbusBusy},
            T401Fault{"phy_crc_mismatch", &ReadCrcMismatch},
            T401Fault{"phy_fifo_stuck", &HeldPhys<&T401Phys::StickFifo>},
            T401Fault{"counter_reset_stuck", &HeldPhys<&T401Phys::StickCounterReset>},
            T401Fault{"alarm_never", &HeldPhys<&T401Phys::SilenceAlarm>},
            T401Fault{"phy_loopback_refused", &HeldLoopbacks<&T401Loopbacks::RefusePhyLoopback>},
            T401Fault{"woro_address_slips",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"reads"});
                        // The count is limited to 32 bits before the cast, and one read slips by
                        // default.
                        return
                            [reads = static_cast<uint32_t>(fault.NumberOr("reads", 1, UINT32_MAX))](
                                T401Model& model) { model.loopbacks().SlipIndirectAddress(reads); };
                      }},
            T401Fault{"alt_ram_stuck", &Held<&T401Model::StickAlternateRam>},
            T401Fault{"interrupt_not_latched", &HeldInterrupts<&T401Interrupts::StopLatching>},
            T401Fault{"dyn_ctl_stuck", &HeldInterrupts<&T401Interrupts::StickDynCtl>},
            T401Fault{"icr0_not_cleared", &HeldInterrupts<&T401Interrupts::KeepIcr0>},
            T401Fault{"msi_not_delivered", &HeldInterrupts<&T401Interrupts::DropMessages>},
            T401Fault{"commit_keeps_bank", &HeldFirmware<&T401Firmware::KeepBankOnCommit>},
            T401Fault{"commit_unwritten", &HeldFirmware<&T401Firmware::CommitWithoutWriting>},
            T401Fault{"flash_operation_lost", &ReadFlashOperationLost},
            T401Fault{"flash_power_loss", &ReadFlashPowerLoss},
            T401Fault{"firmware_flash_busy", &ReadFlashBusy},
            T401Fault{"mdio_busy", &Held<&T401Model::HoldMdioBusy>},
            T401Fault{"switch_config_refused", &Held<&T401Model::RefuseSwitchConfig>},
            T401Fault{"switch_config_overflow", &Held<&T401Model::OverflowSwitchConfig>},
            T401Fault{"tunnel_refused", &Held<&T401Model::RefuseTunnels>},
            T401Fault{"cloud_filter_refused", &Held<&T401Model::RefuseCloudFilters>},
            T401Fault{"nvm_events_other", &Held<&T401Model::PostOtherNvmEventsFirst>},
            T401Fault{"nvm_update_refused",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"after"});
                        // With the default of 0 no update is let through first.
                        return [after = fault.NumberOr("after", 0, UINT64_MAX)](T401Model& model) {
                          model.firmware().RefuseUpdatesAfter(after);
                        };
                      }},
            T401Fault{"lease_ms",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"milliseconds"});
                        return
                            [milliseconds = fault.Field("milliseconds").Number()](
                                T401Model& model) { model.firmware().ShortenLease(milliseconds); };
                      }},
            T401Fault{"obk_restart_busy",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"hold_nanoseconds"});
                        return
                            [hold = fault.NumberOr("hold_nanoseconds", kObkRestartBusyNanoseconds,
                                                   UINT64_MAX / 2)](T401Model& model) {
                              model.firmware().LengthenImageRestart(hold);
                            };
                      }},
            T401Fault{"driver_busy", &ReadDriverBusy},
            T401Fault{"driver_status", &ReadDriverStatus},
            T401Fault{"driver_auth_fail",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({});
                        // Passes a fixed true; with no fields the fault cannot be given an end.
                        return [](T401Model& model) { model.driverNvm().FailAuthentication(true); };
                      }},
            T401Fault{"driver_request_error", &ReadDriverRequestError},
            T401Fault{"flash_window_refused",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({});
                        // A single call without arguments, so the fault has neither a count nor a
                        // hold.
                        return [](T401Model& model) { model.RefuseFlashWindow(); };
                      }},
            T401Fault{"nvm_checksum_broken", &BreakNvmChecksum},
            T401Fault{"copper_phy_stuck_bits",
                      [](const Entry& fault, const CardDescription&) -> T401Action {
                        fault.ExpectFault({"device", "register", "mask", "levels"});
                        // Device numbers are five bits wide, 0 to 31.
                        const auto device = static_cast<unsigned>(fault.Field("device").Number(31));
                        const auto number =
                            static_cast<uint16_t>(fault.Field("register").Number(UINT16_MAX));
                        const auto mask =
                            static_cast<uint16_t>(fault.Field("mask").Number(UINT16_MAX));
                        // Only the levels may be left out, and they are then 0; device, register
                        // and mask must be named.
                        const auto levels =
                            static_cast<uint16_t>(fault.NumberOr("levels", 0, UINT16_MAX));
                        // Captures the four numbers by value; the model is the only thing it needs
                        // when it runs.
                        return [=](T401Model& model) {
                          model.phys().StickCopperBits(device, number, mask, levels);
                        };
                      }},
};

}  // namespace

// Builds the config apart from the card and stores it last, so a failed read or check leaves the
// card without half-made functions.
void ReadT401Settings(const Entry& settings, CardDescription& card) {
  T401Config config;
  machinefile::ReadSettings(settings, kT401Settings, config);
  // The check knows nothing of machine files and throws a plain invalid_argument; here its text
  // becomes a failure of the settings entry, like the readers' own.
  try {
    CheckT401Config(config);
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  // Runs after the check, which may reject the number of functions, and before the move below,
  // which leaves the config unfit to read. With two functions it adds numbers 0 and 1, in that
  // order.
  for (uint8_t function = 0; function < config.functions; ++function)
    card.functions.push_back(T401Function(config, card.location, function));
  card.settings = std::move(config);
}

// Asks three readers in turn, each only while there is no action yet. An empty action means that
// the name was not found there, whereas a bad field fails inside the reader.
FaultAction ReadT401Fault(const Entry& fault, std::string_view name, const CardDescription& card) {
  T401Action action = ReadT401LanFault(fault, name, card);
  if (!action) action = ReadT401I2cFault(fault, name, card);
  if (!action) action = machinefile::ReadFault(kT401Faults, fault, name, card);
  // An empty result, not a wrapper round an empty action, lets the caller see that no reader knew
  // the name.
  if (!action) return {};
  // Adapts an action on T401Model to one on any Card. The model is fetched when the fault falls
  // due, so nothing here depends on its existing yet.
  return [action = std::move(action)](Card& target) { action(target.model<T401Model>()); };
}

}  // namespace hwxsim
