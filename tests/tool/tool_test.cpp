// End to end: TARN-sim runs as a process on the machine files of machines/,
// and the tests check its exit code, standard output and error, the log and
// the NVM it leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The default machine: the card's two functions, the card whose NVM carries
// other IDs, the card with the small EEPROM; the maker's own adapter matches
// nothing and the other vendor's device is not listed.
const std::string kDefaultTable = Table({"U", "S", "-", "-", "x", "x"});

// These are the two endings of a run on the default machine once its one outdated card is found:
// written after a yes or without asking, or left alone after a no.
const std::string kUpdated = Written(1) + Summary(6, 1);
const std::string kDeclined = Summary(6, 0);

class Update : public ToolTest {
 protected:
  // Call this after a run on the default machine, since it reads the NVM files that run left in
  // the state folder. nic1 and maker0 are compared with the same starting image, "foreign".
  void ExpectOtherCardsUnchanged() {
    EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("foreign")));
    EXPECT_TRUE(SameWords(Nvm("nic2"), MachineNvm("small")));
    EXPECT_TRUE(SameWords(Nvm("maker0"), MachineNvm("foreign")));
  }
};

// The answer here is the default input of Tarn, "y\n". Standard output is compared as a whole, so
// an extra, missing or reordered line fails the test.
TEST_F(Update, AnsweredYesWritesTheImageKeepingTheCardsOwnData) {
  const Outcome run = Tarn("default");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, kBanner + "Scanning...\n" + kDefaultTable +
                         "Current Drosk/Varek firmware version 0108/4.21\n" + kPrompt + kUpdated);
  EXPECT_EQ(run.err, "");

  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("bAutomaticMode is 0\nbGenerateLog is 1\n"));
  EXPECT_THAT(log, HasSubstr("1. Adapter #/Bus/Device/Function: (1, 3/0/0)\n"
                             "1. ID: 1F3A/7312/1D5A/0D12\n"));
  EXPECT_THAT(log, HasSubstr("1. MAC Address: 021F3A00A000\n"));
  EXPECT_THAT(log, HasSubstr("There are 6 device(s) that match the required inputs.\n"
                             "Of these, 1 need(s) updating.\n"));
  // Sixteen buffers of 1024 cover the 16384 words of the NVM. Offsets are logged in hexadecimal,
  // so the last buffer starts at 15 * 1024 = 15360 = 3c00.
  EXPECT_EQ(Count(log, "Writing 1024 bytes at offset "), 16u);
  EXPECT_THAT(log, HasSubstr("Writing 1024 bytes at offset 3c00\n"));
  EXPECT_THAT(log, HasSubstr("Checksum updated.\n\n"));

  const std::vector<uint16_t> after = Nvm("nic0");
  // The size is asserted first because the checks below index into the vector, which is empty if
  // the state file cannot be read.
  ASSERT_EQ(after.size(), 16384u);
  EXPECT_EQ(after, UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
  // This computes the checksum from the words actually left on the card, besides the comparison
  // with the expected image above.
  EXPECT_EQ(after[0x3F], T312NvmChecksum(after));
  ExpectOtherCardsUnchanged();
}

// Both runs share the state folder, so the second starts from the NVM the first one wrote. It
// shows 0210/4.25 instead of 0108/4.21 but the same table, and writing again must give identical
// words: the data kept from the card has to survive being kept twice.
TEST_F(Update, ASecondRunSeesTheNewVersionAndOffersTheUpdateAgain) {
  ASSERT_EQ(Tarn("default").exitCode, 1);
  const std::vector<uint16_t> first = Nvm("nic0");
  const Outcome run = Tarn("default");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.out,
              HasSubstr(kDefaultTable + "Current Drosk/Varek firmware version 0210/4.25\n"));
  EXPECT_THAT(run.out, HasSubstr(kUpdated));
  EXPECT_TRUE(SameWords(Nvm("nic0"), first));
}

