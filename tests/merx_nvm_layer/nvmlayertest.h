// The simulated two-port T312 card ("nic0" at 0000:03:00) opened through the
// real module 3 with the library started driverless, and an NVM whose word
// map names every section the EEPROM layer uses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "hwx/hwx.h"
#include "hwxsim/t312.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"

namespace nvmlayer {

namespace t312 = hwxsim::t312;

constexpr UINT32 kWords = 16384;
constexpr uint64_t kMillisecond = 1000000;

// Sections of the test NVM, with their pointer words.
constexpr uint16_t kPcieSection = 0x200;  // word 6; serial-number MAC at + 0x11
constexpr uint16_t kLanCore0 = 0x100;     // word 9
constexpr uint16_t kLanCore1 = 0x110;     // word 10
constexpr uint16_t kSecondSan = 0x300;    // word 0x27
constexpr uint16_t kSan = 0x310;          // word 0x28
constexpr uint16_t kAlt = 0x320;          // word 0x37

// Words that differ from their neighbours and their index; the section
// pointer words 3-14 and the manageability pointer 15 are blank.
inline std::vector<uint16_t> Pattern(uint32_t words, uint16_t seed) {
  std::vector<uint16_t> nvm(words);
  for (uint32_t index = 0; index < words; ++index)
    nvm[index] = static_cast<uint16_t>(0x4000 | ((seed + index * 0x0101) & 0x3FFF));
  for (uint32_t index = 3; index <= 0xF && index < words; ++index) nvm[index] = 0xFFFF;
  return nvm;
}

inline std::vector<uint16_t> WithChecksum(std::vector<uint16_t> nvm) {
  nvm[t312::kChecksumWord] = hwxsim::T312NvmChecksum(nvm);
  return nvm;
}

// A whole 16,384-word NVM with the sections above and a valid checksum.
inline std::vector<uint16_t> MappedNvm(uint16_t seed) {
  std::vector<uint16_t> nvm = Pattern(kWords, seed);
  nvm[6] = kPcieSection;
  nvm[kPcieSection] = 0x14;   // section length
  nvm[kPcieSection + 5] = 0;  // PCIe control word: LAN functions not swapped
  nvm[9] = kLanCore0;
  nvm[kLanCore0] = 4;
  nvm[10] = kLanCore1;
  nvm[kLanCore1] = 4;
  nvm[0x27] = kSecondSan;
  nvm[0x28] = kSan;
  nvm[0x37] = kAlt;
  return WithChecksum(nvm);
}

// The NVM as the API reads it, all of it.
inline std::vector<uint16_t> ReadWholeNvm(HWX_ADAPTER_HANDLE handle) {
  UINT32 size = 0;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  std::vector<uint16_t> words(size);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 0, size, words.data()), HWX_STATUS_SUCCESS);
  return words;
}

class NvmLayerTest : public cardtest::ModuleCardTest {
 protected:
  void Build(std::vector<uint16_t> nvm,
             hwxsim::SpiEepromConfig part = {16384, 32, 16, 5 * kMillisecond}) {
    hwxsim::T312Config config;
    config.eeprom = part;
    config.nvm = std::move(nvm);
    ModuleCardTest::Build(config);
    MuteRegisterAccesses();
  }

  // Opens the port as a card whose initialisation read no EEPROM word, so
  // that the first size query detects the EEPROM.
  HWX_ADAPTER_HANDLE OpenUndetected(UINT32 function) {
    HWX_ADAPTER_HANDLE handle = Open(function);
    if (handle != nullptr) _HwxMerxHw(handle)->eeprom.type = merx_eeprom_uninitialized;
    return handle;
  }

  std::vector<uint16_t> Eeprom() {
    std::vector<uint16_t> words(model_->eeprom().config().words);
    for (uint32_t index = 0; index < words.size(); ++index)
      words[index] = model_->eeprom().Word(index);
    return words;
  }
  uint16_t Word(uint32_t index) { return model_->eeprom().Word(index); }

  std::vector<hwxsim::Operation> Writes() { return machine_.log().Select("eeprom-write", "nic0"); }
  // The value each written word was last given.
  std::map<uint64_t, uint64_t> LastWrites() {
    std::map<uint64_t, uint64_t> last;
    for (const hwxsim::Operation& write : Writes()) last[write.address] = write.value;
    return last;
  }
};

}  // namespace nvmlayer
