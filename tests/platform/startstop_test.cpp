// Library start and stop on the simulated machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "hwx/hwx.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"
#include "platformtest.h"

namespace {

using platformtest::PlatformTest;
using platformtest::ScopedWorkingDirectory;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The first value selects driverless mode, and the second lets a start that cannot reach the
// driver fall back to it. The third is 0 in all three sets.
constexpr HWX_OS_INIT_OPTIONS kDriverless = {1, 0, 0};
constexpr HWX_OS_INIT_OPTIONS kDriverOnly = {0, 0, 0};
constexpr HWX_OS_INIT_OPTIONS kDriverOrDriverless = {0, 1, 0};

class StartStopTest : public PlatformTest {
 protected:
  // Starts the library and returns its status; its standard output lands in
  // output_.
  HWX_STATUS Start(HWX_OS_INIT_OPTIONS options) {
    // The capture surrounds the start alone and ends whatever status comes back, so a failed start
    // leaves no capture running.
    CaptureStdout();
    const HWX_STATUS status = HwxInitializeOsEx(options);
    output_ = GetCapturedStdout();
    return status;
  }

  // Asks the host for the size behind the descriptor; a negative answer is taken to mean that it
  // is not open.
  static bool IsOpen(int descriptor) { return hwx::HwxGetHost().FileSize(descriptor) >= 0; }

