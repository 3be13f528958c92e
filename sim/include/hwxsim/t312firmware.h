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
//   answered. 0xDD's long form (more than five data bytes) also keeps the
//   driver's string, the bytes after the version.
// - The T315's NVM commands (16-bit length, checksum 0xFF; byte address in
//   bytes 4-7 and byte count in bytes 8-9, both big-endian): 0x31 reads up
//   to 1,024 bytes of the shadow RAM into the buffer from byte 12 (register
//   0x1580C on: two words a register, the lower address in bits 0-15);
//   0x33 writes the word in bytes 12-13 (little-endian); 0x36 commits the
//   RAM to flash and is answered once it is there (status 0 when a flash
//   operation failed). A read or write that reaches past the RAM's end, or
//   a card without a shadow RAM, is refused: status 0, and status valid is
//   left clear.
// - 0x0B (system-on-chip variants; byte length, checksum 0xFF) reads (byte
//   5 = 0) or writes (1) the internal PHYs' sideband register whose address
//   is big-endian in bytes 6-7: the write's data big-endian in bytes 10-13,
//   a read's answer big-endian after the reply's header (knob: refused,
//   status 0).
// - 0x0A (byte length, checksum 0xFF): the PHY token, asked for (byte 5 = 0)
//   or given back (1) by the port in byte 4: status 1 granted or given back,
//   0x80 while the other port or the firmware holds it, 0 for a port giving
//   back what it does not hold.
// - 0x05 (byte length, checksum 0xFF): a PHY activity of the port in byte 4,
//   its number little-endian in bytes 6-7, four big-endian data words from
//   byte 8; answered with four big-endian words (T312FirmwarePhy).
// - 0xDE (byte length, checksum 0xFF) clears receive enable (0x3000 bit 0)
//   of the port in data byte 0 and answers status 1 (knob: refused, status
//   0 and nothing cleared).
// - The T315's flash commands on the card's flash part (16-bit length,
//   checksum 0xFF; byte address in bytes 4-7, big-endian): 0x30 reads the
//   count in bytes 8-9 (at most 1,024) into the buffer from byte 12
//   (register 0x1580C on, least significant byte first); 0x32 programs the
//   count in bytes 8-9 from byte 12 on (programming only clears bits, as the
//   part does); 0x35 erases the number of 4 KB sectors in byte 8, one after
//   the other with the part's erase time. A range past the part's end, or a
//   program or erase the part refuses (busy, protected), is answered with
//   status 0. The commands honour the part's write protection, as the
//   shadow-RAM commit does.
// - 0x34 (module update) takes the module ID in byte 4: 0xFF the shadow RAM
//   (flash byte 0, the RAM's size), 0xFE the option ROM (the shadow-RAM
//   word 5 points to it), 5 the PHY firmware (word 4), 1 the firmware image
//   (word 58). It authenticates the free area's content (word 64 points to
//   the free area, word 65 gives its size in 4 KB units; a pointer with bit
//   15 set counts in 4 KB units, else in bytes) and installs it as the
//   module: the module's sectors are erased and the free area's bytes
//   programmed there (the shadow RAM is then reloaded). Refused with status
//   0: a module ID without a pointer, a corrupted pointer or size, a module
//   the knob refuses. 0x38 (apply update) is answered at once; the reset
//   counter 0x15F40 of both ports (1 after an autoload: power-up or device
//   reset) grows by one a set time later. 0x39
//   answers the update-behaviour byte (1 by default).
// - Every command is logged as "host-command" (function = port, address =
//   command, value = answered, failed = not answered); while the operation
//   log records that kind, commands() keeps its bytes, the reply, and
//   whether the host held its SW_FW_SYNC bits 0x400 (host interface) and
//   0x1 (flash ownership). Each flash write and erase is also logged as
//   "firmware-flash" (function = port, address = flash address, value = 1
//   while the host held flash ownership, width = bytes, failed = refused).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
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
constexpr uint8_t kShadowReadCommand = 0x31;
constexpr uint8_t kShadowWriteCommand = 0x33;
constexpr uint8_t kShadowCommitCommand = 0x36;
constexpr uint8_t kRxDisableCommand = 0xDE;
constexpr uint8_t kFlashReadCommand = 0x30;
constexpr uint8_t kFlashWriteCommand = 0x32;
constexpr uint8_t kModuleUpdateCommand = 0x34;
constexpr uint8_t kFlashEraseCommand = 0x35;
constexpr uint8_t kApplyUpdateCommand = 0x38;
constexpr uint8_t kUpdateBehaviorCommand = 0x39;
constexpr uint8_t kSidebandCommand = 0x0B;
constexpr uint8_t kPhyActivityCommand = 0x05;
constexpr uint8_t kPhyTokenCommand = 0x0A;
constexpr uint8_t kPhyTokenRetry = 0x80;
// PHY activities.
constexpr uint16_t kActivityInit = 1;
constexpr uint16_t kActivitySetupLink = 2;
constexpr uint16_t kActivityLinkInfo = 3;
constexpr uint16_t kActivityForceLinkDown = 4;
constexpr uint16_t kActivityReset = 5;
constexpr uint16_t kActivityPhyInfo = 7;
constexpr size_t kShadowReadMaxBytes = 1024;
constexpr size_t kFlashReadMaxBytes = 1024;
constexpr uint64_t kShadowDataOffset = 12;  // the read's data, from 0x1580C
constexpr uint64_t kFlashDataOffset = kShadowDataOffset;
constexpr uint64_t kResetCounter = 0x15F40;
// The SW_FW_SYNC resource of flash ownership (software's bit).
constexpr uint32_t kFlashOwnershipResource = 0x1;
// The firmware's module IDs.
constexpr uint8_t kShadowRamModule = 0xFF;
constexpr uint8_t kOptionRomModule = 0xFE;
constexpr uint8_t kPhyFirmwareModule = 5;
constexpr uint8_t kFirmwareImageModule = 1;
// The shadow-RAM words that place the modules (T315).
constexpr uint16_t kOptionRomPointer = 5;
constexpr uint16_t kPhyFirmwarePointer = 4;
constexpr uint16_t kFirmwareImagePointer = 58;
constexpr uint16_t kFreeAreaPointer = 64;
constexpr uint16_t kFreeAreaSize = 65;
constexpr uint16_t kPointerIn4K = 0x8000;
constexpr uint8_t kReplySuccess = 1;
// Data bytes a lengthened reply carries past the reply's own.
constexpr uint8_t kReplyFill = 0xEE;
}  // namespace t312

