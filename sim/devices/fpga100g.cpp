#include "hwxsim/fpga100g.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "capabilitybody.h"
#include "hwxsim/machine.h"
#include "hwxsim/pciexpress.h"

namespace hwxsim {

using namespace fpga100g;

namespace {

constexpr uint32_t kClassNetworkEthernet = 0x020000;
constexpr int kRegisterBar = 0;
constexpr size_t kPciExpressCapability = 0xA0;
constexpr uint8_t kPfNumbers = 8;  // bits 2:0 of the PF-number register

// A card's BARs: 256 MiB of 64-bit space from its location, a 32 MiB BAR 0
// per function.
constexpr uint64_t kCardSpaceBase = uint64_t{3} << 45;
constexpr uint64_t kCardSpace = uint64_t{256} << 20;

}  // namespace

void CheckFpga100gConfig(const Fpga100gConfig& config) {
  if (config.pfs.empty() || config.pfs.size() > kPfNumbers)
    throw std::invalid_argument("a 100G card has 1-8 functions, not " +
                                std::to_string(config.pfs.size()));
  for (size_t index = 0; index < config.pfs.size(); ++index) {
    if (config.pfs[index] >= kPfNumbers)
      throw std::invalid_argument("PF " + std::to_string(config.pfs[index]) + " is not 0-7");
    if (std::count(config.pfs.begin(), config.pfs.end(), config.pfs[index]) > 1)
      throw std::invalid_argument("PF " + std::to_string(config.pfs[index]) + " given twice");
  }
}

FunctionDescription Fpga100gFunction(const Fpga100gConfig& config, PciAddress location,
                                     uint8_t function) {
  CheckFpga100gConfig(config);
  FunctionDescription description;
  PciFunctionSpec& spec = description.spec;
  spec.function = function;
  spec.vendor = HWX_MAKER_VENDOR_ID;
  spec.device = HWX_FENU_FPGA_DEVICE_ID;
  spec.subsystemVendor = HWX_MAKER_VENDOR_ID;
  spec.classCode = kClassNetworkEthernet;
  spec.configSize = 4096;
  const uint64_t slot =
      uint64_t{location.segment} << 13 | uint64_t{location.bus} << 5 | location.device;
  spec.bars[kRegisterBar] = {BarKind::Memory64, kBar0Bytes,
                             kCardSpaceBase + slot * kCardSpace + function * kBar0Bytes, false};
  // PCI Express 3.0 endpoint, x16 at 8 GT/s.
  const PciExpressCapability express{.linkCapabilities = 0x0103, .linkStatus = 0x0103};
  description.capabilities = {
      {pciexpress::kCapabilityId, express.Body(), kPciExpressCapability, {}}};
  return description;
}

Fpga100gModel::Fpga100gModel(const Fpga100gConfig& config)
    : config_((CheckFpga100gConfig(config), config)), firmware_(*this) {
  for (uint8_t function = 0; function < config.pfs.size(); ++function) {
    registers_.push_back(std::make_unique<RegisterFile>());
    queues_.push_back(std::make_unique<AdminQueue>(
        *this, function, kAdminQueue,
        [this](const AdminCommand& command) { return firmware_.Answer(command); }, adminFaults_));
    DefineRegisters(function);
  }
}

Fpga100gModel::~Fpga100gModel() = default;

void Fpga100gModel::DefineRegisters(uint8_t function) {
  RegisterFile& registers = *registers_[function];
  registers.KeepUndefined(true);
  registers.Define({.offset = kPfNumber, .reset = config_.pfs[function], .writable = 0});
  registers.Define({.offset = kResetControl, .reset = kDefaultPollLimit});
  registers.Define({.offset = kResetStatus, .writable = 0});
  registers.OnRead(kResetStatus, [this, &registers](uint64_t at) {
    registers.Poke(at, resetBusyHeld_ ? kGlobalResetBusy : resetBusy_);
  });
  registers.Define({.offset = kNvmLoadStatus, .writable = 0});
  registers.OnRead(kNvmLoadStatus, [this, &registers](uint64_t at) {
    registers.Poke(at, ready_ && !firmwareNotReady_ ? kFirmwareReady : 0u);
  });
  registers.Define({.offset = kResetTrigger, .writable = 0});
  registers.OnWrite(kResetTrigger, [this](uint64_t, uint32_t, uint32_t written) {
    for (const uint32_t kind : {kCoreReset, kGlobalReset})
      if ((written & kind) != 0) StartReset(kind);
  });
  registers.Define({.offset = kPfReset, .writable = kPfResetBit});
  registers.OnWrite(kPfReset, [this, function, &registers](uint64_t, uint32_t, uint32_t written) {
    if ((written & kPfResetBit) == 0) return;
    queues_[function]->Stop();
    machine().clock().ScheduleAfter(kPfResetNanoseconds, [this, &registers] {
      if (!pfResetStuck_) registers.Poke(kPfReset, registers.Peek(kPfReset) & ~kPfResetBit);
    });
  });
  queues_[function]->Serve(registers);
}

// Every queue stops; the firmware shows ready again, and a global reset's
// busy bits clear, when the reset's time is over.
void Fpga100gModel::StartReset(uint32_t kind) {
  if (resetBusy_ != 0 || !ready_) return;
  const bool global = kind == kGlobalReset;
  resetBusy_ = global ? kGlobalResetBusy : 0;
  ready_ = false;
  for (const auto& queue : queues_) queue->Stop();
  firmware_.Restart();
  machine().clock().ScheduleAfter(global ? kGlobalResetNanoseconds : kCoreResetNanoseconds,
                                  [this] {
                                    resetBusy_ = 0;
                                    ready_ = true;
                                  });
}

void Fpga100gModel::PostEvent(const AdminEvent& event) {
  for (const auto& queue : queues_) queue->Post(event);
}

uint32_t Fpga100gModel::MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  if (bar != kRegisterBar || offset >= kRegisterWindow) return 0xFFFFFFFF;
  const uint32_t value = registers_.at(function.number())->Read(offset, width);
  if (baseMismatch_ && offset == kAdminQueue.sendBaseLow) return ~value;
  if (headOverrun_ && offset == kAdminQueue.sendHead)
    return queues_.at(function.number())->Register(kAdminQueue.sendLength) & kAdminQueue.lengthMask;
  return value;
}

