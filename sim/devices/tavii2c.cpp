/*
 * Gives software two ways to a port's I2C devices: a command register that carries out a whole
 * word transfer within the register write, and a parameters register that drives and samples the
 * clock and data lines bit by bit. Each port has its own bus, with an SFP module on it when the
 * configuration names one. The constructor builds the ports, and Define then hooks a port's
 * registers to Command and DriveLines. The stuck and error knobs act on both ways, and the
 * functions at the end read modules and faults from a machine file.
 */
#include "hwxsim/tavii2c.h"

#include <any>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../machinefileentry.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "hwxsim/taviserdes.h"
#include "taviphy.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// The t124's port 0 has the external thermal sensor on its lines.
constexpr std::string_view kThermalSensorGeneration = "t124";

// I2CCMD.
constexpr uint32_t kCommandData = 0xFFFF;
constexpr unsigned kCommandOffsetShift = 16;
// This field spans bits 16 to 24 and the PHY address bits 24 to 26, so bit 24 belongs to both. It
// selects the module's page in a module command and is the lowest address bit in a PHY command.
constexpr uint32_t kCommandOffset = 0x1FF;  // the 9-bit byte offset
// Eight bits only, to keep the PHY address in bit 24 out of the register number.
constexpr uint32_t kCommandRegister = 0xFF;
constexpr unsigned kCommandPhyShift = 24;
constexpr uint32_t kCommandPhy = 0x7;
constexpr uint32_t kCommandRead = 1u << 27;
constexpr uint32_t kCommandReady = 1u << 29;
constexpr uint32_t kCommandError = 1u << 31;
// Bits 0 to 27. Ready and error lie above them, so only the model sets those two.
constexpr uint32_t kCommandWritable = 0x0FFFFFFF;
constexpr uint32_t kDiagnosticsPage = 0x100;  // offsets from here: device 0xA2
constexpr uint8_t kByteOffset = 0xFF;

// I2CPARAMS.
constexpr uint32_t kBitBang = 1u << 8;
constexpr uint32_t kClockOut = 1u << 9;
constexpr uint32_t kDataOut = 1u << 10;
constexpr uint32_t kDataRelease = 1u << 11;
constexpr uint32_t kDataIn = 1u << 12;
constexpr uint32_t kClockHold = 1u << 13;
constexpr uint32_t kClockIn = 1u << 14;

constexpr uint8_t kReadBit = 0x01;
constexpr uint16_t kPhyIdentifier = 2;

// Swaps the low two bytes, 0x1234 becoming 0x3412, and drops the rest, so a whole command word can
// be passed in.
uint16_t Swapped(uint32_t word) {
  return static_cast<uint16_t>((word & 0xFF) << 8 | (word >> 8 & 0xFF));
}

}  // namespace

// The register hooks hold references to a Port. Each is therefore allocated on its own, so that
// its address stays the same while ports_ grows.
struct TaviI2c::Port {
  uint8_t number = 0;
  I2cBus bus;
  std::unique_ptr<SfpModule> module;
  bool clockOut = true;  // the clock level software drives, kept while held
  bool stuck = false;
  bool error = false;
};

// Ports are built even for a generation without this interface, so bus() and module() work there
// too; only Define and the SFP settings depend on present_.
TaviI2c::TaviI2c(TaviModel& model, const TaviGeneration& generation, const TaviConfig& config,
                 uint8_t ports)
    : model_(model), present_(IsTaviServer(generation)) {
  for (uint8_t port = 0; port < ports; ++port) {
    ports_.push_back(std::make_unique<Port>());
    ports_.back()->number = port;
  }
  for (const TaviSfp& sfp : config.sfp) {
    if (!present_)
      throw std::invalid_argument("a " + std::string(generation.name) +
                                  " reaches no SFP module");
    if (sfp.port >= ports)
      throw std::invalid_argument("an SFP module for port " + std::to_string(sfp.port) +
                                  " of a card with " + std::to_string(ports) + " ports");
    Port& port = *ports_[sfp.port];
    // A port takes one module, so a second entry for the same port is refused rather than
    // replacing the first.
    if (port.module)
      throw std::invalid_argument("port " + std::to_string(sfp.port) + " has one SFP module");
    SfpModuleConfig module;
    module.identification[0] = sfp.identifier;
    module.identification[6] = sfp.compliance;
    port.module = std::make_unique<SfpModule>(module);
    port.bus.Attach(*port.module);
  }
  // The sensor joins the same bus as port 0's module, if that port has one.
  if (generation.name == kThermalSensorGeneration) {
    thermalSensor_ = std::make_unique<ThermalSensor>();
    ports_.front()->bus.Attach(*thermalSensor_);
  }
}

