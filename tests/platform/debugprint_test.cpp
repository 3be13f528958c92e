// The masked debug print: masks, the line prefix on the virtual clock, the
// line limit, the log files and the mask stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hwx/hwx.h"
#include "os_i.h"
#include "platformtest.h"

namespace {

using platformtest::PlatformTest;
using platformtest::ScopedWorkingDirectory;
using ::testing::EndsWith;

// Messages are sent through the print calls and read back from where they landed: the driver log
// on the simulated machine, or the debug and SDK files in a scratch working directory. Where a
// line goes depends on state left by earlier calls: an open debug file takes lines away from the
// driver log, while an open SDK file gets them in addition. Masks, file pointers and the mask
// stack are globals that outlive a call, so the order of enabling, opening and closing matters in
// these tests. The second fixture works on the stack alone and resets those globals around its
// tests.
constexpr const char* kOpening = "-------------Opening debuglog file-------------\n";
constexpr const char* kClosing = "-------------Closing debuglog file-------------\n";

class DebugPrintTest : public PlatformTest {};

TEST_F(DebugPrintTest, LineIsWrittenWhenTheMaskSharesABit) {
  HwxEnableDebugPrint(0x4000);
  // 0x200 shares no bit with 0x4000, so the line is dropped, yet the call reports success. The
  // next mask, 0x4200, shares 0x4000 and is printed whole in the prefix, not just the matching
  // bit.
  EXPECT_EQ(HwxMaskedDebugPrint(0x200, "adapter %d\n", 1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxMaskedDebugPrint(0x4200, "adapter %d\n", 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DriverLog(), "00004200:00000: adapter 2\n");

  // The SDK mask lets lines through as well.
  _HwxEnableSdkDebugPrint(0x8);
  // The ordinary mask is still 0x4000, so this line passes through the SDK mask alone.
  HwxMaskedDebugPrint(0x8, "sdk\n");
  EXPECT_THAT(DriverLog(), EndsWith("00000008:00000: sdk\n"));
}

TEST_F(DebugPrintTest, NothingIsWrittenWhileDebugPrintIsOff) {
  HwxMaskedDebugPrint(0xFFFFFFFF, "silent\n");
  HwxDebugPrint("silent\n");
  // The log must not even be created while printing is off, whatever bits a message carries.
  EXPECT_FALSE(machine_.files().Exists("/var/log/jxmod.log"));
}

TEST_F(DebugPrintTest, PrefixCountsMillisecondsSinceTheFirstLineModulo65536) {
  HwxEnableDebugPrint(0x4000);
  const UINT64 ticksPerMillisecond = HwxGetTimeStampsPerMillisecond();
  ASSERT_GT(ticksPerMillisecond, 0u);
  HwxMaskedDebugPrint(0x4000, "first\n");
  machine_.clock().Advance(1234 * ticksPerMillisecond);
  HwxMaskedDebugPrint(0x4000, "second\n");
  // The clock already stands at 1234 ms, so this brings it to 70000 ms after the first line. The
  // prefix shows 70000 - 65536 = 4464.
  machine_.clock().Advance((70000 - 1234) * ticksPerMillisecond);
  HwxMaskedDebugPrint(0x4000, "third\n");
  EXPECT_EQ(DriverLog(),
            "00004000:00000: first\n"
            "00004000:01234: second\n"
            "00004000:04464: third\n");
}

TEST_F(DebugPrintTest, BodyIsCutTo499Characters) {
  HwxEnableDebugPrint(0x4000);
  const std::string body(600, 'x');
  HwxMaskedDebugPrint(0x4000, "%s", body.c_str());
  // The cut line has no newline: it leaves the line-buffered stream on close.
  _HwxDebugPrintCloseDriverLog();
  // The limit applies to the body alone: the 16 characters of prefix come on top of the 499.
  EXPECT_EQ(DriverLog(), "00004000:00000: " + std::string(499, 'x'));

  // The log was closed above, so it can be emptied here and the next print opens it anew.
  machine_.files().WriteFile("/var/log/jxmod.log", "");
  HwxEnableDebugPrint(0x1);
  HwxDebugPrint("%s", body.c_str());
  _HwxDebugPrintCloseDriverLog();
  EXPECT_EQ(DriverLog(), std::string(499, 'x'));
}

TEST_F(DebugPrintTest, PlainPrintNeedsBitOneAndHasNoPrefix) {
  HwxEnableDebugPrint(0x4000);
  HwxDebugPrint("hidden\n");
  // 0x4001 adds bit 0, which the plain print looks for; 0x4000 alone kept the line before it
  // hidden.
  HwxEnableDebugPrint(0x4001);
  HwxDebugPrint("plain %s\n", "text");
  EXPECT_EQ(DriverLog(), "plain text\n");
}

TEST_F(DebugPrintTest, DebugFileTakesTheLinesWhileItIsOpen) {
  // The relative file names below resolve inside this directory, so it has to exist before the
  // first open.
  ScopedWorkingDirectory directory;
  HwxEnableDebugPrint(0x4000);
  HwxMaskedDebugPrint(0x4000, "to the driver log\n");
  ASSERT_EQ(HwxDebugPrintOpenFile("./jxsdk.log"), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxIsDebugFileOpen());
  HwxMaskedDebugPrint(0x4000, "to the file\n");
  // An open file does not change the filtering: the mask 0x4000 lacks bit 0, so this plain line
  // appears in neither log.
  HwxDebugPrint("not enabled\n");
  // A second open fails and leaves the file as it is.
  EXPECT_EQ(HwxDebugPrintOpenFile("./jxsdk.log"), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(HwxDebugPrintOpenFile(nullptr), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(HwxDebugPrintCloseFile(), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsDebugFileOpen());
  HwxMaskedDebugPrint(0x4000, "back to the driver log\n");
  // Closing with no file open is not an error.
  EXPECT_EQ(HwxDebugPrintCloseFile(), HWX_STATUS_SUCCESS);

  EXPECT_EQ(directory.Read("jxsdk.log"),
            std::string(kOpening) + "00004000:00000: to the file\n" + kClosing);
  EXPECT_EQ(DriverLog(),
            "00004000:00000: to the driver log\n"
            "00004000:00000: back to the driver log\n");

  // Reopening appends.
  ASSERT_EQ(HwxDebugPrintOpenFile("./jxsdk.log"), HWX_STATUS_SUCCESS);
  HwxDebugPrintCloseFile();
  EXPECT_EQ(directory.Read("jxsdk.log"), std::string(kOpening) + "00004000:00000: to the file\n" +
                                             kClosing + kOpening + kClosing);
}

TEST_F(DebugPrintTest, FileSwitchWithoutAnOpenFileKeepsTheDriverLog) {
  // Mask bit 0x20000 chooses the debug file, but none is open.
  HwxEnableDebugPrint(0x24000);
  EXPECT_EQ(Global_FileDebugPrintEnabled, 1);
  // The recorded switch alone does not divert output; without a file pointer the line falls back
  // to the driver log.
  HwxMaskedDebugPrint(0x4000, "line\n");
  EXPECT_EQ(DriverLog(), "00004000:00000: line\n");
}

TEST_F(DebugPrintTest, EnablingDriverLogOutputMarksTheDriverLog) {
  machine_.files().WriteFile("/var/log/jxmod.log", "earlier\n");
  // FALSE selects the driver log. The mark is appended at once, after the existing text and
  // without waiting for a message.
  _HwxEnableDebugPrint(FALSE);
  EXPECT_EQ(Global_FileDebugPrintEnabled, 0);
  EXPECT_EQ(DriverLog(), "earlier\n--- Enabled Debug Print ---\n");
  EXPECT_TRUE(machine_.programs().runs().empty());
}

TEST_F(DebugPrintTest, SdkFileGetsEveryLineToo) {
  ScopedWorkingDirectory directory;
  ASSERT_EQ(_HwxSdkDebugPrintOpenFile(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxSdkDebugPrintOpenFile(), HWX_STATUS_RESOURCE_UNAVAILABLE);
  _HwxEnableSdkDebugPrint(0x40);
  HwxMaskedDebugPrint(0x40, "both\n");
  // No ordinary mask was set, so the SDK mask alone brings the line here; the SDK file receives
  // its own copy, checked below.
  EXPECT_EQ(DriverLog(), "00000040:00000: both\n");

  // Opening a debug file closes the SDK file and turns the SDK mask off.
  ASSERT_EQ(HwxDebugPrintOpenFile("debug.log"), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Global_SdkDebugPrintEnabled, 0);
  EXPECT_EQ(Global_SdkDebugPrintMask, 0u);
  EXPECT_EQ(Global_SdkDebugFilePointer, nullptr);
  EXPECT_EQ(directory.Read("JXSDK.LOG"),
            std::string(kOpening) + "00000040:00000: both\n" + kClosing);
  // The SDK mask is now 0 and no ordinary mask was ever enabled, so the line is dropped and
  // debug.log holds just its two marker lines.
  HwxMaskedDebugPrint(0x40, "nowhere\n");
  HwxDebugPrintCloseFile();
  EXPECT_EQ(directory.Read("debug.log"), std::string(kOpening) + kClosing);
}

TEST_F(DebugPrintTest, LogFilesAreNotOpenedThroughSymbolicLinks) {
  ScopedWorkingDirectory directory;
  // The links dangle on purpose: an open that followed one would create target, which the check
  // below would find. The two names differ in case because the debug file and the SDK file are
  // separate files.
  ASSERT_EQ(symlink("target", "jxsdk.log"), 0);
  ASSERT_EQ(symlink("target", "JXSDK.LOG"), 0);
  EXPECT_EQ(HwxDebugPrintOpenFile("./jxsdk.log"), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(_HwxSdkDebugPrintOpenFile(), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_FALSE(directory.Exists("target"));

  // Here the target exists, so a followed link would show up as text in it.
  machine_.files().WriteFile("/var/log/target.log", "");
  machine_.files().AddLink("/var/log/jxmod.log", "target.log");
  EXPECT_EQ(_HwxDebugPrintToDebugger("text\n"), HWX_STATUS_DEBUG_PRINT_FAILED);
  EXPECT_EQ(machine_.files().ReadFile("/var/log/target.log"), "");
}

TEST_F(DebugPrintTest, DriverLogThatCannotBeOpenedIsTriedAgain) {
  // A directory in the log's place makes the open fail. Once it is removed the next print
  // succeeds, so the failure is not remembered, and the lost line is not written later.
  machine_.files().MakeDirectory("/var/log/jxmod.log");
  EXPECT_EQ(_HwxDebugPrintToDebugger("lost\n"), HWX_STATUS_DEBUG_PRINT_FAILED);
  machine_.files().Remove("/var/log/jxmod.log");
  EXPECT_EQ(_HwxDebugPrintToDebugger("kept\n"), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DriverLog(), "kept\n");
}

TEST_F(DebugPrintTest, SyslogSwitchIsOnlyRecorded) {
  HwxEnableDebugPrint(0x4000);
  HwxSendDebuggerMessagesToSyslog(TRUE);
  EXPECT_EQ(Global_DebugPrintToSyslog, TRUE);
  HwxMaskedDebugPrint(0x4000, "line\n");
  EXPECT_EQ(DriverLog(), "00004000:00000: line\n");
}

// The mask stack needs no machine: nothing is printed.
class MaskStackTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so they are reset before it, against leftovers, and after it, for
  // whatever runs next.
  void SetUp() override { platformtest::ResetDebugPrint(); }
  void TearDown() override { platformtest::ResetDebugPrint(); }
};

TEST_F(MaskStackTest, HoldsEntriesZeroTo255) {
  HwxEnableDebugPrint(0x4000);
  EXPECT_EQ(Global_DebugMaskStack[0], 0x4000u);
  // Enabling filled entry 0, so 255 pushes take the index to 255 and use up all 256 entries. The
  // push after that is refused and leaves both mask and index alone.
  for (UINT32 push = 1; push <= 255; ++push)
    ASSERT_EQ(HwxDebugPrintPushMask(push), HWX_STATUS_SUCCESS) << push;
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 255u);
  EXPECT_EQ(HwxDebugPrintPushMask(0x9999), HWX_STATUS_DEBUG_STACK_FULL);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 255u);
  EXPECT_EQ(Global_DebugMaskStackIndex, 255u);

  // A pop returns the mask it removes, not the one it uncovers, so the first gives 255 and the
  // last gives 1.
  for (UINT32 pop = 255; pop >= 1; --pop) ASSERT_EQ(HwxDebugPrintPopMask(), pop);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x4000u);
  // A pop at the bottom returns the current mask and changes nothing.
  EXPECT_EQ(HwxDebugPrintPopMask(), 0x4000u);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x4000u);
  EXPECT_EQ(Global_DebugMaskStackIndex, 0u);
}

TEST_F(MaskStackTest, EnableStoresTheMaskAtTheCurrentIndexAndResetsTheIndex) {
  HwxEnableDebugPrint(0x1);
  HwxDebugPrintPushMask(0x2);
  HwxDebugPrintPushMask(0x3);
  HwxEnableDebugPrint(0x4);
  EXPECT_EQ(Global_DebugMaskStackIndex, 0u);
  // Two pushes left the index at 2, so 0x4 lands in entry 2 before the index returns to 0.
  EXPECT_EQ(Global_DebugMaskStack[2], 0x4u);
  EXPECT_EQ(Global_DebugMaskStack[0], 0x1u);
  // The mask in force is held apart from the stack: it is 0x4 although the index points at entry
  // 0, which still holds 0x1.
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x4u);
}

TEST_F(MaskStackTest, GuardedBracket) {
  HwxEnableDebugPrint(0x4000);
  // 77 is a marker that no push here would produce, so finding it again proves that index was not
  // written.
  UINT32 index = 77;
  EXPECT_EQ(HwxDebugPrintCheckAndPushMask(0x4000, 0x40000, nullptr, TRUE),
            HWX_STATUS_INVALID_PARAMETER);

  // A required bit missing from the current entry: no push, index untouched.
  EXPECT_EQ(HwxDebugPrintCheckAndPushMask(0x4100, 0x40000, &index, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(index, 77u);
  EXPECT_EQ(Global_DebugMaskStackIndex, 0u);

  // addCurrent adds the current mask to the pushed one.
  EXPECT_EQ(HwxDebugPrintCheckAndPushMask(0x4000, 0x40000, &index, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x44000u);
  // Only exactly 1 adds it.
  UINT32 inner = 0;
  // Required 0x40000 is contained in the current 0x44000, so the push happens; with 2 as the last
  // argument the new mask is 0x80000 alone.
  EXPECT_EQ(HwxDebugPrintCheckAndPushMask(0x40000, 0x80000, &inner, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(inner, 2u);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x80000u);

  // Pops happen only while the index is on the stack and holds required.
  EXPECT_EQ(HwxDebugPrintCheckAndPopMask(0x40000, 3), 0u);
  // Index 3 above lies beyond the top, and entry 2 holds 0x80000, which lacks 0x4000. Both calls
  // return 0 and leave the stack as it is.
  EXPECT_EQ(HwxDebugPrintCheckAndPopMask(0x4000, 2), 0u);
  // Brackets close in reverse order, the inner index 2 first and then the outer index 1.
  EXPECT_EQ(HwxDebugPrintCheckAndPopMask(0x80000, inner), 0x80000u);
  EXPECT_EQ(HwxDebugPrintCheckAndPopMask(0x40000, index), 0x44000u);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x4000u);
  // Entry 1 has been popped already, so closing the same bracket twice does nothing.
  EXPECT_EQ(HwxDebugPrintCheckAndPopMask(0x4000, 1), 0u);
}

TEST_F(MaskStackTest, CheckAndPushOnAFullStackReportsTheUnchangedIndex) {
  HwxEnableDebugPrint(0x1);
  for (UINT32 push = 1; push <= 255; ++push) HwxDebugPrintPushMask(0x1);
  UINT32 index = 0;
  EXPECT_EQ(HwxDebugPrintCheckAndPushMask(0x1, 0x2, &index, FALSE), HWX_STATUS_DEBUG_STACK_FULL);
  // The index is written even though the push failed, and 255 belongs to an earlier push. Check
  // the status before using the index for a pop.
  EXPECT_EQ(index, 255u);
}

}  // namespace
