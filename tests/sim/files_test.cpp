// The virtual file tree and descriptors, through the host interface.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "simtest.h"

namespace {

using ::testing::ElementsAre;

// Runs host calls such as Open, Read, Mknod and Unlink against the machine's in-memory tree and
// compares results and errno with what Linux gives. Tests mostly set content up through
// machine_.files() and look at it through host_ or a stdio stream, or the other way round, so both
// views must agree. Paths outside the tree's roots go on to the real file system, and so do
// descriptor numbers the machine does not hold. errno is checked straight after the failing call,
// before another call can change it.
class FilesTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  // errno of a failed open, 0 when it succeeds (the descriptor is closed).
  int OpenError(const char* path, int flags) {
    // The mode counts only when O_CREAT makes a file; for the other flags it has no effect.
    const int fd = host_.Open(path, flags, 0644);
    if (fd < 0) return errno;
    host_.Close(fd);
    return 0;
  }

  std::string Read(const char* path) {
    FILE* stream = hwx::HwxHostFopen(path, "r");
    // The error text in angle brackets stands in for the content, so a failed open shows its
    // reason in the mismatch instead of looking like an empty file.
    if (stream == nullptr) return "<" + std::string(std::strerror(errno)) + ">";
    std::string content;
    char buffer[256];
    // A short count is still appended and a count of 0 ends the loop: 300 bytes arrive as 256 and
    // then 44.
    while (const size_t count = std::fread(buffer, 1, sizeof buffer, stream))
      content.append(buffer, count);
    std::fclose(stream);
    return content;
  }
};

// Serves is static and judges the path text alone, so /var/log/x.log counts although nobody made
// it. A root must match up to a component boundary, which lets /sys/bus in and keeps /system out.
// Doubled slashes and "." components are skipped, while relative and empty paths are refused.
TEST(FileTreeTest, ServesWholePathComponentsOfItsRootsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"/sys", true},
      {"/sys/bus/pci", true},
      {"/system", false},
      {"//sys//bus", true},
      {"/./proc/devices", true},
      {"/dev", true},
      {"/var/log/x.log", true},
      {"/var/logs", false},
      {"/var/tmp/x", false},
      {"/lib/modules/6.1", true},
      {"/lib/x", false},
      {"./jxsdk.log", false},
      {"sys/bus", false},
      {"", false},
  };
  for (const auto& [path, served] : cases)
    EXPECT_EQ(hwxsim::FileTree::Serves(path), served) << path;
}

