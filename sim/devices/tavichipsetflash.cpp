/*
 * Emulates a flash register block in front of a simulated SPI flash part and reads its settings
 * and faults from a machine file. The constructor checks the region, loads an NVM image and hooks
 * the registers; a register write with a go bit then starts a cycle. One cycle runs at a time,
 * kept in cycle_, and an event on the virtual clock ends it through EndIfReleased and EndCycle,
 * which post the result in the status registers. Hardware-sequenced cycles use the part's direct
 * calls, while software-sequenced ones clock each bit over its pins. The fault knobs change how a
 * cycle starts or ends.
 */
#include "tavichipsetflash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "nvmsettings.h"
#include "taviflash.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// The columns follow TaviChipsetKind: name, wks, eecdBank, validWord, validBit. The flash object
// keeps a reference to its row, so the table must have static storage.
constexpr std::array kChipsets = {
    TaviChipsetKind{"jsh4", false, true, 0x19, 0x0040},
    TaviChipsetKind{"jsh5", false, true, 0x19, 0x0040},
    TaviChipsetKind{"jsh6", false, false, 0x19, 0x0040},
    TaviChipsetKind{"vnq", false, false, 0x19, 0x0040},
    TaviChipsetKind{"vnq7", false, false, 0x19, 0x0040},
    TaviChipsetKind{"vnq_wkr", false, false, 0x03, 0x0001},
    TaviChipsetKind{"vnq_wks", true, false, 0x03, 0x0001},
};

const TaviChipsetKind* FindChipset(const TaviGeneration& generation) {
  const auto found =
      std::find_if(kChipsets.begin(), kChipsets.end(),
                   [&](const TaviChipsetKind& kind) { return kind.name == generation.name; });
  // Returns a pointer into the static table, which stays valid for the flash that holds on to it;
  // null means the generation has no chipset flash.
  return found == kChipsets.end() ? nullptr : &*found;
}

constexpr uint32_t kSector = 4096;
constexpr uint32_t kDefaultBytes = 0x100000;
// The region register gives each sector number 13 bits, so a larger number could not be shown
// there.
constexpr uint16_t kLastSectorField = 0x1FFF;
constexpr uint16_t kWksMostSectors = 32;  // STRAP's five bits

// HSFSTS (bits 15:0 of the dword at 0x04) and HSFCTL (bits 31:16).
constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kError = 1u << 1;
constexpr uint32_t kAccessError = 1u << 2;
constexpr unsigned kEraseShift = 3;
constexpr uint32_t kInProgress = 1u << 5;
constexpr uint32_t kDescriptorValid = 1u << 14;
constexpr uint32_t kGo = 1u << 16;
constexpr unsigned kControlShift = 16;
// Bits 31:17 are stored, but bit 16 is not, so go never reads back as set and the write handler
// has to look at the value written.
constexpr uint32_t kControlWritable = 0xFFFE0000;  // go clears itself
constexpr uint32_t kAddressMask = 0x00FFFFFF;

// The two-bit field can also hold 1, which names no cycle; StartCycle ends such a go with the
// cycle error.
enum CycleKind : unsigned { kReadCycle = 0, kWriteCycle = 2, kEraseCycle = 3 };

// SSFSTS (bits 7:0 of the dword at 0x90) and SSFCTL (bits 31:8); OPTYPE
// is the upper half of the dword at 0x94, PREOP the lower.
constexpr uint32_t kSoftwareInProgress = 1u << 0;
constexpr uint32_t kSoftwareDone = 1u << 2;
constexpr uint32_t kSoftwareError = 1u << 3;
constexpr uint32_t kSoftwareGo = 1u << 9;
constexpr uint32_t kSoftwareAtomic = 1u << 10;
constexpr unsigned kPrefixShift = 11;
constexpr unsigned kMenuShift = 12;
constexpr unsigned kCountShift = 16;
constexpr uint32_t kDataCycle = 1u << 22;
constexpr unsigned kOptypeShift = 16;
constexpr unsigned kOptypeAddress = 2;
constexpr unsigned kOptypeWrite = 1;
constexpr unsigned kFdataBytes = 4;

constexpr uint64_t kMillisecond = SpiFlashConfig::kMillisecond;
constexpr uint64_t kReadNanoseconds = 2000;
constexpr uint64_t kWriteNanoseconds = 20000;
// A software-sequenced command on the wire; its program or erase, if any,
// then takes the part's time, looked at this often.
constexpr uint64_t kCommandNanoseconds = 2000;
constexpr uint64_t kBusyPollNanoseconds = 10000;

