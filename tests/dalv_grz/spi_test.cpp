// The 40G second chip's flash through its SPI controller on simulated cards
// with a blank NVM or firmware in debug mode: the transactions, sector and
// whole-flash erases, sector writes, the size discovery and the debug-mode
// size with its new mapping, and the controller's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_grz_i.h"
#include "module5/dalv_flash_i.h"

namespace dalv_grz_spi {

using dalvtest::kMillisecond;

constexpr uint16_t kSecondChip = 0x7440;
constexpr UINT32 kSector = HWX_DALV_FLASH_SECTOR_SIZE;

// A second-chip card whose flash has no valid bank.
hwxsim::T401Config Blank(uint32_t flashBytes = 0x400000) {
  std::vector<uint16_t> nvm = hwxsim::T401DefaultNvm();
  nvm[0] = 0xFFFF;
  return {.device = kSecondChip, .flashBytes = flashBytes, .nvm = nvm};
}

class DalvGrzTest : public dalvtest::DalvAdapterTest {
 protected:
  // The values written to the controller's start register of card `card`
  // since the log was last cleared.
  std::vector<uint32_t> Starts(size_t card = 0) {
    std::vector<uint32_t> starts;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", Name(card)))
      if (op.address == hwxsim::t401::kSpiCommand) starts.push_back(static_cast<uint32_t>(op.value));
    return starts;
  }
  std::string Name(size_t card) { return model(card).card().name(); }
  std::vector<uint8_t> Flash(size_t card = 0) { return FlashOf(card); }
  void Schedule(uint64_t after, std::function<void()> action) {
    machine_.clock().ScheduleAfter(after, std::move(action));
  }
};

std::vector<UINT8> Pattern(size_t bytes, unsigned seed) {
  std::vector<UINT8> pattern(bytes);
  for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<UINT8>(i * 13 + seed);
  return pattern;
}

// Reads of 4 and 64 bytes start the controller with their dword counts and
// give the flash's bytes in host order; writes land where they are sent.
// Counts the controller cannot move are refused before it is touched.
TEST_F(DalvGrzTest, TransactionsMoveWholeDwordsUpTo64Bytes) {
  BuildCards({Blank()});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  const std::vector<UINT8> data = Pattern(64, 5);
  ASSERT_EQ(_HwxGrzWriteFlash(h, 0x20040, data.data(), 64), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxGrzWriteFlash32(h, 0x20080, 0xA1B2C3D4), HWX_STATUS_SUCCESS);
  const std::vector<uint8_t> flash = Flash();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x20040));
  EXPECT_EQ(flash[0x20080], 0xD4);

  machine_.log().Clear();
  UINT32 dwords[16] = {};
  ASSERT_EQ(_HwxGrzReadFlash(h, 0x20040, dwords, 64), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(dwords, data.data(), 64), 0);
  UINT32 dword = 0;
  ASSERT_EQ(_HwxGrzReadFlash32(h, 0x20080, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0xA1B2C3D4u);
  EXPECT_EQ(Starts(), (std::vector<uint32_t>{0x80001003, 0x80000103}));
  UINT16 word = 0;
  UINT8 byte = 0;
  ASSERT_EQ(_HwxGrzReadFlash16(h, 0x20080, &word), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxGrzReadFlash8(h, 0x20080, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0xC3D4);
  EXPECT_EQ(byte, 0xD4);

  machine_.log().Clear();
  for (const UINT8 count : {0, 3, 6, 68, 128}) {
    SCOPED_TRACE(int{count});
    std::vector<UINT32> buffer(64, 0xEEEEEEEE);
    EXPECT_EQ(_HwxGrzReadFlash(h, 0x20040, buffer.data(), count), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer.front(), 0xEEEEEEEEu);
    const std::vector<UINT8> bytes(256, 0);
    EXPECT_EQ(_HwxGrzWriteFlash(h, 0x30000, bytes.data(), count), HWX_STATUS_INVALID_PARAMETER);
  }
  EXPECT_EQ(_HwxGrzReadFlash(h, 0, nullptr, 4), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGrzWriteFlash(h, 0, nullptr, 4), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Starts().empty());
  EXPECT_EQ(Flash()[0x30000], 0xFF);
}

// A sector write erases its sector and writes it 64 bytes at a time; a
// sector past the flash is refused without a transaction, a short buffer
// before anything happens; the whole erase clears every sector.
TEST_F(DalvGrzTest, SectorsAreErasedAndWrittenWhole) {
  BuildCards({Blank()});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  const std::vector<UINT8> sector = Pattern(kSector, 1);
  ASSERT_EQ(_HwxGrzWriteFlash32(h, 1023 * kSector + 8, 0), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  ASSERT_EQ(_HwxGrzWriteFlashSector(h, 1023, sector.data(), kSector), HWX_STATUS_SUCCESS);
  std::vector<uint8_t> flash = Flash();
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), flash.begin() + 1023 * kSector));
  const std::vector<uint32_t> starts = Starts();
  ASSERT_EQ(starts.size(), 1u + 64u) << "one erase, 64 writes";
  EXPECT_TRUE(std::all_of(starts.begin(), starts.end(), [](uint32_t s) { return s == 0xC0000003; }));

  machine_.log().Clear();
  EXPECT_EQ(_HwxGrzEraseFlashSector(h, 1024), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGrzEraseFlashSector(h, 0x100000 + 1023), HWX_STATUS_INVALID_PARAMETER)
      << "a number whose byte address wraps";
  EXPECT_EQ(_HwxGrzWriteFlashSector(h, 1024, sector.data(), kSector),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGrzWriteFlashSector(h, 1, sector.data(), kSector - 1),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGrzWriteFlashSector(h, 1, nullptr, kSector), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Starts().empty());

  ASSERT_EQ(HwxEraseFlashImage(h), HWX_STATUS_SUCCESS);
  flash = Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Starts().size(), 1024u);
}

