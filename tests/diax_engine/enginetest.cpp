#include "enginetest.h"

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
