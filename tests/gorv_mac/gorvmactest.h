// A port of a simulated 1G card with its shared-code record set up with the
// generic tables of its MAC type, for the tests of the shared MAC services.
// Where those services read the NVM or the PHY, the record reads NVM words
// through EERD and PHY registers through MDIC.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/machine.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mac.h"
#include "taviids.h"

namespace gorvmactest {

// Device IDs of the generations the tests use.
using namespace taviids;

// A card of the device.
hwxsim::TaviConfig Card(UINT16 device);

// The card's register writes (their offsets and values), in order.
struct Write {
  uint64_t offset;
  uint32_t value;
  bool operator==(const Write&) const = default;
};
void PrintTo(const Write& write, std::ostream* out);

class GorvMacTest : public gorvtest::GorvCardTest {
 protected:
  // Builds the card, takes the port's record and sets up its MAC type's
  // tables without touching the hardware; the NVM (its first 0x200 words)
  // and PHY (at address 1) accesses are installed, the machine's log
  // cleared.
  void SetUp(const hwxsim::TaviConfig& config, UINT32 port = 0,
             HWX_OS_INIT_OPTIONS options = gorvtest::kDriverless);

  // The port's register as the card holds it.
  UINT32 Reg(uint64_t offset) { return CardRead(offset, port_); }
  // The register writes to the port since the log was last cleared, but
  // for the NVM and PHY reads' own (EERD, MDIC); with an offset, only those
  // to it.
  std::vector<Write> Writes();
  std::vector<Write> WritesTo(uint64_t offset);
  // The offsets of the register reads since the log was last cleared.
  std::vector<uint64_t> Reads();
  void ClearLog() { machine_.log().Clear(); }
  // Advances the machine's clock.
  void Wait(uint64_t nanoseconds);

  gorv_hw hw_{};
  UINT32 port_ = 0;
};

// The link partner of a copper port comes up this long after a restart.
constexpr uint64_t kCopperLinkNanoseconds = 1000000;

// A copper port of a T111 with auto-negotiation on and STATUS's speed and
// duplex for its link, facing the partner given.
class GorvCopperTest : public GorvMacTest {
 protected:
  void StartCopper(hwxsim::TaviPartner partner = {});
  // The PHY advertises the abilities given (register 4, and 9 for 1000
  // Mb/s) and restarts auto-negotiation.
  void Advertise(UINT16 advertisement, UINT16 gigabit);
};

}  // namespace gorvmactest
