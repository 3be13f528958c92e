// A port of a simulated server-family card (T121 to t127) with its
// shared-code record set up whole, as the adapter layer does it: the
// family's tables filled and the parameters read from the card. The tests
// read back what the port was given from the machine's log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_type.h"
#include "taviids.h"

namespace gorvservertest {

using namespace taviids;

constexpr uint64_t kMillisecond = 1000000;

// A register write the port was given.
struct Write {
  uint64_t offset;
  uint32_t value;
  bool operator==(const Write&) const = default;
};

// The card's SPI EEPROM: its size and the words it holds.
hwxsim::TaviConfig SpiCard(UINT16 device, uint32_t words, std::vector<uint16_t> nvm = {});

// Words of a section that sum to 0xBABA, its checksum in the last; the
// section's other words as given.
void Checksummed(std::vector<uint16_t>& nvm, uint16_t section);

class GorvServerTest : public gorvtest::GorvCardTest {
 protected:
  // Builds the card, sets the port's record up whole and clears the
  // machine's log; the shared code's messages are on.
  void Start(const hwxsim::TaviConfig& config, UINT32 port = 0,
             HWX_OS_INIT_OPTIONS options = gorvtest::kDriverless);

  // The port's register writes since the log was last cleared, all or to
  // one register.
  std::vector<Write> Writes();
  std::vector<Write> WritesTo(uint64_t offset);
  void ClearLog() { machine_.log().Clear(); }
  uint64_t Now() { return machine_.clock().Now(); }
  void Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  // A register of the port, read on the card's side.
  UINT32 Reg(uint64_t offset) { return CardRead(offset, static_cast<UINT8>(port_)); }
  // The messages of the shared code since the last mark.
  std::string Detail() { return Messages(HWX_DEBUG_MASK_DETAIL); }

  gorv_hw hw_{};
  UINT32 port_ = 0;
};

}  // namespace gorvservertest
