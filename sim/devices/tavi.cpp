/*
 * Models a 1G controller card: it describes the PCI functions, builds a register file for each
 * port and passes host accesses on to the part models that own them. Settings from the machine
 * file become a TaviConfig, which is first tried on a short-lived model and later used to create
 * the real one. The constructor builds the EEPROM and the part models, then defines the registers
 * of each port, which rely on those parts. Memory, I/O and configuration accesses end in the same
 * register files, because the I/O pair and the configuration window are two further ways in. The
 * semaphores, the firmware and the flash are held once for the card.
 */
#include "hwxsim/tavi.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pciexpress.h"
#include "hwxsim/taviaccess.h"
#include "hwxsim/taviservermac.h"
#include "hwxsim/tavimemories.h"
#include "hwxsim/tavipower.h"
#include "hwxsim/tavitime.h"
#include "hwxsim/tavitraffic.h"
#include "hwxsim/tavii2c.h"
#include "hwxsim/taviserdes.h"
#include "nvmsettings.h"
#include "tavichipsetflash.h"
#include "tavifirmware.h"
#include "tavisemaphores.h"
#include "tavinvm.h"
#include "taviphy.h"
#include "tavireset.h"
#include "taviflash.h"
#include "tavigeneration.h"
#include "tavigenerationflags.h"
#include "taviipsec.h"
#include "tavitripgate.h"
#include "tavimbx.h"
#include "tavisriov.h"
#include "taviirq.h"
#include "taviregisters.h"
#include "tavipcie.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using machinefile::Hex;
using machinefile::Quoted;

using enum TaviBus;
using enum TaviNvm;
using enum TaviEecd;

// Throws for an unknown device id; ReadTaviSettings turns that exception into an error on the
// settings entry.
const TaviGeneration& GenerationOf(uint16_t device) {
  const TaviGeneration* generation = FindTaviGeneration(device);
  if (generation == nullptr)
    throw std::invalid_argument("device " + Hex(device) + " is not a 1G controller's device ID");
  return *generation;
}

// EECD's lines and the status bits.
constexpr NvmLineBits kEecdLines = {.clock = 1u << 0,
                                    .chipSelect = 1u << 1,
                                    .dataIn = 1u << 2,
                                    .dataOut = 1u << 3,
                                    .request = 1u << 6,
                                    .grant = 1u << 7};
// Data out (bit 3) and grant (bit 7) are left out, since the model drives those lines and the host
// reads them.
constexpr uint32_t kEecdWritable = 0x47;  // SK, CS, DI, REQ
constexpr uint32_t kEecdPresent = 1u << 8;
constexpr uint32_t kEecdBit9 = 1u << 9;  // 256 words, or the automatic read done
constexpr uint32_t kEecdBit10 = 1u << 10;
constexpr uint32_t kEecdSpi = 1u << 13;
constexpr unsigned kEecdSizeShift = 11;
constexpr uint32_t kEerdStart = 1u << 0;
constexpr uint32_t kEerdDone = 1u << 1;
// The word address sits in bits 15:2, so word 5 is requested as 0x14.
constexpr uint32_t kEerdAddress = 0xFFFC;

// CTRL's resets read 0: writing one starts the reset (tavireset.cpp).
constexpr uint32_t kCtrlResets = 1u << 26 | 1u << 29;
// STATUS: bits a write of 0 clears, the bit a write of 1 clears.
constexpr uint32_t kStatusClearedByZero = 1u << 9 | 1u << 10 | 1u << 31;
constexpr uint32_t kStatusWriteOneToClear = 1u << 20;
constexpr uint32_t kStatusAfterReset = 1u << 9 | 1u << 10 | 1u << 20;
constexpr uint32_t kStatusPciX = 1u << 12 | 1u << 13 | 2u << 14;  // 64-bit, PCI-X, 133 MHz
constexpr unsigned kStatusFunctionShift = 2;

constexpr uint64_t kIoFlash = 0x80000;

