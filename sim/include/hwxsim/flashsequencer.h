// A hardware flash sequencer in front of a serial flash part: the controller
// block through which newer devices reach their flash without SPI lines. It
// lives in a device's register file as four registers:
//
//   control    write: bits 23..0 the byte address, bits 27..24 the opcode
//              (0 read, 1 write, 2 erase the 4 KB sector that holds the
//              address, 3 erase the whole part). Read: the last command's
//              address and opcode, bit 28 set when the hardware accepted it,
//              bits 30..29 reading 0b10 when the sequencer is idle and the
//              last operation is done (0b01 while it runs), bit 31 set when
//              the last program or erase did not take.
//   data       one 32-bit word, least significant byte at the lowest address:
//              a write command programs each word written here; a read
//              command fetches a word that a read of this register takes, and
//              that read starts the fetch of the next one.
//   count      the bytes of the next read or write command (12 bits).
//   semaphore  the flash semaphore shared with the device's firmware: bit 0
//              written 1 asks for it, reads 1 while the host holds it;
//              written 0 gives it back.
//
// A command is rejected (bit 28 clear, nothing happens) for an opcode above
// 3, while the sequencer is busy, and for an erase the part has no opcode
// for. Each word read or programmed keeps the sequencer busy for
// wordNanoseconds on the virtual clock, an erase for the part's own erase
// time. The last word of a command may be short: its count's remaining bytes.
// The sequencer does not enforce the semaphore; it notes, for each command
// and data word, whether the host held it then.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"

namespace hwxsim {

// Register offsets in the device's register file.
struct FlashSequencerRegisters {
  uint64_t control = 0x12048;
  uint64_t data = 0x1204C;
  uint64_t count = 0x12050;
  uint64_t semaphore = 0x12054;
};

struct FlashSequencerConfig {
  FlashSequencerRegisters registers;
  uint64_t wordNanoseconds = 2000;  // one word read or programmed
};

// What the sequencer saw, in order.
struct FlashSequencerEvent {
  enum class Kind {
    kCommand,            // a control write: address, opcode, count, accepted
    kWord,               // a data word programmed: address, count = its bytes
    kSemaphoreTaken,     // the host asked for the semaphore and got it
    kSemaphoreRefused,   // the host asked and did not get it
    kSemaphoreReleased,  // the host gave it back
  };
  Kind kind;
  uint64_t time = 0;  // virtual nanoseconds
  uint32_t address = 0;
  uint32_t opcode = 0;
  uint32_t count = 0;
  bool accepted = false;
  bool owned = false;  // the host held the semaphore
};

class FlashSequencer {
 public:
  static constexpr uint32_t kAccepted = 1u << 28;
  static constexpr uint32_t kRunning = 1u << 29;
  static constexpr uint32_t kDone = 1u << 30;
  static constexpr uint32_t kFailed = 1u << 31;
  static constexpr uint32_t kOpcodeRead = 0;
  static constexpr uint32_t kOpcodeWrite = 1;
  static constexpr uint32_t kOpcodeEraseSector = 2;
  static constexpr uint32_t kOpcodeErasePart = 3;
  static constexpr uint32_t kSectorBytes = 0x1000;

  // Defines the four registers in registers, which, like flash and clock,
  // must outlive the sequencer. Throws std::invalid_argument when two
  // registers share an offset.
  FlashSequencer(VirtualClock& clock, SpiFlash& flash, RegisterFile& registers,
                 const FlashSequencerConfig& config = {});
  FlashSequencer(const FlashSequencer&) = delete;
  FlashSequencer& operator=(const FlashSequencer&) = delete;

  const FlashSequencerConfig& config() const { return config_; }
  SpiFlash& flash() { return flash_; }
  bool semaphoreHeld() const { return held_; }
  const std::vector<FlashSequencerEvent>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  // Fault knobs: every command is rejected; the sequencer never reads done
  // again (bits 30..29 stay 0b01), from now on or from the operation (a word
  // fetched or programmed, an erase) that starts after `operations` more
  // have; the semaphore is never granted.
  void RejectCommands(bool reject) { rejectCommands_ = reject; }
  void NeverComplete(bool never) { neverComplete_ = never; }
  void NeverCompleteAfter(uint32_t operations) { operationsBeforeHang_ = operations; }
  void WithholdSemaphore(bool withhold) { withholdSemaphore_ = withhold; }

 private:
  enum class Operation { kNone, kRead, kWrite, kErase };

  bool Busy() const;
  uint32_t Control();
  void Command(uint32_t value);
  void StartRead();
  void StartErase(uint32_t opcode);
  void Fetch();
  void TakeData();
  void Program(uint32_t value);
  void Semaphore(uint32_t value);
  void Started();

  VirtualClock& clock_;
  SpiFlash& flash_;
  RegisterFile& registers_;
  FlashSequencerConfig config_;

  Operation operation_ = Operation::kNone;
  uint32_t command_ = 0;    // the last command as written
  bool accepted_ = false;   // whether it was
  uint32_t address_ = 0;    // where the next word goes or comes from
  uint32_t remaining_ = 0;  // bytes of the command still to move
  uint32_t latched_ = 0;    // the word a read fetched
  bool pending_ = false;    // not taken yet
  uint64_t busyUntil_ = 0;
  bool failed_ = false;
  uint32_t eraseFirst_ = 0;  // the range an erase must leave erased
  uint32_t eraseBytes_ = 0;
  bool held_ = false;

  std::vector<FlashSequencerEvent> events_;
  bool rejectCommands_ = false;
  bool neverComplete_ = false;
  std::optional<uint32_t> operationsBeforeHang_;
  bool withholdSemaphore_ = false;
};

}  // namespace hwxsim
