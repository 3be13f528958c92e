// Flash modules on simulated T315 and T314 cards: modules found in combo
// images, read, updated whole or merged, written through the firmware (T315)
// or the free area and a pointer swap (T314), protected images, validation
// and the firmware version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flashimage.h"
#include "flashtest.h"
#include "hwx/hwxflash.h"
#include "module3/merx_flash.h"
#include "module3/merx_i.h"
#include "module3/merx_t315.h"

namespace {

using namespace merxflash;
using flashimage::Content;
using flashimage::FlashImage;
using flashimage::Generation;
using flashimage::Trailer;

constexpr UINT32 kModuleBytes = 0x10000;  // the T315 free area: 16 units of 4 KB
// These regions lie apart in the flash, each 64 KB long. A shadow-RAM pointer holds the offset in
// 4 KB units with bit 0x8000 set, so the firmware image at 0x60000 is written as 0x8060. The free
// area ends at 0x90000, which is why images of 0xA0000 bytes hold the whole layout.
constexpr UINT32 kOptionRom = 0x20000;
constexpr UINT32 kPhyFirmware = 0x40000;
constexpr UINT32 kFirmwareImage = 0x60000;
constexpr UINT32 kFreeArea = 0x80000;
// A word address in the shadow RAM, not a flash offset. The MAC address takes the three words
// after it, 0x201 to 0x203, and the second port's block follows 0x10 words later, with its address
// at 0x211 to 0x213.
constexpr UINT16 kLanPointer = 0x200;
constexpr hwxsim::MacAddress kMac = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};

// The T315's layout: option ROM, PHY firmware and firmware image of 64 KB
// each with their trailers, and the free area.
FlashImage T315Layout(uint32_t bytes) {
  // Every word goes into bank 0. Words 5, 4 and 58 point to the option ROM, PHY firmware and
  // firmware image, and the free area is 0x10000 / 0x1000 = 16 units. The trailer values are, in
  // order, size, revision, module id, key and device id, and the validation cases change them one
  // at a time.
  FlashImage image(Generation::kT315, bytes);
  image.Word(0, 9, kLanPointer)
      .Word(0, 10, kLanPointer + 0x10)
      .Module(0, 5, kOptionRom, Content(kModuleBytes, 0x10))
      .Module(0, 4, kPhyFirmware, Content(kModuleBytes, 0x20))
      .Module(0, 58, kFirmwareImage, Content(kModuleBytes, 0x30))
      .FreeArea(0, kFreeArea, kModuleBytes / 0x1000)
      .WithTrailer(kPhyFirmware, kModuleBytes, false, {kModuleBytes, 5, 9, 0xA5, 0x7352})
      .WithTrailer(kOptionRom, kModuleBytes, false, {kModuleBytes, 5, 7, 0xA5, 0x7352})
      .WithTrailer(kFirmwareImage, kModuleBytes, true, {kModuleBytes, 5, 15, 0xA5, 0x7352});
  return image;
}

// The progress callback is a plain function without a context argument, so its values collect
// here. SetUp empties the vector, otherwise one test would see the reports of the test before it.
std::vector<UINT32> modulesProgress;
void ModulesProgress(UINT32 percentage) { modulesProgress.push_back(percentage); }

// A protected T315 whose flash and shadow RAM start from the same layout. Tests change modules
// through the driver and then compare the simulated part's bytes, the shadow-RAM words and the
// operation log with what was there before.
class MerxT315ModulesTest : public MerxFlashTest {
 protected:
  void SetUp() override {
    FlashImage layout = T315Layout(0x200000);
    hwxsim::T312Config config;
    config.device = kT315Device;
    config.flashProtected = true;
    config.manageability.fwsm = 0x8000;
    config.flash = PartWithJedec(0x200000, {0xEF, 0x40, 0x15});
    config.flash->status = 0;
    // The flash contents and the shadow-RAM words must come from one layout. The driver finds
    // modules through the words, so words from another layout would point it at the wrong flash
    // bytes.
    config.flashImage = layout.bytes();
    config.nvm = layout.Words(0);
    config.macs = {kMac, kMac};
    Build(config);
    Open();
    modulesProgress.clear();
  }

  // Reads the simulated part directly and not through the driver, so a driver read error can't
  // hide a write error. The result is a copy, so bytes taken before an update stay as they were
  // and can be compared afterwards.
  std::vector<uint8_t> FlashBytes(UINT32 offset, UINT32 count) {
    const auto bytes = flash().bytes().subspan(offset, count);
    return {bytes.begin(), bytes.end()};
  }
  // Goes through the driver's EEPROM path, so it follows the LAN pointer as a real caller would. A
  // failed read is recorded as a test failure, and the zeros set here come back unless the call
  // wrote over them.
  std::array<UINT8, 6> LanMac() {
    std::array<UINT8, 6> mac{};
    EXPECT_EQ(HwxReadMacAddressFromEeprom(handle_, HWX_MAC_ADDRESS_LAN, mac.data()),
              HWX_STATUS_SUCCESS);
    return mac;
  }
  // Counts programs and leaves out erases. An erase is logged with the width of a 4 KB sector,
  // 0x1000, while a write command carries at most 1,024 bytes and so can't be mistaken for one.
  size_t FlashWrites() {
    size_t writes = 0;
    for (const hwxsim::Operation& op : Log("firmware-flash")) writes += op.width != 0x1000;
    return writes;
  }
};

