// Combined T126 flash images as the tests need them: two shadow-RAM banks
// with their validity bits and checksums, the pointer words in either form,
// an option ROM, a firmware with its mDNS word, and the free area, each
// filled with its own pattern.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace t126image {

constexpr uint32_t kBankBytes = 4096;
constexpr uint32_t kOptionRom = 0x2000;

// A pointer word: the 4 KB form, or the byte offset itself.
inline uint16_t Pointer(uint32_t offset, bool fourKilobytes = true) {
  return fourKilobytes ? static_cast<uint16_t>(offset >> 12 | 0x8000) : static_cast<uint16_t>(offset);
}

struct Layout {
  uint32_t firmware = 0x4000;    // byte offset
  uint32_t freeArea = 0x8000;    // byte offset
  uint16_t freeAreaUnits = 1;    // word 0x41: both modules' size in 4 KB
  bool fourKilobytePointers = true;
  uint16_t mdns = 0xFFFF;        // the firmware's word 0x29
  bool bank0Valid = true;
  bool bank1Valid = false;
  uint8_t seed = 1;              // varies the modules' contents
  uint32_t bytes = 0;            // the image's size; 0: up to the last module's end
  std::vector<uint8_t> mac = {0x00, 0x1B, 0x21, 0x44, 0x55, 0x66};
};

inline uint32_t FirmwareBytes(const Layout& layout) { return layout.freeAreaUnits * 4096u; }

inline void PutWord(std::vector<uint8_t>& image, uint32_t at, uint32_t word, uint16_t value) {
  image[at + 2 * word] = static_cast<uint8_t>(value);
  image[at + 2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t Word(const std::vector<uint8_t>& image, uint32_t at, uint32_t word) {
  return static_cast<uint16_t>(image[at + 2 * word] | image[at + 2 * word + 1] << 8);
}

// Words 0x00-0x3F of the bank at `at` sum to 0xBABA.
inline void Checksum(std::vector<uint8_t>& image, uint32_t at) {
  uint16_t sum = 0;
  for (uint32_t word = 0; word < 0x3F; ++word) sum = static_cast<uint16_t>(sum + Word(image, at, word));
  PutWord(image, at, 0x3F, static_cast<uint16_t>(0xBABA - sum));
}

inline void Fill(std::vector<uint8_t>& image, uint32_t from, uint32_t to, uint8_t seed) {
  for (uint32_t i = from; i < std::min<uint32_t>(to, static_cast<uint32_t>(image.size())); ++i)
    image[i] = static_cast<uint8_t>(i * 7 + seed);
}

inline std::vector<uint8_t> Image(const Layout& layout) {
  const uint32_t moduleBytes = FirmwareBytes(layout);
  const uint32_t end =
      layout.bytes != 0 ? layout.bytes
                        : std::max({layout.firmware + moduleBytes, layout.freeArea + moduleBytes,
                                    2 * kBankBytes});
  std::vector<uint8_t> image(end, 0xFF);
  for (uint32_t bank = 0; bank < 2; ++bank) {
    const uint32_t at = bank * kBankBytes;
    Fill(image, at, at + kBankBytes, layout.seed);
    for (uint32_t i = 0; i < layout.mac.size(); ++i) image[at + i] = layout.mac[i];
    PutWord(image, at, 0x10, Pointer(layout.firmware, layout.fourKilobytePointers));
    PutWord(image, at, 0x12, (bank == 0 ? layout.bank0Valid : layout.bank1Valid) ? 0x4000 : 0x0000);
    PutWord(image, at, 0x2F, 0xFFFF);
    PutWord(image, at, 0x37, 0xFFFF);
    PutWord(image, at, 0x40, Pointer(layout.freeArea, layout.fourKilobytePointers));
    PutWord(image, at, 0x41, layout.freeAreaUnits);
    Checksum(image, at);
  }
  Fill(image, kOptionRom, std::min(layout.firmware, layout.freeArea), layout.seed + 3);
  Fill(image, layout.firmware, layout.firmware + moduleBytes, layout.seed + 5);
  if (layout.firmware + 0x54 <= image.size()) PutWord(image, layout.firmware, 0x29, layout.mdns);
  return image;
}

}  // namespace t126image
