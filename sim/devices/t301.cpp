// The simulated first-generation 10G controller (t301.h).
#include "hwxsim/t301.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwx/hwxids.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "nvmsettings.h"

namespace hwxsim {
namespace {

using namespace t301;
using machinefile::Entry;
using machinefile::Hex;

// The I/O BAR: 32 ports.
constexpr uint64_t kIoSpace = 0x20;

// The lines a driver can write. The data-out line is left out because it is the EEPROM's to drive:
// a read of kEeprom takes it from eeprom_.dataOut().
constexpr uint32_t kEepromLines = kEepromClock | kEepromSelect | kEepromDataIn;
// Words 0-63 of the image that T301EepromImage builds add up to this value modulo 65536; the last
// of them is chosen to make it so.
constexpr uint16_t kChecksumSum = 0xBABA;
constexpr unsigned kChecksumWord = 63;
constexpr unsigned kSignatureWord = 10;
constexpr uint16_t kSignature = 0x4000;
constexpr unsigned kDeviceWord = 13;
constexpr unsigned kVendorWord = 14;
constexpr uint8_t kDefaultMac[6] = {0x02, 0x1F, 0x3A, 0x01, 0x00, 0x00};

// The flash parts by size: identification answers maker << 8 | device.
struct FlashPart {
  uint32_t bytes;
  uint16_t id;
};
constexpr std::array kFlashParts = {FlashPart{0x10000, 0xBFD4}, FlashPart{0x20000, 0xBFD5},
                                    FlashPart{0x40000, 0xBFD6}, FlashPart{0x80000, 0xBFD7}};

// The status register's bus bits.
struct BusRow {
  bool pciX;
  uint32_t megahertz;
  uint32_t bits;
};
// A bus kind and speed without a row here is refused by StatusBusBits, so a new speed needs its
// row before a configuration can name it.
constexpr std::array kBusRows = {
    BusRow{false, 33, 0},
    BusRow{false, 66, kStatus66MHz},
    BusRow{true, 66, kStatusPciX | 0u << kStatusPciXSpeedShift},
    BusRow{true, 100, kStatusPciX | 1u << kStatusPciXSpeedShift},
    BusRow{true, 133, kStatusPciX | 2u << kStatusPciXSpeedShift},
};

// Looks up the kind and speed together, then adds the width. PCI-X at 133 MHz and 64 bits gives
// kStatusPciX, speed code 2 and kStatus64Bit; conventional PCI at 33 MHz and 32 bits gives 0.
// Other combinations throw std::invalid_argument, which ReadT301Settings turns into a machine file
// error.
uint32_t StatusBusBits(const T301Bus& bus) {
  const auto row = std::find_if(kBusRows.begin(), kBusRows.end(), [&](const BusRow& entry) {
    return entry.pciX == bus.pciX && entry.megahertz == bus.megahertz;
  });
  if (row == kBusRows.end())
    throw std::invalid_argument(std::string(bus.pciX ? "PCI-X" : "PCI") + " has no " +
                                std::to_string(bus.megahertz) + " MHz bus");
  if (bus.bits != 32 && bus.bits != 64)
    throw std::invalid_argument("a bus is 32 or 64 bits wide, not " + std::to_string(bus.bits));
  return row->bits | (bus.bits == 64 ? kStatus64Bit : 0);
}

// The reference points into the constant table, so it stays valid after the call. The size must
// match a row exactly; nothing is rounded up to the next part.
const FlashPart& FlashPartOf(uint32_t bytes) {
  const auto part = std::find_if(kFlashParts.begin(), kFlashParts.end(),
                                 [&](const FlashPart& entry) { return entry.bytes == bytes; });
  if (part == kFlashParts.end())
    throw std::invalid_argument("a T301's flash holds 64, 128, 256 or 512 KB, not " +
                                std::to_string(bytes) + " bytes");
  return *part;
}

// Hands the ID back so that a caller can check and use it in one expression, as T301Function does
// inside its initializer.
uint16_t CheckedDevice(uint16_t device) {
  if (std::find(std::begin(HWX_T301_DEVICE_IDS), std::end(HWX_T301_DEVICE_IDS), device) ==
      std::end(HWX_T301_DEVICE_IDS))
    throw std::invalid_argument("device " + Hex(device) + " is not a T301's device ID");
  return device;
}

// Without a configured image the card gets a default one with a matching checksum. A given image
// is taken as it stands: its checksum is not recomputed, and words past its end are 0xFFFF. Ten
// given words, for example, leave words 10-63 at 0xFFFF.
std::vector<uint16_t> EepromWords(const T301Config& config) {
  if (!config.eeprom) return T301EepromImage(config.device, kDefaultMac);
  if (config.eeprom->size() > kEepromWords)
    throw std::invalid_argument("an EEPROM image of " + std::to_string(config.eeprom->size()) +
                                " words for a 64-word EEPROM");
  std::vector<uint16_t> words(kEepromWords, 0xFFFF);
  std::copy(config.eeprom->begin(), config.eeprom->end(), words.begin());
  return words;
}

// Gives the module one register per character of the vendor name, padded with blanks to the full
// length. "AB" fills the five registers with 'A', 'B' and three spaces, so a shorter name leaves
// no register undefined.
MdioPhyConfig XpakConfig(const std::string& vendor) {
  if (vendor.size() > kXpakVendorLength)
    throw std::invalid_argument("an XPAK vendor name has at most 5 characters");
  MdioPhyConfig config;
  config.address = 0;
  for (size_t i = 0; i < kXpakVendorLength; ++i)
    config.registers.push_back({MdioPhy::kPmaPmd, static_cast<uint16_t>(kXpakVendorFirst + i),
                                static_cast<uint16_t>(i < vendor.size() ? vendor[i] : ' ')});
  return config;
}


// These names tie the callbacks' UpdateBlob calls to LoadState and SaveState. If they differed,
// changes would go to another blob than the one loaded.
constexpr std::string_view kEepromBlob = "eeprom";
constexpr std::string_view kFlashBlob = "flash";

}  // namespace

// Each word holds two address bytes, the earlier one in the low half. The default address 02 1F 3A
// 01 00 00 becomes the words 0x1F02, 0x013A and 0x0000, the order that LoadReceiveAddress expects.
std::vector<uint16_t> T301EepromImage(uint16_t device, const uint8_t (&mac)[6]) {
  std::vector<uint16_t> words(kEepromWords, 0);
  for (unsigned i = 0; i < 3; ++i)
    words[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
  words[kSignatureWord] = kSignature;
  words[kDeviceWord] = device;
  words[kVendorWord] = HWX_MAKER_VENDOR_ID;
  uint16_t sum = 0;
  // Runs after every other word is set, as the checksum covers words 0-62. The 16-bit wrap is part
  // of the rule: a sum of 0xC000 gives the checksum 0xFABA, and the two add up to 0x1BABA, whose
  // low 16 bits are 0xBABA.
  for (unsigned i = 0; i < kChecksumWord; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[kChecksumWord] = static_cast<uint16_t>(kChecksumSum - sum);
  return words;
}

// Throws std::invalid_argument for a configuration the card cannot have, some of it from the
// initializers and some from the body. ReadT301Settings builds a model just for these checks, with
// no machine around it, so nothing here may use machine().
T301Model::T301Model(const T301Config& config)
    : statusBus_(StatusBusBits(config.bus)),
      eeprom_(MicrowireEepromConfig{.words = kEepromWords}),
      xpak_(XpakConfig(config.xpakVendor)),
      txRing_(*this, 0, registers_, RingLayoutOf(RingDirection::kTransmit)),
      rxRing_(*this, 0, registers_, RingLayoutOf(RingDirection::kReceive)),
      packetBuffer_(kPacketBufferBytes) {
  CheckedDevice(config.device);
  eeprom_.Load(EepromWords(config));
  // Runs for writes through the EEPROM's own lines. The blob is addressed in bytes, so word 63
  // updates bytes 126 and 127.
  eeprom_.OnWrite([this](uint32_t word, uint16_t value) {
    Record("eeprom-write", -1, word, value, 2);
    UpdateBlob(kEepromBlob, uint64_t{word} * 2, LittleEndianBytes(std::span(&value, 1)));
  });
  // The flash part needs the machine's clock, so here its configuration and contents are just
  // kept; flash() builds the part on first use.
  flashConfig_ = {.id = FlashPartOf(config.flashBytes).id, .bytes = config.flashBytes};
  if (config.flash.size() > config.flashBytes)
    throw std::invalid_argument("flash contents of " + std::to_string(config.flash.size()) +
                                " bytes for a flash of " + std::to_string(config.flashBytes));
  flashImage_ = config.flash;
  mdio_.Attach(xpak_);
  DefineRegisters();
  // Has to follow eeprom_.Load, because the address comes from EEPROM words 0-2.
  LoadReceiveAddress();
}

T301Model::~T301Model() = default;

// Builds the part on the first call and returns the same one afterwards. Code in this class goes
// through here instead of touching flash_, which is null until then.
ParallelFlash& T301Model::flash() {
  if (!flash_) {
    flash_ = std::make_unique<ParallelFlash>(machine().clock(), flashConfig_);
    flash_->Load(flashImage_);
    // The new part takes over the write enable that the register already shows; later changes
    // reach it through EepromLinesWritten.
    flash_->SetWriteEnabled((registers_.Peek(kEeprom) & kFlashField) == kFlashWritesOn);
    // A program updates just the bytes it covered, while an erase below covers the whole part and
    // so replaces the whole blob.
    flash_->OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
      Record("flash-program", -1, address, unerased, count, failed);
      UpdateBlob(kFlashBlob, address, flash_->bytes().subspan(address, count));
    });
    flash_->OnErase([this](bool failed) {
      Record("flash-erase", -1, 0, 0, static_cast<unsigned>(flash_->bytes().size()), failed);
      UpdateBlob(kFlashBlob, 0, flash_->bytes());
    });
  }
  return *flash_;
}

// Read hooks compute live bits and poke them just before the value is returned; write hooks run
// with the new value already stored, which is why they can clear self-clearing bits with a poke.
void T301Model::DefineRegisters() {
  registers_.KeepUndefined(true);
  registers_.Define({.offset = kCtrl0});
  // The MAC reset needs the written value to equal kCtrl0MacReset exactly. A value with further
  // bits set is no MAC reset, but still resets the link if it has that bit. The MAC reset clears
  // the register itself, so just the link reset bit is cleared by hand.
  registers_.OnWrite(kCtrl0, [this](uint64_t, uint32_t, uint32_t written) {
    if (written == kCtrl0MacReset) {
      ResetMac();
      return;
    }
    if ((written & kCtrl0LinkReset) == 0) return;
    registers_.Poke(kCtrl0, registers_.Peek(kCtrl0) & ~kCtrl0LinkReset);
    ResetLink();
  });
  registers_.Define({.offset = kCtrl1});
  // The reload bit clears itself at once, and the reload has taken effect by the time the write
  // returns.
  registers_.OnWrite(kCtrl1, [this](uint64_t, uint32_t, uint32_t written) {
    if ((written & kCtrl1EepromReload) == 0) return;
    registers_.Poke(kCtrl1, registers_.Peek(kCtrl1) & ~kCtrl1EepromReload);
    LoadReceiveAddress();
  });
  registers_.Define({.offset = kStatus, .reset = statusBus_, .writable = 0});
  registers_.OnRead(kStatus, [this](uint64_t) {
    registers_.Poke(kStatus, statusBus_ | (LinkUp() ? kStatusLinkUp : 0));
  });
  registers_.Define({.offset = kEeprom, .writable = kEepromLines | kFlashField});
  registers_.OnRead(kEeprom, [this](uint64_t) {
    const uint32_t stored = registers_.Peek(kEeprom) & ~kEepromDataOut;
    registers_.Poke(kEeprom, stored | (eeprom_.dataOut() ? kEepromDataOut : 0));
  });
  registers_.OnWrite(kEeprom, [this](uint64_t, uint32_t, uint32_t) {
    EepromLinesWritten(registers_.Peek(kEeprom));
  });
  registers_.Define({.offset = kInterruptCause, .writable = 0, .readToClear = ~0u});
  registers_.Define({.offset = kInterruptMaskSet});
  // Writes add to the mask and never remove from it. The line is compared with what was pending
  // under the old mask, so a cause already latched interrupts when it is unmasked: with cause 4
  // latched and mask 0, writing 4 raises the interrupt.
  registers_.OnWrite(kInterruptMaskSet, [this](uint64_t, uint32_t previous, uint32_t written) {
    registers_.Poke(kInterruptMaskSet, previous | written);
    UpdateInterruptLine(registers_.Peek(kInterruptCause) & previous);
  });
  registers_.Define({.offset = kInterruptMaskClear});
  // The mask lives in the set register alone; this one reads 0. Taking mask bits away cannot make
  // a cause newly pending, so the interrupt line needs no update.
  registers_.OnWrite(kInterruptMaskClear, [this](uint64_t, uint32_t, uint32_t written) {
    registers_.Poke(kInterruptMaskSet, registers_.Peek(kInterruptMaskSet) & ~written);
    registers_.Poke(kInterruptMaskClear, 0);
  });
  registers_.Define({.offset = kXauiStatus, .writable = 0});
  registers_.OnRead(kXauiStatus, [this](uint64_t) {
    registers_.Poke(kXauiStatus, Aligned() ? kLanesAligned : 0);
  });
  registers_.Define({.offset = kMdioCommand});
  // Writing the command without the busy bit just stores it; the busy bit is what starts a cycle.
  registers_.OnWrite(kMdioCommand, [this](uint64_t, uint32_t, uint32_t written) {
    if (written & kMdioBusy) MdioCommand(written);
  });
  registers_.Define({.offset = kMdioData});
  DefineDataPath();
}

// The MAC's registers return to their reset values; the tables and the
// link stay; receive address 0 comes from the EEPROM again.
void T301Model::ResetMac() {
  // The flash write setting outlives a MAC reset, so it is read before Reset clears the register
  // and put back after it.
  const uint32_t flashField = registers_.Peek(kEeprom) & kFlashField;
  registers_.Reset();
  registers_.Poke(kEeprom, flashField);
  // The register's EEPROM lines are now 0, so the part's lines are let go too; a command half
  // shifted in does not go on after the reset.
  eeprom_.Drive(eeprom_.Undriven(), machine().clock());
  LoadReceiveAddress();
  // Also steps the generation, so transmit completions still waiting on the clock return without
  // touching the emptied queue.
  ResetDataPath();
}

// The far end of a cable restarts with this end.
void T301Model::ResetLink() {
  ++linkResets_;
  linkRestarted_ = machine().clock().Now();
  // The link goes down before the partner is told, so that a partner asking for this end's speed
  // from LinkChanged gets 0.
  SetLink(false);
  // A port can be its own partner, with its cable looped back; it must not notify itself.
  PortEndpoint* partner = end_.partner();
  if (partner != nullptr && partner != &end_) partner->LinkChanged();
  // A second reset during the wait starts the wait again, and just one link-up event is ever
  // pending.
  if (linkEvent_) machine().clock().Cancel(*linkEvent_);
  linkEvent_ = machine().clock().ScheduleAfter(kLinkUpNanoseconds, [this] {
    // Must be cleared before RefreshLink, which does nothing while an event is set.
    linkEvent_.reset();
    RefreshLink();
    PortEndpoint* far = end_.partner();
    if (far != nullptr && far != &end_) far->LinkChanged();
  });
}

// Once the port has had a cable, the link is the cable's.
bool T301Model::FarEndUp() const {
  // An unplugged cable means no link: after the first cable the farEnd_ setting is no longer
  // asked.
  if (!end_.everCabled()) return farEnd_;
  const std::optional<CabledLink> link = end_.Link();
  return link && link->SpeedAt(machine().clock().Now()) != 0;
}

void T301Model::RefreshLink() {
  if (linkEvent_) return;  // a link reset is under way
  SetLink(FarEndUp() && !lanesNeverAlign_);
}

// Losing the far end drops the link at once. Its return changes nothing by itself; the link comes
// up at the next RefreshLink.
void T301Model::SetFarEnd(bool there) {
  farEnd_ = there;
  if (!there) SetLink(false);
}

void T301Model::SetLink(bool up) {
  // The link-change cause is raised for real changes alone, so repeated calls with the same state
  // cause no interrupts.
  if (linkUp_ == up) return;
  linkUp_ = up;
  RaiseCauses(kCauseLinkChange);
}

// Stricter than LinkUp: with the link_without_alignment knob LinkUp is true while this stays
// false, which gives a link whose lanes read as not aligned.
bool T301Model::Aligned() const { return linkUp_ && !lanesNeverAlign_ && !linkWithoutAlignment_; }

LinkOffer T301Model::Endpoint::Offer() const {
  // Offering no speed keeps a cable partner from linking with a port whose lanes never align.
  return {.speeds = model_.lanesNeverAlign_ ? 0 : kLinkSpeed10G,
          .restarted = model_.linkRestarted_,
          .upNanoseconds = kLinkUpNanoseconds};
}

uint32_t T301Model::Endpoint::LinkSpeed() const {
  return model_.LinkUp() ? kLinkSpeed10G : 0;
}

// With the default address the low register gets 0x013A1F02, and the high one gets word 2 with the
// valid bit.
void T301Model::LoadReceiveAddress() {
  registers_.Poke(kReceiveAddressLow, uint32_t{eeprom_.Word(1)} << 16 | eeprom_.Word(0));
  registers_.Poke(kReceiveAddressHigh, eeprom_.Word(2) | kReceiveAddressValid);
}

void T301Model::EepromLinesWritten(uint32_t value) {
  eeprom_.Drive({.chipSelect = (value & kEepromSelect) != 0,
                 .clock = (value & kEepromClock) != 0,
                 .dataIn = (value & kEepromDataIn) != 0},
                machine().clock());
  // The flash write setting shares this register with the EEPROM lines, so each write of it
  // refreshes both parts.
  flash().SetWriteEnabled((value & kFlashField) == kFlashWritesOn);
}

// A clause-45 cycle: it reaches the module at once; the busy bit clears a
// little later (never with the knob, which also keeps the cycle from the
// bus).
void T301Model::MdioCommand(uint32_t command) {
  if (mdioBusyStuck_) return;
  // The command packs the PHY address in bits 21-25, the device in bits 16-20 and the register
  // address in bits 0-15. The last is used by the address cycle alone; reads and writes use the
  // address sent before them.
  const auto address = static_cast<uint8_t>(command >> 21 & 0x1F);
  const unsigned device = command >> 16 & 0x1F;
  const auto field = static_cast<uint16_t>(command);
  VirtualClock& clock = machine().clock();
  // The write bit is looked at first, so a command with both bits set writes; one with neither is
  // an address cycle.
  if (command & kMdioWrite) {
    mdio_.Clause45(address, device, MdioBus::Operation::Write,
                   static_cast<uint16_t>(registers_.Peek(kMdioData)), clock);
  } else if (command & kMdioRead) {
    const uint16_t value = mdio_.Clause45(address, device, MdioBus::Operation::Read, 0, clock);
    // Read data goes into the upper half and the write data in the lower half stays: 0x0042 read
    // over 0x00001234 leaves 0x00421234.
    registers_.Poke(kMdioData, uint32_t{value} << 16 | (registers_.Peek(kMdioData) & 0xFFFF));
  } else {
    mdio_.Clause45(address, device, MdioBus::Operation::Address, field, clock);
  }
  clock.ScheduleAfter(kMdioCycleNanoseconds, [this] {
    registers_.Poke(kMdioCommand, registers_.Peek(kMdioCommand) & ~kMdioBusy);
  });
}

// The I/O BAR reaches the same registers as the memory BAR by a pair of ports: the register's
// offset is written to kIoAddress, then kIoData reads or writes that register.
uint32_t T301Model::MmioRead(PciFunction&, int bar, uint64_t offset, unsigned width) {
  if (bar == kFlashBar) return flash().WindowRead(offset, width);
  if (bar == kIoBar) {
    if (offset == kIoAddress) return ioAddress_;
    // The modulo keeps the offset inside the register window and the mask aligns it to a dword, so
    // an I/O address of 0x102 reads register 0x100.
    if (offset == kIoData) return registers_.Read(ioAddress_ % kRegisterWindow & ~3u, width);
    return 0xFFFFFFFF;
  }
  // The two FIFO windows lie in front of the register file; an access there goes to the packet
  // buffer as a whole dword, whatever its width.
  if (offset >= kFifoRxWindow && offset < kFifoTxWindow + kFifoPageBytes)
    return WindowRead(offset);
  return registers_.Read(offset, width);
}

void T301Model::MmioWrite(PciFunction&, int bar, uint64_t offset, unsigned width, uint32_t value) {
  if (bar == kFlashBar) {
    flash().WindowWrite(offset, width, value);
  } else if (bar == kIoBar) {
    if (offset == kIoAddress) ioAddress_ = value;
    if (offset == kIoData) registers_.Write(ioAddress_ % kRegisterWindow & ~3u, width, value);
  } else if (offset >= kFifoRxWindow && offset < kFifoTxWindow + kFifoPageBytes) {
    WindowWrite(offset, value);
  } else {
    registers_.Write(offset, width, value);
  }
}

// A blob that is absent leaves the configured contents in place. The EEPROM blob must be exactly
// 128 bytes, two per word with the low byte first.
void T301Model::LoadState(const std::filesystem::path& folder) {
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kEepromBlob)) {
    if (saved->size() != kEepromWords * 2)
      throw std::runtime_error(card().name() + ".eeprom.bin holds " +
                               std::to_string(saved->size()) + " bytes, not 128");
    std::vector<uint16_t> words(kEepromWords);
    for (unsigned i = 0; i < kEepromWords; ++i)
      words[i] = static_cast<uint16_t>((*saved)[2 * i] | (*saved)[2 * i + 1] << 8);
    eeprom_.Load(words);
    // The registers still hold the address of the configured image, so they are filled again from
    // the loaded words.
    LoadReceiveAddress();
  }
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kFlashBlob))
    flash().Load(*saved);
}