TEST_F(MerxT315ModulesTest, ModulesSizesAndOffsetsFollowTheShadowRam) {
  EXPECT_TRUE(HwxIsFlashModuleSupported(handle_, HWX_FLASH_MODULE_OPTION_ROM));
  EXPECT_FALSE(HwxIsFlashModuleSupported(handle_, HWX_FLASH_MODULE_PHY_CONFIG));
  UINT32 value = 0;
  EXPECT_EQ(HwxGetFlashModuleOffset(handle_, HWX_FLASH_MODULE_OBK_IMAGE, &value),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, kFirmwareImage);
  // The module size comes from the free area's size word, number 65, as the corruption further
  // down shows: 16 units of 4 KB give 0x10000. The shadow RAM is the exception, with the fixed
  // size of one bank, 0x4000.
  EXPECT_EQ(HwxGetFlashModuleSize(handle_, HWX_FLASH_MODULE_PHY_FW, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, kModuleBytes);
  EXPECT_EQ(HwxGetFlashModuleSize(handle_, HWX_FLASH_MODULE_SHADOW_RAM, &value),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x4000u);
  UINT8 pointer = 0;
  EXPECT_EQ(HwxGetFlashModulePointerOffset(handle_, HWX_FLASH_MODULE_OBK_IMAGE, &pointer),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(pointer, 58);
  // This module has no pointer word in the shadow RAM, so asking for one is a parameter error and
  // not a corrupted pointer.
  EXPECT_EQ(HwxGetFlashModulePointerOffset(handle_, HWX_FLASH_MODULE_MNG, &pointer),
            HWX_STATUS_INVALID_PARAMETER);

  // A corrupted free-area size and pointer.
  ASSERT_EQ(HwxWriteEeprom16(handle_, 65, 0xFFFF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetFlashModuleSize(handle_, HWX_FLASH_MODULE_OBK_IMAGE, &value),
            HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED);
  // 0xFFFF is the value of an erased word. The offset query reports such a pointer as corrupted,
  // but for the option ROM it also means that the module isn't supported at all.
  ASSERT_EQ(HwxWriteEeprom16(handle_, 5, 0xFFFF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetFlashModuleOffset(handle_, HWX_FLASH_MODULE_OPTION_ROM, &value),
            HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED);
  EXPECT_FALSE(HwxIsFlashModuleSupported(handle_, HWX_FLASH_MODULE_OPTION_ROM))
      << "without a pointer there is no option ROM";
}

// Modules in combo images.
struct ComboCase {
  std::string name;
  // Runs on a fresh image before it is cut or padded to imageBytes. Null leaves the layout as
  // built.
  std::function<void(FlashImage&)> change;
  uint32_t imageBytes;
  HWX_FLASH_MODULES module;
  HWX_STATUS status;
  int64_t moduleAt;  // offset in the image; -1: none
  UINT32 moduleSize;
};

class MerxT315ComboTest : public MerxT315ModulesTest,
                          public testing::WithParamInterface<ComboCase> {};

TEST_P(MerxT315ComboTest, ModulesAreFoundInComboImages) {
  const ComboCase& c = GetParam();
  FlashImage image = T315Layout(0xA0000);
  if (c.change) c.change(image);
  std::vector<uint8_t>& bytes = image.bytes();
  // Cuts the image when imageBytes is smaller, or pads it with 0xFF, the erased value. This
  // happens before bytes.data() is taken, because a resize may move the buffer.
  bytes.resize(c.imageBytes, 0xFF);
  UINT8* module = nullptr;
  // A value that no case expects, so a call that succeeds without setting the size fails the
  // comparison below.
  UINT32 size = 0xDEAD;
  EXPECT_EQ(HwxGetModuleFromComboImage(handle_, c.module, bytes.data(),
                                       static_cast<UINT32>(bytes.size()), &module, &size),
            c.status);
  // On failure only the status is checked. The pointer and size have no promised values then, and
  // callers must not use them.
  if (c.moduleAt < 0) return;
  EXPECT_EQ(module, bytes.data() + c.moduleAt);
  EXPECT_EQ(size, c.moduleSize);
}

// Two cases sit one byte under a limit. 0x7FFF is a byte less than two banks of 0x4000, and
// 0x6FFFF is a byte less than the end of the firmware image at 0x60000 + 0x10000. An empty pointer
// and an absent option ROM give their own status, so callers can tell an empty module from a bad
// image.
INSTANTIATE_TEST_SUITE_P(
    Images, MerxT315ComboTest,
    testing::Values(
        ComboCase{"firmwareimage", nullptr, 0xA0000, HWX_FLASH_MODULE_OBK_IMAGE, HWX_STATUS_SUCCESS,
                  kFirmwareImage, kModuleBytes},
        ComboCase{"shadowram", nullptr, 0xA0000, HWX_FLASH_MODULE_SHADOW_RAM, HWX_STATUS_SUCCESS, 0,
                  0x4000},
        ComboCase{"toosmall", nullptr, 0x7FFF, HWX_FLASH_MODULE_SHADOW_RAM,
                  HWX_STATUS_FLASH_IMAGE_BAD, -1, 0},
        // The first bank invalid: the second one's pointers and size word.
        ComboCase{"secondbank",
                  [](FlashImage& i) {
                    // Both banks differ in pointer and size, so the result shows which one was
                    // used. Bank 1 gives 0x20000 and 8 * 0x1000 = 0x8000 bytes, while bank 0 would
                    // give 0x60000 and an unusable size word.
                    i.Bank(1, true)
                        .Pointer(1, 58, kOptionRom)
                        .FreeArea(1, kFreeArea, 8)
                        .Bank(0, false)
                        .Word(0, 65, 0xFFFF);
                  },
                  0xA0000, HWX_FLASH_MODULE_OBK_IMAGE, HWX_STATUS_SUCCESS, kOptionRom, 0x8000},
        ComboCase{"secondbankitself", [](FlashImage& i) { i.Bank(1, true).Bank(0, false); },
                  0xA0000, HWX_FLASH_MODULE_SHADOW_RAM, HWX_STATUS_SUCCESS, 0x4000, 0x4000},
        ComboCase{"nobank", [](FlashImage& i) { i.Bank(0, false); }, 0xA0000,
                  HWX_FLASH_MODULE_SHADOW_RAM, HWX_STATUS_FLASH_IMAGE_BAD, -1, 0},
        ComboCase{"emptypointer", [](FlashImage& i) { i.Word(0, 4, 0xFFFF); }, 0xA0000,
                  HWX_FLASH_MODULE_PHY_FW, HWX_STATUS_FLASH_REGION_EMPTY, -1, 0},
        ComboCase{"optionromabsent", [](FlashImage& i) { i.OptionRomAbsent(0); }, 0xA0000,
                  HWX_FLASH_MODULE_OPTION_ROM, HWX_STATUS_FLASH_REGION_EMPTY, -1, 0},
        ComboCase{"pastitsend", nullptr, kFirmwareImage + kModuleBytes - 1,
                  HWX_FLASH_MODULE_OBK_IMAGE, HWX_STATUS_FLASH_IMAGE_BAD, -1, 0},
        ComboCase{"unsupported", nullptr, 0xA0000, HWX_FLASH_MODULE_PHY_CONFIG,
                  HWX_STATUS_INVALID_PARAMETER, -1, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(MerxT315ModulesTest, AModuleReadIsShortenedAtItsEnd) {
  std::vector<UINT8> buffer(32, 0);
  // Neither the offset nor the length is a multiple of four. The host interface read takes whole
  // dwords only, so the module read has to deal with the odd tail itself.
  EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, 0x11, buffer.data(), 7),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(buffer.begin(), buffer.begin() + 7),
            FlashBytes(kFirmwareImage + 0x11, 7));
  // Only 5 of the 32 bytes asked for lie inside the module, yet the call succeeds. The other 27
  // are set to 0xFF by the call itself, since the buffer held zeros and the earlier read's data
  // until now.
  EXPECT_EQ(
      HwxReadFlashModule(handle_, HWX_FLASH_MODULE_PHY_FW, kModuleBytes - 5, buffer.data(), 32),
      HWX_STATUS_SUCCESS);
  std::vector<UINT8> expected = FlashBytes(kPhyFirmware + kModuleBytes - 5, 5);
  expected.resize(32, 0xFF);
  EXPECT_EQ(buffer, expected) << "five bytes, the rest erased";
  // An offset equal to the module's size leaves nothing to read, and it is refused instead of
  // being shortened to zero bytes.
  EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_PHY_FW, kModuleBytes, buffer.data(), 4),
            HWX_STATUS_INVALID_PARAMETER);
}

// A module that ends at the flash's last byte reads to its end, its last
// bytes too when they are not a whole dword.
class MerxT315LastModuleTest : public MerxFlashTest {
 protected:
  static constexpr UINT32 kFlash = 0x200000;
  // 0x1F0000, so the module's end is also the end of the part and any read beyond the module
  // leaves the flash.
  static constexpr UINT32 kLastModule = kFlash - kModuleBytes;
  void SetUp() override {
    FlashImage layout(Generation::kT315, kFlash);
    // The free area is needed although the test never writes, because its size word also gives the
    // size of the PHY firmware.
    layout.Module(0, 4, kLastModule, Content(kModuleBytes, 0x20))
        .WithTrailer(kLastModule, kModuleBytes, false, {kModuleBytes, 5, 9, 0xA5, 0x7352})
        .FreeArea(0, kFreeArea, kModuleBytes / 0x1000);
    hwxsim::T312Config config;
    config.device = kT315Device;
    config.flashProtected = true;
    config.manageability.fwsm = 0x8000;
    config.flash = PartWithJedec(kFlash, {0xEF, 0x40, 0x15});
    config.flash->status = 0;
    config.flashImage = layout.bytes();
    config.nvm = layout.Words(0);
    Build(config);
    Open();
  }
};

TEST_F(MerxT315LastModuleTest, AModuleEndingAtTheLastFlashByteReadsToItsEnd) {
  const auto stored = flash().bytes();
  // Eight bytes are two whole dwords. Seven start at 0x1FFFF9, and rounding them up to eight would
  // end at 0x200001, past the part, which the host interface refuses. The read must therefore
  // fetch the tail another way.
  for (const UINT32 count : {8u, 7u}) {
    std::vector<UINT8> buffer(count, 0);
    EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_PHY_FW, kModuleBytes - count,
                                 buffer.data(), count),
              HWX_STATUS_SUCCESS)
        << count;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), stored.end() - count)) << count;
  }
}

