// A parallel NOR flash part on a byte-wide bus behind a device's memory
// window: reads give its bytes, writes are command cycles. Wider accesses are
// that many byte cycles, lowest address first. Two command sets:
//
// JEDEC (ParallelFlashCommands::kJedec): a command is unlocked by 0xAA to
// 0x5555 and 0x55 to 0x2AAA (addresses decoded in 15 bits), then written to
// 0x5555; a cycle out of sequence starts over.
//   0x90  identification: reads of bytes 0 and 1 give the maker and device
//         bytes until 0xF0 ends it (with or without the unlock)
//   0xA0  program: the next write programs its byte; a part with pages
//         (pageBytes) loads every write into the page of the first one, and
//         programs the page once no write came for loadNanoseconds, at the
//         first read, or at a write outside the page (which is dropped)
//   0x80  erase setup: an unlocked 0x10 then erases the whole part
// While a program or erase runs, reads give a status byte whose bit 6 toggles
// on every read and whose bit 7 is the complement of the data being written
// (0 for an erase); writes are dropped.
//
// Program-verify (ParallelFlashCommands::kProgramVerify), commands at any
// address: 0x90 identification (as above, until another command), 0x40
// program setup (the next write programs its byte), 0xC0 program verify,
// 0x20 erase setup (a second 0x20 erases the whole part), 0xA0 erase verify,
// 0x00, 0xF0 and 0xFF read; other values are not commands. Reads give the
// stored bytes while the part is not busy.
//
// Commands are taken only while the part's write-enable input is high (a
// device register drives it); programming can only clear bits; an erase sets
// every byte to 0xFF. Busy times run on the virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/genericmodel.h"

namespace hwxsim {

enum class ParallelFlashCommands { kJedec, kProgramVerify };

struct ParallelFlashConfig {
  static constexpr uint64_t kMicrosecond = 1000;

  // maker << 8 | device, as identification answers them.
  uint16_t id = 0xBFD5;
  // A power of two from 32 KB (the command addresses must fit) to 16 MB.
  uint32_t bytes = 0x20000;
  ParallelFlashCommands commands = ParallelFlashCommands::kJedec;
  // JEDEC: 0 programs byte by byte; else the page size, a power of two.
  uint32_t pageBytes = 0;
  uint64_t programNanoseconds = 20 * kMicrosecond;  // one byte
  uint64_t pageNanoseconds = 1000 * kMicrosecond;   // one page
  uint64_t loadNanoseconds = 30 * kMicrosecond;     // a page load ends after this quiet time
  uint64_t eraseNanoseconds = 10000 * kMicrosecond;
};

class ParallelFlash : public MemoryWindow {
 public:
  // A program of count bytes from address, how many of them were neither
  // erased (0xFF) before nor written as 0xFF, and whether some byte does not
  // hold what was written.
  using ProgramObserver =
      std::function<void(uint32_t address, uint32_t count, uint32_t unerased, bool failed)>;
  // An erase of the whole part; failed: some byte is not 0xFF after it.
  using EraseObserver = std::function<void(bool failed)>;

  // A new part is erased. Throws std::invalid_argument for a configuration
  // outside the ranges above.
  ParallelFlash(VirtualClock& clock, const ParallelFlashConfig& config);
  ~ParallelFlash() override;
  ParallelFlash(const ParallelFlash&) = delete;
  ParallelFlash& operator=(const ParallelFlash&) = delete;

  const ParallelFlashConfig& config() const { return config_; }

  // MemoryWindow: the host's accesses.
  uint32_t WindowRead(uint64_t offset, unsigned width) override;
  void WindowWrite(uint64_t offset, unsigned width, uint32_t value) override;

  // The write-enable input.
  void SetWriteEnabled(bool enabled) { writeEnabled_ = enabled; }
  bool writeEnabled() const { return writeEnabled_; }
  bool busy() const { return operation_.has_value() || toggleStuck_; }

  // The store, as tests see it.
  uint8_t Byte(uint32_t address) const { return bytes_[address % bytes_.size()]; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  // Replaces the contents from byte 0 (the rest erased); throws
  // std::invalid_argument when they do not fit.
  void Load(std::span<const uint8_t> bytes);

  void OnProgram(ProgramObserver observer) { programObserver_ = std::move(observer); }
  void OnErase(EraseObserver observer) { eraseObserver_ = std::move(observer); }

  // Fault knobs: a byte that programs leave as it was; bit 6 that toggles
  // forever (the part never reads as done); a byte that erases leave as it
  // was. Nothing: no fault.
  void FailByte(std::optional<uint32_t> address) { failingByte_ = address; }
  void StickToggle(bool stuck) { toggleStuck_ = stuck; }
  void LeaveByteOnErase(std::optional<uint32_t> address) { unerasedByte_ = address; }

 private:
  enum class State {
    Read,
    Unlocked1,     // JEDEC: 0xAA seen
    Unlocked2,     // JEDEC: 0x55 seen, the command is next
    ProgramArmed,  // the next write programs its byte
    PageLoad,      // JEDEC page part: loading the page
    EraseArmed,    // JEDEC: 0x80 seen, an unlocked 0x10 erases
    EraseUnlocked1,
    EraseUnlocked2,
    EraseSetup,  // program-verify: one 0x20 seen
  };

  uint8_t ReadByte(uint32_t address);
  void WriteByte(uint32_t address, uint8_t value);
  void JedecWrite(uint32_t address, uint8_t value);
  void JedecCommand(uint8_t command);
  void ProgramVerifyWrite(uint32_t address, uint8_t value);
  void LoadPage(uint32_t address, uint8_t value);
  void EndPageLoad();
  void StartProgram(std::map<uint32_t, uint8_t> bytes, uint64_t nanoseconds);
  void StartErase();
  void Start(uint64_t nanoseconds, uint8_t target, std::function<void()> end);
  void Program(const std::map<uint32_t, uint8_t>& bytes);
  void Erase();

  VirtualClock& clock_;
  ParallelFlashConfig config_;
  std::vector<uint8_t> bytes_;

  State state_ = State::Read;
  bool identifying_ = false;
  bool writeEnabled_ = true;
  std::map<uint32_t, uint8_t> page_;  // the page being loaded, by address
  std::optional<VirtualClock::EventId> loadEnd_;
  std::optional<VirtualClock::EventId> operation_;
  uint8_t target_ = 0xFF;  // the data being written, for bit 7 of the status
  bool toggle_ = false;

  ProgramObserver programObserver_;
  EraseObserver eraseObserver_;
  std::optional<uint32_t> failingByte_;
  bool toggleStuck_ = false;
  std::optional<uint32_t> unerasedByte_;
};

}  // namespace hwxsim
