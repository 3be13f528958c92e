// The 1G controllers' flash paths other than the chipset's flash block, the
// shadow RAMs in front of on-board NVM flash, and the single-port parts' OTP
// (taviflash.cpp). The card's TaviModel owns one TaviFlash, hooks it into
// each port's registers and hands it the windows of the flash BAR and of the
// I/O BAR from 0x80000 on.
//
// By generation:
// - T103-T106: a parallel flash in the flash BAR (ParallelFlash); its
//   write-enable input is EECD's flash-write field (bits 5:4) at 10b.
// - T101: a serial flash on software-definable pins: while CTRL_EXT bit 4 is
//   set, CTRL_EXT bit 6 is its clock, bit 7 its chip select and CTRL bit 19
//   its data in; CTRL bit 18 reads its data out.
// - The other generations up to t125: a serial flash on FLA's lines (SCK 0,
//   CS 1 (1 at reset), SI 2, SO 3, request 4, grant 5; NvmLines shared by the
//   ports). Writing FLA bit 31 erases the whole part with FLOP's device-erase
//   opcode (bits 7:0; the part's own whole-part erase while FLOP holds none);
//   bit 30 reads 1 while the part is busy; a port's reset gives its hold of
//   the lines back. FLOP (0x103C) is storage.
// - T130: a serial flash on FLA's lines, which the windows read but do not
//   write; or (a part set "parallel") a parallel flash in the flash BAR,
//   FLA's lines then reaching no part.
// - T123, t124, t125, t126: with a flash, BAR 0 holds a flash window (the
//   window BARCTRL gives) after the registers; BARCTRL (0x5BBC on T123,
//   else 0x5BFC) reads 0 without flash, else the machine file's value or
//   bit 13 and the part's size up to 128 KB in bits 10:8 (64 KB << n; less
//   the registers' 128 KB from 256 KB on when bit 13 is clear).
// - T113, T114 with a flash: the NVM is the flash's first 4 KB, shadowed in a
//   2,048-word shadow RAM loaded at power-up: EECD bits 15 and 16 (NVM in
//   flash), 8 (valid), 25 (the flash is software's, unless the machine file
//   says it is shared and protected) and bits 14:11 (the
//   flash's size, 128 bytes << n); EERD reads the shadow RAM, EEWR (0x102C:
//   data << 16 | word << 2 | 1; bit 1 done) writes it; writing EECD bit 19
//   commits it: the flash block that holds byte 0 is erased with FLOP's
//   sector-erase opcode (bits 15:8; one the part does not know erases
//   nothing) and the shadow RAM programmed there; bit
//   19 reads 1 until then. FLOP starts from NVM words 0x11 (bits 15:8),
//   0x4A (high byte in bits 7:0, bit 5 in bit 18) and 0x12 (bit 2 in bit 16).
// - t126: a serial flash behind a FlashSequencer (0x12048-0x12054) and on the
//   lines of 0x1201C (FLA's layout); FLA bits 19:17 the flash's size (64 KB
//   << n), bit 6 the machine file's "protected" (the flash in protected
//   mode); the flash ID at 0x12068 (bits 15:8 maker,
//   23:16 type, 31:24 capacity; all ones without flash). The shadow RAM
//   (2,048 words) loads at power-up from the flash's valid bank (bank 0 at
//   byte 0 when its word 0x12 has bits 15:14 at 01, else bank 1 at 0x1000);
//   EECD bit 19 says a flash is fitted, bit 25 that bank 1 is the active one;
//   SRWR (0x12018) writes the shadow RAM as EEWR; writing EECD bit 23 (FLUPD)
//   commits it into the other bank (its 4 KB erased, then programmed) and
//   makes that bank the active one; bit 26 (FLUDONE) reads 0 meanwhile (and
//   while the last dump failed). EEC (0x12010, t126 and t127, read-only):
//   bit 6 a flash fitted, bit 22 a commit under way, bit 25 bank 1 active.
//   ARBDBG (0x12044) is storage, bit 19 set at
//   reset. The firmware update (taviflashupdate.cpp): FLFWUPDATE (0x12108)
//   bit 29 reads 1 while the last update finished, bit 30 while the last
//   image was refused; writing bit 31 authenticates the firmware in the free
//   area (shadow-RAM words 0x40 and 0x41) and, a while later, sets bit 29
//   and, for an accepted image, makes word 0x10 name the free area in the
//   shadow RAM and in its flash bank (the bank's checksum word kept right);
//   a refused image sets bit 30 and leaves word 0x10.
// - t126, t127: the OTP (Otp: 64 dwords, a lock bit for each 8 bytes): data
//   at 0x12120 + 4 × i, lock bits at 0x12220 + 4 × i (bit 0), protection
//   status 0x12114 (0), control 0x12324: writing TaviModel::kOtpUnlock
//   enables programs (bit 0 reads 1 while enabled), 0 disables them; a data
//   or lock-bit write while enabled and ready programs the dword or sets
//   the lock bit, which takes kOtpProgramNanoseconds, bit 2 reading 1
//   meanwhile (ready: (control & 5) = 1).
//   t127 has no flash and a shadow RAM behind SRWR only.
//
// Windows: reads give the flash's bytes (all ones without flash); writes
// program a serial part's bytes (bits only cleared; not on T130) while EECD
// bits 5:4 read 10b, and reach a parallel part as command cycles.
//
// Knobs (machine files: commit_never, commit_keeps_bank, flash_cycle_stuck,
// flash_cycle_error,
// sequencer_rejects, flash_grant, otp_never_ready, otp_unit_stuck,
// dump_failed, authentication, update_unfinished):
// commits that never finish; t126 commits that rewrite the active bank and
// leave it active; a flash that stays busy (the sequencer never
// done again, FLA bit 30 set); the nth flash cycle from now (a sequencer
// program or erase command, a FLA erase, a commit, a window write) that
// changes nothing (the sequencer shows bit 31); a sequencer rejecting every
// command; nobody granted FLA's lines; the OTP never ready; an OTP dword
// that programs do not change; the last dump failed (EECD bit 26 clear);
// firmware images refused or never finishing their authentication; the
// previous update unfinished (bit 29 clear).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/flashsequencer.h"
#include "hwxsim/machine.h"
#include "hwxsim/nvmlines.h"
#include "hwxsim/otp.h"
#include "hwxsim/parallelflash.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

