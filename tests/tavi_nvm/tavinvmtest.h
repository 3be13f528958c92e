// 1G ports' NVM through the real module 0 on simulated cards: one card at
// bus 3, the library started driverless, the port opened with the update
// tool's flags; the card's EEPROM words and its "eeprom-write" log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters_i.h"
#include "hwx/hwx.h"
#include "hwxsim/tavi.h"
#include "module0/tavi_i.h"
#include "tavicardtest.h"
#include "taviimage.h"

namespace tavinvmtest {

constexpr UINT16 kT101 = 0x1908;  // type 7, Microwire
constexpr UINT16 kT102 = 0x1930;  // type 11, Microwire or SPI
constexpr UINT16 kT108 = 0x1938;  // type 13, Microwire or SPI
constexpr UINT16 kT111 = 0x1A00;  // type 20
constexpr UINT16 kT113 = 0x1A18;  // type 30
constexpr UINT16 kT130 = 0x1A30;  // type 40
constexpr UINT16 kT121 = 0x1B00;  // type 60
constexpr UINT16 kT122 = 0x1B10;  // type 62
constexpr UINT16 kT123 = 0x1B20;  // type 64
constexpr UINT16 kT124 = 0x1B30;  // type 65
constexpr UINT16 kT125 = 0x1B40;  // type 67
constexpr UINT16 kT127 = 0x1B5C;  // type 69
using tavicardtest::kToolFlags;

using taviimage::NvmImage;

class TaviNvmTest : public tavicardtest::TaviCardTest {
 protected:
  // The library started driverless, as the update tool runs.
  void Start() { StartDriverless(); }
  // A card at bus 3 and the library started.
  hwxsim::TaviModel& Build(UINT16 device, hwxsim::TaviConfig config = {});
  // The port (PCI function) of the card at the bus, opened with the flags.
  HWX_ADAPTER_HANDLE Open(UINT32 bus = 3, UINT32 flags = kToolFlags, UINT32 port = 0) {
    return OpenPort(bus, flags, port);
  }

  // Every word of the card's serial EEPROM.
  static std::vector<uint16_t> Words(hwxsim::TaviModel& model);
  // The words the card's EEPROM programmed since the log was cleared.
  std::vector<std::pair<uint32_t, uint16_t>> EepromWrites(UINT32 bus = 3);

  static HWX_ADAPTER_STRUCTURE& Adapter(HWX_ADAPTER_HANDLE handle) {
    return *_HwxHandleToStructurePtr(handle);
  }
};

}  // namespace tavinvmtest
