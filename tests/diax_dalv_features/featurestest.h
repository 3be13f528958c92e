// PF 0 of a simulated 40G card as a diagnostics node opened for traffic,
// with its VSI in the embedded switch and the firmware's commands at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dalvnodetest.h"
#include "diax/diax.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401switch.h"

namespace dalv_features {

constexpr HWX_STATUS kConfigurationFailure = 0xC86B7024;
constexpr HWX_STATUS kFailedValidation = 0x486B701A;
constexpr HWX_STATUS kNotReceived = 0xC86B7014;
constexpr UINT32 kFailureMask = 0x900000;
constexpr UINT32 kProgressMask = 0x100000;

class DalvFeaturesTest : public dalvtest::DalvNodeTest {
 protected:
  void Open() {
    Build();
    node_ = Node(0, dalvtest::kAllFlags);
    ASSERT_NE(node_, nullptr);
    handle_ = node_->AdapterHandle;
  }
  // The default link settings in MAC loopback.
  HWX_LINK_SETTINGS MacLoopback() {
    HWX_LINK_SETTINGS settings{};
    EXPECT_EQ(_DiaxDalvGetDefaultLinkSettings(node_, &settings), HWX_STATUS_SUCCESS);
    settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
    return settings;
  }
  const hwxsim::T401Vsi& PfVsi() {
    return *model().lan().embeddedSwitch().vsi(hwxsim::T401Firmware::VsiSeid(0));
  }
  // The PF's admin-queue commands of the opcode since the mark, oldest first.
  std::vector<hwxsim::AdminCommandRecord> Commands(uint16_t opcode, size_t from = 0) {
    std::vector<hwxsim::AdminCommandRecord> found;
    const auto& commands = model().adminQueue(0).commands();
    for (size_t at = from; at < commands.size(); ++at)
      if (commands[at].descriptor.opcode() == opcode) found.push_back(commands[at]);
    return found;
  }
  size_t CommandMark() { return model().adminQueue(0).commands().size(); }

  DIAX_ADAPTER_NODE* node_ = nullptr;
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace dalv_features