// How a generation reaches its flash.
enum class TaviFlashPath {
  kNone,       // not through these paths (the chipset parts)
  kParallel,   // T103-T106
  kPins,       // T101
  kFla,        // FLA's lines
  kOnBoard,    // T113, T114: FLA's lines and the shadow RAM with EEWR
  kSequencer,  // t126
  kFlashless,  // t127: shadow RAM and OTP only
};

class TaviFlash {
 public:
  static constexpr uint64_t kFlashAccess = 0x001C;  // FLA
  static constexpr uint64_t kEewr = 0x102C;
  static constexpr uint64_t kFlop = 0x103C;
  static constexpr uint64_t kSrwr = 0x12018;
  static constexpr uint64_t kLines = 0x1201C;
  static constexpr uint64_t kFlashId = 0x12068;
  static constexpr uint64_t kEec = 0x12010;
  static constexpr uint64_t kOtpProtection = 0x12114;
  static constexpr uint64_t kOtpData = 0x12120;
  static constexpr uint64_t kOtpLocks = 0x12220;
  static constexpr uint64_t kOtpControl = 0x12324;
  static constexpr uint64_t kArbDebug = 0x12044;
  static constexpr uint64_t kFirmwareUpdate = 0x12108;
  static constexpr uint32_t kShadowWords = 2048;
  static constexpr uint32_t kShadowBankBytes = kShadowWords * 2;
  static constexpr uint64_t kOtpProgramNanoseconds = 20000;
  static constexpr uint64_t kAuthenticationNanoseconds = 600000000;

  // Writes bytes at offset of a state-folder blob as they change.
  using Keep =
      std::function<void(std::string_view blob, uint64_t offset, std::span<const uint8_t> bytes)>;

  // nvm: the NVM's words on a part whose shadow RAM the flash holds (they
  // fill the flash's NVM area before the image). Throws
  // std::invalid_argument for a flash or OTP the generation cannot have.
  TaviFlash(TaviModel& model, const TaviGeneration& generation, const TaviConfig& config,
            std::span<const uint16_t> nvm, Keep keep);
  ~TaviFlash();
  TaviFlash(const TaviFlash&) = delete;
  TaviFlash& operator=(const TaviFlash&) = delete;

  TaviFlashPath path() const { return path_; }
  // Hooks the port's registers (the last of its register set-up).
  void Define(uint8_t port, RegisterFile& registers);

