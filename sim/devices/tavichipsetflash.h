// The flash of the chipset parts (jsh4 to vnq_wks): the chipset's flash
// register block over the platform's SPI flash, whose gigabit region holds
// the NVM in two banks.
//
// The block is BAR 1 (a 4 KB window) up to vnq_wkr and BAR 0 + 0xE000 on
// vnq_wks; it answers 1-, 2- and 4-byte accesses alike (HSFSTS and HSFCTL
// are the two halves of the dword at 0x04):
//
//   GFPREG 0x00  the gigabit region: bits 12:0 its first 4 KB sector, bits
//                28:16 its last (read-only)
//   HSFSTS 0x04  bit 0 cycle done, 1 cycle error, 2 access error (the three
//                cleared by writing 1), bits 4:3 the erase block (0 256
//                bytes, 1 4 KB, 2 8 KB, 3 64 KB), 5 cycle in progress, 14
//                descriptor valid, 15 lock-down (0)
//   HSFCTL 0x06  bit 0 go, bits 2:1 the cycle (00b read, 10b write, 11b
//                erase), bits 9:8 the byte count - 1
//   FADDR  0x08  bits 23:0 the cycle's flash address
//   FDATA0 0x10  the cycle's bytes, the first in bits 7:0
//   SSFSTS 0x90  bit 0 cycle in progress, 2 done, 3 error (both cleared by
//                writing 1)
//   SSFCTL 0x91  (bits 31:8 of the dword at 0x90) bit 1 go, 2 atomic (the
//                prefix opcode first, as a command of its own), 3 the
//                prefix, bits 6:4 the opcode menu's entry, 13:8 the data
//                bytes - 1 (at most 4: FDATA0), 14 a data cycle
//   PREOP 0x94, OPTYPE 0x96 (per entry: bit 1 an address, bit 0 writes),
//   OPMENU 0x98 and 0x9C (entries 0-7)
//
// Hardware-sequenced cycles reach the gigabit region only (vnq_wks: its
// addresses are the region's own, which starts at flash address 0); an
// address outside it ends the cycle with the access error. A read takes
// 2 us, a write 20 us (programming only clears bits), an erase the part's
// erase time for the block that holds the address. Software-sequenced
// commands reach the whole part and last 2 us, and until the part is done
// with the program or erase they started. jsh4 and jsh5 show the
// valid bank in EECD (bits 9:8 set and bit 22 the bank, bits 9:8 clear
// when neither bank is valid); vnq_wks gives the region's size in STRAP
// bits 5:1 (4 KB sectors - 1).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "hwxsim/clock.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

// What distinguishes the chipset generations here.
struct TaviChipsetKind {
  std::string_view name;
  bool wks;            // the block in BAR 0 at 0xE000, the region at address 0
  bool eecdBank;       // EECD shows the valid bank
  uint32_t validWord;  // the NVM's checksum-valid bit
  uint16_t validBit;
};

class TaviChipsetFlash {
 public:
  static constexpr uint64_t kGfpreg = 0x00;
  static constexpr uint64_t kHsfsts = 0x04;
  static constexpr uint64_t kFaddr = 0x08;
  static constexpr uint64_t kFdata0 = 0x10;
  static constexpr uint64_t kSsfsts = 0x90;
  static constexpr uint64_t kPreop = 0x94;
  static constexpr uint64_t kOpmenu = 0x98;
  static constexpr uint64_t kOpmenuHigh = 0x9C;
  static constexpr uint64_t kWksBlock = 0xE000;
  static constexpr uint64_t kBlockBytes = 0x1000;
  static constexpr uint64_t kStrap = 0x000C;
  static constexpr uint32_t kNvmWords = 2048;

  // Throws std::invalid_argument for a part or region that cannot be.
  TaviChipsetFlash(TaviModel& model, const TaviChipsetKind& kind,
                   const TaviChipsetFlashConfig& config);
  ~TaviChipsetFlash();
  TaviChipsetFlash(const TaviChipsetFlash&) = delete;
  TaviChipsetFlash& operator=(const TaviChipsetFlash&) = delete;

  // EECD's bank bits (jsh4, jsh5) and STRAP (vnq_wks) in a port's registers.
  void Define(RegisterFile& registers);
  // Whether a register access reaches the block, and the access.
  bool Owns(int bar, uint64_t offset) const;
  uint32_t Read(uint64_t offset, unsigned width);
  void Write(uint64_t offset, unsigned width, uint32_t value);

