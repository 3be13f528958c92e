// 1G ports' flash through the real module 0 on simulated cards: one card at
// bus 3, the library started driverless, the port opened with the update
// tool's flags.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters_i.h"
#include "hwx/hwx.h"
#include "hwxsim/tavi.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "tavicardtest.h"
#include "taviimage.h"

namespace taviflashtest {

constexpr UINT16 kT108 = 0x1938;  // type 13
constexpr UINT16 kT111 = 0x1A00;  // type 20
constexpr UINT16 kT113 = 0x1A18;  // type 30
constexpr UINT16 kT114 = 0x1A1C;  // type 31
constexpr UINT16 kJsh4 = 0x1C02;  // type 50
constexpr UINT16 kVnq = 0x1C30;   // type 53
constexpr UINT16 kT121 = 0x1B00;  // type 60
constexpr UINT16 kT123 = 0x1B20;  // type 64
constexpr UINT16 kT124 = 0x1B30;  // type 65
constexpr UINT16 kT125 = 0x1B40;  // type 67
using tavicardtest::kToolFlags;
using taviimage::NvmImage;

// A serial part of the given size and identification bytes.
inline hwxsim::TaviFlashPart SerialPart(uint32_t bytes, std::vector<uint8_t> jedec) {
  hwxsim::TaviFlashPart part;
  part.bytes = bytes;
  part.jedec = std::move(jedec);
  return part;
}

class TaviFlashTest : public tavicardtest::TaviCardTest {
 protected:
  // A card of the device at bus 3, the library started driverless and the
  // port opened with the flags.
  HWX_ADAPTER_HANDLE Open(UINT16 device, hwxsim::TaviConfig config = {},
                          UINT32 flags = kToolFlags) {
    AddCard(device, 3, std::move(config));
    StartDriverless();
    return OpenPort(3, flags, 0);
  }
  static HWX_FLASH_INFORMATION& Info(HWX_ADAPTER_HANDLE handle) {
    return adapter(handle).FlashInfo;
  }
};

}  // namespace taviflashtest
