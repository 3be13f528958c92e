// The firmware of a simulated 1G card and the registers it answers through
// (tavifirmware.cpp). One firmware serves every port; each port has its own
// host interface.
//
// - FWSM (0x5B54, from T111 on), the same for every port and read-only:
//   with firmware, bit 15 (valid) and the mode in bits 1-3; bits 7-9 the
//   receive-address write lock; on the chipset parts bit 6 (PHY resets
//   allowed) unless the firmware blocks them.
// - MANC (0x5820): each port's storage, starting with the firmware's value
//   (0 without firmware).
// - The host interface (T111 on but for the chipset parts): HICR (0x8F00),
//   bit 0 enabled while the firmware runs; software sets bit 1 to hand over
//   the command in the window (0x8800-0x8EFF, the port's storage), and the
//   firmware clears it when done, with bit 2 (status valid) set for a
//   command it took. Bit 9 (memory base enabled) is set on the single-port
//   parts, which load their firmware. Writing bit 6 stops the firmware
//   (FWSM shows none, the interface is disabled); bit 7 then (or with it)
//   resets it: 0x1500 bit 18 (reset complete) clears and comes back after
//   kResetNanoseconds, when the firmware runs again; a part
//   that loads its firmware then waits for an image (FWSM valid, mode 4):
//   the window's leading 1 KB shows the 1 KB block HIBBA (0x8F40) names
//   (0x10000 + 0x400 x block), and bit 1 starts what was loaded.
// - A command (kCommands, a row each): byte 0 its code; the length of its
//   data after a 4-byte header in byte 1, or after an 8-byte header in bytes
//   6-7 (the DHCP information command 0x40); its checksum makes the byte sum
//   of header and data 0. 0x00 does nothing, 0x2F stops the firmware's
//   clock (0x8F14, microseconds while it runs), 0x40 takes the DHCP
//   information, 0x42 runs the self-test, whose result 0x119 shows in bits
//   0-15 of 0x5B6C kSelfTestNanoseconds later. A bad checksum or an unknown
//   code finishes without status valid.
// - The manageability engine (device 0x1A18): 0x34 bit 27 reads set while
//   the engine is capable; FWSM bits 24:19 hold the firmware's error codes.
//   It takes no command while FWSM's mode is not 6, while the firmware
//   keeps restarting (FWSM bits 18:16 then change) or while it hangs (its
//   counter stands); on any card those two knobs refuse every command. Each is logged as "host-command"
//   (function = port, address = code, value 1 when taken, failed when not).
// - T111 and T112: a reset while SWSM bit 2 is set runs the size-word
//   patch, FWSM bit 0 set meanwhile: once the firmware runs again, when NVM
//   word 0xF8 holds 0x200 and words 512-579 the patch (word i 0x5A00 + i),
//   it writes word 0x3F's value into word 0x12,
//   driving the EEPROM's lines as one more master after the ports (it waits
//   while a port holds them), and clears bit 0 when the write cycle ends.
//   On the T111, while EECD bit 8 reads set, word 0x12 takes no other write.
//   Fault "size_word_patch" ("failure": "never_clears" or "not_run").
// - The DHCP cookie: the firmware keeps it in the window's last 16 bytes
//   (signature "ZELK", status bit 0 filtering, the VLAN, the checksum).
// - The chipset parts' manageability filter block: the filter register
//   whose address is in 0x5B64 is read into 0x5B68 by command 1 in 0x5B60,
//   or written from 0x5B6C by command 3; 0x5B60 bit 2 (done) is set at once.
//   Elsewhere the filter registers are plain registers.
// - Receive addresses (vnq7's shared ones from entry 1, vnq_wkr's and
//   vnq_wks' from entry 1): with a write lock of 1 the firmware owns every
//   one, with n > 1 those above n; writes to them are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

class TaviFirmware {
 public:
  static constexpr uint64_t kResetStatus = 0x1500;
  static constexpr uint64_t kFwsm = 0x5B54;
  static constexpr uint64_t kManc = 0x5820;
  static constexpr uint64_t kSelfTestResult = 0x5B6C;
  static constexpr uint64_t kWindow = 0x8800;
  static constexpr uint64_t kWindowBytes = 1792;
  static constexpr uint64_t kHicr = 0x8F00;
  static constexpr uint64_t kClock = 0x8F14;
  static constexpr uint64_t kHibba = 0x8F40;
  static constexpr uint64_t kCommandNanoseconds = 100000;
  static constexpr uint64_t kResetNanoseconds = 1000000;
  static constexpr uint64_t kSelfTestNanoseconds = 100000000;

