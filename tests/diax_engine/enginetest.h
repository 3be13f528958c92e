// The traffic engine's fixture: port 0 of a simulated card on a machine with
// the kernel support driver, opened as a diagnostics node for traffic
// (0x80000000: transmit and receive resources), with the card's fault knobs
// and debug lines at hand.
#pragma once

#include <gtest/gtest.h>

#include "cardtest.h"
#include "diax/diax.h"
#include "diaxengine.h"
#include "hwxsim/t312.h"

namespace enginetest {

constexpr UINT32 kTrafficInit = HWX_INIT_FLAG_TXRX;

class EngineNodeTest : public cardtest::DiaxNodeTest {
 protected:
  ~EngineNodeTest() override;

  // Opens port 0 for traffic in kernel-driver mode (the test fails when
  // that fails); the debug lines of the areas in mask are written to the
  // driver log (Messages).
  DIAX_ADAPTER_NODE* OpenForTraffic(UINT32 mask = 0, const hwxsim::T312Config& config = {});
  UINT64 Now() { return machine_.clock().Now(); }
};

}  // namespace enginetest