void Fpga100gModel::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                              uint32_t value) {
  if (bar == kRegisterBar && offset < kRegisterWindow)
    registers_.at(function.number())->Write(offset, width, value);
}

// A power-on is a cold start: registers at their reset values, the queues
// stopped and the firmware afresh.
void Fpga100gModel::PowerChanged(bool powered) {
  if (!powered) return;
  for (const auto& registers : registers_) registers->Reset();
  for (const auto& queue : queues_) queue->Stop();
  resetBusy_ = 0;
  ready_ = true;
  firmware_.Restart();
}

Fpga100gFirmware::Handler Fpga100gFirmware::Find(uint16_t opcode) {
  struct Row {
    uint16_t opcode;
    Handler handler;
  };
  static constexpr Row kRows[] = {
      {0x0001, &Fpga100gFirmware::Version},
      {0x0003, &Fpga100gFirmware::Keep},
  };
  for (const Row& row : kRows)
    if (row.opcode == opcode) return row.handler;
  return nullptr;
}

AdminAnswer Fpga100gFirmware::Answer(const AdminCommand& command) {
  if (dead_) return AdminAnswer{.never = true};
  const Handler handler = Find(command.descriptor.opcode());
  return handler == nullptr ? AdminAnswer::To(command) : (this->*handler)(command);
}

// P+9 and P+10 the firmware's major and minor version, P+13 and P+14 the
// API's, one byte each.
AdminAnswer Fpga100gFirmware::Version(const AdminCommand& command) {
  const Fpga100gFirmwareVersion& version = model_.config().firmware;
  AdminAnswer answer = AdminAnswer::To(command);
  answer.SetParam(9, 1, version.major);
  answer.SetParam(10, 1, version.minor);
  answer.SetParam(13, 1, version.apiMajor);
  answer.SetParam(14, 1, version.apiMinor);
  return answer;
}

AdminAnswer Fpga100gFirmware::Keep(const AdminCommand& command) {
  kept_[command.descriptor.opcode()] = command;
  return AdminAnswer::To(command);
}

std::optional<AdminCommand> Fpga100gFirmware::Kept(uint16_t opcode) const {
  const auto kept = kept_.find(opcode);
  if (kept == kept_.end()) return std::nullopt;
  return kept->second;
}

Card& AddFpga100gCard(Machine& machine, std::string name, PciAddress location,
                      const Fpga100gConfig& config) {
  std::vector<FunctionDescription> functions;
  for (uint8_t function = 0; function < config.pfs.size(); ++function)
    functions.push_back(Fpga100gFunction(config, location, function));
  return AddDescribedCard(machine, std::move(name), location,
                          std::make_unique<Fpga100gModel>(config), functions);
}

std::unique_ptr<DeviceModel> CreateFpga100gModel(const CardDescription& card) {
  return std::make_unique<Fpga100gModel>(std::any_cast<const Fpga100gConfig&>(card.settings));
}

}  // namespace hwxsim