// Configuration space beyond the capabilities: a window onto the registers
// (dword 38 the register's offset with bit 31 enabling the window, dword 39
// its value) and, where the generation sets latency tolerance, the
// platform's two largest latencies (0xA8, 0xAA; read-only, in the encoding
// of the LTR register: the value in bits 9:0 in units of 32^(bits 12:10) ns).
enum ConfigExtra : uint32_t {
  kCsrWindow = 1u << 0,
  kLtrWords = 1u << 1,
};
// Read in two places that have to agree: ConfigFields creates the window's two dwords, and
// CsrWindowRegister decides whether an access to them reaches a register.
constexpr std::array kConfigExtras = {
    TaviGenerationFlags{"vnq7", kCsrWindow},
    TaviGenerationFlags{"vnq_wkr", kCsrWindow | kLtrWords},
    TaviGenerationFlags{"vnq_wks", kCsrWindow | kLtrWords},
    TaviGenerationFlags{"T123", kCsrWindow},
    TaviGenerationFlags{"t124", kCsrWindow},
    TaviGenerationFlags{"t125", kCsrWindow},
    TaviGenerationFlags{"t126", kCsrWindow},
    TaviGenerationFlags{"t127", kCsrWindow},
};
constexpr size_t kCsrAddress = 0x98;
constexpr size_t kCsrData = 0x9C;
constexpr uint32_t kCsrEnable = 1u << 31;
constexpr std::array<size_t, 2> kLtrMaximums = {0xA8, 0xAA};
// Bits 12:10 hold 4, which makes the unit 32^4 = 2^20 ns, and bits 9:0 hold 3.
constexpr uint16_t kLtrMaximum = 0x1003;  // 3 x 2^20 ns, about 3 ms

std::vector<ConfigFieldDescription> ConfigFields(const TaviGeneration& generation) {
  const uint32_t extras = FlagsOf(kConfigExtras, generation);
  std::vector<ConfigFieldDescription> fields;
  if ((extras & kCsrWindow) != 0) {
    // Both dwords are plain storage in configuration space; ConfigWritten and ConfigRead give them
    // their effect.
    fields.push_back({.offset = kCsrAddress, .writable = 0xFFFFFFFF});
    fields.push_back({.offset = kCsrData, .writable = 0xFFFFFFFF});
  }
  if ((extras & kLtrWords) != 0)
    for (const size_t offset : kLtrMaximums)
      fields.push_back({.offset = offset, .width = 2, .value = kLtrMaximum});
  return fields;
}

// A function's BARs: the registers (and, from T123 on, a flash window after
// them), the flash, 32 I/O ports and the MSI-X table.
constexpr uint64_t kRegisterWindow = 128 * 1024;
constexpr uint64_t kIoFunctionSpace = 0x20;
constexpr int kRegisterBar = 0;
constexpr int kFlashBar = 1;
constexpr int kIoBar = 2;
constexpr int kMsixBar = 3;
constexpr uint64_t kMsixTableSize = 16 * 1024;
// The pending bits start halfway into the 16 KB BAR, with the table itself at offset 0.
constexpr uint64_t kMsixPendingBits = 0x2000;

// Capabilities and their fields.
constexpr uint8_t kPmCapabilityId = 0x01;
constexpr uint8_t kPciXCapabilityId = 0x07;
constexpr size_t kPmCapability = 0x40;
constexpr size_t kMsiCapability = 0x50;
constexpr size_t kMsixCapability = 0x70;
constexpr size_t kPciXCapability = 0xE4;
// Overlaps the place of the PCI-X capability, which works because a generation has one bus and
// Capabilities adds at most one of the two.
constexpr size_t kPciExpressCapability = 0xE0;

