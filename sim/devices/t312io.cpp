// The T312's MDIO, I2C and SDP pins, and its flash lines and window.
#include <array>
#include <optional>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"
#include "t312datapath.h"
#include "t312roles.h"

namespace hwxsim {
namespace {

using namespace t312;

// MDIO command operations (bits 26-27) by frame kind.
constexpr std::array<std::optional<MdioBus::Operation>, 4> kClause45Operations = {
    MdioBus::Operation::Address, MdioBus::Operation::Write, std::nullopt, MdioBus::Operation::Read};
// Clause 22 uses its own operation codes. The codes not named here, 0 and 3, start no frame, yet
// the command still completes.
constexpr uint32_t kClause22Write = 1;
constexpr uint32_t kClause22Read = 2;

// Where a generation has its I2C control register and its bits: the lines'
// levels, the port's outputs and (T315 group) the output releases; a line
// is high while its output or its release bit is set.
struct I2cLayout {
  uint64_t offset;
  uint32_t clockIn;
  uint32_t clockOut;
  uint32_t dataIn;
  uint32_t dataOut;
  uint32_t clockRelease;
  uint32_t dataRelease;
  uint32_t writable;
};
// The zero release masks drop out of the ORs in WriteI2c and of the reset value, so on this layout
// the output bits alone set the lines.
constexpr I2cLayout kT312I2c{kI2cControl,
                             kI2cClockIn,
                             kI2cClockOut,
                             kI2cDataIn,
                             kI2cDataOut,
                             0,
                             0,
                             kI2cClockOut | kI2cDataOut};
// The writable mask 0x2F00 takes in both outputs (0x200, 0x400) and both releases (0x800, 0x2000)
// but neither level bit (0x1000, 0x4000), so a driver's write can't fake a line level.
constexpr I2cLayout kT315I2c{kT315I2cControl, 0x4000, 0x200, 0x1000, 0x400, 0x2000, 0x800, 0x2F00};

const I2cLayout& I2cLayoutOf(T312Generation generation) {
  return generation == T312Generation::kT315 ? kT315I2c : kT312I2c;
}

}  // namespace

// Sets up one port's pin registers and ties them to the models behind them. Inputs are refreshed
// by the read hooks just before the driver sees them; outputs take effect in the write hooks,
// which look at the value already stored. The hooks keep a reference to the port's register file,
// so it must stay in place as long as they can run.
void T312Model::DefineIoRegisters(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const I2cLayout& i2c = I2cLayoutOf(generation_);
  const RegisterSpec specs[] = {
      {.offset = kSdp},
      {.offset = i2c.offset,
       .reset = i2c.clockOut | i2c.dataOut | i2c.clockRelease | i2c.dataRelease,
       .writable = i2c.writable},
      {.offset = kMdioCommand},
      {.offset = kMdioData},
      {.offset = kFla,
       .reset = kFlaChipSelect,
       .writable = kFlaClock | kFlaChipSelect | kFlaDataIn | kFlaRequest},
  };
  for (const RegisterSpec& spec : specs) registers.Define(spec);
  registers.OnRead(kSdp, [this, port](uint64_t) { ReadSdp(port); });
  registers.OnWrite(kSdp, [this, port, &registers](uint64_t, uint32_t, uint32_t) {
    // Clearing the request bit gives up the shared module bus, but only if this port holds it;
    // another port's hold is left alone. The next grant is made in ReadSdp.
    if (i2cHolder_ == port && (registers.Peek(kSdp) & kSdpI2cRequest) == 0) i2cHolder_.reset();
    DriveBypass(port);
  });
  registers.OnRead(i2c.offset, [this, port](uint64_t) { ReadI2c(port); });
  registers.OnWrite(i2c.offset, [this, port](uint64_t, uint32_t, uint32_t) { WriteI2c(port); });
  registers.OnWrite(kMdioCommand, [this, port](uint64_t, uint32_t, uint32_t) { WriteMdio(port); });
  registers.OnRead(kFla, [this, port](uint64_t) { ReadFla(port); });
  registers.OnWrite(kFla, [this, port](uint64_t, uint32_t, uint32_t) { WriteFla(port); });
}

// Null stands for both a cage number out of range and an empty cage, so callers need one check.
SfpModule* T312Model::module(uint8_t cage) {
  if (cage >= cages_.size() || !cages_[cage]->module) return nullptr;
  return &*cages_[cage]->module;
}

// Runs a whole MDIO frame inside the register write: decode the command, do the frame, store the
// answer, clear the busy bit. A driver that polls for completion then finds it done at its first
// look.
void T312Model::WriteMdio(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  MdioBus& mdio = ports_[port].mdio;
  VirtualClock& time = machine().clock();
  const uint32_t command = registers.Peek(kMdioCommand);
  // A command without the busy bit starts nothing. With the bus stuck, the busy bit stays set and
  // the driver's poll runs out.
  if ((command & kMdioBusy) == 0 || mdioStuck_) return;
  const auto address = static_cast<uint8_t>(command >> kMdioAddressShift & 0x1F);
  const unsigned field = command >> kMdioDeviceShift & 0x1F;  // device, or clause-22 register
  const uint32_t operation = command >> kMdioOperationShift & 3;
  const auto written = static_cast<uint16_t>(registers.Peek(kMdioData));
  std::optional<uint16_t> read;
  if ((command & kMdioClause22) != 0) {
    const auto number = static_cast<uint16_t>(field);
    if (operation == kClause22Write) mdio.Clause22(address, number, true, written, time);
    if (operation == kClause22Read) read = mdio.Clause22(address, number, false, 0, time);
  } else if (const std::optional<MdioBus::Operation> frame = kClause45Operations[operation]) {
    // An address frame carries the register number in the low 16 bits of the command itself; the
    // other frames take their data from the data register.
    const uint16_t data =
        *frame == MdioBus::Operation::Address ? static_cast<uint16_t>(command) : written;
    const uint16_t answer = mdio.Clause45(address, field, *frame, data, time);
    if (*frame == MdioBus::Operation::Read) read = answer;
  }
  // The answer goes into the read half, and the low half keeps the data the driver last wrote.
  if (read) registers.Poke(kMdioData, uint32_t{*read} << kMdioReadDataShift | written);
  registers.Poke(kMdioCommand, command & ~kMdioBusy);
  // Reads can't change the PHY's loopback bit here, so the link work below is left to the other
  // operations.
  if (read) return;
  RefuseLoopbackBits(port);  // the PHY loopback is a PHY register bit
  UpdateLinks(port);
}

// With a shared cage every port ends up at cage 0; otherwise the port number picks the cage.
T312Model::Cage& T312Model::CageOf(uint8_t port) {
  return *cages_[RoleOf(config_).cage == CageKind::kShared ? 0 : port];
}

// Ports on a shared cage drive the same bus, so each needs its own master number to keep its line
// levels apart from the others'. A port with its own cage is master 0 there.
unsigned T312Model::MasterOf(uint8_t port) const {
  return RoleOf(config_).cage == CageKind::kShared ? port : 0;
}

void T312Model::ReadI2c(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const I2cLayout& i2c = I2cLayoutOf(generation_);
  I2cBus& bus = CageOf(port).bus;
  VirtualClock& time = machine().clock();
  // Drop the old levels first, or a line that has since gone low would still read high.
  uint32_t value = registers.Peek(i2c.offset) & ~(i2c.clockIn | i2c.dataIn);
  if (bus.clockLine(time)) value |= i2c.clockIn;
  if (bus.dataLine(time)) value |= i2c.dataIn;
  registers.Poke(i2c.offset, value);
}

// Hands the bus the state of both lines at once. On the T315, for example, 0x2000 has the clock's
// release bit set and no data bit, so the clock is let high and data is pulled low.
void T312Model::WriteI2c(uint8_t port) {
  const I2cLayout& i2c = I2cLayoutOf(generation_);
  const uint32_t value = ports_[port].registers.Peek(i2c.offset);
  CageOf(port).bus.Drive(MasterOf(port), (value & (i2c.clockOut | i2c.clockRelease)) != 0,
                         (value & (i2c.dataOut | i2c.dataRelease)) != 0, machine().clock());
}

// The input pins: a cage's module-present pin, the shared module bus's
// grant, a bypass controller's data out. A pin set as an output reads what
// it drives.
void T312Model::ReadSdp(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  uint32_t sdp = registers.Peek(kSdp);
  // A pin's direction bit sits kSdpDirectionShift above the pin, and a clear one means input. The
  // lambda copies sdp here, so later changes to the pins don't affect the test.
  const auto input = [sdp](uint32_t pin) { return (sdp & pin << kSdpDirectionShift) == 0; };
  switch (RoleOf(config_).cage) {
    case CageKind::kPerPort:
      if (input(kSdpModulePresent))
        sdp = (sdp & ~kSdpModulePresent) | (CageOf(port).module ? kSdpModulePresent : 0);
      break;
    case CageKind::kShared:
      // Arbitration happens on reads: the first port to read while requesting a free bus gets it.
      // If ports 0 and 1 both request and port 0 reads first, port 1 sees no grant until port 0
      // clears its request and port 1 reads again.
      if ((sdp & kSdpI2cRequest) != 0 && !i2cHolder_) i2cHolder_ = port;
      if (input(kSdpI2cGrant))
        sdp = (sdp & ~kSdpI2cGrant) | (i2cHolder_ == port ? kSdpI2cGrant : 0);
      break;
    case CageKind::kNone:
      break;
  }
  if (fanFailed_ && input(kSdpFanFailure)) sdp |= kSdpFanFailure;
  registers.Poke(kSdp, BypassPins(port, sdp));
}

void T312Model::ReadFla(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  registers.Poke(kFla, flashLines_.Read(port, registers.Peek(kFla), machine().clock()));
}

void T312Model::WriteFla(uint8_t port) {
  flashLines_.Write(port, ports_[port].registers.Peek(kFla), machine().clock());
}

// Builds the value with the lowest address in the lowest byte: bytes 0x34, 0x12 read with width 2
// give 0x1234. An offset past the window reads 0. The width must not exceed 4, the size of the
// result.
uint32_t T312Model::ReadFlashWindow(uint64_t offset, unsigned width) const {
  if (offset >= flashWindow_) return 0;
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= uint32_t{flash_->Byte(static_cast<uint32_t>(offset + byte))} << (8 * byte);
  return value;
}

// Programs the flash in the same byte order as ReadFlashWindow, so 0x1234 with width 2 stores 0x34
// and then 0x12. The write is dropped silently unless this port's EEC field enables flash writes
// and the offset lies in the window. The width must not exceed the four bytes held here.
void T312Model::WriteFlashWindow(uint8_t port, uint64_t offset, unsigned width, uint32_t value) {
  const bool enabled =
      (ports_[port].registers.Peek(kEec) & kEecFlashWriteField) == kEecFlashWritesEnabled;
  if (!enabled || offset >= flashWindow_) return;
  std::array<uint8_t, 4> bytes{};
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[byte] = static_cast<uint8_t>(value >> (8 * byte));
  flash_->ProgramNow(static_cast<uint32_t>(offset), std::span(bytes.data(), width));
}

}  // namespace hwxsim
