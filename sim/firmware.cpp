#include "hwxsim/firmware.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "hwxsim/machine.h"

namespace hwxsim {
namespace {

constexpr std::string_view kOemId = "HWXSIM";
constexpr std::string_view kOemTableId = "SIMTABLE";
constexpr std::string_view kCreatorId = "HWXS";

// The ACPI table header: signature, length at 4, revision, checksum at 9,
// OEM ID (6 bytes), OEM table ID (8), OEM revision, creator ID and revision.
constexpr size_t kHeaderBytes = 36;
constexpr size_t kChecksumAt = 9;
constexpr size_t kOemIdBytes = 6;
constexpr size_t kOemTableIdBytes = 8;
// The ACPI 1.0 root pointer: signature, checksum of its 20 bytes at 8, OEM
// ID, revision 0, root table address at 16.
constexpr size_t kRootPointerBytes = 20;
constexpr size_t kRootPointerChecksumAt = 8;

// The SMBIOS 2.x entry point: anchor, checksum at 4, length, version, largest
// structure, revision, formatted area; the intermediate anchor at 16 with its
// checksum at 21 over bytes 16-30, the table's length, address and count.
constexpr size_t kSmbiosEntryPointBytes = 31;
constexpr size_t kSmbiosChecksumAt = 4;
constexpr size_t kSmbiosIntermediateAt = 16;
constexpr size_t kSmbiosIntermediateChecksumAt = 21;
constexpr size_t kSmbiosIntermediateBytes = 15;

// The PCI interrupt routing table: a 32-byte header with the checksum in its
// last byte, then 16-byte slot entries.
constexpr size_t kIrqRoutingHeaderBytes = 32;
constexpr size_t kIrqRoutingChecksumAt = 31;
constexpr size_t kIrqRoutingSlotBytes = 16;

// The iSCSI boot firmware table: a 48-byte header, then the structures; the
// NICs' PCI locations at 248 and 408.
constexpr size_t kIscsiHeaderBytes = 48;
constexpr size_t kIscsiNic1At = 248;
constexpr size_t kIscsiNic2At = 408;

// The EFI machine's ACPI tables, above low memory.
constexpr uint64_t kEfiTables = 0x7FFE0000;
// Where AddConfigurationWindow puts the tables, from the BIOS area or from
// kEfiTables.
constexpr uint64_t kRootPointerAt = 0x40;
constexpr uint64_t kRootTableAt = 0x100;
constexpr uint64_t kFixedTableAt = 0x200;
constexpr uint64_t kMcfgAt = 0x300;

class Bytes {
 public:
  Bytes& Text(std::string_view text) {
    for (const char c : text) bytes_.push_back(static_cast<uint8_t>(c));
    return *this;
  }
  // Text cut or padded with spaces to width bytes.
  Bytes& Field(std::string_view text, size_t width) {
    const std::string_view cut = text.substr(0, width);
    Text(cut);
    bytes_.insert(bytes_.end(), width - cut.size(), ' ');
    return *this;
  }
  Bytes& Number(uint64_t value, unsigned width) {
    for (unsigned byte = 0; byte < width; ++byte)
      bytes_.push_back(static_cast<uint8_t>(value >> (8 * byte)));
    return *this;
  }
  Bytes& Append(std::span<const uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  Bytes& Zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  Bytes& Put(size_t at, uint64_t value, unsigned width) {
    for (unsigned byte = 0; byte < width; ++byte)
      bytes_[at + byte] = static_cast<uint8_t>(value >> (8 * byte));
    return *this;
  }
  // Makes the bytes [first, first + length) sum to 0 through the byte at
  // checksumAt.
  Bytes& Checksum(size_t checksumAt, size_t first, size_t length) {
    uint8_t sum = 0;
    for (size_t index = first; index < first + length; ++index)
      sum = static_cast<uint8_t>(sum + bytes_[index]);
    bytes_[checksumAt] = static_cast<uint8_t>(bytes_[checksumAt] - sum);
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A table with the ACPI header: signature, OEM IDs, then body; length and
// checksum cover the whole.
Bytes TableWithHeader(std::string_view signature, std::string_view oemId,
                      std::string_view oemTableId, std::span<const uint8_t> body) {
  Bytes table;
  table.Field(signature, 4)
      .Number(kHeaderBytes + body.size(), 4)
      .Number(1, 1)  // revision
      .Number(0, 1)  // checksum
      .Field(oemId, kOemIdBytes)
      .Field(oemTableId, kOemTableIdBytes)
      .Number(1, 4)
      .Field(kCreatorId, 4)
      .Number(1, 4)
      .Append(body);
  table.Checksum(kChecksumAt, 0, table.size());
  return table;
}

bool InLowMemory(uint64_t physical, size_t length) {
  return physical >= kLowMemory && physical + length <= kLowMemory + kLowMemoryBytes;
}

}  // namespace

void AddLowMemory(Machine& machine) {
  if (machine.memory().RamAt(kLowMemory, kLowMemoryBytes).empty())
    machine.AddRam(kLowMemory, kLowMemoryBytes);
}

void PlaceInRam(Machine& machine, uint64_t physical, std::span<const uint8_t> bytes) {
  std::span<uint8_t> ram = machine.memory().RamAt(physical, bytes.size());
  if (ram.empty()) {
    if (InLowMemory(physical, bytes.size())) {
      AddLowMemory(machine);
    } else {
      const uint64_t first = physical & ~uint64_t{PhysicalMemory::kPageSize - 1};
      machine.AddRam(first, physical + bytes.size() - first);
    }
    ram = machine.memory().RamAt(physical, bytes.size());
  }
  std::copy(bytes.begin(), bytes.end(), ram.begin());
}

void AddRootPointer(Machine& machine, uint64_t at, uint32_t rootTable) {
  Bytes pointer;
  pointer.Text("RSD PTR ")
      .Number(0, 1)
      .Field(kOemId, kOemIdBytes)
      .Number(0, 1)
      .Number(rootTable, 4);
  pointer.Checksum(kRootPointerChecksumAt, 0, kRootPointerBytes);
  PlaceInRam(machine, at, pointer.data());
}

void AddRootTable(Machine& machine, uint64_t at, std::span<const uint32_t> entries) {
  Bytes body;
  for (const uint32_t entry : entries) body.Number(entry, 4);
  AddAcpiTable(machine, at, "RSDT", body.data());
}

void AddAcpiTable(Machine& machine, uint64_t at, std::string_view signature,
                  std::span<const uint8_t> body) {
  PlaceInRam(machine, at, TableWithHeader(signature, kOemId, kOemTableId, body).data());
}

void AddMcfgTable(Machine& machine, uint64_t at, uint64_t base) {
  // Eight reserved bytes, then one allocation: base, segment 0, buses 0-255.
  Bytes body;
  body.Zeros(8).Number(base, 8).Number(0, 2).Number(0, 1).Number(0xFF, 1).Zeros(4);
  AddAcpiTable(machine, at, "MCFG", body.data());
}

void AddEfiSystemTable(Machine& machine, uint64_t rootPointer) {
  char text[64];
  std::snprintf(text, sizeof text, "ACPI20=0x%llx\nACPI=0x%llx\n",
                static_cast<unsigned long long>(rootPointer),
                static_cast<unsigned long long>(rootPointer));
  machine.files().WriteFile(kEfiSystemTablePath, text).set_permissions(S_IRUSR);
}

void AddConfigurationWindow(Machine& machine, uint64_t base, AcpiFirmware firmware) {
  machine.memory().SetConfigurationWindow(base);
  // The BIOS area is searched on an EFI machine too.
  if (machine.memory().RamAt(kBiosArea, kBiosAreaBytes).empty()) AddLowMemory(machine);
  const uint64_t tables = firmware == AcpiFirmware::Legacy ? kBiosArea : kEfiTables;
  AddMcfgTable(machine, tables + kMcfgAt, base);
  AddAcpiTable(machine, tables + kFixedTableAt, "FACP");
  const uint32_t entries[] = {static_cast<uint32_t>(tables + kFixedTableAt),
                              static_cast<uint32_t>(tables + kMcfgAt)};
  AddRootTable(machine, tables + kRootTableAt, entries);
  AddRootPointer(machine, tables + kRootPointerAt, static_cast<uint32_t>(tables + kRootTableAt));
  if (firmware == AcpiFirmware::Efi) AddEfiSystemTable(machine, tables + kRootPointerAt);
}

void AddSmbiosTables(Machine& machine, uint64_t entryPointAt, uint64_t tableAt,
                     std::span<const uint8_t> structures) {
  Bytes entry;
  entry.Text("_SM_")
      .Number(0, 1)  // checksum
      .Number(kSmbiosEntryPointBytes, 1)
      .Number(2, 1)  // version 2.8
      .Number(8, 1)
      .Number(structures.size(), 2)  // largest structure: at most the table
      .Number(0, 1)
      .Zeros(5)
      .Text("_DMI_")
      .Number(0, 1)  // intermediate checksum
      .Number(structures.size(), 2)
      .Number(tableAt, 4)
      .Number(1, 2)      // structures
      .Number(0x28, 1);  // BCD revision
  entry.Checksum(kSmbiosIntermediateChecksumAt, kSmbiosIntermediateAt, kSmbiosIntermediateBytes);
  entry.Checksum(kSmbiosChecksumAt, 0, kSmbiosEntryPointBytes);
  PlaceInRam(machine, tableAt, structures);
  PlaceInRam(machine, entryPointAt, entry.data());
}

void AddIrqRoutingTable(Machine& machine, uint64_t at, uint16_t size) {
  Bytes table;
  table.Text("$PIR")
      .Number(0x0100, 2)  // version 1.0
      .Number(size, 2)
      .Number(0, 1)  // the interrupt router's bus, device and function
      .Number(0x1F << 3, 1)
      .Number(0, 2)  // exclusive IRQs
      .Number(0, 4)  // compatible router
      .Number(0, 4)  // miniport data
      .Zeros(11);
  table.Zeros(1);  // checksum
  size_t end = std::max<size_t>(size, kIrqRoutingHeaderBytes);
  const uint64_t areaEnd = kBiosArea + kBiosAreaBytes;
  if (at < areaEnd && at + end > areaEnd)
    end = std::max<size_t>(areaEnd - at, kIrqRoutingHeaderBytes);
  // Slot entries: bus, device << 3, four interrupt links with their IRQ
  // bitmaps, slot number, reserved.
  for (uint8_t slot = 1; table.size() + kIrqRoutingSlotBytes <= end; ++slot)
    table.Number(slot, 1).Number(0, 1).Zeros(12).Number(slot, 1).Zeros(1);
  table.Zeros(end - table.size());
  table.Checksum(kIrqRoutingChecksumAt, 0, table.size());
  PlaceInRam(machine, at, table.data());
}

void AddIscsiBootTable(Machine& machine, uint64_t at, const IscsiBootTable& description) {
  Bytes table = TableWithHeader("iBFT", description.oemId, description.oemTableId,
                                std::vector<uint8_t>(kIscsiBootTableBytes - kHeaderBytes));
  // The iBFT's header is 48 bytes: 12 reserved bytes follow the ACPI header.
  static_assert(kIscsiHeaderBytes < kIscsiNic1At);
  table.Put(kIscsiNic1At, description.nic1, 2).Put(kIscsiNic2At, description.nic2, 2);
  table.Put(kChecksumAt, 0, 1).Checksum(kChecksumAt, 0, table.size());
  PlaceInRam(machine, at, table.data());
}

}  // namespace hwxsim
