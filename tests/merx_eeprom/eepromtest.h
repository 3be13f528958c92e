// A card whose EEPROM holds a pattern, with the 10G shared code's record of
// port 0, for the EEPROM tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_checksum.h"

namespace merxeeprom {

namespace t312 = hwxsim::t312;

constexpr uint64_t kMillisecond = 1000000;

// Words that differ from their neighbours, from their address and from the
// page-size trial's words 0-127.
inline std::vector<uint16_t> Pattern(size_t words, uint16_t seed) {
  std::vector<uint16_t> pattern(words);
  for (size_t index = 0; index < words; ++index)
    pattern[index] = static_cast<uint16_t>(0x8000 | (seed + index * 0x0101));
  return pattern;
}

class MerxEepromTest : public cardtest::CardTest {
 protected:
  // The card with a part of the given shape holding nvm (a pattern when
  // empty), and port 0's record.
  void BuildPart(uint32_t words = 16384, uint32_t pageWords = 32, unsigned addressBits = 16,
                 std::vector<uint16_t> nvm = {}) {
    hwxsim::T312Config config;
    config.eeprom = {words, pageWords, addressBits, 5 * kMillisecond};
    config.nvm = nvm.empty() ? Pattern(words, 0x1234) : std::move(nvm);
    original_ = config.nvm;
    Build(config);
    hw_ = MerxRecord(0);
    machine_.log().Mute("mmio-read");
  }
  uint16_t Word(uint32_t index) { return model().eeprom().Word(index); }
  std::vector<uint16_t> Words(uint32_t first, uint32_t count) {
    std::vector<uint16_t> words;
    for (uint32_t index = first; index < first + count; ++index) words.push_back(Word(index));
    return words;
  }
  // What the part held when built.
  std::vector<uint16_t> Original(uint32_t first, uint32_t count) {
    return {original_.begin() + first, original_.begin() + first + count};
  }
  std::vector<hwxsim::Operation> EepromWrites() {
    return machine_.log().Select("eeprom-write", "nic0");
  }
  // Whether nothing of the EEPROM's exclusion is left held by software: the
  // SMBI/SWESMBI semaphore, SW_FW_SYNC's software bits, the lines.
  void ExpectSemaphoresFree() {
    EXPECT_EQ(merx_read_reg(&hw_, t312::kSwFwSync) & 0x1F, 0u);
    // Reading SMBI clear takes it: give it back.
    EXPECT_EQ(merx_read_reg(&hw_, t312::kSwsm) & (t312::kSmbi | t312::kSwesmbi), 0u);
    merx_write_reg(&hw_, t312::kSwsm, 0);
    EXPECT_EQ(merx_read_reg(&hw_, t312::kEec) & (t312::kEecRequest | t312::kEecGrant), 0u);
    EXPECT_FALSE(model().eepromLines().holder().has_value());
  }

  merx_hw hw_{};
  std::vector<uint16_t> original_;
};

}  // namespace merxeeprom
