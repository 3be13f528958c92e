// A port of a simulated 1G card with its shared-code record set up with the
// generic tables of its MAC type, for the tests of the PHY services. The
// tests fill the PHY table with the access pair of the path under test and
// a semaphore pair that counts; the PHY transactions are read back from the
// MDIC commands the port was given.
#pragma once

#include <cstdint>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/machine.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_phy.h"
#include "taviids.h"

namespace gorvphytest {

// Device IDs of the generations the tests use, with their PHYs.
using namespace taviids;

// A card of the device, its port 0's PHY replaced when identifier is set.
hwxsim::TaviConfig Card(UINT16 device, uint32_t identifier = 0);

// The card's register writes (their offsets and values), in order.
struct Write {
  uint64_t offset;
  uint32_t value;
  bool operator==(const Write&) const = default;
};

// One MDIC command: read or write, PHY address, register, written data.
struct Mdio {
  bool write;
  uint32_t address;
  uint32_t reg;
  uint16_t data;
  bool operator==(const Mdio&) const = default;
};
Mdio R(uint32_t address, uint32_t reg);
Mdio W(uint32_t address, uint32_t reg, uint16_t data);

// The semaphore pair the tests install: counts, and answers acquire with
// a settable status.
struct Semaphore {
  int taken = 0;
  int given = 0;
  GORV_STATUS answer = GORV_OK;
};
extern Semaphore semaphore;
GORV_STATUS AcquireCounted(gorv_hw* hw);
void ReleaseCounted(gorv_hw* hw);

class GorvPhyTest : public gorvtest::GorvCardTest {
 protected:
  // Builds the card, takes the port's record and sets up its MAC type's
  // tables without touching the hardware; the semaphore pair is
  // installed, phy.addr is the PHY's (1), phy.type and id as read, the
  // machine's log cleared.
  void SetUp(const hwxsim::TaviConfig& config, UINT32 port = 0);
  // Installs a read/write pair as the PHY table's read_reg and write_reg.
  void Use(GORV_STATUS (*read)(gorv_hw*, UINT32, UINT16*),
           GORV_STATUS (*write)(gorv_hw*, UINT32, UINT16));

  UINT32 Reg(uint64_t offset) { return CardRead(offset, port_); }
  std::vector<Write> WritesTo(uint64_t offset);
  // The MDIC commands since the log was last cleared.
  std::vector<Mdio> Transactions();
  // A PHY register of the port's PHY, read or set on the card's side
  // (page 0 unless given).
  uint16_t PhyGet(uint16_t reg, uint16_t page = 0);
  void PhySet(uint16_t reg, uint16_t value, uint16_t page = 0);
  void ClearLog() { machine_.log().Clear(); }
  // Advances the machine's clock.
  void Wait(uint64_t nanoseconds);
  uint64_t Now();

  gorv_hw hw_{};
  UINT32 port_ = 0;
};

// The MDIC pair on phy.addr, as a plain PHY read and write slot.
GORV_STATUS ReadMdic(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS WriteMdic(gorv_hw* hw, UINT32 offset, UINT16 data);

}  // namespace gorvphytest
