// The SMBIOS tables and the PCI interrupt routing table in the BIOS area.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "biostest.h"

namespace {

using ::testing::HasSubstr;

using biostest::kEntryPoint;
using biostest::kStructures;
constexpr UINT32 kStructureBytes = 0x40;

// The bytes count up from 1, so the 0x40-byte table runs 1, 2 and so on to 0x40. It holds neither
// the 0 nor the 0xEE that the tests fill their buffers with, so a buffer the library left alone
// cannot compare equal to it.
std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t index = 0; index < length; ++index) bytes[index] = static_cast<uint8_t>(index + 1);
  return bytes;
}

class SmbiosTest : public biostest::BiosTest {
 protected:
  // Left to each test to call, because one test first asks for tables that are not there yet.
  void AddTables() {
    hwxsim::AddSmbiosTables(machine_, kEntryPoint, kStructures, Pattern(kStructureBytes));
  }
  std::span<uint8_t> Ram(uint64_t physical, size_t length) {
    return machine_.memory().RamAt(physical, length);
  }
};

TEST_F(SmbiosTest, TheTablesAreCopiedOutWhenTheBufferHoldsThem) {
  AddTables();
  EXPECT_EQ(_HwxFindSmbiosStructureTable(), kEntryPoint);

  constexpr UINT32 kUnset = 0x5A5A5A5A;
  // given is the buffer length passed in, answered the value expected in the variable afterwards.
  // A buffer of 0x3F bytes is refused and 0x40 answered; a null buffer with 0x1000 gets the same
  // refusal, which makes that call a size query. Where no length pointer is passed, the variable
  // must keep kUnset.
  const struct {
    bool tables;
    bool length;
    UINT32 given;
    HWX_STATUS status;
    UINT32 answered;
  } cases[] = {
      {false, false, 0, HWX_STATUS_SUCCESS, kUnset},
      {false, true, 0x1000, HWX_STATUS_NOT_ENOUGH_SPACE, kStructureBytes},
      {true, false, 0, HWX_STATUS_INVALID_PARAMETER, kUnset},
      {true, true, kStructureBytes - 1, HWX_STATUS_NOT_ENOUGH_SPACE, kStructureBytes},
      {true, true, kStructureBytes, HWX_STATUS_SUCCESS, kStructureBytes},
      {true, true, 0x1000, HWX_STATUS_SUCCESS, kStructureBytes},
  };
  for (const auto& c : cases) {
    std::array<UINT8, HWX_SMBIOS_ENTRY_POINT_BYTES> entryPoint{};
    std::vector<UINT8> tables(0x1000, 0xEE);
    UINT32 length = c.length ? c.given : kUnset;
    EXPECT_EQ(HwxGetSmbiosTables(entryPoint.data(), c.tables ? tables.data() : nullptr,
                                 c.length ? &length : nullptr),
              c.status)
        << c.tables << c.length << c.given;
    EXPECT_EQ(length, c.answered);
    // The entry point is expected in every row, the refused ones included, so its copy must not
    // depend on the table arguments.
    const std::span<uint8_t> ram = Ram(kEntryPoint, entryPoint.size());
    EXPECT_TRUE(std::equal(entryPoint.begin(), entryPoint.end(), ram.begin()));
    // Success alone does not mean a copied table: the first row passes neither buffer nor length
    // and still succeeds, with the entry point only.
    const bool copied = c.status == HWX_STATUS_SUCCESS && c.tables;
    EXPECT_EQ(std::memcmp(tables.data(), Pattern(kStructureBytes).data(), kStructureBytes) == 0,
              copied);
    EXPECT_EQ(tables[kStructureBytes], 0xEE) << "nothing past the table";
  }
}

