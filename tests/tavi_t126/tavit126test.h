// The single-port parts' OTP and flash through the real module 0: one small
// simulated card at bus 3, the library started driverless as the update
// tool runs it, the port opened with the tool's flags.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../tavi_flash/taviflashtest.h"
#include "hwxsim/machine.h"

namespace tavit126test {

using namespace taviids;
using tavicardtest::kToolFlags;

class TaviT126Test : public taviflashtest::TaviFlashTest {
 protected:
  // The values written to a register since the log was last cleared.
  std::vector<uint32_t> Writes(uint64_t offset) {
    std::vector<uint32_t> values;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write"))
      if (op.bar == 0 && op.address == offset) values.push_back(static_cast<uint32_t>(op.value));
    return values;
  }
};

}  // namespace tavit126test
