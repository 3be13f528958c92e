// The external-PHY NVM engines on the T315 variant boards that carry those
// PHYs, opened through the real module 3 by their own device IDs: the
// NVR-interface engine reaches the 10G copper board's external PHY and its
// flash, the EEPROM engine the SFP board's retimer at I2C 0xBE.
#include <gtest/gtest.h>

#include "cardtest.h"
#include "hwx/hwxphynvm.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

class PhyNvmTest : public cardtest::ModuleCardTest {
 protected:
  // The adapter is released while the PHYs it may reach are still there.
  ~PhyNvmTest() override { platformtest::ReleaseAdapters(); }

  HWX_ADAPTER_HANDLE OpenBoard(uint16_t device) {
    MuteRegisterAccesses();
    hwxsim::T312Config config;
    config.device = device;
    Build(config);
    return Open(0);
  }
};

TEST_F(PhyNvmTest, TheCopperBoardsFlashEngineReachesItsExternalPhy) {
  HWX_ADAPTER_HANDLE handle = OpenBoard(kXCopper);
  ASSERT_NE(handle, nullptr);
  HWX_PHY_FLASH_INFO info{};
  EXPECT_EQ(HwxGetPhyFlashInfo(handle, &info), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(info.Detected);
  EXPECT_EQ(info.Vendor, 0x1Fu);
  EXPECT_EQ(info.Type, 0x4501u);
  EXPECT_EQ(info.Size, 0x100000u);
  // A byte written lands in the flash behind that PHY and reads back.
  EXPECT_EQ(HwxWritePhyFlash8(handle, 0x1234, 0x5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().extPhy(0)->flash()->Byte(0x1234), 0x5A);
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyFlash8(handle, 0x1234, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x5A);
}

TEST_F(PhyNvmTest, TheSfpBoardsEepromEngineReachesTheRetimerAtI2c0xBE) {
  HWX_ADAPTER_HANDLE handle = OpenBoard(kXSfp);
  ASSERT_NE(handle, nullptr);
  HWX_PHY_EEPROM_INFO info{};
  EXPECT_EQ(HwxGetPhyEepromInfo(handle, &info), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(info.Detected);
  EXPECT_EQ(HwxGetPhyAddress(handle), 0xBEu);
  // The retimer's own EEPROM answers the reads and takes the writes.
  hwxsim::EepromPhy& retimer = *model().retimer();
  retimer.eeprom()[0x0210] = 0xC3;
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyEeprom8(handle, 0x0210, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xC3);
  EXPECT_EQ(HwxWritePhyEeprom8(handle, 0x0211, 0x3C), HWX_STATUS_SUCCESS);
  EXPECT_EQ(retimer.eeprom()[0x0211], 0x3C);
}

}  // namespace
}  // namespace t315emtest
