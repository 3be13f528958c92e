// A simulated 40G card whose PF 0 is open with every flag and started, the
// registers the host wrote (directly or through the firmware), and frames
// placed on its port's receive path or sent from its transmit queue 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dalvadaptertest.h"
#include "hwxsim/frames.h"
#include "hwxsim/t401lan.h"
#include "module5/dalv_offload_i.h"
#include "module5/dalv_txrx_i.h"

namespace dalvoffloadtest {

constexpr uint64_t kMacLoopback = 0x1E2000;
constexpr uint32_t kMacLoopbackBit = 1u << 15;
constexpr uint64_t kTxTail = 0x108000;
constexpr uint16_t kMacConfig = 0x0603;
constexpr uint16_t kRssKey = 0x0B02;
constexpr uint16_t kRssLut = 0x0B03;
constexpr uint16_t kSecondChip = 0x7440;
// The RSS enable words, written through the firmware.
constexpr uint64_t kRssWord1 = 0x245900;
constexpr uint64_t kRssWord2 = 0x245980;

class DalvOffloadTest : public dalvtest::DalvAdapterTest {
 protected:
  // PF 0 of each card built from configs (from bus 3 on), opened with
  // every flag and started; null (and the test failed) where that fails.
  std::vector<HWX_ADAPTER_HANDLE> OpenCardsStarted(const std::vector<hwxsim::T401Config>& configs) {
    BuildCards(configs);
    std::vector<HWX_ADAPTER_HANDLE> handles;
    for (size_t card = 0; card < configs.size(); ++card) {
      HWX_ADAPTER_HANDLE handle = nullptr;
      EXPECT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + static_cast<UINT32>(card)),
                                     nullptr, &handle, dalvtest::kAllFlags),
                HWX_STATUS_SUCCESS);
      if (handle != nullptr) {
        EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
      }
      handles.push_back(handle);
    }
    return handles;
  }
  HWX_ADAPTER_HANDLE OpenStarted(const hwxsim::T401Config& config = {}) {
    return OpenCardsStarted({config}).front();
  }

  // The values written to a register of card `card`'s PF 0, by the host or
  // by the firmware for it.
  std::vector<uint32_t> Writes(uint64_t offset, size_t card = 0) {
    std::string device = "nic";
    device += std::to_string(dalvtest::kFirstBus + card);
    std::vector<uint32_t> values;
    const auto take = [&](const std::vector<hwxsim::Operation>& operations) {
      for (const hwxsim::Operation& op : operations)
        if (op.address == offset && op.function == 0)
          values.push_back(static_cast<uint32_t>(op.value));
    };
    take(machine_.log().Select(hwxsim::OperationKind("mmio-write"), device));
    take(machine_.log().Select(hwxsim::OperationKind("aq-register-write"), device));
    return values;
  }

  // Sends frame from transmit queue 0's next slot out of a pool buffer,
  // with the FCS inserted, and lets it reach the wire's far end.
  void SendFrame(HWX_ADAPTER_HANDLE handle, std::span<const uint8_t> frame) {
    DALV_TX_CONTROL_STRUCT& tx = dalv(handle).TxControl[0];
    const HWX_TX_BUFFER& buffer = handle->TxControl.Buffers[0];
    std::memcpy(buffer.VirtualAddress, frame.data(), frame.size());
    constexpr uint64_t kEndOfPacketAndFcs = 1u << 4 | 1u << 6;
    HWX_GENERIC_DESCRIPTOR& slot = tx.TxDescVirtual[tx.TxNextAvailDesc];
    slot.LowPart.QuadPart = buffer.PhysicalAddress;
    slot.HighPart.QuadPart = kEndOfPacketAndFcs | uint64_t{frame.size()} << 34;
    tx.TxNextAvailDesc = (tx.TxNextAvailDesc + 1) % tx.TxDescCount;
    HwxWriteMacRegister32(handle, kTxTail, tx.TxNextAvailDesc);
    Advance(dalvtest::kMillisecond);
  }

  // Receive queue q's written-back 16-byte descriptors, in ring order.
  static std::vector<HWX_GENERIC_DESCRIPTOR> Done(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    const DALV_RX_CONTROL_STRUCT& rx = dalv(handle).RxControl[queue];
    std::vector<HWX_GENERIC_DESCRIPTOR> done;
    for (UINT32 slot = 0; rx.RxDescVirtual != nullptr && slot < rx.RxDescCount; ++slot)
      if ((rx.RxDescVirtual[slot].HighPart.QuadPart & 1) != 0) done.push_back(rx.RxDescVirtual[slot]);
    return done;
  }
};

// An Ethernet frame of type `type` with `payload` bytes after its header,
// the payload counting up from `first`.
inline std::vector<uint8_t> EthernetFrame(uint16_t type, std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2,
                                static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  while (frame.size() < 60) frame.push_back(0);
  return frame;
}

}  // namespace dalvoffloadtest
