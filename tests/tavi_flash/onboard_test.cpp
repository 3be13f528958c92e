// T113's on-board NVM flash: identification from the register set without
// a write, and the trial that only an image write runs.
#include <string>

#include "../../sim/devices/taviflash.h"
#include "taviflashtest.h"

namespace taviflashtest {
namespace {

constexpr UINT32 kNvmAndFlash = HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;

// A T113 part that answers no read-ID command, so that the register set
// names it.
hwxsim::TaviConfig OnBoard(bool shared, uint16_t sectorWord, uint16_t chipEraseWord) {
  hwxsim::TaviConfig config;
  hwxsim::TaviFlashPart part = SerialPart(0x80000, {0xBF, 0x25, 0x8D});
  part.idOpcodes = {};
  part.shared = shared;
  config.flash = part;
  config.nvm = NvmImage(0x50).Set(0x11, sectorWord).Set(0x4A, chipEraseWord).Checksum();
  return config;
}

class OnBoardTest : public TaviFlashTest {
 protected:
  size_t Changes(hwxsim::OperationKind kind, UINT32 bus) {
    return machine_.log().Select(kind, "lan" + std::to_string(bus)).size();
  }
  size_t Writes(UINT32 bus = 3) {
    return Changes("flash-program", bus) + Changes("flash-erase", bus) +
           Changes("shadow-write", bus);
  }
};

struct OnBoardCase {
  const char* name;
  bool shared;
  bool nvmValid;
  uint16_t sectorWord;
  uint16_t chipEraseWord;
  UINT16 id;
  UINT16 rowId;
  BOOLEAN serial;
};

// Initialisation, each getter and the size query name the part from FLOP
// and EECD and change no flash byte, no shadow-RAM word and no status bit.
TEST_F(OnBoardTest, IdentificationNeverWrites) {
  const OnBoardCase cases[] = {
      {"shared and protected", true, true, 0xD700, 0x6000, HWX_MAKER_VENDOR_ID, 0x9D00, FALSE},
      {"writable, NVM not valid", false, false, 0x2000, 0x6000, 0xBF86, 0xBF86, TRUE},
      {"writable, opcode unknown", false, false, 0x2000, 0x1200, 0xFDFD, 0xFDFD, TRUE},
  };
  UINT32 bus = 3;
  for (const OnBoardCase& c : cases)
    AddCard(kT113, bus++, OnBoard(c.shared, c.sectorWord, c.chipEraseWord)).HideEeprom(!c.nvmValid);
  StartDriverless();
  bus = 3;
  for (const OnBoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    hwxsim::TaviModel& card = model(bus - 3);
    const HWX_ADAPTER_HANDLE handle = OpenPort(bus, kNvmAndFlash, 0);
    ASSERT_NE(handle, nullptr);
    const uint8_t status = card.flash().serial()->status();
    UINT16 id = 0;
    UINT32 size = 0;
    UINT32 words = 0;
    HWX_FLASH_INFORMATION info{};
    EXPECT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetFlashInfoStructure(handle, &info), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetEepromSize(handle, &words), HWX_STATUS_SUCCESS);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(size, 0x80000u);
    EXPECT_EQ(info.ActualFlashSize, 0x80000u);
    EXPECT_EQ(info.FlashChipInfo.FlashId, c.rowId);
    EXPECT_EQ(info.SerialFlash, c.serial);
    EXPECT_EQ(info.FlashChipInfo.NeedsUnprotect, c.shared ? FALSE : TRUE);
    EXPECT_EQ(Writes(bus), 0u);
    EXPECT_EQ(card.flash().serial()->status(), status);
    ++bus;
  }
}

// An image write on a part its configuration does not name finds the
// opcodes by trial; the image keeps the card's own MAC address and every
// word beyond it is as before. When no opcode set works the write answers
// the last try's status and writes no image word.
TEST_F(OnBoardTest, ImageWriteFindsThePartByTrial) {
  AddCard(kT113, 3, OnBoard(false, 0x5500, 0x1200));
  AddCard(kT113, 4, OnBoard(false, 0x5500, 0x1200));
  StartDriverless();
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "a commit erases" : "commits never finish");
    const UINT32 bus = commits ? 3 : 4;
    hwxsim::TaviModel& card = model(bus - 3);
    const HWX_ADAPTER_HANDLE handle = OpenPort(bus, kNvmAndFlash, 0);
    ASSERT_NE(handle, nullptr);
    std::vector<uint16_t> before(hwxsim::TaviFlash::kShadowWords);
    for (uint32_t word = 0; word < before.size(); ++word)
      before[word] = card.flash().ShadowWord(word);
    UINT16 id = 0;
    ASSERT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
    ASSERT_EQ(id, 0xFDFD) << "the configuration does not name the part";
    card.flash().NeverCommit(!commits);
    std::vector<uint16_t> image = NvmImage(0x40).Set(0, std::vector<uint16_t>{1, 2, 3});
    const HWX_STATUS status = HwxWriteEepromImage(handle, image.data(), 0x40, FALSE, nullptr);
    if (!commits) {
      EXPECT_EQ(status, HWX_STATUS_FLASH_ID_UNKNOWN);
      EXPECT_NE(card.flash().ShadowWord(5), image[5]) << "no image word written";
      continue;
    }
    ASSERT_EQ(status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, 0x103C) >> 8 & 0xFF, 0x20u) << "the first opcode set erased";
    EXPECT_EQ(Info(handle).FlashId, 0xBF86);
    for (uint32_t word = 0; word < 3; ++word)
      EXPECT_EQ(card.flash().ShadowWord(word), before[word]);
    EXPECT_EQ(card.flash().ShadowWord(5), image[5]);
    // Word 0xF7 holds the manageability CRC that every image write updates.
    for (uint32_t word = 0x40; word < before.size(); ++word) {
      if (word == 0xF7) continue;
      ASSERT_EQ(card.flash().ShadowWord(word), before[word]) << word;
    }
  }
}

