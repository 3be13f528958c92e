// PHYs on a management (MDIO) bus, reached by clause-45 frames (an address
// frame latches a register number of an MDIO device, a write or read frame
// then reaches that register) and by clause-22 frames (a register number
// 0-31 in the frame itself). A PHY address that no PHY answers reads 0xFFFF.
//
// MdioPhy is a copper PHY: 16-bit registers by MDIO device and number (the
// clause-22 registers as the pseudo-device kClause22), reading 0 unless set;
// the identifier in registers 2 and 3 of device 1 (and of clause 22); the
// speed ability (1.4) and extended ability (1.0xB) registers; any further
// registers the configuration gives (auto-negotiation advertisement, the
// partner's ability, firmware version, alarms). Bit 15 of register 0 of any
// device resets the PHY: every register returns to its configured value, and
// the bit reads 1 until the reset time has passed. Bit 9 of register 0 of the
// auto-negotiation device (7), restart auto-negotiation, clears itself.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hwxsim/clock.h"

namespace hwxsim {

struct MdioRegister {
  unsigned device = 0;
  uint16_t number = 0;
  uint16_t value = 0;
};

struct MdioPhyConfig {
  uint8_t address = 1;  // on the bus, 0-31
  uint32_t identifier = 0x00A19410;
  uint16_t speedAbility = 0x0031;     // 10 Gb/s, 1 Gb/s, 100 Mb/s
  uint16_t extendedAbility = 0x00A4;  // 10GBASE-T, 1000BASE-T, 100BASE-TX
  std::vector<MdioRegister> registers;
  uint64_t resetNanoseconds = 10000000;
};

class MdioPhy {
 public:
  static constexpr unsigned kClause22 = 32;
  static constexpr unsigned kPmaPmd = 1;
  static constexpr unsigned kAutoNegotiation = 7;
  static constexpr uint16_t kControl = 0;
  static constexpr uint16_t kIdentifierHigh = 2;
  static constexpr uint16_t kIdentifierLow = 3;
  static constexpr uint16_t kSpeedAbility = 4;
  static constexpr uint16_t kExtendedAbility = 0xB;
  static constexpr uint16_t kPartnerAbility = 0x13;  // of the auto-negotiation device
  static constexpr uint16_t kReset = 0x8000;
  static constexpr uint16_t kRestartAutoNegotiation = 0x0200;

  // Throws std::invalid_argument for an address above 31.
  explicit MdioPhy(const MdioPhyConfig& config);

  const MdioPhyConfig& config() const { return config_; }

  // Accesses from the bus; time is the clock a reset runs on.
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time);
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time);
  // Clause-45 address frames latch a register number per device.
  void Latch(unsigned device, uint16_t number) { latched_[device % 32] = number; }
  uint16_t latched(unsigned device) const { return latched_[device % 32]; }

  // The test's side: a register's value now, without side effects.
  uint16_t Get(unsigned device, uint16_t number) const;
  void Set(unsigned device, uint16_t number, uint16_t value);

 private:
  static uint32_t Key(unsigned device, uint16_t number) { return device << 16 | number; }

  MdioPhyConfig config_;
  std::map<uint32_t, uint16_t> defaults_;
  std::map<uint32_t, uint16_t> registers_;
  std::array<uint16_t, 32> latched_{};
  std::optional<uint64_t> resetEnds_;
};

class MdioBus {
 public:
  static constexpr uint16_t kNobody = 0xFFFF;

  // The PHY answers at its configured address from now on (not owned).
  void Attach(MdioPhy& phy) { phys_.at(phy.config().address) = &phy; }

  // Clause 45: an address frame latches number; write and read frames reach
  // the latched register. A read returns the value (kNobody for an empty
  // address); the others return 0.
  enum class Operation { Address, Write, Read };
  uint16_t Clause45(uint8_t address, unsigned device, Operation operation, uint16_t data,
                    VirtualClock& time);
  // Clause 22: write (returns 0) or read of register number (0-31).
  uint16_t Clause22(uint8_t address, uint16_t number, bool write, uint16_t data,
                    VirtualClock& time);

 private:
  std::array<MdioPhy*, 32> phys_{};
};

}  // namespace hwxsim