  // The flash BAR and the I/O BAR's flash.
  uint32_t WindowRead(uint64_t offset, unsigned width);
  void WindowWrite(uint64_t offset, unsigned width, uint32_t value);

  // The shadow RAM, where EERD reads instead of a serial EEPROM.
  bool shadowsNvm() const { return !shadow_.empty(); }
  uint16_t ShadowWord(uint32_t word) const { return shadow_[word % kShadowWords]; }

  // The parts, for tests (nullptr: not fitted).
  SpiFlash* serial() { return serial_ ? &*serial_ : nullptr; }
  // FLA's request and grant lines (the knob that stops grants).
  NvmLines& lines() { return lines_; }
  Otp* otp() { return otp_ ? &*otp_ : nullptr; }
  // The t126's sequencer, made at its first use (nullptr without a part).
  FlashSequencer* sequencer() { return Sequencer(); }

  // The state folder's blobs: their names and bytes now; a blob read back
  // (throws std::runtime_error for one of another size), then the power-up
  // that reloads the shadow RAM.
  std::vector<std::pair<std::string_view, std::vector<uint8_t>>> Blobs();
  void Restore(std::string_view blob, std::span<const uint8_t> bytes);
  void PowerUp();
  // The slot's power: off loses a commit under way (and the part's
  // operation), on loads the shadow RAM again.
  void PowerChanged(bool powered);

  // The flash window that follows the 128 KB of registers in BAR 0 (0:
  // none): from T123 on, with a flash, 128 KB.
  static uint32_t RegisterBarWindow(const TaviConfig& config);

  // Knobs.
  // Commits never finish (let go: one waiting starts its work).
  void NeverCommit(bool never);
  // t126: commits rewrite the active bank, which stays the active one.
  void KeepBankOnCommit(bool keep) { commitKeepsBank_ = keep; }
  // Shadow-RAM writes (EEWR, SRWR) never finish: done stays clear and the
  // word is not written. With a count, so many more writes land first.
  void StickShadowWrites(bool stuck, uint32_t landingFirst = 0) {
    shadowWritesStuck_ = stuck;
    shadowWritesLanding_ = stuck ? landingFirst : 0;
  }
  // Shadow-RAM writes land partly: only the mask's bits of the word take,
  // the others keep their value (0xFFFF: the whole word).
  void LandShadowWritesPartly(uint16_t mask) { shadowWriteMask_ = mask; }
  // t126 commits: only the bank's first words are programmed (nothing: all
  // of them); the new bank's validity byte is left erased, so the old bank
  // stays the valid one.
  void CommitOnlyWords(std::optional<uint32_t> words) { commitWords_ = words; }
  void FailCommitValidity(bool fail) { commitValidityFails_ = fail; }
  // The slot loses power after so many more flash operations of commits
  // (a commit's erase and its program of the bank; nothing: never).
  void LosePowerAfterFlashOperations(std::optional<uint64_t> operations) {
    powerLossAfter_ = operations;
  }
  void StickCycles(bool stuck);
  // The sequencer rejects every command (bit 28 clear, nothing done).
  void RejectSequencerCommands(bool reject);
  // The nth flash cycle from now changes nothing (0: none).
  void FailCycle(uint32_t nth) { cyclesBeforeError_ = nth; }
  // The OTP stays busy while enabled; programs of the dword at this byte
  // offset change nothing (nothing: all take).
  void StickOtp(bool stuck) { otpStuck_ = stuck; }
  void StickOtpUnit(std::optional<uint32_t> offset) { otpStuckUnit_ = offset; }
  // EECD bit 26 reads clear, as after a failed dump of the shadow RAM.
  void FailLastDump(bool failed) { dumpFailed_ = failed; }
  // How authentications end from now on.
  enum class Authentication { kAccept, kRefuse, kNever };
  void Authenticate(Authentication how) { authentication_ = how; }
  // FLFWUPDATE bit 29 clear: the previous update did not finish.
  void LeaveUpdateUnfinished();

