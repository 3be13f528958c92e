/*
 * Checks the settings of a 40G card, describes its PCI functions and models its register BAR,
 * flash and resets. A host access enters through MmioRead, MmioWrite or the config-space window
 * and goes either to the function's own register file or to the flash window above it. Hooks on
 * the registers pass the work on to the flash lines, the admin queues and the other units. The PFs
 * have separate register files but share one flash, one shadow RAM and one firmware. Units must
 * exist before DefineRegisters runs, and a power-on resets the registers before the units.
 */
#include "hwxsim/t401.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "capabilitybody.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pciexpress.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

using namespace t401;

namespace {

using machinefile::Hex;

// Device IDs of the family: the first chip's, the second chip's and the
// FPGA boards (first chips).
struct IdRun {
  // Both ends belong to the run: 0x7411 is accepted, 0x7412 is not.
  uint16_t first;
  uint16_t last;
};
constexpr std::array kDeviceIds = {IdRun{0x7401, 0x7411}, IdRun{0x7440, 0x7448},
                                   IdRun{0x74F0, 0x74F1}};

}  // namespace

// Throws std::invalid_argument at the first rule broken. Later code leans on these checks instead
// of repeating them: PartOf needs one of the three flash sizes, and the register and queue set-up
// needs 1-4 PFs.
void CheckT401Config(const T401Config& config) {
  if (std::none_of(kDeviceIds.begin(), kDeviceIds.end(), [&](const IdRun& ids) {
        return config.device >= ids.first && config.device <= ids.last;
      }))
    throw std::invalid_argument("device " + Hex(config.device) +
                                " is not a 40G controller's device ID");
  if (config.functions < 1 || config.functions > 4)
    throw std::invalid_argument("a 40G card has 1-4 PFs, not " + std::to_string(config.functions));
  if (config.flashBytes != 0x200000 && config.flashBytes != 0x400000 &&
      config.flashBytes != 0x800000)
    throw std::invalid_argument("a 40G card's flash holds 2, 4 or 8 MB, not " +
                                Hex(config.flashBytes) + " bytes");
  if (config.bank > 1) throw std::invalid_argument("the NVM has banks 0 and 1, not " +
                                                   std::to_string(config.bank));
  // A shorter image is accepted; the constructor programs just the words given, at the start of
  // the chosen bank.
  if (config.nvm && config.nvm->size() > kShadowWords)
    throw std::invalid_argument("an NVM image of " + std::to_string(config.nvm->size()) +
                                " words for a bank of " + std::to_string(kShadowWords));
  if (config.macs.size() > config.functions)
    throw std::invalid_argument(std::to_string(config.macs.size()) + " MAC addresses for " +
                                std::to_string(config.functions) + " PFs");
  if (config.links.size() > config.functions)
    throw std::invalid_argument(std::to_string(config.links.size()) + " links for " +
                                std::to_string(config.functions) + " ports");
  // Checked against four ports and not against config.functions, because DefineRegisters gives
  // every PF a disable register for each of the four.
  for (const uint8_t port : config.disabledPorts)
    if (port >= 4) throw std::invalid_argument("port " + std::to_string(port) + " is not 0-3");
  for (const uint16_t word : config.readOnlyWords)
    if (word >= kShadowWords)
      throw std::invalid_argument("word " + Hex(word) + " is beyond the shadow RAM");
  std::vector<bool> given(kGpioPins);
  for (const T401LedPin& led : config.ledPins) {
    // The range tests stand before given[led.pin], so a pin outside the range is never used as an
    // index. The last test refuses a pin that is listed twice.
    if (led.pin < kFirstLedPin || led.pin > kLastLedPin || given[led.pin])
      throw std::invalid_argument("LED pin " + std::to_string(led.pin) +
                                  " is not a free pin of 22-29");
    if (led.port >= 4 || led.mode > 31)
      throw std::invalid_argument("LED pin " + std::to_string(led.pin) +
                                  " needs a port 0-3 and a mode 0-31");
    given[led.pin] = true;
  }
  CheckT401I2c(config);
}

