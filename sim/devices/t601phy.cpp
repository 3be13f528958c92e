// A T601 port's link and its clause-45 PHY (t601phy.h).
#include "t601phy.h"

#include "hwxsim/machine.h"
#include "t601port.h"

namespace hwxsim {
namespace {

// The 10G PHY's registers.
constexpr unsigned kPma = 1;
constexpr unsigned kPcs = 3;
constexpr unsigned kXs = 4;
constexpr unsigned kAn = 7;
constexpr uint16_t kFirmwareControl = 0xC300;
constexpr uint16_t kFirmwareRun = 2;
constexpr uint16_t kHeartbeat = 0xD7EE;
constexpr uint16_t kFirmwareState = 0xD7FD;
constexpr uint16_t kFirmwareStarted = 48;
constexpr uint16_t kFirmwareLinked = 0x70;
constexpr uint16_t kLinkStatus = 0x21;
constexpr uint16_t kLinkUp = 0x8000;
constexpr uint16_t kSpeed = 0x30;
constexpr uint16_t kSpeed10G = 0x19;
constexpr uint16_t kLoopbackControl = 0xC000;
constexpr uint16_t kLoopback = 0x4000;
constexpr uint64_t kMillisecond = 1000000;

}  // namespace

MdioPhyConfig T601Model::Phy::PhyConfig(uint8_t address) {
  MdioPhyConfig config;
  config.address = address;
  return config;
}

T601Model::Phy::Phy(T601Model& model, uint8_t port, uint8_t address)
    : MdioPhy(PhyConfig(address)), model_(model), port_(port) {}

uint16_t T601Model::Phy::Read(unsigned device, uint16_t number, VirtualClock& time) {
  // Before its firmware has started the PHY shows no link, not even in loopback.
  const bool linked = started_ && Linked();
  // Whole milliseconds since the start, cut to 16 bits: 2,500,000 ns read as 2, and the count
  // wraps after 65,536 ms. When stopped or not started, the read falls through to the stored
  // register.
  if (device == kPcs && number == kHeartbeat && started_ && !model_.heartbeatStopped_)
    return static_cast<uint16_t>((time.Now() - *started_) / kMillisecond);
  if (device == kPcs && number == kFirmwareState)
    return started_ ? (linked ? kFirmwareLinked : kFirmwareStarted) : 0;
  // Just the link bit is computed; the others come from the stored register.
  if (device == kPcs && number == kLinkStatus)
    return static_cast<uint16_t>((MdioPhy::Read(device, number, time) & ~kLinkUp) |
                                 (linked ? kLinkUp : 0));
  if (device == kAn && number == kSpeed) return linked ? kSpeed10G : 0;
  if (device == kXs && number == kLoopbackControl)
    return static_cast<uint16_t>((MdioPhy::Read(device, number, time) & ~kLoopback) |
                                 (Loopback() ? kLoopback : 0));
  return MdioPhy::Read(device, number, time);
}

void T601Model::Phy::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  MdioPhy::Write(device, number, value, time);
  // The first start counts. Writing 2 again does not reset the heartbeat.
  if (device == kPma && number == kFirmwareControl && value == kFirmwareRun && !started_)
    started_ = time.Now();
}

bool T601Model::Phy::Loopback() const {
  // A stuck level hides the written bit without changing it, so the driver's last value shows
  // again when the fault ends.
  return model_.loopbackStuck_.value_or((Get(kXs, kLoopbackControl) & kLoopback) != 0);
}

bool T601Model::Phy::Linked() const { return Loopback() || model_.link(port_); }

bool T601Model::PhyLoopback(uint8_t port) const {
  // The cast gives null both for a port without a PHY and for a clause 22 one, which is a plain
  // MdioPhy; neither reports loopback.
  const auto* phy = dynamic_cast<const Phy*>(phys_[port].get());
  return phy != nullptr && phy->Loopback();
}

// A cabled port's link is the cable's; an uncabled one's the setting's.
bool T601Model::link(uint8_t port) const {
  // A held-down link overrides cable and setting, though Phy::Linked still reports a link in
  // loopback.
  if (linkDown_[port]) return false;
  const Port& end = *ports_[port];
  // Once a cable has been attached the setting no longer counts, so pulling the cable takes the
  // link down.
  if (!end.everCabled()) return linkSetting_;
  const std::optional<CabledLink> cabled = end.Link();
  // A cable alone is not enough: the link must have a speed at the present time.
  return cabled && cabled->SpeedAt(machine().clock().Now()) != 0;
}

}  // namespace hwxsim
