// The simulated 40G controller's I2C side and the second chip's side-band
// registers, card-wide: every PF's window shows the same registers.
//
// - Each management port p (0-3) has its own two-wire bus (`i2cBus(p)`) with
//   two masters: the lines of the parameter register (master
//   `t401::kI2cLineMaster`, bit-banged by software) and the command engine
//   below (`t401::kI2cCommandMaster`); both leave the lines released when
//   idle.
// - I2C parameter register 0x881AC + 4p: storage (bit 8 bit-banged mode).
// - I2C command register 0x881E0 + 4p: writing it starts a word transfer on
//   port p's bus: bits 16-23 the offset in the device, bits 24-26 the device
//   address bits 3:1 (device 0xA0 | bits << 1), bit 27 a read (else a write
//   of bits 0-15, bits 0-7 first). A read sends the offset, then after a
//   repeated start reads two bytes into bits 0-7 and 8-15. Bit 29 (done)
//   reads clear until the transfer's bus time has passed (10 µs a bit),
//   then set, with bit 31 when nothing acknowledged a byte.
// - 0xB612C answers any read (0), so software can flush its writes.
// - SFP modules (setting `sfp`) at 0xA0 on their port's bus; on the second
//   chip a 256-byte PHY-ID EEPROM at 0xA8 on port 1 or 3 (setting
//   `phy_id_eeprom`).
// - Side band (second chip only): command 0xBE708 (bits 0-15 register, bit
//   16 port, bits 28-30 target) and data 0xBE70C. Writing the command reads
//   that register of the target and port into the data register; writing
//   the data register stores it at the register the command named. Each
//   access reads busy (bit 31) for a short time.
// Knobs: a device that acknowledges nothing (`MuteDevice`), transfers that
// never read done (`NeverDone`), a side band that stays busy
// (`HoldSidebandBusy`) or ends every access with error bits 18-19
// (`FailSideband`).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "hwxsim/i2cbus.h"
#include "hwxsim/i2ceeprom.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/sfpmodule.h"

namespace hwxsim {

class T401Model;
struct T401Config;
struct CardDescription;
namespace machinefile {
class Entry;
}

namespace t401 {
constexpr uint64_t kI2cParameters = 0x881AC;  // + 4 x port
constexpr uint64_t kI2cCommand = 0x881E0;     // + 4 x port
constexpr uint64_t kI2cFlush = 0xB612C;
constexpr uint32_t kI2cPorts = 4;
constexpr unsigned kI2cLineMaster = 0;
constexpr unsigned kI2cCommandMaster = 1;
constexpr uint32_t kI2cBitBang = 1u << 8;
constexpr uint32_t kI2cRead = 1u << 27;
constexpr uint32_t kI2cDone = 1u << 29;
constexpr uint32_t kI2cError = 1u << 31;
constexpr uint64_t kI2cBitNanoseconds = 10'000;
constexpr uint8_t kPhyIdEepromAddress = 0xA8;
constexpr size_t kPhyIdEepromBytes = 256;
constexpr uint64_t kSidebandCommand = 0xBE708;
constexpr uint64_t kSidebandData = 0xBE70C;
constexpr uint32_t kSidebandBusy = 1u << 31;
constexpr uint32_t kSidebandErrors = 3u << 18;
constexpr uint64_t kSidebandNanoseconds = 20'000;
}  // namespace t401

// An SFP module in a port's cage: its identifier byte (0x03, an SFP) and its
// 10G compliance byte (byte 3; 0x10, 10GBASE-SR).
struct T401Sfp {
  uint8_t port = 0;
  uint8_t identifier = 0x03;
  uint8_t compliance = 0x10;
};

class T401I2c {
 public:
  // The configuration as CheckT401I2c passed it.
  T401I2c(T401Model& model, const T401Config& config);
  ~T401I2c();

  // Defines the registers in a PF's file.
  void Serve(RegisterFile& registers);
  // Power-up: registers cleared, no transfer under way.
  void Reset();

  I2cBus& bus(uint8_t port);
  // A device answers on the port's bus from now on (not owned); MuteDevice
  // reaches it.
  void Attach(uint8_t port, I2cDevice& device);
  SfpModule* sfp(uint8_t port);
  // The second chip's PHY-ID EEPROM; nullptr when the card has none.
  I2cEeprom* phyIdEeprom() { return phyIdEeprom_.get(); }
  // The side-band register of a target (0-7), port bit and register number.
  uint32_t& sideband(uint8_t target, uint8_t port, uint16_t number);

  void MuteDevice(uint8_t port, uint8_t address, bool muted);
  void NeverDone(bool never) { neverDone_ = never; }
  void HoldSidebandBusy(bool hold) { sidebandHeld_ = hold; }
  void FailSideband(bool fail) { sidebandFails_ = fail; }

 private:
  struct Port;
  class Gate;

  void CommandWritten(Port& port, uint32_t command);
  void ServeSideband(RegisterFile& registers);
  uint32_t SidebandCommand() const;

  T401Model& model_;
  std::array<std::unique_ptr<Port>, t401::kI2cPorts> ports_;
  std::vector<std::unique_ptr<Gate>> gates_;
  std::array<std::unique_ptr<SfpModule>, t401::kI2cPorts> sfps_;
  std::unique_ptr<I2cEeprom> phyIdEeprom_;
  bool secondChip_;
  bool neverDone_ = false;

  uint32_t sidebandCommand_ = 0;
  uint32_t sidebandData_ = 0;
  uint64_t sidebandBusyUntil_ = 0;
  bool sidebandHeld_ = false;
  bool sidebandFails_ = false;
  std::map<uint32_t, uint32_t> sideband_;
};

// Throws std::invalid_argument for an SFP module on a port above 3 or a
// second one on a port, or a PHY-ID EEPROM on a port other than 1 or 3 or on
// the first chip.
void CheckT401I2c(const T401Config& config);

// The "sfp" setting: [{"port": 0, "identifier": 3, "compliance": 16}, ...].
void ReadT401Sfp(const machinefile::Entry& entry, T401Config& config);

// The faults "i2c_no_ack" ({"port", "address"}: the device there stops
// acknowledging), "i2c_never_done", "sideband_busy" and "sideband_error",
// each with "hold_nanoseconds"; empty for any other name.
std::function<void(T401Model& model)> ReadT401I2cFault(const machinefile::Entry& fault,
                                                       std::string_view name,
                                                       const CardDescription& card);

}  // namespace hwxsim
