/*
 * Turns the firmware section into a list of steps, then runs them on a machine. Reading needs no
 * machine: it checks the values and copies them into closures, so the steps do not depend on the
 * entries afterwards. Each reader appends to one shared list, and BuildFirmware runs that list in
 * order. Problems in the text itself surface while reading, and those that only the machine can
 * detect, such as an overlap with RAM, surface while building. Each step carries its entry's path
 * so that both kinds of message can name the place.
 */
#include "machinefilefirmware.h"

#include <stdexcept>

#include "hwxsim/firmware.h"

namespace hwxsim::machinefile {
namespace {

constexpr uint64_t kLargest32 = 0xFFFFFFFF;
constexpr uint64_t kLargestBody = 0x10000;
constexpr uint64_t kSignatureStep = 16;

// An address where the library searches on 16-byte boundaries of the BIOS
// area.
uint64_t ReadBiosAreaAddress(const Entry& entry, const char* what) {
  // Read without a maximum so that an address too high gets the message below instead of a plain
  // range error. 0xF0010 passes, while 0xF0008 fails because it is not a multiple of 16.
  const uint64_t address = entry.Number();
  if (address < kBiosArea || address >= kBiosArea + kBiosAreaBytes || address % kSignatureStep != 0)
    entry.Fail(std::string(what) + " " + Hex(address) +
               " is not on a 16-byte boundary of the BIOS area (0xe0000-0xfffff)");
  return address;
}

// The limit counts bytes, so a character outside ASCII uses up more than one. A text of exactly
// the limit is accepted.
std::string ReadText(const Entry& entry, size_t limit, std::string_view what) {
  const std::string text = entry.Text();
  if (text.size() > limit)
    entry.Fail(std::string(what) + " " + Quoted(text) + " is longer than " + std::to_string(limit) +
               " characters");
  return text;
}

// The step order is the described tables, then the root table that lists them, then the root
// pointer. With "efi" set, the root pointer may be at any 32-bit address, because the EFI system
// table is given that address. Without it, the pointer must be where a search of the BIOS area
// finds it.
void ReadAcpi(const Entry& entry, std::vector<FirmwareStep>& steps) {
  entry.ExpectObject({"efi", "root_pointer", "root_table", "tables"});
  const std::optional<Entry> efiEntry = entry.Find("efi");
  const bool efi = efiEntry && efiEntry->Flag();
  const Entry pointerEntry = entry.Field("root_pointer");
  const uint64_t rootPointer =
      efi ? pointerEntry.Number(kLargest32) : ReadBiosAreaAddress(pointerEntry, "the root pointer");
  const uint32_t rootTable = static_cast<uint32_t>(entry.Field("root_table").Number(kLargest32));

  std::vector<uint32_t> entries;
  if (const std::optional<Entry> tables = entry.Find("tables")) {
    for (const Entry& table : tables->Items()) {
      table.ExpectObject({"signature", "address", "base", "body_bytes"});
      const Entry signatureEntry = table.Field("signature");
      const std::string signature = signatureEntry.Text();
      if (signature.size() != 4)
        signatureEntry.Fail(Quoted(signature) + " is not a signature of 4 characters");
      const uint64_t address = table.Field("address").Number(kLargest32);
      // Recorded before the MCFG case branches off, so the root table lists MCFG tables too, in
      // the order of the "tables" array.
      entries.push_back(static_cast<uint32_t>(address));
      // An MCFG table describes the configuration window, so its step also sets that window on the
      // machine. An unaligned base, or one that overlaps RAM, makes SetConfigurationWindow throw,
      // and the message then names this table.
      if (signature == "MCFG") {
        if (table.Find("body_bytes"))
          table.Fail("an MCFG table takes a \"base\", no \"body_bytes\"");
        const uint64_t base = table.Field("base").Number();
        steps.push_back({table.path(), [address, base](Machine& machine) {
                           machine.memory().SetConfigurationWindow(base);
                           AddMcfgTable(machine, address, base);
                         }});
        continue;
      }
      // A key that would have no effect is an error here, so that a misplaced "base" does not go
      // unnoticed.
      if (table.Find("base")) table.Fail("only an MCFG table takes a \"base\"");
      const uint64_t bodyBytes = table.NumberOr("body_bytes", 0, kLargestBody);
      // The body is all zeros, and empty when "body_bytes" is left out.
      steps.push_back({table.path(), [address, signature, bodyBytes](Machine& machine) {
                         AddAcpiTable(machine, address, signature, std::vector<uint8_t>(bodyBytes));
                       }});
    }
  }
  // Added after the loop because the closure copies entries, which must be complete by then.
  // Without "tables" the list is empty.
  steps.push_back({entry.path() + ".root_table", [rootTable, entries](Machine& machine) {
                     AddRootTable(machine, rootTable, entries);
                   }});
  steps.push_back({pointerEntry.path(), [rootPointer, rootTable, efi](Machine& machine) {
                     AddRootPointer(machine, rootPointer, rootTable);
                     if (efi) AddEfiSystemTable(machine, rootPointer);
                   }});
}

void ReadSmbios(const Entry& entry, std::vector<FirmwareStep>& steps) {
  entry.ExpectObject({"entry_point", "table", "table_bytes"});
  const uint64_t entryPoint = ReadBiosAreaAddress(entry.Field("entry_point"), "the entry point");
  const uint64_t table = entry.Field("table").Number(kLargest32);
  const Entry bytesEntry = entry.Field("table_bytes");
  const uint64_t tableBytes = bytesEntry.Number(0xFFFF);
  // Number only bounds the value from above, so zero needs its own check.
  if (tableBytes == 0) bytesEntry.Fail("a structure table is not empty");
  steps.push_back({entry.path(), [entryPoint, table, tableBytes](Machine& machine) {
                     std::vector<uint8_t> structures(tableBytes);
                     // Fills the table with a counting pattern that wraps every 256 bytes: byte
                     // 258 holds 2.
                     for (size_t index = 0; index < structures.size(); ++index)
                       structures[index] = static_cast<uint8_t>(index);
                     AddSmbiosTables(machine, entryPoint, table, structures);
                   }});
}

void ReadIrqRouting(const Entry& entry, std::vector<FirmwareStep>& steps) {
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"address", "size"});
    const uint64_t address = ReadBiosAreaAddress(item.Field("address"), "a routing table");
    // The cast loses nothing, since Number has already refused anything above 0xFFFF.
    const auto size = static_cast<uint16_t>(item.Field("size").Number(0xFFFF));
    steps.push_back({item.path(), [address, size](Machine& machine) {
                       AddIrqRoutingTable(machine, address, size);
                     }});
  }
}