// A capability's body (after its id and next pointer) with little-endian
// fields at offsets from the capability's start.
struct Fields {
  // The first two bytes, id and next pointer, are not stored, while offsets still count from the
  // capability's start. Set(2, 2, 0xC822) therefore puts 0x22 in bytes[0] and 0xC8 in bytes[1].
  explicit Fields(size_t capabilityBytes) : bytes(capabilityBytes - 2, 0) {}
  // Returns itself so that calls can be chained. A field that runs past the end makes at() throw
  // instead of writing outside the body.
  Fields& Set(size_t offset, unsigned width, uint32_t value) {
    for (unsigned byte = 0; byte < width; ++byte)
      bytes.at(offset - 2 + byte) = static_cast<uint8_t>(value >> (8 * byte));
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// Each entry gives the id, the body, the place in configuration space and a second body of the
// same layout whose set bits are those the host may change.
std::vector<CapabilityDescription> Capabilities(const TaviGeneration& generation) {
  using MI = MessageInterrupts;
  // PM: version 2, D3cold PME; PMCSR's power state and PME enable written,
  // PME status cleared by the host.
  std::vector<CapabilityDescription> capabilities = {
      {kPmCapabilityId, Fields(8).Set(2, 2, 0xC822).bytes, kPmCapability,
       Fields(8).Set(4, 2, 0x0103).bytes},
      // MSI: one message, 64-bit addresses, per-vector masking.
      {MI::kMsiCapabilityId, Fields(24).Set(MI::kMsiControl, 2, 0x0180).bytes, kMsiCapability,
       Fields(24)
           .Set(MI::kMsiControl, 2, MI::kMsiEnable | 0x0070)
           .Set(MI::kMsiAddressLow, 4, 0xFFFFFFFC)
           .Set(MI::kMsiAddressHigh, 4, 0xFFFFFFFF)
           .Set(MI::kMsiData, 2, 0xFFFF)
           .Set(MI::kMsiMask, 4, 0x1)
           .bytes}};
  // The table size field holds the number of vectors less one, so 10 vectors are stored as 9. The
  // next two dwords combine an offset with the BAR number in the low bits: 0x3 for the table and
  // 0x2003 for the pending bits.
  if (generation.msixVectors != 0)
    capabilities.push_back(
        {MI::kMsixCapabilityId,
         Fields(12)
             .Set(2, 2, generation.msixVectors - 1u)
             .Set(4, 4, kMsixBar)
             .Set(8, 4, kMsixPendingBits | kMsixBar)
             .bytes,
         kMsixCapability,
         Fields(12).Set(MI::kMsixControl, 2, MI::kMsixEnable | MI::kMsixFunctionMask).bytes});
  if (generation.bus == kPciX)
    // Command (0xE6): the read byte count written; status: 64-bit, 133 MHz,
    // 2 KB reads designed (bits 6:5 of the high word at 0xEA).
    capabilities.push_back({kPciXCapabilityId, Fields(8).Set(4, 4, 0x00430000).bytes,
                            kPciXCapability, Fields(8).Set(2, 2, 0x000C).bytes});
  // The one field the host may write is the 16-bit device control word at offset 8.
  if (generation.bus == kPciExpress)
    capabilities.push_back({pciexpress::kCapabilityId,
                            PciExpressCapability{.linkCapabilities = 0x0011,
                                                 .linkStatus = 0x0011}
                                .Body(),
                            kPciExpressCapability, Fields(10).Set(8, 2, 0xFFFF).bytes});
  return capabilities;
}

}  // namespace

// Serves both ReadTaviSettings and AddTaviCard, so a card read from a file and one added in code
// get the same functions.
FunctionDescription TaviFunction(const TaviConfig& config, PciAddress location,
                                 uint8_t function) {
  const TaviGeneration& generation = GenerationOf(config.device);
  // A BAR's size has to be a power of two, hence the rounding: 128 KB of registers with a 64 KB
  // flash window give 192 KB, which becomes 256 KB.
  FunctionFields fields{
      .location = location,
      .function = function,
      .vendor = HWX_MAKER_VENDOR_ID,
      .device = config.device,
      .subsystemVendor = config.subsystemVendor,
      .subsystemDevice = config.subsystemDevice,
      .revision = config.revision,
      .configSize = generation.bus == kPciExpress ? size_t{4096} : size_t{256},
      .bars = {{kRegisterBar, BarKind::Memory32,
                std::bit_ceil(kRegisterWindow + TaviFlash::RegisterBarWindow(config))},
               {kIoBar, BarKind::Io, kIoFunctionSpace}},
      .messageInterrupts = MessageInterruptsLayout{.msiCapability = kMsiCapability}};
  if (generation.flashWindow != 0)
    fields.bars.push_back({kFlashBar, BarKind::Memory32, generation.flashWindow});
  // The numbers given here must match those in the MSI-X capability, since the host finds the
  // table through the capability while the model uses this layout. Sharing the constants keeps
  // them equal.
  if (generation.msixVectors != 0) {
    fields.bars.push_back({kMsixBar, BarKind::Memory32, kMsixTableSize});
    fields.messageInterrupts->msixCapability = kMsixCapability;
    fields.messageInterrupts->msixVectors = generation.msixVectors;
    fields.messageInterrupts->msixBar = kMsixBar;
    fields.messageInterrupts->msixPendingBits = kMsixPendingBits;
  }
  FunctionDescription description = DescribeFunction(fields);
  description.capabilities = Capabilities(generation);
  description.configFields = ConfigFields(generation);
  // Runs last because it works on the description as filled in so far.
  TaviSriov::Describe(generation, description);
  return description;
}

TaviModel::TaviModel(const TaviConfig& config)
    : generation_(GenerationOf(config.device)),
      lines_(kEecdLines),
      semaphores_(std::make_unique<TaviSemaphores>(generation_)),
      firmware_(std::make_unique<TaviFirmware>(*this, config.firmware, config.device)) {
  // The EEPROM comes first: its words are copied below, and the reset value of EECD depends on
  // which part is present.
  MakeEeprom(config);
  WatchEeprom();
  std::vector<uint16_t> nvm;
  // Copies the start of the SPI part, up to the size of the flash's shadow. With a Microwire part
  // spi_ is null and the image stays empty.
  for (uint32_t word = 0; spi_ && word < std::min<uint32_t>(spi_->config().words,
                                                            TaviFlash::kShadowWords);
       ++word)
    nvm.push_back(spi_->Word(word));
  flash_ = std::make_unique<TaviFlash>(
      *this, generation_, config, nvm,
      [this](std::string_view blob, uint64_t offset, std::span<const uint8_t> bytes) {
        // Lets the flash report changed bytes of a blob back to the model without knowing how the
        // model keeps them.
        UpdateBlob(blob, offset, bytes);
      });
  chipsetFlash_ = MakeTaviChipsetFlash(*this, generation_, config);
  const uint8_t ports = TaviPortsOf(config, generation_);
  // Both are indexed by port in DefineRegisters and in the I/O accesses, so they need their full
  // size before the registers are defined.
  counters_.resize(ports);
  ioAddress_.resize(ports);
  i2c_ = std::make_unique<TaviI2c>(*this, generation_, config, ports);
  resets_ = std::make_unique<TaviResets>(*this);
  // The semaphores are shared by the ports, so the port's number is ignored and a reset of any
  // port has the same effect on them.
  OnReset([this](uint8_t) { semaphores_->PortReset(); });
  serdes_ = std::make_unique<TaviSerdes>(*this, generation_, config, ports);
  phys_ = std::make_unique<TaviPhys>(*this, config, ports);
  access_ = std::make_unique<TaviAccess>(*this);
  mailboxes_ = std::make_unique<TaviMailboxes>(*this, generation_, ports);
  ipsec_ = std::make_unique<TaviIpSec>(*this, ports);
  tripgate_ = std::make_unique<TaviTripgate>(*this, ports);
  sriov_ = std::make_unique<TaviSriov>(*this, generation_, ports);
  serverMac_ = std::make_unique<TaviServerMac>(*this);
  interrupts_ = std::make_unique<TaviInterrupts>(*this, generation_, ports);
  traffic_ = std::make_unique<TaviTraffic>(*this, ports);
  time_ = std::make_unique<TaviTime>(*this, ports);
  memories_ = std::make_unique<TaviMemories>(*this, ports);
  power_ = std::make_unique<TaviPower>(*this, config, ports);
  // Has to stay last, because DefineRegisters calls into the parts created above. Going up from 0
  // makes the position in registers_ equal the port's number.
  for (uint8_t port = 0; port < ports; ++port) DefineRegisters(port);
}

// Defined here because destroying the unique_ptr members needs the complete types of the parts,
// which the headers above provide.
TaviModel::~TaviModel() = default;

TaviEepromKind TaviModel::eepromKind() const {
  // A model without an EEPROM also answers kSpi.
  return microwire_ ? TaviEepromKind::kMicrowire : TaviEepromKind::kSpi;
}

// EECD's fields that tell the part.
uint32_t TaviModel::EecdReset() const {
  // Without a part the present bit and the size fields all read 0.
  if (!spi_ && !microwire_) return 0;
  // "Large" means 256 words on a Microwire part, but 16 address bits on an SPI part.
  const bool large = microwire_ ? microwire_->config().words == 256
                                : spi_->config().addressBits == 16;
  switch (generation_.eecd) {
    case kMicrowireSize:
      return kEecdPresent | (large ? kEecdBit9 : 0);
    case kKindBit:
      return kEecdPresent | (spi_ ? kEecdSpi : 0) | (large ? kEecdBit10 : 0);
    case kSizeField:
      // The size field holds log2 of the word count less 6: 4096 words give 12 - 6 = 6, or 0x3000
      // once shifted. The count has to be a power of two, and this case expects an SPI part.
      return kEecdPresent | kEecdBit9 | (large ? kEecdBit10 : 0) |
             static_cast<uint32_t>(std::countr_zero(spi_->config().words) - 6)
                 << kEecdSizeShift |
             EecdWidthReset();
    default:
      return kEecdPresent;
  }
}

void TaviModel::DefineRegisters(uint8_t port) {
  auto file = std::make_unique<RegisterFile>();
  // The handlers below keep this reference. It stays valid as registers_ grows, because the vector
  // moves the pointers and not the register files themselves.
  RegisterFile& registers = *file;
  registers_.push_back(std::move(file));
  registers.KeepUndefined(true);
  // The reset bits are kept out of the stored value, so the driver reads them back as 0 right
  // after setting them.
  registers.Define(
      {.offset = kCtrl, .reset = TaviResetValue(generation_, kCtrl), .writable = ~kCtrlResets});
  // The port's number goes into bits 3:2, so port 1 reads 0x4 there and a driver can tell which
  // function it is running on.
  const uint32_t status = kStatusAfterReset | uint32_t{port} << kStatusFunctionShift |
                          (generation_.bus == kPciX ? kStatusPciX : 0);
  registers.Define({.offset = kStatus,
                    .reset = status,
                    .writable = 0,
                    .writeOneToClear = kStatusWriteOneToClear});
  registers.OnWrite(kStatus, [&registers](uint64_t offset, uint32_t, uint32_t written) {
    // The bits written as 0 are picked out by ~written. Writing 0x400 clears bits 9 and 31 and
    // keeps bit 10.
    registers.Poke(offset, registers.Peek(offset) & ~(kStatusClearedByZero & ~written));
  });
  registers.Define(
      {.offset = kEecd,
       .reset = EecdReset() | TaviResetValue(generation_, kEecd),
       .writable = kEecdWritable | EecdWidthBits()});
  // T103-T105 have no request and grant: the port holds the lines while it
  // selects the part.
  const bool always_held = generation_.eecd == kFixed;
  // The request is added to what the lines see, not to the register, and lasts as long as chip
  // select is stored as set.
  const auto held = [always_held](uint32_t stored) {
    return always_held && (stored & kEecdLines.chipSelect) != 0 ? kEecdLines.request : 0;
  };
  // Removes the request and grant that the model makes up for these generations, so the driver
  // does not see them.
  const uint32_t hidden = always_held ? kEecdLines.request | kEecdLines.grant : 0;
  // A read works out the register anew from the state of the lines at this moment, because data
  // out and grant can change without a write from the host.
  registers.OnRead(kEecd, [this, port, held, hidden, &registers](uint64_t offset) {
    const uint32_t stored = registers.Peek(offset);
    const uint32_t seen = EecdToLines(stored, kEecdLines.request);
    // A request that the driver has set but that was not passed on to the lines. It is put back
    // into the value, so the driver sees its own request bit without the grant.
    const uint32_t unheard = stored & ~seen & kEecdLines.request;
    const uint32_t eecd = (lines_.Read(port, seen | held(seen), machine().clock()) & ~hidden) |
                          unheard | EecdErrorShown();
    // The present bit is settled last, so hiding the EEPROM wins over whatever the lines and the
    // reset value say.
    registers.Poke(offset, eepromHidden_ ? eecd & ~kEecdPresent
                                         : eecd | (EecdReset() & kEecdPresent));
  });
  registers.OnWrite(
      kEecd, [this, port, held, &registers](uint64_t offset, uint32_t, uint32_t written) {
        // Runs before the lines are driven, so that its effect is in place when EecdToLines
        // decides what they see.
        EecdWritten(written);
        const uint32_t stored = EecdToLines(registers.Peek(offset), kEecdLines.request);
        lines_.Write(port, stored | held(stored), machine().clock());
      });
  if (generation_.eerd) {
    registers.Define({.offset = kEerd, .reset = TaviResetValue(generation_, kEerd)});
    // A read while the SPI part is in a write cycle finishes once the cycle
    // has ended, with the word as programmed.
    const auto answer = [this, &registers](uint64_t offset) {
      // Called on writes and again on reads, so a driver that polls the register gets its answer
      // as soon as the part is free.
      const uint32_t request = registers.Peek(offset);
      const uint32_t word = (request & kEerdAddress) >> 2;
      // Acts on a request with start set and done clear. A finished request is not answered twice,
      // and a word chosen to fail keeps its driver polling without a done bit.
      if ((request & (kEerdStart | kEerdDone)) != kEerdStart || failingRead_ == word ||
          (spi_ && spi_->busy()))
        return;
      // The word goes into bits 31:16, the address is kept and start gives way to done. Asking for
      // word 5 with 0x15 when it holds 0x1234 leaves 0x12340016.
      registers.Poke(offset, uint32_t{EerdWord(word, registers.Peek(kEecd))} << 16 |
                                 (request & kEerdAddress) | kEerdDone);
    };
    registers.OnWrite(kEerd, [answer](uint64_t offset, uint32_t, uint32_t) { answer(offset); });
    registers.OnRead(kEerd, answer);
  }
  registers.Define({.offset = kCtrlExt, .reset = serdes_->CtrlExtReset(port)});
  interrupts_->Define(port, registers);
  DefineTaviStatistics(counters_[port], registers);
  semaphores_->Define(registers);
  i2c_->Define(port, registers);
  resets_->Define(port, registers);
  firmware_->Define(port, registers);
  flash_->Define(port, registers);
  // These registers write to the SPI part directly, so they are not defined where the flash
  // shadows the NVM. The test needs flash_ to exist already.
  if (spi_ && !flash_->shadowsNvm() && TaviWritesEepromByEewr(generation_.name))
    DefineTaviEepromWrites(registers, *spi_, *this);
  serdes_->Define(port, registers);
  if (chipsetFlash_) chipsetFlash_->Define(registers);
  phys_->Define(port, registers);
  access_->Define(port, registers);
  mailboxes_->Define(port, registers);
  serverMac_->Define(port, registers);
  traffic_->Define(port, registers);
  time_->Define(port, registers);
  memories_->Define(port, registers);
  power_->Define(port, registers);
  ipsec_->Define(port, registers);
  tripgate_->Define(port, registers);
  sriov_->Define(port, registers);
  DefineTaviPlainRegisters(*this, registers);
}

void TaviModel::HoldSwsm(uint32_t bits, bool hold) {
  // One call serves both directions: an endless hold takes the bits, and a hold of 0 lets go of
  // them.
  semaphores_->Hold(TaviSemaphores::Which::kSwsm, bits, hold ? SemaphoreRegister::kForever : 0,
                    machine().clock());
}

void TaviModel::HoldAutoRead(bool hold) { resets_->HoldAutoRead(hold); }

void TaviModel::HoldMasterRequests(bool hold) { resets_->HoldMasterRequests(hold); }

// Null when the card has no chipset flash. The part stays owned by the model.
SpiFlash* TaviModel::chipsetFlashPart() {
  return chipsetFlash_ ? &chipsetFlash_->part() : nullptr;
}

uint32_t TaviModel::MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  const uint8_t port = function.address().function;
  // Asked before the BARs are told apart, because the chipset flash may claim offsets in ranges
  // that the tests below would send elsewhere.
  if (chipsetFlash_ && chipsetFlash_->Owns(bar, offset)) return chipsetFlash_->Read(offset, width);
  // Must come before the plain register case, which would otherwise take these offsets too. The
  // flash window counts from its own start, so the register part is subtracted.
  if (bar == kRegisterBar && offset >= kRegisterWindow)
    return flash_->WindowRead(offset - kRegisterWindow, width);
  if (bar == kRegisterBar) return registers_.at(port)->Read(offset, width);
  if (bar == kIoBar) return IoRead(port, offset, width);
  if (bar == kFirstVfBar) return sriov_->VfRead(port, offset, width);
  return flash_->WindowRead(offset, width);
}

