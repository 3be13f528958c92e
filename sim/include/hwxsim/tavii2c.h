// The I2C side of the simulated 1G controllers' ports (the server
// generations, T121 to t127): each port's two-wire bus with its SFP module,
// the t124's external thermal sensor on port 0's bus, and the two registers
// that reach them.
//
// - I2CCMD (0x1028): a write starts a command that moves one word to or
//   from the port's SFP module (bit 27 set: a read, else a write), the
//   first byte on the wire in bits 7:0; bits 24:16 are the byte offset,
//   0-255 in the identification page (device 0xA0), 256-511 in the
//   diagnostics page (0xA2). On a port whose PHY sits on I2C, bits 26:24
//   are a PHY address: 1-7 reach the PHY's register in bits 23:16 (a word,
//   its high byte first on the wire), 0 the module's identification page.
//   The command ends at once with bit 29 (ready), and bit 31 (error) when
//   nobody acknowledged (no module plugged, no PHY at the address).
// - I2CPARAMS (0x102C): the port's lines driven by software while bit 8
//   (bit-bang mode) is set: bit 9 the clock level, unless bit 13 holds the
//   clock as it was; bit 10 the data level, unless bit 11 releases the data
//   line to the receiver. Bits 12 and 14 read the data and clock lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "hwxsim/i2cbus.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/sfpmodule.h"
#include "hwxsim/thermalsensor.h"

namespace hwxsim {

class TaviModel;
struct TaviConfig;
struct TaviGeneration;
namespace machinefile {
class Entry;
}

class TaviI2c {
 public:
  static constexpr uint64_t kI2cCommand = 0x1028;
  static constexpr uint64_t kI2cParameters = 0x102C;

  // Throws std::invalid_argument for an SFP module the card cannot have
  // (on a generation without I2C, on a port it lacks, or twice).
  TaviI2c(TaviModel& model, const TaviGeneration& generation, const TaviConfig& config,
          uint8_t ports);
  ~TaviI2c();

  // The port's I2C registers, on the generations that have them.
  void Define(uint8_t port, RegisterFile& registers);

  I2cBus& bus(uint8_t port);
  // The port's SFP module; nullptr when none is plugged.
  SfpModule* module(uint8_t port);
  // The t124's external sensor on port 0's bus; nullptr on other generations.
  ThermalSensor* thermalSensor() { return thermalSensor_.get(); }

  // Fault knobs. Stuck: the port's data line is held low and I2CCMD never
  // becomes ready. Error: every I2CCMD ends with its error bit and the
  // port's devices acknowledge nothing on the lines.
  void SetStuck(uint8_t port, bool stuck);
  void SetError(uint8_t port, bool error);

 private:
  struct Port;

  void Command(Port& port, RegisterFile& registers, uint32_t command);
  bool ModuleCommand(Port& port, uint32_t command, uint32_t& value);
  bool PhyCommand(uint8_t port, uint32_t command, uint32_t& value);
  void DriveLines(Port& port, uint32_t parameters);
  VirtualClock& clock();

  TaviModel& model_;
  bool present_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::unique_ptr<ThermalSensor> thermalSensor_;
};

// The "sfp" setting: [{"port": 0, "identifier": 3, "compliance": 1}, ...],
// the modules plugged (identifier 3, an SFP, and compliance byte 1,
// 1000BASE-SX, by default).
void ReadTaviSfp(const machinefile::Entry& entry, TaviConfig& config);

// The I2C faults "i2c_stuck" and "i2c_error" ({"port": n}, port 0 by default,
// and "hold_nanoseconds"); empty for any other name.
FaultAction ReadTaviI2cFault(const machinefile::Entry& fault, std::string_view name,
                             const CardDescription& card);

}  // namespace hwxsim
