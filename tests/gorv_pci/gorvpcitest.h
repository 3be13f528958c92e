// A port of a simulated PCI or PCI-X 1G card (T103 to T108) with its
// shared-code record set up by its family: tables, MAC, NVM and PHY
// parameters (the mailbox, which these parts lack, is left alone). The
// tests read back the register writes the port was given, through its
// memory BAR or its I/O BAR, and the PCI configuration writes.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/machine.h"
#include "module0/gorv_shared_dispatch.h"
#include "taviids.h"

namespace gorvpcitest {

using namespace taviids;
constexpr UINT16 kT104Fiber = 0x1903;
constexpr UINT16 kT105Fiber = 0x1905;
constexpr UINT16 kT101Fiber = 0x1909;
constexpr UINT16 kT106Rev3 = 0x1912;
constexpr UINT16 kT107Rev3Serdes = 0x1922;
constexpr UINT16 kT107Rev3Bit17 = 0x1924;  // CTRL_EXT bit 17 at initialisation
constexpr UINT16 kT102Rev2 = 0x1933;
constexpr UINT16 kT108Rev2 = 0x193A;

// A card of the device with the NVM words given from word 0.
hwxsim::TaviConfig Card(UINT16 device, std::vector<uint16_t> nvm = {});

// A register write the card was given: the BAR (0 memory, 2 I/O), the
// offset and the value.
struct Write {
  int bar;
  uint64_t offset;
  uint32_t value;
  bool operator==(const Write&) const = default;
};
void PrintTo(const Write& write, std::ostream* out);

class GorvPciTest : public gorvtest::GorvCardTest {
 protected:
  // Builds the card, opens the port with the flags and sets the record up
  // to its PHY parameters; answers the set-up's status. The machine's log is cleared.
  GORV_STATUS Start(const hwxsim::TaviConfig& config, UINT32 port = 0, UINT32 flags = 0,
                    HWX_OS_INIT_OPTIONS options = gorvtest::kDriverless);

  // The port's register as the card holds it (the card's own offset).
  UINT32 Reg(uint64_t offset) { return CardRead(offset, static_cast<UINT8>(port_)); }
  // The port's register writes since the log was cleared, on both BARs;
  // with an offset, only the memory BAR's to it.
  std::vector<Write> Writes();
  std::vector<Write> WritesTo(uint64_t offset);
  // The configuration writes (offset and value) since the log was cleared.
  std::vector<Write> ConfigWrites();
  // A PHY register of the port's PHY on the card's side (page 0 unless
  // given).
  uint16_t PhyGet(uint16_t reg, uint16_t page = 0);
  void PhySet(uint16_t reg, uint16_t value, uint16_t page = 0);
  void ClearLog() { machine_.log().Clear(); }
  void Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  uint64_t Now() { return machine_.clock().Now(); }

  gorv_hw hw_{};
  UINT32 port_ = 0;
};

}  // namespace gorvpcitest
