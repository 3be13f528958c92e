// The write engine's module-level operations on a family whose flash is held
// in memory: the shared (combined) image write on a flash-emulated EEPROM,
// the NVM and module verification, and the flash verification's range with
// the family's start offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "adaptertest.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "hwxflash.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The flash in memory, the handle's flash sizes and a full image share this size of 1 MB, so one
// byte more is already too large and one byte less too short.
constexpr UINT32 kFlashBytes = 0x100000;
constexpr UINT32 kModuleBytes = 0x100;
constexpr HWX_STATUS kFamilyFailure = HWX_STATUS_HARDWARE_FAILURE;

// Module m lies at m * 0x1000 in the combined image and in flash.
UINT32 ModuleOffset(HWX_FLASH_MODULES module) { return module * 0x1000; }

// The family: its flash, its modules, and what it was asked to do.
struct Family {
  // Backs ReadModule and ReadByte. UpdateModule and WriteEeprom leave it alone, so the write tests
  // check which calls arrived and not what the flash holds afterwards.
  std::vector<UINT8> flash;
  std::set<HWX_FLASH_MODULES> modules;
  // A module without an entry gets kModuleBytes, the size FromCombo reports for the image, so an
  // entry here makes the two sizes disagree.
  std::map<HWX_FLASH_MODULES, UINT32> flashSizes;  // a size that differs from the image's
  std::set<HWX_FLASH_MODULES> emptyInImage;
  std::set<HWX_FLASH_MODULES> failingUpdates;
  UINT32 startOffset = 0;
  std::set<UINT32> failingReads;  // flash offsets whose byte read fails
  // What it did.
  std::vector<HWX_FLASH_MODULES> updated;
  std::vector<HWX_FLASH_MODULES> read;
  std::vector<UINT32> flashReads;
  std::vector<UINT16> eepromImage;
  // 2 is neither TRUE nor FALSE, so a comparison with either one fails if WriteEeprom was never
  // called.
  BOOLEAN writeMac = 2;
  BOOLEAN writePointers = 2;
  // Stays 0 until FixCrcs accepts an image, which is how a test can tell that an image was not
  // touched.
  UINT32 crcWords = 0;
};
// The functions below ignore the adapter handle and work on this one object instead. The fixture's
// constructor replaces it, so nothing carries over from one test to the next.
Family family;

UINT32 FlashModuleSize(HWX_FLASH_MODULES module) {
  const auto found = family.flashSizes.find(module);
  return found == family.flashSizes.end() ? kModuleBytes : found->second;
}

