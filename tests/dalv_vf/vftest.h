// A simulated 40G card whose PF 0 is open with every flag and started, on
// which the tests make virtual functions; the commands the PF sent and the
// VF admin queues' registers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dalvadaptertest.h"
#include "device_priv_i.h"
#include "hwxsim/t401vf.h"
#include "module5/dalv_vf.h"

namespace dalvvftest {

constexpr uint32_t kTxEnable = 0x100000;
constexpr uint32_t kRxEnable = 0x120000;
constexpr uint32_t kEnabled = 1u << 2;
constexpr uint16_t kAddVsi = 0x0210;
constexpr uint16_t kAddVeb = 0x0230;
constexpr uint16_t kDeleteElement = 0x0243;
constexpr uint16_t kAddMacVlan = 0x0250;
constexpr uint16_t kRemoveMacVlan = 0x0251;
constexpr uint16_t kSendToVf = 0x0802;

class DalvVfTest : public dalvtest::DalvAdapterTest {
 protected:
  ~DalvVfTest() override {
    for (HWX_VF_ADAPTER_HANDLE vf : vfs_) _HwxVfReleaseAdapter(vf);
  }

  void OpenPf(const hwxsim::T401Config& config = {}) {
    Build(config);
    pf_ = Open(dalvtest::kAllFlags);
    ASSERT_NE(pf_, nullptr);
    ASSERT_EQ(HwxStartAdapter(pf_), HWX_STATUS_SUCCESS);
  }
  // VF vfId of PF 0: its creation's status; released when the test ends.
  HWX_STATUS Create(UINT32 vfId, HWX_VF_ADAPTER_HANDLE* vf, UINT32 flags = dalvtest::kAllFlags) {
    const HWX_STATUS status = _HwxVfInitializeAdapter(pf_, vfId, vf, flags);
    if (*vf != nullptr) vfs_.push_back(*vf);
    return status;
  }
  HWX_VF_ADAPTER_HANDLE MakeVf(UINT32 vfId, UINT32 flags = dalvtest::kAllFlags) {
    HWX_VF_ADAPTER_HANDLE vf = nullptr;
    EXPECT_EQ(Create(vfId, &vf, flags), HWX_STATUS_SUCCESS);
    return vf;
  }
  HWX_STATUS Release(HWX_VF_ADAPTER_HANDLE vf) {
    std::erase(vfs_, vf);
    return _HwxVfReleaseAdapter(vf);
  }
  static HWX_DALV_VF_INTERFACE& Vf(HWX_VF_ADAPTER_HANDLE vf) {
    return *static_cast<HWX_DALV_VF_INTERFACE*>(vf->VfAdapterInterface);
  }

  // The commands PF 0's queue took of an opcode, in order.
  std::vector<hwxsim::AdminCommandRecord> Commands(uint16_t opcode) {
    std::vector<hwxsim::AdminCommandRecord> taken;
    for (const hwxsim::AdminCommandRecord& command : model().adminQueue(0).commands())
      if (command.descriptor.opcode() == opcode) taken.push_back(command);
    return taken;
  }
  bool QueueEnabled(uint32_t base, uint32_t queue) {
    return (Peek(base + 4 * queue) & kEnabled) != 0;
  }
  // A register of VF vf's admin queue as PF 0 holds it.
  uint32_t VfAq(uint64_t offset, uint32_t vf) {
    return model().vfQueues().queue(0, vf).Register(offset + 4 * vf);
  }

  HWX_ADAPTER_HANDLE pf_ = nullptr;

 private:
  std::vector<HWX_VF_ADAPTER_HANDLE> vfs_;
};

}  // namespace dalvvftest
