// A machine with one simulated T312 card ("nic0" at 0000:03:00, both ports)
// and a test family in place of module 3 that claims the card: it maps the
// port's register window (BAR 0) and answers the MAC register slots with
// plain accesses to it, the permanent MAC address from receive address 0 and
// the T312 generation's MAC type. The library runs in driverless mode. Tests of code
// that reaches the card through an adapter handle (the core's generic
// routines, the 10G shared code) open a port with Open().
#pragma once

#include <cstdint>
#include <vector>

#include "hwx/hwx.h"
#include "hwxmodules_i.h"
#include "hwxsim/t312.h"
#include "module3/merx_type.h"
#include "platformtest.h"

namespace cardtest {

// The library MAC type the test family gives the card: the T312 generation.
constexpr HWX_MAC_TYPE kT312MacType = 0x30002;

constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds

HWX_DEVICE_LOCATION Port(UINT32 port);

class CardTest : public platformtest::PlatformTest {
 protected:
  ~CardTest() override;

  // Adds the card to the machine and starts the library (driverless unless
  // the options say otherwise).
  void Build(const hwxsim::T312Config& config = {}, HWX_OS_INIT_OPTIONS options = {1, 0, 0});
  // An adapter of the port, initialised by the test family; the test fails
  // when initialisation does.
  HWX_ADAPTER_HANDLE Open(UINT32 port, UINT32 flags = 0);
  // The 10G shared code's record of the port, set up as the family does:
  // the handle, the register window, the PCI identity of the port, and the
  // operation tables of its generation.
  merx_hw MerxRecord(UINT32 port);

  hwxsim::T312Model& model() { return *model_; }
  hwxsim::PciFunction& function(UINT8 port) { return *card_->function(port); }

  hwxsim::Card* card_ = nullptr;
  hwxsim::T312Model* model_ = nullptr;

 private:
  HWX_MODULE_TABLE table_ = Global_ModuleEntryPointTable;
};

}  // namespace cardtest
