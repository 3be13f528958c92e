// A copper port's cable as the PHYs' reflectometry finds it, pair by pair;
// the 10G and 40G cards' copper PHYs answer their cable tests from it.
#pragma once

#include <array>
#include <cstdint>

namespace hwxsim {

// One pair: the fault kind (0 none, 1 short, 2 open, 3 test error, 4
// impedance mismatch) and the distance in metres to the worst reflection
// (the far end on a good pair).
struct CablePair {
  uint8_t fault = 0;
  uint8_t metres = 3;
};
using CablePairs = std::array<CablePair, 4>;  // pairs A to D

}  // namespace hwxsim
