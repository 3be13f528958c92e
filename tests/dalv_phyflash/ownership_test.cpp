// PHY debug mode and the 40G family's PHY flash ownership on a simulated
// card: the flags the firmware is sent, the NVM resource and the firmware's
// PHY link management taken together and given back together, and what a
// refused debug command leaves behind.
#include <gtest/gtest.h>

#include <vector>

#include "dalvphytest.h"
#include "hwx/hwx.h"
#include "module5/dalv_phy_i.h"

namespace {

using hwxsim::T401PhyDebug;
using hwxsim::T401PhyDebugRequest;

using DalvPhyOwnershipTest = dalvphytest::DalvPhyTest;

TEST_F(DalvPhyOwnershipTest, DebugModeSendsTheFlagsOfEachRequest) {
  struct Case {
    BOOLEAN single;
    BOOLEAN all;
    uint8_t flags;
    T401PhyDebug port0;
    T401PhyDebug port1;
  };
  const Case cases[] = {
      {TRUE, TRUE, 0x30, T401PhyDebug::All, T401PhyDebug::All},
      {FALSE, FALSE, 0x00, T401PhyDebug::Off, T401PhyDebug::Off},
      {TRUE, FALSE, 0x10, T401PhyDebug::Single, T401PhyDebug::Off},
      {FALSE, TRUE, 0x30, T401PhyDebug::All, T401PhyDebug::All},
      {FALSE, FALSE, 0x00, T401PhyDebug::Off, T401PhyDebug::Off},
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int{c.flags});
    const size_t before = Requests().size();
    EXPECT_EQ(_HwxDalvSetPhyDebugMode(handle, c.single, c.all), HWX_STATUS_SUCCESS);
    ASSERT_EQ(Requests().size(), before + 1);
    EXPECT_EQ(Requests().back(), (T401PhyDebugRequest{0, c.flags}));
    EXPECT_EQ(firmware().phyDebug(0), c.port0);
    EXPECT_EQ(firmware().phyDebug(1), c.port1);
  }
  RefusePhyDebug(1);
  EXPECT_EQ(_HwxDalvSetPhyDebugMode(handle, TRUE, TRUE), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::Off);
}

// The generic ownership on a board without a copper PHY, through the
// device API as the family's other code takes it.
TEST_F(DalvPhyOwnershipTest, OwnershipHoldsTheNvmResourceAndEveryPortsPhy) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_TRUE(handle->FlashInfo.FlashWriteOwnership);
  EXPECT_EQ(firmware().resourceHolder(), 0);
  EXPECT_EQ(firmware().phyDebug(1), T401PhyDebug::All);

  ASSERT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(handle->FlashInfo.FlashWriteOwnership);
  EXPECT_FALSE(firmware().resourceHolder());
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::Off);
  EXPECT_EQ(firmware().phyDebug(1), T401PhyDebug::Off);
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x30}, {0, 0x00}}));
}

TEST_F(DalvPhyOwnershipTest, RefusedDebugModeLeavesNothingHeld) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  RefusePhyDebug(1);
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(handle->FlashInfo.FlashWriteOwnership);
  EXPECT_FALSE(firmware().resourceHolder());
  // Nothing is held, so the next acquisition starts afresh.
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
}

TEST_F(DalvPhyOwnershipTest, ReleaseRefusedByTheFirmwareKeepsTheFlag) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  RefusePhyDebug(1);
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(firmware().resourceHolder()) << "the NVM resource went back first";
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::All) << "debug mode stays on";
}

}  // namespace
