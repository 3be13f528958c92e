/*
 * Builds a simulated card with one port's record for the LOM tests and turns the machine's log
 * into register and PHY writes. Start comes first, as it fills hw_ and port_ and empties the log.
 * WritesTo filters the log by port, PhyWrites decodes its result into paged writes, and
 * PhyWritesTo narrows those to one register. Phy, SetPhy and Leskar reach the model directly.
 */
#include "lomtest.h"

#include "../../sim/devices/taviphy.h"
#include "../../sim/devices/tavisemaphores.h"
#include "hwx/hwx.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"

namespace gorvlomtest {

hwxsim::TaviConfig LomCard(UINT16 device, uint32_t words, std::vector<uint16_t> nvm) {
  hwxsim::TaviConfig config{.device = device};
  config.eeprom = {.kind = hwxsim::TaviEepromKind::kSpi, .words = words};
  config.nvm = std::move(nvm);
  return config;
}

GORV_STATUS GorvLomTest::Start(const hwxsim::TaviConfig& config, UINT32 port) {
  Build(config);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  port_ = port;
  hw_ = Record(port);
  EXPECT_NE(hw_.back, nullptr);
  const GORV_STATUS status = gorv_setup_init_funcs(&hw_, true);
  // Cleared after the set-up, so a test sees just the writes and messages that it causes itself.
  ClearLog();
  MarkMessages();
  return status;
}

std::vector<uint32_t> GorvLomTest::WritesTo(uint64_t offset) {
  std::vector<uint32_t> writes;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == static_cast<int>(port_) && op.address == offset)
      writes.push_back(static_cast<uint32_t>(op.value));
  return writes;
}

std::vector<PhyWrite> GorvLomTest::PhyWrites() {
  constexpr uint32_t write_opcode = 1u << 26;
  std::vector<PhyWrite> writes;
  // Both pages start at 0 on each call. A write logged before its page selection therefore counts
  // as page 0, so clear the log before a selection, not between it and its write.
  UINT32 low_page = 0;   // selected through register 22
  UINT32 high_page = 0;  // through register 29, for registers 30 and 31
  for (const uint32_t mdic : WritesTo(0x0020)) {
    if ((mdic & write_opcode) == 0) continue;
    const UINT32 reg = mdic >> 16 & 0x1F;
    const auto data = static_cast<uint16_t>(mdic);
    if (reg == 22 || reg == 29) {
      (reg == 22 ? low_page : high_page) = data;
      continue;
    }
    // After 2 goes to register 22, a write to register 21 becomes 2 << 5 | 21 = 85.
    writes.push_back({(reg < 30 ? low_page : high_page) << 5 | reg, data});
  }
  return writes;
}

std::vector<uint16_t> GorvLomTest::PhyWritesTo(UINT32 offset) {
  std::vector<uint16_t> data;
  for (const PhyWrite& write : PhyWrites())
    if (write.offset == offset) data.push_back(write.data);
  return data;
}

void GorvLomTest::FirmwareHolds(UINT16 claims, uint64_t nanoseconds) {
  // The claims move to the upper half of the register, where the firmware's bits lie, and a time
  // of 0 becomes a hold without end.
  model().semaphores().Hold(hwxsim::TaviSemaphores::Which::kSwFwSync, UINT32{claims} << 16,
                            nanoseconds == 0 ? hwxsim::SemaphoreRegister::kForever : nanoseconds,
                            machine_.clock());
}

uint16_t GorvLomTest::Phy(UINT32 offset) {
  // Splits the number back into page and register: 6192 is page 193, register 16.
  return model().phys().Phy(static_cast<uint8_t>(port_))->Paged(offset >> 5, offset & 0x1F);
}

void GorvLomTest::SetPhy(UINT32 offset, uint16_t value) {
  model().phys().Phy(static_cast<uint8_t>(port_))->SetPaged(offset >> 5, offset & 0x1F, value);
}

uint16_t GorvLomTest::Leskar(unsigned reg) {
  return model().serdes().leskar(static_cast<uint8_t>(port_), reg);
}

}  // namespace gorvlomtest
