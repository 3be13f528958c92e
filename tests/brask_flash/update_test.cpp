// NVM updates of the switch-host family on the simulated card: module
// updates keeping the device's pointers and refusing the active bank,
// shared-image updates by flag and starting bank, and the whole-image write.
#include <gtest/gtest.h>

#include <vector>

#include "brasknvm.h"
#include "flashtest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module6/brask_flash.h"

namespace braskflash {
namespace {

using brasknvm::Layout;

// Fixture for updates on a single simulated card with a NOR part; a case that needs several cards
// calls Cards itself.
class BraskUpdate : public FlashTest {
 protected:
  HWX_ADAPTER_HANDLE WithDevice(const std::vector<uint8_t>& device) {
    Cards({Flash(Part::kNor, 512, device)});
    return OpenCard(0);
  }
  // Counts programs and erases alike on card 0, so zero after a refused update means that its
  // flash was not touched.
  size_t Writes() { return Logged("flash-program", 0) + Logged("flash-erase", 0); }
};

// The device: serial data of its own (seed 1) and MAC 02:..:01.
Layout DeviceLayout() {
  Layout layout;
  layout.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x01}};
  return layout;
}

// An image of the same layout with other contents (seed 2) and MAC ..:99.
Layout ImageLayout() {
  Layout layout;
  // Only the last MAC byte differs from the device's, 0x99 against 0x01; with the other seed this
  // lets a test tell which side a byte came from.
  layout.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x99}};
  layout.seed = 2;
  return layout;
}

TEST_F(BraskUpdate, ModuleUpdatesKeepTheDevicesPointersAndRefuseTheActiveBank) {
  const std::vector<uint8_t> device = brasknvm::Image(DeviceLayout());
  HWX_ADAPTER_HANDLE handle = WithDevice(device);
  ASSERT_NE(handle, nullptr);
  // 0x2000 bytes is the span bank A has in this layout, 0x3000 to 0x5000, so the refusal is not
  // about size.
  std::vector<uint8_t> bank(0x2000, 0x5A);
  EXPECT_EQ(HwxUpdateFlashModule(handle, HWX_FLASH_MODULE_BANK_A, bank.data(), 0x2000),
            HWX_STATUS_FLASH_WRITE_FAILED);
  // One byte more than 0x1000.
  std::vector<uint8_t> tooLarge(0x1001, 0x5A);
  EXPECT_EQ(HwxUpdateFlashModule(handle, HWX_FLASH_MODULE_EMBERFOLD_CONFIG, tooLarge.data(), 0x1001),
            HWX_STATUS_FLASH_IMAGE_BAD);
  // Must stay ahead of the accepted update below, which writes to the same card and would raise
  // the count.
  EXPECT_EQ(Writes(), 0u);

  // The image's first 0x1000 bytes, given pointers at 13 and 1 and a bank bit at byte 11 that the
  // device must not take over.
  std::vector<uint8_t> base = brasknvm::Image(ImageLayout());
  base.resize(0x1000);
  brasknvm::Put24(base, 13, 0x0F0000);
  brasknvm::Put24(base, 1, 0x0E0000);
  base[11] |= 1;
  EXPECT_EQ(HwxUpdateFlashModule(handle, HWX_FLASH_MODULE_BASE_CONFIGURATION, base.data(), 0x1000),
            HWX_STATUS_SUCCESS);
  const std::vector<uint8_t> now = Bytes(0, 0, 0x1000);
  // Offsets 1 to 3 and 13 to 15 are the two pointers altered above.
  for (const uint32_t kept : {1u, 2u, 3u, 13u, 14u, 15u, 17u, 21u, 25u})
    EXPECT_EQ(now[kept], device[kept]) << kept;
  // Bit 0 of byte 11 is clear while bank A is active. The image had it set, so a plain copy would
  // have switched banks.
  EXPECT_EQ(now[11] & 1, 0);
  // Shows that the update was really written, since a sector left alone would pass the pointer
  // checks too.
  EXPECT_EQ(now[40], base[40]) << "the image's own bytes";
  EXPECT_EQ(_HwxBraskValidateNvmChecksums(handle), HWX_STATUS_SUCCESS);
}