// The controller's faults end each operation with its status: busy before
// a transfer 0xC86A2014, a failed transfer 0xC86A2052, a busy or failed
// erase 0xC86A2025; a sector write stops at its failing step, leaving the
// sector erased when the erase went through; the whole erase stops at the
// first failing sector.
TEST_F(DalvGrzTest, ControllerFaultsEndOperationsWithTheirStatus) {
  struct Case {
    const char* name;
    bool held;
    uint64_t failing;
    HWX_STATUS (*operation)(HWX_ADAPTER_HANDLE);
    HWX_STATUS status;
    uint64_t atLeast;  // virtual time the operation took
  };
  const Case cases[] = {
      {"held, read", true, 0,
       [](HWX_ADAPTER_HANDLE h) {
         UINT32 v = 0;
         return _HwxGrzReadFlash32(h, 0, &v);
       },
       HWX_STATUS_RESOURCE_UNAVAILABLE, 500 * kMillisecond},
      {"held, write", true, 0, [](HWX_ADAPTER_HANDLE h) { return _HwxGrzWriteFlash32(h, 0, 0); },
       HWX_STATUS_RESOURCE_UNAVAILABLE, 500 * kMillisecond},
      {"held, erase", true, 0, [](HWX_ADAPTER_HANDLE h) { return _HwxGrzEraseFlashSector(h, 0); },
       HWX_STATUS_FLASH_ERASE_FAILED, 500 * kMillisecond},
      {"failing, read", false, 1,
       [](HWX_ADAPTER_HANDLE h) {
         UINT32 v = 0;
         return _HwxGrzReadFlash32(h, 0, &v);
       },
       HWX_STATUS_FLASH_READ_FAILED, 0},
      {"failing, write", false, 1, [](HWX_ADAPTER_HANDLE h) { return _HwxGrzWriteFlash32(h, 0, 0); },
       HWX_STATUS_FLASH_READ_FAILED, 0},
      {"failing, erase", false, 1, [](HWX_ADAPTER_HANDLE h) { return _HwxGrzEraseFlashSector(h, 0); },
       HWX_STATUS_FLASH_ERASE_FAILED, 0},
      {"failing, sector write's erase", false, 1,
       [](HWX_ADAPTER_HANDLE h) {
         const std::vector<UINT8> sector(kSector, 0);
         return _HwxGrzWriteFlashSector(h, 0, sector.data(), kSector);
       },
       HWX_STATUS_FLASH_ERASE_FAILED, 0},
      {"failing, whole erase's first sector", false, 1,
       [](HWX_ADAPTER_HANDLE h) { return HwxEraseFlashImage(h); }, HWX_STATUS_FLASH_ERASE_FAILED,
       0},
  };
  std::vector<hwxsim::T401Config> configs(std::size(cases), Blank(0x200000));
  BuildCards(configs);
  std::vector<HWX_ADAPTER_HANDLE> handles;
  for (size_t card = 0; card < std::size(cases); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE h = OpenCard(card);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    const std::vector<uint8_t> before = Flash(card);
    model(card).HoldSpiBusy(c.held);
    model(card).FailSpiTransactions(c.failing);
    const uint64_t start = Now();
    EXPECT_EQ(c.operation(h), c.status);
    EXPECT_GE(Now() - start, c.atLeast);
    EXPECT_EQ(Flash(card), before);
    model(card).HoldSpiBusy(false);
  }

  // A write failing after the sector's erase went through.
  HWX_ADAPTER_HANDLE h = handles.front();
  ASSERT_EQ(_HwxGrzWriteFlash32(h, 0x10, 0), HWX_STATUS_SUCCESS);
  Schedule(5 * kMillisecond, [this] { model(0).FailSpiTransactions(2); });
  const std::vector<UINT8> sector = Pattern(kSector, 9);
  EXPECT_EQ(_HwxGrzWriteFlashSector(h, 0, sector.data(), kSector), HWX_STATUS_FLASH_READ_FAILED);
  const std::vector<uint8_t> flash = Flash(0);
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + kSector, [](uint8_t b) { return b == 0xFF; }))
      << "erased, nothing written";
}

