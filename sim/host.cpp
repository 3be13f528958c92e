/*
 * Answers a library's operating-system calls from a simulated machine, and hands the rest to the
 * real host. Calls with a path are routed by FileTree::Serves, calls with a descriptor by whether
 * Find knows the number. Opening a served path or a socket adds a Descriptor to a table, and later
 * reads, writes, mappings and ioctls go through that entry to its file node or to the machine's
 * socket handler. Identity, time, programs and modules come from the machine alone. Failures
 * follow the system-call convention: -1, or MAP_FAILED for mappings, with errno set.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "hwxsim/machine.h"
#include "simhost.h"

namespace hwxsim {
namespace {

// The clocks a machine answers, and whether each reads real time.
struct ClockKind {
  clockid_t id;
  // Tells the callers whether to convert between the virtual clock's own time and real time.
  bool realTime;
};
// A clock missing here makes ClockGetTime fail with EINVAL and SpinUntil return at once. The four
// non-real-time clocks all read the same virtual time.
constexpr std::array<ClockKind, 6> kClocks = {{
    {CLOCK_MONOTONIC, false},
    {CLOCK_MONOTONIC_RAW, false},
    {CLOCK_MONOTONIC_COARSE, false},
    {CLOCK_BOOTTIME, false},
    {CLOCK_REALTIME, true},
    {CLOCK_REALTIME_COARSE, true},
}};

const ClockKind* FindClock(clockid_t id) {
  for (const ClockKind& clock : kClocks)
    if (clock.id == id) return &clock;
  return nullptr;
}

// Files made by O_CREAT or mknod get the mode less the usual umask.
constexpr mode_t kUmask = 022;

int Fail(int error) {
  errno = error;
  return -1;
}

void* FailMap(int error) {
  errno = error;
  return MAP_FAILED;
}

hwx::HostEntryType EntryTypeOf(NodeType type) {
  switch (type) {
    case NodeType::Directory:
      return hwx::HostEntryType::Directory;
    case NodeType::Regular:
      return hwx::HostEntryType::Regular;
    case NodeType::Link:
      return hwx::HostEntryType::Link;
    case NodeType::Special:
      return hwx::HostEntryType::Other;
  }
  return hwx::HostEntryType::Unknown;
}

// Clearing the field first guarantees a terminating NUL and leaves no old bytes behind. At most
// size - 1 characters are copied, so a longer value is cut.
void CopyField(char* field, size_t size, const std::string& value) {
  std::memset(field, 0, size);
  std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}

hwx::HwxHost& Real() { return hwx::HwxLinuxHost(); }

}  // namespace

// Reuses the lowest free slot, as the kernel does with descriptor numbers: with slots 0 and 2
// taken, the result is kFirstDescriptor + 1.
int SimHost::AddDescriptor(Descriptor descriptor) {
  const auto free = std::find(descriptors_.begin(), descriptors_.end(), nullptr);
  // Taken before emplace_back, which may move the vector's storage and invalidate the iterator.
  const auto index = static_cast<size_t>(free - descriptors_.begin());
  if (free == descriptors_.end()) descriptors_.emplace_back();
  descriptors_[index] = std::make_unique<Descriptor>(std::move(descriptor));
  return kFirstDescriptor + static_cast<int>(index);
}

// Root needs the bit in any of the three permission classes, other users need it in the class for
// others. A 0600 file is thus open to root alone, and a 0444 file cannot be written even by root.
bool SimHost::Permits(const Node& node, bool read, bool write, bool execute) const {
  const bool root = machine_.identity().uid == 0;
  const mode_t bits = node.permissions();
  return (!read || (bits & (root ? 0444 : 0004)) != 0) &&
         (!write || (bits & (root ? 0222 : 0002)) != 0) &&
         (!execute || (bits & (root ? 0111 : 0001)) != 0);
}

int SimHost::Open(const char* path, int flags, mode_t mode) {
  if (path == nullptr) return Fail(EFAULT);
  // The path alone decides which side answers. A served path that is missing from the tree fails
  // here and is never looked up on the real host.
  if (!FileTree::Serves(path)) return Real().Open(path, flags, mode);
  return OpenNode(path, flags, mode);
}

int SimHost::OpenNode(const char* path, int flags, mode_t mode) {
  const int access = flags & O_ACCMODE;
  const bool read = access != O_WRONLY;
  const bool write = access != O_RDONLY;
  const bool create = (flags & O_CREAT) != 0;
  const bool exclusive = create && (flags & O_EXCL) != 0;
  // O_CREAT | O_EXCL and O_NOFOLLOW look at a last-component link itself.
  const bool followLast = !exclusive && (flags & O_NOFOLLOW) == 0;
  FileTree::Lookup lookup = machine_.files().Resolve(path, followLast);

  std::shared_ptr<Node> node = lookup.node;
  bool created = false;
  if (node == nullptr) {
    // Creation needs a lookup that failed only on the last component. Without a parent, a
    // directory further up is missing, and the lookup's own error is returned.
    if (!create || lookup.error != ENOENT || lookup.parent == nullptr) return Fail(lookup.error);
    if (std::string_view(path).back() == '/') return Fail(EISDIR);
    if (!lookup.parent->creatable() || machine_.identity().uid != 0) return Fail(EACCES);
    // A mode of 0666 becomes 0644. The node goes into the tree before the descriptor exists, so
    // later lookups find it at once.
    node = std::make_shared<MemoryFile>(std::string(), mode & 0777 & ~kUmask);
    lookup.parent->Add(lookup.name, node);
    created = true;
  } else if (exclusive) {
    return Fail(EEXIST);
  } else if (node->type() == NodeType::Link) {
    return Fail(ELOOP);
  }

  if ((flags & O_DIRECTORY) != 0 && node->type() != NodeType::Directory) return Fail(ENOTDIR);
  // A file just created skips this check, so a program may create a file with mode 0444 and still
  // write through this first descriptor.
  if (!created && !Permits(*node, read, write)) return Fail(EACCES);
  if (node->type() == NodeType::Directory) {
    if (write) return Fail(EISDIR);
    // Directory descriptors carry no file, so any code using descriptor->file must check the kind
    // first.
    return AddDescriptor({DescriptorKind::Directory, nullptr, flags});
  }
  std::shared_ptr<FileNode> file = std::dynamic_pointer_cast<FileNode>(node);
  if (const auto* device = dynamic_cast<const DeviceNode*>(node.get()); device != nullptr) {
    // Character devices are chosen by major number alone, and the machine supplies the file that
    // serves them. With no file for the node, the open fails with ENXIO.
    if (S_ISCHR(device->mode())) file = machine_.CharacterDevice(major(device->device()));
    if (file == nullptr) return Fail(ENXIO);
  }
  // Truncation comes after all checks, so a refused open leaves the content alone. Without write
  // access O_TRUNC has no effect.
  if ((flags & O_TRUNC) != 0 && write) file->Truncate();
  return AddDescriptor({DescriptorKind::File, std::move(file), flags});
}

int SimHost::Close(int fd) {
  if (Find(fd) == nullptr) return Real().Close(fd);
  // The slot is emptied but not erased, because a descriptor's number is its index and erasing
  // would renumber those after it.
  descriptors_[static_cast<size_t>(fd - kFirstDescriptor)].reset();
  return 0;
}

// Returns an errno, or 0 if the transfer may go ahead. Callers must ask before touching
// descriptor->file, which is null for sockets and directories.
int SimHost::CheckTransfer(const Descriptor& descriptor, bool write) const {
  if (descriptor.kind == DescriptorKind::Socket) return ENOTCONN;
  if (descriptor.kind == DescriptorKind::Directory) return write ? EBADF : EISDIR;
  const int access = descriptor.flags & O_ACCMODE;
  if (write ? access == O_RDONLY : access == O_WRONLY) return EBADF;
  return 0;
}

ssize_t SimHost::Read(int fd, void* buffer, size_t length) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().Read(fd, buffer, length);
  if (const int error = CheckTransfer(*descriptor, false); error != 0) return Fail(error);
  const ssize_t count = descriptor->file->Read(descriptor->position, buffer, length);
  // The position moves by what was actually read, and stays put at end of file or on an error,
  // whose errno the file node has already set.
  if (count > 0) descriptor->position += count;
  return count;
}

ssize_t SimHost::Write(int fd, const void* buffer, size_t length) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().Write(fd, buffer, length);
  if (const int error = CheckTransfer(*descriptor, true); error != 0) return Fail(error);
  // With O_APPEND the end of the file is looked up at each write, so data added through another
  // descriptor is not overwritten. The position then ends up after the new data.
  const off_t offset =
      (descriptor->flags & O_APPEND) != 0 ? descriptor->file->Size() : descriptor->position;
  const ssize_t count = descriptor->file->Write(offset, buffer, length);
  if (count > 0) descriptor->position = offset + count;
  return count;
}

ssize_t SimHost::Pread(int fd, void* buffer, size_t length, off_t offset) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().Pread(fd, buffer, length, offset);
  if (const int error = CheckTransfer(*descriptor, false); error != 0) return Fail(error);
  // The descriptor's position is neither used nor changed, unlike in Read.
  return descriptor->file->Read(offset, buffer, length);
}

ssize_t SimHost::Pwrite(int fd, const void* buffer, size_t length, off_t offset) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().Pwrite(fd, buffer, length, offset);
  if (const int error = CheckTransfer(*descriptor, true); error != 0) return Fail(error);
  // As on Linux, O_APPEND wins over the offset.
  if ((descriptor->flags & O_APPEND) != 0) offset = descriptor->file->Size();
  return descriptor->file->Write(offset, buffer, length);
}

off_t SimHost::FileSize(int fd) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().FileSize(fd);
  return descriptor->file != nullptr ? descriptor->file->Size() : 0;
}

hwx::HostEntryType SimHost::FileType(int fd) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().FileType(fd);
  // The answer rests on the kind of descriptor, not on the type of the node that was opened.
  switch (descriptor->kind) {
    case DescriptorKind::File:
      return hwx::HostEntryType::Regular;
    case DescriptorKind::Directory:
      return hwx::HostEntryType::Directory;
    case DescriptorKind::Socket:
      break;
  }
  return hwx::HostEntryType::Other;
}

int SimHost::ListDirectory(const char* path, std::vector<hwx::HostDirEntry>* entries) {
  if (path == nullptr || entries == nullptr) return Fail(EFAULT);
  if (!FileTree::Serves(path)) return Real().ListDirectory(path, entries);
  const FileTree::Lookup lookup = machine_.files().Resolve(path, true);
  if (lookup.node == nullptr) return Fail(lookup.error);
  if (lookup.node->type() != NodeType::Directory) return Fail(ENOTDIR);
  if (!Permits(*lookup.node, true, false)) return Fail(EACCES);
  // The caller's vector is cleared only after the checks, so a failed call leaves it as it was.
  entries->clear();
  // The tree stores no dot entries, so they are added here to match what a real directory listing
  // holds. The rest follow in the order they were added, with links listed as links.
  entries->push_back({".", hwx::HostEntryType::Directory});
  entries->push_back({"..", hwx::HostEntryType::Directory});
  for (const auto& [name, node] : static_cast<const DirectoryNode&>(*lookup.node).entries())
    entries->push_back({name, EntryTypeOf(node->type())});
  return 0;
}

int SimHost::Access(const char* path, int mode) {
  if (path == nullptr) return Fail(EFAULT);
  if (!FileTree::Serves(path)) return Real().Access(path, mode);
  if ((mode & ~(R_OK | W_OK | X_OK)) != 0) return Fail(EINVAL);
  const FileTree::Lookup lookup = machine_.files().Resolve(path, true);
  if (lookup.node == nullptr) return Fail(lookup.error);
  // F_OK is 0 and asks for no permission, so it succeeds for anything that resolves.
  if (!Permits(*lookup.node, mode & R_OK, mode & W_OK, mode & X_OK)) return Fail(EACCES);
  return 0;
}

int SimHost::Unlink(const char* path) {
  if (path == nullptr) return Fail(EFAULT);
  if (!FileTree::Serves(path)) return Real().Unlink(path);
  // The last link is not followed, so the link itself is unlinked and not its target.
  const FileTree::Lookup lookup = machine_.files().Resolve(path, false);
  if (lookup.node == nullptr) return Fail(lookup.error);
  if (lookup.node->type() == NodeType::Directory) return Fail(EISDIR);
  // An error set with FailUnlink wins over the permission checks below, but a missing path or a
  // directory has already been answered by now.
  if (const int error = machine_.files().unlinkError(path); error != 0) return Fail(error);
  // sysfs and procfs have no unlink: EPERM, as the kernel answers.
  if (!lookup.parent->creatable()) return Fail(EPERM);
  if (machine_.identity().uid != 0) return Fail(EACCES);
  // Only the directory's reference goes away. A descriptor still open on the file shares ownership
  // of it, so its content stays usable until the last close.
  lookup.parent->Remove(lookup.name);
  return 0;
}

int SimHost::Mknod(const char* path, mode_t mode, dev_t device) {
  if (path == nullptr) return Fail(EFAULT);
  if (!FileTree::Serves(path)) return Real().Mknod(path, mode, device);
  const mode_t type = mode & S_IFMT;
  const bool deviceNode = type == S_IFCHR || type == S_IFBLK;
  // A type of 0 means a regular file, as mknod defines it. FIFOs and sockets are refused.
  if (!deviceNode && type != S_IFREG && type != 0) return Fail(EINVAL);
  if (deviceNode && machine_.identity().uid != 0) return Fail(EPERM);
  // Since the last link is not followed, even a dangling link counts as existing and gives EEXIST.
  const FileTree::Lookup lookup = machine_.files().Resolve(path, false);
  if (lookup.node != nullptr) return Fail(EEXIST);
  if (lookup.error != ENOENT || lookup.parent == nullptr) return Fail(lookup.error);
  if (!lookup.parent->creatable()) return Fail(EPERM);
  if (machine_.identity().uid != 0) return Fail(EACCES);
  const mode_t permissions = mode & 0777 & ~kUmask;
  std::shared_ptr<Node> node;
  if (deviceNode)
    node = std::make_shared<DeviceNode>(type | permissions, device);
  else
    node = std::make_shared<MemoryFile>(std::string(), permissions);
  lookup.parent->Add(lookup.name, std::move(node));
  return 0;
}

void* SimHost::Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().Mmap(address, length, protection, flags, fd, offset);
  if (descriptor->kind != DescriptorKind::File) return FailMap(ENODEV);
  const int access = descriptor->flags & O_ACCMODE;
  // A write-only descriptor cannot be mapped at all. A read-only one can still have a writable
  // private mapping, because those writes never reach the file.
  if (access == O_WRONLY ||
      ((flags & MAP_SHARED) != 0 && (protection & PROT_WRITE) != 0 && access == O_RDONLY))
    return FailMap(EACCES);
  if (offset < 0) return FailMap(EINVAL);
  // The address hint is not passed on; the file node decides where the mapping goes.
  return descriptor->file->Mmap(length, protection, flags, offset);
}

int SimHost::Munmap(void* address, size_t length) {
  int result = 0;
  // Unmap returns whether the range was one of the simulated memory's and puts the outcome in
  // result. Other ranges go to the real munmap.
  if (machine_.memory().Unmap(address, length, &result)) return result;
  return Real().Munmap(address, length);
}

// Out of line: the handler takes the arguments by reference, and their
// addresses would give Ioctl, which a bus scan calls millions of times, a
// stack frame for AddressSanitizer to poison on each call.
[[gnu::noinline]] int SimHost::AskSocketHandler(int fd, unsigned long request, void* argument) {
  const SocketRequestHandler& handler = machine_.socketRequestHandler();
  // The handler's return value is passed through unchanged, so it must set errno itself when it
  // fails. Without a handler the request gets ENOTTY.
  return handler ? handler(fd, request, argument) : Fail(ENOTTY);
}

int SimHost::Ioctl(int fd, unsigned long request, void* argument) {
  Descriptor* descriptor = Find(fd);
  if (descriptor == nullptr) return Real().Ioctl(fd, request, argument);
  switch (descriptor->kind) {
    case DescriptorKind::Socket:
      return AskSocketHandler(fd, request, argument);
    case DescriptorKind::Directory:
      return Fail(ENOTTY);
    case DescriptorKind::File:
      return descriptor->file->Ioctl(request, argument);
  }
  return Fail(ENOTTY);
}

int SimHost::Socket(int domain, int type, int protocol) {
  // The machine has only the datagram sockets through which the library asks
  // the OS network drivers.
  const int baseType = type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The creation flags were masked off above, so SOCK_DGRAM | SOCK_CLOEXEC passes. Protocol 0 and
  // UDP are equivalent for such a socket.
  if (domain != AF_INET || baseType != SOCK_DGRAM || (protocol != 0 && protocol != IPPROTO_UDP))
    return Fail(EAFNOSUPPORT);
  // Lets a machine be set up so that opening a socket fails with a chosen errno.
  if (machine_.socketError() != 0) return Fail(machine_.socketError());
  return AddDescriptor({DescriptorKind::Socket, nullptr, O_RDWR});
}

int SimHost::Uname(struct utsname* name) {
  if (name == nullptr) return Fail(EFAULT);
  const Identity& identity = machine_.identity();
  CopyField(name->sysname, sizeof name->sysname, identity.systemName);
  CopyField(name->nodename, sizeof name->nodename, identity.nodeName);
  CopyField(name->release, sizeof name->release, identity.release);
  CopyField(name->version, sizeof name->version, identity.version);
  CopyField(name->machine, sizeof name->machine, identity.machineName);
  CopyField(name->domainname, sizeof name->domainname, "(none)");
  return 0;
}

uid_t SimHost::Getuid() { return machine_.identity().uid; }

const char* SimHost::Getenv(const char* name) {
  return name == nullptr ? nullptr : machine_.Getenv(name);
}

long SimHost::PageSize() { return static_cast<long>(PhysicalMemory::kPageSize); }

long SimHost::ProcessorCount() { return machine_.identity().processorCount; }

int SimHost::ClockGetTime(clockid_t clock, struct timespec* time) {
  const ClockKind* kind = FindClock(clock);
  if (kind == nullptr) return Fail(EINVAL);
  if (time == nullptr) return Fail(EFAULT);
  VirtualClock& virtualClock = machine_.clock();
  // Each read first moves the virtual clock on by kReadTick, so a loop polling for a deadline does
  // not see a frozen time. Calls that fail above leave the clock alone.
  virtualClock.Advance(VirtualClock::kReadTick);
  const uint64_t now = kind->realTime ? virtualClock.RealTimeNow() : virtualClock.Now();
  // Splits nanoseconds into the two fields: 2500000000 gives 2 seconds and 500000000 nanoseconds.
  time->tv_sec = static_cast<time_t>(now / VirtualClock::kNanosecondsPerSecond);
  time->tv_nsec = static_cast<long>(now % VirtualClock::kNanosecondsPerSecond);
  return 0;
}

void SimHost::SpinUntil(clockid_t clock, uint64_t deadlineNanoseconds) {
  const ClockKind* kind = FindClock(clock);
  if (kind == nullptr) return;
  // The virtual clock waits in its own monotonic time, so a real-time deadline has to be converted
  // first.
  machine_.clock().SpinUntil(kind->realTime ? VirtualClock::MonotonicOfRealTime(deadlineNanoseconds)
                                            : deadlineNanoseconds);
}

int SimHost::SetIntervalTimer(uint64_t intervalMicroseconds, uint64_t firstMicroseconds,
                              hwx::HostTimerHandler handler, void* context) {
  std::function<void()> call;
  // The context pointer is captured as it is, so what it points to must live as long as the timer
  // can fire. A null handler leaves call empty.
  if (handler != nullptr) call = [handler, context] { handler(context); };
  // The clock counts nanoseconds: an interval of 250 microseconds is passed as 250000.
  machine_.clock().SetIntervalTimer(intervalMicroseconds * 1000, firstMicroseconds * 1000,
                                    std::move(call));
  return 0;
}

int SimHost::RunProgram(const std::vector<std::string>& argv, std::string* output) {
  const int status = machine_.programs().Run(argv, output);
  // Logged after the run, as the index of the latest run is its record's address and Run must have
  // added it first. The status is widened to 64 bits, so -1 is stored as all ones.
  machine_.log().Record({.time = machine_.clock().Now(),
                         .address = machine_.programs().runs().size() - 1,
                         .value = static_cast<uint64_t>(status),
                         .device = {},
                         .width = 0,
                         .kind = "program-run"});
  return status;
}

int SimHost::DeleteModule(const char* name, unsigned flags) {
  if (name == nullptr) return Fail(EFAULT);
  return machine_.programs().DeleteModule(name, flags);
}

}  // namespace hwxsim
