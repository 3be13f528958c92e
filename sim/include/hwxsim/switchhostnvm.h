// A switch-host flash image laid out as the family keeps its NVM: a base
// configuration module with its pointers, sizes, version, release tag and
// active-bank bit, a serial-numbers module holding one MAC address a PEP, a
// platform configuration module and banks A and B, with their checksums by
// the family's rule (stored word = byte sum - 0x4546). Machine files build
// one with the flash's "nvm" setting; tests build them directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace hwxsim::switchhostnvm {


constexpr uint32_t kUnit = 0x1000;
constexpr uint16_t kChecksumBase = 0x4546;

struct Layout {
  // Module addresses and sizes in 4 KB units.
  uint32_t serial = 0x1000;
  uint8_t serialUnits = 1;
  uint32_t platform = 0x2000;
  uint8_t platformUnits = 1;
  uint32_t bankA = 0x3000;
  uint8_t bankAUnits = 2;
  uint32_t bankB = 0x5000;
  uint8_t bankBUnits = 2;
  bool bankBActive = false;
  uint32_t version = 0x01020304;  // bytes 4-7, low byte first
  uint32_t reltag = 0x00C0FFEE;
  std::vector<std::array<uint8_t, 6>> macs = {{0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x00}};
  uint8_t seed = 1;  // varies the bytes the layout does not fix
};

inline void Put24(std::vector<uint8_t>& image, uint32_t at, uint32_t value) {
  image[at] = static_cast<uint8_t>(value >> 16);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
  image[at + 2] = static_cast<uint8_t>(value);
}

inline void Put16(std::vector<uint8_t>& image, uint32_t at, uint16_t value) {
  image[at] = static_cast<uint8_t>(value);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(std::vector<uint8_t>& image, uint32_t at, uint32_t value) {
  for (uint32_t byte = 0; byte < 4; ++byte) image[at + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

// The sum of [from, from + count) but the two bytes at skip (if given).
inline uint16_t Sum(const std::vector<uint8_t>& image, uint32_t from, uint32_t count,
                    std::optional<uint32_t> skip = std::nullopt) {
  uint16_t sum = 0;
  for (uint32_t index = 0; index < count; ++index)
    if (!skip || (index != *skip && index != *skip + 1))
      sum = static_cast<uint16_t>(sum + image[from + index]);
  return sum;
}

// Recomputes the three checksums from the image's own base module.
inline void SetChecksums(std::vector<uint8_t>& image) {
  const auto pointer = [&](uint32_t at) {
    return uint32_t{image[at]} << 16 | uint32_t{image[at + 1]} << 8 | image[at + 2];
  };
  const bool bankB = (image[11] & 1) != 0;
  const uint32_t bank = pointer(bankB ? 25 : 21);
  const uint32_t bankSize = image[bankB ? 24 : 20] * kUnit;
  const uint16_t base = static_cast<uint16_t>(Sum(image, 0, 126) + Sum(image, bank, bankSize) -
                                              kChecksumBase);
  Put16(image, 126, base);
  const uint32_t serial = pointer(13);
  Put16(image, serial + 4094,
        static_cast<uint16_t>(Sum(image, serial, image[12] * kUnit, 4094) - kChecksumBase));
  const uint32_t platform = pointer(17);
  Put16(image, platform + 4,
        static_cast<uint16_t>(Sum(image, platform, image[16] * kUnit, 4) - kChecksumBase));
}

// The whole image, from address 0 to the end of bank B.
inline std::vector<uint8_t> Image(const Layout& layout) {
  std::vector<uint8_t> image(layout.bankB + layout.bankBUnits * kUnit, 0xFF);
  for (uint32_t index = 0; index < image.size(); ++index)
    image[index] = static_cast<uint8_t>(index * 13 + index / 4099 + layout.seed);
  image[0] = 0;
  Put24(image, 1, layout.bankBActive ? layout.bankB : layout.bankA);
  Put32(image, 4, layout.version);
  image[11] = static_cast<uint8_t>((image[11] & 0xFE) | (layout.bankBActive ? 1 : 0));
  image[12] = layout.serialUnits;
  Put24(image, 13, layout.serial);
  image[16] = layout.platformUnits;
  Put24(image, 17, layout.platform);
  image[20] = layout.bankAUnits;
  Put24(image, 21, layout.bankA);
  image[24] = layout.bankBUnits;
  Put24(image, 25, layout.bankB);
  Put32(image, 84, layout.reltag);
  for (size_t pep = 0; pep < layout.macs.size(); ++pep)
    for (size_t byte = 0; byte < 6; ++byte)
      image[layout.serial + 8 + 6 * pep + byte] = layout.macs[pep][byte];
  SetChecksums(image);
  return image;
}

}  // namespace hwxsim::switchhostnvm
