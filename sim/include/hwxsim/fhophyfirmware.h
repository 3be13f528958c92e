// What the 25G external PHY's SBus processors (the SBus master and the
// SerDes) report of their firmware: version and build, and the instruction
// memory an upload must leave for the processor's CRC check to pass.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace hwxsim {

struct FhoProcessorFirmware {
  uint16_t version = 0;
  uint16_t build = 0;
  // The 16-bit words the memory should hold after an upload, in upload
  // order; without them any upload passes the check.
  std::optional<std::vector<uint16_t>> image = {};
};

struct FhoPhyFirmware {
  FhoProcessorFirmware sbus = {.version = 0x1018, .build = 0x0021};
  FhoProcessorFirmware serdes = {.version = 0x1061, .build = 0x2047};
};

}  // namespace hwxsim
