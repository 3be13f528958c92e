/*
 * Builds the simulated cards for the T312 tests and brings up port 0's record: RoleConfig fills
 * the cage according to the role, and Start builds the card, takes the record from it and then
 * runs the PHY initialiser.
 */
#include "t312test.h"

#include "module3/merx_phy.h"

namespace t312test {

hwxsim::SfpModuleConfig SrModule() {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = 3;     // SFP
  module.identification[3] = 0x10;  // 10GBASE-SR
  module.identification[37] = MERX_SFF_VENDOR_OUI_VAREK >> 24;
  module.identification[38] = MERX_SFF_VENDOR_OUI_VAREK >> 16 & 0xFF;
  module.identification[39] = MERX_SFF_VENDOR_OUI_VAREK >> 8 & 0xFF;
  return module;
}

hwxsim::T312Config RoleConfig(UINT16 device, bool empty) {
  hwxsim::T312Config config;
  config.device = device;
  const hwxsim::T312Role role = hwxsim::T312RoleOf(config);
  const bool cage = role == hwxsim::T312Role::kSfp || role == hwxsim::T312Role::kSfpFixed ||
                    role == hwxsim::T312Role::kSfpLco || role == hwxsim::T312Role::kQsfp;
  if (cage && !empty) config.modules[0] = SrModule();
  return config;
}

MERX_STATUS T312Test::Start(const hwxsim::T312Config& config) {
  Build(config);
  hw_ = MerxRecord(0);
  EXPECT_NE(hw_.back, nullptr);
  EXPECT_NE(hw_.phy.ops.init, nullptr);
  // The expectations above only record a failure and carry on, so this guard is what keeps the
  // call below off a null pointer.
  if (hw_.back == nullptr || hw_.phy.ops.init == nullptr) return MERX_OP_NOT_AVAILABLE;
  return hw_.phy.ops.init(&hw_);
}

std::string T312Test::FlushedLog() {
  HwxMaskedDebugPrint(0x40, "\n");
  return DriverLog();
}

}  // namespace t312test
