// The T401 firmware's PHY and link commands (0x0600 abilities, 0x0603 MAC
// configuration, 0x0607 link status and its events) and each port's link
// model: the link comes up at the fastest speed its configuration, its PHY
// and its far end share, and the MAC's link status register shows it. The
// commands that restart a link (0x0601, 0x0605) and the restarts
// themselves: t401firmwarerestart.cpp.
#include <algorithm>
#include <array>
#include <utility>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "t401firmwareanswers.h"

namespace hwxsim {

using namespace t401;
using t401firmware::Put;
using t401firmware::Refused;

namespace {

constexpr size_t kPhyAbilitiesBytes = 536;
constexpr uint16_t kMaximumFrame = 9728;

// The family's link-speed codes with the shared ports' speed bits and
// their megabits per second.
struct SpeedRow {
  uint8_t code;
  uint32_t speed;
  uint64_t megabits;
};
constexpr std::array<SpeedRow, 6> kSpeeds = {{
    {0x02, kLinkSpeed100M, 100},
    {0x04, kLinkSpeed1G, 1000},
    {0x08, kLinkSpeed10G, 10000},
    {0x20, kLinkSpeed20G, 20000},
    {0x40, kLinkSpeed25G, 25000},
    {0x10, kLinkSpeed40G, 40000},
}};
const SpeedRow* SpeedOf(uint8_t code) {
  const auto row = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                [code](const SpeedRow& each) { return each.code == code; });
  return row == kSpeeds.end() ? nullptr : &*row;
}

// The fastest speed of a set of link-speed bits (0: none).
uint8_t Fastest(uint8_t codes) {
  const SpeedRow* fastest = nullptr;
  for (const SpeedRow& row : kSpeeds)
    if ((codes & row.code) != 0 && (fastest == nullptr || row.megabits > fastest->megabits))
      fastest = &row;
  return fastest == nullptr ? 0 : fastest->code;
}

// The link-speed bits the port's PHY supports: the link's own list, or its
// speed and the family's slower ones.
uint8_t SupportedSpeeds(const T401Link& link) {
  if (link.speeds != 0) return link.speeds;
  const SpeedRow* row = SpeedOf(link.speed);
  uint8_t codes = 0;
  for (const SpeedRow& slower : kSpeeds)
    if (row != nullptr && slower.megabits <= row->megabits) codes |= slower.code;
  return codes;
}

uint32_t SupportedPhyTypes(const T401Link& link) {
  if (link.phyTypes != 0) return link.phyTypes;
  return link.phyType < 32 ? 1u << link.phyType : 0;
}

// The MAC link status register's speed codes (bits 27-29) by link-speed
// bit, on each chip; other speeds show code 5.
struct RegisterCode {
  uint8_t speed;
  uint32_t firstChip;
  uint32_t secondChip;
};
constexpr std::array<RegisterCode, 5> kRegisterCodes = {{
    {0x02, 0, 0},
    {0x04, 1, 1},
    {0x08, 2, 4},
    {0x10, 3, 5},
    {0x20, 4, 5},
}};
constexpr uint32_t kOtherRegisterCode = 5;
constexpr uint32_t kLinkStatusUp = 1u << 30;
constexpr unsigned kLinkStatusCodeShift = 27;
constexpr uint32_t kLinkStatusFields = kLinkStatusUp | 7u << kLinkStatusCodeShift;

// The PHY abilities' flag for the PHY's own lists.
constexpr uint32_t kReportInitial = 0x2;

}  // namespace

T401Link T401Firmware::RoleLink(uint16_t device) {
  constexpr uint32_t k100BaseTx = 1u << 17;
  constexpr uint32_t k1000BaseT = 1u << 18;
  constexpr uint32_t k10GBaseT = 1u << 19;
  constexpr uint32_t k10GBaseSr = 1u << 20;
  switch (device) {
    case 0x7406:
    case 0x7407:
    case 0x7446:
      return {.phyType = 19, .speed = 0x08, .phyTypes = k100BaseTx | k1000BaseT | k10GBaseT,
              .speeds = 0x0E};
    case 0x7447:
      return {.phyType = 18, .speed = 0x04, .phyTypes = k100BaseTx | k1000BaseT, .speeds = 0x06};
    case 0x7408:
    case 0x7409:
      return {.phyType = 33, .speed = 0x40, .phyTypes = k10GBaseSr, .phyTypeExt = 0x04,
              .speeds = 0x48};
    default:
      return {};
  }
}

void T401Firmware::TakeLinkConfiguration(Port& port) {
  port.abilities = port.link.pause;
  port.phyTypes = SupportedPhyTypes(port.link);
  port.phyTypesExt = port.link.phyTypeExt;
  port.speeds = SupportedSpeeds(port.link);
}

uint32_t T401Firmware::LinkStatusWord(uint8_t port, uint32_t stored) const {
  stored &= ~kLinkStatusFields;
  if (port >= ports_.size()) return stored;
  const uint8_t speed = LinkSpeedCode(port);
  const auto row = std::find_if(kRegisterCodes.begin(), kRegisterCodes.end(),
                                [speed](const RegisterCode& each) { return each.speed == speed; });
  const bool second = SecondChip(model_.config().device);
  const uint32_t code = row == kRegisterCodes.end() ? kOtherRegisterCode
                        : second                    ? row->secondChip
                                                    : row->firstChip;
  return stored | (speed != 0 ? kLinkStatusUp : 0) | code << kLinkStatusCodeShift;
}

