// The 25G external PHY's part: the micro-controller: reset control, fuses, the Yorl RAM and the EEPROM.
#pragma once

#include "hwxsim/fhophy.h"

namespace hwxsim {

class FhoPhyMicro : public FhoPhy::Part {
 public:
  explicit FhoPhyMicro(FhoPhy& phy) : phy_(phy) {}

  bool Owns(unsigned device, uint16_t number) const override;
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void Reset() override;

 private:
  FhoPhy& phy_;
};

}  // namespace hwxsim
