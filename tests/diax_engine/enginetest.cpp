/*
 * Supplies the traffic tests with ready-made parameter blocks, link settings and card
 * descriptions, and opens the node they run on. A card description goes into OpenForTraffic, which
 * installs the kernel driver, opens the node on that card, initializes the adapter for traffic and
 * only then switches on debug areas. Each step needs the one before it, and a failed open or
 * initialization gives nullptr, so callers must check the result before using the node.
 */
#include "enginetest.h"

#include "module3/merx_phy.h"

namespace enginetest {

DIAX_TXRX_PARAMETERS LoopbackBlock() {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 1008;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  block.VerifyReceiveData = TRUE;
  block.CalculatePacketDataCrc = TRUE;
  block.VerifyPacketDataCrc = TRUE;
  block.PacketVerifyPercentage = 100;
  return block;
}

HWX_LINK_SETTINGS MacLoopbackSettings() {
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  return settings;
}

hwxsim::T312Config Copper(uint64_t upNanoseconds) {
  hwxsim::T312Config config;
  config.device = HWX_T312_COPPER_DEVICE_ID;
  config.role = hwxsim::T312Role::kCopper;
  config.link.upNanoseconds = upNanoseconds;
  return config;
}

hwxsim::T312Config Fibre(uint64_t upNanoseconds) {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = 3;     // SFP
  module.identification[3] = 0x10;  // 10GBASE-SR
  // The constant holds the maker's three bytes in its bits 31 to 8, first byte on top: 0xAABBCC00
  // would give 0xAA, 0xBB and 0xCC. The shift binds tighter than the mask.
  module.identification[37] = MERX_SFF_VENDOR_OUI_VAREK >> 24;
  module.identification[38] = MERX_SFF_VENDOR_OUI_VAREK >> 16 & 0xFF;
  module.identification[39] = MERX_SFF_VENDOR_OUI_VAREK >> 8 & 0xFF;
  hwxsim::T312Config config;
  config.modules = {module, module};
  config.link.upNanoseconds = upNanoseconds;
  return config;
}

EngineNodeTest::~EngineNodeTest() = default;

DIAX_ADAPTER_NODE* EngineNodeTest::OpenForTraffic(UINT32 mask, const hwxsim::T312Config& config) {
  machine_.kernelDriver().Install();
  if (OpenNode(config, {0, 0, 0}) == nullptr) return nullptr;
  const HWX_STATUS status = DiaxInitializeAdapter(kTrafficInit, node_);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  if (status != HWX_STATUS_SUCCESS) return nullptr;
  if (mask != 0) HwxEnableDebugPrint(mask);
  // The library measures the time-stamp rate once per process (a wait of
  // 100 ms); measured here, it falls inside no test's measured time.
  HwxGetTimeStampsPerMicrosecond();
  return node_;
}

}  // namespace enginetest
