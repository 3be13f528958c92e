// A "tavi" card's serial EEPROM beyond its lines and EERD: every word it
// programs logged ("eeprom-write") and kept in the state folder, so that its
// contents outlive the machine, and its faults.
#include "tavinvm.h"

#include <any>
#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavichipsetflash.h"
#include "tavifaults.h"
#include "taviflash.h"
#include "tavigenerationflags.h"
#include "tavireset.h"

namespace hwxsim {
namespace {

constexpr std::string_view kBlob = "eeprom";

std::array<uint8_t, 2> Bytes(uint16_t word) {
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
}

// The Microwire part's words as the blob keeps them: little-endian.
std::vector<uint8_t> Bytes(std::span<const uint16_t> words) {
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 2);
  for (const uint16_t word : words)
    for (const uint8_t byte : Bytes(word)) bytes.push_back(byte);
  return bytes;
}

// EECD beyond the lines and the part's size. Bits 16:15 are the address
// width the hardware's own EEPROM reads (EERD) use (01b 8 bits, 10b 16
// bits): every reset sets the part's (on the server generations it reads
// 00b after a reset, which stands for the part's), software may change it,
// and with another width EERD does not address the part and reads 0xFFFF. t124 and
// t125 can be left with a bit-banging error (bit 17) that keeps the lines
// from being granted until software writes bit 18.
enum EecdFields : uint32_t {
  kWidthField = 1u << 0,
  kBitBangError = 1u << 1,
  kWidthClearedByReset = 1u << 2,
};
constexpr std::array kEecdFields = {
    TaviGenerationFlags{"T113", kWidthField},
    TaviGenerationFlags{"T114", kWidthField},
    TaviGenerationFlags{"T115", kWidthField},
    TaviGenerationFlags{"T130", kWidthField},
    TaviGenerationFlags{"T121", kWidthField | kWidthClearedByReset},
    TaviGenerationFlags{"T122", kWidthField | kWidthClearedByReset},
    TaviGenerationFlags{"T123", kWidthField | kWidthClearedByReset},
    TaviGenerationFlags{"t124", kWidthField | kWidthClearedByReset | kBitBangError},
    TaviGenerationFlags{"t125", kWidthField | kWidthClearedByReset | kBitBangError},
};
constexpr uint32_t kEecdWidthField = 3u << 15;
constexpr uint32_t kEecdWidth8 = 1u << 15;
constexpr uint32_t kEecdWidth16 = 2u << 15;
constexpr uint16_t kUnaddressed = 0xFFFF;
constexpr uint32_t kEecdBitBangError = 1u << 17;
constexpr uint32_t kEecdClearBitBangError = 1u << 18;

// The width of the part fitted, as the field gives it.
uint32_t PartWidth(const SpiEeprom* spi) {
  if (spi == nullptr) return 0;
  return spi->config().addressBits == 16 ? kEecdWidth16 : kEecdWidth8;
}

}  // namespace

uint32_t TaviModel::EecdWidthBits() const {
  const bool fitted = spi_ || microwire_;
  return fitted && (FlagsOf(kEecdFields, generation_) & kWidthField) != 0 ? kEecdWidthField : 0;
}

uint32_t TaviModel::EecdWidthReset() const {
  if (EecdWidthBits() == 0 ||
      (FlagsOf(kEecdFields, generation_) & kWidthClearedByReset) != 0)
    return 0;
  return PartWidth(spi_.get());
}

// Words that a shadow RAM or the chipset's flash holds are not read from the
// part.
uint16_t TaviModel::EerdWord(uint32_t word, uint32_t eecd) const {
  const bool fromPart = !chipsetFlash_ && !flash_->shadowsNvm();
  const uint32_t width = eecd & EecdWidthBits();
  if (fromPart && width != EecdWidthReset() && width != PartWidth(spi_.get()))
    return kUnaddressed;
  return NvmWord(word);
}

uint32_t TaviModel::EecdErrorShown() const { return bitBangError_ ? kEecdBitBangError : 0; }

// The stored bits without the error shown; a port asking for the lines is
// not heard while the error stands.
uint32_t TaviModel::EecdToLines(uint32_t stored, uint32_t request) const {
  stored &= ~kEecdBitBangError;
  return bitBangError_ ? stored & ~request : stored;
}

void TaviModel::EecdWritten(uint32_t written) {
  if ((written & kEecdClearBitBangError) != 0) bitBangError_ = false;
}

void TaviModel::LatchBitBangError() {
  if ((FlagsOf(kEecdFields, generation_) & kBitBangError) == 0)
    throw std::logic_error("a " + std::string(generation_.name) +
                           " shows no bit-banging error in EECD");
  bitBangError_ = true;
}

void TaviModel::WatchEeprom() {
  const auto written = [this](uint32_t word, uint16_t value, bool failed) {
    Record("eeprom-write", -1, word, value, 2, failed);
    UpdateBlob(kBlob, uint64_t{word} * 2, Bytes(value));
  };
  if (spi_) spi_->OnWrite(written);
  if (microwire_)
    microwire_->OnWrite([written](uint32_t word, uint16_t value) { written(word, value, false); });
}

