/*
 * Builds the simulated cards the tests run on, and lets a test read back what a port was told.
 * Start has to come first: it fills in the port number and the record that the log queries and the
 * read override depend on. The queries pick the BAR 0 operations of that port's function out of
 * the machine's log, so they see just what has happened since it was last cleared.
 */
#include "pcietest.h"

#include "adapters_i.h"
#include "hwx/hwx.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"
#include "testfamily.h"

namespace gorvpcietest {

namespace {

// The register whose reads a test forces, and how.
struct Forced {
  uint64_t offset;
  UINT32 clear;
  UINT32 set;
};
// One record serves the whole process, so a later call of ForceReadBits replaces the earlier one,
// and one register at a time is forced.
Forced forced{};

HWX_STATUS ReadForced(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  const HWX_STATUS status = testfamily::ReadRegister32(handle, offset, value);
  // Clearing comes before setting, so a bit in both masks reads as 1.
  if (offset == forced.offset) *value = (*value & ~forced.clear) | forced.set;
  return status;
}

}  // namespace

hwxsim::TaviConfig SpiCard(UINT16 device, uint32_t words, std::vector<uint16_t> nvm) {
  hwxsim::TaviConfig config{.device = device};
  config.eeprom = {.kind = hwxsim::TaviEepromKind::kSpi, .words = words};
  config.nvm = std::move(nvm);
  return config;
}

hwxsim::TaviConfig FlashCard(UINT16 device, std::vector<uint16_t> nvm) {
  hwxsim::TaviConfig config{.device = device, .nvm = std::move(nvm)};
  config.flash = hwxsim::TaviFlashPart{};
  return config;
}

void Checksummed(std::vector<uint16_t>& nvm) {
  if (nvm.size() < 0x40) nvm.resize(0x40, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + nvm[i]);
  // The sum wraps at 16 bits; a block of zeros gets 0xBABA here.
  nvm[0x3F] = static_cast<uint16_t>(0xBABA - sum);
}

void PcieTest::Start(const hwxsim::TaviConfig& config, UINT32 port) {
  Build(config);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  port_ = port;
  hw_ = Record(port);
  ASSERT_NE(hw_.back, nullptr);
  setup_ = gorv_setup_init_funcs(&hw_, true);
  // Cleared after the set-up, so that its own accesses don't count in a test's results.
  ClearLog();
  MarkMessages();
}

std::vector<uint32_t> PcieTest::WritesTo(uint64_t offset) {
  std::vector<uint32_t> values;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == static_cast<int>(port_) && op.address == offset)
      values.push_back(static_cast<uint32_t>(op.value));
  return values;
}

size_t PcieTest::ReadsOf(uint64_t offset) {
  size_t reads = 0;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
    reads += op.bar == 0 && op.function == static_cast<int>(port_) && op.address == offset;
  return reads;
}

void PcieTest::ForceReadBits(uint64_t offset, UINT32 clear, UINT32 set) {
  forced = {offset, clear, set};
  _HwxHandleToStructurePtr(hw_.back)->NdiFunctions.HwxFuncReadMacRegister32 = ReadForced;
}

std::vector<uint64_t> PcieTest::Written() {
  std::vector<uint64_t> offsets;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == static_cast<int>(port_)) offsets.push_back(op.address);
  return offsets;
}

}  // namespace gorvpcietest
