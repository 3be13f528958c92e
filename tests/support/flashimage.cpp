// The flash layout builder of the T314, the T315 family and the 40G family.
#include "flashimage.h"

#include <algorithm>
#include <cstring>

namespace flashimage {
namespace {

constexpr uint8_t kBankMarkValid = 0x40;
constexpr uint8_t kBankMarkInvalid = 0xC0;
constexpr uint8_t kBankMarkMask = 0xC0;
constexpr uint32_t k4K = 0x1000;

// Stores the low byte first: 0x1234 with width 2 becomes 0x34, 0x12. The checked at() throws when
// a field would run past the image.
void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Bank 1 needs no call here, because erased bytes already read as the mark 11, not valid.
FlashImage::FlashImage(Generation generation, uint32_t bytes)
    : generation_(generation), bytes_(bytes, 0xFF) {
  Bank(0, true);
}

// BankStart multiplies by this size, so bank 1 begins 0x1000, 0x4000 or 0x10000 bytes after bank
// 0, depending on the generation.
uint32_t FlashImage::bankBytes() const {
  switch (generation_) {
    case Generation::kT314: return k4K;
    case Generation::kT315: return 4 * k4K;
    case Generation::k40G: return 16 * k4K;
  }
  return 0;
}

FlashImage& FlashImage::Bank(unsigned bank, bool valid) {
  uint8_t& first = bytes_.at(BankStart(bank));
  first =
      static_cast<uint8_t>((first & ~kBankMarkMask) | (valid ? kBankMarkValid : kBankMarkInvalid));
  return *this;
}

FlashImage& FlashImage::Word(unsigned bank, uint16_t word, uint16_t value) {
  Put(bytes_, BankStart(bank) + 2u * word, value, 2);
  return *this;
}

// In 4 KB units the low 12 bits are lost, so the offset must be a multiple of 0x1000: 0x23000 is
// stored as 0x8023. A plain offset is stored as given, with no change of unit, and must fit 16
// bits.
FlashImage& FlashImage::Pointer(unsigned bank, uint16_t word, uint32_t offset, bool in4K) {
  return Word(bank, word, static_cast<uint16_t>(in4K ? 0x8000 | offset >> 12 : offset));
}

// The bytes go behind any leading block while the pointer word holds the offset without it, so
// pointers count from bank 0.
FlashImage& FlashImage::Module(unsigned bank, uint16_t word, uint32_t offset,
                               const std::vector<uint8_t>& content) {
  std::copy(content.begin(), content.end(), bytes_.begin() + lead_ + offset);
  return Pointer(bank, word, offset);
}

// For a module at 0x10000 of 0x8000 bytes the end trailer starts at 0x18000 - 660 = 0x17D6C. Only
// the listed fields are written and the bytes between them stay. Call it after Module, whose copy
// would overwrite the trailer.
FlashImage& FlashImage::WithTrailer(uint32_t moduleOffset, uint32_t moduleSize, bool atStart,
                                    const Trailer& trailer) {
  const uint32_t at = lead_ + moduleOffset + (atStart ? 0 : moduleSize - kTrailerBytes);
  Put(bytes_, at + 24, trailer.size, 4);
  Put(bytes_, at + 40, trailer.securityRevision, 4);
  Put(bytes_, at + 60, trailer.moduleId, 4);
  std::fill_n(bytes_.begin() + at + 128, 260, trailer.keyFill);
  Put(bytes_, at + 644, trailer.deviceId, 2);
  return *this;
}

// The T314 has no size word here, so sizeIn4K is ignored for it.
FlashImage& FlashImage::FreeArea(unsigned bank, uint32_t offset, uint16_t sizeIn4K) {
  if (generation_ == Generation::kT314) return Pointer(bank, 62, offset);
  return FreeArea(bank, 64, offset, sizeIn4K);
}

FlashImage& FlashImage::FreeArea(unsigned bank, uint16_t word, uint32_t offset,
                                 uint16_t sizeIn4K) {
  Pointer(bank, word, offset);
  return Word(bank, static_cast<uint16_t>(word + 1), sizeIn4K);
}

FlashImage& FlashImage::OptionRomAbsent(unsigned bank) {
  // Byte 33 is the high byte of word 16, so this is bit 11 of that word. A later Word call on word
  // 16 replaces it.
  bytes_.at(BankStart(bank) + 33) |= 0x08;
  return *this;
}

// Moves everything up by 4 KB and raises lead_ by the same amount, so banks and modules already
// laid are still found and their pointer words stay right. It can therefore come before or after
// the other calls, but raw indexes into bytes() shift.
FlashImage& FlashImage::LeadingBlock() {
  std::vector<uint8_t> lead(k4K, 0xFF);
  lead[0] = kBankMarkInvalid;
  bytes_.insert(bytes_.begin(), lead.begin(), lead.end());
  lead_ += k4K;
  return *this;
}

std::vector<uint16_t> FlashImage::Words(unsigned bank) const {
  std::vector<uint16_t> words(bankBytes() / 2);
  for (size_t word = 0; word < words.size(); ++word)
    words[word] = static_cast<uint16_t>(bytes_[BankStart(bank) + 2 * word] |
                                        bytes_[BankStart(bank) + 2 * word + 1] << 8);
  return words;
}

// Neighbours differ by 13, or by 14 where i / 251 steps. That term also keeps the pattern from
// repeating every 256 bytes: with seed 0, byte 0 is 0 and byte 256 is 1.
std::vector<uint8_t> Content(uint32_t bytes, uint8_t seed) {
  std::vector<uint8_t> content(bytes);
  for (uint32_t i = 0; i < bytes; ++i) content[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
  return content;
}

}  // namespace flashimage
