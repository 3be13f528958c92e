/*
 * Keeps an in-memory tree of directories, files and links that answers for a few absolute path
 * prefixes. Resolve is the walk behind lookups, reads, writes, creation and removal: it follows
 * links and reports either a node or an error, plus the directory a missing last component would
 * go into. MakeDirectory and Add rely on that to create what is absent. Directories own their
 * entries through shared pointers, while a child is given its parent as a plain pointer. Misuse of
 * the tree throws std::invalid_argument, whereas reads and writes on a node return -1 and set
 * errno.
 */
#include "hwxsim/files.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace hwxsim {
namespace {

// Serves compares whole components with these, so "/sys/x" belongs to the tree but "/system" does
// not. "/var" and "/lib" alone are not served either, although the tree has directories for them.
constexpr std::array<std::string_view, 5> kServedRoots = {"/sys", "/proc", "/dev", "/var/log",
                                                          "/lib/modules"};
// As the kernel, give up after this many links in one lookup.
constexpr int kMaxLinks = 40;

// The non-empty components of a path ("." kept: the walk handles it).
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> components;
  size_t start = 0;
  // When no slash is left, end becomes path.size() and start moves one past it, which ends the
  // loop. Repeated, leading and trailing slashes yield no component: "/sys//a/" gives "sys" and
  // "a".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Components without "." ones: the lexical form used to decide what is served.
std::vector<std::string> LexicalComponents(std::string_view path) {
  std::vector<std::string> components;
  for (std::string& component : Components(path))
    if (component != ".") components.push_back(std::move(component));
  return components;
}

// Splits off the last component, ignoring trailing slashes: "/sys/a/" gives "/sys" and "a", and
// "/sys" gives "/" and "sys". Both views point into the caller's path, so they must not outlive
// it.
std::pair<std::string_view, std::string_view> SplitLast(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

[[noreturn]] void Refuse(std::string_view path, std::string_view problem) {
  throw std::invalid_argument(std::string(path) + ": " + std::string(problem));
}

// Read with pread semantics: a request past the end is cut short. For 10 bytes of content, offset
// 8 and length 4 copy 2 bytes, and offset 10 returns 0 for end of file.
ssize_t CopyOut(std::string_view content, off_t offset, void* buffer, size_t length) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  if (static_cast<size_t>(offset) >= content.size()) return 0;
  const size_t count = std::min(length, content.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, content.data() + offset, count);
  return static_cast<ssize_t>(count);
}

}  // namespace

// The base class refuses each operation with an errno, so a node type overrides just those it
// supports.
ssize_t FileNode::Read(off_t, void*, size_t) {
  errno = EINVAL;
  return -1;
}

ssize_t FileNode::Write(off_t, const void*, size_t) {
  errno = EINVAL;
  return -1;
}

int FileNode::Ioctl(unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}

void* FileNode::Mmap(size_t, int, int, off_t) {
  errno = ENODEV;
  return MAP_FAILED;
}

ssize_t MemoryFile::Read(off_t offset, void* buffer, size_t length) {
  return CopyOut(content_, offset, buffer, length);
}

ssize_t MemoryFile::Write(off_t offset, const void* buffer, size_t length) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // A write past the end first grows the file, filling the gap with zeros: 2 bytes written at
  // offset 10 of a 4-byte file leave 12 bytes, with 4-9 zero.
  const size_t end = static_cast<size_t>(offset) + length;
  if (end > content_.size()) content_.resize(end, '\0');
  std::memcpy(content_.data() + offset, buffer, length);
  return static_cast<ssize_t>(length);
}

