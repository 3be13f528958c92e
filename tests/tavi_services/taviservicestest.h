// The 1G family's timesync, FIFO and power services on one small simulated
// card at a time, through the real module 0: the kernel support driver
// installed, a card per bus (0000:<bus>:00), its port opened for full
// initialisation or for register access only.
#pragma once

#include <gtest/gtest.h>

#include "tavicardtest.h"
#include "taviids.h"

namespace taviservicestest {

using namespace taviids;
using tavicardtest::kFullInit;
using tavicardtest::kToolFlags;

class TaviServicesTest : public tavicardtest::TaviCardTest {
 protected:
  // A port of the card at bus (started for full initialisation); the test
  // fails when that fails.
  HWX_ADAPTER_HANDLE Open(UINT32 bus, UINT32 flags = kToolFlags, UINT32 port = 0) {
    return OpenPort(bus, flags, port);
  }
  // One card at bus 3, the library started, its port 0 opened.
  HWX_ADAPTER_HANDLE Build(UINT16 device, UINT32 flags = kToolFlags,
                           hwxsim::TaviConfig config = {});
};

}  // namespace taviservicestest