// The firmware authenticates the module in the free area and installs it;
// the LAN MAC address stays.
TEST_F(MerxT315ModulesTest, AnAuthenticatedModuleReadsBackNewAndKeepsTheMac) {
  const std::array<UINT8, 6> mac = LanMac();
  std::vector<UINT8> module = Content(kModuleBytes, 0x77);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, module.data(), kModuleBytes),
            HWX_STATUS_SUCCESS);
  // The read finds the module through the device's pointers, so it checks that pointer and
  // contents agree after the update. Comparing all 64 KB shows that no part of the old module
  // remains.
  std::vector<UINT8> read(kModuleBytes);
  EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, 0, read.data(), kModuleBytes),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, module);
  EXPECT_EQ(LanMac(), mac);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->registers(0).Peek(kSwFwSync) & 0x200, 0u) << "update bit cleared";
}

// Each case breaks one stage of an update. The writes flag tells on which side of the programming
// the failure falls: before it the flash must see no program, after it only the free area may have
// changed.
struct WriteFaultCase {
  std::string name;
  std::function<void(hwxsim::T312Model&)> fault;
  HWX_FLASH_MODULES module;
  UINT32 bytes;
  HWX_STATUS status;
  bool writes;  // the free area was written
};

class MerxT315WriteFaultTest : public MerxT315ModulesTest,
                               public testing::WithParamInterface<WriteFaultCase> {};

