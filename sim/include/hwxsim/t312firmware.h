// The management firmware of the simulated T312 family's cards: one per
// card, answering the commands either port's driver hands it through the
// host interface.
//
// - Each port's registers: the control register 0x15F00 (bit 0 the
//   interface is enabled, bit 1 command, bit 2 status valid), 0x15F0C
//   (storage; the host sets bit 9 before each command) and the 1,792-byte
//   management buffer from 0x15800.
// - Writing the control register with bit 1 set hands the command in the
//   buffer to the firmware. When it is done it clears bit 1, and sets bit 2
//   for a command it answered.
// - A command: byte 0 its code; the length of the data after the 4-byte
//   header in byte 1, or in bytes 1-2 (most significant first) for the
//   commands with a 16-bit length; byte 3 its checksum, which for the
//   driver-version command 0xDD makes the byte sum of header and data 0 and
//   is 0xFF for every other command. A reply replaces the start of the
//   buffer: its code, its data length in byte 1, its status in byte 2
//   (1 success), 0 in byte 3, then its data.
// - The commands are the rows of a handler table: 0x37 flash information
//   (16-bit length) answers the flash part's size (big-endian), then 0x80
//   and its JEDEC bytes, and is not answered on a card without flash; 0xDD
//   driver version keeps the port and version bytes and answers status 1.
//   A bad checksum is answered with status 0; an unknown command is not
//   answered.
// - Every command is logged as "host-command" (function = port, address =
//   command, value = answered, failed = not answered); while the operation
//   log records that kind, commands() keeps its bytes, the reply, and
//   whether the host held its SW_FW_SYNC bit 0x400.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"

namespace hwxsim {

class RegisterFile;
class T312Model;

namespace t312 {
constexpr uint64_t kHostInterfaceBuffer = 0x15800;
constexpr uint64_t kHostInterfaceBufferBytes = 1792;
constexpr uint64_t kHostInterfaceControl = 0x15F00;
constexpr uint64_t kHostInterfaceNotice = 0x15F0C;
constexpr uint32_t kHostInterfaceEnabled = 0x1;
constexpr uint32_t kHostInterfaceCommand = 0x2;
constexpr uint32_t kHostInterfaceStatusValid = 0x4;
// The SW_FW_SYNC resource of the host interface (software's bit).
constexpr uint32_t kHostInterfaceResource = 0x400;
constexpr uint8_t kFlashInfoCommand = 0x37;
constexpr uint8_t kDriverVersionCommand = 0xDD;
constexpr uint8_t kReplySuccess = 1;
// Data bytes a lengthened reply carries past the reply's own.
constexpr uint8_t kReplyFill = 0xEE;
}  // namespace t312

class T312Firmware {
 public:
  static constexpr uint64_t kAlways = UINT64_MAX;

  // One command as the log keeps it.
  struct Command {
    uint8_t port = 0;              // whose buffer held it
    std::vector<uint8_t> request;  // header and the data its length names
    std::vector<uint8_t> reply;    // header and data; empty when not answered
    bool hostHeldSemaphore = false;
  };
  // What the last driver-version command reported.
  struct DriverVersion {
    uint8_t port = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t build = 0;
    uint8_t sub = 0;
    friend bool operator==(const DriverVersion&, const DriverVersion&) = default;
  };

  explicit T312Firmware(T312Model& card);
  ~T312Firmware();
  T312Firmware(const T312Firmware&) = delete;
  T312Firmware& operator=(const T312Firmware&) = delete;

  // Puts the control register into a port's registers.
  void Attach(uint8_t port, RegisterFile& registers);

  const std::vector<Command>& commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  std::optional<DriverVersion> driverVersion() const { return driverVersion_; }

  // Fault knobs. The interface reads disabled (control bit 0 clear) and takes
  // no command.
  void Disable(bool disabled) { disabled_ = disabled; }
  // The next n commands never finish: bit 1 stays set (0 ends the fault).
  void NeverFinish(uint64_t commands = kAlways) { neverFinish_ = commands; }
  // The next n commands finish without status valid (0 ends the fault).
  void WithholdStatus(uint64_t commands = kAlways) { withholdStatus_ = commands; }
  // Each command from now on takes this long to finish (0: at once).
  void TakeTime(uint64_t nanoseconds) { busyNanoseconds_ = nanoseconds; }
  // Replies to the command carry this status (nothing: their own).
  void ForceStatus(uint8_t command, std::optional<uint8_t> status);
  // Replies to the command carry this many data bytes, those past the
  // reply's own data reading t312::kReplyFill (nothing: their own length).
  void SetReplyLength(uint8_t command, std::optional<uint8_t> bytes);
  // The firmware takes its bit of the host interface's SW_FW_SYNC resource
  // for nanoseconds (t312::kForever: for good; 0 lets it go).
  void HoldSemaphore(uint64_t nanoseconds);

 private:
  // A command the firmware is working on.
  struct Job {
    uint8_t port = 0;
    std::vector<uint8_t> request;
    bool hostHeld = false;
  };
  // A reply as a handler makes it.
  struct Reply {
    uint8_t status = t312::kReplySuccess;
    std::vector<uint8_t> data;
  };
  enum class Length { kByte, kWord };    // byte 1, or bytes 1-2
  enum class Checksum { kSum, kFixed };  // byte sum 0, or 0xFF
  struct Handler {
    uint8_t command;
    Length length;
    Checksum checksum;
    // Fills the reply; false: the command is not answered.
    bool (T312Firmware::*answer)(const Job& job, Reply& reply);
  };
  static const std::array<Handler, 2> kHandlers;

  static const Handler* HandlerOf(uint8_t command);
  void Start(uint8_t port);
  void Finish(const Job& job);
  std::vector<uint8_t> ReadRequest(const RegisterFile& registers) const;
  std::optional<Reply> Answer(const Job& job);
  void WriteReply(RegisterFile& registers, uint8_t command, const Reply& reply) const;
  void Log(const Job& job, std::span<const uint8_t> reply, bool answered);
  static bool Take(uint64_t& count);

  bool AnswerFlashInfo(const Job& job, Reply& reply);
  bool AnswerDriverVersion(const Job& job, Reply& reply);

  T312Model& card_;
  std::map<uint8_t, VirtualClock::EventId> pending_;  // by port
  std::vector<Command> commands_;
  std::optional<DriverVersion> driverVersion_;
  bool disabled_ = false;
  uint64_t neverFinish_ = 0;
  uint64_t withholdStatus_ = 0;
  uint64_t busyNanoseconds_ = 0;
  std::map<uint8_t, uint8_t> forcedStatus_;
  std::map<uint8_t, uint8_t> replyLength_;
};

}  // namespace hwxsim