// Calling flash() builds the part if nothing has used it yet, so its contents are saved even then.
void T301Model::SaveState(const std::filesystem::path& folder) {
  SaveBlob(folder, kEepromBlob, LittleEndianBytes(eeprom_.words()));
  SaveBlob(folder, kFlashBlob, flash().bytes());
}

// The whole blobs are saved first, because the later updates from the callbacks carry just the
// bytes that changed.
void T301Model::KeepState(const std::filesystem::path& folder) {
  SaveState(folder);
  KeepBlobsIn(folder);
}

// The flash BAR is as large as the configured part. A bad device ID or flash size throws
// std::invalid_argument.
FunctionDescription T301Function(const T301Config& config, PciAddress location) {
  return DescribeFunction(
      {.location = location,
       .vendor = HWX_MAKER_VENDOR_ID,
       .device = CheckedDevice(config.device),
       .subsystemVendor = HWX_MAKER_VENDOR_ID,
       .configSize = 256,
       .bars = {{kRegisterBar, BarKind::Memory32, kRegisterWindow},
                {kFlashBar, BarKind::Memory32, FlashPartOf(config.flashBytes).bytes},
                {kIoBar, BarKind::Io, kIoSpace}}});
}

Card& AddT301Card(Machine& machine, std::string name, PciAddress location,
                  const T301Config& config) {
  const FunctionDescription function = T301Function(config, location);
  return machine.AddCard(std::move(name), location, std::make_unique<T301Model>(config),
                         {function.spec});
}

