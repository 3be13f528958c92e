// The 25G external PHY's part: the line services: FEC, loopbacks, faults,
// counters and temperature. Registers as device.register:
//
// - FEC, per line L (0-4) and side (host side: + 0x1000): the ability
//   1.(L x 0x2000 + 0xAA) reads the setting `fec_ability` (bits 0-1: BASE-R
//   FEC and its error indication; 3 by default) or what SetFecAbility gave
//   the line and side, and ignores writes. The FEC control one register
//   above it, the lane FEC 29 above the control and the link control
//   1.(0xC100 + L x 0x200) (host side 0xD100 + L x 0x200) are storage.
// - Line loopback 3.0xF010 (bits 12-15) is storage. PMA loopback: bit 0 of
//   1.0x0000, 0x2000, 0x4000, 0x6000; PCS loopback: bit 14 of 3.0x0000,
//   0x1000, 0x2000, 0x2200, 0x2400, 0x2600, 0x3000, 0x3200, 0x3400, 0x3600;
//   all storage. While any of those bits is set the PHY loops: its port's
//   frames come back (Looped).
// - Fault registers 1.0x0008 and 3.0x8001, 0x8003, 0x8005, 0x9001-0x9003,
//   0xA000-0xA002, 0xA200-0xA202, 0xA400-0xA402, 0xA600-0xA602: bit 11
//   (transmit fault) and bit 10 (receive fault) as RaiseFaults set them;
//   writes are ignored.
// - Counter blocks at base B = 0x8100, 0x9010, 0xA010 + 0x200i, 0xB010 +
//   0x200i (lanes i 0-3), in device 3 (receive: the frames arriving at the
//   port) and device 4 (transmit: the frames the port sends; those MAC
//   loopback turns back never reach the PHY). While B's bit
//   0 is set the block counts, as 48-bit counters in three read-only
//   registers (low, middle, high): packets at B + 17, bytes with the FCS at
//   B + 20, frames with a bad FCS at B + 23. Writing B with bit 6 set
//   clears the block's counters and bit 6 reads clear again; the other
//   bits of B are storage.
// - Temperature, device 31: 0xF707 holds the last measurement in bits 0-7
//   and the threshold in bits 8-15, both degrees + 75; only the threshold
//   is writable (0xFF at power-up). 0xF705 bit 5 measures: the write that
//   clears it after a write set it takes a measurement of the setting
//   `temperature` (degrees, 40 by default; SetTemperature changes it) and,
//   at or above the threshold, raises the alarm, bit 6, which the next read
//   of 0xF705 shows and clears. The other bits of 0xF705 are storage. At
//   power-up 0xF707 holds a measurement.
//
// Knobs (faults `counter_reset_stuck`, `alarm_never`): a counter block's
// bit 6 stays set and its counters are kept; no measurement raises the
// alarm.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "hwxsim/fhophy.h"

namespace hwxsim {

namespace fhophy {
constexpr unsigned kPmaDevice = 1;
constexpr unsigned kPcsDevice = 3;
constexpr unsigned kPhyXsDevice = 4;
constexpr unsigned kVendorDevice = 31;
constexpr uint8_t kLines = 5;
constexpr uint8_t kTemperatureOffset = 75;   // raw = degrees + 75
}  // namespace fhophy

class FhoPhyLine : public FhoPhy::Part {
 public:
  // A counter block's counters.
  struct Counters {
    uint64_t packets = 0;
    uint64_t bytes = 0;
    uint64_t crcErrors = 0;
  };

  explicit FhoPhyLine(FhoPhy& phy);

  bool Owns(unsigned device, uint16_t number) const override;
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void Reset() override;

  // Whether a PMA or PCS loopback bit is set.
  bool Looped() const;
  // A frame the port sent (transmitted) or received, counted by the
  // counting blocks of that direction.
  void Count(bool transmitted, uint64_t bytes, bool badFcs);
  // The counters of the block at base (device 3 or 4); throws
  // std::out_of_range for a base that is no block's.
  Counters& counters(unsigned device, uint16_t base);

  void SetFecAbility(uint8_t line, bool host, uint8_t ability);
  // The fault bits (11, 10 or both) a fault register reads; throws
  // std::out_of_range for a register that is no fault register.
  void RaiseFaults(unsigned device, uint16_t number, uint16_t bits);
  void SetTemperature(uint8_t degrees) { degrees_ = degrees; }

  void StickCounterReset(bool stuck) { resetStuck_ = stuck; }
  void SilenceAlarm(bool silent) { alarmSilent_ = silent; }

 private:
  struct Block {
    uint16_t base = 0;
    Counters counters;
  };
  void Measure();
  Block* FindBlock(unsigned device, uint16_t number);
  const Block* FindBlock(unsigned device, uint16_t number) const;

  FhoPhy& phy_;
  uint8_t degrees_;
  std::array<uint8_t, 2 * fhophy::kLines> abilities_{};  // line side first
  std::map<uint32_t, uint16_t> faults_;                  // (device << 16 | number) -> bits
  std::map<uint32_t, Block> blocks_;                     // (device << 16 | base) -> block
  uint16_t temperature_ = 0;                             // 0xF707
  uint16_t measureControl_ = 0;                          // 0xF705
  bool resetStuck_ = false;
  bool alarmSilent_ = false;
};

}  // namespace hwxsim