namespace {

constexpr int kRegisterBar = 0;
constexpr int kMsixBar = 3;
constexpr uint64_t kMsixTableSize = 16 * 1024;
// The table of 64 vectors at 16 bytes each ends at 0x400, so the pending bits at 0x2000 are clear
// of it and still inside the 16 KB BAR.
constexpr uint64_t kMsixPendingBits = 0x2000;
constexpr unsigned kMsixVectors = 64;
// The capabilities must not overlap. MSI with 64-bit addresses and masking takes 24 bytes, 0x50 to
// 0x67, and MSI-X takes 12, 0x70 to 0x7B.
constexpr size_t kMsiCapability = 0x50;
constexpr size_t kMsixCapability = 0x70;
constexpr size_t kPciExpressCapability = 0xA0;

std::vector<CapabilityDescription> Capabilities() {
  using MI = MessageInterrupts;
  // MSI: one message, 64-bit addresses, per-vector masking.
  const CapabilityBody msi = CapabilityBody(22).Set(MI::kMsiControl, 2, 0x0180);
  // Bits set here are the ones the host may change. The address mask leaves out the two low bits,
  // which keeps the message address dword-aligned, and the capability flags in the control word
  // stay read-only.
  const CapabilityBody msiWritable = CapabilityBody(22)
                                         .Set(MI::kMsiControl, 2, MI::kMsiEnable | 0x0070)
                                         .Set(MI::kMsiAddressLow, 4, 0xFFFFFFFC)
                                         .Set(MI::kMsiAddressHigh, 4, 0xFFFFFFFF)
                                         .Set(MI::kMsiData, 2, 0xFFFF)
                                         .Set(MI::kMsiMask, 4, 0x1);
  // MSI-X: the table at offset 0 of BAR 3, the pending bits at 0x2000.
  const CapabilityBody msix = CapabilityBody(10)
                                  .Set(2, 2, kMsixVectors - 1)
                                  .Set(4, 4, kMsixBar)
                                  .Set(8, 4, kMsixPendingBits | kMsixBar);
  // The host may change just the enable and the function mask; the table size, stored as vectors
  // minus one (63), is fixed.
  const CapabilityBody msixWritable =
      CapabilityBody(10).Set(MI::kMsixControl, 2, MI::kMsixEnable | MI::kMsixFunctionMask);
  // PCI Express 3.0 endpoint, x8 at 8 GT/s.
  const PciExpressCapability express{.linkCapabilities = 0x0083, .linkStatus = 0x0083};
  return {{MI::kMsiCapabilityId, msi.bytes(), kMsiCapability, msiWritable.bytes()},
          {MI::kMsixCapabilityId, msix.bytes(), kMsixCapability, msixWritable.bytes()},
          {pciexpress::kCapabilityId, express.Body(), kPciExpressCapability, {}}};
}

// Bits 8:6 of the flash BAR control: the window's size, 64 KB << n.
uint32_t WindowSizeCode(uint32_t flashBytes) {
  // The size must be a power of two, as the accepted ones are. For 8 MB, 0x800000 has 23 trailing
  // zeros, 23 - 16 = 7 and 7 << 6 = 0x1C0; 2 MB gives 5 << 6 = 0x140.
  return static_cast<uint32_t>(std::countr_zero(flashBytes) - 16) << 6;
}
constexpr uint32_t kDoorbellSize2 = 2u << 4;
constexpr uint32_t kDoorbellSizeField = 3u << 4;

// The flash parts by size: JEDEC maker, type and capacity bytes.
struct FlashPart {
  uint32_t bytes;
  std::array<uint8_t, 3> identification;
};
constexpr std::array kFlashParts = {FlashPart{0x200000, {0x20, 0xFB, 0x15}},
                                    FlashPart{0x400000, {0x20, 0xBA, 0x16}},
                                    FlashPart{0x800000, {0x20, 0xBB, 0x17}}};
const FlashPart& PartOf(uint32_t bytes) {
  // The search result is dereferenced without a test for the end, so bytes must be a size in the
  // table. CheckT401Config has to run before anything asks for a part.
  return *std::find_if(kFlashParts.begin(), kFlashParts.end(),
                       [bytes](const FlashPart& part) { return part.bytes == bytes; });
}
SpiFlashConfig FlashConfig(uint32_t bytes) {
  const std::array<uint8_t, 3>& id = PartOf(bytes).identification;
  // 0x9F is the JEDEC read-identification command, answered here with the part's three bytes.
  return {.bytes = bytes, .identification = {{0x9F, 0, {id.begin(), id.end()}}}, .status = 0};
}

// 0xB6108's lines to the part, and the opcodes its erase bits stand for.
constexpr NvmLineBits kFlashLines = {.clock = 1u << 0,
                                     .chipSelect = 1u << 1,
                                     .dataIn = 1u << 2,
                                     .dataOut = 1u << 3,
                                     .request = 1u << 4,
                                     .grant = 1u << 5};
// Clock, chip select, data in and request: bits 0, 1, 2 and 4. Data out and grant come from the
// other side, so the host cannot store them.
constexpr uint32_t kFlashLinesDriven = 0x17;
constexpr uint8_t kSectorEraseOpcode = 0x20;
constexpr uint8_t kPartEraseOpcode = 0xC7;
// Turns the sector number in an erase command into a byte address, and matches the 4 KB that
// opcode 0x20 erases.
constexpr uint32_t kSectorBytes = 0x1000;

constexpr uint32_t kAllocationValid = 1u << 31;

// The card's LED pins: the configured ones, or two a port.
std::vector<T401LedPin> LedPins(const T401Config& config) {
  // A configured list replaces the defaults entirely; the two are never merged. By default port 0
  // gets the first two LED pins and each further port the next two, so port 3 has pins 28 and 29
  // when the first is 22.
  if (!config.ledPins.empty()) return config.ledPins;
  std::vector<T401LedPin> pins;
  for (uint8_t port = 0; port < config.functions; ++port) {
    pins.push_back({.pin = static_cast<uint8_t>(kFirstLedPin + 2 * port), .port = port, .mode = 10});
    pins.push_back({.pin = static_cast<uint8_t>(kFirstLedPin + 2 * port + 1), .port = port, .mode = 1});
  }
  return pins;
}

constexpr uint16_t kChecksumWord = 0x3F;
// What all words of the bank, the checksum word included, must add up to modulo 0x10000.
constexpr uint16_t kChecksumBase = 0xBABA;

}  // namespace

