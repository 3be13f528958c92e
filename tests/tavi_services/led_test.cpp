// The 1G LED toggle.
#include <gtest/gtest.h>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "taviservicestest.h"

namespace taviservicestest {
namespace {

using LedTest = TaviServicesTest;

constexpr UINT32 kLedctl = 0x0E00;

TEST_F(LedTest, T114TogglesItsThreeLedsInLedctl) {
  HWX_ADAPTER_HANDLE handle = Build(kT114);
  SetRegister(handle, kLedctl, 0x01020304);
  EXPECT_EQ(HwxToggleAdapterLed(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kLedctl), 0x01424344u);
  EXPECT_EQ(HwxToggleAdapterLed(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kLedctl), 0x01020304u);
}

}  // namespace
}  // namespace taviservicestest
