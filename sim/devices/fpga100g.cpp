/*
 * Models a 100G network card with up to eight PCI functions. Each function has its own register
 * file, LAN part and admin queue, while the flash, shadow RAM, ports and firmware are shared.
 * Register accesses go to the function's register file, whose hooks act on the model; an admin
 * command goes from the queue to the firmware, which finds its handler by opcode. Functions are
 * numbered by their place in config.pfs, which may differ from the PF number stored there. Resets
 * and power-on stop the queues and restart the firmware, so kept commands do not outlive them.
 */
#include "hwxsim/fpga100g.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

#include "capabilitybody.h"
#include "fpga100gqueues.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "hwxsim/pciexpress.h"

namespace hwxsim {

using namespace fpga100g;

namespace {

constexpr int kRegisterBar = 0;
constexpr size_t kPciExpressCapability = 0xA0;
constexpr uint8_t kPfNumbers = 8;  // bits 2:0 of the PF-number register

constexpr uint32_t kSmallestShadowRam = 512;
constexpr unsigned kLargestSizeCode = 6;  // the shadow RAM's size in words is 16 bits
constexpr uint16_t kChecksumWord = 0x3F;
// The checksum of a shadow RAM of zeros whose holes both start at word 0.
constexpr uint16_t kBlankChecksum = 0xBABA;

// The firmware's capability records and port answers.
constexpr uint16_t kVfsCapability = 19;
constexpr uint16_t kRxQueuesCapability = 65;
constexpr uint16_t kTxQueuesCapability = 66;
constexpr uint16_t kMsixCapability = 67;
constexpr uint16_t kPortsCapability = 114;
constexpr uint32_t kQueuesPerPf = 64;
constexpr uint32_t kMsixPerPf = 64;
constexpr uint16_t kLanAddressValid = 0x10;
constexpr size_t kPhyAbilitiesBytes = 536;
constexpr size_t kAbilitiesByte = 8;
constexpr size_t kModuleTypeByte = 24;
constexpr uint8_t kPauseBits = 0x3;
constexpr size_t kLinkInfoBytes = 24;
constexpr uint8_t kLinkUp = 0x01;
constexpr uint8_t kModulePresent = 0x40;
constexpr uint8_t kTransmitPause = 0x20;
constexpr uint8_t kReceivePause = 0x40;
constexpr uint16_t kMaximumFrame = 9728;
constexpr uint8_t kCrcOn = 0x04;

// Takes 64 bits because the PHY type mask needs all eight bytes. Bytes go lowest first, and the
// vector must already be large enough.
void PutBytes(std::vector<uint8_t>& bytes, size_t offset, unsigned width, uint64_t value) {
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

constexpr uint32_t kImmediateFieldsWord = 0x4E;
constexpr size_t kNvmConfigElementBytes = 6;

// The size code of a shadow RAM of so many words (nothing: no such size).
std::optional<uint32_t> SizeCode(uint32_t words) {
  // Each code doubles the size: 2048 words is code 2 and 32768 is code 6, while 1000 matches none.
  for (uint32_t code = 0; code <= kLargestSizeCode; ++code)
    if (kSmallestShadowRam << code == words) return code;
  return std::nullopt;
}

}  // namespace

// Throws at the first rule broken. Later code leans on these rules without checking again:
// DefineRegisters dereferences SizeCode's result, and WriteMac divides by the number of ports.
void CheckFpga100gConfig(const Fpga100gConfig& config) {
  if (config.pfs.empty() || config.pfs.size() > kPfNumbers)
    throw std::invalid_argument("a 100G card has 1-8 functions, not " +
                                std::to_string(config.pfs.size()));
  for (size_t index = 0; index < config.pfs.size(); ++index) {
    if (config.pfs[index] >= kPfNumbers)
      throw std::invalid_argument("PF " + std::to_string(config.pfs[index]) + " is not 0-7");
    // The count includes the entry itself, so a PF given once counts 1.
    if (std::count(config.pfs.begin(), config.pfs.end(), config.pfs[index]) > 1)
      throw std::invalid_argument("PF " + std::to_string(config.pfs[index]) + " given twice");
  }
  if (!std::has_single_bit(config.flashSize) || config.flashSize < 0x1000 ||
      config.flashSize > 0x1000000)
    throw std::invalid_argument("a 100G card's flash holds a power of two from 4 KB to 16 MB, not " +
                                std::to_string(config.flashSize) + " bytes");
  if (config.flashImage.size() > config.flashSize)
    throw std::invalid_argument("a flash image of " + std::to_string(config.flashImage.size()) +
                                " bytes does not fit the flash");
  if (!SizeCode(config.srSize))
    throw std::invalid_argument("a shadow RAM of " + std::to_string(config.srSize) +
                                " words is not 512, 1024, ... 32768");
  for (const uint16_t word : config.readOnlyWords)
    if (word >= config.srSize)
      throw std::invalid_argument("read-only word " + std::to_string(word) +
                                  " is beyond the shadow RAM");
  if (config.ports.empty() || config.ports.size() > kPfNumbers)
    throw std::invalid_argument("a 100G card has 1-8 ports, not " +
                                std::to_string(config.ports.size()));
  // The PHY type becomes a shift of a 64-bit one, which is defined for 0-63.
  for (const Fpga100gPort& port : config.ports)
    if (port.phyType > 63 || port.pause > 3)
      throw std::invalid_argument("a port's PHY type is a bit 0-63 and its pause bits 0-3");
}

FunctionDescription Fpga100gFunction(const Fpga100gConfig& config, PciAddress location,
                                     uint8_t function) {
  // Checked here as well as in the model, since a description can be built without a model.
  CheckFpga100gConfig(config);
  FunctionDescription description =
      DescribeFunction({.location = location,
                        .function = function,
                        .vendor = HWX_MAKER_VENDOR_ID,
                        .device = HWX_FENU_FPGA_DEVICE_ID,
                        .subsystemVendor = HWX_MAKER_VENDOR_ID,
                        .bars = {{kRegisterBar, BarKind::Memory64, kBar0Bytes}}});
  // PCI Express 3.0 endpoint, x16 at 8 GT/s.
  const PciExpressCapability express{.linkCapabilities = 0x0103, .linkStatus = 0x0103};
  description.capabilities = {
      {pciexpress::kCapabilityId, express.Body(), kPciExpressCapability, {}}};
  return description;
}

// The comma expression checks the config before it is copied, and so before the later members use
// its sizes. The firmware gets a model that is still being built; its constructor just stores the
// reference.
Fpga100gModel::Fpga100gModel(const Fpga100gConfig& config)
    : config_((CheckFpga100gConfig(config), config)),
      shadowRam_(config.srSize, 0),
      flash_(FlashPart(config.flashSize)),
      ports_(config.ports),
      firmware_(*this) {
  // Gives a blank shadow RAM its checksum word. The words of a valid bank, asked for once the
  // flash is set up, replace the whole content.
  shadowRam_[kChecksumWord] = kBlankChecksum;
  SetUpFlash();
  if (std::optional<std::vector<uint16_t>> words = ValidBankWords()) shadowRam_ = std::move(*words);
  for (uint8_t port = 0; port < ports_.size(); ++port)
    portEnds_.push_back(std::make_unique<Fpga100gPortEnd>(*this, port));
  // The three vectors grow together, so one index fits them all. DefineRegisters comes last
  // because it uses this function's entry in each of them.
  for (uint8_t function = 0; function < config.pfs.size(); ++function) {
    lans_.push_back(std::make_unique<Fpga100gLan>(*this, function));
    registers_.push_back(std::make_unique<RegisterFile>());
    queues_.push_back(std::make_unique<AdminQueue>(
        *this, function, kAdminQueue,
        [this](const AdminCommand& command) { return firmware_.Answer(command); }, adminFaults_));
    DefineRegisters(function);
  }
}

Fpga100gModel::~Fpga100gModel() = default;

void Fpga100gModel::DefineRegisters(uint8_t function) {
  // The hooks below keep this reference. It stays good while the vector grows, because the vector
  // holds pointers and the register file itself does not move.
  RegisterFile& registers = *registers_[function];
  registers.KeepUndefined(true);
  registers.Define({.offset = kPfNumber, .reset = config_.pfs[function], .writable = 0});
  registers.Define({.offset = kResetControl, .reset = kDefaultPollLimit});
  registers.Define({.offset = kShadowRamSize,
                    .reset = *SizeCode(config_.srSize) << kShadowRamSizeShift,
                    .writable = 0});
  registers.Define(
      {.offset = kNvmStatus, .reset = config_.blank ? 0u : kValidImage, .writable = 0});
  // Microseconds from the nanosecond clock: 5,000,000 ns reads as 5000. The cast keeps the low 32
  // bits, so the timer wraps after about 71 minutes.
  registers.Define({.offset = kTimer, .writable = 0});
  registers.OnRead(kTimer, [this, &registers](uint64_t at) {
    registers.Poke(at, static_cast<uint32_t>(machine().clock().Now() / 1000));
  });
  registers.Define({.offset = kResetStatus, .writable = 0});
  // While resetBusyHeld_ is set, the register shows a global reset as busy even when none runs.
  registers.OnRead(kResetStatus, [this, &registers](uint64_t at) {
    registers.Poke(at, resetBusyHeld_ ? kGlobalResetBusy : resetBusy_);
  });
  registers.Define({.offset = kNvmLoadStatus, .writable = 0});
  // Both conditions are looked at on each read, so changing firmwareNotReady_ shows at the next
  // poll.
  registers.OnRead(kNvmLoadStatus, [this, &registers](uint64_t at) {
    registers.Poke(at, ready_ && !firmwareNotReady_ ? kFirmwareReady : 0u);
  });
  // No bit is writable, so the hook works from the written value. With both kinds written at once
  // the core reset starts first, and StartReset then ignores the global one.
  registers.Define({.offset = kResetTrigger, .writable = 0});
  registers.OnWrite(kResetTrigger, [this](uint64_t, uint32_t, uint32_t written) {
    for (const uint32_t kind : {kCoreReset, kGlobalReset})
      if ((written & kind) != 0) StartReset(kind);
  });
  registers.Define({.offset = kPfReset, .writable = kPfResetBit});
  // Stops just this function's queue, and the bit clears itself after the reset time.
  // pfResetStuck_ is looked at when that time is over, not when the bit is written.
  registers.OnWrite(kPfReset, [this, function, &registers](uint64_t, uint32_t, uint32_t written) {
    if ((written & kPfResetBit) == 0) return;
    queues_[function]->Stop();
    machine().clock().ScheduleAfter(kPfResetNanoseconds, [this, &registers] {
      if (!pfResetStuck_) registers.Poke(kPfReset, registers.Peek(kPfReset) & ~kPfResetBit);
    });
  });
  registers.Define({.offset = kDebugMode, .reset = config_.debugMode ? 1u : 0u});
  registers.Define(
      {.offset = kFlashWindowControl, .reset = config_.flashWindow ? kFlashWindowOn : 0u});
  DefineFlashController(registers);
  lans_[function]->Define(registers);
  queues_[function]->Serve(registers);
}

// Every queue stops; the firmware shows ready again, and a global reset's
// busy bits clear, when the reset's time is over.
void Fpga100gModel::StartReset(uint32_t kind) {
  // A reset asked for during another is dropped. A core reset leaves resetBusy_ at 0, so ready_ is
  // what shows that one is running.
  if (resetBusy_ != 0 || !ready_) return;
  const bool global = kind == kGlobalReset;
  resetBusy_ = global ? kGlobalResetBusy : 0;
  ready_ = false;
  for (const auto& queue : queues_) queue->Stop();
  firmware_.Restart();
  machine().clock().ScheduleAfter(global ? kGlobalResetNanoseconds : kCoreResetNanoseconds, [this] {
    resetBusy_ = 0;
    ready_ = true;
  });
}

void Fpga100gModel::PostEvent(const AdminEvent& event) {
  for (const auto& queue : queues_) queue->Post(event);
}

uint32_t Fpga100gModel::MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  // The window opens per function, through the bit in that function's own register file. It is
  // tested first, because the next check turns away offsets beyond the registers.
  if (bar == kRegisterBar && offset >= kFlashWindow &&
      (registers_.at(function.number())->Peek(kFlashWindowControl) & kFlashWindowOn) != 0) {
    return FlashWindowRead(offset - kFlashWindow, width);
  }
  // All ones is what a PCI read returns when nothing answers it.
  if (bar != kRegisterBar || offset >= kRegisterWindow) return 0xFFFFFFFF;
  const uint32_t value = registers_.at(function.number())->Read(offset, width);
  // Both switches alter just the value returned; the register itself is left alone. An overrun
  // head equals the queue's length: 32 for a queue of 32, whose entries are 0-31.
  if (baseMismatch_ && offset == kAdminQueue.sendBaseLow) return ~value;
  if (headOverrun_ && offset == kAdminQueue.sendHead)
    return queues_.at(function.number())->Register(kAdminQueue.sendLength) & kAdminQueue.lengthMask;
  return value;
}

void Fpga100gModel::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                              uint32_t value) {
  if (bar != kRegisterBar || offset >= kRegisterWindow) return;
  registers_.at(function.number())->Write(offset, width, value);
  // The LAN part hears of the write after the register file has handled it.
  lans_.at(function.number())->Written(offset, value);
}

