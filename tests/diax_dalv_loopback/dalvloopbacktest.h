// The 40G loopback tests' fixture: one machine with a 40G board, the first
// chip's second 10GBASE-T board (the copper PHY's loopbacks) and a 25G board,
// their PF 0s as nodes, and the checks every loopback shares.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxhlpr.h"
#include "hwxsim/ports.h"

namespace dalv_loopback {

constexpr size_t kFortyG = 0;
constexpr size_t kCopper = 1;
constexpr size_t k25G = 2;
constexpr UINT16 kCopperDevice = 0x7407;
constexpr UINT16 k25GDevice = 0x7408;

class DalvLoopbackTest : public dalvtest::DalvNodeTest {
 protected:
  // The three boards, with the test lines on; card `card`'s node.
  DIAX_ADAPTER_NODE* Open(size_t card) {
    if (list_ == nullptr) {
      hwxsim::T401Config copper;
      copper.device = kCopperDevice;
      hwxsim::T401Config twentyFive;
      twentyFive.device = k25GDevice;
      BuildCards({{}, copper, twentyFive});
      // No case reads the operation log's register accesses or frames.
      machine_.log().Mute("mmio-read");
      machine_.log().Mute("mmio-write");
      machine_.log().Mute("frame");
      HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST | DIAX_DEBUG_MASK_TEST_FAILURE);
    }
    return Node(card, dalvtest::kAllFlags);
  }
  hwxsim::FrameFaults& faults(size_t card) {
    return model(card).lan().endpoint(0).receiveFaults();
  }
  // The lines of the driver log since the last mark that hold text.
  size_t Count(const std::string& text) {
    const std::string log = DriverLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  }
  // The link has no loopback left and the adapter is stopped.
  void ExpectLoopbackLeft(DIAX_ADAPTER_NODE* node) {
    HWX_LINK_STATE state{};
    state.Size = sizeof(state);
    ASSERT_EQ(HwxGetLinkState(node->AdapterHandle, &state), HWX_STATUS_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    HWX_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    ASSERT_EQ(HwxGetLinkSettings(node->AdapterHandle, &settings), HWX_STATUS_SUCCESS);
    EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    EXPECT_TRUE(hw(node->AdapterHandle).adapter_stopped);
  }
};

}  // namespace dalv_loopback
