// A "tavi" card's NVM in the state folder: every word its serial EEPROM
// programs logged ("eeprom-write") and kept, so that its contents outlive the
// machine, with the flash's, the OTP's and the chipset parts' flash.
#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavichipsetflash.h"
#include "taviflash.h"
#include "tavireset.h"

namespace hwxsim {
namespace {

// Carries a card's nonvolatile memory between the model's parts and named blobs in a folder.
// LoadState fills the parts from the folder and reloads the addresses after each source that can
// hold them; SaveState writes the parts back whole. In between, the callbacks that WatchEeprom
// installs log each programmed word and update its two bytes in the blob.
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

}  // namespace

void TaviModel::WatchEeprom() {
  // The blob is addressed in bytes: word 5 goes to offset 10, low byte first. The failed flag
  // reaches only the record; the blob is updated either way.
  const auto written = [this](uint32_t word, uint16_t value, bool failed) {
    Record("eeprom-write", -1, word, value, 2, failed);
    UpdateBlob(kBlob, uint64_t{word} * 2, Bytes(value));
  };
  if (spi_) spi_->OnWrite(written);
  if (microwire_)
    microwire_->OnWrite([written](uint32_t word, uint16_t value) { written(word, value, false); });
}

void TaviModel::LoadState(const std::filesystem::path& folder) {
  // A blob with no saved copy leaves that part of the flash as it was built.
  for (const auto& [blob, bytes] : flash_->Blobs())
    if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, blob))
      flash_->Restore(blob, *saved);
  // Runs after the restores, so that the flash powers up with the saved contents.
  flash_->PowerUp();
  if (flash_->shadowsNvm()) resets_->LoadAddresses();
  if (chipsetFlash_) {
    chipsetFlash_->LoadState(folder);
    resets_->LoadAddresses();
  }
  if (!spi_ && !microwire_) return;
  const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, kBlob);
  if (!saved) return;
  // The Microwire part counts 16-bit words, so 64 words need a blob of 128 bytes. The exact match
  // also keeps the word loop below inside the blob.
  const size_t bytes = spi_ ? spi_->bytes().size() : microwire_->words().size() * 2;
  if (saved->size() != bytes)
    throw std::runtime_error(card().name() + "." + std::string(kBlob) + ".bin holds " +
                             std::to_string(saved->size()) + " bytes; the card's part holds " +
                             std::to_string(bytes));
  if (spi_) {
    spi_->Load(*saved);
  } else {
    std::vector<uint16_t> words(bytes / 2);
    // Undoes the little-endian layout: bytes 0x34, 0x12 become the word 0x1234.
    for (size_t word = 0; word < words.size(); ++word)
      words[word] = static_cast<uint16_t>((*saved)[2 * word] | (*saved)[2 * word + 1] << 8);
    microwire_->Load(words);
  }
  // Addresses taken before this point came from the contents just replaced.
  resets_->LoadAddresses();
}

void TaviModel::SaveState(const std::filesystem::path& folder) {
  if (spi_) SaveBlob(folder, kBlob, spi_->bytes());
  if (microwire_) SaveBlob(folder, kBlob, Bytes(microwire_->words()));
  for (const auto& [blob, bytes] : flash_->Blobs()) SaveBlob(folder, blob, bytes);
  if (chipsetFlash_) chipsetFlash_->SaveState(folder);
}

void TaviModel::KeepState(const std::filesystem::path& folder) {
  // The full save comes first because later EEPROM updates carry only two bytes each.
  SaveState(folder);
  KeepBlobsIn(folder);
}

}  // namespace hwxsim
