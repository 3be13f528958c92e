// The first 10G family's EEPROM and flash on a simulated T301: words through
// the Microwire lines, the checksum, the cached image and its signature, the
// image write, and the flash mapped as far as the EEPROM declares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cardtest.h"
#include "module2/olsk_i.h"
#include "module2/sedn_ee.h"
#include "t301test.h"

namespace olsk_eeprom {

using ::testing::ElementsAre;

constexpr uint8_t kMac[6] = {0x02, 0x1F, 0x3A, 0x11, 0x22, 0x33};

// A valid image with word 15 declaring the flash size (bits 9-10).
std::vector<uint16_t> Image(uint16_t word15 = 0) {
  std::vector<uint16_t> words = hwxsim::T301EepromImage(HWX_T301_TXN17201_DEVICE_ID, kMac);
  words[15] = word15;
  words[63] = 0;
  words[63] = static_cast<uint16_t>(0xBABA - std::accumulate(words.begin(), words.end(), 0));
  return words;
}

uint16_t Sum(std::span<const uint16_t> words) {
  return static_cast<uint16_t>(std::accumulate(words.begin(), words.end(), 0));
}

class EepromTest : public t301test::T301Test {
 protected:
  HWX_ADAPTER_HANDLE OpenWith(std::vector<uint16_t> words, uint32_t flashBytes = 0x20000) {
    Build({.eeprom = std::move(words), .flashBytes = flashBytes});
    MuteRegisterAccesses();
    return Open();
  }
  // One card per image (and flash size), opened in turn.
  std::vector<HWX_ADAPTER_HANDLE> OpenEach(const std::vector<hwxsim::T301Config>& configs) {
    for (size_t i = 0; i < configs.size(); ++i) Add(configs[i], static_cast<UINT8>(8 + i));
    Start();
    MuteRegisterAccesses();
    std::vector<HWX_ADAPTER_HANDLE> handles;
    for (size_t i = 0; i < configs.size(); ++i)
      handles.push_back(Open(platformtest::kToolFlags, static_cast<UINT8>(8 + i)));
    return handles;
  }
};

TEST_F(EepromTest, WordsReadAndWriteThroughTheLines) {
  HWX_ADAPTER_HANDLE handle = OpenWith(Image());
  ASSERT_NE(handle, nullptr);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 64u);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 13, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, HWX_T301_TXN17201_DEVICE_ID);
  machine_.log().Clear();
  EXPECT_EQ(HwxWriteEeprom16(handle, 40, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_THAT(ProgrammedWords(), ElementsAre(40u));
  EXPECT_EQ(model().eeprom().Word(40), 0x1234);
  EXPECT_FALSE(model().eeprom().writeEnabled());
  EXPECT_EQ(HwxReadEeprom16(handle, 40, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x1234);

  // Word 64 is refused before the device is touched.
  const uint64_t accesses = model().accesses();
  EXPECT_EQ(HwxReadEeprom16(handle, 64, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEeprom16(handle, 64, 0), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(model().accesses(), accesses);
  EXPECT_EQ(HwxReadEeprom16(handle, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(EepromTest, TheChecksumMakesTheWordsSumTo0xBABA) {
  std::vector<uint16_t> words = Image();
  words[20] = 0x5555;  // the checksum is now wrong
  HWX_ADAPTER_HANDLE handle = OpenWith(words);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(sedn_validate_eeprom_checksum(Hw(handle)));
  UINT16 checksum = 0;
  EXPECT_EQ(HwxCalculateEepromChecksum(handle, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().eeprom().Word(63), checksum);
  EXPECT_EQ(Sum(model().eeprom().words()), 0xBABA);
  EXPECT_TRUE(sedn_validate_eeprom_checksum(Hw(handle)));
}

// A right sum without the signature: no getter answers, and the MAC address
// output stays as it was; a wrong sum alike.
TEST_F(EepromTest, AnImageWithoutSignatureOrSumGivesNothing) {
  std::vector<uint16_t> unsigned_ = Image();
  unsigned_[10] = 0x8000;
  unsigned_[63] = 0;
  unsigned_[63] = static_cast<uint16_t>(0xBABA - Sum(unsigned_));
  std::vector<uint16_t> unsummed = Image();
  unsummed[63] ^= 1;
  for (HWX_ADAPTER_HANDLE handle : OpenEach({{.eeprom = unsigned_}, {.eeprom = unsummed}})) {
    ASSERT_NE(handle, nullptr);
    sedn_hw* hw = Hw(handle);
    EXPECT_EQ(sedn_get_ee_device_id(hw), 0);
    EXPECT_EQ(sedn_get_ee_vendor_id(hw), 0);
    EXPECT_EQ(sedn_get_ee_init_ctrl_reg_1(hw), 0);
    EXPECT_EQ(sedn_get_eeprom_word(hw, 0), 0);
    UINT8 mac[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(HwxReadAdapterMacAddress(handle, mac), HWX_STATUS_SUCCESS);
    EXPECT_THAT(mac, ElementsAre(9, 9, 9, 9, 9, 9));
  }
}

TEST_F(EepromTest, GettersReadTheCacheAndAnyWriteMakesTheNextOneReadTheDevice) {
  HWX_ADAPTER_HANDLE handle = OpenWith(Image(0x0600));
  ASSERT_NE(handle, nullptr);
  sedn_hw* hw = Hw(handle);
  UINT8 mac[6] = {};
  EXPECT_EQ(HwxReadAdapterMacAddress(handle, mac), HWX_STATUS_SUCCESS);
  EXPECT_THAT(mac, ElementsAre(0x02, 0x1F, 0x3A, 0x11, 0x22, 0x33));
  EXPECT_EQ(sedn_get_ee_vendor_id(hw), HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(sedn_get_ee_init_ctrl_reg_2(hw), 0x0600);

  // The part changes behind the cache: the getters still answer the cache.
  std::vector<uint16_t> changed = Image(0x0200);
  model().eeprom().Load(changed);
  EXPECT_EQ(sedn_get_ee_init_ctrl_reg_2(hw), 0x0600);
  // A write of any word, and the next getter reads all 64 words again.
  EXPECT_EQ(HwxWriteEeprom16(handle, 20, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sedn_get_ee_init_ctrl_reg_2(hw), 0x0200);
  EXPECT_EQ(sedn_get_ee_pba_number(hw), 0u);
  EXPECT_EQ(sedn_get_eeprom_word(hw, 64), 0);
}

TEST_F(EepromTest, AnImageWriteKeepsTheMacWordsAndWritesOnlyWhatDiffers) {
  const std::vector<uint16_t> current = Image();
  HWX_ADAPTER_HANDLE handle = OpenWith(current);
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = current;
  image[0] = 0xAAAA;
  image[5] = 0x0505;
  image[30] = 0x3030;
  machine_.log().Clear();
  std::vector<uint16_t> given = current;
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 64, FALSE, given.data()), HWX_STATUS_SUCCESS);
  EXPECT_THAT(ProgrammedWords(), ElementsAre(5u, 30u, 63u));
  EXPECT_EQ(model().eeprom().Word(0), current[0]);
  EXPECT_EQ(model().eeprom().Word(30), 0x3030);
  EXPECT_EQ(Sum(model().eeprom().words()), 0xBABA);

  // Without current contents every word from 3 is written; with the MAC
  // words from 0; never beyond the EEPROM.
  machine_.log().Clear();
  std::vector<uint16_t> longer(100, 0x0101);
  EXPECT_EQ(HwxWriteEepromImage(handle, longer.data(), 100, TRUE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ProgrammedWords().size(), 65u);
  EXPECT_EQ(model().eeprom().Word(0), 0x0101);
  EXPECT_EQ(HwxOlskWriteEepromImage(handle, nullptr, 64, TRUE, nullptr),
            HWX_STATUS_EEPROM_IMAGE_BAD);
}

// The chip's size against the size word 15 declares (bits 9-10), which only
// a right checksum makes count; else 64 KB.
TEST_F(EepromTest, TheFlashIsMappedAsFarAsTheEepromDeclares) {
  struct Case {
    uint32_t chip;
    uint16_t word15;
    bool rightSum;
    uint32_t usable;
  };
  const std::vector<Case> cases = {
      {0x20000, 0x0600, true, 0x20000}, {0x20000, 0x0600, false, 0x10000},
      {0x80000, 0x0400, true, 0x40000}, {0x80000, 0x0000, true, 0x10000},
      {0x10000, 0x0200, true, 0x10000},
  };
  std::vector<hwxsim::T301Config> configs;
  for (const Case& test : cases) {
    std::vector<uint16_t> words = Image(test.word15);
    if (!test.rightSum) words[63] ^= 0x100;
    configs.push_back({.eeprom = words, .flashBytes = test.chip});
  }
  const std::vector<HWX_ADAPTER_HANDLE> handles = OpenEach(configs);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& test = cases[i];
    HWX_ADAPTER_HANDLE handle = handles[i];
    ASSERT_NE(handle, nullptr);
    const HWX_FLASH_INFORMATION& info = handle->FlashInfo;
    SCOPED_TRACE(test.chip + test.word15);
    EXPECT_EQ(info.ActualFlashSize, test.chip);
    EXPECT_EQ(info.UsableFlashSize, test.usable);
    EXPECT_NE(info.FlashId, 0xFFFF);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, test.usable);
  }
}

TEST_F(EepromTest, TheFlashTakesAnImageOnlyWhileItsWritesAreEnabled) {
  HWX_ADAPTER_HANDLE handle = OpenWith(Image(0x0200));
  ASSERT_NE(handle, nullptr);
  model().flash().SetWriteEnabled(true);
  EXPECT_EQ(HwxWriteFlash8(handle, 0x100, 0x00), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().flash().Byte(0x100), 0xFF);  // a plain write is no command
  EXPECT_EQ(_HwxOlskEnableFlashWrites(handle), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(model().flash().writeEnabled());
  EXPECT_EQ(_HwxOlskDisableFlashWrites(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(model().flash().writeEnabled());

  std::vector<UINT8> image(256);
  std::iota(image.begin(), image.end(), 0);
  EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), static_cast<UINT32>(image.size()), nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().flash().Byte(0x7F), 0x7F);
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadFlash8(handle, 0x80, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x80);
  EXPECT_FALSE(model().flash().writeEnabled());
}

// A write cycle that never ends is a time-out, for the word and for the
// checksum after it, which is then not written.
TEST_F(EepromTest, AWriteCycleThatNeverEndsIsATimeOut) {
  const std::vector<uint16_t> before = Image();
  HWX_ADAPTER_HANDLE handle = OpenWith(before);
  ASSERT_NE(handle, nullptr);
  model().eeprom().HangAfterCycles(0);
  EXPECT_EQ(HwxWriteEeprom16(handle, 40, 0x1234), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(model().eeprom().Word(40), before[40]);
  EXPECT_EQ(model().eeprom().Word(63), before[63]);
}

// The card leaves the bus in the middle of an image write: the write fails
// at once, the checksum is not made over the half-written image, and once
// the card is back the same write repairs it.
TEST_F(EepromTest, ACardThatVanishesInAnImageWriteFailsItAndASecondWriteRepairs) {
  const std::vector<uint16_t> before = Image();
  HWX_ADAPTER_HANDLE handle = OpenWith(before);
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = before;
  for (uint32_t word = 3; word < 40; ++word) image[word] = static_cast<uint16_t>(word * 0x0101);
  constexpr uint64_t kMillisecond = 1000000;
  machine_.clock().ScheduleAfter(40 * kMillisecond, [this] { model().SetVanished(0, true); });
  const uint64_t start = machine_.clock().Now();
  EXPECT_NE(HwxWriteEepromImage(handle, image.data(), 64, FALSE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_LT(machine_.clock().Now() - start, 60 * kMillisecond) << "the write stops at once";
  const std::span<const uint16_t> words = model().eeprom().words();
  EXPECT_NE(words[3], before[3]) << "words before the card left were written";
  for (uint32_t word = 0; word < 64; ++word)
    if (word < 3 || word >= 40) {
      EXPECT_EQ(words[word], before[word]) << word;
    }

  model().SetVanished(0, false);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 64, FALSE, nullptr), HWX_STATUS_SUCCESS);
  for (uint32_t word = 3; word < 40; ++word) EXPECT_EQ(words[word], image[word]) << word;
  EXPECT_EQ(Sum(words), 0xBABA);
}

// The NVM faults of a T301 machine file: the EEPROM image write answers the
// fault and changes no word it was not to change (the MAC words and the
// checksum among them), a flash image write fails; with the fault let go the
// same write repairs the part.
class NvmFaultTest : public cardtest::MachineFileTest {
 protected:
  hwxsim::T301Model& Load(const std::string& fault) {
    cardtest::MachineFileTest::Load(R"({"cards": [{"name": "opt0", "model": "t301",
        "location": "0000:08:00", "faults": [)" + fault + "]}]}",
                                    "t301.json");
    return loaded().FindCard("opt0")->model<hwxsim::T301Model>();
  }
};

TEST_F(NvmFaultTest, AnEepromOrFlashThatDoesNotTakeAWriteFailsItAndASecondWriteRepairs) {
  ExpectEachOlderNvmFaultThenRepair([&](const std::string& fault) {
    hwxsim::T301Model& t301 = Load(fault);
    return std::tuple(OpenAt(t301test::Location()), &t301.eeprom(), &t301.flash());
  });
}

}  // namespace olsk_eeprom