void TaviModel::LoadState(const std::filesystem::path& folder) {
  for (const auto& [blob, bytes] : flash_->Blobs())
    if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, blob))
      flash_->Restore(blob, *saved);
  flash_->PowerUp();
  if (flash_->shadowsNvm()) resets_->LoadAddresses();
  if (chipsetFlash_) {
    chipsetFlash_->LoadState(folder);
    resets_->LoadAddresses();
  }
  if (!spi_ && !microwire_) return;
  const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kBlob);
  if (!saved) return;
  const size_t bytes = spi_ ? spi_->bytes().size() : microwire_->words().size() * 2;
  if (saved->size() != bytes)
    throw std::runtime_error(card().name() + "." + std::string(kBlob) + ".bin holds " +
                             std::to_string(saved->size()) + " bytes; the card's part holds " +
                             std::to_string(bytes));
  if (spi_) {
    spi_->Load(*saved);
  } else {
    std::vector<uint16_t> words(bytes / 2);
    for (size_t word = 0; word < words.size(); ++word)
      words[word] = static_cast<uint16_t>((*saved)[2 * word] | (*saved)[2 * word + 1] << 8);
    microwire_->Load(words);
  }
  resets_->LoadAddresses();
}

void TaviModel::SaveState(const std::filesystem::path& folder) {
  if (spi_) SaveBlob(folder, kBlob, spi_->bytes());
  if (microwire_) SaveBlob(folder, kBlob, Bytes(microwire_->words()));
  for (const auto& [blob, bytes] : flash_->Blobs()) SaveBlob(folder, blob, bytes);
  if (chipsetFlash_) chipsetFlash_->SaveState(folder);
}

void TaviModel::KeepState(const std::filesystem::path& folder) {
  SaveState(folder);
  KeepBlobsIn(folder);
}

namespace {

using machinefile::Entry;

const TaviConfig& SettingsOf(const CardDescription& card) {
  return std::any_cast<const TaviConfig&>(card.settings);
}

void ExpectEeprom(const Entry& fault, const CardDescription& card) {
  const TaviGeneration& generation = *FindTaviGeneration(SettingsOf(card).device);
  if (generation.nvm == TaviNvm::kNoEeprom)
    fault.Fail("a " + std::string(generation.name) + " has no serial EEPROM");
}

TaviAction ReadEepromGrant(const Entry& fault, const CardDescription& card) {
  NvmLinesAction action = ReadStoppedGrants(fault);
  ExpectEeprom(fault, card);
  return [action = std::move(action)](TaviModel& model) {
    action(model.eepromLines(), model.machine().clock());
  };
}

// "word": EERD's reads of that word never finish.
TaviAction ReadReadFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"word", "hold_nanoseconds"});
  const TaviGeneration& generation = *FindTaviGeneration(SettingsOf(card).device);
  if (!generation.eerd) fault.Fail("a " + std::string(generation.name) + " has no EERD");
  const auto word = static_cast<uint32_t>(fault.Field("word").Number(0x3FFF));
  return HeldTaviKnob(fault, [word](TaviModel& model, bool on) {
    model.FailReadsAt(on ? std::optional<uint32_t>(word) : std::nullopt);
  });
}

// The EEPROM's next write cycle never ends (until the card loses power).
TaviAction ReadWriteStuck(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault();
  ExpectEeprom(fault, card);
  return [](TaviModel& model) {
    if (model.spiEeprom()) model.spiEeprom()->HangAfterCycles(0);
    if (model.microwireEeprom()) model.microwireEeprom()->HangAfterCycles(0);
  };
}

// The automatic read found no valid NVM: EECD bit 8 reads clear (the part
// still answers on its lines).
TaviAction ReadReportedInvalid(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  ExpectEeprom(fault, card);
  return HeldTaviKnob(fault, [](TaviModel& model, bool on) { model.HideEeprom(on); });
}

// A stale bit-banging error (t124, t125) from when the fault falls due
// until a port writes EECD bit 18.
TaviAction ReadBitBangError(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault();
  const TaviGeneration& generation = *FindTaviGeneration(SettingsOf(card).device);
  if ((FlagsOf(kEecdFields, generation) & kBitBangError) == 0)
    fault.Fail("a " + std::string(generation.name) + " shows no bit-banging error in EECD");
  return [](TaviModel& model) { model.LatchBitBangError(); };
}

using NvmFault = machinefile::FaultReader<TaviAction>;
constexpr std::array kNvmFaults = {
    NvmFault{"eeprom_grant", &ReadEepromGrant},
    NvmFault{"eeprom_read_fault", &ReadReadFault},
    NvmFault{"nvm_write_stuck", &ReadWriteStuck},
    NvmFault{"nvm_reported_invalid", &ReadReportedInvalid},
    NvmFault{"eeprom_bitbang_error", &ReadBitBangError},
};

}  // namespace

FaultAction ReadTaviNvmFault(const Entry& fault, std::string_view name,
                             const CardDescription& card) {
  return ReadTaviFaultFrom(kNvmFaults, fault, name, card);
}

}  // namespace hwxsim
