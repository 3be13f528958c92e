// Devices on a management (MDIO) bus, reached by clause-45 frames (an address
// frame latches a register number of an MDIO device, a write or read frame
// then reaches that register) and by clause-22 frames (a register number 0-31
// in the frame itself). A PHY address that no device answers reads 0xFFFF.
//
// MdioDevice is what the bus asks of a device at an address: 16-bit
// registers by MDIO device and number (the clause-22 registers as the
// pseudo-device kClause22). MdioPhy is a copper PHY: registers reading 0
// unless set; the identifier in registers 2 and 3 of device 1 (and of clause
// 22); the speed ability (1.4) and extended ability (1.0xB) registers; any
// further registers the configuration gives (auto-negotiation advertisement,
// the partner's ability, firmware version, alarms), and on request the
// copper vendors' debug, indirect and paged banks. Bit 15 of register 0 of
// any device resets the PHY: every register returns to its configured value,
// and the bit reads 1 until the reset time has passed. Bit 9 of register 0 of
// the auto-negotiation device (7), restart auto-negotiation, clears itself.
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

// A register write that a device took, as devices that log them keep it.
struct MdioWrite {
  unsigned device;
  uint16_t number;
  uint16_t value;
  bool operator==(const MdioWrite&) const = default;
};

// A page-select register of the clause-22 registers: its value, shifted
// right by shift and masked, names the page of the registers whose bits are
// set in paged (bit n: register n). Selects of one group (0 or 1) share one
// page, so a write to any of them selects it. Select registers themselves
// are on every page, as are the registers no select pages.
struct MdioPageSelect {
  uint16_t number = 22;
  uint8_t shift = 0;
  uint16_t mask = 0xFF;
  uint32_t paged = ~(uint32_t{1} << 22);
  uint8_t group = 0;
};

struct MdioPhyConfig {
  uint8_t address = 1;  // on the bus, 0-31
  uint32_t identifier = 0x00A19410;
  uint16_t speedAbility = 0x0031;     // 10 Gb/s, 1 Gb/s, 100 Mb/s
  uint16_t extendedAbility = 0x00A4;  // 10GBASE-T, 1000BASE-T, 100BASE-TX
  std::vector<MdioRegister> registers;
  uint64_t resetNanoseconds = 10000000;
  // Register banks of the copper PHYs' vendors, reached through clause-22
  // registers: a debug bank (its address written to 29, the data in 30), an
  // indirect bank (address in 16, data in 17), and pages (by default register
  // 22 selects the page of every other register; page 0 is the plain
  // registers).
  bool debugBank = false;
  bool indirectBank = false;
  // Clause-45 devices reached through clause 22 (IEEE MMD access): register
  // 13 names the device (bits 4:0) and the function (bits 15:14: 0 the
  // address, else the data), register 14 carries the address or the data.
  bool mmdAccess = false;
  bool pages = false;
  std::vector<MdioPageSelect> pageSelects = {MdioPageSelect{}};
  // Every register write is kept with its virtual time (writes()).
  bool logWrites = false;
};

// A register write as the bus delivered it, with the virtual time it came.
struct MdioTimedWrite {
  unsigned device;
  uint16_t number;
  uint16_t value;
  uint64_t time;
};

// A device at one address of an MDIO bus.
class MdioDevice {
 public:
  static constexpr unsigned kClause22 = 32;

  virtual ~MdioDevice() = default;

  // Its address on the bus, 0-31.
  virtual uint8_t mdioAddress() const = 0;
  // Accesses from the bus; time is the clock the device's own work runs on.
  virtual uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) = 0;
  virtual void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) = 0;
  // Clause-45 address frames latch a register number per device.
  void Latch(unsigned device, uint16_t number) { latched_[device % 32] = number; }
  uint16_t latched(unsigned device) const { return latched_[device % 32]; }

 private:
  std::array<uint16_t, 32> latched_{};
};

class MdioPhy : public MdioDevice {
 public:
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

