// The 40G first chip's direct flash access on simulated cards with a blank
// NVM or firmware in debug mode: reads by the window, the serial lines and
// the admin queue; writes by the window and the byte-write registers;
// sector and whole-flash erases; sector reads and writes; their faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_direct {

using dalvtest::kMillisecond;
using dalvtest::kToolFlags;

constexpr uint64_t kSecond = 1000 * kMillisecond;

// A card whose flash has no valid bank (its shadow RAM's control word
// erased), so that no firmware runs from it.
hwxsim::T401Config Blank() {
  std::vector<uint16_t> nvm = hwxsim::T401DefaultNvm();
  nvm[0] = 0xFFFF;
  return {.nvm = nvm};
}

// A card's mapped window, hidden for the time of a test case so that the
// library takes its unmapped paths, and given back for the release.
class Unmapped {
 public:
  explicit Unmapped(HWX_ADAPTER_HANDLE handle, bool hide)
      : handle_(handle), window_(handle->FlashInfo.MappedFlashAddress) {
    if (hide) handle_->FlashInfo.MappedFlashAddress = nullptr;
  }
  ~Unmapped() { handle_->FlashInfo.MappedFlashAddress = window_; }
  Unmapped(const Unmapped&) = delete;
  Unmapped& operator=(const Unmapped&) = delete;

 private:
  HWX_ADAPTER_HANDLE handle_;
  void* window_;
};

class DalvDirectFlashTest : public dalvtest::DalvAdapterTest {
 protected:
  // The cards of a table's cases, one each, built together.
  void BuildEach(const std::vector<hwxsim::T401Config>& configs) { BuildCards(configs); }
  // Card `card`'s PF 0, checked to be in the mode its configuration asks.
  HWX_ADAPTER_HANDLE OpenCard(size_t card) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(
                  dalvtest::Location(0, dalvtest::kFirstBus + static_cast<UINT32>(card)), nullptr,
                  &handle, kToolFlags),
              HWX_STATUS_SUCCESS);
    if (handle != nullptr) {
      const bool blank = !model(card).loadedBank().has_value();
      EXPECT_EQ(hw(handle).nvm.blank_nvm_mode != FALSE, blank);
    }
    return handle;
  }
  uint8_t Byte(uint32_t at, size_t card = 0) { return model(card).flash().Byte(at); }
  // Builds the cases' cards, one each, and checks each case on its opened
  // card, the window hidden when the case asks.
  template <typename Case, size_t N, typename Check>
  void ForEachCase(const Case (&cases)[N], const std::vector<hwxsim::T401Config>& configs,
                   Check check) {
    BuildEach(configs);
    for (size_t card = 0; card < N; ++card) {
      SCOPED_TRACE(cases[card].name);
      HWX_ADAPTER_HANDLE h = OpenCard(card);
      ASSERT_NE(h, nullptr);
      const Unmapped window(h, cases[card].unmapped);
      check(cases[card], card, h);
    }
  }
};