  std::string output_;
};

TEST_F(StartStopTest, DriverlessStartOpensDevMemAndStopClosesIt) {
  ASSERT_EQ(Start(kDriverless), HWX_STATUS_SUCCESS);
  EXPECT_EQ(output_, "");
  // Copied, because the stop resets the field and the check after it still needs the old number.
  const INT32 descriptor = Global_OsVariables.MappingDescriptor;
  // 0 does not count as an opened descriptor here, which agrees with a stop that leaves descriptor
  // 0 alone.
  EXPECT_GT(descriptor, 0);
  EXPECT_TRUE(IsOpen(descriptor));
  EXPECT_EQ(Global_OsVariables.JxDriverMode, 0);
  EXPECT_TRUE(_HwxIsDriverlessModeOs());
  EXPECT_EQ(Global_OsVariables.DriverDescriptor, HWX_NO_DESCRIPTOR);
  // No kernel support driver was looked for, loaded or removed.
  EXPECT_TRUE(machine_.programs().runs().empty());
  EXPECT_TRUE(machine_.programs().removals().empty());
  EXPECT_FALSE(machine_.files().Exists("/dev/hwx"));

  EXPECT_EQ(HwxExitOs(), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(IsOpen(descriptor));
  // The field is reset as well as the descriptor closed. Otherwise a second stop could close a
  // number that had since been given to another file.
  EXPECT_EQ(Global_OsVariables.MappingDescriptor, HWX_NO_DESCRIPTOR);
  // A second stop has nothing left to close.
  EXPECT_EQ(HwxExitOs(), HWX_STATUS_SUCCESS);
}

TEST_F(StartStopTest, StopBeforeAnyStartClosesNothing) {
  // The zeroed record holds 0 in its descriptor fields: descriptor 0 is never
  // closed.
  const bool standardInputOpen = IsOpen(0);
  Global_OsVariables.MappingDescriptor = 0;
  EXPECT_EQ(HwxExitOs(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(IsOpen(0), standardInputOpen);
}

struct StartFailure {
  const char* name;
  // Changes one or more properties of an otherwise working machine before the start.
  std::function<void(hwxsim::Machine&)> prepare;
  HWX_STATUS status;
  const char* output;

  // GoogleTest finds this function by argument lookup and prints the case by its name; without it,
  // it would dump the bytes of the struct.
  friend void PrintTo(const StartFailure& failure, std::ostream* os) { *os << failure.name; }
};

// StartStopTest is already a test fixture, so only the parameter interface is added.
class StartFailureTest : public StartStopTest,
                         public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, FailsWithStatusAndMessage) {
  GetParam().prepare(machine_);
  EXPECT_EQ(Start(kDriverless), GetParam().status);
  EXPECT_EQ(output_, GetParam().output);
  // Accepts both the 0 of a cleared record and a negative value: what matters is that no opened
  // descriptor is left in the record.
  EXPECT_LE(Global_OsVariables.MappingDescriptor, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , StartFailureTest,
    ::testing::Values(StartFailure{"NotRoot", [](hwxsim::Machine& m) { m.SetUid(1000); },
                                   0xC86A8009, "Insufficient security to access the HWX APIs"},
                      StartFailure{"WrongMachine",
                                   [](hwxsim::Machine& m) { m.SetMachineName("ppc64"); },
                                   0xC86A800F, "Attempt to Load on Incorrect OS\n"},
                      StartFailure{"WrongMachineBeforeRootCheck",
                                   [](hwxsim::Machine& m) {
                                     // Machine and user are both wrong here. The message about the
                                     // operating system shows that the machine check comes first.
                                     m.SetMachineName("i686");
                                     m.SetUid(1000);
                                   },
                                   0xC86A800F, "Attempt to Load on Incorrect OS\n"},
                      StartFailure{"NoDevMem",
                                   [](hwxsim::Machine& m) { m.files().Remove("/dev/mem"); },
                                   0xC86A8009, "Cannot connect to /dev/mem device."}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST_F(StartStopTest, KernelDriverModeWithoutTheDriver) {
  // Without fallback the start fails with the driver client's status.
  EXPECT_EQ(Start(kDriverOnly), HWX_STATUS_JX_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(output_, "Connection to JX driver failed - please reinstall it!");
  EXPECT_LE(Global_OsVariables.MappingDescriptor, 0);

  // With fallback it ends in driverless mode.
  EXPECT_EQ(Start(kDriverOrDriverless), HWX_STATUS_SUCCESS);
  EXPECT_EQ(output_, "Connection to JX driver failed - please reinstall it!");
  EXPECT_GT(Global_OsVariables.MappingDescriptor, 0);
  EXPECT_EQ(Global_OsVariables.JxDriverMode, 0);
  EXPECT_EQ(HwxExitOs(), HWX_STATUS_SUCCESS);

  // The text is captured only to keep it out of the test's own output; it is not compared.
  CaptureStdout();
  EXPECT_EQ(HwxInitializeOs(), HWX_STATUS_SUCCESS);
  GetCapturedStdout();
  EXPECT_GT(Global_OsVariables.MappingDescriptor, 0);
}

TEST_F(StartStopTest, StartClearsTheStateRecord) {
  Global_OsVariables.UserSpaceMappingDisabled = 1;
  Global_OsVariables.PortIoWord = 7;
  // A high index, so a clearing that covers only the front of the record would be noticed.
  Global_OsVariables.MappingTable[49999].InUse = 1;
  Global_OsVariables.NonPagedPciTable[3].Size = 5;
  ASSERT_EQ(Start(kDriverless), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Global_OsVariables.UserSpaceMappingDisabled, 0);
  EXPECT_EQ(Global_OsVariables.PortIoWord, 0);
  EXPECT_EQ(Global_OsVariables.MappingTable[49999].InUse, 0u);
  EXPECT_EQ(Global_OsVariables.NonPagedPciTable[3].Size, 0u);
}

TEST_F(StartStopTest, DebugMaskFromTheEnvironmentOpensTheDebugFileBeforeTheRootCheck) {
  // The debug file is created in the current directory, so the test moves to one of its own.
  ScopedWorkingDirectory directory;
  machine_.SetEnv("JX_DEBUG_LOG", "0x00010000");
  // The start is made to fail at the root check. Finding the mask set and the file open afterwards
  // proves that both were done before it.
  machine_.SetUid(1000);
  EXPECT_EQ(Start(kDriverless), HWX_STATUS_ACCESS_DENIED);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x10000u);
  EXPECT_TRUE(HwxIsDebugFileOpen());
  // Closing writes the last line expected below, so it has to come before the read.
  HwxDebugPrintCloseFile();
  // The notices of the start use mask 0x4000, which 0x10000 does not enable.
  EXPECT_EQ(directory.Read("jxsdk.log"),
            "-------------Opening debuglog file-------------\n"
            "-------------Closing debuglog file-------------\n");
}

TEST_F(StartStopTest, DebugMaskDigitsAreReadInPlace) {
  ScopedWorkingDirectory directory;
  // Upper-case X is accepted; a character that is no digit counts as 0.
  machine_.SetEnv("JX_DEBUG_LOG", "0X000040g0");
  ASSERT_EQ(Start(kDriverless), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0x4000u);
  HwxDebugPrintCloseFile();
  EXPECT_THAT(directory.Read("jxsdk.log"),
              HasSubstr(":00000: Debug print enabled by system variable\n"));
}

TEST_F(StartStopTest, BadDebugMaskWarnsAndStartsWithoutDebugOutput) {
  // In turn: too few digits, the right length but a prefix in the wrong place, the right form but
  // an empty mask, and one digit too many.
  for (const char* value : {"0x1", "10x0000000", "0x00000000", "0x000100000"}) {
    SCOPED_TRACE(value);
    ScopedWorkingDirectory directory;
    machine_.SetEnv("JX_DEBUG_LOG", value);
    // The exact comparison below needs a log without the warning of the previous round.
    machine_.files().WriteFile("/var/log/jxmod.log", "");
    EXPECT_EQ(Start(kDriverless), HWX_STATUS_SUCCESS);
    // The warning reaches the driver log although no mask is enabled, as the mask of 0 below
    // shows.
    EXPECT_EQ(DriverLog(),
              "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be "
              "used!\n");
    EXPECT_EQ(HwxGetCurrentDebugPrintMask(), 0u);
    EXPECT_FALSE(directory.Exists("jxsdk.log"));
    // Each round ends with a stop and a closed driver log, so the next one starts from the same
    // state.
    HwxExitOs();
    _HwxDebugPrintCloseDriverLog();
  }
}

TEST_F(StartStopTest, NoDebugMaskWritesNothing) {
  ASSERT_EQ(Start(kDriverless), HWX_STATUS_SUCCESS);
  // The log is not even created when there is nothing to write.
  EXPECT_FALSE(machine_.files().Exists("/var/log/jxmod.log"));
  EXPECT_FALSE(HwxIsDebugFileOpen());
}

TEST_F(StartStopTest, TargetOperatingSystemIsOnlyX86_64) {
  const struct {
    const char* machine;
    // The whole name must match, with its case: "x86_64_v2" and "X86_64" are both refused.
    BOOLEAN target;
  } cases[] = {{"x86_64", TRUE}, {"i686", FALSE},      {"ia64", FALSE},   {"ppc64", FALSE},
               {"ppc", FALSE},   {"x86_64_v2", FALSE}, {"X86_64", FALSE}, {"aarch64", FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    machine_.SetMachineName(c.machine);
    // Reset for each row, so the 16 must come from this call. It is stored even when the machine
    // is refused.
    UINT32 out = 0;
    EXPECT_EQ(HwxIsTargetOperatingSystem(&out), c.target);
    EXPECT_EQ(out, 16u);
    // The output pointer is optional, and the answer does not depend on it.
    EXPECT_EQ(HwxIsTargetOperatingSystem(nullptr), c.target);
  }
}

TEST_F(StartStopTest, SecurityCheckWantsRoot) {
  EXPECT_EQ(HwxCheckSecurity(), HWX_STATUS_SUCCESS);
  // The lowest user number that is not root: any number but 0 would do for a refusal.
  machine_.SetUid(1);
  EXPECT_EQ(HwxCheckSecurity(), HWX_STATUS_ACCESS_DENIED);
}

TEST_F(StartStopTest, VirtualMachineCheckNeedsTheDriver) {
  ScopedWorkingDirectory directory;
  ASSERT_EQ(HwxDebugPrintOpenFile("debug.log"), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_OS);
  // The pointer is checked before the driver, or this call would return the status expected from
  // the next one.
  EXPECT_EQ(HwxIsVirtualMachine(nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A marker that must survive: a failed query leaves the caller's variable as it was.
  BOOLEAN virtualMachine = 7;
  EXPECT_EQ(HwxIsVirtualMachine(&virtualMachine), HWX_STATUS_JX_DRIVER_NOT_CONNECTED);
  EXPECT_EQ(virtualMachine, 7);
  HwxDebugPrintCloseFile();
  EXPECT_THAT(directory.Read("debug.log"),
              HasSubstr(": HwxIsVirtualMachine: JX driver not connected\n"));
}

TEST_F(StartStopTest, PlatformQueries) {
  EXPECT_TRUE(HwxIsDriverlessPossible());
  UINT32 support = 0;
  EXPECT_EQ(HwxDebugPrintSupport(&support), HWX_STATUS_SUCCESS);
  EXPECT_EQ(support, 11u);
  // Null is accepted here and still reported as success, unlike in HwxIsVirtualMachine.
  EXPECT_EQ(HwxDebugPrintSupport(nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetMaximumContiguousAllocationSize(), 0x20000u);
  // Only a lower bound, because the count depends on the machine that runs the test.
  EXPECT_GE(HwxGetLogicalCpuCount(), 1u);

  // An unset variable gives null. With a null buffer of size 0 a set one still gives its text
  // through the returned pointer, so a buffer is not required.
  EXPECT_EQ(HwxGetEnvironmentVariable("JX_DEBUG_LOG", nullptr, 0), nullptr);
  machine_.SetEnv("SOME_NAME", "value");
  EXPECT_STREQ(HwxGetEnvironmentVariable("SOME_NAME", nullptr, 0), "value");
}

}  // namespace