TEST_F(FilesTest, PathsOutsideTheRootsReachTheRealFileSystem) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/hwxsim-files-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string file = folder + "/real.log";

  const int fd = host_.Open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host_.Write(fd, "real", 4), 4);
  EXPECT_EQ(host_.FileSize(fd), 4);
  EXPECT_EQ(host_.Close(fd), 0);

  // Reading back with ifstream bypasses the host interface, which shows that the bytes reached the
  // disk.
  std::ifstream written(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "real");
  std::vector<hwx::HostDirEntry> entries;
  ASSERT_EQ(host_.ListDirectory(folder.c_str(), &entries), 0);
  EXPECT_THAT(simtest::Names(entries), ::testing::Contains("real.log"));
  EXPECT_EQ(host_.Unlink(file.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  // remove deletes a directory only when it is empty, so it depends on the Unlink above.
  std::filesystem::remove(folder);
}

TEST_F(FilesTest, FilesCreatedUnderVarLogAreReadBack) {
  // Mode "a" creates the file on the first open and continues at its end on the second; "w"
  // further down cuts it to nothing first.
  FILE* log = hwx::HwxHostFopen("/var/log/jxmod.log", "a", true);
  ASSERT_NE(log, nullptr);
  std::fputs("first line\n", log);
  std::fclose(log);
  log = hwx::HwxHostFopen("/var/log/jxmod.log", "a", true);
  std::fputs("second line\n", log);
  std::fclose(log);
  // stdio may hold written text in its buffer until fclose, so the tree is compared only after the
  // stream is closed.
  EXPECT_EQ(machine_.files().ReadFile("/var/log/jxmod.log"), "first line\nsecond line\n");

  log = hwx::HwxHostFopen("/var/log/jxmod.log", "w");
  std::fputs("new", log);
  std::fclose(log);
  EXPECT_EQ(Read("/var/log/jxmod.log"), "new");
}

TEST_F(FilesTest, OpenAnswersAsLinux) {
  machine_.files().WriteFile("/var/log/a.log", "a");
  machine_.files().AddLink("/var/log/link", "a.log");
  // This attribute is given a function for reading and none for writing; the O_RDWR row below
  // expects EACCES for it.
  machine_.files().Add("/sys/test/read_only",
                       std::make_shared<hwxsim::AttributeFile>([] { return std::string("x"); }));
  // O_NOFOLLOW matters only when the last component is a link, hence ELOOP for the link and 0 for
  // the plain file. O_CREAT with O_EXCL finds the link itself and gives EEXIST. A missing parent
  // stays ENOENT even with O_CREAT, and a trailing slash on a name to be created gives EISDIR.
  const struct {
    const char* path;
    int flags;
    int error;
  } cases[] = {
      {"/var/log/link", O_RDONLY, 0},
      {"/var/log/link", O_RDONLY | O_NOFOLLOW, ELOOP},
      {"/var/log/a.log", O_RDONLY | O_NOFOLLOW, 0},
      {"/var/log/a.log", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
      {"/var/log/link", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
      {"/var/log/missing", O_RDONLY, ENOENT},
      {"/var/log/missing/x", O_WRONLY | O_CREAT, ENOENT},
      {"/var/log/a.log/x", O_RDONLY, ENOTDIR},
      {"/var/log/a.log", O_RDONLY | O_DIRECTORY, ENOTDIR},
      {"/var/log", O_WRONLY, EISDIR},
      {"/var/log", O_RDONLY | O_DIRECTORY, 0},
      {"/var/log/new/", O_WRONLY | O_CREAT, EISDIR},
      {"/sys/test/read_only", O_RDONLY, 0},
      {"/sys/test/read_only", O_RDWR, EACCES},
      {"/sys/test/new", O_WRONLY | O_CREAT, EACCES},
      {"/dev/mem", O_RDWR | O_SYNC, 0},
  };
  // The rows share one tree, but no row that succeeds has O_CREAT, so their order does not matter.
  for (const auto& entry : cases)
    EXPECT_EQ(OpenError(entry.path, entry.flags), entry.error) << entry.path << " " << entry.flags;
}

TEST_F(FilesTest, DescriptorsKeepTheirAccessMode) {
  machine_.files().WriteFile("/var/log/a.log", "abc");
  char buffer[4];
  const int reader = host_.Open("/var/log/a.log", O_RDONLY);
  EXPECT_EQ(host_.Write(reader, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(host_.Read(reader, buffer, 2), 2);
  // The file holds "abc" and the first read took 2 bytes, so asking for 4 yields just the "c".
  EXPECT_EQ(host_.Read(reader, buffer, 4), 1) << "reads go on from the position";
  host_.Close(reader);

  const int writer = host_.Open("/var/log/a.log", O_WRONLY | O_APPEND);
  EXPECT_EQ(host_.Pread(writer, buffer, 1, 0), -1);
  EXPECT_EQ(errno, EBADF);
  // If the offset 0 were obeyed, the file would become "dbc"; with O_APPEND the byte goes to the
  // end, as on Linux.
  EXPECT_EQ(host_.Pwrite(writer, "d", 1, 0), 1);
  host_.Close(writer);
  EXPECT_EQ(machine_.files().ReadFile("/var/log/a.log"), "abcd") << "O_APPEND wins over offsets";

  // A directory opens for reading without O_DIRECTORY; it is the read that fails.
  const int directory = host_.Open("/var/log", O_RDONLY);
  EXPECT_EQ(host_.Read(directory, buffer, 1), -1);
  EXPECT_EQ(errno, EISDIR);
  host_.Close(directory);
}

TEST_F(FilesTest, MachineDescriptorsNeverCollideWithRealOnes) {
  const int fd = host_.Open("/proc/devices", O_RDONLY);
  ASSERT_GT(fd, 2);
  // F_GETFD fails for a number the process has not opened, so a real descriptor behind the
  // machine's number would show here.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "no real descriptor has the number";
  // The kernel hands out its lowest free number, which must still differ from the one the machine
  // gave before.
  const int real = ::open("/dev/null", O_RDONLY);
  EXPECT_NE(real, fd);
  EXPECT_EQ(host_.Read(real, nullptr, 0), 0) << "a real number goes to the real host";
  ::close(real);

  const int second = host_.Open("/proc/devices", O_RDONLY);
  EXPECT_NE(second, fd);
  EXPECT_EQ(host_.Close(fd), 0);
  EXPECT_EQ(host_.Read(fd, nullptr, 0), -1) << "a closed number goes to the real host";
  EXPECT_EQ(errno, EBADF);
  // second is still open here, so getting fd again shows that the freed number is taken before a
  // higher one.
  EXPECT_EQ(host_.Open("/proc/devices", O_RDONLY), fd) << "the lowest free number is reused";
}

TEST_F(FilesTest, ListingHasTheDotsFirstThenInsertionOrder) {
  // b.log is made before a.log, so a sorted listing would fail the comparison below.
  machine_.files().WriteFile("/var/log/b.log", "");
  machine_.files().WriteFile("/var/log/a.log", "");
  machine_.files().AddLink("/var/log/link", "a.log");
  machine_.files().MakeDirectory("/var/log/old");

  std::vector<hwx::HostDirEntry> entries;
  ASSERT_EQ(host_.ListDirectory("/var/log", &entries), 0);
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", "..", "b.log", "a.log", "link", "old"));
  using Type = hwx::HostEntryType;
  EXPECT_EQ(entries[0].type, Type::Directory);
  EXPECT_EQ(entries[2].type, Type::Regular);
  // The entry describes the link itself and not the regular file it points to.
  EXPECT_EQ(entries[4].type, Type::Link);
  EXPECT_EQ(entries[5].type, Type::Directory);

  EXPECT_EQ(host_.ListDirectory("/var/log/a.log", &entries), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(host_.ListDirectory("/sys/nothing", &entries), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A kernel driver's file: answers one ioctl.
class DriverFile : public hwxsim::FileNode {
 public:
  DriverFile() : FileNode(hwxsim::NodeType::Special, 0600) {}
  // The value 7 can come only from this object, so seeing it proves that the ioctl travelled from
  // the descriptor to the driver.
  int Ioctl(unsigned long request, void*) override { return request == 0x801 ? 7 : -1; }
};

TEST_F(FilesTest, MknodUnlinkAndAccessWorkOnTheTree) {
  ASSERT_EQ(host_.Mknod("/dev/hwx", S_IFCHR | 0666, makedev(250, 0)), 0);
  EXPECT_EQ(host_.Mknod("/dev/hwx", S_IFCHR | 0666, makedev(250, 0)), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(host_.Access("/dev/hwx", R_OK | W_OK), 0);
  // The node exists and passes Access, yet opening it needs a driver registered for its major
  // number.
  EXPECT_EQ(OpenError("/dev/hwx", O_RDWR), ENXIO) << "no driver serves major 250 yet";

  // The driver is found by major number at open time, so a node made earlier starts to work
  // without being made again.
  machine_.SetCharacterDevice(250, std::make_shared<DriverFile>());
  const int fd = host_.Open("/dev/hwx", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host_.Ioctl(fd, 0x801, nullptr), 7);
  host_.Close(fd);

  EXPECT_EQ(host_.Unlink("/dev/hwx"), 0);
  EXPECT_EQ(host_.Access("/dev/hwx", F_OK), -1);
  EXPECT_EQ(errno, ENOENT);
  // Three refusals differ by cause: a /proc file cannot be removed (EPERM), a directory is not for
  // Unlink (EISDIR), and /sys takes no new nodes (EPERM).
  EXPECT_EQ(host_.Unlink("/proc/devices"), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(host_.Unlink("/var/log"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(host_.Mknod("/sys/hwx", S_IFCHR | 0666, makedev(250, 0)), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(host_.Access("/proc/devices", W_OK), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(FilesTest, OtherUsersAreHeldToTheOtherPermissionBits) {
  // The default user opens /dev/mem for writing in OpenAnswersAsLinux; after this call the same
  // open must fail, while the world-readable /proc/devices still opens.
  machine_.SetUid(1000);
  EXPECT_EQ(OpenError("/dev/mem", O_RDWR), EACCES);
  EXPECT_EQ(OpenError("/proc/devices", O_RDONLY), 0);
  EXPECT_EQ(OpenError("/var/log/new.log", O_WRONLY | O_CREAT), EACCES);
  EXPECT_EQ(host_.Mknod("/dev/hwx", S_IFCHR | 0666, makedev(250, 0)), -1);
  EXPECT_EQ(errno, EPERM);
}

TEST_F(FilesTest, LinksResolveRelativeToTheirDirectory) {
  hwxsim::FileTree& files = machine_.files();
  files.WriteFile("/sys/a/target", "found");
  // Relative targets start from the link's own directory: "../a/target" seen from /sys/b is
  // /sys/a/target. Neither directory is made beforehand.
  files.AddLink("/sys/b/relative", "../a/target");
  files.AddLink("/sys/b/absolute", "/sys/a/target");
  files.AddLink("/sys/b/directory", "../a");
  files.AddLink("/sys/b/loop", "loop");
  EXPECT_EQ(Read("/sys/b/relative"), "found");
  EXPECT_EQ(Read("/sys/b/absolute"), "found");
  // Here the link stands in the middle of the path, so it has to be followed before "target" is
  // looked up.
  EXPECT_EQ(Read("/sys/b/directory/target"), "found");
  EXPECT_EQ(OpenError("/sys/b/loop", O_RDONLY), ELOOP);

  files.Remove("/sys/a/target");
  // Exists follows links, so a link whose target is gone counts as missing although the link
  // itself was not removed.
  EXPECT_FALSE(files.Exists("/sys/b/relative"));
  // The tree's own methods report trouble by throwing, unlike the host calls, which return -1 and
  // set errno.
  EXPECT_THROW(files.ReadFile("/sys/a/target"), std::invalid_argument);
  EXPECT_THROW(files.WriteFile("/tmp/elsewhere", ""), std::invalid_argument);
}

}  // namespace
