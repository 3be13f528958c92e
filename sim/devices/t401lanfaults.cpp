// A "t401" card's LAN faults in machine files. The queue faults name a PF
// ("function", 0 by default) and a queue ("queue", 0 by default;
// "transmit", true by default, picks the direction); the traffic faults a
// port ("port", 0 by default): the shared receive-side faults (ports.h),
// "inject_frame" ("bytes", "bad_fcs"), "link_down", "no_rss_hash",
// "timestamp_lost" and "wake_status_lost" (each with "hold_nanoseconds"), "checksum_error" (the
// next frame the port sends with such a checksum has it spoiled: "checksum"
// "ipv4", the default, or "layer4"), "receive_error" (the next frame the
// port's PF takes carries the error bits of the mask "bits") and
// "stall_dma" ("nanoseconds", for ever without). The counters' faults:
// "counters_reset" (every port and VSI counter back to 0) and
// "counter_near_wrap" (the 32-bit counter "register" of PF "function",
// 0x300080 and 0 by default, set "below", 1 by default, short of 2^32).
#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "t401lanfaults.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using T401Action = std::function<void(T401Model& model)>;

struct QueueNamed {
  uint8_t function = 0;
  bool transmit = true;
  uint32_t queue = 0;
};

QueueNamed ReadQueue(const Entry& fault, const CardDescription&) {
  return {.function = static_cast<uint8_t>(fault.NumberOr("function", 0, 3)),
          .transmit = fault.FlagOr("transmit", true),
          .queue = static_cast<uint32_t>(fault.NumberOr("queue", 0, t401::kLanQueues - 1))};
}

// A knob of the named queue, on when the fault falls due and, with
// "hold_nanoseconds", off again that long after.
template <void (*Knob)(T401Model& model, const QueueNamed& queue, bool on)>
T401Action HeldQueueKnob(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"function", "queue", "transmit", "hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [queue = ReadQueue(fault, card)](T401Model& model, bool on) {
        Knob(model, queue, on);
      });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

void StickEnable(T401Model& model, const QueueNamed& queue, bool on) {
  model.lan().StickEnable(queue.function, queue.transmit, queue.queue, on);
}
void StickDisable(T401Model& model, const QueueNamed& queue, bool on) {
  model.lan().StickDisable(queue.function, queue.transmit, queue.queue, on);
}
void SpoilContext(T401Model& model, const QueueNamed& queue, bool on) {
  model.hmc().MakeUnreadable(queue.function,
                             queue.transmit ? T401HmcKind::kTx : T401HmcKind::kRx, queue.queue,
                             on);
}

uint8_t ReadPort(const Entry& fault) { return static_cast<uint8_t>(fault.NumberOr("port", 0, 3)); }

T401Action ReadInjectFrame(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "bytes", "bad_fcs"});
  std::vector<uint8_t> bytes;
  const Entry list = fault.Field("bytes");
  for (const Entry& byte : list.Items()) bytes.push_back(static_cast<uint8_t>(byte.Number(0xFF)));
  if (bytes.empty()) list.Fail("a frame has bytes");
  return [port = ReadPort(fault), frame = Frame{.bytes = bytes, .badFcs = fault.FlagOr("bad_fcs", false)}](
             T401Model& model) { model.lan().InjectFrame(port, frame); };
}

// A knob of the named port, on when the fault falls due and, with
// "hold_nanoseconds", off again that long after.
template <void (*Knob)(T401Model& model, uint8_t port, bool on)>
T401Action HeldPortKnob(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  auto held = machinefile::HeldKnob<T401Model>(
      fault, [port = ReadPort(fault)](T401Model& model, bool on) { Knob(model, port, on); });
  return [held](T401Model& model) { held(model, model.machine().clock()); };
}

