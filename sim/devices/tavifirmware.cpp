// The firmware of a simulated 1G card (tavifirmware.h).
#include "tavifirmware.h"

#include <algorithm>
#include <any>
#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/frames.h"
#include "hwxsim/machine.h"
#include "tavigenerationflags.h"
#include "tavisemaphores.h"
#include "tavitripgate.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using machinefile::Quoted;
using Failure = TaviFirmware::Failure;

// What the firmware of each generation does; those not named have no
// firmware registers beyond MANC.
constexpr uint32_t kHasFwsm = 1u << 0;
// Gates HICR, the reset-status and clock registers, the DHCP cookie and most of the firmware
// faults.
constexpr uint32_t kHostInterface = 1u << 1;
constexpr uint32_t kLoadsFirmware = 1u << 2;  // waits for an image after a reset
constexpr uint32_t kChipset = 1u << 3;        // FWSM bit 6 allows PHY resets
constexpr uint32_t kLocksShared = 1u << 4;    // the lock covers the shared addresses
constexpr uint32_t kLocksAddresses = 1u << 5;
constexpr uint32_t kPatchesSizeWord = 1u << 6;  // a reset may run the size-word patch
constexpr uint32_t kLocksSizeWord = 1u << 7;    // NVM word 0x12 refuses the ports' writes

constexpr uint32_t kServer = kHasFwsm | kHostInterface;
constexpr std::array kFeatures = {
    TaviGenerationFlags{"T111", kServer | kPatchesSizeWord | kLocksSizeWord},
    TaviGenerationFlags{"T112", kServer | kPatchesSizeWord},
    TaviGenerationFlags{"T113", kServer},
    TaviGenerationFlags{"T114", kServer},
    TaviGenerationFlags{"T115", kServer},
    TaviGenerationFlags{"T130", kServer},
    TaviGenerationFlags{"jsh4", kHasFwsm | kChipset},
    TaviGenerationFlags{"jsh5", kHasFwsm | kChipset},
    TaviGenerationFlags{"jsh6", kHasFwsm | kChipset},
    TaviGenerationFlags{"vnq", kHasFwsm | kChipset},
    TaviGenerationFlags{"vnq7", kHasFwsm | kChipset | kLocksShared},
    TaviGenerationFlags{"vnq_wkr", kHasFwsm | kChipset | kLocksAddresses},
    TaviGenerationFlags{"vnq_wks", kHasFwsm | kChipset | kLocksAddresses},
    TaviGenerationFlags{"T121", kServer},
    TaviGenerationFlags{"T122", kServer},
    TaviGenerationFlags{"T123", kServer},
    TaviGenerationFlags{"t124", kServer},
    TaviGenerationFlags{"t125", kServer},
    TaviGenerationFlags{"t126", kServer | kLoadsFirmware},
    TaviGenerationFlags{"t127", kServer | kLoadsFirmware},
};

uint32_t FeaturesOf(const TaviGeneration& generation) { return FlagsOf(kFeatures, generation); }

// FWSM.
constexpr uint32_t kFwsmValid = 1u << 15;
// The mode fills bits 1-3, so a running firmware in mode 2 reads as 0x8004 and one waiting for an
// image (mode 4) as 0x8008.
constexpr unsigned kFwsmModeShift = 1;
constexpr uint32_t kFwsmPhyResetAllowed = 1u << 6;
// Three bits, 7-9; LockAddresses reads the lock back from here.
constexpr unsigned kFwsmLockShift = 7;
constexpr uint8_t kModeWaitingForImage = 4;

// HICR: the firmware's bits, and those software writes.
constexpr uint32_t kMancFlexBusy = 1u << 30;
constexpr uint32_t kMancPhyResetBlock = 1u << 18;
constexpr uint32_t kHicrEnabled = 1u << 0;
constexpr uint32_t kHicrCommand = 1u << 1;
constexpr uint32_t kHicrStatusValid = 1u << 2;
constexpr uint32_t kHicrStop = 1u << 6;
constexpr uint32_t kHicrReset = 1u << 7;
constexpr uint32_t kHicrMemoryBase = 1u << 9;
// WriteHicr keeps just these bits of what software writes. The enabled, status-valid and
// memory-base bits come from the firmware's side, so a write cannot forge them.
constexpr uint32_t kHicrWritable = kHicrCommand | kHicrStop | kHicrReset;

constexpr uint32_t kResetComplete = 1u << 18;

// A firmware load shows a 1 KB block of device RAM in the window's lead.
constexpr uint64_t kLoadBlockBytes = 1024;
constexpr uint32_t kHibbaBase = 0x10000;

// The DHCP cookie in the window's last 16 bytes.
constexpr uint64_t kCookie = TaviFirmware::kWindow + TaviFirmware::kWindowBytes - 16;
// The lowest byte is 'Z', so the window holds the letters Z, E, L, K in address order and the
// dword reads as 0x4B4C455A.
constexpr uint32_t kCookieSignature = 'Z' | 'E' << 8 | 'L' << 16 | 'K' << 24;

// Receive addresses the lock covers: from entry 1, low and high registers.
constexpr uint64_t kReceiveAddresses = 0x5400;
constexpr uint64_t kSharedAddresses = 0x5430;
// One past the last entry: the lock reaches entries 1 to 11, at 0x5408 to 0x545C.
constexpr unsigned kAddressEntries = 12;
// One past the last entry: the lock reaches entries 1 to 4 of the shared block, at 0x5438 to
// 0x5454.
constexpr unsigned kSharedEntries = 5;

