// A serial part whose window shows only the start of it (the T312's flash
// window, 64 KB of a 128 KB part): the range read that goes on by the serial
// read, the verification's two phases, the verified writes through the
// window on a part that came up write-protected, and the region write's
// checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flashtest.h"
#include "hwx/hwx.h"
#include "ownershiptest.h"

namespace flashtest {
namespace {

using ownershiptest::ownership;

constexpr UINT32 kPart = 0x20000;
constexpr UINT32 kWindow = 0x10000;
constexpr UINT16 kWinbondFamily = 0xEF30;  // 4 KB sectors, Atmel strategy
constexpr UINT16 kPartProtectedAtPowerUp = 0xC220;
constexpr UINT16 kWithoutSectors = 0x2020;

// The term i >> 8 shifts each 256-byte page by one. Without it the pattern would repeat on every
// page, since 256 * 5 is a multiple of 256, and data taken from the neighbouring page would look
// right. With seed 0, byte 0 is 0 and byte 0x100 is 1.
std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 5 + (i >> 8));
  return bytes;
}

class SerialWindowTest : public FlashTest {
 protected:
  // Creates the simulated part with a window of only 64 KB in front of its 128 KB, then gives the
  // adapter the matching chip row and the mapping. Offsets from 0x10000 on can therefore only be
  // reached by serial commands.
  void BuildPart(UINT16 id, const std::vector<uint8_t>& contents, uint8_t capacity = 0x11) {
    BuildWith(PartOf(RowOf(id), kPart, capacity), contents, kWindow);
    Identify(RowOf(id), kPart);
    MapWindow();
    handle_->NdiFunctions.HwxFuncEraseFlashRegion = _HwxSerialEraseFlashRegion;
    // Drops whatever the setup logged, so that the counts of erases and programs in the tests
    // cover only the call under test.
    machine_.log().Clear();
  }
};

// ---------------------------------------------------------------------------
// Range reads.

struct RangeCase {
  const char* name;
  UINT32 offset;
  UINT32 length;
  UINT32 throughWindow;  // bytes read through the window
};

class RangeReadTest : public SerialWindowTest, public ::testing::WithParamInterface<RangeCase> {};

// Compares the bytes read with the part's contents and derives from the case how often ownership
// must have been taken, so one body serves ranges inside, across and past the window.
TEST_P(RangeReadTest, TheWindowPartThenTheSerialRestAtItsOwnDistance) {
  const RangeCase& c = GetParam();
  const std::vector<uint8_t> contents = Pattern(kPart, 0x40);
  BuildPart(kWinbondFamily, contents);
  std::vector<UINT8> buffer(c.length, 0);
  ASSERT_EQ(HwxMemReadFlashData(handle_, c.offset, c.length, buffer.data(), nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), contents.begin() + c.offset));
  // Read ownership once, then given up and taken again every 4 KB.
  const size_t takes = 1 + (c.throughWindow == 0 ? 0 : (c.throughWindow - 1) / 0x1000);
  // Only window bytes count towards retakes. For 0x18000 bytes from 0, the window gives 0x10000,
  // so 1 + 0xFFFF / 0x1000 = 16 takes; for 0x2000 bytes it is 2. The minus one keeps a range that
  // ends on a 4 KB boundary from expecting one more. A range wholly past the window still takes
  // ownership once.
  EXPECT_EQ(ownership.acquired, std::vector<BOOLEAN>(takes, FALSE));
  EXPECT_EQ(ownership.released, takes);
}