T401Action ReadChecksumError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "checksum"});
  T401Checksum which = T401Checksum::kIpv4;
  if (const std::optional<Entry> named = fault.Find("checksum")) {
    const std::string text = named->Text();
    if (text == "layer4")
      which = T401Checksum::kLayer4;
    else if (text != "ipv4")
      named->Fail("expected \"ipv4\" or \"layer4\"");
  }
  return [port = ReadPort(fault), which](T401Model& model) {
    model.lan().SpoilNextChecksum(port, which);
  };
}

T401Action ReadReceiveError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "bits"});
  return [port = ReadPort(fault), bits = static_cast<uint8_t>(fault.Field("bits").Number(0xFF))](
             T401Model& model) { model.lan().MarkNextReceived(port, bits); };
}

void HoldLinkDown(T401Model& model, uint8_t port, bool on) {
  model.firmware().HoldLinkDown(port, on);
}
void WithholdRssHash(T401Model& model, uint8_t port, bool on) {
  model.lan().rss().WithholdHash(port, on);
}
void LoseTimestamps(T401Model& model, uint8_t port, bool on) {
  model.lan().timeSync().LoseStamps(port, on);
}
void LoseWakeUpStatus(T401Model& model, uint8_t port, bool on) {
  model.lan().LoseWakeUpStatus(port, on);
}

T401Action ReadStallDma(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"nanoseconds"});
  const uint64_t nanoseconds = fault.NumberOr("nanoseconds", T401Lan::kForever, T401Lan::kForever);
  if (nanoseconds == 0) fault.Field("nanoseconds").Fail("must be at least 1");
  return [nanoseconds](T401Model& model) { model.lan().Stall(nanoseconds); };
}

T401Action ReadCountersReset(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({});
  return [](T401Model& model) { model.lan().embeddedSwitch().ResetCounters(); };
}

T401Action ReadCounterNearWrap(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"function", "register", "below"});
  const auto function = static_cast<uint8_t>(fault.NumberOr("function", 0, 3));
  const uint64_t reg = fault.NumberOr("register", t401::kCrcErrors, UINT32_MAX);
  if (!T401Switch::IsCounter(reg)) fault.Field("register").Fail("expected a counter register");
  const auto below = static_cast<uint32_t>(fault.NumberOr("below", 1, UINT32_MAX));
  if (below == 0) fault.Field("below").Fail("must be at least 1");
  return [function, reg, below](T401Model& model) {
    model.lan().embeddedSwitch().SetNearWrap(function, reg, below);
  };
}

using T401LanFault = machinefile::FaultReader<T401Action>;
constexpr std::array kLanFaults = {
    T401LanFault{"queue_enable_stuck", &HeldQueueKnob<&StickEnable>},
    T401LanFault{"queue_disable_stuck", &HeldQueueKnob<&StickDisable>},
    T401LanFault{"context_unreadable", &HeldQueueKnob<&SpoilContext>},
    T401LanFault{"inject_frame", &ReadInjectFrame},
    T401LanFault{"link_down", &HeldPortKnob<&HoldLinkDown>},
    T401LanFault{"checksum_error", &ReadChecksumError},
    T401LanFault{"receive_error", &ReadReceiveError},
    T401LanFault{"no_rss_hash", &HeldPortKnob<&WithholdRssHash>},
    T401LanFault{"timestamp_lost", &HeldPortKnob<&LoseTimestamps>},
    T401LanFault{"wake_status_lost", &HeldPortKnob<&LoseWakeUpStatus>},
    T401LanFault{"stall_dma", &ReadStallDma},
    T401LanFault{"counters_reset", &ReadCountersReset},
    T401LanFault{"counter_near_wrap", &ReadCounterNearWrap},
};

}  // namespace

std::function<void(T401Model& model)> ReadT401LanFault(const Entry& fault, std::string_view name,
                                                       const CardDescription& card) {
  if (PortFaultAction action = ReadPortFault(fault, name, card))
    return [port = ReadPort(fault), action](T401Model& model) {
      action(model.lan().endpoint(port));
    };
  return machinefile::ReadFault(kLanFaults, fault, name, card);
}

}  // namespace hwxsim
