// A simulated T122 on its own bus with a 64 KB flash part and port 0 opened
// for full initialisation: the parent of the virtual-function tests.
#pragma once

#include <gtest/gtest.h>

#include "hwx/hwx.h"
#include "hwx/hwxpciexp.h"
#include "module0/tavi_virt.h"
#include "tavicardtest.h"
#include "taviids.h"

namespace tavivftest {

constexpr UINT32 kBus = 5;
constexpr UINT32 kFlashBarDword = 5;
constexpr UINT32 kControlDword = 90;
constexpr UINT32 kNumVfsDword = 92;
constexpr UINT32 kVfBar0Dword = 97;
constexpr UINT32 kVfBar3Dword = 100;
constexpr UINT32 kVfWindow = 0x4000;
// Full initialisation with the hardware set up at start.
constexpr UINT32 kHardwareInit = HWX_TAVI_INIT_FLAG_TXRX | HWX_TAVI_INIT_FLAG_NVM;
constexpr UINT8 kParentMac[6] = {0x00, 0xA0, 0x10, 0x20, 0x30, 0x40};

class TaviVfTest : public tavicardtest::TaviCardTest {
 protected:
  // The T122 with its flash part and port 0's address; a test may add more.
  virtual void AddCards() {
    hwxsim::TaviConfig config;
    config.flash = hwxsim::TaviFlashPart{.bytes = 0x10000, .jedec = {0x1F, 0x65, 0x10}};
    hwxsim::MacAddress mac{};
    std::copy(std::begin(kParentMac), std::end(kParentMac), mac.begin());
    config.macs = {mac};
    AddCard(taviids::kT122, kBus, config);
  }
  void SetUp() override {
    AddCards();
    Start();
    parent_ = OpenPort(kBus, tavicardtest::kFullInit, 0);
    ASSERT_NE(parent_, nullptr);
  }

  HWX_DEVICE_LOCATION ParentLocation() { return adapter(parent_).DeviceLocation; }
  UINT32 Config(UINT32 dword) {
    UINT32 value = 0;
    EXPECT_EQ(HwxReadPciExConfig32(ParentLocation(), dword, &value), HWX_STATUS_SUCCESS);
    return value;
  }
  void SetConfig(UINT32 dword, UINT32 value) {
    EXPECT_EQ(HwxWritePciExConfig32(ParentLocation(), dword, value), HWX_STATUS_SUCCESS);
  }
  // The enabled VFs' locations, as the parent lists them.
  std::vector<HWX_DEVICE_LOCATION> Scan() {
    std::vector<HWX_DEVICE_LOCATION> locations(8);
    UINT32 count = static_cast<UINT32>(locations.size());
    EXPECT_EQ(HwxScanForEnabledVirtualDevices(parent_, locations.data(), &count),
              HWX_STATUS_SUCCESS);
    locations.resize(count);
    return locations;
  }

  HWX_ADAPTER_HANDLE parent_ = nullptr;
};

}  // namespace tavivftest
