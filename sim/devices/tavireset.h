// The resets of a "tavi" card's ports and what the hardware loads after one
// (tavireset.cpp): the port, device and PHY resets through CTRL (by the
// memory or the I/O path), the NVM reload of CTRL_EXT, the automatic read's
// done bit, configuration done, STATUS's reset bits, receive address 0 from
// the NVM, the bus-master disable and CTRL's second offset on the T106 and
// T107 rev 3.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

class TaviResets {
 public:
  explicit TaviResets(TaviModel& model);
  static TaviResets& Of(TaviModel& model) { return *model.resets_; }

  // Defines the port's registers this part answers (its file already has
  // CTRL, STATUS, EECD and CTRL_EXT) and puts the port in its power-up state.
  void Define(uint8_t port, RegisterFile& registers);

  // Receive address 0 of every port from the NVM as it is now.
  void LoadAddresses();
  // Power lost: the EEPROM loses a write cycle under way and nobody holds
  // its lines. Power back: a cold start, every port reset as by a device
  // reset.
  void PowerChanged(bool powered);

  // Fault knobs: while held, EECD's automatic-read done bit, the port's
  // configuration-done bit or STATUS's bus-master bit (which then keeps
  // showing pending requests) stay as they are; let go, they catch up.
  void HoldAutoRead(bool hold) { Hold(kAutoReadStep, hold); }
  void HoldConfigDone(bool hold) { Hold(kConfigDoneStep, hold); }
  void HoldMasterRequests(bool hold);
  // While set, resets load no receive address (it stays as the reset left
  // it).
  void SetAddressNotReloaded(bool never) { addressNotReloaded_ = never; }

  // The faults of the resets a machine file can name; no action for
  // another name.
  static FaultAction ReadFault(const machinefile::Entry& fault, std::string_view name,
                               const CardDescription& card);

 private:
  // What a reset loads after it, each step at its time from the reset.
  enum Step : uint8_t { kAutoReadStep, kConfigDoneStep, kStatusStep, kSteps };
  struct Port {
    std::array<std::optional<VirtualClock::EventId>, kSteps> due;
    std::array<bool, kSteps> held{};  // done, but held back by the knob
    bool wholeDevice = false;         // the running reset is the device's
  };

  RegisterFile& Registers(uint8_t port) const;
  void WriteCtrl(uint8_t port, uint32_t previous, uint32_t written);
  void WriteCtrlExt(uint8_t port, uint32_t written);
  void Reset(uint8_t port, bool wholeDevice);
  void Schedule(uint8_t port, Step step);
  void Run(uint8_t port, Step step);
  void End(uint8_t port, Step step);
  void Hold(Step step, bool hold);
  void LoadAddress(uint8_t port);
  void ShowConfigDone();
  void UpdateMaster(uint8_t port);
  void PhyReset(uint8_t port, bool held);

  TaviModel& model_;
  uint8_t traits_;
  std::vector<Port> ports_;
  uint32_t configDone_ = 0;  // a bit per port from bit 18
  std::array<bool, kSteps> holding_{};  // the knobs
  bool mastersPending_ = false;
  bool addressNotReloaded_ = false;
};

}  // namespace hwxsim
