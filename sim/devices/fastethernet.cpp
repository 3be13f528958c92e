/*
 * Models a 10/100 Ethernet controller's control registers, EEPROM, flash and PHY, and builds such
 * a card from a machine file. Driver accesses arrive in MmioRead and MmioWrite and go to the flash
 * window or the register file, whose hooks drive the EEPROM lines and run PHY transfers. Changes
 * to the EEPROM and flash are logged and carried into the state folder. On the set-up side,
 * ReadFastEthernetSettings fills and checks a configuration, from which CreateFastEthernetModel
 * later makes the model. ReadFastEthernetFault turns a named fault into an action on the finished
 * card.
 */
#include "hwxsim/fastethernet.h"

#include <algorithm>
#include <any>
#include <array>
#include <bit>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "../machinefileentry.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "nvmsettings.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using machinefile::Quoted;

// The windows: the registers, 32 I/O ports, the flash and the expansion
// ROM's 2 KB.
constexpr uint64_t kRegisterBarBytes = 0x1000;
constexpr uint64_t kIoBytes = 0x20;
constexpr uint64_t kRomBytes = 0x800;

// Bits of the window's dwords.
constexpr uint32_t kFlashEnableField = 0x3;
constexpr uint32_t kFlashWriteEnable = 0x1;
constexpr uint32_t kFlashWriteDisable = 0x2;
constexpr unsigned kEepromShift = 16;  // byte 0x0E in the dword at 0x0C
// The EEPROM lines are the low four bits of their byte, moved up to their place in the dword: data
// out, 0x8 in the byte, is 0x00080000 here.
constexpr uint32_t kEepromClock = 0x1 << kEepromShift;
constexpr uint32_t kEepromSelect = 0x2 << kEepromShift;
constexpr uint32_t kEepromDataIn = 0x4 << kEepromShift;
constexpr uint32_t kEepromDataOut = 0x8 << kEepromShift;
// The MDI dword holds data in bits 0-15, the register in bits 16-20, the PHY address in bits 21-25
// and the command above them. Reading register 1 of PHY 1 is 0x08210000.
constexpr uint32_t kMdiData = 0xFFFF;
constexpr unsigned kMdiRegisterShift = 16;
constexpr unsigned kMdiAddressShift = 21;
constexpr uint32_t kMdiWrite = 0x04000000;
constexpr uint32_t kMdiRead = 0x08000000;
constexpr uint32_t kMdiReady = 0x10000000;
constexpr unsigned kStatusShift = 8;  // byte 0x1D in the dword at 0x1C
// The cipher field takes bits 4 and 5, between the present bit and the idle bit, which is why the
// constructor accepts no more than 3.
constexpr uint32_t kIpsecPresent = 0x08;
constexpr unsigned kIpsecCipherShift = 4;
constexpr uint32_t kIpsecIdle = 0x40;

constexpr uint16_t kVariantRegister = 27;
constexpr uint16_t kPhyTdr = 29;
constexpr uint16_t kVariantBit = 0x8000;
constexpr uint32_t kLinkChanged = 0x80000000;

// The PHY's control and status registers, and what it holds after a reset:
// auto-negotiation on, advertising every 10/100 mode.
constexpr uint16_t kPhyControl = 0;
constexpr uint16_t kPhyStatus = 1;
constexpr uint16_t kPhyAdvertisement = 4;
constexpr uint16_t kControlAtReset = 0x3000;
constexpr uint16_t kAdvertisementAtReset = 0x01E1;
// What outlives a reset of the PHY: the advertisement and the fiber set-up.
constexpr uint16_t kPhyFiberSetup = 19;
// MdiWritten saves these before a write to the PHY's control register and puts them back
// afterwards.
constexpr std::array<uint16_t, 2> kPhyKept = {kPhyAdvertisement, kPhyFiberSetup};

// The flash parts by size: maker << 8 | device, as identification answers.
struct FlashPart {
  uint32_t bytes;
  uint16_t id;
};
constexpr std::array kFlashParts = {FlashPart{0x10000, 0xBFD4}, FlashPart{0x20000, 0xBFD5},
                                    FlashPart{0x40000, 0xBFD6}};