void ReadIscsiBoot(const Entry& entry, std::vector<FirmwareStep>& steps) {
  entry.ExpectObject({"address", "oem_id", "oem_table_id", "nic1", "nic2"});
  const Entry addressEntry = entry.Field("address");
  const uint64_t address = addressEntry.Number();
  // The table's end counts as well as its start: at 0xFFFF0 only 16 bytes remain below the limit.
  if (address < kLowMemory || address + kIscsiBootTableBytes > kLowMemory + kLowMemoryBytes ||
      address % kSignatureStep != 0)
    addressEntry.Fail("the table at " + Hex(address) +
                      " is not on a 16-byte boundary of low memory (0xa0000-0xfffff)");
  // An ID left out of the file keeps the default that IscsiBootTable gives it.
  IscsiBootTable table;
  if (const std::optional<Entry> oemId = entry.Find("oem_id"))
    table.oemId = ReadText(*oemId, 6, "OEM ID");
  if (const std::optional<Entry> oemTableId = entry.Find("oem_table_id"))
    table.oemTableId = ReadText(*oemTableId, 8, "OEM table ID");
  table.nic1 = static_cast<uint16_t>(entry.NumberOr("nic1", 0, 0xFFFF));
  table.nic2 = static_cast<uint16_t>(entry.NumberOr("nic2", 0, 0xFFFF));
  steps.push_back({entry.path(), [address, table](Machine& machine) {
                     AddIscsiBootTable(machine, address, table);
                   }});
}

}  // namespace

// Each part is optional, and an empty object gives no steps. The order of the steps is fixed here,
// whatever the order of the keys in the file.
std::vector<FirmwareStep> ReadFirmware(const Entry& entry) {
  entry.ExpectObject({"acpi", "smbios", "irq_routing", "iscsi_boot"});
  std::vector<FirmwareStep> steps;
  if (const std::optional<Entry> acpi = entry.Find("acpi")) ReadAcpi(*acpi, steps);
  if (const std::optional<Entry> smbios = entry.Find("smbios")) ReadSmbios(*smbios, steps);
  if (const std::optional<Entry> routing = entry.Find("irq_routing"))
    ReadIrqRouting(*routing, steps);
  if (const std::optional<Entry> iscsi = entry.Find("iscsi_boot")) ReadIscsiBoot(*iscsi, steps);
  return steps;
}

// Stops at the first step that fails, and the tables placed before it stay in the machine. Only
// std::invalid_argument gains the file and path; other exceptions, such as a failed allocation,
// pass through unchanged.
void BuildFirmware(Machine& machine, const std::vector<FirmwareStep>& steps,
                   const std::string& file) {
  for (const FirmwareStep& step : steps) {
    try {
      step.build(machine);
    } catch (const std::invalid_argument& error) {
      throw MachineFileError(file + ": " + step.path + ": " + error.what());
    }
  }
}

}  // namespace hwxsim::machinefile
