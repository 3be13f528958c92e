// A serial NOR flash part on an SPI bus, driven line by line through SpiPart
// (mode 0, chip select active low): opcodes, addresses and data most
// significant bit first, 24-bit byte addresses (modulo the part's size).
// Data out reads 1 while the part does not drive it. Commands:
//
//   WREN  0x06  sets the write-enable latch
//   WRDI  0x04  clears it (and ends an auto-increment program)
//   RDSR  0x05  shifts out the status register, again and again while selected
//   EWSR  0x50  lets the next WRSR in without the latch
//   WRSR  0x01  writes the status register's writable bits (latch or EWSR)
//   READ  0x03  address, then data from there on, across the whole part
//   FAST READ 0x0B  address and one dummy byte, then data as READ
//   PP    0x02  address, then data bytes into the page buffer (needs the
//               latch); the bytes wrap inside their page, and the program
//               starts when chip select rises after whole bytes
//   erase opcodes of the configuration: address (none for a whole-part
//               erase), then chip select rises; needs the latch; the block
//               that holds the address becomes 0xFF
//   auto-increment program (the configured opcode, if any): the first command
//               carries an address and data bytes, each later one only data
//               bytes, programmed from where the last command ended; the mode
//               and the latch last until WRDI
//   identification commands of the configuration: opcode, address or dummy
//               bytes, then the answer bytes again and again
//
// Programming can only clear bits. A program or erase keeps the part busy
// (status bit 0) for its time on the virtual clock and changes the bytes when
// it ends; only RDSR is answered meanwhile. The latch clears when a program,
// erase or status write ends (not between auto-increment commands).
//
// Status bits: 0 busy, 1 write-enable latch, 2-4 block protect, 5 erase
// error (while the erase-error fault holds, an erase sets it), 5 and 7
// storage otherwise. A block-protect value n from 1 to 7 protects the upper
// 1/2^(7-n) of the part (7: all of it); a program or erase that touches a
// protected byte, and a whole-part erase with any block protected, is refused
// when chip select rises: no busy time, the latch clears.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/spipart.h"

namespace hwxsim {

// An erase command of a part.
struct SpiFlashErase {
  uint8_t opcode = 0;
  uint32_t bytes = 0;  // the block size, a power of two; 0: the whole part (no address)
  uint64_t nanoseconds = 0;
};

// An identification command: the opcode, the address or dummy bytes that
// follow it, and the bytes the part answers (repeated).
struct SpiFlashIdCommand {
  uint8_t opcode = 0;
  unsigned addressBytes = 0;
  std::vector<uint8_t> answer;
};

struct SpiFlashConfig {
  static constexpr uint64_t kMillisecond = 1000000;

  // A power of two from 4 KB to 16 MB.
  uint32_t bytes = 0x100000;
  // A 1 MB part of the "25L" family of maker 0xC2: JEDEC bytes C2 20 14.
  std::vector<SpiFlashIdCommand> identification = {{0x9F, 0, {0xC2, 0x20, 0x14}}};
  std::vector<SpiFlashErase> erases = {{0x20, 0x1000, 30 * kMillisecond},
                                       {0xD8, 0x10000, 200 * kMillisecond},
                                       {0xC7, 0, 2000 * kMillisecond}};
  uint32_t pageBytes = 256;  // a power of two, at most the part
  uint64_t programNanoseconds = kMillisecond;
  // The auto-increment program's opcode (0: the part has none) and the time
  // of one of its commands.
  uint8_t autoIncrementProgram = 0;
  uint64_t autoIncrementNanoseconds = 10000;
  // The status register at power-up (its block-protect bits: 0x1C protects
  // the whole part, as parts that come up write-protected do).
  uint8_t status = 0x1C;
};

class SpiFlash : public SpiPart {
 public:
  static constexpr uint8_t kPageProgram = kWrite;
  static constexpr uint8_t kWriteDisable = 0x04;
  static constexpr uint8_t kFastRead = 0x0B;
  static constexpr uint8_t kEnableWriteStatus = 0x50;
  static constexpr uint8_t kStatusBlockProtect = 0x1C;
  static constexpr uint8_t kStatusEraseError = 0x20;
  static constexpr uint8_t kStatusWritable = 0xBC;

  // A program of count bytes from address (wrapping inside the page for a
  // page program), how many of them were neither erased (0xFF) before nor
  // written as 0xFF, and whether some byte does not hold what was written.
  using ProgramObserver =
      std::function<void(uint32_t address, uint32_t count, uint32_t unerased, bool failed)>;
  // An erase of bytes from address by opcode; failed: refused, nothing erased.
  using EraseObserver =
      std::function<void(uint32_t address, uint32_t bytes, uint8_t opcode, bool failed)>;