// The 1G copper PHY that the firmware manages on a port of the T315EM_a
// firmware-PHY boards, as its PHY activities (command 0x05) show it.
struct T312FirmwarePhy {
  // Activity 7: the identifier (bits 4-31 count), revision and the
  // firmware's speed bits (0x01 10 Mb/s ... 0x20 10 Gb/s).
  uint32_t identifier = 0x01410DD0;
  uint8_t revision = 2;
  uint16_t speeds = 0x07;
  // Activity 3: auto-negotiation complete, the local and the partner's
  // pause (bit 0 transmit, bit 1 receive), over-temperature.
  bool linkUp = true;
  uint8_t pause = 3;
  uint8_t partnerPause = 3;
  bool overTemperature = false;
  // Activity 2 answers word 0 = 1: the PHY is too hot to link.
  bool setupOverTemperature = false;
  // What the activities did: the last link set-up's word 0, the link forced
  // down (activity 4), resets (5) and initialisations (1).
  std::optional<uint32_t> setupWord;
  bool forcedDown = false;
  unsigned resets = 0;
  unsigned inits = 0;
};

class T312Firmware {
 public:
  static constexpr uint64_t kAlways = UINT64_MAX;

  // One command as the log keeps it.
  struct Command {
    uint8_t port = 0;              // whose buffer held it
    std::vector<uint8_t> request;  // header and the data its length names
    std::vector<uint8_t> reply;    // header and data; empty when not answered
    bool hostHeldSemaphore = false;
    bool hostHeldFlash = false;  // flash ownership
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
  // The string of the last long-form driver-version command.
  const std::string& driverString() const { return driverString_; }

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
  // Receive-disable commands are refused (status 0, receive left enabled).
  void RefuseRxDisable(bool refuse) { refuseRxDisable_ = refuse; }
  // Module updates of the module ID fail authentication (status 0, nothing
  // installed).
  void RefuseAuthentication(uint8_t module, bool refuse);
  // The reset counter grows this long after an apply-update command
  // (default 50 ms); nothing: it never moves.
  void DelayResetCounter(std::optional<uint64_t> nanoseconds) { applyDelay_ = nanoseconds; }
  // The byte the update-behaviour command answers.
  void SetUpdateBehavior(uint8_t behavior) { updateBehavior_ = behavior; }
  // Flash writes from now on program only their first bytes and still answer
  // success (nothing: whole writes).
  void LandWritesPartly(std::optional<uint32_t> bytes) { partialWrites_ = bytes; }
  // Sideband commands (0x0B) are refused: status 0, nothing read or
  // written.
  void RefuseSideband(bool refuse) { refuseSideband_ = refuse; }

