// The T601's registers: the direct window, the indexed registers behind the
// four address/data pairs, the EEPROM and flash controllers, the MDIO frame
// register and the PHYs behind it (the 10G PHY: t601phy.cpp).
#include "hwxsim/t601.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "nvmsettings.h"
#include "t601phy.h"
#include "t601port.h"

namespace hwxsim {
namespace {

constexpr uint32_t kEepromRead = 1u << 16;
constexpr uint32_t kEepromWrite = 1u << 17;
constexpr uint32_t kFlashBusy = 1u << 0;
constexpr uint32_t kFifoReady = 2;  // bits 1-2

// The EEPROM's sections as the chain lays them out.
constexpr uint16_t kFwSignature = 0x5746;
constexpr uint16_t kSwSignature = 0x5753;
constexpr uint16_t kMaSignature = 0x414D;
constexpr uint16_t kRoSignature = 0x4F52;
constexpr uint16_t kFnSignature = 0x464E;
// These offsets count words from the SW section's start. The checksum at word 63 is the farthest,
// which is why T601ChainImage insists on 16 units of 4 words, 64 in all.
constexpr uint32_t kSwMac = 5;
constexpr uint32_t kSwPhyKinds = 12;
constexpr uint32_t kSwPhyAddresses = 56;
constexpr uint32_t kSwChecksum = 63;

// PHY kinds whose PHY speaks clause 22; kinds above 10 are kind 10.
constexpr uint8_t kNoPhy = 0;
constexpr bool Clause22(uint8_t kind) { return kind == 2 || kind == 5; }

// The lane registers of each port: bits that show the link.
struct Lanes {
  // Offsets of two indexed registers, each followed by the bits ShowLanes sets in it while the
  // port's link is up and clears while it is down. Other bits of these registers keep what was
  // last stored.
  uint64_t status;
  uint32_t statusBits;
  uint64_t lanes;
  uint32_t laneBits;
};
constexpr std::array<Lanes, 2> kLanes = {Lanes{0x2800, 0x0F0F0000, 0x280C, 0xF},
                                         Lanes{0x2A00, 0x0F0F0000, 0x2A0C, 0xF}};
constexpr uint32_t kIdentification = 0xA0;
constexpr uint32_t kIdentificationValue = 128;

// The SPI commands the flash controller sends: the bytes after the opcode
// (an address of 3 bytes, a dummy byte), and how many data bytes go to the
// part from the data register or come back into it. The controller moves
// whole dwords: the address of a dword's read or program is taken down to a
// multiple of 4. Any other opcode is sent alone.
struct FlashCommand {
  uint8_t opcode;
  unsigned addressBytes;
  bool dummy;
  unsigned bytesIn;
  unsigned bytesOut;
};
constexpr unsigned kDwordBytes = 4;
// A row is needed just for opcodes that carry an address or data. 0xC7, which FlashConfig lists as
// an erase, has none and goes out alone through the fallback in FlashCommand.
constexpr std::array kFlashCommands = {
    FlashCommand{0x01, 0, false, 1, 0}, FlashCommand{0x02, 3, false, 4, 0},
    FlashCommand{0x03, 3, false, 0, 4}, FlashCommand{0x05, 0, false, 0, 1},
    FlashCommand{0x0B, 3, true, 0, 4},  FlashCommand{0x9F, 0, false, 0, 3},
    FlashCommand{0xD8, 3, false, 0, 0}, FlashCommand{0x20, 3, false, 0, 0},
};

SpiFlashConfig FlashConfig() {
  SpiFlashConfig config;
  config.bytes = 0x100000;
  config.identification = {{0x9F, 0, {0x20, 0x20, 0x14}}};
  // Each erase gives its opcode, its size and its duration. The size 0 of 0xC7 stands for the
  // whole part, and the constructor's erase handler turns it into the real byte count.
  config.erases = {{0xD8, 0x10000, 2 * SpiFlashConfig::kMillisecond},
                   {0xC7, 0, 20 * SpiFlashConfig::kMillisecond}};
  config.programNanoseconds = 10000;
  config.status = 0;
  return config;
}

// Section offsets add up from configurable sizes, so they can run past the end. The
// invalid_argument thrown here is what ReadT601Settings turns into an error on the settings entry.
void Put(std::vector<uint16_t>& words, uint32_t at, uint16_t value) {
  if (at >= words.size()) throw std::invalid_argument("the chain does not fit 1,024 words");
  words[at] = value;
}

// The SW section's start as the chain's words give it; nothing when it lies
// outside the EEPROM.
std::optional<uint32_t> SwStart(const std::vector<uint16_t>& words) {
  // The low 7 bits of word 0 give the distance to the first section in units of 4 words, and bit 7
  // doubles it. 0x03 puts FW at word 13, 0x83 at word 25.
  const uint32_t first = words[0] & 0x7F;
  const uint32_t fw = 4 * ((words[0] & 0x80) != 0 ? 2 * first : first) + 1;
  if (fw + 1 >= words.size()) return std::nullopt;
  const uint16_t size = words[fw + 1];
  // The size word's low byte counts units of 4 words and its high byte plus one multiplies them:
  // 0x0210 is 4 * 16 * 3 = 192 words. An erased EEPROM fails the next check: 0xFFFF in word 0 puts
  // FW at 1017, and a size of 0xFFFF adds 261,120 words.
  const uint32_t sw = fw + 4 * (size & 0xFFu) * ((size >> 8) + 1u);
  // The PHY address word is the farthest one the constructor reads from the section, so this check
  // covers the PHY kinds too.
  if (sw + kSwPhyAddresses >= words.size()) return std::nullopt;
  return sw;
}

}  // namespace

std::vector<uint16_t> T601ChainImage(const T601Chain& chain) {
  std::vector<uint16_t> words(T601Model::kEepromWords, 0xFFFF);
  const auto& sizes = chain.sizes;
  // A shorter section would let the checksum at word 63 land in the section that follows.
  if (sizes[1] < 16) throw std::invalid_argument("the SW section needs 16 units of 4 words");
  // With a first section of 3 and FW and SW of 16 units each, FW starts at word 13, SW at 77 and
  // MA at 141. SwStart must find the same SW start from the words alone.
  const uint32_t fw = 4u * chain.firstSection + 1;
  const uint32_t sw = fw + 4u * sizes[0];
  const uint32_t ma = sw + 4u * sizes[1];
  const uint32_t ro = ma + 4u * sizes[2];
  // The family finds FN past RO plus the three first sections once more.
  const uint32_t fn = ro + 4u * sizes[3] + 4u * (sizes[0] + sizes[1] + sizes[2]);
  Put(words, 0, chain.firstSection);
  const std::array<std::pair<uint32_t, uint16_t>, 5> sections = {
      std::pair{fw, kFwSignature}, {sw, kSwSignature}, {ma, kMaSignature}, {ro, kRoSignature},
      {fn, kFnSignature}};
  for (size_t index = 0; index < sections.size(); ++index) {
    // Each section holds its size in word 1 and its signature in word 2; SwStart relies on the
    // size being there.
    Put(words, sections[index].first + 1, sizes[index]);
    Put(words, sections[index].first + 2, sections[index].second);
  }
  for (uint32_t pair = 0; pair < 3; ++pair)
    Put(words, sw + kSwMac + pair,
        static_cast<uint16_t>(chain.mac[2 * pair] << 8 | chain.mac[2 * pair + 1]));
  // Port 0 takes the high byte and port 1 the low one, here and in the address word. The
  // constructor's shift depends on this order.
  Put(words, sw + kSwPhyKinds, static_cast<uint16_t>(chain.phys[0].kind << 8 | chain.phys[1].kind));
  Put(words, sw + kSwPhyAddresses,
      static_cast<uint16_t>(chain.phys[0].address << 8 | chain.phys[1].address));
  // The plain 16-bit sum of the section's words 0 to 62, wrapping on overflow. It must come after
  // every other write to the section, and it includes the 0xFFFF of words nobody set.
  uint16_t sum = 0;
  for (uint32_t word = sw; word < sw + kSwChecksum; ++word) sum = static_cast<uint16_t>(sum + words[word]);
  Put(words, sw + kSwChecksum, sum);
  return words;
}

// An empty EEPROM setting means the image is built from the chain description. The handlers
// registered below capture this, so the model must stay at its address for as long as they can
// run.
T601Model::T601Model(const T601Config& config)
    : eeprom_(config.eeprom.empty() ? T601ChainImage(config.chain) : config.eeprom),
      flash_(FlashConfig()),
      linkSetting_(config.link) {
  if (eeprom_.size() > kEepromWords)
    throw std::invalid_argument("the EEPROM holds 1,024 words");
  // A short image is padded with the erased value. This has to precede SwStart, which reads word 0
  // without a check and takes the vector's size as the EEPROM's.
  eeprom_.resize(kEepromWords, 0xFFFF);
  if (config.flashImage.size() > flash_.bytes().size())
    throw std::invalid_argument("the flash image is larger than the 1 MB part");
  std::vector<uint8_t> image(flash_.bytes().size(), 0xFF);
  std::copy(config.flashImage.begin(), config.flashImage.end(), image.begin());
  flash_.Load(image);
  // The changed range is read back from the part, not taken from the command, so the blob gets
  // what the part holds after programming.
  flash_.OnProgram([this](uint32_t address, uint32_t count, uint32_t, bool) {
    UpdateBlob("flash", address, flash_.bytes().subspan(address, count));
  });
  flash_.OnErase([this](uint32_t address, uint32_t bytes, uint8_t, bool failed) {
    if (failed) return;
    if (bytes == 0) bytes = static_cast<uint32_t>(flash_.bytes().size());
    UpdateBlob("flash", address, flash_.bytes().subspan(address, bytes));
  });
  const std::optional<uint32_t> sw = SwStart(eeprom_);
  for (uint8_t port = 0; port < 2; ++port) {
    const unsigned shift = port == 0 ? 8 : 0;
    // Kinds above 10 are cut to 10, so a byte of 0x0F becomes a clause 45 PHY. Without an SW
    // section both ports have no PHY.
    const uint8_t kind =
        sw ? std::min<uint8_t>(static_cast<uint8_t>(eeprom_[*sw + kSwPhyKinds] >> shift), 10)
           : kNoPhy;
    const uint8_t address = sw ? static_cast<uint8_t>(eeprom_[*sw + kSwPhyAddresses] >> shift) : 0;
    if (kind == kNoPhy) continue;
    // Clause 45 PHYs get the port number ORed into their address: 4 stays 4 for port 0 and becomes
    // 5 for port 1. The remainder keeps the result within MDIO's 5-bit address.
    addresses_[port] = static_cast<uint8_t>(Clause22(kind) ? address : address | port) % 32;
    if (Clause22(kind))
      phys_[port] = std::make_unique<MdioPhy>(Phy::PhyConfig(addresses_[port]));
    else
      phys_[port] = std::make_unique<Phy>(*this, port, addresses_[port]);
    bus_.Attach(*phys_[port]);
  }
  DefineDirect();
  DefineIndexed();
  DefineQueues();
}

T601Model::~T601Model() = default;

VirtualClock& T601Model::clock() { return machine().clock(); }

// The end is exclusive: at exactly the until time the device is idle again.
bool T601Model::Busy(uint64_t until) const { return machine().clock().Now() < until; }

uint8_t T601Model::phyAddress(uint8_t port) const { return addresses_[port]; }

void T601Model::DefineDirect() {
  direct_.KeepUndefined(true);
  direct_.Define({.offset = kEepromCommand});
  // No event marks the end of an access. The request bits are dropped by the first read after the
  // busy time, so a polling driver sees them clear; while the busy bit is stuck they stay as
  // written.
  direct_.OnRead(kEepromCommand, [this](uint64_t) {
    const uint32_t value = direct_.Peek(kEepromCommand);
    const bool busy = eepromStuck_ || Busy(eepromBusyUntil_);
    direct_.Poke(kEepromCommand, busy ? value : value & ~(kEepromRead | kEepromWrite));
  });
  direct_.OnWrite(kEepromCommand,
                  [this](uint64_t, uint32_t, uint32_t written) { EepromCommand(written); });
  direct_.Define({.offset = kFlashCommand});
  // A read never returns the command that was written, just the state: 3 while busy with the FIFO
  // ready, 2 when idle, and without the 2 while the FIFO is held.
  direct_.OnRead(kFlashCommand, [this](uint64_t) {
    const bool busy = flashStuck_ || Busy(flashBusyUntil_);
    direct_.Poke(kFlashCommand, (busy ? kFlashBusy : 0) | (fifoHeld_ ? 0 : kFifoReady));
  });
  direct_.OnWrite(kFlashCommand,
                  [this](uint64_t, uint32_t, uint32_t written) { FlashCommand(written); });
}

void T601Model::DefineIndexed() {
  indexed_.KeepUndefined(true);
  indexed_.Define({.offset = kIdentification, .reset = kIdentificationValue, .writable = 0});
  indexed_.Define({.offset = kMdio});
  indexed_.OnWrite(kMdio, [this](uint64_t, uint32_t, uint32_t written) { Frame(written); });
  // Frame sets bit 0 through Poke. The host cannot set it and clears it by writing 1.
  indexed_.Define({.offset = kMdioDone, .writable = 0, .writeOneToClear = 1});
  for (const Lanes& lanes : kLanes)
    for (const uint64_t offset : {lanes.status, lanes.lanes}) {
      indexed_.Define({.offset = offset});
      indexed_.OnRead(offset, [this](uint64_t at) { ShowLanes(at); });
    }
}

// Runs ahead of each read of a lane register, so the link is worked out at that moment and no link
// change has to be pushed here. Offset 0x2A0C matches port 1's lanes and yields 0xF; for port 0
// the choice gives 0 and is skipped.
void T601Model::ShowLanes(uint64_t offset) {
  for (uint8_t port = 0; port < kLanes.size(); ++port) {
    const Lanes& lanes = kLanes[port];
    const uint32_t bits = offset == lanes.status ? lanes.statusBits
                          : offset == lanes.lanes ? lanes.laneBits
                                                  : 0;
    if (bits == 0) continue;
    const uint32_t value = indexed_.Peek(offset) & ~bits;
    indexed_.Poke(offset, link(port) ? value | bits : value);
  }
}

void T601Model::EepromCommand(uint32_t value) {
  // The mask works as a range limit because the word count is a power of two; higher address bits
  // are ignored.
  const uint32_t word = value & (kEepromWords - 1);
  // A read wins when both request bits are set. The data register is filled at once, and just the
  // busy time delays the driver.
  if ((value & kEepromRead) != 0) {
    eepromBusyUntil_ = clock().Now() + kEepromReadNanoseconds;
    direct_.Poke(kEepromData, eeprom_[word]);
  } else if ((value & kEepromWrite) != 0) {
    eepromBusyUntil_ = clock().Now() + kEepromWriteNanoseconds;
    // The data is taken when the command is written, so a later change of the data register does
    // not alter a write under way. The word itself changes when the busy time ends.
    const auto data = static_cast<uint16_t>(direct_.Peek(kEepromData));
    // A lost write still shows its full busy time, so the driver notices it only by reading the
    // word back.
    if (eepromWritesLost_) return;
    clock().ScheduleAfter(kEepromWriteNanoseconds, [this, word, data] {
      eeprom_[word] = data;
      Record("eeprom-write", -1, word, data, 2);
      // Low byte first at twice the word number, the layout LoadState reads back.
      const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(data),
                                            static_cast<uint8_t>(data >> 8)};
      UpdateBlob("eeprom", uint64_t{word} * 2, bytes);
    });
  }
}

