// One shadow-RAM layout for the 40G family's tests of whole images: the
// device's and the images' words that place the preserved data.
#pragma once

#include <utility>
#include <vector>

#include "hwx/hwxtypes.h"

namespace dalvtest {

// One NVM layout for the device and the images: map 0x2050 (with the 40 Gb
// entries), the auto-generated pointers at 0x200 (PCIe serial address at
// 0x160, port addresses' first words from 0x170 and third words from
// 0x180, the PF-to-port table at 0x1A0, the 40 Gb sub-sections at 0x300,
// 0x310, 0x320 and 0x330, four words each), the MAC table at 0x400 (PF
// addresses from 0x439, BMC from 0x488, the OEM word 0x404 and the PF
// allocations' three words from 0x4C6), SAN addresses from 0x501 and the
// feature configuration at 0x600 (two records).
inline std::vector<std::pair<UINT32, uint16_t>> Layout() {
  std::vector<std::pair<UINT32, uint16_t>> layout = {
      {0x29, 0x2050},  {0x2B, 0x2001}, {0x07, 0x200},  {0x207, 0x150}, {0x208, 0x010},
      {0x20B, 0x170},  {0x20C, 0},     {0x20D, 0x180}, {0x20E, 0},     {0x215, 0x190},
      {0x216, 0x010},  {0x48, 0x400},  {0x417, 0x70},  {0x418, 0x20},  {0x405, 0xC0},
      {0x4C5, 3},      {0x28, 0x500},  {0x49, 0x600},  {0x600, 4},     {0x601, 0x0102},
      {0x603, 0x0304},
  };
  for (UINT32 entry = 0; entry < 4; ++entry) {
    const auto start = static_cast<uint16_t>(0x300 + 0x10 * entry);
    layout.push_back({0x22F + 2 * entry, start});
    layout.push_back({0x230 + 2 * entry, 0});
    layout.push_back({start - 1u, 2 << 5});
  }
  // PFs 0-3 on ports 0-3, the others on none.
  for (UINT32 pf = 0; pf < 16; ++pf) {
    layout.push_back({0x1A0 + 2 * pf, static_cast<uint16_t>(pf < 4 ? pf : 0xFFFF)});
    layout.push_back({0x1A1 + 2 * pf, static_cast<uint16_t>(pf < 4 ? 0 : 0xFFFF)});
  }
  return layout;
}

// An image of `bytes` bytes that holds the words from its start, little-
// endian, and erased bytes after them.
inline std::vector<UINT8> WordImage(const std::vector<uint16_t>& words, UINT32 bytes) {
  std::vector<UINT8> image(bytes, 0xFF);
  for (UINT32 word = 0; word < words.size() && 2 * word + 1 < bytes; ++word) {
    image[2 * word] = static_cast<UINT8>(words[word]);
    image[2 * word + 1] = static_cast<UINT8>(words[word] >> 8);
  }
  return image;
}

}  // namespace dalvtest
