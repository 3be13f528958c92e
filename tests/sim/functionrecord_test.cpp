// The models' function records, made from what varies between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hwxsim/barwindows.h"
#include "hwxsim/functionrecord.h"

namespace {

using hwxsim::BarKind;

// The IDs and sizes land in the record, the BARs and the expansion ROM at
// the card's windows; the ROM's register takes its address bits and enable.
TEST(FunctionRecordTest, TheRecordHoldsTheFieldsAndTheCardsWindows) {
  // The location names segment 0, bus 6, device 2; the function number is handed over separately
  // as 1, to DescribeFunction and to PlaceWindows alike.
  const hwxsim::PciAddress location{0, 6, 2, 0};
  const hwxsim::FunctionDescription record =
      hwxsim::DescribeFunction({.location = location,
                                .function = 1,
                                .vendor = 0x1F3A,
                                .device = 0x7312,
                                .subsystemVendor = 0x1234,
                                .subsystemDevice = 0x5678,
                                .revision = 3,
                                .configSize = 256,
                                .bars = {{0, BarKind::Memory32, 0x20000}, {2, BarKind::Io, 0x20}},
                                .expansionRom = 0x4000});
  const hwxsim::PciFunctionSpec& spec = record.spec;
  EXPECT_EQ(spec.function, 1);
  EXPECT_EQ(spec.vendor, 0x1F3A);
  EXPECT_EQ(spec.device, 0x7312);
  EXPECT_EQ(spec.subsystemVendor, 0x1234);
  EXPECT_EQ(spec.subsystemDevice, 0x5678);
  EXPECT_EQ(spec.classCode, hwxsim::kClassNetworkEthernet);
  EXPECT_EQ(spec.revision, 3);
  EXPECT_EQ(spec.configSize, 256u);
  EXPECT_EQ(spec.command, hwxsim::PciFunctionSpec{}.command);
  EXPECT_FALSE(spec.messageInterrupts);

  // The expansion ROM comes first and the BARs follow in slot order, so placed[0] is the ROM,
  // placed[1] is BAR 0 and placed[2] is BAR 2. The same requests in another order could not be
  // compared by these indexes.
  const hwxsim::WindowRequest windows[] = {
      {BarKind::Memory32, 0x4000}, {BarKind::Memory32, 0x20000}, {BarKind::Io, 0x20}};
  const std::vector<uint64_t> placed = hwxsim::PlaceWindows(location, 1, windows);
  EXPECT_EQ(spec.bars[0].kind, BarKind::Memory32);
  EXPECT_EQ(spec.bars[0].size, 0x20000u);
  EXPECT_EQ(spec.bars[0].address, placed[1]);
  EXPECT_EQ(spec.bars[2].address, placed[2]);
  // BARs are stored by slot number, not by their position in the list, so the unused slot 1 stays
  // empty between 0 and 2.
  EXPECT_EQ(spec.bars[1].kind, BarKind::None);
  ASSERT_EQ(record.configFields.size(), 1u);
  // Offset 0x30 is the expansion ROM base address register of a type 0 configuration header.
  EXPECT_EQ(record.configFields[0].offset, 0x30u);
  EXPECT_EQ(record.configFields[0].value, placed[0]);
  // A ROM of 0x4000 bytes leaves address bits 14 and up writable, 0xFFFFC000; bit 0, the enable,
  // makes it 0xFFFFC001.
  EXPECT_EQ(record.configFields[0].writable, 0xFFFFC001u);
}

TEST(FunctionRecordTest, WithoutAnExpansionRomTheRecordHasNoField) {
  const hwxsim::FunctionDescription record = hwxsim::DescribeFunction(
      {.location = {0, 6, 0, 0}, .bars = {{0, BarKind::Memory64, 0x1000}}});
  EXPECT_TRUE(record.configFields.empty());
  EXPECT_EQ(record.spec.configSize, 4096u);
  // Address 0 would pass this check as well, so the next line rules it out.
  EXPECT_EQ(record.spec.bars[0].address % 0x1000, 0u);
  EXPECT_NE(record.spec.bars[0].address, 0u);
}

}  // namespace
