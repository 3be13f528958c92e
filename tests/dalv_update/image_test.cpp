// Whole-flash images written to simulated 40G cards module by module: a
// structured image on each chip validated, staged and installed with the
// device's data kept and the firmware restarted, the transition firmware,
// a flat image as its two modules, the OEM step's answers, and the
// verification of an image against the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "casenames.h"
#include "dalvupdatetest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_image {

using dalvupdate::DalvUpdateTest;
using dalvupdate::Kind;
using dalvupdate::Placed;
using hwxsim::T401Firmware;

constexpr uint16_t kUpdate = 0x0703;
constexpr uint32_t kResetControl = 0xB8180;
constexpr UINT32 kSkipOptionRom = 0x04;
constexpr UINT32 kImageFeatureConfig = 0x08;
constexpr uint8_t kImageSeed = 0x40;

std::vector<UINT32> progress;
void Progress(UINT32 percent) { progress.push_back(percent); }

class DalvImageTest : public DalvUpdateTest {
 protected:
  HWX_STATUS Write(std::vector<uint8_t>& image, UINT32 flags) {
    progress.clear();
    return HwxWriteSharedFlashImageEx(handle_, image.data(), static_cast<UINT32>(image.size()),
                                      flags, &Progress);
  }
  // A transition firmware for this device in the image's first free area
  // (the area's size, the rest its own bytes), with the version of the
  // running firmware image or another.
  std::vector<uint8_t> PutTransition(std::vector<uint8_t>& image, bool sameVersion) {
    const dalvupdate::Area& area = dalvupdate::kAreas[0];
    std::vector<uint8_t> transition = flashimage::Content(area.units * 0x1000u, 0x77);
    transition[644] = 0x0A;
    transition[645] = 0x74;
    std::fill_n(transition.begin() + 60, 4, 0);
    transition[60] = 1;
    const std::vector<uint8_t> running = ModuleBytes(dalvupdate::kStructured[7]);
    std::copy_n(running.begin() + 0x3C8, 4, transition.begin() + 0x3C8);
    if (!sameVersion) transition[0x3C8] ^= 0xFF;
    std::copy(transition.begin(), transition.end(), image.begin() + area.offset);
    return transition;
  }
  // The module's bytes in an image laid out like the card.
  static std::vector<uint8_t> InImage(const std::vector<uint8_t>& image, const Placed& placed) {
    return {image.begin() + placed.offset, image.begin() + placed.offset + placed.bytes};
  }
};

// On each chip a structured image is validated, every module staged and
// installed (the option ROM left out when asked), the device's feature
// configuration kept, and the management firmware restarted with the queue
// and the adapter back; the reset delay register is restored and the
// progress ends at 100.
class DalvChipImageTest : public DalvImageTest, public testing::WithParamInterface<Kind> {};
INSTANTIATE_TEST_SUITE_P(Chips, DalvChipImageTest,
                         testing::Values(Kind::kFirstChip, Kind::kSecondChip),
                         [](const auto& info) {
                           return info.param == Kind::kFirstChip ? "FirstChip" : "SecondChip";
                         });
TEST_P(DalvChipImageTest, AStructuredImage) {
  {
    const Kind kind = GetParam();
    OpenCard(kind);
    Poke(kResetControl, 8);
    const std::vector<uint8_t> before(model().flash().bytes().begin(),
                                      model().flash().bytes().end());
    std::vector<uint8_t> image = dalvupdate::CardFlash(kind, kImageSeed);
    const UINT32 flags = kind == Kind::kSecondChip ? kSkipOptionRom : 0;
    ASSERT_EQ(Write(image, flags), HWX_STATUS_SUCCESS);
    for (const Placed& placed : dalvupdate::ModulesOf(kind)) {
      SCOPED_TRACE(placed.module);
      const bool skipped = placed.module == HWX_FLASH_MODULE_OPTION_ROM && flags != 0;
      EXPECT_EQ(ModuleBytes(placed), InImage(skipped ? before : image, placed));
    }
    for (const UINT16 word : dalvupdate::kFeatureValues)
      EXPECT_EQ(model().shadowRam()[word], word) << "the device's feature configuration";
    EXPECT_EQ(model().shadowRam()[dalvupdate::kSerialAddressWord], dalvupdate::kSerialAddressWord)
        << "the device's PCIe serial address";
    EXPECT_EQ(model().shadowRam()[dalvupdate::kOwnWord], kImageSeed << 8 | dalvupdate::kOwnWord);
    EXPECT_EQ(Peek(kResetControl), 8u);
    EXPECT_TRUE(dalv(handle_).IsAqEnabled);
    EXPECT_FALSE(model().resetting());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 5u) << "the shadow RAM first";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100u);
    // The first chip runs the OEM step, the second does not.
    EXPECT_EQ(Sent(0x0720), kind == Kind::kFirstChip ? 1u : 0u);
  }
}