// A power-on is a cold start: registers at their reset values, the queues
// stopped and the firmware afresh.
void Fpga100gModel::PowerChanged(bool powered) {
  // Power-off touches just the flash; the rest of the clean-up waits for the next power-on.
  if (!powered) {
    FlashPowerOff();
    return;
  }
  for (const auto& registers : registers_) registers->Reset();
  for (const auto& queue : queues_) queue->Stop();
  for (const auto& lan : lans_) lan->Reset();
  resetBusy_ = 0;
  ready_ = true;
  firmware_.Restart();
  // Without a valid bank the shadow RAM keeps what it held before the power cycle.
  if (const std::optional<std::vector<uint16_t>> words = ValidBankWords())
    WriteShadowRam(0, *words);
}

void Fpga100gModel::LoadState(const std::filesystem::path& folder) {
  LoadFlash(folder);
  const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kShadowRamBlob);
  // A folder without a saved shadow RAM leaves the present content in place.
  if (!saved) return;
  if (saved->size() != shadowRam_.size() * 2)
    throw std::runtime_error(card().name() + "." + std::string(kShadowRamBlob) + ".bin holds " +
                             std::to_string(saved->size()) + " bytes; the card's shadow RAM " +
                             std::to_string(shadowRam_.size() * 2));
  // Low byte first, the order in which SaveState writes: 34 12 becomes 0x1234.
  for (size_t word = 0; word < shadowRam_.size(); ++word)
    shadowRam_[word] = static_cast<uint16_t>((*saved)[2 * word] | (*saved)[2 * word + 1] << 8);
}

