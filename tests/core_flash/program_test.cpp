// Reads, programs and erases over the T312's flash lines: round trips over
// page and sector boundaries, the erase geometry, and the parts' faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "flashtest.h"
#include "hwx/hwx.h"
#include "paralleltest.h"

namespace flashtest {
namespace {

using paralleltest::Image;
using paralleltest::Junk;

// Reaches past every range that the round trips and image erases touch, so neighbouring bytes have
// known contents to compare with.
constexpr uint32_t kJunkBytes = 0x40000;
constexpr uint32_t kSmallSector = 0x1000;

// The part, the size it is built with, and the byte range that gets erased, programmed and read.
struct RoundTrip {
  const char* name;
  UINT16 id;
  UINT32 size;
  UINT32 start;
  UINT32 length;
};

class RoundTripTest : public FlashTest, public ::testing::WithParamInterface<RoundTrip> {};

// Erase the sectors of a range, program it, read it back: every program
// lands on erased bytes, the bytes outside the erased sectors stay, and the
// part is write-protected again afterwards.
TEST_P(RoundTripTest, ProgramsWhatItErasedAndRestoresProtection) {
  const RoundTrip& c = GetParam();
  const HWX_FLASH_CHIP_INFORMATION& row = RowOf(c.id);
  const std::vector<uint8_t> junk = Junk(kJunkBytes);
  BuildWith(PartOf(row, c.size, 0), junk);
  Identify(row, c.size);
  // Taken before anything changes the part. It has to be nonzero, or the comparison at the end
  // couldn't tell restored protection from protection that was dropped.
  const uint8_t protection = part().status();
  ASSERT_NE(protection, 0) << "the part comes up protected";

  const std::vector<uint8_t> image = Image(c.length);
  ASSERT_EQ(HwxEraseFlashSectorRange(handle_, c.start, c.length), HWX_STATUS_SUCCESS);
  // The two strategies have separate image writers with the same parameters, so the part's row
  // picks the function and one call serves both.
  const auto write = row.Strategy == HWX_FLASH_SST_STRATEGY ? _HwxSstSerialFlashWriteImage
                                                            : _HwxAtmelSerialFlashWriteImage;
  ASSERT_EQ(write(handle_, image.data(), c.length, c.start, nullptr), HWX_STATUS_SUCCESS);

  // The range is checked twice, through the driver's read and in the simulated array, so an error
  // shared by the driver's write and read can't hide.
  std::vector<uint8_t> read(c.length);
  ASSERT_EQ(HwxSerialReadFlashImageFromOffset(handle_, c.length, read.data(), c.start, nullptr, 0),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, image);
  EXPECT_EQ(Stored(c.start, c.length), image);
  // Rounds the range out to the sectors it touches. Start 0x1F80 with length 0x190 ends at 0x2110,
  // so the erased area runs from 0x1000 to 0x3000.
  const uint32_t first = c.start / kSmallSector * kSmallSector;
  const uint32_t end = (c.start + c.length + kSmallSector - 1) / kSmallSector * kSmallSector;
  // When the range begins in the first sector this compares two empty vectors; the cases that
  // start at 0x1F80 and 0x2F00 have real bytes in front.
  EXPECT_EQ(Stored(0, first), std::vector<uint8_t>(junk.begin(), junk.begin() + first));
  EXPECT_EQ(Stored(end, 0x100),
            std::vector<uint8_t>(junk.begin() + end, junk.begin() + end + 0x100));

  const auto programs = Log("flash-program");
  ASSERT_FALSE(programs.empty());
  for (const hwxsim::Operation& program : programs) {
    EXPECT_EQ(program.value, 0u) << "unerased bytes programmed at " << program.address;
    EXPECT_FALSE(program.failed);
    if (row.Strategy == HWX_FLASH_ATMEL_STRATEGY) {
      // For start 0x1F80 the offset in the page is 128, so the first program may carry at most 128
      // bytes; more would run over the page end.
      EXPECT_LE(program.address % 256 + program.width, 256u) << "a page program stays in its page";
    }
  }
  EXPECT_EQ(part().status(), protection);
}

// The ranges are picked for their edges: a length that isn't a whole number of pages, a start in
// mid-page, an odd byte count (0x125 is 293), and ranges that cross a sector boundary at 0x1000,
// 0x2000 or 0x3000.
INSTANTIATE_TEST_SUITE_P(
    Parts, RoundTripTest,
    ::testing::Values(RoundTrip{"AtmelPageAndAHalf", 0xC220, 0x100000, 0x0, 300},
                      RoundTrip{"AtmelAcrossASector", 0xC220, 0x100000, 0x0F00, 0x300},
                      RoundTrip{"AtmelUnalignedStart", 0xC220, 0x100000, 0x1F80, 0x190},
                      RoundTrip{"SstOddLength", 0xBF41, 0x200000, 0x0F00, 0x125},
                      RoundTrip{"SstAcrossASector", 0xBF41, 0x200000, 0x2F00, 0x300}),
    casenames::ByName());

// An image of 300 bytes splits at the page boundary into 256 and 44, and the second program
// carries just the bytes that remain.
TEST_F(FlashTest, AnAtmelImageIsProgrammedInWholePages) {
  BuildWith(PartOf(RowOf(0xC220), 0x100000, 0));
  Identify(RowOf(0xC220), 0x100000);
  const std::vector<uint8_t> image = Image(300);
  ASSERT_EQ(_HwxAtmelSerialFlashWriteImage(handle_, image.data(), 300, 0, nullptr),
            HWX_STATUS_SUCCESS);
  const auto programs = Log("flash-program");
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].width, 256u);
  EXPECT_EQ(programs[1].address, 256u);
  EXPECT_EQ(programs[1].width, 44u);
}