// The size is found by eleven 4-byte probes; a flash that answers none has
// size 0. A blank NVM's size query reads no flash; in debug mode the first
// query finds the size, maps the window again with it, and later queries
// keep it.
TEST_F(DalvGrzTest, TheSizeIsFoundByProbingAndOnceInDebugMode) {
  BuildCards({Blank(0x200000), Blank(0x400000), Blank(0x800000), Blank(0x400000),
              {.device = kSecondChip, .flashBytes = 0x800000, .debugMode = true},
              {.device = kSecondChip, .debugMode = true}});
  const struct {
    size_t card;
    UINT32 size;
  } blanks[] = {{0, 0x200000}, {1, 0x400000}, {2, 0x800000}};
  for (const auto& blank : blanks) {
    SCOPED_TRACE(blank.size);
    HWX_ADAPTER_HANDLE h = OpenCard(blank.card);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->FlashInfo.ActualFlashSize, blank.size) << "found when the card was opened";
    machine_.log().Clear();
    UINT32 size = 0;
    ASSERT_EQ(_HwxGrzDiscoverFlashSize(h, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, blank.size);
    const std::vector<uint32_t> starts = Starts(blank.card);
    EXPECT_EQ(starts.size(), 11u);
    EXPECT_TRUE(std::all_of(starts.begin(), starts.end(), [](uint32_t s) { return s == 0x80000103; }));
    machine_.log().Clear();
    ASSERT_EQ(HwxGetFlashSize(h, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, blank.size);
    EXPECT_TRUE(Starts(blank.card).empty());
  }

  HWX_ADAPTER_HANDLE none = OpenCard(3);
  ASSERT_NE(none, nullptr);
  model(3).FailSpiTransactions(11);
  UINT32 size = 0xFFFFFFFF;
  ASSERT_EQ(_HwxGrzDiscoverFlashSize(none, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);

  // Debug mode: the 8 MB part behind a window opened at 4 MB.
  model(4).registers(0).Poke(hwxsim::t401::kFlashBarControl, 0x180 | 0x20 | 0x8);
  HWX_ADAPTER_HANDLE debug = OpenCard(4);
  ASSERT_NE(debug, nullptr);
  ASSERT_TRUE(dalv(debug).IsDebugModeOn);
  EXPECT_EQ(debug->FlashInfo.UsableFlashSize, 0x400000u);
  const std::vector<UINT8> high = Pattern(4, 3);
  model(4).flash().ProgramNow(0x600000, high);
  machine_.log().Clear();
  for (int query = 0; query < 2; ++query) {
    ASSERT_EQ(HwxGetFlashSize(debug, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, 0x800000u);
  }
  EXPECT_EQ(Starts(4).size(), 11u) << "found once";
  EXPECT_TRUE(dalv(debug).IsDebugModeFlashSizeValid);
  EXPECT_EQ(debug->FlashInfo.ActualFlashSize, 0x800000u);
  ASSERT_NE(debug->FlashInfo.MappedFlashAddress, nullptr);
  UINT32 dword = 0;
  ASSERT_EQ(HwxReadFlash32(debug, 0x600000, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&dword, high.data(), 4), 0) << "the new window reaches past 4 MB";

  // A window that cannot be mapped again leaves none behind: reads go to
  // firmware instead of the unmapped addresses.
  HWX_ADAPTER_HANDLE refused = OpenCard(5);
  ASSERT_NE(refused, nullptr);
  model(5).RefuseFlashWindow();
  ASSERT_EQ(HwxGetFlashSize(refused, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x400000u);
  EXPECT_EQ(refused->FlashInfo.MappedFlashAddress, nullptr);
  ASSERT_EQ(HwxReadFlash32(refused, 0, &dword), HWX_STATUS_SUCCESS);
  const auto flash = model(5).flash().bytes();
  EXPECT_EQ(std::memcmp(&dword, flash.data(), 4), 0);
}

}  // namespace dalv_grz_spi
