// The "t601" model in machine files: its settings and its faults.
#include <any>
#include <array>
#include <stdexcept>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/t601.h"
#include "nvmsettings.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// "eeprom" as a chain: "first_section" (word 0), "sections" (the five sizes
// in units of 4 words), "mac", "phys" ([{"kind", "address"}] from port 0).
void ReadChain(const Entry& entry, T601Chain& chain) {
  // Keys left out keep the values already in the chain.
  entry.ExpectObject({"first_section", "sections", "mac", "phys"});
  // The limit keeps bit 7 of word 0 clear, which SwStart would read as a request to double the
  // distance.
  chain.firstSection = static_cast<uint8_t>(entry.NumberOr("first_section", chain.firstSection, 0x7F));
  if (const std::optional<Entry> sections = entry.Find("sections")) {
    const std::vector<Entry> sizes = sections->Items();
    // The sizes come all five or not at all, since each section's start depends on those before
    // it.
    if (sizes.size() != chain.sizes.size()) sections->Fail("expected five section sizes");
    for (size_t index = 0; index < sizes.size(); ++index)
      chain.sizes[index] = static_cast<uint8_t>(sizes[index].Number(0xFF));
  }
  if (const std::optional<Entry> mac = entry.Find("mac")) chain.mac = machinefile::ReadMac(*mac);
  if (const std::optional<Entry> phys = entry.Find("phys")) {
    const std::vector<Entry> ports = phys->Items();
    // Fewer entries than ports are allowed, and a port without one keeps its default.
    if (ports.size() > chain.phys.size()) phys->Fail("the card has two ports");
    for (size_t port = 0; port < ports.size(); ++port) {
      ports[port].ExpectObject({"kind", "address"});
      // An entry without a "kind" gets 4, a clause 45 PHY; the constructor turns kinds above 10
      // into 10.
      chain.phys[port].kind = static_cast<uint8_t>(ports[port].NumberOr("kind", 4, 0xFF));
      chain.phys[port].address = static_cast<uint8_t>(ports[port].NumberOr("address", 0, 31));
    }
  }
}

// "eeprom": a file of words or runs of "words", or a chain description.
void ReadEeprom(const Entry& entry, T601Config& config) {
  // On this path config.eeprom stays empty, which tells the constructor to build the image from
  // the chain.
  if (entry.IsObject()) {
    ReadChain(entry, config.chain);
    return;
  }
  config.eeprom = machinefile::ReadNvm(entry);
  // The constructor has the same limit, but failing here puts the error on this entry instead of
  // the whole settings. An image with no words at all counts as none, and the chain is used.
  if (config.eeprom.size() > T601Model::kEepromWords) entry.Fail("the EEPROM holds 1,024 words");
}

// "flash": {"image": a file of bytes or runs of "bytes"}.
void ReadFlash(const Entry& entry, T601Config& config) {
  entry.ExpectObject({"image"});
  const Entry image = entry.Field("image");
  // Text names a file; anything else is taken as runs of bytes.
  config.flashImage = image.IsText() ? machinefile::ReadBinaryFile(image)
                                     : machinefile::ReadRuns<uint8_t>(image, "bytes", 0xFFFFF);
  // The same 1 MB that FlashConfig gives the part. A smaller image is padded with 0xFF by the
  // constructor.
  if (config.flashImage.size() > 0x100000) image.Fail("the flash holds 1 MB");
}

using T601Setting = machinefile::SettingReader<T601Config>;
constexpr std::array kT601Settings = {
    T601Setting{"device", &machinefile::NumberSetting<&T601Config::device>},
    T601Setting{"eeprom", &ReadEeprom},
    T601Setting{"flash", &ReadFlash},
    T601Setting{"link", &machinefile::FlagSetting<&T601Config::link>},
};

// A knob of the model, switched on when the fault falls due and off again
// after its "hold_nanoseconds".
FaultAction Held(const Entry& fault, std::function<void(T601Model&, bool)> knob) {
  // The knob gets true when the fault starts and false when the hold is over, so each knob passed
  // in must be able to undo itself. The model's clock goes along because the hold runs in
  // simulated time.
  auto held = machinefile::HeldKnob<T601Model>(fault, std::move(knob));
  return [held](Card& card) {
    T601Model& model = card.model<T601Model>();
    held(model, model.machine().clock());
  };
}

// Taking the knob as a template argument makes each instance a plain function whose address fits
// the constexpr table, so a simple on/off fault needs a row and no reader of its own.
template <void (T601Model::*Knob)(bool)>
FaultAction ReadModelKnob(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return Held(fault, [](T601Model& model, bool on) { (model.*Knob)(on); });
}

// The same for knobs that belong to the flash part and not to the model.
template <void (SpiFlash::*Knob)(bool)>
FaultAction ReadFlashKnob(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return Held(fault, [](T601Model& model, bool on) { (model.flash().*Knob)(on); });
}