  // A new part is erased. Throws std::invalid_argument for a configuration
  // outside the ranges above.
  explicit SpiFlash(const SpiFlashConfig& config);

  const SpiFlashConfig& config() const { return config_; }

  // The host's side: Drive's clock schedules the end of programs and erases.
  bool dataOut() const override { return DataOut(true); }
  bool busy() const { return Operating() || busyStuck_; }
  uint8_t status() const;

  // A program by the controller's own engine (its memory window): the bytes
  // from address are programmed at once, unless the part is busy or a byte is
  // protected (then nothing changes and the program is reported failed).
  void ProgramNow(uint32_t address, std::span<const uint8_t> data);
  // An erase by the controller's own engine, as the erase command opcode at
  // address would start it (no write-enable latch needed): busy time,
  // protection and the erase observer as for that command. Refused (reported
  // failed, nothing erased) while the part is busy or for an opcode it does
  // not have.
  void EraseNow(VirtualClock& clock, uint8_t opcode, uint32_t address);

  // The store, as the controller's memory window and tests see it.
  uint8_t Byte(uint32_t address) const { return bytes_[address % byteCount()]; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  // Replaces the contents; throws std::invalid_argument when the size differs.
  void Load(std::span<const uint8_t> bytes);
  // Replaces the bytes from address on, the others kept; throws
  // std::invalid_argument when they run past the end.
  void LoadAt(uint32_t address, std::span<const uint8_t> bytes);

  void OnProgram(ProgramObserver observer) { programObserver_ = std::move(observer); }
  void OnErase(EraseObserver observer) { eraseObserver_ = std::move(observer); }

  // Fault knobs. A stuck busy bit reads set and keeps every command but RDSR
  // out; failing programs and erases end as usual but leave the bytes as
  // they were (reported failed): every byte, or for programs only the byte
  // at one address (by a command or the controller's window alike).
  void SetBusyStuck(bool stuck) { busyStuck_ = stuck; }
  void FailPrograms(bool fail) { failPrograms_ = fail; }
  void FailProgramAt(std::optional<uint32_t> address) { failingByte_ = address; }
  void FailErases(bool fail) { failErases_ = fail; }
  // The status register's block-protect bits, as a status write sets them.
  void SetBlockProtect(uint8_t bits) {
    status_ = static_cast<uint8_t>((status_ & ~kStatusBlockProtect) | (bits & kStatusBlockProtect));
  }
  // Erases end with the erase-error bit set and change nothing (reported
  // failed); the bit stays until an erase ends without the fault.
  void SetEraseError(bool error) { eraseError_ = error; }

  // The part loses power: a program or erase in progress never ends (its
  // bytes stay as they were), the latch and a command under way are lost.
  void PowerOff();

 private:
  uint32_t byteCount() const { return static_cast<uint32_t>(bytes_.size()); }
  void Select() override;
  void Deselect(VirtualClock& clock) override;
  void Sampled() override;
  bool Outputting() const override;
  uint8_t NextOutput() override;
  bool InCycle() const override { return busy(); }
  void Decode(uint8_t opcode);
  void TakeAddress();
  void StartRead();
  void Buffer(uint8_t value);
  void StartIdentification(const SpiFlashIdCommand& command);
  const SpiFlashErase* FindErase(uint8_t opcode) const;
  const SpiFlashIdCommand* FindIdentification(uint8_t opcode) const;
  bool Protected(uint32_t first, uint32_t count) const;
  void StartProgram(VirtualClock& clock);
  void StartErase(VirtualClock& clock, const SpiFlashErase& erase, uint32_t address);
  void Program(const std::vector<PendingByte>& bytes);
  void RefuseProgram(const std::vector<PendingByte>& bytes);

  SpiFlashConfig config_;
  std::vector<uint8_t> bytes_;

  Phase phase_ = Phase::Idle;
  uint8_t opcode_ = 0;
  uint32_t address_ = 0;    // byte address of the next data byte
  size_t answerIndex_ = 0;  // next byte of an identification answer

  uint8_t status_;  // the writable bits
  bool writeEnabled_ = false;
  bool statusWriteEnabled_ = false;   // by EWSR
  bool autoIncrement_ = false;        // between auto-increment commands
  uint32_t autoAddress_ = 0;          // where the next one programs
  std::vector<PendingByte> pending_;  // a program's bytes in load order
  std::optional<uint8_t> pendingStatus_;

  ProgramObserver programObserver_;
  EraseObserver eraseObserver_;
  bool busyStuck_ = false;
  bool failPrograms_ = false;
  bool failErases_ = false;
  std::optional<uint32_t> failingByte_;
  bool eraseError_ = false;
  bool eraseErrorShown_ = false;  // the last erase ended with an error
};

}  // namespace hwxsim
