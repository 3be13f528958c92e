/*
 * Simulates how each card generation reaches its flash, OTP and shadow RAM, and reads the machine
 * file's settings and faults for them. The constructor turns the configuration into a serial or a
 * parallel part; Define then hooks that shared state into a port's registers, and register or
 * window writes become cycles on the part. Shadow-RAM words collect in shadow_ until an EECD bit
 * starts a commit, which StartCommit begins and FinishCommit ends later on the virtual clock;
 * commitEpoch_ lets a power change cancel it in between. Programs and erases come back through
 * callbacks that log them and pass the changed bytes to keep_. The fault readers check a fault
 * against the card's path and return an action that turns a knob on the live TaviFlash.
 */
#include "taviflash.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "hwxsim/machine.h"
#include "nvmsettings.h"
#include "taviregisters.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using enum TaviFlashPath;

// How each generation reaches its flash (the chipset parts' flash block is
// not among these paths); the generations not listed use FLA's lines.
struct PathRow {
  // Compared whole and with case against TaviGeneration::name, so "T106 rev 3" needs a row beside
  // "T106", and "t124" would not match "T124".
  std::string_view generation;
  TaviFlashPath path;
  // The register offset of BARCTRL. A nonzero value also makes RegisterBarWindow report a window
  // for a card with a flash.
  uint64_t barControl;  // 0: none
  // T130: the windows only read a serial part, which FLA's lines write, and
  // a parallel part may stand in the flash BAR instead.
  bool linesWriteOnly = false;
};
// The kNone rows carry weight: without its row a generation would silently get PathOf's default,
// FLA's lines, instead of no flash.
constexpr std::array kPaths = {
    PathRow{"T103", kParallel, 0},       PathRow{"T104", kParallel, 0},
    PathRow{"T105", kParallel, 0},       PathRow{"T106", kParallel, 0},
    PathRow{"T106 rev 3", kParallel, 0}, PathRow{"T101", kPins, 0},
    PathRow{"T113", kOnBoard, 0},        PathRow{"T114", kOnBoard, 0},
    PathRow{"jsh4", kNone, 0},           PathRow{"jsh5", kNone, 0},
    PathRow{"jsh6", kNone, 0},           PathRow{"vnq", kNone, 0},
    PathRow{"vnq7", kNone, 0},           PathRow{"vnq_wkr", kNone, 0},
    PathRow{"vnq_wks", kNone, 0},        PathRow{"T123", kFla, 0x5BBC},
    PathRow{"t124", kFla, 0x5BFC},       PathRow{"t125", kFla, 0x5BFC},
    PathRow{"t126", kSequencer, 0x5BFC}, PathRow{"t127", kFlashless, 0},
    PathRow{"T130", kFla, 0, true},
};

// Returns a reference to static storage (a row or kDefault), so callers may keep it. An unknown
// name is not an error; it gives FLA's lines without BARCTRL.
const PathRow& PathOf(const TaviGeneration& generation) {
  static constexpr PathRow kDefault{"", kFla, 0};
  const auto row = std::find_if(kPaths.begin(), kPaths.end(), [&](const PathRow& path) {
    return path.generation == generation.name;
  });
  return row == kPaths.end() ? kDefault : *row;
}

// FLA's lines (and 0x1201C's on t126) and its status bits.
constexpr NvmLineBits kFlaLines = {.clock = 1u << 0,
                                   .chipSelect = 1u << 1,
                                   .dataIn = 1u << 2,
                                   .dataOut = 1u << 3,
                                   .request = 1u << 4,
                                   .grant = 1u << 5};
// 0x17 is bits 0, 1, 2 and 4. Data out (bit 3) and grant (bit 5) stay out because the card's side
// drives them, not the host.
constexpr uint32_t kFlaDriven = 0x17;  // SCK, CS, SI, request
constexpr uint32_t kFlaSizeShift = 17;
constexpr uint32_t kFlaBusy = 1u << 30;
constexpr uint32_t kFlaErase = 1u << 31;

// T101's pins.
constexpr uint32_t kPinsEnable = 1u << 4;    // CTRL_EXT
// The lines are split over two registers, so DefinePins must look at both whenever either is
// written.
constexpr uint32_t kPinsClock = 1u << 6;     // CTRL_EXT
constexpr uint32_t kPinsSelect = 1u << 7;    // CTRL_EXT
constexpr uint32_t kPinsDataOut = 1u << 18;  // CTRL
constexpr uint32_t kPinsDataIn = 1u << 19;   // CTRL

// EECD's bits of these paths.
constexpr uint32_t kEecdValid = 1u << 8;
constexpr unsigned kEecdSizeShift = 11;
constexpr uint32_t kEecdSize = 0xFu << kEecdSizeShift;
// By the rule in EecdBits, n = 5 stands for 2^(5+6) = 2,048 words.
constexpr uint32_t kShadowSizeField = 5;  // 2,048 words
constexpr uint32_t kEecdNvmInFlash = 1u << 15 | 1u << 16;
constexpr uint32_t kEecdCommit = 1u << 19;  // T113/T114; t126: a flash is fitted
// The same bit as kEecdCommit, and bit 25 likewise has two names. Which one applies depends on
// path_, so use neither without testing the path.
constexpr uint32_t kEecdFlashPresent = 1u << 19;
constexpr uint32_t kEecdUpdate = 1u << 23;
constexpr uint32_t kEecdBank1 = 1u << 25;  // t126; T113/T114: the flash is software's
constexpr uint32_t kEecdSoftwareFlash = 1u << 25;
constexpr uint32_t kEecdUpdateDone = 1u << 26;
// The single-port parts' NVM control (t126, t127): a flash detected, a
// commit under way, bank 1 the active one.
constexpr uint32_t kEecFlashDetected = 1u << 6;
constexpr uint32_t kEecCommitting = 1u << 22;
constexpr uint32_t kEecBank1 = 1u << 25;

// Shadow-RAM writes (EEWR, SRWR).
constexpr uint32_t kShadowStart = 1u << 0;
constexpr uint32_t kShadowDone = 1u << 1;
// A word index; in a bank it is at bytes 0x24 and 0x25.
constexpr uint32_t kValidityWord = 0x12;
constexpr uint16_t kValidityMask = 0xC000;
// Bits 15:14 must read 01. An erased word reads 11 and so is invalid, and 01 can be turned into
// the invalid 00 by programming alone, without an erase; FinishCommit relies on that to retire the
// old bank.
constexpr uint16_t kValid = 0x4000;

// BARCTRL: the window's size in bits 10:8, bit 13 the window is the flash's.
constexpr unsigned kBarControlSizeShift = 8;
constexpr uint32_t kBarControlFullWindow = 1u << 13;
constexpr uint32_t kSmallestWindow = 0x10000;
constexpr uint32_t kRegisterBarWindow = 0x20000;

constexpr uint8_t kJedecId = 0x9F;

// Also the number of lock bytes at the end of the "otp" blob: changing it changes the blob's size,
// and Restore refuses blobs of another size.
constexpr uint32_t kOtpLockBits = 32;
constexpr uint32_t kOtpEnabled = 1;
constexpr uint32_t kOtpBusy = 1u << 2;
constexpr uint32_t kFlaProtected = 1u << 6;

constexpr uint64_t kMillisecond = SpiFlashConfig::kMillisecond;

// The logarithm is exact for powers of two: 8 gives 3. Another value gives the place of its lowest
// set bit (6 gives 1), and 0 gives 32, so callers clamp or divide first.
uint32_t Log2(uint32_t value) { return static_cast<uint32_t>(std::countr_zero(value)); }

