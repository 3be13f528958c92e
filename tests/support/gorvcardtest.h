// A machine with one simulated 1G card ("tavi", "nic0" at 0000:03:00) and a
// test family in place of module 0: it claims the card's ports, maps each
// port's register window (BAR 0) and answers the MAC register slots with
// plain accesses to it, and takes the I/O BAR's base as the adapter's I/O
// address. Tests of the 1G shared code open a port and take the shared
// code's record of it.
#pragma once

#include <cstdint>

#include "cardtest.h"
#include "hwx/hwx.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_type.h"
#include "moduletable.h"
#include "platformtest.h"

namespace gorvtest {

// The library's start without and with the kernel support driver (which
// configuration writes and port I/O need; with it the fixture also switches
// port I/O on, which the library itself never does).
constexpr HWX_OS_INIT_OPTIONS kDriverless = {1, 0, 0};
constexpr HWX_OS_INIT_OPTIONS kWithDriver = {0, 0, 0};

// The location of the card's port (the same bus as module 3's test card).
using cardtest::Port;

class GorvCardTest : public platformtest::PlatformTest {
 protected:
  // Releases every adapter still open.
  ~GorvCardTest() override;

  // Adds the card to the machine and starts the library; with the driver
  // options the kernel support driver is loaded first.
  void Build(const hwxsim::TaviConfig& config = {}, HWX_OS_INIT_OPTIONS options = kDriverless);
  // An adapter of the port opened by the test family; the test fails when
  // that fails, and the answer is then null.
  HWX_ADAPTER_HANDLE Open(UINT32 port = 0, UINT32 flags = 0);
  // The shared code's record of the port as the adapter layer hands it over:
  // the handle, the register window, the I/O base, the PCI identity and the
  // function number; nothing set up yet.
  gorv_hw Record(UINT32 port = 0, UINT32 flags = 0);

  hwxsim::TaviModel& model() { return *model_; }
  hwxsim::Card& card() { return *card_; }
  // A register of the port read and written on the card's side, as a
  // second agent would, out of the library's sight.
  UINT32 CardRead(uint64_t offset, UINT8 port = 0);
  void CardWrite(uint64_t offset, UINT32 value, UINT8 port = 0);

 private:
  moduletable::ScopedModuleTable table_;
  hwxsim::Card* card_ = nullptr;
  hwxsim::TaviModel* model_ = nullptr;
};

}  // namespace gorvtest
