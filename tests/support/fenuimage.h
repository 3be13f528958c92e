// A builder of the 100G family's flash images, for a simulated card's flash
// and for images the library writes: the two shadow-RAM banks of 64 KB at 0
// and 0x10000 with their control words, module pointer words in 4 KB
// sectors (bit 15) or in words with the size word after them, the NVM
// module and the option ROM, and the checksum word that brings a bank's sum
// to 0xBABA.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fenuimage {

constexpr uint32_t kBankBytes = 0x10000;
constexpr uint16_t kNvmModuleWord = 0x42;
constexpr uint16_t kOptionRomWord = 0x44;
constexpr uint32_t kSector = 4096;

enum class Unit { kSectors, kWords };

class Image {
 public:
  // An erased image (every byte 0xFF).
  explicit Image(uint32_t bytes);

  // A bank (0 or 1) marked valid (control word bits 7:6 = 01) or not (10).
  Image& Bank(unsigned bank, bool valid);
  Image& Word(unsigned bank, uint32_t word, uint16_t value);
  uint16_t Word(unsigned bank, uint32_t word) const;
  // A shadow RAM's words laid into the bank from its word 0, and read back.
  Image& Words(unsigned bank, std::span<const uint16_t> words);
  std::vector<uint16_t> Words(unsigned bank, uint32_t count) const;
  // A module's pointer word, at the offset in sectors (with bit 15) or in
  // words, and its size word after it.
  Image& Pointer(unsigned bank, uint16_t word, uint32_t offset, uint16_t sectors,
                 Unit unit = Unit::kSectors);
  // The pointer of a module of the content's sectors, and the content.
  Image& Module(unsigned bank, uint16_t word, uint32_t offset, std::span<const uint8_t> content,
                Unit unit = Unit::kSectors);
  Image& Bytes(uint32_t at, std::span<const uint8_t> bytes);
  // Word 0x3F of the bank, summing its first count words (see ChecksumOf).
  Image& Checksum(unsigned bank, uint32_t count);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// 0xBABA less the sum of the words but word 0x3F and the blocks of 512
// words that start where words 0x2F (VPD) and 0x3E (PCIe alternate
// auto-load) point.
uint16_t ChecksumOf(std::span<const uint16_t> words);

}  // namespace fenuimage