// BARCTRL as the part sets it: the machine file's value, else the whole
// window and the part's size up to 128 KB.
uint32_t BarControlOf(const TaviFlashPart& part) {
  // A value from the machine file is taken as it is, even 0; the part's size then plays no role.
  if (part.barControl) return *part.barControl;
  // A 512 KB part is clamped to 128 KB, which is 2 x 64 KB, so the field is 1 and the value
  // 0x2100. A 32 KB part is clamped up to 64 KB and gives 0x2000.
  return kBarControlFullWindow |
         Log2(std::clamp(part.bytes, kSmallestWindow, kRegisterBarWindow) / kSmallestWindow)
             << kBarControlSizeShift;
}

// The flash window BARCTRL gives: 64 KB << the size field, less the
// registers' 128 KB when the window is not wholly the flash's.
uint32_t WindowOf(uint32_t barControl) {
  // The shift binds before the mask. 0x2100 gives 64 KB << 1 = 128 KB, all the flash's. 0x0200
  // gives 256 KB less the registers' 128 KB. 0x0100 gives 128 KB and stays whole, since the
  // subtraction starts at 256 KB and would leave nothing here.
  const uint32_t window = kSmallestWindow << (barControl >> kBarControlSizeShift & 7);
  return (barControl & kBarControlFullWindow) == 0 && window >= 2 * kRegisterBarWindow
             ? window - kRegisterBarWindow
             : window;
}

}  // namespace

// Throws std::invalid_argument for a configuration the generation cannot carry. The order matters:
// the parts come first, then the OTP and the shadow RAM, and PowerUp last, as it copies the shadow
// RAM out of the finished part.
TaviFlash::TaviFlash(TaviModel& model, const TaviGeneration& generation, const TaviConfig& config,
                     std::span<const uint16_t> nvm, Keep keep)
    : model_(model),
      path_(PathOf(generation).path),
      barControl_(PathOf(generation).barControl),
      linesWriteOnly_(PathOf(generation).linesWriteOnly),
      keep_(std::move(keep)),
      lines_(kFlaLines) {
  // Just the write field of EECD is kept here; the register's other reset bits are left to the
  // model.
  eecdFieldReset_ = TaviResetValue(generation, TaviModel::kEecd) & kEecdWriteField;
  eecdField_ = eecdFieldReset_;
  const std::string name(generation.name);
  // A flash configured on a kNone path is passed over: no part is built and nothing is thrown.
  if (config.flash && path_ != kNone) {
    const TaviFlashPart& part = *config.flash;
    if (path_ == kFlashless) throw std::invalid_argument("a " + name + " has no flash");
    // The flash ID register and the parallel part's ID index these bytes without a check of their
    // own.
    if (part.jedec.size() != 3)
      throw std::invalid_argument("a flash part answers three identification bytes");
    if (part.image.size() > part.bytes)
      throw std::invalid_argument("a flash image of " + std::to_string(part.image.size()) +
                                  " bytes for a part of " + std::to_string(part.bytes));
    // Just the T130 row sets linesWriteOnly_, the one path where this setting chooses between the
    // two kinds of part.
    if (part.parallel && !linesWriteOnly_)
      throw std::invalid_argument("a " + name + " has no parallel flash");
    if (path_ == kParallel || part.parallel) {
      if (!std::has_single_bit(part.bytes) || part.bytes < 0x8000 || part.bytes > 0x1000000)
        throw std::invalid_argument("a parallel flash holds a power of two from 32 KB to 16 MB");
      // The first two identification bytes make the ID, the first one high: 0x01, 0x02 give
      // 0x0102. The third is not used. The part itself is made later, by Parallel().
      parallelConfig_ = ParallelFlashConfig{
          .id = static_cast<uint16_t>(part.jedec[0] << 8 | part.jedec[1]), .bytes = part.bytes};
      parallelImage_ = part.image;
    } else {
      SpiFlashConfig spi;
      spi.bytes = part.bytes;
      spi.identification = TaviIdCommands(part.idOpcodes, part.jedec);
      spi.status = part.status;
      serial_.emplace(spi);
      if (barControl_ != 0) barControlValue_ = BarControlOf(part);
      shared_ = part.shared;
      protected_ = part.protectedMode;
      // The contents are layered: erased bytes first, then on the on-board path the NVM words from
      // byte 0, then the image, which wins wherever it reaches.
      std::vector<uint8_t> bytes(part.bytes, 0xFF);
      if (path_ == kOnBoard)
        for (size_t word = 0; word < std::min<size_t>(nvm.size(), kShadowWords); ++word) {
          // Low byte first, the order in which PowerUp and BankValid read words back: 0x1234 is
          // stored as 0x34, 0x12.
          bytes[2 * word] = static_cast<uint8_t>(nvm[word]);
          bytes[2 * word + 1] = static_cast<uint8_t>(nvm[word] >> 8);
        }
      // Cannot run past the end: an image larger than the part was refused above.
      std::copy(part.image.begin(), part.image.end(), bytes.begin());
      serial_->Load(bytes);
      lines_.Attach(&*serial_);
      // The callbacks hold this, so the object has to stay at its address while the part can still
      // run a cycle.
      serial_->OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
        // -1 stands where "shadow-write" records the port: the ports share the part, and its
        // callback does not know which of them caused the cycle.
        model_.Record("flash-program", -1, address, unerased, count, failed);
        keep_("flash", address, serial_->bytes().subspan(address, count));
      });
      serial_->OnErase([this](uint32_t address, uint32_t bytes, uint8_t opcode, bool failed) {
        model_.Record("flash-erase", -1, address, opcode, bytes, failed);
        keep_("flash", address, serial_->bytes().subspan(address, bytes));
      });
    }
  }
  // Both of these paths have an OTP whatever the configuration says; contents for it on another
  // path are an error.
  const bool hasOtp = path_ == kSequencer || path_ == kFlashless;
  if (!config.otp.empty() && !hasOtp) throw std::invalid_argument("a " + name + " has no OTP");
  if (hasOtp) {
    otp_.emplace(OtpConfig{});
    otp_->Load(config.otp);
  }
  // The on-board path has a shadow RAM only with a flash behind it; the OTP paths have one
  // regardless. With no flash to copy from, its words start as 0xFFFF.
  if (hasOtp || (path_ == kOnBoard && serial_)) shadow_.assign(kShadowWords, 0xFFFF);
  PowerUp();
}

TaviFlash::~TaviFlash() = default;

// Makes the parallel part at the first access and gives it the state that gathered before: the
// image, the EECD write field and the stuck-cycle knob. A new knob for this part must be applied
// here as well as in its setter. Call it only when parallelConfig_ is set.
ParallelFlash& TaviFlash::Parallel() {
  if (!parallel_) {
    parallel_ = std::make_unique<ParallelFlash>(clock(), *parallelConfig_);
    parallel_->Load(parallelImage_);
    parallel_->SetWriteEnabled(WritesEnabled());
    parallel_->StickToggle(cyclesStuck_);
    parallel_->OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
      model_.Record("flash-program", -1, address, unerased, count, failed);
      keep_("flash", address, parallel_->bytes().subspan(address, count));
    });
    parallel_->OnErase([this](bool failed) {
      // The callback names no address, so an erase is logged and kept as one of the whole part.
      model_.Record("flash-erase", -1, 0, 0, static_cast<unsigned>(parallel_->bytes().size()),
                    failed);
      keep_("flash", 0, parallel_->bytes());
    });
  }
  return *parallel_;
}

