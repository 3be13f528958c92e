// The simulated 40G card's wake-up filters (hwxsim/t401lan.h): a good frame
// at a port's MAC sets its PF's wake-up status when it matches a filter the
// PF enabled.
#include <array>

#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401lan.h"
#include "hwxsim/wakeupfilters.h"

namespace hwxsim {
namespace {

// The registers whose bits turn the wake-up filters on, all of which must
// be set.
struct WakeUpEnable {
  uint64_t offset;
  uint32_t bit;
};
constexpr std::array<WakeUpEnable, 3> kWakeUpEnables = {
    {{0xB8080, 1u << 0}, {0x6B200, 1u << 5}, {0x6C800, 1u << 0}}};

// The selection register and the filters (hwxsim/wakeupfilters.h's bits)
// each of its values enables.
constexpr uint64_t kWakeUpSelection = 0x6B400;
constexpr uint32_t kMagicPacket = 0x2;
constexpr uint32_t kExactAddress = 0x4;
constexpr uint32_t kMulticast = 0x8;
constexpr uint32_t kBroadcast = 0x10;
struct Selection {
  uint32_t value;
  uint32_t filters;
};
constexpr std::array<Selection, 2> kSelections = {
    {{2, kMagicPacket}, {11, kMagicPacket | kExactAddress | kMulticast | kBroadcast}}};

// The matches the status reports, and its bits.
constexpr uint32_t kReported = kMagicPacket | kMulticast | kBroadcast;
constexpr uint32_t kStatusValid = 1u << 2;
constexpr uint32_t kStatusMatch = 1u << 1;

uint32_t EnabledFilters(const RegisterFile& registers) {
  for (const WakeUpEnable& enable : kWakeUpEnables)
    if ((registers.Peek(enable.offset) & enable.bit) == 0) return 0;
  const uint32_t selection = registers.Peek(kWakeUpSelection);
  for (const Selection& row : kSelections)
    if (row.value == selection) return row.filters;
  return 0;
}

}  // namespace

void T401Lan::LoseWakeUpStatus(uint8_t port, bool lost) { function(port).wakeUpLost = lost; }

void T401Lan::RaiseWakeUp(uint8_t port, const Frame& frame) {
  Function& own = function(port);
  const uint32_t enabled = EnabledFilters(*own.registers);
  if (enabled == 0 || own.wakeUpLost) return;
  const uint32_t matched =
      MatchedWakeUpFilters(frame.bytes, model_.firmware().LanAddress(port), enabled);
  if ((matched & kReported) == 0) return;
  own.registers->Poke(t401::kWakeUpStatus,
                      own.registers->Peek(t401::kWakeUpStatus) | kStatusValid | kStatusMatch);
}

}  // namespace hwxsim
