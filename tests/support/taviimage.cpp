/*
 * Builds an EEPROM image in one vector of words, which each setter changes in place and returns by
 * reference, so calls can be chained. The CRC and checksum builders read the words back as they
 * stand and store their result through Set. The image never grows, so it must be made large enough
 * at the start: Set throws std::out_of_range past its end.
 */
#include "taviimage.h"

#include <bit>

namespace taviimage {
namespace {

constexpr uint16_t kIscsiPointerWord = 0x3D;
constexpr uint16_t kAsf2TablePointerWord = 0xF8;
constexpr uint16_t kAsf2FixedFirst = 0x100;
constexpr uint16_t kAsf2FixedLast = 0x190;
constexpr uint16_t kAsf2TableWords = 92;
constexpr uint32_t kAsf1Bytes = 367;

uint16_t Swapped(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }

// The words' bytes, each word's low byte first.
std::vector<uint8_t> BytesOf(std::span<const uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (const uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

}  // namespace

// Works from the top bit down: byte 0x01 shifts seven times to 0x80, and the eighth shift drops
// that bit and leaves 0x07. Passing an earlier result as crc continues it over further bytes.
uint8_t Crc8(std::span<const uint8_t> bytes, uint8_t crc) {
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? crc << 1 ^ 0x07 : crc << 1);
  }
  return crc;
}

NvmImage::NvmImage(uint32_t words) : words_(words) {
  // 0x0101 is odd, so the first 65536 words all differ: word 0x12 holds 0x1212, word 0x100 holds
  // 0x0100.
  for (uint32_t i = 0; i < words; ++i) words_[i] = static_cast<uint16_t>(i * 0x0101);
}

NvmImage& NvmImage::Set(uint32_t word, uint16_t value) {
  words_.at(word) = value;
  return *this;
}

NvmImage& NvmImage::Set(uint32_t first, std::span<const uint16_t> values) {
  for (size_t i = 0; i < values.size(); ++i) Set(first + static_cast<uint32_t>(i), values[i]);
  return *this;
}

NvmImage& NvmImage::Macs(unsigned ports) {
  for (unsigned port = 0; port < ports; ++port)
    for (uint16_t n = 0; n < 3; ++n)
      Set(kSections.at(port) + n, static_cast<uint16_t>(0xA0A0 + kSections[port] + n));
  return *this;
}

NvmImage& NvmImage::SizeWord(uint32_t partWords, bool bit4) {
  // Needs a power of two from 64 up, as only trailing zeros are counted. 16384 words give 14 - 6 =
  // 8, so the word is 0x6001, or 0x6011 with bit 4.
  const auto field = static_cast<uint16_t>(std::countr_zero(partWords) - 6);
  return Set(0x12, static_cast<uint16_t>(0x4000 | field << 10 | (bit4 ? 0x10 : 0) | 1));
}

NvmImage& NvmImage::Asf1(uint32_t crcWord, uint32_t startByte) {
  const std::vector<uint8_t> bytes = BytesOf(std::span(words_).subspan(startByte / 2));
  // 367 is odd, so the area's last word counts with its low byte only.
  const uint8_t crc = Crc8(std::span(bytes).first(kAsf1Bytes));
  return Set(crcWord, static_cast<uint16_t>((words_.at(crcWord) & 0xFF) | crc << 8));
}

NvmImage& NvmImage::Asf2(uint32_t pointerWord, uint16_t start, uint8_t length) {
  Set(pointerWord, start);
  // Stored before the CRC is taken, so the CRC covers the length with a zero high byte.
  Set(start, length);
  const std::vector<uint8_t> bytes = BytesOf(std::span(words_).subspan(start, length));
  return Set(start, static_cast<uint16_t>(length | Crc8(bytes) << 8));
}

NvmImage& NvmImage::Sideband(uint32_t pointerWord, uint16_t start, uint16_t length) {
  Set(pointerWord, start);
  Set(start, length);
  const std::vector<uint8_t> bytes = BytesOf(std::span(words_).subspan(start + 2u, length));
  return Set(start + 1u, Crc8(bytes));
}

NvmImage& NvmImage::Asf2Table(uint16_t start) {
  Set(kAsf2TablePointerWord, Swapped(start));
  uint16_t sum = 0;
  for (uint32_t word = kAsf2FixedFirst; word <= kAsf2FixedLast; ++word)
    sum = static_cast<uint16_t>(sum + Swapped(words_.at(word)));
  for (uint32_t word = start; word < uint32_t{start} + kAsf2TableWords; ++word)
    sum = static_cast<uint16_t>(sum + Swapped(words_.at(word)));
  // The negated sum brings the total to 0: a sum of 0x1234 gives 0xEDCC, stored swapped as 0xCCED.
  return Set(start + kAsf2TableWords, Swapped(static_cast<uint16_t>(0 - sum)));
}

NvmImage& NvmImage::IscsiBlock(uint16_t start, uint16_t words) {
  Set(kIscsiPointerWord, start);
  return Set(start + 1u, static_cast<uint16_t>(words * 2));
}

NvmImage& NvmImage::Checksum(uint16_t section, bool valid) {
  uint16_t sum = 0;
  // Stops before the checksum word itself, so its old value does not count.
  for (uint32_t word = section; word < uint32_t{section} + kChecksumWord; ++word)
    sum = static_cast<uint16_t>(sum + words_.at(word));
  return Set(section + kChecksumWord, static_cast<uint16_t>(kChecksumSum - sum + (valid ? 0 : 1)));
}

}  // namespace taviimage
