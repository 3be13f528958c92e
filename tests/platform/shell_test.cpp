// The runner of constant shell commands: silent commands, scanned answers,
// the current shell, reboot and clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "linux/library/linuxlibraryos_i.h"
#include "platformtest.h"

namespace {

using platformtest::PlatformTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using Argv = std::vector<std::string>;

// A machine whose /bin/sh answers "echo $0" with shellName and every other
// command with status and output.
class ShellTest : public PlatformTest {
 protected:
  // The script reads shellName_ and answer_ each time a command runs, so a test can change either
  // between two calls.
  ShellTest() {
    HwxEnableDebugPrint(HWX_DEBUG_MASK_OS);
    machine_.programs().Script("/bin/sh", [this](const Argv& argv) -> hwxsim::ProgramAnswer {
      // The command text is the third argument, after the shell's path and "-c"; the size is
      // checked before it is indexed.
      if (argv.size() > 2 && argv[2] == "echo $0") return {0, shellName_ + "\n"};
      return answer_;
    });
  }

  // The command texts the shell was given, "echo $0" included.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const Argv& argv : machine_.programs().runs()) {
      // A failed EXPECT does not leave the loop, so at(2) below throws on a short vector where an
      // index would read past its end.
      EXPECT_EQ(argv.size(), 4u);
      EXPECT_EQ(argv[0], "/bin/sh");
      EXPECT_EQ(argv[1], "-c");
      commands.push_back(argv.at(2));
    }
    return commands;
  }

  std::string shellName_ = "sh";
  // Tests that leave this untouched rely on its default being taken as success.
  hwxsim::ProgramAnswer answer_;
};

TEST_F(ShellTest, CommandsRunThroughBinShWithAnArgumentVector) {
  EXPECT_EQ(HwxRebootSystem(), 0);
  ASSERT_EQ(machine_.programs().runs().size(), 1u);
  // With "sh -c" the word after the command text becomes $0, here "sh". The single run shows that
  // a reboot does not ask for the current shell first.
  EXPECT_THAT(machine_.programs().runs()[0], ElementsAre("/bin/sh", "-c", "reboot", "sh"));
}

TEST_F(ShellTest, SilentCommandDiscardsOutputForTheCurrentShell) {
  // Each silent command asks for the shell's name again, so the change to "-tcsh" takes effect on
  // the very next call.
  EXPECT_EQ(_HwxSilentCommand("lsmod | grep jxmod", 0xC86A0008), HWX_STATUS_SUCCESS);
  shellName_ = "-tcsh";
  EXPECT_EQ(_HwxSilentCommand("lsmod | grep jxmod", 0xC86A0008), HWX_STATUS_SUCCESS);
  // The redirection follows the shell's syntax: the Bourne form sends descriptor 2 after
  // descriptor 1, while the C shell form joins both in "> &".
  EXPECT_THAT(Commands(), ElementsAre("echo $0", "lsmod | grep jxmod > /dev/null 2>&1", "echo $0",
                                      "lsmod | grep jxmod > & /dev/null"));
}

TEST_F(ShellTest, SilentCommandFailure) {
  answer_ = {1, ""};
  // The caller's own code comes back, not the exit status 1 of the command.
  EXPECT_EQ(_HwxSilentCommand("modprobe jxmod", 0xC86A8017), 0xC86A8017u);
  // The match ends before the errno number, which is not fixed by the test.
  EXPECT_THAT(DriverLog(),
              HasSubstr("_HwxSilentCommand: Cannot execute command modprobe jxmod > /dev/null "
                        "2>&1 - errno "));

  // A null command gets a fixed status instead of the code the caller passed.
  EXPECT_EQ(_HwxSilentCommand(nullptr, 0xC86A8017), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxSilentCommand: ERROR Command is NULL\n"));
}

TEST_F(ShellTest, CurrentShellByTheAnswerOfEcho) {
  const struct {
    const char* answer;
    const char* shell;
    // An unknown name also ends in /bin/sh, so the returned path cannot tell "bash" from "sh"; the
    // log has to.
    bool known;
  } cases[] = {{"sh", "/bin/sh", true},
               {"-tcsh", "/bin/tcsh", true},
               {"bash", "/bin/sh", false},
               {"", "/bin/sh", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Emptied for each row, so that the check for a silent lookup does not see the messages of
    // another row.
    machine_.files().WriteFile("/var/log/jxmod.log", "");
    shellName_ = c.answer;
    EXPECT_STREQ(_HwxGetCurrentShell(), c.shell);
    if (c.known) {
      EXPECT_EQ(DriverLog(), "");
    } else {
      EXPECT_THAT(
          DriverLog(),
          HasSubstr(std::string("_HwxGetCurrentShell: ERROR - unknown shell: ") + c.answer + "\n"));
      EXPECT_THAT(DriverLog(), HasSubstr("_HwxGetCurrentShell: ERROR, cannot determine current "
                                         "shell - returning default - /bin/sh\n"));
    }
  }
}

TEST_F(ShellTest, ScanResponseOfCommand) {
  answer_ = {0, "250 hwx\n"};
  int major = 0;
  char name[8] = "";
  EXPECT_EQ(_HwxScanResponseOfCommand("cat /proc/devices", 0xC86A8017, "%d %7s", &major, name),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(major, 250);
  EXPECT_STREQ(name, "hwx");
  // The command goes out unchanged and without a question for the shell's name, since its output
  // is needed and not discarded.
  EXPECT_THAT(Commands(), ElementsAre("cat /proc/devices"));

  // No output to scan.
  answer_ = {0, ""};
  // The command itself succeeds with status 0; the failure comes only from the scan, which finds
  // nothing to convert.
  EXPECT_EQ(_HwxScanResponseOfCommand("true", 0xC86A8017, "%d", &major), 0xC86A8017u);
  EXPECT_THAT(DriverLog(),
              HasSubstr("_HwxScanResponseOfCommand: Scanning for command 'true' failed!"));

  EXPECT_EQ(_HwxScanResponseOfCommand(nullptr, 0xC86A8017, "%d", &major),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxScanResponseOfCommand("true", 0xC86A8017, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxScanResponseOfCommand: Command or Format is NULL!\n"));
}

TEST_F(ShellTest, ClearScreenPassesTheClearingSequenceOn) {
  // The terminal codes for moving the cursor home and erasing the display. The call must write
  // them to standard output byte for byte, with nothing added.
  answer_ = {0, "\x1b[H\x1b[2J"};
  CaptureStdout();
  EXPECT_EQ(_HwxClearScreen(), 0);
  EXPECT_EQ(GetCapturedStdout(), "\x1b[H\x1b[2J");
  EXPECT_THAT(Commands(), ElementsAre("clear"));

  answer_ = {3, ""};
  // Here the exit status of the command is the result itself, not a library status.
  EXPECT_EQ(HwxRebootSystem(), 3);
}

TEST_F(ShellTest, MissingShellIsAFailure) {
  // 127 is the status a shell gives for a command it cannot find. This answer also meets the
  // question for the shell's name, so the name lookup fails first and the command still ends with
  // the caller's code.
  machine_.programs().Script("/bin/sh", hwxsim::ProgramAnswer{127, ""});
  EXPECT_EQ(_HwxSilentCommand("ls /lib/modules", 0xC86A0008), 0xC86A0008u);
}

}  // namespace
