// A Microwire serial EEPROM of 64 or 256 16-bit words, the NVM part of the
// older 1G controllers, driven line by line through the controller's EEPROM
// lines (NvmLines). Chip select is active high; data in is sampled on the
// rising clock edge, most significant bit first. A command is a start bit
// (1; zeros before it are ignored), a 2-bit opcode and an address of 6 bits
// (64 words) or 8 bits (256 words):
//
//   READ   10  address, then the word shifts out: data out reads a dummy 0
//              after the last address bit and the next data bit after each
//              following rising edge
//   WRITE  01  address, then 16 data bits; when chip select falls after
//              exactly 16 of them the write cycle starts (only after EWEN)
//   EWEN   00  address beginning 11: writes enabled until EWDS or power-off
//   EWDS   00  address beginning 00: writes disabled
//
// A write cycle takes writeCycleNanoseconds of virtual time; data out reads
// 0 while it runs and commands are ignored, then the word is programmed and
// data out reads 1 again. Outside a READ's data and a write cycle data out
// reads 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/spipart.h"

namespace hwxsim {

struct MicrowireEepromConfig {
  uint32_t words = 64;  // 64 or 256
  uint64_t writeCycleNanoseconds = 5000000;
};

class MicrowireEeprom : public SerialNvmPart {
 public:
  static constexpr uint32_t kRead = 0b10;
  static constexpr uint32_t kWrite = 0b01;
  static constexpr uint32_t kEnableDisable = 0b00;

  // Sees every word a write cycle programs: its address and its new value.
  using WriteObserver = std::function<void(uint32_t word, uint16_t value)>;

  // A new part is erased (every word 0xFFFF). Throws std::invalid_argument
  // for a size other than 64 or 256 words.
  explicit MicrowireEeprom(const MicrowireEepromConfig& config);
  ~MicrowireEeprom() override;
  MicrowireEeprom(const MicrowireEeprom&) = delete;
  MicrowireEeprom& operator=(const MicrowireEeprom&) = delete;

  const MicrowireEepromConfig& config() const { return config_; }
  unsigned addressBits() const { return config_.words == 64 ? 6 : 8; }

  // The host's side: Drive's clock schedules the end of a write cycle.
  void Drive(SpiLines lines, VirtualClock& clock) override;
  bool dataOut() const override;
  SpiLines Undriven() const override { return {.chipSelect = false}; }
  bool busy() const { return cycle_.has_value(); }
  bool writeEnabled() const { return writeEnabled_; }

  // The store, as the controller's own read engine and tests see it.
  uint16_t Word(uint32_t index) const { return words_[index % words_.size()]; }
  std::span<const uint16_t> words() const { return words_; }
  // Replaces the contents; throws std::invalid_argument when the size differs.
  void Load(std::span<const uint16_t> words);
  void OnWrite(WriteObserver observer) { observer_ = std::move(observer); }

  // The part loses power: a write cycle in progress never ends (its word is
  // not programmed), writes are disabled and a command under way is lost.
  void PowerOff();

  // Fault knob: after the given number of further write cycles, the next
  // one never ends: its word is never programmed and data out reads 0 until
  // the part loses power (nothing: every cycle ends).
  void HangAfterCycles(std::optional<uint64_t> cycles) { cyclesBeforeHang_ = cycles; }
  // Fault knob: a write-protected part: no write cycle starts, data out
  // stays 1 and no word changes.
  void SetWriteProtected(bool on) { writeProtected_ = on; }
  // Fault knob: after the given number of further write cycles, every cycle
  // runs its time but programs nothing (nothing: every cycle programs).
  void FailWritesAfter(std::optional<uint64_t> cycles) { cyclesBeforeFailing_ = cycles; }

 private:
  // Where a command stands while the part is selected.
  enum class Phase { Start, Opcode, Address, WriteData, ReadData, Ignore };

  void Sampled(bool bit);
  void Decoded();
  void Deselected(VirtualClock& clock);
  void EndCycle();

  struct Cycle {
    VirtualClock* clock;
    std::optional<VirtualClock::EventId> event;  // nothing: a hung cycle
    bool lands = true;                           // false: programs nothing
  };

  MicrowireEepromConfig config_;
  std::vector<uint16_t> words_;
  SpiLines lines_{.chipSelect = false};
  Phase phase_ = Phase::Start;
  uint32_t field_ = 0;   // bits sampled in the current field
  unsigned bits_ = 0;    // how many
  uint32_t opcode_ = 0;
  uint32_t address_ = 0;
  uint16_t output_ = 0;  // the word a READ shifts out
  unsigned outBits_ = 0; // bits of it already out
  bool bitOut_ = false;
  bool writeEnabled_ = false;
  std::optional<uint16_t> pending_;  // the word a WRITE took in
  std::optional<Cycle> cycle_;
  std::optional<uint64_t> cyclesBeforeHang_;
  std::optional<uint64_t> cyclesBeforeFailing_;
  bool writeProtected_ = false;
  WriteObserver observer_;
};

}  // namespace hwxsim
