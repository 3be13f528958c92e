/*
 * Emulates the card's I2C ports and its sideband access as registers that the host reads and
 * writes. Serve ties a port's command register to CommandWritten, which clocks the whole transfer
 * over that port's bus at once and leaves a clock event to publish the result later. Devices hang
 * on a bus through a Gate, so a fault can silence one address without touching the device.
 * Sideband accesses move their data at once too, and only their busy time is judged against the
 * clock. The functions at the end turn machine-file entries into module settings and timed fault
 * knobs.
 */
#include "hwxsim/t401i2c.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint32_t kData = 0xFFFF;
constexpr unsigned kOffsetShift = 16;
constexpr unsigned kDeviceShift = 24;
constexpr uint32_t kDeviceBits = 0x7;
constexpr uint32_t kStatusBits = 0xF0000000;
constexpr uint8_t kDeviceBase = 0xA0;
constexpr uint8_t kReadBit = 0x01;

constexpr uint32_t kSidebandRegister = 0xFFFF;
constexpr unsigned kSidebandPortShift = 16;
constexpr unsigned kSidebandTargetShift = 28;
constexpr uint32_t kSidebandTargetBits = 0x7;
// Keeps the busy and error bits out of the stored command; SidebandCommand works them out afresh
// on each read.
constexpr uint32_t kSidebandWritable = ~(kSidebandBusy | kSidebandErrors);

// One master's side of a transfer on a bus: every line change goes through
// the bus at once, and the bits are counted for the transfer's time.
class Wire {
 public:
  Wire(I2cBus& bus, VirtualClock& clock) : bus_(bus), clock_(clock) {}

  // A start (or a repeated one): data falls while the clock is high.
  void Start() {
    // Data is raised while the clock is still low, because a rise with the clock high would be a
    // stop. That is what lets a start follow a byte without a stop between them.
    Drive(false, true);
    Drive(true, true);
    Drive(true, false);
    Drive(false, false);
    ++bits_;
  }
  void Stop() {
    // Data goes low under a low clock first, so that its rise in the last step, with the clock
    // high, is the edge that marks a stop.
    Drive(false, false);
    Drive(true, false);
    Drive(true, true);
    ++bits_;
  }
  // A byte sent; true when it was acknowledged.
  bool Send(uint8_t byte) {
    // The highest bit goes first: 0xA0 is sent as 1, 0, 1, 0, 0, 0, 0, 0. The ninth clock then
    // releases the data line, and a device acknowledges by pulling it low, hence the negation.
    for (int bit = 7; bit >= 0; --bit) Bit((byte >> bit & 1) != 0);
    return !Bit(true);
  }
  // A byte read, acknowledged when more are wanted.
  uint8_t Take(bool acknowledge) {
    uint8_t byte = 0;
    // The master leaves data high for all eight clocks so that the device alone sets the level.
    for (int bit = 0; bit < 8; ++bit) byte = static_cast<uint8_t>(byte << 1 | (Bit(true) ? 1 : 0));
    Bit(!acknowledge);
    return byte;
  }
  unsigned bits() const { return bits_; }

 private:
  void Drive(bool clock, bool data) { bus_.Drive(kI2cCommandMaster, clock, data, clock_); }
  // One clock pulse with the data line as given; the level read while the
  // clock is high.
  bool Bit(bool data) {
    // Data changes only while the clock is low; a change under a high clock would be a start or a
    // stop.
    Drive(false, data);
    Drive(true, data);
    const bool level = bus_.dataLine(clock_);
    Drive(false, data);
    ++bits_;
    return level;
  }

  I2cBus& bus_;
  VirtualClock& clock_;
  // A start or stop counts as one bit and a byte as nine, with its acknowledge. A full read is
  // 1+9+9+1+9+9+9+1 = 48 bits, a full write 38, and a transfer refused at the device byte 11.
  unsigned bits_ = 0;
};

}  // namespace

struct T401I2c::Port {
  I2cBus bus{2};
  uint32_t parameters = 0;
  uint32_t command = 0;
  // Set only while a completion is pending. The event clears it when it runs, so a later command
  // or reset does not cancel a spent event.
  std::optional<VirtualClock::EventId> transfer;
  std::set<uint8_t> muted;
};