std::vector<uint16_t> T401DefaultNvm() {
  std::vector<uint16_t> words(kShadowWords, 0xFFFF);
  words[0x00] = 0x0040;  // the control word: a valid bank
  words[0x18] = 0x4040;  // NVM version 4.40
  words[0x29] = 0x2011;  // map version
  words[0x2B] = 0x0001;  // structure version: a structured NVM
  words[0x2D] = 0x0001;  // release tag
  words[0x2E] = 0x8000;
  uint16_t sum = 0;
  // The checksum word is left out of the sum because it still holds its 0xFFFF filler.
  for (uint32_t word = 0; word < kShadowWords; ++word)
    if (word != kChecksumWord) sum = static_cast<uint16_t>(sum + words[word]);
  // The cast makes the subtraction wrap. A sum of 0x0010 stores 0xBAAA; a sum of 0xC000 stores
  // 0xFABA, and 0xC000 + 0xFABA is 0x1BABA, again 0xBABA in 16 bits.
  words[kChecksumWord] = static_cast<uint16_t>(kChecksumBase - sum);
  return words;
}

// Checks the configuration itself, because AddT401Card describes the functions before it builds
// the model.
FunctionDescription T401Function(const T401Config& config, PciAddress location, uint8_t function) {
  CheckT401Config(config);
  FunctionDescription description = DescribeFunction(
      {.location = location,
       .function = function,
       .vendor = HWX_MAKER_VENDOR_ID,
       .device = config.device,
       .subsystemVendor = config.subsystemVendor,
       .subsystemDevice = config.subsystemDevice,
       .revision = config.revision,
       .bars = {{kRegisterBar, BarKind::Memory64, kBar0Bytes},
                {kMsixBar, BarKind::Memory64, kMsixTableSize}},
       .messageInterrupts = MessageInterruptsLayout{.msiCapability = kMsiCapability,
                                                    .msixCapability = kMsixCapability,
                                                    .msixVectors = kMsixVectors,
                                                    .msixBar = kMsixBar,
                                                    .msixPendingBits = kMsixPendingBits}});
  description.capabilities = Capabilities();
  // Both dwords of the register window in config space take any value the host writes.
  // CsrWindowRegister later reads the address from here and ConfigWritten the data, so a narrower
  // mask would lose bits on the way to the register.
  description.configFields = {{.offset = kCsrAddress, .writable = 0xFFFFFFFF},
                              {.offset = kCsrData, .writable = 0xFFFFFFFF}};
  return description;
}

