// The T401 firmware's restarts: the whole firmware's after a reset, and
// each port's link's (down, then up its time later with the LLDP agent's
// frames), with the commands and the knobs that restart a link.
#include <utility>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "t401firmwareanswers.h"

namespace hwxsim {

using t401firmware::Refused;

namespace {

// The PHY configuration's fields: P+0 PHY types, P+4 link speed, P+5
// abilities with bit 5 the restart, P+13 the extension byte.
constexpr uint8_t kRestartLink = 0x20;

}  // namespace

void T401Firmware::Restart() {
  ++restarts_;
  resource_.Reset();
  committedBank_.reset();  // the RAM comes from the valid bank again
  model_.lan().embeddedSwitch().Restart();
  tunnels_.clear();
  for (uint8_t port = 0; port < ports_.size(); ++port) {
    ports_[port].events = false;
    ports_[port].phyDebug = T401PhyDebug::Off;
    RestartLink(port);
  }
}

void T401Firmware::HoldLinkDown(uint8_t port, bool hold) {
  Port& each = ports_.at(port);
  if (each.held == hold) return;
  const bool wasUp = LinkUp(port);
  each.held = hold;
  if (!hold) return RestartLink(port);
  if (wasUp) LinkChanged(port);
  PortEndpoint& end = model_.lan().endpoint(port);
  if (end.partner() != nullptr && end.partner() != &end) end.partner()->LinkChanged();
}

void T401Firmware::SetLink(uint8_t port, const T401Link& link) {
  RestartLink(port);
  ports_.at(port).link = link;
  TakeLinkConfiguration(ports_[port]);
  RestartLink(port);
}

// The link goes down (an event when it was up) and comes up its time later.
void T401Firmware::RestartLink(uint8_t port) {
  Port& each = ports_[port];
  VirtualClock& clock = model_.machine().clock();
  if (LinkUp(port)) {
    each.restartedAt = clock.Now();
    LinkChanged(port);
  }
  each.restartedAt = clock.Now();
  if (each.upEvent) clock.Cancel(*each.upEvent);
  each.upEvent.reset();
  PortEndpoint& end = model_.lan().endpoint(port);
  PortEndpoint* far = end.partner() == &end ? nullptr : end.partner();
  if (far != nullptr) far->LinkChanged();
  const std::optional<CabledLink> cabled = end.Link();
  const uint64_t up = cabled ? cabled->upNanoseconds : each.link.upNanoseconds;
  if (up == T401Link::kNever || up == kNeverUp || each.disabled || each.held) return;
  each.upEvent = clock.ScheduleAfter(up, [this, port, far] {
    ports_[port].upEvent.reset();
    LinkChanged(port);
    if (far != nullptr && model_.lan().endpoint(port).partner() == far) far->LinkChanged();
    if (LinkUp(port)) AnnounceLldp(port);
  });
}

// The LLDP agent's frames at link-up: to the nearest-bridge group address,
// with the chassis (the port's number), port and time-to-live TLVs and the
// end TLV, padded to the shortest frame.
void T401Firmware::AnnounceLldp(uint8_t port) {
  static constexpr size_t kShortestFrame = 60;
  for (uint32_t frame = 0; frame < model_.config().lldpFrames; ++frame) {
    std::vector<uint8_t> bytes = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E, 0x02, 0x1F, 0x3A, 0x4C,
                                  0x00, port, 0x88, 0xCC,
                                  0x02, 0x02, 0x07, port,                    // chassis ID
                                  0x04, 0x02, 0x07, port,                    // port ID
                                  0x06, 0x02, 0x00, 0x78,                    // time to live
                                  0x00, 0x00};                               // end
    bytes.resize(kShortestFrame, 0);
    model_.lan().InjectFrame(port, Frame{.bytes = std::move(bytes)});
  }
}

// The configuration is kept; bit 5 of the abilities restarts the link with
// it. A port whose PHY the host manages (PHY debug) keeps what it has.
AdminAnswer T401Firmware::PhyConfig(const AdminCommand& command, AdminQueue&) {
  if (command.function >= ports_.size()) return Refused(command, kEinval);
  Port& each = ports_[command.function];
  if (each.phyDebug != T401PhyDebug::Off) return AdminAnswer::To(command);
  const AdminDescriptor& descriptor = command.descriptor;
  const auto abilities = static_cast<uint8_t>(descriptor.Param(5, 1));
  each.phyTypes = descriptor.Param(0, 4);
  each.speeds = static_cast<uint8_t>(descriptor.Param(4, 1));
  each.abilities = static_cast<uint8_t>(abilities & ~kRestartLink);
  each.phyTypesExt = static_cast<uint8_t>(descriptor.Param(13, 1));
  if ((abilities & kRestartLink) != 0) RestartLink(command.function);
  return AdminAnswer::To(command);
}

AdminAnswer T401Firmware::LinkRestart(const AdminCommand& command, AdminQueue&) {
  if (command.function >= ports_.size()) return Refused(command, kEinval);
  if ((command.descriptor.Param(0, 1) & 0x02) != 0) RestartLink(command.function);
  return AdminAnswer::To(command);
}

}  // namespace hwxsim