// A device as its port's bus sees it: silent at its addresses while muted.
class T401I2c::Gate : public I2cDevice {
 public:
  Gate(I2cDevice& device, const std::set<uint8_t>& muted) : device_(device), muted_(muted) {}
  bool Address(uint8_t address) override {
    // The read bit is stripped before the lookup, so muting 0xA0 also covers 0xA1. The device is
    // not even asked about a muted address.
    return muted_.count(address & ~kReadBit) == 0 && device_.Address(address);
  }
  bool Receive(uint8_t byte) override { return device_.Receive(byte); }
  uint8_t Transmit() override { return device_.Transmit(); }
  uint64_t StretchNanoseconds() const override { return device_.StretchNanoseconds(); }

 private:
  I2cDevice& device_;
  const std::set<uint8_t>& muted_;
};

T401I2c::T401I2c(T401Model& model, const T401Config& config)
    : model_(model), secondChip_(SecondChip(config.device)) {
  // The ports must exist before the first Attach, which dereferences them.
  for (std::unique_ptr<Port>& port : ports_) port = std::make_unique<Port>();
  for (const T401Sfp& sfp : config.sfp) {
    SfpModuleConfig module;
    module.identification[0] = sfp.identifier;
    module.identification[3] = sfp.compliance;
    // The gate made by Attach keeps a reference to this module, so the constructor relies on the
    // rule CheckT401I2c enforces: at most one module for a port.
    sfps_[sfp.port] = std::make_unique<SfpModule>(module);
    Attach(sfp.port, *sfps_[sfp.port]);
  }
  if (config.phyIdEeprom != 0) {
    phyIdEeprom_ = std::make_unique<I2cEeprom>(kPhyIdEepromAddress, kPhyIdEepromBytes);
    Attach(config.phyIdEeprom, *phyIdEeprom_);
  }
}

void CheckT401I2c(const T401Config& config) {
  std::set<uint8_t> ports;
  for (const T401Sfp& sfp : config.sfp) {
    if (sfp.port >= kI2cPorts)
      throw std::invalid_argument("an SFP module on port " + std::to_string(sfp.port));
    if (!ports.insert(sfp.port).second)
      throw std::invalid_argument("port " + std::to_string(sfp.port) + " has one SFP module");
  }
  // Zero stands for no EEPROM, so the chip and port rules apply only when one is asked for.
  if (config.phyIdEeprom == 0) return;
  if (!SecondChip(config.device))
    throw std::invalid_argument("the first chip has no PHY-ID EEPROM");
  if (config.phyIdEeprom != 1 && config.phyIdEeprom != 3)
    throw std::invalid_argument("a PHY-ID EEPROM on port " + std::to_string(config.phyIdEeprom) +
                                " (1 or 3)");
}

T401I2c::~T401I2c() = default;

I2cBus& T401I2c::bus(uint8_t port) { return ports_.at(port)->bus; }

void T401I2c::Attach(uint8_t port, I2cDevice& device) {
  Port& target = *ports_.at(port);
  // Holding gates by pointer keeps their addresses fixed as the vector grows. Each refers to its
  // port's own muted set, so a later MuteDevice takes effect without attaching again.
  gates_.push_back(std::make_unique<Gate>(device, target.muted));
  target.bus.Attach(*gates_.back());
}

SfpModule* T401I2c::sfp(uint8_t port) { return sfps_.at(port).get(); }

void T401I2c::MuteDevice(uint8_t port, uint8_t address, bool muted) {
  std::set<uint8_t>& addresses = ports_.at(port)->muted;
  if (muted) {
    addresses.insert(address & ~kReadBit);
  } else {
    addresses.erase(address & ~kReadBit);
  }
}

