// MSI and MSI-X capability reading and the MSI-X table on the simulated T312.
#include <gtest/gtest.h>

#include "cardtest.h"
#include "device_i.h"
#include "devicegen_i.h"

namespace cardtest {
namespace {

// Runs the generic capability queries and the MSI-X table accessors against function 1 of a
// simulated card. The fixture opens that function and resolves its handle to the adapter
// structure, so that a test can swap a family slot or set MsixAddress itself. The MSI-X query
// answers a BAR address and a table offset; their sum is what the last test maps into MsixAddress
// before it uses the table accessors. The machine's operation log then shows which bus write an
// accessor made.
constexpr UINT32 kInterruptMask = 0x0000FFFF;

UINT32 InterruptMask(HWX_ADAPTER_HANDLE) { return kInterruptMask; }

class GenericInterruptTest : public CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(1);
    ASSERT_NE(handle_, nullptr);
    adapter_ = _HwxHandleToStructurePtr(handle_);
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  HWX_ADAPTER_STRUCTURE* adapter_ = nullptr;
};

TEST_F(GenericInterruptTest, FindsTheMsiCapability) {
  // Starts at a value that differs from the expected offset, so a query that succeeds without
  // writing its output still fails the test.
  UINT32 offset = 0xFFFFFFFF;
  BOOLEAN present = FALSE;
  EXPECT_EQ(_HwxGenericGetMsiCapabilities(handle_, &offset, &present), HWX_STATUS_SUCCESS);
  EXPECT_EQ(present, TRUE);
  EXPECT_EQ(offset, hwxsim::t312::kMsiCapability);
}

TEST_F(GenericInterruptTest, FindsTheMsiXTableWithoutTheBarsTypeBits) {
  adapter_->NdiFunctions.HwxFuncGetAdapterMsiXInterruptMask = InterruptMask;
  UINT32 mask = 0;
  HWX_PHYSICAL_ADDRESS bar = 0;
  // The expected offset is 0, so this one starts at all ones; a start of 0 would hide an output
  // that was left unwritten.
  UINT32 tableOffset = 0xFFFFFFFF;
  UINT32 offset = 0;
  BOOLEAN present = FALSE;
  ASSERT_EQ(_HwxGenericGetMsiXCapabilities(handle_, &mask, &bar, &tableOffset, &offset, &present),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(present, TRUE);
  EXPECT_EQ(offset, hwxsim::t312::kMsixCapability);
  // BAR 3 is a 64-bit memory BAR: its address from both halves, without the
  // type bits that its low dword carries.
  EXPECT_EQ(bar, function(1).BarAddress(hwxsim::t312::kMsixBar));
  EXPECT_EQ(bar & 0xF, 0u);
  EXPECT_EQ(tableOffset, 0u);
  EXPECT_EQ(mask, kInterruptMask);

  // Without the family's mask query the answer stands in for the mask.
  adapter_->NdiFunctions.HwxFuncGetAdapterMsiXInterruptMask = nullptr;
  _HwxGenericGetMsiXCapabilities(handle_, &mask, &bar, &tableOffset, &offset, &present);
  EXPECT_EQ(mask, HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(GenericInterruptTest, TheTableIsReachedAtTheReportedAddress) {
  UINT32 mask = 0;
  HWX_PHYSICAL_ADDRESS bar = 0;
  UINT32 tableOffset = 0;
  UINT32 offset = 0;
  BOOLEAN present = FALSE;
  ASSERT_EQ(_HwxGenericGetMsiXCapabilities(handle_, &mask, &bar, &tableOffset, &offset, &present),
            HWX_STATUS_SUCCESS);
  UINT32 value = 0;
  // MsixAddress is not mapped yet, and both accessors refuse with a status instead of touching
  // memory.
  EXPECT_EQ(_HwxGenericReadMsixMemory32(handle_, 0, &value), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_HwxGenericWriteMsixMemory32(handle_, 0, 1), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);

  // Passed by pointer to the mapping and later by value to the unmapping, which thus gets the
  // length as the mapping left it.
  UINT32 length = hwxsim::t312::kMsixTableSize;
  ASSERT_EQ(HwxMmapAddress(&adapter_->MsixAddress, bar + tableOffset, &length), HWX_STATUS_SUCCESS);
  // Drops the traffic of the opening and the capability query, so that the single write counted
  // below can only be the accessor's.
  machine_.log().Clear();
  EXPECT_EQ(_HwxGenericWriteMsixMemory32(handle_, 5, 0xFEE00000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxGenericReadMsixMemory32(handle_, 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xFEE00000u);
  const auto writes = machine_.log().Select("mmio-write", "nic0");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].function, 1);
  EXPECT_EQ(writes[0].bar, hwxsim::t312::kMsixBar);
  // The accessors take a dword index, the log a byte address: index 5 lands at byte 20.
  EXPECT_EQ(writes[0].address, 5u * 4);
  HwxUnmapAddress(adapter_->MsixAddress, bar + tableOffset, length);
  adapter_->MsixAddress = nullptr;
}

}  // namespace
}  // namespace cardtest
