// Writing the T126's flash on the simulated card: module updates merged
// into the flash, the protected image write (the firmware staged in the free
// area, authenticated and adopted, the free area moved) with its relocation
// rules and failures, the shared image write, the plain image write and the
// whole-flash erase.
#include <cstdint>
#include <iterator>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module0/tavi_t126_flash.h"
#include "tavit126test.h"

namespace tavit126update {
namespace {

using namespace tavit126test;

using hwxsim::TaviFlash;
using t126image::Image;
using t126image::Layout;
using t126image::Pointer;

// Each test builds a device image from a Layout, puts it on a simulated card, calls a write
// routine and compares its status, the words read through NvmWord and the raw bytes from
// FlashBytes. Tests with several cases add one card per case on buses from 3 up, so bus 3 + i,
// model(i) and card index i name the same card. Where nothing may be written, the log is cleared
// first and its program and erase entries are counted afterwards.
constexpr uint32_t kSmallFlash = 0x40000;   // no option ROM
constexpr uint32_t kLargeFlash = 0x200000;  // with one
// The simulated clock counts nanoseconds. The type is 64 bits wide because 5200 of these make
// 5,200,000,000, more than 32 bits hold.
constexpr uint64_t kMillisecond = 1000000;
constexpr HWX_FLASH_MODULES kOptionRom = HWX_FLASH_MODULE_OPTION_ROM;

// A global, because the progress callback gets the percentage and no context pointer. Calls append
// to it, so a test that compares the whole list must have recorded just one write.
std::vector<UINT32> gProgress;
void Record(UINT32 percent) { gProgress.push_back(percent); }

class TaviT126UpdateTest : public TaviT126Test {
 protected:
  void SetUp() override {
    TaviT126Test::SetUp();
    gProgress.clear();
  }
  std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, uint32_t from, uint32_t count) {
    return {bytes.begin() + from, bytes.begin() + from + count};
  }
  size_t FlashWrites() {
    return machine_.log().Select("flash-program").size() +
           machine_.log().Select("flash-erase").size();
  }
};

TEST_F(TaviT126UpdateTest, AModuleUpdateAtAnOffsetKeepsTheRestOfTheModule) {
  const std::vector<uint8_t> device = Image({.firmware = 0x6000, .freeArea = 0x7000});
  const HWX_ADAPTER_HANDLE handle = Open(kT126, T126Card(kLargeFlash, device));
  std::vector<UINT8> bytes(16, 0x5A);
  ASSERT_EQ(_HwxT126UpdateFlashModule(handle, kOptionRom, 8, bytes.data(), 16),
            HWX_STATUS_SUCCESS);
  // The module runs from 0x2000 to the firmware at 0x6000. Starting from the device's old bytes
  // catches an update that erases the module without restoring it; only flash 0x2008 to 0x2017 may
  // change.
  std::vector<uint8_t> expected = Slice(device, 0x2000, 0x4000);
  std::fill_n(expected.begin() + 8, 16, 0x5A);
  EXPECT_EQ(FlashBytes(0x2000, 0x4000), expected);

  machine_.log().Clear();
  // 0x100 lies inside the 0x4000-byte module, yet it is refused because it is compared with the 16
  // bytes to write; the offset 8 above passed that comparison.
  EXPECT_EQ(_HwxT126UpdateFlashModule(handle, kOptionRom, 0x100, bytes.data(), 16), 1u)
      << "an offset not below the byte count";
  EXPECT_EQ(FlashWrites(), 0u);
  EXPECT_EQ(_HwxT126UpdateFlashModule(handle, HWX_FLASH_MODULE_PCIE_ANALOG, 0, bytes.data(), 16),
            1u);
}

// The firmware of the image goes to N (the start of its firmware and free
// area) unless the running firmware D lies in the way; then behind both,
// if the flash holds it (and the bytes its mDNS word asks for).
TEST_F(TaviT126UpdateTest, TheProtectedWriteStagesAuthenticatesAndMovesTheFreeArea) {
  // The last two fields are read only for rows that succeed, hence the zeros in the failing row.
  struct Case {
    const char* name;
    Layout device;
    uint16_t mdns;
    HWX_STATUS status;
    uint32_t target;     // the new firmware's place
    uint32_t freeArea;   // the free area's afterwards
  };
  // The image gives N = 0x4000 and S = 0x10000, so N + S is 0x14000. D = 0x20000 lies behind that,
  // and the firmware goes to N with the free area after it at 0x14000. D = 0x5000 is in the way:
  // the target becomes D plus the device's free area, 0x5000 + 0x10 units of 4096 bytes = 0x15000,
  // or 0x25000 with 0x20 units. In the last row the firmware would end at 0x35000, and 0xF000 mDNS
  // bytes more reach 0x44000, past the 0x40000 of flash.
  const Case cases[] = {
      {"D = N + 4096", {.firmware = 0x5000, .freeArea = 0x4000, .freeAreaUnits = 0x10}, 0xFFFF,
       HWX_STATUS_SUCCESS, 0x15000, 0x4000},
      {"D >= N + S", {.firmware = 0x20000, .freeArea = 0x4000, .freeAreaUnits = 0x10}, 0x0100,
       HWX_STATUS_SUCCESS, 0x4000, 0x14000},
      {"relocated, no mDNS size", {.firmware = 0x5000, .freeArea = 0x4000, .freeAreaUnits = 0x20},
       0xFFFF, HWX_STATUS_SUCCESS, 0x25000, 0x4000},
      {"relocated, the mDNS bytes do not fit",
       {.firmware = 0x5000, .freeArea = 0x4000, .freeAreaUnits = 0x20}, 0xF000,
       HWX_STATUS_FLASH_TOO_SMALL, 0, 0},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i)
    AddCard(kT126, 3 + i, T126Card(kSmallFlash, Image(cases[i].device), true, true));
  StartDriverless();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = OpenPort(3 + i, kToolFlags, 0);
    std::vector<uint8_t> image = Image(
        {.firmware = 0x4000, .freeArea = 0x14000, .freeAreaUnits = 0x10, .mdns = c.mdns,
         .seed = 9, .mac = {0x02, 0, 0, 0, 0, 1}});
    // The firmware pointer, the free area pointer and the free area's size in units, read before
    // the write so that a refused image can be shown to have left them alone.
    const UINT16 before[] = {NvmWord(handle, 0x10), NvmWord(handle, 0x40), NvmWord(handle, 0x41)};
    ASSERT_EQ(_HwxT126WriteProtectedFlashImageEx(handle, image.data(),
                                                 static_cast<UINT32>(image.size()), 0, Record),
              c.status);
    if (c.status != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(NvmWord(handle, 0x10), before[0]);
      EXPECT_EQ(NvmWord(handle, 0x40), before[1]);
      EXPECT_EQ(NvmWord(handle, 0x41), before[2]);
      continue;
    }
    EXPECT_EQ(NvmWord(handle, 0x10), Pointer(c.target)) << "the firmware adopted";
    EXPECT_EQ(NvmWord(handle, 0x40), Pointer(c.freeArea));
    // The size comes from the image, not the device: the row whose card starts with 0x20 units
    // ends with 0x10 too.
    EXPECT_EQ(NvmWord(handle, 0x41), 0x10);
    EXPECT_EQ(NvmWord(handle, 0x00), 0x1B00) << "the port's MAC address kept";
    EXPECT_EQ(FlashBytes(c.target, 0x10000, i), Slice(image, 0x4000, 0x10000));
  }
}