// The comma expression checks the configuration before it is copied, so a bad one throws before
// the constructor's body runs. The body then follows a fixed order: flash contents, shadow RAM,
// units, registers, flash hooks.
T401Model::T401Model(const T401Config& config)
    : config_((CheckT401Config(config), config)),
      flash_(FlashConfig(config.flashBytes)),
      lines_(kFlashLines),
      ram_(kShadowWords, 0xFFFF) {
  // The image goes into the erased part as it stands: no second copy of a
  // part of megabytes.
  const std::vector<uint16_t> image = config.nvm.value_or(T401DefaultNvm());
  std::vector<uint8_t> bytes(2 * image.size());
  // Words lie in the flash low byte first: 0x2011 becomes 0x11, 0x20.
  for (size_t word = 0; word < image.size(); ++word) {
    bytes[2 * word] = static_cast<uint8_t>(image[word]);
    bytes[2 * word + 1] = static_cast<uint8_t>(image[word] >> 8);
  }
  flash_.LoadAt(config.bank * kBankBytes, bytes);
  lines_.Attach(&flash_);
  LoadShadowRam();
  lan_ = std::make_unique<T401Lan>(*this);
  firmware_ = std::make_unique<T401Firmware>(*this);
  driverNvm_ = std::make_unique<T401DriverNvm>(*this);
  for (uint8_t function = 0; function < config.functions; ++function) {
    registers_.push_back(std::make_unique<RegisterFile>());
    // The handler looks its queue up by number when a command arrives, because the element is not
    // yet in queues_ while the queue is being built. The index into queues_ and registers_ is the
    // PF's number.
    queues_.push_back(std::make_unique<AdminQueue>(
        *this, function, kPfAdminQueue,
        [this, function](const AdminCommand& command) {
          return firmware_->Answer(command, *queues_[function]);
        },
        adminFaults_));
  }
  // One tools queue serves the whole card: DefineRegisters puts the same object into each PF's
  // register file.
  tools_ = std::make_unique<AdminQueue>(
      *this, 0, kToolsAdminQueue,
      [this](const AdminCommand& command) { return firmware_->Answer(command, *tools_); },
      adminFaults_);
  vfQueues_ = std::make_unique<T401VfQueues>(*this, adminFaults_);
  hmc_ = std::make_unique<T401Hmc>(*this);
  io_ = std::make_unique<T401Io>(*this, LedPins(config));
  // Stays null on the first chip, so each use of spi_ has to test it.
  if (SecondChip(config.device)) spi_ = std::make_unique<T401Spi>(*this, flash_);
  i2c_ = std::make_unique<T401I2c>(*this, config_);
  phys_ = std::make_unique<T401Phys>(*this, config_);
  loopbacks_ = std::make_unique<T401Loopbacks>(*this, config_);
  interrupts_ = std::make_unique<T401Interrupts>(*this);
  // DefineRegisters calls Serve on the units made above, so it cannot run earlier.
  for (uint8_t function = 0; function < config.functions; ++function) DefineRegisters(function);
  // The hooks go in last, so nothing done to the flash while the card is built reaches the log or
  // the saved blob through them.
  WatchFlash();
}

T401Model::~T401Model() = default;

// Every PF of the card gets the same channel; a number beyond them gets null. The model keeps
// ownership.
DriverNvmChannel* T401Model::OsDriverNvm(uint8_t function) {
  return function < functions() ? driverNvm_.get() : nullptr;
}

void T401Model::KillFirmware(bool dead) { firmware_->SetDead(dead); }

// Turns the clock's nanoseconds into microseconds: 5,000,000 gives 5000, plus the offset. The
// result is 32 bits wide and wraps after about 71.6 minutes of simulated time.
uint32_t T401Model::Timer() const {
  return static_cast<uint32_t>(machine().clock().Now() / 1000) + timerOffset_;
}

// Runs once for each PF, in ascending order, which keeps the index in rdma_ equal to the PF's
// number. The hooks keep a reference to the register file; that holds because each file sits
// behind its own unique_ptr and does not move when registers_ grows.
void T401Model::DefineRegisters(uint8_t function) {
  RegisterFile& registers = *registers_[function];
  registers.KeepUndefined(true);
  const auto constant = [&registers](uint64_t offset, uint32_t value) {
    registers.Define({.offset = offset, .reset = value, .writable = 0});
  };
  constant(kPort, function);
  constant(kFunctionNumber, function);
  constant(kAri, config_.ari ? kAriEnabled : 0);
  const uint32_t first = function * kLanQueues;
  // Valid bit, last queue from bit 16 and first queue from bit 0. PFs get adjacent runs without
  // gaps: with 384 queues a PF, for example, PF 1 would show first 384 and last 767.
  constant(kPfQueueAllocation, kAllocationValid | (first + kLanQueues - 1) << 16 | first);
  constant(kVfAllocation, 0);
  constant(kInterrupts, kMsixVectors << 2);
  constant(kPfCount, config_.functions);
  // All four ports are shown to each PF, even on a card with fewer PFs.
  for (uint8_t port = 0; port < 4; ++port) {
    const bool disabled = std::find(config_.disabledPorts.begin(), config_.disabledPorts.end(),
                                    port) != config_.disabledPorts.end();
    registers.Define({.offset = kPortDisable + 4 * port, .reset = disabled ? 1u : 0u});
  }
  registers.Define({.offset = kFpgaControl, .reset = config_.debugMode ? kDebugMode : 0u});
  registers.Define({.offset = kWakeUpStatus, .writeOneToClear = 0xFFFFFFFF});
  // The window's size may be rewritten on the first chip only.
  registers.Define({.offset = kFlashBarControl,
                    .reset = (config_.flashExposed ? kFlashExposed : 0u) | kDoorbellSize2 |
                             WindowSizeCode(config_.flashBytes),
                    .writable = SecondChip(config_.device) ? 0u : kWindowSizeField});
  const uint16_t id = flashId();
  // Swaps the two bytes so that the maker comes lowest: the 4 MB part's 0x20BA shows as 0xBA20.
  constant(kFlashId, static_cast<uint32_t>((id & 0xFF) << 8 | id >> 8));
  DefineNvmStatus(registers);
  DefineDirectFlash(function, registers);
  DefineResets(function, registers);
  queues_[function]->Serve(registers);
  tools_->Serve(registers);
  vfQueues_->Serve(function, registers);
  hmc_->Serve(function, registers);
  lan_->Serve(function, registers);
  interrupts_->Serve(function, registers);
  rdma_.push_back(std::make_unique<T401Rdma>(*this, registers, function));
  io_->Serve(registers);
  if (spi_) spi_->Serve(registers);
  i2c_->Serve(registers);
  phys_->Serve(registers);
  loopbacks_->Serve(registers);
  phys_->ServeFifoCondition(function, registers);
}

