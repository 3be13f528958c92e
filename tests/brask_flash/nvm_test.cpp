// The switch-host NVM layout on the simulated card: module lookup in flash
// and in an image, the checksum rule and its validation, version and
// release tag, image validation, and module and NVM verification with the
// device's own bytes left out.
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

// Puts built NVM images into simulated flash, or hands them to the library as buffers, and checks
// how modules are found, summed, validated and compared. The base module at 0 holds 24-bit
// pointers to the others; in the default layout the serial numbers lie at 0x1000, the platform
// module at 0x2000, bank A at 0x3000 and bank B at 0x5000. Tests damage chosen bytes of such an
// image and expect a status that depends on which module the byte is in. Cards has to run before
// OpenCard, because it adds the cards and starts the library.
class BraskNvm : public FlashTest {
 protected:
  // One NOR card holding the image.
  HWX_ADAPTER_HANDLE WithImage(const std::vector<uint8_t>& image) {
    Cards({Flash(Part::kNor, 512, image)});
    return OpenCard(0);
  }
};

TEST_F(BraskNvm, ModulesAreFoundByTheBaseModule) {
  Layout layout;
  std::vector<uint8_t> image = brasknvm::Image(layout);
  image[16] = 0xFF;  // the platform module's size corrupt
  brasknvm::Put24(image, 25, 0xFFFFFF);  // bank B empty
  HWX_ADAPTER_HANDLE handle = WithImage(image);
  ASSERT_NE(handle, nullptr);
  struct Row {
    HWX_FLASH_MODULES module;
    HWX_STATUS offsetStatus;
    UINT32 offset;
    HWX_STATUS sizeStatus;
    UINT32 size;
  };
  // Offset and size are judged apart. The corrupt size leaves the platform module's offset
  // readable, and the empty pointer of bank B is still handed out as 0xFFFFFF with its failure
  // status while its size stays good.
  for (const Row& row : {Row{HWX_FLASH_MODULE_BASE_CONFIGURATION, 0, 0, 0, 0x1000},
                         Row{HWX_FLASH_MODULE_SERIAL_NUMBERS, 0, 0x1000, 0, 0x1000},
                         Row{HWX_FLASH_MODULE_EMBERFOLD_CONFIG, 0, 0x2000,
                             HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED, 0},
                         Row{HWX_FLASH_MODULE_BANK_A, 0, 0x3000, 0, 0x2000},
                         Row{HWX_FLASH_MODULE_BANK_B, HWX_STATUS_FLASH_REGION_EMPTY, 0xFFFFFF, 0, 0x2000}}) {
    SCOPED_TRACE(row.module);
    UINT32 offset = 0;
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashModuleOffset(handle, row.module, &offset), row.offsetStatus);
    EXPECT_EQ(offset, row.offset);
    EXPECT_EQ(HwxGetFlashModuleSize(handle, row.module, &size), row.sizeStatus);
    // A size is compared only where the call succeeds; the 0 in the corrupt row is just a filler.
    if (row.sizeStatus == 0) {
      EXPECT_EQ(size, row.size);
    }
  }
  // Filled with 0, so the 0xFF found later must have been written by the read.
  std::vector<UINT8> bytes(0x20, 0);
  // Bank A is 0x2000 long, so of the 0x20 bytes asked for at 0x1FF0 only 0x10 exist, at flash
  // 0x4FF0 to 0x4FFF. The read still succeeds.
  EXPECT_EQ(HwxReadFlashModule(handle, HWX_FLASH_MODULE_BANK_A, 0x1FF0, bytes.data(), 0x20), 0u);
  EXPECT_EQ(std::vector<UINT8>(bytes.begin(), bytes.begin() + 0x10),
            std::vector<UINT8>(image.begin() + 0x4FF0, image.begin() + 0x5000));
  EXPECT_EQ(bytes[0x10], 0xFF) << "past the module: the buffer's fill";
  // A start at the very end of the module is refused, unlike a read that starts inside and runs
  // over.
  EXPECT_EQ(HwxReadFlashModule(handle, HWX_FLASH_MODULE_BANK_A, 0x2000, bytes.data(), 1),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(_HwxBraskIsFlashModuleSupported(handle, HWX_FLASH_MODULES{22}));
  EXPECT_TRUE(_HwxBraskIsFlashModuleSupported(handle, HWX_FLASH_MODULE_BANK_AB));
}

