// The simulated 100G card's flash: the SPI part, the controller that reads,
// programs and erases it for the host, and the firmware's own flash work
// (modules over the admin queue, the shadow RAM's banks).
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "hwxsim/fpga100g.h"
#include "hwxsim/machine.h"

namespace hwxsim {

using namespace fpga100g;

namespace {

// Sector size of the part, and also the unit of a module's size word. It must stay a power of two,
// because the controller rounds addresses down by masking with kSector - 1.
constexpr uint32_t kSector = 4096;
constexpr uint8_t kSectorErase = 0x20;
constexpr uint64_t kSectorEraseNanoseconds = 20'000'000;
constexpr std::string_view kFlashBlob = "flash";
constexpr uint32_t kNvmModuleWord = 0x42;
constexpr uint32_t kOptionRomWord = 0x44;
constexpr uint32_t kSecondBank = 0x10000;
constexpr uint8_t kBankStateMask = 0xC0;
constexpr uint8_t kBankValid = 0x40;
constexpr uint32_t kLastCommand = 1;

// An NVM command's module pointer (P+1), byte length (P+2) and offset
// (P+4), and whether they name words of the shadow RAM.
struct ShadowRamRange {
  uint32_t pointer;
  uint32_t length;
  uint32_t offset;

  explicit ShadowRamRange(const AdminDescriptor& sent)
      : pointer(sent.Param(1, 1)), length(sent.Param(2, 2)), offset(sent.Param(4)) {}
  // Offset and length must both be even, since the shadow RAM is addressed in 16-bit words. The
  // offset is compared first so that words - offset / 2 cannot wrap: with 100 words, offset 196
  // and length 8, 98 <= 100 holds but 4 <= 2 does not, and the range is refused.
  bool Within(size_t words) const {
    return pointer == 0 && offset % 2 == 0 && length % 2 == 0 && offset / 2 <= words &&
           length / 2 <= words - offset / 2;
  }
  // These halves are meaningful only once Within has passed; an odd offset or length would be
  // rounded down here.
  uint32_t first() const { return offset / 2; }
  uint32_t words() const { return length / 2; }
};

// The module of an NVM command's pointer: only the NVM module and the
// option ROM are the firmware's to read, erase and update.
std::optional<Fpga100gFlashRange> ModuleOf(const Fpga100gModel& model, uint32_t pointer) {
  if (pointer != kNvmModuleWord && pointer != kOptionRomWord) return std::nullopt;
  const std::optional<Fpga100gFlashRange> module = model.FlashModule(pointer);
  // A module of no bytes counts as absent, so the callers can take it that a returned range holds
  // something.
  if (!module || module->bytes == 0) return std::nullopt;
  return module;
}

// Where a command's bytes lie in the flash: beyond the shadow RAM on
// pointer 0 (the flat flash) or inside the pointer's module; nothing when
// they reach past either.
std::optional<uint32_t> FlashOffset(const Fpga100gModel& model, const ShadowRamRange& range) {
  // Pointer 0 takes the whole flash as its area, which makes the offset an absolute flash address.
  Fpga100gFlashRange area{0, static_cast<uint32_t>(model.flash().bytes().size())};
  if (range.pointer != 0) {
    const std::optional<Fpga100gFlashRange> module = ModuleOf(model, range.pointer);
    if (!module) return std::nullopt;
    area = *module;
  }
  // Written as a subtraction so that a large offset plus length cannot overflow: in an area of
  // 8192 bytes, offset 8000 leaves 192, so a length of 200 is refused.
  if (range.offset > area.bytes || range.length > area.bytes - range.offset) return std::nullopt;
  return area.first + range.offset;
}

// True for an empty span as well. Such bytes need no programming after an erase, which leaves them
// at 0xFF.
bool Erased(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0xFF; });
}

}  // namespace

// A sector the firmware rewrites: erased, then programmed with these bytes.
struct Fpga100gModel::SectorWrite {
  uint32_t sector;
  std::vector<uint8_t> bytes;
};

// An unprotected part erased in 4 KB sectors, as the controller and the
// firmware both use it.
SpiFlashConfig Fpga100gModel::FlashPart(uint32_t bytes) {
  SpiFlashConfig part;
  part.bytes = bytes;
  part.erases = {{kSectorErase, kSector, kSectorEraseNanoseconds}};
  part.status = 0;
  return part;
}

