// The firmware tables a simulated machine leaves in physical memory, the
// mapping fault knob, and the tables from a machine file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "hwxsim/firmware.h"
#include "hwxsim/machinefile.h"
#include "machinefiles.h"
#include "simtest.h"

namespace {

// Builds firmware tables in a machine's physical memory and reads their bytes back at the fixed
// offsets of each layout: signatures, lengths, pointers and checksums. The first tests call the
// hwxsim Add functions directly, while the last two describe the tables in JSON and load a machine
// from it. Word, Half, Sum and Text decode the spans RamAt returns; apart from Sum they do no
// bounds check, so a span must reach past the last byte asked for. One test looks at mmap of
// /dev/mem instead, with faults switched on and off.
uint32_t Word(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// memcpy copes with any alignment and takes the bytes in host order, so the expected numbers
// assume a little-endian host: the text "$PIR" reads as 0x52495024 through Word.
uint16_t Half(std::span<const uint8_t> bytes, size_t offset) {
  uint16_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Adds modulo 256, so 0xF0 + 0x10 gives 0. A table with a right checksum byte sums to 0; so do
// zeroed memory and an empty span, which is why some tests use it to show that nothing was
// written.
uint8_t Sum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (const uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  return sum;
}

// Takes exactly length characters, padding included, so comparisons must spell out trailing
// spaces.
std::string Text(std::span<const uint8_t> bytes, size_t offset, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), length);
}

class FirmwareTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  std::span<const uint8_t> Ram(uint64_t physical, size_t length) {
    // The span is empty when the range is not RAM, and tests use that to ask whether memory was
    // added.
    return machine_.memory().RamAt(physical, length);
  }
  // An mmap of /dev/mem, unmapped again: 0, or the errno.
  int MapError(uint64_t physical, size_t length) {
    const int fd = host_.Open("/dev/mem", O_RDWR);
    void* mapped = host_.Mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, physical);
    // errno is saved before Munmap and Close get a chance to change it.
    const int error = mapped == MAP_FAILED ? errno : 0;
    if (mapped != MAP_FAILED) host_.Munmap(mapped, length);
    host_.Close(fd);
    return error;
  }
};

TEST_F(FirmwareTest, TablesGoToRamThatHoldsThemOrGetRamOfTheirOwn) {
  // In low memory: the whole of it.
  hwxsim::AddIscsiBootTable(machine_, 0xA1000, {});
  EXPECT_FALSE(Ram(hwxsim::kLowMemory, hwxsim::kLowMemoryBytes).empty());
  // Elsewhere: the pages the table takes.
  hwxsim::AddAcpiTable(machine_, 0x7FF00FF0, "SSDT");
  // The table starts 16 bytes before a page ends and its header alone is 36 bytes, so it runs into
  // the next page. Both pages, 0x7FF00000 to 0x7FF01FFF, become RAM and nothing after them does.
  EXPECT_FALSE(Ram(0x7FF00000, 0x2000).empty());
  EXPECT_TRUE(Ram(0x7FF02000, 1).empty());
  EXPECT_EQ(Text(Ram(0x7FF00FF0, 4), 0, 4), "SSDT");

  // RAM that holds only the BIOS area serves tables there, and keeps low
  // memory from being added whole.
  hwxsim::Machine other;
  other.AddRam(hwxsim::kBiosArea, hwxsim::kBiosAreaBytes);
  hwxsim::AddIrqRoutingTable(other, 0xF0000, 0x40);
  EXPECT_EQ(Text(other.memory().RamAt(0xF0000, 4), 0, 4), "$PIR");
  // 0xA1000 lies below the BIOS area, so it is not in the RAM present. Adding low memory whole,
  // 0xA0000 to 0xFFFFF, would overlap that RAM, so the call throws.
  EXPECT_THROW(hwxsim::AddIscsiBootTable(other, 0xA1000, {}), std::invalid_argument);
}

