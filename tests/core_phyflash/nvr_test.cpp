// The flash behind a PHY's NVR interface, programmed through the device API
// on the simulated card: identification and its size table, the takeover and
// release sequences, whole images, bytes and the wider accesses, erase and
// its faults, the type-0x2400 part's page size, and the bounded waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hwxphyflash.h"
#include "phyflashtest.h"

namespace phyflashtest {
namespace {

using hwxsim::MdioWrite;
using hwxsim::NvrPhy;

// The size of the default simulated part, and so the first offset outside it.
constexpr UINT32 kMegabyte = 0x100000;

// The standard fixes the output of mt19937 for a given seed, so a seed yields the same image on
// each run and a failure can be repeated. The cast keeps the low eight bits of each number.
std::vector<UINT8> RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<UINT8> bytes(count);
  for (UINT8& byte : bytes) byte = static_cast<UINT8>(random());
  return bytes;
}

// The progress a callback saw.
std::vector<UINT32> progress;
// The driver's callback carries no context argument, so the percentages go to a global that Start
// clears.
void RecordProgress(UINT32 percentage) { progress.push_back(percentage); }

// Makes the part answer the identification command with these bytes: the maker first, then the two
// that form the type. 1F 45 01 is read as vendor 0x1F and type 0x4501.
hwxsim::NvrPhyConfig WithJedec(std::vector<uint8_t> jedec) {
  hwxsim::NvrPhyConfig config;
  config.flash.identification = {{0x9F, 0, std::move(jedec)}};
  return config;
}

// Puts the page-organised part behind the PHY. The default config has to be assigned first, since
// binaryPages lives inside it; false gives a part that is not yet set to 256-byte pages.
hwxsim::NvrPhyConfig WithPageFlash(bool binaryPages) {
  hwxsim::NvrPhyConfig config;
  config.pageFlash = hwxsim::SpiPageFlashConfig{};
  config.pageFlash->binaryPages = binaryPages;
  return config;
}

class NvrFlashTest : public PhyFlashTest {
 protected:
  void Start(const hwxsim::NvrPhyConfig& config = {}) {
    Build(config);
    FillAsBoard(kFlashPhyBoard);
    progress.clear();
  }
  // The PHY's register writes to the takeover and hand-back registers.
  std::vector<MdioWrite> OwnershipWrites() {
    // The device is compared along with the number, because the same register number on another
    // MDIO device is a different register. The order of the writes is kept, as the tests compare
    // whole sequences.
    std::vector<MdioWrite> writes;
    for (const MdioWrite& write : nvrPhy().writes())
      if (write.device == NvrPhy::kNvrDevice &&
          (write.number == NvrPhy::kNvrProvisioning3 || write.number == NvrPhy::kNvrProvisioning2 ||
           write.number == NvrPhy::kGlobalControl2 ||
           write.number == NvrPhy::kNvrGlobalResetControl ||
           write.number == NvrPhy::kStandardControl || write.number == NvrPhy::kNvrControl))
        writes.push_back(write);
    return writes;
  }
  // For tests on the default part only; those that use WithPageFlash go through
  // nvrPhy().pageFlash() instead.
  hwxsim::SpiFlash& flash() { return *nvrPhy().flash(); }
};

// ---------------------------------------------------------------------------
// Identification.

struct IdentificationCase {
  const char* Name;
  std::vector<uint8_t> Jedec;
  HWX_STATUS Status;
  UINT32 Type;
  UINT32 Size;
};

// Each table row builds its own card, so no row can be answered from what an earlier one
// identified.
class NvrIdentificationTest : public NvrFlashTest,
                              public ::testing::WithParamInterface<IdentificationCase> {};

TEST_P(NvrIdentificationTest, TheJedecBytesGiveVendorTypeAndSize) {
  const IdentificationCase& c = GetParam();
  Start(WithJedec(c.Jedec));
  HWX_PHY_FLASH_INFO info{};
  EXPECT_EQ(HwxGetPhyFlashInfo(handle_, &info), c.Status);
  // Vendor and type are filled in even when the size is unknown: BF 25 13 ends in
  // HWX_STATUS_NO_FLASH, yet reports type 0x2513 with size 0.
  EXPECT_EQ(info.Vendor, c.Jedec[0]);
  EXPECT_EQ(info.Type, c.Type);
  EXPECT_EQ(info.Size, c.Size);
  EXPECT_EQ(info.Detected, c.Status == HWX_STATUS_SUCCESS);
  EXPECT_FALSE(info.FlashAcquired) << "the identification gives the flash back";
  // Reads the register on the PHY itself, so a hand-back that only cleared the driver's
  // FlashAcquired flag would not pass.
  EXPECT_EQ(nvrPhy().Get(NvrPhy::kNvrDevice, NvrPhy::kNvrProvisioning3), 0);
}

// For maker 1F the size follows the low digit of the second byte: 3 gives 0x40000, 4 gives
// 0x80000, 5 one megabyte, 6 two, and 7 is unknown. For EF, 20 and C2 it follows the third byte,
// where 0x13 gives 0x80000 and 0xFF two megabytes. The last row ends in 0x13 too but is refused,
// so the maker has to match as well.
INSTANTIATE_TEST_SUITE_P(
    SizeTable, NvrIdentificationTest,
    ::testing::Values(
        IdentificationCase{"Maker1FOneMegabyte", {0x1F, 0x45, 0x01}, 0, 0x4501, kMegabyte},
        IdentificationCase{"Maker1FDensity3", {0x1F, 0x43, 0x01}, 0, 0x4301, 0x40000},
        IdentificationCase{"Maker1FDensity4", {0x1F, 0x24, 0x00}, 0, 0x2400, 0x80000},
        IdentificationCase{"Maker1FDensity6", {0x1F, 0x46, 0x01}, 0, 0x4601, 2 * kMegabyte},
        IdentificationCase{"Maker1FDensity7", {0x1F, 0x47, 0x01}, HWX_STATUS_NO_FLASH, 0x4701, 0},
        IdentificationCase{"MakerEF13", {0xEF, 0x40, 0x13}, 0, 0x4013, 0x80000},
        IdentificationCase{"MakerEF14", {0xEF, 0x40, 0x14}, HWX_STATUS_NO_FLASH, 0x4014, 0},
        IdentificationCase{"MakerEFFF", {0xEF, 0x40, 0xFF}, 0, 0x40FF, 2 * kMegabyte},
        IdentificationCase{"Maker20FF", {0x20, 0xBA, 0xFF}, 0, 0xBAFF, 2 * kMegabyte},
        IdentificationCase{"MakerC213", {0xC2, 0x20, 0x13}, 0, 0x2013, 0x80000},
        IdentificationCase{"OtherMaker", {0xBF, 0x25, 0x13}, HWX_STATUS_NO_FLASH, 0x2513, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(NvrFlashTest, ASecondQueryIsAnsweredWithoutThePhy) {
  Start();
  EXPECT_EQ(HwxGetPhyFlashSize(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetPhyFlashSize(handle_, &size), HWX_STATUS_SUCCESS);
  // The first query identified the part and wrote to the PHY to do so. An unchanged count after
  // the second shows that it was answered from the recorded result.
  const size_t writes = nvrPhy().writes().size();
  HWX_PHY_FLASH_INFO info{};
  EXPECT_EQ(HwxGetPhyFlashInfo(handle_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(nvrPhy().writes().size(), writes);
  EXPECT_EQ(info.Size, kMegabyte);
}

// ---------------------------------------------------------------------------
// Ownership.

TEST_F(NvrFlashTest, TheTakeoverAndTheHandBackWriteTheirSequences) {
  Start();
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  // Spelled out as numbers rather than through the NvrPhy constants, so the expected bus traffic
  // stands on its own. Register 0xC452 frames the whole exchange: it is written first here, and
  // set back to 0 as the last step of the hand-back.
  const std::vector<MdioWrite> takeover = {
      {30, 0xC452, 0x0003}, {30, 0x0100, 0x2000}, {30, 0xC001, 0x0041}, {30, 0xC006, 0x4000},
      {30, 0x0000, 0x8000}, {30, 0x0000, 0x0000}, {30, 0xC006, 0x0000}, {30, 0xC451, 0x01FF}};
  EXPECT_EQ(OwnershipWrites(), takeover);
  // Drops the takeover's writes, so the comparison below sees the hand-back alone.
  nvrPhy().ClearWrites();
  const uint64_t before = Now();
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  const std::vector<MdioWrite> handBack = {{30, 0xC001, 0x0041},
                                           {30, 0xC001, 0x8041},
                                           {30, 0xC001, 0x0040},
                                           {30, 0x0100, 0x2000},
                                           {30, 0xC452, 0x0000}};
  EXPECT_EQ(OwnershipWrites(), handBack);
  // The hand-back includes waits that add up to at least 200 ms. Other tests profit from this, as
  // a program started just before a release has time to finish.
  EXPECT_GE(Now() - before, 200 * kMillisecond);
}

TEST_F(NvrFlashTest, AnInterfaceThatStaysBusyIsNotTakenOver) {
  Start();
  nvrPhy().StickNvrBusy(true);
  const uint64_t before = Now();
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS);
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_TIMEOUT);
  HwxEnableDebugPrint(0);
  EXPECT_GE(Now() - before, 2990 * kMillisecond);  // 300 reads 10 ms apart
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_ACCESS),
            "Timeout, PHY NVR is busy.\nWaiting for NVR interface timeout.\n");
  // The wait for an idle interface comes before the first takeover write, so a timeout leaves the
  // PHY's registers as they were.
  EXPECT_TRUE(OwnershipWrites().empty());
}

// A command whose interface stays busy ends after 500 reads 1 ms apart.
TEST_F(NvrFlashTest, ACommandThatNeverEndsTimesOutAfterTheBound) {
  Start();
  HWX_PHY_FLASH_INFO info{};
  ASSERT_EQ(HwxGetPhyFlashInfo(handle_, &info), HWX_STATUS_SUCCESS);
  // Identification and takeover are finished before the busy bit sticks, since both need a working
  // interface. What is timed below is then a single command.
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  nvrPhy().StickNvrBusy(true);
  const uint64_t before = Now();
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS);
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyFlash8(handle_, 0x10, &value), HWX_STATUS_TIMEOUT);
  HwxEnableDebugPrint(0);
  const uint64_t waited = Now() - before;
  EXPECT_GE(waited, 499 * kMillisecond);
  // The upper limit rules out a second full wait: two rounds of 500 reads would take about a
  // second.
  EXPECT_LT(waited, 520 * kMillisecond);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_ACCESS), "NVR command timed out.\n");
}

