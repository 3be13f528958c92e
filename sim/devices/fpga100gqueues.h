// The simulated 100G card's LAN queues (fpga100g.h), per PF, and its ports'
// side of the wire.
//
// - 0x1CC580 and 0x1CC500: the PF's transmit and receive queues (bit 31
//   valid; first queue in bits 13:0 / 10:0, last from bit 16), from the
//   queue_alloc setting or 64 each way from 64 x the PF number.
// - Receive queue q: bit 0 of 0x120000 + 4q requests the enable; bit 2
//   follows 10 us later (never for a stuck queue; an enable stays off while
//   contexts are refused). Its context, read from the eight registers at
//   each use: base in 128 bytes (bits 88:32), descriptors (bits 101:89),
//   buffer size in 128 bytes (bits 108:102), bit 116 the 32-byte form. A
//   write of the context's first dword puts the head at its bits 12:0; the
//   tail, 0x290000 + 4q, is the first descriptor the card may not fill.
// - Transmit queue q: added by the firmware's 0x0C30 (base bits 56:0,
//   descriptors bits 147:135 of the 22-byte context), removed by 0x0C31
//   (the first 16 bits of each 16-byte element its buffer brings). A
//   doorbell write to
//   0x2C0000 + 4q sends every whole packet from the head (0xE0000 + 4q) to
//   the tail written: data descriptors (type 0; the buffer in the first
//   quadword, length in bits 47:34 of the second, bit 4 end of packet)
//   gather the packet, type 1 is passed over; those with report status
//   (bit 5) are written back with type 0xF once the packet has gone. Each
//   added queue is a ring of the descriptor-ring engine, started at the head
//   at each doorbell (a DMA it is refused stops it, logged as
//   "queue-stop", until the next one).
// - A frame leaves through the PF's port (function number modulo the
//   ports) when it has a cable and link; a frame that reaches the port goes
//   to receive queue 0 of each PF on it, in as many descriptors as buffers
//   it fills, each written back with done, the last with end of packet,
//   the bytes it holds in bits 63:38, a first 802.1Q or 802.1ad tag in
//   dword 0 bits 31:16 with bit 2, in the 32-byte form an inner tag in
//   bytes 22-23 with byte 16 bit 0, and error bit 0 (bit 19) for a bad FCS.
//   A frame without enough descriptors is lost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "hwxsim/descriptorrings.h"
#include "hwxsim/fpga100g.h"
#include "hwxsim/frames.h"
#include "hwxsim/ports.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class Fpga100gLan {
 public:
  Fpga100gLan(Fpga100gModel& model, uint8_t function);

  // The allocation registers in the function's file.
  void Define(RegisterFile& registers);
  // A register write reached the function: the queues' side effects.
  void Written(uint64_t offset, uint32_t value);
  // A cold start: no transmit queue, every receive queue off at head 0.
  void Reset();

  // The firmware's add-queue and remove-queue commands.
  AdminAnswer AddTxQueues(const AdminCommand& command);
  AdminAnswer RemoveTxQueues(const AdminCommand& command);
  bool HasTxQueue(uint16_t queue) const { return tx_.contains(queue); }

  // A frame for receive queue 0.
  void Receive(const Frame& frame);

 private:
  struct TxQueue {
    uint64_t base = 0;
    uint32_t count = 0;
    // One ring, its registers the queue's (none past the doorbells).
  std::unique_ptr<DescriptorRings> ring = nullptr;
  };
  struct RxContext {
    uint64_t base = 0;
    uint32_t count = 0;
    uint32_t bufferBytes = 0;
    uint32_t descriptorBytes = 16;
  };

  RxContext ContextOf(uint32_t queue) const;
  void RequestRxEnable(uint32_t queue, bool enable);
  std::unique_ptr<DescriptorRings> MakeTxRing(uint16_t queue);
  void DropTxQueue(uint16_t queue);
  void Transmit(uint16_t queue);
  bool DmaRead(uint64_t address, std::span<uint8_t> data);
  bool DmaWrite(uint64_t address, std::span<const uint8_t> data);

  Fpga100gModel& model_;
  uint8_t function_;
  RegisterFile* registers_ = nullptr;
  std::map<uint16_t, TxQueue> tx_;
  std::map<uint32_t, uint32_t> rxHeads_;
};

// A port of the card, as cables see it: frames of its PFs go out, frames
// in go to its PFs' receive queue 0.
class Fpga100gPortEnd final : public PortEndpoint {
 public:
  Fpga100gPortEnd(Fpga100gModel& model, uint8_t port) : model_(model), port_(port) {}

  LinkOffer Offer() const override;
  uint32_t LinkSpeed() const override;
  void Receive(const Frame& frame) override;
  void LinkChanged() override {}
  // Sends the frame when the port has a cable and its link is up.
  void Transmit(const Frame& frame);

 private:
  Fpga100gModel& model_;
  uint8_t port_;
};

}  // namespace hwxsim
