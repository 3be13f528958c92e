// Simulated 1G cards through the real module 0: each card at its own bus
// (0000:<bus>:00, named "lan<bus>"), the library started in kernel-driver
// mode (the kernel support driver installed) or driverless; ports opened for
// full initialisation (and then started) or for the update tool's access
// only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "adapters_i.h"
#include "hwx/hwx.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/tavi.h"
#include "module0/tavi_i.h"
#include "platformtest.h"

namespace tavicardtest {

constexpr UINT32 kFullInit = HWX_TAVI_INIT_FLAG_TXRX;
constexpr UINT32 kToolFlags = HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;

class TaviCardTest : public platformtest::PlatformTest {
 protected:
  ~TaviCardTest() override;

  // Adds a card of the device at the bus.
  hwxsim::TaviModel& AddCard(UINT16 device, UINT32 bus = 3, hwxsim::TaviConfig config = {});
  // Installs the driver and starts the library.
  void Start();
  // Starts the library without the driver, as the update tool runs.
  void StartDriverless();
  // A port of the card at bus, started for full initialisation; the test
  // fails when either fails.
  HWX_ADAPTER_HANDLE OpenPort(UINT32 bus, UINT32 flags, UINT32 port);

  UINT32 Register(HWX_ADAPTER_HANDLE handle, UINT32 offset);
  void SetRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value);
  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  hwxsim::TaviModel& model(UINT32 card = 0) { return *models_.at(card); }
  static HWX_ADAPTER_STRUCTURE& adapter(HWX_ADAPTER_HANDLE handle) {
    return *_HwxHandleToStructurePtr(handle);
  }

  std::vector<hwxsim::Card*> cards_;
  std::vector<hwxsim::TaviModel*> models_;
};

}  // namespace tavicardtest