TEST_F(NvrFlashTest, AnIdentificationThatNeverEndsFindsNoFlash) {
  Start();
  // Taken while the interface still works, because the takeover itself would time out on a busy
  // one. The detection called below then meets the fault in its own command and turns it into
  // HWX_STATUS_NO_FLASH.
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  nvrPhy().StickNvrBusy(true);
  EXPECT_EQ(_HwxAquantiaDetectPhyFlash(handle_), HWX_STATUS_NO_FLASH);
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.Detected);
}

// ---------------------------------------------------------------------------
// Images.

TEST_F(NvrFlashTest, AWholeImageIsWrittenWithErase) {
  Start();
  const std::vector<UINT8> image = RandomBytes(kMegabyte, 31);
  // The write takes a pointer to non-const data, so it gets a copy, and the comparison uses the
  // original that the call cannot have touched.
  std::vector<UINT8> image2(image);
  EXPECT_EQ(HwxWritePhyFlashImage(handle_, image2.data(), kMegabyte, TRUE, RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash().bytes().begin()));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100u);
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(flash().status() & hwxsim::SpiFlash::kStatusWriteEnabled, 0) << "writes disabled";
}

TEST_F(NvrFlashTest, AWholeImageReadsBackEqual) {
  Start();
  const std::vector<UINT8> image = RandomBytes(kMegabyte, 31);
  // Loads the part directly instead of writing through the driver, so an error in the write path
  // cannot hide one in the read path.
  flash().Load(image);
  std::vector<UINT8> read(kMegabyte);
  EXPECT_EQ(HwxReadPhyFlashImage(handle_, read.data(), kMegabyte, RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, image);
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), 100u);
}