  // The firmware-managed PHY of a port (activities, command 0x05), and who
  // holds the PHY token (command 0x0A; nothing: free). The token goes to one
  // port at a time; a request while the other port holds it answers 0x80.
  T312FirmwarePhy& firmwarePhy(uint8_t port) { return phys_[port]; }
  std::optional<uint8_t> tokenHolder() const { return tokenHolder_; }
  // Knobs: the firmware holds the token for the next n requests (they
  // answer 0x80; 0 ends it); token requests answer this status (nothing:
  // their own); the next n requests of an activity answer this status.
  void HoldPhyToken(uint64_t requests = kAlways) { tokenBusy_ = requests; }
  void RefusePhyToken(std::optional<uint8_t> status) { tokenRefusal_ = status; }
  void AnswerActivity(uint16_t activity, uint8_t status, uint64_t times = kAlways) {
    activityStatus_[activity] = {status, times};
  }
  // The card lost power: commands under way are forgotten.
  void PowerLost();

 private:
  // A command the firmware is working on.
  struct Job {
    uint8_t port = 0;
    std::vector<uint8_t> request;
    bool hostHeld = false;
    bool flashOwned = false;
  };
  // A program or erase the firmware makes on the flash part.
  struct FlashStep {
    uint32_t address = 0;
    std::vector<uint8_t> data;  // empty: erase the 4 KB sector
  };
  // A reply as a handler makes it.
  struct Reply {
    uint8_t status = t312::kReplySuccess;
    std::vector<uint8_t> data;
    // Bytes placed from byte t312::kShadowDataOffset of the buffer.
    std::vector<uint8_t> shadowData;
    // false: refused without status valid.
    bool valid = true;
    // Flash work done, one step after the other, before the reply goes out
    // (status 0 when a step fails); then the shadow RAM is reloaded when
    // asked.
    std::vector<FlashStep> steps;
    bool reloadShadowRam = false;
  };
  enum class Length { kByte, kWord };    // byte 1, or bytes 1-2
  enum class Checksum { kSum, kFixed };  // byte sum 0, or 0xFF
  struct Handler {
    uint8_t command;
    Length length;
    Checksum checksum;
    // Fills the reply; false: the command is not answered.
    bool (T312Firmware::*answer)(const Job& job, Reply& reply);
    // Answered only once the card's shadow-RAM commit ends.
    bool afterCommit = false;
  };
  static const std::array<Handler, 15> kHandlers;

