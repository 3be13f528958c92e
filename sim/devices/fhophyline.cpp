#include "hwxsim/fhophyline.h"

namespace hwxsim {

bool FhoPhyLine::Owns(unsigned, uint16_t) const { return false; }

uint16_t FhoPhyLine::Read(unsigned device, uint16_t number, VirtualClock&) {
  return phy_.Peek(device, number);
}

void FhoPhyLine::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock&) {
  phy_.Poke(device, number, value);
}

void FhoPhyLine::Reset() {}

}  // namespace hwxsim