// Called for a port with its own register file; the handlers keep a reference to it, so the file
// must outlive their use. The state behind them belongs to the card, which is why reads refresh
// the port's register from the members first. Handlers for the whole model are added with port 0
// alone, so that they run once per reset.
void TaviFlash::Define(uint8_t port, RegisterFile& registers) {
  if (path_ == kNone) return;
  // Replaces the bits this class answers for and leaves the rest as the register holds them.
  registers.PrependOnRead(TaviModel::kEecd, [this, &registers](uint64_t offset) {
    registers.Poke(offset, (registers.Peek(offset) & ~EecdMask()) | EecdBits());
  });
  registers.PrependOnWrite(
      TaviModel::kEecd, [this, &registers](uint64_t offset, uint32_t, uint32_t written) {
        // Must come before the poke, so that a commit started by this very write already shows in
        // the value composed from EecdBits.
        EecdWritten(written);
        registers.Poke(offset, (registers.Peek(offset) & ~EecdMask()) | EecdBits());
      });
  // The field is shared, so a reset of whichever port restores it. With a reset value of 0 no
  // handler is added and the field keeps what was last written.
  if (port == 0 && eecdFieldReset_ != 0)
    model_.OnReset([this](uint8_t) { eecdField_ = eecdFieldReset_; });
  if (path_ == kPins) DefinePins(registers);
  if (path_ == kFla || path_ == kOnBoard) DefineFla(port, registers, kFlashAccess, true);
  // A port that is reset in the middle of a transfer gives the lines back; the handler passes on
  // that port's number.
  if (port == 0 && (path_ == kFla || path_ == kOnBoard || path_ == kSequencer))
    model_.OnReset([this](uint8_t reset) { lines_.Release(reset, clock()); });
  // This path has the FLA layout twice: at kFlashAccess without lines, for size, mode, busy and
  // erase, and at kLines with the lines.
  if (path_ == kSequencer) {
    DefineFla(port, registers, kFlashAccess, false);
    DefineFla(port, registers, kLines, true);
    DefineSequencer(registers);
    DefineFirmwareUpdate(registers);
  }
  if (path_ == kFla || path_ == kOnBoard || path_ == kSequencer) {
    registers.Define({.offset = kFlop, .reset = FlopReset()});
    registers.OnRead(kFlop, [this, &registers](uint64_t offset) { registers.Poke(offset, flop_); });
    // Takes the register's value after the write rather than the raw one, and shares it with the
    // other ports through flop_.
    registers.OnWrite(kFlop, [this, &registers](uint64_t offset, uint32_t, uint32_t) {
      flop_ = registers.Peek(offset);
    });
  }
  if (barControl_ != 0) {
    registers.Define({.offset = barControl_, .reset = barControlValue_, .writable = 0});
  }
  if (path_ == kOnBoard && serial_) DefineShadowWrites(port, registers, kEewr);
  if (otp_) {
    DefineShadowWrites(port, registers, kSrwr);
    // The three identification bytes fill bits 8-31 and the low byte stays 0: 0x01, 0x02, 0x03
    // give 0x03020100. Each byte is widened first, so the shift by 24 stays unsigned. Without a
    // flash the register reads all ones.
    const uint32_t id = serial_
                            ? uint32_t{serial_->config().identification[0].answer[0]} << 8 |
                                  uint32_t{serial_->config().identification[0].answer[1]} << 16 |
                                  uint32_t{serial_->config().identification[0].answer[2]} << 24
                            : 0xFFFFFFFF;
    registers.Define({.offset = kFlashId, .reset = id, .writable = 0});
    DefineOtp(registers);
    registers.Define({.offset = kEec, .writable = 0});
    // Composed at each read, since a commit can end between two reads without a register write.
    registers.OnRead(kEec, [this, &registers](uint64_t offset) {
      registers.Poke(offset, (serial_ ? kEecFlashDetected : 0) |
                                 (committing_ ? kEecCommitting : 0) | (bank1_ ? kEecBank1 : 0));
    });
  }
}

// The EECD bits this class answers for on the path. The mask must cover whatever EecdBits can
// return: a bit missing here would stay set in the register after the first poke. kEecdUpdate is
// in the mask though EecdBits does not return it, so the command bit reads back 0.
uint32_t TaviFlash::EecdMask() const {
  switch (path_) {
    case kOnBoard:
      return kEecdWriteField |
             (serial_ ? kEecdValid | kEecdSize | kEecdNvmInFlash | kEecdCommit | kEecdSoftwareFlash
                      : 0);
    case kSequencer:
      return kEecdWriteField | kEecdSize | kEecdFlashPresent | kEecdUpdate | kEecdBank1 |
             kEecdUpdateDone;
    case kFlashless:
      return kEecdWriteField | kEecdSize;
    default:
      return kEecdWriteField;
  }
}

uint32_t TaviFlash::EecdBits() const {
  uint32_t bits = eecdField_;
  // The size field counts from 128 bytes: 512 KB / 128 = 4,096 = 2^12 gives 12. The cap at 15
  // keeps the value in its four bits; an 8 MB part would give 16 and spill into bit 15, which has
  // another meaning.
  if (path_ == kOnBoard && serial_)
    bits |= kEecdValid | kEecdNvmInFlash | (shared_ ? 0 : kEecdSoftwareFlash) |
            (committing_ ? kEecdCommit : 0) |
            std::min(Log2(serial_->config().bytes / 128), 15u) << kEecdSizeShift;
  // The single-port parts give the shadow RAM's size (2^(n+6) words).
  if (path_ == kSequencer || path_ == kFlashless) bits |= kShadowSizeField << kEecdSizeShift;
  // The done bit is the inverse of a running commit, and the failed-dump knob holds it clear too.
  // Without a flash no commit starts, so it reads set unless that knob is on.
  if (path_ == kSequencer)
    bits |= (serial_ ? kEecdFlashPresent : 0) | (bank1_ ? kEecdBank1 : 0) |
            (committing_ || dumpFailed_ ? 0 : kEecdUpdateDone);
  return bits;
}

// The field is stored first so that the parallel part is told of the new state. A parallel part
// not made yet picks it up in Parallel().
void TaviFlash::EecdWritten(uint32_t written) {
  eecdField_ = written & kEecdWriteField;
  if (parallel_) parallel_->SetWriteEnabled(WritesEnabled());
  // On the other paths the mask is 0, so no write can start a commit there.
  const uint32_t commit = path_ == kOnBoard ? kEecdCommit : path_ == kSequencer ? kEecdUpdate : 0;
  // A request during a commit is dropped, not queued.
  if ((written & commit) != 0 && !committing_) StartCommit();
}

// FLA's layout: the lines (where lines is set), the part's size on t126,
// busy, and the whole-part erase.
void TaviFlash::DefineFla(uint8_t port, RegisterFile& registers, uint64_t offset, bool lines) {
  // A 512 KB part is 8 x 64 KB, so the field is 3 and the register gets 0x60000. Parts under 64 KB
  // are raised to 64 KB, since 0 has no logarithm.
  const uint32_t size =
      path_ == kSequencer && serial_
          ? Log2(std::max(serial_->config().bytes, kSmallestWindow) / kSmallestWindow)
                << kFlaSizeShift
          : 0;
  const uint32_t mode = path_ == kSequencer && !lines && protected_ ? kFlaProtected : 0;
  // With lines, chip select starts high, which leaves the part deselected.
  registers.Define({.offset = offset,
                    .reset = (lines ? kFlaLines.chipSelect : 0) | size | mode,
                    .writable = lines ? kFlaDriven : 0});
  // The composed value is poked back into the register, so the old busy bit has to be cleared
  // first or it would stay set after the cycle ends.
  registers.OnRead(offset, [this, port, lines, &registers](uint64_t at) {
    uint32_t value = registers.Peek(at) & ~kFlaBusy;
    if (lines) value = lines_.Read(port, value, clock());
    if (serial_ && serial_->busy()) value |= kFlaBusy;
    registers.Poke(at, value);
  });
  // The lines take the stored value, in which only the driven bits changed. The erase is looked
  // for in the raw value, because bit 31 is not writable and does not reach the register.
  registers.OnWrite(offset,
                    [this, port, lines, &registers](uint64_t at, uint32_t, uint32_t written) {
                      if (lines) lines_.Write(port, registers.Peek(at), clock());
                      if ((written & kFlaErase) != 0) EraseAll();
                    });
}

