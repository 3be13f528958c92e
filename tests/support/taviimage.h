// A builder of the 1G family's NVM images, for a simulated card's EEPROM and
// for images the library writes: words patterned so that a word out of
// place shows, the ports' MAC addresses at the start of their sections, the
// size word, the manageability areas with CRCs computed here (CRC-8,
// polynomial 0x07, from 0, each word's low byte first), the ASF2 table with
// its checksum, the blocks a keep-configuration write carries over, and each
// section's checksum word (the sum of its 64 words 0xBABA).
//
// Areas' CRCs and checksums cover the words as they are when the call is
// made: set what an area covers first, and the section checksums last.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace taviimage {

// The ports' NVM sections of the server parts from T123 on (before them, one
// section at word 0).
constexpr std::array<uint16_t, 4> kSections = {0x00, 0x80, 0xC0, 0x100};
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;

// CRC-8 of the bytes: polynomial 0x07, initial value 0.
uint8_t Crc8(std::span<const uint8_t> bytes, uint8_t crc = 0);

class NvmImage {
 public:
  // Word i holds the low 16 bits of i * 0x0101; no checksum is made.
  explicit NvmImage(uint32_t words = 0x40);

  NvmImage& Set(uint32_t word, uint16_t value);
  // The words from first on.
  NvmImage& Set(uint32_t first, std::span<const uint16_t> values);
  // The first ports' MAC words: section s's word n holds 0xA0A0 + s + n, so
  // every port's address differs and shows where it lands.
  NvmImage& Macs(unsigned ports);
  // Word 0x12 naming a part of the given size: bits 15:14 01b, bits 13:10
  // log2(words) - 6, bits 3:0 1, and bit 4 (which the later parts also
  // want) when asked.
  NvmImage& SizeWord(uint32_t partWords, bool bit4);
  // The ASF1 area of 367 bytes from the even byte startByte, its CRC in the
  // high byte of crcWord.
  NvmImage& Asf1(uint32_t crcWord, uint32_t startByte);
  // An ASF2 area of length words at start, named by pointerWord: its first
  // word holds the length (low byte) and the CRC (high byte, counted as 0).
  NvmImage& Asf2(uint32_t pointerWord, uint16_t start, uint8_t length);
  // A sideband area named by pointerWord: word start the length L, word
  // start + 1 the CRC of the L words after them.
  NvmImage& Sideband(uint32_t pointerWord, uint16_t start, uint16_t length);
  // The ASF2 table at start (word 0xF8, byte-swapped), its checksum
  // (byte-swapped) at start + 92: the sum of the byte-swapped words
  // 0x100-0x190 and of the table's 92 words, with it, is 0.
  NvmImage& Asf2Table(uint16_t start);
  // An iSCSI boot block of words words at start (word 0x3D names it, its
  // second word gives its size in bytes).
  NvmImage& IscsiBlock(uint16_t start, uint16_t words);
  // The section's word 0x3F: right, or one off.
  NvmImage& Checksum(uint16_t section = 0, bool valid = true);

  uint16_t& operator[](uint32_t word) { return words_.at(word); }
  const std::vector<uint16_t>& words() const { return words_; }
  operator std::vector<uint16_t>() const { return words_; }  // NOLINT: an image is its words

 private:
  std::vector<uint16_t> words_;
};

}  // namespace taviimage
