// A machine with one simulated 40G card ("t401", "nic0" at 0000:03:00) and
// the kernel support driver loaded, and a test family in place of module 5:
// it claims the card's PFs, maps the first 8 MB of each PF's BAR 0 (the
// registers and the RDMA doorbells) and answers the MAC register slots with
// plain accesses to it. Tests of the 40G shared code take the shared code's
// record of a PF.
#pragma once

#include <cstdint>

#include "cardtest.h"
#include "hwx/hwx.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "module5/dalv_type.h"
#include "moduletable.h"
#include "platformtest.h"

namespace dalvtest {

// The admin queue's sizes the adapter layer uses.
constexpr UINT16 kQueueEntries = 32;
constexpr UINT16 kQueueBufferBytes = 4096;

class DalvCardTest : public platformtest::PlatformTest {
 protected:
  // Releases every adapter still open.
  ~DalvCardTest() override;

  // Adds the card to the machine, loads the kernel support driver and
  // starts the library with it.
  void Build(const hwxsim::T401Config& config = {});
  // The shared code's record of the PF as the adapter layer hands it over:
  // the handle, the register window, the PCI identity and the admin queue's
  // sizes; nothing set up yet. The test fails when the PF cannot be opened.
  dalv_hw Record(UINT8 pf = 0);

  hwxsim::T401Model& model() { return *model_; }
  hwxsim::T401Firmware& firmware() { return model_->firmware(); }
  hwxsim::Card& card() { return *card_; }
  // A PF's register as the card holds it (no access logged).
  UINT32 Peek(uint64_t offset, UINT8 pf = 0) { return model_->registers(pf).Peek(offset); }

 private:
  moduletable::ScopedModuleTable table_;
  hwxsim::Card* card_ = nullptr;
  hwxsim::T401Model* model_ = nullptr;
};

}  // namespace dalvtest
