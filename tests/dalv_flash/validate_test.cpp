// Checks of an update image against a simulated 40G card's flash: the free
// areas' size words, each signed module's validation block field by field
// in its order, the security revision with the firmware's exemption read
// again each time, and the modules each chip signs.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "dalvadaptertest.h"
#include "dalvupdatetest.h"
#include "flashimage.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_validate {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;
using flashimage::FlashImage;
using flashimage::Generation;
using flashimage::Trailer;

constexpr UINT32 kEveryCheck = 0x3F;
constexpr UINT32 kRevision = 5;

using dalvupdate::kFirstAreaWord;
using dalvupdate::kSecondAreaWord;
// A signed module of the test image: its pointer word, place and size.
using dalvupdate::Placed;
constexpr Placed kFirstChipModules[] = {
    {HWX_FLASH_MODULE_PCIE_ANALOG, 0x03, 0x20000, 0x2000},
    {HWX_FLASH_MODULE_PHY_ANALOG, 0x04, 0x22000, 0x2000},
    {HWX_FLASH_MODULE_OPTION_ROM, 0x05, 0x30000, 0x122000},
    {HWX_FLASH_MODULE_OBK_IMAGE, 0x0B, 0x160000, 0x122000},
};
constexpr Placed kSecondChipModules[] = {
    {HWX_FLASH_MODULE_OPTION_ROM, 0x05, 0x30000, 0x138000},
    {HWX_FLASH_MODULE_PE_IMAGE, 0x0C, 0x170000, 0x138000},
    {HWX_FLASH_MODULE_OBK_IMAGE, 0x0B, 0x2B0000, 0x138000},
};

// The adapter's reads of flash modules, each one logged on its way to the
// family's own read; the read numbered failAt answers a read failure.
struct FlashReads {
  HWX_STATUS (*read)(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT32, UINT8*, UINT32) = nullptr;
  std::vector<std::pair<HWX_FLASH_MODULES, UINT32>> log;
  size_t failAt = SIZE_MAX;
};
FlashReads reads;
HWX_STATUS LoggedModuleRead(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                            UINT8* buffer, UINT32 size) {
  reads.log.emplace_back(module, offset);
  if (reads.log.size() - 1 == reads.failAt) return HWX_STATUS_FLASH_READ_FAILED;
  return reads.read(handle, module, offset, buffer, size);
}

// The block of the module at its place in the image: the firmware image's
// at its start, the others' at their end.
UINT32 BlockAt(const Placed& placed) {
  return placed.offset + (placed.module == HWX_FLASH_MODULE_OBK_IMAGE
                              ? 0
                              : placed.bytes - flashimage::kTrailerBytes);
}