void TaviModel::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                          uint32_t value) {
  const uint8_t port = function.address().function;
  // The same order as in MmioRead: the chipset flash has first claim, and an access it owns goes
  // no further.
  if (chipsetFlash_ && chipsetFlash_->Owns(bar, offset)) {
    chipsetFlash_->Write(offset, width, value);
    return;
  }
  if (bar == kRegisterBar && offset >= kRegisterWindow)
    flash_->WindowWrite(offset - kRegisterWindow, width, value);
  else if (bar == kRegisterBar)
    registers_.at(port)->Write(offset, width, value);
  if (bar == kIoBar) IoWrite(port, offset, width, value);
  // Unlike the read path, which ends in the flash window by default, a write has to name the flash
  // BAR; writes to other BARs not listed here have no effect.
  if (bar == kFlashBar) flash_->WindowWrite(offset, width, value);
  if (bar == kFirstVfBar) sriov_->VfWrite(port, offset, width, value);
}

// A power-on frees the shared semaphores and starts the firmware afresh.
void TaviModel::PowerChanged(bool powered) {
  flash_->PowerChanged(powered);
  if (chipsetFlash_) chipsetFlash_->PowerChanged(powered);
  resets_->PowerChanged(powered);
  // The flashes and the reset logic hear of both edges; what follows applies to switching on
  // alone.
  if (!powered) return;
  semaphores_->PowerOn();
  firmware_->PowerOn();
}