// The whole part erased with FLOP's device-erase opcode (or the part's own).
void TaviFlash::EraseAll() {
  // The low byte of FLOP is the opcode. 0 selects the part's own whole-part erase, the entry with
  // 0 bytes; a part that lists none is left alone.
  if (!serial_) return;
  const auto& erases = serial_->config().erases;
  uint8_t opcode = static_cast<uint8_t>(flop_);
  if (opcode == 0) {
    const auto whole = std::find_if(erases.begin(), erases.end(),
                                    [](const SpiFlashErase& erase) { return erase.bytes == 0; });
    if (whole == erases.end()) return;
    opcode = whole->opcode;
  }
  // Before the erase, so that the failing-cycle knob counts this cycle and can spoil it.
  CycleStarted();
  serial_->EraseNow(clock(), opcode, 0);
}

// T101: the flash's lines on CTRL_EXT and CTRL while CTRL_EXT bit 4 is set.
void TaviFlash::DefinePins(RegisterFile& registers) {
  // Works out all three lines from both registers, whichever was written. While the enable bit is
  // clear, chip select is held high and clock and data low, so ordinary writes to these registers
  // do not clock the part.
  const auto drive = [this, &registers](uint64_t, uint32_t, uint32_t) {
    if (!serial_) return;
    const uint32_t control = registers.Peek(TaviModel::kCtrlExt);
    const bool enabled = (control & kPinsEnable) != 0;
    serial_->Drive({.chipSelect = !enabled || (control & kPinsSelect) != 0,
                    .clock = enabled && (control & kPinsClock) != 0,
                    .dataIn = enabled && (registers.Peek(TaviModel::kCtrl) & kPinsDataIn) != 0},
                   clock());
  };
  registers.PrependOnWrite(TaviModel::kCtrlExt, drive);
  registers.PrependOnWrite(TaviModel::kCtrl, drive);
  // The data line replaces bit 18 only while the pins are enabled; otherwise the register's own
  // bit shows.
  registers.PrependOnRead(TaviModel::kCtrl, [this, &registers](uint64_t offset) {
    const bool enabled = (registers.Peek(TaviModel::kCtrlExt) & kPinsEnable) != 0;
    if (!serial_ || !enabled) return;
    registers.Poke(
        offset, (registers.Peek(offset) & ~kPinsDataOut) | (serial_->dataOut() ? kPinsDataOut : 0));
  });
}

// EEWR and SRWR: data << 16 | word << 2 | 1 writes a shadow-RAM word; bit 1
// reads 1 (the write is done at once).
void TaviFlash::DefineShadowWrites(uint8_t port, RegisterFile& registers, uint64_t offset) {
  // Done reads 1 from the start, so software that polls before its first write goes on at once.
  registers.Define({.offset = offset, .reset = kShadowDone, .writable = 0});
  registers.OnWrite(offset, [this, port, &registers](uint64_t at, uint32_t, uint32_t written) {
    const bool start = (written & kShadowStart) != 0;
    // shadowWritesLanding_ counts the writes that still land before the knob bites. With "nth" 3
    // it starts at 2: two writes land, the third and later ones leave done clear and the word as
    // it was.
    if (shadowWritesStuck_ && start && shadowWritesLanding_ == 0) {
      registers.Poke(at, written & ~(kShadowStart | kShadowDone));
      return;
    }
    if (shadowWritesStuck_ && start) --shadowWritesLanding_;
    registers.Poke(at, (written & ~kShadowStart) | kShadowDone);
    if (!start) return;
    // 0x12340049 has the start bit set and 0x49 >> 2 = 0x12, so word 0x12 gets 0x1234. An index of
    // 2,048 or more is dropped, yet done already reads 1.
    const uint32_t word = written >> 2 & 0x3FFF;
    if (word >= kShadowWords) return;
    // Bits outside the mask keep their old value: with mask 0x00FF, writing 0x1234 over 0x5566
    // leaves 0x5534. The log entry below still shows the full data as written.
    shadow_[word] = static_cast<uint16_t>((shadow_[word] & ~shadowWriteMask_) |
                                          (written >> 16 & shadowWriteMask_));
    model_.Record("shadow-write", port, word, written >> 16, 2);
  });
}

// The sequencer keeps registers of its own, made with it at the first
// access (on the machine's clock); the port's registers reach them.
void TaviFlash::DefineSequencer(RegisterFile& registers) {
  const FlashSequencerRegisters at;
  for (const uint64_t offset : {at.control, at.data, at.count, at.semaphore}) {
    registers.Define({.offset = offset});
    // Without a flash Sequencer() gives null and the register is plain storage.
    registers.OnRead(offset, [this, &registers](uint64_t where) {
      if (Sequencer() != nullptr) registers.Poke(where, sequencerRegisters_.Read(where, 4));
    });
    registers.OnWrite(offset, [this, &registers](uint64_t where, uint32_t, uint32_t) {
      if (Sequencer() != nullptr) sequencerRegisters_.Write(where, 4, registers.Peek(where));
    });
  }
  // Prepended so that the failure knob is armed before the write reaches the sequencer and starts
  // the cycle. Only the opcodes from write to erase-part, in bits 27:24, count; reads do not.
  registers.PrependOnWrite(at.control, [this](uint64_t, uint32_t, uint32_t written) {
    const uint32_t opcode = written >> 24 & 0xF;
    if (serial_ && opcode >= FlashSequencer::kOpcodeWrite &&
        opcode <= FlashSequencer::kOpcodeErasePart)
      CycleStarted();
  });
}

// Made at the first access, like the parallel part, with the knobs turned until then applied. Null
// when the card has no flash, so callers must test it.
FlashSequencer* TaviFlash::Sequencer() {
  if (!serial_) return nullptr;
  if (!sequencer_) {
    sequencer_ = std::make_unique<FlashSequencer>(clock(), *serial_, sequencerRegisters_);
    sequencer_->NeverComplete(cyclesStuck_);
    sequencer_->RejectCommands(sequencerRejects_);
  }
  return sequencer_.get();
}