constexpr std::string_view kEepromBlob = "eeprom";
constexpr std::string_view kFlashBlob = "flash";

// Two devices a bus for memory, one for I/O: distinct for every bus.
// A message of its parts, joined by appending (an optimised build warns
// falsely about strings built with operator+).
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// A blob of the state folder must be the size of the part it fills.
void CheckKept(const std::string& card, std::string_view blob, std::string_view part, size_t saved,
               size_t expected) {
  // The size must match exactly. LoadState calls this before it loads a blob, so a file of the
  // wrong size does not reach the part.
  if (saved != expected)
    throw std::runtime_error(Joined({card, ".", blob, ".bin holds ", std::to_string(saved),
                                     " bytes; the card's ", part, " holds ",
                                     std::to_string(expected)}));
}

// Finds the part by its exact size and also checks that the image fits. The reference points into
// the constant table, so it stays valid.
const FlashPart& FlashPartOf(const FastEthernetFlash& flash) {
  const auto part = std::find_if(kFlashParts.begin(), kFlashParts.end(),
                                 [&](const FlashPart& row) { return row.bytes == flash.bytes; });
  if (part == kFlashParts.end())
    throw std::invalid_argument("a 10/100 controller's flash holds 64, 128 or 256 KB");
  if (flash.image.size() > flash.bytes)
    throw std::invalid_argument(Joined({"a flash image of ", std::to_string(flash.image.size()),
                                        " bytes for a part of ", std::to_string(flash.bytes)}));
  return *part;
}

// Runs while eeprom_ is being initialised, so the image is known to fit before the constructor's
// body copies it.
MicrowireEepromConfig EepromConfig(const FastEthernetConfig& config) {
  if (config.eepromWords != 64 && config.eepromWords != 256)
    throw std::invalid_argument(Joined({"a 10/100 controller's EEPROM holds 64 or 256 words, not ",
                                        std::to_string(config.eepromWords)}));
  if (config.eepromImage.size() > config.eepromWords)
    throw std::invalid_argument(Joined({"an EEPROM image of ",
                                        std::to_string(config.eepromImage.size()),
                                        " words for an EEPROM of ",
                                        std::to_string(config.eepromWords)}));
  return {.words = config.eepromWords};
}

MdioPhyConfig PhyConfig(const FastEthernetConfig& config) {
  MdioPhyConfig phy;
  // A configured address wins; otherwise a fiber card's PHY sits at 0 and the others at 1.
  phy.address = config.phyAddress.value_or(IsFastEthernetFiber(config) ? 0 : 1);
  phy.identifier = config.phyId;
  phy.registers = {{MdioDevice::kClause22, kPhyControl, kControlAtReset},
                   {MdioDevice::kClause22, kPhyAdvertisement, kAdvertisementAtReset}};
  phy.logWrites = true;
  if (config.phyVariant)
    phy.registers.push_back({MdioDevice::kClause22, kVariantRegister, kVariantBit});
  return phy;
}


}  // namespace

// Must work without a card, because ReadFastEthernetSettings builds a model just to check the
// settings. Anything that needs machine(), such as the flash with its clock, is therefore left
// until later.
FastEthernetModel::FastEthernetModel(const FastEthernetConfig& config)
    : config_(config), eeprom_(EepromConfig(config)), phy_(PhyConfig(config)) {
  // Called only for its exceptions: the part itself is made on first use by flash().
  if (config.flash) FlashPartOf(*config.flash);
  if (config.ipsecCiphers > 3) throw std::invalid_argument("the IPsec ciphers are 0 to 3");
  // Words that the image does not cover hold 0xFFFF.
  std::vector<uint16_t> words(config.eepromWords, 0xFFFF);
  std::copy(config.eepromImage.begin(), config.eepromImage.end(), words.begin());
  eeprom_.Load(words);
  eeprom_.OnWrite([this](uint32_t word, uint16_t value) {
    Record("eeprom-write", -1, word, value, 2);
    // The blob is addressed in bytes and the EEPROM in words, so word 3 is written at offset 6.
    UpdateBlob(kEepromBlob, uint64_t{word} * 2, LittleEndianBytes(std::array{value}));
  });
  mdio_.Attach(phy_);
  DefineRegisters();
}

