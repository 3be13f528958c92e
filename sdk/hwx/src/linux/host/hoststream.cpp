// C streams over host descriptors, so that the platform layer's formatted
// reads and writes of sysfs, procfs and log files reach whichever host is
// installed.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "linux/host/hwxhost.h"

namespace hwx {
namespace {

// The state behind one open stream. The host is taken when the stream is opened, so a later
// HwxSetHost does not move the stream to another host. position lives here because reads and plain
// writes pass explicit offsets and leave the descriptor's own offset alone.
struct StreamCookie {
  HwxHost* host;
  int fd;
  off_t position;
  bool append;
};

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  auto* stream = static_cast<StreamCookie*>(cookie);
  const ssize_t count = stream->host->Pread(stream->fd, buffer, size, stream->position);
  if (count > 0) stream->position += count;
  return count;
}

ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
  auto* stream = static_cast<StreamCookie*>(cookie);
  // An append stream relies on the descriptor's O_APPEND to put the bytes at the end of the file,
  // so it writes without an offset and leaves position unchanged.
  const ssize_t count = stream->append
                            ? stream->host->Write(stream->fd, buffer, size)
                            : stream->host->Pwrite(stream->fd, buffer, size, stream->position);
  if (count > 0 && !stream->append) stream->position += count;
  // The C library treats 0 as an error; report -1 so that errno is kept.
  return count < 0 ? -1 : count;
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  auto* stream = static_cast<StreamCookie*>(cookie);
  off_t base = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = stream->position;
      break;
    case SEEK_END:
      base = stream->host->FileSize(stream->fd);
      if (base < 0) return -1;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  // The offset counts from base: at position 100, SEEK_CUR with -30 gives 70, while -101 gives -1
  // and is refused with the position unchanged.
  const off_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  stream->position = target;
  *offset = target;
  return 0;
}

int StreamClose(void* cookie) {
  auto* stream = static_cast<StreamCookie*>(cookie);
  const int result = stream->host->Close(stream->fd);
  delete stream;
  return result;
}

// open(2) flags of an fopen mode, or -1 for a mode fopen would refuse.
int FlagsOfMode(const char* mode) {
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  for (const char* option = mode + 1; *option != '\0'; ++option) {
    // A '+' replaces the access mode and keeps the other flags: "w+" becomes O_RDWR | O_CREAT |
    // O_TRUNC. Letters such as 'b' pass without effect.
    if (*option == '+') flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    if (*option == 'x') flags |= O_EXCL;
  }
  return flags | O_CLOEXEC;
}

}  // namespace

FILE* HwxHostFdopen(int fd, const char* mode) {
  const int flags = mode != nullptr ? FlagsOfMode(mode) : -1;
  if (fd < 0 || flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  auto* cookie = new (std::nothrow) StreamCookie{&HwxGetHost(), fd, 0, (flags & O_APPEND) != 0};
  if (cookie == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  const cookie_io_functions_t functions{StreamRead, StreamWrite, StreamSeek, StreamClose};
  FILE* stream = fopencookie(cookie, mode, functions);
  // Once fopencookie succeeds the cookie belongs to the stream and StreamClose frees it. After a
  // failure no close callback will run, so it is freed here, while fd stays with the caller.
  if (stream == nullptr) delete cookie;
  return stream;
}

FILE* HwxHostFopen(const char* path, const char* mode, bool noFollow) {
  const int flags = mode != nullptr ? FlagsOfMode(mode) : -1;
  if (path == nullptr || flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  HwxHost& host = HwxGetHost();
  const int fd = host.Open(path, flags | (noFollow ? O_NOFOLLOW : 0), 0666);
  if (fd < 0) return nullptr;
  FILE* stream = HwxHostFdopen(fd, mode);
  if (stream == nullptr) {
    // No stream owns the descriptor opened above, so it is closed here. Close may change errno, so
    // the reason for the failed wrap is kept around it.
    const int error = errno;
    host.Close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace hwx
