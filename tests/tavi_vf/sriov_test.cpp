// SR-IOV on a T122 port: the listing of the enabled VFs, the enable's and
// the disable's configuration and register steps, and the parent's flash
// while its BAR serves the VFs.
#include <array>
#include <vector>

#include "hwx/hwxflash.h"
#include "tavivftest.h"

namespace tavivftest {
namespace {

using SriovTest = TaviVfTest;

TEST_F(SriovTest, TheListingGivesVfNumbersInOrderFromOffset0x80AndStride2) {
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 3, TRUE), HWX_STATUS_SUCCESS);
  const std::vector<HWX_DEVICE_LOCATION> vfs = Scan();
  ASSERT_EQ(vfs.size(), 3u);
  for (UINT32 i = 0; i < vfs.size(); ++i) {
    const HWX_DEVICE_LOCATION& vf = vfs[i];
    EXPECT_EQ(_HwxTaviGetVfNumber(&vf), i);
    EXPECT_EQ(vf.Vf.Express.Device, 16 + 2 * i);
    EXPECT_EQ(vf.Vf.Express.Bus, kBus);
    EXPECT_EQ(vf.Vf.ReservedForSignature, HWX_DEVICE_SIGNATURE);
    EXPECT_EQ(vf.Vf.ParentSlotId, ParentLocation().Vf.SlotId);
    EXPECT_EQ(vf.Vf.SupportedModule, 0);
    EXPECT_EQ(vf.Vf.IsVirtualDevice, 1);
  }
  // The counting call and an array too small for them: the number, nothing
  // written.
  UINT32 count = 8;
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(parent_, nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);
  std::array<HWX_DEVICE_LOCATION, 2> small{};
  count = static_cast<UINT32>(small.size());
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(parent_, small.data(), &count),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(small[0].Vf.IsVirtualDevice, 0);

  HWX_ADAPTER_HANDLE port1 = OpenPort(kBus, 0, 1);
  count = 8;
  std::array<HWX_DEVICE_LOCATION, 8> none{};
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(port1, none.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 0u) << "port 1 enabled none";
}

TEST_F(SriovTest, EnablingMovesTheFlashBarAndGivesEachVfItsAddressAndPool) {
  const UINT32 flashBar = Config(kFlashBarDword);
  ASSERT_NE(flashBar & ~0xFu, 0u);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(kNumVfsDword) & 0xF, 2u);
  EXPECT_EQ(Config(kControlDword) & 0x19, 0x19u) << "VF enable and VF memory space enable";
  EXPECT_EQ(Config(kVfBar0Dword), flashBar);
  EXPECT_EQ(Config(kVfBar3Dword), flashBar + 2 * kVfWindow);
  EXPECT_EQ(Config(kFlashBarDword) & ~0xFu, 0u);

  EXPECT_EQ(Register(parent_, 0x5818) & 0x7, 0x3u);
  for (UINT32 entry = 0; entry < 16; ++entry) {
    const UINT32 vf = entry % 8;
    UINT8 mac[6] = {};
    UINT64 pools = 0;
    BOOLEAN valid = FALSE;
    ASSERT_EQ(HwxGetRarEntry(parent_, entry, mac, &pools, &valid), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(valid) << entry;
    EXPECT_EQ(mac[2], static_cast<UINT8>(kParentMac[2] + vf)) << entry;
    EXPECT_EQ(mac[5], kParentMac[5]) << entry;
    EXPECT_EQ(Register(parent_, 0x5404 + 8 * entry) >> 18 & 0xFF, 1u << vf) << entry;
  }
  EXPECT_EQ(Register(parent_, 0x5B00) & 1, 1u);
  EXPECT_EQ(Register(parent_, 0x0018) & 1u << 14, 1u << 14);

  // The VFs answer in their windows.
  EXPECT_EQ(Scan().size(), 2u);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(kNumVfsDword) & 0xF, 0u);
  EXPECT_EQ(Config(kControlDword) & 0x1, 0u);
  EXPECT_EQ(Config(kFlashBarDword), flashBar) << "the flash BAR back";
  EXPECT_TRUE(Scan().empty());
}

TEST_F(SriovTest, EnablingTheSameCountAgainOnlyRedoesTheRegisterSteps) {
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
  const UINT32 vfBar0 = Config(kVfBar0Dword);
  SetConfig(kVfBar3Dword, 0x12340000);  // a marker the capability step would overwrite
  SetRegister(parent_, 0x5B00, 0);
  SetRegister(parent_, 0x5404 + 8, 0);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(kVfBar3Dword), 0x12340000u);
  EXPECT_EQ(Config(kVfBar0Dword), vfBar0);
  EXPECT_EQ(Config(kNumVfsDword) & 0xF, 2u);
  EXPECT_EQ(Register(parent_, 0x5B00) & 1, 1u);
  EXPECT_NE(Register(parent_, 0x5404 + 8) & 1u << 19, 0u) << "VF 1's entry again";
}

// Mended: another count while VFs are enabled sets that count (not the old
// one OR'd with it) and keeps the flash BAR in VF BAR0, where the disable
// finds it; a disable of a port without VFs keeps its flash BAR.
TEST_F(SriovTest, ChangingTheCountOrDisablingWithoutVfsKeepsTheFlashBar) {
  const UINT32 flashBar = Config(kFlashBarDword);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 0, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(kFlashBarDword), flashBar);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 1, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(kNumVfsDword) & 0xF, 1u);
  EXPECT_EQ(Config(kVfBar0Dword), flashBar);
  EXPECT_EQ(Config(kVfBar3Dword), flashBar + kVfWindow);
  EXPECT_EQ(Scan().size(), 1u);
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 1, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Config(kFlashBarDword), flashBar);
}

// Safe form: the parent's flash window goes with its BAR; the next flash
// operation after the disable maps and identifies it again.
TEST_F(SriovTest, WhileVfsAreEnabledTheParentHasNoFlash) {
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(parent_, &size), HWX_STATUS_SUCCESS);
  ASSERT_EQ(size, 0x10000u);
  ASSERT_NE(adapter(parent_).FlashInfo.MappedFlashAddress, nullptr);
  const UINT32 mappings = platformtest::MappingsInUse();

  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter(parent_).FlashInfo.MappedFlashAddress, nullptr);
  EXPECT_EQ(platformtest::MappingsInUse(), mappings - 1) << "the flash window unmapped";
  UINT16 id = 0;
  EXPECT_EQ(HwxGetFlashSize(parent_, &size), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(HwxGetFlashChipId(parent_, &id), HWX_STATUS_NO_FLASH);
  UINT8 byte = 0;
  EXPECT_NE(HwxReadFlash8(parent_, 0, &byte), HWX_STATUS_SUCCESS);

  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetFlashChipId(parent_, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x1F65);
  EXPECT_EQ(HwxGetFlashSize(parent_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x10000u);
  EXPECT_NE(adapter(parent_).FlashInfo.MappedFlashAddress, nullptr);
}

}  // namespace
}  // namespace tavivftest