uint8_t T601Model::Transfer(uint8_t out) { return SpiTransferByte(flash_, out, clock()); }

// One SPI command on the part: chip select falls, the opcode, address and
// data bytes go out, an answer comes back into the data register (least
// significant byte first), chip select rises.
void T601Model::FlashCommand(uint32_t value) {
  // A command written while the controller is busy is dropped before it reaches the part.
  if (flashStuck_ || Busy(flashBusyUntil_)) return;
  // This is the controller's own busy time. The part times programs and erases separately, with
  // the durations from FlashConfig.
  flashBusyUntil_ = clock().Now() + kFlashCommandNanoseconds;
  const auto opcode = static_cast<uint8_t>(value >> 24);
  const auto found = std::find_if(kFlashCommands.begin(), kFlashCommands.end(),
                                  [&](const hwxsim::FlashCommand& row) { return row.opcode == opcode; });
  const hwxsim::FlashCommand command =
      found == kFlashCommands.end() ? hwxsim::FlashCommand{opcode, 0, false, 0, 0} : *found;
  // 0x03000106 reads from 0x000104. The opcode was taken from the top byte already, and erase
  // addresses pass unchanged.
  if (command.bytesIn == kDwordBytes || command.bytesOut == kDwordBytes) value &= ~(kDwordBytes - 1);
  // Chip select frames the command: the part starts decoding when it falls and acts on a program
  // or erase when it rises at the end.
  flash_.Drive({false, false, false}, clock());
  Transfer(opcode);
  for (unsigned byte = command.addressBytes; byte > 0; --byte)
    Transfer(static_cast<uint8_t>(value >> (8 * (byte - 1))));
  if (command.dummy) Transfer(0);
  const uint32_t data = direct_.Peek(kFlashData);
  for (unsigned byte = 0; byte < command.bytesIn; ++byte)
    Transfer(static_cast<uint8_t>(data >> (8 * byte)));
  uint32_t answer = 0;
  for (unsigned byte = 0; byte < command.bytesOut; ++byte)
    answer |= uint32_t{Transfer(0)} << (8 * byte);
  flash_.Drive({true, false, false}, clock());
  // Commands without an answer leave the data register alone, so the dword the driver put there
  // for a program survives.
  if (command.bytesOut != 0) direct_.Poke(kFlashData, answer);
}

