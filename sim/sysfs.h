// The sysfs entries of PCI functions: /sys/bus/pci/devices/ssss:bb:dd.f, a
// link (as on Linux) to the function's directory under /sys/devices.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "hwxsim/files.h"
#include "hwxsim/pci.h"

namespace hwxsim {

// The function's directory: /sys/devices/pci<segment>:<bus>/<address>.
std::string PciFunctionDirectory(PciAddress address);
void AddPciFunctionToSysfs(FileTree& files, const std::shared_ptr<PciFunction>& function);
void RemovePciFunctionFromSysfs(FileTree& files, PciAddress address);

// The directories that drivers and slots get entries in.
void AddPciBusDirectories(FileTree& files);
// Gives the function its enable attribute under name ("enable", "enabled")
// in place of the one it has; an empty name leaves it without one.
void SetPciEnableAttribute(FileTree& files, const std::shared_ptr<PciFunction>& function,
                           std::string_view name);
// The "driver" link of the function and the driver's link back to it.
// Throws std::invalid_argument when a driver is (or, to unbind, is not)
// bound.
void BindPciDriver(FileTree& files, PciAddress address, const std::string& driver);
void UnbindPciDriver(FileTree& files, PciAddress address);
// /sys/bus/pci/slots/<name>/address, naming the slot's segment, bus and
// device.
void AddPciSlot(FileTree& files, const std::string& name, PciAddress address);

}  // namespace hwxsim
