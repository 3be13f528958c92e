// The register tests' fixture: port 0 of a simulated card opened as a
// diagnostics node on the real module 3, with the device model's register
// traffic at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cardtest.h"
#include "diax/diax.h"
#include "hwxsim/t312.h"

namespace registertest {

class RegisterNodeTest : public cardtest::DiaxNodeTest {
 protected:
  // Opens port 0 of the card with EEPROM access and flash mapping; the test
  // fails when that fails.
  DIAX_ADAPTER_NODE* Open(const hwxsim::T312Config& config = {});
  // A copper T312 card (a PHY on each port's MDIO bus).
  static hwxsim::T312Config Copper();

  // Port 0's register accesses of the kind ("mmio-read", "mmio-write") at
  // offset since the log was last cleared, their values in order.
  std::vector<UINT32> Accesses(hwxsim::OperationKind kind, uint64_t offset);
  // Port 0's register accesses of every offset.
  size_t AllAccesses();
};

}  // namespace registertest
