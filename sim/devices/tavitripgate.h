// The Tripgate block of a simulated 1G card: the manageability side's
// packet filter, whose address rules stop the port's traffic or keep it
// from the host.
//
// - Chipset parts (jsh4 to vnq_wks): the block sits behind the indirect
//   registers (0x5B60 command, 0x5B64 address, 0x5B68 read data, 0x5B6C
//   write data; TaviFirmware answers them) with its registers at 0x1000
//   on, arrays of stride 8, each of them storage.
// - T121: the block's registers at 0xA000 on, arrays of stride 4; most
//   keep only their own bits (the table in tavitripgate.cpp); 0x5B84 bit 3
//   (diagnostics enabled) reads set.
// - The block is on while its first register's bits 1:0 are both set. A
//   rule k (of 31) of the destination set (controls at entry 4, addresses at
//   entry 6, prefix lengths at entry 7) or the source set (entries 12, 14,
//   15) acts when its control has bits 0 and 2 set; it matches an IPv4
//   frame whose destination (or source) address agrees with it in the
//   prefix's leading bits. A frame matching an acting destination rule
//   goes to the manageability side and is neither sent nor counted; one
//   matching an acting source rule is counted as usual but kept from the
//   host (no receive descriptor is used).
// - Knobs: the block passes everything; 0x5B84 bit 3 reads clear.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;

class TaviTripgate {
 public:
  enum class Verdict { kPass, kStop, kKeepFromHost };

  TaviTripgate(TaviModel& model, uint8_t ports);

  // The T121's block registers and diagnostics bit.
  void Define(uint8_t port, RegisterFile& registers);
  bool Present() const { return kind_ != Kind::kNone; }
  // The chipset parts' block behind the indirect registers.
  uint32_t ReadIndirect(uint8_t port, uint32_t address) const;
  void WriteIndirect(uint8_t port, uint32_t address, uint32_t value);
  // What the block does with a frame of the port.
  Verdict Judge(uint8_t port, std::span<const uint8_t> frame) const;

  // Knobs.
  void SetPassEverything(bool on) { passEverything_ = on; }
  void SetDiagnosticsDisabled(bool disabled) { diagnosticsDisabled_ = disabled; }

 private:
  enum class Kind { kNone, kIndirect, kDirect };
  uint32_t Value(uint8_t port, uint32_t entry, uint32_t element) const;
  bool Matches(uint8_t port, uint32_t controls, uint32_t addresses, uint32_t prefixes,
               uint32_t address) const;

  Kind kind_;
  std::vector<RegisterFile*> registers_;
  std::vector<std::map<uint32_t, uint32_t>> indirect_;
  bool passEverything_ = false;
  bool diagnosticsDisabled_ = false;
};

}  // namespace hwxsim