void Fpga100gModel::SaveState(const std::filesystem::path& folder) {
  std::vector<uint8_t> bytes;
  for (const uint16_t word : shadowRam_) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  SaveBlob(folder, kShadowRamBlob, bytes);
  SaveFlash(folder);
}

void Fpga100gModel::KeepState(const std::filesystem::path& folder) {
  SaveState(folder);
  KeepBlobsIn(folder);
}

Fpga100gFirmware::Fpga100gFirmware(Fpga100gModel& model) : model_(model) {}

// Forgets the kept commands and resets the lease. dead_ is not touched, so a firmware that has
// stopped answering stays that way through a reset.
void Fpga100gFirmware::Restart() {
  kept_.clear();
  resource_.Reset();
}

// Returns null for an opcode without a row. Several rows share a handler, and Capabilities,
// NvmConfig and DebugRegister look at the opcode again to tell their commands apart.
Fpga100gFirmware::Handler Fpga100gFirmware::Find(uint16_t opcode) {
  struct Row {
    uint16_t opcode;
    Handler handler;
  };
  static constexpr Row kRows[] = {
      {0x0001, &Fpga100gFirmware::Version},
      {0x0003, &Fpga100gFirmware::Keep},
      {0x0008, &Fpga100gFirmware::RequestResource},
      {0x0009, &Fpga100gFirmware::ReleaseResource},
      {0x000A, &Fpga100gFirmware::Capabilities},
      {0x000B, &Fpga100gFirmware::Capabilities},
      {0x0107, &Fpga100gFirmware::ReadMacs},
      {0x0108, &Fpga100gFirmware::WriteMac},
      {0x0203, &Fpga100gFirmware::Keep},
      {0x0600, &Fpga100gFirmware::PhyAbilities},
      {0x0601, &Fpga100gFirmware::PhyConfig},
      {0x0603, &Fpga100gFirmware::Keep},
      {0x0607, &Fpga100gFirmware::LinkInfo},
      {0x0613, &Fpga100gFirmware::Keep},
      {0x0701, &Fpga100gFirmware::NvmRead},
      {0x0702, &Fpga100gFirmware::NvmErase},
      {0x0703, &Fpga100gFirmware::NvmUpdate},
      {0x0704, &Fpga100gFirmware::NvmConfig},
      {0x0705, &Fpga100gFirmware::NvmConfig},
      {0x0C30, &Fpga100gFirmware::AddTxQueues},
      {0x0C31, &Fpga100gFirmware::RemoveTxQueues},
      {0xFF03, &Fpga100gFirmware::DebugRegister},
      {0xFF04, &Fpga100gFirmware::DebugRegister},
      {0xFF07, &Fpga100gFirmware::DebugRegister},
  };
  for (const Row& row : kRows)
    if (row.opcode == opcode) return row.handler;
  return nullptr;
}

