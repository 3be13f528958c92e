// The T312's statistics registers: clear on read, a 64-bit pair when its
// high register is read; octets count the 4 FCS bytes. Events the model
// never produces read 0.
#include <algorithm>
#include <array>
#include <optional>

#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

// Where each counted statistic shows.
constexpr std::array<CounterRegisters, kStats> StatRegisters() {
  // Indexed by Stat, so the number given to Add picks the register. Every Stat needs a row here; a
  // new one left out would keep the zeroed entry.
  std::array<CounterRegisters, kStats> table{};
  table[kStatCrcErrors] = {kCrcErrors};
  table[kStatUndersize] = {kRxUndersize};
  table[kStatOversize] = {kRxOversize};
  for (unsigned bucket = 0; bucket < 6; ++bucket) {
    // The six size registers lie 4 bytes apart in SizeBucket's order, so bucket 5 is at the first
    // plus 20.
    table[kStatRxSizes + bucket] = {kRxSize64 + 4 * bucket};
    table[kStatTxSizes + bucket] = {kTxSize64 + 4 * bucket};
  }
  table[kStatGoodRx] = {kGoodRx};
  table[kStatBroadcastRx] = {kBroadcastRx};
  table[kStatMulticastRx] = {kMulticastRx};
  table[kStatGoodTx] = {kGoodTx};
  // The second offset is the pair's high register. The queue octets below have just one register
  // each.
  table[kStatGoodRxOctets] = {kGoodRxOctets, kGoodRxOctets + 4};
  table[kStatGoodTxOctets] = {kGoodTxOctets, kGoodTxOctets + 4};
  table[kStatTotalRxOctets] = {kTotalRxOctets, kTotalRxOctets + 4};
  table[kStatTotalRx] = {kTotalRx};
  table[kStatTotalTx] = {kTotalTx};
  table[kStatMulticastTx] = {kMulticastTx};
  table[kStatBroadcastTx] = {kBroadcastTx};
  table[kStatNoBuffers] = {kRxNoBuffers};
  table[kStatMissed] = {kRxMissed};
  for (unsigned queue = 0; queue < kStatisticsQueues; ++queue) {
    table[kStatQueueRx + queue] = {QueueRxPackets(queue)};
    table[kStatQueueRxOctets + queue] = {QueueRxOctets(queue)};
    table[kStatQueueTx + queue] = {QueueTxPackets(queue)};
    table[kStatQueueTxOctets + queue] = {QueueTxOctets(queue)};
  }
  return table;
}
// Built at compile time, so an index past kStats in the function above does not compile.
constexpr std::array<CounterRegisters, kStats> kStatRegisters = StatRegisters();

// The family's other statistics registers: events the model never produces.
constexpr std::array<uint64_t, 16> kQuietRegisters = {
    0x4004, 0x4008, 0x4010, 0x4034, 0x4038, 0x4040, 0x3F60, 0x41A4,
    0x3F68, 0x41A8, 0x40A8, 0x40B0, 0x40B4, 0x40B8, 0xCF90, 0x4120,
};
// Per traffic class n at + 4n.
constexpr std::array<uint64_t, 4> kQuietClassRegisters = {0x3F00, 0x4140, 0x3F20, 0x4160};

constexpr unsigned kClasses = kTrafficClasses;

// The size buckets of 64, 127, 255, 511, 1023 and 1522 bytes; none outside.
std::optional<unsigned> SizeBucket(uint64_t bytes) {
  // lower_bound finds the first limit not below the size: 64 gives bucket 0, 65 gives bucket 1
  // (127), and 1523 finds none.
  if (bytes < 64) return std::nullopt;
  constexpr std::array<uint64_t, 6> kLimits = {64, 127, 255, 511, 1023, 1522};
  const auto limit = std::lower_bound(kLimits.begin(), kLimits.end(), bytes);
  if (limit == kLimits.end()) return std::nullopt;
  return static_cast<unsigned>(limit - kLimits.begin());
}

}  // namespace

void Counters::Define(RegisterFile& registers) {
  counters_.Define(registers, kStatRegisters);
  for (const uint64_t offset : kQuietRegisters) registers.Define({.offset = offset, .writable = 0});
  for (const uint64_t base : kQuietClassRegisters)
    for (unsigned tc = 0; tc < kClasses; ++tc)
      registers.Define({.offset = base + 4 * tc, .writable = 0});
  // Class 0 of both registers is already defined through kStatRegisters, so the classes start at
  // 1.
  for (const uint64_t base : {kRxNoBuffers, kRxMissed})
    for (unsigned tc = 1; tc < kClasses; ++tc)
      registers.Define({.offset = base + 4 * tc, .writable = 0});
}

// Counts totals only. A good frame also needs Received, whereas Transmitted adds its own total.
void Counters::Arrived(const Frame& frame) {
  Add(kStatTotalRx);
  Add(kStatTotalRxOctets, WireBytes(frame));
}

// The statistics of good frames one way.
struct Direction {
  // sizes, queueFrames and queueOctets name the first of a run, to which CountGood adds the bucket
  // or queue number. The two constants below fill the members by position, so their order must
  // match this one.
  Stat frames, octets, sizes, broadcast, multicast, queueFrames, queueOctets;
};
constexpr Direction kReceived = {kStatGoodRx,       kStatGoodRxOctets, kStatRxSizes,
                                 kStatBroadcastRx,  kStatMulticastRx,  kStatQueueRx,
                                 kStatQueueRxOctets};
constexpr Direction kSent = {kStatGoodTx,       kStatGoodTxOctets, kStatTxSizes,
                             kStatBroadcastTx,  kStatMulticastTx,  kStatQueueTx,
                             kStatQueueTxOctets};

void Counters::Received(unsigned queue, const Frame& frame) { CountGood(kReceived, queue, frame); }

void Counters::Transmitted(unsigned queue, const Frame& frame) {
  Add(kStatTotalTx);
  CountGood(kSent, queue, frame);
}

void Counters::CountGood(const Direction& direction, unsigned queue, const Frame& frame) {
  const uint64_t bytes = WireBytes(frame);
  Add(direction.frames);
  Add(direction.octets, bytes);
  // A frame outside the buckets still counts in the other statistics.
  if (const std::optional<unsigned> bucket = SizeBucket(bytes))
    Add(static_cast<Stat>(direction.sizes + *bucket));
  if (IsBroadcast(frame.bytes)) Add(direction.broadcast);
  if (IsMulticast(frame.bytes)) Add(direction.multicast);
  // Without this check a higher queue would spill into the next run: kStatQueueRx +
  // kStatisticsQueues is queue 0's kStatQueueRxOctets, and past kStatQueueTxOctets' run the number
  // would leave the table.
  if (queue >= kStatisticsQueues) return;
  Add(static_cast<Stat>(direction.queueFrames + queue));
  Add(static_cast<Stat>(direction.queueOctets + queue), bytes);
}

// One lost frame counts in both statistics, and both show in class 0's registers whatever the
// frame's class.
void Counters::Missed() {
  Add(kStatNoBuffers);
  Add(kStatMissed);
}

}  // namespace hwxsim::t312