// The erase blocks HSFSTS can name, by its field's value, and the part's
// command for each.
constexpr std::array kEraseBlocks = {
    SpiFlashErase{0xDB, 256, 5 * kMillisecond},
    SpiFlashErase{0x20, 4096, 30 * kMillisecond},
    SpiFlashErase{0x52, 8192, 40 * kMillisecond},
    SpiFlashErase{0xD8, 65536, 200 * kMillisecond},
};
// A size of 0 stands for the whole part. PartConfig appends this entry whatever the part's size,
// and hardware sequencing cannot select it because it is not in kEraseBlocks.
constexpr SpiFlashErase kWholePart{0xC7, 0, 2000 * kMillisecond};

// The constructor calls this with the configured size, so a bad size throws there and the later
// lookups of eraseBytes_ find an entry.
const SpiFlashErase& EraseBlock(uint32_t bytes) {
  const auto found = std::find_if(kEraseBlocks.begin(), kEraseBlocks.end(),
                                  [&](const SpiFlashErase& erase) { return erase.bytes == bytes; });
  if (found == kEraseBlocks.end())
    throw std::invalid_argument(
        "a chipset flash erases blocks of 256, 4096, 8192 or 65536 bytes, not " +
        std::to_string(bytes));
  return *found;
}

// Runs in the constructor's initialiser list, before the region checks, which need the part's
// final size.
SpiFlashConfig PartConfig(const TaviChipsetFlashConfig& config) {
  SpiFlashConfig part;
  part.erases.clear();
  part.bytes = config.bytes == 0 ? kDefaultBytes : config.bytes;
  // Erase blocks larger than the part are left out: a 32 KB part keeps the 256-byte, 4 KB and 8 KB
  // erases and loses the 64 KB one.
  std::copy_if(kEraseBlocks.begin(), kEraseBlocks.end(), std::back_inserter(part.erases),
               [&](const SpiFlashErase& erase) { return erase.bytes <= part.bytes; });
  part.erases.push_back(kWholePart);
  part.status = 0;  // the chipset guards the regions, not the part
  if (config.jedec.size() != 3)
    throw std::invalid_argument("a flash part answers three identification bytes");
  part.identification = TaviIdCommands(config.idOpcodes, config.jedec);
  part.programNanoseconds = kWriteNanoseconds;
  return part;
}

// The NVM's signature: bits 15:14 of word 0x13 (the high byte of the bank's
// byte 0x27) read 10b in the valid bank.
constexpr uint32_t kSignatureWord = 0x13;
// Words are stored low byte first, so the high byte of word 0x13 is at 2 x 0x13 + 1 = 0x27.
constexpr uint32_t kSignatureByte = 0x27;
constexpr uint8_t kSignatureMask = 0xC0;
constexpr uint8_t kSignatureValid = 0x80;
// Words 0 to 0x3F, this last one included, must add up to 0xBABA modulo 65536.
constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;

// The flash descriptor: its signature (0x0FF0A55A, little-endian) at byte
// 0, byte 4 the component section's offset / 16, byte 5 bits 1:0 the
// components - 1; the section's byte 0 bits 2:0 the density.
constexpr std::array<uint8_t, 4> kDescriptorSignature = {0x5A, 0xA5, 0xF0, 0x0F};
constexpr size_t kComponentPointer = 4;
constexpr size_t kComponentSection = 0x30;
constexpr size_t kSmallestComponent = 512 * 1024;

// EECD on jsh4 and jsh5: bits 9:8 set when bit 22 names the valid bank.
constexpr uint32_t kEecdBankKnown = 3u << 8;
constexpr uint32_t kEecdBank1 = 1u << 22;

}  // namespace

// The initialisers rely on the members' declaration order: lastSector_ defaults to firstSector_ +
// 1, so firstSector_ must be set before it. With no sectors given, the region is sectors 0-1 on a
// wks kind and 1-2 on the others, one sector per bank.
TaviChipsetFlash::TaviChipsetFlash(TaviModel& model, const TaviChipsetKind& kind,
                                   const TaviChipsetFlashConfig& config)
    : model_(model),
      kind_(kind),
      part_(PartConfig(config)),
      firstSector_(config.firstSector.value_or(kind.wks ? 0 : 1)),
      lastSector_(config.lastSector.value_or(firstSector_ + 1)),
      eraseBytes_(config.eraseBytes == 0 ? kSector : config.eraseBytes) {
  const std::string name(kind.name);
  if (kind.wks && firstSector_ != 0)
    throw std::invalid_argument("a vnq_wks's gigabit region starts at sector 0");
  if (kind.wks && lastSector_ >= kWksMostSectors)
    throw std::invalid_argument("a vnq_wks's gigabit region has at most 32 sectors");
  // An even difference means an odd number of sectors, which cannot be halved: 1-2 gives two banks
  // of one sector, 1-3 is refused.
  if (lastSector_ > kLastSectorField || lastSector_ < firstSector_ ||
      (lastSector_ - firstSector_) % 2 == 0)
    throw std::invalid_argument("the gigabit region's sectors " + std::to_string(firstSector_) +
                                "-" + std::to_string(lastSector_) + " are not two equal banks");
  if (uint64_t{lastSector_ + 1u} * kSector > part_.config().bytes)
    throw std::invalid_argument("the gigabit region ends beyond the flash's " +
                                std::to_string(part_.config().bytes) + " bytes");
  const uint32_t bankBytes = RegionBytes() / 2;
  // Both the bank size and the region's start must be multiples of the erase block, or erasing one
  // bank would reach into its neighbour. Sectors 1-4 with 8 KB blocks have fitting banks of 8192
  // bytes but start at 4096, so they are refused.
  if (bankBytes % EraseBlock(eraseBytes_).bytes != 0 || firstSector_ * kSector % eraseBytes_ != 0)
    throw std::invalid_argument("the banks are not whole erase blocks of " +
                                std::to_string(eraseBytes_) + " bytes");
  // These steps use the sector range and erase size, so they come after the checks above.
  LoadImage(config);
  DefineBlock();
  Watch();
}