// What the card's NVM shows every PF: its size and autoload, the bank
// loaded, the modules ready, the shadow-RAM control, the timer.
void T401Model::DefineNvmStatus(RegisterFile& registers) {
  // Defines a register the host cannot write and refreshes it from the model at each read. Code
  // that peeks at it without a host read gets the value of the last one.
  const auto shown = [&registers](uint64_t offset, std::function<uint32_t()> value) {
    registers.Define({.offset = offset, .writable = 0});
    registers.OnRead(offset, [&registers, value = std::move(value)](uint64_t at) {
      registers.Poke(at, value());
    });
  };
  // The size code shows in any case; the autoload bit needs a loaded bank and no autoload failure.
  shown(kNvmGeneration, [this] {
    return kSizeCode << kSizeCodeShift | (bank_ && !autoloadFailed_ ? kAutoload : 0);
  });
  shown(kNvmLoadStatus, [this] { return ready_ && !firmwareNotReady_ ? kModulesReady : 0u; });
  shown(kTimer, [this] { return Timer(); });
  // The host cannot change the done bit by writing. It starts set, since no operation is pending,
  // and ShadowControlWritten decides what it shows afterwards.
  registers.Define({.offset = kShadowControl, .reset = kShadowDone, .writable = ~kShadowDone});
  registers.OnWrite(kShadowControl, [this, &registers](uint64_t, uint32_t, uint32_t written) {
    ShadowControlWritten(registers, written);
  });
  registers.Define({.offset = kShadowData});
}

// 0xB6108 keeps the lines and the request the host drives; the grant, data
// out, the loaded bank and the part's busy state show as they are.
void T401Model::DefineDirectFlash(uint8_t function, RegisterFile& registers) {
  // Chip select starts high, which leaves the part deselected.
  registers.Define(
      {.offset = kFlashAccess, .reset = kFlashLines.chipSelect, .writable = kFlashLinesDriven});
  registers.OnRead(kFlashAccess, [this, function, &registers](uint64_t at) {
    // The mask matters: earlier reads have poked the grant, data out and status bits into this
    // same register, and only the host's own lines may go back to the part.
    uint32_t value = lines_.Read(function, registers.Peek(at) & kFlashLinesDriven,
                                 machine().clock());
    if (bank_) value |= kBankLoaded;
    if (flash_.busy()) value |= kFlashBusy;
    registers.Poke(at, value);
  });
  registers.OnWrite(kFlashAccess, [this, function, &registers](uint64_t, uint32_t, uint32_t written) {
    // The written value goes along as it is, because the erase bits lie outside the writable mask
    // and the register does not keep them.
    FlashAccessWritten(function, registers, written);
  });
  registers.Define({.offset = kByteWriteData});
  registers.Define({.offset = kByteWriteControl, .writable = 0});
  registers.OnRead(kByteWriteControl, [this, &registers](uint64_t at) {
    // Ready drops while the part is busy and also after a command that hung.
    registers.Poke(at, flash_.busy() || byteWriteHung_ ? 0u : kByteWriteReady);
  });
  registers.OnWrite(kByteWriteControl, [this, &registers](uint64_t, uint32_t, uint32_t written) {
    // Everything outside the address field must equal the command exactly; other writes are
    // ignored.
    if ((written & ~kByteWriteAddressMask) != kByteWriteCommand) return;
    // The knob is sampled when a command arrives. With it set the byte is not programmed and ready
    // stays clear; a later command with the knob off clears the hang and programs normally.
    byteWriteHung_ = byteWriteStuck_;
    if (byteWriteHung_) return;
    const auto data = static_cast<uint8_t>(registers.Peek(kByteWriteData));
    flash_.ProgramNow(written & kByteWriteAddressMask, std::span(&data, 1));
  });
}