// Defined here because destroying the ports needs the complete Port type.
TaviI2c::~TaviI2c() = default;

VirtualClock& TaviI2c::clock() { return model_.machine().clock(); }

// A port number past the card's ports throws std::out_of_range, here and in the other calls that
// use at().
I2cBus& TaviI2c::bus(uint8_t port) { return ports_.at(port)->bus; }

// Null when the port has no module.
SfpModule* TaviI2c::module(uint8_t port) { return ports_.at(port)->module.get(); }

// The hooks keep references to the port and to the registers, so both must outlive the hooks' use.
void TaviI2c::Define(uint8_t number, RegisterFile& registers) {
  if (!present_) return;
  Port& port = *ports_.at(number);
  registers.Define({.offset = kI2cCommand, .writable = kCommandWritable});
  registers.OnWrite(kI2cCommand,
                    [this, &port, &registers](uint64_t, uint32_t, uint32_t written) {
                      Command(port, registers, written);
                    });
  registers.Define({.offset = kI2cParameters, .writable = ~(kDataIn | kClockIn)});
  // The two input bits are sampled from the bus at each read, after the last sample is cleared, so
  // software sees the level on the line and not just what it drove itself.
  registers.OnRead(kI2cParameters, [this, &port, &registers](uint64_t offset) {
    uint32_t value = registers.Peek(offset) & ~(kDataIn | kClockIn);
    if (port.bus.dataLine(clock())) value |= kDataIn;
    if (port.bus.clockLine(clock())) value |= kClockIn;
    registers.Poke(offset, value);
  });
  registers.OnWrite(kI2cParameters, [this, &port, &registers](uint64_t offset, uint32_t, uint32_t) {
    DriveLines(port, registers.Peek(offset));
  });
}

// A command to the port's PHY or to its module; the word read lands in
// the command's data bits.
void TaviI2c::Command(Port& port, RegisterFile& registers, uint32_t command) {
  // Starts as the command without its status bits; a successful read replaces the data bits.
  uint32_t value = command & kCommandWritable;
  // With neither ready nor error set, software polling for the end of the command runs into its
  // own timeout.
  if (port.stuck) {
    registers.Poke(kI2cCommand, value);
    return;
  }
  // PHY address 0 means the module, even on a port whose PHY is on I2C.
  const bool phy = model_.phys().bus(port.number) == TaviPhyBus::kI2c &&
                   (command >> kCommandPhyShift & kCommandPhy) != 0;
  // The error knob is tested first, so a command that is made to fail reaches neither the PHY nor
  // the module.
  const bool done = !port.error && (phy ? PhyCommand(port.number, command, value)
                                        : ModuleCommand(port, command, value));
  // A failed command is ready as well: error tells how it ended, not that it is still running.
  registers.Poke(kI2cCommand, value | kCommandReady | (done ? 0 : kCommandError));
}

// One word to or from the module: the byte offset written, then (a read) a
// repeated start and two bytes read, or (a write) the two bytes after the
// offset. A byte the module does not acknowledge fails the command.
bool TaviI2c::ModuleCommand(Port& port, uint32_t command, uint32_t& value) {
  // For command 0x09600000 the offset is 0x160, so the diagnostics device is addressed and its
  // byte offset is 0x60; bit 27 makes it a read.
  const uint32_t offset = command >> kCommandOffsetShift & kCommandOffset;
  const uint8_t device = offset >= kDiagnosticsPage ? SfpModule::kDiagnosticsAddress
                                                    : SfpModule::kIdentificationAddress;
  SfpModule* module = port.module.get();
  // The order is that of the wire, address before offset, and the first refusal ends the transfer.
  // A port without a module fails the same way.
  if (module == nullptr || !module->Address(device) ||
      !module->Receive(static_cast<uint8_t>(offset & kByteOffset)))
    return false;
  // The low byte goes first, as in a read, so a word written and read back keeps its byte order.
  if ((command & kCommandRead) == 0)
    return module->Receive(static_cast<uint8_t>(command)) &&
           module->Receive(static_cast<uint8_t>(command >> 8));
  if (!module->Address(device | kReadBit)) return false;
  const uint8_t first = module->Transmit();
  const uint8_t second = module->Transmit();
  // The first byte lands in the low half: 0x03 then 0x04 gives 0x0403.
  value = (value & ~kCommandData) | first | uint32_t{second} << 8;
  return true;
}