constexpr uint32_t kSelfTestPassed = 0x119;
constexpr uint8_t kSelfTestCode = 0x42;

// The manageability engine: the device that carries it, its capability bit,
// the mode it runs in, and how fast a restarting firmware's counter turns.
constexpr uint16_t kEngineDevice = 0x1A18;
constexpr uint64_t kEngineCapability = 0x0034;
constexpr uint32_t kEngineCapable = 1u << 27;
constexpr uint8_t kEngineMode = 6;
constexpr unsigned kFwsmErrorShift = 19;
constexpr unsigned kFwsmResetCountShift = 16;
// The three-bit counter steps every 100 ms and so wraps every 800 ms.
constexpr uint64_t kResetLoopNanoseconds = 100000000;

// The size-word patch: asked for by SWSM bit 2 at a reset, busy in FWSM bit
// 0; when NVM word 0xF8 points at the patch, word 0x3F goes into word 0x12.
constexpr uint32_t kSwsmPatch = 1u << 2;
constexpr uint32_t kFwsmPatching = 1u << 0;
constexpr uint32_t kPatchPointerWord = 0xF8;
constexpr uint16_t kPatchPointer = 0x200;
constexpr uint32_t kPatchValueWord = 0x3F;
constexpr uint32_t kSizeWord = 0x12;
// The patch the firmware recognises: word i of words 512-579 holds 0x5A00 + i.
constexpr uint32_t kPatchFirstWord = 512;
constexpr uint32_t kPatchWords = 68;
constexpr uint16_t kPatchCode = 0x5A00;

// The firmware's own levels on the EEPROM's lines (as EECD's).
constexpr uint32_t kLineClock = 1u << 0;
constexpr uint32_t kLineChipSelect = 1u << 1;
constexpr uint32_t kLineDataIn = 1u << 2;
constexpr uint32_t kLineRequest = 1u << 6;
constexpr uint32_t kLineGrant = 1u << 7;
constexpr uint8_t kSpiWriteEnable = 0x06;
constexpr uint8_t kSpiWrite = 0x02;
// ORed with the WRITE opcode this gives 0x0A.
constexpr uint8_t kSpiHighHalf = 0x08;  // 8-bit addresses: address bit 8 in the opcode

// The chipset parts' manageability filter block: a command (1 read, 3
// write) on the filter register the address names, done at once.
constexpr uint64_t kFilterCommand = 0x5B60;
constexpr uint64_t kFilterAddress = 0x5B64;
constexpr uint64_t kFilterReadData = 0x5B68;
constexpr uint64_t kFilterWriteData = 0x5B6C;
constexpr uint32_t kFilterRead = 1;
constexpr uint32_t kFilterWrite = 3;
constexpr uint32_t kFilterDone = 1u << 2;

// The commands the firmware takes, a row each.
enum class Header { kShort, kLong };  // 4 bytes, length in byte 1; 8, length in bytes 6-7
// A row says how to measure a command and what it does. Finish calls run only after the code, the
// checksum and Refuses have all let the command through, so run need not check anything itself.
struct Command {
  uint8_t code;
  Header header;
  void (*run)(TaviFirmware& firmware, uint8_t port);
};
constexpr std::array kCommands = {
    Command{0x00, Header::kShort, [](TaviFirmware&, uint8_t) {}},
    Command{0x2F, Header::kShort, [](TaviFirmware& firmware, uint8_t) { firmware.StopClock(); }},
    Command{0x40, Header::kLong, [](TaviFirmware&, uint8_t) {}},
    Command{0x42, Header::kShort,
            [](TaviFirmware& firmware, uint8_t port) { firmware.RunSelfTest(port); }},
};

// The window is little-endian dwords: byte 6 is bits 16-23 of the dword at offset 4.
uint8_t WindowByte(const RegisterFile& registers, uint64_t index) {
  return static_cast<uint8_t>(registers.Peek(TaviFirmware::kWindow + (index & ~uint64_t{3})) >>
                              (8 * (index & 3)));
}

// A command of that row fits the window and its bytes sum to 0.
bool Whole(const RegisterFile& registers, const Command& command) {
  const bool longHeader = command.header == Header::kLong;
  const uint64_t length = longHeader ? WindowByte(registers, 6) | WindowByte(registers, 7) << 8
                                     : WindowByte(registers, 1);
  // The length counts only what follows the header. At most 8 + 0xFFFF bytes can be claimed, so
  // the sum cannot wrap and the window check below must come before any byte is summed.
  const uint64_t bytes = (longHeader ? 8 : 4) + length;
  if (bytes > TaviFirmware::kWindowBytes) return false;
  // The sum wraps at 256, and the sender picks its checksum byte to bring it to 0: a short command
  // 0x42 with length 0 needs its other two bytes to add up to 0xBE.
  uint8_t sum = 0;
  for (uint64_t index = 0; index < bytes; ++index)
    sum = static_cast<uint8_t>(sum + WindowByte(registers, index));
  return sum == 0;
}

}  // namespace

// Builds the firmware in its running state when the card has one. A setting that the generation
// has no way to show throws here, so a machine description cannot ask for behaviour that would
// silently never appear.
TaviFirmware::TaviFirmware(TaviModel& model, const TaviFirmwareConfig& config, uint16_t device)
    : model_(model),
      config_(config),
      features_(FeaturesOf(model.generation())),
      state_(config.present ? State::kRunning : State::kStopped),
      engine_(device == kEngineDevice),
      selfTestResult_(kSelfTestPassed) {
  const std::string name(model.generation().name);
  if (config.addressLock != 0 && (features_ & (kLocksShared | kLocksAddresses)) == 0)
    throw std::invalid_argument("a " + name + "'s firmware locks no receive addresses");
  if (config.phyResetBlocked && (features_ & kChipset) == 0)
    throw std::invalid_argument("a " + name + "'s firmware blocks no PHY resets");
  if (config.cookie && (features_ & kHostInterface) == 0)
    throw std::invalid_argument("a " + name + " has no host interface for a DHCP cookie");
}

