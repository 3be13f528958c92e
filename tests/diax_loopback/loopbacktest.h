// The 10G loopback and cable tests' fixture: port 0 of the simulated card
// with its own address in the NVM, opened for traffic, and the checks every
// loopback shares (no loopback left on the link, the adapter stopped).
#pragma once

#include <string>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "enginetest.h"
#include "hwxsim/t312traffic.h"
#include "merx/merx_d.h"

namespace loopbacktest {

constexpr UINT32 kLoopbackMask = DIAX_DEBUG_MASK_TEST | DIAX_DEBUG_MASK_TEST_FAILURE;

class LoopbackNodeTest : public enginetest::EngineNodeTest {
 protected:
  hwxsim::T312Model& card() { return model(); }
  // Port 0 for traffic with the debug lines of kLoopbackMask.
  void Open(hwxsim::T312Config config = {});
  // The number of lines of the driver log that hold text, from the log's
  // size since on.
  size_t Count(const std::string& text, size_t since = 0);
  size_t LogSize() { return DriverLog().size(); }
  // The link (the settings and the state) has no loopback and the adapter
  // is stopped.
  void ExpectLoopbackLeft();
  DIAX_STOP_FLAG stop_ = 0;
};

// The copper role with the outside vendor's PHY, or with the identifier the
// family takes for the outside 10G PHY.
hwxsim::T312Config Copper(bool outside10gPhy);

}  // namespace loopbacktest
