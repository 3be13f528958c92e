// A port of a simulated card of the first PCI Express server and client
// family (T111-T115), its shared-code record set up whole as the adapter
// layer does it. Tests read what the port was given back from the
// machine's log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_type.h"
#include "taviids.h"

namespace gorvpcietest {

// One device of each type; the fiber, SerDes and FPGA boards of the T111.
using namespace taviids;
constexpr UINT16 kT111Fiber = 0x1A03;
constexpr UINT16 kT111Fpga = 0x1A0B;

constexpr uint64_t kMicrosecond = 1000;
constexpr uint64_t kMillisecond = 1000000;

// A card with an SPI EEPROM of the given size holding the words given.
hwxsim::TaviConfig SpiCard(UINT16 device, uint32_t words = 1024, std::vector<uint16_t> nvm = {});
// A T113 or T114 whose NVM is the on-board flash, holding the words given.
hwxsim::TaviConfig FlashCard(UINT16 device, std::vector<uint16_t> nvm = {});
// Words 0x00-0x3F made to sum to 0xBABA through word 0x3F.
void Checksummed(std::vector<uint16_t>& nvm);

class PcieTest : public gorvtest::GorvCardTest {
 protected:
  // Builds the card, sets the port's record up whole and clears the log;
  // the shared code's messages are on.
  void Start(const hwxsim::TaviConfig& config, UINT32 port = 0);

  // The values the port wrote to a register since the log was cleared.
  std::vector<uint32_t> WritesTo(uint64_t offset);
  // Every register the port wrote, in order.
  std::vector<uint64_t> Written();
  // How often the port read a register since the log was cleared.
  size_t ReadsOf(uint64_t offset);
  // From now on the port's reads of a register come back with the bits of
  // clear cleared and those of set set; the card's register stays as it is.
  void ForceReadBits(uint64_t offset, UINT32 clear, UINT32 set);
  void ClearLog() { machine_.log().Clear(); }
  uint64_t Now() { return machine_.clock().Now(); }
  UINT32 Reg(uint64_t offset) { return CardRead(offset, static_cast<UINT8>(port_)); }
  std::string Detail() { return Messages(HWX_DEBUG_MASK_DETAIL); }

  gorv_hw hw_{};
  UINT32 port_ = 0;
  GORV_STATUS setup_ = GORV_OK;
};

// A fixture whose test runs once per case of a table, each on its own
// card.
template <typename Case>
class PcieCaseTest : public PcieTest, public ::testing::WithParamInterface<Case> {};

}  // namespace gorvpcietest