BOOLEAN IsSupported(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES module) {
  return family.modules.contains(module) ? TRUE : FALSE;
}
HWX_STATUS ModuleSize(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES module, UINT32* size) {
  *size = FlashModuleSize(module);
  return HWX_STATUS_SUCCESS;
}
// Hands out a pointer into the caller's image and not a copy, so a module shows whatever FixCrcs
// has changed there before. For an empty module both outputs stay untouched.
HWX_STATUS FromCombo(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES module, UINT8* combo, UINT32,
                     UINT8** moduleBuffer, UINT32* moduleSize) {
  if (family.emptyInImage.contains(module)) return HWX_STATUS_FLASH_REGION_EMPTY;
  *moduleBuffer = combo + ModuleOffset(module);
  *moduleSize = kModuleBytes;
  return HWX_STATUS_SUCCESS;
}
// Module 2 at offset 0x10 reads from flash byte 0x2010. The module is recorded before the copy,
// and the range is not checked, so the offset and size must stay inside the flash.
HWX_STATUS ReadModule(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES module, UINT32 offset, UINT8* buffer,
                      UINT32 size) {
  family.read.push_back(module);
  const auto first = family.flash.begin() + ModuleOffset(module) + offset;
  std::copy(first, first + size, buffer);
  return HWX_STATUS_SUCCESS;
}
// Records the module before deciding on failure, so a failed module is still the last entry of the
// updated list.
HWX_STATUS UpdateModule(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES module, UINT32, UINT8*, UINT32) {
  family.updated.push_back(module);
  return family.failingUpdates.contains(module) ? kFamilyFailure : HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteEeprom(HWX_ADAPTER_HANDLE, UINT16* image, UINT32 words, BOOLEAN writeMac,
                       BOOLEAN writePointers, UINT16*) {
  // Keeps a copy of the words, because the pointer leads into an image that belongs to the test.
  family.eepromImage.assign(image, image + words);
  family.writeMac = writeMac;
  family.writePointers = writePointers;
  return HWX_STATUS_SUCCESS;
}
// The family's CRC fix writes one word of the image it is given.
HWX_STATUS FixCrcs(HWX_ADAPTER_HANDLE, UINT16* image, UINT32 words, BOOLEAN fix) {
  // Refusing a null image or a call without the fix flag turns a wrong request into a failed write
  // that the test sees.
  if (image == nullptr || !fix) return kFamilyFailure;
  family.crcWords = words;
  // Word 0x10 covers bytes 0x20 and 0x21, low byte first. Pattern puts 0xA0 and 0xAD there, so
  // finding 0xEF and 0xBE proves that the fix reached the buffer.
  image[0x10] = 0xBEEF;
  return HWX_STATUS_SUCCESS;
}
// The offset is recorded first, so a failing read is listed too. at() throws for an offset past
// the end of the flash, so a range that runs too far cannot pass unnoticed.
HWX_STATUS ReadByte(HWX_ADAPTER_HANDLE, UINT32 offset, UINT8* value) {
  family.flashReads.push_back(offset);
  if (family.failingReads.contains(offset)) return kFamilyFailure;
  *value = family.flash.at(offset);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS StartOffset(HWX_ADAPTER_HANDLE, UINT32* start) {
  *start = family.startOffset;
  return HWX_STATUS_SUCCESS;
}

// Collects the percentages in call order. It is shared like family and cleared by the fixture's
// constructor.
std::vector<UINT32> progress;
void Progress(UINT32 percent) { progress.push_back(percent); }

// i * 13 runs through all 256 byte values before it repeats, and i >> 9 shifts the sequence by one
// every 512 bytes. Module 1 at 0x1000 therefore starts with 8 and module 2 with 16, so data taken
// from the wrong module does not match. The result depends on count alone, so two patterns of the
// same length are equal.
std::vector<UINT8> Pattern(UINT32 count) {
  std::vector<UINT8> bytes(count);
  for (UINT32 i = 0; i < count; ++i) bytes[i] = static_cast<UINT8>(i * 13 + (i >> 9));
  return bytes;
}

// Gives the tests an initialized adapter whose flash slots lead to the functions above, so the
// engine's own logic runs against family without a simulated part.
class EngineTest : public adaptertest::AdapterTest {
 protected:
  EngineTest() : handle_(Initialize(adaptertest::Free())) {
    // The reset has to come before the flash is filled, since a new Family has an empty flash. A
    // test sets its modules and failures afterwards, in its own body.
    family = Family();
    family.flash = Pattern(kFlashBytes);
    progress.clear();
    HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
    info.FlashId = 0xC220;
    // Both sizes match the flash in memory, so an image of kFlashBytes + 1 exceeds either of them.
    info.UsableFlashSize = kFlashBytes;
    info.ActualFlashSize = kFlashBytes;
    // The shared image write needs the emulated type; SharedImageRefusals changes it to SPI and
    // gets HWX_STATUS_NOT_IMPLEMENTED.
    handle_->EepromInfo.Type = HWX_EEPROM_EMULATED;
    handle_->EepromInfo.SizeInWords = 0x800;
    Table& slots = handle_->NdiFunctions;
    slots.HwxFuncIsFlashModuleSupported = IsSupported;
    slots.HwxFuncGetFlashModuleSize = ModuleSize;
    slots.HwxFuncGetModuleFromComboImage = FromCombo;
    slots.HwxFuncReadFlashModule = ReadModule;
    slots.HwxFuncUpdateFlashModule = UpdateModule;
    slots.HwxFuncWriteSharedEepromImage = WriteEeprom;
    slots.HwxFuncEvaluateManageabilityCrcs = FixCrcs;
    slots.HwxFuncReadFlash8 = ReadByte;
    slots.HwxFuncGetFlashVerifyStartOffset = StartOffset;
  }

  HWX_ADAPTER_HANDLE handle_;
};

// ---------------------------------------------------------------------------
// The shared image write.

struct SharedCase {
  const char* name;
  // As the cases show, 2 takes the MAC address from the image, 4 leaves the option ROM out, and 0
  // does neither.
  UINT32 flags;
  // The modules expected in UpdateModule, in order. The shadow RAM is missing from these lists
  // because it goes to WriteEeprom.
  std::vector<HWX_FLASH_MODULES> updated;
  BOOLEAN writeMac;
};

class SharedImageTest : public EngineTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedImageTest, ModulesZeroToTwentyOneAreWrittenInOrder) {
  const SharedCase& c = GetParam();
  // HWX_FLASH_MODULE_PROGRAMMABLE_COUNT is reported as supported but appears in no expected list,
  // so the write has to end before it.
  family.modules = {HWX_FLASH_MODULE_SHADOW_RAM, HWX_FLASH_MODULE_MNG,
                    HWX_FLASH_MODULE_OPTION_ROM, HWX_FLASH_MODULE_PHY_CONFIG,
                    HWX_FLASH_MODULE_BANK_A,     HWX_FLASH_MODULE_PROGRAMMABLE_COUNT};
  std::vector<UINT8> image = Pattern(kFlashBytes);
  ASSERT_EQ(
      HwxGenericWriteSharedFlashImageEx(handle_, image.data(), kFlashBytes, c.flags, Progress),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(family.updated, c.updated);
  // The shadow RAM is the EEPROM image: its words, with the firmware
  // pointers, and the MAC address as the flags say.
  ASSERT_EQ(family.eepromImage.size(), kModuleBytes / 2);
  // The word is built low byte first: bytes 2 and 3 of the pattern are 0x1A and 0x27, which gives
  // 0x271A.
  EXPECT_EQ(family.eepromImage[1], image[2] | image[3] << 8);
  EXPECT_EQ(family.writeMac, c.writeMac);
  EXPECT_EQ(family.writePointers, TRUE);
  // The CRCs were fixed in the caller's image itself.
  EXPECT_EQ(family.crcWords, kFlashBytes / 2);
  EXPECT_EQ(image[0x20], 0xEF);
  EXPECT_EQ(image[0x21], 0xBE);
  // The five supported modules in range count 20 percent apiece. The list is the same for
  // KeepOptionRom, so a module left out by the flags still counts as a step.
  EXPECT_EQ(progress, (std::vector<UINT32>{0, 20, 40, 60, 80, 100}));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SharedImageTest,
    ::testing::Values(SharedCase{"KeepMac",
                                 0,
                                 {HWX_FLASH_MODULE_MNG, HWX_FLASH_MODULE_OPTION_ROM,
                                  HWX_FLASH_MODULE_PHY_CONFIG, HWX_FLASH_MODULE_BANK_A},
                                 FALSE},
                      SharedCase{"ImageMac",
                                 2,
                                 {HWX_FLASH_MODULE_MNG, HWX_FLASH_MODULE_OPTION_ROM,
                                  HWX_FLASH_MODULE_PHY_CONFIG, HWX_FLASH_MODULE_BANK_A},
                                 TRUE},
                      SharedCase{"KeepOptionRom",
                                 4,
                                 {HWX_FLASH_MODULE_MNG, HWX_FLASH_MODULE_PHY_CONFIG,
                                  HWX_FLASH_MODULE_BANK_A},
                                 FALSE}),
    casenames::ByName());

TEST_F(EngineTest, SharedImageRefusals) {
  family.modules = {HWX_FLASH_MODULE_MNG};
  // One byte longer than the flash, so that the oversized call below describes memory that really
  // exists.
  std::vector<UINT8> image = Pattern(kFlashBytes + 1);
  // 0xFFFFF is kFlashBytes - 1: an image one byte short is refused just like the one that is a
  // byte too long.
  EXPECT_EQ(HwxGenericWriteSharedFlashImage(handle_, image.data(), 0xFFFFF, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(HwxGenericWriteSharedFlashImage(handle_, image.data(), kFlashBytes + 1, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD)
      << "larger than the flash";
  EXPECT_EQ(HwxGenericWriteSharedFlashImage(handle_, nullptr, kFlashBytes, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGenericWriteSharedFlashImage(nullptr, image.data(), kFlashBytes, nullptr),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // Changed last, so that the calls above are refused for their arguments and not for the EEPROM's
  // type.
  handle_->EepromInfo.Type = HWX_EEPROM_SPI;
  EXPECT_EQ(HwxGenericWriteSharedFlashImage(handle_, image.data(), kFlashBytes, nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
  // Covers all the calls above: none of them got as far as a module update or the CRC fix.
  EXPECT_TRUE(family.updated.empty());
  EXPECT_EQ(family.crcWords, 0u) << "the image is left alone";
}

TEST_F(EngineTest, SharedImageStopsAtTheFirstFailedModule) {
  // The bank comes after the option ROM in the write order. It is supported here so that its
  // absence from the updated list shows that the write stopped.
  family.modules = {HWX_FLASH_MODULE_MNG, HWX_FLASH_MODULE_OPTION_ROM, HWX_FLASH_MODULE_BANK_A};
  family.failingUpdates = {HWX_FLASH_MODULE_OPTION_ROM};
  std::vector<UINT8> image = Pattern(kFlashBytes);
  EXPECT_EQ(HwxGenericWriteSharedFlashImage(handle_, image.data(), kFlashBytes, Progress),
            kFamilyFailure);
  EXPECT_EQ(family.updated,
            (std::vector<HWX_FLASH_MODULES>{HWX_FLASH_MODULE_MNG, HWX_FLASH_MODULE_OPTION_ROM}));
  // The progress reaches 100 although the write failed, so a caller has to judge the result by the
  // status and not by the percentage.
  EXPECT_EQ(progress.back(), 100u);
}

// ---------------------------------------------------------------------------
// NVM and module verification.

TEST_F(EngineTest, NvmVerificationNeverChecksModulesZeroAndSixteen) {
  // All five are supported, yet the shadow RAM and the PHY configuration are missing from the
  // expected reads. That shows them being passed over by number and not for lack of support.
  family.modules = {HWX_FLASH_MODULE_SHADOW_RAM, HWX_FLASH_MODULE_PCIE_ANALOG, HWX_FLASH_MODULE_MNG,
                    HWX_FLASH_MODULE_PHY_CONFIG, HWX_FLASH_MODULE_BANK_A};
  std::vector<UINT8> image = family.flash;
  HWX_FLASH_MODULES failModule = HWX_FLASH_MODULE_INVALID;
  UINT32 failOffset = 0;
  EXPECT_EQ(
      HwxGenericVerifyNvm(handle_, image.data(), kFlashBytes, &failModule, &failOffset, Progress),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(family.read,
            (std::vector<HWX_FLASH_MODULES>{HWX_FLASH_MODULE_PCIE_ANALOG, HWX_FLASH_MODULE_MNG,
                                            HWX_FLASH_MODULE_BANK_A}));
  // Three modules are left to check, and whole-number division gives 100 / 3 = 33, 200 / 3 = 66
  // and 300 / 3 = 100.
  EXPECT_EQ(progress, (std::vector<UINT32>{33, 66, 100}));

  // Without this the modules of the first run would still be listed, and back() could name one of
  // them.
  family.read.clear();
  // One flipped bit is enough. The offset reported for it counts from the start of the module,
  // 0x12, and not from the start of the image.
  image[ModuleOffset(HWX_FLASH_MODULE_MNG) + 0x12] ^= 0x01;
  EXPECT_EQ(
      HwxGenericVerifyNvm(handle_, image.data(), kFlashBytes, &failModule, &failOffset, nullptr),
      HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(failModule, HWX_FLASH_MODULE_MNG);
  EXPECT_EQ(failOffset, 0x12u);
  EXPECT_EQ(family.read.back(), HWX_FLASH_MODULE_MNG) << "the verification ends there";
}

struct ModuleCase {
  const char* name;
  // A plain function pointer, which a lambda without captures converts to. It can reach the test's
  // state because family is global.
  void (*arrange)();
  HWX_STATUS status;
  bool read;  // whether the module was read from flash
};

class ModuleVerifyTest : public EngineTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleVerifyTest, ModuleVerification) {
  const ModuleCase& c = GetParam();
  family.modules = {HWX_FLASH_MODULE_MNG};
  std::vector<UINT8> image = family.flash;
  // Has to run after the image was copied from the flash. The Differs case changes the flash, and
  // a copy taken later would contain the same change and compare equal.
  c.arrange();
  UINT32 failOffset = 0;
  const HWX_STATUS status = _HwxGenericVerifyNvmModule(handle_, image.data(), kFlashBytes,
                                                       HWX_FLASH_MODULE_MNG, &failOffset, Progress);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(!family.read.empty(), c.read);
  if (status == HWX_STATUS_SUCCESS) {
    // The exact percentages are left open here: a successful run must report at least one and
    // never go backwards.
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

// The three cases with read false must be settled before the flash is touched. SizesDiffer sets
// 0x80 against the image's 0x100. Differs changes byte 0xFF, the last one of the module, so a
// comparison that stops one byte early would miss it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleVerifyTest,
    ::testing::Values(
        ModuleCase{"Equal", [] {}, HWX_STATUS_SUCCESS, true},
        ModuleCase{"NotSupported", [] { family.modules.clear(); },
                   HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE, false},
        ModuleCase{"EmptyInImage", [] { family.emptyInImage = {HWX_FLASH_MODULE_MNG}; },
                   HWX_STATUS_FLASH_REGION_EMPTY, false},
        ModuleCase{"SizesDiffer", [] { family.flashSizes[HWX_FLASH_MODULE_MNG] = 0x80; },
                   HWX_STATUS_EEPROM_SIZE_INCORRECT, false},
        ModuleCase{"Differs",
                   [] { family.flash[ModuleOffset(HWX_FLASH_MODULE_MNG) + 0xFF] ^= 0x80; },
                   HWX_STATUS_FLASH_IMAGE_BAD, true}),
    casenames::ByName());

TEST_F(EngineTest, ModuleVerificationNamesTheOffsetAndRefusesMissingArguments) {
  family.modules = {HWX_FLASH_MODULE_MNG};
  std::vector<UINT8> image = family.flash;
  image[ModuleOffset(HWX_FLASH_MODULE_MNG) + 0x42] ^= 0x10;
  UINT32 failOffset = 0;
  EXPECT_EQ(_HwxGenericVerifyNvmModule(handle_, image.data(), kFlashBytes, HWX_FLASH_MODULE_MNG,
                                       &failOffset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(failOffset, 0x42u);
  // The image still differs at 0x42, so HWX_STATUS_INVALID_PARAMETER shows that a zero size, and
  // below it a missing offset pointer, is refused before any difference is reported.
  EXPECT_EQ(_HwxGenericVerifyNvmModule(handle_, image.data(), 0, HWX_FLASH_MODULE_MNG, &failOffset,
                                       nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGenericVerifyNvmModule(handle_, image.data(), kFlashBytes, HWX_FLASH_MODULE_MNG,
                                       nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  // The device API's verification falls back on it without the family's.
  EXPECT_EQ(HwxVerifyNvmModule(handle_, image.data(), kFlashBytes, HWX_FLASH_MODULE_MNG,
                               &failOffset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
}

// ---------------------------------------------------------------------------
// Flash verification: the compared range, from the family's start offset
// plus the caller's to the end of the image.

struct RangeCase {
  const char* name;
  UINT32 familyStart;
  UINT32 startingOffset;
  // Counts from the start of the image and not from the start of the range. For a case that fails
  // it is also the offset the verification must report.
  UINT32 changed;  // the image byte that differs from the flash
  HWX_STATUS status;
};

class VerifyRangeTest : public EngineTest, public ::testing::WithParamInterface<RangeCase> {};

// Much smaller than the 1 MB flash, so the range has to end with the image and not with the part.
constexpr UINT32 kImage = 0x8000;

TEST_P(VerifyRangeTest, TheComparedRangeRunsToTheEndOfTheImage) {
  const RangeCase& c = GetParam();
  family.startOffset = c.familyStart;
  std::vector<UINT8> image(family.flash.begin(), family.flash.begin() + kImage);
  image[c.changed] ^= 0x01;
  // Lies outside any image used here, so a failing case cannot pass on the initial value.
  UINT32 failOffset = 0xFFFFFFFF;
  EXPECT_EQ(_HwxVerifyFlash(handle_, c.startingOffset, image.data(), kImage, &failOffset, Progress),
            c.status);
  if (c.status != HWX_STATUS_SUCCESS) {
    EXPECT_EQ(failOffset, c.changed);
  } else {
    EXPECT_EQ(progress.back(), 100u);
  }
  // The two starts add up: 0x2000 and 0x100 make 0x2100. The first recorded read must be there
  // even in the cases that succeed.
  const UINT32 first = c.familyStart + c.startingOffset;
  EXPECT_EQ(family.flashReads.front(), first) << "nothing before the start is read";
}

// 0x1FFF and 0x2000 lie on either side of the family's start, so the first is ignored and the
// second found. LastBytesWithAStartOffset compares 0x2100 up to 0x8000 and changes 0x7F80. If the
// caller's 0x100 were taken off the length twice, the range would end at 0x7F00 and miss it.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyRangeTest,
    ::testing::Values(RangeCase{"WholeImage", 0, 0, kImage - 1, HWX_STATUS_FLASH_IMAGE_BAD},
                      RangeCase{"BeforeTheFamilysStart", 0x2000, 0, 0x1FFF, HWX_STATUS_SUCCESS},
                      RangeCase{"AtTheFamilysStart", 0x2000, 0, 0x2000, HWX_STATUS_FLASH_IMAGE_BAD},
                      RangeCase{"LastBytesWithAStartOffset", 0x2000, 0x100, kImage - 0x80,
                                HWX_STATUS_FLASH_IMAGE_BAD},
                      RangeCase{"BeforeTheCallersStart", 0, 0x100, 0xFF, HWX_STATUS_SUCCESS}),
    casenames::ByName());

TEST_F(EngineTest, VerificationRefusesAnImageLargerThanThePartBeforeAnyRead) {
  // The zero bytes differ from the flash almost everywhere, but the size must be refused before
  // that can matter.
  std::vector<UINT8> image(kFlashBytes + 1);
  UINT32 failOffset = 0;
  EXPECT_EQ(_HwxVerifyFlash(handle_, 0, image.data(), kFlashBytes + 1, &failOffset, nullptr),
            HWX_STATUS_FLASH_TOO_SMALL);
  EXPECT_TRUE(family.flashReads.empty());
}

TEST_F(EngineTest, AFailedReadIsAReadFailureAtItsOffset) {
  // The image equals the flash, so this read is the one thing that can go wrong. The family's own
  // kFamilyFailure is not passed on; the caller gets HWX_STATUS_FLASH_READ_FAILED.
  family.failingReads = {0x123};
  std::vector<UINT8> image(family.flash.begin(), family.flash.begin() + kImage);
  UINT32 failOffset = 0;
  EXPECT_EQ(_HwxVerifyFlash(handle_, 0, image.data(), kImage, &failOffset, nullptr),
            HWX_STATUS_FLASH_READ_FAILED);
  EXPECT_EQ(failOffset, 0x123u);
}

TEST_F(EngineTest, TheRegionErasePlaceholderTimesOut) {
  EXPECT_EQ(_HwxGenericEraseFlashRegion(handle_, 0, 0x1000), HWX_STATUS_TIMEOUT);
}

}  // namespace
