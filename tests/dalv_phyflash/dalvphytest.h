// A simulated 40G card of a chosen board, PF 0 opened as the update tool
// opens it, with what the PHY tests of this folder share: the firmware's PHY
// debug requests and its refusal of them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwx.h"
#include "hwxsim/t401phy.h"

namespace dalvphytest {

constexpr UINT16 kPhyDebugOpcode = 0x0622;
constexpr uint16_t kEinval = 14;
// The traces of PHY access and the PHY flash.
constexpr UINT32 kPhyMessages = HWX_DEBUG_MASK_PHY_ACCESS;

class DalvPhyTest : public dalvtest::DalvAdapterTest {
 protected:
  // The card of the board, with the copper PHY's flash on that device.
  HWX_ADAPTER_HANDLE Start(UINT16 device = HWX_T401_DEVICE_ID, uint8_t flashDevice = 0) {
    hwxsim::T401Config config;
    config.device = device;
    config.phyFlashDevice = flashDevice;
    Build(config);
    return Open();
  }
  // The next count PHY debug commands are refused (the fault `aq_error`).
  void RefusePhyDebug(uint64_t count) {
    model().adminQueueFaults().Fail(kPhyDebugOpcode, kEinval, count);
  }
  std::vector<hwxsim::T401PhyDebugRequest> Requests() { return firmware().phyDebugRequests(); }
};

}  // namespace dalvphytest
