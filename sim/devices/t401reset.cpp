// The simulated 40G card's resets and the shadow-RAM load that ends each
// (and power-up and a state load).
#include <algorithm>
#include <array>
#include <span>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

using namespace t401;

namespace {

// A bank is valid when bits 7:6 of its control word's low byte are 01.
bool BankValid(std::span<const uint8_t> flash, uint32_t bank) {
  return (flash[bank * kBankBytes] & 0xC0) == 0x40;
}

}  // namespace

void T401Model::LoadShadowRam() {
  const std::span<const uint8_t> bytes = flash_.bytes();
  bank_.reset();
  for (uint8_t bank = 0; bank < 2 && !bank_; ++bank)
    if (BankValid(bytes, bank)) bank_ = bank;
  if (!bank_) {
    std::fill(ram_.begin(), ram_.end(), 0xFFFF);
    return;
  }
  for (uint32_t word = 0; word < kShadowWords; ++word)
    ram_[word] = static_cast<uint16_t>(bytes[*bank_ * kBankBytes + 2 * word] |
                                       bytes[*bank_ * kBankBytes + 2 * word + 1] << 8);
}

// Every queue stops and the firmware starts again; the modules show ready
// and the busy bits clear when the reset's time is over.
void T401Model::StartReset(uint32_t kind, uint64_t stopAfter, uint64_t longer) {
  struct ResetKind {
    uint32_t kind;
    uint32_t busy;
    uint64_t nanoseconds;
  };
  constexpr std::array kKinds = {ResetKind{kCoreReset, 1, kCoreResetNanoseconds},
                                 ResetKind{kGlobalReset, 2, kGlobalResetNanoseconds},
                                 ResetKind{kFirmwareReset, 3, kFirmwareResetNanoseconds}};
  const auto row = std::find_if(kKinds.begin(), kKinds.end(),
                                [&](const ResetKind& each) { return each.kind == kind; });
  if (row == kKinds.end() || resetUnderWay_ != 0) return;
  const uint64_t delay =
      (registers_.front()->Peek(kResetControl) & kResetDelayMask) * kResetDelayUnitNanoseconds;
  resetUnderWay_ = row->busy;
  ready_ = false;
  const auto stop = [this, kind] {
    for (const auto& queue : queues_) queue->Stop();
    tools_->Stop();
    vfQueues_->StopAll();
    lan_->StopQueues();
    LoadShadowRam();
    uint64_t skipped = 0;
    if (kind == kGlobalReset) LoadAutoload(kGlobalAutoloadPointer, skipped);
    if (kind == kGlobalReset || kind == kCoreReset) LoadAutoload(kCoreAutoloadPointer, skipped);
    firmware_->Restart();
  };
  if (stopAfter == 0)
    stop();
  else
    machine().clock().ScheduleAfter(stopAfter, stop);
  machine().clock().ScheduleAfter(stopAfter + delay + row->nanoseconds + longer, [this] {
    resetUnderWay_ = 0;
    ready_ = true;
  });
}

}  // namespace hwxsim
