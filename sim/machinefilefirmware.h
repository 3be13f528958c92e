// The "firmware" section of a machine file: the tables the machine's firmware
// leaves in physical memory (format in sim/README.md).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machinefileentry.h"

namespace hwxsim::machinefile {

// One table to place, with the entry that describes it for messages.
struct FirmwareStep {
  std::string path;
  std::function<void(Machine&)> build;
};

// Reads and checks the section.
std::vector<FirmwareStep> ReadFirmware(const Entry& entry);
// Places the tables; a table that cannot be placed throws MachineFileError
// naming the file and its entry.
void BuildFirmware(Machine& machine, const std::vector<FirmwareStep>& steps,
                   const std::string& file);

}  // namespace hwxsim::machinefile