void T401Model::FlashAccessWritten(uint8_t function, RegisterFile& registers, uint32_t written) {
  VirtualClock& clock = machine().clock();
  // Line levels come from the register, which holds only the driven bits, and not from written,
  // which may also carry erase bits.
  lines_.Write(function, registers.Peek(kFlashAccess), clock);
  // Both erases act at once through the model and need no opcode clocked over the lines. If both
  // bits are set, the whole part goes first.
  if ((written & kFlashPartErase) != 0) flash_.EraseNow(clock, kPartEraseOpcode, 0);
  // The field counts sectors: 3 erases from 0x3000.
  if ((written & kFlashSectorErase) != 0)
    flash_.EraseNow(clock, kSectorEraseOpcode,
                    (written >> kEraseSectorShift & kEraseSectorMask) * kSectorBytes);
}

// A blank NVM's flash window programs what the host writes into it.
void T401Model::WindowWritten(uint64_t at, unsigned width, uint32_t value) {
  // Once a bank is loaded, window writes do nothing. A write that would run past the end of the
  // flash is dropped whole, not cut short.
  if (bank_ || at + width > flash_.bytes().size()) return;
  std::array<uint8_t, 4> bytes{};
  // Lowest byte first, so 0x11223344 programs 44, 33, 22, 11. The array limits width to four
  // bytes.
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[byte] = static_cast<uint8_t>(value >> (8 * byte));
  flash_.ProgramNow(static_cast<uint32_t>(at), std::span(bytes.data(), width));
}

// A start reads or writes the word at once; done shows unless the knob
// holds it back (then nothing happens).
void T401Model::ShadowControlWritten(RegisterFile& registers, uint32_t written) {
  // Leaves before the start bit is looked at, so no word is read or written while done is held
  // back.
  if (shadowNeverDone_) {
    registers.Poke(kShadowControl, written & ~kShadowDone);
    return;
  }
  registers.Poke(kShadowControl, written | kShadowDone);
  if ((written & kShadowStart) == 0) return;
  const uint32_t word = written >> kShadowWordShift & kShadowWordMask;
  // A word past the end changes nothing, yet done already shows.
  if (word >= ram_.size()) return;
  // A write takes the low half of the data register and a read returns the word in the high half:
  // 0x4040 reads back as 0x40400000. Only the shadow RAM changes here, not the flash. All PFs
  // share it, each through its own data register.
  if ((written & kShadowWrite) != 0)
    ram_[word] = static_cast<uint16_t>(registers.Peek(kShadowData));
  else
    registers.Poke(kShadowData, uint32_t{ram_[word]} << 16);
}

void T401Model::DefineResets(uint8_t function, RegisterFile& registers) {
  registers.Define({.offset = kResetTrigger, .writable = 0});
  // The trigger stores nothing, so the request is visible only in written. One write may start
  // several resets, taken in the order listed.
  registers.OnWrite(kResetTrigger, [this](uint64_t, uint32_t, uint32_t written) {
    for (const uint32_t kind : {kCoreReset, kGlobalReset, kFirmwareReset})
      if ((written & kind) != 0) StartReset(kind);
  });
  registers.Define({.offset = kResetStatus, .writable = 0});
  registers.OnRead(kResetStatus, [this, &registers](uint64_t at) {
    // A reset really under way takes precedence; the held busy value shows only when there is
    // none.
    registers.Poke(at, resetBusyHeld_ && resetUnderWay_ == 0 ? kResetBusy : resetUnderWay_);
  });
  registers.Define({.offset = kPfReset, .writable = kPfResetBit});
  // The queues stop at once, while the bit stays set until the clock has moved on by
  // kPfResetNanoseconds. The stuck knob is tested at that later moment, so setting it during the
  // reset still keeps the bit from clearing.
  registers.OnWrite(kPfReset, [this, function, &registers](uint64_t, uint32_t, uint32_t written) {
    if ((written & kPfResetBit) == 0) return;
    queues_[function]->Stop();
    vfQueues_->Stop(function);
    machine().clock().ScheduleAfter(kPfResetNanoseconds, [this, &registers] {
      if (!pfResetStuck_) registers.Poke(kPfReset, registers.Peek(kPfReset) & ~kPfResetBit);
    });
  });
}

void T401Model::HoldToolsQueue(bool held) {
  // A base no host ring of this machine has.
  constexpr uint32_t kOtherOwnersBase = 0xFEED0000;
  constexpr uint32_t kEnabledEntries = 1u << 31 | 32;
  // Uses Write and not Poke, so the tools queue sees an ordinary host write. The length, which
  // carries the enable in bit 31 and 32 entries, comes after the base, so the queue is enabled
  // with its base in place. Releasing writes zeros.
  RegisterFile& registers = *registers_.front();
  registers.Write(kToolsAdminQueue.sendBaseLow, 4, held ? kOtherOwnersBase : 0);
  registers.Write(kToolsAdminQueue.sendBaseHigh, 4, 0);
  registers.Write(kToolsAdminQueue.sendLength, 4, held ? kEnabledEntries : 0);
}