// Computes FWSM from the current state each time it is read, so no other method has to keep the
// register up to date. While the firmware is stopped or resetting, the valid bit and mode read as
// 0 but the lock, patch and error bits stay. Without firmware only bit 6 can be set. A running
// chipset part in mode 2 with address lock 2 reads as 0x8144.
uint32_t TaviFirmware::Fwsm() const {
  uint32_t fwsm =
      (features_ & kChipset) != 0 && !config_.phyResetBlocked ? kFwsmPhyResetAllowed : 0;
  if (!config_.present) return fwsm;
  fwsm |= uint32_t{config_.addressLock} << kFwsmLockShift | (patching_ ? kFwsmPatching : 0);
  fwsm |= uint32_t{config_.errorCodes} << kFwsmErrorShift;
  // The count comes straight from the machine's clock: at 250 ms it is 2, and at 900 ms it is 9 &
  // 7 = 1.
  if (resetLoop_)
    fwsm |= static_cast<uint32_t>(model_.machine().clock().Now() / kResetLoopNanoseconds & 7)
            << kFwsmResetCountShift;
  if (state_ == State::kRunning)
    return fwsm | kFwsmValid | uint32_t{config_.mode} << kFwsmModeShift;
  // Under kNeverAwaitsImage the firmware is still in kLoading, but neither the valid bit nor the
  // waiting mode shows it.
  if (state_ == State::kLoading && failure_ != Failure::kNeverAwaitsImage)
    return fwsm | kFwsmValid | kModeWaitingForImage << kFwsmModeShift;
  return fwsm;
}

// Joins the port's stored command, stop, reset and status bits with those that follow the
// firmware's state. An idle t126 with its interface enabled reads as 0x201.
uint32_t TaviFirmware::Hicr(uint8_t port) const {
  const bool enabled = config_.present && failure_ != Failure::kDisabled &&
                       (state_ == State::kRunning || state_ == State::kLoading);
  return hicr_[port] | (enabled ? kHicrEnabled : 0) |
         ((features_ & kLoadsFirmware) != 0 ? kHicrMemoryBase : 0);
}

// Called once per port, in order from port 0, because the position in ports_ and hicr_ is the
// port's number. The register file must outlive this object, since its address is kept for later
// events. Hooks on the whole card, the reset callback and the EEPROM's word lock, are installed
// with port 0 alone so that they exist once.
void TaviFirmware::Define(uint8_t port, RegisterFile& registers) {
  ports_.push_back(&registers);
  hicr_.push_back(0);
  // A port's reset clears its window; the firmware writes its cookie again.
  if (port == 0) model_.OnReset([this](uint8_t reset) { WriteCookie(*ports_[reset]); });
  // The size word is the firmware's while the EEPROM reads as present and
  // valid: only the patch's own write programs it.
  if (port == 0 && (features_ & kLocksSizeWord) != 0 && model_.spiEeprom() != nullptr)
    model_.spiEeprom()->LockWords([this](uint32_t word) {
      return word == kSizeWord && model_.eepromReportedValid() && !patchWriting_;
    });
  registers.Define({.offset = kManc, .reset = config_.present ? config_.manc : 0});
  if (engine_) {
    registers.Define({.offset = kEngineCapability});
    registers.OnRead(kEngineCapability, [this, &registers](uint64_t offset) {
      // The capability bit follows engineCapable_ at each read, whatever was last stored in it;
      // the other bits are kept.
      const uint32_t value = registers.Peek(offset) & ~kEngineCapable;
      registers.Poke(offset, value | (engineCapable_ ? kEngineCapable : 0));
    });
  }
  // Bit 30: the firmware is busy with the flexible window; bit 18: it
  // blocks PHY resets.
  registers.OnRead(kManc, [this, &registers](uint64_t offset) {
    // Bit 30 is cleared first and so follows flexBusy_ exactly. Bit 18 is only ORed in, so a
    // configured value keeps it; a read during a block also leaves it stored in the register,
    // which is why SetPhyResetBlocked has to clear it on release.
    const uint32_t manc = registers.Peek(offset) & ~kMancFlexBusy;
    registers.Poke(offset, manc | (flexBusy_ ? kMancFlexBusy : 0) |
                               (phyResetBlocked_ ? kMancPhyResetBlock : 0));
  });
  if ((features_ & kHasFwsm) != 0) {
    registers.Define({.offset = kFwsm, .writable = 0});
    registers.OnRead(kFwsm,
                     [this, &registers](uint64_t offset) { registers.Poke(offset, Fwsm()); });
  }
  if ((features_ & (kLocksShared | kLocksAddresses)) != 0) LockAddresses(registers);
  if ((features_ & kChipset) != 0) DefineFilterBlock(port, registers);
  if ((features_ & kHostInterface) == 0) return;
  // The stored register value is only a copy: writes go to WriteHicr, which keeps the bits in
  // hicr_, and reads rebuild the value from there.
  registers.Define({.offset = kHicr});
  registers.OnRead(
      kHicr, [this, port, &registers](uint64_t offset) { registers.Poke(offset, Hicr(port)); });
  registers.OnWrite(
      kHicr, [this, port](uint64_t, uint32_t, uint32_t written) { WriteHicr(port, written); });
  registers.Define({.offset = kResetStatus, .writable = 0});
  registers.OnRead(kResetStatus, [this, &registers](uint64_t offset) {
    // Only a reset in progress clears the bit; a stopped firmware or one waiting for an image
    // still counts as out of reset.
    const bool complete = config_.present && state_ != State::kResetting;
    registers.Poke(offset, complete ? kResetComplete : 0);
  });
  registers.Define({.offset = kClock, .writable = 0});
  registers.OnRead(kClock, [this, &registers](uint64_t offset) {
    // The register counts microseconds since the firmware started and stands still at the moment
    // the clock was stopped. Being 32 bits wide, it wraps after about 71 minutes.
    const uint64_t now = clockStopped_ ? clockStoppedAt_ : model_.machine().clock().Now();
    registers.Poke(offset, config_.present ? static_cast<uint32_t>((now - clockStart_) / 1000) : 0);
  });
  // On parts that load an image, each of the 256 dwords in the window's lead is watched. The
  // handler passes on the value the register holds after the write, and LoadDword drops it unless
  // an image is awaited.
  if ((features_ & kLoadsFirmware) != 0) {
    for (uint64_t offset = 0; offset < kLoadBlockBytes; offset += 4) {
      registers.Define({.offset = kWindow + offset});
      registers.OnWrite(kWindow + offset,
                        [this, offset, &registers](uint64_t at, uint32_t, uint32_t) {
                          LoadDword(registers, offset, registers.Peek(at));
                        });
    }
  }
  // Puts the first cookie in place; later ones come from the port-reset hook and from Start.
  WriteCookie(registers);
}