// The OTP: programs and lock-bit sets need the unlock and a ready part; each
// keeps the part busy (control bit 2) for kOtpProgramNanoseconds.
void TaviFlash::DefineOtp(RegisterFile& registers) {
  registers.Define({.offset = kOtpProtection, .writable = 0});
  registers.Define({.offset = kOtpControl, .writable = 0});
  // While locked the register reads 0, so a busy part shows only to software that has unlocked it.
  registers.OnRead(kOtpControl, [this, &registers](uint64_t offset) {
    registers.Poke(offset, otpUnlocked_ ? kOtpEnabled | (OtpReady() ? 0 : kOtpBusy) : 0);
  });
  // Needs the exact unlock value; a write of anything else locks the OTP again.
  registers.OnWrite(kOtpControl, [this](uint64_t, uint32_t, uint32_t written) {
    otpUnlocked_ = written == TaviModel::kOtpUnlock;
  });
  for (uint32_t unit = 0; unit < otp_->config().units; ++unit) {
    const uint64_t offset = kOtpData + 4 * unit;
    registers.Define({.offset = offset, .writable = 0});
    registers.OnRead(offset, [this, unit, &registers](uint64_t at) {
      registers.Poke(at, otp_->ReadUnit(4 * unit).value_or(0xFFFFFFFF));
    });
    registers.OnWrite(offset, [this, unit](uint64_t, uint32_t, uint32_t written) {
      // A write while locked or busy is lost without a sign; software has to poll the busy bit
      // between dwords.
      if (!otpUnlocked_ || !OtpReady()) return;
      // A stuck dword is not programmed, but the busy time still runs, so the failure shows only
      // when the dword is read back.
      if (otpStuckUnit_ != 4 * unit) otp_->ProgramUnit(4 * unit, written);
      OtpProgrammed();
    });
  }
  for (uint32_t lock = 0; lock < kOtpLockBits; ++lock) {
    const uint64_t offset = kOtpLocks + 4 * lock;
    // Lock n covers the group that starts at byte n x lockGroupBytes().
    const uint32_t byte = lock * otp_->lockGroupBytes();
    registers.Define({.offset = offset, .writable = 0});
    registers.OnRead(offset, [this, byte, &registers](uint64_t at) {
      registers.Poke(at, otp_->Locked(byte) ? 1 : 0);
    });
    // Locks go one way: writing 0 does nothing, so a set lock cannot be cleared through the
    // register.
    registers.OnWrite(offset, [this, byte](uint64_t, uint32_t, uint32_t written) {
      if (!otpUnlocked_ || !OtpReady() || (written & 1) == 0) return;
      otp_->Lock(byte);
      OtpProgrammed();
    });
  }
}

// Ready again at the very nanosecond otpBusyUntil_ names; the stuck knob overrides the time.
bool TaviFlash::OtpReady() const { return !otpStuck_ && clock().Now() >= otpBusyUntil_; }

// Follows an accepted OTP write: starts the busy time and hands the whole OTP on to be kept.
void TaviFlash::OtpProgrammed() {
  otpBusyUntil_ = clock().Now() + kOtpProgramNanoseconds;
  KeepOtp();
}

// Reads from the parallel part if one is configured, else joins the serial part's bytes low byte
// first: 0x34, 0x12 read as 0x1234. Without a part each byte reads 0xFF.
uint32_t TaviFlash::WindowRead(uint64_t offset, unsigned width) {
  if (parallelConfig_) return Parallel().WindowRead(offset, width);
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= uint32_t{serial_ ? serial_->Byte(static_cast<uint32_t>(offset + byte)) : uint8_t{0xFF}}
             << 8 * byte;
  return value;
}

void TaviFlash::WindowWrite(uint64_t offset, unsigned width, uint32_t value) {
  // The parallel part gets the write whatever the EECD field says, because SetWriteEnabled has
  // already told it whether writes take.
  if (parallelConfig_) {
    Parallel().WindowWrite(offset, width, value);
    return;
  }
  // Dropped silently without a part, while writes are not enabled, and on T130, whose serial part
  // is written through FLA's lines alone.
  if (!serial_ || !WritesEnabled() || linesWriteOnly_) return;
  std::vector<uint8_t> bytes;
  for (unsigned byte = 0; byte < width; ++byte)
    bytes.push_back(static_cast<uint8_t>(value >> 8 * byte));
  CycleStarted();
  serial_->ProgramNow(static_cast<uint32_t>(offset), bytes);
}

// On the on-board path FLOP comes from the shadow RAM: its high opcode byte is what StartCommit
// erases with, its low one what EraseAll uses. Words 0x11 = 0x2001 and 0x4A = 0x6220 give 0x2000 |
// 0x62, and bit 5 of the latter sets bit 18: 0x42062. Bit 2 of word 0x12 would add 0x10000. On the
// other paths the current value is returned unchanged.
uint32_t TaviFlash::FlopReset() const {
  if (path_ != kOnBoard || shadow_.empty()) return flop_;
  constexpr uint32_t kSectorEraseWord = 0x11;
  constexpr uint32_t kDeviceEraseWord = 0x4A;
  constexpr uint16_t kFourKilobyteSectors = 0x0004;
  constexpr uint16_t kBurst = 0x0020;
  const uint16_t device = shadow_[kDeviceEraseWord];
  return (shadow_[kSectorEraseWord] & 0xFF00u) | device >> 8 |
         ((shadow_[kValidityWord] & kFourKilobyteSectors) != 0 ? 1u << 16 : 0) |
         ((device & kBurst) != 0 ? 1u << 18 : 0);
}

// The bank of the shadow RAM in the flash: t126's valid one (bank 0 first).
bool TaviFlash::BankValid(uint32_t bank) const {
  // bank is the bank's byte address, not its number. Needs a serial part.
  const uint32_t byte = bank + 2 * kValidityWord;
  const uint16_t word = static_cast<uint16_t>(serial_->Byte(byte) | serial_->Byte(byte + 1) << 8);
  return (word & kValidityMask) == kValid;
}

// On power loss the new epoch turns a scheduled FinishCommit into a no-op, so a block already
// erased stays erased. The shadow RAM is not touched here; PowerUp reads it afresh when power
// returns.
void TaviFlash::PowerChanged(bool powered) {
  if (powered) {
    PowerUp();
    return;
  }
  ++commitEpoch_;
  committing_ = false;
  lines_.Forget();
  if (serial_) serial_->PowerOff();
}

// Works from the configuration alone. An unknown device, a card without a flash and a path without
// BARCTRL all give 0.
uint32_t TaviFlash::RegisterBarWindow(const TaviConfig& config) {
  const TaviGeneration* generation = FindTaviGeneration(config.device);
  return generation != nullptr && config.flash && PathOf(*generation).barControl != 0
             ? WindowOf(BarControlOf(*config.flash))
             : 0;
}

// Drops a commit left over from before and copies the active bank into the shadow RAM, so words
// written but not committed are lost. Without a flash the shadow RAM and FLOP keep their values.
void TaviFlash::PowerUp() {
  ++commitEpoch_;
  committing_ = false;
  if (shadow_.empty() || !serial_) return;
  // Bank 1 wins only when bank 0 is invalid and bank 1 valid; with both or neither valid it is
  // bank 0. This has to be settled before the copy below, which reads from the active bank.
  if (path_ == kSequencer) bank1_ = !BankValid(0) && BankValid(kShadowBankBytes);
  for (uint32_t word = 0; word < kShadowWords; ++word) {
    const uint32_t byte = ActiveBank() + 2 * word;
    shadow_[word] = static_cast<uint16_t>(serial_->Byte(byte) | serial_->Byte(byte + 1) << 8);
  }
  // After the copy, since the on-board path derives FLOP from the words just read.
  flop_ = FlopReset();
}

