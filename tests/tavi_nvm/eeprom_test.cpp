// Word access, detection and the size word of 1G ports.
#include <gtest/gtest.h>

#include <string>

#include "hwx/hwxcodes.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_eeprom.h"
#include "tavinvmtest.h"

namespace tavinvmtest {
namespace {

hwxsim::TaviEeprom Spi(uint32_t words, unsigned addressBits = 16) {
  return {.kind = hwxsim::TaviEepromKind::kSpi, .words = words, .addressBits = addressBits};
}
hwxsim::TaviEeprom Microwire(uint32_t words) {
  return {.kind = hwxsim::TaviEepromKind::kMicrowire, .words = words};
}

std::vector<uint16_t> BadChecksumImage() { return NvmImage().Checksum(0, false); }

class EepromTest : public TaviNvmTest {
 protected:
  std::vector<bool> TakeTheRoad(UINT32 flags);
};

// Parts whose detection reads alone, and parts whose detection has to try
// settings: the size each has.
struct RoadCase {
  std::string name;
  UINT16 device;
  hwxsim::TaviEeprom eeprom;
  std::vector<uint16_t> image;
  bool hidePresent;
  UINT32 size;
  bool writesNothing;
};

std::vector<RoadCase> RoadCases() {
  std::vector<uint16_t> lastMarked = BadChecksumImage();
  lastMarked.resize(4096, 0xFFFF);
  lastMarked.back() = 0xA5A5;
  return {
      {"valid SPI part", kT111, Spi(4096), NvmImage().Checksum(), false, 4096, true},
      {"bad checksum", kT111, Spi(4096), BadChecksumImage(), false, 4096, false},
      {"EECD bit 8 clear", kT111, Spi(4096), NvmImage().Checksum(), true, 4096, false},
      {"last word 0xA5A5", kT111, Spi(4096), lastMarked, false, 4096, false},
      {"Microwire 64", kT102, Microwire(64), BadChecksumImage(), false, 64, false},
      {"Microwire 256", kT102, Microwire(256), BadChecksumImage(), false, 256, false},
      {"SPI 8-bit", kT102, Spi(256, 8), BadChecksumImage(), false, 256, false},
      {"SPI 16-bit", kT102, Spi(1024), BadChecksumImage(), false, 1024, false},
      {"server part", kT123, Spi(2048), BadChecksumImage(), false, 2048, false},
      {"client part, 8-bit", kT113, Spi(256, 8), BadChecksumImage(), false, 256, false},
  };
}

// Opens every case's card with the flags, asks its size and reads its first
// words: each card ends with every word as it was. Answers whether each
// card's EEPROM took no write at all.
std::vector<bool> EepromTest::TakeTheRoad(UINT32 flags) {
  const std::vector<RoadCase> cases = RoadCases();
  std::vector<std::vector<uint16_t>> before;
  UINT32 bus = 3;
  for (const RoadCase& c : cases) {
    hwxsim::TaviModel& model = AddCard(c.device, bus++, {.eeprom = c.eeprom, .nvm = c.image});
    model.HideEeprom(c.hidePresent);
    before.push_back(Words(model));
  }
  Start();
  std::vector<bool> untouched;
  bus = 3;
  for (size_t i = 0; i < cases.size(); ++i, ++bus) {
    const RoadCase& c = cases[i];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = Open(bus, flags);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, c.size);
    for (UINT32 word = 0; word < 8; ++word) {
      UINT16 value = 0;
      EXPECT_EQ(HwxReadEeprom16(handle, word, &value), HWX_STATUS_SUCCESS);
      EXPECT_EQ(value, c.image[word]);
    }
    hwxsim::TaviModel& model =
        machine_.FindCard("lan" + std::to_string(bus))->model<hwxsim::TaviModel>();
    EXPECT_EQ(Words(model), before[i]);
    untouched.push_back(EepromWrites(bus).empty());
  }
  return untouched;
}

// The update tool's road (open with NVM access, ask the size, read words)
// leaves every word of the part as it was, whatever detection has to do.
TEST_F(EepromTest, EnumerationRoadLeavesEveryWordAsItWas) {
  const std::vector<bool> untouched = TakeTheRoad(kToolFlags);
  const std::vector<RoadCase> cases = RoadCases();
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(untouched[i] || !cases[i].writesNothing) << cases[i].name;
}

// Detecting by reading finds the same kinds and sizes and writes no word,
// not even for a trial.
TEST_F(EepromTest, DetectingByReadingFindsTheSameSizesWithoutAWrite) {
  const std::vector<bool> untouched =
      TakeTheRoad(kToolFlags | HWX_INIT_FLAG_DETECT_BY_READING);
  const std::vector<RoadCase> cases = RoadCases();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(untouched[i]) << cases[i].name;
}

// First words that all hold one value tell no size apart by reading: no
// size is reported, and nothing is written.
TEST_F(EepromTest, ABlankPartHasNoSizeByReading) {
  hwxsim::TaviModel& model = Build(kT111, {.eeprom = Spi(4096)});
  model.HideEeprom(true);
  UINT32 size = 1;
  EXPECT_EQ(HwxGetEepromSize(Open(3, kToolFlags | HWX_INIT_FLAG_DETECT_BY_READING), &size),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(EepromWrites().empty());
}

// A part whose writes never take has no setting that works: no size is
// reported, nothing is probed, and the next query tries again.
TEST_F(EepromTest, PartWhoseWritesNeverTakeReportsNoSize) {
  hwxsim::TaviModel& model = Build(kT111, {.eeprom = Spi(4096), .nvm = BadChecksumImage()});
  model.spiEeprom()->SetWriteProtected(true);
  const std::vector<uint16_t> before = Words(model);
  HWX_ADAPTER_HANDLE handle = Open();
  UINT32 size = 1;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Adapter(handle).EepromInfo.Detected);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(Words(model), before);

  // Once the part takes writes the next query detects it.
  model.spiEeprom()->SetWriteProtected(false);
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(Words(model), before);
}

TEST_F(EepromTest, TrialMarksALastWordHoldingTheMarkerWithAnother) {
  std::vector<uint16_t> image = BadChecksumImage();
  image.resize(256, 0xFFFF);
  image.back() = 0xA5A5;
  Build(kT111, {.eeprom = Spi(256, 8), .nvm = image});
  UINT32 size = 0;
  EXPECT_EQ(HwxGetEepromSize(Open(), &size), HWX_STATUS_SUCCESS);
  const auto writes = EepromWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), std::make_pair(255u, UINT16{0xA5A4}));
  EXPECT_EQ(writes.back(), std::make_pair(255u, UINT16{0xA5A5}));
}

