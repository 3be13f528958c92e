// The T122's receive IPsec SA table behind its index, salt, control, SPI,
// key and address registers: an SA goes in when the control register is
// written valid and out when it is written invalid after a read command
// loaded it; the control register shows the SAs held and is busy for a
// while after each change. A port's reset empties its table. No
// cryptography is modelled.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;

class TaviIpSec {
 public:
  // How long the control register stays busy after a change.
  static constexpr uint64_t kBusyNanoseconds = 20'000;
  static constexpr unsigned kEntries = 256;

  TaviIpSec(TaviModel& model, uint8_t ports);
  ~TaviIpSec();
  TaviIpSec(const TaviIpSec&) = delete;
  TaviIpSec& operator=(const TaviIpSec&) = delete;

  // Puts the port's table behind its registers, on the T122 only.
  void Define(uint8_t port, RegisterFile& registers);
  // The SAs the port's table holds.
  unsigned Used(uint8_t port) const;
  // The knob: the control register's busy bit set for good (or cleared
  // again).
  void SetBusyForever(uint8_t port, bool busy);

 private:
  struct Sa {
    uint32_t salt = 0;
    uint32_t spi = 0;
    std::array<uint32_t, 4> key{};
    std::array<uint32_t, 4> address{};
  };
  struct Port {
    RegisterFile* registers = nullptr;
    std::vector<Sa> table;
    std::optional<unsigned> loaded;  // the entry a read command put in the registers
    uint64_t busyUntil = 0;
    bool busyForever = false;
  };

  static void Empty(Port& port);
  void ControlWritten(uint8_t port, uint32_t written);
  void IndexWritten(uint8_t port, uint32_t written);
  uint32_t ControlShown(const Port& port, uint32_t stored) const;

  TaviModel& model_;
  bool present_;
  std::vector<Port> ports_;
};

// The knob "ipsec_busy" ({"port" (0), "hold_nanoseconds"}): the T122's
// receive SA control register stays busy; empty for any other name.
FaultAction ReadTaviIpSecFault(const machinefile::Entry& fault, std::string_view name,
                               const CardDescription& card);

}  // namespace hwxsim
