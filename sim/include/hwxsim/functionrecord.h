// The record of a model's PCI function, made from what varies between the
// models: the IDs, class, revision, configuration size, the BARs' kinds and
// sizes, an expansion ROM and the message interrupts. The BARs and the ROM
// get their addresses from the card's windows (barwindows.h); the ROM's
// address register (0x30) is a configuration field whose address bits, for
// a ROM of that size, and enable bit the host may write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pci.h"

namespace hwxsim {

constexpr uint32_t kClassNetworkEthernet = 0x020000;

struct BarShape {
  int index = 0;
  BarKind kind = BarKind::None;
  uint64_t size = 0;
};

struct FunctionFields {
  PciAddress location = {};  // the card's
  uint8_t function = 0;
  uint16_t vendor = 0;
  uint16_t device = 0;
  uint16_t subsystemVendor = 0;
  uint16_t subsystemDevice = 0;
  uint32_t classCode = kClassNetworkEthernet;
  uint8_t revision = 0;
  size_t configSize = 4096;
  std::vector<BarShape> bars = {};
  uint64_t expansionRom = 0;  // the ROM's bytes (0: none)
  std::optional<MessageInterruptsLayout> messageInterrupts = {};
};

FunctionDescription DescribeFunction(const FunctionFields& fields);

}  // namespace hwxsim
