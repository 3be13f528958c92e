// The 1G ports' system time, PTP stamps and target time (T114, jsh6, T122
// and the server generations from T123 on).
//
// - System time 0xB600/0xB604. The older generations (T114, jsh6, T122)
//   grow it by the increment 0xB608 bits 23:0 every 16 ns while the period
//   (bits 31:24) is not 0; from T123 on it grows 1 ns per ns, trimmed by the
//   sign-magnitude adjustment in 0xB608 (bit 31 the sign) in units of 2^-35
//   ns per ns. Reading the low word (or, from T123 on, the residue 0xB6F8)
//   latches the high word. Writes of either word load it only while the
//   auxiliary control 0xB640 bit 31 is set.
// - Steps: a write of 0xB610 steps the time by 0xB60C | bits 30:0 << 32
//   (bit 31 backwards); on t126 and t127 a write of 0xB60C steps by its
//   bits 29:0 instead (bit 31 backwards).
// - Target time 0 (0xB644/0xB648), armed by 0xB640 bit 0: once the time
//   reaches it the bit clears and, with the pin configured as a clock output
//   (0x3C = 0x100), the pin's level (CTRL bit 18) toggles. The target is
//   looked at when CTRL, 0xB640 or the time is read.
// - Stamps: 0xB614 (transmit) and 0xB620 (receive); bit 4 enables them,
//   bit 0 reads set while a stamp is latched in 0xB618/0xB61C or
//   0xB624/0xB628; reading the high word releases it, and nothing is latched
//   over a stamp not yet read. A sent PTP frame (EtherType 0x88F7) latches
//   the transmit stamp; a received frame latches the receive stamp when its
//   EtherType is the one the EtherType filter 0x5CB0 names with bits 31
//   (enable) and 30 (stamp) set (T122 and from T123 on), or 0xB634's bits
//   15:0 (T114, jsh6). The received PTP header's sequence id goes to 0xB630
//   bits 31:16.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;

class TaviTime {
 public:
  TaviTime(TaviModel& model, uint8_t ports);

  // The port's time registers (generations with timesync only).
  void Define(uint8_t port, RegisterFile& registers);
  // A frame the port sent or received: latches its stamp when it asks.
  void Sent(uint8_t port, std::span<const uint8_t> frame);
  void Received(uint8_t port, std::span<const uint8_t> frame);
  // The port's system time now.
  uint64_t SystemTime(uint8_t port) const;
  // Transmit stamps never latch on the port.
  void SetTxStampsNeverLatch(uint8_t port, bool on);

 private:
  struct Port {
    uint8_t index = 0;
    RegisterFile* registers = nullptr;
    uint64_t base = 0;
    uint64_t baseAt = 0;
    bool txNeverLatches = false;
  };
  uint64_t Now() const;
  void Load(Port& port, uint64_t time);
  void Step(Port& port, uint64_t step, bool backwards);
  void LatchTime(Port& port);
  void CheckTarget(Port& port);
  void Latch(Port& port, uint64_t control, uint64_t low, uint64_t high);

  TaviModel& model_;
  uint32_t flags_;
  std::vector<Port> ports_;
};

// The knob "tx_stamps_never_latch" ("port", 0 by default;
// "hold_nanoseconds"); empty for any other name.
FaultAction ReadTaviTimeFault(const machinefile::Entry& fault, std::string_view name,
                              const CardDescription& card);

}  // namespace hwxsim
