// The NVM tests' fixture: a simulated 1G card and its port's record with
// the geometry of the part fitted and the generic NVM operations in its
// table, as a family's NVM set-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gorvcardtest.h"
#include "hwx/hwx.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t126.h"
#include "taviids.h"

namespace gorv_nvm_test {

// Devices: a T101 (Microwire), a T111 (SPI and EERD).
using namespace taviids;

// Words 0x00-0x3F of an image whose checksum holds, the rest as given.
inline std::vector<uint16_t> ValidImage(std::vector<uint16_t> words) {
  words.resize(std::max<size_t>(words.size(), 0x40), 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  return words;
}

class GorvNvmTest : public gorvtest::GorvCardTest {
 protected:
  // The T101's Microwire part of 64 or 256 words.
  gorv_hw MicrowireRecord(UINT16 words) {
    Build({.device = kT101, .eeprom = {.words = words}});
    gorv_hw hw = TypedRecord();
    hw.nvm.type = gorv_nvm_eeprom_microwire;
    hw.nvm.word_size = words;
    hw.nvm.address_bits = words == 64 ? 6 : 8;
    hw.nvm.opcode_bits = 3;
    hw.nvm.delay_usec = 50;
    Generic(hw);
    hw.nvm.ops.read = gorv_read_nvm_microwire;
    hw.nvm.ops.write = gorv_write_nvm_microwire;
    return hw;
  }
  // The T111's SPI part: its size, address bits and page, and the NVM
  // words it holds; read by EERD when eerd.
  gorv_hw SpiRecord(UINT16 words, UINT16 addressBits, UINT16 pageBytes,
                    std::vector<uint16_t> nvm = {}, bool eerd = false) {
    hwxsim::TaviConfig config{.device = kT111};
    config.eeprom = {.kind = hwxsim::TaviEepromKind::kSpi,
                     .words = words,
                     .addressBits = addressBits,
                     .pageWords = pageBytes / 2u};
    config.nvm = std::move(nvm);
    Build(config);
    gorv_hw hw = TypedRecord();
    hw.nvm.type = gorv_nvm_eeprom_spi;
    hw.nvm.word_size = words;
    hw.nvm.address_bits = addressBits;
    hw.nvm.opcode_bits = 8;
    hw.nvm.delay_usec = 1;
    hw.nvm.page_size = pageBytes;
    hw.nvm.semaphore_delay = 10;
    Generic(hw);
    hw.nvm.ops.read = eerd ? gorv_read_nvm_eerd : gorv_read_nvm_spi;
    hw.nvm.ops.write = gorv_write_nvm_spi;
    return hw;
  }
  // A T111 whose 256-word part holds the words, read by EERD.
  gorv_hw EerdRecord(std::vector<uint16_t> nvm) {
    return SpiRecord(256, 16, 32, std::move(nvm), true);
  }

  // Register accesses the card has seen.
  size_t Accesses() {
    return machine_.log().Select("mmio-read").size() + machine_.log().Select("mmio-write").size();
  }
  // Nobody holds the EEPROM's lines and the port's request is withdrawn.
  bool Released() {
    return !model().lines().holder().has_value() && (CardRead(GORV_EECD) & GORV_EECD_REQ) == 0;
  }

 private:
  gorv_hw TypedRecord() {
    gorv_hw hw = Record();
    EXPECT_EQ(gorv_setup_init_funcs(&hw, false), GORV_OK);
    return hw;
  }
  static void Generic(gorv_hw& hw) {
    hw.nvm.ops.acquire = gorv_acquire_nvm_generic;
    hw.nvm.ops.release = gorv_release_nvm_generic;
    hw.nvm.ops.validate = gorv_validate_nvm_checksum_generic;
    hw.nvm.ops.update = gorv_update_nvm_checksum_generic;
  }
};

}  // namespace gorv_nvm_test
