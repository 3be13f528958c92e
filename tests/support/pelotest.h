// The machine of the 10/100 family's tests: simulated 10/100 cards, one per
// bus from bus 2 on, served by the real module 1, the library started
// driverless.
#pragma once

#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/fastethernet.h"
#include "module1/pelo_i.h"
#include "platformtest.h"

namespace pelotest {

class PeloTest : public platformtest::PlatformTest {
 protected:
  ~PeloTest() override;

  // Adds one card per configuration (the first at bus 2) and starts the
  // library (driverless unless the options say otherwise: rings need the
  // kernel driver's DMA memory).
  void Build(const std::vector<hwxsim::FastEthernetConfig>& configs,
             HWX_OS_INIT_OPTIONS options = {1, 0, 0});
  void Build(const hwxsim::FastEthernetConfig& config, HWX_OS_INIT_OPTIONS options = {1, 0, 0}) {
    Build(std::vector{config}, options);
  }
  // The card's location and its adapter opened with the flags; the test
  // fails when initialisation does, and the answer is then null.
  static HWX_DEVICE_LOCATION Location(UINT32 card = 0);
  HWX_ADAPTER_HANDLE Open(UINT32 card = 0, UINT32 flags = platformtest::kToolFlags);
  hwxsim::FastEthernetModel& model(UINT32 card = 0) { return *models_.at(card); }
  hwxsim::PciFunction& function(UINT32 card = 0);
  HWX_PELO_INTERFACE& pelo(HWX_ADAPTER_HANDLE handle) { return *_HwxPeloInterface(handle); }

  std::vector<hwxsim::FastEthernetModel*> models_;
  std::vector<hwxsim::Card*> cards_;
};

}  // namespace pelotest
