// A serial EEPROM on an SPI bus, the NVM part of several controller
// generations, driven line by line through SpiPart (mode 0, chip select active
// low). A command starts with an 8-bit opcode, most significant bit first.
// Commands:
//
//   WREN  0x06  sets the write-enable latch
//   RDSR  0x05  shifts out the status register, again and again while selected
//   WRSR  0x01  writes the block-protect bits (needs the latch; a write cycle)
//   READ  0x03  address, then data from there on, across the whole part
//   WRITE 0x02  address, then data bytes into the page buffer (needs the latch);
//               the bytes wrap inside their page of pageWords words, and the
//               write cycle starts when chip select rises after whole bytes
//
// Addresses are byte addresses of addressBits bits (8 or 16) and alias modulo
// the part's size. A part with 8-bit addresses takes the ninth address bit
// from bit 3 of the READ or WRITE opcode (the A8 bit: 0x0B, 0x0A). Words are
// kept little-endian, the low byte at the even address.
//
// A write cycle keeps the part busy (status bit 0) for writeCycleNanoseconds
// of virtual time; only RDSR is answered meanwhile. The bytes are programmed
// when the cycle ends, and the write-enable latch clears then. Status bits:
// 0 busy, 1 write-enable latch, 2-3 block protect (1: the upper quarter of the
// part is protected, 2: the upper half, 3: all of it; a write cycle leaves
// protected words as they are), 7 write-protect enable (reads 1 while the
// part is write-protected).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/spipart.h"

namespace hwxsim {

struct SpiEepromConfig {
  // Size in 16-bit words: a power of two from 64 to 32,768, and at most 256
  // for a part with 8-bit addresses (nine address bits with the A8 bit).
  uint32_t words = 16384;
  uint32_t pageWords = 32;  // a power of two, at most words
  unsigned addressBits = 16;
  uint64_t writeCycleNanoseconds = 5000000;
};

class SpiEeprom : public SpiPart {
 public:
  static constexpr uint8_t kA8 = 0x08;  // the ninth address bit, in READ and WRITE
  static constexpr uint8_t kStatusBlockProtect = 0x0C;
  static constexpr uint8_t kStatusWriteProtectEnable = 0x80;

  // Sees every word a write cycle programs: its word address, the value it
  // now holds, and whether programming failed (the word kept its value).
  using WriteObserver = std::function<void(uint32_t word, uint16_t value, bool failed)>;

  // A new part is erased (every byte 0xFF). Throws std::invalid_argument for
  // a configuration outside the ranges above.
  explicit SpiEeprom(const SpiEepromConfig& config);
  ~SpiEeprom() override;

  const SpiEepromConfig& config() const { return config_; }

  // The host's side: Drive's clock schedules the end of a write cycle.
  bool dataOut() const override { return DataOut(false); }
  bool busy() const { return cycle_.has_value(); }
  uint8_t status() const;

  // The store, as the controller's own read engine and tests see it.
  uint16_t Word(uint32_t index) const;  // index modulo the size
  std::span<const uint8_t> bytes() const { return bytes_; }
  // Replaces the contents; throws std::invalid_argument when the size differs.
  void Load(std::span<const uint8_t> bytes);

  void OnWrite(WriteObserver observer) { observer_ = std::move(observer); }

  // How many WRITE cycles (pages) the part has programmed since it was made.
  uint64_t pagesWritten() const { return pagesWritten_; }

  // Fault knobs. After the given number of further words, every word a write
  // cycle would program fails (nothing: every word programs).
  void FailWritesAfter(std::optional<uint64_t> words) { writesLeft_ = words; }
  // A write-protected part (its write-protect enable set and its protect
  // pin asserted) refuses WRITE and WRSR: no write cycle starts; its status
  // shows the enable (bit 7).
  void SetWriteProtected(bool writeProtected) { writeProtected_ = writeProtected; }
  // The block-protect bits (0-3), as a part keeps them through power-down.
  void SetBlockProtect(uint8_t blocks) {
    blockProtect_ = static_cast<uint8_t>(blocks << 2 & kStatusBlockProtect);
  }
  // The next count WRITE commands are refused as by a write-protected part.
  void RefuseWrites(uint64_t count) { writesToRefuse_ = count; }
  // After the given number of further write cycles, the next one never ends:
  // its page is never programmed and the part stays busy for good (nothing:
  // every cycle ends).
  void HangAfterCycles(std::optional<uint64_t> cycles) { cyclesBeforeHang_ = cycles; }
  // Every write cycle programs only the first words of its page buffer, in
  // the order they were loaded; the others keep their values (nothing: the
  // whole buffer).
  void LandPartly(std::optional<uint32_t> words) { wordsLanding_ = words; }
  // A bit of the store that holds one level whatever is written: in every
  // word, or in one word only.
  struct StuckBit {
    std::optional<uint32_t> word;
    unsigned bit = 0;
    bool level = false;
  };
  void StickBit(std::optional<StuckBit> stuck) { stuckBit_ = stuck; }
  // Words the controller in front of the part keeps from being programmed
  // while the predicate says so: a write cycle leaves them as they were and
  // reports them failed.
  void LockWords(std::function<bool(uint32_t word)> locked) { locked_ = std::move(locked); }

  // The part loses power: a write cycle in progress never ends (its page is
  // not programmed), the latch and a command under way are lost.
  void PowerOff();

 private:
  struct Cycle {
    VirtualClock* clock;
    std::optional<VirtualClock::EventId> event;  // nothing: a hung cycle
    bool writesStatus;                           // a WRSR's cycle, else a WRITE's
  };

  uint32_t byteCount() const { return static_cast<uint32_t>(bytes_.size()); }
  void Select() override;
  void Deselect(VirtualClock& clock) override;
  void Sampled() override;
  bool Outputting() const override;
  uint8_t NextOutput() override;
  bool InCycle() const override { return busy(); }
  void Decode(uint8_t opcode);
  void TakeAddress();
  void Buffer(uint8_t value);
  void StartCycle(VirtualClock& clock, bool writesStatus);
  void EndCycle();
  void Program();
  bool StickBitOf(uint32_t word);
  bool Protected(uint32_t address) const;

  static constexpr uint32_t kEmptySlot = UINT32_MAX;

  SpiEepromConfig config_;
  std::vector<uint8_t> bytes_;

  Phase phase_ = Phase::Idle;
  uint8_t opcode_ = 0;
  bool a8_ = false;       // the A8 bit of the current opcode
  uint32_t address_ = 0;  // byte address of the next data byte

  bool writeEnabled_ = false;
  uint8_t blockProtect_ = 0;
  // A WRITE's page buffer in load order (a byte loaded again replaces the
  // earlier one, found through its slot in the page), or the status byte of a
  // WRSR.
  std::vector<PendingByte> pending_;
  std::vector<uint32_t> slots_;  // per byte of a page: its index in pending_
  std::optional<uint8_t> pendingStatus_;
  std::optional<Cycle> cycle_;

  WriteObserver observer_;
  std::function<bool(uint32_t word)> locked_;
  std::optional<uint64_t> writesLeft_;
  bool writeProtected_ = false;
  uint64_t writesToRefuse_ = 0;
  std::optional<uint64_t> cyclesBeforeHang_;
  std::optional<uint32_t> wordsLanding_;
  std::optional<StuckBit> stuckBit_;
  uint64_t pagesWritten_ = 0;
};

}  // namespace hwxsim