// An MDIO frame: clause 45 (start 00) latches an address, writes or reads
// and sets the completion bit; clause 22 (start 01) writes or reads.
void T601Model::Frame(uint32_t frame) {
  // Bits 30-31 are the start, 28-29 the operation, 23-27 the PHY address, 18-22 the device or
  // register and 0-15 the data. 0x328C0000 is a clause 45 read of device 3 at address 5.
  const auto address = static_cast<uint8_t>(frame >> 23 & 0x1F);
  const unsigned field = frame >> 18 & 0x1F;
  const unsigned operation = frame >> 28 & 3;
  const auto data = static_cast<uint16_t>(frame);
  uint16_t answer = data;
  if ((frame >> 30) == 0) {
    using enum MdioBus::Operation;
    // Operations 2 and 3 are both passed on as plain reads.
    const MdioBus::Operation kind = operation == 0 ? Address : operation == 1 ? Write : Read;
    const uint16_t read = bus_.Clause45(address, field, kind, data, clock());
    if (kind == Read) answer = read;
    // The access has taken place even when its completion is withheld. Clause 22 frames never set
    // this bit.
    if (!completionWithheld_) indexed_.Poke(kMdioDone, indexed_.Peek(kMdioDone) | 1);
  } else if ((frame >> 30) == 1 && (operation == 1 || operation == 2)) {
    const bool write = operation == 1;
    const uint16_t read = bus_.Clause22(address, static_cast<uint16_t>(field), write, data, clock());
    if (!write) answer = read;
  }
  // The upper half stays as written and the lower half takes the answer. After a write, or a frame
  // that fits neither clause, the driver reads its own data back.
  indexed_.Poke(kMdio, (frame & 0xFFFF0000u) | answer);
}

