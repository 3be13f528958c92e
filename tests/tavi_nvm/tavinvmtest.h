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
#include "taviids.h"

namespace tavinvmtest {

using namespace taviids;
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