// Each entry from 1 ignores writes while the firmware owns it.
void TaviFirmware::LockAddresses(RegisterFile& registers) {
  // Hooks both halves of every entry the lock can cover. Entry 0 has no hook, so this lock never
  // affects it.
  const bool shared = (features_ & kLocksShared) != 0;
  const uint64_t base = shared ? kSharedAddresses : kReceiveAddresses;
  for (unsigned entry = 1; entry < (shared ? kSharedEntries : kAddressEntries); ++entry) {
    for (const uint64_t offset : {base + 8 * entry, base + 8 * entry + 4}) {
      registers.Define({.offset = offset});
      registers.OnWrite(offset,
                        [this, entry, &registers](uint64_t at, uint32_t previous, uint32_t) {
                          // Lock 0 leaves all entries to software, 1 takes them all, and n above 1
                          // takes those after entry n: with lock 3, entries 1 to 3 accept writes
                          // and entry 4 onwards does not. The write has already landed when the
                          // hook runs, so it is undone by putting the previous value back.
                          const unsigned lock = (Fwsm() >> kFwsmLockShift) & 7;
                          if (lock == 1 || (lock > 1 && entry > lock)) registers.Poke(at, previous);
                        });
    }
  }
}

// Turns a write to the command register into an access to the card's filter block on behalf of
// this port.
void TaviFirmware::DefineFilterBlock(uint8_t port, RegisterFile& registers) {
  registers.Define({.offset = kFilterCommand});
  registers.OnWrite(kFilterCommand, [this, port, &registers](uint64_t offset, uint32_t,
                                                             uint32_t written) {
    TaviTripgate& block = model_.tripgate();
    // The address and the write data are taken as they stand when the command arrives, so software
    // has to set them first.
    const uint32_t address = registers.Peek(kFilterAddress);
    const uint32_t command = written & 3;
    if (command == kFilterWrite) block.WriteIndirect(port, address, registers.Peek(kFilterWriteData));
    if (command == kFilterRead) registers.Poke(kFilterReadData, block.ReadIndirect(port, address));
    // A read command of 1 reads back as 5 and a write of 3 as 7, which tells a poller that it is
    // done. Commands 0 and 2 do nothing and never show the done bit.
    registers.Poke(offset, command == kFilterRead || command == kFilterWrite ? command | kFilterDone
                                                                             : command);
  });
}

// Writes the four dwords of the cookie, or nothing when there is no firmware or no cookie
// configured. It is repeated after resets and starts because the window may have been cleared or
// overwritten by then.
void TaviFirmware::WriteCookie(RegisterFile& registers) const {
  if (!config_.present || !config_.cookie) return;
  const TaviDhcpCookie& cookie = *config_.cookie;
  std::array<uint32_t, 4> dwords = {kCookieSignature,
                                    (cookie.filter ? 1u : 0u) | uint32_t{cookie.vlan} << 16, 0, 0};
  uint8_t sum = 0;
  for (const uint32_t dword : dwords)
    for (unsigned byte = 0; byte < 4; ++byte)
      sum = static_cast<uint8_t>(sum + (dword >> (8 * byte)));
  // The last byte makes all 16 sum to 0. With the filter on and VLAN 5, the signature adds up to
  // 0x36 and the second dword brings it to 0x3C, so the checksum byte is 0xC4.
  dwords[3] |= uint32_t{static_cast<uint8_t>(-sum)} << 24;
  for (size_t index = 0; index < dwords.size(); ++index)
    registers.Poke(kCookie + 4 * index, dwords[index]);
}