// The name becomes the suffix of the test's name, so it must be unique and made of letters and
// digits. The flag says whether the input should lead to a write.
struct Answer {
  std::string name;
  std::string input;
  bool yes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

class Answers : public Update, public ::testing::WithParamInterface<Answer> {};

// The first y or n, in either case, answers; end of input is a no.
TEST_P(Answers, DecideWhetherAnythingIsWritten) {
  const Outcome run = Tarn("default", {}, GetParam().input);
  EXPECT_EQ(run.exitCode, 1);
  const std::string head = kBanner + "Scanning...\n" + kDefaultTable +
                           "Current Drosk/Varek firmware version 0108/4.21\n" + kPrompt;
  // Up to the prompt both outcomes print the same text, so the answer may only change what follows
  // it. After a no the card must still hold the words the machine gave it.
  if (GetParam().yes) {
    EXPECT_EQ(run.out, head + kUpdated);
  } else {
    EXPECT_EQ(run.out, head + kDeclined);
    EXPECT_TRUE(SameWords(Nvm("nic0"), MachineNvm("card-a")));
  }
  ExpectOtherCardsUnchanged();
}

// The tool skips characters until it meets a y or n. In "what? No" the first such letter is the N,
// so nothing is written; in "okay" it is the final y, which counts as a yes; in "\nY\n" the
// leading newline is passed over.
INSTANTIATE_TEST_SUITE_P(Inputs, Answers,
                         ::testing::Values(Answer{"No", "n\n", false},
                                           Answer{"EndOfInput", "", false},
                                           Answer{"NoAfterOtherText", "what? No\n", false},
                                           Answer{"YInsideAWord", "okay\n", true},
                                           Answer{"UpperCaseYes", "\nY\n", true}),
                         [](const auto& info) { return info.param.name; });

// The input is empty, which would count as a no if the tool asked, so the new version word proves
// that it did not. The output is that of an answered run without the prompt.
TEST_F(Update, AutomaticModeWritesWithoutAsking) {
  const Outcome run = Tarn("default", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, kBanner + "Scanning...\n" + kDefaultTable +
                         "Current Drosk/Varek firmware version 0108/4.21\n" + kUpdated);
  EXPECT_EQ(Nvm("nic0")[0x15], 0x0210);
}

// Silent mode keeps automatic mode on even though -noauto follows it, as the log's two settings
// show. Only the console is silenced: the log is still written and holds the result.
TEST_F(Update, SilentModeWritesWithoutAnyOutput) {
  const Outcome run = Tarn("default", {"-silent", "-noauto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(File("update.log"), HasSubstr("bSilentMode is 1\nbAutomaticMode is 1\n"));
  EXPECT_THAT(File("update.log"), HasSubstr("1 devices updated to Drosk/Varek FW 0210/4.25.\n"));
  EXPECT_EQ(Nvm("nic0")[0x15], 0x0210);
}

// The first card's iSCSI section does not fit its EEPROM: its update fails
// before anything is written, and the second card is not touched.
TEST_F(Update, AFailedDeviceEndsTheRunBeforeTheNext) {
  const Outcome run = Tarn("two-cards");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_THAT(run.out, HasSubstr(Table({"U", "S", "U", "S"})));
  EXPECT_THAT(run.out, HasSubstr("WARNING: DO NOT POWER OFF SYSTEM OR INTERRUPT THIS UPDATE.\n"
                                 "Updating NVM, device 1 of 2... "));
  // The missing progress line and the missing summary together show that the run stopped at the
  // first card, rather than skipping it and going on.
  EXPECT_THAT(run.out, Not(HasSubstr("device 2 of 2")));
  EXPECT_THAT(run.out, Not(HasSubstr("matching devices found")));
  // The first message ends without a newline, so the next one follows it on the same line.
  EXPECT_EQ(run.err,
            "PreserveRange: Size failureCannot preserve user settings.\n"
            "Adapter NVM update failed\n");
  EXPECT_TRUE(SameWords(Nvm("nic0"), MachineNvm("iscsi-at-end")));
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));
}

// The first card's EEPROM hangs in the second buffer's write: that write
// fails, the run ends there without a checksum, and the second card is not
// touched.
TEST_F(Update, AWriteFailureEndsTheRunBeforeTheNextCard) {
  const Outcome run = Tarn("write-fault");
  EXPECT_EQ(run.exitCode, 255);
  // The two dots agree with the log below, where two buffers were begun and one was written.
  EXPECT_THAT(run.out, EndsWith("Updating NVM, device 1 of 2... .."));
  EXPECT_EQ(run.err, "Buffered EEPROM write failure...Adapter NVM update failed\n");
  const std::string log = File("update.log");
  EXPECT_EQ(Count(log, "Successfully wrote 1024 bytes"), 1u);
  // Offset 400 is hexadecimal for 1024, the start of the second buffer. The failure code is left
  // open because the match ends just before it.
  EXPECT_THAT(
      log, HasSubstr("Writing 1024 bytes at offset 400\nHwxWriteEepromBuffer16 failed with code "));
  EXPECT_THAT(log, Not(HasSubstr("Checksum updated.")));
  // The checksum step comes after the last buffer and was never reached, so the card is compared
  // with the image as sent and not with that of a finished update. The checksum word 0x3F lies
  // within the first buffer, which is compared below.
  const std::vector<uint16_t> image = SentImage(MachineNvm("card-a"), kKeptOfCardA);
  const std::vector<uint16_t> after = Nvm("nic0");
  ASSERT_EQ(after.size(), image.size());
  // Only the first 1024 words are certain. The write of the second buffer failed partway, so the
  // test makes no claim about the words from there on.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 1024, image.begin()));
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));
}

