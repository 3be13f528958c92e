// SPI flash access of the switch-host family on the simulated card:
// detection by part, single and streamed transfers, the 528-byte page mode
// left as found, erases, the SPI lock shared with the switch's agent, and
// the failures of a part that stays busy or a PEP without BAR 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "flashtest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module6/brask_flash.h"

namespace braskflash {
namespace {

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t index = 0; index < count; ++index)
    bytes[index] = static_cast<uint8_t>(seed + index * 7 + index / 251);
  return bytes;
}

size_t Count(const std::vector<uint64_t>& values, uint64_t value) {
  return static_cast<size_t>(std::count(values.begin(), values.end(), value));
}

class BraskSpi : public FlashTest {};

TEST_F(BraskSpi, DetectionReportsEachPartAsItIs) {
  struct Case {
    SwitchHostFlashConfig flash;
    UINT16 id;
    UINT32 page;
  };
  const std::vector<Case> cases = {{Flash(Part::kNor), 0xEF40, 256},
                                   {Flash(Part::kDataFlash, 512), 0x1F25, 512},
                                   {Flash(Part::kDataFlash, 528), 0x1F25, 528}};
  std::vector<SwitchHostFlashConfig> flashes;
  for (const Case& c : cases) flashes.push_back(c.flash);
  Cards(flashes);
  for (size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    UINT16 id = 0;
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
    EXPECT_EQ(id, cases[index].id);
    EXPECT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, 0x100000u);
    EXPECT_EQ(handle->FlashInfo.ActualFlashSize, 0x100000u);
    EXPECT_EQ(handle->FlashInfo.FlashChipInfo.SmallSectorSize, cases[index].page);
    // Detection never reprograms the part, whatever its page size.
    EXPECT_EQ(Count(Written(index, kHeader), kPageSizeCommand), 0u);
    if (Spi(index).dataFlash() != nullptr) {
      EXPECT_FALSE(Spi(index).dataFlash()->binaryPagesPending());
    }
    ExpectReleased(handle, index);
  }
}