FastEthernetModel::~FastEthernetModel() = default;

// Builds the flash on first use, when the card and so the machine's clock are available, and
// returns the same part from then on. A card without a flash gives nullptr.
ParallelFlash* FastEthernetModel::flash() {
  if (!config_.flash) return nullptr;
  if (!flash_) {
    const FastEthernetFlash& part = *config_.flash;
    flash_ = std::make_unique<ParallelFlash>(
        machine().clock(), ParallelFlashConfig{.id = FlashPartOf(part).id, .bytes = part.bytes});
    flash_->Load(part.image);
    // Hands over the write-enable state that ControlWritten noted while the part did not exist
    // yet.
    flash_->SetWriteEnabled(flashWriteEnabled_);
    flash_->OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
      Record("flash-program", -1, address, unerased, count, failed);
      // Copies what the part holds after programming, not the data that was sent, so the kept file
      // matches the part even when programming failed.
      UpdateBlob(kFlashBlob, address, flash_->bytes().subspan(address, count));
    });
    // An erase concerns the whole part, so the whole blob is rewritten.
    flash_->OnErase([this](bool failed) {
      Record("flash-erase", -1, 0, 0, static_cast<unsigned>(flash_->bytes().size()), failed);
      UpdateBlob(kFlashBlob, 0, flash_->bytes());
    });
  }
  return flash_.get();
}

void FastEthernetModel::DefineRegisters() {
  registers_.KeepUndefined(true);
  DefineScb();
  // Flash writes are disabled after a reset until the driver writes the enabling value.
  registers_.Define({.offset = kFlashControl, .reset = kFlashWriteDisable});
  registers_.OnWrite(kFlashControl, [this](uint64_t, uint32_t, uint32_t) { ControlWritten(); });
  // The EEPROM's output is fetched at the moment of the read and merged into the stored dword; the
  // other bits stay as the driver wrote them. dataOutHigh_ forces the line to 1.
  registers_.OnRead(kFlashControl, [this](uint64_t offset) {
    const bool dataOut = dataOutHigh_ || eeprom_.dataOut();
    registers_.Poke(offset, (registers_.Peek(offset) & ~kEepromDataOut) |
                                (dataOut ? kEepromDataOut : 0));
  });
  registers_.Define({.offset = kMdiControl});
  registers_.Define({.offset = kLinkChange, .writeOneToClear = kLinkChanged});
  registers_.OnWrite(kMdiControl,
                     [this](uint64_t, uint32_t, uint32_t) { MdiWritten(registers_.Peek(kMdiControl)); });
  // With IPsec present and ciphers set to 2 the byte is 0x08 | 0x20 | 0x40 = 0x68, which makes the
  // register's reset value 0x6800. The writable mask 0xFFFF00FF keeps the driver from changing
  // that byte.
  const uint32_t status =
      config_.ipsecPresent
          ? kIpsecPresent | uint32_t{config_.ipsecCiphers} << kIpsecCipherShift | kIpsecIdle
          : 0;
  registers_.Define({.offset = kGeneralControl,
                     .reset = status << kStatusShift,
                     .writable = ~(0xFFu << kStatusShift)});
}

// The flash's write-enable input and the EEPROM's lines follow the dword
// that holds both control bytes.
void FastEthernetModel::ControlWritten() {
  // The values 0 and 3 in the enable field leave the earlier setting in force, so a write meant
  // for the EEPROM lines alone can carry 0 there.
  const uint32_t control = registers_.Peek(kFlashControl);
  switch (control & kFlashEnableField) {
    case kFlashWriteEnable:
      flashWriteEnabled_ = true;
      break;
    case kFlashWriteDisable:
      flashWriteEnabled_ = false;
      break;
    default:
      break;
  }
  // Uses flash_ and not flash(), so that a control write does not create the part. flash() picks
  // up the setting when it does.
  if (flash_) flash_->SetWriteEnabled(flashWriteEnabled_);
  // Each write of the dword sets all three lines together. The driver clocks a bit through by
  // writing it with the clock bit low and then high.
  eeprom_.Drive({.chipSelect = (control & kEepromSelect) != 0,
                 .clock = (control & kEepromClock) != 0,
                 .dataIn = (control & kEepromDataIn) != 0},
                machine().clock());
}

