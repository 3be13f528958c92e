// The 25G external PHY's part: the SBus and the processors behind it.
//
// Device 31 holds the SBus interface: command 0xF441 (0x21 write, 0x22
// read), address 0xF442 (receiver in bits 8-15, its register in bits 0-7),
// execute 0xF443 (writing 1 runs the operation; bits 0-1 read set on the
// first read after it), write data 0xF444 (low) and 0xF445 (high), read data
// 0xF448 (low) and 0xF449 (high). Every receiver's registers are 32-bit
// storage; the SBus master (0xFD), the SerDes firmware target (0xFF) and the
// lanes' SerDes (1-4) act on some of them:
// - SBus master: register 1 bit 9 opens its instruction memory (cleared on
//   opening), bit 8 runs its processor and bit 7 holds it in reset; while
//   the memory is open and register 3 bit 31 (burst) is set, each write to
//   register 0x14 adds its low then its high half to the memory. Writing 1
//   to register 7 runs the interrupt requested in register 2 (code in bits
//   0-15, data in bits 16-31); its answer shows in register 8, data in bits
//   16-31, busy bit 15 set on the first read.
// - SerDes: register 0 bit 30 of 0xFF opens the shared instruction memory
//   (cleared on opening); while it is open each write to register 0x0A adds
//   its halves. Register 7 bit 1 runs the processor, bit 0 holds it in
//   reset. Writing a lane's register 3 runs an interrupt (code in bits
//   16-23, data in bits 0-15); its answer shows in that lane's register 4,
//   data in bits 0-15, busy bit 16 set on the first read.
// Interrupts answer: SBus master 0 version, 1 build, 2 CRC check (1 when the
// memory holds the firmware's image); SerDes 0x00 version, 0x3F build, 0x3C
// CRC check (0 when the memory holds the image, else 1), 0x3D the lane's
// training-log value at the data's address (0 until set); others 0.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "hwxsim/fhophy.h"

namespace hwxsim {

enum class FhoProcessor { SbusMaster, Serdes };

// Where a stuck SBus stays busy: the execute register's operation, or an
// interrupt's answer.
enum class FhoSbusStage { Execute, Interrupt };

class FhoPhySbus : public FhoPhy::Part {
 public:
  static constexpr uint64_t kForever = UINT64_MAX;

  explicit FhoPhySbus(FhoPhy& phy) : phy_(phy) {}

  bool Owns(unsigned device, uint16_t number) const override;
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  // Power-up: registers, memories and answers cleared; the training logs
  // and the knobs kept.
  void Reset() override;

  // A receiver's register as last written.
  uint32_t Register(uint8_t receiver, uint8_t number) const;
  // A processor's instruction memory as uploaded since it was last opened.
  const std::vector<uint16_t>& Memory(FhoProcessor processor) const;
  // Its processor runs (run bit set, reset bit clear) with its memory
  // closed.
  bool Running(FhoProcessor processor) const;
  void SetTrainingLog(uint8_t lane, uint16_t address, uint16_t value);

  // Knobs (faults `sbus_busy` and `phy_crc_mismatch`): after `after` more
  // operations or interrupts that finish, the next `count` never do (an
  // operation is dropped, its busy bits stay until the next one starts); the
  // processor's CRC check fails whatever its memory holds.
  void StickBusy(FhoSbusStage stage, uint64_t count, uint64_t after = 0);
  void MismatchCrc(FhoProcessor processor, bool mismatch);

 private:
  struct Answer {
    uint32_t value = 0;
    uint32_t busyBit = 0;
    uint64_t busyReads = 0;
  };

  void Execute();
  void WriteReceiver(uint8_t receiver, uint8_t number, uint32_t value);
  void Interrupt(uint8_t receiver, uint8_t answerRegister, uint32_t busyBit, uint32_t value);
  uint16_t SbusAnswer(uint16_t code) const;
  uint16_t SerdesAnswer(uint8_t lane, uint8_t code, uint16_t data) const;
  bool Matches(FhoProcessor processor) const;
  uint32_t ReadReceiver(uint8_t receiver, uint8_t number);

  FhoPhy& phy_;
  std::map<uint16_t, uint32_t> registers_;  // receiver << 8 | register
  std::map<uint16_t, Answer> answers_;      // the interrupt answer registers
  std::vector<uint16_t> sbusMemory_;
  std::vector<uint16_t> serdesMemory_;
  std::map<uint32_t, uint16_t> trainingLogs_;  // lane << 16 | address
  uint16_t command_ = 0;
  uint16_t address_ = 0;
  uint32_t writeData_ = 0;
  uint32_t readData_ = 0;
  uint64_t busyReads_ = 0;
  // Of each stage: operations that still finish, then operations that stick.
  struct Sticking {
    uint64_t after = 0;
    uint64_t count = 0;
    bool Next();
  };

  Sticking stuckExecutes_;
  Sticking stuckInterrupts_;
  bool sbusCrcMismatch_ = false;
  bool serdesCrcMismatch_ = false;
};

}  // namespace hwxsim