void TaviFirmware::WriteHicr(uint8_t port, uint32_t written) {
  // Only a change of the command bit from 0 to 1 hands a command over, so this must be worked out
  // before the new bits are stored. Writing the bit again while a command is pending does not
  // queue it twice.
  const bool command = (written & kHicrCommand) != 0 && (hicr_[port] & kHicrCommand) == 0;
  hicr_[port] = (hicr_[port] & ~kHicrWritable) | (written & kHicrWritable);
  // Stop is handled before reset, so one write with both bits stops a running firmware and resets
  // it. A reset bit alone does nothing to a firmware that is running, and stop is ignored during a
  // reset.
  if ((written & kHicrStop) != 0 && config_.present && state_ != State::kResetting)
    state_ = State::kStopped;
  if ((written & kHicrReset) != 0 && state_ == State::kStopped) StartReset();
  // The command bit is already stored at this point, so a disabled interface leaves it set and
  // SetFailure can pick the command up later.
  if (!command || failure_ == Failure::kDisabled) return;
  if (state_ == State::kRunning) {
    // Clears the status of the previous command, so that it cannot be taken for the result of this
    // one.
    hicr_[port] &= ~kHicrStatusValid;
    Take(port);
  } else if (state_ == State::kLoading && failure_ != Failure::kNeverFinishes) {
    // For a firmware awaiting its image, the command bit means that the image is complete.
    model_.machine().clock().ScheduleAfter(kResetNanoseconds, [this, port] { StartImage(port); });
  }
}

// Only the delay starts here. The window is read and checked in Finish, so what counts is its
// content when the delay has passed.
void TaviFirmware::Take(uint8_t port) {
  model_.machine().clock().ScheduleAfter(kCommandNanoseconds, [this, port] { Finish(port); });
}

// The command in the port's window: taken when its code has a row and its
// checksum is right.
void TaviFirmware::Finish(uint8_t port) {
  // Things may have changed since Take: the firmware may have been stopped or reset, the interface
  // may have failed, or the command bit may already be cleared. Under kNeverFinishes the bit stays
  // set, so the command remains pending.
  if (failure_ == Failure::kNeverFinishes || state_ != State::kRunning ||
      (hicr_[port] & kHicrCommand) == 0)
    return;
  const RegisterFile& registers = *ports_[port];
  const uint8_t code = WindowByte(registers, 0);
  const auto row = std::find_if(kCommands.begin(), kCommands.end(),
                                [&](const Command& command) { return command.code == code; });
  // Refuses comes last because it uses up one of the limited self-tests; a command with an unknown
  // code or a bad checksum must not cost one.
  const bool taken = row != kCommands.end() && Whole(registers, *row) && !Refuses(code);
  if (taken) row->run(*this, port);
  model_.Record("host-command", port, code, taken ? 1 : 0, 4, !taken);
  // The command bit clears whether or not the command was taken. Software tells the two apart by
  // the status-valid bit, which stays 0 after a refusal and also under kNoStatus.
  hicr_[port] &= ~kHicrCommand;
  if (taken && failure_ != Failure::kNoStatus) hicr_[port] |= kHicrStatusValid;
}

// Says whether a well-formed command is turned down, and counts self-tests as it does so, so it
// must be called once per command. An empty selfTestsTaken_ means no limit; with 2, the first two
// self-tests are taken and the third is refused.
bool TaviFirmware::Refuses(uint8_t code) {
  // A firmware that is restarting in a loop, is hung, or whose engine runs in a mode other than 6
  // refuses every command.
  if (resetLoop_ || hung_ || (engine_ && config_.mode != kEngineMode)) return true;
  if (code != kSelfTestCode || !selfTestsTaken_) return false;
  if (*selfTestsTaken_ == 0) return true;
  --*selfTestsTaken_;
  return false;
}

void TaviFirmware::SetHung(bool on) {
  hung_ = on;
  if (on) {
    StopClock();
  } else if (clockStopped_) {
    // Moves the start forward by the time spent stopped, so the clock register goes on from its
    // frozen value. Started at 0, stopped at 5 ms and released at 8 ms, the start becomes 3 ms and
    // the register still reads 5000.
    clockStart_ += model_.machine().clock().Now() - clockStoppedAt_;
    clockStopped_ = false;
  }
}

void TaviFirmware::StopClock() {
  // Keeps the first stopping time; a second stop would otherwise make the frozen clock jump ahead.
  if (clockStopped_) return;
  clockStopped_ = true;
  clockStoppedAt_ = model_.machine().clock().Now();
}

void TaviFirmware::RunSelfTest(uint8_t port) {
  // With no result set, the command is still taken but the result register is never written.
  if (!selfTestResult_) return;
  model_.machine().clock().ScheduleAfter(kSelfTestNanoseconds, [this, port] {
    RegisterFile& registers = *ports_[port];
    // Only the low 16 bits are replaced. The result is looked up when the test ends, not when it
    // began, and may have been removed in between, in which case 0 is written.
    registers.Poke(kSelfTestResult, (registers.Peek(kSelfTestResult) & ~0xFFFFu) |
                                        selfTestResult_.value_or(0));
  });
}

void TaviFirmware::StartReset() {
  state_ = State::kResetting;
  // The request is sampled as the reset begins, and FWSM shows the patch as busy from here,
  // through the reset and until AwaitPatch clears it.
  if ((features_ & kPatchesSizeWord) != 0 && (model_.semaphores().swsm() & kSwsmPatch) != 0)
    patching_ = true;
  // Without this event the firmware stays in kResetting until NeverEndResets(false) ends the
  // reset.
  if (!neverEndResets_)
    model_.machine().clock().ScheduleAfter(kResetNanoseconds, [this] { EndReset(); });
}