TEST_F(NvrFlashTest, AShortImageFillsItsLastPageWithErasedBytes) {
  Start();
  std::vector<std::pair<uint32_t, uint32_t>> programs;
  flash().OnProgram([&](uint32_t address, uint32_t count, uint32_t, bool) {
    programs.emplace_back(address, count);
  });
  // Zeros stand out against the 0xFF filler. 300 bytes take two pages of 256, so the second page
  // carries 44 image bytes and 212 bytes of 0xFF.
  std::vector<UINT8> image(300, 0x00);
  EXPECT_EQ(HwxWritePhyFlashImage(handle_, image.data(), 300, FALSE, RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(programs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 256}, {256, 256}}));
  for (uint32_t offset = 0; offset < 512; ++offset)
    ASSERT_EQ(flash().Byte(offset), offset < 300 ? 0x00 : 0xFF) << offset;
  // 256 of 300 bytes is 85 percent, rounded down; 100 is reported once the write has finished.
  EXPECT_EQ(progress, (std::vector<UINT32>{0, 85, 100}));
}

// The write reads the image back: a program or an erase that the part did
// not carry out fails the write, and ownership and write enable are given
// back all the same.
TEST_F(NvrFlashTest, AnImageThePartDidNotTakeFailsTheWrite) {
  const struct {
    const char* Name;
    void (*Fault)(hwxsim::SpiFlash&);
  } cases[] = {
      {"programs change nothing", [](hwxsim::SpiFlash& part) { part.FailPrograms(true); }},
      {"one byte keeps its value", [](hwxsim::SpiFlash& part) { part.FailProgramAt(0x1F3); }},
      {"erases change nothing", [](hwxsim::SpiFlash& part) { part.FailErases(true); }},
  };
  Start();
  std::vector<UINT8> image = RandomBytes(0x300, 5);
  // After the erase this cell holds 0xFF. A random image byte of 0xFF would match it even
  // unprogrammed, so the value is set to 0 to make sure the fault shows.
  image[0x1F3] = 0x00;
  for (const auto& c : cases) {
    // The same part serves all three cases, so each one starts by removing the faults of the case
    // before.
    flash().FailPrograms(false);
    flash().FailProgramAt(std::nullopt);
    flash().FailErases(false);
    // Programming flash can only turn ones into zeros. If the erase does nothing, the upper four
    // bits of each byte stay 0 whatever is programmed, and the read-back differs from the image.
    flash().Load(std::vector<uint8_t>(kMegabyte, 0x0F));  // bits the image needs set are clear
    c.Fault(flash());
    progress.clear();
    EXPECT_EQ(HwxWritePhyFlashImage(handle_, image.data(), 0x300, TRUE, RecordProgress),
              HWX_STATUS_FLASH_WRITE_FAILED)
        << c.Name;
    // A caller watching the progress must not see 100 for a write that ends in an error.
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), 100u) == progress.end()) << c.Name;
    EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired) << c.Name;
    EXPECT_EQ(flash().status() & hwxsim::SpiFlash::kStatusWriteEnabled, 0) << c.Name;
  }
}