// ---------------------------------------------------------------------------
// Machine files.

namespace {

// "bus": {"pcix": true, "speed": 133, "width": 64}.
void ReadBus(const Entry& entry, T301Config& config) {
  // The numbers given to NumberOr are upper limits. A speed of 50 passes here and is refused by
  // StatusBusBits once the model is built.
  entry.ExpectObject({"pcix", "speed", "width"});
  config.bus.pciX = entry.FlagOr("pcix", config.bus.pciX);
  config.bus.megahertz = static_cast<uint32_t>(entry.NumberOr("speed", config.bus.megahertz, 133));
  config.bus.bits = static_cast<uint32_t>(entry.NumberOr("width", config.bus.bits, 64));
}

// "flash": {"bytes": 131072, "file": "rom.bin"}.
void ReadFlash(const Entry& entry, T301Config& config) {
  // The limit is the largest part; a size between two parts, such as 0x30000, is refused later by
  // FlashPartOf.
  entry.ExpectObject({"bytes", "file"});
  config.flashBytes = static_cast<uint32_t>(entry.NumberOr("bytes", config.flashBytes, 0x80000));
  if (const std::optional<Entry> file = entry.Find("file"))
    config.flash = machinefile::ReadBinaryFile(*file);
}

using T301Setting = machinefile::SettingReader<T301Config>;
constexpr std::array kT301Settings = {
    T301Setting{"device", &machinefile::NumberSetting<&T301Config::device>},
    T301Setting{"bus", &ReadBus},
    T301Setting{"xpak_vendor",
                [](const Entry& value, T301Config& config) { config.xpakVendor = value.Text(); }},
    T301Setting{"eeprom", [](const Entry& value,
                             T301Config& config) { config.eeprom = machinefile::ReadNvm(value); }},
    T301Setting{"flash", &ReadFlash},
};

using T301Action = std::function<void(T301Model& model)>;

// A knob switched on when the fault falls due (and off again after
// "hold_nanoseconds" when given).
template <void (T301Model::*Knob)(bool)>
T301Action ReadKnob(const Entry& fault, const CardDescription&) {
  // The knob is a template argument, so each instance is a plain function that fits in the fault
  // table.
  fault.ExpectFault({"hold_nanoseconds"});
  return [held = machinefile::HeldKnob<T301Model>(fault, [](T301Model& model, bool on) {
            (model.*Knob)(on);
          })](T301Model& model) { held(model, model.machine().clock()); };
}

// The EEPROM's next write cycle never ends.
T301Action ReadEepromBusyStuck(const Entry& fault, const CardDescription&) {
  // A count of 0 lets no further write cycle finish.
  fault.ExpectFault();
  return [](T301Model& model) { model.eeprom().HangAfterCycles(0); };
}

// Cause-set writes of "bit" (0-31) do not latch.
T301Action ReadCauseBitSilent(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"bit"});
  return [bit = static_cast<unsigned>(fault.Field("bit").Number(31))](T301Model& model) {
    model.SetSilentCause(bit);
  };
}

