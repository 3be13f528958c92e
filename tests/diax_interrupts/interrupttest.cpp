/*
 * Gives the interrupt tests two views of the simulated card: snapshots of its MSI and MSI-X state,
 * and the values written to one offset, picked from the operation log in order. OpenWithDriver
 * clears that log last, so the filters start without the writes made while opening.
 */
#include "interrupttest.h"

#include "diaxhlpr.h"

namespace interrupttest {

// Callers index this list, so the order must stay: the four MSI words, then the MSI-X control
// word.
std::vector<UINT32> InterruptConfig(const hwxsim::PciFunction& function) {
  return {function.config().Read(kMsi, 4), function.config().Read(kMsi + 4, 4),
          function.config().Read(kMsi + 8, 4), function.config().Read(kMsi + 12, 4),
          function.config().Read(kMsix, 4)};
}

DIAX_ADAPTER_NODE* InterruptNodeTest::OpenWithDriver(const hwxsim::T312Config& config) {
  machine_.kernelDriver().Install();
  OpenNode(config, {0, 0, 0});
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE);
  machine_.log().Clear();
  return node_;
}

std::vector<UINT32> InterruptNodeTest::ConfigWrites(size_t offset) {
  std::vector<UINT32> values;
  for (const hwxsim::Operation& op : machine_.log().Select("config-write", "nic0"))
    if (op.address == offset && op.function == 0) values.push_back(static_cast<UINT32>(op.value));
  return values;
}

std::vector<UINT32> InterruptNodeTest::RegisterWrites(uint64_t offset) {
  std::vector<UINT32> values;
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
    if (op.address == offset && op.function == 0 && op.bar == 0)
      values.push_back(static_cast<UINT32>(op.value));
  return values;
}

std::vector<UINT32> InterruptNodeTest::MsixTable() {
  std::vector<UINT32> table;
  // An entry takes 16 bytes, so vector n starts at word 4 * n.
  for (uint64_t offset = 0; offset < hwxsim::t312::kMsixVectors * 16; offset += 4)
    table.push_back(function(0).messageInterrupts()->table().Peek(offset));
  return table;
}

}  // namespace interrupttest