AdminAnswer Fpga100gFirmware::Answer(const AdminCommand& command) {
  // The dead firmware's answer is marked never, before the handler is looked up, so the command
  // has no effect either.
  if (dead_) return AdminAnswer{.never = true};
  const Handler handler = Find(command.descriptor.opcode());
  // An opcode without a handler gets the plain answer and not a refusal.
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
  // One command is kept per opcode, so a later one replaces the earlier, even when another
  // function sent it.
  kept_[command.descriptor.opcode()] = command;
  return AdminAnswer::To(command);
}

uint64_t Fpga100gFirmware::Now() const { return model_.machine().clock().Now(); }

std::optional<uint8_t> Fpga100gFirmware::resourceHolder() const { return resource_.holder(Now()); }

// The time counts from now on the virtual clock, and no value ends the hold.
void Fpga100gFirmware::HoldResource(std::optional<uint64_t> nanoseconds) {
  resource_.Hold(nanoseconds, Now());
}

// All functions ask the same lease, which is how one function's request can find another's in the
// way.
AdminAnswer Fpga100gFirmware::RequestResource(const AdminCommand& command) {
  return resource_.Request(command, Now());
}

AdminAnswer Fpga100gFirmware::ReleaseResource(const AdminCommand& command) {
  return resource_.Release(command, Now());
}

