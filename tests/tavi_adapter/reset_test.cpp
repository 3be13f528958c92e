// The adapter reset: defaults restored, the adapter started again, and each
// type's work after the start; and the oldest MACs' pins for a PHY access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "taviadaptertest.h"

namespace tavi_reset {

using taviadaptertest::kToolFlags;
using taviadaptertest::TaviAdapterTest;

constexpr UINT32 kFirstBus = 0x10;

TEST_F(TaviAdapterTest, AResetRestoresTheDefaultsAndDoesEachTypesWorkAfterTheStart) {
  struct Register {
    uint64_t offset;
    uint32_t before;  // written on the card's side first
    uint32_t after;
  };
  struct Case {
    UINT16 device;
    std::vector<Register> registers;
    std::vector<hwxsim::TaviMedia> media = {};
  };
  const Case cases[] = {
      // A revision-0 t126: GPIE bit 4, queue 0's write-back thresholds 2.
      {0x1B50, {{0x1514, 0, 0x10}, {0xE028, 0x001F0000, 0x00020000}, {0xC028, 0, 0x00020000}}},
      // A T123 port in SGMII mode (CTRL_EXT bit 23): bit 18 of 0x4208
      // cleared, bit 16 set.
      {0x1B20, {{0x4208, 0x00040000, 0x00010000}}, {hwxsim::TaviMedia::kSgmii}},
  };
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    hwxsim::TaviConfig config;
    config.media = cases[index].media;
    AddCard(cases[index].device, kFirstBus + index, config);
  }
  Start();
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].device);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    _HwxTaviInterface(handle)->LoopbackMode = static_cast<HWX_LOOPBACK_MODE>(1);
    for (const auto& reg : cases[index].registers)
      HwxWriteMacRegister32(handle, static_cast<HWX_REGISTER>(reg.offset), reg.before);
    EXPECT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
    for (const auto& reg : cases[index].registers) {
      UINT32 value = 0;
      HwxReadMacRegister32(handle, static_cast<HWX_REGISTER>(reg.offset), &value);
      EXPECT_EQ(value, reg.after) << std::hex << reg.offset;
    }
    EXPECT_EQ(static_cast<UINT32>(Adapter(handle).OffloadInfo.EnabledOffload), 0x50u);
    EXPECT_EQ(static_cast<UINT32>(_HwxTaviInterface(handle)->LoopbackMode), 0u);
    EXPECT_FALSE(Adapter(handle).AdapterStopped);
    EXPECT_TRUE(Adapter(handle).AdapterInitialized) << "started with the hardware set up anew";
    HwxReleaseAdapter(handle);
  }
}

// The T130's MAC reset clears the port's registers, so the packet FIFO's
// zeroing after it shows in the writes: every dword of the FIFO, nothing
// past it.
TEST_F(TaviAdapterTest, AT130ResetZeroesItsPacketFifoAfterTheMacReset) {
  Build(0x1A30);
  HWX_ADAPTER_HANDLE handle = Open();
  machine_.log().Clear();
  EXPECT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
  for (const uint64_t offset : {0x10000u, 0x14000u, 0x17FFCu})
    EXPECT_EQ(WritesTo(offset), std::vector<uint32_t>{0}) << std::hex << offset;
  EXPECT_TRUE(WritesTo(0x18000).empty());
}

TEST_F(TaviAdapterTest, APhyAccessOnTheOldestMacsSetsTheirPinsFirst) {
  struct Case {
    UINT16 device;
    UINT32 pins;
  };
  const Case cases[] = {{0x1901, 0xF10}, {0x1902, 0xF10}, {0x1904, 0}};  // T103, T104, T105
  for (UINT32 index = 0; index < std::size(cases); ++index)
    AddCard(cases[index].device, kFirstBus + index);
  Start();
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].device);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    HwxWriteMacRegister32(handle, 0x18, 0);
    UINT16 value = 0;
    HwxReadPhyRegister16(handle, 2, &value);
    UINT32 pins = 0;
    HwxReadMacRegister32(handle, 0x18, &pins);
    EXPECT_EQ(pins & 0xF10, cases[index].pins);
    HwxReleaseAdapter(handle);
  }
}

}  // namespace tavi_reset