// The image writes' program helpers refuse a handle that names no adapter
// before any line moves.
TEST_F(FlashTest, TheProgramHelpersRefuseAnInvalidHandle) {
  BuildWith(PartOf(RowOf(0xC220), 0x100000, 0));
  // A zeroed structure that was never opened stands for a handle that isn't null but names no
  // adapter. The log is cleared because the setup has written registers itself.
  HWX_ADAPTER_STRUCTURE stranger{};
  machine_.log().Clear();
  EXPECT_EQ(_HwxAtmelSerialWriteFlashFirst8(&stranger, 0, 1), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxAtmelSerialWriteFlashNext8(&stranger, 1), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxSstSerialWriteFlashFirst8(&stranger, 0, 1, 2), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxSstSerialWriteFlashNext8(nullptr, 1, 2), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(Log("mmio-write").empty());
}

// An image length with the erase opcode and block addresses it should lead to.
struct ImageErase {
  UINT32 length;
  uint8_t opcode;
  std::vector<uint64_t> blocks;  // addresses of the erased blocks
};

class ImageEraseTest : public FlashTest, public ::testing::WithParamInterface<ImageErase> {};

// A part whose large sector is listed as 0x1000A bytes: every 64 KB block
// that the image touches is erased, the last one included.
TEST_P(ImageEraseTest, ErasesEveryBlockTheImageTouches) {
  const HWX_FLASH_CHIP_INFORMATION& row = RowOf(0xBF41);
  // The expected blocks make sense only with this odd listed size, so a change to the table stops
  // the test here.
  ASSERT_EQ(row.LargeSectorSize, 0x1000Au);
  BuildWith(PartOf(row, 0x200000, 0), Junk(kJunkBytes));
  Identify(row, 0x200000);
  const uint8_t protection = part().status();
  ASSERT_EQ(HwxEraseSectorsForImage(handle_, GetParam().length), HWX_STATUS_SUCCESS);
  std::vector<uint64_t> blocks;
  for (const hwxsim::Operation& erase : Log("flash-erase")) {
    // For an erase, the recorded value is the opcode that was sent.
    EXPECT_EQ(erase.value, GetParam().opcode);
    EXPECT_FALSE(erase.failed);
    blocks.push_back(erase.address);
  }
  // Comparing the whole vector also fixes the order and rules out a block erased twice.
  EXPECT_EQ(blocks, GetParam().blocks);
  const auto erased = Stored(0, GetParam().length);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(part().status(), protection);
}

// Up to 0x1000 bytes fit one small sector. The larger lengths show why blocks can't be counted by
// the listed 0x1000A: 0x10001 is below it and would count as one block, and 0x20010 is below twice
// that, 0x20014, and would count as two, leaving the block at 0x20000 unerased.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ImageEraseTest,
    ::testing::Values(ImageErase{0x800, 0x20, {0x0}}, ImageErase{0x1000, 0x20, {0x0}},
                      ImageErase{0x10000, 0xD8, {0x0}}, ImageErase{0x10001, 0xD8, {0x0, 0x10000}},
                      ImageErase{0x20010, 0xD8, {0x0, 0x10000, 0x20000}}),
    [](const auto& info) { return casenames::Hex("Bytes", info.param.length); });