// A read or write of a PHY register finishes at once: the ready bit and, for
// a read, the register's value.
void FastEthernetModel::MdiWritten(uint32_t value) {
  // The write bit wins if both command bits are set. With neither set nothing happens, and the
  // ready bit is not raised.
  const bool write = (value & kMdiWrite) != 0;
  // With the never-ready fault the command does not reach the PHY at all, and the register keeps
  // what the driver wrote.
  if (mdiNeverReady_ || (!write && (value & kMdiRead) == 0)) return;
  const auto address = static_cast<uint8_t>(value >> kMdiAddressShift & 0x1F);
  const auto number = static_cast<uint16_t>(value >> kMdiRegisterShift & 0x1F);
  const bool ours = address == phy_.mdioAddress();
  // The status is brought up to date before the transfer, so that a read of it returns the present
  // state.
  if (ours && !write) UpdatePhyStatus();
  // The old control value and the kept registers have to be read now, because the transfer below
  // can overwrite them.
  const uint16_t control = phy_.Get(MdioDevice::kClause22, kPhyControl);
  std::array<uint16_t, kPhyKept.size()> kept{};
  for (size_t index = 0; index < kPhyKept.size(); ++index)
    kept[index] = phy_.Get(MdioDevice::kClause22, kPhyKept[index]);
  const uint16_t data = mdio_.Clause22(address, number, write, static_cast<uint16_t>(value),
                                       machine().clock());
  // The kept registers are restored before PhyControlWritten runs, so it finds the advertisement
  // and fiber set-up as they were. It gets the old and the new control value and can tell which
  // bits changed.
  if (ours && write && number == kPhyControl) {
    for (size_t index = 0; index < kPhyKept.size(); ++index)
      phy_.Set(MdioDevice::kClause22, kPhyKept[index], kept[index]);
    PhyControlWritten(control, static_cast<uint16_t>(value));
  }
  // The latch is released only after the transfer has taken the status value, so the read that
  // clears it was still answered with the latch set.
  if (ours && !write && number == kPhyStatus) linkLatchedDown_ = false;
  if (ours && write && number == kPhyTdr) TdrWritten(static_cast<uint16_t>(value));
  // A read replaces the data field, a write leaves it. Command 0x08210000 answered with 0x782D
  // becomes 0x1821782D: the request stays visible and the ready bit is added.
  registers_.Poke(kMdiControl, (value & ~kMdiData) | (write ? value & kMdiData : data) | kMdiReady);
}

// The flash BAR reads 0 on a card without a flash, as do offsets past the register window.
uint32_t FastEthernetModel::MmioRead(PciFunction&, int bar, uint64_t offset, unsigned width) {
  if (bar == kFlashBar) return flash() ? flash()->WindowRead(offset, width) : 0;
  if (offset >= kWindowBytes) return 0;
  return registers_.Read(offset, width);
}

// Writes to an absent flash or past the register window are dropped.
void FastEthernetModel::MmioWrite(PciFunction&, int bar, uint64_t offset, unsigned width,
                                  uint32_t value) {
  if (bar == kFlashBar) {
    if (flash()) flash()->WindowWrite(offset, width, value);
    return;
  }
  if (offset < kWindowBytes) registers_.Write(offset, width, value);
}