TEST_P(MerxT315WriteFaultTest, AFailedUpdateLeavesTheOldModule) {
  const WriteFaultCase& c = GetParam();
  UINT32 offset = 0;
  ASSERT_EQ(HwxGetFlashModuleOffset(handle_, c.module, &offset), HWX_STATUS_SUCCESS);
  // Taken before the fault is set and always 64 KB long, even when the update offers only 4 KB, so
  // damage anywhere in the installed module shows.
  const std::vector<uint8_t> old = FlashBytes(offset, kModuleBytes);
  c.fault(*model_);
  std::vector<UINT8> module = Content(c.bytes, 0x55);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, c.module, module.data(), c.bytes), c.status);
  EXPECT_EQ(FlashBytes(offset, kModuleBytes), old);
  EXPECT_EQ(FlashWrites() != 0, c.writes);
  EXPECT_EQ(model_->registers(0).Peek(kSwFwSync) & 0x1, 0u) << "flash ownership given back";
}

// A refusal by the firmware comes after the free area was programmed, so that case expects writes.
// A held update bit, 0x200, stops the update before any write. PHY firmware of 1,535 bytes is one
// byte too short to hold its version word at bytes 1,534 and 1,535.
INSTANTIATE_TEST_SUITE_P(
    Faults, MerxT315WriteFaultTest,
    testing::Values(
        WriteFaultCase{
            "refused", [](hwxsim::T312Model& m) { m.firmware()->RefuseAuthentication(1, true); },
            HWX_FLASH_MODULE_OBK_IMAGE, 0x1000, HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED, true},
        WriteFaultCase{"updaterunning",
                       [](hwxsim::T312Model& m) { m.HoldSemaphore(kSwFwSync, 0x200, kForever); },
                       HWX_FLASH_MODULE_OBK_IMAGE, 0x1000, HWX_STATUS_IMAGE_UPDATE_IN_PROGRESS,
                       false},
        WriteFaultCase{"shortphyfirmware", [](hwxsim::T312Model&) {}, HWX_FLASH_MODULE_PHY_FW, 1535,
                       HWX_STATUS_FLASH_IMAGE_BAD, false}),
    [](const auto& info) { return info.param.name; });

