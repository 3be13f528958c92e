// The later generations' NVM: a shadow RAM loaded from the flash part, its
// T314 registers (EERD, EEWR, the commit bits of EEC) and the commit that
// erases the RAM's flash area and programs the RAM there.
#include <algorithm>
#include <stdexcept>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

constexpr uint32_t kEewrWritable = kEerdStart | kEerdAddressMask | 0xFFFF0000;

// The smallest block erase of the part: the commit erases the RAM's area
// block by block.
const SpiFlashErase* SmallestErase(const SpiFlashConfig& config) {
  const SpiFlashErase* smallest = nullptr;
  for (const SpiFlashErase& erase : config.erases)
    if (erase.bytes != 0 && (smallest == nullptr || erase.bytes < smallest->bytes))
      smallest = &erase;
  return smallest;
}

}  // namespace

uint32_t T312ShadowRamWords(T312Generation generation) {
  switch (generation) {
    case T312Generation::kT314:
      return kT314ShadowWords;
    case T312Generation::kT315:
      return kT315ShadowWords;
    default:
      return 0;
  }
}

uint16_t T312Model::NvmWord(uint32_t word) const {
  if (!HasShadowRam()) return eeprom_.Word(word);
  return word < shadow_.words.size() ? shadow_.words[word] : 0xFFFF;
}

// The configured NVM becomes bank 0 of the flash (little-endian words), or
// the RAM itself on a card without flash.
void T312Model::PlaceShadowImage(const std::vector<uint16_t>& nvm) {
  shadow_.words.assign(T312ShadowRamWords(generation_), 0xFFFF);
  if (config_.nvm.empty() && std::none_of(config_.macs.begin(), config_.macs.end(),
                                          [](const auto& mac) { return mac.has_value(); }))
    return;
  const size_t words = std::min(nvm.size(), shadow_.words.size());
  std::copy_n(nvm.begin(), words, shadow_.words.begin());
  if (!config_.flash) return;
  std::vector<uint8_t>& image = config_.flashImage;
  if (image.size() < 2 * words) image.resize(2 * words, 0xFF);
  for (size_t word = 0; word < words; ++word) {
    image[2 * word] = static_cast<uint8_t>(nvm[word]);
    image[2 * word + 1] = static_cast<uint8_t>(nvm[word] >> 8);
  }
}

uint32_t T312Model::ShadowBase() const {
  return generation_ == T312Generation::kT314 && shadow_.bank ? kT314BankBytes : 0;
}

void T312Model::LoadShadowRam() {
  if (!HasShadowRam() || !flash_) return;
  const uint32_t base = ShadowBase();
  for (size_t word = 0; word < shadow_.words.size(); ++word)
    shadow_.words[word] = static_cast<uint16_t>(flash_->Byte(base + 2 * word) |
                                                flash_->Byte(base + 2 * word + 1) << 8);
}

void T312Model::DefineShadowRegisters(uint8_t port) {
  if (generation_ != T312Generation::kT314) return;
  RegisterFile& registers = ports_[port].registers;
  registers.Define({.offset = kEewr, .reset = kEerdDone, .writable = kEewrWritable});
  registers.OnWrite(kEewr, [this, port](uint64_t, uint32_t, uint32_t) { WriteEewr(port); });
}

bool T312Model::WriteShadowWord(uint8_t port, uint32_t word, uint16_t value) {
  if (word >= shadow_.words.size()) return false;
  shadow_.words[word] = value;
  Record("shadow-write", port, word, value, 2);
  return true;
}

// A write runs at once: done is set again unless the word is past the RAM.
void T312Model::WriteEewr(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const uint32_t written = registers.Peek(kEewr);
  uint32_t eewr = written & ~(kEerdStart | kEerdDone);
  const uint32_t word = (written & kEerdAddressMask) >> kEerdAddressShift;
  if ((written & kEerdStart) == 0 ||
      WriteShadowWord(port, word, static_cast<uint16_t>(written >> kEerdDataShift)))
    eewr |= kEerdDone;
  registers.Poke(kEewr, eewr);
}

// Done clears and the flash shows busy until the commit ends; a commit
// already under way takes no second start.
void T312Model::StartT314Commit() {
  if (shadow_.committing) return;
  shadow_.committing = true;
  HoldSemaphore(kSwFwSync, kSwFwSyncFlashBusy, kForever);
  if (shadow_.neverEnd) return;
  const uint64_t epoch = shadow_.epoch;
  machine().clock().ScheduleAfter(config_.commitDelay + shadow_.extraNanoseconds, [this, epoch] {
    if (epoch != shadow_.epoch) return;
    CommitShadowRam([this](bool ok) {
      if (ok && !shadow_.keepBank) shadow_.bank = !shadow_.bank;
      const uint8_t bank = shadow_.bank ? 1 : 0;
      UpdateBlob("shadow-bank", 0, std::span(&bank, 1));
      shadow_.committing = false;
      HoldSemaphore(kSwFwSync, kSwFwSyncFlashBusy, 0);
    });
  });
}

// The T314 writes the bank that is not active; the T315 its one area.
void T312Model::CommitShadowRam(std::function<void(bool)> done) {
  if (!flash_ || SmallestErase(flash_->config()) == nullptr) {
    done(false);
    return;
  }
  const uint32_t base = generation_ == T312Generation::kT314 && !shadow_.bank ? kT314BankBytes : 0;
  CommitStep(shadow_.epoch, base, 0, true, std::move(done));
}

// One block erase after the other, each waiting for the part and then
// reading its status: an erase that ended with the erase-error bit fails the
// commit. Then the RAM's pages programmed, and the flash compared with the
// RAM.
void T312Model::CommitStep(uint64_t epoch, uint32_t base, uint32_t next, bool ok,
                           std::function<void(bool)> done) {
  if (epoch != shadow_.epoch) return;
  const uint32_t bytes = static_cast<uint32_t>(2 * shadow_.words.size());
  const SpiFlashErase& erase = *SmallestErase(flash_->config());
  if (next < bytes) {
    if (!CountFlashOperation()) return;
    flash_->EraseNow(machine().clock(), erase.opcode, base + next);
    ok = ok && flash_->busy();
    machine().clock().ScheduleAfter(
        erase.nanoseconds, [this, epoch, base, next, ok, erase, done = std::move(done)] {
          const bool erased = (flash_->status() & SpiFlash::kStatusEraseError) == 0;
          CommitStep(epoch, base, next + erase.bytes, ok && erased, done);
        });
    return;
  }
  std::vector<uint8_t> image(bytes);
  for (size_t word = 0; word < shadow_.words.size(); ++word) {
    image[2 * word] = static_cast<uint8_t>(shadow_.words[word]);
    image[2 * word + 1] = static_cast<uint8_t>(shadow_.words[word] >> 8);
  }
  const uint32_t page = flash_->config().pageBytes;
  for (uint32_t offset = 0; offset < bytes; offset += page) {
    if (!CountFlashOperation()) return;
    flash_->ProgramNow(base + offset,
                       std::span(image).subspan(offset, std::min(page, bytes - offset)));
  }
  for (uint32_t offset = 0; offset < bytes && ok; ++offset)
    ok = flash_->Byte(base + offset) == image[offset];
  done(ok);
}

// false once the power-loss knob has cut the slot power.
bool T312Model::CountFlashOperation() {
  std::optional<uint64_t>& left = shadow_.powerLossAfter;
  if (!left) return true;
  if (*left > 0) {
    --*left;
    return true;
  }
  left.reset();
  card().SetPowered(false);
  return false;
}

}  // namespace hwxsim