TEST_F(FirmwareTest, AnEfiMachineNamesItsRootPointerInTheSystemTableOnly) {
  hwxsim::AddConfigurationWindow(machine_, 0xE0000000, hwxsim::AcpiFirmware::Efi);
  EXPECT_EQ(machine_.files().ReadFile(hwxsim::kEfiSystemTablePath),
            "ACPI20=0x7ffe0040\nACPI=0x7ffe0040\n");
  EXPECT_EQ(machine_.files().Find(hwxsim::kEfiSystemTablePath)->permissions(), 0400u);
  const std::span<const uint8_t> pointer = Ram(0x7FFE0040, 20);
  EXPECT_EQ(Text(pointer, 0, 8), "RSD PTR ");
  // The checksum of this first form of the root pointer covers 20 bytes, and the root table's
  // address sits in the last four of them.
  EXPECT_EQ(Sum(pointer), 0);
  EXPECT_EQ(Word(pointer, 16), 0x7FFE0100u);
  const std::span<const uint8_t> mcfg = Ram(0x7FFE0300, 60);
  EXPECT_EQ(Text(mcfg, 0, 4), "MCFG");
  // A 36-byte header and 8 reserved bytes come before the first window entry, which puts its base
  // address at offset 44.
  EXPECT_EQ(Word(mcfg, 44), 0xE0000000u);
  // The BIOS area is there to be searched, without tables.
  const std::span<const uint8_t> area = Ram(hwxsim::kBiosArea, hwxsim::kBiosAreaBytes);
  // An empty span would also sum to 0, so without this check the next line could pass with no BIOS
  // area at all.
  ASSERT_FALSE(area.empty());
  EXPECT_EQ(Sum(area), 0);
}

TEST_F(FirmwareTest, SmbiosEntryPointNamesTheStructureTable) {
  // An odd length that needs more than one byte shows up a length field that is cut short or
  // rounded.
  const std::vector<uint8_t> structures(0x123, 0x5A);
  hwxsim::AddSmbiosTables(machine_, 0xF0010, 0x7FF00000, structures);
  const std::span<const uint8_t> entry = Ram(0xF0010, 31);
  EXPECT_EQ(Text(entry, 0, 4), "_SM_");
  EXPECT_EQ(entry[5], 31);
  EXPECT_EQ(Sum(entry), 0);
  EXPECT_EQ(Text(entry, 16, 5), "_DMI_");
  // The part from "_DMI_" on, 15 bytes up to the end at 31, has a checksum of its own besides the
  // one over the whole entry.
  EXPECT_EQ(Sum(entry.subspan(16, 15)), 0);
  EXPECT_EQ(Half(entry, 22), 0x123);
  EXPECT_EQ(Word(entry, 24), 0x7FF00000u);
  const std::span<const uint8_t> table = Ram(0x7FF00000, structures.size());
  EXPECT_TRUE(std::equal(table.begin(), table.end(), structures.begin()));
}

TEST_F(FirmwareTest, RoutingTablesHoldSlotsUpToTheirSize) {
  // A table is a 32-byte header followed by 16-byte slots. Size 0x60 holds four slots, 40 leaves 8
  // bytes that are too few for one, and size 0 still gets its header. At 0xFFFC0 only 0x40 bytes
  // remain before 0x100000, so fewer are written than the size says.
  const struct {
    uint64_t at;
    uint16_t size;
    size_t written;
  } cases[] = {
      {0xF0000, 0x60, 0x60}, {0xF1000, 32, 32},     {0xF2000, 40, 40},
      {0xF3000, 0, 32},      {0xFFFC0, 0x80, 0x40},  // up to the end of the BIOS area
  };
  for (const auto& c : cases) {
    hwxsim::AddIrqRoutingTable(machine_, c.at, c.size);
    const std::span<const uint8_t> table = Ram(c.at, c.written);
    EXPECT_EQ(Word(table, 0), 0x52495024u) << c.size;
    // The size field repeats what was asked for, even where written differs; the checksum below is
    // taken over the bytes written.
    EXPECT_EQ(Half(table, 6), c.size);
    EXPECT_EQ(Sum(table), 0) << c.size;
    // 48 is the header plus one whole slot, the least at which a slot number exists to be read.
    if (c.written >= 48) {
      EXPECT_EQ(table[32 + 14], 1) << "the first slot's number";
    }
  }
  // The first table ends at 0xF0060 and the next starts at 0xF1000, so these bytes must still be
  // zero.
  EXPECT_EQ(Sum(Ram(0xF0060, 0x20)), 0) << "nothing past the table";
}

