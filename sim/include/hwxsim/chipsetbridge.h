// The platform chipset's LPC bridge of the 1G chipset parts' platforms: a
// function of the maker's vendor ID (device 0xC001 by default, class
// 0x060100) at 0000:00:1F.0 whose configuration dword 60 (byte 0xF0) holds
// the SPI controller's root-complex base OR 1 (0 when the firmware set none).
// The base's 16 KB are RAM in which the platform firmware left the flash
// component capabilities: VSCC at +0x30E0 (the jsh4's platforms), LVSCC and
// UVSCC at +0x38C4 and +0x38C8 (the later ones); a value left 0 is a
// register the firmware did not program. Without a bridge the machine has
// none of this.
#pragma once

#include <cstdint>

namespace hwxsim {

class Card;
class Machine;

struct ChipsetBridgeConfig {
  uint16_t device = 0xC001;
  uint64_t spiBase = 0xFE010000;  // page-aligned; 0: dword 60 reads 0
  uint32_t vscc = 0;
  uint32_t lowerVscc = 0;
  uint32_t upperVscc = 0;
};

// Adds the bridge and its RAM. Throws std::invalid_argument when the
// location is taken or the RAM overlaps other RAM.
Card& AddChipsetBridge(Machine& machine, const ChipsetBridgeConfig& config);

}  // namespace hwxsim
