// Module 3's flash detection, mapping and register-level flash access on the
// simulated card, through the real module's adapter initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "flashtest.h"
#include "hwx/hwx.h"
#include "hwxflash.h"
#include "module3/merx_flash.h"

namespace {

using namespace merxflash;

// ---------------------------------------------------------------------------
// Initialisation and release.

TEST_F(MerxFlashTest, InitialisationIdentifiesAndMapsTheFlashAndReleaseUnmapsIt) {
  hwxsim::T312Config config;
  config.flashImage.resize(0x300);
  std::iota(config.flashImage.begin(), config.flashImage.end(), uint8_t{0});
  Build(config);
  Open();

  // The card's default part: JEDEC C2 20 14, the "MX 25L Family" row, 1 MB.
  EXPECT_EQ(info().FlashId, 0xC220);
  EXPECT_TRUE(info().SerialFlash);
  EXPECT_EQ(info().ActualFlashSize, 0x100000u);
  EXPECT_EQ(info().FlashChipInfo.FlashSize, 0x100000u);
  EXPECT_EQ(info().UsableFlashSize, 0x100000u);
  ASSERT_NE(info().MappedFlashAddress, nullptr);
  EXPECT_EQ(WindowBytes(0, 0x300), config.flashImage);
  EXPECT_EQ(WindowBytes(0xFFFFC, 4), std::vector<uint8_t>(4, 0xFF));
  // The controller's engine got the part's chip and large-sector erase.
  EXPECT_EQ(model_->registers(0).Peek(kFlop), 0xC7D8u);
  // The lines are given back and the part is as protected as it came up.
  EXPECT_EQ(Fla() & kFlaRequest, 0u);
  EXPECT_EQ(flash().status() & kProtection, kProtection);
  EXPECT_TRUE(Log("flash-program").empty());
  EXPECT_TRUE(Log("flash-erase").empty());

  void* mapped = nullptr;
  HWX_PHYSICAL_ADDRESS physical = 0;
  ASSERT_EQ(_HwxMerxGetFlashAddress(handle_, &mapped, &physical), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mapped, info().MappedFlashAddress);
  EXPECT_EQ(physical, handle_->HardwarePhysicalAddress + kRegisterWindow);

  ASSERT_NE(HwxGetPhysicalMemoryAddress(mapped), 0u);
  ASSERT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  handle_ = nullptr;
  EXPECT_EQ(HwxGetPhysicalMemoryAddress(mapped), 0u);
}

// JEDEC bytes -> chip row and size, as the device API's queries answer them.
struct JedecCase {
  std::vector<uint8_t> jedec;
  uint32_t partBytes;
  uint32_t window;  // 0: the part's size
  UINT16 id;
  UINT32 actualSize;
  UINT32 usableSize;
};

class MerxFlashJedecTest : public MerxFlashTest, public testing::WithParamInterface<JedecCase> {};

TEST_P(MerxFlashJedecTest, JedecBytesGiveTheChipRowAndSize) {
  const JedecCase& c = GetParam();
  hwxsim::T312Config config;
  config.flash = PartWithJedec(c.partBytes, c.jedec);
  config.flashWindow = c.window;
  Build(config);
  Open();

  UINT16 id = 0;
  EXPECT_EQ(HwxGetFlashChipId(handle_, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, c.id);
  HWX_FLASH_INFORMATION copy{};
  EXPECT_EQ(HwxGetFlashInfoStructure(handle_, &copy), HWX_STATUS_SUCCESS);
  EXPECT_EQ(copy.ActualFlashSize, c.actualSize);
  EXPECT_EQ(copy.UsableFlashSize, c.usableSize);
  EXPECT_EQ(copy.FlashChipInfo.FlashId, c.id);
  UINT32 size = 0;
  EXPECT_EQ(_HwxMerxGetFlashSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, c.usableSize);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, MerxFlashJedecTest,
    testing::Values(
        JedecCase{{0x20, 0x20, 0x11}, 0x20000, 0, 0x20FD, 0x20000, 0x20000},  // refined by capacity
        // A family row of size 0: 1 << capacity, more than the window shows.
        JedecCase{{0x20, 0x20, 0x18}, 0x1000000, 0, 0x2020, 0x1000000, 0x200000},
        JedecCase{{0xEF, 0x40, 0x15}, 0x200000, 0x80000, 0xEF40, 0x200000, 0x80000},
        JedecCase{{0x1F, 0x66, 0x02}, 0x40000, 0, 0x1F66, 0x40000, 0x40000}),  // 128 KB units
    [](const auto& info) { return casenames::Hex("Jedec", info.param.jedec); });

TEST_F(MerxFlashTest, AnUnknownPartIsNamedGenericAndNotMapped) {
  hwxsim::T312Config config;
  config.flash = PartWithJedec(0x100000, {0x12, 0x34, 0x14});
  Build(config);
  Open();

  EXPECT_EQ(info().FlashId, HWX_GENERIC_FLASH_ID);
  EXPECT_EQ(info().ActualFlashSize, 0u);
  EXPECT_EQ(info().UsableFlashSize, 0u);
  EXPECT_EQ(info().MappedFlashAddress, nullptr);
  EXPECT_EQ(_HwxMerxMapAndIdFlash(handle_), HWX_STATUS_NO_FLASH);
  UINT16 id = 0;
  EXPECT_EQ(HwxGetFlashChipId(handle_, &id), HWX_STATUS_SUCCESS);  // the generic row names it
  EXPECT_EQ(id, HWX_GENERIC_FLASH_ID);
  void* mapped = nullptr;
  EXPECT_EQ(_HwxMerxGetFlashAddress(handle_, &mapped, nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(flash().status() & kProtection, kProtection);
}

// The window that BAR control gives: 64 KB << bits 8-10, less the register
// window's 128 KB when bit 13 is clear and the size is larger. None of bits
// 0x2700: no window, and every query reports no flash; so does every query
// without the flash init flag.
struct WindowCase {
  uint32_t barControl;
  UINT32 flags;
  UINT32 usable;  // 0: no flash
  UINT16 id;      // of a query when there is no flash
};

class MerxFlashWindowTest : public MerxFlashTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(MerxFlashWindowTest, BarControlAndFlagsGiveTheWindow) {
  const WindowCase& c = GetParam();
  Build();
  model_->registers(0).Poke(kBarControl, c.barControl);
  Open(c.flags);
  EXPECT_EQ(info().UsableFlashSize, c.usable);
  UINT16 id = 1;
  UINT32 size = 1;
  void* mapped = nullptr;
  if (c.usable != 0) {
    EXPECT_EQ(info().ActualFlashSize, 0x100000u);
    EXPECT_EQ(_HwxMerxGetFlashSize(handle_, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, c.usable);
    return;
  }
  EXPECT_EQ(HwxGetFlashChipId(handle_, &id), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(id, c.id);
  EXPECT_EQ(_HwxMerxGetFlashSize(handle_, &size), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(_HwxMerxGetFlashAddress(handle_, &mapped, nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(mapped, nullptr);
  EXPECT_EQ(info().MappedFlashAddress, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Windows, MerxFlashWindowTest,
                         testing::Values(WindowCase{0x0200, kInitFlags, 0x20000, 0},
                                         WindowCase{0x2200, kInitFlags, 0x40000, 0},
                                         WindowCase{0x2000, kInitFlags, 0x10000, 0},
                                         WindowCase{0x0100, kInitFlags, 0x20000, 0},
                                         WindowCase{0x1800, kInitFlags, 0, 0},
                                         WindowCase{0x2400, kEepromOnly, 0, 0xFFFF}),
                         [](const auto& info) {
                           return casenames::Hex("BarControl", info.param.barControl) +
                                  (info.param.flags == kEepromOnly ? "EepromOnly" : "");
                         });

TEST_F(MerxFlashTest, FlopIsWrittenOnlyWhenItDiffers) {
  Build();
  model_->registers(0).Poke(kFlop, 0xC7D8);
  machine_.log().Unmute("mmio-write");
  Open();
  const auto flopWrites = machine_.log().Filter([](const hwxsim::Operation& op) {
    return op.kind == hwxsim::OperationKind("mmio-write") && op.address == kFlop;
  });
  EXPECT_TRUE(flopWrites.empty());
}

// The flash size the NVM settings give: 64 KB << bits 8-10 of the word at
// (word 6) + 7, less 128 KB when its bit 13 is clear and the size is larger;
// 64 KB while the NVM's checksum is not valid.
struct NvmSizeCase {
  uint16_t sizeWord;
  bool validChecksum;
  UINT32 size;
};

class MerxFlashNvmSizeTest : public MerxFlashTest,
                             public testing::WithParamInterface<NvmSizeCase> {};

TEST_P(MerxFlashNvmSizeTest, TheNvmGivesTheFlashSize) {
  constexpr uint16_t kSection = 0x50;
  const NvmSizeCase& c = GetParam();
  hwxsim::T312Config config;
  config.nvm.assign(kSection + 8, 0);
  config.nvm[6] = kSection;
  config.nvm[kSection + 7] = c.sizeWord;
  config.nvm = hwxsim::T312InitialNvm(config);
  config.nvm[kChecksumWord] = hwxsim::T312NvmChecksum(config.nvm) + (c.validChecksum ? 0 : 1);
  Build(config);
  Open();
  EXPECT_EQ(HwxGetEepromFlashSize(handle_), c.size);
}

INSTANTIATE_TEST_SUITE_P(Words, MerxFlashNvmSizeTest,
                         testing::Values(NvmSizeCase{0x2300, true, 0x80000},
                                         NvmSizeCase{0x0200, true, 0x20000},
                                         NvmSizeCase{0x0100, true, 0x20000},
                                         NvmSizeCase{0x2300, false, 0x10000}),
                         [](const auto& info) {
                           return casenames::Hex("SizeWord", info.param.sizeWord) +
                                  (info.param.validChecksum ? "" : "BadChecksum");
                         });

// ---------------------------------------------------------------------------
// Register-level erase and program.

class MerxFlashWriteTest : public MerxFlashTest {
 protected:
  // A part full of a pattern, so that a program onto unerased bytes shows.
  void SetUp() override {
    hwxsim::T312Config config;
    config.flashImage.resize(0x100000);
    for (size_t i = 0; i < config.flashImage.size(); ++i)
      config.flashImage[i] = static_cast<uint8_t>(i * 7 + 3);
    before_ = config.flashImage;
    Build(config);
    Open();
  }

  HWX_STATUS EraseRegion(UINT32 offset, UINT32 size) {
    return handle_->NdiFunctions.HwxFuncEraseFlashRegion(handle_, offset, size);
  }

  std::vector<uint8_t> before_;
};

TEST_F(MerxFlashWriteTest, EraseAndProgramRoundTripsOverPageAndSectorBoundaries) {
  struct Case {
    UINT32 start;
    UINT32 length;
  };
  const Case cases[] = {
      {0x0FF0, 0x30},    // across a page and a sector boundary
      {0x1F80, 0x1100},  // many pages, into a third sector
      {0x10000, 0x100},  // one whole page at a large-sector boundary
      {0xFFF00, 0x100},  // the part's last page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << std::hex << c.start);
    std::vector<uint8_t> image(c.length);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(c.start + i * 13);
    machine_.log().Clear();

    ASSERT_EQ(EraseRegion(c.start, c.length), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxAtmelSerialFlashWriteImage(handle_, image.data(), c.length, c.start, nullptr),
              HWX_STATUS_SUCCESS);

    EXPECT_EQ(WindowBytes(c.start, c.length), image);
    std::vector<uint8_t> serial(c.length);
    ASSERT_EQ(
        HwxSerialReadFlashImageFromOffset(handle_, c.length, serial.data(), c.start, nullptr, 0),
        HWX_STATUS_SUCCESS);
    EXPECT_EQ(serial, image);
    // Bytes of the erased sectors outside the image read erased; the rest of
    // the part is untouched.
    const UINT32 first = c.start & ~0xFFFu;
    const UINT32 end = (c.start + c.length + 0xFFF) & ~0xFFFu;
    const auto bytes = flash().bytes();
    for (UINT32 a = 0; a < bytes.size(); ++a) {
      if (a >= c.start && a < c.start + c.length) continue;
      const uint8_t expected = a >= first && a < end ? 0xFF : before_[a];
      if (bytes[a] != expected) {
        ADD_FAILURE() << "byte " << std::hex << a;
        break;
      }
    }
    // Every program landed on erased bytes and stuck.
    const auto programs = Log("flash-program");
    EXPECT_FALSE(programs.empty());
    for (const hwxsim::Operation& program : programs) {
      EXPECT_EQ(program.value, 0u) << "unerased bytes at " << std::hex << program.address;
      EXPECT_FALSE(program.failed);
    }
    EXPECT_EQ(Log("flash-erase").size(), (end - first) / 0x1000);
    // Protection is back as it was found, the lines given back.
    EXPECT_EQ(flash().status() & kProtection, kProtection);
    EXPECT_EQ(Fla() & kFlaRequest, 0u);
    std::copy(bytes.begin(), bytes.end(), before_.begin());
  }
}

TEST_F(MerxFlashWriteTest, ChipEraseLeavesThePartErasedAndProtected) {
  ASSERT_EQ(HwxEraseFlashImage(handle_), HWX_STATUS_SUCCESS);
  const auto bytes = flash().bytes();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(flash().status() & kProtection, kProtection);
}

// A grant that never comes: the operations time out and the part is not
// touched.
TEST_F(MerxFlashWriteTest, AGrantThatNeverComesTimesOut) {
  model_->flashLines().faults().stopGrants = true;
  machine_.log().Clear();
  EXPECT_EQ(EraseRegion(0, 0x1000), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxEraseFlashImage(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(handle_->NdiFunctions.HwxFuncWriteFlashStatusRegister(handle_, TRUE),
            HWX_STATUS_TIMEOUT);
  EXPECT_TRUE(Log("flash-erase").empty());
  EXPECT_TRUE(std::equal(before_.begin(), before_.end(), flash().bytes().begin()));
  EXPECT_EQ(flash().status() & kProtection, kProtection);
  EXPECT_EQ(Fla() & kFlaRequest, 0u);
}

TEST_F(MerxFlashTest, AGrantThatNeverComesLeavesTheFlashUnidentified) {
  Build();
  model_->flashLines().faults().stopGrants = true;
  Open();
  EXPECT_EQ(info().MappedFlashAddress, nullptr);
  EXPECT_EQ(_HwxMerxMapAndIdFlash(handle_), HWX_STATUS_TIMEOUT);
  UINT16 id = 1;
  EXPECT_EQ(HwxGetFlashChipId(handle_, &id), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(Fla() & kFlaRequest, 0u);

  // Once the lines are granted again, a query identifies and maps the part.
  model_->flashLines().faults().stopGrants = false;
  EXPECT_EQ(HwxGetFlashChipId(handle_, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0xC220);
  EXPECT_NE(info().MappedFlashAddress, nullptr);
}

// Write enable lets writes into the window program the part.
TEST_F(MerxFlashTest, WriteEnableLetsTheWindowProgramThePart) {
  hwxsim::T312Config config;
  config.flash->status = 0;  // not protected
  Build(config);
  Open();
  auto* window = static_cast<volatile UINT8*>(info().MappedFlashAddress);
  ASSERT_NE(window, nullptr);

  ASSERT_EQ(handle_->NdiFunctions.HwxFuncFlashWriteEnable(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->registers(0).Peek(kEec) & kEecFlashWriteField, kEecFlashWritesEnabled);
  HwxWriteRegister32(window + 0x100, 0x12345678);
  EXPECT_EQ(WindowBytes(0x100, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));

  ASSERT_EQ(handle_->NdiFunctions.HwxFuncFlashWriteDisable(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->registers(0).Peek(kEec) & kEecFlashWriteField, kEecFlashWritesDisabled);
  HwxWriteRegister32(window + 0x200, 0);
  EXPECT_EQ(WindowBytes(0x200, 4), std::vector<uint8_t>(4, 0xFF));
}

}  // namespace