  uint8_t mdioAddress() const override { return config_.address; }
  // A reset runs on time.
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;

  // The test's side: a register's value now, without side effects.
  uint16_t Get(unsigned device, uint16_t number) const;
  void Set(unsigned device, uint16_t number, uint16_t value);
  // Fault knob: the mask's bits of one register read value whatever is
  // written (a mask of 0 clears the knob).
  void StickBits(unsigned device, uint16_t number, uint16_t mask, uint16_t value);
  // A reset as bit 15 of register 0 makes one.
  void Reset(VirtualClock& time);
  // Another identifier from now on (also after a reset).
  void SetIdentifier(uint32_t identifier);
  // The banks' registers now (0 unless written or set).
  uint16_t Debug(uint16_t address) const { return BankValue(debug_, address); }
  uint16_t Indirect(uint16_t address) const { return BankValue(indirect_, address); }
  uint16_t Paged(uint16_t page, uint16_t number) const {
    return page == 0 ? Get(kClause22, number) : Get(PageDevice(page), number);
  }
  void SetPaged(uint16_t page, uint16_t number, uint16_t value) {
    Set(page == 0 ? kClause22 : PageDevice(page), number, value);
  }
  // The page a clause-22 access of the register reaches now (0: the plain
  // registers).
  uint16_t PageOf(uint16_t number) const;
  void SetDebug(uint16_t address, uint16_t value) { debug_[address] = value; }
  void SetIndirect(uint16_t address, uint16_t value) { indirect_[address] = value; }
  // The writes since the log was last cleared (with logWrites).
  const std::vector<MdioTimedWrite>& writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }

  static constexpr uint16_t kPageSelect = 22;
  static constexpr uint16_t kDebugAddress = 29;
  static constexpr uint16_t kDebugData = 30;
  static constexpr uint16_t kIndirectAddress = 16;
  static constexpr uint16_t kIndirectData = 17;
  static constexpr uint16_t kMmdControl = 13;
  static constexpr uint16_t kMmdData = 14;

 private:
  // Pages 1-65535 of the clause-22 registers as pseudo-devices.
  static unsigned PageDevice(uint16_t page) { return 0x10000u + page; }
  static uint16_t BankValue(const std::map<uint16_t, uint16_t>& bank, uint16_t address) {
    const auto found = bank.find(address);
    return found == bank.end() ? 0 : found->second;
  }
  // The bank register a clause-22 access reaches, if any.
  uint16_t* BankRegister(uint16_t number);
  // The clause-45 device a data access of register 14 reaches now.
  std::optional<unsigned> MmdDevice(uint16_t number) const;
  // The device whose register a clause-22 access reaches: a page's.
  unsigned PagedDevice(unsigned device, uint16_t number) const;

  static uint64_t Key(unsigned device, uint16_t number) {
    return uint64_t{device} << 16 | number;
  }
  const MdioPageSelect* SelectOf(uint16_t number) const;

  MdioPhyConfig config_;
  std::map<uint64_t, uint16_t> defaults_;
  std::map<uint64_t, uint16_t> registers_;
  std::array<uint16_t, 2> groupPages_{};
  std::optional<uint64_t> resetEnds_;
  struct Stuck {
    uint64_t key;
    uint16_t mask;
    uint16_t value;
  };
  std::optional<Stuck> stuck_;
  std::map<uint16_t, uint16_t> debug_;
  std::map<uint16_t, uint16_t> indirect_;
  uint16_t mmdAddress_ = 0;
  std::vector<MdioTimedWrite> writes_;
};

class MdioBus {
 public:
  static constexpr uint16_t kNobody = 0xFFFF;

  // The device answers at its address from now on, in place of any other
  // there (not owned).
  void Attach(MdioDevice& device) { devices_.at(device.mdioAddress() % 32) = &device; }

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
  std::array<MdioDevice*, 32> devices_{};
};

}  // namespace hwxsim
