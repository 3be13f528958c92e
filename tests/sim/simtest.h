// Small helpers shared by the simulated machine's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "linux/host/hwxhost.h"

namespace simtest {

// The sysfs directory of function 0 of the card at 0000:03:00.
constexpr const char* kFunction0 = "/sys/bus/pci/devices/0000:03:00.0";

inline hwxsim::PciAddress Address(uint8_t bus, uint8_t device, uint8_t function) {
  return hwxsim::PciAddress{0, bus, device, function};
}

// A function of the maker's card with no BARs.
inline hwxsim::PciFunctionSpec NicFunction(uint8_t number) {
  hwxsim::PciFunctionSpec spec;
  spec.function = number;
  spec.vendor = 0x1F3A;
  spec.device = 0x7312;
  spec.subsystemVendor = 0x1D5A;
  spec.subsystemDevice = 0x0D12;
  spec.classCode = 0x020000;
  spec.revision = 1;
  spec.configSize = 4096;
  return spec;
}

inline hwxsim::Bar MemoryBar(bool wide, uint64_t size, uint64_t address) {
  return hwxsim::Bar{wide ? hwxsim::BarKind::Memory64 : hwxsim::BarKind::Memory32, size, address,
                     false};
}

inline std::vector<std::string> Names(const std::vector<hwx::HostDirEntry>& entries) {
  std::vector<std::string> names;
  for (const hwx::HostDirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A machine installed as the host and register route for one test.
class InstalledMachine {
 protected:
  hwxsim::Machine machine_;
  hwxsim::ScopedMachine installed_{machine_};
  hwx::HwxHost& host_ = hwx::HwxGetHost();
};

}  // namespace simtest
