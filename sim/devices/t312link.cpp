// The T312's roles, resets, link and analog core.
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"
#include "t312roles.h"

namespace hwxsim {
namespace t312 {
namespace {

constexpr uint32_t kAutocCx4 = 0x100;

constexpr std::array<RoleRow, 7> kRoles = {{
    {T312Role::kSfp, "sfp", 0x6000, kAutoc2PmaPmdSfi, CageKind::kPerPort, false},
    {T312Role::kSfpFixed, "sfp-fixed", 0x6000, kAutoc2PmaPmdSfi, CageKind::kPerPort, false},
    {T312Role::kSfpLco, "sfp-lco", 0x6000, kAutoc2PmaPmdSfi, CageKind::kPerPort, false},
    {T312Role::kQsfp, "qsfp", 0x6000, kAutoc2PmaPmdSfi, CageKind::kShared, false},
    {T312Role::kBackplane, "backplane", 0xC000 | kAutocKr | kAutocKx | kAutocKx4, 0,
     CageKind::kNone, false},
    {T312Role::kCx4, "cx4", 0x2000 | kAutocCx4, 0, CageKind::kNone, false},
    {T312Role::kCopper, "copper", 0x2000, 0, CageKind::kNone, true},
}};

// The role each device ID of the generation names.
struct DeviceRole {
  uint16_t device;
  T312Role role;
};
constexpr std::array<DeviceRole, 8> kDeviceRoles = {{
    {HWX_T312_SFP_DEVICE_ID, T312Role::kSfp},
    {HWX_T312_FPGA_DEVICE_ID, T312Role::kSfp},
    {HWX_T312_FIXED_FIBER_DEVICE_ID, T312Role::kSfpFixed},
    {HWX_T312_LCO_DEVICE_ID, T312Role::kSfpLco},
    {HWX_T312_QSFP_DEVICE_ID, T312Role::kQsfp},
    {HWX_T312_BACKPLANE_DEVICE_ID, T312Role::kBackplane},
    {HWX_T312_CX4_DEVICE_ID, T312Role::kCx4},
    {HWX_T312_COPPER_DEVICE_ID, T312Role::kCopper},
}};

// What each AUTOC link mode (bits 13-15) offers; the backplane modes add
// 10 Gb/s for the KR or KX4 ability and 1 Gb/s for the KX ability, and their
// link comes up through auto-negotiation.
struct LinkModeRow {
  uint32_t speeds;
  bool backplane;
};
constexpr std::array<LinkModeRow, 8> kLinkModes = {{
    {kSpeed1G, false},               // 0x0000 1 Gb/s
    {kSpeed10G, false},              // 0x2000 10 Gb/s parallel
    {kSpeed1G, false},               // 0x4000 1 Gb/s with auto-negotiation
    {kSpeed10G, false},              // 0x6000 10 Gb/s serial
    {0, true},                       // 0x8000 backplane
    {kSpeed1G | kSpeed100M, false},  // 0xA000 SGMII
    {kSpeed1G, true},                // 0xC000 backplane with 1 Gb/s
    {kSpeed100M, true},              // 0xE000 backplane with SGMII
}};

// LINKS speed codes, fastest first.
struct SpeedCode {
  uint32_t speed;
  uint32_t code;
};
constexpr std::array<SpeedCode, 3> kSpeedCodes = {{{kSpeed10G, 3}, {kSpeed1G, 2}, {kSpeed100M, 1}}};
constexpr uint32_t kLinksSpeed1G = 2;

uint32_t OfferedSpeeds(uint32_t autoc) {
  const LinkModeRow& mode = kLinkModes[(autoc & kAutocLinkMode) >> 13];
  uint32_t speeds = mode.speeds;
  if (mode.backplane && (autoc & (kAutocKr | kAutocKx4)) != 0) speeds |= kSpeed10G;
  if (mode.backplane && (autoc & kAutocKx) != 0) speeds |= kSpeed1G;
  return speeds;
}

uint16_t AnalogKey(const std::map<uint16_t, uint8_t>& analog, uint8_t number) {
  if (number == kAnalogPage) return number;
  const auto page = analog.find(kAnalogPage);
  return static_cast<uint16_t>((page == analog.end() ? 0 : page->second) << 8 | number);
}

}  // namespace

const RoleRow& RoleOf(const T312Config& config) { return RoleOf(T312RoleOf(config)); }

const RoleRow& RoleOf(T312Role role) {
  return *std::find_if(kRoles.begin(), kRoles.end(),
                       [role](const RoleRow& row) { return row.role == role; });
}

std::optional<T312Role> RoleNamed(std::string_view name) {
  const auto row = std::find_if(kRoles.begin(), kRoles.end(),
                                [name](const RoleRow& entry) { return entry.name == name; });
  if (row == kRoles.end()) return std::nullopt;
  return row->role;
}

std::string RoleNames() {
  std::string names;
  for (const RoleRow& row : kRoles)
    names += (names.empty() ? "\"" : ", \"") + std::string(row.name) + "\"";
  return names;
}

}  // namespace t312

using namespace t312;

void T312Model::DefineLinkRegisters(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const RoleRow& role = RoleOf(config_);
  const T312Link& link = config_.link;
  const T312Manageability& manageability = config_.manageability;
  const uint32_t partnerPause =
      (link.partnerSymmetricPause ? 1u : 0u) | (link.partnerAsymmetricPause ? 2u : 0u);
  const RegisterSpec specs[] = {
      {.offset = kDeviceControl},
      {.offset = kAutoc, .reset = role.autoc},
      {.offset = kAutoc2, .reset = role.autoc2},
      {.offset = kLinks, .writable = 0},
      {.offset = kPartnerAbility,
       .reset = partnerPause << 10 | kAutoNegotiationActive,
       .writable = 0},
      {.offset = kPartnerAbility2,
       .reset = link.partnerSpeeds != 0 ? kPartnerAutoNegotiates : 0,
       .writable = 0},
      {.offset = kPcs1gPartnerAbility, .reset = partnerPause << 7, .writable = 0},
      {.offset = kPcs1gLinkStatus, .writable = 0},
      {.offset = kFwsm, .reset = manageability.fwsm, .writable = 0},
      {.offset = kFunctionControl, .reset = manageability.functionControl, .writable = 0},
      {.offset = kManc, .reset = manageability.manc, .writable = 0},
      {.offset = kMmngc, .reset = manageability.mmngc, .writable = 0},
      {.offset = kAnalogControl},
  };
  for (const RegisterSpec& spec : specs) registers.Define(spec);
  for (int tc = 0; tc < kTrafficClasses; ++tc)
    registers.Define({.offset = kRxPacketBufferSize + 4 * static_cast<uint64_t>(tc),
                      .reset = tc == 0 ? kRxPacketBuffer : 0});
  registers.OnWrite(kDeviceControl, [this, port](uint64_t, uint32_t, uint32_t written) {
    WriteDeviceControl(port, written);
  });
  registers.OnWrite(kAutoc, [this, port, &registers](uint64_t, uint32_t, uint32_t written) {
    if ((written & kAutocRestart) == 0) return;
    registers.Poke(kAutoc, registers.Peek(kAutoc) & ~kAutocRestart);
    RestartLink(port, machine().clock().Now());
  });
  registers.OnRead(
      kLinks, [this, port, &registers](uint64_t) { registers.Poke(kLinks, LinkStatus(port)); });
  registers.OnRead(kPcs1gLinkStatus, [this, port, &registers](uint64_t) {
    const bool up1g = LinkStatus(port) == (kLinksUp | kLinksSpeed1G << kLinksSpeedShift);
    registers.Poke(kPcs1gLinkStatus, up1g ? kPcs1gAutoNegotiationComplete : 0);
  });
  registers.OnWrite(kAnalogControl,
                    [this, port](uint64_t, uint32_t, uint32_t) { WriteAnalog(port); });
}

// A reset already running takes no second one.
void T312Model::WriteDeviceControl(uint8_t port, uint32_t written) {
  Port& state = ports_[port];
  const bool device = (written & kDeviceControlReset) != 0;
  if ((written & (kDeviceControlReset | kDeviceControlLinkReset)) == 0 || state.reset ||
      resetsStuck_)
    return;
  state.reset = machine().clock().ScheduleAfter(config_.resetNanoseconds,
                                                [this, port, device] { EndReset(port, device); });
}

void T312Model::EndReset(uint8_t port, bool device) {
  Port& state = ports_[port];
  VirtualClock& time = machine().clock();
  state.reset.reset();
  if (device) {
    LoadMacAddress(port);
    state.registers.Reset();
    state.analog.clear();
    if (grantHolder_ == port) {
      grantHolder_.reset();
      eeprom_.Drive({}, time);
    }
    if (flashHolder_ == port) {
      flashHolder_.reset();
      if (flash_) flash_->Drive({}, time);
    }
    if (i2cHolder_ == port) i2cHolder_.reset();
    CageOf(port).bus.Drive(MasterOf(port), true, true, time);
  } else {
    state.registers.Poke(kDeviceControl,
                         state.registers.Peek(kDeviceControl) & ~kDeviceControlLinkReset);
  }
  RestartLink(port, time.Now());
}

// The link comes up at the fastest speed both ends offer, a cage role's only
// with a module in the cage.
void T312Model::RestartLink(uint8_t port, uint64_t now) {
  const uint32_t autoc = ports_[port].registers.Peek(kAutoc);
  uint32_t speeds = OfferedSpeeds(autoc) & config_.link.partnerSpeeds;
  if (RoleOf(config_).cage != CageKind::kNone && !CageOf(port).module) speeds = 0;
  const auto fastest =
      std::find_if(kSpeedCodes.begin(), kSpeedCodes.end(),
                   [speeds](const SpeedCode& entry) { return (speeds & entry.speed) != 0; });
  ports_[port].link = {.restarted = now,
                       .speed = fastest == kSpeedCodes.end() ? 0 : fastest->code,
                       .autoNegotiated = kLinkModes[(autoc & kAutocLinkMode) >> 13].backplane};
}

uint32_t T312Model::LinkStatus(uint8_t port) {
  const Link& link = ports_[port].link;
  if (link.speed == 0 || machine().clock().Now() < link.restarted + config_.link.upNanoseconds)
    return 0;
  return kLinksUp | link.speed << kLinksSpeedShift |
         (link.autoNegotiated ? kLinksAutoNegotiationComplete : 0);
}

void T312Model::WriteAnalog(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  std::map<uint16_t, uint8_t>& analog = ports_[port].analog;
  const uint32_t written = registers.Peek(kAnalogControl);
  const uint16_t key = AnalogKey(analog, static_cast<uint8_t>(written >> kAnalogRegisterShift));
  if ((written & kAnalogRead) != 0) {
    const auto value = analog.find(key);
    registers.Poke(kAnalogControl,
                   (written & ~0xFFu) | (value == analog.end() ? 0 : value->second));
  } else {
    analog[key] = static_cast<uint8_t>(written);
  }
}

T312Role T312RoleOf(const T312Config& config) {
  if (config.role) return *config.role;
  const auto row = std::find_if(
      t312::kDeviceRoles.begin(), t312::kDeviceRoles.end(),
      [&config](const t312::DeviceRole& entry) { return entry.device == config.device; });
  return row == t312::kDeviceRoles.end() ? T312Role::kSfp : row->role;
}

}  // namespace hwxsim