// A blob that is missing from the folder leaves the part with the image from the configuration.
void FastEthernetModel::LoadState(const std::filesystem::path& folder) {
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kEepromBlob)) {
    CheckKept(card().name(), kEepromBlob, "EEPROM", saved->size(), eeprom_.words().size() * 2);
    std::vector<uint16_t> words(saved->size() / 2);
    // The blob stores the low byte first: bytes 34 12 make the word 0x1234.
    for (size_t word = 0; word < words.size(); ++word)
      words[word] = static_cast<uint16_t>((*saved)[2 * word] | (*saved)[2 * word + 1] << 8);
    eeprom_.Load(words);
  }
  // This call also builds the part, which is why flash_ can be used directly below.
  if (flash() == nullptr) return;
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kFlashBlob)) {
    CheckKept(card().name(), kFlashBlob, "flash", saved->size(), flash_->bytes().size());
    flash_->Load(*saved);
  }
}

void FastEthernetModel::SaveState(const std::filesystem::path& folder) {
  SaveBlob(folder, kEepromBlob, LittleEndianBytes(eeprom_.words()));
  if (flash() != nullptr) SaveBlob(folder, kFlashBlob, flash_->bytes());
}

// The whole blobs are written first, because the later updates open files that must already exist.
void FastEthernetModel::KeepState(const std::filesystem::path& folder) {
  SaveState(folder);
  KeepBlobsIn(folder);
}

FunctionDescription FastEthernetFunction(const FastEthernetConfig& config, PciAddress location) {
  FunctionFields fields{
      .location = location,
      .vendor = HWX_MAKER_VENDOR_ID,
      .device = config.device,
      .subsystemVendor = config.subsystemVendor,
      .subsystemDevice = config.subsystemDevice,
      .revision = config.revision,
      .configSize = 256,
      .bars = {{FastEthernetModel::kRegisterBar, BarKind::Memory32, kRegisterBarBytes},
               {FastEthernetModel::kIoBar, BarKind::Io, kIoBytes}}};
  // A card with a flash has an expansion ROM too.
  if (config.flash) {
    // The flash BAR is exactly as large as the part, and FlashPartOf throws std::invalid_argument
    // for a size outside its table.
    fields.bars.push_back(
        {FastEthernetModel::kFlashBar, BarKind::Memory32, FlashPartOf(*config.flash).bytes});
    fields.expansionRom = kRomBytes;
  }
  return DescribeFunction(fields);
}

Card& AddFastEthernetCard(Machine& machine, std::string name, PciAddress location,
                          const FastEthernetConfig& config) {
  // The same description supplies the spec for creating the card and the capabilities, which are
  // added once function 0 exists.
  const FunctionDescription function = FastEthernetFunction(config, location);
  Card& card = machine.AddCard(std::move(name), location,
                               std::make_unique<FastEthernetModel>(config), {function.spec});
  AddCapabilities(*card.function(0), function);
  return card;
}

