// A port of the simulated T312 card whose 10G shared-code record is set up
// as the adapter layer does it: merx_init_shared_code, then the PHY
// initialiser of the generation.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cardtest.h"
#include "casenames.h"
#include "hwxsim/t312.h"
#include "module3/merx_T312.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"

namespace t312test {

// An SFP+ module that the port takes: 10GBASE-SR from the maker.
hwxsim::SfpModuleConfig SrModule();

// A card of the device ID, in the role the ID names; cage roles get the SR
// module in port 0's cage unless empty.
hwxsim::T312Config RoleConfig(UINT16 device, bool empty = false);

class T312Test : public cardtest::CardTest {
 protected:
  // Builds the card, sets up port 0's record and runs the PHY initialiser;
  // its status.
  MERX_STATUS Start(const hwxsim::T312Config& config);
  // A port-0 register, read without side effects.

  // The driver log. The shared code's own messages carry no line end and
  // wait in the log's line buffer for the next line: one is added first.
  std::string FlushedLog();

  merx_hw hw_{};
};

}  // namespace t312test