// A protected image: every supported module but an empty one, the option
// ROM left alone with flag 0x4.
TEST_F(MerxT315ModulesTest, AProtectedImageSkipsEmptyModulesAndKeepsTheOptionRom) {
  FlashImage image = T315Layout(0xA0000);
  image.Word(0, 4, 0xFFFF);  // no PHY firmware
  const std::vector<uint8_t> fresh = Content(kModuleBytes, 0x99);
  std::copy(fresh.begin(), fresh.end(), image.bytes().begin() + kFirmwareImage);
  // The option ROM gets new contents in the image as well. If flag 0x4 were ignored, the flash
  // would change and the comparison with the saved option ROM would fail.
  std::copy(fresh.begin(), fresh.end(), image.bytes().begin() + kOptionRom);
  const std::vector<uint8_t> optionRom = FlashBytes(kOptionRom, kModuleBytes);
  const std::vector<uint8_t> phy = FlashBytes(kPhyFirmware, kModuleBytes);
  // A module with an empty pointer is passed over and doesn't fail the write. The combo lookup
  // reports such a module as an empty region, which this function has to tell apart from a bad
  // image.
  EXPECT_EQ(_HwxT315WriteProtectedFlashImageEx(handle_, image.bytes().data(),
                                               static_cast<UINT32>(image.bytes().size()), 0x4,
                                               ModulesProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(kFirmwareImage, kModuleBytes), fresh);
  EXPECT_EQ(FlashBytes(kOptionRom, kModuleBytes), optionRom);
  EXPECT_EQ(FlashBytes(kPhyFirmware, kModuleBytes), phy);
  EXPECT_EQ(modulesProgress, (std::vector<UINT32>{0, 100}));
}

// PHY firmware brings its version word (bytes 1,534-1,535) into the NVM.
TEST_F(MerxT315ModulesTest, PhyFirmwareBringsItsVersionWord) {
  std::vector<UINT8> module = Content(kModuleBytes, 0x44);
  // The version word is stored high byte first, so 0x12 followed by 0x34 reads back from NVM word
  // 0x19 as 0x1234.
  module[1534] = 0x12;
  module[1535] = 0x34;
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PHY_FW, module.data(), kModuleBytes),
            HWX_STATUS_SUCCESS);
  UINT16 version = 0;
  EXPECT_EQ(HwxReadEeprom16(handle_, 0x19, &version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version, 0x1234);
  EXPECT_EQ(FlashBytes(kPhyFirmware, kModuleBytes), module);
}

// The device's MAC addresses go into the image's shadow RAM, with the
// checksum of the words.
TEST_F(MerxT315ModulesTest, TheImageKeepsTheDevicesMacAddresses) {
  FlashImage image = T315Layout(0xA0000);
  ASSERT_EQ(_HwxT315PreserveMacAddressInFlashImage(handle_, image.bytes().data(),
                                                   static_cast<UINT32>(image.bytes().size())),
            HWX_STATUS_SUCCESS);
  // The words are taken from the image again after the call, so they include the addresses and the
  // checksum it wrote.
  std::vector<uint16_t> words = image.Words(0);
  const std::vector<uint16_t>& device = model_->shadowRam();
  // Three words for each port's six address bytes, starting one word after the LAN pointers 0x200
  // and 0x210.
  for (const UINT32 word : {0x201u, 0x202u, 0x203u, 0x211u, 0x212u, 0x213u})
    EXPECT_EQ(words[word], device[word]) << word;
  // Recomputed over the changed words, so a checksum left over from before the MAC addresses went
  // in would not match. The result is signed, and a negative one could never equal the unsigned
  // 16-bit word.
  const INT32 checksum =
      merx_calc_checksum_T315(_HwxMerxHw(handle_), words.data(), static_cast<UINT32>(words.size()));
  EXPECT_EQ(words[0x3F], checksum);
}

// A shared image in protected mode: validated, its modules updated, then its
// shadow RAM written with the device's MAC and free-area words kept.
TEST_F(MerxT315ModulesTest, ASharedImageWritesModulesAndTheShadowRam) {
  FlashImage image = T315Layout(0xA0000);
  const std::vector<uint8_t> fresh = Content(kModuleBytes, 0x5C);
  std::copy(fresh.begin(), fresh.end(), image.bytes().begin() + kFirmwareImage);
  // The copy above replaced the module's bytes, so the trailer is set again for validation to
  // compare. Word 0x30 gets a value to look for on the device, which shows that the shadow RAM was
  // written too.
  image.WithTrailer(kFirmwareImage, kModuleBytes, true, {kModuleBytes, 5, 15, 0xA5, 0x7352})
      .Word(0, 0x30, 0x1234);
  // Copied only after the trailer is in place, because the module with its trailer is what has to
  // reach the flash.
  std::vector<uint8_t> expected(image.bytes().begin() + kFirmwareImage,
                                image.bytes().begin() + kFirmwareImage + kModuleBytes);
  const std::array<UINT8, 6> mac = LanMac();
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle_, image.bytes().data(),
                                       static_cast<UINT32>(image.bytes().size()), 0, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(kFirmwareImage, kModuleBytes), expected);
  EXPECT_EQ(model_->shadowRam()[0x30], 0x1234);
  EXPECT_EQ(LanMac(), mac);
  // The free area at 0x80000 is unit 0x80, so the word is 0x8080. The shift binds tighter than the
  // OR, so no parentheses are needed.
  EXPECT_EQ(model_->shadowRam()[64], 0x8000 | kFreeArea >> 12);

  // An image that does not validate writes nothing.
  image.WithTrailer(kFirmwareImage, kModuleBytes, true, {kModuleBytes, 5, 16, 0xA5, 0x7352});
  // Without this the programs of the successful write above would still be counted, and the check
  // for zero writes would fail.
  machine_.log().Clear();
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle_, image.bytes().data(),
                                       static_cast<UINT32>(image.bytes().size()), 0, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(FlashWrites(), 0u);
}