// Bank 0 holds the image, marked valid, with the checksum-valid bit and
// the checksum; bank 1 and the rest of the flash are erased.
void TaviChipsetFlash::LoadImage(const TaviChipsetFlashConfig& config) {
  if (config.nvm.size() > kNvmWords)
    throw std::invalid_argument("an NVM image of " + std::to_string(config.nvm.size()) +
                                " words for banks of " + std::to_string(kNvmWords));
  // Words the configuration does not give stay 0xFFFF, the erased state. The image is 4096 bytes,
  // one sector; in larger banks the rest stays erased too.
  std::vector<uint16_t> words(kNvmWords, 0xFFFF);
  std::copy(config.nvm.begin(), config.nvm.end(), words.begin());
  if (config.mac)
    for (uint32_t index = 0; index < 3; ++index)
      words[index] =
          static_cast<uint16_t>((*config.mac)[2 * index] | (*config.mac)[2 * index + 1] << 8);
  // Keeps the low 14 bits and forces the top two to 10b, so an unset 0xFFFF becomes 0xBFFF. This
  // and the valid bit below change words that may be summed, so both must come before the
  // checksum.
  words[kSignatureWord] =
      static_cast<uint16_t>((words[kSignatureWord] & 0x3FFF) | kSignatureValid << 8);
  words[kind_.validWord] |= kind_.validBit;
  uint16_t sum = 0;
  for (uint32_t index = 0; index < kChecksumWord; ++index) sum += words[index];
  // The 16-bit arithmetic wraps on purpose. If the words before it add up to 0x1000, the checksum
  // word is 0xBABA - 0x1000 = 0xAABA.
  words[kChecksumWord] = static_cast<uint16_t>(kChecksumSum - sum);
  std::vector<uint8_t> bytes(part_.config().bytes, 0xFF);
  const uint32_t bank0 = firstSector_ * kSector;
  for (uint32_t index = 0; index < kNvmWords; ++index) {
    bytes[bank0 + 2 * index] = static_cast<uint8_t>(words[index]);
    bytes[bank0 + 2 * index + 1] = static_cast<uint8_t>(words[index] >> 8);
  }
  // The descriptor lies in sector 0 and is written only when the region starts later, so it cannot
  // overwrite bank 0.
  WriteDescriptor(bytes);
  part_.Load(bytes);
}

// The flash descriptor in front of the regions (none where the gigabit
// region starts the flash): its signature, the component section at 0x30
// naming one component, and that component's density (512 KB << n).
void TaviChipsetFlash::WriteDescriptor(std::span<uint8_t> bytes) const {
  // The density field cannot express less than 512 KB, so a smaller part gets no descriptor.
  if (firstSector_ == 0 || bytes.size() < kSmallestComponent) return;
  std::copy(kDescriptorSignature.begin(), kDescriptorSignature.end(), bytes.begin());
  // The pointer counts in units of 16 bytes, so 0x30 is stored as 3.
  bytes[kComponentPointer] = kComponentSection / 16;
  bytes[kComponentPointer + 1] = 0;  // one component
  // The density is the power of two over 512 KB: 1 MB gives 2 and so 1, 4 MB gives 8 and so 3.
  bytes[kComponentSection] =
      static_cast<uint8_t>(std::countr_zero(bytes.size() / kSmallestComponent));
}

TaviChipsetFlash::~TaviChipsetFlash() {
  // The pending event's callback captures this object, so it must not outlive it.
  if (end_) end_->first->Cancel(end_->second);
}

