// The host: the one seam between the platform layer and the machine it runs on.
//
// The platform layer never calls the operating system directly. Every system
// interaction goes through the current host, which is the real Linux host
// (thin wrappers over the system calls, see linuxhost.cpp) unless another
// implementation has been installed with HwxSetHost. Everything above the host
// (path formatting, parsing, retries, fallbacks, messages) is shared by every
// host implementation.
//
// Conventions: calls that stand for a system call return what that call
// returns (-1, or MAP_FAILED for Mmap, on failure) and leave the reason in
// errno, exactly as the system call would.
#pragma once

#include <sys/types.h>
#include <sys/utsname.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hwx {

enum class HostEntryType : uint8_t { Unknown, Regular, Directory, Link, Other };

struct HostDirEntry {
  std::string name;
  HostEntryType type = HostEntryType::Unknown;
};

// Handler of the interval timer. It is never called from signal context: the
// real host calls it from a timer thread, a simulated host from its clock.
using HostTimerHandler = void (*)(void* context);

class HwxHost {
 public:
  virtual ~HwxHost() = default;

  // Files by path and open descriptors.
  virtual int Open(const char* path, int flags, mode_t mode = 0) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t length) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t length) = 0;
  virtual ssize_t Pread(int fd, void* buffer, size_t length, off_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void* buffer, size_t length, off_t offset) = 0;
  // The size the file reports for an open descriptor (st_size), or -1.
  virtual off_t FileSize(int fd) = 0;
  // The kind of file an open descriptor names (fstat); Unknown when it
  // cannot be told.
  virtual HostEntryType FileType(int fd) = 0;
  // All entries of a directory in directory order, "." and ".." included.
  virtual int ListDirectory(const char* path, std::vector<HostDirEntry>* entries) = 0;
  virtual int Access(const char* path, int mode) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int Mknod(const char* path, mode_t mode, dev_t device) = 0;

  // Physical memory: map a range of an open descriptor (/dev/mem, /dev/hwx).
  virtual void* Mmap(void* address, size_t length, int protection, int flags, int fd,
                     off_t offset) = 0;
  virtual int Munmap(void* address, size_t length) = 0;

  // Requests on descriptors and sockets.
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int Socket(int domain, int type, int protocol) = 0;

  // Identity of the machine and the process.
  virtual int Uname(struct utsname* name) = 0;
  virtual uid_t Getuid() = 0;
  // The variable's value, or nullptr when it is not set.
  virtual const char* Getenv(const char* name) = 0;
  virtual long PageSize() = 0;
  virtual long ProcessorCount() = 0;

  // Time.
  virtual int ClockGetTime(clockid_t clock, struct timespec* time) = 0;
  // Busy wait (the processor is not given up) until the clock reads at least
  // deadline nanoseconds (seconds * 1e9 + nanoseconds).
  virtual void SpinUntil(clockid_t clock, uint64_t deadlineNanoseconds) = 0;
  // Arms the process's one interval timer: the handler runs first after
  // firstMicroseconds and then every intervalMicroseconds (0: once). A
  // firstMicroseconds of 0 disarms it. Returns 0, or -1 with errno.
  virtual int SetIntervalTimer(uint64_t intervalMicroseconds, uint64_t firstMicroseconds,
                               HostTimerHandler handler, void* context) = 0;

  // Programs. The program runs with this argument vector and no shell; its
  // standard error is discarded, and its standard output is returned in
  // output (or discarded when output is nullptr). The result is the program's
  // exit status (127 when it cannot be found or run, 128 + the signal number
  // when a signal ended it), or -1 with errno when it could not be started.
  virtual int RunProgram(const std::vector<std::string>& argv, std::string* output) = 0;
  // Removes a kernel module (delete_module).
  virtual int DeleteModule(const char* name, unsigned flags) = 0;
};

// The host in use. It is the real Linux host until HwxSetHost installs another.
HwxHost& HwxGetHost();
// Installs host (nullptr: the real Linux host) and returns the one it replaces.
HwxHost* HwxSetHost(HwxHost* host);
// The real Linux host, whichever host is installed.
HwxHost& HwxLinuxHost();

// Opens a file through the current host as a C stream, so that the platform
// layer can use the C library's formatted input and output on it. mode is an
// fopen mode ("r", "rb", "r+b", "w", "a", ...). Streams never follow a
// symbolic link in the last path component when noFollow is true.
FILE* HwxHostFopen(const char* path, const char* mode, bool noFollow = false);
// Wraps an open host descriptor as a C stream; closing the stream closes fd.
FILE* HwxHostFdopen(int fd, const char* mode);

}  // namespace hwx

// Register access routing. Register accesses at mapped addresses are plain
// volatile loads and stores; when this global is set, every register access
// takes the routed path instead. A simulated machine sets it so that each
// access reaches the device model that owns the address; the platform layer
// sets it on a host without a route when user-space mapping is disabled, so
// that accesses find that mode and go to the kernel driver.
class HwxRegisterRoute {
 public:
  virtual ~HwxRegisterRoute() = default;
  // width is 1, 2 or 4 bytes; the value is zero-extended.
  virtual uint32_t Read(const volatile void* address, unsigned width) = 0;
  virtual void Write(volatile void* address, unsigned width, uint32_t value) = 0;
  // True when the route serves [address, address + length) with register
  // accesses (a simulated device's register mapping) rather than plain
  // memory: kernel-memory copies there become register accesses.
  virtual bool Serves(const volatile void* address, size_t length) const = 0;
};

extern HwxRegisterRoute* Global_HwxRegisterRoute;