// The card's records: its ports, 64 queues per PF (this PF's from 64 x its
// number), its VFs (none) and MSI-X vectors; the settings' records over
// them.
AdminAnswer Fpga100gFirmware::Capabilities(const AdminCommand& command) {
  const Fpga100gConfig& config = model_.config();
  // 0x000B asks about the whole device, 0x000A about the asking function.
  const bool device = command.descriptor.opcode() == 0x000B;
  const auto functions = static_cast<uint32_t>(config.pfs.size());
  const uint32_t queues = device ? kQueuesPerPf * functions : kQueuesPerPf;
  // Goes by PF number, not by function index: with PFs 0 and 2, function 1 gets 64 queues from
  // 128, while the device answer has 128 queues from 0.
  const uint32_t first = device ? 0 : kQueuesPerPf * config.pfs.at(command.function);
  std::vector<FirmwareCapability> records = {
      {.id = kPortsCapability, .number = static_cast<uint32_t>(model_.ports().size())},
      {.id = kVfsCapability, .number = 0},
      {.id = kRxQueuesCapability, .number = queues, .physId = first},
      {.id = kTxQueuesCapability, .number = queues, .physId = first},
      {.id = kMsixCapability, .number = device ? kMsixPerPf * functions : kMsixPerPf},
  };
  AdminAnswer answer =
      CapabilityListAnswer(command, MergedCapabilities(records, config.capabilities));
  // Works once, and an answer already refused for its size does not use it up. The answer's
  // datalen stays at the needed size, as in a real refusal.
  if (shortCapabilities_ && answer.retval == 0) {
    shortCapabilities_ = false;
    answer.retval = kEnomem;
    answer.buffer.clear();
    answer.SetParam(4, 4, 0);
  }
  return answer;
}

AdminAnswer Fpga100gFirmware::ReadMacs(const AdminCommand& command) {
  AdminAnswer answer = AdminAnswer::To(command);
  const std::vector<Fpga100gPort>& ports = model_.ports();
  // Each port takes 8 bytes: its number, a zero and the six address bytes. Two ports make 16
  // bytes.
  for (size_t port = 0; port < ports.size(); ++port) {
    answer.buffer.push_back(static_cast<uint8_t>(port));
    answer.buffer.push_back(0);
    answer.buffer.insert(answer.buffer.end(), ports[port].mac.begin(), ports[port].mac.end());
  }
  answer.SetParam(0, 2, kLanAddressValid);
  answer.SetParam(4, 1, static_cast<uint32_t>(ports.size()));
  return answer;
}

