// A two-wire (I2C) bus that controllers bit-bang: open-drain clock and data
// lines, masters that drive them through register bits, and devices that
// answer byte by byte.
//
// Each line is high unless someone pulls it low: a master that writes 0 to a
// line pulls it, a device pulls the data line to acknowledge and to send 0
// bits, and a device may hold the clock low for a while after a byte (clock
// stretching), so a master that releases the clock must wait until it reads
// high. The bus decodes what happens on the lines: a start (data falls while
// the clock is high), a stop (data rises while the clock is high), bits on
// rising clock edges, the address byte after a start (bit 0 set for a read),
// an acknowledge bit after every byte. A device that acknowledges the address
// takes part in the transfer; nobody acknowledging leaves the data line high.
//
// Time is lazy: the bus looks at the virtual clock whenever a line is driven
// or read, so a clock held low comes up by itself once its time has passed.
#pragma once

#include <cstdint>
#include <vector>

#include "hwxsim/clock.h"

namespace hwxsim {

// What the bus asks of a device, one byte at a time.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // The address byte after a start; true acknowledges it and takes the
  // transfer.
  virtual bool Address(uint8_t address) = 0;
  // A byte the master wrote; true acknowledges it.
  virtual bool Receive(uint8_t byte) = 0;
  // The next byte the master reads.
  virtual uint8_t Transmit() = 0;
  // How long the device holds the clock low after the acknowledge bit of a
  // byte (0: not at all).
  virtual uint64_t StretchNanoseconds() const { return 0; }
};

class I2cBus {
 public:
  explicit I2cBus(unsigned masters = 1);

  // The device answers on this bus from now on (not owned).
  void Attach(I2cDevice& device) { devices_.push_back(&device); }

  // A master's outputs: true releases the line, false pulls it low.
  void Drive(unsigned master, bool clock, bool data, VirtualClock& time);
  // The lines as everyone reads them.
  bool clockLine(VirtualClock& time);
  bool dataLine(VirtualClock& time);

  // Fault knob: something on the bus holds the data line low (a device stuck
  // in the middle of a transfer), so no master can send a 1 or a stop.
  void HoldDataLow(bool held, VirtualClock& time);

 private:
  enum class State { Idle, Receive, Transmit, Ignore };
  struct Outputs {
    bool clock = true;
    bool data = true;
  };

  bool ClockLevel(uint64_t now) const;
  bool DataLevel() const;
  // Follows the lines to their levels at now, decoding every change.
  void Settle(uint64_t now);
  void Start();
  void Stop();
  void Rise(bool data);
  void Fall(uint64_t now);
  void FallWhileReceiving(uint64_t now);
  void FallWhileTransmitting();
  void EndAcknowledge(uint64_t now);
  void SendBit();

  std::vector<Outputs> masters_;
  std::vector<I2cDevice*> devices_;
  bool clock_ = true;  // the levels the decoding last saw
  bool data_ = true;
  bool deviceData_ = true;  // the device's data output
  uint64_t clockHeldUntil_ = 0;
  bool dataHeld_ = false;

  State state_ = State::Idle;
  I2cDevice* selected_ = nullptr;
  bool addressing_ = false;  // the byte after a start
  bool reading_ = false;
  bool acknowledgeBit_ = false;  // the ninth bit of a byte
  bool acknowledged_ = false;
  unsigned bit_ = 0;  // bits of the current byte already clocked
  uint8_t byte_ = 0;  // the byte being received or sent
};

}  // namespace hwxsim