  static const Handler* HandlerOf(uint8_t command);
  void Start(uint8_t port);
  static bool ChecksumGood(const Handler& handler, const Job& job);
  void StartCommit(const Job& job);
  void Finish(const Job& job);
  void Complete(const Job& job, const std::optional<Reply>& reply);
  void RunFlashSteps(const Job& job, Reply reply, size_t next, uint64_t epoch);
  bool Program(const Job& job, const FlashStep& step);
  std::vector<uint8_t> ReadRequest(const RegisterFile& registers) const;
  std::optional<Reply> Answer(const Job& job);
  void WriteReply(RegisterFile& registers, uint8_t command, const Reply& reply) const;
  void Log(const Job& job, std::span<const uint8_t> reply, bool answered);
  static bool Take(uint64_t& count);

  bool AnswerFlashInfo(const Job& job, Reply& reply);
  bool AnswerDriverVersion(const Job& job, Reply& reply);
  bool AnswerShadowRead(const Job& job, Reply& reply);
  bool AnswerShadowWrite(const Job& job, Reply& reply);
  bool AnswerShadowCommit(const Job& job, Reply& reply);
  bool AnswerRxDisable(const Job& job, Reply& reply);
  bool AnswerFlashRead(const Job& job, Reply& reply);
  bool AnswerFlashWrite(const Job& job, Reply& reply);
  bool AnswerFlashErase(const Job& job, Reply& reply);
  bool AnswerModuleUpdate(const Job& job, Reply& reply);
  bool AnswerApplyUpdate(const Job& job, Reply& reply);
  bool AnswerUpdateBehavior(const Job& job, Reply& reply);
  // The byte address of a flash command and its range; nothing when the
  // range does not lie inside the part.
  std::optional<uint32_t> FlashRange(const Job& job, uint64_t bytes) const;
  // A module's flash offset and size by its pointer word; nothing for a
  // corrupted pointer or size.
  std::optional<std::pair<uint32_t, uint32_t>> ModuleArea(uint8_t module) const;
  void LogFlash(const Job& job, uint32_t address, uint32_t bytes, bool failed);
  bool AnswerSideband(const Job& job, Reply& reply);
  bool AnswerPhyToken(const Job& job, Reply& reply);
  bool AnswerPhyActivity(const Job& job, Reply& reply);
  // The byte address and count of a shadow-RAM command as words; nothing
  // when they do not lie inside the RAM.
  std::optional<std::pair<uint32_t, uint32_t>> ShadowRange(const Job& job, size_t maxBytes) const;
  static void RefuseRange(Reply& reply);

  T312Model& card_;
  std::map<uint8_t, VirtualClock::EventId> pending_;  // by port
  std::vector<Command> commands_;
  std::optional<DriverVersion> driverVersion_;
  std::string driverString_;
  std::set<uint8_t> committing_;  // ports whose commit command waits
  bool lastCommitOk_ = false;
  bool refuseRxDisable_ = false;
  std::set<uint8_t> refusedModules_;
  std::optional<uint64_t> applyDelay_ = 50000000;
  uint8_t updateBehavior_ = 1;
  std::optional<uint32_t> partialWrites_;
  bool refuseSideband_ = false;
  std::array<T312FirmwarePhy, 2> phys_;
  std::optional<uint8_t> tokenHolder_;
  uint64_t tokenBusy_ = 0;
  std::optional<uint8_t> tokenRefusal_;
  std::map<uint16_t, std::pair<uint8_t, uint64_t>> activityStatus_;
  bool disabled_ = false;
  uint64_t neverFinish_ = 0;
  uint64_t withholdStatus_ = 0;
  uint64_t busyNanoseconds_ = 0;
  std::map<uint8_t, uint8_t> forcedStatus_;
  std::map<uint8_t, uint8_t> replyLength_;
};

}  // namespace hwxsim