// P+2 holds bytes 0 and 1 (byte 0 high), P+4 bytes 2-5 (byte 2 highest);
// the address is the PF's port's.
AdminAnswer Fpga100gFirmware::WriteMac(const AdminCommand& command) {
  const uint32_t high = command.descriptor.Param(2, 2);
  const uint32_t low = command.descriptor.Param(4, 4);
  std::vector<Fpga100gPort>& ports = model_.ports();
  // With more functions than ports the functions share them in turn: of four functions on two
  // ports, function 3 writes port 1. The address 02:11:22:33:44:55 arrives as 0x0211 and
  // 0x22334455.
  ports[command.function % ports.size()].mac = {
      static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
      static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(low >> 16),
      static_cast<uint8_t>(low >> 8),  static_cast<uint8_t>(low)};
  return AdminAnswer::To(command);
}

// The pointer goes into the model's own ports, so a change through it shows in later answers.
// Callers must check for null, which stands for a port number the card does not have.
Fpga100gPort* Fpga100gFirmware::PortOf(const AdminCommand& command) {
  const uint32_t port = command.descriptor.Param(0, 2);
  std::vector<Fpga100gPort>& ports = model_.ports();
  return port < ports.size() ? &ports[port] : nullptr;
}

AdminAnswer Fpga100gFirmware::PhyAbilities(const AdminCommand& command) {
  AdminAnswer answer = AdminAnswer::To(command);
  const Fpga100gPort* port = PortOf(command);
  if (port == nullptr) return RefusedAnswer(command, kEinval);
  answer.buffer.assign(kPhyAbilitiesBytes, 0);
  // The type is sent as a mask with one bit set: type 5 gives 0x20.
  PutBytes(answer.buffer, 0, 8, uint64_t{1} << port->phyType);
  answer.buffer[kAbilitiesByte] = port->pause;
  // Without a module these bytes stay zero.
  if (port->module)
    std::copy(port->module->begin(), port->module->end(), answer.buffer.begin() + kModuleTypeByte);
  return answer;
}

AdminAnswer Fpga100gFirmware::PhyConfig(const AdminCommand& command) {
  Fpga100gPort* port = PortOf(command);
  // The pause bits sit in byte 8, so the buffer needs at least 9 bytes.
  if (port == nullptr || command.buffer.size() <= kAbilitiesByte)
    return RefusedAnswer(command, kEinval);
  // The other bits of the byte are ignored. PhyAbilities and LinkInfo report the new setting from
  // here on; the whole command stays available through Kept.
  port->pause = command.buffer[kAbilitiesByte] & kPauseBits;
  return Keep(command);
}

AdminAnswer Fpga100gFirmware::LinkInfo(const AdminCommand& command) {
  const Fpga100gPort* port = PortOf(command);
  if (port == nullptr) return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.buffer.assign(kLinkInfoBytes, 0);
  // A port with link and module gives 0x41.
  answer.buffer[2] =
      static_cast<uint8_t>((port->link ? kLinkUp : 0) | (port->module ? kModulePresent : 0));
  // Bit 0 of the port's setting is transmit and bit 1 receive, so a setting of 3 gives 0x60.
  answer.buffer[3] = static_cast<uint8_t>(((port->pause & 1) ? kTransmitPause : 0) |
                                          ((port->pause & 2) ? kReceivePause : 0));
  PutBytes(answer.buffer, 6, 2, kMaximumFrame);
  answer.buffer[8] = kCrcOn;
  PutBytes(answer.buffer, 16, 8, uint64_t{1} << port->phyType);
  return answer;
}

AdminAnswer Fpga100gFirmware::DebugRegister(const AdminCommand& command) {
  // The access goes to the sending function's own registers, and offsets at or beyond the register
  // window are refused.
  return DebugRegisterAnswer(command, model_.registers(command.function), kRegisterWindow);
}

