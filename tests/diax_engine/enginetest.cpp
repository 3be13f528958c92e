#include "enginetest.h"

namespace enginetest {

EngineNodeTest::~EngineNodeTest() = default;

DIAX_ADAPTER_NODE* EngineNodeTest::OpenForTraffic(UINT32 mask, const hwxsim::T312Config& config) {
  machine_.kernelDriver().Install();
  if (OpenNode(config, {0, 0, 0}) == nullptr) return nullptr;
  const HWX_STATUS status = DiaxInitializeAdapter(kTrafficInit, node_);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  if (status != HWX_STATUS_SUCCESS) return nullptr;
  if (mask != 0) HwxEnableDebugPrint(mask);
  return node_;
}

}  // namespace enginetest
