// Identifying a T126's flash in each programming mode: the part named by
// its identification bytes while the flash is open, the secured ID with
// FLA's size while it is protected, nothing without a part; the result kept
// for later calls, and the flash reached through the sequencer, not a
// mapped window.
#include <cstdint>
#include <iterator>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module0/tavi_flash.h"
#include "tavit126test.h"

namespace tavit126identification {
namespace {

using namespace tavit126test;

TEST_F(TaviT126Test, TheFlashIdentifiedInEachProgrammingMode) {
  struct Case {
    const char* name;
    uint32_t bytes;  // 0: no part fitted
    bool firmware;
    bool protectedMode;
    HWX_FLASH_MODE mode;
    HWX_STATUS status;
    UINT16 id;
    UINT32 size;
  };
  const Case cases[] = {
      {"unprotected", 0x200000, true, false, HWX_UNPROTECTED_FLASH_MODE, HWX_STATUS_SUCCESS,
       0x1F46, 0x200000},
      {"blank", 0x80000, false, false, HWX_BLANK_FLASH_MODE, HWX_STATUS_SUCCESS, 0x1F44, 0x80000},
      {"protected, 2 MB", 0x200000, true, true, HWX_PROTECTED_FLASH_MODE, HWX_STATUS_SUCCESS,
       0xFAFA, 0x200000},
      {"protected, 512 KB", 0x80000, true, true, HWX_PROTECTED_FLASH_MODE, HWX_STATUS_SUCCESS,
       0xFAFA, 0x80000},
      {"no flash", 0, true, false, HWX_NO_FLASH_DETECTED, HWX_STATUS_NO_FLASH, 0xFFFF, 0},
  };
  const std::vector<uint8_t> image = t126image::Image({.seed = 0x35});
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    hwxsim::TaviConfig config =
        T126Card(c.bytes == 0 ? 0x200000 : c.bytes, image, c.firmware, c.protectedMode);
    if (c.bytes == 0) config.flash.reset();
    AddCard(kT126, 3 + i, config);
  }
  StartDriverless();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = OpenPort(3 + i, kToolFlags, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxGetFlashProgrammingMode(handle), c.mode);
    ExpectIdentity(handle, c.status, c.id, c.size);
    EXPECT_EQ(Info(handle).ActualFlashSize, c.size);
    void* mapped = nullptr;
    EXPECT_EQ(HwxGetFlashAddress(handle, &mapped, nullptr), HWX_STATUS_NO_FLASH)
        << "no window stays mapped";
    if (c.bytes == 0) continue;

    UINT8 byte = 0;
    EXPECT_EQ(HwxReadFlash8(handle, 0x1041, &byte), HWX_STATUS_SUCCESS);
    EXPECT_EQ(byte, image[0x1041]) << "read through the sequencer";
    machine_.log().Clear();
    EXPECT_EQ(_HwxTaviMapAndIdFlash(&adapter(handle)), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(machine_.log().Select("mmio-write").empty()) << "identified once";
    EXPECT_EQ(Info(handle).FlashId, c.id);
    EXPECT_EQ(Info(handle).UsableFlashSize, c.size);
  }
}

}  // namespace
}  // namespace tavit126identification
