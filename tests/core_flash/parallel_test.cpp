// Parallel flash parts through the window: identification, the size and
// method tables, both chip-erase command sets, the three programming methods
// chosen by identifier, and the parts' faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "casenames.h"
#include "hwx/hwx.h"
#include "hwxflash.h"
#include "paralleltest.h"

namespace paralleltest {
namespace {

using hwxsim::ParallelFlashCommands;
using hwxsim::ParallelFlashConfig;

// Shorter than the 0x2000 bytes of junk loaded before a write and smaller than the smallest part
// used here (0x8000), so there is old content behind the image that the erase has to remove.
constexpr UINT32 kImageBytes = 0x1800;

// ---------------------------------------------------------------------------
// The tables.

TEST(ParallelTablesTest, IdentifiersAreUniqueAndEveryMethodRowHasASize) {
  // Inserting into a set reports false for an identifier already present, which is how duplicates
  // are caught. The sizes are collected first because the method rows are then looked up among
  // them.
  std::set<UINT16> sized;
  for (const HwxParallelFlashSize& row : kHwxParallelFlashSizes) {
    EXPECT_TRUE(sized.insert(row.Id).second) << std::hex << row.Id;
    EXPECT_NE(row.Bytes, 0u);
  }
  std::set<UINT16> methods;
  for (const HwxParallelFlashPart& row : kHwxParallelFlashParts) {
    EXPECT_TRUE(methods.insert(row.Id).second) << std::hex << row.Id;
    EXPECT_TRUE(sized.contains(row.Id)) << std::hex << row.Id << " has no size";
    // The page size is nonzero exactly for the page method: a page row without a size and a byte
    // row with one both fail.
    EXPECT_EQ(row.PageBytes != 0, row.Method == HwxParallelProgramming::kPage)
        << std::hex << row.Id;
  }
}

// An identifier that the table lacks gives size 0 and not an error, so callers have to treat 0 as
// unknown.
TEST(ParallelTablesTest, SizeById) {
  EXPECT_EQ(_HwxGetFlashSizeById(0xBFD6), 0x40000u);
  EXPECT_EQ(_HwxGetFlashSizeById(0x1FDC), 0x8000u);
  EXPECT_EQ(_HwxGetFlashSizeById(0xEF40), 0xFA0000u);
  EXPECT_EQ(_HwxGetFlashSizeById(0x1234), 0u);
}

// ---------------------------------------------------------------------------
// Identification and erase.

class ParallelFlashTest : public ParallelTest {};

TEST_F(ParallelFlashTest, IdentificationGivesTheIdentifierAndSizeAndLeavesWritesDisabled) {
  Build({.id = 0xBFD6, .bytes = 0x40000});
  EXPECT_EQ(handle_->FlashInfo.ActualFlashSize, 0x40000u);
  EXPECT_FALSE(part().writeEnabled());
  // The part is back in reading: the array's bytes, not its identifier.
  UINT8 value = 0;
  ASSERT_EQ(HwxReadFlash8(handle_, 0, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xFF);
  // With nowhere to put either result the call is refused.
  EXPECT_EQ(_HwxGetFlashIdAndSize(handle_, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

struct EraseCase {
  const char* name;
  ParallelFlashConfig part;
};

class ParallelEraseTest : public ParallelTest, public ::testing::WithParamInterface<EraseCase> {};

// Runs the same blank and filled sequence against each command set; the check for filled bytes
// decides whether the erase sends anything.
TEST_P(ParallelEraseTest, AFilledPartIsErasedAndABlankOneGetsNoCommand) {
  Build(GetParam().part);
  EXPECT_FALSE(_HwxCheckFlashFilled(handle_));
  EXPECT_EQ(HwxEraseFlashImage(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Log("flash-erase").empty()) << "a blank part is not erased";

  // Junk has no 0xFF byte, so the part surely counts as filled and every one of the 0x400 bytes
  // must change in the erase.
  part().Load(Junk(0x400));
  EXPECT_TRUE(_HwxCheckFlashFilled(handle_));
  EXPECT_EQ(HwxEraseFlashImage(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Log("flash-erase").size(), 1u);
  EXPECT_EQ(Stored(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  EXPECT_FALSE(part().writeEnabled());
}

// The first part keeps the configuration's default command set, while the second names its own,
// matching what the driver selects for its identifier.
INSTANTIATE_TEST_SUITE_P(
    Dialects, ParallelEraseTest,
    ::testing::Values(EraseCase{"SixByte", {.id = 0xBFB4, .bytes = 0x10000}},
                      EraseCase{"TwoByte",
                                {.id = 0x31B9,
                                 .bytes = 0x8000,
                                 .commands = ParallelFlashCommands::kProgramVerify}}),
    casenames::ByName());

TEST_F(ParallelFlashTest, AnEraseThatLeavesAByteFailsTheTwoByteErase) {
  // The part must hold junk, since a blank one would be skipped without a single erase command.
  Build({.id = 0x31B9, .bytes = 0x8000, .commands = ParallelFlashCommands::kProgramVerify},
        Junk(0x100));
  part().LeaveByteOnErase(0x80);
  EXPECT_EQ(HwxEraseFlashImage(handle_), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(Log("flash-erase").size(), 10u) << "ten attempts";
  EXPECT_FALSE(part().writeEnabled());
}

// The image write tries its erase ten times and then gives up, traced.
TEST_F(ParallelFlashTest, AnEraseThatFailsTenTimesEndsTheImageWrite) {
  Build({.id = 0x31B9, .bytes = 0x8000, .commands = ParallelFlashCommands::kProgramVerify},
        Junk(0x100));
  part().LeaveByteOnErase(0x10);
  // The last check searches the driver's log for the error text, so debug printing has to be on
  // before the write starts.
  HwxEnableDebugPrint(0x80000);
  std::vector<uint8_t> image = Image(0x100);
  EXPECT_EQ(HwxWriteFlashImage(handle_, image.data(), 0x100, nullptr), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(Log("flash-erase").size(), 100u) << "ten image erases of ten attempts each";
  // Giving up on the erase must end the write before a byte is programmed.
  EXPECT_TRUE(Log("flash-program").empty());
  EXPECT_NE(DriverLog().find("ERROR: Flash erase failed\n"), std::string::npos);
}

TEST_F(ParallelFlashTest, AToggleThatNeverStopsFailsTheWait) {
  Build({.id = 0xBFB4, .bytes = 0x10000});
  // Set after Build, so that identification runs on a part that behaves normally. Releasing the
  // toggle afterwards shows that the same wait succeeds again and keeps no state from the failure.
  part().StickToggle(true);
  EXPECT_EQ(_HwxFlashWaitBit6Toggle(handle_), HWX_STATUS_FLASH_WRITE_FAILED);
  part().StickToggle(false);
  EXPECT_EQ(_HwxFlashWaitBit6Toggle(handle_), HWX_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// Programming: the method the identifier selects writes an image that reads
// back equal, programming only erased bytes.

struct MethodCase {
  const char* name;
  ParallelFlashConfig part;
};

// The two byte-by-byte methods: programs checked by the verify command, and
// by the toggle bit.
const MethodCase kVerifyCommandPart{
    "VerifyCommand",
    {.id = 0x31B9, .bytes = 0x8000, .commands = ParallelFlashCommands::kProgramVerify}};
const MethodCase kTogglePollingPart{"TogglePolling", {.id = 0xBFB4, .bytes = 0x10000}};

// Every method faces a part with old content in its first 0x2000 bytes, so a write that skipped
// the erase would program onto unerased bytes and be noticed.
class ParallelMethodTest : public ParallelTest, public ::testing::WithParamInterface<MethodCase> {
 protected:
  void BuildFilled() { Build(GetParam().part, Junk(0x2000)); }
};

TEST_P(ParallelMethodTest, TheImageWriteErasesProgramsAndVerifies) {
  BuildFilled();
  std::vector<uint8_t> image = Image(kImageBytes);
  // Bytes 0x100 to 0x13F of the image equal erased flash; whichever way a method treats them, they
  // must read back as 0xFF.
  std::fill_n(image.begin() + 0x100, 0x40, UINT8{0xFF});  // erased bytes in the image
  // The progress callback is passed as a plain function, so the lambda can't capture and needs a
  // static to write to. The static outlives one parameter's run, hence the clear.
  static std::vector<UINT32> progress;
  progress.clear();
  ASSERT_EQ(HwxWriteFlashImage(handle_, image.data(), kImageBytes,
                               [](UINT32 percent) { progress.push_back(percent); }),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0, kImageBytes), image);
  // The image ends at 0x1800 but the junk ran on to 0x2000, so this range proves that the erase
  // reached beyond the image.
  EXPECT_EQ(Stored(kImageBytes, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(Log("flash-erase").size(), 1u);
  // The recorded value is the count of bytes in that program that were not erased beforehand, so
  // zero is required of each one.
  for (const hwxsim::Operation& program : Log("flash-program"))
    EXPECT_EQ(program.value, 0u) << "a program onto an unerased byte at " << program.address;
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(part().writeEnabled());
  UINT32 failOffset = 0;
  // The stored bytes were compared directly above; this repeats the comparison through the
  // driver's own reads.
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), kImageBytes, &failOffset, nullptr),
            HWX_STATUS_SUCCESS);
}

// The image byte at 0x321 is 0xA5 ^ 0x21 ^ 0x03 = 0x87. As that differs from the erased 0xFF, a
// byte that doesn't take is a real mismatch, and the later verify has to stop at exactly this
// offset.
TEST_P(ParallelMethodTest, AByteThatDoesNotTakeFailsTheWrite) {
  BuildFilled();
  part().FailByte(0x321);
  std::vector<uint8_t> image = Image(kImageBytes);
  EXPECT_EQ(HwxWriteFlashImage(handle_, image.data(), kImageBytes, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_FALSE(part().writeEnabled());
  UINT32 failOffset = 0;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), kImageBytes, &failOffset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(failOffset, 0x321u);
}

// Two parts are programmed byte by byte and three by the page, with pages of 64, 128 and 256
// bytes. The identifier picks the driver's method, so each configured page size has to agree with
// it.
INSTANTIATE_TEST_SUITE_P(
    Methods, ParallelMethodTest,
    ::testing::Values(kVerifyCommandPart, kTogglePollingPart,
                      MethodCase{"Page64", {.id = 0x1FDC, .bytes = 0x8000, .pageBytes = 64}},
                      MethodCase{"Page128", {.id = 0xBF3D, .bytes = 0x10000, .pageBytes = 128}},
                      MethodCase{"Page256", {.id = 0x1FBA, .bytes = 0x40000, .pageBytes = 256}}),
    casenames::ByName());

class ParallelPollingTest : public ParallelTest,
                            public ::testing::WithParamInterface<MethodCase> {};

// Flags 3: no erase (the part is blank), the image's own MAC address.
TEST_P(ParallelPollingTest, AToggleThatNeverStopsFailsTheProgram) {
  // No contents are given: flags 3 leave out the erase, so the part must already be blank for
  // programming to be legal.
  Build(GetParam().part);
  part().StickToggle(true);
  std::vector<uint8_t> image = Image(0x100);
  EXPECT_EQ(HwxWriteFlashImageEx(handle_, image.data(), 0x100, 3, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_TRUE(Log("flash-erase").empty());
  EXPECT_FALSE(part().writeEnabled());
}

// The part checked by the verify command is left out, because its programs don't wait on the
// toggle bit.
INSTANTIATE_TEST_SUITE_P(
    Methods, ParallelPollingTest,
    ::testing::Values(kTogglePollingPart,
                      MethodCase{"Page128", {.id = 0xBF3D, .bytes = 0x10000, .pageBytes = 128}}),
    casenames::ByName());

// A part that left the bus reads all ones, which never toggles: the wait
// fails at once, as does a program by either polling method, instead of
// running its reads out against all ones.
class ParallelVanishTest : public ParallelTest, public ::testing::WithParamInterface<MethodCase> {
 protected:
  // Measures on the simulated machine's clock, so the limits don't depend on how fast the host
  // runs the test.
  uint64_t Since(uint64_t start) { return machine_.clock().Now() - start; }
};

TEST_P(ParallelVanishTest, APartThatLeftTheBusEndsEveryWaitAtOnce) {
  // The limit of 500000 ns is half a millisecond, below a full wait and with room for a few
  // register and window accesses.
  constexpr uint64_t kFewMicroseconds = 500000;  // virtual ns; a full wait takes milliseconds
  Build(GetParam().part);
  // The part leaves only after Build, which has to read its identifier and size.
  machine_.FindCard("parallel")->model().SetVanished(0, true);
  uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxFlashWaitBit6Toggle(handle_), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_LT(Since(start), kFewMicroseconds);
  std::vector<uint8_t> image = Image(0x100);
  // The start is taken anew so that the write is held to the limit by itself, without the time of
  // the wait above.
  start = machine_.clock().Now();
  EXPECT_EQ(HwxWriteFlashImageEx(handle_, image.data(), 0x100, 3, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_LT(Since(start), kFewMicroseconds);
}

INSTANTIATE_TEST_SUITE_P(Methods, ParallelVanishTest,
                         ::testing::Values(kVerifyCommandPart, kTogglePollingPart),
                         casenames::ByName());

TEST_F(ParallelFlashTest, AnImageLargerThanThePartIsRefusedBeforeAnyErase) {
  Build({.id = 0xBFB4, .bytes = 0x10000}, Junk(0x100));
  // One byte more than the part's 0x10000. The part holds junk, so an erase sent before the size
  // check would appear in the log.
  std::vector<uint8_t> image = Image(0x10001);
  EXPECT_EQ(HwxWriteFlashImage(handle_, image.data(), 0x10001, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_TRUE(Log("flash-erase").empty());
}

}  // namespace
}  // namespace paralleltest
