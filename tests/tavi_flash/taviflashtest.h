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
#include "taviids.h"

namespace taviflashtest {

using namespace taviids;
using tavicardtest::kToolFlags;
using taviimage::NvmImage;

// A serial part of the given size and identification bytes.
inline hwxsim::TaviFlashPart SerialPart(uint32_t bytes, std::vector<uint8_t> jedec) {
  hwxsim::TaviFlashPart part;
  part.bytes = bytes;
  part.jedec = std::move(jedec);
  return part;
}

// A card whose serial part holds zeros in its first bytes, the rest erased.
inline hwxsim::TaviConfig ZeroedFrom0(hwxsim::TaviFlashPart part, uint32_t bytes) {
  part.image.assign(bytes, 0x00);
  hwxsim::TaviConfig config;
  config.flash = std::move(part);
  return config;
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
  // The part's ID and usable size as the getters answer them.
  static void ExpectIdentity(HWX_ADAPTER_HANDLE handle, HWX_STATUS status, UINT16 id,
                             UINT32 size) {
    UINT16 gotId = 0x1234;
    UINT32 gotSize = 0x1234;
    EXPECT_EQ(HwxGetFlashChipId(handle, &gotId), status);
    EXPECT_EQ(HwxGetFlashSize(handle, &gotSize), status);
    EXPECT_EQ(gotId, id);
    EXPECT_EQ(gotSize, size);
  }
};

}  // namespace taviflashtest