FaultAction ReadLinkDown(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  const std::optional<Entry> port = fault.Find("port");
  // Without a "port" both ports go down; a given one can be 0 or 1.
  const std::vector<uint8_t> ports =
      port ? std::vector<uint8_t>{static_cast<uint8_t>(port->Number(1))} : std::vector<uint8_t>{0, 1};
  // The ports are captured by value, because the action runs after this function has returned.
  return Held(fault, [ports](T601Model& model, bool on) {
    for (const uint8_t each : ports) model.HoldLinkDown(each, on);
  });
}

// The 10G PHYs' loopback bit keeps "level" (0 by default: the loopback never
// takes).
FaultAction ReadPhyLoopbackStuck(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"level", "hold_nanoseconds"});
  const bool level = fault.NumberOr("level", 0, 1) != 0;
  return Held(fault, [level](T601Model& model, bool on) {
    // Switching off hands over an empty optional, not false: the loopback bit then follows the
    // PHY's register again, as Phy::Loopback shows.
    model.StickPhyLoopback(on ? std::optional<bool>(level) : std::nullopt);
  });
}

// Every control completion carries the "code" as its error.
FaultAction ReadControlCompletionError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"code", "hold_nanoseconds"});
  const auto code = static_cast<uint32_t>(fault.NumberOr("code", 1, 0xFFFFFFFF));
  return Held(fault, [code](T601Model& model, bool on) {
    // Zero is the value for no error, so a "code" of 0 leaves completions as they are.
    model.SetControlCompletionError(on ? code : 0);
  });
}

using T601Fault = machinefile::FaultReader<FaultAction>;
constexpr std::array kT601Faults = {
    T601Fault{"eeprom_busy_stuck", &ReadModelKnob<&T601Model::StickEepromBusy>},
    T601Fault{"eeprom_write_lost", &ReadModelKnob<&T601Model::LoseEepromWrites>},
    T601Fault{"flash_busy_stuck", &ReadModelKnob<&T601Model::StickFlashBusy>},
    T601Fault{"flash_fifo_never_ready", &ReadModelKnob<&T601Model::HoldFlashFifo>},
    T601Fault{"flash_program_fault", &ReadFlashKnob<&SpiFlash::FailPrograms>},
    T601Fault{"flash_erase_fault", &ReadFlashKnob<&SpiFlash::FailErases>},
    T601Fault{"flash_erase_error", &ReadFlashKnob<&SpiFlash::SetEraseError>},
    T601Fault{"phy_no_heartbeat", &ReadModelKnob<&T601Model::StopHeartbeat>},
    T601Fault{"phy_loopback_stuck", &ReadPhyLoopbackStuck},
    T601Fault{"mdio_completion_never", &ReadModelKnob<&T601Model::WithholdMdioCompletion>},
    T601Fault{"link_down", &ReadLinkDown},
    T601Fault{"cqp_never_ready", &ReadModelKnob<&T601Model::HoldCqpNotReady>},
    T601Fault{"control_completion_error", &ReadControlCompletionError},
    T601Fault{"ceq_wrong_queue", &ReadModelKnob<&T601Model::MisnameEvents>},
    T601Fault{"send_completion_without_bit24", &ReadModelKnob<&T601Model::WithholdSendBit>},
};

}  // namespace

void ReadT601Settings(const Entry& settings, CardDescription& card) {
  T601Config config;
  machinefile::ReadSettings(settings, kT601Settings, config);
  try {
    // A trial model, dropped at once. It runs the constructor's own checks, such as a chain that
    // does not fit or an SW section that is too small, while the settings entry is still there to
    // blame.
    T601Model check(config);
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  // Must come before the move below, which leaves config without its contents.
  card.functions = T601Functions(config, card.location);
  card.settings = std::move(config);
}

// The faults of a port's receive side come with the shared port part.
FaultAction ReadT601Fault(const Entry& fault, std::string_view name, const CardDescription& card) {
  // An empty action means the name is not one of the shared port faults, and the lookup goes on in
  // the T601's own table.
  if (PortFaultAction action = ReadPortFault(fault, name, card)) {
    // Without a "port" these faults hit port 0, unlike link_down, which takes both.
    const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, 1));
    return [port, action](Card& target) { action(target.model<T601Model>().endpoint(port)); };
  }
  return machinefile::ReadFault(kT601Faults, fault, name, card);
}

std::unique_ptr<DeviceModel> CreateT601Model(const CardDescription& card) {
  // The cast needs exactly the type ReadT601Settings stored, and throws std::bad_any_cast for any
  // other.
  return std::make_unique<T601Model>(std::any_cast<const T601Config&>(card.settings));
}

}  // namespace hwxsim