namespace {

// "eeprom": {"words": 64 or 256, "image": a file of words or runs of them}.
void ReadEeprom(const Entry& entry, FastEthernetConfig& config) {
  // The limit of 256 only bounds the number. A value such as 100 passes here and is refused by
  // EepromConfig when the settings are checked.
  entry.ExpectObject({"words", "image"});
  if (const std::optional<Entry> words = entry.Find("words"))
    config.eepromWords = static_cast<uint32_t>(words->Number(256));
  if (const std::optional<Entry> image = entry.Find("image"))
    config.eepromImage = machinefile::ReadNvm(*image);
}

// "flash": {"size": bytes, "image": a file of bytes or runs of them}.
void ReadFlash(const Entry& entry, FastEthernetConfig& config) {
  entry.ExpectObject({"size", "image"});
  FastEthernetFlash flash;
  // The size is read before the image, because runs of bytes are read against flash.bytes.
  if (const std::optional<Entry> size = entry.Find("size"))
    flash.bytes = static_cast<uint32_t>(size->Number(UINT32_MAX));
  if (const std::optional<Entry> image = entry.Find("image"))
    flash.image = image->IsText() ? machinefile::ReadBinaryFile(*image)
                                  : machinefile::ReadRuns<uint8_t>(*image, "bytes", flash.bytes);
  config.flash = std::move(flash);
}

// "phy": {"id", "address", "variant"}.
void ReadPhy(const Entry& entry, FastEthernetConfig& config) {
  entry.ExpectObject({"id", "address", "variant"});
  if (const std::optional<Entry> id = entry.Find("id"))
    config.phyId = static_cast<uint32_t>(id->Number(UINT32_MAX));
  // Without an address the field stays empty, and PhyConfig chooses one by the kind of card.
  if (const std::optional<Entry> address = entry.Find("address"))
    config.phyAddress = static_cast<uint8_t>(address->Number(31));
  config.phyVariant = entry.FlagOr("variant", false);
}

// "ipsec": {"present", "ciphers"}.
void ReadIpsec(const Entry& entry, FastEthernetConfig& config) {
  entry.ExpectObject({"present", "ciphers"});
  // Naming the "ipsec" object is enough to have the unit: "present" counts as true unless it is
  // set to false.
  config.ipsecPresent = entry.FlagOr("present", true);
  config.ipsecCiphers = static_cast<uint8_t>(entry.NumberOr("ciphers", 0, 3));
}

// "cable": {"kind": "none", "open", "short" or "open_and_short", "metres",
// "second_pass"}.
void ReadCable(const Entry& entry, FastEthernetConfig& config) {
  entry.ExpectObject({"kind", "metres", "second_pass"});
  struct Kind {
    std::string_view name;
    FastEthernetCableFault kind;
  };
  constexpr std::array kKinds = {Kind{"none", FastEthernetCableFault::kNone},
                                 Kind{"open", FastEthernetCableFault::kOpen},
                                 Kind{"short", FastEthernetCableFault::kShort},
                                 Kind{"open_and_short", FastEthernetCableFault::kOpenAndShort}};
  FastEthernetCable& cable = config.cable;
  if (const std::optional<Entry> kind = entry.Find("kind")) {
    const std::string name = kind->Text();
    const auto found = std::find_if(kKinds.begin(), kKinds.end(),
                                    [&](const Kind& row) { return row.name == name; });
    // Fail has to leave the function, since the line after it dereferences found.
    if (found == kKinds.end())
      kind->Fail("expected \"none\", \"open\", \"short\" or \"open_and_short\"");
    cable.kind = found->kind;
  }
  cable.metres = static_cast<double>(entry.NumberOr("metres", 0, 1000));
  cable.secondPass = entry.FlagOr("second_pass", false);
}

using Setting = machinefile::SettingReader<FastEthernetConfig>;
// Maps each key of a card's settings to the function that reads it. Plain numbers go straight into
// the named member, while nested objects have their own reader above.
constexpr std::array kSettings = {
    Setting{"device", &machinefile::NumberSetting<&FastEthernetConfig::device>},
    Setting{"revision", &machinefile::NumberSetting<&FastEthernetConfig::revision>},
    Setting{"subsystem_vendor", &machinefile::NumberSetting<&FastEthernetConfig::subsystemVendor>},
    Setting{"subsystem_device", &machinefile::NumberSetting<&FastEthernetConfig::subsystemDevice>},
    Setting{"eeprom", &ReadEeprom},
    Setting{"flash", &ReadFlash},
    Setting{"phy", &ReadPhy},
    Setting{"ipsec", &ReadIpsec},
    Setting{"cable", &ReadCable},
};

using Fault = machinefile::FaultReader<FaultAction>;
// Makes one fault reader for each switch of the model. The switch is a template argument, so every
// instance is a plain function whose address fits the table below.
template <void (FastEthernetModel::*Knob)(bool)>
FaultAction ReadKnob(const Entry& fault, const CardDescription&) {
  fault.ExpectFault();
  // The action runs later, on the finished card. The cast is unchecked and relies on the card's
  // model being a FastEthernetModel. The switch is only turned on here.
  return [](Card& card) { (static_cast<FastEthernetModel&>(card.model()).*Knob)(true); };
}
// The faults that belong to this controller alone. Each row names a fault and the model switch it
// sets; a new one needs a row here and a setter that takes a bool.
constexpr std::array kFaults = {
    Fault{"mdi_never_ready", &ReadKnob<&FastEthernetModel::SetMdiNeverReady>},
    Fault{"eeprom_do_high", &ReadKnob<&FastEthernetModel::SetEepromDataOutHigh>},
    Fault{"mac_loopback_refused", &ReadKnob<&FastEthernetModel::SetMacLoopbackRefused>},
    Fault{"phy_loopback_refused", &ReadKnob<&FastEthernetModel::SetPhyLoopbackRefused>},
    Fault{"scb_stuck", &ReadKnob<&FastEthernetModel::SetScbStuck>},
    Fault{"cu_stall", &ReadKnob<&FastEthernetModel::SetCuStall>},
    Fault{"ru_never_ready", &ReadKnob<&FastEthernetModel::SetRuNeverReady>},
    Fault{"dump_never", &ReadKnob<&FastEthernetModel::SetDumpNever>},
    Fault{"link_never_up", &ReadKnob<&FastEthernetModel::SetLinkNeverUp>},
    Fault{"ipsec_silent", &ReadKnob<&FastEthernetModel::SetIpsecSilent>},
    Fault{"ipsec_bad_status", &ReadKnob<&FastEthernetModel::SetIpsecBadStatus>},
    Fault{"ipsec_zero_digest", &ReadKnob<&FastEthernetModel::SetIpsecZeroDigest>},
    Fault{"ipsec_corrupt_decrypt", &ReadKnob<&FastEthernetModel::SetIpsecCorruptDecrypt>},
    Fault{"tdr_alternating", &ReadKnob<&FastEthernetModel::SetTdrAlternating>},
    Fault{"interrupt_silent", &ReadKnob<&FastEthernetModel::SetSoftwareInterruptSilent>},
    Fault{"selftest_result", &ReadKnob<&FastEthernetModel::SetSelfTestFails>},
    Fault{"selftest_no_signature", &ReadKnob<&FastEthernetModel::SetSelfTestNoSignature>},
};

}  // namespace

