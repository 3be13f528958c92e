// The T312's roles named by device IDs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "hwx/hwxids.h"
#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace {

using hwxsim::T312Role;
using namespace hwxsim::t312;

TEST(T312DeviceRoleTest, EachNamedDeviceIdGivesItsRole) {
  const struct {
    uint16_t device;
    T312Role role;
  } cases[] = {
      {HWX_T312_SFP_DEVICE_ID, T312Role::kSfp},
      {HWX_T312_FPGA_DEVICE_ID, T312Role::kSfp},
      {HWX_T312_FIXED_FIBER_DEVICE_ID, T312Role::kSfpFixed},
      {HWX_T312_LCO_DEVICE_ID, T312Role::kSfpLco},
      {HWX_T312_QSFP_DEVICE_ID, T312Role::kQsfp},
      {HWX_T312_BACKPLANE_DEVICE_ID, T312Role::kBackplane},
      {HWX_T312_CX4_DEVICE_ID, T312Role::kCx4},
      {HWX_T312_COPPER_DEVICE_ID, T312Role::kCopper},
      // The T314's and T315's boards are copper, their FPGA boards aside.
      {0x7340, T312Role::kCopper},
      {0x7343, T312Role::kCopper},
      {0x7344, T312Role::kSfp},
      {0x7350, T312Role::kCopper},
      {0x7352, T312Role::kCopper},
      {0x7353, T312Role::kSfp},
  };
  for (const auto& row : cases) {
    // A fresh configuration for each row leaves the role unset, so the first check sees only what
    // the device ID gives.
    hwxsim::T312Config config;
    config.device = row.device;
    EXPECT_EQ(hwxsim::T312RoleOf(config), row.role) << std::hex << row.device;
    // A role given in the configuration wins.
    config.role = T312Role::kCx4;
    // kCx4 differs from the role of every row but the CX4 one, so the check shows that the
    // configured role overrides the ID.
    EXPECT_EQ(hwxsim::T312RoleOf(config), T312Role::kCx4) << std::hex << row.device;
  }
}

TEST(T312DeviceRoleTest, AnotherDeviceIdIsAnSfpCard) {
  hwxsim::T312Config config;
  // This ID is not in the table above, so it exercises the fallback.
  config.device = 0x7311;
  EXPECT_EQ(hwxsim::T312RoleOf(config), T312Role::kSfp);
}

TEST(T312DeviceRoleTest, ACardTakesTheRoleOfItsDeviceId) {
  hwxsim::Machine machine;
  hwxsim::T312Config config;
  config.device = HWX_T312_COPPER_DEVICE_ID;
  hwxsim::Card& card = hwxsim::AddT312Card(machine, "nic0", {0, 3, 0, 0}, config);
  auto& model = card.model<hwxsim::T312Model>();
  // No role is configured, so the initial kAutoc value and the PHY on port 0 can come only from
  // the copper device ID.
  EXPECT_EQ(model.registers(0).Peek(kAutoc), 0x2000u);
  EXPECT_NE(model.phy(0), nullptr);
  // A module does not fit a role without a cage.
  config.modules[0] = hwxsim::SfpModuleConfig{};
  // The configuration still carries the copper ID, and the added module contradicts it. The
  // model's constructor rejects the pair, so no card has to be added to see the error.
  EXPECT_THROW(hwxsim::T312Model misfit(config), std::invalid_argument);
}

}  // namespace