class DalvValidateTest : public DalvAdapterTest {
 protected:
  // The card with the modules and free areas in its flash; its PF 0 opened
  // with its flash reads logged. image_ is a copy of the flash.
  template <size_t N>
  void OpenCard(const hwxsim::T401Config& config, const Placed (&modules)[N]) {
    Build(config);
    FlashImage image(Generation::k40G, config.flashBytes);
    for (const Placed& placed : modules) {
      image.Pointer(0, placed.word, placed.offset);
      image.WithTrailer(placed.offset, placed.bytes, placed.module == HWX_FLASH_MODULE_OBK_IMAGE,
                        Trailer{.size = placed.bytes,
                                .securityRevision = kRevision,
                                .moduleId = 0x100u + placed.module,
                                .keyFill = static_cast<uint8_t>(0xA0 + placed.module),
                                .deviceId = config.device});
    }
    image.FreeArea(0, kFirstAreaWord, config.flashBytes - 0x180000, 0x130);
    image.FreeArea(0, kSecondAreaWord, config.flashBytes - 0x40000, 0x20);
    model().flash().Load(image.bytes());
    model().LoadShadowRam();
    image_ = image.bytes();
    handle_ = Open(kToolFlags);
    ASSERT_NE(handle_, nullptr);
    reads = FlashReads{};
    reads.read = handle_->NdiFunctions.HwxFuncReadFlashModule;
    ASSERT_NE(reads.read, nullptr);
    handle_->NdiFunctions.HwxFuncReadFlashModule = &LoggedModuleRead;
  }
  HWX_STATUS Validate(UINT32 flags, std::vector<uint8_t>& image) {
    reads.log.clear();
    return HwxValidateImageForUpdate(handle_, flags, image.data(),
                                     static_cast<UINT32>(image.size()));
  }
  HWX_STATUS Validate(UINT32 flags) { return Validate(flags, image_); }
  // Replaces the image's bytes at the position with the value's.
  void Put(UINT32 at, UINT32 value, UINT32 width) {
    for (UINT32 byte = 0; byte < width; ++byte)
      image_[at + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  std::vector<uint8_t> image_;
};

// The device's own image passes every check; the fields of every signed
// module are read in the order module ID, size, security revision, device
// ID, key, from the firmware image's start and the other modules' last 660
// bytes.
TEST_F(DalvValidateTest, ReadsEachSignedModuleFieldsInOrder) {
  OpenCard({}, kFirstChipModules);
  EXPECT_EQ(Validate(kEveryCheck), HWX_STATUS_SUCCESS);
  std::vector<std::pair<HWX_FLASH_MODULES, UINT32>> expected;
  for (const Placed& placed : kFirstChipModules) {
    const UINT32 base = BlockAt(placed) - placed.offset;
    for (const UINT32 field : {0x3Cu, 0x18u, 0x28u, 0x284u, 0x80u})
      expected.emplace_back(placed.module, base + field);
  }
  // The configuration metadata's support rule reads the firmware image's
  // version on its way; those reads are not the checks'.
  std::erase(reads.log, std::pair{HWX_FLASH_MODULE_OBK_IMAGE, 0x3C8u});
  EXPECT_EQ(reads.log, expected);
}

// Each field that differs refuses the image under its own flag and only
// under it; a lower security revision is refused, an equal or higher one
// passes.
TEST_F(DalvValidateTest, EachMismatchIsABadImageUnderItsFlag) {
  OpenCard({}, kFirstChipModules);
  const Placed& pcie = kFirstChipModules[0];
  const Placed& phy = kFirstChipModules[1];
  const Placed& rom = kFirstChipModules[2];
  const Placed& obk = kFirstChipModules[3];
  const struct Case {
    const char* name;
    UINT32 flag;
    UINT32 at;
    UINT32 value;
    UINT32 width;
    HWX_STATUS status;
  } cases[] = {
      {"module ID", 0x04, BlockAt(pcie) + 0x3C, 0x999, 4, HWX_STATUS_FLASH_IMAGE_BAD},
      {"module size", 0x08, BlockAt(obk) + 0x18, 0x1000, 4, HWX_STATUS_FLASH_IMAGE_BAD},
      {"lower security revision", 0x01, BlockAt(rom) + 0x28, kRevision - 1, 4,
       HWX_STATUS_FLASH_IMAGE_BAD},
      {"equal security revision", 0x01, BlockAt(rom) + 0x28, kRevision, 4, HWX_STATUS_SUCCESS},
      {"higher security revision", 0x01, BlockAt(obk) + 0x28, kRevision + 1, 4,
       HWX_STATUS_SUCCESS},
      {"device ID", 0x10, BlockAt(phy) + 0x284, 0xBEEF, 2, HWX_STATUS_FLASH_IMAGE_BAD},
      {"last key byte", 0x20, BlockAt(phy) + 0x80 + 259, 0, 1, HWX_STATUS_FLASH_IMAGE_BAD},
      {"first free area's size", 0x02, 2 * (kFirstAreaWord + 1u), 0x131, 2,
       HWX_STATUS_FLASH_IMAGE_BAD},
      {"second free area's size", 0x02, 2 * (kSecondAreaWord + 1u), 0x21, 2,
       HWX_STATUS_FLASH_IMAGE_BAD},
  };
  const std::vector<uint8_t> good = image_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image_ = good;
    Put(c.at, c.value, c.width);
    EXPECT_EQ(Validate(kEveryCheck), c.status);
    EXPECT_EQ(Validate(kEveryCheck & ~c.flag), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Validate(c.flag), c.status);
  }
}

// A free-area mismatch ends the validation before any module is read;
// flags 0 check nothing, not even an image without a valid bank; a failed
// flash read ends it with the read's status.
TEST_F(DalvValidateTest, FreeAreasComeFirstAndReadFailuresAreReturned) {
  OpenCard({}, kFirstChipModules);
  const std::vector<uint8_t> good = image_;
  Put(2 * (kSecondAreaWord + 1u), 0x1F, 2);
  EXPECT_EQ(Validate(kEveryCheck), HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_TRUE(reads.log.empty());

  std::vector<uint8_t> erased(image_.size(), 0xFF);
  EXPECT_EQ(Validate(0, erased), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(reads.log.empty());
  EXPECT_EQ(Validate(0x04, erased), HWX_STATUS_FLASH_IMAGE_BAD);

  image_ = good;
  reads.failAt = 7;  // the second module's security revision
  EXPECT_EQ(Validate(kEveryCheck), HWX_STATUS_FLASH_READ_FAILED);
  EXPECT_EQ(reads.log.size(), 8u);
}

// A lower security revision passes only while the firmware reports the
// check disabled, as it does at the time of the validation.
TEST_F(DalvValidateTest, SecurityRevisionExemptionIsReadEachTime) {
  OpenCard({}, kFirstChipModules);
  Put(BlockAt(kFirstChipModules[3]) + 0x28, kRevision - 1, 4);
  const struct {
    bool exempt;
    HWX_STATUS status;
  } steps[] = {{false, HWX_STATUS_FLASH_IMAGE_BAD},
               {true, HWX_STATUS_SUCCESS},
               {false, HWX_STATUS_FLASH_IMAGE_BAD}};
  for (const auto& step : steps) {
    firmware().DisableSecRev(step.exempt);
    EXPECT_EQ(Validate(0x01), step.status) << "exempt " << step.exempt;
  }
}

// The second chip signs its option ROM, PE image and firmware image, not
// the analog modules the first chip signs.
TEST_F(DalvValidateTest, SecondChipSkipsTheAnalogModules) {
  OpenCard({.device = 0x7440, .flashBytes = 0x800000}, kSecondChipModules);
  EXPECT_EQ(Validate(0x04), HWX_STATUS_SUCCESS);
  std::vector<HWX_FLASH_MODULES> read;
  for (const auto& [module, offset] : reads.log) read.push_back(module);
  EXPECT_EQ(read, (std::vector<HWX_FLASH_MODULES>{HWX_FLASH_MODULE_OPTION_ROM,
                                                  HWX_FLASH_MODULE_PE_IMAGE,
                                                  HWX_FLASH_MODULE_OBK_IMAGE}));
}

}  // namespace dalv_validate