// The flash starts as the settings' image (the rest erased); its programs
// and erases are logged, by the controller as "flash-program" and
// "flash-erase", by the firmware as "firmware-flash", and kept in the state
// folder as they end.
void Fpga100gModel::SetUpFlash() {
  std::vector<uint8_t> bytes(flash_.bytes().size(), 0xFF);
  std::copy(config_.flashImage.begin(), config_.flashImage.end(), bytes.begin());
  flash_.Load(bytes);
  // The part reports only what happened, not who asked, so the agent is taken from programAgent_,
  // which ProgramFlash sets before it starts. ProgramFlash also picks up its result from
  // programFailed_.
  flash_.OnProgram([this](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
    programFailed_ = failed;
    FlashChanged(programAgent_, "flash-program", address, count, unerased, failed);
  });
  flash_.OnErase([this](uint32_t address, uint32_t bytes, uint8_t, bool failed) {
    FlashChanged(eraseAgent_, "flash-erase", address, bytes, 0, failed);
    // The continuation is taken out before it is called, because it may start the next sector's
    // erase and store a new eraseEnded_; clearing the member afterwards would lose that one.
    if (const std::function<void(bool)> ended = std::exchange(eraseEnded_, {})) ended(failed);
  });
}

void Fpga100gModel::FlashChanged(FlashAgent agent, OperationKind kind, uint32_t address,
                                 uint32_t bytes, uint32_t value, bool failed) {
  // Work done by the firmware is logged under its own kind whatever the operation was; the kind
  // passed in counts only for the controller.
  Record(agent == FlashAgent::kFirmware ? OperationKind("firmware-flash") : kind, -1, address,
         value, bytes, failed);
  // Only the range that changed is written to the kept copy, and it is taken from the flash as it
  // now stands, so a failed operation is kept with whatever it left behind.
  UpdateBlob(kFlashBlob, address, flash_.bytes().subspan(address, bytes));
}

bool Fpga100gModel::ProgramFlash(FlashAgent agent, uint32_t first,
                                 std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  programAgent_ = agent;
  // Failure is assumed until the OnProgram hook says otherwise, so a program that the part never
  // reports counts as failed. The result is read straight after ProgramNow, which therefore has to
  // run the hook before it returns.
  programFailed_ = true;
  flash_.ProgramNow(first, bytes);
  return !programFailed_;
}

// A busy part takes no erase: ended(true) at once.
void Fpga100gModel::EraseSector(FlashAgent agent, uint32_t sector,
                                std::function<void(bool)> ended) {
  // Leaves eraseAgent_ and eraseEnded_ alone, since they belong to the operation already under
  // way. The refusal is logged as a failed erase of 0 bytes, because nothing changed.
  if (flash_.busy()) {
    FlashChanged(agent, "flash-erase", sector, 0, 0, true);
    ended(true);
    return;
  }
  // Both members must be set before the erase starts: the OnErase hook reads them when it ends.
  // There is one slot, which suffices because a busy part is turned away above.
  eraseAgent_ = agent;
  eraseEnded_ = std::move(ended);
  flash_.EraseNow(machine().clock(), kSectorErase, sector);
}

// Replaces any byte range although the part erases whole sectors: each touched sector is copied,
// the new bytes are laid over the copy, and the copy is written back. For first 0x1800 and 0x1000
// bytes, sectors 0x1000 and 0x2000 are rewritten, and their bytes outside 0x1800 to 0x27FF keep
// their values.
void Fpga100gModel::RewriteFlash(uint32_t first, std::span<const uint8_t> bytes,
                                 std::function<void(bool)> done) {
  // Shared because the work outlives this call: each erase's continuation holds the list until the
  // last sector is finished. The caller's bytes are copied into it here, so they may go away on
  // return.
  auto sectors = std::make_shared<std::vector<SectorWrite>>();
  const std::span<const uint8_t> flash = flash_.bytes();
  // Held in 64 bits so that a range ending at the top of the 32-bit address space does not wrap to
  // a small end.
  const uint64_t end = uint64_t{first} + bytes.size();
  for (uint64_t at = first - first % kSector; at < end; at += kSector) {
    SectorWrite write{static_cast<uint32_t>(at), {flash.begin() + at, flash.begin() + at + kSector}};
    // Clips the new bytes to this sector; the first and last sectors may be covered only in part.
    for (uint64_t byte = std::max<uint64_t>(at, first); byte < std::min(end, at + kSector); ++byte)
      write.bytes[byte - at] = bytes[byte - first];
    sectors->push_back(std::move(write));
  }
  RewriteSectors(std::move(sectors), 0, std::move(done));
}