TEST_F(BraskSpi, SingleTransfersAreLittleEndian) {
  std::vector<uint8_t> image(0x20, 0xFF);
  image[0x10] = 0x34;
  image[0x11] = 0x12;
  image[0x12] = 0x78;
  image[0x13] = 0x56;
  Cards({Flash(Part::kNor, 512, image), Flash(Part::kDataFlash, 512, image)});
  for (size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    UINT8 byte = 0;
    UINT16 word = 0;
    UINT32 dword = 0;
    EXPECT_EQ(HwxReadFlash8(handle, 0x11, &byte), HWX_STATUS_SUCCESS);
    EXPECT_EQ(byte, 0x12);
    EXPECT_EQ(HwxReadFlash16(handle, 0x10, &word), HWX_STATUS_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(HwxReadFlash32(handle, 0x10, &dword), HWX_STATUS_SUCCESS);
    EXPECT_EQ(dword, 0x56781234u);
    EXPECT_EQ(HwxWriteFlash16(handle, 0x100, 0x1234), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Bytes(index, 0x100, 3), (std::vector<uint8_t>{0x34, 0x12, 0xFF}));
    EXPECT_EQ(HwxWriteFlash32(handle, 0x104, 0xA1B2C3D4), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Bytes(index, 0x104, 4), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    ExpectReleased(handle, index);
  }
}

// A part in 528-byte mode is read by page and byte, and refuses every erase
// and write; the first refusal alone asks it for 512-byte pages.
TEST_F(BraskSpi, LargerPagesAreReadByPageAndNeverWritten) {
  std::vector<uint8_t> image = Pattern(0x2000, 3);
  Cards({Flash(Part::kDataFlash, 528, image)});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadFlash8(handle, 600, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, image[600]);
  EXPECT_EQ(Count(Written(0, kHeader), 0x03000000u | 1u << 10 | 72u), 1u);

  UINT8 data[16] = {};
  EXPECT_EQ(HwxWriteFlash8(handle, 0, 0), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(HwxEraseFlashRegion(handle, 0, 0x1000), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(HwxWriteFlashRegion(handle, data, sizeof(data), 0, nullptr), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(Count(Written(0, kHeader), kPageSizeCommand), 1u);
  EXPECT_TRUE(Spi().dataFlash()->binaryPagesPending());
  EXPECT_EQ(Logged("flash-program", 0) + Logged("flash-erase", 0), 0u);
  EXPECT_EQ(Bytes(0, 0, 0x2000), image);
  ExpectReleased(handle, 0);
}

TEST_F(BraskSpi, RegionEraseTakesWholeSectors) {
  const std::vector<uint8_t> image = Pattern(0x4000, 9);
  Cards({Flash(Part::kNor, 512, image), Flash(Part::kDataFlash, 512, image)});
  for (size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxEraseFlashRegion(handle, 0x1800, 0x1000), HWX_STATUS_SUCCESS);
    std::vector<uint64_t> erased;
    for (const hwxsim::Operation& op : machine_.log().Select("flash-erase", "sw" + std::to_string(index)))
      erased.push_back(op.address);
    EXPECT_EQ(erased, (std::vector<uint64_t>{0x1000, 0x2000}));
    EXPECT_EQ(Bytes(index, 0xFFF, 1)[0], image[0xFFF]);
    EXPECT_EQ(Bytes(index, 0x1000, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
    EXPECT_EQ(Bytes(index, 0x3000, 1)[0], image[0x3000]);
    EXPECT_EQ(HwxEraseFlashRegion(handle, 0xFF800, 0x1000), HWX_STATUS_INVALID_PARAMETER)
        << "past the usable flash";
    ExpectReleased(handle, index);
  }
}

TEST_F(BraskSpi, RegionWritesReadBackByEitherPath) {
  Cards({Flash(Part::kNor, 512, Pattern(0x8000, 1)), Flash(Part::kDataFlash, 512, Pattern(0x8000, 1))});
  const std::vector<uint8_t> data = Pattern(1000, 77);
  for (size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> image = data;
    EXPECT_EQ(HwxWriteFlashRegion(handle, image.data(), 1000, 0x2200, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Bytes(index, 0x2200, 1000), data);
    std::vector<uint8_t> read(1000);
    UINT32 size = 1000;
    EXPECT_EQ(_HwxBraskReadFlashData(handle, 0x2200, read.data(), &size, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(read, data);
    // A buffer short of the whole flash gets its size and no bytes.
    size = 0xFFFFF;
    EXPECT_EQ(_HwxBraskReadFlashImage(handle, read.data(), &size, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 0x100000u);
    ExpectReleased(handle, index);
  }
}

TEST_F(BraskSpi, APageThatStaysBusyFailsTheWrite) {
  Cards({Flash(Part::kNor)});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");
  Spi().nor()->SetBusyStuck(true);
  std::vector<uint8_t> image = Pattern(256, 5);
  EXPECT_EQ(HwxWriteFlashRegionEx(handle, image.data(), 256, 0, 1, nullptr), HWX_STATUS_FLASH_BUSY);
  ExpectReleased(handle, 0);
}

// Neither part reports a byte that did not change: an erase that ends with
// the error bit, one that leaves the bytes, a program that does not take and
// a write-protected part that refuses both each answer a failure, and every
// byte outside what was erased stays as it was.
TEST_F(BraskSpi, ErasesAndProgramsThatDoNotTakeFail) {
  struct Case {
    const char* name;
    Part part;
    std::function<void(hwxsim::SwitchHostSpi&)> fault;  // none: a write-protected part
    HWX_STATUS erase;
    HWX_STATUS write;  // a region write that erases first
    bool erased;       // the erase took: the region is blank after it
  };
  const std::vector<Case> cases = {
      {"erase error", Part::kNor, [](auto& spi) { spi.nor()->SetEraseError(true); },
       HWX_STATUS_FLASH_ERASE_FAILED, HWX_STATUS_FLASH_ERASE_FAILED, false},
      {"DataFlash erase error", Part::kDataFlash,
       [](auto& spi) { spi.dataFlash()->SetEraseError(true); },
       HWX_STATUS_FLASH_ERASE_FAILED, HWX_STATUS_FLASH_ERASE_FAILED, false},
      {"erase without effect", Part::kNor, [](auto& spi) { spi.nor()->FailErases(true); },
       HWX_STATUS_FLASH_ERASE_FAILED, HWX_STATUS_FLASH_ERASE_FAILED, false},
      {"program without effect", Part::kNor, [](auto& spi) { spi.nor()->FailPrograms(true); },
       HWX_STATUS_SUCCESS, HWX_STATUS_FLASH_WRITE_FAILED, true},
      {"write protected", Part::kNor, nullptr, HWX_STATUS_FLASH_ERASE_FAILED,
       HWX_STATUS_FLASH_ERASE_FAILED, false},
  };
  const std::vector<uint8_t> image = Pattern(0x4000, 3);
  std::vector<SwitchHostFlashConfig> flashes;
  for (const Case& c : cases) {
    flashes.push_back(Flash(c.part, 512, image));
    flashes.back().writeProtected = c.fault == nullptr;
  }
  Cards(flashes);
  const std::vector<uint8_t> data = Pattern(0x1000, 200);
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenCard(index);
    ASSERT_NE(handle, nullptr);
    if (c.fault) c.fault(Spi(index));
    EXPECT_EQ(HwxEraseFlashRegion(handle, 0x1000, 0x1000), c.erase);
    std::vector<uint8_t> written = data;
    EXPECT_EQ(HwxWriteFlashRegion(handle, written.data(), 0x1000, 0x1000, nullptr), c.write);
    std::vector<uint8_t> expected = image;
    if (c.erased) std::fill_n(expected.begin() + 0x1000, 0x1000, uint8_t{0xFF});
    EXPECT_EQ(Bytes(index, 0, 0x4000), expected);
    // A program over bytes the NOR part left alone does not take either.
    if (!c.erased && c.part == Part::kNor) {
      EXPECT_EQ(HwxWriteFlashRegionEx(handle, written.data(), 0x1000, 0x1000, 1, nullptr),
                HWX_STATUS_FLASH_WRITE_FAILED);
    }
    ExpectReleased(handle, index);
  }
}

// A card gone from the bus reads all ones: the ready wait, a transaction's
// completion and the lock each end at once with the status they answer on
// time-out, and the adapter's release frees everything.
TEST_F(BraskSpi, AVanishedCardEndsEveryWaitAtOnce) {
  Cards({Flash(Part::kNor)});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");
  models_[0]->SetVanished(0, true);
  const uint64_t start = machine_.clock().Now();
  EXPECT_TRUE(_HwxBraskIsFlashBusy(handle));
  EXPECT_EQ(_HwxBraskSetSpiControlRegister(handle, 0x400), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(_HwxBraskAcquireFlashOwnership(handle, TRUE), HWX_STATUS_TIMEOUT);
  std::vector<uint8_t> image = Pattern(256, 5);
  EXPECT_NE(HwxWriteFlashRegion(handle, image.data(), 256, 0, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_LT(machine_.clock().Now() - start, 100'000'000u) << "under 100 ms of virtual time";
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

TEST_F(BraskSpi, APepWithoutBar4ReachesNoFlash) {
  Cards({Flash(Part::kNor)}, {}, {{.bar4 = false}});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxBraskGetFlashInformation(handle), HWX_STATUS_RESOURCE_UNAVAILABLE);
  UINT8 byte = 0;
  EXPECT_EQ(_HwxBraskReadFlash8(handle, 0, &byte), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_HwxBraskWriteFlash8(handle, 0, 0), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_HwxBraskEraseFlash(handle), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_HwxBraskAcquireFlashOwnership(handle, FALSE), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
}

// The agent holds the first card's lock through three attempts and the
// second card's for good: the first is taken at the fourth attempt, the
// second never, its masks and lock untouched.
TEST_F(BraskSpi, TheLockIsWaitedForAndLeftAloneWhileHeld) {
  Cards({Flash(Part::kNor), Flash(Part::kNor)}, {2'000'000'000, hwxsim::SwitchHostSpi::kForGood});
  HWX_ADAPTER_HANDLE waited = OpenCard(0);
  ASSERT_NE(waited, nullptr);
  EXPECT_EQ(waited->FlashInfo.FlashId, 0xEF40);
  EXPECT_EQ(Written(0, kLock), (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(Written(0, kBsmLow), (std::vector<uint64_t>{0xFFFFFFFF, 0}));
  EXPECT_EQ(Written(0, kBsmHigh), (std::vector<uint64_t>{0xFFFFFFFF, 0}));
  ExpectReleased(waited, 0);

  HWX_ADAPTER_HANDLE held = OpenCard(1);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->FlashInfo.FlashId, 0);
  EXPECT_EQ(_HwxBraskAcquireFlashOwnership(held, TRUE), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(_HwxBraskReleaseFlashOwnership(held), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Written(1, kLock).empty());
  EXPECT_TRUE(Written(1, kBsmLow).empty());
  EXPECT_TRUE(Written(1, kBsmHigh).empty());
}

}  // namespace
}  // namespace braskflash