void TaviModel::ConfigWritten(PciFunction& function, size_t offset, unsigned width) {
  phys_->ConfigWritten(function, offset, width);
  sriov_->ConfigWritten(function, offset);
  // The value is read back from configuration space, where the write has already been stored, and
  // goes the same way as a write through the register BAR, with the same side effects.
  if (const std::optional<uint64_t> reg = CsrWindowRegister(function.number(), offset, width))
    MmioWrite(function, kRegisterBar, *reg, 4, function.config().Read(kCsrData, 4));
}

uint32_t TaviModel::ConfigRead(uint8_t function, size_t offset, unsigned width, uint32_t stored) {
  const std::optional<uint64_t> reg = CsrWindowRegister(function, offset, width);
  // With the window closed the stored dword is returned. With it open the read goes through the
  // register's own handlers, so it can change state just as a BAR read does.
  return reg ? MmioRead(*card().function(function), kRegisterBar, *reg, 4) : stored;
}

void TaviModel::MessageSent(PciFunction& function, MessageMode mode, unsigned vector) {
  interrupts_->Sent(function.number(), mode, vector);
}

// The register that a dword access to the window's data at offset reaches:
// none unless the generation has the window and its enable bit is set.
std::optional<uint64_t> TaviModel::CsrWindowRegister(uint8_t function, size_t offset,
                                                     unsigned width) {
  // Narrower accesses do not go through, since a register is moved as a whole dword.
  if (offset != kCsrData || width != 4 ||
      (FlagsOf(kConfigExtras, generation_) & kCsrWindow) == 0)
    return std::nullopt;
  const uint32_t address = card().function(function)->config().Read(kCsrAddress, 4);
  if ((address & kCsrEnable) == 0) return std::nullopt;
  // Drops the enable bit, wraps at 128 KB and aligns to a dword: 0x80020007 becomes 0x20007, then
  // 0x7, then 0x4. The wrap keeps the window from reaching the flash part of the register BAR.
  return (address & ~kCsrEnable) % kRegisterWindow & ~uint64_t{3};
}

