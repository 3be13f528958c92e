// The simulated switch-host card's SR-IOV side: the queues a virtual
// function sees through its physical function's queue maps, and the vector,
// reset-event and fault registers the switch raises.
#include <algorithm>
#include <stdexcept>

#include "hwxsim/switchhost.h"

namespace hwxsim {
namespace {

// Receive registers run from 0x4000 to 0x7FFF and transmit registers from 0x8000 to 0xBFFF.
constexpr uint32_t kRxQueueBase = 0x4000;
constexpr uint32_t kTxQueueBase = 0x8000;
constexpr uint32_t kQueueRangeEnd = 0xC000;
constexpr uint32_t kOwnerBits = 0x7F;
constexpr uint32_t kVfOwner = 0x40;
constexpr uint32_t kQueueBits = 0xFF;

}  // namespace

// Ownership is read from the transmit queue control alone, for receive queues too. VF 3 must read
// 0x43 in the low seven bits; a control of zero belongs to no VF, not even VF 0.
bool SwitchHostModel::OwnsQueue(uint8_t pf, uint32_t vf, uint32_t queue) const {
  return (Peek(pf, kTxQueueControl + kQueueStride * (queue & kQueueBits)) & kOwnerBits) ==
         (vf | kVfOwner);
}

// A VF whose map entries name none of its queues keeps queues of its own.
bool SwitchHostModel::RouteVfQueue(uint8_t& function, uint32_t& reg) const {
  // True with both references unchanged lets the access stand as it is; false means the VF has no
  // such queue.
  if (!IsVirtual(function) || reg < kRxQueueBase || reg >= kQueueRangeEnd) return true;
  const uint32_t base = reg < kTxQueueBase ? kRxQueueBase : kTxQueueBase;
  const uint32_t queue = (reg - base) / kQueueStride;
  const uint8_t pf = FirstPhysicalFunction();
  if (pf == config_.functions.size()) return queue < kVfQueues;
  const uint32_t vf = VfNumber(function);
  const uint32_t firstEntry = vf * kVfMapStride;
  bool mapped = false;
  // Entries count only if the VF owns the queue they name, since a zeroed entry still names queue
  // 0.
  for (uint32_t entry = 0; entry < kMaxVfQueues && !mapped; ++entry)
    mapped = OwnsQueue(pf, vf, Peek(pf, kTxQueueMap + firstEntry + entry));
  if (!mapped) return queue < kVfQueues;
  if (queue >= kMaxVfQueues) return false;
  const uint32_t map = base == kRxQueueBase ? kRxQueueMap : kTxQueueMap;
  const uint32_t target = Peek(pf, map + firstEntry + queue) & kQueueBits;
  if (!OwnsQueue(pf, vf, target)) return false;
  // Only the queue number changes; the offset within the queue's registers is kept.
  reg = base + kQueueStride * target + (reg - base) % kQueueStride;
  function = pf;
  return true;
}

void SwitchHostModel::SetVectorInUse(uint8_t function, unsigned vector, bool on) {
  if (vector >= kVectors) throw std::invalid_argument("a switch host has 768 vectors");
  // The register is a mask, so 0 marks a vector in use.
  Poke(function, kVectorMasks + 4 * vector, on ? 0 : 1);
}

void SwitchHostModel::RaiseVfResetEvent(uint8_t function, unsigned vf) {
  if (vf >= 64) throw std::invalid_argument("a switch host has 64 VFs");
  const uint32_t reg = kVfResetEvents + vf / 32;
  // VF 40 sets bit 8 of the second register; events already raised stay set.
  Poke(function, reg, Peek(function, reg) | 1u << (vf % 32));
}

void SwitchHostModel::RecordFault(uint8_t function, uint32_t block, uint64_t address,
                                  uint32_t specinfo, uint32_t flags) {
  if (std::find(kFaultBlocks.begin(), kFaultBlocks.end(), block) == kFaultBlocks.end())
    throw std::invalid_argument("fault blocks are 8, 16 and 28");
  Poke(function, block, static_cast<uint32_t>(address));
  Poke(function, block + 1, static_cast<uint32_t>(address >> 32));
  Poke(function, block + 2, specinfo);
  // The valid bit is added whatever flags the caller passes, after the address and specinfo are in
  // place.
  Poke(function, block + 3, flags | kFaultValid);
}

}  // namespace hwxsim