 private:
  ParallelFlash& Parallel();
  FlashSequencer* Sequencer();
  VirtualClock& clock() const { return model_.machine().clock(); }
  bool WritesEnabled() const { return (eecdField_ & kEecdWriteField) == kEecdWritesOn; }
  uint32_t EecdMask() const;
  uint32_t EecdBits() const;
  void EecdWritten(uint32_t written);
  void DefineFla(uint8_t port, RegisterFile& registers, uint64_t offset, bool lines);
  void DefinePins(RegisterFile& registers);
  void DefineShadowWrites(uint8_t port, RegisterFile& registers, uint64_t offset);
  void DefineSequencer(RegisterFile& registers);
  void DefineOtp(RegisterFile& registers);
  uint32_t FlopReset() const;
  void EraseAll();
  void StartCommit();
  void FinishCommit(uint64_t epoch, uint32_t target, std::vector<uint8_t> bytes);
  void CycleStarted();
  bool CountFlashOperation();
  uint32_t ActiveBank() const { return bank1_ ? kShadowBankBytes : 0; }
  bool BankValid(uint32_t bank) const;
  void KeepOtp();
  std::vector<uint8_t> OtpBlob() const;
  bool OtpReady() const;
  void OtpProgrammed();
  void DefineFirmwareUpdate(RegisterFile& registers);
  void FinishAuthentication(uint64_t epoch);
  void SetPointerWord(uint32_t word, uint16_t value);

  static constexpr uint32_t kEecdWriteField = 0x30;
  static constexpr uint32_t kEecdWritesOn = 0x20;

  TaviModel& model_;
  TaviFlashPath path_;
  uint64_t barControl_ = 0;  // 0: none
  bool linesWriteOnly_ = false;  // T130
  uint32_t barControlValue_ = 0;
  bool shared_ = false;  // T113, T114: the on-board flash is the firmware's
  bool protected_ = false;  // t126: FLA bit 6
  Keep keep_;
  std::optional<SpiFlash> serial_;
  std::optional<ParallelFlashConfig> parallelConfig_;
  std::vector<uint8_t> parallelImage_;
  std::unique_ptr<ParallelFlash> parallel_;  // made at its first use, on the machine's clock
  NvmLines lines_;
  RegisterFile sequencerRegisters_;
  std::unique_ptr<FlashSequencer> sequencer_;  // made at its first use, on the machine's clock
  std::optional<Otp> otp_;
  bool otpUnlocked_ = false;
  uint64_t otpBusyUntil_ = 0;
  bool otpStuck_ = false;
  std::optional<uint32_t> otpStuckUnit_;
  bool dumpFailed_ = false;
  Authentication authentication_ = Authentication::kAccept;
  uint32_t firmwareUpdate_ = 1u << 29;  // FLFWUPDATE's bits 29 and 30
  bool authenticating_ = false;
  std::vector<uint16_t> shadow_;
  uint32_t eecdField_ = 0;
  uint32_t eecdFieldReset_ = 0;  // what a reset gives the field (0: it keeps its value)
  uint32_t flop_ = 0;  // the card's FLOP
  bool bank1_ = false;
  bool committing_ = false;
  uint64_t commitEpoch_ = 0;
  bool commitNever_ = false;
  bool commitKeepsBank_ = false;
  bool shadowWritesStuck_ = false;
  uint32_t shadowWritesLanding_ = 0;  // before the stuck ones
  uint16_t shadowWriteMask_ = 0xFFFF;
  std::optional<uint32_t> commitWords_;
  bool commitValidityFails_ = false;
  std::optional<uint64_t> powerLossAfter_;
  bool cyclesStuck_ = false;
  bool sequencerRejects_ = false;
  uint32_t cyclesBeforeError_ = 0;
  bool failingCycle_ = false;
};

// The model's faults on these paths; empty for a name of none of them.
FaultAction ReadTaviFlashFault(const machinefile::Entry& fault, std::string_view name,
                               const CardDescription& card);

// The read-ID commands of a part that answers each opcode with its
// identification bytes: 0x9F at once, the others after three address bytes.
std::vector<SpiFlashIdCommand> TaviIdCommands(std::span<const uint8_t> opcodes,
                                              const std::vector<uint8_t>& jedec);
// A "flash" setting's "jedec" (three bytes) and "id_opcodes".
void ReadTaviIdentification(const machinefile::Entry& entry, std::vector<uint8_t>& jedec,
                            std::vector<uint8_t>& opcodes);

// The settings "flash" and "otp".
void ReadTaviFlash(const machinefile::Entry& entry, TaviConfig& config);
void ReadTaviOtp(const machinefile::Entry& entry, TaviConfig& config);

}  // namespace hwxsim