// The second range runs from 0x8000 to 0x18000, so half of it comes through the window and half by
// the serial read; the last one never touches the window.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeReadTest,
                         ::testing::Values(RangeCase{"FromZeroPastTheWindow", 0, 0x18000, kWindow},
                                           RangeCase{"AcrossTheWindowsEnd", 0x8000, 0x10000,
                                                     0x8000},
                                           RangeCase{"InsideTheWindow", 0x100, 0x2000, 0x2000},
                                           RangeCase{"PastTheWindow", 0x18000, 0x1000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialWindowTest, RangeReadRefusalsAndTheUnmappedFlash) {
  const std::vector<uint8_t> contents = Pattern(kPart, 0x11);
  BuildPart(kWinbondFamily, contents);
  std::vector<UINT8> buffer(0x100);
  // Starts inside the part but ends at 0x20080, 0x80 bytes past its end.
  EXPECT_EQ(HwxMemReadFlashData(handle_, kPart - 0x80, 0x100, buffer.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  // In 32 bits this offset plus the length is 0x80, which would pass a check made on the sum
  // alone.
  EXPECT_EQ(HwxMemReadFlashData(handle_, 0xFFFFFF80, 0x100, buffer.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER)
      << "no wrap-around";
  EXPECT_EQ(HwxMemReadFlashData(handle_, 0, 0x100, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A length of zero is a success and not a bad parameter.
  EXPECT_EQ(HwxMemReadFlashData(handle_, 0x18000, 0, buffer.data(), nullptr), HWX_STATUS_SUCCESS);
  // Unmapped: everything by the serial read, without ownership.
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  void* mapped = std::exchange(info.MappedFlashAddress, nullptr);
  // Clears what the reads above recorded, so that the empty list below speaks only for the
  // unmapped read.
  ownership = {};
  EXPECT_EQ(HwxMemReadFlashData(handle_, 0x80, 0x100, buffer.data(), nullptr), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), contents.begin() + 0x80));
  EXPECT_TRUE(ownership.acquired.empty());
  // Puts the mapping back, so that the fixture is left as it was built.
  info.MappedFlashAddress = mapped;
}

// A range of 0x3000 bytes needs three takes. The second one fails after the first 4 KB, and its
// status has to come back instead of a success with a partly filled buffer.
TEST_F(SerialWindowTest, LostOwnershipEndsTheRangeRead) {
  BuildPart(kWinbondFamily, Pattern(kPart));
  ownership.acquireStatus = HWX_STATUS_TIMEOUT;
  ownership.failingAcquire = 2;  // the first retake
  std::vector<UINT8> buffer(0x3000);
  EXPECT_EQ(HwxMemReadFlashData(handle_, 0, 0x3000, buffer.data(), nullptr), HWX_STATUS_TIMEOUT);
}

// ---------------------------------------------------------------------------
// Verification: through the window, then by the serial read past it.

TEST_F(SerialWindowTest, VerificationComparesBothPhases) {
  std::vector<uint8_t> contents = Pattern(kPart, 0x23);
  BuildPart(kWinbondFamily, contents);
  handle_->NdiFunctions.HwxFuncVerifyFlash = _HwxVerifyFlash;
  // Covers the whole window and 32 KB beyond it, so both ways of reading take part in one call.
  std::vector<UINT8> image(contents.begin(), contents.begin() + 0x18000);
  UINT32 failOffset = 0;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), 0x18000, &failOffset, nullptr),
            HWX_STATUS_SUCCESS);
  // Unlike the range read, the verification takes ownership a single time and does not give it up
  // every 4 KB.
  EXPECT_EQ(ownership.acquired, std::vector<BOOLEAN>{FALSE}) << "read ownership for the window";
  EXPECT_EQ(ownership.released, 1u);
  // The first offset lies in the window phase, the second in the serial phase, and the third is
  // the image's last byte, which catches a comparison that stops one short.
  for (const UINT32 changed : {0x4000u, 0x14000u, 0x17FFFu}) {
    SCOPED_TRACE(changed);
    image[changed] ^= 0x20;
    // The second argument is 0x100 here, yet the failing offset equals the index into the image:
    // the argument does not shift the comparison, which still starts at the beginning of the part.
    EXPECT_EQ(HwxVerifyFlash(handle_, 0x100, image.data(), 0x18000, &failOffset, nullptr),
              HWX_STATUS_FLASH_IMAGE_BAD);
    EXPECT_EQ(failOffset, changed);
    // Flipping the same bit again restores the image, so that the next round has a single
    // difference.
    image[changed] ^= 0x20;
  }
  // A refused ownership has to be told apart from a mismatch, so its own status is expected and
  // not FLASH_IMAGE_BAD.
  ownership.acquireStatus = HWX_STATUS_TIMEOUT;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), 0x18000, &failOffset, nullptr),
            HWX_STATUS_TIMEOUT);
}