// IOADDR picks the register (or, from 0x80000 on, the flash byte) that
// IODATA reaches; the flash's bytes at any of IODATA's four.
uint32_t TaviModel::IoRead(uint8_t port, uint64_t offset, unsigned width) {
  if (offset == kIoAddress) return ioAddress_[port];
  // What a read of an unused port returns: 0xFF for one byte, 0xFFFF for two. Four bytes are
  // handled apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t all = width == 4 ? 0xFFFFFFFF : (1u << (8 * width)) - 1;
  if (offset >= kIoData && offset < kIoData + 4 && ioAddress_[port] >= kIoFlash)
    return flash_->WindowRead(ioAddress_[port] - kIoFlash, width);
  if (offset != kIoData) return all;
  // Register addresses are rounded down to a dword, so 0x5B56 reaches 0x5B54; flash addresses
  // above keep their low bits because they select a byte.
  return registers_[port]->Read(ioAddress_[port] & ~3u, width);
}

void TaviModel::IoWrite(uint8_t port, uint64_t offset, unsigned width, uint32_t value) {
  // A narrower write to the address port is ignored, which keeps the selected address from being
  // half updated.
  if (offset == kIoAddress && width == 4) ioAddress_[port] = value;
  if (offset >= kIoData && offset < kIoData + 4 && ioAddress_[port] >= kIoFlash)
    flash_->WindowWrite(ioAddress_[port] - kIoFlash, width, value);
  else if (offset == kIoData)
    registers_[port]->Write(ioAddress_[port] & ~3u, width, value);
}