// A commit: T113/T114 erase the block that holds byte 0 with FLOP's
// sector-erase opcode and program the shadow RAM there; t126 erases the
// other bank's 4 KB, programs it, makes it the active bank and, when it is
// valid, clears the old bank's validity.
void TaviFlash::StartCommit() {
  if (!serial_) return;
  // Set before the knob is tested: with commitNever_ on, the commit counts as under way, and later
  // requests are ignored, until NeverCommit(false) or a power change.
  committing_ = true;
  if (commitNever_) return;
  // Counted once for the whole commit, so a failing cycle spoils its erase and its programs
  // together.
  CycleStarted();
  // The on-board path has the one place at byte 0. On t126 it is the bank not in use: 0 when bank
  // 1 is active, else kShadowBankBytes.
  const uint32_t other = path_ == kOnBoard || bank1_ ? 0 : kShadowBankBytes;
  const uint32_t target = commitKeepsBank_ ? ActiveBank() : other;
  const auto& erases = serial_->config().erases;
  // On the on-board path the opcode must match FLOP bits 15:8, and whole-part erases (0 bytes) are
  // passed over, so a commit cannot wipe the rest of the flash. On t126 the first erase of exactly
  // a bank's size is taken.
  const auto erase = std::find_if(erases.begin(), erases.end(), [&](const SpiFlashErase& e) {
    return path_ == kOnBoard ? e.opcode == static_cast<uint8_t>(flop_ >> 8) && e.bytes != 0
                             : e.bytes == kShadowBankBytes;
  });
  // A snapshot: shadow words written after this point wait for the next commit.
  std::vector<uint8_t> bytes = LittleEndianBytes(shadow_);
  // Without a matching erase the programming follows after 1 ns; otherwise just after the erase's
  // own time.
  uint64_t wait = 1;
  if (erase != erases.end()) {
    // false means the slot has lost power, so nothing more may be done to the part.
    if (!CountFlashOperation()) return;
    serial_->EraseNow(clock(), erase->opcode, target);
    wait += erase->nanoseconds;
  }
  clock().ScheduleAfter(wait, [this, epoch = commitEpoch_, target, bytes = std::move(bytes)] {
    FinishCommit(epoch, target, bytes);
  });
}

// Waits for the part while it stays busy.
void TaviFlash::FinishCommit(uint64_t epoch, uint32_t target, std::vector<uint8_t> bytes) {
  // A power change since StartCommit moved the epoch on, and this commit no longer counts.
  if (epoch != commitEpoch_) return;
  // Looks again every millisecond. With the stuck-cycle knob on, this goes on until the knob is
  // released or the epoch changes.
  if (serial_->busy()) {
    clock().ScheduleAfter(kMillisecond, [this, epoch, target, bytes = std::move(bytes)] {
      FinishCommit(epoch, target, bytes);
    });
    return;
  }
  // The words past the limit become 0xFF. With 16 words, bytes 0-31 are programmed and the
  // validity word at bytes 36-37 stays erased, so the new bank is invalid; 19 words are the fewest
  // that include it.
  if (path_ == kSequencer && commitWords_)
    std::fill(bytes.begin() + std::min<size_t>(2 * *commitWords_, bytes.size()), bytes.end(),
              uint8_t{0xFF});
  // The high byte keeps bits 15:14 at 11, so the bank holds its data but does not count as valid.
  if (path_ == kSequencer && commitValidityFails_) bytes[2 * kValidityWord + 1] = 0xFF;
  if (!CountFlashOperation()) return;
  serial_->ProgramNow(target, bytes);
  if (path_ == kSequencer) {
    // Read before bank1_ changes, because ActiveBank() names the target afterwards.
    const uint32_t old = ActiveBank();
    bank1_ = target != 0;
    // The old bank is retired only once the new one checks as valid; after a spoilt commit the
    // next PowerUp therefore finds the old contents. The test for the same bank keeps a commit
    // that stayed in place from invalidating what it just wrote.
    if (old != target && BankValid(target)) {
      const uint32_t byte = old + 2 * kValidityWord + 1;
      // Clears bit 14 alone, 01 to 00, which programming can do without erasing the bank.
      const uint8_t invalid = static_cast<uint8_t>(serial_->Byte(byte) & ~(kValid >> 8));
      serial_->ProgramNow(byte, std::span(&invalid, 1));
    }
  }
  committing_ = false;
}

// The nth cycle from the knob on fails: programs and erases of the part
// change nothing until the next cycle starts.
void TaviFlash::CycleStarted() {
  // Must be called before each program or erase. It first ends the failure of the cycle before,
  // then counts down. With a count of 2 the next cycle works, the second fails and the third works
  // again; 0 means the knob is off.
  if (!serial_) return;
  if (failingCycle_) {
    serial_->FailPrograms(false);
    serial_->FailErases(false);
    failingCycle_ = false;
  }
  if (cyclesBeforeError_ != 0 && --cyclesBeforeError_ == 0) {
    serial_->FailPrograms(true);
    serial_->FailErases(true);
    failingCycle_ = true;
  }
}

// false once the power-loss knob has cut the slot power.
bool TaviFlash::CountFlashOperation() {
  // Counts the commits' operations: the erase, then the main program. With 1 left, the erase takes
  // place and the program does not, so the target stays erased. Callers must stop when this
  // returns false.
  if (!powerLossAfter_) return true;
  if (*powerLossAfter_ > 0) {
    --*powerLossAfter_;
    return true;
  }
  // Cleared before the power goes, so the knob acts once and not again after the next power-up.
  powerLossAfter_.reset();
  model_.card().SetPowered(false);
  return false;
}

void TaviFlash::NeverCommit(bool never) {
  commitNever_ = never;
  // Releasing the knob runs the held commit from its start, with the shadow RAM as it is now
  // rather than as it was when the commit was requested.
  if (!never && committing_) {
    committing_ = false;
    StartCommit();
  }
}

// The flag is stored because the sequencer and the parallel part may not exist yet; they take it
// over when they are made.
void TaviFlash::StickCycles(bool stuck) {
  cyclesStuck_ = stuck;
  if (serial_) serial_->SetBusyStuck(stuck);
  if (sequencer_) sequencer_->NeverComplete(stuck);
  if (parallel_) parallel_->StickToggle(stuck);
}

void TaviFlash::RejectSequencerCommands(bool reject) {
  sequencerRejects_ = reject;
  if (sequencer_) sequencer_->RejectCommands(reject);
}

void TaviFlash::KeepOtp() { keep_("otp", 0, OtpBlob()); }

// The OTP's bytes, then a byte for each lock bit.
std::vector<uint8_t> TaviFlash::OtpBlob() const {
  // Restore depends on this layout: the lock bytes begin right at otp_->size().
  std::vector<uint8_t> blob(otp_->bytes().begin(), otp_->bytes().end());
  for (uint32_t lock = 0; lock < kOtpLockBits; ++lock)
    blob.push_back(otp_->Locked(lock * otp_->lockGroupBytes()) ? 1 : 0);
  return blob;
}

// The names match those passed to keep_. "flash" appears at most once, as the constructor
// configures a serial or a parallel part, not both. Not const, because Parallel() may have to make
// the part first.
std::vector<std::pair<std::string_view, std::vector<uint8_t>>> TaviFlash::Blobs() {
  std::vector<std::pair<std::string_view, std::vector<uint8_t>>> blobs;
  if (serial_)
    blobs.emplace_back("flash", std::vector(serial_->bytes().begin(), serial_->bytes().end()));
  if (parallelConfig_)
    blobs.emplace_back("flash", std::vector(Parallel().bytes().begin(), Parallel().bytes().end()));
  if (otp_) blobs.emplace_back("otp", OtpBlob());
  return blobs;
}

// Puts saved contents back into the part of that name. A name the card does not have is ignored, a
// size that differs throws before anything changes. The shadow RAM is left as it is; copying from
// the flash is PowerUp's work.
void TaviFlash::Restore(std::string_view blob, std::span<const uint8_t> bytes) {
  const auto saved = Blobs();
  const auto current = std::find_if(saved.begin(), saved.end(),
                                    [&](const auto& named) { return named.first == blob; });
  if (current == saved.end()) return;
  if (current->second.size() != bytes.size())
    throw std::runtime_error(model_.card().name() + "." + std::string(blob) + ".bin holds " +
                             std::to_string(bytes.size()) + " bytes; the card's part holds " +
                             std::to_string(current->second.size()));
  if (blob == "otp") {
    otp_->Load(bytes.first(otp_->size()));
    for (uint32_t lock = 0; lock < kOtpLockBits; ++lock)
      if (bytes[otp_->size() + lock] != 0) otp_->Lock(lock * otp_->lockGroupBytes());
  } else if (serial_) {
    serial_->Load(bytes);
  } else {
    Parallel().Load(bytes);
  }
}

