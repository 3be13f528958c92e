#include <utility>

#include "hwxsim/t401firmware.h"

namespace hwxsim {

namespace {

constexpr uint16_t kSendToPeer = 0x0803;
// The flag that asks the firmware to send the message back to the sender.
constexpr uint16_t kEchoFlag = 0x2000;
constexpr size_t kCookieHigh = 8;
constexpr size_t kCookieLow = 12;

}  // namespace

// A peer message with the echo flag comes back as an event on the queue it
// came on, once its answer is written back; without the flag it is only
// answered.
AdminAnswer T401Firmware::Echo(const AdminCommand& command, AdminQueue& queue) {
  AdminAnswer answer = AdminAnswer::To(command);
  if ((command.descriptor.flags() & kEchoFlag) == 0 || echoWithheld_) return answer;
  AdminEvent event{.opcode = kSendToPeer,
                   .params = {},
                   .data = command.buffer,
                   .cookieHigh = command.descriptor.Field(kCookieHigh, 4),
                   .cookieLow = command.descriptor.Field(kCookieLow, 4) + (echoWrongCookie_ ? 1 : 0)};
  std::copy(command.descriptor.params().begin(), command.descriptor.params().end(),
            event.params.begin());
  answer.then = [&queue, event = std::move(event)] { queue.Post(event); };
  return answer;
}

}  // namespace hwxsim