// A 16- and a 32-bit write land little-endian through a blank NVM's mapped
// window and big-endian through the byte-write registers (unmapped, or in
// debug mode); reads give back what the flash holds on every path.
TEST_F(DalvDirectFlashTest, WritesKeepTheirPathsByteOrderAndReadsFollowTheFlash) {
  struct Case {
    const char* name;
    hwxsim::T401Config config;
    bool unmapped;
    std::array<uint8_t, 6> stored;  // 0x1234 at 0x100, 0xA1B2C3D4 at 0x200
  };
  const Case cases[] = {
      {"blank, mapped", Blank(), false, {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}},
      {"blank, unmapped", Blank(), true, {0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4}},
      {"debug mode", {.debugMode = true}, false, {0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4}},
  };
  std::vector<hwxsim::T401Config> configs;
  for (const Case& c : cases) configs.push_back(c.config);
  ForEachCase(cases, configs, [&](const Case& c, size_t card, HWX_ADAPTER_HANDLE h) {
    ASSERT_EQ(_HwxDalvWriteFlash16(h, 0x100, 0x1234), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxDalvWriteFlash32(h, 0x200, 0xA1B2C3D4), HWX_STATUS_SUCCESS);
    const std::array<uint8_t, 6> stored = {Byte(0x100, card), Byte(0x101, card),
                                           Byte(0x200, card), Byte(0x201, card),
                                           Byte(0x202, card), Byte(0x203, card)};
    EXPECT_EQ(stored, c.stored);
    UINT8 byte = 0;
    UINT16 word = 0;
    UINT32 dword = 0;
    EXPECT_EQ(_HwxDalvReadFlash8(h, 0x101, &byte), HWX_STATUS_SUCCESS);
    EXPECT_EQ(byte, c.stored[1]);
    EXPECT_EQ(_HwxDalvReadFlash16(h, 0x100, &word), HWX_STATUS_SUCCESS);
    EXPECT_EQ(word, c.stored[0] | c.stored[1] << 8);
    EXPECT_EQ(_HwxDalvReadFlash32(h, 0x200, &dword), HWX_STATUS_SUCCESS);
    EXPECT_EQ(dword, c.stored[2] | c.stored[3] << 8 | c.stored[4] << 16 |
                         static_cast<UINT32>(c.stored[5]) << 24);
    UINT32 any = 0;
    EXPECT_EQ(_HwxDalvReadFlash(h, 0, &any, static_cast<HWX_FLASH_ACCESS_LENGTH>(3)),
              HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(_HwxDalvWriteFlash(h, 0, 0, static_cast<HWX_FLASH_ACCESS_LENGTH>(3)),
              HWX_STATUS_INVALID_PARAMETER);
  });
}

// With firmware running normally the flash is firmware's: a direct write is
// refused and changes nothing, and an unmapped flash is read with one
// admin-queue read unless read ownership is held already.
TEST_F(DalvDirectFlashTest, NormalModeRefusesWritesAndReadsThroughFirmware) {
  BuildEach({{}});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  const Unmapped window(h, true);
  EXPECT_EQ(_HwxDalvWriteFlash8(h, 0x100, 0x00), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxDalvBlankFlashEraseSector(h, 0x800), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Byte(0x100), 0xFF);
  const size_t before = Opcodes().count(0x0701);
  UINT16 word = 0;
  EXPECT_EQ(_HwxDalvReadFlash16(h, 0x30, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, Byte(0x30) | Byte(0x31) << 8);
  EXPECT_EQ(Opcodes().count(0x0701), before + 1);
  h->FlashInfo.FlashReadOwnership = TRUE;
  EXPECT_EQ(_HwxDalvReadFlash16(h, 0x30, &word), HWX_STATUS_FLASH_READ_FAILED);
  h->FlashInfo.FlashReadOwnership = FALSE;
}

// A sector written, read back and erased; a buffer one byte short is
// refused before anything is read or written.
TEST_F(DalvDirectFlashTest, SectorsAreWrittenReadAndErasedWhole) {
  BuildEach({Blank()});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  std::vector<UINT8> sector(HWX_DALV_FLASH_SECTOR_SIZE);
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<UINT8>(i * 7 + 1);
  ASSERT_EQ(_HwxDalvBlankFlashWriteSector(h, 3, sector.data(), HWX_DALV_FLASH_SECTOR_SIZE),
            HWX_STATUS_SUCCESS);
  const auto flash = model().flash().bytes();
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), flash.begin() + 3 * 0x1000));
  EXPECT_EQ(flash[4 * 0x1000], 0xFF);

  std::vector<UINT8> back(HWX_DALV_FLASH_SECTOR_SIZE + 1, 0xEE);
  UINT32 length = static_cast<UINT32>(back.size());
  ASSERT_EQ(_HwxDalvBlankFlashReadSector(h, 3, back.data(), &length), HWX_STATUS_SUCCESS);
  EXPECT_EQ(length, HWX_DALV_FLASH_SECTOR_SIZE);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), back.begin()));
  EXPECT_EQ(back.back(), 0xEE);

  std::vector<UINT8> small(HWX_DALV_FLASH_SECTOR_SIZE - 1, 0xEE);
  length = static_cast<UINT32>(small.size());
  EXPECT_EQ(_HwxDalvBlankFlashReadSector(h, 3, small.data(), &length),
            HWX_STATUS_FLASH_READ_FAILED);
  EXPECT_EQ(small.front(), 0xEE);
  EXPECT_EQ(_HwxDalvBlankFlashWriteSector(h, 3, small.data(), HWX_DALV_FLASH_SECTOR_SIZE - 1),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvBlankFlashReadSector(h, 3, nullptr, &length), HWX_STATUS_INVALID_PARAMETER);

  ASSERT_EQ(_HwxDalvBlankFlashEraseSector(h, 3), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::all_of(flash.begin() + 3 * 0x1000, flash.begin() + 4 * 0x1000,
                          [](uint8_t b) { return b == 0xFF; }));
  ASSERT_EQ(_HwxDalvWriteFlash8(h, 0x5000, 0x5A), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxDalvEraseFlashImage(h), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flash[0x5000], 0xFF);
}

