// A simulated 100G card with few queues per PF (4 each way, so a start is
// cheap), an adapter opened with every init flag, and the card's port
// plugged back into itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fenutest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "hwxsim/ports.h"
#include "module7/fenu_common.h"
#include "module7/fenu_regs.h"
#include "module7/fenu_txrx_i.h"

namespace fenutxrxtest {

constexpr uint16_t kRxQueuesCapability = 65;
constexpr uint16_t kTxQueuesCapability = 66;
constexpr UINT32 kQueues = 4;

inline hwxsim::Fpga100gConfig FewQueues() {
  return {.capabilities = {{.id = kRxQueuesCapability, .number = kQueues},
                           {.id = kTxQueuesCapability, .number = kQueues}}};
}

class FenuTxRxTest : public fenutest::FenuTest {
 protected:
  // Builds the card, plugs its port and opens the adapter with every flag.
  HWX_ADAPTER_HANDLE Opened(const hwxsim::Fpga100gConfig& config = FewQueues(), bool plug = true) {
    Build(config);
    if (plug) hwxsim::Plug(model_->endpoint(0), machine_.clock());
    handle_ = Open(fenutest::kAllFlags);
    return handle_;
  }
  // Opened and started.
  HWX_ADAPTER_HANDLE Started(const hwxsim::Fpga100gConfig& config = FewQueues()) {
    if (Opened(config) == nullptr) return nullptr;
    EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
    return handle_;
  }
  FENU_TX_CONTROL_STRUCT& Tx(UINT32 queue) { return fenu(handle_).TxControl[queue]; }
  FENU_RX_CONTROL_STRUCT& Rx(UINT32 queue) { return fenu(handle_).RxControl[queue]; }
  // The receive context the card holds for the queue.
  fenu_rlan_ctx RxContext(UINT32 queue) {
    std::array<UINT8, FENU_RXQ_CTX_SIZE> packed{};
    for (UINT32 dword = 0; dword < FENU_RX_CONTEXT_DWORDS; ++dword) {
      const uint32_t value = Peek(FENU_RX_CONTEXT(dword, queue));
      for (UINT32 byte = 0; byte < 4; ++byte)
        packed[4 * dword + byte] = static_cast<UINT8>(value >> (8 * byte));
    }
    fenu_rlan_ctx context{};
    fenu_get_ctx(packed.data(), reinterpret_cast<UINT8*>(&context), fenu_rlan_ctx_info);
    return context;
  }
  // The commands the firmware answered with this opcode.
  std::vector<hwxsim::AdminCommandRecord> Commands(uint16_t opcode) {
    std::vector<hwxsim::AdminCommandRecord> found;
    for (const hwxsim::AdminCommandRecord& record : model_->adminQueue(0).commands())
      if (record.descriptor.opcode() == opcode) found.push_back(record);
    return found;
  }
  size_t DmaBlocks() { return machine_.kernelDriver().blocks(); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace fenutxrxtest