TEST_F(TaviT126UpdateTest, FirmwareUpdateFailuresLeaveTheFreeAreaWhereItWas) {
  // The ways the simulated flash can fail an update. The first two act once the image is staged;
  // the last two stop the write before it programs anything.
  enum class Knob { kRefuse, kNever, kUnfinished, kDumpFailed };
  struct Case {
    const char* name;
    Knob knob;
    HWX_STATUS status;
    bool staged;  // the image reached the free area
  };
  const Case cases[] = {
      {"refused", Knob::kRefuse, HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED, true},
      {"never authenticated", Knob::kNever, HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT, true},
      {"previous update unfinished", Knob::kUnfinished,
       HWX_STATUS_FIRMWARE_AUTHENTICATION_FAILED, false},
      {"last dump failed", Knob::kDumpFailed, HWX_STATUS_IMAGE_UPDATE_IN_PROGRESS, false},
  };
  // The firmware at 0x20000 is clear of the new one, so nothing is relocated. A success would move
  // the free area from 0x4000 to 0x14000, which is why the pointer checked below tells failure
  // from success.
  const Layout device{.firmware = 0x20000, .freeArea = 0x4000, .freeAreaUnits = 0x10};
  for (UINT32 i = 0; i < std::size(cases); ++i)
    AddCard(kT126, 3 + i, T126Card(kSmallFlash, Image(device), true, true));
  StartDriverless();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = OpenPort(3 + i, kToolFlags, 0);
    TaviFlash& flash = model(i).flash();
    switch (c.knob) {
      case Knob::kRefuse:
        flash.Authenticate(TaviFlash::Authentication::kRefuse);
        break;
      case Knob::kNever:
        flash.Authenticate(TaviFlash::Authentication::kNever);
        break;
      case Knob::kUnfinished:
        flash.LeaveUpdateUnfinished();
        break;
      case Knob::kDumpFailed:
        flash.FailLastDump(true);
        break;
    }
    std::vector<uint8_t> image =
        Image({.firmware = 0x4000, .freeArea = 0x14000, .freeAreaUnits = 0x10, .seed = 9});
    machine_.log().Clear();
    const uint64_t start = machine_.clock().Now();
    EXPECT_EQ(_HwxT126WriteProtectedFlashImageEx(handle, image.data(),
                                                 static_cast<UINT32>(image.size()), 0, nullptr),
              c.status);
    EXPECT_EQ(NvmWord(handle, 0x40), Pointer(0x4000)) << "the free area put back";
    EXPECT_EQ(NvmWord(handle, 0x10), Pointer(0x20000));
    EXPECT_EQ(machine_.log().Select("flash-program").empty(), !c.staged);
    // The lower bound shows that authentication got its full 5.2 simulated seconds; the upper one,
    // less than twice that, rules out a second full wait.
    if (c.knob == Knob::kNever) {
      const uint64_t waited = machine_.clock().Now() - start;
      EXPECT_GE(waited, 5200 * kMillisecond);
      EXPECT_LT(waited, 6000 * kMillisecond);
    }
  }
}