// The reset ends: the firmware runs again, or waits for an image.
void TaviFirmware::EndReset() {
  // NeverEndResets or PowerOn may have ended this reset already, and a release can also arrive
  // when no reset is under way.
  if (state_ != State::kResetting) return;
  // The firmware is shared by the card's ports, so its reset drops the pending bits of all of
  // them, not just of the port that asked.
  for (uint32_t& hicr : hicr_) hicr &= ~(kHicrStop | kHicrReset | kHicrCommand);
  if ((features_ & kLoadsFirmware) != 0) {
    state_ = State::kLoading;
    // Blocks written before this reset do not belong to the image that is now awaited.
    loadingImage_.clear();
    return;
  }
  Start();
}

// The one way into kRunning after construction, used at power-on, after a reset and after an image
// load. The clock register starts again from 0, all ports get their cookie, and a patch asked for
// at the reset begins only now that the firmware runs.
void TaviFirmware::Start() {
  state_ = State::kRunning;
  clockStopped_ = false;
  clockStart_ = model_.machine().clock().Now();
  for (RegisterFile* registers : ports_) WriteCookie(*registers);
  if (patching_) Patch();
}

namespace {

bool HoldsPatch(const SpiEeprom& eeprom) {
  // The pointer value 0x200 is word 512, where the patch starts. The words must then run from
  // 0x5A00 up to 0x5A43 in word 579; one mismatch means there is no patch.
  if (eeprom.Word(kPatchPointerWord) != kPatchPointer) return false;
  for (uint32_t i = 0; i < kPatchWords; ++i)
    if (eeprom.Word(kPatchFirstWord + i) != kPatchCode + i) return false;
  return true;
}

}  // namespace

// The patch rewrites the size word when NVM word 0xF8 points at it and the
// patch's words are in place, as soon as the firmware gets the EEPROM's
// lines, and is done when the part's write cycle has ended.
void TaviFirmware::Patch() {
  // Returning here leaves patching_ set, so FWSM goes on showing the patch as busy.
  if (patchFailure_ == PatchFailure::kNeverClears) return;
  SpiEeprom* eeprom = model_.spiEeprom();
  VirtualClock& clock = model_.machine().clock();
  // Under kNotRun, or with no EEPROM or no recognised patch, nothing is written, yet the busy bit
  // still clears through AwaitPatch. Software sees a finished patch and an unchanged word 0x12.
  if (patchFailure_ == PatchFailure::kNone && eeprom != nullptr && HoldsPatch(*eeprom)) {
    patchWriting_ = ProgramWord(*eeprom, kSizeWord, eeprom->Word(kPatchValueWord));
    if (!patchWriting_) {
      // A port holds the lines, so the whole patch is tried again later, including the check of
      // its words, which that port may be changing.
      clock.ScheduleAfter(kResetNanoseconds, [this] { Patch(); });
      return;
    }
  }
  AwaitPatch();
}

// Polls until the part is no longer busy. Only then does patchWriting_ drop, which makes the size
// word refuse writes again, and the busy bit in FWSM with it.
void TaviFirmware::AwaitPatch() {
  SpiEeprom* eeprom = model_.spiEeprom();
  if (eeprom != nullptr && eeprom->busy()) {
    model_.machine().clock().ScheduleAfter(kResetNanoseconds, [this] { AwaitPatch(); });
    return;
  }
  patchWriting_ = false;
  patching_ = false;
}

// WREN and a one-word WRITE on the lines as one more master after the
// ports; false when a port holds the lines.
bool TaviFirmware::ProgramWord(const SpiEeprom& eeprom, uint32_t word, uint16_t value) {
  NvmLines& lines = model_.lines();
  VirtualClock& clock = model_.machine().clock();
  // Ports take masters 0 to n-1, so on a four-port card the firmware is master 4.
  const auto master = static_cast<unsigned>(ports_.size());
  // Each level carries the request bit, so the firmware does not let go of the lines partway
  // through a command.
  const auto drive = [&](uint32_t levels) { lines.Write(master, levels | kLineRequest, clock); };
  const auto shift = [&](uint32_t data, unsigned bits) {
    // Bits go out highest first. The data line is set while the clock is low and held through the
    // rising edge, on which the part samples it, so each bit takes three writes.
    for (unsigned bit = bits; bit-- > 0;) {
      const uint32_t level = (data >> bit & 1) != 0 ? kLineDataIn : 0;
      drive(level);
      drive(level | kLineClock);
      drive(level);
    }
  };
  // Chip select is active low: the part is deselected while the lines are being asked for.
  drive(kLineChipSelect);
  if ((lines.Read(master, kLineChipSelect | kLineRequest, clock) & kLineGrant) == 0) {
    // Withdraws the request as well, so that a failed attempt does not leave the firmware in the
    // way of the ports.
    lines.Write(master, kLineChipSelect, clock);
    return false;
  }
  // The part is addressed in bytes: word 0x12 is byte 0x24.
  const uint32_t address = word * 2;
  const unsigned addressBits = eeprom.config().addressBits;
  // A part with 8 address bits reaches its upper half through the opcode: word 0x80 is byte 0x100
  // and needs 0x0A with address 0x00, while the size word uses plain 0x02.
  const uint8_t opcode = addressBits == 8 && address > 0xFF ? kSpiWrite | kSpiHighHalf : kSpiWrite;
  drive(0);
  shift(kSpiWriteEnable, 8);
  // Write enable takes effect when the part is deselected, so the WRITE has to be a separate
  // selection.
  drive(kLineChipSelect);
  drive(0);
  shift(opcode, 8);
  shift(address & ((1u << addressBits) - 1), addressBits);
  // The low byte goes to the lower address: 0x1234 is sent as 0x34, then 0x12.
  shift(value & 0xFF, 8);
  shift(value >> 8, 8);
  // Deselecting the part starts its write cycle; only after that is the request dropped.
  drive(kLineChipSelect);
  lines.Write(master, kLineChipSelect, clock);
  return true;
}