// The permissions follow from which callbacks are given: both make 0644, a getter alone 0444, a
// setter alone 0200.
AttributeFile::AttributeFile(Getter getter, Setter setter)
    : FileNode(NodeType::Regular, (getter ? 0444 : 0) | (setter ? 0200 : 0)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

ssize_t AttributeFile::Read(off_t offset, void* buffer, size_t length) {
  if (!getter_) {
    errno = EIO;
    return -1;
  }
  // The getter runs again for each read, so a value read in several pieces may change between
  // them.
  return CopyOut(getter_(), offset, buffer, length);
}

// Each write hands its whole buffer to the setter as one value and ignores the offset. The setter
// returns 0 or the errno to report.
ssize_t AttributeFile::Write(off_t, const void* buffer, size_t length) {
  if (!setter_) {
    errno = EIO;
    return -1;
  }
  const int error = setter_(std::string_view(static_cast<const char*>(buffer), length));
  if (error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<ssize_t>(length);
}

std::shared_ptr<Node> DirectoryNode::Find(std::string_view name) const {
  for (const Entry& entry : entries_)
    if (entry.first == name) return entry.second;
  return nullptr;
}

// Names must be unique and free of "/", "." and "..", because Resolve matches entries by single
// component and treats the dot names itself.
void DirectoryNode::Add(std::string name, std::shared_ptr<Node> node) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    throw std::invalid_argument("not a plain file name: \"" + name + "\"");
  if (Find(name) != nullptr) throw std::invalid_argument("\"" + name + "\" already exists");
  entries_.emplace_back(std::move(name), std::move(node));
}

DirectoryNode& DirectoryNode::AddDirectory(std::string name) {
  // The new directory inherits creatable_, so everything made below /dev accepts new files as /dev
  // does. The reference is taken before the pointer is moved, and stays valid while the entry
  // exists.
  auto directory = std::make_shared<DirectoryNode>(this, creatable_);
  DirectoryNode& result = *directory;
  Add(std::move(name), std::move(directory));
  return result;
}

bool DirectoryNode::Remove(std::string_view name) {
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& candidate) { return candidate.first == name; });
  if (entry == entries_.end()) return false;
  entries_.erase(entry);
  return true;
}

// Only /dev, /var/log and /lib/modules are creatable. The flag does not restrict the tree's own
// Add; SimHost checks it before creating or unlinking for a program.
FileTree::FileTree() : root_(std::make_shared<DirectoryNode>(nullptr, false)) {
  root_->AddDirectory("sys");
  root_->AddDirectory("proc");
  root_->Add("dev", std::make_shared<DirectoryNode>(root_.get(), true));
  auto var = std::make_shared<DirectoryNode>(root_.get(), false);
  var->Add("log", std::make_shared<DirectoryNode>(var.get(), true));
  root_->Add("var", std::move(var));
  auto lib = std::make_shared<DirectoryNode>(root_.get(), false);
  lib->Add("modules", std::make_shared<DirectoryNode>(lib.get(), true));
  root_->Add("lib", std::move(lib));
}

// Purely lexical: it drops "." but neither collapses ".." nor follows links, so the decision does
// not depend on what the tree holds.
bool FileTree::Serves(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  const std::vector<std::string> components = LexicalComponents(path);
  return std::any_of(kServedRoots.begin(), kServedRoots.end(), [&](std::string_view root) {
    const std::vector<std::string> rootComponents = LexicalComponents(root);
    return components.size() >= rootComponents.size() &&
           std::equal(rootComponents.begin(), rootComponents.end(), components.begin());
  });
}

// Walks the path one component at a time, keeping those still to visit in pending. On success node
// is set. On ENOENT, parent and name are set only if the missing component was the last, which is
// how callers tell a file they can create from a missing directory.
FileTree::Lookup FileTree::Resolve(std::string_view path, bool followLast) const {
  Lookup result;
  if (!Serves(path)) {
    result.error = ENOENT;
    return result;
  }
  // A trailing slash asks for a directory, through a link if need be.
  const bool wantsDirectory = path.back() == '/';
  std::deque<std::string> pending = Components(path);
  DirectoryNode* current = root_.get();
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      current = &current->parent();
      continue;
    }
    const bool last = pending.empty();
    std::shared_ptr<Node> node = current->Find(name);
    if (node == nullptr) {
      result.error = ENOENT;
      if (last) {
        // After a dangling link these describe the link's target, not the link, so creating here
        // makes the file the link points to.
        result.parent = current;
        result.name = std::move(name);
      }
      return result;
    }
    // A link in the middle of a path is followed whatever followLast says; followLast matters only
    // for the last component without a trailing slash.
    if (node->type() == NodeType::Link && (!last || followLast || wantsDirectory)) {
      if (++links > kMaxLinks) {
        result.error = ELOOP;
        return result;
      }
      const std::string& target = static_cast<const LinkNode&>(*node).target();
      // An absolute target restarts at the tree's root. A relative one continues from current,
      // which is still the directory holding the link.
      if (!target.empty() && target.front() == '/') current = root_.get();
      std::deque<std::string> targetComponents = Components(target);
      // The target's components go before the rest of the path: with "c" pending, a link to "../b"
      // leaves "..", "b", "c".
      pending.insert(pending.begin(), targetComponents.begin(), targetComponents.end());
      continue;
    }
    if (last) {
      result.parent = current;
      result.name = std::move(name);
      if (wantsDirectory && node->type() != NodeType::Directory) {
        result.error = ENOTDIR;
        return result;
      }
      result.node = std::move(node);
      return result;
    }
    if (node->type() != NodeType::Directory) {
      result.error = ENOTDIR;
      return result;
    }
    current = static_cast<DirectoryNode*>(node.get());
  }
  // The walk ended on a directory ("/sys", "/sys/.", a link to a directory).
  result.parent = &current->parent();
  result.node = current->shared_from_this();
  return result;
}

