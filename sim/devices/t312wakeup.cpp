// The T312's wake-up filters: a good frame that reaches the MAC sets the
// wake-up status bits (0x5810) of the enabled filters (0x5808) it matches
// (hwxsim/wakeupfilters.h).
#include "hwxsim/wakeupfilters.h"
#include "t312datapath.h"

namespace hwxsim::t312 {

void DataPath::RaiseWakeUp(std::span<const uint8_t> frame) {
  const uint32_t enabled = registers_.Peek(kWakeUpFilterControl);
  const uint32_t raised =
      MatchedWakeUpFilters(frame, OwnReceiveAddress(registers_), enabled) | extraWakeUpStatus;
  if (raised != 0) registers_.Poke(kWakeUpStatus, registers_.Peek(kWakeUpStatus) | raised);
}

}  // namespace hwxsim::t312