TEST_F(NvrFlashTest, AnImageReadEndsAtItsLengthInsideAGroup) {
  Start();
  const std::vector<UINT8> image = RandomBytes(0x1000, 7);
  flash().Load([&] {
    std::vector<uint8_t> all(kMegabyte, 0xFF);
    std::copy(image.begin(), image.end(), all.begin());
    return all;
  }());
  // The buffer is larger than the length asked for, so an overrun would land inside it and replace
  // the 0xEE filler instead of damaging other memory.
  std::vector<UINT8> buffer(kMegabyte + 8, 0xEE);
  // 0x403 is 1027 bytes, four blocks of 256 and three bytes more, so the last group is only partly
  // wanted. The part holds image data beyond that point, which must not reach buffer[0x403].
  EXPECT_EQ(_HwxAquantiaReadPhyFlashImage(handle_, buffer.data(), 0x403, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x403, buffer.begin()));
  EXPECT_EQ(buffer[0x403], 0xEE);
}

// ---------------------------------------------------------------------------
// Erase.

TEST_F(NvrFlashTest, AnEraseLeavesThePartErasedAndWritesDisabled) {
  Start();
  // Gives the erase something to remove, since a fresh part already reads as 0xFF.
  std::vector<UINT8> image(0x200, 0x12);
  ASSERT_EQ(HwxWritePhyFlashImage(handle_, image.data(), 0x200, FALSE, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxErasePhyFlash(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::all_of(flash().bytes().begin(), flash().bytes().end(),
                          [](uint8_t byte) { return byte == 0xFF; }));
  EXPECT_EQ(flash().status() & hwxsim::SpiFlash::kStatusWriteEnabled, 0);
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
}

TEST_F(NvrFlashTest, AnEraseErrorIsReported) {
  Start();
  flash().SetEraseError(true);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS);
  EXPECT_EQ(HwxErasePhyFlash(handle_), HWX_STATUS_FLASH_ERASE_FAILED);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_ACCESS), "Erase error.\n");
  std::vector<UINT8> image(0x10);
  // With erase requested, the erase error comes back as it is. This differs from a part that
  // silently skips the erase, which shows only in the read-back as HWX_STATUS_FLASH_WRITE_FAILED.
  EXPECT_EQ(HwxWritePhyFlashImage(handle_, image.data(), 0x10, TRUE, nullptr),
            HWX_STATUS_FLASH_ERASE_FAILED);
}

