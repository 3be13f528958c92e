// A simulated 40G card whose PF is open with every flag (transmit and
// receive included), its queue records, the registers the host wrote and
// the DMA blocks the kernel driver holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dalvadaptertest.h"
#include "hwxsim/kerneldriver.h"
#include "module5/dalv_lan_hmc.h"
#include "module5/dalv_txrx_i.h"

namespace dalvtxrxtest {

constexpr uint32_t kTxEnable = 0x100000;
constexpr uint32_t kRxEnable = 0x120000;
constexpr uint32_t kTxControl = 0x104000;
constexpr uint32_t kTxTail = 0x108000;
constexpr uint32_t kTxHead = 0xE4000;
constexpr uint32_t kRxTail = 0x128000;
constexpr uint32_t kPreDisable = 0xE6500;
constexpr uint32_t kMaxFrame = 0x1E2140;
constexpr uint32_t kRequest = 1u << 0;
constexpr uint32_t kStatus = 1u << 2;
constexpr uint32_t kSetPreDisable = 1u << 30;
constexpr uint32_t kClearPreDisable = 1u << 31;
constexpr uint32_t kQueueInBlock = 0x7FF;
constexpr uint32_t kQueues = 64;  // each PF's on the simulated card
constexpr uint32_t kSlotBytes = 16;

constexpr uint32_t QueueRegister(uint32_t base, uint32_t queue) { return base + 4 * queue; }

class DalvTxRxTest : public dalvtest::DalvAdapterTest {
 protected:
  // PF `pf` of a card built from config, opened with every flag and, when
  // asked, started (queue 0 of each direction allocated and set up).
  HWX_ADAPTER_HANDLE OpenPf(const hwxsim::T401Config& config = {}, bool start = true,
                            UINT32 pf = 0) {
    Build(config);
    blocksBefore_ = Blocks();
    HWX_ADAPTER_HANDLE handle = Open(dalvtest::kAllFlags, pf);
    if (handle != nullptr && start) {
      EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    }
    return handle;
  }

  static DALV_TX_CONTROL_STRUCT& Tx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    return dalv(handle).TxControl[queue];
  }
  static DALV_RX_CONTROL_STRUCT& Rx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    return dalv(handle).RxControl[queue];
  }

  // The values the host wrote to a register of PF `pf`, in order.
  std::vector<uint32_t> Writes(uint32_t offset, int pf = 0) {
    std::vector<uint32_t> values;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      if (op.address == offset && op.function == pf) values.push_back(static_cast<uint32_t>(op.value));
    return values;
  }
  size_t Blocks() { return machine_.kernelDriver().blocks(); }
  // The DMA blocks held when the adapter was about to open.
  size_t blocksBefore_ = 0;
};

}  // namespace dalvtxrxtest