// Direct registers at their offsets; the pairs reach the indexed ones.
uint32_t T601Model::MmioRead(PciFunction&, int bar, uint64_t offset, unsigned width) {
  // Which function asks makes no difference: both see the same registers. Outside the window a
  // read gives all ones, as an unclaimed PCI read does.
  if (bar != 0 || offset >= kWindowBytes) return 0xFFFFFFFF;
  for (unsigned pair = 0; pair < kPairs; ++pair)
    if (offset == kIndexData + 8 * pair && width == 4)
      return indexed_.Read(direct_.Peek(kIndexAddress + 8 * pair) & ~3u, 4);
  // An access to a pair's data register that is not 4 bytes wide also ends here, at the direct
  // register itself.
  return direct_.Read(offset, width);
}

void T601Model::MmioWrite(PciFunction&, int bar, uint64_t offset, unsigned width,
                          uint32_t value) {
  if (bar != 0 || offset >= kWindowBytes) return;
  for (unsigned pair = 0; pair < kPairs; ++pair)
    if (offset == kIndexData + 8 * pair && width == 4) {
      // The indexed address is whatever the pair's address register holds now, taken down to a
      // multiple of 4: 0x2803 selects 0x2800. The return keeps the value out of the direct
      // registers.
      indexed_.Write(direct_.Peek(kIndexAddress + 8 * pair) & ~3u, 4, value);
      return;
    }
  direct_.Write(offset, width, value);
}

