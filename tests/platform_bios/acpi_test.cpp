// The ACPI searches: the root pointer in the BIOS area or through the EFI
// system table, the root table walk, the MCFG and ASF tables and the BIOS
// tests built on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biostest.h"

namespace {

using biostest::kRootPointer;
using biostest::kRootTable;
using biostest::kWindow;
using ::testing::HasSubstr;
using ::testing::Not;

// The RSDP and RSDT lines with which every walk from the tests' root pointer
// starts.
const std::string kRootLines =
    "Rsdp entry found in SMBIOS table, address 0xe0040!!\n"
    "the physical addres for RSD table is 0xe0100\n";

size_t Count(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

class AcpiTest : public biostest::BiosTest {};

TEST_F(AcpiTest, ARootTableOfLength44ListsTwoTablesAndTheWalkReadsExactlyTwo) {
  AddAcpiTables({"FACP", "APIC"});
  // Right after the root table's 44 bytes lies the address of an MCFG table:
  // a walk that read a third entry would find it.
  hwxsim::AddMcfgTable(machine_, TableAt(2), kWindow);
  Poke32(kRootTable + 44, TableAt(2));

  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), 0u);
  EXPECT_EQ(AcpiMessages(), kRootLines +
                                "max entries in hex 2\n"
                                "The physical address of Entry no. 0 is 0x000e0200\n"
                                "Some signature found\n"
                                "ASF signature does not match\n"
                                "The physical address of Entry no. 1 is 0x000e0300\n"
                                "Some signature found\n"
                                "ASF signature does not match\n");

  ClearFirmware();
  AddAcpiTables({"FACP", "APIC"});
  UINT32 length = 0x5A5A5A5A;
  EXPECT_EQ(_HwxGetAcpiAsfBaseAddress(&length, hwxsim::kBiosArea), 0u);
  EXPECT_EQ(length, 0x5A5A5A5Au);
  EXPECT_EQ(AcpiMessages(), kRootLines +
                                "max entries 0x2\n"
                                "The physical address of Entry no. 0 is 000e0200\n"
                                "Some signature found\n"
                                "ASF signature doesnt match.\n"
                                "The physical address of Entry no. 1 is 000e0300\n"
                                "Some signature found\n"
                                "ASF signature doesnt match.\n");
}

TEST_F(AcpiTest, EachSearchStopsAtTheFirstTableWithItsSignature) {
  AddAcpiTables({"FACP", "ASF!", "MCFG", "ASF!"});
  hwxsim::AddAcpiTable(machine_, TableAt(1), "ASF!", std::vector<uint8_t>(20, 0xA5));

  UINT32 length = 0;
  EXPECT_EQ(_HwxGetAcpiAsfBaseAddress(&length, hwxsim::kBiosArea), TableAt(1));
  EXPECT_EQ(length, 56u);
  EXPECT_EQ(_HwxGetAcpiAsfBaseAddress(nullptr, hwxsim::kBiosArea), TableAt(1));
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);
  EXPECT_THAT(AcpiMessages(), Not(HasSubstr("Entry no. 3")));
  // Entries whose first byte is 0 carry no signature.
  ClearFirmware();
  AddAcpiTables({"FACP", "MCFG"});
  Poke32(TableAt(0), 0);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);
  EXPECT_EQ(Count(AcpiMessages(), "Some signature found\n"), 1u);
}

