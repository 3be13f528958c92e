// The single-port parts' OTP and flash through the real module 0: one small
// simulated card at bus 3, the library started driverless as the update
// tool runs it, the port opened with the tool's flags.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../sim/devices/taviflash.h"
#include "../tavi_flash/taviflashtest.h"
#include "hwxsim/machine.h"
#include "t126image.h"

namespace tavit126test {

using namespace taviids;
using tavicardtest::kToolFlags;

// A T126 whose flash of the given size holds the image; its firmware
// running unless told otherwise.
inline hwxsim::TaviConfig T126Card(uint32_t flashBytes, std::vector<uint8_t> image,
                                   bool firmware = true, bool protectedMode = false) {
  // Serial parts whose second identification byte names the size: 256 KB,
  // 512 KB, 1 MB, 2 MB.
  const uint8_t type = flashBytes == 0x40000    ? 0x43
                       : flashBytes == 0x80000  ? 0x44
                       : flashBytes == 0x100000 ? 0x45
                                                : 0x46;
  hwxsim::TaviConfig config{.device = kT126};
  config.flash = hwxsim::TaviFlashPart{
      .bytes = flashBytes, .jedec = {0x1F, type, 0x01}, .image = std::move(image)};
  config.flash->protectedMode = protectedMode;
  config.firmware.present = firmware;
  return config;
}

class TaviT126Test : public taviflashtest::TaviFlashTest {
 protected:
  // The simulated flash's bytes, of the first card or another.
  std::vector<uint8_t> FlashBytes(uint32_t from, uint32_t count, UINT32 card = 0) {
    const auto bytes = model(card).flash().serial()->bytes().subspan(from, count);
    return {bytes.begin(), bytes.end()};
  }
  UINT16 NvmWord(HWX_ADAPTER_HANDLE handle, UINT32 word) {
    UINT16 value = 0;
    EXPECT_EQ(HwxReadEeprom16(handle, word, &value), HWX_STATUS_SUCCESS);
    return value;
  }
  // The values written to a register since the log was last cleared.
  std::vector<uint32_t> Writes(uint64_t offset) {
    std::vector<uint32_t> values;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write"))
      if (op.bar == 0 && op.address == offset) values.push_back(static_cast<uint32_t>(op.value));
    return values;
  }
};

}  // namespace tavit126test
