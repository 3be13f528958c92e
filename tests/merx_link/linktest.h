// A port of the simulated T312 card with its 10G shared-code record set up
// as a generation's initialiser leaves it for the flow-control and link
// code: the generic tables, the MAC link check in the check_link slot, the
// record's media from the port's role and, in the copper role, the PHY.
#pragma once

#include <gtest/gtest.h>

#include "cardtest.h"
#include "casenames.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_link.h"

namespace linktest {

class LinkTest : public cardtest::CardTest {
 protected:
  // Builds the card, opens port 0 and fills the record.
  void Start(const hwxsim::T312Config& config, merx_media_type media);
  // Restarts the port's link in an AUTOC link mode (bits 13-15; the other
  // bits kept) and lets it come up.
  void RestartLink(UINT32 link_mode);
  // A port register, read without side effects.

  merx_hw hw_{};
};

}  // namespace linktest
