// Test side of the simulated T312: a card on a machine, and a driver of one
// port that reaches the EEPROM and the semaphores through the port's mapped
// registers the way the family's EEPROM code does: every line change is a
// register write, a flush (a read of the status register) and a 1 µs wait;
// delays move the machine's virtual clock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace t312test {

// The family's status values.
constexpr int kEepromFailed = -1;
constexpr int kSwFwSyncNotGranted = -16;

constexpr uint32_t kEepromResource = 0x1;  // SW_FW_SYNC mask of the EEPROM

class T312Driver {
 public:
  // registers: the port's BAR 0 as mapped through /dev/mem.
  T312Driver(hwxsim::Machine& machine, uint8_t* registers, unsigned addressBits);

  uint32_t Read(uint64_t offset) const;
  void Write(uint64_t offset, uint32_t value) const;
  void Flush() const { Read(hwxsim::t312::kStatus); }
  void Wait(uint64_t microseconds) const;

  // The SMBI/SWESMBI semaphore: 0 or kEepromFailed.
  int GetEepromSemaphore() const;
  void ReleaseEepromSemaphore() const;
  // SW_FW_SYNC under that semaphore: 0 or kSwFwSyncNotGranted.
  int AcquireSwFwSync(uint32_t mask) const;
  void ReleaseSwFwSync(uint32_t mask) const;
  // The resource, then the EEPROM lines: 0, kSwFwSyncNotGranted or kEepromFailed.
  int AcquireEeprom() const;
  void ReleaseEeprom() const;

  // SPI on the lines (the EEPROM must be acquired).
  void Standby() const;
  void ShiftOut(uint16_t data, unsigned count) const;
  uint16_t ShiftIn(unsigned count) const;
  // Polls the status register until the part is ready: 0 or kEepromFailed.
  int Ready() const;
  // Opcode (with the A8 bit where the address needs it) and address of word.
  void SendCommand(uint8_t opcode, uint16_t word) const;

  // Whole transfers, each with one acquisition: words read one READ command
  // each; words written in WRITE commands that end after a word whose
  // address ends a block of burstWords (0: one word per command), each
  // followed by 10 ms.
  int ReadSpi(uint16_t offset, std::span<uint16_t> words) const;
  int WriteSpi(uint16_t offset, std::span<const uint16_t> words, uint16_t burstWords) const;

  // One word through the EEPROM read register; 0xFFFFFFFF if it never
  // reports done.
  uint32_t ReadEerd(uint16_t offset) const;

 private:
  void SetLines(uint32_t eec) const;
  void RaiseClock(uint32_t& eec) const;
  void LowerClock(uint32_t& eec) const;

  hwxsim::Machine* machine_;
  uint8_t* registers_;
  unsigned addressBits_;
};

}  // namespace t312test