TEST_F(TaviT126UpdateTest, TheSharedWriteAlsoWritesTheShadowRamPart) {
  // The new firmware runs from 0x6000 to 0xA000, well before the running one at 0x20000, and needs
  // no relocation.
  const Layout device{.firmware = 0x20000, .freeArea = 0x6000, .freeAreaUnits = 4};
  const HWX_ADAPTER_HANDLE handle = Open(kT126, T126Card(kLargeFlash, Image(device), true, true));
  const std::vector<uint8_t> image =
      Image({.firmware = 0x6000, .freeArea = 0xA000, .freeAreaUnits = 4, .seed = 9,
             .mac = {0x02, 0, 0, 0, 0, 1}});
  // The routine takes a writable buffer, so it gets a copy and the checks below compare with an
  // image it can't have changed.
  std::vector<uint8_t> write = image;
  ASSERT_EQ(HwxWriteSharedFlashImageEx(handle, write.data(), static_cast<UINT32>(write.size()), 0,
                                       Record),
            HWX_STATUS_SUCCESS);
  // An ASSERT, because with fewer than four values begin() + 4 would run past the end. Later
  // reports are left open.
  ASSERT_GE(gProgress.size(), 4u);
  EXPECT_EQ(std::vector<UINT32>(gProgress.begin(), gProgress.begin() + 4),
            (std::vector<UINT32>{0, 30, 70, 100}));
  EXPECT_EQ(FlashBytes(0x2000, 0x4000), Slice(image, 0x2000, 0x4000)) << "the option ROM";
  EXPECT_EQ(FlashBytes(0x6000, 0x4000), Slice(image, 0x6000, 0x4000)) << "the firmware";
  EXPECT_EQ(NvmWord(handle, 0x10), Pointer(0x6000));
  EXPECT_EQ(NvmWord(handle, 0x40), Pointer(0xA000));
  EXPECT_EQ(NvmWord(handle, 0x41), 4);
  EXPECT_EQ(NvmWord(handle, 0x20), t126image::Word(image, 0, 0x20)) << "the shadow-RAM part";
  EXPECT_EQ(NvmWord(handle, 0x00), 0x1B00) << "the MAC address kept without flag 2";
}

