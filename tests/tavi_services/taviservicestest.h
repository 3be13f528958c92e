// The 1G family's timesync, FIFO and power services on one small simulated
// card at a time, through the real module 0: the kernel support driver
// installed, a card per bus (0000:<bus>:00), its port opened for full
// initialisation or for register access only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "adapters_i.h"
#include "hwx/hwx.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/tavi.h"
#include "module0/tavi_i.h"
#include "platformtest.h"

namespace taviservicestest {

constexpr UINT16 kT114 = 0x1A1C;  // type 31
constexpr UINT16 kJsh6 = 0x1C20;  // type 52
constexpr UINT16 kT121 = 0x1B00;  // type 60
constexpr UINT16 kT122 = 0x1B10;  // type 62
constexpr UINT16 kT123 = 0x1B20;  // type 64
constexpr UINT16 kT126 = 0x1B50;  // type 68
constexpr UINT32 kFullInit = HWX_TAVI_INIT_FLAG_TXRX;
constexpr UINT32 kToolFlags = HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;

class TaviServicesTest : public platformtest::PlatformTest {
 protected:
  ~TaviServicesTest() override;

  // Adds a card of the device at the bus.
  hwxsim::TaviModel& AddCard(UINT16 device, UINT32 bus = 3, hwxsim::TaviConfig config = {});
  // Installs the driver and starts the library.
  void Start();
  // A port of the card at bus (started for full initialisation); the test
  // fails when that fails.
  HWX_ADAPTER_HANDLE Open(UINT32 bus, UINT32 flags = kToolFlags, UINT32 port = 0);
  // One card at bus 3, the library started, its port 0 opened.
  HWX_ADAPTER_HANDLE Build(UINT16 device, UINT32 flags = kToolFlags,
                           hwxsim::TaviConfig config = {});

  UINT32 Register(HWX_ADAPTER_HANDLE handle, UINT32 offset);
  void SetRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value);
  hwxsim::TaviModel& model(UINT32 card = 0) { return *models_.at(card); }
  static HWX_ADAPTER_STRUCTURE& adapter(HWX_ADAPTER_HANDLE handle) {
    return *_HwxHandleToStructurePtr(handle);
  }

  std::vector<hwxsim::TaviModel*> models_;
};

}  // namespace taviservicestest
