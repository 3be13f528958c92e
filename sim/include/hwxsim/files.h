// The virtual file tree of a simulated machine: /sys, /proc, /dev, /var/log
// and /lib/modules. Every other path reaches the real file system.
//
// Nodes are directories (children kept in insertion order, which is the order
// a listing returns), files, symbolic links and device nodes. A file node
// answers reads, writes, its size, ioctl and mmap at the system-call level:
// results as the call would return them, -1 (MAP_FAILED for Mmap) with errno
// on failure. New kinds of files derive from FileNode and are placed in the
// tree with FileTree::Add.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hwxsim {

enum class NodeType { Directory, Regular, Link, Special };

class Node : public std::enable_shared_from_this<Node> {
 public:
  Node(NodeType type, mode_t permissions) : type_(type), permissions_(permissions) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeType type() const { return type_; }
  // The nine permission bits. They decide what an open may ask for: root needs
  // the bit in any class (so a file without any write bit cannot be opened
  // for writing, as sysfs refuses it), other users need the "other" bit.
  mode_t permissions() const { return permissions_; }
  void set_permissions(mode_t permissions) { permissions_ = permissions & 0777; }

 private:
  NodeType type_;
  mode_t permissions_;
};

class FileNode : public Node {
 public:
  explicit FileNode(NodeType type = NodeType::Regular, mode_t permissions = 0644)
      : Node(type, permissions) {}

  // Default answers are those of a file that supports nothing but being open.
  virtual ssize_t Read(off_t offset, void* buffer, size_t length);
  virtual ssize_t Write(off_t offset, const void* buffer, size_t length);
  // The st_size the file reports.
  virtual off_t Size() const { return 0; }
  // Open with O_TRUNC. Sysfs attributes and device files ignore it.
  virtual void Truncate() {}
  virtual int Ioctl(unsigned long request, void* argument);
  virtual void* Mmap(size_t length, int protection, int flags, off_t offset);
};

// An in-memory file: grows on writes past its end, truncates on O_TRUNC.
class MemoryFile : public FileNode {
 public:
  explicit MemoryFile(std::string content = {}, mode_t permissions = 0644)
      : FileNode(NodeType::Regular, permissions), content_(std::move(content)) {}

  ssize_t Read(off_t offset, void* buffer, size_t length) override;
  ssize_t Write(off_t offset, const void* buffer, size_t length) override;
  off_t Size() const override { return static_cast<off_t>(content_.size()); }
  void Truncate() override { content_.clear(); }

  const std::string& content() const { return content_; }
  void set_content(std::string content) { content_ = std::move(content); }

 private:
  std::string content_;
};

// A sysfs attribute: reads show the getter's text, each write hands its whole
// buffer to the setter. The setter returns 0 or an errno value. Without a
// setter the file is read-only (0444), without a getter write-only (0200).
class AttributeFile : public FileNode {
 public:
  using Getter = std::function<std::string()>;
  using Setter = std::function<int(std::string_view text)>;

  AttributeFile(Getter getter, Setter setter = nullptr);

  ssize_t Read(off_t offset, void* buffer, size_t length) override;
  ssize_t Write(off_t offset, const void* buffer, size_t length) override;
  // Sysfs reports a page for every attribute.
  off_t Size() const override { return 4096; }

 private:
  Getter getter_;
  Setter setter_;
};

class LinkNode : public Node {
 public:
  // target: absolute, or relative to the directory that holds the link.
  explicit LinkNode(std::string target) : Node(NodeType::Link, 0777), target_(std::move(target)) {}
  const std::string& target() const { return target_; }

 private:
  std::string target_;
};

// A device node made with mknod. Opening one opens the driver file the
// machine has for its major number (Machine::SetCharacterDevice); without
// one the open fails with ENXIO, as for a major no driver serves.
class DeviceNode : public Node {
 public:
  DeviceNode(mode_t mode, dev_t device)
      : Node(NodeType::Special, mode & 0777), mode_(mode), device_(device) {}
  mode_t mode() const { return mode_; }
  dev_t device() const { return device_; }

 private:
  mode_t mode_;
  dev_t device_;
};

class DirectoryNode : public Node {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<Node>>;

  // creatable: files may be created and removed in it (O_CREAT, mknod,
  // unlink), as in /var/log and /dev but not in /sys or /proc.
  DirectoryNode(DirectoryNode* parent, bool creatable)
      : Node(NodeType::Directory, 0755),
        parent_(parent == nullptr ? this : parent),
        creatable_(creatable) {}

  DirectoryNode& parent() const { return *parent_; }
  bool creatable() const { return creatable_; }
  const std::vector<Entry>& entries() const { return entries_; }

  std::shared_ptr<Node> Find(std::string_view name) const;
  // Throws std::invalid_argument when the name is taken or not a plain name.
  void Add(std::string name, std::shared_ptr<Node> node);
  // A new subdirectory, creatable when this one is.
  DirectoryNode& AddDirectory(std::string name);
  // False when there is no such entry.
  bool Remove(std::string_view name);

 private:
  DirectoryNode* parent_;
  bool creatable_;
  std::vector<Entry> entries_;
};

class FileTree {
 public:
  // The served roots, each an empty directory except for what the machine
  // puts there (/dev/mem, /proc/devices, the PCI devices of /sys).
  FileTree();

  // True when path is absolute and lies under a served root (whole path
  // components: "/system" is not "/sys").
  static bool Serves(std::string_view path);

  // The node at path. followLast: a link in the last component is followed.
  // When only the last component is missing, node is null, error ENOENT, and
  // parent and name tell where it would be created.
  struct Lookup {
    std::shared_ptr<Node> node;
    DirectoryNode* parent = nullptr;
    std::string name;
    int error = 0;
  };
  Lookup Resolve(std::string_view path, bool followLast) const;

  // Helpers for tests and device models. Paths must be served; parent
  // directories are made as needed. Failures throw std::invalid_argument.
  std::string ReadFile(std::string_view path) const;
  // Creates the file, or replaces an existing in-memory file's content.
  MemoryFile& WriteFile(std::string_view path, std::string content);
  DirectoryNode& MakeDirectory(std::string_view path);
  void AddLink(std::string_view path, std::string target);
  void Add(std::string_view path, std::shared_ptr<Node> node);
  // Removes the node (a directory with everything in it).
  void Remove(std::string_view path);
  bool Exists(std::string_view path) const;
  // The node at path with links followed, or null.
  std::shared_ptr<Node> Find(std::string_view path) const;

  // Fault knob: unlink of path fails with error (0: it works as usual).
  void FailUnlink(std::string path, int error);
  int unlinkError(std::string_view path) const;

 private:
  std::shared_ptr<DirectoryNode> root_;
  std::map<std::string, int, std::less<>> unlinkErrors_;
};

}  // namespace hwxsim
