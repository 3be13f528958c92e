// The external-PHY NVM engines on the simulated card. To reach every knob
// of the PHY models, the engines run here on a port of the T312 card whose
// adapter the real module 3 initialises and whose dispatch table the
// family's filler then fills as for a board that carries such a PHY (the
// boards themselves, opened by their device IDs, are in merx_t315em): the
// PHY register and I2C slots stay module 3's, the PHY-NVM slots get the
// engines. The PHYs sit on port 0's MDIO bus (and the EEPROM PHY on its I2C
// bus too).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "hwxsim/eepromphy.h"
#include "hwxsim/nvrphy.h"
#include "hwxsim/t312.h"

namespace phyflashtest {

constexpr uint8_t kNvrPhyAddress = 5;
constexpr uint8_t kEepromPhyAddress = 9;
constexpr uint64_t kMillisecond = 1000000;

// Boards of the family list, by the PHY they carry.
struct Board {
  UINT16 Device;
  HWX_MAC_TYPE MacType;
};
extern const Board kFlashPhyBoard;       // T315EM_x with the NVR-interface PHY
extern const Board kI2cEepromPhyBoard;   // T315EM_x with the EEPROM PHY on I2C
extern const Board kMdioEepromPhyBoard;  // T315EM_a with the EEPROM PHY on MDIO

// The ownership calls that reach the flash ownership slots (143 and 144),
// each with how many EEPROM commands the PHY had taken by then.
struct OwnershipCall {
  bool Acquire;
  size_t Commands;
  bool operator==(const OwnershipCall&) const = default;
};

class PhyFlashTest : public cardtest::ModuleCardTest {
 protected:
  // The adapter is released while the PHYs it may reach are still there.
  ~PhyFlashTest() override { platformtest::ReleaseAdapters(); }

  // The card with the PHYs, the library started and port 0 initialised.
  void Build(const hwxsim::NvrPhyConfig& nvr = {}, const hwxsim::EepromPhyConfig& eeprom = {});
  // Fills the dispatch table as the family does for the board, on the card's
  // hardware, and points the PHY address at the NVR-interface PHY.
  void FillAsBoard(const Board& board);
  // Records the flash ownership calls in ownership().
  void RecordOwnership();

  hwxsim::NvrPhy& nvrPhy() { return *nvrPhy_; }
  hwxsim::EepromPhy& eepromPhy() { return *eepromPhy_; }
  HWX_NDI_FUNCTION_TABLE& slots() { return handle_->NdiFunctions; }
  // The EEPROM commands the PHY has taken: all, or of one kind.
  size_t EepromCommands(std::optional<uint16_t> command = std::nullopt) const;
  static const std::vector<OwnershipCall>& ownership();
  // Virtual time since the machine started.
  uint64_t Now() { return machine_.clock().Now(); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;

 private:
  std::unique_ptr<hwxsim::NvrPhy> nvrPhy_;
  std::unique_ptr<hwxsim::EepromPhy> eepromPhy_;
};

}  // namespace phyflashtest
