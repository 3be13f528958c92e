// Identity, environment, programs, kernel modules and sockets of a machine.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwxdiax_i.h"
#include "simtest.h"

namespace {

using ::testing::ElementsAre;

// GoogleTest builds a new fixture for each test, so scripts and settings made in one do not reach
// the next.
class MachineTest : public simtest::InstalledMachine, public ::testing::Test {};

TEST_F(MachineTest, ProgramsAreRecordedAndAnswerAsScripted) {
  // Answers are found by the program's base name: this one also serves the call to /sbin/insmod
  // below.
  machine_.programs().Script("insmod", hwxsim::ProgramAnswer{0, ""});
  // A function as the script sees the full argument list, program name included, so a plain lsmod
  // has size 1.
  machine_.programs().Script("lsmod", [](const std::vector<std::string>& argv) {
    return hwxsim::ProgramAnswer{argv.size() == 1 ? 0 : 1, "jxmod 16384 0\n"};
  });
  // Starts with text so that the checks below show the output being replaced, even by nothing.
  std::string output = "stale";

  EXPECT_EQ(host_.RunProgram({"/sbin/insmod", "/lib/modules/jxmod.ko"}, &output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(host_.RunProgram({"lsmod"}, &output), 0);
  EXPECT_EQ(output, "jxmod 16384 0\n");
  // A program without a script gives 127, as a shell does for an unknown command. It empties the
  // output and is still recorded.
  EXPECT_EQ(host_.RunProgram({"depmod", "-a"}, &output), 127);
  EXPECT_EQ(output, "");
  EXPECT_EQ(host_.RunProgram({"lsmod", "-v"}, nullptr), 1);
  // An empty argument list fails before anything counts as run, so it is missing from the record
  // below.
  EXPECT_EQ(host_.RunProgram({}, &output), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_THAT(
      machine_.programs().runs(),
      ElementsAre(ElementsAre("/sbin/insmod", "/lib/modules/jxmod.ko"), ElementsAre("lsmod"),
                  ElementsAre("depmod", "-a"), ElementsAre("lsmod", "-v")));
}

TEST_F(MachineTest, ModuleRemovalsAreRecordedAndAnswerAsScripted) {
  // Without a script no module of that name exists, hence ENOENT; the attempt is recorded all the
  // same.
  EXPECT_EQ(host_.DeleteModule("jxmod", O_NONBLOCK | O_TRUNC), -1);
  EXPECT_EQ(errno, ENOENT);
  // The scripted number is an errno value, with 0 for success; a later script replaces the earlier
  // one.
  machine_.programs().ScriptModuleRemoval("jxmod", 0);
  EXPECT_EQ(host_.DeleteModule("jxmod", 0), 0);
  machine_.programs().ScriptModuleRemoval("jxmod", EBUSY);
  EXPECT_EQ(host_.DeleteModule("jxmod", 0), -1);
  EXPECT_EQ(errno, EBUSY);
  ASSERT_EQ(machine_.programs().removals().size(), 3u);
  EXPECT_EQ(machine_.programs().removals()[0].name, "jxmod");
  EXPECT_EQ(machine_.programs().removals()[0].flags, unsigned{O_NONBLOCK | O_TRUNC});
}

TEST_F(MachineTest, IdentityIsTheMachinesOwn) {
  struct utsname name {};
  ASSERT_EQ(host_.Uname(&name), 0);
  EXPECT_STREQ(name.sysname, "Linux");
  EXPECT_STREQ(name.nodename, "sim");
  EXPECT_STREQ(name.release, "6.1.0-sim");
  EXPECT_STREQ(name.machine, "x86_64");
  EXPECT_EQ(host_.Getuid(), 0u);
  EXPECT_EQ(host_.PageSize(), 4096);
  EXPECT_EQ(host_.ProcessorCount(), 2);

  // The setters act on a machine that is already installed, so the next calls of the host see the
  // new values.
  machine_.SetMachineName("ia64");
  machine_.SetRelease("2.4.21");
  machine_.SetSystemName("OMBROS");
  machine_.SetUid(1000);
  machine_.SetProcessorCount(0);
  ASSERT_EQ(host_.Uname(&name), 0);
  EXPECT_STREQ(name.machine, "ia64");
  EXPECT_STREQ(name.release, "2.4.21");
  EXPECT_STREQ(name.sysname, "OMBROS");
  EXPECT_EQ(host_.Getuid(), 1000u);
  EXPECT_EQ(host_.ProcessorCount(), 0);
}

TEST_F(MachineTest, EnvironmentIsOnlyTheMachinesMap) {
  // Guards the next line: only if the real process has a PATH does a null answer show that the
  // machine hides it.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(host_.Getenv("PATH"), nullptr);
  machine_.SetEnv("JX_DEBUG_LOG", "0x00010000");
  EXPECT_STREQ(host_.Getenv("JX_DEBUG_LOG"), "0x00010000");
  machine_.UnsetEnv("JX_DEBUG_LOG");
  EXPECT_EQ(host_.Getenv("JX_DEBUG_LOG"), nullptr);
}

TEST_F(MachineTest, SocketRequestsGoToTheMachinesHandler) {
  const int socket = host_.Socket(AF_INET, SOCK_DGRAM, 0);
  // Descriptors 0 to 2 belong to the standard streams and must not be handed out.
  ASSERT_GT(socket, 2);
  int argument = 0;
  EXPECT_EQ(host_.Ioctl(socket, 0x8946, &argument), -1);
  EXPECT_EQ(errno, ENOTTY);

  // The handler gets the caller's pointer itself, so what it writes there is visible in argument
  // afterwards.
  machine_.SetSocketRequestHandler([&](int fd, unsigned long request, void* data) {
    EXPECT_EQ(fd, socket);
    *static_cast<int*>(data) = static_cast<int>(request);
    return 0;
  });
  EXPECT_EQ(host_.Ioctl(socket, 0x8946, &argument), 0);
  EXPECT_EQ(argument, 0x8946);
  EXPECT_EQ(host_.Close(socket), 0);

  EXPECT_EQ(host_.Socket(AF_UNIX, SOCK_STREAM, 0), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  const int file = host_.Open("/proc/devices", O_RDONLY);
  EXPECT_EQ(host_.Ioctl(file, 0x8946, &argument), -1) << "a plain file has no requests";
  EXPECT_EQ(errno, ENOTTY);
  host_.Close(file);
}

// The library allocator's blocks come from the machine: blocks of the
// refused size cannot be had until the knob or the machine says otherwise.
TEST(MachineMemoryTest, RefusedBlocksFailOnlyAtTheirSizeWhileTheMachineLives) {
  // The block is freed right away and only the pointer's null test is returned, so no check leaves
  // memory behind for the next.
  const auto allocates = [](UINT32 bytes) {
    void* block = _HwxAllocateMemory(bytes, __FILE__, __LINE__);
    _HwxFreeMemory(block, __FILE__, __LINE__);
    return block != nullptr;
  };
  {
    hwxsim::Machine machine;
    machine.RefuseAllocations(16384);
    // The refusal is by exact size, not a limit: one byte less and one byte more both succeed.
    EXPECT_FALSE(allocates(16384));
    EXPECT_TRUE(allocates(16383));
    EXPECT_TRUE(allocates(16385));
    machine.RefuseAllocations(0);
    EXPECT_TRUE(allocates(16384));
    // Set again just before the machine goes, so that the check after the block tests the
    // machine's destructor and not the reset above.
    machine.RefuseAllocations(16384);
  }
  EXPECT_TRUE(allocates(16384)) << "the refusal ended with its machine";
}

TEST(ScopedMachineTest, RestoresThePreviousHostAndRoute) {
  hwx::HwxHost& before = hwx::HwxGetHost();
  {
    hwxsim::Machine outer;
    // Creating a machine does not install it; this object does. It is declared after its machine
    // and so is destroyed first, putting the previous host back while the machine still exists.
    hwxsim::ScopedMachine outerInstalled(outer);
    {
      hwxsim::Machine inner;
      hwxsim::ScopedMachine innerInstalled(inner);
      EXPECT_EQ(&hwx::HwxGetHost(), &inner.host());
      EXPECT_EQ(Global_HwxRegisterRoute, &inner.route());
    }
    EXPECT_EQ(&hwx::HwxGetHost(), &outer.host());
    EXPECT_EQ(Global_HwxRegisterRoute, &outer.route());
  }
  EXPECT_EQ(&hwx::HwxGetHost(), &before);
  // Assumes that no route was installed when the test began; each test therefore has to undo its
  // own installation.
  EXPECT_EQ(Global_HwxRegisterRoute, nullptr);
}

}  // namespace