Card& AddTaviCard(Machine& machine, std::string name, PciAddress location,
                  const TaviConfig& config) {
  // The model is made first because it knows the number of ports, and that has to be read before
  // the model is moved into the machine.
  auto model = std::make_unique<TaviModel>(config);
  std::vector<FunctionDescription> functions;
  std::vector<PciFunctionSpec> specs;
  for (uint8_t function = 0; function < model->ports(); ++function) {
    functions.push_back(TaviFunction(config, location, function));
    specs.push_back(functions.back().spec);
  }
  Card& card = machine.AddCard(std::move(name), location, std::move(model), specs);
  // Capabilities need the card's functions, which exist once AddCard has returned; that is why the
  // descriptions are kept beyond the first loop.
  for (const FunctionDescription& function : functions)
    AddCapabilities(*card.function(function.spec.function), function);
  return card;
}

namespace {

// "eeprom": {"kind": "microwire" or "spi", "words", "address_bits",
// "page_words"}.
void ReadEeprom(const Entry& entry, TaviConfig& config) {
  // A key that is absent leaves the config's own default in place.
  entry.ExpectObject({"kind", "words", "address_bits", "page_words"});
  TaviEeprom& eeprom = config.eeprom;
  if (const std::optional<Entry> kind = entry.Find("kind")) {
    if (kind->Text() == "microwire")
      eeprom.kind = TaviEepromKind::kMicrowire;
    else if (kind->Text() == "spi")
      eeprom.kind = TaviEepromKind::kSpi;
    else
      kind->Fail(Quoted(kind->Text()) + " is not an EEPROM kind (\"microwire\" or \"spi\")");
  }
  if (const std::optional<Entry> words = entry.Find("words"))
    eeprom.words = static_cast<uint32_t>(words->Number(32768));
  if (const std::optional<Entry> bits = entry.Find("address_bits"))
    eeprom.addressBits = static_cast<unsigned>(bits->Number(16));
  if (const std::optional<Entry> page = entry.Find("page_words"))
    eeprom.pageWords = static_cast<uint32_t>(page->Number(32768));
}

void ReadMacs(const Entry& entry, TaviConfig& config) {
  for (const Entry& item : entry.Items()) config.macs.push_back(machinefile::ReadMac(item));
}

using TaviSetting = machinefile::SettingReader<TaviConfig>;
// Maps each key to the reader that fills its field. The flash entry chooses its reader by
// config.device, so the device has to be known by the time it runs.
constexpr std::array kTaviSettings = {
    TaviSetting{"device", &machinefile::NumberSetting<&TaviConfig::device>},
    TaviSetting{"subsystem_vendor", &machinefile::NumberSetting<&TaviConfig::subsystemVendor>},
    TaviSetting{"subsystem_device", &machinefile::NumberSetting<&TaviConfig::subsystemDevice>},
    TaviSetting{"revision", &machinefile::NumberSetting<&TaviConfig::revision>},
    TaviSetting{"ports", &machinefile::NumberSetting<&TaviConfig::ports>},
    TaviSetting{"eeprom", &ReadEeprom},
    TaviSetting{"nvm",
                [](const Entry& value, TaviConfig& config) { config.nvm = machinefile::ReadNvm(value); }},
    TaviSetting{"macs", &ReadMacs},
    TaviSetting{"sfp", &ReadTaviSfp},
    TaviSetting{"firmware", &ReadTaviFirmwareSetting},
    TaviSetting{"flash",
                [](const Entry& value, TaviConfig& config) {
                  (HasTaviChipsetFlash(config.device) ? ReadTaviChipsetFlash : ReadTaviFlash)(
                      value, config);
                }},
    TaviSetting{"otp", &ReadTaviOtp},
    TaviSetting{"media", &ReadTaviMedia},
    TaviSetting{"phy", &ReadTaviPhy},
    TaviSetting{"partner", &ReadTaviPartner},
    TaviSetting{"cable", &ReadTaviCable},
    TaviSetting{"temperature", &machinefile::NumberSetting<&TaviConfig::temperature>},
    TaviSetting{"ult", &machinefile::NumberSetting<&TaviConfig::ult>},
};

}  // namespace