TEST_F(NvrFlashTest, AnEraseThatDoesNotEndInTimeTimesOut) {
  hwxsim::NvrPhyConfig config;
  // The erase takes 20 seconds of simulated time, longer than the driver's wait of about 15, so
  // the part is still busy when the polling gives up. 150 tests have 149 gaps of 100 ms, hence the
  // 14900 below.
  config.flash.erases = {{0xC7, 0, 20000 * kMillisecond}};
  Start(config);
  const uint64_t before = Now();
  EXPECT_EQ(HwxErasePhyFlash(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_GE(Now() - before, 14900 * kMillisecond);  // 150 tests 100 ms apart
  EXPECT_LT(Now() - before, 16000 * kMillisecond);
}

// A part that never gets ready takes no write enable.
TEST_F(NvrFlashTest, APartThatStaysBusyIsNotErased) {
  Start();
  // Here the flash part stays busy while the NVR interface keeps working, unlike StickNvrBusy.
  // Commands still complete, so the failure is HWX_STATUS_CONFIGURATION_FAILED and not a timeout.
  nvrPhy().flash()->SetBusyStuck(true);
  EXPECT_EQ(HwxErasePhyFlash(handle_), HWX_STATUS_CONFIGURATION_FAILED);
}

// ---------------------------------------------------------------------------
// Bytes and wider accesses.

TEST_F(NvrFlashTest, AByteWriteAtTheFlashSizeIsRefusedAndOneBelowReachesThePart) {
  Start();
  int programs = 0;
  flash().OnProgram([&](uint32_t, uint32_t, uint32_t, bool) { ++programs; });
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_NVM);
  EXPECT_EQ(HwxWritePhyFlash8(handle_, kMegabyte, 0x5A), HWX_STATUS_INVALID_PARAMETER);
  // The PHY-specific function is called directly as well, since it checks the range on its own.
  // Each of the two calls prints the message once.
  EXPECT_EQ(_HwxAquantiaWritePhyFlash8(handle_, kMegabyte, 0x5A), HWX_STATUS_INVALID_PARAMETER);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(programs, 0);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_NVM),
            "Specified offset is not in range of flash.\n"
            "Specified offset is not in range of flash.\n");
  EXPECT_EQ(HwxWritePhyFlash8(handle_, kMegabyte - 1, 0x5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flash().Byte(kMegabyte - 1), 0x5A);
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyFlash8(handle_, kMegabyte - 1, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
}

TEST_F(NvrFlashTest, AByteAccessUnderHeldOwnershipDoesNotTakeItAgain) {
  Start();
  UINT32 size = 0;
  // Identifies the part beforehand, so the accesses below have no reason to start an
  // identification of their own.
  ASSERT_EQ(HwxGetPhyFlashSize(handle_, &size), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  // The takeover has just written kNvrProvisioning3 itself; without clearing the list that write
  // would fail the check below.
  nvrPhy().ClearWrites();
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyFlash8(handle_, 3, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWritePhyFlash8(handle_, 3, 0x42), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::none_of(
      nvrPhy().writes().begin(), nvrPhy().writes().end(),
      [](const MdioWrite& write) { return write.number == NvrPhy::kNvrProvisioning3; }));
  // The accesses did not take the flash, so they must not give it back either; the release stays
  // with the caller.
  EXPECT_TRUE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  // With ownership held there is no hand-back after the write, and so no wait of 200 ms in which
  // the part could finish. The clock has to be moved by hand.
  machine_.clock().Advance(2 * kMillisecond);  // the part's program time
  EXPECT_EQ(flash().Byte(3), 0x42);
}

TEST_F(NvrFlashTest, WiderAccessesAreBigEndian) {
  Start();
  // The most significant byte goes to the lowest address: 0x11 to 0x100 and 0x44 to 0x103.
  EXPECT_EQ(HwxWritePhyFlash32(handle_, 0x100, 0x11223344), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWritePhyFlash16(handle_, 0x200, 0xA1B2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(flash().bytes().begin() + 0x100, flash().bytes().begin() + 0x104),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(flash().Byte(0x200), 0xA1);
  EXPECT_EQ(flash().Byte(0x201), 0xB2);
  UINT32 dword = 0;
  UINT16 word = 0;
  EXPECT_EQ(HwxReadPhyFlash32(handle_, 0x100, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadPhyFlash16(handle_, 0x200, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0x11223344u);
  EXPECT_EQ(word, 0xA1B2);
}

// A wide write that would end past the flash writes nothing at all.
TEST_F(NvrFlashTest, AWideWriteCrossingTheEndWritesNothing) {
  Start();
  int programs = 0;
  flash().OnProgram([&](uint32_t, uint32_t, uint32_t, bool) { ++programs; });
  EXPECT_EQ(HwxWritePhyFlash16(handle_, kMegabyte - 1, 0xA1B2), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWritePhyFlash32(handle_, kMegabyte - 3, 0x11223344), HWX_STATUS_INVALID_PARAMETER);
  // In 32 bits 0xFFFFFFFE + 4 wraps to 2, which would look like an offset inside the flash. The
  // range check has to hold for such offsets too.
  EXPECT_EQ(HwxWritePhyFlash32(handle_, 0xFFFFFFFE, 0x11223344), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(programs, 0);
  EXPECT_EQ(HwxWritePhyFlash32(handle_, kMegabyte - 4, 0x11223344), HWX_STATUS_SUCCESS);
  // The last four bytes of the part just fit, and the write reaches it as four programs, one for
  // each byte.
  EXPECT_EQ(programs, 4);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadPhyFlash16(handle_, kMegabyte - 1, &word), HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// The type-0x2400 part.

TEST_F(NvrFlashTest, APagePartNotSetTo256BytePagesIsChangedAndAsksForAPowerOn) {
  Start(WithPageFlash(false));
  HWX_PHY_FLASH_INFO info{};
  // Identification succeeds whatever the page setting is; the refusal comes with the explicit
  // takeover that follows.
  ASSERT_EQ(HwxGetPhyFlashInfo(handle_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(info.Type, 0x2400u);
  EXPECT_EQ(info.Size, 0x80000u);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS);
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_FLASH_WRITE_FAILED);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_ACCESS),
            "PHY flash page size is not supported.\n"
            "PHY flash page size is changed.\n"
            "PowerOn reset is required.\n");
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_NE(nvrPhy().Get(30, hwxsim::NvrPhy::kNvrProvisioning3), hwxsim::NvrPhy::kHostOwns)
      << "the flash was given back";
  // The new page size is stored but not yet in effect. The part takes it up at the next power
  // cycle, which is why the same takeover succeeds after PowerCycle.
  EXPECT_TRUE(nvrPhy().pageFlash()->binaryPagesPending());

  nvrPhy().pageFlash()->PowerCycle();
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
}

TEST_F(NvrFlashTest, APagePartIsProgrammedWithItsOwnCommands) {
  Start(WithPageFlash(true));
  const std::vector<UINT8> image = RandomBytes(0x300, 3);
  std::vector<UINT8> copy(image);
  EXPECT_EQ(HwxWritePhyFlashImage(handle_, copy.data(), 0x300, TRUE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), nvrPhy().pageFlash()->bytes().begin()));
  // 0x400 lies beyond the 0x300 bytes of the image, so the byte write leaves alone the data that
  // is read back below.
  EXPECT_EQ(HwxWritePhyFlash8(handle_, 0x400, 0x99), HWX_STATUS_SUCCESS);
  EXPECT_EQ(nvrPhy().pageFlash()->Byte(0x400), 0x99);
  // 0x80000 is the full size recorded for type 0x2400, so this reads the part from end to end.
  std::vector<UINT8> read(0x80000);
  EXPECT_EQ(HwxReadPhyFlashImage(handle_, read.data(), 0x80000, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
  nvrPhy().pageFlash()->SetEraseError(true);
  EXPECT_EQ(HwxErasePhyFlash(handle_), HWX_STATUS_FLASH_ERASE_FAILED);
}

// ---------------------------------------------------------------------------
// PHY reset and firmware version.

TEST_F(NvrFlashTest, APhyResetIsWaitedForInSteps) {
  hwxsim::NvrPhyConfig config;
  // The reset ends between two polls, so the time reported is that of the first poll that sees it
  // done, 300 ms, and not 250.
  config.resetNanoseconds = 250 * kMillisecond;
  Start(config);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY);
  EXPECT_EQ(_HwxAquantiaResetPhy(handle_), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY), "PHY reset is done after 300 ms.\n");
}

TEST_F(NvrFlashTest, APhyResetThatNeverEndsTimesOut) {
  hwxsim::NvrPhyConfig config;
  // Five seconds is longer than the driver is willing to wait, so the call returns while the reset
  // is still running.
  config.resetNanoseconds = 5000 * kMillisecond;
  Start(config);
  EXPECT_EQ(_HwxAquantiaResetPhy(handle_), HWX_STATUS_TIMEOUT);
}

TEST_F(NvrFlashTest, TheFirmwareVersionIsThePhys) {
  hwxsim::NvrPhyConfig config;
  // Given to the simulated PHY alone, so the version read back must have come from it.
  config.firmwareVersion = 0x0407;
  Start(config);
  UINT16 version = 0;
  EXPECT_EQ(HwxGetPhyFirmwareVersion(handle_, &version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version, 0x0407);
}

}  // namespace
}  // namespace phyflashtest