void T401I2c::Serve(RegisterFile& registers) {
  const auto shared = [&registers](uint64_t offset, uint32_t& value) {
    registers.Define({.offset = offset});
    // The value lives in the port and is copied into the register file just before a read, so all
    // register files served here show the same state.
    registers.OnRead(offset, [&registers, &value](uint64_t at) { registers.Poke(at, value); });
    registers.OnWrite(offset, [&value](uint64_t, uint32_t, uint32_t written) { value = written; });
  };
  for (uint8_t number = 0; number < kI2cPorts; ++number) {
    Port& port = *ports_[number];
    shared(kI2cParameters + 4 * number, port.parameters);
    // The status bits are the controller's: a write starts a command and
    // leaves them clear until it is done, whatever the host wrote there.
    const uint64_t command = kI2cCommand + 4 * number;
    registers.Define({.offset = command});
    registers.OnRead(command, [&registers, &port](uint64_t at) { registers.Poke(at, port.command); });
    registers.OnWrite(command, [this, &port](uint64_t, uint32_t, uint32_t written) {
      CommandWritten(port, written);
    });
  }
  registers.Define({.offset = kI2cFlush, .writable = 0});
  if (secondChip_) ServeSideband(registers);
}

void T401I2c::Reset() {
  for (std::unique_ptr<Port>& port : ports_) {
    // Without the cancel, a transfer begun before the reset would later write its result over the
    // cleared command. Muted addresses, fault knobs and stored sideband registers are left as they
    // are.
    if (port->transfer) model_.machine().clock().Cancel(*port->transfer);
    port->transfer.reset();
    port->parameters = port->command = 0;
  }
  sidebandCommand_ = sidebandData_ = 0;
  sidebandBusyUntil_ = 0;
}

// The transfer runs on the bus at once; the register reads done (with the
// word read and the error bit) once its bus time has passed.
void T401I2c::CommandWritten(Port& port, uint32_t command) {
  VirtualClock& clock = model_.machine().clock();
  // A new command drops the completion of an unfinished one, but the earlier bytes have already
  // gone over the bus.
  if (port.transfer) clock.Cancel(*port.transfer);
  port.transfer.reset();
  // The three device bits choose an even address: 0 gives 0xA0, 3 gives 0xA6.
  const auto device =
      static_cast<uint8_t>(kDeviceBase | (command >> kDeviceShift & kDeviceBits) << 1);
  const auto offset = static_cast<uint8_t>(command >> kOffsetShift);
  const bool read = (command & kI2cRead) != 0;
  Wire wire(port.bus, clock);
  wire.Start();
  // The first byte without an acknowledge ends the sending, yet the stop below still goes out and
  // the bits so far still set the duration.
  bool acknowledged = wire.Send(device) && wire.Send(offset);
  // A write, or a read that fails, reports the host's own low 16 bits back.
  uint32_t data = command & kData;
  if (acknowledged && read) {
    wire.Start();
    acknowledged = wire.Send(device | kReadBit);
    if (acknowledged) {
      // The low byte arrives first: 0x34 then 0x12 gives 0x1234. It is taken in its own statement
      // because the operands of | have no fixed order of evaluation.
      const uint8_t low = wire.Take(true);
      data = low | uint32_t{wire.Take(false)} << 8;
    }
  } else if (acknowledged) {
    acknowledged =
        wire.Send(static_cast<uint8_t>(command)) && wire.Send(static_cast<uint8_t>(command >> 8));
  }
  wire.Stop();
  port.command = command & ~kStatusBits;
  // The devices have already seen the transfer; only its completion is withheld, and turning the
  // knob off later does not finish this command.
  if (neverDone_) return;
  const uint32_t result =
      (command & ~(kStatusBits | kData)) | data | kI2cDone | (acknowledged ? 0 : kI2cError);
  port.transfer = clock.ScheduleAfter(wire.bits() * kI2cBitNanoseconds, [&port, result] {
    port.command = result;
    port.transfer.reset();
  });
}

uint32_t& T401I2c::sideband(uint8_t target, uint8_t port, uint16_t number) {
  // Only the lowest bit of the port counts. Target 2, port 1, number 0x10 gives the key
  // 0x20010010.
  return sideband_[uint32_t{target} << kSidebandTargetShift |
                   uint32_t{port & 1u} << kSidebandPortShift | number];
}

// The command as it reads: busy while an access runs (or held), the error
// bits after a failed one.
uint32_t T401I2c::SidebandCommand() const {
  // The access is over at exactly sidebandBusyUntil_. The error bits follow the knob as it stands
  // at the read.
  if (sidebandHeld_ || model_.machine().clock().Now() < sidebandBusyUntil_)
    return sidebandCommand_ | kSidebandBusy;
  return sidebandCommand_ | (sidebandFails_ ? kSidebandErrors : 0);
}