void TaviChipsetFlash::DefineBlock() {
  // The position in kEraseBlocks is the register's field value, so the table's order matters: 4096
  // bytes is entry 1 and shows as 01b in bits 4:3.
  const auto eraseField = static_cast<uint32_t>(
      std::find_if(kEraseBlocks.begin(), kEraseBlocks.end(),
                   [&](const SpiFlashErase& erase) { return erase.bytes == eraseBytes_; }) -
      kEraseBlocks.begin());
  // Sectors 1-2 read as 0x00020001.
  block_.Define(
      {.offset = kGfpreg, .reset = firstSector_ | uint32_t{lastSector_} << 16, .writable = 0});
  block_.Define({.offset = kHsfsts,
                 .reset = kDescriptorValid | eraseField << kEraseShift,
                 .writable = kControlWritable,
                 .writeOneToClear = kDone | kError | kAccessError});
  // StartCycle takes the cycle's kind and byte count from the register rather than from this
  // argument, so it relies on the write having been stored by the time the handler runs.
  block_.OnWrite(kHsfsts, [this](uint64_t, uint32_t, uint32_t written) {
    if ((written & kGo) != 0) StartCycle();
  });
  block_.Define({.offset = kFaddr});
  block_.Define({.offset = kFdata0});
  // The control bits 31:8 are stored except go (bit 9), which is seen only in the written value.
  block_.Define({.offset = kSsfsts,
                 .writable = ~0xFFu & ~kSoftwareGo,
                 .writeOneToClear = kSoftwareDone | kSoftwareError});
  block_.OnWrite(kSsfsts, [this](uint64_t, uint32_t, uint32_t written) {
    if ((written & kSoftwareGo) != 0) StartSoftwareCycle();
  });
  // Only reads during a software-sequenced cycle count. The read that reaches the number set by
  // SetCycleReads can itself end the cycle, provided its time has come.
  block_.OnRead(kSsfsts, [this](uint64_t) {
    if (!cycle_ || !cycle_->software) return;
    ++statusReads_;
    EndIfReleased();
  });
  for (const uint64_t offset : {kPreop, kOpmenu, kOpmenuHigh}) block_.Define({.offset = offset});
}

void TaviChipsetFlash::Define(RegisterFile& registers) {
  if (kind_.eecdBank)
    registers.OnRead(TaviModel::kEecd, [this, &registers](uint64_t offset) {
      // Worked out afresh at each read, so the bits follow programs and erases of the signature
      // byte. Bank 1 valid shows 0x00400300 in these bits; with neither bank valid they are all
      // clear.
      const std::optional<unsigned> bank = ValidBank();
      const uint32_t shown = !bank ? 0 : kEecdBankKnown | (*bank == 1 ? kEecdBank1 : 0);
      registers.Poke(offset, (registers.Peek(offset) & ~(kEecdBankKnown | kEecdBank1)) | shown);
    });
  // This region starts at sector 0, so its last sector is already the size minus one: sectors 0-1
  // read as 0x2.
  if (kind_.wks)
    registers.Define({.offset = kStrap, .reset = uint32_t{lastSector_} << 1, .writable = 0});
}

bool TaviChipsetFlash::Owns(int bar, uint64_t offset) const {
  // The subtraction is unsigned, so an offset below 0xE000 wraps to a huge value and fails the
  // same comparison that bounds the block's end.
  return kind_.wks ? bar == 0 && offset - kWksBlock < kBlockBytes : bar == 1;
}

uint32_t TaviChipsetFlash::Read(uint64_t offset, unsigned width) {
  // The block's base 0xE000 is a multiple of 0x1000, so the remainder is the register offset for
  // either BAR: 0xE004 becomes 0x04.
  return block_.Read(offset % kBlockBytes, width);
}

void TaviChipsetFlash::Write(uint64_t offset, unsigned width, uint32_t value) {
  block_.Write(offset % kBlockBytes, width, value);
}

std::optional<unsigned> TaviChipsetFlash::ValidBank() const {
  // Reads the signatures from the part itself, bank 0 first. With sectors 1-2 the bytes looked at
  // are 0x1027 and 0x2027.
  for (unsigned bank = 0; bank < 2; ++bank)
    if ((part_.Byte(firstSector_ * kSector + bank * RegionBytes() / 2 + kSignatureByte) &
         kSignatureMask) == kSignatureValid)
      return bank;
  return std::nullopt;
}

uint16_t TaviChipsetFlash::NvmWord(uint32_t word) const {
  const uint32_t address =
      firstSector_ * kSector + ValidBank().value_or(0) * RegionBytes() / 2 + 2 * word;
  return static_cast<uint16_t>(part_.Byte(address) | part_.Byte(address + 1) << 8);
}

VirtualClock& TaviChipsetFlash::clock() const { return model_.machine().clock(); }

bool TaviChipsetFlash::InRegion(uint32_t address, uint32_t bytes) const {
  const uint32_t first = firstSector_ * kSector;
  // The whole range must fit, not just its first byte: with sectors 1-2, four bytes at 0x2FFE
  // would end at 0x3002, past the region's end at 0x3000. The 64-bit sums cannot wrap.
  return address >= first && uint64_t{address} + bytes <= uint64_t{first} + RegionBytes();
}

