// The flash-security test on the 40G family's nodes: a flash in protected
// programming mode passes, a blank one fails.
#include <gtest/gtest.h>

#include <vector>

#include "../diax_dalv/dalvnodetest.h"
#include "diax/diaxapi.h"
#include "hwxsim/t401.h"

namespace dalv_flash_security {

class DalvFlashSecurityTest : public dalvtest::DalvNodeTest {};

TEST_F(DalvFlashSecurityTest, OnlyAProtectedFlashPasses) {
  std::vector<uint16_t> blank = hwxsim::T401DefaultNvm();
  blank[0] = 0xFFFF;  // no valid bank
  struct Case {
    const char* name;
    hwxsim::T401Config config;
    HWX_STATUS status;
  };
  const Case cases[] = {
      {"normal", {}, HWX_STATUS_SUCCESS},
      {"blank", {.nvm = blank}, 0xC86B8029},
  };
  BuildBoards(cases);
  for (size_t card = 0; card < std::size(cases); ++card) {
    SCOPED_TRACE(cases[card].name);
    DIAX_ADAPTER_NODE* node = Node(card);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(DiaxTestFlashSecurity(node), cases[card].status);
  }
}

}  // namespace dalv_flash_security