// While the firmware waits for an image, the window's lead is the block of
// device RAM that HIBBA names.
void TaviFirmware::LoadDword(const RegisterFile& registers, uint64_t offset, uint32_t value) {
  // In any other state a write to the window is part of a command, not of an image.
  if (state_ != State::kLoading) return;
  const uint32_t hibba = registers.Peek(kHibba);
  // An address below the base would make the subtraction wrap and the image grow enormously, so
  // such writes are dropped.
  if (hibba < kHibbaBase) return;
  // With HIBBA at 0x10400, the dword at window offset 8 lands at byte 0x408 of the image.
  const uint64_t address = hibba - kHibbaBase + offset;
  // The image grows to fit the highest byte written. Blocks may come in any order, and gaps read
  // as 0.
  if (loadingImage_.size() < address + 4) loadingImage_.resize(address + 4);
  for (unsigned byte = 0; byte < 4; ++byte)
    loadingImage_[address + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

// Ends the wait for an image and starts the firmware. The image is recorded by its size and
// digest, and its content decides nothing here. If the firmware has already left kLoading, through
// an earlier start, a stop or a power-on, the event does nothing.
void TaviFirmware::StartImage(uint8_t port) {
  if (state_ != State::kLoading) return;
  model_.Record("firmware-load", port, loadingImage_.size(), FrameDigest(loadingImage_), 4);
  hicr_[port] &= ~kHicrCommand;
  Start();
}

// Forgets pending commands and an unfinished patch before starting, so that Start does not run a
// patch asked for before the power cycle. An event left over from an earlier reset finds the state
// no longer kResetting and does nothing.
void TaviFirmware::PowerOn() {
  std::fill(hicr_.begin(), hicr_.end(), 0);
  patching_ = false;
  patchWriting_ = false;
  if (config_.present) Start();
}

// Commands handed over while the interface failed are taken once it works,
// and an image handed over starts.
void TaviFirmware::SetFailure(Failure failure) {
  failure_ = failure;
  // These two failures keep commands pending. Any other value, kNone included, lets them through,
  // so the loop below hands over those still waiting.
  if (failure == Failure::kDisabled || failure == Failure::kNeverFinishes) return;
  for (uint8_t port = 0; port < hicr_.size(); ++port) {
    if ((hicr_[port] & kHicrCommand) == 0) continue;
    // A stopped or resetting firmware matches neither case: its command bit stays as it is, and
    // EndReset clears it if a reset follows.
    if (state_ == State::kRunning) Take(port);
    if (state_ == State::kLoading)
      model_.machine().clock().ScheduleAfter(kResetNanoseconds, [this, port] { StartImage(port); });
  }
}

// A reset held up ends once the knob lets go.
void TaviFirmware::NeverEndResets(bool never) {
  // Letting go ends a reset in progress at once, even if its normal time has not yet passed.
  neverEndResets_ = never;
  if (!never) EndReset();
}

void TaviFirmware::SetPhyResetBlocked(bool blocked) {
  phyResetBlocked_ = blocked;
  // Blocking needs no write, since the MANC read hook adds the bit; releasing has to remove the
  // copy that such a read left in the register.
  if (blocked) return;
  for (RegisterFile* registers : ports_)
    registers->Poke(kManc, registers->Peek(kManc) & ~kMancPhyResetBlock);
}

namespace {

// "cookie": {"filter": true or false, "vlan": n}.
TaviDhcpCookie ReadCookie(const Entry& entry) {
  entry.ExpectObject({"filter", "vlan"});
  return {.filter = entry.FlagOr("filter", true),
          .vlan = static_cast<uint16_t>(entry.NumberOr("vlan", 0, 0xFFF))};
}

// The card's faults need its firmware and a host interface.
void ExpectHostInterface(const Entry& fault, const CardDescription& card) {
  // The device must belong to a known generation, because the lookup below is dereferenced
  // unchecked.
  const TaviConfig& config = std::any_cast<const TaviConfig&>(card.settings);
  if (!config.firmware.present) fault.Fail("the card has no firmware");
  if ((FeaturesOf(*FindTaviGeneration(config.device)) & kHostInterface) == 0)
    fault.Fail("the card has no host interface");
}

// Turns a switch on the firmware into a fault's action. The model is fetched from the card when
// the fault falls due, as only then is the target known, and its clock times the switching off
// after "hold_nanoseconds".
FaultAction OnFirmware(const Entry& fault, std::function<void(TaviFirmware&, bool)> knob) {
  return [held = machinefile::HeldKnob<TaviFirmware>(fault, std::move(knob))](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    held(model.firmware(), model.machine().clock());
  };
}

struct Named {
  std::string_view name;
  Failure failure;
};
constexpr std::array kFailures = {Named{"disabled", Failure::kDisabled},
                                  Named{"never_finishes", Failure::kNeverFinishes},
                                  Named{"no_status", Failure::kNoStatus},
                                  Named{"never_awaits_image", Failure::kNeverAwaitsImage}};

FaultAction ReadHostInterfaceFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"failure", "hold_nanoseconds"});
  ExpectHostInterface(fault, card);
  const Entry failureEntry = fault.Field("failure");
  const std::string text = failureEntry.Text();
  const auto named = std::find_if(kFailures.begin(), kFailures.end(),
                                  [&](const Named& row) { return row.name == text; });
  if (named == kFailures.end())
    failureEntry.Fail(Quoted(text) +
                      " is not a host interface failure (\"disabled\", \"never_finishes\", "
                      "\"no_status\" or \"never_awaits_image\")");
  // Switching off sets kNone, which makes SetFailure take the commands that piled up during the
  // failure.
  return OnFirmware(fault, [failure = named->failure](TaviFirmware& firmware, bool on) {
    firmware.SetFailure(on ? failure : Failure::kNone);
  });
}