// Validation: each check compares the trailer field of the image's module
// with the installed one's.
struct ValidationCase {
  std::string name;
  // One bit for each check: 0x1 revision, 0x2 free-area size, 0x4 module id, 0x8 module size, 0x10
  // device id and 0x20 key. 0x3F asks for all six, and 0x3B for all but the module id.
  UINT32 flags;
  Trailer trailer;  // the image's firmware image and PHY firmware
  std::function<void(FlashImage&)> change;
  // The firmware's update behaviour byte. With 1 a lower revision is refused, with 3 it is
  // accepted.
  uint8_t behavior;
  HWX_STATUS status;
};

class MerxT315ValidationTest : public MerxT315ModulesTest,
                               public testing::WithParamInterface<ValidationCase> {};

TEST_P(MerxT315ValidationTest, EachCheckComparesItsField) {
  const ValidationCase& c = GetParam();
  FlashImage image = T315Layout(0xA0000);
  // Only the firmware image's trailer changes. The other modules keep the layout's trailers, which
  // equal the installed ones, so a failure can come only from this trailer or from the case's own
  // change.
  image.WithTrailer(kFirmwareImage, kModuleBytes, true, c.trailer);
  if (c.change) c.change(image);
  model_->firmware()->SetUpdateBehavior(c.behavior);
  EXPECT_EQ(HwxValidateImageForUpdate(handle_, c.flags, image.bytes().data(),
                                      static_cast<UINT32>(image.bytes().size())),
            c.status);
}

// The same values as the firmware image's trailer in T315Layout, so nothing differs from the
// installed module.
constexpr Trailer kSame = {kModuleBytes, 5, 15, 0xA5, 0x7352};