TEST_F(AcpiTest, TheBiosTestsTellWhichTablesTheFirmwareHas) {
  const struct {
    const char* name;
    std::vector<const char*> tables;  // empty: no root pointer at all
    uint64_t mcfgBase;
    HWX_STATUS acpi;
    HWX_STATUS pcie;
  } cases[] = {
      {"no root pointer",
       {},
       kWindow,
       HWX_STATUS_RSDP_TABLE_NOT_FOUND,
       HWX_STATUS_RSDP_TABLE_NOT_FOUND},
      {"neither table",
       {"FACP"},
       kWindow,
       HWX_STATUS_ACPI_TABLE_NOT_FOUND,
       HWX_STATUS_ACPI_TABLE_NOT_FOUND},
      {"ASF only", {"FACP", "ASF!"}, kWindow, HWX_STATUS_SUCCESS, HWX_STATUS_ACPI_TABLE_NOT_FOUND},
      {"MCFG only", {"MCFG"}, kWindow, HWX_STATUS_ACPI_TABLE_NOT_FOUND, HWX_STATUS_SUCCESS},
      {"both", {"MCFG", "ASF!"}, kWindow, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS},
      {"MCFG with base 0",
       {"MCFG"},
       0,
       HWX_STATUS_ACPI_TABLE_NOT_FOUND,
       HWX_STATUS_ACPI_TABLE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    ClearFirmware();
    std::vector<uint32_t> entries;
    for (const char* signature : c.tables) {
      const uint32_t at = TableAt(entries.size());
      if (std::string(signature) == "MCFG")
        hwxsim::AddMcfgTable(machine_, at, c.mcfgBase);
      else
        hwxsim::AddAcpiTable(machine_, at, signature);
      entries.push_back(at);
    }
    if (!entries.empty()) {
      hwxsim::AddRootTable(machine_, kRootTable, entries);
      hwxsim::AddRootPointer(machine_, kRootPointer, static_cast<uint32_t>(kRootTable));
    }
    EXPECT_EQ(HwxTestBiosAcpi(), c.acpi) << c.name;
    EXPECT_EQ(HwxTestBiosPciE(), c.pcie) << c.name;
    EXPECT_EQ(AcpiMessages().find("Mcfg table not found\n") != std::string::npos,
              c.pcie == HWX_STATUS_ACPI_TABLE_NOT_FOUND)
        << c.name;
  }
  EXPECT_STREQ(HwxGetStatusCodeDescription(HWX_STATUS_RSDP_TABLE_NOT_FOUND),
               "RSDP BIOS Table was not found");
}

TEST_F(AcpiTest, AnEfiMachineGetsItsMcfgBaseFromTheSystemTable) {
  hwxsim::AddConfigurationWindow(machine_, kWindow, hwxsim::AcpiFirmware::Efi);
  EXPECT_EQ(_HwxFindRsdPtrStructureTable(hwxsim::kBiosArea), 0u);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);
  EXPECT_EQ(AcpiMessages(),
            "Rsdp entry found in SMBIOS table, address 0x7ffe0040!!\n"
            "the physical addres for RSD table is 0x7ffe0100\n"
            "max entries in hex 2\n"
            "The physical address of Entry no. 0 is 0x7ffe0200\n"
            "Some signature found\n"
            "ASF signature does not match\n"
            "The physical address of Entry no. 1 is 0x7ffe0300\n"
            "Some signature found\n");
  // The BIOS tests look in the BIOS area only.
  EXPECT_EQ(HwxTestBiosPciE(), HWX_STATUS_RSDP_TABLE_NOT_FOUND);
}

TEST_F(AcpiTest, TheSystemTableNamesTheRootPointerOnItsFirstLineOnly) {
  const struct {
    const char* text;  // nullptr: no such file
    UINT64 rootPointer;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"ACPI20=0x7ffe0040\nACPI=0xf0000\nSMBIOS=0x7ff00000\n", 0x7FFE0040},
      {"ACPI20=0xfffffff0\n", 0xFFFFFFF0},
      {"ACPI=0xf0000\nACPI20=0x7ffe0040\n", 0},
      {"ACPI20=7ffe0040\n", 0},
  };
  for (const auto& c : cases) {
    ClearFirmware();
    if (c.text != nullptr) machine_.files().WriteFile(hwxsim::kEfiSystemTablePath, c.text);
    EXPECT_EQ(_HwxFindEfiRsdPtrStructureTable(), c.rootPointer) << (c.text ? c.text : "no file");
  }
}