// Does nothing on a first chip, which has no spi_; the same holds for FailSpiTransactions.
void T401Model::HoldSpiBusy(bool hold) {
  if (spi_) spi_->HoldBusy(hold);
}

void T401Model::FailSpiTransactions(uint64_t count) {
  if (spi_) spi_->FailTransactions(count);
}

// The knobs from here on are held by the units that act on them: the firmware for all but the
// cloud filters, which belong to the LAN's embedded switch.
void T401Model::StickAlternateRam(bool stuck) { firmware_->StickPartitioning(stuck); }
void T401Model::RefuseSwitchConfig(bool refuse) { firmware_->RefuseSwitchConfig(refuse); }
void T401Model::OverflowSwitchConfig(bool overflow) { firmware_->OverflowSwitchConfig(overflow); }
void T401Model::RefuseTunnels(bool refuse) { firmware_->RefuseTunnels(refuse); }
void T401Model::RefuseCloudFilters(bool refuse) {
  lan().embeddedSwitch().RefuseCloudFilters(refuse);
}
void T401Model::PostOtherNvmEventsFirst(bool first) { firmware_->PostOtherNvmEventsFirst(first); }
void T401Model::WithholdEcho(bool withhold) { firmware_->WithholdEcho(withhold); }
void T401Model::MisstampEcho(bool wrong) { firmware_->MisstampEcho(wrong); }

uint16_t T401Model::flashId() const {
  const std::array<uint8_t, 3>& id = PartOf(config_.flashBytes).identification;
  // Maker in the high byte, type in the low one; the capacity byte is left out. The 4 MB part
  // gives 0x20BA.
  return static_cast<uint16_t>(id[0] << 8 | id[1]);
}

// Gives the offset in BAR 0 where registers end and flash begins. It is worked out from the PF's
// present register value at each access, because the host can rewrite the size field on the first
// chip. The doorbell size set at reset already selects kFlashWindow.
uint64_t T401Model::FlashWindow(uint8_t function) {
  const uint32_t control = registers_.at(function)->Peek(kFlashBarControl);
  return (control & kWindowSizeField) == kWindowSizeField ||
                 (control & kDoorbellSizeField) == kDoorbellSize2
             ? kFlashWindow
             : kFlashWindowLow;
}

void T401Model::RefuseFlashWindow() {
  for (uint8_t function = 0; function < config_.functions; ++function) {
    // The failing range runs from the window to the end of the BAR, so mappings of the registers
    // below it are not touched. It is fixed at the time of the call.
    const uint64_t window = FlashWindow(function);
    machine().memory().FailMappings(card().function(function)->BarAddress(kRegisterBar) + window,
                                    kBar0Bytes - window);
  }
}

uint32_t T401Model::MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  // The model backs no other BAR: reads give all ones and writes are dropped.
  if (bar != kRegisterBar) return 0xFFFFFFFF;
  const uint64_t window = FlashWindow(function.number());
  if (offset >= window) {
    uint32_t value = 0;
    for (unsigned byte = 0; byte < width; ++byte) {
      // Assembled byte by byte, lowest first, so a read may straddle the end of the flash. Four
      // bytes read two before the end give 0xFFFF in the upper half.
      const uint64_t at = offset - window + byte;
      value |= uint32_t{at < flash_.bytes().size() ? flash_.Byte(static_cast<uint32_t>(at))
                                                   : uint8_t{0xFF}}
               << (8 * byte);
    }
    return value;
  }
  return registers_.at(function.number())->Read(offset, width);
}

void T401Model::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                          uint32_t value) {
  if (bar != kRegisterBar) return;
  const uint64_t window = FlashWindow(function.number());
  if (offset < window)
    registers_.at(function.number())->Write(offset, width, value);
  else
    WindowWritten(offset - window, width, value);
}

// Runs after the data dword is stored, so the value is read back from config space and then takes
// the same path as a write to the BAR.
void T401Model::ConfigWritten(PciFunction& function, size_t offset, unsigned width) {
  if (const std::optional<uint64_t> reg = CsrWindowRegister(function.number(), offset, width))
    MmioWrite(function, kRegisterBar, *reg, 4, function.config().Read(kCsrData, 4));
}

uint32_t T401Model::ConfigRead(uint8_t function, size_t offset, unsigned width, uint32_t stored) {
  const std::optional<uint64_t> reg = CsrWindowRegister(function, offset, width);
  // An access outside the window keeps the stored config value.
  return reg ? MmioRead(*card().function(function), kRegisterBar, *reg, 4) : stored;
}

