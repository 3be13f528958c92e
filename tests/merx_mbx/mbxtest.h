// The card's port 0 served by the real module 3 (its physical function's
// record with the PF mailbox), and virtual functions of that port as the VF
// adapter sets them up: an adapter record whose register access is the VF
// adapter's, reaching the VF's registers through the port, and a shared-code
// record with the VF operations and the VF mailbox parameters.
#pragma once

#include <memory>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "hwxsim/t312.h"
#include "module3/merx_type.h"

namespace mbxtest {

// A virtual function of port 0: its adapter record and its shared-code
// record.
struct VirtualFunction {
  std::unique_ptr<HWX_ADAPTER_STRUCTURE> adapter;
  merx_hw hw{};
};

class MbxTest : public cardtest::ModuleCardTest {
 protected:
  // The port is released while its virtual functions' records still exist.
  ~MbxTest() override { platformtest::ReleaseAdapters(); }

  // Adds the card, starts the library and opens port 0.
  void Build(const hwxsim::T312Config& config = {});
  // VF index (0-63) of port 0, set up as the VF adapter does, the mailbox
  // parameters included. The device number is 16 + index.
  VirtualFunction& Vf(INT32 index, UINT16 device = 0x7330);

  merx_hw& pf() { return *pf_; }
  hwxsim::T312Mailboxes& mailboxes() { return model_->mailboxes(0); }
  hwxsim::RegisterFile& registers() { return model_->registers(0); }
  // The register writes of port 0 in the log, by offset.
  std::vector<uint64_t> WrittenOffsets();

  HWX_ADAPTER_HANDLE port_ = nullptr;
  merx_hw* pf_ = nullptr;
  std::vector<std::unique_ptr<VirtualFunction>> vfs_;
};

}  // namespace mbxtest
