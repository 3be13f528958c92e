// A simulated server card's port 0 as the physical function, with the
// mailbox set up on its shared-code record, and virtual functions of that
// port: shared-code records set up whole for a VF type, whose register
// accesses reach the VF's own register space on the card.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gorvcardtest.h"
#include "hwx/hwx.h"
#include "hwxsim/mailboxes.h"
#include "hwxsim/registerfile.h"
#include "module0/gorv_type.h"
#include "taviids.h"

namespace gorvmbxtest {

using namespace taviids;
constexpr UINT16 kVfDevice = 0x1B1A;  // a T122's virtual function

// The VF's own registers.
constexpr uint64_t kVfStatus = 0x0008;
constexpr uint64_t kVfBuffer = 0x0800;
constexpr uint64_t kVfControl = 0x0C40;
// The port's.
constexpr uint64_t PfBuffer(unsigned vf) { return 0x0800 + 64 * vf; }
constexpr uint64_t PfControl(unsigned vf) { return 0x0C00 + 4 * vf; }
constexpr uint64_t kCauses = 0x0C80;
constexpr uint64_t kResetEvents = 0x0C88;

constexpr uint64_t kMicrosecond = 1000;
constexpr uint64_t kMillisecond = 1000000;

// A virtual function: its adapter record, whose register slots reach its
// own space on the card, and its shared-code record.
struct VirtualFunction {
  HWX_ADAPTER_STRUCTURE adapter{};
  gorv_hw hw{};
};

class GorvMbxTest : public gorvtest::GorvCardTest {
 protected:
  ~GorvMbxTest() override;

  // Builds the card and opens port 0 with its record's tables filled and
  // its parameters set (the mailbox's among them).
  void Start(UINT16 device = kT122);
  // VF index of port 0, set up as the VF adapter does: the family's set-up
  // and its four parameter steps.
  gorv_hw& Vf(unsigned index);

  hwxsim::Mailboxes& mailboxes() { return model().mailboxes(0); }
  hwxsim::RegisterFile& VfRegisters(unsigned index) {
    return mailboxes().vfRegisters(index);
  }
  // The VF's STATUS reads value from now on, in place of the port's.
  void SetVfStatus(unsigned index, UINT32 value);
  // Register accesses the library made since the last mark: the port's and
  // all VFs' together.
  uint64_t Accesses();
  void MarkAccesses() { mark_ = Total(); }
  uint64_t Now() { return machine_.clock().Now(); }

  gorv_hw pf_{};

 private:
  uint64_t Total();

  std::vector<std::unique_ptr<VirtualFunction>> vfs_;
  uint64_t mark_ = 0;
};

}  // namespace gorvmbxtest
