// The simulated 40G controller's MDIO ports and GPIO pins, card-wide: every
// PF's window shows the same registers.
//
// - MDIO port p (0-3): command 0x8818C + 4p (bit 30 starts a frame and
//   clears when it is done, 20 µs later; bits 29:28 the frame type, 0 clause
//   45, 1 clause 22; bits 27:26 the operation, clause 45: 0 address, 1
//   write, 3 read; clause 22: 1 write, 2 read; bits 25:21 the PHY address,
//   bits 20:16 the MMD device or the clause-22 register, bits 15:0 the
//   clause-45 register address), data 0x8819C + 4p (a write's data in bits
//   15:0, a read's answer in bits 31:16) and the PHY address selector
//   0x881C0 + 4p (storage, its power-up value set by the board's PHYs). Each
//   port is an MdioBus where tests attach PHYs.
//   The knob `HoldBusy` keeps every start bit set and sends no frame.
// - GPIO pin n (0-29): control 0x88100 + 4n (bits 1:0 the port, bit 3 no
//   port, bits 9:7 the pin's function, 1 an LED, bit 11 blink, bits 16:12
//   the LED mode), storage whose reset value gives LED pins 22-29 to ports
//   by the card's `ledPins` (with the LED function); every other pin reads
//   bit 3, unless it is a reset pin (below).
// - GPIO levels 0x8817C (bit n: pin n's level) and the drive register
//   0x88184 (bits 4:0 the pin, bit 6 drive it, bit 5 the level driven).
//   A reset pin (ServeResetPin) is a GPIO output (control 0x10), high at
//   power-up; driving it high again after low calls its action.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "hwxsim/mdiophy.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class T401Model;

namespace t401 {
constexpr uint64_t kMdioCommand = 0x8818C;   // + 4 x port
constexpr uint64_t kMdioData = 0x8819C;      // + 4 x port
constexpr uint64_t kMdioSelector = 0x881C0;  // + 4 x port
constexpr uint32_t kMdioPorts = 4;
constexpr uint32_t kMdioStart = 1u << 30;
constexpr uint64_t kMdioFrameNanoseconds = 20'000;
constexpr uint64_t kGpioControl = 0x88100;  // + 4 x pin
constexpr uint32_t kGpioPins = 30;
constexpr uint32_t kGpioNoPort = 1u << 3;
constexpr uint32_t kGpioLedFunction = 1u << 7;
constexpr unsigned kGpioModeShift = 12;
constexpr uint8_t kFirstLedPin = 22;
constexpr uint8_t kLastLedPin = 29;
constexpr uint64_t kGpioLevels = 0x8817C;
constexpr uint64_t kGpioDrive = 0x88184;
constexpr uint32_t kGpioDrivePinMask = 0x1F;
constexpr uint32_t kGpioDriveHigh = 1u << 5;
constexpr uint32_t kGpioDriveOn = 1u << 6;
constexpr uint32_t kGpioOutput = 0x10;
}  // namespace t401

// An LED pin given to a port, with its LED mode.
struct T401LedPin {
  uint8_t pin = 22;
  uint8_t port = 0;
  uint8_t mode = 0;
};

class T401Io {
 public:
  T401Io(T401Model& model, const std::vector<T401LedPin>& ledPins);

  // Defines the ports' and pins' registers in a PF's file.
  void Serve(RegisterFile& registers);
  // Power-up: the pins at their reset values, no frame under way.
  void Reset();

  MdioBus& mdio(uint8_t port) { return ports_.at(port).bus; }
  // The value a port's MDIO address selector takes at power-up (0 unless
  // set), set now as well.
  void SetResetSelector(uint8_t port, uint32_t value) {
    ports_.at(port).resetSelector = ports_.at(port).selector = value;
  }
  uint32_t pin(uint8_t number) const { return pins_.at(number); }
  bool level(uint8_t number) const { return (levels_ >> number & 1) != 0; }
  // Makes a pin a reset line: pulsed (driven low, then high) it runs reset.
  void ServeResetPin(uint8_t number, std::function<void()> reset);
  void HoldBusy(bool hold) { busy_ = hold; }
  // The next frames frames run; every start after them stays busy.
  void HoldBusyAfter(uint64_t frames) { framesBeforeBusy_ = frames; }

 private:
  struct Port {
    MdioBus bus;
    uint32_t command = 0;
    uint32_t data = 0;
    uint32_t selector = 0;
    uint32_t resetSelector = 0;
  };
  void CommandWritten(uint8_t port, uint32_t command);
  void Drive(uint32_t value);
  void RunFrame(uint8_t port);
  // A card-wide value served into a PF's register at offset.
  void Shared(RegisterFile& registers, uint64_t offset, uint32_t& value);

  T401Model& model_;
  std::array<Port, t401::kMdioPorts> ports_;
  std::array<uint32_t, t401::kGpioPins> resetPins_{};
  std::array<uint32_t, t401::kGpioPins> pins_{};
  uint32_t resetLevels_ = 0;
  uint32_t levels_ = 0;
  uint32_t drive_ = 0;
  std::array<std::function<void()>, t401::kGpioPins> resets_;
  bool busy_ = false;
  std::optional<uint64_t> framesBeforeBusy_;
};

}  // namespace hwxsim
