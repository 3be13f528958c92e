// A switch-host card's function 0 opened with full initialisation and
// started, its queues ready; frames sent in switch loopback come back to
// receive queue 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../brask_adapter/brasktest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_regs.h"
#include "module6/brask_txrx.h"

namespace brasktxrx {

class TxRxTest : public brasktest::BraskTest {
 protected:
  // Opens and starts function 0 (the card's configuration config).
  HWX_ADAPTER_HANDLE Start(const hwxsim::SwitchHostConfig& config = {}) {
    Build(config, true);
    handle_ = Open(0, brasktest::kFullFlags);
    EXPECT_NE(handle_, nullptr);
    if (handle_ != nullptr) {
      EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
    }
    return handle_;
  }
  // Switch loopback and both units on.
  void Loopback() {
    HwxWriteMacRegister32(handle_, BRASK_LOOPBACK_CTRL, BRASK_LOOPBACK_SWITCH);
    EXPECT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  }
  BRASK_TX_CONTROL_STRUCT& Tx(UINT32 queue = 0) { return Family(handle_).TxControl[queue]; }
  BRASK_RX_CONTROL_STRUCT& Rx(UINT32 queue = 0) { return Family(handle_).RxControl[queue]; }
  UINT32 Reg(UINT32 reg, UINT32 queue = 0) { return model_->Peek(0, BRASK_QUEUE_REG(reg, queue)); }
  // A frame of length bytes whose bytes count up from seed.
  static std::vector<UINT8> Frame(UINT32 length, UINT8 seed = 0) {
    std::vector<UINT8> frame(length);
    for (UINT32 index = 0; index < length; ++index) frame[index] = static_cast<UINT8>(seed + index);
    return frame;
  }
  // Frees a transmit queue and gives it a ring of count descriptors, set up.
  void Ring(UINT32 queue, UINT32 count) {
    _HwxBraskFreeTransmitResourcesPerQueue(handle_, queue);
    ASSERT_EQ(_HwxBraskAllocateTransmitResourcesPerQueue(handle_, count, queue), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxBraskSetupTransmitQueue(handle_, queue), HWX_STATUS_SUCCESS);
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace brasktxrx