TEST_F(BraskNvm, ChecksumsFollowTheCoveredBytes) {
  const std::vector<uint8_t> good = brasknvm::Image(Layout{});
  struct Case {
    const char* what;
    uint32_t address;
    HWX_STATUS status;
  };
  // Bank A is the active one in the default layout, so a change in it is found while one in bank B
  // at 0x5100 passes. Address 0 means that nothing is changed.
  const std::vector<Case> cases = {{"as built", 0, 0},
                                   {"a platform byte", 0x2010, HWX_STATUS_FLASH_IMAGE_BAD},
                                   {"a byte of the active bank", 0x3100, HWX_STATUS_FLASH_IMAGE_BAD},
                                   {"a byte of the inactive bank", 0x5100, 0},
                                   {"a serial-numbers byte", 0x1010, HWX_STATUS_FLASH_IMAGE_BAD},
                                   {"a base byte past the covered area", 0x200, 0}};
  std::vector<SwitchHostFlashConfig> flashes;
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    // Adding one always alters the byte, as 0xFF wraps to 0.
    if (c.address != 0) ++image[c.address];
    flashes.push_back(Flash(Part::kNor, 512, image));
  }
  // One card a case, all added together because Cards also starts the library; the case's index is
  // then the card's device number.
  Cards(flashes);
  for (size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(cases[index].what);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(_HwxBraskValidateNvmChecksums(handle), cases[index].status);
  }
}

TEST_F(BraskNvm, VersionAndReleaseTag) {
  Layout layout;
  layout.version = 0x12345678;
  // The second function has no BAR 4, which the release tag read below needs.
  Cards({Flash(Part::kNor, 512, brasknvm::Image(layout))}, {}, {{}, {.bar4 = false}});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  CHAR version[64] = {};
  EXPECT_EQ(_HwxBraskGetEepromVersion(handle, version), HWX_STATUS_SUCCESS);
  // The parts are printed in hexadecimal: the byte 0x34 comes first, then 0x12, then the single
  // digit 6.
  EXPECT_STREQ(version, "34.12.6");
  UINT32 tag = 0;
  EXPECT_EQ(_HwxBraskReadReltagId(handle, &tag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tag, 0x00C0FFEEu);
  HWX_ADAPTER_HANDLE blind = OpenCard(0, 1);
  ASSERT_NE(blind, nullptr);
  EXPECT_NE(_HwxBraskReadReltagId(blind, &tag), HWX_STATUS_SUCCESS);
  // tag still held the first function's value, so this shows that a failed read overwrites it with
  // a fixed pattern.
  EXPECT_EQ(tag, 0xDEADBEAFu);
}

// Images judged by themselves, with the module sizes of the device's flash.
TEST_F(BraskNvm, ImagesAreValidatedAgainstTheDeviceLayout) {
  HWX_ADAPTER_HANDLE handle = WithImage(brasknvm::Image(Layout{}));
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    HWX_STATUS status;
  };
  std::vector<uint8_t> bankB = brasknvm::Image(Layout{.seed = 9});
  // Bit 0 of byte 11 in the base module selects bank B as the active bank.
  bankB[11] |= 1;
  // The device's bank A has two units of 0x1000 bytes. One unit is too short and three are too
  // long; with three, bank B has to move to 0x3000 + 0x3000 = 0x6000.
  std::vector<uint8_t> shortBankA = brasknvm::Image(Layout{.bankAUnits = 1, .seed = 5});
  std::vector<uint8_t> largerBankA =
      brasknvm::Image(Layout{.bankAUnits = 3, .bankB = 0x6000, .seed = 5});
  std::vector<uint8_t> badPlatform = brasknvm::Image(Layout{.seed = 7});
  // Changed after the image was built, so the platform module no longer agrees with its checksum.
  ++badPlatform[0x2100];
  const std::vector<Case> cases = {
      {"another image of the same layout", brasknvm::Image(Layout{.seed = 3}), 0},
      {"active bank B", bankB, HWX_STATUS_FLASH_IMAGE_BAD},
      {"4,095 bytes", std::vector<uint8_t>(4095, 0), HWX_STATUS_FLASH_IMAGE_BAD},
      {"bank A shorter than the device's", shortBankA, HWX_STATUS_FLASH_IMAGE_BAD},
      {"bank A larger than the device's", largerBankA, HWX_STATUS_FLASH_IMAGE_BAD},
      {"a platform byte changed", badPlatform, HWX_STATUS_FLASH_IMAGE_BAD}};
  // Taken by value, because the call wants a pointer to bytes it may write and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HwxValidateImageForUpdate(handle, 0, c.image.data(), static_cast<UINT32>(c.image.size())),
              c.status);
  }

  // Bank B that starts inside the image but runs past its end is cut.
  std::vector<uint8_t> cut = brasknvm::Image(Layout{});
  // Bank B starts at 0x5000 and would end at 0x7000, so 0x1000 of its 0x2000 bytes remain.
  cut.resize(0x6000);
  UINT8* module = nullptr;
  UINT32 size = 0;
  EXPECT_EQ(HwxGetModuleFromComboImage(handle, HWX_FLASH_MODULE_BANK_B, cut.data(), 0x6000, &module,
                                       &size),
            HWX_STATUS_SUCCESS);
  // The module pointer leads into the caller's own buffer, so it is good only as long as that
  // buffer is neither freed nor resized.
  EXPECT_EQ(module, cut.data() + 0x5000);
  EXPECT_EQ(size, 0x1000u);
  // Bank A would end at 0x5000, past the given 0x4000 bytes, and is refused; the cutting is not
  // done for it.
  EXPECT_EQ(HwxGetModuleFromComboImage(handle, HWX_FLASH_MODULE_BANK_A, cut.data(), 0x4000, &module,
                                       &size),
            HWX_STATUS_FLASH_IMAGE_BAD);
  // The pointer at byte 13 belongs to the serial numbers; all ones mean that the module is absent.
  brasknvm::Put24(cut, 13, 0xFFFFFF);
  EXPECT_EQ(HwxGetModuleFromComboImage(handle, HWX_FLASH_MODULE_SERIAL_NUMBERS, cut.data(), 0x6000,
                                       &module, &size),
            HWX_STATUS_FLASH_REGION_EMPTY);
}