TEST_F(AcpiTest, ARootPointerWithoutARootTableFallsBackToTheEfiOneOnce) {
  // The legacy root pointer names a table that is not a root table.
  hwxsim::AddAcpiTable(machine_, TableAt(0), "FACP");
  hwxsim::AddRootPointer(machine_, kRootPointer, TableAt(0));
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), 0u);
  EXPECT_EQ(Count(AcpiMessages(), "Rsdp entry found"), 1u) << "no EFI system table";

  // The EFI one names the same: tried once, then the answer is 0.
  ClearFirmware();
  hwxsim::AddAcpiTable(machine_, TableAt(0), "FACP");
  hwxsim::AddRootPointer(machine_, kRootPointer, TableAt(0));
  hwxsim::AddEfiSystemTable(machine_, kRootPointer);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), 0u);
  EXPECT_EQ(Count(AcpiMessages(), "Rsdp entry found in SMBIOS table, address 0xe0040!!\n"), 2u);

  // An EFI root pointer with a root table gives the tables.
  hwxsim::AddConfigurationWindow(machine_, kWindow, hwxsim::AcpiFirmware::Efi);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);
  // A root table shorter than its header lists nothing, and is no reason to
  // look elsewhere.
  ClearFirmware();
  hwxsim::AddConfigurationWindow(machine_, kWindow, hwxsim::AcpiFirmware::Efi);
  AddAcpiTables({});
  Poke32(kRootTable + 4, 30);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), 0u);
  EXPECT_EQ(AcpiMessages(), kRootLines + "max entries in hex 0\n");
}

TEST_F(AcpiTest, FirmwareValuesThatCannotBeUsedGiveNoTable) {
  // A base above 4 GB: its low half would name other memory.
  AddAcpiTables({"MCFG"});
  hwxsim::AddMcfgTable(machine_, TableAt(0), 0x1E0000000);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), 0u);
  EXPECT_THAT(AcpiMessages(),
              HasSubstr("Mcfg base address 0x00000001e0000000 is above 4 GB, not used\n"));

  // A root table length that no mapping holds ends the walk.
  for (const uint32_t length : {0x20000u, 0xFFFFFFF0u}) {
    ClearFirmware();
    AddAcpiTables({"MCFG"});
    Poke32(kRootTable + 4, length);
    EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), 0u) << length;
  }
}

TEST_F(AcpiTest, StepsAndTablesThatCannotBeMappedArePassedOver) {
  // A listed table that cannot be mapped is skipped.
  AddAcpiTables({"FACP", "MCFG"});
  Poke32(kRootTable + 36, 0x7FF00000);
  hwxsim::PlaceInRam(machine_, 0x7FF00000, std::vector<uint8_t>{'A', 'P', 'I', 'C'});
  machine_.memory().FailMappings(0x7FF00000, 1);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);
  EXPECT_THAT(AcpiMessages(), HasSubstr("The physical address of Entry no. 0 is 0x7ff00000\n"
                                        "The physical address of Entry no. 1 is 0x000e0300\n"
                                        "Some signature found\n"));

  // Root pointer steps whose page cannot be mapped are skipped.
  ClearFirmware();
  hwxsim::AddRootPointer(machine_, 0xE1040, 0);
  machine_.memory().FailMappings(hwxsim::kBiosArea, 0x1000);
  EXPECT_EQ(_HwxFindRsdPtrStructureTable(hwxsim::kBiosArea), 0xE1040u);
  machine_.memory().FailMappings(0xE1000, 0x1000);
  EXPECT_EQ(_HwxFindRsdPtrStructureTable(hwxsim::kBiosArea), 0u);
  EXPECT_EQ(HwxTestBiosAcpi(), HWX_STATUS_RSDP_TABLE_NOT_FOUND);
}

TEST_F(AcpiTest, AMappedAddressIsReadFourBytesAtATime) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
  EXPECT_EQ(_HwxReadMemoryAddress32(bytes), 0x12345678u);
  EXPECT_EQ(_HwxReadMemoryAddress32(nullptr), 0u);
}

}  // namespace
