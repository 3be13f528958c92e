// The whole-flash operations of the update keep their own functions on the
// OS driver's route and reach the flash through the driver's module reads
// and updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dalvupdatetest.h"
#include "drivertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"

namespace dalv_driver_update {

using namespace dalvdrivertest;

// Runs a whole-flash verify and a whole-image write against a simulated card behind the OS driver.
// Both tests load the flash first, then the shadow RAM, and open the adapter last. The first
// compares copies of the flash with the device and expects the differing module and offset, with
// no write sent. The second writes another image and finds each module through its pointer word,
// because an update can leave a module at another address than the image has it.
TEST_F(DalvDriverTest, AnImageIsVerifiedAgainstTheFlashThroughTheDriver) {
  Build();
  model().flash().Load(dalvupdate::CardFlash(dalvupdate::Kind::kFirstChip));
  model().LoadShadowRam();
  HWX_ADAPTER_HANDLE handle = Open();
  const std::vector<uint8_t> flash(model().flash().bytes().begin(), model().flash().bytes().end());
  const struct {
    const char* name;
    UINT32 at;
    HWX_STATUS status;
    HWX_FLASH_MODULES module;
    UINT32 offset;
  } cases[] = {
      {"the same image", 0, HWX_STATUS_SUCCESS, HWX_FLASH_MODULE_INVALID, 0},
      {"the firmware image differs", 0x161234, HWX_STATUS_FLASH_IMAGE_BAD,
       HWX_FLASH_MODULE_OBK_IMAGE, 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = flash;
    // Offset 0 means no change, so byte 0 itself cannot be a case. Flipping all eight bits makes
    // the byte differ whatever it held. Byte 0x161234 has to come back as offset 0x1234, which
    // puts the module's start at 0x160000.
    if (c.at != 0) image[c.at] ^= 0xFF;
    HWX_FLASH_MODULES module = HWX_FLASH_MODULE_INVALID;
    UINT32 offset = 0;
    Clear();
    EXPECT_EQ(HwxVerifyNvm(handle, image.data(), static_cast<UINT32>(image.size()), &module,
                           &offset, nullptr),
              c.status);
    EXPECT_EQ(module, c.module);
    EXPECT_EQ(offset, c.offset);
    EXPECT_TRUE(NvmWrites().empty());
  }
}

TEST_F(DalvDriverTest, AWholeImageIsWrittenModuleByModuleThroughTheDriver) {
  Build();
  model().flash().Load(dalvupdate::CardFlash(dalvupdate::Kind::kFirstChip));
  model().LoadShadowRam();
  HWX_ADAPTER_HANDLE handle = Open();
  std::vector<uint8_t> image = dalvupdate::CardFlash(dalvupdate::Kind::kFirstChip, 0x40);
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()), 0,
                                       nullptr),
            HWX_STATUS_SUCCESS);
  // The driver counts a write under way as ready: the flash work queued
  // behind the requests ends later.
  Advance(100000 * kMillisecond);
  for (const dalvupdate::Placed& placed : dalvupdate::kStructured) {
    SCOPED_TRACE(placed.word);
    // The top bit of the pointer word is masked off and the rest counts 4 KB sectors: 0x8100 would
    // give 0x100 * 0x1000 = 0x100000.
    const UINT32 start = UINT32{model().shadowRam()[placed.word] & 0x7FFFu} * 0x1000;
    EXPECT_TRUE(std::equal(image.begin() + placed.offset,
                           image.begin() + placed.offset + placed.bytes,
                           model().flash().bytes().begin() + start));
  }
}

}  // namespace dalv_driver_update