// ---------------------------------------------------------------------------
// Writes through the window.

TEST_F(SerialWindowTest, AProtectedPartIsUnprotectedForTheWindowAndProtectedAgain) {
  BuildPart(kPartProtectedAtPowerUp, {}, 0x11);
  // Without this precondition the test would prove nothing: the part must really start with its
  // block-protect bits set.
  ASSERT_EQ(part().status() & hwxsim::SpiFlash::kStatusBlockProtect,
            hwxsim::SpiFlash::kStatusBlockProtect);
  std::vector<UINT8> image = Pattern(0x1800, 0x77);
  ASSERT_EQ(_HwxWriteFlashVerifiedImage(handle_, image.data(), 0x1800, 0x2000, nullptr),
            HWX_STATUS_SUCCESS);
  // The data can only have arrived if the protection was lifted for the write; the status check
  // after it shows that the bits are set again.
  EXPECT_EQ(Stored(0x2000, 0x1800), image);
  EXPECT_EQ(part().status() & hwxsim::SpiFlash::kStatusBlockProtect,
            hwxsim::SpiFlash::kStatusBlockProtect);
  // TRUE stands for write ownership. The 0x1800 bytes need a second take, for the 0x800 left after
  // the first 4 KB.
  EXPECT_EQ(ownership.acquired, (std::vector<BOOLEAN>{TRUE, TRUE}))
      << "write ownership for the window, given up and taken again after 4 KB";
  for (const hwxsim::Operation& program : Log("flash-program"))
    EXPECT_EQ(program.width, 1u) << "one byte at a time through the window";
}

TEST_F(SerialWindowTest, AWriteThatStartsPastTheWindowGoesBySerialLines) {
  BuildPart(kWinbondFamily, {});
  std::vector<UINT8> image = Pattern(0x300, 0x05);
  ASSERT_EQ(_HwxWriteFlashVerifiedImage(handle_, image.data(), 0x300, 0x18000, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0x18000, 0x300), image);
  const std::vector<hwxsim::Operation> programs = Log("flash-program");
  // The 0x300 bytes start on a page boundary, so they split into exactly three programs of 256
  // bytes; an unaligned start would need a fourth.
  ASSERT_EQ(programs.size(), 3u) << "three page programs";
  // The address is the offset in the part, not a distance from the end of the window.
  EXPECT_EQ(programs[0].address, 0x18000u);
}

// ---------------------------------------------------------------------------
// Region writes.

struct RegionCase {
  const char* name;
  UINT16 id;
  UINT32 offset;
  UINT32 length;
  HWX_STATUS status;
};

class RegionTest : public SerialWindowTest, public ::testing::WithParamInterface<RegionCase> {};

// Runs one region write per case. The expected status decides whether the part must be untouched
// or must hold the new bytes.
TEST_P(RegionTest, RegionOffsetsAndLengths) {
  const RegionCase& c = GetParam();
  const std::vector<uint8_t> contents = Pattern(kPart, 0x31);
  BuildPart(c.id, contents);
  // At least one byte is made, so that data() is not null even for a length of zero and the length
  // check is what gets tested.
  std::vector<UINT8> image = Pattern(std::max<UINT32>(c.length, 1), 0x90);
  EXPECT_EQ(HwxGenericWriteFlashRegion(handle_, image.data(), c.length, c.offset, nullptr),
            c.status);
  // A refusal must come before anything is changed, so neither an erase nor a program may be
  // logged.
  if (c.status != HWX_STATUS_SUCCESS) {
    EXPECT_TRUE(Log("flash-erase").empty());
    EXPECT_TRUE(Log("flash-program").empty());
    return;
  }
  EXPECT_EQ(Stored(c.offset, c.length),
            std::vector<uint8_t>(image.begin(), image.begin() + c.length));
  // The sector holding the region is erased; the rest of the part is kept.
  const std::vector<hwxsim::Operation> erases = Log("flash-erase");
  // A region of 0x800 bytes from an aligned offset fits into one 4 KB sector, so one erase is
  // enough, and its address is the region's own offset.
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(erases[0].address, c.offset);
  // Looks at the 256 bytes just below the region, which belong to the sector before it. A
  // successful case therefore needs an offset of at least 0x100.
  EXPECT_EQ(Stored(c.offset - 0x100, 0x100),
            std::vector<uint8_t>(contents.begin() + c.offset - 0x100, contents.begin() + c.offset));
}

