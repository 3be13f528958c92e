// What the T401 firmware's command files share: little-endian fields of an
// answer's buffer, a refused answer and the firmware's record of a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hwxsim/adminqueue.h"
#include "hwxsim/clock.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim::t401firmware {

inline void Put(std::vector<uint8_t>& bytes, size_t offset, unsigned width, uint32_t value) {
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

inline AdminAnswer Refused(const AdminCommand& command, uint16_t retval) {
  AdminAnswer answer = AdminAnswer::To(command);
  answer.retval = retval;
  return answer;
}

}  // namespace hwxsim::t401firmware

namespace hwxsim {

// A port's link and what the host set on it: the PHY configuration (PHY
// types, extension byte, link-speed bits and abilities byte without its
// restart bit) starts as the link's own.
struct T401Firmware::Port {
  T401Link link;
  bool disabled = false;
  uint8_t abilities = 0;  // bits 0-1 the pause bits (transmit, receive)
  uint32_t phyTypes = 0;
  uint8_t phyTypesExt = 0;
  uint8_t speeds = 0;
  uint16_t loopback = 0;
  T401PhyDebug phyDebug = T401PhyDebug::Off;
  bool events = false;  // the PF asked for link events
  bool held = false;    // fault knob: the link held down
  uint64_t restartedAt = VirtualClock::kMonotonicStart;
  std::optional<VirtualClock::EventId> upEvent;
};

}  // namespace hwxsim
