// Opening a 40G adapter through the OS driver as the update tool does, and
// reading its sizes and words there.
#include <gtest/gtest.h>

#include "drivertest.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_driver_i.h"

namespace dalv_driver_open {

using namespace dalvdrivertest;

TEST_F(DalvDriverTest, TheToolsOpeningReadsSizeAndWordsWithoutWritingAnything) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->NdiFunctions.HwxFuncReadEeprom16, &_HwxDalvBaseDriverReadEeprom16);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x400000u);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0x18, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x4040);
  EXPECT_FALSE(Requests().empty());
  EXPECT_TRUE(NvmWrites().empty()) << "no write, erase or checksum request";
}

}  // namespace dalv_driver_open
