/*
 * Builds the PCI part of a simulated sysfs inside a FileTree: a directory for each function added,
 * the bus's links to it, and the driver and slot entries. The configuration, identity and enable
 * files share ownership of the function and ask it at the time of a read, so they follow its
 * current configuration. A driver binding has no record outside the tree: the function's "driver"
 * link is the state, and binding, unbinding and removal look it up through BoundDriver. The link
 * targets are relative and rely on the fixed depth of the directories built here.
 */
#include "sysfs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace hwxsim {
namespace {

constexpr std::string_view kDeviceLinks = "/sys/bus/pci/devices";
constexpr std::string_view kDrivers = "/sys/bus/pci/drivers";
constexpr std::string_view kSlots = "/sys/bus/pci/slots";
constexpr const char* kDriverLink = "driver";
// The names a kernel gives the attribute that turns a function on and off.
constexpr std::array<const char*, 2> kEnableAttributeNames = {"enable", "enabled"};

// Identity attributes: the configuration field (value at offset >> shift)
// and its text as Linux writes it.
struct IdentityAttribute {
  const char* name;
  size_t offset;
  unsigned width;
  // Low bits dropped after the read. The class code shares its dword with the revision, so
  // 0x02000001 shifted by 8 prints as 0x020000.
  unsigned shift;
  // Takes one unsigned argument; the text with its newline and NUL has to fit the 16 bytes
  // IdentityFile formats into.
  const char* format;
};
constexpr std::array<IdentityAttribute, 5> kIdentityAttributes = {{
    {"vendor", config::kVendorId, 2, 0, "0x%04x\n"},
    {"device", config::kDeviceId, 2, 0, "0x%04x\n"},
    {"subsystem_vendor", config::kSubsystemVendorId, 2, 0, "0x%04x\n"},
    {"subsystem_device", config::kSubsystemId, 2, 0, "0x%04x\n"},
    {"class", config::kRevision, 4, 8, "0x%06x\n"},
}};

// The two bits are set and cleared together by a write to the enable file, while a read of it
// reports memory space alone.
constexpr uint16_t kEnableBits = config::kCommandMemorySpace | config::kCommandBusMaster;

// A shell's echo ends its text with a newline, which has to go before values are compared or
// stored. Leading spaces stay, and the result still points into the caller's text.
std::string_view WithoutNewline(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The aligned accesses the kernel splits a configuration read or write into.
unsigned AccessWidth(size_t offset, size_t remaining) {
  // Alignment is that of the configuration offset, not of the caller's buffer. Seven bytes from
  // offset 1 go as 1 byte at 1, 2 bytes at 2 and 4 bytes at 4.
  if (offset % 4 == 0 && remaining >= 4) return 4;
  if (offset % 2 == 0 && remaining >= 2) return 2;
  return 1;
}

// The "config" file: file offset = configuration offset. Reads and writes
// past the end transfer nothing; a vanished function reads 0xFF bytes.
class PciConfigFile : public FileNode {
 public:
  explicit PciConfigFile(std::shared_ptr<PciFunction> function)
      : FileNode(NodeType::Regular, 0644), function_(std::move(function)) {}

  ssize_t Read(off_t offset, void* buffer, size_t length) override {
    const ssize_t count = Clip(offset, length);
    auto* bytes = static_cast<uint8_t*>(buffer);
    // A count of 0 or -1 skips the loop and is returned as it stands; for -1, Clip has set errno.
    for (ssize_t done = 0; done < count;) {
      const size_t at = static_cast<size_t>(offset + done);
      const unsigned width = AccessWidth(at, static_cast<size_t>(count - done));
      const uint32_t value = function_->ConfigRead(at, width);
      // Configuration space is little-endian whatever the host is: 0x12345678 is stored as 78 56
      // 34 12.
      for (unsigned byte = 0; byte < width; ++byte)
        bytes[done + byte] = static_cast<uint8_t>(value >> (8 * byte));
      done += width;
    }
    return count;
  }

  ssize_t Write(off_t offset, const void* buffer, size_t length) override {
    const ssize_t count = Clip(offset, length);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Split as in Read, so a two-byte write to an even offset reaches the function as one 16-bit
    // access and not as two separate bytes.
    for (ssize_t done = 0; done < count;) {
      const size_t at = static_cast<size_t>(offset + done);
      const unsigned width = AccessWidth(at, static_cast<size_t>(count - done));
      uint32_t value = 0;
      for (unsigned byte = 0; byte < width; ++byte)
        value |= static_cast<uint32_t>(bytes[done + byte]) << (8 * byte);
      function_->ConfigWrite(at, width, value);
      done += width;
    }
    return count;
  }

  off_t Size() const override { return static_cast<off_t>(function_->configSize()); }

 private:
  // The number of bytes of [offset, offset + length) inside the space.
  ssize_t Clip(off_t offset, size_t length) const {
    // Checked before the cast below, which would turn a negative offset into a huge one and report
    // end of file in place of EINVAL.
    if (offset < 0) {
      errno = EINVAL;
      return -1;
    }
    const size_t size = function_->configSize();
    if (static_cast<size_t>(offset) >= size) return 0;
    // The offset is below the size here, so the subtraction cannot wrap, and no offset + length is
    // formed that could overflow. With 256 bytes of space, 16 bytes from offset 250 are cut to 6.
    return static_cast<ssize_t>(std::min(length, size - static_cast<size_t>(offset)));
  }

  std::shared_ptr<PciFunction> function_;
};

std::shared_ptr<Node> IdentityFile(std::shared_ptr<PciFunction> function,
                                   const IdentityAttribute& attribute) {
  // The attribute is captured by reference, so it has to outlive the file. The rows of
  // kIdentityAttributes do, having static storage; a temporary would not.
  return std::make_shared<AttributeFile>([function, &attribute] {
    char text[16];
    std::snprintf(text, sizeof text, attribute.format,
                  function->config().Read(attribute.offset, attribute.width) >> attribute.shift);
    return std::string(text);
  });
}

// "enable": 1 while memory space is enabled; writing 1 or 0 sets or clears
// memory space and bus mastering through the function's configuration.
std::shared_ptr<Node> EnableFile(std::shared_ptr<PciFunction> function) {
  return std::make_shared<AttributeFile>(
      [function] { return std::string(function->MemorySpaceEnabled() ? "1\n" : "0\n"); },
      [function](std::string_view text) {
        // Anything but a lone 1 or 0 is refused with EINVAL before the configuration is touched.
        text = WithoutNewline(text);
        if (text != "1" && text != "0") return EINVAL;
        // The command register is read first so that its other bits survive: 0x0400 becomes 0x0406
        // on "1" and returns to 0x0400 on "0". The new value goes through ConfigWrite, the path a
        // write to the "config" file takes.
        const uint32_t command = function->config().Read(config::kCommand, 2);
        function->ConfigWrite(config::kCommand, 2,
                              text == "1" ? command | kEnableBits : command & ~kEnableBits);
        return 0;
      });
}

// The text is held jointly by the two handlers and lives as long as they do. Unset, it reads
// "(null)", as on Linux, and writing a bare newline strips to the empty string and so unsets it
// again. BindPciDriver does not consult it.
std::shared_ptr<Node> DriverOverrideFile() {
  auto driver = std::make_shared<std::string>();
  return std::make_shared<AttributeFile>(
      [driver] { return (driver->empty() ? std::string("(null)") : *driver) + "\n"; },
      [driver](std::string_view text) {
        *driver = WithoutNewline(text);
        return 0;
      });
}

std::string DeviceLink(PciAddress address) {
  return std::string(kDeviceLinks) + "/" + address.ToString();
}

std::string DriverDirectory(std::string_view driver) {
  return std::string(kDrivers) + "/" + std::string(driver);
}

// The driver the function's "driver" link names, or "" when it has none.
std::string BoundDriver(FileTree& files, PciAddress address) {
  // The cast gives null both when there is no such entry and when the entry is not a link.
  // Otherwise the driver is the last component of the target: "../../../bus/pci/drivers/foo" gives
  // "foo".
  const auto link = std::dynamic_pointer_cast<LinkNode>(
      files.MakeDirectory(PciFunctionDirectory(address)).Find(kDriverLink));
  if (link == nullptr) return {};
  return link->target().substr(link->target().rfind('/') + 1);
}

}  // namespace

// Function 0000:06:00.0 gets /sys/devices/pci0000:06/0000:06:00.0. The directory sits right below
// its bus, with no bridges between, and the "../" counts of the links depend on that depth.
std::string PciFunctionDirectory(PciAddress address) {
  char bus[32];
  std::snprintf(bus, sizeof bus, "/sys/devices/pci%04x:%02x/", address.segment, address.bus);
  return bus + address.ToString();
}

void AddPciFunctionToSysfs(FileTree& files, const std::shared_ptr<PciFunction>& function) {
  const PciAddress address = function->address();
  const std::string directoryPath = PciFunctionDirectory(address);
  DirectoryNode& directory = files.MakeDirectory(directoryPath);
  directory.Add("config", std::make_shared<PciConfigFile>(function));
  for (const IdentityAttribute& attribute : kIdentityAttributes)
    directory.Add(attribute.name, IdentityFile(function, attribute));
  directory.Add("enable", EnableFile(function));
  directory.Add("driver_override", DriverOverrideFile());
  // substr(4) drops "/sys", and three steps up from /sys/bus/pci/devices lead back to /sys, so the
  // target reads ../../../devices/pci0000:06/0000:06:00.0.
  files.AddLink(DeviceLink(address), "../../.." + directoryPath.substr(4));
}

void RemovePciFunctionFromSysfs(FileTree& files, PciAddress address) {
  // Unbinding comes first because the driver's name is known from the link in the function's
  // directory; with that directory gone, the driver's link back would be left dangling. The check
  // is needed since UnbindPciDriver throws for a function without a driver.
  if (!BoundDriver(files, address).empty()) UnbindPciDriver(files, address);
  files.Remove(DeviceLink(address));
  files.Remove(PciFunctionDirectory(address));
}

void AddPciBusDirectories(FileTree& files) {
  // Made up front so that both directories can be listed before a driver is bound or a slot added.
  files.MakeDirectory(kDrivers);
  files.MakeDirectory(kSlots);
}

void SetPciEnableAttribute(FileTree& files, const std::shared_ptr<PciFunction>& function,
                           std::string_view name) {
  DirectoryNode& directory = files.MakeDirectory(PciFunctionDirectory(function->address()));
  // Both names are cleared before the new one is added, so a change from "enable" to "enabled"
  // does not leave the function with two.
  for (const char* known : kEnableAttributeNames) directory.Remove(known);
  if (!name.empty()) directory.Add(std::string(name), EnableFile(function));
}

void BindPciDriver(FileTree& files, PciAddress address, const std::string& driver) {
  // Looked up before a link is made, so a refused binding leaves the present one as it was.
  const std::string bound = BoundDriver(files, address);
  if (!bound.empty())
    throw std::invalid_argument(address.ToString() + " is bound to " + bound + " already");
  // Relative links, as the kernel makes them: from the function's directory
  // under /sys/devices to the driver's, and back.
  const std::string functionDirectory = PciFunctionDirectory(address);
  // Made on demand; unbinding removes the links but leaves this directory.
  files.MakeDirectory(DriverDirectory(driver));
  // The link lies in the function's directory, three levels below /sys; the one back lies in the
  // driver's directory, four levels below, hence its extra step up.
  files.AddLink(functionDirectory + "/" + kDriverLink,
                "../../.." + DriverDirectory(driver).substr(4));
  files.AddLink(DriverDirectory(driver) + "/" + address.ToString(),
                "../../../.." + functionDirectory.substr(4));
}

void UnbindPciDriver(FileTree& files, PciAddress address) {
  // The name has to be taken before the "driver" link goes, as it is needed to find the driver's
  // link back.
  const std::string bound = BoundDriver(files, address);
  if (bound.empty()) throw std::invalid_argument(address.ToString() + " has no driver");
  files.Remove(PciFunctionDirectory(address) + "/" + kDriverLink);
  files.Remove(DriverDirectory(bound) + "/" + address.ToString());
}

// A slot holds a whole device, so the address has no function part: "0000:06:00" and a newline.
void AddPciSlot(FileTree& files, const std::string& name, PciAddress address) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x\n", address.segment, address.bus,
                address.device);
  files.WriteFile(std::string(kSlots) + "/" + name + "/address", text);
}

}  // namespace hwxsim