namespace {

// The field's word in the immediate-field module (nothing: the module or
// the field is missing).
std::optional<uint32_t> ImmediateFieldWord(const std::vector<uint16_t>& ram, uint16_t id) {
  const uint16_t pointer = ram.at(kImmediateFieldsWord);
  if (pointer == 0xFFFF || pointer == 0x7FFF) return std::nullopt;
  // With bit 15 set the pointer counts units of 4096 words: 0x8002 is word 0x2000. Otherwise it is
  // the word itself.
  const uint32_t module = (pointer & 0x8000) != 0 ? uint32_t{pointer & 0x7FFFu} << 12 : pointer;
  if (module >= ram.size()) return std::nullopt;
  // The module's first word is its length, followed by pairs of id and value. A length of 4 has
  // ids at module + 1 and module + 3, and an odd word at the end is skipped. The second condition
  // keeps the value inside the shadow RAM, and the result is the value's place, not the id's.
  for (uint32_t pair = 0; pair + 1 < ram[module] && module + 2 + pair < ram.size(); pair += 2)
    if (ram[module + 1 + pair] == id) return module + 2 + pair;
  return std::nullopt;
}

// The module's id of a command's: the MAC addresses' words are base + i in
// a command and base + 16 i in the module. The port's ids (60-62) and the
// PCIe serial's (61-63) overlap; 60-62 are taken as the port's, 63 as the
// serial's third word.
uint16_t ModuleFieldId(uint16_t id) {
  struct Row {
    uint16_t command;
    uint16_t module;
  };
  // The port's words follow 60 + 16 i, giving 60, 76 and 92. The serial's third word is 61 + 2 x
  // 16 = 93.
  static constexpr Row kRows[] = {{60, 60}, {61, 76}, {62, 92}, {63, 93}};
  for (const Row& row : kRows)
    if (row.command == id) return row.module;
  return id;
}

}  // namespace

AdminAnswer Fpga100gFirmware::NvmConfig(const AdminCommand& command) {
  // A read brings no buffer along: it names its field in P+4.
  const bool write = command.descriptor.opcode() == 0x0705;
  // Checked before any byte is used, since a write takes its id from bytes 0-1 and its value from
  // bytes 4-5.
  if (write && command.buffer.size() < kNvmConfigElementBytes)
    return RefusedAnswer(command, kEinval);
  auto id = static_cast<uint16_t>(write ? command.buffer[0] | command.buffer[1] << 8
                                        : command.descriptor.Param(4, 2));
  id = ModuleFieldId(id);
  const std::optional<uint32_t> word = ImmediateFieldWord(model_.shadowRam(), id);
  // A field must already be in the module: a write changes its value but does not add one.
  if (!word) return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  if (write) {
    const std::array<uint16_t, 1> value = {
        static_cast<uint16_t>(command.buffer[4] | command.buffer[5] << 8)};
    model_.WriteShadowRam(*word, value);
    return answer;
  }
  answer.buffer.assign(kNvmConfigElementBytes, 0);
  // Returns the id as the command gave it, not the module's id: a read of 61 is answered with 61
  // although word 76's value is sent.
  PutBytes(answer.buffer, 0, 2, command.descriptor.Param(4, 2));
  PutBytes(answer.buffer, 4, 2, model_.shadowRam()[*word]);
  return answer;
}

// Transmit queues belong to the sending function's LAN part, which makes the answer.
AdminAnswer Fpga100gFirmware::AddTxQueues(const AdminCommand& command) {
  return model_.lan(command.function).AddTxQueues(command);
}

AdminAnswer Fpga100gFirmware::RemoveTxQueues(const AdminCommand& command) {
  return model_.lan(command.function).RemoveTxQueues(command);
}

// Hands out a copy, so the result stays usable after the next command of this opcode or a restart.
std::optional<AdminCommand> Fpga100gFirmware::Kept(uint16_t opcode) const {
  const auto kept = kept_.find(opcode);
  if (kept == kept_.end()) return std::nullopt;
  return kept->second;
}

Card& AddFpga100gCard(Machine& machine, std::string name, PciAddress location,
                      const Fpga100gConfig& config) {
  std::vector<FunctionDescription> functions;
  // With no PFs the loop makes no description and checks nothing; the model's constructor then
  // throws.
  for (uint8_t function = 0; function < config.pfs.size(); ++function)
    functions.push_back(Fpga100gFunction(config, location, function));
  return AddDescribedCard(machine, std::move(name), location,
                          std::make_unique<Fpga100gModel>(config), functions);
}

std::unique_ptr<DeviceModel> CreateFpga100gModel(const CardDescription& card) {
  // The settings must hold exactly an Fpga100gConfig, or any_cast throws std::bad_any_cast. The
  // model makes its own copy, so the description need not outlive this call.
  return std::make_unique<Fpga100gModel>(std::any_cast<const Fpga100gConfig&>(card.settings));
}

}  // namespace hwxsim