// Each fault of the device ends the access with its status and the time
// the access waits for it.
TEST_F(DalvDirectFlashTest, DeviceFaultsEndAccessesWithTheirStatus) {
  struct Case {
    const char* name;
    bool unmapped;
    void (hwxsim::T401Model::*knob)(bool);
    HWX_STATUS (*access)(HWX_ADAPTER_HANDLE);
    HWX_STATUS status;
    uint64_t atLeast;  // virtual time the access took
  };
  const Case cases[] = {
      {"grant refused, serial read", true, &hwxsim::T401Model::RefuseSerialGrant,
       [](HWX_ADAPTER_HANDLE h) {
         UINT8 value = 0;
         return _HwxDalvReadFlash8(h, 0, &value);
       },
       HWX_STATUS_FLASH_READ_FAILED, 0},
      {"byte write never done", true, &hwxsim::T401Model::StickByteWrite,
       [](HWX_ADAPTER_HANDLE h) { return _HwxDalvWriteFlash8(h, 0x100, 0x12); },
       HWX_STATUS_FLASH_WRITE_FAILED, 200 * 20 * 1000},
      {"busy part, byte write never ready", true, &hwxsim::T401Model::StickFlashBusy,
       [](HWX_ADAPTER_HANDLE h) { return _HwxDalvWriteFlash16(h, 0x100, 0x1234); },
       HWX_STATUS_RESOURCE_UNAVAILABLE, 99 * 5 * 1000},
      {"busy part, sector erase", false, &hwxsim::T401Model::StickFlashBusy,
       [](HWX_ADAPTER_HANDLE h) { return _HwxDalvBlankFlashEraseSector(h, 1); },
       HWX_STATUS_FLASH_WRITE_FAILED, 2 * kSecond},
      {"busy part, whole erase", false, &hwxsim::T401Model::StickFlashBusy,
       [](HWX_ADAPTER_HANDLE h) { return _HwxDalvEraseFlashImage(h); },
       HWX_STATUS_FLASH_WRITE_FAILED, 400 * kSecond},
      {"busy part, held access, window read", false, &hwxsim::T401Model::StickFlashBusy,
       [](HWX_ADAPTER_HANDLE h) {
         EXPECT_EQ(_HwxDalvRequestSerialFlashAccess(h), HWX_STATUS_SUCCESS);
         UINT8 value = 0;
         return _HwxDalvReadFlash8(h, 0, &value);
       },
       HWX_STATUS_FLASH_READ_FAILED, 500 * kMillisecond},
  };
  const std::vector<hwxsim::T401Config> configs(std::size(cases), Blank());
  ForEachCase(cases, configs, [&](const Case& c, size_t card, HWX_ADAPTER_HANDLE h) {
    (model(card).*c.knob)(true);
    const uint64_t start = Now();
    EXPECT_EQ(c.access(h), c.status);
    EXPECT_GE(Now() - start, c.atLeast);
    EXPECT_EQ(Byte(0x100, card), 0xFF);
  });
}

// Serial access is for blank-flash and debug mode only; granted, it shows
// in the access register until released.
TEST_F(DalvDirectFlashTest, SerialAccessIsGrantedOnlyOutsideNormalMode) {
  BuildEach({{.debugMode = true}});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(_HwxDalvRequestSerialFlashAccess(h), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(hwxsim::t401::kFlashAccess) & 0x30, 0x30u);
  ASSERT_EQ(_HwxDalvReleaseSerialFlashAccess(h), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(hwxsim::t401::kFlashAccess) & 0x10, 0u);
  dalv(h).IsDebugModeOn = FALSE;
  EXPECT_EQ(_HwxDalvRequestSerialFlashAccess(h), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(_HwxDalvReleaseSerialFlashAccess(h), HWX_STATUS_RESOURCE_UNAVAILABLE);
}

}  // namespace dalv_direct
