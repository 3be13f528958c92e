// The simulated 40G second chip's SPI flash controller, card-wide: every
// PF's window shows the same registers. It runs one transaction at a time on
// the card's flash part:
//
// - 0xB70F4 the kind (0x11000 read, 0x21000 write, 0x41000 4 KB sector
//   erase), 0xB70F8 the flash byte address, 0xB70FC the byte count.
// - 0xB7020 starts it when bit 31 is written (a read names its dword count
//   in bits 15:8); bit 31 reads set while the controller or the part is busy.
// - 0xB7100 takes a write's dwords, in order, before the start; 0xB7300
//   gives a read's dwords, in order, after it (bytes in little-endian order
//   within a dword; all ones once they are taken).
// - 0xB7024, after each transaction: bit 30 the sizes disagree (a count of
//   0, above 64 or not a multiple of 4, a read's dword count other than the
//   count's, a write with other than the count's dwords), bit 31 failed (the
//   range passes the part's end, the part is busy or refuses the work).
//   Nothing is read, programmed or erased then.
// Reads and programs are done at once; an erase keeps the part busy for its
// sector-erase time.
//
// Knobs: `HoldBusy` (bit 31 reads set and starts are ignored) and
// `FailTransactions(n)` (the next n transactions fail, bit 31).
#pragma once

#include <cstdint>
#include <deque>

#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"

namespace hwxsim {

class T401Model;

namespace t401 {
constexpr uint64_t kSpiKind = 0xB70F4;
constexpr uint64_t kSpiAddress = 0xB70F8;
constexpr uint64_t kSpiCount = 0xB70FC;
constexpr uint64_t kSpiCommand = 0xB7020;
constexpr uint64_t kSpiStatus = 0xB7024;
constexpr uint64_t kSpiWriteData = 0xB7100;
constexpr uint64_t kSpiReadData = 0xB7300;
constexpr uint32_t kSpiRead = 0x11000;
constexpr uint32_t kSpiWrite = 0x21000;
constexpr uint32_t kSpiErase = 0x41000;
constexpr uint32_t kSpiStart = 1u << 31;  // reads back as busy
constexpr unsigned kSpiDwordsShift = 8;
constexpr uint32_t kSpiDwordsMask = 0xFF;
constexpr uint32_t kSpiFailed = 1u << 31;
constexpr uint32_t kSpiSizeMismatch = 1u << 30;
constexpr uint32_t kSpiMostBytes = 64;
}  // namespace t401

class T401Spi {
 public:
  T401Spi(T401Model& model, SpiFlash& flash);

  // Defines the controller's registers in a PF's file.
  void Serve(RegisterFile& registers);
  // Power-up: registers cleared, no data waiting.
  void Reset();

  void HoldBusy(bool hold) { held_ = hold; }
  void FailTransactions(uint64_t count) { failing_ = count; }

 private:
  void Started(uint32_t command);
  // 0xB7024's bits for the transaction the registers describe.
  uint32_t Check(uint32_t command) const;
  void Run();

  T401Model& model_;
  SpiFlash& flash_;
  uint32_t kind_ = 0;
  uint32_t address_ = 0;
  uint32_t count_ = 0;
  uint32_t status_ = 0;
  std::deque<uint32_t> written_;
  std::deque<uint32_t> read_;
  bool held_ = false;
  uint64_t failing_ = 0;
};

}  // namespace hwxsim