// Exit code 0 is for a run whose matching devices need nothing. Code 1 means that a card needed
// the update, even when the user declined it, as the Answers tests show.
TEST_F(Update, NothingToUpdateEndsWithZero) {
  const Outcome run = Tarn("up-to-date");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner + "Scanning...\n" + Table({"-", "-"}) + "No devices need updating.\n");
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("foreign")));
}

// ---------------------------------------------------------------------------
// Runs that end before any device is written.

using Outcomes = ToolTest;

// With no device found there is no table, and the run ends with 255 like other failures.
TEST_F(Outcomes, NoSupportedDevice) {
  const Outcome run = Tarn("unsupported");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.out, kBanner + "Scanning...\n");
  EXPECT_EQ(run.err, "No Varek(R) devices found.\n");
}

// Here a device is found but does not match, which gives 2 instead of the 255 of a machine without
// any supported device. The log names the reason for the device.
TEST_F(Outcomes, SupportedButNoneMatching) {
  const Outcome run = Tarn("maker-only");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, kBanner + "Scanning...\n");
  EXPECT_EQ(run.err, "No matching network controller located - update not applied.\n");
  EXPECT_THAT(File("update.log"), HasSubstr("This device doesn't match the [match] section.\n"));
  EXPECT_TRUE(SameWords(Nvm("maker0"), MachineNvm("foreign")));
}

// The library refuses to start on another processor architecture.
TEST_F(Outcomes, NotX86_64) {
  const Outcome run = Tarn("not-x86");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.err, "\nThis program was built for a different version of Windows\n");
  EXPECT_THAT(File("update.log"),
              HasSubstr("\nThis program was built for a different version of Windows\n"));
  // The default input would have answered yes, so the unchanged NVM shows that the run ended
  // before any write.
  EXPECT_TRUE(SameWords(Nvm("nic0"), MachineNvm("card-a")));
}

// The expected output is the banner, or empty when silent mode was already on. The usage text
// depends on the options accepted before the refused one.
struct Refused {
  std::string name;
  std::vector<std::string> arguments;
  std::string out;
  std::string usage;  // the three option lines
};

const std::string kDefaultUsage =
    "\t-auto - don't wait for user input\n"
    "\t-nolog - don't generate log info\n"
    "\t-silent - don't display any user interface\n";

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class RefusedArguments : public ToolTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedArguments, ShowTheUsageAndEndWith255) {
  const Outcome run = Tarn("default", GetParam().arguments);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.err, "Usage: 8RW27NK55H6_TARN_4.25 [options]\n" + GetParam().usage);
  // A refused argument must end the run before the log file is created, so that a mistyped command
  // leaves nothing behind in the working folder.
  EXPECT_FALSE(Exists("update.log"));
  EXPECT_TRUE(SameWords(Nvm("nic0"), MachineNvm("card-a")));
}