// HSFCTL's go: the cycle it names runs for its time on the virtual clock
// (a go while a cycle runs is ignored).
void TaviChipsetFlash::StartCycle() {
  if (cycle_) return;
  const uint32_t control = block_.Peek(kHsfsts) >> kControlShift;
  // Counted before the checks below, so a refused cycle also uses up a place in FailCycle's
  // numbering, and before Failing(), which expects the current cycle to be included.
  ++cycles_;
  // A control half of 0x0304 gives kind 2, a write, and 3 + 1 = 4 bytes. Address and data are
  // latched here, so later writes to those registers do not affect the running cycle.
  Cycle cycle{.kind = control >> 1 & 3,
              .address = block_.Peek(kFaddr) & kAddressMask,
              .bytes = (control >> 8 & 3) + 1,
              .data = block_.Peek(kFdata0),
              .fails = Failing()};
  const SpiFlashErase& erase = EraseBlock(eraseBytes_);
  if (cycle.kind == kEraseCycle) {
    // Rounds down to the start of the block, which works because the block sizes are powers of
    // two: with 4 KB blocks 0x2345 becomes 0x2000. The region check below then covers the whole
    // block.
    cycle.address &= ~(eraseBytes_ - 1);
    cycle.bytes = eraseBytes_;
  }
  // Refusals finish at once, without setting cycle_ or the in-progress bit, so the next go is
  // accepted immediately.
  if ((block_.Peek(kHsfsts) & kDescriptorValid) == 0 ||
      (cycle.kind != kReadCycle && cycle.kind != kWriteCycle && cycle.kind != kEraseCycle)) {
    Finish(kDone | kError);
    return;
  }
  if (!InRegion(cycle.address, cycle.bytes)) {
    Finish(kDone | kError | kAccessError);
    return;
  }
  block_.Poke(kHsfsts, block_.Peek(kHsfsts) | kInProgress);
  cycle_ = cycle;
  // Must be cleared before EraseNow, because the part's erase callback sets it and EndCycle reads
  // it for the final status.
  partFailed_ = false;
  uint64_t nanoseconds = cycle.kind == kReadCycle ? kReadNanoseconds : kWriteNanoseconds;
  if (cycle.kind == kEraseCycle) {
    nanoseconds = erase.nanoseconds;
    // The erase is handed to the part at the go, while reads and writes touch it only in EndCycle.
    // A failing cycle leaves the part alone but still takes the erase's time.
    if (!cycle.fails) part_.EraseNow(clock(), erase.opcode, cycle.address);
  }
  ScheduleEnd(nanoseconds);
}

// SSFCTL's go: the command of the opcode menu's entry goes out on the wire
// at once (after the prefix opcode for an atomic cycle), with FADDR's
// address for the opcode types that have one and FDATA0's bytes in or
// out; the cycle ends when the part is no longer busy with what it
// started.
void TaviChipsetFlash::StartSoftwareCycle() {
  if (cycle_) return;
  ++cycles_;
  const uint32_t control = block_.Peek(kSsfsts);
  // The count field holds the bytes minus one and matters only for a data cycle; a command without
  // data moves 0 bytes.
  const unsigned bytes = (control & kDataCycle) != 0 ? (control >> kCountShift & 0x3F) + 1 : 0;
  const Cycle cycle{.software = true, .bytes = bytes, .fails = Failing()};
  // Longer transfers would need data registers this block does not define, so they end in error
  // before anything goes out on the wire.
  if (bytes > kFdataBytes) {
    FinishSoftware(kSoftwareDone | kSoftwareError);
    return;
  }
  cycle_ = cycle;
  statusReads_ = 0;
  // The whole exchange with the part takes place now; the bytes read wait in the cycle and reach
  // FDATA0 only when it ends. A failing cycle sends nothing.
  if (!cycle.fails) cycle_->data = Transact(control, bytes);
  block_.Poke(kSsfsts, block_.Peek(kSsfsts) | kSoftwareInProgress);
  ScheduleEnd(kCommandNanoseconds);
}

uint32_t TaviChipsetFlash::Transact(uint32_t control, unsigned bytes) {
  // The entry picks one opcode byte and one two-bit type: entry 2 takes bits 23:16 of the menu and
  // bits 21:20 of the dword at 0x94.
  const unsigned entry = control >> kMenuShift & 7;
  const uint64_t menu = block_.Peek(kOpmenu) | uint64_t{block_.Peek(kOpmenuHigh)} << 32;
  const uint32_t preop = block_.Peek(kPreop);
  const unsigned type = preop >> (kOptypeShift + 2 * entry) & 3;
  // The prefix gets a chip-select frame of its own, since SPI flash takes an opcode such as write
  // enable as complete when select is released. Control bit 11 chooses the low or the second byte
  // of PREOP.
  if ((control & kSoftwareAtomic) != 0) {
    Select();
    Exchange(static_cast<uint8_t>(preop >> (8 * (control >> kPrefixShift & 1))));
    Deselect();
  }
  Select();
  Exchange(static_cast<uint8_t>(menu >> (8 * entry)));
  if ((type & kOptypeAddress) != 0) {
    const uint32_t address = block_.Peek(kFaddr) & kAddressMask;
    // The address goes out as three bytes, highest first, unlike the data, whose first byte is
    // bits 7:0 of FDATA0.
    for (const unsigned shift : {16u, 8u, 0u}) Exchange(static_cast<uint8_t>(address >> shift));
  }
  const bool write = (type & kOptypeWrite) != 0;
  const uint32_t out = block_.Peek(kFdata0);
  uint32_t in = 0;
  for (unsigned index = 0; index < bytes; ++index)
    in |= uint32_t{Exchange(write ? static_cast<uint8_t>(out >> (8 * index)) : 0)} << (8 * index);
  Deselect();
  // A write returns the bytes it sent, so when EndCycle stores the result FDATA0 holds what it
  // held at the go.
  return write ? out : in;
}

