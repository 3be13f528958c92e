// The 40G flash's address, identification and mapping at initialisation
// on simulated cards, and the getters that depend on the mapping.
#include <gtest/gtest.h>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_mapping {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;
using namespace hwxsim::t401;

constexpr UINT16 kProtectedFlashId = 0xFEFE;

// Each part is identified by its ID register and mapped whole at BAR 0 + 8
// MB; the mapped window reads the part's bytes.
TEST_F(DalvAdapterTest, ThePartIsIdentifiedAndMappedWhole) {
  const struct {
    UINT32 bytes;
    UINT16 id;
  } parts[] = {{0x200000, 0x20FB}, {0x400000, 0x20BA}, {0x800000, 0x20BB}};
  std::vector<hwxsim::T401Config> configs;
  for (const auto& part : parts) configs.push_back({.flashBytes = part.bytes});
  BuildCards(configs);
  for (UINT32 card = 0; card < std::size(parts); ++card) {
    SCOPED_TRACE(card);
    HWX_ADAPTER_HANDLE h = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr, &h,
                                   kToolFlags),
              HWX_STATUS_SUCCESS);
    const HWX_FLASH_INFORMATION& info = h->FlashInfo;
    EXPECT_EQ(info.FlashAddress, model(card).card().function(0)->BarAddress(0) + kFlashWindow);
    EXPECT_EQ(info.FlashChipInfo.FlashId, parts[card].id);
    EXPECT_EQ(info.ActualFlashSize, parts[card].bytes);
    EXPECT_EQ(info.UsableFlashSize, parts[card].bytes);
    ASSERT_NE(info.MappedFlashAddress, nullptr);
    const auto* window = static_cast<volatile UINT8*>(info.MappedFlashAddress);
    const auto bytes = model(card).flash().bytes();
    EXPECT_EQ(HwxReadRegister32(window + 0x10000),
              bytes[0x10000] | bytes[0x10001] << 8 | bytes[0x10002] << 16 |
                  static_cast<UINT32>(bytes[0x10003]) << 24);
    EXPECT_EQ(HwxReadRegister32(window), bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                             static_cast<UINT32>(bytes[3]) << 24);
    UINT16 id = 0;
    EXPECT_EQ(HwxGetFlashChipId(h, &id), HWX_STATUS_SUCCESS);
    EXPECT_EQ(id, kProtectedFlashId);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashSize(h, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, parts[card].bytes);
    HWX_FLASH_INFORMATION copy{};
    EXPECT_EQ(HwxGetFlashInfoStructure(h, &copy), HWX_STATUS_SUCCESS);
    EXPECT_EQ(copy.MappedFlashAddress, info.MappedFlashAddress);
    void* mapped = nullptr;
    HWX_PHYSICAL_ADDRESS physical = 0;
    EXPECT_EQ(_HwxDalvGetFlashAddress(h, &mapped, &physical), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mapped, info.MappedFlashAddress);
    EXPECT_EQ(physical, info.FlashAddress);

    // Unmapped, the getters say so.
    HWX_FLASH_INFORMATION& live = h->FlashInfo;
    void* kept = live.MappedFlashAddress;
    live.MappedFlashAddress = nullptr;
    EXPECT_EQ(HwxGetFlashSize(h, &size), HWX_STATUS_NO_FLASH);
    EXPECT_EQ(HwxGetFlashChipId(h, &id), HWX_STATUS_FLASH_NOT_MAPPED);
    EXPECT_EQ(HwxGetFlashInfoStructure(h, &copy), HWX_STATUS_FLASH_NOT_MAPPED);
    EXPECT_EQ(_HwxDalvGetFlashAddress(h, &mapped, nullptr), HWX_STATUS_NO_FLASH);
    live.MappedFlashAddress = kept;
    EXPECT_EQ(HwxReleaseAdapter(h), HWX_STATUS_SUCCESS);
  }
}

// The window's size code and doorbell size place the window and are fitted
// to the part on the first chip before it is mapped; the second chip's
// register is left as it is.
TEST_F(DalvAdapterTest, TheWindowIsPlacedAndFittedToThePart) {
  BuildCards({{}, {.device = 0x7440}});
  struct Case {
    size_t card;
    UINT32 control;  // 0xBE484 before the opening
    UINT32 controlAfter;
    UINT64 window;
    UINT32 usable;
  };
  const Case cases[] = {
      // 8 MB over the 4 MB part: shrunk to 4 MB; the doorbells keep it high.
      {0, 0x1C0 | 0x20 | 0x8, 0x180 | 0x20 | 0x8, kFlashWindow, 0x400000},
      // Without the 8 MB doorbells the window follows bits 8:6: all set
      // places it at 8 MB, then the fitted code at 4 MB.
      {0, 0x1C0 | 0x8, 0x180 | 0x8, kFlashWindowLow, 0x400000},
      {0, 0x180 | 0x8, 0x180 | 0x8, kFlashWindowLow, 0x400000},
      // A 2 MB window over the 4 MB part maps 2 MB.
      {0, 0x140 | 0x20 | 0x8, 0x140 | 0x20 | 0x8, kFlashWindow, 0x200000},
      // The second chip's window is not rewritten.
      {1, 0x1C0 | 0x20 | 0x8, 0x1C0 | 0x20 | 0x8, kFlashWindow, 0x400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << " control " << std::hex << c.control);
    model(c.card).registers(0).Poke(kFlashBarControl, c.control);
    HWX_ADAPTER_HANDLE h = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + c.card), nullptr,
                                   &h, kToolFlags),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(model(c.card).registers(0).Peek(kFlashBarControl), c.controlAfter);
    EXPECT_EQ(h->FlashInfo.FlashAddress,
              model(c.card).card().function(0)->BarAddress(0) + c.window);
    EXPECT_EQ(h->FlashInfo.UsableFlashSize, c.usable);
    EXPECT_EQ(HwxReleaseAdapter(h), HWX_STATUS_SUCCESS);
  }
}

// A flash not exposed through BAR 0, or a window the host refuses to map,
// fails the opening with the flash's status.
TEST_F(DalvAdapterTest, AFlashThatCannotBeMappedFailsTheOpening) {
  BuildCards({{.flashExposed = false}, {}});
  HWX_ADAPTER_HANDLE h = nullptr;
  EXPECT_EQ(Initialize(kToolFlags, &h), HWX_STATUS_NO_FLASH);
  model(1).RefuseFlashWindow();
  EXPECT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + 1), nullptr, &h,
                                 kToolFlags),
            HWX_STATUS_MAPPING_FAILED);
  // Without the NVM flags the flash is left alone.
  ASSERT_EQ(Initialize(HWX_INIT_FLAG_TXRX, &h), HWX_STATUS_SUCCESS);
  EXPECT_EQ(h->FlashInfo.MappedFlashAddress, nullptr);
}

}  // namespace dalv_mapping
