#include "hwxsim/fhophysbus.h"

namespace hwxsim {

bool FhoPhySbus::Owns(unsigned, uint16_t) const { return false; }

uint16_t FhoPhySbus::Read(unsigned device, uint16_t number, VirtualClock&) {
  return phy_.Peek(device, number);
}

void FhoPhySbus::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock&) {
  phy_.Poke(device, number, value);
}

void FhoPhySbus::Reset() {}

}  // namespace hwxsim
