// The real Linux host on this machine: files in a temporary folder, clocks,
// identity, programs run by argument vector, the interval timer and streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "linux/host/hwxhost.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and removes it afterwards, so the tests can use fixed
// file names without meeting each other's files.
class LinuxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/hwx-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // remove_all deletes a symbolic link itself and not its target, which matters for the test that
  // links to /etc/hostname.
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  hwx::HwxHost& host_ = hwx::HwxLinuxHost();
  std::string folder_;
};

TEST_F(LinuxHostTest, FileReadWriteAtOffsetsAndSize) {
  const std::string path = Path("data");
  const int fd = host_.Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host_.Write(fd, "abcdef", 6), 6);
  // Overwrites in place: "abcdef" becomes "abXYef" and the size stays 6.
  EXPECT_EQ(host_.Pwrite(fd, "XY", 2, 2), 2);
  EXPECT_EQ(host_.FileSize(fd), 6);
  char buffer[8] = {};
  // Eight bytes are asked for but only five follow offset 1. The zeroed buffer supplies the
  // terminator for the string comparison.
  EXPECT_EQ(host_.Pread(fd, buffer, sizeof buffer, 1), 5);
  EXPECT_STREQ(buffer, "bXYef");
  // Offset 6 is the end of the file, which reads as 0 bytes and not as an error.
  EXPECT_EQ(host_.Pread(fd, buffer, sizeof buffer, 6), 0);
  EXPECT_EQ(host_.Close(fd), 0);

  // O_EXCL makes the second creation fail because the file now exists.
  EXPECT_EQ(host_.Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(LinuxHostTest, MissingFilesReportErrno) {
  const std::string missing = Path("missing");
  // errno is checked straight after the call, since a later call may overwrite it.
  EXPECT_EQ(host_.Open(missing.c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(host_.Access(missing.c_str(), F_OK), -1);
  EXPECT_EQ(host_.Unlink(missing.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  std::vector<hwx::HostDirEntry> entries;
  EXPECT_EQ(host_.ListDirectory(missing.c_str(), &entries), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(LinuxHostTest, DirectoryListingCarriesEntryTypes) {
  fs::create_directory(Path("sub"));
  std::FILE* file = std::fopen(Path("plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // The target is relative, so the link points at the file beside it in the folder.
  fs::create_symlink("plain", Path("link"));

  std::vector<hwx::HostDirEntry> entries;
  ASSERT_EQ(host_.ListDirectory(folder_.c_str(), &entries), 0);
  auto typeOf = [&](const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const hwx::HostDirEntry& entry) { return entry.name == name; });
    // A missing name comes back as Unknown, which none of the checks below expects, so it fails
    // there instead of dereferencing the end iterator.
    return found == entries.end() ? hwx::HostEntryType::Unknown : found->type;
  };
  EXPECT_EQ(entries.size(), 5u);  // ".", "..", and the three entries
  EXPECT_EQ(typeOf("."), hwx::HostEntryType::Directory);
  EXPECT_EQ(typeOf("sub"), hwx::HostEntryType::Directory);
  EXPECT_EQ(typeOf("plain"), hwx::HostEntryType::Regular);
  // The listing must give the link's own type; following it would give Regular.
  EXPECT_EQ(typeOf("link"), hwx::HostEntryType::Link);

  EXPECT_EQ(host_.Unlink(Path("link").c_str()), 0);
  // symlink_status does not follow the link, so this checks that the link is gone and not whether
  // its target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("link"))));
}

TEST_F(LinuxHostTest, NoFollowRefusesALinkInTheLastComponent) {
  fs::create_symlink("/etc/hostname", Path("log"));
  // With O_NOFOLLOW the open fails on the link itself, so it makes no difference whether the
  // target exists or may be written.
  EXPECT_EQ(host_.Open(Path("log").c_str(), O_WRONLY | O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
  // The third argument asks the stream version for the same refusal; without it, "a" would follow
  // the link.
  EXPECT_EQ(hwx::HwxHostFopen(Path("log").c_str(), "a", true), nullptr);
  EXPECT_EQ(errno, ELOOP);
}

TEST_F(LinuxHostTest, MknodMakesAFifo) {
  EXPECT_EQ(host_.Mknod(Path("fifo").c_str(), S_IFIFO | 0600, 0), 0);
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
}

TEST_F(LinuxHostTest, MapsAndUnmapsADescriptor) {
  const int fd = host_.Open("/dev/zero", O_RDWR);
  ASSERT_GE(fd, 0);
  const long page = host_.PageSize();
  void* mapped = host_.Mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  // Touches the last byte to show that the whole page is mapped; volatile keeps the compiler from
  // dropping the read.
  EXPECT_EQ(static_cast<volatile unsigned char*>(mapped)[page - 1], 0);
  EXPECT_EQ(host_.Munmap(mapped, page), 0);
  // A mapping that is not anonymous needs a real descriptor, so -1 must give MAP_FAILED and leave
  // EBADF in errno.
  EXPECT_EQ(host_.Mmap(nullptr, page, PROT_READ, MAP_SHARED, -1, 0), MAP_FAILED);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(host_.Close(fd), 0);
}

TEST_F(LinuxHostTest, DatagramSocketAndIoctlErrno) {
  const int socketFd = host_.Socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(socketFd, 0);
  int unused = 0;
  // A request the socket does not know fails with the system's errno.
  EXPECT_EQ(host_.Ioctl(socketFd, 0x7FFF, &unused), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(host_.Close(socketFd), 0);
}

TEST(LinuxHostIdentity, ReportsTheProcessAndMachine) {
  hwx::HwxHost& host = hwx::HwxLinuxHost();
  struct utsname name {};
  ASSERT_EQ(host.Uname(&name), 0);
  EXPECT_STREQ(name.sysname, "Linux");
  EXPECT_GT(std::strlen(name.machine), 0u);
  EXPECT_EQ(host.Getuid(), getuid());
  EXPECT_EQ(host.PageSize(), sysconf(_SC_PAGESIZE));
  EXPECT_GE(host.ProcessorCount(), 1);

  setenv("HWX_HOST_TEST_VARIABLE", "0x00010000", 1);
  // An ASSERT, because the string comparison on the next line needs a pointer that is not null.
  ASSERT_NE(host.Getenv("HWX_HOST_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(host.Getenv("HWX_HOST_TEST_VARIABLE"), "0x00010000");
  // Tests the answer for an unset variable and also keeps the variable from reaching later tests
  // in this process.
  unsetenv("HWX_HOST_TEST_VARIABLE");
  EXPECT_EQ(host.Getenv("HWX_HOST_TEST_VARIABLE"), nullptr);
}

// Joins seconds and nanoseconds into one count, the unit SpinUntil takes: 2 s and 5 ns become
// 2000000005.
uint64_t NowNanoseconds(hwx::HwxHost& host, clockid_t clock) {
  struct timespec time {};
  EXPECT_EQ(host.ClockGetTime(clock, &time), 0);
  return static_cast<uint64_t>(time.tv_sec) * 1000000000ull + static_cast<uint64_t>(time.tv_nsec);
}

TEST(LinuxHostTime, SpinUntilReturnsOnlyOnceTheDeadlineIsReached) {
  hwx::HwxHost& host = hwx::HwxLinuxHost();
  // The deadline is absolute on the clock passed in. The two clocks count from different starting
  // points, so measuring against the wrong one would return at once or spin far too long. Only the
  // lower bound is checked, since a loaded machine may return late.
  for (clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME}) {
    const uint64_t deadline = NowNanoseconds(host, clock) + 2000000;  // 2 ms
    host.SpinUntil(clock, deadline);
    EXPECT_GE(NowNanoseconds(host, clock), deadline);
  }
}

TEST(LinuxHostTime, IntervalTimerRunsItsHandlerUntilDisarmed) {
  hwx::HwxHost& host = hwx::HwxLinuxHost();
  // Both are static because the handler captures nothing and so reaches the caller's ID directly,
  // and because a late timer call must not find a counter that has left the stack.
  static std::atomic<int> calls{0};
  static std::atomic<std::thread::id> caller{};
  // Needed when the test is repeated in one process, as statics keep their old values.
  calls = 0;
  auto handler = [](void* context) {
    // Stored before the count goes up, so once the test sees three calls the thread ID is certain
    // to be set.
    caller = std::this_thread::get_id();
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
  };
  ASSERT_EQ(host.SetIntervalTimer(1000, 1000, handler, &calls), 0);
  // Wait for three calls, with a generous bound so that a loaded machine
  // cannot fail the test; nothing here asserts a duration.
  for (int waited = 0; calls < 3 && waited < 10000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(calls.load(), 3);
  EXPECT_NE(caller.load(), std::this_thread::get_id());  // not in signal context

  // Zero for both times disarms the timer.
  ASSERT_EQ(host.SetIntervalTimer(0, 0, handler, &calls), 0);
  // Gives a call already under way time to finish before the count is taken; after that it must
  // not move again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int settled = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), settled);
}

struct ProgramCase {
  std::vector<std::string> argv;
  int status;
  const char* output;
};

TEST(LinuxHostPrograms, RunByArgumentVectorWithoutAShell) {
  hwx::HwxHost& host = hwx::HwxLinuxHost();
  // "echo" has no slash and is found through PATH. Only standard output is captured, so "err" does
  // not appear. A program that cannot be started gives 127, and one ended by a signal gives 128
  // plus its number, here 128 + 15 = 143.
  const ProgramCase cases[] = {
      {{"/bin/true"}, 0, ""},
      {{"/bin/false"}, 1, ""},
      {{"echo", "hello"}, 0, "hello\n"},
      // Outside text stays one argument: nothing is expanded or run.
      {{"/bin/echo", "$(id); ls >", "`true`"}, 0, "$(id); ls > `true`\n"},
      {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\n"},
      {{"/nonexistent/program"}, 127, ""},
      {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, ""},
  };
  for (const ProgramCase& test : cases) {
    // Filled beforehand, so the silent programs show that the output is replaced and not appended
    // to.
    std::string output = "stale";
    EXPECT_EQ(host.RunProgram(test.argv, &output), test.status) << test.argv[0];
    EXPECT_EQ(output, test.output) << test.argv[0];
  }
  // A caller that does not want the output may pass null.
  EXPECT_EQ(host.RunProgram({"/bin/true"}, nullptr), 0);
  // Without a program name there is nothing to run, so the call itself fails with -1 and EINVAL,
  // unlike the 127 for a program that is not found.
  EXPECT_EQ(host.RunProgram({}, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(LinuxHostTest, StreamsGoThroughTheHost) {
  const std::string path = Path("stream");
  std::FILE* out = hwx::HwxHostFopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "ACPI20=0x%x\n", 0x7ffe1000);
  ASSERT_EQ(std::fclose(out), 0);

  // Appends to the existing regular file with the link refusal on, which must not get in the way
  // here.
  std::FILE* append = hwx::HwxHostFopen(path.c_str(), "a", true);
  ASSERT_NE(append, nullptr);
  std::fputs("second\n", append);
  ASSERT_EQ(std::fclose(append), 0);

  // "r+b" must not truncate: overwrite one byte in place.
  std::FILE* update = hwx::HwxHostFopen(path.c_str(), "r+b");
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(std::fseek(update, 0, SEEK_END), 0);
  // 18 bytes for "ACPI20=0x7ffe1000" and its newline plus 7 for "second" and its own: both earlier
  // writes are still there.
  EXPECT_EQ(std::ftell(update), 25);
  ASSERT_EQ(std::fseek(update, 0, SEEK_SET), 0);
  // Turns the leading "ACPI20" into "aCPI20", which the scan format below expects; a lost or
  // misplaced byte would stop the match.
  std::fputc('a', update);
  ASSERT_EQ(std::fclose(update), 0);

  std::FILE* in = hwx::HwxHostFopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  unsigned address = 0;
  char word[16] = {};
  // The width 15 leaves room for the terminator in the 16-byte buffer.
  EXPECT_EQ(std::fscanf(in, "aCPI20=0x%x\n%15s", &address, word), 2);
  EXPECT_EQ(address, 0x7ffe1000u);
  EXPECT_STREQ(word, "second");
  ASSERT_EQ(std::fclose(in), 0);

  // An unknown mode is refused with EINVAL although the file exists.
  EXPECT_EQ(hwx::HwxHostFopen(path.c_str(), "q"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(hwx::HwxHostFopen(Path("absent").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(HostSelection, SetHostInstallsAndRestores) {
  hwx::HwxHost& linux = hwx::HwxLinuxHost();
  EXPECT_EQ(&hwx::HwxGetHost(), &linux);
  // A host whose Open answers 42, a value that shows the call reached this object. The other
  // overrides are there because a class with pure virtual functions left open cannot be
  // instantiated.
  struct Marker : hwx::HwxHost {
    int Open(const char*, int, mode_t) override { return 42; }
    int Close(int) override { return 0; }
    ssize_t Read(int, void*, size_t) override { return 0; }
    ssize_t Write(int, const void*, size_t) override { return 0; }
    ssize_t Pread(int, void*, size_t, off_t) override { return 0; }
    ssize_t Pwrite(int, const void*, size_t, off_t) override { return 0; }
    off_t FileSize(int) override { return 0; }
    hwx::HostEntryType FileType(int) override { return hwx::HostEntryType::Unknown; }
    int ListDirectory(const char*, std::vector<hwx::HostDirEntry>*) override { return 0; }
    int Access(const char*, int) override { return 0; }
    int Unlink(const char*) override { return 0; }
    int Mknod(const char*, mode_t, dev_t) override { return 0; }
    void* Mmap(void*, size_t, int, int, int, off_t) override { return MAP_FAILED; }
    int Munmap(void*, size_t) override { return 0; }
    int Ioctl(int, unsigned long, void*) override { return 0; }
    int Socket(int, int, int) override { return 0; }
    int Uname(struct utsname*) override { return 0; }
    uid_t Getuid() override { return 0; }
    const char* Getenv(const char*) override { return nullptr; }
    long PageSize() override { return 4096; }
    long ProcessorCount() override { return 1; }
    int ClockGetTime(clockid_t, struct timespec*) override { return 0; }
    void SpinUntil(clockid_t, uint64_t) override {}
    int SetIntervalTimer(uint64_t, uint64_t, hwx::HostTimerHandler, void*) override { return 0; }
    int RunProgram(const std::vector<std::string>&, std::string*) override { return 0; }
    int DeleteModule(const char*, unsigned) override { return 0; }
  } marker;
  // The return value is the host installed before. It is null here because the Linux host was in
  // use only as the default.
  EXPECT_EQ(hwx::HwxSetHost(&marker), nullptr);
  EXPECT_EQ(hwx::HwxGetHost().Open("x", 0, 0), 42);
  // Null brings the default back. This must happen before the test ends, since marker is a local
  // and the global pointer would outlive it.
  EXPECT_EQ(hwx::HwxSetHost(nullptr), &marker);
  EXPECT_EQ(&hwx::HwxGetHost(), &linux);
}

}  // namespace
