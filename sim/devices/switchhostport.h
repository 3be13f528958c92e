// One switch-host endpoint's queue engines and its side of the wire
// (switchhost.h): transmit rings run on a tail write, push slots on the
// write of a descriptor's last dword, and frames go back to the endpoint's
// receive queue 0 in switch loopback or out over its cable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/descriptorrings.h"
#include "hwxsim/ports.h"
#include "hwxsim/switchhost.h"

namespace hwxsim {

// A transmit descriptor's dwords 2 and 3: its length and VLAN tag, its
// offload fields and flags.
struct SwitchHostTxPacket {
  uint32_t dword2 = 0;
  uint32_t dword3 = 0;
};

class SwitchHostPort final : public PortEndpoint {
 public:
  SwitchHostPort(SwitchHostModel& model, uint8_t function, RegisterFile& registers,
                 unsigned queues);

  // Register numbers of the push window: dword k of slot d of queue q at
  // kPushWindow + 1024 q + 4 d + k.
  static constexpr uint32_t kPushWindow = 0x40000;
  static constexpr uint32_t kPushQueueStride = 1024;
  static constexpr uint32_t kPushSlots = 256;
  static bool InPushWindow(uint32_t reg) {
    return reg >= kPushWindow && reg < kPushWindow + kPushQueueStride * SwitchHostModel::kQueues;
  }

  // A push-window register was written (stored already).
  void PushWritten(uint32_t reg);
  // DMA control was written: a transmit enable turning on starts the rings.
  void DmaControlWritten(uint32_t previous);

  LinkOffer Offer() const override;
  uint32_t LinkSpeed() const override;
  void Receive(const Frame& frame) override;
  void LinkChanged() override {}

 private:
  void Kick(unsigned queue);
  // A packet leaves queue's transmit side.
  void Transmit(unsigned queue, std::vector<uint8_t> bytes, const SwitchHostTxPacket& packet);
  // A frame reaches the endpoint's receive side, in the VLAN of its tag:
  // queue 0, or with RSS on the queue its hash selects.
  void Deliver(const Frame& frame, std::optional<uint16_t> tag);
  unsigned QueueOf(uint32_t rssType, uint32_t rssHash) const;
  uint32_t Peek(uint32_t reg) const;
  void Add(uint32_t reg, uint32_t events);
  void Add48(uint32_t reg, uint64_t amount);
  bool DmaOn(uint32_t bit) const;

  SwitchHostModel& model_;
  uint8_t function_;
  RegisterFile& registers_;
  unsigned queues_;
  DescriptorRings tx_;
  DescriptorRings rx_;
};

}  // namespace hwxsim