namespace {

// The paths' configuration as the card's settings give it.
const TaviConfig& SettingsOf(const CardDescription& card) {
  // Throws std::bad_any_cast if the card's settings are of another type, so use it for this
  // model's cards only.
  return std::any_cast<const TaviConfig&>(card.settings);
}

TaviFlashPath PathOf(const CardDescription& card) {
  // Dereferences the lookup without a test: the card's device must belong to a known generation.
  return PathOf(*FindTaviGeneration(SettingsOf(card).device)).path;
}

// Guards the faults whose actions use flash.serial() without a null test; a parallel part is
// refused for the same reason.
void NeedFlash(const Entry& fault, const CardDescription& card) {
  const TaviFlashPath path = PathOf(card);
  if (!SettingsOf(card).flash || SettingsOf(card).flash->parallel || path == kNone ||
      path == kParallel)
    fault.Fail("the card has no serial flash on these paths");
}

// Finds the TaviFlash when the action runs, not when the fault is read, since at that time there
// is only a card description.
FaultAction OnFlash(std::function<void(TaviFlash&, VirtualClock&)> knob) {
  return [knob = std::move(knob)](Card& card) {
    TaviModel& model = card.model<TaviModel>();
    knob(model.flash(), model.machine().clock());
  };
}

FaultAction ReadCommitNever(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  // Checked while the machine file is read, so a fault that does not suit the card is reported
  // there and not in the middle of a run.
  const TaviFlashPath path = PathOf(card);
  if (!SettingsOf(card).flash || (path != kOnBoard && path != kSequencer))
    fault.Fail("the card has no shadow RAM that commits to a flash");
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.NeverCommit(on); }));
}

void NeedBanks(const Entry& fault, const CardDescription& card) {
  if (PathOf(card) != kSequencer || !SettingsOf(card).flash)
    fault.Fail("the card has no flash banks that commits alternate");
}

FaultAction ReadCommitKeepsBank(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  NeedBanks(fault, card);
  // StartCommit then erases and programs the active bank itself, so target and old bank are the
  // same.
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.KeepBankOnCommit(on); }));
}

void NeedShadowWrites(const Entry& fault, const CardDescription& card) {
  const TaviFlashPath path = PathOf(card);
  // Mirrors the constructor's rule for shadow_: the on-board path needs a flash, the other two do
  // not. Keep the two in step.
  if (path != kSequencer && path != kFlashless && (path != kOnBoard || !SettingsOf(card).flash))
    fault.Fail("the card has no shadow RAM written through EEWR or SRWR");
}

// "nth": the first write that sticks, counted from the fault on (1: the next).
FaultAction ReadShadowWriteStuck(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"nth", "hold_nanoseconds"});
  NeedShadowWrites(fault, card);
  const uint32_t nth = static_cast<uint32_t>(fault.NumberOr("nth", 1, UINT32_MAX));
  if (nth == 0) fault.Field("nth").Fail("counts from 1");
  // The knob takes the number of writes that still land, hence nth - 1: 1 means none do and the
  // next one sticks.
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [nth](TaviFlash& flash, bool on) { flash.StickShadowWrites(on, nth - 1); }));
}

// "mask": the bits of each written word that land (default the low byte).
FaultAction ReadShadowWritePartial(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"mask", "hold_nanoseconds"});
  NeedShadowWrites(fault, card);
  const auto mask = static_cast<uint16_t>(fault.NumberOr("mask", 0x00FF, 0xFFFF));
  return OnFlash(machinefile::HeldKnob<TaviFlash>(fault, [mask](TaviFlash& flash, bool on) {
    // Turning the knob off restores the full mask, so whole words land again.
    flash.LandShadowWritesPartly(on ? mask : uint16_t{0xFFFF});
  }));
}

// "words": how many of the bank's first words a commit programs.
FaultAction ReadCommitPartial(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"words", "hold_nanoseconds"});
  NeedBanks(fault, card);
  // At most the bank's word count, half its bytes; 0 is allowed and leaves the bank erased.
  const auto words = static_cast<uint32_t>(fault.Field("words").Number(TaviFlash::kShadowBankBytes / 2));
  return OnFlash(machinefile::HeldKnob<TaviFlash>(fault, [words](TaviFlash& flash, bool on) {
    flash.CommitOnlyWords(on ? std::optional<uint32_t>(words) : std::nullopt);
  }));
}

FaultAction ReadCommitValidityFails(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  NeedBanks(fault, card);
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.FailCommitValidity(on); }));
}

// "operations": how many more of the commits' flash operations take place.
FaultAction ReadFlashPowerLoss(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"operations"});
  const TaviFlashPath path = PathOf(card);
  if (!SettingsOf(card).flash || (path != kOnBoard && path != kSequencer))
    fault.Fail("the card has no shadow RAM that commits to a flash");
  // 0 cuts the power at the next commit's first operation, before its erase.
  const uint64_t operations = fault.Field("operations").Number();
  return OnFlash([operations](TaviFlash& flash, VirtualClock&) {
    flash.LosePowerAfterFlashOperations(operations);
  });
}

// "address": the byte that programs leave as it is.
FaultAction ReadProgramFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"address", "hold_nanoseconds"});
  NeedFlash(fault, card);
  const auto address = static_cast<uint32_t>(fault.Field("address").Number(UINT32_MAX));
  return OnFlash(machinefile::HeldKnob<TaviFlash>(fault, [address](TaviFlash& flash, bool on) {
    flash.serial()->FailProgramAt(on ? std::optional<uint32_t>(address) : std::nullopt);
  }));
}

// The part's block-protect bits all set: no erase or program takes.
FaultAction ReadWriteProtect(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  NeedFlash(fault, card);
  return OnFlash(machinefile::HeldKnob<TaviFlash>(fault, [](TaviFlash& flash, bool on) {
    flash.serial()->SetBlockProtect(on ? SpiFlash::kStatusBlockProtect : 0);
  }));
}

FaultAction ReadCycleStuck(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  NeedFlash(fault, card);
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.StickCycles(on); }));
}

FaultAction ReadSequencerRejects(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  if (PathOf(card) != kSequencer || !SettingsOf(card).flash)
    fault.Fail("the card has no flash sequencer");
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.RejectSequencerCommands(on); }));
}

FaultAction ReadCycleError(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"nth"});
  NeedFlash(fault, card);
  const uint32_t nth = static_cast<uint32_t>(fault.NumberOr("nth", 1, UINT32_MAX));
  if (nth == 0) fault.Field("nth").Fail("counts from 1");
  return OnFlash([nth](TaviFlash& flash, VirtualClock&) { flash.FailCycle(nth); });
}

// Nobody is granted FLA's lines, for good or for a while.
FaultAction ReadFlashGrant(const Entry& fault, const CardDescription& card) {
  // Reads the fault's fields, shared with the other users of such lines, into an action on an
  // NvmLines object; the wrapper below applies it to the flash's own.
  NvmLinesAction action = ReadStoppedGrants(fault);
  NeedFlash(fault, card);
  if (PathOf(card) == kPins) fault.Fail("a T101's flash pins have no request and grant");
  return OnFlash([action = std::move(action)](TaviFlash& flash, VirtualClock& clock) {
    action(flash.lines(), clock);
  });
}

void NeedOtp(const Entry& fault, const CardDescription& card) {
  const TaviFlashPath path = PathOf(card);
  // The path is enough: the constructor makes an OTP on both, even with no contents given.
  if (path != kSequencer && path != kFlashless) fault.Fail("the card has no OTP");
}

