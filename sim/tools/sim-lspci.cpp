// Lists the PCI functions of the simulated machine named by HWX_SIM_MACHINE
// as the platform layer sees them: the entries of /sys/bus/pci/devices, and
// the first 64 bytes of each one's configuration space, read through the host.
//
// One line per function: location, vendor:device, subsystem vendor:device,
// class code, and the header's multi-function bit.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linux/host/hwxhost.h"

namespace {

constexpr const char* kDevices = "/sys/bus/pci/devices";

using Header = std::array<uint8_t, 64>;

unsigned Field(const Header& header, size_t offset, unsigned width) {
  unsigned value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= unsigned{header[offset + byte]} << (8 * byte);
  return value;
}

bool ReadHeader(const std::string& path, Header& header) {
  FILE* config = hwx::HwxHostFopen(path.c_str(), "rb");
  if (config == nullptr) return false;
  const size_t count = std::fread(header.data(), 1, header.size(), config);
  std::fclose(config);
  return count == header.size();
}

}  // namespace

int main() {
  std::vector<hwx::HostDirEntry> entries;
  if (hwx::HwxGetHost().ListDirectory(kDevices, &entries) != 0) {
    std::fprintf(stderr, "sim-lspci: cannot list %s: %s\n", kDevices, std::strerror(errno));
    return 1;
  }
  int status = 0;
  for (const hwx::HostDirEntry& entry : entries) {
    if (entry.name.starts_with(".")) continue;
    const std::string path = std::string(kDevices) + "/" + entry.name + "/config";
    Header header{};
    if (!ReadHeader(path, header)) {
      std::fprintf(stderr, "sim-lspci: cannot read %s\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf("%s %04x:%04x subsystem %04x:%04x class %06x %s\n", entry.name.c_str(),
                Field(header, 0x00, 2), Field(header, 0x02, 2), Field(header, 0x2C, 2),
                Field(header, 0x2E, 2), Field(header, 0x08, 4) >> 8,
                (header[0x0E] & 0x80) != 0 ? "multi-function" : "single-function");
  }
  return status;
}
