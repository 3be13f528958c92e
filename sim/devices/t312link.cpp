// The T312's roles, link and analog core (t312.cpp runs the resets).
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"
#include "t312datapath.h"
#include "t312roles.h"

namespace hwxsim {
namespace t312 {
namespace {

constexpr uint32_t kAutocCx4 = 0x100;

constexpr std::array<RoleRow, 9> kRoles = {{
    {T312Role::kSfp, "sfp", 0x6000, kAutoc2PmaPmdSfi, CageKind::kPerPort, PhyKind::kNone},
    {T312Role::kSfpFixed, "sfp-fixed", 0x6000, kAutoc2PmaPmdSfi, CageKind::kPerPort,
     PhyKind::kNone},
    {T312Role::kSfpLco, "sfp-lco", 0x6000, kAutoc2PmaPmdSfi, CageKind::kPerPort, PhyKind::kNone},
    {T312Role::kQsfp, "qsfp", 0x6000, kAutoc2PmaPmdSfi, CageKind::kShared, PhyKind::kNone},
    {T312Role::kBackplane, "backplane", 0xC000 | kAutocKr | kAutocKx | kAutocKx4, 0,
     CageKind::kNone, PhyKind::kNone},
    {T312Role::kCx4, "cx4", 0x2000 | kAutocCx4, 0, CageKind::kNone, PhyKind::kNone},
    {T312Role::kCopper, "copper", 0x2000, 0, CageKind::kNone, PhyKind::kCopper},
    {T312Role::kFixedOptics, "fixed-optics", 0x2000, 0, CageKind::kNone, PhyKind::kNone},
    {T312Role::kNlSfp, "nl-sfp", 0x2000, 0, CageKind::kPerPort, PhyKind::kNl},
}};

// The role each device ID of the generation names.
struct DeviceRole {
  uint16_t device;
  T312Role role;
};
constexpr std::array<DeviceRole, 48> kDeviceRoles = {{
    {0x7301, T312Role::kFixedOptics},
    {0x7302, T312Role::kFixedOptics},
    {0x7303, T312Role::kNlSfp},
    {0x7304, T312Role::kFixedOptics},
    {0x7305, T312Role::kFixedOptics},
    {0x7306, T312Role::kFixedOptics},
    {0x7307, T312Role::kCopper},
    {0x7308, T312Role::kCopper},
    {0x7309, T312Role::kCx4},
    {0x730A, T312Role::kCx4},
    {0x730B, T312Role::kBackplane},
    {0x730C, T312Role::kBackplane},
    {HWX_T312_SFP_DEVICE_ID, T312Role::kSfp},
    {HWX_T312_FPGA_DEVICE_ID, T312Role::kSfp},
    {HWX_T312_FIXED_FIBER_DEVICE_ID, T312Role::kSfpFixed},
    {HWX_T312_LCO_DEVICE_ID, T312Role::kSfpLco},
    {HWX_T312_QSFP_DEVICE_ID, T312Role::kQsfp},
    {HWX_T312_BACKPLANE_DEVICE_ID, T312Role::kBackplane},
    {HWX_T312_CX4_DEVICE_ID, T312Role::kCx4},
    {HWX_T312_COPPER_DEVICE_ID, T312Role::kCopper},
    // T314 and T315: copper boards (the T314's bypass board too); their FPGA
    // boards take the default.
    {0x7340, T312Role::kCopper},
    {0x7341, T312Role::kCopper},
    {0x7342, T312Role::kCopper},
    {0x7343, T312Role::kCopper},
    {0x7350, T312Role::kCopper},
    {0x7351, T312Role::kCopper},
    {0x7352, T312Role::kCopper},
    // T315EM_x: backplane KR, KX4, KR 2; SFP; 10G and 1G copper; FPGA board.
    {0x7360, T312Role::kBackplane},
    {0x7361, T312Role::kBackplane},
    {0x7362, T312Role::kBackplane},
    {0x7363, T312Role::kSfp},
    {0x7364, T312Role::kCopper},
    {0x7365, T312Role::kCopper},
    {0x7366, T312Role::kBackplane},
    // T315EM_a: backplane KR, KR 1G; SFP; SGMII 1 and 2; 10G copper; fibre 1
    // and 2; SFP 2; firmware PHY 1 and 2; two plain IDs; FPGA board.
    {0x7370, T312Role::kBackplane},
    {0x7371, T312Role::kBackplane},
    {0x7372, T312Role::kSfp},
    {0x7373, T312Role::kBackplane},
    {0x7374, T312Role::kBackplane},
    {0x7375, T312Role::kCopper},
    {0x7376, T312Role::kSfp},
    {0x7377, T312Role::kSfp},
    {0x7378, T312Role::kSfp},
    {0x7379, T312Role::kCopper},
    {0x737A, T312Role::kCopper},
    {0x737B, T312Role::kBackplane},
    {0x737C, T312Role::kBackplane},
    {0x737D, T312Role::kBackplane},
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

// LINKS speed codes.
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

bool HasExternalPhy(const T312Config& config) {
  return RoleOf(config).phy == PhyKind::kCopper && (config.device == 0x7364 || config.device == 0x7375);
}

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
      {.offset = kFwsm, .reset = config_.portFwsm[port].value_or(manageability.fwsm), .writable = 0},
      {.offset = kFunctionControl, .reset = manageability.functionControl, .writable = 0},
      {.offset = kManc, .reset = manageability.manc, .writable = 0},
      {.offset = kMmngc, .reset = manageability.mmngc, .writable = 0},
      {.offset = AnalogControl()},
  };
  for (const RegisterSpec& spec : specs) registers.Define(spec);
  for (int tc = 0; tc < kTrafficClasses; ++tc)
    registers.Define({.offset = kRxPacketBufferSize + 4 * static_cast<uint64_t>(tc),
                      .reset = tc == 0 ? kRxPacketBuffer : 0});
  registers.OnWrite(kAutoc, [this, port, &registers](uint64_t, uint32_t, uint32_t written) {
    if ((written & kAutocRestart) == 0) return UpdateLinks(port);  // a forced link may change
    registers.Poke(kAutoc, registers.Peek(kAutoc) & ~kAutocRestart);
    RestartLink(port);
  });
  registers.OnRead(
      kLinks, [this, port, &registers](uint64_t) { registers.Poke(kLinks, LinksRegister(port)); });
  registers.OnRead(kPcs1gLinkStatus, [this, port, &registers](uint64_t) {
    const bool up1g = LinkStatus(port) == (kLinksUp | kLinksSpeed1G << kLinksSpeedShift);
    registers.Poke(kPcs1gLinkStatus, up1g ? kPcs1gAutoNegotiationComplete : 0);
  });
  registers.OnWrite(AnalogControl(),
                    [this, port](uint64_t, uint32_t, uint32_t) { WriteAnalog(port); });
}

// The link as a restart at now leaves it: what the link mode offers, and
// whether it comes up through auto-negotiation.
void T312Model::SetLink(uint8_t port, uint64_t now) {
  const uint32_t autoc = ports_[port].registers.Peek(kAutoc);
  Link& link = ports_[port].link;
  link.restarted = now;
  link.speeds = OfferedSpeeds(autoc);
  link.autoNegotiated = kLinkModes[(autoc & kAutocLinkMode) >> 13].backplane;
}

// The link goes down (at both ends of a cable) and comes up again when the
// time to link up has passed.
void T312Model::RestartLink(uint8_t port) {
  const uint64_t now = machine().clock().Now();
  SetLink(port, now);
  UpdateLinks(port);
  ScheduleLinkUp(port, now);
}

bool T312Model::HasMedia(uint8_t port) const {
  const RoleRow& role = RoleOf(config_);
  if (role.cage == CageKind::kNone) return true;
  return cages_[role.cage == CageKind::kShared ? 0 : port]->module.has_value();
}

uint32_t T312Model::EndSpeeds(uint8_t port) const {
  if (paths_[port]->linkHeld() || !HasMedia(port)) return 0;
  return ports_[port].link.speeds;
}

uint64_t T312Model::LinkUpNanoseconds(uint8_t port) const {
  const std::optional<CabledLink> cable = ports_[port].end.Link();
  return cable ? cable->upNanoseconds : config_.link.upNanoseconds;
}

// Up at the fastest speed both ends offer, once the time to link up has
// passed since the later restart of the two ends (or since the cable went
// in): the cabled link's rule, with T312Config::link as the far end until
// the first cable. A forced MAC loopback is up at its link mode's speed at
// once; the PHY and transceiver loopbacks link the port with itself.
uint32_t T312Model::LinkStatusAt(uint8_t port, uint64_t now) const {
  const Port& state = ports_[port];
  const Link& link = state.link;
  if (paths_[port]->linkHeld()) return 0;
  const uint32_t autoc = state.registers.Peek(kAutoc);
  const bool forced = MacLoopback(port) && (autoc & kAutocForceLinkUp) != 0;
  CabledLink over{.since = link.restarted, .upNanoseconds = LinkUpNanoseconds(port)};
  if (forced) {
    over = {.speeds = OfferedSpeeds(autoc)};
  } else if (PhyLoopback(port) || TransceiverLoopback(port)) {
    over.speeds = link.speeds;
  } else if (!state.end.everCabled()) {
    over.speeds = EndSpeeds(port) & config_.link.partnerSpeeds;
  } else if (const std::optional<CabledLink> cable = state.end.Link()) {
    over = *cable;
  }
  const uint32_t speed = over.SpeedAt(now);
  const auto code = std::find_if(kSpeedCodes.begin(), kSpeedCodes.end(),
                                 [speed](const SpeedCode& entry) { return entry.speed == speed; });
  if (code == kSpeedCodes.end()) return 0;
  return kLinksUp | code->code << kLinksSpeedShift |
         (link.autoNegotiated && !forced ? kLinksAutoNegotiationComplete : 0);
}

uint32_t T312Model::LinkSpeedOf(uint32_t links) {
  if ((links & kLinksUp) == 0) return 0;
  const auto code =
      std::find_if(kSpeedCodes.begin(), kSpeedCodes.end(), [links](const SpeedCode& entry) {
        return entry.code == (links >> kLinksSpeedShift & 3);
      });
  return code == kSpeedCodes.end() ? 0 : code->speed;
}

uint32_t T312Model::LinksRegister(uint8_t port) const {
  uint32_t links = LinkStatus(port);
  if (autoNegotiationNever_) links &= ~kLinksAutoNegotiationComplete;
  if (generation_ != T312Generation::kT311 || (links & kLinksUp) == 0) return links;
  const bool fast = (links >> kLinksSpeedShift & 3) == 3;
  return (links & (kLinksUp | kLinksAutoNegotiationComplete)) | (fast ? kT311Links10G : 0);
}

void T312Model::ShowLinkToPhy(uint8_t port, bool up) {
  if (ports_[port].ext) ports_[port].ext->SetLink(up);
  if (ports_[port].phy)
    ports_[port].phy->Set(MdioPhy::kAutoNegotiation, kPhyAutoNegotiationStatus,
                          up && !phyNeverReady_ ? kPhyLinkReady : 0);
}

void T312Model::NeverReadyPhy(bool never) {
  phyNeverReady_ = never;
  for (uint8_t port = 0; port < kPorts; ++port) ShowLinkToPhy(port, ports_[port].link.reported);
}

void T312Model::UpdateLink(uint8_t port) {
  const bool up = (LinkStatus(port) & kLinksUp) != 0;
  Link& link = ports_[port].link;
  if (up == link.reported) return;
  link.reported = up;
  ShowLinkToPhy(port, up);
  paths_[port]->interrupts.Raise(kLinkStatusChange);
}

void T312Model::UpdateLinks(uint8_t port) {
  UpdateLink(port);
  if (PortEndpoint* far = ports_[port].end.partner()) far->LinkChanged();
}

void T312Model::UpdateLinksAt(uint8_t port, uint64_t time) {
  machine().clock().Schedule(time, [this, port] { UpdateLinks(port); });
}

// A link whose time to link up is t312::kForever never comes up.
void T312Model::ScheduleLinkUp(uint8_t port, uint64_t since) {
  const uint64_t up = LinkUpNanoseconds(port);
  if (up != kForever) UpdateLinksAt(port, since + up);
}

void T312Model::WriteAnalog(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  std::map<uint16_t, uint8_t>& analog = ports_[port].analog;
  const uint32_t written = registers.Peek(AnalogControl());
  const uint16_t key = AnalogKey(analog, static_cast<uint8_t>(written >> kAnalogRegisterShift));
  if ((written & kAnalogRead) != 0) {
    const std::map<uint16_t, uint8_t>& measured = ports_[port].measured;
    const auto result = measured.find(key);
    const auto value = analog.find(key);
    const uint8_t byte = result != measured.end() ? result->second
                         : value != analog.end()  ? value->second
                                                  : 0;
    registers.Poke(AnalogControl(), (written & ~0xFFu) | byte);
  } else {
    analog[key] = static_cast<uint8_t>(written);
    RefuseLoopbackBits(port);  // the transceiver loopback is an analog bit
    UpdateLinks(port);
  }
}

void T312Model::SetSignalQuality(uint8_t port, uint16_t error, uint8_t b) {
  ports_[port].measured = {{kAnalogErrorLow, static_cast<uint8_t>(error)},
                           {kAnalogErrorHigh, static_cast<uint8_t>(error >> 8)},
                           {kAnalogSignalB, b}};
}

T312Role T312RoleOf(const T312Config& config) {
  if (config.role) return *config.role;
  const auto row = std::find_if(
      t312::kDeviceRoles.begin(), t312::kDeviceRoles.end(),
      [&config](const t312::DeviceRole& entry) { return entry.device == config.device; });
  return row == t312::kDeviceRoles.end() ? T312Role::kSfp : row->role;
}

}  // namespace hwxsim
