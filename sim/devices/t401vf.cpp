/*
 * Carries admin queue messages between a PF and its VFs, with one queue engine for each function
 * and VF pair. An engine is made by the first register write or the first message to its VF, and
 * stays in the table from then on. A VF's send command goes through Answer and PostVfMessage to
 * become an event on the PF's queue; SendToVf takes the other direction. Both hang the delivery on
 * the answer's follow-up step rather than posting at once.
 */
#include "hwxsim/t401vf.h"

#include <utility>

#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

namespace {

constexpr uint16_t kEinval = T401Firmware::kEinval;
constexpr size_t kCookieHigh = 8;
constexpr size_t kCookieLow = 12;
constexpr uint32_t kVfNumberMask = 0xFFFF;

}  // namespace

T401VfQueues::T401VfQueues(T401Model& model, AdminQueueFaults& faults)
    : model_(model), faults_(faults), queues_(size_t{model.functions()} * t401::kVfsPerPf) {}

// Reads show a made engine's values (an engine not yet made has only zeros,
// as the file keeps them); a write makes the engine and reaches it.
void T401VfQueues::Serve(uint8_t function, RegisterFile& registers) {
  for (uint32_t vf = 0; vf < t401::kVfsPerPf; ++vf)
    for (const uint64_t offset : t401::PfVfAdminQueue(vf).Offsets()) {
      registers.Define({.offset = offset});
      // Looks the engine up with Made, not queue, so that reading a register never creates one.
      registers.OnRead(offset, [this, function, vf](uint64_t at) {
        if (const AdminQueue* made = Made(function, vf))
          model_.registers(function).Poke(at, made->Register(at));
      });
      registers.OnWrite(offset, [this, function, vf](uint64_t at, uint32_t, uint32_t written) {
        queue(function, vf).Written(at, written);
      });
    }
}

// Null until queue has made the engine; the table is flat, with kVfsPerPf entries in a row for
// each function.
AdminQueue* T401VfQueues::Made(uint8_t function, uint32_t vf) {
  return queues_.at(size_t{function} * t401::kVfsPerPf + vf).get();
}

AdminQueue& T401VfQueues::queue(uint8_t function, uint32_t vf) {
  std::unique_ptr<AdminQueue>& made = queues_.at(size_t{function} * t401::kVfsPerPf + vf);
  if (made == nullptr)
    made = std::make_unique<AdminQueue>(
        model_, function, t401::PfVfAdminQueue(vf),
        [this, function, vf](const AdminCommand& command) { return Answer(function, vf, command); },
        faults_);
  return *made;
}

AdminAnswer T401VfQueues::Answer(uint8_t function, uint32_t vf, const AdminCommand& command) {
  // With the firmware not answering, the command gets no answer and its message is not passed on.
  if (!model_.firmware().answering()) return AdminAnswer{.never = true};
  AdminAnswer answer = AdminAnswer::To(command);
  if (command.descriptor.opcode() == t401::kSendToPf) {
    const uint32_t opcode = command.descriptor.Field(kCookieHigh, 4);
    const uint32_t retval = command.descriptor.Field(kCookieLow, 4);
    // The step holds its own copy of the message, so it does not depend on the command outliving
    // this call.
    answer.then = [this, function, vf, opcode, retval, message = command.buffer] {
      PostVfMessage(function, vf, opcode, message, retval);
    };
  }
  return answer;
}

AdminAnswer T401VfQueues::SendToVf(const AdminCommand& command) {
  AdminAnswer answer = AdminAnswer::To(command);
  const uint32_t vf = command.descriptor.Param(0) & kVfNumberMask;
  // Checked before queue is called, as a larger number would index another function's entries or
  // run off the table.
  if (vf >= t401::kVfsPerPf) {
    answer.retval = kEinval;
    return answer;
  }
  AdminEvent event{.opcode = t401::kSendToVf,
                   .data = command.buffer,
                   .cookieHigh = command.descriptor.Field(kCookieHigh, 4),
                   .cookieLow = command.descriptor.Field(kCookieLow, 4)};
  // The VF number goes into the event low byte first: 0x0102 becomes 0x02, 0x01.
  event.params[0] = static_cast<uint8_t>(vf);
  event.params[1] = static_cast<uint8_t>(vf >> 8);
  // The plain pointer stays good for the later post because the table owns the engine and keeps it
  // once made.
  AdminQueue* target = &queue(command.function, vf);
  answer.then = [target, event = std::move(event)] { target->Post(event); };
  return answer;
}

void T401VfQueues::PostVfMessage(uint8_t function, uint32_t vf, uint32_t opcode,
                                 std::vector<uint8_t> message, uint32_t retval) {
  AdminEvent event{.opcode = t401::kSendToPf,
                   .data = std::move(message),
                   .cookieHigh = opcode,
                   .cookieLow = retval};
  event.params[0] = static_cast<uint8_t>(vf);
  event.params[1] = static_cast<uint8_t>(vf >> 8);
  model_.adminQueue(function).Post(std::move(event));
}

void T401VfQueues::Stop(uint8_t function) {
  // Stops only engines that exist; they stay in the table, so later lookups find the same ones.
  for (uint32_t vf = 0; vf < t401::kVfsPerPf; ++vf)
    if (AdminQueue* made = Made(function, vf)) made->Stop();
}

AdminAnswer T401Firmware::SendToVf(const AdminCommand& command, AdminQueue&) {
  return model_.vfQueues().SendToVf(command);
}

void T401VfQueues::StopAll() {
  for (const auto& each : queues_)
    if (each != nullptr) each->Stop();
}

}  // namespace hwxsim