// Handles one sector per call: erase it, program it from the erase's continuation, then call
// itself for the next. The first failure ends the chain with done(false) and leaves the later
// sectors untouched; done(true) comes only after the last sector.
void Fpga100gModel::RewriteSectors(std::shared_ptr<const std::vector<SectorWrite>> sectors,
                                   size_t next, std::function<void(bool)> done) {
  if (next == sectors->size()) {
    done(true);
    return;
  }
  const uint32_t sector = (*sectors)[next].sector;
  EraseSector(FlashAgent::kFirmware, sector, [this, sectors, next, done](bool failed) {
    const std::vector<uint8_t>& bytes = (*sectors)[next].bytes;
    // The order matters: nothing is programmed after a failed erase, and a sector meant to be all
    // 0xFF is finished by the erase alone.
    if (failed ||
        (!Erased(bytes) && !ProgramFlash(FlashAgent::kFirmware, (*sectors)[next].sector, bytes))) {
      done(false);
      return;
    }
    RewriteSectors(sectors, next + 1, done);
  });
}

void Fpga100gModel::DefineFlashController(RegisterFile& registers) {
  registers.Define({.offset = kSpiControl});
  // Busy is worked out at each read, so a host polling this register sees an erase end; what it
  // wrote here is not read back.
  registers.OnRead(kSpiControl, [this, &registers](uint64_t at) {
    registers.Poke(at, spiBusyStuck_ || flash_.busy() ? kSpiBusy : 0u);
  });
  // Any write to the control register starts the command, so the command, address, count and data
  // registers have to be filled first.
  registers.OnWrite(kSpiControl,
                    [this, &registers](uint64_t, uint32_t, uint32_t) { RunSpi(registers); });
  registers.Define({.offset = kSpiStatus, .writable = 0});
  registers.OnRead(kSpiStatus,
                   [this, &registers](uint64_t at) { registers.Poke(at, spiStatus_); });
  registers.Define({.offset = kSpiDataIn});
  // Each write adds one word to a queue, which the next command takes, so a program's data goes
  // through this single register in order.
  registers.OnWrite(kSpiDataIn,
                    [this](uint64_t, uint32_t, uint32_t written) { spiIn_.push_back(written); });
  registers.Define({.offset = kSpiDataOut, .writable = 0});
  registers.OnRead(kSpiDataOut, [this, &registers](uint64_t at) {
    // Each read hands out the next word of the last read command; once they are used up, or when
    // there are none, it returns all ones.
    registers.Poke(at, spiOutNext_ < spiOut_.size() ? spiOut_[spiOutNext_++] : 0xFFFFFFFFu);
  });
}

// The status a command ends with: an erase's error shows when the erase
// ends.
void Fpga100gModel::RunSpi(RegisterFile& registers) {
  const uint32_t command = registers.Peek(kSpiCommand);
  const uint64_t address = registers.Peek(kSpiAddress);
  // Only the low 8 bits count, so one command moves at most 255 bytes.
  const uint32_t count = registers.Peek(kSpiCount) & 0xFF;
  // The queue is emptied whatever becomes of the command, so that data left by a refused one
  // cannot end up in the next program.
  const std::vector<uint32_t> data = std::exchange(spiIn_, {});
  const uint64_t size = flash_.bytes().size();
  spiOut_.clear();
  spiOutNext_ = 0;
  spiStatus_ = 0;
  // An injected error uses up one of the remaining count and ends the command before it touches
  // the flash.
  if (spiErrors_ > 0) {
    --spiErrors_;
    spiStatus_ = spiErrorBits_;
    return;
  }
  if (command == kSpiErase) {
    // Any address inside a sector erases that sector: 0x12345 becomes 0x12000. The count plays no
    // part, which is why erases are handled before the range check below.
    const uint64_t sector = address & ~uint64_t{kSector - 1};
    if (sector >= size) {
      spiStatus_ = kSpiError;
      return;
    }
    // Counted when the erase is attempted, so a failed one counts too; commands refused for their
    // range do not.
    ++spiWrites_;
    // Runs when the erase ends, long after RunSpi has returned, or at once if the part is busy.
    // Until then the status reads 0 while the control register shows busy.
    EraseSector(FlashAgent::kController, static_cast<uint32_t>(sector), [this](bool failed) {
      if (failed) spiStatus_ |= kSpiError;
    });
    return;
  }
  // The address is checked first so that size - address cannot wrap. An address equal to the size
  // passes only with a count of 0.
  if (address > size || count > size - address) {
    spiStatus_ = kSpiError;
    return;
  }
  const std::span<const uint8_t> flash = flash_.bytes().subspan(address, count);
  if (command == kSpiRead) {
    // Only whole words are returned, lowest address in the low byte: a count of 6 gives one word
    // and drops the last two bytes.
    for (uint32_t byte = 0; byte + 4 <= count; byte += 4)
      spiOut_.push_back(flash[byte] | uint32_t{flash[byte + 1]} << 8 |
                        uint32_t{flash[byte + 2]} << 16 | uint32_t{flash[byte + 3]} << 24);
    return;
  }
  if (command != kSpiProgram) {
    spiStatus_ = kSpiError;
  } else if (data.size() * 4 != count) {
    spiStatus_ = kSpiSizeMismatch;
  } else {
    std::vector<uint8_t> bytes(count);
    // Unpacks each word low byte first, the reverse of the read: 0x44332211 is programmed as 11 22
    // 33 44.
    for (uint32_t byte = 0; byte < count; ++byte)
      bytes[byte] = static_cast<uint8_t>(data[byte / 4] >> (8 * (byte % 4)));
    ++spiWrites_;
    if (!ProgramFlash(FlashAgent::kController, static_cast<uint32_t>(address), bytes))
      spiStatus_ = kSpiError;
  }
}

