// Tables that the firmware of a simulated machine leaves in physical memory
// for the OS.
#pragma once

#include <cstdint>

namespace hwxsim {

class Machine;

// The BIOS area, where the ACPI root pointer is searched for.
constexpr uint64_t kBiosArea = 0xE0000;
constexpr uint64_t kBiosAreaBytes = 0x20000;

// Gives the machine the memory-mapped configuration window at base (see
// PhysicalMemory::SetConfigurationWindow) and the ACPI tables that name it,
// in the BIOS area (RAM is added there when the machine has none): the root
// pointer, a root table listing a fixed ACPI description table and then an
// MCFG table with one allocation (base, segment 0, buses 0-255).
void AddConfigurationWindow(Machine& machine, uint64_t base);

}  // namespace hwxsim