std::string FileTree::ReadFile(std::string_view path) const {
  const Lookup lookup = Resolve(path, true);
  if (lookup.node == nullptr) Refuse(path, std::strerror(lookup.error));
  auto* file = dynamic_cast<FileNode*>(lookup.node.get());
  if (file == nullptr) Refuse(path, "not a file");
  std::string content;
  char buffer[4096];
  for (;;) {
    // The offset is the amount collected so far, and a short read does not end the loop; only a
    // read of 0 bytes does.
    const ssize_t count = file->Read(static_cast<off_t>(content.size()), buffer, sizeof buffer);
    if (count < 0) Refuse(path, std::strerror(errno));
    if (count == 0) return content;
    content.append(buffer, static_cast<size_t>(count));
  }
}

MemoryFile& FileTree::WriteFile(std::string_view path, std::string content) {
  const Lookup lookup = Resolve(path, true);
  if (lookup.node != nullptr) {
    auto* file = dynamic_cast<MemoryFile*>(lookup.node.get());
    if (file == nullptr) Refuse(path, "not an in-memory file");
    // An existing file keeps its node and gets new content, so descriptors already open on it see
    // the change.
    file->set_content(std::move(content));
    return *file;
  }
  auto file = std::make_shared<MemoryFile>(std::move(content));
  MemoryFile& result = *file;
  Add(path, std::move(file));
  return result;
}

// Creates missing parents by recursion. With only /sys present, "/sys/a/b" finds no parent, makes
// "/sys/a", and the second call then adds "b". An existing directory is returned as it is.
DirectoryNode& FileTree::MakeDirectory(std::string_view path) {
  if (!Serves(path)) Refuse(path, "not a path of the simulated machine");
  const Lookup lookup = Resolve(path, true);
  if (lookup.node != nullptr) {
    if (lookup.node->type() != NodeType::Directory) Refuse(path, "not a directory");
    return static_cast<DirectoryNode&>(*lookup.node);
  }
  if (lookup.error != ENOENT) Refuse(path, std::strerror(lookup.error));
  if (lookup.parent != nullptr) return lookup.parent->AddDirectory(lookup.name);
  MakeDirectory(SplitLast(path).first);
  return MakeDirectory(path);
}

void FileTree::AddLink(std::string_view path, std::string target) {
  Add(path, std::make_shared<LinkNode>(std::move(target)));
}

void FileTree::Add(std::string_view path, std::shared_ptr<Node> node) {
  const auto [directory, name] = SplitLast(path);
  // The parent must be served too, so the served roots themselves cannot be added: the parent of
  // "/var/log" is "/var", which is not served.
  if (!Serves(path) || !Serves(directory)) Refuse(path, "not a path of the simulated machine");
  try {
    MakeDirectory(directory).Add(std::string(name), std::move(node));
  } catch (const std::invalid_argument& error) {
    Refuse(path, error.what());
  }
}

void FileTree::Remove(std::string_view path) {
  // The last link is not followed, so removing a link leaves its target in place.
  const Lookup lookup = Resolve(path, false);
  if (lookup.node == nullptr) Refuse(path, std::strerror(lookup.error));
  lookup.parent->Remove(lookup.name);
}

bool FileTree::Exists(std::string_view path) const { return Find(path) != nullptr; }

std::shared_ptr<Node> FileTree::Find(std::string_view path) const {
  return Resolve(path, true).node;
}

// Sets the error SimHost::Unlink reports for this path; 0 clears it. The path is matched as
// spelled, without resolving links or doubled slashes.
void FileTree::FailUnlink(std::string path, int error) {
  if (error == 0)
    unlinkErrors_.erase(path);
  else
    unlinkErrors_[std::move(path)] = error;
}

int FileTree::unlinkError(std::string_view path) const {
  const auto error = unlinkErrors_.find(path);
  return error == unlinkErrors_.end() ? 0 : error->second;
}

}  // namespace hwxsim
