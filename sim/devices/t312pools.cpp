// The T312's pools inside one port. With pools on (0x51B0 bit 0), transmit
// queue q belongs to pool q / 4 (q / 2 unless the pool control gives four
// queues per pool), and a frame sent to the address of another pool of the
// port goes to that pool's queue without leaving the port (a fault knob
// spoils its last byte on the way; the transmit side in t312rings.cpp
// switches it). Each pool p has its own counters of
// good traffic, which never clear and wrap at 32 bits (the octet counters
// carry into their high register's low 4 bits).
#include "hwxsim/counters.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint32_t kOctetsHighField = 0xF;


}  // namespace

void DataPath::DefinePoolRegisters() {
  for (unsigned pool = 0; pool < kPools; ++pool)
    for (const uint64_t reg :
         {PoolRxPackets(pool), PoolRxOctetsLow(pool), PoolRxOctetsHigh(pool), PoolRxMulticast(pool),
          PoolTxPackets(pool), PoolTxOctetsLow(pool), PoolTxOctetsHigh(pool)})
      registers_.Define({.offset = reg, .writable = 0});
  // The first 16 queues' buffer control answers at its block's place too.
  for (unsigned queue = 0; queue < 16; ++queue) {
    const uint64_t alias = RxQueueRegister(queue, kBlockBufferControl);
    registers_.Define({.offset = alias, .reset = 2});
    registers_.OnRead(alias, [this, queue](uint64_t offset) {
      registers_.Poke(offset, registers_.Peek(RxBufferControl(queue)));
    });
    registers_.OnWrite(alias, [this, queue](uint64_t offset, uint32_t, uint32_t) {
      registers_.Poke(RxBufferControl(queue), registers_.Peek(offset));
    });
  }
}

std::optional<unsigned> DataPath::PoolOf(unsigned queue) const {
  if ((registers_.Peek(kVirtualizationControl) & 1) == 0 || queue >= kQueues) return std::nullopt;
  const bool four = (registers_.Peek(kPoolControl) & 0xF) == kFourQueuesPerPool;
  return queue / (four ? 4 : 2);
}

void DataPath::CountPool(unsigned queue, const Frame& frame, bool transmit) {
  const std::optional<unsigned> pool = PoolOf(queue);
  if (!pool) return;
  const uint64_t bytes = WireBytes(frame);
  if (transmit) {
    AddWrapping(registers_, PoolTxPackets(*pool), 1);
    AddWrapping(registers_, {PoolTxOctetsLow(*pool), PoolTxOctetsHigh(*pool)}, kOctetsHighField, bytes);
    return;
  }
  AddWrapping(registers_, PoolRxPackets(*pool), 1);
  AddWrapping(registers_, {PoolRxOctetsLow(*pool), PoolRxOctetsHigh(*pool)}, kOctetsHighField, bytes);
  if (IsMulticast(frame.bytes)) AddWrapping(registers_, PoolRxMulticast(*pool), 1);
}

}  // namespace hwxsim::t312
