// A builder of the T314's, the T315 family's and the 40G family's flash
// layout, for the device flash of a simulated card and for combo images:
// shadow-RAM banks with their bank mark, pointer words in 4 KB units or as
// plain offsets (bytes on the T31x, words from the bank on the 40G), modules
// with their trailers, the option-ROM absent bit, free areas and their size
// words.
#pragma once

#include <cstdint>
#include <vector>

namespace flashimage {

enum class Generation { kT314, kT315, k40G };

// The trailer fields a module carries (from its end less 660 bytes, the
// firmware image's from its start).
struct Trailer {
  uint32_t size = 0;              // + 24
  uint32_t securityRevision = 0;  // + 40
  uint32_t moduleId = 0;          // + 60
  uint8_t keyFill = 0;            // + 128, 260 bytes
  uint16_t deviceId = 0;          // + 644
};
constexpr uint32_t kTrailerBytes = 660;

class FlashImage {
 public:
  // An erased image with bank 0 marked valid.
  FlashImage(Generation generation, uint32_t bytes);

  uint32_t bankBytes() const;
  // Marks a bank valid (word 0 bits 6-7: 01) or not (11).
  FlashImage& Bank(unsigned bank, bool valid);
  FlashImage& Word(unsigned bank, uint16_t word, uint16_t value);
  // A pointer word: bit 15 and 4 KB units, or the plain offset.
  FlashImage& Pointer(unsigned bank, uint16_t word, uint32_t offset, bool in4K = true);
  // The pointer and the module's bytes at the offset.
  FlashImage& Module(unsigned bank, uint16_t word, uint32_t offset,
                     const std::vector<uint8_t>& content);
  // The module's trailer at its end (less 660 bytes) or its start.
  FlashImage& WithTrailer(uint32_t moduleOffset, uint32_t moduleSize, bool atStart,
                          const Trailer& trailer);
  // The free area: T315 family words 64 and 65 (size in 4 KB units); T314
  // word 62.
  FlashImage& FreeArea(unsigned bank, uint32_t offset, uint16_t sizeIn4K);
  // A free area whose pointer is at the word and its size (4 KB units) in
  // the next (the 40G family's four).
  FlashImage& FreeArea(unsigned bank, uint16_t word, uint32_t offset, uint16_t sizeIn4K);
  // T315: bit 3 of the bank's byte 33.
  FlashImage& OptionRomAbsent(unsigned bank);
  // T315EM_a: a 4 KB block in front whose first byte is no bank mark.
  FlashImage& LeadingBlock();

  std::vector<uint8_t>& bytes() { return bytes_; }
  // The bank's words (little-endian), as the shadow RAM holds them.
  std::vector<uint16_t> Words(unsigned bank) const;

 private:
  uint32_t BankStart(unsigned bank) const { return lead_ + bank * bankBytes(); }

  Generation generation_;
  std::vector<uint8_t> bytes_;
  uint32_t lead_ = 0;
};

// Bytes that differ from their neighbours, from a seed.
std::vector<uint8_t> Content(uint32_t bytes, uint8_t seed);

}  // namespace flashimage