void NeedFirmwareUpdate(const Entry& fault, const CardDescription& card) {
  if (PathOf(card) != kSequencer || !SettingsOf(card).flash)
    fault.Fail("the card has no flash that takes firmware updates");
}

FaultAction ReadOtpNeverReady(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  NeedOtp(fault, card);
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.StickOtp(on); }));
}

// "offset": the byte offset of the dword that programs leave as it is.
FaultAction ReadOtpUnitStuck(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"offset"});
  NeedOtp(fault, card);
  // A byte offset, as DefineOtp compares it with 4 x unit; 0xFC is the 64th dword.
  const uint32_t offset = static_cast<uint32_t>(fault.Field("offset").Number(0xFC));
  if (offset % 4 != 0) fault.Field("offset").Fail("a dword's offset is a multiple of 4");
  return OnFlash([offset](TaviFlash& flash, VirtualClock&) { flash.StickOtpUnit(offset); });
}

FaultAction ReadDumpFailed(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  NeedFirmwareUpdate(fault, card);
  // Shows as a clear done bit in EECD, as during a commit.
  return OnFlash(machinefile::HeldKnob<TaviFlash>(
      fault, [](TaviFlash& flash, bool on) { flash.FailLastDump(on); }));
}

// "result": "refused" or "never" (the authentication never finishes).
FaultAction ReadAuthentication(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"result"});
  NeedFirmwareUpdate(fault, card);
  const std::string result = fault.Field("result").Text();
  if (result != "refused" && result != "never")
    fault.Field("result").Fail("expected \"refused\" or \"never\"");
  const TaviFlash::Authentication how = result == "refused" ? TaviFlash::Authentication::kRefuse
                                                            : TaviFlash::Authentication::kNever;
  return OnFlash([how](TaviFlash& flash, VirtualClock&) { flash.Authenticate(how); });
}

FaultAction ReadUpdateUnfinished(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({});
  NeedFirmwareUpdate(fault, card);
  return OnFlash([](TaviFlash& flash, VirtualClock&) { flash.LeaveUpdateUnfinished(); });
}

using FlashFault = machinefile::FaultReader<FaultAction>;
// Ties the names used in the machine file to their readers; a reader without a row here cannot be
// reached.
constexpr std::array kFlashFaults = {
    FlashFault{"commit_never", &ReadCommitNever},
    FlashFault{"commit_keeps_bank", &ReadCommitKeepsBank},
    FlashFault{"shadow_write_stuck", &ReadShadowWriteStuck},
    FlashFault{"shadow_write_partial", &ReadShadowWritePartial},
    FlashFault{"commit_partial", &ReadCommitPartial},
    FlashFault{"commit_validity_fails", &ReadCommitValidityFails},
    FlashFault{"flash_power_loss", &ReadFlashPowerLoss},
    FlashFault{"flash_program_fault", &ReadProgramFault},
    FlashFault{"flash_write_protect", &ReadWriteProtect},
    FlashFault{"flash_cycle_stuck", &ReadCycleStuck},
    FlashFault{"flash_cycle_error", &ReadCycleError},
    FlashFault{"sequencer_rejects", &ReadSequencerRejects},
    FlashFault{"flash_grant", &ReadFlashGrant},
    FlashFault{"otp_never_ready", &ReadOtpNeverReady},
    FlashFault{"otp_unit_stuck", &ReadOtpUnitStuck},
    FlashFault{"dump_failed", &ReadDumpFailed},
    FlashFault{"authentication", &ReadAuthentication},
    FlashFault{"update_unfinished", &ReadUpdateUnfinished},
};

}  // namespace

FaultAction ReadTaviFlashFault(const Entry& fault, std::string_view name,
                               const CardDescription& card) {
  return machinefile::ReadFault(kFlashFaults, fault, name, card);
}

// "flash": the part's "bytes", its identification bytes ("jedec"), its
// contents ("image": a file of bytes or runs of "bytes"), a serial part's
// "status" at power-up, the read-ID opcodes it answers ("id_opcodes"), from
// T123 on "barctrl", on T113 and T114 "onboard_flash" ("writable" or
// "shared"), on t126 "protected" (the flash in protected mode), and on T130
// "parallel" (a parallel part in the flash BAR).
void ReadTaviFlash(const Entry& entry, TaviConfig& config) {
  entry.ExpectObject({"bytes", "jedec", "image", "status", "barctrl", "onboard_flash",
                      "id_opcodes", "protected", "parallel"});
  // Starts from the part's defaults; a key left out keeps the default. Whether the values suit the
  // generation is tested later, in the TaviFlash constructor.
  TaviFlashPart& part = config.flash.emplace();
  part.protectedMode = entry.FlagOr("protected", false);
  part.parallel = entry.FlagOr("parallel", false);
  part.bytes = static_cast<uint32_t>(entry.NumberOr("bytes", part.bytes, UINT32_MAX));
  ReadTaviIdentification(entry, part.jedec, part.idOpcodes);
  // A text value names a file, anything else is read as runs. Its length is compared with "bytes"
  // only in the constructor.
  if (const std::optional<Entry> image = entry.Find("image"))
    part.image = image->IsText() ? machinefile::ReadBinaryFile(*image)
                                 : machinefile::ReadRuns<uint8_t>(*image, "bytes", 0xFFFFFF);
  if (const std::optional<Entry> access = entry.Find("onboard_flash")) {
    const std::string text = access->Text();
    if (text != "writable" && text != "shared") access->Fail("expected \"writable\" or \"shared\"");
    part.shared = text == "shared";
  }
  // Set only when the key is present, so that an explicit 0 differs from none, for which
  // BarControlOf works out a value. 0x27FF allows bit 13 and bits 10:0.
  if (entry.Find("barctrl"))
    part.barControl = static_cast<uint32_t>(entry.NumberOr("barctrl", 0, 0x27FF));
  if (const std::optional<Entry> status = entry.Find("status")) {
    part.status = static_cast<uint8_t>(status->Number(0xFF));
    if ((part.status & ~SpiFlash::kStatusWritable) != 0)
      status->Fail("only the status register's bits 2-5 and 7 are set at power-up");
  }
}

std::vector<SpiFlashIdCommand> TaviIdCommands(std::span<const uint8_t> opcodes,
                                              const std::vector<uint8_t>& jedec) {
  std::vector<SpiFlashIdCommand> commands;
  // The JEDEC opcode is answered straight away, the others after three more bytes; all give the
  // same identification.
  for (const uint8_t opcode : opcodes)
    commands.push_back({opcode, opcode == kJedecId ? 0u : 3u, jedec});
  return commands;
}

// Overwrites only what the entry names, so the caller's defaults stand for a missing key.
void ReadTaviIdentification(const Entry& entry, std::vector<uint8_t>& jedec,
                            std::vector<uint8_t>& opcodes) {
  const auto bytes = [](const Entry& list) {
    std::vector<uint8_t> read;
    for (const Entry& byte : list.Items()) read.push_back(static_cast<uint8_t>(byte.Number(0xFF)));
    return read;
  };
  if (const std::optional<Entry> answer = entry.Find("jedec")) {
    jedec = bytes(*answer);
    if (jedec.size() != 3) answer->Fail("expected three bytes");
  }
  if (const std::optional<Entry> listed = entry.Find("id_opcodes")) opcodes = bytes(*listed);
}

// "otp": a file of bytes or runs of "bytes" (the rest 0).
void ReadTaviOtp(const Entry& entry, TaviConfig& config) {
  config.otp = entry.IsText() ? machinefile::ReadBinaryFile(entry)
                              : machinefile::ReadRuns<uint8_t>(entry, "bytes", 0xFF, uint8_t{0});
}

}  // namespace hwxsim