TEST_F(FirmwareTest, TheIscsiBootTableCarriesItsOemAndNics) {
  hwxsim::AddIscsiBootTable(machine_, 0xA1000, {"VAREK", "TABLE", 0x0308, 0x0401});
  const std::span<const uint8_t> table = Ram(0xA1000, hwxsim::kIscsiBootTableBytes);
  EXPECT_EQ(Text(table, 0, 4), "iBFT");
  EXPECT_EQ(Word(table, 4), 470u);
  // Short IDs are filled with spaces to the width of their field, 6 for the OEM and 8 for the
  // table.
  EXPECT_EQ(Text(table, 10, 6), "VAREK ");
  EXPECT_EQ(Text(table, 16, 8), "TABLE   ");
  // The two device numbers differ, so swapped fields would be noticed.
  EXPECT_EQ(Half(table, 248), 0x0308);
  EXPECT_EQ(Half(table, 408), 0x0401);
  EXPECT_EQ(Sum(table), 0);
  EXPECT_EQ(Sum(Ram(0xA1000 + 470, 0x100)), 0) << "nothing past the table";
}

TEST_F(FirmwareTest, MappingsOfFailingRangesAndOfEmptyLowMemoryFail) {
  machine_.AddRam(0x7FF00000, 0x10000);
  EXPECT_EQ(MapError(0x7FF00000, 0x10000), 0);
  // One byte is enough to fail a mapping that touches it. The mapping of 0x8000 bytes ends exactly
  // at 0x7FF08000 and still works, while the one starting there fails.
  machine_.memory().FailMappings(0x7FF08000, 1);
  EXPECT_EQ(MapError(0x7FF00000, 0x10000), EPERM);
  EXPECT_EQ(MapError(0x7FF00000, 0x8000), 0);
  EXPECT_EQ(MapError(0x7FF08000, 0x1000), EPERM);
  EXPECT_EQ(MapError(0xFB000000, 0x1000), 0) << "device memory elsewhere still maps";
  machine_.memory().ClearMappingFaults();
  EXPECT_EQ(MapError(0x7FF00000, 0x10000), 0);

  // Low memory is RAM or nothing.
  EXPECT_EQ(MapError(0xE0000, 0x1000), EINVAL);
  EXPECT_EQ(MapError(0, 0x1000), 0);
  hwxsim::AddLowMemory(machine_);
  EXPECT_EQ(MapError(0xA0000, 0x60000), 0);
}

// A machine file with every kind of table.
constexpr char kFirmwareMachine[] = R"({
    "firmware": {
      "acpi": {
        "root_pointer": "0xe0040", "root_table": "0xe0100",
        "tables": [
          {"signature": "FACP", "address": "0xe0200"},
          {"signature": "MCFG", "address": "0xe0300", "base": "0xe0000000"},
          {"signature": "ASF!", "address": "0xe0400", "body_bytes": 20}
        ]
      },
      "smbios": {"entry_point": "0xf0000", "table": "0x7ff00000", "table_bytes": 64},
      "irq_routing": [{"address": "0xf1000", "size": 32}, {"address": "0xf2000", "size": 96}],
      "iscsi_boot": {"address": "0xa1000", "oem_id": "VAREK", "nic1": "0x0308", "nic2": "0x0401"}
    }})";