TEST_F(TaviT126UpdateTest, ImagesWithoutAnOptionRomOrAFirmware) {
  const Layout device{.firmware = 0x20000, .freeArea = 0x6000, .freeAreaUnits = 4};
  const HWX_ADAPTER_HANDLE handle = Open(kT126, T126Card(kLargeFlash, Image(device), true, true));
  // The firmware at 8 KB leaves no room for an option ROM: a warning, 30 %,
  // and the firmware goes on.
  std::vector<uint8_t> noRom =
      Image({.firmware = 0x2000, .freeArea = 0x6000, .freeAreaUnits = 4, .seed = 9});
  // The image's N is 0x2000 and its firmware ends at 0x6000, below the running one, so it is
  // adopted at 0x2000 although the card's free area starts at 0x6000.
  ASSERT_EQ(_HwxT126WriteProtectedFlashImageEx(handle, noRom.data(),
                                               static_cast<UINT32>(noRom.size()), 0, Record),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(gProgress, (std::vector<UINT32>{0, 30, 70}));
  EXPECT_EQ(NvmWord(handle, 0x10), Pointer(0x2000));

  // No firmware pointer: done after the warning, nothing written.
  std::vector<uint8_t> noFirmware = Image({.seed = 9});
  t126image::PutWord(noFirmware, 0, 0x10, 0xFFFF);
  machine_.log().Clear();
  EXPECT_EQ(_HwxT126WriteProtectedFlashImageEx(handle, noFirmware.data(),
                                               static_cast<UINT32>(noFirmware.size()), 4,
                                               nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashWrites(), 0u);
}

TEST_F(TaviT126UpdateTest, PlainImageWrites) {
  AddCard(kT126, 3, T126Card(kSmallFlash, Image({})));
  AddCard(kT126BlankFlash, 4, [] {
    hwxsim::TaviConfig config = T126Card(kSmallFlash, Image({}), false);
    config.device = kT126BlankFlash;
    return config;
  }());
  StartDriverless();
  const HWX_ADAPTER_HANDLE handle = OpenPort(3, kToolFlags, 0);
  std::vector<UINT8> image = Image({.seed = 9});
  machine_.log().Clear();
  EXPECT_EQ(_HwxT126WriteFlashImageEx(handle, image.data(), static_cast<UINT32>(image.size()), 0,
                                      nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(FlashWrites(), 0u) << "refused before anything is erased";
  std::vector<UINT8> tooLarge(kSmallFlash + 1, 0);
  EXPECT_EQ(_HwxT126WriteFlashImage(handle, tooLarge.data(), kSmallFlash + 1, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);

  // The blank-flash device writes shared images whole.
  const HWX_ADAPTER_HANDLE blank = OpenPort(4, kToolFlags, 0);
  ASSERT_EQ(HwxWriteSharedFlashImageEx(blank, image.data(), static_cast<UINT32>(image.size()), 2,
                                       nullptr),
            HWX_STATUS_SUCCESS);
  const uint32_t size = static_cast<uint32_t>(image.size());
  // The comparison starts at byte 0, so the image's own address words must arrive as well. Card
  // index 1 is the blank-flash card, added second.
  EXPECT_EQ(FlashBytes(0, size, 1), image);
  EXPECT_EQ(FlashBytes(size, kSmallFlash - size, 1), std::vector<uint8_t>(kSmallFlash - size, 0xFF))
      << "the rest erased";
}

// A sequencer rejecting the erase leaves the bit-banged erase on the
// flash's lines to do it, after the retry when the firmware is corrupted.
TEST_F(TaviT126UpdateTest, TheWholeFlashEraseItsRetryAndItsBitBangedFallback) {
  // The retry follows from the firmware alone: it is expected in both rows with corrupted
  // firmware, and a rejecting sequencer by itself does not lead to it.
  struct Case {
    const char* name;
    bool firmware;
    bool rejects;  // the sequencer takes no command
    bool retried;  // ARBDBG bit 19 cleared
  };
  const Case cases[] = {
      {"firmware valid", true, false, false},
      {"firmware corrupted", false, false, true},
      {"erase rejected", true, true, false},
      {"firmware corrupted, retry rejected", false, true, true},
  };
  UINT32 bus = 3;
  for (const Case& c : cases) AddCard(kT126, bus++, T126Card(kSmallFlash, Image({}), c.firmware));
  StartDriverless();
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(c.name);
    model(card).flash().RejectSequencerCommands(c.rejects);
    const HWX_ADAPTER_HANDLE handle = OpenPort(3 + card, kToolFlags, 0);
    // Success is expected even when the sequencer refuses, since the fallback does the work;
    // whether the retry ran shows only in the register checked last.
    ASSERT_EQ(_HwxT126EraseFlashImage(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(FlashBytes(0, kSmallFlash, card), std::vector<uint8_t>(kSmallFlash, 0xFF));
    EXPECT_EQ((Register(handle, TaviFlash::kArbDebug) & (1u << 19)) == 0, c.retried);
  }
}

}  // namespace
}  // namespace tavit126update