void ReadTaviSettings(const Entry& settings, CardDescription& card) {
  TaviConfig config;
  machinefile::ReadSettings(settings, kTaviSettings, config);
  uint8_t ports = 0;
  try {
    // Builds a whole model just to check the config and count its ports, then discards it. Parts
    // that reject a setting with invalid_argument are thus reported against the entry in the file
    // instead of later, when the card is created.
    ports = TaviModel(config).ports();
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  for (uint8_t function = 0; function < ports; ++function)
    card.functions.push_back(TaviFunction(config, card.location, function));
  // Moved last, as the loop above still reads the config. CreateTaviModel takes it out again.
  card.settings = std::move(config);
}

// Each area's faults, tried in turn: the first that knows the name reads it.
constexpr std::array kTaviFaults = {&ReadTaviSemaphoreFault, &ReadTaviI2cFault,
                                    &TaviResets::ReadFault, &ReadTaviFirmwareFault,
                                    &ReadTaviNvmFault, &ReadTaviChipsetFlashFault,
                                    &ReadTaviFlashFault, &ReadTaviPhyFault,
                                    &ReadTaviAccessFault, &ReadTaviMailboxFault,
                                    &ReadTaviServerMacFault, &ReadTaviInterruptFault,
                                    &ReadTaviTrafficFault, &ReadTaviTimeFault,
                                    &ReadTaviPowerFault, &ReadTaviIpSecFault,
                                    &ReadTaviMemoryFault};

FaultAction ReadTaviFault(const Entry& fault, std::string_view name, const CardDescription& card) {
  // An empty action means that the reader does not know the name. If none of them does, the caller
  // gets an empty action and can tell that the fault is unknown.
  for (const auto read : kTaviFaults)
    if (FaultAction action = read(fault, name, card)) return action;
  return {};
}

std::unique_ptr<DeviceModel> CreateTaviModel(const CardDescription& card) {
  // Relies on the settings holding a TaviConfig, as ReadTaviSettings leaves them; any_cast throws
  // for any other type.
  return std::make_unique<TaviModel>(std::any_cast<const TaviConfig&>(card.settings));
}

}  // namespace hwxsim