uint32_t Fpga100gModel::FlashWindowRead(uint64_t at, unsigned width) const {
  const std::span<const uint8_t> flash = flash_.bytes();
  uint32_t value = 0;
  // Bytes past the end read as 0xFF one by one, so a 4-byte read starting 2 bytes before the end
  // has 0xFFFF in its upper half. The width must not exceed 4, the size of the result.
  for (unsigned byte = 0; byte < width; ++byte)
    value |= uint32_t{at + byte < flash.size() ? flash[at + byte] : uint8_t{0xFF}} << (8 * byte);
  return value;
}

std::optional<std::vector<uint16_t>> Fpga100gModel::ValidBankWords() const {
  const std::optional<uint32_t> bank = ValidBank();
  const std::span<const uint8_t> flash = flash_.bytes();
  // The shadow RAM's size decides how much of the bank is read; a bank that would run past the
  // flash counts as no image.
  if (!bank || *bank + 2 * shadowRam_.size() > flash.size()) return std::nullopt;
  std::vector<uint16_t> words(shadowRam_.size());
  for (size_t word = 0; word < words.size(); ++word)
    words[word] = static_cast<uint16_t>(flash[*bank + 2 * word] | flash[*bank + 2 * word + 1] << 8);
  return words;
}

// A bank is valid when its control word's bits 7:6 are 01; both valid is
// no image either.
std::optional<uint32_t> Fpga100gModel::ValidBank() const {
  const std::span<const uint8_t> flash = flash_.bytes();
  const auto valid = [&](uint32_t bank) {
    return bank < flash.size() && (flash[bank] & kBankStateMask) == kBankValid;
  };
  // Equal answers cover both cases without an image: neither bank valid, and both. With 0x40 at 0
  // and 0xFF at 0x10000, only the first matches after masking, so the result is 0.
  if (valid(0) == valid(kSecondBank)) return std::nullopt;
  return valid(0) ? 0u : kSecondBank;
}