// Each refusal sets only the flag of the check it is about, so no other check can cause it. Values
// differ by the smallest step, such as a size of 0xFFFF against 0x10000 or revision 4 against 5.
// The free-area case offers 8 units where the device has 16.
INSTANTIATE_TEST_SUITE_P(
    Checks, MerxT315ValidationTest,
    testing::Values(ValidationCase{"same", 0x3F, kSame, nullptr, 1, HWX_STATUS_SUCCESS},
                    ValidationCase{"moduleid",
                                   0x4,
                                   {kModuleBytes, 5, 16, 0xA5, 0x7352},
                                   nullptr,
                                   1,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                    ValidationCase{"moduleidunchecked",
                                   0x3B,
                                   {kModuleBytes, 5, 16, 0xA5, 0x7352},
                                   nullptr,
                                   1,
                                   HWX_STATUS_SUCCESS},
                    ValidationCase{"size",
                                   0x8,
                                   {kModuleBytes - 1, 5, 15, 0xA5, 0x7352},
                                   nullptr,
                                   1,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                    ValidationCase{"lowerrevision",
                                   0x1,
                                   {kModuleBytes, 4, 15, 0xA5, 0x7352},
                                   nullptr,
                                   1,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                    ValidationCase{"lowerrevisionallowed",
                                   0x1,
                                   {kModuleBytes, 4, 15, 0xA5, 0x7352},
                                   nullptr,
                                   3,
                                   HWX_STATUS_SUCCESS},
                    ValidationCase{"higherrevision",
                                   0x1,
                                   {kModuleBytes, 6, 15, 0xA5, 0x7352},
                                   nullptr,
                                   1,
                                   HWX_STATUS_SUCCESS},
                    ValidationCase{"deviceid",
                                   0x10,
                                   {kModuleBytes, 5, 15, 0xA5, 0x7353},
                                   nullptr,
                                   1,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                    ValidationCase{"key",
                                   0x20,
                                   {kModuleBytes, 5, 15, 0xA4, 0x7352},
                                   nullptr,
                                   1,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                    ValidationCase{"freeareasize", 0x2, kSame,
                                   [](FlashImage& i) { i.Word(0, 65, 8); }, 1,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                    // The size word of the bank found, not of the image's start.
                    ValidationCase{"freeareasizeofthebankfound", 0x2, kSame,
                                   [](FlashImage& i) {
                                     // Bank 1 carries the device's 16 units, while the invalid
                                     // bank 0 says 8. The check passes only if the size word comes
                                     // from bank 1.
                                     i.Bank(1, true)
                                         .FreeArea(1, kFreeArea, kModuleBytes / 0x1000)
                                         .Bank(0, false)
                                         .Word(0, 65, 8);
                                   },
                                   1, HWX_STATUS_SUCCESS}),
    [](const auto& info) { return info.param.name; });

// The version word sits 656 bytes into the firmware image.
TEST_F(MerxT315ModulesTest, TheFirmwareVersionIsInTheFirmwareImage) {
  std::array<UINT8, 2> version = {0x03, 0x02};
  // Programming flash can only clear bits, so the sector has to be erased before the two bytes are
  // written. Offset 656 lies within this first 4 KB.
  ASSERT_EQ(HwxEraseFlashRegion(handle_, kFirmwareImage, 0x1000), HWX_STATUS_SUCCESS);
  // Writes the bytes straight to the flash without the module update, so the firmware doesn't
  // authenticate the changed image.
  ASSERT_EQ(_HwxMerxHostIfWriteFlashData(handle_, kFirmwareImage + 656, 2, version.data(), nullptr),
            HWX_STATUS_SUCCESS);
  CHAR text[64] = {};
  EXPECT_EQ(_HwxT315GetFirmwareVersion(handle_, text), HWX_STATUS_SUCCESS);
  // The low byte comes first in the flash: 0x03, 0x02 is the word 0x0203, printed as 2.3.
  EXPECT_STREQ(text, "REV:2.3");
  ASSERT_EQ(HwxWriteEeprom16(handle_, 58, 0xFFFF), HWX_STATUS_SUCCESS);
  // The text buffer is filled on failure too, so a caller that only prints it shows an error and
  // not the earlier version.
  EXPECT_EQ(_HwxT315GetFirmwareVersion(handle_, text), HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED);
  EXPECT_STREQ(text, "Error reading EEPROM");
}

// ---------------------------------------------------------------------------
// T314: modules through the window, the free area and a pointer swap.

constexpr UINT32 kT314PhyFirmware = 0x10000;
constexpr UINT32 kT314FirmwareImage = 0x50000;
constexpr UINT32 kT314FreeArea = 0x90000;
constexpr UINT32 kT314OptionRom = 0xF0000;  // 64 KB before the part's end

// An unprotected T314, where the driver itself programs the flash. The pointer words differ from
// the T315's: 15 for the firmware image and 62 for the free area, in place of 58 and 64.
class MerxT314ModulesTest : public MerxFlashTest {
 protected:
  void SetUp() override {
    FlashImage layout(Generation::kT314, 0x100000);
    layout.Module(0, 4, kT314PhyFirmware, Content(0x1000, 0x21))
        .Module(0, 15, kT314FirmwareImage, Content(0x1000, 0x31))
        .Module(0, 5, kT314OptionRom, Content(0x10000, 0x41))
        .FreeArea(0, kT314FreeArea, 0);
    hwxsim::T312Config config;
    config.device = kT314Device;
    config.flash = PartWithJedec(0x100000, {0xEF, 0x40, 0x14});
    config.flash->status = 0;
    config.flashImage = layout.bytes();
    config.nvm = layout.Words(0);
    Build(config);
    Open();
    // Gives the shadow RAM a valid checksum, so later checksum tests judge the update and not the
    // starting contents. Tests that compare banks read the active bank after this step.
    ASSERT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  }
  std::vector<uint8_t> FlashBytes(UINT32 offset, UINT32 count) {
    const auto bytes = flash().bytes().subspan(offset, count);
    return {bytes.begin(), bytes.end()};
  }
  UINT16 Word(UINT32 word) {
    UINT16 value = 0;
    EXPECT_EQ(HwxReadEeprom16(handle_, word, &value), HWX_STATUS_SUCCESS);
    return value;
  }
};

TEST_F(MerxT314ModulesTest, AnOptionRomPatchRewritesTheWholeModule) {
  UINT32 size = 0;
  EXPECT_EQ(HwxGetFlashModuleSize(handle_, HWX_FLASH_MODULE_OPTION_ROM, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x10000u) << "shortened to the part's end";
  // The old module with just the 16 patched bytes changed. Comparing all 64 KB shows that the
  // bytes around the patch survive the rewrite.
  std::vector<uint8_t> expected = FlashBytes(kT314OptionRom, 0x10000);
  const std::vector<uint8_t> patch = Content(16, 0xE0);
  std::copy(patch.begin(), patch.end(), expected.begin() + 0x100);
  std::vector<UINT8> data = patch;
  EXPECT_EQ(_HwxT314UpdateFlashModule(handle_, HWX_FLASH_MODULE_OPTION_ROM, 0x100, data.data(), 16),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(kT314OptionRom, 0x10000), expected);
  // The patch would end at 0x10000 - 8 + 16 = 0x10008, eight bytes past the module. It is refused
  // and not shortened, unlike a module read.
  EXPECT_EQ(
      _HwxT314UpdateFlashModule(handle_, HWX_FLASH_MODULE_OPTION_ROM, 0x10000 - 8, data.data(), 16),
      HWX_STATUS_FLASH_IMAGE_BAD);
  // The argument is read as well as written: 4 goes in and 0x2004 comes out, so it needs a value
  // before the call.
  UINT32 start = 4;
  EXPECT_EQ(_HwxT314GetFlashVerifyStartOffset(handle_, &start), HWX_STATUS_SUCCESS);
  EXPECT_EQ(start, 0x2004u);
}

TEST_F(MerxT314ModulesTest, AFirmwareImageUpdateSwapsThePointers) {
  const bool bank = model_->shadowBank();
  std::vector<UINT8> module = Content(0x1000, 0x66);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, module.data(), 0x1000),
            HWX_STATUS_SUCCESS);
  // The new module stays where it was written, in the old free area, and only the pointers change:
  // word 15 goes from 0x8050 to 0x8090 and word 62 from 0x8090 to 0x8050. The next update will
  // therefore overwrite the old module.
  EXPECT_EQ(Word(15), 0x8000 | kT314FreeArea >> 12);
  EXPECT_EQ(Word(62), 0x8000 | kT314FirmwareImage >> 12) << "the old module is the free area";
  EXPECT_EQ(FlashBytes(kT314FreeArea, 0x1000), module);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  EXPECT_NE(model_->shadowBank(), bank) << "committed to the other bank";
}

// Without a firmware-image pointer (a blank or damaged flash) the core's
// whole-image write takes the image: it wants at least 1 MB.
TEST_F(MerxT314ModulesTest, ADeviceWithoutFirmwarePointerTakesTheWholeImage) {
  ASSERT_EQ(HwxWriteEeprom16(handle_, 15, 0xFFFF), HWX_STATUS_SUCCESS);
  // 32 KB, well under the 1 MB limit, so the refusal shows that the whole-image path was taken. It
  // must come before any program, since this path would replace the entire flash.
  std::vector<UINT8> image(0x8000, 0xFF);
  machine_.log().Clear();
  EXPECT_EQ(_HwxT314WriteSharedFlashImageEx(handle_, image.data(), 0x8000, 0, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_TRUE(Log("flash-program").empty());
}

// A fault at one step of the T314 update and the status it must give. Whatever the step, the
// pointers and the active bank have to stay as they were.
struct T314FaultCase {
  std::string name;
  std::function<void(hwxsim::T312Model&)> fault;
  HWX_STATUS status;
};

class MerxT314FaultTest : public MerxT314ModulesTest,
                          public testing::WithParamInterface<T314FaultCase> {};

TEST_P(MerxT314FaultTest, AFailedUpdateLeavesTheOldModuleActive) {
  const T314FaultCase& c = GetParam();
  const bool bank = model_->shadowBank();
  c.fault(*model_);
  std::vector<UINT8> module = Content(0x1000, 0x66);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, module.data(), 0x1000),
            c.status);
  // Lets commits finish again so that the checks below run on a working device. In the data write
  // case nothing was held, and the call changes nothing.
  model_->NeverEndCommits(false);
  // Both words must hold their old values, 0x8050 and 0x8090. After a failed commit this means
  // that pointers already swapped in the shadow RAM have to be put back, or a later commit would
  // activate them.
  EXPECT_EQ(Word(15), 0x8000 | kT314FirmwareImage >> 12);
  EXPECT_EQ(Word(62), 0x8000 | kT314FreeArea >> 12);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->shadowBank(), bank) << "nothing committed";
}

// The first fault hits 16 bytes into the free area, while the module data is being written. The
// second comes after the data is complete, when the pointer swap has to be made permanent.
INSTANTIATE_TEST_SUITE_P(
    Faults, MerxT314FaultTest,
    testing::Values(T314FaultCase{"datawrite",
                                  [](hwxsim::T312Model& m) {
                                    m.flash()->FailProgramAt(kT314FreeArea + 0x10);
                                  },
                                  HWX_STATUS_FLASH_WRITE_FAILED},
                    T314FaultCase{"commit", [](hwxsim::T312Model& m) { m.NeverEndCommits(true); },
                                  HWX_STATUS_EEPROM_WRITE_FAILURE}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// T315EM_a images may begin with a 4 KB block that is no shadow-RAM bank.
class MerxT315EmAComboTest : public MerxFlashTest {};

TEST_F(MerxT315EmAComboTest, ALeadingBlockIsSkipped) {
  hwxsim::T312Config config;
  config.device = 0x7371;
  config.manageability.fwsm = 0x8000;
  config.flash = PartWithJedec(0x200000, {0xEF, 0x40, 0x15});
  Build(config);
  Open();
  // The lookup refuses modules the device doesn't support, so this makes sure that a failure below
  // concerns the leading block.
  ASSERT_TRUE(HwxIsFlashModuleSupported(handle_, HWX_FLASH_MODULE_OBK_IMAGE));
  FlashImage image = T315Layout(0xA0000);
  image.LeadingBlock();
  // Taken after the block was put in front, so that data and size describe the longer image.
  std::vector<uint8_t>& bytes = image.bytes();
  UINT8* module = nullptr;
  UINT32 size = 0;
  EXPECT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_OBK_IMAGE, bytes.data(),
                                       static_cast<UINT32>(bytes.size()), &module, &size),
            HWX_STATUS_SUCCESS);
  // Pointers in the image count from the first bank and not from the start of the buffer, so the
  // block's 0x1000 bytes are added: 0x1000 + 0x60000 = 0x61000.
  EXPECT_EQ(module, bytes.data() + 0x1000 + kFirmwareImage);
  EXPECT_EQ(size, kModuleBytes);
  // 0xFFF is one byte less than the block. Skipping it would leave a negative length, so the size
  // has to be checked before the subtraction. The status is a parameter error, not the bad-image
  // status that a T315 gives for a short image.
  EXPECT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_OBK_IMAGE, bytes.data(), 0xFFF,
                                       &module, &size),
            HWX_STATUS_INVALID_PARAMETER)
      << "shorter than the leading block";
}

}  // namespace