void T401I2c::ServeSideband(RegisterFile& registers) {
  const auto named = [this]() -> uint32_t& {
    return sideband(
        static_cast<uint8_t>(sidebandCommand_ >> kSidebandTargetShift & kSidebandTargetBits),
        static_cast<uint8_t>(sidebandCommand_ >> kSidebandPortShift),
        static_cast<uint16_t>(sidebandCommand_ & kSidebandRegister));
  };
  const auto access = [this] {
    // The busy time starts even for an access that fails; the return value says whether data may
    // move.
    sidebandBusyUntil_ = model_.machine().clock().Now() + kSidebandNanoseconds;
    return !sidebandHeld_ && !sidebandFails_;
  };
  registers.Define({.offset = kSidebandCommand});
  registers.OnRead(kSidebandCommand,
                   [this, &registers](uint64_t at) { registers.Poke(at, SidebandCommand()); });
  registers.OnWrite(kSidebandCommand, [this, named, access](uint64_t, uint32_t, uint32_t written) {
    sidebandCommand_ = written & kSidebandWritable;
    // Writing the command also fetches the register it names. To write a register, the host names
    // it here first and then writes the data register. A failed access leaves the earlier data in
    // place.
    if (access()) sidebandData_ = named();
  });
  registers.Define({.offset = kSidebandData});
  registers.OnRead(kSidebandData,
                   [this, &registers](uint64_t at) { registers.Poke(at, sidebandData_); });
  registers.OnWrite(kSidebandData, [this, named, access](uint64_t, uint32_t, uint32_t written) {
    sidebandData_ = written;
    if (access()) named() = written;
  });
}

void ReadT401Sfp(const machinefile::Entry& entry, T401Config& config) {
  for (const machinefile::Entry& item : entry.Items()) {
    item.ExpectObject({"port", "identifier", "compliance"});
    T401Sfp sfp;
    sfp.port = static_cast<uint8_t>(item.Field("port").Number(kI2cPorts - 1));
    sfp.identifier = static_cast<uint8_t>(item.NumberOr("identifier", sfp.identifier, 0xFF));
    sfp.compliance = static_cast<uint8_t>(item.NumberOr("compliance", sfp.compliance, 0xFF));
    // Entries are only collected here; a second one for the same port is turned down by
    // CheckT401I2c.
    config.sfp.push_back(sfp);
  }
}

namespace {

using machinefile::Entry;
using T401Action = std::function<void(T401Model& model)>;

// A knob of the card's I2C side, on when the fault falls due and, with
// "hold_nanoseconds", off again that long after.
T401Action Held(const Entry& fault, std::function<void(T401I2c&, bool)> knob) {
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [knob = std::move(knob)](T401Model& model, bool on) { knob(model.i2c(), on); });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

template <void (T401I2c::*Knob)(bool)>
T401Action ReadKnob(const Entry& fault, const CardDescription&) {
  // With the knob as a template argument, each instance is a plain function whose address fits the
  // fault table.
  fault.ExpectFault({"hold_nanoseconds"});
  return Held(fault, [](T401I2c& i2c, bool on) { (i2c.*Knob)(on); });
}

T401Action ReadNoAcknowledge(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "address", "hold_nanoseconds"});
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, kI2cPorts - 1));
  const auto address = static_cast<uint8_t>(fault.Field("address").Number(0xFF));
  // The address is in its eight-bit form, and MuteDevice ignores the read bit.
  return Held(fault, [port, address](T401I2c& i2c, bool on) { i2c.MuteDevice(port, address, on); });
}

using I2cFault = machinefile::FaultReader<T401Action>;
constexpr std::array kI2cFaults = {
    I2cFault{"i2c_no_ack", &ReadNoAcknowledge},
    I2cFault{"i2c_never_done", &ReadKnob<&T401I2c::NeverDone>},
    I2cFault{"sideband_busy", &ReadKnob<&T401I2c::HoldSidebandBusy>},
    I2cFault{"sideband_error", &ReadKnob<&T401I2c::FailSideband>},
};

}  // namespace

std::function<void(T401Model& model)> ReadT401I2cFault(const Entry& fault, std::string_view name,
                                                       const CardDescription& card) {
  return machinefile::ReadFault(kI2cFaults, fault, name, card);
}

}  // namespace hwxsim
