#include "loopbacktest.h"

#include <sstream>

#include "module3/merx_i.h"

namespace loopbacktest {

// The identifier the family's shared code knows as the outside 10G PHY.
constexpr uint32_t kOutside10gPhyIdentifier = 0x03A1B420;

hwxsim::T312Config Copper(bool outside10gPhy) {
  hwxsim::T312Config config = enginetest::Copper();
  if (outside10gPhy) config.phy.identifier = kOutside10gPhyIdentifier;
  return config;
}

void LoopbackNodeTest::Open(hwxsim::T312Config config) {
  // No loopback test reads the operation log's register accesses or frames.
  MuteRegisterAccesses();
  machine_.log().Mute("frame");
  config.nvm.assign(0x40, 0);
  config.nvm[0x9] = 0x100;  // the LAN core module with the address
  config.macs[0] = hwxsim::MacAddress{0x02, 0x1F, 0x3A, 0x00, 0x62, 0x01};
  ASSERT_NE(OpenForTraffic(kLoopbackMask, config), nullptr);
}

size_t LoopbackNodeTest::Count(const std::string& text, size_t since) {
  std::istringstream log(DriverLog().substr(since));
  size_t count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

void LoopbackNodeTest::ExpectLoopbackLeft() {
  HWX_LINK_SETTINGS settings{};
  ASSERT_EQ(HwxGetLinkSettings(node_->AdapterHandle, &settings), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  ASSERT_EQ(HwxGetLinkState(node_->AdapterHandle, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_TRUE(_HwxMerxHw(node_->AdapterHandle)->adapter_stopped);
}

}  // namespace loopbacktest