// A flash left without a valid bank (a commit cut short) takes the shadow
// RAM into the first bank, so that the next commit mends it.
void Fpga100gModel::StoreShadowRamInValidBank(std::function<void(bool)> done) {
  const uint32_t bank = ValidBank().value_or(0);
  // A flash too small for the bank is no error: nothing is written and the commit counts as done.
  if (bank + 2 * shadowRam_.size() > flash_.bytes().size()) {
    done(true);
    return;
  }
  std::vector<uint8_t> bytes;
  for (const uint16_t word : shadowRam_) {
    // Low byte first, as ValidBankWords reads it back.
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  // The bank is rewritten in place and stays the valid one; bytes sharing its last sector are
  // preserved by RewriteFlash.
  RewriteFlash(bank, bytes, std::move(done));
}

// A module is described by two neighbouring shadow RAM words: its pointer, then its size in 4 KB
// sectors. Both must lie inside the shadow RAM, hence the check on pointerWord + 1.
std::optional<Fpga100gFlashRange> Fpga100gModel::FlashModule(uint32_t pointerWord) const {
  if (pointerWord + 1 >= shadowRam_.size()) return std::nullopt;
  const uint16_t pointer = shadowRam_[pointerWord];
  if (pointer == 0xFFFF || pointer == 0x7FFF) return std::nullopt;
  // The pointer's top bit selects its unit, sectors when set and 16-bit words when clear: 0x8010
  // starts at 0x10000, while 0x0100 starts at 0x200.
  const uint64_t start =
      (pointer & 0x8000) != 0 ? uint64_t{pointer & 0x7FFFu} * kSector : uint64_t{pointer} * 2;
  const uint64_t size = uint64_t{shadowRam_[pointerWord + 1]} * kSector;
  const uint64_t flash = flash_.bytes().size();
  if (start > flash || size > flash - start) return std::nullopt;
  return Fpga100gFlashRange{static_cast<uint32_t>(start), static_cast<uint32_t>(size)};
}

// A kept flash gives the shadow RAM its start, as at power-on, unless the
// shadow RAM is kept too.
void Fpga100gModel::LoadFlash(const std::filesystem::path& folder) {
  const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kFlashBlob);
  if (!saved) return;
  // A kept file of another size would not fit the part set up from the settings, so loading stops
  // here before anything is replaced.
  if (saved->size() != flash_.bytes().size())
    throw std::runtime_error(card().name() + ".flash.bin holds " + std::to_string(saved->size()) +
                             " bytes; the card's flash " + std::to_string(flash_.bytes().size()));
  flash_.Load(*saved);
  // Without a valid bank the shadow RAM keeps what it already holds.
  if (std::optional<std::vector<uint16_t>> words = ValidBankWords()) shadowRam_ = std::move(*words);
}

void Fpga100gModel::SaveFlash(const std::filesystem::path& folder) {
  SaveBlob(folder, kFlashBlob, flash_.bytes());
}

// A program or erase under way never ends, nor does the firmware's work
// that waited for it.
void Fpga100gModel::FlashPowerOff() {
  flash_.PowerOff();
  eraseEnded_ = {};
}

// Changes the shadow RAM and its kept copy only; the flash bank follows when
// StoreShadowRamInValidBank runs. The caller checks the range beforehand, and at() throws if a
// word lies outside.
void Fpga100gModel::WriteShadowRam(uint32_t word, std::span<const uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (size_t index = 0; index < words.size(); ++index) {
    shadowRam_.at(word + index) = words[index];
    bytes.push_back(static_cast<uint8_t>(words[index]));
    bytes.push_back(static_cast<uint8_t>(words[index] >> 8));
  }
  UpdateBlob(kShadowRamBlob, uint64_t{word} * 2, bytes);
}

std::function<void()> Fpga100gFirmware::Confirmation(const AdminCommand& command,
                                                     uint16_t retval) {
  // The empty function means no event at all, so a caller that runs the result itself has to test
  // it first.
  if (neverConfirm_) return {};
  AdminEvent event{.opcode = 0x0703, .retval = retval};
  const std::span<const uint8_t, AdminDescriptor::kParams> params = command.descriptor.params();
  // Echoes bytes 1 to 7 of the command, its module pointer, length and offset, so the host can
  // match the event to its update.
  std::copy(params.begin() + 1, params.begin() + 8, event.params.begin() + 1);
  // Injected mismatches are used up by the first confirmation built after they are set. They come
  // before the right event and differ in the offset's low byte: for 0x10 and two mismatches, the
  // host sees 0x12, 0x14 and then 0x10.
  std::vector<AdminEvent> events(std::exchange(mismatches_, 0), event);
  for (size_t index = 0; index < events.size(); ++index)
    events[index].params[4] = static_cast<uint8_t>(event.params[4] + 2 + 2 * index);
  events.push_back(event);
  return [this, function = command.function, events] {
    for (const AdminEvent& each : events) model_.adminQueue(function).Post(each);
  };
}