TEST(FirmwareMachineFileTest, TheTablesAreBuiltAsDescribed) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(kFirmwareMachine, "fw.json");
  hwxsim::PhysicalMemory& memory = machine->memory();
  const std::span<const uint8_t> pointer = memory.RamAt(0xE0040, 20);
  EXPECT_EQ(Text(pointer, 0, 8), "RSD PTR ");
  EXPECT_EQ(Word(pointer, 16), 0xE0100u);
  const std::span<const uint8_t> root = memory.RamAt(0xE0100, 48);
  EXPECT_EQ(Text(root, 0, 4), "RSDT");
  // 48 is the 36-byte header plus three 4-byte addresses. They start at offset 36 in the order of
  // the file, so the third table is found at 44.
  EXPECT_EQ(Word(root, 4), 48u);
  EXPECT_EQ(Word(root, 36), 0xE0200u);
  EXPECT_EQ(Word(root, 44), 0xE0400u);
  EXPECT_EQ(Word(memory.RamAt(0xE0300, 48), 44), 0xE0000000u);
  // body_bytes excludes the header: 36 + 20 = 56.
  EXPECT_EQ(Word(memory.RamAt(0xE0400, 8), 4), 56u);
  EXPECT_EQ(Word(memory.RamAt(0xF0000, 31), 24), 0x7FF00000u);
  EXPECT_EQ(Half(memory.RamAt(0xF2000, 8), 6), 96);
  EXPECT_EQ(Half(memory.RamAt(0xA1000, 470), 408), 0x0401);
  EXPECT_FALSE(machine->files().Exists(hwxsim::kEfiSystemTablePath));

  // An EFI machine may keep its root pointer outside the BIOS area, since the system table names
  // it. The same address without "efi" is refused in the next test.
  const std::string efi = machinefiles::Changed(
      kFirmwareMachine,
      {{"/firmware/acpi/efi", "true"}, {"/firmware/acpi/root_pointer", "\"0x7ffe0040\""}});
  EXPECT_EQ(hwxsim::LoadMachine(efi, "fw.json")->files().ReadFile(hwxsim::kEfiSystemTablePath),
            "ACPI20=0x7ffe0040\nACPI=0x7ffe0040\n");
}

TEST(FirmwareMachineFileTest, BadTablesAreRefusedWithTheirMessages) {
  using machinefiles::kRemove;
  // Each row names a place in the JSON, its new value or kRemove, and the exact message, which
  // starts with the file name and the key's path. The iSCSI address 0xffe40 is aligned, but 470
  // bytes from there end at 0x100016, past low memory.
  machinefiles::ExpectRefusals(
      kFirmwareMachine,
      {
          {"/firmware/bios", "1", "fw.json: firmware: unknown key \"bios\""},
          {"/firmware/acpi/root_pointer", "\"0xe0048\"",
           "fw.json: firmware.acpi.root_pointer: the root pointer 0xe0048 is not on a 16-byte "
           "boundary of the BIOS area (0xe0000-0xfffff)"},
          {"/firmware/acpi/root_pointer", "\"0x7ffe0040\"",
           "fw.json: firmware.acpi.root_pointer: the root pointer 0x7ffe0040 is not on a "
           "16-byte boundary of the BIOS area (0xe0000-0xfffff)"},
          {"/firmware/acpi/root_table", kRemove, "fw.json: firmware.acpi: missing \"root_table\""},
          {"/firmware/acpi/tables/0/signature", "\"FAC\"",
           "fw.json: firmware.acpi.tables[0].signature: \"FAC\" is not a signature of 4 "
           "characters"},
          {"/firmware/acpi/tables/1/base", kRemove,
           "fw.json: firmware.acpi.tables[1]: missing \"base\""},
          {"/firmware/acpi/tables/0/base", "0",
           "fw.json: firmware.acpi.tables[0]: only an MCFG table takes a \"base\""},
          {"/firmware/acpi/tables/1/base", "\"0xe0100000\"",
           "fw.json: firmware.acpi.tables[1]: the configuration window must be aligned to its "
           "size"},
          {"/firmware/acpi/tables/2/address", "\"0x100000000\"",
           "fw.json: firmware.acpi.tables[2].address: 0x100000000 is out of range (at most "
           "0xffffffff)"},
          {"/firmware/smbios/table_bytes", "0",
           "fw.json: firmware.smbios.table_bytes: a structure table is not empty"},
          {"/firmware/irq_routing/1/size", "65536",
           "fw.json: firmware.irq_routing[1].size: 0x10000 is out of range (at most 0xffff)"},
          {"/firmware/iscsi_boot/address", "\"0xffe40\"",
           "fw.json: firmware.iscsi_boot.address: the table at 0xffe40 is not on a 16-byte "
           "boundary of low memory (0xa0000-0xfffff)"},
          {"/firmware/iscsi_boot/oem_id", "\"VAREK-X\"",
           "fw.json: firmware.iscsi_boot.oem_id: OEM ID \"VAREK-X\" is longer than 6 characters"},
          // RAM that holds part of low memory leaves the iSCSI table no room.
          {"/ram", R"([{"address": "0xe0000", "size": "0x20000"}])",
           "fw.json: firmware.iscsi_boot: RAM regions overlap"},
      },
      "fw.json");
}

}  // namespace
