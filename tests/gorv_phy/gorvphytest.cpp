/*
 * Prepares a simulated card for the PHY access tests and turns its register log into values they
 * can compare. SetUp builds the card, runs the driver's set-up, replaces the semaphore slots with
 * counting ones and the register slots with plain MDIC, identifies the PHY and clears the log.
 * After its access a test asks Transactions, which decodes the MDIC writes found by WritesTo, or
 * PhyGet, which looks into the simulated PHY without the driver. The counters are in the global
 * semaphore, which SetUp resets for each test.
 */
#include "gorvphytest.h"

#include <gtest/gtest.h>

#include "../../sim/devices/taviphy.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_binding.h"

namespace gorvphytest {

Semaphore semaphore;

hwxsim::TaviConfig Card(UINT16 device, uint32_t identifier) {
  hwxsim::TaviConfig config;
  config.device = device;
  if (identifier != 0) config.phy = {{.identifier = identifier}};
  return config;
}

Mdio R(uint32_t address, uint32_t reg) { return {false, address, reg, 0}; }
Mdio W(uint32_t address, uint32_t reg, uint16_t data) { return {true, address, reg, data}; }

GORV_STATUS AcquireCounted(gorv_hw*) {
  ++semaphore.taken;
  return semaphore.answer;
}
void ReleaseCounted(gorv_hw*) { ++semaphore.given; }

void GorvPhyTest::SetUp(const hwxsim::TaviConfig& config, UINT32 port) {
  semaphore = {};
  Build(config);
  port_ = port;
  hw_ = Record(port);
  ASSERT_NE(hw_.back, nullptr);
  ASSERT_EQ(gorv_setup_init_funcs(&hw_, false), GORV_OK);
  // Must follow gorv_setup_init_funcs, which fills these slots itself and would overwrite the
  // counting functions.
  hw_.phy.ops.acquire = AcquireCounted;
  hw_.phy.ops.release = ReleaseCounted;
  hw_.phy.addr = 1;
  Use(ReadMdic, WriteMdic);
  ASSERT_EQ(gorv_get_phy_id(&hw_), GORV_OK);
  hw_.phy.type = gorv_get_phy_type_from_id(hw_.phy.id);
  // Last, so that the identifier reads made above do not appear in a test's transactions.
  ClearLog();
}

void GorvPhyTest::Use(GORV_STATUS (*read)(gorv_hw*, UINT32, UINT16*),
                      GORV_STATUS (*write)(gorv_hw*, UINT32, UINT16)) {
  hw_.phy.ops.read_reg = read;
  hw_.phy.ops.write_reg = write;
}

std::vector<Write> GorvPhyTest::WritesTo(uint64_t offset) {
  std::vector<Write> writes;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == static_cast<int>(port_) && op.address == offset)
      writes.push_back({op.address, static_cast<uint32_t>(op.value)});
  return writes;
}

std::vector<Mdio> GorvPhyTest::Transactions() {
  std::vector<Mdio> transactions;
  for (const Write& write : WritesTo(GORV_MDIC)) {
    // A write with neither operation bit starts no transaction, so it is left out.
    if ((write.value & (GORV_MDIC_OP_READ | GORV_MDIC_OP_WRITE)) == 0) continue;
    const bool is_write = (write.value & GORV_MDIC_OP_WRITE) != 0;
    // The shift binds tighter than the mask, so each field is moved down first and then cut to
    // five bits.
    transactions.push_back({is_write, write.value >> GORV_MDIC_PHY_SHIFT & 0x1F,
                            write.value >> GORV_MDIC_REG_SHIFT & 0x1F,
                            static_cast<uint16_t>(is_write ? write.value & 0xFFFF : 0)});
  }
  return transactions;
}

uint16_t GorvPhyTest::PhyGet(uint16_t reg, uint16_t page) {
  return model().phys().Phy(static_cast<uint8_t>(port_))->Paged(page, reg);
}

void GorvPhyTest::PhySet(uint16_t reg, uint16_t value, uint16_t page) {
  model().phys().Phy(static_cast<uint8_t>(port_))->SetPaged(page, reg, value);
}

void GorvPhyTest::Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
uint64_t GorvPhyTest::Now() { return machine_.clock().Now(); }

GORV_STATUS ReadMdic(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return gorv_read_phy_reg_mdic(hw, offset, data);
}

GORV_STATUS WriteMdic(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return gorv_write_phy_reg_mdic(hw, offset, data);
}

}  // namespace gorvphytest