TEST_F(SmbiosTest, WithoutAnEntryPointOrAMappingNothingIsCopied) {
  std::array<UINT8, HWX_SMBIOS_ENTRY_POINT_BYTES> entryPoint{};
  UINT32 length = 0;
  // The search for the entry point comes before the check of the arguments: without tables even a
  // null buffer gives "not implemented", and the same call becomes an invalid parameter once the
  // tables exist.
  EXPECT_EQ(HwxGetSmbiosTables(entryPoint.data(), nullptr, &length), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(HwxGetSmbiosTables(nullptr, nullptr, &length), HWX_STATUS_NOT_IMPLEMENTED);

  AddTables();
  EXPECT_EQ(HwxGetSmbiosTables(nullptr, nullptr, &length), HWX_STATUS_INVALID_PARAMETER);
  machine_.memory().FailMappings(kStructures, 1);
  std::vector<UINT8> tables(kStructureBytes);
  length = kStructureBytes;
  EXPECT_EQ(HwxGetSmbiosTables(entryPoint.data(), tables.data(), &length),
            HWX_STATUS_MAPPING_FAILED);
  // A search that cannot map the area finds address 0, and the caller then sees the same status as
  // on a machine without tables, not a mapping failure.
  machine_.memory().FailMappings(hwxsim::kBiosArea, 1);
  EXPECT_EQ(_HwxFindSmbiosStructureTable(), 0u);
  EXPECT_EQ(HwxGetSmbiosTables(entryPoint.data(), tables.data(), &length),
            HWX_STATUS_NOT_IMPLEMENTED);
}

using IrqRoutingTest = SmbiosTest;

TEST_F(IrqRoutingTest, CandidatesOfAnInvalidSizeArePassedOverWithTheirSize) {
  // Lies above 0xF2000, so an upward walk meets the bad candidate first. The row at 0xFFFC0 lies
  // beyond it and skips the second half of the loop.
  constexpr uint64_t kValid = 0xF3000;
  const struct {
    uint64_t at;
    uint16_t size;
  } cases[] = {
      {0xF2000, 32},   {0xF2000, 16},     {0xF2000, 0},    {0xF2000, 40},
      {0xF2000, 0x48}, {0xF2000, 0xFFF8}, {0xFFFC0, 0x80},  // runs past the BIOS area
  };
  for (const auto& c : cases) {
    // Removes the tables of the previous row; a valid one left at kValid would let the first call
    // succeed.
    ClearFirmware();
    hwxsim::AddIrqRoutingTable(machine_, c.at, c.size);
    UINT32 length = 0x1000;
    std::vector<UINT8> buffer(length);
    EXPECT_EQ(HwxGetPciIrqRoutingTable(buffer.data(), &length), HWX_STATUS_NOT_IMPLEMENTED)
        << c.size;
    const std::string message =
        "IRQ table size of " + std::to_string(c.size) + " bytes not valid.\n";
    EXPECT_EQ(AcpiMessages(), message);

    // The walk goes on to a later, valid table.
    if (c.at > kValid) continue;
    hwxsim::AddIrqRoutingTable(machine_, kValid, 0x40);
    EXPECT_EQ(HwxGetPciIrqRoutingTable(buffer.data(), &length), HWX_STATUS_SUCCESS) << c.size;
    EXPECT_EQ(length, 0x40u);
    EXPECT_EQ(std::memcmp(buffer.data(), Ram(kValid, 0x40).data(), 0x40), 0);
  }
}

TEST_F(IrqRoutingTest, TheTableIsCopiedWhenTheBufferHoldsIt) {
  constexpr uint64_t kTable = 0xFD000;
  constexpr UINT32 kSize = 0x60;
  hwxsim::AddIrqRoutingTable(machine_, kTable, kSize);
  // A null buffer is an invalid parameter here even with an exact length, unlike in the SMBIOS
  // call, where it counts as too little space. A length of 0x5F is refused and answered with 0x60.
  const struct {
    bool buffer;
    bool length;
    UINT32 given;
    HWX_STATUS status;
    UINT32 answered;
  } cases[] = {
      {true, false, 0, HWX_STATUS_INVALID_PARAMETER, 0},
      {true, true, kSize - 1, HWX_STATUS_NOT_ENOUGH_SPACE, kSize},
      {false, true, kSize, HWX_STATUS_INVALID_PARAMETER, kSize},
      {true, true, kSize, HWX_STATUS_SUCCESS, kSize},
      {true, true, 0x1000, HWX_STATUS_SUCCESS, kSize},
  };
  for (const auto& c : cases) {
    std::vector<UINT8> buffer(0x1000, 0xEE);
    UINT32 length = c.given;
    EXPECT_EQ(
        HwxGetPciIrqRoutingTable(c.buffer ? buffer.data() : nullptr, c.length ? &length : nullptr),
        c.status)
        << c.buffer << c.length << c.given;
    EXPECT_EQ(length, c.answered);
    EXPECT_EQ(std::memcmp(buffer.data(), Ram(kTable, kSize).data(), kSize) == 0,
              c.status == HWX_STATUS_SUCCESS);
    EXPECT_EQ(buffer[kSize], 0xEE) << "nothing past the table";
  }
  EXPECT_EQ(_HwxFindIrqRoutingTable(nullptr), nullptr);

  // One byte at the very end of the area is enough to fail the mapping. Here the status tells a
  // failed mapping from a missing table, and no candidate is reported because none is read.
  machine_.memory().FailMappings(hwxsim::kBiosArea + hwxsim::kBiosAreaBytes - 1, 1);
  UINT32 length = 0x1000;
  std::vector<UINT8> buffer(length);
  EXPECT_EQ(HwxGetPciIrqRoutingTable(buffer.data(), &length), HWX_STATUS_MAPPING_FAILED);
  EXPECT_THAT(AcpiMessages(), Not(HasSubstr("IRQ table")));
}

}  // namespace