void T601Model::LoadState(const std::filesystem::path& folder) {
  // Without a saved blob the contents from the configuration stay.
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, "eeprom")) {
    if (saved->size() != 2 * kEepromWords)
      throw std::runtime_error(card().name() + ".eeprom.bin does not hold 1,024 words");
    for (uint32_t word = 0; word < kEepromWords; ++word)
      eeprom_[word] = static_cast<uint16_t>((*saved)[2 * word] | (*saved)[2 * word + 1] << 8);
  }
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, "flash"))
    flash_.Load(*saved);
}

void T601Model::SaveState(const std::filesystem::path& folder) {
  SaveBlob(folder, "eeprom", LittleEndianBytes(eeprom_));
  SaveBlob(folder, "flash", flash_.bytes());
}

void T601Model::KeepState(const std::filesystem::path& folder) {
  // The full images go first because later updates carry just the words or bytes that changed.
  SaveState(folder);
  KeepBlobsIn(folder);
}

namespace {

FunctionDescription T601Function(const T601Config& config, PciAddress location,
                                 uint8_t function) {
  return DescribeFunction({.location = location,
                           .function = function,
                           .vendor = HWX_MODULE4_VENDOR_ID,
                           .device = config.device,
                           .subsystemVendor = config.subsystemVendor,
                           .subsystemDevice = config.subsystemDevice,
                           .revision = config.revision,
                           .bars = {{0, BarKind::Memory32, T601Model::kWindowBytes}}});
}

}  // namespace

// Two functions alike in all but their number. Machine files and AddT601Card both take them from
// here, so the two ways describe the same card.
std::vector<FunctionDescription> T601Functions(const T601Config& config, PciAddress location) {
  return {T601Function(config, location, 0), T601Function(config, location, 1)};
}

Card& AddT601Card(Machine& machine, std::string name, PciAddress location,
                  const T601Config& config) {
  std::vector<PciFunctionSpec> specs;
  for (const FunctionDescription& function : T601Functions(config, location))
    specs.push_back(function.spec);
  return machine.AddCard(std::move(name), location, std::make_unique<T601Model>(config), specs);
}

}  // namespace hwxsim
