// The Pathmark unit of a T312 port: the flow-filter table, its commands,
// its initialisation and its statistics.
#include "hwxsim/t312pathmark.h"

#include <array>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {
namespace {

using namespace t312;

constexpr std::array<uint64_t, 5> kStatistics = {
    kPathmarkLength, kPathmarkUpdates, kPathmarkFailures, kPathmarkMatches, kPathmarkMisses};

// The command's fields.
// The flow type's protocol and IPv6 bits; its tunnel bit is the command's.
constexpr unsigned kFlowTypeShift = 5;
constexpr uint32_t kFlowTypeMask = 0x7;
constexpr uint8_t kFlowTypeTunnel = 0x10;
constexpr uint32_t kDrop = 0x200;
constexpr unsigned kQueueShift = 16;
constexpr uint32_t kQueueMask = 0x7F;
constexpr uint32_t kTunnel = 0x800000;
constexpr unsigned kPoolShift = 24;
// 0xEE50: adds in bits 0-15, removes in bits 16-31.
constexpr uint32_t kAddCounted = 0x1;
constexpr uint32_t kRemoveCounted = 0x10000;

}  // namespace

T312Pathmark::T312Pathmark(DeviceModel& model, uint8_t port, RegisterFile& registers)
    : model_(model), port_(port), registers_(registers) {
  registers_.Define({.offset = kPathmarkControl});
  registers_.OnWrite(kPathmarkControl,
                     [this](uint64_t, uint32_t, uint32_t) { StartInitialisation(); });
  registers_.Define({.offset = kPathmarkCommand});
  registers_.OnWrite(kPathmarkCommand,
                     [this](uint64_t, uint32_t, uint32_t written) { WriteCommand(written); });
  registers_.Define({.offset = kPathmarkFree, .reset = kPathmarkCapacity});
  for (const uint64_t offset : kStatistics)
    registers_.Define({.offset = offset, .readToClear = 0xFFFFFFFF});
}

T312Pathmark::~T312Pathmark() { CancelEvents(); }

void T312Pathmark::Reset() {
  CancelEvents();
  filters_.clear();
}

void T312Pathmark::CancelEvents() {
  // Only a model on a machine has events to cancel.
  if (!init_ && !busy_) return;
  VirtualClock& clock = model_.machine().clock();
  if (init_) clock.Cancel(*init_);
  if (busy_) clock.Cancel(*busy_);
  init_.reset();
  busy_.reset();
}

void T312Pathmark::StartInitialisation() {
  registers_.Poke(kPathmarkControl, registers_.Peek(kPathmarkControl) & ~kPathmarkInitDone);
  VirtualClock& clock = model_.machine().clock();
  if (init_) clock.Cancel(*init_);
  init_.reset();
  if (neverInitialise_) return;
  init_ = clock.ScheduleAfter(kInitNanoseconds, [this] {
    init_.reset();
    registers_.Poke(kPathmarkControl, registers_.Peek(kPathmarkControl) | kPathmarkInitDone);
    UpdateFree();
  });
}

void T312Pathmark::WriteCommand(uint32_t written) {
  if (written & kPathmarkClearTable) {
    filters_.clear();
    UpdateFree();
  }
  if ((written & kPathmarkCommandMask) == 0) return;

  PathmarkCommand command;
  command.time = model_.machine().clock().Now();
  command.command = written;
  command.hash = registers_.Peek(kPathmarkHash);
  PathmarkFilter& fields = command.fields;
  fields.tunnel = (written & kTunnel) != 0;
  fields.flowType = static_cast<uint8_t>((written >> kFlowTypeShift & kFlowTypeMask) |
                                         (fields.tunnel ? kFlowTypeTunnel : 0));
  fields.queue = static_cast<uint8_t>(written >> kQueueShift & kQueueMask);
  fields.pool = static_cast<uint8_t>(written >> kPoolShift);
  fields.drop = (written & kDrop) != 0;
  fields.sourceIp = registers_.Peek(kPathmarkSourceIp);
  fields.destinationIp = registers_.Peek(kPathmarkDestinationIp);
  fields.ports = registers_.Peek(kPathmarkPorts);
  fields.vlanFlex = registers_.Peek(kPathmarkVlanFlex);
  fields.innerMacLow = registers_.Peek(kPathmarkInnerMacLow);
  fields.innerMacHigh = registers_.Peek(kPathmarkInnerMacHigh);
  fields.tniVni = registers_.Peek(kPathmarkTniVni);
  commands_.push_back(command);
  model_.Record("pathmark-command", port_, command.hash, written, 4);
  RunCommand(command);

  // The command field reads busy for the command's time.
  VirtualClock& clock = model_.machine().clock();
  if (busy_) clock.Cancel(*busy_);
  busy_.reset();
  if (commandsStuck_) return;
  busy_ = clock.ScheduleAfter(kCommandNanoseconds, [this] {
    busy_.reset();
    registers_.Poke(kPathmarkCommand, registers_.Peek(kPathmarkCommand) & ~kPathmarkCommandMask);
  });
}

void T312Pathmark::RunCommand(const PathmarkCommand& command) {
  uint32_t answer = command.command & ~kPathmarkFilterValid;
  switch (command.command & kPathmarkCommandMask) {
    case kPathmarkAdd:
      if (filters_.contains(command.hash) || filters_.size() < kPathmarkCapacity) {
        filters_[command.hash] = command.fields;
        Count(kPathmarkUpdates, kAddCounted);
      }
      break;
    case kPathmarkRemove:
      if (filters_.erase(command.hash) != 0) Count(kPathmarkUpdates, kRemoveCounted);
      break;
    default:  // query
      if (filters_.contains(command.hash)) answer |= kPathmarkFilterValid;
      break;
  }
  registers_.Poke(kPathmarkCommand, answer);
  UpdateFree();
}

void T312Pathmark::UpdateFree() {
  registers_.Poke(kPathmarkFree, kPathmarkCapacity - static_cast<uint32_t>(filters_.size()));
}

void T312Pathmark::Count(uint64_t offset, uint32_t increment) {
  registers_.Poke(offset, registers_.Peek(offset) + increment);
}

}  // namespace hwxsim