  SpiFlash& part() { return part_; }
  // The bank whose signature (bits 15:14 of word 0x13) reads 10b, bank 0
  // when both do; none when neither does.
  std::optional<unsigned> ValidBank() const;
  // A word of the NVM as the part loads it: from the valid bank (bank 0
  // when neither is valid).
  uint16_t NvmWord(uint32_t word) const;

  // Fault knobs: HSFSTS shows the descriptor invalid (hardware sequencing
  // refused: a cycle ends at once with the cycle error); cycles stay in
  // progress (one that was due ends when the knob is off); the nth cycle
  // from now, and the count - 1 after it, end with the cycle error and
  // change nothing.
  void SetDescriptorInvalid(bool invalid);
  void SetCycleStuck(bool stuck);
  void FailCycle(uint64_t nth, uint64_t count = 1) {
    failingCycle_ = cycles_ + nth;
    failingCount_ = count;
  }
  // A software-sequenced cycle ends at the nth read of SSFSTS after its go
  // at the earliest (0: at its time).
  void SetCycleReads(uint32_t reads) { cycleReads_ = reads; }
  // Power lost: the cycle under way ends unfinished (a write programs
  // nothing).
  void PowerChanged(bool powered);

  // The part in the state folder ("flash"); programs and erases are written
  // through once the model keeps its blobs there.
  void LoadState(const std::filesystem::path& folder);
  void SaveState(const std::filesystem::path& folder);

 private:
  struct Cycle {
    bool software = false;  // by the sequencing registers
    unsigned kind = 0;      // HSFCTL bits 2:1
    uint32_t address = 0;
    unsigned bytes = 0;
    uint32_t data = 0;  // FDATA0 at the go; a software cycle's bytes for FDATA0
    bool fails = false;
  };
  uint32_t RegionBytes() const { return (lastSector_ - firstSector_ + 1u) * 4096u; }
  void LoadImage(const TaviChipsetFlashConfig& config);
  void WriteDescriptor(std::span<uint8_t> bytes) const;
  void DefineBlock();
  void StartCycle();
  void StartSoftwareCycle();
  uint32_t Transact(uint32_t control, unsigned bytes);
  void Select();
  void Deselect();
  uint8_t Exchange(uint8_t out);
  void ScheduleEnd(uint64_t nanoseconds);
  bool InRegion(uint32_t address, uint32_t bytes) const;
  void EndCycle();
  void EndIfReleased();
  bool Program(const Cycle& cycle);
  void Finish(uint32_t status);
  void FinishSoftware(uint32_t status);
  void Watch();
  VirtualClock& clock() const;

  TaviModel& model_;
  const TaviChipsetKind& kind_;
  SpiFlash part_;
  uint16_t firstSector_;
  uint16_t lastSector_;
  uint32_t eraseBytes_;
  RegisterFile block_;
  std::optional<Cycle> cycle_;  // the hardware-sequenced cycle in progress
  std::optional<std::pair<VirtualClock*, VirtualClock::EventId>> end_;  // its end
  bool due_ = false;  // its time has come (held by the stuck knob)
  bool stuck_ = false;
  uint32_t cycleReads_ = 0;
  uint32_t statusReads_ = 0;  // of SSFSTS since the software-sequenced cycle's go
  bool partFailed_ = false;  // the part refused the cycle's erase
  uint64_t cycles_ = 0;      // cycles started
  std::optional<uint64_t> failingCycle_;
  uint64_t failingCount_ = 1;
  bool Failing() const;
};

// The chipset flash of a generation; null for one that has none (then the
// configuration must not give one).
std::unique_ptr<TaviChipsetFlash> MakeTaviChipsetFlash(TaviModel& model,
                                                       const TaviGeneration& generation,
                                                       const TaviConfig& config);

// Whether the device ID's generation is a chipset part (the "flash" setting
// and the shared flash faults are then this flash's).
bool HasTaviChipsetFlash(uint16_t device);

// "flash" of a chipset part: {"bytes", "first_sector", "last_sector",
// "erase_bytes", "nvm", "mac", "jedec", "id_opcodes"}.
void ReadTaviChipsetFlash(const machinefile::Entry& entry, TaviConfig& config);

// The chipset flash's faults; empty when the name is none of them, or on a
// card without chipset flash one the other flash paths share.
FaultAction ReadTaviChipsetFlashFault(const machinefile::Entry& fault, std::string_view name,
                                      const CardDescription& card);

}  // namespace hwxsim