void TaviChipsetFlash::Select() { part_.Drive({.chipSelect = false}, clock()); }

void TaviChipsetFlash::Deselect() { part_.Drive({.chipSelect = true}, clock()); }

// One byte each way, most significant bit first (SPI mode 0: the part's
// bit is read while the clock is low, the host's sampled as it rises).
uint8_t TaviChipsetFlash::Exchange(uint8_t out) {
  VirtualClock& clock = this->clock();
  uint8_t in = 0;
  // The decrement happens in the condition, so bit runs from 7 down to 0 without the unsigned
  // counter being used after it wraps.
  for (unsigned bit = 8; bit-- > 0;) {
    const bool level = (out >> bit & 1) != 0;
    part_.Drive({.chipSelect = false, .clock = false, .dataIn = level}, clock);
    in = static_cast<uint8_t>(in << 1 | (part_.dataOut() ? 1 : 0));
    part_.Drive({.chipSelect = false, .clock = true, .dataIn = level}, clock);
  }
  // Leaves the clock low, so the next byte, or the release of select, starts from the idle level
  // of mode 0.
  part_.Drive({.chipSelect = false}, clock);
  return in;
}

void TaviChipsetFlash::ScheduleEnd(uint64_t nanoseconds) {
  VirtualClock& clock = this->clock();
  // The event has fired, so end_ is emptied first; otherwise the destructor or a power loss would
  // cancel an event that is gone. Software cycles are looked at again while the part is busy: a 20
  // us program is checked at 2, 12 and 22 us and ends at the last. PowerChanged cancels the event
  // whenever it drops cycle_, so cycle_ is set here.
  end_ = {&clock, clock.ScheduleAfter(nanoseconds, [this] {
            end_.reset();
            if (cycle_->software && part_.busy()) {
              ScheduleEnd(kBusyPollNanoseconds);
              return;
            }
            due_ = true;
            EndIfReleased();
          })};
}

// A cycle whose time has come ends unless a knob holds it: the stuck
// cycles, or a software-sequenced cycle's SSFSTS reads still to come.
void TaviChipsetFlash::EndIfReleased() {
  // due_ is set only while a cycle exists, so testing it first also guards the dereference of
  // cycle_. Called when the time comes, at a read of SSFSTS and when the stuck knob changes;
  // whichever meets the last condition ends the cycle.
  if (due_ && !stuck_ && (!cycle_->software || statusReads_ >= cycleReads_)) EndCycle();
}

void TaviChipsetFlash::EndCycle() {
  // Works on a copy so that the block is already idle when the status bits appear.
  const Cycle cycle = *cycle_;
  cycle_.reset();
  due_ = false;
  if (cycle.software) {
    if (!cycle.fails) block_.Poke(kFdata0, cycle.data);
    FinishSoftware(cycle.fails ? kSoftwareDone | kSoftwareError : kSoftwareDone);
    return;
  }
  if (cycle.fails) {
    Finish(kDone | kError);
    return;
  }
  // The part is read at the end of the cycle, not at the go. The whole register is replaced, so a
  // one-byte read leaves bits 31:8 zero.
  if (cycle.kind == kReadCycle) {
    uint32_t data = 0;
    for (unsigned index = 0; index < cycle.bytes; ++index)
      data |= uint32_t{part_.Byte(cycle.address + index)} << (8 * index);
    block_.Poke(kFdata0, data);
  } else if (cycle.kind == kWriteCycle && !Program(cycle)) {
    Finish(kDone | kError);
    return;
  }
  // Of the hardware cycles reaching this line, only an erase the part refused has partFailed_ set,
  // as StartCycle clears it at each go.
  Finish(partFailed_ ? kDone | kError : kDone);
}

