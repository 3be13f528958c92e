#include "hwxsim/fhophymicro.h"

namespace hwxsim {

bool FhoPhyMicro::Owns(unsigned, uint16_t) const { return false; }

uint16_t FhoPhyMicro::Read(unsigned device, uint16_t number, VirtualClock&) {
  return phy_.Peek(device, number);
}

void FhoPhyMicro::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock&) {
  phy_.Poke(device, number, value);
}

void FhoPhyMicro::Reset() {}

}  // namespace hwxsim
