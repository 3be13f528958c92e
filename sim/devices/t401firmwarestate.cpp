// The T401 firmware's own state, which its command files share: whether it
// answers, the commands it keeps, the NVM resource and the PFs' addresses.
#include "hwxsim/t401firmware.h"

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/t401.h"

namespace hwxsim {

namespace {

constexpr size_t kMacReadBytes = 24;
constexpr uint16_t kMacFlags = 0x50;  // LAN and port addresses valid

}  // namespace

bool T401Firmware::answering() const { return model_.loadedBank().has_value() && !dead_; }

AdminAnswer T401Firmware::Keep(const AdminCommand& command, AdminQueue&) {
  kept_[command.descriptor.opcode()] = command;
  return AdminAnswer::To(command);
}

std::optional<AdminCommand> T401Firmware::Kept(uint16_t opcode) const {
  const auto kept = kept_.find(opcode);
  if (kept == kept_.end()) return std::nullopt;
  return kept->second;
}

std::optional<uint8_t> T401Firmware::resourceHolder() const {
  return resource_.holder(model_.machine().clock().Now());
}

bool T401Firmware::HoldsWrite(uint8_t function) const {
  return resource_.HoldsWrite(function, model_.machine().clock().Now());
}

void T401Firmware::HoldResource(std::optional<uint64_t> nanoseconds) {
  resource_.Hold(nanoseconds, model_.machine().clock().Now());
}

AdminAnswer T401Firmware::RequestResource(const AdminCommand& command, AdminQueue&) {
  return resource_.Request(command, model_.machine().clock().Now());
}

AdminAnswer T401Firmware::ReleaseResource(const AdminCommand& command, AdminQueue&) {
  return resource_.Release(command, model_.machine().clock().Now());
}

// LAN, SAN, port and wake-up addresses: the PF's own (as written by 0x0108,
// else as configured, else 02:1f:3a:40:<bus>:<pf>) for all four.
MacAddress T401Firmware::LanAddress(uint8_t function) const {
  const T401Config& config = model_.config();
  MacAddress mac = {0x02, 0x1F, 0x3A, 0x40, model_.card().location().bus, function};
  if (function < config.macs.size()) mac = config.macs[function];
  if (const auto written = macs_.find(function); written != macs_.end()) mac = written->second;
  return mac;
}

AdminAnswer T401Firmware::ReadMacs(const AdminCommand& command, AdminQueue&) {
  const MacAddress mac = LanAddress(command.function);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.SetParam(0, 2, kMacFlags);
  for (size_t copy = 0; copy < kMacReadBytes / mac.size(); ++copy)
    answer.buffer.insert(answer.buffer.end(), mac.begin(), mac.end());
  return answer;
}

// P+2 holds bytes 0 and 1 (byte 0 high), P+4 bytes 2-5 (byte 2 highest).
AdminAnswer T401Firmware::WriteMac(const AdminCommand& command, AdminQueue&) {
  const uint32_t high = command.descriptor.Param(2, 2);
  const uint32_t low = command.descriptor.Param(4, 4);
  macs_[command.function] = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
                             static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(low >> 16),
                             static_cast<uint8_t>(low >> 8),  static_cast<uint8_t>(low)};
  return AdminAnswer::To(command);
}

}  // namespace hwxsim