// Checks the settings as a whole after reading them, so that errors are reported against the
// machine file and not when the card is built.
void ReadFastEthernetSettings(const Entry& settings, CardDescription& card) {
  FastEthernetConfig config;
  machinefile::ReadSettings(settings, kSettings, config);
  try {
    // Built only so that its constructor checks the configuration, then discarded.
    // FastEthernetFunction throws the same exception type, so one handler serves both.
    FastEthernetModel check(config);
    card.functions.push_back(FastEthernetFunction(config, card.location));
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  // Stored under the exact type that CreateFastEthernetModel casts back to.
  card.settings = std::move(config);
}

// The faults of the port's receive side come with the shared port part; the
// card has port 0 only.
FaultAction ReadFastEthernetFault(const Entry& fault, std::string_view name,
                                  const CardDescription& card) {
  // The three groups are tried in order: port faults, faults of the older EEPROM and flash parts,
  // then this card's own table. The first group that knows the name takes it.
  if (PortFaultAction action = ReadPortFault(fault, name, card)) {
    // Called for its check: the upper limit of 0 admits port 0 only.
    fault.NumberOr("port", 0, 0);
    return [action](Card& target) { action(target.model<FastEthernetModel>().endpoint()); };
  }
  if (machinefile::OlderNvmAction nvm = machinefile::ReadOlderNvmFault(fault, name))
    return [nvm = std::move(nvm)](Card& target) {
      // The model is looked up when the action runs, not when the fault is read. The flash pointer
      // is null on a card without a flash.
      FastEthernetModel& model = target.model<FastEthernetModel>();
      nvm(model.eeprom(), model.flash());
    };
  return machinefile::ReadFault(kFaults, fault, name, card);
}

// The cast throws std::bad_any_cast if the settings hold another type, so the description must
// come from ReadFastEthernetSettings or hold a FastEthernetConfig.
std::unique_ptr<DeviceModel> CreateFastEthernetModel(const CardDescription& card) {
  return std::make_unique<FastEthernetModel>(
      std::any_cast<const FastEthernetConfig&>(card.settings));
}

}  // namespace hwxsim