TEST_F(EepromTest, WithoutNvmAccessTheSizeIsZeroAndNoWordIsReached) {
  Build(kT111, {.eeprom = Spi(4096), .nvm = NvmImage().Checksum()});
  HWX_ADAPTER_HANDLE handle = Open(3, HWX_TAVI_INIT_FLAG_FLASH);
  UINT32 size = 1;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0, 1), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_TRUE(EepromWrites().empty());
}

TEST_F(EepromTest, WordAccessKeepsInsideTheNvm) {
  hwxsim::TaviModel& model = Build(kT111, {.eeprom = Spi(1024), .nvm = NvmImage().Checksum()});
  HWX_ADAPTER_HANDLE handle = Open();
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 1023, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadEeprom16(handle, 1024, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxReadEeprom16(handle, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteEeprom16(handle, 1024, 1), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);

  // A buffer running past the end stops there; one starting past it is
  // refused.
  std::vector<UINT16> buffer(4, 0x1111);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 1022, 4, buffer.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(buffer, (std::vector<UINT16>{0xFFFF, 0xFFFF, 0x1111, 0x1111}));
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 1024, 1, buffer.data()), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 2, 2, buffer.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(buffer[0], 0x0202);
  EXPECT_EQ(buffer[1], 0x0303);

  EXPECT_EQ(HwxWriteEeprom16(handle, 5, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model.spiEeprom()->Word(5), 0x1234);
  EXPECT_EQ(EepromWrites(), (std::vector<std::pair<uint32_t, uint16_t>>{{5, 0x1234}}));

  // The checksum the words need, and the EERD path.
  UINT16 checksum = 0;
  EXPECT_EQ(HwxCalculateEepromChecksum(handle, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(checksum, NvmImage().Checksum()[0x3F] - (0x1234 - 0x0505));
  EXPECT_EQ(_HwxTaviEerdReadEeprom16(handle, 3, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x0303);
  EXPECT_EQ(_HwxTaviEerdReadEeprom16(handle, 1024, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  model.FailReadsAt(7);
  EXPECT_EQ(_HwxTaviEerdReadEeprom16(handle, 7, &word), HWX_STATUS_TIMEOUT);
}

// Word 0x12 names the size on a T111 without bit 4; a server part needs bit
// 4 and otherwise probes.
TEST_F(EepromTest, SizeWordOrProbeGivesTheSize) {
  struct Case {
    UINT16 device;
    UINT32 part;
    UINT32 named;  // the size word 0x12 names
    bool bit4;
    UINT32 size;
  };
  const Case cases[] = {
      {kT111, 2048, 512, false, 512},
      {kT123, 2048, 512, false, 2048},
      {kT123, 2048, 512, true, 512},
      // The probe's largest size is kept; a larger named size is cut to it.
      {kT123, 32768, 512, false, 32768},
      {kT123, 32768, 1u << 21, true, 32768},
  };
  UINT32 bus = 3;
  for (const Case& c : cases) {
    const std::vector<uint16_t> image = NvmImage().SizeWord(c.named, c.bit4).Checksum();
    AddCard(c.device, bus++, {.eeprom = Spi(c.part), .nvm = image});
  }
  EXPECT_EQ(NvmImage().SizeWord(512, false)[0x12], 0x4C01);  // 01b, field 3, bits 3:0 = 1
  Start();
  bus = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(bus);
    HWX_ADAPTER_HANDLE handle = Open(bus++);
    EXPECT_EQ(HwxManuallyDetectEeprom(handle), HWX_STATUS_SUCCESS);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, c.size);
    EXPECT_TRUE(Adapter(handle).EepromInfo.ManuallyDetected);
  }
}

TEST_F(EepromTest, SizeWordCarriesTheDetectedSize) {
  const std::vector<uint16_t> image = NvmImage().Set(0x12, 0xC000).Checksum();
  AddCard(kT111, 3, {.eeprom = Spi(256, 8), .nvm = image});
  AddCard(kT113, 4, {.eeprom = Spi(1024), .nvm = image});
  Start();

  HWX_ADAPTER_HANDLE t111 = Open(3);
  UINT16 sizeWord = 0;
  EXPECT_EQ(HwxCalculateEepromSizeWord(t111, &sizeWord), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sizeWord, 0xC800);                                   // (8 - 6) << 10 over the kept bits
  EXPECT_EQ(HwxVerifyEepromSizeWord(t111), HWX_STATUS_SUCCESS);  // EECD asks no check
  BOOLEAN updated = FALSE;
  std::vector<UINT16> inImage = image;
  EXPECT_EQ(HwxUpdateEepromSizeWord(t111, inImage.data(), 0x40, &updated), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(updated);
  EXPECT_EQ(inImage[0x12], 0xC800);
  EXPECT_TRUE(EepromWrites(3).size() % 2 == 0);  // only trials, each put back
  EXPECT_EQ(machine_.FindCard("lan3")->model<hwxsim::TaviModel>().spiEeprom()->Word(0x12), 0xC000);

  // A client part keeps its size in word 0x0F: from the device when the
  // image stops before it, else from the image.
  HWX_ADAPTER_HANDLE t113 = Open(4);
  std::vector<UINT16> client(16, 0);
  client[0x0F] = 0x0A00;
  EXPECT_EQ(_HwxTaviCalculateEepromSizeWord(t113, &sizeWord, client.data(), 15),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(sizeWord, (0x0F0F & 0xF0FF) | (4 << 8));
  EXPECT_EQ(_HwxTaviCalculateEepromSizeWord(t113, &sizeWord, client.data(), 16),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(sizeWord, 0x0400);
}

// EECD bit 13 asks for the size-word check: on the T108 it is the SPI bit,
// on the T111 a bit of the size field (parts of 1,024 to 8,192 words).
TEST_F(EepromTest, SizeWordCheckRunsWhenEecdBit13IsSet) {
  struct Case {
    std::string name;
    UINT16 device;
    hwxsim::TaviEeprom eeprom;
    UINT16 word12;
    HWX_STATUS status;
  };
  const Case cases[] = {
      {"T111 1,024 words, wrong", kT111, Spi(1024), 0x0000, HWX_STATUS_EEPROM_SIZE_INCORRECT},
      {"T111 1,024 words, right", kT111, Spi(1024), 0x1000, HWX_STATUS_SUCCESS},
      {"T111 512 words: no check", kT111, Spi(512), 0x0000, HWX_STATUS_SUCCESS},
      // Below the T111 the field is one less and bit 9 tells 16-bit addresses.
      {"T108 SPI, wrong", kT108, Spi(256, 8), 0x0200, HWX_STATUS_EEPROM_SIZE_INCORRECT},
      {"T108 SPI, right", kT108, Spi(256, 8), 0x0400, HWX_STATUS_SUCCESS},
      {"T108 Microwire: no check", kT108, Microwire(256), 0x0000, HWX_STATUS_SUCCESS},
  };
  UINT32 bus = 3;
  for (const Case& c : cases) {
    const std::vector<uint16_t> image = NvmImage().Set(0x12, c.word12).Checksum();
    AddCard(c.device, bus++, {.eeprom = c.eeprom, .nvm = image});
  }
  Start();
  bus = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HwxVerifyEepromSizeWord(Open(bus++)), c.status);
  }
}

// Bits 16:15 are the width EERD reads with: detection leaves them at the
// part's width whatever it tried on the way (the client parts try 16 bits
// first) or found there, and a reset keeps it; words then land where they
// should.
TEST_F(EepromTest, EecdWidthFollowsTheDetectedWidth) {
  constexpr UINT32 kWidthField = 3u << 15;
  constexpr UINT32 kWidth8 = 1u << 15;
  constexpr UINT32 kWidth16 = 2u << 15;
  struct Case {
    std::string name;
    UINT16 device;
    hwxsim::TaviEeprom eeprom;
    UINT32 stale;  // a field written before the detection (0: none)
    bool clearedByReset;  // the server generations' field reads 00b after a reset
  };
  const Case cases[] = {
      {"T113 8-bit", kT113, Spi(256, 8), 0, false},
      {"T121 8-bit, a stale 16-bit field", kT121, Spi(256, 8), kWidth16, true},
      {"T130 16-bit", kT130, Spi(1024), 0, false},
  };
  UINT32 bus = 3;
  for (const Case& c : cases)
    AddCard(c.device, bus++, {.eeprom = c.eeprom, .nvm = NvmImage().Checksum()});
  Start();
  bus = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UINT32 width = c.eeprom.addressBits == 8 ? kWidth8 : kWidth16;
    HWX_ADAPTER_HANDLE handle = Open(bus);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
    if (c.stale != 0)
      SetRegister(handle, GORV_EECD, (Register(handle, GORV_EECD) & ~kWidthField) | c.stale);
    EXPECT_EQ(HwxManuallyDetectEeprom(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, c.eeprom.words);
    EXPECT_EQ(Adapter(handle).EepromInfo.AddressBits, c.eeprom.addressBits);
    EXPECT_EQ(Register(handle, GORV_EECD) & kWidthField, width);

    EXPECT_EQ(HwxWriteEeprom16(handle, 5, 0x1234), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, GORV_EECD) & kWidthField, c.clearedByReset ? 0 : width);
    UINT16 word = 0;
    EXPECT_EQ(HwxReadEeprom16(handle, 5, &word), HWX_STATUS_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    const std::vector<uint16_t> words =
        Words(machine_.FindCard("lan" + std::to_string(bus++))->model<hwxsim::TaviModel>());
    std::vector<uint16_t> expected = NvmImage().Checksum();
    expected.resize(c.eeprom.words, 0xFFFF);
    expected[5] = 0x1234;
    EXPECT_EQ(words, expected);
  }
}

// A stale bit-banging error keeps the lines from every port until EECD bit
// 18 is written: the t125's shared code never writes it, the word access
// does before reads and writes alike.
TEST_F(EepromTest, BitBangErrorIsClearedBeforeWordAccess) {
  hwxsim::TaviModel& model = Build(kT125, {.eeprom = Spi(1024), .nvm = NvmImage().Checksum()});
  HWX_ADAPTER_HANDLE handle = Open();
  UINT32 size = 0;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  model.LatchBitBangError();
  EXPECT_EQ(HwxWriteEeprom16(handle, 5, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model.spiEeprom()->Word(5), 0x1234);
  model.LatchBitBangError();
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 5, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(Register(handle, GORV_EECD) & (1u << 17), 0u);
}

TEST_F(EepromTest, SizeWordIsReadOnlyOnlyOnALockedT111) {
  AddCard(kT111, 3, {.eeprom = Spi(1024), .nvm = NvmImage().Checksum()});
  AddCard(kT111, 4, {.eeprom = Spi(1024), .nvm = NvmImage().Checksum()}).HideEeprom(true);
  AddCard(kT123, 5, {.eeprom = Spi(1024), .nvm = NvmImage().Checksum()});
  Start();
  EXPECT_TRUE(HwxIsEepromSizeWordReadOnly(Open(3)));
  EXPECT_FALSE(HwxIsEepromSizeWordReadOnly(Open(4)));
  EXPECT_FALSE(HwxIsEepromSizeWordReadOnly(Open(5)));
}

}  // namespace
}  // namespace tavinvmtest
