// The machine of the firmware-table tests: low memory as RAM, where each
// test places the tables it needs, with the library started and the traces
// of the table searches going to the driver log. Every test ends with no
// mapping in use, neither the library's nor the kernel support driver's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "../platform_pci/pcitest.h"
#include "hwx/hwx.h"
#include "hwxbios_i.h"
#include "hwxsim/firmware.h"
#include "hwxsim/kerneldriver.h"
#include "platformtest.h"

namespace biostest {

// Where the machines of these tests keep the SMBIOS entry point and its
// structure table (above low memory, as firmware leaves it).
constexpr uint64_t kEntryPoint = 0xF0000;
constexpr uint64_t kStructures = 0x7FF00000;

// Where the tests' ACPI tables lie: the root pointer and the root table in
// the BIOS area, the tables it lists from kFirstTable on, kTableStep apart.
constexpr uint64_t kRootPointer = 0xE0040;
constexpr uint64_t kRootTable = 0xE0100;
constexpr uint32_t kFirstTable = 0xE0200;
constexpr uint32_t kTableStep = 0x100;
constexpr uint64_t kWindow = 0xE0000000;

// Locations are written as in the PCI tests.
using pcitest::Location;

class BiosTest : public platformtest::PlatformTest {
 protected:
  // Starts the library in driverless mode, or in kernel-driver mode on the
  // machine's kernel support driver with user-space mapping disabled, so
  // that every mapping and copy is a request to the driver.
  enum class Mode { Driverless, DriverOnly };
  explicit BiosTest(Mode mode = Mode::Driverless);
  ~BiosTest() override;

  // The root pointer and a root table listing tables by signature: an MCFG
  // table with the window kWindow, other tables with an empty body. The
  // addresses of the tables, from kFirstTable on.
  void AddAcpiTables(std::initializer_list<const char*> signatures);
  uint32_t TableAt(size_t index) const { return kFirstTable + index * kTableStep; }
  // Writes a u32 into the machine's RAM.
  void Poke32(uint64_t physical, uint32_t value);

  // Takes every table, mapping fault and the EFI system table away, and
  // empties the driver log, for the next case of a test.
  void ClearFirmware();

  // The traces of the ACPI, SMBIOS and routing-table searches, and of the
  // iSCSI boot search.
  std::string AcpiMessages() { return Messages(HWX_DEBUG_MASK_PCI); }
  std::string IscsiMessages() { return Messages(HWX_DEBUG_MASK_ADAPTER_ATTACH); }
};

}  // namespace biostest