// The OEM step: firmware without it (ESRCH) leaves the result 0, another
// refusal is the result.
TEST_F(DalvImageTest, OemStepAfterTheModules) {
  const struct Case {
    uint16_t retval;
    HWX_STATUS status;
  } kCases[] = {{3, HWX_STATUS_SUCCESS},
                {T401Firmware::kEinval, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.retval);
    OpenCard();
    firmware().Script(0x0720, {.retval = c.retval, .count = 1});
    std::vector<uint8_t> image = dalvupdate::CardFlash(Kind::kFirstChip, kImageSeed);
    EXPECT_EQ(Write(image, kSkipOptionRom), c.status);
    EXPECT_EQ(ModuleBytes(dalvupdate::kStructured[7]), InImage(image, dalvupdate::kStructured[7]));
  }
}

// With the image's feature configuration asked for, the image's values are
// written; a failed validation writes nothing; the configuration metadata,
// which the firmware knows but the image lacks, is skipped.
TEST_F(DalvImageTest, FeatureConfigurationAndValidation) {
  OpenCard();
  ASSERT_TRUE(HwxIsFlashModuleSupported(handle_, HWX_FLASH_MODULE_CONFIGURATION_METADATA));
  std::vector<uint8_t> image = dalvupdate::CardFlash(Kind::kFirstChip, kImageSeed);
  // A module ID the device's does not match.
  image[dalvupdate::kStructured[7].offset + 60] ^= 1;
  EXPECT_EQ(Write(image, 0), HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(Sent(kUpdate), 0u);
  image[dalvupdate::kStructured[7].offset + 60] ^= 1;
  // The metadata is not in the image: skipped, the rest written.
  ASSERT_EQ(Write(image, kImageFeatureConfig | kSkipOptionRom), HWX_STATUS_SUCCESS);
  for (const UINT16 word : dalvupdate::kFeatureValues)
    EXPECT_EQ(model().shadowRam()[word], kImageSeed << 8 | word);
}

// The transition firmware in the image's first free area is written as the
// management firmware's image (its module's size from the area's start)
// only when it is there for this device with the running firmware's
// version.
TEST_F(DalvImageTest, TransitionFirmware) {
  const Placed& obk = dalvupdate::kStructured[7];
  const struct Case {
    const char* name;
    bool present;
    bool sameVersion;
    bool written;
  } kCases[] = {{"absent", false, true, false},
                {"version mismatch", true, false, false},
                {"applied", true, true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenCard();
    std::vector<uint8_t> image = dalvupdate::CardFlash(Kind::kFirstChip, kImageSeed);
    const std::vector<uint8_t> running = ModuleBytes(obk);
    std::vector<uint8_t> transition;
    if (c.present) transition = PutTransition(image, c.sameVersion);
    EXPECT_EQ(_HwxDalvPreUpdateObkImage(handle_, image.data(), static_cast<UINT32>(image.size())),
              HWX_STATUS_SUCCESS);
    transition.resize(obk.bytes);
    EXPECT_EQ(ModuleBytes(obk), c.written ? transition : running);
  }
}

// A module that fails ends the write with its status: the modules before
// it are written, those after it are not.
TEST_F(DalvImageTest, StopsAtTheFirstFailingModule) {
  OpenCard();
  const std::vector<uint8_t> before = ModuleBytes(dalvupdate::kStructured[1]);
  model().adminQueueFaults().Fail(0x0702, T401Firmware::kEinval, 1);
  std::vector<uint8_t> image = dalvupdate::CardFlash(Kind::kFirstChip, kImageSeed);
  EXPECT_EQ(Write(image, 0), 0xC86A2F00u | HWX_FLASH_MODULE_PCIE_ANALOG);
  EXPECT_EQ(model().shadowRam()[dalvupdate::kOwnWord], kImageSeed << 8 | dalvupdate::kOwnWord)
      << "module 0 written";
  EXPECT_EQ(ModuleBytes(dalvupdate::kStructured[1]), before);
  EXPECT_EQ(Sent(0x0720), 0u);
}

// In a whole image's write the transition firmware goes first; the
// image's own firmware image is written after it.
TEST_F(DalvImageTest, TransitionGoesFirst) {
  const Placed& obk = dalvupdate::kStructured[7];
  OpenCard();
  std::vector<uint8_t> image = dalvupdate::CardFlash(Kind::kFirstChip, kImageSeed);
  const std::vector<uint8_t> transition = PutTransition(image, true);
  ASSERT_EQ(Write(image, kSkipOptionRom), HWX_STATUS_SUCCESS);
  const auto& commands = model().toolsQueue().commands();
  const auto first = std::find_if(commands.begin(), commands.end(), [](const auto& command) {
    return command.descriptor.opcode() == kUpdate;
  });
  ASSERT_NE(first, commands.end());
  EXPECT_EQ(first->descriptor.Param(1, 1), obk.word);
  EXPECT_TRUE(std::equal(first->buffer.begin(), first->buffer.end(), transition.begin()));
  EXPECT_EQ(ModuleBytes(obk), InImage(image, obk));
}

// A flat image for a structured card, or the other way round, is 1 with
// nothing written.
TEST_F(DalvImageTest, AFlatImageForAStructuredCardIsRefused) {
  OpenCard();
  std::vector<uint8_t> flat = dalvupdate::CardFlash(Kind::kFlat, kImageSeed);
  EXPECT_EQ(Write(flat, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Sent(kUpdate), 0u);
}

// A flat image on a flat card is written as its option ROM and whole NVM,
// at 50 and 100; a structured image is refused there.
TEST_F(DalvImageTest, FlatImages) {
  OpenCard(Kind::kFlat);
  std::vector<uint8_t> flat = dalvupdate::CardFlash(Kind::kFlat, kImageSeed);
  std::vector<uint8_t> structured = dalvupdate::CardFlash(Kind::kFirstChip, kImageSeed);
  EXPECT_EQ(Write(structured, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Sent(kUpdate), 0u);
  ASSERT_EQ(Write(flat, 0), HWX_STATUS_SUCCESS);
  for (const Placed& placed : dalvupdate::kFlat) EXPECT_EQ(ModuleBytes(placed), InImage(flat, placed));
  EXPECT_EQ(progress, (std::vector<UINT32>{50, 100, 100}));
}

// Verification compares modules 1-21 (not the shadow RAM; the management
// module only on maps above 0x2010 or of 0x1016) and names the first
// module and offset that differ.
TEST_F(DalvImageTest, VerifyNamesModuleAndOffset) {
  OpenCard();
  const std::vector<uint8_t> flash(model().flash().bytes().begin(), model().flash().bytes().end());
  const struct Case {
    const char* name;
    UINT32 at;  // the byte of the flash that differs
    UINT16 map;
    HWX_STATUS status;
    HWX_FLASH_MODULES module;
    UINT32 offset;
  } kCases[] = {
      {"a shadow-RAM word", 0x100, 0x2050, HWX_STATUS_SUCCESS, HWX_FLASH_MODULE_INVALID, 0},
      {"the PCIe analog module", 0x20010, 0x2050, HWX_STATUS_FLASH_IMAGE_BAD,
       HWX_FLASH_MODULE_PCIE_ANALOG, 0x10},
      {"the management module", 0x26020, 0x2050, HWX_STATUS_FLASH_IMAGE_BAD,
       HWX_FLASH_MODULE_MNG, 0x20},
      {"the management module, map 0x1016", 0x26020, 0x1016, HWX_STATUS_FLASH_IMAGE_BAD,
       HWX_FLASH_MODULE_MNG, 0x20},
      {"the management module, map 0x2010", 0x26020, 0x2010, HWX_STATUS_SUCCESS,
       HWX_FLASH_MODULE_INVALID, 0},
      {"the firmware image", 0x161234, 0x2050, HWX_STATUS_FLASH_IMAGE_BAD,
       HWX_FLASH_MODULE_OBK_IMAGE, 0x1234},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    model().shadowRam()[0x29] = c.map;
    std::vector<uint8_t> image = flash;
    image[c.at] ^= 0xFF;
    HWX_FLASH_MODULES module = HWX_FLASH_MODULE_INVALID;
    UINT32 offset = 0;
    EXPECT_EQ(HwxVerifyNvm(handle_, image.data(), static_cast<UINT32>(image.size()), &module,
                           &offset, nullptr),
              c.status);
    EXPECT_EQ(module, c.module);
    EXPECT_EQ(offset, c.offset);
  }
}

// Configuration metadata in the flash's adaptive NVM but not in the
// image's is a bad image.
TEST_F(DalvImageTest, VerifyRefusesMetadataOnOneSideOnly) {
  OpenCard();
  std::vector<uint8_t> image(model().flash().bytes().begin(), model().flash().bytes().end());
  model().shadowRam()[0x4D] = 0x8300;
  model().shadowRam()[0x4E] = 0x0700;
  HWX_FLASH_MODULES module = HWX_FLASH_MODULE_INVALID;
  UINT32 offset = 0;
  EXPECT_EQ(HwxVerifyNvm(handle_, image.data(), static_cast<UINT32>(image.size()), &module,
                         &offset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(module, HWX_FLASH_MODULE_INVALID);
}

}  // namespace dalv_image
