// The external-PHY NVM engines on the T315 variant boards that carry those
// PHYs, opened through the real module 3 by their own device IDs: the
// NVR-interface engine reaches the 10G copper board's external PHY and its
// flash, the EEPROM engine the SFP board's outside retimer at I2C 0xB0.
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

  HWX_ADAPTER_HANDLE OpenBoard(uint16_t device, bool outsideRetimer = false) {
    MuteRegisterAccesses();
    hwxsim::T312Config config;
    config.device = device;
    config.outsideRetimer = outsideRetimer;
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

// The EEPROM engine looks for a PHY of identifier 0x03E5: the outside
// retimer (at 0xB0), never the board's own retimer at 0xBE.
TEST_F(PhyNvmTest, TheSfpBoardsEepromEngineReachesTheOutsideRetimer) {
  HWX_ADAPTER_HANDLE handle = OpenBoard(kXSfp, true);
  ASSERT_NE(handle, nullptr);
  HWX_PHY_EEPROM_INFO info{};
  EXPECT_EQ(HwxGetPhyEepromInfo(handle, &info), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(info.Detected);
  EXPECT_EQ(HwxGetPhyAddress(handle), 0xB0u);
  // The outside retimer's EEPROM answers the reads and takes the writes.
  hwxsim::EepromPhy& retimer = *model().outsideRetimer();
  retimer.eeprom()[0x0210] = 0xC3;
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyEeprom8(handle, 0x0210, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xC3);
  EXPECT_EQ(HwxWritePhyEeprom8(handle, 0x0211, 0x3C), HWX_STATUS_SUCCESS);
  EXPECT_EQ(retimer.eeprom()[0x0211], 0x3C);
  EXPECT_EQ(model().retimer()->eeprom()[0x0211], 0xFF) << "the board's own is not reached";
}

TEST_F(PhyNvmTest, WithoutAnOutsideRetimerTheEepromEngineFindsNone) {
  HWX_ADAPTER_HANDLE handle = OpenBoard(kXSfp);
  ASSERT_NE(handle, nullptr);
  HWX_PHY_EEPROM_INFO info{};
  HwxGetPhyEepromInfo(handle, &info);
  EXPECT_FALSE(info.Detected);
}

}  // namespace
}  // namespace t315emtest