FaultAction ReadFlexBusyFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  ExpectHostInterface(fault, card);
  // The only effect shown is bit 30 of MANC, which follows this switch at the next read.
  return OnFirmware(fault, [](TaviFirmware& firmware, bool on) { firmware.SetFlexBusy(on); });
}

struct NamedPatchFailure {
  std::string_view name;
  TaviFirmware::PatchFailure failure;
};
constexpr std::array kPatchFailures = {
    NamedPatchFailure{"never_clears", TaviFirmware::PatchFailure::kNeverClears},
    NamedPatchFailure{"not_run", TaviFirmware::PatchFailure::kNotRun}};

FaultAction ReadSizeWordPatchFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"failure", "hold_nanoseconds"});
  ExpectHostInterface(fault, card);
  const TaviConfig& config = std::any_cast<const TaviConfig&>(card.settings);
  // Only T111 and T112 run the patch.
  if ((FeaturesOf(*FindTaviGeneration(config.device)) & kPatchesSizeWord) == 0)
    fault.Fail("the card's firmware runs no size-word patch");
  const Entry failureEntry = fault.Field("failure");
  const std::string text = failureEntry.Text();
  const auto named = std::find_if(kPatchFailures.begin(), kPatchFailures.end(),
                                  [&](const NamedPatchFailure& row) { return row.name == text; });
  if (named == kPatchFailures.end())
    failureEntry.Fail(Quoted(text) +
                      " is not a size-word patch failure (\"never_clears\" or \"not_run\")");
  // "never_clears" leaves the patch busy in FWSM, and "not_run" lets it finish without touching
  // the size word.
  return OnFirmware(fault, [failure = named->failure](TaviFirmware& firmware, bool on) {
    firmware.SetPatchFailure(on ? failure : TaviFirmware::PatchFailure::kNone);
  });
}

FaultAction ReadMancPhyResetBlockFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  // Asks for firmware but no host interface, because MANC is defined on every generation.
  if (!std::any_cast<const TaviConfig&>(card.settings).firmware.present)
    fault.Fail("the card has no firmware");
  return OnFirmware(fault,
                    [](TaviFirmware& firmware, bool on) { firmware.SetPhyResetBlocked(on); });
}

FaultAction ReadResetNeverFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  ExpectHostInterface(fault, card);
  // When the hold ends, NeverEndResets(false) also finishes a reset that was held up.
  return OnFirmware(fault, [](TaviFirmware& firmware, bool on) { firmware.NeverEndResets(on); });
}

using FirmwareFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kFirmwareFaults = {
    FirmwareFault{"host_interface", &ReadHostInterfaceFault},
    FirmwareFault{"firmware_reset_never", &ReadResetNeverFault},
    FirmwareFault{"flexible_window_busy", &ReadFlexBusyFault},
    FirmwareFault{"size_word_patch", &ReadSizeWordPatchFault},
    FirmwareFault{"manc_phy_reset_block", &ReadMancPhyResetBlockFault},
};

}  // namespace

// "firmware": true or false, or an object of the firmware's keys (present).
void ReadTaviFirmwareSetting(const Entry& entry, TaviConfig& config) {
  // A bare flag changes nothing but the presence. An object implies that firmware is present, and
  // keys left out keep the mode and MANC value already in the configuration. Whether the
  // generation supports a setting is checked later, by the TaviFirmware constructor.
  TaviFirmwareConfig& firmware = config.firmware;
  if (!entry.IsObject()) {
    firmware.present = entry.Flag();
    return;
  }
  entry.ExpectObject(
      {"mode", "phy_reset_blocked", "address_lock", "manc", "error_codes", "cookie"});
  firmware.present = true;
  // The limits match the FWSM fields: 7 fits the three bits of the mode and of the address lock,
  // and 0x3F the six bits of the error codes. A larger value would spill into neighbouring bits.
  firmware.mode = static_cast<uint8_t>(entry.NumberOr("mode", firmware.mode, 7));
  firmware.phyResetBlocked = entry.FlagOr("phy_reset_blocked", false);
  firmware.addressLock = static_cast<uint8_t>(entry.NumberOr("address_lock", 0, 7));
  firmware.manc = static_cast<uint32_t>(entry.NumberOr("manc", firmware.manc, UINT32_MAX));
  firmware.errorCodes = static_cast<uint8_t>(entry.NumberOr("error_codes", 0, 0x3F));
  if (const std::optional<Entry> cookie = entry.Find("cookie"))
    firmware.cookie = ReadCookie(*cookie);
}

FaultAction ReadTaviFirmwareFault(const Entry& fault, std::string_view name,
                                  const CardDescription& card) {
  return machinefile::ReadFault(kFirmwareFaults, fault, name, card);
}

}  // namespace hwxsim
