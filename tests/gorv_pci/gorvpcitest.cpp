/*
 * Brings a simulated card to the state the tests start from and turns the machine's operation log
 * into lists of writes. Start builds the card, runs the set-up steps in order and then clears the
 * log, so later lists hold what the test itself caused. The PHY accessors go straight to the model
 * by port_, which Start sets, and not through MDIC.
 */
#include "gorvpcitest.h"

#include <gtest/gtest.h>

#include "../../sim/devices/taviphy.h"
#include "hwxsim/oplog.h"

namespace gorvpcitest {

hwxsim::TaviConfig Card(UINT16 device, std::vector<uint16_t> nvm) {
  hwxsim::TaviConfig config;
  config.device = device;
  config.nvm = std::move(nvm);
  return config;
}

void PrintTo(const Write& write, std::ostream* out) {
  *out << std::hex << "{bar " << write.bar << ", 0x" << write.offset << ", 0x" << write.value
       << "}";
}

GORV_STATUS GorvPciTest::Start(const hwxsim::TaviConfig& config, UINT32 port, UINT32 flags,
                               HWX_OS_INIT_OPTIONS options) {
  Build(config, options);
  port_ = port;
  hw_ = Record(port, flags);
  EXPECT_NE(hw_.back, nullptr);
  GORV_STATUS status = gorv_setup_init_funcs(&hw_, false);
  // A step runs only if those before it succeeded, so the first failure is the status returned.
  for (GORV_STATUS (*step)(gorv_hw*) :
       {gorv_init_mac_params, gorv_init_nvm_params, gorv_init_phy_params})
    if (status == GORV_OK) status = step(&hw_);
  ClearLog();
  return status;
}

std::vector<Write> GorvPciTest::Writes() {
  std::vector<Write> writes;
  // The log is the whole machine's; the filter keeps the writes of this port's function.
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.function == static_cast<int>(port_))
      writes.push_back({op.bar, op.address, static_cast<uint32_t>(op.value)});
  return writes;
}

std::vector<Write> GorvPciTest::WritesTo(uint64_t offset) {
  std::vector<Write> writes = Writes();
  std::erase_if(writes, [&](const Write& w) { return w.bar != 0 || w.offset != offset; });
  return writes;
}

std::vector<Write> GorvPciTest::ConfigWrites() {
  std::vector<Write> writes;
  // Not filtered by function; BAR -1 marks a configuration write.
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("config-write")))
    writes.push_back({-1, op.address, static_cast<uint32_t>(op.value)});
  return writes;
}

uint16_t GorvPciTest::PhyGet(uint16_t reg, uint16_t page) {
  return model().phys().Phy(static_cast<uint8_t>(port_))->Paged(page, reg);
}

void GorvPciTest::PhySet(uint16_t reg, uint16_t value, uint16_t page) {
  model().phys().Phy(static_cast<uint8_t>(port_))->SetPaged(page, reg, value);
}

}  // namespace gorvpcitest
