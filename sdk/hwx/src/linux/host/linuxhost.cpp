// The real Linux host: thin wrappers over the system calls, no policy.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "linux/host/hwxhost.h"

extern char** environ;

HwxRegisterRoute* Global_HwxRegisterRoute = nullptr;

namespace hwx {
namespace {

// Some file systems do not fill in the entry type, so Unknown is an ordinary answer that callers
// must be ready for.
HostEntryType EntryTypeOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return HostEntryType::Regular;
    case DT_DIR:
      return HostEntryType::Directory;
    case DT_LNK:
      return HostEntryType::Link;
    case DT_UNKNOWN:
      return HostEntryType::Unknown;
    default:
      return HostEntryType::Other;
  }
}

// The process's one interval timer. Its handler runs on a timer thread, never
// in signal context, so a handler may take any lock the library uses.
class IntervalTimer {
 public:
  // stopping_ is set under the mutex so that Run cannot miss it between its test and its wait. The
  // join lets a handler that is still running finish before the members are destroyed.
  ~IntervalTimer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Replaces the settings as a whole and wakes the thread, which the first arming starts and which
  // then stays, idle while disarmed. A new generation tells a waiting Run that its deadline is out
  // of date. A handler call already under way is not waited for, so the old handler may still be
  // running when this returns.
  void Arm(uint64_t intervalUs, uint64_t firstUs, HostTimerHandler handler, void* context) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = firstUs != 0 && handler != nullptr;
      handler_ = handler;
      context_ = context;
      interval_ = std::chrono::microseconds(intervalUs);
      next_ = Clock::now() + std::chrono::microseconds(firstUs);
      ++generation_;
      if (armed_ && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      const uint64_t generation = generation_;
      // A true result means stop or a new Arm, so the loop starts over with the current settings.
      // False means that the deadline passed within the same generation, so the handler is due.
      // The predicate also absorbs spurious wakeups.
      if (wake_.wait_until(lock, next_, [&] { return stopping_ || generation != generation_; }))
        continue;
      HostTimerHandler handler = handler_;
      void* context = context_;
      // The next deadline counts from the last one, not from now, so the handler's run time adds
      // no drift: first 1000 and interval 500 fall due at 1000, 1500 and 2000 microseconds. This
      // is settled before the call, so that an Arm made by the handler is not overwritten.
      if (interval_.count() == 0)
        armed_ = false;
      else
        next_ += interval_;
      // The handler runs without the lock, so it may call Arm itself without a deadlock. Handler
      // and context were copied under the lock and so belong together.
      lock.unlock();
      handler(context);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stopping_ = false;
  bool armed_ = false;
  uint64_t generation_ = 0;
  HostTimerHandler handler_ = nullptr;
  void* context_ = nullptr;
  std::chrono::microseconds interval_{0};
  Clock::time_point next_{};
};

class LinuxHost final : public HwxHost {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int Close(int fd) override { return ::close(fd); }
  ssize_t Read(int fd, void* buffer, size_t length) override { return ::read(fd, buffer, length); }
  ssize_t Write(int fd, const void* buffer, size_t length) override {
    return ::write(fd, buffer, length);
  }
  ssize_t Pread(int fd, void* buffer, size_t length, off_t offset) override {
    return ::pread(fd, buffer, length, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t length, off_t offset) override {
    return ::pwrite(fd, buffer, length, offset);
  }
  off_t FileSize(int fd) override {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return -1;
    return status.st_size;
  }
  HostEntryType FileType(int fd) override {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return HostEntryType::Unknown;
    if (S_ISREG(status.st_mode)) return HostEntryType::Regular;
    if (S_ISDIR(status.st_mode)) return HostEntryType::Directory;
    return HostEntryType::Other;
  }
  int ListDirectory(const char* path, std::vector<HostDirEntry>* entries) override {
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return -1;
    entries->clear();
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it is cleared first and read before closedir can change it.
    errno = 0;
    while (const struct dirent* entry = ::readdir(directory))
      entries->push_back({entry->d_name, EntryTypeOf(entry->d_type)});
    const int readError = errno;
    ::closedir(directory);
    if (readError != 0) {
      errno = readError;
      return -1;
    }
    return 0;
  }
  int Access(const char* path, int mode) override { return ::access(path, mode); }
  int Unlink(const char* path) override { return ::unlink(path); }
  int Mknod(const char* path, mode_t mode, dev_t device) override {
    return ::mknod(path, mode, device);
  }

  void* Mmap(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) override {
    return ::mmap(address, length, protection, flags, fd, offset);
  }
  int Munmap(void* address, size_t length) override { return ::munmap(address, length); }

  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
  int Socket(int domain, int type, int protocol) override {
    return ::socket(domain, type, protocol);
  }

  int Uname(struct utsname* name) override { return ::uname(name); }
  uid_t Getuid() override { return ::getuid(); }
  const char* Getenv(const char* name) override { return ::getenv(name); }
  long PageSize() override { return ::sysconf(_SC_PAGESIZE); }
  // Counts the configured processors, which may include some that are offline.
  long ProcessorCount() override { return ::sysconf(_SC_NPROCESSORS_CONF); }

  int ClockGetTime(clockid_t clock, struct timespec* time) override {
    return ::clock_gettime(clock, time);
  }
  // The deadline is absolute on the given clock, so one that has already passed returns after a
  // single reading. A clock that cannot be read ends the wait at once.
  void SpinUntil(clockid_t clock, uint64_t deadlineNanoseconds) override {
    struct timespec now {};
    while (::clock_gettime(clock, &now) == 0) {
      const uint64_t nanoseconds =
          static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
      if (nanoseconds >= deadlineNanoseconds) return;
    }
  }
  int SetIntervalTimer(uint64_t intervalMicroseconds, uint64_t firstMicroseconds,
                       HostTimerHandler handler, void* context) override {
    timer_.Arm(intervalMicroseconds, firstMicroseconds, handler, context);
    return 0;
  }

  int RunProgram(const std::vector<std::string>& argv, std::string* output) override {
    if (argv.empty()) {
      errno = EINVAL;
      return -1;
    }
    if (output != nullptr) output->clear();
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends from leaking into the program; the dup2 action gives it a
    // copy on standard output that stays open.
    if (output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
      arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp searches PATH and returns its error instead of setting errno, which is why
    // errno is set by hand below.
    const int spawnError =
        ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the read loop: while it is open, read
    // would never report the end of the output.
    if (output != nullptr) ::close(pipeFds[1]);
    if (spawnError != 0) {
      if (output != nullptr) ::close(pipeFds[0]);
      // A program that cannot be found or executed answers as a shell would.
      if (spawnError == ENOENT || spawnError == EACCES || spawnError == ENOEXEC) return 127;
      errno = spawnError;
      return -1;
    }
    if (output != nullptr) {
      char buffer[4096];
      // The output is drained before waitpid, since a program that fills the pipe would block and
      // never exit if it were waited for first.
      for (;;) {
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count > 0) {
          output->append(buffer, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
          break;
        }
      }
      ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    // An exit with 3 gives 3, and an end by signal 9 gives 137.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }
  int DeleteModule(const char* name, unsigned flags) override {
    return static_cast<int>(::syscall(SYS_delete_module, name, flags));
  }

 private:
  IntervalTimer timer_;
};

HwxHost* Global_CurrentHost = nullptr;

}  // namespace

// The host is created on first use, so it is available even to code that runs during static
// initialisation.
HwxHost& HwxLinuxHost() {
  static LinuxHost host;
  return host;
}

HwxHost& HwxGetHost() {
  return Global_CurrentHost != nullptr ? *Global_CurrentHost : HwxLinuxHost();
}

// The result is nullptr when no other host was installed, and passing it back restores the real
// one. The host is not owned here and must outlive its use.
HwxHost* HwxSetHost(HwxHost* host) {
  HwxHost* previous = Global_CurrentHost;
  Global_CurrentHost = host;
  return previous;
}

}  // namespace hwx