TEST_F(BraskUpdate, SharedUpdatesKeepTheDevicesDataAndEndOnBankA) {
  struct Case {
    const char* what;
    bool startOnBankB;
    // As the expectations below use them, 0x10 keeps the device's platform module and 0x2 takes
    // the serial data from the image.
    UINT32 flags;
  };
  const std::vector<Case> cases = {{"from bank A", false, 0},
                                   {"from bank B", true, 0},
                                   {"platform kept", false, 0x10},
                                   {"image serial data", false, 0x2}};
  std::vector<SwitchHostFlashConfig> flashes;
  std::vector<std::vector<uint8_t>> devices;
  for (const Case& c : cases) {
    Layout layout = DeviceLayout();
    layout.bankBActive = c.startOnBankB;
    devices.push_back(brasknvm::Image(layout));
    flashes.push_back(Flash(Part::kNor, 512, devices.back()));
  }
  Cards(flashes);
  const std::vector<uint8_t> source = brasknvm::Image(ImageLayout());
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.what);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    // The call gets its own mutable copy, so source stays a fixed reference for the comparisons
    // and for the next case.
    std::vector<uint8_t> image = source;
    EXPECT_EQ(HwxWriteSharedFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()),
                                         c.flags, nullptr),
              HWX_STATUS_SUCCESS);
    const std::vector<uint8_t>& device = devices[index];
    EXPECT_EQ(Bytes(index, 11, 1)[0] & 1, 0) << "bank A active";
    EXPECT_EQ(Bytes(index, 0x3000, 0x2000), std::vector<uint8_t>(source.begin() + 0x3000, source.begin() + 0x5000));
    const std::vector<uint8_t> bankB = Bytes(index, 0x5000, 0x2000);
    // Starting on bank A, both banks end up with the image. Starting on bank B, only bank A is
    // replaced and bank B keeps the device's old bytes.
    const std::vector<uint8_t>& expectedB = c.startOnBankB ? device : source;
    // Running to the end works because the built image stops at 0x7000, exactly where bank B's
    // 0x2000 bytes from 0x5000 end.
    EXPECT_EQ(bankB, std::vector<uint8_t>(expectedB.begin() + 0x5000, expectedB.end()));
    const std::vector<uint8_t> platform = Bytes(index, 0x2000, 0x1000);
    const std::vector<uint8_t>& expectedPlatform = c.flags & 0x10 ? device : source;
    EXPECT_EQ(platform, std::vector<uint8_t>(expectedPlatform.begin() + 0x2000,
                                             expectedPlatform.begin() + 0x3000));
    const std::vector<uint8_t> serial = Bytes(index, 0x1000, 0x1000);
    // The serial module starts at 0x1000, so offset 8 in it is 0x1008 in the image. Two ranges
    // follow the flag, 8 to 80 and 92 to 124; the bytes between them are not compared.
    const std::vector<uint8_t>& expectedData = c.flags & 0x2 ? source : device;
    EXPECT_EQ(std::vector<uint8_t>(serial.begin() + 8, serial.begin() + 80),
              std::vector<uint8_t>(expectedData.begin() + 0x1008, expectedData.begin() + 0x1050));
    EXPECT_EQ(std::vector<uint8_t>(serial.begin() + 92, serial.begin() + 124),
              std::vector<uint8_t>(expectedData.begin() + 0x105C, expectedData.begin() + 0x107C));
    // Offset 200 lies outside both ranges and comes from the image whatever the flags.
    EXPECT_EQ(serial[200], source[0x1000 + 200]) << "the image's other serial bytes";
    EXPECT_EQ(_HwxBraskValidateNvmChecksums(handle), HWX_STATUS_SUCCESS);
  }
}