AdminAnswer Fpga100gFirmware::NvmRead(const AdminCommand& command) {
  const ShadowRamRange range(command.descriptor);
  const std::vector<uint16_t>& ram = model_.shadowRam();
  if (range.length == 0) return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  // On pointer 0 the start decides the source: below the shadow RAM's end it reads the RAM, from
  // there on the flat flash. A read that crosses the end is refused, not split: with 0x800 words,
  // offset 0xFFE takes length 2 but not 4, and offset 0x1000 reads the flash.
  if (range.pointer == 0 && range.offset < ram.size() * 2) {
    if (!range.Within(ram.size())) return RefusedAnswer(command, kEinval);
    for (uint32_t word = 0; word < range.words(); ++word) {
      answer.buffer.push_back(static_cast<uint8_t>(ram[range.first() + word]));
      answer.buffer.push_back(static_cast<uint8_t>(ram[range.first() + word] >> 8));
    }
    return answer;
  }
  const std::optional<uint32_t> at = FlashOffset(model_, range);
  if (!at) return RefusedAnswer(command, kEinval);
  const std::span<const uint8_t> bytes = model_.flash().bytes().subspan(*at, range.length);
  answer.buffer.assign(bytes.begin(), bytes.end());
  return answer;
}

// A module's bytes are programmed (only clearing bits: the module is
// erased first); the shadow RAM's last update is written into the valid
// bank before it is confirmed.
AdminAnswer Fpga100gFirmware::NvmUpdate(const AdminCommand& command) {
  const ShadowRamRange range(command.descriptor);
  if (range.length == 0 || command.buffer.size() < range.length)
    return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  // With this fault the update is answered and confirmed as if it had worked, but nothing is
  // written.
  if (ignoreUpdates_) {
    answer.then = Confirmation(command);
    return answer;
  }
  if (range.pointer != 0) {
    const std::optional<uint32_t> at = FlashOffset(model_, range);
    if (!at) return RefusedAnswer(command, kEinval);
    if (!model_.ProgramFlash(FlashAgent::kFirmware, *at,
                             std::span(command.buffer).first(range.length)))
      return RefusedAnswer(command, kEio);
    answer.then = Confirmation(command);
    return answer;
  }
  // Unlike a read, an update on pointer 0 cannot go on into the flat flash; it has to lie wholly
  // in the shadow RAM.
  if (!range.Within(model_.shadowRam().size())) return RefusedAnswer(command, kEinval);
  const std::vector<uint16_t>& readOnly = model_.config().readOnlyWords;
  // One read-only word in the range refuses the whole command, and the check comes before
  // WriteShadowRam so that no part of it is applied.
  if (std::any_of(readOnly.begin(), readOnly.end(), [&](uint16_t word) {
        return word >= range.first() && word < range.first() + range.words();
      }))
    return RefusedAnswer(command, kEperm);
  std::vector<uint16_t> words(range.words());
  for (size_t index = 0; index < words.size(); ++index)
    words[index] =
        static_cast<uint16_t>(command.buffer[2 * index] | command.buffer[2 * index + 1] << 8);
  model_.WriteShadowRam(range.first(), words);
  // Updates without the last-command bit stop at the shadow RAM, so a series of them costs one
  // bank rewrite, at its end.
  if ((command.descriptor.Param(0, 1) & kLastCommand) == 0) {
    answer.then = Confirmation(command);
    return answer;
  }
  // The command is captured by value because it is needed again when the flash work ends.
  // Confirmation is built only then, as its return value depends on whether the bank was stored.
  answer.then = [this, command] {
    model_.StoreShadowRamInValidBank([this, command](bool stored) {
      if (const std::function<void()> confirm = Confirmation(command, stored ? 0 : kEio)) confirm();
    });
  };
  return answer;
}

AdminAnswer Fpga100gFirmware::NvmErase(const AdminCommand& command) {
  const uint32_t pointer = command.descriptor.Param(1, 1);
  // Pointer 0 gives no module, so the shadow RAM and the flat flash cannot be erased by this
  // command.
  const std::optional<Fpga100gFlashRange> module = ModuleOf(model_, pointer);
  if (!module) return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.then = [this, function = command.function, pointer, module = *module] {
    // An image of all 0xFF turns the rewrite into erases without programs, and still preserves
    // neighbouring bytes if the module does not start on a sector boundary.
    const std::vector<uint8_t> erased(module.bytes, 0xFF);
    model_.RewriteFlash(module.first, erased, [this, function, pointer](bool done) {
      // Without a return value set, the erase is done but its event is never sent. A failed erase
      // reports kEio whatever value was set.
      if (!eraseRetval_) return;
      AdminEvent event{.opcode = 0x0702, .retval = done ? *eraseRetval_ : kEio};
      event.params[1] = static_cast<uint8_t>(pointer);
      model_.adminQueue(function).Post(event);
    });
  };
  return answer;
}

}  // namespace hwxsim
