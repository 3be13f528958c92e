// The T601's clause-45 PHY of a port (hwxsim/t601.h), which the model
// attaches to its MDIO bus.
#pragma once

#include <cstdint>
#include <optional>

#include "hwxsim/clock.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/t601.h"

namespace hwxsim {

// The clause-45 PHY of a port: its firmware starts when the start script
// writes 2 to 1.0xC300; from then on the heartbeat counts milliseconds and
// the firmware state shows the link.
class T601Model::Phy final : public MdioPhy {
 public:
  // A PHY's configuration at its MDIO address (the clause-22 ones' too).
  static MdioPhyConfig PhyConfig(uint8_t address);

  Phy(T601Model& model, uint8_t port, uint8_t address);

  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  bool Loopback() const;

 private:
  // The PHY's loopback makes its link whatever the line does.
  bool Linked() const;

  T601Model& model_;
  uint8_t port_;
  std::optional<uint64_t> started_;
};

}  // namespace hwxsim
