// The 10/100 family's Microwire EEPROM on the simulated controller: size
// detection by the dummy zero, word access within the size, the 0xBABA
// checksum, image writes that keep the MAC words and skip unchanged words,
// the MAC address, the ASF1 CRC of the later chipset generations, and an
// adapter opened without NVM access, whose EEPROM operations refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "hwxsim/oplog.h"
#include "cardtest.h"
#include "module1/pelo_eeprom.h"
#include "pelotest.h"

namespace pelo_eeprom_test {

using hwxsim::FastEthernetConfig;

constexpr UINT32 kNvmFlags = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;

class PeloEeprom : public pelotest::PeloTest {
 protected:
  std::vector<hwxsim::Operation> Written(UINT32 card = 0) {
    return machine_.log().Select("eeprom-write", "lan" + std::to_string(card));
  }
  UINT16 Sum(UINT32 card = 0) {
    const auto words = model(card).eeprom().words();
    return std::accumulate(words.begin(), words.end(), UINT16{0},
                           [](UINT16 sum, UINT16 word) { return static_cast<UINT16>(sum + word); });
  }
};

TEST_F(PeloEeprom, TheSizeIsFoundByTheDummyZeroAndBoundsTheWords) {
  struct Case {
    const char* name;
    UINT32 words;
    bool dataOutHigh;
    UINT32 detected;
  };
  const std::vector<Case> cases = {
      {"64 words", 64, false, 64},
      {"256 words", 256, false, 256},
      {"data out never low", 64, true, 256},
  };
  std::vector<FastEthernetConfig> configs;
  for (const Case& test : cases) {
    std::vector<UINT16> image(test.words);
    image.back() = 0xA55A;
    configs.push_back({.eepromWords = test.words, .eepromImage = image});
  }
  Build(configs);
  for (UINT32 card = 0; card < cases.size(); ++card) {
    SCOPED_TRACE(cases[card].name);
    model(card).SetEepromDataOutHigh(cases[card].dataOutHigh);
    HWX_ADAPTER_HANDLE handle = Open(card, kNvmFlags);
    ASSERT_NE(handle, nullptr);
    UINT32 size = 0;
    ASSERT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, cases[card].detected);
    UINT16 word = 0;
    EXPECT_EQ(HwxReadEeprom16(handle, size, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(HwxWriteEeprom16(handle, size, 0), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    if (cases[card].dataOutHigh) continue;
    // The last word is reached: the address is as wide as the part's.
    ASSERT_EQ(HwxReadEeprom16(handle, size - 1, &word), HWX_STATUS_SUCCESS);
    EXPECT_EQ(word, 0xA55A);
  }
  EXPECT_TRUE(Written(0).empty());
}

TEST_F(PeloEeprom, AWordWriteLandsAndTheChecksumMakesTheSum) {
  Build(FastEthernetConfig{.eepromImage = {0x1100, 0x3322, 0x5544, 0x0001}});
  HWX_ADAPTER_HANDLE handle = Open(0, kNvmFlags);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxWriteEeprom16(handle, 10, 0xBEEF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().eeprom().Word(10), 0xBEEF);
  EXPECT_FALSE(model().eeprom().writeEnabled()) << "writes disabled again";
  UINT16 checksum = 0;
  ASSERT_EQ(HwxCalculateEepromChecksum(handle, &checksum), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().eeprom().Word(63), checksum);
  EXPECT_EQ(Sum(), 0xBABA);

  UINT8 mac[6] = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle, mac), HWX_STATUS_SUCCESS);
  EXPECT_THAT(mac, testing::ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0x55));
  EXPECT_EQ(_HwxPeloReadAdapterMacAddress(handle, nullptr), HWX_STATUS_INVALID_PARAMETER);
  CHAR version[32] = {};
  EXPECT_EQ(_HwxPeloGetEepromVersion(handle, version), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(PeloEeprom, AnImageWriteKeepsTheMacWordsUnlessAskedAndSkipsUnchangedWords) {
  const std::vector<UINT16> current = {0x1100, 0x3322, 0x5544, 7, 8, 9};
  Build({FastEthernetConfig{.eepromImage = current}, FastEthernetConfig{.eepromImage = current}});
  std::vector<UINT16> image(64, 0);
  for (UINT32 word = 0; word < image.size(); ++word) image[word] = static_cast<UINT16>(word * 3);

  HWX_ADAPTER_HANDLE keep = Open(0, kNvmFlags);
  ASSERT_NE(keep, nullptr);
  ASSERT_EQ(HwxWriteEepromImage(keep, image.data(), 64, FALSE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model(0).eeprom().Word(0), 0x1100) << "MAC words kept";
  EXPECT_EQ(model(0).eeprom().Word(2), 0x5544);
  EXPECT_EQ(model(0).eeprom().Word(3), 9);
  EXPECT_EQ(Sum(0), 0xBABA);

  HWX_ADAPTER_HANDLE all = Open(1, kNvmFlags);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(HwxWriteEepromImage(all, image.data(), 64, TRUE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model(1).eeprom().Word(0), 0);
  EXPECT_EQ(model(1).eeprom().Word(2), 6);
  EXPECT_EQ(Sum(1), 0xBABA);

  // The same image over what the EEPROM now holds writes nothing but the
  // checksum word, which it rewrites unchanged.
  std::vector<UINT16> now(model(1).eeprom().words().begin(), model(1).eeprom().words().end());
  machine_.log().Clear();
  ASSERT_EQ(HwxWriteEepromImage(all, now.data(), 64, TRUE, now.data()), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> written = Written(1);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].address, 63u);
  EXPECT_EQ(written[0].value, now[63]);

  EXPECT_EQ(_HwxPeloWriteEepromImage(all, nullptr, 64, TRUE, nullptr), HWX_STATUS_EEPROM_IMAGE_BAD);
}

TEST_F(PeloEeprom, TheAsfCrcBelongsToLaterChipsetsOnly) {
  std::vector<UINT16> image(256, 0x0101);
  Build({FastEthernetConfig{.device = 0x0F50, .eepromWords = 256, .eepromImage = image},
         FastEthernetConfig{.device = 0x0F10, .eepromWords = 256, .eepromImage = image}});
  HWX_ADAPTER_HANDLE asf = Open(0, kNvmFlags);
  HWX_ADAPTER_HANDLE plain = Open(1, kNvmFlags);
  ASSERT_NE(asf, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(_HwxPeloGetAsfEepromSupport(asf, nullptr, 0), HWX_ASF1_SUPPORTED);
  EXPECT_EQ(_HwxPeloGetAsfEepromSupport(plain, nullptr, 0), HWX_ASF_NOT_SUPPORTED);

  EXPECT_EQ(HwxValidateManageabilityCrcs(asf, nullptr, 0), HWX_STATUS_ASF1_CRC_INVALID);
  ASSERT_EQ(HwxUpdateEepromChecksumAndCrc(asf), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateManageabilityCrcs(asf, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model(0).eeprom().Word(0xF7) & 0xFF, 0x01) << "the CRC's word keeps its low byte";
  EXPECT_EQ(Sum(0), 0xBABA);

  const size_t before = machine_.log().Select("mmio-read", "lan1").size();
  EXPECT_EQ(HwxValidateManageabilityCrcs(plain, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(machine_.log().Select("mmio-read", "lan1").size(), before) << "nothing read";

  // Manageability: word 13 valid (bit 15) and not disabled (bit 14).
  for (const auto& [word, enabled] : std::vector<std::pair<UINT16, BOOLEAN>>{
           {0x8000, TRUE}, {0xC000, FALSE}, {0x0000, FALSE}}) {
    ASSERT_EQ(HwxWriteEeprom16(plain, 13, word), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxPeloGetAsfEepromEnabled(plain), enabled) << std::hex << word;
  }
}

TEST_F(PeloEeprom, WithoutNvmAccessTheEepromOperationsRefuseAndTouchNothing) {
  Build(FastEthernetConfig{.eepromImage = {0x1100}});
  HWX_ADAPTER_HANDLE handle = Open(0, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(pelo(handle).EepromSize, 0);
  machine_.log().Clear();
  std::vector<UINT16> image(64, 0x1234);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0, 0), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxCalculateEepromChecksum(handle, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 64, TRUE, nullptr),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_TRUE(machine_.log().Select("mmio-write", "lan0").empty());
  EXPECT_EQ(model().eeprom().Word(0), 0x1100);
}

// A part that does not answer a read (data out never shows the dummy zero)
// gives no word, and a checksum update over such reads writes nothing.
TEST_F(PeloEeprom, AReadThePartDoesNotAnswerIsAFaultAndNoChecksumIsWritten) {
  std::vector<UINT16> image(64, 0x1234);
  Build(FastEthernetConfig{.eepromImage = image});
  HWX_ADAPTER_HANDLE handle = Open(0, kNvmFlags);
  ASSERT_NE(handle, nullptr);
  model().SetEepromDataOutHigh(true);
  UINT16 word = 0x5555;
  EXPECT_EQ(HwxReadEeprom16(handle, 5, &word), HWX_STATUS_EEPROM_READ_FAILED);
  EXPECT_EQ(word, 0x5555);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_EEPROM_READ_FAILED);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(model().eeprom().Word(63), 0x1234);
}

// The card leaves the bus in the middle of an image write: the write fails
// at once, the checksum is not made over the half-written image, and once
// the card is back the same write repairs it.
TEST_F(PeloEeprom, ACardThatVanishesInAnImageWriteFailsItAndASecondWriteRepairs) {
  std::vector<UINT16> before(64);
  for (UINT32 word = 0; word < before.size(); ++word) before[word] = static_cast<UINT16>(word);
  Build(FastEthernetConfig{.eepromImage = before});
  HWX_ADAPTER_HANDLE handle = Open(0, kNvmFlags);
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> image = before;
  for (UINT32 word = 3; word < 40; ++word) image[word] = static_cast<UINT16>(0x4000 | word);
  constexpr uint64_t kMillisecond = 1000000;
  machine_.clock().ScheduleAfter(20 * kMillisecond, [this] { model().SetVanished(0, true); });
  const uint64_t start = machine_.clock().Now();
  EXPECT_NE(HwxWriteEepromImage(handle, image.data(), 64, FALSE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_LT(machine_.clock().Now() - start, 40 * kMillisecond) << "the write stops at once";
  const auto words = model().eeprom().words();
  EXPECT_EQ(words[3], image[3]) << "words before the card left were written";
  for (UINT32 word = 0; word < 64; ++word)
    if (word < 3 || word >= 40) {
      EXPECT_EQ(words[word], before[word]) << word;
    }

  model().SetVanished(0, false);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 64, FALSE, nullptr), HWX_STATUS_SUCCESS);
  for (UINT32 word = 3; word < 40; ++word) EXPECT_EQ(words[word], image[word]) << word;
  EXPECT_EQ(Sum(), 0xBABA);
}

// The NVM faults of a 10/100 machine file: an EEPROM image write answers
// the fault and changes no word it was not to change (the MAC words and the
// checksum among them), a flash image write fails; with the fault let go the
// same write repairs.
class PeloNvmFaultTest : public cardtest::MachineFileTest {
 protected:
  static HWX_DEVICE_LOCATION LanLocation() {
    HWX_DEVICE_LOCATION location{};
    location.Pci.Bus = 2;
    return location;
  }
  hwxsim::FastEthernetModel& Load(const std::string& fault) {
    cardtest::MachineFileTest::Load(
        R"({"cards": [{"name": "lan0", "model": "fast-ethernet", "location": "0000:02:00",
            "settings": {"eeprom": {"words": 64, "image": [{"offset": 0,
                         "words": [4352, 13090, 21828, 7, 8, 9]}]},
                         "flash": {"size": 65536}},
            "faults": [)" + fault + "]}]}",
        "lan.json");
    return loaded().FindCard("lan0")->model<hwxsim::FastEthernetModel>();
  }
};

TEST_F(PeloNvmFaultTest, AnEepromOrFlashThatDoesNotTakeAWriteFailsItAndASecondWriteRepairs) {
  ExpectEachOlderNvmFaultThenRepair([&](const std::string& fault) {
    hwxsim::FastEthernetModel& lan = Load(fault);
    return std::tuple(OpenAt(LanLocation(), kNvmFlags), &lan.eeprom(), lan.flash());
  });
}

}  // namespace pelo_eeprom_test
