/*
 * Opens port 0 and empties the device model's log afterwards, so that the queries see only the
 * register traffic a test causes itself.
 */
#include "registertest.h"

namespace registertest {

DIAX_ADAPTER_NODE* RegisterNodeTest::Open(const hwxsim::T312Config& config) {
  OpenNode(config);
  machine_.log().Clear();
  return node_;
}

hwxsim::T312Config RegisterNodeTest::Copper() {
  hwxsim::T312Config config;
  config.device = HWX_T312_COPPER_DEVICE_ID;
  return config;
}

std::vector<UINT32> RegisterNodeTest::Accesses(hwxsim::OperationKind kind, uint64_t offset) {
  std::vector<UINT32> values;
  for (const hwxsim::Operation& op : machine_.log().Select(kind, "nic0"))
    if (op.address == offset && op.function == 0 && op.bar == 0)
      values.push_back(static_cast<UINT32>(op.value));
  return values;
}

size_t RegisterNodeTest::AllAccesses() {
  size_t count = 0;
  // Accesses also filters on BAR 0, whereas this total takes in function 0's reads and writes on
  // whatever BAR they reach.
  for (const hwxsim::OperationKind kind :
       {hwxsim::OperationKind("mmio-read"), hwxsim::OperationKind("mmio-write")})
    for (const hwxsim::Operation& op : machine_.log().Select(kind, "nic0"))
      count += op.function == 0 ? 1 : 0;
  return count;
}

}  // namespace registertest