TEST_F(BraskUpdate, AnImageWithLargerModulesIsRefusedUntouched) {
  HWX_ADAPTER_HANDLE handle = WithDevice(brasknvm::Image(DeviceLayout()));
  ASSERT_NE(handle, nullptr);
  Layout larger = ImageLayout();
  // Three units from 0x3000 reach 0x6000, so bank B has to move up from 0x5000. Bank A then no
  // longer fits the device's 0x2000 bytes.
  larger.bankAUnits = 3;
  larger.bankB = 0x6000;
  std::vector<uint8_t> image = brasknvm::Image(larger);
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()), 0,
                                       nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  // The layouts have to be compared before the first erase, or a refused image would already have
  // cost the device data.
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(BraskUpdate, AWholeImageWriteErasesTwiceAndKeepsTheSerialData) {
  const std::vector<uint8_t> device = brasknvm::Image(DeviceLayout());
  HWX_ADAPTER_HANDLE handle = WithDevice(device);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> image = brasknvm::Image(ImageLayout());
  EXPECT_EQ(HwxWriteFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()), 0, nullptr),
            HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> erases = machine_.log().Select("flash-erase", "sw0");
  // Stops the test here if an erase is missing, as the next lines index the first two.
  ASSERT_GE(erases.size(), 2u);
  EXPECT_EQ(erases[0].width, 0x100000u) << "the whole part first";
  EXPECT_EQ(erases[1].address, 0u) << "then the region write's own erase";
  // The first erase blanks the whole part, so these 72 bytes survive only if they were read out
  // before it and merged into the image.
  EXPECT_EQ(Bytes(0, 0x1008, 72), std::vector<uint8_t>(device.begin() + 0x1008, device.begin() + 0x1050));
  EXPECT_EQ(Bytes(0, 0x3000, 0x10), std::vector<uint8_t>(image.begin() + 0x3000, image.begin() + 0x3010));
  EXPECT_EQ(_HwxBraskValidateNvmChecksums(handle), HWX_STATUS_SUCCESS);
}

// Power goes off while bank B is being written; once it is back, a second
// update ends with valid checksums and the device's serial data.
TEST_F(BraskUpdate, ASecondUpdateMendsOneCutByPowerLoss) {
  const std::vector<uint8_t> device = brasknvm::Image(DeviceLayout());
  HWX_ADAPTER_HANDLE handle = WithDevice(device);
  ASSERT_NE(handle, nullptr);
  // The count places the cut inside the bank B write. A change to the number or order of flash
  // operations in an update can move it to another stage, so check it again then.
  models_[0]->LosePowerAfterFlashOperations(120);
  std::vector<uint8_t> image = brasknvm::Image(ImageLayout());
  EXPECT_NE(HwxWriteSharedFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()), 0,
                                       nullptr),
            HWX_STATUS_SUCCESS);
  // The handle is given up while the card is still without power, so the status is not checked.
  // The second update starts from a newly opened adapter.
  HwxReleaseAdapter(handle);
  models_[0]->card().SetPowered(true);
  handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  // Built afresh because the interrupted call had a mutable buffer and may have changed it.
  image = brasknvm::Image(ImageLayout());
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()), 0,
                                       nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxBraskValidateNvmChecksums(handle), HWX_STATUS_SUCCESS);
  // Compared with the device as it was before the first attempt, so the serial data must have come
  // through both the cut and the second update.
  EXPECT_EQ(Bytes(0, 0x1008, 72), std::vector<uint8_t>(device.begin() + 0x1008, device.begin() + 0x1050));
  EXPECT_EQ(Bytes(0, 0x3000, 0x2000), std::vector<uint8_t>(image.begin() + 0x3000, image.begin() + 0x5000));
}

}  // namespace
}  // namespace braskflash
