// The sysfs name of a PCI function and the writing of its attributes.
#include "linux/library/linuxdevicedetails_i.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/host/hwxhost.h"

// Formats a location as zero-padded lowercase hex, so segment 0, bus 3, device 0, function 1 gives
// "0000:03:00.1", and writes attribute text through the host layer in one open, write and close.
std::string _HwxOsSpecSysfsDeviceName(HWX_DEVICE_LOCATION location) {
  CHAR name[16];
  snprintf(name, sizeof name, "%04x:%02x:%02x.%x", static_cast<unsigned>(location.Pci.Segment),
           static_cast<unsigned>(location.Pci.Bus), static_cast<unsigned>(location.Pci.Device),
           static_cast<unsigned>(location.Pci.Function));
  return name;
}

bool _HwxOsSpecWriteSysfsAttribute(const std::string& path, const CHAR* text) {
  hwx::HwxHost& host = hwx::HwxGetHost();
  const int fd = host.Open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The terminating null is not counted, so it never reaches the attribute.
  const size_t length = strlen(text);
  const bool written = host.Write(fd, text, length) == static_cast<ssize_t>(length);
  // Close may change errno, so the write's value is kept across it for the caller.
  const int error = errno;
  host.Close(fd);
  errno = error;
  return written;
}