// The expected number of erase operations tells the two ways apart: a single one for a chip erase,
// several when going by sectors.
struct ChipErase {
  UINT16 id;
  UINT32 size;
  size_t erases;
};

class ChipEraseTest : public FlashTest, public ::testing::WithParamInterface<ChipErase> {};

// With the part's chip-erase opcode, or sector by sector without one.
TEST_P(ChipEraseTest, ErasesTheWholePart) {
  const ChipErase& c = GetParam();
  // The junk covers the whole part, so a sector left out anywhere shows up as bytes other than
  // 0xFF.
  BuildWith(PartOf(RowOf(c.id), c.size, 0), Junk(c.size));
  Identify(RowOf(c.id), c.size);
  const uint8_t protection = part().status();
  ASSERT_EQ(_HwxSerialEraseFlashImage(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Log("flash-erase").size(), c.erases);
  const auto bytes = Stored(0, c.size);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(part().status(), protection);
}

// The second part takes 4 erases for its 0x20000 bytes, which comes to 0x8000 bytes apiece.
INSTANTIATE_TEST_SUITE_P(Parts, ChipEraseTest,
                         ::testing::Values(ChipErase{0xC220, 0x100000, 1},
                                           ChipErase{0x9D7C, 0x20000, 4}),
                         [](const auto& info) { return casenames::Hex("Part", info.param.id); });

TEST_F(FlashTest, APartThatStaysBusyFailsTheChange) {
  BuildWith(PartOf(RowOf(0xC220), 0x100000, 0));
  Identify(RowOf(0xC220), 0x100000);
  // The part is made busy after identification, so the failures below come from the erases and the
  // write.
  part().SetBusyStuck(true);
  EXPECT_EQ(_HwxSerialEraseFlashImage(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxEraseFlashSectorRange(handle_, 0, 0x1000), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxEraseSectorsForImage(handle_, 0x1000), HWX_STATUS_TIMEOUT);
  const std::vector<uint8_t> image = Image(16);
  // The erases pass the timeout on, but the image write reports its own failure status, so a
  // caller can't recognise a busy part from that status.
  EXPECT_EQ(_HwxAtmelSerialFlashWriteImage(handle_, image.data(), 16, 0, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_TRUE(Log("flash-erase").empty());
  EXPECT_TRUE(Log("flash-program").empty());
}

TEST_F(FlashTest, ErasesThatCannotRunAreRefusedWithoutTouchingThePart) {
  BuildWith(PartOf(RowOf(0x2020), 0x100000, 0x14));
  Identify(RowOf(0x2020), 0x100000);  // no sectors at all
  EXPECT_EQ(HwxEraseFlashSectorRange(handle_, 0, 0x1000), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(HwxEraseSectorsForImage(handle_, 0x1000), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_HwxEraseFlashSectors(handle_, 0x1000, 0xD8, 0), HWX_STATUS_FEATURE_NOT_SUPPORTED);
  // Switches the adapter's description to a part that has sectors, so the refusals that follow are
  // due to the arguments and not to the part.
  Identify(RowOf(0xC220), 0x100000);
  // A length or sector size of zero answers with a timeout, and so does a null handle for the
  // range erase, whereas the other two functions report a null handle with statuses of their own.
  EXPECT_EQ(HwxEraseFlashSectorRange(handle_, 0, 0), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(_HwxEraseFlashSectors(handle_, 0, 0xD8, 0x10000), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxEraseFlashSectorRange(nullptr, 0, 0x1000), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxEraseSectorsForImage(nullptr, 0x1000), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxSerialEraseFlashImage(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(Log("flash-erase").empty());
}

TEST_F(FlashTest, ANonSerialPartIsErasedThroughTheFamilysChipErase) {
  BuildWith(PartOf(RowOf(0xC220), 0x100000, 0x14));
  // The slot takes a plain function, so the lambda can't capture and counts in a static, which is
  // reset in case the test runs again in the same process.
  static int calls = 0;
  calls = 0;
  handle_->NdiFunctions.HwxFuncEraseFlashImage = [](HWX_ADAPTER_HANDLE) -> HWX_STATUS {
    ++calls;
    return HWX_STATUS_SUCCESS;
  };
  EXPECT_EQ(HwxEraseSectorsForImage(handle_, 0x1000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(calls, 1);
}

// The progress callback receives only a percentage and no context, so its record lives at
// namespace scope and is cleared before use.
std::vector<UINT32> progress;
void Progress(UINT32 percentage) { progress.push_back(percentage); }

TEST_F(FlashTest, ReadsComposeLittleEndianAndReportProgress) {
  std::vector<uint8_t> contents = Junk(0x200);
  // Four different bytes make the order visible: the byte at the lowest address must end up lowest
  // in the value, so 0x11 and 0x22 read as 0x2211.
  contents[0x100] = 0x11;
  contents[0x101] = 0x22;
  contents[0x102] = 0x33;
  contents[0x103] = 0x44;
  BuildWith(PartOf(RowOf(0xC220), 0x100000, 0x14), contents);
  UINT8 byte = 0;
  UINT16 word = 0;
  UINT32 dword = 0;
  EXPECT_EQ(HwxSerialReadFlash8(handle_, 0x103, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x44);
  EXPECT_EQ(HwxSerialReadFlash16(handle_, 0x100, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x2211);
  EXPECT_EQ(HwxSerialReadFlash32(handle_, 0x100, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0x44332211u);
  EXPECT_EQ(HwxSerialReadFlash8(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSerialReadFlash8(nullptr, 0, &byte), HWX_STATUS_INVALID_ADAPTER_HANDLE);

  progress.clear();
  std::vector<uint8_t> read(120);
  ASSERT_EQ(HwxSerialReadFlashImageFromOffset(handle_, 120, read.data(), 0x100, Progress, 10),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, std::vector<uint8_t>(contents.begin() + 0x100, contents.begin() + 0x178));
  // The read starts at 10 percent and spreads the other 90 over 120 bytes. Integer division gives
  // 10 + 37 = 47 after 50 bytes and 10 + 75 = 85 after 100; the last 20 bytes bring no further
  // report.
  EXPECT_EQ(progress, (std::vector<UINT32>{10 + 50 * 90 / 120, 10 + 100 * 90 / 120}));
  // The variant without an offset reads from the start of the part.
  EXPECT_EQ(HwxSerialReadFlashImage(handle_, 4, read.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read[0], contents[0]);
}

}  // namespace
}  // namespace flashtest
