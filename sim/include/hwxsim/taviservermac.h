// What the server family's MAC code (T121 to t127) relies on beyond the
// other areas: the receive queues' enable bits, which a knob can keep
// running, and the t125's speed grade in STATUS.
//
// - RXDCTL of queues 0-3 (0x2828 + 0x100 x queue): bit 25 enables the
//   queue; cleared, the queue stops at once, unless the knob keeps that
//   queue running (the bit then reads set whatever is written).
// - STATUS bits 13:12 read 01 on a t125 made a 2,500 Mb/s part.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;

class TaviServerMac {
 public:
  static constexpr uint64_t kRxdctl = 0x2828;
  static constexpr uint64_t kRxdctlStride = 0x100;
  static constexpr unsigned kQueues = 4;
  static constexpr uint32_t kQueueEnable = 1u << 25;

  explicit TaviServerMac(TaviModel& model) : model_(model) {}

  // Hooks the port's queue controls and STATUS (server generations only).
  void Define(uint8_t port, RegisterFile& registers);

  // The port's queue keeps running: its enable bit never clears.
  void SetQueueNeverStops(uint8_t port, unsigned queue, bool on);
  // A t125 of the 2,500 Mb/s grade (refused on other generations).
  void SetFastGrade(bool on);

 private:
  TaviModel& model_;
  std::set<std::pair<uint8_t, unsigned>> running_;
  bool fastGrade_ = false;
};

// The knob "queue_never_stops" ("port" and "queue", 0 by default;
// "hold_nanoseconds"; server generations only); empty for any other name.
FaultAction ReadTaviServerMacFault(const machinefile::Entry& fault, std::string_view name,
                                   const CardDescription& card);

}  // namespace hwxsim