// Programs the bytes FDATA0 held at the go: only bits that are 1 clear, as in any flash.
// False when the part did not take them (busy, or a fault of the part's).
bool TaviChipsetFlash::Program(const Cycle& cycle) {
  std::array<uint8_t, 4> bytes{};
  std::array<uint8_t, 4> expected{};
  for (unsigned index = 0; index < cycle.bytes; ++index) {
    bytes[index] = static_cast<uint8_t>(cycle.data >> (8 * index));
    // Worked out before programming, as old AND new: 0x3C written over 0xF0 must leave 0x30. Any
    // other value afterwards means the part did not take the write.
    expected[index] = part_.Byte(cycle.address + index) & bytes[index];
  }
  part_.ProgramNow(cycle.address, std::span(bytes.data(), cycle.bytes));
  for (unsigned index = 0; index < cycle.bytes; ++index)
    if (part_.Byte(cycle.address + index) != expected[index]) return false;
  return true;
}

void TaviChipsetFlash::Finish(uint32_t status) {
  // The status bits are added to those already there, so a done or error the driver has not yet
  // cleared stays set.
  block_.Poke(kHsfsts, (block_.Peek(kHsfsts) & ~kInProgress) | status);
}

void TaviChipsetFlash::FinishSoftware(uint32_t status) {
  block_.Poke(kSsfsts, (block_.Peek(kSsfsts) & ~kSoftwareInProgress) | status);
}

// Programs and erases are logged and, while the state folder keeps the
// part, written through to it.
void TaviChipsetFlash::Watch() {
  part_.OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
    model_.Record("flash-program", -1, address, unerased, count, failed);
    model_.UpdateBlob("flash", address, part_.bytes().subspan(address, count));
  });
  part_.OnErase([this](uint32_t address, uint32_t bytes, uint8_t opcode, bool failed) {
    // Kept until the next hardware go, so that EndCycle can report the failure after the erase's
    // time has passed.
    partFailed_ = partFailed_ || failed;
    model_.Record("flash-erase", -1, address, opcode, bytes, failed);
    if (!failed) model_.UpdateBlob("flash", address, part_.bytes().subspan(address, bytes));
  });
}

// Looked at only when a hardware cycle starts: one already running ends normally, and
// software-sequenced cycles are not affected.
void TaviChipsetFlash::SetDescriptorInvalid(bool invalid) {
  const uint32_t status = block_.Peek(kHsfsts);
  block_.Poke(kHsfsts, invalid ? status & ~kDescriptorValid : status | kDescriptorValid);
}

bool TaviChipsetFlash::Failing() const {
  // With 5 cycles started, FailCycle(2, 3) sets the first failing one to 7, so 7, 8 and 9 fail.
  // The second comparison keeps the subtraction from wrapping, and subtracting instead of adding
  // the count avoids an overflow for huge counts.
  return failingCycle_ && cycles_ >= *failingCycle_ && cycles_ - *failingCycle_ < failingCount_;
}

// Power lost, the cycle under way ends unfinished: a write programs
// nothing, an erase stays as far as the part got; power back, the block
// starts idle.
void TaviChipsetFlash::PowerChanged(bool powered) {
  if (powered) return;
  // The callback dereferences cycle_, so the event must be cancelled before the cycle is dropped.
  if (end_) end_->first->Cancel(end_->second);
  end_.reset();
  cycle_.reset();
  due_ = false;
  block_.Poke(kHsfsts, block_.Peek(kHsfsts) & ~(kInProgress | kDone | kError | kAccessError));
  block_.Poke(kSsfsts, block_.Peek(kSsfsts) & ~kSoftwareInProgress);
}

void TaviChipsetFlash::SetCycleStuck(bool stuck) {
  stuck_ = stuck;
  // Turning the knob off ends a cycle whose time passed meanwhile; turning it on does nothing
  // here, since stuck_ then blocks the end.
  EndIfReleased();
}

void TaviChipsetFlash::LoadState(const std::filesystem::path& folder) {
  const std::optional<std::vector<uint8_t>> saved = model_.LoadBlob(folder, "flash");
  // Without a saved blob the image built from the configuration stays; a saved one replaces the
  // whole part, descriptor included, and must match its size exactly.
  if (!saved) return;
  if (saved->size() != part_.bytes().size())
    throw std::runtime_error(model_.card().name() + ".flash.bin holds " +
                             std::to_string(saved->size()) + " bytes; the card's flash holds " +
                             std::to_string(part_.bytes().size()));
  part_.Load(*saved);
}

void TaviChipsetFlash::SaveState(const std::filesystem::path& folder) {
  model_.SaveBlob(folder, "flash", part_.bytes());
}

std::unique_ptr<TaviChipsetFlash> MakeTaviChipsetFlash(TaviModel& model,
                                                       const TaviGeneration& generation,
                                                       const TaviConfig& config) {
  const TaviChipsetKind* kind = FindChipset(generation);
  if (kind == nullptr) {
    // A flash setting on a generation without this flash is an error rather than being silently
    // dropped.
    if (config.chipsetFlash)
      throw std::invalid_argument("a " + std::string(generation.name) + " has no chipset flash");
    return nullptr;
  }
  return std::make_unique<TaviChipsetFlash>(model, *kind,
                                            config.chipsetFlash.value_or(TaviChipsetFlashConfig{}));
}

