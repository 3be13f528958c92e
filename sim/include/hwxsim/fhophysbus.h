// The 25G external PHY's part: the SBus and the SerDes processors behind it.
#pragma once

#include "hwxsim/fhophy.h"

namespace hwxsim {

class FhoPhySbus : public FhoPhy::Part {
 public:
  explicit FhoPhySbus(FhoPhy& phy) : phy_(phy) {}

  bool Owns(unsigned device, uint16_t number) const override;
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void Reset() override;

 private:
  FhoPhy& phy_;
};

}  // namespace hwxsim