// The register that a dword access to the window's data reaches: none
// unless the address dword has its enable bit.
std::optional<uint64_t> T401Model::CsrWindowRegister(uint8_t function, size_t offset,
                                                     unsigned width) {
  // Byte and word accesses to the data dword do not reach a register.
  if (offset != kCsrData || width != 4) return std::nullopt;
  const uint32_t address = card().function(function)->config().Read(kCsrAddress, 4);
  if ((address & kCsrEnable) == 0) return std::nullopt;
  // The enable bit goes first, then the address wraps at kRegisterWindow and is rounded down to a
  // dword: 0xB610A becomes 0xB6108 if the window reaches that far.
  return (address & ~kCsrEnable) % kRegisterWindow & ~uint64_t{3};
}

// A power-on is a cold start: every PF's registers at their reset values,
// the queues stopped, the shadow RAM loaded and the firmware afresh.
void T401Model::PowerChanged(bool powered) {
  // Power-off only drops what the flash, the firmware and the lines have in progress; the
  // registers keep their values until the next power-on.
  if (!powered) {
    flash_.PowerOff();
    firmware_->PowerOff();
    lines_.Forget();
    return;
  }
  // The registers are reset before the units, so whatever a unit puts into them during its own
  // reset remains.
  for (const auto& registers : registers_) registers->Reset();
  hmc_->Reset();
  lan_->StopQueues();
  for (const auto& engine : rdma_) engine->Reset();
  io_->Reset();
  if (spi_) spi_->Reset();
  i2c_->Reset();
  phys_->Reset();
  loopbacks_->Reset();
  for (const auto& queue : queues_) queue->Stop();
  tools_->Stop();
  vfQueues_->StopAll();
  // The reset state must be cleared here as well, or a card that lost power during a reset would
  // come back still showing it.
  resetUnderWay_ = 0;
  ready_ = true;
  // The shadow RAM is filled again before the firmware restarts, so the firmware does not start on
  // the contents from before the power-off.
  LoadShadowRam();
  firmware_->Restart();
}

constexpr std::string_view kFlashBlob = "flash";

void T401Model::WatchFlash() {
  // The saved blob follows a program even if it failed, but an erase only if it succeeded. Just
  // the range concerned is passed on.
  flash_.OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
    Record(OperationKind("flash-program"), -1, address, unerased, count, failed);
    UpdateBlob(kFlashBlob, address, flash_.bytes().subspan(address, count));
  });
  flash_.OnErase([this](uint32_t address, uint32_t bytes, uint8_t opcode, bool failed) {
    Record(OperationKind("flash-erase"), -1, address, opcode, bytes, failed);
    if (!failed) UpdateBlob(kFlashBlob, address, flash_.bytes().subspan(address, bytes));
  });
}

void T401Model::LoadState(const std::filesystem::path& folder) {
  // Without a saved blob the flash keeps the image from the constructor. A blob of another size
  // throws before the flash is changed.
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kFlashBlob)) {
    if (saved->size() != flash_.bytes().size())
      throw std::runtime_error(card().name() + "." + std::string(kFlashBlob) + ".bin holds " +
                               std::to_string(saved->size()) + " bytes; the card's flash holds " +
                               std::to_string(flash_.bytes().size()));
    flash_.Load(*saved);
  }
  // A cold start follows in either case, so that the shadow RAM and registers match the flash just
  // loaded.
  PowerChanged(true);
}

void T401Model::SaveState(const std::filesystem::path& folder) {
  SaveBlob(folder, kFlashBlob, flash_.bytes());
}

// The full image is saved first, because the hooks in WatchFlash afterwards hand over only changed
// ranges.
void T401Model::KeepState(const std::filesystem::path& folder) {
  SaveState(folder);
  KeepBlobsIn(folder);
}

Card& AddT401Card(Machine& machine, std::string name, PciAddress location,
                  const T401Config& config) {
  std::vector<FunctionDescription> functions;
  // Each call checks the configuration. With zero functions the loop does not run, and the model's
  // constructor throws instead.
  for (uint8_t function = 0; function < config.functions; ++function)
    functions.push_back(T401Function(config, location, function));
  return AddDescribedCard(machine, std::move(name), location,
                          std::make_unique<T401Model>(config), functions);
}

std::unique_ptr<DeviceModel> CreateT401Model(const CardDescription& card) {
  // The settings must hold a T401Config; any other type makes any_cast throw std::bad_any_cast.
  // The model keeps its own copy.
  return std::make_unique<T401Model>(std::any_cast<const T401Config&>(card.settings));
}

}  // namespace hwxsim
