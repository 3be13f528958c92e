// The sysfs entries of PCI functions: /sys/bus/pci/devices/ssss:bb:dd.f, a
// link (as on Linux) to the function's directory under /sys/devices.
#pragma once

#include <memory>
#include <string>

#include "hwxsim/files.h"
#include "hwxsim/pci.h"

namespace hwxsim {

// The function's directory: /sys/devices/pci<segment>:<bus>/<address>.
std::string PciFunctionDirectory(PciAddress address);
void AddPciFunctionToSysfs(FileTree& files, const std::shared_ptr<PciFunction>& function);
void RemovePciFunctionFromSysfs(FileTree& files, PciAddress address);

}  // namespace hwxsim