using T301Fault = machinefile::FaultReader<T301Action>;
constexpr std::array kT301Faults = {
    T301Fault{"lanes_never_align", &ReadKnob<&T301Model::SetLanesNeverAlign>},
    T301Fault{"link_without_alignment", &ReadKnob<&T301Model::SetLinkWithoutAlignment>},
    T301Fault{"mdio_busy_stuck", &ReadKnob<&T301Model::SetMdioBusyStuck>},
    T301Fault{"eeprom_busy_stuck", &ReadEepromBusyStuck},
    T301Fault{"cause_bit_silent", &ReadCauseBitSilent},
    T301Fault{"tx_never_done", &ReadKnob<&T301Model::SetTxNeverDone>},
};

}  // namespace

// Building a throwaway model runs the constructor's checks while the settings entry is still at
// hand to report the error against.
void ReadT301Settings(const Entry& settings, CardDescription& card) {
  T301Config config;
  machinefile::ReadSettings(settings, kT301Settings, config);
  try {
    T301Model checked(config);
    card.functions.push_back(T301Function(config, card.location));
  } catch (const std::invalid_argument& error) {
    settings.Fail(error.what());
  }
  // CreateT301Model takes this value out again by type, so it must stay a T301Config.
  card.settings = std::move(config);
}

// The faults of the port's receive side come with the shared port part; the
// card has port 0 only.
FaultAction ReadT301Fault(const Entry& fault, std::string_view name, const CardDescription& card) {
  if (PortFaultAction action = ReadPortFault(fault, name, card)) {
    // Read for its check alone: with 0 as the limit, another port number is refused.
    fault.NumberOr("port", 0, 0);
    return [action](Card& target) { action(target.model<T301Model>().endpoint()); };
  }
  // Tried after the port's faults and before the card's own table. Its action works on the EEPROM
  // and the flash together, and so builds the flash if need be.
  if (machinefile::OlderNvmAction nvm = machinefile::ReadOlderNvmFault(fault, name))
    return [nvm = std::move(nvm)](Card& target) {
      T301Model& model = target.model<T301Model>();
      nvm(model.eeprom(), &model.flash());
    };
  T301Action action = machinefile::ReadFault(kT301Faults, fault, name, card);
  if (!action) return {};
  return [action = std::move(action)](Card& target) { action(target.model<T301Model>()); };
}

std::unique_ptr<DeviceModel> CreateT301Model(const CardDescription& card) {
  return std::make_unique<T301Model>(std::any_cast<const T301Config&>(card.settings));
}

}  // namespace hwxsim
