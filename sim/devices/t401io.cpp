/*
 * Models the card's MDIO ports and GPIO pins behind host registers. A start written to an MDIO
 * command register schedules RunFrame, which sends the frame on the port's bus, stores what was
 * read and clears the start bit. A write to the drive register changes a pin's level, and a rising
 * reset pin calls the function registered for it.
 */
#include "hwxsim/t401io.h"

#include <array>
#include <optional>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr unsigned kFrameTypeShift = 28;
constexpr unsigned kOperationShift = 26;
constexpr unsigned kPhyShift = 21;
constexpr unsigned kDeviceShift = 16;
constexpr uint32_t kFieldMask = 0x1F;
constexpr uint32_t kClause22Frame = 1;
constexpr uint32_t kClause22Write = 1;
constexpr uint32_t kClause22Read = 2;
constexpr unsigned kReadDataShift = 16;

// Clause-45 operations by their code (2, read-increment, is not sent).
constexpr std::array<std::optional<MdioBus::Operation>, 4> kClause45Operations = {
    MdioBus::Operation::Address, MdioBus::Operation::Write, std::nullopt,
    MdioBus::Operation::Read};

}  // namespace

T401Io::T401Io(T401Model& model, const std::vector<T401LedPin>& ledPins) : model_(model) {
  resetPins_.fill(kGpioNoPort);
  for (const T401LedPin& led : ledPins)
    resetPins_.at(led.pin) =
        uint32_t{led.port} | kGpioLedFunction | uint32_t{led.mode} << kGpioModeShift;
  // The configured pins are kept apart from the live ones so that Reset can restore them.
  pins_ = resetPins_;
}

void T401Io::Shared(RegisterFile& registers, uint64_t offset, uint32_t& value) {
  registers.Define({.offset = offset});
  registers.OnRead(offset, [&registers, &value](uint64_t at) { registers.Poke(at, value); });
  registers.OnWrite(offset, [&value](uint64_t, uint32_t, uint32_t written) { value = written; });
}

void T401Io::Serve(RegisterFile& registers) {
  for (uint8_t port = 0; port < kMdioPorts; ++port) {
    Port& each = ports_[port];
    Shared(registers, kMdioData + 4 * port, each.data);
    Shared(registers, kMdioSelector + 4 * port, each.selector);
    Shared(registers, kMdioCommand + 4 * port, each.command);
    // The handler gets the written value as an argument and so does not depend on the stored
    // command.
    registers.PrependOnWrite(kMdioCommand + 4 * port,
                             [this, port](uint64_t, uint32_t, uint32_t written) {
                               CommandWritten(port, written);
                             });
  }
  for (uint32_t pin = 0; pin < kGpioPins; ++pin)
    Shared(registers, kGpioControl + 4 * pin, pins_[pin]);
  registers.Define({.offset = kGpioLevels});
  registers.OnRead(kGpioLevels, [this, &registers](uint64_t at) { registers.Poke(at, levels_); });
  Shared(registers, kGpioDrive, drive_);
  registers.PrependOnWrite(kGpioDrive,
                           [this](uint64_t, uint32_t, uint32_t written) { Drive(written); });
}

void T401Io::ServeResetPin(uint8_t number, std::function<void()> reset) {
  // A reset pin starts as a high output, so its function first runs after the host drives it low
  // and then high.
  resetPins_.at(number) = pins_.at(number) = kGpioOutput;
  resetLevels_ |= 1u << number;
  levels_ |= 1u << number;
  resets_.at(number) = std::move(reset);
}

// The levels register shows the pins: a write to it changes nothing.
void T401Io::Drive(uint32_t value) {
  const uint32_t number = value & kGpioDrivePinMask;
  // The range check also guards the shift and the index into resets_ below.
  if ((value & kGpioDriveOn) == 0 || number >= kGpioPins) return;
  const uint32_t bit = 1u << number;
  const bool wasLow = (levels_ & bit) == 0;
  if (value & kGpioDriveHigh) {
    levels_ |= bit;
    // The level is already high when the function runs; driving a high pin high again does not
    // call it.
    if (wasLow && resets_[number]) resets_[number]();
  } else {
    levels_ &= ~bit;
  }
}

void T401Io::Reset() {
  pins_ = resetPins_;
  // Levels return without calling reset functions, even for a pin that was low.
  levels_ = resetLevels_;
  drive_ = 0;
  for (Port& port : ports_) {
    port.command = port.data = 0;
    port.selector = port.resetSelector;
  }
}

// A start sends the frame after its time; with the busy knob it never ends.
void T401Io::CommandWritten(uint8_t port, uint32_t command) {
  if ((command & kMdioStart) == 0 || busy_) return;
  // The count is tested before it drops: with 2, two starts pass and the third sticks.
  if (framesBeforeBusy_ && (*framesBeforeBusy_)-- == 0) {
    busy_ = true;
    framesBeforeBusy_.reset();
    return;
  }
  model_.machine().clock().ScheduleAfter(kMdioFrameNanoseconds, [this, port] { RunFrame(port); });
}

void T401Io::RunFrame(uint8_t port) {
  Port& each = ports_[port];
  // The command is read when the frame time ends. A reset or a write that clears the start bit
  // drops the frame, and of two overlapping starts the second finds the bit already cleared.
  if (busy_ || (each.command & kMdioStart) == 0) return;
  const uint32_t command = each.command;
  const auto phy = static_cast<uint8_t>(command >> kPhyShift & kFieldMask);
  const uint32_t device = command >> kDeviceShift & kFieldMask;
  const uint32_t operation = command >> kOperationShift & 0x3;
  VirtualClock& clock = model_.machine().clock();
  std::optional<uint16_t> answer;
  // A Clause 22 read of register 2 on PHY 1 has 0x18220000 in its type, operation, PHY and
  // register fields.
  if ((command >> kFrameTypeShift & 0x3) == kClause22Frame) {
    if (operation == kClause22Write || operation == kClause22Read)
      answer = each.bus.Clause22(phy, static_cast<uint16_t>(device),
                                 operation == kClause22Write,
                                 static_cast<uint16_t>(each.data), clock);
    if (operation != kClause22Read) answer.reset();
  } else if (const std::optional<MdioBus::Operation> kind = kClause45Operations[operation]) {
    // An address frame takes its 16 bits from the command itself, a write from the low half of the
    // data register.
    const uint16_t data = static_cast<uint16_t>(*kind == MdioBus::Operation::Address
                                                    ? command
                                                    : each.data);
    answer = each.bus.Clause45(phy, device, *kind, data, clock);
    if (*kind != MdioBus::Operation::Read) answer.reset();
  }
  // Only a read that was answered changes the data: 0x00001234 with answer 0xBEEF becomes
  // 0xBEEF1234.
  if (answer) each.data = (each.data & 0xFFFF) | uint32_t{*answer} << kReadDataShift;
  // The start bit clears even when nothing answered or the operation is not sent, so a polling
  // host does not wait for ever.
  each.command &= ~kMdioStart;
}

}  // namespace hwxsim
