// A port of a simulated dual-port LOM card (T130) with its shared-code
// record set up whole, as the adapter layer does it. The tests read back
// what the port was given from the machine's log, and drive the other
// port, the firmware and the PHY from the card's side.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_type.h"

namespace gorvlomtest {

constexpr UINT16 kCopper = 0x1A30;
constexpr UINT16 kSerdes = 0x1A33;
constexpr uint64_t kMillisecond = 1000000;

// A two-port card with an SPI EEPROM of the given size and words.
hwxsim::TaviConfig LomCard(UINT16 device = kCopper, uint32_t words = 1024,
                           std::vector<uint16_t> nvm = {});

// A T142 register write as it reached the PHY: the paged number (page << 5
// | register, the page as last selected for it) and the data.
struct PhyWrite {
  UINT32 offset;
  uint16_t data;
  bool operator==(const PhyWrite&) const = default;
};

class GorvLomTest : public gorvtest::GorvCardTest {
 protected:
  // Builds the card, sets the port's record up whole (the answer is the
  // set-up's) and clears the machine's log; the shared code's messages are
  // on.
  GORV_STATUS Start(const hwxsim::TaviConfig& config = LomCard(), UINT32 port = 0);

  // The port's register writes to one register since the log was cleared.
  std::vector<uint32_t> WritesTo(uint64_t offset);
  void ClearLog() { machine_.log().Clear(); }
  uint64_t Now() { return machine_.clock().Now(); }
  void Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  // A register of the port, read and written on the card's side.
  UINT32 Reg(uint64_t offset) { return CardRead(offset, static_cast<UINT8>(port_)); }
  // The messages of the shared code since the last mark.
  std::string Detail() { return Messages(HWX_DEBUG_MASK_DETAIL); }
  // The firmware holds SW_FW_SYNC claims (its bits 16 higher) for
  // nanoseconds (0: for good).
  void FirmwareHolds(UINT16 claims, uint64_t nanoseconds = 0);
  // The port's T142 register writes since the log was cleared, page
  // selections left out; all or those to one register.
  std::vector<PhyWrite> PhyWrites();
  std::vector<uint16_t> PhyWritesTo(UINT32 offset);
  // The port's PHY register (page << 5 | register) on the card's side.
  uint16_t Phy(UINT32 offset);
  void SetPhy(UINT32 offset, uint16_t value);
  // A Leskar register of the port on the card's side.
  uint16_t Leskar(unsigned reg);

  gorv_hw hw_{};
  UINT32 port_ = 0;
};

}  // namespace gorvlomtest
