// Finding, loading, versioning, connecting and unloading the kernel support
// driver, through library start and stop.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <functional>
#include <string>

#include "drivertest.h"
#include "linux/library/linuxlibraryos_i.h"

namespace {

using drivertest::DriverTest;
using drivertest::kAnyVersion;
using drivertest::kDriverOnly;
using drivertest::kDriverOrDriverless;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The path holds the running release, 6.1.0-sim, so it fits only tests that leave the simulated
// machine's release and system name as they are.
constexpr char kModulePath[] = "/lib/modules/6.1.0-sim/kernel/drivers/net/jxmod.ko";

using LifeCycleTest = DriverTest;

// Follows one whole life: the module file is there but not loaded, the start loads and connects
// it, and the stop disconnects and removes it.
TEST_F(LifeCycleTest, AnInstalledDriverIsLoadedByArgumentVectorConnectedAndRemovedAtStop) {
  Install();
  // 1.2.1 passes for the required 1.2; the third part does not count.
  driver().SetVersion("1.2.1");
  ASSERT_EQ(Start(kDriverOrDriverless), HWX_STATUS_SUCCESS);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(Global_OsVariables.JxDriverMode, 1);
  // Command and path arrive as separate arguments. The single entry also shows that modprobe was
  // not tried once insmod had worked.
  EXPECT_THAT(ModuleCommands(), ElementsAre(ElementsAre("insmod", kModulePath)));

  // The cast gives null both when the path is absent and when something other than a device node
  // stands there, hence the assertion before the node is used.
  const auto node =
      std::dynamic_pointer_cast<hwxsim::DeviceNode>(machine_.files().Find("/dev/hwx"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->mode(), mode_t{S_IFCHR | 0600});
  EXPECT_EQ(major(node->device()), 250u);
  EXPECT_EQ(driver().references(), 1);
  EXPECT_TRUE(HwxIsJxDriverConnected());
  EXPECT_EQ(Global_OsVariables.MappingDescriptor, Global_OsVariables.DriverDescriptor)
      << "the driver can map, so it is the mapping descriptor";

  // A second connect neither opens another descriptor nor raises the counter.
  EXPECT_EQ(_HwxConnectToJxDriver(), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(driver().references(), 1);

  EXPECT_EQ(HwxExitOs(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(driver().references(), 0);
  EXPECT_FALSE(machine_.files().Exists("/dev/hwx"));
  EXPECT_FALSE(driver().loaded());
  ASSERT_EQ(machine_.programs().removals().size(), 1u);
  EXPECT_EQ(machine_.programs().removals()[0].name, "jxmod");
  // O_NONBLOCK alone: with O_TRUNC added, delete_module would ask for the forced removal of a
  // module in use.
  EXPECT_EQ(machine_.programs().removals()[0].flags, unsigned{O_NONBLOCK}) << "never forced";
  EXPECT_EQ(Global_OsVariables.DriverDescriptor, HWX_NO_DESCRIPTOR);
}

TEST_F(LifeCycleTest, TheValidationSystemKeepsTheModuleInAFolderOfItsOwn) {
  // Set before Install() and the start, which have to agree on the folder.
  machine_.SetSystemName("OMBROS");
  Install();
  ASSERT_EQ(Start(kDriverOrDriverless), HWX_STATUS_SUCCESS);
  EXPECT_THAT(ModuleCommands(),
              ElementsAre(ElementsAre("insmod",
                                      "/lib/modules/6.1.0-sim/kernel/drivers/net/jxmod/jxmod.ko")));
  EXPECT_EQ(Global_OsVariables.JxDriverMode, 1);
}

TEST_F(LifeCycleTest, AnOldKernelLoadsTheModuleByNameUnforced) {
  machine_.SetRelease("2.4.37");
  Install();
  EXPECT_TRUE(HwxIsJxDriverInstalled());
  ASSERT_EQ(Start(kDriverOnly), HWX_STATUS_SUCCESS);
  // The module is named without a path, and no -f is passed, which would have insmod load it
  // despite a kernel version mismatch.
  EXPECT_THAT(ModuleCommands(), ElementsAre(ElementsAre("insmod", "-k", "-s", "jxmod")));
}

TEST_F(LifeCycleTest, TheInstalledTestNeverReachesAShell) {
  // A release with shell syntax in it is only ever part of a path.
  machine_.SetRelease("6.1.0;touch x");
  // Asked before and after Install(), so that the strange release is shown to be looked up as a
  // literal folder name, and not merely to fail.
  EXPECT_FALSE(HwxIsJxDriverInstalled());
  Install();
  EXPECT_TRUE(HwxIsJxDriverInstalled());
  // Looks at all runs, the shell's included, which ModuleCommands() would leave out.
  for (const std::vector<std::string>& argv : machine_.programs().runs())
    for (const std::string& argument : argv) EXPECT_THAT(argument, Not(HasSubstr("touch")));
}

// How a start in kernel-driver mode ends on machines with the driver in
// different states.
struct StartCase {
  const char* name;
  // Receives the test as well as the driver, as some cases need the fixture's Install(true), which
  // also loads the driver and makes its node.
  std::function<void(DriverTest&, hwxsim::KernelSupportDriver&)> setUp;
  HWX_OS_INIT_OPTIONS options;
  HWX_STATUS status;
  UINT8 driverMode;
  // Independent of the status: a start that fails may still leave the module loaded.
  bool loadedAfter;
  const char* output;
};

// Makes Install() public, because it is protected in the fixture and the case lambdas stand
// outside the class. They are handed a DriverTest& and cast it back to StartCases&, which holds
// because only the test body below calls them, with itself.
class StartCases : public DriverTest, public ::testing::WithParamInterface<StartCase> {
 public:
  using DriverTest::Install;
};

// setUp runs before Start(), so each row describes the machine as the library finds it. The driver
// mode tells a fallback from a real connection: AbsentWithFallback succeeds with mode 0, Installed
// with mode 1.
TEST_P(StartCases, EndAsTheDriverAllows) {
  const StartCase& c = GetParam();
  c.setUp(*this, driver());
  EXPECT_EQ(Start(c.options), c.status);
  EXPECT_EQ(Global_OsVariables.JxDriverMode, c.driverMode);
  EXPECT_EQ(driver().loaded(), c.loadedAfter);
  EXPECT_EQ(output_, c.output);
}

constexpr char kReinstall[] = "Connection to JX driver failed - please reinstall it!";

// The rows cover the version check on a loaded driver, an absent driver, failing load commands, a
// missing node and the run domain. The version rows start with the driver loaded and its node
// made, so that the version can be read.
INSTANTIATE_TEST_SUITE_P(Drivers, StartCases,
                         ::testing::Values(
                             StartCase{
                                 "Installed",
                                 [](DriverTest&, hwxsim::KernelSupportDriver& d) { d.Install(); },
                                 kDriverOnly, HWX_STATUS_SUCCESS, 1, true, ""},
                             StartCase{"LoadedOfAnotherVersion",
                                       [](DriverTest& t, hwxsim::KernelSupportDriver& d) {
                                         static_cast<StartCases&>(t).Install(true);
                                         // The wrong version is unloaded and the file loaded in
                                         // its place, which here is 1.3 again. So the start fails
                                         // while the module ends up loaded.
                                         d.SetVersion("1.3");
                                       },
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_WRONG_VERSION, 0, true,
                                       kReinstall},
                             StartCase{"LoadedOfAnotherVersionAccepted",
                                       [](DriverTest& t, hwxsim::KernelSupportDriver& d) {
                                         static_cast<StartCases&>(t).Install(true);
                                         // The third option waives the version check, so the same
                                         // 1.3 connects.
                                         d.SetVersion("1.3");
                                       },
                                       kAnyVersion, HWX_STATUS_SUCCESS, 1, true, ""},
                             StartCase{"LoadedVersionTwenty",
                                       [](DriverTest& t, hwxsim::KernelSupportDriver& d) {
                                         static_cast<StartCases&>(t).Install(true);
                                         // Guards against comparing the text by its beginning:
                                         // 1.20 starts with 1.2, but its second number is 20, not
                                         // 2.
                                         d.SetVersion("1.20");
                                       },
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_WRONG_VERSION, 0, true,
                                       kReinstall},
                             StartCase{"VersionWithASuffix",
                                       [](DriverTest& t, hwxsim::KernelSupportDriver& d) {
                                         static_cast<StartCases&>(t).Install(true);
                                         // A number ends where its digits end, so 1.2-rc1 reads as
                                         // 1 and 2 and is accepted.
                                         d.SetVersion("1.2-rc1");
                                       },
                                       kDriverOnly, HWX_STATUS_SUCCESS, 1, true, ""},
                             StartCase{"VersionTwoDigitsOnly",
                                       [](DriverTest& t, hwxsim::KernelSupportDriver& d) {
                                         static_cast<StartCases&>(t).Install(true);
                                         d.SetVersion("1.2");
                                       },
                                       kDriverOnly, HWX_STATUS_SUCCESS, 1, true, ""},
                             StartCase{"OldVersionThatCannotBeRemoved",
                                       [](DriverTest& t, hwxsim::KernelSupportDriver& d) {
                                         static_cast<StartCases&>(t).Install(true);
                                         d.SetVersion("1.1");
                                         // With the removal refused the old module stays, and the
                                         // status names the wrong version, not the failed unload.
                                         d.FailDeleteModule(EPERM);
                                       },
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_WRONG_VERSION, 0, true,
                                       kReinstall},
                             StartCase{"AbsentWithFallback",
                                       [](DriverTest&, hwxsim::KernelSupportDriver&) {},
                                       kDriverOrDriverless, HWX_STATUS_SUCCESS, 0, false,
                                       kReinstall},
                             StartCase{"Absent", [](DriverTest&, hwxsim::KernelSupportDriver&) {},
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_NOT_INSTALLED, 0, false,
                                       kReinstall},
                             StartCase{"InsmodAndModprobeFail",
                                       [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                         d.Install();
                                         d.FailInsmod(true);
                                         // modprobe is the second try after insmod, so the load
                                         // fails only when both do. The next row lets modprobe
                                         // succeed and expects a normal start.
                                         d.FailModprobe(true);
                                       },
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED, 0, false,
                                       kReinstall},
                             StartCase{"InsmodFailsModprobeLoads",
                                       [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                         d.Install();
                                         d.FailInsmod(true);
                                       },
                                       kDriverOnly, HWX_STATUS_SUCCESS, 1, true, ""},
                             StartCase{"NoDeviceLine",
                                       [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                         d.Install();
                                         // The module gets loaded, but the start cannot finish
                                         // without the device line. It reports a driver that
                                         // cannot be loaded and leaves the module in, hence
                                         // loadedAfter is true.
                                         d.OmitDeviceLine(true);
                                       },
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED, 0, true,
                                       kReinstall},
                             // Without its node the driver's version cannot be read, and the node
                             // cannot be removed: it is not unloaded.
                             StartCase{"LoadedWithoutItsNode",
                                       [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                         d.Install();
                                         d.Load();
                                       },
                                       kDriverOnly, HWX_STATUS_JX_DRIVER_WRONG_VERSION, 0, true,
                                       kReinstall},
                             // Any version: the failed connect makes the node.
                             StartCase{"LoadedWithoutItsNodeAnyVersion",
                                       [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                         d.Install();
                                         d.Load();
                                       },
                                       kAnyVersion, HWX_STATUS_SUCCESS, 1, true, ""},
                             StartCase{"GuestDomain",
                                       [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                         d.Install();
                                         // The domain is asked of the driver, so the module is
                                         // already loaded when the start gives up, and it is not
                                         // unloaded again.
                                         d.SetRunDomain(2);
                                       },
                                       kDriverOnly, HWX_STATUS_INCORRECT_OS, 0, true,
                                       "Virtual machine detected - it is not supported."},
                             StartCase{
                                 "RunDomainUnreadable",
                                 [](DriverTest&, hwxsim::KernelSupportDriver& d) {
                                   d.Install();
                                   // An unanswered question is not taken for a good answer: the
                                   // start ends with the request's failure and a text of its own,
                                   // distinct from the guest case.
                                   d.FailRequest(0x804, 14);
                                 },
                                 kDriverOnly, HWX_STATUS_IOCTL_FAILED, 0, true,
                                 "Cannot verify OS domain. Please try to reinstall JX driver"}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                           return info.param.name;
                         });

TEST_F(LifeCycleTest, AFailedLoadTriesBothCommandsAndSaysSo) {
  Install();
  driver().FailInsmod(true);
  driver().FailModprobe(true);
  EXPECT_EQ(Start(kDriverOnly), HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED);
  // ElementsAre checks the order as well: insmod with the full path first, then modprobe with the
  // bare module name, which finds the file itself.
  EXPECT_THAT(ModuleCommands(),
              ElementsAre(ElementsAre("insmod", kModulePath), ElementsAre("modprobe", "jxmod")));
  EXPECT_THAT(DriverLog(), HasSubstr(std::string("_HwxLoadJxDriver: insmod ") + kModulePath +
                                     " command failed\n"));
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxLoadJxDriver: modprobe jxmod command failed\n"));
}

TEST_F(LifeCycleTest, AnOtherVersionIsUnloadedAndNamedInTheLog) {
  // Loaded by the fixture through the simulated driver, not by a program, so the one insmod
  // counted at the end is the library's own reload.
  Install(true);
  driver().SetVersion("1.3");
  EXPECT_EQ(Start(kDriverOnly), HWX_STATUS_JX_DRIVER_WRONG_VERSION);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxIsJxDriverVersionCorrect: Version not correct - "
                                     "Required 1.2, Found 1.3\n"));
  // It was unloaded, then loaded again from its file for the check.
  EXPECT_EQ(machine_.programs().removals().size(), 1u);
  EXPECT_THAT(ModuleCommands(), ElementsAre(ElementsAre("insmod", kModulePath)));
}

TEST_F(LifeCycleTest, UnloadLeavesADriverThatAnotherProgramUses) {
  Install();
  ASSERT_EQ(Start(kDriverOnly), HWX_STATUS_SUCCESS);
  // Added after the start, so the counter is 2 while the library runs. The stop gives back its own
  // reference first and finds 1 left, the number in the message.
  driver().AddOtherReferences(1);
  EXPECT_EQ(HwxExitOs(), HWX_STATUS_DRIVER_ALREADY_IN_USE);
  EXPECT_THAT(DriverLog(),
              HasSubstr("_HwxUnloadJxDriver: Driver in use - reference counter = 1\n"));
  EXPECT_TRUE(driver().loaded());
  // The node has to stay with the driver: removing it is the first step of an unload, and none is
  // begun here.
  EXPECT_TRUE(machine_.files().Exists("/dev/hwx"));
  EXPECT_EQ(driver().references(), 1) << "only the other program's reference is left";
  EXPECT_EQ(Global_OsVariables.DriverDescriptor, HWX_NO_DESCRIPTOR) << "our own one is closed";
  EXPECT_THAT(machine_.programs().removals(), IsEmpty());
}

// Removals that fail: the node, or the module (which is never forced).
struct RemovalFailure {
  const char* name;
  // Takes the whole machine, because the node's fault sits in the file system and the others in
  // the driver.
  std::function<void(hwxsim::Machine&)> setUp;
  const char* message;
  // Shows how far the unload got. The node goes first, so a failed unlink leaves it in place,
  // while a refused module removal comes after the node is gone.
  bool nodeLeft;
};

class RemovalFailures : public DriverTest, public ::testing::WithParamInterface<RemovalFailure> {};

TEST_P(RemovalFailures, LeaveTheModuleLoaded) {
  Install();
  ASSERT_EQ(Start(kDriverOnly), HWX_STATUS_SUCCESS);
  // Set after the start has succeeded, so the fault meets the stop only.
  GetParam().setUp(machine_);
  EXPECT_EQ(HwxExitOs(), HWX_STATUS_JX_DRIVER_CANNOT_BE_UNLOADED);
  EXPECT_THAT(DriverLog(), HasSubstr(GetParam().message));
  EXPECT_THAT(DriverLog(), HasSubstr("HwxExitOs: Cannot unload JX driver - 0xC86A8018\n"));
  EXPECT_TRUE(driver().loaded());
  EXPECT_EQ(machine_.files().Exists("/dev/hwx"), GetParam().nodeLeft);
}

// The messages end in the system's texts for EBUSY, EPERM and EAGAIN. The last is what
// delete_module gives for a module in use when O_NONBLOCK is set.
INSTANTIATE_TEST_SUITE_P(
    Drivers, RemovalFailures,
    ::testing::Values(
        RemovalFailure{"Unlink",
                       [](hwxsim::Machine& m) { m.files().FailUnlink("/dev/hwx", EBUSY); },
                       "_HwxUnloadJxDriver: Unlink failed: Device or resource busy\n", true},
        RemovalFailure{
            "DeleteModule", [](hwxsim::Machine& m) { m.kernelDriver().FailDeleteModule(EPERM); },
            "_HwxUnloadJxDriver: delete_module failed: Operation not permitted\n", false},
        RemovalFailure{"ModuleInUse",
                       [](hwxsim::Machine& m) { m.kernelDriver().SetModuleBusy(true); },
                       "_HwxUnloadJxDriver: delete_module failed: Resource temporarily "
                       "unavailable\n",
                       false}),
    [](const ::testing::TestParamInfo<RemovalFailure>& info) { return info.param.name; });

TEST_F(LifeCycleTest, TheVersionTextIsBoundedAndTerminated) {
  Install(true);
  CHAR version[HWX_DRIVER_VERSION_SIZE];
  // Longer than the answer can hold: the 40 digits are cut to 31, and the terminator takes the
  // 32nd byte.
  driver().SetVersion(std::string(40, '7'));
  // Fills the buffer with a non-zero letter, so a missing terminator would show up as trailing
  // letters in the comparison.
  memset(version, 'x', sizeof version);
  ASSERT_EQ(HwxGetDriverVersion(version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::string(version), std::string(31, '7'));

  driver().SetVersion("");
  EXPECT_EQ(HwxGetDriverVersion(version), HWX_STATUS_DRIVER_CONNECTION_FAILED);
  EXPECT_THAT(DriverLog(),
              HasSubstr("HwxGetDriverVersion: Version returned by the JX driver is empty\n"));
  driver().SetVersion("1.2.0");
  // A fault for one request: the next call fails with result -1 and errno 5, which is EIO on
  // Linux, and the one after is answered normally.
  driver().FailRequest(0x804, 9, false);
  EXPECT_EQ(HwxGetDriverVersion(version), HWX_STATUS_DRIVER_CONNECTION_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("HwxGetDriverVersion: Ioctl command failed: Result = -1 , "
                                     "errno = 0x5\n"));
  EXPECT_EQ(HwxGetDriverVersion(version), HWX_STATUS_SUCCESS) << "the fault was for once";
  EXPECT_STREQ(version, "1.2.0");
  EXPECT_EQ(HwxGetDriverVersion(nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// Without a loaded module the queries and the connect are refused, but unloading and disconnecting
// succeed, as there is nothing to undo. The counter gives -1 for a failure, because 0 is a real
// answer, seen further down.
TEST_F(LifeCycleTest, ManagementNeedsALoadedDriver) {
  CHAR version[HWX_DRIVER_VERSION_SIZE] = "";
  EXPECT_EQ(HwxGetDriverVersion(version), HWX_STATUS_JX_DRIVER_NOT_LOADED);
  EXPECT_EQ(_HwxIncrementJxDriverReferenceCounter(), HWX_STATUS_JX_DRIVER_NOT_LOADED);
  EXPECT_EQ(_HwxGetJxDriverReferenceCounter(), -1);
  EXPECT_EQ(_HwxConnectToJxDriver(), HWX_STATUS_JX_DRIVER_NOT_LOADED);
  EXPECT_EQ(_HwxUnloadJxDriver(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxDisconnectFromJxDriver(), HWX_STATUS_SUCCESS);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxGetJxDriverReferenceCounter: Driver is not loaded\n"));

  // Loaded without a node: the counter cannot be reached.
  driver().Install();
  // Load() alone makes no node. The status changes from not loaded to connection failed, which
  // tells a missing node from a missing module.
  driver().Load();
  EXPECT_EQ(_HwxIncrementJxDriverReferenceCounter(), HWX_STATUS_DRIVER_CONNECTION_FAILED);
  EXPECT_EQ(_HwxGetJxDriverReferenceCounter(), -1);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxGetJxDriverReferenceCounter: Cannot open hwx device\n"));
  EXPECT_EQ(_HwxMakeJxDriverNode(), HWX_STATUS_SUCCESS);
  // Reading the counter opens the driver for a moment but does not itself count as a reference.
  EXPECT_EQ(_HwxGetJxDriverReferenceCounter(), 0);
  driver().FailRequest(0x804, 6, false);
  EXPECT_EQ(_HwxIncrementJxDriverReferenceCounter(), HWX_STATUS_DRIVER_CONNECTION_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxIncrementJxDriverReferenceCounter: IOCTL command "
                                     "failed: Result = -1 , errno = 5\n"));
}

TEST_F(LifeCycleTest, DriverLogsAreSwitchedOnTheConnection) {
  // Before the start there is no connection, and the two switches do not open one themselves.
  EXPECT_EQ(_HwxEnableJxDriverLogs(), HWX_STATUS_JX_DRIVER_NOT_CONNECTED);
  EXPECT_EQ(_HwxDisableJxDriverLogs(), HWX_STATUS_JX_DRIVER_NOT_CONNECTED);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxEnableJxDriverLogs: JX driver not connected!\n"));
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxDisableJxDriverLogs: JX driver not connected!\n"));

  Install();
  ASSERT_EQ(Start(kDriverOnly), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxEnableJxDriverLogs(), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(driver().logging());
  const std::vector<uint8_t>& record = driver().lastRecord();
  // Checked before the bytes are indexed. The header takes bytes 0 to 15, with the function number
  // 54 in byte 0, and byte 16 is the switch: 1 for on, 0 for off.
  ASSERT_EQ(record.size(), 17u) << "a header and the one-byte parameter";
  EXPECT_EQ(driver().lastRequest(), 0x801u);
  EXPECT_EQ(record[0], 54);
  EXPECT_EQ(record[16], 1);
  EXPECT_EQ(_HwxDisableJxDriverLogs(), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(driver().logging());
  EXPECT_EQ(driver().lastRecord()[16], 0);

  driver().FailRequest(0x801, 54);
  EXPECT_EQ(_HwxEnableJxDriverLogs(), HWX_STATUS_DRIVER_CONNECTION_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxEnableJxDriverLogs: Ioctl command failed: Result = -1 , "
                                     "errno = 0x5\n"));
}

TEST_F(LifeCycleTest, PrintingTheDriverLogsShowsTheEndOfTheSystemLogOnce) {
  std::string log;
  for (int line = 1; line <= 12; ++line) log += "line " + std::to_string(line) + "\n";
  machine_.files().WriteFile("/var/log/messages", log + "partial");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(_HwxPrintJxDriverLogs(), HWX_STATUS_SUCCESS);
  const std::string shown = ::testing::internal::GetCapturedStdout();
  std::string expected;
  for (int line = 4; line <= 12; ++line) expected += "line " + std::to_string(line) + "\n";
  EXPECT_EQ(shown, expected + "partial");
  EXPECT_THAT(machine_.programs().runs(), IsEmpty()) << "nothing is followed";
}

}  // namespace
