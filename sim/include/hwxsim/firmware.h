// Tables that the firmware of a simulated machine leaves in physical memory
// for the OS: the ACPI root pointer and the tables its root table lists, the
// SMBIOS entry point and structure table, PCI interrupt routing tables, the
// iSCSI boot firmware table, and the EFI system table file that names the
// ACPI root pointer on EFI machines.
//
// Every builder places its table at a chosen physical address, in RAM: RAM
// that holds the whole table is used as it is; otherwise a table in low
// memory gets the whole of low memory as RAM (which fails when another RAM
// region overlaps it), and a table elsewhere gets the pages it needs. A
// machine whose tables are searched needs low memory (or at least the BIOS
// area) as RAM: AddLowMemory gives it without tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hwxsim {

class Machine;

// Low memory (0xA0000-0xFFFFF), where the iSCSI boot table is searched, and
// the BIOS area at its top, where the ACPI root pointer, the SMBIOS entry
// point and the PCI interrupt routing table are searched.
constexpr uint64_t kLowMemory = 0xA0000;
constexpr uint64_t kLowMemoryBytes = 0x60000;
constexpr uint64_t kBiosArea = 0xE0000;
constexpr uint64_t kBiosAreaBytes = 0x20000;

// The EFI system table file.
constexpr std::string_view kEfiSystemTablePath = "/sys/firmware/efi/systab";

// Writes bytes at physical, in RAM as described above. Throws
// std::invalid_argument when the RAM cannot be had.
void PlaceInRam(Machine& machine, uint64_t physical, std::span<const uint8_t> bytes);
// Low memory as RAM (zero-filled), unless RAM already holds it.
void AddLowMemory(Machine& machine);

// ---------------------------------------------------------------------------
// ACPI. Tables carry the standard 36-byte header (signature, length,
// revision, checksum, OEM IDs) and a valid checksum.

// The ACPI 1.0 root pointer ("RSD PTR ") naming the root table.
void AddRootPointer(Machine& machine, uint64_t at, uint32_t rootTable);
// A root table ("RSDT") listing the tables at the addresses given, in order.
void AddRootTable(Machine& machine, uint64_t at, std::span<const uint32_t> entries);
// A table with any signature and body (an "ASF!" table, a fixed description
// table "FACP", ...).
void AddAcpiTable(Machine& machine, uint64_t at, std::string_view signature,
                  std::span<const uint8_t> body = {});
// An MCFG table with one allocation: the 64-bit base, segment 0, buses 0-255.
void AddMcfgTable(Machine& machine, uint64_t at, uint64_t base);
// /sys/firmware/efi/systab (read-only for root), whose lines "ACPI20=0x..."
// and "ACPI=0x..." name the root pointer.
void AddEfiSystemTable(Machine& machine, uint64_t rootPointer);

// How a machine's firmware gives its ACPI tables: in the BIOS area, or as an
// EFI machine without legacy tables does, above low memory and named only by
// the EFI system table (low memory is RAM without tables then).
enum class AcpiFirmware { Legacy, Efi };

// Gives the machine the memory-mapped configuration window at base (see
// PhysicalMemory::SetConfigurationWindow) and the ACPI tables that name it:
// the root pointer, a root table listing a fixed ACPI description table and
// then an MCFG table with the window. Legacy: root pointer at 0xE0040, root
// table at 0xE0100, the two tables at 0xE0200 and 0xE0300. Efi: the same
// offsets from 0x7FFE0000.
void AddConfigurationWindow(Machine& machine, uint64_t base,
                            AcpiFirmware firmware = AcpiFirmware::Legacy);

// ---------------------------------------------------------------------------
// SMBIOS: the 2.x entry point ("_SM_", 31 bytes, with the "_DMI_"
// intermediate anchor) naming the structure table, and the table's bytes at
// tableAt.
void AddSmbiosTables(Machine& machine, uint64_t entryPointAt, uint64_t tableAt,
                     std::span<const uint8_t> structures);

// ---------------------------------------------------------------------------
// A PCI interrupt routing table ("$PIR"): a 32-byte header whose size field
// is size, followed by 16-byte slot entries up to size bytes (or up to the
// end of the BIOS area, for a size that runs past it). Sizes that are not a
// multiple of 16 or not above 32 make the invalid tables firmware may leave.
void AddIrqRoutingTable(Machine& machine, uint64_t at, uint16_t size);

// ---------------------------------------------------------------------------
// The iSCSI boot firmware table ("iBFT", 470 bytes): its header's OEM ID
// (up to 6 characters) and OEM table ID (up to 8), and the PCI locations of
// its two NICs (bus << 8 | device << 3 | function) at offsets 248 and 408.
struct IscsiBootTable {
  std::string oemId = "VAREK";
  std::string oemTableId = "SIMIBFT";
  uint16_t nic1 = 0;
  uint16_t nic2 = 0;
};
constexpr size_t kIscsiBootTableBytes = 470;
void AddIscsiBootTable(Machine& machine, uint64_t at, const IscsiBootTable& table);

}  // namespace hwxsim