// One register of the PHY at the command's address, its high byte first on
// the wire; nobody answers where no PHY is.
bool TaviI2c::PhyCommand(uint8_t port, uint32_t command, uint32_t& value) {
  TaviPhys& phys = model_.phys();
  const auto address = static_cast<uint8_t>(command >> kCommandPhyShift & kCommandPhy);
  const auto number = static_cast<uint16_t>(command >> kCommandOffsetShift & kCommandRegister);
  // Whether a PHY is there is settled by its identifier register before the wanted one is touched.
  // A write has no other sign of failure, since nothing is taken from phys.Write.
  if (phys.Read(port, TaviPhyBus::kI2c, address, kPhyIdentifier) == TaviPhys::kNobody)
    return false;
  if ((command & kCommandRead) == 0) {
    phys.Write(port, TaviPhyBus::kI2c, address, number, Swapped(command));
    return true;
  }
  // The data bits hold the first wire byte low while the PHY sends its high byte first, so a
  // register value of 0x1140 shows as 0x4011. Writes are swapped likewise.
  value = (value & ~kCommandData) | Swapped(phys.Read(port, TaviPhyBus::kI2c, address, number));
  return true;
}

// Outside bit-bang mode both lines are let go high. In it, 0x900 (bit-bang and data release) pulls
// the clock low and leaves data high.
void TaviI2c::DriveLines(Port& port, uint32_t parameters) {
  const bool bitBang = (parameters & kBitBang) != 0;
  // While clock hold is set the last level stays, whatever the clock-out bit says.
  if (bitBang && (parameters & kClockHold) == 0) port.clockOut = (parameters & kClockOut) != 0;
  const bool clockLine = !bitBang || port.clockOut;
  // Data is driven low only in bit-bang mode with both the release and the data-out bits clear.
  const bool dataLine = !bitBang || (parameters & kDataRelease) != 0 || (parameters & kDataOut) != 0;
  port.bus.Drive(0, clockLine, dataLine, clock());
}

// Covers both ways in: the flag keeps commands from becoming ready, and the held data line shows
// in the parameters register.
void TaviI2c::SetStuck(uint8_t port, bool stuck) {
  Port& target = *ports_.at(port);
  target.stuck = stuck;
  target.bus.HoldDataLow(stuck, clock());
}

// The flag fails register commands, while the module and the sensor are silenced for software that
// drives the lines itself. Clearing the knob lifts the module's limit again.
void TaviI2c::SetError(uint8_t port, bool error) {
  Port& target = *ports_.at(port);
  target.error = error;
  if (target.module)
    target.module->StopAcknowledgingAfter(error ? std::optional<uint64_t>(0) : std::nullopt);
  if (port == 0 && thermalSensor_) thermalSensor_->Silence(error);
}

// Only the range of a byte is checked here. Whether the card has the port, and whether it is named
// twice, is settled in the TaviI2c constructor, where the port count is known.
void ReadTaviSfp(const Entry& entry, TaviConfig& config) {
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"port", "identifier", "compliance"});
    TaviSfp sfp;
    sfp.port = static_cast<uint8_t>(item.Field("port").Number(UINT8_MAX));
    sfp.identifier = static_cast<uint8_t>(item.NumberOr("identifier", sfp.identifier, UINT8_MAX));
    sfp.compliance = static_cast<uint8_t>(item.NumberOr("compliance", sfp.compliance, UINT8_MAX));
    config.sfp.push_back(sfp);
  }
}

namespace {

using I2cKnob = void (TaviI2c::*)(uint8_t, bool);

// Taking the knob as a template argument makes each instance a plain function whose address fits
// in the table below.
template <I2cKnob Knob>
FaultAction ReadI2cKnob(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  // The settings were read and checked before the faults.
  const TaviGeneration& generation =
      *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
  if (!IsTaviServer(generation)) fault.Fail("a " + std::string(generation.name) + " has no I2C");
  // The card's functions stand for its ports, so the highest port allowed is one less than their
  // number; port 0 is the default.
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
  const auto knob = machinefile::HeldKnob<TaviI2c>(
      fault, [port](TaviI2c& i2c, bool on) { (i2c.*Knob)(port, on); });
  // The fault is parsed once, and the action keeps a copy of the knob to apply to the card it is
  // given later.
  return [knob](Card& card) {
    TaviModel& model = card.model<TaviModel>();
    knob(model.i2c(), model.machine().clock());
  };
}

using I2cFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kI2cFaults = {
    I2cFault{"i2c_stuck", &ReadI2cKnob<&TaviI2c::SetStuck>},
    I2cFault{"i2c_error", &ReadI2cKnob<&TaviI2c::SetError>},
};

}  // namespace

FaultAction ReadTaviI2cFault(const Entry& fault, std::string_view name,
                             const CardDescription& card) {
  return machinefile::ReadFault(kI2cFaults, fault, name, card);
}

}  // namespace hwxsim