// Options match only as whole words in lower case with a dash. In the last case parsing stops at
// "bogus": the -nosilent after it has no effect, so the banner stays hidden and the usage offers
// -nosilent.
INSTANTIATE_TEST_SUITE_P(Arguments, RefusedArguments,
                         ::testing::Values(Refused{"OtherCase", {"-Auto"}, kBanner, kDefaultUsage},
                                           Refused{"Slash", {"/auto"}, kBanner, kDefaultUsage},
                                           Refused{"Suffix", {"-autox"}, kBanner, kDefaultUsage},
                                           Refused{"Undo", {"-undo"}, kBanner, kDefaultUsage},
                                           // The lines offer the opposite of what was parsed so
                                           // far; silent mode is on when the banner is written.
                                           Refused{
                                               "AfterSettings",
                                               {"-auto", "-nolog", "-silent", "bogus", "-nosilent"},
                                               "",
                                               "\t-noauto - wait for user input\n"
                                               "\t-log [filename] - generate log info\n"
                                               "\t-nosilent - display the user interface\n"}),
                         [](const auto& info) { return info.param.name; });

struct LogCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string log;  // "" for none
};

void PrintTo(const LogCase& logCase, std::ostream* out) { *out << logCase.name; }

class LogOptions : public ToolTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogOptions, ChooseTheLogFile) {
  // An older log is put in place first, so the test can tell a log that was replaced from one that
  // was appended to or never opened.
  std::ofstream(work_ / "update.log") << "an earlier run's log\n";
  const Outcome run = Tarn("maker-only", GetParam().arguments);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "No matching network controller located - update not applied.\n");
  // With logging off the older log must keep its text, and there is no new log to look into.
  if (GetParam().log.empty()) {
    EXPECT_EQ(File("update.log"), "an earlier run's log\n");
    return;
  }
  const std::string log = File(GetParam().log);
  EXPECT_THAT(log, Not(HasSubstr("an earlier run's log")));
  EXPECT_THAT(log, HasSubstr("VERSION: 1.0.0\n"));
  EXPECT_THAT(log, HasSubstr("Embedded image, size 16384 words, begins:\n"
                             "0840 0000 0000 FFFF FFFF FFFF 0040 FFFF \n\n"));
  EXPECT_THAT(log, HasSubstr("=== Begin enumeration of discovered devices ===\nScanning...\n"));
  EXPECT_THAT(log, HasSubstr("No matching network controller located - update not applied.\n"));
}

// A -log at the end, or followed by another option, takes no file name and falls back to
// update.log; "-auto" is then read as an option. When -log and -nolog are both given, the later
// one wins.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LogOptions,
    ::testing::Values(LogCase{"Default", {}, "update.log"}, LogCase{"NoLog", {"-nolog"}, ""},
                      LogCase{"Named", {"-log", "named.log"}, "named.log"},
                      LogCase{"LogLast", {"-log"}, "update.log"},
                      LogCase{"LogBeforeAnOption", {"-log", "-auto"}, "update.log"},
                      LogCase{"NoLogThenLog", {"-nolog", "-log"}, "update.log"},
                      LogCase{"LogThenNoLog", {"-log", "-nolog"}, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(ToolTest, ALogThatCannotBeOpenedEndsTheRun) {
  // A folder cannot be opened for writing, which makes the log fail whatever the user's rights
  // are, even for root.
  std::filesystem::create_directory(work_ / "folder");
  const Outcome run = Tarn("default", {"-log", "folder"});
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "Could not open log file folder\n");
  EXPECT_TRUE(SameWords(Nvm("nic0"), MachineNvm("card-a")));
}

// The tool runs as root: its log never follows a symbolic link.
TEST_F(ToolTest, ALogThatIsASymbolicLinkIsRefused) {
  std::ofstream(work_ / "target") << "not to be touched\n";
  // The link leads to an existing, writable file, so an ordinary open would succeed and empty it.
  // The target's unchanged text shows that the link was not followed.
  std::filesystem::create_symlink(work_ / "target", work_ / "update.log");
  const Outcome run = Tarn("maker-only");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.err, "Could not open log file update.log\n");
  EXPECT_EQ(File("target"), "not to be touched\n");
}

}  // namespace
}  // namespace tooltest
