// The 1G ports' LEDs, as the blinks drive them.
//
// - LEDCTL (0x0E00): four LED fields of 8 bits (LED i in bits 8i+7:8i, the
//   mode in the low 4 bits). Every write that changes an LED's field is
//   logged ("led-mode": address the LED, value its new field) at the
//   virtual time of the write. The t125's LED multiplexer (0x8130) is plain
//   storage.
#pragma once

#include <cstdint>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;

class TaviPower {
 public:
  explicit TaviPower(TaviModel& model);

  // The port's LED registers.
  void Define(uint8_t port, RegisterFile& registers);

 private:
  TaviModel& model_;
};

}  // namespace hwxsim
