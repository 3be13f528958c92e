// A simulated T315 system-on-chip card of one device role, and the 10G
// shared code's record of one of its ports.
#pragma once

#include <cstdint>
#include <vector>

#include "cardtest.h"
#include "hwxsim/t312.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_t315em.h"
#include "module3/merx_t315em_phy.h"

namespace t315emtest {

// Device IDs of the roles the tests use.
constexpr UINT16 kXKr = 0x7360;
constexpr UINT16 kXKx4 = 0x7361;
constexpr UINT16 kXKr2 = 0x7362;
constexpr UINT16 kXSfp = 0x7363;
constexpr UINT16 kXCopper = 0x7364;
constexpr UINT16 kAKr = 0x7370;
constexpr UINT16 kAKr1G = 0x7371;
constexpr UINT16 kASfp = 0x7372;
constexpr UINT16 kASgmii = 0x7373;
constexpr UINT16 kACopper = 0x7375;
constexpr UINT16 kASfp2 = 0x7378;
constexpr UINT16 kFwPhy = 0x7379;

class T315emTest : public cardtest::CardTest {
 protected:
  // The role's card, with a flash part that does not come up protected.
  static hwxsim::T312Config Config(uint16_t device) {
    hwxsim::T312Config config;
    config.device = device;
    config.flash->status = 0;
    return config;
  }
  void Start(const hwxsim::T312Config& config, UINT32 port = 0) {
    Build(config);
    hw_ = MerxRecord(port);
    hw_.mac.ops.set_lan_id(&hw_);
  }
  // The PHY initialiser, which installs the link slots (its answer).
  MERX_STATUS InitPhy() { return hw_.phy.ops.init(&hw_); }
  void Start(uint16_t device, UINT32 port = 0) { Start(Config(device), port); }
  hwxsim::T312Firmware& firmware() { return *model().firmware(); }
  // The internal PHYs' sideband writes so far.
  std::vector<hwxsim::Operation> SidebandWrites() {
    return machine_.log().Select("sideband-write", "nic0");
  }
  size_t HostCommands() { return machine_.log().Select("host-command", "nic0").size(); }
  UINT32 Sideband(uint32_t address, uint32_t type = hwxsim::t312::kSidebandKr) {
    return model().sideband(type, address);
  }

  merx_hw hw_{};
};

}  // namespace t315emtest