TEST_F(BraskNvm, VerificationLeavesOutTheDevicesOwnBytes) {
  const std::vector<uint8_t> device = brasknvm::Image(Layout{});
  HWX_ADAPTER_HANDLE handle = WithImage(device);
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* what;
    uint32_t address;
    HWX_FLASH_MODULES module;
    UINT32 offset;  // the fail offset; 0 with no failure
  };
  // Bytes 50 and 100 of the serial module are the device's own and are passed over, while byte 85
  // between them is compared. Fail offsets count from the start of the module: image address
  // 0x4234 is offset 0x1234 in bank A.
  for (const Case& c : {Case{"base pointer bytes", 2, HWX_FLASH_MODULE_BASE_CONFIGURATION, 0},
                        Case{"active-bank byte", 11, HWX_FLASH_MODULE_BASE_CONFIGURATION, 0},
                        Case{"serial-numbers device data", 0x1000 + 50, HWX_FLASH_MODULE_SERIAL_NUMBERS, 0},
                        Case{"serial-numbers device data", 0x1000 + 100, HWX_FLASH_MODULE_SERIAL_NUMBERS, 0},
                        Case{"the base checksum", 126, HWX_FLASH_MODULE_BASE_CONFIGURATION, 0},
                        Case{"a base byte", 40, HWX_FLASH_MODULE_BASE_CONFIGURATION, 40},
                        Case{"a serial-numbers byte", 0x1000 + 85, HWX_FLASH_MODULE_SERIAL_NUMBERS, 85},
                        Case{"a platform byte", 0x2000 + 7, HWX_FLASH_MODULE_EMBERFOLD_CONFIG, 7},
                        Case{"a bank A byte", 0x3000 + 0x1234, HWX_FLASH_MODULE_BANK_A, 0x1234}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = device;
    ++image[c.address];
    UINT32 offset = 0;
    HWX_FLASH_MODULES module = HWX_FLASH_MODULES{0};
    EXPECT_EQ(HwxVerifyNvm(handle, image.data(), static_cast<UINT32>(image.size()), &module, &offset,
                           nullptr),
              c.offset == 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_FLASH_IMAGE_BAD);
    // Module and offset are checked only for a mismatch, since 0 in the table stands for no
    // failure.
    if (c.offset != 0) {
      EXPECT_EQ(module, c.module);
      EXPECT_EQ(offset, c.offset);
    }
  }
  // An image module longer than the flash module fails where the flash
  // module ends.
  std::vector<uint8_t> longer = brasknvm::Image(Layout{.bankAUnits = 3, .bankB = 0x6000});
  // The device's own bank A is copied over the first 0x2000 bytes, so the contents agree up to the
  // end of the flash module and only the extra length can fail.
  std::copy(device.begin() + 0x3000, device.begin() + 0x5000, longer.begin() + 0x3000);
  UINT32 offset = 0;
  EXPECT_EQ(_HwxBraskVerifyNvmModule(handle, longer.data(), static_cast<UINT32>(longer.size()),
                                     HWX_FLASH_MODULE_BANK_A, &offset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  // The first image byte with no counterpart in flash, not the last one that matched.
  EXPECT_EQ(offset, 0x2000u);
}

}  // namespace
}  // namespace braskflash
