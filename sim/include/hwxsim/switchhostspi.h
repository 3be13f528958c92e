// The switch-host card's SPI controller in the switch register space (BAR 4)
// and the one flash part it drives for every endpoint, with the SPI lock the
// switch's agents share and the BSM interrupt masks.
//
// Registers (BAR 4 register numbers, byte offset = number x 4):
//   0x442, 0x443  BSM interrupt mask, low and high dword (storage)
//   0x800         SPI lock: bit 0 reads set while the host or the switch's
//                 agent holds it; the host's write of 1 takes it only when
//                 the agent does not hold it, its write of 0 gives it back
//   0xC26         data out: the bytes a data phase sends, its last byte
//                 (bits 0-7) last
//   0xC27         data in: the bytes a data phase received, the last in
//                 bits 0-7
//   0xC28         header: the command's opcode and address
//   0xC29         control: bit 10 enables the controller; a write with bit
//                 11, 13 or 14 set (and bit 10) runs a transaction:
//                   bit 11  select the part anew and send the header: with
//                           bit 15 its bits 0-7 only, with bit 16 its bits
//                           24-31 then 16-23, else all four bytes from bits
//                           24-31 down
//                   bit 13  a data phase of n bytes: n is bits 17-18, else
//                           bits 19-20, else 4
//                   bit 14  release chip select afterwards
//                 bit 21 reads set while the transaction runs (kByteNanoseconds
//                 a byte on the bus), and for good under the busy-stuck knob.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/spipageflash.h"

namespace hwxsim {

struct SwitchHostFlashConfig {
  enum class Part { kNor, kDataFlash };
  Part part = Part::kNor;
  // A DataFlash's pages at power-up: 512 or 528 bytes.
  uint32_t pageBytes = 512;
  bool sectorProtection = false;
  // A NOR part that comes up with its block-protect bits set (the whole part
  // protected: programs and erases refused).
  bool writeProtected = false;
  // The bytes from address 0; the rest is erased.
  std::vector<uint8_t> image;
};

class SwitchHostSpi {
 public:
  static constexpr uint32_t kFlashBytes = 0x100000;
  static constexpr uint32_t kBsmMaskLow = 0x442;
  static constexpr uint32_t kBsmMaskHigh = 0x443;
  static constexpr uint32_t kLock = 0x800;
  static constexpr uint32_t kDataOut = 0xC26;
  static constexpr uint32_t kDataIn = 0xC27;
  static constexpr uint32_t kHeader = 0xC28;
  static constexpr uint32_t kControl = 0xC29;
  static constexpr uint32_t kControlBusy = 1u << 21;
  static constexpr uint64_t kByteNanoseconds = 80;
  static constexpr uint64_t kForGood = UINT64_MAX;

  // Throws std::invalid_argument for an image larger than the part or a
  // page size other than 512 or 528.
  explicit SwitchHostSpi(const SwitchHostFlashConfig& config);

  static bool Handles(uint32_t reg);
  uint32_t Read(uint32_t reg, const VirtualClock& clock) const;
  void Write(uint32_t reg, uint32_t value, VirtualClock& clock);

  SpiFlash* nor() { return std::get_if<SpiFlash>(&part_); }
  SpiPageFlash* dataFlash() { return std::get_if<SpiPageFlash>(&part_); }
  std::span<const uint8_t> bytes() const;
  void Load(std::span<const uint8_t> bytes);
  bool hostHoldsLock() const { return hostLock_; }
  bool selected() const { return selected_; }

  // Knobs: the busy bit stays set; the switch's agent holds the lock until
  // the clock reaches a time (kForGood: for good).
  void SetBusyStuck(bool stuck) { busyStuck_ = stuck; }
  void HoldLockUntil(uint64_t nanoseconds) { agentUntil_ = nanoseconds; }
  // The switch's agent takes the lock as the host gives it back for the
  // releases-th time, and holds it for that long (kForGood: for good).
  void TakeLockAfterReleases(uint32_t releases, uint64_t nanoseconds) {
    agentReleases_ = releases;
    agentHold_ = nanoseconds;
  }
  // Power is lost: the part's operation under way is lost, the lock and
  // the registers are as at power-up.
  void PowerLost(VirtualClock& clock);

 private:
  SerialNvmPart& part();
  void Transact(uint32_t control, VirtualClock& clock);
  void Select(bool selected, VirtualClock& clock);
  uint8_t Transfer(uint8_t out, VirtualClock& clock);

  std::variant<SpiFlash, SpiPageFlash> part_;
  uint32_t bsmLow_ = 0;
  uint32_t bsmHigh_ = 0;
  bool hostLock_ = false;
  uint64_t agentUntil_ = 0;
  uint32_t agentReleases_ = 0;  // 0: the agent waits for no release
  uint64_t agentHold_ = 0;
  uint32_t dataOut_ = 0;
  uint32_t dataIn_ = 0;
  uint32_t header_ = 0;
  uint32_t control_ = 0;
  uint64_t busyUntil_ = 0;
  bool busyStuck_ = false;
  bool selected_ = false;
};

}  // namespace hwxsim
