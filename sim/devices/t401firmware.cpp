/*
 * Answers admin queue commands in the role of the card's firmware. Answer stays silent while the
 * firmware is not answering, then prefers a scripted answer, and otherwise calls the handler that
 * Find gives for the opcode. Handlers read parameters at byte offsets of the descriptor and return
 * either a refusal with an error code or an answer with parameters and perhaps a buffer. Effects
 * that must follow the written answer are attached to it as a function to run later. Port
 * settings, the alternate RAM, tunnel filters and the partitioning state last from one command to
 * the next.
 */
#include "hwxsim/t401firmware.h"

#include <algorithm>
#include <utility>

#include "hwxsim/firmwareparts.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/t401.h"
#include "t401firmwareanswers.h"

namespace hwxsim {

using namespace t401;
using t401firmware::Put;
using t401firmware::Refused;

namespace {

// In the paired alternate RAM commands, this address marks a pair as unused.
constexpr uint32_t kNoAlternateAddress = 0xFFFFFFFF;

// The PF's default capability records; the card's settings replace or add
// records by id.
std::vector<T401Capability> DefaultFunctionCapabilities(uint8_t function, uint8_t functions) {
  const uint32_t queues = 64;
  // With 4 functions the mask is (1 << 4) - 1 = 0xF. Function 2's records 65 and 66 start at 2 *
  // 64 = 128, so the functions' ranges do not overlap.
  return {{.id = 5, .number = (1u << functions) - 1},
          {.id = 23, .number = 32},
          {.id = 64, .number = 512, .logicalId = 7},
          {.id = 65, .number = queues, .physId = function * queues},
          {.id = 66, .number = queues, .physId = function * queues},
          {.id = 67, .number = 64},
          {.id = 70, .number = 1}};
}

std::vector<T401Capability> DefaultDeviceCapabilities(uint8_t functions) {
  // The device's count covers the functions' ranges end to end: 4 functions give 256.
  const uint32_t queues = 64u * functions;
  return {{.id = 1, .number = 0},       {.id = 5, .number = (1u << functions) - 1},
          {.id = 23, .number = 384},    {.id = 64, .number = 512, .logicalId = 7},
          {.id = 65, .number = queues}, {.id = 66, .number = queues},
          {.id = 67, .number = 64u * functions}};
}

// The alternate-RAM pair, whose firmware may hold a partitioning
// configuration open.
bool PartitioningDevice(uint16_t device) { return device == 0x7404 || device == 0x7405; }
constexpr uint16_t kPartitioningCapability = 241;
constexpr uint32_t kPartitioningMode = 1;
// The NVM update capability; its bit 0 exempts images from the security
// revision check.
constexpr uint16_t kNvmUpdateCapability = 128;
// The function's MDIO port: its number and its mode.
constexpr uint16_t kMdioCapability = 99;


// Reads a value low byte first: 34 12 with width 2 gives 0x1234. The caller must have checked that
// offset + width lies within the bytes, and the width may be at most 4.
uint32_t Get(std::span<const uint8_t> bytes, size_t offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= static_cast<uint32_t>(bytes[offset + byte]) << (8 * byte);
  return value;
}


}  // namespace


T401Firmware::T401Firmware(T401Model& model) : model_(model), alternate_(kAlternateDwords, 0) {
  const T401Config& config = model.config();
  // The setting takes effect only on the alternate-RAM pair; on other devices nothing is ever
  // pending.
  partitioningPending_ = config.partitioningPending && PartitioningDevice(config.device);
  secRevDisabled_ = config.secRevDisabled;
  for (uint8_t port = 0; port < config.functions; ++port) {
    Port& each = ports_.emplace_back();
    // Ports beyond the configured links get the link that belongs to the device's role.
    each.link = port < config.links.size() ? config.links[port] : RoleLink(config.device);
    TakeLinkConfiguration(each);
    each.loopback = config.firmwareLoopback;
    each.disabled = std::find(config.disabledPorts.begin(), config.disabledPorts.end(), port) !=
                    config.disabledPorts.end();
  }
}

T401Firmware::~T401Firmware() = default;

// Looks the opcode up in a fixed table and returns null when it has no row. Several opcodes may
// share a handler, which then reads the opcode again to tell them apart.
T401Firmware::Handler T401Firmware::Find(uint16_t opcode) {
  struct Row {
    uint16_t opcode;
    Handler handler;
  };
  static constexpr Row kRows[] = {
      {0x0001, &T401Firmware::Version},
      {0x0002, &T401Firmware::Keep},
      {0x0003, &T401Firmware::Keep},
      {0x0004, &T401Firmware::BindTools},
      {0x0008, &T401Firmware::RequestResource},
      {0x0009, &T401Firmware::ReleaseResource},
      {0x000A, &T401Firmware::Capabilities},
      {0x000B, &T401Firmware::Capabilities},
      {0x0107, &T401Firmware::ReadMacs},
      {0x0108, &T401Firmware::WriteMac},
      {0x0110, &T401Firmware::Keep},
      {0x0200, &T401Firmware::SwitchConfig},
      {0x0210, &T401Firmware::Switch},
      {0x0211, &T401Firmware::Switch},
      {0x0212, &T401Firmware::Switch},
      {0x0230, &T401Firmware::Switch},
      {0x0232, &T401Firmware::Switch},
      {0x0243, &T401Firmware::Switch},
      {0x0250, &T401Firmware::Switch},
      {0x0251, &T401Firmware::Switch},
      {0x0254, &T401Firmware::Switch},
      {0x025C, &T401Firmware::Switch},
      {0x025D, &T401Firmware::Switch},
      {0x0802, &T401Firmware::SendToVf},
      {0x0803, &T401Firmware::Echo},
      {0x0B00, &T401Firmware::AddTunnel},
      {0x0B01, &T401Firmware::DeleteTunnel},
      {0x0B02, &T401Firmware::RssKey},
      {0x0B03, &T401Firmware::RssTable},
      {0x0206, &T401Firmware::RxControl},
      {0x0207, &T401Firmware::RxControl},
      {0x0600, &T401Firmware::PhyAbilities},
      {0x0601, &T401Firmware::PhyConfig},
      {0x0603, &T401Firmware::MacConfig},
      {0x0605, &T401Firmware::LinkRestart},
      {0x0607, &T401Firmware::LinkStatus},
      {0x0618, &T401Firmware::PortSetting},
      {0x0622, &T401Firmware::PortSetting},
      {0x0701, &T401Firmware::NvmRead},
      {0x0702, &T401Firmware::NvmErase},
      {0x0703, &T401Firmware::NvmUpdate},
      {0x0704, &T401Firmware::NvmConfigRead},
      {0x0705, &T401Firmware::NvmConfigWrite},
      {0x0900, &T401Firmware::Alternate},
      {0x0901, &T401Firmware::Alternate},
      {0x0902, &T401Firmware::Alternate},
      {0x0903, &T401Firmware::Alternate},
      {0x0904, &T401Firmware::Alternate},
      {0x0905, &T401Firmware::Alternate},
      {0x0906, &T401Firmware::Alternate},
      {0xFF03, &T401Firmware::DebugRegister},
      {0xFF04, &T401Firmware::DebugRegister},
      {0xFF07, &T401Firmware::DebugRegister},
  };
  for (const Row& row : kRows)
    if (row.opcode == opcode) return row.handler;
  return nullptr;
}

AdminAnswer T401Firmware::Answer(const AdminCommand& command, AdminQueue& queue) {
  // No answer at all differs from a refusal: the driver's NVM command path turns it into a
  // timeout.
  if (!answering()) return AdminAnswer{.never = true};
  // A scripted answer replaces the handler entirely, so the command's usual effect does not take
  // place.
  if (std::optional<AdminAnswer> scripted = Scripted(command)) return std::move(*scripted);
  const Handler handler = Find(command.descriptor.opcode());
  // An opcode without a handler gets the plain answer rather than a refusal.
  return handler == nullptr ? AdminAnswer::To(command) : (this->*handler)(command, queue);
}

std::optional<AdminAnswer> T401Firmware::Scripted(const AdminCommand& command) {
  const auto script = scripts_.find(command.descriptor.opcode());
  // A script whose count has run down to 0 stays in the map but no longer applies, and the handler
  // answers again.
  if (script == scripts_.end() || script->second.count == 0) return std::nullopt;
  T401Script& row = script->second;
  if (row.count != AdminQueueFaults::kForever) --row.count;
  // The scripted code sets the base answer; the script's buffer and length then replace what it
  // holds, and its parameters do so only when given.
  AdminAnswer answer = Refused(command, row.retval);
  if (row.params) answer.params = *row.params;
  answer.buffer = row.buffer;
  answer.datalen = row.datalen;
  return answer;
}

AdminAnswer T401Firmware::Version(const AdminCommand& command, AdminQueue&) {
  const T401FirmwareVersion& version = model_.config().firmware;
  AdminAnswer answer = AdminAnswer::To(command);
  // The second argument of SetParam is a width in bytes: the build takes bytes 4-7, then four
  // 2-byte fields fill bytes 8-15.
  answer.SetParam(4, 4, version.build);
  answer.SetParam(8, 2, version.major);
  answer.SetParam(10, 2, version.minor);
  answer.SetParam(12, 2, version.apiMajor);
  answer.SetParam(14, 2, version.apiMinor);
  return answer;
}

// The tools queue acts for the PF named from now on.
AdminAnswer T401Firmware::BindTools(const AdminCommand& command, AdminQueue& queue) {
  const uint32_t pf = command.descriptor.Param(0, 1);
  if (pf >= model_.functions()) return Refused(command, kEinval);
  // Only the tools queue is rebound. The same command on another queue is kept without changing
  // which PF that queue acts for.
  if (&queue == &model_.toolsQueue()) queue.Bind(static_cast<uint8_t>(pf));
  return Keep(command, queue);
}

// The records, 32 bytes each, with their count in P+4; a buffer too short
// for them learns the size it needs.
// The device's records, with the partitioning's on the alternate-RAM pair
// that was set up with one (its status bit 0 while it is pending).
std::vector<T401Capability> T401Firmware::DeviceCapabilities() const {
  const T401Config& config = model_.config();
  std::vector<T401Capability> records = DefaultDeviceCapabilities(config.functions);
  // The test uses the configured setting, not the current state, so the record remains after the
  // partitioning is closed and only its physId drops from 1 to 0.
  if (config.partitioningPending && PartitioningDevice(config.device))
    records.push_back({.id = kPartitioningCapability,
                       .number = 1,
                       .logicalId = kPartitioningMode,
                       .physId = partitioningPending_ ? 1u : 0u});
  return records;
}

AdminAnswer T401Firmware::Capabilities(const AdminCommand& command, AdminQueue&) {
  const T401Config& config = model_.config();
  // 0x000B asks for the device's records and 0x000A for the function's. In both, the configured
  // records are merged last so that they can replace the defaults.
  if (command.descriptor.opcode() == 0x000B)
    return CapabilityListAnswer(
        command, MergedCapabilities(DeviceCapabilities(), config.deviceCapabilities));
  std::vector<T401Capability> records =
      DefaultFunctionCapabilities(command.function, config.functions);
  if (secRevDisabled_) records.push_back({.id = kNvmUpdateCapability, .number = 1});
  // Either setting alone is enough for the record; the one not given is reported as 0.
  if (config.mdioPortNum || config.mdioPortMode)
    records.push_back({.id = kMdioCapability,
                       .number = 1,
                       .logicalId = config.mdioPortMode.value_or(0),
                       .physId = config.mdioPortNum.value_or(0)});
  return CapabilityListAnswer(command, MergedCapabilities(records, config.functionCapabilities));
}

AdminAnswer T401Firmware::RxControl(const AdminCommand& command, AdminQueue&) {
  // Each try-again refusal uses up one of the count, before the offset is even looked at.
  if (rxControlEagain_ > 0) {
    --rxControlEagain_;
    return Refused(command, kEagain);
  }
  const uint32_t offset = command.descriptor.Param(4);
  // Only whole dwords inside the register window can be reached; offset 6, for instance, is
  // refused.
  if (offset >= kRegisterWindow || offset % 4 != 0) return Refused(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  // 0x0206 reads into the answer. 0x0207 goes through WriteRegister, which also records the write.
  if (command.descriptor.opcode() == 0x0206)
    answer.SetParam(12, 4, model_.registers(command.function).Read(offset, 4));
  else
    WriteRegister(command.function, offset, command.descriptor.Param(12));
  return answer;
}

AdminAnswer T401Firmware::DebugRegister(const AdminCommand& command, AdminQueue&) {
  AdminAnswer answer =
      DebugRegisterAnswer(command, model_.registers(command.function), kRegisterWindow);
  const AdminDescriptor& sent = command.descriptor;
  // DebugRegisterAnswer has already done the access, so only the record is added here, and only
  // when it succeeded. For 0xFF07 the recorded value comes from the answer, not from the command.
  if (answer.retval == 0 && sent.opcode() == 0xFF04)
    LogRegisterWrite(command.function, sent.Param(4), sent.Param(12));
  else if (answer.retval == 0 && sent.opcode() == 0xFF07)
    LogRegisterWrite(command.function, sent.Param(0), answer.Param(4));
  return answer;
}

AdminAnswer T401Firmware::Alternate(const AdminCommand& command, AdminQueue&) {
  const AdminDescriptor& sent = command.descriptor;
  AdminAnswer answer = AdminAnswer::To(command);
  // Subtracting from the size avoids a 32-bit wrap: address 0xFFFFFFFE with count 4 would add up
  // to 2 and seem to fit.
  const auto fits = [](uint32_t address, uint32_t count) {
    return address <= kAlternateDwords && count <= kAlternateDwords - address;
  };
  const uint32_t address = sent.Param(0);
  const uint32_t count = sent.Param(4);
  switch (sent.opcode()) {
    case 0x0900:  // two address and data pairs
    case 0x0902: {
      const uint32_t second = sent.Param(8);
      // Both addresses are checked before either pair is used, so a refused command changes
      // nothing.
      if ((address != kNoAlternateAddress && !fits(address, 1)) ||
          (second != kNoAlternateAddress && !fits(second, 1)))
        return Refused(command, kEinval);
      // The first pair has its address at byte 0 and data at byte 4, the second at bytes 8 and 12.
      // A read returns its data at the same places.
      for (const auto& [at, value] : {std::pair{address, 4u}, std::pair{second, 12u}}) {
        if (at == kNoAlternateAddress) continue;
        if (sent.opcode() == 0x0900)
          alternate_[at] = sent.Param(value);
        else
          answer.SetParam(value, 4, alternate_[at]);
      }
      alternateWritten_ = alternateWritten_ || sent.opcode() == 0x0900;
      return answer;
    }
    case 0x0901:  // a run of dwords from the buffer
      // The buffer must hold every dword announced, since Get does no bounds check. Widening the
      // count first keeps the product from wrapping.
      if (!fits(address, count) || command.buffer.size() < size_t{count} * 4)
        return Refused(command, kEinval);
      for (uint32_t index = 0; index < count; ++index)
        alternate_[address + index] = Get(command.buffer, 4 * index, 4);
      alternateWritten_ = true;
      return answer;
    case 0x0903:  // a run of dwords into the buffer
      if (!fits(address, count)) return Refused(command, kEinval);
      answer.buffer.assign(size_t{count} * 4, 0);
      for (uint32_t index = 0; index < count; ++index)
        Put(answer.buffer, 4 * index, 4, alternate_[address + index]);
      return answer;
    case 0x0904:  // done: bit 1 asks for a reset after writes or a closing
      // The reset bit is worked out before the two flags behind it are cleared. A second 0x0904
      // with no write in between therefore reports 0, unless partitioningStuck_ holds the
      // partitioning open.
      answer.SetParam(0, 4, alternateWritten_ || partitioningPending_ ? 0x2 : 0);
      alternateWritten_ = false;
      partitioningPending_ = partitioningPending_ && partitioningStuck_;
      return answer;
    case 0x0906:
      std::fill(alternate_.begin(), alternate_.end(), 0);
      return answer;
    default:
      return answer;
  }
}

// Loopback (0x0618, shown in the link information) and PHY debug (0x0622,
// kept).
AdminAnswer T401Firmware::PortSetting(const AdminCommand& command, AdminQueue& queue) {
  // Ports are indexed by the function number, so this check guards the accesses here and in
  // TakePhyDebug.
  if (command.function >= ports_.size()) return Refused(command, kEinval);
  if (command.descriptor.opcode() == 0x0618)
    ports_[command.function].loopback = static_cast<uint16_t>(command.descriptor.Param(0, 2));
  AdminAnswer answer = Keep(command, queue);
  // Loopback changes at once, but the PHY debug state changes only in the step that follows the
  // answer. The command is captured by value because it may be gone by then.
  if (command.descriptor.opcode() == 0x0622)
    answer.then = [this, command] { TakePhyDebug(command); };
  return answer;
}

// Applies one PHY debug request to the port states. Flags 0x30 set every port to All, and 0x10
// turns a port that is Off to Single but leaves Single or All as it is. Without bit 0x10, even
// with 0x20 set, the request switches off.
void T401Firmware::TakePhyDebug(const AdminCommand& command) {
  constexpr uint8_t kThisPort = 0x10;
  constexpr uint8_t kAllPorts = 0x20;
  const auto flags = static_cast<uint8_t>(command.descriptor.Param(0, 1));
  // Every request is noted, including those that change no state.
  phyDebugRequests_.push_back({command.function, flags});
  Port& own = ports_[command.function];
  if ((flags & kThisPort) == 0) {
    own.phyDebug = T401PhyDebug::Off;
    // Switching off ends All on every port, whichever function asks, while another port's Single
    // stays on.
    for (Port& each : ports_)
      if (each.phyDebug == T401PhyDebug::All) each.phyDebug = T401PhyDebug::Off;
  } else if ((flags & kAllPorts) != 0) {
    for (Port& each : ports_) each.phyDebug = T401PhyDebug::All;
  } else if (own.phyDebug == T401PhyDebug::Off) {
    own.phyDebug = T401PhyDebug::Single;
  }
}

// A port number out of range throws, since the lookup uses at().
T401PhyDebug T401Firmware::phyDebug(uint8_t port) const { return ports_.at(port).phyDebug; }

void T401Firmware::WriteRegister(uint8_t function, uint32_t offset, uint32_t value) {
  model_.registers(function).Write(offset, 4, value);
  LogRegisterWrite(function, offset, value);
}

// Kept apart from WriteRegister so that DebugRegister, whose write is already done, can record it
// without writing twice.
void T401Firmware::LogRegisterWrite(uint8_t function, uint32_t offset, uint32_t value) {
  model_.Record(OperationKind("aq-register-write"), function, offset, value, 4);
}

// One page from SEID 0: the header (reported, total), then the elements.
AdminAnswer T401Firmware::SwitchConfig(const AdminCommand& command, AdminQueue&) {
  if (switchConfigRefused_) return Refused(command, kEinval);
  const uint8_t pf = command.function;
  const uint8_t port = static_cast<uint8_t>(model_.registers(pf).Peek(kPort));
  // When the PF has a VEB, it sits between the VSI and the MAC: the VSI's uplink names the VEB and
  // a fourth element describes it. Otherwise the VSI's uplink is the MAC itself.
  const std::optional<uint16_t> veb = model_.lan().embeddedSwitch().PfVeb(pf);
  struct Element {
    uint8_t type;
    uint16_t seid;
    uint16_t uplink;
    uint16_t downlink;
  };
  std::vector<Element> elements = {
      {1, MacSeid(port), 0, 0},
      {2, PfSeid(pf), VsiSeid(pf), 0},
      {19, VsiSeid(pf), veb ? *veb : MacSeid(port), PfSeid(pf)}};
  if (veb) elements.push_back({17, *veb, MacSeid(port), VsiSeid(pf)});
  constexpr size_t kHeaderBytes = 16;
  constexpr size_t kElementBytes = 16;
  constexpr uint16_t kOverflowCount = 40;  // more than a 512-byte page holds
  const auto count = static_cast<uint16_t>(elements.size());
  AdminAnswer answer = AdminAnswer::To(command);
  // The page is as long as the caller's buffer allows, up to the full list: three elements need 16
  // + 3 * 16 = 64 bytes.
  answer.buffer.assign(std::min<size_t>(command.descriptor.datalen(),
                                        kHeaderBytes + kElementBytes * elements.size()),
                       0);
  if (answer.buffer.size() < kHeaderBytes) return Refused(command, kEnomem);
  // Both counts give the full number of elements even when the page is cut short. The overflow
  // setting claims 40, which would need 16 + 40 * 16 = 656 bytes, while the elements below stay
  // the real ones.
  Put(answer.buffer, 0, 2, switchConfigOverflow_ ? kOverflowCount : count);
  Put(answer.buffer, 2, 2, switchConfigOverflow_ ? kOverflowCount : count);
  for (size_t index = 0; index < elements.size(); ++index) {
    const size_t at = kHeaderBytes + kElementBytes * index;
    // Only whole elements are written. A 40-byte page holds the header and one element, and its
    // last 8 bytes stay zero.
    if (at + kElementBytes > answer.buffer.size()) break;
    const Element& element = elements[index];
    Put(answer.buffer, at, 1, element.type);
    Put(answer.buffer, at + 2, 2, element.seid);
    Put(answer.buffer, at + 4, 2, element.uplink);
    Put(answer.buffer, at + 6, 2, element.downlink);
  }
  return answer;
}

// The VSI, VEB, MAC/VLAN, promiscuous and cloud filter commands are the
// embedded switch's (hwxsim/t401switch.h).
AdminAnswer T401Firmware::Switch(const AdminCommand& command, AdminQueue&) {
  return model_.lan().embeddedSwitch().Answer(command);
}

// P+0 the UDP port; the first free filter takes it, its index in P+2.
AdminAnswer T401Firmware::AddTunnel(const AdminCommand& command, AdminQueue&) {
  if (tunnelsRefused_) return Refused(command, kEinval);
  for (uint8_t index = 0; index < kTunnelFilters; ++index) {
    // The lowest free index is taken, so a deleted filter's place is used again first. The port is
    // not compared with those present, so adding it twice takes two filters.
    if (tunnels_.contains(index)) continue;
    tunnels_[index] = static_cast<uint16_t>(command.descriptor.Param(0, 2));
    AdminAnswer answer = AdminAnswer::To(command);
    answer.SetParam(2, 1, index);
    return answer;
  }
  return Refused(command, kEnomem);
}

AdminAnswer T401Firmware::DeleteTunnel(const AdminCommand& command, AdminQueue&) {
  const auto index = static_cast<uint8_t>(command.descriptor.Param(2, 1));
  if (tunnelsRefused_) return Refused(command, kEinval);
  // The index is the one AddTunnel returned. Erasing an index that is not in use does nothing and
  // is answered the same way.
  tunnels_.erase(index);
  return AdminAnswer::To(command);
}

}  // namespace hwxsim
