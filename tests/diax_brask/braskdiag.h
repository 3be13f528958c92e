// Switch-host cards (bus 6, device i) opened as diagnostics nodes for
// traffic with the kernel support driver.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../brask_adapter/brasktest.h"
#include "brask/brask_d.h"
#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"

namespace braskdiag {

constexpr UINT32 kNodeFlags = brasktest::kFullFlags;

// A loopback block of frames verified frames of random size and data.
inline DIAX_TXRX_PARAMETERS Block(UINT64 frames) {
  DIAX_TXRX_PARAMETERS block = DiaxBraskLoopbackBlock(false);
  block.PacketsToSend = frames;
  block.ContinueOnMissingPacket = FALSE;
  return block;
}

class BraskDiagTest : public brasktest::BraskTest {
 protected:
  ~BraskDiagTest() override { DiaxFreeAdapterList(&list_); }

  // The cards, the library with the driver, and the node list.
  void Cards(const std::vector<hwxsim::SwitchHostConfig>& configs = {{}}) {
    for (size_t index = 0; index < configs.size(); ++index)
      models_.push_back(&hwxsim::AddSwitchHostCard(machine_, "sw" + std::to_string(index),
                                                   {0, 6, static_cast<uint8_t>(index), 0},
                                                   configs[index])
                             .model<hwxsim::SwitchHostModel>());
    model_ = models_.front();
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
    ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  }
  DIAX_ADAPTER_NODE* Node(UINT32 index = 0) {
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, index);
    if (node == nullptr) return nullptr;
    EXPECT_EQ(DiaxInitializeAdapter(kNodeFlags, node), HWX_STATUS_SUCCESS);
    return node;
  }
  // One card's node.
  DIAX_ADAPTER_NODE* OpenNode(const hwxsim::SwitchHostConfig& config = {}) {
    Cards({config});
    return Node(0);
  }

  std::vector<hwxsim::SwitchHostModel*> models_;
  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
};

}  // namespace braskdiag