  // The host interface's faults.
  // kNeverFinishes also keeps a loaded image from starting (HICR bit 1
  // stays set); kNeverAwaitsImage: after a reset the loading firmware never
  // shows that it waits for an image (FWSM stays without valid and mode 4).
  enum class Failure { kNone, kDisabled, kNeverFinishes, kNoStatus, kNeverAwaitsImage };

  // The device ID tells whether the card carries the manageability engine.
  TaviFirmware(TaviModel& model, const TaviFirmwareConfig& config, uint16_t device);
  TaviFirmware(const TaviFirmware&) = delete;
  TaviFirmware& operator=(const TaviFirmware&) = delete;

  // Puts the firmware's registers among a port's.
  void Define(uint8_t port, RegisterFile& registers);
  void PowerOn();

  // What the commands do.
  void StopClock();
  void RunSelfTest(uint8_t port);

  // Knobs.
  void SetFailure(Failure failure);
  void NeverEndResets(bool never);
  // The size-word patch: FWSM bit 0 never clears (nothing is written), or
  // the firmware does not run the patch (bit 0 clears, word 0x12 stays).
  enum class PatchFailure { kNone, kNeverClears, kNotRun };
  void SetPatchFailure(PatchFailure failure) { patchFailure_ = failure; }
  // The firmware is busy with the flexible window: MANC bit 30 reads set.
  void SetFlexBusy(bool busy) { flexBusy_ = busy; }
  // The firmware blocks PHY resets: MANC bit 18 reads set while it does
  // and is cleared when it stops (the host may set it otherwise).
  void SetPhyResetBlocked(bool blocked);
  // The manageability engine's self-test: its result (none: no result ever
  // shows), and how many more self-test commands the firmware takes (none:
  // every one).
  void SetSelfTestResult(std::optional<uint16_t> result) { selfTestResult_ = result; }
  void SetSelfTestsTaken(std::optional<unsigned> count) { selfTestsTaken_ = count; }
  // The firmware keeps restarting: FWSM bits 18:16 change every 100 ms and
  // no command is taken.
  void SetResetLoop(bool on) { resetLoop_ = on; }
  // The firmware hangs: its counter (0x8F14) stands and no command is taken.
  void SetHung(bool on);
  // The engine's capability bit (0x34 bit 27) reads clear.
  void SetEngineCapable(bool capable) { engineCapable_ = capable; }

 private:
  enum class State { kRunning, kStopped, kResetting, kLoading };

  uint32_t Fwsm() const;
  // A command the firmware does not take though it is whole.
  bool Refuses(uint8_t code);
  uint32_t Hicr(uint8_t port) const;
  void WriteHicr(uint8_t port, uint32_t written);
  void Take(uint8_t port);
  void Finish(uint8_t port);
  void StartReset();
  void EndReset();
  void Start();
  void Patch();
  void AwaitPatch();
  bool ProgramWord(const SpiEeprom& eeprom, uint32_t word, uint16_t value);
  void LoadDword(const RegisterFile& registers, uint64_t offset, uint32_t value);
  void StartImage(uint8_t port);
  void WriteCookie(RegisterFile& registers) const;
  void LockAddresses(RegisterFile& registers);
  void DefineFilterBlock(uint8_t port, RegisterFile& registers);

  TaviModel& model_;
  const TaviFirmwareConfig config_;
  const uint32_t features_;
  std::vector<RegisterFile*> ports_;
  std::vector<uint32_t> hicr_;  // each port's software bits and status valid
  State state_;
  Failure failure_ = Failure::kNone;
  bool neverEndResets_ = false;
  bool flexBusy_ = false;
  bool phyResetBlocked_ = false;
  bool patching_ = false;  // the size-word patch under way (FWSM bit 0)
  bool patchWriting_ = false;  // the patch's write cycle of word 0x12 under way
  PatchFailure patchFailure_ = PatchFailure::kNone;
  const bool engine_;  // the card carries the manageability engine
  bool engineCapable_ = true;
  std::optional<uint16_t> selfTestResult_;
  std::optional<unsigned> selfTestsTaken_;
  bool resetLoop_ = false;
  bool hung_ = false;
  bool clockStopped_ = false;
  uint64_t clockStart_ = 0;
  uint64_t clockStoppedAt_ = 0;
  std::vector<uint8_t> loadingImage_;
};

// The "firmware" setting and the "host_interface" and
// "firmware_reset_never" faults of a "tavi" card (the faults' readers answer
// nothing for any other name).
void ReadTaviFirmwareSetting(const machinefile::Entry& entry, TaviConfig& config);
FaultAction ReadTaviFirmwareFault(const machinefile::Entry& fault, std::string_view name,
                                  const CardDescription& card);

}  // namespace hwxsim