bool HasTaviChipsetFlash(uint16_t device) {
  const TaviGeneration* generation = FindTaviGeneration(device);
  return generation != nullptr && FindChipset(*generation) != nullptr;
}

void ReadTaviChipsetFlash(const Entry& entry, TaviConfig& config) {
  entry.ExpectObject({"bytes", "first_sector", "last_sector", "erase_bytes", "nvm", "mac",
                      "jedec", "id_opcodes"});
  // Created before any key is read, so an empty object also counts as a given flash. Keys left out
  // keep values for which the constructor picks its defaults; whether the sectors and sizes fit
  // together is checked there, not here.
  TaviChipsetFlashConfig& flash = config.chipsetFlash.emplace();
  if (const std::optional<Entry> bytes = entry.Find("bytes")) {
    flash.bytes = static_cast<uint32_t>(bytes->Number(UINT32_MAX));
  }
  if (const std::optional<Entry> first = entry.Find("first_sector"))
    flash.firstSector = static_cast<uint16_t>(first->Number(kLastSectorField));
  if (const std::optional<Entry> last = entry.Find("last_sector"))
    flash.lastSector = static_cast<uint16_t>(last->Number(kLastSectorField));
  flash.eraseBytes = static_cast<uint32_t>(entry.NumberOr("erase_bytes", 0, UINT32_MAX));
  if (const std::optional<Entry> nvm = entry.Find("nvm")) flash.nvm = machinefile::ReadNvm(*nvm);
  if (const std::optional<Entry> mac = entry.Find("mac")) flash.mac = machinefile::ReadMac(*mac);
  ReadTaviIdentification(entry, flash.jedec, flash.idOpcodes);
}

namespace {

using FlashKnob = std::function<void(TaviChipsetFlash&, VirtualClock&)>;
using FlashFault = machinefile::FaultReader<FlashKnob>;

FlashKnob ReadDescriptorInvalid(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return machinefile::HeldKnob<TaviChipsetFlash>(
      fault, [](TaviChipsetFlash& flash, bool on) { flash.SetDescriptorInvalid(on); });
}

FlashKnob ReadCycleStuck(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return machinefile::HeldKnob<TaviChipsetFlash>(
      fault, [](TaviChipsetFlash& flash, bool on) { flash.SetCycleStuck(on); });
}

FlashKnob ReadCycleError(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"nth", "count"});
  const std::optional<Entry> nthEntry = fault.Find("nth");
  const uint64_t nth = nthEntry ? nthEntry->Number() : 1;
  // A missing entry defaults to 1, so zero can only come from a present one and the dereference
  // holds; the same goes for the count below.
  if (nth == 0) nthEntry->Fail("counts from 1");
  const std::optional<Entry> countEntry = fault.Find("count");
  const uint64_t count = countEntry ? countEntry->Number() : 1;
  if (count == 0) countEntry->Fail("must be at least 1");
  return [nth, count](TaviChipsetFlash& flash, VirtualClock&) { flash.FailCycle(nth, count); };
}

FlashKnob ReadCycleReads(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"reads"});
  const Entry reads = fault.Field("reads");
  const uint64_t count = reads.Number(UINT32_MAX);
  // Zero is the knob's off value in SetCycleReads, so as a fault it would have no effect and is
  // refused.
  if (count == 0) reads.Fail("counts from 1");
  return [count](TaviChipsetFlash& flash, VirtualClock&) {
    flash.SetCycleReads(static_cast<uint32_t>(count));
  };
}

constexpr std::string_view kDescriptorInvalid = "flash_descriptor_invalid";
constexpr std::array kFlashFaults = {
    FlashFault{kDescriptorInvalid, &ReadDescriptorInvalid},
    FlashFault{"flash_cycle_stuck", &ReadCycleStuck},
    FlashFault{"flash_cycle_error", &ReadCycleError},
    FlashFault{"flash_cycle_reads", &ReadCycleReads},
};

}  // namespace

FaultAction ReadTaviChipsetFlashFault(const Entry& fault, std::string_view name,
                                      const CardDescription& card) {
  // On other cards only the descriptor fault is refused outright; the remaining names return an
  // empty action, so another flash path can claim them.
  if (!HasTaviChipsetFlash(std::any_cast<const TaviConfig&>(card.settings).device)) {
    if (name == kDescriptorInvalid) fault.Fail("the card has no chipset flash");
    return {};
  }
  const FlashKnob knob = machinefile::ReadFault(kFlashFaults, fault, name, card);
  if (!knob) return {};
  // The flash is looked up when the action runs, not when the file is read. The dereference relies
  // on the device check above: such a generation gets a flash from MakeTaviChipsetFlash.
  return [knob](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    knob(*model.chipsetFlash(), model.machine().clock());
  };
}

}  // namespace hwxsim
