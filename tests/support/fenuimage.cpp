// The 100G flash image builder.
#include "fenuimage.h"

#include <algorithm>

namespace fenuimage {
namespace {

constexpr uint8_t kBankStateMask = 0xC0;
constexpr uint8_t kBankValid = 0x40;
constexpr uint8_t kBankInvalid = 0x80;
constexpr uint16_t kInSectors = 0x8000;
constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint32_t kVpdWord = 0x2F;
constexpr uint32_t kAlternateWord = 0x3E;
// A pointed-to block is left out of the sum as 512 words, which is 1024 bytes, not one 4096-byte
// sector.
constexpr uint32_t kHoleWords = 512;
constexpr uint16_t kChecksumBase = 0xBABA;

// Turns a bank and word index into a byte address: word 0x3F of bank 1 lies at 0x10000 + 0x7E =
// 0x1007E.
uint32_t At(unsigned bank, uint32_t word) { return bank * kBankBytes + 2 * word; }

}  // namespace

Image::Image(uint32_t bytes) : bytes_(bytes, 0xFF) {}

// Changes just the top two bits of word 0's low byte, so an erased 0xFF becomes 0x7F when valid
// and 0xBF when not. Word 0 is part of the checksum, so mark the bank before calling Checksum.
Image& Image::Bank(unsigned bank, bool valid) {
  uint8_t& control = bytes_.at(At(bank, 0));
  control = static_cast<uint8_t>((control & ~kBankStateMask) | (valid ? kBankValid : kBankInvalid));
  return *this;
}

Image& Image::Word(unsigned bank, uint32_t word, uint16_t value) {
  bytes_.at(At(bank, word)) = static_cast<uint8_t>(value);
  bytes_.at(At(bank, word) + 1) = static_cast<uint8_t>(value >> 8);
  return *this;
}

uint16_t Image::Word(unsigned bank, uint32_t word) const {
  return static_cast<uint16_t>(bytes_.at(At(bank, word)) | bytes_.at(At(bank, word) + 1) << 8);
}

// Starts at word 0 and so replaces the bank's mark too; a Bank call meant to last comes after this
// one.
Image& Image::Words(unsigned bank, std::span<const uint16_t> words) {
  for (uint32_t word = 0; word < words.size(); ++word) Word(bank, word, words[word]);
  return *this;
}

std::vector<uint16_t> Image::Words(unsigned bank, uint32_t count) const {
  std::vector<uint16_t> words(count);
  for (uint32_t word = 0; word < count; ++word) words[word] = Word(bank, word);
  return words;
}

// The division drops any remainder, so the offset must be a multiple of the unit. Offset 0x20000
// in sectors is stored as 0x8020; in words the offset must stay below 0x20000 to fit 16 bits.
Image& Image::Pointer(unsigned bank, uint16_t word, uint32_t offset, uint16_t sectors, Unit unit) {
  Word(bank, word,
       static_cast<uint16_t>(unit == Unit::kSectors ? kInSectors | offset / kSector : offset / 2));
  return Word(bank, word + 1u, sectors);
}

Image& Image::Module(unsigned bank, uint16_t word, uint32_t offset,
                     std::span<const uint8_t> content, Unit unit) {
  // Rounds up to whole sectors: 4096 bytes give 1, 4097 give 2, and empty content gives 0.
  const auto sectors = static_cast<uint16_t>((content.size() + kSector - 1) / kSector);
  return Pointer(bank, word, offset, sectors, unit).Bytes(offset, content);
}

Image& Image::Bytes(uint32_t at, std::span<const uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + at);
  return *this;
}

// Sums the bank as it stands now, so it belongs after the last change to the counted words. Word
// 0x3F itself is left out of the sum, so calling again on unchanged words stores the same value.
Image& Image::Checksum(unsigned bank, uint32_t count) {
  return Word(bank, kChecksumWord, ChecksumOf(Words(bank, count)));
}

// The holes are skipped as the library walks the words: from the word a
// pointer names, 512 words on.
uint16_t ChecksumOf(std::span<const uint16_t> words) {
  const uint32_t vpd = words.size() > kVpdWord ? words[kVpdWord] : 0;
  const uint32_t alternate = words.size() > kAlternateWord ? words[kAlternateWord] : 0;
  uint16_t sum = 0;
  for (uint32_t word = 0; word < words.size(); ++word) {
    if (word == kChecksumWord) continue;
    if (word == vpd || word == alternate) {
      // The loop's own increment adds the last word of the 512: a pointer of 0x100 leaves out
      // 0x100 to 0x2FF. A second pointer into that range is never met and opens no hole of its
      // own.
      word += kHoleWords - 1;
      continue;
    }
    sum = static_cast<uint16_t>(sum + words[word]);
  }
  // The subtraction wraps at 16 bits: a sum of 0xC000 gives 0xFABA, and the two add up to 0xBABA
  // again.
  return static_cast<uint16_t>(kChecksumBase - sum);
}

}  // namespace fenuimage
