#include "lomtest.h"

#include "../../sim/devices/taviphy.h"
#include "../../sim/devices/tavisemaphores.h"
#include "hwx/hwx.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_api.h"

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

void GorvLomTest::FirmwareHolds(UINT16 claims, uint64_t nanoseconds) {
  model().semaphores().Hold(hwxsim::TaviSemaphores::Which::kSwFwSync, UINT32{claims} << 16,
                            nanoseconds == 0 ? hwxsim::SemaphoreRegister::kForever : nanoseconds,
                            machine_.clock());
}

uint16_t GorvLomTest::Phy(UINT32 offset) {
  return model().phys().Phy(static_cast<uint8_t>(port_))->Paged(offset >> 5, offset & 0x1F);
}

void GorvLomTest::SetPhy(UINT32 offset, uint16_t value) {
  model().phys().Phy(static_cast<uint8_t>(port_))->SetPaged(offset >> 5, offset & 0x1F, value);
}

uint16_t GorvLomTest::Leskar(unsigned reg) {
  return model().serdes().leskar(static_cast<uint8_t>(port_), reg);
}

}  // namespace gorvlomtest