// T113's erase: refused on flash shared with the firmware, by the serial
// engine on a part identified by its ID.
TEST_F(OnBoardTest, EraseRefusesSharedFlash) {
  hwxsim::TaviConfig shared = OnBoard(true, 0xD700, 0x6000);
  hwxsim::TaviConfig named = OnBoard(false, 0x2000, 0xC700);
  named.flash->idOpcodes = {0x9F};
  named.flash->jedec = {0xC2, 0x20, 0x13};
  AddCard(kT113, 3, shared);
  AddCard(kT113, 4, named);
  StartDriverless();
  const HWX_ADAPTER_HANDLE refused = OpenPort(3, kNvmAndFlash, 0);
  const HWX_ADAPTER_HANDLE erased = OpenPort(4, kNvmAndFlash, 0);
  ASSERT_NE(refused, nullptr);
  ASSERT_NE(erased, nullptr);
  EXPECT_EQ(HwxEraseFlashImage(refused), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(Writes(3), 0u);
  ASSERT_EQ(HwxEraseFlashImage(erased), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model(1).flash().serial()->Byte(0), 0xFF);
}

// T113's erase of a protected part the register set names: FLA's erase
// start with the write field cleared, which the part runs with FLOP's
// device-erase opcode; 3 s later writes are disabled and the erase answers.
TEST_F(OnBoardTest, ProtectedPartErasesByTheRegisterSetIn3Seconds) {
  AddCard(kT113, 3, OnBoard(false, 0xD700, 0xC700));
  StartDriverless();
  const HWX_ADAPTER_HANDLE handle = OpenPort(3, kNvmAndFlash, 0);
  ASSERT_NE(handle, nullptr);
  UINT16 id = 0;
  ASSERT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
  ASSERT_EQ(id, 0x9D86) << "named by FLOP's device-erase opcode";
  machine_.log().Clear();
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_SUCCESS);
  const uint64_t elapsed = machine_.clock().Now() - start;
  EXPECT_GE(elapsed, 3000000000u);
  EXPECT_LT(elapsed, 3500000000u);
  const std::vector<hwxsim::Operation> erases = machine_.log().Select("flash-erase", "lan3");
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(erases[0].value, 0xC7u);
  EXPECT_EQ(model().flash().serial()->Byte(0), 0xFF);
  EXPECT_EQ(model().flash().serial()->Byte(0x7FFFF), 0xFF);
  EXPECT_EQ(Register(handle, 0x10) & 0x30, 0x10u) << "writes disabled";
}

}  // namespace
}  // namespace taviflashtest

namespace taviflashtest {
namespace {

// A T114's checksum update first puts right the words its on-board flash
// reads its opcodes and sector size from; words already right stay as they
// are.
TEST_F(OnBoardTest, T114ChecksumUpdateFixesItsFlashWords) {
  struct Case {
    const char* name;
    uint16_t word11, word12, word15;
  };
  const Case cases[] = {
      {"wrong", 0x0034, 0x0008, 0x1080},
      {"right", 0x2034, 0x0084, 0x1000},
  };
  UINT32 bus = 3;
  for (const Case& c : cases) {
    hwxsim::TaviConfig config;
    config.flash = SerialPart(0x80000, {0xBF, 0x25, 0x8D});
    config.nvm =
        NvmImage(0x50).Set(0x11, c.word11).Set(0x12, c.word12).Set(0x15, c.word15).Checksum();
    AddCard(kT114, bus++, std::move(config));
  }
  StartDriverless();
  bus = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenPort(bus++, kToolFlags, 0);
    ASSERT_NE(handle, nullptr);
    UINT32 words = 0;
    ASSERT_EQ(HwxGetEepromSize(handle, &words), HWX_STATUS_SUCCESS);
    ASSERT_EQ(adapter(handle).EepromInfo.Type, HWX_EEPROM_EMULATED);
    HWX_FLASH_INFORMATION info{};
    ASSERT_EQ(HwxGetFlashInfoStructure(handle, &info), HWX_STATUS_SUCCESS);
    ASSERT_EQ(info.FlashChipInfo.SmallSectorSize, 4096u);

    ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    UINT16 word11 = 0, word12 = 0, word15 = 0;
    ASSERT_EQ(HwxReadEeprom16(handle, 0x11, &word11), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxReadEeprom16(handle, 0x12, &word12), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxReadEeprom16(handle, 0x15, &word15), HWX_STATUS_SUCCESS);
    EXPECT_EQ(word11, (c.word11 & 0x00FF) | (info.FlashChipInfo.SmallSectorErase & 0xFF) << 8);
    EXPECT_EQ(word12, (c.word12 & ~0x000C) | 0x0004 | 0x0080);
    EXPECT_EQ(word15, c.word15 & ~0x0080);
    EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  }
}

}  // namespace
}  // namespace taviflashtest