// The offset and the length fail with different statuses. 0x3800 lies in the middle of a 4 KB
// sector, and 0x21000 is aligned but past the part. 0x1F000 is a good offset, but 0x1001 bytes
// from there end at 0x20001, one byte too far. The last case has an aligned offset inside the part
// and is refused for the kind of part alone.
INSTANTIATE_TEST_SUITE_P(Regions, RegionTest,
                         ::testing::Values(RegionCase{"SectorAligned", kWinbondFamily, 0x3000,
                                                      0x800, HWX_STATUS_SUCCESS},
                                           RegionCase{"NotAligned", kWinbondFamily, 0x3800, 0x800,
                                                      HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE},
                                           RegionCase{"PastThePart", kWinbondFamily, kPart + 0x1000,
                                                      0x10, HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE},
                                           RegionCase{"TooLong", kWinbondFamily, 0x1F000, 0x1001,
                                                      HWX_STATUS_FLASH_IMAGE_BAD},
                                           RegionCase{"WithoutSectors", kWithoutSectors, 0x1000,
                                                      0x10, HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialWindowTest, RegionWritesNeedASerialPartAndFlagOneSkipsTheErase) {
  BuildPart(kWinbondFamily, {});
  std::vector<UINT8> image = Pattern(0x40);
  EXPECT_EQ(HwxGenericWriteFlashRegionEx(handle_, image.data(), 0x40, 0x1000, 1, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Log("flash-erase").empty());
  // Programming flash can only clear bits, so without an erase the image comes out exact only
  // where the part was still erased.
  EXPECT_EQ(Stored(0x1000, 0x40), image);
  EXPECT_EQ(HwxGenericWriteFlashRegion(handle_, nullptr, 0x40, 0x1000, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  // The same arguments were accepted for a serial part; the flag alone now changes the answer.
  handle_->FlashInfo.SerialFlash = FALSE;
  EXPECT_EQ(HwxGenericWriteFlashRegion(handle_, image.data(), 0x40, 0x1000, nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
}

// ---------------------------------------------------------------------------
// The whole-image write's flags.

TEST_F(SerialWindowTest, TheWholeImageWritesFlags) {
  const std::vector<uint8_t> contents = Pattern(kPart, 0x66);
  BuildPart(kWinbondFamily, contents);
  std::vector<UINT8> image = Pattern(0x800, 0x01);
  // Flags 0 asks to keep the device's MAC address, which the generic write
  // cannot: nothing is touched.
  EXPECT_EQ(HwxGenericWriteFlashImageEx(handle_, image.data(), 0x800, 0, nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(Log("flash-erase").empty());
  EXPECT_TRUE(Log("flash-program").empty());
  // Flags 3: no erase, the image's own MAC address.
  image = std::vector<UINT8>(0x800, 0x00);
  // The old pattern is not erased first, and programming can only turn ones into zeros. An image
  // of zeros is therefore one that can be stored exactly over any contents.
  EXPECT_EQ(HwxGenericWriteFlashImageEx(handle_, image.data(), 0x800, 3, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Log("flash-erase").empty());
  EXPECT_EQ(Stored(0, 0x800), image);
  std::vector<UINT8> tooLarge(kPart + 1);
  // One byte more than the part holds is enough for the refusal.
  EXPECT_EQ(HwxGenericWriteFlashImage(handle_, tooLarge.data(), kPart + 1, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
}

}  // namespace
}  // namespace flashtest
