/*
 * Builds the simulated card, runs the shared code's set-up on one port's record, and filters the
 * machine's log down to that port's register writes. Start has to come first: it fixes the port
 * the filter uses and empties the log, so later reads of it hold only what the test itself caused.
 */
#include "servertest.h"

#include "hwx/hwx.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"

namespace gorvservertest {

hwxsim::TaviConfig SpiCard(UINT16 device, uint32_t words, std::vector<uint16_t> nvm) {
  hwxsim::TaviConfig config{.device = device};
  config.eeprom = {.kind = hwxsim::TaviEepromKind::kSpi, .words = words};
  config.nvm = std::move(nvm);
  return config;
}

void Checksummed(std::vector<uint16_t>& nvm, uint16_t section) {
  if (nvm.size() < section + 64u) nvm.resize(section + 64u, 0);
  uint16_t sum = 0;
  for (uint16_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + nvm[section + i]);
  // Arithmetic wraps at 16 bits: if the first 63 words sum to 0x1111, the last becomes 0xA9A9 and
  // all 64 sum to 0xBABA.
  nvm[section + 63] = static_cast<uint16_t>(0xBABA - sum);
}

void GorvServerTest::Start(const hwxsim::TaviConfig& config, UINT32 port,
                           HWX_OS_INIT_OPTIONS options) {
  Build(config, options);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  port_ = port;
  hw_ = Record(port);
  ASSERT_NE(hw_.back, nullptr);
  ASSERT_EQ(gorv_setup_init_funcs(&hw_, true), GORV_OK);
  ClearLog();
  MarkMessages();
}

std::vector<Write> GorvServerTest::Writes() {
  std::vector<Write> writes;
  // The log covers the whole machine, so BAR 0 and the function number pick out this port's
  // registers.
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == static_cast<int>(port_))
      writes.push_back({op.address, static_cast<uint32_t>(op.value)});
  return writes;
}

std::vector<Write> GorvServerTest::WritesTo(uint64_t offset) {
  std::vector<Write> writes;
  for (const Write& write : Writes())
    if (write.offset == offset) writes.push_back(write);
  return writes;
}

}  // namespace gorvservertest
