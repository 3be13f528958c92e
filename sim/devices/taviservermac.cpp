// The server family's receive queues and the t125's speed grade.
#include "hwxsim/taviservermac.h"

#include <any>
#include <array>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "hwxsim/taviserdes.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// Lets a machine file hold a receive queue's enable bit on, and shows a t125's speed grade in its
// STATUS register. The fault reader turns a "queue_never_stops" entry into an action that, once
// applied to a card, passes a knob's changes to SetQueueNeverStops. Both setters only store state;
// the read handlers that Define installs look at it on each read, so setters and Define may run in
// either order.
constexpr uint32_t kFastGradeMask = 0x3u << 12;
constexpr uint32_t kFastGrade = 0x1u << 12;

FaultAction ReadQueueNeverStops(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "queue", "hold_nanoseconds"});
  const TaviGeneration& generation =
      *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
  // Tested first, so that an entry for another generation fails with the card's name before its
  // port and queue are looked at.
  if (!IsTaviServer(generation))
    fault.Fail("a " + std::string(generation.name) + " has no server receive queues");
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
  const auto queue = static_cast<unsigned>(fault.NumberOr("queue", 0, TaviServerMac::kQueues - 1));
  // Port and queue are captured by value because the callback runs after this function has
  // returned.
  const auto knob = machinefile::HeldKnob<TaviServerMac>(
      fault, [port, queue](TaviServerMac& mac, bool on) { mac.SetQueueNeverStops(port, queue, on); });
  // The model is looked up only when the action runs: reading the entry has a card's description,
  // not yet the card.
  return [knob](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    knob(model.serverMac(), model.machine().clock());
  };
}

using ServerMacFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kServerMacFaults = {
    ServerMacFault{"queue_never_stops", &ReadQueueNeverStops},
};

}  // namespace

void TaviServerMac::Define(uint8_t port, RegisterFile& registers) {
  if (!IsTaviServer(model_.generation())) return;
  for (unsigned queue = 0; queue < kQueues; ++queue) {
    const uint64_t offset = kRxdctl + kRxdctlStride * queue;
    registers.Define({.offset = offset});
    // The bit is poked into the register itself, so after the knob goes off it stays until
    // something changes the register.
    registers.OnRead(offset, [this, port, queue, &registers](uint64_t at) {
      if (running_.count({port, queue}) != 0) registers.Poke(at, registers.Peek(at) | kQueueEnable);
    });
  }
  if (model_.generation().name != "t125") return;
  // Bits 13:12 are replaced, not merged: a stored 0x3080 reads 0x1080 in the fast grade and 0x0080
  // otherwise.
  registers.PrependOnRead(TaviModel::kStatus, [this, &registers](uint64_t at) {
    const uint32_t status = registers.Peek(at) & ~kFastGradeMask;
    registers.Poke(at, status | (fastGrade_ ? kFastGrade : 0));
  });
}

void TaviServerMac::SetQueueNeverStops(uint8_t port, unsigned queue, bool on) {
  if (on) {
    running_.insert({port, queue});
  } else {
    running_.erase({port, queue});
  }
}

void TaviServerMac::SetFastGrade(bool on) {
  // Define gives only a t125 the STATUS handler, so on another generation the flag would have no
  // effect.
  if (model_.generation().name != "t125")
    throw std::invalid_argument("only a t125 comes in the 2,500 Mb/s grade");
  fastGrade_ = on;
}

FaultAction ReadTaviServerMacFault(const Entry& fault, std::string_view name,
                                   const CardDescription& card) {
  return machinefile::ReadFault(kServerMacFaults, fault, name, card);
}

}  // namespace hwxsim
