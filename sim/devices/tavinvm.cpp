// A "tavi" card's serial EEPROM beyond its lines and EERD: EECD's fields
// and the EEPROM's faults (its contents in the state folder: tavistate.cpp).
#include "tavinvm.h"

#include <any>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "nvmsettings.h"
#include "tavichipsetflash.h"
#include "tavifaults.h"
#include "taviflash.h"
#include "tavigeneration.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using enum TaviNvm;
using enum TaviEecd;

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

// Per-port NVM sections from T123 on; before, one section at word 0.
constexpr std::array<uint32_t, 4> kSections = {0x00, 0x80, 0xC0, 0x100};
constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;

// The width of the part fitted, as the field gives it.
uint32_t PartWidth(const SpiEeprom* spi) {
  if (spi == nullptr) return 0;
  return spi->config().addressBits == 16 ? kEecdWidth16 : kEecdWidth8;
}

}  // namespace

// The part the generation has (or the one asked for where it may have
// either), sized as asked, holding the image and the ports' addresses.
void TaviModel::MakeEeprom(const TaviConfig& config) {
  const TaviEeprom& eeprom = config.eeprom;
  const std::string name(generation_.name);
  if (generation_.nvm == kNoEeprom) {
    if (eeprom.kind || eeprom.words != 0 || !config.nvm.empty() || !config.macs.empty())
      throw std::invalid_argument("a " + name + " has no serial EEPROM");
    return;
  }
  const TaviEepromKind kind =
      eeprom.kind.value_or(generation_.nvm == kMicrowire ? TaviEepromKind::kMicrowire
                                                          : TaviEepromKind::kSpi);
  if ((kind == TaviEepromKind::kMicrowire && generation_.nvm == kSpi) ||
      (kind == TaviEepromKind::kSpi && generation_.nvm == kMicrowire))
    throw std::invalid_argument("a " + name + " has no " +
                                (kind == TaviEepromKind::kSpi ? "SPI" : "Microwire") +
                                " EEPROM");
  if (kind == TaviEepromKind::kMicrowire) {
    if (eeprom.addressBits != 0 || eeprom.pageWords != 0)
      throw std::invalid_argument("a Microwire EEPROM has no address width or page to set");
    const uint32_t words = eeprom.words == 0 ? 64 : eeprom.words;
    if (generation_.eecd == kFixed && words != 64)
      throw std::invalid_argument("a " + name + " has a 64-word Microwire EEPROM");
    microwire_ = std::make_unique<MicrowireEeprom>(MicrowireEepromConfig{.words = words});
    lines_.Attach(microwire_.get());
  } else {
    SpiEepromConfig spi;
    spi.addressBits = eeprom.addressBits == 0 ? 16 : eeprom.addressBits;
    spi.words = eeprom.words != 0 ? eeprom.words : spi.addressBits == 8 ? 256 : 16384;
    spi.pageWords = eeprom.pageWords != 0 ? eeprom.pageWords
                    : spi.words == 32768   ? 64
                    : spi.addressBits == 8 ? 4
                                           : 16;
    spi_ = std::make_unique<SpiEeprom>(spi);
    lines_.Attach(spi_.get());
  }
  const size_t words = spi_ ? spi_->config().words : microwire_->config().words;
  if (config.nvm.size() > words)
    throw std::invalid_argument("an NVM image of " + std::to_string(config.nvm.size()) +
                                " words for an EEPROM of " + std::to_string(words));
  std::vector<uint16_t> image(words, 0xFFFF);
  std::copy(config.nvm.begin(), config.nvm.end(), image.begin());
  const size_t sections = TaviHasNvmSections(generation_) ? kSections.size() : 1;
  if (config.macs.size() > std::min<size_t>(sections, TaviPortsOf(config, generation_)))
    throw std::invalid_argument("a " + name + " takes " + std::to_string(sections) +
                                (sections == 1 ? " MAC address" : " MAC addresses at most") +
                                " from its NVM");
  for (size_t port = 0; port < config.macs.size(); ++port) {
    const uint32_t section = kSections[port];
    if (section + kChecksumWord >= words)
      throw std::invalid_argument("port " + std::to_string(port) +
                                  "'s NVM section does not fit an EEPROM of " +
                                  std::to_string(words) + " words");
    const MacAddress& mac = config.macs[port];
    for (uint32_t index = 0; index < 3; ++index)
      image[section + index] = static_cast<uint16_t>(mac[2 * index] | mac[2 * index + 1] << 8);
    uint16_t sum = 0;
    for (uint32_t index = 0; index < kChecksumWord; ++index) sum += image[section + index];
    image[section + kChecksumWord] = static_cast<uint16_t>(kChecksumSum - sum);
  }
  if (microwire_) {
    microwire_->Load(image);
  } else {
    spi_->Load(LittleEndianBytes(image));
  }
}

uint16_t TaviModel::NvmWord(uint32_t word) const {
  if (chipsetFlash_) return chipsetFlash_->NvmWord(word);
  if (flash_->shadowsNvm()) return flash_->ShadowWord(word);
  return microwire_ ? microwire_->Word(word) : spi_->Word(word);
}

uint32_t TaviModel::NvmSection(uint8_t port) const {
  return TaviHasNvmSections(generation_) ? kSections.at(port) : 0;
}

void TaviModel::HideEeprom(bool hidden) { eepromHidden_ = hidden; }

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
