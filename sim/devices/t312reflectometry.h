// The copper role's PHY seen by an outside 10G PHY's cable test: MDIO device
// 30 answers the reflectometry registers from the port's cable setting
// (T312CablePairs); every other register is the PHY's own.
#pragma once

#include "hwxsim/mdiophy.h"
#include "hwxsim/t312.h"

namespace hwxsim::t312 {

constexpr unsigned kReflectometryDevice = 30;
constexpr uint16_t kReflectometryControl = 0xC470;  // bit 4: start, then busy
constexpr uint16_t kReflectometryStart = 0x0010;
constexpr uint16_t kReflectometryStatus = 0xC800;  // a fault nibble per pair
constexpr uint16_t kReflectometryDistanceA = 0xC801;
constexpr uint16_t kReflectometryDistanceD = 0xC807;        // every second register
constexpr uint64_t kReflectometryNanoseconds = 2000000000;  // one run

class Reflectometry : public MdioDevice {
 public:
  Reflectometry(MdioPhy& phy, const T312CablePairs& pairs) : phy_(phy), pairs_(pairs) {}

  uint8_t mdioAddress() const override { return phy_.mdioAddress(); }
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void NeverFinish(bool never) { never_ = never; }

 private:
  bool Running(const VirtualClock& time) const;
  uint16_t Result(uint16_t number) const;

  MdioPhy& phy_;
  const T312CablePairs& pairs_;
  std::optional<uint64_t> endsAt_;
  bool never_ = false;
};

}  // namespace hwxsim::t312
