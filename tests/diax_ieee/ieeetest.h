// The machine of the IEEE test mode tests: one network function of the maker
// that a test family in place of module 0 (1G) or module 1 (10/100) claims,
// opened as a diagnostics node. The 1G and 10/100 families are not built: the
// test family's PHY slots reach a simulated copper PHY on the virtual clock,
// its MAC register slots a register file, its link, unit and transmit slots
// logs kept here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diax/diax.h"
#include "hwxsim/mdiophy.h"
#include "ieee.h"
#include "moduletable.h"
#include "platformtest.h"

namespace ieeetest {

constexpr UINT16 kTestDevice = 0xA1E0;
// The modules the test family stands in for.
constexpr UINT32 k1G = 0, k10Or100 = 1, k10G = 3;
constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds

// A register write of the test, as a recipe names it: clause-22 register and
// value, and the virtual milliseconds since the write before (when checked).
struct PhyWrite {
  uint16_t number;
  uint16_t value;
  std::optional<uint64_t> millisecondsAfterPrevious = std::nullopt;
  bool operator==(const PhyWrite& other) const {
    return number == other.number && value == other.value;
  }
};
std::ostream& operator<<(std::ostream& out, const PhyWrite& write);

struct MacWrite {
  UINT32 offset;
  UINT32 value;
  bool operator==(const MacWrite&) const = default;
};
// A write over the combined I2C protocol: address, register, value, whether
// the adapter's flash write ownership flag was set, and its virtual time.
struct I2cWrite {
  UINT8 address;
  UINT16 reg;
  UINT16 value;
  bool ownership;
  uint64_t time;
};
struct SideBandWrite {
  UINT32 target;
  UINT32 reg;
  UINT32 value;
  bool operator==(const SideBandWrite&) const = default;
};

// What the test family does and saw.
struct Family {
  HWX_MAC_TYPE macType = 0;
  UINT32 module = 0;
  std::map<UINT32, UINT32> macRegisters;
  std::vector<MacWrite> macWrites;
  HWX_LINK_SETTINGS settings{};               // what the link has now
  std::vector<HWX_LINK_SETTINGS> linkResets;  // every reset's settings
  std::vector<std::string> events;            // "transmit on", "receive on", "reset link"
  std::vector<std::vector<UINT8>> frames;     // every frame queued
  UINT32 refusedTransmits = 0;                // the next transmits refused
  // Devices on the I2C bus by address (register 0 their identity) and their
  // writes; the side-band registers by target << 32 | register and writes.
  std::map<UINT8, std::map<UINT16, UINT16>> i2cDevices;
  std::vector<I2cWrite> i2cWrites;
  HWX_STATUS i2cWriteStatus = HWX_STATUS_SUCCESS;  // what every I2C write answers
  std::map<UINT64, UINT32> sideBand;
  std::vector<SideBandWrite> sideBandWrites;
  bool extendedRefused = false;  // the paged PHY access fails
  HWX_STATUS phyWriteStatus = HWX_STATUS_SUCCESS;
};
extern Family family;

// Stops a run after the virtual milliseconds: the platform timer on the
// virtual clock sets the flag (0 until then).
class StopAfter {
 public:
  StopAfter(DIAX_STOP_FLAG* flag, UINT32 milliseconds);
  ~StopAfter();
  StopAfter(const StopAfter&) = delete;
  StopAfter& operator=(const StopAfter&) = delete;

 private:
  UINT32 id_ = 0;
};

class IeeeTest : public platformtest::PlatformTest {
 protected:
  ~IeeeTest() override;

  // The functions 0 and 1 of device_ claimed by module 0, 1 or 3, a fresh
  // PHY with the identifier,
  // the node opened (once; a later call keeps the node and gives its adapter
  // the MAC type); the test fails when a step does. The PHY's registers
  // start from (and reset to) the defaults given.
  DIAX_ADAPTER_NODE* Open(UINT32 module, UINT32 phyIdentifier, HWX_MAC_TYPE macType = 0,
                          std::vector<hwxsim::MdioRegister> defaults = {});
  hwxsim::MdioPhy& phy() { return *phy_; }
  // A node of function 1 of the card (after Open).
  DIAX_ADAPTER_NODE* NodeOfFunction1();
  // The PHY's clause-22 writes since the log was last cleared, with the
  // milliseconds between each and the one before.
  std::vector<PhyWrite> PhyWrites() const;
  // The writes are the recipe's, in order, and each wait the recipe gives
  // lies between a write and the one before (to the millisecond).
  void ExpectRecipe(const std::vector<PhyWrite>& recipe) const;
  void ClearLogs();

  UINT16 device_ = kTestDevice;  // the card's device ID, until the first Open
  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  std::optional<hwxsim::MdioPhy> phy_;
  moduletable::ScopedModuleTable table_;
};

}  // namespace ieeetest