bool T401Firmware::LinkUp(uint8_t port) const { return LinkSpeedCode(port) != 0; }

// A port that has had a cable has the cable's link; the others their own.
uint8_t T401Firmware::LinkSpeedCode(uint8_t port) const {
  const Port& each = ports_[port];
  if (each.disabled || each.held) return 0;
  const PortEndpoint& end = model_.lan().endpoint(port);
  if (end.everCabled()) {
    const uint32_t speed = end.LinkSpeed();
    const auto row = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                  [speed](const SpeedRow& row) { return row.speed == speed; });
    return row == kSpeeds.end() ? 0 : row->code;
  }
  const uint64_t up = each.link.upNanoseconds;
  return up != T401Link::kNever && model_.machine().clock().Now() >= each.restartedAt + up
             ? Fastest(each.speeds & SupportedSpeeds(each.link))
             : 0;
}

uint64_t T401Firmware::LinkMegabits(uint8_t port) const {
  const SpeedRow* row = SpeedOf(LinkSpeedCode(port));
  return row == nullptr ? 0 : row->megabits;
}

// The speeds both the PHY and its configuration have.
LinkOffer T401Firmware::Offer(uint8_t port) const {
  const Port& each = ports_[port];
  const bool offers =
      !each.disabled && !each.held && each.link.upNanoseconds != T401Link::kNever;
  uint32_t speeds = 0;
  for (const SpeedRow& row : kSpeeds)
    if (offers && (each.speeds & SupportedSpeeds(each.link) & row.code) != 0) speeds |= row.speed;
  return {.speeds = speeds,
          .restarted = each.restartedAt,
          .upNanoseconds = each.link.upNanoseconds == T401Link::kNever ? kNeverUp
                                                                       : each.link.upNanoseconds};
}

void T401Firmware::CabledLinkChanged(uint8_t port) { LinkChanged(port); }

// The link information as 0x0607 answers it and its events carry.
std::array<uint8_t, AdminDescriptor::kParams> T401Firmware::LinkParams(uint8_t port) const {
  const Port& each = ports_[port];
  const bool up = LinkUp(port);
  const uint8_t pause = each.link.pause & each.abilities;
  std::array<uint8_t, AdminDescriptor::kParams> params{};
  params[0] = each.events ? 1 : 0;
  params[2] = each.link.phyType;
  params[3] = LinkSpeedCode(port);
  params[4] = static_cast<uint8_t>((up ? 0x01 : 0) | (each.disabled ? 0 : 0x40));
  params[5] = static_cast<uint8_t>(((pause & 1) != 0 ? 0x20 : 0) | ((pause & 2) != 0 ? 0x40 : 0));
  params[7] = static_cast<uint8_t>(each.loopback);
  params[8] = static_cast<uint8_t>(kMaximumFrame);
  params[9] = static_cast<uint8_t>(kMaximumFrame >> 8);
  params[10] = 0x04;  // CRC enabled
  return params;
}

void T401Firmware::LinkChanged(uint8_t port) {
  if (!ports_[port].events || !answering()) return;
  model_.adminQueue(port).Post({.opcode = 0x0607, .params = LinkParams(port)});
}

AdminAnswer T401Firmware::PhyAbilities(const AdminCommand& command, AdminQueue&) {
  if (command.function >= ports_.size()) return Refused(command, kEinval);
  const Port& each = ports_[command.function];
  AdminAnswer answer = AdminAnswer::To(command);
  answer.buffer.assign(kPhyAbilitiesBytes, 0);
  const bool initial = (command.descriptor.Param(0, 1) & kReportInitial) != 0;
  Put(answer.buffer, 0, 4, initial ? SupportedPhyTypes(each.link) : each.phyTypes);
  answer.buffer[4] = initial ? SupportedSpeeds(each.link) : each.speeds;
  answer.buffer[5] = each.abilities;
  answer.buffer[13] = initial ? each.link.phyTypeExt : each.phyTypesExt;
  std::copy(each.link.module.begin(), each.link.module.end(), answer.buffer.begin() + 20);
  return answer;
}

// P+0: the largest frame the port's MAC takes.
AdminAnswer T401Firmware::MacConfig(const AdminCommand& command, AdminQueue& queue) {
  if (command.function >= ports_.size()) return Refused(command, kEinval);
  RegisterFile& registers = model_.registers(command.function);
  registers.Poke(kLargestFrame, (registers.Peek(kLargestFrame) & 0xFFFF) |
                                    command.descriptor.Param(0, 2) << kLargestFrameShift);
  return Keep(command, queue);
}

// P+0 0x0003 asks for events, 0x0002 stops them.
AdminAnswer T401Firmware::LinkStatus(const AdminCommand& command, AdminQueue&) {
  if (command.function >= ports_.size()) return Refused(command, kEinval);
  Port& each = ports_[command.function];
  const uint32_t flags = command.descriptor.Param(0, 2);
  if ((flags & 0x2) != 0) each.events = (flags & 0x1) != 0;
  AdminAnswer answer = AdminAnswer::To(command);
  answer.params = LinkParams(command.function);
  return answer;
}

}  // namespace hwxsim
