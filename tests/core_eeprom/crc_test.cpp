// The manageability CRCs and the ASF2 checksum on images and on the device:
// the values computed against a bit-by-bit CRC-8, where each is kept, the
// answers for absent and blank areas and small NVMs, and that a failed read
// stops a fix before it writes anything.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "eepromtest.h"
#include "hwxeeprom.h"

namespace eepromtest {
namespace {

// CRC-8, polynomial 0x07, bit by bit.
UINT8 Crc8(const std::vector<UINT8>& bytes) {
  UINT8 crc = 0;
  for (UINT8 byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<UINT8>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  }
  return crc;
}

// The bytes of words first .. first + count - 1, low byte first.
std::vector<UINT8> Bytes(const std::vector<UINT16>& words, UINT32 first, UINT32 count) {
  std::vector<UINT8> bytes;
  for (UINT32 i = first; i < first + count; ++i) {
    bytes.push_back(static_cast<UINT8>(words[i]));
    bytes.push_back(static_cast<UINT8>(words[i] >> 8));
  }
  return bytes;
}

UINT16 Swap(UINT16 word) { return static_cast<UINT16>(word << 8 | word >> 8); }

std::vector<UINT16> Patterned(UINT32 words) {
  std::vector<UINT16> image(words);
  for (UINT32 i = 0; i < words; ++i) image[i] = static_cast<UINT16>(i * 0x3B1 + 0x5A);
  return image;
}

// The areas of the tests: a firmware area at word 0x10 of 3 words; a
// sideband area at 0x100 of 2 words named by word 0x20; an ASF2 area at 0x180
// of 3 words named by word 0x30; an ASF2 table at 0x191, named by word 0xF8;
// the ASF1 area from byte 0x80 with its CRC in word 0xF7.
constexpr UINT16 kFwStart = 0x10;
constexpr UINT16 kSidebandPointer = 0x20;
constexpr UINT16 kSidebandArea = 0x100;
constexpr UINT16 kAsf2Pointer = 0x30;
constexpr UINT16 kAsf2Area = 0x180;
constexpr UINT16 kAsf2Table = 0x191;
constexpr UINT32 kAsf1CrcWord = 0xF7;
constexpr UINT32 kAsf1StartByte = 0x80;

void LayOutAreas(std::vector<UINT16>& nvm) {
  nvm[kFwStart] = 3;
  nvm[kSidebandPointer] = kSidebandArea;
  nvm[kSidebandArea] = 2;
  nvm[kAsf2Pointer] = kAsf2Area;
  nvm[kAsf2Area] = 0x0003;
  nvm[0xF8] = Swap(kAsf2Table);
}

TEST(CrcTableTest, IsTheTableOfPolynomialSeven) {
  const std::vector<UINT8> start(Global_CrcTable.begin(), Global_CrcTable.begin() + 8);
  EXPECT_EQ(start, (std::vector<UINT8>{0x00, 0x07, 0x0E, 0x09, 0x1C, 0x1B, 0x12, 0x15}));
  for (UINT32 byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(Global_CrcTable[byte], Crc8({static_cast<UINT8>(byte)})) << byte;
  }
  EXPECT_EQ(Crc8({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xF4);
}

class CrcTest : public EepromTest {};

TEST_F(CrcTest, ImageWordAccessStaysInsideTheImage) {
  std::vector<UINT16> image = {0x1111, 0x2222};
  UINT16 value = 0;
  EXPECT_EQ(_HwxReadEepromBuffer16(handle_, 1, image.data(), 2, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x2222);
  EXPECT_EQ(_HwxReadEepromBuffer16(handle_, 2, image.data(), 2, &value),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(_HwxReadEepromBuffer16(handle_, 1, image.data(), 2, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxWriteEepromBuffer16(handle_, 2, image.data(), 2, 0x3333),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(_HwxWriteEepromBuffer16(handle_, 0, image.data(), 2, 0x3333), HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[0], 0x3333);
}

TEST_F(CrcTest, FirmwareCrcCoversTheAreaWithItsLengthWordAndOwnsTheWholeCrcWord) {
  std::vector<UINT16> image = Patterned(64);
  image[kFwStart] = 3;
  const UINT8 expected = Crc8(Bytes(image, kFwStart, 3));
  UINT8 crc = 0;
  UINT16 crcWord = 0;
  EXPECT_EQ(_HwxCalculateEepromFwCrc(handle_, image.data(), 64, kFwStart, &crc, &crcWord),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(crc, expected);
  EXPECT_EQ(crcWord, kFwStart + 3);

  // The fix clears the low byte; the check then compares the whole word.
  image[kFwStart + 3] = 0x00AB;
  EXPECT_EQ(_HwxEvaluateEepromFwCrc(handle_, image.data(), 64, kFwStart, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[kFwStart + 3], expected << 8);
  EXPECT_EQ(_HwxEvaluateEepromFwCrc(handle_, image.data(), 64, kFwStart, FALSE),
            HWX_STATUS_SUCCESS);
  image[kFwStart + 3] |= 0x01;
  EXPECT_EQ(_HwxEvaluateEepromFwCrc(handle_, image.data(), 64, kFwStart, FALSE),
            HWX_STATUS_FIRMWARE_CRC_FAILED);
}

TEST_F(CrcTest, FirmwareCrcEdges) {
  std::vector<UINT16> image(64);
  // A length that ends the area at word 0 (16-bit arithmetic) leaves nothing
  // to check.
  image[kFwStart] = static_cast<UINT16>(0x10000 - kFwStart);
  EXPECT_EQ(_HwxEvaluateEepromFwCrc(handle_, image.data(), 64, kFwStart, FALSE),
            HWX_STATUS_SUCCESS);
  // A start beyond the NVM cannot be calculated.
  EXPECT_EQ(_HwxEvaluateEepromFwCrc(handle_, image.data(), 64, 65, FALSE),
            HWX_STATUS_MANAGEABILITY_CRC_FAILED);
  UINT8 crc = 0;
  EXPECT_EQ(_HwxCalculateEepromFwCrc(handle_, image.data(), 64, kFwStart, &crc, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(CrcTest, SidebandCrcIsTheWholeWordAfterTheLength) {
  std::vector<UINT16> image = Patterned(512);
  LayOutAreas(image);
  const UINT8 expected = Crc8(Bytes(image, kSidebandArea + 2, 2));
  EXPECT_EQ(_HwxEvaluateEepromSidebandCrc(handle_, image.data(), 512, kSidebandPointer, TRUE),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[kSidebandArea + 1], expected);
  EXPECT_EQ(_HwxEvaluateEepromSidebandCrc(handle_, image.data(), 512, kSidebandPointer, FALSE),
            HWX_STATUS_SUCCESS);
  image[kSidebandArea + 3] ^= 0x0100;
  EXPECT_EQ(_HwxEvaluateEepromSidebandCrc(handle_, image.data(), 512, kSidebandPointer, FALSE),
            HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
}

TEST_F(CrcTest, Asf2CrcCountsItsOwnByteAsZeroAndKeepsTheLength) {
  std::vector<UINT16> image = Patterned(512);
  LayOutAreas(image);
  image[kAsf2Area] = 0xAB01;  // one word: its length and a CRC byte
  UINT8 crc = 0;
  UINT16 area = 0;
  EXPECT_EQ(_HwxCalculateEepromAsf2Crc(handle_, image.data(), 512, kAsf2Pointer, &crc, &area),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(area, kAsf2Area);
  EXPECT_EQ(crc, Global_CrcTable[Global_CrcTable[0x01] ^ 0x00]);

  image[kAsf2Area] = 0x0003;
  std::vector<UINT8> bytes = {0x03, 0x00};
  for (UINT8 byte : Bytes(image, kAsf2Area + 1, 2)) bytes.push_back(byte);
  EXPECT_EQ(_HwxEvaluateEepromAsf2Crc(handle_, image.data(), 512, kAsf2Pointer, TRUE),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[kAsf2Area], Crc8(bytes) << 8 | 0x03);
  EXPECT_EQ(_HwxEvaluateEepromAsf2Crc(handle_, image.data(), 512, kAsf2Pointer, FALSE),
            HWX_STATUS_SUCCESS);
  image[kAsf2Area + 2] ^= 1;
  EXPECT_EQ(_HwxEvaluateEepromAsf2Crc(handle_, image.data(), 512, kAsf2Pointer, FALSE),
            HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
}

// A family's own ASF2 calculation, as _HwxEvaluateEepromAsf2CrcBy takes it:
// answers the area and CRC the test sets, or fails.
struct StubAsf2 {
  static inline HWX_STATUS status = HWX_STATUS_SUCCESS;
  static inline UINT16 area = 0;
  static inline UINT8 crc = 0;
  static inline UINT32 pointerSeen = 0;
  static HWX_STATUS Calculate(HWX_ADAPTER_HANDLE, UINT16*, UINT32, UINT32 pointerWord, UINT8* crcOut,
                              UINT16* areaOut) {
    pointerSeen = pointerWord;
    *crcOut = crc;
    *areaOut = area;
    return status;
  }
};

TEST_F(CrcTest, Asf2CheckRunsOverAFamilysOwnCalculation) {
  std::vector<UINT16> image = Patterned(512);
  StubAsf2::status = HWX_STATUS_SUCCESS;
  StubAsf2::area = 0x1A0;
  StubAsf2::crc = 0xC3;
  image[0x1A0] = 0x5507;
  EXPECT_EQ(_HwxEvaluateEepromAsf2CrcBy(StubAsf2::Calculate, handle_, image.data(), 512, 0x44,
                                        FALSE),
            HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
  EXPECT_EQ(StubAsf2::pointerSeen, 0x44u);
  EXPECT_EQ(image[0x1A0], 0x5507);
  // The fix writes the CRC into the high byte and keeps the low one.
  EXPECT_EQ(_HwxEvaluateEepromAsf2CrcBy(StubAsf2::Calculate, handle_, image.data(), 512, 0x44,
                                        TRUE),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[0x1A0], 0xC307);
  EXPECT_EQ(_HwxEvaluateEepromAsf2CrcBy(StubAsf2::Calculate, handle_, image.data(), 512, 0x44,
                                        FALSE),
            HWX_STATUS_SUCCESS);
  // An area the calculation finds absent is no failure; a failed calculation
  // answers as the core's check does.
  StubAsf2::area = 0x0000;
  EXPECT_EQ(_HwxEvaluateEepromAsf2CrcBy(StubAsf2::Calculate, handle_, image.data(), 512, 0x44,
                                        FALSE),
            HWX_STATUS_SUCCESS);
  StubAsf2::area = 0x1A0;
  StubAsf2::status = HWX_STATUS_EEPROM_READ_FAILED;
  EXPECT_EQ(_HwxEvaluateEepromAsf2CrcBy(StubAsf2::Calculate, handle_, image.data(), 512, 0x44,
                                        TRUE),
            HWX_STATUS_MANAGEABILITY_CRC_FAILED);
  EXPECT_EQ(image[0x1A0], 0xC307);
}

// What the checkers answer for a pointer to no area, a blank pointer and an
// NVM below their minimum size, on images.
struct PointerCase {
  const char* name;
  UINT32 imageWords;
  UINT16 pointer;
  BOOLEAN fix;
  HWX_STATUS expected;
};

TEST_F(CrcTest, SidebandAndAsf2PointerAnswers) {
  using Checker = HWX_STATUS (*)(HWX_ADAPTER_HANDLE, UINT16*, UINT32, UINT16, BOOLEAN);
  const std::vector<std::pair<const char*, Checker>> checkers = {
      {"sideband", _HwxEvaluateEepromSidebandCrc},
      {"ASF2",
       [](HWX_ADAPTER_HANDLE h, UINT16* image, UINT32 words, UINT16 pointer, BOOLEAN fix) {
         return _HwxEvaluateEepromAsf2Crc(h, image, words, pointer, fix);
       }},
  };
  const std::vector<PointerCase> cases = {
      {"no area, fixed", 512, 0x0000, TRUE, HWX_STATUS_SUCCESS},
      {"no area, checked", 512, 0x0000, FALSE, HWX_STATUS_SUCCESS},
      {"blank pointer", 512, 0xFFFF, FALSE, HWX_STATUS_EEPROM_READ_FAILED},
      {"510 words", 510, kSidebandArea, FALSE, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"511 words", 511, kSidebandArea, TRUE, HWX_STATUS_SUCCESS},
  };
  for (const auto& [checkerName, checker] : checkers) {
    for (const PointerCase& c : cases) {
      SCOPED_TRACE(std::string(checkerName) + ": " + c.name);
      std::vector<UINT16> image(c.imageWords);
      image[0x20] = c.pointer;
      image[kSidebandArea] = 1;
      const std::vector<UINT16> before = image;
      EXPECT_EQ(checker(handle_, image.data(), c.imageWords, 0x20, c.fix), c.expected);
      if (c.pointer == 0) {
        EXPECT_EQ(image, before);
      }
    }
  }
}

TEST_F(CrcTest, Asf2ChecksumMakesTheSumOfBothRangesZero) {
  std::vector<UINT16> image = Patterned(496);
  image[0xF8] = Swap(kAsf2Table);
  EXPECT_EQ(_HwxEvaluateEepromAsf2Checksum(handle_, image.data(), 496, 0, 0, TRUE),
            HWX_STATUS_SUCCESS);
  UINT16 sum = Swap(image[kAsf2Table + 92]);
  for (UINT32 i = 0x100; i <= 0x190; ++i) sum = static_cast<UINT16>(sum + Swap(image[i]));
  for (UINT32 i = kAsf2Table; i < kAsf2Table + 92u; ++i)
    sum = static_cast<UINT16>(sum + Swap(image[i]));
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(_HwxEvaluateEepromAsf2Checksum(handle_, image.data(), 496, 0, 0, FALSE),
            HWX_STATUS_SUCCESS);
  image[0x120] ^= 0x0001;
  EXPECT_EQ(_HwxEvaluateEepromAsf2Checksum(handle_, image.data(), 496, 0, 0, FALSE),
            HWX_STATUS_ASF2_CHECKSUM_INVALID);
}

struct TableCase {
  const char* name;
  UINT32 imageWords;
  UINT16 pointerWord;  // word 0xF8 as stored (byte-swapped)
  HWX_STATUS expected;
};

TEST_F(CrcTest, Asf2ChecksumTableAnswers) {
  const std::vector<TableCase> cases = {
      {"no table", 496, 0x0000, HWX_STATUS_SUCCESS},
      {"blank pointer", 496, 0xFFFF, HWX_STATUS_EEPROM_READ_FAILED},
      // Table 0x100, checksum word 0x15C: the calculator needs 496 words.
      {"table 0x100 in 495 words", 495, 0x0001, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"table 0x100 in 496 zero words", 496, 0x0001, HWX_STATUS_SUCCESS},
      // Checksum word 0x1A0 + 92 beyond 496 words.
      {"table beyond the NVM", 496, 0xA001, HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT16> image(c.imageWords);
    image[0xF8] = c.pointerWord;
    EXPECT_EQ(_HwxEvaluateEepromAsf2Checksum(handle_, image.data(), c.imageWords, 0, 0, FALSE),
              c.expected);
  }
}

TEST_F(CrcTest, Asf1CrcCoversThreeHundredSixtySevenBytesAndKeepsTheLowByte) {
  std::vector<UINT16> image = Patterned(256);
  std::vector<UINT8> bytes = Bytes(image, kAsf1StartByte / 2, 184);
  bytes.pop_back();  // the high byte of the CRC word is the CRC itself
  const UINT16 low = image[kAsf1CrcWord] & 0xFF;
  EXPECT_EQ(
      _HwxEvaluateEepromAsf1Crc(handle_, image.data(), 256, kAsf1CrcWord, kAsf1StartByte, TRUE),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[kAsf1CrcWord], Crc8(bytes) << 8 | low);
  EXPECT_EQ(
      _HwxEvaluateEepromAsf1Crc(handle_, image.data(), 256, kAsf1CrcWord, kAsf1StartByte, FALSE),
      HWX_STATUS_SUCCESS);
  image[kAsf1CrcWord] ^= 0x0001;  // the low byte is covered
  EXPECT_EQ(
      _HwxEvaluateEepromAsf1Crc(handle_, image.data(), 256, kAsf1CrcWord, kAsf1StartByte, FALSE),
      HWX_STATUS_ASF1_CRC_INVALID);
  EXPECT_EQ(
      _HwxEvaluateEepromAsf1Crc(handle_, image.data(), 255, kAsf1CrcWord, kAsf1StartByte, FALSE),
      HWX_STATUS_INVALID_PARAMETER);
}

// On the device a fix whose calculation meets a word it cannot read stops
// and writes nothing.
struct ReadFailureCase {
  const char* name;
  std::function<HWX_STATUS(HWX_ADAPTER_HANDLE)> fix;
  UINT32 failingWord;
  HWX_STATUS expected;
};

TEST_F(CrcTest, FailedReadStopsTheFixBeforeItWrites) {
  const std::vector<ReadFailureCase> cases = {
      {"firmware",
       [](HWX_ADAPTER_HANDLE h) { return _HwxEvaluateEepromFwCrc(h, nullptr, 0, kFwStart, TRUE); },
       kFwStart + 1, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"sideband",
       [](HWX_ADAPTER_HANDLE h) {
         return _HwxEvaluateEepromSidebandCrc(h, nullptr, 0, kSidebandPointer, TRUE);
       },
       kSidebandArea + 3, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"ASF2",
       [](HWX_ADAPTER_HANDLE h) {
         return _HwxEvaluateEepromAsf2Crc(h, nullptr, 0, kAsf2Pointer, TRUE);
       },
       kAsf2Area + 2, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"ASF2 checksum",
       [](HWX_ADAPTER_HANDLE h) {
         return _HwxEvaluateEepromAsf2Checksum(h, nullptr, 0, 0, 0, TRUE);
       },
       0x150, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"ASF1",
       [](HWX_ADAPTER_HANDLE h) {
         return _HwxEvaluateEepromAsf1Crc(h, nullptr, 0, kAsf1CrcWord, kAsf1StartByte, TRUE);
       },
       0x50, kFault},
  };
  for (const ReadFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    part = Part();
    Load(600);
    LayOutAreas(part.cells);
    EXPECT_EQ(c.fix(handle_), HWX_STATUS_SUCCESS);  // the same fix without the fault writes
    EXPECT_FALSE(part.writes.empty());
    part.writes.clear();
    part.failingWord = c.failingWord;
    EXPECT_EQ(c.fix(handle_), c.expected);
    EXPECT_TRUE(part.writes.empty());
  }
}

// On the device an ASF2 pointer word beyond the EEPROM is read from the
// flash, at twice its index.
UINT16 flashPointer;
UINT32 flashSize;
std::vector<UINT32> flashReads;

HWX_STATUS FlashSize(HWX_ADAPTER_HANDLE, UINT32* size) {
  *size = flashSize;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS FlashWord(HWX_ADAPTER_HANDLE, UINT32 byte, UINT16* value) {
  flashReads.push_back(byte);
  *value = flashPointer;
  return HWX_STATUS_SUCCESS;
}

struct FlashPointerCase {
  const char* name;
  UINT16 pointer;
  UINT32 flashBytes;
  HWX_STATUS expected;
};

TEST_F(CrcTest, Asf2PointerBeyondTheEepromComesFromTheFlash) {
  constexpr UINT32 kFlashPointerWord = 0x300;
  const std::vector<FlashPointerCase> cases = {
      {"area inside the EEPROM", kAsf2Area, 0x1000, HWX_STATUS_SUCCESS},
      // A pointer beyond the EEPROM names no area.
      {"area beyond the EEPROM", 0x0300, 0x1000, HWX_STATUS_SUCCESS},
      // The pointer word's bytes 0x600-0x601 lie beyond a flash of 0x601 bytes.
      {"pointer beyond the flash", kAsf2Area, 0x601, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
  };
  for (const FlashPointerCase& c : cases) {
    SCOPED_TRACE(c.name);
    part = Part();
    Load(512);
    LayOutAreas(part.cells);
    slots().HwxFuncGetFlashSize = FlashSize;
    slots().HwxFuncReadFlash16 = FlashWord;
    flashPointer = c.pointer;
    flashSize = c.flashBytes;
    flashReads.clear();
    EXPECT_EQ(_HwxEvaluateEepromAsf2Crc(handle_, nullptr, 0, kFlashPointerWord, TRUE), c.expected);
    const bool read = c.expected == HWX_STATUS_SUCCESS;
    EXPECT_EQ(flashReads, read ? std::vector<UINT32>{0x600} : std::vector<UINT32>{});
    EXPECT_EQ(part.writes.size(), c.pointer == kAsf2Area && read ? 1u : 0u);
  }
}

}  // namespace
}  // namespace eepromtest
