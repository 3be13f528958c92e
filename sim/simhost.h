// The host implementation of a simulated machine: paths under the served
// roots and the machine's descriptors reach the machine, everything else the
// real Linux host.
#pragma once

#include <memory>
#include <vector>

#include "hwxsim/files.h"
#include "linux/host/hwxhost.h"

namespace hwxsim {

class Machine;

class SimHost final : public hwx::HwxHost {
 public:
  explicit SimHost(Machine& machine) : machine_(machine) {}
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buffer, size_t length) override;
  ssize_t Write(int fd, const void* buffer, size_t length) override;
  ssize_t Pread(int fd, void* buffer, size_t length, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t length, off_t offset) override;
  off_t FileSize(int fd) override;
  hwx::HostEntryType FileType(int fd) override;
  int ListDirectory(const char* path, std::vector<hwx::HostDirEntry>* entries) override;
  int Access(const char* path, int mode) override;
  int Unlink(const char* path) override;
  int Mknod(const char* path, mode_t mode, dev_t device) override;
  void* Mmap(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) override;
  int Munmap(void* address, size_t length) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  int Socket(int domain, int type, int protocol) override;
  int Uname(struct utsname* name) override;
  uid_t Getuid() override;
  const char* Getenv(const char* name) override;
  long PageSize() override;
  long ProcessorCount() override;
  int ClockGetTime(clockid_t clock, struct timespec* time) override;
  void SpinUntil(clockid_t clock, uint64_t deadlineNanoseconds) override;
  int SetIntervalTimer(uint64_t intervalMicroseconds, uint64_t firstMicroseconds,
                       hwx::HostTimerHandler handler, void* context) override;
  int RunProgram(const std::vector<std::string>& argv, std::string* output) override;
  int DeleteModule(const char* name, unsigned flags) override;

 private:
  enum class DescriptorKind { File, Directory, Socket };
  struct Descriptor {
    DescriptorKind kind;
    std::shared_ptr<FileNode> file;  // File descriptors only
    int flags = 0;
    off_t position = 0;
  };

  // The machine's descriptor numbers start here. The kernel hands a process
  // the lowest free number below its descriptor cap (1,048,576 by default),
  // so no real descriptor or standard stream ever has one of these, and a
  // closed one of them is EBADF to the real host as well.
  static constexpr int kFirstDescriptor = 1 << 30;

  // Here in the class, to be inlined (see descriptors_).
  Descriptor* Find(int fd) {
    if (fd < kFirstDescriptor) return nullptr;
    const auto index = static_cast<size_t>(fd - kFirstDescriptor);
    return index < descriptors_.size() ? descriptors_[index].get() : nullptr;
  }
  // A socket descriptor's request, answered by the machine's handler.
  int AskSocketHandler(int fd, unsigned long request, void* argument);
  // A descriptor number for the machine: the lowest free one from
  // kFirstDescriptor, as the kernel reuses numbers; no system call.
  int AddDescriptor(Descriptor descriptor);
  int OpenNode(const char* path, int flags, mode_t mode);
  // Read/write checks of a file descriptor: EBADF, EISDIR, ENOTCONN.
  int CheckTransfer(const Descriptor& descriptor, bool write) const;
  bool Permits(const Node& node, bool read, bool write, bool execute = false) const;

  Machine& machine_;
  // The machine's descriptors by number (a null entry: not the machine's).
  // Index i is number kFirstDescriptor + i; a driver's requests come by the
  // million in a bus scan, each looked up here.
  std::vector<std::unique_ptr<Descriptor>> descriptors_;
};

}  // namespace hwxsim
